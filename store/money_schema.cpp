/*
 * Creates the tables for cash entries, settlement groups and payment schedules and hands guardSet
 * the triggers that protect them. Cash entries and settlement groups share one life cycle: the
 * head row is inserted with sealed=0, its lines or members follow, and an update of sealed to 1
 * closes it, after which the triggers refuse changes. The trigger texts and lock tables come first
 * as constants; initializeMoneySchema() then runs the statements and passes the constants on. Rows
 * are guarded against several ways in: plain updates and deletes, an INSERT OR REPLACE over a key,
 * and an update or a rowid that takes the place of a held row.
 */
#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QSqlQuery>
#include <stdexcept>

// The money subject's tables and the triggers that guard them.

namespace {


using storesql::execute;
using storesql::prepare;
using storesql::run;
using storesql::Transaction;

using storesql::LockTrigger;

// Each pair is a name prefix and the trigger's text from ON onwards; the bodies read OLD, which
// SQLite offers to update and delete triggers. The entry's lock asks for OLD.sealed=1, so the
// sealing update from 0 to 1 passes and a later change does not. A line has no flag of its own and
// asks its entry. An account is locked as soon as one cash line names it, even a line of an entry
// that is still open.
const LockTrigger cashLocks[] = {
    {"cash_entry_", " ON cash_entries WHEN OLD.sealed=1 BEGIN "
                    "SELECT RAISE(ABORT,'Posted cash entries are immutable'); END"},
    {"cash_line_", " ON cash_lines WHEN EXISTS(SELECT 1 FROM cash_entries WHERE id=OLD.entry_id AND sealed=1) BEGIN "
                   "SELECT RAISE(ABORT,'Posted cash lines are immutable'); END"},
    {"cash_account_", " ON accounts WHEN EXISTS(SELECT 1 FROM cash_lines WHERE account=OLD.code) BEGIN "
                      "SELECT RAISE(ABORT,'Referenced accounts are immutable'); END"},
};

// A group may change while its sealed is 0, but the member trigger has no WHEN: a member row is
// fixed from its insertion, even while its group is open. A member added by mistake can therefore
// only go with a rollback of the transaction that added it.
const LockTrigger settlementLocks[] = {
    {"settlement_group_", " ON settlement_groups WHEN OLD.sealed=1 BEGIN "
                          "SELECT RAISE(ABORT,'Posted settlement groups are immutable'); END"},
    {"settlement_member_", " ON settlement_members BEGIN "
                           "SELECT RAISE(ABORT,'Posted allocations are immutable'); END"},
};

// Without a WHEN the lock holds for each row from its insertion, so an occurrence stored with a
// null invoice_id cannot be given its invoice by a later update.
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

// These bodies read NEW and look for a stored row under the same key. They are needed beside the
// locks on OLD because REPLACE removes the conflicting row by itself, and SQLite fires delete
// triggers for that removal only with recursive_triggers on. For members the key is payment_id
// alone, so a payment cannot be carried over to another group by replacing its row.
const LockTrigger settlementReplaceLocks[] = {
    {"settlement_group_lock_", " ON settlement_groups WHEN EXISTS(SELECT 1 FROM settlement_groups "
                               "WHERE id=NEW.id AND sealed=1) BEGIN "
                               "SELECT RAISE(ABORT,'Posted settlement groups are immutable'); END"},
    {"settlement_member_lock_", " ON settlement_members WHEN EXISTS(SELECT 1 FROM settlement_members "
                                "WHERE payment_id=NEW.payment_id) BEGIN "
                                "SELECT RAISE(ABORT,'Posted allocations are immutable'); END"},
};

// A second insert for the same schedule and date stops here with this message instead of a key
// conflict, so a date is recorded once per schedule. The same date under another schedule_id
// passes.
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

// Needed beside the foreign keys: cash_lines and payment_entries reference accounts, not
// cash_accounts, so no foreign key of theirs would stop the removal of a cash account they name.
// cashAccountKeyLocks repeats the same six lookups with r for OLD; a table added to one list
// belongs in the other too.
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

// In a key lock r is the stored row: the third field says when it is held, the fourth by which
// keys another row could take its place. The members have neither, which fits a table where
// settlementLocks refuses updates outright, so that no update can take a key.
const storesql::KeyLock settlementKeyLocks[] = {
    {"settlement_group_", "settlement_groups", "r.sealed=1", {"r.id=NEW.id"},
     "Posted settlement groups are immutable"},
    {"settlement_member_", "settlement_members", "", {}, "Posted allocations are immutable"},
};

// As with the members, updates are refused by scheduleLocks already. What is left is an insert
// that names the rowid of a stored occurrence: a REPLACE would push that row out although schedule
// and date differ.
const storesql::KeyLock scheduleKeyLocks[] = {
    {"schedule_history_", "schedule_occurrences", "", {}, "Schedule history is immutable"},
};

// Covers a cash account in use being displaced by another row that takes its code, where
// cashAccountInUse covers its deletion.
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

} // namespace

// Can run on a new database and on a filled one: tables and indexes are created IF NOT EXISTS and
// the seed is skipped when it is there. For the same reason a column or CHECK changed in these
// texts has no effect on a table that already exists; that needs a migration such as the one in
// initializePaymentSchema().
void InvoiceRepository::initializeMoneySchema()
{
    // A cash account extends a chart account and shares its code. An account no longer wanted is
    // switched off through active rather than deleted: the payment trigger asks for active=1 on a
    // new payment but accepts an inactive account on a reversal.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cash_accounts(code TEXT PRIMARY KEY REFERENCES accounts(code), "
        "kind TEXT NOT NULL CHECK(kind IN ('bank','cash')), active INTEGER NOT NULL CHECK(active IN(0,1)))"));
    // Only missing codes are inserted: the kind guard would refuse a seed over a stored
    // account of the other kind. A book that has both is not written to at all.
    bool seeded = false;
    {
        // The inner block ends this read before the insert below writes to the same table.
        QSqlQuery stored = storesql::read(db, QStringLiteral(
            "SELECT COUNT(*) FROM cash_accounts WHERE code IN ('1000','1100')"));
        // code is the primary key, so the count is 2 exactly when both codes are stored, whatever
        // their kinds. With '1000' alone it is 1; the insert then runs, and its WHERE leaves just
        // '1100' to add.
        seeded = stored.next() && stored.value(0).toInt() == 2;
    }
    if (!seeded)
        execute(db, QStringLiteral(
            "INSERT OR IGNORE INTO cash_accounts(code,kind,active) SELECT column1,column2,1 "
            "FROM (VALUES('1000','cash'),('1100','bank')) WHERE column1 NOT IN (SELECT code FROM cash_accounts)"));
    // The last CHECK compares two truth values: an 'expense' with a reversal_of gives 0=1 and is
    // refused, as is a 'cash_reversal' without one. UNIQUE on reversal_of allows one reversal per
    // entry, while the nulls of ordinary entries do not clash. An amount may be negative but not
    // zero.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cash_entries(id TEXT PRIMARY KEY, date TEXT NOT NULL, "
        "kind TEXT NOT NULL CHECK(kind IN('opening','expense','income','transfer','cash_reversal')), "
        "account TEXT NOT NULL REFERENCES cash_accounts(code), destination TEXT NOT NULL REFERENCES accounts(code), "
        "reference TEXT NOT NULL, party TEXT NOT NULL, "
        "amount INTEGER NOT NULL CHECK(amount<>0 AND amount BETWEEN -200000000000000000 AND 200000000000000000), "
        "reversal_of TEXT UNIQUE REFERENCES cash_entries(id), "
        "sealed INTEGER NOT NULL DEFAULT 0 CHECK(sealed IN(0,1)), "
        "CHECK(account<>destination), CHECK((kind='cash_reversal')=(reversal_of IS NOT NULL)))"));
    // A line is either a debit or a credit: (500,0) passes, (500,500) and (0,0) fail.
    // UNIQUE(entry_id,account) gives an entry one line per account, and the reversal test in
    // cash_seal depends on it: with equal line counts, a match for each line by account makes the
    // two sets mirror each other.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cash_lines(entry_id TEXT NOT NULL REFERENCES cash_entries(id), "
        "position INTEGER NOT NULL CHECK(position BETWEEN 0 AND 1000), account TEXT NOT NULL REFERENCES accounts(code), "
        "description TEXT NOT NULL, debit INTEGER NOT NULL, credit INTEGER NOT NULL, "
        "PRIMARY KEY(entry_id,position), UNIQUE(entry_id,account), "
        "CHECK((debit>0 AND credit=0) OR (credit>0 AND debit=0)), "
        "CHECK(debit BETWEEN 0 AND 200000000000000000 AND credit BETWEEN 0 AND 200000000000000000))"));
    // Sealing asks for at least two lines whose sums agree: debit 500 against credits 300 and 200
    // gives 0 and passes. The count is tested separately because SUM over no lines is null, which
    // would not trip the comparison. A reversal keeps its source's account, destination and amount
    // and swaps debit and credit in the lines. An update that leaves sealed at 0 is refused as
    // well.
    guardSet->add(QString::fromUtf8(cashSeal));
    // An entry inserted as sealed would escape cash_seal, which hangs on the update of sealed.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER cash_insert BEFORE INSERT ON cash_entries WHEN NEW.sealed<>0 BEGIN "
        "SELECT RAISE(ABORT,'Assemble entry before posting'); END"));
    guardSet->addLocks(cashLocks);
    // The lock in cashLocks reads OLD and so cannot see a new line; without this trigger a line
    // added to a sealed entry would upset its balance.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER cash_line_insert BEFORE INSERT ON cash_lines "
        "WHEN EXISTS(SELECT 1 FROM cash_entries WHERE id=NEW.entry_id AND sealed=1) BEGIN "
        "SELECT RAISE(ABORT,'Posted cash lines are immutable'); END"));
    // cashLocks asks the entry a line leaves, this trigger the entry it arrives at. Moving a line
    // from an open entry to a sealed one passes the first and is stopped here.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER cash_line_move BEFORE UPDATE OF entry_id ON cash_lines "
        "WHEN EXISTS(SELECT 1 FROM cash_entries WHERE id=NEW.entry_id AND sealed=1) BEGIN "
        "SELECT RAISE(ABORT,'Posted cash lines are immutable'); END"));

    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS settlement_groups(id TEXT PRIMARY KEY, reference TEXT NOT NULL, "
        "sealed INTEGER NOT NULL DEFAULT 0 CHECK(sealed IN(0,1)))"));
    // payment_id as the primary key puts a payment into at most one group; reversePayment() looks
    // it up here to refuse reversing a member alone.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS settlement_members(payment_id TEXT PRIMARY KEY REFERENCES payment_entries(id), "
        "group_id TEXT NOT NULL REFERENCES settlement_groups(id))"));
    // As with cash entries, a group inserted as sealed would skip the check made when it is
    // sealed.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER settlement_group_insert BEFORE INSERT ON settlement_groups "
        "WHEN NEW.sealed<>0 BEGIN SELECT RAISE(ABORT,'Assemble settlement before posting'); END"));
    // Tests for at least one member and compares no amounts. Unlike cash_seal it lets an update
    // pass that leaves sealed at 0.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER settlement_group_seal BEFORE UPDATE OF sealed ON settlement_groups "
        "WHEN OLD.sealed=0 AND NEW.sealed=1 AND NOT EXISTS(SELECT 1 FROM settlement_members WHERE group_id=NEW.id) "
        "BEGIN SELECT RAISE(ABORT,'Empty settlement group'); END"));
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER settlement_member_insert BEFORE INSERT ON settlement_members "
        "WHEN EXISTS(SELECT 1 FROM settlement_groups WHERE id=NEW.group_id AND sealed=1) BEGIN "
        "SELECT RAISE(ABORT,'Posted allocations are immutable'); END"));
    // The three calls belong together: the first guards the stored row against update and delete,
    // the second against an insert under its key, the third against losing its key or rowid to
    // another row.
    guardSet->addLocks(settlementLocks);
    guardSet->addInsertLocks(settlementReplaceLocks);
    guardSet->addKeyLocks(settlementKeyLocks);

    // end_date may be null, unlike first_date. No lock is set on the schedules themselves, so a
    // plan stays editable while its recorded occurrences do not.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS schedules(id TEXT PRIMARY KEY, party TEXT NOT NULL, "
        "account TEXT NOT NULL REFERENCES cash_accounts(code), method TEXT NOT NULL, note TEXT NOT NULL, "
        "first_date TEXT NOT NULL, end_date TEXT, months INTEGER NOT NULL CHECK(months BETWEEN 1 AND 120), "
        "receipt INTEGER NOT NULL CHECK(receipt IN(0,1)), estimated INTEGER NOT NULL CHECK(estimated IN(0,1)), "
        "active INTEGER NOT NULL CHECK(active IN(0,1)), "
        "amount INTEGER NOT NULL CHECK(amount BETWEEN 1 AND 200000000000000000), revision INTEGER NOT NULL)"));
    // Only the position is unique within a schedule, so, unlike in cash_lines, one account may
    // appear on several rows of the same plan.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS schedule_allocations(schedule_id TEXT NOT NULL REFERENCES schedules(id), "
        "position INTEGER NOT NULL, account TEXT NOT NULL REFERENCES accounts(code), description TEXT NOT NULL, "
        "amount INTEGER NOT NULL CHECK(amount>0), PRIMARY KEY(schedule_id,position))"));
    // invoice_id may be null: a date can be recorded without an invoice.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS schedule_occurrences(schedule_id TEXT NOT NULL REFERENCES schedules(id), "
        "date TEXT NOT NULL, invoice_id TEXT REFERENCES invoices(id), PRIMARY KEY(schedule_id,date))"));
    guardSet->addLocks(scheduleLocks);
    guardSet->addInsertLocks(scheduleReplaceLocks);
    guardSet->addKeyLocks(scheduleKeyLocks);

    // Covers a change of type in place. The same rule for a REPLACE stands in cashReplaceLocks,
    // and for an update that takes over a cash account's code in cashAccountTypeKey; a change to
    // the rule has to reach all three.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER cash_account_type BEFORE UPDATE OF type ON accounts "
        "WHEN NEW.type<>'Asset' AND EXISTS(SELECT 1 FROM cash_accounts WHERE code=OLD.code) BEGIN "
        "SELECT RAISE(ABORT,'Cash accounts must remain assets'); END"));
    guardSet->addInsertLocks(cashReplaceLocks);
    guardSet->addKeyLocks(cashKeyLocks);
    guardSet->add(QString::fromUtf8(cashAccountTypeKey));
    // The messages hold letters such as ë, so the texts are read as UTF-8 to reach the user
    // intact.
    guardSet->add(QString::fromUtf8(cashAccountKind));
    guardSet->add(QString::fromUtf8(cashAccountInUse));
    guardSet->addInsertLocks(cashAccountReplaceLocks);
    guardSet->addKeyLocks(cashAccountKeyLocks);
    // A register reads the entries with a line on its account, a group reversal its members.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS cash_lines_account ON cash_lines(account)"));
    // The journal list reads a date's cash entries by id, the newest dates first.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS cash_entries_by_date ON cash_entries(date DESC,id)"));
    // The primary key leads from a payment to its group; this index serves the other way, used by
    // groupPayments() and by the member test of settlement_group_seal.
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS settlement_members_group ON settlement_members(group_id)"));
}
