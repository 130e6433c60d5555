#pragma once

// What the main window's source files share: the cell editor of the invoice lines and the
// payment methods the editor offers.

#include <QStringList>
#include <QStyledItemDelegate>

namespace mainwindow {

// The payment method of a new invoice, and the methods offered.
QString bankTransfer();
QStringList paymentMethods();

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

} // namespace mainwindow
