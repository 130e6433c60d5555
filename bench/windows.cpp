// Times the windows that read the whole book on large company files: the general ledger
// opening (the journal list read once, the trial balance taken from it) beside the plain
// SQL scan of the same rows. The books are those of bench_books, built the same way.
//
//   bench_windows [--sizes 1000,10000,100000] [--keep FOLDER]
//
// With --keep the built files stay in FOLDER and are reused by the next run (of either
// benchmark). Runs on the offscreen platform unless another is set.

#include "store/invoice_repository.h"
#include "support/book_fixture.h"
#include "support/timing.h"
#include "ui/ledger_dialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

using bench::Figure;
using bench::measure;
using bench::median;

void row(const char *what, const Figure &f, const Figure *base = nullptr)
{
    if (base)
        std::printf("  %-34s %10.2f ms %9.1f MiB %8.2fx scan\n", what, f.medianMs, f.peak / 1024.0,
                    f.medianMs / base->medianMs);
    else
        std::printf("  %-34s %10.2f ms %9.1f MiB\n", what, f.medianMs, f.peak / 1024.0);
}

void benchmark(const QString &path, int count)
{
    const int runs = count >= 100000 ? 5 : 9;
    std::printf("%d invoices (%s, %.1f MiB)\n", count, qPrintable(QFileInfo(path).fileName()),
                QFileInfo(path).size() / 1048576.0);
    InvoiceRepository store(path);
    QSqlDatabase scanDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-scan"));
    scanDb.setDatabaseName(path);
    if (!scanDb.open())
        throw std::runtime_error(scanDb.lastError().text().toStdString());
    // The window and the scan take turns, so that a busy moment weighs on both alike.
    std::vector<Figure> scans, ledgers;
    for (int i = 0; i < runs; ++i) {
        scans.push_back(measure(1, [&](int) { bench::scanJournalRows(scanDb); }));
        ledgers.push_back(measure(1, [&](int) {
            LedgerDialog dialog(store, nullptr);
            dialog.show();
            QApplication::processEvents();
        }));
    }
    scanDb.close();
    scanDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-scan"));
    const Figure scan = median(scans);
    row("ledger window open", median(ledgers), &scan);
    row("plain SQL scan", scan);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
            std::fprintf(stderr, "usage: bench_windows [--sizes 1000,10000,100000] [--keep FOLDER]\n");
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
        std::fprintf(stderr, "bench_windows: %s\n", e.what());
        return 1;
    }
    return 0;
}
