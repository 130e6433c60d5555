#include "store/invoice_repository.h"

#include "store/compact_json.h"
#include "store/copy_check.h"
#include "store/money.h"
#include "store/sql_support.h"
#include "store/vat_reconciliation.h"
#include "store/work_stop.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>

// The review of the books through a date, the close behind it and the reopening.

namespace {

const char *const reasonRefused = "Jepni një arsye nga 1 deri në 1000 shenja.";

// The history version: the newest sequence, 0 for an empty history.
qint64 version(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COALESCE(MAX(sequence),0) FROM period_events")) || !query.next())
        throw std::runtime_error("Historiku i periudhave nuk u lexua.");
    return query.value(0).toLongLong();
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The SHA-256 of a compact JSON array whose elements are written one at a time into
// text(): the same bytes as the whole array's serialisation, hashed as they are written in
// pieces, without holding the array (a large book has hundreds of thousands of rows).
class ArrayHash {
public:
    ArrayHash() { text_ += '['; }
    // The text to write the next element into.
    QByteArray &next()
    {
        if (count_++ > 0)
            text_ += ',';
        return text_;
    }
    // Hands what was written so far to the hash once it is large.
    void written()
    {
        if (text_.size() >= 1 << 16) {
            hash_.addData(text_);
            text_.resize(0);
        }
    }
    QString hex()
    {
        text_ += ']';
        hash_.addData(text_);
        text_.resize(0);
        return QString::fromLatin1(hash_.result().toHex());
    }

private:
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    QByteArray text_;
    int count_ = 0;
};

// A document counts for its record while it is an original that nothing replaced.
#define CURRENT_ORIGINAL(column, record)                                                             \
    "NOT EXISTS(SELECT 1 FROM evidence_attachments e WHERE e." column "=" record                     \
    " AND e.classification='original' AND NOT EXISTS(SELECT 1 FROM evidence_attachments n "          \
    "WHERE n.replaces_id=e.id))"

struct CountQuery {
    const char *code;
    const char *title;
    const char *sql;
};

const CountQuery countQueries[] = {
    {"drafts", "Fatura draft deri në afat",
     "SELECT COUNT(*) FROM invoices WHERE date<=? AND NOT EXISTS(SELECT 1 FROM journal_entries j "
     "WHERE j.invoice_id=invoices.id AND j.sealed=1)"},
    {"unsealed", "Regjistrime të papërfunduara (bllokojnë mbylljen)",
     "SELECT (SELECT COUNT(*) FROM journal_entries WHERE sealed=0 AND date<=d.cutoff)+(SELECT COUNT(*) FROM "
     "cash_entries WHERE sealed=0 AND date<=d.cutoff)+(SELECT COUNT(DISTINCT g.id) FROM settlement_groups g "
     "JOIN settlement_members m ON m.group_id=g.id JOIN payment_entries p ON p.id=m.payment_id WHERE g.sealed=0 "
     "AND p.date<=d.cutoff) FROM (SELECT ? cutoff) d"},
    {"missing_evidence", "Regjistrime pa dokument origjinal aktual",
     "SELECT (SELECT COUNT(*) FROM invoices i WHERE EXISTS(SELECT 1 FROM journal_entries j WHERE "
     "j.invoice_id=i.id AND j.sealed=1 AND j.date<=d.cutoff) AND " CURRENT_ORIGINAL("invoice_id", "i.id") ")"
     "+(SELECT COUNT(*) FROM cash_entries c WHERE c.sealed=1 AND c.date<=d.cutoff AND "
     CURRENT_ORIGINAL("cash_id", "c.id") ")"
     "+(SELECT COUNT(*) FROM payment_entries p WHERE p.date<=d.cutoff AND NOT EXISTS(SELECT 1 FROM "
     "settlement_members m WHERE m.payment_id=p.id) AND " CURRENT_ORIGINAL("payment_id", "p.id") ")"
     "+(SELECT COUNT(*) FROM settlement_groups g WHERE g.sealed=1 AND EXISTS(SELECT 1 FROM settlement_members m "
     "JOIN payment_entries p ON p.id=m.payment_id WHERE m.group_id=g.id AND p.date<=d.cutoff) AND "
     CURRENT_ORIGINAL("settlement_id", "g.id") ") FROM (SELECT ? cutoff) d"},
    {"unmatched_bank", "Rreshta bankarë pa rakordim deri në afat",
     "SELECT COUNT(*) FROM bank_statement s WHERE date<=? AND NOT EXISTS(SELECT 1 FROM bank_matches m WHERE "
     "m.reference=s.reference) AND NOT EXISTS(SELECT 1 FROM cash_bank_matches m WHERE m.reference=s.reference)"},
};

#undef CURRENT_ORIGINAL

// The records the close relies on, taken whole into the inputs hash.
const char *const inputQueries[] = {
    "SELECT id,revision,date,total FROM invoices WHERE date<=? ORDER BY +id",
    "SELECT id,date,sealed FROM journal_entries WHERE date<=? ORDER BY +id",
    "SELECT id,date,sealed FROM cash_entries WHERE date<=? ORDER BY +id",
    "SELECT id,date FROM payment_entries WHERE date<=? ORDER BY +id",
    "SELECT seq,date FROM stock_movements WHERE date<=? ORDER BY seq",
    "SELECT id,date FROM invoice_returns WHERE date<=? ORDER BY +id",
    "SELECT id,date FROM invoice_stock_events WHERE date<=? ORDER BY +id",
    "SELECT reference,date,amount,account FROM bank_statement WHERE date<=? ORDER BY reference",
    "SELECT id,sha256 FROM evidence_attachments WHERE ? IS NOT NULL ORDER BY id",
    "SELECT reference,payment_id FROM bank_matches WHERE ? IS NOT NULL ORDER BY reference",
    "SELECT reference,source_id FROM cash_bank_matches WHERE ? IS NOT NULL ORDER BY reference",
};

// One row set as its compact JSON, an array of rows, each an array of its values as text,
// appended to `text`; `written` after each row may take away what was written so far.
void writeRowSet(const QSqlDatabase &db, const char *sql, const QString &cutoff, QByteArray &text,
                 const std::function<void()> &written)
{
    QSqlQuery query = storesql::prepare(db, QString::fromUtf8(sql), {cutoff});
    query.setForwardOnly(true);
    storesql::run(query);
    const int columns = query.record().count();
    text += '[';
    bool first = true;
    while (query.next()) {
        if (!first)
            text += ',';
        first = false;
        text += '[';
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += ',';
            const QVariant value = query.value(c);
            if (!value.isNull() && value.typeId() == QMetaType::LongLong) {
                text += '"';
                text += QByteArray::number(value.toLongLong());
                text += '"';
            } else {
                compactjson::appendString(text, value.toString());
            }
        }
        text += ']';
        written();
    }
    text += ']';
}

QList<QString> sortedUnique(QList<QString> codes)
{
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// The four counts of the review, in the order of its checks.
struct Counted {
    std::vector<PeriodCheck> checks;
    bool done = false;
};

void count(const QSqlDatabase &db, const QString &through, Counted &counted)
{
    for (const CountQuery &count : countQueries) {
        QSqlQuery query = storesql::prepare(db, QString::fromUtf8(count.sql), {through});
        storesql::run(query);
        if (!query.next())
            throw std::runtime_error("Kontrolli i mbylljes nuk u lexua.");
        counted.checks.push_back({QString::fromUtf8(count.code), QString::fromUtf8(count.title),
                                  query.value(0).toLongLong()});
    }
    counted.done = true;
}

void hashRowSets(const QSqlDatabase &db, const QString &through, ArrayHash &inputs)
{
    for (const char *sql : inputQueries)
        writeRowSet(db, sql, through, inputs.next(), [&inputs] { inputs.written(); });
}

// The counts and the row sets read side by side, on connections of their own to the
// book's file, in three parts of about the same work: the counts; the invoices, entries,
// payments and stock rows, hashed as they are read; the rest, hashed after them. A failure
// is reported as in one pass: the counts', else the first row set's.
void readSideBySide(const copycheck::Connection &own, const QString &through, Counted &counted, ArrayHash &inputs)
{
    const std::size_t kept = 5; // the first row set of the last part, kept until the others are hashed
    std::vector<QByteArray> later(std::size(inputQueries) - kept);
    copycheck::sideBySide(own.db(), 3, [&](int part, const QSqlDatabase &on) {
        if (part == 0) {
            count(on, through, counted);
        } else if (part == 1) {
            for (std::size_t set = 0; set < kept; ++set)
                writeRowSet(on, inputQueries[set], through, inputs.next(), [&inputs] { inputs.written(); });
        } else {
            for (std::size_t set = kept; set < std::size(inputQueries); ++set)
                writeRowSet(on, inputQueries[set], through, later[set - kept], [] {});
        }
    });
    for (QByteArray &set : later) {
        inputs.next() += set;
        inputs.written();
        set = QByteArray();
    }
}

// The rows of one direction's reconciliation report as the review takes them: hashed in
// their compact form, and the account of each account row in scope.
struct ReportRows {
    ArrayHash rows;
    QJsonArray scope;

    void add(const ReportRow &row)
    {
        QByteArray &text = rows.next();
        text += "{\"account\":";
        compactjson::appendString(text, row.account);
        text += ",\"cells\":";
        compactjson::appendStrings(text, row.cells);
        text += ",\"invoice\":";
        compactjson::appendString(text, row.invoiceId);
        text += '}';
        rows.written();
        if (!row.account.isEmpty())
            scope.append(row.account);
    }
};

// One direction's part of the VAT snapshot; its four checks join the review.
QJsonObject vatDirection(InvoiceDirection direction, const VatReconciliationResult &result, ReportRows &report,
                         const QList<QString> &extra, std::vector<PeriodCheck> &checks)
{
    const bool purchases = direction == InvoiceDirection::Purchase;
    const QString code = purchases ? QStringLiteral("vat_purchase_") : QStringLiteral("vat_sales_");
    const QString title = purchases ? QStringLiteral("TVSH blerje — ") : QStringLiteral("TVSH shitje — ");
    const std::pair<const char *, int> counters[] = {
        {"missing", result.missing}, {"unexplained", result.unexplained}, {"rows", result.rows}, {"accounts", result.accounts}};
    const char *const labels[] = {"shqyrtime historike / hartime të panjohura", "veprime jashtë faturave",
                                  "rreshta me diferencë", "llogari me diferencë"};
    for (int i = 0; i < 4; ++i)
        checks.push_back({code + QLatin1String(counters[i].first), title + QString::fromUtf8(labels[i]),
                          counters[i].second});
    return QJsonObject{
        {QStringLiteral("accounts"), result.accounts},
        {QStringLiteral("actual"), amountText(result.actual)},
        {QStringLiteral("difference"), amountText(signedAdd(result.actual, -result.expected))},
        {QStringLiteral("drafts"), result.drafts},
        {QStringLiteral("expected"), amountText(result.expected)},
        {QStringLiteral("extra_accounts"), QJsonArray::fromStringList(extra)},
        {QStringLiteral("missing"), result.missing},
        {QStringLiteral("report_sha256"), report.rows.hex()},
        {QStringLiteral("rows"), result.rows},
        {QStringLiteral("scope"), report.scope},
        {QStringLiteral("unexplained"), result.unexplained},
    };
}

void checkCutoff(const QDate &cutoff)
{
    if (!storesql::storableDate(cutoff) || cutoff > QDate::currentDate())
        throw std::invalid_argument("Zgjidhni një datë të vlefshme jo pas ditës së sotme.");
}

} // namespace

// The last review made outside a transaction, and the change stamp it was read under:
// while the stamp holds, the books are as it read them, and a review with the same
// arguments would give the same bytes.
struct InvoiceRepository::KeptReview {
    std::pair<qint64, qint64> stamp;
    PeriodReview review;
};

std::optional<PeriodReview> InvoiceRepository::currentReview(const QDate &cutoff, const QList<QString> &purchaseVatAccounts,
                                                             const QList<QString> &salesVatAccounts) const
{
    if (!keptReview || keptReview->review.cutoff != cutoff || keptReview->review.purchaseVatAccounts != purchaseVatAccounts
        || keptReview->review.salesVatAccounts != salesVatAccounts || keptReview->stamp != changeStamp())
        return std::nullopt;
    return keptReview->review;
}

PeriodReview InvoiceRepository::reviewPeriod(const QDate &cutoff, const QList<QString> &purchaseVatAccounts,
                                             const QList<QString> &salesVatAccounts) const
{
    checkCutoff(cutoff);
    const QList<QString> purchases = sortedUnique(purchaseVatAccounts);
    const QList<QString> sales = sortedUnique(salesVatAccounts);
    // A read inside a transaction may yet be rolled back: it is neither kept nor taken from
    // what was kept.
    const bool outside = !storesql::inTransaction(db);
    const std::pair<qint64, qint64> stamp = changeStamp();
    if (outside)
        if (std::optional<PeriodReview> kept = currentReview(cutoff, purchases, sales))
            return *kept;

    // What the review builds beside the kept reads is freed once it returns.
    const storesql::ReleaseFreed release;

    PeriodReview review;
    review.cutoff = cutoff;
    review.version = version(db);
    review.purchaseVatAccounts = purchases;
    review.salesVatAccounts = sales;
    const QString through = cutoff.toString(Qt::ISODate);

    // The counts and the row sets are read on a connection of their own, beside the VAT
    // reconciliations, which walk what this store keeps of the books. Inside a
    // transaction, or for books no other connection can open, everything is read here.
    Counted counted;
    ArrayHash inputs;
    std::array<VatReconciliationResult, 2> vat;
    ReportRows reports[2];
    const auto reconcile = [&] {
        vat = vatReconciliations(*this, QDate(1, 1, 1), cutoff, purchases, sales,
                                 [&reports](InvoiceDirection direction, const ReportRow &row) {
                                     reports[std::size_t(direction)].add(row);
                                 });
    };
    const QString file = workerPath();
    if (!outside || file.isEmpty()) {
        count(db, through, counted);
        reconcile();
        hashRowSets(db, through, inputs);
    } else {
        std::exception_ptr failure;
        bool opened = false;
        WorkStop *const work = WorkStop::ofThisThread();
        std::thread reader([&] {
            std::optional<WorkStop::Scope> scope;
            if (work)
                scope.emplace(*work);
            try {
                copycheck::Connection own;
                own.open(file);
                opened = true;
                readSideBySide(own, through, counted, inputs);
            } catch (...) {
                if (opened)
                    failure = std::current_exception();
            }
        });
        std::exception_ptr unreconciled;
        try {
            reconcile();
        } catch (...) {
            unreconciled = std::current_exception();
        }
        reader.join();
        // What fails is reported as if each were read in turn: the counts, the VAT, the rows.
        // A file no other connection could open is read here after all.
        if (!opened)
            count(db, through, counted);
        if (failure && !counted.done)
            std::rethrow_exception(failure);
        if (unreconciled)
            std::rethrow_exception(unreconciled);
        if (failure)
            std::rethrow_exception(failure);
        if (!opened)
            hashRowSets(db, through, inputs);
    }
    review.checks = counted.checks;
    const QJsonObject purchase = vatDirection(InvoiceDirection::Purchase, vat[0], reports[0], purchases, review.checks);
    const QJsonObject sale = vatDirection(InvoiceDirection::Sale, vat[1], reports[1], sales, review.checks);
    const QJsonObject snapshot{{QStringLiteral("from"), QStringLiteral("0001-01-01")},
                               {QStringLiteral("purchase"), purchase},
                               {QStringLiteral("sales"), sale},
                               {QStringLiteral("through"), through}};
    inputs.next() += compact(snapshot);

    QJsonArray checks;
    for (const PeriodCheck &check : review.checks)
        checks.append(QJsonObject{{QStringLiteral("code"), check.code},
                                  {QStringLiteral("count"), QString::number(check.count)},
                                  {QStringLiteral("title"), check.title}});
    // QJsonObject keeps its keys in ascending order, so the text depends on the content only.
    const QJsonObject document{
        {QStringLiteral("checks"), checks},
        {QStringLiteral("external_review"),
         QStringLiteral("Import resolution, unmapped tax accounts and statutory VAT periods/returns require "
                        "separate accountant review")},
        {QStringLiteral("format_version"), 2},
        {QStringLiteral("inputs_sha256"), inputs.hex()},
        {QStringLiteral("through"), through},
        {QStringLiteral("vat"), snapshot},
        {QStringLiteral("version"), QString::number(review.version)},
    };
    review.json = QString::fromUtf8(compact(document));
    review.sha256 = sha256(review.json.toUtf8());
    if (outside && changeStamp() == stamp)
        keptReview = std::make_shared<KeptReview>(KeptReview{stamp, review});
    return review;
}

void InvoiceRepository::closePeriod(const PeriodReview &review, const QString &reason, bool acknowledged)
{
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 1000)
        throw std::invalid_argument(reasonRefused);
    if (!acknowledged)
        throw std::invalid_argument("Konfirmoni shqyrtimin e kontrolleve dhe të çështjeve të hapura.");

    // The review again, before the write: the kept one while the books are as it read them.
    const QList<QString> purchases = sortedUnique(review.purchaseVatAccounts);
    const QList<QString> sales = sortedUnique(review.salesVatAccounts);
    if (!storesql::inTransaction(db))
        reviewPeriod(review.cutoff, purchases, sales);
    storesql::Transaction transaction(db, storesql::Transaction::Mode::Immediate);
    // Under the write lock the books are the state at commit. Unless something was
    // committed since that review, it is what a review here would give; else the review
    // runs here.
    std::optional<PeriodReview> fresh = currentReview(review.cutoff, purchases, sales);
    if (!fresh)
        fresh = reviewPeriod(review.cutoff, purchases, sales);
    if (fresh->version != review.version || fresh->sha256 != review.sha256)
        throw std::runtime_error("Të dhënat ndryshuan pas kontrollit. Rifreskoni para mbylljes.");
    QJsonObject stored = QJsonDocument::fromJson(fresh->json.toUtf8()).object();
    stored.insert(QStringLiteral("acknowledged"), true);
    QSqlQuery insert = storesql::prepare(db, QStringLiteral(
        "INSERT INTO period_events(previous_sequence,action,cutoff,reason,review_json) VALUES(?,'close',?,?,?)"),
        {fresh->version, fresh->cutoff.toString(Qt::ISODate), trimmed, QString::fromUtf8(compact(stored))});
    storesql::run(insert);
    transaction.commit();
}

void InvoiceRepository::reopenPeriod(qint64 expectedVersion, const QString &reason)
{
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 1000)
        throw std::invalid_argument(reasonRefused);
    storesql::Transaction transaction(db, storesql::Transaction::Mode::Immediate);
    const QDate boundary = closedThrough();
    if (version(db) != expectedVersion || !boundary.isValid())
        throw std::runtime_error("Gjendja e periudhës ndryshoi. Rifreskoni para rihapjes.");
    QSqlQuery insert = storesql::prepare(db, QStringLiteral(
        "INSERT INTO period_events(previous_sequence,action,cutoff,reason,review_json) VALUES(?,'reopen',?,?,'{}')"),
        {expectedVersion, boundary.toString(Qt::ISODate), trimmed});
    storesql::run(insert);
    transaction.commit();
}
