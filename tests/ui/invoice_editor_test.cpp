/*
 * Drives the invoice editor window through Qt Test as a user would, with keys, clicks and answered
 * message boxes, and checks both what the window shows and what the store holds afterwards. Each
 * test body works in its own temporary company, so no invoice passes from one test or data row to
 * the next. Where a modal box or dialog is expected, its answer is armed before the action that
 * opens it, because that action does not return until the box is closed. Stored results are read
 * through a separate repository or a raw query on the same company, which keeps them independent
 * of the window's own memory.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/editor_typing.h"
#include "support/number_faults.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/invoices/invoice_model.h"
#include "ui/invoices/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <memory>

using testsupport::child;
using testsupport::clickItem;
using testsupport::listItem;
using testsupport::openWindow;
using testsupport::paperLine;
using testsupport::sample;
using testsupport::stateText;
using testsupport::typeIntoCell;
using testsupport::typePurchase;
using testsupport::typeText;

namespace {

} // namespace

// Qt Test runs the private slots as test functions, in the order declared here. A slot whose name
// ends in _data is not a test: it fills the table for the slot of the same name without the
// suffix, and that slot then runs once per row, so the two names must change together.
class InvoiceEditorTest : public QObject {
    Q_OBJECT
private slots:
    void typedPurchaseIsSavedAndReloaded();
    void refusedCellValueStopsOneSave();
    void cellEditorsMarkWhatTheyRefuse_data();
    void cellEditorsMarkWhatTheyRefuse();
    void cellTextsTypedOrPasted_data();
    void cellTextsTypedOrPasted();
    void tabWalksThePageAndLeavesTheNotes();
    void unsavedChangesQuestion_data();
    void unsavedChangesQuestion();
    void changeInAnotherStoreRefusesSave();
    void blockingDuplicateIsRefused();
    void duplicateKeptWithReasonIsStored();
    void duplicateReviewClosedSavesNothing();
    void decisionFromCheckActionServesTheSave();
    void lineKeysAddAndRemoveLines();
    void draftStateTexts();
    void postedStateTexts_data();
    void postedStateTexts();
    void headerFieldsStopAt250Characters();
    void refusedDisplayKeepsTheShownInvoice();
    void foreignPaymentTextSurvivesASave();
};

void InvoiceEditorTest::typedPurchaseIsSavedAndReloaded()
{
    // Locals are destroyed in reverse order, so the company is declared before any window or
    // repository that works in it. The other tests keep the same order.
    testsupport::TempCompany company;
    {
        // The inner block destroys this window before the store is read. What is found afterwards
        // must therefore have been written by the save, not held by a living editor.
        auto window = openWindow(company.path());
        typePurchase(*window, QStringLiteral("BL-1"));
        QCOMPARE(stateText(*window), QStringLiteral("Ndryshime të paruajtura"));
        QCOMPARE(child<QLabel>(window.get(), "grandTotal")->text(), QStringLiteral("1200.00"));
        child<QPushButton>(window.get(), "saveDraft")->click();
        QCOMPARE(stateText(*window), QStringLiteral("Draft i ruajtur"));
        QListWidgetItem *item = listItem(*window, QStringLiteral("BL-1  /  Draft"));
        // This check has to come before the item is used: on failure the macro returns from the
        // test, where the next line would go through a null pointer.
        QVERIFY2(item, "the saved invoice is not listed");
        QCOMPARE(item->text(), QStringLiteral("BL-1  /  Draft\nFurnitori A\n1200.00 ALL"));
        QCOMPARE(item->toolTip(), QStringLiteral("02.03.2026"));
    }

    InvoiceRepository store(company.path());
    const std::vector<DraftSummary> rows = store.list();
    // Checked before rows[0] is read, for an empty list has no first element. The first save gives
    // revision 1; later tests count on from that number to tell whether a save took place.
    QCOMPARE(rows.size(), size_t(1));
    const InvoiceDraft saved = store.load(rows[0].id);
    QCOMPARE(saved.revision, qint64(1));
    QCOMPARE(saved.number, QStringLiteral("BL-1"));
    QCOMPARE(saved.payment, QStringLiteral("Transfertë bankare"));
    QCOMPARE(saved.lines.size(), size_t(1));
    QCOMPARE(QString::fromStdString(saved.lines[0].description), QStringLiteral("Letër A4"));
    QCOMPARE(saved.lines[0].unitPrice, 100000LL);

    // A new window opens it from the list without counting the display as an edit.
    auto window = openWindow(company.path());
    clickItem(*window, listItem(*window, QStringLiteral("BL-1")));
    QCOMPARE(child<QLineEdit>(window.get(), "invoiceNumber")->text(), QStringLiteral("BL-1"));
    QCOMPARE(child<QLineEdit>(window.get(), "supplier")->text(), QStringLiteral("Furnitori A"));
    QCOMPARE(child<QDateEdit>(window.get(), "invoiceDate")->date(), QDate(2026, 3, 2));
    QCOMPARE(child<QLabel>(window.get(), "grandTotal")->text(), QStringLiteral("1200.00"));
    QCOMPARE(stateText(*window), QStringLiteral("Draft i ruajtur"));
    // No answer is armed for a question here. If filling the fields from the store marked the
    // invoice as changed, close() would ask about saving instead of simply returning true.
    QVERIFY2(window->close(), "showing an invoice must not count as an unsaved change");
}

// A refused cell value cancels the save that follows it, and only that one. The first click after
// the refusal stores nothing although the cell has its former value back; the second click stores
// the invoice.
void InvoiceEditorTest::refusedCellValueStopsOneSave()
{
    testsupport::TempCompany company;
    auto window = openWindow(company.path());
    typePurchase(*window, QStringLiteral("BL-2"));
    auto *table = child<QTableView>(window.get(), "invoiceLines");
    // Model columns are addressed by number throughout these tests: 1 is the description, 3 the
    // quantity, 4 the price, 5 the discount and 6 the VAT. Moving a column in the model means
    // changing these numbers and the data tables below.
    const QModelIndex quantity = table->model()->index(0, 3);
    table->setCurrentIndex(quantity);
    table->edit(quantity);
    QString title;
    // Armed before the value is typed, since committing the 0 opens the box at once. The title is
    // written through the pointer when the box is answered, so an empty title afterwards means
    // that no box came.
    testsupport::answerMessageBox(QMessageBox::Ok, &title);
    typeIntoCell(QStringLiteral("0"));
    QCOMPARE(title, QStringLiteral("Vlerë e pavlefshme"));

    child<QPushButton>(window.get(), "saveDraft")->click();
    QCOMPARE(InvoiceRepository(company.path()).list().size(), size_t(0));
    child<QPushButton>(window.get(), "saveDraft")->click();
    QCOMPARE(InvoiceRepository(company.path()).list().size(), size_t(1));
}

void InvoiceEditorTest::cellEditorsMarkWhatTheyRefuse_data()
{
    // The rows type one text into one column and say whether the open editor should mark it. They
    // cover the form of a number as well as its range: 2.5005 lies within the quantity range but
    // has four decimals where three are allowed, and 1234567 is well formed but above 100000.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("refused"); // the editor marked refused after the keys
    QTest::newRow("quantity takes a comma as the point") << 3 << QStringLiteral("1,5") << false;
    QTest::newRow("quantity above 100000") << 3 << QStringLiteral("1234567") << true;
    QTest::newRow("quantity of four decimals") << 3 << QStringLiteral("2.5005") << true;
    QTest::newRow("quantity with a sign") << 3 << QStringLiteral("-4") << true;
    QTest::newRow("price takes a comma as the point") << 4 << QStringLiteral("10,50") << false;
    QTest::newRow("price above 10000000") << 4 << QStringLiteral("123456789") << true;
    QTest::newRow("price of three decimals") << 4 << QStringLiteral("9.999") << true;
    QTest::newRow("discount of three decimals") << 5 << QStringLiteral("12.345") << true;
    // The second character is the letter O, not a zero, so the text looks like 20 but is no
    // number.
    QTest::newRow("VAT with a letter") << 6 << QStringLiteral("2O") << true;
    // The same comma that a number column reads as a decimal point is plain text here, and so are
    // the letters: the description column has no number check to fail.
    QTest::newRow("description takes any text") << 1 << QStringLiteral("1,5 kg") << false;
}

// The cell editor shows every key as typed, never a shortened text, and marks it while it
// is refused.
void InvoiceEditorTest::cellEditorsMarkWhatTheyRefuse()
{
    QFETCH(int, column);
    QFETCH(QString, keys);
    QFETCH(bool, refused);
    testsupport::TempCompany company;
    auto window = openWindow(company.path());
    child<QPushButton>(window.get(), "addLine")->click();
    auto *table = child<QTableView>(window.get(), "invoiceLines");
    const QModelIndex cell = table->model()->index(0, column);
    table->setCurrentIndex(cell);
    table->edit(cell);
    // The view creates the cell editor and gives it the focus, so the focused widget is the way to
    // reach it. The cast gives null when something other than a line edit has the focus, which the
    // next check reports.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY2(editor, "no cell editor is open");
    // The limit is far above the longest text in the table. A smaller one would cut the typed text
    // silently, and a number that is too long could then turn into a valid one.
    QCOMPARE(editor->maxLength(), 500);
    // The editor opens with the cell's present value in it; without the clear the keys would be
    // mixed with that text.
    editor->clear();
    QTest::keyClicks(editor, keys);
    // Text, mark and tooltip are copied out before Escape, because closing the editor hands the
    // widget back to the view for deletion and the pointer must not be read after that. The
    // comparisons wait until the editor is closed, so a failing one does not leave it open.
    const QString typed = editor->text();
    const bool marked = editor->property("refused").toBool();
    const bool tip = !editor->toolTip().isEmpty();
    QTest::keyClick(editor, Qt::Key_Escape); // closed unwritten, so no refusal box waits
    QCOMPARE(typed, keys);
    QCOMPARE(marked, refused);
    // The tooltip follows the mark both ways: it is there while the text is refused and empty
    // while it is accepted.
    QCOMPARE(tip, refused);
}

void InvoiceEditorTest::cellTextsTypedOrPasted_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // the cell afterwards; empty: refused with the fault
    QTest::addColumn<QString>("fault");
    using namespace testsupport;
    // Accepted numbers are shown with a fixed count of decimals, three for a quantity and two for
    // a price, so 1,5 becomes 1.500 and 12.5 becomes 12.50. The text 0,001 appears twice on
    // purpose: it is the smallest quantity, but as a price it has three decimals where two are
    // allowed. In 1.234,5 the point is not taken as a thousands mark, so the text is refused
    // instead of being read as 1234.5.
    const struct {
        const char *name;
        int column;
        const char *text;
        const char *stored;
        QString fault;
    } cases[] = {
        {"price with a decimal comma", 4, "4500,50", "4500.50", {}},
        {"quantity with a decimal comma", 3, "1,5", "1.500", {}},
        {"smallest quantity", 3, "0,001", "0.001", {}},
        {"leading comma", 3, ",5", "0.500", {}},
        {"decimal point", 4, "12.5", "12.50", {}},
        {"blanks around", 3, " 2.5 ", "2.500", {}},
        {"price with three decimals", 4, "0,001", "", tooManyDecimals("0,001", 3, 2)},
        {"trailing comma", 4, "12,", "", notANumber("12,")},
        {"grouped thousands", 4, "1.234,5", "", notANumber("1.234,5")},
        {"two commas", 4, "1,2,3", "", notANumber("1,2,3")},
        {"quantity with a sign", 3, "-3", "", negativeSign("-3")},
        {"zero quantity", 3, "0", "", outOfRange("0", "0,001", "100000")},
        {"price out of range", 4, "999999999999", "", outOfRange("999999999999", "0", "10000000")},
        {"blanks only", 4, "   ", "", QStringLiteral("Qeliza është bosh: shkruani një numër.")},
    };
    // Each case gives two rows, so the 14 cases make 28. The word after the comma in the row name
    // is more than a label: the test reads it back to choose between typing and pasting.
    for (const auto &c : cases)
        for (const char *how : {"typed", "pasted"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QString::fromLatin1(c.name), QString::fromLatin1(how))))
                << c.column << QString::fromUtf8(c.text) << QString::fromUtf8(c.stored) << c.fault;
}

// Typed or pasted, the editor holds the text whole; the cell takes its value, or keeps its
// own and a box names what was wrong.
void InvoiceEditorTest::cellTextsTypedOrPasted()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(QString, fault);
    // The way of entry has no column of its own; it is taken from the end of the row name.
    // Renaming "pasted" in the data function alone would make those rows type their text without
    // any failure to show it.
    const bool pasted = QString::fromLatin1(QTest::currentDataTag()).endsWith(QLatin1String("pasted"));
    testsupport::TempCompany company;
    auto window = openWindow(company.path());
    child<QPushButton>(window.get(), "addLine")->click();
    // Adding a line opens an editor in its description cell. It is closed here so that the edit()
    // call below opens the only editor, in the column under test.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    auto *table = child<QTableView>(window.get(), "invoiceLines");
    const QModelIndex cell = table->model()->index(0, column);
    // Remembered before the editor opens, for a refused text must leave the cell exactly as it
    // was.
    const QString before = cell.data().toString();
    table->setCurrentIndex(cell);
    table->edit(cell);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY2(editor, "no cell editor is open");
    if (pasted) {
        QApplication::clipboard()->setText(text);
        // Selecting everything makes the paste replace the old value, as the clear does for
        // typing. Pasting reaches the editor as one insertion and not key by key, so a check tied
        // to single key presses would not see it.
        editor->selectAll();
        editor->paste();
    } else {
        editor->clear();
        QTest::keyClicks(editor, text);
    }
    // Even a text that is about to be refused must be whole at this point. Otherwise the message
    // would name a different text from the one entered.
    QCOMPARE(editor->text(), text);
    QString title;
    QString shown;
    // A refusal is waited for up to 5000 ms. When the value should be accepted the answerer is
    // still armed, so an unexpected box is caught and shows up in the title, but it waits only 100
    // ms because normally nothing comes.
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &shown, stored.isEmpty() ? 5000 : 100);
    QTest::keyClick(editor, Qt::Key_Return);
    // Runs whatever the Return key left in the event queue, so that the title and the cell are
    // read after the commit has finished.
    QApplication::processEvents();
    if (stored.isEmpty()) {
        QCOMPARE(title, QStringLiteral("Vlerë e pavlefshme"));
        // The box text is the fault from the data row followed by a fixed sentence, so both the
        // reason and the note that the old value was kept are compared word for word.
        QCOMPARE(shown, fault + QStringLiteral(" Vlera e mëparshme u mbajt; drafti nuk u ruajt."));
        QCOMPARE(cell.data().toString(), before);
    } else {
        QCOMPARE(title, QString());
        QCOMPARE(cell.data().toString(), stored);
        // The answerer holds pointers to the local title and text. Waiting 150 ms outlasts its 100
        // ms limit, so it has ended before those strings are destroyed.
        QTest::qWait(150); // the unused answerer gives up
    }
}

// Tab walks the page in the order it reads, leaves the notes like any field, and Shift+Tab
// comes back; no tab character is written and nothing counts as an edit.
void InvoiceEditorTest::tabWalksThePageAndLeavesTheNotes()
{
    testsupport::TempCompany company;
    auto window = openWindow(company.path());
    // The focused widget's name, its class when it has none; Qt's inner parts (a date
    // field's line editor) count as their owner.
    auto named = []() {
        // Climbs from the focused widget through its parents while the name begins with qt_, the
        // prefix Qt gives its own inner widgets. The walk then names the field a user sees; the
        // loop also ends when there is no parent left.
        QWidget *widget = QApplication::focusWidget();
        while (widget && widget->objectName().startsWith(QLatin1String("qt_")))
            widget = widget->parentWidget();
        if (!widget)
            return QStringLiteral("none");
        return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                              : widget->objectName();
    };
    child<QPushButton>(window.get(), "invoiceEvidence")->setFocus(Qt::TabFocusReason);
    QStringList walked{named()};
    // The limit of 40 steps ends the walk if the focus never reaches the notes; the expected page
    // has 20 stops. A name is added only when it differs from the last one, so a field that takes
    // several Tabs, such as a date edit moving through its day, month and year, is listed once.
    for (int step = 0; step < 40 && walked.last() != QLatin1String("notes"); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (named() != walked.last())
            walked << named();
    }
    // The order here is the focus order that the window must keep. The entry QComboBox is a class
    // name, which the lambda gives for a widget without an object name; naming that widget would
    // change the entry.
    const QStringList page = {
        "invoiceEvidence", "invoiceExternalReferences", "checkInvoiceDuplicates", "editInvoiceParty",
        "saveDraft", "postInvoice", "invoicePrint", "chooseSupplier", "supplier", "invoiceNumber",
        "invoiceDate", "invoiceSupplierNipt", "invoiceSupplierAddress", "QComboBox", "dueDate",
        "chooseItem", "removeLine", "addLine", "invoiceLines", "notes"};
    QCOMPARE(walked, page);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY2(named() != QLatin1String("notes"), "Tab stays in the notes");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(named(), QStringLiteral("notes"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(named(), QStringLiteral("invoiceLines"));
    // A Tab that the notes had taken as text would leave a tab character here, and the state would
    // no longer be that of a new draft.
    QCOMPARE(child<QTextEdit>(window.get(), "notes")->toPlainText(), QString());
    QCOMPARE(stateText(*window), QStringLiteral("Draft i ri"));

    // A pasted tab is still kept.
    auto *notes = child<QTextEdit>(window.get(), "notes");
    notes->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("a\tb"));
    notes->paste();
    QCOMPARE(notes->toPlainText(), QStringLiteral("a\tb"));
}

void InvoiceEditorTest::unsavedChangesQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("byClosing");
    QTest::addColumn<int>("savedRows");
    QTest::addColumn<bool>("editsStay"); // the typed invoice is still shown afterwards
    // Three answers are crossed with two ways of leaving the invoice. Only Save leaves a row in
    // the store, and only Cancel keeps the edits; after Discard both the store and the typed text
    // are gone.
    QTest::newRow("save, then new invoice") << int(QMessageBox::Save) << false << 1 << false;
    QTest::newRow("discard, then new invoice") << int(QMessageBox::Discard) << false << 0 << false;
    QTest::newRow("cancel keeps the invoice") << int(QMessageBox::Cancel) << false << 0 << true;
    QTest::newRow("save, then close") << int(QMessageBox::Save) << true << 1 << false;
    QTest::newRow("discard, then close") << int(QMessageBox::Discard) << true << 0 << false;
    QTest::newRow("cancel keeps the window open") << int(QMessageBox::Cancel) << true << 0 << true;
}

void InvoiceEditorTest::unsavedChangesQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, byClosing);
    QFETCH(int, savedRows);
    QFETCH(bool, editsStay);
    testsupport::TempCompany company;
    auto window = openWindow(company.path());
    typePurchase(*window, QStringLiteral("BL-3"));

    QString title, text;
    // The answer travels as an int, a type the data table can carry, and is turned back into the
    // button here. It is armed before both branches, because closing and starting a new invoice
    // ask the same question.
    testsupport::answerMessageBox(QMessageBox::StandardButton(answer), &title, &text);
    bool closed = false;
    if (byClosing)
        closed = window->close();
    else
        QTest::keySequence(window.get(), QKeySequence::New);
    // Both strings stay empty if no box appeared, so these comparisons also prove that the
    // question was asked.
    QCOMPARE(title, QStringLiteral("Ndryshime të paruajtura"));
    QCOMPARE(text, QStringLiteral("Dëshironi t'i ruani ndryshimet?"));
    // Counted through a fresh repository: 1 after Save, 0 after Discard or Cancel.
    QCOMPARE(int(InvoiceRepository(company.path()).list().size()), savedRows);
    // close() returns whether the window accepted closing, so Cancel must give false. After the
    // New key the window stays open, and the number field tells the result: BL-3 when the edits
    // were kept, empty for a fresh invoice.
    if (byClosing)
        QCOMPARE(closed, !editsStay);
    else
        QCOMPARE(child<QLineEdit>(window.get(), "invoiceNumber")->text(),
                 editsStay ? QStringLiteral("BL-3") : QString());
    if (editsStay)
        QCOMPARE(stateText(*window), QStringLiteral("Ndryshime të paruajtura"));
}

void InvoiceEditorTest::changeInAnotherStoreRefusesSave()
{
    testsupport::TempCompany company;
    auto window = openWindow(company.path());
    typePurchase(*window, QStringLiteral("BL-5"));
    child<QPushButton>(window.get(), "saveDraft")->click();
    {
        // A second repository loads the saved draft and saves it again, which raises the stored
        // revision from 1 to 2. The window knows nothing of this and still holds revision 1.
        InvoiceRepository other(company.path());
        InvoiceDraft elsewhere = other.load(other.list().at(0).id);
        elsewhere.notes = QStringLiteral("ndryshuar gjetkë");
        other.save(elsewhere, {});
    }
    typeText(child<QLineEdit>(window.get(), "invoiceSupplierAddress"), QStringLiteral("Tiranë"));
    QString title, text;
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    child<QPushButton>(window.get(), "saveDraft")->click();
    QCOMPARE(title, QStringLiteral("Drafti nuk u ruajt"));
    QCOMPARE(text, QStringLiteral("Fatura është ndryshuar në një dritare tjetër. Hapeni përsëri."));
    // The refusal must cost the user nothing: the typed address is still in its field and the
    // invoice still counts as unsaved.
    QCOMPARE(stateText(*window), QStringLiteral("Ndryshime të paruajtura"));
    QCOMPARE(child<QLineEdit>(window.get(), "invoiceSupplierAddress")->text(), QStringLiteral("Tiranë"));

    InvoiceRepository store(company.path());
    const InvoiceDraft stored = store.load(store.list().at(0).id);
    // Revision 2 is the save made by the other repository. A third revision, or an address in the
    // store, would mean that the window had overwritten that change.
    QCOMPARE(stored.revision, qint64(2));
    QCOMPARE(stored.address, QString());
}

void InvoiceEditorTest::blockingDuplicateIsRefused()
{
    testsupport::TempCompany company;
    QString shownId;
    {
        InvoiceRepository store(company.path());
        InvoiceDraft shown = sample(QStringLiteral("BL-10"));
        // The window is going to show this invoice with its external identifier, and it keeps
        // showing it after the store has moved on.
        shown.externalNivf = QStringLiteral("NIVF-1");
        shownId = store.save(shown, {});
    }
    auto window = openWindow(company.path());
    window->openInvoiceById(shownId);
    {
        // Meanwhile the identifier moves to another invoice.
        InvoiceRepository store(company.path());
        InvoiceDraft shown = store.load(shownId);
        // The identifier is taken from the first invoice before the second one gets it, so the two
        // never hold it in the store together. The conflict arises only when the window tries to
        // save its older copy, which still carries NIVF-1.
        shown.externalNivf.clear();
        store.save(shown, {});
        InvoiceDraft other = sample(QStringLiteral("BL-11"));
        // Lower case and a trailing blank: the identifier must be recognised as the same one in
        // spite of both.
        other.externalNivf = QStringLiteral("nivf-1 ");
        store.save(other, {});
    }
    typeText(child<QLineEdit>(window.get(), "invoiceSupplierAddress"), QStringLiteral("Durrës"));

    // Both flags start at the value that fails the checks below, so a dialog that never opens
    // cannot pass as one that behaved well.
    bool shown = false, keepOffered = true;
    QString explanation;
    testsupport::whenShown(QStringLiteral("invoiceDuplicateDialog"), [&](QWidget *dialog) {
        shown = true;
        keepOffered = dialog->findChild<QPushButton *>(QStringLiteral("keepDistinctInvoice"))->isVisible();
        explanation = dialog->findChild<QLabel *>(QStringLiteral("muted"))->text();
        dialog->findChild<QPushButton *>(QStringLiteral("closeDuplicateReview"))->click();
    });
    child<QPushButton>(window.get(), "saveDraft")->click();
    QVERIFY2(shown, "the duplicate review did not open");
    QVERIFY2(!keepOffered, "a blocking duplicate offered to keep the invoice");
    QVERIFY(explanation.startsWith(QStringLiteral("Identifikuesi i jashtëm është regjistruar tashmë.")));
    QCOMPARE(stateText(*window), QStringLiteral("Ndryshime të paruajtura"));

    InvoiceRepository store(company.path());
    const InvoiceDraft stored = store.load(shownId);
    // Revision 2 comes from clearing the identifier above. The refused save added no revision, and
    // the address typed in the window did not reach the store.
    QCOMPARE(stored.revision, qint64(2));
    QCOMPARE(stored.address, QString());
}

void InvoiceEditorTest::duplicateKeptWithReasonIsStored()
{
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        InvoiceDraft existing = sample(QStringLiteral("BL-20"), QStringLiteral("K12345678L"));
        store.save(existing, {});
    }
    auto window = openWindow(company.path());
    // The number differs from the stored BL-20 in case and by a trailing blank, and still has to
    // count as a duplicate for the same supplier number.
    typePurchase(*window, QStringLiteral("bl-20 "), QStringLiteral("K12345678L"));

    int reviews = 0;
    // The handler runs while the click on save is still in progress, since the dialog holds that
    // call until it is closed. It gives the reason first and only then presses the button that
    // keeps the invoice.
    testsupport::whenShown(QStringLiteral("invoiceDuplicateDialog"), [&](QWidget *dialog) {
        ++reviews;
        typeText(dialog->findChild<QLineEdit *>(QStringLiteral("invoiceDuplicateReason")),
                         QStringLiteral("  Faturë e dytë e ditës  "));
        dialog->findChild<QPushButton *>(QStringLiteral("keepDistinctInvoice"))->click();
    });
    child<QPushButton>(window.get(), "saveDraft")->click();
    QCOMPARE(reviews, 1);
    QCOMPARE(stateText(*window), QStringLiteral("Draft i ruajtur"));

    {
        // The query lives in its own block, so it is finished before the window saves again below.
        // The reason is stored without its outer blanks, and tied to revision 1, the one created
        // by this save.
        QSqlQuery query(company.raw());
        QVERIFY(query.exec("SELECT reason, invoice_revision FROM invoice_duplicate_reviews"));
        QVERIFY2(query.next(), "no review was stored");
        QCOMPARE(query.value(0).toString(), QStringLiteral("Faturë e dytë e ditës"));
        QCOMPARE(query.value(1).toLongLong(), 1LL);
        QVERIFY2(!query.next(), "more than one review was stored");
    }

    // The same situation again: the stored review answers it, no window opens.
    typeText(child<QLineEdit>(window.get(), "invoiceSupplierAddress"), QStringLiteral("Vlorë"));
    // This handler is expected to stay unused. If the dialog did open it would be counted and
    // closed, so the test would fail on the count instead of hanging in an open dialog.
    testsupport::whenShown(QStringLiteral("invoiceDuplicateDialog"), [&](QWidget *dialog) {
        ++reviews;
        dialog->findChild<QPushButton *>(QStringLiteral("closeDuplicateReview"))->click();
    }, 500);
    const QString warning = testsupport::answerDuring([&] { child<QPushButton>(window.get(), "saveDraft")->click(); });
    QCOMPARE(warning, QString());
    QCOMPARE(reviews, 1);
    QCOMPARE(stateText(*window), QStringLiteral("Draft i ruajtur"));
    // The unused handler refers to the local counter and is armed for 500 ms. Waiting 600 ms keeps
    // the counter alive until the handler can no longer run.
    QTest::qWait(600);
}

void InvoiceEditorTest::duplicateReviewClosedSavesNothing()
{
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        InvoiceDraft existing = sample(QStringLiteral("BL-30"), QStringLiteral("K12345678L"));
        store.save(existing, {});
    }
    auto window = openWindow(company.path());
    typePurchase(*window, QStringLiteral("BL-30"), QStringLiteral("K12345678L"));
    testsupport::whenShown(QStringLiteral("invoiceDuplicateDialog"), [](QWidget *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("closeDuplicateReview"))->click();
    });
    child<QPushButton>(window.get(), "saveDraft")->click();
    QCOMPARE(stateText(*window), QStringLiteral("Ndryshime të paruajtura"));
    // The one row is the invoice stored at the start; closing the review without a decision is
    // treated as a refusal to save.
    QCOMPARE(InvoiceRepository(company.path()).list().size(), size_t(1));
}

// A decision may be taken before any save. The check action opens the review but stores no
// invoice, so the window has to keep the decision and hand it over when the draft is saved.
void InvoiceEditorTest::decisionFromCheckActionServesTheSave()
{
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        InvoiceDraft existing = sample(QStringLiteral("BL-50"), QStringLiteral("K12345678L"));
        store.save(existing, {});
    }
    auto window = openWindow(company.path());
    typePurchase(*window, QStringLiteral("BL-50"), QStringLiteral("K12345678L"));
    int reviews = 0;
    testsupport::whenShown(QStringLiteral("invoiceDuplicateDialog"), [&](QWidget *dialog) {
        ++reviews;
        dialog->findChild<QLineEdit *>(QStringLiteral("invoiceDuplicateReason"))
            ->setText(QStringLiteral("Kontratë tjetër"));
        dialog->findChild<QPushButton *>(QStringLiteral("keepDistinctInvoice"))->click();
    });
    child<QPushButton>(window.get(), "checkInvoiceDuplicates")->click();
    QCOMPARE(reviews, 1);
    // Still only the invoice stored at the start: keeping the new one as distinct in the check
    // does not save it.
    QCOMPARE(InvoiceRepository(company.path()).list().size(), size_t(1));

    // The save finds the decision for the same situation and asks nothing more.
    testsupport::whenShown(QStringLiteral("invoiceDuplicateDialog"), [&](QWidget *dialog) {
        ++reviews;
        dialog->findChild<QPushButton *>(QStringLiteral("closeDuplicateReview"))->click();
    }, 500);
    child<QPushButton>(window.get(), "saveDraft")->click();
    QCOMPARE(reviews, 1);
    QCOMPARE(stateText(*window), QStringLiteral("Draft i ruajtur"));
    {
        QSqlQuery query(company.raw());
        QVERIFY(query.exec("SELECT reason FROM invoice_duplicate_reviews"));
        QVERIFY2(query.next(), "the decision was not stored with the invoice");
        QCOMPARE(query.value(0).toString(), QStringLiteral("Kontratë tjetër"));
    }
    // Outlasts the 500 ms of the second handler, which refers to the local counter.
    QTest::qWait(600);
}

void InvoiceEditorTest::lineKeysAddAndRemoveLines()
{
    testsupport::TempCompany company;
    auto window = openWindow(company.path());
    auto *table = child<QTableView>(window.get(), "invoiceLines");
    QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+Return")));
    QCOMPARE(table->model()->rowCount(), 1);
    // A new line puts the current cell in the description column with its editor open, which is
    // why the text can be typed straight away without calling edit().
    QCOMPARE(table->currentIndex().column(), 1);
    typeIntoCell(QStringLiteral("Shërbim"));
    child<QPushButton>(window.get(), "addLine")->click();
    typeIntoCell(QStringLiteral("Transport"));
    QCOMPARE(table->model()->rowCount(), 2);
    QCOMPARE(child<QLabel>(window.get(), "grandTotal")->text(), QStringLiteral("0.00"));

    // With no current cell there is no line to remove, so the button must leave both lines in
    // place. With a current cell it removes that cell's row, whichever column it is in: here
    // column 2 of row 0, after which the second line moves up to row 0.
    table->setCurrentIndex(QModelIndex());
    child<QPushButton>(window.get(), "removeLine")->click();
    QCOMPARE(table->model()->rowCount(), 2);
    table->setCurrentIndex(table->model()->index(0, 2));
    child<QPushButton>(window.get(), "removeLine")->click();
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("Transport"));
    QCOMPARE(stateText(*window), QStringLiteral("Ndryshime të paruajtura"));
}

void InvoiceEditorTest::draftStateTexts()
{
    testsupport::TempCompany company;
    auto window = openWindow(company.path());
    auto hint = [&] { return child<QLabel>(window.get(), "invoicePostingHint")->text(); };
    QCOMPARE(stateText(*window), QStringLiteral("Draft i ri"));
    QCOMPARE(hint(), QStringLiteral("Drafti nuk krijon regjistrime në librin e madh."));
    // isHidden() tells whether the button itself was hidden, without regard to its parents.
    // isVisible() would also be false whenever the window around it is not shown.
    QVERIFY(!child<QPushButton>(window.get(), "saveDraft")->isHidden());
    QVERIFY(!child<QPushButton>(window.get(), "postInvoice")->isHidden());
    for (const char *name : {"reverseInvoice", "invoicePayments", "invoiceStock", "invoiceReturns"})
        QVERIFY2(child<QPushButton>(window.get(), name)->isHidden(), name);
    typePurchase(*window, QStringLiteral("BL-40"));
    child<QPushButton>(window.get(), "saveDraft")->click();
    QCOMPARE(stateText(*window), QStringLiteral("Draft i ruajtur"));
    // Opening the stored invoice again must give the same texts as the save did, so the state does
    // not depend on how the draft came into the editor.
    window->openInvoiceById(InvoiceRepository(company.path()).list().at(0).id);
    QCOMPARE(stateText(*window), QStringLiteral("Draft i ruajtur"));
    QCOMPARE(hint(), QStringLiteral("Drafti nuk krijon regjistrime në librin e madh."));
}

void InvoiceEditorTest::postedStateTexts_data()
{
    QTest::addColumn<bool>("sale");
    // Amounts are whole cents: 30000 is 300.00 paid, and 120000 less 30000 leaves the 900.00 in
    // the hint. A part payment and a full one have different state texts, and both block the
    // reversal.
    QTest::addColumn<qint64>("paid"); // cents; the invoice is 1200.00
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("reverseTip"); // empty: reversal is offered
    const QString locked = QStringLiteral(" ALL. Fatura është e bllokuar.");
    QTest::newRow("posted purchase, nothing paid")
        << false << qint64(0) << false << QStringLiteral("E kontabilizuar")
        << QStringLiteral("Paguar: 0.00 ALL. Mbetur: 1200.00") + locked << QString();
    QTest::newRow("purchase partly paid")
        << false << qint64(30000) << false << QStringLiteral("E paguar pjesërisht")
        << QStringLiteral("Paguar: 300.00 ALL. Mbetur: 900.00") + locked
        << QStringLiteral("Stornoni pagesat aktive para stornimit të faturës.");
    QTest::newRow("sale fully received")
        << true << qint64(120000) << false << QStringLiteral("E paguar")
        << QStringLiteral("Arkëtuar: 1200.00 ALL. Mbetur: 0.00") + locked
        << QStringLiteral("Stornoni arkëtimet aktive para stornimit të faturës.");
    // A reversed invoice shows no paid or remaining amount. Its reverse button is hidden, so the
    // test skips the tooltip and the last column has no effect in this row.
    QTest::newRow("reversed purchase")
        << false << qint64(0) << true << QStringLiteral("E stornuar")
        << QStringLiteral("Fatura është e bllokuar. Regjistrimet shfaqen te Libri i madh.")
        << QString();
}

void InvoiceEditorTest::postedStateTexts()
{
    QFETCH(bool, sale);
    QFETCH(qint64, paid);
    QFETCH(bool, reversed);
    QFETCH(QString, state);
    QFETCH(QString, hint);
    QFETCH(QString, reverseTip);
    testsupport::TempCompany company;
    QString id;
    {
        InvoiceRepository store(company.path());
        InvoiceDraft invoice = sample(QStringLiteral("F-1"));
        // The direction is set before the first save, because it decides which posting and which
        // payment call the steps below use.
        if (sale)
            invoice.direction = InvoiceDirection::Sale;
        id = store.save(invoice, {});
        if (sale)
            store.postSale(invoice, {QStringLiteral("1200"), QStringLiteral("4000"), QStringLiteral("2200")});
        else
            store.postInvoice(invoice, PostingOptions());
        const QDate paidOn(2026, 3, 10);
        // The invoice is posted first, then paid, then reversed. No row asks for both a payment
        // and a reversal, as the tooltips say that active payments have to be reversed before the
        // invoice.
        if (paid > 0 && sale)
            store.recordReceipt(id, paid, QStringLiteral("1100"), paidOn, QStringLiteral("R-1"), 0);
        else if (paid > 0)
            store.recordPayment(id, paid, QStringLiteral("1100"), paidOn, QStringLiteral("P-1"), 0);
        if (reversed)
            store.reverseInvoice(id, paidOn, QStringLiteral("Gabim në numër"));
    }
    // The window is opened for the same kind of invoice as the one stored, sale or purchase.
    auto window = openWindow(company.path(), sale);
    window->openInvoiceById(id);
    QCOMPARE(stateText(*window), state);
    QCOMPARE(child<QLabel>(window.get(), "invoicePostingHint")->text(), hint);

    auto *reverse = child<QPushButton>(window.get(), "reverseInvoice");
    auto *payments = child<QPushButton>(window.get(), "invoicePayments");
    QCOMPARE(reverse->isHidden(), reversed);
    QCOMPARE(payments->isHidden(), reversed);
    // After a reversal both buttons are hidden, so their text, tooltip and enabled state are
    // compared only for the other rows.
    if (!reversed) {
        QCOMPARE(reverse->isEnabled(), reverseTip.isEmpty());
        QCOMPARE(reverse->toolTip(), reverseTip);
        QCOMPARE(payments->text(), sale ? QStringLiteral("Arkëtimet…") : QStringLiteral("Pagesat…"));
    }
    for (const char *name : {"saveDraft", "postInvoice", "invoiceReturns"})
        QVERIFY2(child<QPushButton>(window.get(), name)->isHidden(), name);
    QVERIFY2(child<QPushButton>(window.get(), "invoiceStock")->isHidden(), "no product line, no stock button");
    QVERIFY(child<QLineEdit>(window.get(), "invoiceNumber")->isReadOnly());
    QVERIFY(!child<QDateEdit>(window.get(), "invoiceDate")->isEnabled());
    QVERIFY(!child<QPushButton>(window.get(), "addLine")->isEnabled());

    // A locked invoice takes no edits and never asks to be saved.
    typeText(child<QLineEdit>(window.get(), "invoiceNumber"), QStringLiteral("X"));
    child<QPushButton>(window.get(), "addLine")->click();
    QCOMPARE(stateText(*window), state);
    QCOMPARE(child<QLineEdit>(window.get(), "invoiceNumber")->text(), QStringLiteral("F-1"));
    // save() reports success on a locked invoice because there is nothing to save; a false here
    // would look like a failed save to a caller. The revision stays at 1, so neither the posting
    // steps nor this call wrote the invoice as an edited draft.
    QVERIFY(window->save());
    QCOMPARE(InvoiceRepository(company.path()).load(id).revision, qint64(1));
    QVERIFY2(window->close(), "a posted invoice asked to be saved");
}

void InvoiceEditorTest::headerFieldsStopAt250Characters()
{
    testsupport::TempCompany company;
    MainWindow window(company.path(), false, false, false);
    for (const char *name : {"supplier", "invoiceNumber", "invoiceSupplierNipt", "invoiceSupplierAddress"}) {
        auto *edit = child<QLineEdit>(&window, name);
        // One character more than the limit. A line edit cuts text set from code to its maximum
        // length too, so a size of 250 shows the limit without typing 251 keys.
        edit->setText(QString(251, QLatin1Char('x')));
        QVERIFY2(edit->text().size() == 250, name);
    }
}

void InvoiceEditorTest::refusedDisplayKeepsTheShownInvoice()
{
    testsupport::TempCompany company;
    auto window = openWindow(company.path());
    typePurchase(*window, QStringLiteral("BL-60"));
    InvoiceDraft broken = sample(QStringLiteral("BL-61"));
    // A quantity of 0 is outside the permitted range, so display() must throw. It has to do so
    // before it replaces any field, or the window would show parts of two invoices; the number
    // still reading BL-60 checks this.
    broken.lines[0].quantity = 0;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, window->display(broken));
    QCOMPARE(child<QLineEdit>(window.get(), "invoiceNumber")->text(), QStringLiteral("BL-60"));
    // Edits still count, and closing still asks about them.
    typeText(child<QLineEdit>(window.get(), "invoiceSupplierAddress"), QStringLiteral("Fier"));
    QCOMPARE(stateText(*window), QStringLiteral("Ndryshime të paruajtura"));
    // Cancel keeps the window open, so close() returns false. A true here would mean that the
    // refused display had cleared the mark for unsaved changes.
    testsupport::answerMessageBox(QMessageBox::Cancel);
    QVERIFY2(!window->close(), "unsaved edits were lost after a refused display");
}

void InvoiceEditorTest::foreignPaymentTextSurvivesASave()
{
    testsupport::TempCompany company;
    QString id;
    {
        InvoiceRepository store(company.path());
        InvoiceDraft imported = sample(QStringLiteral("BL-70"));
        // This payment text is not one of the three that the editor offers. The combo box must
        // show it all the same, or the next save would replace it with an offered one.
        imported.payment = QStringLiteral("Kartë");
        id = store.save(imported, {});
    }
    auto window = openWindow(company.path());
    window->openInvoiceById(id);
    // The payment box has no object name, so it is found by type alone, and findChild() returns
    // the first match. Another combo box placed before it in the window would be picked up
    // instead.
    auto *payment = window->findChild<QComboBox *>();
    QCOMPARE(payment->currentText(), QStringLiteral("Kartë"));
    // The save needs a real edit elsewhere on the page, so that the payment text passes through
    // the editor without being touched itself.
    typeText(child<QLineEdit>(window.get(), "invoiceSupplierAddress"), QStringLiteral("Fier"));
    child<QPushButton>(window.get(), "saveDraft")->click();
    QCOMPARE(InvoiceRepository(company.path()).load(id).payment, QStringLiteral("Kartë"));

    // The next invoice offers the three methods again.
    QTest::keySequence(window.get(), QKeySequence::New);
    // The additional entry belonged to the imported invoice only. A count of 3 shows that it was
    // removed again and is not offered for later invoices.
    QCOMPARE(payment->count(), 3);
    QCOMPARE(payment->currentText(), QStringLiteral("Transfertë bankare"));
}

// The class is declared in a source file and not in a header, so the code moc generates for its
// Q_OBJECT macro has to be included here, after the class definition it refers to.
VELTORA_TEST(InvoiceEditorTest)
#include "invoice_editor_test.moc"
