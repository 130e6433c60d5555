#include "accounting/stock.h"

#include <stdexcept>

namespace accounting {

namespace {

constexpr long long maxQuantity = 100000000;        // one movement or line, < 2^27
constexpr long long maxBalanceQuantity = 100000000000;
constexpr long long maxValue = 100000000000000000;
constexpr int factorBits = 27;

[[noreturn]] void outside()
{
    throw std::invalid_argument("Stock share outside supported limits");
}

// factor × amount / divisor rounded half up, for 0 ≤ factor ≤ divisor and factor < 2^27.
// Long division in base two over the factor's bits, so the product, which can exceed 64
// bits, is never formed: every step keeps quotient × divisor + remainder equal to the
// product of the bits read so far, and the remainder stays below the divisor.
long long roundedShare(long long factor, long long amount, long long divisor)
{
    long long quotient = 0;
    long long remainder = 0;
    for (int bit = factorBits - 1; bit >= 0; --bit) {
        remainder *= 2;
        if ((factor >> bit) & 1)
            remainder += amount;
        quotient = 2 * quotient + remainder / divisor;
        remainder %= divisor;
    }
    if (2 * remainder >= divisor)
        ++quotient;
    return quotient;
}

} // namespace

long long averageCostShare(long long quantity, long long balanceQuantity, long long balanceValue)
{
    if (quantity < 1 || quantity > maxQuantity || balanceQuantity < quantity
        || balanceQuantity > maxBalanceQuantity || balanceValue < 0 || balanceValue > maxValue)
        outside();
    return roundedShare(quantity, balanceValue, balanceQuantity);
}

long long proratedShare(long long returned, long long quantity, long long lineQuantity, long long amount)
{
    if (returned < 0 || quantity < 1 || lineQuantity > maxQuantity || returned > lineQuantity - quantity
        || amount < 0 || amount > maxValue)
        outside();
    return roundedShare(returned + quantity, amount, lineQuantity) - roundedShare(returned, amount, lineQuantity);
}

} // namespace accounting
