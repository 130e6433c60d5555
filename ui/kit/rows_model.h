#pragma once

// A read-only table model over rows kept by the window that shows them, for lists that
// grow with the books: the view asks only for the cells it paints.

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>

class QTableView;

class RowsModel : public QAbstractTableModel {
public:
    // `count` gives the number of rows; `cell` the display text of a row's column.
    RowsModel(const QStringList &headers, std::function<int()> count, std::function<QString(int row, int column)> cell,
              QObject *parent);

    // Columns whose text is aligned right and centred vertically (amounts).
    void alignRight(const QList<int> &columns);
    // `tip` gives a cell's tooltip as it is to be shown (escaped where it holds book text).
    void setToolTips(std::function<QString(int row, int column)> tip);
    // Column 0 carries each row's key (the id of the record behind it) under Qt::UserRole.
    void setKey(std::function<QString(int row)> key);
    // Runs a change of the rows between the model's reset signals.
    void reset(const std::function<void()> &change);
    // Rows read as the view scrolls to them: `more` tells whether any are left to read,
    // `fetch` reads the next ones and adds them through append().
    void setFetch(std::function<bool()> more, std::function<void()> fetch);
    // Runs the addition of `added` rows at the end between the model's insert signals.
    void append(int added, const std::function<void()> &change);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    QStringList headers;
    std::function<int()> count;
    std::function<QString(int, int)> cell;
    std::function<QString(int, int)> tip;
    std::function<QString(int)> key;
    std::function<bool()> more;
    std::function<void()> fetch;
    QList<int> right;
};

// A view over the model in the look of widgets::styleTable, whose cells show their text as
// their tooltip too (escaped): for long lists whose cells may be cut off.
QTableView *rowsView(RowsModel *model, const char *name, int rowHeight);
