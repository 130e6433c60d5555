/*
 * Drives the cash register window from inside: the choice of account, the period and its balances,
 * the search, and the question asked before an unfinished entry is given up. A test sets up a
 * Book, with amounts in hundredths, opens the window through withRegister with an account code,
 * and reads the table, the balance line or the entry fields after its steps. Where a Boxes object
 * is alive, it answers and records the questions, so an unexpected one shows up too.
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


// The frame: the account, the period and its balances, the search, the discard question.
class CashRegisterTest : public QObject {
    Q_OBJECT
private slots:
    void balancesOverThePeriod();
    void periodEndingBeforeItsStart();
    void searchKeepsBalances();
    void discardQuestion_data();
    void discardQuestion();
    void accountChosenAtOpening_data();
    void accountChosenAtOpening();
};

void CashRegisterTest::balancesOverThePeriod()
{
    Book book;
    // The 1000.00 from January lies before the period and makes its opening balance. February then
    // runs 1000 - 100 = 900, + 50 = 950, - 30 = 920, which is the closing balance; I2 in March
    // counts for neither.
    book.cash("opening", QDate(2024, 1, 10), "H1", 100000, "3000");
    book.cash("expense", QDate(2024, 2, 1), "E1", 10000, "6000");
    book.cash("income", QDate(2024, 2, 15), "I1", 5000, "4000");
    book.cash("expense", QDate(2024, 2, 29), "E2", 3000, "6000");
    book.cash("income", QDate(2024, 3, 5), "I2", 2000, "4000");
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        QCOMPARE(child<QComboBox>(&window, "registerAccount")->currentData().toString(), QStringLiteral("1100"));
        // Both ends belong to the period: E1 falls on its first day and E2 on its last.
        setPeriod(window, QDate(2024, 2, 1), QDate(2024, 2, 29));
        QCOMPARE(balanceLine(window), QStringLiteral("Në hapje  1000.00 ALL       Në mbyllje  920.00 ALL"));
        QCOMPARE(texts(registerRows(window)->model()),
                 (QStringList{"01.02.2024 | E1 | E1 /  | 100.00 |  | 900.00 | Pa përputhur",
                              "15.02.2024 | I1 | I1 /  |  | 50.00 | 950.00 | Pa përputhur",
                              "29.02.2024 | E2 | E2 /  | 30.00 |  | 920.00 | Pa përputhur"}));

        // Row 1 is I1. Its journal entry has 50.00 on the debit side of 1100 and 50.00 on the
        // credit side of 4000.
        registerRows(window)->setCurrentIndex(registerRows(window)->model()->index(1, 0));
        QCOMPARE(details(window), QStringLiteral("I1 / \nI1 / 50.00 ALL"));
        auto *lines = child<QTableWidget>(&window, "registerJournalLines");
        QVERIFY(lines->isVisibleTo(&window));
        QCOMPARE(texts(lines), (QStringList{"1100 | 50.00 | 0.00", "4000 | 0.00 | 50.00"}));
        QVERIFY(child<QPushButton>(&window, "registerEvidence")->isEnabled());
    });
    QCOMPARE(boxes.seen, QStringList());
}

void CashRegisterTest::periodEndingBeforeItsStart()
{
    Book book;
    book.cash("opening", QDate(2024, 1, 10), "H1", 100000, "3000");
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        setPeriod(window, QDate(2024, 1, 1), QDate(2024, 1, 31));
        QCOMPARE(registerRows(window)->model()->rowCount(), 1);
        // An end before the start, 1 January 2024, empties the table and puts a message in place
        // of the balances, without opening a box.
        captioned<QDateEdit>(&window, QStringLiteral("Deri"))->setDate(QDate(2023, 12, 31));
        QCOMPARE(balanceLine(window), QStringLiteral("Kontrolloni periudhën."));
        QCOMPARE(registerRows(window)->model()->rowCount(), 0);
        // Typing a search filters again and must not bring the old rows back while the period is
        // invalid.
        searchField(window)->setText(QStringLiteral("H"));
        QCOMPARE(registerRows(window)->model()->rowCount(), 0);
        // The search for H is still set and finds H1. That movement of 10 January lies inside the
        // period, so the opening balance is 0.00 and not 1000.00.
        captioned<QDateEdit>(&window, QStringLiteral("Deri"))->setDate(QDate(2024, 1, 31));
        QCOMPARE(registerRows(window)->model()->rowCount(), 1);
        QCOMPARE(balanceLine(window), QStringLiteral("Në hapje  0.00 ALL       Në mbyllje  1000.00 ALL"));
    });
    QCOMPARE(boxes.seen, QStringList());
}

void CashRegisterTest::searchKeepsBalances()
{
    Book book;
    book.cash("opening", QDate(2024, 1, 10), "H1", 100000, "3000");
    book.cash("income", QDate(2024, 2, 15), "ABC-1", 5000, "4000");
    book.cash("expense", QDate(2024, 2, 16), "X-2", 3000, "6000");
    withRegister(book.store, QString(), [&](QDialog &window) {
        setPeriod(window, QDate(2024, 2, 1), QDate(2024, 2, 29));
        const QString balances = QStringLiteral("Në hapje  1000.00 ALL       Në mbyllje  1020.00 ALL");
        QCOMPARE(balanceLine(window), balances);
        // The search ignores case. The row keeps the balance it has in the whole period, 1000 + 50
        // = 1050, and the balance line still takes in the hidden X-2: 1050 - 30 = 1020.
        searchField(window)->setText(QStringLiteral("abc"));
        QCOMPARE(texts(registerRows(window)->model()),
                 QStringList{"15.02.2024 | ABC-1 | ABC-1 /  |  | 50.00 | 1050.00 | Pa përputhur"});
        QCOMPARE(balanceLine(window), balances);
        // 30.00 is the amount of X-2, and it finds nothing: the search does not look at that
        // column.
        searchField(window)->setText(QStringLiteral("30.00"));
        QCOMPARE(registerRows(window)->model()->rowCount(), 0);
        QCOMPARE(balanceLine(window), balances);
    });
}

void CashRegisterTest::discardQuestion_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("answer");
    // Six ways to leave the entry, each tried with both answers. Apart from Escape, account and
    // kind, the strings are the texts of the buttons to click.
    for (const char *trigger : {"Mbyll", "Escape", "account", "kind", "Pastro", "Llogaritë…"}) {
        QTest::addRow("%s, cancel", trigger) << QString::fromUtf8(trigger) << int(QMessageBox::Cancel);
        QTest::addRow("%s, discard", trigger) << QString::fromUtf8(trigger) << int(QMessageBox::Discard);
    }
}

void CashRegisterTest::discardQuestion()
{
    QFETCH(QString, trigger);
    QFETCH(int, answer);
    Book book;
    Boxes boxes;
    const bool discard = answer == QMessageBox::Discard;
    bool managerShown = false;
    withRegister(book.store, QString(), [&](QDialog &window) {
        auto *reference = child<QLineEdit>(&window, "cashEntryReference");
        auto *account = child<QComboBox>(&window, "registerAccount");
        auto *kind = child<QComboBox>(&window, "cashEntryKind");
        // One filled field is enough to make the entry unfinished and bring up the question.
        reference->setText(QStringLiteral("R-1"));
        // Planned before the trigger, since the box appears as a result of it and would otherwise
        // get the default answer.
        boxes.answer(QMessageBox::StandardButton(answer));
        if (trigger == QLatin1String("Escape")) {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else if (trigger == QLatin1String("account")) {
            account->setCurrentIndex(account->findData(QStringLiteral("1000")));
        } else if (trigger == QLatin1String("kind")) {
            kind->setCurrentIndex(3);
        } else {
            // The account window opens after a discard but not after a cancel, so a step is
            // planned for it just in the first case.
            if (trigger == QStringLiteral("Llogaritë…") && discard)
                testsupport::runTitled(QStringLiteral("Llogaritë e arkës dhe bankës"), [](QDialog &) {}, &managerShown);
            buttonWithText(&window, trigger)->click();
        }
        QCOMPARE(boxes.seen, QStringList{"Ndryshime të paruajtura | Të pastrohet veprimi i papërfunduar?"});
        const bool closes = trigger == QLatin1String("Mbyll") || trigger == QLatin1String("Escape");
        QCOMPARE(window.isVisible(), !(closes && discard));
        if (closes)
            return;
        // Cancel has to undo the change as well: the reference stays, and account and kind are
        // back at 1100 and index 0.
        QCOMPARE(reference->text(), discard ? QString() : QStringLiteral("R-1"));
        QCOMPARE(account->currentData().toString(),
                 trigger == QLatin1String("account") && discard ? QStringLiteral("1000") : QStringLiteral("1100"));
        QCOMPARE(kind->currentIndex(), trigger == QLatin1String("kind") && discard ? 3 : 0);
        // Nothing is left to ask about: the window closes at once.
        if (discard) {
            buttonWithText(&window, QStringLiteral("Mbyll"))->click();
            QVERIFY(!window.isVisible());
            QCOMPARE(boxes.seen.size(), 1);
        }
    });
    if (trigger == QStringLiteral("Llogaritë…"))
        QCOMPARE(managerShown, discard);
}

void CashRegisterTest::accountChosenAtOpening_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("shown");
    // An empty code opens 1100, while one that is unknown or belongs to no cash account falls back
    // to 1000. An inactive account is opened when it is asked for.
    QTest::newRow("empty") << QString() << "1100  Banka";
    QTest::newRow("cash") << "1000" << "1000  Arka";
    QTest::newRow("inactive") << "1010" << "1010  Arka e vjetër (joaktive)";
    QTest::newRow("unknown") << "9999" << "1000  Arka";
    QTest::newRow("not a cash account") << "2100" << "1000  Arka";
}

void CashRegisterTest::accountChosenAtOpening()
{
    QFETCH(QString, given);
    QFETCH(QString, shown);
    Book book;
    // Adds the third entry of the list, inactive, and listed whichever account was asked for.
    book.store.saveCashAccount({QStringLiteral("1010"), QStringLiteral("Arka e vjetër"), QStringLiteral("cash"), false});
    withRegister(book.store, given, [&](QDialog &window) {
        auto *account = child<QComboBox>(&window, "registerAccount");
        QCOMPARE(account->currentText(), shown);
        QCOMPARE(account->count(), 3);
        QCOMPARE(account->itemText(1), QStringLiteral("1010  Arka e vjetër (joaktive)"));
    });
}

VELTORA_TEST(CashRegisterTest)
#include "cash_register_test.moc"
