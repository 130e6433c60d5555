/*
 * Drives the store's stock movements: openings, receipts, issues and transfers, requested as kinds
 * 0 to 3. The refusal rows share one prepared shop, built once before them, and compare balances
 * and row counts around every attempt, so a refusal that wrote something would show. The other
 * tests start from a new shop each and check bounds, the rounding of average cost and the order of
 * the ledger. Quantities are in thousandths of a unit and values in cents.
 */
#include "store/invoice_repository.h"
#include "support/goods_fixture.h"
#include "support/outcome.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QTest>
#include <memory>

// Lets a StockRequest travel through a test data column and QFETCH. It has to stand at global
// scope, before the first use of the type in a column.
Q_DECLARE_METATYPE(StockRequest)

using testsupport::receiveStock;
using testsupport::refusal;
using testsupport::savedItem;
using testsupport::savedWarehouse;
using testsupport::stockRequest;

namespace {

// Read once, so that the prepared rows, the requests and the expected texts are all counted from
// the same day.
const QDate today = QDate::currentDate();

// Turns each movement into one line of text and keeps the store's order, so a single comparison
// covers order, amounts and names.
QStringList render(const std::vector<StockMovement> &movements)
{
    QStringList out;
    // The four texts are filled in by one call, then quantity and value take the two places left.
    for (const StockMovement &m : movements)
        out << QStringLiteral("%1 %2 %3 %4 %5/%6").arg(m.kind, m.item, m.warehouse, m.reference)
                   .arg(m.quantity).arg(m.value);
    return out;
}

} // namespace

// Qt Test runs initTestCase once before the other slots and cleanupTestCase once after them. The
// data slot for the refusals relies on this, as it uses the items and warehouses prepared there.
class StockMovementsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void moveStockRefuses_data();
    void moveStockRefuses();
    void movementsAtTheLimitsPass();
    void issuesTakeTheAverageToTheCent();
    void ledgerListsNewestDateFirst();

private:
    // One shop shared by the refusals, which must leave it as it was.
    std::unique_ptr<testsupport::TempCompany> company;
    // Declared after the company it was opened on, so it is also destroyed before it.
    std::unique_ptr<InvoiceRepository> store;
    Warehouse main, branch, empty;
    Item product, later, service, inactive, emptied;
};

// "main" holds 3.000 units of P worth 10.00 (last row five days ago), 1.000 of L eight
// days ago, 1.000 of the since deactivated I, and Z, issued back to zero; "branch" holds
// L received today.
void StockMovementsTest::initTestCase()
{
    company = std::make_unique<testsupport::TempCompany>();
    store = std::make_unique<InvoiceRepository>(company->path());
    main = savedWarehouse(*store, QStringLiteral("A"));
    branch = savedWarehouse(*store, QStringLiteral("B"));
    empty = savedWarehouse(*store, QStringLiteral("C"));
    product = savedItem(*store, QStringLiteral("P"));
    later = savedItem(*store, QStringLiteral("L"));
    service = savedItem(*store, QStringLiteral("S"), QStringLiteral("Shërbim"));
    inactive = savedItem(*store, QStringLiteral("I"));
    emptied = savedItem(*store, QStringLiteral("Z"));
    // 1.000 at 5.00 and 2.000 at 2.50 are worth 500 cents each, which gives the 3000 for 1000 that
    // the rows on exceeding the balance rely on.
    receiveStock(*store, product, main, 1000, 500, today.addDays(-10));
    receiveStock(*store, product, main, 2000, 250, today.addDays(-5));
    receiveStock(*store, later, main, 1000, 100, today.addDays(-8));
    // This later date in branch, against eight days ago in main, sets up the transfer whose
    // destination refuses.
    receiveStock(*store, later, branch, 1000, 100, today);
    receiveStock(*store, inactive, main, 1000, 100, today.addDays(-10));
    // The stock must come in while the item is still active, because a receipt of an inactive
    // product is refused.
    inactive.active = false;
    store->saveItem(inactive);
    StockRequest opening = stockRequest(0, emptied, main, 1000, today.addDays(-10));
    opening.unitCost = 100;
    store->moveStock(opening);
    // The issue takes out all that the opening brought in. The pair is at zero but has movements,
    // which is different from a pair without any.
    store->moveStock(stockRequest(2, emptied, main, 1000, today.addDays(-10)));
}

void StockMovementsTest::cleanupTestCase()
{
    // The store is closed first, while the company file it works on still exists.
    store.reset();
    company.reset();
}

// Each row is a request with one fault. The variable r is reused, since a row keeps the value it
// had when it was added.
void StockMovementsTest::moveStockRefuses_data()
{
    QTest::addColumn<StockRequest>("movement");
    QTest::addColumn<QString>("expected");
    const QString fill = QStringLiteral(
        "invalid_argument: Zgjidhni magazinën, datën, një sasi pozitive dhe referencën (deri 250 karaktere).");
    const QString twoWarehouses = QStringLiteral("invalid_argument: Zgjidhni dy magazina të ndryshme.");
    const QString aboveStock = QStringLiteral("invalid_argument: Sasia tejkalon stokun në magazinë.");
    const QString beforeLast =
        QStringLiteral("invalid_argument: Data nuk mund të paraprijë lëvizjen e fundit në këtë magazinë.");

    StockRequest r = stockRequest(1, product, main, 1000, today.addDays(1));
    QTest::newRow("tomorrow") << r << fill;
    r = stockRequest(1, product, main, 1000, QDate());
    QTest::newRow("no date") << r << fill;
    QTest::newRow("no quantity") << stockRequest(1, product, main, 0, today) << fill;
    // One above the 100000000 that movementsAtTheLimitsPass gets accepted.
    QTest::newRow("quantity above its bound") << stockRequest(1, product, main, 100000001, today) << fill;
    r = stockRequest(1, product, main, 1000, today);
    // 251 characters with the leading blank and 250 without it, so the length must be taken before
    // trimming.
    r.reference = QStringLiteral(" ") + QString(250, QLatin1Char('r'));
    QTest::newRow("reference of 251 before trimming") << r << fill;
    r.reference = QStringLiteral("   ");
    QTest::newRow("reference of blanks") << r << fill;
    r = stockRequest(1, product, main, 1000, today);
    r.warehouseId.clear();
    QTest::newRow("no warehouse") << r << fill;
    QTest::newRow("transfer to the same warehouse") << [&] {
        StockRequest t = stockRequest(3, product, main, 1000, today);
        t.destinationId = main.id;
        return t;
    }() << twoWarehouses;
    // No destination is set, and this gets the same answer as naming the source warehouse twice.
    QTest::newRow("transfer without destination") << stockRequest(3, product, main, 1000, today) << twoWarehouses;
    r = stockRequest(1, product, main, 1000, today);
    r.itemId = QStringLiteral("nuk-ekziston");
    QTest::newRow("unknown item") << r << QStringLiteral("runtime_error: Artikulli nuk u gjet.");
    QTest::newRow("service") << stockRequest(1, service, main, 1000, today)
                             << QStringLiteral("invalid_argument: Shërbimet nuk kanë stok.");
    QTest::newRow("inactive product received") << stockRequest(1, inactive, main, 1000, today)
                                               << QStringLiteral("invalid_argument: Produkti është joaktiv.");
    // Uses the warehouse without stock, so the refusal cannot come from an opening or movement
    // that already exists there.
    QTest::newRow("inactive product opened") << stockRequest(0, inactive, empty, 1000, today)
                                             << QStringLiteral("invalid_argument: Produkti është joaktiv.");
    r = stockRequest(1, product, main, 1000, today);
    // One above the highest unit cost that movementsAtTheLimitsPass books.
    r.unitCost = 1000000001;
    QTest::newRow("unit cost above its bound")
        << r << QStringLiteral("invalid_argument: Invoice line outside supported limits");
    // Main holds 3000 of this product, so 3001 is the smallest quantity that must fail.
    QTest::newRow("issue above the balance") << stockRequest(2, product, main, 3001, today) << aboveStock;
    QTest::newRow("issue from an empty pair") << stockRequest(2, product, empty, 1, today) << aboveStock;
    QTest::newRow("transfer above the balance") << [&] {
        StockRequest t = stockRequest(3, product, main, 3001, today);
        // A valid destination is needed here; without it the request would fail on the two
        // warehouses before the balance mattered.
        t.destinationId = branch.id;
        return t;
    }() << aboveStock;
    // The last row of this pair is five days old, so six days ago is the nearest date that comes
    // too early.
    QTest::newRow("before the pair's last row") << stockRequest(1, product, main, 1000, today.addDays(-6))
                                                << beforeLast;
    // The outgoing row is written before the destination refuses; both go.
    QTest::newRow("transfer into a later destination") << [&] {
        // Yesterday is fine for main, whose last row is eight days old and whose 1000 covers the
        // 500. Branch received the item today, so only the incoming half is too early.
        StockRequest t = stockRequest(3, later, main, 500, today.addDays(-1));
        t.destinationId = branch.id;
        return t;
    }() << beforeLast;
    // A zero balance does not make a pair new again: the earlier rows are what rule out an
    // opening.
    QTest::newRow("opening of a pair now at zero")
        << stockRequest(0, emptied, main, 1000, today)
        << QStringLiteral("runtime_error: Gjendja fillestare ekziston ose ka lëvizje.");
    QTest::newRow("opening of a pair with stock")
        << stockRequest(0, product, main, 1000, today)
        << QStringLiteral("runtime_error: Gjendja fillestare ekziston ose ka lëvizje.");
    r = stockRequest(1, product, main, 1000, today);
    r.warehouseId = QStringLiteral("nuk-ekziston");
    // An unknown warehouse gets the general message about a link to something that is not in the
    // book, while an unknown item has a message of its own.
    QTest::newRow("unknown warehouse") << r << QStringLiteral("runtime_error: Regjistrimi lidhet me diçka që nuk ekziston në libër ose që përdoret ende. Asgjë nuk u ruajt.");
}

void StockMovementsTest::moveStockRefuses()
{
    QFETCH(StockRequest, movement);
    QFETCH(QString, expected);
    // Balances and row count are taken before the attempt. Together they would reveal both a
    // changed total and a stray row that leaves the totals alone.
    const QStringList balances = testsupport::balanceTexts(store->stockBalances());
    const int rows = testsupport::rowCount(company->raw(), QStringLiteral("stock_movements"));
    const QString how = refusal([&] { store->moveStock(movement); });
    // Only the beginning is compared, so the message may carry further detail after the expected
    // text.
    QVERIFY2(how.startsWith(expected), qPrintable(how));
    QCOMPARE(testsupport::balanceTexts(store->stockBalances()), balances);
    QCOMPARE(testsupport::rowCount(company->raw(), QStringLiteral("stock_movements")), rows);
}

void StockMovementsTest::movementsAtTheLimitsPass()
{
    testsupport::Shop shop;
    InvoiceRepository &books = shop.store;
    const Warehouse &a = shop.main;
    const Warehouse b = savedWarehouse(books, QStringLiteral("N"));
    Item &p = shop.product;
    // Quantity and unit cost both sit on their upper bounds, which gives a value of 100000000 *
    // 1000000000 / 1000 = 100000000000000 cents.
    StockRequest r = stockRequest(0, p, a, 100000000, today.addDays(-2));
    r.unitCost = 1000000000;
    // Two blanks and 248 letters make exactly 250, the longest accepted. The last check of this
    // test shows that the blanks are dropped when it is stored.
    r.reference = QStringLiteral("  ") + QString(248, QLatin1Char('r'));
    books.moveStock(r);
    // The last row's date, then today.
    books.moveStock(stockRequest(2, p, a, 1000, today.addDays(-2)));
    // Deactivation stops openings and receipts, but the remaining stock must still be able to
    // leave by issue or transfer.
    p.active = false;
    books.saveItem(p);
    books.moveStock(stockRequest(2, p, a, 1000, today));
    StockRequest t = stockRequest(3, p, a, 2000, today);
    t.destinationId = b.id;
    books.moveStock(t);
    // Of 100000000, two issues of 1000 and a transfer of 2000 leave 99996000. At 1000000000 cents
    // a unit, the 2.000 moved are worth 2000000000.
    QCOMPARE(testsupport::balanceTexts(books.stockBalances()),
             (QStringList{"P@Magazina M 99996000/99996000000000", "P@Magazina N 2000/2000000000"}));
    const std::vector<StockMovement> movements = books.stockMovements();
    // The opening and two issues write one row each and the transfer writes two, which share one
    // operation.
    QCOMPARE(movements.size(), std::size_t(5));
    QCOMPARE(movements[0].operation, movements[1].operation);
    QCOMPARE(movements.back().reference, QString(248, QLatin1Char('r')));
}

// 3.000 units worth 10.00 go out a unit at a time at 3.33, 3.34 and 3.33; receipts are
// valued to the cent, 0.001 units at 4.99 at nothing.
void StockMovementsTest::issuesTakeTheAverageToTheCent()
{
    testsupport::Shop shop;
    InvoiceRepository &books = shop.store;
    const Warehouse &a = shop.main;
    const Warehouse b = savedWarehouse(books, QStringLiteral("N"));
    const Item &p = shop.product;
    const Item q = savedItem(books, QStringLiteral("Q"));
    receiveStock(books, p, a, 1000, 500, today);
    receiveStock(books, p, a, 2000, 250, today);
    // 1000 * 1000 / 3000 = 333.33, so 333 goes out and 667 stays on 2000.
    books.moveStock(stockRequest(2, p, a, 1000, today));
    // Half of the remaining 667 is 333.5, which rounds up to 334. The same 334 must arrive in the
    // other warehouse, or value would be lost on the way.
    StockRequest t = stockRequest(3, p, a, 1000, today);
    t.destinationId = b.id;
    books.moveStock(t);
    // The last unit takes the 333 that is left, so quantity and value reach zero together.
    books.moveStock(stockRequest(2, p, a, 1000, today));
    receiveStock(books, q, a, 3000, 1235, today);
    // 1 * 499 / 1000 is 0.499 and rounds to 0, while the next receipt at 500 gives exactly 0.5 and
    // rounds up to 1.
    receiveStock(books, q, b, 1, 499, today);
    receiveStock(books, q, b, 1, 500, today);
    // All rows have the same date, so the list is simply the order of writing reversed. The
    // incoming half of the transfer stands above the outgoing one because it is written second.
    QCOMPARE(render(books.stockMovements()), (QStringList{
        "receive Q  Artikulli Q Magazina N Hyrje 1/1",
        "receive Q  Artikulli Q Magazina N Hyrje 1/0",
        "receive Q  Artikulli Q Magazina M Hyrje 3000/3705",
        "issue P  Artikulli P Magazina M Lëvizje -1000/-333",
        "transfer_in P  Artikulli P Magazina N Lëvizje 1000/334",
        "transfer_out P  Artikulli P Magazina M Lëvizje -1000/-334",
        "issue P  Artikulli P Magazina M Lëvizje -1000/-333",
        "receive P  Artikulli P Magazina M Hyrje 2000/500",
        "receive P  Artikulli P Magazina M Hyrje 1000/500",
    }));
    // A pair that has been emptied stays in the list with 0/0.
    QCOMPARE(testsupport::balanceTexts(books.stockBalances()),
             (QStringList{"P@Magazina M 0/0", "Q@Magazina M 3000/3705", "P@Magazina N 1000/334",
                          "Q@Magazina N 2/1"}));
}

// Rows written out of date order (another pair may go back in time) list by date, newest
// first, then newest row first; names and units are those of the catalogue today.
void StockMovementsTest::ledgerListsNewestDateFirst()
{
    testsupport::Shop shop;
    InvoiceRepository &books = shop.store;
    const Warehouse &a = shop.main;
    // A copy, because the name is changed further down.
    Item p = shop.product;
    const Item q = savedItem(books, QStringLiteral("Q"));
    receiveStock(books, p, a, 1000, 100, today.addDays(-1));
    // Going back four days is allowed because the date rule looks at one item in one warehouse,
    // and Q has no rows here yet.
    receiveStock(books, q, a, 2000, 100, today.addDays(-5));
    receiveStock(books, p, a, 3000, 100, today);
    receiveStock(books, q, a, 4000, 100, today.addDays(-1));
    // Renamed after its receipts are written, so the new name on both P rows shows that the ledger
    // takes names from the catalogue.
    p.name = QStringLiteral("Emri i ri");
    books.saveItem(p);
    QStringList listed;
    for (const StockMovement &m : books.stockMovements())
        listed << m.date.toString(Qt::ISODate) + QLatin1Char(' ') + m.item + QLatin1Char(' ') + m.unit
                      + QLatin1Char(' ') + QString::number(m.quantity);
    // Two rows share yesterday's date. Q with 4000 was written after P with 1000 and therefore
    // comes first.
    QCOMPARE(listed, (QStringList{
        today.toString(Qt::ISODate) + " P  Emri i ri copë 3000",
        today.addDays(-1).toString(Qt::ISODate) + " Q  Artikulli Q copë 4000",
        today.addDays(-1).toString(Qt::ISODate) + " P  Emri i ri copë 1000",
        today.addDays(-5).toString(Qt::ISODate) + " Q  Artikulli Q copë 2000",
    }));
}

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
VELTORA_TEST(StockMovementsTest)
#include "stock_movements_test.moc"
