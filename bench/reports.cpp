// Times the reports over a large company file beside the plain SQL that scans the rows
// they read: the VAT reconciliation of each direction, the report builders, the period
// review and the close, and the report table filled with many rows.
//
//   bench_reports [--sizes 1000,100000] [--keep FOLDER]
//
// With --keep the built books stay in FOLDER and are reused (bench_books --keep makes the
// same files); the close writes only to a copy.

#include "store/invoice_repository.h"
#include "store/reports.h"
#include "store/vat_reconciliation.h"
#include "support/book_fixture.h"
#include "support/runner.h"
#include "support/timing.h"
#include "ui/kit/report_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

using bench::Figure;
using bench::measure;
using bench::row;

// The rows the reconciliation and the review read: journals, invoices, VAT reviews.
Figure plainScan(const QString &path)
{
    const bench::ScanConnection scan(path);
    return measure(3, [&](int) { bench::scanReviewRows(scan.db()); });
}

void benchmark(const QString &path, const QString &label)
{
    std::printf("%s\n", qPrintable(label));
    const Figure scan = plainScan(path);
    row("plain scan of journal and invoices", scan);

    InvoiceRepository store(path);
    const QDate today = QDate::currentDate();
    for (InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale}) {
        std::size_t rows = 0;
        const Figure f = measure(3, [&](int) {
            rows = vatReconciliation(store, direction, QDate(1, 1, 1), today, {}).report.rows.size();
        });
        row(direction == InvoiceDirection::Purchase ? "vatReconciliation purchases" : "vatReconciliation sales", f,
            &scan);
        std::printf("    (%zu rows)\n", rows);
    }
    // What the purchase reconciliation reads, one read at a time.
    row("  journals()", measure(1, [&](int) { store.journals(); }), &scan);
    row("  loadAll(purchases)", measure(1, [&](int) { store.loadAll(InvoiceDirection::Purchase); }), &scan);
    row("  purchaseVatReviews()", measure(1, [&](int) { store.purchaseVatReviews(); }), &scan);
    row("  verifyPurchaseVatReviews()", measure(1, [&](int) { store.verifyPurchaseVatReviews(); }), &scan);
    const QDate quarter = today.addMonths(-3).addDays(1);
    const QDate month = today.addMonths(-1).addDays(1);
    const QDate year = today.addYears(-1).addDays(1);
    const struct {
        const char *what;
        ReportKind kind;
        QDate from;
    } kinds[] = {{"trial balance, a quarter", ReportKind::TrialBalance, quarter},
                 {"profit and loss, a quarter", ReportKind::ProfitAndLoss, quarter},
                 {"balance sheet", ReportKind::BalanceSheet, quarter},
                 {"receivables aging", ReportKind::ReceivablesAging, quarter},
                 {"payables aging", ReportKind::PayablesAging, quarter},
                 {"purchase worksheet, a month", ReportKind::PurchaseWorksheet, month},
                 {"sales worksheet, a year", ReportKind::SalesWorksheet, year}};
    for (const auto &k : kinds)
        row(k.what, measure(3, [&](int) { accountingReport(store, k.kind, k.from, today, QString()); }), &scan);
    std::vector<ReportParty> customers;
    row("reportParties(sales)", measure(3, [&](int) { customers = reportParties(store, InvoiceDirection::Sale); }),
        &scan);
    row("reportParties(purchases)", measure(3, [&](int) { reportParties(store, InvoiceDirection::Purchase); }), &scan);
    if (!customers.empty())
        row("statement of one customer", measure(3, [&](int) {
                accountingReport(store, ReportKind::CustomerStatement, QDate(1, 1, 1), today, customers.front().key);
            }), &scan);
    row("activity of 1400, whole book",
        measure(3, [&](int) { accountActivityReport(store, QStringLiteral("1400"), QDate(1, 1, 1), today); }), &scan);
    row("period comparison", measure(3, [&](int) {
            periodComparisonReport(store, quarter, today, quarter.addYears(-1), today.addYears(-1));
        }), &scan);

    PeriodReview review;
    row("reviewPeriod(today)", measure(3, [&](int) { review = store.reviewPeriod(today, {}, {}); }), &scan);
    row("closePeriod(today)", measure(1, [&](int) { store.closePeriod(review, QStringLiteral("Bench"), true); }), &scan);
}

void renderRows(int count)
{
    Report report;
    report.columns = {QStringLiteral("Data"), QStringLiteral("Pala"), QStringLiteral("Shuma"), QStringLiteral("Shënim")};
    report.numericColumns = {2};
    for (int i = 0; i < count; ++i) {
        ReportRow row;
        row.cells = {QStringLiteral("01.01.2025"), QStringLiteral("Klienti %1").arg(i), QStringLiteral("%1.00").arg(i),
                     i % 100 == 0 ? QStringLiteral("dy\nrreshta") : QString()};
        row.total = i % 50 == 0;
        report.rows.push_back(row);
    }
    std::unique_ptr<QTableWidget> table(reportview::reportTable());
    table->resize(1200, 700);
    char what[64];
    std::snprintf(what, sizeof what, "render %d rows", count);
    row(what, measure(3, [&](int) { reportview::render(report, table.get()); }));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The close writes: it runs on a copy, so a kept book stays open for the next run.
    const int code = bench::runOnKeptFiles(
        app.arguments(), "bench_reports", "--sizes", {1000, 100000}, bench::keptBook, [](const QString &path, int size) {
            QTemporaryDir temporary;
            benchmark(bench::copyOfBook(path, temporary.path()), QStringLiteral("%1 invoices").arg(size));
        });
    if (code == 0)
        for (int rows : {20000, 50000})
            renderRows(rows);
    return code;
}
