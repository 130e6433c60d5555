#pragma once

#include <optional>
#include <string>
#include <vector>

namespace accounting {

// One invoice line; calculate() is the only gate for its numeric limits.
struct InvoiceLine {
    std::string code;
    std::string description;
    std::string unit;
    long long quantity;   // thousandths of the unit
    long long unitPrice;  // cents per whole unit
    long long discount;   // basis points
    long long vat;        // basis points
    std::string itemId;
    std::string itemKind; // "Produkt", "Shërbim" or empty
};

// Money of one line or a whole invoice, in cents.
struct Totals {
    long long gross;
    long long discount;
    long long net;
    long long vat;
    long long total;
};

// Exact decimal text to an integer scaled by 10^decimals (0..3); no value when refused.
std::optional<long long> parseDecimal(const std::string &text, int decimals, long long maximum);

// A non-negative scaled integer back to text with the given decimals (0..3).
std::string decimal(long long value, int decimals);

// Totals of one line, each step rounded half up to the cent.
Totals calculate(const InvoiceLine &line);

// Sum of the rounded line totals; at most 1000 lines.
Totals calculate(const std::vector<InvoiceLine> &lines);

} // namespace accounting
