#include "support/sql.h"

#include <QSqlError>
#include <QSqlQuery>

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
    return query.value(0).isNull() ? QStringLiteral("<null>") : query.value(0).toString();
}

int rowCount(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    query.exec("SELECT COUNT(*) FROM " + table);
    return query.next() ? query.value(0).toInt() : -1;
}

} // namespace testsupport
