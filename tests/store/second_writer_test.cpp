// Two programs on one company file: the store, in a child process, meets another
// connection's write lock and waits for it up to the busy timeout.
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include "store/invoice_repository.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

namespace {

// The next whole line the child prints, or empty when none comes in time.
QString nextLine(QProcess &child, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!child.canReadLine()) {
        if (deadline.hasExpired() || !child.waitForReadyRead(int(deadline.remainingTime())))
            return {};
    }
    return QString::fromUtf8(child.readLine()).trimmed();
}

} // namespace

class SecondWriterTest : public QObject {
    Q_OBJECT
private slots:
    void waitsForTheLock_data();
    void waitsForTheLock();
};

void SecondWriterTest::waitsForTheLock_data()
{
    QTest::addColumn<QString>("what");     // what the child saves: "invoice" or "party"
    QTest::addColumn<bool>("atOpening");   // the lock is held while the child opens the book
    QTest::addColumn<int>("holdMs");       // -1: until the child gives up
    QTest::addColumn<QString>("expected"); // "saved", or the child's refusal
    QTest::newRow("invoice waits a second") << "invoice" << false << 1000 << "saved";
    QTest::newRow("supplier waits a second") << "party" << false << 1000 << "saved";
    QTest::newRow("opening waits a second") << "invoice" << true << 1000 << "saved";
    QTest::newRow("invoice past the timeout")
        << "invoice" << false << -1
        << "runtime_error: Libri po përdoret nga një dritare tjetër. Provoni përsëri pas pak.";
}

void SecondWriterTest::waitsForTheLock()
{
    QFETCH(QString, what);
    QFETCH(bool, atOpening);
    QFETCH(int, holdMs);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    QVERIFY(company.exec("PRAGMA busy_timeout = 5000").isEmpty());
    const auto lock = [&] {
        QVERIFY(company.exec("BEGIN IMMEDIATE").isEmpty());
        QVERIFY(company.exec("INSERT INTO accounts VALUES('7000','Të tjera','Expense')").isEmpty());
    };

    QProcess child;
    if (atOpening)
        lock();
    child.start(QStringLiteral(VELTORA_BOOK_WRITER), {"save", company.path(), what});
    QVERIFY(child.waitForStarted(5000));
    if (atOpening) {
        QThread::msleep(holdMs);
        QVERIFY(company.exec("COMMIT").isEmpty());
    }
    const QString open = nextLine(child, 15000);
    QVERIFY2(open.startsWith("open "), qPrintable(open + child.readAllStandardError()));
    if (atOpening)
        QVERIFY2(open.mid(5).toInt() >= holdMs - 200, qPrintable(open)); // it waited for the lock
    else
        lock();
    child.write("go\n");
    QVERIFY(child.waitForBytesWritten(5000));
    if (holdMs >= 0 && !atOpening) {
        QThread::msleep(holdMs);
        QVERIFY(company.exec("COMMIT").isEmpty());
    }
    const QString result = nextLine(child, 15000);
    if (holdMs < 0)
        QVERIFY(company.exec("ROLLBACK").isEmpty());
    QVERIFY(child.waitForFinished(5000));

    const QStringList words = result.split(' ');
    QVERIFY2(words.size() >= 2, qPrintable(result));
    const int took = words[1].toInt();
    const QString table = what == "party" ? "suppliers" : "invoices";
    if (expected == "saved") {
        QCOMPARE(words[0], QString("saved"));
        if (!atOpening)
            QVERIFY2(took >= holdMs - 200, qPrintable(result));
        QCOMPARE(testsupport::rowCount(company.raw(), table), 1);
    } else {
        QCOMPARE(result.section(' ', 2), expected);
        QVERIFY2(took >= 4500, qPrintable(result)); // the whole busy timeout
        QCOMPARE(testsupport::rowCount(company.raw(), table), 0);
    }
}

VELTORA_TEST(SecondWriterTest)
#include "second_writer_test.moc"
