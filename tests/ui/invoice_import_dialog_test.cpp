/*
 * Drives the CSV import window through its own widgets against a temporary company and checks the
 * texts it shows and the rows that reach the database. A test builds ImportBooks, which puts a
 * book on disk, and hands runImport a lambda that reads the book, completes preview rows in a
 * nested window and asks for creation. Reading comes first, because completion needs a preview
 * row, and both reading and creation run in the background, so the helpers wait for them. Whatever
 * answers a window or message box is armed before the click that opens it. A failed QCOMPARE
 * inside a lambda leaves only that lambda.
 */
#include "store/invoice_import.h"
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/editor_typing.h"
#include "support/portal_book.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/work.h"
#include "ui/company/invoice_import_dialog.h"
#include "ui/invoices/main_window.h"
#include "ui/kit/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <functional>

using testsupport::child;
using namespace testsupport::portal;

namespace {

// Saved in the company profile and also given to parseSelfCareCsv in readsABook, so the expected
// batch and the window's batch are parsed for the same company.
const QString nipt = QStringLiteral("L12345678B");
// Check text of a row read without errors that has no lines yet. Creation shows the same text as
// its status when such a row is still checked.
const QString notCompleted = QStringLiteral("Plotësoni rreshtat nga dokumenti origjinal; importi nuk i shpik.");
// Check text once the typed lines agree with the book and no earlier invoice resembles the row.
const QString ready = QStringLiteral("Rreshtat përputhen — gati për shqyrtim");

// A company with its profile and a portal book on disk.
struct ImportBooks {
    // Declared before the store, because members are built in this order and the store opens the
    // company's path. Destruction runs the other way, so the store goes first.
    testsupport::TempCompany company;
    InvoiceRepository store{company.path()};
    QString file;

    // The default book holds two invoices, each 100.00 net, 20.00 VAT and 120.00 in total, which
    // is what completeMatching relies on.
    explicit ImportBooks(const QByteArray &bytes = purchases(2))
    {
        // The profile has to be there before the window opens: the window shows its name and
        // number as the active company.
        store.saveCompanyProfile(CompanyProfile{QStringLiteral("Firma"), nipt, QString(), QString(), QString()});
        file = company.write(QStringLiteral("blerjet.csv"), bytes);
    }
    // Counts over the raw connection instead of asking the repository, so the figures show what is
    // stored in the file.
    int count(const QString &table) { return testsupport::rowCount(company.raw(), table); }
};

// Runs the import window, hands it to `act`, and closes it when `act` left it open.
bool runImport(InvoiceRepository &store, const std::function<void(QWidget *)> &act)
{
    // Armed before the window opens, since showInvoiceImport gives back its result only when the
    // window is done. The result is true when drafts were created and false when the window was
    // refused or cancelled.
    testsupport::actThenClose(QStringLiteral("invoiceImportDialog"), act);
    return showInvoiceImport(store, nullptr);
}

void readBook(QWidget *window, const QString &path)
{
    // Puts the path straight into the field, so no file chooser opens. On return the reading has
    // finished, and status and preview can be compared at once.
    child<QLineEdit>(window, "importCsvPath")->setText(path);
    child<QPushButton>(window, "loadImportCsv")->click();
    testsupport::waitForWork(window);
}

QString status(QWidget *window)
{
    return child<QLabel>(window, "importStatus")->text();
}

QString checkText(QWidget *window, int row)
{
    // Column 6 is the check column. A missing cell gives a text of its own, so that a comparison
    // fails with a readable value instead of a null pointer being followed.
    const QTableWidgetItem *item = child<QTableWidget>(window, "importPreview")->item(row, 6);
    return item ? item->text() : QStringLiteral("<no cell>");
}

// Types one line into the completion window the way a user does: a comma in the price.
void typeLine(QWidget *dialog, const QString &price, const QString &vat)
{
    // The new line is taken to be the last row of the model, hence rowCount() - 1. Only columns 1,
    // 4 and 6 are typed (description, price, VAT); the others keep what a new line starts with.
    child<QPushButton>(dialog, "addImportLine")->click();
    auto *table = child<QTableView>(dialog, "importLineTable");
    const int row = table->model()->rowCount() - 1;
    // The first pair spells out its type so that the element type can be deduced; the bare braces
    // after it are then converted to that pair.
    for (const auto &[column, text] : {std::pair{1, QStringLiteral("Mall sipas faturës")}, {4, price}, {6, vat}}) {
        const QModelIndex index = table->model()->index(row, column);
        // The cell is made current and its editor opened before typing, so the text passes through
        // the editor as typed input and is not set on the model directly.
        table->setCurrentIndex(index);
        table->edit(index);
        testsupport::typeIntoCell(text);
    }
}

// Opens the completion window on a row and lets `act` work in it.
void completeRow(QWidget *window, int row, const std::function<void(QWidget *)> &act)
{
    // The button below works on the selected row, so the selection has to come first.
    child<QTableWidget>(window, "importPreview")->selectRow(row);
    testsupport::actThenClose(QStringLiteral("importLinesDialog"), [act](QWidget *dialog) {
        // Typing goes to the active window: the import window may still hold that place.
        dialog->activateWindow();
        // Focus is needed for the keystrokes of typeLine. When the wait runs out the test only
        // warns and goes on, so a later mismatch may have this as its cause.
        if (!QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }))
            qWarning("the completion window did not become active");
        act(dialog);
    });
    // Clicked last: the handler armed above does its work while this click is being handled.
    child<QPushButton>(window, "completeImportRow")->click();
}

// Completes a row of 100.00 net and 20.00 VAT with matching lines.
void completeMatching(QWidget *window, int row)
{
    // The typed line gives 100.00 plus 20.00, the 120.00 of the book's row, so the completion
    // window accepts it. Rows whose amounts were changed in the book would not match.
    completeRow(window, row, [](QWidget *dialog) {
        typeLine(dialog, QStringLiteral("100,00"), QStringLiteral("20"));
        child<QPushButton>(dialog, "acceptImportLines")->click();
    });
}

void create(QWidget *window)
{
    // Returns once the write is over. Callers arm the duplicate review or the closing message box
    // beforehand, because those appear during this call.
    child<QPushButton>(window, "saveImportBatch")->click();
    testsupport::waitForWork(window);
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which Qt Test runs once
// per row. Q_OBJECT in a .cpp file is why the moc output is included at the end.
class InvoiceImportDialogTest : public QObject {
    Q_OBJECT
private slots:
    void readsABook();
    void rowWithErrorsOnlyShowsThem();
    void completedRowIsChecked_data();
    void completedRowIsChecked();
    void completionRefusals_data();
    void completionRefusals();
    void creationRefusals_data();
    void creationRefusals();
    void createsDraftsWithTheirDocument();
    void decimalChoiceClearsTypedLines();
    void fileLimits_data();
    void fileLimits();
    void sidebarRefreshesTheListOnlyAfterAnImport();
    void closingDuringTheWriteCreatesNothing();
    void readingKeepsTheInputsUntilItIsBack();
};

void InvoiceImportDialogTest::readsABook()
{
    // The first invoice carries markup in its party name to test escaping. The second claims a
    // total of 130.00 while 100.00 and 20.00 make 120.00, so it is read with an error.
    const QByteArray bytes = book({header(false), invoice(1, {{Party, QStringLiteral("Alfa <b>B</b>")}}),
                                   invoice(2, {{Total, QStringLiteral("130.00")}})});
    ImportBooks books(bytes);
    // Parses the same bytes directly, so that the error texts expected in the window come from the
    // store and are not copied here.
    const InvoiceImportBatch expected = parseSelfCareCsv(bytes, books.file, nipt, false);
    // Without an error in the second row the joined text would be empty and the comparisons below
    // would prove little.
    QVERIFY(!expected.rows[1].errors.isEmpty());
    runImport(books.store, [&](QWidget *window) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Veltora — Importo nga SelfCare CSV"));
        QCOMPARE(status(window), QStringLiteral("Zgjidhni një skedar. Asnjë e dhënë nuk ruhet gjatë parapamjes."));
        // Creation stays disabled until a book has been read.
        QVERIFY(!child<QPushButton>(window, "saveImportBatch")->isEnabled());
        QVERIFY(testsupport::labelTexts(window, "muted").contains(QStringLiteral("Kompania aktive: Firma / ") + nipt));
        readBook(window, books.file);
        QCOMPARE(status(window), QStringLiteral("2 fatura — Blerje. Plotësoni rreshtat përpara krijimit të drafteve. "
                                                "Asgjë nuk është ruajtur."));
        auto *preview = child<QTableWidget>(window, "importPreview");
        QCOMPARE(testsupport::tableRows(preview),
                 (QStringList{QStringLiteral("|2 / F-1/2024\n05.03.2024|Alfa <b>B</b> / K11111111A|100.00|20.00|120.00|")
                                  + notCompleted,
                              QStringLiteral("|3 / F-2/2024\n05.03.2024|Furnitori sh.p.k. / K11111111A|100.00|20.00|130.00|")
                                  + expected.rows[1].errors.join(u' ')}));
        // A row without errors starts checked. One with errors starts unchecked and disabled, so
        // the user cannot pick it for creation.
        QCOMPARE(preview->item(0, 0)->checkState(), Qt::Checked);
        QVERIFY(preview->item(0, 0)->flags() & Qt::ItemIsEnabled);
        QCOMPARE(preview->item(1, 0)->checkState(), Qt::Unchecked);
        QVERIFY(!(preview->item(1, 0)->flags() & Qt::ItemIsEnabled));
        // Tooltips are rich text: line breaks become br tags, and an empty identifier leaves its
        // label with nothing after it.
        QCOMPARE(preview->item(0, 1)->toolTip(),
                 QStringLiteral("<qt>2 / F-1/2024<br>05.03.2024<br>NIVF: nivf-1<br>NSLF: </qt>"));
        // Here the party's markup must be escaped, or the tooltip would render it as bold text.
        QCOMPARE(preview->item(0, 2)->toolTip(), QStringLiteral("<qt>Alfa &lt;b&gt;B&lt;/b&gt; / K11111111A</qt>"));
        // The check text carries store messages: escaped like the other tooltips.
        QCOMPARE(preview->item(1, 6)->toolTip(), widgets::plainTip(expected.rows[1].errors.join(u' ')));
        // Reading makes the first row current, which is why completion can be used without a
        // selection by the user.
        QCOMPARE(preview->currentRow(), 0);
        QVERIFY(child<QPushButton>(window, "completeImportRow")->isEnabled());
        // Enabled although nothing is completed or confirmed yet: those conditions are checked on
        // the click and reported in the status, as creationRefusals shows.
        QVERIFY(child<QPushButton>(window, "saveImportBatch")->isEnabled());
    });
    // Reading and previewing must leave the database as it was.
    QCOMPARE(books.count(QStringLiteral("invoices")), 0);
}

void InvoiceImportDialogTest::rowWithErrorsOnlyShowsThem()
{
    // The only row has the wrong total, so the row made current after reading is one that cannot
    // be completed.
    ImportBooks books(book({header(false), invoice(1, {{Total, QStringLiteral("130.00")}})}));
    runImport(books.store, [&](QWidget *window) {
        readBook(window, books.file);
        const QString errors = checkText(window, 0);
        // Set up before the click so that it notices any modal window the click opens. An empty
        // title afterwards means none appeared, and the row's errors went to the status instead.
        testsupport::UnexpectedModal guard(500);
        child<QPushButton>(window, "completeImportRow")->click();
        QCOMPARE(guard.title(), QString());
        QCOMPARE(status(window), errors);
    });
}

void InvoiceImportDialogTest::completedRowIsChecked_data()
{
    QTest::addColumn<QString>("earlier"); // the invoice the books already hold
    QTest::addColumn<QString>("expected");
    // The empty value makes saveEarlier store nothing, so matching lines are enough for the row to
    // be ready.
    QTest::newRow("nothing like it") << "" << ready;
    // An identifier already in the books blocks the row, while the likeness in the next case only
    // asks for a review.
    QTest::newRow("its NIVF") << "nivf" << QStringLiteral("Identifikues i regjistruar — bllokuar");
    QTest::newRow("its party, number, date and total") << "same" << QStringLiteral("Dublikatë e mundshme — kërkon shqyrtim");
}

// An invoice of the books like the book's first row: its NIVF, or its party, number, date
// and total.
void saveEarlier(InvoiceRepository &store, const QString &earlier)
{
    if (earlier.isEmpty())
        return;
    InvoiceDraft invoice;
    // With "nivf" the number differs from the book's F-1/2024, so the two invoices agree in the
    // identifier but not in the number. With "same" the identifier is left out and the number
    // agrees.
    invoice.number = earlier == QLatin1String("same") ? QStringLiteral("F-1/2024") : QStringLiteral("E-1");
    invoice.supplier = QStringLiteral("Furnitori sh.p.k.");
    invoice.nipt = QStringLiteral("K11111111A");
    invoice.date = invoice.dueDate = QDate(2024, 3, 5);
    if (earlier == QLatin1String("nivf"))
        invoice.externalNivf = QStringLiteral("nivf-1");
    // The line comes to the same total as the book's first row, which the "same" case needs in
    // order to count as a possible duplicate.
    invoice.lines = {accounting::InvoiceLine{"", "Mall", "copë", 1000, 10000, 0, 2000, "", ""}};
    store.save(invoice, {});
}

void InvoiceImportDialogTest::completedRowIsChecked()
{
    QFETCH(QString, earlier);
    QFETCH(QString, expected);
    ImportBooks books;
    // Saved before the import window opens, so the row's check finds it in the books.
    saveEarlier(books.store, earlier);
    runImport(books.store, [&](QWidget *window) {
        readBook(window, books.file);
        // Only the first row is completed; the second must still read as not completed, since
        // completing one row leaves the others alone.
        completeMatching(window, 0);
        QCOMPARE(checkText(window, 0), expected);
        QCOMPARE(checkText(window, 1), notCompleted);
    });
}

void InvoiceImportDialogTest::completionRefusals_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QDate>("due");
    QTest::addColumn<QString>("message"); // empty: the store's own words
    // The invoice is dated 5 March 2024, so 4 March is one day too early. The lines themselves
    // match, which leaves the date as the only reason to refuse.
    QTest::newRow("due before the issue date") << "100,00" << QDate(2024, 3, 4)
                                               << QStringLiteral("Afati nuk mund të jetë para datës së faturës.");
    // A due date equal to the issue date leaves the price as the only reason: 90 net against
    // 100.00 in the book.
    QTest::newRow("lines short of the book") << "90" << QDate(2024, 3, 5) << QString();
}

void InvoiceImportDialogTest::completionRefusals()
{
    QFETCH(QString, price);
    QFETCH(QDate, due);
    QFETCH(QString, message);
    ImportBooks books;
    runImport(books.store, [&](QWidget *window) {
        readBook(window, books.file);
        // Declared outside the inner lambda because the message box fills them while the
        // completion window is open, and they are compared after it has closed.
        QString title;
        QString text;
        bool stayedOpen = false;
        completeRow(window, 0, [&](QWidget *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Veltora — Plotëso faturën e importuar"));
            typeLine(dialog, price, QStringLiteral("20"));
            child<QDateEdit>(dialog, "importDueDate")->setDate(due);
            // Armed before the accept button is clicked, since the refusal opens a message box
            // during that click.
            testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
            child<QPushButton>(dialog, "acceptImportLines")->click();
            // Read straight after the click: a refusal must keep the window open with its typed
            // line, so the user can correct it.
            stayedOpen = dialog->isVisible();
            QCOMPARE(child<QTableView>(dialog, "importLineTable")->model()->rowCount(), 1);
            // Leaves without accepting, so the row in the preview must not change. The cast is
            // needed because the handler receives a plain QWidget, which has no reject().
            static_cast<QDialog *>(dialog)->reject();
        });
        QCOMPARE(title, QStringLiteral("Plotësimi"));
        if (!message.isEmpty())
            QCOMPARE(text, message);
        else
            QVERIFY(!text.isEmpty());
        QVERIFY(stayedOpen);
        // The draft kept what it held: the row is as it was read.
        QCOMPARE(checkText(window, 0), notCompleted);
    });
}

void InvoiceImportDialogTest::creationRefusals_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("completed"); // rows completed, from the first
    QTest::addColumn<bool>("uncheck");  // every row unchecked
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("expected"); // the status; empty: as the reading left it
    QTest::newRow("without confirmation") << false << 2 << false << "" << QStringLiteral("Konfirmoni kompaninë dhe monedhën ALL.");
    // The second row stays checked from the reading and has no lines. It stops the whole creation,
    // including the first row, which is ready.
    QTest::newRow("a checked row never completed") << true << 1 << false << "" << notCompleted;
    QTest::newRow("nothing checked") << true << 2 << true << ""
                                     << QStringLiteral("Zgjidhni të paktën një faturë të plotësuar.");
    // Closing the review is a silent way out: the status still holds the text it had after
    // reading.
    QTest::newRow("the duplicate review closed") << true << 2 << false << "same" << QString();
}

void InvoiceImportDialogTest::creationRefusals()
{
    QFETCH(bool, confirm);
    QFETCH(int, completed);
    QFETCH(bool, uncheck);
    QFETCH(QString, earlier);
    QFETCH(QString, expected);
    ImportBooks books;
    saveEarlier(books.store, earlier);
    // Counted after saveEarlier, so the baseline is 1 in the duplicate case and 0 in the others.
    const int invoices = books.count(QStringLiteral("invoices"));
    bool reviewed = false;
    const bool created = runImport(books.store, [&](QWidget *window) {
        readBook(window, books.file);
        // Kept before any row is completed, for the case that expects the status to be unchanged.
        const QString read = status(window);
        for (int row = 0; row < completed; ++row)
            completeMatching(window, row);
        child<QCheckBox>(window, "confirmImportContext")->setChecked(confirm);
        auto *preview = child<QTableWidget>(window, "importPreview");
        // Unchecks completed rows as well, so nothing is left to create even though both have
        // valid lines.
        if (uncheck)
            for (int row = 0; row < preview->rowCount(); ++row)
                preview->item(row, 0)->setCheckState(Qt::Unchecked);
        // The review is awaited only where an earlier invoice exists. The handler records that it
        // appeared and closes it without approving the duplicate.
        if (!earlier.isEmpty())
            testsupport::whenShown(QStringLiteral("invoiceDuplicateDialog"), [&](QWidget *review) {
                reviewed = true;
                child<QPushButton>(review, "closeDuplicateReview")->click();
            });
        testsupport::UnexpectedModal guard(earlier.isEmpty() ? 1000 : 3000);
        create(window);
        QCOMPARE(guard.title(), QString());
        // A refusal leaves the import window open, unlike a successful creation, which closes it.
        QVERIFY(window->isVisible());
        QCOMPARE(status(window), expected.isEmpty() ? read : expected);
    });
    QVERIFY(!created);
    // The review must appear exactly when the books hold a similar invoice, and not in the other
    // cases.
    QCOMPARE(reviewed, !earlier.isEmpty());
    // No draft and no attached document may remain from a refused creation.
    QCOMPARE(books.count(QStringLiteral("invoices")), invoices);
    QCOMPARE(books.count(QStringLiteral("evidence_attachments")), 0);
}

void InvoiceImportDialogTest::createsDraftsWithTheirDocument()
{
    ImportBooks books;
    QString title;
    QString text;
    const bool created = runImport(books.store, [&](QWidget *window) {
        readBook(window, books.file);
        completeMatching(window, 0);
        completeMatching(window, 1);
        child<QCheckBox>(window, "confirmImportContext")->setChecked(true);
        // Success ends with a message box, so its answer has to be ready before create() starts.
        testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
        create(window);
        QVERIFY(!window->isVisible());
    });
    QVERIFY(created);
    QCOMPARE(title, QStringLiteral("Importi"));
    QCOMPARE(text, QStringLiteral("U krijuan 2 drafte. Burimi CSV është ruajtur te dokumentet mbështetëse. "
                                  "Asnjë faturë nuk u kontabilizua."));
    // For each draft this reads the number of journal entries, where 0 means it was not posted,
    // and the names of its attached documents. Sorting by number makes the order independent of
    // how the drafts were written.
    QSqlQuery rows(books.company.raw());
    QVERIFY(rows.exec(QStringLiteral(
        "SELECT i.number,i.notes,i.total,(SELECT count(*) FROM journal_entries j WHERE j.invoice_id=i.id),"
        "(SELECT group_concat(e.name) FROM evidence_attachments e WHERE e.invoice_id=i.id) FROM invoices i "
        "ORDER BY i.number")));
    QStringList found;
    while (rows.next())
        found << QStringLiteral("%1|%2|%3|%4|%5").arg(rows.value(0).toString(), rows.value(1).toString(),
                                                     rows.value(2).toString(), rows.value(3).toString(),
                                                     rows.value(4).toString());
    const QString note = QStringLiteral("\nImport nga blerjet.csv / rreshti %1. Kontrolloni afatin e pagesës dhe "
                                        "trajtimin kontabël para kontabilizimit.");
    QCOMPARE(found, (QStringList{QStringLiteral("F-1/2024|") + note.arg(2) + QStringLiteral("|12000|0|blerjet.csv"),
                                 QStringLiteral("F-2/2024|") + note.arg(3) + QStringLiteral("|12000|0|blerjet.csv")}));
}

void InvoiceImportDialogTest::decimalChoiceClearsTypedLines()
{
    ImportBooks books;
    runImport(books.store, [&](QWidget *window) {
        readBook(window, books.file);
        completeMatching(window, 0);
        QCOMPARE(checkText(window, 0), ready);
        child<QCheckBox>(window, "confirmImportContext")->setChecked(true);
        // Another decimal sign changes how the amounts are read, so the preview, the confirmation
        // and both buttons must fall back to the state before reading.
        child<QComboBox>(window, "importDecimal")->setCurrentIndex(1);
        QCOMPARE(child<QTableWidget>(window, "importPreview")->rowCount(), 0);
        QVERIFY(!child<QCheckBox>(window, "confirmImportContext")->isChecked());
        QVERIFY(!child<QPushButton>(window, "completeImportRow")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "saveImportBatch")->isEnabled());
        // Going back to the first choice restores nothing by itself; the book has to be read
        // again.
        child<QComboBox>(window, "importDecimal")->setCurrentIndex(0);
        child<QPushButton>(window, "loadImportCsv")->click();
        testsupport::waitForWork(window);
        // The row completed earlier is not remembered: after the second reading it needs its lines
        // again.
        QCOMPARE(checkText(window, 0), notCompleted);
    });
}

void InvoiceImportDialogTest::fileLimits_data()
{
    QTest::addColumn<qint64>("size"); // -1: no file
    QTest::addColumn<QString>("expected");
    QTest::newRow("no file") << qint64(-1) << QStringLiteral("Skedari nuk u lexua.");
    // 2 MiB is 2097152 bytes. This file is one byte over and the next two bytes over, and the two
    // get different messages.
    QTest::newRow("2097153 bytes") << qint64(2097153) << QStringLiteral("Zgjidhni CSV UTF-8 deri në 2 MiB.");
    QTest::newRow("2097154 bytes") << qint64(2097154)
                                   << QStringLiteral("Skedari është tepër i madh, ndryshoi ose nuk u lexua plotësisht.");
}

void InvoiceImportDialogTest::fileLimits()
{
    QFETCH(qint64, size);
    QFETCH(QString, expected);
    const QByteArray one = purchases(1);
    // Pads a valid book with line feeds to exactly the wanted size, so the size is what decides.
    // For the missing file a normal book is still written, but not read.
    ImportBooks books(size < 0 ? one : one + QByteArray(size - one.size(), '\n'));
    runImport(books.store, [&](QWidget *window) {
        readBook(window, size < 0 ? books.company.path(QStringLiteral("missing.csv")) : books.file);
        QCOMPARE(status(window), expected);
        QCOMPARE(child<QTableWidget>(window, "importPreview")->rowCount(), 0);
        QVERIFY(!child<QPushButton>(window, "saveImportBatch")->isEnabled());
    });
}

void InvoiceImportDialogTest::sidebarRefreshesTheListOnlyAfterAnImport()
{
    ImportBooks books(purchases(1));
    MainWindow main(books.company.path(), false, false, false);
    main.show();
    auto *list = child<QListWidget>(&main, "drafts");
    // The invoice number is the part of the row text before the first space.
    const auto listed = [list] {
        QStringList numbers;
        for (int row = 0; row < list->count(); ++row)
            numbers << list->item(row)->text().section(u' ', 0, 0);
        return numbers;
    };
    auto *entry = child<QPushButton>(&main, "invoiceImport");
    QCOMPARE(entry->text(), QStringLiteral("Importo SelfCare CSV…"));
    QVERIFY(!entry->icon().isNull());
    // Taken before another draft is stored, to show below that cancelling the import does not
    // rebuild the list.
    const QStringList before = listed();
    // Another window's draft: the list learns of it only when it is rebuilt.
    saveEarlier(books.store, QStringLiteral("nivf"));
    // Set up before the entry is clicked, because the import window opens and closes within that
    // click.
    testsupport::whenShown(QStringLiteral("invoiceImportDialog"),
                           [](QWidget *window) { child<QPushButton>(window, "cancelImport")->click(); });
    entry->click();
    // The stored E-1 is still absent: a cancelled import leaves the list as it was.
    QCOMPARE(listed(), before);

    testsupport::whenShown(QStringLiteral("invoiceImportDialog"), [&](QWidget *window) {
        // The book's invoice with a NIVF of its own: the other draft holds nivf-1.
        books.company.write(QStringLiteral("blerjet.csv"), book({header(false), invoice(2)}));
        readBook(window, books.file);
        completeMatching(window, 0);
        child<QCheckBox>(window, "confirmImportContext")->setChecked(true);
        testsupport::answerMessageBox(QMessageBox::Ok);
        create(window);
    });
    entry->click();
    // The import rebuilds the list, which now shows both the new draft and E-1, the latest save
    // first.
    QCOMPARE(listed(), (QStringList{QStringLiteral("F-2/2024"), QStringLiteral("E-1")}));
}

// The window closed while its drafts wait to be committed: nothing is created, and the
// import reports nothing created.
void InvoiceImportDialogTest::closingDuringTheWriteCreatesNothing()
{
    ImportBooks books;
    // Starts as true so that the check at the end passes only if runImport really returned false.
    bool created = true;
    {
        // Holds the background work at the commit, which leaves time to close the window in
        // between. The inner block ends the hold before settle() is called.
        testsupport::HeldWork held(BackgroundWork::Point::Commit);
        created = runImport(books.store, [&](QWidget *window) {
            readBook(window, books.file);
            completeMatching(window, 0);
            completeMatching(window, 1);
            child<QCheckBox>(window, "confirmImportContext")->setChecked(true);
            // Clicked directly instead of through create(), whose wait would be for work that is
            // being held.
            child<QPushButton>(window, "saveImportBatch")->click();
            QVERIFY(held.reached());
            QCOMPARE(child<QLabel>(window, "workProgressText")->text(), QStringLiteral("Po krijohen draftet…"));
            child<QPushButton>(window, "cancelImport")->click();
        });
    }
    // The released work has to come to its end before counting; otherwise the zeros could merely
    // mean that it had not written yet.
    QVERIFY(BackgroundWork::settle(30000));
    QVERIFY(!created);
    QCOMPARE(books.count(QStringLiteral("invoices")), 0);
    QCOMPARE(books.count(QStringLiteral("evidence_attachments")), 0);
}

// While the book is read its inputs cannot change under the reading; the rows come once.
void InvoiceImportDialogTest::readingKeepsTheInputsUntilItIsBack()
{
    ImportBooks books;
    runImport(books.store, [&](QWidget *window) {
        testsupport::HeldWork held(BackgroundWork::Point::Start);
        // The steps of readBook without its wait, since the reading is held at its start until
        // release().
        child<QLineEdit>(window, "importCsvPath")->setText(books.file);
        auto *load = child<QPushButton>(window, "loadImportCsv");
        load->click();
        QVERIFY(held.reached());
        // The name is passed as the failure message, so a failing run tells which input was still
        // enabled.
        for (const char *name : {"importCsvPath", "importDecimal", "loadImportCsv", "chooseImportCsv",
                                 "confirmImportContext", "saveImportBatch"})
            QVERIFY2(!child<QWidget>(window, name)->isEnabled(), name);
        // Emits the signal itself because click() does nothing on a disabled button; this way the
        // handler behind it is reached.
        emit load->clicked(); // refused while the first reading runs
        // Released before waiting, or the wait would be for work that cannot go on.
        held.release();
        testsupport::waitForWork(window);
        // Two invoices give two rows: the second request neither added rows nor left the window
        // locked.
        QCOMPARE(child<QTableWidget>(window, "importPreview")->rowCount(), 2);
        QVERIFY(child<QLineEdit>(window, "importCsvPath")->isEnabled());
        QVERIFY(child<QPushButton>(window, "saveImportBatch")->isEnabled());
        QCOMPARE(status(window), QStringLiteral("2 fatura — Blerje. Plotësoni rreshtat përpara krijimit të drafteve. "
                                                "Asgjë nuk është ruajtur."));
    });
}

VELTORA_TEST(InvoiceImportDialogTest)
#include "invoice_import_dialog_test.moc"
