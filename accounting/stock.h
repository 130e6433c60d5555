#pragma once

namespace accounting {

// The value that an outgoing quantity takes from a position at moving average cost:
// quantity × balanceValue / balanceQuantity, rounded half up to the cent. Taking the
// whole quantity takes exactly the whole value. Requires 1 ≤ quantity ≤ 100000000,
// quantity ≤ balanceQuantity ≤ 100000000000 and 0 ≤ balanceValue ≤ 100000000000000000;
// otherwise throws std::invalid_argument.
long long averageCostShare(long long quantity, long long balanceQuantity, long long balanceValue);

// The share of a line's amount that returning `quantity` more of the line credits, when
// `returned` of its `lineQuantity` came back before: rhu((returned + quantity) × amount /
// lineQuantity) − rhu(returned × amount / lineQuantity). Successive returns of a whole
// line add up to exactly the amount. Requires returned ≥ 0, quantity ≥ 1, returned +
// quantity ≤ lineQuantity ≤ 100000000 and 0 ≤ amount ≤ 100000000000000000; otherwise
// throws std::invalid_argument.
long long proratedShare(long long returned, long long quantity, long long lineQuantity, long long amount);

} // namespace accounting
