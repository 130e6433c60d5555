/*
 * Drives the invoice main window through its widgets and compares what it shows with Albanian
 * texts and with what the store holds. A test makes its own temporary company, fills it through an
 * InvoiceRepository where it needs data, lets that repository go out of scope, and then opens a
 * window on the same file. Widgets are found by object name, so renaming one in the window breaks
 * the tests that look it up. An answer to a modal box has to be arranged before the key or click
 * that raises it, because that call does not return while the box waits.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/editor_typing.h"
#include "support/number_faults.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/invoices/invoice_model.h"
#include "ui/invoices/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <memory>

using testsupport::child;
using testsupport::clickItem;
using testsupport::listItem;
using testsupport::openWindow;
using testsupport::paperLine;
using testsupport::sample;
using testsupport::stateText;
using testsupport::typeIntoCell;
using testsupport::typePurchase;
using testsupport::typeText;

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so the result
// alone does not tell the two apart.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, which supplies its rows. A new test must therefore be a private slot, and its data slot
// must keep the exact name.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void frameHasItsSizeTitleAndDirection_data();
    void frameHasItsSizeTitleAndDirection();
    void enterOpensTheHighlightedInvoice();
    void switchingDirectionsShowsEachList();
    void listClickOnShownInvoiceAsksNothing();
    void sidebarOpensTheInventory();
    void clickedListKeepsTheArrows();
    void windowsNameTheirBooks();
    void foreignTriggersAreNamedOnce_data();
    void foreignTriggersAreNamedOnce();
    void damagedFileClosesTheBookUnasked();
};

void MainWindowTest::frameHasItsSizeTitleAndDirection_data()
{
    QTest::addColumn<bool>("sales");
    QTest::addColumn<QString>("title");
    // The title has three parts: program, view in the chosen direction, and file name. The last
    // part is the name without its folder, which is why a fixed text can match a temporary path.
    QTest::newRow("purchase start") << false << QStringLiteral("Veltora — Faturë blerjeje — company.sqlite");
    QTest::newRow("sales start") << true << QStringLiteral("Veltora — Faturë shitjeje — company.sqlite");
}

void MainWindowTest::frameHasItsSizeTitleAndDirection()
{
    QFETCH(bool, sales);
    QFETCH(QString, title);
    testsupport::TempCompany company;
    // The third argument picks the direction the window starts in; the row passes it straight
    // through, and the title, the checked button and the party label must all follow from it.
    MainWindow window(company.path(), false, sales, false);
    QCOMPARE(window.windowTitle(), title);
    QCOMPARE(window.size(), QSize(1440, 960));
    QCOMPARE(window.minimumSize(), QSize(1100, 760));
    QCOMPARE(child<QPushButton>(&window, "salesNav")->isChecked(), sales);
    QCOMPARE(child<QPushButton>(&window, "purchaseNav")->isChecked(), !sales);
    QCOMPARE(stateText(window), QStringLiteral("Draft i ri"));
    QCOMPARE(child<QLabel>(&window, "invoicePartyLabel")->text(),
             sales ? QStringLiteral("Klienti *") : QStringLiteral("Furnitori *"));
    auto *list = child<QListWidget>(&window, "drafts");
    // An empty list holds one placeholder row, so its count is 1 and not 0. The row carries no
    // item flags, which keeps it from being selected or opened like an invoice.
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(),
             QStringLiteral("Ende asnjë faturë.\nDraftet e ruajtura shfaqen këtu."));
    QCOMPARE(list->item(0)->flags(), Qt::NoItemFlags);
}

// Down, Down, Enter opens the invoice the highlight names, as a click does; over unsaved
// edits the question comes first, and Cancel keeps the shown invoice and its highlight.
void MainWindowTest::enterOpensTheHighlightedInvoice()
{
    testsupport::TempCompany company;
    {
        // The inner block ends the repository's life before the window opens the same file, so the
        // window reads the saved invoices afresh.
        InvoiceRepository store(company.path());
        for (const char *number : {"BL-1", "BL-2", "BL-3", "BL-4"}) {
            InvoiceDraft invoice = sample(QString::fromLatin1(number));
            store.save(invoice, {});
        }
    }
    auto window = openWindow(company.path());
    auto *list = child<QListWidget>(window.get(), "drafts");
    auto *number = child<QLineEdit>(window.get(), "invoiceNumber");
    list->setFocus(Qt::TabFocusReason);
    // The first Down starts from a list without a click in it, so the test makes no guess about
    // which row the two presses reach. It takes the id from the highlighted item and compares with
    // that from here on.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QListWidgetItem *chosen = list->currentItem();
    QVERIFY(chosen);
    const QString id = chosen->data(Qt::UserRole).toString();
    QTest::keyClick(list, Qt::Key_Return);
    // The expected number is loaded from the file by id through a separate repository, so the
    // check holds whatever order the list is sorted in.
    QCOMPARE(number->text(), InvoiceRepository(company.path()).load(id).number);
    QCOMPARE(list->currentItem()->data(Qt::UserRole).toString(), id);

    // Typing into a field leaves the invoice with unsaved edits, which is what makes the next
    // Enter ask first.
    typeText(child<QLineEdit>(window.get(), "invoiceSupplierAddress"), QStringLiteral("Berat"));
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
    // The highlight must really have left the open invoice here; otherwise the later check that
    // Cancel brings it back would pass without anything having moved.
    QVERIFY(list->currentItem()->data(Qt::UserRole).toString() != id);
    QString title;
    testsupport::answerMessageBox(QMessageBox::Cancel, &title);
    // Key_Enter is the keypad's key, while Key_Return above is the main one. Using both shows that
    // either opens the highlighted row.
    QTest::keyClick(list, Qt::Key_Enter);
    QCOMPARE(title, QStringLiteral("Ndryshime të paruajtura"));
    QCOMPARE(number->text(), InvoiceRepository(company.path()).load(id).number);
    QCOMPARE(child<QLineEdit>(window.get(), "invoiceSupplierAddress")->text(), QStringLiteral("Berat"));
    QCOMPARE(list->currentItem()->data(Qt::UserRole).toString(), id);
    // Qt keeps the current item and the selection apart, so putting back one does not put back the
    // other. After Cancel both must name the shown invoice.
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem *>{list->currentItem()});
    QCOMPARE(stateText(*window), QStringLiteral("Ndryshime të paruajtura"));
}

void MainWindowTest::switchingDirectionsShowsEachList()
{
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        InvoiceDraft purchase = sample(QStringLiteral("BL-7"));
        store.save(purchase, {});
    }
    auto window = openWindow(company.path());
    // Shows that the purchase is listed at the start, so its absence after the switch to sales
    // means something.
    QVERIFY(listItem(*window, QStringLiteral("BL-7")));

    child<QPushButton>(window.get(), "salesNav")->click();
    QCOMPARE(window->windowTitle(), QStringLiteral("Veltora — Faturë shitjeje — company.sqlite"));
    QVERIFY(child<QPushButton>(window.get(), "salesNav")->isChecked());
    QVERIFY(!child<QPushButton>(window.get(), "purchaseNav")->isChecked());
    QCOMPARE(child<QLabel>(window.get(), "invoiceTitle")->text(), QStringLiteral("Faturë shitjeje"));
    QCOMPARE(child<QLineEdit>(window.get(), "invoiceNumber")->placeholderText(),
             QStringLiteral("p.sh. SH-2026-001"));
    QVERIFY2(!listItem(*window, QStringLiteral("BL-7")), "a purchase is listed among sales");
    QVERIFY(listItem(*window, QStringLiteral("Ende asnjë faturë.")));

    // The direction already shown: nothing is asked and the typed number stays.
    typeText(child<QLineEdit>(window.get(), "invoiceNumber"), QStringLiteral("SH-1"));
    // No answer is arranged for this click, so a question would hold it. The number typed just
    // before is an unsaved edit, which a real switch would have asked about.
    child<QPushButton>(window.get(), "salesNav")->click();
    QCOMPARE(child<QLineEdit>(window.get(), "invoiceNumber")->text(), QStringLiteral("SH-1"));

    // SH-1 is still unsaved, so leaving sales asks. Discard lets the switch go on, and the
    // purchase form comes up with an empty number instead of carrying SH-1 over.
    testsupport::answerMessageBox(QMessageBox::Discard);
    child<QPushButton>(window.get(), "purchaseNav")->click();
    QCOMPARE(window->windowTitle(), QStringLiteral("Veltora — Faturë blerjeje — company.sqlite"));
    QVERIFY(child<QPushButton>(window.get(), "purchaseNav")->isChecked());
    QVERIFY(!child<QPushButton>(window.get(), "salesNav")->isChecked());
    QVERIFY(listItem(*window, QStringLiteral("BL-7")));
    QCOMPARE(child<QLineEdit>(window.get(), "invoiceNumber")->text(), QString());

    // A cancelled switch keeps the purchase, its edits and its checked button.
    typeText(child<QLineEdit>(window.get(), "invoiceNumber"), QStringLiteral("BL-8"));
    testsupport::answerMessageBox(QMessageBox::Cancel);
    // A checkable button changes its own state on a click, before the window has asked anything.
    // After Cancel the window must therefore set the buttons back, or salesNav would stay checked
    // over a purchase.
    child<QPushButton>(window.get(), "salesNav")->click();
    QCOMPARE(child<QLineEdit>(window.get(), "invoiceNumber")->text(), QStringLiteral("BL-8"));
    QVERIFY(child<QPushButton>(window.get(), "purchaseNav")->isChecked());
    QVERIFY(!child<QPushButton>(window.get(), "salesNav")->isChecked());
    QCOMPARE(window->windowTitle(), QStringLiteral("Veltora — Faturë blerjeje — company.sqlite"));
}

void MainWindowTest::listClickOnShownInvoiceAsksNothing()
{
    testsupport::TempCompany company;
    auto window = openWindow(company.path());
    typePurchase(*window, QStringLiteral("BL-4"));
    // Saving puts BL-4 in the list; the supplier typed afterwards is then the one unsaved edit.
    // The added text goes behind the saved name and gives the full name compared below.
    child<QPushButton>(window.get(), "saveDraft")->click();
    typeText(child<QLineEdit>(window.get(), "supplier"), QStringLiteral(" sh.p.k."));
    // A question box here would block the click; none may appear.
    clickItem(*window, listItem(*window, QStringLiteral("BL-4")));
    // Reloading the invoice from the store would have brought back the shorter name, so the longer
    // one proves that the click left the form alone.
    QCOMPARE(child<QLineEdit>(window.get(), "supplier")->text(), QStringLiteral("Furnitori A sh.p.k."));
    QCOMPARE(stateText(*window), QStringLiteral("Ndryshime të paruajtura"));
}

void MainWindowTest::sidebarOpensTheInventory()
{
    testsupport::TempCompany company;
    auto window = openWindow(company.path());
    QPushButton *inventory = nullptr;
    // The sidebar's buttons share one object name, so this one has to be told apart by its text.
    for (QPushButton *candidate : window->findChildren<QPushButton *>(QStringLiteral("sideButton")))
        if (candidate->text() == QLatin1String("Inventari"))
            inventory = candidate;
    QVERIFY2(inventory, "the sidebar has no Inventari");
    // The direction buttons stay checked to show the current view; this one opens a dialog over
    // the window and has no such state to keep.
    QVERIFY(!inventory->isCheckable());
    // Under "Financat": the next caption is the invoice list's.
    QLayout *column = child<QWidget>(window.get(), "sidebar")->layout();
    // Positions in the layout give the order on screen. The loop gathers the captions above the
    // button, so the last one gathered is the nearest above it.
    const int at = column->indexOf(inventory);
    QStringList captions;
    for (int i = 0; i < column->count(); ++i)
        if (auto *caption = qobject_cast<QLabel *>(column->itemAt(i)->widget()))
            if (i < at && caption->objectName() == QLatin1String("sideCaption"))
                captions << caption->text();
    QCOMPARE(captions.last(), QStringLiteral("Financat"));
    QLabel *next = nullptr;
    // Stops at the first label below the button. Other widgets and spacers give null from the cast
    // and are passed over; if no label follows, the comparison fails on an empty text instead of
    // following a null pointer.
    for (int i = at + 1; i < column->count() && !next; ++i)
        next = qobject_cast<QLabel *>(column->itemAt(i)->widget());
    QCOMPARE(next ? next->text() : QString(), QStringLiteral("Faturat"));
    QVERIFY(!inventory->icon().isNull());
    QString opened;
    // Registered before the click, and it closes the dialog itself. The title is read first and
    // compared right after click() returns, so the dialog must be shown and closed within that
    // call.
    testsupport::whenShown(QStringLiteral("inventoryDialog"), [&](QWidget *dialog) {
        opened = dialog->windowTitle();
        dialog->close();
    });
    inventory->click();
    QCOMPARE(opened, QStringLiteral("Veltora — Inventari"));
}

// A click opens the invoice and leaves the focus in the list: Down highlights the next one.
void MainWindowTest::clickedListKeepsTheArrows()
{
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        for (const char *number : {"BL-1", "BL-2", "BL-3"}) {
            InvoiceDraft invoice = sample(QString::fromLatin1(number));
            store.save(invoice, {});
        }
    }
    auto window = openWindow(company.path());
    auto *list = child<QListWidget>(window.get(), "drafts");
    // An item view takes its mouse events on the viewport, and visualItemRect gives viewport
    // coordinates, so the click goes there and not to the list widget itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    // Of BL-1, BL-2 and BL-3, saved in that order, the last is in row 0. Down therefore leads to
    // row 1, which is BL-2.
    QCOMPARE(child<QLineEdit>(window.get(), "invoiceNumber")->text(), QStringLiteral("BL-3"));
    QVERIFY(list->hasFocus());
    // The key goes to whichever widget has the focus, not to the list by name. Had opening the
    // invoice moved the focus into the form, the row would not change and the test would fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(list->currentRow(), 1);
    QVERIFY(list->item(1)->isSelected());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(child<QLineEdit>(window.get(), "invoiceNumber")->text(), QStringLiteral("BL-2"));
    QVERIFY(list->hasFocus());
}

// Two windows on two files tell their books apart in the title and the sidebar; the book
// in memory adds nothing.
void MainWindowTest::windowsNameTheirBooks()
{
    testsupport::TempCompany company;
    MainWindow shop(company.path(QStringLiteral("dyqani.sqlite")), false, false, false);
    // This file name carries an ampersand and something that looks like a tag, so any place that
    // reads it as rich text would show it wrongly.
    MainWindow restored(company.path(QStringLiteral("dyqani & <i>kopja.sqlite")), false, true, false);
    // SQLite keeps this database in memory, so there is no file name to add to the title or to the
    // storage caption.
    MainWindow demo(QStringLiteral(":memory:"), false, false, false);
    QCOMPARE(shop.windowTitle(), QStringLiteral("Veltora — Faturë blerjeje — dyqani.sqlite"));
    QCOMPARE(restored.windowTitle(), QStringLiteral("Veltora — Faturë shitjeje — dyqani & <i>kopja.sqlite"));
    QCOMPARE(demo.windowTitle(), QStringLiteral("Veltora — Faturë blerjeje"));
    shop.openHome();
    QCOMPARE(shop.windowTitle(), QStringLiteral("Veltora — Përmbledhje — dyqani.sqlite"));

    // The storage caption shares its object name with the section captions and is picked as the
    // last one found. A further caption added after it in the sidebar would be picked in its
    // place.
    auto storage = [](QWidget &window) {
        const QList<QLabel *> captions = window.findChildren<QLabel *>(QStringLiteral("sideCaption"));
        return captions.isEmpty() ? nullptr : captions.last();
    };
    QCOMPARE(storage(shop)->text(), QStringLiteral("Ruajtje lokale\ndyqani.sqlite"));
    QCOMPARE(storage(restored)->textFormat(), Qt::PlainText);
    const QString path = QDir::toNativeSeparators(company.path(QStringLiteral("dyqani & <i>kopja.sqlite")));
    // Unlike the label, which is set to plain text, the tooltip is built as rich text. The path
    // must then be escaped before it is wrapped, or the tag in the name would act as formatting.
    QCOMPARE(storage(restored)->toolTip(), QStringLiteral("<qt>") + path.toHtmlEscaped() + QStringLiteral("</qt>"));
    QCOMPARE(storage(demo)->text(), QStringLiteral("Ruajtje lokale"));
    QCOMPARE(storage(demo)->toolTip(), QString());
}

void MainWindowTest::foreignTriggersAreNamedOnce_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QString>("named"); // the names the notice gives; empty: no notice
    QTest::newRow("a sound book") << QStringList{} << QString();
    // The triggers are created with stamp_items first, yet the notice must name alter_entries
    // first: the names come in alphabetical order, not in the order of creation. Their bodies
    // change no data.
    QTest::newRow("two triggers of another tool")
        << QStringList{"CREATE TRIGGER stamp_items AFTER INSERT ON items BEGIN SELECT 1; END",
                       "CREATE TRIGGER alter_entries AFTER INSERT ON journal_entries BEGIN SELECT 1; END"}
        << "alter_entries, stamp_items";
}

// Named in a box over the shown window that waits for no answer; shown again, the window
// names them no more.
void MainWindowTest::foreignTriggersAreNamedOnce()
{
    QFETCH(QStringList, added);
    QFETCH(QString, named);
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    for (const QString &statement : added)
        QCOMPARE(company.exec(statement), QString());
    auto window = openWindow(company.path());
    const QList<QMessageBox *> boxes = window->findChildren<QMessageBox *>(QStringLiteral("foreignTriggers"));
    if (named.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        return;
    }
    QCOMPARE(boxes.size(), 1);
    QMessageBox *box = boxes.front();
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowModality(), Qt::NonModal);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // The text is matched up to the full stop and line break after the names, so a third trigger
    // in the list would make this fail.
    QVERIFY2(box->text().contains(QStringLiteral("nuk i njeh: ") + named + QStringLiteral(".\n")),
             qPrintable(box->text()));
    QVERIFY(!QApplication::activeModalWidget());
    box->close();
    // Posted deletions wait for the event loop, which does not run between these lines. Sending
    // them now removes the closed box, so that the search below can find only a box raised by the
    // second show.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->hide();
    window->show();
    QVERIFY(window->findChildren<QMessageBox *>(QStringLiteral("foreignTriggers")).isEmpty());
}

// The file's check runs while the window shows: a damaged page found then is told in the
// start-up failure's words, and the book closes without asking about the unsaved edit,
// which could not be saved to the file anyway. The file stays as it was.
void MainWindowTest::damagedFileClosesTheBookUnasked()
{
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        for (int i = 0; i < 20; ++i) {
            Supplier party;
            party.code = QStringLiteral("F-%1").arg(i);
            party.name = QStringLiteral("Furnitori");
            store.saveSupplier(party, false);
        }
    }
    QSqlQuery page(company.raw());
    QVERIFY(page.exec("SELECT (SELECT page_size FROM pragma_page_size()),"
                      "(SELECT rootpage FROM sqlite_master WHERE name='suppliers')") && page.next());
    // SQLite numbers its pages from 1, so page n starts at (n - 1) times the page size. With pages
    // of 4096 bytes and root page 5, the offset is 16384.
    const qint64 offset = (page.value(1).toLongLong() - 1) * page.value(0).toLongLong();
    const QByteArray damage(page.value(0).toInt(), char(0x5a));
    page.finish();
    // The query is finished first so that it no longer holds the connection; the connection is
    // then closed before the bytes are overwritten behind SQLite's back.
    company.raw().close();
    {
        QFile file(company.path());
        // ReadWrite keeps the existing content, where WriteOnly alone would cut the file to
        // nothing. One page is replaced in place and the file keeps its length.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(offset));
        file.write(damage);
    }
    // Read after the damage, since what must stay unchanged is the damaged file.
    const QByteArray before = fileBytes(company.path());

    {
        MainWindow window(company.path(), false, false, false);
        // The spy is attached before the window is shown, so a signal sent during show() is
        // counted too.
        QSignalSpy closed(&window, &MainWindow::bookClosed);
        window.markDirty();
        // The verdict arrives once the events run, however soon.
        QString title;
        const QString text = testsupport::answerDuring([&] {
            window.show();
            // wait() looks for a new signal and would time out if the book had already closed, so
            // the count is checked first. A failing QVERIFY returns from the lambda, not from the
            // test, and the checks below still run.
            QVERIFY(closed.count() == 1 || closed.wait());
        }, QMessageBox::Ok, &title);
        QCOMPARE(title, QStringLiteral("Veltora — gabim gjatë nisjes"));
        QCOMPARE(text, QStringLiteral("Skedari i librit është i dëmtuar dhe nuk u hap. Përdorni një kopje rezervë."));
        QCOMPARE(closed.count(), 1);
        QVERIFY(window.bookRefused());
        QVERIFY(!window.isVisible());
    }
    // Compared after the window is destroyed, so a write made while closing would show up as well.
    QVERIFY2(fileBytes(company.path()) == before, "the refused file changed");
}

VELTORA_TEST(MainWindowTest)
#include "main_window_test.moc"
