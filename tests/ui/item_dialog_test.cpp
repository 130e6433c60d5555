/*
 * Drives ItemDialog through its widgets, found by object name, against an InvoiceRepository on a
 * temporary company, then checks both the form and the stored rows with plain SQL. Each test
 * creates the company first, the repository on its path next and the dialog last, so they are
 * destroyed in the reverse order and the dialog never outlives its store. The dialog's second
 * argument turns on choosing an item for an invoice, and the last one selects sale rather than
 * purchase prices. Message boxes are answered by helpers, since a test has no user to close them.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/number_faults.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/parties/item_catalogue.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using testsupport::child;

namespace {

// Prices are in hundredths: purchase 100.00 and sale 150.00. They differ so that a test can tell
// which one a column shows. Fields not set here keep the defaults of Item.
Item item(const QString &code, const QString &name, bool active = true)
{
    Item i;
    i.code = code;
    i.name = name;
    i.purchasePrice = 10000;
    i.salePrice = 15000;
    i.active = active;
    return i;
}

// Collects one table column from top to bottom, so comparing the list checks the rows shown, their
// number and their order together. Column 1 holds the name, 3 the price and 4 the status.
QStringList column(const QWidget &dialog, int index)
{
    auto *list = child<QTableWidget>(&dialog, "itemTable");
    QStringList texts;
    for (int row = 0; row < list->rowCount(); ++row)
        texts << list->item(row, index)->text();
    return texts;
}

// setText emits textChanged but not textEdited, so a handler tied only to textEdited would not run
// in these tests.
void fill(QWidget &dialog, const char *name, const QString &text)
{
    child<QLineEdit>(&dialog, name)->setText(text);
}

// Saves the form, answering a refusal; the refusal's text, empty when it saved.
QString saveForm(QWidget &dialog)
{
    // The answer has to be ready before the click, because a message box may hold up the call
    // until it is closed. The zero wait lets events still pending after the click run inside the
    // guarded call.
    return testsupport::answerDuring([&] {
        child<QPushButton>(&dialog, "saveItem")->click();
        QTest::qWait(0);
    });
}

} // namespace

class ItemDialogTest : public QObject {
    Q_OBJECT
private slots:
    void defaultNewItem();
    void amountTexts_data();
    void amountTexts();
    void chooseModeHidesInactiveItems();
    void itemDeactivatedMeanwhileIsRefused();
    void priceColumnFollowsTheDirection_data();
    void priceColumnFollowsTheDirection();
    void barcodesKeepTheirCase();
    void cancelKeepsTheEditedItem();
};

// Opened for maintenance on an empty catalogue, the dialog presents a new item with defaults
// already filled in and inactive items included in the list.
void ItemDialogTest::defaultNewItem()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    ItemDialog dialog(store, false, nullptr, false);
    QCOMPARE(child<QLineEdit>(&dialog, "itemUnit")->text(), QStringLiteral("copë"));
    QCOMPARE(child<QLineEdit>(&dialog, "itemPurchasePrice")->text(), QStringLiteral("0.00"));
    QCOMPARE(child<QLineEdit>(&dialog, "itemVat")->text(), QStringLiteral("20.00"));
    QVERIFY(child<QCheckBox>(&dialog, "itemActive")->isChecked());
    QVERIFY(child<QCheckBox>(&dialog, "includeInactiveItems")->isChecked());
    QCOMPARE(child<QLabel>(&dialog, "itemStatus")->text(),
             QStringLiteral("Plotësoni kodin, emrin dhe njësinë për ta ruajtur."));
    QVERIFY(testsupport::labelTexts(&dialog, "muted").contains(QStringLiteral("Asnjë artikull i gjetur.")));
}

// Amounts are stored in hundredths, so "12.5" becomes 1250 and 100 % VAT becomes 10000. Since a
// valid amount is never negative, -1 is free to mark a refusal. The expected refusal starts with
// the field's label, which tells the user which input to correct.
void ItemDialogTest::amountTexts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("stored"); // -1: refused
    QTest::addColumn<QString>("refusal");
    const QString price = QStringLiteral("itemPurchasePrice");
    const QString vat = QStringLiteral("itemVat");
    const QString purchase = QStringLiteral("Çmimi i blerjes: ");
    QTest::newRow("12.5") << price << QStringLiteral("12.5") << qint64(1250) << QString();
    QTest::newRow(".5") << price << QStringLiteral(".5") << qint64(50) << QString();
    QTest::newRow("highest price") << price << QStringLiteral("10000000") << qint64(1000000000) << QString();
    QTest::newRow("comma as point") << price << QStringLiteral("12,5") << qint64(1250) << QString();
    QTest::newRow("spaces around") << price << QStringLiteral(" 7 ") << qint64(700) << QString();
    QTest::newRow("minus") << price << QStringLiteral("-1") << qint64(-1) << purchase + testsupport::negativeSign("-1");
    // The 3 is the number of decimals typed and the 2 is the number allowed.
    QTest::newRow("three decimals") << price << QStringLiteral("1.234") << qint64(-1)
                                    << purchase + testsupport::tooManyDecimals("1.234", 3, 2);
    QTest::newRow("above the highest")
        << price << QStringLiteral("10000000.01") << qint64(-1)
        << purchase + testsupport::outOfRange("10000000.01", QStringLiteral("0"), QStringLiteral("10000000"));
    // A lone comma counts as the decimal point, but a text with both separators is refused rather
    // than guessed to be 1000.50.
    QTest::newRow("grouped thousands") << price << QStringLiteral("1.000,50") << qint64(-1)
                                       << purchase + testsupport::notANumber("1.000,50");
    QTest::newRow("empty") << price << QString() << qint64(-1) << purchase + "shkruani një vlerë.";
    QTest::newRow("vat 100") << vat << QStringLiteral("100") << qint64(10000) << QString();
    QTest::newRow("vat 100.01") << vat << QStringLiteral("100.01") << qint64(-1)
                                << "TVSH %: " + testsupport::outOfRange("100.01", QStringLiteral("0"), QStringLiteral("100"));
}

void ItemDialogTest::amountTexts()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(qint64, stored);
    QFETCH(QString, refusal);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    ItemDialog dialog(store, false, nullptr, false);
    // Code and name are required, and the unit already has its default. With these filled, the
    // amount under test is the only thing that can stop the save.
    fill(dialog, "itemCode", QStringLiteral("ART-1"));
    fill(dialog, "itemName", QStringLiteral("Letër"));
    child<QLineEdit>(&dialog, field.toUtf8().constData())->setText(text);
    const QString refused = saveForm(dialog);
    const QSqlDatabase raw = company.raw();
    if (stored < 0) {
        QCOMPARE(refused, refusal);
        // A refusal must leave no row behind, keep the typed text unchanged for correction and
        // still mark the form as unsaved.
        QCOMPARE(testsupport::rowCount(raw, QStringLiteral("items")), 0);
        QCOMPARE(child<QLineEdit>(&dialog, field.toUtf8().constData())->text(), text);
        QCOMPARE(child<QLabel>(&dialog, "itemStatus")->text(), QStringLiteral("Ndryshime të paruajtura"));
        return;
    }
    QCOMPARE(refused, QString());
    // The column name is put into the SQL text because a bound parameter can stand only for a
    // value, not for an identifier.
    const QString column = field == QLatin1String("itemVat") ? QStringLiteral("vat") : QStringLiteral("purchase_price");
    QCOMPARE(testsupport::scalar(raw, QStringLiteral("SELECT %1 FROM items").arg(column)).toLongLong(), stored);
    // SQLite can keep text or a real number in an integer column, and toLongLong would convert
    // those too. Checking typeof shows that the amount was really stored as an integer.
    QCOMPARE(testsupport::scalarText(raw, QStringLiteral("SELECT typeof(%1) FROM items").arg(column)),
             QStringLiteral("integer"));
}

// When choosing for an invoice, inactive items start hidden, the opposite of the maintenance view.
// Ticking the box reloads the list at once, without a separate search.
void ItemDialogTest::chooseModeHidesInactiveItems()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The loop variable is a copy because elements of an initializer list are const, which gives
    // saveItem a modifiable object.
    for (Item i : {item(QStringLiteral("A"), QStringLiteral("Aktiv")), item(QStringLiteral("B"), QStringLiteral("Bosh"), false)})
        store.saveItem(i);
    ItemDialog dialog(store, true, nullptr, false);
    auto *inactive = child<QCheckBox>(&dialog, "includeInactiveItems");
    auto *use = child<QPushButton>(&dialog, "useItem");
    QVERIFY(!inactive->isChecked());
    QCOMPARE(column(dialog, 1), QStringList{QStringLiteral("Aktiv")});
    inactive->setChecked(true);
    QCOMPARE(column(dialog, 4), (QStringList{QStringLiteral("Aktiv"), QStringLiteral("Joaktiv")}));

    // The inactive item in the form: the use button stays off until it is ticked active,
    // and using it then saves the item active first.
    auto *list = child<QTableWidget>(&dialog, "itemTable");
    // Selecting the row loads that item into the form, and the use button then follows the form's
    // active tick rather than the stored value.
    list->setCurrentCell(1, 0);
    QCOMPARE(child<QLineEdit>(&dialog, "itemName")->text(), QStringLiteral("Bosh"));
    QVERIFY(!use->isEnabled());
    child<QCheckBox>(&dialog, "itemActive")->setChecked(true);
    QVERIFY(use->isEnabled());
    use->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // QVERIFY leaves the test on failure, so the dereferences below are reached only when an item
    // was chosen.
    QVERIFY(dialog.chosen.has_value());
    QCOMPARE(dialog.chosen->code, QStringLiteral("B"));
    QVERIFY(dialog.chosen->active);
    QCOMPARE(testsupport::scalarText(company.raw(), QStringLiteral("SELECT active FROM items WHERE code='B'")),
             QStringLiteral("1"));
}

// Covers a dialog whose data has gone stale: the item was active when loaded, so the button is
// enabled, and is then switched off directly in the database. The click must check the stored
// state again instead of relying on the form.
void ItemDialogTest::itemDeactivatedMeanwhileIsRefused()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Item paper = item(QStringLiteral("A"), QStringLiteral("Letër"));
    store.saveItem(paper);
    ItemDialog dialog(store, true, nullptr, true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(child<QPushButton>(&dialog, "useItem")->isEnabled());
    // An empty string from exec means the statement ran without an error.
    QCOMPARE(company.exec(QStringLiteral("UPDATE items SET active=0")), QString());
    QString title;
    QString text;
    // Set up before the click that raises the box. The two strings are filled through these
    // pointers later, so they must live until the answer has been given.
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    child<QPushButton>(&dialog, "useItem")->click();
    QTRY_COMPARE(title, QStringLiteral("Artikull joaktiv"));
    QCOMPARE(text, QStringLiteral("Aktivizoni artikullin për ta shtuar në një faturë të re."));
    // After the refusal the dialog stays open with nothing chosen, and the form now shows the
    // stored inactive state, which also turns the button off.
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.chosen);
    QVERIFY(!child<QCheckBox>(&dialog, "itemActive")->isChecked());
    QVERIFY(!child<QPushButton>(&dialog, "useItem")->isEnabled());
}

void ItemDialogTest::priceColumnFollowsTheDirection_data()
{
    QTest::addColumn<bool>("sales");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("price");
    QTest::newRow("purchase") << false << QStringLiteral("Blerje / ALL") << QStringLiteral("100.00");
    QTest::newRow("sale") << true << QStringLiteral("Shitje / ALL") << QStringLiteral("150.00");
}

// The direction changes only the price column of the list and its header. The form shows both
// prices either way, and it is filled without a click because the dialog opens on the first item.
void ItemDialogTest::priceColumnFollowsTheDirection()
{
    QFETCH(bool, sales);
    QFETCH(QString, header);
    QFETCH(QString, price);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Item paper = item(QStringLiteral("A"), QStringLiteral("Letër"));
    store.saveItem(paper);
    ItemDialog dialog(store, false, nullptr, sales);
    auto *list = child<QTableWidget>(&dialog, "itemTable");
    QCOMPARE(list->horizontalHeaderItem(3)->text(), header);
    QCOMPARE(list->item(0, 3)->text(), price);
    QCOMPARE(child<QLineEdit>(&dialog, "itemPurchasePrice")->text(), QStringLiteral("100.00"));
    QCOMPARE(child<QLineEdit>(&dialog, "itemSalePrice")->text(), QStringLiteral("150.00"));
}

// Barcodes are compared with regard to case, so "ab1" and "AB1" can belong to two items, while an
// exact repeat is refused.
void ItemDialogTest::barcodesKeepTheirCase()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    ItemDialog dialog(store, false, nullptr, false);
    for (const char *code : {"A", "B"}) {
        // Starts an empty form on each pass, so that B is added as a second item rather than saved
        // over A.
        child<QPushButton>(&dialog, "newItem")->click();
        fill(dialog, "itemCode", QString::fromLatin1(code));
        fill(dialog, "itemName", QStringLiteral("Artikulli ") + QString::fromLatin1(code));
        fill(dialog, "itemBarcode", code[0] == 'A' ? QStringLiteral("ab1") : QStringLiteral("AB1"));
        QCOMPARE(saveForm(dialog), QString());
    }
    // The same barcode again in another item is refused, the typed form kept.
    child<QPushButton>(&dialog, "newItem")->click();
    fill(dialog, "itemCode", QStringLiteral("C"));
    fill(dialog, "itemName", QStringLiteral("Artikulli C"));
    fill(dialog, "itemBarcode", QStringLiteral("ab1"));
    QCOMPARE(saveForm(dialog), QStringLiteral("Kodi ose barkodi është përdorur nga një artikull tjetër."));
    QCOMPARE(child<QLineEdit>(&dialog, "itemCode")->text(), QStringLiteral("C"));
    // The inner query orders by code, which puts A's barcode before B's in the joined text. A
    // third value would mean that the refused item C had been stored after all.
    QCOMPARE(testsupport::scalarText(company.raw(), QStringLiteral("SELECT group_concat(barcode,',') FROM "
                                                                   "(SELECT barcode FROM items ORDER BY code)")),
             QStringLiteral("ab1,AB1"));
}

// Asking for a new item while the form has unsaved edits brings up a question first. Cancel must
// drop the request, not the edits: the typed name stays and the list still points at the item
// being edited.
void ItemDialogTest::cancelKeepsTheEditedItem()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    for (Item i : {item(QStringLiteral("A"), QStringLiteral("Alfa")), item(QStringLiteral("B"), QStringLiteral("Beta"))})
        store.saveItem(i);
    ItemDialog dialog(store, false, nullptr, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The dialog opened on item A, so this changes a stored item and makes the form unsaved.
    fill(dialog, "itemName", QStringLiteral("Alfa e re"));
    QString question;
    testsupport::answerMessageBox(QMessageBox::Cancel, nullptr, &question);
    child<QPushButton>(&dialog, "newItem")->click();
    QTRY_COMPARE(question, QStringLiteral("Dëshironi t'i ruani ndryshimet e artikullit?"));
    QCOMPARE(child<QLineEdit>(&dialog, "itemName")->text(), QStringLiteral("Alfa e re"));
    auto *list = child<QTableWidget>(&dialog, "itemTable");
    // Row 0 is item A. A selection that had moved on would leave the form and the list showing
    // different items.
    QCOMPARE(list->currentRow(), 0);
}

VELTORA_TEST(ItemDialogTest)
#include "item_dialog_test.moc"
