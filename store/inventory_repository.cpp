/*
 * Keeps warehouses and the stock ledger, and lists invoice goods events and returns. A manual
 * movement is checked, valued from the position it finds and written as one ledger row, or two for
 * a transfer, inside one transaction. Balances are not summed: they are read from the newest row
 * of an item and warehouse pair, so a row has to carry the running balance left after it. Event
 * and return lists are put together from constant pieces of SQL and turned into records by one
 * reader for each list; the events of the whole book are instead joined in memory, and have to
 * give the same rows and order.
 */
#include "store/invoice_repository.h"

#include "accounting/stock.h"
#include "store/sql_support.h"
#include "store/stock_rows.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <optional>
#include <stdexcept>

using storesql::execute;
using storesql::prepare;
using storesql::run;

// The caller's record is changed after the insert has run, so a refused code or name leaves it as
// it was. On success it holds the new id and the normalised texts, as stored.
void InvoiceRepository::addWarehouse(Warehouse &warehouse)
{
    // Both limits are measured on the cleaned texts: " m1 " becomes "M1" and counts as two
    // characters, and a code of blanks alone is refused as empty.
    const QString code = warehouse.code.trimmed().toUpper();
    const QString name = warehouse.name.trimmed();
    if (code.isEmpty() || code.size() > 30 || name.isEmpty() || name.size() > 120)
        throw std::invalid_argument("Plotësoni kodin (deri 30) dhe emrin (deri 120 karaktere).");
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The statement names no columns, so the values depend on the table's own column order: id,
    // code, name.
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

// The subquery picks the highest seq of each item and warehouse pair, and that row's balance
// columns are the result. With rows 4 (balance 5000) and 9 (balance 3000) for one pair, row 9 is
// taken and 3000 is shown, with no adding up. The inner joins drop a pair whose item or warehouse
// record is missing.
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
    // The selected columns fill StockBalance by position, so the SELECT and the struct's fields
    // must keep one order. The two qint64 fields at the end would swap unnoticed.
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
    // The query lives in the loop's header, so it is closed before the next statement is read.
    for (QSqlQuery query = storesql::read(db, QStringLiteral("SELECT id,code || '  ' || name,unit FROM items"));
         query.next();)
        items.insert(query.value(0).toString(), {query.value(1).toString(), query.value(2).toString()});
    QHash<QString, QString> warehouseNames;
    for (QSqlQuery query = storesql::read(db, QStringLiteral("SELECT id,name FROM warehouses")); query.next();)
        warehouseNames.insert(query.value(0).toString(), query.value(1).toString());

    // The sort keys stand beside the movement because StockMovement carries neither the seq nor
    // the date as text.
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
        // Both iterators stay valid while the row is built, since neither map changes inside this
        // loop.
        const auto item = items.constFind(query.value(3).toString());
        const auto warehouse = warehouseNames.constFind(query.value(4).toString());
        // As an inner join: a row without its item or warehouse is not listed.
        if (item == items.constEnd() || warehouse == warehouseNames.constEnd())
            continue;
        // A date text is parsed the first time it is met: a thousand rows of "2024-03-05" cost one
        // parse. A text that is no ISO date gives an invalid QDate, yet the row is still listed
        // and sorted by its text.
        auto date = dates.find(query.value(6).toString());
        if (date == dates.end())
            date = dates.insert(query.value(6).toString(), QDate::fromString(query.value(6).toString(), Qt::ISODate));
        // Inserting a text the set already holds returns the element stored earlier, so rows of
        // one kind share that string and the fresh copy is dropped.
        const QString kind = *kinds.insert(query.value(2).toString());
        rows.push_back({date.key(), query.value(0).toLongLong(),
                        {query.value(1).toString(), kind, item->item, *warehouse, query.value(5).toString(),
                         item->unit, *date, query.value(7).toLongLong(), query.value(8).toLongLong()}});
    }
    // Newest first: ISO dates sort as text in calendar order, and rows of one date fall back to
    // seq. "2024-05-02" with seq 7 comes before the same date with seq 3, and both before
    // "2024-05-01" with seq 9.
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

using namespace stockrows;

// The checks that need no database come first, so a malformed request is refused before a
// transaction is opened. A refusal is thrown as std::invalid_argument and leaves the method before
// the commit.
void InvoiceRepository::moveStock(const StockRequest &request)
{
    // Quantities are thousandths, so the accepted range runs from 0.001 to 100,000 units. The
    // reference must hold more than blanks, while its length is measured as given, outer blanks
    // included.
    if (!storesql::storableDate(request.date) || request.date > QDate::currentDate() || request.quantity < 1
        || request.quantity > 100000000 || request.reference.trimmed().isEmpty() || request.reference.size() > 250
        || request.warehouseId.isEmpty())
        throw std::invalid_argument(
            "Zgjidhni magazinën, datën, një sasi pozitive dhe referencën (deri 250 karaktere).");
    const bool transfer = request.operation == 3;
    if (transfer && (request.destinationId.isEmpty() || request.destinationId == request.warehouseId))
        throw std::invalid_argument("Zgjidhni dy magazina të ndryshme.");

    // The transaction starts before the item and the position are read, so that the stock tested
    // below and the rows built on it belong to one unit of work.
    storesql::Transaction tx(db);
    const Item item = itemById(request.itemId);
    if (item.kind != QLatin1String(product))
        throw std::invalid_argument("Shërbimet nuk kanë stok.");
    // For an opening or a receipt this is the position that grows; for an issue or a transfer it
    // is the one that shrinks.
    Position source = position(db, request.itemId, request.warehouseId);
    // Both rows of a transfer carry this one id, which ties the outgoing half to the incoming one.
    const QString operation = newId();
    StockRows rows(db);
    rows.collect([&] {
        // An inactive product is refused here alone: stock it still has can be issued or
        // transferred away.
        if (request.operation == 0 || request.operation == 1) {
            if (!item.active)
                throw std::invalid_argument("Produkti është joaktiv.");
            // Incoming goods are valued as the net of an invoice line with this quantity and unit
            // cost, so the amount is rounded as invoice lines are.
            const qint64 value = accounting::calculate(accounting::InvoiceLine{
                "", "", "copë", request.quantity, request.unitCost, 0, 0, "", ""}).net;
            rows.append(request, operation, request.warehouseId,
                        request.operation == 0 ? QStringLiteral("opening") : QStringLiteral("receive"), source,
                        request.quantity, value);
            // This leaves the lambda, not the method; the commit below still follows.
            return;
        }
        // Every other operation value is an issue.
        if (source.quantity < request.quantity)
            throw std::invalid_argument("Sasia tejkalon stokun në magazinë.");
        // The outgoing value comes from the position's own quantity and value; the request's
        // unitCost is not read here. The check above leaves source.quantity at 1 or more, so the
        // share is not taken from an empty position.
        const qint64 value = accounting::averageCostShare(request.quantity, source.quantity, source.value);
        // Outgoing rows carry both amounts negated: issuing 2000 thousandths is written as -2000.
        rows.append(request, operation, request.warehouseId,
                    transfer ? QStringLiteral("transfer_out") : QStringLiteral("issue"), source, -request.quantity,
                    -value);
        if (transfer) {
            // The destination differs from the source, as checked at the start, so the row just
            // appended does not alter this position. It receives the same value that left: -2000
            // and +2000 thousandths, -value and +value, so a transfer leaves the totals over all
            // warehouses unchanged.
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
    // Kept apart from the joins because NOT INDEXED has to follow directly after the table and its
    // alias.
    const char *table;
    const char *joins;
    // Holds the single placeholder, and is used for one invoice's list alone.
    const char *filter;
    const char *order;
};

// readStockEvents() reads these columns by index, 0 to 8, so a column added or moved here must be
// followed there. The last one is 1 when another event names this one in reversal_of.
const InvoiceList stockEventList = {
    "SELECT e.id,e.invoice_id,i.number,w.name,e.reversal_of,e.date,e.value,i.direction,"
    "EXISTS(SELECT 1 FROM invoice_stock_events r WHERE r.reversal_of=e.id)",
    "invoice_stock_events e",
    "JOIN invoices i ON i.id=e.invoice_id JOIN warehouses w ON w.id=e.warehouse_id",
    "WHERE e.invoice_id=?",
    "ORDER BY e.date DESC,e.rowid DESC",
};

// Read by index in readReturns(), 0 to 10. The rowid is selected because the credit note's number
// is made from it, and the warehouse is reached through the return's stock event.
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
    // Without the filter the text has no placeholder, so no value may be bound to it.
    QSqlQuery query = all ? storesql::prepare(db, sql) : storesql::prepare(db, sql, {invoiceId});
    // Has to be set before the statement runs; the readers only step forward, so the rows need not
    // be cached.
    query.setForwardOnly(true);
    storesql::run(query);
    return query;
}

// The rows of the invoices `ids` selects (a subquery chosen by the code, its values bound),
// in the list's order; `column` is the list's invoice column.
QSqlQuery invoicesAmong(const QSqlDatabase &db, const InvoiceList &list, const char *column, const QString &ids,
                        const QVariantList &values)
{
    // The list's own filter is left out, since this WHERE takes its place. `ids` has to bring its
    // own parentheses, and its placeholders must match `values` in number and order, as the other
    // pieces contain none.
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
        // Noted before the row can be skipped below: a reversal whose own invoice or warehouse is
        // missing still marks its event as reversed, as the EXISTS of stockEventList does.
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
        // Set after the whole table has been read, because a reversal may come later than the
        // event it reverses. If row 5 is reversed by row 9, the set does not yet hold row 5's id
        // when row 5 is read.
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
        // A direction other than "sale" gives false, and so does a missing one.
        event.sale = query.value(7).toString() == QStringLiteral("sale");
        event.reversed = query.value(8).toLongLong() != 0;
        events.push_back(event);
    }
    return events;
}

} // namespace

// An empty id means the whole book, joined in memory from the invoice headings; any other id goes
// through SQL and its filter. Both paths must agree in rows, order and fields.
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
    // The column is written with the alias e that stockEventList gives its table; the bare name
    // would not be tied to that table.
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
        // The number is not a stored text but derived from the rowid: row 17 is shown as "NK-17".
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

// An empty id hands out a copy of the list behind keptReturns(), so the caller may change its
// vector freely; one invoice's returns are read from the database on each call.
std::vector<InvoiceReturn> InvoiceRepository::invoiceReturns(const QString &invoiceId) const
{
    if (invoiceId.isEmpty())
        return *keptReturns();
    QSqlQuery query = invoiceFiltered(db, returnList, invoiceId);
    return readReturns(query);
}

std::vector<InvoiceReturn> InvoiceRepository::everyReturn() const
{
    // The empty id selects the unfiltered form, read in table order and sorted by the statement.
    QSqlQuery query = invoiceFiltered(db, returnList, QString());
    return readReturns(query);
}

std::vector<InvoiceReturn> InvoiceRepository::invoiceReturnsAmong(const QString &invoiceIds,
                                                                  const QVariantList &values) const
{
    QSqlQuery query = invoicesAmong(db, returnList, "r.invoice_id", invoiceIds, values);
    return readReturns(query);
}
