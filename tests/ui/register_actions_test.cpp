/*
 * Works the register window and the main window through their own buttons, lists and fields, then
 * checks what the user sees and what the database holds. The register tests fill a Book through
 * its store before the window opens, and act inside the callback of withRegister; the launcher
 * tests build a MainWindow on a temporary company instead. Boxes collects the messages shown and
 * gives the prepared answers, so an answer is set before the click that asks for it. A handler for
 * a further dialog is likewise set up before the click that opens it, and its ran flag tells
 * whether the dialog appeared.
 */
#include "support/cash_register_window.h"
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/money_book.h"
#include "support/number_faults.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/window_watch.h"
#include "ui/invoices/main_window.h"
#include "ui/money/workspace.h"
#include "ui/company/window_startup.h"
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using testsupport::Boxes;
using testsupport::buttonWithText;
using testsupport::captioned;
using testsupport::child;
using testsupport::scalarText;
using namespace registertest;


// Reversing, documenting and opening a movement of the register.
class RegisterActionsTest : public QObject {
    Q_OBJECT
private slots:
    void reversalRouting_data();
    void reversalRouting();
    void cancelledReasonChangesNothing();
    void documentsOfTheMovement_data();
    void documentsOfTheMovement();
    void doubleClickOpensThePaidInvoice();
    void reconciliationRefreshesTheMatches();
};

// Each row names a movement and the message its reversal must raise; an empty box means the
// reversal goes through silently. The last row asks to reverse a movement that is itself a
// reversal, which must be refused as not found.
void RegisterActionsTest::reversalRouting_data()
{
    QTest::addColumn<QString>("movement");
    QTest::addColumn<QString>("box");
    QTest::newRow("single payment") << "payment" << "";
    QTest::newRow("settlement group") << "group" << "";
    QTest::newRow("expense") << "expense" << "";
    QTest::newRow("none of these") << "payment reversal" << "Veltora | Veprimi nuk u gjet.";
}

void RegisterActionsTest::reversalRouting()
{
    QFETCH(QString, movement);
    QFETCH(QString, box);
    Book book;
    const InvoiceDraft f1 = book.posted(InvoiceDirection::Purchase, "F1", "Furnitori A", 60000);
    const InvoiceDraft f2 = book.posted(InvoiceDirection::Purchase, "F2", "Furnitori A", 40000);
    QString key;
    // Two of the rows share the payment. For "payment reversal" the key is then replaced by that
    // of the reversal, so the row selected later is the reversing one and not P1.
    if (movement == QLatin1String("payment") || movement == QLatin1String("payment reversal")) {
        key = book.store.recordPayment(f1.id, 10000, QStringLiteral("1100"), march, QStringLiteral("P1"), 0);
        if (movement == QLatin1String("payment reversal"))
            key = book.store.reversePayment(key, march, QStringLiteral("Gabim"));
    } else if (movement == QLatin1String("group")) {
        // One settlement covers both invoices, 100.00 on F1 and 50.00 on F2. It has a single key,
        // though it is stored as two payment entries.
        key = book.store.recordAllocatedSettlement({{f1.id, 10000, 0}, {f2.id, 5000, 0}}, QStringLiteral("1100"),
                                                   march, QStringLiteral("G"), InvoiceDirection::Purchase);
    } else {
        key = book.cash("expense", march, "E1", 3000, "6000");
    }
    // Taken after the movement is recorded, so the refused case compares against a state that
    // already holds the payment and its first reversal.
    const QString before = movementsStored(book);
    Boxes boxes;
    boxes.input(QStringLiteral("Arsye"));
    withRegister(book.store, QString(), [&](QDialog &window) {
        // The period must reach from the prepared movements up to today. Ending it earlier would
        // hide the new reversal and the row count below would fail.
        setPeriod(window, QDate(2024, 1, 1), QDate::currentDate());
        makeCurrent(registerRows(window), key);
        // Makes sure the wanted row really is current before the click; otherwise the button could
        // act on another row, or on none.
        QCOMPARE(currentKeyOf(registerRows(window)), key);
        buttonWithText(&window, QStringLiteral("Storno veprimin e zgjedhur"))->click();
        // The reason is asked for in every case, even the one refused afterwards, so the refusal
        // comes after the question and not in place of it.
        QCOMPARE(boxes.inputsSeen, 1);
        QCOMPARE(boxes.seen, box.isEmpty() ? QStringList() : QStringList{box});
        // The reversal is listed at once, dated with the entry form's date (today).
        QCOMPARE(registerRows(window)->model()->rowCount(), 2);
    });
    // Gives reversing payments and reversing cash entries as one text. A group reversed in full
    // reads 2/0: one reversing payment for each of its two allocations and no cash entry.
    const QString reversals = book.sql(QStringLiteral(
        "SELECT (SELECT count(*) FROM payment_entries WHERE reversal_of IS NOT NULL)||'/'||"
        "(SELECT count(*) FROM cash_entries WHERE reversal_of IS NOT NULL)"));
    // A payment and an expense are checked through reversal_of, which must hold the key of the
    // selected movement exactly once. A second reversal of the same movement would give 2 and
    // fail.
    if (movement == QLatin1String("payment"))
        QCOMPARE(book.sql("SELECT count(*) FROM payment_entries WHERE reversal_of='" + key + "'"), QStringLiteral("1"));
    else if (movement == QLatin1String("group"))
        QCOMPARE(reversals, QStringLiteral("2/0"));
    else if (movement == QLatin1String("expense"))
        QCOMPARE(book.sql("SELECT count(*) FROM cash_entries WHERE reversal_of='" + key + "'"), QStringLiteral("1"));
    else
        QCOMPARE(movementsStored(book), before);
}

// Giving up at the question for a reason must leave the books as they were, without a message. The
// tables are compared by snapshot and not by row counts, so a changed value in an existing row
// would show too.
void RegisterActionsTest::cancelledReasonChangesNothing()
{
    Book book;
    const QString key = book.cash("expense", march, "E1", 3000, "6000");
    const QString before = testsupport::snapshot(book.company.raw(), {"cash_entries", "cash_lines", "payment_entries"});
    Boxes boxes;
    // An input without a value stands for the cancelled question, unlike a text, which would be
    // taken as the reason.
    boxes.input(std::nullopt);
    withRegister(book.store, QString(), [&](QDialog &window) {
        setPeriod(window, QDate(2024, 1, 1), QDate::currentDate());
        // Without a current row nothing is asked.
        buttonWithText(&window, QStringLiteral("Storno veprimin e zgjedhur"))->click();
        // The expense is listed but not yet current, so this first click must end before the
        // question. The answer prepared above is still there for the second click.
        QCOMPARE(boxes.inputsSeen, 0);
        makeCurrent(registerRows(window), key);
        buttonWithText(&window, QStringLiteral("Storno veprimin e zgjedhur"))->click();
        QCOMPARE(boxes.inputsSeen, 1);
        QCOMPARE(registerRows(window)->model()->rowCount(), 1);
    });
    QCOMPARE(boxes.seen, QStringList());
    QCOMPARE(testsupport::snapshot(book.company.raw(), {"cash_entries", "cash_lines", "payment_entries"}), before);
}

// The kind is the first half of the owner under which a document is stored, the key being the
// second. It also names the file, so each row expects its own name, such as settlement.txt.
void RegisterActionsTest::documentsOfTheMovement_data()
{
    QTest::addColumn<QString>("movement");
    QTest::addColumn<QString>("kind");
    QTest::newRow("cash entry") << "expense" << "cash";
    QTest::newRow("payment") << "payment" << "payment";
    QTest::newRow("settlement group") << "group" << "settlement";
}

// "Dokumentet…" opens the documents of the record behind the row.
void RegisterActionsTest::documentsOfTheMovement()
{
    QFETCH(QString, movement);
    QFETCH(QString, kind);
    Book book;
    const InvoiceDraft f1 = book.posted(InvoiceDirection::Purchase, "F1", "Furnitori A", 60000);
    const InvoiceDraft f2 = book.posted(InvoiceDirection::Purchase, "F2", "Furnitori A", 40000);
    QString key;
    if (movement == QLatin1String("payment"))
        key = book.store.recordPayment(f1.id, 10000, QStringLiteral("1100"), march, QStringLiteral("P1"), 0);
    else if (movement == QLatin1String("group"))
        key = book.store.recordAllocatedSettlement({{f1.id, 10000, 0}, {f2.id, 5000, 0}}, QStringLiteral("1100"),
                                                   march, QStringLiteral("G"), InvoiceDirection::Purchase);
    else
        key = book.cash("expense", march, "E1", 3000, "6000");
    const QString file = book.company.write(kind + QStringLiteral(".txt"), "dokument");
    // The document is attached before the window opens, to the movement itself. For the group that
    // is the settlement as a whole and neither of its two payments.
    book.store.attachEvidence({kind, key}, file, QStringLiteral("original"), QString(), QString());
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        setPeriod(window, QDate(2024, 1, 1), QDate::currentDate());
        auto *documents = child<QPushButton>(&window, "registerEvidence");
        // The button follows the current row: disabled while there is none, enabled as soon as the
        // movement is chosen. Without the first check a button that is always enabled would pass.
        QVERIFY(!documents->isEnabled());
        makeCurrent(registerRows(window), key);
        QVERIFY(documents->isEnabled());
        QString listed;
        bool ran = false;
        // The name is read while the dialog is open and copied out, because the dialog's table
        // can't be relied on after it closes. A dialog opened for another kind or key would not
        // list this file.
        testsupport::runShown(QStringLiteral("evidenceDialog"), [&](QDialog &evidence) {
            listed = child<QTableWidget>(&evidence, "evidenceTable")->item(0, 0)->text();
        }, &ran);
        documents->click();
        QVERIFY(ran);
        QCOMPARE(listed, kind + QStringLiteral(".txt"));
    });
    QCOMPARE(boxes.seen, QStringList());
}

// A payment leads to the print window of the invoice it paid, while a movement without an invoice
// leads nowhere. The opening balance is tried first, so that ran is still false when the payment's
// turn comes.
void RegisterActionsTest::doubleClickOpensThePaidInvoice()
{
    Book book;
    const InvoiceDraft f1 = book.posted(InvoiceDirection::Purchase, "F1", "Furnitori A", 60000);
    const QString opening = book.cash("opening", QDate(2024, 1, 2), "H1", 100000, "3000");
    const QString payment = book.store.recordPayment(f1.id, 10000, QStringLiteral("1100"), march, "P1", 0);
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        setPeriod(window, QDate(2024, 1, 1), QDate::currentDate());
        QTableView *rows = registerRows(window);
        auto doubleClick = [rows](const QString &key) {
            makeCurrent(rows, key);
            // The signal is sent with the current index instead of a mouse event, so the test does
            // not depend on where the row is drawn or whether it is scrolled into view.
            emit rows->doubleClicked(rows->currentIndex());
        };
        QString heading;
        bool ran = false;
        // One handler serves both double clicks. If the opening balance wrongly opened the print
        // window, the handler would run at once and the check after that click would fail.
        testsupport::runTitled(QStringLiteral("Veltora - Printimi i faturës"), [&](QDialog &print) {
            heading = testsupport::labelTexts(&print, "title").value(0);
        }, &ran);
        doubleClick(opening);
        QVERIFY(!ran);
        doubleClick(payment);
        QVERIFY(ran);
        // The heading must name F1, the invoice, although the row clicked is the payment P1.
        // Passing the heading to QVERIFY2 prints the text found when the check fails.
        QVERIFY2(heading.contains(QStringLiteral("F1")), qPrintable(heading));
    });
    QCOMPARE(boxes.seen, QStringList());
}

// The income and the statement line both amount to 50.00 and are dated the same day, so they can
// be matched. The register is open all the while and must show the new state once the
// reconciliation window has closed.
void RegisterActionsTest::reconciliationRefreshesTheMatches()
{
    Book book;
    const QString income = book.cash("income", march, "I1", 5000, "4000");
    book.store.importBankStatement({{QStringLiteral("L1"), march, QStringLiteral("Ekstrakt"), 5000, QString(),
                                     QStringLiteral("1100")}});
    withRegister(book.store, QString(), [&](QDialog &window) {
        setPeriod(window, QDate(2024, 1, 1), QDate::currentDate());
        const QModelIndex state = registerRows(window)->model()->index(0, 6);
        QCOMPARE(state.data().toString(), QStringLiteral("Pa përputhur"));
        bool ran = false;
        testsupport::runShown(QStringLiteral("bankReconciliation"), [&](QDialog &) {
            // The match is made through the store and not through the dialog's own controls. The
            // register therefore can't learn of it from them and has to read its rows again.
            book.store.matchBankLine(QStringLiteral("L1"), income);
        }, &ran);
        buttonWithText(&window, QStringLiteral("Rakordimi bankar…"))->click();
        QVERIFY(ran);
        // The index is fetched anew, since a model that refills its rows may leave the earlier
        // index invalid. Column 6 holds the matching state, and row 0 is the income, the one
        // movement recorded.
        QCOMPARE(registerRows(window)->model()->index(0, 6).data().toString(), QStringLiteral("Përputhur"));
    });
}

// The manager of cash and bank accounts, opened from the register.
class CashAccountManagerTest : public QObject {
    Q_OBJECT
private slots:
    void addsAndSwitchesAccounts();
};

// Adds two accounts, has a third refused and switches others on and off, then checks that the
// register's account choice and the database agree with the list. The row numbers below rest on
// the list staying sorted: 1000, 1010, 1100 and B-2 in rows 0 to 3.
void CashAccountManagerTest::addsAndSwitchesAccounts()
{
    Book book;
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        bool ran = false;
        testsupport::runTitled(QStringLiteral("Llogaritë e arkës dhe bankës"), [&](QDialog &manager) {
            auto *list = manager.findChild<QTableWidget *>();
            auto *code = captioned<QLineEdit>(&manager, QStringLiteral("Kodi i ri"));
            auto *name = captioned<QLineEdit>(&manager, QStringLiteral("Emri"));
            auto *type = captioned<QComboBox>(&manager, QStringLiteral("Lloji"));
            QCOMPARE(type->currentText(), QStringLiteral("Bankë"));
            // A new company starts with these two accounts, one for cash and one for the bank. The
            // later row numbers and the total of four count on them.
            QCOMPARE(texts(list), (QStringList{"1000 | Arka | Arkë | Aktive", "1100 | Banka | Bankë | Aktive"}));

            // The blanks around the code must be dropped on adding. The account then takes row 1,
            // between 1000 and 1100, and does not go to the end of the list.
            code->setText(QStringLiteral(" 1010 "));
            name->setText(QStringLiteral("Arka e dytë"));
            type->setCurrentText(QStringLiteral("Arkë"));
            buttonWithText(&manager, QStringLiteral("Shto llogari"))->click();
            QCOMPARE(texts(list).value(1), QStringLiteral("1010 | Arka e dytë | Arkë | Aktive"));
            QCOMPARE(code->text(), QString());
            QCOMPARE(name->text(), QString());

            // A code typed in small letters is stored in capitals, so b-2 is listed as B-2. It
            // lands in row 3 because 1010 has already moved 1100 down to row 2.
            code->setText(QStringLiteral("b-2"));
            name->setText(QStringLiteral("Banka e dytë"));
            type->setCurrentText(QStringLiteral("Bankë"));
            buttonWithText(&manager, QStringLiteral("Shto llogari"))->click();
            QCOMPARE(texts(list).value(3), QStringLiteral("B-2 | Banka e dytë | Bankë | Aktive"));

            // A refused addition keeps what was typed.
            code->setText(QStringLiteral("1000"));
            name->setText(QStringLiteral("Tjetër"));
            buttonWithText(&manager, QStringLiteral("Shto llogari"))->click();
            QCOMPARE(boxes.seen.size(), 1);
            QVERIFY(boxes.seen.front().startsWith(QStringLiteral("Veltora | ")));
            QCOMPARE(code->text(), QStringLiteral("1000"));
            QCOMPARE(name->text(), QStringLiteral("Tjetër"));
            QCOMPARE(list->rowCount(), 4);

            QPushButton *toggle = buttonWithText(&manager, QStringLiteral("Aktivizo / Çaktivizo"));
            // Row 2 is 1100 now that 1010 stands before it. It is the account the register has
            // selected, which matters for the choice checked after the manager closes.
            list->setCurrentCell(2, 0);
            toggle->click();
            QCOMPARE(texts(list).value(2), QStringLiteral("1100 | Banka | Bankë | Joaktive"));
            list->setCurrentCell(1, 0);
            toggle->click();
            QCOMPARE(texts(list).value(1), QStringLiteral("1010 | Arka e dytë | Arkë | Joaktive"));
            // The refilled list has no current row: nothing is switched.
            toggle->click();
            QCOMPARE(texts(list).value(1), QStringLiteral("1010 | Arka e dytë | Arkë | Joaktive"));
            // The row has to be chosen again after each switch, because the refill clears the
            // selection. This last switch makes 1010 active again and leaves 1100 as the one
            // inactive account.
            list->setCurrentCell(1, 0);
            toggle->click();
            QCOMPARE(texts(list).value(1), QStringLiteral("1010 | Arka e dytë | Arkë | Aktive"));
        }, &ran);
        buttonWithText(&window, QStringLiteral("Llogaritë…"))->click();
        QVERIFY(ran);
        // The manager has closed and the choice is refilled. It stays on 1100 although that
        // account is now inactive, marks it as such and still offers all four accounts, so its
        // older movements stay within reach.
        auto *account = child<QComboBox>(&window, "registerAccount");
        QCOMPARE(account->currentText(), QStringLiteral("1100  Banka (joaktive)"));
        QCOMPARE(account->count(), 4);
        QCOMPARE(account->itemText(3), QStringLiteral("B-2  Banka e dytë"));
    });
    // The active flags repeat what the list showed: 1100 is 0 and the rest 1. Here 1010 comes
    // after 1100, as it was added later, while the window sorts it before.
    QCOMPARE(book.sql("SELECT group_concat(code||':'||kind||':'||active, ' ') FROM cash_accounts"),
             QStringLiteral("1000:cash:1 1100:bank:0 1010:cash:1 B-2:bank:1"));
}

// The register from the main window: its sidebar entry and start page, and a failure as it
// opens.
class RegisterLauncherTest : public QObject {
    Q_OBJECT
private slots:
    void sidebarAndStartPage_data();
    void sidebarAndStartPage();
    void failedOpeningKeepsTheEditor();
};

// A row with an entry clicks that sidebar button and has no use for its page, hence -1. A row with
// an empty entry goes through the start page instead. Both ways must lead to the same window, so
// they share one expected title.
void RegisterLauncherTest::sidebarAndStartPage_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    const QString cash = QStringLiteral("Veltora — Regjistri i arkës dhe bankës");
    const QString bank = QStringLiteral("Veltora - Rakordimi bankar");
    QTest::newRow("sidebar register") << "Arka dhe banka" << -1 << "cashRegister" << cash;
    QTest::newRow("start page register") << "" << int(StartPage::Register) << "cashRegister" << cash;
    QTest::newRow("sidebar bank") << "Rakordimi bankar" << -1 << "bankReconciliation" << bank;
    QTest::newRow("start page bank") << "" << int(StartPage::Bank) << "bankReconciliation" << bank;
}

void RegisterLauncherTest::sidebarAndStartPage()
{
    QFETCH(QString, entry);
    QFETCH(int, page);
    QFETCH(QString, window);
    QFETCH(QString, title);
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    QString shown;
    bool ran = false;
    // Set up before either way is taken, because the sidebar click opens the window before it
    // returns. The title is copied while the dialog exists.
    testsupport::runShown(window, [&](QDialog &dialog) { shown = dialog.windowTitle(); }, &ran);
    if (entry.isEmpty()) {
        scheduleStartPage(main, StartPage(page));
        // A start page is scheduled and does not open within the call, so the test lets the event
        // loop run until the dialog has been seen. The sidebar way needs no wait; if nothing
        // opened, the empty title would fail the last comparison.
        QTRY_VERIFY(ran);
    } else {
        QPushButton *button = buttonWithText(&main, entry);
        QVERIFY(!button->icon().isNull());
        button->click();
    }
    QCOMPARE(shown, title);
}

// When the register can't be opened, the user gets one message and keeps the main window with the
// invoice number already typed. The number is entered before the failure so that a reset editor
// would be noticed.
void RegisterLauncherTest::failedOpeningKeepsTheEditor()
{
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    auto *number = child<QLineEdit>(&main, "invoiceNumber");
    number->setText(QStringLiteral("F-77"));
    // The table goes missing after the main window has started, so the failure belongs to the
    // register alone. Foreign keys are switched off first, since SQLite would otherwise check
    // references while dropping the table.
    testsupport::rawRun(company.raw(), {QStringLiteral("PRAGMA foreign_keys=OFF"),
                                        QStringLiteral("DROP TABLE cash_bank_matches")});
    Boxes boxes;
    buttonWithText(&main, QStringLiteral("Arka dhe banka"))->click();
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen.front().startsWith(QStringLiteral("Veltora | ")), qPrintable(boxes.seen.front()));
    // No half-built register may stay behind after the message, neither visible nor hidden among
    // the top-level windows.
    QVERIFY(!testsupport::topLevel(QStringLiteral("cashRegister")));
    QCOMPARE(number->text(), QStringLiteral("F-77"));
    QVERIFY(main.isVisible());
}

// These classes use Q_OBJECT inside a source file, so their meta-object code has to be included
// here, after the class definitions. Leaving that include out breaks the build at link time.
VELTORA_TEST(RegisterActionsTest)
VELTORA_TEST(CashAccountManagerTest)
VELTORA_TEST(RegisterLauncherTest)
#include "register_actions_test.moc"
