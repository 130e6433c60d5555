/*
 * Serves table rows on demand: the rows stay with the caller, and the model asks its callbacks for
 * the count, text and key whenever the view needs them. The key travels from the callback through
 * column 0 under Qt::UserRole to currentKey, which hands it to a window. After its rows change,
 * the owner calls reset so that the view asks again.
 */
#include "ui/row_model.h"

#include "ui/widgets.h"

#include <QHeaderView>
#include <QTableView>

RowModel::RowModel(const QStringList &headers, Size size, Cell cell, Key key, QObject *parent)
    : QAbstractTableModel(parent), headers(headers), size(std::move(size)), cell(std::move(cell)),
      keyOf(std::move(key))
{
}

void RowModel::reset()
{
    // Nothing stands between the two calls because the rows have already changed outside the
    // model. The reset also clears the view's current index, so currentKey is empty until a row is
    // chosen again.
    beginResetModel();
    endResetModel();
}

void RowModel::alignRight(int column)
{
    right.insert(column);
}

QString RowModel::key(int row) const
{
    return row >= 0 && row < size() ? keyOf(row) : QString();
}

int RowModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : size();
}

int RowModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(headers.size());
}

QVariant RowModel::data(const QModelIndex &index, int role) const
{
    // Keeps the callbacks from being asked for a row past the present count.
    if (!index.isValid() || index.row() >= size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cell(index.row(), index.column());
    case Qt::ToolTipRole:
        return widgets::plainTip(cell(index.row(), index.column()));
    case Qt::UserRole:
        return index.column() == 0 ? QVariant(keyOf(index.row())) : QVariant();
    case Qt::TextAlignmentRole:
        return right.contains(index.column()) ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    default:
        return {};
    }
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers.size())
        return headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QTableView *rowView(QAbstractItemModel *model, const char *name, int rowHeight)
{
    auto *view = new QTableView;
    view->setObjectName(QString::fromUtf8(name));
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(rowHeight);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setAlternatingRowColors(true);
    view->setShowGrid(false);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // setModel takes no ownership, so a parentless model is tied to the view's lifetime here.
    if (!model->parent())
        model->setParent(view);
    view->setModel(model);
    return view;
}

QString currentKey(const QTableView *view)
{
    const QModelIndex current = view->currentIndex();
    return current.isValid() ? current.siblingAtColumn(0).data(Qt::UserRole).toString() : QString();
}
