/*
 * Exercises how a book's SQLite triggers are checked when a file is opened, backed up and
 * restored. A template book and its backup are made once; most tests copy one of them, damage the
 * copy over a raw connection and then let InvoiceRepository or restoreCompanyBackup work on it.
 * guardDifferences compares the stored triggers with the program's list, while data_version,
 * schema_version and a file hash tell whether an opening wrote. The damage has to be done before
 * the store opens the copy, since it is the opening that mends and reports.
 */
#include "store/invoice_repository.h"
#include "store/sql_support.h"
#include "support/outcome.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

using testsupport::outcome;
using testsupport::scalar;

namespace {

// What another tool could leave in a book: a trigger that rewrites every new entry.
const QString alteringTrigger = QStringLiteral(
    "CREATE TRIGGER alter_entries AFTER INSERT ON journal_entries BEGIN "
    "UPDATE journal_entries SET description='altered' WHERE id=NEW.id; END");

// Bears the name of a real guard but never fires, because its WHEN is 0. A check that looked at
// names alone would take it for the guard, so the stored text has to be compared.
const QString noOpLock = QStringLiteral(
    "CREATE TRIGGER journal_lock_UPDATE BEFORE UPDATE ON journal_entries WHEN 0 BEGIN SELECT 1; END");

// Hashes the whole content, so a changed byte in the header counts as much as a changed row. A
// file that cannot be opened gives an empty array, which is unequal to the 32 bytes of a real
// SHA-256.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// SQLite changes this number when another connection commits to the file, not when the asking
// connection does. Two readings can therefore be compared only if both come from the same
// connection, here the raw one, while the store writes through its own.
qint64 dataVersion(const QSqlDatabase &db)
{
    return scalar(db, QStringLiteral("PRAGMA data_version")).toLongLong();
}

// Where the file's triggers differ from the program's guards, one name a line: empty when
// every guard is stored with its own text and nothing else is there.
QString guardDifferences(const QSqlDatabase &db, const storesql::Guards &guards)
{
    // A working copy keyed by lower-case name; guards found are taken out of it, so what is left
    // at the end is not the program's.
    QHash<QString, storesql::StoredTrigger> stored = storesql::storedTriggers(db);
    QStringList differences;
    for (const storesql::Guards::Guard &guard : guards.list()) {
        // Trigger names ignore case in SQLite, hence the lower-case key. For an absent key take()
        // returns a default trigger, whose empty sql is reported below as "missing" and not as
        // "differs".
        const storesql::StoredTrigger trigger = stored.take(guard.name.toLower());
        if (trigger.sql != guard.sql)
            differences << (trigger.sql.isEmpty() ? QStringLiteral("missing ") : QStringLiteral("differs "))
                               + guard.name;
    }
    // Runs after the guards have been taken out; running it earlier would report the guards
    // themselves as extra.
    for (const storesql::StoredTrigger &trigger : stored)
        differences << QStringLiteral("extra ") + trigger.name;
    // QHash has no fixed order, so without the sort a comparison with two or more lines could fail
    // at random. The prefixes sort as differs, extra, missing.
    differences.sort();
    return differences.join(QLatin1Char('\n'));
}

} // namespace

// Holds the two template files that the tests copy from. Tests that do damage work in a
// TempCompany of their own, so the templates stay as initTestCase left them and the order of the
// tests does not matter.
class GuardsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void newBookHoldsEveryGuardAsDeclared();
    void cleanReopeningWritesNothing();
    void openingMendsGuards_data();
    void openingMendsGuards();
    void obsoleteTriggersStayDropped();
    void foreignTriggersAreReportedAndKept();
    void everyTableOfTheBookIsWatched();
    void restoreChecksTheGuards_data();
    void restoreChecksTheGuards();

private:
    // Owns the folder of both templates and so has to live as long as the test object.
    testsupport::TempCompany templates_;
    // Path of the backup inside the folder of templates_; empty until initTestCase has run.
    QString backup_;
};

// Qt Test calls this once, before the other slots. The store is local, so it is closed before a
// test copies book.sqlite.
void GuardsTest::initTestCase()
{
    InvoiceRepository store(templates_.path("book.sqlite"));
    backup_ = templates_.path("backup.sqlite");
    store.backupCompany(backup_);
}

void GuardsTest::newBookHoldsEveryGuardAsDeclared()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Compared while the store is still open: the guards must be in the file as soon as the
    // constructor is done, not when the store closes.
    QCOMPARE(guardDifferences(company.raw(), store.guards()), QString());
    QCOMPARE(store.foreignTriggers(), QStringList());
}

// A sound file is opened without a write: no trigger, no stamp, no row.
void GuardsTest::cleanReopeningWritesNothing()
{
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(templates_.path("book.sqlite"), company.path()));
    const QSqlDatabase raw = company.raw();
    // SQLite raises schema_version with each change of the schema, so a trigger dropped and
    // created again with the same text would still show here.
    const qint64 schema = scalar(raw, QStringLiteral("PRAGMA schema_version")).toLongLong();
    const qint64 data = dataVersion(raw);
    const QByteArray bytes = fileHash(company.path());
    // Two openings, so that a write put off until the second one is noticed too.
    for (int opening = 0; opening < 2; ++opening) {
        InvoiceRepository store(company.path());
    }
    QCOMPARE(dataVersion(raw), data);
    QCOMPARE(scalar(raw, QStringLiteral("PRAGMA schema_version")).toLongLong(), schema);
    QCOMPARE(fileHash(company.path()), bytes);
}

// Each row gives the statements that spoil a sound book and the name of the guard they hit.
void GuardsTest::openingMendsGuards_data()
{
    QTest::addColumn<QStringList>("damage");
    QTest::addColumn<QString>("guard");
    QTest::newRow("a no-op of the same name")
        << QStringList{"DROP TRIGGER journal_lock_UPDATE", noOpLock} << "journal_lock_UPDATE";
    // SQLite treats both spellings as one name, so the guard cannot be created beside this
    // trigger; the one in capitals has to go first.
    QTest::newRow("the same name in capitals")
        << QStringList{"DROP TRIGGER period_events_form",
                       "CREATE TRIGGER PERIOD_EVENTS_FORM BEFORE INSERT ON period_events BEGIN SELECT 1; END"}
        << "period_events_form";
    // A trigger name is unique in the whole database and not per table. Looking for the guard only
    // among the triggers of its own table would miss the one that occupies its name on suppliers.
    QTest::newRow("the same name on another table")
        << QStringList{"DROP TRIGGER bank_match_guard",
                       "CREATE TRIGGER bank_match_guard BEFORE INSERT ON suppliers BEGIN SELECT 1; END"}
        << "bank_match_guard";
    // Nothing stands in the guard's place, so this row covers creating without dropping.
    QTest::newRow("a guard missing, as in a file of an earlier build")
        << QStringList{"DROP TRIGGER item_in_use_DELETE"} << "item_in_use_DELETE";
}

void GuardsTest::openingMendsGuards()
{
    QFETCH(QStringList, damage);
    QFETCH(QString, guard);
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(templates_.path("book.sqlite"), company.path()));
    const QSqlDatabase raw = company.raw();
    testsupport::rawRun(raw, damage);
    // Read after the damage, so that a later change of the number can come only from the opening.
    const qint64 data = dataVersion(raw);
    {
        InvoiceRepository store(company.path());
        // A spoiled trigger under a guard's name is mended in silence; it does not count as
        // another tool's.
        QCOMPARE(store.foreignTriggers(), QStringList());
        QCOMPARE(guardDifferences(raw, store.guards()), QString());
        // Makes sure the name in the row is one of the program's guards. After a rename the row
        // would otherwise go on passing without damaging a guard.
        QVERIFY(store.guards().find(guard));
    }
    // Shows that the mending was committed to the file and is not just visible inside the store.
    QVERIFY(dataVersion(raw) != data);
    // Mended once: the next opening has nothing to write.
    const qint64 mended = dataVersion(raw);
    { InvoiceRepository store(company.path()); }
    QCOMPARE(dataVersion(raw), mended);
}

// Some trigger names are known to the program although they are no longer guards. Opening the book
// drops them without reporting them, and the empty guardDifferences proves that they are gone.
void GuardsTest::obsoleteTriggersStayDropped()
{
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(templates_.path("book.sqlite"), company.path()));
    const QSqlDatabase raw = company.raw();
    testsupport::rawRun(raw, {"CREATE TRIGGER journal_seal BEFORE UPDATE ON journal_entries BEGIN SELECT 1; END",
                              "CREATE TRIGGER payment_validate BEFORE INSERT ON payment_entries BEGIN SELECT 1; END"});
    InvoiceRepository store(company.path());
    QCOMPARE(store.foreignTriggers(), QStringList());
    QCOMPARE(guardDifferences(raw, store.guards()), QString());
}

// Another tool's trigger is the user's to remove: the opening names it and leaves it, and
// no copy carrying it is written.
void GuardsTest::foreignTriggersAreReportedAndKept()
{
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(templates_.path("book.sqlite"), company.path()));
    const QSqlDatabase raw = company.raw();
    testsupport::rawRun(raw, {alteringTrigger, "CREATE TABLE notes(text TEXT)",
                              "CREATE TRIGGER notes_log AFTER INSERT ON notes BEGIN SELECT 1; END"});
    InvoiceRepository store(company.path());
    // notes_log is left out of the report because it sits on a table that is not the program's.
    // guardDifferences reads the triggers of the whole file and so lists both.
    QCOMPARE(store.foreignTriggers(), QStringList{"alter_entries"});
    QCOMPARE(guardDifferences(raw, store.guards()), QString("extra alter_entries\nextra notes_log"));
    // An empty folder of its own for the copy, so the listing below shows whatever the refused
    // backup left behind.
    QDir(company.folder()).mkdir("out");
    QCOMPARE(outcome([&] { store.backupCompany(company.path("out/copy.sqlite")); }),
             QString("invalid_argument: Kopja përmban një rregull të bazës së të dhënave që Veltora nuk e njeh: "
                     "alter_entries."));
    // Hidden entries are included so that a temporary file with a leading dot would be found as
    // well.
    QCOMPARE(QDir(company.path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// A trigger on any table the schema creates is noticed: the program's list of its tables
// leaves none out.
void GuardsTest::everyTableOfTheBookIsWatched()
{
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(templates_.path("book.sqlite"), company.path()));
    const QSqlDatabase raw = company.raw();
    QSqlQuery tables(raw);
    // The name filter leaves out SQLite's internal tables, on which triggers cannot be created.
    QVERIFY(tables.exec("SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite%' ORDER BY name"));
    QStringList probes;
    QStringList statements;
    while (tables.next()) {
        probes << "probe_" + tables.value(0).toString();
        // A DELETE trigger with a constant body names no column, so one text fits tables of
        // different shapes.
        statements << QString("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN SELECT 1; END")
                          .arg(probes.last(), tables.value(0).toString());
    }
    // Ends the SELECT, so that no read is left open on this connection while the triggers are
    // created.
    tables.finish();
    // Protects the test from a query that finds too little: with no tables both lists would be
    // empty and the comparison would pass.
    QVERIFY(probes.size() > 30);
    testsupport::rawRun(raw, statements);
    InvoiceRepository store(company.path());
    probes.sort();
    QCOMPARE(store.foreignTriggers(), probes);
}

// The expected text is the refusal as type and message, or "ok" when the restore has to succeed.
void GuardsTest::restoreChecksTheGuards_data()
{
    QTest::addColumn<QStringList>("damage");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a guard replaced by a no-op")
        << QStringList{"DROP TRIGGER journal_lock_UPDATE", noOpLock}
        << "invalid_argument: Kopja përmban një rregull mbrojtës të ndryshuar: journal_lock_UPDATE.";
    QTest::newRow("a trigger the program does not know")
        << QStringList{alteringTrigger}
        << "invalid_argument: Kopja përmban një rregull të bazës së të dhënave që Veltora nuk e njeh: alter_entries.";
    // The lower user_version excuses old guard texts, as the last row shows, but not a trigger of
    // unknown name.
    QTest::newRow("the same trigger in an older copy")
        << QStringList{"PRAGMA user_version=16", alteringTrigger}
        << "invalid_argument: Kopja përmban një rregull të bazës së të dhënave që Veltora nuk e njeh: alter_entries.";
    // A copy of an earlier build lacks the guards added since; an older version's guards
    // had texts of their own. The restore's opening writes the program's. Such copies
    // carry no manifest of their content.
    const QString earlier = "DROP TABLE backup_manifest";
    // A missing guard passes where a changed one is refused, since the restore can simply add it.
    QTest::newRow("a guard missing") << QStringList{"DROP TRIGGER period_events_form", earlier} << "ok";
    QTest::newRow("an obsolete trigger")
        << QStringList{"CREATE TRIGGER payment_validate BEFORE INSERT ON payment_entries BEGIN SELECT 1; END", earlier}
        << "ok";
    // The same two statements as in the first row, where they are refused. With user_version 16
    // the differing text is accepted and replaced.
    QTest::newRow("an older version's own guard text")
        << QStringList{"PRAGMA user_version=16", "DROP TRIGGER journal_lock_UPDATE", noOpLock, earlier} << "ok";
}

void GuardsTest::restoreChecksTheGuards()
{
    QFETCH(QStringList, damage);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(backup_, company.path("backup.sqlite")));
    testsupport::rawRun(company.raw("backup.sqlite"), damage);
    QDir(company.folder()).mkdir("out");
    QCOMPARE(outcome([&] { restoreCompanyBackup(company.path("backup.sqlite"), company.path("out/new.sqlite")); }),
             expected);
    // A refused restore leaves no new book to look into.
    if (expected != QLatin1String("ok"))
        return;
    // An in-memory store supplies the program's guard list. The restored file is not opened by a
    // store in this test, so the guards found in it were written by the restore itself.
    const InvoiceRepository fresh(QStringLiteral(":memory:"));
    QCOMPARE(guardDifferences(company.raw("out/new.sqlite"), fresh.guards()), QString());
}

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included here,
// after the class.
VELTORA_TEST(GuardsTest)
#include "guards_test.moc"
