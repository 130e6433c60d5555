// ---- Parties of the invoices ----
//
// The books keep no party id on an invoice, only the name and NIPT typed on it, so the
// reports know a party by a key made from them. The key is stored with the invoice and
// indexed, so that one party's invoices are read without the others. A stored key is the
// right one or unknown (''): the guards keep only a key SQL can work out itself, so no
// other tool's write can leave a wrong one, and the reads work out the unknown ones.

#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>
#include <stdexcept>
#include <utility>

namespace {

using storesql::execute;

// The codes of QChar::isSpace(): what QString::trimmed() and simplified() take for white
// space, for SQL's char().
const char *const blankCodes =
    "9,10,11,12,13,32,133,160,5760,8192,8193,8194,8195,8196,8197,8198,8199,8200,8201,8202,8232,8233,8239,"
    "8287,12288";

// The key partyKey() makes of the row NEW, as far as SQL can tell it. SQL has no Unicode
// case mapping, so the key is worked out only where the text holds nothing but characters
// whose case SQL maps as Qt does: ASCII for a NIPT; ASCII with the Albanian ë and ç for a
// name (whose inner runs of white space, up to 64 long, it folds to one blank).
struct KeySql {
    QString computable; // whether `computed` is the key
    QString computed;
    QString kept;       // what the row keeps: the key where SQL can work it out, else ''
};

KeySql keySql()
{
    const QString nipt = QStringLiteral("trim(coalesce(NEW.nipt,''),char(%1))").arg(QLatin1String(blankCodes));
    QString spaced = QStringLiteral("NEW.supplier");
    for (int code = 9; code <= 13; ++code)
        spaced = QStringLiteral("replace(%1,char(%2),' ')").arg(spaced).arg(code);
    for (int pass = 0; pass < 6; ++pass)
        spaced = QStringLiteral("replace(%1,'  ',' ')").arg(spaced);
    KeySql sql;
    sql.computable = QStringLiteral(
        "coalesce(CASE WHEN %1<>'' THEN %1 NOT GLOB '*[^'||char(1)||'-'||char(127)||']*' "
        "ELSE NEW.supplier NOT GLOB '*[^'||char(9)||'-'||char(13)||' -~'||char(199,203,231,235)||']*' "
        "AND instr(%2,'  ')=0 END,0)").arg(nipt, spaced);
    sql.computed = QStringLiteral(
        "(CASE WHEN %1<>'' THEN 'nipt:'||upper(%1) "
        "ELSE 'name:'||replace(replace(lower(trim(%2,' ')),char(203),char(235)),char(199),char(231)) END)")
                       .arg(nipt, spaced);
    sql.kept = QStringLiteral("(CASE WHEN %1 THEN %2 ELSE '' END)").arg(sql.computable, sql.computed);
    return sql;
}

const char *const keyRefused = "Çelësi i palës nuk përputhet me NIPT-in ose emrin e faturës.";

// Works every invoice's key out again: an older file's, or one's written past the guards.
// The invoices' own guards refuse any change
// of a posted invoice, so they are taken off for the update and put back with the texts
// the file held, in the order it created them.
void fillPartyKeys(const QSqlDatabase &db)
{
    std::vector<std::pair<qint64, QString>> keys;
    {
        QSqlQuery rows = storesql::read(
            db, QStringLiteral("SELECT rowid,CAST(nipt AS BLOB),CAST(supplier AS BLOB) FROM invoices"));
        while (rows.next())
            keys.emplace_back(rows.value(0).toLongLong(), partyKey(storesql::storedText(rows.value(1)),
                                                                   storesql::storedText(rows.value(2))));
    }
    if (keys.empty())
        return;
    std::vector<std::pair<QString, QString>> triggers;
    {
        QSqlQuery stored = storesql::read(db, QStringLiteral(
            "SELECT name,sql FROM sqlite_schema WHERE type='trigger' AND lower(tbl_name)='invoices' ORDER BY rowid"));
        while (stored.next())
            triggers.emplace_back(stored.value(0).toString(), stored.value(1).toString());
    }
    for (const auto &trigger : triggers)
        execute(db, QStringLiteral("DROP TRIGGER \"%1\"").arg(QString(trigger.first).replace(u'"', QStringLiteral("\"\""))));
    QSqlQuery update = storesql::prepare(db, QStringLiteral("UPDATE invoices SET party_key=? WHERE rowid=?"));
    for (const auto &[rowid, key] : keys) {
        update.bindValue(0, key);
        update.bindValue(1, rowid);
        storesql::run(update);
    }
    for (const auto &trigger : triggers)
        execute(db, trigger.second);
}

} // namespace

QString partyKey(const QString &nipt, const QString &name)
{
    const QString trimmed = nipt.trimmed();
    if (!trimmed.isEmpty())
        return QStringLiteral("nipt:") + trimmed.toUpper();
    return QStringLiteral("name:") + name.simplified().toCaseFolded();
}

void InvoiceRepository::initializePartyKeySchema()
{
    bool fill = false;
    if (!storesql::hasColumn(db, QStringLiteral("invoices"), QStringLiteral("party_key"))) {
        execute(db, QStringLiteral("ALTER TABLE invoices ADD COLUMN party_key TEXT NOT NULL DEFAULT ''"));
        fill = true;
    }
    // A party's invoices of one direction, latest save last.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS invoices_by_party ON invoices(direction,party_key,updated_at)"));
    // A key given that SQL sees is wrong is refused; after every write the row keeps the key
    // where SQL can work it out, else ''.
    const KeySql key = keySql();
    const QString wrong = QStringLiteral("NEW.party_key<>'' AND %1 AND NEW.party_key IS NOT %2")
                              .arg(key.computable, key.computed);
    const QString refuse = QStringLiteral(" BEGIN SELECT RAISE(ABORT,'%1'); END").arg(QString::fromUtf8(keyRefused));
    const QString keep = QStringLiteral(" WHEN NEW.party_key IS NOT %1 BEGIN UPDATE invoices SET party_key=%1 "
                                        "WHERE rowid=NEW.rowid; END").arg(key.kept);
    const QStringList names = {QStringLiteral("invoice_party_key_INSERT"), QStringLiteral("invoice_party_key_fill"),
                               QStringLiteral("invoice_party_key_UPDATE"), QStringLiteral("invoice_party_key_refill")};
    const QStringList guards = {
        QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON invoices WHEN %2").arg(names[0], wrong) + refuse,
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON invoices").arg(names[1]) + keep,
        QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE OF nipt,supplier,party_key ON invoices "
                       "WHEN NEW.party_key IS NOT OLD.party_key AND %2").arg(names[2], wrong) + refuse,
        QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF nipt,supplier,party_key ON invoices").arg(names[3]) + keep};
    // Keys written while these guards were missing or others stood in their place are not
    // to be trusted: all are worked out again.
    const QHash<QString, storesql::StoredTrigger> stored = storesql::storedTriggers(db);
    for (qsizetype i = 0; i < guards.size(); ++i) {
        guardSet->add(guards[i]);
        const auto found = stored.constFind(names[i].toLower());
        fill = fill || found == stored.cend() || found->sql != guards[i];
    }
    if (fill)
        fillPartyKeys(db);
}

namespace {

QString directionText(InvoiceDirection direction)
{
    return direction == InvoiceDirection::Sale ? QStringLiteral("sale") : QStringLiteral("purchase");
}

// The invoices of the direction whose key is unknown, each with its key worked out.
struct UnknownKey {
    qint64 rowid;
    QString key;
    bool posted; // posted or reversed
};

std::vector<UnknownKey> unknownKeys(const QSqlDatabase &db, const QString &direction)
{
    std::vector<UnknownKey> keys;
    QSqlQuery query = storesql::prepare(db, QStringLiteral(
        "SELECT rowid,CAST(nipt AS BLOB),CAST(supplier AS BLOB),"
        "EXISTS(SELECT 1 FROM journal_entries j WHERE j.invoice_id=i.id AND j.sealed=1) "
        "FROM invoices i WHERE direction=? AND party_key=''"), {direction});
    query.setForwardOnly(true);
    storesql::run(query);
    while (query.next())
        keys.push_back({query.value(0).toLongLong(),
                        partyKey(storesql::storedText(query.value(1)), storesql::storedText(query.value(2))),
                        query.value(3).toLongLong() == 1});
    return keys;
}

// The rows among `unknown` of the key, posted ones only if asked, as a JSON array for json_each().
QString idsOf(const std::vector<UnknownKey> &unknown, const QString &key, bool postedOnly)
{
    QJsonArray ids;
    for (const UnknownKey &u : unknown)
        if (u.key == key && (u.posted || !postedOnly))
            ids.append(double(u.rowid));
    return ids.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact));
}

} // namespace

std::vector<InvoiceParty> InvoiceRepository::invoiceParties(InvoiceDirection direction) const
{
    const QString wanted = directionText(direction);
    QStringList keys;
    {
        QSqlQuery distinct = storesql::prepare(
            db, QStringLiteral("SELECT DISTINCT party_key FROM invoices WHERE direction=? AND party_key<>''"), {wanted});
        distinct.setForwardOnly(true);
        storesql::run(distinct);
        while (distinct.next())
            keys << distinct.value(0).toString();
    }
    const std::vector<UnknownKey> unknown = unknownKeys(db, wanted);
    {
        QSet<QString> listed(keys.begin(), keys.end());
        for (const UnknownKey &u : unknown)
            if (u.posted && !listed.contains(u.key)) {
                listed.insert(u.key);
                keys << u.key;
            }
    }
    // Each party's latest save first, up to its first posted or reversed invoice; where some
    // of the party's keys are unknown, those invoices stand beside the ones of its key.
    const QString posted = QStringLiteral(" AND EXISTS(SELECT 1 FROM journal_entries j WHERE j.invoice_id=i.id AND j.sealed=1)");
    const QString ofKey = QStringLiteral("SELECT updated_at u,rowid r,CAST(supplier AS BLOB) s,CAST(nipt AS BLOB) n FROM invoices i "
                                         "WHERE direction=? AND party_key=?") + posted;
    QSqlQuery latest = storesql::prepare(db, ofKey + QStringLiteral(" ORDER BY u DESC,r DESC LIMIT 1"));
    QSqlQuery latestWithUnknown = storesql::prepare(db, QStringLiteral(
        "SELECT * FROM (") + ofKey + QStringLiteral(" UNION ALL SELECT updated_at,rowid,CAST(supplier AS BLOB),"
        "CAST(nipt AS BLOB) "
        "FROM invoices WHERE rowid IN (SELECT value FROM json_each(?))) ORDER BY u DESC,r DESC LIMIT 1"));
    std::vector<InvoiceParty> parties;
    for (const QString &key : keys) {
        const QString extra = unknown.empty() ? QString() : idsOf(unknown, key, true);
        QSqlQuery &query = extra.isEmpty() ? latest : latestWithUnknown;
        query.bindValue(0, wanted);
        query.bindValue(1, key);
        if (!extra.isEmpty())
            query.bindValue(2, extra);
        storesql::run(query);
        if (query.next())
            parties.push_back({key, storesql::storedText(query.value(2)), storesql::storedText(query.value(3))});
        query.finish();
    }
    return parties;
}

std::pair<QString, QVariantList> InvoiceRepository::partyInvoiceIds(InvoiceDirection direction, const QString &key) const
{
    const QString wanted = directionText(direction);
    const QString ofKey = QStringLiteral("SELECT id FROM invoices WHERE direction=? AND party_key=?");
    const QString extra = idsOf(unknownKeys(db, wanted), key, false);
    if (extra.isEmpty())
        return {u'(' + ofKey + u')', {wanted, key}};
    return {u'(' + ofKey + QStringLiteral(" UNION ALL SELECT id FROM invoices WHERE rowid IN "
                                                "(SELECT value FROM json_each(?)))"), {wanted, key, extra}};
}

std::vector<BookInvoice> InvoiceRepository::partyInvoices(InvoiceDirection direction, const QString &key) const
{
    const auto [ids, values] = partyInvoiceIds(direction, key);
    InvoiceRows rows = std::move(invoiceRows(ids, values)[int(direction)]);
    for (const InvoiceExtra &extra : rows.extras)
        if (!extra.refusal.isEmpty())
            throw std::invalid_argument(extra.refusal.toStdString());
    return std::move(rows.books);
}
