/*
 * Fills a book with posted, paid, returned and unposted documents, then offers a list of named
 * writes to try on it. The constructor runs in business order, with stock received before it is
 * issued and invoices posted before money is booked on them, and keeps the ids and drafts that the
 * writes later pick up. The writes reach the file by the book's own store, by a second repository
 * on the same path, or by raw SQL. Each one counts on the state the constructor leaves, and some
 * drop triggers for good, so a write needs a freshly built book.
 */
#include "support/source_book.h"

#include "store/invoice_import.h"
#include "support/goods_fixture.h"
#include "support/outcome.h"
#include "support/portal_book.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"

#include <stdexcept>

namespace testsupport {

namespace {

// Both dates are fixed once when the program loads, so a run that passes midnight still works with
// one calendar. Offsets count from day0: day(20) is ten days before today.
const QDate today = QDate::currentDate();
const QDate day0 = today.addDays(-30);

QString day(int offset)
{
    return day0.addDays(offset).toString(Qt::ISODate);
}

} // namespace

// The warehouse and the item are saved in the initialiser list because the stock receipt, the
// first step of the body, needs both.
SourceBook::SourceBook()
    : main(savedWarehouse(store, QStringLiteral("M"))), product(savedItem(store, QStringLiteral("P")))
{
    receiveStock(store, product, main, 100000, 1000, day0);
    purchase = goodsPurchase(store, QStringLiteral("B-1"), day0.addDays(1), {itemLine(product, 2000, 1500, 2000)}, true);
    store.fulfillInvoice(purchase.id, main.id, day0.addDays(1));
    // The movements figure is read from the store within the same call, here and at every later
    // booking, rather than carried over from an earlier step.
    store.recordPayment(purchase.id, 1000, QStringLiteral("1100"), day0.addDays(2), QStringLiteral("Pagesë"),
                        store.paymentSummary(purchase.id).movements);
    sale = goodsSale(store, QStringLiteral("S-1"), day0.addDays(2), {itemLine(product, 3000, 4000, 2000)});
    store.fulfillInvoice(sale.id, main.id, day0.addDays(2));
    store.recordReceipt(sale.id, 2000, QStringLiteral("1100"), day0.addDays(3), QStringLiteral("Arkëtim"),
                        store.paymentSummary(sale.id).movements);
    store.recordReturn(sale.id, day0.addDays(3), QStringLiteral("Dëmtuar"), {{0, 1000}});
    issued = goodsSale(store, QStringLiteral("S-2"), day0.addDays(4), {itemLine(product, 1000, 5000, 0)});
    // The returned id names this movement of goods and is what the "take goods back" write
    // reverses. The invoice gets no receipt or return here, unlike the sale before it.
    issue = store.fulfillInvoice(issued.id, main.id, day0.addDays(4));
    // An invoice without goods, payments or returns, which leaves it free for the writes that
    // reverse, pay or settle it.
    plain = postSaved(store, savedInvoice(store, InvoiceDirection::Sale, QStringLiteral("S-3"), day0.addDays(4),
                                          {invoiceLine(1000, 9000, 0)}));
    // Another tool's entry, not sealed yet: not listed.
    rawRun(company.raw(), {cashEntry(QStringLiteral("c-open"), day(20), QStringLiteral("income"), QStringLiteral("1000"),
                                     QStringLiteral("4000"), QStringLiteral("Shitje me dorë"), QString(), 300),
                           cashLine(QStringLiteral("c-open"), 0, QStringLiteral("1000"), 300, 0),
                           cashLine(QStringLiteral("c-open"), 1, QStringLiteral("4000"), 0, 300)});
    // These two follow the raw entry, so the transfer holds the highest rowid in cash_entries. The
    // write that takes the last entry away relies on that; a cash entry added after it would
    // become the target instead.
    expense = cash(QStringLiteral("expense"), day0.addDays(4), QStringLiteral("Qira"), 700, QStringLiteral("6000"));
    cash(QStringLiteral("transfer"), day0.addDays(4), QStringLiteral("Depozitim"), 500, QStringLiteral("1000"));
    // Stays unposted, so that the writes can still edit it or post it.
    draft = savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("D-1"), day0.addDays(5),
                         {invoiceLine(1000, 2500, 2000)});
}

void SourceBook::raw(const QString &statement)
{
    // The error comes back as text, so it has to be turned into an exception here or a refused
    // statement would pass unnoticed.
    const QString error = company.exec(statement);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

const std::vector<SourceWrite> &sourceWrites()
{
    // Built on the first call and shared by later ones. The lambdas hold no book of their own;
    // everything they change is in the one passed in.
    static const std::vector<SourceWrite> writes = {
        {"nothing written", [](SourceBook &) {}},
        {"save a draft", [](SourceBook &b) {
             // Changes the fixture's own copy before saving, so b.draft goes on matching the
             // stored draft's lines. The second call adds a new draft.
             b.draft.lines.push_back(invoiceLine(2000, 100, 0));
             b.store.save(b.draft, {});
             savedInvoice(b.store, InvoiceDirection::Sale, QStringLiteral("D-2"), today, {invoiceLine(1000, 10, 0)});
         }},
        {"post a draft", [](SourceBook &b) { postSaved(b.store, b.draft); }},
        {"post on an earlier day than the last entries", [](SourceBook &b) {
             // Day 2 lies before the postings of day 4, so in date order the new entry belongs in
             // the middle of the list, not at its end.
             postSaved(b.store, savedInvoice(b.store, InvoiceDirection::Sale, QStringLiteral("S-0"), day0.addDays(2),
                                             {invoiceLine(1000, 800, 2000)}));
         }},
        {"reverse an invoice", [](SourceBook &b) {
             b.store.reverseInvoice(b.plain.id, day0.addDays(6), QStringLiteral("Gabim"));
         }},
        {"refused reversal", [](SourceBook &b) {
             // A sale with a receipt on it: the guard refuses and the write rolls back.
             if (outcome([&] { b.store.reverseInvoice(b.sale.id, today, QStringLiteral("Gabim")); }) == "ok")
                 throw std::runtime_error("the reversal passed");
         }},
        {"pay and receive", [](SourceBook &b) {
             b.store.recordPayment(b.purchase.id, 500, QStringLiteral("1000"), today, QStringLiteral("Pagesë e dytë"),
                                   b.store.paymentSummary(b.purchase.id).movements);
             b.store.recordReceipt(b.plain.id, 900, QStringLiteral("1100"), day0.addDays(4), QStringLiteral("Në ditë"),
                                   b.store.paymentSummary(b.plain.id).movements);
         }},
        {"reverse a payment", [](SourceBook &b) {
             // The constructor booked a single payment on this purchase, so front() is that
             // payment of 1000.
             b.store.reversePayment(b.store.payments(b.purchase.id).front().id, today, QStringLiteral("Gabim"));
         }},
        {"settle two invoices", [](SourceBook &b) {
             const InvoiceDraft other = postSaved(
                 b.store, savedInvoice(b.store, InvoiceDirection::Sale, QStringLiteral("S-4"), day0.addDays(5),
                                       {invoiceLine(1000, 3000, 0)}));
             // One settlement of 4000 spread over two sales: 1000 on the existing invoice and 3000
             // on the one just posted.
             b.store.recordAllocatedSettlement({{b.plain.id, 1000, b.store.paymentSummary(b.plain.id).movements},
                                                {other.id, 3000, b.store.paymentSummary(other.id).movements}},
                                               QStringLiteral("1100"), day0.addDays(6), QStringLiteral("Grup"),
                                               InvoiceDirection::Sale);
         }},
        {"cash on a day of other cash entries", [](SourceBook &b) {
             // Day 4 already holds the expense and the transfer. The four new entries have amounts
             // of 10 to 13 and numbered texts, so they can be told apart within the same day.
             for (int i = 0; i < 4; ++i)
                 b.cash(QStringLiteral("expense"), day0.addDays(4), QStringLiteral("Shpenzim %1").arg(i), 10 + i,
                        QStringLiteral("6000"));
         }},
        {"reverse a cash entry", [](SourceBook &b) {
             b.store.reverseCashTransaction(b.expense, today, QStringLiteral("Gabim"));
         }},
        {"issue goods", [](SourceBook &b) {
             const InvoiceDraft sale = goodsSale(b.store, QStringLiteral("S-5"), day0.addDays(5),
                                                 {itemLine(b.product, 2000, 3000, 2000)});
             b.store.fulfillInvoice(sale.id, b.main.id, day0.addDays(5));
         }},
        {"take goods back", [](SourceBook &b) { b.store.reverseInvoiceStock(b.issue, day0.addDays(6)); }},
        {"return goods", [](SourceBook &b) {
             b.store.recordReturn(b.issued.id, day0.addDays(5), QStringLiteral("Kthim"), {{0, 500}});
             b.store.recordReturn(b.purchase.id, day0.addDays(5), QStringLiteral("Kthim"), {{0, 1000}});
         }},
        {"import drafts", [](SourceBook &b) {
             // The profile carries the same identifier that the parser is given below.
             b.store.saveCompanyProfile(CompanyProfile{QStringLiteral("Firma"), QStringLiteral("L12345678B"), {}, {}, {}});
             const InvoiceImportBatch batch = parseSelfCareCsv(portal::purchases(2), QStringLiteral("libri.csv"),
                                                               QStringLiteral("L12345678B"), false);
             std::vector<InvoiceImportSelection> selections;
             for (std::size_t i = 0; i < batch.rows.size(); ++i) {
                 // The draft is a copy, so replacing its lines leaves the batch as parsed for the
                 // import call. The index ties each selection to its row.
                 InvoiceImportSelection selection{int(i), batch.rows[i].draft, {}};
                 selection.draft.lines = {accounting::InvoiceLine{"", "Mall", "copë", 1000, 10000, 0, 2000, "", ""}};
                 selections.push_back(selection);
             }
             b.store.importInvoiceBatch(batch, selections, true);
         }},
        {"close and reopen", [](SourceBook &b) {
             // Day 10 lies after every date the constructor uses except that of the unsealed
             // entry, on day 20.
             b.store.closePeriod(b.store.reviewPeriod(day0.addDays(10), {}, {}), QStringLiteral("Mbyllje"), true);
             // Takes the last item of the history as the close made just before.
             b.store.reopenPeriod(b.store.periodHistory().back().sequence, QStringLiteral("Rihapje"));
         }},
        {"close", [](SourceBook &b) {
             b.store.closePeriod(b.store.reviewPeriod(day0.addDays(10), {}, {}), QStringLiteral("Mbyllje"), true);
         }},
        {"a second connection pays and reads", [](SourceBook &b) {
             // Opens the same company file, so rows appear that b.store did not write itself.
             InvoiceRepository other(b.company.path());
             other.recordReceipt(b.plain.id, 100, QStringLiteral("1000"), today, QStringLiteral("Nga dritarja tjetër"),
                                 other.paymentSummary(b.plain.id).movements);
             postSaved(other, b.draft);
             // The reads the two stores share are brought up to date by this one.
             other.journalList();
             other.trialBalance();
             other.payments(QString());
             other.invoiceReturns(QString());
             for (const InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale}) {
                 other.invoiceBook(direction);
                 other.payableInvoices(direction);
             }
         }},
        {"another tool seals an entry", [](SourceBook &b) { b.raw(sealCash(QStringLiteral("c-open"))); }},
        {"another tool takes a payment away", [](SourceBook &b) {
             // The trigger goes first so that it cannot act on the DELETE.
             b.raw(QStringLiteral("DROP TRIGGER payment_lock_DELETE"));
             b.raw(QStringLiteral("DELETE FROM payment_entries WHERE invoice_id='%1'").arg(b.purchase.id));
         }},
        {"another tool takes the last entry away and writes another in its row", [](SourceBook &b) {
             b.raw(QStringLiteral("DROP TRIGGER cash_entry_DELETE"));
             b.raw(QStringLiteral("DROP TRIGGER cash_line_DELETE"));
             // The lines go before their entry: the subquery finds the id through the entry's row,
             // and once that row was gone it would pick the entry before it.
             b.raw(QStringLiteral("DELETE FROM cash_lines WHERE entry_id=(SELECT id FROM cash_entries ORDER BY rowid DESC LIMIT 1)"));
             b.raw(QStringLiteral("DELETE FROM cash_entries WHERE rowid=(SELECT max(rowid) FROM cash_entries)"));
             // SQLite hands out the highest rowid plus one, so the new entry gets the number just
             // freed. With rows 1 to 3, deleting 3 and inserting gives 3 again, and the highest
             // rowid looks unchanged.
             b.cash(QStringLiteral("expense"), day0.addDays(4), QStringLiteral("Në vend të saj"), 20, QStringLiteral("6000"));
         }},
        {"a draft saved with the clock set back", [](SourceBook &b) {
             // The revision goes up while the time goes back, so the newest updated_at alone does
             // not reveal this change.
             b.raw(QStringLiteral("UPDATE invoices SET supplier='Tjetër',revision=revision+1,"
                                  "updated_at='2000-01-01T00:00:00.000' WHERE id='%1'").arg(b.draft.id));
         }},
        {"another tool takes an invoice's line away", [](SourceBook &b) {
             b.raw(QStringLiteral("DROP TRIGGER invoice_lines_lock_DELETE"));
             // Just the lines disappear; the invoice's own row is not touched.
             b.raw(QStringLiteral("DELETE FROM invoice_lines WHERE invoice_id='%1'").arg(b.plain.id));
         }},
        {"another tool writes a payment created before the others", [](SourceBook &b) {
             // created_at is given explicitly, overriding the default, so the row inserted last is
             // the oldest by creation time.
             b.raw(QStringLiteral("INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,"
                                  "liability_account,created_at) VALUES('p-early','%1','%2','E hershme',50,'1100','1200',"
                                  "'2000-01-01T00:00:00.000')").arg(b.plain.id, day(4)));
         }},
    };
    return writes;
}

} // namespace testsupport
