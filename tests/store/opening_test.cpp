#include "store/invoice_repository.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlQuery>
#include <QTest>

class OpeningTest : public QObject {
    Q_OBJECT
private slots:
    void newFileIsStamped();
};

void OpeningTest::newFileIsStamped()
{
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    QSqlQuery query(company.raw());
    QVERIFY(query.exec("PRAGMA user_version"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 17);
    QVERIFY(query.exec("PRAGMA application_id"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toLongLong(), 1447382100LL);
}

VELTORA_TEST(OpeningTest)
#include "opening_test.moc"
