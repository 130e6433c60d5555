#include "store/sql_support.h"

#include <QCryptographicHash>
#include <QSqlDriver>
#include <QSqlError>
#include <stdexcept>

namespace storesql {

namespace {

const char *const bookInUse =
    "Libri po përdoret nga një dritare tjetër. Provoni përsëri pas pak.";

// SQLite stores a lone surrogate altered (it takes the next unit as its pair), so the text
// read back is not the text written.
void requireValidText(const QSqlQuery &query)
{
    for (const QVariant &value : query.boundValues())
        if (value.typeId() == QMetaType::QString && !QStringView(value.toString()).isValidUtf16())
            throw std::invalid_argument("Teksti përmban shenja të pavlefshme. Shkruajeni përsëri.");
}

} // namespace

bool busy(const QSqlError &error)
{
    // The driver reports SQLite's result code; extended codes keep it in the low byte.
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number);
    return number && (code & 0xff) == 5;
}

void fail(const QSqlError &error)
{
    if (busy(error))
        throw std::runtime_error(bookInUse);
    throw std::runtime_error(error.text().toStdString());
}

void execute(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        fail(query.lastError());
}

QSqlQuery read(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql))
        fail(query.lastError());
    return query;
}

void run(QSqlQuery &query)
{
    requireValidText(query);
    if (!query.exec())
        fail(query.lastError());
}

void checked(QSqlQuery &query)
{
    requireValidText(query);
    if (query.exec())
        return;
    if (busy(query.lastError()))
        fail(query.lastError());
    const QString text = query.lastError().text();
    if (text.contains(QStringLiteral("invoice_external_nivf"))
        || text.contains(QStringLiteral("invoice_external_nslf")))
        throw std::runtime_error(
            "NIVF ose NSLF është regjistruar nga një faturë tjetër. Rifreskoni kontrollin.");
    throw std::runtime_error(text.toStdString());
}

void run(QSqlQuery &query, const QString &clash, const QString &refusal)
{
    requireValidText(query);
    if (query.exec())
        return;
    if (!busy(query.lastError()) && query.lastError().text().contains(clash))
        throw std::invalid_argument(refusal.toStdString());
    fail(query.lastError());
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

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool storableDate(const QDate &date)
{
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

QString storedText(const QVariant &bytes)
{
    if (bytes.isNull())
        return QString();
    if (bytes.typeId() == QMetaType::QString)
        return bytes.toString();
    const QByteArray text = bytes.toByteArray();
    // An empty value comes as a null array; as text it is empty, not null.
    return text.isEmpty() ? QStringLiteral("") : QString::fromUtf8(text);
}

QDate storedDate(const QVariant &bytes)
{
    const QByteArray text = bytes.toByteArray();
    int parts[3] = {0, 0, 0};
    bool plain = text.size() == 10 && text[4] == '-' && text[7] == '-';
    for (int i = 0; plain && i < 10; ++i) {
        if (i == 4 || i == 7)
            continue;
        plain = text[i] >= '0' && text[i] <= '9';
        int &part = parts[i < 4 ? 0 : i < 7 ? 1 : 2];
        part = part * 10 + (text[i] - '0');
    }
    if (!plain)
        return QDate::fromString(QString::fromUtf8(text), Qt::ISODate);
    return parts[0] > 0 ? QDate(parts[0], parts[1], parts[2]) : QDate();
}

QStringList columns(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery query = read(db, QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(")"));
    QStringList names;
    while (query.next())
        names << query.value(1).toString();
    return names;
}

bool hasColumn(const QSqlDatabase &db, const QString &table, const QString &column)
{
    return columns(db, table).contains(column);
}

void createLockTriggers(const QSqlDatabase &db, std::span<const LockTrigger> locks)
{
    for (const char *operation : {"UPDATE", "DELETE"})
        for (const LockTrigger &lock : locks)
            execute(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS ") + QString::fromUtf8(lock.prefix)
                            + QLatin1String(operation) + QStringLiteral(" BEFORE ")
                            + QLatin1String(operation) + QString::fromUtf8(lock.rest));
}

void createInsertLocks(const QSqlDatabase &db, std::span<const LockTrigger> locks)
{
    for (const LockTrigger &lock : locks)
        execute(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS ") + QString::fromUtf8(lock.prefix)
                        + QStringLiteral("INSERT BEFORE INSERT") + QString::fromUtf8(lock.rest));
}

namespace {

// Guards open on each connection, kept on the connection's driver so that it ends with
// the connection.
const char *const depthProperty = "veltoraTransactionDepth";

int depth(const QSqlDatabase &db)
{
    return db.driver()->property(depthProperty).toInt();
}

void setDepth(const QSqlDatabase &db, int value)
{
    db.driver()->setProperty(depthProperty, value);
}

// SQLite's refusal of BEGIN while a transaction begun outside the guards is open.
bool alreadyInTransaction(const QSqlError &error)
{
    return error.databaseText().contains(QStringLiteral("within a transaction"));
}

} // namespace

Transaction::Transaction(const QSqlDatabase &db, Mode mode) : db_(db)
{
    static quint64 serial = 0;
    bool nest = depth(db_) > 0;
    if (!nest) {
        QSqlQuery begin(db_);
        if (!begin.exec(mode == Mode::Immediate ? QStringLiteral("BEGIN IMMEDIATE")
                                                : QStringLiteral("BEGIN"))) {
            if (!alreadyInTransaction(begin.lastError()))
                fail(begin.lastError());
            nest = true;
        }
    }
    if (nest) {
        // Names are never reused, so a savepoint can only be released or rolled back by
        // the guard that set it.
        savepoint_ = QStringLiteral("veltora_savepoint_") + QString::number(++serial);
        execute(db_, QStringLiteral("SAVEPOINT ") + savepoint_);
    }
    open_ = true;
    setDepth(db_, depth(db_) + 1);
}

Transaction::~Transaction()
{
    if (!open_)
        return;
    // The failure that left the guard unfinished is what the caller sees, not a failed
    // rollback.
    QSqlQuery query(db_);
    if (savepoint_.isEmpty()) {
        query.exec(QStringLiteral("ROLLBACK"));
    } else {
        query.exec(QStringLiteral("ROLLBACK TO ") + savepoint_);
        query.exec(QStringLiteral("RELEASE ") + savepoint_);
    }
    close();
}

void Transaction::commit()
{
    execute(db_, savepoint_.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + savepoint_);
    close();
}

void Transaction::close()
{
    open_ = false;
    setDepth(db_, depth(db_) - 1);
}

bool inTransaction(const QSqlDatabase &db)
{
    return depth(db) > 0;
}

} // namespace storesql
