/*
 * Checks the VAT reconciliation report by building small books and comparing the whole report as
 * text. Most tests make a Book, post invoices through its helpers or write rows with raw SQL, call
 * vatReconciliation for one direction and period, and compare rows() and counters() with the
 * expected strings. Raw SQL stands in where a test needs a state it writes directly, such as a
 * posting without a review. Amounts are integers in hundredths, so 2000 in a counter is 20.00 in a
 * row. Each test has its own Book, so no data passes between them.
 */
#include "store/invoice_repository.h"
#include "store/vat_reconciliation.h"
#include "support/goods_fixture.h"
#include "support/outcome.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QTest>

using testsupport::itemLine;
using testsupport::outcome;
using testsupport::savedInvoice;

namespace {

// The two posting dates fall in separate windows: first to endJan, and the day after endJan to
// endFeb. The later-period tests depend on that split.
const QDate jan(2025, 1, 10);
const QDate feb(2025, 2, 10);
const QDate first(2025, 1, 1);
const QDate endJan(2025, 1, 31);
const QDate endFeb(2025, 2, 28);

// A small book made through the store, with warehouse "M" and product "P".
struct Book : testsupport::Shop {
    QHash<QString, QString> numbers; // invoice id -> number, to name rows

    // Stores an unposted invoice with one line and records its number under its id, so that rows()
    // can name it. Tests that write invoices with raw SQL must fill numbers themselves.
    InvoiceDraft saved(InvoiceDirection direction, const QString &number, const QDate &date, qint64 vat,
                       const QString &reference = QString())
    {
        InvoiceDraft draft;
        draft.direction = direction;
        draft.number = number;
        // The party name follows the direction, which is why the expected rows read "Klienti" for
        // sales and "Furnitori" for purchases.
        draft.supplier = direction == InvoiceDirection::Sale ? QStringLiteral("Klienti") : QStringLiteral("Furnitori");
        draft.nipt = QStringLiteral("K12345678A");
        draft.date = date;
        draft.dueDate = date;
        draft.externalReference = reference;
        // With this net of 100.00, a vat of 2000 gives 20.00 of tax and a vat of 0 gives none. The
        // expected rows are worked out from these figures.
        draft.lines = {itemLine(product, 1000, 10000, vat)}; // 100.00 net
        store.save(draft, {});
        numbers.insert(draft.id, number);
        return draft;
    }

    // Posted with its cost on "6000" and the given deductible share of its VAT.
    InvoiceDraft purchase(const QString &number, const QDate &date, int share)
    {
        // VAT is fixed at 20.00 here, so the share alone sets what reaches "1400": 10000 books
        // 20.00, 5000 books 10.00 and 0 books nothing.
        InvoiceDraft draft = saved(InvoiceDirection::Purchase, number, date, 2000);
        PostingOptions options;
        options.basisPoints = {share};
        // A reason goes along only with a partial share. The two ends, 0 and 10000, are posted
        // without one.
        if (share > 0 && share < 10000)
            options.reason = QStringLiteral("Përdorim i përzier");
        store.postInvoice(draft, options);
        // Loaded again so that the caller gets the invoice as stored after posting, not the draft
        // from before it.
        return store.load(draft.id);
    }

    // Posts the sale and, with goods set, also delivers it from the main warehouse on the same
    // date. Stock must have been received by then, and giveBack() is used here on a delivered
    // sale.
    InvoiceDraft sale(const QString &number, const QDate &date, qint64 vat, bool goods = false,
                      const QString &reference = QString())
    {
        InvoiceDraft draft = saved(InvoiceDirection::Sale, number, date, vat, reference);
        store.postSale(draft, testsupport::saleAccounts());
        if (goods)
            store.fulfillInvoice(draft.id, main.id, date);
        return store.load(draft.id);
    }

    void giveBack(const InvoiceDraft &invoice, const QDate &date, qint64 quantity = 500)
    {
        store.recordReturn(invoice.id, date, QStringLiteral("E dëmtuar"), {ReturnLine{0, quantity}});
    }

    // The rows as "cells | … #number [T] @account", line feeds shown as "/".
    QStringList rows(const VatReconciliationResult &result) const
    {
        // Flattens each report row into one string, so that a failed comparison shows cells, order
        // and link targets together. The markers after the cells come from fields that are not
        // cells: the invoice, the total flag and the account.
        QStringList out;
        for (const ReportRow &row : result.report.rows) {
            // A cell may hold several lines. "Faturë" with the reference "REF-7" below it becomes
            // "Faturë/REF-7".
            QString text = row.cells.join(QStringLiteral(" | ")).replace(u'\n', u'/');
            // An id that is missing from numbers is printed as it is, so an unregistered invoice
            // still shows up in the text.
            if (!row.invoiceId.isEmpty())
                text += QStringLiteral(" #") + numbers.value(row.invoiceId, row.invoiceId);
            if (row.total)
                text += QStringLiteral(" [T]");
            if (!row.account.isEmpty())
                text += QStringLiteral(" @") + row.account;
            out << text;
        }
        return out;
    }
};

// Puts the counters into one string so that one comparison covers them all. Amounts stay in
// hundredths. The field r.rows counts differing rows and is not the length of report.rows: an
// empty book has 0 here and still two report rows.
QString counters(const VatReconciliationResult &r)
{
    return QStringLiteral("expected %1 actual %2 drafts %3 missing %4 unexplained %5 rows %6 accounts %7")
        .arg(r.expected).arg(r.actual).arg(r.drafts).arg(r.missing).arg(r.unexplained).arg(r.rows).arg(r.accounts);
}

// The two verdicts of the total row. The second one depends on open questions as well as on the
// difference, so it can stand beside 0.00.
const QString clean = QStringLiteral("Pa çështje brenda fushës");
const QString issues = QStringLiteral("Ka çështje për shqyrtim");

// Builds the control row of one account, with the date and document VAT cells empty. The code
// fills %1 twice, once as a cell and once after "@". The verdict is taken from the difference
// text, so it must be exactly "0.00" to read as a match.
QString accountRow(const QString &account, const QString &expected, const QString &booked, const QString &difference)
{
    return QStringLiteral(" | %1 | Kontroll llogarie |  | %2 | %3 | %4 | %5 [T] @%1")
        .arg(account, expected, booked, difference,
             difference == QLatin1String("0.00") ? QStringLiteral("Shumat përputhen")
                                                 : QStringLiteral("Diferencë llogarie"));
}

// The status is passed in and not derived from the difference, because drafts and unclear invoices
// leave an issue open even when the difference is 0.00.
QString totalRow(const QString &expected, const QString &booked, const QString &difference, const QString &status)
{
    return QStringLiteral(" | Gjithsej | Vetëm lëvizje të kontabilizuara |  | %1 | %2 | %3 | %4 [T]")
        .arg(expected, booked, difference, status);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name.
class VatReconciliationTest : public QObject {
    Q_OBJECT

private slots:
    void emptyBooks_data()
    {
        // The direction travels as an int and is cast to InvoiceDirection in the test. Value 0
        // gives the purchase title and account 1400, value 1 the sales title and 2200.
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("account");
        QTest::newRow("purchases") << 0 << QStringLiteral("Rakordimi i TVSH-së — blerjet")
                                   << QStringLiteral("E zbritshme") << QStringLiteral("1400");
        QTest::newRow("sales") << 1 << QStringLiteral("Rakordimi i TVSH-së — shitjet")
                               << QStringLiteral("Sipas dokumentit") << QStringLiteral("2200");
    }

    void emptyBooks()
    {
        QFETCH(int, direction);
        QFETCH(QString, title);
        QFETCH(QString, heading);
        QFETCH(QString, account);
        Book book;
        // The period starts and ends on the same day, which is the shortest one accepted.
        const VatReconciliationResult result =
            vatReconciliation(book.store, InvoiceDirection(direction), first, first, {});
        const Report &report = result.report;
        QCOMPARE(report.title, title);
        QCOMPARE(report.subtitle, QStringLiteral("01.01.2025 – 01.01.2025 | ALL | Lëvizje sipas datës së "
                                                 "kontabilizimit; jo deklaratë TVSH-je."));
        QCOMPARE(report.columns, QStringList({"Data", "Fatura / pala", "Veprimi / referenca", "TVSH (dok.)", heading,
                                              "Në libër", "Diferenca", "Shqyrtimi"}));
        QCOMPARE(report.numericColumns, std::vector<int>({3, 4, 5, 6}));
        QCOMPARE(report.columnWidths, std::vector<int>({10, 22, 15, 10, 10, 10, 10, 13}));
        QVERIFY(report.landscape);
        // With nothing booked the report still has the control row of the default account and the
        // total row, both at zero and without issues.
        QCOMPARE(book.rows(result), QStringList({accountRow(account, "0.00", "0.00", "0.00"),
                                                  totalRow("0.00", "0.00", "0.00", clean)}));
        // Compared with a default-constructed result, so every counter must still have its initial
        // value.
        QCOMPARE(counters(result), counters(VatReconciliationResult()));
        // The note is compared word for word. Its account list holds just the default account
        // here, and its closing counts repeat the counters, all 0 for an empty book.
        QCOMPARE(report.note,
                 QStringLiteral("Rakordim i lëvizjeve kontabël, jo përcaktim i periudhës së TVSH-së apo deklaratë e "
                                "dorëzuar. Shenja: blerje = debi minus kredi; shitje = kredi minus debi. Llogaritë: ")
                     + account
                     + QStringLiteral(" (1400/2200 sipas drejtimit, hartime të faturave edhe jashtë datave dhe "
                                      "llogari të zgjedhura manualisht). Llogari të tjera tatimore të papërdorura "
                                      "në këto hartime nuk zbulohen automatikisht. Stornimet dhe kthimet përdorin "
                                      "datën e regjistrimit të tyre; një stornim i mëvonshëm nuk heq faturën nga "
                                      "periudha e hershme. Shumat e pritshme përjashtojnë faturat pa shqyrtim të "
                                      "mjaftueshëm; zero në diferencën totale nuk i mbyll këto çështje. Draftet "
                                      "përdorin datën e dokumentit dhe nuk hyjnë në totalet e kontabilizuara. Për "
                                      "shqyrtim — pa të dhëna: 0, drafte: 0, veprime jashtë faturave: 0, diferenca "
                                      "rreshtash: 0, diferenca llogarish: 0. Hapni rreshtin e faturës ose llogarisë "
                                      "për hollësitë."));
    }

    void refusals_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("expected");
        // Two refusals are expected: one for the period and one for the extra accounts. The second
        // message covers both an unknown code and a known code of the wrong type.
        const QString dates = QStringLiteral("invalid_argument: Zgjidhni data të vlefshme.");
        const QString account = QStringLiteral("invalid_argument: Llogaria shtesë e TVSH-së nuk gjendet ose ka tip tjetër.");
        QTest::newRow("to a day before from") << 0 << jan << jan.addDays(-1) << QStringList() << dates;
        QTest::newRow("invalid from") << 1 << QDate() << jan << QStringList() << dates;
        QTest::newRow("one day") << 0 << jan << jan << QStringList() << QStringLiteral("ok");
        // The type wanted depends on the direction. Purchases take an asset account such as 1400
        // and sales a liability such as 2200, so swapping them is refused both ways.
        QTest::newRow("a liability for purchases") << 0 << jan << jan << QStringList{"2200"} << account;
        QTest::newRow("an asset for sales") << 1 << jan << jan << QStringList{"1400"} << account;
        // The test adds "X1400" as an asset, so "x1400" differs from a valid choice by its case
        // alone. The refusal shows that codes are matched exactly.
        QTest::newRow("another letter case") << 0 << jan << jan << QStringList{"x1400"} << account;
        QTest::newRow("not in the chart") << 1 << jan << jan << QStringList{"2999"} << account;
        // Naming the default account, even twice, is accepted and must not add a second control
        // row.
        QTest::newRow("the default again") << 0 << jan << jan << QStringList{"1400", "1400"} << QStringLiteral("ok");
    }

    void refusals()
    {
        QFETCH(int, direction);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QStringList, extra);
        QFETCH(QString, expected);
        Book book;
        book.store.addAccount({QStringLiteral("X1400"), QStringLiteral("TVSH tjetër"), QStringLiteral("Asset")});
        // The call runs inside outcome(), which turns a thrown error into text and gives "ok" when
        // nothing is thrown.
        QCOMPARE(outcome([&] { vatReconciliation(book.store, InvoiceDirection(direction), from, to, extra); }), expected);
        // Two rows are one control row plus the total. For the repeated "1400" this proves that
        // duplicates are merged.
        if (expected == QLatin1String("ok"))
            QCOMPARE(vatReconciliation(book.store, InvoiceDirection(direction), from, to, extra).report.rows.size(),
                     std::size_t(2));
    }

    void purchaseWithoutReview()
    {
        Book book;
        // Writes a posted purchase of 120.00 directly, without the VAT review that postInvoice
        // leaves behind. The number is then registered by hand, since saved() did not run.
        testsupport::rawRun(book.company.raw(), testsupport::postedPurchase(QStringLiteral("p1"), QStringLiteral("2025-01-10"), 12000));
        book.numbers.insert(QStringLiteral("p1"), QStringLiteral("NR-p1"));
        const VatReconciliationResult result = vatReconciliation(book.store, InvoiceDirection::Purchase, first, endJan, {});
        // Without a review there is no expected VAT, so expected and difference show a dash and
        // not 0.00. The 20.00 in the ledger still counts for the account, and as nothing is
        // expected against it, the control row differs by the full 20.00.
        QCOMPARE(book.rows(result),
                 QStringList({"10.01.2025 | NR-p1/Furnitori/ | Faturë | 0.00 | — | 20.00 | — | Mungon shqyrtimi historik #NR-p1",
                              accountRow("1400", "0.00", "20.00", "20.00"), totalRow("0.00", "20.00", "20.00", issues)}));
        // The invoice counts as missing and not as a differing row. The account difference is
        // counted apart from it.
        QCOMPARE(counters(result), QStringLiteral("expected 0 actual 2000 drafts 0 missing 1 unexplained 0 rows 0 accounts 1"));
    }

    void creditNotesAfterPartialAndNoDeduction()
    {
        Book book;
        // The three shares cover the cases a return must tell apart: half, none and all of the VAT
        // deducted.
        const InvoiceDraft partial = book.purchase(QStringLiteral("B-1"), jan, 5000);
        const InvoiceDraft none = book.purchase(QStringLiteral("B-2"), jan, 0);
        const InvoiceDraft whole = book.purchase(QStringLiteral("B-3"), jan, 10000);
        // Half of each invoice returned. The store receives goods only on "1300", where it
        // refuses a partial deduction, so these returns are written by hand.
        QStringList returns;
        // n ties the rows of one return together: event e1, return r1 and its line belong to the
        // first invoice, e2 and r2 to the second.
        int n = 0;
        for (const InvoiceDraft *invoice : {&partial, &none, &whole}) {
            ++n;
            // The stock event is inserted before the return that refers to it, and the return
            // before its line. The 5000 net and 1000 VAT are half of the invoice's 10000 and 2000.
            returns << QStringLiteral("INSERT INTO invoice_stock_events(id,invoice_id,warehouse_id,date,value) "
                                      "VALUES('e%1','%2','%3','2025-01-10',5000)").arg(n).arg(invoice->id, book.main.id)
                    << QStringLiteral("INSERT INTO invoice_returns VALUES('r%1','%2','e%1','2025-02-10','E dëmtuar',5000,1000,2500)")
                           .arg(n).arg(invoice->id)
                    << QStringLiteral("INSERT INTO invoice_return_lines VALUES('r%1',0,500)").arg(n);
        }
        testsupport::rawRun(book.company.raw(), returns);
        const VatReconciliationResult january = vatReconciliation(book.store, InvoiceDirection::Purchase, first, endJan, {});
        // Postings of one date come in id order.
        QStringList postings = book.rows(january).mid(0, 3);
        // The ids do not follow the invoice numbers, so the order within one day is not known in
        // advance. The texts are equal up to the number, so sorting them puts B-1 first.
        postings.sort();
        QCOMPARE(postings, QStringList({"10.01.2025 | B-1/Furnitori/K12345678A | Faturë | 20.00 | 10.00 | 10.00 | 0.00 | Përputhet #B-1",
                                        "10.01.2025 | B-2/Furnitori/K12345678A | Faturë | 20.00 | 0.00 | 0.00 | 0.00 | Përputhet #B-2",
                                        "10.01.2025 | B-3/Furnitori/K12345678A | Faturë | 20.00 | 20.00 | 20.00 | 0.00 | Përputhet #B-3"}));
        // The expected 3000 is the deductible part of the three invoices: 1000 + 0 + 2000.
        QCOMPARE(counters(january), QStringLiteral("expected 3000 actual 3000 drafts 0 missing 0 unexplained 0 rows 0 accounts 0"));

        const VatReconciliationResult february = vatReconciliation(book.store, InvoiceDirection::Purchase, endJan.addDays(1), endFeb, {});
        // A return after full deduction takes back its whole 10.00, and after no deduction
        // nothing. After a partial one the ledger holds -10.00, but the report does not accept a
        // split for it and shows a dash. Expected is then 0.00 - 10.00 = -10.00 against -20.00
        // booked, which leaves -10.00 on the account.
        QCOMPARE(book.rows(february),
                 QStringList({"10.02.2025 | B-1/Furnitori/K12345678A | Kthim | -10.00 | — | -10.00 | — | Kthim me ndarje të pambështetur #B-1",
                              "10.02.2025 | B-2/Furnitori/K12345678A | Kthim | -10.00 | 0.00 | 0.00 | 0.00 | Përputhet #B-2",
                              "10.02.2025 | B-3/Furnitori/K12345678A | Kthim | -10.00 | -10.00 | -10.00 | 0.00 | Përputhet #B-3",
                              accountRow("1400", "-10.00", "-20.00", "-10.00"),
                              totalRow("-10.00", "-20.00", "-10.00", issues)}));
        // Only the return of B-1 counts as missing, and its -10.00 is also the single account
        // difference.
        QCOMPARE(counters(february), QStringLiteral("expected -1000 actual -2000 drafts 0 missing 1 unexplained 0 rows 0 accounts 1"));
    }

    void salesVatAndReferences()
    {
        Book book;
        // Stock has to be in the warehouse before the sale S-2 is delivered from it on the next
        // day.
        testsupport::receiveStock(book.store, book.product, book.main, 10000, 5000, jan);
        book.sale(QStringLiteral("S-1"), jan, 0);
        const InvoiceDraft returned = book.sale(QStringLiteral("S-2"), jan.addDays(1), 2000, true, QStringLiteral("REF-7"));
        book.giveBack(returned, feb);
        const VatReconciliationResult result = vatReconciliation(book.store, InvoiceDirection::Sale, first, endFeb, {});
        // A sale without VAT still gets its row, with zeros. The return carries its own date and
        // the reference of its invoice, and half of 20.00 comes back, so the account ends at 20.00
        // - 10.00 = 10.00.
        QCOMPARE(book.rows(result),
                 QStringList({"10.01.2025 | S-1/Klienti/K12345678A | Faturë | 0.00 | 0.00 | 0.00 | 0.00 | Përputhet #S-1",
                              "11.01.2025 | S-2/Klienti/K12345678A | Faturë/REF-7 | 20.00 | 20.00 | 20.00 | 0.00 | Përputhet #S-2",
                              "10.02.2025 | S-2/Klienti/K12345678A | Kthim/REF-7 | -10.00 | -10.00 | -10.00 | 0.00 | Përputhet #S-2",
                              accountRow("2200", "10.00", "10.00", "0.00"), totalRow("10.00", "10.00", "0.00", clean)}));
    }

    void saleCreditingTwoLiabilities()
    {
        Book book;
        // The entry credits two liability accounts, 2200 with 20.00 and 2300 with 100.00, against
        // a debit of 120.00. It is sealed last, once its three lines balance.
        testsupport::rawRun(book.company.raw(), {
            "INSERT INTO accounts(code,name,type) VALUES('2300','TVSH tjetër','Liability')",
            "DROP TRIGGER journal_seal_direction",
            "INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,direction) "
            "VALUES('s1','S-9','Klienti','2025-01-10','2025-01-10',12000,'2025-01-10T00:00:00','sale')",
            "INSERT INTO invoice_lines(invoice_id,position,description,quantity,unit_price,discount,vat) "
            "VALUES('s1',0,'Shërbim',1000,10000,0,2000)",
            "INSERT INTO journal_entries(id,invoice_id,date,description,kind) VALUES('s1-post','s1','2025-01-10','Shitje','purchase')",
            testsupport::journalLine("s1-post", 0, "1200", 12000, 0),
            testsupport::journalLine("s1-post", 1, "2200", 0, 2000),
            testsupport::journalLine("s1-post", 2, "2300", 0, 10000),
            testsupport::seal("s1-post"),
        });
        book.numbers.insert(QStringLiteral("s1"), QStringLiteral("S-9"));
        // The reversal goes through the store and mirrors the hand-written entry, so it has the
        // same two accounts.
        book.store.reverseInvoice(QStringLiteral("s1"), feb, QStringLiteral("Gabim"));
        const VatReconciliationResult result = vatReconciliation(book.store, InvoiceDirection::Sale, first, endFeb, {});
        // With two liabilities credited, the report does not choose one as the VAT account. It
        // shows the booked sum of both, 120.00, and gives no expected amount. Account 2300 gets a
        // control row although no extra account was passed. Both accounts net to zero over the
        // period, yet the total row still reports issues.
        QCOMPARE(book.rows(result),
                 QStringList({"10.01.2025 | S-9/Klienti/ | Faturë | 20.00 | — | 120.00 | — | Hartim i paqartë i llogarisë #S-9",
                              "10.02.2025 | S-9/Klienti/ | Stornim | -20.00 | — | -120.00 | — | Hartim i paqartë i llogarisë #S-9",
                              accountRow("2200", "0.00", "0.00", "0.00"), accountRow("2300", "0.00", "0.00", "0.00"),
                              totalRow("0.00", "0.00", "0.00", issues)}));
        // The invoice and its reversal count separately, though they come from one document.
        QCOMPARE(result.missing, 2);
    }

    void reversalInALaterPeriod()
    {
        Book book;
        const InvoiceDraft sale = book.sale(QStringLiteral("S-1"), jan, 2000);
        book.store.reverseInvoice(sale.id, feb, QStringLiteral("Gabim"));
        // The reversal dated in February is already stored at this point, and January must still
        // show the invoice in full. A later reversal does not rewrite the earlier period.
        QCOMPARE(book.rows(vatReconciliation(book.store, InvoiceDirection::Sale, first, endJan, {})),
                 QStringList({"10.01.2025 | S-1/Klienti/K12345678A | Faturë | 20.00 | 20.00 | 20.00 | 0.00 | Përputhet #S-1",
                              accountRow("2200", "20.00", "20.00", "0.00"), totalRow("20.00", "20.00", "0.00", clean)}));
        // February holds the reversal alone, so its expected and booked amounts are both -20.00
        // and match.
        QCOMPARE(book.rows(vatReconciliation(book.store, InvoiceDirection::Sale, endJan.addDays(1), endFeb, {})),
                 QStringList({"10.02.2025 | S-1/Klienti/K12345678A | Stornim | -20.00 | -20.00 | -20.00 | 0.00 | Përputhet #S-1",
                              accountRow("2200", "-20.00", "-20.00", "0.00"), totalRow("-20.00", "-20.00", "0.00", clean)}));
    }

    void entriesOutsideTheInvoices()
    {
        Book book;
        // With a share of 0 the invoice moves nothing on 1400, so whatever that account shows
        // comes from the cash entry.
        const InvoiceDraft purchase = book.purchase(QStringLiteral("B-1"), jan, 0);
        // The cash entry debits 1400 and credits 1000 with 5.00. Its header comes first, then the
        // lines, then the seal.
        testsupport::rawRun(book.company.raw(), {
            "INSERT INTO cash_entries(id,date,kind,account,destination,reference,party,amount) "
            "VALUES('c1','2025-01-12','expense','1000','1400','Doganë','Dogana',500)",
            "INSERT INTO cash_lines VALUES('c1',0,'1400','',500,0)",
            "INSERT INTO cash_lines VALUES('c1',1,'1000','',0,500)",
            "UPDATE cash_entries SET sealed=1 WHERE id='c1'",
        });
        const QString payment = book.store.recordPayment(purchase.id, 3000, QStringLiteral("1000"), jan.addDays(3),
                                                         QStringLiteral("Pagesë"), 0);
        const VatReconciliationResult plain = vatReconciliation(book.store, InvoiceDirection::Purchase, first, endJan, {});
        // The description is read from the journal because the store composes it, so the expected
        // row does not depend on its wording.
        QString cash;
        for (const JournalEntry &entry : book.store.journals())
            if (entry.id == QLatin1String("c1"))
                cash = entry.description;
        // An entry that is not an invoice posting has an expected VAT of 0.00, so its whole 5.00
        // is a difference. It counts as unexplained and not as a differing row.
        QCOMPARE(book.rows(plain),
                 QStringList({"10.01.2025 | B-1/Furnitori/K12345678A | Faturë | 20.00 | 0.00 | 0.00 | 0.00 | Përputhet #B-1",
                              "12.01.2025 | " + cash + " | Veprim tjetër/c1 | — | 0.00 | 5.00 | 5.00 | Jashtë faturave — shqyrtoni",
                              accountRow("1400", "0.00", "5.00", "5.00"), totalRow("0.00", "5.00", "5.00", issues)}));
        QCOMPARE(counters(plain), QStringLiteral("expected 0 actual 500 drafts 0 missing 0 unexplained 1 rows 0 accounts 1"));

        // The payment touches the cash account only: a row once that account is checked.
        const VatReconciliationResult extra =
            vatReconciliation(book.store, InvoiceDirection::Purchase, first, endJan, {QStringLiteral("1000")});
        // With 1000 checked as well, the two sides of the cash entry cancel out: 5.00 - 5.00 =
        // 0.00. It keeps its row all the same, because it touches checked accounts. The payment
        // now appears with -30.00 and links to the invoice it pays.
        QCOMPARE(book.rows(extra).mid(1, 2),
                 QStringList({"12.01.2025 | " + cash + " | Veprim tjetër/c1 | — | 0.00 | 0.00 | 0.00 | Jashtë faturave — shqyrtoni",
                              "13.01.2025 | Pagesë | Veprim tjetër/" + payment + " | — | 0.00 | -30.00 | -30.00 | Jashtë faturave — shqyrtoni #B-1"}));
        // Control rows come in order of account code. On 1000 the cash entry and the payment add
        // up to -5.00 - 30.00 = -35.00.
        QCOMPARE(book.rows(extra).mid(3, 2), QStringList({accountRow("1000", "0.00", "-35.00", "-35.00"),
                                                           accountRow("1400", "0.00", "5.00", "5.00")}));
        QCOMPARE(extra.unexplained, 2);
    }

    void draftsByDocumentDate()
    {
        Book book;
        // One draft fits, one falls outside by date and one by direction, so a single row must
        // remain.
        book.saved(InvoiceDirection::Sale, QStringLiteral("D-1"), jan, 2000);
        book.saved(InvoiceDirection::Sale, QStringLiteral("D-2"), feb, 2000);
        book.saved(InvoiceDirection::Purchase, QStringLiteral("D-3"), jan, 2000);
        const VatReconciliationResult result = vatReconciliation(book.store, InvoiceDirection::Sale, first, endJan, {});
        // A draft shows its document VAT, but dashes for expected, booked and difference, since it
        // is not in the ledger. The totals stay at 0.00 while the verdict is still that there are
        // issues.
        QCOMPARE(book.rows(result),
                 QStringList({"10.01.2025 | D-1/Klienti | Draft / jashtë librit | 20.00 | — | — | — | Pa kontabilizuar #D-1",
                              accountRow("2200", "0.00", "0.00", "0.00"), totalRow("0.00", "0.00", "0.00", issues)}));
        QCOMPARE(counters(result), QStringLiteral("expected 0 actual 0 drafts 1 missing 0 unexplained 0 rows 0 accounts 0"));
    }

    void damagedReviewStopsPurchases()
    {
        Book book;
        book.purchase(QStringLiteral("B-1"), jan, 10000);
        // The trigger is dropped so that the update goes through. The changed line agrees with
        // itself, with nothing recovered and all tax in the cost, but the journal entry still has
        // 20.00 on 1400.
        testsupport::rawRun(book.company.raw(), {
            "DROP TRIGGER purchase_vat_lines_UPDATE",
            "UPDATE purchase_vat_lines SET basis_points=0,recovered=0,cost=net+tax",
        });
        const QString damaged = QStringLiteral("runtime_error: Regjistrimi nuk përputhet me shqyrtimin e TVSH-së.");
        // A review that contradicts its entry stops the whole purchase report with an error and
        // does not become a row in it. Reviewing the period fails with the same message.
        QCOMPARE(outcome([&] { vatReconciliation(book.store, InvoiceDirection::Purchase, first, endJan, {}); }), damaged);
        QCOMPARE(outcome([&] { book.store.reviewPeriod(endJan, {}, {}); }), damaged);
        // The sales report does not depend on purchase reviews, so it still runs on the same book.
        QCOMPARE(outcome([&] { vatReconciliation(book.store, InvoiceDirection::Sale, first, endJan, {}); }),
                 QStringLiteral("ok"));
    }

    // The bulk reads give what the reads of one record give, field by field.
    void bulkReadsEqualSingleReads()
    {
        Book book;
        // The book mixes states so that many fields differ between records: a partial and a full
        // deduction, a reversed sale, a sale draft with reference and notes, and a purchase draft.
        book.purchase(QStringLiteral("B-1"), jan, 5000);
        book.purchase(QStringLiteral("B-2"), jan, 10000);
        const InvoiceDraft reversed = book.sale(QStringLiteral("S-1"), jan, 2000);
        book.store.reverseInvoice(reversed.id, feb, QStringLiteral("Gabim"));
        InvoiceDraft referenced = book.saved(InvoiceDirection::Sale, QStringLiteral("S-2"), feb, 0, QStringLiteral("R"));
        // A second line and a second save make this record differ from the others in line count
        // and edits, which a bulk read could attach to the wrong invoice.
        referenced.lines.push_back(testsupport::invoiceLine(2500, 199, 1000));
        referenced.notes = QStringLiteral("Shënim");
        book.store.save(referenced, {});
        book.saved(InvoiceDirection::Purchase, QStringLiteral("D-1"), feb, 2000);

        for (InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale}) {
            const std::vector<InvoiceDraft> all = book.store.loadAll(direction);
            // Drafts and reversed invoices are included: B-1, B-2 and D-1 make three purchases,
            // S-1 and S-2 two sales.
            QCOMPARE(all.size(), std::size_t(direction == InvoiceDirection::Purchase ? 3 : 2));
            for (std::size_t i = 0; i < all.size(); ++i) {
                // Ids must rise strictly, which also rules out an invoice being returned twice.
                if (i > 0)
                    QVERIFY(all[i - 1].id < all[i].id);
                const InvoiceDraft one = book.store.load(all[i].id);
                const InvoiceDraft &bulk = all[i];
                QCOMPARE(bulk.number, one.number);
                QCOMPARE(QStringList({bulk.supplier, bulk.nipt, bulk.address, bulk.payment, bulk.notes, bulk.status}),
                         QStringList({one.supplier, one.nipt, one.address, one.payment, one.notes, one.status}));
                QCOMPARE(bulk.date, one.date);
                QCOMPARE(bulk.dueDate, one.dueDate);
                QCOMPARE(bulk.revision, one.revision);
                QCOMPARE(bulk.direction, one.direction);
                QCOMPARE(QStringList({bulk.externalIssuer, bulk.externalNivf, bulk.externalNslf, bulk.externalSource,
                                      bulk.externalReference, bulk.externalBatch, bulk.externalOriginalNivf,
                                      bulk.externalOriginalNslf}),
                         QStringList({one.externalIssuer, one.externalNivf, one.externalNslf, one.externalSource,
                                      one.externalReference, one.externalBatch, one.externalOriginalNivf,
                                      one.externalOriginalNslf}));
                // The sizes are compared first. QCOMPARE leaves the test on a mismatch, so the
                // loop does not index past the shorter list.
                QCOMPARE(bulk.lines.size(), one.lines.size());
                for (std::size_t k = 0; k < one.lines.size(); ++k) {
                    const accounting::InvoiceLine &a = bulk.lines[k];
                    const accounting::InvoiceLine &b = one.lines[k];
                    QVERIFY(a.code == b.code && a.description == b.description && a.unit == b.unit
                            && a.quantity == b.quantity && a.unitPrice == b.unitPrice && a.discount == b.discount
                            && a.vat == b.vat && a.itemId == b.itemId && a.itemKind == b.itemKind);
                }
            }
        }
        const std::vector<PurchaseVatReview> reviews = book.store.purchaseVatReviews();
        // Two reviews for the two posted purchases. Drafts and sales have none.
        QCOMPARE(reviews.size(), std::size_t(2));
        for (const PurchaseVatReview &bulk : reviews) {
            // The single read returns something that may be empty. It is dereferenced directly
            // because the id comes from a review that was just listed.
            const PurchaseVatReview one = *book.store.purchaseVatReview(bulk.invoiceId);
            QCOMPARE(QStringList({bulk.entryId, bulk.costAccount, bulk.payableAccount, bulk.vatAccount, bulk.reason}),
                     QStringList({one.entryId, one.costAccount, one.payableAccount, one.vatAccount, one.reason}));
            QCOMPARE(bulk.invoiceRevision, one.invoiceRevision);
            QCOMPARE(bulk.recoverableVat, one.recoverableVat);
            QCOMPARE(bulk.nonRecoverableVat, one.nonRecoverableVat);
            QVERIFY(bulk.totals.net == one.totals.net && bulk.totals.vat == one.totals.vat
                    && bulk.totals.total == one.totals.total);
            QCOMPARE(bulk.lines.size(), one.lines.size());
            for (std::size_t k = 0; k < one.lines.size(); ++k)
                QVERIFY(bulk.lines[k].net == one.lines[k].net && bulk.lines[k].tax == one.lines[k].tax
                        && bulk.lines[k].recovered == one.lines[k].recovered && bulk.lines[k].cost == one.lines[k].cost
                        && bulk.lines[k].basisPoints == one.lines[k].basisPoints);
        }
        // The verifier's ordered passes accept the same books.
        book.store.verifyPurchaseVatReviews();
    }
};

// The moc include after the registration is needed because the class with Q_OBJECT is defined in
// this source and not in a header.
VELTORA_TEST(VatReconciliationTest)
#include "vat_reconciliation_test.moc"
