#include "ui/main_window.h"
#include "ui/setup_wizard.h"
#include "ui/theme.h"
#include "ui/window_startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QSettings>
#include <exception>
#include <optional>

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
    bool demonstration = parser.isSet(QStringLiteral("demo")) || screenshot;

    // Nothing may escape into the event loop: every failure ends here with code 1.
    try {
        QSettings settings;
        if (!screenshot && parser.isSet(QStringLiteral("setup"))) {
            const int choice = showApplicationSetup(settings, applicationLicense(), nullptr);
            if (choice == 0)
                return 0;
            if (choice == 2)
                demonstration = true;
        }
        const std::optional<QString> path =
            startupDatabasePath(parser.value(QStringLiteral("database")), demonstration);
        if (!path)
            return 1;
        const bool sales = parser.isSet(QStringLiteral("sales"));
        MainWindow window(*path, demonstration, sales, overviewRequested(parser));
        showStartupWindow(window, screenshot);
        scheduleStartPage(window, startPage(parser));
        if (screenshot)
            scheduleScreenshot(window, parser.value(QStringLiteral("screenshot")));
        return QApplication::exec();
    } catch (const std::exception &error) {
        return reportStartupFailure(error, screenshot);
    }
}

int main(int argc, char **argv)
{
    return qMain(argc, argv);
}
