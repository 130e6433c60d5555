#include "store/invoice_repository.h"

#include "store/reorder.h"
#include "store/sql_support.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <stdexcept>

using storesql::checked;
using storesql::execute;

// Invoice drafts: saved under a revision check, loaded, listed and followed in place.

QLatin1String invoicestatus::fromJournals(bool hasPosting, bool hasReversal)
{
    return hasReversal ? reversed : hasPosting ? posted : draft;
}

QString invoicestatus::word(const QString &status)
{
    if (status == posted)
        return QStringLiteral("Kontabilizuar");
    if (status == reversed)
        return QStringLiteral("Stornuar");
    return QStringLiteral("Draft");
}

namespace {

QString directionText(InvoiceDirection direction)
{
    return direction == InvoiceDirection::Sale ? QStringLiteral("sale") : QStringLiteral("purchase");
}

InvoiceDirection directionFrom(const QString &text)
{
    return text == QStringLiteral("sale") ? InvoiceDirection::Sale : InvoiceDirection::Purchase;
}

QVariant optionalText(const std::string &value)
{
    return value.empty() ? QVariant() : QVariant(storesql::fromUtf8(value));
}

QSqlQuery statement(const QSqlDatabase &db, const QString &sql,
                    std::initializer_list<QVariant> values = {})
{
    QSqlQuery query = storesql::prepare(db, sql, values);
    checked(query);
    return query;
}

const char *const revisionConflict = "Fatura është ndryshuar në një dritare tjetër. Hapeni përsëri.";

} // namespace

QString InvoiceRepository::saveDraft(InvoiceDraft &draft, const InvoiceDuplicateDecision &decision,
                                     bool ownTransaction)
{
    validateExternalInvoice(draft);
    const QString number = draft.number.trimmed();
    const QString supplier = draft.supplier.trimmed();
    if (number.isEmpty() || supplier.isEmpty() || draft.lines.empty())
        throw std::invalid_argument("Plotësoni numrin, palën dhe të paktën një artikull.");
    if (!storesql::storableDate(draft.date) || !storesql::storableDate(draft.dueDate)
        || draft.dueDate < draft.date)
        throw std::invalid_argument("Afati i pagesës duhet të jetë pas ose në datën e faturës.");
    for (const accounting::InvoiceLine &line : draft.lines) {
        // The line texts come as UTF-8: bytes that are not are refused before any write.
        for (const std::string *text : {&line.code, &line.unit, &line.itemId, &line.itemKind})
            storesql::fromUtf8(*text);
        if (storesql::fromUtf8(line.description).trimmed().isEmpty())
            throw std::invalid_argument("Plotësoni përshkrimin për çdo artikull.");
    }
    const QString direction = directionText(draft.direction);
    const accounting::Totals totals = accounting::calculate(draft.lines);
    const QString id = draft.id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                          : draft.id;

    // Inside a caller's transaction the guard is a savepoint, so a refused save takes back
    // its own rows without touching the caller's earlier work.
    storesql::Transaction transaction(db);
    const InvoiceDuplicateCheck check = checkInvoiceDuplicates(draft);
    bool recordReview = false;
    if (check.blocking())
        throw std::invalid_argument("NIVF ose NSLF është regjistruar tashmë. Kontrolloni faturën ekzistuese.");
    const QString reason = decision.reason.trimmed();
    if (!check.candidates.empty() && !check.reviewed) {
        if (decision.signature != check.signature || reason.isEmpty() || reason.size() > 1000)
            throw std::invalid_argument(
                "Ka dublikatë të mundshme. Shqyrtojeni dhe jepni arsyen para ruajtjes.");
        recordReview = true;
    }

    QSqlQuery stored = statement(db, QStringLiteral("SELECT revision,direction FROM invoices WHERE id=?"), {id});
    if (stored.next()) {
        if (stored.value(0).toLongLong() != draft.revision)
            throw std::runtime_error(revisionConflict);
        if (stored.value(1).toString() != direction)
            throw std::invalid_argument("Lloji i faturës nuk mund të ndryshojë.");
    } else if (draft.revision != 0) {
        throw std::runtime_error(revisionConflict);
    }
    stored.finish();

    // The party key goes with the name and NIPT it is made of: a guard refuses them apart.
    statement(db, QStringLiteral("INSERT INTO invoices (id,number,supplier,nipt,address,date,due_date,payment,notes,total,updated_at,revision,direction,party_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%f','now'),1,?,?) ON CONFLICT(id) DO UPDATE SET number=excluded.number,supplier=excluded.supplier,nipt=excluded.nipt,address=excluded.address,date=excluded.date,due_date=excluded.due_date,payment=excluded.payment,notes=excluded.notes,total=excluded.total,updated_at=excluded.updated_at,revision=invoices.revision+1,party_key=excluded.party_key"),
              {id, number, supplier, draft.nipt, draft.address,
               draft.date.toString(Qt::ISODate), draft.dueDate.toString(Qt::ISODate),
               draft.payment, draft.notes, qint64(totals.total), direction, partyKey(draft.nipt, supplier)});
    statement(db, QStringLiteral("UPDATE invoices SET external_issuer=?,external_nivf=?,external_nslf=?,external_source=?,external_reference=?,external_batch=?,external_original_nivf=?,external_original_nslf=? WHERE id=?"),
              {storesql::text(draft.externalIssuer.trimmed()), storesql::text(draft.externalNivf.trimmed()),
               storesql::text(draft.externalNslf.trimmed()), storesql::text(draft.externalSource.trimmed()),
               storesql::text(draft.externalReference.trimmed()), storesql::text(draft.externalBatch.trimmed()),
               storesql::text(draft.externalOriginalNivf.trimmed()),
               storesql::text(draft.externalOriginalNslf.trimmed()), id});
    statement(db, QStringLiteral("DELETE FROM invoice_lines WHERE invoice_id=?"), {id});
    QSqlQuery insertLine = storesql::prepare(db, QStringLiteral("INSERT INTO invoice_lines (invoice_id,position,code,description,unit,quantity,unit_price,discount,vat,item_id,item_kind) VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
    for (std::size_t position = 0; position < draft.lines.size(); ++position) {
        const accounting::InvoiceLine &line = draft.lines[position];
        const QVariant values[] = {
            id,
            qint64(position),
            storesql::text(storesql::fromUtf8(line.code)),
            storesql::text(storesql::fromUtf8(line.description)),
            storesql::text(storesql::fromUtf8(line.unit)),
            qint64(line.quantity),
            qint64(line.unitPrice),
            qint64(line.discount),
            qint64(line.vat),
            optionalText(line.itemId),
            optionalText(line.itemKind),
        };
        for (int i = 0; i < 11; ++i)
            insertLine.bindValue(i, values[i]);
        checked(insertLine);
    }
    if (recordReview)
        statement(db, QStringLiteral("INSERT INTO invoice_duplicate_reviews(invoice_id,invoice_revision,signature,reason,snapshot) VALUES(?,?,?,?,?)"),
                  {id, qint64(draft.revision + 1), check.signature, reason, check.snapshot});

    transaction.commit();
    // Inside the caller's transaction the save is not final yet: a rollback there would
    // leave the draft claiming a row that does not exist and refuse its next save, so
    // the caller applies markDraftSaved once it has committed.
    if (ownTransaction)
        markDraftSaved(draft, id);
    return id;
}

void InvoiceRepository::markDraftSaved(InvoiceDraft &draft, const QString &id)
{
    draft.id = id;
    ++draft.revision;
}

QString InvoiceRepository::save(InvoiceDraft &draft, const InvoiceDuplicateDecision &decision)
{
    return saveDraft(draft, decision, true);
}

namespace {

// The eight reference columns in the order of InvoiceDraft's members.
const char *const referenceColumns = "external_issuer,external_nivf,external_nslf,external_source,"
                                     "external_reference,external_batch,external_original_nivf,"
                                     "external_original_nslf";

// The texts below come as text, or as their bytes (storesql::storedText()).
void readReferences(const QSqlQuery &query, int first, InvoiceDraft &draft)
{
    QString *const fields[] = {&draft.externalIssuer,       &draft.externalNivf,
                               &draft.externalNslf,         &draft.externalSource,
                               &draft.externalReference,    &draft.externalBatch,
                               &draft.externalOriginalNivf, &draft.externalOriginalNslf};
    for (int i = 0; i < 8; ++i)
        *fields[i] = storesql::storedText(query.value(first + i));
}

// The header columns of load(), from `first` on.
void readHeader(const QSqlQuery &query, int first, InvoiceDraft &draft)
{
    draft.id = storesql::storedText(query.value(first));
    draft.number = storesql::storedText(query.value(first + 1));
    draft.supplier = storesql::storedText(query.value(first + 2));
    draft.nipt = storesql::storedText(query.value(first + 3));
    draft.address = storesql::storedText(query.value(first + 4));
    draft.date = storesql::storedDate(query.value(first + 5));
    draft.dueDate = storesql::storedDate(query.value(first + 6));
    draft.payment = storesql::storedText(query.value(first + 7));
    draft.notes = storesql::storedText(query.value(first + 8));
    draft.revision = query.value(first + 9).toLongLong();
    draft.direction = directionFrom(storesql::storedText(query.value(first + 10)));
}

// One line of the line columns of load(), from `first` on.
accounting::InvoiceLine readLine(const QSqlQuery &query, int first)
{
    return accounting::InvoiceLine{
        query.value(first).toString().toStdString(), query.value(first + 1).toString().toStdString(),
        query.value(first + 2).toString().toStdString(), query.value(first + 3).toLongLong(),
        query.value(first + 4).toLongLong(), query.value(first + 5).toLongLong(),
        query.value(first + 6).toLongLong(), query.value(first + 7).toString().toStdString(),
        query.value(first + 8).toString().toStdString()};
}

} // namespace

QHash<QString, InvoiceRepository::InvoiceHeading> InvoiceRepository::invoiceHeadings() const
{
    QHash<QString, InvoiceHeading> headings;
    QSqlQuery query = storesql::read(db, QStringLiteral("SELECT id,number,supplier,nipt,direction FROM invoices"));
    while (query.next()) {
        // A row without an id (only a damaged file has one) joins no row; its null text
        // would match an empty reference here.
        if (query.value(0).isNull())
            continue;
        headings.insert(query.value(0).toString(),
                        {query.value(1).toString(), query.value(2).toString(), query.value(3).toString(),
                         query.value(4).toString() == QLatin1String("sale")});
    }
    return headings;
}

InvoiceDraft InvoiceRepository::load(const QString &id) const
{
    QSqlQuery header = statement(db, QStringLiteral("SELECT id,number,supplier,nipt,address,date,due_date,payment,notes,revision,direction FROM invoices WHERE id=?"), {id});
    if (!header.next())
        throw std::runtime_error("Fatura nuk u gjet.");
    InvoiceDraft draft;
    readHeader(header, 0, draft);
    header.finish();

    QSqlQuery references = statement(db, QStringLiteral("SELECT %1 FROM invoices WHERE id=?").arg(QLatin1String(referenceColumns)), {id});
    if (!references.next())
        throw std::runtime_error("Referencat e faturës nuk u lexuan.");
    readReferences(references, 0, draft);
    references.finish();

    QSqlQuery lines = statement(db, QStringLiteral("SELECT code,description,unit,quantity,unit_price,discount,vat,item_id,item_kind FROM invoice_lines WHERE invoice_id=? ORDER BY position"), {id});
    while (lines.next())
        draft.lines.push_back(readLine(lines, 0));
    lines.finish();
    // A stored line outside the rules' limits is refused here rather than shown.
    accounting::calculate(draft.lines);

    QSqlQuery entries = statement(db, QStringLiteral("SELECT kind FROM journal_entries WHERE invoice_id=? AND sealed=1"), {id});
    bool posting = false;
    bool reversal = false;
    while (entries.next())
        (entries.value(0).toString() == QLatin1String("reversal") ? reversal : posting) = true;
    draft.status = invoicestatus::fromJournals(posting, reversal);
    return draft;
}

std::vector<InvoiceDraft> InvoiceRepository::loadAll(InvoiceDirection direction) const
{
    // Each table is read in its stored order, which costs no index walk, and put in order
    // here: the invoices by id, each invoice's lines by position.
    const QString wanted = directionText(direction);
    std::vector<InvoiceDraft> drafts;
    QSqlQuery headers = storesql::prepare(db, QStringLiteral(
        "SELECT id,number,supplier,nipt,address,date,due_date,payment,notes,revision,direction,%1 "
        "FROM invoices WHERE direction=?").arg(QLatin1String(referenceColumns)), {wanted});
    headers.setForwardOnly(true);
    checked(headers);
    // Copied rather than built: a new draft asks the clock for its dates, which costs more
    // than reading a row.
    const InvoiceDraft blank;
    while (headers.next()) {
        InvoiceDraft draft = blank;
        readHeader(headers, 0, draft);
        readReferences(headers, 11, draft);
        drafts.push_back(std::move(draft));
    }
    headers.finish();
    std::sort(drafts.begin(), drafts.end(), [](const InvoiceDraft &a, const InvoiceDraft &b) { return a.id < b.id; });
    QHash<QString, std::size_t> index;
    index.reserve(qsizetype(drafts.size()));
    for (std::size_t i = 0; i < drafts.size(); ++i)
        index.insert(drafts[i].id, i);

    std::vector<std::vector<std::pair<qint64, accounting::InvoiceLine>>> lines(drafts.size());
    QSqlQuery stored = storesql::read(db, QStringLiteral(
        "SELECT invoice_id,position,code,description,unit,quantity,unit_price,discount,vat,item_id,item_kind "
        "FROM invoice_lines"));
    while (stored.next()) {
        const auto found = index.constFind(stored.value(0).toString());
        if (found != index.constEnd()) // a line of the other direction
            lines[*found].emplace_back(stored.value(1).toLongLong(), readLine(stored, 2));
    }
    stored.finish();
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        auto &own = lines[i];
        std::sort(own.begin(), own.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        drafts[i].lines.reserve(own.size());
        for (auto &line : own)
            drafts[i].lines.push_back(std::move(line.second));
    }

    std::vector<int> journalsOf(drafts.size(), 0); // bit 0 a posting, bit 1 a reversal
    QSqlQuery entries = storesql::read(db, QStringLiteral("SELECT invoice_id,kind FROM journal_entries WHERE sealed=1"));
    while (entries.next()) {
        const auto found = index.constFind(entries.value(0).toString());
        if (found != index.constEnd())
            journalsOf[*found] |= entries.value(1).toString() == QLatin1String("reversal") ? 2 : 1;
    }
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        // As load(): a stored line outside the rules' limits is refused.
        accounting::calculate(drafts[i].lines);
        drafts[i].status = invoicestatus::fromJournals(journalsOf[i] & 1, journalsOf[i] & 2);
    }
    return drafts;
}

namespace {

// The list's columns and order; a row's status comes from its sealed journal entries.
const char *const listColumns = "SELECT id,number,supplier,date,total,direction FROM invoices ";
const char *const listOrder = " ORDER BY updated_at DESC, rowid DESC";

// Bit 0 a sealed posting, bit 1 a sealed reversal.
int journalBit(const QString &kind)
{
    return kind == QLatin1String("reversal") ? 2 : 1;
}

// The rows share these texts, by journal bits.
struct ListStatuses {
    const QString texts[4] = {invoicestatus::fromJournals(false, false), invoicestatus::fromJournals(true, false),
                              invoicestatus::fromJournals(false, true), invoicestatus::fromJournals(true, true)};
};

// "yyyy-MM-dd" as written by the store; parsed by hand, as a long list reads one per row.
QDate storedDate(const QString &text)
{
    if (text.size() != 10)
        return QDate::fromString(text, Qt::ISODate);
    auto digits = [&text](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    if (year < 0 || month < 0 || day < 0 || text.at(4) != u'-' || text.at(7) != u'-')
        return QDate::fromString(text, Qt::ISODate);
    return QDate(year, month, day);
}

std::vector<DraftSummary> summaries(QSqlQuery &query, const QHash<QString, int> &journalsOf)
{
    static const ListStatuses statuses;
    std::vector<DraftSummary> rows;
    while (query.next()) {
        const QString id = query.value(0).toString();
        rows.push_back(DraftSummary{
            id, query.value(1).toString(), query.value(2).toString(), storedDate(query.value(3).toString()),
            query.value(4).toLongLong(), statuses.texts[journalsOf.value(id, 0)],
            directionFrom(query.value(5).toString())});
    }
    return rows;
}

} // namespace

std::vector<DraftSummary> InvoiceRepository::list() const
{
    // Two index probes per listed invoice cost most of a large book's list, so the
    // statuses come from one pass over the sealed entries.
    QHash<QString, int> journalsOf;
    QSqlQuery entries = storesql::read(db, QStringLiteral("SELECT invoice_id,kind FROM journal_entries WHERE sealed=1"));
    while (entries.next())
        journalsOf[entries.value(0).toString()] |= journalBit(entries.value(1).toString());
    entries.finish();

    QSqlQuery query = storesql::read(db, QString::fromLatin1(listColumns) + QString::fromLatin1(listOrder));
    return summaries(query, journalsOf);
}

std::vector<DraftSummary> InvoiceRepository::latestDrafts(int count) const
{
    // Newest save first through invoices_by_update, up to the count of drafts: an invoice
    // with no sealed entry is a draft.
    QSqlQuery query = statement(db, QString::fromLatin1(listColumns)
                                        + QStringLiteral("i WHERE NOT EXISTS(SELECT 1 FROM journal_entries j "
                                                         "WHERE j.invoice_id=i.id AND j.sealed=1)")
                                        + QString::fromLatin1(listOrder) + QStringLiteral(" LIMIT ?"),
                                {count});
    return summaries(query, {});
}

InvoiceListMark InvoiceRepository::listMark() const
{
    QSqlQuery query = storesql::read(db, QStringLiteral(
        "SELECT coalesce((SELECT max(updated_at) FROM invoices),''),"
        "coalesce((SELECT max(rowid) FROM journal_entries),0)"));
    if (!query.next())
        throw std::runtime_error("Lista e faturave nuk u lexua.");
    return {query.value(0).toString(), query.value(1).toLongLong()};
}

InvoiceListChanges InvoiceRepository::listChanges(const InvoiceListMark &since) const
{
    InvoiceListChanges changes;
    // Taken first: what is written meanwhile is found again by the next read.
    changes.mark = listMark();

    // The journals of every invoice saved or journalled after the mark; the third column
    // tells an entry after the mark, whose invoice may have changed its status.
    QHash<QString, int> journalsOf;
    QSet<QString> journalled;
    QSqlQuery entries = statement(db, QStringLiteral(
        "SELECT invoice_id,kind,rowid>? FROM journal_entries WHERE sealed=1 AND invoice_id IN "
        "(SELECT id FROM invoices WHERE updated_at>=? UNION SELECT invoice_id FROM journal_entries WHERE rowid>?)"),
        {since.journal, since.savedAt, since.journal});
    while (entries.next()) {
        const QString id = entries.value(0).toString();
        journalsOf[id] |= journalBit(entries.value(1).toString());
        if (entries.value(2).toBool())
            journalled.insert(id);
    }
    entries.finish();

    QSqlQuery saved = statement(db, QString::fromLatin1(listColumns) + QStringLiteral("WHERE updated_at>=?")
                                        + QString::fromLatin1(listOrder),
                                {since.savedAt});
    changes.saved = summaries(saved, journalsOf);

    static const ListStatuses statuses;
    for (const QString &id : journalled)
        changes.statuses.emplace_back(id, statuses.texts[journalsOf.value(id, 0)]);
    return changes;
}

std::array<InvoiceRepository::InvoiceRows, 2> InvoiceRepository::invoiceRows(const QString &ids,
                                                                           const QVariantList &values) const
{
    // As loadAll() reads them, each table in one statement: every row of it, or those of the
    // invoices chosen through their keys. The texts come as their bytes (storesql::storedText()).
    const auto among = [&](const char *column) {
        return ids.isEmpty() ? QString() : QStringLiteral(" %1 IN ").arg(QLatin1String(column)) + ids;
    };
    const auto reading = [&](const QString &sql) {
        QSqlQuery query = storesql::prepare(db, sql, ids.isEmpty() ? QVariantList() : values);
        query.setForwardOnly(true);
        checked(query);
        return query;
    };
    QHash<QByteArray, int> journalsOf; // bit 0 a posting, bit 1 a reversal
    {
        QSqlQuery entries = reading(QStringLiteral("SELECT CAST(invoice_id AS BLOB),kind='reversal' FROM journal_entries "
                                                   "WHERE sealed=1")
                                    + (ids.isEmpty() ? QString() : QStringLiteral(" AND") + among("invoice_id")));
        while (entries.next())
            journalsOf[entries.value(0).toByteArray()] |= entries.value(1).toLongLong() == 1 ? 2 : 1;
    }
    static const ListStatuses statuses;
    std::array<InvoiceRows, 2> rows;
    QHash<QByteArray, std::pair<int, std::size_t>> index; // direction, position
    if (ids.isEmpty()) {
        // Sized at once: a large book's list grown step by step holds two of it at each step.
        QSqlQuery counts = reading(QStringLiteral("SELECT direction IS 'sale',count(*) FROM invoices GROUP BY 1"));
        qsizetype total = 0;
        while (counts.next()) {
            const qsizetype count = counts.value(1).toLongLong();
            InvoiceRows &side = rows[counts.value(0).toLongLong() == 1 ? 1 : 0];
            side.books.reserve(std::size_t(count));
            side.extras.reserve(std::size_t(count));
            total += count;
        }
        index.reserve(total);
    }
    {
        QString columns;
        for (const QString &column : QString::fromLatin1("id,number,supplier,nipt,address,date,due_date,payment,notes")
                                         .split(u','))
            columns += QStringLiteral("CAST(%1 AS BLOB),").arg(column);
        columns += QStringLiteral("revision,CAST(direction AS BLOB),");
        for (const QString &column : QString::fromLatin1(referenceColumns).split(u','))
            columns += QStringLiteral("CAST(%1 AS BLOB),").arg(column);
        QSqlQuery headers = reading(QStringLiteral("SELECT ") + columns
                                    + QStringLiteral("rowid,total,CAST(updated_at AS BLOB) FROM invoices")
                                    + (ids.isEmpty() ? QString() : QStringLiteral(" WHERE") + among("id")));
        // Copied rather than built: a new draft asks the clock for its dates.
        const InvoiceDraft blank;
        // The texts that many invoices share (a party, a way of payment) are kept once.
        QSet<QString> shared;
        const auto once = [&shared](QString &text) {
            const auto found = shared.constFind(text);
            if (found != shared.constEnd())
                text = *found;
            else
                shared.insert(text);
        };
        while (headers.next()) {
            BookInvoice book{blank, {}};
            InvoiceDraft &draft = book.invoice;
            readHeader(headers, 0, draft);
            readReferences(headers, 11, draft);
            for (QString *text : {&draft.supplier, &draft.nipt, &draft.address, &draft.payment, &draft.externalIssuer,
                                  &draft.externalSource, &draft.externalBatch})
                once(*text);
            const QByteArray key = headers.value(0).toByteArray();
            draft.status = statuses.texts[journalsOf.value(key, 0)];
            InvoiceExtra extra;
            extra.rowid = headers.value(19).toLongLong();
            extra.total = headers.value(20).toLongLong();
            extra.updatedAt = storesql::storedText(headers.value(21));
            InvoiceRows &side = rows[int(draft.direction)];
            index.insert(key, {int(draft.direction), side.books.size()});
            side.books.push_back(std::move(book));
            side.extras.push_back(std::move(extra));
        }
    }
    journalsOf = {};
    // The totals as accounting::calculate() gives them for all the lines, which it sums line
    // by line, and its refusal: too many lines before a line outside the limits.
    {
        QSqlQuery stored = reading(QStringLiteral("SELECT CAST(invoice_id AS BLOB),quantity,unit_price,discount,vat "
                                                  "FROM invoice_lines")
                                   + (ids.isEmpty() ? QString() : QStringLiteral(" WHERE") + among("invoice_id")));
        while (stored.next()) {
            const auto found = index.constFind(stored.value(0).toByteArray());
            if (found == index.constEnd())
                continue;
            InvoiceRows &side = rows[found->first];
            InvoiceExtra &extra = side.extras[found->second];
            if (++extra.lines > 1000) // refused below; the sums stay within range
                continue;
            accounting::InvoiceLine line{};
            line.quantity = stored.value(1).toLongLong();
            line.unitPrice = stored.value(2).toLongLong();
            line.discount = stored.value(3).toLongLong();
            line.vat = stored.value(4).toLongLong();
            try {
                const accounting::Totals t = accounting::calculate(line);
                accounting::Totals &sum = side.books[found->second].totals;
                sum.gross += t.gross;
                sum.discount += t.discount;
                sum.net += t.net;
                sum.vat += t.vat;
                sum.total += t.total;
            } catch (const std::invalid_argument &refused) {
                extra.refusal = QString::fromUtf8(refused.what());
            }
        }
    }
    for (InvoiceRows &side : rows) {
        for (InvoiceExtra &extra : side.extras) {
            if (extra.lines <= 1000)
                continue;
            try {
                accounting::calculate(std::vector<accounting::InvoiceLine>(std::size_t(extra.lines)));
            } catch (const std::invalid_argument &refused) {
                extra.refusal = QString::fromUtf8(refused.what());
            }
        }
        // In id order, as loadAll() gives them, put there in place.
        std::vector<std::size_t> order = storeorder::positions(side.books.size());
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return side.books[a].invoice.id < side.books[b].invoice.id; });
        storeorder::reorder(side.books, order);
        storeorder::reorder(side.extras, std::move(order));
    }
    return rows;
}
