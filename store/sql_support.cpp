#include "store/sql_support.h"

#include <QSqlError>
#include <stdexcept>

namespace storesql {

namespace {

[[noreturn]] void fail(const QSqlError &error)
{
    throw std::runtime_error(error.text().toStdString());
}

} // namespace

void execute(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        fail(query.lastError());
}

void run(QSqlQuery &query)
{
    if (!query.exec())
        fail(query.lastError());
}

void checked(QSqlQuery &query)
{
    if (query.exec())
        return;
    const QString text = query.lastError().text();
    if (text.contains(QStringLiteral("invoice_external_nivf"))
        || text.contains(QStringLiteral("invoice_external_nslf")))
        throw std::runtime_error(
            "NIVF ose NSLF është regjistruar nga një faturë tjetër. Rifreskoni kontrollin.");
    throw std::runtime_error(text.toStdString());
}

QSqlQuery prepare(const QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> values)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        fail(query.lastError());
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query;
}

QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

bool hasColumn(const QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(")")))
        fail(query.lastError());
    while (query.next())
        if (query.value(1).toString() == column)
            return true;
    return false;
}

void createLockTriggers(const QSqlDatabase &db, std::span<const LockTrigger> locks)
{
    for (const char *operation : {"UPDATE", "DELETE"})
        for (const LockTrigger &lock : locks)
            execute(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS ") + QString::fromUtf8(lock.prefix)
                            + QLatin1String(operation) + QStringLiteral(" BEFORE ")
                            + QLatin1String(operation) + QString::fromUtf8(lock.rest));
}

Transaction::Transaction(const QSqlDatabase &db, Mode mode) : db_(db)
{
    execute(db_, mode == Mode::Immediate ? QStringLiteral("BEGIN IMMEDIATE")
                                         : QStringLiteral("BEGIN"));
    open_ = true;
}

Transaction::~Transaction()
{
    if (open_) {
        QSqlQuery query(db_);
        query.exec(QStringLiteral("ROLLBACK"));
    }
}

void Transaction::commit()
{
    execute(db_, QStringLiteral("COMMIT"));
    open_ = false;
}

} // namespace storesql
