#include "store/file_check.h"

#include "store/copy_check.h"
#include "store/sql_support.h"

#include <QPromise>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <stdexcept>
#include <vector>

namespace storesql {

namespace {

const char *const damagedFile =
    "Skedari i librit është i dëmtuar dhe nuk u hap. Përdorni një kopje rezervë.";

// One link of a child table: its column and the parent's key column.
struct Link {
    QString column;
    QString parent;
    QString key;
};

QString quoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The declared type of a column, as its affinity is read from it; empty when the table or
// the column is missing.
QString declaredType(const QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery query = prepare(db, QStringLiteral("SELECT upper(type) FROM pragma_table_info(?) WHERE name=?"),
                              {table, column});
    run(query);
    return query.next() ? query.value(0).toString() : QString();
}

// The table's single-column links when a plain comparison of the two columns means what the
// foreign key means (both columns of one declared type, so that neither value is converted
// and the parent's collation decides); nullopt when a link is of another kind and the
// table is left to SQLite's own check.
std::optional<std::vector<Link>> plainLinks(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT id,seq,\"table\",\"from\",\"to\" FROM pragma_foreign_key_list(?) ORDER BY id,seq"), {table});
    run(query);
    std::vector<Link> links;
    while (query.next()) {
        // A link of several columns, or one to the parent's primary key left unnamed.
        if (query.value(1).toInt() != 0 || query.value(4).isNull())
            return std::nullopt;
        links.push_back({query.value(3).toString(), query.value(2).toString(), query.value(4).toString()});
    }
    query.finish();
    for (const Link &link : links) {
        const QString type = declaredType(db, table, link.column);
        if (type.isEmpty() || type != declaredType(db, link.parent, link.key))
            return std::nullopt;
    }
    return links;
}

// Whether some value of the column names no parent record. Each distinct value is looked
// up once, in the order of the column's index where it has one, so that the parent's key
// index is read front to back rather than probed at random for every row (SQLite's own
// check walks the child table in its stored order). Values are told apart byte for byte;
// the comparison is the parent key's, as the foreign key's is.
bool linkBroken(const QSqlDatabase &db, const QString &table, const Link &link)
{
    const QString column = quoted(link.column);
    QSqlQuery query = read(db, QStringLiteral(
        "SELECT 1 FROM (SELECT DISTINCT %2 COLLATE BINARY AS value FROM %1 WHERE %2 IS NOT NULL) AS used "
        "WHERE NOT EXISTS (SELECT 1 FROM %3 WHERE %3.%4 = used.value) LIMIT 1")
        .arg(quoted(table), column, quoted(link.parent), quoted(link.key)));
    return query.next();
}

bool tableBroken(const QSqlDatabase &db, const QString &table)
{
    if (const std::optional<std::vector<Link>> links = plainLinks(db, table)) {
        for (const Link &link : *links)
            if (linkBroken(db, table, link))
                return true;
        return false;
    }
    QSqlQuery check = read(db, QStringLiteral("PRAGMA foreign_key_check(") + quoted(table) + QLatin1Char(')'));
    return check.next();
}

// The verdict on the live book's file: its pages and its links read side by side, each on a
// read-only connection of its own; damaged pages are told before broken links, as the
// migration tells them. Empty for a sound file.
QString checkFile(const QString &path)
{
    try {
        copycheck::Connection file;
        file.open(path);
        copycheck::sideBySide(file.db(), 2, [](int check, const QSqlDatabase &db) {
            if (check == 0)
                requireIntact(db);
            else
                requireLinks(db);
        });
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Kept on the connection's driver, so that it ends with the connection.
const char *const holdProperty = "veltoraWriteHold";

struct WriteHold {
    std::shared_ptr<FileCheck> check;
    bool lifted = false;
};

} // namespace

void requireIntact(const QSqlDatabase &db)
{
    QSqlQuery check(db);
    check.setForwardOnly(true);
    if (!check.exec(QStringLiteral("PRAGMA quick_check")))
        fail(check.lastError());
    const bool intact = check.next() && check.value(0).toString() == QLatin1String("ok") && !check.next();
    check.finish();
    if (!intact)
        throw std::runtime_error(damagedFile);
}

std::optional<QString> brokenLink(const QSqlDatabase &db)
{
    QStringList tables;
    {
        QSqlQuery query = read(db, QStringLiteral(
            "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
        while (query.next())
            tables << query.value(0).toString();
    }
    for (const QString &table : tables)
        if (tableBroken(db, table))
            return table;
    return std::nullopt;
}

void requireLinks(const QSqlDatabase &db)
{
    std::optional<QString> table;
    try {
        table = brokenLink(db);
    } catch (const std::runtime_error &) {
        throw std::runtime_error("Migrimi ka lidhje të pavlefshme.");
    }
    if (table)
        throw std::runtime_error(
            QStringLiteral("Migrimi ka lidhje të pavlefshme në tabelën %1.").arg(*table).toStdString());
}

FileCheck::FileCheck(const QString &path)
{
    QPromise<QString> promise;
    verdict_ = promise.future();
    promise.start();
    thread_ = std::thread([path, promise = std::move(promise)]() mutable {
        promise.addResult(checkFile(path));
        promise.finish();
    });
}

FileCheck::~FileCheck()
{
    thread_.join();
}

void holdWrites(const QSqlDatabase &db, std::shared_ptr<FileCheck> check)
{
    execute(db, QStringLiteral("PRAGMA query_only = ON"));
    db.driver()->setProperty(holdProperty, QVariant::fromValue(std::make_shared<WriteHold>(WriteHold{std::move(check)})));
}

bool releaseWrites(const QSqlDriver *driver)
{
    const auto hold = driver->property(holdProperty).value<std::shared_ptr<WriteHold>>();
    if (!hold || hold->lifted)
        return false;
    QFuture<QString> verdict = hold->check->verdict();
    verdict.waitForFinished();
    const QString refusal = verdict.result();
    if (!refusal.isEmpty())
        throw std::runtime_error(refusal.toStdString());
    QSqlQuery lift(driver->createResult());
    if (!lift.exec(QStringLiteral("PRAGMA query_only = OFF")))
        fail(lift.lastError());
    hold->lifted = true;
    return true;
}

} // namespace storesql
