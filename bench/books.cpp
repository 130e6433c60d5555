// Times the store's everyday operations on large company files: the file is built through
// the store's own operations (save, post, pay, reverse, goods, returns), then each
// operation is timed and its peak memory read, beside the plain SQL that scans the same
// rows. Stock movements are also timed on flat stock ledgers of the given sizes.
//
//   bench_books [--sizes 1000,10000,100000] [--ledgers 10000,1000000] [--keep FOLDER]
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
#include <optional>
#include <stdexcept>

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
    row("open", measure(5, [&](int) { InvoiceRepository store(path); }));

    InvoiceRepository store(path);
    const bench::BookGoods goods = bench::bookGoods(store, QDate::currentDate());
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
        InvoiceDraft d = bench::bookInvoice(count + 1 + 3 * i, today, goods); // purchases
        store.save(d, {});
        fresh.push_back(d);
    }));
    row("post it", measure(5, [&](int i) { bench::postBookInvoice(store, fresh[i]); }));
    row("record a payment", measure(5, [&](int i) { bench::payBookInvoice(store, fresh[i], 1000, today); }));
    row("paymentSummary", measure(5, [&](int i) { store.paymentSummary(posted[i % posted.size()]); }));

    // Goods of sales posted beforehand; each act timed alone.
    const auto postedSales = [&](int first, int runs, int lines) {
        std::vector<InvoiceDraft> sales;
        for (int i = 0; i < runs; ++i) {
            InvoiceDraft d = bench::bookInvoice(3 * (first + i), today, goods, lines); // sales
            store.save(d, {});
            bench::postBookInvoice(store, d);
            sales.push_back(d);
        }
        return sales;
    };
    const QString warehouse = goods.warehouses.front().id;
    const std::vector<InvoiceDraft> small = postedSales(count + 100, 5, 10);
    row("fulfillInvoice 10 lines", measure(5, [&](int i) { store.fulfillInvoice(small[i].id, warehouse, today); }));
    const std::vector<InvoiceDraft> large = postedSales(count + 200, 3, 1000);
    row("fulfillInvoice 1000 lines", measure(3, [&](int i) { store.fulfillInvoice(large[i].id, warehouse, today); }));
    const QByteArray returns = QStringLiteral("recordReturn (%1 returns)").arg(store.invoiceReturns(QString()).size()).toUtf8();
    row(returns.constData(), measure(5, [&](int i) {
        store.recordReturn(small[i].id, today, QStringLiteral("Kthim"), {{0, 1000}});
    }));

    // The list, the balance and the plain scan take turns, so that a busy moment of the
    // machine weighs on all three alike.
    std::optional<bench::ScanConnection> scanDb(std::in_place, path);
    std::size_t entries = 0;
    std::vector<Figure> scans, lists, balances;
    for (int i = 0; i < runs; ++i) {
        scans.push_back(measure(1, [&](int) { bench::scanJournalRows(scanDb->db()); }));
        lists.push_back(measure(1, [&](int) { entries = store.journals().size(); }));
        balances.push_back(measure(1, [&](int) { store.trialBalance(); }));
    }
    scanDb.reset();
    const Figure scan = median(scans);
    row("journals", median(lists), &scan);
    row("trialBalance", median(balances), &scan);
    row("plain SQL scan", scan);
    std::printf("  (%zu journals listed; %zu stock events, %zu returns)\n", entries,
                store.invoiceStockEvents(QString()).size(), store.invoiceReturns(QString()).size());
    std::fflush(stdout);
}

// A flat stock ledger of `rows` receipts spread over 100 products in 10 warehouses. The
// rows are written in one transaction on a connection of the bench's own, past the
// store, which would take one commit per movement; the guards still check every row.
void buildLedger(const QString &path, int rows)
{
    std::vector<QString> items;
    std::vector<QString> warehouses;
    {
        InvoiceRepository store(path);
        for (int w = 0; w < 10; ++w) {
            Warehouse warehouse{QString(), QStringLiteral("M%1").arg(w), QStringLiteral("Magazina %1").arg(w)};
            store.addWarehouse(warehouse);
            warehouses.push_back(warehouse.id);
        }
        for (int k = 0; k < 100; ++k) {
            Item item;
            item.code = QStringLiteral("P%1").arg(k, 3, 10, QLatin1Char('0'));
            item.name = QStringLiteral("Produkti %1").arg(k);
            store.saveItem(item);
            items.push_back(item.id);
        }
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-ledger"));
    db.setDatabaseName(path);
    if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("BEGIN")))
        throw std::runtime_error(db.lastError().text().toStdString());
    {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO stock_movements(operation,item_id,warehouse_id,kind,date,reference,qty,value,"
            "balance_qty,balance_value) VALUES(?,?,?,'receive',?,'Hyrje',1000,250,?,?)"));
        const QDate first = QDate::currentDate().addDays(-3650);
        for (int r = 0; r < rows; ++r) {
            const int pair = r % 1000;
            const qint64 count = r / 1000 + 1; // rows of this pair so far, this one included
            insert.bindValue(0, QStringLiteral("op-%1").arg(r));
            insert.bindValue(1, items[std::size_t(pair % 100)]);
            insert.bindValue(2, warehouses[std::size_t(pair / 100)]);
            insert.bindValue(3, first.addDays(qint64(r) * 3600 / rows).toString(Qt::ISODate));
            insert.bindValue(4, count * 1000);
            insert.bindValue(5, count * 250);
            if (!insert.exec())
                throw std::runtime_error(insert.lastError().text().toStdString());
        }
    }
    if (!QSqlQuery(db).exec(QStringLiteral("COMMIT")))
        throw std::runtime_error(db.lastError().text().toStdString());
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-ledger"));
}

// Receipts, issues and transfers of one pair in the middle of the ledger.
void benchmarkLedger(const QString &path, int rows)
{
    std::printf("stock ledger of %d rows (%.1f MiB)\n", rows, QFileInfo(path).size() / 1048576.0);
    InvoiceRepository store(path);
    const std::vector<Warehouse> warehouses = store.warehouses();
    const Item item = store.items(QStringLiteral("P050"), true).front();
    StockRequest request;
    request.itemId = item.id;
    request.warehouseId = warehouses[5].id;
    request.destinationId = warehouses[6].id;
    request.reference = QStringLiteral("Lëvizje");
    request.quantity = 1000;
    request.unitCost = 275;
    for (int operation : {1, 2, 3}) {
        request.operation = operation;
        const char *what = operation == 1 ? "moveStock receipt" : operation == 2 ? "moveStock issue"
                                                                                 : "moveStock transfer";
        row(what, measure(9, [&](int) { store.moveStock(request); }));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes = {1000, 10000, 100000};
    QList<int> ledgers = {10000, 1000000};
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--sizes") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &size : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                sizes << size.toInt();
        } else if (args[i] == QStringLiteral("--ledgers") && i + 1 < args.size()) {
            ledgers.clear();
            for (const QString &size : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                ledgers << size.toInt();
        } else if (args[i] == QStringLiteral("--keep") && i + 1 < args.size()) {
            keep = args[++i];
        } else {
            std::fprintf(stderr, "usage: bench_books [--sizes 1000,10000,100000] [--ledgers 10000,1000000] "
                                 "[--keep FOLDER]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir temporary;
        const QDir folder(keep.isEmpty() ? temporary.path() : keep);
        if (!keep.isEmpty())
            QDir().mkpath(keep);
        for (int count : sizes) {
            const QString path = bench::keptBook(folder.path(), count);
            benchmark(path, count);
            if (keep.isEmpty())
                QFile::remove(path);
        }
        for (int rows : ledgers) {
            const QString path = folder.filePath(QStringLiteral("ledger-%1.sqlite").arg(rows));
            if (!QFileInfo::exists(path)) {
                QElapsedTimer clock;
                clock.start();
                buildLedger(path, rows);
                std::fprintf(stderr, "built a ledger of %d stock rows in %.1f s\n", rows, clock.elapsed() / 1000.0);
            }
            benchmarkLedger(path, rows);
            if (keep.isEmpty())
                QFile::remove(path);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_books: %s\n", e.what());
        return 1;
    }
    return 0;
}
