/*
 * Lets a Qt table view show rows that stay in their owner's storage. The constructor and setters
 * only keep callbacks, which the overrides call whenever the view asks, so no cell text is cached
 * here. Changes to the rows must therefore run inside reset() or append(), whose signals keep
 * attached views in step.
 */
#include "ui/kit/rows_model.h"

#include "ui/kit/widgets.h"

#include <QTableView>

RowsModel::RowsModel(const QStringList &headers, std::function<int()> count,
                     std::function<QString(int, int)> cell, QObject *parent)
    : QAbstractTableModel(parent), headers(headers), count(std::move(count)), cell(std::move(cell))
{
}

void RowsModel::alignRight(const QList<int> &columns)
{
    right = columns;
}

void RowsModel::setToolTips(std::function<QString(int, int)> tips)
{
    tip = std::move(tips);
}

void RowsModel::setKey(std::function<QString(int)> rowKey)
{
    key = std::move(rowKey);
}

void RowsModel::reset(const std::function<void()> &change)
{
    beginResetModel();
    change();
    endResetModel();
}

void RowsModel::setFetch(std::function<bool()> left, std::function<void()> next)
{
    more = std::move(left);
    fetch = std::move(next);
}

void RowsModel::append(int added, const std::function<void()> &change)
{
    // With nothing to insert the change still runs, but without insert signals, because an empty
    // range would end before it starts.
    if (added <= 0) {
        change();
        return;
    }
    const int first = count();
    // Announced before the change, while count() still gives the old total: with 100 rows and 50
    // added, the range is 100 to 149.
    beginInsertRows(QModelIndex(), first, first + added - 1);
    change();
    endInsertRows();
}

bool RowsModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && more && more();
}

void RowsModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid() && fetch)
        fetch();
}

int RowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int RowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(headers.size());
}

QVariant RowsModel::data(const QModelIndex &index, int role) const
{
    // An index can outlast its row when the owner's list shrinks, so the row is checked before a
    // callback uses it.
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole)
        return cell(index.row(), index.column());
    if (role == Qt::ToolTipRole && tip)
        return tip(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && right.contains(index.column()))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::UserRole && key && index.column() == 0)
        return key(index.row());
    return {};
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers.size())
        return headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QTableView *rowsView(RowsModel *model, const char *name, int rowHeight)
{
    model->setToolTips([model](int row, int column) {
        return widgets::plainTip(model->index(row, column).data().toString());
    });
    // The view has no parent and setModel() does not take ownership, so the caller must place the
    // view and keep the model alive.
    auto *view = new QTableView;
    view->setObjectName(QString::fromUtf8(name));
    view->setModel(model);
    widgets::styleTable(view, rowHeight);
    return view;
}
