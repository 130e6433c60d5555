// Times the store's everyday operations on large company files: the file is built through
// the store's own operations (save, post, pay, reverse), then each operation is timed and
// its peak memory read, beside the plain SQL that scans the same rows.
//
//   bench_books [--sizes 1000,10000,100000] [--keep FOLDER]
//
// With --keep the built files stay in FOLDER and are reused by the next run.

#include "store/invoice_repository.h"
#include "support/book_fixture.h"
#include "support/timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <stdexcept>

namespace {

using bench::Figure;
using bench::measure;
using bench::median;

// The plain SQL that reads the rows the journal list is built from, on a connection of its own.
void plainScan(const QSqlDatabase &db)
{
    long long sum = 0;
    for (const char *sql : {"SELECT entry_id,position,account,debit,credit FROM journal_lines",
                            "SELECT id,invoice_id,date,description,amount,cash_account,liability_account,"
                            "reversal_of FROM payment_entries"}) {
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
}

// What the opening spends on "PRAGMA quick_check", which reads every page of the file.
void quickCheck(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()
        || query.value(0).toString() != QStringLiteral("ok"))
        throw std::runtime_error("quick_check failed");
}

void row(const char *what, const Figure &f, const Figure *base = nullptr)
{
    if (base)
        std::printf("  %-26s %10.2f ms %9.1f MiB %8.2fx scan\n", what, f.medianMs, f.peak / 1024.0,
                    f.medianMs / base->medianMs);
    else
        std::printf("  %-26s %10.2f ms %9.1f MiB\n", what, f.medianMs, f.peak / 1024.0);
}

void benchmark(const QString &path, int count)
{
    const int runs = count >= 100000 ? 5 : 9;
    std::printf("%d invoices (%s, %.1f MiB)\n", count, qPrintable(QFileInfo(path).fileName()),
                QFileInfo(path).size() / 1048576.0);
    // The plain connection of the quick check and the scans.
    QSqlDatabase scanDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-scan"));
    scanDb.setDatabaseName(path);
    if (!scanDb.open())
        throw std::runtime_error(scanDb.lastError().text().toStdString());
    row("open", measure(5, [&](int) { InvoiceRepository store(path); }));
    row("  of it: quick_check", measure(5, [&](int) { quickCheck(scanDb); }));

    InvoiceRepository store(path);
    std::vector<DraftSummary> summaries;
    row("list", measure(runs, [&](int) { summaries = store.list(); }));
    std::vector<QString> posted;
    for (const DraftSummary &s : summaries)
        if (s.status == QStringLiteral("posted") && posted.size() < 10)
            posted.push_back(s.id);
    row("load", measure(5, [&](int i) { store.load(posted[i % posted.size()]); }));

    const QDate today = QDate::currentDate();
    std::vector<InvoiceDraft> fresh;
    row("save a new draft", measure(5, [&](int i) {
        InvoiceDraft d = bench::bookInvoice(count + 1 + 3 * i, today); // purchases
        store.save(d, {});
        fresh.push_back(d);
    }));
    row("post it", measure(5, [&](int i) { bench::postBookInvoice(store, fresh[i]); }));
    row("record a payment", measure(5, [&](int i) { bench::payBookInvoice(store, fresh[i], 1000, today); }));
    row("paymentSummary", measure(5, [&](int i) { store.paymentSummary(posted[i % posted.size()]); }));

    // The list, the balance and the plain scan take turns, so that a busy moment of the
    // machine weighs on all three alike.
    std::size_t entries = 0;
    std::vector<Figure> scans, lists, balances;
    for (int i = 0; i < runs; ++i) {
        scans.push_back(measure(1, [&](int) { plainScan(scanDb); }));
        lists.push_back(measure(1, [&](int) { entries = store.journals().size(); }));
        balances.push_back(measure(1, [&](int) { store.trialBalance(); }));
    }
    scanDb.close();
    scanDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-scan"));
    const Figure scan = median(scans);
    row("journals", median(lists), &scan);
    row("trialBalance", median(balances), &scan);
    row("plain SQL scan", scan);
    std::printf("  (%zu journals listed)\n", entries);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes = {1000, 10000, 100000};
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--sizes") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &size : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                sizes << size.toInt();
        } else if (args[i] == QStringLiteral("--keep") && i + 1 < args.size()) {
            keep = args[++i];
        } else {
            std::fprintf(stderr, "usage: bench_books [--sizes 1000,10000,100000] [--keep FOLDER]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir temporary;
        const QDir folder(keep.isEmpty() ? temporary.path() : keep);
        if (!keep.isEmpty())
            QDir().mkpath(keep);
        for (int count : sizes) {
            const QString path = folder.filePath(QStringLiteral("books-%1.sqlite").arg(count));
            if (!QFileInfo::exists(path)) {
                QElapsedTimer clock;
                clock.start();
                bench::buildBook(path, count);
                std::fprintf(stderr, "built %d invoices in %.1f s\n", count, clock.elapsed() / 1000.0);
            }
            benchmark(path, count);
            if (keep.isEmpty())
                QFile::remove(path);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_books: %s\n", e.what());
        return 1;
    }
    return 0;
}
