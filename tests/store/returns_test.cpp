/*
 * Checks customer and supplier returns from three sides: which are refused, what they credit and
 * bring back or send out of stock, and which journal entries they produce. Most tests open a fresh
 * shop, then receive stock, post an invoice, move its goods and record the return, in that order,
 * because a return needs a posted invoice whose goods have moved. The refusal cases instead share
 * one set of books made in initTestCase. Results are rendered as short texts with amounts in
 * cents, and raw SQL is used where the database's own rules or damaged books are tested.
 */
#include "store/invoice_repository.h"
#include "support/goods_fixture.h"
#include "support/journal_text.h"
#include "support/outcome.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QTest>
#include <QUuid>
#include <memory>

// Needed for the `lines` column of returnRefuses_data. The alias Lines names this same type, so
// addColumn<Lines> and QFETCH find it.
Q_DECLARE_METATYPE(std::vector<ReturnLine>)

using testsupport::goodsPurchase;
using testsupport::goodsSale;
using testsupport::itemLine;
using testsupport::receiveStock;
using testsupport::refusal;
using testsupport::savedItem;
using testsupport::savedWarehouse;

namespace {

// Dates are relative to today because a return dated in the future is refused, and one case
// depends on that.
const QDate today = QDate::currentDate();
// Twenty days back leaves room for the offsets used below, up to day 8, to stay in the past.
const QDate day0 = today.addDays(-20);

using Lines = std::vector<ReturnLine>;

// Prints net, VAT and cost in cents, as in "3333/667/333", and marks returns of a sale. One text
// comparison thus covers the fields and shows their values when it fails.
QString render(const InvoiceReturn &r)
{
    // The five strings go in with one call, so a percent sign in the reason is not taken for a
    // placeholder. The later calls fill the lowest number still open, so their order must stay
    // net, VAT, cost, mark.
    return QStringLiteral("%1 %2 %3 %4 \"%5\" %6/%7/%8%9")
        .arg(r.number, r.invoiceNumber, r.warehouseName, r.date.toString(Qt::ISODate), r.reason)
        .arg(r.net).arg(r.tax).arg(r.cost)
        .arg(r.sale ? QStringLiteral(" sale") : QString());
}

QStringList render(const std::vector<InvoiceReturn> &returns)
{
    QStringList out;
    for (const InvoiceReturn &r : returns)
        out << render(r);
    return out;
}

// The bracketed part lists account, debit and credit for each line in the order stored in the
// entry, so a changed line order fails the comparison as well.
QStringList render(const std::vector<JournalEntry> &list)
{
    QStringList out;
    for (const JournalEntry &e : list)
        out << QStringLiteral("%1 %2 %3 inv=%4 no=%5 \"%6\" [%7]")
                   .arg(e.date.toString(Qt::ISODate), e.kind, e.id, e.invoiceId, e.invoiceNumber, e.description,
                        testsupport::linesText(e.lines));
    return out;
}

// Builds a payment row as SQL, to go round recordReceipt and see what the database itself refuses.
// The random id keeps two such rows from colliding.
QString receipt(const QString &invoiceId, const QDate &date, qint64 amount)
{
    return QStringLiteral("INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,"
                          "liability_account) VALUES('%1','%2','%3','Me dorë',%4,'1100','1200')")
        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), invoiceId, date.toString(Qt::ISODate))
        .arg(amount);
}

void receive(InvoiceRepository &store, const InvoiceDraft &sale, qint64 amount, const QDate &date)
{
    // The movement count is read again for each receipt, so a caller can record several in a row
    // without keeping track of it.
    store.recordReceipt(sale.id, amount, QStringLiteral("1100"), date, QStringLiteral("Arkëtim"),
                        store.paymentSummary(sale.id).movements);
}

// 3.000 units at 40.00 less 16.67 %: net 100.00 and, at 20 %, VAT 20.00.
accounting::InvoiceLine thirds(const Item &item)
{
    // 3.000 * 40.00 = 120.00, and 83.33 % of that is 99.996, which rounds to 100.00. The amount
    // cannot be split into three equal parts in cents, which the rounding test needs.
    accounting::InvoiceLine line = itemLine(item, 3000, 4000, 2000);
    line.discount = 1667;
    return line;
}

// Invoice "F-1" of these lines, a sale for direction 1, else a purchase with its VAT
// recovered or not; its goods moved through the warehouse and `line` returned, all on day 0.
InvoiceDraft returnedInvoice(InvoiceRepository &books, const Warehouse &warehouse, int direction, bool recoverVat,
                             const std::vector<accounting::InvoiceLine> &lines, ReturnLine line)
{
    // A sale ignores recoverVat; it makes a difference for the purchase alone.
    const InvoiceDraft invoice = direction == 1 ? goodsSale(books, QStringLiteral("F-1"), day0, lines)
                                                : goodsPurchase(books, QStringLiteral("F-1"), day0, lines, recoverVat);
    // The goods must move before the return is recorded, or the return would be refused.
    books.fulfillInvoice(invoice.id, warehouse.id, day0);
    books.recordReturn(invoice.id, day0, QStringLiteral("Kthim"), {line});
    return invoice;
}

} // namespace

class ReturnsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void returnRefuses_data();
    void returnRefuses();
    void returnsOfALineAddUpToIt();
    void wholeLineReturnsAtItsMovedValue_data();
    void wholeLineReturnsAtItsMovedValue();
    void creditUpToWhatIsUnpaid();
    void returnedQuantitiesByPosition();
    void damagedReturnLinesNameTheInvoice();
    void paymentsAndReversalsAfterAReturn();

private:
    // One shop shared by the refusals, which must leave it as it was.
    std::unique_ptr<testsupport::TempCompany> company;
    // Works on the path of `company`, which is declared first and so outlives it if the members
    // are destroyed without cleanupTestCase.
    std::unique_ptr<InvoiceRepository> store;
    // Lets the data rows name an invoice by its state, since the ids exist only once initTestCase
    // has run.
    QHash<QString, QString> invoices; // by the rows' names for them
};

// Sale "R": a product line of 3.000, a service, a product line of 2.000; goods issued on
// day 1, 10.00 received on day 3, 1.000 of its first line returned on day 4. Other sales
// in the states the refusals tell apart. Purchase
// "W": 3.000 units received at 30.00, then its pair taken to 3.000 worth 60.00, and a
// unit of V.
void ReturnsTest::initTestCase()
{
    company = std::make_unique<testsupport::TempCompany>();
    store = std::make_unique<InvoiceRepository>(company->path());
    InvoiceRepository &books = *store;
    const Warehouse m = savedWarehouse(books, QStringLiteral("M"));
    const Item p = savedItem(books, QStringLiteral("P"));
    const Item q = savedItem(books, QStringLiteral("Q"));
    const Item s = savedItem(books, QStringLiteral("S"), QStringLiteral("Shërbim"));
    const Item w = savedItem(books, QStringLiteral("W"));
    const Item v = savedItem(books, QStringLiteral("V"));
    // Stock is ample for the sales below, so no refusal here comes from a shortage.
    receiveStock(books, p, m, 20000, 500, day0);
    receiveStock(books, q, m, 20000, 100, day0);

    // Each pair's rows go in date order.
    const InvoiceDraft undone = goodsSale(books, QStringLiteral("UNDONE"), day0, {itemLine(q, 1000, 1000, 2000)});
    // Issued and taken back on the same day. The invoice stays posted but has no goods movement in
    // force, which must count like having none.
    books.reverseInvoiceStock(books.fulfillInvoice(undone.id, m.id, day0), day0);
    invoices.insert(QStringLiteral("goods reversed"), undone.id);
    const InvoiceDraft full = goodsSale(books, QStringLiteral("FULL"), day0, {itemLine(q, 1000, 1000, 2000)});
    books.fulfillInvoice(full.id, m.id, day0.addDays(1));
    // 10.00 plus 20 % VAT is 12.00, so this receipt leaves nothing unpaid that a credit note could
    // reduce.
    receive(books, full, 1200, day0.addDays(1));
    invoices.insert(QStringLiteral("paid in full"), full.id);
    // Position 1 is a service, with product lines on both sides. Positions in a return therefore
    // count the invoice's lines, not just its goods.
    const InvoiceDraft r = goodsSale(books, QStringLiteral("R"), day0,
                                     {thirds(p), itemLine(s, 1000, 1000, 2000), itemLine(q, 2000, 1000, 2000)});
    books.fulfillInvoice(r.id, m.id, day0.addDays(1));
    receive(books, r, 1000, day0.addDays(3));
    // Leaves 2.000 units of position 0 open for return and makes day 4 the invoice's last
    // activity.
    books.recordReturn(r.id, day0.addDays(4), QStringLiteral("Kthim"), {{0, 1000}});
    invoices.insert(QStringLiteral("R"), r.id);
    const InvoiceDraft paid = goodsSale(books, QStringLiteral("PAID"), day0, {itemLine(p, 1000, 1000, 2000)});
    // Goods on day 4 and money on day 6: a return on day 5 comes after the goods but before the
    // payment.
    books.fulfillInvoice(paid.id, m.id, day0.addDays(4));
    receive(books, paid, 600, day0.addDays(6));
    invoices.insert(QStringLiteral("paid later"), paid.id);
    const InvoiceDraft late = goodsSale(books, QStringLiteral("LATE"), day0, {itemLine(p, 1000, 1000, 2000)});
    // The goods leave on day 8, so day 7 is after the invoice but too early for a return.
    books.fulfillInvoice(late.id, m.id, day0.addDays(8));
    invoices.insert(QStringLiteral("goods later"), late.id);
    invoices.insert(QStringLiteral("no goods"),
                    goodsSale(books, QStringLiteral("NONE"), day0, {itemLine(p, 1000, 1000, 2000)}).id);
    invoices.insert(QStringLiteral("draft"),
                    testsupport::savedInvoice(books, InvoiceDirection::Sale, QStringLiteral("DRAFT"), day0,
                                              {itemLine(p, 1000, 1000, 2000)}).id);

    // 3.000 units at 10.00 enter stock for 30.00. The second line exists for the case with two
    // faulty lines.
    const InvoiceDraft bought = goodsPurchase(books, QStringLiteral("W"), day0,
                                              {itemLine(w, 3000, 1000, 0), itemLine(v, 1000, 1000, 0)}, true);
    books.fulfillInvoice(bought.id, m.id, day0);
    // One more unit at 50.00 makes 4.000 units worth 80.00. Taking one out at the average of 20.00
    // leaves 3.000 units worth 60.00, twice what this invoice brought in.
    receiveStock(books, w, m, 1000, 5000, day0.addDays(1));
    books.moveStock(testsupport::stockRequest(2, w, m, 1000, day0.addDays(1)));
    invoices.insert(QStringLiteral("W"), bought.id);
}

void ReturnsTest::cleanupTestCase()
{
    // The repository goes first because it still works on the company's books.
    store.reset();
    company.reset();
}

void ReturnsTest::returnRefuses_data()
{
    QTest::addColumn<QString>("invoice"); // a name of initTestCase, or an id as it stands
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QString>("expected");
    const QDate day5 = day0.addDays(5);
    // One message covers a missing date, a future date, a bad reason and an empty list of lines,
    // so the first five cases share it.
    const QString fill = QStringLiteral("invalid_argument: Jepni datën, arsyen dhe sasitë e kthimit.");
    const QString badLine = QStringLiteral("invalid_argument: Rresht ose sasi e pavlefshme.");
    const QString beyond = QStringLiteral("invalid_argument: Sasia tejkalon sasinë e mbetur për kthim.");
    const QString postedAfter =
        QStringLiteral("invalid_argument: Kërkohet faturë e kontabilizuar dhe datë jo para veprimit të fundit.");
    const QString goodsFirst = QStringLiteral("invalid_argument: Regjistroni fillimisht hyrjen ose daljen e mallrave.");
    const QString reason = QStringLiteral("Kthim");

    QTest::newRow("no lines") << "R" << day5 << reason << Lines{} << fill;
    QTest::newRow("blank reason") << "R" << day5 << QStringLiteral("  ") << Lines{{2, 1000}} << fill;
    // One blank and 250 letters are 251 characters. Trimmed they would be 250, so the case shows
    // that the length is measured before trimming.
    QTest::newRow("reason of 251 before trimming")
        << "R" << day5 << QStringLiteral(" ") + QString(250, QLatin1Char('r')) << Lines{{2, 1000}} << fill;
    QTest::newRow("tomorrow") << "R" << today.addDays(1) << reason << Lines{{2, 1000}} << fill;
    QTest::newRow("no date") << "R" << QDate() << reason << Lines{{2, 1000}} << fill;
    QTest::newRow("position before the first") << "R" << day5 << reason << Lines{{-1, 1000}} << badLine;
    // R has the positions 0 to 2, which makes 3 the first one past the end.
    QTest::newRow("position after the last") << "R" << day5 << reason << Lines{{3, 1000}} << badLine;
    QTest::newRow("no quantity") << "R" << day5 << reason << Lines{{2, 0}} << badLine;
    // The two halves together would fit into what is left; it is the repeated position that is
    // refused.
    QTest::newRow("one position twice") << "R" << day5 << reason << Lines{{2, 500}, {2, 500}} << badLine;
    // Goods can be returned but services cannot, so a service line counts as having nothing left.
    QTest::newRow("service line") << "R" << day5 << reason << Lines{{1, 1000}} << beyond;
    // The first line alone would be accepted. The second asks for 2.001 of the 2.000 units left,
    // and the whole return must fail, including the good line.
    QTest::newRow("more than is left") << "R" << day5 << reason << Lines{{2, 1000}, {0, 2001}} << beyond;
    // Day 3 is the day of R's receipt, so the return of day 4 is what makes this date too early.
    QTest::newRow("before the last return") << "R" << day0.addDays(3) << reason << Lines{{2, 1000}} << postedAfter;
    QTest::newRow("before the last payment") << "paid later" << day5 << reason << Lines{{0, 1000}} << postedAfter;
    QTest::newRow("before the goods") << "goods later" << day0.addDays(7) << reason << Lines{{0, 1000}}
                                      << QStringLiteral("invalid_argument: Data paraprin lëvizjen e stokut.");
    QTest::newRow("no goods movement") << "no goods" << day5 << reason << Lines{{0, 1000}} << goodsFirst;
    QTest::newRow("goods movement reversed") << "goods reversed" << day5 << reason << Lines{{0, 1000}}
                                             << goodsFirst;
    QTest::newRow("draft") << "draft" << day5 << reason << Lines{{0, 1000}} << postedAfter;
    // This name is not in the map, so it is passed on unchanged as an id that no invoice has.
    QTest::newRow("unknown invoice") << "nuk-ekziston" << day5 << reason << Lines{{0, 1000}}
                                     << QStringLiteral("runtime_error: Fatura nuk u gjet.");
    QTest::newRow("fully paid") << "paid in full" << day5 << reason << Lines{{0, 1000}}
        << QStringLiteral("invalid_argument: Krediti tejkalon shumën e papaguar. Rimbursimet nuk mbështeten ende.");
    // The goods leave at the 30.00 they came in at, from a pair now worth 60.00.
    QTest::newRow("purchase return leaving value without quantity")
        << "W" << day5 << reason << Lines{{0, 3000}}
        << QStringLiteral("runtime_error: Lëvizja do të linte vlerë në stok pa sasi. Asgjë nuk u ruajt.");
    // The database's refusal of the first line's row comes before the second line's.
    QTest::newRow("refused row before a line beyond what is left")
        << "W" << day5 << reason << Lines{{0, 3000}, {1, 1001}}
        << QStringLiteral("runtime_error: Lëvizja do të linte vlerë në stok pa sasi. Asgjë nuk u ruajt.");
}

void ReturnsTest::returnRefuses()
{
    QFETCH(QString, invoice);
    QFETCH(QDate, date);
    QFETCH(QString, reason);
    QFETCH(Lines, lines);
    QFETCH(QString, expected);
    QSqlDatabase raw = company->raw();
    // Taken before the attempt, so that the comparisons at the end prove the refusal left no stock
    // movement, return or return line behind.
    const QStringList balances = testsupport::balanceTexts(store->stockBalances());
    const int rows = testsupport::rowCount(raw, QStringLiteral("stock_movements"));
    const int returns = testsupport::rowCount(raw, QStringLiteral("invoice_returns"));
    const int returnLines = testsupport::rowCount(raw, QStringLiteral("invoice_return_lines"));
    // A name from the map becomes its id; a text that is not in the map stands for itself.
    const QString how = refusal([&] { store->recordReturn(invoices.value(invoice, invoice), date, reason, lines); });
    // Compared by its beginning, so further text after the message does no harm. If the return
    // went through, the text would be empty and the check would fail.
    QVERIFY2(how.startsWith(expected), qPrintable(how));
    QCOMPARE(testsupport::balanceTexts(store->stockBalances()), balances);
    QCOMPARE(testsupport::rowCount(raw, QStringLiteral("stock_movements")), rows);
    QCOMPARE(testsupport::rowCount(raw, QStringLiteral("invoice_returns")), returns);
    QCOMPARE(testsupport::rowCount(raw, QStringLiteral("invoice_return_lines")), returnLines);
}

// A line of net 100.00 and VAT 20.00 returned a unit at a time credits 33.33, 33.34 and
// 33.33 of net and 6.67, 6.66 and 6.67 of VAT, and brings back the 10.00 its goods left
// with; credit note numbers count every invoice's returns in order.
void ReturnsTest::returnsOfALineAddUpToIt()
{
    testsupport::Shop shop;
    // Binds the shop's members by position: company, store, warehouse, product. The names must
    // follow the order in which they are declared there.
    auto &[file, books, m, p] = shop;
    // One unit at 5.00 and two at 2.50 make 3.000 units worth 10.00, a cost that also does not
    // divide by three.
    receiveStock(books, p, m, 1000, 500, day0);
    receiveStock(books, p, m, 2000, 250, day0);
    const InvoiceDraft a = goodsSale(books, QStringLiteral("A"), day0, {thirds(p)});
    const InvoiceDraft b = goodsSale(books, QStringLiteral("B"), day0, {itemLine(p, 1000, 1000, 0)});
    books.fulfillInvoice(a.id, m.id, day0);
    // Received after A's goods have left, so B's unit goes out at its own 1.00 and the two costs
    // stay distinct.
    receiveStock(books, p, m, 1000, 100, day0);
    books.fulfillInvoice(b.id, m.id, day0);
    QCOMPARE(testsupport::balanceTexts(books.stockBalances()), QStringList{"P@Magazina M 0/0"});
    // The blanks around the reason are cut off before it is stored, as the list below shows.
    books.recordReturn(a.id, day0.addDays(1), QStringLiteral("  Dëmtuar "), {{0, 1000}});
    books.recordReturn(b.id, day0.addDays(1), QStringLiteral("Gabim"), {{0, 1000}});
    books.recordReturn(a.id, day0.addDays(2), QStringLiteral("Dëmtuar"), {{0, 1000}});
    const QString last = books.recordReturn(a.id, day0.addDays(2), QStringLiteral("Dëmtuar"), {{0, 1000}});
    const QString d1 = day0.addDays(1).toString(Qt::ISODate);
    const QString d2 = day0.addDays(2).toString(Qt::ISODate);
    // Newest first, and the numbers run across both invoices. The amounts fit a rounded running
    // share: 3333, 6667 and 10000 of net give steps of 3333, 3334 and 3333, so the last return
    // leaves no cent over.
    QCOMPARE(render(books.invoiceReturns(QString())), (QStringList{
        "NK-4 A Magazina M " + d2 + " \"Dëmtuar\" 3333/667/333 sale",
        "NK-3 A Magazina M " + d2 + " \"Dëmtuar\" 3334/666/334 sale",
        "NK-2 B Magazina M " + d1 + " \"Gabim\" 1000/0/100 sale",
        "NK-1 A Magazina M " + d1 + " \"Dëmtuar\" 3333/667/333 sale",
    }));
    QCOMPARE(books.invoiceReturns(a.id).front().id, last);
    QCOMPARE(books.returnedQuantities(a.id), std::vector<long long>{3000});
    // Four units are back at 10.00 + 1.00, the value they left with, although the stock was empty
    // in between.
    QCOMPARE(testsupport::balanceTexts(books.stockBalances()), QStringList{"P@Magazina M 4000/1100"});
    // The latest stock movement belongs to the last return. A customer's return is stored as a
    // receipt, and its operation is the id of the credit note.
    const StockMovement back = books.stockMovements().front();
    QCOMPARE(back.kind, QStringLiteral("receive"));
    QCOMPARE(back.reference, QStringLiteral("Kthim / A"));
    QCOMPARE(back.operation, last);
    // After three returns of 1.000 the line is used up, so even a thousandth of a unit is too
    // much.
    QCOMPARE(refusal([&] { books.recordReturn(a.id, day0.addDays(2), QStringLiteral("Sërish"), {{0, 1}}); }),
             QStringLiteral("invalid_argument: Sasia tejkalon sasinë e mbetur për kthim."));
    // What is left to pay is the total after the credit notes.
    QCOMPARE(books.paymentSummary(a.id).outstanding, qint64(0));
    QCOMPARE(books.paymentSummary(a.id).lastActivity, day0.addDays(2));
}

// In all three cases the stock must end as it began, at 3.000 units worth 10.00, because the goods
// go back at the value they moved with.
void ReturnsTest::wholeLineReturnsAtItsMovedValue_data()
{
    QTest::addColumn<int>("direction"); // 0 purchase, 1 sale
    QTest::addColumn<bool>("recoverVat");
    QTest::addColumn<QString>("credit");
    QTest::addColumn<QStringList>("balances");
    // The sale took 2.000 of 3.000 units worth 10.00 at 6.67.
    QTest::newRow("sale") << 1 << false << "NK-1 F-1 Magazina M %1 \"Kthim\" 10000/2000/667 sale"
                          << QStringList{"P@Magazina M 3000/1000"};
    // Received at 120.00 with its VAT, the goods go out at 120.00.
    QTest::newRow("purchase received gross") << 0 << false << "NK-1 F-1 Magazina M %1 \"Kthim\" 10000/2000/12000"
                                             << QStringList{"P@Magazina M 3000/1000"};
    // With the VAT recovered the goods came in at the net 100.00 and leave at 100.00, while the
    // credit still shows 20.00 of VAT.
    QTest::newRow("purchase received net") << 0 << true << "NK-1 F-1 Magazina M %1 \"Kthim\" 10000/2000/10000"
                                           << QStringList{"P@Magazina M 3000/1000"};
}

void ReturnsTest::wholeLineReturnsAtItsMovedValue()
{
    QFETCH(int, direction);
    QFETCH(bool, recoverVat);
    QFETCH(QString, credit);
    QFETCH(QStringList, balances);
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    // In the purchase cases this older stock makes 5.000 units worth 130.00 or 110.00. Returning
    // two at the average, 52.00 or 44.00, would give wrong costs and balances, so the cases tell
    // the two methods apart.
    receiveStock(books, p, m, 1000, 500, day0);
    receiveStock(books, p, m, 2000, 250, day0);
    const std::vector<accounting::InvoiceLine> lines = {itemLine(p, 2000, 5000, 2000)};
    const InvoiceDraft invoice = returnedInvoice(books, m, direction, recoverVat, lines, {0, 2000});
    QCOMPARE(render(books.invoiceReturns(invoice.id)), QStringList{credit.arg(day0.toString(Qt::ISODate))});
    QCOMPARE(testsupport::balanceTexts(books.stockBalances()), balances);
}

// Refunds are not supported: a credit may reach what is unpaid, not a cent more.
void ReturnsTest::creditUpToWhatIsUnpaid()
{
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    receiveStock(books, p, m, 4000, 100, day0);
    // Both sales are 100.00 without VAT, and returning one of the two units credits 50.00.
    const InvoiceDraft cent = goodsSale(books, QStringLiteral("C"), day0, {itemLine(p, 2000, 5000, 0)});
    const InvoiceDraft exact = goodsSale(books, QStringLiteral("E"), day0, {itemLine(p, 2000, 5000, 0)});
    for (const InvoiceDraft *sale : {&cent, &exact})
        books.fulfillInvoice(sale->id, m.id, day0);
    // 50.01 received leaves 49.99 unpaid, one cent short of the credit. The other sale has exactly
    // 50.00 unpaid.
    receive(books, cent, 5001, day0);
    receive(books, exact, 5000, day0);
    QCOMPARE(refusal([&] { books.recordReturn(cent.id, day0, QStringLiteral("Kthim"), {{0, 1000}}); }),
             QStringLiteral("invalid_argument: Krediti tejkalon shumën e papaguar. Rimbursimet nuk mbështeten ende."));
    // An empty text from refusal() means that the call went through.
    QCOMPARE(refusal([&] { books.recordReturn(exact.id, day0, QStringLiteral("Kthim"), {{0, 1000}}); }), QString());
    QCOMPARE(books.paymentSummary(exact.id).outstanding, qint64(0));
}

void ReturnsTest::returnedQuantitiesByPosition()
{
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    const Item s = savedItem(books, QStringLiteral("S"), QStringLiteral("Shërbim"));
    receiveStock(books, p, m, 10000, 100, day0);
    // The same product stands on three lines, so a count by product instead of by position would
    // show up in the result.
    const InvoiceDraft sale = goodsSale(books, QStringLiteral("S-1"), day0,
                                        {itemLine(p, 1000, 500, 2000), itemLine(s, 1000, 500, 2000),
                                         itemLine(p, 2000, 500, 2000), itemLine(p, 1000, 500, 2000)});
    books.fulfillInvoice(sale.id, m.id, day0);
    // The answer has one entry for each invoice line, the service included, even before the first
    // return.
    QCOMPARE(books.returnedQuantities(sale.id), (std::vector<long long>{0, 0, 0, 0}));
    books.recordReturn(sale.id, day0, QStringLiteral("Kthim"), {{2, 1000}});
    books.recordReturn(sale.id, day0, QStringLiteral("Kthim"), {{2, 500}});
    // The two returns of position 2 add up to 1.500, and the other lines of the same product stay
    // at zero.
    QCOMPARE(books.returnedQuantities(sale.id), (std::vector<long long>{0, 0, 1500, 0}));
    QCOMPARE(refusal([&] { books.returnedQuantities(QStringLiteral("nuk-ekziston")); }),
             QStringLiteral("runtime_error: Fatura nuk u gjet."));
}

// A return line stored past the invoice's last line is named, never read past the lines.
void ReturnsTest::damagedReturnLinesNameTheInvoice()
{
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    receiveStock(books, p, m, 10000, 100, day0);
    const InvoiceDraft sale = goodsSale(books, QStringLiteral("S-1"), day0, {itemLine(p, 2000, 500, 2000)});
    books.fulfillInvoice(sale.id, m.id, day0);
    const QString id = books.recordReturn(sale.id, day0, QStringLiteral("Kthim"), {{0, 1000}});
    // The invoice has one line, at position 0, so position 1 names nothing. The empty result shows
    // that the database takes such a row, which leaves the check to the store.
    QCOMPARE(shop.company.exec(QStringLiteral("INSERT INTO invoice_return_lines VALUES('%1',1,500)").arg(id)), QString());
    const QString named = QStringLiteral("exception: Një kthim i faturës S-1 emërton një rresht që fatura nuk e ka.");
    QCOMPARE(refusal([&] { books.returnedQuantities(sale.id); }), named);
    // A new return needs the quantities returned so far, so it stops at the same damage. The count
    // below shows that it stored nothing.
    QCOMPARE(refusal([&] { books.recordReturn(sale.id, day0, QStringLiteral("Kthim"), {{0, 500}}); }), named);
    QCOMPARE(books.invoiceReturns(sale.id).size(), std::size_t(1));
}

// After a credit note of 100.00 on a sale of 500.00 with 300.00 received, 100.00 may still
// be received, not 100.01 nor before the return; the goods and the invoice stay unreversed.
void ReturnsTest::paymentsAndReversalsAfterAReturn()
{
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    receiveStock(books, p, m, 4000, 100, day0);
    // 4.000 units at 100.00 plus 25 % VAT come to 500.00; the 0.800 units returned below are worth
    // 80.00 plus 20.00 VAT.
    const InvoiceDraft sale = goodsSale(books, QStringLiteral("S-1"), day0, {itemLine(p, 4000, 10000, 2500)});
    const QString issue = books.fulfillInvoice(sale.id, m.id, day0);
    receive(books, sale, 30000, day0.addDays(1));
    books.recordReturn(sale.id, day0.addDays(2), QStringLiteral("Kthim"), {{0, 800}});
    const PaymentSummary summary = books.paymentSummary(sale.id);
    // The total is already reduced by the credit: 500.00 - 100.00 = 400.00, of which 300.00 is
    // paid.
    QCOMPARE(summary.total, qint64(40000));
    QCOMPARE(summary.paid, qint64(30000));
    QCOMPARE(summary.outstanding, qint64(10000));
    // The credit note sets the last activity but is not counted here, so the count to pass with
    // the next receipt is still 1.
    QCOMPARE(summary.movements, qint64(1));
    QCOMPARE(summary.lastActivity, day0.addDays(2));

    QCOMPARE(refusal([&] { receive(books, sale, 10001, day0.addDays(2)); }),
             QStringLiteral("invalid_argument: Pagesa tejkalon detyrimin e mbetur."));
    QCOMPARE(refusal([&] { receive(books, sale, 100, day0.addDays(1)); }),
             QStringLiteral("invalid_argument: Data nuk mund të jetë para veprimit të fundit të faturës."));
    const QString afterCredit = QStringLiteral("Kontrolloni datën dhe shumën pas notës së kreditit.");
    // The same two mistakes written straight into the table: the database has rules of its own for
    // them and does not rely on the store's checks.
    QVERIFY(shop.company.exec(receipt(sale.id, day0.addDays(2), 10001)).startsWith(afterCredit));
    QVERIFY(shop.company.exec(receipt(sale.id, day0.addDays(1), 100)).startsWith(afterCredit));
    // Comes after the refused attempts, because it takes up the last 100.00 that may be received.
    QCOMPARE(refusal([&] { receive(books, sale, 10000, day0.addDays(2)); }), QString());

    // The return moved the same pair later, which already stops the goods reversal.
    QCOMPARE(refusal([&] { books.reverseInvoiceStock(issue, day0.addDays(3)); }),
             QStringLiteral("invalid_argument: Ka lëvizje të mëvonshme për këtë stok. "
                            "Stornimi do të ndryshonte koston historike."));
    // The goods movement still stands and cannot be reversed, as shown above, so the invoice
    // cannot be reversed either.
    QCOMPARE(refusal([&] { books.reverseInvoice(sale.id, day0.addDays(3), QStringLiteral("Gabim")); }),
             QStringLiteral("invalid_argument: Stornoni fillimisht lëvizjen e stokut."));
    // Writing the reversal by hand avoids the store's check and meets the database's own, which
    // names the credit notes.
    QVERIFY(testsupport::sealReversalByHand(shop.company, sale.id, day0.addDays(3))
                .startsWith(QStringLiteral("Fatura ka nota krediti.")));
}

class ReturnJournalsTest : public QObject {
    Q_OBJECT
private slots:
    void saleReturnMirrorsThePosting();
    void creditNoteLines_data();
    void creditNoteLines();
    void damagedBooksFailTheList_data();
    void damagedBooksFailTheList();
};

// The posting 1200 120.00 / 4000 100.00 / 2200 20.00 and a return of net 50.00, VAT 10.00
// and cost 30.00: listed after the day's other journals.
void ReturnJournalsTest::saleReturnMirrorsThePosting()
{
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    // Two units at 30.00: the sale's cost is 60.00, and the unit that comes back carries half of
    // it.
    receiveStock(books, p, m, 2000, 3000, day0);
    const InvoiceDraft sale = goodsSale(books, QStringLiteral("S-1"), day0, {itemLine(p, 2000, 5000, 2000)});
    const QString issue = books.fulfillInvoice(sale.id, m.id, day0);
    const QString credit = books.recordReturn(sale.id, day0, QStringLiteral(" Dëmtuar "), {{0, 1000}});
    // The posting's id is read from the table, since the expected text needs it and the sale
    // itself does not hand it out.
    const QString posting = testsupport::scalarText(shop.company.raw(), QStringLiteral(
        "SELECT id FROM journal_entries WHERE invoice_id='%1'").arg(sale.id));
    const QString d = day0.toString(Qt::ISODate);
    const QString inv = " inv=" + sale.id + " no=S-1 ";
    // The credit note takes the posting's lines in the same order with the sides swapped, at half
    // the amounts. The cost entry has no id of its own and uses the credit's with "-cost" added.
    QCOMPARE(render(books.journals()), (QStringList{
        d + " sale " + posting + inv + "\"Shitje S-1 / Klienti\" [1200 12000/0, 4000 0/10000, 2200 0/2000]",
        d + " cogs " + issue + inv + "\"Kosto e mallrave të shitura / S-1\" [6010 6000/0, 1300 0/6000]",
        d + " credit_note " + credit + inv + "\"NK-1 / Dëmtuar\" [1200 0/6000, 4000 5000/0, 2200 1000/0]",
        d + " return_cost " + credit + "-cost" + inv + "\"NK-1 / Kosto e kthimit\" [1300 3000/0, 6010 0/3000]",
    }));
    // On their own, the return journals are the same entries as the end of the full list, after
    // the posting and the cost of goods.
    QCOMPARE(render(books.returnJournals()), render(books.journals()).mid(2));
}

void ReturnJournalsTest::creditNoteLines_data()
{
    QTest::addColumn<int>("direction"); // 0 purchase, 1 sale
    QTest::addColumn<bool>("recoverVat");
    QTest::addColumn<qint64>("unitCost");
    QTest::addColumn<int>("position");  // of a product line at 20 % VAT, then one without VAT
    QTest::addColumn<QStringList>("expected");
    // Without VAT recovery the posting had two lines, the debt and the goods at 120.00, so the
    // credit note has no VAT line either. The casts give the numbers the exact type of their
    // qint64 column.
    QTest::newRow("purchase posted in two lines")
        << 0 << false << qint64(100) << 0 << QStringList{"credit_note [2100 12000/0, 1300 0/12000]"};
    QTest::newRow("purchase posted in three lines")
        << 0 << true << qint64(100) << 0 << QStringList{"credit_note [2100 12000/0, 1300 0/10000, 1400 0/2000]"};
    // The posting has a VAT line because of the other product, but this return credits no VAT. The
    // line is left out rather than written with zero.
    QTest::newRow("purchase of three lines, a line without VAT")
        << 0 << true << qint64(100) << 1 << QStringList{"credit_note [2100 3000/0, 1300 0/3000]"};
    QTest::newRow("sale, a line without VAT") << 1 << false << qint64(100) << 1
        << QStringList{"credit_note [1200 0/3000, 4000 3000/0]", "return_cost [1300 100/0, 6010 0/100]"};
    // Goods that left at no value come back at none, so the credit note stands alone without a
    // cost entry.
    QTest::newRow("sale of goods without value") << 1 << false << qint64(0) << 0
                                                 << QStringList{"credit_note [1200 0/12000, 4000 10000/0, 2200 2000/0]"};
}

void ReturnJournalsTest::creditNoteLines()
{
    QFETCH(int, direction);
    QFETCH(bool, recoverVat);
    QFETCH(qint64, unitCost);
    QFETCH(int, position);
    QFETCH(QStringList, expected);
    testsupport::Shop shop;
    auto &[file, books, m, p] = shop;
    const Item q = savedItem(books, QStringLiteral("Q"));
    receiveStock(books, p, m, 1000, unitCost, day0);
    receiveStock(books, q, m, 1000, unitCost, day0);
    // Two different products, so that each position has its own stock: 100.00 with VAT at position
    // 0 and 30.00 without at position 1.
    const std::vector<accounting::InvoiceLine> lines = {itemLine(p, 1000, 10000, 2000), itemLine(q, 1000, 3000, 0)};
    returnedInvoice(books, m, direction, recoverVat, lines, {position, 1000});
    QStringList got;
    for (const QString &entry : render(books.returnJournals()))
        got << entry.section(QLatin1Char(' '), 1, 1) + QLatin1Char(' ') + entry.mid(entry.indexOf(QLatin1Char('[')));
    QCOMPARE(got, expected);
    // The journal list builds them from the postings it read itself: the same entries.
    QStringList listed;
    for (const QString &entry : render(books.journals()))
        if (entry.contains(QLatin1String(" credit_note ")) || entry.contains(QLatin1String(" return_cost ")))
            listed << entry;
    QCOMPARE(listed, render(books.returnJournals()));
}

// Books written past the program: the whole list fails, naming what is missing.
void ReturnJournalsTest::damagedBooksFailTheList_data()
{
    QTest::addColumn<QStringList>("damage");
    QTest::addColumn<QString>("expected");
    const QString d = QStringLiteral("2024-03-03");
    // A sound base for both cases: a posted sale with its goods event and the return r0. As the
    // first return it takes NK-1, so the damaged one added later is NK-2.
    const QStringList goods = testsupport::postedSale(QStringLiteral("S"), d, 12000)
                              + QStringList{QStringLiteral("INSERT INTO warehouses VALUES('w1','M1','Magazina')"),
                                            QStringLiteral("INSERT INTO invoice_stock_events VALUES('ev','S','w1','%1',0,NULL)").arg(d),
                                            QStringLiteral("INSERT INTO invoice_returns VALUES('r0','S','ev','%1','Kthim',100,20,0)").arg(d)};
    QTest::newRow("return of an invoice without a posting")
        << goods + QStringList{QStringLiteral("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,"
                                              "direction) VALUES('D','NR-D','Klienti','%1','%1',100,'%1','sale')").arg(d),
                               QStringLiteral("INSERT INTO invoice_returns VALUES('r1','D','ev','%1','Kthim',100,0,0)").arg(d)}
        << QStringLiteral("runtime_error: Mungon regjistrimi origjinal.");
    // The posting is balanced at 60.00 but has no line on 2200, while the return credits 50.00 net
    // and 10.00 VAT. The VAT has no line to go against, and the message names both the note and
    // the invoice.
    QTest::newRow("VAT credited on a sale posted without VAT")
        << goods + QStringList{
               QStringLiteral("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,direction) "
                              "VALUES('T','NR-T','Klienti','%1','%1',6000,'%1','sale')").arg(d),
               QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind) "
                              "VALUES('T-post','T','%1','Shitje','purchase')").arg(d),
               testsupport::journalLine(QStringLiteral("T-post"), 0, QStringLiteral("1200"), 6000, 0),
               testsupport::journalLine(QStringLiteral("T-post"), 1, QStringLiteral("4000"), 0, 6000),
               testsupport::seal(QStringLiteral("T-post")),
               QStringLiteral("INSERT INTO invoice_stock_events VALUES('evT','T','w1','%1',0,NULL)").arg(d),
               QStringLiteral("INSERT INTO invoice_returns VALUES('r1','T','evT','%1','Kthim',5000,1000,0)").arg(d)}
        << QStringLiteral("exception: Nota e kreditit NK-2 kërkon një rresht që mungon në regjistrimin e faturës NR-T.");
}

void ReturnJournalsTest::damagedBooksFailTheList()
{
    QFETCH(QStringList, damage);
    QFETCH(QString, expected);
    testsupport::TempCompany shop;
    InvoiceRepository books(shop.path());
    testsupport::rawRun(shop.raw(), damage);
    // The return r0 is sound, yet no shortened list is given out: a list that silently lacked an
    // entry would look complete.
    QCOMPARE(refusal([&] { books.returnJournals(); }), expected);
    // The full journal builds its return entries from postings it reads itself, so it is checked
    // separately for the same message.
    QCOMPARE(refusal([&] { books.journals(); }), expected);
}

// The moc include below serves both test classes, so it has to come after their definitions.
VELTORA_TEST(ReturnsTest)
VELTORA_TEST(ReturnJournalsTest)
#include "returns_test.moc"
