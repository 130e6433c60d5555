#pragma once

// The second look at a copy of the books, beside its structure and the subsystems'
// verifiers: the rules that the triggers enforce on every write, re-checked over the whole
// copy, and the sum of the copy's content that a backup records in it. Free functions over
// an open connection, in backup and restore a read-only one to the copy.

#include <QSqlDatabase>
#include <QString>
#include <vector>

namespace copycheck {

// Rules that a copy could not run because it lacks a table or column they read (a copy of
// an older version); its migration adds them.
using Deferred = std::vector<int>;

// Re-checks the rules over the whole copy, each in one statement over its tables through
// their indexes. With `only`, runs just those rules, which must now find every table and
// column they read. Throws std::invalid_argument naming the kind of record of the first row
// that breaks a rule; returns the rules it deferred.
Deferred checkRules(const QSqlDatabase &db, const Deferred *only = nullptr);

// The SHA-256 of the copy's content in the form described in copy_check.cpp, as 64
// lowercase hexadecimal digits. One pass over every table; the manifest is left out.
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
