// INSERT OR REPLACE from a plain SQL client, past every check of the program: SQLite fires
// no DELETE trigger for the row a REPLACE removes, so each lock has an INSERT guard too.
#include "store/invoice_repository.h"
#include "support/goods_fixture.h"
#include "support/outcome.h"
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

const QDate day = QDate(2024, 3, 1);

// Every table a lock protects, and the draft tables beside them.
const QStringList tables = {
    "invoices", "invoice_lines", "accounts", "journal_entries", "journal_lines", "payment_entries",
    "cash_accounts", "cash_entries", "cash_lines", "settlement_groups", "settlement_members",
    "schedules", "schedule_occurrences", "items", "warehouses", "stock_movements",
    "invoice_stock_events", "invoice_returns", "invoice_return_lines", "purchase_vat_reviews",
    "purchase_vat_lines", "invoice_duplicate_reviews"};

// A posted purchase "P" with its VAT review, NIVF "NIVF-P" and one payment; a draft "D"
// with a stored duplicate review; a sealed cash income of the till; a sealed settlement
// group over the payment; a product with an opening stock row; the purchase's goods
// receipt and a return of it; a posted sale "S" with a goods issue; a handled plan date; cash account 1010 that nothing uses.
// The till was renamed before its use, so every opening seeds the chart past a changed
// account in use.
void buildBook(const QString &path)
{
    QString paymentId;
    {
        InvoiceRepository store(path);
        InvoiceDraft posted = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day,
                                           {invoiceLine(1000, 10000, 2000)});
        posted.externalNivf = "NIVF-P";
        store.save(posted, {});
        store.postInvoice(posted, PostingOptions());
        paymentId = store.recordPayment(posted.id, 1000, "1100", day, "Pagesa", 0);
        savedInvoice(store, InvoiceDirection::Purchase, "F-2", day, {invoiceLine(1000, 500, 0)});
    }
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "replace-fixture");
    {
        db.setDatabaseName(path);
        QVERIFY(db.open());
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
        });
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("replace-fixture");
}

// The posted purchase and the draft by their numbers, inside a statement.
QString named(QString sql)
{
    return sql.replace("%P", "(SELECT id FROM invoices WHERE number='F-1')")
        .replace("%D", "(SELECT id FROM invoices WHERE number='F-2')");
}

} // namespace

class ReplaceLocksTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void replaceOverProtectedRow_data();
    void replaceOverProtectedRow();
    void chartAdditionsPassAccountsInUse();

private:
    QTemporaryDir folder;
    QString book;
};

void ReplaceLocksTest::initTestCase()
{
    book = folder.filePath("book.sqlite");
    buildBook(book);
    QVERIFY(QFile::exists(book));
}

void ReplaceLocksTest::replaceOverProtectedRow_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message"); // empty: accepted
    const QString journals = "Posted journals are immutable";
    const QString invoice = "Fatura e kontabilizuar nuk mund të ndryshohet.";
    const QString accounts = "Referenced accounts are immutable";
    const QString review = "Shqyrtimi i TVSH-së ruhet i pandryshuar.";
    const QString stock = "Lëvizjet e stokut nuk ndryshohen.";
    const QString returns = "Kthimi nuk ndryshohet.";
    const QString allocations = "Posted allocations are immutable";

    QTest::newRow("sealed entry unsealed")
        << "INSERT OR REPLACE INTO journal_entries(id,invoice_id,date,description,kind,sealed,vat_review_required) "
           "SELECT id,invoice_id,date,description,kind,0,vat_review_required FROM journal_entries WHERE invoice_id=%P"
        << journals;
    QTest::newRow("another posting over the sealed one")
        << "INSERT OR REPLACE INTO journal_entries(id,invoice_id,date,description,kind) "
           "SELECT 'new',%P,'2024-03-01','Blerje','purchase'" << journals;
    QTest::newRow("sealed line")
        << "REPLACE INTO journal_lines SELECT entry_id,position,account,debit*2,credit*2 FROM journal_lines "
           "WHERE position=0 AND entry_id=(SELECT id FROM journal_entries WHERE invoice_id=%P)"
        << "Posted journal lines are immutable";
    QTest::newRow("posted invoice")
        << "INSERT OR REPLACE INTO invoices(id,number,supplier,date,due_date,total,updated_at,revision,direction) "
           "SELECT id,number,supplier,date,due_date,total+1,updated_at,revision,direction FROM invoices WHERE id=%P"
        << invoice;
    QTest::newRow("another invoice over a posted one's NIVF")
        << "INSERT OR REPLACE INTO invoices(id,number,supplier,date,due_date,total,updated_at,external_nivf) "
           "VALUES('x','X-1','Tjetër','2024-03-01','2024-03-01',1,'now','nivf-p')" << invoice;
    QTest::newRow("posted invoice's line")
        << "REPLACE INTO invoice_lines(invoice_id,position,code,description,unit,quantity,unit_price,discount,vat) "
           "VALUES(%P,0,'','Tjetër','copë',1000,1,0,0)" << "Posted invoice lines are immutable";
    QTest::newRow("account of a posting")
        << "INSERT OR REPLACE INTO accounts VALUES('6000','Blerje','Income')" << accounts;
    QTest::newRow("account of a cash line")
        << "INSERT OR REPLACE INTO accounts VALUES('4000','Të ardhura','Income')" << accounts;
    QTest::newRow("account of a payment")
        << "INSERT OR REPLACE INTO accounts VALUES('1100','Banka tjetër','Asset')"
        << "Llogaria përdoret nga një pagesë.";
    QTest::newRow("stock account after a sale's goods cost")
        << "INSERT OR REPLACE INTO accounts VALUES('1300','Inventari','Liability')"
        << "Llogaria përdoret nga kostoja e stokut.";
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
    QTest::newRow("settlement member moved")
        << "INSERT OR REPLACE INTO settlement_members SELECT payment_id,'g2' FROM settlement_members" << allocations;
    QTest::newRow("stock movement")
        << "INSERT OR REPLACE INTO stock_movements SELECT seq,operation,item_id,warehouse_id,kind,date,reference,"
           "qty*2,value,balance_qty*2,balance_value FROM stock_movements" << stock;
    QTest::newRow("stocked item's unit")
        << "INSERT OR REPLACE INTO items(id,code,name,unit,kind,purchase_price,sale_price,vat,active) "
           "VALUES('i1','A1','Artikull','kg','Produkt',100,200,2000,1)"
        << "Njësia dhe lloji nuk ndryshohen pas lëvizjes së stokut.";
    QTest::newRow("another item over a stocked one's code")
        << "INSERT OR REPLACE INTO items(id,code,name,unit,kind,purchase_price,sale_price,vat,active) "
           "VALUES('i2','a1','Tjetër','copë','Produkt',100,200,2000,1)"
        << "Njësia dhe lloji nuk ndryshohen pas lëvizjes së stokut.";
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
    QTest::newRow("handled plan date")
        << "INSERT OR REPLACE INTO schedule_occurrences VALUES('s1','2024-01-01',%P)" << "Schedule history is immutable";

    // What no lock protects is replaced as before.
    QTest::newRow("draft invoice")
        << "INSERT OR REPLACE INTO invoices(id,number,supplier,date,due_date,total,updated_at,revision,direction) "
           "SELECT id,'F-2b',supplier,date,due_date,total,updated_at,revision,direction FROM invoices WHERE id=%D"
        << "";
    QTest::newRow("draft line")
        << "REPLACE INTO invoice_lines(invoice_id,position,code,description,unit,quantity,unit_price,discount,vat) "
           "VALUES(%D,0,'','Tjetër','copë',2000,500,0,0)" << "";
    QTest::newRow("unused account") << "INSERT OR REPLACE INTO accounts VALUES('3000','Kapitali i ri','Equity')" << "";
    QTest::newRow("account in use, unchanged") << "INSERT OR REPLACE INTO accounts VALUES('6000','Blerje dhe shpenzime','Expense')"
                                               << "";
}

void ReplaceLocksTest::replaceOverProtectedRow()
{
    QFETCH(QString, sql);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(book, company.path()));
    QSqlDatabase shell = company.raw();
    QVERIFY(company.exec("PRAGMA foreign_keys = OFF").isEmpty()); // as the sqlite3 shell
    const QString before = snapshot(shell, tables);

    const QString error = company.exec(named(sql));
    if (message.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } else {
        QVERIFY2(error.startsWith(message), qPrintable(error));
        QCOMPARE(snapshot(shell, tables), before);
    }
    // The store opens the book and reads it whole.
    QCOMPARE(testsupport::refusal([&] {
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
    store.addAccount(Account{"6010", "Kosto e shitjeve", "Expense"});
    testsupport::receiveStock(store, shop.product, shop.main, 5000, 1000, day);
    for (const QString &number : {QStringLiteral("S-1"), QStringLiteral("S-2")}) {
        const InvoiceDraft sale = testsupport::goodsSale(store, number, day,
                                                         {testsupport::itemLine(shop.product, 1000, 2000, 2000)});
        QCOMPARE(testsupport::refusal([&] { store.fulfillInvoice(sale.id, shop.main.id, day); }), QString());
    }
    QCOMPARE(testsupport::scalarText(shop.company.raw(), "SELECT name FROM accounts WHERE code='6010'"),
             QString("Kosto e shitjeve"));
    QCOMPARE(testsupport::refusal([&] { InvoiceRepository again(shop.company.path()); }), QString());
}

VELTORA_TEST(ReplaceLocksTest)
#include "replace_test.moc"
