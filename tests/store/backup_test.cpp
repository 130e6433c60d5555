/*
 * Tests writing a company's books to one backup file and restoring such a file into a new one, on
 * real files in temporary folders. One set of books is filled and backed up before the first test,
 * and tests that alter a file do so on a copy in a folder of their own. Refusals are compared as
 * text through outcome, often with a listing of the folder before and after, so a leftover entry
 * fails a test as surely as a wrong message. The last tests follow the staging folders that a
 * backup works in, down to one left by a killed process.
 */
#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/period_history.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

using testsupport::outcome;
using testsupport::scalar;

namespace {

// Backup and restore refuse a taken target with the same words. The part before the colon is the
// kind of exception, which outcome puts in front of the message.
const QString newFileOnly = "invalid_argument: Zgjidhni një skedar të ri. Skedarët ekzistues nuk zëvendësohen.";
const QString noFolder = "invalid_argument: Dosja e zgjedhur nuk ekziston.";

// Every entry of a folder, hidden ones included.
QStringList entries(const QString &folder)
{
    // Sorting by name lets two listings be compared directly. QDir::System is needed for the
    // broken link of backupRefusesTargets: without it Qt leaves links to nowhere out of the list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The staging folders of backups and restores in a folder.
QStringList staging(const QString &folder)
{
    // The name begins with a dot, so without QDir::Hidden the list would be empty on Unix and the
    // checks for leftovers would prove nothing.
    return QDir(folder).entryList({".veltora-copy-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets the modification time of the entries of a folder, then of the folder itself, back.
void age(const QString &folder, std::chrono::hours hours)
{
    // One instant is taken for all entries, so that they end up equally old; 0 hours means just
    // now.
    const auto then = std::filesystem::file_time_type::clock::now() - hours;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        std::filesystem::last_write_time(QDir(folder).filePath(name).toStdString(), then);
    // Adding a file to a folder renews the folder's own time, so age must be called after the last
    // file has been put in.
    std::filesystem::last_write_time(folder.toStdString(), then);
}

// A file that can't be opened gives an empty array, which never equals a real SHA-256 digest of 32
// bytes.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Only builds the draft and saves nothing. Two calls with one number give two equal sales, which
// is how fillBooks gets its possible duplicate.
InvoiceDraft sale(const QString &number)
{
    InvoiceDraft draft;
    draft.direction = InvoiceDirection::Sale;
    draft.number = number;
    draft.supplier = "Klienti";
    draft.nipt = "K12345678A";
    draft.date = draft.dueDate = QDate(2024, 1, 15);
    draft.lines = {testsupport::invoiceLine(1000, 10000, 2000)};
    return draft;
}

// Books with something for every verifier: a posted purchase with its VAT review and a
// document, a sale kept beside a possible duplicate with a stored decision, and a close.
void fillBooks(testsupport::TempCompany &company, const QString &name)
{
    // Order matters here: the duplicate check needs the first sale stored, the evidence needs the
    // purchase's id, and the close comes last because the invoices are dated 15 January, inside
    // the range it closes.
    InvoiceRepository store(company.path(name));
    store.saveCompanyProfile(CompanyProfile{"Firma", "L12345678B", "", "", ""});
    InvoiceDraft purchase = testsupport::savedInvoice(store, InvoiceDirection::Purchase, "B-1", QDate(2024, 1, 15),
                                                      {testsupport::invoiceLine(2000, 5000, 2000)});
    store.postInvoice(purchase, PostingOptions{});
    InvoiceDraft first = sale("S-1");
    store.save(first, {});
    InvoiceDraft second = sale("S-1");
    store.save(second, {store.checkInvoiceDuplicates(second).signature, "Dy dërgesa të ndryshme"});
    // backupRefusesDamagedBooks later replaces this content with one of the same length, so the
    // two texts belong together.
    const QString scan = company.write("skan.pdf", "%PDF-1.4\nfatura");
    store.attachEvidence({"invoice", purchase.id}, scan, "original", {}, {});
    testsupport::rawRun(company.raw(name), {testsupport::periodEvent(
                                               0, "close", "2024-01-31", testsupport::storedReview("2024-01-31", 0))});
}

} // namespace

// Qt Test calls initTestCase before the other slots and feeds a test from the slot of the same
// name ending in _data. The members are shared by all tests, so a test that changes a file must
// copy it out of prepared_ first.
class BackupTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void backupRefusesTargets_data();
    void backupRefusesTargets();
    void backupWritesOneVerifiedFile();
    void backupOfMemoryBooks();
    void backupRefusesDamagedBooks();
    void restoreRefusesCopies_data();
    void restoreRefusesCopies();
    void restoreWritesAMigratedCopy();
    void olderCopyRestoresAndPassesEveryCheck();
    void restoreOntoAnExistingFileLeavesEverything();
    void staleStagingIsSwept_data();
    void staleStagingIsSwept();
    void interruptedBackupLeavesNothingBehind();

private:
    testsupport::TempCompany prepared_; // the filled books and their backup
    QString backup_;
};

// fillBooks has closed its own store by the time it returns, so the backup is made from a file
// opened afresh, including the close that was written past the store.
void BackupTest::initTestCase()
{
    fillBooks(prepared_, "books.sqlite");
    InvoiceRepository store(prepared_.path("books.sqlite"));
    backup_ = prepared_.path("backup.sqlite");
    store.backupCompany(backup_);
}

void BackupTest::backupRefusesTargets_data()
{
    QTest::addColumn<QString>("prepare"); // what lies at or beside the target before
    QTest::addColumn<QString>("target");  // relative to the folder; "" is the folder itself
    QTest::addColumn<QString>("expected");
    QTest::newRow("an existing file") << "file" << "copy.sqlite" << newFileOnly;
    // SQLite finds side files by the name of the database, so a stray -wal or -journal could be
    // taken as belonging to a new file of that name. The target counts as taken even when only
    // such a file is there.
    QTest::newRow("only a -wal beside it") << "-wal" << "copy.sqlite" << newFileOnly;
    QTest::newRow("only a -journal beside it") << "-journal" << "copy.sqlite" << newFileOnly;
    QTest::newRow("only a -shm beside it") << "-shm" << "copy.sqlite" << newFileOnly;
    // QFile::exists follows links and reports false for a broken one, so a plain existence test
    // would miss this row.
    QTest::newRow("a broken link") << "link" << "copy.sqlite" << newFileOnly;
    QTest::newRow("a folder") << "folder" << "copy.sqlite" << newFileOnly;
    QTest::newRow("a blank path") << "" << "  " << newFileOnly;
    QTest::newRow("a path ending in a separator") << "" << "" << newFileOnly;
    QTest::newRow("a missing folder") << "" << "missing/copy.sqlite" << noFolder;
    // notes.txt is written into the folder for every row; only this one uses it as if it were a
    // folder.
    QTest::newRow("a file as the folder") << "" << "notes.txt/copy.sqlite" << noFolder;
}

void BackupTest::backupRefusesTargets()
{
    QFETCH(QString, prepare);
    QFETCH(QString, target);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(prepared_.path("books.sqlite"), company.path()));
    QVERIFY(QDir(company.folder()).mkdir("out"));
    const QString out = company.path("out");
    company.write("out/notes.txt", "shënime");
    // Three cases: "  " is passed on as it is, "" becomes the folder with a separator at its end,
    // and "copy.sqlite" becomes a path inside the folder.
    const QString path = target.trimmed().isEmpty() && !target.isEmpty() ? target : out + "/" + target;
    if (prepare == "file")
        company.write("out/" + target, "e vjetra");
    else if (prepare.startsWith('-'))
        company.write("out/" + target + prepare, "");
    else if (prepare == "link")
        QVERIFY(QFile::link(out + "/nowhere.sqlite", path));
    else if (prepare == "folder")
        QVERIFY(QDir().mkdir(path));
    // Taken once the obstacle is in place. The books lie one folder up, so side files of the open
    // store can't appear in this listing.
    const QStringList before = entries(out);
    InvoiceRepository store(company.path());
    QCOMPARE(outcome([&] { store.backupCompany(path); }), expected);
    QCOMPARE(entries(out), before);
    // The listing compares names only; the hash shows that the old file's content was not
    // overwritten either.
    if (prepare == "file")
        QCOMPARE(fileHash(path), QCryptographicHash::hash("e vjetra", QCryptographicHash::Sha256));
}

void BackupTest::backupWritesOneVerifiedFile()
{
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(prepared_.path("books.sqlite"), company.path()));
    InvoiceRepository store(company.path());
    QDir(company.folder()).mkdir("out");
    const QString out = company.path("out");
    store.backupCompany(out + "/kopja.sqlite");
    // A single entry means that no staging folder and no side file stayed behind. The listing has
    // to come before the copy is opened below, as a connection may create side files of its own.
    QCOMPARE(entries(out), QStringList{"kopja.sqlite"});
    const QSqlDatabase copy = company.raw("out/kopja.sqlite");
    QCOMPARE(scalar(copy, "PRAGMA user_version").toInt(), 17);
    // Restoring depends on this mark: restoreRefusesCopies sets it to 0 and the file is then
    // refused as no copy at all.
    QCOMPARE(scalar(copy, "PRAGMA application_id").toLongLong(), 1447382100LL);
    for (const char *table : {"invoices", "journal_entries", "purchase_vat_reviews", "invoice_duplicate_reviews",
                              "evidence_attachments", "period_events"})
        QCOMPARE(testsupport::rowCount(copy, table), testsupport::rowCount(company.raw(), table));
    // Equal counts would also hold for two empty tables, so this pins the count to the one
    // document fillBooks attached.
    QCOMPARE(testsupport::rowCount(copy, "evidence_attachments"), 1);
    // The books themselves are left as they were and stay usable.
    QCOMPARE(store.list().size(), size_t(3));
}

// Books in memory have no file that could be copied and are visible only to their own connection,
// so the backup must read them through the open store.
void BackupTest::backupOfMemoryBooks()
{
    testsupport::TempCompany company;
    InvoiceRepository store(":memory:");
    testsupport::savedInvoice(store, InvoiceDirection::Purchase, "M-1", QDate(2024, 1, 15),
                              {testsupport::invoiceLine(1000, 100, 0)});
    store.backupCompany(company.path("memory.sqlite"));
    QCOMPARE(entries(company.folder()), QStringList{"memory.sqlite"});
    QCOMPARE(scalar(company.raw("memory.sqlite"), "SELECT number FROM invoices").toString(), QString("M-1"));
}

void BackupTest::backupRefusesDamagedBooks()
{
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(prepared_.path("books.sqlite"), company.path()));
    // The trigger goes first so that it can't stop the update. Only the case of the last letter
    // changes and the length stays the same, so the damage shows only when the content is checked
    // against its stored digest.
    testsupport::rawRun(company.raw(), {"DROP TRIGGER evidence_preserve_update",
                                        "UPDATE evidence_attachments SET content=CAST('%PDF-1.4\nfaturA' AS BLOB)"});
    InvoiceRepository store(company.path());
    // The target lies beside the books this time, so the listing waits until the store is open and
    // its side files, if there are any, are counted on both sides.
    const QStringList before = entries(company.folder());
    QCOMPARE(outcome([&] { store.backupCompany(company.path("kopja.sqlite")); }),
             QString("runtime_error: Dokumenti nuk kaloi kontrollin e integritetit. Përdorni një kopje të kontrolluar."));
    QCOMPARE(entries(company.folder()), before);
}

// The rows go from the file's marks through its structure to the meaning of its records. Each
// damages one thing, so the message tells which check caught it.
void BackupTest::restoreRefusesCopies_data()
{
    QTest::addColumn<QStringList>("damage"); // run on a copy of the backup
    QTest::addColumn<QString>("expected");
    QTest::newRow("a plain SQLite file") << QStringList{"PRAGMA application_id=0"}
                                         << "invalid_argument: Skedari nuk është kopje e Veltora.";
    const QString version = "invalid_argument: Versioni i kopjes nuk mbështetet nga ky version i Veltora.";
    QTest::newRow("version 10") << QStringList{"PRAGMA user_version=10"} << version;
    // One above the 17 that a new backup carries. An older version is not refused as such:
    // olderCopyRestoresAndPassesEveryCheck restores a file of version 12.
    QTest::newRow("version 18") << QStringList{"PRAGMA user_version=18"} << version;
    // An index whose stored definition no longer matches its entries, as a damaged page would.
    QTest::newRow("a damaged index")
        << QStringList{"PRAGMA writable_schema=ON",
                       "UPDATE sqlite_schema SET sql='CREATE INDEX invoices_by_date ON invoices(number,direction,total)' "
                       "WHERE name='invoices_by_date'"}
        << "invalid_argument: Kopja nuk kaloi kontrollin e integritetit.";
    // Dropping a table leaves a sound SQLite file, so only a comparison with the expected
    // structure can find this.
    QTest::newRow("a core table dropped") << QStringList{"DROP TABLE bank_matches"}
                                          << "invalid_argument: Kopja nuk përmban strukturën e plotë të Veltora.";
    QTest::newRow("a cash table dropped") << QStringList{"DROP TABLE schedule_allocations"}
                                          << "invalid_argument: Mungon struktura e arkës, bankës ose planeve.";
    // SQLite's integrity_check does not report broken foreign keys, so these need a check of their
    // own. Enforcement is switched off to let in a line whose invoice does not exist.
    QTest::newRow("an orphan line")
        << QStringList{"PRAGMA foreign_keys=OFF",
                       "INSERT INTO invoice_lines(invoice_id,position,description,quantity,unit_price,discount,vat) "
                       "VALUES('missing',0,'Rresht',1000,100,0,0)"}
        << "invalid_argument: Kopja ka lidhje të dëmtuara ndërmjet regjistrimeve.";
    // Only the letter case of the digest changes, so a comparison that ignored case would let this
    // copy through.
    QTest::newRow("an altered document")
        << QStringList{"DROP TRIGGER evidence_preserve_update",
                       "UPDATE evidence_attachments SET sha256=upper(sha256)"}
        << "runtime_error: Dokumenti nuk kaloi kontrollin e integritetit. Përdorni një kopje të kontrolluar.";
    // The review holds nothing but the acknowledged flag, where fillBooks stores the full result
    // of storedReview. With the triggers gone the row can be written, so the restore has to judge
    // it by its content.
    QTest::newRow("a crafted close")
        << QStringList{"DROP TRIGGER period_events_insert", "DROP TRIGGER period_events_form",
                       testsupport::periodEvent(1, "close", "2024-02-29", QJsonObject{{"acknowledged", true}})}
        << "runtime_error: Kontrollet e ruajtura të mbylljes janë të pavlefshme.";
    QTest::newRow("an altered duplicate review")
        << QStringList{"DROP TRIGGER duplicate_reviews_UPDATE",
                       "UPDATE invoice_duplicate_reviews SET snapshot=snapshot||' '"}
        << "runtime_error: Historia e shqyrtimit të dublikatave nuk kaloi kontrollin e integritetit.";
    // Net and cost rise together, so comparing just these two with each other would not show the
    // change.
    QTest::newRow("an altered VAT review")
        << QStringList{"DROP TRIGGER purchase_vat_lines_UPDATE",
                       "UPDATE purchase_vat_lines SET net=net+1,cost=cost+1"}
        << "runtime_error: Shumat e ruajtura të TVSH-së nuk kaluan kontrollin.";
}

void BackupTest::restoreRefusesCopies()
{
    QFETCH(QStringList, damage);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(backup_, company.path("backup.sqlite")));
    testsupport::rawRun(company.raw("backup.sqlite"), damage);
    QDir(company.folder()).mkdir("out");
    QCOMPARE(outcome([&] { restoreCompanyBackup(company.path("backup.sqlite"), company.path("out/new.sqlite")); }),
             expected);
    // The target has a folder to itself, so an empty listing proves that neither a new file nor a
    // staging folder survived the refusal.
    QCOMPARE(entries(company.path("out")), QStringList());
}

void BackupTest::restoreWritesAMigratedCopy()
{
    testsupport::TempCompany company;
    const QByteArray before = fileHash(backup_);
    restoreCompanyBackup(backup_, company.path("new.sqlite"));
    // The restore may read the backup but must not write to it, not even to bring it to the
    // current version.
    QCOMPARE(fileHash(backup_), before);
    QCOMPARE(entries(company.folder()), QStringList{"new.sqlite"});
    InvoiceRepository restored(company.path("new.sqlite"));
    // The three are the purchase B-1 and the two sales numbered S-1.
    QCOMPARE(restored.list().size(), size_t(3));
    QCOMPARE(restored.closedThrough(), QDate(2024, 1, 31));
    QCOMPARE(testsupport::rowCount(company.raw("new.sqlite"), "evidence_attachments"), 1);

    QCOMPARE(outcome([&] { restoreCompanyBackup(company.path("none.sqlite"), company.path("other.sqlite")); }),
             QString("invalid_argument: Skedari i kopjes nuk u gjet."));
    company.write("text.sqlite", "this is no database at all, just some text to read");
    // Only the beginning is compared, as the message may go on with details.
    QVERIFY(outcome([&] { restoreCompanyBackup(company.path("text.sqlite"), company.path("other.sqlite")); })
                .startsWith("runtime_error: Skedari nuk është libër i Veltora: nuk është bazë të dhënash"));
    QVERIFY(!QFile::exists(company.path("other.sqlite")));
}

void BackupTest::olderCopyRestoresAndPassesEveryCheck()
{
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(backup_, company.path("old.sqlite")));
    // A file of user version 12 knows neither documents nor the period history.
    const QSqlDatabase old = company.raw("old.sqlite");
    QStringList statements;
    QSqlQuery triggers(old);
    QVERIFY(triggers.exec("SELECT name FROM sqlite_schema WHERE type='trigger' AND name LIKE 'period%'"));
    while (triggers.next())
        statements << "DROP TRIGGER " + triggers.value(0).toString();
    // SQLite refuses to drop things while a SELECT is still open on the same connection, so the
    // names are collected first and the query is finished before rawRun.
    triggers.finish();
    // The triggers go before the tables: a table takes its own triggers with it, and a later DROP
    // TRIGGER for one of them would fail.
    testsupport::rawRun(old, statements + QStringList{"DROP TABLE evidence_attachments", "DROP TABLE period_events",
                                                      "DROP TABLE backup_manifest", "PRAGMA user_version=12"});
    restoreCompanyBackup(company.path("old.sqlite"), company.path("new.sqlite"));
    const QSqlDatabase restored = company.raw("new.sqlite");
    QCOMPARE(scalar(restored, "PRAGMA user_version").toInt(), 17);
    // One entry is expected for each name. The third falls under the period% triggers dropped
    // above, so the restore must bring back triggers as well as tables.
    QCOMPARE(scalar(restored, "SELECT COUNT(*) FROM sqlite_schema WHERE name IN "
                              "('evidence_attachments','period_events','period_payment_entries_insert')").toInt(), 3);
    // The restored file is a current one: restoring it again runs every check.
    QCOMPARE(outcome([&] { restoreCompanyBackup(company.path("new.sqlite"), company.path("again.sqlite")); }),
             QString("ok"));
}

void BackupTest::restoreOntoAnExistingFileLeavesEverything()
{
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(backup_, company.path("backup.sqlite")));
    const QByteArray backupBefore = fileHash(company.path("backup.sqlite"));
    company.write("taken.sqlite", "e zënë");
    const QStringList before = entries(company.folder());
    QCOMPARE(outcome([&] { restoreCompanyBackup(company.path("backup.sqlite"), company.path("taken.sqlite")); }),
             newFileOnly);
    QCOMPARE(entries(company.folder()), before);
    QCOMPARE(fileHash(company.path("backup.sqlite")), backupBefore);
    QCOMPARE(fileHash(company.path("taken.sqlite")), QCryptographicHash::hash("e zënë", QCryptographicHash::Sha256));
    // The target rules come after the copy's own checks.
    testsupport::rawRun(company.raw("backup.sqlite"), {"PRAGMA user_version=18"});
    // Both faults are present now, a version that is too new and a target that is taken, and the
    // version is the one reported.
    QCOMPARE(outcome([&] { restoreCompanyBackup(company.path("backup.sqlite"), company.path("taken.sqlite")); }),
             QString("invalid_argument: Versioni i kopjes nuk mbështetet nga ky version i Veltora."));
}

void BackupTest::staleStagingIsSwept_data()
{
    QTest::addColumn<QString>("lock");  // "held" by this process, "unreadable", or none
    QTest::addColumn<int>("hoursAgo");  // since anything in the folder changed
    QTest::addColumn<bool>("swept");
    // The lock file is aged as well, past the 30 seconds after which QLockFile by default may take
    // a lock for stale. Age alone must not decide while the owner still runs.
    QTest::newRow("locked by a running backup, for long") << "held" << 2 << false;
    // A fresh folder without a lock may belong to a backup that has only just made it, so it is
    // left alone.
    QTest::newRow("without a lock, fresh") << "" << 0 << false;
    QTest::newRow("without a lock, untouched for two hours") << "" << 2 << true;
    // An empty lock file names no owner, so age decides, just as it does without a lock.
    QTest::newRow("with an unreadable lock, fresh") << "unreadable" << 0 << false;
    QTest::newRow("with an unreadable lock, untouched for two hours") << "unreadable" << 2 << true;
}

void BackupTest::staleStagingIsSwept()
{
    QFETCH(QString, lock);
    QFETCH(int, hoursAgo);
    QFETCH(bool, swept);
    testsupport::TempCompany company;
    QVERIFY(QDir(company.folder()).mkdir(".veltora-copy-abc123"));
    const QString left = company.path(".veltora-copy-abc123");
    company.write(".veltora-copy-abc123/snapshot.sqlite", "një kopje e plotë e librave");
    // Declared outside the branch so that the lock is held through the backup below; its
    // destructor would release it.
    std::unique_ptr<QLockFile> held;
    if (lock == "held") {
        held = std::make_unique<QLockFile>(left + "/lock");
        QVERIFY(held->tryLock(0));
    } else if (lock == "unreadable") {
        company.write(".veltora-copy-abc123/lock", "");
    }
    // Comes after the snapshot and the lock have been written, since either would make the folder
    // fresh again.
    age(left, std::chrono::hours(hoursAgo));
    InvoiceRepository store(":memory:");
    store.backupCompany(company.path("kopja.sqlite"));
    // The backup's own staging folder must be gone in every row, so at most the one planted here
    // may remain.
    QCOMPARE(staging(company.folder()), swept ? QStringList() : QStringList{".veltora-copy-abc123"});
    QVERIFY(QFile::exists(company.path("kopja.sqlite")));
}

void BackupTest::interruptedBackupLeavesNothingBehind()
{
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(prepared_.path("books.sqlite"), company.path()));
    QVERIFY(QDir(company.folder()).mkdir("out"));
    const QString out = company.path("out");
    // The child is killed as soon as a staging folder holds its lock, until one outlives it.
    const auto locked = [&] {
        const QStringList folders = staging(out);
        return std::any_of(folders.begin(), folders.end(), [&](const QString &name) {
            qint64 pid = 0;
            QString host;
            QString application;
            // getLockInfo succeeds only when the lock file can be read with its owner in it, so
            // the child is known to be inside its backup.
            return QLockFile(out + "/" + name + "/lock").getLockInfo(&pid, &host, &application);
        });
    };
    QStringList left;
    // A kill can come too late, after the child has cleaned up, so the attempt is repeated up to
    // 20 times until a folder is left.
    for (int attempt = 0; attempt < 20 && left.isEmpty(); ++attempt) {
        QProcess child;
        child.start(QStringLiteral(VELTORA_BOOK_WRITER), {"backup", company.path(), out});
        QVERIFY(child.waitForStarted(5000));
        QElapsedTimer clock;
        clock.start();
        while (!locked() && clock.elapsed() < 10000)
            QThread::usleep(100);
        // On Unix this is SIGKILL: no destructor runs in the child, so its staging folder and lock
        // stay on disk. The wait below makes sure it has ended before the folder is listed.
        child.kill();
        QVERIFY(child.waitForFinished(5000));
        left = staging(out);
    }
    // Without a leftover the checks below would pass without testing anything, so that case fails.
    QVERIFY2(!left.isEmpty(), "no kill fell inside a backup");
    InvoiceRepository store(company.path());
    store.backupCompany(out + "/after.sqlite");
    // The leftover is fresh, yet it is swept at once: its lock names a process that no longer
    // runs, so the age limit of staleStagingIsSwept does not apply.
    QCOMPARE(staging(out), QStringList());
    QCOMPARE(outcome([&] { restoreCompanyBackup(out + "/after.sqlite", company.path("restored.sqlite")); }),
             QString("ok"));
}

// A Q_OBJECT class defined in a source file needs moc's output included after it, or its
// meta-object is missing at link time.
VELTORA_TEST(BackupTest)
#include "backup_test.moc"
