#include "store/invoice_repository.h"

#include "store/money.h"
#include "store/sql_support.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <limits>
#include <stdexcept>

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

const char *const datedTables[] = {"journal_entries",   "cash_entries",         "payment_entries",
                                   "stock_movements",   "invoice_stock_events", "invoice_returns"};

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
    storesql::createLockTriggers(db, history);
    // INSERT OR REPLACE removes a row without a DELETE trigger. Created before the chain
    // check, so that a stale writer still hears that the period changed.
    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS period_events_replace BEFORE INSERT ON period_events "
        "WHEN EXISTS(SELECT 1 FROM period_events WHERE sequence=NEW.sequence) "
        "OR EXISTS(SELECT 1 FROM period_events WHERE previous_sequence=NEW.previous_sequence) BEGIN "
        "SELECT RAISE(ABORT,'Historiku i periudhave nuk ndryshohet.'); END"));
    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS period_events_insert BEFORE INSERT ON period_events BEGIN "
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
        execute(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS period_") + table
                        + QStringLiteral("_insert BEFORE INSERT ON ") + table + QStringLiteral(" WHEN ")
                        + refusedDate(QStringLiteral("NEW.date"))
                        + QStringLiteral(" BEGIN SELECT RAISE(ABORT,'Data është e pavlefshme ose periudha "
                                         "është e mbyllur. Rihapeni me arsye.'); END"));
        if (table == QStringLiteral("journal_entries") || table == QStringLiteral("cash_entries"))
            execute(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS period_") + table
                            + QStringLiteral("_seal BEFORE UPDATE OF date,sealed ON ") + table
                            + QStringLiteral(" WHEN ") + refusedDate(QStringLiteral("NEW.date"))
                            + QStringLiteral(" BEGIN SELECT RAISE(ABORT,'Periudha është e mbyllur. "
                                             "Rihapeni me arsye.'); END"));
    }
    for (const LineTable &lines : lineTables)
        execute(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS period_%1_insert BEFORE INSERT ON %1 "
                                   "WHEN EXISTS(SELECT 1 FROM %2 WHERE id=NEW.%3 AND date<=%4) BEGIN "
                                   "SELECT RAISE(ABORT,'Periudha e regjistrimit është e mbyllur.'); END")
                        .arg(QLatin1String(lines.table), QLatin1String(lines.parent),
                             QLatin1String(lines.column), cutoffSql));
}

QDate InvoiceRepository::closedThrough() const
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT ") + cutoffSql) || !query.next())
        throw std::runtime_error("Gjendja e periudhës nuk u lexua.");
    return QDate::fromString(query.value(0).toString(), Qt::ISODate);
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
