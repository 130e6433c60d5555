/*
 * Turns the command line into the decisions of program start: which database to use, whether the
 * overview is wanted, which window to open and whether to take a picture and exit. One table of
 * flags feeds the help text, the page choice and the opening of the page. addStartupOptions has to
 * run before the parser processes its arguments, since the other functions query the options it
 * registers. Page opening and the picture are queued on timers, so they take effect once an event
 * loop runs. Picture runs report failures on standard error instead of in a dialog.
 */
#include "ui/company/window_startup.h"

#include "ui/invoices/main_window.h"
#include "ui/company/setup_wizard.h"
#include "ui/kit/widgets.h"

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

// The flags of the command line in the order of the help text. A flag with a page opens
// that window over the main window at start through `open` (null for a flag without a
// page); the page under it, the editor or the overview, stays in front. When several
// pages are asked for, the first in StartPage's order opens.
struct Flag {
    const char *name;
    const char *help;
    // StartPage::None marks a flag that opens no window from this table; the functions below test
    // for such flags by name.
    StartPage page;
    void (*open)(MainWindow &);
};

// Row order affects only the help text. Each page other than None stands in one row and has an
// opener, so openStartPage opens one window per call. The "demo" row also triggers the version
// option, so renaming or removing it would drop that option.
const Flag flags[] = {
    {"register", "Open the cash and bank register.", StartPage::Register,
     [](MainWindow &window) { window.openRegister(); }},
    {"calendar", "Open due dates and recurring schedules.", StartPage::Calendar,
     [](MainWindow &window) { window.openPlanner(); }},
    {"forecast", "Open the cash-flow forecast.", StartPage::Forecast,
     [](MainWindow &window) { window.openForecast(); }},
    {"home", "Open the overview on startup.", StartPage::None, nullptr},
    {"sales", "Open sales invoices on startup.", StartPage::None, nullptr},
    {"demo", "Open an in-memory demonstration invoice.", StartPage::None, nullptr},
    {"setup", "Open the setup and license wizard.", StartPage::None, nullptr},
    {"suppliers", "Open the supplier directory on startup.", StartPage::Suppliers,
     [](MainWindow &window) { window.openSuppliers(false); }},
    {"items", "Open the item catalog on startup.", StartPage::Items,
     [](MainWindow &window) { window.openItems(false); }},
    {"company", "Open company settings and backups.", StartPage::Company,
     [](MainWindow &window) { window.openCompany(); }},
    {"bank", "Open bank reconciliation on startup.", StartPage::Bank,
     [](MainWindow &window) { window.openBank(); }},
    {"reports", "Open reports on startup.", StartPage::Reports,
     [](MainWindow &window) { window.openReports(); }},
    {"ledger", "Open the general ledger on startup.", StartPage::Ledger,
     [](MainWindow &window) { window.openLedger(); }},
    {"inventory", "Open inventory on startup.", StartPage::Inventory,
     [](MainWindow &window) { window.openInventory(); }},
    {"receipts", "Open customer receipts on startup.", StartPage::Receipts,
     [](MainWindow &window) { window.openPayments(QString(), InvoiceDirection::Sale); }},
    {"payments", "Open supplier payments on startup.", StartPage::Payments,
     [](MainWindow &window) { window.openPayments(QString(), InvoiceDirection::Purchase); }},
};

bool isSet(const QCommandLineParser &parser, const Flag &flag)
{
    return parser.isSet(QString::fromLatin1(flag.name));
}

void openStartPage(MainWindow &window, StartPage page)
{
    for (const Flag &flag : flags)
        if (flag.page == page && flag.open)
            flag.open(window);
}

} // namespace

void addStartupOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Veltora — native purchase invoice drafts"));
    parser.addHelpOption();
    for (const Flag &flag : flags) {
        // The parser's version option stands between "sales" and "demo".
        if (qstrcmp(flag.name, "demo") == 0)
            parser.addVersionOption();
        // The name registered here is the one isSet later looks up, so a new row needs no further
        // registration.
        parser.addOption(QCommandLineOption(QString::fromLatin1(flag.name), QString::fromUtf8(flag.help)));
    }
    parser.addOption(QCommandLineOption(
        QStringLiteral("database"),
        QStringLiteral("SQLite database file (default: application data folder)."),
        QStringLiteral("path")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Render the window to a PNG and exit without saving invoices."),
        QStringLiteral("path")));
}

// The tests run from strongest to weakest: "home" wins over everything, then "sales", "screenshot"
// or a page flag turns the overview off, and otherwise it is on. So "--home --items" gives true,
// "--items" false, and "--demo" alone true, because its row has no page.
bool overviewRequested(const QCommandLineParser &parser)
{
    if (parser.isSet(QStringLiteral("home")))
        return true;
    if (parser.isSet(QStringLiteral("sales")) || parser.isSet(QStringLiteral("screenshot")))
        return false;
    for (const Flag &flag : flags)
        if (flag.page != StartPage::None && isSet(parser, flag))
            return false;
    return true;
}

StartPage startPage(const QCommandLineParser &parser)
{
    StartPage first = StartPage::None;
    // Keeps the smallest page seen so far, whatever the order of the rows or of the command line.
    // The test against None lets the first match in; without it the result would depend on where
    // None stands in the enumeration.
    for (const Flag &flag : flags)
        if (flag.page != StartPage::None && isSet(parser, flag)
            && (first == StartPage::None || flag.page < first))
            first = flag.page;
    return first;
}

void scheduleStartPage(MainWindow &window, StartPage page)
{
    if (page == StartPage::None)
        return;
    // A zero delay postpones the opening until control is back in the event loop. Passing the
    // window as context drops the call if the window is destroyed first, so the captured reference
    // is not used after that.
    QTimer::singleShot(0, &window, [&window, page] { openStartPage(window, page); });
}

// The wizard has to come before the path is chosen, because its answer can switch the run to the
// demonstration book. With "--setup --database a.sqlite" and the demonstration box ticked, the
// path becomes ":memory:" and a.sqlite is ignored. Exceptions from reading the agreement or saving
// the consent pass through to the caller.
StartupBook startupBook(QSettings &settings, const QCommandLineParser &parser)
{
    StartupBook book;
    const bool screenshot = parser.isSet(QStringLiteral("screenshot"));
    book.demonstration = parser.isSet(QStringLiteral("demo")) || screenshot;
    // A picture run skips the wizard, which is modal and would wait for a user.
    if (!screenshot && parser.isSet(QStringLiteral("setup"))) {
        const int choice = showApplicationSetup(settings, applicationLicense(), nullptr);
        if (choice == 0) {
            // Leaving the wizard is a normal end, hence code 0 and no path; a missing data folder
            // below gives 1.
            book.exitCode = 0;
            return book;
        }
        if (choice == 2)
            book.demonstration = true;
    }
    const std::optional<QString> path =
        startupDatabasePath(parser.value(QStringLiteral("database")), book.demonstration);
    if (!path)
        book.exitCode = 1;
    else
        book.path = *path;
    return book;
}

std::optional<QString> startupDatabasePath(const QString &given, bool demonstration)
{
    // Demonstration and picture runs never touch a file, whatever "database" says.
    if (demonstration)
        return QStringLiteral(":memory:");
    // A given path is returned as it stands; only the default folder is created here.
    if (!given.isEmpty())
        return given;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The empty test comes first so that mkpath is not called without a folder. mkpath also
    // succeeds when the folder already exists, so later starts pass here too.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        // The user is told here, so the caller only has to turn the empty result into an exit
        // code.
        widgets::warn(nullptr, QStringLiteral("Veltora"),
                      QString::fromUtf8("Nuk mund të krijohet dosja e të dhënave."), QMessageBox::Critical);
        return std::nullopt;
    }
    return folder + QStringLiteral("/veltora.sqlite");
}

void showStartupWindow(QWidget &window, bool screenshot)
{
    if (screenshot)
        window.show();
    else
        window.showMaximized();
}

int writeWindowPicture(QWidget &target, const QString &path)
{
    // A picture run has no window left to tell: the reason goes to standard error.
    const QFileInfo file(path);
    // The image writer does not create folders, so the parent folder is made first: for
    // "shots/a.png" that is "shots" under the current directory.
    if (!QDir().mkpath(file.absolutePath())) {
        std::cerr << "Nuk mund të krijohet dosja e pamjes: "
                  << QDir::toNativeSeparators(file.absolutePath()).toStdString() << '\n' << std::flush;
        return 1;
    }
    // No format is set, so the writer takes it from the file name's suffix; a name without one
    // makes the write fail.
    QImageWriter writer(file.absoluteFilePath());
    if (!writer.write(target.grab().toImage())) {
        std::cerr << "Pamja nuk u ruajt në " << QDir::toNativeSeparators(file.absoluteFilePath()).toStdString()
                  << ": " << writer.errorString().toStdString() << '\n' << std::flush;
        return 1;
    }
    return 0;
}

void scheduleScreenshot(QWidget &window, const QString &path)
{
    // The 300 ms leave time for a page queued by scheduleStartPage to open and for the windows to
    // be laid out and painted. The context is the application, not the window, so the caller must
    // keep `window` alive until the timer has fired.
    QTimer::singleShot(300, qApp, [&window, path] {
        // Looked up when the timer fires, not when it is set, so a modal dialog opened in between
        // is pictured instead of the window beneath it.
        QWidget *modal = QApplication::activeModalWidget();
        // Ends every running loop, a modal dialog's too: the window closes unasked.
        QCoreApplication::exit(writeWindowPicture(modal ? *modal : window, path));
    });
}

// A dialog would hold up a picture run until someone closed it, so that case writes to standard
// error. Both branches return 1 for use as the exit code.
int reportStartupFailure(const std::exception &error, bool screenshot)
{
    if (screenshot)
        std::cerr << error.what() << '\n' << std::flush;
    else
        widgets::warn(nullptr, QString::fromUtf8("Veltora — gabim gjatë nisjes"), error, QMessageBox::Critical);
    return 1;
}
