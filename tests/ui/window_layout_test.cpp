#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/goods_fixture.h"
#include "support/layout_check.h"
#include "support/money_book.h"
#include "support/posting_fixture.h"
#include "support/test_registry.h"
#include "support/window_watch.h"
#include "ui/item_dialog.h"
#include "ui/ledger_dialog.h"
#include "ui/main_window.h"
#include "ui/money_workspace.h"
#include "ui/report_dialog.h"
#include "ui/supplier_dialog.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <functional>

using testsupport::child;

namespace {

// The sizes each window is checked at: the one it opens at, the smallest it lets itself be
// made, and a small screen's.
enum class At { First, Least, Small, FullHd };

QSize sizeFor(At at, const QSize &first)
{
    switch (at) {
    case At::First:
        return first;
    case At::Least:
        return QSize(1, 1); // held at the window's minimum
    case At::Small:
        return QSize(1100, 760);
    case At::FullHd:
        return QSize(1920, 1080);
    }
    return first;
}

void showAt(QWidget &window, At at)
{
    testsupport::showAt(window, sizeFor(at, window.size()));
}

QString atLeast(QAbstractItemView *view, int rows)
{
    const int seen = testsupport::wholeRows(view);
    return seen >= rows ? QString()
                        : QStringLiteral("%1 shows %2 rows whole, fewer than %3").arg(view->objectName()).arg(seen).arg(rows);
}

// An editor opened in a cell of the view, or the widget set into it, seen whole.
QString cellEditor(QAbstractItemView *view, const QModelIndex &index)
{
    QWidget *editor = view->indexWidget(index);
    if (!editor) {
        view->setCurrentIndex(index);
        view->edit(index);
        QApplication::processEvents();
        editor = view->viewport()->findChild<QLineEdit *>();
    }
    if (!editor)
        return QStringLiteral("no editor opens in %1").arg(view->objectName());
    return testsupport::unseen(editor);
}

QString longName(QChar letter)
{
    return QString(250, letter);
}

// A company file with what the windows show: a supplier of eight posted purchases (one of
// them with a 250-character name), a product sold and issued, an item of a long name.
struct Book : testsupport::MoneyBook {
    Book()
    {
        for (int i = 0; i < 8; ++i)
            posted(InvoiceDirection::Purchase, QStringLiteral("B-%1").arg(i), QStringLiteral("Furnitori"), 10000 + i,
                   QDate(2024, 3, 1));
        Supplier party;
        party.code = QStringLiteral("L");
        party.name = longName(QLatin1Char('M'));
        store.saveSupplier(party, false);
        Item item;
        item.code = QStringLiteral("LONG");
        item.name = longName(QLatin1Char('W'));
        item.unit = QStringLiteral("copë");
        item.kind = QStringLiteral("Produkt");
        store.saveItem(item);
        product = testsupport::savedItem(store, QStringLiteral("P"));
        const Warehouse main = testsupport::savedWarehouse(store, QStringLiteral("M"));
        testsupport::receiveStock(store, product, main, 10000, 5000, QDate(2024, 3, 1));
        sale = testsupport::goodsSale(store, QStringLiteral("SH-1"), QDate(2024, 3, 2),
                                      {testsupport::itemLine(product, 2000, 10000, 2000),
                                       testsupport::itemLine(product, 1000, 10000, 2000)});
        store.fulfillInvoice(sale.id, main.id, QDate(2024, 3, 2));
    }

    Item product;
    InvoiceDraft sale;
};

using Check = std::function<QStringList(Book &, At)>;

// Runs `body` on the modal window that `open` shows, found by its title or object name.
QStringList onModal(const QString &name, const std::function<void()> &open, const std::function<QStringList(QDialog &)> &body)
{
    QStringList problems;
    bool ran = false;
    auto run = [&](QDialog &dialog) { problems = body(dialog); };
    if (name.startsWith(QStringLiteral("Veltora")))
        testsupport::runTitled(name, run, &ran);
    else
        testsupport::runShown(name, run, &ran);
    open();
    if (!ran)
        problems << name + QStringLiteral(" did not open");
    return problems;
}

QStringList mainWindow(Book &book, At at)
{
    MainWindow window(book.company.path(), false, false, false);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {QStringLiteral("the window was not shown")};
    showAt(window, at);
    QStringList problems;
    QWidget *sidebar = child<QWidget>(&window, "sidebar");
    for (QWidget *widget : sidebar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLabel *>(widget))
            problems << testsupport::unseen(widget);
    problems << atLeast(child<QListWidget>(&window, "drafts"), at == At::FullHd ? 6 : 3);
    // A line's cell editor in the invoice lines.
    window.openInvoiceById(book.store.list().back().id);
    auto *lines = child<QTableView>(&window, "invoiceLines");
    window.findChild<QWidget *>(QStringLiteral("addLine"))->setEnabled(true);
    QMetaObject::invokeMethod(child<QAbstractButton>(&window, "addLine"), "click");
    QApplication::processEvents();
    if (auto *editor = lines->viewport()->findChild<QLineEdit *>())
        problems << testsupport::unseen(editor);
    return problems;
}

QStringList posting(Book &book, At at)
{
    const InvoiceDraft invoice = testsupport::savedInvoice(
        book.store, InvoiceDirection::Purchase, QStringLiteral("P-1"), QDate(2024, 3, 1),
        {testsupport::invoiceLine(1000, 10000, 2000), testsupport::invoiceLine(1000, 5000, 2000),
         testsupport::invoiceLine(1000, 5000, 2000)});
    PostingDialog dialog(book.store, invoice, nullptr);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return {QStringLiteral("the dialog was not shown")};
    child<QCheckBox>(&dialog, "recoverVat")->setChecked(true); // three journal lines
    showAt(dialog, at);
    QStringList problems = testsupport::cutWidgets(&dialog);
    auto *preview = child<QTableWidget>(&dialog, "postingPreview");
    if (preview->rowCount() != 3)
        problems << QStringLiteral("the preview has %1 lines").arg(preview->rowCount());
    problems << atLeast(preview, 3);
    child<QCheckBox>(&dialog, "customVatRecovery")->setChecked(true);
    showAt(dialog, at);
    auto *rates = child<QTableWidget>(&dialog, "vatRecoveryLines");
    for (int row = 0; row < rates->rowCount(); ++row)
        problems << cellEditor(rates, rates->model()->index(row, 2));
    return problems;
}

QStringList returns(Book &book, At at)
{
    MainWindow window(book.company.path(), false, true, false);
    window.openInvoiceById(book.sale.id);
    window.show();
    return onModal(QStringLiteral("Veltora - Kthime dhe nota krediti"), [&] { window.handleReturn(); },
                   [at](QDialog &dialog) {
                       showAt(dialog, at);
                       QStringList problems = testsupport::cutWidgets(&dialog);
                       for (QLineEdit *quantity : dialog.findChildren<QLineEdit *>(QStringLiteral("returnQuantity")))
                           problems << testsupport::unseen(quantity);
                       return problems;
                   });
}

QStringList cashRegister(Book &book, At at)
{
    return onModal(QStringLiteral("cashRegister"), [&] { showCashRegister(book.store, nullptr, QStringLiteral("1100")); },
                   [at](QDialog &dialog) {
                       showAt(dialog, at);
                       QStringList problems;
                       auto *kind = child<QComboBox>(&dialog, "cashEntryKind");
                       for (QComboBox *party : dialog.findChildren<QComboBox *>())
                           if (party->count() > 0 && party->itemData(0).toString().startsWith(QStringLiteral("name:")))
                               party->setCurrentIndex(0);
                       QApplication::processEvents();
                       problems << atLeast(child<QTableView>(&dialog, "settlementAllocations"), 3);
                       testsupport::Boxes boxes; // the question before the entry begun is dropped
                       boxes.answer(QMessageBox::Discard);
                       kind->setCurrentIndex(3); // a direct expense: its split rows
                       QApplication::processEvents();
                       auto *splits = child<QTableWidget>(&dialog, "expenseAllocations");
                       problems << atLeast(splits, 1);
                       if (splits->rowCount() > 0) {
                           problems << cellEditor(splits, splits->model()->index(0, 0));
                           problems << cellEditor(splits, splits->model()->index(0, 2));
                       }
                       return problems;
                   });
}

QStringList reports(Book &book, At at)
{
    return onModal(QStringLiteral("reportWindow"), [&] { showReports(book.store, nullptr); }, [at](QDialog &dialog) {
        showAt(dialog, at);
        QStringList problems;
        auto *kinds = child<QListWidget>(&dialog, "reportDirectory");
        problems << atLeast(kinds, kinds->count());
        return problems;
    });
}

QStringList suppliers(Book &book, At at)
{
    SupplierDialog dialog(book.store, true, nullptr, false);
    for (const Supplier &party : book.store.suppliers(QString(), false))
        if (party.name.size() == 250)
            dialog.editSupplier(party.id);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return {QStringLiteral("the dialog was not shown")};
    showAt(dialog, at);
    return testsupport::cutWidgets(&dialog);
}

QStringList items(Book &book, At at)
{
    ItemDialog dialog(book.store, true, nullptr, false);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return {QStringLiteral("the dialog was not shown")};
    auto *list = child<QTableWidget>(&dialog, "itemTable");
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->item(row, 1)->text().size() == 250)
            list->setCurrentCell(row, 1);
    showAt(dialog, at);
    QStringList problems = testsupport::cutWidgets(&dialog);
    if (child<QLineEdit>(&dialog, "itemName")->text().size() != 250)
        problems << QStringLiteral("the long item is not shown");
    return problems;
}

} // namespace

Q_DECLARE_METATYPE(Check)

class WindowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void nothingIsCut_data();
    void nothingIsCut();
};

void WindowLayoutTest::initTestCase()
{
    applyVeltoraTheme();
}

void WindowLayoutTest::nothingIsCut_data()
{
    QTest::addColumn<Check>("check");
    QTest::addColumn<int>("at");
    const std::pair<const char *, Check> windows[] = {
        {"main window", mainWindow}, {"posting", posting},     {"returns", returns}, {"cash register", cashRegister},
        {"reports", reports},        {"suppliers", suppliers}, {"items", items},
    };
    const std::pair<const char *, At> sizes[] = {
        {"first size", At::First}, {"least size", At::Least}, {"1100x760", At::Small}};
    for (const auto &[window, check] : windows)
        for (const auto &[size, at] : sizes)
            QTest::addRow("%s at its %s", window, size) << check << int(at);
    QTest::newRow("main window at 1920x1080") << Check(mainWindow) << int(At::FullHd);
}

void WindowLayoutTest::nothingIsCut()
{
    QFETCH(Check, check);
    QFETCH(int, at);
    Book book;
    QStringList problems = check(book, At(at));
    problems.removeAll(QString());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

VELTORA_TEST(WindowLayoutTest)
#include "window_layout_test.moc"
