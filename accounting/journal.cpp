/*
 * Builds balanced journal lines for purchases and sales from invoice totals, and splits purchase
 * VAT into a recoverable part and a part that is added to cost. The purchase and sale builders
 * check the totals first and then run their own result through validateJournal, so an entry that
 * breaks its rules throws and is not returned. Nothing is kept between calls, and every refusal is
 * an exception.
 */
#include "accounting/journal.h"

#include <limits>
#include <set>
#include <stdexcept>

namespace accounting {

namespace {

// Equals the largest invoice total calculate can give: 1000 lines of 10^14 cents net plus 100%
// VAT.
constexpr long long amountBound = 200000000000000000LL;
constexpr const char *boundsMessage = "Ledger amount exceeds supported bounds";

bool validSide(long long amount)
{
    return amount >= 0 && amount <= amountBound;
}

// N + V must fit and equal T; the caller names its own message for a mismatch.
void requireConsistent(const Totals &totals, const char *message)
{
    // Subtracting keeps the test itself from overflowing. This relies on vat being non-negative,
    // which both callers check beforehand.
    if (totals.net > std::numeric_limits<long long>::max() - totals.vat)
        throw std::overflow_error(boundsMessage);
    if (totals.net + totals.vat != totals.total)
        throw std::invalid_argument(message);
}

} // namespace

long long checkedAdd(long long a, long long b)
{
    // Negative input gets the same overflow error. It is tested first, because the subtraction is
    // only sure to fit when b is non-negative.
    if (a < 0 || b < 0 || a > std::numeric_limits<long long>::max() - b)
        throw std::overflow_error(boundsMessage);
    return a + b;
}

JournalTotals validateJournal(const std::vector<JournalLine> &lines)
{
    if (lines.size() < 2 || lines.size() > 1001)
        throw std::invalid_argument("Journals require between 2 and 1001 lines");
    JournalTotals totals{0, 0};
    std::set<std::string> seen;
    for (const JournalLine &line : lines) {
        // The two comparisons are equal when both sides are positive or both are zero, so either
        // case is refused: 100/0 passes, 0/0 and 100/100 do not.
        if (line.account.empty() || !validSide(line.debit) || !validSide(line.credit)
            || (line.debit > 0) == (line.credit > 0))
            throw std::invalid_argument("Invalid journal line");
        // A builder given the same account for two of its lines therefore throws here.
        if (!seen.insert(line.account).second)
            throw std::invalid_argument("Journal accounts must be distinct");
        // Single amounts are bounded but their sum is not: 1001 lines at the bound would exceed 64
        // bits.
        totals.debit = checkedAdd(totals.debit, line.debit);
        totals.credit = checkedAdd(totals.credit, line.credit);
    }
    if (totals.debit != totals.credit)
        throw std::invalid_argument("Journal debits must equal credits");
    return totals;
}

VatRecovery purchaseVatRecovery(const std::vector<InvoiceLine> &lines,
                                const std::vector<int> &shares)
{
    if (lines.empty() || shares.size() != lines.size())
        throw std::invalid_argument("Çdo rresht kërkon përqindjen e vet të zbritjes.");
    // calculate runs first, so the line count and every line's limits are checked before the split
    // begins.
    VatRecovery result{calculate(lines), 0, 0, {}};
    result.lines.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int share = shares[i];
        if (share < 0 || share > 10000)
            throw std::invalid_argument("Zbritja e TVSH-së duhet të jetë nga 0 deri në 100%.");
        const Totals t = calculate(lines[i]);
        // With VAT 12345 and share 5000: 5000 × 1 + (5000 × 2345 + 5000) / 10000 = 5000 + 1173 =
        // 6173.
        const long long s = share;
        // s × tax / 10000 rounded half up, split so the product cannot overflow.
        const long long recovered = s * (t.vat / 10000) + (s * (t.vat % 10000) + 5000) / 10000;
        // Taken by subtraction, so the two parts add up to the line's VAT exactly whatever the
        // rounding did.
        const long long kept = t.vat - recovered;
        if (t.net < 0 || kept < 0)
            throw std::overflow_error(boundsMessage);
        const long long cost = checkedAdd(t.net, kept);
        result.lines.push_back({t.net, t.vat, recovered, cost, share});
        result.recoverableVat = checkedAdd(result.recoverableVat, recovered);
    }
    // Matches the sum of the kept parts, because the totals add up the same rounded line VAT.
    result.nonRecoverableVat = result.totals.vat - result.recoverableVat;
    return result;
}

std::vector<JournalLine> purchaseJournalWithRecovery(const Totals &totals,
                                                     const std::string &costAccount,
                                                     const std::string &payableAccount,
                                                     const std::string &vatAccount,
                                                     long long recoverableVat)
{
    constexpr const char *inconsistent = "Invoice total must be positive and consistent";
    if (totals.net < 0 || totals.vat < 0 || totals.total <= 0)
        throw std::invalid_argument(inconsistent);
    requireConsistent(totals, inconsistent);
    if (recoverableVat < 0 || recoverableVat > totals.vat)
        throw std::invalid_argument("TVSH e zbritshme tejkalon TVSH-në e dokumentit.");

    std::vector<JournalLine> lines;
    // A VAT line of zero would fail validateJournal, so the whole total goes to cost alone.
    if (recoverableVat == 0) {
        lines.push_back({costAccount, totals.total, 0});
    } else {
        const long long cost = totals.total - recoverableVat;
        // Cost is zero when net is zero and all VAT is recovered; that line is left out for the
        // same reason. Net 1000, VAT 200 and 50 recoverable give cost 1150, VAT 50 and payable
        // 1200.
        if (cost > 0)
            lines.push_back({costAccount, cost, 0});
        lines.push_back({vatAccount, recoverableVat, 0});
    }
    lines.push_back({payableAccount, 0, totals.total});
    validateJournal(lines);
    return lines;
}

std::vector<JournalLine> purchaseJournal(const Totals &totals, const std::string &costAccount,
                                         const std::string &payableAccount,
                                         const std::string &vatAccount, bool recoverVat)
{
    return purchaseJournalWithRecovery(totals, costAccount, payableAccount, vatAccount,
                                       recoverVat ? totals.vat : 0);
}

std::vector<JournalLine> saleJournal(const Totals &totals, const std::string &receivableAccount,
                                     const std::string &revenueAccount,
                                     const std::string &vatAccount)
{
    constexpr const char *notPositive = "Fatura duhet të ketë total pozitiv.";
    // Net must be above zero, as the revenue line is always written and needs a positive side.
    if (totals.net <= 0 || totals.vat < 0)
        throw std::invalid_argument(notPositive);
    requireConsistent(totals, notPositive);

    std::vector<JournalLine> lines;
    lines.push_back({receivableAccount, totals.total, 0});
    lines.push_back({revenueAccount, 0, totals.net});
    if (totals.vat > 0)
        lines.push_back({vatAccount, 0, totals.vat});
    validateJournal(lines);
    return lines;
}

} // namespace accounting
