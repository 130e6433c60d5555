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

namespace {

const QDate march(2024, 3, 1);

// The book of a test; its invoices are dated 1 March 2024 unless a date is given.
struct Book : testsupport::MoneyBook {
    InvoiceDraft posted(InvoiceDirection direction, const QString &number, const QString &party, qint64 total,
                        const QString &nipt = QString())
    {
        return MoneyBook::posted(direction, number, party, total, march, nipt);
    }
};

// Runs the register of `account` with `body` once it is shown; the window is closed after.
void withRegister(InvoiceRepository &store, const QString &account, const std::function<void(QDialog &)> &body)
{
    bool ran = false;
    testsupport::runShown(QStringLiteral("cashRegister"), body, &ran);
    showCashRegister(store, nullptr, account);
    QVERIFY2(ran, "the register did not open");
}

QTableView *registerRows(QDialog &window)
{
    return child<QTableView>(&window, "cashRegisterRows");
}

QStringList texts(const QAbstractItemModel *model)
{
    return testsupport::modelRows(model);
}

QStringList texts(const QTableWidget *table)
{
    return testsupport::modelRows(table->model());
}

QString balanceLine(QDialog &window)
{
    return testsupport::labelTexts(&window, "sectionTitle").value(0);
}

QLineEdit *searchField(QDialog &window)
{
    for (QLineEdit *edit : window.findChildren<QLineEdit *>())
        if (edit->placeholderText() == QStringLiteral("Kërko referencë ose përshkrim…"))
            return edit;
    return nullptr;
}

void setPeriod(QDialog &window, const QDate &from, const QDate &to)
{
    captioned<QDateEdit>(&window, QStringLiteral("Nga"))->setDate(from);
    captioned<QDateEdit>(&window, QStringLiteral("Deri"))->setDate(to);
}

void chooseKind(QDialog &window, int kind)
{
    child<QComboBox>(&window, "cashEntryKind")->setCurrentIndex(kind);
}

QComboBox *partyChoice(QDialog &window)
{
    return captioned<QComboBox>(&window, QStringLiteral("Pala / Përshkrimi"));
}

QAbstractItemModel *allocations(QDialog &window)
{
    return child<QTableView>(&window, "settlementAllocations")->model();
}

// Types an allocation for the invoice numbered `number`.
void allocate(QDialog &window, const QString &number, const QString &amount)
{
    QAbstractItemModel *model = allocations(window);
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == number)
            model->setData(model->index(r, 2), amount);
}

QString allocation(QDialog &window, const QString &number)
{
    QAbstractItemModel *model = allocations(window);
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == number)
            return model->index(r, 2).data().toString();
    return QStringLiteral("<no row>");
}

QTableWidget *splitTable(QDialog &window)
{
    return child<QTableWidget>(&window, "expenseAllocations");
}

// The first split's account text and amount.
void split(QDialog &window, const QString &accountText, const QString &amount)
{
    QTableWidget *table = splitTable(window);
    qobject_cast<QComboBox *>(table->cellWidget(0, 0))->setEditText(accountText);
    table->item(0, 2)->setText(amount);
}

QString currentKeyOf(const QTableView *view)
{
    return view->currentIndex().siblingAtColumn(0).data(Qt::UserRole).toString();
}

// The label under the register that shows the selected movement or the last result.
QString details(QDialog &window)
{
    return testsupport::labelTexts(&window, "muted").value(2);
}

void makeCurrent(QTableView *view, const QString &key)
{
    QAbstractItemModel *model = view->model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data(Qt::UserRole).toString() == key)
            view->setCurrentIndex(model->index(r, 0));
}

QString statusText(QDialog &window)
{
    // The last muted label of the window's own row of entry buttons.
    return window.findChildren<QLabel *>(QStringLiteral("muted"), Qt::FindDirectChildrenOnly).last()->text();
}

QString movementsStored(Book &book)
{
    return book.sql(QStringLiteral(
        "SELECT (SELECT count(*) FROM payment_entries)||'/'||(SELECT count(*) FROM cash_entries)"));
}

} // namespace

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
    book.cash("opening", QDate(2024, 1, 10), "H1", 100000, "3000");
    book.cash("expense", QDate(2024, 2, 1), "E1", 10000, "6000");
    book.cash("income", QDate(2024, 2, 15), "I1", 5000, "4000");
    book.cash("expense", QDate(2024, 2, 29), "E2", 3000, "6000");
    book.cash("income", QDate(2024, 3, 5), "I2", 2000, "4000");
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        QCOMPARE(child<QComboBox>(&window, "registerAccount")->currentData().toString(), QStringLiteral("1100"));
        setPeriod(window, QDate(2024, 2, 1), QDate(2024, 2, 29));
        QCOMPARE(balanceLine(window), QStringLiteral("Në hapje  1000.00 ALL       Në mbyllje  920.00 ALL"));
        QCOMPARE(texts(registerRows(window)->model()),
                 (QStringList{"01.02.2024 | E1 | E1 /  | 100.00 |  | 900.00 | Pa përputhur",
                              "15.02.2024 | I1 | I1 /  |  | 50.00 | 950.00 | Pa përputhur",
                              "29.02.2024 | E2 | E2 /  | 30.00 |  | 920.00 | Pa përputhur"}));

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
        captioned<QDateEdit>(&window, QStringLiteral("Deri"))->setDate(QDate(2023, 12, 31));
        QCOMPARE(balanceLine(window), QStringLiteral("Kontrolloni periudhën."));
        QCOMPARE(registerRows(window)->model()->rowCount(), 0);
        searchField(window)->setText(QStringLiteral("H"));
        QCOMPARE(registerRows(window)->model()->rowCount(), 0);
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
        searchField(window)->setText(QStringLiteral("abc"));
        QCOMPARE(texts(registerRows(window)->model()),
                 QStringList{"15.02.2024 | ABC-1 | ABC-1 /  |  | 50.00 | 1050.00 | Pa përputhur"});
        QCOMPARE(balanceLine(window), balances);
        searchField(window)->setText(QStringLiteral("30.00"));
        QCOMPARE(registerRows(window)->model()->rowCount(), 0);
        QCOMPARE(balanceLine(window), balances);
    });
}

void CashRegisterTest::discardQuestion_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("answer");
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
        reference->setText(QStringLiteral("R-1"));
        boxes.answer(QMessageBox::StandardButton(answer));
        if (trigger == QLatin1String("Escape")) {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else if (trigger == QLatin1String("account")) {
            account->setCurrentIndex(account->findData(QStringLiteral("1000")));
        } else if (trigger == QLatin1String("kind")) {
            kind->setCurrentIndex(3);
        } else {
            if (trigger == QStringLiteral("Llogaritë…") && discard)
                testsupport::runTitled(QStringLiteral("Llogaritë e arkës dhe bankës"), [](QDialog &) {}, &managerShown);
            buttonWithText(&window, trigger)->click();
        }
        QCOMPARE(boxes.seen, QStringList{"Ndryshime të paruajtura | Të pastrohet veprimi i papërfunduar?"});
        const bool closes = trigger == QLatin1String("Mbyll") || trigger == QLatin1String("Escape");
        QCOMPARE(window.isVisible(), !(closes && discard));
        if (closes)
            return;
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
    book.store.saveCashAccount({QStringLiteral("1010"), QStringLiteral("Arka e vjetër"), QStringLiteral("cash"), false});
    withRegister(book.store, given, [&](QDialog &window) {
        auto *account = child<QComboBox>(&window, "registerAccount");
        QCOMPARE(account->currentText(), shown);
        QCOMPARE(account->count(), 3);
        QCOMPARE(account->itemText(1), QStringLiteral("1010  Arka e vjetër (joaktive)"));
    });
}

// The entry form: the six kinds, the form's refusals, the party question and the preview.
class RegisterEntryTest : public QObject {
    Q_OBJECT
private slots:
    void amountField_data();
    void amountField();
    void commaTypedInCells();
    void recordsEachKind_data();
    void recordsEachKind();
    void refusalsKeepTheInput_data();
    void refusalsKeepTheInput();
    void partyChangeAsks();
    void partiesAndOpenInvoices();
    void previewShowsTheJournal();
    void settlementAfterAnotherWindowPaid();
    void failureShowsMarkupAsTyped();
};

void RegisterEntryTest::amountField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("status");
    auto left = [](const char *amount) {
        return QStringLiteral("Alokuar  0.00 ALL     Mbetur  ") + QString::fromLatin1(amount) + QStringLiteral(" ALL");
    };
    QTest::newRow("negative") << "-12.50" << left("-12.50");
    QTest::newRow("plain") << "7" << left("7.00");
    QTest::newRow("blanks around") << " 7 " << left("7.00");
    QTest::newRow("comma as the point") << "5,25" << left("5.25");
    QTest::newRow("leading point") << ".5" << left("0.50");
    QTest::newRow("minus zero") << "-0" << left("0.00");
    QTest::newRow("largest") << "2000000000000000.00" << left("2000000000000000.00");
    QTest::newRow("empty") << "" << left("0.00");
    QTest::newRow("blanks only") << "   " << left("0.00");
    // What is not an amount is named by its fault.
    const QString shuma = QStringLiteral("Kontrolloni shumën. ");
    for (const char *text : {"-", "- 5", "--5", "7.", "1,000.00", "1 000"})
        QTest::newRow(text) << QString::fromLatin1(text) << shuma + testsupport::notANumber(QString::fromLatin1(text));
    QTest::newRow("+5") << "+5" << shuma + testsupport::plusSign(QStringLiteral("+5"));
    QTest::newRow("1.234") << "1.234" << shuma + testsupport::tooManyDecimals(QStringLiteral("1.234"), 3, 2);
    QTest::newRow("one cent above the largest")
        << "2000000000000000.01"
        << shuma
               + testsupport::outOfRange(QStringLiteral("2000000000000000.01"), QStringLiteral("-2000000000000000"),
                                         QStringLiteral("2000000000000000"));
}

// The amount field and its reading, as the allocation status shows them (a minus sign
// allowed).
void RegisterEntryTest::amountField()
{
    QFETCH(QString, typed);
    QFETCH(QString, status);
    Book book;
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        child<QLineEdit>(&window, "cashEntryAmount")->setText(typed);
        QCOMPARE(statusText(window), status);
    });
    QCOMPARE(boxes.seen, QStringList());
}

// A comma typed into an amount cell is its decimal point.
void RegisterEntryTest::commaTypedInCells()
{
    Book book;
    book.posted(InvoiceDirection::Purchase, "F1", "Furnitori A", 60000);
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        auto type = [](QAbstractItemView *view, const QModelIndex &index, const char *text) {
            view->setCurrentIndex(index);
            view->edit(index);
            auto *editor = view->viewport()->findChild<QLineEdit *>();
            QVERIFY(editor);
            QTest::keyClicks(editor, QString::fromLatin1(text));
            QTest::keyClick(editor, Qt::Key_Return);
            // The delegate commits from the event loop.
            QCoreApplication::processEvents();
        };
        auto *invoices = child<QTableView>(&window, "settlementAllocations");
        // The cell keeps what was typed and reads it with the comma as the point.
        type(invoices, invoices->model()->index(0, 2), "12,5");
        QCOMPARE(allocation(window, "F1"), QStringLiteral("12,5"));
        QCOMPARE(statusText(window), QStringLiteral("Alokuar  12.50 ALL     Mbetur  -12.50 ALL"));
        boxes.answer(QMessageBox::Discard);
        chooseKind(window, 3);
        QTableWidget *splits = splitTable(window);
        type(splits, splits->model()->index(0, 2), " 7,25");
        QCOMPARE(splits->item(0, 2)->text(), QStringLiteral(" 7,25"));
        QCOMPARE(statusText(window), QStringLiteral("Alokuar  7.25 ALL     Mbetur  -7.25 ALL"));
    });
}

void RegisterEntryTest::recordsEachKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("shortcut");
    QTest::addColumn<QString>("stored");
    QTest::newRow("payment of invoices") << 0 << false << "2|150000|PG-1|1100|2100";
    QTest::newRow("receipt of invoices") << 1 << true << "1|50000|PG-1|1100|1200";
    QTest::newRow("transfer") << 2 << false << "transfer|1100|1000|20000|PG-1|Banka → arka";
    QTest::newRow("expense") << 3 << true << "expense|1100|6000|10000|PG-1|Qiraja";
    QTest::newRow("income") << 4 << false << "income|1100|4000|5000|PG-1|Interesi";
    QTest::newRow("opening") << 5 << true << "opening|1100|3000|-2500|PG-1|";
}

void RegisterEntryTest::recordsEachKind()
{
    QFETCH(int, kind);
    QFETCH(bool, shortcut);
    QFETCH(QString, stored);
    Book book;
    book.posted(InvoiceDirection::Purchase, "F1", "Furnitori A", 120000, "K11111111A");
    book.posted(InvoiceDirection::Purchase, "F2", "Furnitori A", 80000, "k11111111a");
    book.posted(InvoiceDirection::Purchase, "G1", "Furnitori B", 10000);
    book.posted(InvoiceDirection::Sale, "S1", "Klienti C", 50000);
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        chooseKind(window, kind);
        child<QLineEdit>(&window, "cashEntryReference")->setText(QStringLiteral("PG-1"));
        QComboBox *party = partyChoice(window);
        if (kind == 0) {
            party->setCurrentIndex(party->findData(QStringLiteral("nipt:K11111111A")));
            allocate(window, "F1", "1200.00");
            allocate(window, "F2", "300.00");
            child<QLineEdit>(&window, "cashEntryAmount")->setText(QStringLiteral("1500.00"));
        } else if (kind == 1) {
            allocate(window, "S1", "500.00");
            child<QLineEdit>(&window, "cashEntryAmount")->setText(QStringLiteral("500.00"));
        } else {
            static const char *const parties[] = {"", "", "Banka → arka", "Qiraja", "Interesi", ""};
            static const char *const amounts[] = {"", "", "200.00", "100.00", "50.00", "-25.00"};
            party->setEditText(QString::fromUtf8(parties[kind]));
            child<QLineEdit>(&window, "cashEntryAmount")->setText(QString::fromLatin1(amounts[kind]));
            if (kind == 3 || kind == 4)
                splitTable(window)->item(0, 2)->setText(QString::fromLatin1(amounts[kind]));
        }
        if (shortcut) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
        } else {
            child<QPushButton>(&window, "saveCashEntry")->click();
        }
        QCOMPARE(boxes.seen, QStringList());
        QCOMPARE(details(window), QStringLiteral("Veprimi u regjistrua."));
        QCOMPARE(child<QLineEdit>(&window, "cashEntryReference")->text(), QString());
        QCOMPARE(child<QLineEdit>(&window, "cashEntryAmount")->text(), QString());
        QCOMPARE(registerRows(window)->model()->rowCount(), 1);
        buttonWithText(&window, QStringLiteral("Mbyll"))->click();
        QVERIFY(!window.isVisible());
    });
    QCOMPARE(boxes.seen, QStringList());
    if (kind < 2)
        QCOMPARE(book.sql("SELECT count(*)||'|'||sum(amount)||'|'||min(description)||'|'||min(cash_account)||'|'||"
                          "min(liability_account) FROM payment_entries p JOIN settlement_members m ON m.payment_id=p.id"),
                 stored);
    else
        QCOMPARE(book.sql("SELECT e.kind||'|'||e.account||'|'||e.destination||'|'||e.amount||'|'||e.reference||'|'||"
                          "e.party FROM cash_entries e WHERE e.sealed=1"),
                 stored);
}

void RegisterEntryTest::refusalsKeepTheInput_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("allocated");
    QTest::addColumn<QString>("splitAccount");
    QTest::addColumn<QString>("message");
    QTest::newRow("allocations short of the amount")
        << 0 << "1000.00" << "600.00" << "" << "Alokoni të gjithë shumën në fatura.";
    QTest::newRow("grouping in an allocation") << 0 << "5.00" << "1.000,00" << ""
                                               << "Kontrolloni shumat e alokuara. " + testsupport::notANumber("1.000,00");
    QTest::newRow("split account in other case")
        << 3 << "100.00" << "100.00" << "6000 blerje dhe shpenzime" << "Zgjidhni llogari nga lista.";
    QTest::newRow("minus outside an opening")
        << 3 << "-100.00" << "100.00" << "6000 Blerje dhe shpenzime" << "Kontrolloni shumën. " + testsupport::negativeSign("-100.00");
    QTest::newRow("minus on a transfer") << 2 << "-100.00" << "" << "" << "Kontrolloni shumën. " + testsupport::negativeSign("-100.00");
}

void RegisterEntryTest::refusalsKeepTheInput()
{
    QFETCH(int, kind);
    QFETCH(QString, amount);
    QFETCH(QString, allocated);
    QFETCH(QString, splitAccount);
    QFETCH(QString, message);
    Book book;
    book.posted(InvoiceDirection::Purchase, "F1", "Furnitori A", 60000);
    book.posted(InvoiceDirection::Purchase, "F2", "Furnitori A", 40000);
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        chooseKind(window, kind);
        child<QLineEdit>(&window, "cashEntryReference")->setText(QStringLiteral("R-9"));
        child<QLineEdit>(&window, "cashEntryAmount")->setText(amount);
        if (kind == 0) {
            allocate(window, "F1", allocated);
            if (allocated == QLatin1String("1.000,00"))
                QCOMPARE(statusText(window),
                         QStringLiteral("Shumë e pavlefshme në ndarje. ") + testsupport::notANumber(allocated));
        } else if (kind == 3) {
            split(window, splitAccount, allocated);
        }
        child<QPushButton>(&window, "saveCashEntry")->click();
        QCOMPARE(boxes.seen, QStringList{QStringLiteral("Veltora | ") + message});
        QCOMPARE(child<QLineEdit>(&window, "cashEntryReference")->text(), QStringLiteral("R-9"));
        QCOMPARE(child<QLineEdit>(&window, "cashEntryAmount")->text(), amount);
        if (kind == 0)
            QCOMPARE(allocation(window, "F1"), allocated);
        // Closing still asks about the entry kept.
        boxes.answer(QMessageBox::Cancel);
        buttonWithText(&window, QStringLiteral("Mbyll"))->click();
        QVERIFY(window.isVisible());
    });
    QCOMPARE(movementsStored(book), QStringLiteral("0/0"));
}

void RegisterEntryTest::partyChangeAsks()
{
    Book book;
    book.posted(InvoiceDirection::Purchase, "F1", "Furnitori A", 60000);
    book.posted(InvoiceDirection::Purchase, "G1", "Furnitori B", 40000);
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        QComboBox *party = partyChoice(window);
        QCOMPARE(party->currentIndex(), -1);
        QCOMPARE(texts(allocations(window)), (QStringList{"G1 | 400.00 | 0.00", "F1 | 600.00 | 0.00"}));
        party->setCurrentIndex(party->findText(QStringLiteral("Furnitori A")));
        QCOMPARE(texts(allocations(window)), QStringList{"F1 | 600.00 | 0.00"});
        allocate(window, "F1", "100.00");
        QCOMPARE(boxes.seen, QStringList());

        boxes.answer(QMessageBox::Cancel);
        party->setCurrentIndex(party->findText(QStringLiteral("Furnitori B")));
        QCOMPARE(boxes.seen, QStringList{"Ndryshimi i palës | Të pastrohet ndarja në fatura?"});
        QCOMPARE(party->currentText(), QStringLiteral("Furnitori A"));
        QCOMPARE(texts(allocations(window)), QStringList{"F1 | 600.00 | 100.00"});

        boxes.answer(QMessageBox::Discard);
        party->setCurrentIndex(party->findText(QStringLiteral("Furnitori B")));
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(party->currentText(), QStringLiteral("Furnitori B"));
        QCOMPARE(texts(allocations(window)), QStringList{"G1 | 400.00 | 0.00"});
    });
}

// Parties by NIPT or by folded name; only posted invoices with something left are offered.
void RegisterEntryTest::partiesAndOpenInvoices()
{
    Book book;
    book.posted(InvoiceDirection::Purchase, "F1", "Furnitori  A", 60000);
    book.posted(InvoiceDirection::Purchase, "F2", "furnitori a", 40000);
    book.posted(InvoiceDirection::Purchase, "N1", "Emri i parë", 10000, "L12345678B");
    book.posted(InvoiceDirection::Purchase, "N2", "Emri tjetër", 10000, " l12345678b ");
    const InvoiceDraft paid = book.posted(InvoiceDirection::Purchase, "P1", "Furnitori A", 5000);
    book.store.recordPayment(paid.id, 5000, QStringLiteral("1100"), march, QStringLiteral("P"), 0);
    InvoiceDraft draft;
    draft.number = QStringLiteral("D1");
    draft.supplier = QStringLiteral("Furnitori A");
    draft.lines = {testsupport::invoiceLine(1000, 100, 0)};
    book.store.save(draft, {});
    book.posted(InvoiceDirection::Sale, "S1", "Furnitori A", 7000);
    withRegister(book.store, QString(), [&](QDialog &window) {
        QComboBox *party = partyChoice(window);
        QStringList parties;
        for (int i = 0; i < party->count(); ++i)
            parties << party->itemText(i);
        // In list order, newest first: the first invoice of a party names it.
        QCOMPARE(parties, (QStringList{"Furnitori A", "Emri tjetër ( l12345678b )"}));
        QCOMPARE(allocations(window)->rowCount(), 4);
        party->setCurrentIndex(1);
        QCOMPARE(texts(allocations(window)), (QStringList{"N2 | 100.00 | 0.00", "N1 | 100.00 | 0.00"}));
    });
}

void RegisterEntryTest::previewShowsTheJournal()
{
    Book book;
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        QPushButton *preview = buttonWithText(&window, QStringLiteral("Shiko regjistrimin…"));
        QVERIFY(!preview->isVisibleTo(&window));
        chooseKind(window, 3);
        QVERIFY(preview->isVisibleTo(&window));
        child<QLineEdit>(&window, "cashEntryReference")->setText(QStringLiteral("PV-1"));
        child<QLineEdit>(&window, "cashEntryAmount")->setText(QStringLiteral("100.00"));
        split(window, QStringLiteral("6000 Blerje dhe shpenzime"), QStringLiteral("60.00"));
        // Splits short of the amount: the store's refusal, no preview.
        preview->click();
        QCOMPARE(boxes.seen, QStringList{"Veltora | Shumat e ndara duhet të përputhen me totalin."});

        split(window, QStringLiteral("6000 Blerje dhe shpenzime"), QStringLiteral("100.00"));
        QStringList shown;
        bool ran = false;
        testsupport::runTitled(QStringLiteral("Paraqitja e regjistrimit"), [&](QDialog &view) {
            shown << testsupport::labelTexts(&view, "sectionTitle") << texts(view.findChild<QTableWidget *>());
        }, &ran);
        preview->click();
        QVERIFY(ran);
        QCOMPARE(shown, (QStringList{"PV-1 / " + QDate::currentDate().toString("dd.MM.yyyy"),
                                     "1100 | 0.00 | 100.00", "6000 | 100.00 | 0.00"}));
    });
    QCOMPARE(movementsStored(book), QStringLiteral("0/0"));
}

void RegisterEntryTest::settlementAfterAnotherWindowPaid()
{
    Book book;
    const InvoiceDraft f1 = book.posted(InvoiceDirection::Purchase, "F1", "Furnitori A", 60000);
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        child<QLineEdit>(&window, "cashEntryReference")->setText(QStringLiteral("PG-2"));
        child<QLineEdit>(&window, "cashEntryAmount")->setText(QStringLiteral("600.00"));
        allocate(window, "F1", "600.00");
        InvoiceRepository other(book.company.path());
        other.recordPayment(f1.id, 100, QStringLiteral("1000"), march, QStringLiteral("Tjetër"), 0);
        child<QPushButton>(&window, "saveCashEntry")->click();
        QCOMPARE(boxes.seen,
                 QStringList{"Veltora | Faturat ose shumat kanë ndryshuar. Zgjidhni fatura të së njëjtës palë."});
        QCOMPARE(allocation(window, "F1"), QStringLiteral("600.00"));
    });
    QCOMPARE(movementsStored(book), QStringLiteral("1/0"));
}

void RegisterEntryTest::failureShowsMarkupAsTyped()
{
    Book book;
    testsupport::rawRun(book.company.raw(), {QStringLiteral(
        "CREATE TRIGGER refuse_markup BEFORE INSERT ON cash_entries BEGIN SELECT RAISE(ABORT,'<b>Jo</b>'); END")});
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        chooseKind(window, 5);
        child<QLineEdit>(&window, "cashEntryReference")->setText(QStringLiteral("H"));
        child<QLineEdit>(&window, "cashEntryAmount")->setText(QStringLiteral("10.00"));
        child<QPushButton>(&window, "saveCashEntry")->click();
    });
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen.front().startsWith(QStringLiteral("Veltora | <b>Jo</b>")), qPrintable(boxes.seen.front()));
    QCOMPARE(boxes.plain, QList<bool>{true});
}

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
    if (movement == QLatin1String("payment") || movement == QLatin1String("payment reversal")) {
        key = book.store.recordPayment(f1.id, 10000, QStringLiteral("1100"), march, QStringLiteral("P1"), 0);
        if (movement == QLatin1String("payment reversal"))
            key = book.store.reversePayment(key, march, QStringLiteral("Gabim"));
    } else if (movement == QLatin1String("group")) {
        key = book.store.recordAllocatedSettlement({{f1.id, 10000, 0}, {f2.id, 5000, 0}}, QStringLiteral("1100"),
                                                   march, QStringLiteral("G"), InvoiceDirection::Purchase);
    } else {
        key = book.cash("expense", march, "E1", 3000, "6000");
    }
    const QString before = movementsStored(book);
    Boxes boxes;
    boxes.input(QStringLiteral("Arsye"));
    withRegister(book.store, QString(), [&](QDialog &window) {
        setPeriod(window, QDate(2024, 1, 1), QDate::currentDate());
        makeCurrent(registerRows(window), key);
        QCOMPARE(currentKeyOf(registerRows(window)), key);
        buttonWithText(&window, QStringLiteral("Storno veprimin e zgjedhur"))->click();
        QCOMPARE(boxes.inputsSeen, 1);
        QCOMPARE(boxes.seen, box.isEmpty() ? QStringList() : QStringList{box});
        // The reversal is listed at once, dated with the entry form's date (today).
        QCOMPARE(registerRows(window)->model()->rowCount(), 2);
    });
    const QString reversals = book.sql(QStringLiteral(
        "SELECT (SELECT count(*) FROM payment_entries WHERE reversal_of IS NOT NULL)||'/'||"
        "(SELECT count(*) FROM cash_entries WHERE reversal_of IS NOT NULL)"));
    if (movement == QLatin1String("payment"))
        QCOMPARE(book.sql("SELECT count(*) FROM payment_entries WHERE reversal_of='" + key + "'"), QStringLiteral("1"));
    else if (movement == QLatin1String("group"))
        QCOMPARE(reversals, QStringLiteral("2/0"));
    else if (movement == QLatin1String("expense"))
        QCOMPARE(book.sql("SELECT count(*) FROM cash_entries WHERE reversal_of='" + key + "'"), QStringLiteral("1"));
    else
        QCOMPARE(movementsStored(book), before);
}

void RegisterActionsTest::cancelledReasonChangesNothing()
{
    Book book;
    const QString key = book.cash("expense", march, "E1", 3000, "6000");
    const QString before = testsupport::snapshot(book.company.raw(), {"cash_entries", "cash_lines", "payment_entries"});
    Boxes boxes;
    boxes.input(std::nullopt);
    withRegister(book.store, QString(), [&](QDialog &window) {
        setPeriod(window, QDate(2024, 1, 1), QDate::currentDate());
        // Without a current row nothing is asked.
        buttonWithText(&window, QStringLiteral("Storno veprimin e zgjedhur"))->click();
        QCOMPARE(boxes.inputsSeen, 0);
        makeCurrent(registerRows(window), key);
        buttonWithText(&window, QStringLiteral("Storno veprimin e zgjedhur"))->click();
        QCOMPARE(boxes.inputsSeen, 1);
        QCOMPARE(registerRows(window)->model()->rowCount(), 1);
    });
    QCOMPARE(boxes.seen, QStringList());
    QCOMPARE(testsupport::snapshot(book.company.raw(), {"cash_entries", "cash_lines", "payment_entries"}), before);
}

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
    book.store.attachEvidence({kind, key}, file, QStringLiteral("original"), QString(), QString());
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        setPeriod(window, QDate(2024, 1, 1), QDate::currentDate());
        auto *documents = child<QPushButton>(&window, "registerEvidence");
        QVERIFY(!documents->isEnabled());
        makeCurrent(registerRows(window), key);
        QVERIFY(documents->isEnabled());
        QString listed;
        bool ran = false;
        testsupport::runShown(QStringLiteral("evidenceDialog"), [&](QDialog &evidence) {
            listed = child<QTableWidget>(&evidence, "evidenceTable")->item(0, 0)->text();
        }, &ran);
        documents->click();
        QVERIFY(ran);
        QCOMPARE(listed, kind + QStringLiteral(".txt"));
    });
    QCOMPARE(boxes.seen, QStringList());
}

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
            emit rows->doubleClicked(rows->currentIndex());
        };
        QString heading;
        bool ran = false;
        testsupport::runTitled(QStringLiteral("Veltora - Printimi i faturës"), [&](QDialog &print) {
            heading = testsupport::labelTexts(&print, "title").value(0);
        }, &ran);
        doubleClick(opening);
        QVERIFY(!ran);
        doubleClick(payment);
        QVERIFY(ran);
        QVERIFY2(heading.contains(QStringLiteral("F1")), qPrintable(heading));
    });
    QCOMPARE(boxes.seen, QStringList());
}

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
            book.store.matchBankLine(QStringLiteral("L1"), income);
        }, &ran);
        buttonWithText(&window, QStringLiteral("Rakordimi bankar…"))->click();
        QVERIFY(ran);
        QCOMPARE(registerRows(window)->model()->index(0, 6).data().toString(), QStringLiteral("Përputhur"));
    });
}

// The manager of cash and bank accounts, opened from the register.
class CashAccountManagerTest : public QObject {
    Q_OBJECT
private slots:
    void addsAndSwitchesAccounts();
};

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
            QCOMPARE(texts(list), (QStringList{"1000 | Arka | Arkë | Aktive", "1100 | Banka | Bankë | Aktive"}));

            code->setText(QStringLiteral(" 1010 "));
            name->setText(QStringLiteral("Arka e dytë"));
            type->setCurrentText(QStringLiteral("Arkë"));
            buttonWithText(&manager, QStringLiteral("Shto llogari"))->click();
            QCOMPARE(texts(list).value(1), QStringLiteral("1010 | Arka e dytë | Arkë | Aktive"));
            QCOMPARE(code->text(), QString());
            QCOMPARE(name->text(), QString());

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
            list->setCurrentCell(2, 0);
            toggle->click();
            QCOMPARE(texts(list).value(2), QStringLiteral("1100 | Banka | Bankë | Joaktive"));
            list->setCurrentCell(1, 0);
            toggle->click();
            QCOMPARE(texts(list).value(1), QStringLiteral("1010 | Arka e dytë | Arkë | Joaktive"));
            // The refilled list has no current row: nothing is switched.
            toggle->click();
            QCOMPARE(texts(list).value(1), QStringLiteral("1010 | Arka e dytë | Arkë | Joaktive"));
            list->setCurrentCell(1, 0);
            toggle->click();
            QCOMPARE(texts(list).value(1), QStringLiteral("1010 | Arka e dytë | Arkë | Aktive"));
        }, &ran);
        buttonWithText(&window, QStringLiteral("Llogaritë…"))->click();
        QVERIFY(ran);
        auto *account = child<QComboBox>(&window, "registerAccount");
        QCOMPARE(account->currentText(), QStringLiteral("1100  Banka (joaktive)"));
        QCOMPARE(account->count(), 4);
        QCOMPARE(account->itemText(3), QStringLiteral("B-2  Banka e dytë"));
    });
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
    testsupport::runShown(window, [&](QDialog &dialog) { shown = dialog.windowTitle(); }, &ran);
    if (entry.isEmpty()) {
        scheduleStartPage(main, StartPage(page));
        QTRY_VERIFY(ran);
    } else {
        QPushButton *button = buttonWithText(&main, entry);
        QVERIFY(!button->icon().isNull());
        button->click();
    }
    QCOMPARE(shown, title);
}

void RegisterLauncherTest::failedOpeningKeepsTheEditor()
{
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    auto *number = child<QLineEdit>(&main, "invoiceNumber");
    number->setText(QStringLiteral("F-77"));
    testsupport::rawRun(company.raw(), {QStringLiteral("PRAGMA foreign_keys=OFF"),
                                        QStringLiteral("DROP TABLE cash_bank_matches")});
    Boxes boxes;
    buttonWithText(&main, QStringLiteral("Arka dhe banka"))->click();
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen.front().startsWith(QStringLiteral("Veltora | ")), qPrintable(boxes.seen.front()));
    QVERIFY(!testsupport::topLevel(QStringLiteral("cashRegister")));
    QCOMPARE(number->text(), QStringLiteral("F-77"));
    QVERIFY(main.isVisible());
}

VELTORA_TEST(CashRegisterTest)
VELTORA_TEST(RegisterEntryTest)
VELTORA_TEST(RegisterActionsTest)
VELTORA_TEST(CashAccountManagerTest)
VELTORA_TEST(RegisterLauncherTest)
#include "cash_register_test.moc"
