/*
 * Drives SupplierDialog through its named child widgets, as a user would, for both registers it
 * serves: suppliers and customers. Apart from invoiceNamesItsParty, which hands partyOf a plain
 * list, each test makes a temporary company, opens an InvoiceRepository on its path and builds the
 * dialog on that store. Parties saved before the dialog is built are what its list starts with.
 * Results are read from the form, the table and the status label, and in several tests also from
 * the database through raw(). A message box needs its answer set up before the action that raises
 * it.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/layout_check.h"
#include "support/party_fixture.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/parties/party_register.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <memory>

using testsupport::child;
using testsupport::party;

namespace {

QString statusText(const QWidget &dialog)
{
    return child<QLabel>(&dialog, "supplierStatus")->text();
}

// Names in the order the table shows them, so a comparison with a list checks sorting as well as
// filtering. Column 1 holds the name, and each row needs an item there because the pointer is used
// unchecked.
QStringList listedNames(const QWidget &dialog)
{
    auto *list = child<QTableWidget>(&dialog, "supplierTable");
    QStringList names;
    for (int row = 0; row < list->rowCount(); ++row)
        names << list->item(row, 1)->text();
    return names;
}

// Gives an empty string when no row is selected. A selected row can yield several items, one for
// each column, so the first is used just to find the row and the name is then read from column 1.
QString selectedName(const QWidget &dialog)
{
    auto *list = child<QTableWidget>(&dialog, "supplierTable");
    const QList<QTableWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? QString() : list->item(selected.front()->row(), 1)->text();
}

void clickRow(QWidget &dialog, int row)
{
    auto *list = child<QTableWidget>(&dialog, "supplierTable");
    // visualItemRect answers in viewport coordinates, so the click has to go to the viewport and
    // not to the table itself. The dialog must be shown and the row scrolled into view, or the
    // point does not lie on the cell.
    const QRect cell = list->visualItemRect(list->item(row, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
}

// Replaces the whole text at once. setText emits textChanged but not textEdited, so a handler tied
// to textEdited does not run for fields filled this way.
void fill(QWidget &dialog, const char *name, const QString &text)
{
    child<QLineEdit>(&dialog, name)->setText(text);
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data supplies the
// rows for the slot of the same name without that ending, which then runs once for each row.
class SupplierDialogTest : public QObject {
    Q_OBJECT
private slots:
    void emptyRegisterTexts_data();
    void emptyRegisterTexts();
    void savedPartyIsNormalised();
    void refusedSaveKeepsTheForm_data();
    void refusedSaveKeepsTheForm();
    void sameCodeInTheOtherRegister();
    void unsavedQuestionOnRowChange_data();
    void unsavedQuestionOnRowChange();
    void closingAsksTheSameQuestion();
    void chooseModeHandsBackTheNewParty();
    void searchFindsNamePartsInAnyCase();
    void editSupplierOpensTheParty();
    void invoiceNamesItsParty_data();
    void invoiceNamesItsParty();
    void pickerFollowsTheSearch();
    void longNameKeepsTheFormInItsPane();
};

void SupplierDialogTest::emptyRegisterTexts_data()
{
    // The customers column goes straight into the dialog's last constructor argument, which picks
    // the register. The other columns hold the texts that change with it.
    QTest::addColumn<bool>("customers");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("count");
    QTest::newRow("suppliers") << false << QStringLiteral("Veltora — Furnitorët") << QStringLiteral("Furnitor i ri")
                               << QStringLiteral("Asnjë rezultat. Shtoni një furnitor ose ndryshoni kërkimin.");
    QTest::newRow("customers") << true << QStringLiteral("Veltora — Klientët") << QStringLiteral("Klient i ri")
                               << QStringLiteral("Asnjë rezultat. Shtoni një klient ose ndryshoni kërkimin.");
}

void SupplierDialogTest::emptyRegisterTexts()
{
    QFETCH(bool, customers);
    QFETCH(QString, title);
    QFETCH(QString, heading);
    QFETCH(QString, count);
    // The order of these locals matters: they are destroyed in reverse, so the dialog goes before
    // the store it refers to, and the store before the temporary company it was opened on.
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    SupplierDialog dialog(store, true, nullptr, customers);
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(dialog.findChildren<QLabel *>(QStringLiteral("sectionTitle")).front()->text(), heading);
    QVERIFY(testsupport::labelTexts(&dialog, "muted").contains(count));
    QCOMPARE(statusText(dialog), QStringLiteral("Plotësoni kodin dhe emrin për ta ruajtur."));
    // The dialog is built with true as its second argument, which offers the use button, yet an
    // empty form leaves nothing to hand back and the button stays disabled.
    QVERIFY(!child<QPushButton>(&dialog, "useSupplier")->isEnabled());
    QCOMPARE(child<QTableWidget>(&dialog, "supplierTable")->rowCount(), 0);
}

void SupplierDialogTest::savedPartyIsNormalised()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    SupplierDialog dialog(store, false, nullptr, false);
    // The blanks and lower case are deliberate input: " f-001 " must come back as "F-001" and "
    // k12345678a " as "K12345678A", both in the form and in the stored row.
    fill(dialog, "supplierCode", QStringLiteral(" f-001 "));
    fill(dialog, "supplierName", QStringLiteral("Alfa"));
    fill(dialog, "supplierNipt", QStringLiteral(" k12345678a "));
    child<QSpinBox>(&dialog, "supplierPaymentDays")->setValue(30);
    QCOMPARE(statusText(dialog), QStringLiteral("Ndryshime të paruajtura"));
    child<QPushButton>(&dialog, "saveSupplier")->click();

    // After a save the form shows the values as stored, not as typed, and the heading changes from
    // the text for a new party to the party's name.
    QCOMPARE(child<QLineEdit>(&dialog, "supplierCode")->text(), QStringLiteral("F-001"));
    QCOMPARE(child<QLineEdit>(&dialog, "supplierNipt")->text(), QStringLiteral("K12345678A"));
    QCOMPARE(statusText(dialog), QStringLiteral("Të dhënat janë të ruajtura"));
    QCOMPARE(dialog.findChildren<QLabel *>(QStringLiteral("sectionTitle")).front()->text(), QStringLiteral("Alfa"));
    QCOMPARE(listedNames(dialog), QStringList{QStringLiteral("Alfa")});
    QCOMPARE(selectedName(dialog), QStringLiteral("Alfa"));
    QVERIFY(testsupport::labelTexts(&dialog, "muted").contains(QStringLiteral("1 furnitorë")));

    // Reads the tables directly, so these checks cover what was written and not only what the
    // dialog shows. The company is new, so the queries can leave out a WHERE clause: the table has
    // the one row.
    const QSqlDatabase raw = company.raw();
    QCOMPARE(testsupport::scalarText(raw, QStringLiteral("SELECT code||'|'||nipt||'|'||payment_days FROM suppliers")),
             QStringLiteral("F-001|K12345678A|30"));
    // Fields left blank are to be stored as empty text and not as NULL. Two text columns give
    // "texttext", while a NULL in either would put "null" into the result; the next query then
    // shows that both texts are empty.
    QCOMPARE(testsupport::scalarText(raw, QStringLiteral("SELECT typeof(address)||typeof(notes) FROM suppliers")),
             QStringLiteral("texttext"));
    QCOMPARE(testsupport::scalarText(raw, QStringLiteral("SELECT address||notes FROM suppliers")), QString());
}

void SupplierDialogTest::refusedSaveKeepsTheForm_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<bool>("shortcut");
    QTest::addColumn<QString>("message");
    // The code differs from the stored F-001 only in case, so this row also shows that the clash
    // is found regardless of how the code was typed.
    QTest::newRow("code used") << QStringLiteral("f-001") << QStringLiteral("Beta") << QString() << false
                               << QStringLiteral("Kodi ose NIPT-i është përdorur tashmë në këtë regjistër.");
    QTest::newRow("empty form by Ctrl+S") << QString() << QString() << QString() << true
                                          << QStringLiteral("Plotësoni kodin dhe emrin e furnitorit.");
    // 10001 characters is one more than the limit of 10000 named in the message, the shortest text
    // that must be refused.
    QTest::newRow("long notes") << QStringLiteral("F-002") << QStringLiteral("Beta") << QString(10001, QLatin1Char('x'))
                                << false << QStringLiteral("Shënimet mund të kenë deri në 10000 karaktere.");
}

void SupplierDialogTest::refusedSaveKeepsTheForm()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, notes);
    QFETCH(bool, shortcut);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Supplier existing = party(QStringLiteral("F-001"), QStringLiteral("Alfa"));
    store.saveSupplier(existing, false);
    SupplierDialog dialog(store, false, nullptr, false);
    dialog.show();
    // Waits for an active window and not just an exposed one, because Qt matches keyboard
    // shortcuts such as Ctrl+S only within the active window.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The dialog opens with the first party in its form, here Alfa. Without this click the save
    // would change Alfa instead of trying to add a second party.
    child<QPushButton>(&dialog, "newSupplier")->click();
    fill(dialog, "supplierCode", code);
    fill(dialog, "supplierName", name);
    child<QPlainTextEdit>(&dialog, "supplierNotes")->setPlainText(notes);

    QString title;
    QString text;
    // Set up before the save because a modal box holds up the click or key press that opened it
    // until it is answered. The title and text it carried are written to the two strings, which
    // must therefore outlive the box.
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    if (shortcut)
        QTest::keyClick(&dialog, Qt::Key_S, Qt::ControlModifier);
    else
        child<QPushButton>(&dialog, "saveSupplier")->click();
    // Polls while events are processed, so the test does not depend on the box having been
    // answered by the time the save call returns.
    QTRY_COMPARE(title, QStringLiteral("Furnitori nuk u ruajt"));
    QCOMPARE(text, message);
    // The code is compared with the text as typed: a refused save must not normalise it, so
    // "f-001" stays in lower case.
    QCOMPARE(child<QLineEdit>(&dialog, "supplierCode")->text(), code);
    QCOMPARE(child<QLineEdit>(&dialog, "supplierName")->text(), name);
    QCOMPARE(child<QPlainTextEdit>(&dialog, "supplierNotes")->toPlainText(), notes);
    // The Ctrl+S row puts nothing but empty strings into the form, so there is no typed change for
    // the status to report and the check is left to the other rows.
    if (!shortcut)
        QCOMPARE(statusText(dialog), QStringLiteral("Ndryshime të paruajtura"));
    QCOMPARE(listedNames(dialog), QStringList{QStringLiteral("Alfa")});
    QCOMPARE(testsupport::rowCount(company.raw(), QStringLiteral("suppliers")), 1);
}

void SupplierDialogTest::sameCodeInTheOtherRegister()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Supplier existing = party(QStringLiteral("F-001"), QStringLiteral("Alfa"));
    // false stores the party among the suppliers, while the dialog below is opened on the
    // customers. A code has to be unique within one register only, so F-001 can exist in both.
    store.saveSupplier(existing, false);
    SupplierDialog dialog(store, false, nullptr, true);
    fill(dialog, "supplierCode", QStringLiteral("f-001"));
    fill(dialog, "supplierName", QStringLiteral("Klienti Alfa"));
    child<QPushButton>(&dialog, "saveSupplier")->click();
    QCOMPARE(statusText(dialog), QStringLiteral("Të dhënat janë të ruajtura"));
    QCOMPARE(testsupport::scalarText(company.raw(), QStringLiteral("SELECT code FROM customers")), QStringLiteral("F-001"));
    QCOMPARE(listedNames(dialog), QStringList{QStringLiteral("Klienti Alfa")});
}

void SupplierDialogTest::unsavedQuestionOnRowChange_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("name");     // in the form afterwards
    QTest::addColumn<QString>("selected"); // row selected afterwards
    QTest::addColumn<QString>("status");
    // Cancel must undo the move as well: the edited name stays in the form and the selection
    // returns to the row of Alfa, whose listed name is still the stored one. Discard and save both
    // go on to Beta, and differ only in what the database holds for Alfa.
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << QStringLiteral("Alfa e re") << QStringLiteral("Alfa")
                            << QStringLiteral("Ndryshime të paruajtura");
    QTest::newRow("discard") << int(QMessageBox::Discard) << QStringLiteral("Beta") << QStringLiteral("Beta")
                             << QStringLiteral("Të dhënat janë të ruajtura");
    QTest::newRow("save") << int(QMessageBox::Save) << QStringLiteral("Beta") << QStringLiteral("Beta")
                          << QStringLiteral("Të dhënat janë të ruajtura");
}

void SupplierDialogTest::unsavedQuestionOnRowChange()
{
    QFETCH(int, answer);
    QFETCH(QString, name);
    QFETCH(QString, selected);
    QFETCH(QString, status);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The loop variable is a copy because the elements of a braced list are const, and a plain
    // Supplier gives saveSupplier an object it may change.
    for (Supplier p : {party(QStringLiteral("A"), QStringLiteral("Alfa")), party(QStringLiteral("B"), QStringLiteral("Beta"))})
        store.saveSupplier(p, false);
    SupplierDialog dialog(store, false, nullptr, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Makes sure of the starting point: the first party is already open, so the edit below applies
    // to Alfa and row 1 is the other party, Beta.
    QCOMPARE(selectedName(dialog), QStringLiteral("Alfa"));
    fill(dialog, "supplierName", QStringLiteral("Alfa e re"));

    QString question;
    testsupport::answerMessageBox(QMessageBox::StandardButton(answer), nullptr, &question);
    clickRow(dialog, 1);
    QTRY_COMPARE(question, QStringLiteral("Dëshironi t'i ruani ndryshimet e furnitorit?"));
    QCOMPARE(child<QLineEdit>(&dialog, "supplierName")->text(), name);
    QCOMPARE(selectedName(dialog), selected);
    QCOMPARE(statusText(dialog), status);
    // Only the save answer may reach the database. The row is looked up by its code, A, which
    // stays the same whether or not the name was changed.
    const QString stored = answer == QMessageBox::Save ? QStringLiteral("Alfa e re") : QStringLiteral("Alfa");
    QCOMPARE(testsupport::scalarText(company.raw(), QStringLiteral("SELECT name FROM suppliers WHERE code='A'")), stored);
}

void SupplierDialogTest::closingAsksTheSameQuestion()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    SupplierDialog dialog(store, false, nullptr, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // One changed field in an otherwise empty new form is enough for the question, even though the
    // register has no party and the form could not be saved without a code.
    fill(dialog, "supplierName", QStringLiteral("Gama"));
    QString question;
    testsupport::answerMessageBox(QMessageBox::Cancel, nullptr, &question);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTRY_COMPARE(question, QStringLiteral("Dëshironi t'i ruani ndryshimet e furnitorit?"));
    QVERIFY(dialog.isVisible());
    // Cleared so that a text found here later can only have come from the second box; the first
    // question would otherwise satisfy the wait below at once.
    question.clear();
    testsupport::answerMessageBox(QMessageBox::Discard, nullptr, &question);
    child<QPushButton>(&dialog, "closeSuppliers")->click();
    QTRY_VERIFY(!question.isEmpty());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// Covers choosing a party that does not exist yet: there is no click on the save button, so the
// use button itself has to store the form, set chosen and close the dialog as accepted.
void SupplierDialogTest::chooseModeHandsBackTheNewParty()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    SupplierDialog dialog(store, true, nullptr, true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *use = child<QPushButton>(&dialog, "useSupplier");
    QVERIFY(use->isVisible());
    QVERIFY(!use->isEnabled());
    fill(dialog, "supplierCode", QStringLiteral(" k-7 "));
    fill(dialog, "supplierName", QStringLiteral("Klienti Shtatë"));
    fill(dialog, "supplierCity", QStringLiteral("Tiranë"));
    // Enabled without a save first, as soon as the form has a code and a name.
    QVERIFY(use->isEnabled());
    use->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.chosen.has_value());
    QCOMPARE(dialog.chosen->code, QStringLiteral("K-7"));
    QCOMPARE(dialog.chosen->city, QStringLiteral("Tiranë"));
    // The id exists once the party has been stored. Looking it up with true, for the customer
    // register, shows that chosen refers to a real row and not just to the contents of the form.
    QVERIFY(!dialog.chosen->id.isEmpty());
    QCOMPARE(store.supplierById(dialog.chosen->id, true).name, QStringLiteral("Klienti Shtatë"));
}

void SupplierDialogTest::searchFindsNamePartsInAnyCase()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    for (Supplier p : {party(QStringLiteral("A"), QStringLiteral("Alfa Ndërtim")),
                       party(QStringLiteral("B"), QStringLiteral("Beta Tregti")),
                       party(QStringLiteral("C"), QStringLiteral("Gama ndërtim"), QStringLiteral("L01234567B"))})
        store.saveSupplier(p, false);
    SupplierDialog dialog(store, false, nullptr, false);
    auto *search = child<QLineEdit>(&dialog, "supplierSearch");
    // Ë lies outside ASCII, so a comparison that folds only A to Z would miss "Ndërtim" and
    // "ndërtim". Both have to be found, in list order, with the first match selected.
    search->setText(QStringLiteral("NDËRTIM"));
    QCOMPARE(listedNames(dialog), (QStringList{QStringLiteral("Alfa Ndërtim"), QStringLiteral("Gama ndërtim")}));
    QCOMPARE(selectedName(dialog), QStringLiteral("Alfa Ndërtim"));
    // Matches the third party by its NIPT, L01234567B, and not by name, again without regard to
    // case.
    search->setText(QStringLiteral("l0123"));
    QCOMPARE(listedNames(dialog), QStringList{QStringLiteral("Gama ndërtim")});
    // The party in the form stays there, no longer selected.
    QCOMPARE(child<QLineEdit>(&dialog, "supplierName")->text(), QStringLiteral("Alfa Ndërtim"));
    QCOMPARE(selectedName(dialog), QString());
}

void SupplierDialogTest::editSupplierOpensTheParty()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Supplier alfa = party(QStringLiteral("A"), QStringLiteral("Alfa"));
    Supplier beta = party(QStringLiteral("B"), QStringLiteral("Beta"));
    store.saveSupplier(alfa, false);
    store.saveSupplier(beta, false);
    SupplierDialog dialog(store, false, nullptr, false);
    // Alfa is first in the list and would be open by default, so asking for Beta shows that the id
    // decides which party is opened.
    dialog.editSupplier(beta.id);
    QCOMPARE(child<QLineEdit>(&dialog, "supplierName")->text(), QStringLiteral("Beta"));
    QCOMPARE(selectedName(dialog), QStringLiteral("Beta"));
    // Stays false both when nothing is thrown and when the message is a different one, so the
    // single check at the end covers the exception and its text. The text is decoded as UTF-8.
    bool refused = false;
    try {
        dialog.editSupplier(QStringLiteral("missing"));
    } catch (const std::runtime_error &error) {
        refused = QString::fromUtf8(error.what()) == QStringLiteral("Furnitori nuk u gjet.");
    }
    QVERIFY(refused);
}

void SupplierDialogTest::invoiceNamesItsParty_data()
{
    QTest::addColumn<QString>("nipt");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("party"); // the code of the one party found, or empty
    // The NIPT decides before the name: "Tjetër" matches no party, yet A is found. The reverse
    // holds two rows down, where a NIPT that no party has gives no result, although "Alfa Tregti"
    // would match by name. The name counts only when the NIPT is blank, and then it must fit
    // exactly one party; "Beta" fits both B1 and B2, so the result is empty.
    QTest::newRow("by NIPT in any case") << "k11111111a" << "Tjetër" << "A";
    QTest::newRow("blank NIPT: by name, spaces simplified") << "   " << "  alfa   tregti " << "A";
    QTest::newRow("same name, another NIPT") << "L99999999Z" << "Alfa Tregti" << "";
    QTest::newRow("two of that name") << "" << "Beta" << "";
    QTest::newRow("none") << "" << "Gama" << "";
}

void SupplierDialogTest::invoiceNamesItsParty()
{
    QFETCH(QString, nipt);
    QFETCH(QString, name);
    QFETCH(QString, party);
    // The leading :: is needed because the local QString party hides the helper function of that
    // name.
    std::vector<Supplier> parties = {::party(QStringLiteral("A"), QStringLiteral("Alfa Tregti"), QStringLiteral("K11111111A")),
                                     ::party(QStringLiteral("B1"), QStringLiteral("Beta")),
                                     ::party(QStringLiteral("B2"), QStringLiteral("beta"))};
    // These parties never pass through a repository, so their ids are set by hand. Using the code
    // as id lets the expected column name a party in readable form.
    for (Supplier &p : parties)
        p.id = p.code;
    QCOMPARE(partyOf(parties, nipt, name), party);
}

// The party picker by the keyboard: the search shows its first match in the form, Down
// goes to it in the list, Enter chooses it.
void SupplierDialogTest::pickerFollowsTheSearch()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    for (Supplier p : {party(QStringLiteral("A"), QStringLiteral("Alfa Ndërtim")),
                       party(QStringLiteral("B"), QStringLiteral("Beta Tregti")),
                       party(QStringLiteral("C"), QStringLiteral("Gama Tregti"))})
        store.saveSupplier(p, false);
    SupplierDialog dialog(store, true, nullptr, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *search = child<QLineEdit>(&dialog, "supplierSearch");
    search->setFocus();
    // Real key presses in a dialog built for choosing. The form moves from the party it opened
    // with to the first match, whereas in searchFindsNamePartsInAnyCase, with false as the second
    // argument and setText, it keeps its party.
    QTest::keyClicks(search, QStringLiteral("tregti"));
    QCOMPARE(child<QLineEdit>(&dialog, "supplierName")->text(), QStringLiteral("Beta Tregti"));
    QCOMPARE(selectedName(dialog), QStringLiteral("Beta Tregti"));
    QVERIFY(child<QPushButton>(&dialog, "useSupplier")->isEnabled());
    // The list is down to Beta Tregti and Gama Tregti. This Down takes the focus from the search
    // box to the table, and the next one, sent to whichever widget has the focus, ends on Gama.
    QTest::keyClick(search, Qt::Key_Down);
    QCOMPARE(dialog.focusWidget(), child<QTableWidget>(&dialog, "supplierTable"));
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Down);
    QCOMPARE(child<QLineEdit>(&dialog, "supplierName")->text(), QStringLiteral("Gama Tregti"));
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.chosen->name, QStringLiteral("Gama Tregti"));
}

// A name of 250 characters, with or without spaces, is shortened in the form's heading;
// the form keeps to its pane and every field stays in sight.
void SupplierDialogTest::longNameKeepsTheFormInItsPane()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The phrase has 18 characters including its trailing space, so 14 copies make 252, cut to
    // 250. This name can wrap at its spaces, while the block of 250 letters below gives no place
    // to break a line.
    Supplier words = party(QStringLiteral("W"), QString(QStringLiteral("Shoqëria Tregtare ")).repeated(14).left(250));
    Supplier block = party(QStringLiteral("X"), QString(250, QLatin1Char('M')));
    store.saveSupplier(words, false);
    store.saveSupplier(block, false);
    // The braces copy both parties after they were saved, so shown.id is the id of a stored party.
    // Each name gets its own dialog, and one layout cannot affect the other.
    for (const Supplier &shown : {words, block}) {
        SupplierDialog dialog(store, false, nullptr, false);
        dialog.editSupplier(shown.id);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        testsupport::showAt(dialog, QSize(1000, 730));
        // Collects the names of all cut widgets, so a failure prints them together and not just
        // the first.
        const QStringList cut = testsupport::cutWidgets(&dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        auto *heading = testsupport::child<QLabel>(&dialog, "sectionTitle");
        // U+2026 is the ellipsis that marks shortened text. The tooltip must still begin to give
        // the name in full, and it is compared in HTML-escaped form because tooltips can be read
        // as rich text.
        QVERIFY(heading->text().endsWith(QChar(0x2026)));
        QVERIFY(heading->toolTip().contains(shown.name.left(30).toHtmlEscaped()));
        for (const char *name : {"supplierNipt", "supplierCity", "supplierEmail", "supplierPaymentDays", "saveSupplier"})
            QVERIFY2(testsupport::unseen(testsupport::child<QWidget>(&dialog, name)).isEmpty(), name);
    }
}

// The .moc file included below holds the meta-object code for the class. It has to come after the
// class definition, because Q_OBJECT is used here in a source file and not in a header.
VELTORA_TEST(SupplierDialogTest)
#include "supplier_dialog_test.moc"
