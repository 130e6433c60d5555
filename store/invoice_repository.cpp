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

// ---- Invoice drafts ----
