// ---- Journal list and trial balance ----

#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// A forward-only query: the rows are read once, so the driver need not cache them.
QSqlQuery scan(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query = storesql::prepare(db, sql);
    query.setForwardOnly(true);
    storesql::run(query);
    return query;
}

struct PlacedLine {
    int position = 0;
    accounting::JournalLine line;
};

// Every stored journal line, grouped by entry, read with one statement. Lines of entries
// that are not listed (unsealed ones) are simply never asked for.
QHash<QString, std::vector<PlacedLine>> storedLines(const QSqlDatabase &db)
{
    QSqlQuery query = scan(db, QStringLiteral("SELECT entry_id,position,account,debit,credit FROM journal_lines"));
    QHash<QString, std::vector<PlacedLine>> byEntry;
    while (query.next())
        byEntry[query.value(0).toString()].push_back(
            {query.value(1).toInt(),
             {query.value(2).toString().toStdString(), query.value(3).toLongLong(), query.value(4).toLongLong()}});
    return byEntry;
}

std::vector<accounting::JournalLine> inPositionOrder(std::vector<PlacedLine> &placed)
{
    // Positions are unique within an entry (the table's key), so any sort will do.
    std::sort(placed.begin(), placed.end(),
              [](const PlacedLine &a, const PlacedLine &b) { return a.position < b.position; });
    std::vector<accounting::JournalLine> lines;
    lines.reserve(placed.size());
    for (PlacedLine &p : placed)
        lines.push_back(std::move(p.line));
    return lines;
}

QString textOrEmpty(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

void appendSealedEntries(const QSqlDatabase &db, std::vector<JournalEntry> &list)
{
    QHash<QString, std::vector<PlacedLine>> lines = storedLines(db);
    // NOT INDEXED: walking the entries through the invoice index visits the table's pages
    // at random, several times slower on a large file than reading it in order.
    QSqlQuery query = scan(db, QStringLiteral(
        "SELECT j.id,j.invoice_id,j.date,j.description,j.kind,j.reversal_of,i.number,i.direction "
        "FROM journal_entries j NOT INDEXED JOIN invoices i ON i.id=j.invoice_id WHERE j.sealed=1 "
        "ORDER BY j.date DESC,j.created_at DESC,j.rowid DESC"));
    while (query.next()) {
        JournalEntry entry;
        entry.id = query.value(0).toString();
        entry.invoiceId = query.value(1).toString();
        entry.date = QDate::fromString(query.value(2).toString(), Qt::ISODate);
        entry.description = query.value(3).toString();
        const QString kind = query.value(4).toString();
        // Sales postings are stored under "purchase"; the invoice's direction tells them apart.
        if (kind == QLatin1String("purchase"))
            entry.kind = query.value(7).toString() == QLatin1String("sale") ? QStringLiteral("sale")
                                                                            : QStringLiteral("purchase");
        else if (kind == QLatin1String("reversal"))
            entry.kind = QStringLiteral("reversal");
        else
            entry.kind = kind;
        entry.reversalOf = textOrEmpty(query.value(5));
        entry.invoiceNumber = query.value(6).toString();
        const auto found = lines.find(entry.id);
        if (found != lines.end())
            entry.lines = inPositionOrder(found.value());
        accounting::validateJournal(entry.lines);
        list.push_back(std::move(entry));
    }
}

void appendPayments(const std::vector<Payment> &payments, std::vector<JournalEntry> &list)
{
    for (const Payment &payment : payments) {
        const bool reversal = !payment.reversalOf.isEmpty();
        JournalEntry entry;
        entry.id = payment.id;
        entry.invoiceId = payment.invoiceId;
        entry.description = payment.description;
        if (payment.sale)
            entry.kind = reversal ? QStringLiteral("receipt_reversal") : QStringLiteral("receipt");
        else
            entry.kind = reversal ? QStringLiteral("payment_reversal") : QStringLiteral("payment");
        entry.reversalOf = payment.reversalOf;
        entry.invoiceNumber = payment.invoiceNumber;
        entry.date = payment.date;
        // Ordinary layout: debit the liability, credit the cash; a receipt or a reversal
        // turns it round, a receipt's reversal turns it back.
        std::string debit = payment.liabilityAccount.toStdString();
        std::string credit = payment.cashAccount.toStdString();
        if (payment.sale != reversal)
            std::swap(debit, credit);
        entry.lines = {{debit, payment.amount, 0}, {credit, 0, payment.amount}};
        accounting::validateJournal(entry.lines);
        list.push_back(std::move(entry));
    }
}

void appendCostOfGoods(const std::vector<InvoiceStockEvent> &events, std::vector<JournalEntry> &list)
{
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
}

} // namespace

std::vector<JournalEntry> InvoiceRepository::journals() const
{
    std::vector<JournalEntry> list;
    appendSealedEntries(db, list);
    const std::vector<Payment> paid = payments(QString());
    list.reserve(list.size() + paid.size());
    appendPayments(paid, list);
    appendCostOfGoods(invoiceStockEvents(QString()), list);
    std::vector<JournalEntry> cash = cashJournals();
    list.reserve(list.size() + cash.size());
    std::move(cash.begin(), cash.end(), std::back_inserter(list));
    // (The return journals join here, after the cash entries.)
    // Only the date orders the sources; within a day they keep the order of assembly.
    // A null date has the lowest day number and so sorts after every dated entry.
    std::stable_sort(list.begin(), list.end(), [](const JournalEntry &a, const JournalEntry &b) {
        return a.date.toJulianDay() > b.date.toJulianDay();
    });
    return list;
}

std::vector<AccountBalance> InvoiceRepository::trialBalance() const
{
    std::vector<AccountBalance> rows;
    // Keyed by the code's UTF-8 text, as the journal lines carry it; exact comparison.
    std::map<std::string, std::size_t> index;
    for (const Account &account : accounts()) {
        index.emplace(account.code.toStdString(), rows.size());
        rows.push_back({account.code, account.name, account.type, 0, 0});
    }
    for (const JournalEntry &entry : journals()) {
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
