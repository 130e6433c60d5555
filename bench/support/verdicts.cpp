/*
 * Prints benchmark figures with their verdicts and remembers their times, so that growth between
 * book sizes can be judged at the end. The state is shared by the whole process: the current book,
 * the count of misses, the last unindented name and the kept times. measuringBook() therefore has
 * to precede the figures of a book, a row has to precede its indented parts, and finish() comes
 * last.
 */
#include "support/verdicts.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

namespace {

int book = 0;
int missed = 0;
std::string heading; // the last figure printed without indentation

struct Kept {
    std::string name;
    std::map<int, double> ms; // by invoices
};
std::vector<Kept> kept; // in the order first printed

// An indented row names a part of the row above it.
std::string fullName(const char *what)
{
    const std::string name(what);
    if (name.empty() || name[0] != ' ') {
        heading = name;
        return name;
    }
    // One space of the indentation is kept as the separator: "  parties" printed after "browser
    // open" becomes "browser open / parties".
    return heading + " /" + name.substr(name.find_first_not_of(' ') - 1);
}

void keep(const char *what, const Figure &f)
{
    // The name is built even for the demonstration book, because fullName() also moves the heading
    // that later indented rows rely on.
    const std::string name = fullName(what);
    if (book == 0)
        return;
    auto found = std::find_if(kept.begin(), kept.end(), [&](const Kept &k) { return k.name == name; });
    if (found == kept.end()) {
        kept.push_back({name, {}});
        found = kept.end() - 1;
    }
    found->ms[book] = f.medianMs;
}

void count(bool met)
{
    missed += met ? 0 : 1;
}

bool peakMet(const Figure &f)
{
    return f.peak / 1024.0 < peakLimitMiB;
}

} // namespace

void measuringBook(int invoices)
{
    book = invoices;
}

void judge(const char *what, const Figure &f, const Goal &goal, const Figure *scan)
{
    const double ratio = scan && scan->medianMs > 0 ? f.medianMs / scan->medianMs : 0;
    QStringList goals;
    bool met = true;
    if (goal.scanRatio > 0 && scan) {
        goals << QStringLiteral("<= %1x scan").arg(goal.scanRatio);
        met = met && ratio <= goal.scanRatio;
    }
    // With a limitMs of 1000, a shown figure gets 300 ms at 10000 invoices and 1000 ms at 100000.
    // A limitMs of 0 stays 0 through the minimum and sets no limit.
    const double limit = goal.shown && book <= 10000 ? std::min(300.0, goal.limitMs) : goal.limitMs;
    if (limit > 0) {
        goals << QStringLiteral("< %1 ms").arg(limit);
        met = met && f.medianMs < limit;
    }
    const bool memory = peakMet(f);
    // A figure that misses both its time and its memory counts as one miss.
    count(met && memory);
    const QString shownRatio = scan ? QStringLiteral("%1x").arg(ratio, 0, 'f', 2) : QString();
    std::printf("  %-40s %10.2f ms %8.1f MiB %8s   %-22s %s%s\n", what, f.medianMs, f.peak / 1024.0,
                qPrintable(shownRatio), qPrintable(goals.join(QStringLiteral(", "))), met ? "met" : "NOT MET",
                memory ? "" : ", memory NOT MET");
    std::fflush(stdout);
    keep(what, f);
}

// A plain scan bypasses keep() and so leaves the heading alone: an indented part printed after it
// still belongs to the figure before it.
void scanRow(const char *what, const Figure &f)
{
    const bool memory = peakMet(f);
    count(memory);
    std::printf("  %-40s %10.2f ms %8.1f MiB%s\n", what, f.medianMs, f.peak / 1024.0,
                memory ? "" : "   memory NOT MET");
    std::fflush(stdout);
    // A plain scan measures SQLite, not the program: its growth is not judged.
    if (!QString::fromUtf8(what).trimmed().startsWith(QLatin1String("plain scan")))
        keep(what, f);
}

int finish()
{
    bool printed = false;
    for (const Kept &k : kept) {
        if (k.ms.size() < 2)
            continue;
        // The map is ordered by invoices, so its first and last entries are the smallest and the
        // largest book, whatever order they were measured in.
        const auto &[fewer, before] = *k.ms.begin();
        const auto &[more, after] = *k.ms.rbegin();
        if (!printed) {
            std::printf("growth from %d to %d invoices (goal <= %gx)\n", fewer, more, 1.2 * more / fewer);
            printed = true;
        }
        // From 1000 to 10000 invoices, 0.4 ms growing to 9 ms counts as 9 / 1 = 9x, within the
        // bound of 12x.
        const double ratio = after / std::max(before, 1.0);
        const bool met = ratio <= 1.2 * more / fewer;
        count(met);
        std::printf("  %-64s %8.2fx   %s\n", k.name.c_str(), ratio, met ? "met" : "NOT MET");
    }
    std::printf("%d figure(s) missed their goal\n", missed);
    std::fflush(stdout);
    return missed;
}

} // namespace bench
