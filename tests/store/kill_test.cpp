// A writing program killed at random moments: every reopening finds a sound book that
// holds everything the program had committed.
#include "support/outcome.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include "store/invoice_repository.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

namespace {

// The ids the child reported as committed, by kind.
struct Committed {
    QStringList invoices;
    QStringList posted;
    QStringList payments;
    QStringList reversals;
};

void collect(const QByteArray &output, Committed &committed)
{
    // A line cut by the kill has no end and may be half written: it is left out.
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QStringList words = QString::fromUtf8(lines[i]).split(' ');
        if (words.size() != 2)
            continue;
        QStringList *kind = words[0] == "invoice" ? &committed.invoices
                            : words[0] == "posted" ? &committed.posted
                            : words[0] == "payment" ? &committed.payments
                            : words[0] == "reversal" ? &committed.reversals : nullptr;
        if (kind)
            kind->append(words[1]);
    }
}

// Ids of the list that the query, given one id, does not find.
QStringList missing(const QSqlDatabase &db, const QString &sql, const QStringList &ids)
{
    QStringList absent;
    for (const QString &id : ids) {
        QSqlQuery query(db);
        query.prepare(sql);
        query.addBindValue(id);
        if (!query.exec() || !query.next())
            absent << id;
    }
    return absent;
}

} // namespace

class KillTest : public QObject {
    Q_OBJECT
private slots:
    void killedWriterLosesNothing();
};

void KillTest::killedWriterLosesNothing()
{
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QByteArray round = "seed " + QByteArray::number(seed);
    testsupport::TempCompany company;
    Committed committed;
    for (int kill = 0; kill < 8; ++kill) {
        QProcess child;
        child.start(QStringLiteral(VELTORA_BOOK_WRITER), {"work", company.path()});
        QVERIFY2(child.waitForStarted(5000), round.constData());
        // From the first opening's migration to the middle of a posting or a payment.
        QThread::msleep(random.bounded(30, 400));
        child.kill();
        QVERIFY2(child.waitForFinished(5000), round.constData());
        QVERIFY2(child.exitStatus() == QProcess::CrashExit, child.readAllStandardError().constData());
        collect(child.readAllStandardOutput(), committed);

        // The store opens it (quick check, migration, foreign keys) and reads it whole.
        const QString how = testsupport::refusal([&] {
            InvoiceRepository store(company.path());
            qint64 debit = 0;
            qint64 credit = 0;
            for (const AccountBalance &balance : store.trialBalance()) {
                debit += balance.debit;
                credit += balance.credit;
            }
            if (debit != credit)
                throw std::runtime_error("the trial balance does not balance");
            for (const QString &id : committed.posted)
                if (store.load(id).status == QLatin1String("draft"))
                    throw std::runtime_error(("a committed posting is gone: " + id).toStdString());
        });
        QVERIFY2(how.isEmpty(), qPrintable(how + " (" + round + ")"));

        QSqlDatabase db = company.raw();
        QCOMPARE(testsupport::scalarText(db, "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(testsupport::scalarText(db, "PRAGMA foreign_key_check"), QString("<no row>"));
        QCOMPARE(testsupport::scalar(db, "SELECT COUNT(*) FROM journal_entries j WHERE sealed=1 AND "
                                         "(SELECT SUM(debit)-SUM(credit) FROM journal_lines WHERE entry_id=j.id)<>0")
                     .toInt(), 0);
        QCOMPARE(missing(db, "SELECT 1 FROM invoices WHERE id=?", committed.invoices), QStringList());
        QCOMPARE(missing(db, "SELECT 1 FROM payment_entries WHERE id=?", committed.payments), QStringList());
        QCOMPARE(missing(db, "SELECT 1 FROM journal_entries WHERE id=? AND sealed=1", committed.reversals),
                 QStringList());
    }
    // The kills fell among the writes, not all before the first one.
    QVERIFY2(!committed.posted.isEmpty(), round.constData());
    qInfo("%s: %lld invoices, %lld postings, %lld payments, %lld reversals committed", round.constData(),
          qlonglong(committed.invoices.size()), qlonglong(committed.posted.size()),
          qlonglong(committed.payments.size()), qlonglong(committed.reversals.size()));
}

VELTORA_TEST(KillTest)
#include "kill_test.moc"
