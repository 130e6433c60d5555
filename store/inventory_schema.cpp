/*
 * Gives SQLite the tables and triggers through which the database itself keeps stock and return
 * history append-only and arithmetically consistent. The two initialize methods run tables and
 * indexes at once through execute(), and hand the trigger texts declared above them to guardSet.
 * Nothing recorded is edited: a stock event is undone by a second row that names it in
 * reversal_of, and the guards derive what is still active from those pairs. The return tables
 * refer to invoice_stock_events, which the inventory method creates, and both methods build on the
 * invoice, item and journal tables.
 */
#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <optional>
#include <stdexcept>

// The stock subject's tables and the triggers that guard them: stock rows, the stock events of
// invoices, returns and the items they use.

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;

using storesql::LockTrigger;

// There is no WHEN clause, so no stock row is exempt. Every row carries a running balance built on
// the row before it: after balances 10 and then 7, changing the first row would leave the 7
// resting on a figure that is gone. A correction has to be a further movement.
const LockTrigger stockLocks[] = {
    {"stock_lock_", " ON stock_movements BEGIN SELECT RAISE(ABORT,'Lëvizjet e stokut nuk ndryshohen.'); END"},
};

// Events can be frozen whole because their state is not stored on them: an event counts as
// reversed once another row's reversal_of names it.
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

// The header is frozen along with its lines because settlementGuard sums net+tax over the headers,
// so a changed one would shift the payment limit of its invoice.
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

// An event has two unique keys, id and reversal_of, and REPLACE could remove a row through either.
// For an original event NEW.reversal_of is NULL, the second comparison matches nothing, and only
// the id counts. The account test uses IS NOT, so a NULL against a text also counts as a
// difference.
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

// A return line's key is the pair, so both parts are compared: with ('R1',0) stored, another
// ('R1',0) aborts while ('R1',1) and ('R2',0) pass.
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

// Acts at the moment a reversal entry goes from sealed 0 to 1, and fixes the order: first insert
// the reversing stock event, then seal the journal. The other way round would get stuck, as
// eventGuard takes no event once a reversal is sealed. The date is measured against all the
// invoice's events, reversals included: with events on 2024-03-01 and 2024-03-05, a journal dated
// 2024-03-04 is refused and 2024-03-05 passes. Without events the COALESCE gives '' and any date
// passes.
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
    // Read once, then tested for each column separately, so a table that already has one of the
    // two gets just the other. SQLite has no IF NOT EXISTS for ADD COLUMN, and adding a present
    // column is an error.
    const QStringList lineColumns = storesql::columns(db, QStringLiteral("invoice_lines"));
    // Lines already stored get NULL here, which a foreign key accepts. saveDraft() likewise binds
    // NULL for an empty itemId, since an empty text would have to match an items row.
    if (!lineColumns.contains(QStringLiteral("item_id")))
        execute(db, QStringLiteral("ALTER TABLE invoice_lines ADD COLUMN item_id TEXT REFERENCES items(id)"));
    // A copy of the kind as the line was saved. An item without stock movements may still change
    // its kind, and the saved line does not follow it.
    if (!lineColumns.contains(QStringLiteral("item_kind")))
        execute(db, QStringLiteral("ALTER TABLE invoice_lines ADD COLUMN item_kind TEXT"));

    // NOCASE makes 'Mag1' and 'MAG1' the same code, but it folds ASCII letters only, so 'ë' and
    // 'Ë' stay distinct. NOT NULL is spelled out on the key because SQLite otherwise allows NULL
    // in a TEXT primary key.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS warehouses(id TEXT PRIMARY KEY NOT NULL, "
        "code TEXT NOT NULL COLLATE NOCASE UNIQUE, name TEXT NOT NULL)"));
    // A balance cannot go below zero, so an issue larger than the stock fails here. Zero quantity
    // must also mean zero value, so the last issue takes whatever value is left: from 3 worth 100,
    // two issues of 1 at 33 leave 1 worth 34, and the last must carry -34, as another -33 would
    // leave value 1 on no goods. The sign of qty and value must agree with the kind.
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
    // Within an item and warehouse the first entry is the newest row, so positionGuard finds the
    // current balance without walking the history.
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS stock_position ON stock_movements(item_id,warehouse_id,seq DESC)"));
    // The ledger lists newest first; read backwards, (date, seq) gives that order without a sort.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS stock_movements_by_date ON stock_movements(date)"));
    // An act's rows are read back by their operation: to reverse an event, to cost a return.
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS stock_movements_operation ON stock_movements(operation)"));
    guardSet->addLocks(stockLocks);
    // UPDATE OF fires when a column is named in the SET, even if its value stays the same, so the
    // WHEN compares old and new: saving an item with its unit unchanged passes. A changed unit
    // would give the quantities already stored another meaning.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER stock_item_unit_lock BEFORE UPDATE OF unit,kind ON items "
        "WHEN (NEW.unit<>OLD.unit OR NEW.kind<>OLD.kind) AND EXISTS("
        "SELECT 1 FROM stock_movements WHERE item_id=OLD.id) BEGIN "
        "SELECT RAISE(ABORT,'Njësia dhe lloji nuk ndryshohen pas lëvizjes së stokut.'); END"));
    // Makes the writer prove it read the latest balance. If the pair stands at 10 worth 1000, an
    // issue of -4 at -400 must arrive with 6 and 600; one worked out from an outdated 12 would
    // bring 8 and abort. A pair without rows starts from zero, and dates may repeat but not go
    // back.
    guardSet->add(QString::fromUtf8(positionGuard));
    // SQLite runs delete triggers for rows that REPLACE removes only when recursive_triggers is
    // on, so this path needs guards on the insert itself.
    guardSet->addInsertLocks(stockReplaceLocks);

    // The value is never negative: a reversal repeats its original's value, and reversal_of tells
    // the two apart. UNIQUE allows an event one reversal at most, while the NULLs of originals do
    // not collide with each other.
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
    // The posting must have kind 'purchase' whatever the invoice's direction, sales included. An
    // invoice has one active event at a time: after E1, a second original is refused until E2
    // reverses E1 with the same warehouse and value and no earlier date; then E3 may follow. A
    // reversal cannot itself be reversed.
    guardSet->add(QString::fromUtf8(eventGuard));
    guardSet->add(QString::fromUtf8(invoiceReversalGuard));
    // The condition does not look at reversal_of, so accounts 1300 and 6010 stay locked even after
    // the sale's stock event has been reversed.
    guardSet->addLocks(stockAccountLocks);
    guardSet->addInsertLocks(stockEventReplaceLocks);
    guardSet->add(QString::fromUtf8(itemInUse));
    guardSet->addInsertLocks(itemReplaceLocks);
    // Say used item A has code '10'. Giving that code to item B aborts, because A matches and is
    // not the row being written. Changing A's own code to '11' passes, as the one match is A
    // itself. Moving A to a new id aborts through OLD.id. Empty barcodes are left out so that
    // items without one do not match each other.
    guardSet->add(QString::fromUtf8(itemKeysInUse));
    // A table with a TEXT primary key, such as invoice_stock_events, also has a separate rowid. A
    // REPLACE that names a held rowid would remove that row without any clash on id.
    guardSet->addKeyLocks(stockEventKeyLocks);
}

// A return is final: its rows are locked, and while it exists neither its stock event nor its
// invoice can be reversed.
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
    // Unlike invoiceReversalGuard, this does not ask whether the entry was unsealed before; any
    // update that sets sealed on a reversal entry and leaves it at 1 is checked.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER return_blocks_invoice_reversal BEFORE UPDATE OF sealed ON journal_entries "
        "WHEN NEW.kind='reversal' AND NEW.sealed=1 AND EXISTS("
        "SELECT 1 FROM invoice_returns WHERE invoice_id=NEW.invoice_id) BEGIN "
        "SELECT RAISE(ABORT,'Fatura ka nota krediti.'); END"));
    // An original event has a NULL reversal_of, which equals no stock_event, so it passes; only
    // reversing the very event a return names is refused.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER return_blocks_stock_reversal BEFORE INSERT ON invoice_stock_events "
        "WHEN EXISTS(SELECT 1 FROM invoice_returns WHERE stock_event=NEW.reversal_of) BEGIN "
        "SELECT RAISE(ABORT,'Lëvizja ka kthime të lidhura.'); END"));
    // With a total of 1000 and a return of net 200 and tax 40, 760 is left. If 500 is already
    // paid, 260 more passes, since 260+500+240 is exactly 1000, and 261 aborts. Reversed payments
    // are not counted, and a payment that is itself a reversal skips the check.
    guardSet->add(QString::fromUtf8(settlementGuard));
    guardSet->addInsertLocks(returnReplaceLocks);
    guardSet->addKeyLocks(returnKeyLocks);
}
