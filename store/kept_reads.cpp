// ---- Kept whole-book reads ----
//
// Posted rows are only appended, so a whole-book read need not be made again after every
// change of the book: the store keeps its last read, keyed by the change stamp, and on a
// changed stamp reads only the rows appended since and puts them where a whole read would
// have put them. Whatever an append cannot explain (a row gone, a sealed row that was not
// sealed before, a creation time that went back) leads to a whole read again. A read inside
// a transaction, which may yet be rolled back, is checked so before it is used again.

#include "store/invoice_repository.h"

#include "store/reorder.h"
#include "store/sql_support.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

using Stamp = std::pair<qint64, qint64>;

// Where a table stood when it was read: its row count, its last rowid and that row's id.
struct TableMark {
    qint64 rows = 0;
    qint64 last = 0;
    QString lastId;
};

// A table whose rows the store only appends.
struct AppendedTable {
    const char *name;
    bool sealed;            // a row is listed once its `sealed` flag is set, else as soon as it is written
    const char *key = "id"; // the column that names a row
};

const AppendedTable entriesTable{"journal_entries", true};
const AppendedTable paymentsTable{"payment_entries", false};
const AppendedTable stockTable{"invoice_stock_events", false};
const AppendedTable cashTable{"cash_entries", true};
const AppendedTable returnsTable{"invoice_returns", false};
// Only appended as far as rows go: drafts change in place (see InvoiceMarks).
const AppendedTable invoicesTable{"invoices", false};
const AppendedTable vatReviewsTable{"purchase_vat_reviews", false, "entry_id"};

QString sql(const char *text, const AppendedTable &table)
{
    return QString::fromUtf8(text).arg(QLatin1String(table.name));
}

// The same with the table's key column for %2.
QString keyed(const char *text, const AppendedTable &table)
{
    return QString::fromUtf8(text).arg(QLatin1String(table.name), QLatin1String(table.key));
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
    QSqlQuery query = reading(db, keyed("SELECT (SELECT count(*) FROM %1),(SELECT coalesce(max(rowid),0) FROM %1),"
                                        "(SELECT %2 FROM %1 ORDER BY rowid DESC LIMIT 1)",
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
        QSqlQuery last = reading(db, keyed("SELECT %2 FROM %1 WHERE rowid=?", table), {was.last});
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
    marks.entries = mark(db, entriesTable);
    marks.payments = mark(db, paymentsTable);
    marks.stockEvents = mark(db, stockTable);
    marks.cash = mark(db, cashTable);
    marks.returns = mark(db, returnsTable);
    marks.entryLines = number(db, QStringLiteral("SELECT count(*) FROM journal_lines"));
    marks.cashLines = number(db, QStringLiteral("SELECT count(*) FROM cash_lines"));
    return marks;
}

// The rest of the marks of a whole read, which `marks` already holds the table marks of.
void wholeReadMarks(const QSqlDatabase &db, JournalMarks &marks)
{
    marks.entriesCreated = created(db, entriesTable, 0, marks.entries.last).second;
    marks.paymentsCreated = created(db, paymentsTable, 0, marks.payments.last).second;
    marks.unsealedEntries = unsealed(db, entriesTable, 0, marks.entries.last);
    marks.unsealedCash = unsealed(db, cashTable, 0, marks.cash.last);
}

// The marks after the rows appended since `was`, or none when the tables changed otherwise.
std::optional<JournalMarks> appendedMarks(const QSqlDatabase &db, const JournalMarks &was)
{
    JournalMarks now = journalMarks(db);
    const struct {
        const AppendedTable &table;
        const TableMark &was;
        const TableMark &now;
    } tables[] = {{entriesTable, was.entries, now.entries}, {paymentsTable, was.payments, now.payments},
                  {stockTable, was.stockEvents, now.stockEvents}, {cashTable, was.cash, now.cash},
                  {returnsTable, was.returns, now.returns}};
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
    if (!stillUnsealed(db, entriesTable, was.unsealedEntries) || !stillUnsealed(db, cashTable, was.unsealedCash))
        return std::nullopt;
    now.unsealedEntries = was.unsealedEntries + unsealed(db, entriesTable, was.entries.last, now.entries.last);
    now.unsealedCash = was.unsealedCash + unsealed(db, cashTable, was.cash.last, now.cash.last);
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
    if (!later(entriesTable, was.entries, now.entries, was.entriesCreated, now.entriesCreated)
        || !later(paymentsTable, was.payments, now.payments, was.paymentsCreated, now.paymentsCreated))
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

// A list read whole holds no spare room: each row's lines and the list itself fitted.
void fitted(std::vector<JournalEntry> &list)
{
    for (JournalEntry &entry : list)
        entry.lines.shrink_to_fit();
    list.shrink_to_fit();
}

// Where the invoice tables stood when the kept invoices were read. Drafts change in place:
// a save raises the invoice's revision and stamps it with the time.
struct InvoiceMarks {
    TableMark invoices;
    qint64 lines = 0;     // rows of invoice_lines
    qint64 revisions = 0; // the sum of every invoice's revision
    QString saved;        // the latest save time read
    TableMark entries;    // the sealed entries give the invoices' states
    QList<qint64> unsealedEntries;
};

InvoiceMarks invoiceMarks(const QSqlDatabase &db)
{
    InvoiceMarks marks;
    marks.invoices = mark(db, invoicesTable);
    marks.lines = number(db, QStringLiteral("SELECT count(*) FROM invoice_lines"));
    marks.revisions = number(db, QStringLiteral("SELECT coalesce(sum(revision),0) FROM invoices"));
    marks.entries = mark(db, entriesTable);
    return marks;
}

// Whether a day is later than another's, or the same: an appended row goes before the rows
// of its day that were read before it.
bool sameDayOrLater(const QDate &fresh, const QDate &listed)
{
    return fresh.toJulianDay() >= listed.toJulianDay();
}

// `listed` with `fresh` merged in, where `before(fresh, listed)` says a fresh row goes first;
// both are in list order. The listed rows are moved out when `take`, copied otherwise.
template <typename Row, typename Before>
std::shared_ptr<std::vector<Row>> merged(std::vector<Row> &listed, std::vector<Row> fresh, bool take, Before before)
{
    auto list = std::make_shared<std::vector<Row>>();
    list->reserve(listed.size() + fresh.size());
    std::size_t i = 0;
    for (Row &row : fresh) {
        while (i < listed.size() && !before(row, listed[i]))
            list->push_back(take ? std::move(listed[i++]) : listed[i++]);
        list->push_back(std::move(row));
    }
    for (; i < listed.size(); ++i)
        list->push_back(take ? std::move(listed[i]) : listed[i]);
    return list;
}

} // namespace

// The kept reads of one book, which every store open on it in this program shares (a
// window's and its worker's): one copy of each list, whichever store read it last. Each
// version of a read is immutable once published; a store uses it without a check while
// nothing changed since it last checked it (KeptSeen).
struct InvoiceRepository::KeptReads {
    // The journal list, the source of each of its entries, and where its tables stood.
    struct Journals {
        std::shared_ptr<std::vector<JournalEntry>> list;
        std::shared_ptr<std::vector<std::uint8_t>> sources;
        JournalMarks marks;
    };
    struct Payments {
        std::shared_ptr<std::vector<Payment>> list;
        TableMark mark;
        QString created; // the latest creation time read
    };
    struct Returns {
        std::shared_ptr<std::vector<InvoiceReturn>> list;
        TableMark mark;
    };
    // Each direction's invoices by id, with their extras.
    struct Invoices {
        std::shared_ptr<std::vector<BookInvoice>> books[2];
        std::shared_ptr<std::vector<InvoiceExtra>> extras[2];
        InvoiceMarks marks;
    };
    // What the reconciliation takes of the purchase VAT reviews, each checked when first
    // read, and where their tables stood. A change of the schema (a guard dropped) has them
    // checked again.
    struct Reviews {
        std::shared_ptr<std::vector<PurchaseVatShare>> list;
        TableMark reviews;
        qint64 lines = 0;  // rows of purchase_vat_lines
        TableMark entries; // a sealed entry without its review fails the check
        QList<qint64> unsealedEntries;
        qint64 schema = 0;
    };
    template <typename Kept>
    struct Slot {
        std::optional<Kept> kept;
        quint64 version = 0; // raised with each read put here
    };
    // Guards the slots; held while a read is checked or extended, not during a whole read.
    std::mutex mutex;
    Slot<Journals> journals;
    Slot<Payments> payments;
    Slot<Returns> returns;
    Slot<Invoices> invoices;
    Slot<Reviews> reviews;

    static JournalRows rows(const JournalMarks &marks)
    {
        return {marks.entries.last, marks.payments.last, marks.stockEvents.last, marks.cash.last, marks.returns.last};
    }

    // The flow every kept read shares: the kept read while nothing changed since the store
    // last checked it; else the kept read brought up to date by `extend(kept)` (none when
    // it cannot be), which may move rows out of the read it replaces; else a whole read by
    // `whole()`, put in the slot only when nothing was committed while it was read and no
    // other store put a read there meanwhile. What a store reads inside a transaction may
    // yet be rolled back: it does not count as seen, so it is checked before its next use.
    template <typename Kept, typename Extend, typename Whole>
    static Kept read(const InvoiceRepository &store, KeptSeen &seen, Slot<Kept> &slot, Extend extend, Whole whole)
    {
        KeptReads &shared = store.keptReads();
        const Stamp stamp = store.changeStamp();
        const bool committed = !storesql::inTransaction(store.db);
        std::unique_lock<std::mutex> lock(shared.mutex);
        if (slot.kept && seen.version == slot.version && seen.stamp == stamp)
            return *slot.kept;
        if (slot.kept) {
            if (std::optional<Kept> next = extend(*slot.kept)) {
                slot.kept = std::move(next);
                ++slot.version;
                seen = committed ? KeptSeen{stamp, slot.version} : KeptSeen{};
                // The rows of the read it replaced, where they were copied, are freed now.
                storesql::releaseFreed();
                return *slot.kept;
            }
        }
        const quint64 before = slot.version;
        lock.unlock();
        Kept next = whole();
        const bool steady = store.changeStamp() == stamp;
        lock.lock();
        if (steady && slot.version == before) {
            slot.kept = next;
            ++slot.version;
            seen = committed ? KeptSeen{stamp, slot.version} : KeptSeen{};
        }
        return next;
    }
};

namespace {

// Whether nobody but the kept read holds the list, so that its rows can be moved out.
template <typename T>
bool alone(const std::shared_ptr<T> &list)
{
    return list.use_count() == 1;
}

} // namespace

// The kept reads of each book open in this program, by its file: the stores of one book
// share them. A book no other connection can see (in memory) has its own.
std::shared_ptr<InvoiceRepository::KeptReads> InvoiceRepository::sharedReads(const QString &path)
{
    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<InvoiceRepository::KeptReads>> books;
    const QString file = path == QLatin1String(":memory:") ? QString() : QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return std::make_shared<KeptReads>();
    const std::lock_guard<std::mutex> lock(mutex);
    std::erase_if(books, [](const auto &book) { return book.second.expired(); });
    std::shared_ptr<KeptReads> reads = books[file].lock();
    if (!reads) {
        reads = std::make_shared<KeptReads>();
        books[file] = reads;
    }
    return reads;
}

InvoiceRepository::KeptReads &InvoiceRepository::keptReads() const
{
    if (!kept)
        kept = sharedReads(db.databaseName());
    return *kept;
}

std::shared_ptr<const std::vector<JournalEntry>> InvoiceRepository::journalList() const
{
    using Journals = KeptReads::Journals;
    const auto extend = [this](Journals &was) -> std::optional<Journals> {
        std::optional<JournalMarks> now = appendedMarks(db, was.marks);
        if (!now)
            return std::nullopt;
        std::array<std::vector<JournalEntry>, 5> appended = appendedJournals(KeptReads::rows(was.marks), KeptReads::rows(*now));
        std::vector<JournalEntry> fresh;
        std::vector<std::uint8_t> freshSources;
        for (std::uint8_t s = 0; s < appended.size(); ++s)
            for (JournalEntry &entry : appended[s]) {
                // An undated row sorts by its date text among the rows of its source, not by day.
                if (!entry.date.isValid())
                    return std::nullopt;
                fresh.push_back(std::move(entry));
                freshSources.push_back(s);
            }
        if (fresh.empty())
            return Journals{was.list, was.sources, std::move(*now)};
        // By day, newest first, and by source within a day; each source keeps its own order.
        std::vector<std::size_t> order = storeorder::positions(fresh.size());
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const qint64 x = fresh[a].date.toJulianDay();
            const qint64 y = fresh[b].date.toJulianDay();
            return x != y ? x > y : freshSources[a] < freshSources[b];
        });
        const bool take = alone(was.list);
        std::vector<JournalEntry> &listed = *was.list;
        const std::vector<std::uint8_t> &listedSources = *was.sources;
        auto list = std::make_shared<std::vector<JournalEntry>>();
        auto sources = std::make_shared<std::vector<std::uint8_t>>();
        list->reserve(listed.size() + fresh.size());
        sources->reserve(list->capacity());
        std::size_t i = 0;
        const auto copy = [&] {
            list->push_back(take ? std::move(listed[i]) : listed[i]);
            sources->push_back(listedSources[i++]);
        };
        for (const std::size_t f : order) {
            while (i < listed.size() && !goesBefore(fresh[f], freshSources[f], listed[i], listedSources[i]))
                copy();
            list->push_back(std::move(fresh[f]));
            sources->push_back(freshSources[f]);
        }
        while (i < listed.size())
            copy();
        return Journals{std::move(list), std::move(sources), std::move(*now)};
    };
    const auto whole = [this] {
        Journals read;
        read.marks = journalMarks(db);
        wholeReadMarks(db, read.marks);
        read.sources = std::make_shared<std::vector<std::uint8_t>>();
        read.list = std::make_shared<std::vector<JournalEntry>>(assembledJournals(read.sources.get()));
        fitted(*read.list);
        read.sources->shrink_to_fit();
        storesql::releaseFreed();
        return read;
    };
    return KeptReads::read(*this, seen[0], keptReads().journals, extend, whole).list;
}

std::shared_ptr<const std::vector<Payment>> InvoiceRepository::keptPayments() const
{
    using Payments = KeptReads::Payments;
    const auto extend = [this](Payments &was) -> std::optional<Payments> {
        const TableMark now = mark(db, paymentsTable);
        if (!onlyAppended(db, paymentsTable, was.mark, now))
            return std::nullopt;
        if (now.last == was.mark.last)
            return Payments{was.list, now, was.created};
        // Payments of one day go by creation time, newest first: a new row goes first only
        // when it was created at or after the rows read.
        const auto [first, last] = created(db, paymentsTable, was.mark.last, now.last);
        if (!first.isNull() && first < was.created)
            return std::nullopt;
        std::vector<Payment> fresh = paymentsAmong(
            QStringLiteral("(SELECT id FROM payment_entries WHERE rowid>? AND rowid<=?)"), {was.mark.last, now.last});
        QSet<QString> reversed;
        for (const Payment &payment : fresh) {
            if (!payment.date.isValid())
                return std::nullopt;
            if (!payment.reversalOf.isEmpty())
                reversed.insert(payment.reversalOf);
        }
        auto list = merged(*was.list, std::move(fresh), alone(was.list),
                           [](const Payment &a, const Payment &b) { return sameDayOrLater(a.date, b.date); });
        // A new reversal marks the row it reverses.
        for (Payment &payment : *list)
            if (!payment.reversed && reversed.contains(payment.id))
                payment.reversed = true;
        return Payments{std::move(list), now, first.isNull() ? was.created : std::max(was.created, last)};
    };
    const auto whole = [this] {
        Payments read;
        read.mark = mark(db, paymentsTable);
        read.created = created(db, paymentsTable, 0, read.mark.last).second;
        read.list = std::make_shared<std::vector<Payment>>(everyPayment(invoiceHeadings()));
        return read;
    };
    return KeptReads::read(*this, seen[1], keptReads().payments, extend, whole).list;
}

std::shared_ptr<const std::vector<InvoiceReturn>> InvoiceRepository::keptReturns() const
{
    using Returns = KeptReads::Returns;
    const auto extend = [this](Returns &was) -> std::optional<Returns> {
        const TableMark now = mark(db, returnsTable);
        if (!onlyAppended(db, returnsTable, was.mark, now))
            return std::nullopt;
        if (now.last == was.mark.last)
            return Returns{was.list, now};
        // The new returns among those of their invoices, which come in list order.
        QSet<QString> appended;
        QSqlQuery rows = reading(db, QStringLiteral("SELECT id FROM invoice_returns WHERE rowid>? AND rowid<=?"),
                                 {was.mark.last, now.last});
        while (rows.next())
            appended.insert(rows.value(0).toString());
        rows.finish();
        std::vector<InvoiceReturn> fresh;
        for (InvoiceReturn &credit : invoiceReturnsAmong(
                 QStringLiteral("(SELECT invoice_id FROM invoice_returns WHERE rowid>? AND rowid<=?)"),
                 {was.mark.last, now.last})) {
            if (!appended.contains(credit.id))
                continue;
            if (!credit.date.isValid())
                return std::nullopt;
            fresh.push_back(std::move(credit));
        }
        return Returns{merged(*was.list, std::move(fresh), alone(was.list),
                                  [](const InvoiceReturn &a, const InvoiceReturn &b) {
                                      return sameDayOrLater(a.date, b.date);
                                  }),
                       now};
    };
    const auto whole = [this] {
        Returns read;
        read.mark = mark(db, returnsTable);
        read.list = std::make_shared<std::vector<InvoiceReturn>>(everyReturn());
        return read;
    };
    return KeptReads::read(*this, seen[2], keptReads().returns, extend, whole).list;
}

InvoiceRepository::KeptInvoices InvoiceRepository::keptInvoices(InvoiceDirection direction) const
{
    using Invoices = KeptReads::Invoices;
    // Where an invoice of that id stands in a direction's list in id order.
    const auto position = [](const std::vector<BookInvoice> &books, const QString &id) -> std::optional<std::size_t> {
        const auto found = std::lower_bound(books.begin(), books.end(), id,
                                            [](const BookInvoice &b, const QString &key) { return b.invoice.id < key; });
        if (found == books.end() || found->invoice.id != id)
            return std::nullopt;
        return std::size_t(found - books.begin());
    };
    const auto extend = [&](Invoices &was) -> std::optional<Invoices> {
        Invoices now;
        now.marks = invoiceMarks(db);
        if (!onlyAppended(db, invoicesTable, was.marks.invoices, now.marks.invoices)
            || !onlyAppended(db, entriesTable, was.marks.entries, now.marks.entries)
            || !stillUnsealed(db, entriesTable, was.marks.unsealedEntries))
            return std::nullopt;
        now.marks.unsealedEntries = was.marks.unsealedEntries
                                    + unsealed(db, entriesTable, was.marks.entries.last, now.marks.entries.last);
        // Read again: invoices added, saved since the latest save read, or journalled.
        std::array<InvoiceRows, 2> rows = invoiceRows(
            QStringLiteral("(SELECT id FROM invoices WHERE rowid>? AND rowid<=? OR updated_at>=? "
                           "UNION SELECT invoice_id FROM journal_entries WHERE rowid>? AND rowid<=?)"),
            {was.marks.invoices.last, now.marks.invoices.last, was.marks.saved, was.marks.entries.last,
             now.marks.entries.last});
        // What the invoices not read again hold is as it was read: their lines are the same
        // rows, and their revisions, which every save raises, the same (a save with the clock
        // set back is found so). Those read again unchanged (the latest saved one always is)
        // stay where they are.
        QSet<QString> again;
        bool touched[2] = {false, false};
        qint64 lines = was.marks.lines;
        qint64 revisions = was.marks.revisions;
        now.marks.saved = was.marks.saved;
        for (int side = 0; side < 2; ++side)
            for (std::size_t i = 0; i < rows[side].books.size(); ++i) {
                const InvoiceDraft &invoice = rows[side].books[i].invoice;
                const InvoiceExtra &extra = rows[side].extras[i];
                lines += extra.lines;
                revisions += invoice.revision;
                now.marks.saved = std::max(now.marks.saved, extra.updatedAt);
                bool same = false;
                for (int d = 0; d < 2; ++d)
                    if (const std::optional<std::size_t> at = position(*was.books[d], invoice.id)) {
                        const InvoiceDraft &before = (*was.books[d])[*at].invoice;
                        const InvoiceExtra &kept = (*was.extras[d])[*at];
                        lines -= kept.lines;
                        revisions -= before.revision;
                        same = d == side && before.revision == invoice.revision && before.status == invoice.status
                               && kept.updatedAt == extra.updatedAt;
                        touched[d] = touched[d] || !same;
                    }
                if (!same) {
                    again.insert(invoice.id);
                    touched[side] = true;
                }
            }
        if (lines != now.marks.lines || revisions != now.marks.revisions)
            return std::nullopt;
        // Each direction: the invoices not read again, in id order, with those read again put
        // among them.
        for (int d = 0; d < 2; ++d) {
            if (!touched[d]) {
                now.books[d] = was.books[d];
                now.extras[d] = was.extras[d];
                continue;
            }
            const bool take = alone(was.books[d]) && alone(was.extras[d]);
            std::vector<BookInvoice> &books = *was.books[d];
            std::vector<InvoiceExtra> &extras = *was.extras[d];
            InvoiceRows &fresh = rows[d];
            now.books[d] = std::make_shared<std::vector<BookInvoice>>();
            now.extras[d] = std::make_shared<std::vector<InvoiceExtra>>();
            now.books[d]->reserve(books.size() + fresh.books.size());
            now.extras[d]->reserve(books.size() + fresh.books.size());
            std::size_t i = 0;
            const auto copy = [&] {
                if (!again.contains(books[i].invoice.id)) {
                    now.books[d]->push_back(take ? std::move(books[i]) : books[i]);
                    now.extras[d]->push_back(take ? std::move(extras[i]) : extras[i]);
                }
                ++i;
            };
            for (std::size_t f = 0; f < fresh.books.size(); ++f) {
                if (!again.contains(fresh.books[f].invoice.id))
                    continue;
                while (i < books.size() && books[i].invoice.id < fresh.books[f].invoice.id)
                    copy();
                now.books[d]->push_back(std::move(fresh.books[f]));
                now.extras[d]->push_back(std::move(fresh.extras[f]));
            }
            while (i < books.size())
                copy();
        }
        return now;
    };
    const auto whole = [&] {
        Invoices read;
        read.marks = invoiceMarks(db);
        read.marks.unsealedEntries = unsealed(db, entriesTable, 0, read.marks.entries.last);
        std::array<InvoiceRows, 2> rows = invoiceRows(QString(), {});
        for (int d = 0; d < 2; ++d) {
            for (const InvoiceExtra &extra : rows[d].extras)
                read.marks.saved = std::max(read.marks.saved, extra.updatedAt);
            read.books[d] = std::make_shared<std::vector<BookInvoice>>(std::move(rows[d].books));
            read.extras[d] = std::make_shared<std::vector<InvoiceExtra>>(std::move(rows[d].extras));
        }
        storesql::releaseFreed();
        return read;
    };
    const Invoices read = KeptReads::read(*this, seen[3], keptReads().invoices, extend, whole);
    const int d = int(direction);
    return {read.books[d], read.extras[d]};
}

std::shared_ptr<const std::vector<BookInvoice>> InvoiceRepository::invoiceBook(InvoiceDirection direction) const
{
    const KeptInvoices read = keptInvoices(direction);
    // Refused as loadAll() refuses: at the first invoice, in id order, whose lines fail.
    for (const InvoiceExtra &extra : *read.extras)
        if (!extra.refusal.isEmpty())
            throw std::invalid_argument(extra.refusal.toStdString());
    return read.books;
}

std::shared_ptr<const std::vector<PurchaseVatShare>> InvoiceRepository::purchaseVatShares() const
{
    using Reviews = KeptReads::Reviews;
    const auto marks = [this] {
        Reviews read;
        read.reviews = mark(db, vatReviewsTable);
        read.lines = number(db, QStringLiteral("SELECT count(*) FROM purchase_vat_lines"));
        read.entries = mark(db, entriesTable);
        read.schema = number(db, QStringLiteral("PRAGMA schema_version"));
        return read;
    };
    const auto extend = [&](Reviews &was) -> std::optional<Reviews> {
        Reviews now = marks();
        if (now.schema != was.schema || !onlyAppended(db, vatReviewsTable, was.reviews, now.reviews)
            || !onlyAppended(db, entriesTable, was.entries, now.entries))
            return std::nullopt;
        // Lines come only with their reviews, before the entry is sealed.
        if (now.lines - was.lines
            != number(db, QStringLiteral("SELECT count(*) FROM purchase_vat_lines WHERE entry_id IN "
                                         "(SELECT entry_id FROM purchase_vat_reviews WHERE rowid>? AND rowid<=?)"),
                      {was.reviews.last, now.reviews.last}))
            return std::nullopt;
        // An entry sealed since is checked below with the appended ones.
        const bool sealedSince = !stillUnsealed(db, entriesTable, was.unsealedEntries);
        now.unsealedEntries = sealedSince ? unsealed(db, entriesTable, 0, now.entries.last)
                                          : was.unsealedEntries + unsealed(db, entriesTable, was.entries.last, now.entries.last);
        if (now.reviews.last == was.reviews.last && now.entries.last == was.entries.last && !sealedSince) {
            now.list = was.list;
            return now;
        }
        std::vector<PurchaseVatShare> fresh =
            checkedAppendedPurchaseVatShares(db, was.reviews.last, was.entries.last, was.unsealedEntries);
        // In the order read: the reconciliation looks each up by its invoice.
        now.list = alone(was.list) ? was.list : std::make_shared<std::vector<PurchaseVatShare>>(*was.list);
        now.list->insert(now.list->end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
        return now;
    };
    const auto whole = [&] {
        Reviews read = marks();
        read.unsealedEntries = unsealed(db, entriesTable, 0, read.entries.last);
        read.list = std::make_shared<std::vector<PurchaseVatShare>>(checkedPurchaseVatShares(db));
        return read;
    };
    return KeptReads::read(*this, seen[4], keptReads().reviews, extend, whole).list;
}

bool InvoiceRepository::journalsKept() const
{
    KeptReads &shared = keptReads();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.journals.kept.has_value();
}

bool InvoiceRepository::invoicesKept() const
{
    KeptReads &shared = keptReads();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.invoices.kept.has_value();
}
