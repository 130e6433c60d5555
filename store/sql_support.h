#pragma once

// The store's shared statement helpers: every store source file runs its SQL through
// these, so a failed statement always becomes an exception with the driver's text, or with
// the book-in-use message when another process held the write lock past the busy timeout.

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <span>

class QSqlError;

namespace storesql {

// Whether the statement failed because another connection held the lock past the busy
// timeout (SQLITE_BUSY, "database is locked").
bool busy(const QSqlError &error);

// Throws std::runtime_error: the book-in-use message for a busy database, else the
// error's text.
[[noreturn]] void fail(const QSqlError &error);

// Runs one complete statement; throws std::runtime_error with the error text.
void execute(const QSqlDatabase &db, const QString &sql);

// Runs one complete statement whose rows are read once, front to back (forward only, so
// the driver keeps no copy of them); throws std::runtime_error with the error text.
QSqlQuery read(const QSqlDatabase &db, const QString &sql);

// Executes a prepared query with its bound values; throws std::runtime_error with the
// error text. `checked` maps the fiscal reference index clash to its own message.
// Before executing, both refuse a bound text that is not valid UTF-16 (a lone surrogate)
// with std::invalid_argument: SQLite would store it altered. Every write binds its texts
// through one of them, so such text never reaches a row.
void run(QSqlQuery &query);
void checked(QSqlQuery &query);
// The same as run, where a failure whose driver text contains `clash` (a unique key the
// caller explains in its own words) throws std::invalid_argument with `refusal`.
void run(QSqlQuery &query, const QString &clash, const QString &refusal);

// Prepares `sql` and binds the values in order to its positional placeholders.
// Prepare failures throw std::runtime_error with the error text.
QSqlQuery prepare(const QSqlDatabase &db, const QString &sql,
                  std::initializer_list<QVariant> values = {});

// A null QString binds as SQL NULL; a NOT NULL text column gets '' instead.
QString text(const QString &value);

// The SHA-256 of the bytes as 64 lowercase hexadecimal characters, the form every stored
// hash and signature takes.
QString sha256(const QByteArray &bytes);

// Whether the date can be stored as "yyyy-MM-dd" text: valid and in years 1 to 9999
// (outside them Qt writes no ISO text at all, or a fifth digit or a sign).
bool storableDate(const QDate &date);

// A text column read as its stored UTF-8 bytes ("CAST(column AS BLOB)"), which spares the
// driver's conversion of every value to UTF-16 (on a whole-book read it costs more than the
// row itself): the same text, NULL as a null string. A value read as text passes as it is.
QString storedText(const QVariant &bytes);

// A "yyyy-MM-dd" column read the same way: the date QDate::fromString() gives with
// Qt::ISODate for its text.
QDate storedDate(const QVariant &bytes);

// The table's column names in their order (read from PRAGMA table_info); `table` is a
// name chosen by the code.
QStringList columns(const QSqlDatabase &db, const QString &table);

// Whether the table has the column.
bool hasColumn(const QSqlDatabase &db, const QString &table, const QString &column);

// An append-only guard: the pair of triggers "<prefix>UPDATE BEFORE UPDATE<rest>" and
// "<prefix>DELETE BEFORE DELETE<rest>", where rest names the table, the condition and
// the refusal.
struct LockTrigger {
    const char *prefix;
    const char *rest;
};

// Creates the UPDATE trigger of every lock, then the DELETE trigger of every lock; the
// order matters where two triggers would refuse the same row.
void createLockTriggers(const QSqlDatabase &db, std::span<const LockTrigger> locks);

// The lock's guard against INSERT OR REPLACE, "<prefix>INSERT BEFORE INSERT<rest>": SQLite
// fires no DELETE trigger for the row a REPLACE removes, so a lock also refuses a new row
// whose key (any unique key of the table) matches a protected row, with the lock's message.
void createInsertLocks(const QSqlDatabase &db, std::span<const LockTrigger> locks);

// One write, one unit: rolls back in the destructor unless committed. On a connection
// with no open transaction it begins one, by default "BEGIN IMMEDIATE": the write lock is
// taken at once, so a second writer (another window on the file) waits for the busy
// timeout instead of failing when its reads turn into a write. Inside an open transaction,
// whether a guard or the caller began it, it sets a savepoint of its own instead, so store
// operations compose: commit releases the savepoint, and leaving unfinished rolls back to
// it and releases it, which takes back only this guard's rows and leaves the enclosing
// transaction usable. The mode of a nested guard is the enclosing transaction's.
class Transaction {
public:
    // Writers keep the default; Deferred waits for the first write to take the lock.
    enum class Mode { Deferred, Immediate };
    explicit Transaction(const QSqlDatabase &db, Mode mode = Mode::Immediate);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Throws std::runtime_error with the driver's text (or the book-in-use message) when
    // the commit fails; the transaction or savepoint is then rolled back by the destructor.
    void commit();

    // Whether this guard is a savepoint inside an enclosing transaction.
    bool nested() const { return !savepoint_.isEmpty(); }

private:
    void close();

    QSqlDatabase db_;
    QString savepoint_; // empty for the outermost transaction
    bool open_ = false;
};

// Whether a guard's transaction or savepoint is open on the connection: what is read there
// may still be rolled back.
bool inTransaction(const QSqlDatabase &db);

} // namespace storesql
