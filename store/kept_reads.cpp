// ---- Kept whole-book reads ----
//
// Posted rows are only appended, so a whole-book read need not be made again after every
// change of the book: the store keeps its last read, keyed by the change stamp, and on a
// changed stamp reads only the rows appended since and puts them where a whole read would
// have put them. Whatever an append cannot explain (a row gone, a sealed row that was not
// sealed before, a creation time that went back) leads to a whole read again. Nothing is
// kept from a read inside a transaction, which may yet be rolled back.

#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QSqlQuery>
#include <algorithm>
#include <span>
#include <stdexcept>

namespace {

using Stamp = std::pair<qint64, qint64>;

// Where a table stood when it was read: its row count, its last rowid and that row's id.
struct TableMark {
    qint64 rows = 0;
    qint64 last = 0;
    QString lastId;
};

// A table of rows the store only appends (its id column is `id`).
struct AppendedTable {
    const char *name;
    const char *sealed; // the column that lists a row, or nullptr when every row is listed
};

const AppendedTable journalEntries{"journal_entries", "sealed"};
const AppendedTable paymentEntries{"payment_entries", nullptr};
const AppendedTable stockEvents{"invoice_stock_events", nullptr};
const AppendedTable cashEntries{"cash_entries", "sealed"};
const AppendedTable invoiceReturns{"invoice_returns", nullptr};

QString sql(const char *text, const AppendedTable &table)
{
    return QString::fromUtf8(text).arg(QLatin1String(table.name));
}

QSqlQuery reading(const QSqlDatabase &db, const QString &statement, std::initializer_list<QVariant> values = {})
{
    QSqlQuery query = storesql::prepare(db, statement, values);
    query.setForwardOnly(true);
    storesql::run(query);
    return query;
}

qint64 number(const QSqlDatabase &db, const QString &statement, std::initializer_list<QVariant> values = {})
{
    QSqlQuery query = reading(db, statement, values);
    return query.next() ? query.value(0).toLongLong() : 0;
}

TableMark mark(const QSqlDatabase &db, const AppendedTable &table)
{
    // Each count on its own, so that SQLite counts the table's smallest b-tree without
    // reading a row.
    QSqlQuery query = reading(db, sql("SELECT (SELECT count(*) FROM %1),(SELECT coalesce(max(rowid),0) FROM %1),"
                                      "(SELECT id FROM %1 ORDER BY rowid DESC LIMIT 1)",
                                      table));
    if (!query.next())
        throw std::runtime_error("Gjendja e librit nuk u lexua.");
    return {query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toString()};
}

// Whether the rows `was` saw are all still there, so that the table changed only by the
// rows after was.last up to now.last.
bool onlyAppended(const QSqlDatabase &db, const AppendedTable &table, const TableMark &was, const TableMark &now)
{
    if (now.last < was.last)
        return false;
    if (was.last > 0) {
        QSqlQuery last = reading(db, sql("SELECT id FROM %1 WHERE rowid=?", table), {was.last});
        if (!last.next() || last.value(0).toString() != was.lastId)
            return false;
    }
    const qint64 appended = number(db, sql("SELECT count(*) FROM %1 WHERE rowid>? AND rowid<=?", table), {was.last, now.last});
    return now.rows == was.rows + appended;
}

// The rows that were not listed because they were not sealed yet.
QList<qint64> unsealed(const QSqlDatabase &db, const AppendedTable &table, qint64 after, qint64 upTo)
{
    QList<qint64> rows;
    if (!table.sealed)
        return rows;
    QSqlQuery query = reading(db, sql("SELECT rowid FROM %1 WHERE sealed=0 AND rowid>? AND rowid<=?", table), {after, upTo});
    while (query.next())
        rows << query.value(0).toLongLong();
    return rows;
}

// Whether the rows that were not sealed are still there and still not sealed: one sealed
// later would belong among the rows already listed.
bool stillUnsealed(const QSqlDatabase &db, const AppendedTable &table, const QList<qint64> &rows)
{
    if (rows.isEmpty())
        return true;
    QString marks = QStringLiteral("?");
    for (qsizetype i = 1; i < rows.size(); ++i)
        marks += QStringLiteral(",?");
    QSqlQuery query = storesql::prepare(db, sql("SELECT count(*) FROM %1 WHERE sealed=0 AND rowid IN (", table) + marks
                                                + QStringLiteral(")"));
    for (qsizetype i = 0; i < rows.size(); ++i)
        query.bindValue(int(i), rows[i]);
    query.setForwardOnly(true);
    storesql::run(query);
    return query.next() && query.value(0).toLongLong() == rows.size();
}

// The creation times of the listed rows after `after` up to `upTo`: the earliest and the latest.
std::pair<QString, QString> created(const QSqlDatabase &db, const AppendedTable &table, qint64 after, qint64 upTo)
{
    QSqlQuery query = reading(db, sql(table.sealed ? "SELECT min(created_at),max(created_at) FROM %1 "
                                                     "WHERE sealed=1 AND rowid>? AND rowid<=?"
                                                   : "SELECT min(created_at),max(created_at) FROM %1 "
                                                     "WHERE rowid>? AND rowid<=?",
                                      table),
                              {after, upTo});
    if (!query.next())
        return {};
    return {query.value(0).toString(), query.value(1).toString()};
}

// Where the journal sources stood when the kept list was read.
struct JournalMarks {
    TableMark entries;
    TableMark payments;
    TableMark stockEvents;
    TableMark cash;
    TableMark returns;
    qint64 entryLines = 0;
    qint64 cashLines = 0;
    // The latest creation time of the rows listed: within a day, later rows come first.
    QString entriesCreated;
    QString paymentsCreated;
    // Rows read but not listed, as they were not sealed.
    QList<qint64> unsealedEntries;
    QList<qint64> unsealedCash;
};

JournalMarks journalMarks(const QSqlDatabase &db)
{
    JournalMarks marks;
    marks.entries = mark(db, journalEntries);
    marks.payments = mark(db, paymentEntries);
    marks.stockEvents = mark(db, stockEvents);
    marks.cash = mark(db, cashEntries);
    marks.returns = mark(db, invoiceReturns);
    marks.entryLines = number(db, QStringLiteral("SELECT count(*) FROM journal_lines"));
    marks.cashLines = number(db, QStringLiteral("SELECT count(*) FROM cash_lines"));
    return marks;
}

// The rest of the marks of a whole read, which `marks` already holds the table marks of.
void wholeReadMarks(const QSqlDatabase &db, JournalMarks &marks)
{
    marks.entriesCreated = created(db, journalEntries, 0, marks.entries.last).second;
    marks.paymentsCreated = created(db, paymentEntries, 0, marks.payments.last).second;
    marks.unsealedEntries = unsealed(db, journalEntries, 0, marks.entries.last);
    marks.unsealedCash = unsealed(db, cashEntries, 0, marks.cash.last);
}

// The marks after the rows appended since `was`, or none when the tables changed otherwise.
std::optional<JournalMarks> appendedMarks(const QSqlDatabase &db, const JournalMarks &was)
{
    JournalMarks now = journalMarks(db);
    const struct {
        const AppendedTable &table;
        const TableMark &was;
        const TableMark &now;
    } tables[] = {{journalEntries, was.entries, now.entries}, {paymentEntries, was.payments, now.payments},
                  {stockEvents, was.stockEvents, now.stockEvents}, {cashEntries, was.cash, now.cash},
                  {invoiceReturns, was.returns, now.returns}};
    for (const auto &table : tables)
        if (!onlyAppended(db, table.table, table.was, table.now))
            return std::nullopt;
    // Lines come only with their entries: those of an entry read before never change.
    const QString linesOf = QStringLiteral("SELECT count(*) FROM %1 WHERE entry_id IN (SELECT id FROM %2 WHERE rowid>? AND rowid<=?)");
    if (now.entryLines - was.entryLines
            != number(db, linesOf.arg(QStringLiteral("journal_lines"), QStringLiteral("journal_entries")),
                      {was.entries.last, now.entries.last})
        || now.cashLines - was.cashLines
               != number(db, linesOf.arg(QStringLiteral("cash_lines"), QStringLiteral("cash_entries")),
                         {was.cash.last, now.cash.last}))
        return std::nullopt;
    if (!stillUnsealed(db, journalEntries, was.unsealedEntries) || !stillUnsealed(db, cashEntries, was.unsealedCash))
        return std::nullopt;
    now.unsealedEntries = was.unsealedEntries + unsealed(db, journalEntries, was.entries.last, now.entries.last);
    now.unsealedCash = was.unsealedCash + unsealed(db, cashEntries, was.cash.last, now.cash.last);
    // A new row goes before the rows of its day only when it was created at or after them.
    const auto later = [&](const AppendedTable &table, const TableMark &from, const TableMark &to, const QString &latest,
                           QString &kept) {
        const auto [first, last] = created(db, table, from.last, to.last);
        if (first.isNull())
            return true;
        if (first < latest)
            return false;
        kept = std::max(latest, last);
        return true;
    };
    if (!later(journalEntries, was.entries, now.entries, was.entriesCreated, now.entriesCreated)
        || !later(paymentEntries, was.payments, now.payments, was.paymentsCreated, now.paymentsCreated))
        return std::nullopt;
    if (now.entriesCreated.isNull())
        now.entriesCreated = was.entriesCreated;
    if (now.paymentsCreated.isNull())
        now.paymentsCreated = was.paymentsCreated;
    return now;
}

constexpr std::uint8_t cashSource = 3;

// Whether an appended journal goes before a listed one: by date, newest first; within a day
// by source; within a source the new row first, except cash entries, which go by id (as the
// database compares text).
bool goesBefore(const JournalEntry &fresh, std::uint8_t freshSource, const JournalEntry &listed,
                std::uint8_t listedSource)
{
    const qint64 a = fresh.date.toJulianDay();
    const qint64 b = listed.date.toJulianDay();
    if (a != b)
        return a > b;
    if (freshSource != listedSource)
        return freshSource < listedSource;
    return freshSource != cashSource || fresh.id.toUtf8() < listed.id.toUtf8();
}

} // namespace

struct InvoiceRepository::KeptReads {
    // The journal list, the source of each of its entries, and where its tables stood.
    struct Journals {
        Stamp stamp;
        std::shared_ptr<std::vector<JournalEntry>> list;
        std::vector<std::uint8_t> sources;
        JournalMarks marks;
    };
    std::optional<Journals> journals;

    static JournalRows rows(const JournalMarks &marks)
    {
        return {marks.entries.last, marks.payments.last, marks.stockEvents.last, marks.cash.last, marks.returns.last};
    }
};

std::shared_ptr<const std::vector<JournalEntry>> InvoiceRepository::journalList() const
{
    if (!kept)
        kept = std::make_shared<KeptReads>();
    const Stamp stamp = changeStamp();
    std::optional<KeptReads::Journals> &journals = kept->journals;
    if (journals && journals->stamp == stamp)
        return journals->list;
    // A read inside a transaction is handed out but not kept: the transaction may yet be
    // rolled back.
    const bool keep = !storesql::inTransaction(db);
    if (journals) {
        if (std::optional<JournalMarks> now = appendedMarks(db, journals->marks)) {
            std::array<std::vector<JournalEntry>, 5> appended = appendedJournals(KeptReads::rows(journals->marks), KeptReads::rows(*now));
            std::vector<JournalEntry> fresh;
            std::vector<std::uint8_t> freshSources;
            bool dated = true;
            for (std::uint8_t s = 0; s < appended.size(); ++s)
                for (JournalEntry &entry : appended[s]) {
                    dated = dated && entry.date.isValid();
                    fresh.push_back(std::move(entry));
                    freshSources.push_back(s);
                }
            // An undated row sorts by its date text among the rows of its source, not by its day.
            if (dated) {
                std::vector<std::size_t> order(fresh.size());
                for (std::size_t i = 0; i < order.size(); ++i)
                    order[i] = i;
                std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                    const qint64 x = fresh[a].date.toJulianDay();
                    const qint64 y = fresh[b].date.toJulianDay();
                    return x != y ? x > y : freshSources[a] < freshSources[b];
                });
                // Taken from the kept list where nobody else holds it.
                const bool take = keep && journals->list.use_count() == 1;
                std::vector<JournalEntry> &listed = *journals->list;
                auto merged = std::make_shared<std::vector<JournalEntry>>();
                std::vector<std::uint8_t> sources;
                merged->reserve(listed.size() + fresh.size());
                sources.reserve(merged->capacity());
                std::size_t i = 0;
                for (const std::size_t f : order) {
                    while (i < listed.size() && !goesBefore(fresh[f], freshSources[f], listed[i], journals->sources[i])) {
                        merged->push_back(take ? std::move(listed[i]) : listed[i]);
                        sources.push_back(journals->sources[i++]);
                    }
                    merged->push_back(std::move(fresh[f]));
                    sources.push_back(freshSources[f]);
                }
                for (; i < listed.size(); ++i) {
                    merged->push_back(take ? std::move(listed[i]) : listed[i]);
                    sources.push_back(journals->sources[i]);
                }
                if (!keep)
                    return merged;
                journals = KeptReads::Journals{stamp, std::move(merged), std::move(sources), std::move(*now)};
                return journals->list;
            }
        }
    }
    JournalMarks marks = journalMarks(db);
    wholeReadMarks(db, marks);
    std::vector<std::uint8_t> sources;
    auto list = std::make_shared<std::vector<JournalEntry>>(assembledJournals(true, &sources));
    // Kept only when nothing was committed while it was read.
    if (keep && changeStamp() == stamp)
        journals = KeptReads::Journals{stamp, list, std::move(sources), std::move(marks)};
    return list;
}
