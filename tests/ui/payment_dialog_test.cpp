/*
 * Tests the dialogs that record a payment or receipt on a posted invoice and that reverse one.
 * Most tests post an invoice of 120.00 into a temporary company, open a dialog on the same store,
 * type into its fields and read back the status line, the preview table and the confirm button.
 * Where a test confirms, it goes on to check what the store recorded. Typed amounts are decimal
 * text, while the store and the dialog's amount() count in hundredths, so 50 typed is 5000.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/posting_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/money/payment_dialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>

using testsupport::child;
using testsupport::tableRows;

namespace {

// Both dates are fixed once when the program starts, and invoiceDay is computed from today, so the
// two must stay in this order. The rows give their dates as days before today, which keeps the
// range checks valid on whatever day the tests run.
const QDate today = QDate::currentDate();
const QDate invoiceDay = today.addDays(-10);

// A posted invoice of 120.00 dated ten days ago, with its payment method.
InvoiceDraft posted(InvoiceRepository &store, InvoiceDirection direction, const QString &payment = QString())
{
    // The invoice is saved as a draft, given its payment method and saved again, and posted last,
    // so the method is already stored when it is posted. The returned invoice is the posted one,
    // which the dialogs need.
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
    void markFollowsEachKeystroke();
    void dateTypedWhole_data();
    void dateTypedWhole();
};

void PaymentDialogTest::amountsAndDates_data()
{
    QTest::addColumn<QString>("amount");
    // Counted backwards from today: 10 is the invoice date, 11 the day before it, and -1 is
    // tomorrow.
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<QString>("status"); // "range": refused with the range text
    // The remainder is 120.00 less the typed amount, so 120.00 leaves 0.00 and 12.5 leaves 107.50.
    // Paying the whole debt is allowed.
    QTest::newRow("the whole outstanding") << "120.00" << 0 << "Mbetet pas pagesës: 0.00 ALL";
    QTest::newRow("12.5") << "12.5" << 0 << "Mbetet pas pagesës: 107.50 ALL";
    QTest::newRow(".5") << ".5" << 0 << "Mbetet pas pagesës: 119.50 ALL";
    QTest::newRow("comma as point") << "12,5" << 0 << "Mbetet pas pagesës: 107.50 ALL";
    QTest::newRow("blanks around") << " 2.5" << 0 << "Mbetet pas pagesës: 117.50 ALL";
    QTest::newRow("on the invoice date") << "1" << 10 << "Mbetet pas pagesës: 119.00 ALL";
    // Together with the first row these mark the limits of the amount: zero is refused, 120.00 is
    // accepted, and 120.01, one hundredth more, is refused.
    QTest::newRow("zero") << "0.00" << 0 << "range";
    QTest::newRow("above the outstanding") << "120.01" << 0 << "range";
    QTest::newRow("far above the outstanding") << "999999999999" << 0 << "range";
    // One day before the accepted row dated on the invoice day, so the lower limit of the date
    // includes the invoice date itself. The next row does the same for today at the upper end.
    QTest::newRow("before the invoice") << "1" << 11 << "range";
    QTest::newRow("tomorrow") << "1" << -1 << "range";
    // A writing that is not an amount is named, never blamed on the amount.
    QTest::newRow("three decimals") << "1.234" << 0 << "«1.234» ka 3 shifra pas presjes dhjetore: lejohen deri në 2.";
    // Blanks around the text are left out of the message, and the point is read as a decimal sign,
    // not as a thousands separator: 1.000 is refused for its three decimals and does not become
    // one thousand.
    QTest::newRow("a point with three decimals, blanks around") << " 1.000 " << 0
                                       << "«1.000» ka 3 shifra pas presjes dhjetore: lejohen deri në 2.";
    QTest::newRow("sign") << "-3" << 0 << "«-3» ka shenjën minus: vlera nuk mund të jetë negative.";
    QTest::newRow("grouping with a decimal comma")
        << "1.000,50" << 0
        << "«1.000,50» nuk është numër: shkruani shifrat me një presje dhjetore, pa ndarës të mijësheve (p.sh. 1250,50).";
    QTest::newRow("not a number") << "abc" << 0
                                  << "«abc» nuk është numër: shkruani shifrat me një presje dhjetore, pa ndarës të "
                                     "mijësheve (p.sh. 1250,50).";
    // Blanks count as a missing amount, not as a wrong writing. The message quotes nothing, so the
    // test below expects the field to stay unmarked.
    QTest::newRow("blanks only") << "   " << 0 << "Shkruani shumën.";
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
    // The dialog opens with the whole outstanding amount filled in, before the row's own values
    // replace it.
    QCOMPARE(child<QLineEdit>(&dialog, "paymentAmount")->text(), QStringLiteral("120.00"));
    QVERIFY(testsupport::labelTexts(&dialog, "muted").contains(QStringLiteral("Furnitori\nDetyrim i mbetur: 120.00 ALL")));
    child<QLineEdit>(&dialog, "paymentAmount")->setText(amount);
    child<QDateEdit>(&dialog, "paymentDate")->setDate(today.addDays(-daysAgo));
    // The expected status also tells the kind of row: a remainder text means valid, an opening
    // quotation mark means the writing is at fault, and the rest are refused without a mark. A
    // reworded message must keep these beginnings.
    const bool valid = status.startsWith(QLatin1String("Mbetet"));
    QCOMPARE(child<QPushButton>(&dialog, "confirmPayment")->isEnabled(), valid);
    // The range text contains the invoice date, which changes from day to day, so the rows carry a
    // short word and the full text is put together here.
    QCOMPARE(child<QLabel>(&dialog, "sectionTitle")->text(),
             status != QLatin1String("range")
                 ? status
                 : QStringLiteral("Shuma duhet të jetë brenda detyrimit; data nga ")
                       + invoiceDay.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" deri sot."));
    // A valid payment previews two rows, the invoice's account and the cash account. A refused one
    // empties the table, so no preview remains from earlier values.
    QCOMPARE(child<QTableWidget>(&dialog, "paymentPreview")->rowCount(), valid ? 2 : 0);
    // A date outside the range is refused by the status but kept in the field, so the user sees
    // the date that was typed and not one moved to the nearest limit.
    QCOMPARE(dialog.paymentDate(), today.addDays(-daysAgo));
    // The field shows what was typed, marked while it does not read as an amount.
    QCOMPARE(child<QLineEdit>(&dialog, "paymentAmount")->text(), amount);
    const bool writingFault = status.startsWith(QStringLiteral("«"));
    QCOMPARE(child<QLineEdit>(&dialog, "paymentAmount")->property("refused").toBool(), writingFault);
    if (valid) {
        // Confirming records the payment while the dialog is open, then accepts it.
        child<QPushButton>(&dialog, "confirmPayment")->click();
        // Accepted right after the click means that the store took the payment; the summary is
        // then read from the store and must hold the amount the dialog reports.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(store.paymentSummary(invoice.id).paid, dialog.amount());
    }
}

void PaymentDialogTest::previewOfPaymentAndReceipt_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QStringList>("preview");
    // A row is the account and its two amount columns, joined by bars. A payment and a receipt use
    // the same cash account but swap the columns: 1100 has its 50.00 in the last column for a
    // payment and in the middle one for a receipt.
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
    // A sale has its own wording for the remainder; the sum is the same, 120.00 less 50.00.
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
    // With the bank account inactive the dialog chooses nothing. It does not fall back to the cash
    // account 1000, so the user has to pick an account.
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
    // Run after posting and before the dialog is built, since the dialog chooses its account when
    // it opens. An empty result from exec means that the statement succeeded.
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
    // Saved but not posted, unlike the invoices that posted() returns.
    const InvoiceDraft draft = testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("F-2"),
                                                         invoiceDay, {testsupport::invoiceLine(1000, 10000, 0)});
    PaymentDialog dialog(store, draft, nullptr);
    // The button must stay disabled for zero and for ordinary amounts alike, so it is the
    // invoice's state that blocks the payment and not the number typed.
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
    // The last argument is the number of movements already on the invoice: 0 for the first
    // payment, 1 for the second one below.
    store.recordPayment(invoice.id, 1000, QStringLiteral("1100"), today, QString(), 0);
    PaymentDialog dialog(store, invoice, nullptr);
    QCOMPARE(dialog.movements(), qint64(1));
    // Stands for a payment recorded elsewhere while the dialog is open. The dialog keeps the count
    // 1 and the amount 110.00 from its opening, 120.00 less the first 10.00, although a further
    // 10.00 has been paid by now.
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
    // The payment is dated five days ago, so a reversal may carry that same date but not the day
    // before it, which is the next row.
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
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = posted(store, InvoiceDirection::Purchase);
    store.recordPayment(invoice.id, 5000, QStringLiteral("1100"), today.addDays(-5), QString(), 0);
    const Payment payment = store.payments(invoice.id).front();
    // The third argument is the earliest date allowed. Here it is the invoice's last activity,
    // which is the date of its one payment.
    PaymentReversalDialog dialog(store, payment, store.paymentSummary(invoice.id).lastActivity, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The reversal mirrors the payment: the 50.00 changes column on both accounts, so the two
    // entries cancel out.
    QCOMPARE(tableRows(child<QTableWidget>(&dialog, "paymentReversalPreview")),
             (QStringList{QStringLiteral("2100|0.00|50.00"), QStringLiteral("1100|50.00|0.00")}));
    child<QLineEdit>(&dialog, "paymentReversalReason")->setText(reason);
    child<QDateEdit>(&dialog, "paymentReversalDate")->setDate(today.addDays(-daysAgo));
    QString title;
    // Arranged before the click, and only for rows that are to be refused; an accepted row must
    // raise no box at all.
    if (!accepted)
        testsupport::answerMessageBox(QMessageBox::Ok, &title);
    child<QPushButton>(&dialog, "confirmPaymentReversal")->click();
    if (accepted) {
        // Accepted once the store reversed it.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.reason(), reason);
        // A reversal is added as a second movement and the payment itself stays, so the list grows
        // from 1 to 2.
        QCOMPARE(int(store.payments(invoice.id).size()), 2);
    } else {
        // Retries while events run, because the title may be filled in only after click() has
        // returned. The dialog must stay open so that the input can be corrected, and the store
        // must still hold the one payment.
        QTRY_COMPARE(title, QStringLiteral("Kontrolloni stornimin"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(int(store.payments(invoice.id).size()), 1);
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
    // A second supplier whose name sorts ahead of the first. A contact window that simply opened
    // on the first entry of the list would show Alfa and fail the test.
    Supplier other;
    other.code = QStringLiteral("F-2");
    other.name = QStringLiteral("Alfa");
    store.saveSupplier(other, false);
    const InvoiceDraft invoice = posted(store, InvoiceDirection::Purchase);
    PaymentDialog dialog(store, invoice, nullptr);
    QString name;
    // Reads the name and rejects the window from inside the callback; without that the click below
    // would wait for someone to close it.
    testsupport::whenShown(QStringLiteral("supplierDialog"), [&](QWidget *window) {
        name = child<QLineEdit>(window, "supplierName")->text();
        static_cast<QDialog *>(window)->reject();
    });
    child<QPushButton>(&dialog, "paymentParty")->click();
    QCOMPARE(name, QStringLiteral("Furnitori"));
}

// The amount is marked refused exactly while its text is not an amount, and never loses a key.
void PaymentDialogTest::markFollowsEachKeystroke()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    PaymentDialog dialog(store, posted(store, InvoiceDirection::Purchase), nullptr);
    auto *amount = child<QLineEdit>(&dialog, "paymentAmount");
    // The field opens with 120.00, so it is emptied before the keys are counted.
    amount->clear();
    QStringList seen;
    const auto look = [&] {
        seen << amount->text() + (amount->property("refused").toBool() ? QStringLiteral(" refused") : QString());
    };
    // One key at a time, with a look after each. A comma with no digit behind it is refused, 12,3
    // and 12,34 are read, and the third decimal is refused again but stays in the field.
    for (const QChar key : QStringLiteral("12,345")) {
        QTest::keyClicks(amount, QString(key));
        look();
    }
    // Removing the 5 leaves 12,34, which clears the mark at once and gives an amount of 1234
    // hundredths.
    QTest::keyClick(amount, Qt::Key_Backspace);
    look();
    QCOMPARE(seen, (QStringList{"1", "12", "12, refused", "12,3", "12,34", "12,345 refused", "12,34"}));
    QCOMPARE(dialog.amount(), qint64(1234));
}

void PaymentDialogTest::dateTypedWhole_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("shortcut"); // the whole date selected with Ctrl+A, else by the field
    QTest::newRow("payment date") << "paymentDate" << false;
    QTest::newRow("payment date, Ctrl+A") << "paymentDate" << true;
    QTest::newRow("reversal date") << "paymentReversalDate" << false;
}

// A date typed whole over the selected date is taken as typed.
void PaymentDialogTest::dateTypedWhole()
{
    QFETCH(QString, field);
    QFETCH(bool, shortcut);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = posted(store, InvoiceDirection::Purchase);
    // The reversal dialog needs a payment to reverse, so one is recorded for all rows.
    store.recordPayment(invoice.id, 5000, QStringLiteral("1100"), today, QString(), 0);
    std::unique_ptr<QDialog> dialog;
    if (field == QLatin1String("paymentDate"))
        dialog = std::make_unique<PaymentDialog>(store, invoice, nullptr);
    else
        dialog = std::make_unique<PaymentReversalDialog>(store, store.payments(invoice.id).front(), invoiceDay, nullptr);
    dialog->show();
    // setFocus takes effect only in an active window, so the test waits for activation before it
    // sends the focus to the date field.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *date = child<QDateEdit>(dialog.get(), field.toLatin1().constData());
    date->setFocus();
    if (shortcut)
        QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
    else
        date->selectAll();
    // The digits are typed without dots. The field has to fill the day with 16, go on to the month
    // with 12 and then take 2026 as the year; if the selection did not cover the whole date, the
    // digits would land in the wrong part.
    QTest::keyClicks(date, QStringLiteral("16122026"));
    QCOMPARE(date->date(), QDate(2026, 12, 16));
    QCOMPARE(date->text(), QStringLiteral("16.12.2026"));
}

// The class is declared in this source file, so its moc output is included here at the end, after
// the declaration it depends on.
VELTORA_TEST(PaymentDialogTest)
#include "payment_dialog_test.moc"
