/*
 * Runs SQL on SQLite through Qt's driver and turns a failed statement into an exception carrying
 * Albanian text. A statement refused as read-only goes through heldWrite, which may let it run
 * once more; an error that remains passes through fail and message, which keep a trigger's own
 * words or choose a text by result code. Other helpers convert text and dates between Qt values
 * and stored bytes and refuse text that SQLite would alter. Guards first collects trigger
 * statements in memory, then mend compares them with the file and rewrites what differs.
 * Transaction guards share a depth count held on the connection's driver, which decides whether a
 * new guard begins a transaction or sets a savepoint.
 */
#include "store/sql_support.h"

#include "store/file_check.h"
#include "store/work_stop.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringDecoder>
#include <mutex>
#include <sqlite3.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <stdexcept>

namespace storesql {

const char *const invalidText = "Teksti përmban shenja të pavlefshme. Shkruajeni përsëri.";

void prepareLibrary()
{
    // sqlite3_config is not thread-safe and must run before SQLite initializes, so the flag lets
    // one thread make the call while others wait for it. After initialization the call returns an
    // error code, which is ignored.
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

void releaseFreed()
{
#if defined(__GLIBC__)
    // malloc_trim belongs to glibc; on other C libraries the function does nothing.
    malloc_trim(0);
#endif
}

namespace {

const char *const bookInUse =
    "Libri po përdoret nga një dritare tjetër. Provoni përsëri pas pak.";

// SQLite's result codes, primary (low byte) and extended, as the driver reports them.
enum Code {
    Error = 1, Busy = 5, Locked = 6, NoMemory = 7, ReadOnly = 8, Interrupt = 9, IoError = 10, Corrupt = 11,
    Full = 13, CantOpen = 14, TooBig = 18, Constraint = 19, NotADatabase = 26,
    // An extended code is the primary code plus a multiple of 256: Unique is 19 + 8 * 256 = 2067,
    // and CheckFailed is 19 + 1 * 256 = 275. Each code on this row therefore has Constraint (19)
    // as its low byte.
    CheckFailed = 275, ForeignKey = 787, NotNull = 1299, PrimaryKey = 1555, Trigger = 1811, Unique = 2067,
};

// Each unique key of the books that a write can meet, in the words of its subject. SQLite
// names a column key "table.column[, table.column]" and an expression index "index 'name'".
struct Clash {
    // Compared whole with what follows SQLite's "UNIQUE constraint failed: ", so a key of several
    // columns must list them in the index's order, separated by a comma and one space.
    const char *key;
    const char *message;
};

const char *const partyClash = "Kodi ose NIPT-i është përdorur tashmë në këtë regjistër.";
const char *const itemClash = "Kodi ose barkodi është përdorur nga një artikull tjetër.";
const char *const fiscalClash = "NIVF ose NSLF është regjistruar nga një faturë tjetër. Rifreskoni kontrollin.";
const char *const lineAccountClash = "Një llogari mund të dalë vetëm një herë në një regjistrim.";
const char *const matchedLine = "Rreshti i ekstraktit është përputhur tashmë.";
const char *const matchedMovement = "Lëvizja është përputhur tashmë me një rresht tjetër të ekstraktit.";
const char *const historyMoved =
    "Historiku i periudhave u ndryshua nga një dritare tjetër. Hapeni përsëri dhe provoni sërish.";

// A unique key without an entry here still gets a message, but the general one at the end of
// clashMessage. Renaming a table, column or expression index in the schema means renaming it here
// too.
const Clash clashes[] = {
    {"suppliers.code", partyClash},
    {"suppliers.nipt", partyClash},
    {"customers.code", partyClash},
    {"customers.nipt", partyClash},
    {"items.code", itemClash},
    {"items.barcode", itemClash},
    {"index 'invoice_external_nivf'", fiscalClash},
    {"index 'invoice_external_nslf'", fiscalClash},
    {"accounts.code", "Ky kod llogarie ekziston tashmë në planin kontabël."},
    {"cash_accounts.code", "Ky kod është përdorur për një llogari tjetër. Zgjidhni kod të ri."},
    {"warehouses.code", "Kodi i magazinës është përdorur tashmë."},
    {"journal_entries.invoice_id", "Fatura është kontabilizuar tashmë."},
    {"journal_entries.reversal_of", "Ky kontabilizim është stornuar tashmë."},
    {"journal_lines.entry_id, journal_lines.account", lineAccountClash},
    {"cash_lines.entry_id, cash_lines.account", lineAccountClash},
    {"cash_entries.reversal_of", "Kjo lëvizje e arkës ose bankës është stornuar tashmë."},
    {"payment_entries.reversal_of", "Kjo pagesë është stornuar tashmë."},
    {"settlement_members.payment_id", "Pagesa i përket tashmë një shlyerjeje."},
    {"schedule_occurrences.schedule_id, schedule_occurrences.date", "Kjo datë e planit është trajtuar tashmë."},
    {"invoice_stock_events.reversal_of", "Kjo lëvizje e mallrave është stornuar tashmë."},
    {"bank_statement.reference", "Referenca e ekstraktit ekziston tashmë."},
    {"bank_matches.reference", matchedLine},
    {"cash_bank_matches.reference", matchedLine},
    {"bank_matches.payment_id", matchedMovement},
    {"cash_bank_matches.source_id, cash_bank_matches.account", matchedMovement},
    {"evidence_attachments.replaces_id", "Ky dokument është zëvendësuar tashmë."},
    {"invoice_duplicate_reviews.invoice_id, invoice_duplicate_reviews.signature",
     "Ky shqyrtim i dublikatave është ruajtur tashmë për këtë faturë."},
    {"purchase_vat_reviews.entry_id", "Shqyrtimi i TVSH-së për këtë faturë është ruajtur tashmë."},
    {"purchase_vat_reviews.invoice_id", "Shqyrtimi i TVSH-së për këtë faturë është ruajtur tashmë."},
    {"period_events.sequence", historyMoved},
    {"period_events.previous_sequence", historyMoved},
};

// Takes the database's own error text. For "UNIQUE constraint failed: items.code" the key left
// after the prefix is "items.code", which selects itemClash.
QString clashMessage(const QString &text)
{
    static const QString prefix = QStringLiteral("UNIQUE constraint failed: ");
    if (text.startsWith(prefix)) {
        // The view points into `text` and copies nothing, so it must not outlive it.
        const QStringView key = QStringView(text).mid(prefix.size());
        for (const Clash &clash : clashes)
            if (key == QLatin1String(clash.key))
                return QString::fromUtf8(clash.message);
        // Evidence keys pair the record's column with the document's hash.
        if (key.startsWith(QLatin1String("evidence_attachments.")))
            return QStringLiteral("Ky dokument është lidhur tashmë me këtë regjistrim.");
    }
    return QStringLiteral("Ky regjistrim ekziston tashmë në libër dhe nuk mund të shtohet përsëri.");
}

// An error that is not a trigger's refusal, by its code.
QString codeMessage(int code, const QString &text)
{
    // The full code is tried first because these cases share the low byte 19 and could not be told
    // apart after masking. What matches none of them goes on to the switch on the primary code.
    switch (code) {
    // The special case is recognised by the tail of the error text, where SQLite puts the
    // expression of a CHECK without a name. Respelling that expression in the schema would lose
    // the special message.
    case CheckFailed:
        // A valid return can still meet this rule: goods leaving at their own cost empty
        // the quantity but not the value.
        if (text.endsWith(QLatin1String("balance_qty<>0 OR balance_value=0")))
            return QStringLiteral("Lëvizja do të linte vlerë në stok pa sasi. Asgjë nuk u ruajt.");
        return QStringLiteral("Një vlerë nuk i plotëson rregullat e librit. Asgjë nuk u ruajt.");
    case NotNull:
        return QStringLiteral("Mungon një vlerë e detyrueshme. Asgjë nuk u ruajt.");
    case ForeignKey:
        return QStringLiteral("Regjistrimi lidhet me diçka që nuk ekziston në libër ose që përdoret ende. "
                              "Asgjë nuk u ruajt.");
    case PrimaryKey:
    case Unique:
        return clashMessage(text);
    default:
        break;
    }
    // Masking folds extended codes into their family: 261, a form of busy, gives 261 & 0xff = 5. A
    // trigger's refusal with an empty text also arrives here and ends as Constraint, since 1811 &
    // 0xff = 19.
    switch (code & 0xff) {
    case Busy:
    case Locked:
        return QString::fromUtf8(bookInUse);
    case ReadOnly:
        return QStringLiteral("Libri është vetëm për lexim dhe nuk u ndryshua. Kontrolloni lejet e skedarit "
                              "dhe të dosjes, ose kopjojeni në një dosje ku mund të shkruani.");
    case CantOpen:
        return QStringLiteral("Skedari i librit nuk u hap: dosja nuk ekziston ose nuk mund të përdoret.");
    case NotADatabase:
        return QStringLiteral("Skedari nuk është libër i Veltora: nuk është bazë të dhënash ose fillimi i tij "
                              "është dëmtuar.");
    case Corrupt:
        // SQLite reports a schema it cannot read as corruption too.
        if (text.startsWith(QLatin1String("malformed database schema")))
            return QStringLiteral("Skema e librit është e dëmtuar ose është ndryshuar nga një program tjetër. "
                                  "Përdorni një kopje rezervë.");
        return QStringLiteral("Skedari i librit është i dëmtuar. Përdorni një kopje rezervë.");
    case Full:
        return QStringLiteral("Disku është plot. Ndryshimi nuk u ruajt.");
    case IoError:
        return QStringLiteral("Skedari i librit nuk u lexua ose nuk u shkrua (gabim i diskut). "
                              "Ndryshimi nuk u ruajt.");
    case NoMemory:
        return QStringLiteral("Nuk mjaftoi kujtesa për këtë veprim.");
    case TooBig:
        return QStringLiteral("Teksti ose dokumenti është tepër i madh për librin.");
    case Interrupt:
        return QStringLiteral("Veprimi u ndërpre. Asgjë nuk u ruajt.");
    case Constraint:
        return QStringLiteral("Ndryshimi nuk i plotëson rregullat e librit dhe nuk u ruajt.");
    case Error:
        // A book that another tool changed, or a copy of another layout: the part is named.
        if (text.startsWith(QLatin1String("no such table: ")))
            return QStringLiteral("Libri nuk ka tabelën %1 që pret ky version i Veltora.").arg(text.mid(15));
        if (text.startsWith(QLatin1String("no such column: ")))
            return QStringLiteral("Libri nuk ka kolonën %1 që pret ky version i Veltora.").arg(text.mid(16));
        break;
    default:
        break;
    }
    // Reached for code 0 (no numeric code was reported), for primary codes without a case, and for
    // a plain Error about something other than a missing table or column.
    return QStringLiteral("Veprimi me librin nuk u krye.");
}

// SQLite would store the text altered, so the text read back would not be the text written.
void requireValidText(const QSqlQuery &query)
{
    // Looks at values held as QString; a text bound as a QByteArray is not examined. Throwing
    // std::invalid_argument lets a caller tell bad input from a failed statement, which throws
    // std::runtime_error.
    for (const QVariant &value : query.boundValues())
        if (value.typeId() == QMetaType::QString && !storableText(value.toString()))
            throw std::invalid_argument(invalidText);
}

// A write refused because the file's check still held the connection: true once the
// check found the file sound and lifted the hold, so that the write may run again. An
// unsound file's refusal is thrown here.
bool heldWrite(const QSqlDriver *driver, const QSqlError &error)
{
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number);
    // The order of the tests matters: releaseWrites is asked only after a read-only refusal, so
    // other failures reach the caller without touching the hold.
    return number && (code & 0xff) == ReadOnly && releaseWrites(driver);
}

} // namespace

QString message(const QSqlError &error)
{
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number);
    // databaseText is SQLite's own text, which carries the words of RAISE as written; the driver's
    // description is left out.
    const QString text = error.databaseText().trimmed();
    // A trigger's RAISE is the program's own refusal.
    if (number && code == Trigger && !text.isEmpty())
        return text;
    return codeMessage(number ? code : 0, text);
}

// SQLITE_LOCKED (6) does not count as busy here, although codeMessage gives both the same words.
bool busy(const QSqlError &error)
{
    // The driver reports SQLite's result code; extended codes keep it in the low byte.
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number);
    return number && (code & 0xff) == Busy;
}

void fail(const QSqlError &error)
{
    throw std::runtime_error(message(error).toStdString());
}

void execute(const QSqlDatabase &db, const QString &sql)
{
    WorkStop::check();
    QSqlQuery query(db);
    // The statement runs at most twice. If the first attempt fails and heldWrite returns false,
    // lastError is still the first failure; if the second attempt ran, it is the second's. Either
    // way the error thrown belongs to the last attempt.
    if (!query.exec(sql) && !(heldWrite(db.driver(), query.lastError()) && query.exec(sql)))
        fail(query.lastError());
}

QSqlQuery read(const QSqlDatabase &db, const QString &sql)
{
    WorkStop::check();
    QSqlQuery query(db);
    // Must be set before exec, which is when the driver decides how to hold the rows. The returned
    // query stands before the first row, so the caller starts with next().
    query.setForwardOnly(true);
    if (!query.exec(sql))
        fail(query.lastError());
    return query;
}

// Unlike execute and read, this makes no WorkStop check; for a query made by prepare below, the
// check took place there. The bound values stay on the query, so the second attempt uses the same
// ones.
void run(QSqlQuery &query)
{
    requireValidText(query);
    if (!query.exec() && !(heldWrite(query.driver(), query.lastError()) && query.exec()))
        fail(query.lastError());
}

void checked(QSqlQuery &query)
{
    run(query);
}

void run(QSqlQuery &query, const QString &clash, const QString &refusal)
{
    requireValidText(query);
    if (query.exec() || (heldWrite(query.driver(), query.lastError()) && query.exec()))
        return;
    // Busy is ruled out first so that a held lock is not explained to the user as a clash. The
    // match is a case-sensitive search anywhere in the text, so `clash` has to be specific enough
    // to mean one key.
    if (!busy(query.lastError()) && query.lastError().databaseText().contains(clash))
        throw std::invalid_argument(refusal.toStdString());
    fail(query.lastError());
}

bool storableText(QStringView text)
{
    // The empty test comes first because front() needs at least one character; an empty or null
    // text is storable.
    if (!text.isEmpty() && (text.front() == QChar(0xfeff) || text.front() == QChar(0xfffe)))
        return false;
    // The loop sees UTF-16 units, not code points. A character beyond the basic plane passes even
    // if its code point ends in FFFE: U+1FFFE is the pair D83F DFFE, and both units are below
    // 0xfffe.
    for (const QChar c : text)
        if (c.unicode() >= 0xfffe)
            return false;
    return text.isValidUtf16();
}

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    // Stateless: a sequence cut off at the end is an error, not a state kept for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a lazy result, and its conversion to QString is what does the work.
    // hasError() must therefore be asked after this line; holding the result with auto would
    // postpone the decoding past the test.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString fromUtf8(const std::string &bytes)
{
    // The size is passed explicitly, so a zero byte inside the string does not cut it short. Since
    // decodeUtf8 keeps a leading byte-order mark, the bytes EF BB BF 41 become U+FEFF and "A",
    // which storableText then refuses.
    const std::optional<QString> text = decodeUtf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!text || !storableText(*text))
        throw std::invalid_argument(invalidText);
    return *text;
}

QSqlQuery prepare(const QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> values)
{
    return prepare(db, sql, QVariantList(values));
}

QSqlQuery prepare(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    WorkStop::check();
    QSqlQuery query(db);
    if (!query.prepare(sql))
        fail(query.lastError());
    // Binding tests neither the number of values nor their text. Unstorable text is refused when
    // the query goes through run or checked, so calling exec() directly on the result would skip
    // that test.
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query;
}

QString text(const QString &value)
{
    // The driver tells null from empty: QStringLiteral("") is an empty string that is not null, so
    // it binds as ''.
    return value.isNull() ? QStringLiteral("") : value;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool storableDate(const QDate &date)
{
    // An invalid date has to leave here, because its year() is 0 and the range test below would
    // throw for it.
    if (!date.isValid())
        return false;
    if (date.year() < 1 || date.year() > 9999)
        throw std::invalid_argument("Data duhet të jetë ndërmjet viteve 1 dhe 9999.");
    return true;
}

QString storedText(const QVariant &bytes)
{
    if (bytes.isNull())
        return QString();
    // The column was selected without the cast, so the driver has already converted it.
    if (bytes.typeId() == QMetaType::QString)
        return bytes.toString();
    const QByteArray text = bytes.toByteArray();
    // An empty value comes as a null array; as text it is empty, not null.
    return text.isEmpty() ? QStringLiteral("") : QString::fromUtf8(text);
}

// Reads the usual ten-character form digit by digit and leaves other shapes to Qt's slower parser.
// "2024-03-05" gives the parts 2024, 3 and 5.
QDate storedDate(const QVariant &bytes)
{
    const QByteArray text = bytes.toByteArray();
    int parts[3] = {0, 0, 0};
    // The length is tested first, which keeps the indexing here and in the loop within the array.
    bool plain = text.size() == 10 && text[4] == '-' && text[7] == '-';
    for (int i = 0; plain && i < 10; ++i) {
        if (i == 4 || i == 7)
            continue;
        plain = text[i] >= '0' && text[i] <= '9';
        // Positions 0 to 3 go to the year, 5 and 6 to the month, 8 and 9 to the day. A character
        // that is no digit also spoils its part, but `plain` is then false and the parts are not
        // used.
        int &part = parts[i < 4 ? 0 : i < 7 ? 1 : 2];
        part = part * 10 + (text[i] - '0');
    }
    if (!plain)
        return QDate::fromString(QString::fromUtf8(text), Qt::ISODate);
    // Year 0000 gives an invalid date. A day that does not exist, such as 2023-02-30, needs no
    // test of its own, as QDate's constructor already yields an invalid date for it.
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
    // The comparison is case-sensitive, although SQLite's own names are not: `column` must be
    // spelled as in the schema.
    return columns(db, table).contains(column);
}

void Guards::add(const QString &sql)
{
    static const QString head = QStringLiteral("CREATE TRIGGER ");
    // The name ends at the first space after the head: "CREATE TRIGGER a_UPDATE BEFORE ..." gives
    // "a_UPDATE".
    const qsizetype nameEnd = sql.indexOf(QLatin1Char(' '), head.size());
    if (!sql.startsWith(head) || nameEnd < 0)
        throw std::logic_error("A guard is one CREATE TRIGGER statement.");
    const QString name = sql.mid(head.size(), nameEnd - head.size());
    // With "IF NOT EXISTS" the word taken as the name would be "IF". SQLite leaves that clause out
    // of the stored text, so mend would find a difference and rewrite the trigger at each run.
    if (name.compare(QStringLiteral("IF"), Qt::CaseInsensitive) == 0 || find(name))
        throw std::logic_error("A guard's text names it once, as SQLite keeps it.");
    // The size before push_back is the new guard's position. A position stays right when the
    // vector grows, while a pointer from find may dangle after the next add.
    byName_.insert(name.toLower(), qsizetype(guards_.size()));
    guards_.push_back({name, sql});
}

void Guards::addLocks(std::span<const LockTrigger> locks)
{
    for (const char *operation : {"UPDATE", "DELETE"})
        for (const LockTrigger &lock : locks)
            add(QStringLiteral("CREATE TRIGGER ") + QString::fromUtf8(lock.prefix) + QLatin1String(operation)
                + QStringLiteral(" BEFORE ") + QLatin1String(operation) + QString::fromUtf8(lock.rest));
}

void Guards::addInsertLocks(std::span<const LockTrigger> locks)
{
    for (const LockTrigger &lock : locks)
        add(QStringLiteral("CREATE TRIGGER ") + QString::fromUtf8(lock.prefix)
            + QStringLiteral("INSERT BEFORE INSERT") + QString::fromUtf8(lock.rest));
}

// Builds the trigger texts from the conditions in `keys`. For the keys "r.a=NEW.a" and "r.b=NEW.b"
// the update trigger watches a, b and the rowid, and refuses if a held row other than the updated
// one matches on the rowid, on a or on b.
void Guards::addKeyLocks(std::span<const KeyLock> locks)
{
    static const QRegularExpression newColumn(QStringLiteral("\\bNEW\\.(\\w+)"));
    for (const KeyLock &lock : locks) {
        // The parentheses keep an OR inside `held` from escaping the AND before it.
        const QString held = lock.held.isEmpty() ? QString() : QStringLiteral(" AND (") + lock.held + QLatin1Char(')');
        // The refusal is placed inside an SQL string literal as it stands, so an apostrophe in it
        // must already be doubled. RAISE(ABORT) fails with the Trigger code, which is how
        // message() comes to return these words.
        const QString refusal = QStringLiteral(" BEGIN SELECT RAISE(ABORT,'") + lock.refusal + QStringLiteral("'); END");
        // An automatic rowid reads as -1 before the insert, as an explicit -1 does: a held
        // row at -1, which only another tool can write, would otherwise stop every insert.
        add(QStringLiteral("CREATE TRIGGER ") + lock.prefix + QStringLiteral("INSERT_ROWID BEFORE INSERT ON ")
            + lock.table + QStringLiteral(" WHEN NEW.rowid<>-1 AND EXISTS(SELECT 1 FROM ") + lock.table
            + QStringLiteral(" r WHERE r.rowid=NEW.rowid") + held + QLatin1Char(')') + refusal);
        if (held.isEmpty())
            continue;
        // Only an update that sets a key column (or the rowid) can take another row's key.
        QStringList columns;
        QStringList clashes = {QStringLiteral("r.rowid=NEW.rowid")};
        for (const QString &key : lock.keys) {
            for (const QRegularExpressionMatch &match : newColumn.globalMatch(key))
                if (!columns.contains(match.captured(1)))
                    columns << match.captured(1);
            clashes << QLatin1Char('(') + key + QLatin1Char(')');
        }
        // SQLite matches UPDATE OF against the names used in SET, and the rowid can be set under
        // each of these three.
        columns << QStringLiteral("rowid") << QStringLiteral("oid") << QStringLiteral("_rowid_");
        QStringList conditions;
        // r.rowid<>OLD.rowid leaves out the row being updated, so a row that keeps its own key
        // does not clash with itself.
        for (const QString &clash : clashes)
            conditions << QStringLiteral("EXISTS(SELECT 1 FROM ") + lock.table + QStringLiteral(" r WHERE ") + clash
                              + QStringLiteral(" AND r.rowid<>OLD.rowid") + held + QLatin1Char(')');
        add(QStringLiteral("CREATE TRIGGER ") + lock.prefix + QStringLiteral("UPDATE_KEY BEFORE UPDATE OF ")
            + columns.join(QLatin1Char(',')) + QStringLiteral(" ON ") + lock.table + QStringLiteral(" WHEN ")
            + conditions.join(QStringLiteral(" OR ")) + refusal);
    }
}

void Guards::addObsolete(const QString &name)
{
    // Stored in lower case because mend looks the name up directly in the lower-case keys of
    // storedTriggers.
    obsolete_ << name.toLower();
}

const Guards::Guard *Guards::find(const QString &name) const
{
    const auto found = byName_.constFind(name.toLower());
    return found == byName_.cend() ? nullptr : &guards_[size_t(*found)];
}

bool Guards::obsolete(const QString &name) const
{
    return obsolete_.contains(name.toLower());
}

// Opens no transaction of its own: if a statement throws, the earlier drops and creations stay
// unless the caller's transaction takes them back.
int Guards::mend(const QSqlDatabase &db) const
{
    // One snapshot serves both loops and is not refreshed after a drop. A name must therefore not
    // be both obsolete and a guard, or it would be dropped and then taken as present, and an
    // obsolete name must be listed once, or its second drop would fail.
    const QHash<QString, StoredTrigger> stored = storedTriggers(db);
    int written = 0;
    for (const QString &name : obsolete_) {
        const auto found = stored.constFind(name);
        if (found == stored.cend())
            continue;
        // Drops by the name as the file spells it, quoted, since another tool may have used
        // characters that need quoting.
        execute(db, QStringLiteral("DROP TRIGGER \"") + found->name + QStringLiteral("\""));
        ++written;
    }
    for (const Guard &guard : guards_) {
        const auto found = stored.constFind(guard.name.toLower());
        if (found != stored.cend() && found->sql == guard.sql)
            continue;
        if (found != stored.cend())
            execute(db, QStringLiteral("DROP TRIGGER \"") + found->name + QStringLiteral("\""));
        execute(db, guard.sql);
        // A guard that is dropped and created again counts as one.
        ++written;
    }
    return written;
}

QStringList Guards::unknown(const QSqlDatabase &db, const QStringList &tables) const
{
    QStringList names;
    for (const StoredTrigger &trigger : storedTriggers(db))
        if (!find(trigger.name) && !obsolete(trigger.name) && tables.contains(trigger.table, Qt::CaseInsensitive))
            names << trigger.name;
    // The hash gives its entries in no fixed order; sorting makes the result the same at every
    // call.
    names.sort();
    return names;
}

QHash<QString, StoredTrigger> storedTriggers(const QSqlDatabase &db)
{
    // sqlite_schema lists the main database's triggers; temporary ones are kept in a separate
    // table and do not appear.
    QSqlQuery query = read(db, QStringLiteral("SELECT name,tbl_name,sql FROM sqlite_schema WHERE type='trigger'"));
    QHash<QString, StoredTrigger> triggers;
    while (query.next()) {
        const QString name = query.value(0).toString();
        triggers.insert(name.toLower(), {name, query.value(1).toString(), query.value(2).toString()});
    }
    return triggers;
}

namespace {

// Guards open on each connection, kept on the connection's driver so that it ends with
// the connection.
const char *const depthProperty = "veltoraTransactionDepth";

int depth(const QSqlDatabase &db)
{
    // Copies of a QSqlDatabase share one driver, so guards in different functions see the same
    // count. A property not yet set reads as 0.
    return db.driver()->property(depthProperty).toInt();
}

void setDepth(const QSqlDatabase &db, int value)
{
    db.driver()->setProperty(depthProperty, value);
}

// SQLite's refusal of BEGIN while a transaction begun outside the guards is open.
bool alreadyInTransaction(const QSqlError &error)
{
    // Recognised by its words, because SQLite gives this refusal the general code 1, which many
    // other failures share.
    return error.databaseText().contains(QStringLiteral("within a transaction"));
}

} // namespace

Transaction::Transaction(const QSqlDatabase &db, Mode mode) : db_(db)
{
    static quint64 serial = 0;
    bool nest = depth(db_) > 0;
    if (!nest) {
        // The first write waits here for the verdict of the file's check.
        releaseWrites(db_.driver());
        QSqlQuery begin(db_);
        if (!begin.exec(mode == Mode::Immediate ? QStringLiteral("BEGIN IMMEDIATE")
                                                : QStringLiteral("BEGIN"))) {
            // Throwing here, or from the savepoint below, leaves the depth as it was: it is raised
            // after both, and the destructor does not run for an object whose constructor threw.
            if (!alreadyInTransaction(begin.lastError()))
                fail(begin.lastError());
            // A transaction begun by the caller is joined through a savepoint, so commit() on this
            // guard releases that savepoint and the caller's own COMMIT is still needed.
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
    // exec() reports failure by its result, which is ignored here. execute() could throw, and an
    // exception leaving a destructor ends the program.
    if (savepoint_.isEmpty()) {
        query.exec(QStringLiteral("ROLLBACK"));
    } else {
        query.exec(QStringLiteral("ROLLBACK TO ") + savepoint_);
        // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack, so it must
        // also be released.
        query.exec(QStringLiteral("RELEASE ") + savepoint_);
    }
    close();
}

// Called at most once for a guard, and nested guards must end before the one around them, because
// releasing an outer savepoint also removes those inside it. What a nested guard commits becomes
// permanent only with the outermost COMMIT.
void Transaction::commit()
{
    if (savepoint_.isEmpty())
        WorkStop::commit([this] { execute(db_, QStringLiteral("COMMIT")); });
    else
        execute(db_, QStringLiteral("RELEASE ") + savepoint_);
    // Skipped when the statement throws, so open_ stays true and the destructor still has its
    // rollback to do.
    close();
}

void Transaction::close()
{
    // Clearing the flag keeps the destructor from lowering the depth a second time after a commit.
    open_ = false;
    setDepth(db_, depth(db_) - 1);
}

// A transaction the caller began with its own BEGIN is not counted until a guard opens inside it.
bool inTransaction(const QSqlDatabase &db)
{
    return depth(db) > 0;
}

} // namespace storesql
