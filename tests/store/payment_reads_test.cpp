#include "store/invoice_repository.h"
#include "support/goods_fixture.h"
#include "support/posting_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using namespace testsupport;

namespace {

const QDate day(2026, 2, 2);

QString summaryText(const PaymentSummary &s)
{
    return QStringLiteral("%1/%2/%3/%4/%5").arg(s.total).arg(s.paid).arg(s.outstanding).arg(s.movements)
        .arg(s.lastActivity.toString(Qt::ISODate));
}

// The one-invoice reads the payable list must agree with, for every posted invoice of a direction.
QStringList expected(InvoiceRepository &store, InvoiceDirection direction)
{
    QStringList rows;
    for (const DraftSummary &row : store.list()) {
        if (row.status != QLatin1String("posted") || row.direction != direction)
            continue;
        const InvoiceDraft invoice = store.load(row.id);
        rows << QStringList{row.status, row.id, row.number, row.supplier, row.date.toString(Qt::ISODate), QString::number(row.total),
                            invoice.nipt, invoice.dueDate.toString(Qt::ISODate), summaryText(store.paymentSummary(row.id))}
                    .join(QLatin1Char('|'));
    }
    return rows;
}

QStringList payable(InvoiceRepository &store, InvoiceDirection direction)
{
    QStringList rows;
    for (const PayableInvoice &row : store.payableInvoices(direction)) {
        rows << QStringList{row.invoice.status, row.invoice.id, row.invoice.number, row.invoice.supplier,
                            row.invoice.date.toString(Qt::ISODate), QString::number(row.invoice.total), row.nipt,
                            row.dueDate.toString(Qt::ISODate), summaryText(row.payments)}
                    .join(QLatin1Char('|'));
    }
    return rows;
}

InvoiceDraft withParty(InvoiceDraft invoice, const QString &nipt, int dueDays)
{
    invoice.nipt = nipt;
    invoice.dueDate = invoice.date.addDays(dueDays);
    return invoice;
}

} // namespace

class PaymentReadsTest : public QObject {
    Q_OBJECT
private slots:
    void payableInvoicesAgreeWithTheOneInvoiceReads();
    void invoicePostingIsTheListedPosting();
};

void PaymentReadsTest::payableInvoicesAgreeWithTheOneInvoiceReads()
{
    Shop shop;
    InvoiceRepository &store = shop.store;
    receiveStock(store, shop.product, shop.main, 10000, 500, day);
    // A sale with goods issued and one unit returned, partly received.
    InvoiceDraft returned = withParty(goodsSale(store, QStringLiteral("S-1"), day,
                                                {itemLine(shop.product, 3000, 1000, 2000)}), QString(), 0);
    store.fulfillInvoice(returned.id, shop.main.id, day);
    store.recordReceipt(returned.id, 500, QStringLiteral("1100"), day.addDays(1), QStringLiteral("A"),
                        store.paymentSummary(returned.id).movements);
    store.recordReturn(returned.id, day.addDays(2), QStringLiteral("Kthim"), {{0, 1000}});
    // A sale paid, the payment reversed, paid again in full.
    InvoiceDraft sale = savedInvoice(store, InvoiceDirection::Sale, QStringLiteral("S-2"), day,
                                     {invoiceLine(1000, 10000, 2000)});
    sale.nipt = QStringLiteral("K11111111A");
    sale.dueDate = day.addDays(30);
    store.save(sale, {});
    store.postSale(sale, saleAccounts());
    const QString first = store.recordReceipt(sale.id, 4000, QStringLiteral("1000"), day, QString(),
                                              store.paymentSummary(sale.id).movements);
    store.reversePayment(first, day.addDays(3), QStringLiteral("Gabim"));
    store.recordReceipt(sale.id, 12000, QStringLiteral("1100"), day.addDays(4), QString(),
                        store.paymentSummary(sale.id).movements);
    // A sale still a draft, a purchase posted and one reversed.
    savedInvoice(store, InvoiceDirection::Sale, QStringLiteral("S-3"), day, {invoiceLine(1000, 100, 0)});
    const InvoiceDraft purchase = savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), day,
                                               {invoiceLine(1500, 3333, 2000), invoiceLine(1000, 1, 1000)});
    store.postInvoice(purchase, PostingOptions());
    const InvoiceDraft gone = savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-2"), day,
                                           {invoiceLine(1000, 100, 0)});
    store.postInvoice(gone, PostingOptions());
    store.reverseInvoice(gone.id, day, QStringLiteral("Gabim"));

    const QStringList sales = expected(store, InvoiceDirection::Sale);
    QCOMPARE(sales.size(), 2);
    QCOMPARE(payable(store, InvoiceDirection::Sale), sales);
    const QStringList purchases = expected(store, InvoiceDirection::Purchase);
    QCOMPARE(purchases.size(), 1);
    QCOMPARE(payable(store, InvoiceDirection::Purchase), purchases);

    // The history rows carry their invoice's NIPT.
    for (const Payment &payment : store.payments(QString()))
        QCOMPARE(payment.nipt, store.load(payment.invoiceId).nipt);
}

void PaymentReadsTest::invoicePostingIsTheListedPosting()
{
    TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft draft = savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-0"), day,
                                            {invoiceLine(1000, 100, 0)});
    QVERIFY(!store.invoicePosting(draft.id));
    const InvoiceDraft sale = savedInvoice(store, InvoiceDirection::Sale, QStringLiteral("S-1"), day,
                                           {invoiceLine(1000, 10000, 2000)});
    store.postSale(sale, saleAccounts());
    InvoiceDraft purchase = savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), day,
                                         {invoiceLine(1000, 10000, 2000), invoiceLine(2000, 500, 1000)});
    PostingOptions options;
    options.recoverVat = true;
    store.postInvoice(purchase, options);
    store.reverseInvoice(purchase.id, day.addDays(1), QStringLiteral("Gabim"));

    const std::vector<JournalEntry> journals = store.journals();
    for (const QString &id : {sale.id, purchase.id}) {
        const JournalEntry *listed = nullptr;
        for (const JournalEntry &entry : journals)
            if (!listed && entry.invoiceId == id && (entry.kind == QLatin1String("purchase") || entry.kind == QLatin1String("sale")))
                listed = &entry;
        QVERIFY(listed);
        const std::optional<JournalEntry> read = store.invoicePosting(id);
        QVERIFY(read);
        QCOMPARE(read->id, listed->id);
        QCOMPARE(read->kind, listed->kind);
        QCOMPARE(read->date, listed->date);
        QCOMPARE(read->description, listed->description);
        QCOMPARE(read->invoiceNumber, listed->invoiceNumber);
        QCOMPARE(read->reversalOf, listed->reversalOf);
        QCOMPARE(read->lines.size(), listed->lines.size());
        for (std::size_t i = 0; i < read->lines.size(); ++i) {
            QCOMPARE(read->lines[i].account, listed->lines[i].account);
            QCOMPARE(read->lines[i].debit, listed->lines[i].debit);
            QCOMPARE(read->lines[i].credit, listed->lines[i].credit);
        }
    }
    QCOMPARE(store.invoicePosting(sale.id)->kind, QStringLiteral("sale"));
}

VELTORA_TEST(PaymentReadsTest)
#include "payment_reads_test.moc"
