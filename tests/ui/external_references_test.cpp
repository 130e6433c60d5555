/*
 * Exercises the external references window of an invoice through its widgets, against a temporary
 * company that holds one saved purchase. The tests build an in-memory draft or a posted invoice
 * and pass it to inWindow, which schedules the test's actions and then makes the call that opens
 * the window. Widget texts are copied into locals while the window is open. The returned flag and
 * the invoice are checked afterwards, since they show whether the edits were handed back. Child
 * dialogs opened by the apply button need their own handler before the click.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/posting_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/invoices/external_invoice_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

using testsupport::child;

namespace {

// Supplier NIPT of the drafts built here and also the issuer in the saved purchase's references,
// so both sides name the same seller.
const QString seller = QStringLiteral("K11111111A");

// Object names of the window's eight line edits. The editable and read-only checks loop over them,
// and the lookup test makes one data row from each.
const char *const fieldNames[] = {"externalIssuer",          "externalNivf",  "externalNslf",
                                  "externalSource",          "externalSourceReference",
                                  "externalBatch",           "externalOriginalNivf",
                                  "externalOriginalNslf"};

// The draft exists only in memory and carries no external references. A test sets those it needs,
// so an empty field afterwards shows that the window wrote nothing back.
InvoiceDraft purchase(const QString &number)
{
    InvoiceDraft draft;
    draft.number = number;
    draft.supplier = QStringLiteral("Furnitori");
    draft.nipt = seller;
    draft.date = QDate(2026, 3, 2);
    draft.dueDate = draft.date;
    draft.lines = {testsupport::invoiceLine(1000, 10000, 2000)};
    return draft;
}

// A company file with one saved purchase that has the NIVF "NIVF-1".
struct Books {
    // Declaration order matters: the store is built from company.path(), so the company must come
    // first. Destruction runs in reverse, so the store goes before the company it works on.
    testsupport::TempCompany company;
    InvoiceRepository store{company.path()};
    InvoiceDraft original = purchase(QStringLiteral("BL-1"));

    Books()
    {
        original.externalIssuer = seller;
        original.externalNivf = QStringLiteral("NIVF-1");
        store.save(original, {});
    }
};

// Opens the references window on `invoice`, runs `act` on it, and closes it unless `act`
// did. The window's result; `shown` tells whether it appeared.
bool inWindow(Books &books, InvoiceDraft &invoice, const std::function<void(QWidget *)> &act, bool *shown = nullptr)
{
    // The handler must be in place before the window opens, because the call below returns only
    // once the window is closed. Capturing locals by reference works for the same reason.
    testsupport::whenShown(QStringLiteral("externalInvoiceDialog"), [&](QWidget *window) {
        if (shown)
            *shown = true;
        // A QCOMPARE or QVERIFY that fails inside `act` returns from `act` alone, so the window
        // may still be open here. Rejecting it lets the blocked call end and the test report its
        // failure.
        act(window);
        if (window->isVisible())
            static_cast<QDialog *>(window)->reject();
    });
    return editExternalInvoiceReferences(books.store, invoice, nullptr);
}

QLineEdit *fieldOf(QWidget *window, const char *name)
{
    return child<QLineEdit>(window, name);
}

QString statusOf(QWidget *window)
{
    return child<QLabel>(window, "invoiceOriginalStatus")->text();
}

// The close button has no object name and its caption differs between drafts and posted invoices,
// so it is recognised by the empty name. The result is null when every button is named.
QPushButton *closeButtonOf(QWidget *window)
{
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->objectName().isEmpty())
            return button;
    return nullptr;
}

} // namespace

class ExternalReferencesTest : public QObject {
    Q_OBJECT
private slots:
    void draftOpensEditable();
    void postedInvoiceOnlyShows_data();
    void postedInvoiceOnlyShows();
    void lookupFollowsTheFieldsThatNameTheOriginal_data();
    void lookupFollowsTheFieldsThatNameTheOriginal();
    void applyingHandsBackTheTextsAsTyped();
    void blockingNivfOpensTheReviewAndAppliesNothing();
    void refusedReferencesWarnAndApplyNothing();
};

void ExternalReferencesTest::draftOpensEditable()
{
    Books books;
    InvoiceDraft invoice = purchase(QStringLiteral("BL-2"));
    bool shown = false;
    const bool applied = inWindow(books, invoice, [](QWidget *window) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Veltora — Referencat e jashtme"));
        for (const char *name : fieldNames) {
            QVERIFY2(!fieldOf(window, name)->isReadOnly(), name);
            QCOMPARE(fieldOf(window, name)->maxLength(), 250);
        }
        QVERIFY(child<QPushButton>(window, "applyExternalReferences")->isVisible());
        QCOMPARE(closeButtonOf(window)->text(), QStringLiteral("Anulo"));
        QCOMPARE(statusOf(window), QStringLiteral("Nuk është dhënë referencë e faturës origjinale."));
        QVERIFY(!child<QPushButton>(window, "openOriginalInvoice")->isEnabled());
        // Typed just before cancelling, so that the empty externalNivf checked at the end shows
        // that the text was dropped.
        fieldOf(window, "externalNivf")->setText(QStringLiteral("NIVF-2"));
        closeButtonOf(window)->click();
    }, &shown);
    // The two checks below would also hold if the window had never opened, so its appearance is
    // verified first.
    QVERIFY(shown);
    QVERIFY(!applied);
    QVERIFY(invoice.externalNivf.isEmpty());
}

void ExternalReferencesTest::postedInvoiceOnlyShows_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::newRow("posted") << false;
    QTest::newRow("reversed") << true;
}

void ExternalReferencesTest::postedInvoiceOnlyShows()
{
    QFETCH(bool, reversed);
    Books books;
    InvoiceDraft correction = purchase(QStringLiteral("BL-2"));
    // Points at the purchase saved by Books. That one is saved but not posted, hence "Draft" in
    // the status expected below.
    correction.externalOriginalNivf = QStringLiteral("NIVF-1");
    books.store.save(correction, {});
    books.store.postInvoice(correction, PostingOptions());
    if (reversed)
        books.store.reverseInvoice(correction.id, QDate(2026, 3, 5), QStringLiteral("gabim"));
    // Loaded again so that the window gets the invoice as stored after posting or reversal, with
    // the revision that is compared at the end.
    InvoiceDraft invoice = books.store.load(correction.id);
    const InvoiceDraft before = invoice;
    const bool applied = inWindow(books, invoice, [](QWidget *window) {
        for (const char *name : fieldNames)
            QVERIFY2(fieldOf(window, name)->isReadOnly(), name);
        QVERIFY(!child<QPushButton>(window, "applyExternalReferences")->isVisible());
        QCOMPARE(closeButtonOf(window)->text(), QStringLiteral("Mbyll"));
        QCOMPARE(statusOf(window), QStringLiteral("Origjinali në Veltora: BL-1 / Furnitori — Draft"));
        // Read-only applies to the references alone: going to the original invoice stays possible.
        QVERIFY(child<QPushButton>(window, "openOriginalInvoice")->isEnabled());
        closeButtonOf(window)->click();
    });
    QVERIFY(!applied);
    QCOMPARE(invoice.externalOriginalNivf, before.externalOriginalNivf);
    QCOMPARE(invoice.revision, before.revision);
}

void ExternalReferencesTest::lookupFollowsTheFieldsThatNameTheOriginal_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("refreshes");
    for (const char *name : fieldNames) {
        const QString field = QString::fromUtf8(name);
        // Three of the eight fields take part in finding the original. Typing into externalNivf,
        // for instance, must leave the status as it was.
        const bool refreshes = field == QStringLiteral("externalIssuer")
                               || field == QStringLiteral("externalOriginalNivf")
                               || field == QStringLiteral("externalOriginalNslf");
        QTest::newRow(name) << field << refreshes;
    }
}

void ExternalReferencesTest::lookupFollowsTheFieldsThatNameTheOriginal()
{
    QFETCH(QString, field);
    QFETCH(bool, refreshes);
    Books books;
    InvoiceDraft invoice = purchase(QStringLiteral("BL-2"));
    QString status;
    inWindow(books, invoice, [&](QWidget *window) {
        auto *label = child<QLabel>(window, "invoiceOriginalStatus");
        // The dash is a marker that a lookup overwrites. setText emits textChanged, so for
        // externalOriginalNivf the label changes and the comparison gives true, while for
        // externalBatch the dash remains and gives false.
        label->setText(QStringLiteral("-"));
        fieldOf(window, field.toUtf8().constData())->setText(QStringLiteral("NIVF-1"));
        status = label->text();
    });
    QCOMPARE(status != QStringLiteral("-"), refreshes);
}

void ExternalReferencesTest::applyingHandsBackTheTextsAsTyped()
{
    Books books;
    InvoiceDraft invoice = purchase(QStringLiteral("BL-2"));
    QString found;
    bool openable = false;
    const bool applied = inWindow(books, invoice, [&](QWidget *window) {
        // The saved value is "NIVF-1", so finding BL-1 from this text shows that the lookup
        // ignores case and outer blanks. The draft still receives the text with its blanks and
        // lower case.
        fieldOf(window, "externalOriginalNivf")->setText(QStringLiteral(" nivf-1 "));
        // Status and button state are read before the apply click, which closes the window when
        // the references are accepted.
        found = statusOf(window);
        openable = child<QPushButton>(window, "openOriginalInvoice")->isEnabled();
        fieldOf(window, "externalNivf")->setText(QStringLiteral("  NIVF-2 "));
        fieldOf(window, "externalSource")->setText(QStringLiteral("Portali "));
        child<QPushButton>(window, "applyExternalReferences")->click();
    });
    QCOMPARE(found, QStringLiteral("Origjinali në Veltora: BL-1 / Furnitori — Draft"));
    QVERIFY(openable);
    QVERIFY(applied);
    QCOMPARE(invoice.externalNivf, QStringLiteral("  NIVF-2 "));
    QCOMPARE(invoice.externalSource, QStringLiteral("Portali "));
    QCOMPARE(invoice.externalOriginalNivf, QStringLiteral(" nivf-1 "));
    QCOMPARE(invoice.number, QStringLiteral("BL-2"));
    // Applying changes the draft in memory only: it still has no id, and the store lists just the
    // purchase from Books.
    QVERIFY(invoice.id.isEmpty());
    QCOMPARE(int(books.store.list().size()), 1);
}

void ExternalReferencesTest::blockingNivfOpensTheReviewAndAppliesNothing()
{
    Books books;
    InvoiceDraft invoice = purchase(QStringLiteral("BL-2"));
    QString explanation;
    bool stillOpen = false;
    QString typed;
    const bool applied = inWindow(books, invoice, [&](QWidget *window) {
        // Differs from the saved "NIVF-1" in case and a leading blank, and still counts as the
        // same identifier. Here it is the invoice's own NIVF, so it blocks instead of naming an
        // original.
        fieldOf(window, "externalNivf")->setText(QStringLiteral(" nivf-1"));
        // Registered before the click, because the review opens during it and has to be closed for
        // the click to return.
        testsupport::whenShown(QStringLiteral("invoiceDuplicateDialog"), [&](QWidget *review) {
            explanation = review->findChild<QLabel *>(QStringLiteral("muted"))->text();
            child<QPushButton>(review, "closeDuplicateReview")->click();
        });
        child<QPushButton>(window, "applyExternalReferences")->click();
        stillOpen = window->isVisible();
        typed = fieldOf(window, "externalNivf")->text();
    });
    QVERIFY(explanation.startsWith(QStringLiteral("Identifikuesi i jashtëm është regjistruar tashmë.")));
    QVERIFY(stillOpen);
    // The refused text stays in the field as typed, so the user can correct it in the open window.
    QCOMPARE(typed, QStringLiteral(" nivf-1"));
    QVERIFY(!applied);
    QVERIFY(invoice.externalNivf.isEmpty());
}

void ExternalReferencesTest::refusedReferencesWarnAndApplyNothing()
{
    Books books;
    InvoiceDraft invoice = purchase(QStringLiteral("BL-2"));
    QString title;
    QString text;
    bool stillOpen = false;
    const bool applied = inWindow(books, invoice, [&](QWidget *window) {
        fieldOf(window, "externalNivf")->setText(QStringLiteral("NIVF-7"));
        // Equal to the NIVF above once case and blanks are ignored, so the invoice would name
        // itself as its original. No saved invoice has NIVF-7, which keeps the duplicate review
        // out of this case.
        fieldOf(window, "externalOriginalNivf")->setText(QStringLiteral("nivf-7 "));
        testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
        child<QPushButton>(window, "applyExternalReferences")->click();
        stillOpen = window->isVisible();
    });
    QCOMPARE(title, QStringLiteral("Referencat"));
    QCOMPARE(text, QStringLiteral("Referenca origjinale nuk mund të jetë identifikuesi i vetë faturës."));
    QVERIFY(stillOpen);
    QVERIFY(!applied);
    QVERIFY(invoice.externalNivf.isEmpty());
}

// The class uses Q_OBJECT inside a .cpp file, so the moc output is included below, after the class
// definition it refers to.
VELTORA_TEST(ExternalReferencesTest)
#include "external_references_test.moc"
