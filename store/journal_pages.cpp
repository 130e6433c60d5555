// ---- Pages of the list ----

#include "store/invoice_repository.h"

#include "store/journal_rows.h"
#include "store/reorder.h"
#include "store/sql_support.h"
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <cstring>
#include <map>
#include <span>
#include <stdexcept>
#include <string>

using namespace journalrows;
using storesql::read;

namespace {

// One source of the journal list as its pages read it, row `x` of its table: the rows that
// give a journal, the column that orders the rows of one date before the rowid, and the
// order of the whole read, newest first (cash entries of a date go by id). The dates are
// canonical days (the period guards refuse any other), so their text orders them.
struct PagedSource {
    const char *table;
    const char *listed;
    const char *text;
    const char *order;
};

const PagedSource pagedSources[5] = {
    {"journal_entries", "x.sealed=1 AND EXISTS(SELECT 1 FROM invoices i WHERE i.id=x.invoice_id)", "x.created_at",
     "x.date DESC,x.created_at DESC,x.rowid DESC"},
    {"payment_entries", "EXISTS(SELECT 1 FROM invoices i WHERE i.id=x.invoice_id)", "x.created_at",
     "x.date DESC,x.created_at DESC,x.rowid DESC"},
    {"invoice_stock_events",
     "x.value<>0 AND EXISTS(SELECT 1 FROM invoices i WHERE i.id=x.invoice_id AND i.direction='sale') "
     "AND EXISTS(SELECT 1 FROM warehouses w WHERE w.id=x.warehouse_id)",
     "''", "x.date DESC,x.rowid DESC"},
    {"cash_entries", "x.sealed=1", "x.id", "x.date DESC,x.id"},
    {"invoice_returns",
     "EXISTS(SELECT 1 FROM invoices i WHERE i.id=x.invoice_id) AND EXISTS(SELECT 1 FROM invoice_stock_events e "
     "JOIN warehouses w ON w.id=e.warehouse_id WHERE e.id=x.stock_event)",
     "''", "x.date DESC,x.rowid DESC"},
};

// The rows of source `s` after a place in the list: an earlier source's rows of its date
// come before it, a later source's after it, and within a source its own order decides. A
// return's journals share its row: after its credit note the row is read again and the
// note skipped.
QString afterPlace(int s, const JournalCursor &after, QVariantList &values)
{
    if (after.source < 0)
        return QString();
    values << after.date;
    if (s != after.source)
        return s < after.source ? QStringLiteral(" AND x.date<?") : QStringLiteral(" AND x.date<=?");
    switch (s) {
    case 0:
    case 1:
        values << after.text << after.row;
        return QStringLiteral(" AND (x.date,x.created_at,x.rowid)<(?,?,?)");
    case 2:
        values << after.row;
        return QStringLiteral(" AND (x.date,x.rowid)<(?,?)");
    case 3:
        values << after.date << after.text;
        return QStringLiteral(" AND (x.date<? OR (x.date=? AND x.id>?))");
    default:
        values << after.row;
        // A return's cost comes after its credit note: once it was given, the row is done.
        return after.part == 0 ? QStringLiteral(" AND (x.date,x.rowid)<=(?,?)") : QStringLiteral(" AND (x.date,x.rowid)<(?,?)");
    }
}

} // namespace

void InvoiceRepository::startJournalCursor(JournalCursor &cursor) const
{
    if (cursor.started)
        return;
    QSqlQuery last = read(db, QStringLiteral(
        "SELECT (SELECT coalesce(max(rowid),0) FROM journal_entries),(SELECT coalesce(max(rowid),0) FROM payment_entries),"
        "(SELECT coalesce(max(rowid),0) FROM invoice_stock_events),(SELECT coalesce(max(rowid),0) FROM cash_entries),"
        "(SELECT coalesce(max(rowid),0) FROM invoice_returns)"));
    if (!last.next())
        throw std::runtime_error("Gjendja e librit nuk u lexua.");
    for (int s = 0; s < 5; ++s)
        cursor.limits[s] = last.value(s).toLongLong();
    cursor.started = true;
}

std::vector<std::pair<JournalEntry, JournalCursor>> InvoiceRepository::journalSourcePage(int source,
                                                                                          const JournalCursor &after,
                                                                                          int count, bool *more) const
{
    const PagedSource &paged = pagedSources[source];
    QVariantList values{after.limits[source]};
    const QString rows = QStringLiteral("FROM %1 x WHERE %2 AND x.rowid<=?")
                             .arg(QLatin1String(paged.table), QLatin1String(paged.listed))
                         + afterPlace(source, after, values)
                         + QStringLiteral(" ORDER BY %1 LIMIT ?").arg(QLatin1String(paged.order));
    values << count;
    std::vector<JournalCursor> places;
    QStringList ids;
    {
        QSqlQuery placed = storesql::prepare(
            db, QStringLiteral("SELECT x.id,x.date,%1,x.rowid ").arg(QLatin1String(paged.text)) + rows, values);
        placed.setForwardOnly(true);
        storesql::run(placed);
        while (placed.next()) {
            JournalCursor place = after;
            place.source = source;
            place.date = placed.value(1).toString();
            place.text = placed.value(2).toString();
            place.row = placed.value(3).toLongLong();
            place.part = 0;
            ids << placed.value(0).toString();
            places.push_back(std::move(place));
        }
    }
    *more = int(places.size()) == count;
    if (places.empty())
        return {};

    // The journals of those rows, built as the whole list builds them.
    const QString among = QStringLiteral("(SELECT x.id ") + rows + u')';
    const QString invoices = QStringLiteral("(SELECT x.invoice_id ") + rows + u')';
    const auto reading = [&](const QString &sql) {
        QSqlQuery query = storesql::prepare(db, sql, values);
        query.setForwardOnly(true);
        storesql::run(query);
        return query;
    };
    std::vector<JournalEntry> journals;
    if (source == 0) {
        QSqlQuery sealed = reading(QString::fromUtf8(sealedColumns)
                                   + QStringLiteral("FROM journal_entries j JOIN invoices i ON i.id=j.invoice_id "
                                                    "WHERE j.id IN ")
                                   + among + QString::fromUtf8(sealedOrder));
        QSqlQuery lines = reading(QString::fromUtf8(lineColumns) + QStringLiteral(" WHERE entry_id IN ") + among);
        journals = readSealed(sealed, lines);
    } else if (source == 1) {
        journals = paymentJournals(paymentsAmong(among, values));
    } else if (source == 2) {
        QSqlQuery query = reading(QStringLiteral(
            "SELECT e.id,e.invoice_id,i.number,e.reversal_of,e.date,e.value FROM invoice_stock_events e "
            "JOIN invoices i ON i.id=e.invoice_id WHERE e.id IN ") + among);
        std::vector<InvoiceStockEvent> events;
        while (query.next()) {
            InvoiceStockEvent event;
            event.id = query.value(0).toString();
            event.invoiceId = query.value(1).toString();
            event.invoiceNumber = query.value(2).toString();
            event.reversalOf = textOrEmpty(query.value(3));
            event.date = QDate::fromString(query.value(4).toString(), Qt::ISODate);
            event.value = query.value(5).toLongLong();
            event.sale = true;
            events.push_back(std::move(event));
        }
        journals = costOfGoodsJournals(events);
    } else if (source == 3) {
        journals = cashJournalsAmong(among, values);
    } else {
        // The returns of those rows among their invoices' returns, in the page's order.
        QHash<QString, InvoiceReturn> byId;
        for (InvoiceReturn &credit : invoiceReturnsAmong(invoices, values))
            byId.insert(credit.id, std::move(credit));
        std::vector<InvoiceReturn> returns;
        for (const QString &id : ids)
            if (byId.contains(id))
                returns.push_back(byId.value(id));
        journals = returnJournalsOf(returns, postingsOf(returnedPostings(db, QStringLiteral("j.invoice_id IN ") + invoices,
                                                                         values)));
    }
    QHash<QString, std::vector<JournalEntry>> byRow;
    const QString cost = QStringLiteral("-cost");
    for (JournalEntry &entry : journals) {
        const QString row = source == 4 && entry.kind == QLatin1String("return_cost") ? entry.id.chopped(cost.size())
                                                                                        : entry.id;
        byRow[row].push_back(std::move(entry));
    }
    std::vector<std::pair<JournalEntry, JournalCursor>> page;
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto found = byRow.find(ids[qsizetype(i)]);
        if (found == byRow.end())
            continue;
        for (JournalEntry &entry : found.value()) {
            JournalCursor place = places[i];
            place.part = entry.kind == QLatin1String("return_cost") ? 1 : 0;
            if (source == 4 && after.source == 4 && place.row == after.row && place.part <= after.part)
                continue;
            page.emplace_back(std::move(entry), std::move(place));
        }
    }
    // Rows that give no journal (a return of nothing) leave the page empty: read on.
    if (page.empty() && *more) {
        JournalCursor last = places.back();
        last.part = 1;
        return journalSourcePage(source, last, count, more);
    }
    return page;
}

std::vector<JournalEntry> InvoiceRepository::journalPage(JournalCursor &cursor, int count) const
{
    startJournalCursor(cursor);
    if (cursor.ended || count <= 0)
        return {};
    // Each source's next rows, merged as the whole list merges them: by date, newest
    // first, and on one date by source; a source read to its end of the page is read on.
    struct Head {
        std::vector<std::pair<JournalEntry, JournalCursor>> rows;
        std::size_t next = 0;
        bool more = true;
    };
    Head heads[5];
    for (int s = 0; s < 5; ++s)
        heads[s].rows = journalSourcePage(s, cursor, count, &heads[s].more);
    std::vector<JournalEntry> page;
    while (int(page.size()) < count) {
        int best = -1;
        for (int s = 0; s < 5; ++s) {
            Head &head = heads[s];
            if (head.next == head.rows.size() && head.more && !head.rows.empty()) {
                JournalCursor last = head.rows.back().second;
                last.part = 1; // every journal of the last row was read
                head.rows = journalSourcePage(s, last, count, &head.more);
                head.next = 0;
            }
            if (head.next == head.rows.size())
                continue;
            if (best < 0 || head.rows[head.next].first.date > heads[best].rows[heads[best].next].first.date)
                best = s;
        }
        if (best < 0) {
            cursor.ended = true;
            break;
        }
        auto &[entry, place] = heads[best].rows[heads[best].next++];
        page.push_back(std::move(entry));
        cursor = place;
    }
    return page;
}

JournalSummary InvoiceRepository::journalSummary(JournalCursor &cursor) const
{
    // One snapshot of the book for every sum and the cursor's rows: a write of another
    // connection between two of them would make them disagree.
    storesql::Transaction snapshot(db, storesql::Transaction::Mode::Deferred);
    startJournalCursor(cursor);
    // A kept list is brought up to date in the same snapshot for less than the sums cost.
    if (journalsKept()) {
        const std::shared_ptr<const std::vector<JournalEntry>> list = journalList();
        JournalSummary kept{qint64(list->size()), trialBalance(*list)};
        snapshot.commit();
        return kept;
    }
    const qint64 *limits = cursor.limits;
    const std::vector<Account> chart = accounts();
    std::map<std::string, std::pair<qint64, qint64>> sums; // by account: debit, credit
    const auto add = [&](const std::string &account, qint64 debit, qint64 credit) {
        auto &sum = sums[account];
        sum.first = accounting::checkedAdd(sum.first, debit);
        sum.second = accounting::checkedAdd(sum.second, credit);
    };
    const auto reading = [&](const QString &sql, const QVariantList &values) {
        QSqlQuery query = storesql::prepare(db, sql, values);
        query.setForwardOnly(true);
        storesql::run(query);
        return query;
    };
    JournalSummary summary;
    {
        // Every entry's lines, less those of the entries the list leaves out: not sealed, or
        // written after the cursor began. Links hold (the opening checks them), so every
        // entry has its invoice and every line its entry.
        QSqlQuery all = read(db, QStringLiteral(
            "SELECT CAST(account AS BLOB),sum(debit),sum(credit) FROM journal_lines NOT INDEXED GROUP BY account"));
        while (all.next())
            add(all.value(0).toByteArray().toStdString(), all.value(1).toLongLong(), all.value(2).toLongLong());
        QSqlQuery left = reading(QStringLiteral(
            "SELECT CAST(l.account AS BLOB),sum(l.debit),sum(l.credit) FROM journal_entries j "
            "CROSS JOIN journal_lines l ON l.entry_id=j.id WHERE j.sealed<>1 OR j.rowid>? GROUP BY l.account"),
            {limits[0]});
        while (left.next())
            add(left.value(0).toByteArray().toStdString(), -left.value(1).toLongLong(), -left.value(2).toLongLong());
        QSqlQuery count = reading(QStringLiteral("SELECT count(*) FROM journal_entries WHERE sealed=1 AND rowid<=?"),
                                  {limits[0]});
        if (count.next())
            summary.entries += count.value(0).toLongLong();
    }
    {
        // A payment debits its liability and credits its cash account; a receipt or a
        // reversal turns that round, a receipt's reversal turns it back. A sale's payments
        // are on its receivable, an Asset, a purchase's on its payable, a Liability: the
        // payments' guard holds them to the invoice's posting, and the accounts' locks keep
        // their types.
        QHash<QByteArray, bool> receivable;
        for (const Account &account : chart)
            receivable.insert(account.code.toUtf8(), account.type == QLatin1String("Asset"));
        QSqlQuery payments = reading(QStringLiteral(
            "SELECT CAST(cash_account AS BLOB),CAST(liability_account AS BLOB),reversal_of IS NOT NULL,count(*),"
            "sum(amount) FROM payment_entries WHERE rowid<=? GROUP BY 1,2,3"), {limits[1]});
        while (payments.next()) {
            const QByteArray liability = payments.value(1).toByteArray();
            std::string debit = liability.toStdString();
            std::string credit = payments.value(0).toByteArray().toStdString();
            if (receivable.value(liability) != payments.value(2).toBool())
                std::swap(debit, credit);
            const qint64 amount = payments.value(4).toLongLong();
            add(debit, amount, 0);
            add(credit, 0, amount);
            summary.entries += payments.value(3).toLongLong();
        }
    }
    {
        // The cost of goods of the sales' events, joined to the sales here: probing the
        // invoices for every event costs more than reading their ids once.
        QSet<QByteArray> sales;
        QSqlQuery sale = read(db, QStringLiteral("SELECT CAST(id AS BLOB) FROM invoices WHERE direction='sale'"));
        while (sale.next())
            sales.insert(sale.value(0).toByteArray());
        QSqlQuery costs = reading(QStringLiteral(
            "SELECT CAST(invoice_id AS BLOB),reversal_of IS NOT NULL,value FROM invoice_stock_events "
            "WHERE rowid<=? AND value<>0 AND warehouse_id IN (SELECT id FROM warehouses)"), {limits[2]});
        qint64 moved[2] = {0, 0}; // issues, their reversals
        while (costs.next()) {
            if (!sales.contains(costs.value(0).toByteArray()))
                continue;
            qint64 &sum = moved[costs.value(1).toBool() ? 1 : 0];
            sum = accounting::checkedAdd(sum, costs.value(2).toLongLong());
            ++summary.entries;
        }
        add("6010", moved[0], moved[1]);
        add("1300", moved[1], moved[0]);
    }
    {
        QSqlQuery cash = reading(QStringLiteral(
            "SELECT CAST(l.account AS BLOB),sum(l.debit),sum(l.credit) FROM cash_entries e "
            "JOIN cash_lines l ON l.entry_id=e.id WHERE e.sealed=1 AND e.rowid<=? GROUP BY l.account"), {limits[3]});
        while (cash.next())
            add(cash.value(0).toByteArray().toStdString(), cash.value(1).toLongLong(), cash.value(2).toLongLong());
        QSqlQuery count = reading(QStringLiteral("SELECT count(*) FROM cash_entries WHERE sealed=1 AND rowid<=?"),
                                  {limits[3]});
        if (count.next())
            summary.entries += count.value(0).toLongLong();
    }
    {
        // Returns are few: their journals are built, less those of the returns written later.
        QSet<QString> later;
        QSqlQuery after = reading(QStringLiteral("SELECT id FROM invoice_returns WHERE rowid>?"), {limits[4]});
        while (after.next())
            later.insert(after.value(0).toString());
        const QString cost = QStringLiteral("-cost");
        for (const JournalEntry &entry : returnJournals()) {
            const QString row = entry.kind == QLatin1String("return_cost") ? entry.id.chopped(cost.size()) : entry.id;
            if (later.contains(row))
                continue;
            ++summary.entries;
            for (const accounting::JournalLine &line : entry.lines)
                add(line.account, line.debit, line.credit);
        }
    }
    snapshot.commit();
    for (const Account &account : chart) {
        const auto found = sums.find(account.code.toStdString());
        AccountBalance row{account.code, account.name, account.type, 0, 0};
        if (found != sums.end()) {
            row.debit = found->second.first;
            row.credit = found->second.second;
            sums.erase(found);
        }
        summary.balances.push_back(std::move(row));
    }
    // Only a damaged file names an account outside the chart; say which one.
    for (const auto &[account, amounts] : sums)
        if (amounts.first != 0 || amounts.second != 0)
            throw std::out_of_range("Llogaria " + account + " e një regjistrimi nuk është në planin e llogarive.");
    return summary;
}
