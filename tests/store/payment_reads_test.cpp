#include "store/invoice_repository.h"
#include "support/goods_fixture.h"
#include "support/journal_text.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/test_registry.h"

#include <QHash>
#include <QSqlQuery>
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

// A sale with goods issued, part received and one unit returned; a sale paid, the payment
// reversed and paid again; a draft sale; a purchase posted and one reversed.
void mixedBook(Shop &shop)
{
    InvoiceRepository &store = shop.store;
    receiveStock(store, shop.product, shop.main, 10000, 500, day);
    InvoiceDraft returned = withParty(goodsSale(store, QStringLiteral("S-1"), day,
                                                {itemLine(shop.product, 3000, 1000, 2000)}), QString(), 0);
    store.fulfillInvoice(returned.id, shop.main.id, day);
    store.recordReceipt(returned.id, 500, QStringLiteral("1100"), day.addDays(1), QStringLiteral("A"),
                        store.paymentSummary(returned.id).movements);
    store.recordReturn(returned.id, day.addDays(2), QStringLiteral("Kthim"), {{0, 1000}});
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
    savedInvoice(store, InvoiceDirection::Sale, QStringLiteral("S-3"), day, {invoiceLine(1000, 100, 0)});
    const InvoiceDraft purchase = savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), day,
                                               {invoiceLine(1500, 3333, 2000), invoiceLine(1000, 1, 1000)});
    store.postInvoice(purchase, PostingOptions());
    const InvoiceDraft gone = savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-2"), day,
                                           {invoiceLine(1000, 100, 0)});
    store.postInvoice(gone, PostingOptions());
    store.reverseInvoice(gone.id, day, QStringLiteral("Gabim"));
}

QString paymentText(const Payment &p)
{
    return QStringList{p.id, p.invoiceId, p.date.toString(Qt::ISODate), p.description, QString::number(p.amount),
                       p.cashAccount, p.liabilityAccount, p.reversalOf, p.invoiceNumber, p.supplier, p.nipt,
                       QString::number(p.sale), QString::number(p.reversed)}
        .join(QLatin1Char('|'));
}

QString eventText(const InvoiceStockEvent &e)
{
    return QStringList{e.id, e.invoiceId, e.invoiceNumber, e.warehouseName, e.reversalOf, e.date.toString(Qt::ISODate),
                       QString::number(e.value), QString::number(e.sale), QString::number(e.reversed)}
        .join(QLatin1Char('|'));
}

QString entryText(const JournalEntry &e)
{
    return QStringList{e.id, e.invoiceId, e.date.toString(Qt::ISODate), e.description, e.kind, e.reversalOf,
                       e.invoiceNumber, linesText(e.lines)}
        .join(QLatin1Char('|'));
}

// The first column of every row of a statement on the raw connection.
QStringList firstColumn(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        return {QStringLiteral("<failed> ") + sql};
    QStringList values;
    while (query.next())
        values << query.value(0).toString();
    return values;
}

// The sealed entries as one statement joining each to its invoice lists them.
QStringList joinedSealedEntries(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral(
            "SELECT j.id,j.invoice_id,j.date,j.description,"
            "CASE WHEN j.kind='purchase' AND i.direction='sale' THEN 'sale' ELSE j.kind END,j.reversal_of,i.number "
            "FROM journal_entries j JOIN invoices i ON i.id=j.invoice_id WHERE j.sealed=1 "
            "ORDER BY j.date DESC,j.created_at DESC,j.rowid DESC")))
        return {QStringLiteral("<failed>")};
    QStringList rows;
    while (query.next()) {
        JournalEntry entry;
        entry.id = query.value(0).toString();
        entry.invoiceId = query.value(1).toString();
        entry.date = QDate::fromString(query.value(2).toString(), Qt::ISODate);
        entry.description = query.value(3).toString();
        entry.kind = query.value(4).toString();
        entry.reversalOf = query.value(5).toString();
        entry.invoiceNumber = query.value(6).toString();
        QSqlQuery lines(db);
        lines.prepare(QStringLiteral("SELECT account,debit,credit FROM journal_lines WHERE entry_id=? ORDER BY position"));
        lines.addBindValue(entry.id);
        if (!lines.exec())
            return {QStringLiteral("<failed lines>")};
        while (lines.next())
            entry.lines.push_back({lines.value(0).toString().toStdString(), lines.value(1).toLongLong(),
                                   lines.value(2).toLongLong()});
        rows << entryText(entry);
    }
    return rows;
}

// Each invoice's rows of a whole-book read are what the read of that invoice lists, field
// by field and in order; the whole read lists the ids in `order`.
template <typename Row, typename OneInvoice, typename Text>
void agreeWithOneInvoiceReads(const std::vector<Row> &whole, const QStringList &invoiceIds, OneInvoice one,
                              Text text, const QStringList &order)
{
    QStringList ids;
    for (const Row &row : whole)
        ids << row.id;
    QCOMPARE(ids, order);
    for (const QString &invoiceId : invoiceIds) {
        QStringList fromWhole, fromOne;
        for (const Row &row : whole)
            if (row.invoiceId == invoiceId)
                fromWhole << text(row);
        for (const Row &row : one(invoiceId))
            fromOne << text(row);
        QCOMPARE(fromWhole, fromOne);
    }
}

} // namespace

class PaymentReadsTest : public QObject {
    Q_OBJECT
private slots:
    void payableInvoicesAgreeWithTheOneInvoiceReads();
    void wholeBookReadsAgreeWithTheJoinedReads();
    void invoicePostingIsTheListedPosting();
};

void PaymentReadsTest::payableInvoicesAgreeWithTheOneInvoiceReads()
{
    Shop shop;
    InvoiceRepository &store = shop.store;
    mixedBook(shop);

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

// The whole-book reads join every row to its invoice as the statements of one invoice do:
// the same rows and fields in the same order, and no row whose invoice is missing.
void PaymentReadsTest::wholeBookReadsAgreeWithTheJoinedReads()
{
    Shop shop;
    InvoiceRepository &store = shop.store;
    mixedBook(shop);
    // Goods issued for a sale and the issue reversed, after the book's return.
    const InvoiceDraft issued = goodsSale(store, QStringLiteral("S-4"), day, {itemLine(shop.product, 1000, 900, 0)});
    store.reverseInvoiceStock(store.fulfillInvoice(issued.id, shop.main.id, day.addDays(2)), day.addDays(3));
    // A purchase posted, its goods received and paid, whose invoice row is then deleted past
    // the program's checks; a row without an id that an empty reference must not reach; and a
    // receipt written last whose creation time puts it behind the other of its day.
    const InvoiceDraft lost = goodsPurchase(store, QStringLiteral("B-3"), day, {itemLine(shop.product, 1000, 700, 0)},
                                            false);
    store.fulfillInvoice(lost.id, shop.main.id, day.addDays(3));
    store.recordPayment(lost.id, 300, QStringLiteral("1000"), day.addDays(3), QString(),
                        store.paymentSummary(lost.id).movements);
    const QSqlDatabase raw = shop.company.raw();
    testsupport::rawRun(raw, {QStringLiteral("PRAGMA foreign_keys=OFF"), QStringLiteral("DROP TRIGGER invoice_lock_DELETE"),
                              QStringLiteral("DELETE FROM invoices WHERE id='%1'").arg(lost.id),
                              QStringLiteral("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,direction) "
                                             "VALUES(NULL,'NR-0','Pa id','2026-02-02','2026-02-02',100,"
                                             "'2026-02-02T00:00:00','sale')"),
                              QStringLiteral("DROP TRIGGER settlement_validate_direction"),
                              testsupport::payment(QStringLiteral("pay-blank"), QString(), QStringLiteral("2026-02-05"),
                                                   QStringLiteral("Pa faturë"), 100, QStringLiteral("1000"),
                                                   QStringLiteral("1200")),
                              QStringLiteral("INSERT INTO payment_entries(id,invoice_id,date,description,amount,"
                                             "cash_account,liability_account,created_at) "
                                             "SELECT 'pay-early',id,'%1','Hershëm',100,'1000','1200',"
                                             "'2000-01-01T00:00:00.000' FROM invoices WHERE number='S-2'")
                                  .arg(day.addDays(4).toString(Qt::ISODate))});
    QVERIFY(!firstColumn(raw, QStringLiteral("SELECT id FROM journal_entries WHERE invoice_id='%1'").arg(lost.id)).isEmpty());

    // The joined statements give the order, and leave out the rows of the missing invoices.
    QStringList invoiceIds{lost.id};
    for (const DraftSummary &row : store.list())
        if (!row.id.isEmpty()) // an empty id asks for every invoice's rows
            invoiceIds << row.id;
    agreeWithOneInvoiceReads(store.payments(QString()), invoiceIds,
                             [&](const QString &id) { return store.payments(id); }, paymentText,
                             firstColumn(raw, QStringLiteral(
                                 "SELECT p.id FROM payment_entries p JOIN invoices i ON i.id=p.invoice_id "
                                 "ORDER BY p.date DESC,p.created_at DESC,p.rowid DESC")));
    agreeWithOneInvoiceReads(store.invoiceStockEvents(QString()), invoiceIds,
                             [&](const QString &id) { return store.invoiceStockEvents(id); }, eventText,
                             firstColumn(raw, QStringLiteral(
                                 "SELECT e.id FROM invoice_stock_events e JOIN invoices i ON i.id=e.invoice_id "
                                 "JOIN warehouses w ON w.id=e.warehouse_id ORDER BY e.date DESC,e.rowid DESC")));

    // The journal list: its sealed entries as the joined statement lists them, and every
    // entry that carries an invoice names one of the book with its number.
    QHash<QString, QString> numbers;
    for (const DraftSummary &row : store.list())
        numbers.insert(row.id, row.number);
    QStringList sealed;
    for (const JournalEntry &entry : store.journals()) {
        if (entry.kind == QLatin1String("purchase") || entry.kind == QLatin1String("sale")
            || entry.kind == QLatin1String("reversal"))
            sealed << entryText(entry);
        if (!entry.invoiceId.isEmpty())
            QVERIFY2(numbers.value(entry.invoiceId, QStringLiteral("<none>")) == entry.invoiceNumber,
                     qPrintable(entryText(entry)));
    }
    QCOMPARE(sealed, joinedSealedEntries(raw));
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
