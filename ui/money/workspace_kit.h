#pragma once

// The small kit that the money workspace windows share across their source files
// (defined in workspace_kit.cpp): word-wrapped plain-text labels, tables whose first
// cell keeps the row's record id, date and amount fields, the cash account picker and the
// "Veltora" warning box.

#include "store/invoice_repository.h"
#include "ui/kit/widgets.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QtGlobal>
#include <exception>
#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableWidget;
class QWidget;

namespace workspace {

// The height of a row in the workspace's tables.
constexpr int rowHeight = 38;

// The largest amount in cents a field accepts.
inline constexpr long long amountLimit = 200000000000000000LL;

QLabel *label(const QString &text, const char *name);
using widgets::button;
// 38 px rows, stretched columns, whole rows selected one at a time, not editable.
QTableWidget *table(const QStringList &headers, const char *name);
// Appends a row of texts; the first cell keeps `key` under Qt::UserRole.
void row(QTableWidget *table, const QStringList &cells, const QString &key);
// The key of the current row; empty without one.
QString selected(const QTableWidget *table);
QDateEdit *dateEdit(const QDate &date);
// The field's amount in cents; a text that is no amount throws std::invalid_argument.
qint64 amount(const QLineEdit *edit, bool minusAllowed);
// The same for a cell's text; the refusal is the sentence `refusal` and what is wrong.
qint64 cellAmount(const QString &text, const QString &refusal, bool minusAllowed = false);
// Every cash and bank account, inactive ones marked, with `code` current when listed.
void accountItems(QComboBox *combo, const InvoiceRepository &repository, const QString &code);
void failure(QWidget *parent, const std::exception &error);
// Runs a handler's work through the slot guard: a failure shows in the "Veltora" box.
void act(QWidget *parent, const std::function<void()> &work);

// The amount cells of a table: the editor marks a text that is no amount (with `minus`
// the amount may begin with a minus sign), and the cell keeps the text as typed for the
// reader of the cell to refuse by name.
class AmountDelegate : public QStyledItemDelegate {
public:
    explicit AmountDelegate(QObject *parent, bool minus = false);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    bool minus;
};

} // namespace workspace
