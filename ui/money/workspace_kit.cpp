/*
 * Builds the tables, amount fields and warning boxes that the money windows share, so that they
 * read input and report failures alike. Amounts travel as text: a line edit or a table cell holds
 * what was typed, and cellAmount() later turns it into cents or throws a sentence fit for the
 * user. A table row is known by the key in its first cell, written by row() and read back by
 * selected().
 */
#include "ui/money/workspace_kit.h"

#include "ui/kit/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <stdexcept>

namespace workspace {

QLabel *label(const QString &text, const char *name)
{
    return widgets::wrappedLabel(text, name);
}

QTableWidget *table(const QStringList &headers, const char *name)
{
    return widgets::table(headers, name, rowHeight);
}

// The tooltip shows the text as it is: book texts are never read as rich text.
void row(QTableWidget *table, const QStringList &cells, const QString &key)
{
    const int at = table->rowCount();
    table->insertRow(at);
    for (int column = 0; column < cells.size(); ++column) {
        auto *item = new QTableWidgetItem(cells.at(column));
        item->setToolTip(widgets::plainTip(cells.at(column)));
        if (column == 0)
            item->setData(Qt::UserRole, key);
        table->setItem(at, column, item);
    }
}

QString selected(const QTableWidget *table)
{
    // The current row counts, not the selection. With no current row, or no item in its first
    // cell, the key is empty.
    const int current = table->currentRow();
    const QTableWidgetItem *item = current < 0 ? nullptr : table->item(current, 0);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

QDateEdit *dateEdit(const QDate &date)
{
    QDateEdit *edit = widgets::dateInput(date);
    edit->setMinimumWidth(150);
    return edit;
}

qint64 amount(const QLineEdit *edit, bool minusAllowed)
{
    return cellAmount(edit->text(), QStringLiteral("Kontrolloni shumën."), minusAllowed);
}

qint64 cellAmount(const QString &text, const QString &refusal, bool minusAllowed)
{
    // Blank text is a fault of its own, not zero: an empty amount field throws "Kontrolloni
    // shumën. Shkruani një shumë." For other faults the reader's own message follows the refusal.
    const widgets::TypedNumber typed = widgets::readNumber(text, {2, amountLimit, 0, minusAllowed});
    if (!typed.value)
        throw std::invalid_argument(
            (refusal + QLatin1Char(' ') + (typed.blank() ? QStringLiteral("Shkruani një shumë.") : typed.fault))
                .toStdString());
    return *typed.value;
}

// Reads before it clears, so that a failed read leaves the choice usable as it was.
void accountItems(QComboBox *combo, const InvoiceRepository &repository, const QString &code)
{
    const std::vector<CashAccount> accounts = repository.cashAccounts(true);
    // Clearing the choice and adding the first item both move the current index, so a caller whose
    // slot listens to it blocks the signals around this call.
    combo->clear();
    for (const CashAccount &account : accounts)
        combo->addItem(account.code + QStringLiteral("  ") + account.name
                           + (account.active ? QString() : QStringLiteral(" (joaktive)")),
                       account.code);
    // An unknown code leaves the first account current, as Qt made it when the first item went in.
    const int found = combo->findData(code);
    if (found >= 0)
        combo->setCurrentIndex(found);
}

void failure(QWidget *parent, const std::exception &error)
{
    widgets::warn(parent, QStringLiteral("Veltora"), error);
}

void act(QWidget *parent, const std::function<void()> &work)
{
    widgets::guard(parent, QStringLiteral("Veltora"), work);
}

AmountDelegate::AmountDelegate(QObject *parent, bool minus) : QStyledItemDelegate(parent), minus(minus) {}

QWidget *AmountDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    widgets::numberInput(editor, {2, amountLimit, 0, minus});
    return editor;
}

// What is typed replaces the amount shown.
void AmountDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The cast relies on createEditor() handing out a QLineEdit.
    auto *line = static_cast<QLineEdit *>(editor);
    line->setText(index.data(Qt::EditRole).toString());
    line->selectAll();
}

// The cell shows what was typed; what reads it names a fault.
void AmountDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    model->setData(index, static_cast<QLineEdit *>(editor)->text(), Qt::EditRole);
}

} // namespace workspace
