/*
 * Prepares a Qt application for a window benchmark and passes its arguments on to the shared
 * runner.
 */
#include "window_support/window_bench.h"

#include "support/runner.h"

#include <QApplication>

namespace bench {

int runWindowBench(int argc, char **argv, const char *program, const char *option, QList<int> sizes,
                   const std::function<QString(const QString &folder, int size)> &kept,
                   const std::function<void(const QString &path, int size)> &benchmark,
                   const std::function<QStringList(QStringList arguments)> &own)
{
    // QApplication picks its platform as it is constructed, so the variable has to be set first;
    // an empty value counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = own ? own(app.arguments()) : app.arguments();
    return runOnKeptFiles(arguments, program, option, std::move(sizes), kept, benchmark);
}

} // namespace bench
