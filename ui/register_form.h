#pragma once

// What the party register and the item catalogue share: the list of a register, the
// one-line inputs and labelled fields of its form, finding a record's row again, and the
// unsaved-changes question.

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QLineEdit;
class QTableWidget;
class QWidget;

namespace registerform {

// The list of a register: no row header, 52 px rows, no grid, alternating rows, whole
// rows selected one at a time, nothing editable.
QTableWidget *list(const QStringList &headers, const char *name);

// A one-line input of the form: at most 250 characters, at least 38 px high.
QLineEdit *edit(const char *name);

// The input under its caption, 6 px apart.
QWidget *field(const QString &caption, QWidget *input);

// The record id that column 0 of the row carries under the user role; empty when none.
QString rowId(const QTableWidget *list, int row);

// With the list's signals blocked: clears the selection and the current cell, then makes
// the first row carrying `id` current and selected. True when such a row was found.
bool selectRow(QTableWidget *list, const QString &id);

// "Ndryshime të paruajtura" with the register's question: Save (the default), Discard or
// Cancel, which Escape answers too.
QMessageBox::StandardButton askToSave(QWidget *parent, const QString &question);

} // namespace registerform
