/*
 * Drives the duplicate-invoice review dialog through its real widgets and checks what it shows,
 * what it returns and what it writes into the caller's decision. Each test builds a made-up check
 * result, passes it to a shared helper that opens the dialog, and supplies a callback that acts as
 * the user and finishes it. What the dialog showed is copied into plain values while it is open,
 * and the assertions on those values mostly run after it has returned. Every test has its own
 * temporary company and store, so no data carries over between them.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/invoices/external_invoice_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <functional>

namespace {

InvoiceDuplicateCandidate candidate(bool blocking)
{
    InvoiceDuplicateCandidate found;
    found.id = QStringLiteral("b7a1c6f0-0000-4000-8000-000000000001");
    found.number = QStringLiteral("BL-1");
    // The markup in the name shows whether the dialog escapes it: the table cell must show it
    // literally, while the rich-text tooltip must carry it as &lt;b&gt;.
    found.party = QStringLiteral("Furnitori <b>A</b>");
    found.status = QStringLiteral("posted");
    found.reason = blocking ? QStringLiteral("NIVF i regjistruar")
                            : QStringLiteral("Palë, numër, datë dhe total i njëjtë");
    found.date = QDate(2026, 3, 2);
    // Amounts are in hundredths, so 120050 appears in the table as 1200.50.
    found.total = 120050;
    found.blocking = blocking;
    return found;
}

// Builds a check result without running a real search. All candidates are identical, down to the
// id, so only their number and the blocking flag vary between cases.
InvoiceDuplicateCheck check(int candidates, bool blocking = false, bool reviewed = false)
{
    InvoiceDuplicateCheck result;
    for (int i = 0; i < candidates; ++i)
        result.candidates.push_back(candidate(blocking));
    // A recognisable 64-character value, which the keep test expects to find again in the
    // decision.
    result.signature = QString(64, QLatin1Char('a'));
    result.snapshot = QStringLiteral("{}");
    result.reviewed = reviewed;
    // A stored reason exists only for a reviewed result; the dialog appends this text to its
    // explanation.
    if (reviewed)
        result.reviewReason = QStringLiteral("Dy dërgesa të ndryshme");
    return result;
}

// Snapshot of the dialog taken before the test acts on it. The defaults mark "never filled in":
// rows starts at -1 because 0 is a genuine result when there are no candidates.
struct Seen {
    bool shown = false;
    QString explanation;
    int rows = -1;
    bool reasonShown = false;
    bool keepShown = false;
    bool viewEnabled = false;
};

// Opens the review, records what it shows, then lets `act` finish it.
bool review(InvoiceRepository &store, const InvoiceDuplicateCheck &shown,
            InvoiceDuplicateDecision &decision, bool allowDistinct, Seen &seen,
            std::function<void(QWidget *)> act)
{
    // The handler has to be registered before the review call below, because callers read seen as
    // soon as that call returns. Widgets are looked up by object name, so renaming one in the
    // dialog means changing it here too.
    testsupport::whenShown(QStringLiteral("invoiceDuplicateDialog"), [&seen, act](QWidget *dialog) {
        seen.shown = true;
        seen.explanation = dialog->findChild<QLabel *>(QStringLiteral("muted"))->text();
        seen.rows = dialog->findChild<QTableWidget *>(QStringLiteral("invoiceDuplicateRows"))->rowCount();
        // isVisible() is true only if the widget and all its parents are shown, so these readings
        // mean something only while the dialog is on screen.
        seen.reasonShown = dialog->findChild<QLineEdit *>(QStringLiteral("invoiceDuplicateReason"))->isVisible();
        seen.keepShown = dialog->findChild<QPushButton *>(QStringLiteral("keepDistinctInvoice"))->isVisible();
        seen.viewEnabled = dialog->findChild<QPushButton *>(QStringLiteral("viewDuplicateInvoice"))->isEnabled();
        act(dialog);
    });
    return reviewInvoiceDuplicates(store, shown, decision, nullptr, allowDistinct);
}

// Finishes the dialog by its close button, the path on which the review returns false.
void closeReview(QWidget *dialog)
{
    dialog->findChild<QPushButton *>(QStringLiteral("closeDuplicateReview"))->click();
}

} // namespace

// Qt Test runs each private slot as a test, except that the slot ending in _data supplies the rows
// for the slot of the same name.
class DuplicateReviewTest : public QObject {
    Q_OBJECT
private slots:
    void showsWhatTheCheckFound_data();
    void showsWhatTheCheckFound();
    void rowsShowTheCandidate();
    void keepingNeedsAReasonAndStoresItTrimmed();
    void closingLeavesTheDecision();
    void unloadableInvoiceWarnsAndStaysOpen();
};

// Values in each row must follow the column order below. keepOffered is the expected visibility of
// both the reason field and the keep button, which appear together.
void DuplicateReviewTest::showsWhatTheCheckFound_data()
{
    QTest::addColumn<int>("candidates");
    QTest::addColumn<bool>("blocking");
    QTest::addColumn<bool>("reviewed");
    QTest::addColumn<bool>("allowDistinct");
    QTest::addColumn<QString>("explanation");
    QTest::addColumn<bool>("keepOffered");
    QTest::newRow("no candidates") << 0 << false << false << true
        << QStringLiteral("Nuk u gjetën përputhje sipas rregullave aktuale. Pa NIPT, përputhjet e "
                          "mundshme sipas numrit, datës dhe totalit nuk kontrollohen.")
        << false;
    // Allowing distinct invoices is not enough: a blocking match still hides the keep button.
    QTest::newRow("blocking hides keep even when allowed") << 1 << true << false << true
        << QStringLiteral("Identifikuesi i jashtëm është regjistruar tashmë. Përdorni faturën "
                          "ekzistuese ose korrigjoni referencën; ruajtja e një kopjeje tjetër "
                          "është bllokuar.")
        << false;
    QTest::newRow("reviewed shows the stored reason") << 1 << false << true << true
        << QStringLiteral("Kjo përputhje është shqyrtuar më parë. Arsyeja: Dy dërgesa të ndryshme")
        << false;
    QTest::newRow("possible duplicate offers keep") << 2 << false << false << true
        << QStringLiteral("Ka përputhje të mundshme. Kontrolloni faturat ekzistuese para se ta "
                          "mbani si faturë të veçantë.")
        << true;
    // Same explanation as the previous case, but with allowDistinct false the keep controls
    // disappear. Only that flag and the candidate count differ.
    QTest::newRow("not a draft: no keep") << 1 << false << false << false
        << QStringLiteral("Ka përputhje të mundshme. Kontrolloni faturat ekzistuese para se ta "
                          "mbani si faturë të veçantë.")
        << false;
}

void DuplicateReviewTest::showsWhatTheCheckFound()
{
    QFETCH(int, candidates);
    QFETCH(bool, blocking);
    QFETCH(bool, reviewed);
    QFETCH(bool, allowDistinct);
    QFETCH(QString, explanation);
    QFETCH(bool, keepOffered);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDuplicateDecision decision;
    Seen seen;
    const bool result = review(store, check(candidates, blocking, reviewed), decision,
                               allowDistinct, seen, closeReview);
    // Checked first, since the other values are still defaults if the dialog never opened.
    QVERIFY2(seen.shown, "the review window did not open");
    QVERIFY(!result);
    QCOMPARE(seen.explanation, explanation);
    QCOMPARE(seen.rows, candidates);
    QCOMPARE(seen.reasonShown, keepOffered);
    QCOMPARE(seen.keepShown, keepOffered);
    // Viewing depends only on there being a row to open, so it stays enabled for blocking and
    // already reviewed matches.
    QCOMPARE(seen.viewEnabled, candidates > 0);
}

void DuplicateReviewTest::rowsShowTheCandidate()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDuplicateDecision decision;
    Seen seen;
    QStringList cells;
    QString tip;
    // currentRow() returns -1 when nothing is selected, so -2 tells "callback never ran" apart
    // from "no current row".
    int current = -2;
    review(store, check(1), decision, true, seen, [&](QWidget *dialog) {
        auto *rows = dialog->findChild<QTableWidget *>(QStringLiteral("invoiceDuplicateRows"));
        // Reads all six columns, including the last one, which is hidden and holds the invoice id.
        for (int column = 0; column < 6; ++column)
            cells << rows->item(0, column)->text();
        tip = rows->item(0, 0)->toolTip();
        current = rows->currentRow();
        QVERIFY(rows->isColumnHidden(5));
        closeReview(dialog);
    });
    QCOMPARE(cells, (QStringList{QStringLiteral("BL-1 / Furnitori <b>A</b>"), QStringLiteral("02.03.2026"),
                                 QStringLiteral("1200.50"), QStringLiteral("Kontabilizuar"),
                                 QStringLiteral("Palë, numër, datë dhe total i njëjtë"),
                                 QStringLiteral("b7a1c6f0-0000-4000-8000-000000000001")}));
    QCOMPARE(tip, QStringLiteral("<qt>BL-1 / Furnitori &lt;b&gt;A&lt;/b&gt;</qt>"));
    // The first row is already current on opening, without any click.
    QCOMPARE(current, 0);
}

void DuplicateReviewTest::keepingNeedsAReasonAndStoresItTrimmed()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDuplicateDecision decision;
    Seen seen;
    // Each flag starts at the opposite of its expected value, so the test fails if the callback
    // does not run.
    bool enabledByBlanks = true, enabledByText = false;
    int maxLength = 0;
    const bool kept = review(store, check(1), decision, true, seen, [&](QWidget *dialog) {
        auto *reason = dialog->findChild<QLineEdit *>(QStringLiteral("invoiceDuplicateReason"));
        auto *keep = dialog->findChild<QPushButton *>(QStringLiteral("keepDistinctInvoice"));
        maxLength = reason->maxLength();
        // Spaces alone must not count as a reason. The next text has spaces around it, to show
        // that they are removed before the reason is stored.
        reason->setText(QStringLiteral("   "));
        enabledByBlanks = keep->isEnabled();
        reason->setText(QStringLiteral("  Porosi e dytë  "));
        enabledByText = keep->isEnabled();
        keep->click();
    });
    QVERIFY2(!enabledByBlanks, "a reason of blanks enabled the keep button");
    QVERIFY(enabledByText);
    QCOMPARE(maxLength, 1000);
    QVERIFY(kept);
    // The decision takes over the signature of the check that was shown, tying the reason to that
    // particular set of matches.
    QCOMPARE(decision.signature, QString(64, QLatin1Char('a')));
    QCOMPARE(decision.reason, QStringLiteral("Porosi e dytë"));
}

void DuplicateReviewTest::closingLeavesTheDecision()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Starts with a filled decision, so that clearing it would be noticed as well as overwriting
    // it.
    InvoiceDuplicateDecision decision{QStringLiteral("earlier"), QStringLiteral("arsye")};
    Seen seen;
    const bool kept = review(store, check(1), decision, true, seen, [](QWidget *dialog) {
        // Typing a reason first proves that text left in the field is dropped when the dialog is
        // dismissed with Escape.
        dialog->findChild<QLineEdit *>(QStringLiteral("invoiceDuplicateReason"))
            ->setText(QStringLiteral("nuk ruhet"));
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QVERIFY(!kept);
    QCOMPARE(decision.signature, QStringLiteral("earlier"));
    QCOMPARE(decision.reason, QStringLiteral("arsye"));
}

void DuplicateReviewTest::unloadableInvoiceWarnsAndStaysOpen()
{
    testsupport::TempCompany company;
    // No invoice is saved in this store, so the candidate's id cannot be found when the test tries
    // to view it.
    InvoiceRepository store(company.path());
    InvoiceDuplicateDecision decision;
    Seen seen;
    QString title, text;
    bool stillOpen = false;
    review(store, check(1), decision, true, seen, [&](QWidget *dialog) {
        // The answer must be set up before the click, because the warning appears during the click
        // and would otherwise wait for a user. Its title and text are captured for the checks
        // below.
        testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
        dialog->findChild<QPushButton *>(QStringLiteral("viewDuplicateInvoice"))->click();
        // Read after the warning is dismissed but before closeReview, which would hide the dialog
        // in any case.
        stillOpen = dialog->isVisible();
        closeReview(dialog);
    });
    QCOMPARE(title, QStringLiteral("Fatura"));
    QCOMPARE(text, QStringLiteral("Fatura nuk u gjet."));
    QVERIFY(stillOpen);
}

// The .moc include below is needed because a Q_OBJECT class is defined in this .cpp rather than in
// a header.
VELTORA_TEST(DuplicateReviewTest)
#include "duplicate_review_test.moc"
