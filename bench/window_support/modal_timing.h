#pragma once

// Timing of modal windows, which run their own event loop inside the call that opens them.

#include "support/timing.h"

#include <functional>

class QDialog;

namespace bench {

// Runs a modal window opened by `open` and times it: from the call to its first turn of
// the event loop and the end of the long work it started as it opened (its first review or
// report), and then `inside`, given the window, before it is closed.
double timeModal(const std::function<void()> &open, const std::function<void(QDialog *)> &inside);

// The report browser that `open` runs, `runs` times: its first report as it opens, and a
// change to the fourth kind of its directory ("reportDirectory"): the party list read at
// once, and the report shown (its "sectionTitle" changed) after the browser's wait for
// further changes.
struct BrowserFigures {
    Figure open;
    Figure parties;
    Figure shown;
};
BrowserFigures timeReportBrowser(int runs, const std::function<void()> &open);

} // namespace bench
