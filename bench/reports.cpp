// Times the reports over a large company file beside the plain SQL that scans the rows
// they read: the VAT reconciliation of each direction, the period review and the close,
// and the report table filled with many rows.
//
//   QT_QPA_PLATFORM=offscreen bench_reports [--sizes 1000,100000] [--book FILE]
//
// --book times a copy of an existing generated book (bench_books --keep) instead of
// building one; the close writes only to that copy.

#include "store/invoice_repository.h"
#include "store/vat_reconciliation.h"
#include "support/book_fixture.h"
#include "support/timing.h"
#include "ui/report_dialog.h"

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
#include <QUuid>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

using bench::Figure;
using bench::measure;

// Reads every column of every row of the statements, on a connection of its own.
Figure plainScan(const QString &path, std::initializer_list<const char *> statements)
{
    const QString name = QUuid::createUuid().toString();
    Figure figure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        figure = measure(3, [&](int) {
            long long sum = 0;
            for (const char *sql : statements) {
                QSqlQuery query(db);
                query.setForwardOnly(true);
                if (!query.exec(QString::fromUtf8(sql)))
                    throw std::runtime_error(query.lastError().text().toStdString());
                const int columns = query.record().count();
                while (query.next())
                    for (int c = 0; c < columns; ++c)
                        sum += query.value(c).toString().size();
            }
            if (sum < 0)
                std::puts("");
        });
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return figure;
}

void row(const char *what, const Figure &f, const Figure *base = nullptr)
{
    if (base)
        std::printf("  %-34s %10.2f ms %9.1f MiB %8.2fx scan\n", what, f.medianMs, f.peak / 1024.0,
                    f.medianMs / base->medianMs);
    else
        std::printf("  %-34s %10.2f ms %9.1f MiB\n", what, f.medianMs, f.peak / 1024.0);
}

void benchmark(const QString &path, const QString &label)
{
    std::printf("%s\n", qPrintable(label));
    const Figure scan = plainScan(path, {"SELECT id,invoice_id,date,description,kind,reversal_of,sealed FROM journal_entries",
                                         "SELECT entry_id,position,account,debit,credit FROM journal_lines",
                                         "SELECT id,invoice_id,date,description,amount,cash_account,liability_account,"
                                         "reversal_of FROM payment_entries",
                                         "SELECT id,invoice_id,warehouse_id,date,value,reversal_of FROM invoice_stock_events",
                                         "SELECT id,invoice_id,stock_event,date,reason,net,tax,cost FROM invoice_returns",
                                         "SELECT * FROM invoices", "SELECT * FROM invoice_lines",
                                         "SELECT * FROM purchase_vat_lines"});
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
    QApplication app(argc, argv);
    QList<int> sizes = {1000, 100000};
    QString book;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--sizes") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &size : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                sizes << size.toInt();
        } else if (args[i] == QStringLiteral("--book") && i + 1 < args.size()) {
            book = args[++i];
        } else {
            std::fprintf(stderr, "usage: bench_reports [--sizes 1000,100000] [--book FILE]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir temporary;
        if (!book.isEmpty()) {
            const QString copy = temporary.filePath(QStringLiteral("copy.sqlite"));
            if (!QFile::copy(book, copy))
                throw std::runtime_error("the book cannot be copied");
            benchmark(copy, book);
        } else {
            for (int count : sizes) {
                const QString path = temporary.filePath(QStringLiteral("books-%1.sqlite").arg(count));
                QElapsedTimer clock;
                clock.start();
                bench::buildBook(path, count);
                std::fprintf(stderr, "built %d invoices in %.1f s\n", count, clock.elapsed() / 1000.0);
                benchmark(path, QStringLiteral("%1 invoices").arg(count));
                QFile::remove(path);
            }
        }
        for (int rows : {20000, 50000})
            renderRows(rows);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_reports: %s\n", e.what());
        return 1;
    }
    return 0;
}
