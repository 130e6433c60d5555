/*
 * Runs InvoiceRepository against a fresh TempCompany database: drafts are saved, posted or
 * reversed through the store, and the outcome is read back through the store and with direct SQL.
 * Many tests pair a _data slot, which lists the rows, with a slot that builds its own company for
 * each row, so rows share no stored state. Refusals are compared as text that begins with the
 * exception type, and row counts then show that the refused call left nothing behind. Further
 * tests fix the order of the writes, the order of the checks and the rollback of a posting that
 * fails halfway.
 */
#include "store/invoice_repository.h"
#include "support/posting_fixture.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlQuery>
#include <QTest>
#include <functional>

using testsupport::invoiceLine;
using testsupport::refusal;
using testsupport::savedInvoice;
using testsupport::scalarText;

namespace {

// Computed once at start-up, so a run that crosses midnight keeps one date throughout. The
// furthest offset used below is day0 + 9, which is still 11 days before today, so no test works
// with a date in the future.
const QDate day0 = QDate::currentDate().addDays(-20);

// The stored lines of an entry as "account D|C amount", in position order.
QStringList journalLines(QSqlDatabase db, const QString &entryId)
{
    QSqlQuery query(db);
    // The order matters because callers compare the whole list: SQL promises no row order without
    // ORDER BY, and the expected lists also fix which account comes first.
    query.prepare("SELECT account,debit,credit FROM journal_lines WHERE entry_id=? ORDER BY position");
    query.addBindValue(entryId);
    // A failed query yields a one-element list instead of an empty one, so it can't be mistaken
    // for an entry without lines, and the text appears in the comparison failure.
    if (!query.exec())
        return {QStringLiteral("query failed")};
    QStringList lines;
    // The side is chosen by the debit alone: a debit above zero gives "6000 D 180000", anything
    // else is shown with its credit, as in "2100 C 180000".
    while (query.next())
        lines << (query.value(1).toLongLong() > 0
                      ? query.value(0).toString() + " D " + query.value(1).toString()
                      : query.value(0).toString() + " C " + query.value(2).toString());
    return lines;
}

// Renders each stored review line as "position net tax basis_points recovered cost". For example
// "1 50000 10000 5000 5000 55000" is the second line with half of its tax recovered and the other
// half added to its cost.
QStringList reviewLines(QSqlDatabase db, const QString &entryId)
{
    QSqlQuery query(db);
    query.prepare("SELECT position,net,tax,basis_points,recovered,cost FROM purchase_vat_lines "
                  "WHERE entry_id=? ORDER BY position");
    query.addBindValue(entryId);
    if (!query.exec())
        return {QStringLiteral("query failed")};
    QStringList lines;
    while (query.next()) {
        QStringList cells;
        // The bound equals the number of columns in the SELECT above; a column added there stays
        // out of the text until this is raised too, and the expected rows in the data slot follow
        // the same order.
        for (int i = 0; i < 6; ++i)
            cells << query.value(i).toString();
        lines << cells.join(' ');
    }
    return lines;
}

// A quantity of 1000 stands for one unit and a VAT of 2000 basis points for 20 %. The lines
// therefore have net 100000 and 50000 and tax 20000 and 10000, giving net 150000, tax 30000 and
// total 180000. The different sizes make it visible when a recovery share is applied to the wrong
// line.
std::vector<accounting::InvoiceLine> twoVatLines()
{
    return {invoiceLine(1000, 100000, 2000), invoiceLine(1000, 50000, 2000)};
}

} // namespace

// Qt Test finds these methods through the meta-object: each private slot is run as a test, and a
// slot with the same name plus _data supplies its rows. A renamed test needs its _data slot
// renamed with it, or its QFETCH calls find no data.
class PostingTest : public QObject {
    Q_OBJECT
private slots:
    void purchasePostingWritesJournalAndReview_data();
    void purchasePostingWritesJournalAndReview();
    void salePostingUsesReceivableRevenueAndVat();
    void withoutVatTheVatAccountIsNotLookedAt_data();
    void withoutVatTheVatAccountIsNotLookedAt();
    void refusedPostingWritesNothing_data();
    void refusedPostingWritesNothing();
    void postedInvoiceIsLocked_data();
    void postedInvoiceIsLocked();
    void reversalMirrorsThePosting();
    void refusedReversalWritesNothing_data();
    void refusedReversalWritesNothing();
    void reversalWaitsForPaymentsToBeReversed();
    void reversalWaitsForGoodsMovementToBeReversed();
    void postingUsesOnlyTheStoredInvoice_data();
    void postingUsesOnlyTheStoredInvoice();
    void entryIsWrittenUnsealedThenSealedOnce_data();
    void entryIsWrittenUnsealedThenSealedOnce();
    void checksRunInTheirOrder_data();
    void checksRunInTheirOrder();
    void refusalDuringTheWriteRollsBackThePosting();
};

// The rows cover the three ways to treat VAT on the same two lines. Only tax moves between cost
// and 1400; the payable stays at 180000 in each row. The column types have to match those in the
// QFETCH calls exactly, which is why the last value is wrapped in qint64.
void PostingTest::purchasePostingWritesJournalAndReview_data()
{
    QTest::addColumn<bool>("recoverVat");
    QTest::addColumn<QList<int>>("shares");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<QStringList>("review");
    QTest::addColumn<qint64>("recoverable");

    // With nothing recovered, tax becomes part of the cost: 100000 + 20000 = 120000 and 50000 +
    // 10000 = 60000, together the 180000 debited to 6000. No line for the VAT account is written
    // at all, not even one with a zero amount.
    QTest::newRow("no recovery") << false << QList<int>{} << QString()
        << QStringList{"6000 D 180000", "2100 C 180000"}
        << QStringList{"0 100000 20000 0 0 120000", "1 50000 10000 0 0 60000"} << qint64(0);
    QTest::newRow("full recovery") << true << QList<int>{} << QString()
        << QStringList{"6000 D 150000", "1400 D 30000", "2100 C 180000"}
        << QStringList{"0 100000 20000 10000 20000 100000", "1 50000 10000 10000 10000 50000"}
        << qint64(30000);
    QTest::newRow("partial recovery") << false << QList<int>{10000, 5000} << QStringLiteral("  Përdorim i përzier ")
        << QStringList{"6000 D 155000", "1400 D 25000", "2100 C 180000"}
        << QStringList{"0 100000 20000 10000 20000 100000", "1 50000 10000 5000 5000 55000"}
        << qint64(25000);
}

// Posts one purchase per row and checks the result from the outside in: journal lines, review
// lines, the entry's own row, the review header, and finally what the store returns when it reads
// the same review back.
void PostingTest::purchasePostingWritesJournalAndReview()
{
    QFETCH(bool, recoverVat);
    QFETCH(QList<int>, shares);
    QFETCH(QString, reason);
    QFETCH(QStringList, journal);
    QFETCH(QStringList, review);
    QFETCH(qint64, recoverable);

    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, twoVatLines());
    PostingOptions options;
    options.recoverVat = recoverVat;
    options.basisPoints.assign(shares.begin(), shares.end());
    options.reason = reason;
    // Accounts are left at the defaults of PostingOptions, which the expected rows show to be 6000
    // for cost, 2100 for payable and 1400 for VAT.
    const QString entry = store.postInvoice(invoice, options);

    QSqlDatabase raw = company.raw();
    QCOMPARE(journalLines(raw, entry), journal);
    QCOMPARE(reviewLines(raw, entry), review);
    QSqlQuery row(raw);
    // A purchase entry must come out sealed, flagged as requiring a VAT review, linked to its
    // invoice and with no reversal_of; that last column is what separates a posting from its
    // mirror entry.
    QVERIFY(row.exec("SELECT kind,description,date,reversal_of IS NULL,sealed,vat_review_required,invoice_id "
                     "FROM journal_entries WHERE id='" + entry + "'"));
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), QStringLiteral("purchase"));
    QCOMPARE(row.value(1).toString(), QStringLiteral("Blerje F-1 / Furnitori"));
    QCOMPARE(row.value(2).toString(), day0.toString("yyyy-MM-dd"));
    QCOMPARE(row.value(3).toInt(), 1);
    QCOMPARE(row.value(4).toInt(), 1);
    QCOMPARE(row.value(5).toInt(), 1);
    QCOMPARE(row.value(6).toString(), invoice.id);
    // The review keeps the accounts and the invoice revision it was made for. 1400 is recorded
    // even in the row without recovery, where no journal line uses that account.
    QCOMPARE(scalarText(raw, "SELECT cost_account||'|'||payable_account||'|'||vat_account||'|'||reason||'|'||invoice_revision "
                         "FROM purchase_vat_reviews WHERE entry_id='" + entry + "'"),
             "6000|2100|1400|" + reason.trimmed() + "|1");

    const std::optional<PurchaseVatReview> stored = store.purchaseVatReview(invoice.id);
    QVERIFY(stored.has_value());
    QCOMPARE(stored->entryId, entry);
    QCOMPARE(stored->recoverableVat, recoverable);
    // 30000 is the whole tax of the two lines, so the recovered and the non-recovered part must
    // add up to it in each row; the partial row splits it into 25000 and 5000.
    QCOMPARE(stored->nonRecoverableVat, 30000 - recoverable);
    // Of the totals checked here, the review read back carries net and total, while gross and
    // discount are 0. Code that needs those two can't take them from a stored review.
    QCOMPARE(stored->totals.gross, 0LL);
    QCOMPARE(stored->totals.discount, 0LL);
    QCOMPARE(stored->totals.net, 150000LL);
    QCOMPARE(stored->totals.total, 180000LL);
    QCOMPARE(store.load(invoice.id).status, QStringLiteral("posted"));
    store.verifyPurchaseVatReviews();
}

// One line of 100000 at 20 % puts 120000 on the receivable, balanced by 100000 revenue and 20000
// VAT. Unlike a purchase, a sale produces no VAT review and its entry isn't flagged as needing
// one.
void PostingTest::salePostingUsesReceivableRevenueAndVat()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft sale = savedInvoice(store, InvoiceDirection::Sale, "S-1", day0, {invoiceLine(1000, 100000, 2000)});
    const QString entry = store.postSale(sale, testsupport::saleAccounts());

    QSqlDatabase raw = company.raw();
    QCOMPARE(journalLines(raw, entry), (QStringList{"1200 D 120000", "4000 C 100000", "2200 C 20000"}));
    // The expected kind is "purchase" for a sale entry too, so kind can't be used to tell the two
    // apart; the description, which starts with "Shitje", differs. No WHERE clause is needed
    // because the company holds a single entry.
    QCOMPARE(scalarText(raw, "SELECT kind||'|'||description||'|'||vat_review_required||'|'||sealed FROM journal_entries"),
             QStringLiteral("purchase|Shitje S-1 / Klienti|0|1"));
    QVERIFY(!store.purchaseVatReview(sale.id).has_value());
    QCOMPARE(store.load(sale.id).status, QStringLiteral("posted"));
}

// An account that gets no journal line must not block a posting. The purchase rows do carry 20000
// tax, but none of it is recovered, so it lands in the cost of 120000; the sale row has a VAT rate
// of 0 and hence only two lines.
void PostingTest::withoutVatTheVatAccountIsNotLookedAt_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("vatAccount");
    QTest::addColumn<QStringList>("journal");
    QTest::newRow("purchase, empty VAT account") << false << QString() << QStringList{"6000 D 120000", "2100 C 120000"};
    QTest::newRow("purchase, VAT account not in chart") << false << QStringLiteral("ZZZ")
                                                       << QStringList{"6000 D 120000", "2100 C 120000"};
    QTest::newRow("sale without VAT, VAT account not in chart") << true << QStringLiteral("ZZZ")
                                                               << QStringList{"1200 D 100000", "4000 C 100000"};
}

void PostingTest::withoutVatTheVatAccountIsNotLookedAt()
{
    QFETCH(bool, sale);
    QFETCH(QString, vatAccount);
    QFETCH(QStringList, journal);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QString entry;
    if (sale) {
        const InvoiceDraft invoice = savedInvoice(store, InvoiceDirection::Sale, "S-1", day0, {invoiceLine(1000, 100000, 0)});
        SalesPostingOptions options = testsupport::saleAccounts();
        options.vatAccount = vatAccount;
        entry = store.postSale(invoice, options);
    } else {
        const InvoiceDraft invoice = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, {invoiceLine(1000, 100000, 2000)});
        PostingOptions options;
        options.vatAccount = vatAccount;
        entry = store.postInvoice(invoice, options);
        // The account isn't checked here, yet the review still stores exactly what the caller
        // gave, be it empty or ZZZ.
        QCOMPARE(scalarText(company.raw(), "SELECT vat_account FROM purchase_vat_reviews"), vatAccount);
    }
    QCOMPARE(journalLines(company.raw(), entry), journal);
}

// Each row names a situation that the test slot turns into one defect. entriesAfter is 1 only for
// the two rows that post successfully first and then try again; in the others the journal must
// stay empty.
void PostingTest::refusedPostingWritesNothing_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("entriesAfter");
    const QString typeWrong = QStringLiteral("invalid_argument: Llogaria e zgjedhur nuk ka tipin e duhur për këtë regjistrim.");
    const QString saleTypeWrong = QStringLiteral("invalid_argument: Llogaria e zgjedhur nuk ka tipin e duhur.");
    // postSale answers a wrong direction, a repeated posting and a stale revision with this one
    // message, whereas postInvoice has a separate text for each of the three.
    const QString saleChanged = QStringLiteral("runtime_error: Fatura e shitjes ka ndryshuar ose është kontabilizuar tashmë.");
    const QString cashReceivable = QStringLiteral("invalid_argument: Përdorni një llogari të arkëtueshme, jo arkën ose bankën.");
    QTest::newRow("never saved") << "never saved" << "invalid_argument: Ruajeni draftin para kontabilizimit." << 0;
    QTest::newRow("sale never saved") << "sale never saved" << "invalid_argument: Ruajeni draftin para kontabilizimit." << 0;
    QTest::newRow("stale revision") << "stale revision" << "runtime_error: Fatura ka ndryshuar. Hapeni përsëri para kontabilizimit." << 0;
    // The answer is "already posted" and not "changed", although the caller still holds the
    // revision from before the first posting. So posting leaves the invoice's revision alone;
    // raising it there would turn this into the stale revision message.
    QTest::newRow("posted twice") << "posted twice" << "runtime_error: Fatura është kontabilizuar tashmë." << 1;
    QTest::newRow("sale given to postInvoice") << "sale to postInvoice" << "invalid_argument: Kjo është faturë shitjeje." << 0;
    QTest::newRow("purchase given to postSale") << "purchase to postSale" << saleChanged << 0;
    QTest::newRow("sale posted twice") << "sale posted twice" << saleChanged << 1;
    QTest::newRow("stale sale revision") << "stale sale revision" << saleChanged << 0;
    QTest::newRow("income as cost") << "cost 4000" << typeWrong << 0;
    QTest::newRow("cost not in chart") << "cost 9999" << typeWrong << 0;
    QTest::newRow("asset as payable") << "payable 1200" << typeWrong << 0;
    QTest::newRow("liability as recovered VAT") << "vat 2200" << typeWrong << 0;
    QTest::newRow("partial without reason") << "partial without reason"
        << "invalid_argument: Zbritja e pjesshme ose e përzier kërkon arsyen e shqyrtimit (deri 1000 shenja)." << 0;
    QTest::newRow("partial on inventory") << "partial on 1300"
        << "invalid_argument: Zbritja e pjesshme në 1300 Inventari nuk mbështetet ende për koston dhe kthimet e stokut." << 0;
    QTest::newRow("cash as receivable") << "receivable 1000" << cashReceivable << 0;
    // Switching the cash account off doesn't turn it into a receivable: the refusal is the same as
    // for the active account 1000.
    QTest::newRow("inactive bank as receivable") << "receivable inactive 1100" << cashReceivable << 0;
    QTest::newRow("liability as receivable") << "receivable 2100" << saleTypeWrong << 0;
    QTest::newRow("expense as revenue") << "revenue 6000" << saleTypeWrong << 0;
    QTest::newRow("asset as sale VAT") << "sale vat 1400" << saleTypeWrong << 0;
}

// Starts each row from a saved purchase and a saved sale with valid options, applies the one
// defect named by the situation, and then makes a single call whose refusal is compared. Both
// drafts exist in each row, so swapping one for the other needs no further setup.
void PostingTest::refusedPostingWritesNothing()
{
    QFETCH(QString, situation);
    QFETCH(QString, expected);
    QFETCH(int, entriesAfter);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft purchase = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, twoVatLines());
    InvoiceDraft sale = savedInvoice(store, InvoiceDirection::Sale, "S-1", day0, {invoiceLine(1000, 100000, 2000)});
    PostingOptions options;
    SalesPostingOptions saleOptions = testsupport::saleAccounts();
    // Chooses the method under test from the wording of the situation, so a new row must fit these
    // prefixes or be added here. "sale to postInvoice" also begins with "sale" and is therefore
    // set back to false in its own branch below.
    bool postSale = situation.startsWith("sale") || situation.startsWith("stale sale")
                    || situation == "purchase to postSale" || situation.startsWith("receivable")
                    || situation.startsWith("revenue");
    if (situation == "never saved")
        purchase.id.clear();
    else if (situation == "sale never saved")
        sale.id.clear();
    else if (situation == "stale revision")
        --purchase.revision;
    else if (situation == "stale sale revision")
        --sale.revision;
    else if (situation == "posted twice")
        store.postInvoice(purchase, options);
    else if (situation == "sale posted twice")
        store.postSale(sale, saleOptions);
    else if (situation == "sale to postInvoice") {
        purchase = sale;
        postSale = false;
    } else if (situation == "purchase to postSale")
        sale = purchase;
    else if (situation == "cost 4000" || situation == "cost 9999")
        options.costAccount = situation.mid(5);
    else if (situation == "payable 1200")
        options.payableAccount = "1200";
    else if (situation == "vat 2200") {
        // Recovery has to be on, since the VAT account isn't looked at when no VAT is recovered
        // and the wrong type would go unnoticed.
        options.recoverVat = true;
        options.vatAccount = "2200";
    } else if (situation == "partial without reason")
        options.basisPoints = {10000, 0};
    else if (situation == "partial on 1300") {
        // A reason is supplied so that the missing-reason check passes and the refusal can only
        // concern partial recovery on 1300. The shares 10000 and 0 count as partial because the
        // lines differ, even though each is full or none.
        options.costAccount = "1300";
        options.basisPoints = {10000, 0};
        options.reason = "Arsye";
    } else if (situation == "receivable 1000")
        saleOptions.receivableAccount = "1000";
    else if (situation == "receivable inactive 1100") {
        QVERIFY(company.exec("UPDATE cash_accounts SET active=0 WHERE code='1100'").isEmpty());
        saleOptions.receivableAccount = "1100";
    } else if (situation == "receivable 2100")
        saleOptions.receivableAccount = "2100";
    else if (situation == "revenue 6000")
        saleOptions.revenueAccount = "6000";
    else if (situation == "sale vat 1400")
        saleOptions.vatAccount = "1400";

    const QString result = postSale ? refusal([&] { store.postSale(sale, saleOptions); })
                                    : refusal([&] { store.postInvoice(purchase, options); });
    QCOMPARE(result, expected);
    QCOMPARE(scalarText(company.raw(), "SELECT COUNT(*) FROM journal_entries"), QString::number(entriesAfter));
    // A posted sale with VAT has three lines: receivable, revenue and VAT. A purchase without
    // recovery has two: cost and payable. Only a successful first posting is counted, so "sale
    // posted twice" expects 1 * 3 = 3 lines and "posted twice" 1 * 2 = 2.
    QCOMPARE(scalarText(company.raw(), "SELECT COUNT(*) FROM journal_lines"), QString::number(entriesAfter * (postSale ? 3 : 2)));
    QCOMPARE(scalarText(company.raw(), "SELECT COUNT(*) FROM purchase_vat_reviews"),
             QString::number(postSale ? 0 : entriesAfter));
}

// Each row is a direct SQL change that bypasses the store, so the refusal must come from the
// database itself. The statements mostly have no WHERE clause because each company holds just one
// invoice and one entry.
void PostingTest::postedInvoiceIsLocked_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    const QString invoiceLocked = QStringLiteral("Fatura e kontabilizuar nuk mund të ndryshohet.");
    const QString linesLocked = QStringLiteral("Posted invoice lines are immutable");
    const QString accountLocked = QStringLiteral("Referenced accounts are immutable");
    const QString reviewLocked = QStringLiteral("Shqyrtimi i TVSH-së ruhet i pandryshuar.");
    QTest::newRow("invoice update") << false << "UPDATE invoices SET notes='x'" << invoiceLocked;
    QTest::newRow("invoice delete") << false << "DELETE FROM invoices" << invoiceLocked;
    QTest::newRow("invoice line update") << false << "UPDATE invoice_lines SET quantity=2000" << linesLocked;
    QTest::newRow("invoice line delete") << false << "DELETE FROM invoice_lines" << linesLocked;
    // Position 5 lies beyond the stored lines, so the insert doesn't collide with one of them and
    // is refused for adding to a posted invoice.
    QTest::newRow("invoice line insert") << false
        << "INSERT INTO invoice_lines(invoice_id,position,description,quantity,unit_price,discount,vat) "
           "SELECT id,5,'x',1000,1,0,0 FROM invoices" << linesLocked;
    QTest::newRow("entry update") << false << "UPDATE journal_entries SET description='x'" << "Posted journals are immutable";
    QTest::newRow("entry delete") << false << "DELETE FROM journal_entries" << "Posted journals are immutable";
    // Assigning a column to itself changes no value but is still an update, and the lock is
    // expected to refuse it as well. The review line row uses the same approach.
    QTest::newRow("journal line update") << false << "UPDATE journal_lines SET debit=debit" << "Posted journal lines are immutable";
    QTest::newRow("journal line delete") << false << "DELETE FROM journal_lines" << "Posted journal lines are immutable";
    QTest::newRow("cost account") << false << "UPDATE accounts SET name='x' WHERE code='6000'" << accountLocked;
    QTest::newRow("recovered VAT account") << false << "DELETE FROM accounts WHERE code='1400'" << accountLocked;
    QTest::newRow("payable account") << false << "UPDATE accounts SET name='x' WHERE code='2100'" << accountLocked;
    QTest::newRow("review update") << false << "UPDATE purchase_vat_reviews SET reason='x'" << reviewLocked;
    QTest::newRow("review delete") << false << "DELETE FROM purchase_vat_reviews" << reviewLocked;
    QTest::newRow("review line update") << false << "UPDATE purchase_vat_lines SET cost=cost" << reviewLocked;
    QTest::newRow("review line delete") << false << "DELETE FROM purchase_vat_lines" << reviewLocked;
    QTest::newRow("sale invoice update") << true << "UPDATE invoices SET supplier='x'" << invoiceLocked;
    QTest::newRow("sale line update") << true << "UPDATE invoice_lines SET vat=0" << linesLocked;
    QTest::newRow("receivable account") << true << "UPDATE accounts SET name='x' WHERE code='1200'" << accountLocked;
    QTest::newRow("revenue account") << true << "UPDATE accounts SET type='Equity' WHERE code='4000'" << accountLocked;
    QTest::newRow("sale VAT account") << true << "DELETE FROM accounts WHERE code='2200'" << accountLocked;
}

// Posts a sale or a purchase and then runs the statement from the row. company.exec returns the
// error text, which is empty on success, so a statement that wrongly goes through fails the prefix
// check.
void PostingTest::postedInvoiceIsLocked()
{
    QFETCH(bool, sale);
    QFETCH(QString, sql);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    if (sale) {
        store.postSale(savedInvoice(store, InvoiceDirection::Sale, "S-1", day0, {invoiceLine(1000, 100000, 2000)}),
                       testsupport::saleAccounts());
    } else {
        PostingOptions options;
        // Partial recovery makes the posting use 1400 in addition to cost and payable; with the
        // default options there would be no journal line on that account for the "recovered VAT
        // account" row to protect.
        options.basisPoints = {10000, 5000};
        options.reason = "Përdorim i përzier";
        store.postInvoice(savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, twoVatLines()), options);
    }
    const QString error = company.exec(sql);
    // Only the beginning is compared, which leaves room for text that the database driver adds
    // after the message; the full error is printed on failure.
    QVERIFY2(error.startsWith(message), qPrintable(error));
}

// Reverses a partly recovered purchase and checks that the mirror entry undoes each amount. The
// surrounding blanks and the line break in the reason must be gone when it becomes the entry's
// description.
void PostingTest::reversalMirrorsThePosting()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, twoVatLines());
    PostingOptions options;
    options.basisPoints = {10000, 5000};
    options.reason = "Përdorim i përzier";
    const QString posting = store.postInvoice(invoice, options);
    const QString reversal = store.reverseInvoice(invoice.id, day0, "  Gabim në çmim \n");

    QSqlDatabase raw = company.raw();
    // Accounts, amounts and order match the posting and only the sides are swapped: the 155000 and
    // 25000 debits become credits, and the 180000 credit becomes a debit, so each account nets to
    // zero over both entries.
    QCOMPARE(journalLines(raw, reversal), (QStringList{"6000 C 155000", "1400 C 25000", "2100 D 180000"}));
    QCOMPARE(scalarText(raw, "SELECT kind||'|'||description||'|'||date||'|'||reversal_of||'|'||vat_review_required||'|'||sealed "
                         "FROM journal_entries WHERE id='" + reversal + "'"),
             "reversal|Gabim në çmim|" + day0.toString("yyyy-MM-dd") + "|" + posting + "|0|1");
    QCOMPARE(store.load(invoice.id).status, QStringLiteral("reversed"));
    // A reversal doesn't reopen the invoice. The review of the original posting stays readable,
    // and the invoice and its lines remain locked as they were while posted.
    QVERIFY(store.purchaseVatReview(invoice.id).has_value());
    QVERIFY(company.exec("UPDATE invoices SET notes='x'").startsWith("Fatura e kontabilizuar nuk mund të ndryshohet."));
    QVERIFY(company.exec("UPDATE invoice_lines SET vat=0").startsWith("Posted invoice lines are immutable"));
    store.verifyPurchaseVatReviews();
}

void PostingTest::refusedReversalWritesNothing_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");
    const QString input = QStringLiteral("invalid_argument: Jepni një datë të vlefshme dhe arsyen e stornimit (deri 1000 karaktere).");
    const QString once = QStringLiteral("runtime_error: Vetëm një faturë e kontabilizuar mund të stornohet një herë.");
    QTest::newRow("invalid date") << "posted" << QDate() << "Arsye" << input;
    QTest::newRow("blank reason") << "posted" << day0 << " \t " << input;
    // 999 letters and 2 blanks make 1001 characters. The text would fit the limit of 1000 once
    // trimmed, so this row fixes that the length is measured on the untrimmed input.
    QTest::newRow("1001 characters before trimming") << "posted" << day0 << QString(999, 'a') + "  " << input;
    QTest::newRow("draft") << "draft" << day0 << "Arsye" << once;
    QTest::newRow("reversed twice") << "reversed" << day0 << "Arsye" << once;
    QTest::newRow("day before posting") << "posted" << day0.addDays(-1) << "Arsye"
                                        << "invalid_argument: Data e stornimit nuk mund të jetë para kontabilizimit.";
}

// Brings the sale into the state the row asks for while counting the entries written on the way: 0
// for a draft, 1 when posted, 2 when already reversed. The refused call must leave that number
// unchanged.
void PostingTest::refusedReversalWritesNothing()
{
    QFETCH(QString, situation);
    QFETCH(QDate, date);
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = savedInvoice(store, InvoiceDirection::Sale, "S-1", day0, {invoiceLine(1000, 100000, 2000)});
    int entries = 0;
    if (situation != "draft") {
        store.postSale(invoice, testsupport::saleAccounts());
        ++entries;
    }
    if (situation == "reversed") {
        store.reverseInvoice(invoice.id, day0, "E para");
        ++entries;
    }
    QCOMPARE(refusal([&] { store.reverseInvoice(invoice.id, date, reason); }), expected);
    QCOMPARE(scalarText(company.raw(), "SELECT COUNT(*) FROM journal_entries"), QString::number(entries));
    // A reason of exactly 1000 characters is accepted.
    if (situation == "posted")
        store.reverseInvoice(invoice.id, day0, QString(1000, 'a'));
}

// Follows an invoice with a payment through three attempts: refused while the payment is active,
// refused when dated before the payment's own reversal, accepted on the very day of it.
void PostingTest::reversalWaitsForPaymentsToBeReversed()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, {invoiceLine(1000, 100000, 2000)});
    store.postInvoice(invoice, PostingOptions());
    const QString payment = store.recordPayment(invoice.id, 50000, "1100", day0.addDays(2), "P-1", 0);
    // Day 6 is later than the posting and the payment on day 2, so the date can't be the cause of
    // the refusal; it is the active payment alone.
    QCOMPARE(refusal([&] { store.reverseInvoice(invoice.id, day0.addDays(6), "Anulim"); }),
             QStringLiteral("runtime_error: Stornoni pagesat aktive para stornimit të faturës."));
    store.reversePayment(payment, day0.addDays(5), "Gabim");
    // The payment was reversed on day 5, so day 4 is too early even though nothing is active any
    // more. Day 5 itself is allowed, as the call further down shows.
    QCOMPARE(refusal([&] { store.reverseInvoice(invoice.id, day0.addDays(4), "Anulim"); }),
             QStringLiteral("invalid_argument: Data e stornimit duhet të jetë pas ose në datën e pagesës/stornimit të fundit."));
    // The count is 1 after a payment and its reversal, so neither of them adds a row to
    // journal_entries; the one entry is the purchase posting.
    QCOMPARE(scalarText(company.raw(), "SELECT COUNT(*) FROM journal_entries"), QStringLiteral("1"));
    store.reverseInvoice(invoice.id, day0.addDays(5), "Anulim");
    QCOMPARE(store.load(invoice.id).status, QStringLiteral("reversed"));
}

// Same pattern as for payments, with stock events: an active movement blocks the reversal, and a
// reversed one still sets the earliest date. The events are inserted with SQL, so the test
// controls their ids, dates and links directly.
void PostingTest::reversalWaitsForGoodsMovementToBeReversed()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, {invoiceLine(1000, 100000, 0)});
    store.postInvoice(invoice, PostingOptions());
    const QString id = invoice.id;
    QVERIFY(company.exec("INSERT INTO warehouses(id,code,name) VALUES('w1','M1','Magazina')").isEmpty());
    QVERIFY(company.exec(QString("INSERT INTO invoice_stock_events(id,invoice_id,warehouse_id,date,value) "
                                 "VALUES('ev1','%1','w1','%2',0)").arg(id, day0.addDays(1).toString("yyyy-MM-dd"))).isEmpty());
    QCOMPARE(refusal([&] { store.reverseInvoice(id, day0.addDays(9), "Anulim"); }),
             QStringLiteral("invalid_argument: Stornoni fillimisht lëvizjen e stokut."));
    QVERIFY(company.exec(QString("INSERT INTO invoice_stock_events(id,invoice_id,warehouse_id,date,value,reversal_of) "
                                 "VALUES('ev2','%1','w1','%2',0,'ev1')").arg(id, day0.addDays(3).toString("yyyy-MM-dd"))).isEmpty());

    // The newest event comes first, so ev2 of day 3 precedes ev1 of day 1. The reversed flag
    // belongs to the event that was undone: ev2 points to ev1 through reversal_of, which makes ev1
    // reversed and leaves ev2 itself unmarked.
    const std::vector<InvoiceStockEvent> events = store.invoiceStockEvents(id);
    QCOMPARE(events.size(), std::size_t(2));
    QCOMPARE(events[0].id, QStringLiteral("ev2"));
    QCOMPARE(events[0].reversalOf, QStringLiteral("ev1"));
    QCOMPARE(events[0].reversed, false);
    QCOMPARE(events[1].id, QStringLiteral("ev1"));
    QCOMPARE(events[1].reversed, true);
    QCOMPARE(events[1].warehouseName, QStringLiteral("Magazina"));
    QCOMPARE(events[1].invoiceNumber, QStringLiteral("F-1"));
    QCOMPARE(events[1].date, day0.addDays(1));
    QCOMPARE(events[1].sale, false);
    // A null id doesn't narrow the list, and both events are returned; an id that matches no
    // invoice gives an empty list and no error.
    QCOMPARE(store.invoiceStockEvents(QString()).size(), std::size_t(2));
    QVERIFY(store.invoiceStockEvents(QStringLiteral("another")).empty());

    // The last stock event is dated day 3, so day 2 is refused and day 3 is accepted, although the
    // goods movement no longer blocks the reversal.
    QCOMPARE(refusal([&] { store.reverseInvoice(id, day0.addDays(2), "Anulim"); }),
             QStringLiteral("invalid_argument: Data nuk mund të paraprijë historikun e stokut."));
    store.reverseInvoice(id, day0.addDays(3), "Anulim");
    QCOMPARE(store.load(id).status, QStringLiteral("reversed"));
}

// The expected journals are those of the saved drafts. The single line of 999 that the test puts
// into the caller's copy must not show up in either of them.
void PostingTest::postingUsesOnlyTheStoredInvoice_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QStringList>("journal");
    QTest::newRow("purchase") << false << QStringList{"6000 D 155000", "1400 D 25000", "2100 C 180000"};
    QTest::newRow("sale") << true << QStringList{"1200 D 120000", "4000 C 100000", "2200 C 20000"};
}

void PostingTest::postingUsesOnlyTheStoredInvoice()
{
    QFETCH(bool, sale);
    QFETCH(QStringList, journal);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft stored = sale
        ? savedInvoice(store, InvoiceDirection::Sale, "S-1", day0, {invoiceLine(1000, 100000, 2000)})
        : savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, twoVatLines());
    // The caller's copy names the invoice and its revision; everything else in it is ignored.
    InvoiceDraft caller = stored;
    caller.number = "X-9";
    caller.supplier = "Tjetër";
    caller.date = day0.addDays(5);
    // The wrong direction and the "posted" status would each lead to a refusal if they were read
    // from the argument, so a successful posting proves that the stored values are the ones
    // checked.
    caller.direction = sale ? InvoiceDirection::Purchase : InvoiceDirection::Sale;
    caller.status = "posted";
    caller.lines = {invoiceLine(1000, 999, 0)};
    QString entry;
    if (sale) {
        entry = store.postSale(caller, testsupport::saleAccounts());
    } else {
        PostingOptions options;
        options.basisPoints = {10000, 5000}; // one share per stored line
        options.reason = "Përdorim i përzier";
        entry = store.postInvoice(caller, options);
    }
    QSqlDatabase raw = company.raw();
    QCOMPARE(journalLines(raw, entry), journal);
    QCOMPARE(scalarText(raw, "SELECT description||'|'||date FROM journal_entries WHERE id='" + entry + "'"),
             (sale ? QStringLiteral("Shitje S-1 / Klienti|") : QStringLiteral("Blerje F-1 / Furnitori|"))
                 + day0.toString("yyyy-MM-dd"));
    if (!sale)
        QCOMPARE(reviewLines(raw, entry).size(), 2);
}

// The lists give the exact sequence of writes. Each row goes in while the entry is unsealed, and
// the single update that seals it comes last; a line or review row written after sealing would
// show as sealed=1 or follow the seal step.
void PostingTest::entryIsWrittenUnsealedThenSealedOnce_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("writes");
    QTest::newRow("purchase with review") << "purchase"
        << QStringList{"entry sealed=0", "line 0 6000 sealed=0", "line 1 1400 sealed=0", "line 2 2100 sealed=0",
                       "review sealed=0", "review line 0 sealed=0", "review line 1 sealed=0", "seal 0->1"};
    QTest::newRow("sale") << "sale"
        << QStringList{"entry sealed=0", "line 0 1200 sealed=0", "line 1 4000 sealed=0", "line 2 2200 sealed=0",
                       "seal 0->1"};
    QTest::newRow("reversal") << "reversal"
        << QStringList{"entry sealed=0", "line 0 1200 sealed=0", "line 1 4000 sealed=0", "line 2 2200 sealed=0",
                       "seal 0->1"};
}

void PostingTest::entryIsWrittenUnsealedThenSealedOnce()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, writes);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = operation == "purchase"
        ? savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, twoVatLines())
        : savedInvoice(store, InvoiceDirection::Sale, "S-1", day0, {invoiceLine(1000, 100000, 2000)});
    // The sale is posted before the triggers exist, so the log starts empty and holds only what
    // the reversal writes.
    if (operation == "reversal")
        store.postSale(invoice, testsupport::saleAccounts());
    // Logging triggers record every write of the operation with the entry's sealed state.
    const QString sealedOf = "(SELECT sealed FROM journal_entries WHERE id=NEW.entry_id)";
    // The entry trigger can read NEW.sealed directly; the others insert into child tables and look
    // the state up through entry_id. The update trigger fires on each change to an entry, so a
    // second update would add a line and fail the comparison. Changes to the invoice, such as its
    // status, aren't logged.
    for (const QString &sql : {
             QString("CREATE TABLE write_log(seq INTEGER PRIMARY KEY, what TEXT)"),
             QString("CREATE TRIGGER log_entry AFTER INSERT ON journal_entries BEGIN "
                     "INSERT INTO write_log(what) VALUES('entry sealed='||NEW.sealed); END"),
             QString("CREATE TRIGGER log_line AFTER INSERT ON journal_lines BEGIN INSERT INTO write_log(what) "
                     "VALUES('line '||NEW.position||' '||NEW.account||' sealed='||%1); END").arg(sealedOf),
             QString("CREATE TRIGGER log_review AFTER INSERT ON purchase_vat_reviews BEGIN "
                     "INSERT INTO write_log(what) VALUES('review sealed='||%1); END").arg(sealedOf),
             QString("CREATE TRIGGER log_review_line AFTER INSERT ON purchase_vat_lines BEGIN INSERT INTO write_log(what) "
                     "VALUES('review line '||NEW.position||' sealed='||%1); END").arg(sealedOf),
             QString("CREATE TRIGGER log_seal AFTER UPDATE ON journal_entries BEGIN "
                     "INSERT INTO write_log(what) VALUES('seal '||OLD.sealed||'->'||NEW.sealed); END")})
        QVERIFY2(company.exec(sql).isEmpty(), qPrintable(sql));

    if (operation == "purchase") {
        PostingOptions options;
        options.basisPoints = {10000, 5000};
        options.reason = "Përdorim i përzier";
        store.postInvoice(invoice, options);
    } else if (operation == "sale") {
        store.postSale(invoice, testsupport::saleAccounts());
    } else {
        // The mirror entry swaps the sides; the log shows only accounts and order.
        store.reverseInvoice(invoice.id, day0, "Anulim");
    }
    QSqlQuery log(company.raw());
    QVERIFY(log.exec("SELECT what FROM write_log ORDER BY seq"));
    QStringList written;
    while (log.next())
        written << log.value(0).toString();
    QCOMPARE(written, writes);
}

// Each situation contains at least two defects, and the expected message tells which check answers
// first. Reordering the checks in the store therefore fails here even when each of them still
// works by itself.
void PostingTest::checksRunInTheirOrder_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("expected");
    const QString changed = QStringLiteral("runtime_error: Fatura ka ndryshuar. Hapeni përsëri para kontabilizimit.");
    const QString typeWrong = QStringLiteral("invalid_argument: Llogaria e zgjedhur nuk ka tipin e duhur për këtë regjistrim.");
    const QString reasonNeeded = QStringLiteral(
        "invalid_argument: Zbritja e pjesshme ose e përzier kërkon arsyen e shqyrtimit (deri 1000 shenja).");
    QTest::newRow("revision before status") << "posted purchase, stale revision" << changed;
    QTest::newRow("revision before direction") << "sale to postInvoice, stale revision" << changed;
    // Both the status and the direction are wrong for postInvoice. The revision still matches,
    // because posting the sale didn't change it, so the status check is reached and answers before
    // the direction check.
    QTest::newRow("status before direction") << "posted sale to postInvoice"
                                             << "runtime_error: Fatura është kontabilizuar tashmë.";
    QTest::newRow("accounts before the review") << "payable 1200, partial without reason" << typeWrong;
    QTest::newRow("cost before the share count") << "cost 4000, one share for two lines" << typeWrong;
    // VAT account 2200 has the wrong type, but that check comes after the review of the shares;
    // the other accounts are checked before it, as the two rows above show.
    QTest::newRow("review before the VAT account") << "partial without reason, vat 2200" << reasonNeeded;
    QTest::newRow("cash receivable before revenue") << "receivable 1000, revenue 6000"
        << "invalid_argument: Përdorni një llogari të arkëtueshme, jo arkën ose bankën.";
    QTest::newRow("reversal input before status") << "reverse draft, blank reason"
        << "invalid_argument: Jepni një datë të vlefshme dhe arsyen e stornimit (deri 1000 karaktere).";
    // This case breaks three rules at once: active goods, an active payment and a date before the
    // posting. The two rows below remove the goods and then the active payment, so together they
    // fix the order of goods, active payments and payment history, each ahead of the posting date.
    QTest::newRow("goods before payments") << "reverse with goods and payment"
        << "invalid_argument: Stornoni fillimisht lëvizjen e stokut.";
    QTest::newRow("active payments before the posting date") << "reverse paid, before posting"
        << "runtime_error: Stornoni pagesat aktive para stornimit të faturës.";
    QTest::newRow("payment history before the posting date") << "reverse after payment reversal, before posting"
        << "invalid_argument: Data e stornimit duhet të jetë pas ose në datën e pagesës/stornimit të fundit.";
}

void PostingTest::checksRunInTheirOrder()
{
    QFETCH(QString, situation);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft purchase = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, twoVatLines());
    InvoiceDraft sale = savedInvoice(store, InvoiceDirection::Sale, "S-1", day0, {invoiceLine(1000, 100000, 2000)});
    PostingOptions options;
    SalesPostingOptions saleOptions = testsupport::saleAccounts();
    // The lambda captures by reference, so changes made to purchase and options in the branches
    // below are seen when it runs at the end. Branches that test another method replace it.
    std::function<void()> action = [&] { store.postInvoice(purchase, options); };
    if (situation == "posted purchase, stale revision") {
        store.postInvoice(purchase, options);
        --purchase.revision;
    } else if (situation == "sale to postInvoice, stale revision") {
        purchase = sale;
        --purchase.revision;
    } else if (situation == "posted sale to postInvoice") {
        store.postSale(sale, saleOptions);
        purchase = sale;
    } else if (situation == "payable 1200, partial without reason") {
        options.payableAccount = "1200";
        options.basisPoints = {10000, 0};
    } else if (situation == "cost 4000, one share for two lines") {
        options.costAccount = "4000";
        options.basisPoints = {10000};
    } else if (situation == "partial without reason, vat 2200") {
        options.basisPoints = {10000, 0};
        options.vatAccount = "2200";
    } else if (situation == "receivable 1000, revenue 6000") {
        saleOptions.receivableAccount = "1000";
        saleOptions.revenueAccount = "6000";
        action = [&] { store.postSale(sale, saleOptions); };
    } else if (situation == "reverse draft, blank reason") {
        action = [&] { store.reverseInvoice(purchase.id, day0, " "); };
    } else {
        // A posted purchase with an active payment, and for the first case an active goods receipt.
        store.postInvoice(purchase, options);
        const QString payment = store.recordPayment(purchase.id, 1000, "1100", day0.addDays(2), "", 0);
        if (situation == "reverse with goods and payment") {
            QVERIFY(company.exec("INSERT INTO warehouses(id,code,name) VALUES('w1','M1','Magazina')").isEmpty());
            QVERIFY(company.exec(QString("INSERT INTO invoice_stock_events(id,invoice_id,warehouse_id,date,value) "
                                         "VALUES('ev1','%1','w1','%2',0)")
                                     .arg(purchase.id, day0.toString("yyyy-MM-dd"))).isEmpty());
        } else if (situation == "reverse after payment reversal, before posting") {
            store.reversePayment(payment, day0.addDays(3), "Gabim");
        }
        // The day before the posting is invalid for each of the three situations, so the posting
        // date would be refused if nothing before it were.
        action = [&] { store.reverseInvoice(purchase.id, day0.addDays(-1), "Anulim"); };
    }
    // Taken after the setup because some situations have already posted an entry. Comparing with
    // this number works for both kinds: 0 stays 0 for drafts and 1 stays 1 for posted invoices.
    const QString entriesBefore = scalarText(company.raw(), "SELECT COUNT(*) FROM journal_entries");
    QCOMPARE(refusal(action), expected);
    QCOMPARE(scalarText(company.raw(), "SELECT COUNT(*) FROM journal_entries"), entriesBefore);
}

// The other refusals are raised by checks on the input; here the database fails in the middle of
// the writes. The whole posting has to run in one transaction, or the rows already written would
// remain.
void PostingTest::refusalDuringTheWriteRollsBackThePosting()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, twoVatLines());
    // The second review line is refused after the entry, its lines and the first review line are written.
    QVERIFY(company.exec("CREATE TRIGGER refuse_second_line BEFORE INSERT ON purchase_vat_lines WHEN NEW.position=1 "
                         "BEGIN SELECT RAISE(ABORT,'Refused for the test'); END").isEmpty());
    PostingOptions options;
    options.basisPoints = {10000, 5000};
    options.reason = "Përdorim i përzier";
    const QString result = refusal([&] { store.postInvoice(invoice, options); });
    QVERIFY2(result.startsWith("runtime_error: Refused for the test"), qPrintable(result));
    QSqlDatabase raw = company.raw();
    // All four tables are counted because the failure comes after each of them has received rows,
    // so a partial rollback would leave a count above zero in at least one.
    for (const char *table : {"journal_entries", "journal_lines", "purchase_vat_reviews", "purchase_vat_lines"})
        QCOMPARE(scalarText(raw, QString("SELECT COUNT(*) FROM ") + table), QStringLiteral("0"));
    QCOMPARE(store.load(invoice.id).status, QStringLiteral("draft"));
    QVERIFY(company.exec("DROP TRIGGER refuse_second_line").isEmpty());
    // Posts the very same draft object again once the trigger is gone. This succeeds only if the
    // failed attempt left both the status and the revision untouched, since a changed revision
    // would be refused as stale.
    store.postInvoice(invoice, options);
    QCOMPARE(store.load(invoice.id).status, QStringLiteral("posted"));
}

// The moc include that follows supplies the meta-object code for the Q_OBJECT class. It is needed
// because the class is defined in a .cpp file; without it the test doesn't link.
VELTORA_TEST(PostingTest)
#include "posting_test.moc"
