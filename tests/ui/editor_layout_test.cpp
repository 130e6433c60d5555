/*
 * Shows the invoice editor under the real theme and measures whether its buttons, labels, line
 * table and column headers can be seen whole. The main test goes through two window sizes, each
 * with a draft and with a posted invoice, scrolls the page to one widget after another and gathers
 * every complaint before failing. A second test fills the table with 1000 lines to check the width
 * of the row numbers.
 */
#include "store/invoice_repository.h"
#include "support/goods_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/invoices/main_window.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

namespace {

// Object names of the editor's buttons. A missing one fails the test, while one that is hidden in
// the current state of the invoice is skipped.
const char *const pageButtons[] = {
    "invoiceEvidence", "invoiceExternalReferences", "checkInvoiceDuplicates", "editInvoiceParty",
    "saveDraft", "postInvoice", "reverseInvoice", "invoiceStock", "invoicePayments",
    "invoiceReturns", "invoicePrint", "chooseSupplier", "chooseItem", "removeLine", "addLine"};

// The width a header section needs for its text, in the style sheet's header font
// (11 px semi-bold, 7 px padding on each side).
int headerTextWidth(const QString &text)
{
    // The font is built by hand, so a change of the header font or padding in the style sheet has
    // to be repeated here, or the measured widths no longer mean anything.
    QFont font(QStringLiteral("Noto Sans"));
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return QFontMetrics(font).horizontalAdvance(text) + 14;
}

// Walks up from the line table to the page that scrolls it. The table itself doesn't stop the
// walk, as a QTableView is not a QScrollArea. Returns null if there is no table or no such page.
QScrollArea *editorScroll(QWidget &window)
{
    auto *table = window.findChild<QTableView *>(QStringLiteral("invoiceLines"));
    for (QWidget *up = table; up; up = up->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(up))
            return scroll;
    return nullptr;
}

// Scrolls the page to the widget and says what of it is not seen whole, or nothing.
QString cut(QScrollArea *scroll, QWidget *widget)
{
    // With margins of 0 the page scrolls only as far as needed. Pending events are processed next,
    // so the position is measured after the move. A widget larger than the viewport can't fit
    // inside it and is reported as well.
    scroll->ensureWidgetVisible(widget, 0, 0);
    QApplication::processEvents();
    const QRect seen(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
    if (!scroll->viewport()->rect().contains(seen))
        return QStringLiteral("%1 lies outside the page at %2,%3 %4x%5")
            .arg(widget->objectName())
            .arg(seen.x()).arg(seen.y()).arg(seen.width()).arg(seen.height());
    // A button can lie wholly on the page and still have its text clipped, so its width is
    // compared with what its content asks for.
    if (auto *button = qobject_cast<QPushButton *>(widget); button && button->width() < button->sizeHint().width())
        return QStringLiteral("%1 is narrower than its text").arg(widget->objectName());
    // A wrapped label needs more height the narrower it gets, so the height is worked out for its
    // present width.
    if (auto *label = qobject_cast<QLabel *>(widget); label && label->wordWrap()
        && label->height() < label->heightForWidth(label->width()))
        return QStringLiteral("the label \"%1\" is cut at the bottom").arg(label->text());
    return {};
}

} // namespace

class EditorLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void nothingIsCut_data();
    void nothingIsCut();
    void rowHeaderFitsFourDigits();
};

// Runs once before the tests. Sizes depend on the fonts and padding of the theme, so it must be in
// place before a window is built.
void EditorLayoutTest::initTestCase()
{
    applyVeltoraTheme();
}

void EditorLayoutTest::nothingIsCut_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("posted"); // a posted sale with its goods issued: the widest heading
    QTest::newRow("draft at the minimum size") << QSize(1100, 760) << false;
    QTest::newRow("posted at the minimum size") << QSize(1100, 760) << true;
    QTest::newRow("draft at the first size") << QSize(1440, 960) << false;
    QTest::newRow("posted at the first size") << QSize(1440, 960) << true;
}

void EditorLayoutTest::nothingIsCut()
{
    QFETCH(QSize, size);
    QFETCH(bool, posted);
    testsupport::Shop shop;
    QString id;
    if (posted) {
        const QDate day(2026, 3, 2);
        // Stock has to be received before it can be issued: 10000 come in and the sale takes 1000
        // of them.
        testsupport::receiveStock(shop.store, shop.product, shop.main, 10000, 50000, day);
        const InvoiceDraft sale = testsupport::goodsSale(
            shop.store, QStringLiteral("SH-1"), day, {testsupport::itemLine(shop.product, 1000, 100000, 2000)});
        shop.store.fulfillInvoice(sale.id, shop.main.id, day);
        id = sale.id;
    }
    MainWindow window(shop.company.path(), false, posted, false);
    if (posted)
        window.openInvoiceById(id);
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A window whose content needs more room would refuse to shrink to the requested size. The
    // comparison catches that before anything is measured at the wrong size.
    QCOMPARE(window.size(), size);
    QScrollArea *scroll = editorScroll(window);
    QVERIFY(scroll);
    QStringList problems;
    // A maximum of 0 means there is nothing to scroll to: the page is no wider than its viewport.
    if (scroll->horizontalScrollBar()->maximum() != 0)
        problems << QStringLiteral("the page scrolls sideways by %1 px").arg(scroll->horizontalScrollBar()->maximum());

    for (const char *name : pageButtons) {
        auto *button = window.findChild<QPushButton *>(QString::fromUtf8(name));
        QVERIFY2(button, name);
        if (button->isVisibleTo(&window))
            problems << cut(scroll, button);
    }
    for (QLabel *label : window.findChildren<QLabel *>()) {
        // Labels outside the scrolled page are left out, since scrolling it can't bring them into
        // view.
        if (label->isVisibleTo(&window) && scroll->widget()->isAncestorOf(label))
            problems << cut(scroll, label);
    }
    auto *table = window.findChild<QTableView *>(QStringLiteral("invoiceLines"));
    problems << cut(scroll, table);
    if (table->horizontalScrollBar()->maximum() != 0)
        problems << QStringLiteral("the line table scrolls sideways");
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        const QString header = table->model()->headerData(column, Qt::Horizontal).toString();
        if (table->columnWidth(column) < headerTextWidth(header))
            problems << QStringLiteral("column \"%1\" is %2 px, narrower than its header")
                            .arg(header).arg(table->columnWidth(column));
    }
    // cut returns an empty string for a widget that is fine, and those were added to the list too.
    // They have to go before the list can count as empty.
    problems.removeAll(QString());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

// The row header must have room for the longest row number of a full invoice. The invoice is only
// displayed, never stored.
void EditorLayoutTest::rowHeaderFitsFourDigits()
{
    testsupport::TempCompany company;
    InvoiceDraft invoice;
    invoice.lines.assign(1000, accounting::InvoiceLine{"", "Letër", "copë", 1000, 100, 0, 2000, "", ""});
    MainWindow window(company.path(), false, false, false);
    window.display(invoice);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *table = window.findChild<QTableView *>(QStringLiteral("invoiceLines"));
    // Row 999 is the thousandth line and reads "1000", which confirms that four digits are really
    // on show before the width is measured.
    QCOMPARE(table->model()->headerData(999, Qt::Vertical).toString(), QStringLiteral("1000"));
    QVERIFY2(table->verticalHeader()->width() >= headerTextWidth(QStringLiteral("1000")),
             qPrintable(QString::number(table->verticalHeader()->width())));
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), 48);
}

VELTORA_TEST(EditorLayoutTest)
#include "editor_layout_test.moc"
