/*
 * Checks the rounding and the limits of the stock value rules: a fixed table pins single results
 * and refusals, and a random run compares the average-cost and prorated shares with 128-bit
 * arithmetic. The table rows name a rule and its operands; the test calls that rule through
 * `outcome`, so a thrown refusal becomes text that fits the same expected column as a value. The
 * random run uses no table and takes its answers from `reference`. Quantities are in thousandths
 * of a unit and money is in cents, so 3000 at 1235 means 3.000 units at 12.35.
 */
#include "accounting/invoice.h"
#include "accounting/stock.h"
#include "support/outcome.h"
#include "support/test_registry.h"

#include <QTest>

#include <random>

using testsupport::outcome;

namespace {

// The refusal rows compare the exception's kind and its full message, so a change of wording in
// the accounting code must be repeated here.
const QString outside = QStringLiteral("invalid_argument: Stock share outside supported limits");
// The largest accepted value in cents. It fits in 64 bits with room for `maxValue + 1`, but
// multiplying it by even 100 does not, which is why the rows at this bound also test for overflow
// in the intermediate product.
constexpr qint64 maxValue = 100000000000000000LL;

// The exact rounded-half-up quotient, computed in 128 bits.
qint64 reference(qint64 factor, qint64 amount, qint64 divisor)
{
    // The cast comes before the multiplication, so the product is formed in 128 bits. At the
    // limits used here 100000000 times 10^17 is 10^25, while 64 bits end near 9.2 * 10^18.
    const __int128 product = __int128(factor) * amount;
    // Doubling both sides adds half a divisor without a fraction: 1000 * 667 / 2000 is exactly
    // 333.5, and (1334000 + 2000) / 4000 gives 334. This rounds half up only for non-negative
    // operands, since integer division truncates toward zero, and the divisor must not be zero.
    return qint64((2 * product + divisor) / (2 * __int128(divisor)));
}

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in `_data` supplies the rows
// for the slot of the same name without the suffix.
class StockRulesTest : public QObject {
    Q_OBJECT
private slots:
    void sharesRoundToTheCent_data();
    void sharesRoundToTheCent();
    void sharesMatchExactArithmetic();
};

// One table for the three rules a stock value comes from: the receipt's value of a
// quantity at a unit cost, the average-cost share of an outgoing quantity, and the
// prorated share of a returned quantity.
void StockRulesTest::sharesRoundToTheCent_data()
{
    // A row has to fill all the columns in this order, so a rule with fewer operands gets 0 in the
    // ones it does not read.
    QTest::addColumn<QString>("rule"); // "receipt" a b, "share" a b c, "prorate" a b c d
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<qint64>("c");
    QTest::addColumn<qint64>("d");
    QTest::addColumn<QString>("expected"); // the value, or the refusal

    const QString share = QStringLiteral("share");
    const QString prorate = QStringLiteral("prorate");
    const QString receipt = QStringLiteral("receipt");
    // This row and the next two empty a balance of 3.000 units worth 10.00 in three steps, each
    // starting from what the previous one left: 333 leaves 667, half of that is 333.5 and becomes
    // 334, and the last 333 goes out whole. The parts add up to 1000 again.
    QTest::newRow("first third of 10.00") << share << qint64(1000) << qint64(3000) << qint64(1000) << qint64(0)
                                          << QStringLiteral("333");
    QTest::newRow("second third rounds up") << share << qint64(1000) << qint64(2000) << qint64(667) << qint64(0)
                                            << QStringLiteral("334");
    QTest::newRow("last third takes the rest") << share << qint64(1000) << qint64(1000) << qint64(333)
                                               << qint64(0) << QStringLiteral("333");
    QTest::newRow("two thirds at once") << share << qint64(2000) << qint64(3000) << qint64(1000) << qint64(0)
                                        << QStringLiteral("667");
    QTest::newRow("whole balance of one cent") << share << qint64(3000) << qint64(3000) << qint64(1) << qint64(0)
                                               << QStringLiteral("1");
    // A share of the whole balance must return its value unchanged, although quantity times value
    // is 10^25 here and does not fit in 64 bits.
    QTest::newRow("whole balance at the value bound")
        << share << qint64(100000000) << qint64(100000000) << maxValue << qint64(0) << QString::number(maxValue);
    // Odd operands close to the bound show up any loss of low digits, which the round powers of
    // ten in the previous row could hide.
    QTest::newRow("whole odd balance at the value bound")
        << share << qint64(99999989) << qint64(99999989) << maxValue - 7 << qint64(0)
        << QString::number(maxValue - 7);
    QTest::newRow("largest quantity from the largest balance")
        << share << qint64(100000000) << qint64(100000000000) << maxValue << qint64(0)
        << QStringLiteral("100000000000000");
    QTest::newRow("half a cent rounds up") << share << qint64(1) << qint64(2) << qint64(1) << qint64(0)
                                           << QStringLiteral("1");
    QTest::newRow("below half a cent rounds down") << share << qint64(1) << qint64(3) << qint64(1) << qint64(0)
                                                   << QStringLiteral("0");
    // A balance may have quantity but no value; that is a valid position with a share of 0, not a
    // refusal.
    QTest::newRow("nothing from a valueless balance") << share << qint64(500) << qint64(1000) << qint64(0)
                                                      << qint64(0) << QStringLiteral("0");
    QTest::newRow("no quantity") << share << qint64(0) << qint64(1000) << qint64(100) << qint64(0) << outside;
    QTest::newRow("more than the balance") << share << qint64(1001) << qint64(1000) << qint64(100) << qint64(0)
                                           << outside;
    // The balance is larger than the quantity here, so only the quantity's own bound of 100000000
    // can cause the refusal.
    QTest::newRow("quantity above its bound") << share << qint64(100000001) << qint64(200000000) << qint64(100)
                                              << qint64(0) << outside;
    QTest::newRow("balance above its bound") << share << qint64(1) << qint64(100000000001) << qint64(100)
                                             << qint64(0) << outside;
    QTest::newRow("value above its bound") << share << qint64(1) << qint64(1) << maxValue + 1 << qint64(0)
                                           << outside;
    QTest::newRow("negative value") << share << qint64(1) << qint64(1) << qint64(-1) << qint64(0) << outside;

    // A line of 3.000 units with net 100.00 and VAT 20.00, returned a unit at a time.
    QTest::newRow("first return of the net") << prorate << qint64(0) << qint64(1000) << qint64(3000)
                                             << qint64(10000) << QStringLiteral("3333");
    // A prorated share is the rounded total up to and including this return, less the rounded
    // total before it: 2000 of 3000 gives 6667, less the 3333 already credited, leaves 3334.
    // Rounding the piece by itself would give 3333 and lose a cent over the line.
    QTest::newRow("second return of the net") << prorate << qint64(1000) << qint64(1000) << qint64(3000)
                                              << qint64(10000) << QStringLiteral("3334");
    QTest::newRow("third return of the net") << prorate << qint64(2000) << qint64(1000) << qint64(3000)
                                             << qint64(10000) << QStringLiteral("3333");
    QTest::newRow("first return of the VAT") << prorate << qint64(0) << qint64(1000) << qint64(3000)
                                             << qint64(2000) << QStringLiteral("667");
    // The correction can also go down: the running totals of 2000 are 667, 1333 and 2000, so the
    // middle piece gets 666.
    QTest::newRow("second return of the VAT") << prorate << qint64(1000) << qint64(1000) << qint64(3000)
                                              << qint64(2000) << QStringLiteral("666");
    QTest::newRow("third return of the VAT") << prorate << qint64(2000) << qint64(1000) << qint64(3000)
                                             << qint64(2000) << QStringLiteral("667");
    QTest::newRow("whole line at once") << prorate << qint64(0) << qint64(3000) << qint64(3000) << qint64(10000)
                                        << QStringLiteral("10000");
    QTest::newRow("whole line at the value bound") << prorate << qint64(0) << qint64(100000000)
                                                   << qint64(100000000) << maxValue << QString::number(maxValue);
    QTest::newRow("last unit at the value bound") << prorate << qint64(99999999) << qint64(1) << qint64(100000000)
                                                  << maxValue << QStringLiteral("1000000000");
    // The earlier and the new return count together: 2500 + 1000 is 3500, more than the 3000 on
    // the line.
    QTest::newRow("return beyond the line") << prorate << qint64(2500) << qint64(1000) << qint64(3000)
                                            << qint64(10000) << outside;
    QTest::newRow("return of nothing") << prorate << qint64(0) << qint64(0) << qint64(3000) << qint64(10000)
                                       << outside;
    // The sum -1 + 1000 still lies within the line, so this row is refused only if the earlier
    // quantity is checked on its own.
    QTest::newRow("negative earlier return") << prorate << qint64(-1) << qint64(1000) << qint64(3000)
                                             << qint64(10000) << outside;
    QTest::newRow("line above the quantity bound") << prorate << qint64(0) << qint64(1) << qint64(100000001)
                                                   << qint64(10000) << outside;

    // The receipt rule divides by 1000 because quantities are in thousandths: 1 * 499 / 1000 is
    // 0.499 and rounds to 0, while the next row reaches exactly 0.5 and rounds to 1.
    QTest::newRow("0.001 units at 4.99") << receipt << qint64(1) << qint64(499) << qint64(0) << qint64(0)
                                         << QStringLiteral("0");
    QTest::newRow("0.001 units at 5.00") << receipt << qint64(1) << qint64(500) << qint64(0) << qint64(0)
                                         << QStringLiteral("1");
    QTest::newRow("3.000 units at 12.35") << receipt << qint64(3000) << qint64(1235) << qint64(0) << qint64(0)
                                          << QStringLiteral("3705");
}

void StockRulesTest::sharesRoundToTheCent()
{
    QFETCH(QString, rule);
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(qint64, c);
    QFETCH(qint64, d);
    QFETCH(QString, expected);
    qint64 value = 0;
    const QString how = outcome([&] {
        if (rule == QLatin1String("share"))
            value = accounting::averageCostShare(a, b, c);
        else if (rule == QLatin1String("prorate"))
            value = accounting::proratedShare(a, b, c, d);
        else
            value = accounting::calculate(accounting::InvoiceLine{"", "", "copë", a, b, 0, 0, "", ""}).net;
    });
    // A refusal leaves `value` at 0, so the number counts only when the outcome is "ok"; otherwise
    // the refusal text itself is compared.
    QCOMPARE(how == QLatin1String("ok") ? QString::number(value) : how, expected);
}

// Random positions and lines across the whole range, against 128-bit arithmetic; a line
// returned in random pieces credits exactly its amount.
void StockRulesTest::sharesMatchExactArithmetic()
{
    // The fixed seed makes a failure repeatable, as the standard defines the exact output of this
    // generator.
    std::mt19937_64 random(20240105);
    // Returns 1 to `high` inclusive, so `high` must be positive. Callers that also want zero ask
    // for one more and subtract 1.
    const auto upTo = [&random](qint64 high) { return qint64(random() % quint64(high)) + 1; };
    for (int i = 0; i < 20000; ++i) {
        // Odd rounds draw balances up to the balance bound and even rounds up to the quantity
        // bound, so smaller positions are met often as well.
        const qint64 balance = i % 2 ? upTo(100000000000LL) : upTo(100000000);
        // The quantity stays within both the balance and its own bound, so no round is a refusal.
        // The explicit template type is needed because the literal is an int.
        const qint64 quantity = upTo(std::min<qint64>(balance, 100000000));
        const qint64 value = i % 3 ? upTo(maxValue + 1) - 1 : upTo(100000);
        QCOMPARE(accounting::averageCostShare(quantity, balance, value), reference(quantity, value, balance));
    }
    for (int i = 0; i < 2000; ++i) {
        const qint64 line = upTo(100000000);
        const qint64 amount = upTo(maxValue + 1) - 1;
        qint64 returned = 0;
        qint64 credited = 0;
        while (returned < line) {
            // A piece is at least 1 and at most what remains, so the loop ends with `returned`
            // equal to `line`. The added 1 keeps the limit positive for lines of 1 or 2, where a
            // third is 0.
            const qint64 piece = upTo(std::min<qint64>(line - returned, line / 3 + 1));
            const qint64 part = accounting::proratedShare(returned, piece, line, amount);
            // The differences of running totals cancel out when summed, leaving the total for the
            // full line less the total for nothing, which is exactly `amount`.
            QCOMPARE(part, reference(returned + piece, amount, line) - reference(returned, amount, line));
            credited += part;
            returned += piece;
        }
        QCOMPARE(credited, amount);
    }
}

VELTORA_TEST(StockRulesTest)
#include "stock_test.moc"
