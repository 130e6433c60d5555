/*
 * Presses the invoice editor's buttons the way a user would and checks the outcome on screen and
 * in the company's database. The tests work on a temporary company; those that need earlier
 * records write them through an InvoiceRepository in an inner scope, which ends before the window
 * opens. Dialogs are answered by handlers that must be armed before the click that opens them,
 * because that click returns only once the dialog has closed. Results are then read from labels
 * and tables in the window, and from the database by plain SQL or a second repository, so a screen
 * that merely looks right isn't enough to pass.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/editor_typing.h"
#include "support/party_fixture.h"
#include "support/posting_fixture.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/invoices/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <memory>

using testsupport::child;
using testsupport::party;

namespace {

// Tests compare this with the exact Albanian wording on screen, so rewording a state in the editor
// means updating them too.
QString stateOf(QWidget &window)
{
    return child<QLabel>(&window, "state")->text();
}

// QPushButton::click does nothing on a disabled button. A button that is wrongly disabled
// therefore shows up as a dialog that never appeared, not as an error here.
void click(QWidget &window, const char *name)
{
    child<QPushButton>(&window, name)->click();
}

// Runs `act` on the window named `name` when it appears and closes it unless `act` did;
// `shown` tells whether it appeared.
void whenOpened(const QString &name, bool *shown, std::function<void(QWidget *)> act = {},
                int timeoutMs = 5000)
{
    // The handler runs after this function has returned, so `shown` and `act` are captured by
    // value. Only the pointer is copied: the bool behind it must live for as long as the window
    // may still appear.
    testsupport::whenShown(name, [shown, act](QWidget *window) {
        *shown = true;
        if (act)
            act(window);
        // An `act` that confirmed has already closed the dialog, and its result must not be
        // followed by a reject. Otherwise the reject is what lets the click that opened the dialog
        // return. The cast requires that `name` belongs to a QDialog.
        if (window->isVisible())
            static_cast<QDialog *>(window)->reject();
    }, timeoutMs);
}

// Prices and VAT are integers in hundredths: 35000 is shown as 350.00, 52000 as 520.00 and a VAT
// of 1000 as 10.00 percent. The two prices differ so that a test can tell which one the editor
// took.
Item catalogueItem()
{
    Item item;
    item.code = QStringLiteral("LET-A4");
    item.name = QStringLiteral("Letër A4");
    item.unit = QStringLiteral("pako");
    item.purchasePrice = 35000;
    item.salePrice = 52000;
    item.vat = 1000;
    item.kind = QStringLiteral("Produkt");
    return item;
}

} // namespace

class EditorActionsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order they are declared. A slot ending in _data isn't
    // a test itself: it supplies the rows, and the slot of the same name runs once for each of
    // them.
    void typedPurchaseIsPostedAndPaid();
    void failedReloadAfterPostingIsNoPostingFailure();
    void cancelledPostingLeavesASavedDraft();
    void refusedPostingKeepsItsDialog();
    void duplicateStopsThePostingBeforeItsDialog();
    void reversalThroughTheEditor();
    void documentsSaveANewDraftFirst();
    void documentsOpenNothingWhenTheSaveIsRefused();
    void referencesWaitForTheSave();
    void contactOpensTheOneMatchingParty_data();
    void contactOpensTheOneMatchingParty();
    void chosenPartyFillsTheHeader_data();
    void chosenPartyFillsTheHeader();
    void chosenItemBecomesALine_data();
    void chosenItemBecomesALine();
    void fullInvoiceKeepsTheCatalogueClosed();
    void searchDownEnterAddsTheItem();
};

// Follows one purchase from typing through posting to full payment, checking after each stage what
// the editor shows and what the posting wrote to the journal.
void EditorActionsTest::typedPurchaseIsPostedAndPaid()
{
    testsupport::TempCompany company;
    auto main = testsupport::openWindow(company.path());
    testsupport::typePurchase(*main, QStringLiteral("BL-1"));
    click(*main, "saveDraft");
    bool shown = false;
    // Confirms with the dialog's own proposals, so the accounts checked below are the defaults,
    // not choices made here.
    whenOpened(QStringLiteral("postingDialog"), &shown,
               [](QWidget *dialog) { child<QPushButton>(dialog, "confirmPosting")->click(); });
    click(*main, "postInvoice");
    QVERIFY(shown);
    QCOMPARE(stateOf(*main), QStringLiteral("E kontabilizuar"));
    QVERIFY(child<QListWidget>(main.get(), "drafts")->item(0)->text().startsWith(QStringLiteral("BL-1  /  Kontabilizuar")));

    const QSqlDatabase raw = company.raw();
    // One comparison covers the number of entries' worth that matters to the test: the kind
    // follows the invoice's direction, and sealed has to be 1 once the posting is complete.
    QCOMPARE(testsupport::scalarText(raw, QStringLiteral("SELECT kind||'|'||sealed FROM journal_entries")),
             QStringLiteral("purchase|1"));
    // The inner SELECT puts the lines in position order before group_concat joins them. Without it
    // the text could depend on the order in which the rows happen to be read. Debit and credit
    // both come to 120000, the 1200.00 ALL that the payment hint shows further down.
    QCOMPARE(testsupport::scalarText(raw, QStringLiteral("SELECT group_concat(account||' '||debit||' '||credit, ', ') "
                                                         "FROM (SELECT * FROM journal_lines ORDER BY position)")),
             QStringLiteral("6000 120000 0, 2100 0 120000"));
    // The first save gives revision 1 and pressing the post button saves again, giving 2. A
    // cancelled posting also ends at 2, so the confirmation itself adds no revision.
    QCOMPARE(testsupport::scalarText(raw, QStringLiteral("SELECT revision FROM invoices")), QStringLiteral("2"));

    // The flag is shared by both dialogs. Left true from the posting, it would hide a payments
    // window that never opened.
    shown = false;
    // The two dialogs are nested: the handler for the inner one has to be armed before
    // recordPayment is clicked, as that click doesn't return until the payment is confirmed. The
    // payments window is then closed by whenOpened. No amount is typed, so the proposed one must
    // settle the whole invoice.
    whenOpened(QStringLiteral("paymentsDialog"), &shown, [](QWidget *payments) {
        testsupport::whenShown(QStringLiteral("paymentDialog"), [](QWidget *dialog) {
            child<QPushButton>(dialog, "confirmPayment")->click();
        });
        child<QPushButton>(payments, "recordPayment")->click();
    });
    click(*main, "invoicePayments");
    QVERIFY(shown);
    QCOMPARE(stateOf(*main), QStringLiteral("E paguar"));
    QCOMPARE(child<QLabel>(main.get(), "invoicePostingHint")->text(),
             QStringLiteral("Paguar: 1200.00 ALL. Mbetur: 0.00 ALL. Fatura është e bllokuar."));
    // An invoice with an active payment can't be reversed. The button is disabled, and its tooltip
    // tells the user to reverse the payments first.
    auto *reverse = child<QPushButton>(main.get(), "reverseInvoice");
    QVERIFY(!reverse->isEnabled());
    QCOMPARE(reverse->toolTip(), QStringLiteral("Stornoni pagesat aktive para stornimit të faturës."));
    // This update doesn't go through the editor, so the refusal shows that the database itself
    // guards a posted invoice. exec returns the error text, or an empty string on success.
    QVERIFY(company.exec(QStringLiteral("UPDATE invoices SET total=1"))
                .contains(QStringLiteral("Fatura e kontabilizuar nuk mund të ndryshohet.")));
}

// Once the journal entry is written, trouble with showing the invoice again must not be reported
// as a failed posting, or the user might try to post a second time. The trigger is limited to
// position 0, so it adds its line once per entry and not once for each journal line.
void EditorActionsTest::failedReloadAfterPostingIsNoPostingFailure()
{
    testsupport::TempCompany company;
    // The second argument opens the editor for a sale, the same switch the party and item tests
    // feed from their `sale` column.
    auto main = testsupport::openWindow(company.path(), true);
    testsupport::typePurchase(*main, QStringLiteral("SH-1"));
    // The posting slips in a line the editor cannot show, so only the reload fails.
    QCOMPARE(company.exec(QStringLiteral(
                 "CREATE TRIGGER spoil AFTER INSERT ON journal_lines WHEN NEW.position=0 BEGIN "
                 "INSERT INTO invoice_lines(invoice_id,position,code,description,unit,quantity,unit_price,"
                 "discount,vat) SELECT invoice_id,99,'','x','',0,0,0,0 FROM journal_entries WHERE id=NEW.entry_id; "
                 "END")),
             QString());
    testsupport::whenShown(QStringLiteral("postingDialog"),
                           [](QWidget *dialog) { child<QPushButton>(dialog, "confirmPosting")->click(); });
    QString title;
    QString text;
    // Armed together with the posting handler because both windows come up within the one click:
    // first the dialog, then the message box after its confirmation.
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    click(*main, "postInvoice");
    // The title speaks of opening the invoice, not of posting it, and the text is the reload's own
    // error. The sealed entry read next proves that the posting was kept.
    QCOMPARE(title, QStringLiteral("Fatura nuk u hap"));
    QCOMPARE(text, QStringLiteral("Invoice line outside supported limits"));
    QCOMPARE(testsupport::scalarText(company.raw(), QStringLiteral("SELECT sealed FROM journal_entries")),
             QStringLiteral("1"));
}

// Pressing the post button saves the draft before the dialog asks anything, so cancelling undoes
// the posting but not that save.
void EditorActionsTest::cancelledPostingLeavesASavedDraft()
{
    testsupport::TempCompany company;
    auto main = testsupport::openWindow(company.path());
    testsupport::typePurchase(*main, QStringLiteral("BL-1"));
    click(*main, "saveDraft");
    bool shown = false;
    // With no action given, whenOpened simply rejects the dialog, which is the cancel under test.
    whenOpened(QStringLiteral("postingDialog"), &shown);
    click(*main, "postInvoice");
    QVERIFY(shown);
    QCOMPARE(stateOf(*main), QStringLiteral("Draft i ruajtur"));
    const QSqlDatabase raw = company.raw();
    // Revision 1 comes from the explicit save and 2 from the save made by the post button. The
    // empty journal below shows that nothing else was written.
    QCOMPARE(testsupport::scalarText(raw, QStringLiteral("SELECT revision FROM invoices")), QStringLiteral("2"));
    QCOMPARE(testsupport::rowCount(raw, QStringLiteral("journal_entries")), 0);
}

// The posting dialog posts on its confirm: books closed meanwhile in another window refuse
// it, and the dialog stays open with the choices made in it; nothing is posted.
void EditorActionsTest::refusedPostingKeepsItsDialog()
{
    testsupport::TempCompany company;
    auto main = testsupport::openWindow(company.path());
    testsupport::typePurchase(*main, QStringLiteral("BL-1"));
    QString box;
    bool shown = false;
    bool kept = false;
    // Capturing by reference works here because the click below blocks until this handler has
    // finished, while all the locals are still alive.
    whenOpened(QStringLiteral("postingDialog"), &shown, [&](QWidget *dialog) {
        // Changed before the refusal, so that the check for a kept dialog can also tell whether
        // the choice in it survived.
        child<QCheckBox>(dialog, "recoverVat")->setChecked(true);
        // A second repository on the same file plays the other window. It closes the period after
        // the posting dialog has opened, so a check made only before opening would miss it.
        InvoiceRepository other(company.path());
        other.closePeriod(other.reviewPeriod(QDate::currentDate(), {}, {}), QStringLiteral("Mbyllje"), true);
        // The result has to be gathered inside the handler: as soon as it returns, whenOpened
        // rejects the still visible dialog, and neither its visibility nor its check box could be
        // read afterwards.
        box = testsupport::clickedBox(dialog, "confirmPosting");
        kept = dialog->isVisible() && child<QCheckBox>(dialog, "recoverVat")->isChecked();
    });
    click(*main, "postInvoice");
    QVERIFY(shown);
    QVERIFY2(box.startsWith(QStringLiteral("Fatura nuk u kontabilizua: Data është e pavlefshme ose periudha është e mbyllur.")),
             qPrintable(box));
    QVERIFY(kept);
    // The draft saved on the way to the dialog remains a draft, and the user can go on with it.
    QCOMPARE(stateOf(*main), QStringLiteral("Draft i ruajtur"));
    QCOMPARE(testsupport::rowCount(company.raw(), QStringLiteral("journal_entries")), 0);
}

// The duplicate check comes before both the save and the posting dialog. Leaving its window
// without accepting stops the whole action.
void EditorActionsTest::duplicateStopsThePostingBeforeItsDialog()
{
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        InvoiceDraft earlier;
        // The number and NIPT are the same as those typed below, which is what makes the second
        // invoice a duplicate.
        earlier.number = QStringLiteral("BL-1");
        earlier.supplier = QStringLiteral("Furnitori A");
        earlier.nipt = QStringLiteral("K12345678A");
        earlier.date = QDate(2026, 3, 2);
        earlier.dueDate = earlier.date;
        earlier.lines = {accounting::InvoiceLine{"", "Letër A4", "copë", 1000, 100000, 0, 2000, "", ""}};
        store.save(earlier, {});
    }
    auto main = testsupport::openWindow(company.path());
    testsupport::typePurchase(*main, QStringLiteral("BL-1"), QStringLiteral("K12345678A"));
    bool reviewed = false;
    whenOpened(QStringLiteral("invoiceDuplicateDialog"), &reviewed);
    bool posting = false;
    // A dialog that must not appear is watched for 300 ms only, instead of the default five
    // seconds, as the test has to wait for the watch to run out.
    whenOpened(QStringLiteral("postingDialog"), &posting, {}, 300);
    click(*main, "postInvoice");
    QVERIFY(reviewed);
    // Waits longer than the 300 ms watch, so a posting dialog that opened late would still be
    // caught before `posting` is judged.
    QTest::qWait(350);
    QVERIFY(!posting);
    // Only the earlier invoice is stored: the typed one was stopped before it was saved.
    QCOMPARE(testsupport::rowCount(company.raw(), QStringLiteral("invoices")), 1);
}

// The invoice is posted through the repository, so this test depends on the editor only for
// opening and reversing it.
void EditorActionsTest::reversalThroughTheEditor()
{
    testsupport::TempCompany company;
    QString id;
    {
        InvoiceRepository store(company.path());
        id = testsupport::postSaved(store, testsupport::savedInvoice(store, InvoiceDirection::Purchase,
                                                                     QStringLiteral("BL-1"), QDate(2026, 3, 2),
                                                                     {testsupport::invoiceLine(1000, 10000, 2000)}))
                 .id;
    }
    auto main = testsupport::openWindow(company.path());
    main->openInvoiceById(id);
    QCOMPARE(stateOf(*main), QStringLiteral("E kontabilizuar"));
    bool shown = false;
    whenOpened(QStringLiteral("reversalDialog"), &shown, [](QWidget *dialog) {
        // The reason is filled in before confirming and ends up as the description of the
        // reversing entry, which the query below reads back.
        child<QLineEdit>(dialog, "reversalReason")->setText(QStringLiteral("gabim"));
        child<QPushButton>(dialog, "confirmReversal")->click();
    });
    click(*main, "reverseInvoice");
    QVERIFY(shown);
    QCOMPARE(stateOf(*main), QStringLiteral("E stornuar"));
    // The filter on kind leaves out the entry of the original posting, so the one value read
    // belongs to the reversal.
    QCOMPARE(testsupport::scalarText(company.raw(), QStringLiteral("SELECT kind||'|'||description||'|'||sealed "
                                                                   "FROM journal_entries WHERE kind='reversal'")),
             QStringLiteral("reversal|gabim|1"));
    QVERIFY(child<QListWidget>(main.get(), "drafts")->item(0)->text().startsWith(QStringLiteral("BL-1  /  Stornuar")));
}

// Documents are attached to a stored record, so a typed but unsaved invoice is saved on the way to
// their window.
void EditorActionsTest::documentsSaveANewDraftFirst()
{
    testsupport::TempCompany company;
    auto main = testsupport::openWindow(company.path());
    testsupport::typePurchase(*main, QStringLiteral("BL-1"));
    bool shown = false;
    QString title;
    whenOpened(QStringLiteral("evidenceDialog"), &shown, [&](QWidget *window) { title = window->windowTitle(); });
    click(*main, "invoiceEvidence");
    QVERIFY(shown);
    QCOMPARE(title, QStringLiteral("Veltora — Dokumentet mbështetëse"));
    // Reads the file while the editor is still open, so it sees only what was really stored and
    // not what the editor holds in memory.
    InvoiceRepository store(company.path());
    const std::vector<DraftSummary> saved = store.list();
    QCOMPARE(int(saved.size()), 1);
    // Exactly one save took place: revision 1. The second round below must leave it there, as a
    // needless save would raise it to 2.
    QCOMPARE(store.load(saved.front().id).revision, qint64(1));

    // Saved and unchanged: the documents open without another save.
    shown = false;
    whenOpened(QStringLiteral("evidenceDialog"), &shown);
    click(*main, "invoiceEvidence");
    QVERIFY(shown);
    QCOMPARE(store.load(saved.front().id).revision, qint64(1));
}

// The editor is left empty, so the save that has to come before the documents is refused. The user
// gets the reason, and neither a window nor a record may follow.
void EditorActionsTest::documentsOpenNothingWhenTheSaveIsRefused()
{
    testsupport::TempCompany company;
    auto main = testsupport::openWindow(company.path());
    bool shown = false;
    whenOpened(QStringLiteral("evidenceDialog"), &shown, {}, 300);
    QString title;
    QString text;
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    click(*main, "invoiceEvidence");
    QCOMPARE(title, QStringLiteral("Drafti nuk u ruajt"));
    QCOMPARE(text, QStringLiteral("Plotësoni numrin, palën dhe të paktën një artikull."));
    // Outlasts the 300 ms watch set above; without the wait, the check would say nothing about a
    // window that opens a little later.
    QTest::qWait(350);
    QVERIFY(!shown);
    InvoiceRepository store(company.path());
    QVERIFY(store.list().empty());
}

// Applying external references changes only the invoice in the editor. They reach the database
// with the next ordinary save, like any typed field.
void EditorActionsTest::referencesWaitForTheSave()
{
    testsupport::TempCompany company;
    auto main = testsupport::openWindow(company.path());
    testsupport::typePurchase(*main, QStringLiteral("BL-1"));
    click(*main, "saveDraft");
    QCOMPARE(stateOf(*main), QStringLiteral("Draft i ruajtur"));
    bool shown = false;
    whenOpened(QStringLiteral("externalInvoiceDialog"), &shown, [](QWidget *window) {
        // The spaces around the text are there to be trimmed: the stored value further down is
        // plain "Portali".
        child<QLineEdit>(window, "externalSource")->setText(QStringLiteral(" Portali "));
        child<QPushButton>(window, "applyExternalReferences")->click();
    });
    click(*main, "invoiceExternalReferences");
    QVERIFY(shown);
    // Back to unsaved changes after the state was "saved" a moment ago, which is how the user
    // learns that applying wasn't storing.
    QCOMPARE(stateOf(*main), QStringLiteral("Ndryshime të paruajtura"));
    InvoiceRepository store(company.path());
    const QString id = store.list().front().id;
    // Still empty and still revision 1: the dialog wrote nothing by itself.
    QCOMPARE(store.load(id).externalSource, QString());
    QCOMPARE(store.load(id).revision, qint64(1));

    click(*main, "saveDraft");
    QCOMPARE(store.load(id).externalSource, QStringLiteral("Portali"));
    // The number is read back to show that saving the references leaves the rest of the invoice as
    // it was.
    QCOMPARE(store.load(id).number, QStringLiteral("BL-1"));
}

// Covers how a typed counterparty is matched to the register: by NIPT when there is one, otherwise
// by name, ignoring case and extra spaces, and only if exactly one party fits.
void EditorActionsTest::contactOpensTheOneMatchingParty_data()
{
    QTest::addColumn<QString>("name");   // typed as the counterparty
    QTest::addColumn<QString>("nipt");   // typed as its NIPT
    QTest::addColumn<QString>("opened"); // the party shown in the register's form
    // Without a single match the register opens on its first party, so this name stands for
    // "nothing was found" and must not be the right answer in any other row.
    const QString none = QStringLiteral("Agro Shpk"); // the register's own first party
    // "Alfa Ndërtim" and "Alfa  ndërtim" are equal once case and spacing are ignored. Two parties
    // fit, so neither is picked.
    QTest::newRow("two parties of one name") << "Alfa Ndërtim" << "" << none;
    QTest::newRow("name in other case and spacing") << "  beta   TREGTI " << "" << "Beta Tregti";
    // The name fits nobody, but the NIPT, trimmed and in capitals, is that of Gama Ndërtim and is
    // enough alone.
    QTest::newRow("NIPT in other case") << "Emër tjetër" << " l01234567b " << "Gama Ndërtim";
    // The name alone would lead to Beta Tregti. A NIPT that no party has must not fall back on it,
    // since it points to a different business.
    QTest::newRow("NIPT decides over the name") << "Beta Tregti" << "M99999999M" << none;
}

// The name and NIPT are typed only into the editor's fields and never saved, so the match works on
// what is on screen.
void EditorActionsTest::contactOpensTheOneMatchingParty()
{
    QFETCH(QString, name);
    QFETCH(QString, nipt);
    QFETCH(QString, opened);
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        for (Supplier p : {party(QStringLiteral("A0"), QStringLiteral("Agro Shpk")),
                           party(QStringLiteral("A1"), QStringLiteral("Alfa Ndërtim")),
                           party(QStringLiteral("A2"), QStringLiteral("Alfa  ndërtim")),
                           party(QStringLiteral("B"), QStringLiteral("Beta Tregti")),
                           party(QStringLiteral("C"), QStringLiteral("Gama Ndërtim"), QStringLiteral("L01234567B"))})
            store.saveSupplier(p, false);
    }
    auto main = testsupport::openWindow(company.path());
    child<QLineEdit>(main.get(), "supplier")->setText(name);
    child<QLineEdit>(main.get(), "invoiceSupplierNipt")->setText(nipt);
    bool shown = false;
    QString title;
    QString form;
    whenOpened(QStringLiteral("supplierDialog"), &shown, [&](QWidget *window) {
        title = window->windowTitle();
        form = child<QLineEdit>(window, "supplierName")->text();
    });
    click(*main, "editInvoiceParty");
    QVERIFY(shown);
    QCOMPARE(title, QStringLiteral("Veltora — Furnitorët"));
    QCOMPARE(form, opened);
    // Looking a party up must not tidy the typed name: even the extra spaces and capitals of the
    // second row are still there.
    QCOMPARE(child<QLineEdit>(main.get(), "supplier")->text(), name);
}

// The header has one address field for the register's street and city. The rows check that the
// comma appears only when both parts are present.
void EditorActionsTest::chosenPartyFillsTheHeader_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("shown");
    QTest::newRow("address alone") << false << "Rruga e Durrësit" << "" << "Rruga e Durrësit";
    QTest::newRow("address and city") << false << "Rruga e Durrësit" << "Tiranë" << "Rruga e Durrësit, Tiranë";
    QTest::newRow("city alone") << false << "" << "Tiranë" << "Tiranë";
    QTest::newRow("a customer on a sale") << true << "Rruga e Kavajës" << "Durrës" << "Rruga e Kavajës, Durrës";
}

// A party picked from the register brings its name, NIPT and address, and its payment terms set
// the due date.
void EditorActionsTest::chosenPartyFillsTheHeader()
{
    QFETCH(bool, sale);
    QFETCH(QString, address);
    QFETCH(QString, city);
    QFETCH(QString, shown);
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        Supplier p = party(QStringLiteral("P1"), QStringLiteral("Pala Një"), QStringLiteral("K12345678A"));
        p.address = address;
        p.city = city;
        p.paymentDays = 30;
        // `sale` also decides whether the party is stored as a customer or a supplier. It must
        // agree with the direction of the window, or the list that opens would not contain it.
        store.saveSupplier(p, sale);
    }
    auto main = testsupport::openWindow(company.path(), sale);
    // A fixed invoice date makes the due date predictable. It is set before the party is chosen,
    // because the payment days count from it.
    child<QDateEdit>(main.get(), "invoiceDate")->setDate(QDate(2026, 3, 2));
    bool opened = false;
    QString title;
    whenOpened(QStringLiteral("supplierDialog"), &opened, [&](QWidget *window) {
        title = window->windowTitle();
        child<QTableWidget>(window, "supplierTable")->setCurrentCell(0, 0);
        child<QPushButton>(window, "useSupplier")->click();
    });
    click(*main, "chooseSupplier");
    QVERIFY(opened);
    QCOMPARE(title, sale ? QStringLiteral("Veltora — Klientët") : QStringLiteral("Veltora — Furnitorët"));
    QCOMPARE(child<QLineEdit>(main.get(), "supplier")->text(), QStringLiteral("Pala Një"));
    QCOMPARE(child<QLineEdit>(main.get(), "invoiceSupplierNipt")->text(), QStringLiteral("K12345678A"));
    QCOMPARE(child<QLineEdit>(main.get(), "invoiceSupplierAddress")->text(), shown);
    // 30 days after 2 March: March has 31 days, so day 32 is 1 April.
    QCOMPARE(child<QDateEdit>(main.get(), "dueDate")->date(), QDate(2026, 4, 1));
    QCOMPARE(stateOf(*main), QStringLiteral("Ndryshime të paruajtura"));
}

// One item carries both prices, and the direction of the invoice decides which of them goes into
// the line.
void EditorActionsTest::chosenItemBecomesALine_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("price");
    QTest::newRow("purchase price on a purchase") << false << "350.00";
    QTest::newRow("sale price on a sale") << true << "520.00";
}

// Checks the new line cell by cell, then that the user can type the quantity straight away.
void EditorActionsTest::chosenItemBecomesALine()
{
    QFETCH(bool, sale);
    QFETCH(QString, price);
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        Item item = catalogueItem();
        store.saveItem(item);
    }
    auto main = testsupport::openWindow(company.path(), sale);
    bool opened = false;
    whenOpened(QStringLiteral("itemDialog"), &opened, [](QWidget *window) {
        child<QTableWidget>(window, "itemTable")->setCurrentCell(0, 0);
        child<QPushButton>(window, "useItem")->click();
    });
    click(*main, "chooseItem");
    QVERIFY(opened);
    auto *table = child<QTableView>(main.get(), "invoiceLines");
    QAbstractItemModel *lines = table->model();
    QCOMPARE(lines->rowCount(), 1);
    // In column order. The quantity starts at 1.000 and the discount at 0.00, neither of which
    // comes from the item; only the price depends on the row of test data.
    const QStringList expected{QStringLiteral("LET-A4"), QStringLiteral("Letër A4"), QStringLiteral("pako"),
                               QStringLiteral("1.000"), price, QStringLiteral("0.00"), QStringLiteral("10.00")};
    for (int column = 0; column < expected.size(); ++column)
        QCOMPARE(lines->index(0, column).data(Qt::EditRole).toString(), expected[column]);
    // Column 3 is the quantity, the one value the catalogue can't know.
    QCOMPARE(table->currentIndex(), lines->index(0, 3));
    // The cell editor may open only after the click has returned, so this keeps trying while
    // events are processed instead of looking once.
    QTRY_VERIFY2(qobject_cast<QLineEdit *>(QApplication::focusWidget()), "the quantity cell's editor is not open");
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    // A line edit with the focus could just as well be a header field. Cell editors are children
    // of the table's viewport, so the parent tells them apart.
    QCOMPARE(editor->parentWidget(), table->viewport());
    QCOMPARE(editor->text(), QStringLiteral("1.000"));
}

// The limit is checked before the catalogue opens, so nobody picks an item only to hear afterwards
// that it can't be added.
void EditorActionsTest::fullInvoiceKeepsTheCatalogueClosed()
{
    testsupport::TempCompany company;
    QString id;
    {
        InvoiceRepository store(company.path());
        Item item = catalogueItem();
        store.saveItem(item);
        // Fills the invoice to exactly 1000 lines, the last number allowed, so that one more would
        // be too many.
        const InvoiceDraft full = testsupport::savedInvoice(
            store, InvoiceDirection::Purchase, QStringLiteral("BL-1000"), QDate(2026, 3, 2),
            std::vector<accounting::InvoiceLine>(1000, testsupport::invoiceLine(1000, 100, 2000)));
        id = full.id;
    }
    auto main = testsupport::openWindow(company.path());
    main->openInvoiceById(id);
    bool opened = false;
    whenOpened(QStringLiteral("itemDialog"), &opened, {}, 300);
    QString title;
    QString text;
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    click(*main, "chooseItem");
    QCOMPARE(title, QStringLiteral("Fatura është plot"));
    QCOMPARE(text, QStringLiteral("Lejohen deri në 1000 rreshta për faturë."));
    // Gives the catalogue time to appear against expectation, longer than its 300 ms watch.
    QTest::qWait(350);
    QVERIFY(!opened);
    QCOMPARE(child<QTableView>(main.get(), "invoiceLines")->model()->rowCount(), 1000);
}

// The catalogue by the keyboard alone: a search shows its first match in the form, Down
// goes to it in the list and Enter puts it on the invoice.
void EditorActionsTest::searchDownEnterAddsTheItem()
{
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        // Two items that differ only in code and name. With a single one, the search would prove
        // nothing, since that item would be the first row anyway.
        Item paper = catalogueItem();
        store.saveItem(paper);
        Item toner = catalogueItem();
        toner.code = QStringLiteral("TON-1");
        toner.name = QStringLiteral("Toner i zi");
        store.saveItem(toner);
    }
    auto main = testsupport::openWindow(company.path());
    bool opened = false;
    // Collects what is seen at each step, to be compared after the dialog has closed. A failing
    // check inside the handler would leave it before the remaining keys were sent.
    QStringList seen;
    whenOpened(QStringLiteral("itemDialog"), &opened, [&seen](QWidget *window) {
        auto *search = child<QLineEdit>(window, "itemSearch");
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("toner"));
        // Read before any move to the list: typing alone has to bring the match into the form and
        // enable the button.
        seen << child<QLineEdit>(window, "itemName")->text()
             << (child<QPushButton>(window, "useItem")->isEnabled() ? "use on" : "use off");
        // Down from the search field moves the focus to the list and stays on its first row. Row 0
        // is the toner because the search has narrowed the list.
        QTest::keyClick(search, Qt::Key_Down);
        auto *list = child<QTableWidget>(window, "itemTable");
        // Keys go where the dialog keeps its focus (the window need not be active here).
        seen << (window->focusWidget() == list ? "list" : "not the list") << QString::number(list->currentRow());
        // Enter accepts and closes the dialog, so whenOpened finds it hidden and doesn't reject
        // it.
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);
    });
    click(*main, "chooseItem");
    QVERIFY(opened);
    QCOMPARE(seen, (QStringList{QStringLiteral("Toner i zi"), "use on", "list", "0"}));
    QAbstractItemModel *lines = child<QTableView>(main.get(), "invoiceLines")->model();
    QCOMPARE(lines->rowCount(), 1);
    QCOMPARE(lines->index(0, 1).data(Qt::EditRole).toString(), QStringLiteral("Toner i zi"));
}

// The .moc include below is needed because a class with Q_OBJECT is defined in this source file
// and not in a header, so its meta-object code has to be compiled here.
VELTORA_TEST(EditorActionsTest)
#include "editor_actions_test.moc"
