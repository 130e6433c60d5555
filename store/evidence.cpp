/*
 * Stores supporting documents as blobs in the SQLite database, each tied to exactly one invoice,
 * cash entry, payment or settlement group. On import a file is checked, read once, typed from its
 * bytes, hashed and inserted. Reading, export and the full integrity pass all repeat the size,
 * hash and type checks on the stored row before its content is accepted. Stored rows are meant to
 * stay as they are: triggers refuse updates and deletes, so a correction is a new row that names
 * the old one in replaces_id. The schema setup has to run before the other methods, which all
 * query its table or the tables it refers to.
 */
#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <stdexcept>

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;

// 20 * 1024 * 1024. The table's CHECK on size repeats this number, and CREATE TABLE IF NOT EXISTS
// leaves an existing table with its old CHECK, so raising the limit here alone would only move the
// refusal to the insert.
constexpr qint64 maxSize = 20971520; // 20 MiB

// The target columns in the order their indexes are created.
const char *const targetColumns[] = {"invoice_id", "cash_id", "payment_id", "settlement_id"};

const char *const integrityFault =
    "Dokumenti nuk kaloi kontrollin e integritetit. Përdorni një kopje të kontrolluar.";
const char *const typeMismatch = "Lloji i dokumentit nuk përputhet me përmbajtjen.";

// The result is pasted into SQL text, because a column name cannot be bound as a parameter. Only
// these four literals may therefore come back; any other kind, including "Invoice" with a capital,
// throws before a statement is built.
QString column(const QString &kind)
{
    if (kind == QStringLiteral("invoice"))
        return QStringLiteral("invoice_id");
    if (kind == QStringLiteral("cash"))
        return QStringLiteral("cash_id");
    if (kind == QStringLiteral("payment"))
        return QStringLiteral("payment_id");
    if (kind == QStringLiteral("settlement"))
        return QStringLiteral("settlement_id");
    throw std::invalid_argument("Lloji i dokumentit nuk mbështetet.");
}

// The tests run from cheap to costly and stop at the first failure, so the hash is computed only
// when the sizes agree. A recorded size of 100 over 99 bytes of content fails at the third test
// without hashing.
void validateContent(const QByteArray &content, const QString &sha256, qint64 size)
{
    if (size < 1 || size > maxSize || size != content.size() || storesql::sha256(content) != sha256)
        throw std::runtime_error(integrityFault);
}

// The stored type of a document: its suffix must agree with what its bytes alone are.
QString acceptedMime(const QString &name, const QByteArray &content)
{
    // Only the part after the last dot counts, in lower case: "scan.v2.PDF" gives "pdf". A name
    // without a dot gives an empty suffix, which matches no branch below and ends in the throw.
    const QString suffix = QFileInfo(name).suffix().toLower();
    // Detection sees the bytes and not the name, so a PNG renamed to "scan.pdf" is still detected
    // as image/png and refused.
    const QString detected = QMimeDatabase().mimeTypeForData(content).name();
    // CSV has no signature in its bytes, so either text result is accepted for both text suffixes
    // and the suffix decides: "list.csv" detected as text/plain is stored as text/csv.
    const bool text = detected == QStringLiteral("text/plain") || detected == QStringLiteral("text/csv");
    if (suffix == QStringLiteral("pdf") && detected == QStringLiteral("application/pdf"))
        return QStringLiteral("application/pdf");
    if (suffix == QStringLiteral("png") && detected == QStringLiteral("image/png"))
        return QStringLiteral("image/png");
    if ((suffix == QStringLiteral("jpg") || suffix == QStringLiteral("jpeg"))
        && detected == QStringLiteral("image/jpeg"))
        return QStringLiteral("image/jpeg");
    if (suffix == QStringLiteral("csv") && text)
        return QStringLiteral("text/csv");
    if (suffix == QStringLiteral("txt") && text)
        return QStringLiteral("text/plain");
    throw std::invalid_argument(
        "Zgjidhni PDF, PNG, JPEG, CSV ose TXT me përmbajtje që përputhet me llojin.");
}

// The checks every way out of the store runs on a stored row, read as
// "content,sha256,size,name,mime".
void checkStored(const QSqlQuery &row)
{
    // Values are taken by position, so a caller that selects the columns in another order would
    // check the wrong ones.
    const QByteArray content = row.value(0).toByteArray();
    validateContent(content, row.value(1).toString(), row.value(2).toLongLong());
    // The type is derived again from the stored name and bytes and then compared with the mime
    // column: "a.csv" recorded as text/plain gives text/csv here and throws. When name and bytes
    // do not fit together at all, acceptedMime throws its own std::invalid_argument instead.
    if (acceptedMime(row.value(3).toString(), content) != row.value(4).toString())
        throw std::runtime_error(typeMismatch);
}

// One partial index per target column, over the rows of that target:
// "<create><target> ON evidence_attachments(<target>,<rest>) WHERE <target> IS NOT NULL".
void indexEachTarget(const QSqlDatabase &db, const char *create, const char *rest)
{
    // With the prefix "CREATE UNIQUE INDEX IF NOT EXISTS evidence_" and the rest "sha256", the
    // first pass creates evidence_invoice_id on (invoice_id,sha256). The parts are joined
    // unescaped, so they have to be constants.
    for (const char *name : targetColumns) {
        const QString target = QLatin1String(name);
        execute(db, QLatin1String(create) + target + QStringLiteral(" ON evidence_attachments(") + target
                        + QLatin1Char(',') + QLatin1String(rest) + QStringLiteral(") WHERE ") + target
                        + QStringLiteral(" IS NOT NULL"));
    }
}

// The category covers tab, line breaks, NUL and DEL. Empty text has none and gives false.
bool hasControl(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

// The table comes first because the indexes need it. The table and indexes are created directly
// and tolerate being there already; the triggers have no IF NOT EXISTS and go through guardSet.
void InvoiceRepository::initializeEvidenceSchema()
{
    // Each IS NOT NULL yields 0 or 1, so the sum of 1 demands exactly one target: an invoice and a
    // payment together give 2 and are refused. UNIQUE on replaces_id lets a document be replaced
    // once, which makes replacements a chain, while the many NULLs of first versions do not clash.
    // char(92) is the backslash.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS evidence_attachments("
        "id TEXT PRIMARY KEY NOT NULL, "
        "invoice_id TEXT REFERENCES invoices(id), "
        "cash_id TEXT REFERENCES cash_entries(id), "
        "payment_id TEXT REFERENCES payment_entries(id), "
        "settlement_id TEXT REFERENCES settlement_groups(id), "
        "name TEXT NOT NULL CHECK(length(name) BETWEEN 1 AND 250 AND instr(name,'/')=0 AND instr(name,char(92))=0), "
        "mime TEXT NOT NULL CHECK(mime IN('application/pdf','image/png','image/jpeg','text/csv','text/plain')), "
        "size INTEGER NOT NULL CHECK(size BETWEEN 1 AND 20971520), "
        "sha256 TEXT NOT NULL CHECK(length(sha256)=64), "
        "classification TEXT NOT NULL CHECK(classification IN('original','generated','working')), "
        "content BLOB NOT NULL CHECK(typeof(content)='blob' AND length(content)=size), "
        "added_at TEXT NOT NULL DEFAULT(strftime('%Y-%m-%dT%H:%M:%fZ','now')), "
        "replaces_id TEXT UNIQUE REFERENCES evidence_attachments(id), "
        "reason TEXT NOT NULL, "
        "CHECK((invoice_id IS NOT NULL)+(cash_id IS NOT NULL)+(payment_id IS NOT NULL)+(settlement_id IS NOT NULL)=1), "
        "CHECK((replaces_id IS NULL AND reason='') OR (replaces_id IS NOT NULL AND length(trim(reason)) BETWEEN 1 AND 1000)))"));
    // The same content may be attached to several records, but only once to each.
    indexEachTarget(db, "CREATE UNIQUE INDEX IF NOT EXISTS evidence_", "sha256");
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER evidence_preserve_update BEFORE UPDATE ON evidence_attachments BEGIN "
        "SELECT RAISE(ABORT,'Dokumentet ruhen të pandryshuara. Shtoni një zëvendësim me arsye.'); END"));
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER evidence_preserve_delete BEFORE DELETE ON evidence_attachments BEGIN "
        "SELECT RAISE(ABORT,'Dokumentet origjinale nuk fshihen.'); END"));
    // IS is needed instead of = because three of the four target columns are NULL. NULL=NULL is
    // not true in SQL, so with = no old row would ever match and each replacement would be
    // refused. An unknown replaces_id finds no row either and ends in the same message.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER evidence_replacement BEFORE INSERT ON evidence_attachments "
        "WHEN NEW.replaces_id IS NOT NULL BEGIN "
        "SELECT RAISE(ABORT,'Zëvendësimi duhet të lidhet me të njëjtin regjistrim.') WHERE NOT EXISTS("
        "SELECT 1 FROM evidence_attachments old WHERE old.id=NEW.replaces_id "
        "AND old.invoice_id IS NEW.invoice_id AND old.cash_id IS NEW.cash_id "
        "AND old.payment_id IS NEW.payment_id AND old.settlement_id IS NEW.settlement_id); END"));
    // INSERT OR REPLACE would remove a stored document without a DELETE trigger: a new row
    // may clash with none of the table's keys.
    guardSet->add(QStringLiteral(
        "CREATE TRIGGER evidence_preserve_insert BEFORE INSERT ON evidence_attachments "
        "WHEN EXISTS(SELECT 1 FROM evidence_attachments WHERE id=NEW.id) "
        "OR EXISTS(SELECT 1 FROM evidence_attachments WHERE replaces_id=NEW.replaces_id) "
        "OR EXISTS(SELECT 1 FROM evidence_attachments WHERE invoice_id=NEW.invoice_id AND sha256=NEW.sha256) "
        "OR EXISTS(SELECT 1 FROM evidence_attachments WHERE cash_id=NEW.cash_id AND sha256=NEW.sha256) "
        "OR EXISTS(SELECT 1 FROM evidence_attachments WHERE payment_id=NEW.payment_id AND sha256=NEW.sha256) "
        "OR EXISTS(SELECT 1 FROM evidence_attachments WHERE settlement_id=NEW.settlement_id AND sha256=NEW.sha256) "
        "BEGIN SELECT RAISE(ABORT,'Dokumentet origjinale nuk fshihen.'); END"));
    // Nor may it take a stored document's rowid.
    const storesql::KeyLock keyLocks[] = {
        {"evidence_preserve_", "evidence_attachments", "", {}, "Dokumentet origjinale nuk fshihen."},
    };
    guardSet->addKeyLocks(keyLocks);
    // The listed columns follow the content blob in each row: without these the listing
    // would walk every document's overflow pages.
    indexEachTarget(db, "CREATE INDEX IF NOT EXISTS evidence_listing_",
                    "added_at,id,name,mime,sha256,classification,replaces_id,reason,size");
}

// Arguments are checked before the file is opened and the insert is the last step, so a failure on
// the way leaves the table as it was. Unusable input throws std::invalid_argument, a file that
// cannot be read completely std::runtime_error. Returns the id of the new row.
QString InvoiceRepository::attachEvidence(const EvidenceTarget &target, const QString &path,
                                          const QString &classification, const QString &replacesId,
                                          const QString &reason)
{
    const QString targetColumn = column(target.kind);
    const QFileInfo info(path);
    const QString name = info.fileName();
    // isFile() is false for a missing path and for a folder. name.size() counts UTF-16 units while
    // SQL length() counts characters, so a name that passes here also fits the table's limit of
    // 250.
    if (!info.isFile() || info.size() < 1 || info.size() > maxSize || name.size() > 250
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        throw std::invalid_argument("Zgjidhni një skedar të vlefshëm deri në 20 MiB.");
    if (hasControl(name))
        throw std::invalid_argument("Emri i skedarit përmban shenja të palejuara.");
    if (classification != QStringLiteral("original") && classification != QStringLiteral("generated")
        && classification != QStringLiteral("working"))
        throw std::invalid_argument("Zgjidhni origjinal, dokument të gjeneruar ose kopje pune.");
    const QString trimmedReason = reason.trimmed();
    // A reason is required exactly when something is replaced. Without replacesId a non-blank
    // reason is refused; with one, a reason of only spaces trims to nothing and is refused too.
    if (replacesId.isEmpty() ? !trimmedReason.isEmpty()
                             : trimmedReason.isEmpty() || trimmedReason.size() > 1000)
        throw std::invalid_argument("Zëvendësimi kërkon një arsye deri në 1000 shenja.");

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Skedari nuk mund të lexohet.");
    // The extra byte bounds the memory used and still reveals a file that has grown past the
    // limit. Comparing with the size seen earlier catches a change in between: 100 bytes checked
    // and 120 read throws.
    const QByteArray bytes = file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() != info.size() || bytes.size() > maxSize)
        throw std::runtime_error("Skedari ndryshoi ose nuk mund të lexohet plotësisht.");
    file.close();
    // Type and hash come from the same bytes that are inserted, not from a second read, so the row
    // agrees with itself when checkStored looks at it later.
    const QString mime = acceptedMime(name, bytes);
    const QString sha256 = storesql::sha256(bytes);

    const QString duplicate = QStringLiteral("Ky dokument është lidhur tashmë me këtë regjistrim.");
    // The insert guard refuses a clash with its own message, so the same content is
    // looked up first.
    QSqlQuery stored = prepare(db, QStringLiteral("SELECT 1 FROM evidence_attachments WHERE ") + targetColumn
                                       + QStringLiteral("=? AND sha256=?"),
                               {target.id, sha256});
    run(stored);
    if (stored.next())
        throw std::invalid_argument(duplicate.toStdString());
    // Ends the SELECT so that it is not still open while the insert runs.
    stored.finish();

    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Ten placeholders and ten values in the same order. No replacement has to be NULL, because ''
    // would break the CHECK that pairs replaces_id with reason. added_at is left to the table's
    // default.
    QSqlQuery insert = prepare(
        db, QStringLiteral("INSERT INTO evidence_attachments(id,") + targetColumn
                + QStringLiteral(",name,mime,size,sha256,classification,content,replaces_id,reason) "
                                 "VALUES(?,?,?,?,?,?,?,?,?,?)"),
        {id, target.id, name, mime, qint64(bytes.size()), sha256, classification, bytes,
         replacesId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(replacesId),
         storesql::text(trimmedReason)});
    // The text passed along is how SQLite's message begins when the unique index over target and
    // sha256 is hit, which keeps the duplicate wording for a clash the SELECT did not see.
    run(insert, QStringLiteral("UNIQUE constraint failed: evidence_attachments.") + targetColumn, duplicate);
    return id;
}

// Lists replaced documents as well, with the last flag set by a subquery that looks for a row
// naming them in replaces_id. A target without documents gives an empty vector; an unknown kind
// throws in column().
std::vector<EvidenceAttachment> InvoiceRepository::evidence(const EvidenceTarget &target) const
{
    QSqlQuery query = prepare(
        db, QStringLiteral("SELECT id,name,mime,sha256,classification,replaces_id,reason,added_at,size,"
                           "EXISTS(SELECT 1 FROM evidence_attachments next WHERE next.replaces_id=e.id) "
                           "FROM evidence_attachments e WHERE ")
                + column(target.kind) + QStringLiteral("=? ORDER BY added_at,id"),
        {target.id});
    // Has to be set before the query runs; it spares Qt from caching rows that are read only once.
    query.setForwardOnly(true);
    run(query);
    std::vector<EvidenceAttachment> documents;
    // Fields are filled by position from the SELECT above. A NULL replaces_id becomes an empty
    // string, and the Z at the end of added_at makes the parsed time UTC.
    while (query.next())
        documents.push_back(EvidenceAttachment{
            query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
            query.value(6).toString(),
            QDateTime::fromString(query.value(7).toString(), Qt::ISODateWithMs),
            query.value(8).toLongLong(), query.value(9).toBool()});
    return documents;
}

// Content is returned only after checkStored has passed; a damaged row throws instead of giving
// partial data.
QByteArray InvoiceRepository::evidenceContent(const QString &id) const
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT content,sha256,size,name,mime FROM evidence_attachments WHERE id=?"), {id});
    run(query);
    if (!query.next())
        throw std::invalid_argument("Dokumenti nuk u gjet.");
    checkStored(query);
    return query.value(0).toByteArray();
}

void InvoiceRepository::exportEvidence(const QString &id, const QString &path) const
{
    // Loaded and checked before the file is created, so an unknown id or a damaged document leaves
    // no file behind.
    const QByteArray content = evidenceContent(id);
    QFile file(path);
    // NewOnly makes the open fail when the path exists. The remove() below can therefore only hit
    // a file created by this call.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::invalid_argument(
            "Zgjidhni një skedar të ri për eksport. Skedarët ekzistues nuk zëvendësohen.");
    // write() may only fill a buffer, so flush() is needed to notice a full disk. The incomplete
    // file is then removed so that nobody takes it for the document.
    if (file.write(content) != content.size() || !file.flush()) {
        file.close();
        file.remove();
        throw std::runtime_error("Dokumenti nuk u eksportua plotësisht.");
    }
}

// Finds the record behind a register id by probing the three tables in order; the first hit wins.
// A journal entry is not a target itself but leads to its invoice, and one without an invoice
// throws like an unknown id.
EvidenceTarget InvoiceRepository::registerEvidenceTarget(const QString &id) const
{
    const std::pair<const char *, const char *> probes[] = {
        {"cash_entries", "cash"}, {"payment_entries", "payment"}, {"settlement_groups", "settlement"}};
    for (const auto &[table, kind] : probes) {
        QSqlQuery query = prepare(db, QStringLiteral("SELECT id FROM ") + QLatin1String(table)
                                          + QStringLiteral(" WHERE id=?"), {id});
        run(query);
        if (query.next())
            return EvidenceTarget{QLatin1String(kind), id};
    }
    QSqlQuery entry = prepare(db, QStringLiteral("SELECT invoice_id FROM journal_entries WHERE id=?"), {id});
    run(entry);
    if (entry.next() && !entry.value(0).toString().isEmpty())
        return EvidenceTarget{QStringLiteral("invoice"), entry.value(0).toString()};
    throw std::invalid_argument("Zgjidhni një veprim të ruajtur.");
}

// Stops with an exception at the first row that fails; an empty table passes.
void verifyEvidenceIntegrity(const QSqlDatabase &db)
{
    // One document in memory at a time: the query reads forward only.
    QSqlQuery query = storesql::read(db, QStringLiteral("SELECT content,sha256,size,name,mime FROM evidence_attachments"));
    while (query.next())
        checkStored(query);
}
