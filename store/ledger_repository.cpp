#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <stdexcept>

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;

// The seal check: the whole entry is re-checked by the one update that seals it.
const char *const sealTrigger =
    "CREATE TRIGGER IF NOT EXISTS journal_seal_direction BEFORE UPDATE OF sealed ON journal_entries "
    "WHEN OLD.sealed=0 AND NEW.sealed=1 BEGIN "
    "SELECT RAISE(ABORT,'Unbalanced journal') WHERE "
    "(SELECT COUNT(*) FROM journal_lines WHERE entry_id=NEW.id)<2 "
    "OR (SELECT COALESCE(SUM(debit),0)-COALESCE(SUM(credit),0) FROM journal_lines WHERE entry_id=NEW.id)<>0; "
    "SELECT RAISE(ABORT,'Journal does not match invoice') WHERE NEW.kind='purchase' AND ("
    "(SELECT COALESCE(SUM(credit),0) FROM journal_lines WHERE entry_id=NEW.id) IS NOT (SELECT total FROM invoices WHERE id=NEW.invoice_id) "
    "OR NEW.date IS NOT (SELECT date FROM invoices WHERE id=NEW.invoice_id)); "
    "SELECT RAISE(ABORT,'Invalid purchase account types') WHERE NEW.kind='purchase' "
    "AND (SELECT direction FROM invoices WHERE id=NEW.invoice_id)='purchase' "
    "AND EXISTS(SELECT 1 FROM journal_lines l LEFT JOIN accounts a ON a.code=l.account WHERE l.entry_id=NEW.id "
    "AND ((l.credit>0 AND COALESCE(a.type,'')<>'Liability') OR (l.debit>0 AND COALESCE(a.type,'') NOT IN ('Asset','Expense')))); "
    "SELECT RAISE(ABORT,'Invalid sales account types') WHERE NEW.kind='purchase' "
    "AND (SELECT direction FROM invoices WHERE id=NEW.invoice_id)='sale' AND ("
    "(SELECT COUNT(*) FROM journal_lines WHERE entry_id=NEW.id AND debit>0)<>1 "
    "OR (SELECT COUNT(*) FROM journal_lines l JOIN accounts a ON a.code=l.account WHERE l.entry_id=NEW.id AND l.credit>0 AND a.type='Income')<>1 "
    "OR EXISTS(SELECT 1 FROM journal_lines l LEFT JOIN accounts a ON a.code=l.account WHERE l.entry_id=NEW.id "
    "AND ((l.debit>0 AND COALESCE(a.type,'')<>'Asset') OR (l.credit>0 AND COALESCE(a.type,'') NOT IN ('Income','Liability'))))); "
    "SELECT RAISE(ABORT,'Invalid reversal source or date') WHERE NEW.kind='reversal' AND NOT EXISTS("
    "SELECT 1 FROM journal_entries o WHERE o.id=NEW.reversal_of AND o.kind='purchase' AND o.sealed=1 "
    "AND o.invoice_id=NEW.invoice_id AND o.date<=NEW.date); "
    "SELECT RAISE(ABORT,'Reversal must exactly offset original') WHERE NEW.kind='reversal' AND ("
    "(SELECT COUNT(*) FROM journal_lines WHERE entry_id=NEW.id)<>(SELECT COUNT(*) FROM journal_lines WHERE entry_id=NEW.reversal_of) "
    "OR EXISTS(SELECT 1 FROM journal_lines l WHERE l.entry_id=NEW.id AND NOT EXISTS("
    "SELECT 1 FROM journal_lines o WHERE o.entry_id=NEW.reversal_of AND o.account=l.account "
    "AND o.debit=l.credit AND o.credit=l.debit))); "
    "END";

struct LockTrigger {
    const char *prefix;
    const char *rest; // after "<prefix><OP> BEFORE <OP>"
};

// Created for UPDATE, then DELETE, in this order.
const LockTrigger lockTriggers[] = {
    {"journal_lock_", " ON journal_entries WHEN OLD.sealed=1 BEGIN "
                      "SELECT RAISE(ABORT,'Posted journals are immutable'); END"},
    {"lines_lock_", " ON journal_lines WHEN EXISTS(SELECT 1 FROM journal_entries WHERE id=OLD.entry_id AND sealed=1) BEGIN "
                    "SELECT RAISE(ABORT,'Posted journal lines are immutable'); END"},
    {"invoice_lock_", " ON invoices WHEN EXISTS(SELECT 1 FROM journal_entries WHERE invoice_id=OLD.id AND sealed=1) BEGIN "
                      "SELECT RAISE(ABORT,'Fatura e kontabilizuar nuk mund të ndryshohet.'); END"},
    {"invoice_lines_lock_", " ON invoice_lines WHEN EXISTS(SELECT 1 FROM journal_entries WHERE invoice_id=OLD.invoice_id AND sealed=1) BEGIN "
                            "SELECT RAISE(ABORT,'Posted invoice lines are immutable'); END"},
    {"account_lock_", " ON accounts WHEN EXISTS(SELECT 1 FROM journal_lines WHERE account=OLD.code) BEGIN "
                      "SELECT RAISE(ABORT,'Referenced accounts are immutable'); END"},
};

const char *const insertLockTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS lines_lock_INSERT BEFORE INSERT ON journal_lines "
    "WHEN EXISTS(SELECT 1 FROM journal_entries WHERE id=NEW.entry_id AND sealed=1) BEGIN "
    "SELECT RAISE(ABORT,'Posted journal lines are immutable'); END",
    "CREATE TRIGGER IF NOT EXISTS lines_lock_move BEFORE UPDATE OF entry_id ON journal_lines "
    "WHEN EXISTS(SELECT 1 FROM journal_entries WHERE id=NEW.entry_id AND sealed=1) BEGIN "
    "SELECT RAISE(ABORT,'Posted journal lines are immutable'); END",
    "CREATE TRIGGER IF NOT EXISTS invoice_lines_lock_INSERT BEFORE INSERT ON invoice_lines "
    "WHEN EXISTS(SELECT 1 FROM journal_entries WHERE invoice_id=NEW.invoice_id AND sealed=1) BEGIN "
    "SELECT RAISE(ABORT,'Posted invoice lines are immutable'); END",
    "CREATE TRIGGER IF NOT EXISTS invoice_lines_lock_move BEFORE UPDATE OF invoice_id ON invoice_lines "
    "WHEN EXISTS(SELECT 1 FROM journal_entries WHERE invoice_id=NEW.invoice_id AND sealed=1) BEGIN "
    "SELECT RAISE(ABORT,'Posted invoice lines are immutable'); END",
};

struct SeedAccount {
    const char *code;
    const char *name;
    const char *type;
};

const SeedAccount defaultChart[] = {
    {"1000", "Arka", "Asset"},
    {"1100", "Banka", "Asset"},
    {"1200", "Klientë", "Asset"},
    {"1300", "Inventari", "Asset"},
    {"1400", "TVSH e zbritshme", "Asset"},
    {"2100", "Detyrime ndaj furnitorëve", "Liability"},
    {"2200", "TVSH për t'u paguar", "Liability"},
    {"3000", "Kapitali", "Equity"},
    {"4000", "Të ardhura nga shitjet", "Income"},
    {"6000", "Blerje dhe shpenzime", "Expense"},
};

bool validAccountType(const QString &type)
{
    static const QStringList types = {QStringLiteral("Asset"), QStringLiteral("Liability"),
                                      QStringLiteral("Equity"), QStringLiteral("Income"),
                                      QStringLiteral("Expense")};
    return types.contains(type, Qt::CaseSensitive);
}

} // namespace

void InvoiceRepository::initializeLedgerSchema()
{
    // Older files lack these columns; a current file already has them.
    const bool hasRevision = storesql::hasColumn(db, QStringLiteral("invoices"), QStringLiteral("revision"));
    const bool hasDirection = storesql::hasColumn(db, QStringLiteral("invoices"), QStringLiteral("direction"));
    if (!hasRevision)
        execute(db, QStringLiteral("ALTER TABLE invoices ADD COLUMN revision INTEGER NOT NULL DEFAULT 0"));
    if (!hasDirection)
        execute(db, QStringLiteral(
            "ALTER TABLE invoices ADD COLUMN direction TEXT NOT NULL DEFAULT 'purchase' CHECK(direction IN ('purchase','sale'))"));

    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS accounts (code TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "type TEXT NOT NULL CHECK(type IN ('Asset','Liability','Equity','Income','Expense')))"));
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS journal_entries (id TEXT PRIMARY KEY, "
        "invoice_id TEXT NOT NULL REFERENCES invoices(id), date TEXT NOT NULL, description TEXT NOT NULL, "
        "kind TEXT NOT NULL CHECK(kind IN ('purchase','reversal')), "
        "reversal_of TEXT UNIQUE REFERENCES journal_entries(id), "
        "sealed INTEGER NOT NULL DEFAULT 0 CHECK(sealed IN (0,1)), "
        "created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%f','now')), "
        "CHECK((kind='purchase' AND reversal_of IS NULL) OR (kind='reversal' AND reversal_of IS NOT NULL)))"));
    execute(db, QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS journal_one_purchase ON journal_entries(invoice_id) WHERE kind='purchase'"));
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS journal_lines (entry_id TEXT NOT NULL REFERENCES journal_entries(id), "
        "position INTEGER NOT NULL CHECK(position BETWEEN 0 AND 2), "
        "account TEXT NOT NULL REFERENCES accounts(code), "
        "debit INTEGER NOT NULL CHECK(debit BETWEEN 0 AND 200000000000000000), "
        "credit INTEGER NOT NULL CHECK(credit BETWEEN 0 AND 200000000000000000), "
        "PRIMARY KEY(entry_id,position), UNIQUE(entry_id,account), "
        "CHECK((debit>0 AND credit=0) OR (credit>0 AND debit=0)))"));
    // The partial index above serves only postings: the invoice locks, the invoice list and
    // the reversal lookups need every entry of an invoice, and the account locks every
    // line of an account.
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS journal_entries_invoice ON journal_entries(invoice_id, sealed)"));
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS journal_lines_account ON journal_lines(account)"));

    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS journal_insert_draft BEFORE INSERT ON journal_entries "
        "WHEN NEW.sealed<>0 BEGIN SELECT RAISE(ABORT,'Entries must be assembled before posting'); END"));
    execute(db, QStringLiteral("DROP TRIGGER IF EXISTS journal_seal"));
    execute(db, QString::fromUtf8(sealTrigger));

    for (const char *operation : {"UPDATE", "DELETE"}) {
        for (const LockTrigger &trigger : lockTriggers) {
            const QString op = QString::fromLatin1(operation);
            execute(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS ") + QString::fromLatin1(trigger.prefix)
                            + op + QStringLiteral(" BEFORE ") + op + QString::fromUtf8(trigger.rest));
        }
    }
    for (const char *statement : insertLockTriggers)
        execute(db, QString::fromUtf8(statement));

    for (const SeedAccount &account : defaultChart) {
        QSqlQuery insert = prepare(db, QStringLiteral("INSERT OR IGNORE INTO accounts(code,name,type) VALUES(?,?,?)"),
                                   {QString::fromUtf8(account.code), QString::fromUtf8(account.name),
                                    QString::fromUtf8(account.type)});
        run(insert);
    }
}

void InvoiceRepository::addAccount(const Account &account)
{
    Account normal = account;
    normal.code = normal.code.trimmed().toUpper();
    normal.name = normal.name.trimmed();
    static const QRegularExpression codePattern(QStringLiteral("^[A-Z0-9][A-Z0-9.-]{0,19}$"));
    if (!codePattern.match(normal.code).hasMatch() || normal.name.isEmpty() || normal.name.size() > 250
        || !validAccountType(normal.type))
        throw std::invalid_argument("Plotësoni kodin, emrin dhe tipin e llogarisë. Kodi: deri 20 shkronja/numra, pikë ose vizë.");
    QSqlQuery insert = prepare(db, QStringLiteral("INSERT INTO accounts(code,name,type) VALUES(?,?,?)"),
                               {normal.code, normal.name, normal.type});
    run(insert);
}

std::vector<Account> InvoiceRepository::accounts() const
{
    QSqlQuery query = prepare(db, QStringLiteral("SELECT code,name,type FROM accounts ORDER BY code"));
    run(query);
    std::vector<Account> chart;
    while (query.next())
        chart.push_back(Account{query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    return chart;
}

// ---- Posting and reversal ----
