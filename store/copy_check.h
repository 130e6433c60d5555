#pragma once

// The second look at a copy of the books, beside its structure and the subsystems'
// verifiers: the rules that the triggers enforce on every write, re-checked over the whole
// copy, and the sum of the copy's content that a backup records in it. Free functions over
// an open connection, in backup and restore a read-only one to the copy.

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <vector>

namespace copycheck {

// A short-lived connection of its own to a copy's file, closed and removed from the
// registry on every way out; the copy's own schema may run no unsafe function on it.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens the file read-only, or for writing where a staged copy takes its manifest. A
    // path that names no file is refused with std::invalid_argument.
    void open(const QString &path, bool writable = false);

    const QSqlDatabase &db() const { return db_; }

private:
    QString name_;
    QSqlDatabase db_;
};

// Runs `task` for every number below `count`, spread over threads that each open the
// copy's file once, read-only (a connection belongs to one thread), so that the copy is
// read by several at once. Every task runs; the failure of the lowest-numbered task that
// failed is rethrown, so that what is reported does not depend on the timing. A small copy
// (extra connections would cost more than they save) and books that are no file run the
// tasks in turn on `db` itself, until the first that fails.
void sideBySide(const QSqlDatabase &db, int count, const std::function<void(int, const QSqlDatabase &)> &task);

// Rules that a copy could not run because it lacks a table or column they read (a copy of
// an older version); its migration adds them.
using Deferred = std::vector<int>;

// Re-checks the rules over the whole copy, each in one statement over its tables through
// their indexes, side by side on connections of their own to the copy's file. With `only`,
// runs just those rules, which must now find every table and column they read. Throws
// std::invalid_argument naming the kind of record of the first rule (in their fixed order)
// that a row breaks; returns the rules it deferred.
Deferred checkRules(const QSqlDatabase &db, const Deferred *only = nullptr);

// Every invoice's party key must be the one partyKey() makes of its NIPT and name; a copy
// without the column (an older version, whose migration works them out) passes. Throws
// std::invalid_argument.
void checkPartyKeys(const QSqlDatabase &db);

// The SHA-256 of the copy's content in the form described in copy_check.cpp, as 64
// lowercase hexadecimal digits. One pass over every table, the tables side by side; the
// manifest is left out.
QString contentSum(const QSqlDatabase &db);

// A copy that carries a manifest must still give the sum recorded in it; a copy without
// one (an older backup) passes. Throws std::invalid_argument.
void checkManifest(const QSqlDatabase &db);

// Records the sum in a new manifest of the copy, replacing any it held.
void writeManifest(const QSqlDatabase &db, const QString &sum);

// Books opened from a backup drop its manifest: it would no longer match once they are
// written, and a copy of them records its own.
void dropManifest(const QSqlDatabase &db);

} // namespace copycheck
