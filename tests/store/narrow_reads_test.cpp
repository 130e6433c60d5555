// The reads narrowed to what a window shows, each equal to the whole read it replaces: on a
// book with every source of the journal list after every kind of write to it, and on a
// book of parties named and numbered in the ways the reports fold together.
#include "store/invoice_repository.h"
#include "store/reports.h"
#include "support/journal_text.h"
#include "support/money_book.h"
#include "support/outcome.h"
#include "support/raw_books.h"
#include "support/source_book.h"
#include "support/test_registry.h"

#include <QSet>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>

namespace {

const QDate today = QDate::currentDate();
// Far enough back that what fillParties writes, from day0 to day0 + 5, lies before today, so the
// reads as of today take in the whole of it.
const QDate day0 = today.addDays(-30);

const QStringList codes = {"1000", "1100", "1200", "1300", "2100", "4000", "6010"};

// Before the first entry, on the days of the book's entries, and after the last.
QList<QDate> days()
{
    return {day0.addDays(-1), day0.addDays(2), day0.addDays(3), day0.addDays(4), day0.addDays(5), today,
            today.addDays(40)};
}

// The strings go to a single arg call, which fills the eight places in one pass, so a description
// that holds %1 stays as written. The journal lines are part of the text, so entries with equal
// heads and different postings still differ.
QString entryText(const JournalEntry &e)
{
    return QStringLiteral("journal %1 %2 %3 inv=%4 no=%5 rev=%6 \"%7\" [%8]")
        .arg(e.date.toString(Qt::ISODate), e.kind, e.id, e.invoiceId, e.invoiceNumber, e.reversalOf, e.description,
             testsupport::linesText(e.lines));
}

QStringList journalText(const std::vector<JournalEntry> &entries)
{
    QStringList out;
    for (const JournalEntry &e : entries)
        out << entryText(e);
    return out;
}

QStringList balanceText(const std::vector<AccountBalance> &rows)
{
    QStringList out;
    for (const AccountBalance &row : rows)
        out << QStringLiteral("balance %1 %2 %3 %4/%5").arg(row.code, row.name, row.type).arg(row.debit).arg(row.credit);
    return out;
}

QStringList dueText(const QDate &asOf, const std::vector<DueItem> &items)
{
    QStringList out;
    for (const DueItem &item : items)
        out << QStringLiteral("due %1: %2 %3 %4 %5 %6%7")
                   .arg(asOf.toString(Qt::ISODate), item.invoiceId, item.number, item.supplier,
                        item.dueDate.toString(Qt::ISODate))
                   .arg(item.outstanding)
                   .arg(item.sale ? QStringLiteral(" sale") : QString());
    return out;
}

// Not sorted, unlike partiesText: which drafts a short count keeps depends on their order, so the
// order is compared too.
QStringList draftText(const std::vector<DraftSummary> &rows)
{
    QStringList out;
    for (const DraftSummary &row : rows)
        out << QStringLiteral("draft %1 %2 %3 %4 %5 %6").arg(row.id, row.number, row.supplier,
                                                             row.date.toString(Qt::ISODate)).arg(row.total).arg(row.status);
    return out;
}

QStringList partiesText(std::vector<ReportParty> parties)
{
    // Equal labels have no fixed order.
    std::stable_sort(parties.begin(), parties.end(), [](const ReportParty &a, const ReportParty &b) {
        // Labels that the locale holds equal are ordered by key; with one row per key, the result
        // no longer depends on the order the parties came in.
        return QString::localeAwareCompare(a.label, b.label) < 0
               || (QString::localeAwareCompare(a.label, b.label) == 0 && a.key < b.key);
    });
    QStringList out;
    for (const ReportParty &party : parties)
        out << QStringLiteral("party %1 \"%2\"").arg(party.key, party.label);
    return out;
}

QStringList invoicesText(const std::vector<BookInvoice> &books)
{
    QStringList out;
    for (const BookInvoice &b : books)
        out << QStringLiteral("invoice %1 %2 %3 %4 %5 due %6 %7/%8/%9")
                   .arg(b.invoice.id, b.invoice.number, b.invoice.supplier, b.invoice.nipt, b.invoice.status,
                        b.invoice.dueDate.toString(Qt::ISODate))
                   .arg(b.totals.net).arg(b.totals.vat).arg(b.totals.total);
    return out;
}

QStringList reportText(const Report &report)
{
    QStringList out{report.title + u'|' + report.subtitle};
    for (const ReportRow &row : report.rows)
        out << row.cells.join(u'|') + QStringLiteral(" inv=") + row.invoiceId + (row.total ? QStringLiteral(" total") : QString());
    return out;
}

QStringList forecastText(const std::vector<ForecastMovement> &rows)
{
    QStringList out;
    for (const ForecastMovement &row : rows)
        out << QStringLiteral("forecast %1 \"%2\" %3 %4 %5 %6%7")
                   .arg(row.date.toString(Qt::ISODate), row.label, row.sourceId, row.account)
                   .arg(row.amount)
                   .arg(row.balance)
                   .arg(row.projected ? QStringLiteral(" projected") : QString());
    return out;
}

using Keys = QList<std::pair<InvoiceDirection, QString>>;

// The party kinds of the reports with a party.
QStringList partyReports(const InvoiceRepository &store, InvoiceDirection direction, const QString &key)
{
    // Four reports per key: the statement and the aging of the direction, each to day0 + 3 and to
    // today. With a start of day0 + 2, the invoices that fillParties dates day0 and day0 + 1 fall
    // before the period, and the earlier end leaves out what follows day0 + 3.
    const bool sales = direction == InvoiceDirection::Sale;
    QStringList out;
    for (const ReportKind kind : {sales ? ReportKind::CustomerStatement : ReportKind::SupplierStatement,
                                  sales ? ReportKind::ReceivablesAging : ReportKind::PayablesAging})
        for (const QDate &to : {day0.addDays(3), today})
            out << reportText(accountingReport(store, kind, day0.addDays(2), to, key));
    return out;
}

// What the narrowed reads give on a store that has read nothing whole.
QStringList narrowed(const QString &path, const Keys &keys)
{
    InvoiceRepository store(path);
    QStringList out;
    // Page sizes that put the page ends in different places. Seven entries with size 3 would come
    // as 3, 3 and 1; joined, the pages must equal the whole list for each size, so an entry lost
    // or repeated at a page end shows.
    for (const int size : {1, 3, 200}) {
        JournalCursor cursor;
        std::vector<JournalEntry> all;
        // The cursor is what carries the loop forward: a call moves it past the page it returned,
        // and the first empty page ends the loop.
        for (std::vector<JournalEntry> page; !(page = store.journalPage(cursor, size)).empty();)
            all.insert(all.end(), page.begin(), page.end());
        out << journalText(all);
    }
    JournalCursor cursor;
    const JournalSummary summary = store.journalSummary(cursor);
    out << QStringLiteral("%1 entries").arg(summary.entries) << balanceText(summary.balances);
    {
        // The same once another store on the book keeps the whole list.
        InvoiceRepository kept(path);
        kept.journalList();
        JournalCursor keptCursor;
        const JournalSummary keptSummary = kept.journalSummary(keptCursor);
        out << QStringLiteral("%1 entries").arg(keptSummary.entries) << balanceText(keptSummary.balances);
    }
    for (const QDate &day : days())
        out << dueText(day, store.dueItems(day));
    for (const QString &code : codes)
        for (const QDate &day : days())
            out << QStringLiteral("%1 on %2: %3").arg(code, day.toString(Qt::ISODate)).arg(store.accountBalance(code, day));
    for (const int count : {1, 3, 50})
        out << draftText(store.latestDrafts(count));
    for (const InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale})
        out << partiesText(reportParties(store, direction));
    for (const auto &[direction, key] : keys)
        out << journalText(store.partyJournals(direction, key)) << invoicesText(store.partyInvoices(direction, key))
            << partyReports(store, direction, key);
    out << forecastText(store.forecast({QStringLiteral("1100"), QStringLiteral("1000")}, today, today.addDays(90)));
    return out;
}

// The same worked out from the whole reads.
QStringList whole(const QString &path, const Keys &keys)
{
    // The parts follow in exactly the order of narrowed(), since the test compares line by line. A
    // read added there needs its counterpart at the same place here.
    InvoiceRepository store(path);
    const std::vector<JournalEntry> list = store.journals();
    QStringList out;
    for (int i = 0; i < 3; ++i)
        out << journalText(list);
    for (int i = 0; i < 2; ++i)
        out << QStringLiteral("%1 entries").arg(list.size()) << balanceText(store.trialBalance(list));
    for (const QDate &day : days())
        out << dueText(day, store.dueItems(day, list));
    for (const QString &code : codes)
        for (const QDate &day : days()) {
            // The last row up to the day gives the balance, and 0 stands when there is none; this
            // needs the rows in date order. For 1100 in the parties' book on day0 + 3, the receipt
            // of that day is the last to count and the one of day0 + 4 is passed over.
            qint64 balance = 0;
            for (const RegisterRow &row : store.accountRegister(code, list))
                if (row.date <= day)
                    balance = row.balance;
            out << QStringLiteral("%1 on %2: %3").arg(code, day.toString(Qt::ISODate)).arg(balance);
        }
    std::vector<DraftSummary> drafts;
    for (const DraftSummary &row : store.list())
        if (row.status == invoicestatus::draft)
            drafts.push_back(row);
    // The count is cut to the number of drafts, so the end iterator stays inside the vector: with
    // 1 draft and a count of 50 the range is begin to begin + 1. The loop uses size_t because qMin
    // takes two values of one type.
    for (const std::size_t count : {1, 3, 50})
        out << draftText(std::vector<DraftSummary>(drafts.begin(), drafts.begin() + qMin(count, drafts.size())));
    // The parties as the reports define them: each key's label from its latest saved posted
    // or reversed invoice.
    for (const InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale}) {
        std::vector<ReportParty> parties;
        QSet<QString> seen;
        // The list has to run from the latest saved to the oldest: the first row met for a key
        // gives its label, and later rows of that key are skipped through seen.
        for (const DraftSummary &row : store.list()) {
            if (row.direction != direction || row.status == invoicestatus::draft)
                continue;
            const InvoiceDraft invoice = store.load(row.id);
            const QString key = partyKey(invoice.nipt, invoice.supplier);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            // Whether there is a NIPT is judged after trimming, but the label shows it as stored:
            // Beta with " K11111111A " would read "Beta ( K11111111A )", blanks included.
            parties.push_back({key, invoice.nipt.trimmed().isEmpty()
                                        ? invoice.supplier
                                        : invoice.supplier + QStringLiteral(" (") + invoice.nipt + u')'});
        }
        out << partiesText(parties);
    }
    // A party's entries and invoices: those of its key's invoices, filtered out of the whole.
    std::map<QString, std::pair<InvoiceDirection, QString>> keyOf;
    // Maps an invoice's id to its direction and party key. The direction is needed in the value:
    // Alfa sh.p.k. without a NIPT is both a supplier and a customer, and the entries of the two
    // must stay apart.
    for (const InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale})
        for (const BookInvoice &book : *store.invoiceBook(direction))
            keyOf[book.invoice.id] = {direction, partyKey(book.invoice.nipt, book.invoice.supplier)};
    for (const auto &[direction, key] : keys) {
        std::vector<JournalEntry> entries;
        // Asks count first, as operator[] would add an empty value for an unknown id. An entry
        // whose invoice is in neither book goes to no party.
        for (const JournalEntry &entry : list)
            if (keyOf.count(entry.invoiceId) && keyOf[entry.invoiceId] == std::make_pair(direction, key))
                entries.push_back(entry);
        std::vector<BookInvoice> invoices;
        for (const BookInvoice &book : *store.invoiceBook(direction))
            if (partyKey(book.invoice.nipt, book.invoice.supplier) == key)
                invoices.push_back(book);
        // The reports, with the whole list kept: what they read is filtered out of it.
        out << journalText(entries) << invoicesText(invoices) << partyReports(store, direction, key);
    }
    // The same call as in narrowed(), but on a store that has read the whole list: the forecast
    // must not depend on what the store has kept.
    out << forecastText(store.forecast({QStringLiteral("1100"), QStringLiteral("1000")}, today, today.addDays(90)));
    return out;
}

// Every party key of the book in both directions, and one that no invoice has.
Keys keysOf(const QString &path)
{
    // Read from the whole invoice books, not from reportParties, so a party that the narrowed read
    // misses is still asked for.
    InvoiceRepository store(path);
    Keys keys;
    for (const InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale}) {
        QSet<QString> seen;
        for (const BookInvoice &book : *store.invoiceBook(direction)) {
            const QString key = partyKey(book.invoice.nipt, book.invoice.supplier);
            if (!seen.contains(key))
                keys << std::make_pair(direction, key);
            seen.insert(key);
        }
    }
    // For this key the entries and invoices must be empty on both sides, while each of its four
    // reports still gives its title line.
    keys << std::make_pair(InvoiceDirection::Sale, QStringLiteral("name:askush"));
    return keys;
}

// Parties the reports fold together: names that differ in case, blanks and the case of ë
// and ç, NIPTs typed in either case with blanks around them, a name with and without a
// NIPT, the same name in both directions, letters outside ASCII and Albanian, and a party
// with drafts only. Paid, partly paid and reversed invoices on several days.
void fillParties(testsupport::MoneyBook &book)
{
    // The order of the rows matters: the settlements below pick invoices by index, with 0 to 5 the
    // purchases B-1 to B-6 and 6 to 10 the sales S-1 to S-5. B-3 has the name of B-1 but a NIPT,
    // which it shares with B-4 under another name; S-4 and S-5 pair in the same way.
    const struct {
        InvoiceDirection direction;
        const char *number;
        const char *party;
        const char *nipt;
        int day;
        qint64 total;
    } invoices[] = {
        {InvoiceDirection::Purchase, "B-1", "Alfa sh.p.k.", "", 0, 10000},
        {InvoiceDirection::Purchase, "B-2", "ALFA   SH.P.K.", "", 1, 20000},
        {InvoiceDirection::Purchase, "B-3", "Alfa sh.p.k.", "k11111111a", 1, 30000},
        {InvoiceDirection::Purchase, "B-4", "Beta", " K11111111A ", 2, 40000},
        {InvoiceDirection::Purchase, "B-5", "Ëlsa\tÇela", "", 2, 5000},
        {InvoiceDirection::Purchase, "B-6", "ëlsa çela", "", 3, 6000},
        {InvoiceDirection::Sale, "S-1", "Alfa sh.p.k.", "", 0, 12000},
        {InvoiceDirection::Sale, "S-2", "Müller", "", 1, 7000},
        {InvoiceDirection::Sale, "S-3", "MÜLLER", "", 2, 8000},
        {InvoiceDirection::Sale, "S-4", "Zeta", "L22222222B", 3, 9000},
        {InvoiceDirection::Sale, "S-5", "zeta e re", "l22222222b", 4, 9500},
    };
    std::vector<InvoiceDraft> posted;
    for (const auto &i : invoices)
        posted.push_back(book.posted(i.direction, QString::fromUtf8(i.number), QString::fromUtf8(i.party), i.total,
                                     day0.addDays(i.day), QString::fromUtf8(i.nipt)));
    // A sale is settled by a receipt into 1100, a purchase by a payment from 1000. The number of
    // movements is read right before recording and passed on, so it is the current one for each
    // call.
    const auto settle = [&](const InvoiceDraft &invoice, qint64 amount, int day) {
        const qint64 movements = book.store.paymentSummary(invoice.id).movements;
        if (invoice.direction == InvoiceDirection::Sale)
            book.store.recordReceipt(invoice.id, amount, QStringLiteral("1100"), day0.addDays(day), QStringLiteral("A"),
                                     movements);
        else
            book.store.recordPayment(invoice.id, amount, QStringLiteral("1000"), day0.addDays(day), QStringLiteral("P"),
                                     movements);
    };
    // After these five calls B-1 and S-2 are paid in full, B-3 has 25000 of 30000 open, S-1 10000
    // of 12000 and S-4 8000 of 9000.
    settle(posted[0], 10000, 2);
    settle(posted[2], 5000, 3);
    settle(posted[6], 2000, 1);
    settle(posted[7], 7000, 3);
    settle(posted[9], 1000, 4);
    // S-4 has just one payment at this point, so front() is the receipt of 1000; reversing it
    // leaves the full 9000 open again from day0 + 5.
    book.store.reversePayment(book.store.payments(posted[9].id).front().id, day0.addDays(5), QStringLiteral("Gabim"));
    book.store.reverseInvoice(posted[1].id, day0.addDays(3), QStringLiteral("Gabim"));
    InvoiceDraft draft;
    draft.number = QStringLiteral("D-1");
    draft.supplier = QStringLiteral("Vetëm draft");
    draft.date = draft.dueDate = day0;
    draft.lines = {accounting::InvoiceLine{"", "Mall", "copë", 1000, 100, 0, 0, "", ""}};
    book.store.save(draft, {});
}

// The same book as a build before the stored keys left it, opened once to get them, then
// written on: keys given at that opening beside ones left unknown for the same party, and
// drafts another tool wrote or renamed.
void fillOlderParties(testsupport::MoneyBook &book)
{
    fillParties(book);
    // SQLite refuses to drop a column that an index or a trigger still uses, so those go before
    // the column.
    testsupport::rawRun(book.company.raw(), {"DROP TRIGGER invoice_party_key_INSERT", "DROP TRIGGER invoice_party_key_fill",
                                             "DROP TRIGGER invoice_party_key_UPDATE",
                                             "DROP TRIGGER invoice_party_key_refill", "DROP INDEX invoices_by_party",
                                             "ALTER TABLE invoices DROP COLUMN party_key"});
    { InvoiceRepository opened(book.company.path()); }
    book.posted(InvoiceDirection::Sale, QStringLiteral("S-6"), QStringLiteral("müller "), 3000, day0.addDays(4));
    // Plain SQL that names no party key. SQLite's own lower() changes ASCII letters alone, so it
    // would not fold MÜLLER to müller. D-1 takes a name that differs from that of B-1 in case
    // only, while it stays a draft.
    testsupport::rawRun(book.company.raw(),
                        {"INSERT INTO invoices(id,number,supplier,nipt,date,due_date,total,updated_at,direction) "
                         "VALUES('raw-1','R-1','MÜLLER','','2024-01-01','2024-01-01',0,'','sale')",
                         "UPDATE invoices SET supplier='ALFA SH.P.K.' WHERE number='D-1'"});
}

} // namespace

// One test body, run once for each row that its data function adds.
class NarrowReadsTest : public QObject {
    Q_OBJECT
private slots:
    void narrowReadsEqualWholeReads_data();
    void narrowReadsEqualWholeReads();
};

void NarrowReadsTest::narrowReadsEqualWholeReads_data()
{
    QTest::addColumn<int>("write"); // of testsupport::sourceWrites(); -1 the parties' book, -2 as an older file
    QTest::newRow("parties") << -1;
    QTest::newRow("parties of an older file") << -2;
    const std::vector<testsupport::SourceWrite> &writes = testsupport::sourceWrites();
    for (int i = 0; i < int(writes.size()); ++i)
        QTest::newRow(writes[std::size_t(i)].name) << i;
}

void NarrowReadsTest::narrowReadsEqualWholeReads()
{
    QFETCH(int, write);
    std::unique_ptr<testsupport::MoneyBook> book;
    QCOMPARE(testsupport::outcome([&] {
                 if (write < 0) {
                     book = std::make_unique<testsupport::MoneyBook>();
                     if (write == -1)
                        fillParties(*book);
                    else
                        fillOlderParties(*book);
                 } else {
                     // Kept as a SourceBook until the write has run, since the write takes that
                     // type; then handed over to the base pointer.
                     auto sources = std::make_unique<testsupport::SourceBook>();
                     testsupport::sourceWrites()[std::size_t(write)].write(*sources);
                     book = std::move(sources);
                 }
             }),
             QStringLiteral("ok"));
    const QString path = book->company.path();
    const Keys keys = keysOf(path);
    QStringList narrow, expected;
    QCOMPARE(testsupport::outcome([&] { narrow = narrowed(path, keys); }), QStringLiteral("ok"));
    QCOMPARE(testsupport::outcome([&] { expected = whole(path, keys); }), QStringLiteral("ok"));
    // Lines first, sizes after: a failure shows the first line that differs. If 12 lines are
    // expected and 10 come, the 10 are compared and the size check below reports the missing two.
    for (qsizetype i = 0; i < std::min(narrow.size(), expected.size()); ++i)
        QCOMPARE(narrow[i], expected[i]);
    QCOMPARE(narrow.size(), expected.size());
}

VELTORA_TEST(NarrowReadsTest)

#include "narrow_reads_test.moc"
