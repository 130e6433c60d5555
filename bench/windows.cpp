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
#include "support/runner.h"
#include "support/timing.h"
#include "ui/ledger_dialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using bench::Figure;
using bench::measure;
using bench::median;

using bench::row;

void benchmark(const QString &path, int count)
{
    const int runs = count >= 100000 ? 5 : 9;
    std::printf("%d invoices (%s, %.1f MiB)\n", count, qPrintable(QFileInfo(path).fileName()),
                QFileInfo(path).size() / 1048576.0);
    InvoiceRepository store(path);
    std::optional<bench::ScanConnection> scanDb(std::in_place, path);
    // The window and the scan take turns, so that a busy moment weighs on both alike.
    std::vector<Figure> scans, ledgers;
    for (int i = 0; i < runs; ++i) {
        scans.push_back(measure(1, [&](int) { bench::scanJournalRows(scanDb->db()); }));
        ledgers.push_back(measure(1, [&](int) {
            LedgerDialog dialog(store, nullptr);
            dialog.show();
            QApplication::processEvents();
        }));
    }
    scanDb.reset();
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
    return bench::runOnKeptFiles(app.arguments(), "bench_windows", "--sizes", {1000, 10000, 100000},
                                 bench::keptBook, benchmark);
}
