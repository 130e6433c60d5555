/*
 * Turns the parsed command line into startup decisions: which database to open, whether the run is
 * a demonstration, which page to ask for, and how a picture run ends. The options have to be
 * declared on the parser before it parses, because the later functions query them by name.
 * startupBook() settles the book first, running the setup wizard if asked, and reports an early
 * end through its exitCode. Page and picture requests then wait on timers, so they take effect
 * only once the event loop runs. Picture runs write failures to standard error, where other runs
 * show a box.
 */
#include "ui/window_startup.h"

#include "ui/main_window.h"
#include "ui/setup_wizard.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <iostream>

namespace {

// Options that name a page other than the overview; any of them, "sales" or
// "screenshot" keeps the editor or that page in front.
const char *const pageOptions[] = {"suppliers", "items",    "company",  "bank",
                                   "reports",   "ledger",   "inventory", "receipts",
                                   "payments",  "register", "calendar", "forecast"};

// Each page calls its launcher on the window here once that window is part of the
// program; until then the page under it (the editor, or the overview) stays in front.
void openStartPage(MainWindow &window, StartPage page)
{
    switch (page) {
    default:
        break;
    }
    (void)window;
}

// The box has no parent, so it can appear before any window exists; it blocks until the user
// closes it.
void critical(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    // Paths and exception messages may contain markup characters, which automatic format detection
    // could read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void addStartupOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Veltora — native purchase invoice drafts"));
    parser.addHelpOption();
    // Declares a switch without a value, so it is only ever tested with isSet().
    const auto flag = [&parser](const char *name, const char *help) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(help)));
    };
    flag("register", "Open the cash and bank register.");
    flag("calendar", "Open due dates and recurring schedules.");
    flag("forecast", "Open the cash-flow forecast.");
    flag("home", "Open the overview on startup.");
    flag("sales", "Open sales invoices on startup.");
    parser.addVersionOption();
    flag("demo", "Open an in-memory demonstration invoice.");
    flag("setup", "Open the setup and license wizard.");
    flag("suppliers", "Open the supplier directory on startup.");
    flag("items", "Open the item catalog on startup.");
    flag("company", "Open company settings and backups.");
    flag("bank", "Open bank reconciliation on startup.");
    flag("reports", "Open reports on startup.");
    flag("ledger", "Open the general ledger on startup.");
    flag("inventory", "Open inventory on startup.");
    flag("receipts", "Open customer receipts on startup.");
    flag("payments", "Open supplier payments on startup.");
    // The value name makes this option take an argument. When it is absent, value() gives an empty
    // string, which startupDatabasePath() takes as a request for the default file.
    parser.addOption(QCommandLineOption(
        QStringLiteral("database"),
        QStringLiteral("SQLite database file (default: application data folder)."),
        QStringLiteral("path")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Render the window to a PNG and exit without saving invoices."),
        QStringLiteral("path")));
}

// "home" wins over everything: "--home --sales" gives true, "--sales" alone false. "--demo" alone
// still gives true, since it names no page.
bool overviewRequested(const QCommandLineParser &parser)
{
    if (parser.isSet(QStringLiteral("home")))
        return true;
    if (parser.isSet(QStringLiteral("sales")) || parser.isSet(QStringLiteral("screenshot")))
        return false;
    // A new page option belongs in this list as well as in startPage()'s table; left out here, it
    // would still count as a request for the overview.
    for (const char *option : pageOptions)
        if (parser.isSet(QString::fromLatin1(option)))
            return false;
    return true;
}

// The table's order decides, not the order typed: "--suppliers --register" gives Register. "home"
// is not looked at here, so "--home --register" gives Register too, while overviewRequested()
// returns true.
StartPage startPage(const QCommandLineParser &parser)
{
    static const std::pair<const char *, StartPage> order[] = {
        {"register", StartPage::Register},   {"calendar", StartPage::Calendar},
        {"forecast", StartPage::Forecast},   {"company", StartPage::Company},
        {"bank", StartPage::Bank},           {"reports", StartPage::Reports},
        {"inventory", StartPage::Inventory}, {"receipts", StartPage::Receipts},
        {"payments", StartPage::Payments},   {"ledger", StartPage::Ledger},
        {"items", StartPage::Items},         {"suppliers", StartPage::Suppliers},
    };
    for (const auto &[option, page] : order)
        if (parser.isSet(QString::fromLatin1(option)))
            return page;
    return StartPage::None;
}

void scheduleStartPage(MainWindow &window, StartPage page)
{
    if (page == StartPage::None)
        return;
    // A zero timer fires once the event loop runs, after the caller's own startup code. With the
    // window as context, the call is dropped if the window is destroyed first, so the captured
    // reference cannot dangle.
    QTimer::singleShot(0, &window, [&window, page] { openStartPage(window, page); });
}

StartupBook startupBook(QSettings &settings, const QCommandLineParser &parser)
{
    StartupBook book;
    const bool screenshot = parser.isSet(QStringLiteral("screenshot"));
    // A picture run is also a demonstration, and it skips the wizard below, which would wait for
    // an answer.
    book.demonstration = parser.isSet(QStringLiteral("demo")) || screenshot;
    if (!screenshot && parser.isSet(QStringLiteral("setup"))) {
        const int choice = showApplicationSetup(settings, applicationLicense(), nullptr);
        // 0 ends the program with exit code 0 and no path chosen, so callers check exitCode before
        // using path. 2 switches to a demonstration; other results keep the mode already set.
        if (choice == 0) {
            book.exitCode = 0;
            return book;
        }
        if (choice == 2)
            book.demonstration = true;
    }
    // This comes after the wizard because its answer can still change demonstration, and with it
    // the path.
    const std::optional<QString> path =
        startupDatabasePath(parser.value(QStringLiteral("database")), book.demonstration);
    if (!path)
        book.exitCode = 1;
    else
        book.path = *path;
    return book;
}

// The demonstration flag beats a given path, and a given path beats the default. A given path is
// returned unchanged, without creating its folder; nullopt means the default folder failed and the
// user has already been told.
std::optional<QString> startupDatabasePath(const QString &given, bool demonstration)
{
    // Demonstration and picture runs never touch a file, whatever "database" says.
    if (demonstration)
        return QStringLiteral(":memory:");
    if (!given.isEmpty())
        return given;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // mkpath() creates missing parent folders too and succeeds when the folder already exists, so
    // later starts pass through here unchanged.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        critical(QStringLiteral("Veltora"),
                 QString::fromUtf8("Nuk mund të krijohet dosja e të dhënave."));
        return std::nullopt;
    }
    return folder + QStringLiteral("/veltora.sqlite");
}

// show() keeps the window's own size, so a picture is not stretched to whatever screen it runs on.
void showStartupWindow(QWidget &window, bool screenshot)
{
    if (screenshot)
        window.show();
    else
        window.showMaximized();
}

// Returns the process exit code: 0 when the picture was written, 1 when the folder or the image
// failed.
int writeWindowPicture(QWidget &target, const QString &path)
{
    // A picture run has no window left to tell: the reason goes to standard error.
    const QFileInfo file(path);
    if (!QDir().mkpath(file.absolutePath())) {
        std::cerr << "Nuk mund të krijohet dosja e pamjes: "
                  << QDir::toNativeSeparators(file.absolutePath()).toStdString() << '\n' << std::flush;
        return 1;
    }
    // The format follows from the file name's suffix, so "a.png" is written as PNG, while a name
    // without a known suffix makes write() fail.
    QImageWriter writer(file.absoluteFilePath());
    if (!writer.write(target.grab().toImage())) {
        std::cerr << "Pamja nuk u ruajt në " << QDir::toNativeSeparators(file.absoluteFilePath()).toStdString()
                  << ": " << writer.errorString().toStdString() << '\n' << std::flush;
        return 1;
    }
    return 0;
}

// The delay lets the window lay itself out and lets zero-delay timers run first. The context is
// qApp, not the window, so the window has to live until the timer fires.
void scheduleScreenshot(QWidget &window, const QString &path)
{
    QTimer::singleShot(300, qApp, [&window, path] {
        // grab() draws a single widget and its children, so a modal dialog open at that moment is
        // pictured instead of the window behind it.
        QWidget *modal = QApplication::activeModalWidget();
        // Ends every running loop, a modal dialog's too: the window closes unasked.
        QCoreApplication::exit(writeWindowPicture(modal ? *modal : window, path));
    });
}

// Returns 1 either way. A picture run must not open a box, since it would wait for a click.
int reportStartupFailure(const std::exception &error, bool screenshot)
{
    if (screenshot)
        std::cerr << error.what() << '\n' << std::flush;
    else
        critical(QString::fromUtf8("Veltora — gabim gjatë nisjes"), QString::fromUtf8(error.what()));
    return 1;
}
