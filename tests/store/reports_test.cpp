/*
 * Checks the text of the accounting reports against small books written through the store, mostly
 * by comparing finished cells as strings. Books fills January 2025 with a sale, a purchase, a
 * reversal, an expense, a return and payments, and the expected amounts of many tests are sums of
 * those few postings. Tests that only read that book share one copy through filled(), while tests
 * that add to it fill their own. A changed or added posting in fill() therefore moves expected
 * figures in several tests at once.
 */
#include "store/invoice_repository.h"
#include "store/reports.h"
#include "support/goods_fixture.h"
#include "support/outcome.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QTest>
#include <cmath>
#include <memory>

// Makes ReportKind known to Qt's metatype system, which QTest uses for the data columns of
// datesEachKindNeeds. The macro specialises a global template, so it has to stand outside the
// namespace below.
Q_DECLARE_METATYPE(ReportKind)

using testsupport::itemLine;
using testsupport::outcome;

namespace {

// The year is fixed because the expected subtitles and cells spell the dates out. 2025 is no leap
// year, so d(2, 28) is the last day of February.
QDate d(int month, int day) { return QDate(2025, month, day); }

// The party key of the fixture's customer. S-1 stores the NIPT as " k22222222b " and S-2 as
// "K22222222B"; both are found under this trimmed, upper-case form.
const QString customer = QStringLiteral("nipt:K22222222B");
// The part before the colon is the exception type that outcome() puts in front of the message; a
// call that goes through gives "ok" instead.
const QString dates = QStringLiteral("invalid_argument: Zgjidhni data të vlefshme.");

// The rows as "cells | …", line feeds shown as "/", with " [T]" for totals.
QStringList rows(const Report &report)
{
    QStringList out;
    for (const ReportRow &row : report.rows)
        out << row.cells.join(QStringLiteral(" | ")).replace(u'\n', u'/') + (row.total ? QStringLiteral(" [T]") : QString());
    return out;
}

// The row whose first cell (or second, for the ledger kinds' codes) is `key`.
QStringList rowOf(const Report &report, const QString &key, int column = 0)
{
    // The first matching row wins. value() gives an empty string for a row with too few cells, so
    // a large column number cannot read out of range.
    for (const ReportRow &row : report.rows)
        if (row.cells.value(column) == key)
            return row.cells;
    // A missing key comes back as one readable cell, so a failed comparison says which row was
    // absent. Tests also expect this text where a row must not appear.
    return {QStringLiteral("<no row ") + key + u'>'};
}

// One small book made through the store: a purchase paid, a sale with its goods issued,
// one unit returned and partly received, a service sale posted and reversed on one day,
// and a cash expense.
struct Books : testsupport::Shop {
    InvoiceDraft purchase;
    // Kept after fill() because the tests compare report rows with its id. It is worth 240.00:
    // 2.000 units at 100.00 plus 20 % VAT.
    InvoiceDraft sale;
    InvoiceDraft reversed;

    // Leaves the invoice a draft; the two methods below build on it and post the result.
    InvoiceDraft saved(InvoiceDirection direction, const QString &number, const QString &party, const QString &nipt,
                       const QDate &date, const std::vector<accounting::InvoiceLine> &lines)
    {
        return testsupport::savedInvoice(store, direction, number, party, nipt, date, lines);
    }

    InvoiceDraft postedSale(const QString &number, const QString &party, const QString &nipt, const QDate &date,
                            const std::vector<accounting::InvoiceLine> &lines)
    {
        InvoiceDraft draft = saved(InvoiceDirection::Sale, number, party, nipt, date, lines);
        store.postSale(draft, testsupport::saleAccounts());
        // Loaded again so that the caller holds the invoice as stored after posting, not the draft
        // that was passed in.
        return store.load(draft.id);
    }

    // Each purchase made here is one unit at 100.00 with 20 % VAT, so 120.00 is owed whatever the
    // number or party.
    InvoiceDraft postedPurchase(const QString &number, const QString &party, const QString &nipt, const QDate &date)
    {
        InvoiceDraft draft = saved(InvoiceDirection::Purchase, number, party, nipt, date,
                                   {testsupport::invoiceLine(1000, 10000, 2000)});
        PostingOptions options;
        // With the VAT recovered, 100.00 and not 120.00 counts as the expense, which the total of
        // 180.00 in balanceSheetBalances relies on.
        options.recoverVat = true;
        store.postInvoice(draft, options);
        return store.load(draft.id);
    }

    // The dates run forward, and the order matters: the goods must be issued before the return,
    // and a return or payment may not be dated before the invoice's last activity.
    void fill()
    {
        // Puts 10.000 units at 50.00 into stock without an entry on account 1300. That is why the
        // later issue can take that account below zero.
        testsupport::receiveStock(store, product, main, 10000, 5000, d(1, 2));
        purchase = postedPurchase(QStringLiteral("B-1"), QStringLiteral("Furnitori"), QStringLiteral("L11111111A"), d(1, 5));
        sale = postedSale(QStringLiteral("S-1"), QStringLiteral("Klienti A"), QStringLiteral(" k22222222b "), d(1, 10),
                          {itemLine(product, 2000, 10000, 2000)});
        // Issues 2.000 units at 50.00, so 100.00 moves from inventory to the cost of goods.
        store.fulfillInvoice(sale.id, main.id, d(1, 10));
        // 50.00 without VAT, posted and reversed on the same day. It nets to nothing but still
        // adds 50.00 to both the debit and the credit side of 4000.
        reversed = postedSale(QStringLiteral("S-2"), QStringLiteral("Klienti A"), QStringLiteral("K22222222B"), d(1, 12),
                              {testsupport::invoiceLine(1000, 5000, 0)});
        store.reverseInvoice(reversed.id, d(1, 12), QStringLiteral("Gabim"));
        // Pays the whole 120.00, so B-1 drops out of the payables aging. The last argument is the
        // invoice's movement count, read just before the call.
        store.recordPayment(purchase.id, 12000, QStringLiteral("1100"), d(1, 15), QStringLiteral("Pagesë"),
                            store.paymentSummary(purchase.id).movements);
        CashTransaction expense;
        expense.kind = QStringLiteral("expense");
        expense.account = QStringLiteral("1000");
        // The splits have to explain the whole amount: one split of 30.00 against the 30.00 set
        // below.
        expense.splits = {{QStringLiteral("6000"), QStringLiteral("Qira"), 3000}};
        expense.reference = QStringLiteral("Qira");
        expense.party = QStringLiteral("Pronari");
        expense.date = d(1, 18);
        expense.amount = 3000;
        store.postCashTransaction(expense);
        // Position 0 is the sale's single line. One of its two units comes back, which credits
        // 120.00 and returns 50.00 of cost.
        store.recordReturn(sale.id, d(1, 20), QStringLiteral("E dëmtuar"), {ReturnLine{0, 1000}});
        // Of 240.00, the return takes 120.00 and this receipt 100.00, leaving the 20.00 on which
        // the customer statement closes.
        store.recordReceipt(sale.id, 10000, QStringLiteral("1100"), d(1, 25), QStringLiteral("Arkëtim"),
                            store.paymentSummary(sale.id).movements);
    }
};

} // namespace

class ReportsTest : public QObject {
    Q_OBJECT

    // The filled book, built once for the tests that only read it.
    std::unique_ptr<Books> filled_;
    // Builds the book at the first call and hands out the same one afterwards. A test that writes
    // must create its own Books, or its changes would show in whichever tests run later.
    Books &filled()
    {
        if (!filled_) {
            filled_ = std::make_unique<Books>();
            filled_->fill();
        }
        return *filled_;
    }

private slots:
    void trialBalanceOfEmptyBooks()
    {
        testsupport::Shop shop;
        const Report report = accountingReport(shop.store, ReportKind::TrialBalance, d(1, 1), d(1, 31), QString());
        QCOMPARE(report.title, QStringLiteral("Bilanci provues"));
        QCOMPARE(report.subtitle, QStringLiteral("01.01.2025 deri më 31.01.2025  |  ALL"));
        // One row for each account of the chart, moved or not, and the totals row after them.
        QCOMPARE(report.rows.size(), shop.store.accounts().size() + 1);
        // The first two cells are code and name; the remaining four are opening, debit, credit and
        // closing. The loop takes in the totals row too.
        for (const ReportRow &row : report.rows)
            QCOMPARE(row.cells.mid(2), QStringList({"0.00", "0.00", "0.00", "0.00"}));
        QCOMPARE(report.rows.front().account, QStringLiteral("1000"));
        QCOMPARE(rows(report).back(), QStringLiteral(" | Totali | 0.00 | 0.00 | 0.00 | 0.00 [T]"));
    }

    // Account 4000 has 200.00 credited on 10 January, and 50.00 credited and debited on 12
    // January. Moving either end of the period by a day shows on which side of the edge a posting
    // falls.
    void ledgerPeriodEdges_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QStringList>("revenue"); // the "4000" row
        // Both edge days count: 200.00 + 50.00 are credited and 50.00 debited, so the closing is
        // 0.00 + 50.00 - 250.00 = -200.00.
        QTest::newRow("posting on from and on to") << d(1, 10) << d(1, 12)
                                                   << QStringList({"0.00", "50.00", "250.00", "-200.00"});
        // The 200.00 of 10 January now lies before the period and moves into the opening as a
        // credit, shown negative. The closing stays the same.
        QTest::newRow("before from is opening") << d(1, 11) << d(1, 12)
                                                << QStringList({"-200.00", "50.00", "50.00", "-200.00"});
        // Both postings of 12 January are left out, so there is no debit, and the credit is the
        // 200.00 of S-1 alone.
        QTest::newRow("the day after to counts nowhere") << d(1, 10) << d(1, 11)
                                                         << QStringList({"0.00", "0.00", "200.00", "-200.00"});
    }

    void ledgerPeriodEdges()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QStringList, revenue);
        Books &books = filled();
        const Report report = accountingReport(books.store, ReportKind::TrialBalance, from, to, QString());
        QCOMPARE(rowOf(report, QStringLiteral("4000")).mid(2), revenue);
    }

    // Checks the arithmetic on the printed cells themselves and adds an account of a type that
    // belongs to neither statement.
    void trialBalanceCloses()
    {
        // Its own book, since the extra account would otherwise show up in the shared one.
        Books books;
        books.fill();
        testsupport::rawRun(books.company.raw(), {"PRAGMA ignore_check_constraints=ON",
                                                  "INSERT INTO accounts(code,name,type) VALUES('9000','Jashtë bilancit','Memo')",
                                                  "PRAGMA ignore_check_constraints=OFF"});
        // Starting on 11 January leaves the earlier postings in the opening column, so the sum
        // below is tested with openings other than zero.
        const Report trial = accountingReport(books.store, ReportKind::TrialBalance, d(1, 11), d(1, 31), QString());
        qint64 closing = 0;
        for (const ReportRow &row : trial.rows) {
            // Turns a printed amount back into whole cents. Rounding is needed because most
            // decimal fractions are inexact as a double, and plain truncation could lose a cent.
            const auto cents = [&](int c) { return qint64(std::llround(row.cells[c].toDouble() * 100)); };
            QCOMPARE(cents(5), cents(2) + cents(3) - cents(4));
            // The closings add up until the totals row arrives, which must equal them; this relies
            // on that row being last.
            if (!row.total)
                closing += cents(5);
            else
                QCOMPARE(cents(5), closing);
        }
        // The trial balance lists the account whatever its type, while the two statements below
        // must leave it out.
        QCOMPARE(rowOf(trial, QStringLiteral("9000")).value(1), QStringLiteral("Jashtë bilancit"));
        for (ReportKind kind : {ReportKind::ProfitAndLoss, ReportKind::BalanceSheet})
            QCOMPARE(rowOf(accountingReport(books.store, kind, d(1, 1), d(1, 31), QString()), QStringLiteral("9000")),
                     QStringList({"<no row 9000>"}));
    }

    void balanceSheetBalances()
    {
        Books &books = filled();
        // The start date lies after the end on purpose: a balance sheet shows the state on one day
        // and takes no notice of it.
        const Report sheet = accountingReport(books.store, ReportKind::BalanceSheet, d(6, 1), d(1, 31), QString());
        QCOMPARE(sheet.title, QStringLiteral("Bilanci i gjendjes"));
        QCOMPARE(sheet.subtitle, QStringLiteral("Gjendja më 31.01.2025  |  ALL"));
        QVERIFY(!sheet.landscape);
        QCOMPARE(rowOf(sheet, QStringLiteral("Diferenca e kontrollit"), 1).value(2), QStringLiteral("0.00"));
        // Goods issued at cost leave the inventory below zero here: an asset in credit.
        QCOMPARE(rowOf(sheet, QStringLiteral("1300")).value(2), QStringLiteral("-50.00"));
        const Report profit = accountingReport(books.store, ReportKind::ProfitAndLoss, d(1, 1), d(1, 31), QString());
        // The sheet balances by carrying the period's result as a row of its own, so that figure
        // must be the net result of the profit and loss report, here -80.00.
        QCOMPARE(rowOf(sheet, QStringLiteral("Rezultati i pambyllur"), 1).value(2),
                 rowOf(profit, QStringLiteral("Rezultati neto i periudhës"), 1).value(2));
        // Income is 200.00 for S-1 less 100.00 returned; S-2 adds 50.00 and loses it again.
        QCOMPARE(rowOf(profit, QStringLiteral("Të ardhurat"), 1).value(2), QStringLiteral("100.00"));
        // The expenses are 100.00 for the purchase, 30.00 of rent and 50.00 for the one unit that
        // stayed sold, and 100.00 - 180.00 gives the loss of 80.00.
        QCOMPARE(rows(profit).mid(rows(profit).size() - 3),
                 QStringList({" | Të ardhurat | 100.00 [T]", " | Shpenzimet | 180.00 [T]",
                              " | Rezultati neto i periudhës | -80.00 [T]"}));
    }

    void datesEachKindNeeds_data()
    {
        QTest::addColumn<ReportKind>("kind");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QString>("expected");
        // The tested period ends on 31 January, so a start on 1 March is a valid date but comes
        // after the end.
        const QDate later = d(3, 1);
        QTest::newRow("trial balance, from after to") << ReportKind::TrialBalance << later << dates;
        QTest::newRow("profit and loss, invalid from") << ReportKind::ProfitAndLoss << QDate() << dates;
        // Balance sheet and aging reports depend on the end date alone, so these three cases go
        // through.
        QTest::newRow("balance sheet, from after to") << ReportKind::BalanceSheet << later << QStringLiteral("ok");
        QTest::newRow("receivables aging, invalid from") << ReportKind::ReceivablesAging << QDate() << QStringLiteral("ok");
        QTest::newRow("payables aging, from after to") << ReportKind::PayablesAging << later << QStringLiteral("ok");
        // Two things are wrong here, and the dates are reported first. The next case has good
        // dates and so reaches the missing party.
        QTest::newRow("statement, from after to, no party") << ReportKind::CustomerStatement << later << dates;
        QTest::newRow("statement without a party")
            << ReportKind::SupplierStatement << d(1, 1) << QStringLiteral("invalid_argument: Zgjidhni klientin ose furnitorin.");
        QTest::newRow("worksheet, from after to") << ReportKind::SalesWorksheet << later << dates;
        QTest::newRow("reconciliation, from after to") << ReportKind::PurchaseVatReconciliation << later << dates;
        // This kind needs two periods and has a function of its own, periodComparisonReport; the
        // general one refuses it.
        QTest::newRow("the period comparison")
            << ReportKind::PeriodComparison << d(1, 1) << QStringLiteral("invalid_argument: Ky lloj raporti nuk ndërtohet këtu.");
        // A cast can carry a number that no enumerator has. It must be refused like an unsupported
        // kind rather than yield some report.
        QTest::newRow("a number outside the list")
            << ReportKind(12) << d(1, 1) << QStringLiteral("invalid_argument: Ky lloj raporti nuk ndërtohet këtu.");
    }

    void datesEachKindNeeds()
    {
        QFETCH(ReportKind, kind);
        QFETCH(QDate, from);
        QFETCH(QString, expected);
        testsupport::Shop shop;
        QCOMPARE(outcome([&] { accountingReport(shop.store, kind, from, d(1, 31), QString()); }), expected);
        // Without an end date the same kinds are refused for their dates, even those that ignore
        // the start. The two exceptions show that the kind is checked before the dates.
        QCOMPARE(outcome([&] { accountingReport(shop.store, kind, d(1, 1), QDate(), QString()); }),
                 kind == ReportKind::PeriodComparison || int(kind) == 12 ? expected : dates);
    }

    void sumsBeyondTheBound()
    {
        testsupport::Shop shop;
        QStringList statements;
        // 47 openings of the largest stored amount pass 2^63 - 1 on "1000".
        for (int i = 0; i < 47; ++i) {
            const QString id = QStringLiteral("o%1").arg(i);
            // Written as raw rows: the entry first, then its debit on 1000 and its credit on 3000,
            // and the sealing last. Each amount is 2 * 10^17 cents; 46 of them make 9.2 * 10^18
            // and still fit, the 47th does not.
            statements << QStringLiteral("INSERT INTO cash_entries(id,date,kind,account,destination,reference,party,amount) "
                                         "VALUES('%1','2025-01-05','opening','1000','3000','Hapje','',200000000000000000)").arg(id)
                       << QStringLiteral("INSERT INTO cash_lines VALUES('%1',0,'1000','',200000000000000000,0)").arg(id)
                       << QStringLiteral("INSERT INTO cash_lines VALUES('%1',1,'3000','',0,200000000000000000)").arg(id)
                       << QStringLiteral("UPDATE cash_entries SET sealed=1 WHERE id='%1'").arg(id);
        }
        testsupport::rawRun(shop.company.raw(), statements);
        const QString overflow = QStringLiteral("overflow_error: Vlera e raportit tejkalon kufirin.");
        // The sum must be refused with a message, because signed overflow is undefined in C++ and
        // could print a plausible wrong total.
        for (ReportKind kind : {ReportKind::TrialBalance, ReportKind::BalanceSheet})
            QCOMPARE(outcome([&] { accountingReport(shop.store, kind, d(1, 1), d(1, 31), QString()); }), overflow);
        QCOMPARE(outcome([&] { accountActivityReport(shop.store, QStringLiteral("1000"), d(1, 1), d(1, 31)); }), overflow);
    }

    void customerStatement()
    {
        Books &books = filled();
        const Report report = accountingReport(books.store, ReportKind::CustomerStatement, d(1, 1), d(1, 31), customer);
        QCOMPARE(report.title, QStringLiteral("Pasqyra e klientit"));
        QCOMPARE(report.subtitle, QStringLiteral("01.01.2025 deri më 31.01.2025  |  ALL  |  Klienti A"));
        // The last column is a running balance: 240.00, 290.00, 240.00, 120.00 and 20.00. On 12
        // January the invoice has to come before its reversal.
        QCOMPARE(rows(report), QStringList({
                                   "01.01.2025 |  | Gjendja në hapje |  |  | 0.00 [T]",
                                   "10.01.2025 | S-1 | Faturë | 240.00 | 0.00 | 240.00",
                                   "12.01.2025 | S-2 | Faturë | 50.00 | 0.00 | 290.00",
                                   "12.01.2025 | S-2 | Stornim fature | 0.00 | 50.00 | 240.00",
                                   "20.01.2025 | S-1 | Notë krediti | 0.00 | 120.00 | 120.00",
                                   "25.01.2025 | S-1 | Arkëtim | 0.00 | 100.00 | 20.00",
                                   "31.01.2025 |  | Gjendja në mbyllje |  |  | 20.00 [T]",
                               }));
        // Row 0 is the opening, so row 1 is the first invoice, and it carries the invoice's id.
        QCOMPARE(report.rows[1].invoiceId, books.sale.id);

        // Opening from what came before; an invoice posted after `to` is absent with its payments.
        QCOMPARE(rows(accountingReport(books.store, ReportKind::CustomerStatement, d(1, 13), d(1, 31), customer)).front(),
                 QStringLiteral("13.01.2025 |  | Gjendja në hapje |  |  | 240.00 [T]"));
        // A period that ends the day before the first sale keeps its opening and closing rows,
        // both at zero.
        QCOMPARE(rows(accountingReport(books.store, ReportKind::CustomerStatement, d(1, 1), d(1, 9), customer)),
                 QStringList({"01.01.2025 |  | Gjendja në hapje |  |  | 0.00 [T]",
                              "09.01.2025 |  | Gjendja në mbyllje |  |  | 0.00 [T]"}));
        // For a supplier too the invoice raises the balance and the payment lowers it, in the same
        // columns. Skipping the first row leaves out the opening.
        const Report supplier = accountingReport(books.store, ReportKind::SupplierStatement, d(1, 1), d(1, 31),
                                                 QStringLiteral("nipt:L11111111A"));
        QCOMPARE(rows(supplier).mid(1, 2), QStringList({"05.01.2025 | B-1 | Faturë | 120.00 | 0.00 | 120.00",
                                                         "15.01.2025 | B-1 | Pagesë | 0.00 | 120.00 | 0.00"}));

        // An unknown party is no error. The subtitle then carries no name, and the opening and
        // closing are the two rows.
        const Report nobody = accountingReport(books.store, ReportKind::CustomerStatement, d(1, 1), d(1, 31),
                                               QStringLiteral("name:askush"));
        QCOMPARE(nobody.subtitle, QStringLiteral("01.01.2025 deri më 31.01.2025  |  ALL"));
        QCOMPARE(nobody.rows.size(), std::size_t(2));
    }

    // Both ends of each bucket are tested: bucket 0 is not yet late, 1 holds 1 to 30 days, 2 holds
    // 31 to 60, 3 holds 61 to 90 and 4 whatever is older.
    void agingBuckets_data()
    {
        QTest::addColumn<int>("late");
        QTest::addColumn<int>("bucket");
        QTest::newRow("due on the day") << 0 << 0;
        QTest::newRow("1 day") << 1 << 1;
        QTest::newRow("30 days") << 30 << 1;
        QTest::newRow("31 days") << 31 << 2;
        QTest::newRow("60 days") << 60 << 2;
        QTest::newRow("61 days") << 61 << 3;
        QTest::newRow("90 days") << 90 << 3;
        QTest::newRow("91 days") << 91 << 4;
    }

    void agingBuckets()
    {
        QFETCH(int, late);
        QFETCH(int, bucket);
        Books &books = filled();
        // S-1 falls due on 10 January, so a report made `late` days after that date sees it
        // exactly that many days late.
        const Report report = accountingReport(books.store, ReportKind::ReceivablesAging, QDate(), d(1, 10).addDays(late),
                                               QString());
        QCOMPARE(report.columns.front(), QStringLiteral("Klienti"));
        // Only S-1 is open: the reversed sale owes nothing.
        QCOMPARE(report.rows.size(), std::size_t(2));
        const QStringList cells = report.rows.front().cells;
        QCOMPARE(cells.mid(0, 3), QStringList({"Klienti A", "S-1", "10.01.2025"}));
        // Cells 3 to 7 are the buckets and cell 8 the balance. Taking the amount from the row
        // itself keeps this test about the bucket, not about how much is owed.
        const QString balance = cells[8];
        for (int b = 0; b < 5; ++b)
            QCOMPARE(cells[3 + b], b == bucket ? balance : QStringLiteral("0.00"));
        // With one open invoice, the totals row must repeat its amounts bucket by bucket.
        QCOMPARE(report.rows.back().cells.mid(3), cells.mid(3));
    }

    void payablesAgingWithoutParty()
    {
        Books books;
        books.fill();
        // B-1 is fully paid, which leaves this purchase as the single open one. It has no NIPT, so
        // it is listed under its name alone.
        const InvoiceDraft open = books.postedPurchase(QStringLiteral("B-2"), QStringLiteral("Tjetri"), QString(), d(1, 6));
        // From 6 January to 10 February is 35 days, which puts the 120.00 into the bucket for 31
        // to 60 days, the third amount column.
        const Report report = accountingReport(books.store, ReportKind::PayablesAging, QDate(), d(2, 10), QString());
        QCOMPARE(report.title, QStringLiteral("Vjetërsia e detyrimeve"));
        QCOMPARE(rows(report), QStringList({"Tjetri | B-2 | 06.01.2025 | 0.00 | 0.00 | 120.00 | 0.00 | 0.00 | 120.00",
                                            "Gjithsej |  |  | 0.00 | 0.00 | 120.00 | 0.00 | 0.00 | 120.00 [T]"}));
        QCOMPARE(report.rows.front().invoiceId, open.id);
    }

    void worksheets()
    {
        Books books;
        books.fill();
        // Even a month without invoices keeps its three totals, for posted, reversed and draft.
        const Report empty = accountingReport(books.store, ReportKind::SalesWorksheet, d(3, 1), d(3, 31), QString());
        QCOMPARE(rows(empty), QStringList({" |  | Gjithsej — kontabilizuar |  | 0.00 | 0.00 | 0.00 |  |  [T]",
                                           " |  | Gjithsej — stornuar (veçmas) |  | 0.00 | 0.00 | 0.00 |  |  [T]",
                                           " |  | Gjithsej — draft (jashtë kontabilizimit) |  | 0.00 | 0.00 | 0.00 |  |  [T]"}));
        InvoiceDraft referenced = books.saved(InvoiceDirection::Sale, QStringLiteral("S-10"), QStringLiteral("Klienti B"),
                                              QString(), d(1, 10), {testsupport::invoiceLine(1000, 1000, 2000)});
        referenced.externalNivf = QStringLiteral("nivf-1");
        // A reference made of blanks counts as none: the row below shows the NIVF and the source
        // but nothing for this field.
        referenced.externalReference = QStringLiteral("  ");
        referenced.externalSource = QStringLiteral("SelfCare");
        books.store.save(referenced, {});
        books.saved(InvoiceDirection::Sale, QStringLiteral("S-9"), QStringLiteral("Klienti B"), QString(), d(1, 10),
                    {testsupport::invoiceLine(1000, 1000, 0)});
        // The two-day period leaves out S-2 of 12 January, so the reversed total stays at zero.
        const Report report = accountingReport(books.store, ReportKind::SalesWorksheet, d(1, 10), d(1, 11), QString());
        QCOMPARE(report.title, QStringLiteral("Fletë pune — faturat e shitjes"));
        // Equal dates are ordered by the number as text, so S-10 stands before S-9. S-1 keeps its
        // full 240.00 although half was returned later, and drafts are summed apart: 10.00 + 10.00
        // net and 2.00 VAT.
        QCOMPARE(rows(report), QStringList({
                                   "10.01.2025 | S-1 | Klienti A/ k22222222b  | Kontabilizuar | 200.00 | 40.00 | 240.00 |  | ",
                                   "10.01.2025 | S-10 | Klienti B | Draft | 10.00 | 2.00 | 12.00 | NIVF: nivf-1 | Sistemi: SelfCare",
                                   "10.01.2025 | S-9 | Klienti B | Draft | 10.00 | 0.00 | 10.00 |  | ",
                                   " |  | Gjithsej — kontabilizuar |  | 200.00 | 40.00 | 240.00 |  |  [T]",
                                   " |  | Gjithsej — stornuar (veçmas) |  | 0.00 | 0.00 | 0.00 |  |  [T]",
                                   " |  | Gjithsej — draft (jashtë kontabilizimit) |  | 20.00 | 2.00 | 22.00 |  |  [T]",
                               }));
        // Reversed after the period: still the reversed invoice, in its own total.
        const InvoiceDraft late = books.postedSale(QStringLiteral("S-3"), QStringLiteral("Klienti C"), QString(), d(1, 14),
                                                   {testsupport::invoiceLine(1000, 5000, 0)});
        books.store.reverseInvoice(late.id, d(1, 16), QStringLiteral("Gabim"));
        // The period ends on 15 January, a day before the reversal, yet the row shows the
        // invoice's present state.
        const Report withReversal = accountingReport(books.store, ReportKind::SalesWorksheet, d(1, 13), d(1, 15), QString());
        QCOMPARE(rows(withReversal).mid(0, 3),
                 QStringList({"14.01.2025 | S-3 | Klienti C | Stornuar | 50.00 | 0.00 | 50.00 |  | ",
                              " |  | Gjithsej — kontabilizuar |  | 0.00 | 0.00 | 0.00 |  |  [T]",
                              " |  | Gjithsej — stornuar (veçmas) |  | 50.00 | 0.00 | 50.00 |  |  [T]"}));
        QCOMPARE(rows(accountingReport(books.store, ReportKind::PurchaseWorksheet, d(1, 1), d(1, 31), QString())).front(),
                 QStringLiteral("05.01.2025 | B-1 | Furnitori/L11111111A | Kontabilizuar | 100.00 | 20.00 | 120.00 |  | "));
    }

    void equalNumbersOrderById()
    {
        testsupport::Shop shop;
        QStringList ids;
        for (int i = 0; i < 2; ++i) {
            // Number and date are the same for both drafts, which leaves the id as the thing that
            // can tell them apart.
            InvoiceDraft draft = testsupport::savedInvoice(shop.store, InvoiceDirection::Purchase, QStringLiteral("F-1"),
                                                           d(1, 3), {testsupport::invoiceLine(1000, 100, 0)});
            ids << draft.id;
        }
        ids.sort();
        const Report report = accountingReport(shop.store, ReportKind::PurchaseWorksheet, d(1, 1), d(1, 31), QString());
        QCOMPARE(QStringList({report.rows[0].invoiceId, report.rows[1].invoiceId}), ids);
    }

    void accountActivity()
    {
        Books &books = filled();
        const Report report = accountActivityReport(books.store, QStringLiteral("4000"), d(1, 10), d(1, 12));
        QCOMPARE(report.title, QStringLiteral("Veprimet e llogarisë 4000"));
        QCOMPARE(report.subtitle, QStringLiteral("10.01.2025 – 12.01.2025 | ALL"));
        // On one date the store lists the reversal first; the activity reverses that.
        QStringList expected = {"10.01.2025 | S-1 | ", "12.01.2025 | S-2 | ", "12.01.2025 | S-2 | "};
        // Collects the two descriptions of S-2 in the store's order: index 0 is the reversal,
        // index 1 the posting. The report must show index 1 first.
        QStringList storeOrder;
        for (const JournalEntry &entry : books.store.journals())
            if (entry.date == d(1, 12) && entry.invoiceId == books.reversed.id)
                storeOrder << entry.description;
        QCOMPARE(storeOrder.size(), 2);
        const QStringList shown = rows(report);
        // Three entries and the total; S-2 fills two of the rows because its posting and its
        // reversal both touch 4000.
        QCOMPARE(shown.size(), 4);
        QVERIFY(shown[1].contains(storeOrder[1]));
        QVERIFY(shown[2].contains(storeOrder[0]));
        QVERIFY(shown[0].endsWith(QStringLiteral("0.00 | 200.00")));
        QCOMPARE(shown[3], QStringLiteral(" |  | Gjithsej | 50.00 | 250.00 [T]"));
        QCOMPARE(report.rows[0].invoiceId, books.sale.id);

        // An account without movements still gets its totals row, so the report is not empty.
        QCOMPARE(rows(accountActivityReport(books.store, QStringLiteral("3000"), d(1, 1), d(1, 31))),
                 QStringList({" |  | Gjithsej | 0.00 | 0.00 [T]"}));
    }

    void periodComparison()
    {
        testsupport::Shop shop;
        // Posts a sale without VAT, so the price of its one unit is exactly what reaches account
        // 4000.
        const auto sale = [&](const QString &number, const QDate &date, qint64 price) {
            InvoiceDraft draft = testsupport::savedInvoice(shop.store, InvoiceDirection::Sale, number, date,
                                                           {testsupport::invoiceLine(1000, price, 0)});
            shop.store.postSale(draft, testsupport::saleAccounts());
        };
        sale(QStringLiteral("S-1"), d(1, 10), 10000);
        sale(QStringLiteral("S-2"), d(2, 10), 15000);
        // The period under study comes first in the call and the earlier one second, while the
        // subtitle and the columns print the earlier one first.
        const Report report = periodComparisonReport(shop.store, d(2, 1), d(2, 28), d(1, 1), d(1, 31));
        QCOMPARE(report.subtitle, QStringLiteral("01.01.2025 – 31.01.2025 / 01.02.2025 – 28.02.2025 | ALL"));
        // Earlier, later and change: 150.00 - 100.00 = 50.00. Income is positive here, unlike in
        // the trial balance, where a credit is negative.
        QCOMPARE(rowOf(report, QStringLiteral("4000")).mid(2), QStringList({"100.00", "150.00", "50.00"}));
        // An expense account without movement keeps its row, whereas the receivables account 1200,
        // checked below, does not belong in a comparison of results.
        QCOMPARE(rowOf(report, QStringLiteral("6000")).mid(2), QStringList({"0.00", "0.00", "0.00"}));
        QCOMPARE(rows(report).back(), QStringLiteral(" | Rezultati neto | 100.00 | 150.00 | 50.00 [T]"));
        QCOMPARE(rowOf(report, QStringLiteral("1200")), QStringList({"<no row 1200>"}));

        // Comparing a period with itself must leave a change of zero in the rows and totals alike,
        // which catches mixed-up dates.
        const Report same = periodComparisonReport(shop.store, d(1, 1), d(2, 28), d(1, 1), d(2, 28));
        for (const ReportRow &row : same.rows)
            QCOMPARE(row.cells[4], QStringLiteral("0.00"));
        // Here the earlier period runs backwards, from 31 to 1 January; one bad period is enough
        // to refuse the report.
        QCOMPARE(outcome([&] { periodComparisonReport(shop.store, d(2, 1), d(2, 28), d(1, 31), d(1, 1)); }),
                 QStringLiteral("invalid_argument: Zgjidhni dy periudha të vlefshme."));
    }

    void invoiceReportTexts()
    {
        InvoiceDraft draft;
        draft.number = QStringLiteral("B-7");
        draft.supplier = QStringLiteral("Furnitori");
        draft.date = d(1, 5);
        draft.dueDate = d(2, 5);
        // The draft is not saved, so the text comes from these fields alone. Without NIPT and
        // address their line stays in the subtitle as an empty one.
        const Report empty = invoiceReport(draft);
        QCOMPARE(empty.title, QStringLiteral("Faturë blerjeje B-7"));
        QCOMPARE(empty.subtitle, QStringLiteral("Draft  |  05.01.2025  |  ALL\nFurnitori: Furnitori\n\nAfati: 05.02.2025"));
        QCOMPARE(rows(empty), QStringList({"Gjithsej |  |  |  |  | 0.00 | 0.00 | 0.00 [T]"}));
        QCOMPARE(empty.note, QStringLiteral("Kopje nga Veltora për përdorim të brendshëm."));

        // Changing the direction turns the label from supplier to customer, while the name is
        // still read from the supplier field.
        draft.direction = InvoiceDirection::Sale;
        draft.status = QStringLiteral("posted");
        draft.nipt = QStringLiteral("K1");
        draft.address = QStringLiteral("Tiranë");
        draft.payment = QStringLiteral("Bankë");
        draft.notes = QStringLiteral("Me kujdes");
        // 1.500 units at 20.00 make 30.00; less 12.50 % that is 26.25, and 20 % VAT adds 5.25 for
        // a total of 31.50.
        accounting::InvoiceLine line = testsupport::invoiceLine(1500, 2000, 2000);
        line.discount = 1250;
        draft.lines = {line};
        const Report sale = invoiceReport(draft);
        QCOMPARE(sale.subtitle, QStringLiteral("E kontabilizuar  |  05.01.2025  |  ALL\nKlienti: Furnitori\n"
                                               "NIPT: K1  |  Tiranë\nAfati: 05.02.2025  |  Bankë"));
        QCOMPARE(rows(sale).front(), QStringLiteral("Artikull | copë | 1.500 | 20.00 | 12.50% | 26.25 | 5.25 | 31.50"));
        QCOMPARE(sale.note, QStringLiteral("Kopje nga Veltora për përdorim të brendshëm.\nShënime: Me kujdes"));
    }

    void onlyDraftsGiveNoParties()
    {
        Books books;
        books.saved(InvoiceDirection::Sale, QStringLiteral("D-1"), QStringLiteral("Vetëm draft"), QString(), d(1, 1),
                    {testsupport::invoiceLine(1000, 100, 0)});
        // A draft has not reached the books, so its customer is not offered for a statement.
        QVERIFY(reportParties(books.store, InvoiceDirection::Sale).empty());
    }

    void partiesOfOneDirection()
    {
        Books books;
        books.fill();
        // Two names under one NIPT, written "X1" and "x1 ", become one party. Its label takes the
        // name and the spelling of the later invoice, B-3.
        books.postedPurchase(QStringLiteral("B-2"), QStringLiteral("Alfa"), QStringLiteral("X1"), d(1, 6));
        books.postedPurchase(QStringLiteral("B-3"), QStringLiteral("Beta"), QStringLiteral("x1 "), d(1, 7));
        // The same name as B-1's supplier but without a NIPT: the key falls back to the lower-case
        // name, and the two stay separate parties.
        books.postedPurchase(QStringLiteral("B-4"), QStringLiteral("Furnitori"), QString(), d(1, 8));
        // A reversed invoice was posted once, so its party remains in the list; the draft below
        // adds none.
        const InvoiceDraft reversed = books.postedPurchase(QStringLiteral("B-5"), QStringLiteral("Stornuari"), QString(), d(1, 8));
        books.store.reverseInvoice(reversed.id, d(1, 9), QStringLiteral("Gabim"));
        books.saved(InvoiceDirection::Purchase, QStringLiteral("D-1"), QStringLiteral("Draft"), QString(), d(1, 8),
                    {testsupport::invoiceLine(1000, 100, 0)});
        QStringList purchases;
        for (const ReportParty &party : reportParties(books.store, InvoiceDirection::Purchase))
            purchases << party.key + u'=' + party.label;
        // The expected order follows the labels and not the keys, which is why "name:furnitori"
        // stands between two NIPT keys.
        QCOMPARE(purchases, QStringList({"nipt:X1=Beta (x1 )", "name:furnitori=Furnitori",
                                         "nipt:L11111111A=Furnitori (L11111111A)", "name:stornuari=Stornuari"}));
        // The sales' one party, under the NIPT written two ways.
        QStringList sales;
        for (const ReportParty &party : reportParties(books.store, InvoiceDirection::Sale))
            sales << party.key + u'=' + party.label;
        QCOMPARE(sales, QStringList({"nipt:K22222222B=Klienti A (K22222222B)"}));
    }
};

// The moc file is included below because a class with Q_OBJECT is defined in this source file and
// not in a header.
VELTORA_TEST(ReportsTest)
#include "reports_test.moc"
