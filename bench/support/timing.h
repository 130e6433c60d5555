#pragma once

// Timing and peak memory of one operation, for the benchmarks' printed figures.

#include <functional>
#include <vector>

namespace bench {

struct Figure {
    double medianMs = 0;
    long peak = 0; // KiB
};

// Runs the action `runs` times (it is given the run's number); the median time and the
// highest peak resident memory, reset before each run where the kernel allows.
Figure measure(int runs, const std::function<void(int)> &action);

// The median of several figures by time, with the highest peak among them.
Figure median(std::vector<Figure> figures);

// `action` and `scanOnce` taking turns, `runs` times each, so that a busy moment of the
// machine weighs on both alike: the action's figure (it is given the run's number), and the
// scan's in `scan`.
Figure alternating(int runs, const std::function<void()> &scanOnce, const std::function<void(int)> &action,
                   Figure *scan);

// Prints one figure: its name, time and peak, and its ratio to `base` when given.
void row(const char *what, const Figure &f, const Figure *base = nullptr);

} // namespace bench
