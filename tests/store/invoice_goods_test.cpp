/*
 * Drives an InvoiceRepository on temporary company books through the goods side of invoices:
 * issuing or receiving stock for a posted invoice, undoing that movement, and the refusals around
 * both. The refusal table shares one shop, built once with an invoice for each state, and compares
 * balances and row counts before and after so its rows stay independent. The other tests build
 * their own shop, receive stock, post invoices, fulfil them and read back balances, events and
 * cost journals. Quantities are in thousandths of a unit and money in hundredths, so 2000 at 250
 * is 2.000 units worth 5.00. Dates count from an invoice day ten days back, which leaves room for
 * later movements that are not yet in the future.
 */
#include "store/invoice_repository.h"
#include "support/goods_fixture.h"
#include "support/outcome.h"
#include "support/period_history.h"
#include "support/raw_books.h"
#include "support/posting_fixture.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QTest>
#include <memory>

using testsupport::goodsPurchase;
using testsupport::goodsSale;
using testsupport::itemLine;
using testsupport::receiveStock;
using testsupport::refusal;
using testsupport::savedItem;
using testsupport::savedWarehouse;

namespace {

// Read once at start-up, so every date in a run derives from the same day. The largest offset from
// day0 is five days, and tomorrow is written as today.addDays(1) where a future date is wanted.
const QDate today = QDate::currentDate();
const QDate day0 = today.addDays(-10);

// Flattens events to text so that a whole list, order included, is compared in one check. Ids
// differ from run to run, so reversalOf is reduced to "yes" or "-". An issue worth 6.67 reads "S-1
// Magazina M <date> 667 sale rev=-", with " reversed" added once it has been undone.
QStringList render(const std::vector<InvoiceStockEvent> &events)
{
    QStringList out;
    for (const InvoiceStockEvent &e : events)
        out << QStringLiteral("%1 %2 %3 %4 %5 rev=%6")
                       .arg(e.invoiceNumber, e.warehouseName, e.date.toString(Qt::ISODate))
                       .arg(e.value)
                       .arg(e.sale ? QStringLiteral("sale") : QStringLiteral("purchase"),
                            e.reversalOf.isEmpty() ? QStringLiteral("-") : QStringLiteral("yes"))
                   + (e.reversed ? QStringLiteral(" reversed") : QString());
    return out;
}

// The journals derived from stock, as kind, amount and description.
QStringList costJournals(const InvoiceRepository &store)
{
    // The prefix takes in both "cogs" and "cogs_reversal". The first line is read as the debit and
    // the second as the credit, so an entry needs at least two lines, and swapped accounts show up
    // in the text. The order is that of journals().
    QStringList out;
    for (const JournalEntry &e : store.journals())
        if (e.kind.startsWith(QLatin1String("cogs")))
            out << QStringLiteral("%1 %2 %3 %4/%5 %6").arg(e.kind, e.description, QString::fromStdString(e.lines[0].account))
                       .arg(e.lines[0].debit).arg(e.lines[1].credit)
                       .arg(QString::fromStdString(e.lines[1].account));
    return out;
}

// Compares the type of the first account with this code. False means either that the code is
// absent or that it carries another type.
bool hasAccount(const InvoiceRepository &store, const QString &code, const QString &type)
{
    for (const Account &account : store.accounts())
        if (account.code == code)
            return account.type == type;
    return false;
}

} // namespace

class InvoiceGoodsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void fulfilmentRefuses_data();
    void fulfilmentRefuses();
    void purchaseReceivesAtInventoryDebit_data();
    void purchaseReceivesAtInventoryDebit();
    void saleIssuesAtAverageCost();
    void zeroValueSaleAddsNoAccount();
    void reversalRestoresEveryPair();
    void reversalWaitsForLaterMovements();
    void invoiceReversalWaitsForGoods();
    void closedPeriodRefusesEveryAct();
    void everyInvoicesEventsNewestFirst();

private:
    // One shop shared by the refusals, which must leave it as it was.
    std::unique_ptr<testsupport::TempCompany> company;
    // Declared after company, so it is also destroyed first and lets go of the books before their
    // temporary home disappears.
    std::unique_ptr<InvoiceRepository> store;
    Warehouse main, branch;
    QHash<QString, QString> invoices; // by the row's name for it
};

// "main" holds 3.000 units of P worth 10.00 and a unit of Q; invoices dated ten days ago
// in the states the refusals tell apart.
void InvoiceGoodsTest::initTestCase()
{
    company = std::make_unique<testsupport::TempCompany>();
    store = std::make_unique<InvoiceRepository>(company->path());
    InvoiceRepository &books = *store;
    // Only M receives stock. B stays empty, so a sale from it is already short at the first line.
    main = savedWarehouse(books, QStringLiteral("M"));
    branch = savedWarehouse(books, QStringLiteral("B"));
    const Item p = savedItem(books, QStringLiteral("P"));
    const Item q = savedItem(books, QStringLiteral("Q"));
    // S is saved with the service kind, while P, Q and X take the helper's default and act as
    // products. X is not const because its kind changes further down.
    const Item s = savedItem(books, QStringLiteral("S"), QStringLiteral("Shërbim"));
    Item x = savedItem(books, QStringLiteral("X"));
    // The last number before the date is a unit cost: 1.000 at 5.00 plus 2.000 at 2.50 gives 3.000
    // units worth 10.00. The two different costs make the average a fraction, so rounding comes
    // into play.
    receiveStock(books, p, main, 1000, 500, day0);
    receiveStock(books, p, main, 2000, 250, day0);
    receiveStock(books, q, main, 1000, 100, day0);

    // Posted with default options instead of through goodsPurchase, which leaves it off the
    // inventory account that a goods receipt requires.
    InvoiceDraft onCost = testsupport::savedInvoice(books, InvoiceDirection::Purchase, QStringLiteral("F-6000"),
                                                    day0, {itemLine(p, 1000, 10000, 2000)});
    books.postInvoice(onCost, PostingOptions{});
    invoices.insert(QStringLiteral("purchase posted on 6000"), onCost.id);
    // The product line is worth 10000 net and the service adds 3000, so the products alone cannot
    // account for an inventory debit that covers both lines.
    invoices.insert(QStringLiteral("purchase with a service on 1300"),
                    goodsPurchase(books, QStringLiteral("F-1300"), day0,
                                  {itemLine(p, 1000, 10000, 2000), itemLine(s, 1000, 3000, 2000)}, true).id);
    // The first line could be issued and only the second is short, so the refusal comes after work
    // has begun and shows that the first line is undone with it.
    invoices.insert(QStringLiteral("second line above the stock"),
                    goodsSale(books, QStringLiteral("S-1"), day0,
                              {itemLine(p, 1000, 800, 2000), itemLine(p, 3000, 800, 2000)}).id);
    // The catalogue line has to stay first. With a good warehouse the second line is refused for
    // having no item, but with an unknown warehouse the first line fails earlier, and the order is
    // what tells the two rows apart.
    invoices.insert(QStringLiteral("purchase line typed by hand"),
                    goodsPurchase(books, QStringLiteral("F-HAND"), day0,
                                  {itemLine(p, 1000, 1000, 0), testsupport::invoiceLine(1000, 800, 0)}, false).id);
    invoices.insert(QStringLiteral("line typed by hand"),
                    goodsSale(books, QStringLiteral("S-2"), day0,
                              {itemLine(p, 1000, 800, 2000), testsupport::invoiceLine(1000, 800, 2000)}).id);
    // Only the unit is changed. The item still exists in the catalogue, so the refusal can come
    // from nothing but the unit comparison.
    accounting::InvoiceLine inKilos = itemLine(p, 1000, 800, 2000);
    inKilos.unit = "kg";
    invoices.insert(QStringLiteral("unit other than the catalogue's"),
                    goodsSale(books, QStringLiteral("S-3"), day0, {inKilos}).id);
    invoices.insert(QStringLiteral("services only"),
                    goodsSale(books, QStringLiteral("S-4"), day0, {itemLine(s, 1000, 800, 2000)}).id);
    invoices.insert(QStringLiteral("product since made a service"),
                    goodsSale(books, QStringLiteral("S-5"), day0, {itemLine(x, 1000, 800, 2000)}).id);
    // Must follow the posting of S-5: the invoice is made while X is a product, and the catalogue
    // changes under it afterwards. Fulfilment is thus checked against the catalogue as it is now.
    x.kind = QStringLiteral("Shërbim");
    books.saveItem(x);
    invoices.insert(QStringLiteral("draft"),
                    testsupport::savedInvoice(books, InvoiceDirection::Sale, QStringLiteral("S-6"), day0,
                                              {itemLine(p, 1000, 800, 2000)}).id);
    // No goods have moved for S-7, so its reversal has no stock movement to wait for and may carry
    // the invoice's own date.
    const InvoiceDraft reversed = goodsSale(books, QStringLiteral("S-7"), day0, {itemLine(p, 1000, 800, 2000)});
    books.reverseInvoice(reversed.id, day0, QStringLiteral("Gabim"));
    invoices.insert(QStringLiteral("reversed invoice"), reversed.id);
    const InvoiceDraft active = goodsSale(books, QStringLiteral("S-8"), day0, {itemLine(p, 1000, 800, 2000)});
    // Takes 1.000 of P for good, so the refusal rows find 2.000 units in M, not the 3.000
    // received. S-1 then leaves 1.000 after its first line and asks for 3.000 with its second.
    books.fulfillInvoice(active.id, main.id, day0);
    invoices.insert(QStringLiteral("second active movement"), active.id);
    // Goes out five days ago and comes back three days ago, which leaves a gap for a date that
    // follows the issue but precedes the reversal. Using Q keeps P's balance out of it, and the
    // reversal returns the single unit.
    const InvoiceDraft again = goodsSale(books, QStringLiteral("S-9"), day0, {itemLine(q, 1000, 800, 2000)});
    const QString issue = books.fulfillInvoice(again.id, main.id, today.addDays(-5));
    books.reverseInvoiceStock(issue, today.addDays(-3));
    invoices.insert(QStringLiteral("fulfilment before the reversal"), again.id);
}

void InvoiceGoodsTest::cleanupTestCase()
{
    // The repository goes before the company whose path it was opened on, the same order in which
    // the members would be destroyed.
    store.reset();
    company.reset();
}

void InvoiceGoodsTest::fulfilmentRefuses_data()
{
    QTest::addColumn<QString>("invoice"); // a name of initTestCase, or an id as it stands
    QTest::addColumn<QString>("warehouse"); // "M", "B", "X" for one that does not exist, or none
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    // Each text begins with the exception type that refusal() puts in front of the message, so a
    // row fixes the kind of error as well as its wording. This one covers three causes: not
    // posted, already reversed, or dated before the invoice.
    const QString postedFirst =
        QStringLiteral("invalid_argument: Kërkohet faturë e kontabilizuar dhe datë jo para faturës.");
    const QString warehouseAndDate =
        QStringLiteral("invalid_argument: Zgjidhni magazinën dhe një datë jo në të ardhmen.");
    const QString catalogue = QStringLiteral("invalid_argument: Të gjithë rreshtat duhet të jenë zgjedhur nga katalogu.");
    const QString mismatch =
        QStringLiteral("invalid_argument: Produkti ose njësia e faturës nuk përputhen me katalogun.");
    // Stops at the item's name because the check compares prefixes, so whatever follows in the
    // message is left open.
    const QString shortOfP = QStringLiteral("invalid_argument: Stok i pamjaftueshëm: Artikulli P");

    QTest::newRow("purchase posted on 6000") << "purchase posted on 6000" << "M" << day0
        << "invalid_argument: Për hyrje stoku, fatura e blerjes duhet të jetë kontabilizuar në 1300 Inventari.";
    QTest::newRow("purchase with a service on 1300") << "purchase with a service on 1300" << "M" << day0
        << "invalid_argument: Vlera e produkteve nuk përputhet me debitin e inventarit. "
           "Ndani shërbimet në një faturë tjetër.";
    QTest::newRow("second line above the stock") << "second line above the stock" << "M" << day0 << shortOfP;
    // The same invoice as the row above, but against the warehouse that never received anything,
    // so it fails at the first line instead of the second.
    QTest::newRow("empty warehouse") << "second line above the stock" << "B" << day0 << shortOfP;
    QTest::newRow("line typed by hand") << "line typed by hand" << "M" << day0 << catalogue;
    QTest::newRow("purchase line typed by hand") << "purchase line typed by hand" << "M" << day0 << catalogue;
    // The first line's row reaches the database, which refuses it, before the second line is.
    QTest::newRow("unknown warehouse before a line typed by hand")
        << "purchase line typed by hand" << "X" << day0
        << QStringLiteral("runtime_error: Regjistrimi lidhet me diçka që nuk ekziston në libër ose që përdoret ende. Asgjë nuk u ruajt.");
    QTest::newRow("unit other than the catalogue's") << "unit other than the catalogue's" << "M" << day0 << mismatch;
    QTest::newRow("product since made a service") << "product since made a service" << "M" << day0 << mismatch;
    QTest::newRow("services only") << "services only" << "M" << day0
                                   << QStringLiteral("invalid_argument: Fatura nuk përmban produkte.");
    QTest::newRow("draft") << "draft" << "M" << day0 << postedFirst;
    QTest::newRow("reversed invoice") << "reversed invoice" << "M" << day0 << postedFirst;
    // This row and the next three reuse an invoice that is short of stock in any case. Getting the
    // date or warehouse message instead shows that those checks come before the stock is looked
    // at.
    QTest::newRow("before the invoice") << "second line above the stock" << "M" << day0.addDays(-1) << postedFirst;
    QTest::newRow("tomorrow") << "second line above the stock" << "M" << today.addDays(1) << warehouseAndDate;
    QTest::newRow("no warehouse") << "second line above the stock" << "" << day0 << warehouseAndDate;
    QTest::newRow("no date") << "second line above the stock" << "M" << QDate() << warehouseAndDate;
    // The date is valid and 2.000 of P remain, enough for this sale of 1.000, so the movement that
    // already stands is the only obstacle.
    QTest::newRow("second active movement") << "second active movement" << "M" << today
                                            << QStringLiteral("invalid_argument: Fatura ka tashmë një lëvizje aktive.");
    // Four days ago lies after both the invoice and its first issue, but before the reversal three
    // days ago. The whole goods history sets the earliest date, not just the invoice.
    QTest::newRow("fulfilment before the reversal") << "fulfilment before the reversal" << "M" << today.addDays(-4)
        << QStringLiteral("invalid_argument: Data paraprin historikun e stokut të faturës.");
    // No invoice was stored under this name, so the lookup passes the text on as the id itself.
    QTest::newRow("unknown invoice") << "nuk-ekziston" << "M" << today
                                     << QStringLiteral("runtime_error: Fatura nuk u gjet.");
}

void InvoiceGoodsTest::fulfilmentRefuses()
{
    QFETCH(QString, invoice);
    QFETCH(QString, warehouse);
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    // Taken before the attempt and compared after it. Balances alone would not reveal a leftover
    // event or a pair of rows that cancel out, so both tables are counted as well.
    const QStringList balances = testsupport::balanceTexts(store->stockBalances());
    const int rows = testsupport::rowCount(company->raw(), QStringLiteral("stock_movements"));
    const int events = testsupport::rowCount(company->raw(), QStringLiteral("invoice_stock_events"));
    // "X" becomes an id that no warehouse has, which gets past the check for a chosen warehouse
    // and fails only in the database. Any other text, such as the empty one, becomes a null id.
    const QString warehouseId = warehouse == QLatin1String("M")   ? main.id
                                : warehouse == QLatin1String("B") ? branch.id
                                : warehouse == QLatin1String("X") ? QStringLiteral("nuk-ekziston")
                                                                  : QString();
    // A name missing from the map is its own default and is used as an id. If nothing is thrown,
    // refusal() gives an empty string, which cannot start with the expected text, so a fulfilment
    // that goes through fails the row.
    const QString how = refusal([&] { store->fulfillInvoice(invoices.value(invoice, invoice), warehouseId, date); });
    QVERIFY2(how.startsWith(expected), qPrintable(how));
    QCOMPARE(testsupport::balanceTexts(store->stockBalances()), balances);
    QCOMPARE(testsupport::rowCount(company->raw(), QStringLiteral("stock_movements")), rows);
    QCOMPARE(testsupport::rowCount(company->raw(), QStringLiteral("invoice_stock_events")), events);
}

void InvoiceGoodsTest::purchaseReceivesAtInventoryDebit_data()
{
    QTest::addColumn<bool>("recoverVat");
    QTest::addColumn<QStringList>("balances");
    QTest::addColumn<qint64>("value");
    // P is 1.000 at 100.00 and Q is 2.000 at 25.00, so the net values are 10000 and 5000, or 15000
    // together.
    QTest::newRow("VAT recovered: at net")
        << true << QStringList{"P@Magazina M 1000/10000", "Q@Magazina M 2000/5000"} << qint64(15000);
    // With 20% VAT kept in the cost, 10000 becomes 12000 and 5000 becomes 6000. The event value of
    // 18000 is the invoice total.
    QTest::newRow("VAT on cost: at total")
        << false << QStringList{"P@Magazina M 1000/12000", "Q@Magazina M 2000/6000"} << qint64(18000);
}

void InvoiceGoodsTest::purchaseReceivesAtInventoryDebit()
{
    QFETCH(bool, recoverVat);
    QFETCH(QStringList, balances);
    QFETCH(qint64, value);
    testsupport::Shop shop;
    // The names refer to parts of shop itself, not to copies, so books works on the same company
    // that shop holds.
    auto &[file, books, m, p] = shop;
    const Item q = savedItem(books, QStringLiteral("Q"));
    const InvoiceDraft purchase = goodsPurchase(books, QStringLiteral("F-1"), day0,
                                                {itemLine(p, 1000, 10000, 2000), itemLine(q, 2000, 2500, 2000)},
                                                recoverVat);
    const QString id = books.fulfillInvoice(purchase.id, m.id, day0);
    QCOMPARE(testsupport::balanceTexts(books.stockBalances()), balances);
    const std::vector<InvoiceStockEvent> events = books.invoiceStockEvents(purchase.id);
    // Two invoice lines make one event that carries their summed value. The movement rows point
    // back to it through operation, which holds the id that fulfillInvoice returned.
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(events[0].id, id);
    QCOMPARE(events[0].value, value);
    QVERIFY(!events[0].sale);
    QCOMPARE(books.stockMovements()[0].reference, QStringLiteral("Hyrje / F-1"));
    QCOMPARE(books.stockMovements()[0].operation, id);
    // Posting the purchase has already debited inventory, so receiving the goods adds no journal
    // of its own and gives no reason to open the cost account.
    QVERIFY(costJournals(books).isEmpty());
    QVERIFY(!hasAccount(books, QStringLiteral("6010"), QStringLiteral("Expense")));
}

// 2.000 of 3.000 units worth 10.00 go out at 6.67, and the cost of sales appears.
void InvoiceGoodsTest::saleIssuesAtAverageCost()
{
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    // The service comes first in the sale below and moves no stock. It neither blocks the
    // fulfilment nor adds to the cost, unlike in a purchase, where it upsets the inventory debit.
    const Item s = savedItem(books, QStringLiteral("S"), QStringLiteral("Shërbim"));
    receiveStock(books, p, m, 1000, 500, day0);
    receiveStock(books, p, m, 2000, 250, day0);
    // Checked before the fulfilment, so that finding the account afterwards proves the goods issue
    // opened it and not the setup or the posting of the sale.
    QVERIFY(!hasAccount(books, QStringLiteral("6010"), QStringLiteral("Expense")));
    const InvoiceDraft sale = goodsSale(books, QStringLiteral("S-1"), day0,
                                        {itemLine(s, 1000, 500, 2000), itemLine(p, 2000, 800, 2000)});
    // Dated a day after the invoice, so the event text below shows that the event carries the
    // fulfilment's date.
    books.fulfillInvoice(sale.id, m.id, day0.addDays(1));
    // 2000 of 3000 units worth 1000 is 666.67, rounded to 667. What stays is the difference, 333,
    // and not a rounded share of its own, so the two parts still add up to 1000.
    QCOMPARE(testsupport::balanceTexts(books.stockBalances()), QStringList{"P@Magazina M 1000/333"});
    QCOMPARE(render(books.invoiceStockEvents(QString())),
             QStringList{"S-1 Magazina M " + day0.addDays(1).toString(Qt::ISODate) + " 667 sale rev=-"});
    QCOMPARE(books.stockMovements()[0].reference, QStringLiteral("Dalje / S-1"));
    QVERIFY(hasAccount(books, QStringLiteral("6010"), QStringLiteral("Expense")));
    QCOMPARE(costJournals(books), QStringList{"cogs Kosto e mallrave të shitura / S-1 6010 667/667 1300"});
}

void InvoiceGoodsTest::zeroValueSaleAddsNoAccount()
{
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    // Goods received at no cost have an average of zero, so the issue is worth nothing. The event
    // is still recorded because units moved, but no journal is written and account 6010 is not
    // opened.
    receiveStock(books, p, m, 2000, 0, day0);
    const InvoiceDraft sale = goodsSale(books, QStringLiteral("S-1"), day0, {itemLine(p, 2000, 800, 2000)});
    books.fulfillInvoice(sale.id, m.id, day0);
    QCOMPARE(books.invoiceStockEvents(sale.id).at(0).value, qint64(0));
    QVERIFY(!hasAccount(books, QStringLiteral("6010"), QStringLiteral("Expense")));
    QVERIFY(costJournals(books).isEmpty());
}

// Two lines of one item and one of another: undone last row first, every pair is back
// exactly where it stood, and the cost of sales is reversed by the same amount.
void InvoiceGoodsTest::reversalRestoresEveryPair()
{
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    const Item q = savedItem(books, QStringLiteral("Q"));
    receiveStock(books, p, m, 1000, 500, day0);
    receiveStock(books, p, m, 2000, 250, day0);
    // Together with P at 3000/1000 this puts Q at 3000/999. Neither divides evenly by the sale's
    // quantities, so an inexact undo would show as a difference of one hundredth.
    receiveStock(books, q, m, 3000, 333, day0);
    const QStringList before = testsupport::balanceTexts(books.stockBalances());
    const InvoiceDraft sale = goodsSale(books, QStringLiteral("S-1"), day0,
                                        {itemLine(p, 1000, 800, 2000), itemLine(q, 1500, 800, 2000),
                                         itemLine(p, 1000, 800, 2000)});
    // The lines are costed in turn: P gives 333 of 1000, leaving 667; Q gives 500 of 999 (499.5
    // rounded up), leaving 499; P then gives 334 of 667 (333.5 rounded up), leaving 333. The total
    // is 1167.
    const QString issue = books.fulfillInvoice(sale.id, m.id, day0);
    QCOMPARE(testsupport::balanceTexts(books.stockBalances()), (QStringList{"P@Magazina M 1000/333", "Q@Magazina M 1500/499"}));
    books.reverseInvoiceStock(issue, day0.addDays(2));
    QCOMPARE(testsupport::balanceTexts(books.stockBalances()), before);
    // The reversal keeps the positive value and the "sale" side of the movement it undoes. Only
    // the link in reversalOf sets it apart, while the original stays in the list and is flagged.
    QCOMPARE(render(books.invoiceStockEvents(sale.id)),
             (QStringList{"S-1 Magazina M " + day0.addDays(2).toString(Qt::ISODate) + " 1167 sale rev=yes",
                          "S-1 Magazina M " + day0.toString(Qt::ISODate) + " 1167 sale rev=- reversed"}));
    const std::vector<StockMovement> rows = books.stockMovements();
    // The newest movement comes first. Undoing an issue is booked as a receipt, hence the kind.
    QCOMPARE(rows[0].reference, QStringLiteral("Stornim stoku / S-1"));
    QCOMPARE(rows[0].kind, QStringLiteral("receive"));
    QCOMPARE(costJournals(books),
             (QStringList{"cogs_reversal Stornim kostoje / S-1 1300 1167/1167 6010",
                          "cogs Kosto e mallrave të shitura / S-1 6010 1167/1167 1300"}));
    // Once reversed, the goods may go out again, dated on or after the reversal.
    books.fulfillInvoice(sale.id, m.id, day0.addDays(2));
    // The first issue, its reversal and the new issue all stay on record. A second fulfilment adds
    // to the history instead of reviving the old event.
    QCOMPARE(books.invoiceStockEvents(sale.id).size(), std::size_t(3));
}

void InvoiceGoodsTest::reversalWaitsForLaterMovements()
{
    testsupport::TempCompany shop;
    InvoiceRepository books(shop.path());
    const Warehouse m = savedWarehouse(books, QStringLiteral("M"));
    const Warehouse b = savedWarehouse(books, QStringLiteral("B"));
    const Item p = savedItem(books, QStringLiteral("P"));
    const Item q = savedItem(books, QStringLiteral("Q"));
    receiveStock(books, p, m, 3000, 500, day0);
    receiveStock(books, q, m, 1000, 500, day0);
    const InvoiceDraft first = goodsSale(books, QStringLiteral("S-1"), day0, {itemLine(p, 1000, 800, 2000)});
    const InvoiceDraft second = goodsSale(books, QStringLiteral("S-2"), day0, {itemLine(p, 1000, 800, 2000)});
    // Both issues draw on P in M, and the second is a day later. That makes it the later movement
    // that blocks undoing the first, while nothing blocks undoing the second.
    const QString firstIssue = books.fulfillInvoice(first.id, m.id, day0.addDays(1));
    const QString secondIssue = books.fulfillInvoice(second.id, m.id, day0.addDays(2));
    // Another item in the same warehouse and the same item elsewhere do not stand in the way.
    books.moveStock(testsupport::stockRequest(2, q, m, 500, day0.addDays(3)));
    receiveStock(books, p, b, 1000, 500, day0.addDays(3));

    const QString noActive = QStringLiteral("invalid_argument: Nuk u gjet një lëvizje aktive.");
    // The refused attempts come before the one that succeeds because they need both issues still
    // standing. Had one of those on secondIssue gone through, the successful call below would find
    // no active movement.
    QCOMPARE(refusal([&] { books.reverseInvoiceStock(firstIssue, day0.addDays(4)); }),
             QStringLiteral("invalid_argument: Ka lëvizje të mëvonshme për këtë stok. "
                            "Stornimi do të ndryshonte koston historike."));
    // One day after the invoice but one day before the second issue itself, so the movement's own
    // date is the limit here.
    QCOMPARE(refusal([&] { books.reverseInvoiceStock(secondIssue, day0.addDays(1)); }),
             QStringLiteral("invalid_argument: Data paraprin lëvizjen origjinale."));
    QCOMPARE(refusal([&] { books.reverseInvoiceStock(secondIssue, today.addDays(1)); }),
             QStringLiteral("invalid_argument: Data nuk është e vlefshme."));
    QCOMPARE(refusal([&] { books.reverseInvoiceStock(QStringLiteral("nuk-ekziston"), today); }), noActive);
    QCOMPARE(refusal([&] { books.reverseInvoiceStock(secondIssue, day0.addDays(4)); }), QString());
    QCOMPARE(refusal([&] { books.reverseInvoiceStock(secondIssue, day0.addDays(4)); }), noActive);
    // The newest event of this invoice is the reversal just made. It is no active movement either,
    // so an undo cannot itself be undone; the goods go out again through a new fulfilment.
    const QString reversal = books.invoiceStockEvents(second.id).at(0).id;
    QCOMPARE(refusal([&] { books.reverseInvoiceStock(reversal, day0.addDays(4)); }), noActive);
}

// The books refuse an invoice reversal while its goods movement stands, or dated before
// the goods' history, both in the store and when sealed past it.
void InvoiceGoodsTest::invoiceReversalWaitsForGoods()
{
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    receiveStock(books, p, m, 3000, 500, day0);
    const InvoiceDraft sale = goodsSale(books, QStringLiteral("S-1"), day0, {itemLine(p, 1000, 800, 2000)});
    const QString issue = books.fulfillInvoice(sale.id, m.id, day0.addDays(1));
    // Kept without the exception type because the same sentence is expected from two places: the
    // repository, where refusal() adds the type, and the hand-made seal, whose answer starts with
    // the sentence itself.
    const QString goodsFirst = QStringLiteral("Stornoni fillimisht lëvizjen e stokut.");
    const QString stockHistory = QStringLiteral("Data nuk mund të paraprijë historikun e stokut.");
    QCOMPARE(refusal([&] { books.reverseInvoice(sale.id, day0.addDays(5), QStringLiteral("Gabim")); }),
             QStringLiteral("invalid_argument: ") + goodsFirst);
    QVERIFY(testsupport::sealReversalByHand(shop.company, sale.id, day0.addDays(5)).startsWith(goodsFirst));

    books.reverseInvoiceStock(issue, day0.addDays(3));
    // Day two is after the issue on day one but before the goods came back on day three, so it is
    // refused. Day three itself is accepted, since equal dates are allowed.
    QCOMPARE(refusal([&] { books.reverseInvoice(sale.id, day0.addDays(2), QStringLiteral("Gabim")); }),
             QStringLiteral("invalid_argument: ") + stockHistory);
    QVERIFY(testsupport::sealReversalByHand(shop.company, sale.id, day0.addDays(2)).startsWith(stockHistory));
    QCOMPARE(refusal([&] { books.reverseInvoice(sale.id, day0.addDays(3), QStringLiteral("Gabim")); }), QString());
    // The goods movement is already undone and the date is acceptable, so what stops this
    // fulfilment is the invoice's own reversal.
    QCOMPARE(refusal([&] { books.fulfillInvoice(sale.id, m.id, day0.addDays(3)); }),
             QStringLiteral("invalid_argument: Kërkohet faturë e kontabilizuar dhe datë jo para faturës."));
}

// Closed books refuse each stock act at its first row, and nothing of it is kept.
void InvoiceGoodsTest::closedPeriodRefusesEveryAct()
{
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    receiveStock(books, p, m, 3000, 500, day0);
    const InvoiceDraft issued = goodsSale(books, QStringLiteral("S-1"), day0, {itemLine(p, 1000, 800, 2000)});
    const InvoiceDraft waiting = goodsSale(books, QStringLiteral("S-2"), day0, {itemLine(p, 1000, 800, 2000)});
    const QString issue = books.fulfillInvoice(issued.id, m.id, day0.addDays(1));
    // Closing comes last in the setup, because the receipt, the invoices and the issue all carry
    // dates up to day one, inside the period being closed.
    testsupport::rawRun(shop.company.raw(),
                        {testsupport::periodEvent(0, "close", day0.addDays(3).toString(Qt::ISODate))});
    // Later than the issue on day one, so undoing it is not refused for preceding the original,
    // and still before the closing date on day three.
    const QDate closed = day0.addDays(2);
    const QString locked =
        QStringLiteral("runtime_error: Data është e pavlefshme ose periudha është e mbyllur. Rihapeni me arsye.");
    const auto refusedWith = [&](const auto &act) {
        const QString how = refusal(act);
        return how.startsWith(locked) ? QString() : how;
    };
    QCOMPARE(refusedWith([&] { receiveStock(books, p, m, 1000, 500, closed); }), QString());
    QCOMPARE(refusedWith([&] { books.fulfillInvoice(waiting.id, m.id, closed); }), QString());
    QCOMPARE(refusedWith([&] { books.reverseInvoiceStock(issue, closed); }), QString());
    QCOMPARE(refusedWith([&] { books.recordReturn(issued.id, closed, QStringLiteral("Kthim"), {{0, 1000}}); }),
             QString());
    // 3.000 units worth 15.00 less the one issue of 1.000 at 5.00. The figure would differ if the
    // receipt, the second issue or the stock reversal had been kept.
    QCOMPARE(testsupport::balanceTexts(books.stockBalances()), QStringList{"P@Magazina M 2000/1000"});
    QCOMPARE(books.invoiceStockEvents(QString()).size(), std::size_t(1));
    QVERIFY(books.invoiceReturns(QString()).empty());
}

// The events of all invoices: by date, then the later written first, reversals flagged; an
// event whose warehouse is gone (written past the program) is left out, as for one invoice.
void InvoiceGoodsTest::everyInvoicesEventsNewestFirst()
{
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    // 9.000 units at an even 1.00 each, so every issue of 1.000 is worth exactly 100 and the lists
    // below differ only in order, number and flags.
    receiveStock(books, p, m, 9000, 100, day0);
    std::vector<InvoiceDraft> sales;
    for (const QString &number : {QStringLiteral("S-1"), QStringLiteral("S-2"), QStringLiteral("S-3")})
        sales.push_back(goodsSale(books, number, day0, {itemLine(p, 1000, 800, 2000)}));
    // All three issues share one date, so only the order of writing can rank them. S-3 is issued
    // last, which leaves no later movement of P in M to stop its reversal.
    const QString first = books.fulfillInvoice(sales[0].id, m.id, day0.addDays(2));
    books.fulfillInvoice(sales[1].id, m.id, day0.addDays(2));
    books.reverseInvoiceStock(books.fulfillInvoice(sales[2].id, m.id, day0.addDays(2)), day0.addDays(3));
    // Two guards must go before the event can name a warehouse that does not exist: SQLite's
    // foreign key check and the trigger on updates to this table.
    testsupport::rawRun(shop.company.raw(),
                        {QStringLiteral("PRAGMA foreign_keys=OFF"), QStringLiteral("DROP TRIGGER invoice_stock_lock_UPDATE"),
                         QStringLiteral("UPDATE invoice_stock_events SET warehouse_id='gone' WHERE id='%1'").arg(first)});
    const QString d2 = day0.addDays(2).toString(Qt::ISODate);
    // S-1 is missing because its event now points at no warehouse. S-3's reversal leads by its
    // later date, then S-3 comes before S-2 because it was written later.
    const QStringList expected = {"S-3 Magazina M " + day0.addDays(3).toString(Qt::ISODate) + " 100 sale rev=yes",
                                  "S-3 Magazina M " + d2 + " 100 sale rev=- reversed",
                                  "S-2 Magazina M " + d2 + " 100 sale rev=-"};
    QCOMPARE(render(books.invoiceStockEvents(QString())), expected);
    // Asks invoice by invoice, last sale first, and joins the answers: two lines for S-3, one for
    // S-2, none for S-1. This matches the combined list because the sales were fulfilled in the
    // order they were made.
    QStringList each;
    for (auto sale = sales.rbegin(); sale != sales.rend(); ++sale)
        each << render(books.invoiceStockEvents(sale->id));
    QCOMPARE(each, expected);
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated meta-object code has to be
// included here, after the class definition, for the slots to be found and run.
VELTORA_TEST(InvoiceGoodsTest)
#include "invoice_goods_test.moc"
