/*
 * Works out what each invoice still owes on a date, which dates of the recurring plans are open,
 * and how the chosen accounts' balance will move over a period. Both dueItems() overloads reduce
 * their source to one count per invoice and hand it to dueFrom(), which turns counts into open
 * amounts. schedules() feeds occurrences(), which computes plan dates on demand and leaves out
 * those recorded as handled. forecast() sits on top: it takes balances from the registers, adds
 * due invoices and open plan dates, sorts them and runs the balance. The two writing methods open
 * their transaction before reading the state they check.
 */
#include "store/invoice_repository.h"

#include "accounting/invoice.h"
#include "store/money.h"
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

// What is due and what is planned: the invoices open on a date, the recurring plans with
// their handled dates, and the forecast of the cash and bank accounts.

using namespace moneysupport;

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;
using storesql::Transaction;

// How a journal of the kind moves its invoice's open amount: +1, -1, or 0 for none.
int dueSign(const QString &kind)
{
    // The sign follows the open amount, not the cash, so a purchase and a sale both give +1 and a
    // payment and a receipt both give -1. A kind in neither list, such as "transfer", gives 0 and
    // leaves the invoice alone.
    for (const char *up : {"purchase", "sale", "payment_reversal", "receipt_reversal"})
        if (kind == QLatin1String(up))
            return 1;
    for (const char *down : {"reversal", "payment", "receipt", "credit_note"})
        if (kind == QLatin1String(down))
            return -1;
    return 0;
}

} // namespace

// ---- Due invoices ----

std::vector<DueItem> InvoiceRepository::dueItems(const QDate &asOf) const
{
    if (!storesql::storableDate(asOf))
        throw std::invalid_argument("Datë e pavlefshme.");
    // With the journals in memory, the other overload does the work and the SQL below is not run.
    // Both ways must agree on which movements count, so a new kind of movement has to be added to
    // both.
    if (journalsKept())
        return dueItems(asOf, *journalList());
    // Each source in one pass, no journal built: a posting and its reversal are worth the
    // invoice's total (their lines are checked against it when sealed), a payment its
    // amount, a credit note its net and VAT. Links hold (the opening checks them).
    const QString day = asOf.toString(Qt::ISODate);
    // Each statement passed in must have exactly one placeholder, the date. ISO dates compare as
    // text in calendar order, so date<=? needs no conversion. Forward-only has to be set before
    // the query runs.
    const auto reading = [&](const QString &sql) {
        QSqlQuery query = prepare(db, sql, {day});
        query.setForwardOnly(true);
        run(query);
        return query;
    };
    // Keyed by the bytes of the invoice id, as dueFrom() looks them up. Postings are only counted
    // here because their worth, the invoice total, is not known until dueFrom() reads it.
    QHash<QByteArray, DueCount> counted;
    {
        // A posting adds one and its reversal takes one away, so an invoice posted and reversed by
        // the date nets to 0 postings. Entries not yet sealed are left out.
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
    // A payment of 4000 gives -4000 and its reversal +4000, so a payment taken back leaves the
    // open amount as it was.
    QSqlQuery payments = reading(QStringLiteral(
        "SELECT CAST(invoice_id AS BLOB),CASE WHEN reversal_of IS NULL THEN -amount ELSE amount END "
        "FROM payment_entries NOT INDEXED WHERE date<=?"));
    other(payments);
    // The amount is negated because a credit note lowers what is owed. Returns worth less than one
    // cent are left out, as are those whose stock event has no existing warehouse.
    QSqlQuery credits = reading(QStringLiteral(
        "SELECT CAST(r.invoice_id AS BLOB),-(r.net+r.tax) FROM invoice_returns r NOT INDEXED "
        "WHERE r.date<=? AND r.net+r.tax>=1 AND EXISTS(SELECT 1 FROM invoice_stock_events e "
        "JOIN warehouses w ON w.id=e.warehouse_id WHERE e.id=r.stock_event)"));
    other(credits);
    return dueFrom(counted);
}

// Puts every signed amount in the count's other sum and leaves postings alone, so dueFrom() has no
// invoice total to add. A purchase of 12000, a payment of 5000 and a credit note of 2000 leave
// 5000 open.
std::vector<DueItem> InvoiceRepository::dueItems(const QDate &asOf, const std::vector<JournalEntry> &journal) const
{
    if (!storesql::storableDate(asOf))
        throw std::invalid_argument("Datë e pavlefshme.");
    // Each entry counts by its journal's total, whatever its source.
    QHash<QByteArray, DueCount> counted;
    for (const JournalEntry &entry : journal) {
        // Entries tied to no invoice, such as plain cash movements, must be skipped: under an
        // empty id they would make dueFrom() fail for want of a matching invoice.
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

// Open amount = other + postings × invoice total. With one posting, a total of 12000 and other at
// -5000, 7000 is open.
std::vector<DueItem> InvoiceRepository::dueFrom(const QHash<QByteArray, DueCount> &counted) const
{
    // The counted invoices' texts and totals, from the kept invoices where they are kept,
    // else in one pass over the invoices; each must exist.
    std::vector<DueItem> items;
    qsizetype found = 0;
    // The texts come as a callable so that strings are built only for invoices that turn out to be
    // open, not for each one walked.
    const auto item = [&](const QByteArray &id, qint64 total, const auto &texts) {
        const auto count = counted.constFind(id);
        if (count == counted.constEnd())
            return;
        // Counted before the open amount is tested, so settled invoices count as found too. The
        // check after both branches relies on this.
        ++found;
        qint64 open = count->other;
        // Adding step by step through signedAdd() makes an overflow throw, where a plain
        // multiplication would not be checked.
        for (int i = 0; i < std::abs(count->postings); ++i)
            open = signedAdd(open, count->postings > 0 ? total : -total);
        // Settled invoices (0) and overpaid ones (below 0) are not listed.
        if (open > 0)
            items.push_back(texts(open));
    };
    if (invoicesKept()) {
        // Both directions must be walked: leaving one out would make its counted invoices look
        // missing and throw below.
        for (const InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale}) {
            const KeptInvoices kept = keptInvoices(direction);
            for (std::size_t i = 0; i < kept.books->size(); ++i) {
                const InvoiceDraft &invoice = (*kept.books)[i].invoice;
                // books and extras run in parallel: the same index is the same invoice.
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
            // The callable reads the query's current row, so it has to be called before the next
            // invoices.next(), as item() does.
            item(id.toByteArray(), invoices.value(1).toLongLong(), [&](qint64 open) {
                return DueItem{storesql::storedText(id), storesql::storedText(invoices.value(2)),
                               storesql::storedText(invoices.value(3)), storesql::storedDate(invoices.value(4)), open,
                               invoices.value(5).toLongLong() == 1};
            });
        }
    }
    // Fewer matches than counts means some movement names an invoice that was not read. Throwing
    // keeps its amount from silently dropping out of the list.
    if (found != counted.size())
        throw std::runtime_error("Fatura nuk u gjet.");
    // The id breaks ties, so the order is the same whichever source the invoices came from.
    std::sort(items.begin(), items.end(), [](const DueItem &a, const DueItem &b) {
        return a.dueDate != b.dueDate ? a.dueDate < b.dueDate : a.invoiceId < b.invoiceId;
    });
    return items;
}

// ---- Recurring plans ----

std::vector<RecurringSchedule> InvoiceRepository::schedules() const
{
    std::vector<RecurringSchedule> plans;
    // Maps a plan's id to its position in plans. A position stays valid when the vector grows,
    // where a pointer would not.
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
        // Must come before the push_back: the size at this moment is the position the plan is
        // about to take.
        index.insert(plan.id, plans.size());
        plans.push_back(std::move(plan));
    }
    // Ordering by position gives the splits back in the order saveSchedule() wrote them.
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

// Inserts a new plan or updates a stored one, replacing its splits as a whole. The caller's object
// gets its id and new revision only after the commit, so a failed save leaves it unchanged and it
// can be tried again.
void InvoiceRepository::saveSchedule(RecurringSchedule &schedule)
{
    // The end date may equal the first date, which gives a plan with a single date. The minimum of
    // one month also matters to occurrences(), which divides by months and needs each step to move
    // forward.
    if (schedule.party.trimmed().isEmpty() || schedule.party.size() > 250 || schedule.method.size() > 250
        || schedule.note.size() > 1000 || !storesql::storableDate(schedule.firstDate)
        || (schedule.endDate.isValid()
            && (!storesql::storableDate(schedule.endDate) || schedule.endDate < schedule.firstDate))
        || schedule.months < 1
        || schedule.months > 120 || schedule.amount < 1 || schedule.amount > amountLimit)
        throw std::invalid_argument("Kontrolloni palën, datat, shpeshtësinë dhe shumën.");
    // The write lock is taken before the accounts and the revision are read, so no other writer
    // can change them between these checks and the commit.
    Transaction transaction(db, Transaction::Mode::Immediate);
    // An inactive plan may keep a switched-off account.
    if (!listed(cashAccounts(!schedule.active), schedule.account))
        throw std::invalid_argument("Llogaria duhet të jetë aktive.");
    if (schedule.allocations.size() > 1000)
        throw std::invalid_argument("Lejohen deri në 1000 ndarje.");
    // The split accounts must be of the type that fits the direction: Income for a receipt,
    // Expense for a payment.
    const AccountTypes typeOf(accounts());
    const QString splitType = schedule.receipt ? QStringLiteral("Income") : QStringLiteral("Expense");
    qint64 total = 0;
    for (const ExpenseAllocation &split : schedule.allocations) {
        if (split.amount < 1 || split.description.size() > 500 || typeOf(split.account) != splitType)
            throw std::invalid_argument("Ndarja e planit ka llogari ose shumë të pavlefshme.");
        total = accounting::checkedAdd(total, split.amount);
    }
    // No splits at all is allowed. Otherwise they must add up exactly: for a plan of 10000, 6000
    // and 4000 pass, 6000 and 3000 do not.
    if (!schedule.allocations.empty() && total != schedule.amount)
        throw std::invalid_argument("Ndarjet duhet të përputhen me shumën e planit.");

    const QString id = schedule.id.isEmpty() ? uuid() : schedule.id;
    QSqlQuery stored = prepare(db, QStringLiteral("SELECT revision FROM schedules WHERE id=?"), {id});
    run(stored);
    // A plan not in the table counts as revision 0, so a new one must come with 0. If two callers
    // read revision 4 and the first saves, 5 is stored and the second, still holding 4, is refused
    // instead of overwriting the change.
    const qint64 expected = stored.next() ? stored.value(0).toLongLong() : 0;
    stored.finish();
    if (expected != schedule.revision)
        throw std::runtime_error("Plani ka ndryshuar. Hapeni përsëri.");
    // The upsert changes an existing row in place instead of deleting and inserting it, so handled
    // dates stored under the plan's id keep their plan. The stored revision is one above the one
    // just checked.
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
    // Old splits go first, so a list that became shorter leaves no leftovers and the positions can
    // start again at 0.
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
    // Newest first. The columns are not in the order of ScheduleResolution's fields, hence the
    // swapped indexes below.
    QSqlQuery rows = storesql::read(db, QStringLiteral(
        "SELECT schedule_id,date,invoice_id FROM schedule_occurrences ORDER BY date DESC,schedule_id"));
    while (rows.next())
        history.push_back({rows.value(0).toString(), rows.value(2).isNull() ? QString() : rows.value(2).toString(),
                           QDate::fromString(rows.value(1).toString(), Qt::ISODate)});
    return history;
}

// Both ends of the period are included, and from may equal to, which is how resolveOccurrence()
// asks about a single day. Inactive plans give no dates.
std::vector<ScheduleOccurrence> InvoiceRepository::occurrences(const QDate &from, const QDate &to) const
{
    if (!storesql::storableDate(from) || !storesql::storableDate(to) || to < from || from.daysTo(to) > 3660)
        throw std::invalid_argument("Zgjidhni periudhë deri në dhjetë vjet.");
    // A handled date is known by its plan and its date text as stored.
    QSet<QString> handled;
    {
        QSqlQuery rows = storesql::read(db, QStringLiteral("SELECT schedule_id,date FROM schedule_occurrences"));
        // The key is the plan id, a slash and the ISO date. The lookup further down must build it
        // the same way, or handled dates would show as open again.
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
        // For a plan from 2024-01-31 every 3 months and a period from 2025-03-01, behind is 14 and
        // k starts at 14 / 3 - 1 = 3. That gives 2024-10-31 and 2025-01-31, both skipped as too
        // early, then 2025-04-30, the first in the period. A plan starting later than the period
        // begins at k = 0.
        for (int k = behind > 0 ? std::max(0, behind / plan.months - 1) : 0;; ++k) {
            // Monthly from 31 January this gives the last day of February and then 31 March.
            // Stepping from the previous date instead would stay on the shorter day.
            const QDate date = first.addMonths(plan.months * k);
            // The dates only grow with k, so the first one past the period or the plan's end
            // finishes the plan. This is the loop's only way out.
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

// Records one date of a plan as handled, either linked to an invoice or, with an empty invoiceId,
// skipped. From then on occurrences() no longer returns it.
void InvoiceRepository::resolveOccurrence(const QString &scheduleId, const QDate &date, const QString &invoiceId)
{
    Transaction transaction(db, Transaction::Mode::Immediate);
    // Asked again under the write lock, so the same date cannot be handled twice. A date that is
    // not on the plan, lies past its end or belongs to an inactive plan is not found either.
    const std::vector<ScheduleOccurrence> open = occurrences(date, date);
    const auto found = std::find_if(open.begin(), open.end(),
                                    [&](const ScheduleOccurrence &o) { return o.schedule.id == scheduleId; });
    if (found == open.end())
        throw std::runtime_error("Kjo datë është trajtuar ose plani ka ndryshuar.");
    if (!invoiceId.isEmpty()) {
        const InvoiceDraft invoice = load(invoiceId);
        // A receipt plan takes only a sale invoice and a payment plan only a purchase, and the
        // party must match by sameName(). The amounts are not compared.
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
    // An account given twice is kept once; otherwise its balance and movements would count double.
    QList<QString> selected;
    for (const QString &code : accounts)
        if (!selected.contains(code))
            selected << code;

    // One journal for every register and the due invoices where it is kept; else each
    // account's movements alone, and its register only for movements booked ahead.
    const std::shared_ptr<const std::vector<JournalEntry>> journal = journalsKept() ? journalList() : nullptr;
    qint64 opening = 0;
    std::vector<ForecastMovement> rows;
    // Movements dated on from are already in the opening balance, so only later ones become rows.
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
            // The day totals are enough for the opening balance. The full register is read only
            // when some day after from, up to to, has movements to list.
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
    // Switched-off accounts are accepted too, as they can still hold a balance.
    const std::vector<CashAccount> cash = cashAccounts(true);
    for (const QString &code : selected)
        if (!listed(cash, code))
            throw std::invalid_argument("Llogari e pavlefshme.");

    // Open invoices settle on their due date, overdue ones on the first day.
    const QString invoiceAccount = selected.contains(QStringLiteral("1100")) ? QStringLiteral("1100") : accounts.front();
    // Asked as of to, not from, so payments already booked inside the period have lowered the open
    // amount. For a purchase of 10000 with 4000 booked ahead, the forecast shows -4000 as booked
    // and -6000 as projected, not 14000 going out. Invoices name no cash account here, so they all
    // go to invoiceAccount.
    for (const DueItem &item : journal ? dueItems(to, *journal) : dueItems(to)) {
        // An overdue invoice is moved up to from, since no row may come before the opening.
        const QDate day = std::max(item.dueDate, from);
        if (day > to)
            continue;
        QString label = item.supplier + QStringLiteral(" / ") + item.number;
        if (item.dueDate < from)
            label += QStringLiteral(" / Afat i kaluar");
        rows.push_back({day, label, item.invoiceId, invoiceAccount, item.sale ? item.outstanding : -item.outstanding,
                        0, true});
    }
    // Handled dates do not come back from occurrences(), so a plan date linked to an invoice
    // counts once, through the invoice.
    for (const ScheduleOccurrence &date : occurrences(from, to)) {
        const RecurringSchedule &plan = date.schedule;
        // Plans on accounts outside the selection are left out, because the balance covers only
        // the chosen ones.
        if (selected.contains(plan.account))
            rows.push_back({date.date, plan.party + QStringLiteral(" / Plan"), plan.id, plan.account,
                            plan.receipt ? plan.amount : -plan.amount, 0, true});
    }
    // Rows with the same date and source keep the order they were added in, so the result does not
    // vary between runs.
    std::stable_sort(rows.begin(), rows.end(), [](const ForecastMovement &a, const ForecastMovement &b) {
        return a.date != b.date ? a.date < b.date : a.sourceId < b.sourceId;
    });

    // The opening row carries a balance but no amount, as its money is not a movement of the
    // period.
    std::vector<ForecastMovement> movements;
    movements.reserve(rows.size() + 1);
    movements.push_back({from, QStringLiteral("Gjendja e regjistruar në hapje"), QString(), QString(), 0, opening,
                         false});
    qint64 balance = opening;
    // Balances can be filled in only now, because each depends on the sorted order. From an
    // opening of 50000, rows of -12000 and 7000 give 38000 and 45000. The balance may go below
    // zero.
    for (ForecastMovement &row : rows) {
        balance = signedAdd(balance, row.amount);
        row.balance = balance;
        movements.push_back(std::move(row));
    }
    return movements;
}
