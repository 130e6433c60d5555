/*
 * Times an action and reads the process's peak memory from Linux's /proc, then reduces repeated
 * runs to a single figure. measure() clocks and samples each run; alternating() calls it with one
 * run per turn and hands the collected figures to median(). Times are reduced to their median but
 * peaks to their maximum, so one heavy run still shows in the memory.
 */
#include "support/timing.h"

#include <cstdio>

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <algorithm>
#include <sys/resource.h>

namespace bench {

namespace {

// Peak resident memory of the process in KiB (VmHWM), after resetting it when the kernel
// allows, so that each figure is the peak of the one operation.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

long peakKiB()
{
    // A line such as "VmHWM:   20480 kB" loses its six-character label and its padding, and the
    // first word left, 20480, is the result.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

Figure measure(int runs, const std::function<void(int)> &action)
{
    std::vector<double> times;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        // The reset comes before the clock starts and the peak is read after the time is taken, so
        // neither /proc access is timed.
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        action(i);
        times.push_back(clock.nsecsElapsed() / 1e6);
        peak = std::max(peak, peakKiB());
    }
    std::sort(times.begin(), times.end());
    // Index size / 2 is the middle of an odd count and the upper middle of an even one: 8 runs
    // give the fifth smallest. At least one run is required.
    return {times[times.size() / 2], peak};
}

Figure median(std::vector<Figure> figures)
{
    long peak = 0;
    for (const Figure &f : figures)
        peak = std::max(peak, f.peak);
    std::sort(figures.begin(), figures.end(),
              [](const Figure &a, const Figure &b) { return a.medianMs < b.medianMs; });
    return {figures[figures.size() / 2].medianMs, peak};
}

Figure alternating(int runs, const std::function<void()> &scanOnce, const std::function<void(int)> &action,
                   Figure *scan)
{
    std::vector<Figure> scans, figures;
    for (int i = 0; i < runs; ++i) {
        scans.push_back(measure(1, [&](int) { scanOnce(); }));
        figures.push_back(measure(1, [&](int) { action(i); }));
    }
    *scan = median(scans);
    return median(figures);
}

void row(const char *what, const Figure &f, const Figure *base)
{
    if (base)
        std::printf("  %-30s %10.2f ms %9.1f MiB %8.2fx scan\n", what, f.medianMs, f.peak / 1024.0,
                    f.medianMs / base->medianMs);
    else
        std::printf("  %-30s %10.2f ms %9.1f MiB\n", what, f.medianMs, f.peak / 1024.0);
}

} // namespace bench
