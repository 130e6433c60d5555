#include "store/money.h"

#include "accounting/invoice.h"
#include "store/invoice_repository.h"
#include "store/sql_support.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QUuid>
#include <limits>
#include <stdexcept>

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;
using storesql::Transaction;

using storesql::LockTrigger;

const LockTrigger cashLocks[] = {
    {"cash_entry_", " ON cash_entries WHEN OLD.sealed=1 BEGIN "
                    "SELECT RAISE(ABORT,'Posted cash entries are immutable'); END"},
    {"cash_line_", " ON cash_lines WHEN EXISTS(SELECT 1 FROM cash_entries WHERE id=OLD.entry_id AND sealed=1) BEGIN "
                   "SELECT RAISE(ABORT,'Posted cash lines are immutable'); END"},
    {"cash_account_", " ON accounts WHEN EXISTS(SELECT 1 FROM cash_lines WHERE account=OLD.code) BEGIN "
                      "SELECT RAISE(ABORT,'Referenced accounts are immutable'); END"},
};

const LockTrigger settlementLocks[] = {
    {"settlement_group_", " ON settlement_groups WHEN OLD.sealed=1 BEGIN "
                          "SELECT RAISE(ABORT,'Posted settlement groups are immutable'); END"},
    {"settlement_member_", " ON settlement_members BEGIN "
                           "SELECT RAISE(ABORT,'Posted allocations are immutable'); END"},
};

const LockTrigger scheduleLocks[] = {
    {"schedule_history_", " ON schedule_occurrences BEGIN "
                          "SELECT RAISE(ABORT,'Schedule history is immutable'); END"},
};

// The locks above against INSERT OR REPLACE, over every unique key of the row; an account
// identical to the stored one passes. Settlement members and handled plan dates are
// append-only, so any row with their key is protected.
const LockTrigger cashReplaceLocks[] = {
    {"cash_entry_", " ON cash_entries WHEN "
                    "EXISTS(SELECT 1 FROM cash_entries WHERE id=NEW.id AND sealed=1) "
                    "OR EXISTS(SELECT 1 FROM cash_entries WHERE reversal_of=NEW.reversal_of AND sealed=1) BEGIN "
                    "SELECT RAISE(ABORT,'Posted cash entries are immutable'); END"},
    {"cash_account_", " ON accounts WHEN EXISTS(SELECT 1 FROM accounts WHERE code=NEW.code "
                      "AND (name IS NOT NEW.name OR type IS NOT NEW.type)) "
                      "AND EXISTS(SELECT 1 FROM cash_lines WHERE account=NEW.code) BEGIN "
                      "SELECT RAISE(ABORT,'Referenced accounts are immutable'); END"},
    {"cash_account_type_", " ON accounts WHEN NEW.type<>'Asset' AND EXISTS(SELECT 1 FROM accounts WHERE code=NEW.code) "
                           "AND EXISTS(SELECT 1 FROM cash_accounts WHERE code=NEW.code) BEGIN "
                           "SELECT RAISE(ABORT,'Cash accounts must remain assets'); END"},
};

const LockTrigger settlementReplaceLocks[] = {
    {"settlement_group_lock_", " ON settlement_groups WHEN EXISTS(SELECT 1 FROM settlement_groups WHERE id=NEW.id AND sealed=1) BEGIN "
                          "SELECT RAISE(ABORT,'Posted settlement groups are immutable'); END"},
    {"settlement_member_lock_", " ON settlement_members WHEN EXISTS(SELECT 1 FROM settlement_members WHERE payment_id=NEW.payment_id) BEGIN "
                           "SELECT RAISE(ABORT,'Posted allocations are immutable'); END"},
};

const LockTrigger scheduleReplaceLocks[] = {
    {"schedule_history_", " ON schedule_occurrences WHEN EXISTS(SELECT 1 FROM schedule_occurrences "
                          "WHERE schedule_id=NEW.schedule_id AND date=NEW.date) BEGIN "
                          "SELECT RAISE(ABORT,'Schedule history is immutable'); END"},
};

// The one update that seals an entry re-checks the whole assembly.
const char *const cashSeal =
    "CREATE TRIGGER IF NOT EXISTS cash_seal BEFORE UPDATE OF sealed ON cash_entries WHEN OLD.sealed=0 BEGIN "
    "SELECT RAISE(ABORT,'Unbalanced cash entry') WHERE NEW.sealed<>1 "
    "OR (SELECT COUNT(*) FROM cash_lines WHERE entry_id=NEW.id)<2 "
    "OR (SELECT SUM(debit)-SUM(credit) FROM cash_lines WHERE entry_id=NEW.id)<>0; "
    "SELECT RAISE(ABORT,'Invalid reversal') WHERE NEW.kind='cash_reversal' AND NOT EXISTS("
    "SELECT 1 FROM cash_entries p WHERE p.id=NEW.reversal_of AND p.sealed=1 AND p.kind<>'cash_reversal' "
    "AND p.date<=NEW.date AND p.account=NEW.account AND p.destination=NEW.destination AND p.amount=NEW.amount); "
    "SELECT RAISE(ABORT,'Reversal must offset source') WHERE NEW.kind='cash_reversal' AND ("
    "(SELECT COUNT(*) FROM cash_lines WHERE entry_id=NEW.id)<>(SELECT COUNT(*) FROM cash_lines WHERE entry_id=NEW.reversal_of) "
    "OR EXISTS(SELECT 1 FROM cash_lines l WHERE l.entry_id=NEW.id AND NOT EXISTS("
    "SELECT 1 FROM cash_lines p WHERE p.entry_id=NEW.reversal_of AND p.account=l.account "
    "AND p.debit=l.credit AND p.credit=l.debit))); "
    "END";

// An existing ledger account is taken only when it already is a cash account of this kind.
void requireCashAccountFits(const QSqlDatabase &db, const CashAccount &account)
{
    QSqlQuery existing = prepare(db, QStringLiteral("SELECT kind FROM cash_accounts WHERE code=?"),
                                 {account.code});
    run(existing);
    if (!existing.next() || existing.value(0).toString() != account.kind)
        throw std::invalid_argument("Ky kod është përdorur për një llogari tjetër. Zgjidhni kod të ri.");
}

// Text bound into a NOT NULL column: trimmed, and never a null QString.
QString text(const QString &value)
{
    return storesql::text(value.trimmed());
}

[[maybe_unused]] QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

[[maybe_unused]] void validDate(const QDate &date)
{
    if (!storesql::storableDate(date) || date > QDate::currentDate())
        throw std::invalid_argument("Zgjidhni datë të vlefshme, jo në të ardhmen.");
}

} // namespace

qint64 signedAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum) || sum == std::numeric_limits<qint64>::min())
        throw std::overflow_error("Shuma tejkalon kufirin.");
    return sum;
}

QString amountText(qint64 cents)
{
    // The lowest value has no positive magnitude; decimal() refuses it as negative.
    const qint64 magnitude =
        cents < 0 && cents != std::numeric_limits<qint64>::min() ? -cents : cents;
    const QString digits = QString::fromStdString(accounting::decimal(magnitude, 2));
    return cents < 0 ? QStringLiteral("-") + digits : digits;
}

void InvoiceRepository::initializeMoneySchema()
{
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cash_accounts(code TEXT PRIMARY KEY REFERENCES accounts(code), "
        "kind TEXT NOT NULL CHECK(kind IN ('bank','cash')), active INTEGER NOT NULL CHECK(active IN(0,1)))"));
    execute(db, QStringLiteral(
        "INSERT OR IGNORE INTO cash_accounts(code,kind,active) VALUES('1000','cash',1),('1100','bank',1)"));
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cash_entries(id TEXT PRIMARY KEY, date TEXT NOT NULL, "
        "kind TEXT NOT NULL CHECK(kind IN('opening','expense','income','transfer','cash_reversal')), "
        "account TEXT NOT NULL REFERENCES cash_accounts(code), destination TEXT NOT NULL REFERENCES accounts(code), "
        "reference TEXT NOT NULL, party TEXT NOT NULL, "
        "amount INTEGER NOT NULL CHECK(amount<>0 AND amount BETWEEN -200000000000000000 AND 200000000000000000), "
        "reversal_of TEXT UNIQUE REFERENCES cash_entries(id), "
        "sealed INTEGER NOT NULL DEFAULT 0 CHECK(sealed IN(0,1)), "
        "CHECK(account<>destination), CHECK((kind='cash_reversal')=(reversal_of IS NOT NULL)))"));
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cash_lines(entry_id TEXT NOT NULL REFERENCES cash_entries(id), "
        "position INTEGER NOT NULL CHECK(position BETWEEN 0 AND 1000), account TEXT NOT NULL REFERENCES accounts(code), "
        "description TEXT NOT NULL, debit INTEGER NOT NULL, credit INTEGER NOT NULL, "
        "PRIMARY KEY(entry_id,position), UNIQUE(entry_id,account), "
        "CHECK((debit>0 AND credit=0) OR (credit>0 AND debit=0)), "
        "CHECK(debit BETWEEN 0 AND 200000000000000000 AND credit BETWEEN 0 AND 200000000000000000))"));
    execute(db, QString::fromUtf8(cashSeal));
    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS cash_insert BEFORE INSERT ON cash_entries WHEN NEW.sealed<>0 BEGIN "
        "SELECT RAISE(ABORT,'Assemble entry before posting'); END"));
    storesql::createLockTriggers(db, cashLocks);
    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS cash_line_insert BEFORE INSERT ON cash_lines "
        "WHEN EXISTS(SELECT 1 FROM cash_entries WHERE id=NEW.entry_id AND sealed=1) BEGIN "
        "SELECT RAISE(ABORT,'Posted cash lines are immutable'); END"));
    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS cash_line_move BEFORE UPDATE OF entry_id ON cash_lines "
        "WHEN EXISTS(SELECT 1 FROM cash_entries WHERE id=NEW.entry_id AND sealed=1) BEGIN "
        "SELECT RAISE(ABORT,'Posted cash lines are immutable'); END"));

    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS settlement_groups(id TEXT PRIMARY KEY, reference TEXT NOT NULL, "
        "sealed INTEGER NOT NULL DEFAULT 0 CHECK(sealed IN(0,1)))"));
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS settlement_members(payment_id TEXT PRIMARY KEY REFERENCES payment_entries(id), "
        "group_id TEXT NOT NULL REFERENCES settlement_groups(id))"));
    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS settlement_group_insert BEFORE INSERT ON settlement_groups "
        "WHEN NEW.sealed<>0 BEGIN SELECT RAISE(ABORT,'Assemble settlement before posting'); END"));
    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS settlement_group_seal BEFORE UPDATE OF sealed ON settlement_groups "
        "WHEN OLD.sealed=0 AND NEW.sealed=1 AND NOT EXISTS(SELECT 1 FROM settlement_members WHERE group_id=NEW.id) "
        "BEGIN SELECT RAISE(ABORT,'Empty settlement group'); END"));
    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS settlement_member_insert BEFORE INSERT ON settlement_members "
        "WHEN EXISTS(SELECT 1 FROM settlement_groups WHERE id=NEW.group_id AND sealed=1) BEGIN "
        "SELECT RAISE(ABORT,'Posted allocations are immutable'); END"));
    storesql::createLockTriggers(db, settlementLocks);
    storesql::createInsertLocks(db, settlementReplaceLocks);

    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS schedules(id TEXT PRIMARY KEY, party TEXT NOT NULL, "
        "account TEXT NOT NULL REFERENCES cash_accounts(code), method TEXT NOT NULL, note TEXT NOT NULL, "
        "first_date TEXT NOT NULL, end_date TEXT, months INTEGER NOT NULL CHECK(months BETWEEN 1 AND 120), "
        "receipt INTEGER NOT NULL CHECK(receipt IN(0,1)), estimated INTEGER NOT NULL CHECK(estimated IN(0,1)), "
        "active INTEGER NOT NULL CHECK(active IN(0,1)), "
        "amount INTEGER NOT NULL CHECK(amount BETWEEN 1 AND 200000000000000000), revision INTEGER NOT NULL)"));
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS schedule_allocations(schedule_id TEXT NOT NULL REFERENCES schedules(id), "
        "position INTEGER NOT NULL, account TEXT NOT NULL REFERENCES accounts(code), description TEXT NOT NULL, "
        "amount INTEGER NOT NULL CHECK(amount>0), PRIMARY KEY(schedule_id,position))"));
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS schedule_occurrences(schedule_id TEXT NOT NULL REFERENCES schedules(id), "
        "date TEXT NOT NULL, invoice_id TEXT REFERENCES invoices(id), PRIMARY KEY(schedule_id,date))"));
    storesql::createLockTriggers(db, scheduleLocks);
    storesql::createInsertLocks(db, scheduleReplaceLocks);

    execute(db, QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS cash_account_type BEFORE UPDATE OF type ON accounts "
        "WHEN NEW.type<>'Asset' AND EXISTS(SELECT 1 FROM cash_accounts WHERE code=OLD.code) BEGIN "
        "SELECT RAISE(ABORT,'Cash accounts must remain assets'); END"));
    storesql::createInsertLocks(db, cashReplaceLocks);
}

std::vector<CashAccount> InvoiceRepository::cashAccounts(bool includeInactive) const
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT c.code,a.name,c.kind,c.active FROM cash_accounts c JOIN accounts a ON a.code=c.code WHERE c.active=1 OR ? ORDER BY c.code"),
        {includeInactive ? 1 : 0});
    run(query);
    std::vector<CashAccount> result;
    while (query.next())
        result.push_back({query.value(0).toString(), query.value(1).toString(),
                          query.value(2).toString(), query.value(3).toInt() == 1});
    return result;
}

void InvoiceRepository::saveCashAccount(const CashAccount &account)
{
    static const QRegularExpression codePattern(QStringLiteral("^[A-Z0-9][A-Z0-9.-]{0,19}$"));
    const QString name = text(account.name);
    if (!codePattern.match(account.code).hasMatch() || name.isEmpty() || account.name.size() > 250
        || (account.kind != QStringLiteral("bank") && account.kind != QStringLiteral("cash")))
        throw std::invalid_argument("Kontrolloni kodin, emrin dhe llojin e llogarisë.");

    Transaction transaction(db, Transaction::Mode::Immediate);
    QSqlQuery ledger = prepare(db, QStringLiteral("SELECT type,name FROM accounts WHERE code=?"), {account.code});
    run(ledger);
    if (!ledger.next()) {
        ledger.finish();
        addAccount({account.code, account.name, QStringLiteral("Asset")});
    } else {
        const bool sameAccount = ledger.value(0).toString() == QStringLiteral("Asset")
                                 && ledger.value(1).toString() == name;
        ledger.finish();
        if (!sameAccount)
            throw std::invalid_argument("Përdorni kod të ri ose emrin e llogarisë ekzistuese aktive.");
        requireCashAccountFits(db, account);
    }
    QSqlQuery upsert = prepare(db, QStringLiteral(
        "INSERT INTO cash_accounts VALUES(?,?,?) ON CONFLICT(code) DO UPDATE SET active=excluded.active"),
        {account.code, account.kind, account.active ? 1 : 0});
    run(upsert);
    transaction.commit();
}

// ---- Cash journals ----

std::vector<JournalEntry> InvoiceRepository::cashJournals() const
{
    // One statement for every sealed entry and its lines; an entry under assembly is never listed.
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT e.id,e.date,e.kind,e.reference,e.party,e.reversal_of,l.account,l.debit,l.credit "
        "FROM cash_entries e LEFT JOIN cash_lines l ON l.entry_id=e.id WHERE e.sealed=1 "
        "ORDER BY e.date,e.id,l.position"));
    query.setForwardOnly(true);
    run(query);
    std::vector<JournalEntry> entries;
    while (query.next()) {
        const QString id = query.value(0).toString();
        if (entries.empty() || entries.back().id != id) {
            JournalEntry entry;
            entry.id = id;
            entry.date = QDate::fromString(query.value(1).toString(), Qt::ISODate);
            entry.kind = query.value(2).toString();
            entry.invoiceNumber = query.value(3).toString();
            entry.description = entry.invoiceNumber + QStringLiteral(" / ") + query.value(4).toString();
            entry.reversalOf = query.value(5).isNull() ? QString() : query.value(5).toString();
            entries.push_back(std::move(entry));
        }
        if (!query.value(6).isNull())
            entries.back().lines.push_back({query.value(6).toString().toStdString(),
                                            query.value(7).toLongLong(), query.value(8).toLongLong()});
    }
    return entries;
}
