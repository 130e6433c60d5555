/*
 * Checks how a second connection to an open book behaves, and how work on a book is stopped. The
 * first tests open an InvoiceRepository normally, then another on the same path with the
 * SecondConnection tag, and check that both see each other's writes, that an unfit file is refused
 * and that opening changes no byte. The last one runs a bank import under a WorkStop and stops it
 * before, during or after the commit. Each run has its own temporary company.
 */
#include "store/invoice_repository.h"
#include "store/work_stop.h"
#include "support/outcome.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTest>

using testsupport::refusal;

namespace {

// Gives an empty array when the file cannot be opened.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only the reference varies, so "B1" and "B2" are two separate statement lines with otherwise
// equal content.
BankLine line(const QString &reference)
{
    return {reference, QDate(2024, 5, 2), QStringLiteral("Ekstrakt"), 1500, QString(), QStringLiteral("1100")};
}

// Expected when a book that the first connection had accepted no longer looks as it left it.
const QString changed = QStringLiteral(
    "runtime_error: Skedari i librit ndryshoi jashtë programit. Mbylleni librin dhe hapeni përsëri.");

} // namespace

class WorkerConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void secondConnectionSharesTheBook();
    void refusedFiles_data();
    void refusedFiles();
    void openingWritesNothing();
    void stoppedWork_data();
    void stoppedWork();
};

void WorkerConnectionTest::secondConnectionSharesTheBook()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QCOMPARE(store.workerPath(), company.path());
    // The tag argument selects the constructor for a further connection to a book that is already
    // open.
    InvoiceRepository second(store.workerPath(), InvoiceRepository::SecondConnection{});
    store.saveCompanyProfile(CompanyProfile{QStringLiteral("Alfa"), QString(), QString(), QString(), QString()});
    QCOMPARE(second.companyProfile().name, QStringLiteral("Alfa"));
    // The stamp is taken after the profile was saved, so only the import through the other
    // connection can account for the change checked below.
    const auto stamp = store.changeStamp();
    QCOMPARE(second.importBankStatement({line(QStringLiteral("B1"))}), 1);
    QCOMPARE(store.bankStatement().size(), std::size_t(1));
    QVERIFY(store.changeStamp() != stamp);
}

void WorkerConnectionTest::refusedFiles_data()
{
    QTest::addColumn<QString>("change"); // a raw statement on the opened book; "delete": the file is gone
    QTest::addColumn<QString>("expected");
    // Version 18 is refused as newer and 16 as changed, so the book is at 17. An older version
    // would normally be migrated, but a second connection does not do that.
    QTest::newRow("a newer version") << "PRAGMA user_version = 18"
                                     << "runtime_error: Kjo bazë të dhënash kërkon një version më të ri të Veltora.";
    QTest::newRow("another program's file")
        << "PRAGMA application_id = 42"
        << "runtime_error: Ky skedar i përket një programi tjetër dhe nuk hapet si libër i Veltora.";
    QTest::newRow("an older version") << "PRAGMA user_version = 16" << changed;
    // A different program's id gets its own message, while a cleared id of 0 counts as a book
    // changed from outside.
    QTest::newRow("no stamp") << "PRAGMA application_id = 0" << changed;
    QTest::newRow("the file gone") << "delete" << changed;
}

void WorkerConnectionTest::refusedFiles()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    if (change == QLatin1String("delete"))
        QVERIFY(QFile::remove(company.path()));
    else
        QCOMPARE(company.exec(change), QString());
    // Counted before the attempt, so that a constructor that throws must also remove the
    // connection it registered with Qt.
    const int connections = QSqlDatabase::connectionNames().size();
    QCOMPARE(refusal([&] { InvoiceRepository second(company.path(), InvoiceRepository::SecondConnection{}); }),
             expected);
    QCOMPARE(QSqlDatabase::connectionNames().size(), connections);
    // A missing book is not created in its place.
    QCOMPARE(QFileInfo::exists(company.path()), change != QLatin1String("delete"));
}

// The first connection migrated and checked the file: the second one mends nothing, not
// even a guard another tool removed, and writes no byte.
void WorkerConnectionTest::openingWritesNothing()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Takes whichever trigger comes first by name, so the test is not tied to a particular one.
    const QString trigger = testsupport::scalarText(
        company.raw(), QStringLiteral("SELECT name FROM sqlite_schema WHERE type='trigger' ORDER BY name LIMIT 1"));
    QCOMPARE(company.exec(QStringLiteral("DROP TRIGGER ") + trigger), QString());
    // Read after the trigger is dropped, so the comparison covers only what the second connection
    // does.
    const QByteArray before = fileBytes(company.path());
    {
        // The inner block closes the second connection before the bytes are compared, so writes
        // made on closing would be noticed too.
        InvoiceRepository second(company.path(), InvoiceRepository::SecondConnection{});
        QCOMPARE(second.accounts().size(), store.accounts().size());
    }
    QCOMPARE(fileBytes(company.path()), before);
    QCOMPARE(testsupport::scalarText(company.raw(), QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name='%1'")
                                                        .arg(trigger)),
             QStringLiteral("0"));
}

void WorkerConnectionTest::stoppedWork_data()
{
    QTest::addColumn<QString>("when"); // the work is stopped before it, at its commit, or after it
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("committed"); // what stop() says
    const QString stopped = QStringLiteral("runtime_error: Puna u ndërpre.");
    // Stopping at the commit still prevents it: no line is stored and stop() answers false. Once
    // the commit is done the line stays and stop() answers true.
    QTest::newRow("before its first statement") << "before" << stopped << 0 << false;
    QTest::newRow("at its commit") << "commit" << stopped << 0 << false;
    QTest::newRow("after its commit") << "after" << "ok" << 1 << true;
}

void WorkerConnectionTest::stoppedWork()
{
    QFETCH(QString, when);
    QFETCH(QString, expected);
    QFETCH(int, lines);
    QFETCH(bool, committed);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    WorkStop stop;
    bool said = false;
    if (when == QLatin1String("before"))
        said = stop.stop();
    // The hook runs inside the import, just before its commit, and keeps the answer of stop() for
    // the check below.
    if (when == QLatin1String("commit"))
        stop.beforeCommit = [&] { said = stop.stop(); };
    {
        // The stop applies to store work only while this scope lives. The import after the block
        // succeeds although stop() has been called by then.
        const WorkStop::Scope scope(stop);
        QCOMPARE(testsupport::outcome([&] { store.importBankStatement({line(QStringLiteral("B1"))}); }), expected);
    }
    if (when == QLatin1String("after"))
        said = stop.stop();
    QCOMPARE(said, committed);
    QCOMPARE(testsupport::rowCount(company.raw(), QStringLiteral("bank_statement")), lines);
    // Outside the work the same store goes on.
    QCOMPARE(store.importBankStatement({line(QStringLiteral("B2"))}), 1);
}

// As the class with Q_OBJECT is defined in this source, its moc output is included right after the
// registration.
VELTORA_TEST(WorkerConnectionTest)
#include "worker_connection_test.moc"
