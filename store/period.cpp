#include "store/invoice_repository.h"

#include "store/compact_json.h"
#include "store/copy_check.h"
#include "store/money.h"
#include "store/sql_support.h"
#include "store/vat_reconciliation.h"
#include "store/work_stop.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <limits>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

using storesql::execute;

// The closed-through date: the newest event's cutoff when that event is a close, else ''.
// Spliced verbatim into every lock and into the closed-through query.
const QString cutoffSql = QStringLiteral(
    "COALESCE((SELECT CASE WHEN action='close' THEN cutoff ELSE '' END FROM period_events "
    "ORDER BY sequence DESC LIMIT 1),'')");

// A date that is no canonical calendar day, or one inside the closed range.
QString refusedDate(const QString &date)
{
    return QStringLiteral("length(%1)<>10 OR date(%1,'+0 days') IS NULL OR date(%1,'+0 days')<>%1 OR %1<=")
               .arg(date)
           + cutoffSql;
}

const char *const datedTables[] = {"journal_entries",      "cash_entries",    "payment_entries", "stock_movements",
                                   "invoice_stock_events", "invoice_returns", "bank_statement"};

struct LineTable {
    const char *table;
    const char *parent;
    const char *column;
};

const LineTable lineTables[] = {
    {"journal_lines", "journal_entries", "entry_id"},
    {"cash_lines", "cash_entries", "entry_id"},
    {"invoice_return_lines", "invoice_returns", "return_id"},
    {"settlement_members", "payment_entries", "payment_id"},
};

const char *const historyFault = "Historiku i periudhave nuk kaloi kontrollin e integritetit.";
const char *const reviewFault = "Kontrollet e ruajtura të mbylljes janë të pavlefshme.";
const char *const orderFault = "Rendi i mbylljeve dhe rihapjeve është i pavlefshëm.";

// An amount stored as amountText: the cents it names, or nothing.
std::optional<qint64> storedAmount(const QJsonValue &value)
{
    static const QRegularExpression pattern(QStringLiteral("^-?(0|[1-9][0-9]*)\\.[0-9]{2}$"));
    const QString text = value.toString();
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 cents = QString(text).remove(QLatin1Char('.')).toLongLong(&ok, 10);
    if (!ok || cents == std::numeric_limits<qint64>::min() || amountText(cents) != text)
        return std::nullopt;
    return cents;
}

// A counter of a direction object: a whole JSON number from 0 to the 32-bit limit.
std::optional<qint64> storedCounter(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number < 0 || number > std::numeric_limits<qint32>::max() || number != qint64(number))
        return std::nullopt;
    return qint64(number);
}

// The VAT snapshot and the check list of a format-2 review agree with each other and with
// the row's cutoff.
bool validVatSnapshot(const QJsonObject &review, const QDate &cutoff)
{
    const QString through = cutoff.toString(QStringLiteral("yyyy-MM-dd"));
    const QJsonObject vat = review.value(QStringLiteral("vat")).toObject();
    if (vat.value(QStringLiteral("from")).toString() != QStringLiteral("0001-01-01")
        || vat.value(QStringLiteral("through")).toString() != through)
        return false;

    QHash<QString, qint64> counts;
    for (const QJsonValue &element : review.value(QStringLiteral("checks")).toArray()) {
        const QJsonObject check = element.toObject();
        bool ok = false;
        const qint64 count = check.value(QStringLiteral("count")).toString().toLongLong(&ok, 10);
        const QString code = check.value(QStringLiteral("code")).toString();
        if (!ok || count < 0 || code.isEmpty() || counts.contains(code))
            return false;
        counts.insert(code, count);
    }
    for (const char *code : {"drafts", "unsealed", "missing_evidence", "unmatched_bank"})
        if (!counts.contains(QLatin1String(code)))
            return false;

    static const QRegularExpression hashPattern(QStringLiteral("^[0-9a-f]{64}$"));
    for (const char *direction : {"purchase", "sales"}) {
        const QString key = QLatin1String(direction);
        const QJsonObject object = vat.value(key).toObject();
        const QJsonValue scopeValue = object.value(QStringLiteral("scope"));
        const QJsonValue extraValue = object.value(QStringLiteral("extra_accounts"));
        if (!hashPattern.match(object.value(QStringLiteral("report_sha256")).toString()).hasMatch()
            || !scopeValue.isArray() || !extraValue.isArray())
            return false;
        QSet<QString> scope;
        for (const QJsonValue &account : scopeValue.toArray()) {
            if (!account.isString() || account.toString().isEmpty() || scope.contains(account.toString()))
                return false;
            scope.insert(account.toString());
        }
        const QString defaultAccount = key == QStringLiteral("purchase") ? QStringLiteral("1400")
                                                                          : QStringLiteral("2200");
        if (scope.isEmpty() || !scope.contains(defaultAccount))
            return false;
        QSet<QString> extra;
        for (const QJsonValue &account : extraValue.toArray()) {
            if (!account.isString() || !scope.contains(account.toString()) || extra.contains(account.toString()))
                return false;
            extra.insert(account.toString());
        }
        const std::optional<qint64> expected = storedAmount(object.value(QStringLiteral("expected")));
        const std::optional<qint64> actual = expected ? storedAmount(object.value(QStringLiteral("actual")))
                                                      : std::nullopt;
        const std::optional<qint64> difference =
            actual ? storedAmount(object.value(QStringLiteral("difference"))) : std::nullopt;
        if (!difference || *difference != signedAdd(*actual, -*expected))
            return false;
        for (const char *counter : {"drafts", "missing", "unexplained", "rows", "accounts"}) {
            const QString name = QLatin1String(counter);
            const std::optional<qint64> value = storedCounter(object.value(name));
            if (!value)
                return false;
            if (name == QStringLiteral("drafts"))
                continue;
            const QString code = QStringLiteral("vat_") + key + QLatin1Char('_') + name;
            if (!counts.contains(code) || counts.value(code) != *value)
                return false;
        }
    }
    return counts.size() == 12;
}

// The stored review of a close agrees with its row and has an accepted format.
bool validClose(const QJsonObject &review, const QDate &cutoff, qint64 previous, const QDate &boundary)
{
    if (boundary.isValid() && !(boundary < cutoff))
        return false;
    if (review.value(QStringLiteral("through")).toString() != cutoff.toString(QStringLiteral("yyyy-MM-dd"))
        || review.value(QStringLiteral("version")).toString() != QString::number(previous))
        return false;
    const QJsonValue acknowledged = review.value(QStringLiteral("acknowledged"));
    const QJsonValue checks = review.value(QStringLiteral("checks"));
    if (!acknowledged.isBool() || !acknowledged.toBool() || !checks.isArray())
        return false;
    if (!review.contains(QStringLiteral("format_version"))) {
        if (checks.toArray().size() != 4 || review.contains(QStringLiteral("vat")))
            return false;
    } else {
        const QJsonValue format = review.value(QStringLiteral("format_version"));
        if (!format.isDouble() || format.toDouble() != 2 || !validVatSnapshot(review, cutoff))
            return false;
    }
    return review.value(QStringLiteral("inputs_sha256")).toString().size() == 64;
}

// ---- The history's insert guard: the form the verification accepts ----

// A value of the new row's review document, and its JSON type.
QString reviewValue(const QString &path)
{
    return QStringLiteral("json_extract(NEW.review_json,'%1')").arg(path);
}

QString reviewType(const QString &path)
{
    return QStringLiteral("json_type(NEW.review_json,'%1')").arg(path);
}

// A key of an element of a json_each over the document, read only from an object element
// (json_extract of another element's text would fail instead of refusing).
QString elementKey(const char *key, const char *function = "json_extract")
{
    return QStringLiteral("%1(CASE WHEN type='object' THEN value ELSE '{}' END,'$.%2')")
        .arg(QLatin1String(function), QLatin1String(key));
}

// The text of `path` parses as an amount in amountText's form within 64 bits.
QString storedAmountSql(const QString &path)
{
    const QString magnitude = QStringLiteral("CASE WHEN substr(%1,1,1)='-' THEN substr(%1,2) ELSE %1 END")
                                  .arg(reviewValue(path));
    return QStringLiteral("%1='text' AND %2<>'-0.00' AND length(%3) BETWEEN 4 AND 20 AND substr(%3,-3,1)='.' "
                          "AND substr(%3,1,length(%3)-3) NOT GLOB '*[^0-9]*' AND substr(%3,-2) NOT GLOB '*[^0-9]*' "
                          "AND (length(%3)=4 OR substr(%3,1,1)<>'0') "
                          "AND (length(%3)<20 OR replace(%3,'.','')<='9223372036854775807')")
        .arg(reviewType(path), reviewValue(path), magnitude);
}

QString cents(const QString &path)
{
    return QStringLiteral("CAST(replace(%1,'.','') AS INTEGER)").arg(reviewValue(path));
}

// A direction object of the VAT snapshot, as validVatSnapshot reads it.
QString validDirectionSql(const QString &direction, const QString &defaultAccount)
{
    const QString object = QStringLiteral("$.vat.") + direction;
    const QString scope = QStringLiteral("json_each(NEW.review_json,'%1.scope')").arg(object);
    const QString extra = QStringLiteral("json_each(NEW.review_json,'%1.extra_accounts')").arg(object);
    QStringList terms = {
        QStringLiteral("%1='text' AND length(%2)=64 AND %2 NOT GLOB '*[^0-9a-f]*'")
            .arg(reviewType(object + QStringLiteral(".report_sha256")),
                 reviewValue(object + QStringLiteral(".report_sha256"))),
        QStringLiteral("%1='array' AND %2='array'")
            .arg(reviewType(object + QStringLiteral(".scope")), reviewType(object + QStringLiteral(".extra_accounts"))),
        QStringLiteral("NOT EXISTS(SELECT 1 FROM %1 WHERE type<>'text' OR atom='')").arg(scope),
        QStringLiteral("(SELECT COUNT(DISTINCT atom)=COUNT(*) FROM %1)").arg(scope),
        QStringLiteral("EXISTS(SELECT 1 FROM %1 WHERE atom='%2')").arg(scope, defaultAccount),
        QStringLiteral("NOT EXISTS(SELECT 1 FROM %1 WHERE type<>'text' OR atom NOT IN (SELECT atom FROM %2))")
            .arg(extra, scope),
        QStringLiteral("(SELECT COUNT(DISTINCT atom)=COUNT(*) FROM %1)").arg(extra),
    };
    for (const char *amount : {"expected", "actual", "difference"})
        terms << storedAmountSql(object + QLatin1Char('.') + QLatin1String(amount));
    const QString difference = QStringLiteral("%1-%2").arg(cents(object + QStringLiteral(".actual")),
                                                          cents(object + QStringLiteral(".expected")));
    terms << QStringLiteral("typeof(%1)='integer' AND %1=%2").arg(difference, cents(object + QStringLiteral(".difference")));
    for (const char *counter : {"drafts", "missing", "unexplained", "rows", "accounts"}) {
        const QString path = object + QLatin1Char('.') + QLatin1String(counter);
        terms << QStringLiteral("%1 IN ('integer','real') AND %2 BETWEEN 0 AND 2147483647 AND %2=CAST(%2 AS INTEGER)")
                     .arg(reviewType(path), reviewValue(path));
        if (qstrcmp(counter, "drafts") != 0)
            terms << QStringLiteral("%1=(SELECT CAST(%2 AS INTEGER) FROM json_each(NEW.review_json,'$.checks') "
                                    "WHERE %3='vat_%4_%5')")
                         .arg(reviewValue(path), elementKey("count"), elementKey("code"), direction,
                              QLatin1String(counter));
    }
    return terms.join(QStringLiteral(" AND "));
}

// The stored review of a new close: the current format (the only one a close stores now)
// with every rule of validClose but the boundary, which the chain's own guard checks.
QString validNewCloseSql()
{
    const QString count = elementKey("count");
    QStringList terms = {
        QStringLiteral("%1='text' AND %2=NEW.cutoff").arg(reviewType("$.through"), reviewValue("$.through")),
        QStringLiteral("%1='text' AND %2=CAST(NEW.previous_sequence AS TEXT)")
            .arg(reviewType("$.version"), reviewValue("$.version")),
        reviewType("$.acknowledged") + QStringLiteral("='true'"),
        reviewType("$.checks") + QStringLiteral("='array'"),
        QStringLiteral("%1 IN ('integer','real') AND %2=2").arg(reviewType("$.format_version"),
                                                                reviewValue("$.format_version")),
        QStringLiteral("%1='text' AND length(%2)=64").arg(reviewType("$.inputs_sha256"), reviewValue("$.inputs_sha256")),
        QStringLiteral("%1='text' AND %2='0001-01-01' AND %3='text' AND %4=NEW.cutoff")
            .arg(reviewType("$.vat.from"), reviewValue("$.vat.from"), reviewType("$.vat.through"),
                 reviewValue("$.vat.through")),
        // Twelve checks, each a distinct non-empty code with a count of digits.
        QStringLiteral("json_array_length(NEW.review_json,'$.checks')=12"),
        QStringLiteral("(SELECT COUNT(DISTINCT %1) FROM json_each(NEW.review_json,'$.checks') WHERE "
                       "%2='text' AND %1<>'' AND %3='text' AND length(%4) BETWEEN 1 AND 18 "
                       "AND %4 NOT GLOB '*[^0-9]*')=12")
            .arg(elementKey("code"), elementKey("code", "json_type"), elementKey("count", "json_type"), count),
        QStringLiteral("(SELECT COUNT(*) FROM json_each(NEW.review_json,'$.checks') WHERE %1 IN "
                       "('drafts','unsealed','missing_evidence','unmatched_bank'))=4")
            .arg(elementKey("code")),
        validDirectionSql(QStringLiteral("purchase"), QStringLiteral("1400")),
        validDirectionSql(QStringLiteral("sales"), QStringLiteral("2200")),
    };
    return QStringLiteral("(") + terms.join(QStringLiteral(") AND (")) + QStringLiteral(")");
}

// What verifyPeriodHistory would refuse in a new row, refused before it is written: a
// forged close would otherwise close the books and fail every later backup's check.
QString historyFormGuard()
{
    return QStringLiteral(
               "CREATE TRIGGER period_events_form BEFORE INSERT ON period_events BEGIN "
               "SELECT RAISE(ABORT,'%1') WHERE (NEW.sequence>0 AND NEW.sequence<=NEW.previous_sequence "
               "AND NOT EXISTS(SELECT 1 FROM period_events WHERE sequence=NEW.sequence)) "
               "OR length(NEW.reason)>1000 "
               "OR CASE WHEN json_valid(NEW.review_json) THEN json_type(NEW.review_json) ELSE '' END<>'object' "
               "OR NEW.created_at IS NOT strftime('%Y-%m-%dT%H:%M:%fZ',NEW.created_at); "
               "SELECT RAISE(ABORT,'%2') WHERE NEW.action='reopen' AND EXISTS(SELECT 1 FROM json_each(NEW.review_json)); "
               "SELECT RAISE(ABORT,'%3') WHERE NEW.action='close' AND COALESCE(%4,0)=0; "
               "END")
        .arg(QString::fromUtf8(historyFault), QString::fromUtf8(orderFault), QString::fromUtf8(reviewFault),
             validNewCloseSql());
}

// A statement line inside the closed range, by reference.
QString closedLine(const QString &reference)
{
    return QStringLiteral("EXISTS(SELECT 1 FROM bank_statement WHERE reference=%1 AND date<=%2)")
        .arg(reference, cutoffSql);
}

struct MatchTable {
    const char *table;
    const char *otherKeys; // a row sharing another unique key with NEW, as a condition on m
};

const MatchTable matchTables[] = {
    {"bank_matches", "m.payment_id=NEW.payment_id"},
    {"cash_bank_matches", "m.source_id=NEW.source_id AND m.account=NEW.account"},
};

} // namespace

void InvoiceRepository::initializePeriodSchema()
{
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS period_events("
        "sequence INTEGER PRIMARY KEY AUTOINCREMENT CHECK(sequence>0), "
        "previous_sequence INTEGER NOT NULL UNIQUE CHECK(previous_sequence>=0), "
        "action TEXT NOT NULL CHECK(action IN('close','reopen')), "
        "cutoff TEXT NOT NULL CHECK(length(cutoff)=10 AND date(cutoff,'+0 days') IS NOT NULL "
        "AND date(cutoff,'+0 days')=cutoff), "
        "reason TEXT NOT NULL CHECK(length(trim(reason)) BETWEEN 1 AND 1000), "
        "review_json TEXT NOT NULL, "
        "created_at TEXT NOT NULL DEFAULT(strftime('%Y-%m-%dT%H:%M:%fZ','now')))"));

    const storesql::LockTrigger history[] = {
        {"period_events_", " ON period_events BEGIN "
                           "SELECT RAISE(ABORT,'Historiku i periudhave nuk ndryshohet.'); END"},
    };
    guardSet->addLocks(history);
    // INSERT OR REPLACE removes a row without a DELETE trigger. Created before the chain
    // check, so that a stale writer still hears that the period changed.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER period_events_replace BEFORE INSERT ON period_events "
        "WHEN EXISTS(SELECT 1 FROM period_events WHERE sequence=NEW.sequence) "
        "OR EXISTS(SELECT 1 FROM period_events WHERE previous_sequence=NEW.previous_sequence) BEGIN "
        "SELECT RAISE(ABORT,'Historiku i periudhave nuk ndryshohet.'); END"));
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER period_events_insert BEFORE INSERT ON period_events BEGIN "
        "SELECT RAISE(ABORT,'Periudha ndryshoi. Rifreskoni pamjen.') "
        "WHERE NEW.previous_sequence IS NOT (SELECT COALESCE(MAX(sequence),0) FROM period_events); "
        "SELECT RAISE(ABORT,'Afat mbylljeje i pavlefshëm.') WHERE NEW.action='close' "
        "AND (NEW.cutoff<=%1 OR NEW.cutoff>date('now','localtime')); "
        "SELECT RAISE(ABORT,'Nuk ka periudhë të mbyllur për rihapje.') WHERE NEW.action='reopen' "
        "AND (%1='' OR NEW.cutoff<>%1); "
        "SELECT RAISE(ABORT,'Ka regjistrime të papërfunduara. Mbyllja u ndalua.') WHERE NEW.action='close' "
        "AND (EXISTS(SELECT 1 FROM journal_entries WHERE sealed=0 AND date<=NEW.cutoff) "
        "OR EXISTS(SELECT 1 FROM cash_entries WHERE sealed=0 AND date<=NEW.cutoff) "
        "OR EXISTS(SELECT 1 FROM settlement_groups g JOIN settlement_members m ON m.group_id=g.id "
        "JOIN payment_entries p ON p.id=m.payment_id WHERE g.sealed=0 AND p.date<=NEW.cutoff)); "
        "END").arg(cutoffSql));

    for (const char *name : datedTables) {
        const QString table = QLatin1String(name);
        guardSet->add(QStringLiteral("CREATE TRIGGER period_") + table
                      + QStringLiteral("_insert BEFORE INSERT ON ") + table + QStringLiteral(" WHEN ")
                      + refusedDate(QStringLiteral("NEW.date"))
                      + QStringLiteral(" BEGIN SELECT RAISE(ABORT,'Data është e pavlefshme ose periudha "
                                       "është e mbyllur. Rihapeni me arsye.'); END"));
        if (table == QStringLiteral("journal_entries") || table == QStringLiteral("cash_entries"))
            guardSet->add(QStringLiteral("CREATE TRIGGER period_") + table
                          + QStringLiteral("_seal BEFORE UPDATE OF date,sealed ON ") + table
                          + QStringLiteral(" WHEN ") + refusedDate(QStringLiteral("NEW.date"))
                          + QStringLiteral(" BEGIN SELECT RAISE(ABORT,'Periudha është e mbyllur. "
                                           "Rihapeni me arsye.'); END"));
    }
    for (const LineTable &lines : lineTables)
        guardSet->add(QStringLiteral("CREATE TRIGGER period_%1_insert BEFORE INSERT ON %1 "
                                     "WHEN EXISTS(SELECT 1 FROM %2 WHERE id=NEW.%3 AND date<=%4) BEGIN "
                                     "SELECT RAISE(ABORT,'Periudha e regjistrimit është e mbyllur.'); END")
                          .arg(QLatin1String(lines.table), QLatin1String(lines.parent),
                               QLatin1String(lines.column), cutoffSql));

    // Statement lines and their matches are part of what a close reviewed: a line of the
    // closed range is neither changed, removed nor replaced, and its match stays as it was.
    // A write that takes a closed row's key (INSERT or UPDATE OR REPLACE) would remove it
    // without a DELETE trigger, so it is refused too.
    const QString closedRefusal = QStringLiteral(" BEGIN SELECT RAISE(ABORT,'Periudha është e mbyllur. "
                                                 "Rihapeni me arsye.'); END");
    guardSet->add(QStringLiteral("CREATE TRIGGER period_bank_statement_UPDATE BEFORE UPDATE ON bank_statement "
                                 "WHEN OLD.date<=")
                  + cutoffSql + QStringLiteral(" OR ") + refusedDate(QStringLiteral("NEW.date"))
                  + QStringLiteral(" OR ") + closedLine(QStringLiteral("NEW.reference")) + closedRefusal);
    guardSet->add(QStringLiteral("CREATE TRIGGER period_bank_statement_DELETE BEFORE DELETE ON bank_statement "
                                 "WHEN OLD.date<=")
                  + cutoffSql + closedRefusal);
    guardSet->add(QStringLiteral("CREATE TRIGGER period_bank_statement_replace BEFORE INSERT ON bank_statement WHEN ")
                  + closedLine(QStringLiteral("NEW.reference")) + closedRefusal);
    const QString matchRefusal =
        QStringLiteral(" BEGIN SELECT RAISE(ABORT,'Periudha e regjistrimit është e mbyllur.'); END");
    for (const MatchTable &matches : matchTables) {
        const QString table = QLatin1String(matches.table);
        guardSet->add(QStringLiteral("CREATE TRIGGER period_%1_insert BEFORE INSERT ON %1 WHEN %2 "
                                     "OR EXISTS(SELECT 1 FROM %1 m WHERE (m.reference=NEW.reference OR %3) AND %4)")
                          .arg(table, closedLine(QStringLiteral("NEW.reference")), QLatin1String(matches.otherKeys),
                               closedLine(QStringLiteral("m.reference")))
                      + matchRefusal);
        guardSet->add(QStringLiteral("CREATE TRIGGER period_%1_UPDATE BEFORE UPDATE ON %1 WHEN %2 OR %3 "
                                     "OR EXISTS(SELECT 1 FROM %1 m WHERE %4 AND %5)")
                          .arg(table, closedLine(QStringLiteral("OLD.reference")),
                               closedLine(QStringLiteral("NEW.reference")), QLatin1String(matches.otherKeys),
                               closedLine(QStringLiteral("m.reference")))
                      + matchRefusal);
        guardSet->add(QStringLiteral("CREATE TRIGGER period_%1_DELETE BEFORE DELETE ON %1 WHEN %2")
                          .arg(table, closedLine(QStringLiteral("OLD.reference")))
                      + matchRefusal);
    }
    guardSet->add(historyFormGuard());
    // A closed statement line and its match keep their rowid too, against an update or a
    // new row that would take it.
    const QString closedMatch = closedLine(QStringLiteral("r.reference"));
    const storesql::KeyLock keyLocks[] = {
        {QStringLiteral("period_bank_statement_"), QStringLiteral("bank_statement"), QStringLiteral("r.date<=") + cutoffSql,
         {QStringLiteral("r.reference=NEW.reference")}, QStringLiteral("Periudha është e mbyllur. Rihapeni me arsye.")},
        {QStringLiteral("period_bank_matches_"), QStringLiteral("bank_matches"), closedMatch,
         {QStringLiteral("r.reference=NEW.reference"), QStringLiteral("r.payment_id=NEW.payment_id")},
         QStringLiteral("Periudha e regjistrimit është e mbyllur.")},
        {QStringLiteral("period_cash_bank_matches_"), QStringLiteral("cash_bank_matches"), closedMatch,
         {QStringLiteral("r.reference=NEW.reference"), QStringLiteral("r.source_id=NEW.source_id AND r.account=NEW.account")},
         QStringLiteral("Periudha e regjistrimit është e mbyllur.")},
    };
    guardSet->addKeyLocks(keyLocks);
}

QDate InvoiceRepository::closedThrough() const
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT ") + cutoffSql) || !query.next())
        throw std::runtime_error("Gjendja e periudhës nuk u lexua.");
    return QDate::fromString(query.value(0).toString(), Qt::ISODate);
}

// ---- Period review, closing and reopening ----

namespace {

const char *const reasonRefused = "Jepni një arsye nga 1 deri në 1000 shenja.";

// The history version: the newest sequence, 0 for an empty history.
qint64 version(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COALESCE(MAX(sequence),0) FROM period_events")) || !query.next())
        throw std::runtime_error("Historiku i periudhave nuk u lexua.");
    return query.value(0).toLongLong();
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The SHA-256 of a compact JSON array whose elements are written one at a time into
// text(): the same bytes as the whole array's serialisation, hashed as they are written in
// pieces, without holding the array (a large book has hundreds of thousands of rows).
class ArrayHash {
public:
    ArrayHash() { text_ += '['; }
    // The text to write the next element into.
    QByteArray &next()
    {
        if (count_++ > 0)
            text_ += ',';
        return text_;
    }
    // Hands what was written so far to the hash once it is large.
    void written()
    {
        if (text_.size() >= 1 << 16) {
            hash_.addData(text_);
            text_.resize(0);
        }
    }
    QString hex()
    {
        text_ += ']';
        hash_.addData(text_);
        text_.resize(0);
        return QString::fromLatin1(hash_.result().toHex());
    }

private:
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    QByteArray text_;
    int count_ = 0;
};

// A document counts for its record while it is an original that nothing replaced.
#define CURRENT_ORIGINAL(column, record)                                                             \
    "NOT EXISTS(SELECT 1 FROM evidence_attachments e WHERE e." column "=" record                     \
    " AND e.classification='original' AND NOT EXISTS(SELECT 1 FROM evidence_attachments n "          \
    "WHERE n.replaces_id=e.id))"

struct CountQuery {
    const char *code;
    const char *title;
    const char *sql;
};

const CountQuery countQueries[] = {
    {"drafts", "Fatura draft deri në afat",
     "SELECT COUNT(*) FROM invoices WHERE date<=? AND NOT EXISTS(SELECT 1 FROM journal_entries j "
     "WHERE j.invoice_id=invoices.id AND j.sealed=1)"},
    {"unsealed", "Regjistrime të papërfunduara (bllokojnë mbylljen)",
     "SELECT (SELECT COUNT(*) FROM journal_entries WHERE sealed=0 AND date<=d.cutoff)+(SELECT COUNT(*) FROM "
     "cash_entries WHERE sealed=0 AND date<=d.cutoff)+(SELECT COUNT(DISTINCT g.id) FROM settlement_groups g "
     "JOIN settlement_members m ON m.group_id=g.id JOIN payment_entries p ON p.id=m.payment_id WHERE g.sealed=0 "
     "AND p.date<=d.cutoff) FROM (SELECT ? cutoff) d"},
    {"missing_evidence", "Regjistrime pa dokument origjinal aktual",
     "SELECT (SELECT COUNT(*) FROM invoices i WHERE EXISTS(SELECT 1 FROM journal_entries j WHERE "
     "j.invoice_id=i.id AND j.sealed=1 AND j.date<=d.cutoff) AND " CURRENT_ORIGINAL("invoice_id", "i.id") ")"
     "+(SELECT COUNT(*) FROM cash_entries c WHERE c.sealed=1 AND c.date<=d.cutoff AND "
     CURRENT_ORIGINAL("cash_id", "c.id") ")"
     "+(SELECT COUNT(*) FROM payment_entries p WHERE p.date<=d.cutoff AND NOT EXISTS(SELECT 1 FROM "
     "settlement_members m WHERE m.payment_id=p.id) AND " CURRENT_ORIGINAL("payment_id", "p.id") ")"
     "+(SELECT COUNT(*) FROM settlement_groups g WHERE g.sealed=1 AND EXISTS(SELECT 1 FROM settlement_members m "
     "JOIN payment_entries p ON p.id=m.payment_id WHERE m.group_id=g.id AND p.date<=d.cutoff) AND "
     CURRENT_ORIGINAL("settlement_id", "g.id") ") FROM (SELECT ? cutoff) d"},
    {"unmatched_bank", "Rreshta bankarë pa rakordim deri në afat",
     "SELECT COUNT(*) FROM bank_statement s WHERE date<=? AND NOT EXISTS(SELECT 1 FROM bank_matches m WHERE "
     "m.reference=s.reference) AND NOT EXISTS(SELECT 1 FROM cash_bank_matches m WHERE m.reference=s.reference)"},
};

#undef CURRENT_ORIGINAL

// The records the close relies on, taken whole into the inputs hash.
const char *const inputQueries[] = {
    "SELECT id,revision,date,total FROM invoices WHERE date<=? ORDER BY +id",
    "SELECT id,date,sealed FROM journal_entries WHERE date<=? ORDER BY +id",
    "SELECT id,date,sealed FROM cash_entries WHERE date<=? ORDER BY +id",
    "SELECT id,date FROM payment_entries WHERE date<=? ORDER BY +id",
    "SELECT seq,date FROM stock_movements WHERE date<=? ORDER BY seq",
    "SELECT id,date FROM invoice_returns WHERE date<=? ORDER BY +id",
    "SELECT id,date FROM invoice_stock_events WHERE date<=? ORDER BY +id",
    "SELECT reference,date,amount,account FROM bank_statement WHERE date<=? ORDER BY reference",
    "SELECT id,sha256 FROM evidence_attachments WHERE ? IS NOT NULL ORDER BY id",
    "SELECT reference,payment_id FROM bank_matches WHERE ? IS NOT NULL ORDER BY reference",
    "SELECT reference,source_id FROM cash_bank_matches WHERE ? IS NOT NULL ORDER BY reference",
};

// One row set as its compact JSON, an array of rows, each an array of its values as text,
// appended to `text`; `written` after each row may take away what was written so far.
void writeRowSet(const QSqlDatabase &db, const char *sql, const QString &cutoff, QByteArray &text,
                 const std::function<void()> &written)
{
    QSqlQuery query = storesql::prepare(db, QString::fromUtf8(sql), {cutoff});
    query.setForwardOnly(true);
    storesql::run(query);
    const int columns = query.record().count();
    text += '[';
    bool first = true;
    while (query.next()) {
        if (!first)
            text += ',';
        first = false;
        text += '[';
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += ',';
            const QVariant value = query.value(c);
            if (!value.isNull() && value.typeId() == QMetaType::LongLong) {
                text += '"';
                text += QByteArray::number(value.toLongLong());
                text += '"';
            } else {
                compactjson::appendString(text, value.toString());
            }
        }
        text += ']';
        written();
    }
    text += ']';
}

QList<QString> sortedUnique(QList<QString> codes)
{
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// The four counts of the review, in the order of its checks.
struct Counted {
    std::vector<PeriodCheck> checks;
    bool done = false;
};

void count(const QSqlDatabase &db, const QString &through, Counted &counted)
{
    for (const CountQuery &count : countQueries) {
        QSqlQuery query = storesql::prepare(db, QString::fromUtf8(count.sql), {through});
        storesql::run(query);
        if (!query.next())
            throw std::runtime_error("Kontrolli i mbylljes nuk u lexua.");
        counted.checks.push_back({QString::fromUtf8(count.code), QString::fromUtf8(count.title),
                                  query.value(0).toLongLong()});
    }
    counted.done = true;
}

void hashRowSets(const QSqlDatabase &db, const QString &through, ArrayHash &inputs)
{
    for (const char *sql : inputQueries)
        writeRowSet(db, sql, through, inputs.next(), [&inputs] { inputs.written(); });
}

// The counts and the row sets read side by side, on connections of their own to the
// book's file, in three parts of about the same work: the counts; the invoices, entries,
// payments and stock rows, hashed as they are read; the rest, hashed after them. A failure
// is reported as in one pass: the counts', else the first row set's.
void readSideBySide(const copycheck::Connection &own, const QString &through, Counted &counted, ArrayHash &inputs)
{
    const std::size_t kept = 5; // the first row set of the last part, kept until the others are hashed
    std::vector<QByteArray> later(std::size(inputQueries) - kept);
    copycheck::sideBySide(own.db(), 3, [&](int part, const QSqlDatabase &on) {
        if (part == 0) {
            count(on, through, counted);
        } else if (part == 1) {
            for (std::size_t set = 0; set < kept; ++set)
                writeRowSet(on, inputQueries[set], through, inputs.next(), [&inputs] { inputs.written(); });
        } else {
            for (std::size_t set = kept; set < std::size(inputQueries); ++set)
                writeRowSet(on, inputQueries[set], through, later[set - kept], [] {});
        }
    });
    for (QByteArray &set : later) {
        inputs.next() += set;
        inputs.written();
        set = QByteArray();
    }
}

// The rows of one direction's reconciliation report as the review takes them: hashed in
// their compact form, and the account of each account row in scope.
struct ReportRows {
    ArrayHash rows;
    QJsonArray scope;

    void add(const ReportRow &row)
    {
        QByteArray &text = rows.next();
        text += "{\"account\":";
        compactjson::appendString(text, row.account);
        text += ",\"cells\":";
        compactjson::appendStrings(text, row.cells);
        text += ",\"invoice\":";
        compactjson::appendString(text, row.invoiceId);
        text += '}';
        rows.written();
        if (!row.account.isEmpty())
            scope.append(row.account);
    }
};

// One direction's part of the VAT snapshot; its four checks join the review.
QJsonObject vatDirection(InvoiceDirection direction, const VatReconciliationResult &result, ReportRows &report,
                         const QList<QString> &extra, std::vector<PeriodCheck> &checks)
{
    const bool purchases = direction == InvoiceDirection::Purchase;
    const QString code = purchases ? QStringLiteral("vat_purchase_") : QStringLiteral("vat_sales_");
    const QString title = purchases ? QStringLiteral("TVSH blerje — ") : QStringLiteral("TVSH shitje — ");
    const std::pair<const char *, int> counters[] = {
        {"missing", result.missing}, {"unexplained", result.unexplained}, {"rows", result.rows}, {"accounts", result.accounts}};
    const char *const labels[] = {"shqyrtime historike / hartime të panjohura", "veprime jashtë faturave",
                                  "rreshta me diferencë", "llogari me diferencë"};
    for (int i = 0; i < 4; ++i)
        checks.push_back({code + QLatin1String(counters[i].first), title + QString::fromUtf8(labels[i]),
                          counters[i].second});
    return QJsonObject{
        {QStringLiteral("accounts"), result.accounts},
        {QStringLiteral("actual"), amountText(result.actual)},
        {QStringLiteral("difference"), amountText(signedAdd(result.actual, -result.expected))},
        {QStringLiteral("drafts"), result.drafts},
        {QStringLiteral("expected"), amountText(result.expected)},
        {QStringLiteral("extra_accounts"), QJsonArray::fromStringList(extra)},
        {QStringLiteral("missing"), result.missing},
        {QStringLiteral("report_sha256"), report.rows.hex()},
        {QStringLiteral("rows"), result.rows},
        {QStringLiteral("scope"), report.scope},
        {QStringLiteral("unexplained"), result.unexplained},
    };
}

void checkCutoff(const QDate &cutoff)
{
    if (!storesql::storableDate(cutoff) || cutoff > QDate::currentDate())
        throw std::invalid_argument("Zgjidhni një datë të vlefshme jo pas ditës së sotme.");
}

} // namespace

// The last review made outside a transaction, and the change stamp it was read under:
// while the stamp holds, the books are as it read them, and a review with the same
// arguments would give the same bytes.
struct InvoiceRepository::KeptReview {
    std::pair<qint64, qint64> stamp;
    PeriodReview review;
};

std::optional<PeriodReview> InvoiceRepository::currentReview(const QDate &cutoff, const QList<QString> &purchaseVatAccounts,
                                                             const QList<QString> &salesVatAccounts) const
{
    if (!keptReview || keptReview->review.cutoff != cutoff || keptReview->review.purchaseVatAccounts != purchaseVatAccounts
        || keptReview->review.salesVatAccounts != salesVatAccounts || keptReview->stamp != changeStamp())
        return std::nullopt;
    return keptReview->review;
}

PeriodReview InvoiceRepository::reviewPeriod(const QDate &cutoff, const QList<QString> &purchaseVatAccounts,
                                             const QList<QString> &salesVatAccounts) const
{
    checkCutoff(cutoff);
    const QList<QString> purchases = sortedUnique(purchaseVatAccounts);
    const QList<QString> sales = sortedUnique(salesVatAccounts);
    // A read inside a transaction may yet be rolled back: it is neither kept nor taken from
    // what was kept.
    const bool outside = !storesql::inTransaction(db);
    const std::pair<qint64, qint64> stamp = changeStamp();
    if (outside)
        if (std::optional<PeriodReview> kept = currentReview(cutoff, purchases, sales))
            return *kept;

    PeriodReview review;
    review.cutoff = cutoff;
    review.version = version(db);
    review.purchaseVatAccounts = purchases;
    review.salesVatAccounts = sales;
    const QString through = cutoff.toString(Qt::ISODate);

    // The counts and the row sets are read on a connection of their own, beside the VAT
    // reconciliations, which walk what this store keeps of the books. Inside a
    // transaction, or for books no other connection can open, everything is read here.
    Counted counted;
    ArrayHash inputs;
    std::array<VatReconciliationResult, 2> vat;
    ReportRows reports[2];
    const auto reconcile = [&] {
        vat = vatReconciliations(*this, QDate(1, 1, 1), cutoff, purchases, sales,
                                 [&reports](InvoiceDirection direction, const ReportRow &row) {
                                     reports[std::size_t(direction)].add(row);
                                 });
    };
    const QString file = workerPath();
    if (!outside || file.isEmpty()) {
        count(db, through, counted);
        reconcile();
        hashRowSets(db, through, inputs);
    } else {
        std::exception_ptr failure;
        bool opened = false;
        WorkStop *const work = WorkStop::ofThisThread();
        std::thread reader([&] {
            std::optional<WorkStop::Scope> scope;
            if (work)
                scope.emplace(*work);
            try {
                copycheck::Connection own;
                own.open(file);
                opened = true;
                readSideBySide(own, through, counted, inputs);
            } catch (...) {
                if (opened)
                    failure = std::current_exception();
            }
        });
        std::exception_ptr unreconciled;
        try {
            reconcile();
        } catch (...) {
            unreconciled = std::current_exception();
        }
        reader.join();
        // What fails is reported as if each were read in turn: the counts, the VAT, the rows.
        // A file no other connection could open is read here after all.
        if (!opened)
            count(db, through, counted);
        if (failure && !counted.done)
            std::rethrow_exception(failure);
        if (unreconciled)
            std::rethrow_exception(unreconciled);
        if (failure)
            std::rethrow_exception(failure);
        if (!opened)
            hashRowSets(db, through, inputs);
    }
    review.checks = counted.checks;
    const QJsonObject purchase = vatDirection(InvoiceDirection::Purchase, vat[0], reports[0], purchases, review.checks);
    const QJsonObject sale = vatDirection(InvoiceDirection::Sale, vat[1], reports[1], sales, review.checks);
    const QJsonObject snapshot{{QStringLiteral("from"), QStringLiteral("0001-01-01")},
                               {QStringLiteral("purchase"), purchase},
                               {QStringLiteral("sales"), sale},
                               {QStringLiteral("through"), through}};
    inputs.next() += compact(snapshot);

    QJsonArray checks;
    for (const PeriodCheck &check : review.checks)
        checks.append(QJsonObject{{QStringLiteral("code"), check.code},
                                  {QStringLiteral("count"), QString::number(check.count)},
                                  {QStringLiteral("title"), check.title}});
    // QJsonObject keeps its keys in ascending order, so the text depends on the content only.
    const QJsonObject document{
        {QStringLiteral("checks"), checks},
        {QStringLiteral("external_review"),
         QStringLiteral("Import resolution, unmapped tax accounts and statutory VAT periods/returns require "
                        "separate accountant review")},
        {QStringLiteral("format_version"), 2},
        {QStringLiteral("inputs_sha256"), inputs.hex()},
        {QStringLiteral("through"), through},
        {QStringLiteral("vat"), snapshot},
        {QStringLiteral("version"), QString::number(review.version)},
    };
    review.json = QString::fromUtf8(compact(document));
    review.sha256 = sha256(review.json.toUtf8());
    if (outside && changeStamp() == stamp)
        keptReview = std::make_shared<KeptReview>(KeptReview{stamp, review});
    return review;
}

void InvoiceRepository::closePeriod(const PeriodReview &review, const QString &reason, bool acknowledged)
{
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 1000)
        throw std::invalid_argument(reasonRefused);
    if (!acknowledged)
        throw std::invalid_argument("Konfirmoni shqyrtimin e kontrolleve dhe të çështjeve të hapura.");

    // The review again, before the write: the kept one while the books are as it read them.
    const QList<QString> purchases = sortedUnique(review.purchaseVatAccounts);
    const QList<QString> sales = sortedUnique(review.salesVatAccounts);
    if (!storesql::inTransaction(db))
        reviewPeriod(review.cutoff, purchases, sales);
    storesql::Transaction transaction(db, storesql::Transaction::Mode::Immediate);
    // Under the write lock the books are the state at commit. Unless something was
    // committed since that review, it is what a review here would give; else the review
    // runs here.
    std::optional<PeriodReview> fresh = currentReview(review.cutoff, purchases, sales);
    if (!fresh)
        fresh = reviewPeriod(review.cutoff, purchases, sales);
    if (fresh->version != review.version || fresh->sha256 != review.sha256)
        throw std::runtime_error("Të dhënat ndryshuan pas kontrollit. Rifreskoni para mbylljes.");
    QJsonObject stored = QJsonDocument::fromJson(fresh->json.toUtf8()).object();
    stored.insert(QStringLiteral("acknowledged"), true);
    QSqlQuery insert = storesql::prepare(db, QStringLiteral(
        "INSERT INTO period_events(previous_sequence,action,cutoff,reason,review_json) VALUES(?,'close',?,?,?)"),
        {fresh->version, fresh->cutoff.toString(Qt::ISODate), trimmed, QString::fromUtf8(compact(stored))});
    storesql::run(insert);
    transaction.commit();
}

void InvoiceRepository::reopenPeriod(qint64 expectedVersion, const QString &reason)
{
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 1000)
        throw std::invalid_argument(reasonRefused);
    storesql::Transaction transaction(db, storesql::Transaction::Mode::Immediate);
    const QDate boundary = closedThrough();
    if (version(db) != expectedVersion || !boundary.isValid())
        throw std::runtime_error("Gjendja e periudhës ndryshoi. Rifreskoni para rihapjes.");
    QSqlQuery insert = storesql::prepare(db, QStringLiteral(
        "INSERT INTO period_events(previous_sequence,action,cutoff,reason,review_json) VALUES(?,'reopen',?,?,'{}')"),
        {expectedVersion, boundary.toString(Qt::ISODate), trimmed});
    storesql::run(insert);
    transaction.commit();
}

std::vector<PeriodEvent> InvoiceRepository::periodHistory() const
{
    QSqlQuery query = storesql::read(db, QStringLiteral(
        "SELECT sequence,action,cutoff,reason,review_json,created_at FROM period_events ORDER BY sequence"));
    std::vector<PeriodEvent> events;
    while (query.next())
        events.push_back({query.value(0).toLongLong(), query.value(1).toString(),
                          QDate::fromString(query.value(2).toString(), Qt::ISODate), query.value(3).toString(),
                          query.value(4).toString(),
                          QDateTime::fromString(query.value(5).toString(), Qt::ISODateWithMs)});
    return events;
}

void verifyPeriodHistory(const QSqlDatabase &db)
{
    QSqlQuery query = storesql::read(db, QStringLiteral("SELECT sequence,previous_sequence,action,cutoff,"
                                                        "reason,review_json,created_at FROM period_events "
                                                        "ORDER BY sequence"));
    qint64 previous = 0;
    QDate boundary; // null while the books are open
    while (query.next()) {
        const qint64 sequence = query.value(0).toLongLong();
        const QString action = query.value(2).toString();
        const QDate cutoff = QDate::fromString(query.value(3).toString(), Qt::ISODate);
        const QString reason = query.value(4).toString();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(query.value(5).toString().toUtf8(), &error);
        const QDateTime created = QDateTime::fromString(query.value(6).toString(), Qt::ISODateWithMs);
        if (sequence <= previous || query.value(1).toLongLong() != previous || !cutoff.isValid()
            || reason.trimmed().isEmpty() || reason.size() > 1000 || error.error != QJsonParseError::NoError
            || !document.isObject() || !created.isValid())
            throw std::runtime_error(historyFault);
        const QJsonObject review = document.object();
        if (action == QStringLiteral("close")) {
            if (!validClose(review, cutoff, previous, boundary))
                throw std::runtime_error(reviewFault);
            boundary = cutoff;
        } else {
            if (action != QStringLiteral("reopen") || !boundary.isValid() || cutoff != boundary
                || !review.isEmpty())
                throw std::runtime_error(orderFault);
            boundary = QDate();
        }
        previous = sequence;
    }
}
