/*
 * Adds the fiscal references of outside documents to invoices, searches for invoices that may be
 * the same document, and finds the original a draft refers to. References are matched trimmed and
 * without regard to ASCII case, with the same expressions in the queries and in the unique
 * indexes. The duplicate check validates the draft, runs up to three match rules and hashes the
 * draft together with its matches; a stored review counts only while that hash stays the same. The
 * schema setup has to come first, since the queries read its columns and its review table.
 */
#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <algorithm>
#include <stdexcept>

using storesql::execute;
using storesql::prepare;
using storesql::run;

namespace {

// The order agrees with references() and with the SELECT in verifyExternalInvoiceData. A further
// reference has to be added in all three places, and the loop bound of 8 there raised.
const char *const referenceColumns[] = {
    "external_issuer",   "external_nivf",  "external_nslf",          "external_source",
    "external_reference", "external_batch", "external_original_nivf", "external_original_nslf",
};

// Both triggers share one body: the NSLF needs its issuer, and a reference may not name
// the invoice itself as its original.
const char *const referenceTriggerBody =
    " ON invoices BEGIN SELECT CASE WHEN (trim(NEW.external_nslf)<>'' OR "
    "trim(NEW.external_original_nslf)<>'') AND trim(NEW.external_issuer)='' THEN "
    "RAISE(ABORT,'NSLF kërkon NIPT të lëshuesit.') END; "
    "SELECT CASE WHEN (trim(NEW.external_nivf)<>'' AND "
    "lower(trim(NEW.external_nivf))=lower(trim(NEW.external_original_nivf))) OR "
    "(trim(NEW.external_nslf)<>'' AND "
    "lower(trim(NEW.external_nslf))=lower(trim(NEW.external_original_nslf))) THEN "
    "RAISE(ABORT,'Fatura nuk mund t’i referohet vetes si origjinale.') END; END";

// The order becomes part of the duplicate snapshot as its "external" array. Reordering the fields
// would change the signatures, and reviews already stored would no longer be found.
std::vector<QString> references(const InvoiceDraft &draft)
{
    return {draft.externalIssuer, draft.externalNivf,      draft.externalNslf,
            draft.externalSource, draft.externalReference, draft.externalBatch,
            draft.externalOriginalNivf, draft.externalOriginalNslf};
}

// Tabs and line breaks count as control characters, so a reference pasted over two lines is
// refused, while letters such as ë pass.
bool hasControl(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Folds case for all letters, so "Ë" equals "ë" here, whereas SQLite's built-in lower() and
// referenceKey() fold only ASCII letters.
bool sameIgnoringCase(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

using storesql::sha256;

// A null text binds as NULL; the candidate query compares texts, so bind '' instead.
using storesql::text;

// The columns every candidate statement returns, with the two match flags computed the
// same way in each, so a row found twice carries the same flags.
const char *const candidateColumns =
    "SELECT i.id,i.number,i.supplier,i.date,i.total,"
    "EXISTS(SELECT 1 FROM journal_entries j WHERE j.invoice_id=i.id AND j.sealed=1 AND j.kind<>'reversal'),"
    "(trim(?)<>'' AND lower(trim(i.external_nivf))=lower(trim(?))) AS nivf_match,"
    "(trim(?)<>'' AND lower(trim(i.external_issuer))=lower(trim(?)) "
    "AND lower(trim(i.external_nslf))=lower(trim(?))) AS nslf_match,"
    "i.external_issuer,i.external_nivf,i.external_nslf,"
    "EXISTS(SELECT 1 FROM journal_entries j WHERE j.invoice_id=i.id AND j.sealed=1 AND j.kind='reversal') "
    "FROM invoices i WHERE i.id<>? AND ";

// Each rule is its own statement so that each can use its index: the two unique
// reference indexes and invoices_by_date.
const char *const nivfRule =
    "trim(i.external_nivf)<>'' AND lower(trim(i.external_nivf))=lower(trim(?))";
// Binds the issuer first, then the NSLF. An NSLF identifies an invoice only together with its
// issuer, so the same NSLF from another issuer is no match. The leading condition repeats that of
// the partial index, without which SQLite could not use it.
const char *const nslfRule =
    "trim(i.external_nslf)<>'' AND lower(trim(i.external_issuer))=lower(trim(?)) "
    "AND lower(trim(i.external_nslf))=lower(trim(?))";
// Binds direction, date, total, number and tax number, in that order. For a purchase the issuer's
// tax number is preferred to nipt when it is filled in; checkInvoiceDuplicates picks partyTaxId by
// the same rule, and the two have to change together.
const char *const identityRule =
    "i.direction=? AND i.date=? AND i.total=? AND lower(trim(i.number))=lower(trim(?)) "
    "AND lower(trim(CASE WHEN i.direction='purchase' AND trim(i.external_issuer)<>'' "
    "THEN i.external_issuer ELSE coalesce(i.nipt,'') END))=lower(trim(?))";

// The comparison key of a reference or tax number: trimmed, ASCII letters in lower case,
// as lower(trim(...)) compares in SQL.
QString referenceKey(const QString &text)
{
    QString key = text.trimmed();
    // 'a' - 'A' is 32, so "K" (75) becomes "k" (107). QString::toLower() would also change "Ë",
    // which SQLite's lower() leaves alone, and the key would then differ from what the database
    // compared.
    for (QChar &c : key)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return key;
}

// Keeps the returned candidate and its JSON form together through the sort, so that the list and
// the hashed snapshot have the same order. The flags serve as sort keys.
struct CandidateRow {
    InvoiceDuplicateCandidate candidate;
    QJsonObject json;
    bool nivfMatch = false;
    bool nslfMatch = false;
};

} // namespace

// The columns have to exist before the indexes are created on them. Existing databases gain the
// columns here, so the method can run again on a table that already has some or all of them.
void InvoiceRepository::initializeExternalInvoiceSchema()
{
    const QStringList columns = storesql::columns(db, QStringLiteral("invoices"));
    for (const char *column : referenceColumns) {
        const QString name = QString::fromLatin1(column);
        // SQLite has no IF NOT EXISTS for ADD COLUMN, hence the look at the existing columns. The
        // empty default is required for a NOT NULL column added to a table that may hold rows.
        if (!columns.contains(name))
            execute(db, QStringLiteral("ALTER TABLE invoices ADD COLUMN ") + name
                            + QStringLiteral(" TEXT NOT NULL DEFAULT '' CHECK(length(") + name
                            + QStringLiteral(")<=250)"));
    }
    // Blank references are left out of the index, so any number of invoices may have none, while
    // "AB1" and " ab1 " count as the same NIVF.
    execute(db, QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS invoice_external_nivf ON invoices(lower(trim(external_nivf))) WHERE trim(external_nivf)<>''"));
    // Uniqueness holds per issuer: two issuers may use the same NSLF, one issuer may not use it
    // twice.
    execute(db, QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS invoice_external_nslf ON invoices(lower(trim(external_issuer)),lower(trim(external_nslf))) WHERE trim(external_nslf)<>''"));
    for (const QString &operation : {QStringLiteral("INSERT"), QStringLiteral("UPDATE")})
        guardSet->add(QStringLiteral("CREATE TRIGGER external_invoice_") + operation + QStringLiteral(" BEFORE ")
                      + operation + QString::fromUtf8(referenceTriggerBody));

    // One review per invoice and signature. The snapshot keeps the text that was hashed, so that
    // the signature can be recomputed later; 64 is the length of a SHA-256 hash in hexadecimal.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS invoice_duplicate_reviews (id INTEGER PRIMARY KEY, "
        "invoice_id TEXT NOT NULL REFERENCES invoices(id), "
        "invoice_revision INTEGER NOT NULL CHECK(invoice_revision>0), "
        "signature TEXT NOT NULL CHECK(length(signature)=64), "
        "reason TEXT NOT NULL CHECK(length(trim(reason)) BETWEEN 1 AND 1000), "
        "snapshot TEXT NOT NULL, "
        "created_at TEXT NOT NULL DEFAULT(strftime('%Y-%m-%dT%H:%M:%fZ','now')), "
        "UNIQUE(invoice_id,signature))"));
    const storesql::LockTrigger reviewLock[] = {
        {"duplicate_reviews_", " ON invoice_duplicate_reviews BEGIN SELECT RAISE(ABORT,'Historia e shqyrtimit të dublikatave nuk ndryshohet.'); END"},
    };
    guardSet->addLocks(reviewLock);
    // The locks against INSERT OR REPLACE: a review's id and (invoice, signature); a posted
    // invoice's fiscal references, whose unique indexes would let a REPLACE delete it.
    const storesql::LockTrigger replaceLocks[] = {
        {"duplicate_reviews_", " ON invoice_duplicate_reviews WHEN "
                               "EXISTS(SELECT 1 FROM invoice_duplicate_reviews WHERE id=NEW.id) "
                               "OR EXISTS(SELECT 1 FROM invoice_duplicate_reviews "
                               "WHERE invoice_id=NEW.invoice_id AND signature=NEW.signature) BEGIN "
                               "SELECT RAISE(ABORT,'Historia e shqyrtimit të dublikatave nuk ndryshohet.'); END"},
        {"invoice_reference_lock_", " ON invoices WHEN EXISTS(SELECT 1 FROM invoices i WHERE "
                                    "((trim(NEW.external_nivf)<>'' AND trim(i.external_nivf)<>'' "
                                    "AND lower(trim(i.external_nivf))=lower(trim(NEW.external_nivf))) "
                                    "OR (trim(NEW.external_nslf)<>'' AND trim(i.external_nslf)<>'' "
                                    "AND lower(trim(i.external_issuer))=lower(trim(NEW.external_issuer)) "
                                    "AND lower(trim(i.external_nslf))=lower(trim(NEW.external_nslf)))) "
                                    "AND EXISTS(SELECT 1 FROM journal_entries j WHERE j.invoice_id=i.id AND j.sealed=1)) BEGIN "
                                    "SELECT RAISE(ABORT,'Fatura e kontabilizuar nuk mund të ndryshohet.'); END"},
    };
    guardSet->addInsertLocks(replaceLocks);
    // A posted invoice's keys against an update that takes one of them, and a new row given
    // its rowid: its id and its fiscal references.
    const storesql::KeyLock keyLocks[] = {
        {"invoice_lock_", "invoices", "EXISTS(SELECT 1 FROM journal_entries WHERE invoice_id=r.id AND sealed=1)",
         {"r.id=NEW.id",
          "trim(NEW.external_nivf)<>'' AND trim(r.external_nivf)<>'' "
          "AND lower(trim(r.external_nivf))=lower(trim(NEW.external_nivf))",
          "trim(NEW.external_nslf)<>'' AND trim(r.external_nslf)<>'' "
          "AND lower(trim(r.external_issuer))=lower(trim(NEW.external_issuer)) "
          "AND lower(trim(r.external_nslf))=lower(trim(NEW.external_nslf))"},
         "Fatura e kontabilizuar nuk mund të ndryshohet."},
    };
    guardSet->addKeyLocks(keyLocks);

    // The invoice list reads newest save first; the duplicate check's identity rule
    // looks invoices up by date, direction and total.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS invoices_by_update ON invoices(updated_at)"));
    // Date, direction and total are compared as stored and can be probed in the index; the number
    // and tax number are then compared only on the rows found.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS invoices_by_date ON invoices(date,direction,total)"));
}

// Repeats the trigger rules with exceptions before anything is saved and adds the comparison of
// the issuer with the party. Throws std::invalid_argument at the first broken rule; a draft with
// no references passes.
void InvoiceRepository::validateExternalInvoice(const InvoiceDraft &draft) const
{
    // The raw field is measured, so surrounding spaces count towards the 250.
    for (const QString &field : references(draft)) {
        if (field.size() > 250)
            throw std::invalid_argument("Referencat e jashtme lejojnë deri në 250 shenja për fushë.");
        if (hasControl(field))
            throw std::invalid_argument("Referencat nuk mund të përmbajnë shenja kontrolli.");
    }
    const QString issuer = draft.externalIssuer.trimmed();
    const QString nivf = draft.externalNivf.trimmed();
    const QString nslf = draft.externalNslf.trimmed();
    if ((!nslf.isEmpty() || !draft.externalOriginalNslf.trimmed().isEmpty()) && issuer.isEmpty())
        throw std::invalid_argument("NSLF kërkon NIPT të lëshuesit.");
    // The checks for empty text are needed because two blank references would otherwise compare as
    // equal and every ordinary invoice would be refused.
    if ((!nivf.isEmpty() && sameIgnoringCase(nivf, draft.externalOriginalNivf.trimmed()))
        || (!nslf.isEmpty() && sameIgnoringCase(nslf, draft.externalOriginalNslf.trimmed())))
        throw std::invalid_argument(
            "Referenca origjinale nuk mund të jetë identifikuesi i vetë faturës.");
    if (issuer.isEmpty())
        return;
    // On a sale the company itself issues the invoice, on a purchase the supplier does. With the
    // purchase nipt "K1", the issuer " k1" passes and "L2" throws. An empty expected number leaves
    // nothing to compare and is accepted.
    const QString expected = draft.direction == InvoiceDirection::Sale
                                 ? companyProfile().taxId.trimmed()
                                 : draft.nipt.trimmed();
    if (!expected.isEmpty() && !sameIgnoringCase(issuer, expected))
        throw std::invalid_argument(
            "NIPT i lëshuesit nuk përputhet me furnitorin ose kompaninë e shitjes.");
}

// True as soon as one candidate matched by NIVF or NSLF. Matches on party, number, date and total
// do not block, and an empty list gives false.
bool InvoiceDuplicateCheck::blocking() const
{
    return std::any_of(candidates.begin(), candidates.end(),
                       [](const InvoiceDuplicateCandidate &candidate) { return candidate.blocking; });
}

// Only reads the database. The returned snapshot and signature describe the draft and its matches
// at this moment, and a review is looked up by them. An invalid draft throws before any query
// runs.
InvoiceDuplicateCheck InvoiceRepository::checkInvoiceDuplicates(const InvoiceDraft &draft) const
{
    validateExternalInvoice(draft);
    const qint64 total = accounting::calculate(draft.lines).total;

    const QString issuer = draft.externalIssuer.trimmed();
    const QString nivf = draft.externalNivf.trimmed();
    const QString nslf = draft.externalNslf.trimmed();
    // Mirrors the CASE in identityRule: the issuer stands for the party on a purchase when it is
    // given, otherwise nipt.
    const QString partyTaxId = draft.direction == InvoiceDirection::Purchase && !issuer.isEmpty()
                                   ? issuer
                                   : draft.nipt.trimmed();
    const QString direction = draft.direction == InvoiceDirection::Sale ? QStringLiteral("sale")
                                                                        : QStringLiteral("purchase");
    const QString number = draft.number.trimmed();
    const QString date = draft.date.isValid() ? draft.date.toString(Qt::ISODate) : QStringLiteral("");
    // A new draft may have a null id. Bound as NULL, it would make i.id<>? unknown for each row
    // and the query would find nothing; as '' it excludes no stored invoice with a real id.
    const QString id = text(draft.id);

    // A rule whose bound value is blank can match nothing, so its statement is skipped.
    std::vector<CandidateRow> rows;
    // Binds by position: NIVF twice, then NSLF, issuer and NSLF for the match flags, then the id
    // to exclude, and the rule's own values last. A change to the placeholders in candidateColumns
    // has to be repeated in this list.
    auto collect = [&](const char *rule, std::initializer_list<QVariant> ruleValues) {
        QSqlQuery query = prepare(db, QString::fromLatin1(candidateColumns) + QString::fromLatin1(rule));
        for (const QVariant &value : {QVariant(nivf), QVariant(nivf), QVariant(nslf),
                                      QVariant(issuer), QVariant(nslf), QVariant(id)})
            query.addBindValue(value);
        for (const QVariant &value : ruleValues)
            query.addBindValue(value);
        run(query);
        while (query.next()) {
            const QString rowId = query.value(0).toString();
            // An invoice found by two rules is kept once. The first copy is as good as the second,
            // since the flags are computed for both references whichever rule found it.
            if (std::any_of(rows.begin(), rows.end(),
                            [&](const CandidateRow &r) { return r.candidate.id == rowId; }))
                continue;
            CandidateRow row;
            row.nivfMatch = query.value(6).toBool();
            row.nslfMatch = query.value(7).toBool();
            InvoiceDuplicateCandidate &c = row.candidate;
            c.id = rowId;
            c.number = query.value(1).toString();
            c.party = query.value(2).toString();
            c.date = QDate::fromString(query.value(3).toString(), Qt::ISODate);
            c.total = query.value(4).toLongLong();
            // Built from the two EXISTS columns: a sealed entry that is not a reversal, and a
            // sealed reversal.
            c.status = invoicestatus::fromJournals(query.value(5).toBool(), query.value(11).toBool());
            // The strongest match names the reason: an invoice that agrees in both NIVF and NSLF
            // is reported by its NIVF.
            c.reason = row.nivfMatch   ? QStringLiteral("NIVF i regjistruar")
                       : row.nslfMatch ? QStringLiteral("NSLF dhe lëshues i regjistruar")
                                       : QStringLiteral("Palë, numër, datë dhe total i njëjtë");
            c.blocking = row.nivfMatch || row.nslfMatch;
            // These values go into the signature. Column 5 and 11 enter through the status, so
            // posting or reversing a candidate can change the hash. QJsonObject keeps its keys
            // sorted, so the order written here does not matter. The total goes in as text, which
            // keeps its digits exact.
            row.json = QJsonObject{
                {QStringLiteral("date"), query.value(3).toString()},
                {QStringLiteral("id"), rowId},
                {QStringLiteral("issuer"), query.value(8).toString()},
                {QStringLiteral("nivf"), query.value(9).toString()},
                {QStringLiteral("nslf"), query.value(10).toString()},
                {QStringLiteral("number"), c.number},
                {QStringLiteral("party"), c.party},
                {QStringLiteral("reason"), c.reason},
                {QStringLiteral("status"), c.status},
                {QStringLiteral("total"), query.value(4).toString()},
            };
            rows.push_back(std::move(row));
        }
    };
    if (!nivf.isEmpty())
        collect(nivfRule, {nivf});
    if (!nslf.isEmpty())
        collect(nslfRule, {issuer, nslf});
    if (!partyTaxId.isEmpty())
        collect(identityRule, {direction, date, total, number, partyTaxId});

    // The order of the single query these statements replace: NIVF matches, then issuer
    // and NSLF matches, then the rest, each by id in the database's byte order.
    std::stable_sort(rows.begin(), rows.end(), [](const CandidateRow &a, const CandidateRow &b) {
        if (a.nivfMatch != b.nivfMatch)
            return a.nivfMatch;
        if (a.nslfMatch != b.nslfMatch)
            return a.nslfMatch;
        // QString compares UTF-16 units, which can order characters outside the basic plane
        // differently from the UTF-8 bytes, hence the conversion.
        return a.candidate.id.toUtf8() < b.candidate.id.toUtf8();
    });

    InvoiceDuplicateCheck check;
    QJsonArray candidates;
    for (CandidateRow &row : rows) {
        candidates.append(row.json);
        check.candidates.push_back(std::move(row.candidate));
    }
    QJsonArray external;
    for (const QString &field : references(draft))
        external.append(field.trimmed());
    // A change in any of these values or in a candidate gives a new signature. If a review was
    // stored with one candidate and a second one turns up later, the hash differs and the old
    // review no longer applies.
    const QJsonObject snapshot{
        {QStringLiteral("candidates"), candidates},
        {QStringLiteral("date"), date},
        {QStringLiteral("direction"), direction},
        {QStringLiteral("external"), external},
        {QStringLiteral("number"), number},
        {QStringLiteral("party"), draft.supplier.trimmed()},
        {QStringLiteral("party_tax_id"), partyTaxId},
        {QStringLiteral("total"), QString::number(total)},
    };
    // The hash is taken over exactly the bytes that check.snapshot holds as text.
    // verifyExternalInvoiceData hashes the stored text again, so it has to be saved unchanged;
    // even reformatting the JSON would fail there.
    const QByteArray bytes = QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
    check.snapshot = QString::fromUtf8(bytes);
    check.signature = sha256(bytes);

    // The draft's id is not in the snapshot, so it has to be part of the lookup: a review given
    // for one invoice does not count for another.
    QSqlQuery review = prepare(db, QStringLiteral("SELECT reason FROM invoice_duplicate_reviews WHERE invoice_id=? AND signature=?"),
                               {id, check.signature});
    run(review);
    if (review.next()) {
        check.reviewed = true;
        check.reviewReason = review.value(0).toString();
    }
    return check;
}

// Looks up the invoice that the draft's original references name and confirms it step by step.
// State 1 means not found, 2 a conflict and 3 confirmed; without any reference the state keeps its
// initial value. Problems in the references are reported through state and message, not thrown,
// and the id and details are filled in only for state 3.
InvoiceOriginalLookup InvoiceRepository::findInvoiceOriginal(const InvoiceDraft &draft) const
{
    const QString nivf = draft.externalOriginalNivf.trimmed();
    const QString nslf = draft.externalOriginalNslf.trimmed();
    const QString issuer = draft.externalIssuer.trimmed();
    InvoiceOriginalLookup lookup;
    const auto conflict = [&](const char *message) {
        lookup.state = 2;
        lookup.message = QString::fromUtf8(message);
        return lookup;
    };
    if (nivf.isEmpty() && nslf.isEmpty()) {
        lookup.message = QStringLiteral("Nuk është dhënë referencë e faturës origjinale.");
        return lookup;
    }
    // The NSLF lookup binds the issuer as well, so without one it could not tell whose number is
    // meant.
    if (!nslf.isEmpty() && issuer.isEmpty())
        return conflict("NSLF i origjinalit kërkon NIPT të lëshuesit.");

    // One statement per reference, each carrying its unique index's condition so that the
    // lookup is an index probe (the references window runs it on every keystroke).
    QStringList ids;
    const auto collect = [&](const char *rule, std::initializer_list<QVariant> values) {
        QSqlQuery query = prepare(db, QStringLiteral("SELECT i.id FROM invoices i WHERE ") + QLatin1String(rule),
                                  values);
        // When NIVF and NSLF name the same invoice its id is kept once, so more than one id means
        // that the references disagree.
        run(query);
        while (query.next())
            if (!ids.contains(query.value(0).toString()))
                ids << query.value(0).toString();
    };
    if (!nivf.isEmpty())
        collect(nivfRule, {nivf});
    if (!nslf.isEmpty())
        collect(nslfRule, {issuer, nslf});
    // Not treated as a conflict: the original may simply not be recorded in these books yet.
    if (ids.isEmpty()) {
        lookup.state = 1;
        lookup.message = QStringLiteral(
            "Origjinali nuk u gjet në këto libra. Referencat ruhen edhe kur dokumenti nuk është regjistruar ende.");
        return lookup;
    }
    if (ids.size() > 1)
        return conflict("NIVF dhe NSLF tregojnë fatura të ndryshme. Kontrolloni dokumentin origjinal.");

    // The lookup returned only an id; the checks that follow need the direction, tax number and
    // references of the whole invoice.
    const InvoiceDraft original = load(ids.front());
    if (original.id == draft.id)
        return conflict("Fatura nuk mund të jetë origjinali i vetes.");
    // One matching reference is enough to get here, but each one given has to agree. If the NIVF
    // finds an invoice and the NSLF finds none, there is a single id, and this comparison is what
    // reveals the wrong NSLF.
    if ((!nivf.isEmpty() && referenceKey(nivf) != referenceKey(original.externalNivf))
        || (!nslf.isEmpty() && referenceKey(nslf) != referenceKey(original.externalNslf))
        || (!issuer.isEmpty() && referenceKey(issuer) != referenceKey(original.externalIssuer)))
        return conflict("Referencat nuk përputhen plotësisht me origjinalin e gjetur. "
                        "Kontrolloni NIVF, NSLF dhe lëshuesin.");
    if (original.direction != draft.direction)
        return conflict("Origjinali i gjetur ka drejtim tjetër (blerje / shitje).");
    // A missing tax number on either side counts as a conflict, because two blanks would compare
    // as equal below and confirm a party nobody entered.
    if (draft.nipt.trimmed().isEmpty() || original.nipt.trimmed().isEmpty())
        return conflict("Për të konfirmuar palën e origjinalit, plotësoni NIPT-in në të dyja faturat.");
    if (referenceKey(draft.nipt) != referenceKey(original.nipt))
        return conflict("Origjinali i gjetur i përket një pale tjetër.");

    // Reached only after every check has passed, so a filled id stands for a confirmed original.
    lookup.state = 3;
    lookup.id = original.id;
    lookup.number = original.number;
    lookup.party = original.supplier;
    lookup.status = original.status;
    lookup.message = QStringLiteral("Origjinali në Veltora: ") + original.number + QStringLiteral(" / ")
                     + original.supplier + QStringLiteral(" — ") + invoicestatus::word(original.status);
    return lookup;
}

// Throws std::runtime_error at the first row that fails and changes nothing. Empty tables pass.
void verifyExternalInvoiceData(const QSqlDatabase &db)
{
    QSqlQuery invoices = storesql::read(db, QStringLiteral("SELECT external_issuer,external_nivf,external_nslf,external_source,external_reference,external_batch,external_original_nivf,external_original_nslf FROM invoices"));
    while (invoices.next()) {
        // The column positions follow the SELECT above. Control characters are not covered by the
        // CHECK on these columns, so they are looked for here.
        for (int column = 0; column < 8; ++column) {
            const QString value = invoices.value(column).toString();
            if (value.size() > 250)
                throw std::runtime_error("Referencat e jashtme janë të dëmtuara.");
            if (hasControl(value))
                throw std::runtime_error("Referencat e jashtme përmbajnë shenja të pavlefshme.");
        }
    }
    invoices.finish();

    QSqlQuery reviews = storesql::read(db, QStringLiteral("SELECT signature,snapshot FROM invoice_duplicate_reviews"));
    while (reviews.next()) {
        // Hashes the UTF-8 form of the stored text, the same bytes checkInvoiceDuplicates hashed.
        const QByteArray bytes = reviews.value(1).toString().toUtf8();
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        const QJsonValue candidates = document.object().value(QStringLiteral("candidates"));
        // Text that does not parse gives a document that is not an object and fails at the first
        // test. A snapshot without candidates fails as well, since a review needs at least one
        // match to be about. The hash is compared last, once the structure has passed.
        if (!document.isObject() || !candidates.isArray() || candidates.toArray().isEmpty()
            || sha256(bytes) != reviews.value(0).toString())
            throw std::runtime_error(
                "Historia e shqyrtimit të dublikatave nuk kaloi kontrollin e integritetit.");
    }
}
