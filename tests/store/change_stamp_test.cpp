/*
 * Checks that the store's change stamp holds still while the book is only read and moves after a
 * write, be it by this store, by a second store on the same file or by raw SQL.
 */
#include "store/invoice_repository.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QTest>

class ChangeStampTest : public QObject {
    Q_OBJECT
private slots:
    void movesWithEveryWrite();
};

void ChangeStampTest::movesWithEveryWrite()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const auto first = store.changeStamp();
    store.journals();
    // The results are dropped: the calls are here only to show that reading leaves the stamp
    // alone.
    store.cashAccounts(true);
    QCOMPARE(store.changeStamp(), first);

    // A write of this connection.
    store.saveCashAccount({QStringLiteral("1110"), QStringLiteral("Banka e dytë"), QStringLiteral("bank"), true});
    const auto own = store.changeStamp();
    QVERIFY(own != first);
    QCOMPARE(store.changeStamp(), own);

    // A commit of another window on the file.
    {
        InvoiceRepository other(company.path());
        other.saveCashAccount({QStringLiteral("1120"), QStringLiteral("Banka e tretë"), QStringLiteral("bank"), true});
    }
    // The inner scope has ended, so the other store is already destroyed when the stamp is read.
    const auto theirs = store.changeStamp();
    QVERIFY(theirs != own);
    QCOMPARE(store.changeStamp(), theirs);

    // A raw write past the store.
    QCOMPARE(company.exec(QStringLiteral("UPDATE cash_accounts SET active=0 WHERE code='1120'")), QString());
    QVERIFY(store.changeStamp() != theirs);
}

VELTORA_TEST(ChangeStampTest)

#include "change_stamp_test.moc"
