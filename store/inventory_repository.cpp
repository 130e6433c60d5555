#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include "accounting/stock.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <optional>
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

// An item that stock rows or invoice lines name stays in the catalogue.
const char *const itemInUse =
    "CREATE TRIGGER item_in_use_DELETE BEFORE DELETE ON items WHEN "
    "EXISTS(SELECT 1 FROM stock_movements WHERE item_id=OLD.id) "
    "OR EXISTS(SELECT 1 FROM invoice_lines WHERE item_id=OLD.id) BEGIN "
    "SELECT RAISE(ABORT,'Artikulli përdoret në stok ose në fatura dhe nuk fshihet.'); END";

// The same against INSERT OR REPLACE of another item over the id, code or barcode of an
// item on invoice lines (stock_item_unit_lock_INSERT keeps a stocked one).
const LockTrigger itemReplaceLocks[] = {
    {"item_in_use_", " ON items WHEN EXISTS(SELECT 1 FROM items i WHERE "
                     "(i.id=NEW.id OR i.code=NEW.code OR (NEW.barcode<>'' AND i.barcode=NEW.barcode)) "
                     "AND i.id IS NOT NEW.id AND EXISTS(SELECT 1 FROM invoice_lines WHERE item_id=i.id)) BEGIN "
                     "SELECT RAISE(ABORT,'Artikulli përdoret në stok ose në fatura dhe nuk fshihet.'); END"},
};

// And against UPDATE OR REPLACE, which removes the row whose key an update takes, and an
// update that moves a used item to another id.
const char *const itemKeysInUse =
    "CREATE TRIGGER item_in_use_UPDATE BEFORE UPDATE OF id,code,barcode ON items WHEN EXISTS("
    "SELECT 1 FROM items i WHERE (i.id=OLD.id OR i.id=NEW.id OR i.code=NEW.code "
    "OR (NEW.barcode<>'' AND i.barcode=NEW.barcode)) AND i.id IS NOT NEW.id "
    "AND (EXISTS(SELECT 1 FROM stock_movements WHERE item_id=i.id) "
    "OR EXISTS(SELECT 1 FROM invoice_lines WHERE item_id=i.id))) BEGIN "
    "SELECT RAISE(ABORT,'Artikulli përdoret në stok ose në fatura dhe nuk fshihet.'); END";

// The locks against an update that takes a held row's key, and a new row given its rowid;
// a stock row's key is its rowid, which its INSERT guard checks.
const storesql::KeyLock stockEventKeyLocks[] = {
    {"invoice_stock_lock_", "invoice_stock_events", "", {}, "Veprimi i stokut nuk ndryshohet."},
    {"stock_account_lock_", "accounts",
     "r.code IN ('1300','6010') AND EXISTS(SELECT 1 FROM invoice_stock_events e JOIN invoices i ON i.id=e.invoice_id "
     "WHERE i.direction='sale' AND e.value>0)",
     {"r.code=NEW.code"}, "Llogaria përdoret nga kostoja e stokut."},
    {"item_in_use_", "items",
     "EXISTS(SELECT 1 FROM stock_movements WHERE item_id=r.id) OR EXISTS(SELECT 1 FROM invoice_lines WHERE item_id=r.id)",
     {"r.id=NEW.id", "r.code=NEW.code", "NEW.barcode<>'' AND r.barcode<>'' AND r.barcode=NEW.barcode"},
     "Artikulli përdoret në stok ose në fatura dhe nuk fshihet."},
};

const storesql::KeyLock returnKeyLocks[] = {
    {"returns_lock_", "invoice_returns", "", {}, "Kthimi nuk ndryshohet."},
    {"return_lines_lock_", "invoice_return_lines", "", {}, "Kthimi nuk ndryshohet."},
};

// The pair's position is its row with the highest seq.
const char *const positionGuard =
    "CREATE TRIGGER stock_position_guard BEFORE INSERT ON stock_movements BEGIN "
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
    "CREATE TRIGGER invoice_stock_event_guard BEFORE INSERT ON invoice_stock_events BEGIN "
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
    "CREATE TRIGGER ledger_invoice_stock_reversal_guard BEFORE UPDATE OF sealed ON journal_entries "
    "WHEN OLD.sealed=0 AND NEW.sealed=1 AND NEW.kind='reversal' BEGIN "
    "SELECT RAISE(ABORT,'Stornoni fillimisht lëvizjen e stokut.') WHERE EXISTS("
    "SELECT 1 FROM invoice_stock_events e WHERE e.invoice_id=NEW.invoice_id AND +e.reversal_of IS NULL "
    "AND NOT EXISTS(SELECT 1 FROM invoice_stock_events r WHERE r.reversal_of=e.id)); "
    "SELECT RAISE(ABORT,'Data nuk mund të paraprijë historikun e stokut.') WHERE NEW.date<COALESCE(("
    "SELECT MAX(date) FROM invoice_stock_events WHERE invoice_id=NEW.invoice_id),''); "
    "END";

// Payments after a credit note are limited to what the returns leave of the invoice.
const char *const settlementGuard =
    "CREATE TRIGGER return_settlement_guard BEFORE INSERT ON payment_entries "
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
    // An act's rows are read back by their operation: to reverse an event, to cost a return.
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS stock_movements_operation ON stock_movements(operation)"));
    guardSet->addLocks(stockLocks);
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER stock_item_unit_lock BEFORE UPDATE OF unit,kind ON items "
        "WHEN (NEW.unit<>OLD.unit OR NEW.kind<>OLD.kind) AND EXISTS("
        "SELECT 1 FROM stock_movements WHERE item_id=OLD.id) BEGIN "
        "SELECT RAISE(ABORT,'Njësia dhe lloji nuk ndryshohen pas lëvizjes së stokut.'); END"));
    guardSet->add(QString::fromUtf8(positionGuard));
    guardSet->addInsertLocks(stockReplaceLocks);

    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS invoice_stock_events(id TEXT PRIMARY KEY NOT NULL, "
        "invoice_id TEXT NOT NULL REFERENCES invoices(id), warehouse_id TEXT NOT NULL REFERENCES warehouses(id), "
        "date TEXT NOT NULL, value INTEGER NOT NULL CHECK(value BETWEEN 0 AND 100000000000000000), "
        "reversal_of TEXT UNIQUE REFERENCES invoice_stock_events(id))"));
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS invoice_stock_source ON invoice_stock_events(invoice_id)"));
    // A period of the goods movements, and the newest first, are read through their dates.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS stock_events_by_date ON invoice_stock_events(date)"));
    guardSet->addLocks(stockEventLocks);
    guardSet->add(QString::fromUtf8(eventGuard));
    guardSet->add(QString::fromUtf8(invoiceReversalGuard));
    guardSet->addLocks(stockAccountLocks);
    guardSet->addInsertLocks(stockEventReplaceLocks);
    guardSet->add(QString::fromUtf8(itemInUse));
    guardSet->addInsertLocks(itemReplaceLocks);
    guardSet->add(QString::fromUtf8(itemKeysInUse));
    guardSet->addKeyLocks(stockEventKeyLocks);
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
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS returns_by_date ON invoice_returns(date)"));
    guardSet->addLocks(returnLocks);
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER return_blocks_invoice_reversal BEFORE UPDATE OF sealed ON journal_entries "
        "WHEN NEW.kind='reversal' AND NEW.sealed=1 AND EXISTS("
        "SELECT 1 FROM invoice_returns WHERE invoice_id=NEW.invoice_id) BEGIN "
        "SELECT RAISE(ABORT,'Fatura ka nota krediti.'); END"));
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER return_blocks_stock_reversal BEFORE INSERT ON invoice_stock_events "
        "WHEN EXISTS(SELECT 1 FROM invoice_returns WHERE stock_event=NEW.reversal_of) BEGIN "
        "SELECT RAISE(ABORT,'Lëvizja ka kthime të lidhura.'); END"));
    guardSet->add(QString::fromUtf8(settlementGuard));
    guardSet->addInsertLocks(returnReplaceLocks);
    guardSet->addKeyLocks(returnKeyLocks);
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
    // The rows are read in table order, joined and sorted here: the join's two lookups per
    // row and the walk of the date index cost about twice the plain scan. Each item's,
    // warehouse's, kind's and date's text is made once and shared by its rows.
    struct ItemTexts {
        QString item; // code, two blanks, name
        QString unit;
    };
    QHash<QString, ItemTexts> items;
    for (QSqlQuery query = storesql::read(db, QStringLiteral("SELECT id,code || '  ' || name,unit FROM items"));
         query.next();)
        items.insert(query.value(0).toString(), {query.value(1).toString(), query.value(2).toString()});
    QHash<QString, QString> warehouseNames;
    for (QSqlQuery query = storesql::read(db, QStringLiteral("SELECT id,name FROM warehouses")); query.next();)
        warehouseNames.insert(query.value(0).toString(), query.value(1).toString());

    struct Row {
        QString date; // as stored: the order is that of the text
        qint64 seq = 0;
        StockMovement movement;
    };
    std::vector<Row> rows;
    QHash<QString, QDate> dates;
    QSet<QString> kinds;
    QSqlQuery query = storesql::read(db, QStringLiteral(
        "SELECT seq,operation,kind,item_id,warehouse_id,reference,date,qty,value FROM stock_movements"));
    while (query.next()) {
        const auto item = items.constFind(query.value(3).toString());
        const auto warehouse = warehouseNames.constFind(query.value(4).toString());
        // As an inner join: a row without its item or warehouse is not listed.
        if (item == items.constEnd() || warehouse == warehouseNames.constEnd())
            continue;
        auto date = dates.find(query.value(6).toString());
        if (date == dates.end())
            date = dates.insert(query.value(6).toString(), QDate::fromString(query.value(6).toString(), Qt::ISODate));
        const QString kind = *kinds.insert(query.value(2).toString());
        rows.push_back({date.key(), query.value(0).toLongLong(),
                        {query.value(1).toString(), kind, item->item, *warehouse, query.value(5).toString(),
                         item->unit, *date, query.value(7).toLongLong(), query.value(8).toLongLong()}});
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.date != b.date ? a.date > b.date : a.seq > b.seq;
    });
    std::vector<StockMovement> result;
    result.reserve(rows.size());
    for (Row &row : rows)
        result.push_back(std::move(row.movement));
    return result;
}

// ---- Stock movements ----

namespace {

const char *const product = "Produkt";

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString isoDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// A pair's state: its last stock row, or nothing yet.
struct Position {
    qint64 quantity = 0;
    qint64 value = 0;
    QDate date; // invalid while the pair has no row
};

Position position(const QSqlDatabase &db, const QString &itemId, const QString &warehouseId)
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT balance_qty,balance_value,date FROM stock_movements WHERE item_id=? AND warehouse_id=? "
        "ORDER BY seq DESC LIMIT 1"), {storesql::text(itemId), storesql::text(warehouseId)});
    run(query);
    Position found;
    if (query.next())
        found = {query.value(0).toLongLong(), query.value(1).toLongLong(),
                 QDate::fromString(query.value(2).toString(), Qt::ISODate)};
    return found;
}

// The positions in one warehouse of the items that `items` (code-chosen SQL with one
// placeholder, bound to `key`) selects, in one statement of one indexed probe per item.
// Items without rows are absent; a default Position stands for them.
QHash<QString, Position> positions(const QSqlDatabase &db, const char *items, const QString &key,
                                   const QString &warehouseId)
{
    QSqlQuery query = prepare(db, QStringLiteral("SELECT m.item_id,m.balance_qty,m.balance_value,m.date FROM (")
                                      + QString::fromUtf8(items)
                                      + QStringLiteral(") s JOIN stock_movements m ON m.seq=(SELECT p.seq "
                                                       "FROM stock_movements p WHERE p.item_id=s.item_id "
                                                       "AND p.warehouse_id=? ORDER BY p.seq DESC LIMIT 1)"),
                              {key, warehouseId});
    run(query);
    QHash<QString, Position> found;
    while (query.next())
        found.insert(query.value(0).toString(),
                     {query.value(1).toLongLong(), query.value(2).toLongLong(),
                      QDate::fromString(query.value(3).toString(), Qt::ISODate)});
    return found;
}

// The stock rows of one act. Each row is checked and placed after its pair's position as
// it comes, then waits to be written with others by one statement: the guards run row by
// row alike, but a statement per row costs about twice as much. The act's steps run
// through collect(), so that when a step refuses, the rows before it are written first and
// the database judges them first, as it would have row by row.
class StockRows {
public:
    explicit StockRows(const QSqlDatabase &db) : db_(db) {}

    template <typename Steps>
    void collect(Steps &&steps)
    {
        try {
            steps();
        } catch (...) {
            write();
            throw;
        }
        write();
    }

    // Queues one row after the pair's position, which then stands at the new row. The
    // caller owns the transaction and read the position inside it.
    void append(const StockRequest &request, const QString &operation, const QString &warehouseId,
                const QString &kind, Position &at, qint64 quantity, qint64 value)
    {
        if (at.date.isValid() && request.date < at.date)
            throw std::invalid_argument("Data nuk mund të paraprijë lëvizjen e fundit në këtë magazinë.");
        const qint64 balanceQuantity = at.quantity + quantity;
        const qint64 balanceValue = at.value + value;
        // Compared unsigned, so a negative balance is refused with one above the bound.
        if (quint64(balanceQuantity) > 100000000000ULL || quint64(balanceValue) > 100000000000000000ULL)
            throw std::invalid_argument("Gjendja ose vlera tejkalon kufijtë e lejuar.");
        // An act's rows share their date and reference: their texts are made once.
        if (request.date != date_ || dateText_.isNull()) {
            date_ = request.date;
            dateText_ = isoDate(request.date);
        }
        if (request.reference != reference_ || referenceText_.isNull()) {
            reference_ = request.reference;
            referenceText_ = storesql::text(request.reference.trimmed());
        }
        for (const QVariant &value : {QVariant(operation), QVariant(storesql::text(request.itemId)),
                                      QVariant(storesql::text(warehouseId)), QVariant(kind), QVariant(dateText_),
                                      QVariant(referenceText_), QVariant(quantity), QVariant(value),
                                      QVariant(balanceQuantity), QVariant(balanceValue)})
            values_.push_back(value);
        at = {balanceQuantity, balanceValue, request.date};
        if (values_.size() == std::size_t(group * columns))
            write();
    }

private:
    static constexpr int columns = 10;
    static constexpr int group = 50;

    static QString statement(std::size_t rows)
    {
        QString sql = QStringLiteral("INSERT INTO stock_movements(operation,item_id,warehouse_id,kind,date,"
                                     "reference,qty,value,balance_qty,balance_value) VALUES");
        for (std::size_t i = 0; i < rows; ++i)
            sql += i == 0 ? QStringLiteral("(?,?,?,?,?,?,?,?,?,?)") : QStringLiteral(",(?,?,?,?,?,?,?,?,?,?)");
        return sql;
    }

    void write()
    {
        const std::size_t rows = values_.size() / columns;
        if (rows == 0)
            return;
        std::optional<QSqlQuery> part;
        QSqlQuery *insert = nullptr;
        if (rows == std::size_t(group)) {
            if (!whole_)
                whole_.emplace(prepare(db_, statement(rows)));
            insert = &*whole_;
        } else {
            insert = &part.emplace(prepare(db_, statement(rows)));
        }
        for (std::size_t i = 0; i < values_.size(); ++i)
            insert->bindValue(int(i), values_[i]);
        // Emptied first: a refused group is not written again.
        values_.clear();
        run(*insert);
    }

    QSqlDatabase db_;
    std::vector<QVariant> values_; // `columns` a row
    std::optional<QSqlQuery> whole_;
    QDate date_;
    QString dateText_;
    QString reference_;
    QString referenceText_;
};

} // namespace

void InvoiceRepository::moveStock(const StockRequest &request)
{
    if (!storesql::storableDate(request.date) || request.date > QDate::currentDate() || request.quantity < 1
        || request.quantity > 100000000 || request.reference.trimmed().isEmpty() || request.reference.size() > 250
        || request.warehouseId.isEmpty())
        throw std::invalid_argument(
            "Zgjidhni magazinën, datën, një sasi pozitive dhe referencën (deri 250 karaktere).");
    const bool transfer = request.operation == 3;
    if (transfer && (request.destinationId.isEmpty() || request.destinationId == request.warehouseId))
        throw std::invalid_argument("Zgjidhni dy magazina të ndryshme.");

    storesql::Transaction tx(db);
    const Item item = itemById(request.itemId);
    if (item.kind != QLatin1String(product))
        throw std::invalid_argument("Shërbimet nuk kanë stok.");
    Position source = position(db, request.itemId, request.warehouseId);
    const QString operation = newId();
    StockRows rows(db);
    rows.collect([&] {
        if (request.operation == 0 || request.operation == 1) {
            if (!item.active)
                throw std::invalid_argument("Produkti është joaktiv.");
            const qint64 value = accounting::calculate(accounting::InvoiceLine{
                "", "", "copë", request.quantity, request.unitCost, 0, 0, "", ""}).net;
            rows.append(request, operation, request.warehouseId,
                        request.operation == 0 ? QStringLiteral("opening") : QStringLiteral("receive"), source,
                        request.quantity, value);
            return;
        }
        // Every other operation value is an issue.
        if (source.quantity < request.quantity)
            throw std::invalid_argument("Sasia tejkalon stokun në magazinë.");
        const qint64 value = accounting::averageCostShare(request.quantity, source.quantity, source.value);
        rows.append(request, operation, request.warehouseId,
                    transfer ? QStringLiteral("transfer_out") : QStringLiteral("issue"), source, -request.quantity,
                    -value);
        if (transfer) {
            Position destination = position(db, request.itemId, request.destinationId);
            rows.append(request, operation, request.destinationId, QStringLiteral("transfer_in"), destination,
                        request.quantity, value);
        }
    });
    tx.commit();
}

// ---- Invoice stock events and returns ----

namespace {

// Each list is its columns, its table with the alias the rest names, the joins and the
// order, put together as "<columns> FROM <table> [NOT INDEXED] <joins> [<filter>] <order>".
struct InvoiceList {
    const char *columns;
    const char *table;
    const char *joins;
    const char *filter;
    const char *order;
};

const InvoiceList stockEventList = {
    "SELECT e.id,e.invoice_id,i.number,w.name,e.reversal_of,e.date,e.value,i.direction,"
    "EXISTS(SELECT 1 FROM invoice_stock_events r WHERE r.reversal_of=e.id)",
    "invoice_stock_events e",
    "JOIN invoices i ON i.id=e.invoice_id JOIN warehouses w ON w.id=e.warehouse_id",
    "WHERE e.invoice_id=?",
    "ORDER BY e.date DESC,e.rowid DESC",
};

const InvoiceList returnList = {
    "SELECT r.id,r.invoice_id,r.rowid,i.number,r.reason,w.name,r.date,r.net,r.tax,r.cost,i.direction",
    "invoice_returns r",
    "JOIN invoices i ON i.id=r.invoice_id JOIN invoice_stock_events e ON e.id=r.stock_event "
    "JOIN warehouses w ON w.id=e.warehouse_id",
    "WHERE r.invoice_id=?",
    "ORDER BY r.date DESC,r.rowid DESC",
};

// Every invoice's rows, or one invoice's through its index: two statements with one result
// order, read once, front to back. All rows are read in the table's own order (NOT
// INDEXED) and then sorted: walking the per-invoice index would only add random reads.
QSqlQuery invoiceFiltered(const QSqlDatabase &db, const InvoiceList &list, const QString &invoiceId)
{
    const bool all = invoiceId.isEmpty();
    const QString sql = QString::fromUtf8(list.columns) + QStringLiteral(" FROM ") + QString::fromUtf8(list.table)
                        + (all ? QStringLiteral(" NOT INDEXED ") : QStringLiteral(" ")) + QString::fromUtf8(list.joins)
                        + (all ? QStringLiteral(" ") : QStringLiteral(" ") + QString::fromUtf8(list.filter)
                                                           + QStringLiteral(" "))
                        + QString::fromUtf8(list.order);
    QSqlQuery query = all ? storesql::prepare(db, sql) : storesql::prepare(db, sql, {invoiceId});
    query.setForwardOnly(true);
    storesql::run(query);
    return query;
}

// The rows of the invoices `ids` selects (a subquery chosen by the code, its values bound),
// in the list's order; `column` is the list's invoice column.
QSqlQuery invoicesAmong(const QSqlDatabase &db, const InvoiceList &list, const char *column, const QString &ids,
                        const QVariantList &values)
{
    QSqlQuery query = storesql::prepare(db, QString::fromUtf8(list.columns) + QStringLiteral(" FROM ")
                                                + QString::fromUtf8(list.table) + QLatin1Char(' ')
                                                + QString::fromUtf8(list.joins) + QStringLiteral(" WHERE ")
                                                + QLatin1String(column) + QStringLiteral(" IN ") + ids + QLatin1Char(' ')
                                                + QString::fromUtf8(list.order),
                                        values);
    query.setForwardOnly(true);
    storesql::run(query);
    return query;
}

QHash<QString, QString> warehouseNames(const QSqlDatabase &db)
{
    QHash<QString, QString> names;
    QSqlQuery query = storesql::read(db, QStringLiteral("SELECT id,name FROM warehouses"));
    while (query.next())
        names.insert(query.value(0).toString(), query.value(1).toString());
    return names;
}

} // namespace

// The events of every invoice, as the statement of one invoice's events would list them
// for all: the same rows (an event whose invoice or warehouse is missing is left out, as
// the join leaves it out), the same order (date text, then insertion, newest first). Each
// table is read once in its own order and joined here: probing the invoices for every
// event cost several times more on a large book.
std::vector<InvoiceStockEvent> InvoiceRepository::everyStockEvent(const QHash<QString, InvoiceHeading> &invoices) const
{
    const QHash<QString, QString> warehouses = warehouseNames(db);
    struct Listed {
        QByteArray date; // as stored, compared byte by byte as the database does
        qint64 rowid = 0;
        InvoiceStockEvent event;
    };
    std::vector<Listed> listed;
    QSet<QString> reversed;
    QSqlQuery query = storesql::read(db, QStringLiteral(
        "SELECT rowid,id,invoice_id,warehouse_id,reversal_of,date,value FROM invoice_stock_events"));
    while (query.next()) {
        const QString reversalOf = query.value(4).isNull() ? QString() : query.value(4).toString();
        if (!reversalOf.isNull())
            reversed.insert(reversalOf);
        const auto invoice = invoices.constFind(query.value(2).toString());
        const auto warehouse = warehouses.constFind(query.value(3).toString());
        if (invoice == invoices.constEnd() || warehouse == warehouses.constEnd())
            continue;
        Listed row;
        const QString date = query.value(5).toString();
        row.date = date.toUtf8();
        row.rowid = query.value(0).toLongLong();
        row.event.id = query.value(1).toString();
        row.event.invoiceId = invoice.key();
        row.event.invoiceNumber = invoice->number;
        row.event.warehouseName = warehouse.value();
        row.event.reversalOf = reversalOf;
        row.event.date = QDate::fromString(date, Qt::ISODate);
        row.event.value = query.value(6).toLongLong();
        row.event.sale = invoice->sale;
        listed.push_back(std::move(row));
    }
    std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) {
        return a.date != b.date ? a.date > b.date : a.rowid > b.rowid;
    });
    std::vector<InvoiceStockEvent> events;
    events.reserve(listed.size());
    for (Listed &row : listed) {
        row.event.reversed = reversed.contains(row.event.id);
        events.push_back(std::move(row.event));
    }
    return events;
}

namespace {

std::vector<InvoiceStockEvent> readStockEvents(QSqlQuery &query)
{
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

} // namespace

std::vector<InvoiceStockEvent> InvoiceRepository::invoiceStockEvents(const QString &invoiceId) const
{
    if (invoiceId.isEmpty())
        return everyStockEvent(invoiceHeadings());
    QSqlQuery query = invoiceFiltered(db, stockEventList, invoiceId);
    return readStockEvents(query);
}

std::vector<InvoiceStockEvent> InvoiceRepository::invoiceStockEventsAmong(const QString &invoiceIds,
                                                                          const QVariantList &values) const
{
    QSqlQuery query = invoicesAmong(db, stockEventList, "e.invoice_id", invoiceIds, values);
    return readStockEvents(query);
}

namespace {

std::vector<InvoiceReturn> readReturns(QSqlQuery &query)
{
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

} // namespace

std::vector<InvoiceReturn> InvoiceRepository::invoiceReturns(const QString &invoiceId) const
{
    if (invoiceId.isEmpty())
        return *keptReturns();
    QSqlQuery query = invoiceFiltered(db, returnList, invoiceId);
    return readReturns(query);
}

std::vector<InvoiceReturn> InvoiceRepository::everyReturn() const
{
    QSqlQuery query = invoiceFiltered(db, returnList, QString());
    return readReturns(query);
}

std::vector<InvoiceReturn> InvoiceRepository::invoiceReturnsAmong(const QString &invoiceIds,
                                                                  const QVariantList &values) const
{
    QSqlQuery query = invoicesAmong(db, returnList, "r.invoice_id", invoiceIds, values);
    return readReturns(query);
}

namespace {

const char *const invoiceLineItems =
    "SELECT DISTINCT item_id FROM invoice_lines WHERE invoice_id=? AND item_id IS NOT NULL";
const char *const operationItems = "SELECT DISTINCT item_id FROM stock_movements WHERE operation=?";

void addStockEvent(const QSqlDatabase &db, const QString &eventId, const QString &invoiceId,
                   const QString &warehouseId, const QDate &date, qint64 value, const QString &reversalOf)
{
    QSqlQuery insert = prepare(db, QStringLiteral(
        "INSERT INTO invoice_stock_events(id,invoice_id,warehouse_id,date,value,reversal_of) VALUES(?,?,?,?,?,?)"),
        {eventId, invoiceId, warehouseId, isoDate(date), value,
         reversalOf.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(reversalOf)});
    run(insert);
}

// What the goods of an invoice need of its catalogue items.
struct CatalogueItem {
    QString name;
    QString unit;
    QString kind;
};

// The catalogue items that the invoice's lines name, in one statement.
QHash<QString, CatalogueItem> lineItems(const QSqlDatabase &db, const QString &invoiceId)
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT id,name,unit,kind FROM items WHERE id IN (") + QString::fromUtf8(invoiceLineItems)
        + QStringLiteral(")"), {invoiceId});
    run(query);
    QHash<QString, CatalogueItem> items;
    while (query.next())
        items.insert(query.value(0).toString(),
                     {query.value(1).toString(), query.value(2).toString(), query.value(3).toString()});
    return items;
}

// The debit of the posting's first line when that line is on "1300"; 0 otherwise.
qint64 inventoryDebit(const QSqlDatabase &db, const QString &invoiceId)
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT l.debit FROM journal_lines l JOIN journal_entries j ON j.id=l.entry_id WHERE j.invoice_id=? "
        "AND j.kind='purchase' AND j.sealed=1 AND l.position=0 AND l.account='1300'"), {invoiceId});
    run(query);
    return query.next() ? query.value(0).toLongLong() : 0;
}

struct ActRow {
    QString itemId;
    qint64 quantity = 0;
    qint64 value = 0;
};

// The stock rows of one act in insertion order.
std::vector<ActRow> actRows(const QSqlDatabase &db, const QString &operation)
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT item_id,qty,value FROM stock_movements WHERE operation=? ORDER BY seq"), {operation});
    run(query);
    std::vector<ActRow> rows;
    while (query.next())
        rows.push_back({query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toLongLong()});
    return rows;
}

} // namespace

QString InvoiceRepository::fulfillInvoice(const QString &invoiceId, const QString &warehouseId, const QDate &date)
{
    if (!storesql::storableDate(date) || date > QDate::currentDate() || warehouseId.isEmpty())
        throw std::invalid_argument("Zgjidhni magazinën dhe një datë jo në të ardhmen.");
    storesql::Transaction tx(db);
    const InvoiceDraft invoice = load(invoiceId);
    if (invoice.status != invoicestatus::posted || date < invoice.date)
        throw std::invalid_argument("Kërkohet faturë e kontabilizuar dhe datë jo para faturës.");
    for (const InvoiceStockEvent &event : invoiceStockEvents(invoiceId)) {
        if (event.reversalOf.isEmpty() && !event.reversed)
            throw std::invalid_argument("Fatura ka tashmë një lëvizje aktive.");
        if (event.date > date)
            throw std::invalid_argument("Data paraprin historikun e stokut të faturës.");
    }

    const bool sale = invoice.direction == InvoiceDirection::Sale;
    const qint64 debit = inventoryDebit(db, invoiceId);
    const accounting::Totals totals = accounting::calculate(invoice.lines);
    // A purchase's goods come in at the value its posting put on "1300": with or without VAT.
    bool atTotal = false;
    if (!sale) {
        if (debit >= 1 && debit == totals.total)
            atTotal = true;
        else if (!(debit >= 1 && debit == totals.net))
            throw std::invalid_argument(
                "Për hyrje stoku, fatura e blerjes duhet të jetë kontabilizuar në 1300 Inventari.");
    }
    const QString eventId = newId();
    if (invoice.lines.empty())
        throw std::invalid_argument("Fatura nuk përmban produkte.");

    const QHash<QString, CatalogueItem> items = lineItems(db, invoiceId);
    QHash<QString, Position> stock = positions(db, invoiceLineItems, invoiceId, warehouseId);
    StockRows rows(db);
    StockRequest request;
    request.date = date;
    request.reference = (sale ? QStringLiteral("Dalje / ") : QStringLiteral("Hyrje / ")) + invoice.number;
    qint64 eventValue = 0;
    bool products = false;
    rows.collect([&] {
        for (const accounting::InvoiceLine &line : invoice.lines) {
            constexpr const char *fromCatalogue = "Të gjithë rreshtat duhet të jenë zgjedhur nga katalogu.";
            if (line.itemId.empty())
                throw std::invalid_argument(fromCatalogue);
            if (line.itemKind == "Shërbim")
                continue;
            if (line.itemKind != product)
                throw std::invalid_argument(fromCatalogue);
            request.itemId = QString::fromStdString(line.itemId);
            const auto item = items.constFind(request.itemId);
            if (item == items.constEnd())
                throw std::runtime_error("Artikulli nuk u gjet.");
            if (item->kind != QLatin1String(product) || item->unit != QString::fromStdString(line.unit))
                throw std::invalid_argument("Produkti ose njësia e faturës nuk përputhen me katalogun.");
            // As the earlier lines left it, so a second line of one item follows the first.
            Position &at = stock[request.itemId];
            qint64 value = 0;
            if (sale) {
                if (at.quantity < line.quantity)
                    throw std::invalid_argument("Stok i pamjaftueshëm: " + item->name.toStdString());
                value = accounting::averageCostShare(line.quantity, at.quantity, at.value);
            } else {
                const accounting::Totals amounts = accounting::calculate(line);
                value = atTotal ? amounts.total : amounts.net;
            }
            eventValue = accounting::checkedAdd(eventValue, value);
            if (sale)
                rows.append(request, eventId, warehouseId, QStringLiteral("issue"), at, -line.quantity, -value);
            else
                rows.append(request, eventId, warehouseId, QStringLiteral("receive"), at, line.quantity, value);
            products = true;
        }
    });
    if (!products)
        throw std::invalid_argument("Fatura nuk përmban produkte.");
    if (!sale && eventValue != debit)
        throw std::invalid_argument("Vlera e produkteve nuk përputhet me debitin e inventarit. "
                                    "Ndani shërbimet në një faturë tjetër.");
    if (sale && eventValue > 0) {
        // Only when missing, as INSERT OR IGNORE would: that statement fires the accounts'
        // guards against REPLACE, which refuse a locked 6010 of another name.
        execute(db, QStringLiteral("INSERT INTO accounts(code,name,type) "
                                   "SELECT '6010','Kosto e mallrave të shitura','Expense' "
                                   "WHERE NOT EXISTS(SELECT 1 FROM accounts WHERE code='6010')"));
        QSqlQuery chart(db);
        if (!chart.exec(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE (code='1300' AND type='Asset') "
                                       "OR (code='6010' AND type='Expense')"))
            || !chart.next() || chart.value(0).toLongLong() != 2)
            throw std::runtime_error("Kontrolloni llogaritë 1300 (aktiv) dhe 6010 (shpenzim).");
    }
    addStockEvent(db, eventId, invoiceId, warehouseId, date, eventValue, QString());
    tx.commit();
    return eventId;
}

void InvoiceRepository::reverseInvoiceStock(const QString &eventId, const QDate &date)
{
    if (!storesql::storableDate(date) || date > QDate::currentDate())
        throw std::invalid_argument("Data nuk është e vlefshme.");
    storesql::Transaction tx(db);
    QString invoiceId;
    QString warehouseId;
    QDate eventDate;
    qint64 eventValue = 0;
    {
        QSqlQuery active = prepare(db, QStringLiteral(
            "SELECT invoice_id,warehouse_id,date,value FROM invoice_stock_events e WHERE id=? "
            "AND reversal_of IS NULL AND NOT EXISTS(SELECT 1 FROM invoice_stock_events r WHERE r.reversal_of=e.id)"),
            {storesql::text(eventId)});
        run(active);
        if (!active.next())
            throw std::invalid_argument("Nuk u gjet një lëvizje aktive.");
        invoiceId = active.value(0).toString();
        warehouseId = active.value(1).toString();
        eventDate = QDate::fromString(active.value(2).toString(), Qt::ISODate);
        eventValue = active.value(3).toLongLong();
    }
    if (date < eventDate)
        throw std::invalid_argument("Data paraprin lëvizjen origjinale.");
    const InvoiceDraft invoice = load(invoiceId);
    {
        // Undoing rows that others have moved past would rewrite the cost those others took.
        QSqlQuery later = prepare(db, QStringLiteral(
            "SELECT 1 FROM stock_movements m WHERE m.operation=? AND EXISTS(SELECT 1 FROM stock_movements l "
            "WHERE l.item_id=m.item_id AND l.warehouse_id=m.warehouse_id AND l.seq>m.seq "
            "AND l.operation<>m.operation) LIMIT 1"), {eventId});
        run(later);
        if (later.next())
            throw std::invalid_argument(
                "Ka lëvizje të mëvonshme për këtë stok. Stornimi do të ndryshonte koston historike.");
    }
    const QString reversalId = newId();
    const std::vector<ActRow> rows = actRows(db, eventId);
    QHash<QString, Position> stock = positions(db, operationItems, eventId, warehouseId);
    StockRows writer(db);
    StockRequest request;
    request.date = date;
    request.reference = QStringLiteral("Stornim stoku / ") + invoice.number;
    // Last row first, each negated: every pair returns to where it stood before the event.
    writer.collect([&] {
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            request.itemId = row->itemId;
            writer.append(request, reversalId, warehouseId,
                          row->quantity < 0 ? QStringLiteral("receive") : QStringLiteral("issue"),
                          stock[row->itemId], -row->quantity, -row->value);
        }
    });
    addStockEvent(db, reversalId, invoiceId, warehouseId, date, eventValue, eventId);
    tx.commit();
}

QString InvoiceRepository::recordReturn(const QString &invoiceId, const QDate &date, const QString &reason,
                                        const std::vector<ReturnLine> &lines)
{
    if (!storesql::storableDate(date) || date > QDate::currentDate() || reason.trimmed().isEmpty() || reason.size() > 250
        || lines.empty())
        throw std::invalid_argument("Jepni datën, arsyen dhe sasitë e kthimit.");
    storesql::Transaction tx(db);
    const InvoiceDraft invoice = load(invoiceId);
    const PaymentSummary summary = paymentSummary(invoiceId);
    if (invoice.status != invoicestatus::posted || date < summary.lastActivity)
        throw std::invalid_argument("Kërkohet faturë e kontabilizuar dhe datë jo para veprimit të fundit.");

    QString eventId;
    QString warehouseId;
    {
        QSqlQuery active = prepare(db, QStringLiteral(
            "SELECT e.id,e.warehouse_id,e.date FROM invoice_stock_events e WHERE e.invoice_id=? "
            "AND +e.reversal_of IS NULL AND NOT EXISTS(SELECT 1 FROM invoice_stock_events r WHERE r.reversal_of=e.id)"),
            {invoiceId});
        run(active);
        if (!active.next())
            throw std::invalid_argument("Regjistroni fillimisht hyrjen ose daljen e mallrave.");
        eventId = active.value(0).toString();
        warehouseId = active.value(1).toString();
        if (date < QDate::fromString(active.value(2).toString(), Qt::ISODate))
            throw std::invalid_argument("Data paraprin lëvizjen e stokut.");
    }

    // Each product line moved in the event's row of the same rank: its value without sign.
    std::vector<qint64> moved(invoice.lines.size(), 0);
    {
        const std::vector<ActRow> rows = actRows(db, eventId);
        std::size_t next = 0;
        for (std::size_t i = 0; i < invoice.lines.size(); ++i) {
            if (invoice.lines[i].itemKind != product)
                continue;
            if (next >= rows.size() || rows[next].itemId != QString::fromStdString(invoice.lines[i].itemId))
                throw std::runtime_error("Nuk u gjet kostoja e lëvizjes origjinale.");
            moved[i] = rows[next].value < 0 ? -rows[next].value : rows[next].value;
            ++next;
        }
    }
    const std::vector<long long> returned = returnedQuantities(invoiceId);
    const QString returnId = newId();

    const bool sale = invoice.direction == InvoiceDirection::Sale;
    QHash<QString, Position> stock = positions(db, invoiceLineItems, invoiceId, warehouseId);
    StockRows rows(db);
    StockRequest request;
    request.date = date;
    request.reference = QStringLiteral("Kthim / ") + invoice.number;
    std::vector<char> named(invoice.lines.size(), 0);
    qint64 net = 0;
    qint64 tax = 0;
    qint64 cost = 0;
    rows.collect([&] {
        for (const ReturnLine &wanted : lines) {
            if (wanted.position < 0 || std::size_t(wanted.position) >= invoice.lines.size() || wanted.quantity < 1
                || named[std::size_t(wanted.position)])
                throw std::invalid_argument("Rresht ose sasi e pavlefshme.");
            const std::size_t at = std::size_t(wanted.position);
            named[at] = 1;
            const accounting::InvoiceLine &line = invoice.lines[at];
            const qint64 before = returned[at];
            if (line.itemKind != product || line.quantity - before < wanted.quantity)
                throw std::invalid_argument("Sasia tejkalon sasinë e mbetur për kthim.");
            const accounting::Totals amounts = accounting::calculate(line);
            const auto part = [&](qint64 amount) {
                return accounting::proratedShare(before, wanted.quantity, line.quantity, amount);
            };
            net = accounting::checkedAdd(net, part(amounts.net));
            tax = accounting::checkedAdd(tax, part(amounts.vat));
            // A sale's goods come back at the value they left with; a purchase's go out at the
            // value they came in with, VAT included when it was received with it.
            const qint64 share = sale ? part(moved[at])
                                      : part(amounts.net) + (moved[at] == amounts.total ? part(amounts.vat) : 0);
            cost = accounting::checkedAdd(cost, share);
            request.itemId = QString::fromStdString(line.itemId);
            if (sale)
                rows.append(request, returnId, warehouseId, QStringLiteral("receive"), stock[request.itemId],
                            wanted.quantity, share);
            else
                rows.append(request, returnId, warehouseId, QStringLiteral("issue"), stock[request.itemId],
                            -wanted.quantity, -share);
        }
    });
    if (accounting::checkedAdd(net, tax) > summary.outstanding)
        throw std::invalid_argument("Krediti tejkalon shumën e papaguar. Rimbursimet nuk mbështeten ende.");

    QSqlQuery credit = prepare(db, QStringLiteral("INSERT INTO invoice_returns VALUES(?,?,?,?,?,?,?,?)"),
                               {returnId, invoiceId, eventId, isoDate(date), reason.trimmed(), net, tax, cost});
    run(credit);
    QSqlQuery creditLine = prepare(db, QStringLiteral("INSERT INTO invoice_return_lines VALUES(?,?,?)"));
    for (const ReturnLine &wanted : lines) {
        creditLine.bindValue(0, returnId);
        creditLine.bindValue(1, wanted.position);
        creditLine.bindValue(2, wanted.quantity);
        run(creditLine);
    }
    // The invoice's return journals, this one included, must build before it is kept. Those
    // of other invoices cannot change with it (returns and sealed postings are never
    // edited), so the whole list is not rebuilt.
    invoiceReturnJournals(invoiceId);
    tx.commit();
    return returnId;
}

std::vector<long long> InvoiceRepository::returnedQuantities(const QString &invoiceId) const
{
    const InvoiceDraft invoice = load(invoiceId);
    std::vector<long long> quantities(invoice.lines.size(), 0);
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT l.position,SUM(l.qty) FROM invoice_return_lines l JOIN invoice_returns r ON r.id=l.return_id "
        "WHERE r.invoice_id=? GROUP BY l.position"), {invoiceId});
    run(query);
    while (query.next()) {
        const qint64 position = query.value(0).toLongLong();
        // Only a damaged file names a line the invoice does not have.
        if (position < 0 || quint64(position) >= quantities.size())
            throw std::out_of_range("Një kthim i faturës " + invoice.number.toStdString()
                                    + " emërton një rresht që fatura nuk e ka.");
        quantities[std::size_t(position)] = query.value(1).toLongLong();
    }
    return quantities;
}
