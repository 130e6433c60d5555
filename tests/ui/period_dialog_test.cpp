/*
 * Drives the period closing window through reviewing, closing and reopening books, and checks both
 * what it shows and what lands in period_events. A test prepares a book through the store or with
 * raw SQL, then runWindow opens the window, waits for its first background review and hands it to
 * the test's lambda. Within it the order matters: a review has to be current before a close, and
 * refreshing it unticks the acknowledgement, so review comes before prepare. HeldWork stops the
 * background work at a chosen point for the tests about double clicks, early closing and failure.
 * Checks on the stored history follow once the window has gone.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/period_history.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/work.h"
#include "ui/company/company_dialog.h"
#include "ui/company/period_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <functional>

using testsupport::child;

namespace {

const QString openText = QStringLiteral("Librat janë të hapur. Nuk ka kufi mbylljeje.");
// Takes the place of the figures in the VAT summary when the cutoff or an account changes, or
// after a reconciliation report was opened, until the next review.
const QString staleText = QStringLiteral("Datat ose llogaritë ndryshuan. Rifreskoni kontrollet para mbylljes.");
const QString reopenSummary = QStringLiteral("Rihapje: nuk është kontroll i ri mbylljeje.");

// Runs the period window, hands it to `act` once its first review is back, and closes it
// when `act` left it open.
void runWindow(InvoiceRepository &store, const std::function<void(QWidget *)> &act)
{
    // Registered before showPeriodClosing, which returns only when the window is closed. Opening
    // the window starts a review in the background, and until that is back the labels and buttons
    // are not settled.
    testsupport::actThenClose(QStringLiteral("periodClosingDialog"), [&act](QWidget *window) {
        testsupport::waitForWork(window);
        act(window);
    });
    showPeriodClosing(store, nullptr);
}

// Clicks the window's button and waits for the work it started.
void clickDone(QWidget *window, const char *name)
{
    // Not for work that a HeldWork is holding: the wait would come before the release. Those tests
    // click the button directly.
    child<QPushButton>(window, name)->click();
    testsupport::waitForWork(window);
}

QString text(QWidget *window, const char *name)
{
    return child<QLabel>(window, name)->text();
}

bool enabled(QWidget *window, const char *name)
{
    return child<QPushButton>(window, name)->isEnabled();
}

// Sets the cutoff, reviews it and prepares a close as the user does.
void review(QWidget *window, const QDate &cutoff)
{
    child<QDateEdit>(window, "periodCutoff")->setDate(cutoff);
    // Setting the date alone leaves the old review stale, so the click is what brings the figures
    // for the new cutoff. They are ready to read on return.
    clickDone(window, "reviewPeriod");
}

// Call this after review, since a refresh clears the tick. It fills in the inputs and does not
// press any button.
void prepare(QWidget *window, const QString &reason)
{
    child<QCheckBox>(window, "acknowledgePeriodReview")->setChecked(true);
    child<QLineEdit>(window, "periodReason")->setText(reason);
}

// The stored VAT summary of a close with every figure 0.00 through `through`.
QString closeSummary(const QString &through, const QString &purchaseScope = QStringLiteral("1400"))
{
    // The template is filled once for purchases and once for sales, with %1 as the heading and %2
    // as the accounts covered. Purchases default to 1400 and sales to 2200; with an extra account
    // the purchase scope becomes a list such as 1000, 1400.
    const QString line = QStringLiteral("%1: e pritshme 0.00, në libër 0.00, diferenca 0.00 ALL. Llogaritë: %2. "
                                        "Pa shqyrtim: 0; jashtë faturave: 0; diferenca rreshtash: 0; "
                                        "diferenca llogarish: 0.");
    return QStringLiteral("TVSH sipas datës së kontabilizimit, nga fillimi i librave deri më ") + through
           + QStringLiteral(". Jo deklaratë TVSH-je; shumat e pritshme përjashtojnë shqyrtimet e panjohura.\n")
           + line.arg(QStringLiteral("Blerje"), purchaseScope) + u'\n'
           + line.arg(QStringLiteral("Shitje"), QStringLiteral("2200"));
}

// Flattens the stored events in sequence order into one text, such as 1|close|2024-06-30|Mbyllje,
// with a semicolon between events. Cutoffs appear in the stored ISO form, unlike the dd.MM.yyyy of
// the window. No events give an empty text.
QString historyRows(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT sequence,action,cutoff,reason FROM period_events ORDER BY sequence"));
    QStringList rows;
    while (query.next())
        rows << QStringLiteral("%1|%2|%3|%4").arg(query.value(0).toString(), query.value(1).toString(),
                                                 query.value(2).toString(), query.value(3).toString());
    return rows.join(u';');
}

// Closes the books without the window. The review is made in the same expression as the close, so
// nothing can change between them and make it outdated.
void closeThrough(InvoiceRepository &store, const QDate &cutoff)
{
    store.closePeriod(store.reviewPeriod(cutoff, {}, {}), QStringLiteral("Mbyllje e mëparshme"), true);
}

} // namespace

// In the lambdas a failing QCOMPARE or QVERIFY returns from the lambda alone. That is why several
// tests carry results out in local variables and compare them after the window has closed.
class PeriodDialogTest : public QObject {
    Q_OBJECT
private slots:
    void emptyBookShowsItsReview();
    void buttonRules_data();
    void buttonRules();
    void closingWritesOneEvent();
    void reopeningAsksFirst();
    void storedSummaries_data();
    void storedSummaries();
    void extraAccountJoinsTheReview();
    void reconciliationLeavesTheReviewStale();
    void failedCloseKeepsTheInputs();
    void companyWindowShowsTheNewBoundary();
    void failedFirstReviewClosesTheWindow();
    void closeClickedTwiceClosesOnce();
    void closingTheWindowDuringACloseLeavesTheBooksOpen();
    void inMemoryBookCloses();
};

void PeriodDialogTest::emptyBookShowsItsReview()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QDate yesterday = QDate::currentDate().addDays(-1);
    runWindow(store, [&](QWidget *window) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Veltora — Mbyllja e periudhave"));
        QCOMPARE(text(window, "periodStatus"), openText);
        auto *cutoff = child<QDateEdit>(window, "periodCutoff");
        QCOMPARE(cutoff->date(), yesterday);
        QCOMPARE(cutoff->maximumDate(), QDate::currentDate());
        const QString prefix = QStringLiteral("|0");
        // Twelve checks in a fixed order: four on the books in general, then the same four for
        // purchase VAT and for sales VAT. A clean, empty book counts 0 in each.
        QCOMPARE(testsupport::tableRows(child<QTableWidget>(window, "periodChecks")),
                 (QStringList{QStringLiteral("Fatura draft deri në afat") + prefix,
                              QStringLiteral("Regjistrime të papërfunduara (bllokojnë mbylljen)") + prefix,
                              QStringLiteral("Regjistrime pa dokument origjinal aktual") + prefix,
                              QStringLiteral("Rreshta bankarë pa rakordim deri në afat") + prefix,
                              QStringLiteral("TVSH blerje — shqyrtime historike / hartime të panjohura") + prefix,
                              QStringLiteral("TVSH blerje — veprime jashtë faturave") + prefix,
                              QStringLiteral("TVSH blerje — rreshta me diferencë") + prefix,
                              QStringLiteral("TVSH blerje — llogari me diferencë") + prefix,
                              QStringLiteral("TVSH shitje — shqyrtime historike / hartime të panjohura") + prefix,
                              QStringLiteral("TVSH shitje — veprime jashtë faturave") + prefix,
                              QStringLiteral("TVSH shitje — rreshta me diferencë") + prefix,
                              QStringLiteral("TVSH shitje — llogari me diferencë") + prefix}));
        QCOMPARE(text(window, "periodVatSummary"), closeSummary(yesterday.toString(QStringLiteral("dd.MM.yyyy"))));
        QCOMPARE(child<QTableWidget>(window, "periodHistory")->rowCount(), 0);
        QCOMPARE(child<QComboBox>(window, "periodPurchaseVatAccount")->itemText(0),
                 QStringLiteral("Vetëm llogaritë automatike"));
        // Index 0 is the automatic choice, so a real account has to be found above it; findData
        // gives -1 for one that is missing. The next line relies on that: 2200, the sales account,
        // is not offered for purchases.
        QVERIFY(child<QComboBox>(window, "periodPurchaseVatAccount")->findData(QStringLiteral("1000")) > 0);
        QCOMPARE(child<QComboBox>(window, "periodPurchaseVatAccount")->findData(QStringLiteral("2200")), -1);
        QVERIFY(child<QComboBox>(window, "periodSalesVatAccount")->findData(QStringLiteral("2200")) > 0);
        // An open book has nothing to reopen, whatever the reason.
        prepare(window, QStringLiteral("Rihapje"));
        QVERIFY(!enabled(window, "reopenPeriod"));
        QVERIFY(enabled(window, "confirmPeriodClose"));
        // A refresh unticks the acknowledgement.
        clickDone(window, "reviewPeriod");
        QVERIFY(!child<QCheckBox>(window, "acknowledgePeriodReview")->isChecked());
        QVERIFY(!enabled(window, "confirmPeriodClose"));
    });
}

void PeriodDialogTest::buttonRules_data()
{
    QTest::addColumn<bool>("closedBefore"); // the books closed through 30.06.2024
    QTest::addColumn<int>("unfinished");    // unsealed entries dated 10.01.2024
    QTest::addColumn<QDate>("cutoff");
    QTest::addColumn<bool>("fresh");        // reviewed after the cutoff was set
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("closeEnabled");
    QTest::addColumn<bool>("reopenEnabled");
    const QDate june(2024, 6, 30);
    const QDate march(2024, 3, 31);
    const QDate september(2024, 9, 30);
    const QString reason = QStringLiteral("Mbyllja e tremujorit");
    QTest::newRow("open books, everything given") << false << 0 << march << true << true << reason << true << false;
    QTest::newRow("a stale review") << false << 0 << march << false << true << reason << false << false;
    QTest::newRow("one unfinished entry") << false << 1 << march << true << true << reason << false << false;
    // The entry is dated 10.01.2024 and the cutoff is the day before, so it lies outside the
    // period and does not block the close. The row above has the same entry inside the period.
    QTest::newRow("an unfinished entry after the cutoff")
        << false << 1 << QDate(2024, 1, 9) << true << true << reason << true << false;
    QTest::newRow("no acknowledgement") << false << 0 << march << true << false << reason << false << false;
    QTest::newRow("a reason of blanks") << false << 0 << march << true << true << "   " << false << false;
    // A close has to move the boundary forward. With the books closed through 30.06.2024, that
    // date and 31.03.2024 are refused, and 30.09.2024 is accepted. Reopening stays possible in the
    // three cases, as it does not depend on the cutoff.
    QTest::newRow("cutoff on the closed date") << true << 0 << june << true << true << reason << false << true;
    QTest::newRow("cutoff before the closed date") << true << 0 << march << true << true << reason << false << true;
    QTest::newRow("cutoff after the closed date") << true << 0 << september << true << true << reason << true << true;
    // Both actions need a reason, and blanks or tabs do not count as one, so this row turns off
    // both buttons.
    QTest::newRow("closed books, a reason of blanks") << true << 0 << september << true << true << " \t" << false << false;
}

void PeriodDialogTest::buttonRules()
{
    QFETCH(bool, closedBefore);
    QFETCH(int, unfinished);
    QFETCH(QDate, cutoff);
    QFETCH(bool, fresh);
    QFETCH(bool, acknowledged);
    QFETCH(QString, reason);
    QFETCH(bool, closeEnabled);
    QFETCH(bool, reopenEnabled);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The earlier close and the raw entry are written before the window opens, so its reviews
    // already take them into account.
    if (closedBefore)
        closeThrough(store, QDate(2024, 6, 30));
    if (unfinished) {
        QStringList sale = testsupport::postedSale(QStringLiteral("S1"), QStringLiteral("2024-01-10"), 12000);
        // The sale is a list of SQL statements that ends with the one sealing the entry. Without
        // that last statement the entry stays unfinished, which is what blocks a close.
        sale.removeLast(); // left unsealed
        testsupport::rawRun(company.raw(), sale);
    }
    runWindow(store, [&](QWidget *window) {
        if (fresh) {
            review(window, cutoff);
        } else {
            // The stale case reviews the day before and then moves the date without reviewing.
            // Setting the date that was just reviewed would change nothing, and the review would
            // still count as fresh.
            review(window, cutoff.addDays(-1));
            child<QDateEdit>(window, "periodCutoff")->setDate(cutoff);
            QCOMPARE(text(window, "periodVatSummary"), staleText);
        }
        // Ticked after the review for the reason given at prepare, so the row's own value decides
        // the state of the buttons.
        child<QCheckBox>(window, "acknowledgePeriodReview")->setChecked(acknowledged);
        child<QLineEdit>(window, "periodReason")->setText(reason);
        QCOMPARE(enabled(window, "confirmPeriodClose"), closeEnabled);
        QCOMPARE(enabled(window, "reopenPeriod"), reopenEnabled);
    });
}

void PeriodDialogTest::closingWritesOneEvent()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // A sealed sale inside the period: a finished entry does not stand in the way of closing.
    testsupport::rawRun(company.raw(), testsupport::postedSale(QStringLiteral("S1"), QStringLiteral("2024-05-10"), 12000));
    runWindow(store, [&](QWidget *window) {
        review(window, QDate(2024, 6, 30));
        // The blanks around the reason are there to be trimmed: both the history cell and the
        // stored row show it without them.
        prepare(window, QStringLiteral("  Mbyllja e gjysmës "));
        // In place before the click so that it catches a modal window raised by the close. An
        // empty title means none appeared.
        testsupport::UnexpectedModal guard(1000);
        clickDone(window, "confirmPeriodClose");
        QCOMPARE(guard.title(), QString());
        QCOMPARE(text(window, "periodStatus"), QStringLiteral("Librat janë mbyllur deri më 30.06.2024"));
        QCOMPARE(child<QLineEdit>(window, "periodReason")->text(), QString());
        QVERIFY(!child<QCheckBox>(window, "acknowledgePeriodReview")->isChecked());
        auto *history = child<QTableWidget>(window, "periodHistory");
        QCOMPARE(history->rowCount(), 1);
        QCOMPARE(history->item(0, 0)->text(), QStringLiteral("Mbyllje / 30.06.2024"));
        QCOMPARE(history->item(0, 2)->text(), QStringLiteral("Mbyllja e gjysmës"));
        // A successful close clears the reason and the tick, and the cutoff now equals the closed
        // date, so a second close cannot follow without new input.
        QVERIFY(!enabled(window, "confirmPeriodClose"));
    });
    QCOMPARE(historyRows(company.raw()), QStringLiteral("1|close|2024-06-30|Mbyllja e gjysmës"));
    QCOMPARE(store.closedThrough(), QDate(2024, 6, 30));
}

void PeriodDialogTest::reopeningAsksFirst()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    closeThrough(store, QDate(2024, 6, 30));
    runWindow(store, [&](QWidget *window) {
        QCOMPARE(text(window, "periodStatus"), QStringLiteral("Librat janë mbyllur deri më 30.06.2024"));
        // Only the reason is filled in; reopening does not ask for the acknowledgement that a
        // close needs.
        child<QLineEdit>(window, "periodReason")->setText(QStringLiteral("Faturë e vonuar"));
        QString title;
        QString question;
        testsupport::answerMessageBox(QMessageBox::No, &title, &question);
        // A plain click without waiting, because answering No starts no work. The reason and the
        // boundary have to be just as they were.
        child<QPushButton>(window, "reopenPeriod")->click();
        QCOMPARE(title, QStringLiteral("Rihapja e librave"));
        QCOMPARE(question, QStringLiteral("Rihapja heq të gjithë kufirin e mbylljes. Arsyeja ruhet në histori. Vazhdoni?"));
        QCOMPARE(child<QLineEdit>(window, "periodReason")->text(), QStringLiteral("Faturë e vonuar"));
        QCOMPARE(store.closedThrough(), QDate(2024, 6, 30));

        testsupport::answerMessageBox(QMessageBox::Yes);
        clickDone(window, "reopenPeriod");
        QCOMPARE(text(window, "periodStatus"), openText);
        QCOMPARE(child<QLineEdit>(window, "periodReason")->text(), QString());
        auto *history = child<QTableWidget>(window, "periodHistory");
        QCOMPARE(history->rowCount(), 2);
        // Events are listed oldest first, so the reopening is row 1. It names the boundary it
        // removed, and its tooltip joins the reason with a fixed text, since a reopening carries
        // no VAT figures.
        QCOMPARE(history->item(1, 0)->text(), QStringLiteral("Rihapje / 30.06.2024"));
        QCOMPARE(history->item(1, 2)->toolTip(), QStringLiteral("<qt>Faturë e vonuar<br>") + reopenSummary
                                                     + QStringLiteral("</qt>"));
        QVERIFY(!enabled(window, "reopenPeriod"));
    });
    QCOMPARE(historyRows(company.raw()), QStringLiteral("1|close|2024-06-30|Mbyllje e mëparshme;"
                                                               "2|reopen|2024-06-30|Faturë e vonuar"));
    // An invalid date is how the store says that the books have no boundary.
    QVERIFY(!store.closedThrough().isValid());
}

void PeriodDialogTest::storedSummaries_data()
{
    QTest::addColumn<QString>("review"); // the stored review document
    QTest::addColumn<int>("column");     // the cell double-clicked
    QTest::addColumn<QString>("expected");
    // A complete stored review, from which the cases below take parts away or put odd values in,
    // so that each differs from a valid document in a known way.
    const QJsonObject stored = testsupport::storedReview(QStringLiteral("2024-06-30"), 0);
    const auto json = [](const QJsonObject &object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    QTest::newRow("a close") << json(stored) << 0 << closeSummary(QStringLiteral("30.06.2024"));
    QTest::newRow("the time cell") << json(stored) << 1 << closeSummary(QStringLiteral("30.06.2024"));
    QTest::newRow("a close of the first format") << json(testsupport::without(stored, QStringLiteral("vat"))) << 2
                                                 << QStringLiteral("Kontroll historik: rakordimi i TVSH-së nuk ishte "
                                                                   "përfshirë në këtë mbyllje.");
    // An empty object and a text that is not an object at all are treated alike: both give the
    // reopening text rather than a summary full of blanks.
    QTest::newRow("an empty document") << QStringLiteral("{}") << 0 << reopenSummary;
    QTest::newRow("text that is no object") << QStringLiteral("[1,2]") << 0 << reopenSummary;
    // Damages the document in three ways. The date is not in the stored ISO form and shows as
    // blank; the 7 in the scope is a number, not text, and leaves an empty place after 1400; the
    // missing sales part gives blank amounts but counts of 0.
    const QJsonObject partial = testsupport::without(
        testsupport::withValue(testsupport::withValue(stored, QStringLiteral("vat/through"), QStringLiteral("30.06.2024")),
                               QStringLiteral("vat/purchase/scope"), QJsonArray{QStringLiteral("1400"), 7}),
        QStringLiteral("vat/sales"));
    QTest::newRow("odd values and no sales")
        << json(partial) << 0
        << QStringLiteral("TVSH sipas datës së kontabilizimit, nga fillimi i librave deri më . Jo deklaratë TVSH-je; "
                          "shumat e pritshme përjashtojnë shqyrtimet e panjohura.\n"
                          "Blerje: e pritshme 0.00, në libër 0.00, diferenca 0.00 ALL. Llogaritë: 1400, . Pa shqyrtim: "
                          "0; jashtë faturave: 0; diferenca rreshtash: 0; diferenca llogarish: 0.\n"
                          "Shitje: e pritshme , në libër , diferenca  ALL. Llogaritë: . Pa shqyrtim: 0; jashtë "
                          "faturave: 0; diferenca rreshtash: 0; diferenca llogarish: 0.");
}

void PeriodDialogTest::storedSummaries()
{
    QFETCH(QString, review);
    QFETCH(int, column);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // A copy, because replace changes the string it is called on while doubling the quotes for
    // SQL. The untouched review is needed later to compare with what the cell holds.
    QString json = review;
    // Stored rows of every form the window may meet, past the history's own form guard.
    testsupport::rawRun(company.raw(),
                        {QStringLiteral("DROP TRIGGER period_events_form"),
                         QStringLiteral("INSERT INTO period_events(previous_sequence,action,cutoff,reason,review_json) "
                                        "VALUES(0,'close','2024-06-30','Arsye','%1')")
                             .arg(json.replace(u'\'', QStringLiteral("''")))});
    runWindow(store, [&](QWidget *window) {
        auto *history = child<QTableWidget>(window, "periodHistory");
        QCOMPARE(history->rowCount(), 1);
        // The cell carries the stored document as it was written, whichever column is clicked; the
        // summary is worked out from it on the double click.
        QCOMPARE(history->item(0, column)->data(Qt::UserRole).toString(), review);
        QString title;
        QString shown;
        testsupport::answerMessageBox(QMessageBox::Ok, &title, &shown);
        // Raises the table's signal directly, so the test needs no mouse position. The message box
        // opens inside this call, which is why its answer was arranged just before.
        emit history->cellDoubleClicked(0, column);
        QCOMPARE(title, QStringLiteral("TVSH në kontrollin e ruajtur"));
        QCOMPARE(shown, expected);
    });
}

void PeriodDialogTest::extraAccountJoinsTheReview()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    runWindow(store, [&](QWidget *window) {
        const QDate cutoff(2024, 6, 30);
        review(window, cutoff);
        auto *purchase = child<QComboBox>(window, "periodPurchaseVatAccount");
        // Chosen by its account number, not by its position, which depends on the accounts in the
        // list.
        purchase->setCurrentIndex(purchase->findData(QStringLiteral("1000")));
        QCOMPARE(purchase->currentText(), QStringLiteral("Shto 1000 Arka"));
        // Changing the account makes the figures stale at once, and the new scope appears only
        // after the next review. There the extra account joins 1400 and does not replace it.
        QCOMPARE(text(window, "periodVatSummary"), staleText);
        clickDone(window, "reviewPeriod");
        QCOMPARE(text(window, "periodVatSummary"), closeSummary(QStringLiteral("30.06.2024"), QStringLiteral("1000, 1400")));
        // The automatic choice again: no extra account.
        purchase->setCurrentIndex(0);
        clickDone(window, "reviewPeriod");
        QCOMPARE(text(window, "periodVatSummary"), closeSummary(QStringLiteral("30.06.2024")));
    });
}

void PeriodDialogTest::reconciliationLeavesTheReviewStale()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    runWindow(store, [&](QWidget *window) {
        review(window, QDate(2024, 6, 30));
        prepare(window, QStringLiteral("Mbyllje"));
        QVERIFY(enabled(window, "confirmPeriodClose"));
        for (const char *button : {"periodPurchaseVatReport", "periodSalesVatReport"}) {
            QString title;
            // The report is closed from within its own handler, so that the button click that
            // opened it can return. The title is kept to be checked afterwards.
            testsupport::whenShown(QStringLiteral("reportWindow"), [&](QWidget *report) {
                title = report->windowTitle();
                static_cast<QDialog *>(report)->reject();
            });
            clickDone(window, button);
            QVERIFY2(title.startsWith(QStringLiteral("Rakordimi i TVSH")), qPrintable(title));
            // Opening the report is enough to make the review stale and clear the tick, even
            // though nothing was changed in it here.
            QCOMPARE(text(window, "periodVatSummary"), staleText);
            QVERIFY(!child<QCheckBox>(window, "acknowledgePeriodReview")->isChecked());
            QVERIFY(!enabled(window, "confirmPeriodClose"));
            // Ticks the box again so that the second button also has an acknowledgement to clear;
            // otherwise the second pass would prove nothing about it.
            child<QCheckBox>(window, "acknowledgePeriodReview")->setChecked(true);
        }
    });
}

void PeriodDialogTest::failedCloseKeepsTheInputs()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    runWindow(store, [&](QWidget *window) {
        review(window, QDate(2024, 6, 30));
        prepare(window, QStringLiteral("Mbyllje"));
        // Another window changes the books after the review.
        testsupport::rawRun(company.raw(),
                            testsupport::postedSale(QStringLiteral("S1"), QStringLiteral("2024-05-10"), 12000));
        QString title;
        QString message;
        // The sale written just above falls inside the reviewed period, so the review no longer
        // matches the books and the close is refused with a message.
        testsupport::answerMessageBox(QMessageBox::Ok, &title, &message);
        clickDone(window, "confirmPeriodClose");
        QCOMPARE(title, QStringLiteral("Periudhat"));
        QCOMPARE(message, QStringLiteral("Të dhënat ndryshuan pas kontrollit. Rifreskoni para mbylljes."));
        // Unlike after a successful close, the reason and the tick stay, so the user does not lose
        // what was entered. The books remain open and no event is written.
        QCOMPARE(child<QLineEdit>(window, "periodReason")->text(), QStringLiteral("Mbyllje"));
        QVERIFY(child<QCheckBox>(window, "acknowledgePeriodReview")->isChecked());
        QCOMPARE(text(window, "periodStatus"), openText);
    });
    QCOMPARE(testsupport::rowCount(company.raw(), QStringLiteral("period_events")), 0);
}

void PeriodDialogTest::companyWindowShowsTheNewBoundary()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QStringList muted;
    testsupport::whenShown(QStringLiteral("companySettings"), [&](QWidget *settings) {
        QVERIFY(testsupport::labelTexts(settings, "muted").contains(QStringLiteral("Librat janë të hapur.")));
        // Nested handlers: the period window opens from a click inside the settings window, so its
        // handler has to be registered before that click. It waits for the first review itself, as
        // runWindow is not involved.
        testsupport::whenShown(QStringLiteral("periodClosingDialog"), [](QWidget *window) {
            testsupport::waitForWork(window);
            review(window, QDate(2024, 6, 30));
            prepare(window, QStringLiteral("Mbyllje"));
            clickDone(window, "confirmPeriodClose");
            // Closes the period window explicitly; the click on managePeriods returns only then.
            child<QPushButton>(window, "closePeriodDialog")->click();
        });
        child<QPushButton>(settings, "managePeriods")->click();
        // Read again after the period window has closed, to see that the settings window took over
        // the new boundary without being reopened. If this line were never reached, the list would
        // stay empty and the check at the end would fail.
        muted = testsupport::labelTexts(settings, "muted");
        static_cast<QDialog *>(settings)->reject();
    });
    showCompanySettings(store, nullptr);
    QVERIFY2(muted.contains(QStringLiteral("Librat janë mbyllur deri më 30.06.2024")), qPrintable(muted.join(u'|')));
}

// The first review runs while the window shows its busy bar; when it is refused the window
// closes and its caller shows the refusal.
void PeriodDialogTest::failedFirstReviewClosesTheWindow()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Removing a table that the review reads makes the first review fail for certain. Foreign key
    // checks are switched off first so that references cannot get in the way of the drop.
    testsupport::rawRun(company.raw(), {QStringLiteral("PRAGMA foreign_keys=OFF"), QStringLiteral("DROP TABLE bank_matches")});
    QString title;
    QString message;
    QString busy;
    // Starts as true so that the test cannot pass when the handler never ran.
    bool stillOpen = true;
    testsupport::whenShown(QStringLiteral("companySettings"), [&](QWidget *settings) {
        // Holds the review at its start, before the click that opens the window, so that the busy
        // text can be read before the failure arrives. The release then lets the review run into
        // the missing table.
        testsupport::HeldWork held(BackgroundWork::Point::Start);
        testsupport::whenShown(QStringLiteral("periodClosingDialog"), [&](QWidget *window) {
            QVERIFY(held.reached());
            busy = text(window, "workProgressText");
            held.release();
        });
        testsupport::answerMessageBox(QMessageBox::Ok, &title, &message);
        child<QPushButton>(settings, "managePeriods")->click();
        // Looked up after managePeriods has returned, by which time the period window should have
        // closed by itself and the refusal should have been shown and answered.
        stillOpen = testsupport::topLevel(QStringLiteral("periodClosingDialog")) != nullptr;
        static_cast<QDialog *>(settings)->reject();
    });
    showCompanySettings(store, nullptr);
    QVERIFY2(busy.startsWith(QStringLiteral("Po kontrollohen librat deri më ")), qPrintable(busy));
    QCOMPARE(title, QStringLiteral("Periudhat"));
    // The message has to name the missing table, which shows that the cause of the failure reaches
    // the user.
    QVERIFY2(message.contains(QStringLiteral("bank_matches")), qPrintable(message));
    QVERIFY(!stillOpen);
}

// A second click while the close runs starts nothing: the history gets one close.
void PeriodDialogTest::closeClickedTwiceClosesOnce()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    runWindow(store, [&](QWidget *window) {
        review(window, QDate(2024, 6, 30));
        prepare(window, QStringLiteral("Mbyllje"));
        // Stops the close just before its commit, which leaves time for further clicks while it is
        // still running.
        testsupport::HeldWork held(BackgroundWork::Point::Commit);
        auto *close = child<QPushButton>(window, "confirmPeriodClose");
        close->click();
        QVERIFY(held.reached());
        QVERIFY(!close->isEnabled());
        // Qt ignores click on a disabled button, so this covers the ordinary second click; raising
        // the signal below goes past that and tests the window's own refusal.
        close->click();
        // A click that gets past a disabled button is refused as well.
        emit close->clicked();
        QVERIFY(child<QWidget>(window, "workProgress")->isVisible());
        held.release();
        testsupport::waitForWork(window);
        // One row after the held work has finished: the two extra attempts neither started a close
        // at once nor were kept for later.
        QCOMPARE(child<QTableWidget>(window, "periodHistory")->rowCount(), 1);
        QVERIFY(!child<QWidget>(window, "workProgress")->isVisible());
    });
    QCOMPARE(historyRows(company.raw()), QStringLiteral("1|close|2024-06-30|Mbyllje"));
}

// Closing the window while its close waits to commit rolls the close back.
void PeriodDialogTest::closingTheWindowDuringACloseLeavesTheBooksOpen()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    {
        // The hold is created outside runWindow and is not released inside it, so the write is
        // still waiting when the window has gone. It ends with this block.
        testsupport::HeldWork held(BackgroundWork::Point::Commit);
        runWindow(store, [&](QWidget *window) {
            review(window, QDate(2024, 6, 30));
            prepare(window, QStringLiteral("Mbyllje"));
            child<QPushButton>(window, "confirmPeriodClose")->click();
            QVERIFY(held.reached());
            child<QPushButton>(window, "closePeriodDialog")->click();
        });
        QVERIFY(held.reached(0)); // the window has gone while the write still waits
    }
    // The abandoned work finishes after the hold has ended. Without waiting for it here, the
    // checks below could look at the books before the outcome is decided.
    QVERIFY(BackgroundWork::settle(30000));
    QCOMPARE(testsupport::rowCount(company.raw(), QStringLiteral("period_events")), 0);
    QVERIFY(!store.closedThrough().isValid());
}

// The in-memory book, which no second connection sees, is reviewed and closed on the
// window's own store.
void PeriodDialogTest::inMemoryBookCloses()
{
    InvoiceRepository store(QStringLiteral(":memory:"));
    // The empty worker path marks a book that background work cannot open for itself: a second
    // connection to an in-memory SQLite database would get a separate, empty one.
    QVERIFY(store.workerPath().isEmpty());
    runWindow(store, [&](QWidget *window) {
        QCOMPARE(text(window, "periodStatus"), openText);
        QCOMPARE(child<QTableWidget>(window, "periodChecks")->rowCount(), 12);
        review(window, QDate(2024, 6, 30));
        prepare(window, QStringLiteral("Mbyllje"));
        clickDone(window, "confirmPeriodClose");
        QCOMPARE(text(window, "periodStatus"), QStringLiteral("Librat janë mbyllur deri më 30.06.2024"));
    });
    // Asked of the same store, since this book exists only in its connection and cannot be read
    // from a file afterwards.
    QCOMPARE(store.closedThrough(), QDate(2024, 6, 30));
}

VELTORA_TEST(PeriodDialogTest)
#include "period_dialog_test.moc"
