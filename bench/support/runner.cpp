/*
 * Parses the options, then builds or finds one file per size and hands it to the benchmark, one
 * size at a time. Bad usage returns 2 before anything is built; an exception from building or
 * timing ends the run with 1, skipping the remaining sizes.
 */
#include "support/runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>

namespace bench {

int runOnKeptFiles(const QStringList &args, const char *program, const char *option, QList<int> sizes,
                   const std::function<QString(const QString &folder, int size)> &kept,
                   const std::function<void(const QString &path, int size)> &benchmark)
{
    QString keep;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String(option) && i + 1 < args.size()) {
            sizes.clear();
            // The increment consumes the value, so the loop does not read it as an option. Empty
            // parts are dropped: "1000,,5000" gives two sizes.
            for (const QString &size : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                sizes << size.toInt();
        } else if (args[i] == QStringLiteral("--keep") && i + 1 < args.size()) {
            keep = args[++i];
        } else {
            QStringList defaults;
            for (int size : sizes)
                defaults << QString::number(size);
            std::fprintf(stderr, "usage: %s [%s %s] [--keep FOLDER]\n", program, option,
                         qPrintable(defaults.join(QLatin1Char(','))));
            return 2;
        }
    }
    try {
        // Lives until the loop ends, then deletes its folder, also after an exception.
        QTemporaryDir temporary;
        const QDir folder(keep.isEmpty() ? temporary.path() : keep);
        if (!keep.isEmpty())
            QDir().mkpath(keep);
        for (int size : sizes) {
            const QString path = kept(folder.path(), size);
            benchmark(path, size);
            std::fflush(stdout);
            // Removed at once, so unkept files of several sizes never fill the disk together.
            if (keep.isEmpty())
                QFile::remove(path);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
    return 0;
}

void printBook(const QString &path, int invoices)
{
    std::printf("%d invoices (%s, %.1f MiB)\n", invoices, qPrintable(QFileInfo(path).fileName()),
                QFileInfo(path).size() / 1048576.0);
}

} // namespace bench
