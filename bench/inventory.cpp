// Times the inventory window on flat stock ledgers: its opening (balances, the whole
// ledger and the warehouses read once and shown) beside the plain SQL scan of the same
// rows, and a keystroke of the search, which filters what was read.
//
//   bench_inventory [--ledgers 100000,1000000] [--keep FOLDER]
//
// With --keep the built files stay in FOLDER and are reused by the next run (bench_books
// builds the same files). Runs on the offscreen platform unless another is set.

#include "store/invoice_repository.h"
#include "support/book_fixture.h"
#include "support/timing.h"
#include "ui/stock/inventory_dialog.h"
#include "window_support/window_bench.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableView>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using bench::Figure;
using bench::measure;
using bench::median;
using bench::row;

void benchmark(const QString &path, int rows)
{
    const int runs = rows >= 1000000 ? 3 : 7;
    std::printf("stock ledger of %d rows (%.1f MiB)\n", rows, QFileInfo(path).size() / 1048576.0);
    InvoiceRepository store(path);
    std::optional<bench::ScanConnection> scanDb(std::in_place, path);
    Figure scan;
    const Figure opening = bench::alternating(runs, [&] {
        // The rows the window reads: every stock row with its item and warehouse, the last
        // row of each pair, the warehouses.
        bench::scanRows(scanDb->db(),
                        {"SELECT m.operation,m.kind,i.code,i.name,w.name,m.reference,i.unit,m.date,m.qty,m.value "
                         "FROM stock_movements m JOIN items i ON i.id=m.item_id "
                         "JOIN warehouses w ON w.id=m.warehouse_id",
                         "SELECT item_id,warehouse_id,MAX(seq) FROM stock_movements GROUP BY item_id,warehouse_id",
                         "SELECT id,code,name FROM warehouses"});
    }, [&](int) {
        InventoryDialog dialog(store, nullptr);
        dialog.show();
        QApplication::processEvents();
    }, &scan);
    scanDb.reset();
    row("inventory window open", opening, &scan);
    row("plain SQL scan", scan);

    InventoryDialog dialog(store, nullptr);
    dialog.show();
    QApplication::processEvents();
    auto *search = dialog.findChild<QLineEdit *>(QStringLiteral("stockSearch"));
    const QAbstractItemModel *history = dialog.findChild<QTableView *>(QStringLiteral("stockHistory"))->model();
    // A keystroke at a time, as typed: each one filters the whole ledger again.
    const QStringList typed = {QStringLiteral("p"), QStringLiteral("p0"), QStringLiteral("p05"),
                               QStringLiteral("p050"), QStringLiteral("p05"), QString()};
    std::vector<Figure> keys;
    int shown = 0;
    for (int i = 0; i < runs; ++i)
        for (const QString &text : typed)
            keys.push_back(measure(1, [&](int) {
                search->setText(text);
                QApplication::processEvents();
                if (text == QLatin1String("p050"))
                    shown = history->rowCount();
            }));
    row("search keystroke", median(keys));
    std::printf("  (%d ledger rows shown for \"p050\")\n", shown);
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWindowBench(argc, argv, "bench_inventory", "--ledgers", {100000, 1000000},
                                 bench::keptStockLedger, benchmark);
}
