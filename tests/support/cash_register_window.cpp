/*
 * Opens the cash register dialog for a test and gives access to its fields while it is on screen.
 * withRegister() arms the test's body before the call that shows the register, and the body passes
 * the dialog it receives to the other helpers. These find widgets by object name, caption or
 * placeholder and read tables through their models, so a renamed widget or moved column must be
 * followed here.
 */
#include "support/cash_register_window.h"

#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/money_book.h"
#include "support/number_faults.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/window_watch.h"
#include "ui/invoices/main_window.h"
#include "ui/money/workspace.h"
#include "ui/company/window_startup.h"
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using testsupport::Boxes;
using testsupport::buttonWithText;
using testsupport::captioned;
using testsupport::child;
using testsupport::scalarText;

namespace registertest {

void withRegister(InvoiceRepository &store, const QString &account, const std::function<void(QDialog &)> &body)
{
    // Stays false when the window never shows, which is how a body that was skipped is told from
    // one that passed.
    bool ran = false;
    testsupport::runShown(QStringLiteral("cashRegister"), body, &ran);
    showCashRegister(store, nullptr, account);
    QVERIFY2(ran, "the register did not open");
}

QTableView *registerRows(QDialog &window)
{
    return child<QTableView>(&window, "cashRegisterRows");
}

QStringList texts(const QAbstractItemModel *model)
{
    return testsupport::modelRows(model);
}

QStringList texts(const QTableWidget *table)
{
    return testsupport::modelRows(table->model());
}

QString balanceLine(QDialog &window)
{
    // The first such label in child order; an empty string when there is none.
    return testsupport::labelTexts(&window, "sectionTitle").value(0);
}

QLineEdit *searchField(QDialog &window)
{
    // Found by its placeholder, so the text must match the window's letter for letter; null when
    // nothing matches.
    for (QLineEdit *edit : window.findChildren<QLineEdit *>())
        if (edit->placeholderText() == QStringLiteral("Kërko referencë ose përshkrim…"))
            return edit;
    return nullptr;
}

void setPeriod(QDialog &window, const QDate &from, const QDate &to)
{
    // QDateEdit signals each changed date separately, so a listener briefly sees the new start
    // with the old end.
    captioned<QDateEdit>(&window, QStringLiteral("Nga"))->setDate(from);
    captioned<QDateEdit>(&window, QStringLiteral("Deri"))->setDate(to);
}

void chooseKind(QDialog &window, int kind)
{
    child<QComboBox>(&window, "cashEntryKind")->setCurrentIndex(kind);
}

QComboBox *partyChoice(QDialog &window)
{
    return captioned<QComboBox>(&window, QStringLiteral("Pala / Përshkrimi"));
}

QAbstractItemModel *allocations(QDialog &window)
{
    return child<QTableView>(&window, "settlementAllocations")->model();
}

void allocate(QDialog &window, const QString &number, const QString &amount)
{
    // Column 0 holds the invoice number and column 2 the amount. An unknown number writes nothing
    // and gives no warning; allocation() reads the result back.
    QAbstractItemModel *model = allocations(window);
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == number)
            model->setData(model->index(r, 2), amount);
}

QString allocation(QDialog &window, const QString &number)
{
    QAbstractItemModel *model = allocations(window);
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == number)
            return model->index(r, 2).data().toString();
    // Tells a missing invoice from one whose amount cell is empty.
    return QStringLiteral("<no row>");
}

QTableWidget *splitTable(QDialog &window)
{
    return child<QTableWidget>(&window, "expenseAllocations");
}

void split(QDialog &window, const QString &accountText, const QString &amount)
{
    QTableWidget *table = splitTable(window);
    // Row 0 must already have its combo box, an editable one, and an item in column 2. The text is
    // typed in, not picked from the list.
    qobject_cast<QComboBox *>(table->cellWidget(0, 0))->setEditText(accountText);
    table->item(0, 2)->setText(amount);
}

QString currentKeyOf(const QTableView *view)
{
    // The key sits in column 0 whichever cell is current; without a current row the result is
    // empty.
    return view->currentIndex().siblingAtColumn(0).data(Qt::UserRole).toString();
}

QString details(QDialog &window)
{
    // The third "muted" label at any depth, so adding one before it in the window shifts this
    // index.
    return testsupport::labelTexts(&window, "muted").value(2);
}

void makeCurrent(QTableView *view, const QString &key)
{
    QAbstractItemModel *model = view->model();
    // An unknown key leaves the current row as it was.
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data(Qt::UserRole).toString() == key)
            view->setCurrentIndex(model->index(r, 0));
}

QString statusText(QDialog &window)
{
    // The last muted label of the window's own row of entry buttons.
    return window.findChildren<QLabel *>(QStringLiteral("muted"), Qt::FindDirectChildrenOnly).last()->text();
}

QString movementsStored(Book &book)
{
    // Both counts in one text, so two payments and one cash entry read "2/1" and one comparison
    // covers both tables.
    return book.sql(QStringLiteral(
        "SELECT (SELECT count(*) FROM payment_entries)||'/'||(SELECT count(*) FROM cash_entries)"));
}

} // namespace registertest
