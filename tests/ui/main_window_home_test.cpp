#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/posting_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/window_watch.h"
#include "ui/invoices/main_window.h"
#include "ui/money/workspace.h"
#include "ui/company/window_startup.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

using testsupport::buttonWithText;
using testsupport::child;

namespace {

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
    void plannerOpensAnInvoiceInTheEditor();
    void windowOverTheOverviewRebuildsIt_data();
    void windowOverTheOverviewRebuildsIt();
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
    QCOMPARE(main.windowTitle(), QStringLiteral("Veltora — Përmbledhje — company.sqlite"));
}

void MainWindowHomeTest::overviewAndEditorSwapTheNavigation()
{
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    QVERIFY(!shownPage(main));
    QVERIFY(!buttonWithText(&main, QStringLiteral("Afatet / Planet"))->icon().isNull());
    child<QPushButton>(&main, "homeNav")->click();
    QVERIFY(shownPage(main));
    QVERIFY(child<QPushButton>(&main, "homeNav")->isChecked());
    // The page's new-sale button shows a new sale in the editor.
    child<QPushButton>(shownPage(main), "homeNewSale")->click();
    QVERIFY(!shownPage(main));
    QVERIFY(!child<QPushButton>(&main, "homeNav")->isChecked());
    QVERIFY(child<QPushButton>(&main, "salesNav")->isChecked());
    QCOMPARE(main.windowTitle(), QStringLiteral("Veltora — Faturë shitjeje — company.sqlite"));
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

void MainWindowHomeTest::plannerOpensAnInvoiceInTheEditor()
{
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        testsupport::postedDue(store, InvoiceDirection::Sale, QStringLiteral("S-7"), QDate::currentDate(), 5000);
    }
    MainWindow main(company.path(), false, false, true);
    main.show();
    testsupport::whenShown(QStringLiteral("duePlanner"), [](QWidget *planner) {
        auto *due = child<QTableView>(planner, "dueRows");
        due->setCurrentIndex(due->model()->index(0, 0));
        buttonWithText(planner, QStringLiteral("Hap faturën"))->click();
    });
    buttonWithText(&main, QStringLiteral("Afatet / Planet"))->click();
    QVERIFY(!shownPage(main));
    QCOMPARE(child<QLineEdit>(&main, "invoiceNumber")->text(), QStringLiteral("S-7"));
    QCOMPARE(main.windowTitle(), QStringLiteral("Veltora — Faturë shitjeje — company.sqlite"));
    QVERIFY(!child<QPushButton>(&main, "homeNav")->isChecked());
}

void MainWindowHomeTest::windowOverTheOverviewRebuildsIt_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");
    QTest::newRow("register") << QStringLiteral("Arka dhe banka") << QStringLiteral("cashRegister");
    QTest::newRow("planner") << QStringLiteral("Afatet / Planet") << QStringLiteral("duePlanner");
}

void MainWindowHomeTest::windowOverTheOverviewRebuildsIt()
{
    QFETCH(QString, button);
    QFETCH(QString, window);
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, true);
    main.show();
    QPointer<QPushButton> tile = child<QPushButton>(shownPage(main), "summaryAction");
    bool shown = false;
    testsupport::whenShown(window, [&](QWidget *opened) {
        shown = true;
        static_cast<QDialog *>(opened)->reject();
    });
    buttonWithText(&main, button)->click();
    QVERIFY(shown);
    QVERIFY(shownPage(main));
    QCOMPARE(main.windowTitle(), QStringLiteral("Veltora — Përmbledhje — company.sqlite"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!tile);
    QVERIFY(child<QPushButton>(shownPage(main), "summaryAction"));
}

VELTORA_TEST(MainWindowHomeTest)

#include "main_window_home_test.moc"
