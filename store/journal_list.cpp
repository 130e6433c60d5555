// ---- Journal list and trial balance ----

#include "store/invoice_repository.h"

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

namespace {

using storesql::read;

// An account code as UTF-8. Codes are short ASCII, which fits the string's own buffer
// without the intermediate byte array that toStdString() allocates.
std::string utf8(const QString &code)
{
    std::string out;
    out.reserve(std::size_t(code.size()));
    for (const QChar c : code) {
        if (c.unicode() >= 0x80)
            return code.toStdString();
        out.push_back(char(c.unicode()));
    }
    return out;
}

// Stored texts compared as the database compares them (memcmp, then length), in one pass.
int compareBytes(const QByteArray &a, const QByteArray &b)
{
    const int common = std::memcmp(a.constData(), b.constData(), std::size_t(std::min(a.size(), b.size())));
    return common != 0 ? common : a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

QString textOrEmpty(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

struct PlacedLine {
    std::size_t entry = 0;
    int position = 0;
    accounting::JournalLine line;
};

// The columns attachLines() reads. The texts come as the stored UTF-8 bytes: the driver
// would turn each into UTF-16 and back, and a line's account is kept as UTF-8.
const char *const lineColumns = "SELECT CAST(entry_id AS BLOB),position,CAST(account AS BLOB),debit,credit FROM journal_lines";

// Gives each listed entry its stored lines in position order, from one statement of
// lineColumns, and checks that each balances; lines of entries that are not listed
// (unsealed ones) are passed over.
void attachLines(QSqlQuery &query, std::vector<JournalEntry> &entries)
{
    QHash<QByteArray, std::size_t> index;
    index.reserve(qsizetype(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
        index.insert(entries[i].id.toUtf8(), i);
    std::vector<PlacedLine> placed;
    placed.reserve(entries.size() * 3);
    std::vector<int> count(entries.size(), 0);
    std::vector<int> last(entries.size(), -1);
    std::vector<char> unordered(entries.size(), 0);
    while (query.next()) {
        const auto found = index.constFind(query.value(0).toByteArray());
        if (found == index.constEnd())
            continue;
        const std::size_t entry = found.value();
        const int position = query.value(1).toInt();
        // Lines are written in position order and mostly read back so; only the others are sorted.
        if (position <= last[entry])
            unordered[entry] = 1;
        last[entry] = position;
        ++count[entry];
        placed.push_back({entry, position,
                          {query.value(2).toByteArray().toStdString(), query.value(3).toLongLong(),
                           query.value(4).toLongLong()}});
    }
    std::vector<PlacedLine> late;
    for (PlacedLine &p : placed) {
        if (unordered[p.entry]) {
            late.push_back(std::move(p));
            continue;
        }
        std::vector<accounting::JournalLine> &lines = entries[p.entry].lines;
        if (lines.empty())
            lines.reserve(std::size_t(count[p.entry]));
        lines.push_back(std::move(p.line));
    }
    // Positions are unique within an entry (the table's key).
    std::sort(late.begin(), late.end(), [](const PlacedLine &a, const PlacedLine &b) {
        return a.entry != b.entry ? a.entry < b.entry : a.position < b.position;
    });
    for (PlacedLine &p : late)
        entries[p.entry].lines.push_back(std::move(p.line));
    for (const JournalEntry &entry : entries)
        accounting::validateJournal(entry.lines);
}

// The kind comes as a number for the stored kinds, so no text is read for it: sales
// postings are stored under "purchase" and their invoice's direction tells them apart.
// The other texts come as their bytes (storesql::storedText()).
const char *const sealedColumns =
    "SELECT CAST(j.id AS BLOB),CAST(j.invoice_id AS BLOB),CAST(j.date AS BLOB),CAST(j.description AS BLOB),"
    "CASE WHEN j.kind='purchase' THEN i.direction IS 'sale' WHEN j.kind='reversal' THEN 2 ELSE j.kind END,"
    "j.reversal_of,CAST(i.number AS BLOB) ";
const char *const sealedOrder = " ORDER BY j.date DESC,j.created_at DESC,j.rowid DESC";

// The entry's own columns, in the order both sealed statements read them: id, invoice,
// date, description, kind, reversal_of; the invoice number is the caller's. The kind is 0
// for a posting, 1 for a sale's posting, 2 for a reversal, else the stored text.
JournalEntry sealedEntry(const QSqlQuery &query)
{
    static const QString kinds[] = {QStringLiteral("purchase"), QStringLiteral("sale"), QStringLiteral("reversal")};
    JournalEntry entry;
    entry.id = storesql::storedText(query.value(0));
    entry.invoiceId = storesql::storedText(query.value(1));
    entry.date = storesql::storedDate(query.value(2));
    entry.description = storesql::storedText(query.value(3));
    const QVariant kind = query.value(4);
    if (kind.typeId() == QMetaType::LongLong || kind.typeId() == QMetaType::Int)
        entry.kind = kinds[std::clamp<qlonglong>(kind.toLongLong(), 0, 2)];
    else
        entry.kind = kind.toString();
    entry.reversalOf = textOrEmpty(query.value(5));
    return entry;
}

std::vector<JournalEntry> readSealed(QSqlQuery &query, QSqlQuery &lines)
{
    std::vector<JournalEntry> entries;
    while (query.next()) {
        JournalEntry entry = sealedEntry(query);
        entry.invoiceNumber = storesql::storedText(query.value(6));
        entries.push_back(std::move(entry));
    }
    attachLines(lines, entries);
    return entries;
}

// Every sealed entry as the statements of sealedColumns list it, joined to its invoice
// through the headings instead: an entry whose invoice is missing is left out, as the join
// leaves it out; a posting of a sale invoice is a "sale". Probing the invoices for every
// entry cost more than reading them once.
std::vector<JournalEntry> sealedEntries(const QSqlDatabase &db,
                                        const QHash<QString, InvoiceRepository::InvoiceHeading> &headings)
{
    // NOT INDEXED: walking the entries through the invoice index visits the table's pages
    // at random, several times slower on a large file than reading it in order.
    // The rows are put in the order of sealedOrder here: the database would sort them with
    // every column, beyond its memory, through a file.
    QSqlQuery query = read(db, QStringLiteral("SELECT CAST(j.id AS BLOB),CAST(j.invoice_id AS BLOB),CAST(j.date AS BLOB),"
                                              "CAST(j.description AS BLOB),"
                                              "CASE j.kind WHEN 'purchase' THEN 0 WHEN 'reversal' THEN 2 ELSE j.kind END,"
                                              "j.reversal_of,CAST(j.created_at AS BLOB),j.rowid "
                                              "FROM journal_entries j NOT INDEXED WHERE j.sealed=1"));
    struct Key {
        QByteArray date;
        QByteArray created;
        qint64 rowid = 0;
    };
    std::vector<JournalEntry> entries;
    std::vector<Key> keys;
    {
        // Sized at once, as the headings are.
        QSqlQuery count = read(db, QStringLiteral("SELECT count(*) FROM journal_entries"));
        if (count.next()) {
            entries.reserve(std::size_t(count.value(0).toLongLong()));
            keys.reserve(entries.capacity());
        }
    }
    const QString purchase = QStringLiteral("purchase");
    const QString sale = QStringLiteral("sale");
    while (query.next()) {
        JournalEntry entry = sealedEntry(query);
        const auto heading = headings.constFind(entry.invoiceId);
        if (heading == headings.constEnd())
            continue;
        if (heading->sale && entry.kind == purchase)
            entry.kind = sale;
        // The heading's copies of the texts, shared rather than held twice.
        entry.invoiceId = heading.key();
        entry.invoiceNumber = heading->number;
        entries.push_back(std::move(entry));
        keys.push_back({query.value(2).toByteArray(), query.value(6).toByteArray(), query.value(7).toLongLong()});
    }
    std::vector<std::size_t> order = storeorder::positions(entries.size());
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Key &x = keys[a];
        const Key &y = keys[b];
        if (const int date = compareBytes(x.date, y.date))
            return date > 0;
        if (const int created = compareBytes(x.created, y.created))
            return created > 0;
        return x.rowid > y.rowid;
    });
    storeorder::reorder(entries, std::move(order));
    keys = {};
    QSqlQuery lines = read(db, QString::fromUtf8(lineColumns));
    attachLines(lines, entries);
    return entries;
}

// A statement with one bound value whose rows are read once, front to back.
QSqlQuery readWith(const QSqlDatabase &db, const QString &sql, const QString &value)
{
    QSqlQuery query = storesql::prepare(db, sql, {value});
    query.setForwardOnly(true);
    storesql::run(query);
    return query;
}

// The sealed entries with a line on the code, through the lines' account index.
std::vector<JournalEntry> sealedEntriesOn(const QSqlDatabase &db, const QString &code)
{
    const QString onCode = QStringLiteral("(SELECT entry_id FROM journal_lines WHERE account=?)");
    QSqlQuery query = readWith(db, QString::fromUtf8(sealedColumns)
                                       + QStringLiteral("FROM journal_entries j JOIN invoices i ON i.id=j.invoice_id "
                                                        "WHERE j.sealed=1 AND j.id IN ")
                                       + onCode + QString::fromUtf8(sealedOrder),
                               code);
    QSqlQuery lines = readWith(db, QString::fromUtf8(lineColumns) + QStringLiteral(" WHERE entry_id IN ") + onCode,
                               code);
    return readSealed(query, lines);
}

// Only the entries with a line on the code.
std::vector<JournalEntry> touching(std::vector<JournalEntry> entries, const QString &code)
{
    const std::string account = code.toStdString();
    std::erase_if(entries, [&](const JournalEntry &entry) {
        return std::none_of(entry.lines.begin(), entry.lines.end(),
                            [&](const accounting::JournalLine &line) { return line.account == account; });
    });
    return entries;
}

// The sources in their order of assembly merged into one list, newest date first. Only
// the date orders the sources; within a day they keep the order of assembly. A null date
// has the lowest day number and so sorts after every dated entry. `from` gets each
// entry's source.
std::vector<JournalEntry> merge(std::span<std::vector<JournalEntry>> sources, std::vector<std::uint8_t> *from = nullptr)
{
    // All sources in one list, in their order of assembly, each freed once moved; then that
    // list is put in order where it is, so that the book is held once, not twice.
    std::size_t total = 0;
    for (const std::vector<JournalEntry> &source : sources)
        total += source.size();
    std::vector<JournalEntry> list;
    list.reserve(total);
    std::vector<std::uint8_t> origin;
    origin.reserve(total);
    for (std::size_t s = 0; s < sources.size(); ++s) {
        for (JournalEntry &entry : sources[s])
            list.push_back(std::move(entry));
        origin.insert(origin.end(), sources[s].size(), std::uint8_t(s));
        sources[s] = {};
    }
    std::vector<qint64> days(total);
    for (std::size_t i = 0; i < total; ++i)
        days[i] = list[i].date.toJulianDay();
    std::vector<std::size_t> order = storeorder::positions(total);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return days[a] > days[b]; });
    if (from) {
        from->clear();
        from->reserve(total);
        for (const std::size_t i : order)
            from->push_back(origin[i]);
    }
    storeorder::reorder(list, std::move(order));
    return list;
}

std::vector<JournalEntry> paymentJournals(std::vector<Payment> payments)
{
    std::vector<JournalEntry> list;
    list.reserve(payments.size());
    const QString paymentKind = QStringLiteral("payment");
    const QString paymentReversal = QStringLiteral("payment_reversal");
    const QString receipt = QStringLiteral("receipt");
    const QString receiptReversal = QStringLiteral("receipt_reversal");
    for (Payment &payment : payments) {
        const bool reversal = !payment.reversalOf.isEmpty();
        JournalEntry entry;
        entry.id = std::move(payment.id);
        entry.invoiceId = std::move(payment.invoiceId);
        entry.description = std::move(payment.description);
        if (payment.sale)
            entry.kind = reversal ? receiptReversal : receipt;
        else
            entry.kind = reversal ? paymentReversal : paymentKind;
        entry.reversalOf = std::move(payment.reversalOf);
        entry.invoiceNumber = std::move(payment.invoiceNumber);
        entry.date = payment.date;
        // Ordinary layout: debit the liability, credit the cash; a receipt or a reversal
        // turns it round, a receipt's reversal turns it back.
        std::string debit = utf8(payment.liabilityAccount);
        std::string credit = utf8(payment.cashAccount);
        if (payment.sale != reversal)
            std::swap(debit, credit);
        entry.lines.reserve(2);
        entry.lines.push_back({std::move(debit), payment.amount, 0});
        entry.lines.push_back({std::move(credit), 0, payment.amount});
        accounting::validateJournal(entry.lines);
        list.push_back(std::move(entry));
    }
    return list;
}

// Where a row of a stock event or return list stands: by date text, then insertion,
// newest first.
struct Place {
    QByteArray date;
    qint64 rowid = 0;

    bool before(const Place &other) const
    {
        const int byDate = compareBytes(date, other.date);
        return byDate != 0 ? byDate > 0 : rowid > other.rowid;
    }
};

// The rows of a table (chosen by the code) after `after` up to `upTo`: each one's place by
// its id, and the invoices they belong to.
struct AppendedRows {
    QHash<QString, Place> places;
    QSet<QString> invoices;
};

AppendedRows appendedRows(const QSqlDatabase &db, const char *table, qint64 after, qint64 upTo)
{
    AppendedRows rows;
    QSqlQuery query = storesql::prepare(
        db, QStringLiteral("SELECT id,invoice_id,CAST(date AS BLOB),rowid FROM %1 WHERE rowid>? AND rowid<=?")
                .arg(QLatin1String(table)),
        {after, upTo});
    query.setForwardOnly(true);
    storesql::run(query);
    while (query.next()) {
        rows.places.insert(query.value(0).toString(), {query.value(2).toByteArray(), query.value(3).toLongLong()});
        rows.invoices.insert(query.value(1).toString());
    }
    return rows;
}

// Every invoice's number and direction by id: all the journal list joins its rows to.
QHash<QString, InvoiceRepository::InvoiceHeading> journalHeadings(const QSqlDatabase &db)
{
    QHash<QString, InvoiceRepository::InvoiceHeading> headings;
    {
        // Sized at once: a large book's table grown step by step holds two of it at each step.
        QSqlQuery count = read(db, QStringLiteral("SELECT count(*) FROM invoices"));
        if (count.next())
            headings.reserve(count.value(0).toLongLong());
    }
    QSqlQuery query = read(db, QStringLiteral("SELECT CAST(id AS BLOB),CAST(number AS BLOB),direction IS 'sale' FROM invoices"));
    while (query.next()) {
        // A row without an id (only a damaged file has one) joins no row.
        if (query.value(0).isNull())
            continue;
        headings.insert(storesql::storedText(query.value(0)), {storesql::storedText(query.value(1)), QString(), QString(),
                                                             query.value(2).toLongLong() == 1});
    }
    return headings;
}

// The stock events that give a sale its cost of goods sold, as invoiceStockEvents(QString())
// lists them: an event whose invoice or warehouse is missing left out, by date text and
// then insertion, newest first. Those of purchases, and those of no value, are not read.
std::vector<InvoiceStockEvent> costedEvents(const QSqlDatabase &db,
                                            const QHash<QString, InvoiceRepository::InvoiceHeading> &headings)
{
    QSqlQuery query = read(db, QStringLiteral(
        "SELECT CAST(id AS BLOB),CAST(invoice_id AS BLOB),reversal_of,CAST(date AS BLOB),value,rowid "
        "FROM invoice_stock_events WHERE value<>0 AND warehouse_id IN (SELECT id FROM warehouses)"));
    struct Listed {
        Place place;
        InvoiceStockEvent event;
    };
    std::vector<Listed> listed;
    while (query.next()) {
        const auto heading = headings.constFind(storesql::storedText(query.value(1)));
        if (heading == headings.constEnd() || !heading->sale)
            continue;
        Listed row;
        row.place = {query.value(3).toByteArray(), query.value(5).toLongLong()};
        row.event.id = storesql::storedText(query.value(0));
        row.event.invoiceId = heading.key();
        row.event.invoiceNumber = heading->number;
        row.event.reversalOf = textOrEmpty(query.value(2));
        row.event.date = storesql::storedDate(row.place.date);
        row.event.value = query.value(4).toLongLong();
        row.event.sale = true;
        listed.push_back(std::move(row));
    }
    std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) { return a.place.before(b.place); });
    std::vector<InvoiceStockEvent> events;
    events.reserve(listed.size());
    for (Listed &row : listed)
        events.push_back(std::move(row.event));
    return events;
}

std::vector<JournalEntry> costOfGoodsJournals(const std::vector<InvoiceStockEvent> &events)
{
    std::vector<JournalEntry> list;
    for (const InvoiceStockEvent &event : events) {
        if (!event.sale || event.value == 0)
            continue;
        const bool reversal = !event.reversalOf.isEmpty();
        JournalEntry entry;
        entry.id = event.id;
        entry.invoiceId = event.invoiceId;
        entry.description = (reversal ? QStringLiteral("Stornim kostoje / ")
                                      : QStringLiteral("Kosto e mallrave të shitura / "))
                            + event.invoiceNumber;
        entry.kind = reversal ? QStringLiteral("cogs_reversal") : QStringLiteral("cogs");
        entry.reversalOf = event.reversalOf;
        entry.invoiceNumber = event.invoiceNumber;
        entry.date = event.date;
        // Fixed codes: the seeded inventory account and the cost of goods sold.
        std::string debit = "6010";
        std::string credit = "1300";
        if (reversal)
            std::swap(debit, credit);
        entry.lines = {{debit, event.value, 0}, {credit, 0, event.value}};
        accounting::validateJournal(entry.lines);
        list.push_back(std::move(entry));
    }
    return list;
}

// The lines of a returned invoice's posting that its credit note mirrors by position.
struct ReturnedPosting {
    const std::vector<accounting::JournalLine> *lines = nullptr;

    std::size_t size() const { return lines->size(); }

    // The line at `index`; only a damaged posting lacks one a credit note needs.
    const accounting::JournalLine &line(std::size_t index, const InvoiceReturn &credit) const
    {
        if (index >= lines->size())
            throw std::out_of_range("Nota e kreditit " + credit.number.toStdString()
                                    + " kërkon një rresht që mungon në regjistrimin e faturës "
                                    + credit.invoiceNumber.toStdString() + ".");
        return (*lines)[index];
    }
};

using PostingLines = QHash<QString, std::vector<accounting::JournalLine>>;

// The sealed postings of the invoices that `condition` (chosen by the code, its values
// bound) selects, with their lines in position order, in one statement. An invoice without
// a posting is absent; a posting without lines is present with none.
PostingLines returnedPostings(const QSqlDatabase &db, const QString &condition, const QVariantList &values)
{
    QSqlQuery query = storesql::prepare(db, QStringLiteral(
        "SELECT j.invoice_id,l.position,l.account,l.debit,l.credit FROM journal_entries j "
        "LEFT JOIN journal_lines l ON l.entry_id=j.id WHERE j.kind='purchase' AND j.sealed=1 AND ")
        + condition + QStringLiteral(" ORDER BY j.invoice_id,l.position"), values);
    query.setForwardOnly(true);
    storesql::run(query);
    PostingLines postings;
    while (query.next()) {
        std::vector<accounting::JournalLine> &lines = postings[query.value(0).toString()];
        if (!query.value(1).isNull())
            lines.push_back({utf8(query.value(2).toString()), query.value(3).toLongLong(), query.value(4).toLongLong()});
    }
    return postings;
}

const char *const returnedInvoice = "j.invoice_id IN (SELECT invoice_id FROM invoice_returns)";

QHash<QString, ReturnedPosting> postingsOf(const PostingLines &lines)
{
    QHash<QString, ReturnedPosting> postings;
    postings.reserve(lines.size());
    for (auto it = lines.constBegin(); it != lines.constEnd(); ++it)
        postings.insert(it.key(), {&it.value()});
    return postings;
}

// The returned invoices' postings among the sealed entries already read: the same lines,
// in position order, as returnedPostings() reads (each invoice has one posting at most).
QHash<QString, ReturnedPosting> postingsOf(const std::vector<InvoiceReturn> &returns,
                                           const std::vector<JournalEntry> &sealed)
{
    QHash<QString, ReturnedPosting> postings;
    for (const InvoiceReturn &credit : returns)
        postings.insert(credit.invoiceId, {});
    const QString purchase = QStringLiteral("purchase");
    const QString sale = QStringLiteral("sale");
    for (const JournalEntry &entry : sealed) {
        if (entry.kind != purchase && entry.kind != sale)
            continue;
        const auto found = postings.find(entry.invoiceId);
        if (found != postings.end())
            found->lines = &entry.lines;
    }
    postings.removeIf([](const auto &item) { return item.value().lines == nullptr; });
    return postings;
}

// The credit notes and return costs of the returns, in their order, each from its
// invoice's posting.
std::vector<JournalEntry> returnJournalsOf(const std::vector<InvoiceReturn> &returns,
                                           const QHash<QString, ReturnedPosting> &postings)
{
    std::vector<JournalEntry> list;
    const QString creditNote = QStringLiteral("credit_note");
    const QString returnCost = QStringLiteral("return_cost");
    for (const InvoiceReturn &credit : returns) {
        const auto found = postings.constFind(credit.invoiceId);
        if (found == postings.constEnd())
            throw std::runtime_error("Mungon regjistrimi origjinal.");
        const ReturnedPosting &posting = found.value();
        const long long amount = accounting::checkedAdd(credit.net, credit.tax);
        if (amount >= 1) {
            JournalEntry entry;
            entry.id = credit.id;
            entry.invoiceId = credit.invoiceId;
            entry.description = credit.number + QStringLiteral(" / ") + credit.reason;
            entry.kind = creditNote;
            entry.invoiceNumber = credit.invoiceNumber;
            entry.date = credit.date;
            // The posting's layout is fixed, so its lines are found by position: a sale is
            // receivable, revenue, VAT; a purchase is cost, VAT and the payable last.
            if (credit.sale) {
                entry.lines.push_back({posting.line(0, credit).account, 0, amount});
                if (credit.net > 0)
                    entry.lines.push_back({posting.line(1, credit).account, credit.net, 0});
                if (credit.tax > 0)
                    entry.lines.push_back({posting.line(2, credit).account, credit.tax, 0});
            } else {
                entry.lines.push_back({posting.line(posting.size() - 1, credit).account, amount, 0});
                if (posting.size() == 2) {
                    entry.lines.push_back({posting.line(0, credit).account, 0, amount});
                } else {
                    if (credit.net > 0)
                        entry.lines.push_back({posting.line(0, credit).account, 0, credit.net});
                    if (credit.tax > 0)
                        entry.lines.push_back({posting.line(1, credit).account, 0, credit.tax});
                }
            }
            accounting::validateJournal(entry.lines);
            list.push_back(std::move(entry));
        }
        if (credit.sale && credit.cost >= 1) {
            JournalEntry entry;
            entry.id = credit.id + QStringLiteral("-cost");
            entry.invoiceId = credit.invoiceId;
            entry.description = credit.number + QStringLiteral(" / Kosto e kthimit");
            entry.kind = returnCost;
            entry.invoiceNumber = credit.invoiceNumber;
            entry.date = credit.date;
            // Fixed codes: the goods go back to inventory out of the cost of goods sold.
            entry.lines = {{"1300", credit.cost, 0}, {"6010", 0, credit.cost}};
            accounting::validateJournal(entry.lines);
            list.push_back(std::move(entry));
        }
    }
    return list;
}

// ---- Pages of the list ----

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

std::vector<JournalEntry> InvoiceRepository::returnJournals() const
{
    const std::vector<InvoiceReturn> returns = everyReturn();
    if (returns.empty())
        return {};
    const PostingLines lines = returnedPostings(db, QString::fromUtf8(returnedInvoice), {});
    return returnJournalsOf(returns, postingsOf(lines));
}

std::vector<JournalEntry> InvoiceRepository::returnJournalsAmong(const std::vector<JournalEntry> &sealed) const
{
    const std::vector<InvoiceReturn> returns = everyReturn();
    if (returns.empty())
        return {};
    return returnJournalsOf(returns, postingsOf(returns, sealed));
}

std::vector<JournalEntry> InvoiceRepository::returnJournalsOn(const QString &code) const
{
    // A return cost moves only "1300" and "6010"; a credit note only accounts of its
    // invoice's posting, so only the returns of postings with a line on the code can.
    if (code == QLatin1String("6010") || code == QLatin1String("1300"))
        return returnJournals();
    const QString posted = QStringLiteral(
        "(SELECT j.invoice_id FROM journal_entries j WHERE j.kind='purchase' AND j.sealed=1 "
        "AND j.id IN (SELECT entry_id FROM journal_lines WHERE account=?))");
    const std::vector<InvoiceReturn> returns = invoiceReturnsAmong(posted, {code});
    if (returns.empty())
        return {};
    const PostingLines lines = returnedPostings(
        db, QString::fromUtf8(returnedInvoice) + QStringLiteral(" AND j.id IN (SELECT entry_id FROM journal_lines WHERE account=?)"),
        {code});
    return returnJournalsOf(returns, postingsOf(lines));
}

std::vector<JournalEntry> InvoiceRepository::invoiceReturnJournals(const QString &invoiceId) const
{
    const std::vector<InvoiceReturn> returns = invoiceReturns(invoiceId);
    if (returns.empty())
        return {};
    const PostingLines lines = returnedPostings(db, QStringLiteral("j.invoice_id=?"), {invoiceId});
    return returnJournalsOf(returns, postingsOf(lines));
}

std::optional<JournalEntry> InvoiceRepository::invoicePosting(const QString &invoiceId) const
{
    // The order of sealedEntries(), so that of two postings (only a damaged file has them)
    // the one the journal list shows first is taken; through the journal_entries_invoice index.
    QSqlQuery query = storesql::prepare(db, QStringLiteral(
        "SELECT j.id,j.date,j.description,i.direction IS 'sale',j.reversal_of,i.number "
        "FROM journal_entries j JOIN invoices i ON i.id=j.invoice_id "
        "WHERE j.invoice_id=? AND j.sealed=1 AND j.kind='purchase' "
        "ORDER BY j.date DESC,j.created_at DESC,j.rowid DESC LIMIT 1"), {invoiceId});
    storesql::run(query);
    if (!query.next())
        return std::nullopt;
    JournalEntry entry;
    entry.id = query.value(0).toString();
    entry.invoiceId = invoiceId;
    entry.date = QDate::fromString(query.value(1).toString(), Qt::ISODate);
    entry.description = query.value(2).toString();
    entry.kind = query.value(3).toLongLong() == 1 ? QStringLiteral("sale") : QStringLiteral("purchase");
    entry.reversalOf = textOrEmpty(query.value(4));
    entry.invoiceNumber = query.value(5).toString();
    query.finish();
    QSqlQuery lines = storesql::prepare(db, QStringLiteral(
        "SELECT account,debit,credit FROM journal_lines WHERE entry_id=? ORDER BY position"), {entry.id});
    storesql::run(lines);
    while (lines.next())
        entry.lines.push_back({utf8(lines.value(0).toString()), lines.value(1).toLongLong(), lines.value(2).toLongLong()});
    accounting::validateJournal(entry.lines);
    return entry;
}

std::vector<JournalEntry> InvoiceRepository::journals() const
{
    return *journalList();
}

std::vector<JournalEntry> InvoiceRepository::assembledJournals(std::vector<std::uint8_t> *sources) const
{
    // The sources in their order of assembly; each is listed whole before the next. The
    // credit notes take their invoices' postings from the sealed entries already read.
    std::vector<JournalEntry> read[5];
    const QHash<QString, InvoiceHeading> headings = journalHeadings(db);
    read[0] = sealedEntries(db, headings);
    read[1] = paymentJournals(everyPayment(headings));
    read[2] = costOfGoodsJournals(costedEvents(db, headings));
    read[3] = cashJournals();
    read[4] = returnJournalsAmong(read[0]);
    return merge(read, sources);
}

std::array<std::vector<JournalEntry>, 5> InvoiceRepository::appendedJournals(const JournalRows &after,
                                                                          const JournalRows &upTo) const
{
    // Each source through its rowids, which only grow; the statements are those of the narrow
    // reads, so a row is built exactly as a whole read builds it.
    std::array<std::vector<JournalEntry>, 5> read;
    if (upTo.entries > after.entries) {
        const QString appended = QStringLiteral("(SELECT id FROM journal_entries WHERE sealed=1 AND rowid>? AND rowid<=?)");
        QSqlQuery query = storesql::prepare(db, QString::fromUtf8(sealedColumns)
                                                    + QStringLiteral("FROM journal_entries j JOIN invoices i ON i.id=j.invoice_id "
                                                                     "WHERE j.id IN ")
                                                    + appended + QString::fromUtf8(sealedOrder),
                                            {after.entries, upTo.entries});
        query.setForwardOnly(true);
        storesql::run(query);
        QSqlQuery lines = storesql::prepare(
            db, QString::fromUtf8(lineColumns) + QStringLiteral(" WHERE entry_id IN ") + appended,
            {after.entries, upTo.entries});
        lines.setForwardOnly(true);
        storesql::run(lines);
        read[0] = readSealed(query, lines);
    }
    if (upTo.payments > after.payments)
        read[1] = paymentJournals(paymentsAmong(
            QStringLiteral("(SELECT id FROM payment_entries WHERE rowid>? AND rowid<=?)"), {after.payments, upTo.payments}));
    if (upTo.stockEvents > after.stockEvents) {
        // The new events among those of the invoices they belong to.
        const AppendedRows appended = appendedRows(db, "invoice_stock_events", after.stockEvents, upTo.stockEvents);
        std::vector<std::pair<Place, InvoiceStockEvent>> events;
        for (const QString &invoice : appended.invoices)
            for (InvoiceStockEvent &event : invoiceStockEvents(invoice)) {
                const auto found = appended.places.constFind(event.id);
                if (found != appended.places.constEnd())
                    events.emplace_back(found.value(), std::move(event));
            }
        std::sort(events.begin(), events.end(), [](const auto &a, const auto &b) { return a.first.before(b.first); });
        std::vector<InvoiceStockEvent> ordered;
        ordered.reserve(events.size());
        for (auto &event : events)
            ordered.push_back(std::move(event.second));
        read[2] = costOfGoodsJournals(ordered);
    }
    if (upTo.cash > after.cash)
        read[3] = cashJournalsAmong(QStringLiteral("(SELECT id FROM cash_entries WHERE rowid>? AND rowid<=?)"),
                                    {after.cash, upTo.cash});
    if (upTo.returns > after.returns) {
        // The journals of each new return among those of its invoice's returns; a credit
        // note before its cost.
        const AppendedRows appended = appendedRows(db, "invoice_returns", after.returns, upTo.returns);
        const QString cost = QStringLiteral("-cost");
        std::vector<std::pair<Place, JournalEntry>> entries;
        for (const QString &invoice : appended.invoices)
            for (JournalEntry &entry : invoiceReturnJournals(invoice)) {
                const QString returnId = entry.id.endsWith(cost) && entry.kind == QLatin1String("return_cost")
                                             ? entry.id.chopped(cost.size())
                                             : entry.id;
                const auto found = appended.places.constFind(returnId);
                if (found != appended.places.constEnd())
                    entries.emplace_back(found.value(), std::move(entry));
            }
        // Stable: the journals of one return keep their order.
        std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first.before(b.first); });
        for (auto &entry : entries)
            read[4].push_back(std::move(entry.second));
    }
    return read;
}

std::vector<JournalEntry> InvoiceRepository::journalsOn(const QString &code) const
{
    // The same sources, each read only where it has a line on the code; the cost of goods
    // sold moves only its two fixed accounts, and returns are few.
    const bool costAccount = code == QLatin1String("6010") || code == QLatin1String("1300");
    std::vector<JournalEntry> sources[] = {
        sealedEntriesOn(db, code), paymentJournals(accountPayments(code)),
        costAccount ? costOfGoodsJournals(invoiceStockEvents(QString())) : std::vector<JournalEntry>(),
        cashJournalsOn(code), touching(returnJournalsOn(code), code)};
    return merge(sources);
}

std::vector<JournalEntry> InvoiceRepository::invoiceJournals(const QString &invoiceIds, const QVariantList &values) const
{
    // Each source through its invoice index; cash entries belong to no invoice.
    const auto reading = [&](const QString &sql) {
        QSqlQuery query = storesql::prepare(db, sql, values);
        query.setForwardOnly(true);
        storesql::run(query);
        return query;
    };
    QSqlQuery sealed = reading(QString::fromUtf8(sealedColumns)
                               + QStringLiteral("FROM journal_entries j JOIN invoices i ON i.id=j.invoice_id "
                                                "WHERE j.sealed=1 AND j.invoice_id IN ")
                               + invoiceIds + QString::fromUtf8(sealedOrder));
    QSqlQuery lines = reading(QString::fromUtf8(lineColumns)
                              + QStringLiteral(" WHERE entry_id IN (SELECT id FROM journal_entries WHERE invoice_id IN ")
                              + invoiceIds + QStringLiteral(")"));
    std::vector<JournalEntry> sources[5];
    sources[0] = readSealed(sealed, lines);
    sources[1] = paymentJournals(
        paymentsAmong(QStringLiteral("(SELECT id FROM payment_entries WHERE invoice_id IN ") + invoiceIds + u')', values));
    sources[2] = costOfGoodsJournals(invoiceStockEventsAmong(invoiceIds, values));
    const std::vector<InvoiceReturn> returns = invoiceReturnsAmong(invoiceIds, values);
    if (!returns.empty())
        sources[4] = returnJournalsOf(
            returns, postingsOf(returnedPostings(db, QStringLiteral("j.invoice_id IN ") + invoiceIds, values)));
    return merge(sources);
}

std::vector<JournalEntry> InvoiceRepository::partyJournals(InvoiceDirection direction, const QString &key) const
{
    const auto [invoices, values] = partyInvoiceIds(direction, key);
    if (!journalsKept())
        return invoiceJournals(invoices, values);
    // A kept list is brought up to date for less than the party's rows cost to read.
    QSet<QString> ids;
    {
        QSqlQuery query = storesql::prepare(db, QStringLiteral("SELECT * FROM ") + invoices, values);
        query.setForwardOnly(true);
        storesql::run(query);
        while (query.next())
            ids.insert(query.value(0).toString());
    }
    const std::shared_ptr<const std::vector<JournalEntry>> list = journalList();
    std::vector<JournalEntry> entries;
    for (const JournalEntry &entry : *list)
        if (ids.contains(entry.invoiceId))
            entries.push_back(entry);
    return entries;
}

std::vector<JournalEntry> InvoiceRepository::registerKeyJournals(const QString &id, bool costOfGoods) const
{
    // A register folds a sealed group's members into the group's row and keeps every other
    // entry under its own id: the ids folded under `id` are the group's members, and `id`
    // itself unless it is a member of a sealed group.
    const QString sealedMember = QStringLiteral(
        "SELECT m.payment_id FROM settlement_members m JOIN settlement_groups g ON g.id=m.group_id "
        "WHERE g.sealed=1 AND m.");
    QSqlQuery member = readWith(db, sealedMember + QStringLiteral("payment_id=?"), id);
    const bool grouped = member.next();
    member.finish();
    // The folded ids as a subquery of two values: `id` (NULL when it is a member) and the group.
    const QString ids = QStringLiteral("(SELECT ? UNION ALL ") + sealedMember + QStringLiteral("group_id=?)");
    const std::initializer_list<QVariant> values = {grouped ? QVariant(QMetaType::fromType<QString>()) : QVariant(id), id};
    const auto reading = [&](const QString &sql) {
        QSqlQuery query = storesql::prepare(db, sql, values);
        query.setForwardOnly(true);
        storesql::run(query);
        return query;
    };
    QSet<QString> keys;
    {
        QSqlQuery folded = reading(QStringLiteral("SELECT * FROM ") + ids);
        while (folded.next())
            if (!folded.value(0).isNull())
                keys.insert(folded.value(0).toString());
    }
    if (keys.isEmpty())
        return {};
    QSqlQuery sealed = reading(QString::fromUtf8(sealedColumns)
                               + QStringLiteral("FROM journal_entries j JOIN invoices i ON i.id=j.invoice_id "
                                                "WHERE j.sealed=1 AND j.id IN ")
                               + ids + QString::fromUtf8(sealedOrder));
    QSqlQuery lines = reading(
        QString::fromUtf8(lineColumns) + QStringLiteral(" WHERE entry_id IN ") + ids);

    // Cost of goods sold, only where it can move the account; credit notes and return costs
    // of the returns whose id (or id and "-cost") is folded.
    std::vector<InvoiceStockEvent> events;
    if (costOfGoods)
        for (InvoiceStockEvent &event : invoiceStockEvents(QString()))
            if (keys.contains(event.id))
                events.push_back(std::move(event));
    QStringList returnIds(keys.begin(), keys.end());
    for (const QString &key : keys)
        if (key.endsWith(QLatin1String("-cost")))
            returnIds << key.chopped(5);
    QString marks = QStringLiteral("?");
    for (qsizetype i = 1; i < returnIds.size(); ++i)
        marks += QStringLiteral(",?");
    QSqlQuery returned = storesql::prepare(
        db, QStringLiteral("SELECT DISTINCT invoice_id FROM invoice_returns WHERE id IN (") + marks + QStringLiteral(")"));
    for (qsizetype i = 0; i < returnIds.size(); ++i)
        returned.bindValue(int(i), returnIds[i]);
    returned.setForwardOnly(true);
    storesql::run(returned);
    std::vector<JournalEntry> returns;
    while (returned.next())
        for (JournalEntry &entry : invoiceReturnJournals(returned.value(0).toString()))
            if (keys.contains(entry.id))
                returns.push_back(std::move(entry));

    std::vector<JournalEntry> sources[] = {readSealed(sealed, lines), paymentJournals(paymentsAmong(ids, values)),
                                           costOfGoodsJournals(events), cashJournalsAmong(ids, values),
                                           std::move(returns)};
    return merge(sources);
}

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

std::vector<AccountBalance> InvoiceRepository::trialBalance() const
{
    return trialBalance(*journalList());
}

std::vector<AccountBalance> InvoiceRepository::trialBalance(const std::vector<JournalEntry> &journals) const
{
    std::vector<AccountBalance> rows;
    // Keyed by the code's UTF-8 text, as the journal lines carry it; exact comparison.
    std::map<std::string, std::size_t> index;
    for (const Account &account : accounts()) {
        index.emplace(account.code.toStdString(), rows.size());
        rows.push_back({account.code, account.name, account.type, 0, 0});
    }
    for (const JournalEntry &entry : journals) {
        for (const accounting::JournalLine &line : entry.lines) {
            const auto found = index.find(line.account);
            // Only a damaged file names an account outside the chart; say which one.
            if (found == index.end())
                throw std::out_of_range("Llogaria " + line.account
                                        + " e një regjistrimi nuk është në planin e llogarive.");
            AccountBalance &row = rows[found->second];
            row.debit = accounting::checkedAdd(row.debit, line.debit);
            row.credit = accounting::checkedAdd(row.credit, line.credit);
        }
    }
    return rows;
}
