/*
 * Posts invoices into a temporary company through InvoiceRepository, opens the ledger dialog or
 * the VAT review window over the same store, and compares their tables, notes and message boxes
 * with literal texts. The helpers at the top prepare posted invoices, read cells and notes back as
 * plain strings, and damage the database file for the failure cases. Handlers for windows and
 * message boxes are armed before the click or call that brings them up, because they have to
 * answer while that call is still running. Expected amounts follow from the few invoice lines used
 * here, so a change to postedPurchase or postedSale moves the numbers in several tests.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/ledger/ledger_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using testsupport::child;

namespace {

// Fixed, not today's date, because kindsAndReversalNote expects the reversal one day later to read
// 03.03.2026.
const QDate day(2026, 3, 2);

// One row's cells.
QStringList rowTexts(const QTableWidget *table, int row)
{
    // tableRows joins a row's cells with '|', so a cell holding that character would come back as
    // two. A row past the end gives one empty string, which makes the comparison fail instead of
    // reading out of range.
    return testsupport::tableRows(table).value(row).split(QLatin1Char('|'));
}

QString cell(const QTableView *view, int row, int column)
{
    // Goes through the model, since QTableView has no items of its own; an invalid index yields an
    // empty string.
    return view->model()->index(row, column).data().toString();
}

// Finds the dialog's note among its labels named "muted" by content, as the object name is shared.
// A selected entry's note holds a line starting with "ID: ", while the notes without an entry
// start with "Ende " or "Zgjidhni". The result is a null string when no label matches, so new
// wording for those notes has to be added here too.
QString entryNote(const QWidget &dialog)
{
    for (QLabel *label : dialog.findChildren<QLabel *>(QStringLiteral("muted")))
        if (label->text().contains(QStringLiteral("\nID: ")) || label->text().startsWith(QStringLiteral("Ende "))
            || label->text().startsWith(QStringLiteral("Zgjidhni")))
            return label->text();
    return QString();
}

// Saves and posts a purchase of one line worth 100.00 net plus 20% VAT. The trial balance test
// relies on exactly these values: 100.00 + 20.00 = 120.00 owed.
InvoiceDraft postedPurchase(InvoiceRepository &store, const QString &number)
{
    InvoiceDraft invoice = testsupport::savedInvoice(store, InvoiceDirection::Purchase, number, day,
                                                     {testsupport::invoiceLine(1000, 10000, 2000)});
    PostingOptions options;
    // Puts the 20.00 of VAT on account 1400 as deductible, which leaves 100.00 on 6000.
    options.recoverVat = true;
    store.postInvoice(invoice, options);
    // The local draft dates from before the posting, so callers get the invoice as the store now
    // holds it.
    return store.load(invoice.id);
}

// The sale counterpart of postedPurchase, also dated `day`, so both kinds can stand side by side
// in one ledger.
InvoiceDraft postedSale(InvoiceRepository &store, const QString &number)
{
    InvoiceDraft invoice = testsupport::savedInvoice(store, InvoiceDirection::Sale, number, day,
                                                     {testsupport::invoiceLine(2000, 5000, 2000)});
    store.postSale(invoice, testsupport::saleAccounts());
    return store.load(invoice.id);
}

// Fills the new-account dialog when it appears and saves it; a refusal is answered and
// the dialog cancelled. The refusal's text, empty when it saved.
void answerNewAccount(const QString &code, const QString &name, const QString &type, QString *refusal)
{
    // Only arms the handler and returns; the dialog appears later, when the caller clicks. That is
    // why the texts are captured by value, and why the string behind `refusal` has to live until
    // the dialog is gone.
    testsupport::whenShown(QStringLiteral("newAccountDialog"), [=](QWidget *dialog) {
        child<QLineEdit>(dialog, "newAccountCode")->setText(code);
        child<QLineEdit>(dialog, "newAccountName")->setText(name);
        auto *types = child<QComboBox>(dialog, "newAccountType");
        // An unknown type name gives -1 from findText, which leaves the box without a selection.
        types->setCurrentIndex(types->findText(type));
        *refusal = testsupport::answerDuring([&] { child<QPushButton>(dialog, "saveAccount")->click(); });
        // A refused save leaves the dialog open. It has to be closed here, or the click that
        // opened it would not return to the test.
        if (dialog->isVisible())
            static_cast<QDialog *>(dialog)->reject();
    });
}

// Changes the file past every guard, as only a damaged copy could be: the table's
// triggers are dropped and foreign keys are off.
void damage(testsupport::TempCompany &company, const QString &table, const QStringList &statements)
{
    // Works on a raw connection to the company file instead of going through InvoiceRepository,
    // which has no part in these changes.
    QSqlDatabase raw = company.raw();
    QStringList all{QStringLiteral("PRAGMA foreign_keys=OFF")};
    QSqlQuery triggers(raw);
    // tbl_name is the table a trigger is attached to, so triggers of other tables stay in place.
    // The comparison is case-sensitive, and the name must be spelled as in the schema.
    triggers.prepare(QStringLiteral("SELECT name FROM sqlite_schema WHERE type='trigger' AND tbl_name=?"));
    triggers.addBindValue(table);
    triggers.exec();
    // The drops are collected and run later, so the schema does not change while this query is
    // still being read.
    while (triggers.next())
        all << QStringLiteral("DROP TRIGGER ") + triggers.value(0).toString();
    // Ends the SELECT before statements that alter the schema run on the same connection.
    triggers.finish();
    testsupport::rawRun(raw, all + statements);
}

} // namespace

// Each test builds its own company and store, so no posting carries over to the next. The company
// is declared first and the dialog last, because locals are destroyed in reverse: the dialog goes
// before the store it reads, and the store before the temporary company.
class LedgerDialogTest : public QObject {
    Q_OBJECT
private slots:
    void freshBookShowsZeros();
    void trialBalanceOfARecoveredPurchase();
    void kindsAndReversalNote();
    void newAccounts_data();
    void newAccounts();
    void failingChartReadKeepsTheNote();
    void vatReviewOfAPurchase();
    void vatReviewOfASale();
    void damagedReviewShowsNoWindow();
    void trialBalanceOverAGivenList();
};

// An empty ledger still lists every account with zeros. The note takes its "Ende " form, and the
// summary line reports 0 entries with equal sides.
void LedgerDialogTest::freshBookShowsZeros()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    LedgerDialog dialog(store, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Veltora — Libri i madh"));
    QCOMPARE(child<QTableView>(&dialog, "journalEntries")->model()->rowCount(), 0);
    QCOMPARE(entryNote(dialog), QStringLiteral("Ende asnjë regjistrim. Kontabilizoni një faturë për ta parë këtu."));
    auto *balance = child<QTableWidget>(&dialog, "trialBalance");
    // Ten accounts of a new company plus the totals row, which is why the chart below has 10 rows
    // and the total sits at index 10.
    QCOMPARE(balance->rowCount(), 11);
    // Columns 0 and 1 hold code and name; 2 to 5 are the four amounts. Zero has to appear as
    // "0.00", not as a blank cell, in the totals row as well.
    for (int row = 0; row < 11; ++row)
        for (int column = 2; column < 6; ++column)
            QCOMPARE(balance->item(row, column)->text(), QStringLiteral("0.00"));
    QCOMPARE(balance->item(10, 1)->text(), QStringLiteral("Totali"));
    QCOMPARE(child<QTableWidget>(&dialog, "accountChart")->rowCount(), 10);
    QCOMPARE(rowTexts(child<QTableWidget>(&dialog, "accountChart"), 0),
             (QStringList{QStringLiteral("1000"), QStringLiteral("Arka"), QStringLiteral("Aktiv")}));
    QCOMPARE(child<QLabel>(&dialog, "sectionTitle")->text(),
             QStringLiteral("0 regjistrime   |   Debi 0.00   =   Kredi 0.00 ALL"));
}

// One purchase touches three accounts: 6000 is debited 100.00 and 1400 is debited 20.00, against a
// credit of 120.00 on 2100. Both sides of the totals row therefore reach 120.00, and the other
// accounts keep their zero rows.
void LedgerDialogTest::trialBalanceOfARecoveredPurchase()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    postedPurchase(store, QStringLiteral("B-1"));
    LedgerDialog dialog(store, nullptr);
    auto *balance = child<QTableWidget>(&dialog, "trialBalance");
    const std::vector<QStringList> expected = {
        {"1000", "Arka", "0.00", "0.00", "0.00", "0.00"},
        {"1100", "Banka", "0.00", "0.00", "0.00", "0.00"},
        {"1200", "Klientë", "0.00", "0.00", "0.00", "0.00"},
        {"1300", "Inventari", "0.00", "0.00", "0.00", "0.00"},
        {"1400", "TVSH e zbritshme", "20.00", "0.00", "20.00", "0.00"},
        {"2100", "Detyrime ndaj furnitorëve", "0.00", "120.00", "0.00", "120.00"},
        {"2200", "TVSH për t'u paguar", "0.00", "0.00", "0.00", "0.00"},
        {"3000", "Kapitali", "0.00", "0.00", "0.00", "0.00"},
        {"4000", "Të ardhura nga shitjet", "0.00", "0.00", "0.00", "0.00"},
        {"6000", "Blerje dhe shpenzime", "100.00", "0.00", "100.00", "0.00"},
        {"", "Totali", "120.00", "120.00", "120.00", "120.00"},
    };
    // Compared before the loop because the loop visits only the expected rows and would not notice
    // extra ones.
    QCOMPARE(balance->rowCount(), int(expected.size()));
    for (int row = 0; row < int(expected.size()); ++row)
        QCOMPARE(rowTexts(balance, row), expected[std::size_t(row)]);
    QCOMPARE(child<QLabel>(&dialog, "sectionTitle")->text(),
             QStringLiteral("1 regjistrime   |   Debi 120.00   =   Kredi 120.00 ALL"));
    // Nothing is selected by hand: the dialog opens with its first entry current, so the details
    // are already filled.
    auto *details = child<QTableWidget>(&dialog, "journalDetails");
    QCOMPARE(rowTexts(details, 0), (QStringList{QStringLiteral("6000  Blerje dhe shpenzime"), QStringLiteral("100.00"),
                                                QStringLiteral("0.00")}));
    QCOMPARE(details->item(0, 1)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
}

// Posts a sale, a receipt, a purchase and the purchase's reversal, then checks how the list names
// and orders them and what the note says for a reversal and for an ordinary entry.
void LedgerDialogTest::kindsAndReversalNote()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft sale = postedSale(store, QStringLiteral("S-1"));
    store.recordReceipt(sale.id, 1000, QStringLiteral("1100"), day, QStringLiteral("Arkëtim"),
                        store.paymentSummary(sale.id).movements);
    const InvoiceDraft purchase = postedPurchase(store, QStringLiteral("B-1"));
    // Dated a day after the others, which brings the reversal to the top row.
    store.reverseInvoice(purchase.id, day.addDays(1), QStringLiteral("Gabim"));
    // The ids are created while posting and can't be written as literals. The store's own list
    // supplies them, with row i of the view expected to show journals[i].
    const std::vector<JournalEntry> journals = store.journals();

    LedgerDialog dialog(store, nullptr);
    auto *entries = child<QTableView>(&dialog, "journalEntries");
    QCOMPARE(entries->model()->rowCount(), int(journals.size()));
    QStringList kinds;
    for (int row = 0; row < entries->model()->rowCount(); ++row)
        kinds << cell(entries, row, 2);
    // This is not the posting order: sale, receipt and purchase share one date and are listed as
    // purchase, sale, receipt.
    QCOMPARE(kinds, (QStringList{QStringLiteral("Stornim"), QStringLiteral("Blerje"), QStringLiteral("Shitje"),
                                 QStringLiteral("Arkëtim")}));
    QCOMPARE(cell(entries, 0, 0), QStringLiteral("03.03.2026"));
    QCOMPARE(cell(entries, 0, 1), QStringLiteral("B-1"));
    QCOMPARE(entries->currentIndex().row(), 0);
    // A reversal's note has a third part naming the entry it reverses. Row 2 below is the sale,
    // whose note must end after its id.
    QCOMPARE(entryNote(dialog), journals[0].description + QStringLiteral("\nID: ") + journals[0].id
                                    + QStringLiteral("\nStornon: ") + journals[0].reversalOf);
    // The note and the details follow the current row at once; the checks after this line do not
    // wait for events.
    entries->setCurrentIndex(entries->model()->index(2, 0));
    QCOMPARE(entryNote(dialog), journals[2].description + QStringLiteral("\nID: ") + journals[2].id);
    QCOMPARE(child<QTableWidget>(&dialog, "journalDetails")->rowCount(), int(journals[2].lines.size()));
}

// An empty `refusal` marks a row whose account must be saved, and only then is `stored` compared.
// Refused rows leave `stored` empty.
void LedgerDialogTest::newAccounts_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("stored"); // code|type of the new row
    // The code is cleaned before saving, " ab-1 " to "AB-1", and the type shown as "Aktiv" is
    // stored as "Asset".
    QTest::newRow("trimmed, upper-cased asset") << QStringLiteral(" ab-1 ") << QStringLiteral("Aktiv") << QString()
                                                << QStringLiteral("AB-1|Asset");
    QTest::newRow("expense") << QStringLiteral("6100") << QStringLiteral("Shpenzim") << QString()
                             << QStringLiteral("6100|Expense");
    // A dash is accepted inside a code, as the first row shows, but not as its first character.
    QTest::newRow("leading dash") << QStringLiteral("-x") << QStringLiteral("Aktiv")
                                  << QStringLiteral("Plotësoni kodin, emrin dhe tipin e llogarisë. Kodi: deri 20 "
                                                    "shkronja/numra, pikë ose vizë.")
                                  << QString();
    // 1000 is one of the ten accounts a new company starts with.
    QTest::newRow("code in use") << QStringLiteral("1000") << QStringLiteral("Aktiv")
                                 << QStringLiteral("Ky kod llogarie ekziston tashmë në planin kontabël.") << QString();
}

void LedgerDialogTest::newAccounts()
{
    QFETCH(QString, code);
    QFETCH(QString, type);
    QFETCH(QString, refusal);
    QFETCH(QString, stored);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    postedPurchase(store, QStringLiteral("B-1"));
    LedgerDialog dialog(store, nullptr);
    auto *entries = child<QTableView>(&dialog, "journalEntries");
    QString shown;
    // Has to precede the click, which returns only after the dialog has been answered.
    answerNewAccount(code, QStringLiteral("Llogari prove"), type, &shown);
    child<QPushButton>(&dialog, "addAccount")->click();
    // Reads the company's database directly, so the check does not depend on what the dialog or
    // the store reports.
    const QSqlDatabase raw = company.raw();
    if (refusal.isEmpty()) {
        QCOMPARE(shown, QString());
        QCOMPARE(testsupport::scalarText(raw, QStringLiteral("SELECT code||'|'||type FROM accounts WHERE name='Llogari prove'")),
                 stored);
        // The part before '|' is the code as stored: "AB-1" from "AB-1|Asset", not the " ab-1 "
        // that was typed.
        const QString listed = stored.section(QLatin1Char('|'), 0, 0);
        QVERIFY(!child<QTableWidget>(&dialog, "accountChart")->findItems(listed, Qt::MatchExactly).isEmpty());
        // Ten accounts, the new one and the totals row.
        QCOMPARE(child<QTableWidget>(&dialog, "trialBalance")->rowCount(), 12);
        // Reloading the lists after the save must leave the first entry current.
        QCOMPARE(entries->currentIndex().row(), 0);
    } else {
        // Only the beginning is compared, so the message may go on after the expected text; the
        // full text is printed on failure.
        QVERIFY2(shown.startsWith(refusal), qPrintable(shown));
        // Still the ten initial accounts, so the refused one was not written.
        QCOMPARE(testsupport::rowCount(raw, QStringLiteral("accounts")), 10);
        QCOMPARE(child<QTableWidget>(&dialog, "trialBalance")->rowCount(), 11);
    }
}

// When reading the accounts fails while another entry is chosen, the user gets a message box and
// the note stays with the earlier entry. Two purchases are posted so that there is a second row to
// move to.
void LedgerDialogTest::failingChartReadKeepsTheNote()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    postedPurchase(store, QStringLiteral("B-1"));
    postedPurchase(store, QStringLiteral("B-2"));
    LedgerDialog dialog(store, nullptr);
    const QString before = entryNote(dialog);
    // Done after the dialog has opened, so its first load succeeds and only the next read meets
    // the missing table.
    damage(company, QStringLiteral("accounts"), {QStringLiteral("DROP TABLE accounts")});
    QString title;
    QString text;
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    auto *entries = child<QTableView>(&dialog, "journalEntries");
    entries->setCurrentIndex(entries->model()->index(1, 0));
    // Keeps events running until the box has been answered, since that need not have happened when
    // setCurrentIndex returns.
    QTRY_COMPARE(title, QStringLiteral("Libri nuk u lexua"));
    QVERIFY2(text.contains(QStringLiteral("accounts")), qPrintable(text));
    // The note carries the entry's id, so it would differ had it moved on to the second purchase.
    QCOMPARE(entryNote(dialog), before);
}

// Checks the saved review of a purchase whose two lines are deductible to different degrees,
// opened directly instead of through the ledger dialog.
void LedgerDialogTest::vatReviewOfAPurchase()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft invoice = testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-7"), day,
                                                     {testsupport::invoiceLine(1000, 10000, 2000),
                                                      testsupport::invoiceLine(1000, 5000, 2000)});
    PostingOptions options;
    // One share per invoice line, in line order, where 10000 is 100%. The first line keeps all of
    // its 20.00 VAT; the second has 50.00 × 20% = 10.00, of which half, 5.00, is deductible. The
    // sums are 25.00 deductible and 5.00 not.
    options.basisPoints = {10000, 5000};
    options.reason = QStringLiteral("Përdorim i përzier");
    store.postInvoice(invoice, options);
    QStringList rows;
    QString reason;
    QStringList muted;
    // The widgets are read inside the handler, while the window is open, and copied into locals
    // for the checks that follow. The click at its end closes the window and lets the call below
    // return.
    testsupport::whenShown(QStringLiteral("savedPurchaseVatReview"), [&](QWidget *window) {
        auto *lines = child<QTableWidget>(window, "savedVatLines");
        for (int row = 0; row < lines->rowCount(); ++row)
            rows << testsupport::tableRows(lines).value(row);
        reason = child<QLabel>(window, "savedVatReason")->text();
        muted = testsupport::labelTexts(window, "muted");
        child<QPushButton>(window, "closeSavedVatReview")->click();
    });
    showPurchaseVatReview(store, invoice.id, nullptr);
    QCOMPARE(rows, (QStringList{QStringLiteral("Artikull|20.00|100.00%|20.00|0.00"),
                                QStringLiteral("Artikull|10.00|50.00%|5.00|5.00")}));
    QCOMPARE(reason, QStringLiteral("Arsyeja: Përdorim i përzier"));
    // The remaining checks look for single texts among the muted labels, so neither their order
    // nor further labels matter.
    QVERIFY(muted.contains(QStringLiteral("B-7 / Furnitori")));
    QVERIFY(muted.contains(QStringLiteral("Kosto: 6000 | Detyrimi: 2100 | TVSH: 1400")));
    QVERIFY(muted.contains(QStringLiteral("TVSH e zbritshme: 25.00 | Jo e zbritshme: 5.00 ALL. Rrumbullakim për "
                                          "rresht, versioni 1. Ky është shqyrtim kontabël i ruajtur, jo verifikim fiskal.")));
}

// For a sale the window of the same name opens with a plain notice and no table of lines. The sale
// is the only entry and therefore the current one when the button is clicked.
void LedgerDialogTest::vatReviewOfASale()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    postedSale(store, QStringLiteral("S-1"));
    LedgerDialog dialog(store, nullptr);
    QStringList muted;
    // Starts as true so that the last check fails if the handler never runs.
    bool lines = true;
    testsupport::whenShown(QStringLiteral("savedPurchaseVatReview"), [&](QWidget *window) {
        muted = testsupport::labelTexts(window, "muted");
        lines = window->findChild<QTableWidget *>(QStringLiteral("savedVatLines")) != nullptr;
        static_cast<QDialog *>(window)->reject();
    });
    child<QPushButton>(&dialog, "openSavedVatReview")->click();
    QCOMPARE(muted, (QStringList{QStringLiteral("S-1 / Klienti"), QStringLiteral("Ky shqyrtim vlen për TVSH-në e blerjeve.")}));
    QVERIFY(!lines);
}

// A posted purchase whose saved review has vanished from the file must lead to a message box, and
// the review window must not appear at all.
void LedgerDialogTest::damagedReviewShowsNoWindow()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    postedPurchase(store, QStringLiteral("B-1"));
    // Both tables have triggers to get past, so each is emptied by its own call; the entry itself
    // stays in the ledger for the dialog to show.
    damage(company, QStringLiteral("purchase_vat_lines"), {QStringLiteral("DELETE FROM purchase_vat_lines")});
    damage(company, QStringLiteral("purchase_vat_reviews"), {QStringLiteral("DELETE FROM purchase_vat_reviews")});
    LedgerDialog dialog(store, nullptr);
    bool shown = false;
    // Watches for a window that should not come. If it does, it is still closed, so the test fails
    // instead of hanging.
    testsupport::whenShown(QStringLiteral("savedPurchaseVatReview"), [&](QWidget *window) {
        shown = true;
        static_cast<QDialog *>(window)->reject();
    }, 300);
    QString title;
    QString text;
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    child<QPushButton>(&dialog, "openSavedVatReview")->click();
    QCOMPARE(title, QStringLiteral("TVSH"));
    QCOMPARE(text, QStringLiteral("Mungon shqyrtimi i kërkuar i TVSH-së."));
    // Longer than the 300 of the watch above, so a window that comes late is still noticed and the
    // watch is over before `shown` goes out of scope.
    QTest::qWait(350);
    QVERIFY(!shown);
}

// The balance computed from a list of entries must equal the one the store reads by itself. Sale,
// receipt and purchase together give several accounts movements on both sides.
void LedgerDialogTest::trialBalanceOverAGivenList()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft sale = postedSale(store, QStringLiteral("S-1"));
    store.recordReceipt(sale.id, 2500, QStringLiteral("1000"), day, QString(), store.paymentSummary(sale.id).movements);
    postedPurchase(store, QStringLiteral("B-1"));
    const std::vector<AccountBalance> read = store.trialBalance();
    const std::vector<AccountBalance> given = store.trialBalance(store.journals());
    // The loop indexes both lists by the same i, so their lengths have to agree first.
    QCOMPARE(given.size(), read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        QCOMPARE(given[i].code, read[i].code);
        QCOMPARE(given[i].debit, read[i].debit);
        QCOMPARE(given[i].credit, read[i].credit);
    }
}

VELTORA_TEST(LedgerDialogTest)
#include "ledger_dialog_test.moc"
