/*
 * Checks invoice arithmetic on 64-bit integers: reading and writing decimal text, rounding a line,
 * summing an invoice and adding amounts within bounds. Qt Test runs each checking slot once per
 * row of the `_data` slot with the same name, and the slot fetches its columns by name, so names
 * and types must agree on both sides. Amounts are in cents, quantities in thousandths and rates in
 * hundredths of a percent. Where a call can throw, its refusal is turned into text and compared in
 * the same column as a normal result, so a row pins down either outcome.
 */
#include "accounting/invoice.h"
#include "accounting/journal.h"
#include "support/outcome.h"
#include "support/test_registry.h"

#include <QTest>

#include <limits>

using testsupport::outcome;

namespace {

// Stands for an empty result in the parse table. It cannot be mistaken for a parsed number there,
// because the accepted rows expect zero or more.
constexpr qint64 refused = -1;
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
// Refusals are compared word for word, exception type included, so a change to the type or the
// message in the rules must be repeated here.
const QString limits = QStringLiteral("invalid_argument: Invoice line outside supported limits");
const QString tooMany = QStringLiteral("invalid_argument: Maximum 1000 lines per invoice");
const QString bounds = QStringLiteral("overflow_error: Ledger amount exceeds supported bounds");

accounting::InvoiceLine line(qint64 quantity, qint64 unitPrice, qint64 discount, qint64 vat)
{
    return {"A1", "Artikull", "copë", quantity, unitPrice, discount, vat, "", ""};
}

// Puts the five totals into one string, so that a single comparison covers them and a failure
// shows them together.
QString text(const accounting::Totals &t)
{
    return QStringLiteral("gross %1 discount %2 net %3 vat %4 total %5")
        .arg(t.gross).arg(t.discount).arg(t.net).arg(t.vat).arg(t.total);
}

} // namespace

// The slots are private slots because Qt Test finds its test functions through the meta-object; a
// plain method would not be run.
class InvoiceRulesTest : public QObject {
    Q_OBJECT
private slots:
    void parseDecimalReadsExactText_data();
    void parseDecimalReadsExactText();
    void decimalAndParseAreInverse_data();
    void decimalAndParseAreInverse();
    void decimalRefusesBadInput_data();
    void decimalRefusesBadInput();
    void lineRoundsHalfUpWithinLimits_data();
    void lineRoundsHalfUpWithinLimits();
    void invoiceSumsRoundedLines_data();
    void invoiceSumsRoundedLines();
    void checkedAddGuardsTheRange_data();
    void checkedAddGuardsTheRange();
};

// The expected number is the text scaled by the decimals: "12.5" with 2 decimals is 1250.
void InvoiceRulesTest::parseDecimalReadsExactText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<qint64>("expected");

    // Lies far above the numbers in the rows that use it, so those rows are judged by their text
    // and decimals and not by their size.
    const qint64 free = 200000000000000000LL;
    // Missing fraction digits count as zeros, so this row and the next give the same 1250.
    QTest::newRow("one decimal") << QByteArray("12.5") << 2 << free << qint64(1250);
    QTest::newRow("two decimals") << QByteArray("12.50") << 2 << free << qint64(1250);
    QTest::newRow("leading point") << QByteArray(".5") << 2 << free << qint64(50);
    QTest::newRow("zero") << QByteArray("0") << 2 << free << qint64(0);
    QTest::newRow("leading zeros") << QByteArray("007") << 0 << free << qint64(7);
    // A point needs a digit after it, though ".5" shows that it needs none before it.
    QTest::newRow("trailing point") << QByteArray("5.") << 2 << free << refused;
    QTest::newRow("trailing point after digits") << QByteArray("12.") << 2 << free << refused;
    QTest::newRow("too many decimals") << QByteArray("1.234") << 2 << free << refused;
    // Fraction digits are counted, not weighed: 1.500 equals 1.50, yet its third digit is refused.
    QTest::newRow("trailing zero beyond decimals") << QByteArray("1.500") << 2 << free << refused;
    QTest::newRow("comma") << QByteArray("1,5") << 2 << free << refused;
    QTest::newRow("minus") << QByteArray("-1") << 2 << free << refused;
    QTest::newRow("plus") << QByteArray("+1") << 2 << free << refused;
    QTest::newRow("leading blank") << QByteArray(" 1") << 2 << free << refused;
    QTest::newRow("trailing blank") << QByteArray("1 ") << 2 << free << refused;
    QTest::newRow("exponent") << QByteArray("1e3") << 2 << free << refused;
    QTest::newRow("point alone") << QByteArray(".") << 2 << free << refused;
    QTest::newRow("empty") << QByteArray("") << 2 << free << refused;
    QTest::newRow("two points") << QByteArray("1.2.3") << 2 << free << refused;
    QTest::newRow("grouping") << QByteArray("1 000") << 0 << free << refused;
    // Here and in the next row the bytes lie outside ASCII. Only the characters 0 to 9 count as
    // digits, and a blank is not trimmed in any encoding.
    QTest::newRow("non-ascii digit") << QByteArray("\xd9\xa3") << 0 << free << refused;
    QTest::newRow("non-breaking space") << QByteArray("1\xc2\xa0") << 0 << free << refused;
    // The length 3 is needed because a QByteArray built from the literal alone would end at the
    // nul and hold a valid "1". The literal is split so that the 2 is not read as part of the
    // octal escape.
    QTest::newRow("embedded nul") << QByteArray("1\0" "2", 3) << 0 << free << refused;
    QTest::newRow("integer, no decimals") << QByteArray("7") << 0 << free << qint64(7);
    // With no decimals even a zero fraction is refused, as is the bare point in the next row.
    QTest::newRow("zero fraction, no decimals") << QByteArray("7.0") << 0 << free << refused;
    QTest::newRow("point, no decimals") << QByteArray("7.") << 0 << free << refused;
    // The maximum applies to the scaled number and is itself allowed: 100000 × 1000 = 100000000.
    // One thousandth more, in the next row, is refused.
    QTest::newRow("quantity at maximum") << QByteArray("100000") << 3 << qint64(100000000)
                                         << qint64(100000000);
    QTest::newRow("quantity above maximum") << QByteArray("100000.001") << 3
                                            << qint64(100000000) << refused;
    // A maximum of zero is valid and admits zero alone; a negative maximum, further down, refuses
    // even zero.
    QTest::newRow("zero maximum, zero") << QByteArray("0.00") << 2 << qint64(0) << qint64(0);
    QTest::newRow("zero maximum, one cent") << QByteArray("0.01") << 2 << qint64(0) << refused;
    // Three decimals are accepted in other rows, so the usable range is 0 to 3, and a count
    // outside it gives an empty result, not an exception.
    QTest::newRow("four decimals") << QByteArray("1") << 4 << free << refused;
    QTest::newRow("negative decimals") << QByteArray("1") << -1 << free << refused;
    QTest::newRow("negative maximum") << QByteArray("0") << 2 << qint64(-1) << refused;
    QTest::newRow("largest 64-bit") << QByteArray("9223372036854775807") << 0 << int64Max
                                    << int64Max;
    // The last digit is the one that overflows: 922337203685477580 × 10 + 8. The test for it has
    // to come before the arithmetic, since signed overflow is undefined in C++.
    QTest::newRow("one above 64-bit") << QByteArray("9223372036854775808") << 0 << int64Max
                                      << refused;
    QTest::newRow("far above 64-bit") << QByteArray("99999999999999999999999") << 0 << int64Max
                                      << refused;
    // Whole and fraction digits together make exactly the largest 64-bit number, so the limit must
    // hold across the point.
    QTest::newRow("largest 64-bit with fraction") << QByteArray("9223372036854775.807") << 3
                                                  << int64Max << int64Max;
    // Scaling the missing fraction digits must not overflow either.
    QTest::newRow("scaling beyond 64-bit") << QByteArray("9223372036854776") << 3 << int64Max
                                           << refused;
    // The digits alone make 15, below the maximum of 100, but the padded number is 150. Comparing
    // before the padding would let it through.
    QTest::newRow("scaling above maximum") << QByteArray("1.5") << 2 << qint64(100) << refused;
}

void InvoiceRulesTest::parseDecimalReadsExactText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, decimals);
    QFETCH(qint64, maximum);
    QFETCH(qint64, expected);

    const std::optional<long long> value =
        accounting::parseDecimal(text.toStdString(), decimals, maximum);
    // Folds the empty optional into the marker, so that one comparison serves both accepted and
    // refused rows.
    QCOMPARE(value.has_value() ? qint64(*value) : refused, expected);
}

// The text column fixes the written form as well. Without it, a matching mistake in writing and
// reading would cancel out and go unnoticed.
void InvoiceRulesTest::decimalAndParseAreInverse_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero, no decimals") << qint64(0) << 0 << "0";
    // Small numbers are padded to at least one digit before the point and exactly the given
    // decimals after it: 5 becomes 0.05.
    QTest::newRow("five cents") << qint64(5) << 2 << "0.05";
    QTest::newRow("zero cents") << qint64(0) << 2 << "0.00";
    // Trailing zeros are kept, so 100 thousandths are written as 0.100 and not 0.1.
    QTest::newRow("tenth of a unit") << qint64(100) << 3 << "0.100";
    QTest::newRow("one decimal") << qint64(7) << 1 << "0.7";
    QTest::newRow("exactly the decimals") << qint64(99) << 2 << "0.99";
    QTest::newRow("one more digit") << qint64(100) << 2 << "1.00";
    QTest::newRow("money") << qint64(123456) << 2 << "1234.56";
    QTest::newRow("whole") << qint64(1000) << 0 << "1000";
    QTest::newRow("largest 64-bit") << int64Max << 2 << "92233720368547758.07";
    QTest::newRow("largest 64-bit, three decimals") << int64Max << 3 << "9223372036854775.807";
}

void InvoiceRulesTest::decimalAndParseAreInverse()
{
    QFETCH(qint64, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);

    const std::string written = accounting::decimal(value, decimals);
    QCOMPARE(QString::fromStdString(written), text);
    const std::optional<long long> read = accounting::parseDecimal(written, decimals, int64Max);
    // QVERIFY2 leaves the function when it fails, so the optional is not dereferenced while empty.
    QVERIFY2(read.has_value(), "the written text must parse back");
    QCOMPARE(qint64(*read), value);
}

// Writing throws on bad input, whereas parsing returns an empty result. Negative values are
// refused here just as the parser refuses a minus sign.
void InvoiceRulesTest::decimalRefusesBadInput_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("decimals");

    QTest::newRow("negative value") << qint64(-1) << 2;
    // This number has no positive counterpart in 64 bits, so it must be refused before anything
    // tries to negate it.
    QTest::newRow("smallest 64-bit") << std::numeric_limits<qint64>::min() << 0;
    QTest::newRow("four decimals") << qint64(5) << 4;
    QTest::newRow("negative decimals") << qint64(5) << -1;
}

void InvoiceRulesTest::decimalRefusesBadInput()
{
    QFETCH(qint64, value);
    QFETCH(int, decimals);
    QCOMPARE(outcome([&] { accounting::decimal(value, decimals); }),
             QStringLiteral("invalid_argument: Invalid decimal value"));
}

// Each step works on the rounded result of the one before. In the first row gross is 1999, 10 % of
// it is 199.9 → 200, net is 1799, 20 % of that is 359.8 → 360, and the total is 2159.
void InvoiceRulesTest::lineRoundsHalfUpWithinLimits_data()
{
    QTest::addColumn<qint64>("quantity");
    QTest::addColumn<qint64>("unitPrice");
    QTest::addColumn<qint64>("discount");
    QTest::addColumn<qint64>("vat");
    QTest::addColumn<QString>("expected"); // totals, or the refusal

    QTest::newRow("discount and vat") << qint64(1000) << qint64(1999) << qint64(1000)
                                      << qint64(2000)
                                      << "gross 1999 discount 200 net 1799 vat 360 total 2159";
    // 1 × 499 / 1000 = 0.499 gives 0; a price of 500 in the next row gives 0.5, which rounds up to
    // 1.
    QTest::newRow("gross rounds down below half") << qint64(1) << qint64(499) << qint64(0)
                                                  << qint64(0)
                                                  << "gross 0 discount 0 net 0 vat 0 total 0";
    QTest::newRow("gross rounds up at half") << qint64(1) << qint64(500) << qint64(0)
                                             << qint64(0)
                                             << "gross 1 discount 0 net 1 vat 0 total 1";
    // 10 % of 5 is 0.5 and becomes 1; in the next row 10 % of 4 is 0.4 and disappears.
    QTest::newRow("discount rounds up at half") << qint64(1000) << qint64(5) << qint64(1000)
                                                << qint64(0)
                                                << "gross 5 discount 1 net 4 vat 0 total 4";
    QTest::newRow("discount rounds down below half") << qint64(1000) << qint64(4) << qint64(1000)
                                                     << qint64(0)
                                                     << "gross 4 discount 0 net 4 vat 0 total 4";
    // 50 % of 1 is 0.5 and becomes 1; at 49.99 % the next row stays below half and gives 0.
    QTest::newRow("vat rounds up at half") << qint64(1000) << qint64(1) << qint64(0)
                                           << qint64(5000)
                                           << "gross 1 discount 0 net 1 vat 1 total 2";
    QTest::newRow("vat rounds down below half") << qint64(1000) << qint64(1) << qint64(0)
                                                << qint64(4999)
                                                << "gross 1 discount 0 net 1 vat 0 total 1";
    // 1.5 units at 333 make 499.5, rounded to 500 before VAT is taken.
    QTest::newRow("fractional quantity") << qint64(1500) << qint64(333) << qint64(0)
                                         << qint64(2000)
                                         << "gross 500 discount 0 net 500 vat 100 total 600";
    QTest::newRow("free line") << qint64(1000) << qint64(0) << qint64(0) << qint64(2000)
                               << "gross 0 discount 0 net 0 vat 0 total 0";
    // VAT is taken on net, so a full discount leaves none.
    QTest::newRow("full discount") << qint64(1000) << qint64(1000) << qint64(10000)
                                   << qint64(2000)
                                   << "gross 1000 discount 1000 net 0 vat 0 total 0";
    // Quantity × price is 10^17 before the division by 1000, and gross × rate is 10^18; both still
    // fit in 64 bits, which is what the limits ensure.
    QTest::newRow("every limit at once") << qint64(100000000) << qint64(1000000000) << qint64(0)
                                         << qint64(10000)
                                         << "gross 100000000000000 discount 0 net 100000000000000"
                                            " vat 100000000000000 total 200000000000000";
    QTest::newRow("smallest quantity") << qint64(1) << qint64(1000000000) << qint64(10000)
                                       << qint64(10000)
                                       << "gross 1000000 discount 1000000 net 0 vat 0 total 0";

    // A quantity must be at least one thousandth, while a price of zero is accepted in the free
    // line above.
    QTest::newRow("quantity zero") << qint64(0) << qint64(100) << qint64(0) << qint64(0)
                                   << limits;
    QTest::newRow("quantity negative") << qint64(-1000) << qint64(100) << qint64(0) << qint64(0)
                                       << limits;
    // The limits are inclusive: 100000000 passes in the row with every limit, and one more is
    // refused.
    QTest::newRow("quantity above limit") << qint64(100000001) << qint64(100) << qint64(0)
                                          << qint64(0) << limits;
    QTest::newRow("unit price negative") << qint64(1000) << qint64(-1) << qint64(0) << qint64(0)
                                         << limits;
    QTest::newRow("unit price above limit") << qint64(1000) << qint64(1000000001) << qint64(0)
                                            << qint64(0) << limits;
    QTest::newRow("discount negative") << qint64(1000) << qint64(100) << qint64(-1) << qint64(0)
                                       << limits;
    QTest::newRow("discount above limit") << qint64(1000) << qint64(100) << qint64(10001)
                                          << qint64(0) << limits;
    QTest::newRow("vat negative") << qint64(1000) << qint64(100) << qint64(0) << qint64(-1)
                                  << limits;
    QTest::newRow("vat above limit") << qint64(1000) << qint64(100) << qint64(0) << qint64(10001)
                                     << limits;
    // The price must be checked before it is multiplied, because 1000 × this price does not fit in
    // 64 bits.
    QTest::newRow("price that would overflow") << qint64(1000) << int64Max << qint64(0)
                                               << qint64(0) << limits;
}

void InvoiceRulesTest::lineRoundsHalfUpWithinLimits()
{
    QFETCH(qint64, quantity);
    QFETCH(qint64, unitPrice);
    QFETCH(qint64, discount);
    QFETCH(qint64, vat);
    QFETCH(QString, expected);

    QString result;
    const QString how = outcome(
        [&] { result = text(accounting::calculate(line(quantity, unitPrice, discount, vat))); });
    // The result holds totals only if the call returned; otherwise the refusal text takes its
    // place in the comparison.
    QCOMPARE(how == "ok" ? result : how, expected);
}

void InvoiceRulesTest::invoiceSumsRoundedLines_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("badLine"); // index of a line outside the limits, or -1
    QTest::addColumn<qint64>("quantity");
    QTest::addColumn<qint64>("unitPrice");
    QTest::addColumn<qint64>("vat");
    QTest::addColumn<QString>("expected");

    // An empty invoice is not refused here; it gives zero totals, which the journal rules then
    // turn away.
    QTest::newRow("no lines") << 0 << -1 << qint64(1000) << qint64(100) << qint64(2000)
                              << "gross 0 discount 0 net 0 vat 0 total 0";
    // Rate on the summed net would give 1; rounding per line gives 1 + 1.
    QTest::newRow("vat rounded per line") << 2 << -1 << qint64(1000) << qint64(1) << qint64(5000)
                                          << "gross 2 discount 0 net 2 vat 2 total 4";
    // VAT per line is 399.8 → 400, so 1000 lines give 400000; 20 % of the summed net would be
    // 399800.
    QTest::newRow("1000 lines") << 1000 << -1 << qint64(1000) << qint64(1999) << qint64(2000)
                                << "gross 1999000 discount 0 net 1999000 vat 400000"
                                   " total 2399000";
    // Each line has net and VAT of 10^14. A thousand of them total 2 × 10^17, the largest amount
    // that a journal line accepts.
    QTest::newRow("1000 largest lines reach the amount bound")
        << 1000 << -1 << qint64(100000000) << qint64(1000000000) << qint64(10000)
        << "gross 100000000000000000 discount 0 net 100000000000000000"
           " vat 100000000000000000 total 200000000000000000";
    QTest::newRow("1001 valid lines") << 1001 << -1 << qint64(1000) << qint64(100) << qint64(2000) << tooMany;
    // The first line is invalid too, but the refusal names the count, so the count is judged
    // before any line.
    QTest::newRow("line count checked before lines") << 1001 << 0
                                                     << qint64(1000) << qint64(100) << qint64(2000)
                                                     << tooMany;
    // The bad line stands between two good ones: one invalid line refuses the whole invoice,
    // wherever it is.
    QTest::newRow("bad line among good ones") << 3 << 1 << qint64(1000) << qint64(100) << qint64(2000) << limits;
}

void InvoiceRulesTest::invoiceSumsRoundedLines()
{
    QFETCH(int, count);
    QFETCH(int, badLine);
    QFETCH(qint64, quantity);
    QFETCH(qint64, unitPrice);
    QFETCH(qint64, vat);
    QFETCH(QString, expected);

    std::vector<accounting::InvoiceLine> lines(std::size_t(count),
                                               line(quantity, unitPrice, 0, vat));
    // A quantity of zero is enough to put the chosen copy outside the limits; -1 leaves the lines
    // as they are.
    if (badLine >= 0)
        lines[std::size_t(badLine)].quantity = 0;

    QString result;
    const QString how = outcome([&] { result = text(accounting::calculate(lines)); });
    QCOMPARE(how == "ok" ? result : how, expected);
}

// The sum is defined for amounts of zero or more; a negative operand is refused with the same
// error as an overflow.
void InvoiceRulesTest::checkedAddGuardsTheRange_data()
{
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<QString>("expected");

    QTest::newRow("small sum") << qint64(2) << qint64(3) << "5";
    QTest::newRow("zeros") << qint64(0) << qint64(0) << "0";
    QTest::newRow("largest plus zero") << int64Max << qint64(0) << "9223372036854775807";
    QTest::newRow("zero plus largest") << qint64(0) << int64Max << "9223372036854775807";
    // 4611686018427387903 + 4611686018427387904 is exactly the largest 64-bit number, so the bound
    // itself is allowed.
    QTest::newRow("halves meet the bound") << int64Max / 2 << int64Max / 2 + 1
                                           << "9223372036854775807";
    QTest::newRow("largest plus one") << int64Max << qint64(1) << bounds;
    QTest::newRow("one plus largest") << qint64(1) << int64Max << bounds;
    QTest::newRow("negative first") << qint64(-1) << qint64(0) << bounds;
    QTest::newRow("negative second") << qint64(0) << qint64(-1) << bounds;
    // The true sum is -1 and fits in 64 bits. It is refused because of the negative operand, so
    // checking the sum for overflow alone is not enough.
    QTest::newRow("negative cancels overflow") << std::numeric_limits<qint64>::min() << int64Max
                                               << bounds;
}

void InvoiceRulesTest::checkedAddGuardsTheRange()
{
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(QString, expected);

    QString result;
    const QString how = outcome([&] { result = QString::number(accounting::checkedAdd(a, b)); });
    QCOMPARE(how == "ok" ? result : how, expected);
}

// The moc include below is needed because the class with Q_OBJECT is defined in a .cpp file, and
// it must come after that class.
VELTORA_TEST(InvoiceRulesTest)
#include "invoice_test.moc"
