#include "ui/main_window.h"

#include "store/invoice_repository.h"

#include <QCloseEvent>

MainWindow::MainWindow(const QString &path, bool demo, bool sales, bool showHome)
    : QMainWindow(nullptr), repository(std::make_unique<InvoiceRepository>(path))
{
    (void)demo;
    (void)sales;
    (void)showHome;
    setWindowTitle(QString::fromUtf8("Veltora — Faturë blerjeje"));
    resize(1440, 960);
    setMinimumSize(1100, 760);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
}
