/*
 * Stores and reads suppliers and customers, two tables of one layout, through shared functions
 * whose customers flag picks the table. saveSupplier() normalises and checks a record, looks for a
 * clash and then inserts or updates by id. supplierById() and suppliers() read rows back through
 * readSupplier(), which relies on the column order that both SELECTs keep.
 */
#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

using storesql::checked;
using storesql::execute;

// The registers of suppliers and customers.

namespace {

// The only text ever put into these statements: a table name chosen here.
QString partyTable(const QString &sql, bool customers)
{
    // SQL cannot bind a table name as a parameter, so it replaces %1 before the statement is
    // prepared; the values go through the ? markers.
    return sql.arg(customers ? QStringLiteral("customers") : QStringLiteral("suppliers"));
}

Supplier readSupplier(const QSqlQuery &query)
{
    Supplier party;
    // The array ties column numbers to fields: column 3 is nipt, column 9 bankAccount, and 11 is
    // read apart as a number. A new column has to go into both SELECTs and this list alike, and
    // the loop's bound has to follow. A null column becomes an empty text.
    QString *texts[] = {&party.id, &party.code, &party.name, &party.nipt, &party.address, &party.city,
                        &party.phone, &party.email, &party.contact, &party.bankAccount, &party.notes};
    for (int column = 0; column < 11; ++column)
        *texts[column] = query.value(column).toString();
    party.paymentDays = query.value(11).toInt();
    return party;
}

} // namespace

// Works on a copy and assigns it back after the write, so a refused save leaves the caller's
// record as it was, while a successful one hands it the normalised texts and the new id.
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

    // The id test lets a record be saved over itself. storesql::text() matters here: a null id
    // would make the comparison null, and no clash would ever be found. One register is searched,
    // so a supplier and a customer may share a code.
    QSqlQuery clash = storesql::prepare(db, partyTable(QStringLiteral(
        "SELECT id FROM %1 WHERE (code = ? COLLATE NOCASE OR (? <> '' AND nipt = ? COLLATE NOCASE)) AND id <> ?"),
        customers), {normal.code, storesql::text(normal.nipt), storesql::text(normal.nipt), storesql::text(normal.id)});
    checked(clash);
    if (clash.next())
        throw std::invalid_argument("Kodi ose NIPT-i është përdorur tashmë në këtë regjistër.");
    clash.finish();

    if (normal.id.isEmpty())
        normal.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The upsert changes a stored row in place instead of deleting and reinserting it. An id that
    // is given but not stored is inserted as it is.
    QSqlQuery write = storesql::prepare(db, partyTable(QStringLiteral(
        "INSERT INTO %1 (id,code,name,nipt,address,city,phone,email,contact,bank_account,notes,payment_days) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET code=excluded.code,name=excluded.name,"
        "nipt=excluded.nipt,address=excluded.address,city=excluded.city,phone=excluded.phone,"
        "email=excluded.email,contact=excluded.contact,bank_account=excluded.bank_account,"
        "notes=excluded.notes,payment_days=excluded.payment_days"), customers),
        {normal.id, normal.code, normal.name, storesql::text(normal.nipt), storesql::text(normal.address),
         storesql::text(normal.city), storesql::text(normal.phone), storesql::text(normal.email), storesql::text(normal.contact),
         storesql::text(normal.bankAccount), storesql::text(normal.notes), normal.paymentDays});
    checked(write);
    party = normal;
    return party.id;
}

Supplier InvoiceRepository::supplierById(const QString &id, bool customers) const
{
    QSqlQuery query = storesql::prepare(db, partyTable(QStringLiteral(
        "SELECT id,code,name,nipt,address,city,phone,email,contact,bank_account,notes,payment_days FROM %1 WHERE id=?"),
        customers), {storesql::text(id)});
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
        // Filtering here rather than in SQL ignores case for letters such as Ë too, which SQLite's
        // NOCASE does not fold. The blanks let a filter run across fields: "f1 al" finds code F1
        // with name Alba.
        const QString haystack = party.code + QLatin1Char(' ') + party.name + QLatin1Char(' ') + party.nipt
                                 + QLatin1Char(' ') + party.city;
        if (wanted.isEmpty() || haystack.contains(wanted, Qt::CaseInsensitive))
            found.push_back(std::move(party));
    }
    return found;
}
