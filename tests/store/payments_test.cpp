#include "store/invoice_repository.h"
#include "support/posting_fixture.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlQuery>
#include <QTest>

using testsupport::invoiceLine;
using testsupport::refusal;
using testsupport::savedInvoice;
using testsupport::scalarText;

namespace {

const QDate day0 = QDate::currentDate().addDays(-20);

QString isoDay(int offset)
{
    return day0.addDays(offset).toString("yyyy-MM-dd");
}

// Posted invoices of 1200.00 (1000.00 net and 20 % VAT), one per direction, a draft and a
// reversed purchase.
struct Books {
    explicit Books(const QString &path) : store(path)
    {
        purchase = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, {invoiceLine(1000, 100000, 2000)});
        store.postInvoice(purchase, PostingOptions());
        sale = savedInvoice(store, InvoiceDirection::Sale, "S-1", day0, {invoiceLine(1000, 100000, 2000)});
        store.postSale(sale, testsupport::saleAccounts());
        draft = savedInvoice(store, InvoiceDirection::Purchase, "F-2", day0, {invoiceLine(1000, 100000, 2000)});
        reversed = savedInvoice(store, InvoiceDirection::Purchase, "F-3", day0, {invoiceLine(1000, 100000, 2000)});
        store.postInvoice(reversed, PostingOptions());
        store.reverseInvoice(reversed.id, day0, "Anulim");
    }
    InvoiceRepository store;
    InvoiceDraft purchase;
    InvoiceDraft sale;
    InvoiceDraft draft;
    InvoiceDraft reversed;
};

} // namespace

class PaymentsTest : public QObject {
    Q_OBJECT
private slots:
    void summaryFollowsPaymentsReversalsAndReturns();
    void refusedRecordingWritesNothing_data();
    void refusedRecordingWritesNothing();
    void paymentUpToOutstandingAndNotBeyond();
    void refusedReversalWritesNothing_data();
    void refusedReversalWritesNothing();
    void reversalOfPaymentOnInactiveAccountIsAccepted();
    void listingIsNewestFirstAcrossInvoices();
    void databaseRefusesWhatTheStoreRefuses_data();
    void databaseRefusesWhatTheStoreRefuses();
    void olderPaymentsTableIsRebuiltOnce();
    void historyBeyondTheInvoiceIsRefused_data();
    void historyBeyondTheInvoiceIsRefused();
};

void PaymentsTest::summaryFollowsPaymentsReversalsAndReturns()
{
    testsupport::TempCompany company;
    Books books(company.path());
    InvoiceRepository &store = books.store;
    const QString id = books.purchase.id;

    PaymentSummary summary = store.paymentSummary(id);
    QCOMPARE(summary.total, 120000LL);
    QCOMPARE(summary.paid, 0LL);
    QCOMPARE(summary.outstanding, 120000LL);
    QCOMPARE(summary.movements, 0LL);
    QCOMPARE(summary.lastActivity, day0);

    const QString payment = store.recordPayment(id, 50000, "1100", day0.addDays(2), "  P-1 ", summary.movements);
    summary = store.paymentSummary(id);
    QCOMPARE(summary.paid, 50000LL);
    QCOMPARE(summary.outstanding, 70000LL);
    QCOMPARE(summary.movements, 1LL);
    QCOMPARE(summary.lastActivity, day0.addDays(2));

    const QString reversal = store.reversePayment(payment, day0.addDays(3), " Gabim ");
    summary = store.paymentSummary(id);
    QCOMPARE(summary.paid, 0LL);
    QCOMPARE(summary.outstanding, 120000LL);
    QCOMPARE(summary.movements, 2LL);
    QCOMPARE(summary.lastActivity, day0.addDays(3));

    const std::vector<Payment> rows = store.payments(id);
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[0].id, reversal);
    QCOMPARE(rows[0].reversalOf, payment);
    QCOMPARE(rows[0].description, QStringLiteral("Gabim"));
    QCOMPARE(rows[0].reversed, false);
    QCOMPARE(rows[1].id, payment);
    QCOMPARE(rows[1].reversalOf, QString());
    QCOMPARE(rows[1].description, QStringLiteral("P-1"));
    QCOMPARE(rows[1].reversed, true);
    for (const Payment &row : rows) {
        QCOMPARE(row.invoiceId, id);
        QCOMPARE(row.amount, 50000LL);
        QCOMPARE(row.cashAccount, QStringLiteral("1100"));
        QCOMPARE(row.liabilityAccount, QStringLiteral("2100"));
        QCOMPARE(row.invoiceNumber, QStringLiteral("F-1"));
        QCOMPARE(row.supplier, QStringLiteral("Furnitori"));
        QCOMPARE(row.sale, false);
    }

    // A credit note lowers the total and counts as activity.
    QVERIFY(company.exec("INSERT INTO warehouses(id,code,name) VALUES('w1','M1','Magazina')").isEmpty());
    QVERIFY(company.exec(QString("INSERT INTO invoice_stock_events(id,invoice_id,warehouse_id,date,value) "
                                 "VALUES('ev1','%1','w1','%2',0)").arg(id, isoDay(3))).isEmpty());
    QVERIFY(company.exec(QString("INSERT INTO invoice_returns(id,invoice_id,stock_event,date,reason,net,tax,cost) "
                                 "VALUES('rt1','%1','ev1','%2','Dëmtuar',10000,2000,0)").arg(id, isoDay(4))).isEmpty());
    summary = store.paymentSummary(id);
    QCOMPARE(summary.total, 108000LL);
    QCOMPARE(summary.outstanding, 108000LL);
    QCOMPARE(summary.movements, 2LL);
    QCOMPARE(summary.lastActivity, day0.addDays(4));
    const std::vector<InvoiceReturn> returns = store.invoiceReturns(id);
    QCOMPARE(returns.size(), std::size_t(1));
    QCOMPARE(returns[0].number, QStringLiteral("NK-1"));
    QCOMPARE(returns[0].warehouseName, QStringLiteral("Magazina"));
    QCOMPARE(returns[0].invoiceNumber, QStringLiteral("F-1"));
    QCOMPARE(returns[0].reason, QStringLiteral("Dëmtuar"));
    QCOMPARE(returns[0].date, day0.addDays(4));
    QCOMPARE(returns[0].net + returns[0].tax, 12000LL);
    QCOMPARE(returns[0].sale, false);
    QCOMPARE(store.invoiceReturns(QString()).size(), std::size_t(1));
    QVERIFY(store.invoiceReturns(books.sale.id).empty());

    // A draft and a reversed invoice owe nothing.
    QCOMPARE(store.paymentSummary(books.draft.id).outstanding, 0LL);
    QCOMPARE(store.paymentSummary(books.draft.id).total, 120000LL);
    QCOMPARE(store.paymentSummary(books.reversed.id).outstanding, 0LL);
}

void PaymentsTest::refusedRecordingWritesNothing_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("expected");
    const QString input = QStringLiteral("invalid_argument: Jepni një shumë pozitive, datë jo në të ardhmen dhe referencë deri 250 karaktere.");
    const QString wrongInvoice = QStringLiteral("invalid_argument: Zgjidhni një faturë të kontabilizuar, të pastornuar dhe të llojit të duhur.");
    const int tomorrow = day0.daysTo(QDate::currentDate()) + 1;
    QTest::newRow("zero amount") << "payment" << qint64(0) << 1 << "" << input;
    QTest::newRow("negative amount") << "payment" << qint64(-5) << 1 << "" << input;
    QTest::newRow("amount beyond bound") << "payment" << qint64(200000000000000001LL) << 1 << "" << input;
    QTest::newRow("tomorrow") << "payment" << qint64(100) << tomorrow << "" << input;
    QTest::newRow("invalid date") << "invalid date" << qint64(100) << 1 << "" << input;
    QTest::newRow("251 characters before trimming") << "payment" << qint64(100) << 1 << QString(249, 'r') + "  " << input;
    QTest::newRow("receipt on a purchase") << "receipt on purchase" << qint64(100) << 1 << "" << wrongInvoice;
    QTest::newRow("payment on a sale") << "payment on sale" << qint64(100) << 1 << "" << wrongInvoice;
    QTest::newRow("draft") << "draft" << qint64(100) << 1 << "" << wrongInvoice;
    QTest::newRow("reversed invoice") << "reversed" << qint64(100) << 1 << "" << wrongInvoice;
    QTest::newRow("movement count changed") << "stale count" << qint64(100) << 6 << ""
        << "runtime_error: Pagesat kanë ndryshuar në një dritare tjetër. Rifreskoni faturën.";
    QTest::newRow("above outstanding") << "paid before" << qint64(110001) << 6 << ""
        << "invalid_argument: Pagesa tejkalon detyrimin e mbetur.";
    QTest::newRow("before last payment") << "paid before" << qint64(100) << 4 << ""
        << "invalid_argument: Data nuk mund të jetë para veprimit të fundit të faturës.";
    QTest::newRow("before invoice date") << "payment" << qint64(100) << -1 << ""
        << "invalid_argument: Data nuk mund të jetë para veprimit të fundit të faturës.";
    QTest::newRow("inactive cash account") << "inactive bank" << qint64(100) << 1 << ""
        << "runtime_error: Llogari e pavlefshme arke ose banke.";
    QTest::newRow("not a cash account") << "receivable as cash" << qint64(100) << 1 << ""
        << "runtime_error: Llogari e pavlefshme arke ose banke.";
    // Where several rules fail at once, the earlier check answers.
    QTest::newRow("input before the invoice") << "draft" << qint64(0) << 1 << "" << input;
    QTest::newRow("invoice before the movement count") << "reversed, stale count" << qint64(100) << 1 << "" << wrongInvoice;
    QTest::newRow("movement count before outstanding") << "stale count" << qint64(200000) << 6 << ""
        << "runtime_error: Pagesat kanë ndryshuar në një dritare tjetër. Rifreskoni faturën.";
    QTest::newRow("outstanding before the date") << "paid before" << qint64(110001) << 4 << ""
        << "invalid_argument: Pagesa tejkalon detyrimin e mbetur.";
    QTest::newRow("sale posted on the cash account") << "cash receivable" << qint64(100) << 1 << ""
        << "invalid_argument: Fatura përdor arkën ose bankën si llogari klienti. Stornojeni dhe përdorni një llogari të arkëtueshme.";
}

void PaymentsTest::refusedRecordingWritesNothing()
{
    QFETCH(QString, situation);
    QFETCH(qint64, amount);
    QFETCH(int, day);
    QFETCH(QString, reference);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    Books books(company.path());
    InvoiceRepository &store = books.store;
    QString invoice = books.purchase.id;
    QString cash = QStringLiteral("1100");
    QDate date = day0.addDays(day);
    qint64 movements = 0;
    bool receipt = false;
    if (situation == "invalid date")
        date = QDate();
    else if (situation == "receipt on purchase")
        receipt = true;
    else if (situation == "payment on sale")
        invoice = books.sale.id;
    else if (situation == "draft")
        invoice = books.draft.id;
    else if (situation == "reversed")
        invoice = books.reversed.id;
    else if (situation == "reversed, stale count") {
        invoice = books.reversed.id;
        movements = 7;
    } else if (situation == "stale count")
        store.recordPayment(invoice, 100, cash, day0.addDays(5), "", 0);
    else if (situation == "paid before") {
        store.recordPayment(invoice, 10000, cash, day0.addDays(5), "", 0);
        movements = store.paymentSummary(invoice).movements;
    }
    else if (situation == "inactive bank")
        QVERIFY(company.exec("UPDATE cash_accounts SET active=0 WHERE code='1100'").isEmpty());
    else if (situation == "receivable as cash")
        cash = "1200";
    else if (situation == "cash receivable") {
        // Written past the store, which refuses such a posting.
        const InvoiceDraft sale = savedInvoice(store, InvoiceDirection::Sale, "S-9", day0, {invoiceLine(1000, 100000, 2000)});
        invoice = sale.id;
        receipt = true;
        for (const QString &sql : {QString("INSERT INTO journal_entries(id,invoice_id,date,description,kind) "
                                           "VALUES('e9','%1','%2','Shitje','purchase')").arg(invoice, isoDay(0)),
                                   QString("INSERT INTO journal_lines VALUES('e9',0,'1000',120000,0)"),
                                   QString("INSERT INTO journal_lines VALUES('e9',1,'4000',0,100000)"),
                                   QString("INSERT INTO journal_lines VALUES('e9',2,'2200',0,20000)"),
                                   QString("UPDATE journal_entries SET sealed=1 WHERE id='e9'")})
            QVERIFY2(company.exec(sql).isEmpty(), qPrintable(sql));
    }
    const QString before = scalarText(company.raw(), "SELECT COUNT(*) FROM payment_entries");
    const QString result = refusal([&] {
        if (receipt)
            store.recordReceipt(invoice, amount, cash, date, reference, movements);
        else
            store.recordPayment(invoice, amount, cash, date, reference, movements);
    });
    QVERIFY2(!result.isEmpty() && result.startsWith(expected), qPrintable(result));
    QCOMPARE(scalarText(company.raw(), "SELECT COUNT(*) FROM payment_entries"), before);
}

void PaymentsTest::paymentUpToOutstandingAndNotBeyond()
{
    testsupport::TempCompany company;
    Books books(company.path());
    InvoiceRepository &store = books.store;
    const QString id = books.sale.id;
    const QString first = store.recordReceipt(id, 20000, "1000", day0.addDays(3), "   ", 0);
    // The last activity's own date is accepted, and so is today.
    store.recordReceipt(id, 50000, "1100", day0.addDays(3), "R-2", 1);
    store.recordReceipt(id, 50000, "1000", QDate::currentDate(), QString(250, 'r'), 2);
    const PaymentSummary summary = store.paymentSummary(id);
    QCOMPARE(summary.outstanding, 0LL);
    QCOMPARE(summary.paid, 120000LL);
    QCOMPARE(refusal([&] { store.recordReceipt(id, 1, "1000", QDate::currentDate(), "", 3); }),
             QStringLiteral("invalid_argument: Pagesa tejkalon detyrimin e mbetur."));
    const std::vector<Payment> rows = store.payments(id);
    QCOMPARE(rows.back().id, first);
    QCOMPARE(rows.back().description, QStringLiteral(""));
    QCOMPARE(rows.back().liabilityAccount, QStringLiteral("1200"));
    QCOMPARE(rows.back().sale, true);
    QCOMPARE(scalarText(company.raw(), "SELECT typeof(description) FROM payment_entries WHERE id='" + first + "'"),
             QStringLiteral("text"));
    QCOMPARE(scalarText(company.raw(), "SELECT typeof(amount) FROM payment_entries WHERE id='" + first + "'"),
             QStringLiteral("integer"));
}

void PaymentsTest::refusedReversalWritesNothing_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");
    const QString input = QStringLiteral("invalid_argument: Jepni datën (jo në të ardhmen) dhe arsyen e stornimit deri 1000 karaktere.");
    const QString again = QStringLiteral("invalid_argument: Kjo pagesë nuk mund të stornohet përsëri.");
    const int tomorrow = day0.daysTo(QDate::currentDate()) + 1;
    QTest::newRow("invalid date") << "invalid date" << 5 << "Gabim" << input;
    QTest::newRow("tomorrow") << "payment" << tomorrow << "Gabim" << input;
    QTest::newRow("blank reason") << "payment" << 5 << "  " << input;
    QTest::newRow("1001 characters before trimming") << "payment" << 5 << QString(999, 'a') + "  " << input;
    QTest::newRow("reversed twice") << "reversed" << 6 << "Gabim" << again;
    QTest::newRow("a reversal row") << "reversal row" << 6 << "Gabim" << again;
    QTest::newRow("no such payment") << "unknown" << 6 << "Gabim" << again;
    QTest::newRow("member of a settlement group") << "settlement" << 6 << "Gabim"
        << "invalid_argument: Stornoni të gjithë grupin nga regjistri bankar.";
    QTest::newRow("input before the lookup") << "unknown" << 6 << "  " << input;
    QTest::newRow("settlement group before the date") << "settlement" << 1 << "Gabim"
        << "invalid_argument: Stornoni të gjithë grupin nga regjistri bankar.";
    QTest::newRow("before a later return") << "later return" << 3 << "Gabim"
        << "invalid_argument: Data duhet të jetë pas ose në datën e veprimit të fundit të faturës.";
    QTest::newRow("before the last payment") << "later payment" << 3 << "Gabim"
        << "invalid_argument: Data duhet të jetë pas ose në datën e veprimit të fundit të faturës.";
}

void PaymentsTest::refusedReversalWritesNothing()
{
    QFETCH(QString, situation);
    QFETCH(int, day);
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    Books books(company.path());
    InvoiceRepository &store = books.store;
    const QString id = books.purchase.id;
    QString target = store.recordPayment(id, 10000, "1100", day0.addDays(2), "P-1", 0);
    QDate date = day0.addDays(day);
    if (situation == "invalid date")
        date = QDate();
    else if (situation == "reversed")
        store.reversePayment(target, day0.addDays(5), "Gabim");
    else if (situation == "reversal row")
        target = store.reversePayment(target, day0.addDays(5), "Gabim");
    else if (situation == "unknown")
        target = "no-such-payment";
    else if (situation == "settlement") {
        QVERIFY(company.exec("INSERT INTO settlement_groups(id,reference) VALUES('g1','Grup')").isEmpty());
        QVERIFY(company.exec("INSERT INTO settlement_members(payment_id,group_id) VALUES('" + target + "','g1')").isEmpty());
    } else if (situation == "later payment") {
        store.recordPayment(id, 10000, "1000", day0.addDays(4), "P-2", 1);
    } else if (situation == "later return") {
        QVERIFY(company.exec("INSERT INTO warehouses(id,code,name) VALUES('w1','M1','Magazina')").isEmpty());
        QVERIFY(company.exec(QString("INSERT INTO invoice_stock_events(id,invoice_id,warehouse_id,date,value) "
                                     "VALUES('ev1','%1','w1','%2',0)").arg(id, isoDay(2))).isEmpty());
        QVERIFY(company.exec(QString("INSERT INTO invoice_returns(id,invoice_id,stock_event,date,reason,net,tax,cost) "
                                     "VALUES('rt1','%1','ev1','%2','Dëmtuar',1000,200,0)").arg(id, isoDay(4))).isEmpty());
    }
    const QString before = scalarText(company.raw(), "SELECT COUNT(*) FROM payment_entries");
    QCOMPARE(refusal([&] { store.reversePayment(target, date, reason); }), expected);
    QCOMPARE(scalarText(company.raw(), "SELECT COUNT(*) FROM payment_entries"), before);
}

void PaymentsTest::reversalOfPaymentOnInactiveAccountIsAccepted()
{
    testsupport::TempCompany company;
    Books books(company.path());
    const QString payment = books.store.recordPayment(books.purchase.id, 10000, "1100", day0.addDays(2), "", 0);
    QVERIFY(company.exec("UPDATE cash_accounts SET active=0 WHERE code='1100'").isEmpty());
    books.store.reversePayment(payment, day0.addDays(2), "Gabim");
    QCOMPARE(books.store.paymentSummary(books.purchase.id).paid, 0LL);
}

void PaymentsTest::listingIsNewestFirstAcrossInvoices()
{
    testsupport::TempCompany company;
    Books books(company.path());
    InvoiceRepository &store = books.store;
    const QString a = store.recordPayment(books.purchase.id, 100, "1100", day0.addDays(1), "", 0);
    const QString b = store.recordReceipt(books.sale.id, 100, "1100", day0.addDays(3), "", 0);
    const QString c = store.recordPayment(books.purchase.id, 100, "1000", day0.addDays(3), "", 1);
    QStringList all;
    for (const Payment &p : store.payments(QString()))
        all << p.id;
    QCOMPARE(all, (QStringList{c, b, a}));
    QCOMPARE(store.payments(QStringLiteral("")).size(), std::size_t(3));
    QStringList one;
    for (const Payment &p : store.payments(books.purchase.id))
        one << p.id;
    QCOMPARE(one, (QStringList{c, a}));
}

void PaymentsTest::databaseRefusesWhatTheStoreRefuses_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    const QString insert = QStringLiteral(
        "INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account,reversal_of) VALUES");
    QTest::newRow("a valid payment passes") << insert + "('n1','%P','%D5','',1000,'1100','2100',NULL)" << "";
    QTest::newRow("a valid receipt passes") << insert + "('n1','%S','%D5','',1000,'1000','1200',NULL)" << "";
    QTest::newRow("draft invoice") << insert + "('n1','%DRAFT','%D5','',1000,'1100','2100',NULL)"
                                   << "Pagesa kërkon një faturë të kontabilizuar dhe të pastornuar.";
    QTest::newRow("reversed invoice") << insert + "('n1','%REV','%D5','',1000,'1100','2100',NULL)"
                                      << "Pagesa kërkon një faturë të kontabilizuar dhe të pastornuar.";
    QTest::newRow("before the invoice") << insert + "('n1','%S','%D-1','',1000,'1100','1200',NULL)"
                                        << "Data duhet të jetë pas ose në datën e veprimit të fundit.";
    QTest::newRow("before the last payment") << insert + "('n1','%P','%D0','',1000,'1100','2100',NULL)"
                                             << "Data duhet të jetë pas ose në datën e veprimit të fundit.";
    QTest::newRow("not a cash account") << insert + "('n1','%P','%D5','',1000,'1400','2100',NULL)"
                                        << "Llogari e pavlefshme arke ose banke.";
    QTest::newRow("other payable") << insert + "('n1','%P','%D5','',1000,'1100','2200',NULL)"
                                   << "Përdorni llogarinë origjinale të faturës.";
    QTest::newRow("revenue as receivable") << insert + "('n1','%S','%D5','',1000,'1100','4000',NULL)"
                                           << "Përdorni llogarinë origjinale të faturës.";
    QTest::newRow("beyond the total") << insert + "('n1','%P','%D5','',110001,'1100','2100',NULL)"
                                      << "Pagesa tejkalon detyrimin e mbetur.";
    QTest::newRow("reversal of another amount") << insert + "('n1','%P','%D5','',999,'1100','2100','%PAY')"
                                                << "Stornimi duhet të përputhet me pagesën origjinale.";
    QTest::newRow("reversal on another account") << insert + "('n1','%P','%D5','',10000,'1000','2100','%PAY')"
                                                 << "Stornimi duhet të përputhet me pagesën origjinale.";
    QTest::newRow("payment update") << "UPDATE payment_entries SET description='x'"
                                    << "Pagesat janë të pandryshueshme; përdorni stornimin.";
    QTest::newRow("payment delete") << "DELETE FROM payment_entries" << "Pagesat janë të pandryshueshme; përdorni stornimin.";
    QTest::newRow("cash account renamed") << "UPDATE accounts SET name='x' WHERE code='1100'" << "Llogaria përdoret nga një pagesë.";
    QTest::newRow("cash account deleted") << "DELETE FROM accounts WHERE code='1100'" << "Llogaria përdoret nga një pagesë.";
    QTest::newRow("invoice reversal while paid")
        << "INSERT INTO journal_entries(id,invoice_id,date,description,kind,reversal_of) "
           "SELECT 'r1',invoice_id,'%D5','x','reversal',id FROM journal_entries WHERE invoice_id='%P';"
           "INSERT INTO journal_lines VALUES('r1',0,'6000',0,120000);"
           "INSERT INTO journal_lines VALUES('r1',1,'2100',120000,0);"
           "UPDATE journal_entries SET sealed=1 WHERE id='r1'"
        << "Stornoni pagesat aktive para faturës.";
    QTest::newRow("invoice reversal before the payment history")
        << "INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account,reversal_of) "
           "SELECT 'x1',invoice_id,'%D3','',amount,cash_account,liability_account,id FROM payment_entries;"
           "INSERT INTO journal_entries(id,invoice_id,date,description,kind,reversal_of) "
           "SELECT 'r1',invoice_id,'%D2','x','reversal',id FROM journal_entries WHERE invoice_id='%P';"
           "INSERT INTO journal_lines VALUES('r1',0,'6000',0,120000);"
           "INSERT INTO journal_lines VALUES('r1',1,'2100',120000,0);"
           "UPDATE journal_entries SET sealed=1 WHERE id='r1'"
        << "Stornimi i faturës nuk mund të paraprijë historikun e pagesave.";
}

void PaymentsTest::databaseRefusesWhatTheStoreRefuses()
{
    QFETCH(QString, sql);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    Books books(company.path());
    const QString payment = books.store.recordPayment(books.purchase.id, 10000, "1100", day0.addDays(1), "", 0);
    sql.replace("%PAY", payment).replace("%DRAFT", books.draft.id).replace("%REV", books.reversed.id)
        .replace("%P", books.purchase.id).replace("%S", books.sale.id)
        .replace("%D-1", isoDay(-1)).replace("%D0", isoDay(0)).replace("%D2", isoDay(2))
        .replace("%D3", isoDay(3)).replace("%D5", isoDay(5));
    QString error;
    for (const QString &statement : sql.split(';'))
        if (error.isEmpty())
            error = company.exec(statement);
    if (message.isEmpty())
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else
        QVERIFY2(error.startsWith(message), qPrintable(error));
}

void PaymentsTest::olderPaymentsTableIsRebuiltOnce()
{
    testsupport::TempCompany company;
    QString payment;
    QString invoice;
    const QString triggersOnPayments = QStringLiteral(
        "SELECT group_concat(name) FROM (SELECT name FROM sqlite_schema WHERE type='trigger' "
        "AND tbl_name='payment_entries' ORDER BY name)");
    QString freshTriggers;
    {
        Books books(company.path());
        invoice = books.purchase.id;
        payment = books.store.recordPayment(invoice, 10000, "1100", day0.addDays(1), "P-1", 0);
        freshTriggers = scalarText(company.raw(), triggersOnPayments);
    }
    // The older layout: the same nine columns, cash accounts fixed by a CHECK, older triggers.
    for (const char *sql : {
             "PRAGMA foreign_keys=OFF",
             "CREATE TABLE payment_old (id TEXT PRIMARY KEY, invoice_id TEXT NOT NULL REFERENCES invoices(id), "
             "date TEXT NOT NULL, description TEXT NOT NULL, amount INTEGER NOT NULL CHECK(amount>0), "
             "cash_account TEXT NOT NULL CHECK(cash_account IN ('1000','1100')), liability_account TEXT NOT NULL, "
             "reversal_of TEXT UNIQUE REFERENCES payment_entries(id), "
             "created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%f','now')))",
             "INSERT INTO payment_old SELECT * FROM payment_entries",
             "DROP TABLE payment_entries",
             "PRAGMA legacy_alter_table=ON",
             "ALTER TABLE payment_old RENAME TO payment_entries",
             "PRAGMA legacy_alter_table=OFF",
             "CREATE TRIGGER payment_validate BEFORE INSERT ON payment_entries BEGIN SELECT 1; END",
             "CREATE TRIGGER payment_purchase_only BEFORE INSERT ON payment_entries BEGIN SELECT 1; END",
         })
        QVERIFY2(company.exec(QString::fromUtf8(sql)).isEmpty(), sql);
    QVERIFY(scalarText(company.raw(), "SELECT sql FROM sqlite_schema WHERE name='payment_entries'").contains("cash_account IN"));
    company.raw().close();

    QString rootpage;
    {
        InvoiceRepository store(company.path());
        const std::vector<Payment> rows = store.payments(invoice);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].id, payment);
        QCOMPARE(rows[0].description, QStringLiteral("P-1"));
        QCOMPARE(store.paymentSummary(invoice).paid, 10000LL);
        QSqlDatabase raw = company.raw();
        QVERIFY(!scalarText(raw, "SELECT sql FROM sqlite_schema WHERE name='payment_entries'").contains("cash_account IN"));
        QCOMPARE(scalarText(raw, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_schema WHERE type='trigger' "
                             "AND name IN ('payment_validate','payment_purchase_only'))"), QStringLiteral("<null>"));
        QVERIFY(company.exec("UPDATE payment_entries SET amount=1").startsWith("Pagesat janë të pandryshueshme; përdorni stornimin."));
        QVERIFY(company.exec(QString("INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account) "
                                     "VALUES('n1','%1','%2','',1000,'1100','2200')").arg(invoice, isoDay(5)))
                    .startsWith("Përdorni llogarinë origjinale të faturës."));
        QCOMPARE(scalarText(raw, "SELECT COUNT(*) FROM sqlite_schema WHERE name='payment_invoice'"), QStringLiteral("1"));
        // Every trigger on the table, those of the other subsystems included, is back.
        QCOMPARE(scalarText(raw, triggersOnPayments), freshTriggers);
        rootpage = scalarText(raw, "SELECT rootpage FROM sqlite_schema WHERE name='payment_entries'");
        store.reversePayment(payment, day0.addDays(2), "Gabim");
        raw.close();
    }
    {
        InvoiceRepository store(company.path());
        QCOMPARE(store.payments(invoice).size(), std::size_t(2));
        QCOMPARE(scalarText(company.raw(), "SELECT rootpage FROM sqlite_schema WHERE name='payment_entries'"), rootpage);
    }
}

void PaymentsTest::historyBeyondTheInvoiceIsRefused_data()
{
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<qint64>("credited");
    QTest::addColumn<QString>("expected");
    QTest::newRow("returns beyond the total") << qint64(0) << qint64(120001) << "runtime_error: Krediti tejkalon faturën.";
    QTest::newRow("returns up to the total") << qint64(0) << qint64(120000) << "";
    QTest::newRow("payments beyond the total after returns") << qint64(100000) << qint64(30000)
                                                             << "runtime_error: Historiku i pagesave tejkalon faturën.";
    QTest::newRow("payments up to the total after returns") << qint64(90000) << qint64(30000) << "";
}

void PaymentsTest::historyBeyondTheInvoiceIsRefused()
{
    QFETCH(qint64, paid);
    QFETCH(qint64, credited);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    Books books(company.path());
    InvoiceRepository &store = books.store;
    const QString id = books.purchase.id;
    QString payment;
    if (paid > 0)
        payment = store.recordPayment(id, paid, "1100", day0.addDays(1), "", 0);
    // Only a damaged file holds such a return: it is written past the return guard.
    QVERIFY(company.exec("INSERT INTO warehouses(id,code,name) VALUES('w1','M1','Magazina')").isEmpty());
    QVERIFY(company.exec(QString("INSERT INTO invoice_stock_events(id,invoice_id,warehouse_id,date,value) "
                                 "VALUES('ev1','%1','w1','%2',0)").arg(id, isoDay(2))).isEmpty());
    QVERIFY(company.exec(QString("INSERT INTO invoice_returns(id,invoice_id,stock_event,date,reason,net,tax,cost) "
                                 "VALUES('rt1','%1','ev1','%2','Dëmtuar',%3,0,0)").arg(id, isoDay(3)).arg(credited))
                .isEmpty());
    QCOMPARE(refusal([&] { store.paymentSummary(id); }), expected);
    if (expected.isEmpty())
        return;
    // The summary's refusal reaches recording and reversal, which write nothing.
    QCOMPARE(refusal([&] { store.recordPayment(id, 1, "1100", day0.addDays(4), "", paid > 0 ? 1 : 0); }), expected);
    if (paid > 0)
        QCOMPARE(refusal([&] { store.reversePayment(payment, day0.addDays(4), "Gabim"); }), expected);
    QCOMPARE(scalarText(company.raw(), "SELECT COUNT(*) FROM payment_entries"), QString::number(paid > 0 ? 1 : 0));
}

VELTORA_TEST(PaymentsTest)
#include "payments_test.moc"
