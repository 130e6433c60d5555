#pragma once

#include <QString>
#include <exception>
#include <optional>

class MainWindow;
class QCommandLineParser;
class QSettings;
class QWidget;

// The program's command line: description, help, the options in the order of the help
// text and the version option.
void addStartupOptions(QCommandLineParser &parser);

// The overview is the first page unless a sales invoice, another page or a picture of
// the window was asked for; "home" asks for it in any case.
bool overviewRequested(const QCommandLineParser &parser);

// The window opened over the main window at start, by the first option given in this
// order (not the order of the help text).
enum class StartPage {
    None,
    Register,
    Calendar,
    Forecast,
    Company,
    Bank,
    Reports,
    Inventory,
    Receipts,
    Payments,
    Ledger,
    Items,
    Suppliers,
};
StartPage startPage(const QCommandLineParser &parser);

// Opens the start page as soon as the event loop runs and the window is shown.
void scheduleStartPage(MainWindow &window, StartPage page);

// What start-up opens after the optional setup wizard (never shown for a picture run).
// `exitCode` 0 or 1 ends the program at once: the wizard was refused, or the data folder
// could not be created; -1 goes on with `path`.
struct StartupBook {
    int exitCode = -1;
    QString path;
    bool demonstration = false;
};
StartupBook startupBook(QSettings &settings, const QCommandLineParser &parser);

// The book to open: ":memory:" for a demonstration, else the given file, else
// "veltora.sqlite" in the per-user data folder, which is created when missing. When that
// folder cannot be created the user is told and there is no path.
std::optional<QString> startupDatabasePath(const QString &given, bool demonstration);

// Maximised normally; at its own size when the window is to be pictured.
void showStartupWindow(QWidget &window, bool screenshot);

// Saves a picture of the whole widget at `path` (relative to the working folder), in
// the format its suffix names, creating the folder first. 0 when written, else 1.
int writeWindowPicture(QWidget &target, const QString &path);

// After 300 ms pictures the open modal dialog, or else the window, and ends the program
// with writeWindowPicture's result; nothing is saved.
void scheduleScreenshot(QWidget &window, const QString &path);

// Reports an exception that stopped the start or the event loop: on standard error when
// picturing the window, else in a critical box. Returns the exit code, 1.
int reportStartupFailure(const std::exception &error, bool screenshot);
