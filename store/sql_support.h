#pragma once

// The store's shared statement helpers: every store source file runs its SQL through
// these, so a failed statement always becomes an exception with an Albanian message: a
// trigger's own refusal as written, else a message chosen by SQLite's result code (the
// book-in-use message when another process held the write lock past the busy timeout).
// No driver or library text reaches a message.

#include <QByteArrayView>
#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QSqlError;

namespace storesql {

// Called before a connection opens. SQLite then keeps no count of the memory it takes:
// every allocation would update the count under one lock of the whole process, so that
// threads reading a copy side by side would mostly wait for each other. Once SQLite has
// started (some other connection opened first), it changes nothing.
void prepareLibrary();

// Hands the memory freed so far back to the system, after work that built much and keeps
// little: freed memory otherwise stays resident. `ReleaseFreed` does it at the end of a scope.
void releaseFreed();
struct ReleaseFreed {
    ReleaseFreed() = default;
    ReleaseFreed(const ReleaseFreed &) = delete;
    ReleaseFreed &operator=(const ReleaseFreed &) = delete;
    ~ReleaseFreed() { releaseFreed(); }
};

// Whether the statement failed because another connection held the lock past the busy
// timeout (SQLITE_BUSY, "database is locked").
bool busy(const QSqlError &error);

// The message a user reads for the failed statement or connection: a trigger's refusal
// (RAISE) as written; a unique key's clash in words of its own; otherwise an Albanian text
// for SQLite's result code (read-only, missing folder, not a database, damaged, damaged
// schema, disk full ...). Never empty, never the driver's text.
QString message(const QSqlError &error);

// Throws std::runtime_error with message(error).
[[noreturn]] void fail(const QSqlError &error);

// Runs one complete statement; throws std::runtime_error with message().
void execute(const QSqlDatabase &db, const QString &sql);

// Runs one complete statement whose rows are read once, front to back (forward only, so
// the driver keeps no copy of them); throws std::runtime_error with message().
QSqlQuery read(const QSqlDatabase &db, const QString &sql);

// Executes a prepared query with its bound values; throws std::runtime_error with
// message(). Before executing, both refuse a bound text that storableText refuses with
// std::invalid_argument (invalidText): SQLite would store it altered. Every write binds its
// texts through one of them, so such text never reaches a row. `checked` is the name the
// store's main file uses; the fiscal reference index clash has its message in message().
void run(QSqlQuery &query);
void checked(QSqlQuery &query);
// The same as run, where a failure whose database text contains `clash` (a unique key the
// caller explains in its own words) throws std::invalid_argument with `refusal`.
void run(QSqlQuery &query, const QString &clash, const QString &refusal);

// The refusal of a text that would not be stored as given.
extern const char *const invalidText;

// Whether SQLite stores the text exactly as given and reads it back unchanged: valid
// UTF-16 (no lone surrogate, which takes the next unit as its pair), a first code unit
// other than U+FEFF and U+FFFE (taken as a byte-order mark: dropped, or the text read
// byte-swapped), and no U+FFFE or U+FFFF anywhere (read back as U+FFFD).
bool storableText(QStringView text);

// The UTF-8 bytes as text, strictly: nullopt for an invalid sequence or one cut off at the
// end, where a lenient decoder would put U+FFFD or drop the bytes. A leading byte-order
// mark is kept as U+FEFF.
std::optional<QString> decodeUtf8(QByteArrayView bytes);

// A UTF-8 text handed to the store (the rules' std::string texts); throws
// std::invalid_argument with invalidText when it is not valid UTF-8 or not storable.
QString fromUtf8(const std::string &bytes);

// Prepares `sql` and binds the values in order to its positional placeholders.
// Prepare failures throw std::runtime_error with message().
QSqlQuery prepare(const QSqlDatabase &db, const QString &sql,
                  std::initializer_list<QVariant> values = {});
// The same with values whose number the caller works out.
QSqlQuery prepare(const QSqlDatabase &db, const QString &sql, const QVariantList &values);

// A null QString binds as SQL NULL; a NOT NULL text column gets '' instead.
QString text(const QString &value);

// The SHA-256 of the bytes as 64 lowercase hexadecimal characters, the form every stored
// hash and signature takes.
QString sha256(const QByteArray &bytes);

// Whether the date can be stored as "yyyy-MM-dd" text: false for an invalid date, which
// each caller refuses in its own words. A valid date outside years 1 to 9999 (where Qt
// writes no ISO text at all, or a fifth digit or a sign) throws std::invalid_argument
// saying so, since every caller checks its dates here first.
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

// A lock's rows by their unique keys, for the guards against a write that takes a held
// row's key: SQLite fires no DELETE trigger for the row that REPLACE conflict resolution
// removes, whether an INSERT or an UPDATE brings the clash. The rowid is a key of every
// table too.
struct KeyLock {
    QString prefix;   // the lock's own
    QString table;
    QString held;     // the condition that row r is one the lock holds; empty: every row
    QStringList keys; // the table's other unique keys, each a condition matching r with NEW;
                      // none are read where every row is held
    QString refusal;  // the lock's message
};

// The program's own triggers: every guard the schema initializers declare, in the order
// they declare them, each with the text SQLite keeps for it ("CREATE TRIGGER <name> ...",
// without "IF NOT EXISTS"), and the obsolete names they drop. The opening mends a file
// from this one list, and the check of a copy compares the copy with it.
class Guards {
public:
    struct Guard {
        QString name;
        QString sql;
    };

    // One complete "CREATE TRIGGER <name> ..." statement.
    void add(const QString &sql);
    // The UPDATE trigger of every lock, then the DELETE trigger of every lock; the order
    // matters where two triggers would refuse the same row.
    void addLocks(std::span<const LockTrigger> locks);
    // The locks' guards against INSERT OR REPLACE, "<prefix>INSERT BEFORE INSERT<rest>":
    // SQLite fires no DELETE trigger for the row a REPLACE removes, so a lock also refuses
    // a new row whose key (any unique key of the table) matches a protected row, with the
    // lock's message.
    void addInsertLocks(std::span<const LockTrigger> locks);
    // The locks' guards against a write that takes a held row's key, each refusing with
    // the lock's message: "<prefix>UPDATE_KEY", an update whose new key (any of the keys or
    // the rowid) is a held row's other than its own, for a lock that holds only some rows
    // (one that holds all refuses every update already); and "<prefix>INSERT_ROWID", a new
    // row given a held row's rowid, which the INSERT guards above leave out.
    void addKeyLocks(std::span<const KeyLock> locks);
    // A trigger of an earlier layout, dropped wherever it is still found.
    void addObsolete(const QString &name);

    const std::vector<Guard> &list() const { return guards_; }
    // The guard of that name (names compare without regard to case, as SQLite's do);
    // null when the program has none.
    const Guard *find(const QString &name) const;
    bool obsolete(const QString &name) const;

    // Brings the file's triggers to the program's: drops the obsolete ones it finds and
    // creates, in declaration order, every guard that is missing or whose stored text
    // differs (another tool can swap a guard for a no-op of the same name). Writes nothing
    // when all agree; returns how many triggers it wrote.
    int mend(const QSqlDatabase &db) const;

    // The names of the triggers on `tables` that are neither guards nor obsolete, in name
    // order: what another tool added to the program's tables.
    QStringList unknown(const QSqlDatabase &db, const QStringList &tables) const;

private:
    std::vector<Guard> guards_;
    QHash<QString, qsizetype> byName_; // lower-case name -> position in guards_
    QStringList obsolete_;             // lower case
};

// The file's triggers by lower-case name: their stored text and table.
struct StoredTrigger {
    QString name;
    QString table;
    QString sql;
};
QHash<QString, StoredTrigger> storedTriggers(const QSqlDatabase &db);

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

    // Throws std::runtime_error with message() when the commit fails; the transaction or savepoint is then rolled back by the destructor.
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
