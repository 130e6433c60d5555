#pragma once

// The store's shared statement helpers: every store source file runs its SQL through
// these, so a failed statement always becomes an exception with the driver's text.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <span>

namespace storesql {

// Runs one complete statement; throws std::runtime_error with the error text.
void execute(const QSqlDatabase &db, const QString &sql);

// Runs one complete statement whose rows are read once, front to back (forward only, so
// the driver keeps no copy of them); throws std::runtime_error with the error text.
QSqlQuery read(const QSqlDatabase &db, const QString &sql);

// Executes a prepared query with its bound values; throws std::runtime_error with the
// error text. `checked` maps the fiscal reference index clash to its own message.
void run(QSqlQuery &query);
void checked(QSqlQuery &query);

// Prepares `sql` and binds the values in order to its positional placeholders.
// Prepare failures throw std::runtime_error with the error text.
QSqlQuery prepare(const QSqlDatabase &db, const QString &sql,
                  std::initializer_list<QVariant> values = {});

// A null QString binds as SQL NULL; a NOT NULL text column gets '' instead.
QString text(const QString &value);

// The SHA-256 of the bytes as 64 lowercase hexadecimal characters, the form every stored
// hash and signature takes.
QString sha256(const QByteArray &bytes);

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

// One write, one unit: rolls back in the destructor unless committed. On a connection
// with no open transaction it begins one (Immediate takes the write lock at once, "BEGIN
// IMMEDIATE"); inside an open transaction, whether a guard or the caller began it, it sets
// a savepoint of its own instead, so store operations compose: commit releases the
// savepoint, and leaving unfinished rolls back to it and releases it, which takes back
// only this guard's rows and leaves the enclosing transaction usable. The mode of a nested
// guard is the enclosing transaction's.
class Transaction {
public:
    enum class Mode { Deferred, Immediate };
    explicit Transaction(const QSqlDatabase &db, Mode mode = Mode::Deferred);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Throws std::runtime_error with the driver's text when the commit fails (the
    // transaction or savepoint is then rolled back by the destructor).
    void commit();

    // Whether this guard is a savepoint inside an enclosing transaction.
    bool nested() const { return !savepoint_.isEmpty(); }

private:
    void close();

    QSqlDatabase db_;
    QString savepoint_; // empty for the outermost transaction
    bool open_ = false;
};

} // namespace storesql
