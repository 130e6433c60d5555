#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/main_window.h"
#include "ui/money_workspace.h"
#include "ui/window_startup.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>

using testsupport::child;

namespace {

QPushButton *sideButton(QWidget &window, const QString &text)
{
    for (QPushButton *button : window.findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    qWarning("no button %s", qPrintable(text));
    return nullptr;
}

HomeWidget *shownPage(MainWindow &main)
{
    return dynamic_cast<HomeWidget *>(main.findChild<QStackedWidget *>()->currentWidget());
}

} // namespace

class MainWindowHomeTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QSettings().remove(QStringLiteral("home")); }
    void startsOnTheOverview();
    void overviewAndEditorSwapTheNavigation();
    void startPagesOpenTheirWindows_data();
    void startPagesOpenTheirWindows();
    void plannerOverTheOverviewRebuildsIt();
};

void MainWindowHomeTest::startsOnTheOverview()
{
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, true);
    main.show();
    QVERIFY(shownPage(main));
    QVERIFY(child<QPushButton>(&main, "homeNav")->isChecked());
    QVERIFY(!child<QPushButton>(&main, "purchaseNav")->isChecked());
    QVERIFY(!child<QPushButton>(&main, "salesNav")->isChecked());
    QCOMPARE(main.windowTitle(), QStringLiteral("Veltora — Përmbledhje"));
}

void MainWindowHomeTest::overviewAndEditorSwapTheNavigation()
{
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    QVERIFY(!shownPage(main));
    QVERIFY(!sideButton(main, QStringLiteral("Afatet / Planet"))->icon().isNull());
    child<QPushButton>(&main, "homeNav")->click();
    QVERIFY(shownPage(main));
    QVERIFY(child<QPushButton>(&main, "homeNav")->isChecked());
    // The page's new-sale button shows a new sale in the editor.
    child<QPushButton>(shownPage(main), "homeNewSale")->click();
    QVERIFY(!shownPage(main));
    QVERIFY(!child<QPushButton>(&main, "homeNav")->isChecked());
    QVERIFY(child<QPushButton>(&main, "salesNav")->isChecked());
    QCOMPARE(main.windowTitle(), QStringLiteral("Veltora — Faturë shitjeje"));
}

void MainWindowHomeTest::startPagesOpenTheirWindows_data()
{
    QTest::addColumn<StartPage>("page");
    QTest::addColumn<QString>("title");
    QTest::newRow("calendar") << StartPage::Calendar << QStringLiteral("Veltora — Afatet dhe kalendari");
    QTest::newRow("forecast") << StartPage::Forecast << QStringLiteral("Veltora — Parashikimi i likuiditetit");
}

void MainWindowHomeTest::startPagesOpenTheirWindows()
{
    QFETCH(StartPage, page);
    QFETCH(QString, title);
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    bool shown = false;
    testsupport::whenTitled(title, [&](QWidget *window) {
        shown = true;
        static_cast<QDialog *>(window)->reject();
    });
    scheduleStartPage(main, page);
    QTRY_VERIFY(shown);
}

void MainWindowHomeTest::plannerOverTheOverviewRebuildsIt()
{
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, true);
    main.show();
    QPointer<QPushButton> tile = child<QPushButton>(shownPage(main), "summaryAction");
    testsupport::whenShown(QStringLiteral("duePlanner"), [](QWidget *window) { static_cast<QDialog *>(window)->reject(); });
    sideButton(main, QStringLiteral("Afatet / Planet"))->click();
    QVERIFY(shownPage(main));
    QCOMPARE(main.windowTitle(), QStringLiteral("Veltora — Përmbledhje"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!tile);
    QVERIFY(child<QPushButton>(shownPage(main), "summaryAction"));
}

VELTORA_TEST(MainWindowHomeTest)

#include "main_window_home_test.moc"
