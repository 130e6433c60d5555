/*
 * Converts decimal text to scaled integers and back, and computes invoice money in integers, so no
 * floating point enters the amounts. Bad text makes parseDecimal return no value, while decimal
 * and both calculate functions throw std::invalid_argument. The calculate for a list adds up the
 * results of the one for a single line, so one line outside the limits stops the whole sum.
 */
#include "accounting/invoice.h"

#include <stdexcept>

namespace accounting {

namespace {

constexpr long long maxQuantity = 100000000;
constexpr long long maxUnitPrice = 1000000000;
constexpr long long maxRate = 10000;
constexpr std::size_t maxInvoiceLines = 1000;

} // namespace

std::optional<long long> parseDecimal(const std::string &text, int decimals, long long maximum)
{
    if (text.empty() || decimals < 0 || decimals > 3 || maximum < 0)
        return std::nullopt;

    long long value = 0;
    bool pointSeen = false;
    int fraction = 0;
    bool digitSeen = false;
    bool digitAfterPoint = false;
    for (const char c : text) {
        // A second point fails the digit test below and is refused, as are signs, spaces and
        // commas.
        if (c == '.' && !pointSeen) {
            pointSeen = true;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        if (pointSeen && fraction >= decimals)
            return std::nullopt;
        const int d = c - '0';
        // Tested before multiplying, so no maximum can overflow.
        if (value > maximum / 10 || (value == maximum / 10 && d > maximum % 10))
            return std::nullopt;
        value = value * 10 + d;
        digitSeen = true;
        if (pointSeen) {
            ++fraction;
            digitAfterPoint = true;
        }
    }
    if (!digitSeen || (pointSeen && !digitAfterPoint))
        return std::nullopt;
    // Missing decimals are filled with zeros: "12.5" with three decimals is read as 125 and
    // becomes 12500.
    for (; fraction < decimals; ++fraction) {
        if (value > maximum / 10)
            return std::nullopt;
        value *= 10;
    }
    if (value > maximum)
        return std::nullopt;
    return value;
}

std::string decimal(long long value, int decimals)
{
    if (value < 0 || decimals < 0 || decimals > 3)
        throw std::invalid_argument("Invalid decimal value");
    std::string digits = std::to_string(value);
    if (decimals == 0)
        return digits;
    const auto width = static_cast<std::size_t>(decimals);
    // Keeps a digit before the point: 5 with two decimals becomes "005", then "0.05".
    if (digits.size() <= width)
        digits.insert(0, width + 1 - digits.size(), '0');
    digits.insert(digits.size() - width, 1, '.');
    return digits;
}

Totals calculate(const InvoiceLine &line)
{
    if (line.quantity < 1 || line.quantity > maxQuantity || line.unitPrice < 0
        || line.unitPrice > maxUnitPrice || line.discount < 0 || line.discount > maxRate
        || line.vat < 0 || line.vat > maxRate)
        throw std::invalid_argument("Invoice line outside supported limits");
    // Within the limits no product exceeds 10^18.
    Totals t{};
    // Dividing by 1000 undoes the thousandths, and the 500 rounds half up: 1500 × 333 + 500 =
    // 500000 gives 500.
    t.gross = (line.quantity * line.unitPrice + 500) / 1000;
    // The rate is at most 10000, so the discount cannot exceed gross and net stays non-negative.
    t.discount = (line.discount * t.gross + 5000) / 10000;
    t.net = t.gross - t.discount;
    t.vat = (line.vat * t.net + 5000) / 10000;
    t.total = t.net + t.vat;
    return t;
}

Totals calculate(const std::vector<InvoiceLine> &lines)
{
    if (lines.size() > maxInvoiceLines)
        throw std::invalid_argument("Maximum 1000 lines per invoice");
    // Rounded per line; 1000 lines of the largest line stay within the amount bound.
    Totals sum{};
    // An empty list is accepted and gives zero totals.
    for (const InvoiceLine &line : lines) {
        const Totals t = calculate(line);
        sum.gross += t.gross;
        sum.discount += t.discount;
        sum.net += t.net;
        sum.vat += t.vat;
        sum.total += t.total;
    }
    return sum;
}

} // namespace accounting
