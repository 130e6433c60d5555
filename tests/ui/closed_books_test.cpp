/*
 * Checks how nine kinds of dialog that write a dated row behave once the books are closed, both
 * before the confirm click and on it. `withDialog` opens the dialog of a given kind over a `Book`
 * and runs a callback on it while it is up, so the two tests differ mainly in their callbacks.
 * `lineAndConfirm` reads one `Book` that `initTestCase` closes beforehand and its rows share.
 * `refusalKeepsTheDialog` builds an open `Book` for each row and closes it from a second
 * repository while the dialog is showing.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/goods_fixture.h"
#include "support/posting_fixture.h"
#include "support/test_registry.h"
#include "ui/stock/inventory_dialog.h"
#include "ui/ledger/ledger_dialog.h"
#include "ui/invoices/main_window.h"
#include "ui/money/workspace.h"
#include "ui/money/payment_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

using testsupport::child;

namespace {

// The three dates are initialised from top to bottom, each from the one above it, so their order
// has to stay: `closedDay` is ten days before today and `before` fifteen.
const QDate today = QDate::currentDate();
const QDate closedDay = today.addDays(-10);
const QDate before = closedDay.addDays(-5);

// The dialogs that write a dated row.
namespace dated {
// The values start at 0 and serve as indexes into the names of `confirmName`, so a new kind needs
// its name at the same position there, and a case in `withDialog`.
enum { Posting, Reversal, Payment, PaymentReversal, Cash, Stock, GoodsReceipt, GoodsIssue, Return };
}

// A book with what each of those dialogs needs, all dated before `closedDay`, and drafts
// dated the day before, on and after it.
struct Book {
    testsupport::Shop shop;
    // Another name for the store inside `shop`. It stands below `shop` because members are built
    // in the order they are declared.
    InvoiceRepository &store = shop.store;
    InvoiceDraft received;  // 20.000 of P received and 10.00 paid: return, payment, payment reversal
    InvoiceDraft toReceive; // a purchase whose goods wait: goods receipt, reversal
    InvoiceDraft toIssue;   // a sale of 2.000 of P: goods issue
    // Three drafts, dated one day before `closedDay`, on it and one day after. The order counts:
    // `back()` has to be the one that lies outside the closed period.
    std::vector<InvoiceDraft> drafts;

    Book()
    {
        using testsupport::itemLine;
        // Quantities are in thousandths and money in hundredths, so 20000 is 20.000 of P and a
        // payment of 1000 is 10.00.
        received = testsupport::goodsPurchase(store, QStringLiteral("B-1"), before,
                                              {itemLine(shop.product, 20000, 1000, 2000)}, true);
        // Takes in the goods of `received` alone. The return needs goods that came in, and the
        // 2.000 of `toIssue` need stock to come out of, while `toReceive` has to keep its receipt
        // open.
        store.fulfillInvoice(received.id, shop.main.id, before);
        // Dated three days before `closedDay`, so the payment is still older than the earliest
        // date `lineAndConfirm` tries, which is `closedDay` minus one.
        store.recordPayment(received.id, 1000, QStringLiteral("1100"), before.addDays(2), QString(), 0);
        toReceive = testsupport::goodsPurchase(store, QStringLiteral("B-2"), before,
                                               {itemLine(shop.product, 1000, 1000, 2000)}, true);
        toIssue = testsupport::goodsSale(store, QStringLiteral("S-1"), before, {itemLine(shop.product, 2000, 2000, 2000)});
        // `day + 1` numbers the drafts D0, D1 and D2 for the offsets -1, 0 and 1.
        for (int day : {-1, 0, 1})
            drafts.push_back(testsupport::savedInvoice(store, InvoiceDirection::Purchase,
                                                       QStringLiteral("D%1").arg(day + 1), closedDay.addDays(day),
                                                       {testsupport::invoiceLine(1000, 10000, 2000)}));
    }

    // Closes the books through `through` as the period window does, from its own connection.
    void close(const QDate &through) const
    {
        // A separate repository on the same file, so the closing does not pass through `store`,
        // which the open dialog uses. It is destroyed on return, before the test clicks the
        // confirm button.
        InvoiceRepository other(shop.company.path());
        other.closePeriod(other.reviewPeriod(through, {}, {}), QStringLiteral("Mbyllje"), true);
    }
};

const char *confirmName(int kind)
{
    // Indexed by the `dated` values. Goods receipt and goods issue share one button name, which is
    // why it stands twice; dropping one would shift the return to a wrong index. `kind` has to be
    // within 0 to 8.
    static const char *const names[] = {"confirmPosting", "confirmReversal", "confirmPayment",
                                        "confirmPaymentReversal", "saveCashEntry", "saveStockMovement",
                                        "confirmInvoiceStock", "confirmInvoiceStock", "confirmReturn"};
    return names[kind];
}

// Shows a dialog built here and runs `act` on it.
void shown(QDialog &dialog, const std::function<void(QWidget *)> &act)
{
    // `show()` returns at once, unlike `exec()`, so `act` runs right here and the caller's local
    // dialog is destroyed after it.
    dialog.show();
    // A window that is not exposed in time is only reported. `act` still runs, so its own checks
    // decide the result.
    if (!QTest::qWaitForWindowExposed(&dialog))
        qWarning("dialog not shown");
    act(&dialog);
}

// Opens the dialog of `kind` over the book (the posting dialog of `draft`), runs `act` on it
// while it is shown, then closes it.
void withDialog(Book &book, int kind, const std::function<void(QWidget *)> &act, const InvoiceDraft *draft = nullptr)
{
    InvoiceRepository &store = book.store;
    // For the dialogs that application code opens and that have to be closed before that code
    // returns. `act` goes first, then the dialog is rejected if it is still visible; one that
    // closed itself during `act` is left alone.
    const auto closing = [act](QWidget *dialog) {
        act(dialog);
        // The register asks before it drops an entry begun.
        if (dialog->isVisible())
            testsupport::answerDuring([dialog] { static_cast<QDialog *>(dialog)->reject(); }, QMessageBox::Discard);
    };
    // Held outside the switch so that the main window made by `showing` lives until `withDialog`
    // returns. `showing` hands out a plain pointer and the ownership stays here.
    std::unique_ptr<MainWindow> window;
    const auto showing = [&](const InvoiceDraft &invoice) {
        // The window gets the path of the book and not `store`, and it starts on the sales or the
        // purchase side according to the direction of the invoice it will open.
        window = std::make_unique<MainWindow>(book.shop.company.path(), false,
                                              invoice.direction == InvoiceDirection::Sale, false);
        window->show();
        window->openInvoiceById(invoice.id);
        return window.get();
    };
    switch (kind) {
    case dated::Posting: {
        // Posting is the one kind that reads `draft`, so its caller has to pass one. The null
        // default is for the other kinds.
        PostingDialog dialog(store, *draft, nullptr);
        return shown(dialog, act);
    }
    case dated::Reversal: {
        // `invoicePosting` gives an optional, so this relies on `toReceive` being posted. No
        // payment and no goods receipt has been recorded on that purchase.
        ReversalDialog dialog(store, *store.invoicePosting(book.toReceive.id), nullptr);
        return shown(dialog, act);
    }
    case dated::Payment: {
        // Loaded again because `book.received` was filled before the goods receipt and the payment
        // were recorded.
        PaymentDialog dialog(store, store.load(book.received.id), nullptr);
        return shown(dialog, act);
    }
    case dated::PaymentReversal: {
        // `front()` is the payment of 10.00 recorded in the constructor of `Book`.
        PaymentReversalDialog dialog(store, store.payments(book.received.id).front(),
                                     store.paymentSummary(book.received.id).lastActivity, nullptr);
        return shown(dialog, act);
    }
    case dated::Cash:
        // The callback has to be in place before the register opens, since the register is shown
        // from within the next call.
        testsupport::whenShown(QStringLiteral("cashRegister"), closing);
        return showCashRegister(store, nullptr, QStringLiteral("1000"));
    case dated::Stock: {
        InventoryDialog inventory(store, nullptr);
        return testsupport::onDialog(inventory, "addStockMovement", QStringLiteral("Lëvizje stoku"), closing);
    }
    case dated::GoodsReceipt:
        return testsupport::onDialog(*showing(book.toReceive), "invoiceStock", QStringLiteral("Prano mallrat"), closing);
    case dated::GoodsIssue:
        return testsupport::onDialog(*showing(book.toIssue), "invoiceStock", QStringLiteral("Dërgo mallrat"), closing);
    // Stands for `dated::Return`, the one kind without a case of its own.
    default:
        return testsupport::onDialog(*showing(book.received), "invoiceReturns",
                                     QStringLiteral("Veltora - Kthime dhe nota krediti"), closing);
    }
}

// The date field the closed-date line stands under.
QDateEdit *datedField(const QWidget *dialog)
{
    // The search starts at the parent of the line, so a date field elsewhere in the dialog is not
    // picked up. The line and its date therefore have to share a parent. Null when either of them
    // is not found.
    const auto *line = child<QLabel>(dialog, "closedThrough");
    return line ? line->parentWidget()->findChild<QDateEdit *>() : nullptr;
}

} // namespace

class ClosedBooksTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void lineAndConfirm_data();
    void lineAndConfirm();
    void refusalKeepsTheDialog_data();
    void refusalKeepsTheDialog();

private:
    // Built in `initTestCase`, not with the test object, and shared by the rows of
    // `lineAndConfirm`, which look at dialogs without confirming them.
    std::unique_ptr<Book> closed;
};

void ClosedBooksTest::initTestCase()
{
    closed = std::make_unique<Book>();
    // The closing comes last because the purchases, the sale and the payment of the book are dated
    // inside the period it shuts.
    closed->close(closedDay);
}

void ClosedBooksTest::cleanupTestCase()
{
    closed.reset();
}

void ClosedBooksTest::lineAndConfirm_data()
{
    // The column is an int, and test data has to match its column's type exactly, hence the casts
    // of the enum values in the rows.
    QTest::addColumn<int>("kind");
    QTest::newRow("posting") << int(dated::Posting);
    QTest::newRow("reversal") << int(dated::Reversal);
    QTest::newRow("payment") << int(dated::Payment);
    QTest::newRow("payment reversal") << int(dated::PaymentReversal);
    QTest::newRow("cash movement") << int(dated::Cash);
    QTest::newRow("stock movement") << int(dated::Stock);
    QTest::newRow("goods receipt") << int(dated::GoodsReceipt);
    QTest::newRow("goods issue") << int(dated::GoodsIssue);
    QTest::newRow("return") << int(dated::Return);
}

// The line under the date names the closed date before the click; the confirm button is off
// for the closed date and the day before it, and on for the day after.
void ClosedBooksTest::lineAndConfirm()
{
    QFETCH(int, kind);
    const QString line = QStringLiteral("Librat janë mbyllur deri më ") + closedDay.toString(QStringLiteral("dd.MM.yyyy"))
                         + QLatin1Char('.');
    // The states are gathered here and compared after the dialog is gone, because a failing
    // `QCOMPARE` inside a lambda would leave just the lambda and not the test.
    QStringList seen; // the line and the button, the day before, on and after the closed date
    const auto look = [&](QWidget *dialog) {
        auto *note = child<QLabel>(dialog, "closedThrough");
        // A label that is absent and one that is hidden give the same text.
        seen << (note && note->isVisible() ? note->text() : QStringLiteral("no line"));
    };
    const auto confirmable = [&](QWidget *dialog) {
        seen << (child<QPushButton>(dialog, confirmName(kind))->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
    };
    // The posting dialog is not given another date, so it is opened three times, once for each
    // draft, and each opening adds the line and the button state.
    if (kind == dated::Posting) {
        // The posting is dated with its invoice.
        for (const InvoiceDraft &draft : closed->drafts)
            withDialog(*closed, kind, [&](QWidget *dialog) {
                look(dialog);
                confirmable(dialog);
            }, &draft);
        // The line shows for D2 too, although its date is open: it tells how far the books are
        // closed, and the button tells whether this date passes.
        QCOMPARE(seen, (QStringList{line, "off", line, "off", line, "on"}));
        return;
    }
    withDialog(*closed, kind, [&](QWidget *dialog) {
        look(dialog);
        QDateEdit *date = datedField(dialog);
        QVERIFY(date);
        // One open dialog takes the three dates in turn. The button is read straight after
        // `setDate`, so it has to follow the change of date at once.
        for (int day : {-1, 0, 1}) {
            date->setDate(closedDay.addDays(day));
            confirmable(dialog);
        }
    });
    // The middle "off" is `closedDay` itself: the closed period includes its last day.
    QCOMPARE(seen, (QStringList{line, "off", "off", "on"}));
}

void ClosedBooksTest::refusalKeepsTheDialog_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("field"); // a text typed before the click, kept after it
    QTest::newRow("posting") << int(dated::Posting) << "Fatura nuk u kontabilizua" << "vatRecoveryReason";
    QTest::newRow("reversal") << int(dated::Reversal) << "Fatura nuk u stornua" << "reversalReason";
    QTest::newRow("payment") << int(dated::Payment) << "Pagesa nuk u regjistrua" << "paymentAmount";
    QTest::newRow("payment reversal") << int(dated::PaymentReversal) << "Pagesa nuk u stornua" << "paymentReversalReason";
    QTest::newRow("cash movement") << int(dated::Cash) << "Veltora" << "cashEntryAmount";
    QTest::newRow("stock movement") << int(dated::Stock) << "Lëvizja nuk u regjistrua" << "stockQuantity";
    QTest::newRow("goods receipt") << int(dated::GoodsReceipt) << "Veprimi nuk u regjistrua" << "";
    QTest::newRow("goods issue") << int(dated::GoodsIssue) << "Veprimi nuk u regjistrua" << "";
    QTest::newRow("return") << int(dated::Return) << "Kthimi nuk u regjistrua" << "returnQuantity";
}

// Books closed in another window after the dialog opened: the store's refusal shows over the
// dialog, which stays open with what was chosen, and nothing is written.
void ClosedBooksTest::refusalKeepsTheDialog()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, field);
    // Each row gets a book of its own, because it closes it and then counts what the book holds.
    Book book;
    // One text serves as amount, quantity or reason, whichever the row's field takes. A return of
    // 2 stays within the 20.000 received.
    const QString typed = kind == dated::Payment ? QStringLiteral("5") : QStringLiteral("2");
    bool lineHidden = false;
    QString box;
    bool open = false;
    QString kept;
    withDialog(book, kind, [&](QWidget *dialog) {
        // The label exists while the books are open but is hidden. `isHidden()` asks about the
        // label itself, not about the windows around it.
        lineHidden = child<QLabel>(dialog, "closedThrough")->isHidden();
        // The cash and stock dialogs and the return get their other fields filled as well, so that
        // the date is what is left to refuse.
        if (kind == dated::Cash) {
            child<QComboBox>(dialog, "cashEntryKind")->setCurrentIndex(5); // an opening balance
            child<QLineEdit>(dialog, "cashEntryReference")->setText(QStringLiteral("Hapje"));
        }
        if (kind == dated::Stock) {
            child<QComboBox>(dialog, "stockAction")->setCurrentIndex(1);
            child<QLineEdit>(dialog, "stockCost")->setText(QStringLiteral("1"));
            child<QLineEdit>(dialog, "stockReference")->setText(QStringLiteral("Hyrje"));
        }
        if (kind == dated::Return)
            child<QLineEdit>(dialog, "returnReason")->setText(QStringLiteral("Kthim"));
        if (!field.isEmpty())
            child<QLineEdit>(dialog, field.toLatin1().constData())->setText(typed);
        // Closes through today and not `closedDay`: the last draft is dated one day after
        // `closedDay`, so its posting would still be allowed. The dialog was opened on open books,
        // so its button can still be clicked.
        book.close(today);
        box = testsupport::clickedBox(dialog, confirmName(kind));
        open = dialog->isVisible();
        // Read after the message box has been answered, so it shows what the refusal left in the
        // field.
        if (!field.isEmpty())
            kept = child<QLineEdit>(dialog, field.toLatin1().constData())->text();
    }, &book.drafts.back());
    QVERIFY2(lineHidden, "a closed-date line while the books are open");
    // `clickedBox` gives the title and the text of the box joined by a colon. Text after the
    // sentence about the date is accepted.
    QVERIFY2(box.startsWith(title + QStringLiteral(": Data është e pavlefshme ose periudha është e mbyllur.")),
             qPrintable(box));
    QVERIFY(open);
    QCOMPARE(kept, field.isEmpty() ? QString() : typed);
    // Reads the book again for the posting, the payments and the return: the draft is still a
    // draft, the one payment is the constructor's, and nothing of `received` has gone back.
    QCOMPARE(book.store.load(book.drafts.back().id).status, QStringLiteral("draft"));
    QCOMPARE(int(book.store.payments(book.received.id).size()), 1);
    QCOMPARE(book.store.returnedQuantities(book.received.id).front(), 0LL);
}

// The moc file included below carries the meta-object code of a `Q_OBJECT` class declared in a
// .cpp file; without it the test would not link.
VELTORA_TEST(ClosedBooksTest)
#include "closed_books_test.moc"
