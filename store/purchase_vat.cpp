/*
 * Works out how much of a purchase invoice's VAT is deducted, stores that result beside the
 * journal entry, and later proves the stored rows again from the invoice. A review goes through
 * preparePurchaseVatReview on plain data, then savePurchaseVatReview while the entry is still
 * unsealed, then the sealing update, where a trigger compares the three sides. After that the rows
 * are locked, and the bulk checks recompute both the review and its journal and throw on a
 * difference. Those checks look from opposite ends: checkReviews starts at the reviews,
 * checkMissing at the entries that need one. The tables and triggers come from
 * initializePurchaseVatSchema, which has to run before a save.
 */
#include "store/invoice_repository.h"

#include "store/copy_check.h"
#include "store/sql_support.h"

#include <QSqlQuery>
#include <stdexcept>

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;

// The seal check: the stored review, the invoice and the journal must agree at the moment
// the purchase posting is sealed.
const char *const sealTrigger =
    "CREATE TRIGGER purchase_vat_seal BEFORE UPDATE OF sealed ON journal_entries "
    "WHEN OLD.sealed=0 AND NEW.sealed=1 AND NEW.vat_review_required=1 BEGIN "
    "SELECT RAISE(ABORT,'Shqyrtimi vlen vetëm për blerje.') WHERE NEW.kind<>'purchase' "
    "OR COALESCE((SELECT direction FROM invoices WHERE id=NEW.invoice_id),'')<>'purchase'; "
    "SELECT RAISE(ABORT,'Mungon shqyrtimi i plotë i TVSH-së.') WHERE "
    "NOT EXISTS(SELECT 1 FROM purchase_vat_reviews WHERE entry_id=NEW.id) "
    "OR (SELECT COUNT(*) FROM purchase_vat_lines WHERE entry_id=NEW.id)"
    "<>(SELECT COUNT(*) FROM invoice_lines WHERE invoice_id=NEW.invoice_id); "
    "SELECT RAISE(ABORT,'Shumat e shqyrtimit nuk përputhen me faturën.') WHERE "
    "(SELECT COALESCE(SUM(net+tax),0) FROM purchase_vat_lines WHERE entry_id=NEW.id) "
    "IS NOT (SELECT total FROM invoices WHERE id=NEW.invoice_id); "
    "SELECT RAISE(ABORT,'Llogaritë e shqyrtimit nuk përputhen me regjistrimin.') WHERE "
    "(SELECT COALESCE(SUM(l.debit),0) FROM journal_lines l JOIN purchase_vat_reviews r ON r.entry_id=l.entry_id "
    "WHERE l.entry_id=NEW.id AND l.account=r.cost_account) "
    "<>(SELECT COALESCE(SUM(cost),0) FROM purchase_vat_lines WHERE entry_id=NEW.id) "
    "OR (SELECT COALESCE(SUM(l.credit),0) FROM journal_lines l JOIN purchase_vat_reviews r ON r.entry_id=l.entry_id "
    "WHERE l.entry_id=NEW.id AND l.account=r.payable_account) "
    "IS NOT (SELECT total FROM invoices WHERE id=NEW.invoice_id); "
    "SELECT RAISE(ABORT,'TVSH e zbritshme nuk përputhet me regjistrimin.') WHERE "
    "(SELECT COALESCE(SUM(recovered),0) FROM purchase_vat_lines WHERE entry_id=NEW.id)>0 "
    "AND (SELECT COALESCE(SUM(l.debit),0) FROM journal_lines l JOIN purchase_vat_reviews r ON r.entry_id=l.entry_id "
    "WHERE l.entry_id=NEW.id AND l.account=r.vat_account) "
    "<>(SELECT COALESCE(SUM(recovered),0) FROM purchase_vat_lines WHERE entry_id=NEW.id); "
    "SELECT RAISE(ABORT,'Zbritja e pjesshme kërkon arsye.') WHERE ("
    "EXISTS(SELECT 1 FROM purchase_vat_lines WHERE entry_id=NEW.id AND tax>0 AND basis_points BETWEEN 1 AND 9999) "
    "OR ((SELECT COALESCE(SUM(recovered),0) FROM purchase_vat_lines WHERE entry_id=NEW.id)>0 "
    "AND (SELECT COALESCE(SUM(tax-recovered),0) FROM purchase_vat_lines WHERE entry_id=NEW.id)>0)) "
    "AND (SELECT trim(reason,' '||char(9)||char(10)||char(11)||char(12)||char(13)) FROM purchase_vat_reviews "
    "WHERE entry_id=NEW.id)=''; "
    "SELECT RAISE(ABORT,'Zbritja e pjesshme në inventar nuk mbështetet ende.') WHERE "
    "(SELECT cost_account FROM purchase_vat_reviews WHERE entry_id=NEW.id)='1300' "
    "AND (SELECT COALESCE(SUM(recovered),0) FROM purchase_vat_lines WHERE entry_id=NEW.id)>0 "
    "AND (SELECT COALESCE(SUM(tax-recovered),0) FROM purchase_vat_lines WHERE entry_id=NEW.id)>0; "
    "END";

// The last CHECK rounds the deducted tax half up in integers. Tax is split at 10000 first, because
// 200000000000000000 times 10000 would not fit 64 bits. With tax 12345 and 3333 basis points:
// 1*3333, plus (2345*3333+5000)/10000 = 782, gives 4115. A change to the rounding in the
// accounting code has to match this formula, or inserts fail; rounding_version pins the rule that
// stored rows were made with.
const char *const reviewSchema[] = {
    "CREATE TABLE IF NOT EXISTS purchase_vat_reviews ("
    "entry_id TEXT PRIMARY KEY NOT NULL REFERENCES journal_entries(id), "
    "invoice_id TEXT NOT NULL UNIQUE REFERENCES invoices(id), "
    "invoice_revision INTEGER NOT NULL CHECK(invoice_revision>0), "
    "cost_account TEXT NOT NULL REFERENCES accounts(code), "
    "payable_account TEXT NOT NULL REFERENCES accounts(code), "
    "vat_account TEXT NOT NULL, "
    "reason TEXT NOT NULL CHECK(length(reason)<=1000), "
    "rounding_version INTEGER NOT NULL DEFAULT 1 CHECK(rounding_version=1), "
    "created_at TEXT NOT NULL DEFAULT(strftime('%Y-%m-%dT%H:%M:%fZ','now')))",
    "CREATE TABLE IF NOT EXISTS purchase_vat_lines ("
    "entry_id TEXT NOT NULL REFERENCES purchase_vat_reviews(entry_id), "
    "position INTEGER NOT NULL CHECK(position BETWEEN 0 AND 999), "
    "net INTEGER NOT NULL CHECK(typeof(net)='integer' AND net BETWEEN 0 AND 200000000000000000), "
    "tax INTEGER NOT NULL CHECK(typeof(tax)='integer' AND tax BETWEEN 0 AND 200000000000000000), "
    "basis_points INTEGER NOT NULL CHECK(typeof(basis_points)='integer' AND basis_points BETWEEN 0 AND 10000), "
    "recovered INTEGER NOT NULL CHECK(typeof(recovered)='integer' AND recovered>=0 AND recovered<=tax), "
    "cost INTEGER NOT NULL CHECK(typeof(cost)='integer' AND cost=net+tax-recovered), "
    "PRIMARY KEY(entry_id,position), "
    "CHECK(recovered=(tax/10000)*basis_points+((tax%10000)*basis_points+5000)/10000))",
};

// These fix the order of a save: the entry must exist unsealed with vat_review_required=1 and the
// invoice must still be at the reviewed revision, then comes the review row, then its lines. A
// line also needs an invoice line at the same position, so a review cannot hold more lines than
// its invoice.
const char *const reviewGuards[] = {
    "CREATE TRIGGER purchase_vat_review_insert BEFORE INSERT ON purchase_vat_reviews "
    "WHEN NOT EXISTS(SELECT 1 FROM journal_entries j JOIN invoices i ON i.id=j.invoice_id "
    "WHERE j.id=NEW.entry_id AND j.invoice_id=NEW.invoice_id AND j.kind='purchase' AND j.sealed=0 "
    "AND j.vat_review_required=1 AND i.direction='purchase' AND i.revision=NEW.invoice_revision) BEGIN "
    "SELECT RAISE(ABORT,'Shqyrtimi kërkon regjistrimin e ri të blerjes.'); END",
    "CREATE TRIGGER purchase_vat_line_insert BEFORE INSERT ON purchase_vat_lines "
    "WHEN NOT EXISTS(SELECT 1 FROM purchase_vat_reviews r JOIN journal_entries j ON j.id=r.entry_id "
    "JOIN invoice_lines l ON l.invoice_id=r.invoice_id AND l.position=NEW.position "
    "WHERE r.entry_id=NEW.entry_id AND j.sealed=0) BEGIN "
    "SELECT RAISE(ABORT,'Rreshti i shqyrtimit nuk përputhet me faturën.'); END",
};

// Tabs and line breaks count as control characters here, so a reason has to be a single line.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// One forward pass over rows ordered by a key in column 0, read beside another pass in the
// same order: at(key) says whether the current row belongs to that key, skipping rows of
// smaller keys (which no outer row claims). Keys compare as SQLite orders them, by UTF-8
// bytes.
class Stream {
public:
    // The SQL must sort by column 0 first, since at() relies on ascending keys. The constructor
    // already steps to the first row, so callers test at() before they read a value and call
    // next() only after using a row.
    Stream(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
        : query_(storesql::prepare(db, sql))
    {
        for (qsizetype i = 0; i < values.size(); ++i)
            query_.bindValue(int(i), values[i]);
        // Has to be set before the query runs; it lets the driver drop rows once passed instead of
        // caching the whole result.
        query_.setForwardOnly(true);
        run(query_);
        next();
    }
    // Keys must be asked for in ascending order, because skipped rows cannot be reached again.
    // With the current row at "c", at("b") is false and leaves the row in place for a later
    // at("c").
    bool at(const QString &key)
    {
        // QString compares by UTF-16 units, which can order some characters differently from
        // SQLite's byte order; comparing the UTF-8 bytes keeps both passes in step.
        const QByteArray wanted = key.toUtf8();
        while (more_ && current_ < wanted)
            next();
        return more_ && current_ == wanted;
    }
    void next()
    {
        more_ = query_.next();
        current_ = more_ ? query_.value(0).toString().toUtf8() : QByteArray();
    }
    // Meaningful only while at() has just returned true; columns count from the key at 0.
    QVariant value(int column) const { return query_.value(column); }

private:
    QSqlQuery query_;
    QByteArray current_;
    bool more_ = false;
};

} // namespace

// Throws std::invalid_argument on a choice that cannot be posted. The bulk check calls it again on
// stored data, so a rule tightened here also applies to reviews that are already sealed.
PurchaseVatReview preparePurchaseVatReview(const InvoiceDraft &invoice, const PostingOptions &options)
{
    if (invoice.direction != InvoiceDirection::Purchase)
        throw std::invalid_argument("Kërkohet faturë blerjeje.");
    std::vector<int> shares = options.basisPoints;
    // Without shares per line, one choice covers the whole invoice: 10000 basis points is full
    // deduction, 0 is none. When shares are given, recoverVat has no influence.
    if (shares.empty())
        shares.assign(invoice.lines.size(), options.recoverVat ? 10000 : 0);

    PurchaseVatReview review;
    review.invoiceId = invoice.id;
    review.invoiceRevision = invoice.revision;
    review.costAccount = options.costAccount;
    review.payableAccount = options.payableAccount;
    review.vatAccount = options.vatAccount;
    // Trimmed before the checks below, so a reason of blanks counts as missing and a trailing line
    // break is not refused as a control character.
    review.reason = options.reason.trimmed();

    const accounting::VatRecovery recovery = accounting::purchaseVatRecovery(invoice.lines, shares);
    review.totals = recovery.totals;
    review.recoverableVat = recovery.recoverableVat;
    review.nonRecoverableVat = recovery.nonRecoverableVat;
    review.lines = recovery.lines;

    // Covers the mixed case, where each line is fully deducted or not at all: one line with 100
    // deducted and another with 50 left in cost gives 100 and 50, so a reason is needed although
    // no single share is partial.
    bool partial = review.recoverableVat >= 1 && review.nonRecoverableVat > 0;
    // The totals can hide a partial share through rounding. Tax 1 at 4000 basis points gives
    // (4000+5000)/10000 = 0 deducted, so the sums look like no deduction, yet the share still
    // needs a reason. Lines without tax are ignored, as their share changes nothing.
    for (const accounting::VatRecoveryLine &line : review.lines)
        if (line.tax > 0 && line.basisPoints >= 1 && line.basisPoints <= 9999)
            partial = true;
    // size() counts UTF-16 units and SQLite's length() counts characters, so a reason that passes
    // here also passes the length CHECK of the table.
    if (review.reason.size() > 1000 || (partial && review.reason.isEmpty()))
        throw std::invalid_argument(
            "Zbritja e pjesshme ose e përzier kërkon arsyen e shqyrtimit (deri 1000 shenja).");
    if (hasControlCharacter(review.reason))
        throw std::invalid_argument("Arsyeja nuk mund të përmbajë shenja kontrolli.");
    // Account 1300 accepts full deduction or none; only the combination of both amounts is
    // refused. The seal trigger repeats this rule on the stored rows.
    if (options.costAccount == QStringLiteral("1300") && review.recoverableVat >= 1
        && review.nonRecoverableVat >= 1)
        throw std::invalid_argument(
            "Zbritja e pjesshme në 1300 Inventari nuk mbështetet ende për koston dhe kthimet e stokut.");
    return review;
}

// Call it after the entry is inserted and before it is sealed; the insert triggers abort
// otherwise. It starts no transaction of its own, so the caller has to keep entry, review and
// sealing together.
void InvoiceRepository::savePurchaseVatReview(const QString &entryId, const PurchaseVatReview &review)
{
    // NOT NULL text columns: a null text is stored as ''.
    using storesql::text;
    QSqlQuery header = prepare(db, QStringLiteral(
        "INSERT INTO purchase_vat_reviews(entry_id,invoice_id,invoice_revision,cost_account,payable_account,vat_account,reason) VALUES(?,?,?,?,?,?,?)"),
        {entryId, review.invoiceId, qint64(review.invoiceRevision), text(review.costAccount),
         text(review.payableAccount), text(review.vatAccount), text(review.reason)});
    // The header goes first: the line trigger finds the invoice through it, and the lines
    // reference it.
    run(header);
    // The vector index becomes the stored position, so review.lines must still be in invoice line
    // order. The readers expect positions that run from 0 without a gap.
    for (std::size_t i = 0; i < review.lines.size(); ++i) {
        const accounting::VatRecoveryLine &line = review.lines[i];
        QSqlQuery insert = prepare(db, QStringLiteral(
            "INSERT INTO purchase_vat_lines(entry_id,position,net,tax,basis_points,recovered,cost) VALUES(?,?,?,?,?,?,?)"),
            {entryId, qint64(i), qint64(line.net), qint64(line.tax), qint64(line.basisPoints),
             qint64(line.recovered), qint64(line.cost)});
        run(insert);
    }
}

// Returns nothing when the invoice has no review and needs none, and throws when a needed one is
// absent or its lines are incomplete. It checks structure only; amounts are recomputed by the bulk
// checks.
std::optional<PurchaseVatReview> InvoiceRepository::purchaseVatReview(const QString &invoiceId) const
{
    QSqlQuery header = prepare(db, QStringLiteral(
        "SELECT entry_id,invoice_revision,cost_account,payable_account,vat_account,reason FROM purchase_vat_reviews WHERE invoice_id=?"), {invoiceId});
    run(header);
    if (!header.next()) {
        // An empty result has two meanings. A sealed entry flagged as needing a review makes it
        // damaged data; an unposted invoice or an entry without the flag is a normal case.
        QSqlQuery required = prepare(db, QStringLiteral(
            "SELECT 1 FROM journal_entries WHERE invoice_id=? AND sealed=1 AND vat_review_required=1"),
            {invoiceId});
        run(required);
        if (required.next())
            throw std::runtime_error("Mungon shqyrtimi i kërkuar i TVSH-së.");
        return std::nullopt;
    }
    PurchaseVatReview review;
    review.entryId = header.value(0).toString();
    review.invoiceId = invoiceId;
    review.invoiceRevision = header.value(1).toLongLong();
    review.costAccount = header.value(2).toString();
    review.payableAccount = header.value(3).toString();
    review.vatAccount = header.value(4).toString();
    review.reason = header.value(5).toString();
    // Releases the read cursor before the next statements run on the same connection.
    header.finish();

    QSqlQuery lines = prepare(db, QStringLiteral(
        "SELECT net,tax,basis_points,recovered,cost,position FROM purchase_vat_lines WHERE entry_id=? ORDER BY position"), {review.entryId});
    run(lines);
    long long net = 0;
    long long tax = 0;
    long long recovered = 0;
    while (lines.next()) {
        // Each position must equal the number of lines read so far. Positions 0 and 2 fail at the
        // second row, where 2 is compared with 1.
        if (lines.value(5).toLongLong() != static_cast<long long>(review.lines.size()))
            throw std::runtime_error("Pozicionet e shqyrtimit të TVSH-së janë të dëmtuara.");
        // The record's fields run net, tax, recovered, cost, basisPoints, which differs from the
        // column order, so columns 3 and 4 come before column 2.
        const accounting::VatRecoveryLine line{lines.value(0).toLongLong(), lines.value(1).toLongLong(),
                                               lines.value(3).toLongLong(), lines.value(4).toLongLong(),
                                               lines.value(2).toInt()};
        review.lines.push_back(line);
        // One amount may reach 200000000000000000 and a review may have 1000 lines, which together
        // exceed a 64-bit integer; hence the checked sums.
        net = accounting::checkedAdd(net, line.net);
        tax = accounting::checkedAdd(tax, line.tax);
        recovered = accounting::checkedAdd(recovered, line.recovered);
    }
    lines.finish();
    // The first two totals stay 0, because review lines store only net and tax. Do not compare
    // them with the totals of a freshly prepared review.
    review.totals = accounting::Totals{0, 0, net, tax, accounting::checkedAdd(net, tax)};
    review.recoverableVat = recovered;
    // Cannot go below zero, as the table holds recovered at or under tax on each line.
    review.nonRecoverableVat = tax - recovered;

    // The position test finds gaps but not lines lost from the end; comparing the count with the
    // invoice finds those.
    const InvoiceDraft invoice = load(invoiceId);
    if (invoice.lines.size() != review.lines.size())
        throw std::runtime_error("Shqyrtimi i TVSH-së ka rreshta të paplotë.");
    return review;
}

// Returns the reviews in entry id order, and only if the whole set passes; one bad review makes
// the call throw instead of giving a shorter list.
std::vector<PurchaseVatReview> InvoiceRepository::purchaseVatReviews() const
{
    std::vector<PurchaseVatReview> reviews;
    checkPurchaseVatData(db, &reviews);
    return reviews;
}

void InvoiceRepository::verifyPurchaseVatReviews() const
{
    verifyPurchaseVatData(db);
}

// Can be repeated on an existing database as far as the column and tables go: each is added only
// if absent. The triggers are handed to guardSet, not executed here.
void InvoiceRepository::initializePurchaseVatSchema()
{
    // SQLite has no IF NOT EXISTS for ADD COLUMN, so the test is needed. The default of 0 leaves
    // entries from before the column free of the review requirement.
    if (!storesql::hasColumn(db, QStringLiteral("journal_entries"), QStringLiteral("vat_review_required")))
        execute(db, QStringLiteral(
            "ALTER TABLE journal_entries ADD COLUMN vat_review_required INTEGER NOT NULL DEFAULT 0 "
            "CHECK(vat_review_required IN(0,1))"));
    // The array lists reviews before lines, the order in which the lines' foreign key refers to
    // them.
    for (const char *statement : reviewSchema)
        execute(db, QString::fromUtf8(statement));
    for (const char *statement : reviewGuards)
        guardSet->add(QString::fromUtf8(statement));
    // Table by table: both triggers of the reviews, then both of their lines.
    const storesql::LockTrigger reviewLocks[] = {
        {"purchase_vat_reviews_", " ON purchase_vat_reviews BEGIN SELECT RAISE(ABORT,"
                                  "'Shqyrtimi i TVSH-së ruhet i pandryshuar.'); END"},
        {"purchase_vat_lines_", " ON purchase_vat_lines BEGIN SELECT RAISE(ABORT,"
                                "'Shqyrtimi i TVSH-së ruhet i pandryshuar.'); END"},
    };
    for (const storesql::LockTrigger &lock : reviewLocks)
        guardSet->addLocks(std::span(&lock, 1));
    // The same locks against INSERT OR REPLACE, over the review's entry and invoice and a
    // line's key.
    const storesql::LockTrigger replaceLocks[] = {
        {"purchase_vat_reviews_", " ON purchase_vat_reviews WHEN "
                                  "EXISTS(SELECT 1 FROM purchase_vat_reviews WHERE entry_id=NEW.entry_id) "
                                  "OR EXISTS(SELECT 1 FROM purchase_vat_reviews WHERE invoice_id=NEW.invoice_id) BEGIN "
                                  "SELECT RAISE(ABORT,'Shqyrtimi i TVSH-së ruhet i pandryshuar.'); END"},
        {"purchase_vat_lines_", " ON purchase_vat_lines WHEN EXISTS(SELECT 1 FROM purchase_vat_lines "
                                "WHERE entry_id=NEW.entry_id AND position=NEW.position) BEGIN "
                                "SELECT RAISE(ABORT,'Shqyrtimi i TVSH-së ruhet i pandryshuar.'); END"},
    };
    // REPLACE removes the conflicting row without firing delete triggers unless recursive triggers
    // are on, so a lock on deletes alone would not stop it. Both unique keys of a review are
    // tested, since a clash on either would remove the old row.
    guardSet->addInsertLocks(replaceLocks);
    // And against a new row given a stored one's rowid.
    const storesql::KeyLock keyLocks[] = {
        {"purchase_vat_reviews_", "purchase_vat_reviews", "", {}, "Shqyrtimi i TVSH-së ruhet i pandryshuar."},
        {"purchase_vat_lines_", "purchase_vat_lines", "", {}, "Shqyrtimi i TVSH-së ruhet i pandryshuar."},
    };
    guardSet->addKeyLocks(keyLocks);
    // Example of what sealing demands: net 10000, tax 1800 at 5000 basis points gives 900
    // recovered and cost 10900, so the journal needs 10900 debit on the cost account, 900 on the
    // VAT account and 11800 credit on the payable account. Totals are compared with IS NOT because
    // a missing invoice yields NULL, and a plain <> with NULL would let the sealing through.
    guardSet->add(QString::fromUtf8(sealTrigger));
}

// Runs the full check and keeps nothing; a normal return means that no review failed.
void verifyPurchaseVatData(const QSqlDatabase &db)
{
    checkPurchaseVatData(db, nullptr);
}

namespace {

const char *const missingReview = "Mungon shqyrtimi i TVSH-së në regjistrim.";

// Which reviews a check reads: those of rowid after `after` and of entry ids from `from`
// (included) to `below` (left out); a bound of 0 or a null text is no bound.
struct Range {
    qint64 after = 0;
    QString from;
    QString below;
};

// The range as a condition on the reviews `r` (or, with `rowids` false, on the column
// `entry`), beginning with " WHERE", and its values in order; empty for every review.
QString condition(const Range &range, QVariantList &values, bool rowids = true,
                  const QString &entry = QStringLiteral("r.entry_id"))
{
    // Terms and values are appended in the same order, since the placeholders are positional. A
    // range from "4" to "8" gives " WHERE r.entry_id>=? AND r.entry_id<?" with the values "4" and
    // "8".
    QStringList terms;
    // With rowids false, `after` is left out without notice, because the rowid of another table
    // would mean something else. A caller with such a bound must join the reviews.
    if (range.after > 0 && rowids) {
        terms << QStringLiteral("r.rowid>?");
        values << range.after;
    }
    if (!range.from.isNull()) {
        terms << entry + QStringLiteral(">=?");
        values << range.from;
    }
    if (!range.below.isNull()) {
        terms << entry + QStringLiteral("<?");
        values << range.below;
    }
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

// The reviews of the range, each against its invoice and sealed entry, in entry id order;
// every one that passes goes to `passed`.
void checkReviews(const QSqlDatabase &db, const Range &range, const std::function<void(PurchaseVatReview &&)> &passed)
{
    // Outer joins: a review whose entry or invoice is gone must fail the link check, not
    // drop out of the list unverified. The reviews and the three kinds of lines are read in
    // four ordered passes side by side, by entry id, instead of three statements a review.
    QVariantList values;
    // The same condition and values go into the header query and the joined streams, so they cover
    // the same set of reviews; a bound added to just one would show up as missing or extra lines.
    const QString only = condition(range, values);
    QSqlQuery reviews = prepare(db, QStringLiteral(
        "SELECT r.entry_id,r.invoice_id,r.invoice_revision,r.cost_account,r.payable_account,r.vat_account,"
        "r.reason,r.rounding_version,j.sealed,j.vat_review_required,i.revision,i.direction,j.invoice_id "
        "FROM purchase_vat_reviews r LEFT JOIN journal_entries j ON j.id=r.entry_id "
        "LEFT JOIN invoices i ON i.id=r.invoice_id%1 ORDER BY r.entry_id").arg(only));
    for (qsizetype i = 0; i < values.size(); ++i)
        reviews.bindValue(int(i), values[i]);
    reviews.setForwardOnly(true);
    run(reviews);
    Stream invoiceLines(db, QStringLiteral(
        "SELECT r.entry_id,l.quantity,l.unit_price,l.discount,l.vat FROM purchase_vat_reviews r "
        "JOIN invoice_lines l ON l.invoice_id=r.invoice_id%1 ORDER BY r.entry_id,l.position").arg(only), values);
    QVariantList lineValues;
    // A rowid bound belongs to the reviews, so that case needs the join. Otherwise the lines table
    // is read alone, with the id bounds on its own entry_id, and its primary key already has the
    // wanted order.
    Stream reviewLines = range.after > 0
        ? Stream(db, QStringLiteral(
              "SELECT l.entry_id,l.position,l.net,l.tax,l.basis_points,l.recovered,l.cost FROM purchase_vat_reviews r "
              "JOIN purchase_vat_lines l ON l.entry_id=r.entry_id%1 ORDER BY l.entry_id,l.position").arg(only), values)
        : Stream(db, QStringLiteral("SELECT entry_id,position,net,tax,basis_points,recovered,cost FROM purchase_vat_lines"
                                    "%1 ORDER BY entry_id,position")
                         .arg(condition(range, lineValues, false, QStringLiteral("entry_id"))),
                 lineValues);
    Stream entryLines(db, QStringLiteral(
        "SELECT r.entry_id,l.account,l.debit,l.credit FROM purchase_vat_reviews r "
        "JOIN journal_lines l ON l.entry_id=r.entry_id%1 ORDER BY r.entry_id,l.position").arg(only), values);
    // Copied for each review rather than built: a new draft asks the clock for its dates.
    InvoiceDraft blank;
    blank.direction = InvoiceDirection::Purchase;
    blank.status = invoicestatus::draft;
    while (reviews.next()) {
        const QString entryId = reviews.value(0).toString();
        const QString invoiceId = reviews.value(1).toString();
        // A missing entry or invoice arrives here as NULLs, which read as 0 or an empty text and
        // so fail: sealed is not 1, or the direction is not "purchase". The revision test catches
        // an invoice changed after its review.
        if (reviews.value(7).toLongLong() != 1 || reviews.value(8).toLongLong() != 1
            || reviews.value(9).toLongLong() != 1
            || reviews.value(10).toLongLong() != reviews.value(2).toLongLong()
            || reviews.value(11).toString() != QStringLiteral("purchase")
            || reviews.value(12).toString() != invoiceId)
            throw std::runtime_error("Shqyrtimi i TVSH-së ka lidhje të pavlefshme.");

        // The invoice as posted: only the amounts count for the review.
        InvoiceDraft invoice = blank;
        invoice.id = invoiceId;
        // Stops at the first row of a later entry and leaves it for that review's turn. The
        // headers come in the same entry id order, which is what lets the streams advance
        // together.
        for (; invoiceLines.at(entryId); invoiceLines.next()) {
            accounting::InvoiceLine line{};
            line.quantity = invoiceLines.value(1).toLongLong();
            line.unitPrice = invoiceLines.value(2).toLongLong();
            line.discount = invoiceLines.value(3).toLongLong();
            line.vat = invoiceLines.value(4).toLongLong();
            invoice.lines.push_back(line);
        }

        PostingOptions options;
        options.costAccount = reviews.value(3).toString();
        options.payableAccount = reviews.value(4).toString();
        options.vatAccount = reviews.value(5).toString();
        options.reason = reviews.value(6).toString();
        // The stored shares are passed in basisPoints, so this flag has no effect for an invoice
        // with lines.
        options.recoverVat = false;

        std::vector<accounting::VatRecoveryLine> stored;
        for (; reviewLines.at(entryId); reviewLines.next()) {
            if (reviewLines.value(1).toLongLong() != static_cast<long long>(stored.size()))
                throw std::runtime_error("Pozicionet e TVSH-së janë të dëmtuara.");
            stored.push_back({reviewLines.value(2).toLongLong(), reviewLines.value(3).toLongLong(),
                              reviewLines.value(5).toLongLong(), reviewLines.value(6).toLongLong(),
                              reviewLines.value(4).toInt()});
            options.basisPoints.push_back(reviewLines.value(4).toInt());
        }
        // Must come before the recomputation: it ensures one share per invoice line and keeps the
        // index into expected.lines within bounds.
        if (stored.size() != invoice.lines.size())
            throw std::runtime_error("Mungojnë rreshta të shqyrtimit të TVSH-së.");

        // Recomputes from the invoice amounts and the stored shares. It also applies the posting
        // rules again, so a stored partial deduction without a reason throws here.
        const PurchaseVatReview expected = preparePurchaseVatReview(invoice, options);
        // The shares are not compared, as they were the input; the four amounts derived from them
        // are.
        for (std::size_t k = 0; k < stored.size(); ++k) {
            const accounting::VatRecoveryLine &a = stored[k];
            const accounting::VatRecoveryLine &b = expected.lines[k];
            if (a.net != b.net || a.tax != b.tax || a.recovered != b.recovered || a.cost != b.cost)
                throw std::runtime_error("Shumat e ruajtura të TVSH-së nuk kaluan kontrollin.");
        }

        // The journal is rebuilt from the recomputed figures, not the stored ones, and the entry
        // must match it row by row in position order, including accounts.
        const std::vector<accounting::JournalLine> journal = accounting::purchaseJournalWithRecovery(
            expected.totals, options.costAccount.toStdString(), options.payableAccount.toStdString(),
            options.vatAccount.toStdString(), expected.recoverableVat);
        std::size_t k = 0;
        // The size test comes first, so a surplus row fails before journal[k] is read. Rows that
        // are lacking end the loop early and are caught by the count after it.
        for (; entryLines.at(entryId); entryLines.next(), ++k)
            if (k >= journal.size() || entryLines.value(1).toString().toStdString() != journal[k].account
                || entryLines.value(2).toLongLong() != journal[k].debit
                || entryLines.value(3).toLongLong() != journal[k].credit)
                throw std::runtime_error("Regjistrimi nuk përputhet me shqyrtimin e TVSH-së.");
        if (k < journal.size())
            throw std::runtime_error("Regjistrimi i TVSH-së është i paplotë.");

        {
            // Filled from the stored rows, with the same zero leading totals as in
            // purchaseVatReview, so both readers give the same shape.
            PurchaseVatReview review;
            review.entryId = entryId;
            review.invoiceId = invoiceId;
            review.invoiceRevision = reviews.value(2).toLongLong();
            review.costAccount = options.costAccount;
            review.payableAccount = options.payableAccount;
            review.vatAccount = options.vatAccount;
            review.reason = options.reason;
            long long net = 0;
            long long tax = 0;
            long long recovered = 0;
            for (const accounting::VatRecoveryLine &line : stored) {
                net = accounting::checkedAdd(net, line.net);
                tax = accounting::checkedAdd(tax, line.tax);
                recovered = accounting::checkedAdd(recovered, line.recovered);
            }
            review.totals = accounting::Totals{0, 0, net, tax, accounting::checkedAdd(net, tax)};
            review.recoverableVat = recovered;
            review.nonRecoverableVat = tax - recovered;
            // Moved only after the sums above have read the lines; `stored` is not used again in
            // this round.
            review.lines = std::move(stored);
            // Later reviews are still unchecked at this point, so whatever the callback gathers
            // counts only once checkReviews returns without throwing.
            passed(std::move(review));
        }
    }
}

// A sealed entry that requires a review and has none; with `entriesAfter` or `entries`,
// only among the entries of rowid after it or of those rowids.
void checkMissing(const QSqlDatabase &db, qint64 entriesAfter, const QList<qint64> &entries)
{
    // With entriesAfter 5 and entries 2 and 3 this becomes " AND (j.rowid>? OR j.rowid IN (?,?))",
    // bound to 5, 2, 3. With 0 and an empty list the condition is left out and all entries are
    // examined.
    QString among;
    QVariantList values;
    if (entriesAfter > 0 || !entries.isEmpty()) {
        among = QStringLiteral(" AND (j.rowid>?");
        values << entriesAfter;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            among += i == 0 ? QStringLiteral(" OR j.rowid IN (?") : QStringLiteral(",?");
            values << entries[i];
        }
        among += entries.isEmpty() ? QStringLiteral(")") : QStringLiteral("))");
    }
    QSqlQuery missing = prepare(db, QStringLiteral(
        "SELECT 1 FROM journal_entries j WHERE j.sealed=1 AND j.vat_review_required=1 AND NOT EXISTS(SELECT 1 FROM purchase_vat_reviews r WHERE r.entry_id=j.id)%1").arg(among));
    for (qsizetype i = 0; i < values.size(); ++i)
        missing.bindValue(int(i), values[i]);
    run(missing);
    if (missing.next())
        throw std::runtime_error(missingReview);
}

PurchaseVatShare shareOf(const PurchaseVatReview &review)
{
    // Most reviews name "1400": one text for all of them.
    static const QString usual = QStringLiteral("1400");
    return {review.invoiceId, review.vatAccount == usual ? usual : review.vatAccount, review.recoverableVat,
            review.nonRecoverableVat};
}

} // namespace

// New reviews are appended to what the vector already holds. If a check throws, the vector may be
// left with the reviews that passed before the failure.
void checkPurchaseVatData(const QSqlDatabase &db, std::vector<PurchaseVatReview> *reviewsRead)
{
    // Needed besides checkReviews, which starts from the reviews and so cannot notice an entry
    // that has none.
    checkMissing(db, 0, {});
    checkReviews(db, {}, [reviewsRead](PurchaseVatReview &&review) {
        if (reviewsRead)
            reviewsRead->push_back(std::move(review));
    });
}

std::vector<PurchaseVatShare> checkedPurchaseVatShares(const QSqlDatabase &db)
{
    checkMissing(db, 0, {});
    // Four ranges by the first character of the entry id (ids are hexadecimal), read
    // side by side on connections of their own; a failure is reported as in one pass, at
    // the first review that fails in entry id order. Inside a transaction, on this one.
    static const char bounds[] = "48c";
    // The array size counts the closing zero byte, so three bounds give four ranges: below "4",
    // "4" to "8", "8" to "c", and from "c" on. The outer ends are open and neighbours share a
    // bound, so an id falls into exactly one range.
    std::vector<Range> ranges(std::size(bounds));
    for (std::size_t i = 0; i + 1 < std::size(bounds); ++i) {
        ranges[i + 1].from = QString(QLatin1Char(bounds[i]));
        ranges[i].below = ranges[i + 1].from;
    }
    // Sized before the tasks start: each task appends to its own vector, so they need no lock and
    // no vector moves under another.
    std::vector<std::vector<PurchaseVatShare>> parts(ranges.size());
    const auto task = [&](int i, const QSqlDatabase &on) {
        std::vector<PurchaseVatShare> &part = parts[std::size_t(i)];
        checkReviews(on, ranges[std::size_t(i)], [&part](PurchaseVatReview &&review) { part.push_back(shareOf(review)); });
    };
    // Other connections do not see uncommitted rows, so a check inside a transaction has to read
    // on this connection, one range after the other.
    if (storesql::inTransaction(db)) {
        for (int i = 0; i < int(ranges.size()); ++i)
            task(i, db);
    } else {
        copycheck::sideBySide(db, int(ranges.size()), task);
    }
    std::vector<PurchaseVatShare> shares;
    // Joining the parts by range number restores entry id order over the whole result, whichever
    // task finished first.
    for (std::vector<PurchaseVatShare> &part : parts)
        shares.insert(shares.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    return shares;
}

// Checks just what was added since an earlier point: reviews of rowid above `after`, and for
// missing reviews the entries above entriesAfter plus those named in `entries`. Older reviews are
// not verified again, so the result adds to an earlier full check and does not replace it.
std::vector<PurchaseVatShare> checkedAppendedPurchaseVatShares(const QSqlDatabase &db, qint64 after, qint64 entriesAfter,
                                                               const QList<qint64> &entries)
{
    checkMissing(db, entriesAfter, entries);
    std::vector<PurchaseVatShare> shares;
    checkReviews(db, Range{after, QString(), QString()},
                 [&shares](PurchaseVatReview &&review) { shares.push_back(shareOf(review)); });
    return shares;
}
