/*
 * Exercises the inventory window together with its warehouse and movement forms, over a temporary
 * company file. A test fills the store, opens the dialog, which reads the books at that point, and
 * then works a form through its named fields. The forms are modal, so their fields are handled in
 * a callback that runs during the click and must leave the form closed. Results are checked twice
 * where it matters, in the window's tables and in the store itself. Quantities are stored in
 * thousandths of a unit and money in cents.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/goods_fixture.h"
#include "support/number_faults.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/window_watch.h"
#include "ui/stock/inventory_dialog.h"
#include "ui/kit/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using testsupport::receiveStock;
using testsupport::savedItem;
using testsupport::savedWarehouse;
using testsupport::stockRequest;

using testsupport::child;
using testsupport::onDialog;

namespace {

// Fixed once, so the movements written and the dates expected in the tables agree.
const QDate today = QDate::currentDate();
// The store's own refusal, shared by the rows for a zero, an empty and a blank quantity. Those
// inputs pass the form's parsing and are turned down only by the store.
const QString storeRefusal =
    QStringLiteral("Zgjidhni magazinën, datën, një sasi pozitive dhe referencën (deri 250 karaktere).");

QStringList tableRows(const QAbstractItemModel *model)
{
    return testsupport::modelRows(model);
}

// Works for both kinds of table in the window, since a QTableWidget is also a QTableView and has a
// model.
QStringList shownRows(const QWidget &dialog, const char *name)
{
    return tableRows(child<QTableView>(&dialog, name)->model());
}

// This one label carries either the value of the rows shown or the notice that nothing matches the
// search.
QString valueLine(const QWidget &dialog)
{
    return child<QLabel>(&dialog, "sectionTitle")->text();
}

// Types into a field as the user does (its validator sees every key); a disabled field
// cannot be typed into, so it is given the text.
void enter(QWidget *form, const char *field, const QString &text)
{
    auto *edit = child<QLineEdit>(form, field);
    // The cost field is disabled for some kinds of movement. setText() bypasses validator and
    // enabled state, so a bad cost can still be placed there to show that it is ignored.
    if (edit->isEnabled())
        QTest::keyClicks(edit, text);
    else
        edit->setText(text);
}

// The entry of a combo box whose data is `id`.
void choose(QWidget *form, const char *combo, const QString &id)
{
    auto *box = child<QComboBox>(form, combo);
    // findData() gives -1 for an unknown id, which would clear the selection, so the id has to be
    // one offered by the form.
    box->setCurrentIndex(box->findData(id));
}

// Clicks the form's save button; a refusal's box is answered and its title and text
// kept, and the form is then closed. Returns "saved" when the form closed by itself.
QString save(QWidget *form, const char *button)
{
    const QString result = testsupport::clickedBox(form, button);
    // A form that closed by itself has accepted the input. One that is still visible has refused
    // it.
    if (!form->isVisible())
        return QStringLiteral("saved");
    // Closing the refused form lets the click that opened it return, otherwise the test would hang
    // in the modal loop.
    static_cast<QDialog *>(form)->reject();
    return result;
}

} // namespace

class InventoryDialogTest : public QObject {
    Q_OBJECT
private slots:
    void windowShowsItsLists();
    void missingWarehouseComesBeforeMissingProduct_data();
    void missingWarehouseComesBeforeMissingProduct();
    void warehouseCodeIsStoredTrimmedAndUpperCased();
    void kindChoosesDestinationAndCost_data();
    void kindChoosesDestinationAndCost();
    void formInputsReachTheStore_data();
    void formInputsReachTheStore();
    void searchFiltersWhatWasRead_data();
    void searchFiltersWhatWasRead();
    void historyShowsSignedAmountsAndEscapedTips();
    void failedReadIsReported();
};

// Pins the window's fixed texts, its sizes and one row in each list, all from a single receipt.
void InventoryDialogTest::windowShowsItsLists()
{
    testsupport::Shop shop;
    // The names refer to the members of the shop in their declaration order. They are references,
    // so the shop has to outlive them.
    auto &[file, store, m, p] = shop;
    // 2000 thousandths at 1250 cents per unit is 2.000 × 12.50, the 25.00 seen in the balance, the
    // history and the total.
    receiveStock(store, p, m, 2000, 1250, today);

    InventoryDialog dialog(store, nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("inventoryDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Veltora — Inventari"));
    QCOMPARE(dialog.size(), QSize(1280, 860));
    QCOMPARE(dialog.minimumSize(), QSize(950, 680));
    QCOMPARE(shownRows(dialog, "stockBalances"),
             QStringList{"P | Artikulli P | Magazina M | copë | 2.000 | 25.00"});
    QCOMPARE(shownRows(dialog, "stockHistory"),
             QStringList{today.toString(QStringLiteral("dd.MM.yyyy"))
                         + " | Hyrje | P  Artikulli P | Magazina M | 2.000 copë | 25.00 | Hyrje"});
    QCOMPARE(shownRows(dialog, "warehouseList"), QStringList{"M | Magazina M"});
    QCOMPARE(valueLine(dialog), QStringLiteral("Vlera e stokut të shfaqur: 25.00 ALL"));
    QCOMPARE(child<QLineEdit>(&dialog, "stockSearch")->placeholderText(),
             QStringLiteral("Kërko produkt, kod, magazinë ose referencë…"));
}

// With both missing, the warehouse is reported first: the empty book and the book with only a
// product give the same box.
void InventoryDialogTest::missingWarehouseComesBeforeMissingProduct_data()
{
    QTest::addColumn<bool>("warehouse");
    QTest::addColumn<QString>("kind"); // of the one catalogue item; empty for none
    QTest::addColumn<QString>("box");

    const QString noWarehouse = QStringLiteral("Magazina mungon: Shtoni një magazinë përpara lëvizjes.");
    const QString noProduct = QStringLiteral("Produkti mungon: Shtoni një produkt te Artikujt.");
    QTest::newRow("empty book") << false << QString() << noWarehouse;
    QTest::newRow("product without warehouse") << false << QStringLiteral("Produkt") << noWarehouse;
    QTest::newRow("warehouse without items") << true << QString() << noProduct;
    // A service cannot be stocked, so a catalogue holding nothing else counts as having no
    // product.
    QTest::newRow("warehouse with a service only") << true << QStringLiteral("Shërbim") << noProduct;
}

void InventoryDialogTest::missingWarehouseComesBeforeMissingProduct()
{
    QFETCH(bool, warehouse);
    QFETCH(QString, kind);
    QFETCH(QString, box);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    if (warehouse)
        savedWarehouse(store, QStringLiteral("M"));
    if (!kind.isEmpty())
        savedItem(store, QStringLiteral("A"), kind);

    // Opened after the fixtures are written, so the window has read whatever warehouse or item
    // this row calls for.
    InventoryDialog dialog(store, nullptr);
    // Watches for a modal other than the expected message box. An empty title at the end shows
    // that the movement form did not open behind the refusal.
    testsupport::UnexpectedModal unexpected;
    QString title;
    QString text;
    // Has to be armed before the click, which blocks until the box is answered.
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    child<QPushButton>(&dialog, "addStockMovement")->click();
    QCOMPARE(title + QStringLiteral(": ") + text, box);
    QCOMPARE(unexpected.title(), QString());
}

// Follows one code through entry, storage and a clash. "  m-01 " becomes "M-01", and a later
// "m-01" is refused because it is normalised to the same code.
void InventoryDialogTest::warehouseCodeIsStoredTrimmedAndUpperCased()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InventoryDialog dialog(store, nullptr);
    // With nothing in stock the label shows the same notice as a search without matches.
    QCOMPARE(valueLine(dialog), QStringLiteral("Ende nuk ka gjendje për këtë kërkim."));

    QString outcome;
    // Clicks the named button and runs the callback on the form with that title. The outcome is
    // copied out, because the form is gone once the call returns.
    onDialog(dialog, "addWarehouse", QStringLiteral("Magazinë e re"), [&](QWidget *form) {
        child<QLineEdit>(form, "warehouseCode")->setText(QStringLiteral("  m-01 "));
        child<QLineEdit>(form, "warehouseName")->setText(QStringLiteral(" Qendra "));
        outcome = save(form, "saveWarehouse");
    });
    QCOMPARE(outcome, QStringLiteral("saved"));
    QCOMPARE(shownRows(dialog, "warehouseList"), QStringList{"M-01 | Qendra"});

    // A code differing only in case keeps the form open with what was typed.
    QString kept;
    onDialog(dialog, "addWarehouse", QStringLiteral("Magazinë e re"), [&](QWidget *form) {
        child<QLineEdit>(form, "warehouseCode")->setText(QStringLiteral("m-01"));
        child<QLineEdit>(form, "warehouseName")->setText(QStringLiteral("Dega"));
        QString title;
        testsupport::answerMessageBox(QMessageBox::Ok, &title);
        child<QPushButton>(form, "saveWarehouse")->click();
        // Recorded inside the callback, while the form is still open. The code reads "m-01" and
        // not "M-01", so a refusal leaves the typed text untouched.
        kept = title + QStringLiteral(" / ") + (form->isVisible() ? QStringLiteral("open") : QStringLiteral("closed"))
               + QStringLiteral(" / ") + child<QLineEdit>(form, "warehouseCode")->text();
        static_cast<QDialog *>(form)->reject();
    });
    QCOMPARE(kept, QStringLiteral("Magazina nuk u ruajt / open / m-01"));
    // Asks the store directly, so a duplicate that was written but not displayed would be noticed
    // too.
    QCOMPARE(store.warehouses().size(), std::size_t(1));
    QCOMPARE(shownRows(dialog, "warehouseList"), QStringList{"M-01 | Qendra"});
}

// The kind is the index in the action box. Opening and receipt take a cost, a transfer takes a
// destination, and an issue takes neither.
void InventoryDialogTest::kindChoosesDestinationAndCost_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("destination");
    QTest::addColumn<bool>("cost");
    QTest::newRow("opening") << 0 << false << true;
    QTest::newRow("receipt") << 1 << false << true;
    QTest::newRow("issue") << 2 << false << false;
    QTest::newRow("transfer") << 3 << true << false;
}

void InventoryDialogTest::kindChoosesDestinationAndCost()
{
    QFETCH(int, kind);
    QFETCH(bool, destination);
    QFETCH(bool, cost);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // B is saved before A, yet the form must offer A first, so the order has to come from the code
    // and not from the time of saving.
    const Warehouse b = savedWarehouse(store, QStringLiteral("B"));
    const Warehouse a = savedWarehouse(store, QStringLiteral("A"));
    savedItem(store, QStringLiteral("P"));
    InventoryDialog dialog(store, nullptr);

    QStringList seen;
    onDialog(dialog, "addStockMovement", QStringLiteral("Lëvizje stoku"), [&](QWidget *form) {
        // Built as a receipt from the first warehouse to the second.
        seen << child<QComboBox>(form, "stockSource")->currentText()
             << child<QComboBox>(form, "stockDestination")->currentText()
             << child<QComboBox>(form, "stockItem")->currentText();
        // Goes through the transfer first because a combo box signals only real changes. The form
        // starts as a receipt, so choosing index 1 directly would not test the switch at all.
        child<QComboBox>(form, "stockAction")->setCurrentIndex(3);
        child<QComboBox>(form, "stockAction")->setCurrentIndex(kind);
        // Read after the second change, so a field enabled by the transfer must have been disabled
        // again where the kind does not use it.
        seen << (child<QWidget>(form, "stockDestination")->isEnabled() ? "destination" : "-")
             << (child<QWidget>(form, "stockCost")->isEnabled() ? "cost" : "-");
        static_cast<QDialog *>(form)->reject();
    });
    QCOMPARE(seen, (QStringList{"A  Magazina A", "B  Magazina B", "P  Artikulli P (copë)",
                                destination ? "destination" : "-", cost ? "cost" : "-"}));
    (void)a;
    (void)b;
}

// Each row is typed into the form and compared with two things: the form's answer and the balance
// of P. A refused row must leave the balance at its starting value.
void InventoryDialogTest::formInputsReachTheStore_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("item"); // "P" active with 10.000 in stock, "Q" inactive
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("balance"); // of P afterwards

    // The balance text is quantity and value in stored units: 10000 thousandths at 100 cents per
    // unit are worth 1000 cents.
    const QString before = QStringLiteral("P@Magazina M 10000/1000");
    const QString refused = QStringLiteral("Lëvizja nuk u regjistrua: ") + storeRefusal;
    // 2.500 × 120.00 is 300.00, so 30000 cents are added to 1000 and 2500 thousandths to 10000,
    // giving 12500/31000.
    QTest::newRow("receipt") << 1 << "P" << "2.500" << "120.00" << "saved" << "P@Magazina M 12500/31000";
    QTest::newRow("comma as the decimal point") << 1 << "P" << "2,5" << "120,00" << "saved"
                                                << "P@Magazina M 12500/31000";
    QTest::newRow("blanks around") << 1 << "P" << " 2.5" << "1.00" << "saved" << "P@Magazina M 12500/1250";
    // The point is a decimal point even with three digits after it: " 1.000 " is one unit, adding
    // 1000 thousandths and 100 cents, and not a thousand units.
    QTest::newRow("a point with three decimals") << 1 << "P" << " 1.000 " << "1.00" << "saved"
                                                 << "P@Magazina M 11000/1100";
    // 12.5 units at 1.00 add 12500 thousandths and 1250 cents.
    QTest::newRow("comma, more than a unit") << 1 << "P" << "12,5" << " 1 " << "saved" << "P@Magazina M 22500/2250";
    // The store refuses what reads as no positive quantity; a writing that is not a
    // quantity is named by its fault.
    QTest::newRow("zero quantity") << 1 << "P" << "0" << "1.00" << refused << before;
    QTest::newRow("empty quantity") << 1 << "P" << "" << "1.00" << refused << before;
    QTest::newRow("blanks only") << 1 << "P" << "   " << "1.00" << refused << before;
    const QString quantityFault = QStringLiteral("Lëvizja nuk u regjistrua: Kontrolloni sasinë. ");
    QTest::newRow("negative quantity") << 1 << "P" << "-3" << "1.00" << quantityFault + testsupport::negativeSign("-3")
                                       << before;
    // Quantities have at most three decimals, as they are kept in thousandths. A fourth digit is
    // reported and not rounded away.
    QTest::newRow("four decimals") << 1 << "P" << "2.5001" << "1.00"
                                   << quantityFault + testsupport::tooManyDecimals("2.5001", 4, 3) << before;
    // One thousandth above the limit, the smallest excess that can be entered.
    QTest::newRow("above 100000 units") << 1 << "P" << "100000.001" << "1.00"
                                        << quantityFault + testsupport::outOfRange("100000.001", "0", "100000") << before;
    QTest::newRow("far above 100000 units")
        << 1 << "P" << "999999999999" << "1.00" << quantityFault + testsupport::outOfRange("999999999999", "0", "100000")
        << before;
    // Either separator alone is read as the decimal one, but together they are ambiguous, so the
    // text is refused as no number.
    QTest::newRow("grouping with a decimal comma") << 1 << "P" << "1.000,50" << "1.00"
                                                   << quantityFault + testsupport::notANumber("1.000,50") << before;
    // Money has two decimals, so the third one is the fault. The quantity is valid here, which
    // makes the message start with the cost.
    QTest::newRow("cost of three decimals stops a receipt")
        << 1 << "P" << "1" << "12.345"
        << "Lëvizja nuk u regjistrua: Vendosni një kosto të vlefshme për njësi. "
               + testsupport::tooManyDecimals("12.345", 3, 2)
        << before;
    // An empty cost is refused with the general sentence alone, since there is no written number
    // whose fault could be named.
    QTest::newRow("no cost stops a receipt")
        << 1 << "P" << "1" << "" << "Lëvizja nuk u regjistrua: Vendosni një kosto të vlefshme për njësi." << before;
    // An issue takes its value from the stock: 2.5 units at the held 1.00 remove 250 cents,
    // leaving 7500/750. The same cost text stops a receipt above.
    QTest::newRow("cost ignored for an issue") << 2 << "P" << "2.5" << "12.345" << "saved"
                                               << "P@Magazina M 7500/750";
    // The shop has one warehouse, so source and destination are bound to be the same.
    QTest::newRow("transfer within one warehouse")
        << 3 << "P" << "1" << "" << "Lëvizja nuk u regjistrua: Zgjidhni dy magazina të ndryshme." << before;
    QTest::newRow("receipt of an inactive product")
        << 1 << "Q" << "1" << "1.00" << "Lëvizja nuk u regjistrua: Produkti është joaktiv." << before;
    QTest::newRow("opening of an inactive product")
        << 0 << "Q" << "1" << "1.00" << "Lëvizja nuk u regjistrua: Produkti është joaktiv." << before;
}

void InventoryDialogTest::formInputsReachTheStore()
{
    QFETCH(int, kind);
    QFETCH(QString, item);
    QFETCH(QString, quantity);
    QFETCH(QString, cost);
    QFETCH(QString, outcome);
    QFETCH(QString, balance);
    testsupport::Shop shop;
    auto &[file, store, m, p] = shop;
    // Saved as active first and then switched off, so that the form still offers the product and
    // the refusal comes on saving.
    Item q = savedItem(store, QStringLiteral("Q"));
    q.active = false;
    store.saveItem(q);
    receiveStock(store, p, m, 10000, 100, today);
    InventoryDialog dialog(store, nullptr);

    QString result;
    onDialog(dialog, "addStockMovement", QStringLiteral("Lëvizje stoku"), [&](QWidget *form) {
        // The kind has to be chosen before the fields are filled, because it decides whether the
        // cost can be typed or has to be set.
        child<QComboBox>(form, "stockAction")->setCurrentIndex(kind);
        choose(form, "stockItem", item == QLatin1String("P") ? p.id : q.id);
        enter(form, "stockQuantity", quantity);
        enter(form, "stockCost", cost);
        child<QLineEdit>(form, "stockReference")->setText(QStringLiteral("Lëvizje"));
        result = save(form, "saveStockMovement");
    });
    QCOMPARE(result, outcome);
    // One balance is expected even after the attempts with Q, so a refused receipt must not create
    // a row for it.
    QCOMPARE(testsupport::balanceTexts(store.stockBalances()), QStringList{balance});
    // The window shows the books as the form left them.
    QCOMPARE(shownRows(dialog, "stockHistory").size(), outcome == QLatin1String("saved") ? 2 : 1);
}

// The books hold two items in two warehouses. Each row gives a search text and what must remain in
// the three lists and in the value line.
void InventoryDialogTest::searchFiltersWhatWasRead_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("balances"); // item code @ warehouse code
    QTest::addColumn<int>("history");
    QTest::addColumn<QStringList>("warehouses");
    QTest::addColumn<QString>("value");

    const QString none = QStringLiteral("Ende nuk ka gjendje për këtë kërkim.");
    // Four history rows come from three movements, because the transfer shows as one row for each
    // warehouse. The value is 20.00 of flour and 30.00 of sugar.
    QTest::newRow("empty") << "" << QStringList{"M-01@DG", "M-01@QND", "S-02@QND"} << 4
                           << QStringList{"DG", "QND"} << "Vlera e stokut të shfaqur: 50.00 ALL";
    // The text is trimmed and matched without regard to case. The flour is split evenly, 10.00 in
    // each warehouse, so its two rows make 20.00.
    QTest::newRow("code in other case with blanks")
        << "  m-01 " << QStringList{"M-01@DG", "M-01@QND"} << 3 << QStringList{} << "Vlera e stokut të shfaqur: 20.00 ALL";
    // Finds the flour left in the centre, 10.00, and the sugar, 30.00. The history keeps two
    // receipts and the outgoing half of the transfer.
    QTest::newRow("warehouse name") << "qendra" << QStringList{"M-01@QND", "S-02@QND"} << 3 << QStringList{"QND"}
                                    << "Vlera e stokut të shfaqur: 40.00 ALL";
    // The match runs across the item name and the warehouse name as one text, which neither of
    // them contains alone. The warehouse list has no item name, so it is empty.
    QTest::newRow("across item and warehouse") << "Sheqer Qendra" << QStringList{"S-02@QND"} << 1 << QStringList{}
                                               << "Vlera e stokut të shfaqur: 30.00 ALL";
    // A reference belongs to a movement, so the history keeps its row while the balances are empty
    // and the value line turns into the notice.
    QTest::newRow("reference only") << "fatura 77" << QStringList{} << 1 << QStringList{} << none;
    QTest::newRow("kind label") << "Transferim" << QStringList{} << 0 << QStringList{} << none;
    QTest::newRow("date") << today.toString(QStringLiteral("dd.MM.yyyy")) << QStringList{} << 0 << QStringList{}
                          << none;
    // The code is searched in the warehouse list only. Balances and history match the warehouse by
    // its name.
    QTest::newRow("warehouse code") << "DG" << QStringList{} << 0 << QStringList{"DG"} << none;
}

void InventoryDialogTest::searchFiltersWhatWasRead()
{
    QFETCH(QString, search);
    QFETCH(QStringList, balances);
    QFETCH(int, history);
    QFETCH(QStringList, warehouses);
    QFETCH(QString, value);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Warehouse centre{QString(), QStringLiteral("QND"), QStringLiteral("Qendra")};
    Warehouse branch{QString(), QStringLiteral("DG"), QStringLiteral("Dega")};
    // Both warehouses start without an id, and branch.id is used for the transfer below, so they
    // have to be added first.
    store.addWarehouse(centre);
    store.addWarehouse(branch);
    Item flour = savedItem(store, QStringLiteral("M-01"));
    flour.name = QStringLiteral("Miell");
    store.saveItem(flour);
    Item sugar = savedItem(store, QStringLiteral("S-02"));
    sugar.name = QStringLiteral("Sheqer");
    store.saveItem(sugar);
    receiveStock(store, flour, centre, 2000, 1000, today);
    StockRequest invoice = stockRequest(1, sugar, centre, 3000, today, QStringLiteral("Fatura 77"));
    // 3000 thousandths at 1000 cents give the 30.00 that the value line expects for the sugar.
    invoice.unitCost = 1000;
    store.moveStock(invoice);
    StockRequest transfer = stockRequest(3, flour, centre, 1000, today, QStringLiteral("Zhvendosje"));
    // A transfer keeps the total value and moves 1.000 of the 2.000 flour units, which gives both
    // warehouses the same balance.
    transfer.destinationId = branch.id;
    store.moveStock(transfer);

    InventoryDialog dialog(store, nullptr);
    // The search filters what was read at opening: a row written since stays unseen.
    receiveStock(store, sugar, branch, 1000, 100, today);
    child<QLineEdit>(&dialog, "stockSearch")->setText(search);

    QStringList shown;
    auto *table = child<QTableWidget>(&dialog, "stockBalances");
    // The table shows the warehouse by name, so the name is mapped back to its code to match the
    // expected "item@warehouse" form.
    for (int r = 0; r < table->rowCount(); ++r)
        shown << table->item(r, 0)->text() + QLatin1Char('@')
                     + (table->item(r, 2)->text() == QLatin1String("Qendra") ? "QND" : "DG");
    // Sorted on purpose: this test is about which rows remain, not about their order in the
    // window.
    shown.sort();
    QCOMPARE(shown, balances);
    QCOMPARE(child<QTableView>(&dialog, "stockHistory")->model()->rowCount(), history);
    QStringList codes;
    auto *list = child<QTableWidget>(&dialog, "warehouseList");
    for (int r = 0; r < list->rowCount(); ++r)
        codes << list->item(r, 0)->text();
    codes.sort();
    QCOMPARE(codes, warehouses);
    QCOMPARE(valueLine(dialog), value);

    // The operation id is not searched either.
    child<QLineEdit>(&dialog, "stockSearch")->setText(store.stockMovements().back().operation);
    QCOMPARE(child<QTableView>(&dialog, "stockHistory")->model()->rowCount(), 0);
}

void InventoryDialogTest::historyShowsSignedAmountsAndEscapedTips()
{
    testsupport::Shop shop;
    auto &[file, store, m, p] = shop;
    receiveStock(store, p, m, 10000, 12000, today);
    const QString reference = QStringLiteral("<img src=\"x.png\"> & <b>B</b>");
    store.moveStock(stockRequest(2, p, m, 2500, today, reference));

    InventoryDialog dialog(store, nullptr);
    const QAbstractItemModel *history = child<QTableView>(&dialog, "stockHistory")->model();
    // Row 0 is the issue, though it was written after the receipt, so the history lists the newest
    // movement first.
    QCOMPARE(history->index(0, 1).data().toString(), QStringLiteral("Dalje"));
    // The sign is the typographic minus, U+2212, and not the hyphen on the keyboard. A comparison
    // with "-" would fail.
    QCOMPARE(history->index(0, 4).data().toString(), QString(QChar(0x2212)) + QStringLiteral("2.500 copë"));
    QCOMPARE(history->index(0, 5).data().toString(), QString(QChar(0x2212)) + QStringLiteral("300.00"));
    // The cell shows the reference exactly as typed. Only the tooltip needs escaping, because Qt
    // renders a tooltip as rich text when it looks like markup.
    QCOMPARE(history->index(0, 6).data().toString(), reference);
    // Escaped rich text: the markup shows as typed, the line feed as a line break.
    QCOMPARE(history->index(0, 6).data(Qt::ToolTipRole).toString(),
             QStringLiteral("<qt>&lt;img src=&quot;x.png&quot;&gt; &amp; &lt;b&gt;B&lt;/b&gt;<br>")
                 + store.stockMovements().front().operation + QStringLiteral("</qt>"));
    QCOMPARE(history->index(0, 2).data(Qt::ToolTipRole).toString(), widgets::plainTip(QStringLiteral("P  Artikulli P")));
    QCOMPARE(shownRows(dialog, "stockBalances"), QStringList{"P | Artikulli P | Magazina M | copë | 7.500 | 900.00"});
    auto *balances = child<QTableWidget>(&dialog, "stockBalances");
    QCOMPARE(balances->item(0, 1)->toolTip(), widgets::plainTip(QStringLiteral("Artikulli P")));
}

// A refresh can fail after a successful write. The window must then report the failed reading,
// keep the new warehouse in the books and leave its last figures in place.
void InventoryDialogTest::failedReadIsReported()
{
    testsupport::Shop shop;
    auto &[file, store, m, p] = shop;
    receiveStock(store, p, m, 1000, 500, today);
    InventoryDialog dialog(store, nullptr);
    // Dropped after the dialog has opened, so the first reading succeeds and the next one fails.
    QCOMPARE(shop.company.exec(QStringLiteral("DROP TABLE stock_movements")), QString());

    // The warehouse is written; the refresh after it fails and says so.
    QString title;
    onDialog(dialog, "addWarehouse", QStringLiteral("Magazinë e re"), [&](QWidget *form) {
        child<QLineEdit>(form, "warehouseCode")->setText(QStringLiteral("N"));
        child<QLineEdit>(form, "warehouseName")->setText(QStringLiteral("Magazina N"));
        // The box is expected during the save click, so the answer is armed inside the callback,
        // right before it.
        testsupport::answerMessageBox(QMessageBox::Ok, &title);
        child<QPushButton>(form, "saveWarehouse")->click();
    });
    QCOMPARE(title, QStringLiteral("Inventari nuk u lexua"));
    // Counted in the database itself, as the window could not reload: the shop's own warehouse and
    // N.
    QCOMPARE(testsupport::rowCount(shop.company.raw(), QStringLiteral("warehouses")), 2);
    // Still the value from the opening, 1.000 unit at 5.00. A failed reading must not clear or
    // halve what is shown.
    QCOMPARE(valueLine(dialog), QStringLiteral("Vlera e stokut të shfaqur: 5.00 ALL"));
}

// Makes the class known to the test program. The moc output follows it because the Q_OBJECT class
// is defined in this source.
VELTORA_TEST(InventoryDialogTest)
#include "inventory_dialog_test.moc"
