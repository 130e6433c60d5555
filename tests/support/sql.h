#pragma once

// Reads of single values straight from a company file, for checking what the store wrote.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace testsupport {

// The first column of the first row of a query. When the query fails or finds no row, a
// text naming why, so a comparison that breaks shows the cause.
QVariant scalar(const QSqlDatabase &db, const QString &sql);

// The same as text: "<no row>" when the query fails or finds no row, "<null>" for NULL.
QString scalarText(const QSqlDatabase &db, const QString &sql);

// Number of rows of a table; -1 when it cannot be counted.
int rowCount(const QSqlDatabase &db, const QString &table);

// Every schema object and every row of the given tables, as one text: equal before and
// after when nothing changed.
QString snapshot(const QSqlDatabase &db, const QStringList &tables);

} // namespace testsupport
