// The whole-book reads a store keeps between changes of the book: after every kind of
// write, by the store itself, by a second connection or past the program, what it hands
// out equals what a store opened afresh on the same file reads.
#include "store/invoice_repository.h"
#include "support/journal_text.h"
#include "support/outcome.h"
#include "support/source_book.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTest>
#include <functional>
#include <memory>
#include <thread>

namespace {

const QDate today = QDate::currentDate();

QString invoiceText(const InvoiceDraft &i, const accounting::Totals &t)
{
    return QStringLiteral("invoice %1 %2 %3 %4 %5 %6 %7 %8 due %9 rev %10 %11 %12 [%13] %14/%15/%16")
        .arg(i.id, i.number, i.supplier, i.nipt, i.address, i.payment, i.notes, i.date.toString(Qt::ISODate),
             i.dueDate.toString(Qt::ISODate))
        .arg(i.revision)
        .arg(i.status, i.direction == InvoiceDirection::Sale ? QStringLiteral("sale") : QStringLiteral("purchase"),
             QStringList{i.externalIssuer, i.externalNivf, i.externalNslf, i.externalSource, i.externalReference,
                         i.externalBatch, i.externalOriginalNivf, i.externalOriginalNslf}
                 .join(u'|'))
        .arg(t.net)
        .arg(t.vat)
        .arg(t.total);
}

QStringList keptInvoiceText(const InvoiceRepository &store)
{
    QStringList out;
    for (const InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale})
        for (const BookInvoice &b : *store.invoiceBook(direction))
            out << invoiceText(b.invoice, b.totals);
    return out;
}

// Everything a kept read hands out, as text.
QStringList render(const InvoiceRepository &store)
{
    QStringList out;
    for (const JournalEntry &e : *store.journalList())
        out << QStringLiteral("journal %1 %2 %3 inv=%4 no=%5 rev=%6 \"%7\" [%8]")
                   .arg(e.date.toString(Qt::ISODate), e.kind, e.id, e.invoiceId, e.invoiceNumber, e.reversalOf,
                        e.description, testsupport::linesText(e.lines));
    for (const AccountBalance &row : store.trialBalance())
        out << QStringLiteral("balance %1 %2/%3").arg(row.code).arg(row.debit).arg(row.credit);
    for (const Payment &p : store.payments(QString()))
        out << QStringLiteral("payment %1 %2 %3 inv=%4 no=%5 %6 %7 \"%8\" %9 %10/%11 rev=%12%13%14")
                   .arg(p.date.toString(Qt::ISODate), p.id, p.invoiceId, p.invoiceNumber, p.supplier, p.nipt,
                        p.description, p.cashAccount, p.liabilityAccount)
                   .arg(p.amount)
                   .arg(p.reversalOf, p.reversed ? QStringLiteral(" reversed") : QString(),
                        p.sale ? QStringLiteral(" sale") : QString());
    for (const InvoiceReturn &r : store.invoiceReturns(QString()))
        out << QStringLiteral("return %1 %2 %3 %4 %5 %6 \"%7\" %8/%9/%10%11")
                   .arg(r.date.toString(Qt::ISODate), r.id, r.number, r.invoiceId, r.invoiceNumber, r.warehouseName,
                        r.reason)
                   .arg(r.net).arg(r.tax).arg(r.cost)
                   .arg(r.sale ? QStringLiteral(" sale") : QString());
    out << keptInvoiceText(store);
    // One review per invoice, in no order the reconciliation relies on.
    QStringList shares;
    for (const PurchaseVatShare &share : *store.purchaseVatShares())
        shares << QStringLiteral("vat %1 %2 %3/%4").arg(share.invoiceId, share.vatAccount).arg(share.recoverableVat)
                      .arg(share.nonRecoverableVat);
    shares.sort();
    out << shares;
    for (const InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale})
        for (const PayableInvoice &p : store.payableInvoices(direction))
            out << QStringLiteral("payable %1 %2 %3 %4 %5 %6 due %7: %8 paid %9 open %10, %11 movements, last %12")
                       .arg(p.invoice.id, p.invoice.number, p.invoice.supplier, p.invoice.date.toString(Qt::ISODate))
                       .arg(p.invoice.total)
                       .arg(p.nipt, p.dueDate.toString(Qt::ISODate))
                       .arg(p.payments.total).arg(p.payments.paid).arg(p.payments.outstanding).arg(p.payments.movements)
                       .arg(p.payments.lastActivity.toString(Qt::ISODate));
    for (const DueItem &item : store.dueItems(today))
        out << QStringLiteral("due %1 %2 %3 %4 %5%6")
                   .arg(item.invoiceId, item.number, item.supplier, item.dueDate.toString(Qt::ISODate))
                   .arg(item.outstanding)
                   .arg(item.sale ? QStringLiteral(" sale") : QString());
    return out;
}

// The kept invoices as loadAll() reads them afresh, lines summed.
QStringList loadedText(const InvoiceRepository &store)
{
    QStringList out;
    for (const InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale})
        for (const InvoiceDraft &invoice : store.loadAll(direction))
            out << invoiceText(invoice, accounting::calculate(invoice.lines));
    return out;
}


} // namespace

class KeptReadsTest : public QObject {
    Q_OBJECT
private slots:
    void keptReadsEqualFreshReads_data();
    void keptReadsEqualFreshReads();
    void aWorkersStoreSharesTheKeptLists();
};

void KeptReadsTest::keptReadsEqualFreshReads_data()
{
    QTest::addColumn<int>("index");
    const std::vector<testsupport::SourceWrite> &writes = testsupport::sourceWrites();
    for (int i = 0; i < int(writes.size()); ++i)
        QTest::newRow(writes[std::size_t(i)].name) << i;
}

void KeptReadsTest::keptReadsEqualFreshReads()
{
    QFETCH(int, index);
    std::unique_ptr<testsupport::SourceBook> made;
    QCOMPARE(testsupport::outcome([&] { made = std::make_unique<testsupport::SourceBook>(); }), QStringLiteral("ok"));
    testsupport::SourceBook &book = *made;
    // The stores of one file share what they keep: a fresh read needs a file of its own.
    int copies = 0;
    const auto freshCopy = [&] {
        const QString copy = book.company.path(QStringLiteral("fresh-%1.sqlite").arg(++copies));
        if (!QFile::copy(book.company.path(), copy))
            throw std::runtime_error("the book was not copied");
        return std::make_unique<InvoiceRepository>(copy);
    };
    const QStringList before = render(book.store);
    QCOMPARE(before, render(*freshCopy()));
    QCOMPARE(testsupport::outcome([&] { testsupport::sourceWrites()[std::size_t(index)].write(book); }), QStringLiteral("ok"));
    const QStringList kept = render(book.store);
    const std::unique_ptr<InvoiceRepository> fresh = freshCopy();
    QCOMPARE(kept, render(*fresh));
    QCOMPARE(keptInvoiceText(*fresh), loadedText(*fresh));
    // A second store on the file starts from what the first keeps, as it stands now.
    QCOMPARE(render(InvoiceRepository(book.company.path())), kept);
    // Read again without a change: the same, and the same list rather than a copy.
    QCOMPARE(render(book.store), kept);
    QVERIFY(book.store.journalList() == book.store.journalList());
}

void KeptReadsTest::aWorkersStoreSharesTheKeptLists()
{
    testsupport::SourceBook book;
    const QStringList before = render(book.store);
    // A worker thread's own connection writes and reads; the window's store then reads.
    QStringList seen;
    const JournalEntry *workerFirst = nullptr;
    QString failure;
    std::thread worker([&] {
        try {
            InvoiceRepository second(book.store.workerPath(), InvoiceRepository::SecondConnection{});
            second.recordReceipt(book.plain.id, 300, QStringLiteral("1100"), today, QStringLiteral("Nga puna"),
                                 second.paymentSummary(book.plain.id).movements);
            seen = render(second);
            workerFirst = second.journalList()->data();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
    });
    worker.join();
    QCOMPARE(failure, QString());
    QVERIFY(seen != before);
    QCOMPARE(render(book.store), seen);
    // One list for both: the window's store takes what the worker's brought up to date.
    QCOMPARE(book.store.journalList()->data(), workerFirst);
}

VELTORA_TEST(KeptReadsTest)

#include "kept_reads_test.moc"
