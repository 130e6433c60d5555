/*
 * Drives the report browser through its own widgets against a temporary company and checks what a
 * user would see: title lines, dates, tables, stored favourites and the windows opened from a row.
 * Most tests set up ReportBooks, pin the day with FixedToday and hand runBrowser a lambda that
 * acts while the window is open. Reports are built on a worker, so results are read only after
 * settle, choose or a QTRY macro has waited. Favourites live in QSettings, which outlasts a single
 * test, so ReportBooks clears them first and tests that need stored ones write them afterwards,
 * before the window opens.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/posting_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/work.h"
#include "ui/invoices/main_window.h"
#include "ui/kit/report_view.h"
#include "ui/reports/report_windows.h"
#include "ui/kit/widgets.h"
#include "ui/company/window_startup.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <functional>

using testsupport::child;

Q_DECLARE_METATYPE(StartPage)

namespace {

// The whole list is one JSON array under this key. Tests read and write it directly, so the stored
// format itself is pinned here.
const QString favoritesKey = QStringLiteral("reports/favorites");
// Shown in the title line instead of a report title when a favourite names a party the company
// does not have.
const QString missingParty = QStringLiteral("Pala e ruajtur nuk gjendet në këtë kompani.");

// The day the browser takes for today while it lives.
struct FixedToday {
    explicit FixedToday(const QDate &day)
    {
        // The day is captured by value, because the callback is still called after the
        // constructor's argument is gone. The callback that was in force is kept for the
        // destructor.
        previous = setReportToday([day] { return day; });
    }
    // Runs on an early return from a failed check too, so a pinned day does not leak into the next
    // test.
    ~FixedToday() { setReportToday(previous); }
    ReportToday previous;
};

// A company with a posted purchase and a posted sale in the first quarter of 2024.
struct ReportBooks {
    testsupport::TempCompany company;
    // Takes its path from `company`, which must therefore be declared first. Destruction runs the
    // other way round, so the repository goes before the company it works on.
    InvoiceRepository store{company.path()};
    QString sale;

    ReportBooks()
    {
        // A favourite left by an earlier test would shift the counts and indexes the tests expect
        // in the favourites box.
        QSettings().remove(favoritesKey);
        store.saveCompanyProfile(CompanyProfile{QStringLiteral("Alfa shpk"), QString(), QString(), QString(), QString()});
        // The purchase falls in February and the sale in March, so a report on February alone has
        // the purchase but not the sale. The drill-down test relies on this.
        testsupport::postSaved(store, testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-1"),
                                                                QDate(2024, 2, 5), {testsupport::invoiceLine(1000, 5000, 2000)}));
        sale = testsupport::postSaved(store, testsupport::savedInvoice(store, InvoiceDirection::Sale, QStringLiteral("S-1"),
                                                                       QDate(2024, 3, 10),
                                                                       {testsupport::invoiceLine(1000, 10000, 2000)}))
                   .id;
    }
};

// Runs the browser, hands it to `act` once its first report is back, and closes it.
void runBrowser(InvoiceRepository &store, const std::function<void(QWidget *)> &act)
{
    // The action is registered before showReports opens the window. It may hold `act` by reference
    // because it has run by the time runBrowser returns. A QCOMPARE that fails inside `act` leaves
    // only that lambda, not the test function around it.
    testsupport::actThenClose(QStringLiteral("reportWindow"), [&act](QWidget *window) {
        testsupport::waitForWork(window);
        act(window);
    });
    showReports(store, nullptr);
}

// The same label carries the report's title or, when there is no report, the message saying why.
// With no such label, value(0) gives an empty string instead of failing on the index.
QString titleLine(QWidget *window)
{
    return testsupport::labelTexts(window, "sectionTitle").value(0);
}

// Formats the date itself instead of reading the edit's text, so the result does not depend on the
// display format set on the widget.
QString day(const QDateEdit *edit)
{
    return edit->date().toString(QStringLiteral("dd.MM.yyyy"));
}

// Gives for example "01.02.2024-29.02.2024": ten characters, a dash, ten characters. quickPeriods
// cuts its expected text at those positions.
QString dates(QWidget *window)
{
    return day(child<QDateEdit>(window, "reportFrom")) + u'-' + day(child<QDateEdit>(window, "reportTo"));
}

// True only when all three buttons are enabled, so a false result means that at least one is off.
bool exportable(QWidget *window)
{
    bool on = true;
    for (const char *name : {"saveReportPdf", "exportReportCsv", "printReport"})
        on = on && child<QPushButton>(window, name)->isEnabled();
    return on;
}

// Lets every run the last change scheduled happen.
void settle(QWidget *window)
{
    testsupport::waitForWork(window);
}

// Chooses a kind in the list and waits for its report.
void choose(QWidget *window, ReportKind kind, const QString &title)
{
    // The enum value is used as the row, so ReportKind and the list must keep the same order.
    child<QListWidget>(window, "reportDirectory")->setCurrentRow(int(kind));
    settle(window);
    // A mismatch returns from this helper only; the calling test records the failure and carries
    // on.
    QCOMPARE(titleLine(window), title);
}

// Compares the whole text of the first column and returns the first match, or -1 when there is
// none. Cells without an item are passed over.
int rowOf(QTableWidget *table, const QString &code)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text() == code)
            return row;
    return -1;
}

// Reads through a fresh QSettings object; a missing key gives an empty array.
QByteArray storedFavorites()
{
    return QSettings().value(favoritesKey).toByteArray();
}

} // namespace

// Qt Test runs each private slot as a test. A slot with the suffix _data fills the table for the
// slot of the same name, which then runs once per row.
class ReportBrowserTest : public QObject {
    Q_OBJECT
private slots:
    void opensOnTheTrialBalance();
    void inputsOfEachKind_data();
    void inputsOfEachKind();
    void quickPeriods_data();
    void quickPeriods();
    void typedDateLeavesTheQuickPeriod();
    void favoritesAreStoredAsCompactJson();
    void favoriteCountsItsQuickPeriodFromToday();
    void favoriteOfAMissingParty();
    void favoriteOfAnUnknownKindChangesNothing_data();
    void favoriteOfAnUnknownKindChangesNothing();
    void drillDownOpensTheAccountActivity_data();
    void drillDownOpensTheAccountActivity();
    void failingBuilderShowsInTheTitleLine();
    void changeDuringARunShowsTheLastReport();
    void mainWindowOpensTheBrowser_data();
    void mainWindowOpensTheBrowser();
};

// With 15 March 2024 as today, the period starts on 1 January and ends today, while the comparison
// covers the whole month before, 1 to 29 February. The quick period box stays on its first entry,
// as these dates come from no quick choice.
void ReportBrowserTest::opensOnTheTrialBalance()
{
    ReportBooks books;
    FixedToday today(QDate(2024, 3, 15));
    runBrowser(books.store, [&](QWidget *window) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Veltora - Raportet"));
        QCOMPARE(child<QComboBox>(window, "reportKind")->currentIndex(), 0);
        auto *directory = child<QListWidget>(window, "reportDirectory");
        QCOMPARE(directory->currentRow(), 0);
        // Twelve kinds, so the last one sits at row 11. A new kind changes this count and needs a
        // row in inputsOfEachKind_data.
        QCOMPARE(directory->count(), 12);
        QCOMPARE(directory->item(11)->text(), QStringLiteral("Rakordimi i TVSH-së — shitjet"));
        // The expected text goes through the same helper as the window's, so the way a tip is
        // wrapped is not fixed here.
        QCOMPARE(directory->item(0)->toolTip(), widgets::plainTip(QStringLiteral("Hapja, lëvizjet dhe mbyllja e çdo llogarie.")));
        QCOMPARE(dates(window), QStringLiteral("01.01.2024-15.03.2024"));
        QCOMPARE(day(child<QDateEdit>(window, "reportPreviousFrom")), QStringLiteral("01.02.2024"));
        QCOMPARE(day(child<QDateEdit>(window, "reportPreviousTo")), QStringLiteral("29.02.2024"));
        QCOMPARE(child<QComboBox>(window, "reportPeriod")->currentText(), QStringLiteral("Data të zgjedhura"));
        QCOMPARE(child<QComboBox>(window, "reportFavorites")->currentText(), QStringLiteral("Raportet e preferuara"));
        QCOMPARE(titleLine(window), QStringLiteral("Bilanci provues"));
        // The labels are joined with '|', so the leading bar shows that a label begins with the
        // company name, and the line break that more text follows in the same label.
        QVERIFY2(testsupport::labelTexts(window, "muted").join(u'|').contains(QStringLiteral("|Alfa shpk\n")),
                 qPrintable(testsupport::labelTexts(window, "muted").join(u'|')));
        auto *table = child<QTableWidget>(window, "reportTable");
        QVERIFY(rowOf(table, QStringLiteral("1200")) >= 0);
        QVERIFY(exportable(window));
    });
}

// One row per kind, in list order. The end date is shown for all of them; the balance sheet and
// the two aging reports hide the start date, and only the comparison shows the second pair of
// dates.
void ReportBrowserTest::inputsOfEachKind_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("fromShown");
    QTest::addColumn<bool>("comparisonShown");
    QTest::addColumn<QStringList>("parties"); // the party box's entries; empty: hidden
    const QStringList none;
    const QStringList customers{QStringLiteral("Klienti")};
    const QStringList suppliers{QStringLiteral("Furnitori")};
    const QString all = QStringLiteral("Të gjitha palët");
    const QString automatic = QStringLiteral("Llogaritë automatike të TVSH-së");
    QTest::newRow("trial balance") << QStringLiteral("Bilanci provues") << 0 << true << false << none;
    QTest::newRow("profit and loss") << QStringLiteral("Fitim dhe humbje") << 1 << true << false << none;
    QTest::newRow("balance sheet") << QStringLiteral("Bilanci i gjendjes") << 2 << false << false << none;
    QTest::newRow("customer statement") << QStringLiteral("Pasqyra e klientit") << 3 << true << false << customers;
    QTest::newRow("supplier statement") << QStringLiteral("Pasqyra e furnitorit") << 4 << true << false << suppliers;
    // Aging can cover all parties at once, so that choice comes before the single ones. The
    // statements above have no such entry and start on a party.
    QTest::newRow("receivables aging") << QStringLiteral("Vjetërsia e arkëtimeve") << 5 << false << false << QStringList{all} + customers;
    QTest::newRow("payables aging") << QStringLiteral("Vjetërsia e detyrimeve") << 6 << false << false << QStringList{all} + suppliers;
    QTest::newRow("period comparison") << QStringLiteral("Krahasimi i të ardhurave dhe shpenzimeve") << 7 << true << true << none;
    QTest::newRow("purchase worksheet") << QStringLiteral("Fletë pune — faturat e blerjes") << 8 << true << false << none;
    QTest::newRow("sales worksheet") << QStringLiteral("Fletë pune — faturat e shitjes") << 9 << true << false << none;
    // The VAT reconciliations use the party box for accounts instead. The first entry leaves the
    // choice automatic, the others each add one account, and the two directions offer different
    // accounts.
    QTest::newRow("purchase VAT") << QStringLiteral("Rakordimi i TVSH-së — blerjet") << 10 << true << false
                                  << QStringList{automatic, QStringLiteral("Shto llogarinë: 1000 Arka"),
                                                 QStringLiteral("Shto llogarinë: 1100 Banka"),
                                                 QStringLiteral("Shto llogarinë: 1200 Klientë"),
                                                 QStringLiteral("Shto llogarinë: 1300 Inventari"),
                                                 QStringLiteral("Shto llogarinë: 1400 TVSH e zbritshme")};
    QTest::newRow("sales VAT") << QStringLiteral("Rakordimi i TVSH-së — shitjet") << 11 << true << false
                               << QStringList{automatic, QStringLiteral("Shto llogarinë: 2100 Detyrime ndaj furnitorëve"),
                                              QStringLiteral("Shto llogarinë: 2200 TVSH për t'u paguar")};
}

void ReportBrowserTest::inputsOfEachKind()
{
    QFETCH(QString, title);
    QFETCH(int, kind);
    QFETCH(bool, fromShown);
    QFETCH(bool, comparisonShown);
    QFETCH(QStringList, parties);
    ReportBooks books;
    runBrowser(books.store, [&](QWidget *window) {
        child<QListWidget>(window, "reportDirectory")->setCurrentRow(kind);
        // The kind box follows the list at once, so this is checked without waiting. The title
        // changes only when the worker is done and needs the retry below.
        QCOMPARE(child<QComboBox>(window, "reportKind")->currentIndex(), kind);
        QTRY_COMPARE(titleLine(window), title);
        QVERIFY(exportable(window));
        QCOMPARE(child<QDateEdit>(window, "reportFrom")->isVisible(), fromShown);
        QCOMPARE(child<QDateEdit>(window, "reportTo")->isVisible(), true);
        QCOMPARE(child<QDateEdit>(window, "reportPreviousFrom")->isVisible(), comparisonShown);
        QCOMPARE(child<QDateEdit>(window, "reportPreviousTo")->isVisible(), comparisonShown);
        auto *party = child<QComboBox>(window, "reportParty");
        QCOMPARE(party->isVisible(), !parties.isEmpty());
        QStringList entries;
        for (int i = 0; i < party->count(); ++i)
            entries << party->itemText(i);
        // A hidden box must be empty too, so entries of another kind cannot linger in it. Its
        // index is then -1; a filled box starts on its first entry.
        QCOMPARE(entries, parties);
        QCOMPARE(party->currentIndex(), parties.isEmpty() ? -1 : 0);
    });
}

// `choice` is the index in the quick period box: 1 is this month, 2 last month, 3 this year. The
// two February rows differ only in the leap day, and the January row has to step back into
// December of the year before.
void ReportBrowserTest::quickPeriods_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("expected");
    QTest::newRow("this month on its last day") << QDate(2024, 1, 31) << 1 << "01.01.2024-31.01.2024";
    QTest::newRow("last month in a leap year") << QDate(2024, 3, 15) << 2 << "01.02.2024-29.02.2024";
    QTest::newRow("last month in another year") << QDate(2023, 3, 15) << 2 << "01.02.2023-28.02.2023";
    QTest::newRow("last month in January") << QDate(2024, 1, 10) << 2 << "01.12.2023-31.12.2023";
    QTest::newRow("this year") << QDate(2024, 3, 15) << 3 << "01.01.2024-15.03.2024";
}

void ReportBrowserTest::quickPeriods()
{
    QFETCH(QDate, today);
    QFETCH(int, choice);
    QFETCH(QString, expected);
    ReportBooks books;
    FixedToday fixed(today);
    runBrowser(books.store, [&](QWidget *window) {
        // Moves the start away from the default first. For "this year" on 15 March 2024 the
        // default dates already equal the expected ones, so without this step the row would pass
        // even if the choice did nothing.
        child<QDateEdit>(window, "reportFrom")->setDate(QDate(2020, 5, 5));
        child<QComboBox>(window, "reportPeriod")->setCurrentIndex(choice);
        QCOMPARE(dates(window), expected);
        // left(10) is the start date and mid(11) the end date, skipping the dash at position 10.
        // The dates above change at once, but this text arrives with the finished report.
        QTRY_VERIFY2(testsupport::labelTexts(window, "muted").join(u'|').contains(
                         expected.left(10) + QStringLiteral(" deri më ") + expected.mid(11)),
                     qPrintable(testsupport::labelTexts(window, "muted").join(u'|')));
    });
}

void ReportBrowserTest::typedDateLeavesTheQuickPeriod()
{
    ReportBooks books;
    FixedToday fixed(QDate(2024, 3, 15));
    runBrowser(books.store, [&](QWidget *window) {
        auto *quick = child<QComboBox>(window, "reportPeriod");
        // This month, on 15 March, gives 1 to 31 March: the period runs to the month's end, not to
        // today.
        quick->setCurrentIndex(1);
        auto *from = child<QDateEdit>(window, "reportFrom");
        from->setFocus();
        // With the day section selected, the typed digits replace the day alone, turning
        // 01.03.2024 into 05.03.2024.
        from->setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClicks(from, QStringLiteral("05"));
        QTest::keyClick(from, Qt::Key_Return);
        QCOMPARE(day(from), QStringLiteral("05.03.2024"));
        // A typed date no longer matches the quick choice, so the box falls back to its first
        // entry. The end date stays at 31 March, as the report text below shows.
        QCOMPARE(quick->currentIndex(), 0);
        QTRY_VERIFY(testsupport::labelTexts(window, "muted").join(u'|').contains(QStringLiteral("05.03.2024 deri më 31.03.2024")));
    });
}

void ReportBrowserTest::favoritesAreStoredAsCompactJson()
{
    ReportBooks books;
    FixedToday fixed(QDate(2024, 3, 15));
    runBrowser(books.store, [&](QWidget *window) {
        choose(window, ReportKind::ProfitAndLoss, QStringLiteral("Fitim dhe humbje"));
        child<QComboBox>(window, "reportPeriod")->setCurrentIndex(2);
        // The first name has blanks around it and is stored trimmed. The second is then the same
        // name, and both are kept: saving neither replaces nor refuses a duplicate.
        for (const QString &name : {QStringLiteral("  Mars "), QStringLiteral("Mars")}) {
            // The answer is prepared before the click, because the click is what opens the dialog.
            testsupport::answerInputDialog(name);
            child<QPushButton>(window, "saveReportFavorite")->click();
        }
        // Cancelled or blank: nothing saved.
        testsupport::answerInputDialog(QStringLiteral("Tjetër"), false);
        child<QPushButton>(window, "saveReportFavorite")->click();
        testsupport::answerInputDialog(QStringLiteral("   "));
        child<QPushButton>(window, "saveReportFavorite")->click();
        // The comparison is byte for byte, so it fixes the alphabetical key order, the ISO dates
        // and the absence of spaces. Kind 1 is the chosen report and period 2 is last month, which
        // on 15 March gives 1 to 29 February; a kind without a party stores an empty one.
        const QByteArray one = R"({"from":"2024-02-01","kind":1,"name":"Mars","party":"","period":2,)"
                               R"("previousFrom":"2024-02-01","previousTo":"2024-02-29","to":"2024-02-29"})";
        QCOMPARE(storedFavorites(), "[" + one + "," + one + "]");
        auto *box = child<QComboBox>(window, "reportFavorites");
        // The heading entry plus the two favourites.
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(2), QStringLiteral("Mars"));

        // Removing with the first entry chosen does nothing; a favourite goes at once.
        box->setCurrentIndex(0);
        child<QPushButton>(window, "removeReportFavorite")->click();
        QCOMPARE(box->count(), 3);
        // Entry 0 is the heading, so index 1 is the first favourite. After the removal one remains
        // and the box returns to the heading.
        box->setCurrentIndex(1);
        child<QPushButton>(window, "removeReportFavorite")->click();
        QCOMPARE(storedFavorites(), "[" + one + "]");
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->currentIndex(), 0);
    });
}

// The first favourite has quick period 1 and stored March dates; opened on 20 May it gives 1 to 31
// May, so the stored dates give way. The second has period 0, and its dates of 2023 are taken as
// stored, including those of the comparison.
void ReportBrowserTest::favoriteCountsItsQuickPeriodFromToday()
{
    ReportBooks books;
    QSettings().setValue(favoritesKey,
                         QByteArray(R"([{"from":"2024-03-01","kind":2,"name":"Muaji","party":"","period":1,)"
                                    R"("previousFrom":"2024-02-01","previousTo":"2024-02-29","to":"2024-03-31"},)"
                                    R"({"from":"2023-04-01","kind":9,"name":"Prilli","party":"","period":0,)"
                                    R"("previousFrom":"2023-03-01","previousTo":"2023-03-31","to":"2023-04-30"}])"));
    FixedToday fixed(QDate(2024, 5, 20));
    runBrowser(books.store, [&](QWidget *window) {
        auto *box = child<QComboBox>(window, "reportFavorites");
        QCOMPARE(box->count(), 3);
        // QComboBox sends `activated` for a user's choice but not for setCurrentIndex, so the test
        // emits it itself.
        emit box->activated(1);
        QCOMPARE(child<QComboBox>(window, "reportKind")->currentIndex(), 2);
        QCOMPARE(dates(window), QStringLiteral("01.05.2024-31.05.2024"));
        QTRY_COMPARE(titleLine(window), QStringLiteral("Bilanci i gjendjes"));
        emit box->activated(2);
        QCOMPARE(dates(window), QStringLiteral("01.04.2023-30.04.2023"));
        QCOMPARE(day(child<QDateEdit>(window, "reportPreviousFrom")), QStringLiteral("01.03.2023"));
        QTRY_COMPARE(titleLine(window), QStringLiteral("Fletë pune — faturat e shitjes"));
    });
}

void ReportBrowserTest::favoriteOfAMissingParty()
{
    ReportBooks books;
    // Kind 3 is the customer statement, which needs a party, and the stored key matches no
    // customer of these books.
    QSettings().setValue(favoritesKey,
                         QByteArray(R"([{"from":"2024-01-01","kind":3,"name":"Klienti tjetër","party":"nipt:L99999999Z",)"
                                    R"("period":0,"previousFrom":"2024-02-01","previousTo":"2024-02-29","to":"2024-03-31"}])"));
    runBrowser(books.store, [&](QWidget *window) {
        emit child<QComboBox>(window, "reportFavorites")->activated(1);
        settle(window); // no run scheduled before the party was looked for may show over the message
        QCOMPARE(titleLine(window), missingParty);
        // No party is chosen, rather than the first in the list, whose statement would otherwise
        // appear under another customer's favourite.
        QCOMPARE(child<QComboBox>(window, "reportParty")->currentIndex(), -1);
        auto *table = child<QTableWidget>(window, "reportTable");
        // The trial balance from opening must be gone entirely, headers included, and the export
        // buttons off, so that no old figures stand under the message.
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(table->columnCount(), 0);
        QVERIFY(!exportable(window));
    });
}

// Valid kinds are the whole numbers 0 to 11. The rows try one past the end, one below the start, a
// number written as text and a fraction. Each value is pasted into the JSON as it is, so the text
// row brings its own quotes.
void ReportBrowserTest::favoriteOfAnUnknownKindChangesNothing_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("12") << QByteArray("12");
    QTest::newRow("-1") << QByteArray("-1");
    QTest::newRow("a text") << QByteArray("\"3\"");
    QTest::newRow("a fraction") << QByteArray("2.5");
}

void ReportBrowserTest::favoriteOfAnUnknownKindChangesNothing()
{
    QFETCH(QByteArray, kind);
    ReportBooks books;
    // The other fields are valid and differ from the window's state, so a half-applied favourite
    // would show. Period 3 on 15 March would give the default dates again, which is why the index
    // of the period box is checked as well.
    QSettings().setValue(favoritesKey, R"([{"from":"2023-04-01","kind":)" + kind
                                           + R"(,"name":"Prishur","party":"","period":3,"previousFrom":"2023-03-01",)"
                                             R"("previousTo":"2023-03-31","to":"2023-04-30"}])");
    FixedToday fixed(QDate(2024, 3, 15));
    runBrowser(books.store, [&](QWidget *window) {
        const QStringList before = testsupport::tableRows(child<QTableWidget>(window, "reportTable"));
        emit child<QComboBox>(window, "reportFavorites")->activated(1);
        settle(window);
        QCOMPARE(child<QComboBox>(window, "reportKind")->currentIndex(), 0);
        QCOMPARE(child<QComboBox>(window, "reportPeriod")->currentIndex(), 0);
        QCOMPARE(dates(window), QStringLiteral("01.01.2024-15.03.2024"));
        QCOMPARE(titleLine(window), QStringLiteral("Bilanci provues"));
        QCOMPARE(testsupport::tableRows(child<QTableWidget>(window, "reportTable")), before);
    });
}

// `column` is the clicked cell, and in the comparison it decides the period: column 2 opens the
// earlier one, column 3 the selected one. The balance sheet has no start date, so its activity
// begins at 01.01.1900.
void ReportBrowserTest::drillDownOpensTheAccountActivity_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("period"); // of the activity window
    QTest::newRow("balance sheet") << int(ReportKind::BalanceSheet) << "1200" << 0 << "01.01.1900 – 15.03.2024";
    QTest::newRow("trial balance") << int(ReportKind::TrialBalance) << "1200" << 2 << "01.01.2024 – 15.03.2024";
    QTest::newRow("comparison, first period") << int(ReportKind::PeriodComparison) << "4000" << 2
                                              << "01.02.2024 – 29.02.2024";
    QTest::newRow("comparison, selected period") << int(ReportKind::PeriodComparison) << "4000" << 3
                                                 << "01.01.2024 – 15.03.2024";
}

void ReportBrowserTest::drillDownOpensTheAccountActivity()
{
    QFETCH(int, kind);
    QFETCH(QString, account);
    QFETCH(int, column);
    QFETCH(QString, period);
    ReportBooks books;
    FixedToday fixed(QDate(2024, 3, 15));
    runBrowser(books.store, [&](QWidget *window) {
        child<QListWidget>(window, "reportDirectory")->setCurrentRow(kind);
        settle(window);
        auto *table = child<QTableWidget>(window, "reportTable");
        const int row = rowOf(table, account);
        QVERIFY2(row >= 0, qPrintable(titleLine(window)));
        // Both texts are filled in while the nested windows are open and compared after those have
        // closed.
        QString subtitle;
        QString printed;
        // The handler is set before the double click that leads to the window. The title includes
        // the account, so a window for another account would not be picked up.
        testsupport::whenTitled(QStringLiteral("Veprimet e llogarisë ") + account, [&](QWidget *activity) {
            subtitle = testsupport::labelTexts(activity, "muted").value(0);
            // Its sale row opens the printable invoice.
            auto *lines = child<QTableWidget>(activity, "reportTable");
            if (lines->rowCount() > 1) {
                // Set up before the row is double-clicked, for the same reason. The print window
                // is closed first, and then the activity window that opened it.
                testsupport::whenTitled(QStringLiteral("Veltora - Printimi i faturës"), [&](QWidget *print) {
                    printed = testsupport::labelTexts(print, "title").value(0);
                    static_cast<QDialog *>(print)->reject();
                });
                emit lines->cellDoubleClicked(0, 0);
            }
            static_cast<QDialog *>(activity)->reject();
        });
        emit table->cellDoubleClicked(row, column); // the activity is built on the worker
        settle(window);
        QCOMPARE(subtitle, period + QStringLiteral(" | ALL"));
        // The sale of 10 March lies outside February, so no invoice can have been printed from
        // that period. The other periods include it and must have led to S-1.
        if (period.startsWith(QStringLiteral("01.02.")))
            QCOMPARE(printed, QString());
        else
            QCOMPARE(printed, QStringLiteral("Faturë shitjeje S-1"));
        // A total row without links opens nothing.
        testsupport::UnexpectedModal guard(300);
        emit table->cellDoubleClicked(table->rowCount() - 1, 0);
        // One past the last row: the handler must cope with an index that has no cell behind it.
        emit table->cellDoubleClicked(table->rowCount(), 0);
        QCOMPARE(guard.title(), QString());
    });
}

void ReportBrowserTest::failingBuilderShowsInTheTitleLine()
{
    ReportBooks books;
    FixedToday fixed(QDate(2024, 3, 15));
    runBrowser(books.store, [&](QWidget *window) {
        choose(window, ReportKind::PeriodComparison, QStringLiteral("Krahasimi i të ardhurave dhe shpenzimeve"));
        // The comparison period ends on 29 February, so a start of 1 March puts its beginning
        // after its end, and the builder refuses it.
        child<QDateEdit>(window, "reportPreviousFrom")->setDate(QDate(2024, 3, 1));
        QTRY_COMPARE(titleLine(window), QStringLiteral("Zgjidhni dy periudha të vlefshme."));
        auto *table = child<QTableWidget>(window, "reportTable");
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(table->columnCount(), 0);
        QVERIFY(!exportable(window));
        QVERIFY(!testsupport::labelTexts(window, "muted").contains(QStringLiteral("Alfa shpk")));
        // The next change runs again.
        child<QDateEdit>(window, "reportPreviousFrom")->setDate(QDate(2024, 2, 1));
        QTRY_COMPARE(titleLine(window), QStringLiteral("Krahasimi i të ardhurave dhe shpenzimeve"));
        QVERIFY(exportable(window));
    });
}

// A report asked for while another is built on the worker runs when that one is back, and
// only it is shown.
void ReportBrowserTest::changeDuringARunShowsTheLastReport()
{
    ReportBooks books;
    FixedToday fixed(QDate(2024, 3, 15));
    runBrowser(books.store, [&](QWidget *window) {
        auto *work = child<BackgroundWork>(window, "backgroundWork");
        auto *directory = child<QListWidget>(window, "reportDirectory");
        // Stops the worker as a run begins, so the first report stays unfinished for as long as
        // the test needs.
        testsupport::HeldWork first(BackgroundWork::Point::Start);
        directory->setCurrentRow(int(ReportKind::BalanceSheet));
        QVERIFY(first.reached());
        QCOMPARE(child<QLabel>(window, "workProgressText")->text(), QStringLiteral("Po përgatitet raporti…"));
        directory->setCurrentRow(int(ReportKind::ProfitAndLoss));
        // Waits until the second request is no longer just scheduled, so that it meets the first
        // run while that one is still held.
        QVERIFY(QTest::qWaitFor([work] { return !work->scheduled(); }));
        {
            // The second hold must exist before the first is released; otherwise the next run
            // could get past its start unnoticed.
            testsupport::HeldWork second(BackgroundWork::Point::Start);
            first.release();
            // The second run has begun, and the first one's report was never shown.
            QVERIFY(second.reached());
            // Still the report from opening: the balance sheet was finished but dropped, because a
            // newer request was waiting.
            QCOMPARE(titleLine(window), QStringLiteral("Bilanci provues"));
        }
        // The second hold ended with the block above. Waiting inside it would mean waiting for a
        // run that cannot go on.
        settle(window);
        QCOMPARE(titleLine(window), QStringLiteral("Fitim dhe humbje"));
    });
}

void ReportBrowserTest::mainWindowOpensTheBrowser_data()
{
    QTest::addColumn<bool>("startPage");
    QTest::newRow("sidebar") << false;
    QTest::newRow("start page") << true;
}

// Opens the browser from the main window in both ways, by the sidebar button and as the start
// page, and expects the trial balance each time. The company has no posted invoices here, so the
// report must also come back without them.
void ReportBrowserTest::mainWindowOpensTheBrowser()
{
    QFETCH(bool, startPage);
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    QString title;
    // Registered before either way of opening is tried. It waits for the first report, notes its
    // title and closes the window.
    testsupport::whenShown(QStringLiteral("reportWindow"), [&](QWidget *window) {
        settle(window);
        title = titleLine(window);
        static_cast<QDialog *>(window)->reject();
    });
    if (startPage) {
        scheduleStartPage(main, StartPage::Reports);
    } else {
        QPushButton *entry = nullptr;
        // The button is found by its caption, so renaming the entry breaks the test at the check
        // below rather than at the click.
        for (QPushButton *button : main.findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Raportet"))
                entry = button;
        QVERIFY(entry);
        QVERIFY(!entry->icon().isNull());
        entry->click();
    }
    // The start page is only scheduled, so it may open after that call has returned. The retry
    // keeps the event loop running until the handler has set the title.
    QTRY_COMPARE(title, QStringLiteral("Bilanci provues"));
}

VELTORA_TEST(ReportBrowserTest)
#include "report_browser_test.moc"
