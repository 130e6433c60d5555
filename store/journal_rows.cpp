/*
 * Turns rows of the book's tables into JournalEntry values: sealed entries are read with their
 * lines, while those of payments, stock events and returns are worked out here. Entries get their
 * lines from attachLines or a builder, which passes them to accounting::validateJournal, and merge
 * joins several lists by date. Headings must be loaded before the entries and events matched
 * against them. The postings behind return journals are pointers into lists held elsewhere, which
 * must outlive them.
 */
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

namespace journalrows {

using storesql::read;

// Copies unit by unit while the code is ASCII, where one unit is one UTF-8 byte. The first unit of
// 0x80 or above drops the partial copy and leaves the whole text to toStdString.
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

// Compares the bytes up to the shorter length and, if these are equal, puts the shorter first:
// "2024-01-31" comes before "2024-01-31T08".
int compareBytes(const QByteArray &a, const QByteArray &b)
{
    const int common = std::memcmp(a.constData(), b.constData(), std::size_t(std::min(a.size(), b.size())));
    return common != 0 ? common : a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A null column becomes an empty string, which the builders below take to mean that a row reverses
// nothing.
QString textOrEmpty(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// Gives each entry its lines in position order, whatever order the query returns them in. The
// query must already be run and yield entry id, position, account, debit and credit.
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
        // Lines of entries outside the list are passed over, which lets sealedEntries read the
        // line table without a condition.
        if (found == index.constEnd())
            continue;
        const std::size_t entry = found.value();
        const int position = query.value(1).toInt();
        // Lines are written in position order and mostly read back so; only the others are sorted.
        if (position <= last[entry])
            unordered[entry] = 1;
        // The flag stays set once raised: with positions 0, 2, 1, 3 the 1 marks the entry, and all
        // four of its lines go through the sort.
        last[entry] = position;
        ++count[entry];
        placed.push_back({entry, position,
                          {query.value(2).toByteArray().toStdString(), query.value(3).toLongLong(),
                           query.value(4).toLongLong()}});
    }
    std::vector<PlacedLine> late;
    for (PlacedLine &p : placed) {
        // An entry is filled wholly here or wholly after the sort; mixing the two would append
        // early positions behind later ones.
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

// Reads columns 0 to 5 of the current row, so every SELECT used with it must keep this order and
// put its own columns from 6 on.
JournalEntry sealedEntry(const QSqlQuery &query)
{
    static const QString kinds[] = {QStringLiteral("purchase"), QStringLiteral("sale"), QStringLiteral("reversal")};
    JournalEntry entry;
    entry.id = storesql::storedText(query.value(0));
    entry.invoiceId = storesql::storedText(query.value(1));
    entry.date = storesql::storedDate(query.value(2));
    entry.description = storesql::storedText(query.value(3));
    const QVariant kind = query.value(4);
    // A number is an index into kinds, as sealedEntries sends 0 for 'purchase' and 2 for
    // 'reversal'; text is kept as it is. The clamp keeps the index inside the array: 5 would read
    // as 2.
    if (kind.typeId() == QMetaType::LongLong || kind.typeId() == QMetaType::Int)
        entry.kind = kinds[std::clamp<qlonglong>(kind.toLongLong(), 0, 2)];
    else
        entry.kind = kind.toString();
    entry.reversalOf = textOrEmpty(query.value(5));
    return entry;
}

// Keeps the row order of `query`, which must carry the invoice number in column 6.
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

// Reads the sealed entries whose invoice is in `headings`, newest first, taking number and
// direction from there instead of joining invoices. Small keys are sorted as a list of positions,
// the entries are then put in that order, and their lines are attached last.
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
    // keys[i] belongs to entries[i]; a row skipped in one must be skipped in both, or the sort
    // would use another entry's date.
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
        // The table holds the posting of a sale under 'purchase' too, and only the invoice's
        // direction tells them apart. A reversal keeps its kind.
        if (heading->sale && entry.kind == purchase)
            entry.kind = sale;
        // The heading's copies of the texts, shared rather than held twice.
        entry.invoiceId = heading.key();
        entry.invoiceNumber = heading->number;
        entries.push_back(std::move(entry));
        keys.push_back({query.value(2).toByteArray(), query.value(6).toByteArray(), query.value(7).toLongLong()});
    }
    std::vector<std::size_t> order = storeorder::positions(entries.size());
    // Date, then creation time, then rowid, each descending. Rowids differ, so no two keys tie and
    // a plain sort is enough: of two entries with the same date and time, rowid 9 comes before 7.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Key &x = keys[a];
        const Key &y = keys[b];
        if (const int date = compareBytes(x.date, y.date))
            return date > 0;
        if (const int created = compareBytes(x.created, y.created))
            return created > 0;
        return x.rowid > y.rowid;
    });
    // From here on `keys` no longer matches `entries`. The lines must come after this step, since
    // attachLines refers to entries by their place.
    storeorder::reorder(entries, std::move(order));
    keys = {};
    QSqlQuery lines = read(db, QString::fromUtf8(lineColumns));
    attachLines(lines, entries);
    return entries;
}

QSqlQuery readWith(const QSqlDatabase &db, const QString &sql, const QString &value)
{
    QSqlQuery query = storesql::prepare(db, sql, {value});
    query.setForwardOnly(true);
    storesql::run(query);
    return query;
}

// Lists the sealed entries with a line on account `code`, each with all its lines and not just
// those on the account. An entry with two such lines still appears once, as IN only tests
// membership.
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

// Does for entries in memory what sealedEntriesOn does in SQL. The code must match in full: "13"
// does not find "1300".
std::vector<JournalEntry> touching(std::vector<JournalEntry> entries, const QString &code)
{
    const std::string account = code.toStdString();
    std::erase_if(entries, [&](const JournalEntry &entry) {
        return std::none_of(entry.lines.begin(), entry.lines.end(),
                            [&](const accounting::JournalLine &line) { return line.account == account; });
    });
    return entries;
}

// Within a day the order of the sources decides, then each source's own order, so a source must
// arrive already ordered within its days. With days 10, 8 in source 0 and 10, 9 in source 1 the
// result is 10, 10, 9, 8, and `from`, if given, receives 0, 1, 1, 0. The sources are left empty.
std::vector<JournalEntry> merge(std::span<std::vector<JournalEntry>> sources, std::vector<std::uint8_t> *from)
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
        // Moving the entries out leaves the vector's length alone, so the size is still right
        // here, but not after the next line. One byte per origin allows at most 256 sources.
        origin.insert(origin.end(), sources[s].size(), std::uint8_t(s));
        sources[s] = {};
    }
    std::vector<qint64> days(total);
    for (std::size_t i = 0; i < total; ++i)
        days[i] = list[i].date.toJulianDay();
    std::vector<std::size_t> order = storeorder::positions(total);
    // Must be stable: `days` knows nothing of the order within a day, which survives only as the
    // order of assembly.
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

// Makes one two-line entry of each payment, in the order given, moving the texts out of the list.
// journalSummary applies the same debit and credit rule in its own sums, so the two must change
// together.
std::vector<JournalEntry> paymentJournals(std::vector<Payment> payments)
{
    std::vector<JournalEntry> list;
    list.reserve(payments.size());
    const QString paymentKind = QStringLiteral("payment");
    const QString paymentReversal = QStringLiteral("payment_reversal");
    const QString receipt = QStringLiteral("receipt");
    const QString receiptReversal = QStringLiteral("receipt_reversal");
    for (Payment &payment : payments) {
        // Worked out before reversalOf is moved away below, as both the kind and the sides of the
        // lines depend on it.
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
        // For 500, a payment debits the liability account and credits the cash account with 500
        // each; a receipt debits cash and credits the other.
        entry.lines.push_back({std::move(debit), payment.amount, 0});
        entry.lines.push_back({std::move(credit), 0, payment.amount});
        accounting::validateJournal(entry.lines);
        list.push_back(std::move(entry));
    }
    return list;
}

// Reads the rows with rowids above `after` and up to `upTo` inclusive: 100 and 103 give 101 to
// 103, equal bounds give none. The table name goes into the SQL text, since a name cannot be
// bound.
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

// Maps invoice ids to number and direction, in place of a join for sealedEntries and costedEvents.
// The two texts between them are not read and stay empty.
QHash<QString, InvoiceRepository::InvoiceHeading> journalHeadings(const QSqlDatabase &db)
{
    QHash<QString, InvoiceRepository::InvoiceHeading> headings;
    {
        // Sized at once: a large book's table grown step by step holds two of it at each step.
        QSqlQuery count = read(db, QStringLiteral("SELECT count(*) FROM invoices"));
        if (count.next())
            headings.reserve(count.value(0).toLongLong());
    }
    // IS yields 0 for a null direction, where = would yield null, so such an invoice counts as no
    // sale.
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

// Reads the events that give a cost of goods entry: value not zero, warehouse known, invoice a
// sale. The SELECT sets no order, so the rows are sorted here by their Place, which is dropped
// afterwards.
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
        // costOfGoodsJournals passes over events without this mark.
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

// Makes one two-line entry of each sale event with a value, keeping the order of the events;
// others give nothing.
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
        // An issue worth 300 debits 6010 and credits 1300 with 300; its reversal debits 1300 and
        // credits 6010. journalSummary adds to the same two codes by the same rule, so a change
        // here is needed there too.
        if (reversal)
            std::swap(debit, credit);
        entry.lines = {{debit, event.value, 0}, {credit, 0, event.value}};
        accounting::validateJournal(entry.lines);
        list.push_back(std::move(entry));
    }
    return list;
}

// Collects the lines of the sealed postings by invoice, in position order. `condition` is SQL
// placed after the last AND, and `values` fill its placeholders in order. Kind 'purchase' covers
// sales as well, as the table stores it.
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
        // The key is made before the null test, so a posting without lines stays in the map with
        // an empty list, distinct from an invoice that has no posting.
        std::vector<accounting::JournalLine> &lines = postings[query.value(0).toString()];
        if (!query.value(1).isNull())
            lines.push_back({utf8(query.value(2).toString()), query.value(3).toLongLong(), query.value(4).toLongLong()});
    }
    return postings;
}

// Holds pointers to the line lists, not copies: `lines` must stay alive and unchanged for as long
// as the result is used.
QHash<QString, ReturnedPosting> postingsOf(const PostingLines &lines)
{
    QHash<QString, ReturnedPosting> postings;
    postings.reserve(lines.size());
    for (auto it = lines.constBegin(); it != lines.constEnd(); ++it)
        postings.insert(it.key(), {&it.value()});
    return postings;
}

// Finds the postings among entries already read, without another query. The pointers lead into
// `sealed`, which must not be changed or reordered while they are in use.
QHash<QString, ReturnedPosting> postingsOf(const std::vector<InvoiceReturn> &returns,
                                           const std::vector<JournalEntry> &sealed)
{
    QHash<QString, ReturnedPosting> postings;
    for (const InvoiceReturn &credit : returns)
        postings.insert(credit.invoiceId, {});
    const QString purchase = QStringLiteral("purchase");
    const QString sale = QStringLiteral("sale");
    for (const JournalEntry &entry : sealed) {
        // Both kinds are needed, because sealedEntries has already renamed the postings of sales.
        if (entry.kind != purchase && entry.kind != sale)
            continue;
        const auto found = postings.find(entry.invoiceId);
        if (found != postings.end())
            found->lines = &entry.lines;
    }
    // Without this, an invoice with no posting would carry a null pointer into returnJournalsOf
    // instead of being reported there as missing.
    postings.removeIf([](const auto &item) { return item.value().lines == nullptr; });
    return postings;
}

// Gives up to two entries for each return: a credit note that turns the invoice's posting round,
// then the cost of the goods taken back. This order matters to JournalCursor, whose part 0 is the
// credit note and 1 the cost.
std::vector<JournalEntry> returnJournalsOf(const std::vector<InvoiceReturn> &returns,
                                           const QHash<QString, ReturnedPosting> &postings)
{
    std::vector<JournalEntry> list;
    const QString creditNote = QStringLiteral("credit_note");
    const QString returnCost = QStringLiteral("return_cost");
    for (const InvoiceReturn &credit : returns) {
        const auto found = postings.constFind(credit.invoiceId);
        // Tested before the amounts, so even a return that would give no entry throws when its
        // invoice has no posting.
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
                // With net 100 and tax 20 the receivable is credited 120, revenue debited 100 and
                // VAT debited 20. A part of zero gets no line.
                entry.lines.push_back({posting.line(0, credit).account, 0, amount});
                if (credit.net > 0)
                    entry.lines.push_back({posting.line(1, credit).account, credit.net, 0});
                if (credit.tax > 0)
                    entry.lines.push_back({posting.line(2, credit).account, credit.tax, 0});
            } else {
                entry.lines.push_back({posting.line(posting.size() - 1, credit).account, amount, 0});
                // Two lines mean cost and payable with no VAT line, so the cost takes the whole
                // amount: net 100 and tax 20 credit it 120. With a VAT line the two parts are
                // credited separately.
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
        // Independent of the credit note: a return with no amount but a cost gives this entry
        // alone.
        if (credit.sale && credit.cost >= 1) {
            JournalEntry entry;
            // Keeps the id apart from the credit note's. The page and summary code cuts this
            // suffix off entries of kind "return_cost" to get back to the return's row, so suffix
            // and kind must change there too.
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

} // namespace journalrows
