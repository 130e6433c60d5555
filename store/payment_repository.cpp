/*
 * Keeps invoice payments and receipts as rows that are added but not changed: a payment is undone
 * by a second row naming it in reversal_of, and both then drop out of the paid sum.
 * initializePaymentSchema() sets up the table and triggers that hold these rules in the database
 * as well. Rows are read through readPayments(), which sorts them and marks the reversed ones;
 * paymentSummary() and payableInvoices() work out from them what is still open. recordSettlement()
 * and reversePayment() check against that summary inside a transaction before insert() writes.
 */
#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <stdexcept>

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;

// The columns and constraints of the current layout; it must never contain the text the
// migration looks for in the older one.
const char *const paymentColumns =
    " (id TEXT PRIMARY KEY, invoice_id TEXT NOT NULL REFERENCES invoices(id), date TEXT NOT NULL, "
    "description TEXT NOT NULL, amount INTEGER NOT NULL CHECK(amount BETWEEN 1 AND 200000000000000000), "
    "cash_account TEXT NOT NULL REFERENCES accounts(code), "
    "liability_account TEXT NOT NULL REFERENCES accounts(code), "
    "reversal_of TEXT UNIQUE REFERENCES payment_entries(id), "
    "created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%f','now')), "
    "CHECK(cash_account<>liability_account))";

// "+p.reversal_of" keeps the planner on payment_invoice: the unique index on reversal_of
// would otherwise be chosen for IS NULL, which matches nearly every row of the books.
const char *const directionTrigger =
    "CREATE TRIGGER settlement_validate_direction BEFORE INSERT ON payment_entries BEGIN "
    "SELECT RAISE(ABORT,'Pagesa kërkon një faturë të kontabilizuar dhe të pastornuar.') WHERE "
    "NOT EXISTS(SELECT 1 FROM journal_entries WHERE invoice_id=NEW.invoice_id AND kind='purchase' AND sealed=1) "
    "OR EXISTS(SELECT 1 FROM journal_entries WHERE invoice_id=NEW.invoice_id AND kind='reversal' AND sealed=1); "
    "SELECT RAISE(ABORT,'Data duhet të jetë pas ose në datën e veprimit të fundit.') WHERE "
    "NEW.date<(SELECT date FROM invoices WHERE id=NEW.invoice_id) "
    "OR NEW.date<COALESCE((SELECT MAX(date) FROM payment_entries WHERE invoice_id=NEW.invoice_id),''); "
    "SELECT RAISE(ABORT,'Llogari e pavlefshme arke ose banke.') WHERE "
    "(NEW.reversal_of IS NULL AND NOT EXISTS(SELECT 1 FROM cash_accounts WHERE code=NEW.cash_account AND active=1)) "
    "OR (NEW.reversal_of IS NOT NULL AND NOT EXISTS(SELECT 1 FROM cash_accounts WHERE code=NEW.cash_account)); "
    "SELECT RAISE(ABORT,'Përdorni llogarinë origjinale të faturës.') WHERE NOT EXISTS("
    "SELECT 1 FROM journal_entries j JOIN journal_lines l ON l.entry_id=j.id JOIN accounts a ON a.code=l.account "
    "JOIN invoices i ON i.id=j.invoice_id WHERE j.invoice_id=NEW.invoice_id AND j.kind='purchase' AND j.sealed=1 "
    "AND l.account=NEW.liability_account AND ((i.direction='purchase' AND l.credit>0 AND a.type='Liability') "
    "OR (i.direction='sale' AND l.debit>0 AND a.type='Asset' "
    "AND NOT EXISTS(SELECT 1 FROM cash_accounts c WHERE c.code=l.account)))); "
    "SELECT RAISE(ABORT,'Pagesa tejkalon detyrimin e mbetur.') WHERE NEW.reversal_of IS NULL "
    "AND NEW.amount+COALESCE((SELECT SUM(p.amount) FROM payment_entries p WHERE p.invoice_id=NEW.invoice_id "
    "AND +p.reversal_of IS NULL AND NOT EXISTS(SELECT 1 FROM payment_entries r WHERE r.reversal_of=p.id)),0)"
    ">(SELECT total FROM invoices WHERE id=NEW.invoice_id); "
    "SELECT RAISE(ABORT,'Stornimi duhet të përputhet me pagesën origjinale.') WHERE NEW.reversal_of IS NOT NULL "
    "AND NOT EXISTS(SELECT 1 FROM payment_entries o WHERE o.id=NEW.reversal_of AND o.reversal_of IS NULL "
    "AND o.invoice_id=NEW.invoice_id AND o.amount=NEW.amount AND o.cash_account=NEW.cash_account "
    "AND o.liability_account=NEW.liability_account AND o.date<=NEW.date); "
    "END";

// Fires when the journal entry that reverses an invoice is sealed. Each ordinary payment of the
// invoice must have its reversal by then, and the entry may not be dated before the latest payment
// row, reversals included. This guards the order from the invoice's side, where
// settlement_validate_direction guards it from the payment's.
const char *const invoiceReversalTrigger =
    "CREATE TRIGGER invoice_reversal_payments BEFORE UPDATE OF sealed ON journal_entries "
    "WHEN OLD.sealed=0 AND NEW.sealed=1 AND NEW.kind='reversal' BEGIN "
    "SELECT RAISE(ABORT,'Stornoni pagesat aktive para faturës.') WHERE EXISTS("
    "SELECT 1 FROM payment_entries p WHERE p.invoice_id=NEW.invoice_id AND +p.reversal_of IS NULL "
    "AND NOT EXISTS(SELECT 1 FROM payment_entries r WHERE r.reversal_of=p.id)); "
    "SELECT RAISE(ABORT,'Stornimi i faturës nuk mund të paraprijë historikun e pagesave.') WHERE "
    "NEW.date<COALESCE((SELECT MAX(date) FROM payment_entries WHERE invoice_id=NEW.invoice_id),''); "
    "END";

// A payment's own columns, then its invoice's (taken from the invoice headings instead
// where every row is read), then, where asked, whether another row reverses it.
// The texts come as their stored bytes (storesql::storedText()).
const char *const ownColumns =
    "SELECT CAST(p.id AS BLOB),CAST(p.invoice_id AS BLOB),CAST(p.date AS BLOB),CAST(p.description AS BLOB),p.amount,"
    "CAST(p.cash_account AS BLOB),CAST(p.liability_account AS BLOB),p.reversal_of,CAST(p.created_at AS BLOB),p.rowid";
// These become columns 10 to 13, after the ten of ownColumns (0 to 9). readPayments() reads by
// number, so a column put in between shifts the ones behind it.
const char *const invoiceColumns = ",i.number,i.supplier,i.direction='sale',i.nipt";
// Becomes column 14, which readPayments() reads under Reversals::Asked.
const char *const reversedColumn = ",EXISTS(SELECT 1 FROM payment_entries r WHERE r.reversal_of=p.id)";
const char *const listFrom = " FROM payment_entries p JOIN invoices i ON i.id=p.invoice_id ";

// Whether another row reverses a row read: asked of the database, or, where a row's
// reversal is always among the rows read, taken from them. A reversal shares the invoice
// and both accounts of the row it reverses, so this holds for the whole table, for one
// invoice's rows and for an account's rows, and saves a lookup per row.
enum class Reversals { Asked, AmongRows };

// The same Reversals value must go to readPayments(): a statement built for AmongRows has no
// column 14 for Asked to read. `rest` is SQL from WHERE onwards; its ? markers are bound by the
// caller.
QString listQuery(Reversals reversals, const QString &rest)
{
    return QString::fromUtf8(ownColumns) + QString::fromUtf8(invoiceColumns)
           + (reversals == Reversals::Asked ? QString::fromUtf8(reversedColumn) : QString())
           + QString::fromUtf8(listFrom) + rest;
}

// Newest first: by date, then creation time, then row, each descending. The rows are
// sorted here, not by the statement, whose sorter would have to carry every column. The
// day number orders "yyyy-MM-dd" texts as the database does; the creation times are ASCII
// and compare as its bytes. With `headings` the statement reads the payment's own columns
// only and each row takes its invoice's from the headings; a row whose invoice is missing
// is left out, as the join leaves it out.
std::vector<Payment> readPayments(QSqlQuery &query, Reversals reversals,
                                  const QHash<QString, InvoiceRepository::InvoiceHeading> *headings = nullptr)
{
    // Has to be set before the statement runs. The rows are walked once, so the query need not
    // cache them for going back.
    query.setForwardOnly(true);
    run(query);
    // The sort key of a row stands at the same position in keys as the row in read. Both are
    // filled together near the end of the loop, after the skip for a missing heading, so the
    // positions stay in step.
    struct Key {
        qint64 day;
        QByteArray created;
        qint64 row;
    };
    std::vector<Payment> read;
    std::vector<Key> keys;
    QSet<QString> reversedIds;
    // The few account codes, and with the headings the invoice ids, are held once for all
    // rows: a whole read keeps many rows.
    QHash<QByteArray, QString> codes;
    // The map is keyed by the raw bytes, so a code seen before costs a lookup and no decoding. The
    // QString returned shares its text with the one in the map.
    const auto code = [&codes](const QVariant &bytes) {
        const QByteArray key = bytes.toByteArray();
        auto found = codes.constFind(key);
        if (found == codes.constEnd())
            found = codes.insert(key, storesql::storedText(bytes));
        return found.value();
    };
    while (query.next()) {
        Payment p;
        p.invoiceId = storesql::storedText(query.value(1));
        if (headings) {
            const auto heading = headings->constFind(p.invoiceId);
            if (heading == headings->constEnd())
                continue;
            // Takes the hash's own copy of the id in place of the text just decoded, so that all
            // payments of an invoice share one string.
            p.invoiceId = heading.key();
            p.invoiceNumber = heading->number;
            p.supplier = heading->supplier;
            p.sale = heading->sale;
            p.nipt = heading->nipt;
        } else {
            // Columns 10 to 13 exist just in statements built by listQuery(); everyPayment()
            // leaves them out and passes headings instead.
            p.invoiceNumber = query.value(10).toString();
            p.supplier = query.value(11).toString();
            p.sale = query.value(12).toLongLong() == 1;
            p.nipt = query.value(13).toString();
        }
        p.id = storesql::storedText(query.value(0));
        p.date = storesql::storedDate(query.value(2));
        p.description = storesql::storedText(query.value(3));
        p.amount = query.value(4).toLongLong();
        p.cashAccount = code(query.value(5));
        p.liabilityAccount = code(query.value(6));
        p.reversalOf = query.value(7).isNull() ? QString() : query.value(7).toString();
        // The rowid is the last part of the key because two payments can carry the same creation
        // time.
        keys.push_back({p.date.toJulianDay(), query.value(8).toByteArray(), query.value(9).toLongLong()});
        // Under AmongRows the mark cannot be set yet, as a reversal may be read before or after
        // the row it reverses. The ids named in reversal_of are collected and applied once all
        // rows are in.
        if (reversals == Reversals::Asked)
            p.reversed = query.value(14).toLongLong() != 0;
        else if (!p.reversalOf.isEmpty())
            reversedIds.insert(p.reversalOf);
        read.push_back(std::move(p));
    }
    // With payment P and its reversal R read, the set holds P's id: P becomes reversed and R does
    // not, since no row names R.
    if (reversals == Reversals::AmongRows)
        for (Payment &p : read)
            p.reversed = reversedIds.contains(p.id);
    // Positions are sorted instead of the records, so the sort moves small numbers and each
    // payment is moved once at the end.
    std::vector<std::size_t> order(read.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Returns true when a belongs before b, so "greater" puts the newest first. Rowids are unique,
    // which gives a definite order even for rows of the same day and time.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Key &x = keys[a];
        const Key &y = keys[b];
        if (x.day != y.day)
            return x.day > y.day;
        if (x.created != y.created)
            return x.created > y.created;
        return x.row > y.row;
    });
    std::vector<Payment> rows;
    rows.reserve(read.size());
    // order holds each position once, so no record is moved from twice; read is spent after this
    // loop.
    for (const std::size_t i : order)
        rows.push_back(std::move(read[i]));
    return rows;
}

// Writes the row and returns its new id without checking anything itself: both callers validate
// first and hold the transaction, and settlement_validate_direction tests the row again.
// created_at is left to the column's default, the database's UTC time with fractions of a second,
// which orders payments of one day.
QString insert(const QSqlDatabase &db, const QString &invoiceId, qint64 amount, const QString &cashAccount,
               const QString &liabilityAccount, const QDate &date, const QString &description,
               const QString &reversalOf)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString text = description.trimmed();
    // An ordinary payment must get a null reversal_of. A stored empty text would count as a
    // reversal in the trigger, fail the foreign key and clash with the next one under UNIQUE.
    QSqlQuery query = prepare(db, QStringLiteral(
        "INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account,reversal_of) VALUES(?,?,?,?,?,?,?,?)"),
        {id, invoiceId, date.toString(QStringLiteral("yyyy-MM-dd")), storesql::text(text),
         amount, cashAccount, liabilityAccount,
         reversalOf.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(reversalOf)});
    run(query);
    return id;
}

bool isCashAccount(const std::vector<CashAccount> &accounts, const QString &code)
{
    for (const CashAccount &account : accounts)
        if (account.code == code)
            return true;
    return false;
}

} // namespace

// Brings an older table to the current layout first, then creates the table if there is none, then
// the indexes, and hands the triggers to guardSet. The indexes have to follow the migration, since
// dropping the old table drops its indexes too.
void InvoiceRepository::initializePaymentSchema()
{
    bool older = false;
    {
        // sqlite_schema keeps the CREATE text of the table, and the older layout is known by a
        // phrase in it. paymentColumns lacks that phrase, so the migration does not repeat on a
        // table it has already rebuilt. A database without the table yields no row and leaves
        // older false.
        QSqlQuery current = storesql::read(db, QStringLiteral("SELECT sql FROM sqlite_schema WHERE name='payment_entries'"));
        if (current.next())
            older = current.value(0).toString().contains(QStringLiteral("cash_account IN"));
        current.finish();
    }
    if (older) {
        // SQLite cannot change a CHECK of an existing table, so the rows move to a new one. Its
        // reversal_of already references payment_entries and so points to the table itself after
        // the rename.
        execute(db, QStringLiteral("CREATE TABLE payment_entries_new") + QString::fromUtf8(paymentColumns));
        // SELECT * fills the columns by position, so paymentColumns must keep the column order of
        // the older table.
        execute(db, QStringLiteral("INSERT INTO payment_entries_new SELECT * FROM payment_entries"));
        execute(db, QStringLiteral("DROP TABLE payment_entries"));
        // Other tables' triggers name payment_entries; the rename must not re-check them.
        execute(db, QStringLiteral("PRAGMA legacy_alter_table=ON"));
        execute(db, QStringLiteral("ALTER TABLE payment_entries_new RENAME TO payment_entries"));
        // The setting holds for the whole connection and is put back for later renames.
        execute(db, QStringLiteral("PRAGMA legacy_alter_table=OFF"));
    }
    // Does nothing after a migration or on a current database; it serves a new one.
    execute(db, QStringLiteral("CREATE TABLE IF NOT EXISTS payment_entries") + QString::fromUtf8(paymentColumns));
    // With the date second, this one index serves both the rows of an invoice and its latest
    // payment date, which the trigger looks up at each insert.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS payment_invoice ON payment_entries(invoice_id,date)"));
    // The account locks look a code up on either side.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS payment_cash_account ON payment_entries(cash_account)"));
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS payment_liability_account ON payment_entries(liability_account)"));
    // A period of the payments, and the newest first, are read through their dates.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS payments_by_date ON payment_entries(date,created_at)"));

    guardSet->addObsolete(QStringLiteral("payment_purchase_only"));
    guardSet->addObsolete(QStringLiteral("payment_validate"));
    // Holds the rules for each insert, whichever code writes it. Sales invoices are posted under
    // kind 'purchase' as well; the invoice's direction decides whether the account must stand on a
    // credit line of a liability or a debit line of an asset. The ceiling counts unreversed
    // payments: with a total of 1000 and payments of 600 and 400, the 400 reversed, the sum is
    // 600, so a new 400 passes and 401 is refused.
    guardSet->add(QString::fromUtf8(directionTrigger));

    // The payment lock has no WHEN: a row is fixed from its insertion, and a correction is always
    // a further row. An account is held by a payment on either side, and a reversed payment still
    // holds it, as its row stays.
    const storesql::LockTrigger locks[] = {
        {"payment_lock_", " ON payment_entries BEGIN SELECT RAISE(ABORT,"
                          "'Pagesat janë të pandryshueshme; përdorni stornimin.'); END"},
        {"payment_account_lock_", " ON accounts WHEN EXISTS(SELECT 1 FROM payment_entries "
                                  "WHERE cash_account=OLD.code OR liability_account=OLD.code) BEGIN "
                                  "SELECT RAISE(ABORT,'Llogaria përdoret nga një pagesë.'); END"},
    };
    guardSet->addLocks(locks);
    // The same locks against INSERT OR REPLACE: a payment's id and reversal_of; an account
    // identical to the stored one passes.
    const storesql::LockTrigger replaceLocks[] = {
        {"payment_lock_", " ON payment_entries WHEN EXISTS(SELECT 1 FROM payment_entries WHERE id=NEW.id) "
                          "OR EXISTS(SELECT 1 FROM payment_entries WHERE reversal_of=NEW.reversal_of) BEGIN "
                          "SELECT RAISE(ABORT,'Pagesat janë të pandryshueshme; përdorni stornimin.'); END"},
        {"payment_account_lock_", " ON accounts WHEN EXISTS(SELECT 1 FROM accounts WHERE code=NEW.code "
                                  "AND (name IS NOT NEW.name OR type IS NOT NEW.type)) "
                                  "AND EXISTS(SELECT 1 FROM payment_entries "
                                  "WHERE cash_account=NEW.code OR liability_account=NEW.code) BEGIN "
                                  "SELECT RAISE(ABORT,'Llogaria përdoret nga një pagesë.'); END"},
    };
    guardSet->addInsertLocks(replaceLocks);
    // And against an update that takes a used account's code, and a new row given a held
    // row's rowid.
    const storesql::KeyLock keyLocks[] = {
        {"payment_lock_", "payment_entries", "", {}, "Pagesat janë të pandryshueshme; përdorni stornimin."},
        {"payment_account_lock_", "accounts",
         "EXISTS(SELECT 1 FROM payment_entries WHERE cash_account=r.code OR liability_account=r.code)",
         {"r.code=NEW.code"}, "Llogaria përdoret nga një pagesë."},
    };
    // The first entry names no keys because payment_lock_ refuses updates of a payment altogether;
    // the second stops an update from taking the code of an account in use.
    guardSet->addKeyLocks(keyLocks);
    guardSet->add(QString::fromUtf8(invoiceReversalTrigger));
}

// An empty id returns a copy of the kept list of all payments; any other id reads the database. An
// id without payments gives an empty list, not an error.
std::vector<Payment> InvoiceRepository::payments(const QString &invoiceId) const
{
    // Two statements, so that one invoice's rows come through the payment_invoice index.
    if (invoiceId.isEmpty())
        return *keptPayments();
    QSqlQuery one = prepare(db, listQuery(Reversals::AmongRows, QStringLiteral("WHERE p.invoice_id=?")), {invoiceId});
    return readPayments(one, Reversals::AmongRows);
}

std::vector<Payment> InvoiceRepository::everyPayment(const QHash<QString, InvoiceHeading> &headings) const
{
    // Every row in table order, joined to its invoice in memory: probing the invoices for
    // each payment cost more than reading them once.
    QSqlQuery all = prepare(db, QString::fromUtf8(ownColumns) + QStringLiteral(" FROM payment_entries p"));
    // The statement yields just columns 0 to 9. That is enough here because the headings stand in
    // for 10 to 13 and AmongRows does without 14; this call does not work with Asked.
    return readPayments(all, Reversals::AmongRows, &headings);
}

// A payment is found whether the account is its cash side or its liability side, and comes back
// once, as both are tested in one WHERE.
std::vector<Payment> InvoiceRepository::accountPayments(const QString &code) const
{
    // Each side through its own index.
    QSqlQuery query = prepare(db, listQuery(Reversals::AmongRows,
                                            QStringLiteral("WHERE p.cash_account=? OR p.liability_account=?")),
                              {code, code});
    return readPayments(query, Reversals::AmongRows);
}

// ids is SQL text placed straight behind IN, so it has to be a list or subquery in brackets with a
// marker for each of the values, not text from a user. The reversed mark is asked of the database
// because such a selection may hold a payment without its reversal.
std::vector<Payment> InvoiceRepository::paymentsAmong(const QString &ids, const QVariantList &values) const
{
    QSqlQuery query = prepare(db, listQuery(Reversals::Asked, QStringLiteral("WHERE p.id IN ") + ids), values);
    return readPayments(query, Reversals::Asked);
}

std::vector<Payment> InvoiceRepository::groupPayments(const QString &groupId) const
{
    // A member's reversal belongs to another group.
    QSqlQuery query = prepare(db, listQuery(Reversals::Asked,
                                            QStringLiteral("WHERE p.id IN (SELECT payment_id FROM settlement_members "
                                                           "WHERE group_id=?)")),
                              {groupId});
    // With AmongRows a member that was reversed would be listed as active, for its reversal is not
    // among these rows.
    return readPayments(query, Reversals::Asked);
}

// Works out an invoice's position from its lines, payments and returns. With lines of 1000, a
// return of 100 net and 20 tax, and payments of 500 and 300, the 300 reversed, there are 3
// movements, total 880, paid 500 and, if the invoice is posted, 380 outstanding. Both
// recordSettlement() and reversePayment() build their checks on this result.
PaymentSummary InvoiceRepository::paymentSummary(const QString &invoiceId) const
{
    const InvoiceDraft invoice = load(invoiceId);
    const long long invoiceTotal = accounting::calculate(invoice.lines).total;
    PaymentSummary summary;
    // Starting from the invoice date means that no movement can be dated before the invoice, even
    // the first one.
    summary.lastActivity = invoice.date;
    for (const Payment &payment : payments(invoiceId)) {
        // Reversals count too. Reversing a payment thus raises the number instead of restoring an
        // earlier one, and a window that holds the old number is noticed.
        ++summary.movements;
        if (payment.date > summary.lastActivity)
            summary.lastActivity = payment.date;
        // Leaves out both halves of a reversed pair: the payment through reversed, the reversal
        // through its reversalOf. Subtracting the reversal instead would take the amount off
        // twice.
        if (payment.reversalOf.isEmpty() && !payment.reversed)
            summary.paid = accounting::checkedAdd(summary.paid, payment.amount);
    }
    long long credits = 0;
    for (const InvoiceReturn &credit : invoiceReturns(invoiceId)) {
        credits = accounting::checkedAdd(credits, accounting::checkedAdd(credit.net, credit.tax));
        if (credit.date > summary.lastActivity)
            summary.lastActivity = credit.date;
    }
    // Tested before the subtraction, so total cannot fall below zero.
    if (invoiceTotal < credits)
        throw std::runtime_error("Krediti tejkalon faturën.");
    summary.total = invoiceTotal - credits;
    // Stored rows that contradict each other end in an error here instead of a negative amount
    // outstanding.
    if (summary.total < summary.paid)
        throw std::runtime_error("Historiku i pagesave tejkalon faturën.");
    summary.outstanding = invoice.status == invoicestatus::posted ? summary.total - summary.paid : 0;
    return summary;
}

std::vector<PayableInvoice> InvoiceRepository::payableInvoices(InvoiceDirection direction) const
{
    return payableInvoices(direction, *keptPayments());
}

// Reads each kept list once and spreads its rows over the invoices, instead of asking for a
// summary per invoice. rows, lineTotals and credits share one position per invoice, and index
// leads from the id to it. The arithmetic repeats paymentSummary(); if the two part, the list
// would show amounts that recordSettlement() refuses.
std::vector<PayableInvoice> InvoiceRepository::payableInvoices(InvoiceDirection direction,
                                                               const std::vector<Payment> &payments) const
{
    // Each figure as paymentSummary() works it out for one invoice, from the kept reads of
    // the invoices (their states and line totals), the payments and the returns.
    const KeptInvoices invoices = keptInvoices(direction);
    const std::vector<BookInvoice> &books = *invoices.books;
    const std::vector<InvoiceExtra> &extras = *invoices.extras;
    // In list order: the latest saved first.
    std::vector<std::size_t> order;
    // Invoices in another state drop out here, which is why outstanding needs no test of the
    // status further down.
    for (std::size_t i = 0; i < books.size(); ++i)
        if (books[i].invoice.status == invoicestatus::posted)
            order.push_back(i);
    // The rowid decides between invoices saved at the same moment, so the order is the same on
    // each call.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return extras[a].updatedAt != extras[b].updatedAt ? extras[a].updatedAt > extras[b].updatedAt
                                                          : extras[a].rowid > extras[b].rowid;
    });
    std::vector<PayableInvoice> rows;
    std::vector<long long> lineTotals;
    QHash<QString, std::size_t> index;
    // A posted invoice that carries a refusal stops the whole list with its message; it is not
    // left out quietly.
    for (const std::size_t i : order) {
        const InvoiceDraft &invoice = books[i].invoice;
        // The invoice's own total, from its lines as load() checks and sums them.
        if (!extras[i].refusal.isEmpty())
            throw std::invalid_argument(extras[i].refusal.toStdString());
        PayableInvoice row;
        row.invoice = DraftSummary{invoice.id, invoice.number, invoice.supplier, invoice.date, extras[i].total,
                                   invoicestatus::posted, direction};
        row.nipt = invoice.nipt;
        row.dueDate = invoice.dueDate;
        row.payments.lastActivity = row.invoice.date;
        // Taken before push_back(), rows.size() is the position this row is about to get.
        index.insert(invoice.id, rows.size());
        rows.push_back(std::move(row));
        // The summary starts from the totals in books, while the list row above shows the total
        // from extras. This copy keeps the former at the row's position for the last loop.
        lineTotals.push_back(books[i].totals.total);
    }
    // Without a posted invoice there is nothing to spread, and the returns are not read at all.
    if (rows.empty())
        return rows;

    // The list holds payments of both directions and of invoices no longer posted; those find no
    // position in index and are passed over.
    for (const Payment &payment : payments) {
        const auto found = index.constFind(payment.invoiceId);
        if (found == index.constEnd())
            continue;
        PaymentSummary &summary = rows[found.value()].payments;
        ++summary.movements;
        if (payment.date > summary.lastActivity)
            summary.lastActivity = payment.date;
        if (payment.reversalOf.isEmpty() && !payment.reversed)
            summary.paid = accounting::checkedAdd(summary.paid, payment.amount);
    }
    // Credits are gathered first and compared after the loop, because an invoice can have several
    // returns anywhere in the list.
    std::vector<long long> credits(rows.size(), 0);
    for (const InvoiceReturn &credit : *keptReturns()) {
        const auto found = index.constFind(credit.invoiceId);
        if (found == index.constEnd())
            continue;
        credits[found.value()] = accounting::checkedAdd(credits[found.value()],
                                                        accounting::checkedAdd(credit.net, credit.tax));
        PaymentSummary &summary = rows[found.value()].payments;
        if (credit.date > summary.lastActivity)
            summary.lastActivity = credit.date;
    }
    // One invoice whose credits or payments exceed it fails the whole call, with the messages of
    // paymentSummary().
    for (std::size_t i = 0; i < rows.size(); ++i) {
        PaymentSummary &summary = rows[i].payments;
        if (lineTotals[i] < credits[i])
            throw std::runtime_error("Krediti tejkalon faturën.");
        summary.total = lineTotals[i] - credits[i];
        if (summary.total < summary.paid)
            throw std::runtime_error("Historiku i pagesave tejkalon faturën.");
        summary.outstanding = summary.total - summary.paid;
    }
    return rows;
}

// Differs from recordReceipt() in the direction alone, which recordSettlement() compares with the
// invoice's own. expectedMovements is the movements count of the summary the caller was working
// from.
QString InvoiceRepository::recordPayment(const QString &invoiceId, qint64 amount, const QString &cashAccount,
                                         const QDate &date, const QString &reference, qint64 expectedMovements)
{
    return recordSettlement(invoiceId, amount, cashAccount, date, reference, expectedMovements,
                            InvoiceDirection::Purchase);
}

QString InvoiceRepository::recordReceipt(const QString &invoiceId, qint64 amount, const QString &cashAccount,
                                         const QDate &date, const QString &reference, qint64 expectedMovements)
{
    return recordSettlement(invoiceId, amount, cashAccount, date, reference, expectedMovements,
                            InvoiceDirection::Sale);
}

// Checks the plain values first, without the database. The invoice and its summary are then read
// inside the same transaction that inserts the row, so that the position tested is the one the
// payment joins. A throw on the way leaves before commit().
QString InvoiceRepository::recordSettlement(const QString &invoiceId, qint64 amount, const QString &cashAccount,
                                            const QDate &date, const QString &reference,
                                            qint64 expectedMovements, InvoiceDirection direction)
{
    // The bounds of the amount are those of the CHECK in paymentColumns and have to change
    // together with it. The reference is measured before insert() trims it, so blanks at its ends
    // count towards the 250.
    if (!storesql::storableDate(date) || date > QDate::currentDate() || reference.size() > 250 || amount < 1
        || amount > 200000000000000000LL)
        throw std::invalid_argument(
            "Jepni një shumë pozitive, datë jo në të ardhmen dhe referencë deri 250 karaktere.");
    storesql::Transaction tx(db);
    const InvoiceDraft invoice = load(invoiceId);
    const PaymentSummary summary = paymentSummary(invoiceId);
    if (invoice.status != invoicestatus::posted || invoice.direction != direction)
        throw std::invalid_argument(
            "Zgjidhni një faturë të kontabilizuar, të pastornuar dhe të llojit të duhur.");
    // A window that read 3 movements passes 3; if another window has added a payment since, the
    // summary says 4 and the call is refused. Standing before the amount test, it tells the user
    // to refresh rather than that the payment is too high.
    if (expectedMovements != summary.movements)
        throw std::runtime_error("Pagesat kanë ndryshuar në një dritare tjetër. Rifreskoni faturën.");
    // An amount equal to what is outstanding passes and settles the invoice in full.
    if (amount > summary.outstanding)
        throw std::invalid_argument("Pagesa tejkalon detyrimin e mbetur.");
    // Keeps an invoice's movements in date order; several on the same day are allowed.
    if (date < summary.lastActivity)
        throw std::invalid_argument("Data nuk mund të jetë para veprimit të fundit të faturës.");

    const bool sale = direction == InvoiceDirection::Sale;
    QString liability;
    {
        // Finds the account the invoice was posted to: the debit side for a sale, the credit side
        // for a purchase. The flag is bound twice, once per alternative, and exactly one
        // alternative can hold. The first line found is used, and the insert trigger then tests
        // the account's type.
        QSqlQuery lookup = prepare(db, QStringLiteral(
            "SELECT l.account FROM journal_lines l JOIN journal_entries j ON j.id=l.entry_id WHERE j.invoice_id=? AND j.kind='purchase' AND j.sealed=1 AND ((?=1 AND l.debit>0) OR (?=0 AND l.credit>0))"),
            {invoiceId, sale ? 1 : 0, sale ? 1 : 0});
        run(lookup);
        if (!lookup.next())
            throw std::runtime_error("Llogaria origjinale e faturës nuk u gjet.");
        liability = lookup.value(0).toString();
        lookup.finish();
    }
    // A sale debited to cash or bank has no claim left to settle, and a receipt would book cash
    // against cash. The trigger refuses it as well; this test names the way out.
    if (sale && isCashAccount(cashAccounts(true), liability))
        throw std::invalid_argument("Fatura përdor arkën ose bankën si llogari klienti. "
                                    "Stornojeni dhe përdorni një llogari të arkëtueshme.");
    // The null text in the last place marks the row as an ordinary payment.
    const QString id = insert(db, invoiceId, amount, cashAccount, liability, date, reference, QString());
    tx.commit();
    return id;
}

// Undoes a payment by adding a row with the same invoice, amount and accounts; the original stays.
// The amount remains positive, as the CHECK demands, and it is reversal_of that takes the pair out
// of the paid sum. Reversing 300 of 500 paid lowers paid to 200 and raises what is outstanding by
// 300.
QString InvoiceRepository::reversePayment(const QString &paymentId, const QDate &date, const QString &reason)
{
    // Unlike the reference of a payment, the reason may not be blank.
    if (!storesql::storableDate(date) || date > QDate::currentDate() || reason.trimmed().isEmpty() || reason.size() > 1000)
        throw std::invalid_argument(
            "Jepni datën (jo në të ardhmen) dhe arsyen e stornimit deri 1000 karaktere.");
    storesql::Transaction tx(db);
    // The one row by its id: the same row the list of every invoice would give.
    QSqlQuery byId = prepare(db, listQuery(Reversals::Asked, QStringLiteral("WHERE p.id=?")), {paymentId});
    const std::vector<Payment> found = readPayments(byId, Reversals::Asked);
    // One message covers three cases: no such payment, a row that is itself a reversal, and a
    // payment already reversed. UNIQUE on reversal_of backs the last one in the database.
    if (found.empty() || !found.front().reversalOf.isEmpty() || found.front().reversed)
        throw std::invalid_argument("Kjo pagesë nuk mund të stornohet përsëri.");
    const Payment payment = found.front();
    {
        // A member of a settlement group is refused here, as reversing it alone would leave the
        // group partly undone.
        QSqlQuery group = prepare(db, QStringLiteral("SELECT group_id FROM settlement_members WHERE payment_id=?"),
                                  {paymentId});
        run(group);
        if (group.next())
            throw std::invalid_argument("Stornoni të gjithë grupin nga regjistri bankar.");
    }
    // The date is measured against everything on the invoice, returns and other payments included,
    // not just against the payment being reversed.
    if (date < paymentSummary(payment.invoiceId).lastActivity)
        throw std::invalid_argument("Data duhet të jetë pas ose në datën e veprimit të fundit të faturës.");
    // Nothing asks whether the cash account is still active, and the trigger does not either for a
    // reversal, so a payment can be undone after its account was switched off.
    const QString id = insert(db, payment.invoiceId, payment.amount, payment.cashAccount, payment.liabilityAccount,
                              date, reason, payment.id);
    tx.commit();
    return id;
}
