/*
 * Exercises how InvoiceRepository saves, reads and lists items, each run against a fresh temporary
 * company. Items are built by a small helper, changed field by field where a data row asks for it,
 * and passed to saveItem, which writes the id and the normalised text back into the caller's
 * object. Results are then checked through itemById, items or a raw query on the same database.
 * Refusals are turned into text of the form "exception type: message", and an empty text means
 * that nothing was refused.
 */
#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

using testsupport::rowCount;

namespace {

// Sets only the three given fields, so unit, kind, VAT, prices and the active flag keep the
// defaults of Item, which the tests rely on. The result is not saved yet.
Item item(const QString &code, const QString &name, const QString &barcode = {})
{
    Item record;
    record.code = code;
    record.name = name;
    record.barcode = barcode;
    return record;
}

// Reduces a list to its codes in the order received, so one comparison checks both the selection
// and the sorting.
QStringList codes(const std::vector<Item> &list)
{
    QStringList result;
    for (const Item &record : list)
        result << record.code;
    return result;
}

} // namespace

// Qt Test pairs slots by name: a slot ending in _data fills a table, and the slot without that
// ending runs once for each row. Renaming one means renaming the other.
class ItemsTest : public QObject {
    Q_OBJECT
private slots:
    void newItemGetsDefaultsAndNormalisedCode();
    void unitAndBarcodeAreTrimmedButKeepTheirCase();
    void saveRefusesBadInput_data();
    void saveRefusesBadInput();
    void saveAcceptsLimits_data();
    void saveAcceptsLimits();
    void inactiveItemsAreHiddenFromTheDefaultList();
    void missingItemIsReported();
    void listIsInNameOrderAndFiltered_data();
    void listIsInNameOrderAndFiltered();
    void refusalByTheDatabaseKeepsTheItem();
};

void ItemsTest::newItemGetsDefaultsAndNormalisedCode()
{
    // Declared before the store because locals are destroyed in reverse order, so the company
    // outlives the repository opened on its path.
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Item record = item(" art-1 ", "  Kafe  ");
    record.category = " Pije ";
    record.notes = " me kujdes ";
    const QString id = store.saveItem(record);
    // The id must be a UUID in lower case without braces, 36 characters in all.
    QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(id).hasMatch());
    QCOMPARE(record.id, id);
    QCOMPARE(record.code, QString("ART-1"));
    const Item stored = store.itemById(id);
    QCOMPARE(stored.code, QString("ART-1"));
    QCOMPARE(stored.name, QString("Kafe"));
    QCOMPARE(stored.category, QString("Pije"));
    // Notes keep their outer blanks, unlike name and category, which are trimmed.
    QCOMPARE(stored.notes, QString(" me kujdes "));
    QCOMPARE(stored.unit, QString("copë"));
    QCOMPARE(stored.kind, QString("Produkt"));
    // VAT is an integer in hundredths of a percent, so 2000 means 20%.
    QCOMPARE(stored.vat, qint64(2000));
    QCOMPARE(stored.active, true);
    // Raw SQL shows what reading through the store would hide: VAT is stored as an integer, and a
    // missing barcode is stored as empty text, not NULL. A null QString and an empty one compare
    // equal, so itemById could not tell them apart.
    QSqlQuery query(company.raw());
    QVERIFY(query.exec("SELECT active, typeof(vat), barcode FROM items"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
    QCOMPARE(query.value(1).toString(), QString("integer"));
    QVERIFY(!query.value(2).isNull());
}

void ItemsTest::unitAndBarcodeAreTrimmedButKeepTheirCase()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Item record = item("art-2", "Sheqer", " aB-1 ");
    record.unit = " Kg ";
    record.kind = "Shërbim";
    store.saveItem(record);
    QCOMPARE(record.barcode, QString("aB-1"));
    QCOMPARE(record.unit, QString("Kg"));
    const Item stored = store.itemById(record.id);
    QCOMPARE(stored.code, QString("ART-2"));
    QCOMPARE(stored.barcode, QString("aB-1"));
    QCOMPARE(stored.unit, QString("Kg"));
    QCOMPARE(stored.kind, QString("Shërbim"));
}

void ItemsTest::saveRefusesBadInput_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    const QString required = "Plotësoni kodin, emrin dhe njësinë e artikullit.";
    const QString kind = "Zgjidhni një tip të vlefshëm artikulli.";
    const QString prices = "Çmimet duhet të jenë 0–10000000 ALL; TVSH-ja 0–100%.";
    const QString tooLong = "Fushat mund të kenë deri në 250 karaktere.";
    QTest::newRow("empty code") << "code" << "  " << required;
    QTest::newRow("empty name") << "name" << "" << required;
    QTest::newRow("blank unit") << "unit" << "   " << required;
    // Kind has to match exactly. It is neither trimmed nor case-folded, so " Produkt " is refused
    // although the word itself is valid.
    QTest::newRow("kind in lower case") << "kind" << "produkt" << kind;
    QTest::newRow("kind with blanks") << "kind" << " Produkt " << kind;
    QTest::newRow("empty kind") << "kind" << "" << kind;
    QTest::newRow("service without its letter") << "kind" << "Sherbim" << kind;
    QTest::newRow("negative purchase price") << "purchasePrice" << "-1" << prices;
    // Prices are integers in hundredths: the limit of 10000000 ALL is 1000000000, and this value
    // is one above it.
    QTest::newRow("purchase price above the limit") << "purchasePrice" << "1000000001" << prices;
    QTest::newRow("negative sale price") << "salePrice" << "-1" << prices;
    QTest::newRow("sale price above the limit") << "salePrice" << "1000000001" << prices;
    QTest::newRow("negative VAT") << "vat" << "-1" << prices;
    QTest::newRow("VAT above 100%") << "vat" << "10001" << prices;
    // These fields share the 250 limit, so 251 is the shortest length refused. Notes have their
    // own limit, tested below.
    for (const char *field : {"code", "name", "barcode", "unit", "category"})
        QTest::addRow("%s of 251", field) << field << QString(251, 'x') << tooLong;
    QTest::newRow("notes of 10001") << "notes" << QString(10001, 'x') << "Shënimet mund të kenë deri në 10000 karaktere.";
    // Clashes with the existing ART-1 only because codes are put in upper case before the
    // comparison. The barcode in the next row clashes with ab1 once its blanks are trimmed.
    QTest::newRow("code used in other case") << "code" << "art-1" << "Kodi ose barkodi është përdorur nga një artikull tjetër.";
    QTest::newRow("barcode used") << "barcode" << " ab1 " << "Kodi ose barkodi është përdorur nga një artikull tjetër.";
}

namespace {

// Maps the field name of a data row to the member. A name without a branch leaves the record as it
// was, so a new field in the tables needs a branch here too.
void set(Item &record, const QString &field, const QString &value)
{
    if (field == "code") record.code = value;
    else if (field == "name") record.name = value;
    else if (field == "barcode") record.barcode = value;
    else if (field == "unit") record.unit = value;
    else if (field == "category") record.category = value;
    else if (field == "kind") record.kind = value;
    else if (field == "notes") record.notes = value;
    else if (field == "purchasePrice") record.purchasePrice = value.toLongLong();
    else if (field == "salePrice") record.salePrice = value.toLongLong();
    else if (field == "vat") record.vat = value.toLongLong();
}

} // namespace

void ItemsTest::saveRefusesBadInput()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Item existing = item("ART-1", "Ekzistues", "ab1");
    store.saveItem(existing);
    Item record = item("ART-2", "I ri");
    set(record, field, value);
    // Copied after the change and before the save, since a successful save rewrites the record. A
    // refused one must leave even the raw input alone: the code stays "art-1" and the barcode
    // stays " ab1 ".
    const Item before = record;
    QCOMPARE(testsupport::refusal([&] { store.saveItem(record); }), "invalid_argument: " + message);
    // The one row is the existing item, so the refused record was not inserted.
    QCOMPARE(rowCount(company.raw(), "items"), 1);
    QCOMPARE(record.id, before.id);
    QCOMPARE(record.code, before.code);
    QCOMPARE(record.barcode, before.barcode);
}

void ItemsTest::saveAcceptsLimits_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("free purchase") << "purchasePrice" << "0";
    QTest::newRow("highest purchase price") << "purchasePrice" << "1000000000";
    QTest::newRow("highest sale price") << "salePrice" << "1000000000";
    QTest::newRow("no VAT") << "vat" << "0";
    QTest::newRow("VAT of 100%") << "vat" << "10000";
    QTest::newRow("service") << "kind" << "Shërbim";
    // Barcodes are compared with case, so AB1 may stand beside ab1, whereas codes differing only
    // in case clash.
    QTest::newRow("barcode in other case") << "barcode" << "AB1";
    QTest::newRow("second empty barcode") << "barcode" << "  ";
    QTest::newRow("name of 250") << "name" << QString(250, 'x');
    QTest::newRow("notes of 10000") << "notes" << QString(10000, 'x');
}

void ItemsTest::saveAcceptsLimits()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Item existing = item("ART-1", "Ekzistues", "ab1");
    store.saveItem(existing);
    // Already holds an empty barcode, so saving another item without one shows that uniqueness
    // does not apply to empty barcodes.
    Item empty = item("ART-0", "Pa barkod");
    store.saveItem(empty);
    Item record = item("ART-2", "I ri");
    set(record, field, value);
    const QString outcome = testsupport::refusal([&] { store.saveItem(record); });
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
    const Item stored = store.itemById(record.id);
    // Compared with the record as saveItem left it, so text is expected in its normalised form.
    QCOMPARE(stored.purchasePrice, record.purchasePrice);
    QCOMPARE(stored.salePrice, record.salePrice);
    QCOMPARE(stored.vat, record.vat);
    QCOMPARE(stored.kind, record.kind);
    QCOMPARE(stored.barcode, record.barcode);
    QCOMPARE(stored.name, record.name);
    QCOMPARE(stored.notes, record.notes);
}

void ItemsTest::inactiveItemsAreHiddenFromTheDefaultList()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Item record = item("ART-1", "Kafe");
    const QString id = store.saveItem(record);
    record.active = false;
    // The record now carries its id, so the second save updates the same row and returns the same
    // id.
    QCOMPARE(store.saveItem(record), id);
    QCOMPARE(rowCount(company.raw(), "items"), 1);
    QCOMPARE(store.itemById(id).active, false);
    // The second argument of items decides whether inactive items are included.
    QVERIFY(store.items("", false).empty());
    QCOMPARE(codes(store.items("", true)), QStringList{"ART-1"});
}

void ItemsTest::missingItemIsReported()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QCOMPARE(testsupport::refusal([&] { store.itemById("no-such-id"); }),
             QString("runtime_error: Artikulli nuk u gjet."));
}

void ItemsTest::listIsInNameOrderAndFiltered_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // Ignoring case, "alfa" and "Alfa" tie, so the code decides and B-1 precedes B-2. A
    // case-sensitive order would put "Alfa" first.
    QTest::newRow("no filter: by name without case, ties by code") << "" << QStringList{"B-1", "B-2", "C-1", "D-1"};
    QTest::newRow("blanks only") << "  " << QStringList{"B-1", "B-2", "C-1", "D-1"};
    // Matches through a different field each time: barcode ART9 for B-2, name "Zarf ARTI" for C-1
    // and category "Kartoleri" for D-1.
    QTest::newRow("art in any case and field") << "  art " << QStringList{"B-2", "C-1", "D-1"};
    QTest::newRow("barcode") << "xy7" << QStringList{"B-1"};
    QTest::newRow("across code and name") << "c-1 zarf" << QStringList{"C-1"};
}

void ItemsTest::listIsInNameOrderAndFiltered()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Item b1 = item("B-1", "alfa", "XY7");
    Item b2 = item("B-2", "Alfa", "ART9");
    Item c1 = item("C-1", "Zarf ARTI");
    Item d1 = item("D-1", "Zyra");
    d1.category = "Kartoleri";
    // Its code matches the "art" filter, so its absence from that row's result shows that
    // filtering does not bring inactive items back.
    Item hidden = item("ART-X", "Fshehur");
    hidden.active = false;
    for (Item *record : {&b1, &b2, &c1, &d1, &hidden})
        store.saveItem(*record);
    QCOMPARE(codes(store.items(filter, false)), expected);
}

void ItemsTest::refusalByTheDatabaseKeepsTheItem()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Item record = item("ART-1", "Kafe");
    store.saveItem(record);
    // Stands in for the stock rule that locks the unit of an item with movements.
    QVERIFY(company.exec("CREATE TRIGGER test_unit_lock BEFORE UPDATE OF unit ON items "
                         "WHEN NEW.unit<>OLD.unit BEGIN SELECT RAISE(ABORT,'Njësia është e kyçur.'); END").isEmpty());
    // The copy carries the saved id, so saving it is an update and fires the trigger.
    Item changed = record;
    changed.unit = "kg";
    const QString outcome = testsupport::refusal([&] { store.saveItem(changed); });
    // A refusal by the database arrives as runtime_error, while input checks give
    // invalid_argument. Only the start is compared, leaving room for text after the trigger's
    // message.
    QVERIFY2(outcome.startsWith("runtime_error: Njësia është e kyçur."), qPrintable(outcome));
    // The caller keeps the edited value after the failure, while the stored row keeps the old
    // unit.
    QCOMPARE(changed.unit, QString("kg"));
    QCOMPARE(store.itemById(record.id).unit, QString("copë"));
}

// The moc include below is needed because a class with Q_OBJECT is defined in this source file and
// not in a header.
VELTORA_TEST(ItemsTest)
#include "items_test.moc"
