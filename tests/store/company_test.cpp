/*
 * Covers the company profile: its limits when saved, the form in which it is stored and the
 * heading built from it. The tests of saving go through InvoiceRepository on a temporary company
 * and read the result back with companyProfile or raw SQL. The heading tests need no store, since
 * heading works on the members of the profile alone.
 */
#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlQuery>
#include <QTest>

namespace {

// Members that are left out become null strings, which nameOnlyStoresEmptyTexts needs as its
// input.
CompanyProfile profile(const QString &name, const QString &taxId = {}, const QString &address = {},
                       const QString &email = {}, const QString &phone = {})
{
    return CompanyProfile{name, taxId, address, email, phone};
}

} // namespace

class CompanyTest : public QObject {
    Q_OBJECT
private slots:
    void unsavedProfileIsEmpty();
    void saveRefusesBadInput_data();
    void saveRefusesBadInput();
    void saveAcceptsLimits_data();
    void saveAcceptsLimits();
    void saveStoresTrimmedTextsInOneRow();
    void nameOnlyStoresEmptyTexts();
    void heading_data();
    void heading();
};

void CompanyTest::unsavedProfileIsEmpty()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const CompanyProfile read = store.companyProfile();
    for (const QString &member : {read.name, read.taxId, read.address, read.email, read.phone})
        QVERIFY(member.isEmpty());
    // With no member filled, the heading must not contain separators or the NIPT label either.
    QCOMPARE(read.heading(), QString());
}

void CompanyTest::saveRefusesBadInput_data()
{
    QTest::addColumn<CompanyProfile>("given");
    QTest::newRow("empty name") << profile("");
    QTest::newRow("name of blanks") << profile("   ");
    // 158 letters and 3 blanks make 161 as typed but 158 once trimmed. The refusal shows that the
    // length is measured before trimming.
    QTest::newRow("name of 161 ending in blanks") << profile(QString(158, 'x') + "   ");
    QTest::newRow("tax id of 41") << profile("Firma", QString(41, 'K'));
    QTest::newRow("address of 501") << profile("Firma", "", QString(501, 'a'));
    QTest::newRow("email of 161") << profile("Firma", "", "", QString(161, 'e'));
    QTest::newRow("phone of 61") << profile("Firma", "", "", "", QString(61, '1'));
}

void CompanyTest::saveRefusesBadInput()
{
    QFETCH(CompanyProfile, given);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // A valid profile goes in first, so that the reads at the end can tell a refused save from one
    // that overwrote or cleared the row.
    store.saveCompanyProfile(profile("E vjetra", "K1"));
    // The text carries the exception type before the message, so one comparison checks both.
    QCOMPARE(testsupport::refusal([&] { store.saveCompanyProfile(given); }),
             QString("invalid_argument: Plotësoni emrin dhe kontrolloni gjatësinë e fushave."));
    QCOMPARE(store.companyProfile().name, QString("E vjetra"));
    QCOMPARE(store.companyProfile().taxId, QString("K1"));
}

void CompanyTest::saveAcceptsLimits_data()
{
    QTest::addColumn<CompanyProfile>("given");
    QTest::newRow("every member at its limit")
        << profile(QString(160, 'x'), QString(40, 'K'), QString(500, 'a'), QString(160, 'e'), QString(60, '1'));
    // 2 + 156 + 2 is exactly 160 as typed, so it passes, and 156 letters are stored.
    QTest::newRow("name of 160 with blanks around") << profile("  " + QString(156, 'x') + "  ");
}

void CompanyTest::saveAcceptsLimits()
{
    QFETCH(CompanyProfile, given);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QString outcome = testsupport::refusal([&] { store.saveCompanyProfile(given); });
    // An empty outcome means that nothing was thrown; otherwise the text of the refusal is shown.
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
    const CompanyProfile read = store.companyProfile();
    // Only the name is trimmed for the comparison, because no other member in the rows has blanks
    // around it.
    QCOMPARE(read.name, given.name.trimmed());
    QCOMPARE(read.taxId, given.taxId);
    QCOMPARE(read.address, given.address);
    QCOMPARE(read.email, given.email);
    QCOMPARE(read.phone, given.phone);
}

void CompanyTest::saveStoresTrimmedTextsInOneRow()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    store.saveCompanyProfile(profile(" Alfa ", " K12345678A ", " Tiranë ", " a@b.al ", " 069 "));
    store.saveCompanyProfile(profile(" Beta ", " L98765432B ", "\tDurrës\n", "", " 068 "));
    const CompanyProfile read = store.companyProfile();
    QCOMPARE(read.name, QString("Beta"));
    QCOMPARE(read.taxId, QString("L98765432B"));
    QCOMPARE(read.address, QString("Durrës"));
    QCOMPARE(read.email, QString(""));
    QCOMPARE(read.phone, QString("068"));
    QSqlQuery query(company.raw());
    // One row with id 1 after two saves means that the second save replaced the first.
    QVERIFY(query.exec("SELECT COUNT(*), MIN(id) FROM company_profile"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
    QCOMPARE(query.value(1).toInt(), 1);
}

void CompanyTest::nameOnlyStoresEmptyTexts()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    store.saveCompanyProfile(profile("Alfa"));
    QSqlQuery query(company.raw());
    // In SQL a NULL is never equal to '', so a single member stored as NULL would bring this count
    // down to 0.
    QVERIFY(query.exec("SELECT COUNT(*) FROM company_profile WHERE tax_id='' AND address='' AND email='' AND phone=''"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
}

void CompanyTest::heading_data()
{
    QTest::addColumn<CompanyProfile>("given");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing") << profile("") << "";
    QTest::newRow("name and tax id") << profile("Alfa", "K12345678A") << "Alfa  |  NIPT: K12345678A";
    QTest::newRow("phone only") << profile("", "", "", "", "069") << "069";
    QTest::newRow("every part") << profile("Alfa", "K1", "Tiranë", "a@b.al", "069")
                                << "Alfa  |  NIPT: K1  |  Tiranë  |  a@b.al  |  069";
    // Trimming belongs to saving: the heading skips empty members but takes the others as they
    // are, so the leading blank stays.
    QTest::newRow("gaps skipped, blanks kept") << profile(" Alfa", "", "", "a@b.al") << " Alfa  |  a@b.al";
}

void CompanyTest::heading()
{
    QFETCH(CompanyProfile, given);
    QFETCH(QString, expected);
    QCOMPARE(given.heading(), expected);
}

VELTORA_TEST(CompanyTest)
#include "company_test.moc"
