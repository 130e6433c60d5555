#pragma once

// Putting the rows of a whole-book read in order where they are, so that the read holds one
// copy of them, not two.

#include <cstddef>
#include <utility>
#include <vector>

namespace storeorder {

// Moves each item to its place: order[k] is the index of the item that goes to position k.
template <typename T>
void reorder(std::vector<T> &items, std::vector<std::size_t> order)
{
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start)
            continue;
        // Each cycle of the permutation moves through one spare item.
        T spare = std::move(items[start]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            items[at] = std::move(items[from]);
            order[at] = at;
            at = from;
        }
        items[at] = std::move(spare);
        order[at] = at;
    }
}

// The positions 0 to size - 1, to be sorted into an order for reorder().
inline std::vector<std::size_t> positions(std::size_t size)
{
    std::vector<std::size_t> order(size);
    for (std::size_t i = 0; i < size; ++i)
        order[i] = i;
    return order;
}

} // namespace storeorder
