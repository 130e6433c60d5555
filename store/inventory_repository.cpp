#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;

using storesql::LockTrigger;

const LockTrigger stockLocks[] = {
    {"stock_lock_", " ON stock_movements BEGIN SELECT RAISE(ABORT,'Lëvizjet e stokut nuk ndryshohen.'); END"},
};

const LockTrigger stockEventLocks[] = {
    {"invoice_stock_lock_", " ON invoice_stock_events BEGIN SELECT RAISE(ABORT,'Veprimi i stokut nuk ndryshohet.'); END"},
};

// Once a sale's goods cost is recorded, its two accounts carry journals derived from stock.
const LockTrigger stockAccountLocks[] = {
    {"stock_account_lock_", " ON accounts WHEN OLD.code IN ('1300','6010') AND EXISTS("
                            "SELECT 1 FROM invoice_stock_events e JOIN invoices i ON i.id=e.invoice_id "
                            "WHERE i.direction='sale' AND e.value>0) BEGIN "
                            "SELECT RAISE(ABORT,'Llogaria përdoret nga kostoja e stokut.'); END"},
};

const LockTrigger returnLocks[] = {
    {"returns_lock_", " ON invoice_returns BEGIN SELECT RAISE(ABORT,'Kthimi nuk ndryshohet.'); END"},
    {"return_lines_lock_", " ON invoice_return_lines BEGIN SELECT RAISE(ABORT,'Kthimi nuk ndryshohet.'); END"},
};

// The locks above against INSERT OR REPLACE, over every unique key of the row; an account
// identical to the stored one passes. A stocked item keeps its row, unit and kind: a
// REPLACE over its id, code or barcode would otherwise delete it or change them.
const LockTrigger stockReplaceLocks[] = {
    {"stock_lock_", " ON stock_movements WHEN EXISTS(SELECT 1 FROM stock_movements WHERE seq=NEW.seq) BEGIN "
                    "SELECT RAISE(ABORT,'Lëvizjet e stokut nuk ndryshohen.'); END"},
    {"stock_item_unit_lock_", " ON items WHEN EXISTS(SELECT 1 FROM items i WHERE "
                              "(i.id=NEW.id OR i.code=NEW.code OR (NEW.barcode<>'' AND i.barcode=NEW.barcode)) "
                              "AND (i.id<>NEW.id OR i.unit IS NOT NEW.unit OR i.kind IS NOT NEW.kind) "
                              "AND EXISTS(SELECT 1 FROM stock_movements WHERE item_id=i.id)) BEGIN "
                              "SELECT RAISE(ABORT,'Njësia dhe lloji nuk ndryshohen pas lëvizjes së stokut.'); END"},
};

const LockTrigger stockEventReplaceLocks[] = {
    {"invoice_stock_lock_", " ON invoice_stock_events WHEN EXISTS(SELECT 1 FROM invoice_stock_events WHERE id=NEW.id) "
                            "OR EXISTS(SELECT 1 FROM invoice_stock_events WHERE reversal_of=NEW.reversal_of) BEGIN "
                            "SELECT RAISE(ABORT,'Veprimi i stokut nuk ndryshohet.'); END"},
    {"stock_account_lock_", " ON accounts WHEN NEW.code IN ('1300','6010') AND EXISTS(SELECT 1 FROM accounts "
                            "WHERE code=NEW.code AND (name IS NOT NEW.name OR type IS NOT NEW.type)) AND EXISTS("
                            "SELECT 1 FROM invoice_stock_events e JOIN invoices i ON i.id=e.invoice_id "
                            "WHERE i.direction='sale' AND e.value>0) BEGIN "
                            "SELECT RAISE(ABORT,'Llogaria përdoret nga kostoja e stokut.'); END"},
};

const LockTrigger returnReplaceLocks[] = {
    {"returns_lock_", " ON invoice_returns WHEN EXISTS(SELECT 1 FROM invoice_returns WHERE id=NEW.id) BEGIN "
                      "SELECT RAISE(ABORT,'Kthimi nuk ndryshohet.'); END"},
    {"return_lines_lock_", " ON invoice_return_lines WHEN EXISTS(SELECT 1 FROM invoice_return_lines "
                           "WHERE return_id=NEW.return_id AND position=NEW.position) BEGIN "
                           "SELECT RAISE(ABORT,'Kthimi nuk ndryshohet.'); END"},
};

// The pair's position is its row with the highest seq.
const char *const positionGuard =
    "CREATE TRIGGER IF NOT EXISTS stock_position_guard BEFORE INSERT ON stock_movements BEGIN "
    "SELECT RAISE(ABORT,'Vetëm produktet kanë stok.') WHERE NOT EXISTS("
    "SELECT 1 FROM items WHERE id=NEW.item_id AND kind='Produkt'); "
    "SELECT RAISE(ABORT,'Gjendja fillestare ekziston ose ka lëvizje.') WHERE NEW.kind='opening' AND EXISTS("
    "SELECT 1 FROM stock_movements WHERE item_id=NEW.item_id AND warehouse_id=NEW.warehouse_id); "
    "SELECT RAISE(ABORT,'Data paraprin lëvizjen e fundit.') WHERE NEW.date<COALESCE(("
    "SELECT date FROM stock_movements WHERE item_id=NEW.item_id AND warehouse_id=NEW.warehouse_id "
    "ORDER BY seq DESC LIMIT 1),''); "
    "SELECT RAISE(ABORT,'Gjendja e stokut ka ndryshuar.') WHERE "
    "NEW.balance_qty<>NEW.qty+COALESCE((SELECT balance_qty FROM stock_movements "
    "WHERE item_id=NEW.item_id AND warehouse_id=NEW.warehouse_id ORDER BY seq DESC LIMIT 1),0) "
    "OR NEW.balance_value<>NEW.value+COALESCE((SELECT balance_value FROM stock_movements "
    "WHERE item_id=NEW.item_id AND warehouse_id=NEW.warehouse_id ORDER BY seq DESC LIMIT 1),0); "
    "END";

// "+reversal_of" keeps these lookups on the per-invoice index: the unique index on
// reversal_of would otherwise be chosen for IS NULL, which matches nearly every row.
const char *const eventGuard =
    "CREATE TRIGGER IF NOT EXISTS invoice_stock_event_guard BEFORE INSERT ON invoice_stock_events BEGIN "
    "SELECT RAISE(ABORT,'Kërkohet faturë e kontabilizuar dhe e pastornuar.') WHERE NOT EXISTS("
    "SELECT 1 FROM journal_entries WHERE invoice_id=NEW.invoice_id AND kind='purchase' AND sealed=1) "
    "OR EXISTS(SELECT 1 FROM journal_entries WHERE invoice_id=NEW.invoice_id AND kind='reversal' AND sealed=1); "
    "SELECT RAISE(ABORT,'Fatura ka tashmë një lëvizje aktive.') WHERE NEW.reversal_of IS NULL AND EXISTS("
    "SELECT 1 FROM invoice_stock_events e WHERE e.invoice_id=NEW.invoice_id AND +e.reversal_of IS NULL "
    "AND NOT EXISTS(SELECT 1 FROM invoice_stock_events r WHERE r.reversal_of=e.id)); "
    "SELECT RAISE(ABORT,'Stornim i pavlefshëm i stokut.') WHERE NEW.reversal_of IS NOT NULL AND NOT EXISTS("
    "SELECT 1 FROM invoice_stock_events e WHERE e.id=NEW.reversal_of AND +e.reversal_of IS NULL "
    "AND e.invoice_id=NEW.invoice_id AND e.warehouse_id=NEW.warehouse_id AND e.value=NEW.value "
    "AND e.date<=NEW.date); "
    "END";

const char *const invoiceReversalGuard =
    "CREATE TRIGGER IF NOT EXISTS ledger_invoice_stock_reversal_guard BEFORE UPDATE OF sealed ON journal_entries "
    "WHEN OLD.sealed=0 AND NEW.sealed=1 AND NEW.kind='reversal' BEGIN "
    "SELECT RAISE(ABORT,'Stornoni fillimisht lëvizjen e stokut.') WHERE EXISTS("
    "SELECT 1 FROM invoice_stock_events e WHERE e.invoice_id=NEW.invoice_id AND +e.reversal_of IS NULL "
    "AND NOT EXISTS(SELECT 1 FROM invoice_stock_events r WHERE r.reversal_of=e.id)); "
    "SELECT RAISE(ABORT,'Data nuk mund të paraprijë historikun e stokut.') WHERE NEW.date<COALESCE(("
    "SELECT MAX(date) FROM invoice_stock_events WHERE invoice_id=NEW.invoice_id),''); "
    "END";

// Payments after a credit note are limited to what the returns leave of the invoice.
const char *const settlementGuard =
    "CREATE TRIGGER IF NOT EXISTS return_settlement_guard BEFORE INSERT ON payment_entries "
    "WHEN NEW.reversal_of IS NULL AND EXISTS(SELECT 1 FROM invoice_returns WHERE invoice_id=NEW.invoice_id) BEGIN "
    "SELECT RAISE(ABORT,'Kontrolloni datën dhe shumën pas notës së kreditit.') WHERE "
    "NEW.date<(SELECT MAX(date) FROM invoice_returns WHERE invoice_id=NEW.invoice_id) "
    "OR NEW.amount+COALESCE((SELECT SUM(p.amount) FROM payment_entries p WHERE p.invoice_id=NEW.invoice_id "
    "AND +p.reversal_of IS NULL AND NOT EXISTS(SELECT 1 FROM payment_entries r WHERE r.reversal_of=p.id)),0)"
    "+(SELECT SUM(net+tax) FROM invoice_returns WHERE invoice_id=NEW.invoice_id)"
    ">(SELECT total FROM invoices WHERE id=NEW.invoice_id); "
    "END";

} // namespace

void InvoiceRepository::initializeInventorySchema()
{
    const QStringList lineColumns = storesql::columns(db, QStringLiteral("invoice_lines"));
    if (!lineColumns.contains(QStringLiteral("item_id")))
        execute(db, QStringLiteral("ALTER TABLE invoice_lines ADD COLUMN item_id TEXT REFERENCES items(id)"));
    if (!lineColumns.contains(QStringLiteral("item_kind")))
        execute(db, QStringLiteral("ALTER TABLE invoice_lines ADD COLUMN item_kind TEXT"));

    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS warehouses(id TEXT PRIMARY KEY NOT NULL, "
        "code TEXT NOT NULL COLLATE NOCASE UNIQUE, name TEXT NOT NULL)"));
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS stock_movements(seq INTEGER PRIMARY KEY, operation TEXT NOT NULL, "
        "item_id TEXT NOT NULL REFERENCES items(id), warehouse_id TEXT NOT NULL REFERENCES warehouses(id), "
        "kind TEXT NOT NULL, date TEXT NOT NULL, reference TEXT NOT NULL, "
        "qty INTEGER NOT NULL CHECK(qty BETWEEN -100000000 AND 100000000 AND qty<>0), "
        "value INTEGER NOT NULL CHECK(value BETWEEN -100000000000000000 AND 100000000000000000), "
        "balance_qty INTEGER NOT NULL CHECK(balance_qty BETWEEN 0 AND 100000000000), "
        "balance_value INTEGER NOT NULL CHECK(balance_value BETWEEN 0 AND 100000000000000000), "
        "CHECK(balance_qty<>0 OR balance_value=0), "
        "CHECK((kind IN ('opening','receive','transfer_in') AND qty>0 AND value>=0) OR (kind IN ('issue','transfer_out') AND qty<0 AND value<=0)))"));
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS stock_position ON stock_movements(item_id,warehouse_id,seq DESC)"));
    // The ledger lists newest first; read backwards, (date, seq) gives that order without a sort.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS stock_movements_by_date ON stock_movements(date)"));
    storesql::createLockTriggers(db, stockLocks);
    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS stock_item_unit_lock BEFORE UPDATE OF unit,kind ON items "
        "WHEN (NEW.unit<>OLD.unit OR NEW.kind<>OLD.kind) AND EXISTS("
        "SELECT 1 FROM stock_movements WHERE item_id=OLD.id) BEGIN "
        "SELECT RAISE(ABORT,'Njësia dhe lloji nuk ndryshohen pas lëvizjes së stokut.'); END"));
    execute(db, QString::fromUtf8(positionGuard));
    storesql::createInsertLocks(db, stockReplaceLocks);

    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS invoice_stock_events(id TEXT PRIMARY KEY NOT NULL, "
        "invoice_id TEXT NOT NULL REFERENCES invoices(id), warehouse_id TEXT NOT NULL REFERENCES warehouses(id), "
        "date TEXT NOT NULL, value INTEGER NOT NULL CHECK(value BETWEEN 0 AND 100000000000000000), "
        "reversal_of TEXT UNIQUE REFERENCES invoice_stock_events(id))"));
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS invoice_stock_source ON invoice_stock_events(invoice_id)"));
    storesql::createLockTriggers(db, stockEventLocks);
    execute(db, QString::fromUtf8(eventGuard));
    execute(db, QString::fromUtf8(invoiceReversalGuard));
    storesql::createLockTriggers(db, stockAccountLocks);
    storesql::createInsertLocks(db, stockEventReplaceLocks);
}

void InvoiceRepository::initializeReturnSchema()
{
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS invoice_returns(id TEXT PRIMARY KEY NOT NULL, "
        "invoice_id TEXT NOT NULL REFERENCES invoices(id), "
        "stock_event TEXT NOT NULL REFERENCES invoice_stock_events(id), date TEXT NOT NULL, "
        "reason TEXT NOT NULL, net INTEGER NOT NULL CHECK(net>=0), tax INTEGER NOT NULL CHECK(tax>=0), "
        "cost INTEGER NOT NULL CHECK(cost>=0))"));
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS invoice_return_lines(return_id TEXT NOT NULL REFERENCES invoice_returns(id), "
        "position INTEGER NOT NULL, qty INTEGER NOT NULL CHECK(qty>0), PRIMARY KEY(return_id,position))"));
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS returns_invoice ON invoice_returns(invoice_id,date)"));
    // Every new stock event asks whether the event it reverses has returns.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS returns_stock_event ON invoice_returns(stock_event)"));
    storesql::createLockTriggers(db, returnLocks);
    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS return_blocks_invoice_reversal BEFORE UPDATE OF sealed ON journal_entries "
        "WHEN NEW.kind='reversal' AND NEW.sealed=1 AND EXISTS("
        "SELECT 1 FROM invoice_returns WHERE invoice_id=NEW.invoice_id) BEGIN "
        "SELECT RAISE(ABORT,'Fatura ka nota krediti.'); END"));
    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS return_blocks_stock_reversal BEFORE INSERT ON invoice_stock_events "
        "WHEN EXISTS(SELECT 1 FROM invoice_returns WHERE stock_event=NEW.reversal_of) BEGIN "
        "SELECT RAISE(ABORT,'Lëvizja ka kthime të lidhura.'); END"));
    execute(db, QString::fromUtf8(settlementGuard));
    storesql::createInsertLocks(db, returnReplaceLocks);
}

void InvoiceRepository::addWarehouse(Warehouse &warehouse)
{
    const QString code = warehouse.code.trimmed().toUpper();
    const QString name = warehouse.name.trimmed();
    if (code.isEmpty() || code.size() > 30 || name.isEmpty() || name.size() > 120)
        throw std::invalid_argument("Plotësoni kodin (deri 30) dhe emrin (deri 120 karaktere).");
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlQuery insert = prepare(db, QStringLiteral("INSERT INTO warehouses VALUES(?,?,?)"), {id, code, name});
    run(insert);
    warehouse.id = id;
    warehouse.code = code;
    warehouse.name = name;
}

std::vector<Warehouse> InvoiceRepository::warehouses() const
{
    QSqlQuery query = prepare(db, QStringLiteral("SELECT id,code,name FROM warehouses ORDER BY code"));
    run(query);
    std::vector<Warehouse> result;
    while (query.next())
        result.push_back({query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    return result;
}

std::vector<StockBalance> InvoiceRepository::stockBalances() const
{
    // Pairs back at zero stay listed: their last row holds the zero balance.
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT m.item_id,m.warehouse_id,i.code,i.name,w.name,i.unit,m.balance_qty,m.balance_value "
        "FROM (SELECT MAX(seq) AS seq FROM stock_movements GROUP BY item_id,warehouse_id) last "
        "JOIN stock_movements m ON m.seq=last.seq JOIN items i ON i.id=m.item_id "
        "JOIN warehouses w ON w.id=m.warehouse_id ORDER BY w.code,i.code"));
    run(query);
    std::vector<StockBalance> result;
    while (query.next())
        result.push_back({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                          query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
                          query.value(6).toLongLong(), query.value(7).toLongLong()});
    return result;
}

std::vector<StockMovement> InvoiceRepository::stockMovements() const
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT m.operation,m.kind,i.code || '  ' || i.name,w.name,m.reference,i.unit,m.date,m.qty,m.value "
        "FROM stock_movements m JOIN items i ON i.id=m.item_id JOIN warehouses w ON w.id=m.warehouse_id "
        "ORDER BY m.date DESC,m.seq DESC"));
    run(query);
    std::vector<StockMovement> result;
    while (query.next())
        result.push_back({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                          query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
                          QDate::fromString(query.value(6).toString(), Qt::ISODate),
                          query.value(7).toLongLong(), query.value(8).toLongLong()});
    return result;
}

// ---- Invoice stock events and returns ----

namespace {

const char *const stockEventColumns =
    "SELECT e.id,e.invoice_id,i.number,w.name,e.reversal_of,e.date,e.value,i.direction,"
    "EXISTS(SELECT 1 FROM invoice_stock_events r WHERE r.reversal_of=e.id) "
    "FROM invoice_stock_events e JOIN invoices i ON i.id=e.invoice_id JOIN warehouses w ON w.id=e.warehouse_id ";
const char *const stockEventOrder = " ORDER BY e.date DESC,e.rowid DESC";

const char *const returnColumns =
    "SELECT r.id,r.invoice_id,r.rowid,i.number,r.reason,w.name,r.date,r.net,r.tax,r.cost,i.direction "
    "FROM invoice_returns r JOIN invoices i ON i.id=r.invoice_id "
    "JOIN invoice_stock_events e ON e.id=r.stock_event JOIN warehouses w ON w.id=e.warehouse_id ";
const char *const returnOrder = " ORDER BY r.date DESC,r.rowid DESC";

// Every invoice, or one invoice through its index: two statements with one result order.
QSqlQuery invoiceFiltered(const QSqlDatabase &db, const char *columns, const char *order, const char *filter,
                          const QString &invoiceId)
{
    if (invoiceId.isEmpty())
        return storesql::prepare(db, QString::fromUtf8(columns) + QString::fromUtf8(order));
    return storesql::prepare(db, QString::fromUtf8(columns) + QString::fromUtf8(filter) + QString::fromUtf8(order),
                             {invoiceId});
}

} // namespace

std::vector<InvoiceStockEvent> InvoiceRepository::invoiceStockEvents(const QString &invoiceId) const
{
    QSqlQuery query = invoiceFiltered(db, stockEventColumns, stockEventOrder, "WHERE e.invoice_id=?", invoiceId);
    storesql::run(query);
    std::vector<InvoiceStockEvent> events;
    while (query.next()) {
        InvoiceStockEvent event;
        event.id = query.value(0).toString();
        event.invoiceId = query.value(1).toString();
        event.invoiceNumber = query.value(2).toString();
        event.warehouseName = query.value(3).toString();
        event.reversalOf = query.value(4).isNull() ? QString() : query.value(4).toString();
        event.date = QDate::fromString(query.value(5).toString(), Qt::ISODate);
        event.value = query.value(6).toLongLong();
        event.sale = query.value(7).toString() == QStringLiteral("sale");
        event.reversed = query.value(8).toLongLong() != 0;
        events.push_back(event);
    }
    return events;
}

std::vector<InvoiceReturn> InvoiceRepository::invoiceReturns(const QString &invoiceId) const
{
    QSqlQuery query = invoiceFiltered(db, returnColumns, returnOrder, "WHERE r.invoice_id=?", invoiceId);
    storesql::run(query);
    std::vector<InvoiceReturn> returns;
    while (query.next()) {
        InvoiceReturn credit;
        credit.id = query.value(0).toString();
        credit.invoiceId = query.value(1).toString();
        credit.number = QStringLiteral("NK-") + QString::number(query.value(2).toLongLong());
        credit.invoiceNumber = query.value(3).toString();
        credit.reason = query.value(4).toString();
        credit.warehouseName = query.value(5).toString();
        credit.date = QDate::fromString(query.value(6).toString(), Qt::ISODate);
        credit.net = query.value(7).toLongLong();
        credit.tax = query.value(8).toLongLong();
        credit.cost = query.value(9).toLongLong();
        credit.sale = query.value(10).toString() == QStringLiteral("sale");
        returns.push_back(credit);
    }
    return returns;
}
