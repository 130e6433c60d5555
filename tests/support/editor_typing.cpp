/*
 * Drives the invoice editor through key presses and clicks, and builds matching drafts in memory
 * for tests that need no typing. typePurchase() fills the header and then works in the line table,
 * where typeIntoCell() writes to whichever widget has the focus. That needs an active window, so
 * openWindow() waits for activation before handing the window over.
 */
#include "support/editor_typing.h"

#include "support/dialogs.h"
#include "ui/invoices/main_window.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace testsupport {

void typeText(QLineEdit *edit, const QString &text)
{
    // One letter outside ASCII sends the whole text through insert(), as with "Letër A4". Either
    // way the text joins what the field already holds, unless that is selected.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 128;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
}

void typeIntoCell(const QString &text)
{
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    // A failure leaves only this function; the caller carries on with its next step.
    QVERIFY2(editor, "no cell editor is open");
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the view commits a cell on its next turn
}

void typePurchase(QWidget &window, const QString &number, const QString &nipt)
{
    typeText(child<QLineEdit>(&window, "supplier"), QStringLiteral("Furnitori A"));
    typeText(child<QLineEdit>(&window, "invoiceNumber"), number);
    if (!nipt.isEmpty())
        typeText(child<QLineEdit>(&window, "invoiceSupplierNipt"), nipt);
    child<QDateEdit>(&window, "invoiceDate")->setDate(QDate(2026, 3, 2));
    child<QDateEdit>(&window, "dueDate")->setDate(QDate(2026, 3, 2));
    // The click must leave a cell editor open and focused, since the description is typed with no
    // cell chosen.
    child<QPushButton>(&window, "addLine")->click();
    typeIntoCell(QStringLiteral("Letër A4"));
    auto *table = child<QTableView>(&window, "invoiceLines");
    // Counted after the line was added: with one row this is row 0. Column 4 takes the price.
    const QModelIndex price = table->model()->index(table->model()->rowCount() - 1, 4);
    table->setCurrentIndex(price);
    table->edit(price);
    typeIntoCell(QStringLiteral("1000"));
}

std::unique_ptr<MainWindow> openWindow(const QString &path, bool sales)
{
    auto window = std::make_unique<MainWindow>(path, false, sales, false);
    window->show();
    // A timeout only warns and the window is still returned, but later typing into cells may then
    // find no focused editor.
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("main window did not become active");
    return window;
}

QString stateText(QWidget &window)
{
    return child<QLabel>(&window, "state")->text();
}

accounting::InvoiceLine paperLine()
{
    // The empty fields are those itemLine() fills with an item's code, id and kind, so this line
    // belongs to no catalogue item.
    return {"", "Letër A4", "copë", 1000, 100000, 0, 2000, "", ""};
}

InvoiceDraft sample(const QString &number, const QString &nipt)
{
    // Nothing is stored here. Supplier and dates equal those typePurchase() types, so the two can
    // stand for the same invoice.
    InvoiceDraft invoice;
    invoice.number = number;
    invoice.supplier = QStringLiteral("Furnitori A");
    invoice.nipt = nipt;
    invoice.date = QDate(2026, 3, 2);
    invoice.dueDate = QDate(2026, 3, 2);
    invoice.lines = {paperLine()};
    return invoice;
}

QListWidgetItem *listItem(QWidget &window, const QString &prefix)
{
    auto *list = child<QListWidget>(&window, "drafts");
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text().startsWith(prefix))
            return list->item(row);
    return nullptr;
}

void clickItem(QWidget &window, QListWidgetItem *item)
{
    auto *list = child<QListWidget>(&window, "drafts");
    // Scrolling comes first because the item's rectangle is in viewport coordinates and a click
    // outside the visible part would miss. `item` must not be null, which listItem() may return.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

} // namespace testsupport
