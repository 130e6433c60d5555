// Runs the real program as a separate process, with its own home and data folders.
#include "support/test_registry.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

struct Run {
    // Stays -1 when the program did not finish in time; `run` sets -2 after a crash. Neither
    // equals the 0 or 1 the tests expect.
    int exitCode = -1;
    QString out;
    QString err;
};

// A home of its own for each run, so the default data folder is a temporary one.
class Sandbox {
public:
    QString path(const QString &name) const { return home.filePath(name); }
    // The sandbox only names this folder and never creates it, so its existence after a run means
    // that the program made it.
    QString dataFolder() const { return home.filePath(QStringLiteral("data")); }

    // Starts from the caller's environment, because the program still needs entries such as
    // library paths, and redirects the home and XDG folders. A run therefore neither reads nor
    // changes the user's own settings and books.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataFolder());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        // A separate temporary folder, since the XDG rules want the runtime folder to be
        // accessible to its owner alone, and QTemporaryDir creates it that way.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // A platform chosen by the caller is kept; otherwise the offscreen one lets the windows be
        // drawn on a machine without a display.
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // The process belongs to the caller and may still be running on return. The working folder is
    // the sandbox's home, so a relative path in the arguments leads to the same file as `path`
    // gives for it.
    void start(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(home.path());
        process.start(QStringLiteral(VELTORA_EXECUTABLE), arguments);
    }

    // Runs the program to its end and collects its output. It suits only runs that end by
    // themselves; a program that keeps its window open needs `start` and a kill, as in the test of
    // the default book.
    Run run(const QStringList &arguments) const
    {
        QProcess process;
        start(process, arguments);
        Run result;
        // A hung program is killed and waited for, so it no longer uses the folders when they are
        // removed. The exit code then keeps its -1 and `err` carries the reason into the test's
        // failure message.
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
            result.err = QStringLiteral("did not end within 10 s");
            return result;
        }
        // After a crash the exit code has no meaning, so it is replaced by -2, which cannot be
        // mistaken for a normal end with 0 or 1.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private:
    // Both folders are deleted with the sandbox, so it has to outlive the process as well as any
    // check of the files the program wrote.
    QTemporaryDir home;
    QTemporaryDir runtime;
};

// Finds the parts one after another, with other text allowed in between. `missing` is set only on
// failure, to the first part not found after its predecessors, so that part may still occur
// earlier in the text.
bool containsInOrder(const QString &text, const QStringList &parts, QString *missing)
{
    qsizetype from = 0;
    for (const QString &part : parts) {
        const qsizetype at = text.indexOf(part, from);
        if (at < 0) {
            *missing = part;
            return false;
        }
        // The search goes on behind the match, which enforces the order: in "ab" the parts "b",
        // "a" fail, since after "b" nothing is left to search.
        from = at + part.size();
    }
    return true;
}

// Gives an empty array for a file that cannot be opened as well as for an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// -1 while the file cannot be read (absent, or mid-write by the program).
int userVersion(const QString &path)
{
    // An absent file is answered without opening a connection at all.
    if (!QFile::exists(path))
        return -1;
    // The caller polls, and Qt keeps connections in a registry by name; a fresh name avoids
    // clashing with any other connection.
    const QString name = QUuid::createUuid().toString();
    int version = -1;
    {
        // The inner scope ends the query and the database handle before `removeDatabase` below,
        // which otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only, so looking at the book cannot create it or change it while the program is
        // still setting it up.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            // A locked or unfinished file makes the query fail, and `version` stays -1; the caller
            // simply asks again later.
            if (query.exec(QStringLiteral("PRAGMA user_version")) && query.next())
                version = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

} // namespace

class StartupProcessTest : public QObject {
    Q_OBJECT
private slots:
    void commandLineEndsBeforeStart_data();
    void commandLineEndsBeforeStart();
    void screenshotOfWindow_data();
    void screenshotOfWindow();
    void screenshotNeverTouchesDatabaseFile();
    void demonstrationPictures_data();
    void demonstrationPictures();
    void defaultBookCreatedInDataFolder();
};

void StartupProcessTest::commandLineEndsBeforeStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStandardError");
    QTest::addColumn<QStringList>("expectedInOrder");

    // The columns after the arguments are the exit code, whether the text is expected on standard
    // error instead of standard output, and the parts to be found in order.
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << false
                             << QStringList{QStringLiteral("Veltora 1.1.0")};
    // Option names and their descriptions are separate parts, so the column spacing of the help
    // text does not matter. The last description is split before "invoices." so that a line break
    // may fall there.
    QTest::newRow("help lists the options in order")
        << QStringList{QStringLiteral("--help")} << 0 << false
        << QStringList{QStringLiteral("Veltora — native purchase invoice drafts"),
                       QStringLiteral("--help"),
                       QStringLiteral("--register"), QStringLiteral("Open the cash and bank register."),
                       QStringLiteral("--calendar"), QStringLiteral("Open due dates and recurring schedules."),
                       QStringLiteral("--forecast"), QStringLiteral("Open the cash-flow forecast."),
                       QStringLiteral("--home"), QStringLiteral("Open the overview on startup."),
                       QStringLiteral("--sales"), QStringLiteral("Open sales invoices on startup."),
                       QStringLiteral("--version"),
                       QStringLiteral("--demo"), QStringLiteral("Open an in-memory demonstration invoice."),
                       QStringLiteral("--setup"), QStringLiteral("Open the setup and license wizard."),
                       QStringLiteral("--suppliers"), QStringLiteral("Open the supplier directory on startup."),
                       QStringLiteral("--items"), QStringLiteral("Open the item catalog on startup."),
                       QStringLiteral("--company"), QStringLiteral("Open company settings and backups."),
                       QStringLiteral("--bank"), QStringLiteral("Open bank reconciliation on startup."),
                       QStringLiteral("--reports"), QStringLiteral("Open reports on startup."),
                       QStringLiteral("--ledger"), QStringLiteral("Open the general ledger on startup."),
                       QStringLiteral("--inventory"), QStringLiteral("Open inventory on startup."),
                       QStringLiteral("--receipts"), QStringLiteral("Open customer receipts on startup."),
                       QStringLiteral("--payments"), QStringLiteral("Open supplier payments on startup."),
                       QStringLiteral("--database <path>"),
                       QStringLiteral("SQLite database file (default: application data folder)."),
                       QStringLiteral("--screenshot <path>"),
                       QStringLiteral("Render the window to a PNG and exit without saving"),
                       QStringLiteral("invoices.")};
    // A wrong option has to end the program with 1 and a message on standard error, not open a
    // window with the option ignored.
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << 1 << true
                                    << QStringList{QStringLiteral("Unknown option 'bogus'")};
}

void StartupProcessTest::commandLineEndsBeforeStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, onStandardError);
    QFETCH(QStringList, expectedInOrder);

    Sandbox sandbox;
    const Run run = sandbox.run(arguments);
    // The message includes standard error, which also holds the timeout text, so a failure
    // explains itself without a second run.
    QVERIFY2(run.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1, stderr: %2").arg(run.exitCode).arg(run.err)));
    QString missing;
    QVERIFY2(containsInOrder(onStandardError ? run.err : run.out, expectedInOrder, &missing),
             qPrintable(QStringLiteral("missing or out of order: ") + missing));
    // Ending on the command line must come before anything is set up on disk; even an empty data
    // folder would fail this check.
    QVERIFY2(!QFileInfo::exists(sandbox.dataFolder()), "the data folder was touched");
}

void StartupProcessTest::screenshotOfWindow_data()
{
    QTest::addColumn<QString>("target");   // inside the working folder
    QTest::addColumn<bool>("absolute");    // given as an absolute path, else relative
    QTest::addColumn<QString>("blocker");  // a regular file made first, or empty
    QTest::addColumn<QStringList>("extra");  // further options
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason"); // on standard error when the picture fails

    // Rows without further options use this typed empty list, because the column holds a
    // QStringList.
    const QStringList none;
    const QString unsaved = QString::fromUtf8("Pamja nuk u ruajt në ");
    // None of the folders `shots/a/b` exists beforehand, so the program has to create the whole
    // chain, relative to its working folder.
    QTest::newRow("relative, new nested folder") << "shots/a/b/window.png" << false << "" << none << 0 << "";
    QTest::newRow("absolute, new folder") << "shots/window.png" << true << "" << none << 0 << "";
    // The wizard would wait for an answer: a picture run never shows it.
    QTest::newRow("setup is skipped") << "window.png" << true << ""
                                      << QStringList{QStringLiteral("--setup")} << 0 << "";
    // The program takes the image format from the suffix, so an unknown suffix, or none in the
    // next row, must be reported as a picture that was not saved.
    QTest::newRow("suffix with no image format") << "shots/window.nosuchformat" << true << "" << none << 1
                                                 << unsaved;
    QTest::newRow("no suffix") << "shots/window" << true << "" << none << 1 << unsaved;
    // The folder part of the target already exists as a regular file, so creating the folder
    // fails, and the message differs from the one for a failed save.
    QTest::newRow("regular file as a folder") << "blocker/window.png" << true << "blocker" << none << 1
                                              << QString::fromUtf8("Nuk mund të krijohet dosja e pamjes: ");
}

void StartupProcessTest::screenshotOfWindow()
{
    QFETCH(QString, target);
    QFETCH(bool, absolute);
    QFETCH(QString, blocker);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);

    Sandbox sandbox;
    if (!blocker.isEmpty()) {
        QFile file(sandbox.path(blocker));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    // The same path holds for both kinds of argument: the program runs in the sandbox's home, so
    // the relative `shots/a/b/window.png` ends up exactly here.
    const QString written = sandbox.path(target);
    const QString argument = absolute ? written : target;

    QElapsedTimer clock;
    clock.start();
    const Run run = sandbox.run(extra + QStringList{QStringLiteral("--screenshot"), argument});
    QVERIFY2(run.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1, stderr: %2").arg(run.exitCode).arg(run.err)));
    // Stricter than the 10 s limit in `run`: a run that ends by itself but takes 5 s or more still
    // fails. The time includes starting the process.
    QVERIFY2(clock.elapsed() < 5000, "the picture took too long");
    // A failed run must leave no partial file and must name its reason. The checks of the picture
    // further down apply only to runs that succeed, hence the early return.
    if (exitCode != 0) {
        QVERIFY2(!QFileInfo(written).isFile(), "a failed picture left a file behind");
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        return;
    }
    QImage picture;
    // Naming the format makes Qt read the content as PNG instead of trying other formats, so a
    // different image type under this name would fail.
    QVERIFY2(picture.load(written, "PNG"), "the picture is not a PNG");
    // The window at its normal size, not maximised over the 1920 x 1080 screen.
    QCOMPARE(picture.size(), QSize(1440, 960));
    QVERIFY2(!QFileInfo::exists(sandbox.dataFolder()), "a picture run touched the data folder");
}

void StartupProcessTest::screenshotNeverTouchesDatabaseFile()
{
    Sandbox sandbox;
    const QString book = sandbox.path(QStringLiteral("newer.sqlite"));
    {
        // The book is built through a named connection that is fully closed and removed before its
        // bytes are read. Nothing in this process then holds the file while the program runs.
        const QString name = QStringLiteral("newer-book");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(book);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE marker(x)")));
            // One above the 17 that the program stamps on a book of its own, as the test of the
            // default book expects, so this file looks like the work of a later version.
            QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = 18")));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    const QByteArray before = fileBytes(book);

    // A picture run is a demonstration run: the file of a newer version is not even opened.
    const Run run = sandbox.run({QStringLiteral("--database"), book, QStringLiteral("--screenshot"),
                                 sandbox.path(QStringLiteral("window.png"))});
    // The run must succeed despite the newer book, since the picture does not depend on it.
    QVERIFY2(run.exitCode == 0,
             qPrintable(QStringLiteral("exit %1, stderr: %2").arg(run.exitCode).arg(run.err)));
    // The whole content is compared, so even a changed version stamp or a small header update
    // would be noticed.
    QCOMPARE(fileBytes(book), before);
    QVERIFY(QFileInfo(sandbox.path(QStringLiteral("window.png"))).isFile());
}

void StartupProcessTest::demonstrationPictures_data()
{
    // The options go before `--screenshot` on the command line, and the second column tells which
    // picture size to expect.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("mainWindow"); // the main window pictured, else the start page over it

    QTest::newRow("demonstration") << QStringList{QStringLiteral("--demo")} << true;
    QTest::newRow("demonstration with supplier payments")
        << QStringList{QStringLiteral("--demo"), QStringLiteral("--payments")} << false;
}

void StartupProcessTest::demonstrationPictures()
{
    QFETCH(QStringList, options);
    QFETCH(bool, mainWindow);

    Sandbox sandbox;
    const QString written = sandbox.path(QStringLiteral("demo.png"));
    const Run run = sandbox.run(options + QStringList{QStringLiteral("--screenshot"), written});
    QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(run.exitCode).arg(run.err)));
    QImage picture;
    QVERIFY2(picture.load(written, "PNG"), "the picture is not a PNG");
    // Size tells the windows apart: the main window is pictured at 1440 x 960, so any other size
    // means that another window was captured.
    if (mainWindow)
        QCOMPARE(picture.size(), QSize(1440, 960));
    else
        QVERIFY2(picture.size() != QSize(1440, 960), "the payments window was not pictured");
    QVERIFY2(!QFileInfo::exists(sandbox.dataFolder()), "a demonstration run touched the data folder");
}

void StartupProcessTest::defaultBookCreatedInDataFolder()
{
    Sandbox sandbox;
    QProcess process;
    // No arguments at all, so the program chooses its default book, which the redirected
    // XDG_DATA_HOME places inside the sandbox.
    sandbox.start(process, {});
    QVERIFY2(process.waitForStarted(5000), "the program did not start");

    // The program keeps running with its window open: wait for the stamped book, then end it.
    QString book;
    int version = -1;
    QElapsedTimer clock;
    clock.start();
    // Stops on success, after 5 s, or as soon as the program ends, so an early exit does not use
    // up the whole time. The checks after the loop tell these cases apart.
    while (version != 17 && clock.elapsed() < 5000 && process.state() == QProcess::Running) {
        // Waits with the event loop running, which QProcess needs to notice that the program has
        // ended; a plain sleep would leave `state` outdated.
        QTest::qWait(50);
        if (book.isEmpty()) {
            // The folder levels between the data folder and the book are left open, so the search
            // goes through subfolders. Once found, the path is kept and only the version is read
            // again.
            QDirIterator found(sandbox.dataFolder(), {QStringLiteral("veltora.sqlite")}, QDir::Files,
                               QDirIterator::Subdirectories);
            if (found.hasNext())
                book = found.next();
        }
        // The file can exist before its tables and stamp are written. Until then the version is -1
        // or another number, and the loop goes round again.
        if (!book.isEmpty())
            version = userVersion(book);
    }
    // Noted before the kill, which would make every program look as if it had ended.
    const bool stillRunning = process.state() == QProcess::Running;
    process.kill();
    // Waits until the process is really gone, so its error output can be read below and the
    // sandbox can then remove folders nobody uses.
    process.waitForFinished();

    // Checked first, because a program that ended early explains a missing or unstamped book, and
    // its error output says why.
    QVERIFY2(stillRunning, qPrintable(QStringLiteral("the program ended: ") +
                                      QString::fromUtf8(process.readAllStandardError())));
    QVERIFY2(!book.isEmpty(), "no veltora.sqlite in the data folder");
    QVERIFY2(book.startsWith(sandbox.dataFolder() + QLatin1Char('/')), qPrintable(book));
    QCOMPARE(version, 17);
}

VELTORA_TEST(StartupProcessTest)
#include "startup_process_test.moc"
