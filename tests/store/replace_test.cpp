// INSERT OR REPLACE and UPDATE OR REPLACE from a plain SQL client, past every check of the
// program: SQLite fires no DELETE trigger for the row a REPLACE removes, so each lock also
// guards its rows' keys, the rowid among them, against inserts and updates.
#include "store/invoice_repository.h"
#include "support/goods_fixture.h"
#include "support/outcome.h"
#include "support/period_history.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using testsupport::invoiceLine;
using testsupport::savedInvoice;
using testsupport::snapshot;

namespace {

// Lies one day after the last closed period, which ends on 2024-02-29, so the store accepts what
// buildBook posts and pays on it. The raw statements below repeat it as '2024-03-01'; change both
// together.
const QDate day = QDate(2024, 3, 1);

// Every table a lock protects, and the draft tables beside them.
const QStringList tables = {
    "invoices", "invoice_lines", "accounts", "journal_entries", "journal_lines", "payment_entries",
    "cash_accounts", "cash_entries", "cash_lines", "settlement_groups", "settlement_members",
    "schedules", "schedule_occurrences", "items", "warehouses", "stock_movements",
    "invoice_stock_events", "invoice_returns", "invoice_return_lines", "purchase_vat_reviews",
    "purchase_vat_lines", "invoice_duplicate_reviews", "evidence_attachments", "bank_statement", "bank_matches",
    "cash_bank_matches", "period_events"};

// A posted purchase "P" with its VAT review, NIVF "NIVF-P" and one payment; a draft "D"
// with a stored duplicate review; a sealed cash income of the till; a sealed settlement
// group over the payment; a product with an opening stock row; the purchase's goods
// receipt and a return of it; a posted sale "S" with a goods issue; a handled plan date; cash account 1010 that nothing uses.
// The till was renamed before its use, so every opening seeds the chart past a changed
// account in use. Beside them, rows no lock holds: the draft's unsealed entry "u1" awaiting
// its VAT review, an unsealed cash entry "c2", two unused items. The period is closed
// through February, over statement line B0 (matched to the payment) and B1 (matched to the
// till's income); B2 after it is matched to "c2". The purchase has a document.
void buildBook(const QString &path)
{
    // Declared outside the block because the id comes from the store, while the raw statements
    // further down need it for the settlement member and for the match of B0.
    QString paymentId;
    {
        // The repository lives only in this block, so it is gone before the raw connection opens
        // the same file.
        InvoiceRepository store(path);
        InvoiceDraft posted = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day,
                                           {invoiceLine(1000, 10000, 2000)});
        // Set and saved while the invoice is still a draft, since posting is what locks the row.
        // Two cases below collide with this number in lower case.
        posted.externalNivf = "NIVF-P";
        store.save(posted, {});
        store.postInvoice(posted, PostingOptions());
        paymentId = store.recordPayment(posted.id, 1000, "1100", day, "Pagesa", 0);
        // Saved but not posted, which leaves it the draft that %D stands for. The raw statements
        // hang the duplicate review and the unsealed entry u1 on it.
        savedInvoice(store, InvoiceDirection::Purchase, "F-2", day, {invoiceLine(1000, 500, 0)});
    }
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "replace-fixture");
    {
        db.setDatabaseName(path);
        QVERIFY(db.open());
        // The order matters. Lines and members go in while their cash entry or settlement group is
        // still open, and only then is the parent sealed; the other way round the locks would
        // refuse them. The two period closes come last because B0 and B1 are dated in February and
        // could not be added or matched afterwards. The temp table names keeps the store's
        // generated ids at hand as p and d; it belongs to this connection and does not reach the
        // file.
        testsupport::rawRun(db, testsupport::postedSale("S", "2024-03-01", 12000) + QStringList{
            "INSERT INTO warehouses VALUES('w1','W1','Qendra')",
            "INSERT INTO accounts VALUES('6010','Kosto e mallrave të shitura','Expense')",
            "INSERT INTO invoice_stock_events VALUES('ev2','S','w1','2024-03-01',500,NULL)",
            "CREATE TEMP TABLE names AS SELECT (SELECT id FROM invoices WHERE number='F-1') AS p, "
            "(SELECT id FROM invoices WHERE number='F-2') AS d",
            "INSERT INTO invoice_duplicate_reviews(invoice_id,invoice_revision,signature,reason,snapshot) "
            "SELECT d,1,'" + QString(64, 'a') + "','E kontrolluar','{}' FROM names",
            "UPDATE accounts SET name='Arka qendrore' WHERE code='1000'",
            "INSERT INTO cash_entries(id,date,kind,account,destination,reference,party,amount) "
            "VALUES('c1','2024-03-01','income','1000','4000','R-1','',5000)",
            "INSERT INTO cash_lines VALUES('c1',0,'1000','',5000,0),('c1',1,'4000','',0,5000)",
            "UPDATE cash_entries SET sealed=1 WHERE id='c1'",
            "INSERT INTO accounts VALUES('1010','Arka 2','Asset')",
            "INSERT INTO cash_accounts VALUES('1010','cash',1)",
            "INSERT INTO settlement_groups(id,reference) VALUES('g1','Grup'),('g2','Hapur')",
            "INSERT INTO settlement_members VALUES('" + paymentId + "','g1')",
            "UPDATE settlement_groups SET sealed=1 WHERE id='g1'",
            "INSERT INTO items(id,code,name,unit,kind,purchase_price,sale_price,vat,active) "
            "VALUES('i1','A1','Artikull','copë','Produkt',100,200,2000,1)",
            "INSERT INTO stock_movements(operation,item_id,warehouse_id,kind,date,reference,qty,value,"
            "balance_qty,balance_value) VALUES('o1','i1','w1','opening','2024-03-01','Hapja',1000,100,1000,100)",
            "INSERT INTO invoice_stock_events SELECT 'ev1',p,'w1','2024-03-01',10000,NULL FROM names",
            "INSERT INTO invoice_returns SELECT 'ret1',p,'ev1','2024-03-01','Kthim',0,0,0 FROM names",
            "INSERT INTO invoice_return_lines VALUES('ret1',0,1000)",
            "INSERT INTO schedules VALUES('s1','Qiraja','1000','','','2024-01-01',NULL,1,0,0,1,100,1)",
            "INSERT INTO schedule_occurrences VALUES('s1','2024-01-01',NULL)",
            "INSERT INTO journal_entries(id,invoice_id,date,description,kind,vat_review_required) "
            "SELECT 'u1',d,'2024-03-01','Blerje','purchase',1 FROM names",
            "INSERT INTO journal_lines VALUES('u1',0,'6000',500,0),('u1',1,'2100',0,500)",
            "INSERT INTO cash_entries(id,date,kind,account,destination,reference,party,amount) "
            "VALUES('c2','2024-03-01','expense','1000','6000','R-2','',700)",
            "INSERT INTO cash_lines VALUES('c2',0,'6000','',700,0)",
            "INSERT INTO items(id,code,name,unit,kind,purchase_price,sale_price,vat,active) "
            "VALUES('i3','A3','Tjetër','copë','Produkt',100,200,2000,1),('i5','A5','Tjetër','copë','Produkt',100,200,2000,1)",
            "INSERT INTO evidence_attachments(id,invoice_id,name,mime,size,sha256,classification,content,reason) "
            "SELECT 'e1',p,'fatura.txt','text/plain',1,'" + QString(64, 'b') + "','original',X'41','' FROM names",
            "INSERT INTO bank_statement VALUES('B0','2024-02-15','',-1000,'1100'),('B1','2024-02-16','',5000,'1000'),"
            "('B2','2024-03-02','',-700,'1000')",
            "INSERT INTO bank_matches VALUES('B0','" + paymentId + "')",
            "INSERT INTO cash_bank_matches VALUES('B1','c1','1000'),('B2','c2','1000')",
            testsupport::periodEvent(0, "close", "2024-01-31"),
            testsupport::periodEvent(1, "close", "2024-02-29"),
        });
        // Each data row copies the book as a single file, so both the store and this connection
        // are finished with it before the first copy.
        db.close();
    }
    // The handle has to let go of the connection first: removeDatabase warns and leaves queries
    // unusable while a QSqlDatabase still refers to it.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("replace-fixture");
}

// The posted purchase and the draft by their numbers, inside a statement.
QString named(QString sql)
{
    // Plain text replacement with subqueries, because the ids are generated when the book is built
    // and cannot be written into the data rows. The markers are not numbers, so QString::arg
    // leaves them alone and a statement can go through arg() first and through here later.
    return sql.replace("%P", "(SELECT id FROM invoices WHERE number='F-1')")
        .replace("%D", "(SELECT id FROM invoices WHERE number='F-2')");
}

} // namespace

// Builds one book in initTestCase and tries each statement of the data table on a fresh copy of
// it, so no row sees what another did and their order is free. replaceOverProtectedRow_data
// supplies the statement and the expected message, replaceOverProtectedRow runs them. The chart
// test leaves the book alone and works on a shop of its own.
class ReplaceLocksTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void replaceOverProtectedRow_data();
    void replaceOverProtectedRow();
    void chartAdditionsPassAccountsInUse();

private:
    // Holds the book for the whole run and deletes it with the test object, so it has to outlive
    // the data rows that copy from it.
    QTemporaryDir folder;
    QString book;
};

void ReplaceLocksTest::initTestCase()
{
    // The path is kept in the member because later slots copy from it; the file itself is only
    // read after this point.
    book = folder.filePath("book.sqlite");
    buildBook(book);
    QVERIFY(QFile::exists(book));
}

void ReplaceLocksTest::replaceOverProtectedRow_data()
{
    // Written with placeholders: %P and %D are filled in by named() when the row runs, not here.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message"); // empty: accepted
    // Texts shared by several rows. Each is compared with the start of the reported error, so it
    // must match the lock's own wording letter for letter, though more text may follow. A row that
    // is refused for another reason, such as a constraint, fails the comparison.
    const QString journals = "Posted journals are immutable";
    const QString invoice = "Fatura e kontabilizuar nuk mund të ndryshohet.";
    const QString accounts = "Referenced accounts are immutable";
    const QString review = "Shqyrtimi i TVSH-së ruhet i pandryshuar.";
    const QString stock = "Lëvizjet e stokut nuk ndryshohen.";
    const QString returns = "Kthimi nuk ndryshohet.";
    const QString allocations = "Posted allocations are immutable";
    const QString cashEntries = "Posted cash entries are immutable";
    const QString item = "Artikulli përdoret në stok ose në fatura dhe nuk fshihet.";
    const QString cashAccount = "Llogaria e arkës ose bankës është në përdorim dhe nuk fshihet.";
    const QString closedLine = "Periudha është e mbyllur. Rihapeni me arsye.";
    const QString closedMatch = "Periudha e regjistrimit është e mbyllur.";

    // The key and the other listed values are copied from the stored entry and only sealed becomes
    // 0. If this went through, the entry would be open for editing without any UPDATE having
    // touched it.
    QTest::newRow("sealed entry unsealed")
        << "INSERT OR REPLACE INTO journal_entries(id,invoice_id,date,description,kind,sealed,vat_review_required) "
           "SELECT id,invoice_id,date,description,kind,0,vat_review_required FROM journal_entries WHERE invoice_id=%P"
        << journals;
    // The id 'new' is free, so the clash is with the invoice, which already has its sealed entry.
    // A lock that looked at the id alone would miss it.
    QTest::newRow("another posting over the sealed one")
        << "INSERT OR REPLACE INTO journal_entries(id,invoice_id,date,description,kind) "
           "SELECT 'new',%P,'2024-03-01','Blerje','purchase'" << journals;
    // Entry and position stay the same and only the amounts change, so the new line lands exactly
    // on the stored one.
    QTest::newRow("sealed line")
        << "REPLACE INTO journal_lines SELECT entry_id,position,account,debit*2,credit*2 FROM journal_lines "
           "WHERE position=0 AND entry_id=(SELECT id FROM journal_entries WHERE invoice_id=%P)"
        << "Posted journal lines are immutable";
    // Columns left out of the list, external_nivf among them, would fall back to their defaults,
    // so a REPLACE changes more of the row than the total that is raised by 1.
    QTest::newRow("posted invoice")
        << "INSERT OR REPLACE INTO invoices(id,number,supplier,date,due_date,total,updated_at,revision,direction) "
           "SELECT id,number,supplier,date,due_date,total+1,updated_at,revision,direction FROM invoices WHERE id=%P"
        << invoice;
    // The id 'x' and number 'X-1' are new. The posted invoice holds 'NIVF-P' and the row brings
    // 'nivf-p', so the lock must ignore case when it compares the numbers.
    QTest::newRow("another invoice over a posted one's NIVF")
        << "INSERT OR REPLACE INTO invoices(id,number,supplier,date,due_date,total,updated_at,external_nivf) "
           "VALUES('x','X-1','Tjetër','2024-03-01','2024-03-01',1,'now','nivf-p')" << invoice;
    QTest::newRow("posted invoice's line")
        << "REPLACE INTO invoice_lines(invoice_id,position,code,description,unit,quantity,unit_price,discount,vat) "
           "VALUES(%P,0,'','Tjetër','copë',1000,1,0,0)" << "Posted invoice lines are immutable";
    // The name and the type both differ from the stored account. The last row of this table sends
    // the stored values again for the same code and is accepted.
    QTest::newRow("account of a posting")
        << "INSERT OR REPLACE INTO accounts VALUES('6000','Blerje','Income')" << accounts;
    QTest::newRow("account of a cash line")
        << "INSERT OR REPLACE INTO accounts VALUES('4000','Të ardhura','Income')" << accounts;
    QTest::newRow("account of a payment")
        << "INSERT OR REPLACE INTO accounts VALUES('1100','Banka tjetër','Asset')"
        << "Llogaria përdoret nga një pagesë.";
    // Here the hold comes from the goods issue of sale "S", event ev2, and the message is a
    // separate one from that for journal or cash lines.
    QTest::newRow("stock account after a sale's goods cost")
        << "INSERT OR REPLACE INTO accounts VALUES('1300','Inventari','Liability')"
        << "Llogaria përdoret nga kostoja e stokut.";
    // No entry uses 1010, so the usage locks do not apply. What refuses the row is its place in
    // cash_accounts, which demands the type Asset.
    QTest::newRow("cash account made an expense")
        << "INSERT OR REPLACE INTO accounts VALUES('1010','Arka 2','Expense')" << "Cash accounts must remain assets";
    QTest::newRow("payment")
        << "REPLACE INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account) "
           "SELECT id,invoice_id,date,description,amount*2,cash_account,liability_account FROM payment_entries"
        << "Pagesat janë të pandryshueshme; përdorni stornimin.";
    QTest::newRow("sealed cash entry")
        << "INSERT OR REPLACE INTO cash_entries VALUES('c1','2024-03-01','income','1000','4000','R-1','',9000,NULL,0)"
        << "Posted cash entries are immutable";
    QTest::newRow("sealed cash line")
        << "INSERT OR REPLACE INTO cash_lines VALUES('c1',0,'1000','',9000,0)" << "Posted cash lines are immutable";
    QTest::newRow("sealed settlement group")
        << "INSERT OR REPLACE INTO settlement_groups VALUES('g1','Grup',0)" << "Posted settlement groups are immutable";
    // The payment keeps its id and changes from the sealed group g1 to g2, which exists and is
    // open. The group that loses the member has to be checked, not just the one that gains it.
    QTest::newRow("settlement member moved")
        << "INSERT OR REPLACE INTO settlement_members SELECT payment_id,'g2' FROM settlement_members" << allocations;
    QTest::newRow("stock movement")
        << "INSERT OR REPLACE INTO stock_movements SELECT seq,operation,item_id,warehouse_id,kind,date,reference,"
           "qty*2,value,balance_qty*2,balance_value FROM stock_movements" << stock;
    // The unit goes from 'copë' to 'kg'. The stored opening movement of 1000 would then count in
    // another unit.
    QTest::newRow("stocked item's unit")
        << "INSERT OR REPLACE INTO items(id,code,name,unit,kind,purchase_price,sale_price,vat,active) "
           "VALUES('i1','A1','Artikull','kg','Produkt',100,200,2000,1)"
        << "Njësia dhe lloji nuk ndryshohen pas lëvizjes së stokut.";
    // The id i2 is new and the code 'a1' differs from the stored 'A1' only in case, so this clash
    // is on the code, compared without regard to case.
    QTest::newRow("another item over a stocked one's code")
        << "INSERT OR REPLACE INTO items(id,code,name,unit,kind,purchase_price,sale_price,vat,active) "
           "VALUES('i2','a1','Tjetër','copë','Produkt',100,200,2000,1)"
        << "Njësia dhe lloji nuk ndryshohen pas lëvizjes së stokut.";
    // Without a WHERE the statement takes in both ev1 and ev2 and would set the value of each to
    // 1.
    QTest::newRow("goods receipt")
        << "INSERT OR REPLACE INTO invoice_stock_events SELECT id,invoice_id,warehouse_id,date,1,NULL "
           "FROM invoice_stock_events" << "Veprimi i stokut nuk ndryshohet.";
    QTest::newRow("return") << "INSERT OR REPLACE INTO invoice_returns SELECT id,invoice_id,stock_event,date,"
                               "'Tjetër',net,tax,cost FROM invoice_returns" << returns;
    QTest::newRow("return line") << "INSERT OR REPLACE INTO invoice_return_lines VALUES('ret1',0,2000)" << returns;
    QTest::newRow("stored VAT review")
        << "INSERT OR REPLACE INTO purchase_vat_reviews(entry_id,invoice_id,invoice_revision,cost_account,"
           "payable_account,vat_account,reason) SELECT entry_id,invoice_id,invoice_revision,cost_account,"
           "payable_account,vat_account,'tjetër' FROM purchase_vat_reviews" << review;
    QTest::newRow("stored VAT review line")
        << "INSERT OR REPLACE INTO purchase_vat_lines SELECT entry_id,position,net,tax,0,0,net+tax "
           "FROM purchase_vat_lines" << review;
    QTest::newRow("duplicate review")
        << "INSERT OR REPLACE INTO invoice_duplicate_reviews(invoice_id,invoice_revision,signature,reason,snapshot) "
           "SELECT invoice_id,invoice_revision,signature,'tjetër',snapshot FROM invoice_duplicate_reviews"
        << "Historia e shqyrtimit të dublikatave nuk ndryshohet.";
    // The stored date has no invoice. The new row would tie it to the posted purchase, which must
    // not happen even though the old value is NULL.
    QTest::newRow("handled plan date")
        << "INSERT OR REPLACE INTO schedule_occurrences VALUES('s1','2024-01-01',%P)" << "Schedule history is immutable";

    // An update that takes a held row's key, and a new row given a held row's rowid.
    const QString sealedEntry = "(SELECT %1 FROM journal_entries WHERE invoice_id=%P)";
    // Filled in two steps: arg() puts the wanted column in place of %1, and named() later resolves
    // %P. With "id" the inner query gives the sealed entry's id, with "rowid" its rowid. It finds
    // one entry because u1 belongs to the draft.
    const QString sealedLine = "(SELECT rowid FROM journal_lines WHERE position=0 AND entry_id=" + sealedEntry.arg("id") + ")";
    QTest::newRow("unsealed entry renamed over a sealed one")
        << "UPDATE OR REPLACE journal_entries SET id=" + sealedEntry.arg("id") + " WHERE id='u1'" << journals;
    // The id u1 stays; what it would take is the invoice of the sealed entry, the same clash as in
    // the insert of 'new' above, reached by an update.
    QTest::newRow("unsealed entry moved onto a posted invoice")
        << "UPDATE OR REPLACE journal_entries SET invoice_id=%P WHERE id='u1'" << journals;
    QTest::newRow("unsealed entry given a sealed one's rowid")
        << "UPDATE OR REPLACE journal_entries SET rowid=" + sealedEntry.arg("rowid") + " WHERE id='u1'" << journals;
    // Both the id 'new' and the invoice 'x' are unknown to the book, so the rowid is the only
    // thing that collides. The rows below that insert over a rowid follow the same pattern: fresh
    // keys, borrowed rowid.
    QTest::newRow("new entry given a sealed one's rowid")
        << "INSERT OR REPLACE INTO journal_entries(rowid,id,invoice_id,date,description,kind) "
           "SELECT rowid,'new','x','2024-03-01','Blerje','purchase' FROM journal_entries WHERE invoice_id=%P"
        << journals;
    QTest::newRow("unsealed line given a sealed one's rowid")
        << "UPDATE OR REPLACE journal_lines SET rowid=" + sealedLine + " WHERE entry_id='u1' AND position=0"
        << "Posted journal lines are immutable";
    QTest::newRow("new line given a sealed one's rowid")
        << "INSERT OR REPLACE INTO journal_lines(rowid,entry_id,position,account,debit,credit) "
           "SELECT " + sealedLine + ",'u1',2,'1400',0,1" << "Posted journal lines are immutable";
    QTest::newRow("draft renamed over a posted invoice")
        << "UPDATE OR REPLACE invoices SET id=%P WHERE id=%D" << invoice;
    // The insert above tests the same number on a new invoice; here an existing draft takes it by
    // update, again in lower case.
    QTest::newRow("draft given a posted invoice's NIVF")
        << "UPDATE OR REPLACE invoices SET external_nivf='nivf-p' WHERE id=%D" << invoice;
    QTest::newRow("draft given a posted invoice's rowid")
        << "UPDATE OR REPLACE invoices SET rowid=(SELECT rowid FROM invoices WHERE number='F-1') WHERE id=%D"
        << invoice;
    QTest::newRow("new invoice given a posted one's rowid")
        << "INSERT OR REPLACE INTO invoices(rowid,id,number,supplier,date,due_date,total,updated_at) "
           "SELECT rowid,'x','X-1','Tjetër','2024-03-01','2024-03-01',1,'now' FROM invoices WHERE number='F-1'"
        << invoice;
    // The subquery yields a single rowid because the posted purchase has one line, and the update
    // touches a single row because the draft has one too.
    QTest::newRow("draft line given a posted line's rowid")
        << "UPDATE OR REPLACE invoice_lines SET rowid=(SELECT rowid FROM invoice_lines WHERE invoice_id=%P) "
           "WHERE invoice_id=%D" << "Posted invoice lines are immutable";
    QTest::newRow("unused account renamed over a posting's")
        << "UPDATE OR REPLACE accounts SET code='6000' WHERE code='3000'" << accounts;
    // 1010 is listed in cash_accounts but no entry uses it, so the refusal comes from 1000, the
    // till's account on the lines of c1.
    QTest::newRow("unused account renamed over a cash line's")
        << "UPDATE OR REPLACE accounts SET code='1000' WHERE code='1010'" << accounts;
    QTest::newRow("unused account renamed over a payment's")
        << "UPDATE OR REPLACE accounts SET code='1100' WHERE code='1010'" << "Llogaria përdoret nga një pagesë.";
    QTest::newRow("unused account renamed over the stock account")
        << "UPDATE OR REPLACE accounts SET code='1300' WHERE code='1010'" << "Llogaria përdoret nga kostoja e stokut.";
    // Code and type change in one statement, so the row would arrive under a cash account's code
    // as an expense. The lock has to judge the new code together with the new type.
    QTest::newRow("expense renamed over an unused cash account")
        << "UPDATE OR REPLACE accounts SET code='1010',type='Expense' WHERE code='3000'"
        << "Cash accounts must remain assets";
    QTest::newRow("new account given a used one's rowid")
        << "INSERT OR REPLACE INTO accounts(rowid,code,name,type) "
           "SELECT rowid,'7000','Tjetër','Expense' FROM accounts WHERE code='6000'" << accounts;
    // Nothing changes in value and the update is still refused: payments are locked against
    // updates as such, unlike accounts, where a row with the stored values passes.
    QTest::newRow("payment updated")
        << "UPDATE OR REPLACE payment_entries SET amount=amount" << "Pagesat janë të pandryshueshme; përdorni stornimin.";
    QTest::newRow("new payment given another's rowid")
        << "INSERT OR REPLACE INTO payment_entries(rowid,id,invoice_id,date,description,amount,cash_account,"
           "liability_account) SELECT rowid,'p2',invoice_id,date,description,1,cash_account,liability_account "
           "FROM payment_entries" << "Pagesat janë të pandryshueshme; përdorni stornimin.";
    QTest::newRow("unsealed cash entry renamed over a sealed one")
        << "UPDATE OR REPLACE cash_entries SET id='c1' WHERE id='c2'" << cashEntries;
    QTest::newRow("unsealed cash entry given a sealed one's rowid")
        << "UPDATE OR REPLACE cash_entries SET rowid=(SELECT rowid FROM cash_entries WHERE id='c1') WHERE id='c2'"
        << cashEntries;
    // c2 has one line, so the update moves one row onto the rowid of the sealed entry's first
    // line.
    QTest::newRow("unsealed cash line given a sealed one's rowid")
        << "UPDATE OR REPLACE cash_lines SET rowid=(SELECT rowid FROM cash_lines WHERE entry_id='c1' AND position=0) "
           "WHERE entry_id='c2'" << "Posted cash lines are immutable";
    QTest::newRow("open settlement group renamed over a sealed one")
        << "UPDATE OR REPLACE settlement_groups SET id='g1' WHERE id='g2'" << "Posted settlement groups are immutable";
    // The payment 'x' does not exist and g2 is open, which leaves the rowid of the sealed group's
    // member as the only clash.
    QTest::newRow("new settlement member given another's rowid")
        << "INSERT OR REPLACE INTO settlement_members(rowid,payment_id,group_id) SELECT rowid,'x','g2' "
           "FROM settlement_members" << allocations;
    QTest::newRow("new plan date given a handled one's rowid")
        << "INSERT OR REPLACE INTO schedule_occurrences(rowid,schedule_id,date,invoice_id) "
           "SELECT rowid,'s1','2024-02-01',NULL FROM schedule_occurrences" << "Schedule history is immutable";
    // 1000 is in use through the cash entries, 1010 is not. The row being updated is free to
    // change; the one it would push out is not.
    QTest::newRow("unused cash account given a used one's rowid")
        << "UPDATE OR REPLACE cash_accounts SET rowid=(SELECT rowid FROM cash_accounts WHERE code='1000') "
           "WHERE code='1010'" << cashAccount;
    QTest::newRow("new cash account given a used one's rowid")
        << "INSERT OR REPLACE INTO cash_accounts(rowid,code,kind,active) SELECT rowid,'3000','cash',1 "
           "FROM cash_accounts WHERE code='1000'" << cashAccount;
    QTest::newRow("unused item given a stocked one's rowid")
        << "UPDATE OR REPLACE items SET rowid=(SELECT rowid FROM items WHERE id='i1') WHERE id='i3'" << item;
    QTest::newRow("new item given a stocked one's rowid")
        << "INSERT OR REPLACE INTO items(rowid,id,code,name,unit,kind,purchase_price,sale_price,vat,active) "
           "SELECT rowid,'i4','A4','Tjetër','copë','Produkt',100,200,2000,1 FROM items WHERE id='i1'" << item;
    QTest::newRow("stock movement updated")
        << "UPDATE OR REPLACE stock_movements SET seq=seq+1" << stock;
    // Copied from ev2 but with a new id and as a reversal of ev2, so it does not repeat that
    // event. The rowid is that of ev1, the goods receipt of the purchase.
    QTest::newRow("new goods event given another's rowid")
        << "INSERT OR REPLACE INTO invoice_stock_events(rowid,id,invoice_id,warehouse_id,date,value,reversal_of) "
           "SELECT (SELECT rowid FROM invoice_stock_events WHERE id='ev1'),'ev3',invoice_id,warehouse_id,date,value,id "
           "FROM invoice_stock_events WHERE id='ev2'" << "Veprimi i stokut nuk ndryshohet.";
    QTest::newRow("new return given another's rowid")
        << "INSERT OR REPLACE INTO invoice_returns(rowid,id,invoice_id,stock_event,date,reason,net,tax,cost) "
           "SELECT rowid,'ret2',invoice_id,stock_event,date,reason,net,tax,cost FROM invoice_returns" << returns;
    QTest::newRow("new return line given another's rowid")
        << "INSERT OR REPLACE INTO invoice_return_lines(rowid,return_id,position,qty) "
           "SELECT rowid,'ret1',1,qty FROM invoice_return_lines" << returns;
    // u1 is marked vat_review_required and has no review yet, so a review for it is legitimate.
    // Only the rowid, which belongs to the stored review of the posted purchase, makes it
    // unacceptable.
    QTest::newRow("new VAT review given another's rowid")
        << "INSERT OR REPLACE INTO purchase_vat_reviews(rowid,entry_id,invoice_id,invoice_revision,cost_account,"
           "payable_account,vat_account,reason) SELECT rowid,'u1',%D,1,cost_account,payable_account,vat_account,'' "
           "FROM purchase_vat_reviews" << review;
    QTest::newRow("duplicate review updated")
        << "UPDATE OR REPLACE invoice_duplicate_reviews SET id=id+1"
        << "Historia e shqyrtimit të dublikatave nuk ndryshohet.";
    // The id is new and the hash is made of 'c' where the stored document has 'b', so neither can
    // be the cause of the refusal; the rowid is.
    QTest::newRow("new document given another's rowid")
        << "INSERT OR REPLACE INTO evidence_attachments(rowid,id,invoice_id,name,mime,size,sha256,classification,"
           "content,reason) SELECT rowid,'e2',invoice_id,name,mime,size,'" + QString(64, 'c') + "',classification,"
           "content,'' FROM evidence_attachments" << "Dokumentet origjinale nuk fshihen.";
    // previous_sequence=1 belongs to the later close. If event 1 took it, the REPLACE would remove
    // the close through 2024-02-29 and February would be open again.
    QTest::newRow("earlier close moved over the last one")
        << "UPDATE OR REPLACE period_events SET previous_sequence=1 WHERE sequence=1"
        << "Historiku i periudhave nuk ndryshohet.";
    // B2 is dated 2024-03-02 and may be edited, while B0 of 2024-02-15 lies in a closed month. The
    // date of the row that loses its rowid counts, not only that of the row being updated.
    QTest::newRow("open statement line given a closed one's rowid")
        << "UPDATE OR REPLACE bank_statement SET rowid=(SELECT rowid FROM bank_statement WHERE reference='B0') "
           "WHERE reference='B2'" << closedLine;
    // The new line is dated 2024-03-05, in the open period, so its own date gives no reason to
    // refuse it.
    QTest::newRow("new statement line given a closed one's rowid")
        << "INSERT OR REPLACE INTO bank_statement(rowid,reference,date,description,amount,account) "
           "SELECT rowid,'B9','2024-03-05','',100,'1100' FROM bank_statement WHERE reference='B0'" << closedLine;
    QTest::newRow("open match given a closed one's rowid")
        << "UPDATE OR REPLACE cash_bank_matches SET rowid=(SELECT rowid FROM cash_bank_matches WHERE reference='B1') "
           "WHERE reference='B2'" << closedMatch;
    // Neither the line B8 nor the source 'x' exists. The refusal therefore comes from the match of
    // B1, whose line is dated in February.
    QTest::newRow("new match given a closed one's rowid")
        << "INSERT OR REPLACE INTO cash_bank_matches(rowid,reference,source_id,account) "
           "SELECT rowid,'B8','x','1000' FROM cash_bank_matches WHERE reference='B1'" << closedMatch;

    // What no lock protects is replaced as before.
    QTest::newRow("draft invoice")
        << "INSERT OR REPLACE INTO invoices(id,number,supplier,date,due_date,total,updated_at,revision,direction) "
           "SELECT id,'F-2b',supplier,date,due_date,total,updated_at,revision,direction FROM invoices WHERE id=%D"
        << "";
    QTest::newRow("draft line")
        << "REPLACE INTO invoice_lines(invoice_id,position,code,description,unit,quantity,unit_price,discount,vat) "
           "VALUES(%D,0,'','Tjetër','copë',2000,500,0,0)" << "";
    QTest::newRow("unused account") << "INSERT OR REPLACE INTO accounts VALUES('3000','Kapitali i ri','Equity')" << "";
    // The code A5 belongs to i5, so accepting this means i5 disappears. Neither item is used,
    // which is why that is allowed.
    QTest::newRow("unused item renamed over another")
        << "UPDATE OR REPLACE items SET code='A5' WHERE id='i3'" << "";
    QTest::newRow("unsealed line renumbered over another")
        << "UPDATE OR REPLACE journal_lines SET position=0 WHERE entry_id='u1' AND position=1" << "";
    // Name and type must equal what the store's chart holds for 6000. If the chart's wording
    // changes, this row has to follow, or it turns into a change of an account in use and is
    // refused.
    QTest::newRow("account in use, unchanged") << "INSERT OR REPLACE INTO accounts VALUES('6000','Blerje dhe shpenzime','Expense')"
                                               << "";
}

void ReplaceLocksTest::replaceOverProtectedRow()
{
    QFETCH(QString, sql);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    // The copy comes before raw() opens the path: QFile::copy does not overwrite, and SQLite would
    // create an empty file there on opening.
    QVERIFY(QFile::copy(book, company.path()));
    QSqlDatabase shell = company.raw();
    // An empty result means the statement succeeded. With foreign keys on, rows that name an
    // unknown invoice or payment such as 'x' could fail on the reference, and the lock would not
    // be what is tested.
    QVERIFY(company.exec("PRAGMA foreign_keys = OFF").isEmpty()); // as the sqlite3 shell
    // Taken before the statement and compared after a refusal. A table left out of the list would
    // go unnoticed if a statement changed it.
    const QString before = snapshot(shell, tables);

    const QString error = company.exec(named(sql));
    if (message.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } else {
        QVERIFY2(error.startsWith(message), qPrintable(error));
        // The right message is not enough. A statement can touch several rows before it is
        // refused, so the whole content must be as it was, the rows already handled included.
        QCOMPARE(snapshot(shell, tables), before);
    }
    // The store opens the book and reads it whole.
    QCOMPARE(testsupport::refusal([&] {
        // Runs for accepted rows too: a replacement that is allowed must still leave a book that
        // opens and whose journals, trial balance and invoice list can be read. The text from
        // refusal is empty when nothing was thrown.
        InvoiceRepository store(company.path());
        store.journals();
        store.trialBalance();
        store.list();
    }), QString());
}

// The store's own inserts of chart accounts keep a stored account as it is, also one that a
// lock holds under another name: the cost account of the user's own chart, and every sale
// issue after the first.
void ReplaceLocksTest::chartAdditionsPassAccountsInUse()
{
    testsupport::Shop shop;
    InvoiceRepository &store = shop.store;
    // Must come before the first goods issue, so that the store meets 6010 already present under
    // the user's name and not its own.
    store.addAccount(Account{"6010", "Kosto e shitjeve", "Expense"});
    // Goods come in before the sales, so that both issues below have stock to take from.
    testsupport::receiveStock(store, shop.product, shop.main, 5000, 1000, day);
    // Two rounds on purpose. After the first issue 6010 carries a goods cost and is locked, so the
    // second shows that the store's own insert of the account gets past that lock.
    for (const QString &number : {QStringLiteral("S-1"), QStringLiteral("S-2")}) {
        const InvoiceDraft sale = testsupport::goodsSale(store, number, day,
                                                         {testsupport::itemLine(shop.product, 1000, 2000, 2000)});
        QCOMPARE(testsupport::refusal([&] { store.fulfillInvoice(sale.id, shop.main.id, day); }), QString());
    }
    // Shows that the insert was skipped and did not replace the row: the user's name is still
    // there after both issues.
    QCOMPARE(testsupport::scalarText(shop.company.raw(), "SELECT name FROM accounts WHERE code='6010'"),
             QString("Kosto e shitjeve"));
    // Opening the book again seeds the chart once more, now with 6010 in use and named differently
    // from the store's own entry.
    QCOMPARE(testsupport::refusal([&] { InvoiceRepository again(shop.company.path()); }), QString());
}

// The .moc include has to follow, because a class with Q_OBJECT declared in a .cpp file gets its
// meta-object code from there.
VELTORA_TEST(ReplaceLocksTest)
#include "replace_test.moc"
