/*
 * Drives the bank reconciliation window from inside its modal run and compares what it shows with
 * what the book holds. A test fills a Book, watches the boxes where they matter, and passes its
 * steps to withWindow; the boxes seen and the stored rows are mostly checked once the window has
 * closed. Imports run as background work, so the steps wait for them before reading the views.
 * Amounts are whole hundredths in the store and decimals in files and on screen: 12000 is 120.00.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/money_book.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/window_watch.h"
#include "support/work.h"
#include "ui/money/bank_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using testsupport::Boxes;
using testsupport::child;

namespace {

const QDate day(2024, 5, 2);

struct Book : testsupport::MoneyBook {
    // An income or an expense of the day on the account.
    QString cash(const QString &kind, const QString &reference, qint64 amount,
                 const QString &account = QStringLiteral("1100"))
    {
        // The other side of the entry follows from the kind: 4000 for an income, 6000 for anything
        // else.
        return MoneyBook::cash(kind, day, reference, amount,
                               kind == QLatin1String("income") ? QStringLiteral("4000") : QStringLiteral("6000"),
                               account);
    }

    // Takes signed amounts, unlike cash(), where the kind gives the direction. The lines share day
    // and description; reference, amount and account tell them apart.
    void statement(const std::vector<std::pair<QString, qint64>> &lines, const QString &account = QStringLiteral("1100"))
    {
        std::vector<BankLine> read;
        for (const auto &[reference, amount] : lines)
            read.push_back({reference, day, QStringLiteral("Ekstrakt"), amount, QString(), account});
        store.importBankStatement(read);
    }
};

// The body is planned before the window opens, because showBankReconciliation returns after the
// window has closed. A failed check in the body leaves just the body: the window is still closed
// and the test goes on to the checks after this call.
void withWindow(InvoiceRepository &store, const std::function<void(QDialog &)> &body)
{
    bool ran = false;
    testsupport::runShown(QStringLiteral("bankReconciliation"), body, &ran);
    showBankReconciliation(store, nullptr);
    QVERIFY2(ran, "the reconciliation did not open");
}

QStringList texts(const QTableView *view)
{
    return testsupport::modelRows(view->model());
}

QTableView *statement(QDialog &window)
{
    return child<QTableView>(&window, "bankStatement");
}

QTableView *bookRows(QDialog &window)
{
    return child<QTableView>(&window, "bankBook");
}

// The summary, then the book pane's title.
QStringList headings(QDialog &window)
{
    // The search stays with direct children because the book pane's title carries the same object
    // name; that one is found through the pane, the parent of the book view.
    const QLabel *summary =
        window.findChildren<QLabel *>(QStringLiteral("sectionTitle"), Qt::FindDirectChildrenOnly).value(0);
    const QLabel *bookTitle = bookRows(window)->parentWidget()->findChild<QLabel *>(QStringLiteral("sectionTitle"));
    return {summary->text(), bookTitle->text()};
}

void pick(QTableView *view, int row)
{
    view->setCurrentIndex(view->model()->index(row, 0));
}

// The counts are matched lines, open bank lines and open book movements: with 2 lines and 3
// movements, one match turns 0, 2, 3 into 1, 1, 2.
QString summary(int matched, int lines, int movements)
{
    return QStringLiteral("%1 përputhur  |  %2 rreshta banke të hapur  |  %3 lëvizje në libra të hapura")
        .arg(matched)
        .arg(lines)
        .arg(movements);
}

QString statementRows(Book &book)
{
    return book.sql(QStringLiteral("SELECT count(*) FROM bank_statement"));
}

// Imports the file through the window's button, answering the file dialog with it, and
// waits for the import.
void importFile(QDialog &window, const QString &path)
{
    // The answer is planned before the click that opens the file dialog. An empty path cancels the
    // dialog, and no import follows.
    testsupport::answerFileDialog(path);
    child<QPushButton>(&window, "importBankCsv")->click();
    testsupport::waitForWork(&window);
}

const QByteArray header = "reference,date,description,amount\n";

} // namespace

class BankReconciliationTest : public QObject {
    Q_OBJECT
private slots:
    void freshBook();
    void importsAFile();
    void refusedFiles_data();
    void refusedFiles();
    void candidatesMatchAndUnmatch();
    void filterHidesMatchedLines();
    void linesBelongToTheChosenAccount();
    void closingDuringAnImportStoresNothing();
};

void BankReconciliationTest::freshBook()
{
    Book book;
    book.store.saveCashAccount({QStringLiteral("1110"), QStringLiteral("Banka e vjetër"), QStringLiteral("bank"), false});
    withWindow(book.store, [&](QDialog &window) {
        QCOMPARE(window.windowTitle(), QStringLiteral("Veltora - Rakordimi bankar"));
        auto *accounts = window.findChild<QComboBox *>();
        QCOMPARE(accounts->currentText(), QStringLiteral("1100 Banka"));
        // Every bank account, active or not; never a cash account.
        QCOMPARE(accounts->count(), 2);
        QCOMPARE(accounts->itemText(1), QStringLiteral("1110 Banka e vjetër"));
        QCOMPARE(headings(window), (QStringList{summary(0, 0, 0), "Lëvizjet e papërputhura në libra"}));
        QCOMPARE(statement(window)->model()->rowCount(), 0);
        QCOMPARE(bookRows(window)->model()->rowCount(), 0);
        QVERIFY(!child<QPushButton>(&window, "matchBank")->isEnabled());
        QVERIFY(!child<QPushButton>(&window, "unmatchBank")->isEnabled());
    });
}

void BankReconciliationTest::importsAFile()
{
    Book book;
    // The quoted comma has to stay inside the description, and the tags in B2 have to come out as
    // plain characters.
    const QString path = book.company.write(QStringLiteral("ekstrakt.csv"),
                                            header + "B1,2024-05-02,\"Qira, maj\",-120.00\nB2,2024-05-03,<b>x</b>,15.50\n");
    Boxes boxes;
    withWindow(book.store, [&](QDialog &window) {
        importFile(window, path);
        QCOMPARE(boxes.seen, QStringList{"Importi përfundoi | 2 rreshta të rinj."});
        QCOMPARE(texts(statement(window)), (QStringList{"03.05.2024 | B2 | <b>x</b> | +15.50 | Pa përputhur",
                                                        "02.05.2024 | B1 | Qira, maj | -120.00 | Pa përputhur"}));
        // Statement texts come from outside: their tooltips are never read as markup.
        QVERIFY(!statement(window)->model()->index(0, 2).data(Qt::ToolTipRole).toString().contains("<b>"));
        QCOMPARE(headings(window).front(), summary(0, 2, 0));
        // The same file again: both references are known with the same data, so nothing is added
        // and nothing is refused.
        importFile(window, path);
        QCOMPARE(boxes.seen.value(1), QStringLiteral("Importi përfundoi | 0 rreshta të rinj."));
        // Cancelling the file dialog does nothing.
        importFile(window, QString());
        QCOMPARE(boxes.seen.size(), 2);
    });
    QCOMPARE(boxes.plain, (QList<bool>{true, true}));
    // -120.00 is stored as -12000 and 15.50 as 1550, on 1100, the account chosen in the window and
    // not named in the file.
    QCOMPARE(book.sql("SELECT group_concat(reference||':'||account||':'||amount, ' ') FROM bank_statement"),
             QStringLiteral("B1:1100:-12000 B2:1100:1550"));
}

void BankReconciliationTest::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    // An empty message stands for a file that is accepted.
    QTest::addColumn<QString>("message");
    QTest::newRow("bad date") << header + "B1,2024-13-01,x,1.00\n" << "Rreshti 2: Përdorni datën YYYY-MM-DD.";
    QTest::newRow("five fields") << header + "B1,2024-05-02,x,1.00,y\n" << "Rreshti 2: Priten katër kolona.";
    // The header is skipped as the first record; its second copy is read as data, and the word
    // date fails as a date.
    QTest::newRow("header as record 3") << header + "B1,2024-05-02,x,1.00\n" + header
                                        << "Rreshti 3: Përdorni datën YYYY-MM-DD.";
    QTest::newRow("character after a quote") << header + "\"B1\"x,2024-05-02,x,1.00\n"
                                             << "Karakter pas thonjëzave në CSV.";
    // B9 alone would be accepted, but S1 is already in the book with another description. The
    // refusal must take B9 with it.
    QTest::newRow("conflicting reference") << header + "B9,2024-05-02,x,1.00\nS1,2024-05-02,Tjetër,1.00\n"
                                           << "Referenca ekziston me të dhëna të ndryshme: S1";
    // Padded with spaces to one byte over the limit; chopping one byte below gives 10 000 000
    // bytes, which pass. The trailing spaces must not count as a record, so that file adds one
    // line.
    QByteArray large = header + "B1,2024-05-02,x,1.00\n";
    large += QByteArray(10000001 - large.size(), ' ');
    QTest::newRow("10 000 001 bytes") << large << "Skedari nuk u lexua ose tejkalon 10 MB.";
    // The byte eb opens a three-byte sequence that the following space breaks off.
    QTest::newRow("invalid UTF-8") << header + "B1,2024-05-02,Qira \xeb maj,1.00\n" << "Përdorni CSV në UTF-8.";
    // The byte c3 opens a two-byte sequence and the file ends there, so the error shows up just
    // when the end of the input is checked.
    QTest::newRow("ends inside a UTF-8 sequence") << header + "B1,2024-05-02,1.00,Qira \xc3"
                                                  << "Përdorni CSV në UTF-8.";
    large.chop(1);
    QTest::newRow("10 000 000 bytes pass") << large << "";
}

void BankReconciliationTest::refusedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    Book book;
    // S1 is there for the conflicting reference, and as the one line that a refused import must
    // leave alone: 1 row after a refusal, 2 after an accepted file.
    book.statement({{QStringLiteral("S1"), 100}});
    const QString path = book.company.write(QStringLiteral("ekstrakt.csv"), content);
    Boxes boxes;
    withWindow(book.store, [&](QDialog &window) {
        importFile(window, path);
        QCOMPARE(statement(window)->model()->rowCount(), message.isEmpty() ? 2 : 1);
    });
    if (message.isEmpty()) {
        QCOMPARE(boxes.seen, QStringList{"Importi përfundoi | 1 rreshta të rinj."});
        QCOMPARE(statementRows(book), QStringLiteral("2"));
    } else {
        QCOMPARE(boxes.seen, QStringList{QStringLiteral("Rakordimi bankar | ") + message});
        QCOMPARE(statementRows(book), QStringLiteral("1"));
    }
}

void BankReconciliationTest::candidatesMatchAndUnmatch()
{
    Book book;
    // Three movements of 120.00, two in and one out: L1 for +120.00 has I1 and I2 as candidates
    // but not E1, and L2 for +77.00 has none.
    const QString i1 = book.cash("income", "I1", 12000);
    const QString i2 = book.cash("income", "I2", 12000);
    book.cash("expense", "E1", 12000);
    book.statement({{QStringLiteral("L1"), 12000}, {QStringLiteral("L2"), 7700}});
    Boxes boxes;
    withWindow(book.store, [&](QDialog &window) {
        auto *matchButton = child<QPushButton>(&window, "matchBank");
        auto *unmatchButton = child<QPushButton>(&window, "unmatchBank");
        QCOMPARE(headings(window), (QStringList{summary(0, 2, 3), "Lëvizjet e papërputhura në libra"}));
        QCOMPARE(bookRows(window)->model()->rowCount(), 3);

        QCOMPARE(statement(window)->model()->index(1, 1).data().toString(), QStringLiteral("L2"));
        pick(statement(window), 1);
        QCOMPARE(headings(window).back(), QStringLiteral("Nuk ka lëvizje të papërputhura me këtë shumë."));
        QCOMPARE(bookRows(window)->model()->rowCount(), 0);

        pick(statement(window), 0);
        QCOMPARE(headings(window).back(), QStringLiteral("Kandidatë me të njëjtën shumë"));
        QStringList candidates = texts(bookRows(window));
        QCOMPARE(candidates.size(), 2);
        // The two candidates may come in either order, so the row picked below is identified by
        // its id, the value that cash() returned.
        for (const QString &row : candidates)
            QVERIFY2(row == "02.05.2024 | I1 | income | I1 /  | +120.00"
                         || row == "02.05.2024 | I2 | income | I2 /  | +120.00",
                     qPrintable(row));
        QVERIFY(!matchButton->isEnabled());
        pick(bookRows(window), 0);
        QVERIFY(matchButton->isEnabled());
        const QString chosen = bookRows(window)->model()->index(0, 0).data(Qt::UserRole).toString();
        QVERIFY(chosen == i1 || chosen == i2);
        matchButton->click();

        // The line has to stay current through the refresh after a match; the linked movement and
        // the button states below depend on it.
        QCOMPARE(statement(window)->currentIndex().row(), 0);
        QCOMPARE(statement(window)->model()->index(0, 4).data().toString(), QStringLiteral("Përputhur"));
        QCOMPARE(headings(window), (QStringList{summary(1, 1, 2), "Regjistrimi i lidhur"}));
        QCOMPARE(bookRows(window)->model()->rowCount(), 1);
        QCOMPARE(bookRows(window)->model()->index(0, 0).data(Qt::UserRole).toString(), chosen);
        QVERIFY(!matchButton->isEnabled());
        QVERIFY(unmatchButton->isEnabled());

        unmatchButton->click();
        QCOMPARE(headings(window), (QStringList{summary(0, 2, 3), "Kandidatë me të njëjtën shumë"}));
        QCOMPARE(bookRows(window)->model()->rowCount(), 2);
        QVERIFY(!unmatchButton->isEnabled());
    });
    QCOMPARE(boxes.seen, QStringList());
    QCOMPARE(book.sql("SELECT count(*) FROM cash_bank_matches"), QStringLiteral("0"));
}

void BankReconciliationTest::filterHidesMatchedLines()
{
    Book book;
    const QString i1 = book.cash("income", "I1", 12000);
    book.statement({{QStringLiteral("L1"), 12000}, {QStringLiteral("L2"), 7700}});
    book.store.matchBankLine(QStringLiteral("L1"), i1);
    withWindow(book.store, [&](QDialog &window) {
        QCOMPARE(statement(window)->model()->rowCount(), 2);
        window.findChild<QCheckBox *>()->setChecked(true);
        QCOMPARE(texts(statement(window)), QStringList{"02.05.2024 | L2 | Ekstrakt | +77.00 | Pa përputhur"});
        // The filter hides rows but leaves the counts alone: L1 is still the 1 matched.
        QCOMPARE(headings(window).front(), summary(1, 1, 0));
    });
}

void BankReconciliationTest::linesBelongToTheChosenAccount()
{
    Book book;
    book.store.saveCashAccount({QStringLiteral("1110"), QStringLiteral("Banka e dytë"), QStringLiteral("bank"), true});
    book.cash("income", "I9", 5000, QStringLiteral("1110"));
    const QString path = book.company.write(QStringLiteral("ekstrakt.csv"), header + "B1,2024-05-02,x,50.00\n");
    Boxes boxes;
    withWindow(book.store, [&](QDialog &window) {
        auto *accounts = window.findChild<QComboBox *>();
        accounts->setCurrentIndex(accounts->findData(QStringLiteral("1110")));
        QCOMPARE(bookRows(window)->model()->rowCount(), 1);
        importFile(window, path);
        // The imported line and the movement are both 50.00 on 1110, yet both stay open: an import
        // does not match lines by itself.
        QCOMPARE(headings(window).front(), summary(0, 1, 1));
        accounts->setCurrentIndex(accounts->findData(QStringLiteral("1100")));
        QCOMPARE(statement(window)->model()->rowCount(), 0);
        QCOMPARE(bookRows(window)->model()->rowCount(), 0);
    });
    QCOMPARE(boxes.seen, QStringList{"Importi përfundoi | 1 rreshta të rinj."});
    QCOMPARE(book.sql("SELECT account FROM bank_statement"), QStringLiteral("1110"));
}

// The window closed while the import waits to commit: no line is stored. Meanwhile the
// window's inputs wait for the import.
void BankReconciliationTest::closingDuringAnImportStoresNothing()
{
    Book book;
    const QString path = book.company.write(QStringLiteral("ekstrakt.csv"), header + "B1,2024-05-02,x,1.00\n");
    {
        // The hold outlives the window: it ends after withWindow has returned, so the import goes
        // on to its commit with the window already closed.
        testsupport::HeldWork held(BackgroundWork::Point::Commit);
        withWindow(book.store, [&](QDialog &window) {
            // Not importFile, whose wait would run out its time on the held work.
            testsupport::answerFileDialog(path);
            child<QPushButton>(&window, "importBankCsv")->click();
            QVERIFY(held.reached());
            QVERIFY(!child<QPushButton>(&window, "importBankCsv")->isEnabled());
            QVERIFY(!window.findChild<QComboBox *>()->isEnabled());
            window.reject();
        });
    }
    // The window has closed, so the wait cannot go through it; without a wait the count could be
    // taken before the import had ended.
    QVERIFY(BackgroundWork::settle(30000));
    QCOMPARE(statementRows(book), QStringLiteral("0"));
}

VELTORA_TEST(BankReconciliationTest)
#include "bank_dialog_test.moc"
