#pragma once

// The whole-file checks of a company file: "PRAGMA quick_check" of every page and the check
// of every link between records. The opening of a current file leaves them to a thread of
// their own, on a read-only connection (which also skips the CHECK expressions), while the
// window shows; the connection of the store is held query-only meanwhile, so that every
// write waits for their verdict and a file found unsound is never written.

#include <QFuture>
#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <optional>
#include <thread>

class QSqlDriver;

namespace storesql {

// Throws std::runtime_error with the refusal of a damaged file unless "PRAGMA quick_check"
// gives one "ok"; a check that cannot run at all throws the reason its code names.
void requireIntact(const QSqlDatabase &db);

// The first table with a link (a foreign key) that points to no record, or nullopt when
// every link holds: what "PRAGMA foreign_key_check" finds, read per link in key order so
// that the parent's index is walked in order rather than probed at random. Throws
// std::runtime_error with message() when a statement cannot run.
std::optional<QString> brokenLink(const QSqlDatabase &db);

// Throws std::runtime_error naming the table of brokenLink(), in the words of the opening.
void requireLinks(const QSqlDatabase &db);

// The checks of one file, started at construction on threads of their own.
class FileCheck {
public:
    explicit FileCheck(const QString &path);
    // Waits for the thread: a store closed while its file is checked ends with the check.
    ~FileCheck();
    FileCheck(const FileCheck &) = delete;
    FileCheck &operator=(const FileCheck &) = delete;

    // Empty for a sound file, else the refusal the opening gives such a file; known once
    // the future has finished.
    QFuture<QString> verdict() const { return verdict_; }

private:
    QFuture<QString> verdict_;
    std::thread thread_;
};

// Makes the connection query-only until `check` has given its verdict.
void holdWrites(const QSqlDatabase &db, std::shared_ptr<FileCheck> check);

// Before a write on a held connection: waits for the verdict, throws std::runtime_error
// with the refusal of an unsound file (the hold stays, so every later write is refused the
// same way), and lifts the hold of a sound one. False when the connection was not held,
// true when the hold was lifted now (so that a write the hold refused may run again).
bool releaseWrites(const QSqlDriver *driver);

} // namespace storesql
