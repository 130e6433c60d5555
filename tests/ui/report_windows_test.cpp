/*
 * Follows the paths by which report windows open one another: the printed invoice, the editor's
 * print button, the review of duplicates, the external references and the VAT reconciliation. The
 * windows are modal, so the call that opens one returns only after it is closed. Each test
 * therefore first arranges a reader, which copies what the window shows into a plain record, may
 * act on the window and then closes it. The checks run afterwards on the records, mostly against
 * reports built directly from the same store.
 */
#include "store/invoice_repository.h"
#include "store/vat_reconciliation.h"
#include "support/dialogs.h"
#include "support/editor_typing.h"
#include "support/posting_fixture.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/work.h"
#include "ui/invoices/external_invoice_dialog.h"
#include "ui/invoices/main_window.h"
#include "ui/kit/report_view.h"
#include "ui/reports/report_windows.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <functional>

using testsupport::child;

namespace {

// The invoice day lies before the cutoff, so the reconciliation up to the cutoff includes the
// invoices.
const QDate invoiceDay(2026, 3, 2);
const QDate cutoff(2026, 3, 31);

// What a report window showed: its title, the texts of its labels, its table's first cells.
struct Shown {
    // Stays false when no window came up, which tells a missing window from one with empty texts.
    bool opened = false;
    QString title;
    QString heading;  // the "title" label
    QString subtitle; // the first "muted" label
    QStringList firstColumn;
};

Shown read(QWidget *window)
{
    Shown seen;
    seen.opened = true;
    seen.title = window->windowTitle();
    seen.heading = child<QLabel>(window, "title")->text();
    // value(0) gives an empty text when the window has no such label, where an index would be out
    // of range.
    seen.subtitle = testsupport::labelTexts(window, "muted").value(0);
    auto *table = child<QTableWidget>(window, "reportTable");
    for (int row = 0; row < table->rowCount(); ++row)
        seen.firstColumn << (table->item(row, 0) ? table->item(row, 0)->text() : QString());
    return seen;
}

void doubleClick(QWidget *window, int row)
{
    // Sends the table's signal directly instead of moving the mouse. The row need not be visible
    // or even exist, which the reconciliation test uses to try a row past the end.
    emit child<QTableWidget>(window, "reportTable")->cellDoubleClicked(row, 0);
}

// Records the next report window over `under` (any window when null) and closes it.
void readNextWindow(QWidget *under, Shown *seen, std::function<void(QWidget *)> then = {})
{
    // Has to be called before the action that opens the window. The record is written later
    // through the pointer, so it must live until that action has returned.
    testsupport::whenModalOver(under, [seen, then](QWidget *window) {
        *seen = read(window);
        // Runs while the window is still open, so it can arrange a further reader and open a
        // window on top. Only after it has returned does reject() end this window and let the
        // blocked caller go on.
        if (then)
            then(window);
        static_cast<QDialog *>(window)->reject();
    });
}

// The row of the report whose link is an invoice (or, with `account`, an account only).
int linkedRow(const Report &report, bool account)
{
    for (int row = 0; row < int(report.rows.size()); ++row) {
        const ReportRow &r = report.rows[std::size_t(row)];
        // A row that carries both an invoice and an account counts as an invoice row, so the
        // account search asks for an empty invoice id as well. The first match wins, and -1 means
        // that there is none.
        if (account ? r.invoiceId.isEmpty() && !r.account.isEmpty() : !r.invoiceId.isEmpty())
            return row;
    }
    return -1;
}

InvoiceDraft postedPurchase(InvoiceRepository &store, const QString &number)
{
    // One unit at 100.00 with 20 % VAT, so 20.00 of VAT. The number is the only thing in which two
    // such purchases differ by their input.
    return testsupport::postSaved(store, testsupport::savedInvoice(store, InvoiceDirection::Purchase, number,
                                                                   invoiceDay,
                                                                   {testsupport::invoiceLine(1000, 10000, 2000)}));
}

} // namespace

class ReportWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void printableInvoiceCarriesTheCompanyHeading_data();
    void printableInvoiceCarriesTheCompanyHeading();
    void editorSavesADraftBeforePrinting_data();
    void editorSavesADraftBeforePrinting();
    void duplicateReviewOpensTheChosenInvoice();
    void referencesWindowOpensTheOriginal();
    void reconciliationOpensInvoicesAndAccountActivity();
};

void ReportWindowsTest::printableInvoiceCarriesTheCompanyHeading_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("taxId");
    QTest::addColumn<QString>("heading"); // the line put before the builder's subtitle
    // With no company data no line is put before the subtitle, not even an empty one. The tax
    // number follows the name on the same line, not on one of its own.
    QTest::newRow("empty profile") << "" << "" << "";
    QTest::newRow("a name only") << "Veltora Shpk" << "" << "Veltora Shpk";
    QTest::newRow("name and NIPT") << "Veltora Shpk" << "L12345678A" << "Veltora Shpk  |  NIPT: L12345678A";
}

void ReportWindowsTest::printableInvoiceCarriesTheCompanyHeading()
{
    QFETCH(QString, name);
    QFETCH(QString, taxId);
    QFETCH(QString, heading);
    InvoiceDraft invoice;
    invoice.number = QStringLiteral("BL-7");
    invoice.supplier = QStringLiteral("Furnitori <b>A</b>");
    invoice.date = invoiceDay;
    invoice.dueDate = invoiceDay;
    invoice.lines = {testsupport::invoiceLine(2000, 5000, 2000)};
    CompanyProfile profile;
    profile.name = name;
    profile.taxId = taxId;
    // The expected texts come from the report builder itself, so the test fixes the heading that
    // the window adds and not the builder's wording.
    const Report built = invoiceReport(invoice);

    Shown seen;
    bool stayed = false;
    // Passing null accepts any window, as the print window is opened without a parent here.
    readNextWindow(nullptr, &seen, [&](QWidget *window) {
        doubleClick(window, 0); // an invoice line: no drill-down
        // Lets anything the double click may have queued take place before the test looks whether
        // this window is still the one in front.
        QApplication::processEvents();
        stayed = QApplication::activeModalWidget() == window;
    });
    showInvoicePrint(invoice, profile, nullptr);
    QVERIFY(seen.opened);
    QCOMPARE(seen.title, QStringLiteral("Veltora - Printimi i faturës"));
    QCOMPARE(seen.heading, built.title);
    QCOMPARE(seen.subtitle, heading.isEmpty() ? built.subtitle : heading + QLatin1Char('\n') + built.subtitle);
    QCOMPARE(seen.firstColumn.size(), int(built.rows.size()));
    QVERIFY(stayed);
}

void ReportWindowsTest::editorSavesADraftBeforePrinting_data()
{
    QTest::addColumn<bool>("posted");
    QTest::addColumn<QString>("revision"); // after printing
    // The saved draft is at revision 1. Printing saves it even without a change, which makes 2,
    // while a posted invoice is not saved again and keeps 1.
    QTest::newRow("a draft is saved, unchanged as it is") << false << "2";
    QTest::newRow("a posted invoice is printed as loaded") << true << "1";
}

void ReportWindowsTest::editorSavesADraftBeforePrinting()
{
    QFETCH(bool, posted);
    QFETCH(QString, revision);
    testsupport::TempCompany company;
    QString id;
    {
        InvoiceRepository store(company.path());
        CompanyProfile profile;
        profile.name = QStringLiteral("Veltora Shpk");
        store.saveCompanyProfile(profile);
        const InvoiceDraft saved = testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("BL-1"),
                                                             invoiceDay, {testsupport::invoiceLine(1000, 10000, 2000)});
        id = posted ? testsupport::postSaved(store, saved).id : saved.id;
    }
    auto main = testsupport::openWindow(company.path());
    main->openInvoiceById(id);
    Shown seen;
    readNextWindow(main.get(), &seen);
    child<QPushButton>(main.get(), "invoicePrint")->click();
    QVERIFY(seen.opened);
    QCOMPARE(seen.title, QStringLiteral("Veltora - Printimi i faturës"));
    QVERIFY2(seen.subtitle.startsWith(QStringLiteral("Veltora Shpk\n")), qPrintable(seen.subtitle));
    // The books hold a single invoice, so the query needs no condition. It reads the stored value
    // and not what the editor shows.
    QCOMPARE(testsupport::scalarText(company.raw(), QStringLiteral("SELECT revision FROM invoices")), revision);
}

void ReportWindowsTest::duplicateReviewOpensTheChosenInvoice()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    postedPurchase(store, QStringLiteral("BL-1"));
    const InvoiceDraft second = postedPurchase(store, QStringLiteral("BL-2"));
    InvoiceDuplicateCheck check;
    // The check is put together by hand from both invoices, so the review has two rows to choose
    // from without a search for duplicates.
    for (const DraftSummary &summary : store.list()) {
        InvoiceDuplicateCandidate candidate;
        candidate.id = summary.id;
        candidate.number = summary.number;
        candidate.status = summary.status;
        check.candidates.push_back(candidate);
    }
    // The order of list() is not assumed: the row of BL-2 is found by its id. The row in the table
    // is taken to be the position among the candidates.
    const int chosen = check.candidates[0].id == second.id ? 0 : 1;
    check.signature = QString(64, QLatin1Char('a'));
    Shown seen;
    testsupport::whenShown(QStringLiteral("invoiceDuplicateDialog"), [&](QWidget *review) {
        child<QTableWidget>(review, "invoiceDuplicateRows")->selectRow(chosen);
        // Arranged within the review and before its button is pressed, since that click blocks
        // until the invoice window is closed. Only then is the review itself rejected, which lets
        // reviewInvoiceDuplicates return.
        readNextWindow(review, &seen);
        child<QPushButton>(review, "viewDuplicateInvoice")->click();
        static_cast<QDialog *>(review)->reject();
    });
    InvoiceDuplicateDecision decision;
    reviewInvoiceDuplicates(store, check, decision, nullptr, true);
    QVERIFY(seen.opened);
    QCOMPARE(seen.heading, invoiceReport(store.load(second.id)).title);
}

void ReportWindowsTest::referencesWindowOpensTheOriginal()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft original;
    original.number = QStringLiteral("BL-1");
    original.supplier = QStringLiteral("Furnitori");
    original.nipt = QStringLiteral("K11111111A");
    original.externalNivf = QStringLiteral("NIVF-1");
    original.date = invoiceDay;
    original.dueDate = invoiceDay;
    original.lines = {testsupport::invoiceLine(1000, 10000, 2000)};
    store.save(original, {});
    InvoiceDraft correction = original;
    // The copy was taken after saving, so it has the original's id and revision. Both are reset to
    // make it a new invoice, and its NIVF is cleared so that only the original answers to NIVF-1.
    correction.id.clear();
    correction.revision = 0;
    correction.number = QStringLiteral("BL-2");
    correction.externalNivf.clear();
    Shown seen;
    testsupport::whenShown(QStringLiteral("externalInvoiceDialog"), [&](QWidget *window) {
        // Typed in small letters while the stored one is in capitals: the original has to be found
        // all the same.
        child<QLineEdit>(window, "externalOriginalNivf")->setText(QStringLiteral("nivf-1"));
        readNextWindow(window, &seen);
        child<QPushButton>(window, "openOriginalInvoice")->click();
        static_cast<QDialog *>(window)->reject();
    });
    editExternalInvoiceReferences(store, correction, nullptr);
    QVERIFY(seen.opened);
    QCOMPARE(seen.heading, invoiceReport(store.load(original.id)).title);
}

void ReportWindowsTest::reconciliationOpensInvoicesAndAccountActivity()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    CompanyProfile profile;
    profile.name = QStringLiteral("Veltora Shpk");
    store.saveCompanyProfile(profile);
    const InvoiceDraft invoice = testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("BL-1"),
                                                           invoiceDay, {testsupport::invoiceLine(1000, 10000, 2000)});
    PostingOptions recovered;
    recovered.recoverVat = true; // so that the VAT account has an entry to open
    store.postInvoice(invoice, recovered);
    // The same reports as the windows will show are built beforehand, to learn which rows carry
    // links and what the windows should say. The start in year 1 takes in everything up to the
    // cutoff.
    const Report reconciliation =
        vatReconciliation(store, InvoiceDirection::Purchase, QDate(1, 1, 1), cutoff, {}).report;
    const int invoiceRow = linkedRow(reconciliation, false);
    const int accountRow = linkedRow(reconciliation, true);
    QVERIFY(invoiceRow >= 0);
    QVERIFY(accountRow >= 0);
    const QString account = reconciliation.rows[std::size_t(accountRow)].account;
    const Report activity = accountActivityReport(store, account, QDate(1, 1, 1), cutoff);
    const int entryRow = linkedRow(activity, false);
    QVERIFY(entryRow >= 0);

    Shown window, printed, opened, printedFromActivity;
    // Three levels of windows are nested here. The reconciliation opens the invoice, then the
    // account's activity, and the activity opens the invoice once more. Each reader is arranged
    // just before the double click that needs it, so that it catches that window and no other.
    readNextWindow(nullptr, &window, [&](QWidget *prepared) {
        readNextWindow(prepared, &printed);
        doubleClick(prepared, invoiceRow);
        readNextWindow(prepared, &opened, [&](QWidget *activityWindow) {
            readNextWindow(activityWindow, &printedFromActivity);
            doubleClick(activityWindow, entryRow);
        });
        doubleClick(prepared, accountRow); // built on the window's worker, then shown
        // Unlike the invoice, the activity is not shown within the double click. Without this wait
        // the reader could still be pending when the reconciliation window closes.
        testsupport::waitForWork(prepared);
        doubleClick(prepared, int(reconciliation.rows.size())); // past the rows: nothing
    });
    // This call has no start date, and its result still has to match the report built from year 1.
    showVatReconciliation(store, vatReconciliationReport(store, InvoiceDirection::Purchase, cutoff, {}), cutoff,
                          nullptr);

    QCOMPARE(window.title, reconciliation.title);
    QCOMPARE(window.subtitle, QStringLiteral("Veltora Shpk\n") + reconciliation.subtitle);
    QCOMPARE(window.firstColumn.size(), int(reconciliation.rows.size()));
    QCOMPARE(printed.title, QStringLiteral("Veltora - Printimi i faturës"));
    QCOMPARE(printed.heading, invoiceReport(store.load(invoice.id)).title);
    QCOMPARE(opened.title, activity.title);
    // The activity shows the builder's subtitle as it is, while the reconciliation window above
    // has the company's name on a line before it.
    QCOMPARE(opened.subtitle, activity.subtitle);
    QCOMPARE(opened.firstColumn.size(), int(activity.rows.size()));
    QCOMPARE(printedFromActivity.heading, invoiceReport(store.load(invoice.id)).title);
}

VELTORA_TEST(ReportWindowsTest)
#include "report_windows_test.moc"
