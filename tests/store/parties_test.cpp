/*
 * Tests the supplier and customer registers of InvoiceRepository, which share the same record type
 * and methods and are told apart by a bool, true for customers. The tests create their own
 * temporary company and repository, so no row carries over from one to the next. A save takes the
 * record by reference: on success it writes back the id and the normalised texts, on refusal it
 * throws and leaves the record as it was. Results are therefore checked both on the record and in
 * the database.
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

// Sets just the three identifying texts. The other fields keep their defaults, which the test of
// empty texts relies on.
Supplier party(const QString &code, const QString &name, const QString &nipt = {})
{
    Supplier record;
    record.code = code;
    record.name = name;
    record.nipt = nipt;
    return record;
}

// Keeps the list's order, so comparing the result checks the sorting as well as the filter.
QStringList codes(const std::vector<Supplier> &list)
{
    QStringList result;
    for (const Supplier &record : list)
        result << record.code;
    return result;
}

} // namespace

class PartiesTest : public QObject {
    Q_OBJECT
private slots:
    void saveNormalisesCodesAndKeepsFreeTexts();
    void emptyTextsAreStoredAsEmptyNotNull();
    void resavingKeepsTheId();
    void saveRefusesBadInput_data();
    void saveRefusesBadInput();
    void saveAcceptsLimits_data();
    void saveAcceptsLimits();
    void registersAreIndependent();
    void missingPartyIsReported();
    void listIsInNameOrderAndFiltered_data();
    void listIsInNameOrderAndFiltered();
};

// Code and NIPT are trimmed and upper-cased, so " f-001 " becomes "F-001". The name is trimmed but
// keeps its case, while address and notes keep even their outer blanks.
void PartiesTest::saveNormalisesCodesAndKeepsFreeTexts()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Supplier record = party(" f-001 ", "  Alfa shpk ", " k12345678a ");
    record.address = " Rr. Durrësit ";
    record.notes = " shënim ";
    record.paymentDays = 30;
    const QString id = store.saveSupplier(record, false);
    // The id is a UUID in lower case without the braces that QUuid::toString() adds by default.
    QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(id).hasMatch());
    QCOMPARE(record.id, id);
    QCOMPARE(record.code, QString("F-001"));
    QCOMPARE(record.name, QString("Alfa shpk"));
    QCOMPARE(record.nipt, QString("K12345678A"));
    // Read back through the repository, since the checks above see just the record in memory.
    const Supplier stored = store.supplierById(id, false);
    QCOMPARE(stored.code, QString("F-001"));
    QCOMPARE(stored.name, QString("Alfa shpk"));
    QCOMPARE(stored.nipt, QString("K12345678A"));
    QCOMPARE(stored.address, QString(" Rr. Durrësit "));
    QCOMPARE(stored.notes, QString(" shënim "));
    QCOMPARE(stored.paymentDays, 30);
}

void PartiesTest::emptyTextsAreStoredAsEmptyNotNull()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    for (bool customers : {false, true}) {
        Supplier record = party("A", "Alfa");
        store.saveSupplier(record, customers);
        QSqlQuery query(company.raw());
        // In SQL a NULL compared with '' is not true, so a single field stored as NULL would drop
        // the row and bring the count to 0.
        QVERIFY(query.exec(QString("SELECT COUNT(*) FROM %1 WHERE nipt='' AND address='' AND city='' AND phone='' "
                                   "AND email='' AND contact='' AND bank_account='' AND notes=''")
                               .arg(customers ? "customers" : "suppliers")));
        QVERIFY(query.next());
        QVERIFY2(query.value(0).toInt() == 1, customers ? "customers" : "suppliers");
        QVERIFY(store.supplierById(record.id, customers).address.isEmpty());
    }
}

void PartiesTest::resavingKeepsTheId()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Supplier record = party("F-1", "Alfa", "K1");
    // This save puts the new id into the record, which is how the later saves know that they
    // update this row and do not add another.
    const QString id = store.saveSupplier(record, false);
    record.name = "Alfa e re";
    QCOMPARE(store.saveSupplier(record, false), id);
    QCOMPARE(rowCount(company.raw(), "suppliers"), 1);
    QCOMPARE(store.supplierById(id, false).name, QString("Alfa e re"));
    record.code = "f-1 "; // its own code in another letter case is not a clash
    // The same holds for the tax number: "k1" normalises to the "K1" this row already has, and a
    // row does not clash with itself.
    record.nipt = "k1";
    QCOMPARE(store.saveSupplier(record, false), id);
}

void PartiesTest::saveRefusesBadInput_data()
{
    QTest::addColumn<bool>("customers");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    const QString required = "Plotësoni kodin dhe emrin e furnitorit.";
    const QString days = "Afati i pagesës duhet të jetë nga 0 deri në 3650 ditë.";
    const QString tooLong = "Fushat mund të kenë deri në 250 karaktere.";
    const QString notes = "Shënimet mund të kenë deri në 10000 karaktere.";
    const QString clash = "Kodi ose NIPT-i është përdorur tashmë në këtë regjistër.";
    // One character past the limit of 250; saveAcceptsLimits covers the limit itself.
    const QString long251 = QString(251, 'x');
    // The rows are made for both registers. The expected messages are the same in both, so a
    // customer's refusal also speaks of a supplier.
    for (bool customers : {false, true}) {
        const char *reg = customers ? "customers: " : "suppliers: ";
        QTest::addRow("%sempty code", reg) << customers << "code" << "" << required;
        QTest::addRow("%sblank code", reg) << customers << "code" << "   " << required;
        QTest::addRow("%sblank name", reg) << customers << "name" << " \t " << required;
        // Numbers travel as text because the value column is shared with the text fields; the test
        // converts them with toInt().
        QTest::addRow("%snegative days", reg) << customers << "paymentDays" << "-1" << days;
        QTest::addRow("%sdays above 3650", reg) << customers << "paymentDays" << "3651" << days;
        for (const char *field : {"code", "name", "nipt", "address", "city", "phone", "email", "contact",
                                  "bankAccount"})
            QTest::addRow("%s%s of 251", reg, field) << customers << field << long251 << tooLong;
        QTest::addRow("%snotes of 10001", reg) << customers << "notes" << QString(10001, 'x') << notes;
        // Normalising turns this into "F-001", the code of the party the test saves beforehand, so
        // the clash is found on the normalised value.
        QTest::addRow("%scode used in other case", reg) << customers << "code" << " f-001 " << clash;
        QTest::addRow("%stax number used in other case", reg) << customers << "nipt" << "k12345678a" << clash;
    }
}

void PartiesTest::saveRefusesBadInput()
{
    QFETCH(bool, customers);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Supplier existing = party("F-001", "Ekzistues", "K12345678A");
    store.saveSupplier(existing, customers);

    // A valid record with its own code and no tax number, so the one field changed below is the
    // sole reason for a refusal.
    Supplier record = party("F-002", "I ri");
    // A field name missing from this chain would leave the record valid; the save would then
    // succeed and the comparison with the refusal fail.
    if (field == "code") record.code = value;
    else if (field == "name") record.name = value;
    else if (field == "nipt") record.nipt = value;
    else if (field == "address") record.address = value;
    else if (field == "city") record.city = value;
    else if (field == "phone") record.phone = value;
    else if (field == "email") record.email = value;
    else if (field == "contact") record.contact = value;
    else if (field == "bankAccount") record.bankAccount = value;
    else if (field == "notes") record.notes = value;
    else if (field == "paymentDays") record.paymentDays = value.toInt();
    // Copied before the save because a successful save rewrites the record. After the refusal, a
    // code such as " f-001 " must still have its blanks and lower case.
    const Supplier before = record;
    QCOMPARE(testsupport::refusal([&] { store.saveSupplier(record, customers); }), "invalid_argument: " + message);
    // The one row is the party saved first; the refused record has left nothing behind.
    QCOMPARE(rowCount(company.raw(), customers ? "customers" : "suppliers"), 1);
    QCOMPARE(record.id, before.id);
    QCOMPARE(record.code, before.code);
    QCOMPARE(record.name, before.name);
    QCOMPARE(record.nipt, before.nipt);
}

void PartiesTest::saveAcceptsLimits_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("no payment days") << "paymentDays" << "0";
    QTest::newRow("3650 payment days") << "paymentDays" << "3650";
    QTest::newRow("city of 250") << "city" << QString(250, 'x');
    QTest::newRow("notes of 10000") << "notes" << QString(10000, 'x');
    // The other party has no tax number either. Blanks are trimmed to an empty text, and two empty
    // tax numbers do not clash.
    QTest::newRow("second empty tax number") << "nipt" << "   ";
    // The text is 252 characters long but 250 once trimmed, so the limit applies to the trimmed
    // code.
    QTest::newRow("code of 250 inside blanks") << "code" << " " + QString(250, 'X') + " ";
}

void PartiesTest::saveAcceptsLimits()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Supplier existing = party("F-001", "Ekzistues");
    store.saveSupplier(existing, false);
    Supplier record = party("F-002", "I ri");
    if (field == "paymentDays") record.paymentDays = value.toInt();
    else if (field == "city") record.city = value;
    else if (field == "notes") record.notes = value;
    else if (field == "nipt") record.nipt = value;
    else if (field == "code") record.code = value;
    // refusal() gives an empty text when nothing was thrown; otherwise its text becomes the
    // failure message.
    const QString outcome = testsupport::refusal([&] { store.saveSupplier(record, false); });
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
    const Supplier stored = store.supplierById(record.id, false);
    QCOMPARE(stored.paymentDays, record.paymentDays);
    QCOMPARE(stored.city, record.city);
    QCOMPARE(stored.notes, record.notes);
    // Holds for the whole table: the record starts without a tax number, and the one row that sets
    // it uses blanks. Qt treats a null and an empty QString as equal here.
    QCOMPARE(stored.nipt, QString());
    QCOMPARE(stored.code, record.code);
}

void PartiesTest::registersAreIndependent()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Supplier supplier = party("F-001", "Alfa", "K12345678A");
    store.saveSupplier(supplier, false);
    // After normalising, code and tax number equal the supplier's. Uniqueness applies within a
    // register, so the customer is accepted.
    Supplier customer = party("f-001", "Beta", "k12345678a");
    const QString outcome = testsupport::refusal([&] { store.saveSupplier(customer, true); });
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
    QCOMPARE(store.suppliers("", false).size(), size_t(1));
    QCOMPARE(store.suppliers("", true).size(), size_t(1));
    QCOMPARE(store.suppliers("", true).front().name, QString("Beta"));
    // The id exists, but among the customers, so a lookup among the suppliers must not find it.
    QCOMPARE(testsupport::refusal([&] { store.supplierById(customer.id, false); }),
             QString("runtime_error: Furnitori nuk u gjet."));
}

void PartiesTest::missingPartyIsReported()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // An unknown id is an exception, not an empty record, and the wording is the same for both
    // registers.
    for (bool customers : {false, true})
        QCOMPARE(testsupport::refusal([&] { store.supplierById("no-such-id", customers); }),
                 QString("runtime_error: Furnitori nuk u gjet."));
}

void PartiesTest::listIsInNameOrderAndFiltered_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // "Alfa" and "alfa" are equal without case, so their codes decide: C-1, then C-2. After them
    // come "beta SHPK" and "Gama".
    QTest::newRow("no filter: by name without case, ties by code") << "" << QStringList{"C-1", "C-2", "A-1", "B-1"};
    QTest::newRow("blanks only") << "   " << QStringList{"C-1", "C-2", "A-1", "B-1"};
    // C-1 matches by its tax number, A-1 by its name and B-1 by its city. C-2 has the text
    // nowhere.
    QTest::newRow("shpk in any case and field") << "  shpk " << QStringList{"C-1", "A-1", "B-1"};
    QTest::newRow("tax number in lower case") << "l9" << QStringList{"C-2"};
    // Neither field holds the whole text: the code gives "A-1" and the name "beta".
    QTest::newRow("across code and name") << "a-1 beta" << QStringList{"A-1"};
    QTest::newRow("no match") << "zzz" << QStringList{};
}

void PartiesTest::listIsInNameOrderAndFiltered()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Supplier a = party("A-1", "beta SHPK");
    Supplier b = party("B-1", "Gama");
    b.city = "Tiranë Shpk";
    Supplier c1 = party("C-1", "Alfa");
    c1.nipt = "Kshpk";
    Supplier c2 = party("C-2", "alfa", "L9");
    // Pointers, because a save needs a record it can change and the elements of an initializer
    // list are const. The saving order A, B, C-1, C-2 differs from the expected one, so the order
    // tested cannot come from insertion.
    for (Supplier *record : {&a, &b, &c1, &c2})
        store.saveSupplier(*record, false);
    QCOMPARE(codes(store.suppliers(filter, false)), expected);
    // Nothing was saved as a customer, so that register stays empty whatever the filter.
    QVERIFY(store.suppliers(filter, true).empty());
}

VELTORA_TEST(PartiesTest)
#include "parties_test.moc"
