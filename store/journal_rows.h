#pragma once

// What the journal list's source files share: the sealed entries read with their lines, the
// journals of payments, goods and returns made from their rows, and the places of appended
// rows.

#include "store/invoice_repository.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <span>
#include <string>
#include <vector>

namespace journalrows {

// An account code as UTF-8. Codes are short ASCII, which fits the string's own buffer
// without the intermediate byte array that toStdString() allocates.
std::string utf8(const QString &code);

// Stored texts compared as the database compares them (memcmp, then length), in one pass.
int compareBytes(const QByteArray &a, const QByteArray &b);

QString textOrEmpty(const QVariant &value);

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
void attachLines(QSqlQuery &query, std::vector<JournalEntry> &entries);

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
JournalEntry sealedEntry(const QSqlQuery &query);

std::vector<JournalEntry> readSealed(QSqlQuery &query, QSqlQuery &lines);

// Every sealed entry as the statements of sealedColumns list it, joined to its invoice
// through the headings instead: an entry whose invoice is missing is left out, as the join
// leaves it out; a posting of a sale invoice is a "sale". Probing the invoices for every
// entry cost more than reading them once.
std::vector<JournalEntry> sealedEntries(const QSqlDatabase &db,
                                        const QHash<QString, InvoiceRepository::InvoiceHeading> &headings);

// A statement with one bound value whose rows are read once, front to back.
QSqlQuery readWith(const QSqlDatabase &db, const QString &sql, const QString &value);

// The sealed entries with a line on the code, through the lines' account index.
std::vector<JournalEntry> sealedEntriesOn(const QSqlDatabase &db, const QString &code);

// Only the entries with a line on the code.
std::vector<JournalEntry> touching(std::vector<JournalEntry> entries, const QString &code);

// The sources in their order of assembly merged into one list, newest date first. Only
// the date orders the sources; within a day they keep the order of assembly. A null date
// has the lowest day number and so sorts after every dated entry. `from` gets each
// entry's source.
std::vector<JournalEntry> merge(std::span<std::vector<JournalEntry>> sources, std::vector<std::uint8_t> *from = nullptr);

std::vector<JournalEntry> paymentJournals(std::vector<Payment> payments);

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

AppendedRows appendedRows(const QSqlDatabase &db, const char *table, qint64 after, qint64 upTo);

// Every invoice's number and direction by id: all the journal list joins its rows to.
QHash<QString, InvoiceRepository::InvoiceHeading> journalHeadings(const QSqlDatabase &db);

// The stock events that give a sale its cost of goods sold, as invoiceStockEvents(QString())
// lists them: an event whose invoice or warehouse is missing left out, by date text and
// then insertion, newest first. Those of purchases, and those of no value, are not read.
std::vector<InvoiceStockEvent> costedEvents(const QSqlDatabase &db,
                                            const QHash<QString, InvoiceRepository::InvoiceHeading> &headings);

std::vector<JournalEntry> costOfGoodsJournals(const std::vector<InvoiceStockEvent> &events);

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
PostingLines returnedPostings(const QSqlDatabase &db, const QString &condition, const QVariantList &values);

const char *const returnedInvoice = "j.invoice_id IN (SELECT invoice_id FROM invoice_returns)";

QHash<QString, ReturnedPosting> postingsOf(const PostingLines &lines);

// The returned invoices' postings among the sealed entries already read: the same lines,
// in position order, as returnedPostings() reads (each invoice has one posting at most).
QHash<QString, ReturnedPosting> postingsOf(const std::vector<InvoiceReturn> &returns,
                                           const std::vector<JournalEntry> &sealed);

// The credit notes and return costs of the returns, in their order, each from its
// invoice's posting.
std::vector<JournalEntry> returnJournalsOf(const std::vector<InvoiceReturn> &returns,
                                           const QHash<QString, ReturnedPosting> &postings);

} // namespace journalrows
