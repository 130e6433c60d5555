/*
 * Stores and reads the items of the catalogue. Saving works on a tidied copy that passes the field
 * checks and a search for clashing codes before one statement inserts or updates it. Both ways of
 * reading select the same twelve columns and build their items through readItem.
 */
#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

namespace {

using storesql::prepare;
using storesql::run;

// Empty texts are stored as '', never NULL.
using storesql::text;

// Reads columns by number, so the SELECT lists in itemById and items must keep exactly this order.
Item readItem(const QSqlQuery &query)
{
    Item item;
    item.id = query.value(0).toString();
    item.code = query.value(1).toString();
    item.name = query.value(2).toString();
    item.barcode = query.value(3).toString();
    item.unit = query.value(4).toString();
    item.category = query.value(5).toString();
    item.kind = query.value(6).toString();
    item.notes = query.value(7).toString();
    item.purchasePrice = query.value(8).toLongLong();
    item.salePrice = query.value(9).toLongLong();
    item.vat = query.value(10).toLongLong();
    item.active = query.value(11).toBool();
    return item;
}

// Both ends are allowed: 0 and high itself are in range.
bool outOfRange(qint64 value, qint64 high)
{
    return value < 0 || value > high;
}

} // namespace

QString InvoiceRepository::saveItem(Item &item)
{
    // Changes go to a copy, so the caller's item stays untouched if a check or the write throws.
    // Kind and notes are not trimmed.
    Item normal = item;
    normal.code = normal.code.trimmed().toUpper();
    normal.name = normal.name.trimmed();
    normal.barcode = normal.barcode.trimmed();
    normal.unit = normal.unit.trimmed();
    normal.category = normal.category.trimmed();

    if (normal.code.isEmpty() || normal.name.isEmpty() || normal.unit.isEmpty())
        throw std::invalid_argument("Plotësoni kodin, emrin dhe njësinë e artikullit.");
    if (normal.kind != QStringLiteral("Produkt") && normal.kind != QStringLiteral("Shërbim"))
        throw std::invalid_argument("Zgjidhni një tip të vlefshëm artikulli.");
    // Prices are in cents, so 1000000000 is 10000000 ALL; VAT is in basis points, so 10000 is
    // 100%.
    if (outOfRange(normal.purchasePrice, 1000000000) || outOfRange(normal.salePrice, 1000000000)
        || outOfRange(normal.vat, 10000))
        throw std::invalid_argument("Çmimet duhet të jenë 0–10000000 ALL; TVSH-ja 0–100%.");
    // Lengths are measured after trimming, so outer spaces do not count.
    for (const QString *field : {&normal.code, &normal.name, &normal.barcode, &normal.unit, &normal.category})
        if (field->size() > 250)
            throw std::invalid_argument("Fushat mund të kenë deri në 250 karaktere.");
    if (normal.notes.size() > 10000)
        throw std::invalid_argument("Shënimet mund të kenë deri në 10000 karaktere.");

    // Codes clash regardless of ASCII case, barcodes only when filled in, so many items can go
    // without one. The last condition lets an item keep its own code. For a new item the id must
    // be bound as '' and not NULL: a comparison with NULL is never true, and no clash would be
    // found.
    QSqlQuery clash = prepare(db, QStringLiteral(
        "SELECT id FROM items WHERE (code=? COLLATE NOCASE OR (? <> '' AND barcode=?)) AND id<>?"),
        {normal.code, text(normal.barcode), text(normal.barcode), text(normal.id)});
    run(clash);
    if (clash.next())
        throw std::invalid_argument("Kodi ose barkodi është përdorur nga një artikull tjetër.");
    clash.finish();

    // Only a new item gets an id; an existing one keeps its own, which is what turns the insert
    // below into an update.
    if (normal.id.isEmpty())
        normal.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The row is updated in place on a known id, not deleted and inserted again. An id that is set
    // but not in the table is inserted as given.
    QSqlQuery write = prepare(db, QStringLiteral(
        "INSERT INTO items (id,code,name,barcode,unit,category,kind,notes,purchase_price,sale_price,vat,active) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET code=excluded.code,name=excluded.name,"
        "barcode=excluded.barcode,unit=excluded.unit,category=excluded.category,kind=excluded.kind,"
        "notes=excluded.notes,purchase_price=excluded.purchase_price,sale_price=excluded.sale_price,"
        "vat=excluded.vat,active=excluded.active"),
        {normal.id, normal.code, normal.name, text(normal.barcode), normal.unit, text(normal.category),
         normal.kind, text(normal.notes), normal.purchasePrice, normal.salePrice, normal.vat,
         normal.active ? 1 : 0});
    run(write);
    // The caller sees the tidied texts and the new id only once the write has succeeded.
    item = normal;
    return item.id;
}

Item InvoiceRepository::itemById(const QString &id) const
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT id,code,name,barcode,unit,category,kind,notes,purchase_price,sale_price,vat,active FROM items WHERE id=?"),
        {text(id)});
    run(query);
    // An unknown id is an error here, not an empty item.
    if (!query.next())
        throw std::runtime_error("Artikulli nuk u gjet.");
    return readItem(query);
}

std::vector<Item> InvoiceRepository::items(const QString &filter, bool includeInactive) const
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT id,code,name,barcode,unit,category,kind,notes,purchase_price,sale_price,vat,active FROM items WHERE (? = 1 OR active = 1) ORDER BY name COLLATE NOCASE,code"),
        {includeInactive ? 1 : 0});
    run(query);
    const QString wanted = filter.trimmed();
    std::vector<Item> found;
    while (query.next()) {
        Item item = readItem(query);
        const QString haystack = item.code + QLatin1Char(' ') + item.name + QLatin1Char(' ') + item.barcode
                                 + QLatin1Char(' ') + item.category;
        // The search runs over the joined fields, so a term may span two of them: "A1 Laps" finds
        // code A1 with name Laps. Matching here ignores case beyond ASCII too, which SQLite's
        // NOCASE does not, so "ë" also finds "Ë".
        if (wanted.isEmpty() || haystack.contains(wanted, Qt::CaseInsensitive))
            found.push_back(std::move(item));
    }
    return found;
}
