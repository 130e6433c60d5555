// ---- Journal list and trial balance ----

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
