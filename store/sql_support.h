#pragma once

// The store's shared statement helpers: every store source file runs its SQL through
// these, so a failed statement always becomes an exception with the driver's text.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <span>

namespace storesql {

// Runs one complete statement; throws std::runtime_error with the error text.
void execute(const QSqlDatabase &db, const QString &sql);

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

// Whether the table has the column (read from PRAGMA table_info).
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

// One write, one unit: begins on construction and rolls back in the destructor unless
// committed. Immediate takes the write lock at once ("BEGIN IMMEDIATE").
class Transaction {
public:
    enum class Mode { Deferred, Immediate };
    explicit Transaction(const QSqlDatabase &db, Mode mode = Mode::Deferred);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Throws std::runtime_error with the driver's text when the commit fails (the
    // transaction is then rolled back by the destructor).
    void commit();

private:
    QSqlDatabase db_;
    bool open_ = false;
};

} // namespace storesql
