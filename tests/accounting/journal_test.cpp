/*
 * Checks the rules of double-entry journals: judging a list of lines, splitting the VAT of a
 * purchase into a recoverable part and a cost, and building the lines for purchases and sales.
 * Table rows feed the slots, and each row expects either the resulting lines or totals as text, or
 * the text of the refusal. The purchase and sale rows also expect refusals of the general journal
 * rules, such as repeated accounts, so a change to those rules shows up in several tables. Amounts
 * are in cents and shares in hundredths of a percent.
 */
#include "accounting/journal.h"
#include "support/outcome.h"
#include "support/test_registry.h"

#include <QStringList>
#include <QTest>

#include <limits>

using testsupport::outcome;
using Lines = std::vector<accounting::JournalLine>;

// Lets a QVariant hold the vector, which the table columns and QFETCH rely on. The macro
// specializes a Qt template, so it must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Lines)

namespace {

// The largest amount that one side of a line may hold, itself included. It equals the total of
// 1000 invoice lines at every limit with 100 % VAT.
constexpr qint64 bound = 200000000000000000LL;
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
const QString lineCount =
    QStringLiteral("invalid_argument: Journals require between 2 and 1001 lines");
const QString invalidLine = QStringLiteral("invalid_argument: Invalid journal line");
const QString distinct = QStringLiteral("invalid_argument: Journal accounts must be distinct");
const QString unbalanced = QStringLiteral("invalid_argument: Journal debits must equal credits");
const QString bounds = QStringLiteral("overflow_error: Ledger amount exceeds supported bounds");
// This refusal is about the number of shares, the next about the value of one. The tables keep
// them apart because a list can have the right length and still hold a bad share.
const QString shareCount =
    QStringLiteral("invalid_argument: Çdo rresht kërkon përqindjen e vet të zbritjes.");
const QString shareRange =
    QStringLiteral("invalid_argument: Zbritja e TVSH-së duhet të jetë nga 0 deri në 100%.");
const QString purchaseTotal =
    QStringLiteral("invalid_argument: Invoice total must be positive and consistent");
const QString tooMuchVat =
    QStringLiteral("invalid_argument: TVSH e zbritshme tejkalon TVSH-në e dokumentit.");
const QString saleTotal = QStringLiteral("invalid_argument: Fatura duhet të ketë total pozitiv.");

// "D0", "D1" ...: appended, because GCC 12 at -O3 warns falsely (restrict) on "D" + text.
std::string debitAccount(int i)
{
    std::string code = "D";
    code += std::to_string(i);
    return code;
}

// Debit lines on accounts D0, D1 ... and one credit line "C" that balances them.
Lines balanced(int debits, qint64 amount)
{
    Lines lines;
    for (int i = 0; i < debits; ++i)
        lines.push_back({debitAccount(i), amount, 0});
    // The credit makes one line more than `debits`, which matters at the count limits: 1000 debits
    // give 1001 lines. The product is not checked, so callers keep it within 64 bits.
    lines.push_back({"C", 0, amount * debits});
    return lines;
}

// "6000 D110000, 2100 C120000": the lines in order, readable in a failure message.
QString text(const Lines &lines)
{
    // The lines are joined in the order received, so the expected texts also fix the order of the
    // journal.
    QStringList parts;
    for (const accounting::JournalLine &l : lines)
        parts << QStringLiteral("%1 D%2 C%3").arg(QString::fromStdString(l.account)).arg(l.debit).arg(l.credit);
    return parts.join(QStringLiteral(", "));
}

accounting::InvoiceLine line(qint64 unitPrice, qint64 vat)
{
    // One unit without discount, so that net equals the unit price and a row can be worked out
    // from price and rate alone.
    return {"", "Mall", "copë", 1000, unitPrice, 0, vat, "", ""};
}

// The total is passed in and not computed, so that rows can describe totals that disagree with net
// and VAT.
accounting::Totals totals(qint64 net, qint64 vat, qint64 total)
{
    return {net, 0, net, vat, total};
}

} // namespace

// As Qt Test requires, these are private slots; the one slot without a `_data` partner runs once
// with fixed values.
class JournalRulesTest : public QObject {
    Q_OBJECT
private slots:
    void validateJournalJudgesLinesInOrder_data();
    void validateJournalJudgesLinesInOrder();
    void vatRecoveryRoundsEachLine_data();
    void vatRecoveryRoundsEachLine();
    void purchaseJournalSplitsDeductibleVat_data();
    void purchaseJournalSplitsDeductibleVat();
    void purchaseJournalFlagRecoversAllOrNothing();
    void saleJournalCreditsRevenueAndVat_data();
    void saleJournalCreditsRevenueAndVat();
};

// The rows fix the order of judgement: first the number of lines, then each line in turn with its
// account and running totals, and last the balance.
void JournalRulesTest::validateJournalJudgesLinesInOrder_data()
{
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QString>("expected"); // debit and credit totals, or the refusal

    QTest::newRow("no lines") << Lines{} << lineCount;
    QTest::newRow("one valid-looking line") << Lines{{"1000", 100, 0}} << lineCount;
    // The line is invalid as well, yet the count is what gets refused. The row with 1002 invalid
    // lines shows the same at the upper end.
    QTest::newRow("one invalid line") << Lines{{"", -1, -1}} << lineCount;
    QTest::newRow("1002 invalid lines") << Lines(1002, {"", 0, 0}) << lineCount;
    // 1001 debits and their credit make 1002 lines, one too many although they balance; the row
    // with 1001 lines below is the longest accepted.
    QTest::newRow("1002 balanced lines") << balanced(1001, 1) << lineCount;
    QTest::newRow("two lines") << Lines{{"6000", 100, 0}, {"2100", 0, 100}} << "100 100";
    QTest::newRow("1001 lines") << balanced(1000, 1) << "1000 1000";

    // Exactly one side of a line must be positive: neither both zero, as here, nor both filled, as
    // in the next row.
    QTest::newRow("both sides zero") << Lines{{"6000", 0, 0}, {"2100", 0, 100}} << invalidLine;
    QTest::newRow("both sides positive") << Lines{{"6000", 100, 100}, {"2100", 0, 0}}
                                         << invalidLine;
    // The two sides would be equal in sum, so only the check of each line's sign can refuse this.
    QTest::newRow("negative debit") << Lines{{"6000", -100, 0}, {"2100", 0, -100}} << invalidLine;
    QTest::newRow("negative credit beside a debit") << Lines{{"6000", 100, -5}, {"2100", 0, 95}}
                                                    << invalidLine;
    // Both sides agree at one cent above the bound, so the refusal comes from the size of a line
    // and not from the balance.
    QTest::newRow("debit above bound") << Lines{{"6000", bound + 1, 0}, {"2100", 0, bound + 1}}
                                       << invalidLine;
    QTest::newRow("credit above bound") << Lines{{"6000", 1, 0}, {"2100", 0, bound + 1}}
                                        << invalidLine;
    QTest::newRow("empty account") << Lines{{"6000", 100, 0}, {"", 0, 100}} << invalidLine;
    QTest::newRow("exactly the bound") << Lines{{"6000", bound, 0}, {"2100", 0, bound}}
                                       << "200000000000000000 200000000000000000";

    // Accounts are compared exactly, with no trimming and no folding of case, so these two are
    // distinct and the journal is valid.
    QTest::newRow("trailing blank is another account")
        << Lines{{"1000", 100, 0}, {"1000 ", 0, 100}} << "100 100";
    QTest::newRow("case is not folded") << Lines{{"abc", 100, 0}, {"ABC", 0, 100}} << "100 100";
    QTest::newRow("same account twice") << Lines{{"1000", 100, 0}, {"1000", 0, 100}} << distinct;
    // The repeat is on the second line and the invalid line is third, so the repeat is reported;
    // the next row swaps them and gets the other refusal. Checking all accounts in a separate pass
    // would break one of the two.
    QTest::newRow("repeat before an invalid line")
        << Lines{{"1000", 100, 0}, {"1000", 0, 50}, {"2100", 0, 0}} << distinct;
    QTest::newRow("invalid line before a repeat")
        << Lines{{"1000", 100, 0}, {"2100", 0, 0}, {"1000", 0, 100}} << invalidLine;

    // 47 × 200000000000000000 exceeds 64 bits; the balance is never reached.
    Lines huge;
    // 47 is the smallest count that overflows: 46 debits make 9.2 × 10^18, which still fits under
    // about 9.22 × 10^18. Each line is valid by itself, so the running total has to be guarded.
    for (int i = 0; i < 47; ++i)
        huge.push_back({debitAccount(i), bound, 0});
    huge.push_back({"C", 0, 1});
    QTest::newRow("debit total overflows") << huge << bounds;
    QTest::newRow("unbalanced") << Lines{{"6000", 100, 0}, {"2100", 0, 99}} << unbalanced;
    // After two lines the sides are 100 and 99, and the third would even them out, but its account
    // is empty. The invalid line is reported because the balance waits until the lines are done.
    QTest::newRow("balance judged after every line")
        << Lines{{"6000", 100, 0}, {"2100", 0, 99}, {"", 0, 1}} << invalidLine;
}

void JournalRulesTest::validateJournalJudgesLinesInOrder()
{
    QFETCH(Lines, lines);
    QFETCH(QString, expected);

    QString result;
    const QString how = outcome([&] {
        const accounting::JournalTotals t = accounting::validateJournal(lines);
        // Both totals are shown although they are equal in a valid journal, so that a mistake on
        // either side is visible.
        result = QStringLiteral("%1 %2").arg(t.debit).arg(t.credit);
    });
    QCOMPARE(how == "ok" ? result : how, expected);
}

// The three lists are read by position, one entry per line. Cost is net plus the tax that is not
// recovered, so recovered and cost add up to net and tax on each line.
void JournalRulesTest::vatRecoveryRoundsEachLine_data()
{
    QTest::addColumn<QList<qint64>>("prices"); // one unit each, cents
    QTest::addColumn<QList<qint64>>("rates");
    QTest::addColumn<QList<int>>("shares");
    // "net/tax/recovered/cost/share" per line, then "= recoverable non-recoverable"; or the refusal
    QTest::addColumn<QString>("expected");

    // Tax is 1 cent and half of it rounds up to 1, so the cost is 1 + 1 - 1 = 1. In the next row
    // 0.4999 rounds to 0 and the cost is 2.
    QTest::newRow("half share of one cent") << QList<qint64>{1} << QList<qint64>{10000}
                                            << QList<int>{5000} << "1/1/1/1/5000 = 1 0";
    QTest::newRow("just under half of one cent") << QList<qint64>{1} << QList<qint64>{10000}
                                                 << QList<int>{4999} << "1/1/0/2/4999 = 0 1";
    // 33.33 % of 3 is 0.9999 → 1, which leaves a cost of 3 + 3 - 1 = 5.
    QTest::newRow("a third of three cents") << QList<qint64>{3} << QList<qint64>{10000}
                                            << QList<int>{3333} << "3/3/1/5/3333 = 1 2";
    QTest::newRow("full share") << QList<qint64>{100000} << QList<qint64>{2000}
                                << QList<int>{10000} << "100000/20000/20000/100000/10000 = 20000 0";
    // With nothing recovered the whole tax becomes cost: 100000 + 20000 = 120000.
    QTest::newRow("no share") << QList<qint64>{100000} << QList<qint64>{2000} << QList<int>{0}
                              << "100000/20000/0/120000/0 = 0 20000";
    QTest::newRow("no VAT") << QList<qint64>{100000} << QList<qint64>{0} << QList<int>{10000}
                            << "100000/0/0/100000/10000 = 0 0";
    // 333 × 20 % = 66.6 → 67; half of 67 = 33.5 → 34.
    QTest::newRow("mixed shares")
        << QList<qint64>{100000, 5000, 333} << QList<qint64>{2000, 2000, 2000}
        << QList<int>{10000, 0, 5000}
        << "100000/20000/20000/100000/10000 5000/1000/0/6000/0 333/67/34/366/5000 = 20034 1033";
    // Largest line: 10^14 cents of VAT; the split formula keeps products in range.
    QTest::newRow("largest line") << QList<qint64>{1000000000} << QList<qint64>{10000}
                                  << QList<int>{9999}
                                  << "1000000000/1000000000/999900000/1000100000/9999"
                                     " = 999900000 100000";

    // The lists have equal lengths here, yet an empty invoice is refused: at least one line is
    // required.
    QTest::newRow("no lines") << QList<qint64>{} << QList<qint64>{} << QList<int>{} << shareCount;
    QTest::newRow("two lines, one share") << QList<qint64>{100, 200} << QList<qint64>{2000, 2000}
                                          << QList<int>{5000} << shareCount;
    QTest::newRow("one line, two shares") << QList<qint64>{100} << QList<qint64>{2000}
                                          << QList<int>{5000, 5000} << shareCount;
    // 10000 is accepted in rows above, so the range includes both 0 and 10000.
    QTest::newRow("share above 100 %") << QList<qint64>{100} << QList<qint64>{2000}
                                       << QList<int>{10001} << shareRange;
    // The first share is valid, so the refusal shows that later shares are checked too.
    QTest::newRow("negative share") << QList<qint64>{100, 100} << QList<qint64>{2000, 2000}
                                    << QList<int>{0, -1} << shareRange;
    // Price and share are both out of range. The line's refusal wins, so the lines are calculated
    // before the shares are judged.
    QTest::newRow("line outside limits") << QList<qint64>{-1} << QList<qint64>{2000}
                                         << QList<int>{20000}
                                         << "invalid_argument: Invoice line outside supported limits";
}

void JournalRulesTest::vatRecoveryRoundsEachLine()
{
    QFETCH(QList<qint64>, prices);
    QFETCH(QList<qint64>, rates);
    QFETCH(QList<int>, shares);
    QFETCH(QString, expected);

    std::vector<accounting::InvoiceLine> lines;
    // Runs over the prices, so a row must give as many rates. The shares may differ in number,
    // which is what the count rows test.
    for (int i = 0; i < prices.size(); ++i)
        lines.push_back(line(prices[i], rates[i]));
    // Copies the list at its own length, so that a mismatch reaches the rule and is judged there.
    const std::vector<int> shareList(shares.begin(), shares.end());

    QString result;
    const QString how = outcome([&] {
        const accounting::VatRecovery r = accounting::purchaseVatRecovery(lines, shareList);
        QStringList parts;
        long long sum = 0;
        for (const accounting::VatRecoveryLine &l : r.lines) {
            parts << QStringLiteral("%1/%2/%3/%4/%5")
                         .arg(l.net).arg(l.tax).arg(l.recovered).arg(l.cost).arg(l.basisPoints);
            sum += l.recovered;
        }
        const accounting::Totals whole = accounting::calculate(lines);
        // Recovery must not change the invoice itself. A failing QVERIFY2 returns from the lambda
        // only, so the result stays empty and the final comparison runs as well.
        QVERIFY2(r.totals.vat == whole.vat && r.totals.total == whole.total
                     && r.totals.net == whole.net && r.totals.gross == whole.gross
                     && r.totals.discount == whole.discount,
                 "totals must be those of the whole invoice");
        // The recoverable part is a sum of rounded lines, not a share of the summed VAT. For the
        // mixed shares it is 20000 + 0 + 34 = 20034.
        QVERIFY2(sum == r.recoverableVat, "recoverable VAT must be the sum of the lines");
        // The other part is the remainder and has no rounding of its own, so no cent is lost:
        // 21067 - 20034 = 1033 for the mixed shares.
        QVERIFY2(r.nonRecoverableVat == r.totals.vat - r.recoverableVat,
                 "non-recoverable VAT must be the rest of the invoice VAT");
        result = parts.join(' ') + QStringLiteral(" = %1 %2").arg(r.recoverableVat)
                                        .arg(r.nonRecoverableVat);
    });
    QCOMPARE(how == "ok" ? result : how, expected);
}

// The cost line takes the total less the deductible VAT and the payable line the total. In the
// first row that is 120000 - 10000 = 110000 on "6000", with 10000 on "1400".
void JournalRulesTest::purchaseJournalSplitsDeductibleVat_data()
{
    QTest::addColumn<qint64>("net");
    QTest::addColumn<qint64>("vat");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("recovered");
    QTest::addColumn<QString>("vatAccount"); // cost "6000", payable "2100"
    QTest::addColumn<QString>("expected");

    QTest::newRow("part of the VAT deductible")
        << qint64(100000) << qint64(20000) << qint64(120000) << qint64(10000) << "1400"
        << "6000 D110000 C0, 1400 D10000 C0, 2100 D0 C120000";
    // The VAT line is left out when nothing is deductible, since a line with both sides zero would
    // be refused.
    QTest::newRow("nothing deductible") << qint64(100000) << qint64(20000) << qint64(120000)
                                        << qint64(0) << "1400"
                                        << "6000 D120000 C0, 2100 D0 C120000";
    QTest::newRow("all VAT deductible") << qint64(100000) << qint64(20000) << qint64(120000)
                                        << qint64(20000) << "1400"
                                        << "6000 D100000 C0, 1400 D20000 C0, 2100 D0 C120000";
    // The cost would be 500 - 500 = 0, so its line is dropped for the same reason and two lines
    // remain. A net of zero is valid for a purchase.
    QTest::newRow("deductible equals the total leaves out the cost line")
        << qint64(0) << qint64(500) << qint64(500) << qint64(500) << "1400"
        << "1400 D500 C0, 2100 D0 C500";
    // The row above deducts the full 20000, so the limit is inclusive and one cent more is
    // refused.
    QTest::newRow("deductible above the VAT") << qint64(100000) << qint64(20000)
                                              << qint64(120000) << qint64(20001) << "1400"
                                              << tooMuchVat;
    QTest::newRow("negative deductible") << qint64(100000) << qint64(20000) << qint64(120000)
                                         << qint64(-1) << "1400" << tooMuchVat;
    // The repeated account is caught only because both lines are written. In the next row nothing
    // is deductible, the VAT line is absent and the same accounts are accepted.
    QTest::newRow("same cost and VAT account with deductible VAT")
        << qint64(100000) << qint64(20000) << qint64(120000) << qint64(10000) << "6000"
        << distinct;
    QTest::newRow("same cost and VAT account without deductible VAT")
        << qint64(100000) << qint64(20000) << qint64(120000) << qint64(0) << "6000"
        << "6000 D120000 C0, 2100 D0 C120000";
    // An unusable VAT account is refused by the rule for journal lines, because the deductible
    // amount needs a line on it.
    QTest::newRow("empty VAT account") << qint64(100000) << qint64(20000) << qint64(120000)
                                       << qint64(10000) << "" << invalidLine;
    QTest::newRow("zero total") << qint64(0) << qint64(0) << qint64(0) << qint64(0) << "1400"
                                << purchaseTotal;
    QTest::newRow("net and VAT differ from total") << qint64(100000) << qint64(20000)
                                                   << qint64(120001) << qint64(0) << "1400"
                                                   << purchaseTotal;
    // -1 + 20001 = 20000 agrees with the total, so the sign must be checked separately; the next
    // row does the same for VAT.
    QTest::newRow("negative net") << qint64(-1) << qint64(20001) << qint64(20000) << qint64(0)
                                  << "1400" << purchaseTotal;
    QTest::newRow("negative VAT") << qint64(100001) << qint64(-1) << qint64(100000) << qint64(0)
                                  << "1400" << purchaseTotal;
    // Net and VAT are added with a range check, so the overflow is reported before the sum can be
    // compared with the total.
    QTest::newRow("net and VAT beyond 64 bits") << int64Max << qint64(1) << int64Max << qint64(0)
                                                << "1400" << bounds;
    // These totals are consistent and positive; the refusal comes from the journal lines, which
    // would carry one cent more than the bound.
    QTest::newRow("total above the amount bound") << bound << qint64(1) << bound + 1 << qint64(0)
                                                  << "1400" << invalidLine;
}

void JournalRulesTest::purchaseJournalSplitsDeductibleVat()
{
    QFETCH(qint64, net);
    QFETCH(qint64, vat);
    QFETCH(qint64, total);
    QFETCH(qint64, recovered);
    QFETCH(QString, vatAccount);
    QFETCH(QString, expected);

    QString result;
    const QString how = outcome([&] {
        // The VAT account goes in as the row gives it, even empty or equal to the cost account, so
        // that the journal rules decide.
        result = text(accounting::purchaseJournalWithRecovery(
            totals(net, vat, total), "6000", "2100", vatAccount.toStdString(), recovered));
    });
    QCOMPARE(how == "ok" ? result : how, expected);
}

// The flag is a short form of the split: true deducts the whole VAT, false none. The two journals
// equal those of the rows for all and nothing deductible.
void JournalRulesTest::purchaseJournalFlagRecoversAllOrNothing()
{
    const accounting::Totals t = totals(100000, 20000, 120000);
    QCOMPARE(text(accounting::purchaseJournal(t, "6000", "2100", "1400", true)),
             QStringLiteral("6000 D100000 C0, 1400 D20000 C0, 2100 D0 C120000"));
    QCOMPARE(text(accounting::purchaseJournal(t, "6000", "2100", "1400", false)),
             QStringLiteral("6000 D120000 C0, 2100 D0 C120000"));
    // Totals of zero are refused through the flag as well, with the message of the split.
    QCOMPARE(outcome([&] { accounting::purchaseJournal(totals(0, 0, 0), "6000", "2100", "1400", true); }),
             purchaseTotal);
}

// A sale debits the receivable with the total and credits revenue with net and the VAT account
// with VAT, so 120000 = 100000 + 20000.
void JournalRulesTest::saleJournalCreditsRevenueAndVat_data()
{
    QTest::addColumn<qint64>("net");
    QTest::addColumn<qint64>("vat");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("vatAccount"); // receivable "1200", revenue "4000"
    QTest::addColumn<QString>("expected");

    QTest::newRow("sale with VAT") << qint64(100000) << qint64(20000) << qint64(120000) << "2200"
                                   << "1200 D120000 C0, 4000 D0 C100000, 2200 D0 C20000";
    // Without VAT its credit line is left out, as a line of zero would be invalid, and two lines
    // remain.
    QTest::newRow("sale without VAT") << qint64(100000) << qint64(0) << qint64(100000) << "2200"
                                      << "1200 D100000 C0, 4000 D0 C100000";
    // Revenue and VAT would both be credited to "4000"; the two are not merged into one line but
    // refused.
    QTest::newRow("same revenue and VAT account") << qint64(100000) << qint64(20000)
                                                  << qint64(120000) << "4000" << distinct;
    // The total is positive and the sum is right, yet a sale also needs a positive net, unlike a
    // purchase.
    QTest::newRow("zero net") << qint64(0) << qint64(100) << qint64(100) << "2200" << saleTotal;
    // 100001 - 1 matches the total, so it is the negative VAT that is refused.
    QTest::newRow("negative VAT") << qint64(100001) << qint64(-1) << qint64(100000) << "2200"
                                  << saleTotal;
    QTest::newRow("net and VAT differ from total") << qint64(100000) << qint64(20000)
                                                   << qint64(119999) << "2200" << saleTotal;
    // The checked addition fails first, so the message is about the range and not about the total.
    QTest::newRow("net and VAT beyond 64 bits") << int64Max << qint64(1) << int64Max << "2200"
                                                << bounds;
}

void JournalRulesTest::saleJournalCreditsRevenueAndVat()
{
    QFETCH(qint64, net);
    QFETCH(qint64, vat);
    QFETCH(qint64, total);
    QFETCH(QString, vatAccount);
    QFETCH(QString, expected);

    QString result;
    const QString how = outcome([&] {
        // The accounts for receivable and revenue are fixed, so the VAT account is the only one a
        // row can make collide.
        result = text(accounting::saleJournal(totals(net, vat, total), "1200", "4000",
                                              vatAccount.toStdString()));
    });
    QCOMPARE(how == "ok" ? result : how, expected);
}

// The moc include below has to follow the class, since it defines the meta-object of a class
// declared in this .cpp file.
VELTORA_TEST(JournalRulesTest)
#include "journal_test.moc"
