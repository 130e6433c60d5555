/*
 * Checks the invoice list of the main window in two ways: that a long name leaves the bottom of a
 * painted row intact, and that a list updated in place equals one read afresh. For the first,
 * paintRow draws two rows into images that are compared pixel by pixel. For the second, the
 * invoices are stored, a window is opened, one change is made, and shown() turns the list into
 * text to be compared with refilled(), which opens another window on the same file. The change
 * must be finished before that second window opens.
 */
#include "store/invoice_repository.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/invoices/main_window.h"
#include "ui/kit/theme.h"

#include <QAbstractItemDelegate>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTest>
#include <memory>

namespace {

// Draws one row off screen through the list's own delegate. Both rows are drawn at the origin in
// the same size, so their images can be compared directly.
QImage paintRow(QListWidget *list, int row, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels; without the fill, two equal rows could differ in places
    // the delegate does not paint.
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    // Takes palette and state from the viewport but sets no selection, so a highlighted row is
    // painted like any other.
    option.initFrom(list->viewport());
    option.widget = list;
    option.rect = QRect(QPoint(0, 0), size);
    option.font = list->font();
    option.fontMetrics = QFontMetrics(list->font());
    option.features |= QStyleOptionViewItem::WrapText;
    list->itemDelegate()->paint(&painter, option, list->model()->index(row, 0));
    return image;
}

// Number and supplier both follow from the argument, which keeps rows distinguishable; date and
// amounts are fixed, so they cannot cause a difference between lists.
InvoiceDraft invoice(const QString &number, InvoiceDirection direction = InvoiceDirection::Purchase)
{
    InvoiceDraft draft;
    draft.number = number;
    draft.supplier = QStringLiteral("Pala ") + number;
    draft.direction = direction;
    draft.date = QDate(2026, 3, 2);
    draft.dueDate = draft.date;
    draft.lines = {{"", "Letër", "copë", 1000, 10000, 0, 2000, "", ""}};
    return draft;
}

// Everything a row of the list shows and carries, row by row, and the highlight.
QStringList shown(MainWindow &window)
{
    // Besides the text it records the data stored with the item, the tooltip and the flags, so an
    // update that leaves any of these stale is noticed even when the row looks right.
    auto *list = window.findChild<QListWidget *>(QStringLiteral("drafts"));
    QStringList rows;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        rows << QStringLiteral("%1 | %2 | %3 | %4")
                    .arg(item->text(), item->data(Qt::UserRole).toString(), item->toolTip())
                    .arg(int(item->flags()));
    }
    // Only the number of highlighted rows is recorded, not which row it is.
    rows << QStringLiteral("highlight %1").arg(list->selectedItems().size());
    return rows;
}

// What a full read shows: a window opened afresh on the file, in the same direction.
QStringList refilled(const QString &path, bool sales)
{
    // The third argument chooses sales. The window is built anew and never shown, so nothing from
    // the window under test can carry over.
    MainWindow fresh(path, false, sales, false);
    return shown(fresh);
}

// Each value has its own branch in updatedListEqualsARefill, which makes that change and has the
// open window take it up.
enum class Change { SavedNew, SavedShown, SavedOlder, Posted, Reversed, SavedElsewhere, OtherDirection,
                    SwitchedAndBack, NewInvoice };

} // namespace

class InvoiceListTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void longNameKeepsTheTotalLine();
    void updatedListEqualsARefill_data();
    void updatedListEqualsARefill();
};

void InvoiceListTest::initTestCase()
{
    // Qt Test runs this slot before the others, so the rows are painted and measured with the
    // application's theme.
    applyVeltoraTheme();
}

// Rows share one height, so a name too long for the sidebar must not push the
// invoice's total out of its row: the last line looks the same as beside a short name.
void InvoiceListTest::longNameKeepsTheTotalLine()
{
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        // Both drafts have the same number and the same line, hence the same total. Only the name
        // differs, so any difference in the lower part of the row comes from its length.
        for (const QString &name : {QStringLiteral("Alfa"),
                                    QStringLiteral("Shoqëria Tregtare e Ndërtimit dhe Shërbimeve Elektrike Veriu sh.p.k.")}) {
            InvoiceDraft invoice;
            invoice.number = QStringLiteral("F-1");
            invoice.supplier = name;
            invoice.lines = {{"", "Letër", "copë", 1000, 12345, 0, 2000, "", ""}};
            store.save(invoice, {});
        }
    }
    MainWindow window(company.path(), false, false, false);
    window.resize(1440, 960);
    window.show();
    // The row size below is read from the laid-out view, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("drafts"));
    QVERIFY(list);
    QCOMPARE(list->count(), 2);
    // The draft saved last stands first: row 0 has the long name and row 1 the short one.
    QVERIFY(list->item(0)->text().contains(QStringLiteral("Shoqëria")));

    const QSize size = list->visualItemRect(list->item(0)).size();
    // Without a height both images would be empty and would compare as equal.
    QVERIFY2(size.height() > 0, "the row has no height");
    const QImage longName = paintRow(list, 0, size);
    const QImage shortName = paintRow(list, 1, size);
    // Where the bottom third starts, not its height. A row 60 pixels high gives 40, and pixel rows
    // 40 to 59 are compared.
    const int third = size.height() * 2 / 3;
    QCOMPARE(longName.copy(0, third, size.width(), size.height() - third),
             shortName.copy(0, third, size.width(), size.height() - third));
}

void InvoiceListTest::updatedListEqualsARefill_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("a new invoice saved in the editor") << Change::SavedNew;
    QTest::newRow("the shown invoice saved again") << Change::SavedShown;
    QTest::newRow("an older invoice saved moves to the top") << Change::SavedOlder;
    QTest::newRow("a posting changes a status") << Change::Posted;
    QTest::newRow("a reversal changes a status") << Change::Reversed;
    QTest::newRow("saves in another window of the file") << Change::SavedElsewhere;
    QTest::newRow("a sale saved while purchases are shown") << Change::OtherDirection;
    QTest::newRow("a switch to sales and back") << Change::SwitchedAndBack;
    QTest::newRow("a new invoice") << Change::NewInvoice;
}

// After each kind of change the list updated in place shows exactly what a window that
// reads the whole list afresh shows.
void InvoiceListTest::updatedListEqualsARefill()
{
    QFETCH(Change, change);
    testsupport::TempCompany company;
    // Holds BL-1 to BL-4 at positions 0 to 3; the branches below choose invoices by these
    // positions.
    std::vector<QString> ids;
    {
        InvoiceRepository store(company.path());
        for (const char *number : {"BL-1", "BL-2", "BL-3", "BL-4"}) {
            InvoiceDraft draft = invoice(QString::fromLatin1(number));
            ids.push_back(store.save(draft, {}));
        }
        InvoiceDraft sale = invoice(QStringLiteral("SH-1"), InvoiceDirection::Sale);
        store.save(sale, {});
        // BL-2 is posted in advance so that the reversal case has a posted invoice to reverse. The
        // sale above gives the other direction a row as well.
        InvoiceDraft posted = store.load(ids[1]);
        store.postInvoice(posted, PostingOptions());
    }
    auto window = std::make_unique<MainWindow>(company.path(), false, false, false);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // BL-4 is the invoice in the editor when the change begins, so SavedShown can edit it without
    // opening anything.
    window->openInvoiceById(ids[3]);
    auto *number = window->findChild<QLineEdit *>(QStringLiteral("invoiceNumber"));

    switch (change) {
    case Change::SavedNew:
        // The empty invoice comes first, so that BL-5 is saved as a new one and not over BL-4.
        window->newInvoice();
        window->display(invoice(QStringLiteral("BL-5")));
        QVERIFY(window->save());
        break;
    case Change::SavedShown:
        number->setText(QStringLiteral("BL-4a"));
        QVERIFY(window->save());
        break;
    case Change::SavedOlder:
        // Opens BL-1, the oldest, whose save has to move its row and not just rewrite it in place.
        window->openInvoiceById(ids[0]);
        number->setText(QStringLiteral("BL-1a"));
        QVERIFY(window->save());
        break;
    case Change::Posted: {
        // Posts BL-3 through a separate repository, so the window learns of it only through
        // refreshDrafts().
        InvoiceRepository store(company.path());
        store.postInvoice(store.load(ids[2]), PostingOptions());
        window->refreshDrafts();
        break;
    }
    case Change::Reversed: {
        InvoiceRepository store(company.path());
        // Reverses BL-2, posted during the setup, with a date one day after the invoice.
        store.reverseInvoice(ids[1], QDate(2026, 3, 3), QStringLiteral("Gabim"));
        window->refreshDrafts();
        break;
    }
    case Change::SavedElsewhere: {
        // Two changes at once from outside: BL-1 gets another supplier and BL-6 is added. Here
        // newInvoice() is the call after which the list must show both.
        InvoiceRepository store(company.path());
        InvoiceDraft older = store.load(ids[0]);
        older.supplier = QStringLiteral("Pala e re");
        store.save(older, {});
        InvoiceDraft another = invoice(QStringLiteral("BL-6"));
        store.save(another, {});
        window->newInvoice();
        break;
    }
    case Change::OtherDirection: {
        // The sale must not turn up among the purchases; the comparison of the sales list at the
        // end checks that it is found there.
        InvoiceRepository store(company.path());
        InvoiceDraft sale = invoice(QStringLiteral("SH-2"), InvoiceDirection::Sale);
        store.save(sale, {});
        window->refreshDrafts();
        break;
    }
    case Change::SwitchedAndBack:
        window->switchInvoiceDirection(InvoiceDirection::Sale);
        // Compared halfway too, since a fault in the sales list would no longer be visible after
        // switching back.
        QCOMPARE(shown(*window), refilled(company.path(), true));
        window->switchInvoiceDirection(InvoiceDirection::Purchase);
        break;
    case Change::NewInvoice:
        // Nothing is stored in this case; what may change is the highlight, which shown() records
        // in its last entry.
        window->newInvoice();
        break;
    }
    // The reference window is opened on the file after the change, so it reads the final state.
    QCOMPARE(shown(*window), refilled(company.path(), false));
    // The sales list, reached after the change, is up to date as well.
    window->switchInvoiceDirection(InvoiceDirection::Sale);
    // The reference is opened directly on sales. It holds SH-1 in each case, and SH-2 as well
    // after OtherDirection.
    QCOMPARE(shown(*window), refilled(company.path(), true));
}

VELTORA_TEST(InvoiceListTest)
#include "invoice_list_test.moc"
