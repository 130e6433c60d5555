/*
 * Turns the product lines of a posted invoice into signed warehouse stock rows, and later undoes
 * them or takes part of them back. One id ties an act together: fulfillInvoice writes its rows
 * with the event's id as their operation, and the other two writing methods find those rows again
 * by that id. An active event, one that is not a reversal and has not been reversed, must exist
 * before goods can be reversed or returned. The writing methods check the state, load the stock
 * positions, append rows line by line against those running positions, add the summary record and
 * commit last.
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

// The goods of posted invoices received and issued in one reversible act, and returns with
// their credit notes.

using namespace stockrows;
using storesql::execute;

namespace {

// Takes one bound value, the invoice id. It is nested inside the IN of lineItems and also handed
// to positions, so it must stay a query of one column.
const char *const invoiceLineItems =
    "SELECT DISTINCT item_id FROM invoice_lines WHERE invoice_id=? AND item_id IS NOT NULL";
// Takes one bound value, the id of the event whose rows are being undone.
const char *const operationItems = "SELECT DISTINCT item_id FROM stock_movements WHERE operation=?";

// An empty reversalOf is written as NULL, not as an empty text. The queries for an active event
// test reversal_of IS NULL, so an event stored with '' could never be reversed or have goods
// returned.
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
    // An item that an invoice line names but the catalogue lacks is simply absent from the result;
    // fulfillInvoice notices this when it looks the line's item up.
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
    // The 0 also covers an invoice without a sealed posting. fulfillInvoice asks for a debit of at
    // least 1 on a purchase, so 0 leads to a refusal there and never to goods received at no
    // value.
    return query.next() ? query.value(0).toLongLong() : 0;
}

// Quantity and value carry the sign of the movement: an issue of 3 units worth 1500 is held as -3
// and -1500.
struct ActRow {
    QString itemId;
    qint64 quantity = 0;
    qint64 value = 0;
};

// The stock rows of one act in insertion order.
std::vector<ActRow> actRows(const QSqlDatabase &db, const QString &operation)
{
    // The order by seq matters to both callers: the reversal walks the rows backwards, and
    // recordReturn pairs them by rank with the invoice's product lines.
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT item_id,qty,value FROM stock_movements WHERE operation=? ORDER BY seq"), {operation});
    run(query);
    std::vector<ActRow> rows;
    while (query.next())
        rows.push_back({query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toLongLong()});
    return rows;
}

} // namespace

// Receives a purchase or issues a sale in one event and returns the event's id. A sale's value
// comes from the stock position, a purchase's from the invoice lines, and a purchase must then add
// up to the debit of its posting.
QString InvoiceRepository::fulfillInvoice(const QString &invoiceId, const QString &warehouseId, const QDate &date)
{
    if (!storesql::storableDate(date) || date > QDate::currentDate() || warehouseId.isEmpty())
        throw std::invalid_argument("Zgjidhni magazinën dhe një datë jo në të ardhmen.");
    storesql::Transaction tx(db);
    const InvoiceDraft invoice = load(invoiceId);
    if (invoice.status != invoicestatus::posted || date < invoice.date)
        throw std::invalid_argument("Kërkohet faturë e kontabilizuar dhe datë jo para faturës.");
    // An invoice has at most one active event, but goods can move again once that event is
    // reversed. The new date may not precede any earlier event, reversals included: received on
    // day 3 and reversed on day 10, they can be received again from day 10 on.
    for (const InvoiceStockEvent &event : invoiceStockEvents(invoiceId)) {
        if (event.reversalOf.isEmpty() && !event.reversed)
            throw std::invalid_argument("Fatura ka tashmë një lëvizje aktive.");
        if (event.date > date)
            throw std::invalid_argument("Data paraprin historikun e stokut të faturës.");
    }

    const bool sale = invoice.direction == InvoiceDirection::Sale;
    // Read for a sale as well, but only the purchase checks below use it.
    const qint64 debit = inventoryDebit(db, invoiceId);
    const accounting::Totals totals = accounting::calculate(invoice.lines);
    // A purchase's goods come in at the value its posting put on "1300": with or without VAT.
    bool atTotal = false;
    if (!sale) {
        // With net 10000 and VAT 2000, a debit of 12000 means the goods come in with VAT, 10000
        // means without, and anything else is refused. For an invoice free of VAT the two sums
        // agree, so this first branch is taken and the line values are the same either way.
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
    // Kept as a changing map because each appended row moves on from the position before it.
    // Looking up an item that is not in it adds a default Position.
    QHash<QString, Position> stock = positions(db, invoiceLineItems, invoiceId, warehouseId);
    StockRows rows(db);
    StockRequest request;
    request.date = date;
    request.reference = (sale ? QStringLiteral("Dalje / ") : QStringLiteral("Hyrje / ")) + invoice.number;
    qint64 eventValue = 0;
    // Tells an invoice of services alone, which passes the loop without a single row, from one
    // that moved goods. An event value of 0 could not tell them apart, since goods may be issued
    // at no cost.
    bool products = false;
    rows.collect([&] {
        for (const accounting::InvoiceLine &line : invoice.lines) {
            constexpr const char *fromCatalogue = "Të gjithë rreshtat duhet të jenë zgjedhur nga katalogu.";
            // Tested before services are skipped, so even a service line must come from the
            // catalogue.
            if (line.itemId.empty())
                throw std::invalid_argument(fromCatalogue);
            // Services have no stock row and add nothing to eventValue. recordReturn relies on
            // this when it pairs rows with product lines.
            if (line.itemKind == "Shërbim")
                continue;
            if (line.itemKind != product)
                throw std::invalid_argument(fromCatalogue);
            request.itemId = QString::fromStdString(line.itemId);
            const auto item = items.constFind(request.itemId);
            if (item == items.constEnd())
                throw std::runtime_error("Artikulli nuk u gjet.");
            // The invoice holds its own copy of kind and unit, and the catalogue may have changed
            // since. A quantity in another unit would be added to stock as if it were the same
            // measure.
            if (item->kind != QLatin1String(product) || item->unit != QString::fromStdString(line.unit))
                throw std::invalid_argument("Produkti ose njësia e faturës nuk përputhen me katalogun.");
            // As the earlier lines left it, so a second line of one item follows the first.
            Position &at = stock[request.itemId];
            qint64 value = 0;
            if (sale) {
                // The test sees what earlier lines left: with 10 in stock, lines of 6 and 5 of one
                // item fail at the second, which finds 4.
                if (at.quantity < line.quantity)
                    throw std::invalid_argument("Stok i pamjaftueshëm: " + item->name.toStdString());
                // The cost depends on the quantity and value in stock before this line, not on the
                // sale price. It must therefore be taken before the append moves the position.
                value = accounting::averageCostShare(line.quantity, at.quantity, at.value);
            } else {
                // Calculated for this line alone; atTotal, settled once for the whole invoice,
                // picks the same side for each line.
                const accounting::Totals amounts = accounting::calculate(line);
                value = atTotal ? amounts.total : amounts.net;
            }
            eventValue = accounting::checkedAdd(eventValue, value);
            // Both amounts are negated for an issue, while eventValue adds them up without sign.
            // The event thus holds a positive value in either direction.
            if (sale)
                rows.append(request, eventId, warehouseId, QStringLiteral("issue"), at, -line.quantity, -value);
            else
                rows.append(request, eventId, warehouseId, QStringLiteral("receive"), at, line.quantity, value);
            products = true;
        }
    });
    if (!products)
        throw std::invalid_argument("Fatura nuk përmban produkte.");
    // A posting that also debits services to the same account fails here: products of 8000 and a
    // service of 2000 give a debit of 10000 but an eventValue of 8000. Accepting it would leave
    // the stock value short of the ledger.
    if (!sale && eventValue != debit)
        throw std::invalid_argument("Vlera e produkteve nuk përputhet me debitin e inventarit. "
                                    "Ndani shërbimet në një faturë tjetër.");
    // A sale whose goods cost nothing needs no cost accounts, so the chart is neither extended nor
    // checked for it.
    if (sale && eventValue > 0) {
        // Only when missing, as INSERT OR IGNORE would: that statement fires the accounts'
        // guards against REPLACE, which refuse a locked 6010 of another name.
        execute(db, QStringLiteral("INSERT INTO accounts(code,name,type) "
                                   "SELECT '6010','Kosto e mallrave të shitura','Expense' "
                                   "WHERE NOT EXISTS(SELECT 1 FROM accounts WHERE code='6010')"));
        // The insert above leaves an existing 6010 alone whatever its type, so the types are
        // checked afterwards. If either account is missing or has the wrong type, the count is
        // below 2 and the event is refused.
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

// Cancels a whole event by writing opposite rows under a new event that points back to it. The
// original rows stay as they are.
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
        // The event must be neither a reversal nor already reversed, so a reversal cannot itself
        // be undone and a second attempt finds no row. An unknown id ends in the same error.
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
        // Rows are compared per item and warehouse, and the event's own are left out; otherwise an
        // invoice with two lines of one item would block its own reversal. Movements of the same
        // item in another warehouse do not count.
        run(later);
        if (later.next())
            throw std::invalid_argument(
                "Ka lëvizje të mëvonshme për këtë stok. Stornimi do të ndryshonte koston historike.");
    }
    const QString reversalId = newId();
    const std::vector<ActRow> rows = actRows(db, eventId);
    // The current positions of the items this event moved, in the warehouse it moved them in.
    QHash<QString, Position> stock = positions(db, operationItems, eventId, warehouseId);
    StockRows writer(db);
    StockRequest request;
    request.date = date;
    request.reference = QStringLiteral("Stornim stoku / ") + invoice.number;
    // Last row first, each negated: every pair returns to where it stood before the event.
    writer.collect([&] {
        // Take 10 units issued as -6 and then -4, so that the stock went 10, 4, 0. Undone from the
        // end it goes 0, 4, 10, through the same positions, with the values following in step.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            request.itemId = row->itemId;
            // A negative original quantity was an issue, so its opposite is recorded as a receipt,
            // and the other way round.
            writer.append(request, reversalId, warehouseId,
                          row->quantity < 0 ? QStringLiteral("receive") : QStringLiteral("issue"),
                          stock[row->itemId], -row->quantity, -row->value);
        }
    });
    // Keeps the original's value without negating it; the filled reversalOf is what marks the
    // event as a reversal. This row also makes the original inactive for later queries.
    addStockEvent(db, reversalId, invoiceId, warehouseId, date, eventValue, eventId);
    tx.commit();
}

// Takes back part of an invoice's goods: it writes the opposite stock rows and a credit note with
// net, tax and cost, and returns the id they share. The goods' value comes from what the active
// event moved, not from the stock's present average.
QString InvoiceRepository::recordReturn(const QString &invoiceId, const QDate &date, const QString &reason,
                                        const std::vector<ReturnLine> &lines)
{
    // The limit of 250 counts the reason as given, outer spaces included, while the trimmed text
    // is what gets stored.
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
        // fulfillInvoice refuses a second active event, so one row is enough. In SQLite the unary
        // plus keeps the reversal_of test from using an index, which leaves the search to the
        // other conditions.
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
        // Ranks advance on products only, since services have no row. For product A, a service and
        // product B, moved becomes the value of row 0, then 0, then the value of row 1.
        const std::vector<ActRow> rows = actRows(db, eventId);
        std::size_t next = 0;
        for (std::size_t i = 0; i < invoice.lines.size(); ++i) {
            if (invoice.lines[i].itemKind != product)
                continue;
            // A missing row or another item at this rank stops the return, as the line would
            // otherwise take the cost of different goods.
            if (next >= rows.size() || rows[next].itemId != QString::fromStdString(invoice.lines[i].itemId))
                throw std::runtime_error("Nuk u gjet kostoja e lëvizjes origjinale.");
            moved[i] = rows[next].value < 0 ? -rows[next].value : rows[next].value;
            ++next;
        }
    }
    // Read before this return is stored, so it counts earlier returns only.
    const std::vector<long long> returned = returnedQuantities(invoiceId);
    const QString returnId = newId();

    const bool sale = invoice.direction == InvoiceDirection::Sale;
    QHash<QString, Position> stock = positions(db, invoiceLineItems, invoiceId, warehouseId);
    StockRows rows(db);
    StockRequest request;
    request.date = date;
    request.reference = QStringLiteral("Kthim / ") + invoice.number;
    // Marks the positions already used in this request. A repeated line would be checked against
    // the same earlier quantity twice: with 4 units left, two entries of 3 would both pass.
    std::vector<char> named(invoice.lines.size(), 0);
    qint64 net = 0;
    qint64 tax = 0;
    qint64 cost = 0;
    rows.collect([&] {
        for (const ReturnLine &wanted : lines) {
            // The order counts: the sign is tested before the conversion to an unsigned index, and
            // the bounds before named is read.
            if (wanted.position < 0 || std::size_t(wanted.position) >= invoice.lines.size() || wanted.quantity < 1
                || named[std::size_t(wanted.position)])
                throw std::invalid_argument("Rresht ose sasi e pavlefshme.");
            const std::size_t at = std::size_t(wanted.position);
            named[at] = 1;
            const accounting::InvoiceLine &line = invoice.lines[at];
            const qint64 before = returned[at];
            // With 10 invoiced and 4 returned earlier, 6 may still come back and 7 are refused.
            // Services cannot be returned here, having moved no goods.
            if (line.itemKind != product || line.quantity - before < wanted.quantity)
                throw std::invalid_argument("Sasia tejkalon sasinë e mbetur për kthim.");
            const accounting::Totals amounts = accounting::calculate(line);
            // Net, VAT and cost are all split by the same three quantities, including the units
            // returned before, so the parts of one line follow one rule.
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
    // The credit may use up the open amount but not pass it: with 3000 outstanding, net 2500 and
    // tax 500 are accepted, while tax 501 is refused. The stock rows were appended before this
    // test, but the transaction has not been committed.
    if (accounting::checkedAdd(net, tax) > summary.outstanding)
        throw std::invalid_argument("Krediti tejkalon shumën e papaguar. Rimbursimet nuk mbështeten ende.");

    // No column names are given, so the values must follow the table's own column order; the same
    // holds for the lines below.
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

// Gives one total per invoice line, indexed by position, with 0 for a line that has had no return.
// recordReturn indexes it side by side with invoice.lines, so the sizes must match.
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
