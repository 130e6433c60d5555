/*
 * Exercises the payments window against throwaway books, checking that its tables, totals and
 * buttons agree with what the store holds. A test posts invoices through an InvoiceRepository,
 * opens PaymentsDialog for one direction, finds widgets by object name and compares their texts,
 * in places also the raw payment_entries rows. Recording and reversing open further dialogs from
 * inside a button click, so the handler that fills them has to be registered with whenShown before
 * that click. Amounts are integers in hundredths, so 12000 in the store shows as 120.00.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/posting_fixture.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/money/payment_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using testsupport::child;

namespace {

// Read once at program start, so the dates within a run are offsets from the same day and overdue
// or not overdue follows from the offset alone.
const QDate today = QDate::currentDate();

QString cell(const QTableView *view, int row, int column)
{
    return view->model()->index(row, column).data().toString();
}

// Returns the displayed texts from top to bottom, so comparing with a list checks the number and
// order of the rows as well as their content. An empty table gives an empty list.
QStringList column(const QWidget &dialog, const char *table, int index)
{
    auto *view = child<QTableView>(&dialog, table);
    QStringList texts;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        texts << cell(view, row, index);
    return texts;
}

// A posted invoice of 120.00 dated `date`, due `dueIn` days after it.
InvoiceDraft posted(InvoiceRepository &store, InvoiceDirection direction, const QString &number, const QDate &date,
                    int dueIn = 0, const QString &nipt = QString())
{
    InvoiceDraft invoice = testsupport::savedInvoice(store, direction, number, date,
                                                     {testsupport::invoiceLine(1000, 10000, 2000)});
    // The saving helper is given neither a due date nor a NIPT, so both are set on the draft it
    // returned and saved again before posting.
    invoice.dueDate = date.addDays(dueIn);
    invoice.nipt = nipt;
    store.save(invoice, {});
    return testsupport::postSaved(store, invoice);
}

// Types the amount into the payment dialog when it appears and confirms it.
void payWhenAsked(const QString &amount, const std::function<void()> &meanwhile = {})
{
    // Captures by value because this handler runs after payWhenAsked has returned, when references
    // to its parameters would be dangling.
    testsupport::whenShown(QStringLiteral("paymentDialog"), [=](QWidget *dialog) {
        child<QLineEdit>(dialog, "paymentAmount")->setText(amount);
        child<QLineEdit>(dialog, "paymentReference")->setText(QStringLiteral("TR-7"));
        if (meanwhile)
            meanwhile();
        child<QPushButton>(dialog, "confirmPayment")->click();
    });
}

} // namespace

// Each slot builds its own company, so no test depends on what another left behind. Qt Test runs
// statusTexts once for each row that statusTexts_data adds.
class PaymentsRegisterTest : public QObject {
    Q_OBJECT
private slots:
    void recordAndReverse();
    void paymentMeanwhileIsRefused();
    void statusTexts_data();
    void statusTexts();
    void reversedInvoiceKeepsItsHistory();
    void searchFindsNiptInAnyCase();
    void buttonsFollowTheTab();
};

void PaymentsRegisterTest::recordAndReverse()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Dated 3 days ago with a term of 30, the invoice falls due 27 days from now, which is why the
    // title shows 0.00 overdue beside 120.00 outstanding.
    const InvoiceDraft invoice = posted(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), today.addDays(-3), 30);
    PaymentsDialog dialog(store, invoice.id, nullptr, InvoiceDirection::Purchase);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Veltora — Pagesat e furnitorëve"));
    QCOMPARE(child<QLabel>(&dialog, "sectionTitle")->text(), QStringLiteral("Detyrim i mbetur: 120.00 ALL    |    Me vonesë: 0.00 ALL"));
    payWhenAsked(QStringLiteral("50"));
    child<QPushButton>(&dialog, "recordPayment")->click();

    const QSqlDatabase raw = company.raw();
    // In SQL, joining with NULL makes the whole text NULL, so an ordinary payment's empty
    // reversal_of is read through typeof, which yields the word null. The 50 typed by the user is
    // stored as 5000, and the typed reference becomes the description.
    QCOMPARE(testsupport::scalarText(raw, QStringLiteral("SELECT amount||'|'||cash_account||'|'||liability_account||'|'||"
                                                         "description||'|'||typeof(reversal_of) FROM payment_entries")),
             QStringLiteral("5000|1100|2100|TR-7|null"));
    QCOMPARE(column(dialog, "payableInvoices", 4), QStringList{QStringLiteral("50.00")});
    QCOMPARE(column(dialog, "payableInvoices", 5), QStringList{QStringLiteral("70.00")});
    QCOMPARE(column(dialog, "payableInvoices", 6), QStringList{QStringLiteral("Pjesërisht")});
    QCOMPARE(column(dialog, "paymentHistory", 5), QStringList{QStringLiteral("Pagesë")});

    // Recording and reversing belong to different tabs, as buttonsFollowTheTab checks, so the test
    // moves to the history before it reverses.
    child<QTabWidget>(&dialog, "paymentTabs")->setCurrentIndex(1);
    testsupport::whenShown(QStringLiteral("paymentReversalDialog"), [](QWidget *reversal) {
        child<QLineEdit>(reversal, "paymentReversalReason")->setText(QStringLiteral("Dyfishuar"));
        child<QPushButton>(reversal, "confirmPaymentReversal")->click();
    });
    child<QPushButton>(&dialog, "reversePayment")->click();
    const QString original = testsupport::scalarText(raw, QStringLiteral("SELECT id FROM payment_entries WHERE reversal_of IS NULL"));
    // A reversal is a second row with the same positive amount and the same accounts. What marks
    // it is reversal_of holding the id of the original, so a sum over payments has to look at that
    // column and not at the sign.
    QCOMPARE(testsupport::scalarText(raw, QStringLiteral("SELECT amount||'|'||cash_account||'|'||liability_account||'|'||"
                                                         "reversal_of FROM payment_entries WHERE reversal_of IS NOT NULL")),
             QStringLiteral("5000|1100|2100|") + original);
    // The reversal is listed above the payment it cancels, and the payment stays in the history
    // with a changed status. The outstanding sum goes from 70.00 back to 120.00.
    QCOMPARE(column(dialog, "paymentHistory", 5), (QStringList{QStringLiteral("Stornim"), QStringLiteral("E stornuar")}));
    QCOMPARE(column(dialog, "payableInvoices", 5), QStringList{QStringLiteral("120.00")});
    QVERIFY(!child<QPushButton>(&dialog, "reversePayment")->isEnabled());
}

void PaymentsRegisterTest::paymentMeanwhileIsRefused()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = posted(store, InvoiceDirection::Sale, QStringLiteral("S-1"), today.addDays(-3), 30);
    PaymentsDialog dialog(store, QString(), nullptr, InvoiceDirection::Sale);
    QString title;
    QString text;
    QString kept;
    // Works step by step inside the open dialog and copies the results out. The comparisons wait
    // until the click has returned, because a failing QCOMPARE here would leave only the lambda
    // and skip the reject that closes the dialog.
    testsupport::whenShown(QStringLiteral("paymentDialog"), [&](QWidget *payment) {
        child<QLineEdit>(payment, "paymentAmount")->setText(QStringLiteral("10"));
        // A second repository on the same file plays the other window: it books 20.00 after this
        // dialog opened and before it confirms.
        InvoiceRepository other(company.path());
        other.recordReceipt(invoice.id, 2000, QStringLiteral("1000"), today, QStringLiteral("Tjetër"), 0);
        // The refusal's message box appears during the confirm click, so its answer has to be
        // arranged first.
        testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
        child<QPushButton>(payment, "confirmPayment")->click();
        // The refusal leaves the dialog open with what was typed.
        if (payment->isVisible())
            kept = child<QLineEdit>(payment, "paymentAmount")->text();
        // The refused dialog stays open, and without this the click on recordPayment below would
        // not return.
        static_cast<QDialog *>(payment)->reject();
    });
    child<QPushButton>(&dialog, "recordPayment")->click();
    QCOMPARE(title, QStringLiteral("Pagesa nuk u regjistrua"));
    QCOMPARE(text, QStringLiteral("Pagesat kanë ndryshuar në një dritare tjetër. Rifreskoni faturën."));
    QCOMPARE(kept, QStringLiteral("10"));
    // The single row is the other window's receipt, so the refused payment wrote nothing. After
    // the refresh the paid column reads 20.00 and not 30.00.
    QCOMPARE(testsupport::rowCount(company.raw(), QStringLiteral("payment_entries")), 1);
    // "Rifresko" shows the books as they are now.
    child<QPushButton>(&dialog, "refreshPayments")->click();
    QCOMPARE(column(dialog, "payableInvoices", 4), QStringList{QStringLiteral("20.00")});
}

void PaymentsRegisterTest::statusTexts_data()
{
    QTest::addColumn<int>("dueIn"); // days from today
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<QString>("status");
    // The rows fix the precedence of the statuses: full payment wins over lateness, and lateness
    // wins over part payment. An invoice due today, with dueIn 0, does not count as late yet.
    QTest::newRow("paid in full, past due") << -1 << qint64(12000) << "E paguar";
    QTest::newRow("unpaid, past due") << -1 << qint64(0) << "Me vonesë";
    QTest::newRow("partly paid, past due") << -1 << qint64(100) << "Me vonesë";
    QTest::newRow("unpaid, not due") << 0 << qint64(0) << "E papaguar";
    QTest::newRow("partly paid, not due") << 3 << qint64(100) << "Pjesërisht";
}

void PaymentsRegisterTest::statusTexts()
{
    QFETCH(int, dueIn);
    QFETCH(qint64, paid);
    QFETCH(QString, status);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QDate date = today.addDays(-5);
    // The invoice is dated 5 days ago, so a term of 5 + dueIn lands dueIn days from today: with -1
    // the term is 4 days and the due date is yesterday.
    const InvoiceDraft invoice = posted(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), date, 5 + dueIn);
    if (paid > 0)
        store.recordPayment(invoice.id, paid, QStringLiteral("1100"), date, QString(), 0);
    PaymentsDialog dialog(store, QString(), nullptr, InvoiceDirection::Purchase);
    QCOMPARE(column(dialog, "payableInvoices", 6), QStringList{status});
    // With 100 paid, 12000 - 100 gives 119.00 left. As the book holds one invoice, a late one
    // makes the overdue total equal to the outstanding total, and the late invoice paid in full
    // gives 0.00 for both.
    const QString left = QString::number((12000 - paid) / 100.0, 'f', 2);
    QCOMPARE(child<QLabel>(&dialog, "sectionTitle")->text(),
             QStringLiteral("Detyrim i mbetur: %1 ALL    |    Me vonesë: %2 ALL").arg(left, dueIn < 0 ? left : QStringLiteral("0.00")));
}

void PaymentsRegisterTest::reversedInvoiceKeepsItsHistory()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QDate date = today.addDays(-5);
    const InvoiceDraft gone = posted(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), date);
    const InvoiceDraft kept = posted(store, InvoiceDirection::Purchase, QStringLiteral("B-2"), date);
    // A sale in the same books, which must stay out of the purchase window's list.
    posted(store, InvoiceDirection::Sale, QStringLiteral("S-1"), date);
    const QString payment = store.recordPayment(gone.id, 1000, QStringLiteral("1100"), date, QString(), 0);
    // The payment is reversed before its invoice, so no live payment stands against the invoice
    // when that is reversed in turn.
    store.reversePayment(payment, date, QStringLiteral("Gabim"));
    store.reverseInvoice(gone.id, date, QStringLiteral("Gabim"));
    PaymentsDialog dialog(store, gone.id, nullptr, InvoiceDirection::Purchase);
    QCOMPARE(column(dialog, "payableInvoices", 0), QStringList{QStringLiteral("B-2")});
    // The window was asked for B-1, which is no longer listed, so the selection falls on the first
    // row, B-2. The history still shows both entries of B-1.
    QCOMPARE(child<QTableView>(&dialog, "payableInvoices")->currentIndex().row(), 0);
    QCOMPARE(column(dialog, "paymentHistory", 1), (QStringList{QStringLiteral("B-1"), QStringLiteral("B-1")}));
    QCOMPARE(column(dialog, "paymentHistory", 5), (QStringList{QStringLiteral("Stornim"), QStringLiteral("E stornuar")}));
    (void)kept;
}

void PaymentsRegisterTest::searchFindsNiptInAnyCase()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QDate date = today.addDays(-5);
    const InvoiceDraft alfa = posted(store, InvoiceDirection::Sale, QStringLiteral("S-1"), date, 30, QStringLiteral("K12345678A"));
    const InvoiceDraft beta = posted(store, InvoiceDirection::Sale, QStringLiteral("S-2"), date, 30, QStringLiteral("L87654321B"));
    store.recordReceipt(alfa.id, 1000, QStringLiteral("1100"), date, QString(), 0);
    store.recordReceipt(beta.id, 2000, QStringLiteral("1100"), date, QString(), 0);
    PaymentsDialog dialog(store, alfa.id, nullptr, InvoiceDirection::Sale);
    // The newest saved first, as the invoice list; the invoice asked for is selected.
    QCOMPARE(column(dialog, "payableInvoices", 0), (QStringList{QStringLiteral("S-2"), QStringLiteral("S-1")}));
    QCOMPARE(child<QTableView>(&dialog, "payableInvoices")->currentIndex().row(), 1);
    auto *search = child<QLineEdit>(&dialog, "paymentSearch");
    // The search narrows both tables and the totals. Only S-1 matches, so 120.00 less its receipt
    // of 10.00 leaves 110.00 to collect, without the 100.00 still open on S-2.
    search->setText(QStringLiteral("k1234"));
    QCOMPARE(column(dialog, "payableInvoices", 0), QStringList{QStringLiteral("S-1")});
    QCOMPARE(column(dialog, "paymentHistory", 4), QStringList{QStringLiteral("10.00")});
    QCOMPARE(child<QLabel>(&dialog, "sectionTitle")->text(), QStringLiteral("Për arkëtim: 110.00 ALL    |    Me vonesë: 0.00 ALL"));
    // A keystroke filters what was read: a receipt written meanwhile shows after "Rifresko".
    store.recordReceipt(alfa.id, 500, QStringLiteral("1100"), date, QString(), 1);
    // The same search in another case: QLineEdit reports a change only when the text differs, so
    // repeating the old text would not have triggered the filter.
    search->setText(QStringLiteral("K1234"));
    QCOMPARE(column(dialog, "paymentHistory", 4), QStringList{QStringLiteral("10.00")});
    child<QPushButton>(&dialog, "refreshPayments")->click();
    // The refresh reads the new 5.00 and keeps the search in force, as the 20.00 received on S-2
    // is still left out.
    QCOMPARE(column(dialog, "paymentHistory", 4), (QStringList{QStringLiteral("5.00"), QStringLiteral("10.00")}));
    search->clear();
    QCOMPARE(column(dialog, "payableInvoices", 0), (QStringList{QStringLiteral("S-2"), QStringLiteral("S-1")}));
}

void PaymentsRegisterTest::buttonsFollowTheTab()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft paid = posted(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), today);
    store.recordPayment(paid.id, 12000, QStringLiteral("1100"), today, QString(), 0);
    PaymentsDialog dialog(store, QString(), nullptr, InvoiceDirection::Purchase);
    // Qt reports a widget as not visible while its window is hidden, so the visibility checks need
    // the window really on screen.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *record = child<QPushButton>(&dialog, "recordPayment");
    auto *reverse = child<QPushButton>(&dialog, "reversePayment");
    QVERIFY(record->isVisible());
    QVERIFY(!reverse->isVisible());
    QVERIFY(!record->isEnabled()); // nothing outstanding
    child<QTabWidget>(&dialog, "paymentTabs")->setCurrentIndex(1);
    QVERIFY(!record->isVisible());
    QVERIFY(reverse->isVisible());
    QVERIFY(reverse->isEnabled());
}

VELTORA_TEST(PaymentsRegisterTest)
#include "payments_register_test.moc"
