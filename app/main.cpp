#include "ui/invoices/main_window.h"
#include "ui/kit/theme.h"
#include "ui/company/window_startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QSettings>
#include <exception>

int qMain(int argc, char **argv)
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    QApplication application(argc, argv);
    applyVeltoraTheme();
    QApplication::setOrganizationName(QStringLiteral("Veltora"));
    QApplication::setApplicationName(QStringLiteral("Veltora"));
    QApplication::setDesktopFileName(QStringLiteral("veltora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/veltora.png")));
    QApplication::setApplicationVersion(QStringLiteral("1.1.0"));

    // Help, version and unknown options end the program here, before anything is touched.
    QCommandLineParser parser;
    addStartupOptions(parser);
    parser.process(application);

    const bool screenshot = parser.isSet(QStringLiteral("screenshot"));

    // Nothing may escape into the event loop: every failure ends here with code 1.
    try {
        QSettings settings;
        const StartupBook book = startupBook(settings, parser);
        if (book.exitCode >= 0)
            return book.exitCode;
        const bool sales = parser.isSet(QStringLiteral("sales"));
        MainWindow window(book.path, book.demonstration, sales, overviewRequested(parser));
        showStartupWindow(window, screenshot);
        scheduleStartPage(window, startPage(parser));
        if (screenshot)
            scheduleScreenshot(window, parser.value(QStringLiteral("screenshot")));
        // A file found damaged after the window showed ends every loop, a dialog's too.
        QObject::connect(&window, &MainWindow::bookClosed, &application, [] { QCoreApplication::exit(1); });
        const int code = QApplication::exec();
        return window.bookRefused() ? 1 : code;
    } catch (const std::exception &error) {
        return reportStartupFailure(error, screenshot);
    }
}

int main(int argc, char **argv)
{
    return qMain(argc, argv);
}
