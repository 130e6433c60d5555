// Times the store's everyday operations on large company files: the file is built through
// the store's own operations (save, post, pay, reverse, goods, returns), then each
// operation is timed and its peak memory read, beside the plain SQL that scans the same
// rows. Stock movements are also timed on flat stock ledgers of the given sizes.
//
//   bench_books [--sizes 1000,10000,100000] [--ledgers 10000,1000000] [--keep FOLDER]
//
// With --keep the built files stay in FOLDER and are reused by the next run.

#include "store/bank.h"
#include "store/copy_check.h"
#include "store/invoice_import.h"
#include "store/invoice_repository.h"
#include "store/sql_support.h"
#include "support/book_fixture.h"
#include "support/runner.h"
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
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>

namespace {

using bench::Figure;
using bench::measure;
using bench::median;

using bench::row;

// The portal import into the large book: a 2 MiB reading, 200 completed rows saved as
// drafts with their documents in one transaction, then the original-invoice lookup that
// the references window runs on every keystroke.
void portalImport(InvoiceRepository &store)
{
    const QByteArray large = bench::portalBook(200, QStringLiteral("X"), 5000);
    const QByteArray label = QStringLiteral("parseSelfCareCsv %1 KiB").arg(large.size() / 1024).toUtf8();
    row(label.constData(), measure(5, [&](int) {
        parseSelfCareCsv(large, QStringLiteral("libri.csv"), QStringLiteral("L12345678B"), false);
    }));
    // The kept book is imported into again by every run: each run has NIVFs of its own.
    const QString prefix = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const bench::PortalImport portal = bench::portalImport(store, 200, prefix);
    QStringList ids;
    const Figure import =
        measure(1, [&](int) { ids = store.importInvoiceBatch(portal.batch, portal.selections, true); });
    row("importInvoiceBatch 200", import);
    std::printf("  %-30s %10.2f ms\n", "  per imported draft", import.medianMs / 200);

    InvoiceDraft correction;
    correction.nipt = QStringLiteral("K11111111A");
    correction.externalIssuer = QStringLiteral("K11111111A");
    correction.externalOriginalNivf = prefix + QStringLiteral("-7");
    row("findInvoiceOriginal NIVF", measure(9, [&](int) {
        if (store.findInvoiceOriginal(correction).state != 3)
            throw std::runtime_error("the lookup missed the original");
    }));
    correction.externalOriginalNivf = QStringLiteral("MUNGON");
    row("findInvoiceOriginal not found", measure(9, [&](int) { store.findInvoiceOriginal(correction); }));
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

void benchmark(const QString &path, int count)
{
    const int runs = count >= 100000 ? 5 : 9;
    bench::printBook(path, count);
    row("open", measure(5, [&](int) { InvoiceRepository store(path); }));
    InvoiceRepository store(path);
    {
        const bench::ScanConnection plain(path);
        row("  of it: quick_check", measure(5, [&](int) { quickCheck(plain.db()); }));
        // The schema's triggers read and compared with the program's guards, and those of
        // another tool looked for: what the opening adds when there is nothing to mend.
        QStringList tables;
        QSqlQuery names(plain.db());
        names.exec(QStringLiteral("SELECT name FROM sqlite_schema WHERE type='table'"));
        while (names.next())
            tables << names.value(0).toString();
        row("  of it: guard comparison", measure(9, [&](int) {
            if (store.guards().mend(plain.db()) != 0 || !store.guards().unknown(plain.db(), tables).isEmpty())
                throw std::runtime_error("the book's guards differ from the program's");
        }));
    }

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

    // Cash movements and settlements.
    std::vector<QString> cashIds;
    row("post a cash expense", measure(5, [&](int) {
        CashTransaction expense;
        expense.kind = QStringLiteral("expense");
        expense.account = QStringLiteral("1000");
        expense.reference = QStringLiteral("Qira");
        expense.amount = 15000;
        expense.splits = {{QStringLiteral("6000"), QStringLiteral("Qira"), 10000},
                          {QStringLiteral("6000"), QStringLiteral("Energji"), 5000}};
        cashIds.push_back(store.postCashTransaction(expense));
    }));
    row("reverse a cash movement", measure(5, [&](int i) {
        store.reverseCashTransaction(cashIds[i], today, QStringLiteral("Gabim"));
    }));
    // The opening rule reads the bank's register; dated before every movement, it passes.
    CashTransaction opening;
    opening.kind = QStringLiteral("opening");
    opening.account = QStringLiteral("1100");
    opening.destination = QStringLiteral("3000");
    opening.reference = QStringLiteral("Hapja");
    opening.amount = 100000;
    opening.date = today.addDays(-3651);
    row("opening rule on 1100", measure(5, [&](int) { store.cashPosting(opening); }));
    std::vector<std::vector<SettlementAllocation>> settlements;
    for (int i = 0; i < 5; ++i) {
        std::vector<SettlementAllocation> shares;
        for (int k = 0; k < 3; ++k) {
            InvoiceDraft d = bench::bookInvoice(count + 300 + 3 * (3 * i + k), today, goods); // purchases
            d.supplier = QStringLiteral("Furnitori i grupit");
            store.save(d, {});
            bench::postBookInvoice(store, d);
            shares.push_back({d.id, 1000, 0});
        }
        settlements.push_back(shares);
    }
    row("settle three invoices", measure(5, [&](int i) {
        store.recordAllocatedSettlement(settlements[i], QStringLiteral("1100"), today, QStringLiteral("Grupi"),
                                        InvoiceDirection::Purchase);
    }));

    portalImport(store);

    // A backup copies the file, checks the copy whole and sums its content; a restore copies
    // the backup, checks and sums the copy so and migrates it only when it is older. Each
    // takes turns with a plain scan of every table; the parts of the check are timed on the
    // backup.
    QTemporaryDir copies;
    {
        const QString backup = copies.filePath(QStringLiteral("backup-0.sqlite"));
        std::optional<bench::ScanConnection> plain(std::in_place, path);
        Figure scan;
        const Figure backups = bench::alternating(3, [&] { bench::scanWholeFile(plain->db()); }, [&](int i) {
            store.backupCompany(copies.filePath(QStringLiteral("backup-%1.sqlite").arg(i)));
        }, &scan);
        row("backupCompany", backups, &scan);
        plain.reset();
        {
            const bench::ScanConnection copy(backup);
            row("  of it: integrity_check", measure(3, [&](int) {
                bench::scanRows(copy.db(), {"PRAGMA integrity_check"});
            }), &scan);
            row("  foreign_key_check", measure(3, [&](int) {
                bench::scanRows(copy.db(), {"PRAGMA foreign_key_check"});
            }), &scan);
            row("  the rules of the books", measure(3, [&](int) { copycheck::checkRules(copy.db()); }), &scan);
            row("  the sum of the content", measure(3, [&](int) { copycheck::contentSum(copy.db()); }), &scan);
        }
        row("  plain scan of every table", scan);
        plain.emplace(path);
        const Figure restores = bench::alternating(3, [&] { bench::scanWholeFile(plain->db()); }, [&](int i) {
            restoreCompanyBackup(backup, copies.filePath(QStringLiteral("restored-%1.sqlite").arg(i)));
        }, &scan);
        row("restoreCompanyBackup", restores, &scan);
        row("  plain scan of every table", scan);
    }

    // The list, the balance and the plain scan take turns, so that a busy moment of the
    // machine weighs on all three alike.
    std::optional<bench::ScanConnection> scanDb(std::in_place, path);
    std::size_t entries = 0;
    std::size_t bankRows = 0;
    std::size_t due = 0;
    std::size_t projected = 0;
    std::vector<Figure> scans, lists, balances, registers, dues, forecasts;
    for (int i = 0; i < runs; ++i) {
        scans.push_back(measure(1, [&](int) { bench::scanJournalRows(scanDb->db()); }));
        lists.push_back(measure(1, [&](int) { entries = store.journals().size(); }));
        balances.push_back(measure(1, [&](int) { store.trialBalance(); }));
        registers.push_back(measure(1, [&](int) { bankRows = store.accountRegister(QStringLiteral("1100")).size(); }));
        dues.push_back(measure(1, [&](int) { due = store.dueItems(today).size(); }));
        forecasts.push_back(measure(1, [&](int) {
            projected = store.forecast({QStringLiteral("1000"), QStringLiteral("1100")}, today, today.addDays(90)).size();
        }));
    }
    scanDb.reset();
    const Figure scan = median(scans);
    row("journals", median(lists), &scan);
    row("trialBalance", median(balances), &scan);
    row("accountRegister 1100", median(registers), &scan);
    row("dueItems", median(dues), &scan);
    row("forecast 1000+1100, 90 days", median(forecasts), &scan);
    row("plain SQL scan", scan);
    std::printf("  (%zu journals listed; %zu stock events, %zu returns; %zu rows in the register of 1100; "
                "%zu invoices due; %zu forecast rows)\n",
                entries, store.invoiceStockEvents(QString()).size(), store.invoiceReturns(QString()).size(),
                bankRows, due, projected);

    // A statement line for a payment on the bank, matched and unmatched again each run.
    const std::vector<RegisterRow> bank = store.accountRegister(QStringLiteral("1100"));
    const auto paid = std::find_if(bank.begin(), bank.end(), [](const RegisterRow &r) {
        return r.kind == QLatin1String("receipt") && !r.matched;
    });
    if (paid != bank.end()) {
        const QString reference = QStringLiteral("BENCH-") + paid->id;
        store.importBankStatement({{reference, paid->date, QString(), paid->amount, QString(), QStringLiteral("1100")}});
        row("matchBankLine and unmatch", measure(5, [&](int) {
            store.matchBankLine(reference, paid->id);
            store.unmatchBankLine(reference, paid->id);
        }));
    }
    std::fflush(stdout);
}

// Reading a statement file of about 10 MB, and importing 200 000 lines into a new file,
// then the same lines again (all found, none added).
void bankStatements(const QDir &folder)
{
    QString text = QStringLiteral("reference,date,description,amount\r\n");
    const QDate first = QDate::currentDate().addDays(-3650);
    for (int i = 0; text.size() < 10000000; ++i)
        text += QStringLiteral("EKS-%1,%2,\"Pagesë për faturën F-%1, transfertë\",%3.%4\r\n")
                    .arg(i, 7, 10, QLatin1Char('0'))
                    .arg(first.addDays(i % 3650).toString(Qt::ISODate))
                    .arg((i % 2 ? -1 : 1) * (100 + i % 9000))
                    .arg(i % 100, 2, 10, QLatin1Char('0'));
    std::vector<BankLine> lines;
    const QByteArray read = QStringLiteral("parseBankCsv %1 MB").arg(text.size() / 1000000).toUtf8();
    row(read.constData(), measure(3, [&](int) { lines = parseBankCsv(text); }));
    lines.clear();
    for (int i = 0; i < 200000; ++i)
        lines.push_back({QStringLiteral("EKS-%1").arg(i, 7, 10, QLatin1Char('0')), first.addDays(i % 3650),
                         QStringLiteral("Pagesë për faturën F-%1").arg(i), (i % 2 ? -1 : 1) * qint64(10000 + i),
                         QString(), QStringLiteral("1100")});
    const QString path = folder.filePath(QStringLiteral("statement.sqlite"));
    QFile::remove(path);
    {
        InvoiceRepository store(path);
        const QByteArray fresh = QStringLiteral("import %1 lines, new").arg(lines.size()).toUtf8();
        row(fresh.constData(), measure(1, [&](int) { store.importBankStatement(lines); }));
        row("the same lines again", measure(3, [&](int) { store.importBankStatement(lines); }));
    }
    QFile::remove(path);
    std::fflush(stdout);
}

// The open dates over ten years of 1000 monthly plans, 10 000 of their dates handled. The
// handled dates are written past the store, in one transaction.
void planDates(const QDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("plans.sqlite"));
    QFile::remove(path);
    const QDate today = QDate::currentDate();
    {
        InvoiceRepository store(path);
        std::vector<QString> plans;
        for (int i = 0; i < 1000; ++i) {
            RecurringSchedule plan;
            plan.party = QStringLiteral("Pala %1").arg(i);
            plan.firstDate = today.addDays(-(i % 28));
            plan.amount = 1000 + i;
            plan.receipt = i % 2 == 0;
            store.saveSchedule(plan);
            plans.push_back(plan.id);
        }
        bench::writePast(path, [&](const QSqlDatabase &db) {
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO schedule_occurrences VALUES(?,?,NULL)"));
            for (int i = 0; i < 10000; ++i) {
                const int plan = i % 1000;
                insert.bindValue(0, plans[std::size_t(plan)]);
                insert.bindValue(1, today.addDays(-(plan % 28)).addMonths(i / 1000 + 1).toString(Qt::ISODate));
                if (!insert.exec())
                    throw std::runtime_error(insert.lastError().text().toStdString());
            }
        });
        std::size_t open = 0;
        row("occurrences, ten years", measure(5, [&](int) { open = store.occurrences(today, today.addDays(3650)).size(); }));
        std::printf("  (%zu open dates of 1000 plans)\n", open);
    }
    QFile::remove(path);
    std::fflush(stdout);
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
    request.unitCost = 275;
    // Each receipt brings in what one issue and one transfer take out, so a kept ledger can be
    // timed again.
    for (int operation : {1, 2, 3}) {
        request.operation = operation;
        request.quantity = operation == 1 ? 2000 : 1000;
        const char *what = operation == 1 ? "moveStock receipt" : operation == 2 ? "moveStock issue"
                                                                                 : "moveStock transfer";
        row(what, measure(9, [&](int) { store.moveStock(request); }));
    }
    std::fflush(stdout);
}

// A connection of its own to a file, for statements timed apart from the store.
class Connection {
public:
    explicit Connection(const QString &path)
    {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-documents"));
        db_.setDatabaseName(path);
        if (!db_.open())
            throw std::runtime_error(db_.lastError().text().toStdString());
    }
    ~Connection()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench-documents"));
    }
    const QSqlDatabase &db() const { return db_; }

private:
    QSqlDatabase db_;
};

// The store's listing statement for one invoice.
const char *const listingSql =
    "SELECT id,name,mime,sha256,classification,replaces_id,reason,added_at,size,"
    "EXISTS(SELECT 1 FROM evidence_attachments next WHERE next.replaces_id=e.id) "
    "FROM evidence_attachments e WHERE invoice_id=? ORDER BY added_at,id";

// Prints the listing's plan and times it cold (the first read of a new connection) and
// warm (read again on it).
void timeListing(const QString &path, const QString &invoice, const char *what)
{
    {
        Connection connection(path);
        QSqlQuery plan(connection.db());
        plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromLatin1(listingSql));
        plan.addBindValue(invoice);
        plan.exec();
        std::printf("  plan %s:", what);
        while (plan.next())
            std::printf(" [%s]", qPrintable(plan.value(3).toString()));
        std::printf("\n");
    }
    std::vector<Figure> colds;
    Figure warm;
    for (int run = 0; run < 5; ++run) {
        Connection connection(path);
        QSqlQuery query(connection.db());
        query.setForwardOnly(true);
        query.prepare(QString::fromLatin1(listingSql));
        query.addBindValue(invoice);
        const auto list = [&](int) {
            query.exec();
            int rows = 0;
            while (query.next())
                ++rows;
            if (rows != 10)
                throw std::runtime_error("the listing lost documents");
        };
        colds.push_back(measure(1, list));
        if (run == 0)
            warm = measure(9, list);
    }
    std::printf("  listing %-16s cold %8.2f ms   warm %8.2f ms\n", what, median(colds).medianMs, warm.medianMs);
}

// Ten documents of 20 MiB on one invoice. The listed columns follow the content in each
// row, so only the covering index keeps the listing off the overflow pages: the same
// statement runs on a copy without it.
void documentListing(const QDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("documents.sqlite"));
    const QString bare = folder.filePath(QStringLiteral("documents-bare.sqlite"));
    QString invoice;
    {
        InvoiceRepository store(path);
        InvoiceDraft d = bench::bookInvoice(1, QDate::currentDate(), bench::bookGoods(store, QDate::currentDate()));
        store.save(d, {});
        invoice = d.id;
        const QString scan = folder.filePath(QStringLiteral("scan.pdf"));
        std::vector<Figure> attaches;
        for (int i = 0; i < 10; ++i) {
            QByteArray bytes = QByteArrayLiteral("%PDF-1.4\n") + QByteArray::number(i);
            bytes.append(QByteArray(20971520 - bytes.size(), 'x'));
            QFile file(scan);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                throw std::runtime_error("cannot write a document");
            file.close();
            attaches.push_back(measure(1, [&](int) {
                store.attachEvidence({QStringLiteral("invoice"), invoice}, scan, QStringLiteral("original"), {}, {});
            }));
        }
        QFile::remove(scan);
        std::printf("10 documents of 20 MiB on one invoice (%.1f MiB)\n", QFileInfo(path).size() / 1048576.0);
        row("attachEvidence", median(attaches));
        row("evidence (the store)", measure(9, [&](int) { store.evidence({QStringLiteral("invoice"), invoice}); }));
    }
    {
        Connection connection(path);
        row("verifyEvidenceIntegrity", measure(1, [&](int) { verifyEvidenceIntegrity(connection.db()); }));
    }
    QFile::copy(path, bare);
    {
        Connection connection(bare);
        QSqlQuery(connection.db()).exec(QStringLiteral("DROP INDEX evidence_listing_invoice_id"));
    }
    timeListing(path, invoice, "with its index");
    timeListing(bare, invoice, "without it");
    QFile::remove(path);
    QFile::remove(bare);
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
        documentListing(folder);
        bankStatements(folder);
        planDates(folder);
        for (int rows : ledgers) {
            const QString path = bench::keptStockLedger(folder.path(), rows);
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
