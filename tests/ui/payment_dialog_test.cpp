#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/posting_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/payment_dialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using testsupport::child;
using testsupport::tableRows;

namespace {

const QDate today = QDate::currentDate();
const QDate invoiceDay = today.addDays(-10);

// A posted invoice of 120.00 dated ten days ago, with its payment method.
InvoiceDraft posted(InvoiceRepository &store, InvoiceDirection direction, const QString &payment = QString())
{
    InvoiceDraft invoice = testsupport::savedInvoice(store, direction, QStringLiteral("F-1"), invoiceDay,
                                                     {testsupport::invoiceLine(1000, 10000, 2000)});
    invoice.payment = payment;
    store.save(invoice, {});
    return testsupport::postSaved(store, invoice);
}

} // namespace

class PaymentDialogTest : public QObject {
    Q_OBJECT
private slots:
    void amountsAndDates_data();
    void amountsAndDates();
    void previewOfPaymentAndReceipt_data();
    void previewOfPaymentAndReceipt();
    void defaultAccount_data();
    void defaultAccount();
    void draftCannotBePaid();
    void movementsAreThoseSeenAtOpening();
    void reversalReasonsAndDates_data();
    void reversalReasonsAndDates();
    void contactOpensTheInvoiceParty();
};

void PaymentDialogTest::amountsAndDates_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<QString>("status"); // empty: refused with the range text
    QTest::newRow("the whole outstanding") << "120.00" << 0 << "Mbetet pas pagesës: 0.00 ALL";
    QTest::newRow("12.5") << "12.5" << 0 << "Mbetet pas pagesës: 107.50 ALL";
    QTest::newRow(".5") << ".5" << 0 << "Mbetet pas pagesës: 119.50 ALL";
    QTest::newRow("comma as point") << "12,5" << 0 << "Mbetet pas pagesës: 107.50 ALL";
    QTest::newRow("on the invoice date") << "1" << 10 << "Mbetet pas pagesës: 119.00 ALL";
    QTest::newRow("zero") << "0.00" << 0 << "";
    QTest::newRow("above the outstanding") << "120.01" << 0 << "";
    QTest::newRow("three decimals") << "1.234" << 0 << "";
    QTest::newRow("not a number") << "abc" << 0 << "";
    QTest::newRow("before the invoice") << "1" << 11 << "";
    QTest::newRow("tomorrow") << "1" << -1 << "";
}

void PaymentDialogTest::amountsAndDates()
{
    QFETCH(QString, amount);
    QFETCH(int, daysAgo);
    QFETCH(QString, status);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = posted(store, InvoiceDirection::Purchase);
    PaymentDialog dialog(store, invoice, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Veltora — Regjistro pagesën"));
    QCOMPARE(child<QLineEdit>(&dialog, "paymentAmount")->text(), QStringLiteral("120.00"));
    QVERIFY(testsupport::labelTexts(&dialog, "muted").contains(QStringLiteral("Furnitori\nDetyrim i mbetur: 120.00 ALL")));
    child<QLineEdit>(&dialog, "paymentAmount")->setText(amount);
    child<QDateEdit>(&dialog, "paymentDate")->setDate(today.addDays(-daysAgo));
    const bool valid = !status.isEmpty();
    QCOMPARE(child<QPushButton>(&dialog, "confirmPayment")->isEnabled(), valid);
    QCOMPARE(child<QLabel>(&dialog, "sectionTitle")->text(),
             valid ? status
                   : QStringLiteral("Shuma duhet të jetë brenda detyrimit; data nga ")
                         + invoiceDay.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" deri sot."));
    QCOMPARE(child<QTableWidget>(&dialog, "paymentPreview")->rowCount(), valid ? 2 : 0);
    QCOMPARE(dialog.paymentDate(), today.addDays(-daysAgo));
}

void PaymentDialogTest::previewOfPaymentAndReceipt_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QStringList>("preview");
    QTest::newRow("payment") << false
                             << QStringList{QStringLiteral("2100|50.00|0.00"), QStringLiteral("1100  Banka|0.00|50.00")};
    QTest::newRow("receipt") << true
                             << QStringList{QStringLiteral("1200|0.00|50.00"), QStringLiteral("1100  Banka|50.00|0.00")};
}

void PaymentDialogTest::previewOfPaymentAndReceipt()
{
    QFETCH(bool, sale);
    QFETCH(QStringList, preview);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = posted(store, sale ? InvoiceDirection::Sale : InvoiceDirection::Purchase);
    PaymentDialog dialog(store, invoice, nullptr);
    child<QLineEdit>(&dialog, "paymentAmount")->setText(QStringLiteral("50"));
    QCOMPARE(tableRows(child<QTableWidget>(&dialog, "paymentPreview")), preview);
    QCOMPARE(dialog.amount(), qint64(5000));
    QCOMPARE(dialog.cashAccount(), QStringLiteral("1100"));
    if (sale)
        QCOMPARE(child<QLabel>(&dialog, "sectionTitle")->text(), QStringLiteral("Mbetet pas arkëtimit: 70.00 ALL"));
}

void PaymentDialogTest::defaultAccount_data()
{
    QTest::addColumn<QString>("payment");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("account");
    QTest::newRow("bank transfer") << "Transfertë bankare" << "" << "1100";
    QTest::newRow("cash") << "Para në dorë" << "" << "1000";
    QTest::newRow("bank inactive") << "Transfertë bankare" << "UPDATE cash_accounts SET active=0 WHERE code='1100'" << "";
}

void PaymentDialogTest::defaultAccount()
{
    QFETCH(QString, payment);
    QFETCH(QString, sql);
    QFETCH(QString, account);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = posted(store, InvoiceDirection::Purchase, payment);
    if (!sql.isEmpty())
        QCOMPARE(company.exec(sql), QString());
    PaymentDialog dialog(store, invoice, nullptr);
    QCOMPARE(dialog.cashAccount(), account);
    if (account.isEmpty())
        QCOMPARE(child<QComboBox>(&dialog, "paymentCashAccount")->currentIndex(), -1);
}

void PaymentDialogTest::draftCannotBePaid()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft draft = testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("F-2"),
                                                         invoiceDay, {testsupport::invoiceLine(1000, 10000, 0)});
    PaymentDialog dialog(store, draft, nullptr);
    for (const char *amount : {"0.00", "1", "100"}) {
        child<QLineEdit>(&dialog, "paymentAmount")->setText(QString::fromLatin1(amount));
        QVERIFY(!child<QPushButton>(&dialog, "confirmPayment")->isEnabled());
    }
}

void PaymentDialogTest::movementsAreThoseSeenAtOpening()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = posted(store, InvoiceDirection::Purchase);
    store.recordPayment(invoice.id, 1000, QStringLiteral("1100"), today, QString(), 0);
    PaymentDialog dialog(store, invoice, nullptr);
    QCOMPARE(dialog.movements(), qint64(1));
    store.recordPayment(invoice.id, 1000, QStringLiteral("1100"), today, QString(), 1);
    QCOMPARE(dialog.movements(), qint64(1));
    QCOMPARE(child<QLineEdit>(&dialog, "paymentAmount")->text(), QStringLiteral("110.00"));
}

void PaymentDialogTest::reversalReasonsAndDates_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("reason today") << "Gabim" << 0 << true;
    QTest::newRow("on the earliest date") << "Gabim" << 5 << true;
    QTest::newRow("before the earliest date") << "Gabim" << 6 << false;
    QTest::newRow("tomorrow") << "Gabim" << -1 << false;
    QTest::newRow("no reason") << "" << 0 << false;
    QTest::newRow("blanks") << "   " << 0 << false;
}

void PaymentDialogTest::reversalReasonsAndDates()
{
    QFETCH(QString, reason);
    QFETCH(int, daysAgo);
    QFETCH(bool, accepted);
    Payment payment;
    payment.invoiceNumber = QStringLiteral("F-1");
    payment.cashAccount = QStringLiteral("1100");
    payment.liabilityAccount = QStringLiteral("2100");
    payment.amount = 5000;
    PaymentReversalDialog dialog(payment, today.addDays(-5), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(tableRows(child<QTableWidget>(&dialog, "paymentReversalPreview")),
             (QStringList{QStringLiteral("2100|0.00|50.00"), QStringLiteral("1100|50.00|0.00")}));
    child<QLineEdit>(&dialog, "paymentReversalReason")->setText(reason);
    child<QDateEdit>(&dialog, "paymentReversalDate")->setDate(today.addDays(-daysAgo));
    QString title;
    if (!accepted)
        testsupport::answerMessageBox(QMessageBox::Ok, &title);
    child<QPushButton>(&dialog, "confirmPaymentReversal")->click();
    if (accepted) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.reason(), reason);
    } else {
        QTRY_COMPARE(title, QStringLiteral("Kontrolloni stornimin"));
        QVERIFY(dialog.isVisible());
    }
}

void PaymentDialogTest::contactOpensTheInvoiceParty()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Supplier party;
    party.code = QStringLiteral("F-1");
    party.name = QStringLiteral("Furnitori");
    store.saveSupplier(party, false);
    Supplier other;
    other.code = QStringLiteral("F-2");
    other.name = QStringLiteral("Alfa");
    store.saveSupplier(other, false);
    const InvoiceDraft invoice = posted(store, InvoiceDirection::Purchase);
    PaymentDialog dialog(store, invoice, nullptr);
    QString name;
    testsupport::whenShown(QStringLiteral("supplierDialog"), [&](QWidget *window) {
        name = child<QLineEdit>(window, "supplierName")->text();
        static_cast<QDialog *>(window)->reject();
    });
    child<QPushButton>(&dialog, "paymentParty")->click();
    QCOMPARE(name, QStringLiteral("Furnitori"));
}

VELTORA_TEST(PaymentDialogTest)
#include "payment_dialog_test.moc"
