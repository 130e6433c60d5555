/*
 * Gives a test its own temporary folder and named SQLite connections to files in it. raw opens a
 * connection on first use and remembers its name, exec goes through raw, and the destructor closes
 * what was opened before the folder is deleted.
 */
#include "support/temp_company.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

namespace testsupport {

TempCompany::TempCompany()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

TempCompany::~TempCompany()
{
    for (const QString &name : connections_) {
        { QSqlDatabase::database(name, false).close(); }
        QSqlDatabase::removeDatabase(name);
    }
}

QString TempCompany::path(const QString &name) const
{
    return dir_.filePath(name);
}

QString TempCompany::folder() const
{
    return dir_.path();
}

QString TempCompany::write(const QString &name, const QByteArray &bytes) const
{
    QFile file(path(name));
    // An existing file is overwritten, and a short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + name.toStdString());
    return file.fileName();
}

QSqlDatabase TempCompany::raw(const QString &name)
{
    // The folder is part of the name: two fixtures in one process never share a connection.
    const QString connection = QStringLiteral("raw-") + path(name);
    if (QSqlDatabase::contains(connection))
        return QSqlDatabase::database(connection);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path(name));
    if (!db.open())
        throw std::runtime_error(db.lastError().text().toStdString());
    connections_ << connection;
    // SQLite keeps this setting per connection, so each new one needs it.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    // A store's background check of the file may still be reading it: a write waits.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
    return db;
}

QString TempCompany::exec(const QString &sql, const QString &name)
{
    // A file that cannot be opened throws from raw; just the statement's own error is returned as
    // text.
    QSqlQuery query(raw(name));
    if (query.exec(sql))
        return {};
    return query.lastError().text();
}

} // namespace testsupport
