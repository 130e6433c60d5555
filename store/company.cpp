#include "store/invoice_repository.h"

#include "store/file_check.h"
#include "store/sql_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>
#include <stdexcept>

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;

// The profile's columns want '' rather than NULL, trimmed.
QString stored(const QString &value)
{
    return storesql::text(value.trimmed());
}

// A short-lived extra connection, closed and removed from the registry on every way out.
struct ReadOnlyDb {
    QString name = QUuid::createUuid().toString(QUuid::WithBraces);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);

    ReadOnlyDb() = default;
    ReadOnlyDb(const ReadOnlyDb &) = delete;
    ReadOnlyDb &operator=(const ReadOnlyDb &) = delete;
    ~ReadOnlyDb()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    // Opens the file read-only; the copy's own schema may run no unsafe function.
    void open(const QString &path)
    {
        if (!QFileInfo(path).isFile())
            throw std::invalid_argument("Skedari i kopjes nuk u gjet.");
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            storesql::fail(db.lastError());
        execute(db, QStringLiteral("PRAGMA trusted_schema=OFF"));
    }
};

// The single value of a statement; a statement that cannot run throws the driver's text.
QVariant single(const QSqlDatabase &db, const QString &sql, bool *found)
{
    QSqlQuery query = storesql::read(db, sql);
    *found = query.next();
    return *found ? query.value(0) : QVariant();
}

// The check of a copy before it is written or restored.
void verify(const QSqlDatabase &db, bool allowOlder)
{
    bool found = false;
    const QVariant application = single(db, QStringLiteral("PRAGMA application_id"), &found);
    if (!found || application.toLongLong() != 1447382100)
        throw std::invalid_argument("Skedari nuk është kopje e Veltora.");
    const int version = single(db, QStringLiteral("PRAGMA user_version"), &found).toInt();
    if (!found || !(version == 17 || (allowOlder && version >= 11 && version <= 16)))
        throw std::invalid_argument("Versioni i kopjes nuk mbështetet nga ky version i Veltora.");
    {
        QSqlQuery integrity = storesql::read(db, QStringLiteral("PRAGMA integrity_check"));
        const bool ok = integrity.next() && integrity.value(0).toString() == QStringLiteral("ok")
                        && !integrity.next();
        if (!ok)
            throw std::invalid_argument("Kopja nuk kaloi kontrollin e integritetit.");
    }
    if (storesql::brokenLink(db))
        throw std::invalid_argument("Kopja ka lidhje të dëmtuara ndërmjet regjistrimeve.");
    if (single(db, QStringLiteral(
            "SELECT COUNT(*) FROM sqlite_schema WHERE type='table' AND name IN ('company_profile',"
            "'invoices','invoice_lines','suppliers','customers','items','accounts','journal_entries',"
            "'journal_lines','payment_entries','warehouses','stock_movements','invoice_stock_events',"
            "'invoice_returns','invoice_return_lines','bank_statement','bank_matches')"), &found).toInt() != 17)
        throw std::invalid_argument("Kopja nuk përmban strukturën e plotë të Veltora.");
    verifyGuards(db, version);
    if (version == 11)
        return;
    if (single(db, QStringLiteral(
            "SELECT COUNT(*) FROM sqlite_schema WHERE type='table' AND name IN ('cash_accounts',"
            "'cash_entries','cash_lines','settlement_groups','settlement_members','schedules',"
            "'schedule_occurrences','cash_bank_matches','schedule_allocations')"), &found).toInt() != 9)
        throw std::invalid_argument("Mungon struktura e arkës, bankës ose planeve.");
    if (version >= 13)
        verifyEvidenceIntegrity(db);
    if (version >= 14)
        verifyPeriodHistory(db);
    if (version >= 15)
        verifyExternalInvoiceData(db);
    if (version >= 16)
        verifyPurchaseVatData(db);
}

// Something at the path, a broken link included (QFileInfo::exists follows links).
bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Writes a verified copy of the source's books to a new file at the target.
void snapshot(const QSqlDatabase &source, const QString &target)
{
    const QFileInfo info(target);
    if (target.trimmed().isEmpty() || info.fileName().isEmpty() || occupied(target)
        || occupied(target + QStringLiteral("-wal")) || occupied(target + QStringLiteral("-journal"))
        || occupied(target + QStringLiteral("-shm")))
        throw std::invalid_argument("Zgjidhni një skedar të ri. Skedarët ekzistues nuk zëvendësohen.");
    if (!QDir(info.absolutePath()).exists())
        throw std::invalid_argument("Dosja e zgjedhur nuk ekziston.");
    QTemporaryDir staging(QDir(info.absolutePath()).filePath(QStringLiteral(".veltora-copy-XXXXXX")));
    if (!staging.isValid())
        throw std::runtime_error("Nuk mund të krijohet kopja e përkohshme.");
    const QString copy = staging.filePath(QStringLiteral("snapshot.sqlite"));
    {
        QSqlQuery vacuum = prepare(source, QStringLiteral("VACUUM INTO ?"), {copy});
        run(vacuum);
    }
    {
        ReadOnlyDb check;
        check.open(copy);
        verify(check.db, false);
    }
    // A rename within the folder never replaces a file that appeared meanwhile.
    if (!QFile::rename(copy, info.absoluteFilePath()))
        throw std::runtime_error("Kopja e kontrolluar nuk u ruajt te skedari i zgjedhur.");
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
    ReadOnlyDb backup;
    backup.open(backupPath);
    verify(backup.db, true);
    QTemporaryDir migration;
    if (!migration.isValid())
        throw std::runtime_error("Dosja e migrimit nuk u krijua.");
    const QString copy = migration.filePath(QStringLiteral("restored.sqlite"));
    {
        QSqlQuery vacuum = prepare(backup.db, QStringLiteral("VACUUM INTO ?"), {copy});
        run(vacuum);
    }
    // Opening migrates the copy to the current version; the target rules apply only now.
    InvoiceRepository restored(copy);
    restored.backupCompany(targetPath);
}
