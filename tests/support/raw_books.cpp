/*
 * Builds SQL text for invoices, journal entries, payments and cash entries, and runs lists of such
 * statements on a database. The builders only return strings; nothing reaches a file until those
 * strings are executed, by rawRun or otherwise. The two posting builders write the invoice, then
 * its entry, then the lines, and seal the entry last. Cash entries take the same path when the
 * caller lists cashEntry, cashLine and sealCash in that order. A reversal finds its original
 * through the "-post" suffix that the posting builders put on entry ids.
 */
#include "support/raw_books.h"

#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>

namespace testsupport {

namespace {

void runOne(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        throw std::runtime_error((statement + QStringLiteral(" -> ") + query.lastError().text())
                                     .toStdString());
}

bool isPragma(const QString &statement)
{
    return statement.trimmed().startsWith(QLatin1String("PRAGMA"), Qt::CaseInsensitive);
}

} // namespace

void rawRun(const QSqlDatabase &db, const QStringList &statements)
{
    qsizetype first = 0;
    qsizetype last = statements.size();
    while (first < last && isPragma(statements[first]))
        runOne(db, statements[first++]);
    while (last > first && isPragma(statements[last - 1]))
        --last;
    if (first < last) {
        runOne(db, QStringLiteral("BEGIN"));
        try {
            for (qsizetype i = first; i < last; ++i)
                runOne(db, statements[i]);
            // COMMIT belongs inside the try: it can fail too, for example on a deferred foreign
            // key, and SQLite then keeps the transaction open.
            runOne(db, QStringLiteral("COMMIT"));
        } catch (...) {
            // The result is ignored because SQLite may already have ended the transaction by
            // itself; the caller should get the first error, not one from the rollback.
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
    for (qsizetype i = last; i < statements.size(); ++i)
        runOne(db, statements[i]);
}

QString paymentTable()
{
    // UNIQUE on reversal_of allows one reversal per payment, while SQLite lets any number of rows
    // hold NULL there. An existing table is left as it is.
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS payment_entries(id TEXT PRIMARY KEY, "
        "invoice_id TEXT NOT NULL REFERENCES invoices(id), date TEXT NOT NULL, description TEXT NOT NULL, "
        "amount INTEGER NOT NULL CHECK(amount BETWEEN 1 AND 200000000000000000), "
        "cash_account TEXT NOT NULL REFERENCES accounts(code), "
        "liability_account TEXT NOT NULL REFERENCES accounts(code), "
        "reversal_of TEXT UNIQUE REFERENCES payment_entries(id), "
        "created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%f','now')), "
        "CHECK(cash_account<>liability_account))");
}

namespace {

qint64 vatOf(qint64 total)
{
    // A sixth of the total is the tax contained in it when 20 percent was added to the net: 1200
    // holds 200 on a net of 1000. The division drops the remainder, so 1000 gives 166.
    return total / 6;
}

} // namespace

QStringList postedSale(const QString &id, const QString &date, qint64 total, const QString &due)
{
    const QString entry = id + QStringLiteral("-post");
    // The net is taken as total minus vat, not computed separately, so rounding cannot unbalance
    // the entry: 1000 is debited, 834 and 166 are credited.
    const qint64 vat = vatOf(total);
    return {
        QStringLiteral("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,direction) "
                       "VALUES('%1','NR-%1','Klienti','%2','%3',%4,'%2T00:00:00','sale')")
            .arg(id, date, due.isEmpty() ? date : due).arg(total),
        QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind) "
                       "VALUES('%1','%2','%3','Shitje','purchase')").arg(entry, id, date),
        QStringLiteral("INSERT INTO journal_lines(entry_id,position,account,debit,credit) "
                       "VALUES('%1',0,'1200',%2,0),('%1',1,'4000',0,%3),('%1',2,'2200',0,%4)")
            .arg(entry).arg(total).arg(total - vat).arg(vat),
        seal(entry),
    };
}

QStringList postedPurchase(const QString &id, const QString &date, qint64 total, const QString &due)
{
    const QString entry = id + QStringLiteral("-post");
    const qint64 vat = vatOf(total);
    return {
        QStringLiteral("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,direction) "
                       "VALUES('%1','NR-%1','Furnitori','%2','%3',%4,'%2T00:00:00','purchase')")
            .arg(id, date, due.isEmpty() ? date : due).arg(total),
        QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind) "
                       "VALUES('%1','%2','%3','Blerje','purchase')").arg(entry, id, date),
        QStringLiteral("INSERT INTO journal_lines(entry_id,position,account,debit,credit) "
                       "VALUES('%1',0,'6000',%2,0),('%1',1,'1400',%3,0),('%1',2,'2100',0,%4)")
            .arg(entry).arg(total - vat).arg(vat).arg(total),
        seal(entry),
    };
}

QStringList saleReversal(const QString &id, const QString &date)
{
    const QString entry = id + QStringLiteral("-rev");
    // The lines are copied from the stored posting with debit and credit swapped, so the posting
    // must be in the file first; otherwise the SELECT finds no rows and the reversal gets no
    // lines.
    return {
        QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind,reversal_of) "
                       "VALUES('%1','%2','%3','Stornim','reversal','%2-post')").arg(entry, id, date),
        QStringLiteral("INSERT INTO journal_lines(entry_id,position,account,debit,credit) "
                       "SELECT '%1',position,account,credit,debit FROM journal_lines WHERE entry_id='%2-post'")
            .arg(entry, id),
    };
}

QString journalLine(const QString &entryId, int position, const QString &account, qint64 debit, qint64 credit)
{
    return QStringLiteral("INSERT INTO journal_lines(entry_id,position,account,debit,credit) VALUES('%1',%2,'%3',%4,%5)")
        .arg(entryId).arg(position).arg(account).arg(debit).arg(credit);
}

QString seal(const QString &entryId)
{
    return QStringLiteral("UPDATE journal_entries SET sealed=1 WHERE id='%1'").arg(entryId);
}

namespace {

QString nullOr(const QString &id)
{
    // The quotes are added here and not in the templates, because NULL must stand as a bare
    // keyword. An empty text in its place would count as a value for UNIQUE and for the foreign
    // key.
    return id.isEmpty() ? QStringLiteral("NULL") : "'" + id + "'";
}

} // namespace

QString payment(const QString &id, const QString &invoiceId, const QString &date, const QString &description,
                qint64 amount, const QString &cash, const QString &liability, const QString &reversalOf)
{
    // Each arg call fills the lowest placeholders still open: %1 to %4, then %5 for the amount,
    // then %6 to %8. created_at is left out so that the table's default stamps it.
    return QStringLiteral("INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,"
                          "liability_account,reversal_of) VALUES('%1','%2','%3','%4',%5,'%6','%7',%8)")
        .arg(id, invoiceId, date, description).arg(amount).arg(cash, liability, nullOr(reversalOf));
}

QString cashEntry(const QString &id, const QString &date, const QString &kind, const QString &account,
                  const QString &destination, const QString &reference, const QString &party, qint64 amount,
                  const QString &reversalOf)
{
    return QStringLiteral("INSERT INTO cash_entries(id,date,kind,account,destination,reference,party,amount,"
                          "reversal_of) VALUES('%1','%2','%3','%4','%5','%6','%7',%8,%9)")
        .arg(id, date, kind, account, destination, reference, party).arg(amount).arg(nullOr(reversalOf));
}

QString cashLine(const QString &entryId, int position, const QString &account, qint64 debit, qint64 credit)
{
    // Without a column list the values follow the table's own column order, so a change to the
    // columns of cash_lines must be matched here.
    return QStringLiteral("INSERT INTO cash_lines VALUES('%1',%2,'%3','',%4,%5)")
        .arg(entryId).arg(position).arg(account).arg(debit).arg(credit);
}

QString sealCash(const QString &entryId)
{
    return QStringLiteral("UPDATE cash_entries SET sealed=1 WHERE id='%1'").arg(entryId);
}

} // namespace testsupport
