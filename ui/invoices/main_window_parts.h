#pragma once

// What the main window's source files share: the cell editor of the invoice lines, the
// payment methods the editor offers and the sidebar's invoice list.

#include "store/invoice_repository.h"

#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>
#include <vector>

class QListWidget;
class QListWidgetItem;

namespace mainwindow {

// The payment method of a new invoice, and the methods offered.
QString bankTransfer();
QStringList paymentMethods();

// The row height of a table of invoice lines: room for the cell editor's text.
constexpr int lineRowHeight = 48;

// Edits every cell in a plain line editor and remembers a refused value, so that the
// next save of the invoice fails once instead of writing what the user did not see.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    mutable bool lastEditAccepted = true;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
};

// The sidebar's invoice list: the invoices of one direction, newest save first. It keeps
// every row it read of the book and brings them up to date from the store's changes since
// that read, so that a save, a posting or a new invoice moves or rewrites a few rows of a
// long list in place; a switch of direction refills the list from the rows it holds.
class DraftList {
public:
    explicit DraftList(QListWidget *view);

    // Shows the invoices of `direction` as the book holds them now, nothing highlighted.
    void refresh(const InvoiceRepository &store, InvoiceDirection direction);
    // Highlights the row of this invoice, or no row when it is not listed.
    void highlight(const QString &id);

private:
    void fill();
    void update(const InvoiceListChanges &changes);
    void place(const DraftSummary &row, int at);

    QListWidget *view;
    std::vector<DraftSummary> rows; // every invoice, both directions, in list order
    InvoiceListMark mark;
    bool read = false;
    InvoiceDirection shown = InvoiceDirection::Purchase;
    QHash<QString, QListWidgetItem *> items; // the rows shown, by invoice id
};

} // namespace mainwindow
