/*
 * Drives a real home page over a temporary company file and compares its labels, tiles and tables
 * with the books behind it. A test usually writes invoices, schedules or settings first and then
 * builds a Page, because the widget reads them while it is constructed. Afterwards it clicks,
 * emits a table signal or fires the timer, and looks the widgets up again, since a rebuild
 * replaces them. Windows opened by the page are modal, so the code that answers them is armed
 * before the click. Display choices live in QSettings, which init() clears before each test.
 */
#include "store/invoice_repository.h"
#include "store/money.h"
#include "support/dialogs.h"
#include "support/posting_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/window_watch.h"
#include "ui/money/workspace.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>

using testsupport::child;
using testsupport::postedDue;
using testsupport::tableRows;

namespace {

// Read once at program start, so the due dates written to the books and the texts expected on the
// page are built from the same day.
const QDate today = QDate::currentDate();

// A posted invoice of `cents` (no VAT) dated a month ago and due on `due`.

// The amount as the overview writes it, built here from the Albanian locale.
QString albanian(qint64 whole, int cents, bool minus = false)
{
    // The minus is a separate argument because a whole part of zero cannot carry a sign: minus one
    // cent is albanian(0, 1, true). With a nonzero whole part the sign travels in `whole`, as in
    // albanian(-1234, 56).
    const QLocale locale(QStringLiteral("sq_AL"));
    // The locale supplies the digit grouping and the decimal point. The cents are padded to two
    // digits, so 5 becomes "05" and not "5".
    return (minus ? QStringLiteral("-") : QString()) + locale.toString(whole) + locale.decimalPoint() +
           QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
}

// Owns the page under test and records what its two callbacks receive. The callbacks capture
// `this`, so a Page has to stay where it was constructed and must not be moved.
struct Page {
    std::unique_ptr<HomeWidget> widget;
    QStringList opened;
    QList<InvoiceDirection> started;

    explicit Page(InvoiceRepository &store)
    {
        // Created in the constructor body, when both lists already exist, so a callback has
        // somewhere to write from the first moment.
        widget = std::make_unique<HomeWidget>(
            store, [this](const QString &id) { opened << id; },
            [this](InvoiceDirection direction) { started << direction; }, nullptr);
        widget->resize(1200, 900);
        // The page has to be shown: isVisible() on a panel body is true only inside a visible
        // window, and the timer test relies on a hidden page behaving differently.
        widget->show();
    }
    // Lets a test write page->findChildren for the widget and page.opened for the record.
    HomeWidget *operator->() const { return widget.get(); }
};

// The panel toggles in their order, each with ":open" or ":closed".
QStringList toggles(const QWidget *page)
{
    // findChildren walks the child tree in order, so the texts come out in the order in which the
    // panels were added. Comparing the list therefore checks the panel order too.
    QStringList texts;
    for (const QPushButton *toggle : page->findChildren<QPushButton *>(QStringLiteral("sectionToggle")))
        texts << toggle->text() + (toggle->isChecked() ? QStringLiteral(":open") : QStringLiteral(":closed"));
    return texts;
}

QStringList accessibleNames(const QWidget *page, const char *name)
{
    // Collects the spoken text of the tiles that share one object name, in child order. Tests
    // index into this list, so position matters: for the summary tiles 0 is receivable, 1 payable
    // and 2 overdue.
    QStringList names;
    for (const QPushButton *tile : page->findChildren<QPushButton *>(QString::fromLatin1(name)))
        names << tile->accessibleName();
    return names;
}

// Finds a panel's table through its toggle: both sit under the same parent widget, and the tables
// share one object name, so the title is what tells them apart. The result is null when no toggle
// has that title, and callers use it directly, so the title must be one the page shows.
QTableWidget *panel(const QWidget *page, const QString &title)
{
    for (const QPushButton *toggle : page->findChildren<QPushButton *>(QStringLiteral("sectionToggle")))
        if (toggle->text() == title)
            return toggle->parentWidget()->findChild<QTableWidget *>(QStringLiteral("homeTable"));
    return nullptr;
}

// Fires the page's refresh timer at once instead of waiting ten seconds. A failed check here
// returns from tick() alone, and the calling test goes on with the failure recorded.
void tick(const QWidget *page)
{
    // Direct children only, so that a timer belonging to a nested widget cannot be picked by
    // mistake.
    QTimer *timer = page->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 10000);
    // The timeout signal is private to QTimer and cannot be emitted from outside, but it can be
    // invoked by name through the meta object.
    QMetaObject::invokeMethod(timer, "timeout");
}

} // namespace

class HomePageTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and before each data row. Removing "home" also
    // removes the keys below it, so a panel collapsed or hidden by one test does not reach the
    // next.
    void init() { QSettings().remove(QStringLiteral("home")); }
    void totalsAndOverdue();
    void sevenOpenInvoices();
    void panelsFollowTheSettings_data();
    void panelsFollowTheSettings();
    void emptyBooksAndEstimates();
    void homeMoneyTexts_data();
    void homeMoneyTexts();
    void collapseIsRemembered();
    void failedReadEndsThePage();
    void failingWindowsShowTheirMessage();
    void rowsAndButtonsLeadToTheirWindows();
    void tileOpensTheRegisterAndRebuildsAfter();
    void idleTickKeepsTheWidgets();
    void customisationWritesItsKeys();
};

// Checks which invoice counts towards which total. B-1 was due yesterday and is overdue, B-2 is
// due today and is not: payable is 10000 + 2500 cents, or 125.00, while overdue is 100.00 alone.
void HomePageTest::totalsAndOverdue()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    postedDue(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), today.addDays(-1), 10000);
    postedDue(store, InvoiceDirection::Purchase, QStringLiteral("B-2"), today, 2500);
    postedDue(store, InvoiceDirection::Sale, QStringLiteral("S-1"), today, 5000);
    Page page(store);
    // The accessible names write amounts with a plain point and the currency, unlike the visible
    // labels below, which follow the Albanian locale.
    QCOMPARE(accessibleNames(page.widget.get(), "summaryAction"),
             (QStringList{QStringLiteral("Për arkëtim 50.00 ALL"), QStringLiteral("Për pagesë 125.00 ALL"),
                          QStringLiteral("Me vonesë 100.00 ALL")}));
    QCOMPARE(testsupport::labelTexts(page.widget.get(), "summaryValue"),
             (QStringList{albanian(50, 0), albanian(125, 0), albanian(100, 0)}));
    QCOMPARE(testsupport::labelTexts(page.widget.get(), "summaryHint"),
             (QStringList{QStringLiteral("Shih faturat e hapura"), QStringLiteral("Shih faturat e hapura"),
                          QStringLiteral("Shih afatet e kaluara")}));
    // The overdue purchase has the earliest due date, so it must be the first row although two
    // other invoices are open.
    const QString yesterday = today.addDays(-1).toString(QStringLiteral("dd.MM.yyyy"));
    QCOMPARE(tableRows(panel(page.widget.get(), QStringLiteral("Afatet dhe detyrimet"))).first(),
             yesterday + QStringLiteral("|Furnitori / B-1|Pagesë|100.00"));
    QCOMPARE(testsupport::labelTexts(page.widget.get(), "title"), QStringList{QStringLiteral("Përmbledhje")});
    // Other labels share the "muted" name, so the long date is searched for among them and not
    // compared with the whole list.
    QVERIFY(testsupport::labelTexts(page.widget.get(), "muted")
                .contains(QLocale(QStringLiteral("sq_AL")).toString(today, QStringLiteral("dddd, dd MMMM yyyy"))));
}

// The deadlines panel stops at six rows, but the total above it still counts the seventh invoice:
// 7 × 100 cents gives 7.00.
void HomePageTest::sevenOpenInvoices()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Written from the latest due date to the earliest, so rows in insertion order would start
    // with S-7 and fail the checks below.
    for (int i = 7; i >= 1; --i)
        postedDue(store, InvoiceDirection::Sale, QStringLiteral("S-%1").arg(i), today.addDays(i), 100);
    Page page(store);
    const QStringList rows = tableRows(panel(page.widget.get(), QStringLiteral("Afatet dhe detyrimet")));
    QCOMPARE(rows.size(), 6);
    QVERIFY(rows.first().contains(QStringLiteral("S-1")));
    QVERIFY(rows.last().contains(QStringLiteral("S-6")));
    QCOMPARE(accessibleNames(page.widget.get(), "summaryAction").first(), QStringLiteral("Për arkëtim 7.00 ALL"));
}

// Each row sets the four stored lists and names the panels and the number of account tiles that
// must result. Panels are stored by number, as text.
void HomePageTest::panelsFollowTheSettings_data()
{
    // An absent order shows the five panels in their default order, whereas a stored order shows
    // just the panels it lists. QVariant can express the difference, a plain string list could
    // not.
    QTest::addColumn<QVariant>("order"); // invalid: absent
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("collapsed");
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<QStringList>("toggles");
    QTest::addColumn<int>("tiles");
    // A panel's stored number is its position in this sequence: 0 for the accounts, 1 for the
    // deadlines, 2 for the drafts, 3 for the latest entries and 4 for the plans.
    const QString accounts = QStringLiteral("Gjendjet e llogarive"), due = QStringLiteral("Afatet dhe detyrimet"),
                  drafts = QStringLiteral("Draftet"), latest = QStringLiteral("Veprimet e fundit"),
                  plans = QStringLiteral("Planet e përsëritura");
    const QString open = QStringLiteral(":open"), closed = QStringLiteral(":closed");
    QTest::newRow("defaults") << QVariant() << QStringList() << QStringList() << QStringList()
                              << QStringList{accounts + open, due + open, drafts + open, latest + open, plans + open}
                              << 2;
    QTest::newRow("plans first") << QVariant(QStringList{"4", "0"}) << QStringList() << QStringList() << QStringList()
                                 << QStringList{plans + open, accounts + open} << 2;
    // 9 and -1 name no panel and are dropped, which leaves panel 2. Without the accounts panel
    // there are no account tiles.
    QTest::newRow("out of range") << QVariant(QStringList{"9", "-1", "2"}) << QStringList() << QStringList()
                                  << QStringList() << QStringList{drafts + open} << 0;
    // A text that is not a number counts as panel 0 in both lists, so the accounts panel comes
    // first and is closed. Its two tiles exist even while it is collapsed.
    QTest::newRow("not a number") << QVariant(QStringList{"x", "3"}) << QStringList() << QStringList{"x"}
                                  << QStringList() << QStringList{accounts + closed, latest + open} << 2;
    // Hiding wins over the order: 3, 0, 1 with 0 hidden leaves 3 and 1.
    QTest::newRow("hidden tiles") << QVariant(QStringList{"3", "0", "1"}) << QStringList{"0"} << QStringList()
                                  << QStringList() << QStringList{latest + open, due + open} << 0;
    QTest::newRow("collapsed") << QVariant() << QStringList() << QStringList{"2", "4"} << QStringList()
                               << QStringList{accounts + open, due + open, drafts + closed, latest + open,
                                              plans + closed}
                               << 2;
    QTest::newRow("preferred") << QVariant(QStringList{"0"}) << QStringList() << QStringList() << QStringList{"1000"}
                               << QStringList{accounts + open} << 1;
    // A preferred account that is inactive gets no tile, and the page does not fall back to the
    // active ones: the test deactivates 1100, so the count is 0 and not 2.
    QTest::newRow("preferred inactive") << QVariant(QStringList{"0"}) << QStringList() << QStringList()
                                        << QStringList{"1100"} << QStringList{accounts + open} << 0;
}

void HomePageTest::panelsFollowTheSettings()
{
    QFETCH(QVariant, order);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, collapsed);
    QFETCH(QStringList, accounts);
    QFETCH(QStringList, toggles);
    QFETCH(int, tiles);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Code 1100 is switched off and 1110 added, which leaves 1000 and 1110 active. That is why the
    // rows without a preferred account expect two tiles.
    QCOMPARE(company.exec(QStringLiteral("UPDATE cash_accounts SET active=0 WHERE code='1100'")), QString());
    store.saveCashAccount({QStringLiteral("1110"), QStringLiteral("Banka e dytë"), QStringLiteral("bank"), true});
    QSettings settings;
    // The key is written only for a valid variant. Storing an empty list instead would test a
    // different case from a missing key.
    if (order.isValid())
        settings.setValue(QStringLiteral("home/order"), order.toStringList());
    settings.setValue(QStringLiteral("home/hidden"), hidden);
    settings.setValue(QStringLiteral("home/collapsed"), collapsed);
    settings.setValue(QStringLiteral("home/accounts"), accounts);
    Page page(store);
    // The scope operator is needed because the fetched variable `toggles` hides the function of
    // the same name.
    QCOMPARE(::toggles(page.widget.get()), toggles);
    QCOMPARE(page->findChildren<QPushButton *>(QStringLiteral("accountTile")).size(), tiles);
    // Building the page writes nothing.
    QCOMPARE(QSettings().value(QStringLiteral("home/collapsed")).toStringList(), collapsed);
}

// Looks at the page first with no entries at all, then with two repeating plans, one estimated and
// one fixed.
void HomePageTest::emptyBooksAndEstimates()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    {
        // The inner scope destroys this page before the plans are saved, so the second page starts
        // from its own reading.
        Page page(store);
        QCOMPARE(testsupport::labelTexts(page.widget.get(), "summaryValue"), QStringList(3, albanian(0, 0)));
        QCOMPARE(accessibleNames(page.widget.get(), "accountTile"),
                 (QStringList{QStringLiteral("Arka 0.00 ALL"), QStringLiteral("Banka 0.00 ALL")}));
        QCOMPARE(testsupport::labelTexts(page.widget.get(), "accountBalance"),
                 QStringList(2, albanian(0, 0) + QStringLiteral(" ALL")));
        // Four of the five panels are empty. The accounts panel is not, since a new company
        // already has its two accounts at zero.
        QCOMPARE(testsupport::labelTexts(page.widget.get(), "emptySection"),
                 QStringList(4, QStringLiteral("Nuk ka të dhëna për të shfaqur.")));
    }
    RecurringSchedule rent;
    rent.party = QStringLiteral("Qiradhënësi");
    rent.amount = 125000;
    // An estimated amount is marked with a trailing "~" in the plans panel: 125000 cents becomes
    // "1250.00 ~".
    rent.estimated = true;
    store.saveSchedule(rent);
    // Copied after the save, so the id and revision are reset to make this a new plan and not a
    // second version of the rent.
    RecurringSchedule fee = rent;
    fee.id.clear();
    fee.revision = 0;
    fee.party = QStringLiteral("Klienti");
    fee.receipt = true;
    fee.estimated = false;
    fee.firstDate = today.addDays(3);
    store.saveSchedule(fee);
    Page page(store);
    const QString day = today.toString(QStringLiteral("dd.MM.yyyy"));
    // Rows are ordered by date across both plans: the rent today, the fee in three days, the rent
    // again after a month. The fee's own next month is not listed.
    QCOMPARE(tableRows(panel(page.widget.get(), QStringLiteral("Planet e përsëritura"))),
             (QStringList{day + QStringLiteral("|Qiradhënësi|Pagesë e pritur|1250.00 ~"),
                          today.addDays(3).toString(QStringLiteral("dd.MM.yyyy")) +
                              QStringLiteral("|Klienti|Arkëtim i pritur|1250.00"),
                          today.addMonths(1).toString(QStringLiteral("dd.MM.yyyy")) +
                              QStringLiteral("|Qiradhënësi|Pagesë e pritur|1250.00 ~")}));
}

// Covers the split of signed cents into whole part and remainder. -123456 must give -1234 and 56,
// with the sign appearing once, at the front.
void HomePageTest::homeMoneyTexts_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("text");
    // Here the whole part is 0 and has no sign of its own, so homeMoney must add the minus itself.
    QTest::newRow("-1") << qint64(-1) << albanian(0, 1, true);
    QTest::newRow("-5") << qint64(-5) << albanian(0, 5, true);
    QTest::newRow("0") << qint64(0) << albanian(0, 0);
    QTest::newRow("-100") << qint64(-100) << albanian(-1, 0);
    QTest::newRow("-123456") << qint64(-123456) << albanian(-1234, 56);
    QTest::newRow("123456789") << qint64(123456789) << albanian(1234567, 89);
}

void HomePageTest::homeMoneyTexts()
{
    QFETCH(qint64, cents);
    QFETCH(QString, text);
    QCOMPARE(homeMoney(cents), text);
}

// Collapsing a panel must take effect at once, be stored, and be found again by a page built
// later.
void HomePageTest::collapseIsRemembered()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    {
        Page page(store);
        QPushButton *drafts = nullptr;
        for (QPushButton *toggle : page->findChildren<QPushButton *>(QStringLiteral("sectionToggle")))
            if (toggle->text() == QStringLiteral("Draftet"))
                drafts = toggle;
        QVERIFY(drafts);
        // In a panel's layout item 0 is the toggle and item 1 the body. The test depends on that
        // order.
        QWidget *body = drafts->parentWidget()->layout()->itemAt(1)->widget();
        QVERIFY(body->isVisible());
        drafts->click();
        QVERIFY(!body->isVisible());
        // "2" is the stored number of the drafts panel. The click alone writes it, with no
        // separate save.
        QCOMPARE(QSettings().value(QStringLiteral("home/collapsed")).toStringList(), QStringList{"2"});
    }
    Page again(store);
    QVERIFY(::toggles(again.widget.get()).contains(QStringLiteral("Draftet:closed")));
    for (QPushButton *toggle : again->findChildren<QPushButton *>(QStringLiteral("sectionToggle")))
        if (toggle->text() == QStringLiteral("Draftet"))
            toggle->click();
    // Opening the panel takes its number out again. An empty list and a missing key read the same
    // here, so either is accepted.
    QCOMPARE(QSettings().value(QStringLiteral("home/collapsed")).toStringList(), QStringList());
}

// A failing query must not stop the page from being built: what was read before it stays, and the
// error text follows as the last muted label.
void HomePageTest::failedReadEndsThePage()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Dropped before the page is built, because construction is when the plans are read. exec()
    // returns an empty text on success.
    QCOMPARE(company.exec(QStringLiteral("DROP TABLE schedule_allocations")), QString());
    Page page(store);
    // The totals and the panels before the plans stay; the message ends the page.
    QCOMPARE(::toggles(page.widget.get()).size(), 5);
    const QStringList muted = testsupport::labelTexts(page.widget.get(), "muted");
    QVERIFY2(muted.last().contains(QStringLiteral("schedule_allocations")), qPrintable(muted.last()));
    QCOMPARE(page->findChildren<QPushButton *>(QStringLiteral("summaryAction")).size(), 3);
}

// The page is built while the books are intact, so both buttons exist, and the accounts table is
// removed afterwards to make the windows fail on opening.
void HomePageTest::failingWindowsShowTheirMessage()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Page page(store);
    QCOMPARE(company.exec(QStringLiteral("DROP TABLE cash_accounts")), QString());
    // The customisation and the forecast read the accounts while they open; the page's
    // handlers show the failure and the program runs on.
    for (const char *name : {"homeCustomize", "Parashikimi"}) {
        QString title, text;
        // Armed before the click: the message box is modal, so click() does not return until
        // something answers it.
        testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
        QPushButton *opener = qstrcmp(name, "homeCustomize") == 0
                                  ? child<QPushButton>(page.widget.get(), name)
                                  : testsupport::buttonWithText(page.widget.get(), QString::fromLatin1(name));
        opener->click();
        QCOMPARE(title, QStringLiteral("Veltora"));
        QVERIFY2(text.contains(QStringLiteral("cash_accounts")), qPrintable(text));
    }
    // The missing table is now named on the page as well, which shows that the page has read the
    // books again since the drop.
    QVERIFY(testsupport::labelTexts(page.widget.get(), "muted").last().contains(QStringLiteral("cash_accounts")));
}

void HomePageTest::rowsAndButtonsLeadToTheirWindows()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft sale = postedDue(store, InvoiceDirection::Sale, QStringLiteral("S-1"), today, 5000);
    // The line is 1.000 unit at 700 cents without VAT, hence the 7.00 expected in the drafts
    // panel.
    const InvoiceDraft draft = testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("D-1"),
                                                         today, {testsupport::invoiceLine(1000, 700, 0)});
    Page page(store);
    QTableWidget *due = panel(page.widget.get(), QStringLiteral("Afatet dhe detyrimet"));
    // The signal is emitted directly instead of simulating the mouse. The row decides which
    // invoice opens. The column differs between these calls and has no influence.
    emit due->cellDoubleClicked(0, 2);
    QCOMPARE(tableRows(panel(page.widget.get(), QStringLiteral("Draftet"))),
             QStringList{QStringLiteral("D-1|Furnitori|") + today.toString(QStringLiteral("dd.MM.yyyy")) +
                         QStringLiteral("|7.00")});
    emit panel(page.widget.get(), QStringLiteral("Draftet"))->cellDoubleClicked(0, 0);
    emit panel(page.widget.get(), QStringLiteral("Veprimet e fundit"))->cellDoubleClicked(0, 0);
    QCOMPARE(page.opened, (QStringList{sale.id, draft.id, sale.id}));
    child<QPushButton>(page.widget.get(), "homeNewSale")->click();
    child<QPushButton>(page.widget.get(), "homeNewPurchase")->click();
    QCOMPARE(page.started, (QList<InvoiceDirection>{InvoiceDirection::Sale, InvoiceDirection::Purchase}));

    // The overdue tile opens the planner on what is late in both directions.
    QString preset;
    // The handler runs while click() is still inside the modal planner. It has to reject the
    // dialog, or the click would never return.
    testsupport::whenShown(QStringLiteral("duePlanner"), [&](QWidget *planner) {
        preset = planner->findChild<QComboBox *>()->currentText();
        static_cast<QDialog *>(planner)->reject();
    });
    page->findChildren<QPushButton *>(QStringLiteral("summaryAction")).at(2)->click();
    QCOMPARE(preset, QStringLiteral("Me vonesë"));

    // A plan row opens the planner on both directions, and the page is rebuilt after.
    RecurringSchedule rent;
    rent.party = QStringLiteral("Qiradhënësi");
    rent.amount = 1000;
    store.saveSchedule(rent);
    // Rebuilds at once, so the saved plan has a row. The table must be looked up after this call,
    // since the earlier one has been replaced.
    page->refresh();
    QPointer<QTableWidget> plans = panel(page.widget.get(), QStringLiteral("Planet e përsëritura"));
    testsupport::whenShown(QStringLiteral("duePlanner"), [&](QWidget *planner) {
        preset = planner->findChild<QComboBox *>()->currentText();
        static_cast<QDialog *>(planner)->reject();
    });
    emit plans->cellDoubleClicked(0, 1);
    QCOMPARE(preset, QStringLiteral("Këtë muaj"));
    // The table is still alive just after its own signal: the rebuild defers the deletion, because
    // deleting the sender during its emission would leave the handler returning into a dead
    // object.
    QVERIFY(plans);
    // No event loop runs between these lines, so the pending deletions have to be delivered by
    // hand before the guarded pointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!plans);
}

// While the register is open, the click handler of the tile is still running. A timer rebuild at
// that moment would delete the tile beneath it, so the page has to wait until the window closes.
void HomePageTest::tileOpensTheRegisterAndRebuildsAfter()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Page page(store);
    // Position 1 is the bank account, code 1100. The guarded pointer turns null by itself when the
    // tile is deleted.
    QPointer<QPushButton> bank = page->findChildren<QPushButton *>(QStringLiteral("accountTile")).at(1);
    QString account;
    bool survived = false;
    testsupport::whenShown(QStringLiteral("cashRegister"), [&](QWidget *window) {
        account = child<QComboBox>(window, "registerAccount")->currentData().toString();
        // A tick beneath the register changes nothing, even after the books changed.
        store.saveCashAccount({QStringLiteral("1110"), QStringLiteral("Banka e dytë"), QStringLiteral("bank"), true});
        tick(page.widget.get());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Both halves count: the old tile must be alive, and the page must still show two tiles
        // although a third account is already in the books.
        survived = bank && page->findChildren<QPushButton *>(QStringLiteral("accountTile")).size() == 2;
        static_cast<QDialog *>(window)->reject();
    });
    bank->click();
    QCOMPARE(account, QStringLiteral("1100"));
    QVERIFY(survived);
    // Counted before the pending deletions are delivered, so the old tiles must already be out of
    // the page's tree, or they would be counted too.
    QCOMPARE(page->findChildren<QPushButton *>(QStringLiteral("accountTile")).size(), 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!bank);
}

// A tick rebuilds only when the books have changed and the page is visible. Whether it rebuilt is
// read from a guarded pointer: it survives an idle tick and is null after a rebuild.
void HomePageTest::idleTickKeepsTheWidgets()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Page page(store);
    QPointer<QPushButton> tile = page->findChildren<QPushButton *>(QStringLiteral("summaryAction")).first();
    tick(page.widget.get());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(tile);
    // Another window on the same file writes: the next tick rebuilds.
    {
        // A second repository on the same path stands for the other window. The page has to notice
        // a change that did not pass through its own store.
        InvoiceRepository other(company.path());
        postedDue(other, InvoiceDirection::Sale, QStringLiteral("S-1"), today, 5000);
    }
    tick(page.widget.get());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!tile);
    QCOMPARE(accessibleNames(page.widget.get(), "summaryAction").first(), QStringLiteral("Për arkëtim 50.00 ALL"));
    // Hidden, the page does not rebuild.
    tile = page->findChildren<QPushButton *>(QStringLiteral("summaryAction")).first();
    page->hide();
    postedDue(store, InvoiceDirection::Sale, QStringLiteral("S-2"), today, 5000);
    tick(page.widget.get());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(tile);
}

void HomePageTest::customisationWritesItsKeys()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Page page(store);
    const QString title = QStringLiteral("Përshtat përmbledhjen");
    // Opens the customisation and hands its two lists to `answer`, panels first and accounts
    // second, by child order. Each answer has to close the dialog with one of its buttons, because
    // the click below waits for that.
    auto customize = [&](const std::function<void(QDialog *, QListWidget *, QListWidget *)> &answer) {
        testsupport::whenTitled(title, [&](QWidget *window) {
            const QList<QListWidget *> lists = window->findChildren<QListWidget *>();
            answer(static_cast<QDialog *>(window), lists.at(0), lists.at(1));
        });
        child<QPushButton>(page.widget.get(), "homeCustomize")->click();
    };

    // Save: the moved, unticked and ticked rows.
    customize([](QDialog *dialog, QListWidget *panels, QListWidget *accounts) {
        // takeItem() passes ownership to the caller and insertItem() gives it back. The order
        // becomes 3, 0, 1, 2, 4, so row 3 now holds panel 2, the drafts.
        QListWidgetItem *latest = panels->takeItem(3);
        panels->insertItem(0, latest);
        panels->item(3)->setCheckState(Qt::Unchecked); // "Draftet"
        QCOMPARE(accounts->count(), 2);
        QCOMPARE(accounts->item(0)->text(), QStringLiteral("1000 Arka"));
        // Ticking one account narrows the tiles to it, which is why a single tile is expected
        // after saving.
        accounts->item(0)->setCheckState(Qt::Checked);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    });
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("home/order")).toStringList(), (QStringList{"3", "0", "1", "2", "4"}));
    QCOMPARE(settings.value(QStringLiteral("home/hidden")).toStringList(), QStringList{"2"});
    QCOMPARE(settings.value(QStringLiteral("home/accounts")).toStringList(), QStringList{"1000"});
    QCOMPARE(::toggles(page.widget.get()).first(), QStringLiteral("Veprimet e fundit:open"));
    QCOMPARE(page->findChildren<QPushButton *>(QStringLiteral("accountTile")).size(), 1);

    // Cancel writes nothing.
    customize([](QDialog *dialog, QListWidget *panels, QListWidget *) {
        // The change is made before cancelling, so a dialog that stored ticks immediately would
        // fail the check below.
        panels->item(0)->setCheckState(Qt::Unchecked);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    });
    QCOMPARE(settings.value(QStringLiteral("home/hidden")).toStringList(), QStringList{"2"});

    // Restore Defaults forgets every choice, the collapsed panels too.
    settings.setValue(QStringLiteral("home/collapsed"), QStringList{"1"});
    customize([](QDialog *dialog, QListWidget *, QListWidget *) {
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::RestoreDefaults)->click();
    });
    QVERIFY(QSettings().childKeys().filter(QStringLiteral("home")).isEmpty());
    QSettings fresh;
    // childKeys() lists only the keys directly in the current group, so the check has to step into
    // "home" to see them.
    fresh.beginGroup(QStringLiteral("home"));
    QCOMPARE(fresh.childKeys(), QStringList());
    QCOMPARE(::toggles(page.widget.get()).size(), 5);
}

// Registers the class with the test program. As the Q_OBJECT class is defined in a source file,
// its moc output has to be included at the end of that file.
VELTORA_TEST(HomePageTest)

#include "home_page_test.moc"
