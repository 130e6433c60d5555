/*
 * Checks how the main window switches between its overview page and the invoice editor: which page
 * is shown, which sidebar button is checked and what the title says. The last constructor argument
 * decides the start, true for the overview and false for the editor. Other tests open windows over
 * either page and look at the state after those are closed. Saved settings of the overview are
 * cleared before each run, so one test can't influence the next.
 */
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
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

using testsupport::buttonWithText;
using testsupport::child;

namespace {

// Null when the editor is in front, so the result serves both as the answer to "is the overview
// shown" and as the root for finding the page's own buttons.
HomeWidget *shownPage(MainWindow &main)
{
    return dynamic_cast<HomeWidget *>(main.findChild<QStackedWidget *>()->currentWidget());
}

} // namespace

class MainWindowHomeTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before each test function and each data row. Removing "home" deletes that
    // key and the settings below it.
    void init() { QSettings().remove(QStringLiteral("home")); }
    void startsOnTheOverview();
    void overviewAndEditorSwapTheNavigation();
    void editorFirstShownListsTheBook_data();
    void editorFirstShownListsTheBook();
    void startPagesOpenTheirWindows_data();
    void startPagesOpenTheirWindows();
    void plannerOpensAnInvoiceInTheEditor();
    void windowOverTheOverviewRebuildsIt_data();
    void windowOverTheOverviewRebuildsIt();
};

// Of the three page buttons only the overview's may be checked, and the title ends with the file
// name of the company.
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

// Goes from the editor to the overview and back, checking at each stop that the navigation buttons
// follow the page.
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

// The list is filtered by direction: each row expects the one invoice of the kind its button leads
// to.
void MainWindowHomeTest::editorFirstShownListsTheBook_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("onHome"); // a button of the overview, else of the sidebar
    QTest::addColumn<QString>("listed");
    QTest::newRow("purchases") << "purchaseNav" << false << "B-1";
    QTest::newRow("sales") << "salesNav" << false << "S-1";
    QTest::newRow("a new sale") << "homeNewSale" << true << "S-1";
}

// Started on the overview, the editor's list of invoices is read when the editor shows.
void MainWindowHomeTest::editorFirstShownListsTheBook()
{
    QFETCH(QString, button);
    QFETCH(bool, onHome);
    QFETCH(QString, listed);
    testsupport::TempCompany company;
    {
        // The block ends the store before the main window opens the same file.
        InvoiceRepository store(company.path());
        const QDate day = QDate::currentDate();
        // One purchase and one sale are saved so that a list of exactly one entry proves the other
        // direction is left out.
        testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), QStringLiteral("Alfa"),
                                  QString(), day, {testsupport::invoiceLine(1000, 100, 0)});
        testsupport::savedInvoice(store, InvoiceDirection::Sale, QStringLiteral("S-1"), QStringLiteral("Beta"),
                                  QString(), day, {testsupport::invoiceLine(1000, 100, 0)});
    }
    MainWindow main(company.path(), false, false, true);
    main.show();
    // The button is looked up below the page or below the whole window. The cast gives both
    // branches of the conditional a common type.
    QWidget *from = onHome ? static_cast<QWidget *>(shownPage(main)) : &main;
    child<QPushButton>(from, button.toLatin1().constData())->click();
    QVERIFY(!shownPage(main));
    auto *drafts = child<QListWidget>(&main, "drafts");
    QStringList texts;
    for (int row = 0; row < drafts->count(); ++row)
        texts << drafts->item(row)->text();
    // Has to hold before front() is used; a failing QCOMPARE leaves the function.
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.front().contains(listed), qPrintable(texts.front()));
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
    // The flag is set by the handler, which runs later from the event loop; without it the test
    // could not tell an opened window from one that never came.
    bool shown = false;
    testsupport::whenTitled(title, [&](QWidget *window) {
        shown = true;
        static_cast<QDialog *>(window)->reject();
    });
    // Only schedules the page, so the window comes up once events run; QTRY_VERIFY runs them until
    // the handler has fired.
    scheduleStartPage(main, page);
    QTRY_VERIFY(shown);
}

// Choosing an invoice in the planner, opened from the overview, must close the planner and put
// that invoice into the editor.
void MainWindowHomeTest::plannerOpensAnInvoiceInTheEditor()
{
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        // The only posting in this company, so row 0 of the planner is this invoice.
        testsupport::postedDue(store, InvoiceDirection::Sale, QStringLiteral("S-7"), QDate::currentDate(), 5000);
    }
    MainWindow main(company.path(), false, false, true);
    main.show();
    // Armed before the click because the planner has to be operated while the click that opened it
    // is still waiting.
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

// A window closed over the overview may have changed the figures, so the page is built anew. The
// test proves it by following one button of the old page.
void MainWindowHomeTest::windowOverTheOverviewRebuildsIt()
{
    QFETCH(QString, button);
    QFETCH(QString, window);
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, true);
    main.show();
    // A QPointer turns null when its widget is destroyed, so it can be tested afterwards, where a
    // plain pointer would dangle.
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
    // Widgets released with deleteLater go only when this event is delivered. Sending it here
    // makes the old page disappear now, without waiting for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!tile);
    // Together with the null pointer above this shows a replacement: the old button is gone and
    // the shown page has one of its own.
    QVERIFY(child<QPushButton>(shownPage(main), "summaryAction"));
}

VELTORA_TEST(MainWindowHomeTest)

#include "main_window_home_test.moc"
