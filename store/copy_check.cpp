#include "store/copy_check.h"

#include "store/invoice_repository.h"
#include "store/sql_support.h"
#include "store/work_stop.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// Threads a copy's reading may take: one per 4 MiB of its file, within `most` and the
// machine's; one for books that are no file.
int threadsFor(const QSqlDatabase &db, int most)
{
    const QFileInfo file(db.databaseName());
    if (!file.isFile())
        return 1;
    const int cap = std::max(1, std::min({most, 8, QThread::idealThreadCount()}));
    return int(std::clamp<qint64>(file.size() / (4 << 20), 1, cap));
}

// ---- The rules ----

const char *const unfinished = "Kopja ka regjistrime të papërfunduara.";
const char *const postings =
    "Një regjistrim kontabël i kopjes nuk është i balancuar ose nuk përputhet me faturën dhe llogaritë e saj.";
const char *const invoiceReversals =
    "Një stornim fature në kopje nuk përputhet me regjistrimin origjinal, me pagesat, me lëvizjet e mallrave "
    "ose me kthimet e faturës.";
const char *const payments =
    "Një pagesë e kopjes nuk përputhet me faturën, me shumën e mbetur ose me pagesën që stornon.";
const char *const settlements = "Një grup shlyerjesh i kopjes nuk është i plotë.";
const char *const cash =
    "Një veprim arke ose banke i kopjes nuk përputhet me rreshtat e tij ose me veprimin që stornon.";
const char *const cashAccounts = "Një llogari arke ose banke e kopjes nuk është më llogari aktivi.";
const char *const stock = "Lëvizjet e stokut të kopjes nuk vazhdojnë gjendjen e tyre.";
const char *const stockEvents =
    "Një lëvizje mallrash e faturës në kopje nuk përputhet me faturën, me rreshtat e stokut ose me lëvizjen "
    "që stornon.";
const char *const returns = "Një kthim i kopjes tejkalon faturën ose lëvizjen e saj të mallrave.";
const char *const history = "Mungojnë ngjarje nga fundi i historikut të periudhave në kopje.";
const char *const incomplete = "Kopja nuk përmban strukturën e plotë të Veltora.";

// One rule: a statement that gives the first row breaking it, if any, and the refusal
// that names its kind of record. Each reads its tables once, looking rows up through
// the keys and indexes that the books keep; the order matters where a rule relies on an
// earlier one (every entry sealed, a reversal's amount equal to its source's).
struct Rule {
    const char *sql;
    const char *refusal;
};

const Rule rules[] = {
    // Every write seals what it assembles within its own transaction.
    {"SELECT id FROM journal_entries WHERE sealed IS NOT 1 LIMIT 1", unfinished},
    {"SELECT id FROM cash_entries WHERE sealed IS NOT 1 UNION ALL "
     "SELECT id FROM settlement_groups WHERE sealed IS NOT 1 LIMIT 1", unfinished},

    // The seal check of an entry: lines that balance, each on one side; a posting that
    // matches its invoice's total and date and the account types of its direction.
    {"SELECT j.id FROM journal_entries j "
     "LEFT JOIN (SELECT l.entry_id AS id,COUNT(*) AS n,SUM(l.debit) AS d,SUM(l.credit) AS c,"
     "SUM(typeof(l.debit)<>'integer' OR typeof(l.credit)<>'integer' "
     "OR NOT ((l.debit>0 AND l.credit=0) OR (l.credit>0 AND l.debit=0))) AS bad,"
     "SUM(l.debit>0) AS debits,SUM(l.credit>0 AND a.type IS 'Income') AS income,"
     "SUM((l.credit>0 AND a.type IS NOT 'Liability') "
     "OR (l.debit>0 AND a.type IS NOT 'Asset' AND a.type IS NOT 'Expense')) AS purchase,"
     "SUM((l.debit>0 AND a.type IS NOT 'Asset') "
     "OR (l.credit>0 AND a.type IS NOT 'Income' AND a.type IS NOT 'Liability')) AS sale "
     "FROM journal_lines l LEFT JOIN accounts a ON a.code=l.account GROUP BY l.entry_id) s ON s.id=j.id "
     "LEFT JOIN invoices i ON i.id=j.invoice_id "
     "WHERE COALESCE(s.n,0)<2 OR s.bad>0 OR s.d<>s.c OR j.kind NOT IN ('purchase','reversal') "
     "OR (j.kind='purchase' AND (s.c IS NOT i.total OR j.date IS NOT i.date "
     "OR CASE i.direction WHEN 'purchase' THEN s.purchase>0 "
     "WHEN 'sale' THEN s.debits<>1 OR s.income<>1 OR s.sale>0 ELSE 1 END)) LIMIT 1", postings},
    {"SELECT invoice_id FROM journal_entries WHERE kind='purchase' GROUP BY invoice_id HAVING COUNT(*)>1 LIMIT 1",
     postings},

    // An invoice reversal mirrors its posting line by line, and nothing of the invoice
    // stays active or comes after it: payments, goods movements, returns.
    {"SELECT r.id FROM journal_entries r LEFT JOIN journal_entries o ON o.id=r.reversal_of "
     "WHERE r.kind='reversal' AND (o.id IS NULL OR o.kind IS NOT 'purchase' OR o.sealed IS NOT 1 "
     "OR o.invoice_id IS NOT r.invoice_id OR o.date>r.date "
     "OR (SELECT COUNT(*) FROM journal_lines WHERE entry_id=r.id)<>(SELECT COUNT(*) FROM journal_lines WHERE entry_id=o.id) "
     "OR EXISTS(SELECT 1 FROM journal_lines l LEFT JOIN journal_lines s ON s.entry_id=o.id AND s.account=l.account "
     "WHERE l.entry_id=r.id AND (s.entry_id IS NULL OR s.debit IS NOT l.credit OR s.credit IS NOT l.debit)) "
     "OR EXISTS(SELECT 1 FROM payment_entries p WHERE p.invoice_id=r.invoice_id AND (p.date>r.date "
     "OR (+p.reversal_of IS NULL AND NOT EXISTS(SELECT 1 FROM payment_entries q WHERE q.reversal_of=p.id)))) "
     "OR EXISTS(SELECT 1 FROM invoice_stock_events e WHERE e.invoice_id=r.invoice_id AND (e.date>r.date "
     "OR (+e.reversal_of IS NULL AND NOT EXISTS(SELECT 1 FROM invoice_stock_events q WHERE q.reversal_of=e.id)))) "
     "OR EXISTS(SELECT 1 FROM invoice_returns x WHERE x.invoice_id=r.invoice_id)) LIMIT 1", invoiceReversals},

    // A payment row: of a posted invoice, not before it, through a cash or bank account,
    // on the liability side of the invoice's posting; a reversal repeats the row it reverses.
    {"SELECT p.id FROM payment_entries p LEFT JOIN invoices i ON i.id=p.invoice_id "
     "LEFT JOIN journal_entries j ON j.invoice_id=p.invoice_id AND j.kind='purchase' "
     "LEFT JOIN journal_lines l ON l.entry_id=j.id AND l.account=p.liability_account "
     "LEFT JOIN accounts a ON a.code=l.account LEFT JOIN payment_entries o ON o.id=p.reversal_of "
     "WHERE typeof(p.amount)<>'integer' OR p.amount NOT BETWEEN 1 AND 200000000000000000 "
     "OR j.id IS NULL OR p.date<i.date OR NOT EXISTS(SELECT 1 FROM cash_accounts c WHERE c.code=p.cash_account) "
     "OR NOT CASE i.direction WHEN 'purchase' THEN l.credit>0 AND a.type IS 'Liability' "
     "WHEN 'sale' THEN l.debit>0 AND a.type IS 'Asset' "
     "AND NOT EXISTS(SELECT 1 FROM cash_accounts c WHERE c.code=l.account) ELSE 0 END "
     "OR (p.reversal_of IS NOT NULL AND (o.id IS NULL OR o.reversal_of IS NOT NULL "
     "OR o.invoice_id IS NOT p.invoice_id OR o.amount IS NOT p.amount OR o.cash_account IS NOT p.cash_account "
     "OR o.liability_account IS NOT p.liability_account OR o.date>p.date)) LIMIT 1", payments},
    // Each row of an invoice dated on or after every row written before it.
    {"SELECT id FROM (SELECT id,date,MAX(date) OVER (PARTITION BY invoice_id ORDER BY rowid "
     "ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS before FROM payment_entries) "
     "WHERE date<before LIMIT 1", payments},
    // What is paid and credited stays within the invoice: a reversal takes back its row.
    {"SELECT p.invoice_id FROM (SELECT invoice_id,SUM(CASE WHEN reversal_of IS NULL THEN amount ELSE -amount END) AS paid "
     "FROM payment_entries GROUP BY invoice_id) p LEFT JOIN invoices i ON i.id=p.invoice_id "
     "WHERE p.paid<0 OR p.paid+COALESCE((SELECT SUM(net+tax) FROM invoice_returns r WHERE r.invoice_id=p.invoice_id),0)"
     ">i.total LIMIT 1", payments},

    // A group's payments share its date, account, reference and direction; a reversing
    // group reverses every payment of one group, and a grouped payment is reversed only so.
    {"SELECT g.id FROM settlement_groups g "
     "LEFT JOIN (SELECT m.group_id AS id,COUNT(*) AS n,MIN(p.date) AS d0,MAX(p.date) AS d1,"
     "MIN(p.cash_account) AS c0,MAX(p.cash_account) AS c1,MIN(p.description) AS t0,MAX(p.description) AS t1,"
     "MIN(i.direction) AS i0,MAX(i.direction) AS i1,SUM(p.reversal_of IS NULL) AS ordinary,"
     "COUNT(o.group_id) AS reversing,MIN(o.group_id) AS o0,MAX(o.group_id) AS o1 "
     "FROM settlement_members m JOIN payment_entries p ON p.id=m.payment_id LEFT JOIN invoices i ON i.id=p.invoice_id "
     "LEFT JOIN settlement_members o ON o.payment_id=p.reversal_of GROUP BY m.group_id) s ON s.id=g.id "
     "WHERE s.n IS NULL OR s.d0<>s.d1 OR s.c0<>s.c1 OR s.t0 IS NOT g.reference OR s.t1 IS NOT g.reference "
     "OR s.i0 IS NOT s.i1 OR (s.ordinary<>s.n AND (s.ordinary<>0 OR s.reversing<>s.n OR s.o0<>s.o1 "
     "OR (SELECT COUNT(*) FROM settlement_members WHERE group_id=s.o0)<>s.n)) LIMIT 1", settlements},
    {"SELECT r.id FROM payment_entries r LEFT JOIN settlement_members s ON s.payment_id=r.reversal_of "
     "LEFT JOIN settlement_members m ON m.payment_id=r.id "
     "WHERE r.reversal_of IS NOT NULL AND (s.payment_id IS NULL)<>(m.payment_id IS NULL) LIMIT 1", settlements},

    // A cash entry: lines that balance, one on its destination, its own account moved by
    // its amount in the direction of its kind, the other lines on accounts of that kind.
    {"SELECT e.id FROM cash_entries e "
     "LEFT JOIN (SELECT l.entry_id AS id,COUNT(*) AS n,SUM(l.debit) AS d,SUM(l.credit) AS c,"
     "SUM(typeof(l.debit)<>'integer' OR typeof(l.credit)<>'integer' "
     "OR NOT ((l.debit>0 AND l.credit=0) OR (l.credit>0 AND l.debit=0))) AS bad,"
     "SUM(CASE WHEN l.account=x.account THEN l.debit-l.credit END) AS own,SUM(l.account=x.destination) AS destination,"
     "SUM(l.account<>x.account AND NOT CASE x.kind WHEN 'expense' THEN l.debit>0 AND a.type IS 'Expense' "
     "WHEN 'income' THEN l.credit>0 AND a.type IS 'Income' WHEN 'opening' THEN a.type IS 'Equity' "
     "WHEN 'transfer' THEN l.debit>0 AND EXISTS(SELECT 1 FROM cash_accounts k WHERE k.code=l.account) ELSE 1 END) AS wrong "
     "FROM cash_lines l JOIN cash_entries x ON x.id=l.entry_id LEFT JOIN accounts a ON a.code=l.account "
     "GROUP BY l.entry_id) s ON s.id=e.id "
     "WHERE COALESCE(s.n,0)<2 OR s.bad>0 OR s.d<>s.c OR s.destination IS NOT 1 OR s.wrong>0 "
     "OR CASE e.kind WHEN 'opening' THEN s.own IS NOT e.amount WHEN 'income' THEN s.own IS NOT e.amount OR e.amount<1 "
     "WHEN 'expense' THEN s.own IS NOT -e.amount OR e.amount<1 WHEN 'transfer' THEN s.own IS NOT -e.amount OR e.amount<1 "
     "WHEN 'cash_reversal' THEN 0 ELSE 1 END LIMIT 1", cash},
    {"SELECT r.id FROM cash_entries r LEFT JOIN cash_entries o ON o.id=r.reversal_of "
     "WHERE r.kind='cash_reversal' AND (o.id IS NULL OR o.sealed IS NOT 1 OR o.kind='cash_reversal' OR o.date>r.date "
     "OR o.account IS NOT r.account OR o.destination IS NOT r.destination OR o.amount IS NOT r.amount "
     "OR (SELECT COUNT(*) FROM cash_lines WHERE entry_id=r.id)<>(SELECT COUNT(*) FROM cash_lines WHERE entry_id=o.id) "
     "OR EXISTS(SELECT 1 FROM cash_lines l LEFT JOIN cash_lines s ON s.entry_id=o.id AND s.account=l.account "
     "WHERE l.entry_id=r.id AND (s.entry_id IS NULL OR s.debit IS NOT l.credit OR s.credit IS NOT l.debit))) LIMIT 1",
     cash},
    {"SELECT c.code FROM cash_accounts c LEFT JOIN accounts a ON a.code=c.code WHERE a.type IS NOT 'Asset' LIMIT 1",
     cashAccounts},

    // Each stock row continues the last row of its item and warehouse: balances, date,
    // an opening only first, signs by kind; only products have rows.
    {"SELECT m.seq FROM stock_movements m LEFT JOIN stock_movements p ON p.seq=(SELECT s.seq FROM stock_movements s "
     "WHERE s.item_id=m.item_id AND s.warehouse_id=m.warehouse_id AND s.seq<m.seq ORDER BY s.seq DESC LIMIT 1) "
     "WHERE typeof(m.qty)<>'integer' OR typeof(m.value)<>'integer' OR typeof(m.balance_qty)<>'integer' "
     "OR typeof(m.balance_value)<>'integer' OR m.balance_qty IS NOT m.qty+COALESCE(p.balance_qty,0) "
     "OR m.balance_value IS NOT m.value+COALESCE(p.balance_value,0) OR m.date<COALESCE(p.date,'') "
     "OR m.balance_qty<0 OR m.balance_value<0 OR (m.balance_qty=0 AND m.balance_value<>0) "
     "OR (m.kind='opening' AND p.seq IS NOT NULL) "
     "OR NOT ((m.kind IN ('opening','receive','transfer_in') AND m.qty>0 AND m.value>=0) "
     "OR (m.kind IN ('issue','transfer_out') AND m.qty<0 AND m.value<=0)) LIMIT 1", stock},
    {"SELECT i.id FROM items i WHERE i.kind IS NOT 'Produkt' "
     "AND EXISTS(SELECT 1 FROM stock_movements m WHERE m.item_id=i.id) LIMIT 1", stock},

    // An invoice's goods movement: of a posted invoice, not before it, its rows in its
    // warehouse worth its value; a reversal repeats an event without returns; one active
    // event per invoice.
    {"SELECT e.id FROM invoice_stock_events e LEFT JOIN invoice_stock_events o ON o.id=e.reversal_of "
     "LEFT JOIN invoices i ON i.id=e.invoice_id "
     "WHERE NOT EXISTS(SELECT 1 FROM journal_entries j WHERE j.invoice_id=e.invoice_id AND j.kind='purchase') "
     "OR e.date<i.date OR (e.reversal_of IS NOT NULL AND (o.id IS NULL OR o.reversal_of IS NOT NULL "
     "OR o.invoice_id IS NOT e.invoice_id OR o.warehouse_id IS NOT e.warehouse_id OR o.value IS NOT e.value "
     "OR o.date>e.date OR EXISTS(SELECT 1 FROM invoice_returns x WHERE x.stock_event=o.id))) LIMIT 1", stockEvents},
    {"SELECT e.id FROM invoice_stock_events e LEFT JOIN stock_movements m ON m.operation=e.id GROUP BY e.id "
     "HAVING COUNT(m.seq)=0 OR SUM(abs(m.value)) IS NOT e.value OR SUM(m.warehouse_id IS NOT e.warehouse_id)>0 LIMIT 1",
     stockEvents},
    {"SELECT invoice_id FROM invoice_stock_events e WHERE +e.reversal_of IS NULL "
     "AND NOT EXISTS(SELECT 1 FROM invoice_stock_events r WHERE r.reversal_of=e.id) "
     "GROUP BY invoice_id HAVING COUNT(*)>1 LIMIT 1", stockEvents},

    // A return: against the invoice's own movement, not before it, of product lines of the
    // invoice up to their quantity, crediting no more than the invoice.
    {"SELECT x.id FROM invoice_returns x LEFT JOIN invoice_stock_events e ON e.id=x.stock_event "
     "WHERE e.id IS NULL OR e.invoice_id IS NOT x.invoice_id OR e.reversal_of IS NOT NULL OR x.date<e.date "
     "OR NOT EXISTS(SELECT 1 FROM invoice_return_lines l WHERE l.return_id=x.id) LIMIT 1", returns},
    {"SELECT s.invoice_id FROM (SELECT x.invoice_id,l.position,SUM(l.qty) AS q,MIN(l.qty) AS least "
     "FROM invoice_return_lines l JOIN invoice_returns x ON x.id=l.return_id GROUP BY x.invoice_id,l.position) s "
     "LEFT JOIN invoice_lines i ON i.invoice_id=s.invoice_id AND i.position=s.position "
     "WHERE i.invoice_id IS NULL OR i.item_kind IS NOT 'Produkt' OR s.least<1 OR s.q>i.quantity LIMIT 1", returns},
    {"SELECT r.invoice_id FROM invoice_returns r LEFT JOIN invoices i ON i.id=r.invoice_id GROUP BY r.invoice_id "
     "HAVING MAX(i.total) IS NULL OR SUM(r.net+r.tax)>MAX(i.total) LIMIT 1", returns},

    // The history's numbers are never reused: the highest one handed out is still there.
    {"SELECT 1 FROM sqlite_sequence s WHERE s.name='period_events' "
     "AND s.seq IS NOT (SELECT MAX(sequence) FROM period_events) LIMIT 1", history},
};

// Whether the statement names a table or column the copy does not have.
bool missingName(const QSqlError &error)
{
    const QString text = error.databaseText();
    return text.startsWith(QLatin1String("no such table")) || text.startsWith(QLatin1String("no such column"));
}

// Runs one rule; false when the copy lacks what it reads.
bool runRule(const QSqlDatabase &db, const Rule &rule)
{
    WorkStop::check();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QString::fromUtf8(rule.sql))) {
        if (missingName(query.lastError()))
            return false;
        storesql::fail(query.lastError());
    }
    if (!query.exec()) {
        // Amounts beyond every bound overflow the sums: their rows break the rule too.
        if (query.lastError().databaseText().contains(QLatin1String("integer overflow")))
            throw std::invalid_argument(rule.refusal);
        storesql::fail(query.lastError());
    }
    if (query.next())
        throw std::invalid_argument(rule.refusal);
    return true;
}

// ---- The content sum ----
//
// What a backup's manifest sums, fed to SHA-256 in this order:
//  1. the text "veltora-copy-1", the copy's application id and its user version;
//  2. every row of sqlite_schema but the manifest table's own, ordered by type and name:
//     its type, name, table name and SQL text;
//  3. every table but the manifest, ordered by name: its name and the SHA-256 of its part
//     (32 bytes, as a blob). A table's part is "T", its name, its number of columns and
//     their names in order, then each row in key order (rowid, or the primary key of a
//     table without rowid): "r", the rowid (none without rowid) and each column's value.
// Each item is a tag byte and what follows it: 'n' NULL; 'i' an integer as a zigzag LEB128
// varint; 'f' a real as its 8 IEEE 754 bytes, most significant first; 't' a text and 'b' a
// blob as a varint length and the stored bytes (names and SQL are texts; a count is a bare
// varint). So every stored value, its type and its place are summed: a flipped bit in any
// row, a moved or missing row, or a changed definition changes the sum, while what a
// VACUUM may change (pages, root pages) is no part of it. The tables' parts are summed
// side by side, so the sum costs about one read of the largest table.

const char *const manifestTable = "backup_manifest";
const char *const contentChanged =
    "Përmbajtja e kopjes është ndryshuar pas ruajtjes: nuk përputhet me shumën e saj të kontrollit.";
const char *const manifestDamaged = "Shuma e kontrollit e kopjes është e dëmtuar.";

// The stream above, hashed in blocks as it is written.
class Digest {
public:
    Digest() { buffer_.reserve(flushAt + 1024); }

    void count(quint64 n)
    {
        while (n >= 0x80) {
            buffer_.append(char((n & 0x7f) | 0x80));
            n >>= 7;
        }
        buffer_.append(char(n));
    }

    void tag(char t) { buffer_.append(t); }

    void integer(qint64 value)
    {
        tag('i');
        count((quint64(value) << 1) ^ quint64(value >> 63));
    }

    void real(double value)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        tag('f');
        for (int shift = 56; shift >= 0; shift -= 8)
            buffer_.append(char(bits >> shift));
    }

    void bytes(char kind, const QByteArray &data)
    {
        tag(kind);
        count(quint64(data.size()));
        if (data.size() > flushAt) {
            flush();
            hash_.addData(data);
        } else {
            buffer_.append(data);
        }
        if (buffer_.size() >= flushAt)
            flush();
    }

    void text(const QString &value) { bytes('t', value.toUtf8()); }

    // A value as the driver reads it; `blob` tells a blob from a text cast to bytes.
    void value(const QVariant &value, bool blob)
    {
        switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            integer(value.toLongLong());
            break;
        case QMetaType::Double:
            real(value.toDouble());
            break;
        case QMetaType::QByteArray:
            bytes(blob ? 'b' : 't', value.toByteArray());
            break;
        default: // the driver gives NULL as a null text
            if (value.isNull())
                tag('n');
            else
                text(value.toString());
        }
    }

    QByteArray result()
    {
        flush();
        return hash_.result();
    }

private:
    static constexpr qsizetype flushAt = 1 << 20;

    void flush()
    {
        hash_.addData(buffer_);
        buffer_.resize(0);
    }

    QCryptographicHash hash_{QCryptographicHash::Sha256};
    QByteArray buffer_;
};

QString quoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QStringList columnNames(const QSqlDatabase &db, const QString &table, bool keyOnly)
{
    QSqlQuery query = storesql::prepare(db, keyOnly ? QStringLiteral("SELECT name FROM pragma_table_info(?) WHERE pk>0 ORDER BY pk")
                                                    : QStringLiteral("SELECT name FROM pragma_table_info(?)"),
                                        {table});
    query.setForwardOnly(true);
    storesql::run(query);
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

// The part of one table, in one pass in key order. A text comes as its stored bytes, cast
// to a blob (the driver would decode it), with a mask per 62 columns telling the blobs apart.
QByteArray tablePart(const QSqlDatabase &db, const QString &table, const QString &definition)
{
    static const QRegularExpression withoutRowid(QStringLiteral("\\bWITHOUT\\s+ROWID\\b"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const bool rowid = !withoutRowid.match(definition).hasMatch();
    const QStringList columns = columnNames(db, table, false);
    Digest digest;
    digest.tag('T');
    digest.text(table);
    digest.count(quint64(columns.size()));
    for (const QString &column : columns)
        digest.text(column);

    constexpr int perMask = 62;
    const int masks = int((columns.size() + perMask - 1) / perMask);
    QStringList selected;
    if (rowid)
        selected << QStringLiteral("rowid");
    for (int m = 0; m < masks; ++m) {
        QStringList bits;
        for (int c = m * perMask; c < std::min(int(columns.size()), (m + 1) * perMask); ++c)
            bits << QStringLiteral("((typeof(%1)='blob')<<%2)").arg(quoted(columns[c])).arg(c - m * perMask);
        selected << bits.join(QLatin1Char('+'));
    }
    for (const QString &column : columns)
        selected << QStringLiteral("CASE WHEN typeof(%1)='text' THEN CAST(%1 AS BLOB) ELSE %1 END").arg(quoted(column));
    QStringList order;
    if (rowid)
        order << QStringLiteral("rowid");
    else
        for (const QString &key : columnNames(db, table, true))
            order << quoted(key);
    QString sql = QStringLiteral("SELECT ") + selected.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + quoted(table);
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order.join(QLatin1Char(','));

    QSqlQuery rows = storesql::read(db, sql);
    const int first = (rowid ? 1 : 0) + masks;
    std::vector<quint64> mask(static_cast<std::size_t>(masks), 0);
    while (rows.next()) {
        digest.tag('r');
        if (rowid)
            digest.value(rows.value(0), false);
        for (int m = 0; m < masks; ++m)
            mask[std::size_t(m)] = quint64(rows.value((rowid ? 1 : 0) + m).toLongLong());
        for (int c = 0; c < int(columns.size()); ++c)
            digest.value(rows.value(first + c), (mask[std::size_t(c / perMask)] >> (c % perMask)) & 1);
    }
    return digest.result();
}

} // namespace

namespace copycheck {

Connection::Connection()
    : name_(QUuid::createUuid().toString(QUuid::WithBraces)),
      db_(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_))
{
}

Connection::~Connection()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void Connection::open(const QString &path, bool writable)
{
    if (!QFileInfo(path).isFile())
        throw std::invalid_argument("Skedari i kopjes nuk u gjet.");
    storesql::prepareLibrary();
    db_.setDatabaseName(path);
    if (!writable)
        db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db_.open())
        storesql::fail(db_.lastError());
    storesql::execute(db_, QStringLiteral("PRAGMA trusted_schema=OFF"));
    // The live book's check reads beside the store's writer, which it waits for.
    storesql::execute(db_, QStringLiteral("PRAGMA busy_timeout = 5000"));
}

void sideBySide(const QSqlDatabase &db, int count, const std::function<void(int, const QSqlDatabase &)> &task)
{
    const QString path = db.databaseName();
    const int threads = threadsFor(db, count);
    if (threads == 1) {
        for (int i = 0; i < count; ++i)
            task(i, db);
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    std::vector<std::exception_ptr> unopened(static_cast<std::size_t>(threads));
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    // The threads' statements obey the stop of the work that started them.
    WorkStop *const work = WorkStop::ofThisThread();
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            std::optional<WorkStop::Scope> scope;
            if (work)
                scope.emplace(*work);
            try {
                copycheck::Connection copy;
                copy.open(path);
                for (int i = next++; i < count; i = next++) {
                    try {
                        task(i, copy.db());
                    } catch (...) {
                        failures[std::size_t(i)] = std::current_exception();
                    }
                }
            } catch (...) {
                unopened[std::size_t(t)] = std::current_exception();
            }
        });
    for (std::thread &thread : pool)
        thread.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    // Tasks are taken only by threads that opened the copy: none ran if none could.
    if (next.load() < count)
        for (const std::exception_ptr &failure : unopened)
            if (failure)
                std::rethrow_exception(failure);
}

Deferred checkRules(const QSqlDatabase &db, const Deferred *only)
{
    Deferred deferred;
    if (only) {
        for (const int rule : *only)
            if (!runRule(db, rules[rule]))
                throw std::invalid_argument(incomplete);
        return deferred;
    }
    std::vector<char> ran(std::size(rules));
    sideBySide(db, int(std::size(rules)), [&](int i, const QSqlDatabase &copy) {
        ran[std::size_t(i)] = runRule(copy, rules[i]);
    });
    for (std::size_t i = 0; i < ran.size(); ++i)
        if (!ran[i])
            deferred.push_back(int(i));
    return deferred;
}

void checkPartyKeys(const QSqlDatabase &db)
{
    if (!storesql::hasColumn(db, QStringLiteral("invoices"), QStringLiteral("party_key")))
        return;
    // A key is the right one or unknown ('').
    QSqlQuery rows = storesql::read(
        db, QStringLiteral("SELECT CAST(nipt AS BLOB),CAST(supplier AS BLOB),party_key FROM invoices WHERE party_key<>''"));
    while (rows.next())
        if (rows.value(2).toString()
            != partyKey(storesql::storedText(rows.value(0)), storesql::storedText(rows.value(1))))
            throw std::invalid_argument("Një çelës pale i kopjes nuk përputhet me NIPT-in ose emrin e faturës.");
}

QString contentSum(const QSqlDatabase &db)
{
    Digest digest;
    digest.text(QStringLiteral("veltora-copy-1"));
    for (const char *pragma : {"PRAGMA application_id", "PRAGMA user_version"}) {
        QSqlQuery query = storesql::read(db, QString::fromLatin1(pragma));
        digest.value(query.next() ? query.value(0) : QVariant(), false);
    }
    std::vector<std::pair<QString, QString>> tables;
    {
        // The texts as stored, and decoded for what follows.
        QSqlQuery schema = storesql::prepare(db, QStringLiteral(
            "SELECT CAST(type AS BLOB),CAST(name AS BLOB),CAST(tbl_name AS BLOB),CAST(sql AS BLOB),type,name,sql "
            "FROM sqlite_schema WHERE NOT (type='table' AND name=?) ORDER BY type,name"),
            {QString::fromLatin1(manifestTable)});
        schema.setForwardOnly(true);
        storesql::run(schema);
        while (schema.next()) {
            for (int c = 0; c < 4; ++c)
                digest.value(schema.value(c), false);
            if (schema.value(4).toString() == QLatin1String("table"))
                tables.emplace_back(schema.value(5).toString(), schema.value(6).toString());
        }
    }
    std::vector<QByteArray> parts(tables.size());
    sideBySide(db, int(tables.size()), [&](int i, const QSqlDatabase &copy) {
        parts[std::size_t(i)] = tablePart(copy, tables[std::size_t(i)].first, tables[std::size_t(i)].second);
    });
    for (std::size_t i = 0; i < tables.size(); ++i) {
        digest.text(tables[i].first);
        digest.bytes('b', parts[i]);
    }
    return QString::fromLatin1(digest.result().toHex());
}

void checkManifest(const QSqlDatabase &db)
{
    {
        QSqlQuery present = storesql::prepare(db, QStringLiteral(
            "SELECT 1 FROM sqlite_schema WHERE type='table' AND name=?"), {QString::fromLatin1(manifestTable)});
        storesql::run(present);
        if (!present.next())
            return;
    }
    QString stored;
    {
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        QSqlQuery manifest(db);
        manifest.setForwardOnly(true);
        if (!manifest.exec(QStringLiteral("SELECT format,content_sha256 FROM ") + QLatin1String(manifestTable)))
            throw std::invalid_argument(manifestDamaged);
        const bool one = manifest.next();
        if (one) {
            const QVariant format = manifest.value(0);
            stored = manifest.value(1).toString();
            if (format.typeId() != QMetaType::LongLong || format.toLongLong() != 1
                || manifest.value(1).typeId() != QMetaType::QString || !hex.match(stored).hasMatch())
                stored.clear();
        }
        if (!one || stored.isEmpty() || manifest.next())
            throw std::invalid_argument(manifestDamaged);
    }
    if (contentSum(db) != stored)
        throw std::invalid_argument(contentChanged);
}

void writeManifest(const QSqlDatabase &db, const QString &sum)
{
    storesql::Transaction transaction(db);
    storesql::execute(db, QStringLiteral("DROP TABLE IF EXISTS ") + QLatin1String(manifestTable));
    storesql::execute(db, QStringLiteral("CREATE TABLE ") + QLatin1String(manifestTable)
                              + QStringLiteral("(format INTEGER NOT NULL,content_sha256 TEXT NOT NULL)"));
    QSqlQuery insert = storesql::prepare(db, QStringLiteral("INSERT INTO ") + QLatin1String(manifestTable)
                                                 + QStringLiteral(" VALUES(1,?)"), {sum});
    storesql::run(insert);
    transaction.commit();
}

void dropManifest(const QSqlDatabase &db)
{
    bool present = false;
    {
        QSqlQuery query = storesql::prepare(db, QStringLiteral(
            "SELECT 1 FROM sqlite_schema WHERE type='table' AND name=?"), {QString::fromLatin1(manifestTable)});
        storesql::run(query);
        present = query.next();
    }
    // Books without one are left unwritten.
    if (present)
        storesql::execute(db, QStringLiteral("DROP TABLE ") + QLatin1String(manifestTable));
}

} // namespace copycheck
