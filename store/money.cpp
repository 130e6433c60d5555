#include "store/money.h"

#include "accounting/invoice.h"
#include "store/invoice_repository.h"
#include "store/sql_support.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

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
    {"settlement_group_lock_", " ON settlement_groups WHEN EXISTS(SELECT 1 FROM settlement_groups "
                               "WHERE id=NEW.id AND sealed=1) BEGIN "
                               "SELECT RAISE(ABORT,'Posted settlement groups are immutable'); END"},
    {"settlement_member_lock_", " ON settlement_members WHEN EXISTS(SELECT 1 FROM settlement_members "
                                "WHERE payment_id=NEW.payment_id) BEGIN "
                                "SELECT RAISE(ABORT,'Posted allocations are immutable'); END"},
};

const LockTrigger scheduleReplaceLocks[] = {
    {"schedule_history_", " ON schedule_occurrences WHEN EXISTS(SELECT 1 FROM schedule_occurrences "
                          "WHERE schedule_id=NEW.schedule_id AND date=NEW.date) BEGIN "
                          "SELECT RAISE(ABORT,'Schedule history is immutable'); END"},
};

// What saveCashAccount fixes once an account exists: its code and its kind; and an account
// that movements, statement lines or plans name stays.
const char *const cashAccountKind =
    "CREATE TRIGGER cash_account_kind BEFORE UPDATE OF code,kind ON cash_accounts "
    "WHEN NEW.code IS NOT OLD.code OR NEW.kind IS NOT OLD.kind BEGIN "
    "SELECT RAISE(ABORT,'Kodi dhe lloji i llogarisë së arkës ose bankës nuk ndryshohen.'); END";

const char *const cashAccountInUse =
    "CREATE TRIGGER cash_account_in_use_DELETE BEFORE DELETE ON cash_accounts WHEN "
    "EXISTS(SELECT 1 FROM cash_entries WHERE account=OLD.code) "
    "OR EXISTS(SELECT 1 FROM cash_lines WHERE account=OLD.code) "
    "OR EXISTS(SELECT 1 FROM payment_entries WHERE cash_account=OLD.code) "
    "OR EXISTS(SELECT 1 FROM bank_statement WHERE account=OLD.code) "
    "OR EXISTS(SELECT 1 FROM cash_bank_matches WHERE account=OLD.code) "
    "OR EXISTS(SELECT 1 FROM schedules WHERE account=OLD.code) BEGIN "
    "SELECT RAISE(ABORT,'Llogaria e arkës ose bankës është në përdorim dhe nuk fshihet.'); END";

// A REPLACE over a stored code would give the account another kind; one of the same kind
// (the upsert of saveCashAccount, or a change of its active flag) passes.
const LockTrigger cashAccountReplaceLocks[] = {
    {"cash_account_kind_", " ON cash_accounts WHEN EXISTS(SELECT 1 FROM cash_accounts "
                           "WHERE code=NEW.code AND kind IS NOT NEW.kind) BEGIN "
                           "SELECT RAISE(ABORT,'Kodi dhe lloji i llogarisë së arkës ose bankës nuk ndryshohen.'); END"},
};

// The locks against an update that takes a held row's key, and a new row given its rowid.
const storesql::KeyLock cashKeyLocks[] = {
    {"cash_entry_", "cash_entries", "r.sealed=1", {"r.id=NEW.id", "r.reversal_of=NEW.reversal_of"},
     "Posted cash entries are immutable"},
    {"cash_line_", "cash_lines", "EXISTS(SELECT 1 FROM cash_entries WHERE id=r.entry_id AND sealed=1)",
     {"r.entry_id=NEW.entry_id AND r.position=NEW.position", "r.entry_id=NEW.entry_id AND r.account=NEW.account"},
     "Posted cash lines are immutable"},
    {"cash_account_", "accounts", "EXISTS(SELECT 1 FROM cash_lines WHERE account=r.code)", {"r.code=NEW.code"},
     "Referenced accounts are immutable"},
};

const storesql::KeyLock settlementKeyLocks[] = {
    {"settlement_group_", "settlement_groups", "r.sealed=1", {"r.id=NEW.id"},
     "Posted settlement groups are immutable"},
    {"settlement_member_", "settlement_members", "", {}, "Posted allocations are immutable"},
};

const storesql::KeyLock scheduleKeyLocks[] = {
    {"schedule_history_", "schedule_occurrences", "", {}, "Schedule history is immutable"},
};

const storesql::KeyLock cashAccountKeyLocks[] = {
    {"cash_account_in_use_", "cash_accounts",
     "EXISTS(SELECT 1 FROM cash_entries WHERE account=r.code) "
     "OR EXISTS(SELECT 1 FROM cash_lines WHERE account=r.code) "
     "OR EXISTS(SELECT 1 FROM payment_entries WHERE cash_account=r.code) "
     "OR EXISTS(SELECT 1 FROM bank_statement WHERE account=r.code) "
     "OR EXISTS(SELECT 1 FROM cash_bank_matches WHERE account=r.code) "
     "OR EXISTS(SELECT 1 FROM schedules WHERE account=r.code)",
     {"r.code=NEW.code"}, "Llogaria e arkës ose bankës është në përdorim dhe nuk fshihet."},
};

// An update that takes a cash account's code with another type would retype it.
const char *const cashAccountTypeKey =
    "CREATE TRIGGER cash_account_type_UPDATE_KEY BEFORE UPDATE OF code ON accounts "
    "WHEN NEW.type<>'Asset' AND EXISTS(SELECT 1 FROM accounts WHERE code=NEW.code AND rowid<>OLD.rowid) "
    "AND EXISTS(SELECT 1 FROM cash_accounts WHERE code=NEW.code) BEGIN "
    "SELECT RAISE(ABORT,'Cash accounts must remain assets'); END";

// The one update that seals an entry re-checks the whole assembly.
const char *const cashSeal =
    "CREATE TRIGGER cash_seal BEFORE UPDATE OF sealed ON cash_entries WHEN OLD.sealed=0 BEGIN "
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

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void validDate(const QDate &date)
{
    if (!storesql::storableDate(date) || date > QDate::currentDate())
        throw std::invalid_argument("Zgjidhni datë të vlefshme, jo në të ardhmen.");
}

constexpr qint64 amountLimit = 200000000000000000LL;

QString isoDate(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

QVariant nullable(const QString &value)
{
    return value.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value);
}

bool listed(const std::vector<CashAccount> &accounts, const QString &code)
{
    return std::any_of(accounts.begin(), accounts.end(),
                       [&](const CashAccount &account) { return account.code == code; });
}

// The sealed entries with their lines and splits, by date, id and position; `condition`
// narrows the entries and is chosen by the code, its values bound.
std::vector<CashTransaction> readCash(const QSqlDatabase &db, const QString &condition, const QVariantList &values)
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT e.id,e.kind,e.account,e.destination,e.reference,e.party,e.reversal_of,e.date,e.amount,"
        "l.account,l.description,l.debit,l.credit "
        "FROM cash_entries e LEFT JOIN cash_lines l ON l.entry_id=e.id WHERE e.sealed=1")
        + condition + QStringLiteral(" ORDER BY e.date,e.id,l.position"), values);
    query.setForwardOnly(true);
    run(query);
    std::vector<CashTransaction> entries;
    const CashTransaction blank; // copied: a new one asks the clock for its date
    while (query.next()) {
        const QString id = query.value(0).toString();
        if (entries.empty() || entries.back().id != id) {
            CashTransaction entry = blank;
            entry.id = id;
            entry.kind = query.value(1).toString();
            entry.account = query.value(2).toString();
            entry.destination = query.value(3).toString();
            entry.reference = query.value(4).toString();
            entry.party = query.value(5).toString();
            entry.reversalOf = query.value(6).isNull() ? QString() : query.value(6).toString();
            entry.date = QDate::fromString(query.value(7).toString(), Qt::ISODate);
            entry.amount = query.value(8).toLongLong();
            entries.push_back(std::move(entry));
        }
        if (query.value(9).isNull())
            continue;
        CashTransaction &entry = entries.back();
        const QString account = query.value(9).toString();
        const qint64 debit = query.value(11).toLongLong();
        const qint64 credit = query.value(12).toLongLong();
        entry.lines.push_back({account.toStdString(), debit, credit});
        if (account != entry.account)
            entry.splits.push_back({account, query.value(10).toString(), std::max(debit, credit)});
    }
    return entries;
}

std::vector<JournalEntry> toJournals(const std::vector<CashTransaction> &entries)
{
    std::vector<JournalEntry> journals;
    journals.reserve(entries.size());
    for (const CashTransaction &cash : entries) {
        JournalEntry entry;
        entry.id = cash.id;
        entry.kind = cash.kind;
        entry.invoiceNumber = cash.reference;
        // The separator stays when the party is empty.
        entry.description = cash.reference + QStringLiteral(" / ") + cash.party;
        entry.reversalOf = cash.reversalOf;
        entry.date = cash.date;
        entry.lines = cash.lines;
        journals.push_back(std::move(entry));
    }
    return journals;
}

// The texts of the splits on the line's account, in split order; a merged line keeps them all.
QString lineDescription(const std::vector<ExpenseAllocation> &splits, const std::string &account)
{
    QStringList texts;
    for (const ExpenseAllocation &split : splits)
        if (!split.description.isEmpty() && split.account.toStdString() == account)
            texts << split.description;
    return texts.join(QStringLiteral(" / ")).trimmed();
}

// The party test of a settlement: tax numbers decide when this invoice has one, names
// (blanks and case aside) when neither has.
// Party names as one: inner runs of blanks as one blank, ends trimmed, case folded.
bool sameName(const QString &a, const QString &b)
{
    return a.simplified().toCaseFolded() == b.simplified().toCaseFolded();
}

bool sameParty(const InvoiceDraft &first, const InvoiceDraft &invoice)
{
    const QString firstNipt = first.nipt.trimmed();
    const QString nipt = invoice.nipt.trimmed();
    if (!nipt.isEmpty())
        return nipt.compare(firstNipt, Qt::CaseInsensitive) == 0;
    if (!firstNipt.isEmpty())
        return false;
    return sameName(first.supplier, invoice.supplier);
}

// The type of each account of the chart by code; empty for a code outside it.
class AccountTypes {
public:
    explicit AccountTypes(const std::vector<Account> &chart)
    {
        for (const Account &account : chart)
            types_.emplace(account.code, account.type);
    }

    QString operator()(const QString &code) const
    {
        const auto found = types_.find(code);
        return found == types_.end() ? QString() : found->second;
    }

private:
    std::map<QString, QString> types_;
};

// How a journal of the kind moves its invoice's open amount: +1, -1, or 0 for none.
int dueSign(const QString &kind)
{
    for (const char *up : {"purchase", "sale", "payment_reversal", "receipt_reversal"})
        if (kind == QLatin1String(up))
            return 1;
    for (const char *down : {"reversal", "payment", "receipt", "credit_note"})
        if (kind == QLatin1String(down))
            return -1;
    return 0;
}

// A settlement group under assembly: the header first, then each payment row with its
// member row, then the one update that seals it.
class GroupWriter {
public:
    GroupWriter(const QSqlDatabase &db, const QString &reference)
        : db_(db), id_(uuid()), member_(prepare(db, QStringLiteral("INSERT INTO settlement_members VALUES(?,?)")))
    {
        QSqlQuery header = prepare(db, QStringLiteral("INSERT INTO settlement_groups(id,reference) VALUES(?,?)"),
                                   {id_, storesql::text(reference)});
        run(header);
    }

    // Runs the payment's insert, whose first value is the new row's id, and ties the row in.
    void add(QSqlQuery &payment, const QString &paymentId)
    {
        run(payment);
        member_.bindValue(0, paymentId);
        member_.bindValue(1, id_);
        run(member_);
    }

    QString seal()
    {
        QSqlQuery seal = prepare(db_, QStringLiteral("UPDATE settlement_groups SET sealed=1 WHERE id=?"), {id_});
        run(seal);
        return id_;
    }

private:
    QSqlDatabase db_;
    QString id_;
    QSqlQuery member_;
};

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
    // Only missing codes are inserted: the kind guard would refuse a seed over a stored
    // account of the other kind. A book that has both is not written to at all.
    bool seeded = false;
    {
        QSqlQuery stored = storesql::read(db, QStringLiteral(
            "SELECT COUNT(*) FROM cash_accounts WHERE code IN ('1000','1100')"));
        seeded = stored.next() && stored.value(0).toInt() == 2;
    }
    if (!seeded)
        execute(db, QStringLiteral(
            "INSERT OR IGNORE INTO cash_accounts(code,kind,active) SELECT column1,column2,1 "
            "FROM (VALUES('1000','cash'),('1100','bank')) WHERE column1 NOT IN (SELECT code FROM cash_accounts)"));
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
    guardSet->add(QString::fromUtf8(cashSeal));
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER cash_insert BEFORE INSERT ON cash_entries WHEN NEW.sealed<>0 BEGIN "
        "SELECT RAISE(ABORT,'Assemble entry before posting'); END"));
    guardSet->addLocks(cashLocks);
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER cash_line_insert BEFORE INSERT ON cash_lines "
        "WHEN EXISTS(SELECT 1 FROM cash_entries WHERE id=NEW.entry_id AND sealed=1) BEGIN "
        "SELECT RAISE(ABORT,'Posted cash lines are immutable'); END"));
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER cash_line_move BEFORE UPDATE OF entry_id ON cash_lines "
        "WHEN EXISTS(SELECT 1 FROM cash_entries WHERE id=NEW.entry_id AND sealed=1) BEGIN "
        "SELECT RAISE(ABORT,'Posted cash lines are immutable'); END"));

    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS settlement_groups(id TEXT PRIMARY KEY, reference TEXT NOT NULL, "
        "sealed INTEGER NOT NULL DEFAULT 0 CHECK(sealed IN(0,1)))"));
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS settlement_members(payment_id TEXT PRIMARY KEY REFERENCES payment_entries(id), "
        "group_id TEXT NOT NULL REFERENCES settlement_groups(id))"));
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER settlement_group_insert BEFORE INSERT ON settlement_groups "
        "WHEN NEW.sealed<>0 BEGIN SELECT RAISE(ABORT,'Assemble settlement before posting'); END"));
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER settlement_group_seal BEFORE UPDATE OF sealed ON settlement_groups "
        "WHEN OLD.sealed=0 AND NEW.sealed=1 AND NOT EXISTS(SELECT 1 FROM settlement_members WHERE group_id=NEW.id) "
        "BEGIN SELECT RAISE(ABORT,'Empty settlement group'); END"));
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER settlement_member_insert BEFORE INSERT ON settlement_members "
        "WHEN EXISTS(SELECT 1 FROM settlement_groups WHERE id=NEW.group_id AND sealed=1) BEGIN "
        "SELECT RAISE(ABORT,'Posted allocations are immutable'); END"));
    guardSet->addLocks(settlementLocks);
    guardSet->addInsertLocks(settlementReplaceLocks);
    guardSet->addKeyLocks(settlementKeyLocks);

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
    guardSet->addLocks(scheduleLocks);
    guardSet->addInsertLocks(scheduleReplaceLocks);
    guardSet->addKeyLocks(scheduleKeyLocks);

    guardSet->add(QStringLiteral(
        "CREATE TRIGGER cash_account_type BEFORE UPDATE OF type ON accounts "
        "WHEN NEW.type<>'Asset' AND EXISTS(SELECT 1 FROM cash_accounts WHERE code=OLD.code) BEGIN "
        "SELECT RAISE(ABORT,'Cash accounts must remain assets'); END"));
    guardSet->addInsertLocks(cashReplaceLocks);
    guardSet->addKeyLocks(cashKeyLocks);
    guardSet->add(QString::fromUtf8(cashAccountTypeKey));
    guardSet->add(QString::fromUtf8(cashAccountKind));
    guardSet->add(QString::fromUtf8(cashAccountInUse));
    guardSet->addInsertLocks(cashAccountReplaceLocks);
    guardSet->addKeyLocks(cashAccountKeyLocks);
    // A register reads the entries with a line on its account, a group reversal its members.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS cash_lines_account ON cash_lines(account)"));
    // The journal list reads a date's cash entries by id, the newest dates first.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS cash_entries_by_date ON cash_entries(date DESC,id)"));
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS settlement_members_group ON settlement_members(group_id)"));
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

// ---- Cash movements ----

CashTransaction InvoiceRepository::cashPosting(const CashTransaction &request) const
{
    validDate(request.date);
    if (request.reference.trimmed().isEmpty() || request.reference.size() > 250 || request.party.size() > 250
        || request.amount == 0 || request.amount < -amountLimit || request.amount > amountLimit)
        throw std::invalid_argument("Jepni referencën dhe shumën e vlefshme.");
    CashTransaction posting = request;
    if (posting.id.isEmpty())
        posting.id = uuid();

    const QString kind = request.kind;
    const std::vector<CashAccount> cash = cashAccounts(kind == QLatin1String("cash_reversal"));
    if (!listed(cash, request.account))
        throw std::invalid_argument("Zgjidhni një llogari aktive arke ose banke.");
    const AccountTypes typeOf(accounts());
    const std::string account = request.account.toStdString();

    if (kind == QLatin1String("opening")) {
        if (typeOf(request.destination) != QLatin1String("Equity"))
            throw std::invalid_argument("Llogaria e kundërt ka lloj të pavlefshëm.");
        const std::vector<CashTransaction> openings =
            readCash(db, QStringLiteral(" AND e.kind='opening' AND e.account=?"), {request.account});
        for (const CashTransaction &opening : openings) {
            QSqlQuery reversed = prepare(db, QStringLiteral("SELECT 1 FROM cash_entries WHERE reversal_of=?"),
                                         {opening.id});
            run(reversed);
            if (!reversed.next())
                throw std::invalid_argument("Llogaria ka gjendje hapjeje aktive.");
        }
        // The register is by date, so its first row is the earliest movement.
        const std::vector<RegisterDay> movements = registerDays(request.account);
        if (!movements.empty() && movements.front().date < request.date)
            throw std::invalid_argument("Hapja duhet të paraprijë lëvizjet ekzistuese.");
        const qint64 magnitude = request.amount < 0 ? -request.amount : request.amount;
        const qint64 debit = request.amount > 0 ? magnitude : 0;
        const qint64 credit = request.amount > 0 ? 0 : magnitude;
        posting.lines = {{account, debit, credit}, {request.destination.toStdString(), credit, debit}};
    } else if (kind == QLatin1String("transfer")) {
        if (!listed(cash, request.destination))
            throw std::invalid_argument("Zgjidhni një llogari aktive arke ose banke.");
        if (request.amount < 1)
            throw std::invalid_argument("Shuma duhet të jetë pozitive.");
        posting.lines = {{account, 0, request.amount}, {request.destination.toStdString(), request.amount, 0}};
    } else if (kind == QLatin1String("expense") || kind == QLatin1String("income")) {
        const bool expense = kind == QLatin1String("expense");
        if (request.amount < 1 || request.splits.empty() || request.splits.size() > 1000)
            throw std::invalid_argument("Plotësoni ndarjen e shumës.");
        const QString splitType = expense ? QStringLiteral("Expense") : QStringLiteral("Income");
        qint64 total = 0;
        std::map<QString, qint64> perAccount;
        for (const ExpenseAllocation &split : request.splits) {
            if (typeOf(split.account) != splitType)
                throw std::invalid_argument("Llogaria e kundërt ka lloj të pavlefshëm.");
            if (split.amount < 1 || split.description.size() > 500)
                throw std::invalid_argument("Kontrolloni ndarjen e shumës.");
            total = accounting::checkedAdd(total, split.amount);
            qint64 &sum = perAccount[split.account];
            sum = accounting::checkedAdd(sum, split.amount);
        }
        if (total != request.amount)
            throw std::invalid_argument("Shumat e ndara duhet të përputhen me totalin.");
        posting.lines.clear();
        posting.lines.push_back({account, expense ? 0 : request.amount, expense ? request.amount : 0});
        for (const auto &[code, sum] : perAccount)
            posting.lines.push_back({code.toStdString(), expense ? sum : 0, expense ? 0 : sum});
        posting.destination = perAccount.begin()->first;
    } else if (kind == QLatin1String("cash_reversal")) {
        // Whether the lines mirror the entry, and the dates fit, the seal trigger decides.
        QSqlQuery source = prepare(db, QStringLiteral("SELECT kind FROM cash_entries WHERE id=? AND sealed=1"),
                                   {request.reversalOf});
        run(source);
        if (!source.next() || source.value(0).toString() == QLatin1String("cash_reversal"))
            throw std::invalid_argument("Stornim i pavlefshëm.");
    } else {
        throw std::invalid_argument("Lloj veprimi i pavlefshëm.");
    }
    accounting::validateJournal(posting.lines);
    return posting;
}

std::vector<CashTransaction> InvoiceRepository::cashTransactions() const
{
    return readCash(db, QString(), {});
}

QString InvoiceRepository::postCashTransaction(const CashTransaction &request)
{
    Transaction transaction(db, Transaction::Mode::Immediate);
    // The rules see the books under the write lock.
    const CashTransaction posting = cashPosting(request);
    QSqlQuery entry = prepare(db, QStringLiteral(
        "INSERT INTO cash_entries(id,date,kind,account,destination,reference,party,amount,reversal_of) "
        "VALUES(?,?,?,?,?,?,?,?,?)"),
        {posting.id, isoDate(posting.date), posting.kind, posting.account, posting.destination,
         text(posting.reference), text(posting.party), QVariant::fromValue<qint64>(posting.amount),
         nullable(posting.reversalOf)});
    run(entry);
    QSqlQuery line = prepare(db, QStringLiteral("INSERT INTO cash_lines VALUES(?,?,?,?,?,?)"));
    for (std::size_t i = 0; i < posting.lines.size(); ++i) {
        const accounting::JournalLine &journalLine = posting.lines[i];
        line.bindValue(0, posting.id);
        line.bindValue(1, int(i));
        line.bindValue(2, QString::fromStdString(journalLine.account));
        line.bindValue(3, storesql::text(lineDescription(posting.splits, journalLine.account)));
        line.bindValue(4, QVariant::fromValue<qint64>(journalLine.debit));
        line.bindValue(5, QVariant::fromValue<qint64>(journalLine.credit));
        run(line);
    }
    QSqlQuery seal = prepare(db, QStringLiteral("UPDATE cash_entries SET sealed=1 WHERE id=?"), {posting.id});
    run(seal);
    transaction.commit();
    return posting.id;
}

QString InvoiceRepository::reverseCashTransaction(const QString &id, QDate date, const QString &reason)
{
    if (reason.trimmed().isEmpty() || reason.size() > 250)
        throw std::invalid_argument("Jepni arsyen e stornimit.");
    const std::vector<CashTransaction> found = readCash(db, QStringLiteral(" AND e.id=?"), {id});
    if (!found.empty()) {
        // The mirror: sides swapped line by line, the splits keep the lines' texts.
        CashTransaction reversal = found.front();
        reversal.reversalOf = reversal.id;
        reversal.id = uuid();
        reversal.kind = QStringLiteral("cash_reversal");
        reversal.date = date;
        reversal.reference = reason;
        for (accounting::JournalLine &line : reversal.lines)
            std::swap(line.debit, line.credit);
        return postCashTransaction(reversal);
    }

    // Not a cash entry: the id names a settlement group, reversed as a whole.
    validDate(date);
    Transaction transaction(db, Transaction::Mode::Immediate);
    {
        QSqlQuery members = prepare(db, QStringLiteral("SELECT payment_id FROM settlement_members WHERE group_id=?"),
                                    {id});
        run(members);
        if (!members.next())
            throw std::invalid_argument("Veprimi nuk u gjet.");
    }
    GroupWriter group(db, reason);
    QSqlQuery insert = prepare(db, QStringLiteral(
        "INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account,reversal_of) "
        "VALUES(?,?,?,?,?,?,?,?)"));
    // Newest first, as the payment list orders them.
    for (const Payment &payment : groupPayments(id)) {
        if (payment.reversed || !payment.reversalOf.isEmpty()
            || paymentSummary(payment.invoiceId).lastActivity > date)
            throw std::invalid_argument("Grupi ka ndryshuar ose data paraprin historikun.");
        const QString paymentId = uuid();
        insert.bindValue(0, paymentId);
        insert.bindValue(1, payment.invoiceId);
        insert.bindValue(2, isoDate(date));
        insert.bindValue(3, storesql::text(reason));
        insert.bindValue(4, QVariant::fromValue<qint64>(payment.amount));
        insert.bindValue(5, payment.cashAccount);
        insert.bindValue(6, payment.liabilityAccount);
        insert.bindValue(7, payment.id);
        group.add(insert, paymentId);
    }
    const QString reversal = group.seal();
    transaction.commit();
    return reversal;
}

// ---- Allocated settlements ----

QString InvoiceRepository::recordAllocatedSettlement(const std::vector<SettlementAllocation> &allocations,
                                                     const QString &cashAccount, QDate date,
                                                     const QString &reference, InvoiceDirection direction)
{
    validDate(date);
    if (allocations.empty() || allocations.size() > 1000 || reference.trimmed().isEmpty() || reference.size() > 250)
        throw std::invalid_argument("Plotësoni referencën dhe ndarjen në fatura.");
    Transaction transaction(db, Transaction::Mode::Immediate);
    GroupWriter group(db, reference);

    const bool sale = direction == InvoiceDirection::Sale;
    const InvoiceDraft first = load(allocations.front().invoiceId);
    QSqlQuery liability = prepare(db, QStringLiteral(
        "SELECT l.account FROM journal_lines l JOIN journal_entries j ON j.id=l.entry_id WHERE j.invoice_id=? "
        "AND j.kind='purchase' AND j.sealed=1 AND ((?=1 AND l.debit>0) OR (?=0 AND l.credit>0))"));
    QSqlQuery insert = prepare(db, QStringLiteral(
        "INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account) "
        "VALUES(?,?,?,?,?,?,?)"));
    QSet<QString> seen;
    qint64 total = 0;
    for (const SettlementAllocation &allocation : allocations) {
        const InvoiceDraft invoice = load(allocation.invoiceId);
        const PaymentSummary summary = paymentSummary(allocation.invoiceId);
        if (seen.contains(allocation.invoiceId) || !sameParty(first, invoice) || invoice.direction != direction
            || invoice.status != QLatin1String("posted") || summary.movements != allocation.expectedMovements
            || allocation.amount < 1 || allocation.amount > summary.outstanding || date < summary.lastActivity)
            throw std::invalid_argument(
                "Faturat ose shumat kanë ndryshuar. Zgjidhni fatura të së njëjtës palë.");
        total = accounting::checkedAdd(total, allocation.amount);
        if (total > amountLimit)
            throw std::invalid_argument("Shuma e grupit tejkalon kufirin.");
        seen.insert(allocation.invoiceId);

        // The credited payable of a purchase, the debited receivable of a sale.
        liability.bindValue(0, allocation.invoiceId);
        liability.bindValue(1, sale ? 1 : 0);
        liability.bindValue(2, sale ? 1 : 0);
        run(liability);
        if (!liability.next())
            throw std::runtime_error("Mungon llogaria e faturës.");
        const QString liabilityAccount = liability.value(0).toString();
        liability.finish();

        const QString paymentId = uuid();
        insert.bindValue(0, paymentId);
        insert.bindValue(1, allocation.invoiceId);
        insert.bindValue(2, isoDate(date));
        insert.bindValue(3, reference);
        insert.bindValue(4, QVariant::fromValue<qint64>(allocation.amount));
        insert.bindValue(5, storesql::text(cashAccount));
        insert.bindValue(6, liabilityAccount);
        group.add(insert, paymentId);
    }
    const QString id = group.seal();
    transaction.commit();
    return id;
}

// ---- Cash journals ----

std::vector<JournalEntry> InvoiceRepository::cashJournals() const
{
    return toJournals(cashTransactions());
}

std::vector<JournalEntry> InvoiceRepository::cashJournalsOn(const QString &code) const
{
    return toJournals(readCash(db, QStringLiteral(" AND e.id IN (SELECT entry_id FROM cash_lines WHERE account=?)"),
                               {code}));
}

std::vector<JournalEntry> InvoiceRepository::cashJournalsAmong(const QString &ids, const QVariantList &values) const
{
    return toJournals(readCash(db, QStringLiteral(" AND e.id IN ") + ids, values));
}

// ---- Account register ----

std::vector<RegisterRow> InvoiceRepository::accountRegister(const QString &code) const
{
    // Once the whole list is kept, bringing it up to date costs less than the narrow read.
    if (journalsKept())
        return accountRegister(code, *journalList());
    return accountRegister(code, journalsOn(code));
}

std::vector<RegisterRow> InvoiceRepository::accountRegister(const QString &code,
                                                            const std::vector<JournalEntry> &journal) const
{
    // The payments of sealed groups fold into one row per group.
    QHash<QString, QString> groupOf;
    QHash<QString, QString> referenceOf;
    {
        QSqlQuery members = prepare(db, QStringLiteral(
            "SELECT m.payment_id,m.group_id,g.reference FROM settlement_members m "
            "JOIN settlement_groups g ON g.id=m.group_id WHERE g.sealed=1"));
        members.setForwardOnly(true);
        run(members);
        while (members.next()) {
            groupOf.insert(members.value(0).toString(), members.value(1).toString());
            referenceOf.insert(members.value(1).toString(), members.value(2).toString());
        }
    }

    // An entry's lines name each account once and a row folds few entries, so a short
    // list serves for the nets.
    struct Gathered {
        RegisterRow row;
        std::vector<std::pair<std::string, qint64>> nets;
    };
    std::vector<Gathered> gathered;
    QHash<QString, std::size_t> byKey;
    byKey.reserve(qsizetype(journal.size() / 2));
    const std::string account = code.toStdString();
    for (const JournalEntry &entry : journal) {
        qint64 movement = 0;
        for (const accounting::JournalLine &line : entry.lines)
            if (line.account == account)
                movement = signedAdd(movement, line.debit - line.credit);
        if (movement == 0)
            continue;
        const auto group = groupOf.constFind(entry.id);
        const bool member = group != groupOf.constEnd();
        const QString &key = member ? group.value() : entry.id;
        auto slot = byKey.constFind(key);
        if (slot == byKey.constEnd()) {
            slot = byKey.insert(key, gathered.size());
            gathered.emplace_back();
        }
        Gathered &target = gathered[slot.value()];
        RegisterRow &row = target.row;
        row.id = key;
        row.reference = member ? referenceOf.value(key) : entry.invoiceNumber;
        row.description = entry.description;
        row.date = entry.date;
        row.kind = entry.kind;
        if (!member)
            row.invoiceId = entry.invoiceId;
        row.amount = signedAdd(row.amount, movement);
        for (const accounting::JournalLine &line : entry.lines) {
            auto net = std::find_if(target.nets.begin(), target.nets.end(),
                                    [&](const auto &item) { return item.first == line.account; });
            if (net == target.nets.end())
                target.nets.emplace_back(line.account, line.debit - line.credit);
            else
                net->second = signedAdd(net->second, line.debit - line.credit);
        }
    }

    // Ordered by date and id through an index, so each row is moved once.
    std::vector<std::size_t> order(gathered.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const RegisterRow &x = gathered[a].row;
        const RegisterRow &y = gathered[b].row;
        return x.date != y.date ? x.date < y.date : x.id < y.id;
    });
    std::vector<RegisterRow> rows;
    rows.reserve(gathered.size());
    for (const std::size_t i : order) {
        Gathered &item = gathered[i];
        std::sort(item.nets.begin(), item.nets.end());
        for (const auto &[lineAccount, net] : item.nets)
            if (net != 0)
                item.row.lines.push_back({lineAccount, net > 0 ? net : 0, net < 0 ? -net : 0});
        rows.push_back(std::move(item.row));
    }

    // What bankStatement() shows as matched, and every other register match on any account.
    QSet<QString> matched;
    {
        QSqlQuery matches = prepare(db, QStringLiteral(
            "SELECT m.payment_id FROM bank_matches m JOIN bank_statement b ON b.reference=m.reference "
            "UNION SELECT source_id FROM cash_bank_matches"));
        matches.setForwardOnly(true);
        run(matches);
        while (matches.next())
            matched.insert(matches.value(0).toString());
    }
    qint64 balance = 0;
    for (RegisterRow &row : rows) {
        balance = signedAdd(balance, row.amount);
        row.balance = balance;
        row.matched = matched.contains(row.id);
    }
    return rows;
}

qint64 InvoiceRepository::accountBalance(const QString &code, const QDate &day) const
{
    qint64 balance = 0;
    if (journalsKept()) {
        for (const RegisterRow &row : accountRegister(code, *journalList())) {
            if (row.date > day)
                break;
            balance = row.balance;
        }
        return balance;
    }
    for (const RegisterDay &row : registerDays(code)) {
        if (row.date > day)
            break;
        balance = signedAdd(balance, row.amount);
    }
    return balance;
}

std::vector<InvoiceRepository::RegisterDay> InvoiceRepository::registerDays(const QString &code) const
{
    // A sealed group's payments are one row of the register, on the date of its last entry
    // in the journal's order, newest first: its earliest. Links hold (the opening checks
    // them), so every entry and payment has its invoice.
    std::map<QDate, qint64> days;
    const auto add = [&](const QDate &date, qint64 amount) {
        qint64 &sum = days[date];
        sum = signedAdd(sum, amount);
    };
    const auto summed = [&](const QString &sql, std::initializer_list<QVariant> values) {
        QSqlQuery query = prepare(db, sql, values);
        query.setForwardOnly(true);
        run(query);
        while (query.next())
            add(QDate::fromString(query.value(0).toString(), Qt::ISODate), query.value(1).toLongLong());
    };
    summed(QStringLiteral("SELECT j.date,sum(l.debit-l.credit) FROM journal_lines l JOIN journal_entries j ON j.id=l.entry_id "
                          "WHERE l.account=? AND j.sealed=1 GROUP BY j.date"),
           {code});
    // A payment debits its liability and credits its cash account; a receipt or a reversal
    // turns that round, a receipt's reversal turns it back. A sale's payments are on its
    // receivable, an Asset, a purchase's on its payable: the payments' guard holds them to
    // the invoice's posting, and the accounts' locks keep their types.
    const QString movement = QStringLiteral(
        "CASE WHEN ((a.type='Asset')=(p.reversal_of IS NOT NULL))=(p.liability_account=?) THEN p.amount ELSE -p.amount END");
    const QString grouped = QStringLiteral(
        "SELECT m.payment_id FROM settlement_members m JOIN settlement_groups g ON g.id=m.group_id WHERE g.sealed=1");
    summed(QStringLiteral("SELECT p.date,sum(%1) FROM payment_entries p JOIN accounts a ON a.code=p.liability_account "
                          "WHERE (p.cash_account=? OR p.liability_account=?) AND p.id NOT IN (%2) GROUP BY p.date")
               .arg(movement, grouped),
           {code, code, code});
    summed(QStringLiteral("SELECT min(p.date),sum(%1) FROM payment_entries p JOIN accounts a ON a.code=p.liability_account "
                          "JOIN settlement_members m ON m.payment_id=p.id JOIN settlement_groups g ON g.id=m.group_id "
                          "WHERE g.sealed=1 AND (p.cash_account=? OR p.liability_account=?) GROUP BY m.group_id")
               .arg(movement),
           {code, code, code});
    // The cost of goods sold debits "6010" and credits "1300"; its reversal the other way.
    if (code == QLatin1String("6010") || code == QLatin1String("1300"))
        summed(QStringLiteral("SELECT date,sum(CASE WHEN (reversal_of IS NULL)=? THEN value ELSE -value END) "
                              "FROM invoice_stock_events WHERE value<>0 AND invoice_id IN "
                              "(SELECT id FROM invoices WHERE direction='sale') "
                              "AND warehouse_id IN (SELECT id FROM warehouses) GROUP BY date"),
               {code == QLatin1String("6010") ? 1 : 0});
    summed(QStringLiteral("SELECT e.date,sum(l.debit-l.credit) FROM cash_lines l JOIN cash_entries e ON e.id=l.entry_id "
                          "WHERE l.account=? AND e.sealed=1 GROUP BY e.date"),
           {code});
    const std::string account = code.toStdString();
    for (const JournalEntry &entry : returnJournalsOn(code)) {
        qint64 amount = 0;
        bool moves = false;
        for (const accounting::JournalLine &line : entry.lines)
            if (line.account == account) {
                amount = signedAdd(amount, line.debit - line.credit);
                moves = true;
            }
        if (moves && amount != 0)
            add(entry.date, amount);
    }
    std::vector<RegisterDay> rows;
    rows.reserve(days.size());
    for (const auto &[date, amount] : days)
        rows.push_back({date, amount});
    return rows;
}

std::optional<qint64> InvoiceRepository::registerRowAmount(const QString &code, const QString &id) const
{
    // The register's fold for one key: every folded entry that moves the account adds to the row.
    const std::string account = code.toStdString();
    std::optional<qint64> amount;
    for (const JournalEntry &entry :
         registerKeyJournals(id, code == QLatin1String("6010") || code == QLatin1String("1300"))) {
        qint64 movement = 0;
        for (const accounting::JournalLine &line : entry.lines)
            if (line.account == account)
                movement = signedAdd(movement, line.debit - line.credit);
        if (movement != 0)
            amount = signedAdd(amount.value_or(0), movement);
    }
    return amount;
}

// ---- Due invoices ----

std::vector<DueItem> InvoiceRepository::dueItems(const QDate &asOf) const
{
    if (!storesql::storableDate(asOf))
        throw std::invalid_argument("Datë e pavlefshme.");
    if (journalsKept())
        return dueItems(asOf, *journalList());
    // Each source in one pass, no journal built: a posting and its reversal are worth the
    // invoice's total (their lines are checked against it when sealed), a payment its
    // amount, a credit note its net and VAT. Links hold (the opening checks them).
    const QString day = asOf.toString(Qt::ISODate);
    const auto reading = [&](const QString &sql) {
        QSqlQuery query = prepare(db, sql, {day});
        query.setForwardOnly(true);
        run(query);
        return query;
    };
    QHash<QByteArray, DueCount> counted;
    {
        QSqlQuery entries = reading(QStringLiteral(
            "SELECT CAST(invoice_id AS BLOB),kind='reversal' FROM journal_entries NOT INDEXED WHERE sealed=1 AND date<=?"));
        while (entries.next())
            counted[entries.value(0).toByteArray()].postings += entries.value(1).toLongLong() == 1 ? -1 : 1;
    }
    const auto other = [&](QSqlQuery &query) {
        while (query.next()) {
            qint64 &sum = counted[query.value(0).toByteArray()].other;
            sum = signedAdd(sum, query.value(1).toLongLong());
        }
    };
    QSqlQuery payments = reading(QStringLiteral(
        "SELECT CAST(invoice_id AS BLOB),CASE WHEN reversal_of IS NULL THEN -amount ELSE amount END "
        "FROM payment_entries NOT INDEXED WHERE date<=?"));
    other(payments);
    QSqlQuery credits = reading(QStringLiteral(
        "SELECT CAST(r.invoice_id AS BLOB),-(r.net+r.tax) FROM invoice_returns r NOT INDEXED "
        "WHERE r.date<=? AND r.net+r.tax>=1 AND EXISTS(SELECT 1 FROM invoice_stock_events e "
        "JOIN warehouses w ON w.id=e.warehouse_id WHERE e.id=r.stock_event)"));
    other(credits);
    return dueFrom(counted);
}

std::vector<DueItem> InvoiceRepository::dueItems(const QDate &asOf, const std::vector<JournalEntry> &journal) const
{
    if (!storesql::storableDate(asOf))
        throw std::invalid_argument("Datë e pavlefshme.");
    // Each entry counts by its journal's total, whatever its source.
    QHash<QByteArray, DueCount> counted;
    for (const JournalEntry &entry : journal) {
        if (entry.date > asOf || entry.invoiceId.isEmpty())
            continue;
        const int sign = dueSign(entry.kind);
        if (sign == 0)
            continue;
        const qint64 amount = accounting::validateJournal(entry.lines).debit;
        qint64 &sum = counted[entry.invoiceId.toUtf8()].other;
        sum = signedAdd(sum, sign > 0 ? amount : -amount);
    }
    return dueFrom(counted);
}

std::vector<DueItem> InvoiceRepository::dueFrom(const QHash<QByteArray, DueCount> &counted) const
{
    // The counted invoices' texts and totals, from the kept invoices where they are kept,
    // else in one pass over the invoices; each must exist.
    std::vector<DueItem> items;
    qsizetype found = 0;
    const auto item = [&](const QByteArray &id, qint64 total, const auto &texts) {
        const auto count = counted.constFind(id);
        if (count == counted.constEnd())
            return;
        ++found;
        qint64 open = count->other;
        for (int i = 0; i < std::abs(count->postings); ++i)
            open = signedAdd(open, count->postings > 0 ? total : -total);
        if (open > 0)
            items.push_back(texts(open));
    };
    if (invoicesKept()) {
        for (const InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale}) {
            const KeptInvoices kept = keptInvoices(direction);
            for (std::size_t i = 0; i < kept.books->size(); ++i) {
                const InvoiceDraft &invoice = (*kept.books)[i].invoice;
                item(invoice.id.toUtf8(), (*kept.extras)[i].total, [&](qint64 open) {
                    return DueItem{invoice.id, invoice.number, invoice.supplier, invoice.dueDate, open,
                                   invoice.direction == InvoiceDirection::Sale};
                });
            }
        }
    } else {
        // The texts come as their bytes (storesql::storedText()), only those shown decoded.
        QSqlQuery invoices = storesql::read(db, QStringLiteral(
            "SELECT CAST(id AS BLOB),total,CAST(number AS BLOB),CAST(supplier AS BLOB),CAST(due_date AS BLOB),"
            "direction IS 'sale' FROM invoices"));
        while (invoices.next()) {
            const QVariant id = invoices.value(0);
            item(id.toByteArray(), invoices.value(1).toLongLong(), [&](qint64 open) {
                return DueItem{storesql::storedText(id), storesql::storedText(invoices.value(2)),
                               storesql::storedText(invoices.value(3)), storesql::storedDate(invoices.value(4)), open,
                               invoices.value(5).toLongLong() == 1};
            });
        }
    }
    if (found != counted.size())
        throw std::runtime_error("Fatura nuk u gjet.");
    std::sort(items.begin(), items.end(), [](const DueItem &a, const DueItem &b) {
        return a.dueDate != b.dueDate ? a.dueDate < b.dueDate : a.invoiceId < b.invoiceId;
    });
    return items;
}

// ---- Recurring plans ----

std::vector<RecurringSchedule> InvoiceRepository::schedules() const
{
    std::vector<RecurringSchedule> plans;
    QHash<QString, std::size_t> index;
    QSqlQuery rows = storesql::read(db, QStringLiteral(
        "SELECT id,party,account,method,note,first_date,end_date,months,receipt,estimated,active,amount,revision "
        "FROM schedules ORDER BY first_date,id"));
    while (rows.next()) {
        RecurringSchedule plan;
        plan.id = rows.value(0).toString();
        plan.party = rows.value(1).toString();
        plan.account = rows.value(2).toString();
        plan.method = rows.value(3).toString();
        plan.note = rows.value(4).toString();
        plan.firstDate = QDate::fromString(rows.value(5).toString(), Qt::ISODate);
        plan.endDate = rows.value(6).isNull() ? QDate() : QDate::fromString(rows.value(6).toString(), Qt::ISODate);
        plan.months = rows.value(7).toInt();
        plan.receipt = rows.value(8).toInt() == 1;
        plan.estimated = rows.value(9).toInt() == 1;
        plan.active = rows.value(10).toInt() == 1;
        plan.amount = rows.value(11).toLongLong();
        plan.revision = rows.value(12).toLongLong();
        index.insert(plan.id, plans.size());
        plans.push_back(std::move(plan));
    }
    QSqlQuery splits = storesql::read(db, QStringLiteral(
        "SELECT schedule_id,account,description,amount FROM schedule_allocations ORDER BY schedule_id,position"));
    while (splits.next()) {
        const auto plan = index.constFind(splits.value(0).toString());
        if (plan != index.constEnd())
            plans[plan.value()].allocations.push_back(
                {splits.value(1).toString(), splits.value(2).toString(), splits.value(3).toLongLong()});
    }
    return plans;
}

void InvoiceRepository::saveSchedule(RecurringSchedule &schedule)
{
    if (schedule.party.trimmed().isEmpty() || schedule.party.size() > 250 || schedule.method.size() > 250
        || schedule.note.size() > 1000 || !storesql::storableDate(schedule.firstDate)
        || (schedule.endDate.isValid()
            && (!storesql::storableDate(schedule.endDate) || schedule.endDate < schedule.firstDate))
        || schedule.months < 1
        || schedule.months > 120 || schedule.amount < 1 || schedule.amount > amountLimit)
        throw std::invalid_argument("Kontrolloni palën, datat, shpeshtësinë dhe shumën.");
    Transaction transaction(db, Transaction::Mode::Immediate);
    // An inactive plan may keep a switched-off account.
    if (!listed(cashAccounts(!schedule.active), schedule.account))
        throw std::invalid_argument("Llogaria duhet të jetë aktive.");
    if (schedule.allocations.size() > 1000)
        throw std::invalid_argument("Lejohen deri në 1000 ndarje.");
    const AccountTypes typeOf(accounts());
    const QString splitType = schedule.receipt ? QStringLiteral("Income") : QStringLiteral("Expense");
    qint64 total = 0;
    for (const ExpenseAllocation &split : schedule.allocations) {
        if (split.amount < 1 || split.description.size() > 500 || typeOf(split.account) != splitType)
            throw std::invalid_argument("Ndarja e planit ka llogari ose shumë të pavlefshme.");
        total = accounting::checkedAdd(total, split.amount);
    }
    if (!schedule.allocations.empty() && total != schedule.amount)
        throw std::invalid_argument("Ndarjet duhet të përputhen me shumën e planit.");

    const QString id = schedule.id.isEmpty() ? uuid() : schedule.id;
    QSqlQuery stored = prepare(db, QStringLiteral("SELECT revision FROM schedules WHERE id=?"), {id});
    run(stored);
    const qint64 expected = stored.next() ? stored.value(0).toLongLong() : 0;
    stored.finish();
    if (expected != schedule.revision)
        throw std::runtime_error("Plani ka ndryshuar. Hapeni përsëri.");
    QSqlQuery upsert = prepare(db, QStringLiteral(
        "INSERT INTO schedules(id,party,account,method,note,first_date,end_date,months,receipt,estimated,active,"
        "amount,revision) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET party=excluded.party,"
        "account=excluded.account,method=excluded.method,note=excluded.note,first_date=excluded.first_date,"
        "end_date=excluded.end_date,months=excluded.months,receipt=excluded.receipt,estimated=excluded.estimated,"
        "active=excluded.active,amount=excluded.amount,revision=excluded.revision"),
        {id, text(schedule.party), storesql::text(schedule.account), text(schedule.method), text(schedule.note),
         isoDate(schedule.firstDate),
         schedule.endDate.isValid() ? QVariant(isoDate(schedule.endDate)) : QVariant(QMetaType::fromType<QString>()),
         schedule.months, schedule.receipt ? 1 : 0, schedule.estimated ? 1 : 0, schedule.active ? 1 : 0,
         QVariant::fromValue<qint64>(schedule.amount), QVariant::fromValue<qint64>(schedule.revision + 1)});
    run(upsert);
    QSqlQuery clear = prepare(db, QStringLiteral("DELETE FROM schedule_allocations WHERE schedule_id=?"), {id});
    run(clear);
    QSqlQuery split = prepare(db, QStringLiteral("INSERT INTO schedule_allocations VALUES(?,?,?,?,?)"));
    for (std::size_t i = 0; i < schedule.allocations.size(); ++i) {
        const ExpenseAllocation &allocation = schedule.allocations[i];
        split.bindValue(0, id);
        split.bindValue(1, int(i));
        split.bindValue(2, storesql::text(allocation.account));
        split.bindValue(3, text(allocation.description));
        split.bindValue(4, QVariant::fromValue<qint64>(allocation.amount));
        run(split);
    }
    transaction.commit();
    schedule.id = id;
    ++schedule.revision;
}

std::vector<ScheduleResolution> InvoiceRepository::scheduleHistory() const
{
    std::vector<ScheduleResolution> history;
    QSqlQuery rows = storesql::read(db, QStringLiteral(
        "SELECT schedule_id,date,invoice_id FROM schedule_occurrences ORDER BY date DESC,schedule_id"));
    while (rows.next())
        history.push_back({rows.value(0).toString(), rows.value(2).isNull() ? QString() : rows.value(2).toString(),
                           QDate::fromString(rows.value(1).toString(), Qt::ISODate)});
    return history;
}

std::vector<ScheduleOccurrence> InvoiceRepository::occurrences(const QDate &from, const QDate &to) const
{
    if (!storesql::storableDate(from) || !storesql::storableDate(to) || to < from || from.daysTo(to) > 3660)
        throw std::invalid_argument("Zgjidhni periudhë deri në dhjetë vjet.");
    // A handled date is known by its plan and its date text as stored.
    QSet<QString> handled;
    {
        QSqlQuery rows = storesql::read(db, QStringLiteral("SELECT schedule_id,date FROM schedule_occurrences"));
        while (rows.next())
            handled.insert(rows.value(0).toString() + QLatin1Char('/') + rows.value(1).toString());
    }
    std::vector<ScheduleOccurrence> open;
    for (const RecurringSchedule &plan : schedules()) {
        if (!plan.active)
            continue;
        const QDate first = plan.firstDate;
        // Every date comes from the first one, so a month-end plan keeps its day where it can;
        // the search starts a step before the period to skip only earlier dates.
        const int behind = (from.year() - first.year()) * 12 + (from.month() - first.month());
        for (int k = behind > 0 ? std::max(0, behind / plan.months - 1) : 0;; ++k) {
            const QDate date = first.addMonths(plan.months * k);
            if (!date.isValid() || date > to || (plan.endDate.isValid() && date > plan.endDate))
                break;
            if (date < from || handled.contains(plan.id + QLatin1Char('/') + isoDate(date)))
                continue;
            open.push_back({plan, date});
        }
    }
    std::sort(open.begin(), open.end(), [](const ScheduleOccurrence &a, const ScheduleOccurrence &b) {
        return a.date != b.date ? a.date < b.date : a.schedule.id < b.schedule.id;
    });
    return open;
}

void InvoiceRepository::resolveOccurrence(const QString &scheduleId, const QDate &date, const QString &invoiceId)
{
    Transaction transaction(db, Transaction::Mode::Immediate);
    const std::vector<ScheduleOccurrence> open = occurrences(date, date);
    const auto found = std::find_if(open.begin(), open.end(),
                                    [&](const ScheduleOccurrence &o) { return o.schedule.id == scheduleId; });
    if (found == open.end())
        throw std::runtime_error("Kjo datë është trajtuar ose plani ka ndryshuar.");
    if (!invoiceId.isEmpty()) {
        const InvoiceDraft invoice = load(invoiceId);
        if ((invoice.direction == InvoiceDirection::Sale) != found->schedule.receipt
            || !sameName(invoice.supplier, found->schedule.party))
            throw std::invalid_argument("Zgjidhni faturë të palës dhe llojit të duhur.");
    }
    QSqlQuery insert = prepare(db, QStringLiteral("INSERT INTO schedule_occurrences VALUES(?,?,?)"),
                               {scheduleId, isoDate(date), nullable(invoiceId)});
    run(insert);
    transaction.commit();
}

// ---- Cash-flow forecast ----

std::vector<ForecastMovement> InvoiceRepository::forecast(const QList<QString> &accounts, const QDate &from,
                                                          const QDate &to) const
{
    if (accounts.isEmpty() || !storesql::storableDate(from) || !storesql::storableDate(to) || to < from
        || from < QDate::currentDate() || from.daysTo(to) > 3660)
        throw std::invalid_argument("Zgjidhni llogaritë dhe periudhën e parashikimit nga sot.");
    QList<QString> selected;
    for (const QString &code : accounts)
        if (!selected.contains(code))
            selected << code;

    // One journal for every register and the due invoices where it is kept; else each
    // account's movements alone, and its register only for movements booked ahead.
    const std::shared_ptr<const std::vector<JournalEntry>> journal = journalsKept() ? journalList() : nullptr;
    qint64 opening = 0;
    std::vector<ForecastMovement> rows;
    const auto booked = [&](const RegisterRow &row, const QString &code) {
        if (row.date > from && row.date <= to)
            rows.push_back({row.date, row.description, row.id, code, row.amount, 0, false});
    };
    for (const QString &code : selected) {
        qint64 balance = 0;
        if (journal) {
            for (const RegisterRow &row : accountRegister(code, *journal)) {
                if (row.date <= from)
                    balance = signedAdd(balance, row.amount);
                booked(row, code);
            }
        } else {
            bool ahead = false;
            for (const RegisterDay &row : registerDays(code)) {
                if (row.date <= from)
                    balance = signedAdd(balance, row.amount);
                else if (row.date <= to)
                    ahead = true;
            }
            if (ahead)
                for (const RegisterRow &row : accountRegister(code))
                    booked(row, code);
        }
        opening = signedAdd(opening, balance);
    }
    const std::vector<CashAccount> cash = cashAccounts(true);
    for (const QString &code : selected)
        if (!listed(cash, code))
            throw std::invalid_argument("Llogari e pavlefshme.");

    // Open invoices settle on their due date, overdue ones on the first day.
    const QString invoiceAccount = selected.contains(QStringLiteral("1100")) ? QStringLiteral("1100") : accounts.front();
    for (const DueItem &item : journal ? dueItems(to, *journal) : dueItems(to)) {
        const QDate day = std::max(item.dueDate, from);
        if (day > to)
            continue;
        QString label = item.supplier + QStringLiteral(" / ") + item.number;
        if (item.dueDate < from)
            label += QStringLiteral(" / Afat i kaluar");
        rows.push_back({day, label, item.invoiceId, invoiceAccount, item.sale ? item.outstanding : -item.outstanding,
                        0, true});
    }
    for (const ScheduleOccurrence &date : occurrences(from, to)) {
        const RecurringSchedule &plan = date.schedule;
        if (selected.contains(plan.account))
            rows.push_back({date.date, plan.party + QStringLiteral(" / Plan"), plan.id, plan.account,
                            plan.receipt ? plan.amount : -plan.amount, 0, true});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ForecastMovement &a, const ForecastMovement &b) {
        return a.date != b.date ? a.date < b.date : a.sourceId < b.sourceId;
    });

    std::vector<ForecastMovement> movements;
    movements.reserve(rows.size() + 1);
    movements.push_back({from, QStringLiteral("Gjendja e regjistruar në hapje"), QString(), QString(), 0, opening,
                         false});
    qint64 balance = opening;
    for (ForecastMovement &row : rows) {
        balance = signedAdd(balance, row.amount);
        row.balance = balance;
        movements.push_back(std::move(row));
    }
    return movements;
}
