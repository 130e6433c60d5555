/*
 * Generates the SQLite files the benchmarks time, and the raw SQL passes they are compared with.
 * For a book, the goods are found or created first; then each invoice is drafted from its index,
 * saved, and posted, moved, paid, reversed or returned by the remainders of that index, so a given
 * count yields the same mix, dated relative to the day of building. The stock ledger gets its
 * items and warehouses from the store but inserts its rows over a separate connection. The scans
 * all go through scanRows, which fetches every value and throws when a statement fails.
 */
#include "support/book_fixture.h"

#include "store/invoice_import.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <cstdio>
#include <stdexcept>

namespace bench {

namespace {

// The item codes A0 to A4, the product index in line() and the slots filled by bookGoods() all
// depend on this count.
constexpr int productCount = 5;

// Line k of invoice i, derived from the two indexes alone. Quantities are in thousandths and
// prices in hundredths: i = 7, k = 6 gives product 1, quantity 1000 * (1 + 13 % 4) = 2000, or two
// units, at 1500 + 100 + 7 = 1607, or 16.07. The quantity is never below one unit, which the
// returns in buildBook() rely on.
accounting::InvoiceLine line(int i, int k, const BookGoods &goods)
{
    const int product = k % productCount;
    accounting::InvoiceLine l;
    l.code = QStringLiteral("A%1").arg(product).toStdString();
    l.description = QStringLiteral("Artikulli %1 i faturës %2").arg(k).arg(i).toStdString();
    l.unit = "copë";
    l.quantity = 1000 * (1 + (i + k) % 4);
    l.unitPrice = 1500 + 100 * product + i % 97;
    l.discount = 0;
    l.vat = 2000;
    l.itemId = goods.products[std::size_t(product)].toStdString();
    l.itemKind = "Produkt";
    return l;
}

const SalesPostingOptions saleOptions{QStringLiteral("1200"), QStringLiteral("4000"), QStringLiteral("2200")};

} // namespace

// A book that already has a warehouse is taken as complete and only read; otherwise the goods are
// created. Either way products[k] is the id of item "A<k>", as line() expects.
BookGoods bookGoods(InvoiceRepository &store, const QDate &opening)
{
    BookGoods goods;
    goods.warehouses = store.warehouses();
    if (!goods.warehouses.empty()) {
        goods.products.resize(productCount);
        // The slot comes from the code, not from the order of the list: "A3" goes to slot 3. This
        // relies on every item code being one letter and a number below productCount.
        for (const Item &item : store.items(QString(), true))
            goods.products[std::size_t(item.code.mid(1).toInt())] = item.id;
        return goods;
    }
    for (const QString &code : {QStringLiteral("M1"), QStringLiteral("M2")}) {
        Warehouse warehouse{QString(), code, QStringLiteral("Magazina ") + code};
        store.addWarehouse(warehouse);
        // Copied after addWarehouse(), because the id starts empty and the stock requests below
        // need it.
        goods.warehouses.push_back(warehouse);
    }
    for (int k = 0; k < productCount; ++k) {
        Item item;
        item.code = QStringLiteral("A%1").arg(k);
        item.name = QStringLiteral("Artikulli %1").arg(k);
        store.saveItem(item);
        goods.products.push_back(item.id);
        for (const Warehouse &warehouse : goods.warehouses) {
            StockRequest request;
            request.operation = 0;
            request.itemId = item.id;
            request.warehouseId = warehouse.id;
            request.reference = QStringLiteral("Gjendja fillestare");
            request.date = opening;
            // In thousandths, so 100 000 units, a large stock for the sales of the book to draw
            // on.
            request.quantity = 100000000;
            request.unitCost = 1000;
            store.moveStock(request);
        }
    }
    return goods;
}

// The draft has no id yet; it must be saved before it can be posted or paid. Invoice 12 is
// "F-0000012", a sale to "Klienti 12 sh.p.k.". Since 3 and 500 share no factor, a large book has
// 500 customers and 500 suppliers.
InvoiceDraft bookInvoice(int i, const QDate &date, const BookGoods &goods, int lines)
{
    InvoiceDraft d;
    d.number = QStringLiteral("F-%1").arg(i, 7, 10, QLatin1Char('0'));
    d.direction = i % 3 == 0 ? InvoiceDirection::Sale : InvoiceDirection::Purchase;
    d.supplier = QStringLiteral("%1 %2 sh.p.k.")
                     .arg(d.direction == InvoiceDirection::Sale ? QStringLiteral("Klienti") : QStringLiteral("Furnitori"))
                     .arg(i % 500);
    d.payment = QStringLiteral("Transfertë bankare");
    d.date = date;
    d.dueDate = date.addDays(30);
    for (int k = 0; k < lines; ++k)
        d.lines.push_back(line(i, k, goods));
    return d;
}

QString postBookInvoice(InvoiceRepository &store, const InvoiceDraft &invoice)
{
    PostingOptions onInventory;
    onInventory.costAccount = QStringLiteral("1300");
    return invoice.direction == InvoiceDirection::Sale ? store.postSale(invoice, saleOptions)
                                                       : store.postInvoice(invoice, onInventory);
}

QString payBookInvoice(InvoiceRepository &store, const InvoiceDraft &invoice, qint64 amount,
                       const QDate &date)
{
    // Read afresh on each call, so the count handed on with the payment includes the movements
    // recorded before it.
    const qint64 movements = store.paymentSummary(invoice.id).movements;
    const QString reference = QStringLiteral("Pagesa ") + invoice.number;
    return invoice.direction == InvoiceDirection::Sale
               ? store.recordReceipt(invoice.id, amount, QStringLiteral("1100"), date, reference, movements)
               : store.recordPayment(invoice.id, amount, QStringLiteral("1100"), date, reference, movements);
}

// The remainders of i decide what happens to an invoice, and the branches depend on each other:
// changing one modulus can send an invoice to a step whose earlier steps it skipped.
void buildBook(const QString &path, int count)
{
    InvoiceRepository store(path);
    // The opening stock takes this date too, so it is no later than any invoice.
    const QDate first = QDate::currentDate().addDays(-3650);
    const BookGoods goods = bookGoods(store, first);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % 10000 == 0)
            std::fprintf(stderr, "  built %d of %d invoices (%.0f s)\n", i, count, clock.elapsed() / 1000.0);
        // Spreads the invoices evenly: with count 1000, invoice 500 falls on day 1800. The last
        // lies at most 3599 days after the first, 51 before today, so the payments and reversals a
        // few days later stay in the past. The product is 64-bit because i * 3600 outgrows an int
        // from about 596 000 invoices.
        const QDate date = first.addDays(qint64(i) * 3600 / count);
        InvoiceDraft d = bookInvoice(i, date, goods);
        store.save(d, {});
        // One in ten stays a saved draft, with no goods, payment or return.
        if (i % 10 == 9)
            continue;
        postBookInvoice(store, d);
        // The invoices left out here are exactly those reversed below: i % 50 == 1 is always odd,
        // so they never take the payment branch.
        if (i % 50 != 1)
            store.fulfillInvoice(d.id, goods.warehouses[std::size_t(i % 2)].id, date);
        if (i % 2 == 0) {
            // Asked after posting and before the payment, so it is the whole amount due. Multiples
            // of four pay half of it, rounded down.
            const qint64 total = store.paymentSummary(d.id).outstanding;
            const QString paid = payBookInvoice(store, d, i % 4 == 0 ? total / 2 : total, date.addDays(3));
            if (i % 100 == 0)
                store.reversePayment(paid, date.addDays(4), QStringLiteral("Pagesë e gabuar"));
        } else if (i % 50 == 1) {
            store.reverseInvoice(d.id, date.addDays(5), QStringLiteral("Faturë e gabuar"));
        } else if (i % 30 == 3 || i % 30 == 15 || i % 30 == 27) {
            store.recordReturn(d.id, date, QStringLiteral("Mall i dëmtuar"), {{0, 1000}});
        }
    }
}

// A file is reused by its name alone. After a change to the generator, delete the kept files, or
// the old contents are timed; a reused book also keeps the dates of the day it was built.
QString keptBook(const QString &folder, int count)
{
    const QString path = QDir(folder).filePath(QStringLiteral("books-%1.sqlite").arg(count));
    if (!QFileInfo::exists(path)) {
        QElapsedTimer clock;
        clock.start();
        buildBook(path, count);
        std::fprintf(stderr, "built %d invoices in %.1f s\n", count, clock.elapsed() / 1000.0);
    }
    return path;
}

void writePast(const QString &path, const std::function<void(const QSqlDatabase &)> &write)
{
    // The inner block makes db go out of scope before removeDatabase(), which Qt requires: no
    // handle or query may still use the connection. Queries made inside `write` must therefore end
    // with it.
    const QString name = QStringLiteral("bench-past");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("BEGIN")))
            throw std::runtime_error(db.lastError().text().toStdString());
        // An exception from here skips the COMMIT, so no partial set of rows is committed.
        write(db);
        if (!QSqlQuery(db).exec(QStringLiteral("COMMIT")))
            throw std::runtime_error(db.lastError().text().toStdString());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Past the store, which would take one commit per movement; the guards still check every row.
void buildStockLedger(const QString &path, int rows)
{
    std::vector<QString> items;
    std::vector<QString> warehouses;
    {
        // The store creates the tables, items and warehouses, then closes at the end of this
        // block, before writePast() opens its own connection. Only the ids are carried over.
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
    writePast(path, [&](const QSqlDatabase &db) {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO stock_movements(operation,item_id,warehouse_id,kind,date,reference,qty,value,"
            "balance_qty,balance_value) VALUES(?,?,?,'receive',?,'Hyrje',1000,250,?,?)"));
        const QDate first = QDate::currentDate().addDays(-3650);
        for (int r = 0; r < rows; ++r) {
            // Each run of 1000 rows visits every pair of item and warehouse once. Row 2345 is pair
            // 345: item 45, warehouse 3, third receipt, so its balance is 3000 in quantity and 750
            // in value. The rows must go in by rising r for each balance to continue the one
            // before.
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
    });
}

QString keptStockLedger(const QString &folder, int rows)
{
    const QString path = QDir(folder).filePath(QStringLiteral("ledger-%1.sqlite").arg(rows));
    if (!QFileInfo::exists(path)) {
        QElapsedTimer clock;
        clock.start();
        buildStockLedger(path, rows);
        std::fprintf(stderr, "built a ledger of %d stock rows in %.1f s\n", rows, clock.elapsed() / 1000.0);
    }
    return path;
}

// The two modes have different connection names so that both can be open at once. Two objects of
// the same mode cannot: Qt replaces a connection when its name is added again.
ScanConnection::ScanConnection(const QString &path, bool readOnly)
    : db_(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                    readOnly ? QStringLiteral("bench-scan-read-only") : QStringLiteral("bench-scan")))
{
    db_.setDatabaseName(path);
    // Connect options take effect only if set before open().
    if (readOnly)
        db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db_.open())
        throw std::runtime_error(db_.lastError().text().toStdString());
}

ScanConnection::~ScanConnection()
{
    // The name is taken first, as the empty handle assigned below no longer knows it. That
    // assignment drops the last reference, so the connection can be removed.
    const QString name = db_.connectionName();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void scanRows(const QSqlDatabase &db, std::initializer_list<const char *> statements)
{
    // Converting each value to text and adding its length forces every column to be fetched, not
    // just stepped over.
    long long sum = 0;
    for (const char *sql : statements) {
        QSqlQuery query(db);
        // Must be set before exec(); it spares the driver from caching rows, which would add to
        // the measured time.
        query.setForwardOnly(true);
        if (!query.exec(QString::fromUtf8(sql)))
            throw std::runtime_error(query.lastError().text().toStdString());
        const int columns = query.record().count();
        while (query.next())
            for (int c = 0; c < columns; ++c)
                sum += query.value(c).toString().size();
    }
    // Not expected to be true; it gives the sum a use, so the reads cannot be optimised away.
    if (sum < 0)
        std::puts("");
}

void scanJournalRows(const QSqlDatabase &db)
{
    scanRows(db, {"SELECT entry_id,position,account,debit,credit FROM journal_lines",
                  "SELECT id,invoice_id,date,description,amount,cash_account,liability_account,"
                  "reversal_of FROM payment_entries",
                  "SELECT id,invoice_id,warehouse_id,date,value,reversal_of FROM invoice_stock_events",
                  "SELECT id,invoice_id,stock_event,date,reason,net,tax,cost FROM invoice_returns"});
}

void scanPayableRows(const QSqlDatabase &db)
{
    scanRows(db, {"SELECT invoice_id,kind FROM journal_entries WHERE sealed=1",
                  "SELECT id,number,supplier,date,total,direction,nipt,due_date FROM invoices",
                  "SELECT invoice_id,quantity,unit_price,discount,vat FROM invoice_lines",
                  "SELECT p.id,p.invoice_id,p.date,p.description,p.amount,p.cash_account,p.liability_account,"
                  "p.reversal_of,i.number,i.supplier,i.direction,i.nipt FROM payment_entries p "
                  "JOIN invoices i ON i.id=p.invoice_id",
                  "SELECT id,invoice_id,stock_event,date,reason,net,tax,cost FROM invoice_returns"});
}

void scanReviewRows(const QSqlDatabase &db)
{
    scanJournalRows(db);
    scanRows(db, {"SELECT id,invoice_id,date,description,kind,reversal_of,sealed FROM journal_entries",
                  "SELECT * FROM invoices", "SELECT * FROM invoice_lines", "SELECT * FROM purchase_vat_lines"});
}

void scanWholeFile(const QSqlDatabase &db)
{
    QSqlQuery tables(db);
    tables.setForwardOnly(true);
    if (!tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'")))
        throw std::runtime_error(tables.lastError().text().toStdString());
    std::vector<QByteArray> statements;
    while (tables.next())
        statements.push_back("SELECT * FROM \"" + tables.value(0).toString().toUtf8() + '"');
    // The names are collected and this query ended before the tables are read, so no cursor on the
    // schema stays open during the scans.
    tables.finish();
    for (const QByteArray &statement : statements)
        scanRows(db, {statement.constData()});
}

// Row 7 under prefix "a" has number "a-P-7" and NIVF "a-7", so books with different prefixes do
// not share invoices. Zero rows give the heading alone.
QByteArray portalBook(int rows, const QString &prefix, int padding)
{
    QStringList lines{QStringLiteral(
        "Data e lëshimit,Data e fiskalizimit,NSLF e faturës,Vlera totale pa TVSH,Vlera totale me TVSH,"
        "Vlera totale e TVSH-së,Tipi i faturës,Numri rendor,Numri i identifikimit të shitësit,Emri i Shitësit,"
        "NIVF e faturës,Kodi i lëshuesit të faturës korrigjuese,Kodi i njësisë së biznesit,"
        "Kodi i pajisjes elektronike të faturimit,Kodi i operatorit,Faturë elektronike")};
    const QString fill = padding > 0 ? QString(padding, QLatin1Char('x')) : QStringLiteral("b1");
    // The fields must keep the order of the 16 headings, empty ones included. Prefix and fill are
    // put in by one arg() call, so a percent sign in the prefix is not taken for a placeholder.
    for (int i = 0; i < rows; ++i)
        lines << QStringLiteral("%1,%1T10:00:00,,100.00,120.00,20.00,NONCASH,%3-P-%2,K11111111A,Furnitori,%3-%2,,"
                                "%4,%4,op1,Y")
                     .arg(QDate::currentDate().toString(Qt::ISODate))
                     .arg(i)
                     .arg(prefix, fill);
    return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
}

PortalImport portalImport(InvoiceRepository &store, int rows, const QString &prefix)
{
    CompanyProfile profile = store.companyProfile();
    // Comes before parsing, which is given this tax id. An existing company is left as it is.
    if (profile.taxId.isEmpty()) {
        profile.name = QStringLiteral("Firma");
        profile.taxId = QStringLiteral("L12345678B");
        store.saveCompanyProfile(profile);
    }
    PortalImport import;
    import.batch = parseSelfCareCsv(portalBook(rows, prefix), QStringLiteral("libri.csv"), profile.taxId, false);
    for (std::size_t i = 0; i < import.batch.rows.size(); ++i) {
        InvoiceImportSelection selection{int(i), import.batch.rows[i].draft, {}};
        // One unit at 100.00 with 20% VAT, which matches the 120.00 total of the row.
        selection.draft.lines = {accounting::InvoiceLine{"", "Mall", "copë", 1000, 10000, 0, 2000, "", ""}};
        import.selections.push_back(selection);
    }
    return import;
}

QString copyOfBook(const QString &path, const QString &folder)
{
    const QString copy = QDir(folder).filePath(QStringLiteral("copy.sqlite"));
    // QFile::copy() does not overwrite, so the folder must not already hold a "copy.sqlite"; use a
    // fresh folder for each call.
    if (!QFile::copy(path, copy))
        throw std::runtime_error("the book cannot be copied");
    return copy;
}

} // namespace bench
