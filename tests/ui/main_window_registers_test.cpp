/*
 * Opens the register windows from the sidebar and as start pages, and checks what the main window
 * shows during and after. Each test creates a company and a main window, arms handlers that read
 * and close the expected window, and then clicks or schedules the opening. The failure cases
 * remove a table behind the running window and record the message boxes that follow. The last two
 * tests look at the editor: a payment must show up there, and unsaved input must survive.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/invoices/main_window.h"
#include "ui/company/window_startup.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

using testsupport::child;

namespace {

// Answers every message box that appears within `ms` with OK and lists their titles.
void answerEveryBox(QStringList *titles, int ms)
{
    // Clock and step are held by shared pointers because the timers go on firing after this
    // function has returned.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto step = std::make_shared<std::function<void()>>();
    *step = [titles, clock, step, ms] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            // A box already answered can still be among the top-level widgets; the visibility
            // check keeps its title from being listed twice.
            if (box && box->isVisible()) {
                *titles << box->windowTitle();
                box->accept();
            }
        }
        // Looks again every 10 ms, so a second box that follows the first is answered too. Once
        // the time is up no further timer is set.
        if (clock->elapsed() < ms)
            QTimer::singleShot(10, *step);
    };
    // Nothing runs before the event loop does. A message box brings its own loop, which is where
    // the first box gets answered.
    QTimer::singleShot(0, *step);
}

// The title of the window named `name` once it is shown; the window is closed.
void closeWhenShown(const QString &name, QString *title)
{
    testsupport::whenShown(name, [title](QWidget *window) {
        *title = window->windowTitle();
        // The window has to be a QDialog, since the cast is unchecked; rejecting it ends the wait
        // of the click that opened it.
        static_cast<QDialog *>(window)->reject();
    });
}

// The sidebar button with this text.
QPushButton *sideButton(QWidget &window, const QString &text)
{
    // Needed for buttons whose object name is not unique; the first one with the text is taken. A
    // miss is logged by name, as the null result alone would not say which button was wanted.
    for (QPushButton *button : window.findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    qWarning("no button %s", qPrintable(text));
    return nullptr;
}

} // namespace

class MainWindowRegistersTest : public QObject {
    Q_OBJECT
private slots:
    void sidebarOpensItsWindows_data();
    void sidebarOpensItsWindows();
    void startPagesOpenTheirWindows_data();
    void startPagesOpenTheirWindows();
    void failingWindowShowsItsLauncherTitle_data();
    void failingWindowShowsItsLauncherTitle();
    void paymentShowsInTheEditor();
    void draftEditsSurviveThePaymentsWindow();
};

// The first column is an object name for most rows and the visible text for the last, whose button
// shares its object name with others.
void MainWindowRegistersTest::sidebarOpensItsWindows_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::newRow("customers") << "manageCustomers" << "supplierDialog" << QStringLiteral("Veltora — Klientët");
    QTest::newRow("suppliers") << "manageSuppliers" << "supplierDialog" << QStringLiteral("Veltora — Furnitorët");
    QTest::newRow("items") << "manageItems" << "itemDialog" << QStringLiteral("Veltora — Artikujt");
    QTest::newRow("ledger") << "manageLedger" << "ledgerDialog" << QStringLiteral("Veltora — Libri i madh");
    QTest::newRow("payments") << "managePayments" << "paymentsDialog" << QStringLiteral("Veltora — Pagesat e furnitorëve");
    QTest::newRow("receipts") << "manageReceipts" << "paymentsDialog" << QStringLiteral("Veltora — Arkëtimet e klientëve");
    QTest::newRow("company") << "Kompania / Kopjet" << "companySettings" << QStringLiteral("Veltora - Kompania dhe kopjet");
}

void MainWindowRegistersTest::sidebarOpensItsWindows()
{
    QFETCH(QString, button);
    QFETCH(QString, window);
    QFETCH(QString, title);
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    // A space tells the two forms apart: "Kompania / Kopjet" is looked up as text, "manageItems"
    // as an object name.
    auto *entry = button.contains(QLatin1Char(' ')) ? sideButton(main, button)
                                                    : child<QPushButton>(&main, button.toUtf8().constData());
    QVERIFY(!entry->icon().isNull());
    QString shown;
    closeWhenShown(window, &shown);
    entry->click();
    QCOMPARE(shown, title);
    // The main window started in the purchase editor and must still be there, with its title
    // unchanged, after the register has closed.
    QCOMPARE(main.windowTitle(), QStringLiteral("Veltora — Faturë blerjeje — company.sqlite"));
}

void MainWindowRegistersTest::startPagesOpenTheirWindows_data()
{
    QTest::addColumn<StartPage>("page");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::newRow("suppliers") << StartPage::Suppliers << "supplierDialog" << QStringLiteral("Veltora — Furnitorët");
    QTest::newRow("items") << StartPage::Items << "itemDialog" << QStringLiteral("Veltora — Artikujt");
    QTest::newRow("ledger") << StartPage::Ledger << "ledgerDialog" << QStringLiteral("Veltora — Libri i madh");
    QTest::newRow("payments") << StartPage::Payments << "paymentsDialog" << QStringLiteral("Veltora — Pagesat e furnitorëve");
    QTest::newRow("receipts") << StartPage::Receipts << "paymentsDialog" << QStringLiteral("Veltora — Arkëtimet e klientëve");
    QTest::newRow("company") << StartPage::Company << "companySettings" << QStringLiteral("Veltora - Kompania dhe kopjet");
}

// Opens the same registers by start page instead of by button. The opening is only scheduled, so
// the comparison is repeated while events run.
void MainWindowRegistersTest::startPagesOpenTheirWindows()
{
    QFETCH(StartPage, page);
    QFETCH(QString, window);
    QFETCH(QString, title);
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    QString shown;
    closeWhenShown(window, &shown);
    scheduleStartPage(main, page);
    QTRY_COMPARE(shown, title);
}

// Two boxes are expected in this order: first the window's own report that its list could not be
// read, then the launcher's, whose title names the register that did not open.
void MainWindowRegistersTest::failingWindowShowsItsLauncherTitle_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("titles");
    const QString list = QStringLiteral("Lista nuk u lexua");
    QTest::newRow("customers") << "manageCustomers" << "customers"
                               << QStringList{list, QStringLiteral("Klientët nuk u hapën")};
    QTest::newRow("suppliers") << "manageSuppliers" << "suppliers"
                               << QStringList{list, QStringLiteral("Furnitorët nuk u hapën")};
    QTest::newRow("items") << "manageItems" << "items" << QStringList{list, QStringLiteral("Artikujt nuk u hapën")};
}

void MainWindowRegistersTest::failingWindowShowsItsLauncherTitle()
{
    QFETCH(QString, button);
    QFETCH(QString, table);
    QFETCH(QStringList, titles);
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    // The main window is already up, so only the register's read meets the missing table. With
    // foreign keys on, dropping a table that others refer to could be refused.
    testsupport::rawRun(company.raw(), {QStringLiteral("PRAGMA foreign_keys=OFF"), QStringLiteral("DROP TABLE ") + table});
    QStringList shown;
    answerEveryBox(&shown, 400);
    child<QPushButton>(&main, button.toUtf8().constData())->click();
    // Compares the whole list, so a missing box, an extra one or a changed order fails.
    QCOMPARE(shown, titles);
    // No modal window may be left behind by the failed opening.
    QVERIFY(!QApplication::activeModalWidget());
}

// A payment recorded in the payments window must be reflected by the editor, which already shows
// that invoice when the window opens.
void MainWindowRegistersTest::paymentShowsInTheEditor()
{
    testsupport::TempCompany company;
    // Kept outside the block because the store ends there, while the id is needed to open the
    // invoice.
    QString id;
    {
        InvoiceRepository store(company.path());
        const InvoiceDraft invoice = testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-1"),
                                                               QDate::currentDate(), {testsupport::invoiceLine(1000, 10000, 2000)});
        store.postInvoice(invoice, PostingOptions());
        id = invoice.id;
    }
    MainWindow main(company.path(), false, false, false);
    main.show();
    main.openInvoiceById(id);
    // Two handlers are nested: the outer one works the payments window and, before it clicks, arms
    // the inner one for the payment dialog. Armed after the click, the inner one would come too
    // late.
    testsupport::whenShown(QStringLiteral("paymentsDialog"), [](QWidget *payments) {
        testsupport::whenShown(QStringLiteral("paymentDialog"), [](QWidget *dialog) {
            // Less than the total of 120.00 (100.00 plus 20% VAT), so the invoice ends up partly
            // paid and not settled.
            child<QLineEdit>(dialog, "paymentAmount")->setText(QStringLiteral("50"));
            child<QPushButton>(dialog, "confirmPayment")->click();
        });
        child<QPushButton>(payments, "recordPayment")->click();
        // Reached once the payment dialog has been confirmed; closing the payments window then
        // lets the click below return.
        static_cast<QDialog *>(payments)->reject();
    });
    child<QPushButton>(&main, "managePayments")->click();
    QCOMPARE(child<QLabel>(&main, "state")->text(), QStringLiteral("E paguar pjesërisht"));
}

// Typed but unsaved input must not be lost when the editor refreshes after the payments window
// closes.
void MainWindowRegistersTest::draftEditsSurviveThePaymentsWindow()
{
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    child<QLineEdit>(&main, "invoiceNumber")->setText(QStringLiteral("B-77"));
    QString shown;
    closeWhenShown(QStringLiteral("paymentsDialog"), &shown);
    child<QPushButton>(&main, "managePayments")->click();
    // Without this the test would also pass if the window had never opened.
    QVERIFY(!shown.isEmpty());
    QCOMPARE(child<QLineEdit>(&main, "invoiceNumber")->text(), QStringLiteral("B-77"));
    // The field may keep its text while the draft behind it is replaced, so both are checked.
    QCOMPARE(main.editedDraft().number, QStringLiteral("B-77"));
}

VELTORA_TEST(MainWindowRegistersTest)
#include "main_window_registers_test.moc"
