#pragma once

// Raw SQL builders for trigger tests: they write books straight into a company file,
// past the program's own checks, so that one trigger at a time can be put on trial.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace testsupport {

// Runs the statements in order inside one transaction, so that a fixture costs one commit;
// the PRAGMA statements at its start and its end run outside it, where "PRAGMA
// foreign_keys" takes effect. Throws std::runtime_error naming the statement that failed,
// after rolling the fixture back.
void rawRun(const QSqlDatabase &db, const QStringList &statements);

// The payment table in its final layout, created before a file's first opening so that
// the guards attached to it exist in every build.
QString paymentTable();

// A sale invoice posted with a sealed entry "<id>-post": debit 1200, credit 4000 and 2200.
// Due on its date unless a due date is given.
QStringList postedSale(const QString &id, const QString &date, qint64 total, const QString &due = QString());

// A purchase invoice posted with a sealed entry "<id>-post": debit 6000 and 1400, credit 2100.
QStringList postedPurchase(const QString &id, const QString &date, qint64 total, const QString &due = QString());

// The reversal entry "<id>-rev" of such a posting, mirrored line by line, left unsealed.
QStringList saleReversal(const QString &id, const QString &date);

// One line of a journal entry.
QString journalLine(const QString &entryId, int position, const QString &account, qint64 debit, qint64 credit);

// Sealing statement of an entry.
QString seal(const QString &entryId);

// A payment row; an empty reversalOf makes an ordinary payment.
QString payment(const QString &id, const QString &invoiceId, const QString &date, const QString &description,
                qint64 amount, const QString &cash, const QString &liability, const QString &reversalOf = QString());

// A cash entry left unsealed, one of its lines (without description), and its sealing.
QString cashEntry(const QString &id, const QString &date, const QString &kind, const QString &account,
                  const QString &destination, const QString &reference, const QString &party, qint64 amount,
                  const QString &reversalOf = QString());
QString cashLine(const QString &entryId, int position, const QString &account, qint64 debit, qint64 credit);
QString sealCash(const QString &entryId);

} // namespace testsupport
