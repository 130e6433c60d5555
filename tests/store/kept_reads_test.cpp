// The whole-book reads a store keeps between changes of the book: after every kind of
// write, by the store itself, by a second connection or past the program, what it hands
// out equals what a store opened afresh on the same file reads.
#include "store/invoice_import.h"
#include "store/invoice_repository.h"
#include "support/goods_fixture.h"
#include "support/journal_text.h"
#include "support/money_book.h"
#include "support/outcome.h"
#include "support/portal_book.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTest>
#include <functional>
#include <thread>
#include <memory>

using testsupport::itemLine;

namespace {

const QDate today = QDate::currentDate();
const QDate day0 = today.addDays(-30);

QString day(int offset)
{
    return day0.addDays(offset).toString(Qt::ISODate);
}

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


// A small book with every source of the journal list: invoices posted, paid, reversed and
// returned, goods moved, cash movements, a draft, and a cash entry another tool left
// unsealed.
struct Book : testsupport::MoneyBook {
    Book()
    {
        testsupport::receiveStock(store, product, main, 100000, 1000, day0);
        purchase = testsupport::goodsPurchase(store, QStringLiteral("B-1"), day0.addDays(1),
                                              {itemLine(product, 2000, 1500, 2000)}, true);
        store.fulfillInvoice(purchase.id, main.id, day0.addDays(1));
        store.recordPayment(purchase.id, 1000, QStringLiteral("1100"), day0.addDays(2), QStringLiteral("Pagesë"),
                            store.paymentSummary(purchase.id).movements);
        sale = testsupport::goodsSale(store, QStringLiteral("S-1"), day0.addDays(2),
                                      {itemLine(product, 3000, 4000, 2000)});
        store.fulfillInvoice(sale.id, main.id, day0.addDays(2));
        store.recordReceipt(sale.id, 2000, QStringLiteral("1100"), day0.addDays(3), QStringLiteral("Arkëtim"),
                            store.paymentSummary(sale.id).movements);
        store.recordReturn(sale.id, day0.addDays(3), QStringLiteral("Dëmtuar"), {{0, 1000}});
        issued = testsupport::goodsSale(store, QStringLiteral("S-2"), day0.addDays(4),
                                        {itemLine(product, 1000, 5000, 0)});
        issue = store.fulfillInvoice(issued.id, main.id, day0.addDays(4));
        plain = testsupport::postSaved(store, testsupport::savedInvoice(store, InvoiceDirection::Sale,
                                                                        QStringLiteral("S-3"), day0.addDays(4),
                                                                        {testsupport::invoiceLine(1000, 9000, 0)}));
        // Another tool's entry, not sealed yet: not listed.
        testsupport::rawRun(company.raw(), {
            testsupport::cashEntry(QStringLiteral("c-open"), day(20), QStringLiteral("income"), QStringLiteral("1000"),
                                   QStringLiteral("4000"), QStringLiteral("Shitje me dorë"), QString(), 300),
            testsupport::cashLine(QStringLiteral("c-open"), 0, QStringLiteral("1000"), 300, 0),
            testsupport::cashLine(QStringLiteral("c-open"), 1, QStringLiteral("4000"), 0, 300)});
        expense = cash(QStringLiteral("expense"), day0.addDays(4), QStringLiteral("Qira"), 700, QStringLiteral("6000"));
        cash(QStringLiteral("transfer"), day0.addDays(4), QStringLiteral("Depozitim"), 500, QStringLiteral("1000"));
        draft = testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("D-1"), day0.addDays(5),
                                          {testsupport::invoiceLine(1000, 2500, 2000)});
    }

    // A raw statement past the program; fails the test when refused.
    void raw(const QString &statement)
    {
        const QString error = company.exec(statement);
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
    }

    Warehouse main = testsupport::savedWarehouse(store, QStringLiteral("M"));
    Item product = testsupport::savedItem(store, QStringLiteral("P"));
    InvoiceDraft purchase, sale, issued, plain, draft;
    QString issue, expense;
};

using Write = std::function<void(Book &)>;

struct Case {
    const char *name;
    Write write;
};

const Case cases[] = {
    {"nothing written", [](Book &) {}},
    {"save a draft", [](Book &b) {
         b.draft.lines.push_back(testsupport::invoiceLine(2000, 100, 0));
         b.store.save(b.draft, {});
         testsupport::savedInvoice(b.store, InvoiceDirection::Sale, QStringLiteral("D-2"), today, {testsupport::invoiceLine(1000, 10, 0)});
     }},
    {"post a draft", [](Book &b) { testsupport::postSaved(b.store, b.draft); }},
    {"post on an earlier day than the last entries", [](Book &b) {
         testsupport::postSaved(b.store, testsupport::savedInvoice(b.store, InvoiceDirection::Sale, QStringLiteral("S-0"),
                                                                   day0.addDays(2),
                                                                   {testsupport::invoiceLine(1000, 800, 2000)}));
     }},
    {"reverse an invoice", [](Book &b) {
         b.store.reverseInvoice(b.plain.id, day0.addDays(6), QStringLiteral("Gabim"));
     }},
    {"refused reversal", [](Book &b) {
         // A sale with a receipt on it: the guard refuses and the write rolls back.
         if (testsupport::outcome([&] { b.store.reverseInvoice(b.sale.id, today, QStringLiteral("Gabim")); }) == "ok")
             throw std::runtime_error("the reversal passed");
     }},
    {"pay and receive", [](Book &b) {
         b.store.recordPayment(b.purchase.id, 500, QStringLiteral("1000"), today, QStringLiteral("Pagesë e dytë"),
                               b.store.paymentSummary(b.purchase.id).movements);
         b.store.recordReceipt(b.plain.id, 900, QStringLiteral("1100"), day0.addDays(4), QStringLiteral("Në ditë"),
                               b.store.paymentSummary(b.plain.id).movements);
     }},
    {"reverse a payment", [](Book &b) {
         b.store.reversePayment(b.store.payments(b.purchase.id).front().id, today, QStringLiteral("Gabim"));
     }},
    {"settle two invoices", [](Book &b) {
         const InvoiceDraft other = testsupport::postSaved(
             b.store, testsupport::savedInvoice(b.store, InvoiceDirection::Sale, QStringLiteral("S-4"), day0.addDays(5),
                                                {testsupport::invoiceLine(1000, 3000, 0)}));
         b.store.recordAllocatedSettlement({{b.plain.id, 1000, b.store.paymentSummary(b.plain.id).movements},
                                            {other.id, 3000, b.store.paymentSummary(other.id).movements}},
                                           QStringLiteral("1100"), day0.addDays(6), QStringLiteral("Grup"),
                                           InvoiceDirection::Sale);
     }},
    {"cash on a day of other cash entries", [](Book &b) {
         for (int i = 0; i < 4; ++i)
             b.cash(QStringLiteral("expense"), day0.addDays(4), QStringLiteral("Shpenzim %1").arg(i), 10 + i,
                    QStringLiteral("6000"));
     }},
    {"reverse a cash entry", [](Book &b) {
         b.store.reverseCashTransaction(b.expense, today, QStringLiteral("Gabim"));
     }},
    {"issue goods", [](Book &b) {
         const InvoiceDraft sale = testsupport::goodsSale(b.store, QStringLiteral("S-5"), day0.addDays(5),
                                                          {itemLine(b.product, 2000, 3000, 2000)});
         b.store.fulfillInvoice(sale.id, b.main.id, day0.addDays(5));
     }},
    {"take goods back", [](Book &b) { b.store.reverseInvoiceStock(b.issue, day0.addDays(6)); }},
    {"return goods", [](Book &b) {
         b.store.recordReturn(b.issued.id, day0.addDays(5), QStringLiteral("Kthim"), {{0, 500}});
         b.store.recordReturn(b.purchase.id, day0.addDays(5), QStringLiteral("Kthim"), {{0, 1000}});
     }},
    {"import drafts", [](Book &b) {
         b.store.saveCompanyProfile(CompanyProfile{QStringLiteral("Firma"), QStringLiteral("L12345678B"), {}, {}, {}});
         const InvoiceImportBatch batch = parseSelfCareCsv(testsupport::portal::purchases(2), QStringLiteral("libri.csv"),
                                                           QStringLiteral("L12345678B"), false);
         std::vector<InvoiceImportSelection> selections;
         for (std::size_t i = 0; i < batch.rows.size(); ++i) {
             InvoiceImportSelection selection{int(i), batch.rows[i].draft, {}};
             selection.draft.lines = {accounting::InvoiceLine{"", "Mall", "copë", 1000, 10000, 0, 2000, "", ""}};
             selections.push_back(selection);
         }
         b.store.importInvoiceBatch(batch, selections, true);
     }},
    {"close and reopen", [](Book &b) {
         b.store.closePeriod(b.store.reviewPeriod(day0.addDays(10), {}, {}), QStringLiteral("Mbyllje"), true);
         b.store.reopenPeriod(b.store.periodHistory().back().sequence, QStringLiteral("Rihapje"));
     }},
    {"close", [](Book &b) {
         b.store.closePeriod(b.store.reviewPeriod(day0.addDays(10), {}, {}), QStringLiteral("Mbyllje"), true);
     }},
    {"a second connection pays and reads", [](Book &b) {
         InvoiceRepository other(b.company.path());
         other.recordReceipt(b.plain.id, 100, QStringLiteral("1000"), today, QStringLiteral("Nga dritarja tjetër"),
                             other.paymentSummary(b.plain.id).movements);
         testsupport::postSaved(other, b.draft);
         // The reads the two stores share are brought up to date by this one.
         render(other);
     }},
    {"another tool seals an entry", [](Book &b) { b.raw(testsupport::sealCash(QStringLiteral("c-open"))); }},
    {"another tool takes a payment away", [](Book &b) {
         b.raw(QStringLiteral("DROP TRIGGER payment_lock_DELETE"));
         b.raw(QStringLiteral("DELETE FROM payment_entries WHERE invoice_id='%1'").arg(b.purchase.id));
     }},
    {"another tool takes the last entry away and writes another in its row", [](Book &b) {
         b.raw(QStringLiteral("DROP TRIGGER cash_entry_DELETE"));
         b.raw(QStringLiteral("DROP TRIGGER cash_line_DELETE"));
         b.raw(QStringLiteral("DELETE FROM cash_lines WHERE entry_id=(SELECT id FROM cash_entries ORDER BY rowid DESC LIMIT 1)"));
         b.raw(QStringLiteral("DELETE FROM cash_entries WHERE rowid=(SELECT max(rowid) FROM cash_entries)"));
         b.cash(QStringLiteral("expense"), day0.addDays(4), QStringLiteral("Në vend të saj"), 20, QStringLiteral("6000"));
     }},
    {"a draft saved with the clock set back", [](Book &b) {
         b.raw(QStringLiteral("UPDATE invoices SET supplier='Tjetër',revision=revision+1,"
                              "updated_at='2000-01-01T00:00:00.000' WHERE id='%1'").arg(b.draft.id));
     }},
    {"another tool takes an invoice's line away", [](Book &b) {
         b.raw(QStringLiteral("DROP TRIGGER invoice_lines_lock_DELETE"));
         b.raw(QStringLiteral("DELETE FROM invoice_lines WHERE invoice_id='%1'").arg(b.plain.id));
     }},
    {"another tool writes a payment created before the others", [](Book &b) {
         b.raw(QStringLiteral("INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,"
                              "liability_account,created_at) VALUES('p-early','%1','%2','E hershme',50,'1100','1200',"
                              "'2000-01-01T00:00:00.000')").arg(b.plain.id, day(4)));
     }},
};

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
    for (int i = 0; i < int(std::size(cases)); ++i)
        QTest::newRow(cases[i].name) << i;
}

void KeptReadsTest::keptReadsEqualFreshReads()
{
    QFETCH(int, index);
    std::unique_ptr<Book> made;
    QCOMPARE(testsupport::outcome([&] { made = std::make_unique<Book>(); }), QStringLiteral("ok"));
    Book &book = *made;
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
    QCOMPARE(testsupport::outcome([&] { cases[index].write(book); }), QStringLiteral("ok"));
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
    Book book;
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
