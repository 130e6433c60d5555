/*
 * Closes and reopens accounting periods as an append-only chain of events in SQLite, and lets
 * triggers refuse writes dated inside the closed range. The closed date is not stored on its own:
 * cutoffSql derives it from the newest event, and the triggers and closedThrough share that
 * expression, so a new event moves all of them at once. initializePeriodSchema creates the table
 * and hands the triggers to guardSet. The review rules exist twice, in C++ for
 * verifyPeriodHistory, which replays the whole chain, and in SQL for the insert guard, so a change
 * to one side needs the same change in the other.
 */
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
#include <algorithm>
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
    // The '+0 days' modifier makes SQLite normalise the day, so '2024-02-30' comes back as
    // '2024-03-01' and differs from its input. A NULL date is refused by the IS NULL term. While
    // the books are open the cutoff is '', and no ten-character text is <= ''. The result is a
    // bare OR chain, so join it to other conditions with OR or put it in parentheses.
    return QStringLiteral("length(%1)<>10 OR date(%1,'+0 days') IS NULL OR date(%1,'+0 days')<>%1 OR %1<=")
               .arg(date)
           + cutoffSql;
}

// Tables whose own date column is tested on insert. A name added here gets its trigger from the
// loop in initializePeriodSchema and needs a column called date.
const char *const datedTables[] = {"journal_entries",      "cash_entries",    "payment_entries", "stock_movements",
                                   "invoice_stock_events", "invoice_returns", "bank_statement"};

// Tables whose rows are dated through a parent: the guard finds the parent row by id and tests
// that row's date.
struct LineTable {
    const char *table;
    const char *parent;
    // The column of table that holds the parent's id.
    const char *column;
};

const LineTable lineTables[] = {
    {"journal_lines", "journal_entries", "entry_id"},
    {"cash_lines", "cash_entries", "entry_id"},
    {"invoice_return_lines", "invoice_returns", "return_id"},
    {"settlement_members", "payment_entries", "payment_id"},
};

// These three texts are thrown by verifyPeriodHistory and also spliced between single quotes in
// historyFormGuard, so an apostrophe in one of them would break the trigger's SQL.
const char *const historyFault = "Historiku i periudhave nuk kaloi kontrollin e integritetit.";
const char *const reviewFault = "Kontrollet e ruajtura të mbylljes janë të pavlefshme.";
const char *const orderFault = "Rendi i mbylljeve dhe rihapjeve është i pavlefshëm.";

// An amount stored as amountText: the cents it names, or nothing.
std::optional<qint64> storedAmount(const QJsonValue &value)
{
    // At least one digit, no padding zeros and exactly two decimals: "0.05" and "-12.34" match,
    // "05.00" and "12.3" do not.
    static const QRegularExpression pattern(QStringLiteral("^-?(0|[1-9][0-9]*)\\.[0-9]{2}$"));
    // A JSON value that is not a string gives empty text here, which the pattern then refuses.
    const QString text = value.toString();
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 cents = QString(text).remove(QLatin1Char('.')).toLongLong(&ok, 10);
    // The 64-bit minimum has no positive counterpart, and validVatSnapshot negates the expected
    // amount, so it is refused here. Formatting the cents again refuses a text that parses but is
    // not what amountText writes.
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
    // The range is tested before the cast, so the conversion to qint64 is well defined. 3.0 is
    // accepted as 3, while 3.5 differs from its truncated value and is refused.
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
    // A missing vat object reads as an empty one, so its "from" is empty text and the snapshot is
    // refused here.
    if (vat.value(QStringLiteral("from")).toString() != QStringLiteral("0001-01-01")
        || vat.value(QStringLiteral("through")).toString() != through)
        return false;

    // Count of each check by its code, compared below with the counters of the two directions.
    QHash<QString, qint64> counts;
    for (const QJsonValue &element : review.value(QStringLiteral("checks")).toArray()) {
        const QJsonObject check = element.toObject();
        bool ok = false;
        const qint64 count = check.value(QStringLiteral("count")).toString().toLongLong(&ok, 10);
        const QString code = check.value(QStringLiteral("code")).toString();
        // A repeated code is refused rather than overwritten, because the size test at the end
        // relies on distinct codes.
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
        // The accounts a direction covers: non-empty strings without duplicates, among them the
        // direction's default account.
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
        // The extra accounts must be a duplicate-free subset of scope. An empty list is accepted.
        QSet<QString> extra;
        for (const QJsonValue &account : extraValue.toArray()) {
            if (!account.isString() || !scope.contains(account.toString()) || extra.contains(account.toString()))
                return false;
            extra.insert(account.toString());
        }
        // Each amount is parsed only if the one before it was, so a filled difference means that
        // all three are filled and may be dereferenced.
        const std::optional<qint64> expected = storedAmount(object.value(QStringLiteral("expected")));
        const std::optional<qint64> actual = expected ? storedAmount(object.value(QStringLiteral("actual")))
                                                      : std::nullopt;
        const std::optional<qint64> difference =
            actual ? storedAmount(object.value(QStringLiteral("difference"))) : std::nullopt;
        // The difference is actual minus expected: with expected "100.00" and actual "95.50" the
        // sum is 9550 - 10000 = -450, so the stored text must be "-4.50".
        if (!difference || *difference != signedAdd(*actual, -*expected))
            return false;
        for (const char *counter : {"drafts", "missing", "unexplained", "rows", "accounts"}) {
            const QString name = QLatin1String(counter);
            const std::optional<qint64> value = storedCounter(object.value(name));
            if (!value)
                return false;
            // The drafts counter of a direction is only checked for its range. It has no vat_
            // check to be compared with.
            if (name == QStringLiteral("drafts"))
                continue;
            // Builds codes such as vat_purchase_missing or vat_sales_rows. The check's count is
            // digits in a string, the counter a JSON number, and both must give the same value.
            const QString code = QStringLiteral("vat_") + key + QLatin1Char('_') + name;
            if (!counts.contains(code) || counts.value(code) != *value)
                return false;
        }
    }
    // Four general checks plus four counters for each of two directions make 4 + 2 * 4 = 12. All
    // twelve were found above, so a larger size means that a code unknown to this function is
    // present.
    return counts.size() == 12;
}

// The stored review of a close agrees with its row and has an accepted format.
bool validClose(const QJsonObject &review, const QDate &cutoff, qint64 previous, const QDate &boundary)
{
    // While a range is closed, a further close must move the date forward; the same day again is
    // refused. After a reopen the boundary is null and sets no limit.
    if (boundary.isValid() && !(boundary < cutoff))
        return false;
    // The version is the sequence of the preceding event written as text, "0" for the first close.
    // It ties the review to its place in the chain.
    if (review.value(QStringLiteral("through")).toString() != cutoff.toString(QStringLiteral("yyyy-MM-dd"))
        || review.value(QStringLiteral("version")).toString() != QString::number(previous))
        return false;
    const QJsonValue acknowledged = review.value(QStringLiteral("acknowledged"));
    const QJsonValue checks = review.value(QStringLiteral("checks"));
    if (!acknowledged.isBool() || !acknowledged.toBool() || !checks.isArray())
        return false;
    // Two forms are accepted. A review without format_version has exactly four checks and no vat
    // object; a review with the key must carry the number 2 and a valid VAT snapshot.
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
    // The path lands inside a quoted SQL literal, so pass only fixed paths. A path absent from the
    // document gives NULL, here and in reviewType, and the guard turns a NULL result into a
    // refusal.
    return QStringLiteral("json_extract(NEW.review_json,'%1')").arg(path);
}

QString reviewType(const QString &path)
{
    // The type has to be tested beside the value, since json_extract alone does not show whether a
    // value was a JSON string or another kind.
    return QStringLiteral("json_type(NEW.review_json,'%1')").arg(path);
}

// A key of an element of a json_each over the document, read only from an object element
// (json_extract of another element's text would fail instead of refusing).
QString elementKey(const char *key, const char *function = "json_extract")
{
    // type and value are columns of json_each, so this expression works only inside a SELECT over
    // one. A missing key gives NULL.
    return QStringLiteral("%1(CASE WHEN type='object' THEN value ELSE '{}' END,'$.%2')")
        .arg(QLatin1String(function), QLatin1String(key));
}

// The text of `path` parses as an amount in amountText's form within 64 bits.
QString storedAmountSql(const QString &path)
{
    // The amount without its minus sign, so that the length and digit tests below work alike for
    // both signs: '-12.34' is tested as '12.34'.
    const QString magnitude = QStringLiteral("CASE WHEN substr(%1,1,1)='-' THEN substr(%1,2) ELSE %1 END")
                                  .arg(reviewValue(path));
    // The shortest form is '0.00' with 4 characters. The longest has 20, which is 19 digits and
    // the point, as in '92233720368547758.07'. Only at that length can the number pass the 64-bit
    // limit, and there both sides have 19 digits, so comparing them as text gives the numeric
    // order. A leading zero is allowed only at length 4. Negative amounts share the limit, which
    // excludes the 64-bit minimum as storedAmount does.
    return QStringLiteral("%1='text' AND %2<>'-0.00' AND length(%3) BETWEEN 4 AND 20 AND substr(%3,-3,1)='.' "
                          "AND substr(%3,1,length(%3)-3) NOT GLOB '*[^0-9]*' AND substr(%3,-2) NOT GLOB '*[^0-9]*' "
                          "AND (length(%3)=4 OR substr(%3,1,1)<>'0') "
                          "AND (length(%3)<20 OR replace(%3,'.','')<='9223372036854775807')")
        .arg(reviewType(path), reviewValue(path), magnitude);
}

QString cents(const QString &path)
{
    // '-4.50' becomes -450. CAST also turns malformed text into some number, so the result counts
    // only together with storedAmountSql for the same path.
    return QStringLiteral("CAST(replace(%1,'.','') AS INTEGER)").arg(reviewValue(path));
}

// A direction object of the VAT snapshot, as validVatSnapshot reads it.
QString validDirectionSql(const QString &direction, const QString &defaultAccount)
{
    const QString object = QStringLiteral("$.vat.") + direction;
    const QString scope = QStringLiteral("json_each(NEW.review_json,'%1.scope')").arg(object);
    const QString extra = QStringLiteral("json_each(NEW.review_json,'%1.extra_accounts')").arg(object);
    // The terms are joined with AND, so one that has OR at its top level needs its own
    // parentheses. The duplicate tests compare the distinct values with the number of elements:
    // ["1400","1400"] gives 1 against 2 and is refused.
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
    // SQLite switches to a real number when an integer subtraction overflows, so the typeof test
    // refuses a difference that does not fit in 64 bits.
    terms << QStringLiteral("typeof(%1)='integer' AND %1=%2").arg(difference, cents(object + QStringLiteral(".difference")));
    for (const char *counter : {"drafts", "missing", "unexplained", "rows", "accounts"}) {
        const QString path = object + QLatin1Char('.') + QLatin1String(counter);
        // Accepts 'real' as well, so that 3.0 passes here just as it does in storedCounter; the
        // CAST comparison refuses 3.5.
        terms << QStringLiteral("%1 IN ('integer','real') AND %2 BETWEEN 0 AND 2147483647 AND %2=CAST(%2 AS INTEGER)")
                     .arg(reviewType(path), reviewValue(path));
        // If the checks lack the code, the subquery gives NULL and the close is refused. This is
        // how the eight vat_ codes are required, since validNewCloseSql names only the four
        // general ones.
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
    // A count has at most 18 digits, so casting it to a 64-bit integer cannot overflow.
    const QString count = elementKey("count");
    // The two tests of the checks work together: the array has 12 elements and 12 distinct codes
    // survive the filter, so each element must be well formed and no code repeats. With the four
    // general codes and the eight that validDirectionSql looks up, no room is left for another
    // code.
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
    // Each term gets its own parentheses, so an OR inside one cannot swallow its neighbours.
    return QStringLiteral("(") + terms.join(QStringLiteral(") AND (")) + QStringLiteral(")");
}

// What verifyPeriodHistory would refuse in a new row, refused before it is written: a
// forged close would otherwise close the books and fail every later backup's check.
QString historyFormGuard()
{
    // The statements run in order, so the later ones read a document already known to be a JSON
    // object. NEW.sequence is not dependable in a BEFORE INSERT trigger when SQLite assigns the
    // number, hence the test for a positive value; a number already in use is left to
    // period_events_replace. IS NOT also refuses a time that strftime cannot parse, and COALESCE
    // turns the NULL of a missing key into a refusal.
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
    // The argument is an SQL expression, not a value, and must carry a qualifier such as NEW. or
    // m.: a bare reference would mean bank_statement's own column and match any closed line.
    return QStringLiteral("EXISTS(SELECT 1 FROM bank_statement WHERE reference=%1 AND date<=%2)")
        .arg(reference, cutoffSql);
}

// REPLACE removes rows that collide on any unique key, so the guards must also look for a
// collision on the keys other than reference.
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
    // AUTOINCREMENT does not hand out a number twice, and the UNIQUE previous_sequence keeps two
    // events from following the same one, so the history cannot branch.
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
    // A writer passes the newest sequence it saw: if it read 4 and another writer has added 5, its
    // insert is refused. A close must lie after the current cutoff and not after today's local
    // date, and a reopen must name exactly the current cutoff. Unsealed entries or settlement
    // groups dated up to the new cutoff block a close, because they could not be completed
    // afterwards.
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
        // These two tables are also tested on update. Otherwise an entry inserted with an open
        // date could be moved into the closed range, or sealed there, without passing the insert
        // guard.
        if (table == QStringLiteral("journal_entries") || table == QStringLiteral("cash_entries"))
            guardSet->add(QStringLiteral("CREATE TRIGGER period_") + table
                          + QStringLiteral("_seal BEFORE UPDATE OF date,sealed ON ") + table
                          + QStringLiteral(" WHEN ") + refusedDate(QStringLiteral("NEW.date"))
                          + QStringLiteral(" BEGIN SELECT RAISE(ABORT,'Periudha është e mbyllur. "
                                           "Rihapeni me arsye.'); END"));
    }
    // For example, a new cash_lines row is refused when the cash_entries row whose id equals its
    // entry_id is dated on or before the cutoff.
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
    // Three cases are refused: the line is closed already, its new date is malformed or closed, or
    // its new reference belongs to a closed line.
    guardSet->add(QStringLiteral("CREATE TRIGGER period_bank_statement_UPDATE BEFORE UPDATE ON bank_statement "
                                 "WHEN OLD.date<=")
                  + cutoffSql + QStringLiteral(" OR ") + refusedDate(QStringLiteral("NEW.date"))
                  + QStringLiteral(" OR ") + closedLine(QStringLiteral("NEW.reference")) + closedRefusal);
    guardSet->add(QStringLiteral("CREATE TRIGGER period_bank_statement_DELETE BEFORE DELETE ON bank_statement "
                                 "WHEN OLD.date<=")
                  + cutoffSql + closedRefusal);
    // The new row's date is already tested by period_bank_statement_insert, so only the reference
    // is tested here.
    guardSet->add(QStringLiteral("CREATE TRIGGER period_bank_statement_replace BEFORE INSERT ON bank_statement WHEN ")
                  + closedLine(QStringLiteral("NEW.reference")) + closedRefusal);
    const QString matchRefusal =
        QStringLiteral(" BEGIN SELECT RAISE(ABORT,'Periudha e regjistrimit është e mbyllur.'); END");
    for (const MatchTable &matches : matchTables) {
        const QString table = QLatin1String(matches.table);
        // The second part covers a match for an open line that reuses a key of a closed one. If a
        // payment is matched to a closed line, a new bank_matches row with that payment_id could
        // replace the old match, although its own reference is open.
        guardSet->add(QStringLiteral("CREATE TRIGGER period_%1_insert BEFORE INSERT ON %1 WHEN %2 "
                                     "OR EXISTS(SELECT 1 FROM %1 m WHERE (m.reference=NEW.reference OR %3) AND %4)")
                          .arg(table, closedLine(QStringLiteral("NEW.reference")), QLatin1String(matches.otherKeys),
                               closedLine(QStringLiteral("m.reference")))
                      + matchRefusal);
        // Both references are tested, so a match can neither leave a closed line nor be moved onto
        // one. A match that already holds NEW.reference needs no test of its own, as the closed
        // test of NEW.reference covers it.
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
    // Here r stands for the stored row, which is why closedMatch is built on r.reference. The
    // conditions in braces list the table's other unique keys and must be kept in step with
    // otherKeys in matchTables.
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
    // The SELECT has no FROM, so it gives one row even when there are no events; COALESCE then
    // supplies ''.
    if (!query.exec(QStringLiteral("SELECT ") + cutoffSql) || !query.next())
        throw std::runtime_error("Gjendja e periudhës nuk u lexua.");
    // The empty text of open books parses to an invalid QDate, so callers must test isValid()
    // before they compare.
    return QDate::fromString(query.value(0).toString(), Qt::ISODate);
}

std::vector<PeriodEvent> InvoiceRepository::periodHistory() const
{
    // Events come oldest first and are not checked here; a date or time that does not parse
    // arrives as an invalid value. verifyPeriodHistory does the checking.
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
    // The first event must name 0 as its predecessor, the value the insert trigger gets from
    // COALESCE on an empty table.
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
        // Sequences must rise but may have gaps: 1 followed by 3 is accepted if the second row
        // names 1 as its predecessor. An unreadable date, time or review stops the walk at the
        // first such row.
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
            // An action other than close or reopen ends here too. A reopen needs a closed range,
            // must repeat its exact cutoff and carries an empty review object.
            if (action != QStringLiteral("reopen") || !boundary.isValid() || cutoff != boundary
                || !review.isEmpty())
                throw std::runtime_error(orderFault);
            // A reopen opens everything and does not fall back to an earlier close: after closes
            // at 31 January and 29 February, reopening February leaves January open as well.
            // cutoffSql agrees, because it looks only at the newest event.
            boundary = QDate();
        }
        previous = sequence;
    }
}
