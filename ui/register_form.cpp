/*
 * Ties the rows of a register's table to its records through an id kept in column 0, and builds
 * the plain widgets around it. selectRow() finds a row by comparing what rowId() reads from each
 * one, so a row filled without that id cannot be found again. The table and the input are created
 * without a parent; the caller's layout has to take them over.
 */
#include "ui/register_form.h"

#include "ui/widgets.h"

#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>

namespace registerform {

QTableWidget *list(const QStringList &headers, const char *name)
{
    auto *table = new QTableWidget(0, int(headers.size()));
    table->setObjectName(QString::fromUtf8(name));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(52);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

QLineEdit *edit(const char *name)
{
    auto *input = new QLineEdit;
    input->setObjectName(QString::fromUtf8(name));
    input->setMaxLength(250);
    input->setMinimumHeight(38);
    return input;
}

QWidget *field(const QString &caption, QWidget *input)
{
    QWidget *labelled = widgets::field(caption, input);
    // Needs the widget from widgets::field() to have its layout already.
    labelled->layout()->setSpacing(6);
    return labelled;
}

QString rowId(const QTableWidget *list, int row)
{
    // item() gives null for a row past the end and for a cell never filled, so both read as an
    // empty id, like a negative row.
    const QTableWidgetItem *item = row >= 0 ? list->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

bool selectRow(QTableWidget *list, const QString &id)
{
    // The table reports no change from here, so the caller updates whatever follows the selection
    // itself.
    const QSignalBlocker blocker(list);
    list->clearSelection();
    // clearSelection() leaves the current cell in place; without this a failed search would keep
    // the old row current.
    list->setCurrentCell(-1, -1);
    // An empty id would otherwise match the first row that carries none.
    if (id.isEmpty())
        return false;
    for (int row = 0; row < list->rowCount(); ++row) {
        if (rowId(list, row) == id) {
            list->setCurrentCell(row, 0);
            list->selectRow(row);
            return true;
        }
    }
    return false;
}

QMessageBox::StandardButton askToSave(QWidget *parent, const QString &question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Ndryshime të paruajtura"), question,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    // A record's name inside the question shows as typed, even with markup characters in it.
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace registerform
