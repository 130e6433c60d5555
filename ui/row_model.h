#pragma once

// A read-only table model over rows a window keeps elsewhere: a cell's text is made only
// when the view asks for it, so a list of 100 000 rows costs no item per cell. A cell's
// text is also its tooltip, escaped so that book and file texts are never read as rich
// text; column 0 carries the row's key under Qt::UserRole.

#include <QAbstractTableModel>
#include <QSet>
#include <QStringList>
#include <functional>

class QTableView;

class RowModel : public QAbstractTableModel {
public:
    using Size = std::function<int()>;
    using Cell = std::function<QString(int row, int column)>;
    using Key = std::function<QString(int row)>;

    // `size` counts the rows the window keeps; `cell` and `key` are asked only for rows
    // below that count.
    RowModel(const QStringList &headers, Size size, Cell cell, Key key, QObject *parent);

    // The rows changed: the view reads them again.
    void reset();
    // Cells of the column are aligned right and centred vertically.
    void alignRight(int column);
    // The key of a row, empty outside the rows.
    QString key(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList headers;
    Size size;
    Cell cell;
    Key keyOf;
    QSet<int> right;
};

// The view of a model of rows: no row header, rows of `rowHeight` px (never measured),
// every column stretched, whole rows selected one at a time, alternating rows, no grid,
// nothing editable. A model without a parent becomes the view's.
QTableView *rowView(QAbstractItemModel *model, const char *name, int rowHeight);

// The Qt::UserRole data of column 0 of the view's current row; empty when it has none.
QString currentKey(const QTableView *view);
