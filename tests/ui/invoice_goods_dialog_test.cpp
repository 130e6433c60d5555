/*
 * Tests the goods side of the invoice editor by operating the real main window and its modal
 * dialogs: receiving or issuing stock, reversing that movement, and returning sold products. A
 * test builds a temporary company, writes its starting data through a repository, opens the
 * invoice in a window on the same company file, then acts inside the dialog from a callback.
 * Results are read from both sides, as texts and button states in the window and as balances,
 * returned quantities or row counts in the store. Callbacks and message box answers have to be set
 * up before the click that opens the modal window. Quantities are integers in thousandths, so 2000
 * is 2.000 units, and prices are in hundredths, so 5000 is 50.00.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/goods_fixture.h"
#include "support/number_faults.h"
#include "support/posting_fixture.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/invoices/main_window.h"
#include "ui/kit/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>

using testsupport::goodsPurchase;
using testsupport::goodsSale;
using testsupport::itemLine;
using testsupport::receiveStock;
using testsupport::savedItem;
using testsupport::savedWarehouse;

using testsupport::child;
using testsupport::onDialog;

namespace {

// Read once at program start. The dialogs preset their date to the current day and allow nothing
// later, so fixtures are dated ten days back, which leaves room for a movement or return after the
// invoice but not in the future.
const QDate today = QDate::currentDate();
const QDate invoiceDay = today.addDays(-10);
// The returns dialog is looked up by this exact window title, so a change to the title in the user
// interface has to be made here too.
const QString returnTitle = QStringLiteral("Veltora - Kthime dhe nota krediti");

QPushButton *button(const QWidget &window, const char *name)
{
    return child<QPushButton>(&window, name);
}

// The main window on the company file, showing the invoice.
std::unique_ptr<MainWindow> showing(const testsupport::TempCompany &company, const InvoiceDraft &invoice)
{
    // The third argument follows the invoice's direction, so the window starts on the sales or the
    // purchase side to match the invoice it is about to open. The window gets only the path, not
    // the test's repository, so what a test writes later through its own store reaches the window
    // when it reads the file again.
    auto window = std::make_unique<MainWindow>(company.path(), false,
                                               invoice.direction == InvoiceDirection::Sale, false);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("main window was not shown");
    window->openInvoiceById(invoice.id);
    return window;
}

// Joins each row's cells into one string, so a whole table can be compared as a list. Cells
// without an item are skipped: the product table's quantity column holds a line edit as a cell
// widget, so a row reads "Artikulli P | copë | 3.000", with no fourth part.
QStringList tableRows(const QTableWidget *table)
{
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            if (const QTableWidgetItem *item = table->item(r, c))
                cells << item->text();
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// The return dialog's table whose first column has this header.
QTableWidget *tableHeaded(const QWidget *dialog, const QString &header)
{
    // The two tables of the dialog are told apart by their first header, "Nota" for the credit
    // notes already recorded and "Produkti" for the lines that can still be returned.
    for (QTableWidget *table : dialog->findChildren<QTableWidget *>())
        if (table->horizontalHeaderItem(0) && table->horizontalHeaderItem(0)->text() == header)
            return table;
    qWarning("no table headed %s", qPrintable(header));
    return nullptr;
}

// Gives the line edits in the order of the table's rows, not of the invoice's lines. The two
// differ once a service or a fully returned product is left out of the table. Column 3 is where
// the dialog places the edit.
QList<QLineEdit *> quantityFields(const QWidget *dialog)
{
    QList<QLineEdit *> fields;
    const QTableWidget *lines = tableHeaded(dialog, QStringLiteral("Produkti"));
    for (int r = 0; r < lines->rowCount(); ++r)
        fields << qobject_cast<QLineEdit *>(lines->cellWidget(r, 3));
    return fields;
}

// Taken before and after an action to show that it added no stock movement. It is a row count,
// kept as text because it is only compared with another such count.
QString stockRows(testsupport::TempCompany &company)
{
    return testsupport::scalarText(company.raw(), QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
}

QString day(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// A book with warehouse "M" holding 20.000 of products P, Q and R, service S, and a posted
// sale of them.
struct SaleBook {
    // The order of these members matters, because they are initialised as declared: the store
    // needs the company's path, and the warehouse and items are saved through the store. The
    // company also outlives the store, since destruction runs in reverse.
    testsupport::TempCompany company;
    InvoiceRepository store{company.path()};
    Warehouse main = savedWarehouse(store, QStringLiteral("M"));
    Item p = savedItem(store, QStringLiteral("P"));
    Item q = savedItem(store, QStringLiteral("Q"));
    Item r = savedItem(store, QStringLiteral("R"));
    Item s = savedItem(store, QStringLiteral("S"), QStringLiteral("Shërbim"));

    SaleBook()
    {
        for (const Item &item : {p, q, r})
            receiveStock(store, item, main, 20000, 1000, invoiceDay);
    }

    // The sale is posted but its goods are not yet issued; a test that needs them out calls
    // fulfillInvoice itself. The number is fixed to S-1, which the expected headings and messages
    // quote.
    InvoiceDraft sale(const std::vector<accounting::InvoiceLine> &lines)
    {
        return goodsSale(store, QStringLiteral("S-1"), invoiceDay, lines);
    }

    // 5.000 of P, a service, 2.000 of Q and 1.000 of R at 50.00 with 20 % VAT, issued;
    // 2.000 of P and all of R returned.
    InvoiceDraft mixedSale()
    {
        const InvoiceDraft invoice = sale({itemLine(p, 5000, 5000, 2000), itemLine(s, 1000, 5000, 2000),
                                           itemLine(q, 2000, 5000, 2000), itemLine(r, 1000, 5000, 2000)});
        store.fulfillInvoice(invoice.id, main.id, invoiceDay);
        store.recordReturn(invoice.id, invoiceDay.addDays(1), QStringLiteral("Dëmtuar"), {{0, 2000}, {3, 1000}});
        return invoice;
    }
};

} // namespace

// Covers the dialog that receives a purchase's goods, issues a sale's goods, or reverses either
// movement, and the state of the editor's buttons afterwards.
class InvoiceGoodsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void onlyPostedInvoicesOpenIt_data();
    void onlyPostedInvoicesOpenIt();
    void missingWarehouseThenReceipt();
    void modesShowTheirTexts_data();
    void modesShowTheirTexts();
    void receiptAndReversalUpdateTheEditor();
    void refusalKeepsTheDialogOpen();
    void failedRefreshAfterTheWriteIsAWarning();
};

void InvoiceGoodsDialogTest::onlyPostedInvoicesOpenIt_data()
{
    QTest::addColumn<QString>("status");
    QTest::newRow("draft") << QString(invoicestatus::draft);
    QTest::newRow("reversed") << QString(invoicestatus::reversed);
}

// For an invoice that is a draft or already reversed, the stock action must neither open a window
// nor write a movement. The handler is called directly, so the check does not depend on the state
// of the button.
void InvoiceGoodsDialogTest::onlyPostedInvoicesOpenIt()
{
    QFETCH(QString, status);
    SaleBook book;
    InvoiceDraft invoice;
    if (status == invoicestatus::draft) {
        invoice = testsupport::savedInvoice(book.store, InvoiceDirection::Sale, QStringLiteral("S-1"), invoiceDay,
                                            {itemLine(book.p, 1000, 5000, 2000)});
    } else {
        invoice = book.sale({itemLine(book.p, 1000, 5000, 2000)});
        // This reversal is possible because the sale's goods were never issued. With an active
        // stock movement the editor asks for that to be reversed first.
        book.store.reverseInvoice(invoice.id, today, QStringLiteral("Gabim"));
    }
    auto window = showing(book.company, invoice);
    const QString before = stockRows(book.company);
    // Has to exist before the handler runs, since a modal window would block the call. An empty
    // title afterwards means that none appeared.
    testsupport::UnexpectedModal unexpected(500);
    window->handleInvoiceStock();
    QCOMPARE(unexpected.title(), QString());
    QCOMPARE(stockRows(book.company), before);
}

// With no warehouse in the company, the stock button answers with a message instead of the dialog.
// Once one is added through the inventory window, the same main window must offer it without being
// reopened.
void InvoiceGoodsDialogTest::missingWarehouseThenReceipt()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const Item p = savedItem(store, QStringLiteral("P"));
    const InvoiceDraft purchase =
        goodsPurchase(store, QStringLiteral("B-1"), invoiceDay, {itemLine(p, 2000, 1000, 2000)}, true);
    auto window = showing(company, purchase);

    QString title;
    QString text;
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    button(*window, "invoiceStock")->click();
    QCOMPARE(title + QStringLiteral(": ") + text, QStringLiteral("Magazina mungon: Shtoni një magazinë te Inventari."));

    // A warehouse added in the inventory window, from the sidebar.
    QPushButton *inventory = nullptr;
    // The sidebar buttons share one object name, so the wanted one is picked by its text.
    for (QPushButton *candidate : window->findChildren<QPushButton *>(QStringLiteral("sideButton")))
        if (candidate->text() == QLatin1String("Inventari"))
            inventory = candidate;
    QVERIFY(inventory);
    bool added = false;
    // Two modal windows are nested here, and each callback is registered before the click that
    // opens its window. The form must have closed by itself after saving, which is what the flag
    // records; the inventory dialog is then dismissed so that the outer click can return.
    testsupport::whenShown(QStringLiteral("inventoryDialog"), [&](QWidget *dialog) {
        testsupport::whenTitled(QStringLiteral("Magazinë e re"), [&](QWidget *form) {
            child<QLineEdit>(form, "warehouseCode")->setText(QStringLiteral("M"));
            child<QLineEdit>(form, "warehouseName")->setText(QStringLiteral("Qendra"));
            child<QPushButton>(form, "saveWarehouse")->click();
            added = !form->isVisible();
        });
        child<QPushButton>(dialog, "addWarehouse")->click();
        static_cast<QDialog *>(dialog)->reject();
    });
    inventory->click();
    QVERIFY(added);

    QString opened;
    onDialog(*window, "invoiceStock", QStringLiteral("Prano mallrat"), [&](QWidget *dialog) {
        opened = child<QComboBox>(dialog, "invoiceStockWarehouse")->currentText();
        static_cast<QDialog *>(dialog)->reject();
    });
    QCOMPARE(opened, QStringLiteral("M · Qendra"));
}

// The strings in each list stand in the order in which the test collects them, and the first also
// serves to find the dialog. A reversed movement brings back the same texts as no movement at all,
// so the goods can be received or issued again.
void InvoiceGoodsDialogTest::modesShowTheirTexts_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("history"); // none, active or reversed
    QTest::addColumn<QStringList>("shown"); // title, note, button, warehouse row

    // Both warehouses are listed as code and name. A comes before M although the test creates it
    // later.
    const QStringList receipt = {
        "Prano mallrat", "Pranohen të gjithë produktet e faturës me vlerën e kontabilizuar në 1300 Inventari.",
        "Regjistro hyrjen", "combo: A · A & <B> | M · Magazina M"};
    const QStringList issue = {"Dërgo mallrat",
                               "Dërgohen të gjithë produktet e faturës. Kostoja e tyre kalon në librin e madh.",
                               "Regjistro daljen", "combo: A · A & <B> | M · Magazina M"};
    const QStringList reversal = {"Storno lëvizjen e stokut", "Stornimi shton lëvizje të kundërta dhe ruan origjinalin.",
                                  "Storno stokun", "label: A & <B>"};
    QTest::newRow("purchase") << false << "none" << receipt;
    QTest::newRow("sale") << true << "none" << issue;
    QTest::newRow("received purchase") << false << "active" << reversal;
    QTest::newRow("issued sale") << true << "active" << reversal;
    QTest::newRow("purchase after a reversal") << false << "reversed" << receipt;
    QTest::newRow("sale after a reversal") << true << "reversed" << issue;
}

// Builds one invoice per row, brings its stock history to the wanted state through the repository,
// and compares everything the dialog shows with the expected list.
void InvoiceGoodsDialogTest::modesShowTheirTexts()
{
    QFETCH(bool, sale);
    QFETCH(QString, history);
    QFETCH(QStringList, shown);
    SaleBook book;
    // The name holds an ampersand and something like a tag, which Qt can take for a shortcut
    // marker or for rich text. It has to appear unchanged in the list and in the label.
    Warehouse marked{QString(), QStringLiteral("A"), QStringLiteral("A & <B>")};
    book.store.addWarehouse(marked);
    // Gives this warehouse 5.000 of P, so that the sale of 1.000 can be issued from it. The stock
    // from the fixture lies in warehouse M and would not cover an issue from here.
    receiveStock(book.store, book.p, marked, 5000, 1000, invoiceDay);
    const std::vector<accounting::InvoiceLine> lines = {itemLine(book.p, 1000, 5000, 2000)};
    const InvoiceDraft invoice = sale ? book.sale(lines)
                                      : goodsPurchase(book.store, QStringLiteral("B-1"), invoiceDay, lines, true);
    // A movement is recorded for "active" and "reversed", and for the latter undone again through
    // the event id that fulfillInvoice returned.
    if (history != QLatin1String("none")) {
        const QString event = book.store.fulfillInvoice(invoice.id, marked.id, invoiceDay);
        if (history == QLatin1String("reversed"))
            book.store.reverseInvoiceStock(event, invoiceDay);
    }
    auto window = showing(book.company, invoice);

    QStringList seen;
    onDialog(*window, "invoiceStock", shown.front(), [&](QWidget *dialog) {
        seen << dialog->windowTitle();
        // The note is recognised as the visible label with word wrap. A second such label would
        // add an entry and fail the comparison, so this also shows that no other note is visible.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->wordWrap() && label->isVisibleTo(dialog))
                seen << label->text();
        seen << child<QPushButton>(dialog, "confirmInvoiceStock")->text();
        // The combo box may rightly be absent: a reversal goes to the warehouse of the original
        // movement, so its name is only displayed. The label's format is checked as well, because
        // QLabel::text() returns the same string whether or not it is drawn as rich text.
        if (auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("invoiceStockWarehouse"))) {
            QStringList entries;
            for (int i = 0; i < combo->count(); ++i)
                entries << combo->itemText(i);
            seen << QStringLiteral("combo: ") + entries.join(QStringLiteral(" | "));
        } else {
            for (QLabel *label : dialog->findChildren<QLabel *>())
                if (label->text() == marked.name && label->textFormat() == Qt::PlainText)
                    seen << QStringLiteral("label: ") + label->text();
        }
        // Size and date are checked for every row, so neither may depend on the mode. The date
        // starts at today, not at the invoice's day, and cannot be moved past today.
        QCOMPARE(dialog->size(), QSize(600, 290));
        QCOMPARE(dialog->findChild<QDateEdit *>()->date(), today);
        QCOMPARE(dialog->findChild<QDateEdit *>()->maximumDate(), today);
        static_cast<QDialog *>(dialog)->reject();
    });
    QCOMPARE(seen, shown);
}

// Receives a purchase and then reverses the receipt in one window, checking after each step that
// the stock, reversal and return buttons follow the new state without the invoice being opened
// again.
void InvoiceGoodsDialogTest::receiptAndReversalUpdateTheEditor()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    savedWarehouse(store, QStringLiteral("A"));
    const Warehouse b = savedWarehouse(store, QStringLiteral("B"));
    const Item p = savedItem(store, QStringLiteral("P"));
    const InvoiceDraft purchase =
        goodsPurchase(store, QStringLiteral("B-1"), invoiceDay, {itemLine(p, 2000, 1000, 2000)}, true);
    auto window = showing(company, purchase);
    QCOMPARE(button(*window, "invoiceStock")->text(), QStringLiteral("Prano mallrat…"));
    QVERIFY(!button(*window, "invoiceReturns")->isVisible());

    bool closed = false;
    onDialog(*window, "invoiceStock", QStringLiteral("Prano mallrat"), [&](QWidget *dialog) {
        auto *combo = child<QComboBox>(dialog, "invoiceStockWarehouse");
        // The entry is chosen by the warehouse id stored as its data. With two warehouses present,
        // the balance at B shows that the choice reached the receipt.
        combo->setCurrentIndex(combo->findData(b.id));
        child<QPushButton>(dialog, "confirmInvoiceStock")->click();
        closed = !dialog->isVisible();
    });
    QVERIFY(closed);
    // The pair is quantity and value: 2.000 units at 10.00 are worth 20.00, stored as 2000. The 20
    // % VAT is not part of the stock value.
    QCOMPARE(testsupport::balanceTexts(store.stockBalances()), QStringList{"P@Magazina B 2000/2000"});
    QPushButton *stock = button(*window, "invoiceStock");
    QCOMPARE(stock->text(), QStringLiteral("Storno stokun…"));
    // The tooltip carries today's date because the dialog's preset date was left as it was, while
    // the invoice itself is ten days older.
    QCOMPARE(stock->toolTip(), widgets::plainTip(QStringLiteral("Magazina B / ") + day(today)));
    QVERIFY(!button(*window, "reverseInvoice")->isEnabled());
    QCOMPARE(button(*window, "reverseInvoice")->toolTip(), QStringLiteral("Stornoni fillimisht lëvizjen e stokut."));
    QVERIFY(button(*window, "invoiceReturns")->isVisible());

    closed = false;
    onDialog(*window, "invoiceStock", QStringLiteral("Storno lëvizjen e stokut"), [&](QWidget *dialog) {
        child<QPushButton>(dialog, "confirmInvoiceStock")->click();
        closed = !dialog->isVisible();
    });
    QVERIFY(closed);
    // The reversal leaves the balance row in place with zero quantity and value. The button
    // pointer taken earlier is still used below, so the editor has to update that button rather
    // than replace it.
    QCOMPARE(testsupport::balanceTexts(store.stockBalances()), QStringList{"P@Magazina B 0/0"});
    QCOMPARE(stock->text(), QStringLiteral("Prano mallrat…"));
    QCOMPARE(stock->toolTip(), QString());
    QVERIFY(button(*window, "reverseInvoice")->isEnabled());
    QVERIFY(!button(*window, "invoiceReturns")->isVisible());
}

// The sale needs 5.000 units and the warehouse holds 2.000. The store refuses, nothing is written,
// and the dialog stays open so the user can choose differently; the button then still offers the
// issue.
void InvoiceGoodsDialogTest::refusalKeepsTheDialogOpen()
{
    testsupport::Shop shop;
    receiveStock(shop.store, shop.product, shop.main, 2000, 1000, invoiceDay);
    const InvoiceDraft sale =
        goodsSale(shop.store, QStringLiteral("S-1"), invoiceDay, {itemLine(shop.product, 5000, 5000, 2000)});
    auto window = showing(shop.company, sale);
    const QString before = stockRows(shop.company);

    QString seen;
    onDialog(*window, "invoiceStock", QStringLiteral("Dërgo mallrat"), [&](QWidget *dialog) {
        // The box is read first, then whether the dialog stayed open after it.
        seen = testsupport::clickedBox(dialog, "confirmInvoiceStock");
        seen += dialog->isVisible() ? " (open)" : " (closed)";
        static_cast<QDialog *>(dialog)->reject();
    });
    QCOMPARE(seen, QStringLiteral("Veprimi nuk u regjistrua: Stok i pamjaftueshëm: Artikulli P (open)"));
    QCOMPARE(stockRows(shop.company), before);
    QCOMPARE(button(*window, "invoiceStock")->text(), QStringLiteral("Dërgo mallrat…"));
}

// The receipt succeeds and only the reading that follows it fails. The message must then differ
// from the one for a refused action, because the goods are already in stock and must not be
// received a second time.
void InvoiceGoodsDialogTest::failedRefreshAfterTheWriteIsAWarning()
{
    testsupport::Shop shop;
    const InvoiceDraft purchase = goodsPurchase(shop.store, QStringLiteral("B-1"), invoiceDay,
                                                {itemLine(shop.product, 2000, 1000, 2000)}, true);
    auto window = showing(shop.company, purchase);

    QString seen;
    // The table is dropped only once the dialog is open, since the window needs it while loading
    // the invoice. The title is polled for because the warning may come after the dialog has
    // closed.
    onDialog(*window, "invoiceStock", QStringLiteral("Prano mallrat"), [&](QWidget *dialog) {
        // The editor's state reads the payments after the receipt: that read fails.
        QCOMPARE(shop.company.exec(QStringLiteral("DROP TABLE payment_entries")), QString());
        testsupport::answerMessageBox(QMessageBox::Ok, &seen);
        child<QPushButton>(dialog, "confirmInvoiceStock")->click();
    });
    QTRY_COMPARE(seen, QStringLiteral("Stoku nuk u hap"));
    QCOMPARE(testsupport::balanceTexts(shop.store.stockBalances()), QStringList{"P@Magazina M 2000/2000"});
}

// Covers the dialog that records returned products against an issued sale: which lines it lists,
// how it reads typed quantities, and what happens when nothing can be returned or the stored
// returns do not fit the invoice.
class ReturnDialogTest : public QObject {
    Q_OBJECT
private slots:
    void listsReturnableLinesAtTheirPositions();
    void typedQuantities_data();
    void typedQuantities();
    void returnClosesAndRefreshesTheEditor();
    void everyLineReturnedLeavesNothingToConfirm();
    void damagedReturnsStopTheDialog();
};

void ReturnDialogTest::listsReturnableLinesAtTheirPositions()
{
    SaleBook book;
    const InvoiceDraft sale = book.mixedSale();
    auto window = showing(book.company, sale);

    QStringList seen;
    onDialog(*window, "invoiceReturns", returnTitle, [&](QWidget *dialog) {
        auto *heading = child<QLabel>(dialog, "title");
        seen << heading->text() << (heading->textFormat() == Qt::PlainText ? "plain" : "rich");
        seen << tableRows(tableHeaded(dialog, QStringLiteral("Nota")));
        seen << tableRows(tableHeaded(dialog, QStringLiteral("Produkti")));
        const QList<QLineEdit *> fields = quantityFields(dialog);
        QTest::keyClicks(fields[0], QStringLiteral("1"));
        QTest::keyClicks(fields[1], QStringLiteral("0,5")); // the comma is the decimal point
        child<QLineEdit>(dialog, "returnReason")->setText(QStringLiteral("Kthim"));
        child<QPushButton>(dialog, "confirmReturn")->click();
        seen << (dialog->isVisible() ? "open" : "closed");
    });
    QCOMPARE(seen, (QStringList{"Kthimet / S-1", "plain",
                                "NK-1 | " + day(invoiceDay.addDays(1)) + " | 180.00 | Dëmtuar",
                                "Artikulli P | copë | 3.000", "Artikulli Q | copë | 2.000", "closed"}));
    // One entry per invoice line: P had 2.000 returned and gets 1.000 more, the service has none,
    // Q gets 0.500 in its own place, and R keeps its 1.000.
    QCOMPARE(book.store.returnedQuantities(sale.id), (std::vector<long long>{3000, 0, 500, 1000}));
}

// P starts with 2.000 already returned, so an accepted 2.5 gives 4500 and a refused entry leaves
// 2000.
void ReturnDialogTest::typedQuantities_data()
{
    QTest::addColumn<QString>("first");   // P, 3.000 left of 5.000
    QTest::addColumn<QString>("second");  // Q, 2.000 left
    QTest::addColumn<QString>("message"); // empty: recorded, the dialog closed
    QTest::addColumn<qint64>("returned"); // of P afterwards, in thousandths

    using namespace testsupport;
    // A fault in one field is reported with its product's name in front. The two messages below
    // concern the return as a whole and carry no name.
    const QString p = QStringLiteral("Artikulli P: ");
    const QString nothing = QStringLiteral("Jepni datën, arsyen dhe sasitë e kthimit.");
    const QString exceeds = QStringLiteral("Sasia tejkalon sasinë e mbetur për kthim.");
    QTest::newRow("blanks around") << " 2.5" << "" << "" << qint64(4500);
    // A single point or comma is the decimal sign, so this is one unit and not a thousand: 2000 +
    // 1000 = 3000.
    QTest::newRow("a point with three decimals") << " 1.000 " << "" << "" << qint64(3000);
    QTest::newRow("comma as the point") << "1,5" << "" << "" << qint64(3500);
    QTest::newRow("comma, more than is left") << "12,5" << "" << exceeds << qint64(2000);
    QTest::newRow("more than is left") << "3.500" << "" << exceeds << qint64(2000);
    QTest::newRow("four decimals") << "1.0001" << "" << p + tooManyDecimals("1.0001", 4, 3) << qint64(2000);
    QTest::newRow("sign") << "-3" << "" << p + negativeSign("-3") << qint64(2000);
    QTest::newRow("far above 100000 units")
        << "999999999999" << "" << p + outOfRange("999999999999", "0", "100000") << qint64(2000);
    // One thousandth above the limit. Such a number is refused as a quantity, with the product
    // named, before it is compared with what is left to return.
    QTest::newRow("above 100000 units") << "100000.001" << "" << p + outOfRange("100000.001", "0", "100000")
                                        << qint64(2000);
    QTest::newRow("grouping with a decimal comma") << "1.000,50" << "" << p + notANumber("1.000,50") << qint64(2000);
    // The return is recorded whole or not at all: the valid 1 for P is not written while the field
    // for Q is unreadable.
    QTest::newRow("letters beside a valid quantity")
        << "1" << "x" << QStringLiteral("Artikulli Q: ") + notANumber("x") << qint64(2000);
    // A field of blanks is an empty field: its line is left out.
    QTest::newRow("blanks only") << "   " << " " << nothing << qint64(2000);
    QTest::newRow("all empty") << "" << "" << nothing << qint64(2000);
    QTest::newRow("all zero") << "0" << "0.000" << nothing << qint64(2000);
}

// Types both quantities, confirms, and compares the message, the dialog's state and the stored
// returns with the row's expectation.
void ReturnDialogTest::typedQuantities()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, message);
    QFETCH(qint64, returned);
    SaleBook book;
    const InvoiceDraft sale = book.mixedSale();
    auto window = showing(book.company, sale);

    QString seen;
    onDialog(*window, "invoiceReturns", returnTitle, [&](QWidget *dialog) {
        const QList<QLineEdit *> fields = quantityFields(dialog);
        QTest::keyClicks(fields[0], first);
        QTest::keyClicks(fields[1], second);
        // Each field shows what was typed, marked exactly while it is not a quantity.
        QCOMPARE(fields[0]->text(), first);
        // The mark is about the form of the number only. For "3.500" it stays off, since that is a
        // proper quantity which merely exceeds the 3.000 left, and it is also off when the fault
        // lies in the field for Q.
        QCOMPARE(fields[0]->property("refused").toBool(), message.startsWith(QLatin1String("Artikulli P")));
        child<QLineEdit>(dialog, "returnReason")->setText(QStringLiteral("Kthim"));
        seen = testsupport::clickedBox(dialog, "confirmReturn");
        seen += dialog->isVisible() ? " (open)" : " (closed)";
        if (dialog->isVisible())
            static_cast<QDialog *>(dialog)->reject();
    });
    // Without a message box the title and text are both empty, so only their separator remains in
    // front of the state. That explains the two spaces.
    QCOMPARE(seen, message.isEmpty() ? QStringLiteral(":  (closed)")
                                     : QStringLiteral("Kthimi nuk u regjistrua: ") + message + " (open)");
    QCOMPARE(qint64(book.store.returnedQuantities(sale.id).front()), returned);
    // The fixture already recorded one return, so an accepted entry makes two.
    QCOMPARE(book.store.invoiceReturns(sale.id).size(), std::size_t(message.isEmpty() ? 2 : 1));
}

// Records a partial return and checks that the dialog closes, the editor blocks both reversals,
// the invoice list is read again, and the reopened dialog shows the new note and remainder.
void ReturnDialogTest::returnClosesAndRefreshesTheEditor()
{
    SaleBook book;
    const InvoiceDraft sale = book.sale({itemLine(book.p, 3000, 5000, 2000)});
    book.store.fulfillInvoice(sale.id, book.main.id, invoiceDay);
    auto window = showing(book.company, sale);
    // Written behind the window's back: the list shows it once it is refilled.
    testsupport::savedInvoice(book.store, InvoiceDirection::Sale, QStringLiteral("S-2"), invoiceDay,
                              {itemLine(book.p, 1000, 5000, 2000)});
    auto *list = child<QListWidget>(window.get(), "drafts");
    QCOMPARE(list->count(), 1);

    bool closed = false;
    onDialog(*window, "invoiceReturns", returnTitle, [&](QWidget *dialog) {
        QTest::keyClicks(quantityFields(dialog)[0], QStringLiteral("1.250"));
        child<QLineEdit>(dialog, "returnReason")->setText(QStringLiteral("Dëmtuar"));
        child<QPushButton>(dialog, "confirmReturn")->click();
        closed = !dialog->isVisible();
    });
    QVERIFY(closed);
    QPushButton *stock = button(*window, "invoiceStock");
    // Returns now depend on the stock movement, so it can no longer be reversed, and an invoice
    // whose movement stands cannot be reversed either.
    QVERIFY(!stock->isEnabled());
    QCOMPARE(stock->toolTip(), QStringLiteral("Lëvizja ka kthime të lidhura."));
    QVERIFY(!button(*window, "reverseInvoice")->isEnabled());
    QCOMPARE(list->count(), 2);

    QStringList seen;
    onDialog(*window, "invoiceReturns", returnTitle, [&](QWidget *dialog) {
        seen << tableRows(tableHeaded(dialog, QStringLiteral("Nota")));
        seen << tableRows(tableHeaded(dialog, QStringLiteral("Produkti")));
        static_cast<QDialog *>(dialog)->reject();
    });
    // 1.250 of 3.000 came back, which leaves 1.750. The note is worth 62.50 plus 20 % VAT, 75.00,
    // and bears today's date from the dialog's preset.
    QCOMPARE(seen, (QStringList{"NK-1 | " + day(today) + " | 75.00 | Dëmtuar", "Artikulli P | copë | 1.750"}));
}

// The only product is fully returned and the service cannot be returned, so the product table is
// empty and confirming is disabled. The dialog still opens, because it also lists the earlier
// credit notes.
void ReturnDialogTest::everyLineReturnedLeavesNothingToConfirm()
{
    SaleBook book;
    const InvoiceDraft sale =
        book.sale({itemLine(book.p, 1000, 5000, 2000), itemLine(book.s, 1000, 5000, 2000)});
    book.store.fulfillInvoice(sale.id, book.main.id, invoiceDay);
    book.store.recordReturn(sale.id, invoiceDay, QStringLiteral("Gjithçka"), {{0, 1000}});
    auto window = showing(book.company, sale);

    QStringList seen;
    onDialog(*window, "invoiceReturns", returnTitle, [&](QWidget *dialog) {
        seen << QString::number(tableHeaded(dialog, QStringLiteral("Nota"))->rowCount())
             << QString::number(tableHeaded(dialog, QStringLiteral("Produkti"))->rowCount())
             << (child<QPushButton>(dialog, "confirmReturn")->isEnabled() ? "enabled" : "disabled");
        static_cast<QDialog *>(dialog)->reject();
    });
    QCOMPARE(seen, (QStringList{"1", "0", "disabled"}));
}

// A stored return that points to a line outside the invoice must stop the dialog with an
// explanation, rather than let it show remaining quantities worked out from inconsistent data.
void ReturnDialogTest::damagedReturnsStopTheDialog()
{
    SaleBook book;
    const InvoiceDraft sale = book.sale({itemLine(book.p, 2000, 5000, 2000)});
    book.store.fulfillInvoice(sale.id, book.main.id, invoiceDay);
    const QString id = book.store.recordReturn(sale.id, invoiceDay, QStringLiteral("Kthim"), {{0, 1000}});
    // Written with plain SQL to bypass the repository. The invoice has a single line at position
    // 0, so position 4 does not exist.
    QCOMPARE(book.company.exec(QStringLiteral("INSERT INTO invoice_return_lines VALUES('%1',4,500)").arg(id)), QString());
    auto window = showing(book.company, sale);

    // Both helpers are in place before the call: one answers the expected message box, the other
    // must end without a title, which shows that no further window followed.
    testsupport::UnexpectedModal unexpected(1500);
    QString title;
    QString text;
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    window->handleReturn();
    QCOMPARE(title + QStringLiteral(": ") + text,
             QStringLiteral("Kthimet nuk u hapën: Një kthim i faturës S-1 emërton një rresht që fatura nuk e ka."));
    QCOMPARE(unexpected.title(), QString());
}

// The generated moc source is included at the end because both Q_OBJECT classes are defined in
// this .cpp, and that source needs their full definitions.
VELTORA_TEST(InvoiceGoodsDialogTest)
VELTORA_TEST(ReturnDialogTest)
#include "invoice_goods_dialog_test.moc"
