// The sidebar against its table, and every navigation button opening its window.
#include "support/dialogs.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/window_watch.h"
#include "ui/invoices/main_window.h"

#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

using testsupport::child;

namespace {

// One item of the sidebar's column as "kind|text|object name|checkable", spacing as "spacing|N".
QStringList columnItems(QWidget &window, std::vector<QPushButton *> *buttons)
{
    // Walks the layout from top to bottom and turns each item into a string, so the sidebar can be
    // compared with a plain table. The buttons are collected in the same pass, because their icons
    // can't be expressed as text.
    QStringList items;
    QLayout *column = child<QWidget>(&window, "sidebar")->layout();
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem *item = column->itemAt(i);
        if (QSpacerItem *space = item->spacerItem()) {
            // Only the height is kept, as the column is vertical.
            items << QStringLiteral("spacing|%1").arg(space->sizeHint().height());
        } else if (auto *button = qobject_cast<QPushButton *>(item->widget())) {
            // A button that can't be checked ends with an empty field, so its entry closes with
            // '|', as in "button|Artikujt|manageItems|".
            items << QStringLiteral("button|%1|%2|%3")
                         .arg(button->text(), button->objectName(), button->isCheckable() ? "checkable" : "");
            buttons->push_back(button);
        } else if (auto *label = qobject_cast<QLabel *>(item->widget())) {
            items << QStringLiteral("label|%1|%2").arg(label->text(), label->objectName());
        } else if (auto *list = qobject_cast<QListWidget *>(item->widget())) {
            items << QStringLiteral("list|%1").arg(list->objectName());
        } else {
            // Keeps the place of an unexpected item, so the mismatch is reported at its position
            // and later entries don't shift.
            items << QStringLiteral("other");
        }
    }
    return items;
}

// The title of the window with this object name that `open` brings up, which is closed
// again; empty when none appeared.
QString openedTitle(const QString &name, const std::function<void()> &open)
{
    // Filled by the handler while open() is still running: closing the window ends the wait and
    // lets open() return.
    QString title;
    testsupport::whenShown(name, [&title](QWidget *shown) {
        title = shown->windowTitle();
        shown->close();
    }, 3000);
    open();
    return title;
}

// QIcon has no comparison, so icons are compared as pixels. The fixed size and ratio, 18 × 18 at
// 2.0, make two drawings of the same shape come out identical.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(QSize(18, 18), 2.0).toImage();
}

} // namespace

// All tests share one company and one main window, unlike tests that build a window each. The
// sidebar is read once at the start, and each window opened from it is closed again so the next
// row finds the same state.
class MainWindowNavigationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sidebarColumn_data();
    void sidebarColumn();
    void otherShapesDrawTheBarChart();
    void buttonOpensItsWindow_data();
    void buttonOpensItsWindow();

private:
    // Declared before the window so that it is destroyed after it.
    testsupport::TempCompany company;
    std::unique_ptr<MainWindow> main;
    QStringList items;
    // Not owned: the buttons belong to the window and are valid only until cleanupTestCase resets
    // it.
    std::vector<QPushButton *> buttons;
};

void MainWindowNavigationTest::initTestCase()
{
    main = std::make_unique<MainWindow>(company.path(), false, false, false);
    // A snapshot taken before any button is clicked; sidebarColumn compares its rows with this
    // list, not with the live layout.
    items = columnItems(*main, &buttons);
}

void MainWindowNavigationTest::cleanupTestCase()
{
    // Runs after the last test and takes the window down before the company's files go.
    main.reset();
}

// The table lists the sidebar from top to bottom. A row's place in it is the expected place in the
// layout, so a new button must be inserted at the right spot, not appended.
void MainWindowNavigationTest::sidebarColumn_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("shape"); // -1: no icon

    const struct {
        const char *item;
        // The number handed to navigationIcon for the expected picture; several buttons share one.
        int shape;
    } rows[] = {
        {"label|veltora|brand", -1},
        {"label|Hapësira e kontabilitetit|sideCaption", -1},
        {"spacing|10", -1},
        {"button|Përmbledhje|homeNav|checkable", 0},
        {"label|Shitje dhe blerje|sideCaption", -1},
        {"button|Blerje|purchaseNav|checkable", 1},
        {"button|Shitje|salesNav|checkable", 1},
        {"button|Klientët|manageCustomers|", 2},
        {"button|Furnitorët|manageSuppliers|", 2},
        {"button|Artikujt|manageItems|", 0},
        {"label|Financat|sideCaption", -1},
        {"button|Arka dhe banka|sideButton|", 3},
        {"button|Afatet / Planet|sideButton|", 4},
        {"button|Libri i madh|manageLedger|", 1},
        {"button|Pagesat|managePayments|", 3},
        {"button|Arkëtimet|manageReceipts|", 3},
        {"button|Inventari|sideButton|", 0},
        {"button|Raportet|sideButton|", 5},
        {"button|Importo SelfCare CSV…|invoiceImport|", 1},
        {"button|Rakordimi bankar|sideButton|", 3},
        {"button|Kompania / Kopjet|sideButton|", 0},
        {"label|Faturat|sideCaption", -1},
        {"list|drafts", -1},
        {"button|+  Faturë e re|sideButton|", -1},
        {"spacing|8", -1},
        {"label|ALL  /  Lek shqiptar|sideCaption", -1},
        {"label|Ruajtje lokale\ncompany.sqlite|sideCaption", -1},
    };
    // Guards against rows added or lost by accident, and has to be raised along with the table.
    QCOMPARE(int(std::size(rows)), 27);
    int position = 0;
    for (const auto &row : rows) {
        ++position;
        // The position starts at 1 and goes into the row name, which keeps names unique even where
        // two items would read alike. fromUtf8 is needed for letters such as ë and for the
        // ellipsis.
        QTest::addRow("%d %s", position, row.item) << position << QString::fromUtf8(row.item) << row.shape;
    }
}

void MainWindowNavigationTest::sidebarColumn()
{
    QFETCH(int, position);
    QFETCH(QString, item);
    QFETCH(int, shape);
    // Positions start at 1 and the list at 0. value() gives an empty string past the end, so a
    // sidebar that is too short fails here instead of reading out of range.
    QCOMPARE(items.value(position - 1), item);
    if (!item.startsWith(QLatin1String("button|")))
        return;
    QPushButton *button = nullptr;
    // Matches on the second field, the visible text: "Blerje" from
    // "button|Blerje|purchaseNav|checkable". The object name won't do, since several buttons are
    // called sideButton.
    for (QPushButton *candidate : buttons)
        if (item.section(QLatin1Char('|'), 1, 1) == candidate->text())
            button = candidate;
    QVERIFY(button);
    // The button for a new invoice is the one in the table without a picture.
    if (shape < 0) {
        QVERIFY(button->icon().isNull());
        return;
    }
    QCOMPARE(button->iconSize(), QSize(18, 18));
    QCOMPARE(iconImage(button->icon()), iconImage(navigationIcon(shape)));
}

// A shape number outside the known ones must fall back to the bar chart, number 5, both below the
// range and above it.
void MainWindowNavigationTest::otherShapesDrawTheBarChart()
{
    const QImage chart = iconImage(navigationIcon(5));
    QCOMPARE(iconImage(navigationIcon(-1)), chart);
    QCOMPARE(iconImage(navigationIcon(99)), chart);
    // Shows that the equal images above mean something: if each shape came out alike, or blank,
    // those checks would pass too.
    QVERIFY(iconImage(navigationIcon(4)) != chart);
}

// The object name finds the window and the title tells which use of it was opened: customers and
// suppliers share supplierDialog, payments and receipts share paymentsDialog. Titles are compared
// exactly, including whether a long dash or a hyphen follows the name.
void MainWindowNavigationTest::buttonOpensItsWindow_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window"); // object name
    QTest::addColumn<QString>("title");

    QTest::newRow("customers") << "Klientët" << "supplierDialog" << "Veltora — Klientët";
    QTest::newRow("suppliers") << "Furnitorët" << "supplierDialog" << "Veltora — Furnitorët";
    QTest::newRow("items") << "Artikujt" << "itemDialog" << "Veltora — Artikujt";
    QTest::newRow("cash and bank") << "Arka dhe banka" << "cashRegister" << "Veltora — Regjistri i arkës dhe bankës";
    QTest::newRow("due dates and plans") << "Afatet / Planet" << "duePlanner" << "Veltora — Afatet dhe kalendari";
    QTest::newRow("ledger") << "Libri i madh" << "ledgerDialog" << "Veltora — Libri i madh";
    QTest::newRow("payments") << "Pagesat" << "paymentsDialog" << "Veltora — Pagesat e furnitorëve";
    QTest::newRow("receipts") << "Arkëtimet" << "paymentsDialog" << "Veltora — Arkëtimet e klientëve";
    QTest::newRow("inventory") << "Inventari" << "inventoryDialog" << "Veltora — Inventari";
    QTest::newRow("reports") << "Raportet" << "reportWindow" << "Veltora - Raportet";
    QTest::newRow("portal import") << "Importo SelfCare CSV…" << "invoiceImportDialog"
                                   << "Veltora — Importo nga SelfCare CSV";
    QTest::newRow("bank reconciliation") << "Rakordimi bankar" << "bankReconciliation"
                                         << "Veltora - Rakordimi bankar";
    QTest::newRow("company") << "Kompania / Kopjet" << "companySettings" << "Veltora - Kompania dhe kopjet";
}

void MainWindowNavigationTest::buttonOpensItsWindow()
{
    QFETCH(QString, button);
    QFETCH(QString, window);
    QFETCH(QString, title);
    QPushButton *found = testsupport::buttonWithText(main.get(), button);
    QVERIFY(found);
    // A window that never appears leaves the title empty, which then fails against the expected
    // one.
    QCOMPARE(openedTitle(window, [found] { found->click(); }), title);
}

VELTORA_TEST(MainWindowNavigationTest)
#include "main_window_navigation_test.moc"
