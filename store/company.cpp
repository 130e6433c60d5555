#include "store/invoice_repository.h"

#include "store/copy_check.h"
#include "store/file_check.h"
#include "store/sql_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;

// The profile's columns want '' rather than NULL, trimmed.
QString stored(const QString &value)
{
    return storesql::text(value.trimmed());
}

const char *const newFileOnly = "Zgjidhni një skedar të ri. Skedarët ekzistues nuk zëvendësohen.";

// The single value of a statement; a statement that cannot run throws the driver's text.
QVariant single(const QSqlDatabase &db, const QString &sql, bool *found)
{
    QSqlQuery query = storesql::read(db, sql);
    *found = query.next();
    return *found ? query.value(0) : QVariant();
}

// ---- Verification of a copy ----

// What the verification of a copy found, for the check after its migration.
struct Verified {
    int version = 0;
    copycheck::Deferred deferred; // rules that tables or columns of its version lacked
};

// The application id and the data version; returns the version.
int checkHeader(const QSqlDatabase &db, bool allowOlder)
{
    bool found = false;
    const QVariant application = single(db, QStringLiteral("PRAGMA application_id"), &found);
    if (!found || application.toLongLong() != 1447382100)
        throw std::invalid_argument("Skedari nuk është kopje e Veltora.");
    const int version = single(db, QStringLiteral("PRAGMA user_version"), &found).toInt();
    if (!found || !(version == 17 || (allowOlder && version >= 11 && version <= 16)))
        throw std::invalid_argument("Versioni i kopjes nuk mbështetet nga ky version i Veltora.");
    return version;
}

void checkIntegrity(const QSqlDatabase &db)
{
    QSqlQuery integrity = storesql::read(db, QStringLiteral("PRAGMA integrity_check"));
    const bool ok = integrity.next() && integrity.value(0).toString() == QStringLiteral("ok") && !integrity.next();
    if (!ok)
        throw std::invalid_argument("Kopja nuk kaloi kontrollin e integritetit.");
}

void checkLinks(const QSqlDatabase &db)
{
    if (storesql::brokenLink(db))
        throw std::invalid_argument("Kopja ka lidhje të dëmtuara ndërmjet regjistrimeve.");
}

// The core tables, and from version 12 on those of cash, bank and plans.
void checkStructure(const QSqlDatabase &db, int version)
{
    bool found = false;
    if (single(db, QStringLiteral(
            "SELECT COUNT(*) FROM sqlite_schema WHERE type='table' AND name IN ('company_profile',"
            "'invoices','invoice_lines','suppliers','customers','items','accounts','journal_entries',"
            "'journal_lines','payment_entries','warehouses','stock_movements','invoice_stock_events',"
            "'invoice_returns','invoice_return_lines','bank_statement','bank_matches')"), &found).toInt() != 17)
        throw std::invalid_argument("Kopja nuk përmban strukturën e plotë të Veltora.");
    verifyGuards(db, version);
    if (version >= 12 && single(db, QStringLiteral(
            "SELECT COUNT(*) FROM sqlite_schema WHERE type='table' AND name IN ('cash_accounts',"
            "'cash_entries','cash_lines','settlement_groups','settlement_members','schedules',"
            "'schedule_occurrences','cash_bank_matches','schedule_allocations')"), &found).toInt() != 9)
        throw std::invalid_argument("Mungon struktura e arkës, bankës ose planeve.");
}

// The subsystems' verifiers, each with the version that brought its tables, in this order.
const std::pair<int, void (*)(const QSqlDatabase &)> subjects[] = {
    {13, verifyEvidenceIntegrity},
    {14, verifyPeriodHistory},
    {15, verifyExternalInvoiceData},
    {16, verifyPurchaseVatData},
};

// One subsystem's verifier, where the copy has its tables and the same books have not
// passed it before at a version `done`.
void checkSubject(const QSqlDatabase &db, int subject, int version, int done = 0)
{
    const auto &[since, check] = subjects[subject];
    if (version >= since && done < since)
        check(db);
}

void checkSubjects(const QSqlDatabase &db, int version, int done)
{
    for (int subject = 0; subject < int(std::size(subjects)); ++subject)
        checkSubject(db, subject, version, done);
}

// The check of a copy before it is written or restored: its file, its links, its
// structure, the subsystems' records and the rules of the books. They read the copy side
// by side; the first refusal in this order is the one reported.
Verified verify(const QSqlDatabase &db, bool allowOlder)
{
    Verified verified{checkHeader(db, allowOlder), {}};
    std::vector<std::function<void(const QSqlDatabase &)>> checks = {
        checkIntegrity,
        checkLinks,
        [&](const QSqlDatabase &copy) { checkStructure(copy, verified.version); },
    };
    for (int i = 0; i < int(std::size(subjects)); ++i)
        checks.push_back([&, i](const QSqlDatabase &copy) { checkSubject(copy, i, verified.version); });
    checks.push_back([&](const QSqlDatabase &copy) { verified.deferred = copycheck::checkRules(copy); });
    checks.push_back(copycheck::checkPartyKeys);
    copycheck::sideBySide(db, int(checks.size()), [&](int i, const QSqlDatabase &copy) { checks[std::size_t(i)](copy); });
    return verified;
}

// The migrated copy of a verified backup holds the backup's rows, and the store's opening
// that migrated it checked its file and its links: what is left is what the backup's own
// version could not show. The whole-file checks are not repeated.
void verifyMigrated(const QSqlDatabase &db, const Verified &backup)
{
    const int version = checkHeader(db, false);
    checkStructure(db, version);
    checkSubjects(db, version, backup.version);
    copycheck::checkRules(db, &backup.deferred);
}

// ---- Targets and staging ----

// Something at the path, a broken link included (QFileInfo::exists follows links).
bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The target names a file in a folder that exists.
QFileInfo targetFile(const QString &target)
{
    const QFileInfo info(target);
    if (target.trimmed().isEmpty() || info.fileName().isEmpty())
        throw std::invalid_argument(newFileOnly);
    if (!QDir(info.absolutePath()).exists())
        throw std::invalid_argument("Dosja e zgjedhur nuk ekziston.");
    return info;
}

// Nothing is at the target, nor a companion of a database file of its name.
void requireNewFile(const QString &target)
{
    if (occupied(target) || occupied(target + QStringLiteral("-wal")) || occupied(target + QStringLiteral("-journal"))
        || occupied(target + QStringLiteral("-shm")))
        throw std::invalid_argument(newFileOnly);
}

const char *const stagingPrefix = ".veltora-copy-";
const char *const stagingLock = "lock";

// Nothing in the folder, nor the folder itself, changed within the last hour.
bool untouchedForAnHour(const QString &path)
{
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    if (QFileInfo(path).lastModified().toUTC() > hourAgo)
        return false;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::all_of(entries.begin(), entries.end(),
                       [&](const QFileInfo &entry) { return entry.lastModified().toUTC() <= hourAgo; });
}

// A staging folder that an interrupted backup or restore left: its lock names a process of
// this machine that no longer runs, or it has no readable lock (a version that kept none,
// an end before the lock was written) and nothing in it changed for an hour. The folder of
// a running operation, of this process or another, is locked and stays, however long it
// takes; a lock taken on another machine (a shared folder) is never broken.
bool stale(const QString &path)
{
    const QString lockPath = QDir(path).filePath(QLatin1String(stagingLock));
    if (QFileInfo::exists(lockPath)) {
        QLockFile lock(lockPath);
        lock.setStaleLockTime(0); // stale only when its process is gone, never by age
        if (lock.tryLock(0)) {
            lock.unlock();
            return true;
        }
        qint64 pid = 0;
        QString host;
        QString application;
        if (lock.getLockInfo(&pid, &host, &application))
            return false;
    }
    return untouchedForAnHour(path);
}

void removeStale(const QString &folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({QLatin1String(stagingPrefix) + QLatin1Char('*')},
                                            QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        if (stale(dir.filePath(name)))
            QDir(dir.filePath(name)).removeRecursively();
}

// A staging folder ".veltora-copy-XXXXXX" in the target's folder, made once the stale ones
// there are gone; locked while it lives and removed with everything in it on every way out.
class Staging {
public:
    Staging(const QString &folder, const char *failure)
    {
        removeStale(folder);
        dir_.emplace(QDir(folder).filePath(QLatin1String(stagingPrefix) + QStringLiteral("XXXXXX")));
        if (!dir_->isValid())
            throw std::runtime_error(failure);
        lock_ = std::make_unique<QLockFile>(dir_->filePath(QLatin1String(stagingLock)));
        if (!lock_->tryLock(0))
            throw std::runtime_error(failure);
    }

    QString file(const QString &name) const { return dir_->filePath(name); }

private:
    std::optional<QTemporaryDir> dir_;
    std::unique_ptr<QLockFile> lock_; // released before the folder goes
};

// VACUUM INTO fails while any statement of the connection is active: the query ends here.
void vacuumInto(const QSqlDatabase &source, const QString &path)
{
    QSqlQuery vacuum = prepare(source, QStringLiteral("VACUUM INTO ?"), {path});
    run(vacuum);
}

// A copy of the source's file byte for byte, on disk before it is used. The source's read
// lock is held meanwhile, so that no writer changes the file midway; a file in WAL mode,
// whose newest pages may be in its log, is copied by SQLite instead.
void copyFile(const QSqlDatabase &source, const QString &copy)
{
    const char *const failure = "Nuk mund të krijohet kopja e përkohshme.";
    QFile in(source.databaseName());
    {
        storesql::Transaction read(source, storesql::Transaction::Mode::Deferred);
        QSqlQuery lock = storesql::read(source, QStringLiteral("SELECT COUNT(*) FROM sqlite_schema"));
        lock.next();
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(failure);
        // Bytes 18 and 19 of the header are 2 in WAL mode.
        if (in.peek(20).mid(18) != QByteArrayLiteral("\x02\x02")) {
            QSaveFile out(copy);
            if (!out.open(QIODevice::WriteOnly))
                throw std::runtime_error(failure);
            QByteArray block;
            while (!(block = in.read(8 << 20)).isEmpty())
                if (out.write(block) != block.size())
                    throw std::runtime_error(failure);
            if (!in.atEnd() || !out.commit())
                throw std::runtime_error(failure);
            return;
        }
    }
    vacuumInto(source, copy);
}

// A rename within the folder never replaces a file that appeared meanwhile.
void publish(const QString &copy, const QString &target)
{
    requireNewFile(target);
    if (!QFile::rename(copy, QFileInfo(target).absoluteFilePath()))
        throw std::runtime_error("Kopja e kontrolluar nuk u ruajt te skedari i zgjedhur.");
}

// Writes a verified copy of the source's books to a new file at the target; the copy
// records the sum of its content.
void snapshot(const QSqlDatabase &source, const QString &target)
{
    const QFileInfo info = targetFile(target);
    requireNewFile(target);
    const Staging staging(info.absolutePath(), "Nuk mund të krijohet kopja e përkohshme.");
    const QString copy = staging.file(QStringLiteral("snapshot.sqlite"));
    vacuumInto(source, copy);
    QString sum;
    {
        copycheck::Connection check;
        check.open(copy);
        // The sum is taken while the copy is checked; a refusal of the check comes first.
        copycheck::sideBySide(check.db(), 2, [&](int i, const QSqlDatabase &copy) {
            if (i == 0)
                verify(copy, false);
            else
                sum = copycheck::contentSum(copy);
        });
    }
    {
        copycheck::Connection manifest;
        manifest.open(copy, true);
        copycheck::writeManifest(manifest.db(), sum);
    }
    publish(copy, target);
}

} // namespace

QString CompanyProfile::heading() const
{
    QStringList parts;
    if (!name.isEmpty())
        parts << name;
    if (!taxId.isEmpty())
        parts << QStringLiteral("NIPT: ") + taxId;
    for (const QString *part : {&address, &email, &phone})
        if (!part->isEmpty())
            parts << *part;
    return parts.join(QStringLiteral("  |  "));
}

void InvoiceRepository::initializeCompanySchema()
{
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS company_profile(id INTEGER PRIMARY KEY CHECK(id=1),name TEXT NOT NULL,tax_id TEXT NOT NULL,address TEXT NOT NULL,email TEXT NOT NULL,phone TEXT NOT NULL)"));
    copycheck::dropManifest(db);
}

CompanyProfile InvoiceRepository::companyProfile() const
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT name,tax_id,address,email,phone FROM company_profile WHERE id=1"));
    run(query);
    CompanyProfile profile;
    if (query.next()) {
        profile.name = query.value(0).toString();
        profile.taxId = query.value(1).toString();
        profile.address = query.value(2).toString();
        profile.email = query.value(3).toString();
        profile.phone = query.value(4).toString();
    }
    return profile;
}

void InvoiceRepository::saveCompanyProfile(const CompanyProfile &profile)
{
    // Limits apply to the text as given, before trimming.
    if (profile.name.trimmed().isEmpty() || profile.name.size() > 160 || profile.taxId.size() > 40
        || profile.address.size() > 500 || profile.email.size() > 160 || profile.phone.size() > 60)
        throw std::invalid_argument("Plotësoni emrin dhe kontrolloni gjatësinë e fushave.");
    QSqlQuery insert = prepare(db, QStringLiteral("INSERT OR REPLACE INTO company_profile VALUES(1,?,?,?,?,?)"),
                               {stored(profile.name), stored(profile.taxId), stored(profile.address),
                                stored(profile.email), stored(profile.phone)});
    run(insert);
}

void InvoiceRepository::backupCompany(const QString &path) const
{
    snapshot(db, path);
}

void restoreCompanyBackup(const QString &backupPath, const QString &targetPath)
{
    copycheck::Connection backup;
    backup.open(backupPath);
    checkHeader(backup.db(), true);
    // What is checked is the staged copy, which becomes the target in one rename; whether the
    // target is free is asked once the copy is ready.
    const QFileInfo target = targetFile(targetPath);
    const Staging staging(target.absolutePath(), "Dosja e migrimit nuk u krijua.");
    const QString copy = staging.file(QStringLiteral("restored.sqlite"));
    copyFile(backup.db(), copy);
    Verified verified;
    {
        copycheck::Connection check;
        check.open(copy);
        // The recorded sum is checked while the copy is; a refusal of the check comes first.
        copycheck::sideBySide(check.db(), 2, [&](int i, const QSqlDatabase &db) {
            if (i == 0)
                verified = verify(db, true);
            else
                copycheck::checkManifest(db);
        });
    }
    {
        copycheck::Connection books;
        books.open(copy, true);
        copycheck::dropManifest(books.db());
    }
    {
        // Opening migrates an older copy, checking its file and links again once it has
        // written them; a current one that needs nothing mended is left as checked.
        InvoiceRepository restored(copy, InvoiceRepository::CheckedFile{});
    }
    {
        copycheck::Connection check;
        check.open(copy);
        verifyMigrated(check.db(), verified);
    }
    publish(copy, targetPath);
}
