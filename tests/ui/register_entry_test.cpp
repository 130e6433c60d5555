/*
 * Fills in the register's entry form the way a user would and checks the status line, the
 * messages, what stays in the fields and what reaches the database. Kinds 0 and 1 settle invoices
 * and are stored as payment entries; kinds 2 to 5 are transfer, expense, income and opening,
 * stored as cash entries. The kind is chosen before the fields are filled, since it decides which
 * table of allocations or splits applies. Amounts are typed as decimal text but prepared and
 * stored in hundredths, so 600.00 in a field is 60000 in the store. Invoices are posted before the
 * window opens, because the form offers what it finds then.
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

// Each row pairs a typed text with the whole status line expected for it. Nothing is allocated, so
// the remainder equals the amount as it was read: 5,25 must show 5.25 left.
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
    // The limit itself is accepted. In hundredths it is 200000000000000000, which fits a 64-bit
    // integer, but a double can no longer tell neighbouring values apart there. The row one
    // hundredth higher would slip through if the amount were read as a double.
    QTest::newRow("largest") << "2000000000000000.00" << left("2000000000000000.00");
    QTest::newRow("empty") << "" << left("0.00");
    QTest::newRow("blanks only") << "   " << left("0.00");
    // What is not an amount is named by its fault.
    const QString shuma = QStringLiteral("Kontrolloni shumën. ");
    // The message quotes the text as typed. In 1,000.00 the comma counts as a point, which leaves
    // two points and no number. A blank is accepted around the digits but not between them or
    // after the sign.
    for (const char *text : {"-", "- 5", "--5", "7.", "1,000.00", "1 000"})
        QTest::newRow(text) << QString::fromLatin1(text) << shuma + testsupport::notANumber(QString::fromLatin1(text));
    QTest::newRow("+5") << "+5" << shuma + testsupport::plusSign(QStringLiteral("+5"));
    // A point is never taken as a thousands separator: 1.234 has three decimals where two are
    // allowed, and is refused instead of being read as 1234 or rounded to 1.23.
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
        // Setting the text is enough to renew the status, with no save or change of focus. A fault
        // is reported in that line too, which is why no message box may have appeared at the end.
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
        // Goes through the real cell editor, because setting the item's text directly would bypass
        // the delegate under test. The view creates its editor as a child of the viewport, so it
        // is looked for there and not in the whole window.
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
        // The allocation just typed would be lost by changing the kind, so the answer that lets it
        // go is prepared before the change.
        boxes.answer(QMessageBox::Discard);
        chooseKind(window, 3);
        QTableWidget *splits = splitTable(window);
        // The split table follows the same rule as the allocations. The leading blank stays in the
        // cell but does not disturb the reading, so 7.25 counts as allocated.
        type(splits, splits->model()->index(0, 2), " 7,25");
        QCOMPARE(splits->item(0, 2)->text(), QStringLiteral(" 7,25"));
        QCOMPARE(statusText(window), QStringLiteral("Alokuar  7.25 ALL     Mbetur  -7.25 ALL"));
    });
}

// For kinds 0 and 1 the stored text is count, sum, description, cash account and liability
// account; for the others it is kind, account, destination, amount, reference and party. The
// shortcut alternates so that both ways of saving are used with both tables.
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
    // F1 and F2 carry the same NIPT in different case and must count as one party, or they could
    // not be paid together. G1 belongs to another supplier and S1 is a sale, so a wrong filter
    // would have something to pick up.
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
            // The party is looked up by its key, in which the NIPT is in capitals whichever way
            // the invoice wrote it. The allocations 1200.00 and 300.00 add up to the 1500.00
            // entered, stored as 150000.
            party->setCurrentIndex(party->findData(QStringLiteral("nipt:K11111111A")));
            allocate(window, "F1", "1200.00");
            allocate(window, "F2", "300.00");
            child<QLineEdit>(&window, "cashEntryAmount")->setText(QStringLiteral("1500.00"));
        } else if (kind == 1) {
            // No party is chosen for the receipt: the single open sale is offered without one, and
            // its customer follows from the invoice.
            allocate(window, "S1", "500.00");
            child<QLineEdit>(&window, "cashEntryAmount")->setText(QStringLiteral("500.00"));
        } else {
            // Both arrays are indexed by the kind. The first two places are empty because invoice
            // settlements are handled above, and the last party is empty because the opening is
            // recorded without one.
            static const char *const parties[] = {"", "", "Banka → arka", "Qiraja", "Interesi", ""};
            static const char *const amounts[] = {"", "", "200.00", "100.00", "50.00", "-25.00"};
            party->setEditText(QString::fromUtf8(parties[kind]));
            child<QLineEdit>(&window, "cashEntryAmount")->setText(QString::fromLatin1(amounts[kind]));
            // Expense and income need splits that add up to the amount. Only the amount of the
            // first row is set here; its account is the one the form proposes, stored as 6000 for
            // the expense and 4000 for the income.
            if (kind == 3 || kind == 4)
                splitTable(window)->item(0, 2)->setText(QString::fromLatin1(amounts[kind]));
        }
        if (shortcut) {
            // A keyboard shortcut works only in the active window, so the test waits for
            // activation before pressing Ctrl+Return. Without the wait the key could go unheard
            // and nothing would be saved.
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
        // One row appears even for the payment of two invoices, since the register lists a
        // settlement as a single movement.
        QCOMPARE(registerRows(window)->model()->rowCount(), 1);
        // Saving emptied the form, so closing has nothing to ask about. The check of the boxes
        // after the window has closed covers this step as well.
        buttonWithText(&window, QStringLiteral("Mbyll"))->click();
        QVERIFY(!window.isVisible());
    });
    QCOMPARE(boxes.seen, QStringList());
    // The join counts payments that are members of a settlement, so a payment stored outside one
    // would be missed and fail the row. Cash entries must be sealed to be found.
    if (kind < 2)
        QCOMPARE(book.sql("SELECT count(*)||'|'||sum(amount)||'|'||min(description)||'|'||min(cash_account)||'|'||"
                          "min(liability_account) FROM payment_entries p JOIN settlement_members m ON m.payment_id=p.id"),
                 stored);
    else
        QCOMPARE(book.sql("SELECT e.kind||'|'||e.account||'|'||e.destination||'|'||e.amount||'|'||e.reference||'|'||"
                          "e.party FROM cash_entries e WHERE e.sealed=1"),
                 stored);
}

// Each row spoils one thing and keeps the rest valid, so the message can only come from that
// fault. In the first, F1 is allocated in full with 600.00, but 400.00 of the 1000.00 entered has
// no invoice.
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
    // The account has to equal a label of the list exactly; a small b in place of the capital is
    // enough to be refused, even with the right number in front.
    QTest::newRow("split account in other case")
        << 3 << "100.00" << "100.00" << "6000 blerje dhe shpenzime" << "Zgjidhni llogari nga lista.";
    // A minus is refused for an expense and a transfer, although the same sign is accepted for an
    // opening balance and shown without complaint in the status line.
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
        // A transfer has neither allocations nor splits, so for kind 2 the amount alone is filled
        // in and the other columns of its row stay empty.
        if (kind == 0) {
            allocate(window, "F1", allocated);
            // A faulty allocation is already reported in the status line while typing, with other
            // opening words than the message on saving. Both quote the text exactly as it was
            // entered.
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

// Changing the party clears the allocations, so the form asks first, but only when there is
// something to lose. The messages add up in Boxes, so the later checks count the earlier question
// too.
void RegisterEntryTest::partyChangeAsks()
{
    Book book;
    book.posted(InvoiceDirection::Purchase, "F1", "Furnitori A", 60000);
    book.posted(InvoiceDirection::Purchase, "G1", "Furnitori B", 40000);
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        QComboBox *party = partyChoice(window);
        QCOMPARE(party->currentIndex(), -1);
        // With no party chosen, the open purchase invoices of both suppliers are listed, newest
        // first. The columns are number, amount left and amount allocated.
        QCOMPARE(texts(allocations(window)), (QStringList{"G1 | 400.00 | 0.00", "F1 | 600.00 | 0.00"}));
        party->setCurrentIndex(party->findText(QStringLiteral("Furnitori A")));
        QCOMPARE(texts(allocations(window)), QStringList{"F1 | 600.00 | 0.00"});
        allocate(window, "F1", "100.00");
        QCOMPARE(boxes.seen, QStringList());

        // After Cancel the choice must return to the former party with its 100.00 still allocated.
        // Keeping the new name above the old allocations would mix two suppliers in one payment.
        boxes.answer(QMessageBox::Cancel);
        party->setCurrentIndex(party->findText(QStringLiteral("Furnitori B")));
        QCOMPARE(boxes.seen, QStringList{"Ndryshimi i palës | Të pastrohet ndarja në fatura?"});
        QCOMPARE(party->currentText(), QStringLiteral("Furnitori A"));
        QCOMPARE(texts(allocations(window)), QStringList{"F1 | 600.00 | 100.00"});

        // Discard lets the change through. The allocation to F1 is gone, and the list holds the
        // invoice of the new party with nothing allocated.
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
    // The two spellings differ in blanks and in case, yet belong to one party because they carry
    // no NIPT and their folded names agree. N1 and N2 are the opposite case: different names
    // joined by one NIPT.
    book.posted(InvoiceDirection::Purchase, "F1", "Furnitori  A", 60000);
    book.posted(InvoiceDirection::Purchase, "F2", "furnitori a", 40000);
    book.posted(InvoiceDirection::Purchase, "N1", "Emri i parë", 10000, "L12345678B");
    book.posted(InvoiceDirection::Purchase, "N2", "Emri tjetër", 10000, " l12345678b ");
    const InvoiceDraft paid = book.posted(InvoiceDirection::Purchase, "P1", "Furnitori A", 5000);
    book.store.recordPayment(paid.id, 5000, QStringLiteral("1100"), march, QStringLiteral("P"), 0);
    // This invoice is saved but not posted. Together with the paid P1 and the sale S1 it stands
    // for what the list of open purchases must leave out.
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
        // F1, F2, N1 and N2 remain. Neither open invoice of the first party is written "Furnitori
        // A", so its name comes from a newer one that is not itself offered: parties are gathered
        // more widely than open invoices.
        QCOMPARE(allocations(window)->rowCount(), 4);
        party->setCurrentIndex(1);
        QCOMPARE(texts(allocations(window)), (QStringList{"N2 | 100.00 | 0.00", "N1 | 100.00 | 0.00"}));
    });
}

// The preview shows the journal lines of an entry without storing it. It is offered for an expense
// but not for the settlement the form starts with, and it applies the same checks of the splits as
// a save would.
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

        // The second call replaces the earlier 60.00 and adds no row: two splits would come to
        // 160.00 and the preview would be refused again.
        split(window, QStringLiteral("6000 Blerje dhe shpenzime"), QStringLiteral("100.00"));
        QStringList shown;
        bool ran = false;
        testsupport::runTitled(QStringLiteral("Paraqitja e regjistrimit"), [&](QDialog &view) {
            shown << testsupport::labelTexts(&view, "sectionTitle") << texts(view.findChild<QTableWidget *>());
        }, &ran);
        preview->click();
        QVERIFY(ran);
        // The heading joins the reference with the form's date, which is today unless changed. The
        // lines give account, debit and credit: the expense takes 100.00 out of 1100 and puts it
        // on 6000, so both sides balance.
        QCOMPARE(shown, (QStringList{"PV-1 / " + QDate::currentDate().toString("dd.MM.yyyy"),
                                     "1100 | 0.00 | 100.00", "6000 | 100.00 | 0.00"}));
    });
    QCOMPARE(movementsStored(book), QStringLiteral("0/0"));
}

// The form was filled while F1 still had 600.00 open. The store has to check the amounts again on
// saving, because what the window shows may be out of date by then.
void RegisterEntryTest::settlementAfterAnotherWindowPaid()
{
    Book book;
    const InvoiceDraft f1 = book.posted(InvoiceDirection::Purchase, "F1", "Furnitori A", 60000);
    Boxes boxes;
    withRegister(book.store, QString(), [&](QDialog &window) {
        child<QLineEdit>(&window, "cashEntryReference")->setText(QStringLiteral("PG-2"));
        child<QLineEdit>(&window, "cashEntryAmount")->setText(QStringLiteral("600.00"));
        allocate(window, "F1", "600.00");
        // A second repository on the same database plays the other window. Its payment of 1.00
        // leaves 599.00 on F1, so the 600.00 typed earlier is now too much, and the open register
        // has not been told.
        InvoiceRepository other(book.company.path());
        other.recordPayment(f1.id, 100, QStringLiteral("1000"), march, QStringLiteral("Tjetër"), 0);
        child<QPushButton>(&window, "saveCashEntry")->click();
        QCOMPARE(boxes.seen,
                 QStringList{"Veltora | Faturat ose shumat kanë ndryshuar. Zgjidhni fatura të së njëjtës palë."});
        QCOMPARE(allocation(window, "F1"), QStringLiteral("600.00"));
    });
    // The one payment stored is that of the other repository. The refused settlement must leave
    // nothing behind, not even a part of it.
    QCOMPARE(movementsStored(book), QStringLiteral("1/0"));
}

// Error texts from the database can hold characters that Qt would take for rich text. They have to
// be shown as they are, or part of a message could vanish or change its look.
void RegisterEntryTest::failureShowsMarkupAsTyped()
{
    Book book;
    // The trigger makes each insert into cash_entries fail with a text of our choosing. It exists
    // before the window opens, and the entry is of kind 5 because a settlement would not write to
    // this table.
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
    // Only the start is compared, since the message may go on after the text of the trigger. The
    // plain flag must then be true for the single box shown, so the tags are displayed and not
    // interpreted.
    QVERIFY2(boxes.seen.front().startsWith(QStringLiteral("Veltora | <b>Jo</b>")), qPrintable(boxes.seen.front()));
    QCOMPARE(boxes.plain, QList<bool>{true});
}

VELTORA_TEST(RegisterEntryTest)
#include "register_entry_test.moc"
