// ---- Parties of the invoices ----
//
// The books keep no party id on an invoice, only the name and NIPT typed on it, so the
// reports know a party by a key made from them. The key is stored with the invoice at
// every save and indexed, so that one party's invoices are read without the others.

#include "store/invoice_repository.h"

#include "store/sql_support.h"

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
// case mapping, so the key is worked out in full only where the text holds nothing but
// characters whose case SQL maps as Qt does: ASCII for a NIPT; ASCII with the Albanian ë
// and ç for a name (whose inner runs of white space, up to 64 long, it folds to one
// blank). Any other key is checked for its form: its prefix, no ASCII letter of the
// other case.
struct KeySql {
    QString computable; // whether `computed` is the key
    QString computed;
    QString agrees;     // whether NEW.party_key is the key, or has its form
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
        "(CASE WHEN %1<>'' THEN %1 NOT GLOB '*[^'||char(1)||'-'||char(127)||']*' "
        "ELSE NEW.supplier NOT GLOB '*[^'||char(9)||'-'||char(13)||' -~'||char(199,203,231,235)||']*' "
        "AND instr(%2,'  ')=0 END)").arg(nipt, spaced);
    sql.computed = QStringLiteral(
        "(CASE WHEN %1<>'' THEN 'nipt:'||upper(%1) "
        "ELSE 'name:'||replace(replace(lower(trim(%2,' ')),char(203),char(235)),char(199),char(231)) END)")
                       .arg(nipt, spaced);
    sql.agrees = QStringLiteral(
        "(CASE WHEN %1 THEN NEW.party_key=%2 WHEN %3<>'' THEN substr(NEW.party_key,1,5)='nipt:' "
        "AND substr(NEW.party_key,6)<>'' AND substr(NEW.party_key,6) NOT GLOB '*[a-z]*' "
        "ELSE substr(NEW.party_key,1,5)='name:' AND substr(NEW.party_key,6) NOT GLOB '*[A-Z]*' END)")
                     .arg(sql.computable, sql.computed, nipt);
    return sql;
}

const char *const keyRefused = "Çelësi i palës nuk përputhet me NIPT-in ose emrin e faturës.";

// Gives every invoice of an older file its key. The invoices' own guards refuse any change
// of a posted invoice, so they are taken off for the update and put back with the texts
// the file held, in the order it created them.
void fillPartyKeys(const QSqlDatabase &db)
{
    std::vector<std::pair<qint64, QString>> keys;
    {
        QSqlQuery rows = storesql::read(db, QStringLiteral("SELECT rowid,nipt,supplier FROM invoices"));
        while (rows.next())
            keys.emplace_back(rows.value(0).toLongLong(),
                              partyKey(rows.value(1).toString(), rows.value(2).toString()));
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
    if (!storesql::hasColumn(db, QStringLiteral("invoices"), QStringLiteral("party_key"))) {
        execute(db, QStringLiteral("ALTER TABLE invoices ADD COLUMN party_key TEXT NOT NULL DEFAULT ''"));
        fillPartyKeys(db);
    }
    // A party's invoices of one direction, latest save last.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS invoices_by_party ON invoices(direction,party_key,updated_at)"));
    // Every write keeps the key right: one given must agree; one left out (another tool's
    // write that knows no key) is worked out where SQL can, else the write is refused.
    const KeySql key = keySql();
    const QString refuse = QStringLiteral(" BEGIN SELECT RAISE(ABORT,'%1'); END").arg(QString::fromUtf8(keyRefused));
    const QString fill = QStringLiteral(" BEGIN UPDATE invoices SET party_key=%1 WHERE rowid=NEW.rowid; END").arg(key.computed);
    guardSet->add(QStringLiteral("CREATE TRIGGER invoice_party_key_INSERT BEFORE INSERT ON invoices "
                                 "WHEN NOT coalesce(%1 OR (NEW.party_key='' AND %2),0)")
                      .arg(key.agrees, key.computable)
                  + refuse);
    guardSet->add(QStringLiteral("CREATE TRIGGER invoice_party_key_fill AFTER INSERT ON invoices WHEN NEW.party_key=''")
                  + fill);
    guardSet->add(QStringLiteral("CREATE TRIGGER invoice_party_key_UPDATE BEFORE UPDATE OF nipt,supplier,party_key ON invoices "
                                 "WHEN NOT coalesce(%1 OR (NEW.party_key IS OLD.party_key AND %2),0)")
                      .arg(key.agrees, key.computable)
                  + refuse);
    guardSet->add(QStringLiteral("CREATE TRIGGER invoice_party_key_refill AFTER UPDATE OF nipt,supplier ON invoices "
                                 "WHEN NOT coalesce(%1,0)")
                      .arg(key.agrees)
                  + fill);
}

std::vector<InvoiceParty> InvoiceRepository::invoiceParties(InvoiceDirection direction) const
{
    const QString wanted = direction == InvoiceDirection::Sale ? QStringLiteral("sale") : QStringLiteral("purchase");
    QStringList keys;
    {
        QSqlQuery distinct = storesql::prepare(
            db, QStringLiteral("SELECT DISTINCT party_key FROM invoices WHERE direction=?"), {wanted});
        distinct.setForwardOnly(true);
        storesql::run(distinct);
        while (distinct.next())
            keys << distinct.value(0).toString();
    }
    // Each party's latest save first, up to its first posted or reversed invoice.
    QSqlQuery latest = storesql::prepare(db, QStringLiteral(
        "SELECT supplier,nipt FROM invoices i WHERE direction=? AND party_key=? "
        "AND EXISTS(SELECT 1 FROM journal_entries j WHERE j.invoice_id=i.id AND j.sealed=1) "
        "ORDER BY updated_at DESC,rowid DESC LIMIT 1"));
    std::vector<InvoiceParty> parties;
    for (const QString &key : keys) {
        latest.bindValue(0, wanted);
        latest.bindValue(1, key);
        storesql::run(latest);
        if (latest.next())
            parties.push_back({key, storesql::storedText(latest.value(0)), storesql::storedText(latest.value(1))});
        latest.finish();
    }
    return parties;
}

std::vector<BookInvoice> InvoiceRepository::partyInvoices(InvoiceDirection direction, const QString &key) const
{
    InvoiceRows rows = std::move(invoiceRows(QStringLiteral("(SELECT id FROM invoices WHERE direction=? AND party_key=?)"),
                                             {direction == InvoiceDirection::Sale ? QStringLiteral("sale")
                                                                                  : QStringLiteral("purchase"),
                                              key})[int(direction)]);
    for (const InvoiceExtra &extra : rows.extras)
        if (!extra.refusal.isEmpty())
            throw std::invalid_argument(extra.refusal.toStdString());
    return std::move(rows.books);
}
