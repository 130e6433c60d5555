/*
 * Creates the ledger tables and triggers in the SQLite database, seeds the chart of accounts, and
 * turns stored invoices into balanced journal entries or exact reversals of them. Posting and
 * reversal follow one path: open a transaction, load the stored invoice, check it and its
 * accounts, build the lines and hand them to insertJournal. That helper writes an unsealed entry
 * with its lines, then seals it with one update, which makes the database check the whole entry
 * again. Once sealed, the entry, its lines, the invoice and the invoice's lines are held by lock
 * triggers, so a correction is a new reversing entry and not an edit.
 */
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
    "CREATE TRIGGER journal_seal_direction BEFORE UPDATE OF sealed ON journal_entries "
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

// Created for UPDATE, then DELETE, in this order.
const storesql::LockTrigger lockTriggers[] = {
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

// These cover what the locks on OLD cannot see: a row inserted under a sealed entry, and a row
// moved there from an unsealed one. In such a move OLD.entry_id still names the draft, so only a
// test on NEW.entry_id catches it; invoice lines need the same pair.
const char *const insertLockTriggers[] = {
    "CREATE TRIGGER lines_lock_INSERT BEFORE INSERT ON journal_lines "
    "WHEN EXISTS(SELECT 1 FROM journal_entries WHERE id=NEW.entry_id AND sealed=1) BEGIN "
    "SELECT RAISE(ABORT,'Posted journal lines are immutable'); END",
    "CREATE TRIGGER lines_lock_move BEFORE UPDATE OF entry_id ON journal_lines "
    "WHEN EXISTS(SELECT 1 FROM journal_entries WHERE id=NEW.entry_id AND sealed=1) BEGIN "
    "SELECT RAISE(ABORT,'Posted journal lines are immutable'); END",
    "CREATE TRIGGER invoice_lines_lock_INSERT BEFORE INSERT ON invoice_lines "
    "WHEN EXISTS(SELECT 1 FROM journal_entries WHERE invoice_id=NEW.invoice_id AND sealed=1) BEGIN "
    "SELECT RAISE(ABORT,'Posted invoice lines are immutable'); END",
    "CREATE TRIGGER invoice_lines_lock_move BEFORE UPDATE OF invoice_id ON invoice_lines "
    "WHEN EXISTS(SELECT 1 FROM journal_entries WHERE invoice_id=NEW.invoice_id AND sealed=1) BEGIN "
    "SELECT RAISE(ABORT,'Posted invoice lines are immutable'); END",
};

// The locks above against INSERT OR REPLACE, over every unique key: an entry's id, its
// reversal_of and an invoice's one posting; an invoice's id; an account's code, where a row
// identical to the stored one passes (INSERT OR IGNORE of a chart entry that exists).
const storesql::LockTrigger replaceLocks[] = {
    {"journal_lock_", " ON journal_entries WHEN "
                      "EXISTS(SELECT 1 FROM journal_entries WHERE id=NEW.id AND sealed=1) "
                      "OR EXISTS(SELECT 1 FROM journal_entries WHERE reversal_of=NEW.reversal_of AND sealed=1) "
                      "OR (NEW.kind='purchase' AND EXISTS(SELECT 1 FROM journal_entries "
                      "WHERE invoice_id=NEW.invoice_id AND kind='purchase' AND sealed=1)) BEGIN "
                      "SELECT RAISE(ABORT,'Posted journals are immutable'); END"},
    {"invoice_lock_", " ON invoices WHEN EXISTS(SELECT 1 FROM journal_entries WHERE invoice_id=NEW.id AND sealed=1) BEGIN "
                      "SELECT RAISE(ABORT,'Fatura e kontabilizuar nuk mund të ndryshohet.'); END"},
    {"account_lock_", " ON accounts WHEN EXISTS(SELECT 1 FROM accounts WHERE code=NEW.code "
                      "AND (name IS NOT NEW.name OR type IS NOT NEW.type)) "
                      "AND EXISTS(SELECT 1 FROM journal_lines WHERE account=NEW.code) BEGIN "
                      "SELECT RAISE(ABORT,'Referenced accounts are immutable'); END"},
};

// The same locks against an update that takes a held row's key, and a new row given its
// rowid; a posted invoice's keys are held beside its fiscal references.
const storesql::KeyLock keyLocks[] = {
    {"journal_lock_", "journal_entries", "r.sealed=1",
     {"r.id=NEW.id", "r.reversal_of=NEW.reversal_of",
      "NEW.kind='purchase' AND r.kind='purchase' AND r.invoice_id=NEW.invoice_id"},
     "Posted journals are immutable"},
    {"lines_lock_", "journal_lines", "EXISTS(SELECT 1 FROM journal_entries WHERE id=r.entry_id AND sealed=1)",
     {"r.entry_id=NEW.entry_id AND r.position=NEW.position", "r.entry_id=NEW.entry_id AND r.account=NEW.account"},
     "Posted journal lines are immutable"},
    {"invoice_lines_lock_", "invoice_lines",
     "EXISTS(SELECT 1 FROM journal_entries WHERE invoice_id=r.invoice_id AND sealed=1)",
     {"r.invoice_id=NEW.invoice_id AND r.position=NEW.position"}, "Posted invoice lines are immutable"},
    {"account_lock_", "accounts", "EXISTS(SELECT 1 FROM journal_lines WHERE account=r.code)", {"r.code=NEW.code"},
     "Referenced accounts are immutable"},
};

// Text is held as pointers to UTF-8 literals, so each value has to go through QString::fromUtf8
// before it is bound; the Albanian names contain non-ASCII letters.
struct SeedAccount {
    const char *code;
    const char *name;
    const char *type;
};

// The types decide which role an account can take in a posting: 1400 is an Asset and can carry the
// recoverable VAT of a purchase, while 2200 is a Liability and can carry the VAT of a sale.
// Changing a type here makes the matching check in postInvoice or postSale refuse the account. An
// edited name reaches only databases that do not have the code yet.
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

// Accepts the exact spelling only, so "asset" is refused. The five names are repeated in the CHECK
// on accounts.type, and both lists have to change together.
bool validAccountType(const QString &type)
{
    static const QStringList types = {QStringLiteral("Asset"), QStringLiteral("Liability"),
                                      QStringLiteral("Equity"), QStringLiteral("Income"),
                                      QStringLiteral("Expense")};
    return types.contains(type, Qt::CaseSensitive);
}

} // namespace

// The invoices table must exist before this runs, since it is altered and referenced here. The
// order matters: the added columns come first because the seal trigger reads invoices.direction,
// then the tables, then their indexes and guards, and the default accounts last. Repeated runs
// keep existing data, because columns are probed first and tables and indexes use IF NOT EXISTS.
void InvoiceRepository::initializeLedgerSchema()
{
    // Older files lack these columns; a current file already has them.
    const bool hasRevision = storesql::hasColumn(db, QStringLiteral("invoices"), QStringLiteral("revision"));
    const bool hasDirection = storesql::hasColumn(db, QStringLiteral("invoices"), QStringLiteral("direction"));
    // SQLite adds a NOT NULL column only with a non-null default. Existing invoices start at
    // revision 0, the value a caller's copy is then compared with when posting.
    if (!hasRevision)
        execute(db, QStringLiteral("ALTER TABLE invoices ADD COLUMN revision INTEGER NOT NULL DEFAULT 0"));
    // Invoices already stored become purchases, so postInvoice accepts them and postSale refuses
    // them.
    if (!hasDirection)
        execute(db, QStringLiteral(
            "ALTER TABLE invoices ADD COLUMN direction TEXT NOT NULL DEFAULT 'purchase' CHECK(direction IN ('purchase','sale'))"));

    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS accounts (code TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "type TEXT NOT NULL CHECK(type IN ('Asset','Liability','Equity','Income','Expense')))"));
    // The kind 'purchase' marks the original posting of an invoice in either direction; postSale
    // writes it too. UNIQUE on reversal_of permits one reversal per entry, while the many postings
    // with NULL there do not collide, because SQLite treats NULLs as distinct in a unique key. The
    // last CHECK ties the two columns together: a reversal must name its original and a posting
    // must not.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS journal_entries (id TEXT PRIMARY KEY, "
        "invoice_id TEXT NOT NULL REFERENCES invoices(id), date TEXT NOT NULL, description TEXT NOT NULL, "
        "kind TEXT NOT NULL CHECK(kind IN ('purchase','reversal')), "
        "reversal_of TEXT UNIQUE REFERENCES journal_entries(id), "
        "sealed INTEGER NOT NULL DEFAULT 0 CHECK(sealed IN (0,1)), "
        "created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%f','now')), "
        "CHECK((kind='purchase' AND reversal_of IS NULL) OR (kind='reversal' AND reversal_of IS NOT NULL)))"));
    // An invoice gets one posting for good. A reversal is added beside the original and does not
    // free this key, so a reversed invoice cannot be posted again.
    execute(db, QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS journal_one_purchase ON journal_entries(invoice_id) WHERE kind='purchase'"));
    // Positions 0 to 2 with the primary key limit an entry to three lines, and no account may
    // appear twice in it. Each line has exactly one non-zero side. Three lines at the upper bound
    // sum to 600000000000000000, well within SQLite's 64-bit integers, so the sums in the seal
    // check cannot overflow.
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
    // A period of the journal, and its newest entries first, are read through their dates.
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS journal_entries_by_date ON journal_entries(date,created_at)"));

    // The seal check fires only on an update of sealed from 0 to 1. An entry inserted as already
    // sealed would bypass it, so such an insert is refused.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER journal_insert_draft BEFORE INSERT ON journal_entries "
        "WHEN NEW.sealed<>0 BEGIN SELECT RAISE(ABORT,'Entries must be assembled before posting'); END"));
    guardSet->addObsolete(QStringLiteral("journal_seal"));
    // For an invoice of 120, a purchase passes with debits of 100 to an Expense and 20 to an Asset
    // and a credit of 120 to a Liability. A sale passes with one Asset debit of 120, one Income
    // credit of 100 and a Liability credit of 20. In both, the credits equal the invoice total. IS
    // NOT compares NULL as a value, so an absent invoice counts as a mismatch instead of making
    // the condition NULL and letting the entry through.
    guardSet->add(QString::fromUtf8(sealTrigger));

    // The sealing update itself passes the entry lock because OLD.sealed is still 0. Afterwards
    // even setting sealed back to 0 is refused, as OLD.sealed is then 1.
    guardSet->addLocks(lockTriggers);
    for (const char *statement : insertLockTriggers)
        guardSet->add(QString::fromUtf8(statement));
    // REPLACE removes the conflicting row without firing its DELETE triggers unless recursive
    // triggers are on, so the DELETE locks alone would not protect a sealed row.
    guardSet->addInsertLocks(replaceLocks);
    // The locks on OLD look at the row being updated, but the row at risk here is another one,
    // called r in the conditions, whose key the update would take.
    guardSet->addKeyLocks(keyLocks);

    // Only missing codes are inserted: the insert guards would refuse a seed over an
    // account in use whose stored name differs.
    QStringList stored;
    {
        // The inner block ends this query before the inserts begin, so no read of accounts stays
        // open while the table is written.
        QSqlQuery chart = storesql::read(db, QStringLiteral("SELECT code FROM accounts"));
        while (chart.next())
            stored << chart.value(0).toString();
    }
    for (const SeedAccount &account : defaultChart) {
        // An account whose code is present keeps its stored name and type, even if they differ
        // from the default chart.
        if (stored.contains(QString::fromUtf8(account.code)))
            continue;
        QSqlQuery insert = prepare(db, QStringLiteral("INSERT OR IGNORE INTO accounts(code,name,type) VALUES(?,?,?)"),
                                   {QString::fromUtf8(account.code), QString::fromUtf8(account.name),
                                    QString::fromUtf8(account.type)});
        run(insert);
    }
}

// Works on a normalized copy: " 10a-1 " is stored as "10A-1". The caller is not handed that form,
// and later lookups such as hasType compare codes exactly, so it has to use the code as accounts()
// returns it. The plain INSERT makes a duplicate code a key conflict and never an overwrite.
void InvoiceRepository::addAccount(const Account &account)
{
    Account normal = account;
    normal.code = normal.code.trimmed().toUpper();
    normal.name = normal.name.trimmed();
    // One leading letter or digit plus up to 19 more characters gives a length of 1 to 20. Only
    // ASCII letters pass, so "Ë" is refused. Trimming beforehand matters, since "$" would also
    // match before a final newline.
    static const QRegularExpression codePattern(QStringLiteral("^[A-Z0-9][A-Z0-9.-]{0,19}$"));
    // The name limit counts UTF-16 units after trimming. The type is not trimmed, so surrounding
    // spaces make it invalid.
    if (!codePattern.match(normal.code).hasMatch() || normal.name.isEmpty() || normal.name.size() > 250
        || !validAccountType(normal.type))
        throw std::invalid_argument("Plotësoni kodin, emrin dhe tipin e llogarisë. Kodi: deri 20 shkronja/numra, pikë ose vizë.");
    QSqlQuery insert = prepare(db, QStringLiteral("INSERT INTO accounts(code,name,type) VALUES(?,?,?)"),
                               {normal.code, normal.name, normal.type});
    run(insert);
}

// Codes sort as text, so "200" comes after "1100". The result is a snapshot; the posting methods
// read it once and check all their accounts against it.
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

#include <QUuid>
#include <functional>

namespace {

// Writes one entry inside the caller's transaction: unsealed, its lines by position, the
// optional extra rows (the purchase VAT review), then the one update that seals it and
// makes the triggers re-check the whole entry.
QString insertJournal(const QSqlDatabase &db, const QString &invoiceId, const QDate &date,
                      const QString &description, const QString &kind, const QString &reversalOf,
                      const std::vector<accounting::JournalLine> &lines, bool vatReviewRequired,
                      const std::function<void(const QString &)> &beforeSeal)
{
    // This runs before the first write, and its only way to refuse the lines is an exception, so a
    // rejected set leaves no rows behind.
    accounting::validateJournal(lines);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // An empty reversalOf is bound as a real NULL, since the table's CHECK would reject an empty
    // string on a posting. Dates are written as yyyy-MM-dd because the triggers compare them as
    // text, and in this form text order is date order.
    QSqlQuery entry = prepare(db, QStringLiteral(
        "INSERT INTO journal_entries(id,invoice_id,date,description,kind,reversal_of,sealed,vat_review_required) VALUES(?,?,?,?,?,?,0,?)"),
        {id, invoiceId, date.toString(QStringLiteral("yyyy-MM-dd")), description, kind,
         reversalOf.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(reversalOf),
         vatReviewRequired ? 1 : 0});
    run(entry);
    // The index becomes the position, starting at 0, so a fourth line would break the table's
    // limit of 2. Lines can be added here only because the entry is still unsealed.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QSqlQuery line = prepare(db, QStringLiteral(
            "INSERT INTO journal_lines(entry_id,position,account,debit,credit) VALUES(?,?,?,?,?)"),
            {id, qint64(i), QString::fromStdString(lines[i].account), qint64(lines[i].debit),
             qint64(lines[i].credit)});
        run(line);
    }
    // The extra rows need the new entry's id and have to be in place before the seal. An empty
    // function is skipped, as for sales and reversals.
    if (beforeSeal)
        beforeSeal(id);
    // This has to be the last write: the trigger counts and sums the lines as they stand now, and
    // the line locks refuse further ones afterwards.
    QSqlQuery seal = prepare(db, QStringLiteral("UPDATE journal_entries SET sealed=1 WHERE id=?"), {id});
    run(seal);
    return id;
}

// Returns the lines in position order, so a reversal keeps the layout of its original. An entry
// without lines gives an empty vector.
std::vector<accounting::JournalLine> readLines(const QSqlDatabase &db, const QString &entryId)
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT account,debit,credit FROM journal_lines WHERE entry_id=? ORDER BY position"), {entryId});
    run(query);
    std::vector<accounting::JournalLine> lines;
    while (query.next())
        lines.push_back({query.value(0).toString().toStdString(), query.value(1).toLongLong(),
                         query.value(2).toLongLong()});
    return lines;
}

// The chart entry of exactly this code, accepted only with one of the allowed types.
bool hasType(const std::vector<Account> &chart, const QString &code, std::initializer_list<const char *> types)
{
    for (const Account &account : chart) {
        if (account.code != code)
            continue;
        for (const char *type : types)
            if (account.type == QLatin1String(type))
                return true;
        // Codes are unique in the chart, so a wrong type on the first match settles the answer. An
        // unknown code also gives false, and callers report both cases alike.
        return false;
    }
    return false;
}

} // namespace

// Posts a stored purchase draft and returns the id of its journal entry. Accounts are checked here
// first so that the user gets a specific message; the seal trigger enforces the same types again
// in the database.
QString InvoiceRepository::postInvoice(const InvoiceDraft &invoice, const PostingOptions &options)
{
    if (invoice.id.isEmpty())
        throw std::invalid_argument("Ruajeni draftin para kontabilizimit.");
    // Loading, checking and writing share one transaction, so the entry and its VAT review are
    // committed together or not at all.
    storesql::Transaction tx(db);
    // Only the stored copy is posted; the caller's copy only names it and its revision.
    const InvoiceDraft stored = load(invoice.id);
    // If the caller opened revision 3 and the stored invoice is now at 4, the user would be
    // posting content they have not seen.
    if (invoice.revision != stored.revision)
        throw std::runtime_error("Fatura ka ndryshuar. Hapeni përsëri para kontabilizimit.");
    if (stored.status != invoicestatus::draft)
        throw std::runtime_error("Fatura është kontabilizuar tashmë.");
    // Sales have to go through postSale: the seal trigger picks its account rules by the stored
    // direction, and these purchase lines would not meet the rules for a sale.
    if (stored.direction == InvoiceDirection::Sale)
        throw std::invalid_argument("Kjo është faturë shitjeje.");

    const std::vector<Account> chart = accounts();
    const auto require = [&chart](const QString &code, std::initializer_list<const char *> types) {
        if (!hasType(chart, code, types))
            throw std::invalid_argument("Llogaria e zgjedhur nuk ka tipin e duhur për këtë regjistrim.");
    };
    // The cost side may be an expense such as 6000 or an asset such as the inventory account 1300.
    // The trigger allows the same two types on purchase debits.
    require(options.costAccount, {"Expense", "Asset"});
    require(options.payableAccount, {"Liability"});
    const PurchaseVatReview review = preparePurchaseVatReview(stored, options);
    // With no recoverable VAT the VAT account is not checked here, so the choice matters only when
    // there is an amount to recover.
    if (review.recoverableVat > 0)
        require(options.vatAccount, {"Asset"});

    const std::vector<accounting::JournalLine> lines = accounting::purchaseJournalWithRecovery(
        review.totals, options.costAccount.toStdString(), options.payableAccount.toStdString(),
        options.vatAccount.toStdString(), review.recoverableVat);
    // The review is saved through the callback because the entry id is created inside
    // insertJournal. Capturing it by reference works since the callback runs before that call
    // returns.
    const QString id = insertJournal(
        db, stored.id, stored.date, QStringLiteral("Blerje ") + stored.number + QStringLiteral(" / ") + stored.supplier,
        QStringLiteral("purchase"), QString(), lines, true,
        [this, &review](const QString &entryId) { savePurchaseVatReview(entryId, review); });
    tx.commit();
    return id;
}

// Posts a stored sale draft with one receivable debit against revenue and, where charged, VAT. It
// shares insertJournal and the single-posting index with purchases, and the invoice's direction
// alone selects the sale rules at the seal.
QString InvoiceRepository::postSale(const InvoiceDraft &invoice, const SalesPostingOptions &options)
{
    if (invoice.id.isEmpty())
        throw std::invalid_argument("Ruajeni draftin para kontabilizimit.");
    storesql::Transaction tx(db);
    const InvoiceDraft stored = load(invoice.id);
    // One message covers three cases: an invoice that is not a sale, one that is no longer a
    // draft, and a caller's copy with an outdated revision.
    if (stored.direction != InvoiceDirection::Sale || stored.status != invoicestatus::draft
        || invoice.revision != stored.revision)
        throw std::runtime_error("Fatura e shitjes ka ndryshuar ose është kontabilizuar tashmë.");
    // Totals are recalculated from the stored lines, while the seal trigger compares the credits
    // with the total stored on the invoice. If the two disagree, the entry cannot be sealed.
    const accounting::Totals totals = accounting::calculate(stored.lines);
    const std::vector<Account> chart = accounts();
    constexpr const char *wrongType = "Llogaria e zgjedhur nuk ka tipin e duhur.";
    if (!hasType(chart, options.receivableAccount, {"Asset"}))
        throw std::invalid_argument(wrongType);
    // The type check alone would accept cash 1000 or bank 1100, which are Assets just like the
    // customer account 1200, so cash accounts are excluded by code.
    for (const CashAccount &cash : cashAccounts(true))
        if (cash.code == options.receivableAccount)
            throw std::invalid_argument("Përdorni një llogari të arkëtueshme, jo arkën ose bankën.");
    // A sale with zero VAT posts without a valid VAT account; any VAT above zero requires a
    // Liability.
    if (!hasType(chart, options.revenueAccount, {"Income"})
        || (totals.vat > 0 && !hasType(chart, options.vatAccount, {"Liability"})))
        throw std::invalid_argument(wrongType);

    const std::vector<accounting::JournalLine> lines = accounting::saleJournal(
        totals, options.receivableAccount.toStdString(), options.revenueAccount.toStdString(),
        options.vatAccount.toStdString());
    // The kind is "purchase" for a sale as well, because the single-posting index, the seal checks
    // and the lookup in reverseInvoice all find the original posting by it.
    const QString id = insertJournal(
        db, stored.id, stored.date, QStringLiteral("Shitje ") + stored.number + QStringLiteral(" / ") + stored.supplier,
        QStringLiteral("purchase"), QString(), lines, false, {});
    tx.commit();
    return id;
}

// Cancels a posted invoice by adding a mirrored entry and leaves the original untouched. Dependent
// records have to be undone first: stock movements, then active payments. The reversal date may
// not precede any of that history or the posting itself.
QString InvoiceRepository::reverseInvoice(const QString &invoiceId, const QDate &date, const QString &reason)
{
    // The length limit counts the reason as given, including outer spaces, though it is stored
    // trimmed.
    if (!storesql::storableDate(date) || reason.trimmed().isEmpty() || reason.size() > 1000)
        throw std::invalid_argument("Jepni një datë të vlefshme dhe arsyen e stornimit (deri 1000 karaktere).");
    storesql::Transaction tx(db);
    const InvoiceDraft invoice = load(invoiceId);
    if (invoice.status != invoicestatus::posted)
        throw std::runtime_error("Vetëm një faturë e kontabilizuar mund të stornohet një herë.");
    // An event with an empty reversalOf is an original movement and must already be reversed.
    // Reversing events go straight to the date test: if stock was returned on day 12, the invoice
    // can be reversed on day 12 or later, but not on day 11.
    for (const InvoiceStockEvent &event : invoiceStockEvents(invoiceId)) {
        if (event.reversalOf.isEmpty() && !event.reversed)
            throw std::invalid_argument("Stornoni fillimisht lëvizjen e stokut.");
        if (event.date > date)
            throw std::invalid_argument("Data nuk mund të paraprijë historikun e stokut.");
    }
    const PaymentSummary summary = paymentSummary(invoiceId);
    if (summary.paid > 0)
        throw std::runtime_error("Stornoni pagesat aktive para stornimit të faturës.");
    // The last activity date is consulted only when there are payment movements, and a reversal on
    // that same day is accepted.
    if (summary.movements > 0 && summary.lastActivity > date)
        throw std::invalid_argument(
            "Data e stornimit duhet të jetë pas ose në datën e pagesës/stornimit të fundit.");

    QString postingId;
    QDate postingDate;
    {
        // The partial unique index allows at most one such row, so reading the first result is
        // enough. The block closes the query before the reversal is written.
        QSqlQuery posting = prepare(db, QStringLiteral(
            "SELECT id,date FROM journal_entries WHERE invoice_id=? AND kind='purchase' AND sealed=1"), {invoiceId});
        run(posting);
        if (!posting.next())
            throw std::runtime_error("Regjistrimi origjinal nuk u gjet.");
        postingId = posting.value(0).toString();
        postingDate = QDate::fromString(posting.value(1).toString(), QStringLiteral("yyyy-MM-dd"));
    }
    // The seal trigger enforces the same order of dates; testing it here gives the user a clear
    // message before anything is written.
    if (date < postingDate)
        throw std::invalid_argument("Data e stornimit nuk mund të jetë para kontabilizimit.");

    std::vector<accounting::JournalLine> lines = readLines(db, postingId);
    // Debits of 100 to 6000 and 20 to 1400 with a credit of 120 to 2100 become credits of 100 and
    // 20 and a debit of 120. The trigger demands the same number of lines and a mirrored line for
    // each, so lines must not be merged, dropped or changed here. Account types are not tested
    // again, since those rules apply only to original postings.
    for (accounting::JournalLine &line : lines)
        std::swap(line.debit, line.credit);
    const QString id = insertJournal(db, invoiceId, date, reason.trimmed(), QStringLiteral("reversal"), postingId,
                                     lines, false, {});
    tx.commit();
    return id;
}
