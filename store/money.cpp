/*
 * Validates, stores, reads back and reverses cash and bank movements, and settles groups of
 * invoices in one step. A cash request is turned into balanced journal lines by `cashPosting`,
 * then `postCashTransaction` writes entry, lines and seal inside one immediate transaction.
 * Settlements go through `GroupWriter` instead, which ties payment rows to a group under the same
 * header, rows, seal order. Reads pass through `readCash`, which returns sealed entries only, and
 * the journal functions reshape its result. Reversal takes either a cash entry id or a settlement
 * group id and adds opposite records, leaving the originals in place.
 */
#include "store/money.h"

#include "accounting/invoice.h"
#include "store/invoice_repository.h"
#include "store/money_support.h"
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

using namespace moneysupport;

// An existing ledger account is taken only when it already is a cash account of this kind.
void requireCashAccountFits(const QSqlDatabase &db, const CashAccount &account)
{
    // A code with no `cash_accounts` row is refused as well as one of another kind, so an ordinary
    // ledger account cannot be turned into a cash account by reusing its code.
    QSqlQuery existing = prepare(db, QStringLiteral("SELECT kind FROM cash_accounts WHERE code=?"),
                                 {account.code});
    run(existing);
    if (!existing.next() || existing.value(0).toString() != account.kind)
        throw std::invalid_argument("Ky kod është përdorur për një llogari tjetër. Zgjidhni kod të ri.");
}

void validDate(const QDate &date)
{
    // Today is the latest date accepted, by the local clock of the machine.
    if (!storesql::storableDate(date) || date > QDate::currentDate())
        throw std::invalid_argument("Zgjidhni datë të vlefshme, jo në të ardhmen.");
}

// The sealed entries with their lines and splits, by date, id and position; `condition`
// narrows the entries and is chosen by the code, its values bound.
std::vector<CashTransaction> readCash(const QSqlDatabase &db, const QString &condition, const QVariantList &values)
{
    // The LEFT JOIN keeps an entry that has no lines: it arrives as one row whose line columns are
    // null. `condition` is appended after the WHERE clause, so it must be empty or begin with "
    // AND ".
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
        // One entry spans as many rows as it has lines. The ordering by date and id keeps those
        // rows adjacent, so comparing with the last entry is enough to detect a new one; without
        // that order an entry would be split into several.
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
        // The entry itself has already been added by this point, so an entry without lines is
        // returned with empty `lines` and `splits`.
        if (query.value(9).isNull())
            continue;
        CashTransaction &entry = entries.back();
        const QString account = query.value(9).toString();
        const qint64 debit = query.value(11).toLongLong();
        const qint64 credit = query.value(12).toLongLong();
        entry.lines.push_back({account.toStdString(), debit, credit});
        // Splits are not stored separately but rebuilt from the lines that are off the entry's own
        // account. The larger side is the amount, as the other is zero in the lines built here: an
        // expense line with debit 500 and credit 0 gives a split of 500. The counter line of a
        // transfer or an opening becomes a split too.
        if (account != entry.account)
            entry.splits.push_back({account, query.value(10).toString(), std::max(debit, credit)});
    }
    return entries;
}

// Gives cash entries the shape of invoice journals; the cash reference takes the place of the
// invoice number. Order and lines are carried over unchanged.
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
    // Splits without a text are skipped, so they leave no stray separator. Splits "Fuel" and "Oil"
    // on the same account give "Fuel / Oil", and an account with no matching split gives an empty
    // text.
    QStringList texts;
    for (const ExpenseAllocation &split : splits)
        if (!split.description.isEmpty() && split.account.toStdString() == account)
            texts << split.description;
    return texts.join(QStringLiteral(" / ")).trimmed();
}

// The tax number decides whenever either invoice has one, ignoring case and outer spaces. One
// number present and the other blank means different parties, even if the names agree; names are
// compared only when both numbers are blank.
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

// A settlement group under assembly: the header first, then each payment row with its
// member row, then the one update that seals it.
class GroupWriter {
public:
    // The header is written at construction, so the caller must already have opened its
    // transaction. Both users do, and commit only after `seal`, so a throw in between leaves
    // without reaching the commit.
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
        // The payment goes in first and its member row second. `paymentId` must equal the value
        // bound at position 0 of `payment`, or the member row would name a different payment.
        run(payment);
        member_.bindValue(0, paymentId);
        member_.bindValue(1, id_);
        run(member_);
    }

    // Call once, after the last `add`. The returned id is that of the group, which is what
    // `reverseCashTransaction` accepts later.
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

// Refuses the lowest 64-bit value as well as a true overflow, because that value cannot be
// negated. For example, -9223372036854775807 plus -1 fits the type but still throws.
qint64 signedAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum) || sum == std::numeric_limits<qint64>::min())
        throw std::overflow_error("Shuma tejkalon kufirin.");
    return sum;
}

// `decimal` is given a magnitude and the sign is put back afterwards: -1250 is formatted as 1250
// with a minus in front.
QString amountText(qint64 cents)
{
    // The lowest value has no positive magnitude; decimal() refuses it as negative.
    const qint64 magnitude =
        cents < 0 && cents != std::numeric_limits<qint64>::min() ? -cents : cents;
    const QString digits = QString::fromStdString(accounting::decimal(magnitude, 2));
    return cents < 0 ? QStringLiteral("-") + digits : digits;
}

// Binding 1 makes the OR true for each row, so inactive accounts are listed too; binding 0 leaves
// only active ones. The name comes from the ledger account, not from the cash account row.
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
    // Asks for a capital letter or digit first, then up to 19 more characters that may also be
    // dots or hyphens. Lower case is refused rather than converted. Being static, the pattern is
    // built once.
    static const QRegularExpression codePattern(QStringLiteral("^[A-Z0-9][A-Z0-9.-]{0,19}$"));
    const QString name = text(account.name);
    if (!codePattern.match(account.code).hasMatch() || name.isEmpty() || account.name.size() > 250
        || (account.kind != QStringLiteral("bank") && account.kind != QStringLiteral("cash")))
        throw std::invalid_argument("Kontrolloni kodin, emrin dhe llojin e llogarisë.");

    // The write lock is taken before the ledger is read, so no other writer can change the account
    // between the checks and the insert.
    Transaction transaction(db, Transaction::Mode::Immediate);
    QSqlQuery ledger = prepare(db, QStringLiteral("SELECT type,name FROM accounts WHERE code=?"), {account.code});
    run(ledger);
    if (!ledger.next()) {
        // The read is ended before `addAccount` writes on the same connection. In the other branch
        // the values are compared before `finish`, since they cannot be read after it.
        ledger.finish();
        addAccount({account.code, account.name, QStringLiteral("Asset")});
    } else {
        // An existing code is accepted only if it is an asset account and the given name equals
        // the stored one. Saving therefore never renames a ledger account.
        const bool sameAccount = ledger.value(0).toString() == QStringLiteral("Asset")
                                 && ledger.value(1).toString() == name;
        ledger.finish();
        if (!sameAccount)
            throw std::invalid_argument("Përdorni kod të ri ose emrin e llogarisë ekzistuese aktive.");
        requireCashAccountFits(db, account);
    }
    // On a known code only the active flag changes; the kind stays as first stored. Saving again
    // is thus the way to switch an account off or on.
    QSqlQuery upsert = prepare(db, QStringLiteral(
        "INSERT INTO cash_accounts VALUES(?,?,?) ON CONFLICT(code) DO UPDATE SET active=excluded.active"),
        {account.code, account.kind, account.active ? 1 : 0});
    run(upsert);
    transaction.commit();
}

// ---- Cash movements ----

CashTransaction InvoiceRepository::cashPosting(const CashTransaction &request) const
{
    // Checks a request and returns it completed with an id and journal lines, writing nothing.
    // Rules shared by the kinds come first, then one branch per kind, then the journal check for
    // them all.
    validDate(request.date);
    // Zero is refused here, but a negative amount passes because an opening balance may be
    // overdrawn, and its reversal carries the same amount. The other kinds demand at least 1 in
    // their own branches.
    if (request.reference.trimmed().isEmpty() || request.reference.size() > 250 || request.party.size() > 250
        || request.amount == 0 || request.amount < -amountLimit || request.amount > amountLimit)
        throw std::invalid_argument("Jepni referencën dhe shumën e vlefshme.");
    CashTransaction posting = request;
    if (posting.id.isEmpty())
        posting.id = uuid();

    const QString kind = request.kind;
    // Inactive accounts are admitted for a reversal only, so an entry can still be undone after
    // its account was switched off.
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
        // An account may hold one opening at a time. An earlier opening blocks the new one unless
        // some entry names it in `reversal_of`, so a wrong opening is replaced by reversing it and
        // posting again.
        for (const CashTransaction &opening : openings) {
            QSqlQuery reversed = prepare(db, QStringLiteral("SELECT 1 FROM cash_entries WHERE reversal_of=?"),
                                         {opening.id});
            run(reversed);
            if (!reversed.next())
                throw std::invalid_argument("Llogaria ka gjendje hapjeje aktive.");
        }
        // The register is by date, so its first row is the earliest movement.
        const std::vector<RegisterDay> movements = registerDays(request.account);
        // An equal date is allowed: with a first movement on 5 March, an opening dated 5 March
        // passes and one dated 6 March is refused.
        if (!movements.empty() && movements.front().date < request.date)
            throw std::invalid_argument("Hapja duhet të paraprijë lëvizjet ekzistuese.");
        // The sign picks the side, since journal sides are not negative. An amount of 300 debits
        // the cash account and credits equity; -300 gives magnitude 300, debit 0 and credit 300,
        // so cash is credited and equity debited. The range check above keeps the negation from
        // overflowing.
        const qint64 magnitude = request.amount < 0 ? -request.amount : request.amount;
        const qint64 debit = request.amount > 0 ? magnitude : 0;
        const qint64 credit = request.amount > 0 ? 0 : magnitude;
        posting.lines = {{account, debit, credit}, {request.destination.toStdString(), credit, debit}};
    } else if (kind == QLatin1String("transfer")) {
        // Both ends of a transfer must be active cash accounts, so the destination is looked up in
        // the same list as the source.
        if (!listed(cash, request.destination))
            throw std::invalid_argument("Zgjidhni një llogari aktive arke ose banke.");
        if (request.amount < 1)
            throw std::invalid_argument("Shuma duhet të jetë pozitive.");
        // The source is credited and the destination debited with the same amount.
        posting.lines = {{account, 0, request.amount}, {request.destination.toStdString(), request.amount, 0}};
    } else if (kind == QLatin1String("expense") || kind == QLatin1String("income")) {
        const bool expense = kind == QLatin1String("expense");
        if (request.amount < 1 || request.splits.empty() || request.splits.size() > 1000)
            throw std::invalid_argument("Plotësoni ndarjen e shumës.");
        const QString splitType = expense ? QStringLiteral("Expense") : QStringLiteral("Income");
        qint64 total = 0;
        // Merges splits on the same account into one line and orders the lines by code. An expense
        // of 600 split as 601: 300, 602: 200, 601: 100 yields a cash credit of 600, then debits of
        // 400 on 601 and 200 on 602.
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
        // The cash line uses the requested amount and the counter lines use the split sums, so a
        // difference here would leave the entry unbalanced.
        if (total != request.amount)
            throw std::invalid_argument("Shumat e ndara duhet të përputhen me totalin.");
        // Lines supplied with the request are discarded, as in the opening and transfer branches;
        // only a reversal keeps the lines it was given.
        posting.lines.clear();
        posting.lines.push_back({account, expense ? 0 : request.amount, expense ? request.amount : 0});
        for (const auto &[code, sum] : perAccount)
            posting.lines.push_back({code.toStdString(), expense ? sum : 0, expense ? 0 : sum});
        // The entry holds a single destination, so the lowest account code stands for the whole
        // split and replaces whatever the request named. The full split remains in the lines.
        posting.destination = perAccount.begin()->first;
    } else if (kind == QLatin1String("cash_reversal")) {
        // Whether the lines mirror the entry, and the dates fit, the seal trigger decides.
        QSqlQuery source = prepare(db, QStringLiteral("SELECT kind FROM cash_entries WHERE id=? AND sealed=1"),
                                   {request.reversalOf});
        // The source must be sealed and must not itself be a reversal, so a reversal cannot be
        // reversed in turn; the movement has to be posted anew.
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

// Writes in a fixed order: entry, lines, seal. The entry comes first because the lines carry its
// id, and until the seal is set `readCash` does not return it.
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
        // The index is stored as the position, which `readCash` sorts by, so lines come back in
        // the order they were built.
        line.bindValue(1, int(i));
        line.bindValue(2, QString::fromStdString(journalLine.account));
        // Split texts survive only here, on the line of their account. Two splits merged into one
        // line are therefore read back as one split with the joined text.
        line.bindValue(3, storesql::text(lineDescription(posting.splits, journalLine.account)));
        line.bindValue(4, QVariant::fromValue<qint64>(journalLine.debit));
        line.bindValue(5, QVariant::fromValue<qint64>(journalLine.credit));
        run(line);
    }
    // Sealing is last because the trigger that judges a reversal compares lines, which must all be
    // stored by then.
    QSqlQuery seal = prepare(db, QStringLiteral("UPDATE cash_entries SET sealed=1 WHERE id=?"), {posting.id});
    run(seal);
    transaction.commit();
    return posting.id;
}

// Handles two kinds of id. A sealed cash entry is tried first and goes through the normal posting
// path; otherwise the id is treated as a settlement group and each of its payments is reversed in
// one transaction.
QString InvoiceRepository::reverseCashTransaction(const QString &id, QDate date, const QString &reason)
{
    if (reason.trimmed().isEmpty() || reason.size() > 250)
        throw std::invalid_argument("Jepni arsyen e stornimit.");
    const std::vector<CashTransaction> found = readCash(db, QStringLiteral(" AND e.id=?"), {id});
    if (!found.empty()) {
        // The mirror: sides swapped line by line, the splits keep the lines' texts.
        CashTransaction reversal = found.front();
        // The old id must be saved before the next line replaces it. Account, destination, party
        // and amount stay as they were, so the swapped lines alone turn the movement round.
        reversal.reversalOf = reversal.id;
        reversal.id = uuid();
        reversal.kind = QStringLiteral("cash_reversal");
        reversal.date = date;
        reversal.reference = reason;
        for (accounting::JournalLine &line : reversal.lines)
            std::swap(line.debit, line.credit);
        // Posting checks the date and the source again under the write lock, which the read above
        // did not hold.
        return postCashTransaction(reversal);
    }

    // Not a cash entry: the id names a settlement group, reversed as a whole.
    validDate(date);
    Transaction transaction(db, Transaction::Mode::Immediate);
    {
        // One row is enough to prove that the group exists. The inner scope destroys this query
        // before the first write.
        QSqlQuery members = prepare(db, QStringLiteral("SELECT payment_id FROM settlement_members WHERE group_id=?"),
                                    {id});
        run(members);
        if (!members.next())
            throw std::invalid_argument("Veprimi nuk u gjet.");
    }
    // The reversal is a group of its own, with a new id and the reason as its reference.
    GroupWriter group(db, reason);
    QSqlQuery insert = prepare(db, QStringLiteral(
        "INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account,reversal_of) "
        "VALUES(?,?,?,?,?,?,?,?)"));
    // Newest first, as the payment list orders them.
    for (const Payment &payment : groupPayments(id)) {
        // A group is reversed whole or not at all. One payment already reversed, one that is
        // itself a reversal, or one invoice with activity after `date` refuses the call before the
        // commit, even if earlier payments in the loop were inserted. Activity on `date` itself is
        // allowed.
        if (payment.reversed || !payment.reversalOf.isEmpty()
            || paymentSummary(payment.invoiceId).lastActivity > date)
            throw std::invalid_argument("Grupi ka ndryshuar ose data paraprin historikun.");
        const QString paymentId = uuid();
        insert.bindValue(0, paymentId);
        insert.bindValue(1, payment.invoiceId);
        insert.bindValue(2, isoDate(date));
        insert.bindValue(3, storesql::text(reason));
        // The amount is copied with its sign unchanged; the `reversal_of` link is what marks the
        // row as a reversal.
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
    // Pays several invoices of one party with a single movement, storing one payment per invoice
    // under a common group. All allocations must pass, since the commit comes after the loop.
    validDate(date);
    if (allocations.empty() || allocations.size() > 1000 || reference.trimmed().isEmpty() || reference.size() > 250)
        throw std::invalid_argument("Plotësoni referencën dhe ndarjen në fatura.");
    Transaction transaction(db, Transaction::Mode::Immediate);
    GroupWriter group(db, reference);

    const bool sale = direction == InvoiceDirection::Sale;
    // The first invoice sets the party that the others are compared with.
    const InvoiceDraft first = load(allocations.front().invoiceId);
    // The sale flag is bound twice to choose one side of the OR: 1 selects a debited line, 0 a
    // credited one. The entry kind is 'purchase' for both directions.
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
        // Checked against figures loaded inside the transaction. `expectedMovements` is the count
        // the caller saw: if it passed 2 and the invoice now has 3, something was recorded
        // meanwhile and the group is refused. An invoice may appear once, and with 700 outstanding
        // an amount of 700 passes while 701 does not.
        if (seen.contains(allocation.invoiceId) || !sameParty(first, invoice) || invoice.direction != direction
            || invoice.status != QLatin1String("posted") || summary.movements != allocation.expectedMovements
            || allocation.amount < 1 || allocation.amount > summary.outstanding || date < summary.lastActivity)
            throw std::invalid_argument(
                "Faturat ose shumat kanë ndryshuar. Zgjidhni fatura të së njëjtës palë.");
        // The limit applies to the running group total as well, since amounts acceptable singly
        // can exceed it together.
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
        // Ends the read so the statement can be bound and run again for the next invoice; the
        // account has been copied out first.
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

// The subquery selects whole entries by id, so each comes back with all its lines, including those
// on other accounts. Filtering the joined lines directly would return unbalanced journals.
std::vector<JournalEntry> InvoiceRepository::cashJournalsOn(const QString &code) const
{
    return toJournals(readCash(db, QStringLiteral(" AND e.id IN (SELECT entry_id FROM cash_lines WHERE account=?)"),
                               {code}));
}

// `ids` becomes SQL text directly after IN, so it must be something valid there, such as a
// bracketed list of placeholders or a subquery. `values` fills its placeholders in order.
std::vector<JournalEntry> InvoiceRepository::cashJournalsAmong(const QString &ids, const QVariantList &values) const
{
    return toJournals(readCash(db, QStringLiteral(" AND e.id IN ") + ids, values));
}
