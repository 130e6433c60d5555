/*
 * Opens the program's windows one after another at several sizes and gathers a text for each thing
 * that is cut or has no room. The test is driven by rows that pair a check function with a size.
 * The book is written once before the first row, and each row works on its own copy of that file.
 * A check opens its window, sizes it before measuring, and returns its problems; an empty text
 * means nothing was wrong. Modal windows are awaited before the call that opens them, since that
 * call comes back only when they have closed.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/goods_fixture.h"
#include "support/layout_check.h"
#include "support/portal_book.h"
#include "support/posting_fixture.h"
#include "support/test_registry.h"
#include "support/window_watch.h"
#include "support/work.h"
#include "ui/money/bank_dialog.h"
#include "ui/company/company_dialog.h"
#include "ui/invoices/evidence_dialog.h"
#include "ui/invoices/external_invoice_dialog.h"
#include "ui/stock/inventory_dialog.h"
#include "ui/company/invoice_import_dialog.h"
#include "ui/parties/item_catalogue.h"
#include "ui/ledger/ledger_dialog.h"
#include "ui/invoices/main_window.h"
#include "ui/money/workspace.h"
#include "ui/money/payment_dialog.h"
#include "ui/company/period_dialog.h"
#include "ui/kit/report_view.h"
#include "ui/reports/report_windows.h"
#include "ui/company/setup_wizard.h"
#include "ui/parties/party_register.h"
#include "ui/kit/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QWizard>
#include <functional>
#include <memory>

using testsupport::atLeast;
using testsupport::cellEditor;
using testsupport::child;
using testsupport::roomFor;
using testsupport::showBusy;

namespace {

// The sizes each window is checked at: the one it opens at, the smallest it lets itself be
// made, and a small screen's.
enum class At { First, Least, Small, FullHd };

// The size passed in matters only for First, which gives it back unchanged; Small is 1100x760
// whatever the window opened at.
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
    // Reached only by a value outside the enumerators, which is then treated like First.
    return first;
}

// Shows the window at the size: a problem when it cannot be made that size, or, at its
// least size, not as small as a small screen.
QString showAt(QWidget &window, At at)
{
    // For First this is the size the window has now, so a second call after its content has
    // changed keeps the present size and does not go back to the opening one.
    const QSize wanted = sizeFor(at, window.size());
    testsupport::showAt(window, wanted);
    // At Least the request is 1x1, which no window can meet, so the result is held against
    // 1100x760 instead. A window that stops at 900x700 passes, one that stops at 1200x700 is
    // reported.
    const QSize room = at == At::Least ? sizeFor(At::Small, wanted) : wanted;
    if (window.width() > room.width() || window.height() > room.height())
        return QStringLiteral("%1 is %2x%3, larger than %4x%5")
            .arg(window.objectName())
            .arg(window.width()).arg(window.height()).arg(room.width()).arg(room.height());
    // Only a window larger than its room is a problem. The empty text returned here still lands in
    // the callers' lists and is dropped in nothingIsCut.
    return {};
}

// The default of 250 letters is also what suppliers() and items() look for when they pick the long
// entry, so the three places have to change together.
QString longName(QChar letter, int length = 250)
{
    return QString(length, letter);
}

// The window at the size with its texts, buttons and inputs whole, and room in each named
// table for its rows.
QStringList whole(QWidget &window, At at, const QList<std::pair<const char *, int>> &tables = {})
{
    // The window is sized first and measured afterwards, since what gets cut depends on the size
    // it really took.
    QStringList problems{showAt(window, at)};
    problems << testsupport::cutWidgets(&window);
    for (const auto &[name, rows] : tables)
        problems << roomFor(child<QTableView>(&window, name), rows);
    return problems;
}

// A company file with what the windows show, written once for every case: a supplier of
// eight posted purchases, a party, an item and a warehouse of long names, a product sold
// and issued, a purchase of goods not yet received and partly paid, and the books closed
// through March, so that the dialogs writing a dated row show the closed date under it.
struct Written {
    // The order matters: goods are received before the sale issues them, the purchase exists
    // before it is paid, and the period is closed last, after the March rows it covers are in.
    Written()
    {
        InvoiceRepository store(folder.path()); // closed before any case copies the file
        // Numbers B-0 to B-7 with prices 10000 to 10007, so that the eight purchases differ in
        // both.
        for (int i = 0; i < 8; ++i)
            testsupport::postSaved(store, testsupport::savedInvoice(store, InvoiceDirection::Purchase,
                                                                    QStringLiteral("B-%1").arg(i), QDate(2024, 3, 1),
                                                                    {testsupport::invoiceLine(1000, 10000 + i, 0)}));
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
        const Item product = testsupport::savedItem(store, QStringLiteral("P"));
        const Warehouse main = testsupport::savedWarehouse(store, QStringLiteral("M"));
        testsupport::receiveStock(store, product, main, 10000, 5000, QDate(2024, 3, 1));
        // Only the ids of the sale and the purchase are kept. Each Book loads the invoices again
        // from its own copy of the file, where the ids are the same.
        sale = testsupport::goodsSale(store, QStringLiteral("SH-1"), QDate(2024, 3, 2),
                                      {testsupport::itemLine(product, 2000, 10000, 2000),
                                       testsupport::itemLine(product, 1000, 10000, 2000)})
                   .id;
        // Issuing the sale's goods here is what makes the goods window offer a reversal in
        // goodsReversal().
        store.fulfillInvoice(sale, main.id, QDate(2024, 3, 2));
        Warehouse far{QString(), QStringLiteral("F"), longName(QLatin1Char('F'), 120)};
        store.addWarehouse(far);
        purchase = testsupport::goodsPurchase(store, QStringLiteral("BM-1"), QDate(2024, 3, 3),
                                              {testsupport::itemLine(product, 1000, 5000, 2000)}, true)
                       .id;
        // Dated today, which is after the closed March. This single payment is the one that
        // paymentReversal() takes from the front of the list.
        store.recordPayment(purchase, 1000, QStringLiteral("1100"), QDate::currentDate(), QString(), 0);
        store.closePeriod(store.reviewPeriod(QDate(2024, 3, 31), {}, {}), QStringLiteral("Mbyllja e marsit"), true);
    }

    testsupport::TempCompany folder;
    QString sale;
    QString purchase;
};

// A copy of the written book for one case.
struct Book {
    // The members are built in the order they are declared below: the folder, the store on the
    // copied file, then the two invoices read from that store. Moving store above company would
    // have copied() use a folder that is not built yet.
    explicit Book(const Written &written)
        : store(copied(written, company)), sale(store.load(written.sale)), purchase(store.load(written.purchase))
    {
    }

    static QString copied(const Written &written, const testsupport::TempCompany &to)
    {
        // QFile::copy does not overwrite and returns false when the target exists. Without the
        // file no case could run, so the whole test program stops here.
        if (!QFile::copy(written.folder.path(), to.path()))
            qFatal("the written book was not copied");
        return to.path();
    }

    testsupport::TempCompany company;
    InvoiceRepository store;
    InvoiceDraft sale;
    InvoiceDraft purchase; // of goods, not yet received, partly paid
};

using Check = std::function<QStringList(Book &, At)>;

// Runs `body` on the modal window that `open` shows, found by its title (a name with a
// blank) or its object name.
QStringList onModal(const QString &name, const std::function<void()> &open, const std::function<QStringList(QDialog &)> &body)
{
    // Filled through a reference by run while open() is still under way, and returned once open()
    // is back.
    QStringList problems;
    // Tells a window without problems from one that never appeared. Without it, both would come
    // back as an empty list and the case would pass.
    bool ran = false;
    auto run = [&](QDialog &dialog) { problems = body(dialog); };
    // "Lëvizje stoku" has a blank and is looked for by title, "cashRegister" has none and is
    // looked for by object name. A title of one word would therefore be taken for an object name.
    if (name.contains(QLatin1Char(' ')))
        testsupport::runTitled(name, run, &ran);
    else
        testsupport::runShown(name, run, &ran);
    // Called only after the watcher is in place: a modal window holds this call until it is
    // closed, so nothing after this line could reach it.
    open();
    if (!ran)
        problems << name + QStringLiteral(" did not open");
    return problems;
}

QStringList mainWindow(Book &book, At at)
{
    // The window opens the same copied file that book.store has open, so what either one saves
    // belongs to this case alone.
    MainWindow window(book.company.path(), false, false, false);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {QStringLiteral("the window was not shown")};
    QStringList problems{showAt(window, at)};
    QWidget *sidebar = child<QWidget>(&window, "sidebar");
    // Only the buttons and labels lying directly in the sidebar are looked at; plain containers
    // and what they hold are passed over.
    for (QWidget *widget : sidebar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLabel *>(widget))
            problems << testsupport::unseen(widget);
    // Six drafts have to fit at 1920x1080, three at each of the other sizes.
    problems << atLeast(child<QListWidget>(&window, "drafts"), at == At::FullHd ? 6 : 3);
    // A line's cell editor in the invoice lines.
    window.openInvoiceById(book.store.list().back().id);
    auto *lines = child<QTableView>(&window, "invoiceLines");
    // Enabled by hand so that a line can be added whatever state the opened invoice is in; a click
    // on a disabled button would do nothing.
    window.findChild<QWidget *>(QStringLiteral("addLine"))->setEnabled(true);
    QMetaObject::invokeMethod(child<QAbstractButton>(&window, "addLine"), "click");
    // Lets the new line and its editor be created and laid out before the editor is looked for.
    QApplication::processEvents();
    if (auto *editor = lines->viewport()->findChild<QLineEdit *>())
        problems << testsupport::unseen(editor);
    return problems;
}

QStringList posting(Book &book, At at)
{
    // The three lines give the per-line review three rows. The invoice is saved to this case's
    // copy and is not posted, since the dialog is only looked at.
    const InvoiceDraft invoice = testsupport::savedInvoice(
        book.store, InvoiceDirection::Purchase, QStringLiteral("P-1"), QDate(2024, 3, 1),
        {testsupport::invoiceLine(1000, 10000, 2000), testsupport::invoiceLine(1000, 5000, 2000),
         testsupport::invoiceLine(1000, 5000, 2000)});
    PostingDialog dialog(book.store, invoice, nullptr);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return {QStringLiteral("the dialog was not shown")};
    child<QCheckBox>(&dialog, "recoverVat")->setChecked(true); // three journal lines
    // The dialog is measured twice, here with the simple choice and again below with the per-line
    // review open, because the second form takes more height.
    QStringList problems{showAt(dialog, at)};
    problems << testsupport::cutWidgets(&dialog);
    auto *preview = child<QTableWidget>(&dialog, "postingPreview");
    // The room for three rows is worth checking only if the preview really has three, so the count
    // is checked on its own.
    if (preview->rowCount() != 3)
        problems << QStringLiteral("the preview has %1 lines").arg(preview->rowCount());
    problems << atLeast(preview, 3);
    // The per-line review, the window at its fullest.
    child<QCheckBox>(&dialog, "customVatRecovery")->setChecked(true);
    // Sized again because ticking the box can raise the dialog's minimum and make it grow past the
    // size it was given before.
    problems << showAt(dialog, at);
    problems << testsupport::cutWidgets(&dialog);
    problems << atLeast(preview, 3);
    auto *rates = child<QTableWidget>(&dialog, "vatRecoveryLines");
    // Opens the editor of column 2 in each row, where a rate would be typed, as an editor can be
    // cut though its cell is not.
    for (int row = 0; row < rates->rowCount(); ++row)
        problems << cellEditor(rates, rates->model()->index(row, 2));
    return problems;
}

QStringList returns(Book &book, At at)
{
    MainWindow window(book.company.path(), false, true, false);
    window.openInvoiceById(book.sale.id);
    window.show();
    // The handler is called directly on the opened sale, so this case does not depend on where the
    // button for it sits.
    return onModal(QStringLiteral("Veltora - Kthime dhe nota krediti"), [&] { window.handleReturn(); },
                   [at](QDialog &dialog) {
                       QStringList problems = whole(dialog, at);
                       // The sale has two lines, so the quantity fields are searched for as a
                       // list; asking for a single child would measure only one.
                       for (QLineEdit *quantity : dialog.findChildren<QLineEdit *>(QStringLiteral("returnQuantity")))
                           problems << testsupport::unseen(quantity);
                       return problems;
                   });
}

QStringList cashRegister(Book &book, At at)
{
    return onModal(QStringLiteral("cashRegister"), [&] { showCashRegister(book.store, nullptr, QStringLiteral("1100")); },
                   [at](QDialog &dialog) {
                       QStringList problems = whole(dialog, at);
                       auto *kind = child<QComboBox>(&dialog, "cashEntryKind");
                       // The party field is known by its data and not by its name: its first entry
                       // begins with "name:". Choosing that entry gives the settlement table a
                       // party before its room is checked.
                       for (QComboBox *party : dialog.findChildren<QComboBox *>())
                           if (party->count() > 0 && party->itemData(0).toString().startsWith(QStringLiteral("name:")))
                               party->setCurrentIndex(0);
                       QApplication::processEvents();
                       problems << atLeast(child<QTableView>(&dialog, "settlementAllocations"), 3);
                       testsupport::Boxes boxes; // the question before the entry begun is dropped
                       // The answer must be ready before the kind is changed, because the question
                       // comes up during that change and would otherwise wait for a user.
                       boxes.answer(QMessageBox::Discard);
                       kind->setCurrentIndex(3); // a direct expense: its split rows
                       QApplication::processEvents();
                       auto *splits = child<QTableWidget>(&dialog, "expenseAllocations");
                       problems << atLeast(splits, 1);
                       // The index of row 0 is valid only when a row exists, so the editors are
                       // opened only then.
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
        // The first report is allowed to finish before the busy text is put up, so that the end of
        // the real work cannot take it away before the window is measured.
        testsupport::waitForWork(&dialog);
        showBusy(&dialog, QStringLiteral("Po përgatitet raporti…"));
        QStringList problems = whole(dialog, at, {{"reportTable", 3}});
        auto *kinds = child<QListWidget>(&dialog, "reportDirectory");
        // The directory has to show its whole list of reports without scrolling, so the number
        // asked for is its own count and grows with each report added.
        problems << atLeast(kinds, kinds->count());
        return problems;
    });
}

QStringList suppliers(Book &book, At at)
{
    SupplierDialog dialog(book.store, true, nullptr, false);
    // The party is found by the length of its name and opened for editing before the dialog is
    // shown, so the first layout already holds the long text.
    for (const Supplier &party : book.store.suppliers(QString(), false))
        if (party.name.size() == 250)
            dialog.editSupplier(party.id);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return {QStringLiteral("the dialog was not shown")};
    return whole(dialog, at);
}

QStringList items(Book &book, At at)
{
    ItemDialog dialog(book.store, true, nullptr, false);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return {QStringLiteral("the dialog was not shown")};
    auto *list = child<QTableWidget>(&dialog, "itemTable");
    // Column 1 holds the name. Making the row current is what should bring the item into the form
    // on the same dialog.
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->item(row, 1)->text().size() == 250)
            list->setCurrentCell(row, 1);
    QStringList problems = whole(dialog, at);
    // Without this check a selection that did not reach the form would leave a short item there,
    // and the case would pass without having measured the long one.
    if (child<QLineEdit>(&dialog, "itemName")->text().size() != 250)
        problems << QStringLiteral("the long item is not shown");
    return problems;
}

QStringList evidence(Book &book, At at)
{
    const EvidenceTarget target{QStringLiteral("invoice"), book.sale.id};
    return onModal(QStringLiteral("evidenceDialog"), [&] { showEvidence(book.store, target, nullptr); },
                   [at](QDialog &dialog) { return whole(dialog, at, {{"evidenceTable", 3}}); });
}

// The import window with a book of `invoices` read, for a company of a long name.
QStringList withBook(Book &book, int invoices, const std::function<QStringList(QDialog &)> &body)
{
    // The profile is saved before the import window opens, so the window is built with the long
    // company name already in the book.
    book.store.saveCompanyProfile(
        CompanyProfile{longName(QLatin1Char('K'), 160), QStringLiteral("K11111111A"), QString(), QString(), QString()});
    const QString file = book.company.write(QStringLiteral("blerjet.csv"), testsupport::portal::purchases(invoices));
    return onModal(QStringLiteral("invoiceImportDialog"), [&] { showInvoiceImport(book.store, nullptr); },
                   [&](QDialog &dialog) {
                       // The path is typed into the field, which avoids the file dialog. The body
                       // runs only after the reading has ended and the preview is filled.
                       child<QLineEdit>(&dialog, "importCsvPath")->setText(file);
                       child<QPushButton>(&dialog, "loadImportCsv")->click();
                       testsupport::waitForWork(&dialog);
                       return body(dialog);
                   });
}

QStringList import(Book &book, At at)
{
    return withBook(book, 3, [at](QDialog &dialog) {
        // A busy line takes space of its own, so the window is measured while it shows one.
        showBusy(&dialog, QStringLiteral("Po kontrollohen faturat e zgjedhura…"));
        return whole(dialog, at, {{"importPreview", 3}});
    });
}

QStringList importLines(Book &book, At at)
{
    return withBook(book, 1, [at](QDialog &window) {
        // The row is selected before the button is clicked, since completing works on the chosen
        // row.
        child<QTableWidget>(&window, "importPreview")->selectRow(0);
        // The inner window's problems are returned through withBook's outer window, so a fault
        // found in either one reaches the test.
        return onModal(QStringLiteral("importLinesDialog"),
                       [&] { child<QPushButton>(&window, "completeImportRow")->click(); },
                       [at](QDialog &dialog) {
                           // A line is added first because the editors below need a row 0 to open
                           // in.
                           child<QPushButton>(&dialog, "addImportLine")->click();
                           QStringList problems = whole(dialog, at, {{"importLineTable", 3}});
                           auto *lines = child<QTableView>(&dialog, "importLineTable");
                           for (int column : {1, 6}) // the description and the last column typed in
                               problems << cellEditor(lines, lines->model()->index(0, column));
                           return problems;
                       });
    });
}

QStringList forecast(Book &book, At at)
{
    return onModal(QStringLiteral("Veltora — Parashikimi i likuiditetit"),
                   [&] { showCashForecast(book.store, nullptr); },
                   [at](QDialog &dialog) { return whole(dialog, at, {{"forecastRows", 3}}); });
}

QStringList company(Book &book, At at)
{
    // The busy text is one of the restore, put up without starting a restore, so the file stays as
    // it was.
    return onModal(QStringLiteral("companySettings"), [&] { showCompanySettings(book.store, nullptr); },
                   [at](QDialog &dialog) {
                       showBusy(&dialog, QStringLiteral("Po rikthehet dhe kontrollohet kopja…"));
                       return whole(dialog, at);
                   });
}

QStringList periods(Book &book, At at)
{
    return onModal(QStringLiteral("periodClosingDialog"), [&] { showPeriodClosing(book.store, nullptr); },
                   [at](QDialog &dialog) {
                       // The window checks the books as it opens. That has to end first, or it
                       // could replace the busy text set on the next line.
                       testsupport::waitForWork(&dialog);
                       showBusy(&dialog, QStringLiteral("Po kontrollohen librat deri më 31.12.2026…"));
                       return whole(dialog, at, {{"periodChecks", 3}, {"periodHistory", 2}});
                   });
}

// whole() on every page of the window's tabs; each named table is checked on its page.
QStringList everyTab(QDialog &dialog, At at, const QList<std::pair<const char *, int>> &tables)
{
    QStringList problems{showAt(dialog, at)};
    // The names of tables not yet met on a visible page. A name is taken out when its table is
    // measured, and what remains at the end is reported.
    QStringList unseen;
    for (const auto &[name, rows] : tables)
        unseen << QString::fromUtf8(name);
    for (QTabWidget *tabs : dialog.findChildren<QTabWidget *>())
        for (int page = 0; page < tabs->count(); ++page) {
            // A page that is not the current one is hidden and not laid out, so each page is
            // brought up and its events are run before it is measured.
            tabs->setCurrentIndex(page);
            QApplication::processEvents();
            problems << testsupport::cutWidgets(&dialog);
            for (const auto &[name, rows] : tables) {
                auto *view = child<QTableView>(&dialog, name);
                // The visibility test comes first, so a name is removed only when its table can be
                // seen. removeAll gives the number removed: 1 the first time, 0 after that, so a
                // table seen on several pages is measured once.
                if (view && view->isVisible() && unseen.removeAll(view->objectName()))
                    problems << roomFor(view, rows);
            }
        }
    // Catches a table that was asked for and never became visible; otherwise it would go
    // unmeasured without a word.
    for (const QString &name : unseen)
        problems << name + QStringLiteral(" is on no page");
    return problems;
}

// Runs `check` on the dialog once it is shown.
QStringList shown(QDialog &dialog, const std::function<QStringList(QDialog &)> &check)
{
    // For dialogs the case builds itself and shows without blocking, so the check runs straight
    // after and needs no watcher as in onModal.
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return {QStringLiteral("%1 was not shown").arg(dialog.objectName())};
    return check(dialog);
}

QStringList ledgerWindow(Book &book, At at)
{
    LedgerDialog dialog(book.store, nullptr);
    return shown(dialog, [at](QDialog &window) {
        // An entry is selected first so that the details table has its lines to show when its room
        // is checked.
        child<QTableView>(&window, "journalEntries")->selectRow(0);
        return everyTab(window, at,
                        {{"journalEntries", 3}, {"journalDetails", 2}, {"trialBalance", 3}, {"accountChart", 3}});
    });
}

QStringList newAccount(Book &book, At at)
{
    // The ledger is never shown; it only serves to open the account dialog, which is what gets
    // measured.
    LedgerDialog ledger(book.store, nullptr);
    return onModal(QStringLiteral("newAccountDialog"), [&] { ledger.addAccount(); },
                   [at](QDialog &dialog) { return whole(dialog, at); });
}

QStringList vatReview(Book &book, At at)
{
    // The purchase has a single line, so room for one row is enough here.
    return onModal(QStringLiteral("savedPurchaseVatReview"),
                   [&] { showPurchaseVatReview(book.store, book.purchase.id, nullptr); },
                   [at](QDialog &dialog) { return whole(dialog, at, {{"savedVatLines", 1}}); });
}

QStringList reversal(Book &book, At at)
{
    // The posting is dereferenced without a test, so the purchase in the written book has to stay
    // a posted one.
    ReversalDialog dialog(book.store, *book.store.invoicePosting(book.purchase.id), nullptr);
    return shown(dialog, [at](QDialog &window) { return whole(window, at, {{"reversalPreview", 3}}); });
}

QStringList paymentsRegister(Book &book, At at)
{
    PaymentsDialog dialog(book.store, book.purchase.id, nullptr, InvoiceDirection::Purchase);
    return shown(dialog, [at](QDialog &window) {
        return everyTab(window, at, {{"payableInvoices", 3}, {"paymentHistory", 3}});
    });
}

QStringList payment(Book &book, At at)
{
    // The purchase is only partly paid, so there is still an amount for the dialog to propose and
    // two lines for its preview.
    const InvoiceDraft invoice = book.store.load(book.purchase.id);
    PaymentDialog dialog(book.store, invoice, nullptr);
    return shown(dialog, [at](QDialog &window) { return whole(window, at, {{"paymentPreview", 2}}); });
}

QStringList paymentReversal(Book &book, At at)
{
    // front() needs at least one payment, which is the one Written recorded. The reversal is given
    // the same date as that payment.
    const Payment paid = book.store.payments(book.purchase.id).front();
    PaymentReversalDialog dialog(book.store, paid, paid.date, nullptr);
    return shown(dialog, [at](QDialog &window) { return whole(window, at, {{"paymentReversalPreview", 2}}); });
}

QStringList inventory(Book &book, At at)
{
    InventoryDialog dialog(book.store, nullptr);
    return shown(dialog, [at](QDialog &window) {
        return everyTab(window, at, {{"stockBalances", 3}, {"stockHistory", 3}, {"warehouseList", 3}});
    });
}

QStringList newWarehouse(Book &book, At at)
{
    InventoryDialog inventory(book.store, nullptr);
    return onModal(QStringLiteral("Magazinë e re"), [&] { inventory.addWarehouse(); },
                   [at](QDialog &dialog) { return whole(dialog, at); });
}

QStringList stockMovement(Book &book, At at)
{
    InventoryDialog inventory(book.store, nullptr);
    return onModal(QStringLiteral("Lëvizje stoku"), [&] { inventory.addMovement(); }, [at](QDialog &dialog) {
        // The product of the long name, in the field the form has for it.
        auto *product = child<QComboBox>(&dialog, "stockItem");
        // The entry is matched by a part of its text, so it is found even if the list puts a code
        // beside the name.
        product->setCurrentIndex(product->findText(longName(QLatin1Char('W')), Qt::MatchContains));
        child<QComboBox>(&dialog, "stockAction")->setCurrentIndex(3);
        return whole(dialog, at);
    });
}

// The goods window of an invoice opened in the editor: a receipt, or a reversal of an issue.
QStringList goods(Book &book, At at, const InvoiceDraft &invoice, const QString &title)
{
    // One handler opens either window, depending on how far the invoice's goods have come. The
    // title passed in says which is expected, and the other one would be reported as not opened.
    MainWindow window(book.company.path(), false, false, false);
    window.openInvoiceById(invoice.id);
    return onModal(title, [&] { window.handleInvoiceStock(); }, [at](QDialog &dialog) { return whole(dialog, at); });
}

QStringList goodsReceipt(Book &book, At at)
{
    // This purchase has not received its goods yet, so a receipt is what the handler offers.
    return goods(book, at, book.purchase, QStringLiteral("Prano mallrat"));
}

QStringList goodsReversal(Book &book, At at)
{
    // The sale's goods were issued when the book was written, so the same handler offers to
    // reverse that.
    return goods(book, at, book.sale, QStringLiteral("Storno lëvizjen e stokut"));
}

QStringList planner(Book &book, At at)
{
    return onModal(QStringLiteral("duePlanner"), [&] { showDuePlanner(book.store, nullptr, {}, -1, false); },
                   [at](QDialog &dialog) { return whole(dialog, at, {{"dueRows", 3}, {"scheduleRows", 2}}); });
}

QStringList planEditor(Book &book, At at)
{
    // Two windows deep: the planner opens first, and its body then waits for the schedule window
    // that its own button opens.
    return onModal(QStringLiteral("duePlanner"), [&] { showDuePlanner(book.store, nullptr, {}, -1, false); },
                   [at](QDialog &planner) {
                       return onModal(QStringLiteral("recurringSchedule"),
                                      [&] { child<QPushButton>(&planner, "newRecurringSchedule")->click(); },
                                      [at](QDialog &dialog) {
                                          // The splits are optional and start out absent, so one
                                          // is added to have a row whose editor can be opened.
                                          testsupport::buttonWithText(&dialog, QStringLiteral("+ Ndarje opsionale"))
                                              ->click();
                                          QStringList problems = whole(dialog, at);
                                          auto *splits = dialog.findChild<QTableWidget *>();
                                          problems << roomFor(splits, 2);
                                          problems << cellEditor(splits, splits->model()->index(0, 1));
                                          return problems;
                                      });
                   });
}

QStringList planHistory(Book &book, At at)
{
    return onModal(QStringLiteral("duePlanner"), [&] { showDuePlanner(book.store, nullptr, {}, -1, false); },
                   [at](QDialog &planner) {
                       // The button's text ends in an ellipsis and the window's title does not, so
                       // the two are kept as separate strings.
                       const QString opens = QStringLiteral("Historiku i planeve…");
                       return onModal(QStringLiteral("Historiku i planeve"),
                                      [&] { testsupport::buttonWithText(&planner, opens)->click(); },
                                      [at](QDialog &dialog) {
                                          QStringList problems = whole(dialog, at);
                                          problems << roomFor(dialog.findChild<QTableView *>(), 3);
                                          return problems;
                                      });
                   });
}

// A window the cash register opens from the button with this text.
QStringList fromRegister(const QString &button, const QString &title, Book &book,
                         const std::function<QStringList(QDialog &)> &check,
                         const std::function<void(QDialog &)> &prepare = {})
{
    return onModal(QStringLiteral("cashRegister"),
                   [&] { showCashRegister(book.store, nullptr, QStringLiteral("1100")); },
                   [&](QDialog &cash) {
                       // Runs on the register before its button is clicked, for windows that
                       // depend on what was entered there. It may be left out, and calling an
                       // empty std::function would throw, hence the test.
                       if (prepare)
                           prepare(cash);
                       return onModal(title, [&] { testsupport::buttonWithText(&cash, button)->click(); }, check);
                   });
}

QStringList cashAccounts(Book &book, At at)
{
    return fromRegister(QStringLiteral("Llogaritë…"), QStringLiteral("Llogaritë e arkës dhe bankës"), book,
                        [at](QDialog &dialog) {
                            QStringList problems = whole(dialog, at);
                            problems << roomFor(dialog.findChild<QTableView *>(), 3);
                            return problems;
                        });
}

QStringList entryView(Book &book, At at)
{
    return fromRegister(
        QStringLiteral("Shiko regjistrimin…"), QStringLiteral("Paraqitja e regjistrimit"), book,
        [at](QDialog &dialog) {
            QStringList problems = whole(dialog, at);
            problems << roomFor(dialog.findChild<QTableView *>(), 2);
            return problems;
        },
        [](QDialog &cash) {
            // The entry has to be filled in before it can be viewed: the kind is chosen first,
            // then a reference and an amount are given, so that the view has two lines to show.
            child<QComboBox>(&cash, "cashEntryKind")->setCurrentIndex(2); // a transfer
            child<QLineEdit>(&cash, "cashEntryReference")->setText(QStringLiteral("T-1"));
            child<QLineEdit>(&cash, "cashEntryAmount")->setText(QStringLiteral("100"));
        });
}

QStringList bank(Book &book, At at)
{
    return onModal(QStringLiteral("bankReconciliation"), [&] { showBankReconciliation(book.store, nullptr); },
                   [at](QDialog &dialog) {
                       showBusy(&dialog, QStringLiteral("Po lexohet ekstrakti dhe po kontrollohen rreshtat…"));
                       return whole(dialog, at, {{"bankStatement", 3}, {"bankBook", 3}});
                   });
}

QStringList duplicates(Book &book, At at)
{
    InvoiceDuplicateCheck check;
    // One candidate for each invoice in the book, ten with the eight purchases, the sale and the
    // goods purchase. That is more than the three rows asked for, and each carries a name of 250
    // letters.
    for (const DraftSummary &invoice : book.store.list())
        check.candidates.push_back({invoice.id, invoice.number, longName(QLatin1Char('D')), invoice.status,
                                    QStringLiteral("I njëjti numër, datë dhe total"), invoice.date, invoice.total,
                                    false});
    check.signature = QStringLiteral("nënshkrimi");
    InvoiceDuplicateDecision decision;
    return onModal(QStringLiteral("invoiceDuplicateDialog"),
                   [&] { reviewInvoiceDuplicates(book.store, check, decision, nullptr, true); },
                   [at](QDialog &dialog) { return whole(dialog, at, {{"invoiceDuplicateRows", 3}}); });
}

QStringList references(Book &book, At at)
{
    InvoiceDraft invoice = testsupport::savedInvoice(book.store, InvoiceDirection::Purchase, QStringLiteral("R-1"),
                                                     QDate(2024, 4, 2), {testsupport::invoiceLine(1000, 5000, 2000)});
    // Set on the invoice in memory after it was saved, so the long reference shows in the dialog
    // while the file does not hold it.
    invoice.externalOriginalNivf = longName(QLatin1Char('N'), 60);
    return onModal(QStringLiteral("externalInvoiceDialog"),
                   [&] { editExternalInvoiceReferences(book.store, invoice, nullptr); },
                   [at](QDialog &dialog) { return whole(dialog, at); });
}

QStringList setup(Book &book, At at)
{
    // An ini file beside the temporary company, so the wizard writes there and not into the
    // settings of whoever runs the test.
    QSettings settings(book.company.path() + QStringLiteral(".ini"), QSettings::IniFormat);
    // The licence text is 200 short lines, long enough to need scrolling on its page.
    return onModal(QStringLiteral("applicationSetupWizard"),
                   [&] { showApplicationSetup(settings, QByteArray("Kushtet.\n").repeated(200), nullptr); },
                   [at](QDialog &dialog) {
                       auto &wizard = static_cast<QWizard &>(dialog);
                       QStringList problems;
                       for (int page = 0; page < 3; ++page) {
                           problems << whole(wizard, at);
                           // The licence has to be accepted before the wizard lets go of that
                           // page, so the box is ticked ahead of next(). The search covers the
                           // whole wizard, and ticking it again on a later round changes nothing.
                           if (auto *accept = wizard.findChild<QCheckBox *>(QStringLiteral("acceptSetupLicense")))
                               accept->setChecked(true);
                           wizard.next();
                       }
                       return problems;
                   });
}

// A report of many rows, with a subtitle of two lines and a note.
Report longReport()
{
    Report report;
    report.title = QStringLiteral("Rakordimi i TVSH-së — blerje");
    report.subtitle = QStringLiteral("Nga 01.01.2024 deri më 31.12.2024\nFirma / K11111111A");
    report.note = QStringLiteral("Shumat në ALL. Stornimet shfaqen krahas origjinalit.");
    report.columns = {QStringLiteral("Data"), QStringLiteral("Dokumenti"), QStringLiteral("Debi"),
                      QStringLiteral("Kredi")};
    // Forty rows, B-0 to B-39, far more than fit, so the table has to scroll and the header, note
    // and buttons must keep their places around it.
    for (int row = 0; row < 40; ++row)
        report.rows.push_back({{QStringLiteral("01.03.2024"), QStringLiteral("B-%1").arg(row),
                                QStringLiteral("100.00"), QStringLiteral("0.00")},
                               false, QString(), QString()});
    return report;
}

QStringList reportWindow(Book &book, At at)
{
    // Built before the window opens and alive until onModal returns, so it outlasts the window
    // that shows it.
    const Report report = longReport();
    return onModal(QStringLiteral("reportWindow"),
                   [&] { showVatReconciliation(book.store, report, QDate(2024, 12, 31), nullptr); },
                   [at](QDialog &dialog) {
                       showBusy(&dialog, QStringLiteral("Po përgatiten veprimet e llogarisë 1100…"));
                       return whole(dialog, at, {{"reportTable", 3}});
                   });
}

QStringList invoicePrint(Book &book, At at)
{
    // The printed invoice is found by the same object name as the other reports and has the same
    // table, so the same check serves it.
    const InvoiceDraft invoice = book.store.load(book.sale.id);
    return onModal(QStringLiteral("reportWindow"),
                   [&] { showInvoicePrint(invoice, book.store.companyProfile(), nullptr); },
                   [at](QDialog &dialog) { return whole(dialog, at, {{"reportTable", 3}}); });
}

QStringList activity(Book &book, At at)
{
    // The browser's account activity, opened from a row of the trial balance.
    return onModal(QStringLiteral("reportWindow"), [&] { showReports(book.store, nullptr); }, [at](QDialog &browser) {
        testsupport::waitForWork(&browser);
        // The period is opened back to January 2024 so that the March entries fall into the trial
        // balance and it has rows to open.
        child<QDateEdit>(&browser, "reportFrom")->setDate(QDate(2024, 1, 1));
        auto *kinds = child<QListWidget>(&browser, "reportDirectory");
        // The report is chosen by its text and not by its position, so reordering the directory
        // does not break this case.
        for (int row = 0; row < kinds->count(); ++row)
            if (kinds->item(row)->text().contains(QStringLiteral("Bilanci provues")))
                kinds->setCurrentRow(row);
        testsupport::waitForWork(&browser);
        auto *table = child<QTableWidget>(&browser, "reportTable");
        QStringList problems;
        bool opened = false;
        // The account activity is a second window of the same kind as the browser and bears the
        // same object name, so it is awaited as the modal one over the browser instead of by name.
        testsupport::whenModalOver(&browser, [&](QWidget *window) {
            opened = true;
            problems = whole(*static_cast<QDialog *>(window), at, {{"reportTable", 3}});
            // Closed from inside its own handler; left open, it would keep the browser behind it
            // blocked.
            static_cast<QDialog *>(window)->reject();
        });
        // The signal is sent directly for the first row, so the row need not be on screen at the
        // size being tested.
        emit table->cellDoubleClicked(0, 0);
        testsupport::waitForWork(&browser);
        // The activity may open only after its work is done, later than the signal, so the flag is
        // waited for rather than read once.
        if (!QTest::qWaitFor([&] { return opened; }))
            problems << QStringLiteral("the account activity did not open");
        return problems;
    });
}

QStringList customize(Book &book, At at)
{
    MainWindow window(book.company.path(), false, false, true);
    window.show();
    return onModal(QStringLiteral("Përshtat përmbledhjen"),
                   [&] { child<QPushButton>(&window, "homeCustomize")->click(); },
                   [at](QDialog &dialog) { return whole(dialog, at); });
}

} // namespace

// The check travels through a test column, which keeps its values in QVariant, so its type has to
// be declared. The macro must stand at global scope, outside the namespace above.
Q_DECLARE_METATYPE(Check)

class WindowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void nothingIsCut_data();
    void nothingIsCut();

private:
    // Held by a pointer so that the book is written in initTestCase and not when the test object
    // is constructed.
    std::unique_ptr<Written> written;
};

void WindowLayoutTest::initTestCase()
{
    // The theme comes before the first window, because the fonts and spacing it sets decide how
    // much room the texts need.
    applyVeltoraTheme();
    written = std::make_unique<Written>();
}

void WindowLayoutTest::cleanupTestCase()
{
    // Removes the written book when the last row is done, without waiting for the test object to
    // be destroyed.
    written.reset();
}

void WindowLayoutTest::nothingIsCut_data()
{
    QTest::addColumn<Check>("check");
    // The size is kept as an int, so At needs no declaration of its own as a meta type;
    // nothingIsCut casts it back.
    QTest::addColumn<int>("at");
    const std::pair<const char *, Check> windows[] = {
        {"main window", mainWindow}, {"posting", posting},     {"returns", returns}, {"cash register", cashRegister},
        {"reports", reports},        {"suppliers", suppliers}, {"items", items},
        {"documents", evidence},     {"import", import},       {"import lines", importLines},
        {"forecast", forecast},      {"company", company},     {"periods", periods},
        {"ledger", ledgerWindow},    {"new account", newAccount}, {"VAT review", vatReview},
        {"reversal", reversal},      {"payments register", paymentsRegister}, {"payment", payment},
        {"payment reversal", paymentReversal}, {"inventory", inventory}, {"new warehouse", newWarehouse},
        {"stock movement", stockMovement}, {"goods receipt", goodsReceipt}, {"goods reversal", goodsReversal},
        {"due planner", planner},    {"plan editor", planEditor}, {"plan history", planHistory},
        {"cash accounts", cashAccounts}, {"entry view", entryView}, {"bank reconciliation", bank},
        {"duplicate review", duplicates}, {"external references", references}, {"setup wizard", setup},
        {"report window", reportWindow}, {"invoice print", invoicePrint}, {"account activity", activity},
        {"overview customisation", customize},
    };
    const std::pair<const char *, At> sizes[] = {
        {"first size", At::First}, {"least size", At::Least}, {"1100x760", At::Small}};
    // Each window is joined with each size: 38 windows at 3 sizes make 114 rows, named like
    // "posting at its least size". A new window needs only its function and one entry above.
    for (const auto &[window, check] : windows)
        for (const auto &[size, at] : sizes)
            QTest::addRow("%s at its %s", window, size) << check << int(at);
    // The largest size is for the main window alone. The function is turned into a Check by hand,
    // because the stream operator takes its type from the argument and the column expects that
    // type.
    QTest::newRow("main window at 1920x1080") << Check(mainWindow) << int(At::FullHd);
}

void WindowLayoutTest::nothingIsCut()
{
    QFETCH(Check, check);
    QFETCH(int, at);
    // A fresh copy for each row, so what one check saves, such as the invoice P-1 from posting, is
    // not there for the next.
    Book book(*written);
    QStringList problems = check(book, At(at));
    // Measures that found nothing leave empty texts in the list. They are taken out before the
    // test for emptiness, or a window without a single problem would still fail.
    problems.removeAll(QString());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

VELTORA_TEST(WindowLayoutTest)
#include "window_layout_test.moc"
