// Times the overview page, the due planner and the liquidity forecast on large company
// files, each beside the plain SQL scan of the rows it reads: the page's explicit refresh
// and its idle timer tick, a planner rebuild over every open invoice and over this month,
// and a forecast recompute over the default 90 days. The books are those of bench_books.
//
//   bench_money_windows [--sizes 1000,10000,100000] [--keep FOLDER]

#include "store/invoice_repository.h"
#include "support/book_fixture.h"
#include "support/runner.h"
#include "support/timing.h"
#include "ui/money/workspace.h"
#include "window_support/window_bench.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <optional>
#include <vector>

namespace {

using bench::Figure;
using bench::measure;
using bench::median;
using bench::row;

// The rows the overview reads: the journal list's sources, the invoice list and the plans.
void scanOverviewRows(const QSqlDatabase &db)
{
    bench::scanJournalRows(db);
    bench::scanRows(db, {"SELECT id,invoice_id,kind,date,description,reversal_of FROM journal_entries",
                         "SELECT id,number,supplier,date,total,direction,due_date,updated_at FROM invoices",
                         "SELECT * FROM schedules", "SELECT * FROM schedule_occurrences"});
}

// The rows the planner reads: the journals that carry an invoice, the invoices, the plans.
void scanPlannerRows(const QSqlDatabase &db)
{
    bench::scanRows(db, {"SELECT entry_id,position,account,debit,credit FROM journal_lines",
                         "SELECT id,invoice_id,kind,date FROM journal_entries",
                         "SELECT id,invoice_id,date,amount,reversal_of FROM payment_entries",
                         "SELECT id,invoice_id,date,net,tax FROM invoice_returns",
                         "SELECT id,number,supplier,direction,due_date FROM invoices", "SELECT * FROM schedules",
                         "SELECT * FROM schedule_occurrences"});
}

void benchmark(const QString &path, int count)
{
    const int runs = count >= 100000 ? 5 : 9;
    bench::printBook(path, count);
    InvoiceRepository store(path);
    std::optional<bench::ScanConnection> scanDb(std::in_place, path);
    QSettings().remove(QStringLiteral("home"));

    HomeWidget page(
        store, [](const QString &) {}, [](InvoiceDirection) {}, nullptr);
    page.show();
    Figure scan;
    const Figure refresh = bench::alternating(runs, [&] { scanOverviewRows(scanDb->db()); }, [&](int) {
        page.refresh();
        QApplication::processEvents();
    }, &scan);
    row("overview refresh", refresh, &scan);
    row("plain SQL scan", scan);
    QTimer *timer = page.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    row("overview idle tick", measure(20, [&](int) { QMetaObject::invokeMethod(timer, "timeout"); }));

    // The planner: its rebuild over every open invoice (the start for one direction with
    // the direction box set to both) and over this month, timed from inside its loop.
    std::vector<Figure> plannerScans, allDates, month;
    for (int i = 0; i < runs; ++i)
        plannerScans.push_back(measure(1, [&](int) { scanPlannerRows(scanDb->db()); }));
    QTimer::singleShot(0, [&] {
        QWidget *planner = QApplication::activeModalWidget();
        const QList<QComboBox *> boxes = planner->findChildren<QComboBox *>(QString(), Qt::FindDirectChildrenOnly);
        const QList<QDateEdit *> dates = planner->findChildren<QDateEdit *>(QString(), Qt::FindDirectChildrenOnly);
        for (int i = 0; i < runs; ++i) {
            allDates.push_back(measure(1, [&](int) { boxes.at(1)->setCurrentIndex(i % 2 ? 0 : 1); }));
            month.push_back(measure(1, [&](int) {
                boxes.at(0)->setCurrentIndex(0);
                QApplication::processEvents();
            }));
            boxes.at(0)->setCurrentIndex(3);
            dates.at(0)->setDate(QDate(1900, 1, 1));
            dates.at(1)->setDate(QDate(7999, 12, 31));
        }
        static_cast<QDialog *>(planner)->reject();
    });
    showDuePlanner(
        store, nullptr, [](const QString &) {}, 0, false);
    const Figure plannerScan = median(plannerScans);
    row("planner rebuild, all open invoices", median(allDates), &plannerScan);
    row("planner rebuild, this month", median(month), &plannerScan);
    row("plain SQL scan", plannerScan);
    // Built, first rebuild included, and closed at once.
    row("planner open", measure(3, [&](int) {
            QTimer::singleShot(0, [] { static_cast<QDialog *>(QApplication::activeModalWidget())->reject(); });
            showDuePlanner(
                store, nullptr, [](const QString &) {}, -1, false);
        }));

    std::vector<Figure> forecasts;
    QTimer::singleShot(0, [&] {
        QWidget *window = QApplication::activeModalWidget();
        QPushButton *again = nullptr;
        for (QPushButton *button : window->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Rillogarit"))
                again = button;
        for (int i = 0; i < runs; ++i)
            forecasts.push_back(measure(1, [&](int) { again->click(); }));
        static_cast<QDialog *>(window)->reject();
    });
    showCashForecast(store, nullptr);
    std::vector<Figure> journalScans;
    for (int i = 0; i < runs; ++i)
        journalScans.push_back(measure(1, [&](int) { bench::scanJournalRows(scanDb->db()); }));
    const Figure journalScan = median(journalScans);
    row("forecast recompute", median(forecasts), &journalScan);
    row("plain SQL scan of the journal rows", journalScan);
    scanDb.reset();
}

} // namespace

int main(int argc, char **argv)
{
    // The overview keeps its layout in the settings: the test mode's, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Veltora"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltora"));
    return bench::runWindowBench(argc, argv, "bench_money_windows", "--sizes", {1000, 10000, 100000}, bench::keptBook,
                                 benchmark);
}
