/*
 * Fixes the content of the demonstration book and what the main window shows when it starts with
 * one. For `seededBook`, `fact` turns a record into one line of text that is compared with a table
 * row; the rows just read a single store seeded by `initTestCase`, so they do not depend on each
 * other. `editorAfterDemonstrationStart` leaves that store alone and starts a window on an
 * in-memory book for each row. Money is kept in hundredths and quantities in thousandths, and both
 * are written out with integer arithmetic, so the expected texts match exactly.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/company/demo_book.h"
#include "ui/invoices/main_window.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>

using testsupport::child;

namespace {

// 1809600 becomes 18096.00 and 5 becomes 0.05, because the remainder is padded to two digits.
// Meant for amounts of zero or more, since the remainder of a negative number carries its own
// sign; bank amounts go through `qAbs` first.
QString cents(qint64 amount)
{
    return QString::number(amount / 100) + QLatin1Char('.') + QStringLiteral("%1").arg(amount % 100, 2, 10, QLatin1Char('0'));
}

// The same with three decimals: 8000 becomes 8.000 and 1050 becomes 1.050.
QString thousandths(qint64 quantity)
{
    return QString::number(quantity / 1000) + QLatin1Char('.')
           + QStringLiteral("%1").arg(quantity % 1000, 3, 10, QLatin1Char('0'));
}

// Finds an invoice by its printed number, and the first match wins. An unknown number gives an
// empty id, which the "invoice" fact turns into "missing".
QString invoiceId(const InvoiceRepository &store, const QString &number)
{
    for (const DraftSummary &row : store.list())
        if (row.number == number)
            return row.id;
    return QString();
}

// Days from today, so the facts hold on whatever day the test runs.
QString offset(const QDate &date)
{
    // A negative count brings its own minus sign, so a plus is added only from zero up: -30 gives
    // "today-30" and 7 gives "today+7".
    return QStringLiteral("today%1%2").arg(QDate::currentDate().daysTo(date) < 0 ? "" : "+")
        .arg(QDate::currentDate().daysTo(date));
}

// One fact of the seeded book, as text: `kind` names what is read, `key` which record.
QString fact(const InvoiceRepository &store, const QString &kind, const QString &key)
{
    if (kind == QLatin1String("invoice")) {
        const QString id = invoiceId(store, key);
        if (id.isEmpty())
            return QStringLiteral("missing");
        const InvoiceDraft invoice = store.load(id);
        const PaymentSummary money = store.paymentSummary(id);
        int goods = 0;
        // Counts the goods movements that still stand. A reversed movement and the reversal itself
        // both add 0, so a receipt that was taken back gives 0 and a single receipt gives 1.
        for (const InvoiceStockEvent &event : store.invoiceStockEvents(id))
            goods += event.reversed || !event.reversalOf.isEmpty() ? 0 : 1;
        // The six texts are filled in by one call, so a percent sign inside a name cannot be
        // mistaken for a later place. The number of movements follows as %7.
        return QStringLiteral("%1 %2 %3 total %4 paid %5 outstanding %6 goods %7")
            .arg(invoice.direction == InvoiceDirection::Sale ? "sale" : "purchase", invoice.status,
                 invoice.supplier, cents(money.total), cents(money.paid), cents(money.outstanding))
            .arg(goods);
    }
    if (kind == QLatin1String("posting")) {
        const std::optional<JournalEntry> entry = store.invoicePosting(invoiceId(store, key));
        if (!entry)
            return QStringLiteral("none");
        QStringList lines;
        // Account, debit and credit, in the order the entry holds its lines, so a changed order
        // fails the comparison too.
        for (const accounting::JournalLine &line : entry->lines)
            lines << QStringLiteral("%1 %2 %3").arg(QString::fromStdString(line.account), cents(line.debit),
                                                    cents(line.credit));
        return lines.join(QStringLiteral(", "));
    }
    if (kind == QLatin1String("stock")) {
        QStringList held;
        // Warehouses where nothing is left are skipped, so an item that was moved out completely
        // reads the same as one that was never stocked.
        for (const StockBalance &balance : store.stockBalances())
            if (balance.itemCode == key && balance.quantity != 0)
                held << balance.warehouseName + QLatin1Char(' ') + thousandths(balance.quantity) + QLatin1Char(' ')
                            + cents(balance.value);
        // Sorted so that the text does not depend on the order in which the store lists its
        // warehouses.
        held.sort();
        return held.isEmpty() ? QStringLiteral("none") : held.join(QStringLiteral(", "));
    }
    if (kind == QLatin1String("bank")) {
        for (const BankLine &line : store.bankStatement()) {
            if (line.reference != key)
                continue;
            // The sign of the amount is dropped, so the text does not tell money in from money
            // out.
            if (line.matchedId.isEmpty())
                return QStringLiteral("%1 %2 open").arg(line.account, cents(qAbs(line.amount)));
            // The matched id is looked up among the payments. When it is not found there, the line
            // is matched to a row of another sort and gets the text below the loop.
            for (const Payment &payment : store.payments(QString()))
                if (payment.id == line.matchedId)
                    return QStringLiteral("%1 %2 matched to %3 %4")
                        .arg(line.account, cents(qAbs(line.amount)), payment.sale ? "receipt" : "payment",
                             payment.invoiceNumber);
            return QStringLiteral("matched to another row");
        }
        return QStringLiteral("missing");
    }
    if (kind == QLatin1String("cash")) {
        // Lists the transactions without looking at `key`, so an additional one in the seeded book
        // would lengthen the text and fail the row.
        QStringList entries;
        for (const CashTransaction &entry : store.cashTransactions())
            entries << QStringLiteral("%1 %2 %3 against %4 %5 %6")
                           .arg(entry.kind, cents(entry.amount), entry.account, entry.destination, entry.reference,
                                offset(entry.date));
        return entries.join(QStringLiteral("; "));
    }
    if (kind == QLatin1String("plans")) {
        QStringList plans;
        for (const RecurringSchedule &plan : store.schedules()) {
            // The accounts a plan is charged to, with their amounts, joined by commas into the
            // last place of the text.
            QStringList charged;
            for (const ExpenseAllocation &allocation : plan.allocations)
                charged << allocation.account + QLatin1Char(' ') + cents(allocation.amount);
            // Each call to `arg` fills the lowest places still open: three texts first, then the
            // months as %4, then the remaining four texts.
            plans << QStringLiteral("%1 %2 %3 every %4 from %5 end %6 %7 to %8")
                         .arg(plan.party, plan.receipt ? "receipt" : "payment", cents(plan.amount))
                         .arg(plan.months)
                         .arg(offset(plan.firstDate), plan.endDate.isNull() ? "none" : "set", plan.account,
                              charged.join(QLatin1Char(',')));
        }
        return plans.join(QStringLiteral("; "));
    }
    if (kind == QLatin1String("profile")) {
        const CompanyProfile profile = store.companyProfile();
        // The address is reduced to its domain: one at example.com reads "example mail", while
        // another is printed in full and would fail the row.
        return QStringList{profile.name, profile.taxId, profile.address,
                           profile.email.endsWith(QLatin1String("@example.com")) ? "example mail" : profile.email}
            .join(QLatin1Char('|'));
    }
    if (kind == QLatin1String("party")) {
        // Suppliers are searched before customers, and the text says in which of the two lists the
        // code was found.
        for (bool customers : {false, true})
            for (const Supplier &party : store.suppliers(QString(), customers))
                if (party.code == key)
                    return QStringLiteral("%1 %2 %3 %4 days")
                        .arg(customers ? "customer" : "supplier", party.name, party.city)
                        .arg(party.paymentDays);
        return QStringLiteral("missing");
    }
    // A misspelt kind in the table gives this text and fails its row instead of passing unnoticed.
    return QStringLiteral("unknown kind");
}

QStringList listTexts(QWidget &window)
{
    // The texts are in the order the window lists them, and that order is part of what is
    // compared.
    QStringList texts;
    auto *list = child<QListWidget>(&window, "drafts");
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

} // namespace

class DemoBookTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void seededBook_data();
    void seededBook();
    void editorAfterDemonstrationStart_data();
    void editorAfterDemonstrationStart();

private:
    // Has to stand before `store`: members are destroyed in reverse order, so the store goes
    // before its temporary company.
    testsupport::TempCompany company;
    std::unique_ptr<InvoiceRepository> store;
};

void DemoBookTest::initTestCase()
{
    store = std::make_unique<InvoiceRepository>(company.path());
    // The seeding returns the invoice the editor is to begin with. It has no id because it was not
    // saved, which the "missing" row for the same number confirms.
    const InvoiceDraft shown = seedDemonstrationBook(*store, false);
    // When a check fails in `initTestCase`, Qt Test skips the test functions, so the rows are not
    // compared with a half-filled book.
    QCOMPARE(shown.number, QStringLiteral("BL-2026-001"));
    QVERIFY(shown.id.isEmpty());
}

void DemoBookTest::seededBook_data()
{
    // `kind` and `key` go to `fact` as they are. The cash, plans and profile rows leave the key
    // blank because those kinds do not read it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // 15080.00 and 3016.00 of VAT make 18096.00; with 5000.00 paid, 13096.00 remains. No goods
    // movement stands, as the purchase is charged to 6000.
    QTest::newRow("posted purchase, partly paid")
        << "invoice" << "BL-DEMO-POST"
        << "purchase posted Furnitor demonstrues sh.p.k. total 18096.00 paid 5000.00 outstanding 13096.00 goods 0";
    QTest::newRow("stocked purchase, unpaid")
        << "invoice" << "BL-DEMO-STOK"
        << "purchase posted Furnitor demonstrues sh.p.k. total 12960.00 paid 0.00 outstanding 12960.00 goods 1";
    // The VAT is a fifth of the 10800.00, which is 2160.00, and the two debits add up to the
    // 12960.00 credited to 2100.
    QTest::newRow("goods bought on 1300 with the whole VAT deducted")
        << "posting" << "BL-DEMO-STOK" << "1300 10800.00 0.00, 1400 2160.00 0.00, 2100 0.00 12960.00";
    QTest::newRow("purchase charged to 6000") << "posting" << "BL-DEMO-POST"
                                              << "6000 15080.00 0.00, 1400 3016.00 0.00, 2100 0.00 18096.00";
    QTest::newRow("sale posted") << "posting" << "SH-DEMO-02"
                                 << "1200 15000.00 0.00, 4000 0.00 12500.00, 2200 0.00 2500.00";
    // A draft has a total but nothing outstanding yet, so the last amount is 0.00 and not
    // 15000.00.
    QTest::newRow("sales draft") << "invoice" << "SH-DEMO-01"
                                 << "sale draft Studio demonstrimi total 15000.00 paid 0.00 outstanding 0.00 goods 0";
    QTest::newRow("posted sale, partly received")
        << "invoice" << "SH-DEMO-02"
        << "sale posted Studio demonstrimi total 15000.00 paid 5000.00 outstanding 10000.00 goods 1";
    QTest::newRow("the shown draft is not saved") << "invoice" << "BL-2026-001" << "missing";
    // 24 less 6 moved and 10 issued leaves 8.000 in the first warehouse. Both keep the same unit
    // value of 450.00: 3600.00 over 8 and 2700.00 over 6.
    QTest::newRow("stock ART-001: 24 in, 6 moved, 10 issued")
        << "stock" << "ART-001" << "Magazina qendrore 8.000 3600.00, Magazina rezervë 6.000 2700.00";
    // Nothing of this item was issued: 18.000 and 6.000 still make 24.000, at 3200.00 each in both
    // warehouses.
    QTest::newRow("stock ART-002") << "stock" << "ART-002"
                                   << "Magazina qendrore 18.000 57600.00, Magazina rezervë 6.000 19200.00";
    QTest::newRow("stock ART-003") << "stock" << "ART-003"
                                   << "Magazina qendrore 18.000 3240.00, Magazina rezervë 6.000 1080.00";
    QTest::newRow("no stock of the service") << "stock" << "SH-001" << "none";
    // The amount equals what was paid on BL-DEMO-POST, yet the line is expected to be unmatched.
    QTest::newRow("supplier transfer stays open") << "bank" << "BANK-DEMO-01" << "1100 5000.00 open";
    QTest::newRow("customer receipt matched") << "bank" << "BANK-DEMO-02"
                                              << "1100 5000.00 matched to receipt SH-DEMO-02";
    QTest::newRow("bank fee stays open") << "bank" << "BANK-DEMO-03" << "1100 25.00 open";
    QTest::newRow("one cash opening") << "cash" << ""
                                      << "opening 100000.00 1100 against 3000 Hapje demonstrimi today-30";
    QTest::newRow("one monthly plan")
        << "plans" << "" << "Qiraja e zyrës payment 25000.00 every 1 from today+7 end none 1100 to 6000 25000.00";
    QTest::newRow("company profile") << "profile" << ""
                                     << "Studio Demonstrimi sh.p.k.|DEMO|Tiranë|example mail";
    QTest::newRow("first supplier") << "party" << "F-001" << "supplier Furnitor demonstrues sh.p.k. Tiranë 30 days";
    QTest::newRow("second supplier") << "party" << "F-002" << "supplier Materiale zyre — demonstrim Durrës 15 days";
    QTest::newRow("customer") << "party" << "K-001" << "customer Studio demonstrimi Tiranë 15 days";
}

void DemoBookTest::seededBook()
{
    QFETCH(QString, kind);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(fact(*store, kind, key), expected);
}

void DemoBookTest::editorAfterDemonstrationStart_data()
{
    // Each row is one start of the window. `lines` is the text of a muted label, `totals` holds
    // the figures joined by bars, and `list` the entries of the invoice list from top to bottom.
    QTest::addColumn<bool>("sales");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("party");
    QTest::addColumn<QString>("partyCaption");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("totals");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("list");

    // 15400.00 less 320.00 is 15080.00, and 3016.00 of VAT brings it to 18096.00. The invoice
    // shown is new and unsaved, so the list holds the two posted purchases without it.
    QTest::newRow("purchase")
        << false << "BL-2026-001" << "Furnitor demonstrues sh.p.k." << "Furnitori *" << "3 artikuj"
        << "15400.00|320.00|3016.00|18096.00" << "Draft i ri"
        << QStringList{QStringLiteral("BL-DEMO-POST  /  Kontabilizuar\nFurnitor demonstrues sh.p.k.\n18096.00 ALL"),
                       QStringLiteral("BL-DEMO-STOK  /  Kontabilizuar\nFurnitor demonstrues sh.p.k.\n12960.00 ALL")};
    // The sales start opens a draft that is already saved, so SH-DEMO-01 appears both in the
    // editor and in the list.
    QTest::newRow("sales") << true << "SH-DEMO-01" << "Studio demonstrimi" << "Klienti *" << "2 artikuj"
                           << "12500.00|0.00|2500.00|15000.00" << "Draft i ruajtur"
                           << QStringList{QStringLiteral("SH-DEMO-02  /  Kontabilizuar\nStudio demonstrimi\n15000.00 ALL"),
                                          QStringLiteral("SH-DEMO-01  /  Draft\nStudio demonstrimi\n15000.00 ALL")};
}

void DemoBookTest::editorAfterDemonstrationStart()
{
    QFETCH(bool, sales);
    QFETCH(QString, number);
    QFETCH(QString, party);
    QFETCH(QString, partyCaption);
    QFETCH(QString, lines);
    QFETCH(QString, totals);
    QFETCH(QString, state);
    QFETCH(QStringList, list);

    // Started on a book of its own in memory, with the demonstration switched on. The window is
    // not shown; its texts can be read without that.
    MainWindow window(QStringLiteral(":memory:"), true, sales, false);
    QCOMPARE(child<QLineEdit>(&window, "invoiceNumber")->text(), number);
    QCOMPARE(child<QLineEdit>(&window, "supplier")->text(), party);
    QCOMPARE(child<QLabel>(&window, "invoicePartyLabel")->text(), partyCaption);
    QCOMPARE(child<QPushButton>(&window, "salesNav")->isChecked(), sales);
    QCOMPARE(child<QLabel>(&window, "state")->text(), state);
    QVERIFY(testsupport::labelTexts(&window, "muted").contains(lines));
    QStringList figures;
    const QList<QLabel *> labels = child<QFrame>(&window, "totals")->findChildren<QLabel *>();
    // The frame holds captions as well as figures. Labels without an object name and the one
    // called "grandTotal" are taken, and labels with another name are passed over, which leaves
    // the four figures in the order their labels were added.
    for (const QLabel *label : labels)
        if (label->objectName().isEmpty() || label->objectName() == QLatin1String("grandTotal"))
            figures << label->text();
    QCOMPARE(figures.join(QLatin1Char('|')), totals);
    QCOMPARE(listTexts(window), list);
}

VELTORA_TEST(DemoBookTest)
#include "demo_book_test.moc"
