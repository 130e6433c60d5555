#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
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
    const QString name = QUuid::createUuid().toString(QUuid::WithBraces);
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (!db.open()) {
        const QString error = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw std::runtime_error(error.toStdString());
    }
    try {
        execute(db, QStringLiteral("PRAGMA foreign_keys = OFF"));
        execute(db, QStringLiteral("PRAGMA busy_timeout = 5000"));
        {
            QSqlQuery version(db);
            if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next())
                throw std::runtime_error("Nuk mund të lexohet versioni i bazës së të dhënave.");
            const int current = version.value(0).toInt();
            version.finish();
            if (current > 17)
                throw std::runtime_error("Kjo bazë të dhënash kërkon një version më të ri të Veltora.");
        }
        if (!db.transaction())
            throw std::runtime_error(db.lastError().text().toStdString());
        for (const char *statement : baseSchema)
            execute(db, QString::fromUtf8(statement));

        // The order is fixed: later schemas extend, reference or guard earlier ones.
        // (Initializers join here at their positions.)
        initializeLedgerSchema();
        initializeMoneySchema();
        initializeInventorySchema();
        initializeReturnSchema();
        initializeBankSchema();
        initializeCompanySchema();

        execute(db, QStringLiteral("PRAGMA application_id = ") + QString::number(1447382100));
        execute(db, QStringLiteral("PRAGMA user_version = ") + QStringLiteral("17"));
        {
            QSqlQuery check(db);
            if (!check.exec(QStringLiteral("PRAGMA foreign_key_check")) || check.next())
                throw std::runtime_error("Migrimi ka lidhje të pavlefshme.");
            check.finish();
        }
        if (!db.commit())
            throw std::runtime_error(db.lastError().text().toStdString());
        execute(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    } catch (...) {
        db.rollback();
        dropConnection(db);
        throw;
    }
}

InvoiceRepository::~InvoiceRepository()
{
    dropConnection(db);
}

// ---- Suppliers and customers ----

namespace {

// The only text ever put into these statements: a table name chosen here.
QString partyTable(const QString &sql, bool customers)
{
    return sql.arg(customers ? QStringLiteral("customers") : QStringLiteral("suppliers"));
}

// Empty texts are stored as '', never NULL.
QString partyText(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

Supplier readSupplier(const QSqlQuery &query)
{
    Supplier party;
    QString *texts[] = {&party.id, &party.code, &party.name, &party.nipt, &party.address, &party.city,
                        &party.phone, &party.email, &party.contact, &party.bankAccount, &party.notes};
    for (int column = 0; column < 11; ++column)
        *texts[column] = query.value(column).toString();
    party.paymentDays = query.value(11).toInt();
    return party;
}

} // namespace

QString InvoiceRepository::saveSupplier(Supplier &party, bool customers)
{
    Supplier normal = party;
    normal.code = normal.code.trimmed().toUpper();
    normal.name = normal.name.trimmed();
    normal.nipt = normal.nipt.trimmed().toUpper();

    if (normal.code.isEmpty() || normal.name.isEmpty())
        throw std::invalid_argument("Plotësoni kodin dhe emrin e furnitorit.");
    if (normal.paymentDays < 0 || normal.paymentDays > 3650)
        throw std::invalid_argument("Afati i pagesës duhet të jetë nga 0 deri në 3650 ditë.");
    for (const QString *field : {&normal.code, &normal.name, &normal.nipt, &normal.address, &normal.city,
                                 &normal.phone, &normal.email, &normal.contact, &normal.bankAccount})
        if (field->size() > 250)
            throw std::invalid_argument("Fushat mund të kenë deri në 250 karaktere.");
    if (normal.notes.size() > 10000)
        throw std::invalid_argument("Shënimet mund të kenë deri në 10000 karaktere.");

    QSqlQuery clash = storesql::prepare(db, partyTable(QStringLiteral(
        "SELECT id FROM %1 WHERE (code = ? COLLATE NOCASE OR (? <> '' AND nipt = ? COLLATE NOCASE)) AND id <> ?"),
        customers), {normal.code, partyText(normal.nipt), partyText(normal.nipt), partyText(normal.id)});
    checked(clash);
    if (clash.next())
        throw std::invalid_argument("Kodi ose NIPT-i është përdorur tashmë në këtë regjistër.");
    clash.finish();

    if (normal.id.isEmpty())
        normal.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlQuery write = storesql::prepare(db, partyTable(QStringLiteral(
        "INSERT INTO %1 (id,code,name,nipt,address,city,phone,email,contact,bank_account,notes,payment_days) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET code=excluded.code,name=excluded.name,"
        "nipt=excluded.nipt,address=excluded.address,city=excluded.city,phone=excluded.phone,"
        "email=excluded.email,contact=excluded.contact,bank_account=excluded.bank_account,"
        "notes=excluded.notes,payment_days=excluded.payment_days"), customers),
        {normal.id, normal.code, normal.name, partyText(normal.nipt), partyText(normal.address),
         partyText(normal.city), partyText(normal.phone), partyText(normal.email), partyText(normal.contact),
         partyText(normal.bankAccount), partyText(normal.notes), normal.paymentDays});
    checked(write);
    party = normal;
    return party.id;
}

Supplier InvoiceRepository::supplierById(const QString &id, bool customers) const
{
    QSqlQuery query = storesql::prepare(db, partyTable(QStringLiteral(
        "SELECT id,code,name,nipt,address,city,phone,email,contact,bank_account,notes,payment_days FROM %1 WHERE id=?"),
        customers), {partyText(id)});
    checked(query);
    if (!query.next())
        throw std::runtime_error("Furnitori nuk u gjet.");
    return readSupplier(query);
}

std::vector<Supplier> InvoiceRepository::suppliers(const QString &filter, bool customers) const
{
    QSqlQuery query = storesql::prepare(db, partyTable(QStringLiteral(
        "SELECT id,code,name,nipt,address,city,phone,email,contact,bank_account,notes,payment_days FROM %1 ORDER BY name COLLATE NOCASE, code"),
        customers));
    checked(query);
    const QString wanted = filter.trimmed();
    std::vector<Supplier> found;
    while (query.next()) {
        Supplier party = readSupplier(query);
        const QString haystack = party.code + QLatin1Char(' ') + party.name + QLatin1Char(' ') + party.nipt
                                 + QLatin1Char(' ') + party.city;
        if (wanted.isEmpty() || haystack.contains(wanted, Qt::CaseInsensitive))
            found.push_back(std::move(party));
    }
    return found;
}

// ---- Invoice drafts ----
