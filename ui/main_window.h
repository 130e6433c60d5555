#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>

class InvoiceRepository;
class QCloseEvent;

// The application's one top-level window: the sidebar, the invoice editor and the
// overview page. It owns the store of the open company file for its whole life.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(const QString &path, bool demo, bool sales, bool showHome);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<InvoiceRepository> repository;
};
