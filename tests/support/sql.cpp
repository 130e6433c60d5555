/*
 * Runs read queries on a connection and turns the results into values or text that a test can
 * compare. Failures do not throw: they come back as marker texts, as -1, or as rows left out of a
 * snapshot.
 */
#include "support/sql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace testsupport {

QVariant scalar(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        return QStringLiteral("<query failed: %1>").arg(query.lastError().text());
    return query.value(0);
}

QString scalarText(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        return QStringLiteral("<no row>");
    // NULL gets its own marker because toString would make it an empty text, the same as a stored
    // empty string.
    return query.value(0).isNull() ? QStringLiteral("<null>") : query.value(0).toString();
}

int rowCount(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    // The outcome of exec needs no check: after a failure next() returns false and the result is
    // -1.
    query.exec("SELECT COUNT(*) FROM " + table);
    return query.next() ? query.value(0).toInt() : -1;
}

QString snapshot(const QSqlDatabase &db, const QStringList &tables)
{
    QString text;
    QSqlQuery query(db);
    // The schema text is included, so a dropped or altered trigger shows up even when no row
    // changed.
    query.exec(QStringLiteral("SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY type,name"));
    while (query.next())
        text += QStringLiteral("%1|%2|%3|%4\n").arg(query.value(0).toString(), query.value(1).toString(),
                                                    query.value(2).toString(), query.value(3).toString());
    for (const QString &table : tables) {
        // Sorting by the first column keeps the text from depending on where the rows are stored.
        // A row reads like "accounts:1000|Cash".
        query.exec(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY 1"));
        while (query.next()) {
            QStringList row;
            for (int column = 0; column < query.record().count(); ++column)
                row << query.value(column).toString();
            text += table + QLatin1Char(':') + row.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
    }
    return text;
}

} // namespace testsupport
