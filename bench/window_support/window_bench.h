#pragma once

// The main of a benchmark of windows.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace bench {

// Makes the application, on the offscreen platform unless another is set, and runs
// runOnKeptFiles over its arguments, once `own` (when given) has taken the benchmark's own
// options from them. Returns the exit code.
int runWindowBench(int argc, char **argv, const char *program, const char *option, QList<int> sizes,
                   const std::function<QString(const QString &folder, int size)> &kept,
                   const std::function<void(const QString &path, int size)> &benchmark,
                   const std::function<QStringList(QStringList arguments)> &own = {});

} // namespace bench
