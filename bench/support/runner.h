#pragma once

// The command line and main loop of a benchmark over kept files.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace bench {

// Reads `args`: `option` (such as "--sizes") with a comma-separated list replaces
// `sizes`, and "--keep FOLDER" keeps the built files there for the next run. Then runs
// `benchmark` on the file that `kept` gives (built when missing) for each size, removing
// it afterwards unless kept, and flushes what it printed. Prints the usage or the failure;
// returns the exit code.
int runOnKeptFiles(const QStringList &args, const char *program, const char *option, QList<int> sizes,
                   const std::function<QString(const QString &folder, int size)> &kept,
                   const std::function<void(const QString &path, int size)> &benchmark);

// The heading of a book's figures: "<invoices> invoices (<file name>, <size> MiB)".
void printBook(const QString &path, int invoices);

} // namespace bench
