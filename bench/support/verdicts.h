#pragma once

// The goals a benchmark's figures are judged by, and the verdicts printed beside them: each
// figure's time against its limit or its plain scan, its peak memory against the program's
// limit, and at the end its growth from the smallest book to the largest.

#include "support/timing.h"

namespace bench {

// What a figure must meet: a ratio to its plain scan, a time limit, or both. `shown` marks
// a window or a report: its limit is 300 ms up to 10 000 invoices and `limitMs` beyond.
struct Goal {
    double scanRatio = 0; // 0: none
    double limitMs = 0;   // 0: none
    bool shown = false;
};

// The peak resident memory no figure may pass.
inline constexpr double peakLimitMiB = 300;

// The book the following figures are measured on; 0 for the demonstration book, whose
// figures take no part in the growth.
void measuringBook(int invoices);

// Prints the figure beside its goal and its verdict, and keeps it for the growth.
void judge(const char *what, const Figure &f, const Goal &goal, const Figure *scan = nullptr);

// Prints a figure without a goal of its own (a part of one, or a plain scan), with its peak
// memory's verdict; a part's growth is judged too, a plain scan's is not.
void scanRow(const char *what, const Figure &f);

// Prints each figure's growth from the smallest book to the largest beside its goal, 1.2
// times the books' growth (12x for ten times the invoices); a time under 1 ms on the
// smaller book counts as 1 ms. Then the number of figures that missed their goal, which
// it returns.
int finish();

} // namespace bench
