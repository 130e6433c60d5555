#include "store/invoice_repository.h"

#include "store/file_check.h"
#include "store/sql_support.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <stdexcept>

using storesql::checked;
using storesql::execute;

namespace {

const char *const baseSchema[] = {
    "CREATE TABLE IF NOT EXISTS invoices (id TEXT PRIMARY KEY, number TEXT NOT NULL, supplier TEXT NOT NULL, nipt TEXT, address TEXT, date TEXT NOT NULL, due_date TEXT NOT NULL, payment TEXT, notes TEXT, total INTEGER NOT NULL, updated_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS invoice_lines (invoice_id TEXT NOT NULL REFERENCES invoices(id) ON DELETE CASCADE, position INTEGER NOT NULL, code TEXT, description TEXT NOT NULL, unit TEXT, quantity INTEGER NOT NULL, unit_price INTEGER NOT NULL, discount INTEGER NOT NULL, vat INTEGER NOT NULL, PRIMARY KEY(invoice_id, position))",
    "CREATE TABLE IF NOT EXISTS suppliers (id TEXT PRIMARY KEY, code TEXT NOT NULL COLLATE NOCASE UNIQUE, name TEXT NOT NULL, nipt TEXT NOT NULL DEFAULT '', address TEXT, city TEXT, phone TEXT, email TEXT, contact TEXT, bank_account TEXT, notes TEXT, payment_days INTEGER NOT NULL CHECK(payment_days BETWEEN 0 AND 3650))",
    "CREATE UNIQUE INDEX IF NOT EXISTS suppliers_nipt ON suppliers(nipt COLLATE NOCASE) WHERE nipt <> ''",
    "CREATE TABLE IF NOT EXISTS items (id TEXT PRIMARY KEY, code TEXT NOT NULL COLLATE NOCASE UNIQUE, name TEXT NOT NULL, barcode TEXT NOT NULL DEFAULT '', unit TEXT NOT NULL, category TEXT, kind TEXT NOT NULL CHECK(kind IN ('Produkt','Shërbim')), notes TEXT, purchase_price INTEGER NOT NULL CHECK(purchase_price BETWEEN 0 AND 1000000000), sale_price INTEGER NOT NULL CHECK(sale_price BETWEEN 0 AND 1000000000), vat INTEGER NOT NULL CHECK(vat BETWEEN 0 AND 10000), active INTEGER NOT NULL CHECK(active IN (0,1)))",
    "CREATE UNIQUE INDEX IF NOT EXISTS items_barcode ON items(barcode) WHERE barcode <> ''",
    "CREATE TABLE IF NOT EXISTS customers (id TEXT PRIMARY KEY, code TEXT NOT NULL COLLATE NOCASE UNIQUE, name TEXT NOT NULL, nipt TEXT NOT NULL DEFAULT '', address TEXT, city TEXT, phone TEXT, email TEXT, contact TEXT, bank_account TEXT, notes TEXT, payment_days INTEGER NOT NULL CHECK(payment_days BETWEEN 0 AND 3650))",
    "CREATE UNIQUE INDEX IF NOT EXISTS customers_nipt ON customers(nipt COLLATE NOCASE) WHERE nipt <> ''",
};

// The tables the schema initializers create: a trigger on one of them that the program
// does not know was added by another tool.
const QStringList &ownTables()
{
    static const QStringList tables = {
        "accounts", "bank_matches", "bank_statement", "cash_accounts", "cash_bank_matches", "cash_entries",
        "cash_lines", "company_profile", "customers", "evidence_attachments", "invoice_duplicate_reviews",
        "invoice_lines", "invoice_return_lines", "invoice_returns", "invoice_stock_events", "invoices", "items",
        "journal_entries", "journal_lines", "payment_entries", "period_events", "purchase_vat_lines",
        "purchase_vat_reviews", "schedule_allocations", "schedule_occurrences", "schedules",
        "settlement_groups", "settlement_members", "stock_movements", "suppliers", "warehouses"};
    return tables;
}

const char *const foreignFile =
    "Ky skedar i përket një programi tjetër dhe nuk hapet si libër i Veltora.";
const char *const newerFile = "Kjo bazë të dhënash kërkon një version më të ri të Veltora.";
const char *const changedFile =
    "Skedari i librit ndryshoi jashtë programit. Mbylleni librin dhe hapeni përsëri.";
const qint64 ownApplication = 1447382100;
const int currentVersion = 17;

// The file's stamps, read before anything else.
struct Stamps {
    int version = 0;
    qint64 application = 0;
};

qint64 applicationId(const QSqlDatabase &db)
{
    QSqlQuery query = storesql::read(db, QStringLiteral("PRAGMA application_id"));
    return query.next() ? query.value(0).toLongLong() : 0;
}

// A file that holds schema objects but none of the books' tables belongs to something
// else, whatever its stamps say.
bool holdsAnotherSchema(const QSqlDatabase &db)
{
    QSqlQuery query = storesql::read(db, QStringLiteral(
        "SELECT EXISTS(SELECT 1 FROM sqlite_schema) AND NOT EXISTS(SELECT 1 FROM sqlite_schema WHERE type='table' "
        "AND name IN ('%1'))").arg(ownTables().join(QStringLiteral("','"))));
    return query.next() && query.value(0).toBool();
}

// The version gate: another program's file, or one of a newer version, is refused here.
Stamps readStamps(const QSqlDatabase &db)
{
    Stamps stamps;
    QSqlQuery version(db);
    // A file that is no database, or a damaged one, fails here first: its code says which.
    if (!version.exec(QStringLiteral("PRAGMA user_version")))
        storesql::fail(version.lastError());
    if (!version.next())
        throw std::runtime_error("Nuk mund të lexohet versioni i bazës së të dhënave.");
    stamps.version = version.value(0).toInt();
    version.finish();
    // Another program's file is refused before its version means anything; 0 is a new
    // file or one written before the stamp.
    stamps.application = applicationId(db);
    if ((stamps.application != 0 && stamps.application != ownApplication) || holdsAnotherSchema(db))
        throw std::runtime_error(foreignFile);
    if (stamps.version > currentVersion)
        throw std::runtime_error(newerFile);
    return stamps;
}

// A file the connection may not write to is refused at opening, as the first write would
// refuse it: a statement that deletes nothing asks for the write lock without writing.
void requireWritable(const QSqlDatabase &db)
{
    execute(db, QStringLiteral("DELETE FROM invoices WHERE 0"));
}

// A book in memory lives on its one connection: no second one can read it.
bool inMemory(const QString &path)
{
    return path.isEmpty() || path == QLatin1String(":memory:");
}

// A connection under a fresh unique name; a file that cannot be opened leaves none behind.
QSqlDatabase openConnection(const QString &path)
{
    storesql::prepareLibrary();
    const QString name = QUuid::createUuid().toString(QUuid::WithBraces);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (!db.open()) {
        const QString error = storesql::message(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw std::runtime_error(error.toStdString());
    }
    return db;
}

void dropConnection(QSqlDatabase &db)
{
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

} // namespace

InvoiceRepository::InvoiceRepository(const QString &path)
{
    open(path, true);
}

InvoiceRepository::InvoiceRepository(const QString &path, CheckedFile)
{
    open(path, false);
}

void InvoiceRepository::open(const QString &path, bool checkFile)
{
    db = openConnection(path);
    try {
        execute(db, QStringLiteral("PRAGMA foreign_keys = OFF"));
        execute(db, QStringLiteral("PRAGMA busy_timeout = 5000"));
        const Stamps stamps = readStamps(db);
        const bool current = stamps.version == currentVersion && stamps.application == ownApplication;
        if (!(current && !inMemory(path) && openUnchanged(path, checkFile)))
            migrate(stamps.version, stamps.application);
        execute(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    } catch (...) {
        dropConnection(db);
        throw;
    }
}

bool InvoiceRepository::openUnchanged(const QString &path, bool checkFile)
{
    try {
        // Immediate, as a migration's: a file that cannot be written is refused, and no other
        // writer changes the schema while it is compared.
        storesql::Transaction comparison(db);
        requireWritable(db);
        // Whatever the comparison would write fails instead: there is something to migrate.
        execute(db, QStringLiteral("PRAGMA query_only = ON"));
        createSchema();
        comparison.commit();
    } catch (const std::exception &) {
        execute(db, QStringLiteral("PRAGMA query_only = OFF"));
        return false;
    }
    if (!checkFile) {
        execute(db, QStringLiteral("PRAGMA query_only = OFF"));
        return true;
    }
    check = std::make_shared<storesql::FileCheck>(path);
    storesql::holdWrites(db, check);
    return true;
}

void InvoiceRepository::migrate(int version, qint64 application)
{
    // A damaged file is refused before the migration writes to it.
    storesql::requireIntact(db);
    storesql::Transaction migration(db);
    createSchema();
    requireWritable(db);
    // A sound file is left unwritten: the stamps only where they differ.
    if (application != ownApplication)
        execute(db, QStringLiteral("PRAGMA application_id = ") + QString::number(ownApplication));
    if (version != currentVersion)
        execute(db, QStringLiteral("PRAGMA user_version = ") + QString::number(currentVersion));
    // Links were not enforced while the older layouts were copied over.
    storesql::requireLinks(db);
    migration.commit();
}

void InvoiceRepository::createSchema()
{
    for (const char *statement : baseSchema)
        execute(db, QString::fromUtf8(statement));

    // The order is fixed: later schemas extend, reference or guard earlier ones.
    // (Initializers join here at their positions.)
    guardSet = std::make_unique<storesql::Guards>();
    initializeLedgerSchema();
    initializeMoneySchema();
    initializePaymentSchema();
    initializeInventorySchema();
    initializeReturnSchema();
    initializeBankSchema();
    initializeCompanySchema();
    initializeEvidenceSchema();
    initializePeriodSchema();
    initializeExternalInvoiceSchema();
    initializePurchaseVatSchema();
    initializePartyKeySchema();
    // Every table exists now: a guard may name any of them.
    guardSet->mend(db);
    foreign = guardSet->unknown(db, ownTables());
}

QFuture<QString> InvoiceRepository::fileVerdict() const
{
    return check ? check->verdict() : QtFuture::makeReadyFuture(QString());
}

void InvoiceRepository::awaitFileCheck()
{
    storesql::releaseWrites(db.driver());
}

InvoiceRepository::InvoiceRepository(const QString &path, SecondConnection second)
{
    // SQLite would create a missing file: the book is no longer there.
    if (!QFileInfo(path).isFile())
        throw std::runtime_error(changedFile);
    db = openConnection(path);
    try {
        execute(db, QStringLiteral("PRAGMA foreign_keys = ON"));
        execute(db, QStringLiteral("PRAGMA busy_timeout = 5000"));
        const Stamps stamps = readStamps(db);
        // The first connection left every book it opened stamped and at this version.
        if (stamps.version != currentVersion || stamps.application != ownApplication)
            throw std::runtime_error(changedFile);
        // Its writes wait for the verdict of the first connection's check, as the first's do.
        if (second.check) {
            check = std::move(second.check);
            storesql::holdWrites(db, check);
        }
    } catch (...) {
        dropConnection(db);
        throw;
    }
}

InvoiceRepository::~InvoiceRepository()
{
    // The windows' worker on this book ends before the book closes.
    companion_.reset();
    dropConnection(db);
}

QString InvoiceRepository::workerPath() const
{
    const QString path = db.databaseName();
    return path.isEmpty() || path == QLatin1String(":memory:") ? QString() : path;
}

std::shared_ptr<void> InvoiceRepository::companion(const std::function<std::shared_ptr<void>()> &make)
{
    if (!companion_)
        companion_ = make();
    return companion_;
}

void verifyGuards(const QSqlDatabase &db, int version)
{
    // Every opening declares the same guards; a book in memory reads them once.
    static const storesql::Guards program = InvoiceRepository(QStringLiteral(":memory:")).guards();
    const QStringList unknown = program.unknown(db, ownTables());
    if (!unknown.isEmpty())
        throw std::invalid_argument(
            QStringLiteral("Kopja përmban një rregull të bazës së të dhënave që Veltora nuk e njeh: %1.")
                .arg(unknown.front())
                .toStdString());
    // The guards of an older version had texts of their own; the opening renews them.
    if (version < 17)
        return;
    for (const storesql::StoredTrigger &trigger : storesql::storedTriggers(db)) {
        const storesql::Guards::Guard *guard = program.find(trigger.name);
        if (guard && guard->sql != trigger.sql)
            throw std::invalid_argument(
                QStringLiteral("Kopja përmban një rregull mbrojtës të ndryshuar: %1.").arg(trigger.name).toStdString());
    }
}

std::pair<qint64, qint64> InvoiceRepository::changeStamp() const
{
    // data_version moves with every commit of another connection, total_changes() with
    // every row this one writes.
    QSqlQuery query = storesql::read(db, QStringLiteral("SELECT (SELECT data_version FROM pragma_data_version()),"
                                                        "total_changes()"));
    if (!query.next())
        throw std::runtime_error("PRAGMA data_version returned no row.");
    return {query.value(0).toLongLong(), query.value(1).toLongLong()};
}
