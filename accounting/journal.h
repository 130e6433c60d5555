#pragma once

#include "accounting/invoice.h"

#include <string>
#include <vector>

namespace accounting {

// One journal line; exactly one side is positive in a valid journal.
struct JournalLine {
    std::string account;
    long long debit;
    long long credit;
};

struct JournalTotals {
    long long debit;
    long long credit;
};

// Deductible-VAT split of one purchase line.
struct VatRecoveryLine {
    long long net;
    long long tax;
    long long recovered;
    long long cost;
    int basisPoints;
};

struct VatRecovery {
    Totals totals;
    long long recoverableVat;
    long long nonRecoverableVat;
    std::vector<VatRecoveryLine> lines;
};

// Sum of two non-negative amounts; throws std::overflow_error beyond 64 bits.
long long checkedAdd(long long a, long long b);

// Checks a double entry (2..1001 lines, one positive side each, distinct accounts, balanced).
JournalTotals validateJournal(const std::vector<JournalLine> &lines);

// Splits each line's VAT by its own deductible share (basis points), rounded per line.
VatRecovery purchaseVatRecovery(const std::vector<InvoiceLine> &lines,
                                const std::vector<int> &shares);

std::vector<JournalLine> purchaseJournalWithRecovery(const Totals &totals,
                                                     const std::string &costAccount,
                                                     const std::string &payableAccount,
                                                     const std::string &vatAccount,
                                                     long long recoverableVat);

std::vector<JournalLine> purchaseJournal(const Totals &totals, const std::string &costAccount,
                                         const std::string &payableAccount,
                                         const std::string &vatAccount, bool recoverVat);

std::vector<JournalLine> saleJournal(const Totals &totals, const std::string &receivableAccount,
                                     const std::string &revenueAccount,
                                     const std::string &vatAccount);

} // namespace accounting
