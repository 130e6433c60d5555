/*
 * Checks the stock rules of a book on two levels: the SQLite triggers, met by raw statements, and
 * the repository's warehouse and stock methods. For the triggers, a store first creates the schema
 * and its guards, then prepareStock writes a fixed set of items, invoices, goods movements and
 * credit notes, and one statement per data row is tried against it. The small builders at the top
 * return SQL text and do no checking, so a test can ask for rows that contradict the book. The
 * remaining tests open a store and compare what it lists, changes or refuses, partly on rows
 * written behind its back.
 */
#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/raw_books.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlQuery>
#include <QTest>

namespace {

using testsupport::postedSale;
using testsupport::saleReversal;

// The code also goes into the name, so P1 is called "Artikulli P1". The three-argument arg()
// replaces in one pass, so a percent sign inside a value is not taken for a placeholder.
QString item(const QString &id, const QString &code, const QString &kind)
{
    return QStringLiteral("INSERT INTO items(id,code,name,unit,kind,purchase_price,sale_price,vat,active) "
                          "VALUES('%1','%2','Artikulli %2','copë','%3',100,200,2000,1)").arg(id, code, kind);
}

// balanceQty and balanceValue are what the item and warehouse pair holds after this row. They are
// passed in and not computed, which lets a test give wrong ones. After a row ending at 5000, a
// receipt of 1000 has to say 6000.
QString stockRow(const QString &item, const QString &warehouse, const QString &kind, const QString &date,
                 qint64 qty, qint64 value, qint64 balanceQty, qint64 balanceValue)
{
    return QStringLiteral("INSERT INTO stock_movements(operation,item_id,warehouse_id,kind,date,reference,qty,value,"
                          "balance_qty,balance_value) VALUES('op-%1','%2','%3','%1','%4','Ref',%5,%6,%7,%8)")
        .arg(kind, item, warehouse, date)
        .arg(qty).arg(value).arg(balanceQty).arg(balanceValue);
}

// One movement of goods for an invoice. Without reversalOf it is an issue and the column becomes
// NULL; with it the row undoes the named movement. The value is positive in both cases. The INSERT
// names no columns, so the values follow the order of the table.
QString stockEvent(const QString &id, const QString &invoice, const QString &warehouse, const QString &date,
              qint64 value, const QString &reversalOf = {})
{
    return QStringLiteral("INSERT INTO invoice_stock_events VALUES('%1','%2','%3','%4',%5,%6)")
        .arg(id, invoice, warehouse, date)
        .arg(value)
        .arg(reversalOf.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(reversalOf));
}

// A payment received, or with reversalOf the undoing of one, again with a positive amount. So what
// has been paid on an invoice is not the plain sum of its rows.
QString receipt(const QString &id, const QString &invoice, const QString &date, qint64 amount,
                const QString &reversalOf = {})
{
    return QStringLiteral("INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,"
                          "liability_account,reversal_of) VALUES('%1','%2','%3','',%4,'1100','1200',%5)")
        .arg(id, invoice, date)
        .arg(amount)
        .arg(reversalOf.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(reversalOf));
}

// A new file opened once by the store: every guard, those on payments included, exists.
void openFile(testsupport::TempCompany &company)
{
    // The store lives for this one line: its constructor writes the schema and the triggers, then
    // it is closed and the raw connection takes over.
    InvoiceRepository store(company.path());
}

// Products, a service, two warehouses, one opening, and sale invoices in the states the
// guards tell apart.
void prepareStock(const QSqlDatabase &db)
{
    // Invoices are posted on the 5th, before the goods movements, receipts and credit notes that
    // follow.
    const QString day = QStringLiteral("2024-01-05");
    QStringList s{QStringLiteral("PRAGMA foreign_keys = OFF")};
    // The roles are fixed, and the cases rely on them: p1 has stock in w1, p2 is used nowhere, sv
    // is a service and p3 stands on a draft's line. The opening leaves p1 in w1 at 5000 pieces and
    // a value of 10000.
    s << item(QStringLiteral("p1"), QStringLiteral("P1"), QStringLiteral("Produkt"))
      << item(QStringLiteral("p2"), QStringLiteral("P2"), QStringLiteral("Produkt"))
      << item(QStringLiteral("sv"), QStringLiteral("SV"), QStringLiteral("Shërbim"))
      << item(QStringLiteral("p3"), QStringLiteral("P3"), QStringLiteral("Produkt"))
      << QStringLiteral("INSERT INTO warehouses VALUES('w1','W1','Qendra'),('w2','W2','Dega')")
      << QStringLiteral("INSERT INTO accounts VALUES('6010','Kosto e mallrave të shitura','Expense')")
      << stockRow(QStringLiteral("p1"), QStringLiteral("w1"), QStringLiteral("opening"),
                  QStringLiteral("2024-01-10"), 5000, 10000, 5000, 10000);
    // inv1: an active issue and an unsealed reversal of the invoice.
    s << postedSale(QStringLiteral("inv1"), day, 12000)
      << stockEvent(QStringLiteral("ev1"), QStringLiteral("inv1"), QStringLiteral("w1"), QStringLiteral("2024-01-12"), 2000)
      << saleReversal(QStringLiteral("inv1"), QStringLiteral("2024-01-20"));
    // inv2 and inv3: issues reversed on the 15th; invoice reversals before and after it.
    for (const QString &id : {QStringLiteral("inv2"), QStringLiteral("inv3")})
        s << postedSale(id, day, 12000)
          << stockEvent(QStringLiteral("ev-") + id, id, QStringLiteral("w1"), QStringLiteral("2024-01-12"), 2000)
          << stockEvent(QStringLiteral("ev-") + id + QStringLiteral("r"), id, QStringLiteral("w1"),
                   QStringLiteral("2024-01-15"), 2000, QStringLiteral("ev-") + id);
    // The reversals of both invoices are left unsealed. The cases seal them later, and that is the
    // moment at which the guard compares the dates: the 14th is before the goods reversal of the
    // 15th, the 16th is after it.
    s << saleReversal(QStringLiteral("inv2"), QStringLiteral("2024-01-14"))
      << saleReversal(QStringLiteral("inv3"), QStringLiteral("2024-01-16"));
    // invd a draft, invr reversed, inv6 posted without goods.
    s << QStringLiteral("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,direction) "
                        "VALUES('invd','D','Klienti','2024-01-05','2024-01-05',100,'2024-01-05','sale')")
      << QStringLiteral("INSERT INTO invoice_lines(invoice_id,position,description,quantity,unit_price,discount,vat,"
                        "item_id,item_kind) VALUES('invd',0,'Mall',1000,100,0,0,'p3','Produkt')")
      << postedSale(QStringLiteral("invr"), day, 12000) << saleReversal(QStringLiteral("invr"), day)
      << testsupport::seal(QStringLiteral("invr-rev")) << postedSale(QStringLiteral("inv6"), day, 12000);
    // inv4: total 500.00, 300.00 received, then a credit note of 100.00 on the 10th.
    s << postedSale(QStringLiteral("inv4"), day, 50000)
      << stockEvent(QStringLiteral("ev4"), QStringLiteral("inv4"), QStringLiteral("w1"), QStringLiteral("2024-01-06"), 2000)
      << receipt(QStringLiteral("pay4"), QStringLiteral("inv4"), QStringLiteral("2024-01-07"), 30000)
      << QStringLiteral("INSERT INTO invoice_returns VALUES('ret4','inv4','ev4','2024-01-10','Kthim',8334,1666,0)")
      << QStringLiteral("INSERT INTO invoice_return_lines VALUES('ret4',0,1000)");
    // inv7: total 500.00, a receipt of 300.00 reversed, then a credit note of 100.00.
    s << postedSale(QStringLiteral("inv7"), day, 50000)
      << stockEvent(QStringLiteral("ev7"), QStringLiteral("inv7"), QStringLiteral("w1"), QStringLiteral("2024-01-06"), 2000)
      << receipt(QStringLiteral("pay7"), QStringLiteral("inv7"), QStringLiteral("2024-01-07"), 30000)
      << receipt(QStringLiteral("pay7r"), QStringLiteral("inv7"), QStringLiteral("2024-01-08"), 30000,
                 QStringLiteral("pay7"))
      << QStringLiteral("INSERT INTO invoice_returns VALUES('ret7','inv7','ev7','2024-01-10','Kthim',8334,1666,0)");
    // inv5: goods reversed, yet a credit note stands against the invoice.
    s << postedSale(QStringLiteral("inv5"), day, 12000)
      << stockEvent(QStringLiteral("ev5"), QStringLiteral("inv5"), QStringLiteral("w1"), QStringLiteral("2024-01-06"), 2000)
      << stockEvent(QStringLiteral("ev5r"), QStringLiteral("inv5"), QStringLiteral("w1"), QStringLiteral("2024-01-07"), 2000,
               QStringLiteral("ev5"))
      << QStringLiteral("INSERT INTO invoice_returns VALUES('ret5','inv5','ev5','2024-01-08','Kthim',100,20,0)")
      << saleReversal(QStringLiteral("inv5"), QStringLiteral("2024-01-20"));
    // The guards are already in force here, so the order of the list matters. An issue needs its
    // invoice posted first, and the receipt of inv4 from the 7th has to be written before the
    // credit note of the 10th, since a receipt dated before an existing note is refused.
    testsupport::rawRun(db, s);
}

} // namespace

// Each test works on a TempCompany of its own, and so does each data row, so a statement that
// passes does not change the book seen by the next one.
class InventoryTest : public QObject {
    Q_OBJECT
private slots:
    void inventoryTriggers_data();
    void inventoryTriggers();
    void stockAccountsLockOnlyAfterSaleCost();
    void invoiceLinesGainItemColumns();
    void addWarehouseNormalises();
    void addWarehouseRefuses_data();
    void addWarehouseRefuses();
    void warehouseCodesAreUniqueWithoutCase();
    void listsAreEmptyWithoutRows();
    void balancesKeepPairsAtZero();
    void movementsListNewestFirst();
};

// One statement per row with the start of the message it must raise. Refusals stand beside near
// misses that pass, so that a guard which is too strict fails as well. Dates, amounts and balances
// are otherwise correct, so that just the rule under test can object.
void InventoryTest::inventoryTriggers_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message"); // empty: the statement passes

    // Copies of the messages raised by the triggers; a changed wording there has to be changed
    // here too.
    const QString product = QStringLiteral("Vetëm produktet kanë stok.");
    const QString changed = QStringLiteral("Gjendja e stokut ka ndryshuar.");
    const QString stockLock = QStringLiteral("Lëvizjet e stokut nuk ndryshohen.");
    const QString unitLock = QStringLiteral("Njësia dhe lloji nuk ndryshohen pas lëvizjes së stokut.");
    const QString posted = QStringLiteral("Kërkohet faturë e kontabilizuar dhe e pastornuar.");
    const QString badReversal = QStringLiteral("Stornim i pavlefshëm i stokut.");
    const QString eventLock = QStringLiteral("Veprimi i stokut nuk ndryshohet.");
    const QString accountLock = QStringLiteral("Llogaria përdoret nga kostoja e stokut.");
    const QString returnLock = QStringLiteral("Kthimi nuk ndryshohet.");
    const QString afterReturn = QStringLiteral("Kontrolloni datën dhe shumën pas notës së kreditit.");
    const QString p1 = QStringLiteral("p1"), w1 = QStringLiteral("w1"), w2 = QStringLiteral("w2");
    const QString day = QStringLiteral("2024-01-10");

    QTest::newRow("stock of a service")
        << stockRow(QStringLiteral("sv"), w1, QStringLiteral("opening"), day, 1000, 100, 1000, 100) << product;
    // An unknown item gets the same answer as a service, so the guard asks for a product to exist
    // and does not merely look for a service.
    QTest::newRow("stock of an unknown item")
        << stockRow(QStringLiteral("zz"), w1, QStringLiteral("opening"), day, 1000, 100, 1000, 100) << product;
    // The balances continue correctly, 5000 + 1000 = 6000 and 10000 + 100 = 10100, so the refusal
    // is due to the second opening itself.
    QTest::newRow("second opening of a pair")
        << stockRow(p1, w1, QStringLiteral("opening"), day, 1000, 100, 6000, 10100)
        << QStringLiteral("Gjendja fillestare ekziston ose ka lëvizje.");
    // Openings are counted per item and warehouse. p1 has no row in w2, so its balance there
    // starts from nothing at 1000 and 100.
    QTest::newRow("opening in another warehouse")
        << stockRow(p1, w2, QStringLiteral("opening"), day, 1000, 100, 1000, 100) << QString();
    // Dated the 9th, one day before the opening. The balances would fit, so the date alone is
    // wrong.
    QTest::newRow("row before the pair's last")
        << stockRow(p1, w1, QStringLiteral("receive"), QStringLiteral("2024-01-09"), 1000, 2000, 6000, 12000)
        << QStringLiteral("Data paraprin lëvizjen e fundit.");
    // The same day as the last row is allowed. 5000 + 1000 = 6000 and 10000 + 2000 = 12000.
    QTest::newRow("receipt continuing the balance")
        << stockRow(p1, w1, QStringLiteral("receive"), day, 1000, 2000, 6000, 12000) << QString();
    // One above 6000 while the value is right; the next row does it the other way round, so both
    // sums are shown to be checked.
    QTest::newRow("quantity not continuing the balance")
        << stockRow(p1, w1, QStringLiteral("receive"), day, 1000, 2000, 6001, 12000) << changed;
    QTest::newRow("value not continuing the balance")
        << stockRow(p1, w1, QStringLiteral("receive"), day, 1000, 2000, 6000, 12001) << changed;
    // Taking out the whole stock is allowed as long as the value reaches zero together with the
    // quantity.
    QTest::newRow("issue down to zero")
        << stockRow(p1, w1, QStringLiteral("issue"), day, -5000, -10000, 0, 0) << QString();
    // There is no WHERE, so the statement meets the opening row of p1; a trigger for each row
    // would not fire on an empty table.
    QTest::newRow("update stock row") << QStringLiteral("UPDATE stock_movements SET reference='x'") << stockLock;
    QTest::newRow("delete stock row") << QStringLiteral("DELETE FROM stock_movements") << stockLock;
    // Quantities already recorded are counted in the old unit, so changing it would give them
    // another meaning.
    QTest::newRow("unit of a stocked product")
        << QStringLiteral("UPDATE items SET unit='kg' WHERE id='p1'") << unitLock;
    QTest::newRow("kind of a stocked product")
        << QStringLiteral("UPDATE items SET kind='Shërbim' WHERE id='p1'") << unitLock;
    // Both columns appear in the SET but keep their values. The guard has to compare old and new,
    // or saving an unchanged item would fail.
    QTest::newRow("same unit and kind of a stocked product")
        << QStringLiteral("UPDATE items SET unit='copë',kind='Produkt' WHERE id='p1'") << QString();
    QTest::newRow("name and price of a stocked product")
        << QStringLiteral("UPDATE items SET name='Tjetër',sale_price=300 WHERE id='p1'") << QString();
    QTest::newRow("unit of a product without stock")
        << QStringLiteral("UPDATE items SET unit='kg' WHERE id='p2'") << QString();
    // p1 has stock, p3 stands on a draft's line, p2 on nothing.
    const QString inUse = QStringLiteral("Artikulli përdoret në stok ose në fatura dhe nuk fshihet.");
    QTest::newRow("delete a stocked product") << QStringLiteral("DELETE FROM items WHERE code='P1'") << inUse;
    QTest::newRow("delete a product on an invoice line") << QStringLiteral("DELETE FROM items WHERE id='p3'") << inUse;
    QTest::newRow("delete an unused product") << QStringLiteral("DELETE FROM items WHERE id='p2'") << QString();
    // The new item has another id but the code of p3, so REPLACE removes p3 to make room. SQLite
    // fires no DELETE trigger for such a removal unless recursive triggers are on, so a guard on
    // DELETE alone would let it pass.
    QTest::newRow("another item over the code of one on an invoice line")
        << QStringLiteral("INSERT OR REPLACE INTO items(id,code,name,unit,kind,purchase_price,sale_price,vat,active) "
                          "VALUES('n','P3','Tjetër','copë','Produkt',0,0,0,1)")
        << inUse;
    // The same hidden removal by way of an UPDATE: p2 takes over the code P3 and pushes out the
    // row of p3.
    QTest::newRow("an item recoded over one on an invoice line")
        << QStringLiteral("UPDATE OR REPLACE items SET code='P3' WHERE id='p2'") << inUse;
    // Stock rows refer to the item by its id, so a new id would cut p1 off from its movements just
    // as a deletion would.
    QTest::newRow("a stocked product given another id") << QStringLiteral("UPDATE items SET id='p9' WHERE id='p1'")
                                                        << inUse;
    QTest::newRow("an unused product recoded") << QStringLiteral("UPDATE items SET code='P7' WHERE id='p2'")
                                               << QString();
    // Here the id stays p3, so the invoice line still finds its item. The guard must not refuse a
    // REPLACE merely because the item is in use.
    QTest::newRow("the item on an invoice line replaced by itself")
        << QStringLiteral("INSERT OR REPLACE INTO items(id,code,name,unit,kind,purchase_price,sale_price,vat,active) "
                          "VALUES('p3','P3','Emër i ri','copë','Produkt',0,0,0,1)")
        << QString();

    // invd was never posted. The next row fails for the other half of the same rule: invr is
    // posted, but its reversal is sealed.
    QTest::newRow("goods of a draft") << stockEvent(QStringLiteral("n"), QStringLiteral("invd"), w1, day, 0) << posted;
    QTest::newRow("goods of a reversed invoice")
        << stockEvent(QStringLiteral("n"), QStringLiteral("invr"), w1, day, 0) << posted;
    // ev1 is still active. The reversal of inv1 is not sealed, so the invoice itself still counts
    // as posted and the answer is about the movement.
    QTest::newRow("second active movement")
        << stockEvent(QStringLiteral("n"), QStringLiteral("inv1"), w1, day, 0)
        << QStringLiteral("Fatura ka tashmë një lëvizje aktive.");
    QTest::newRow("first movement of a posted invoice")
        << stockEvent(QStringLiteral("n"), QStringLiteral("inv6"), w1, day, 0) << QString();
    // ev-inv2 was undone on the 15th, so inv2 has no active movement left and may get a new one on
    // the 16th.
    QTest::newRow("new movement after a reversed one")
        << stockEvent(QStringLiteral("n"), QStringLiteral("inv2"), w1, QStringLiteral("2024-01-16"), 0) << QString();
    // One below the 2000 of ev1. A reversal has to give back exactly the value that was issued, or
    // a remainder would stay in the accounts.
    QTest::newRow("reversal of another value")
        << stockEvent(QStringLiteral("n"), QStringLiteral("inv1"), w1, QStringLiteral("2024-01-13"), 1999,
                 QStringLiteral("ev1")) << badReversal;
    QTest::newRow("reversal in another warehouse")
        << stockEvent(QStringLiteral("n"), QStringLiteral("inv1"), w2, QStringLiteral("2024-01-13"), 2000,
                 QStringLiteral("ev1")) << badReversal;
    // inv6 is posted and has no goods, so it could take a movement of its own; what fails is that
    // ev1 belongs to inv1.
    QTest::newRow("reversal of another invoice")
        << stockEvent(QStringLiteral("n"), QStringLiteral("inv6"), w1, QStringLiteral("2024-01-13"), 2000,
                 QStringLiteral("ev1")) << badReversal;
    // The 11th, one day before the issue of the 12th.
    QTest::newRow("reversal before the movement")
        << stockEvent(QStringLiteral("n"), QStringLiteral("inv1"), w1, QStringLiteral("2024-01-11"), 2000,
                 QStringLiteral("ev1")) << badReversal;
    // ev-inv2r is itself a reversal. To bring the goods out again a new movement is made, as in
    // the row for inv2 above.
    QTest::newRow("reversal of a reversal")
        << stockEvent(QStringLiteral("n"), QStringLiteral("inv2"), w1, QStringLiteral("2024-01-16"), 2000,
                 QStringLiteral("ev-inv2r")) << badReversal;
    // Invoice, warehouse and value match those of ev1, and the same day is early enough.
    QTest::newRow("reversal mirroring the movement")
        << stockEvent(QStringLiteral("n"), QStringLiteral("inv1"), w1, QStringLiteral("2024-01-12"), 2000,
                 QStringLiteral("ev1")) << QString();
    // The reversal would match ev-inv2 in full, but ev-inv2r has already undone it. This is
    // answered with the message for a locked movement, not with the one for a bad reversal.
    QTest::newRow("second reversal of one movement")
        << stockEvent(QStringLiteral("n"), QStringLiteral("inv2"), w1, QStringLiteral("2024-01-16"), 2000,
                 QStringLiteral("ev-inv2")) << QStringLiteral("Veprimi i stokut nuk ndryshohet.");
    // The credit note ret4 points to ev4. The date is after the note and the value matches, so the
    // linked return is what stops it.
    QTest::newRow("reversal of a movement with returns")
        << stockEvent(QStringLiteral("n"), QStringLiteral("inv4"), w1, QStringLiteral("2024-01-11"), 2000,
                 QStringLiteral("ev4")) << QStringLiteral("Lëvizja ka kthime të lidhura.");
    QTest::newRow("update movement")
        << QStringLiteral("UPDATE invoice_stock_events SET date='2024-01-13' WHERE id='ev1'") << eventLock;
    QTest::newRow("delete movement") << QStringLiteral("DELETE FROM invoice_stock_events WHERE id='ev1'")
                                     << eventLock;

    // The unsealed reversal entry could be written during setup; the check comes with the sealing.
    // ev1 is still active, so the goods would stay issued for a cancelled invoice.
    QTest::newRow("invoice reversal with active goods") << testsupport::seal(QStringLiteral("inv1-rev"))
                                                        << QStringLiteral("Stornoni fillimisht lëvizjen e stokut.");
    // Reversed on the 14th, while the goods came back on the 15th.
    QTest::newRow("invoice reversal before goods history") << testsupport::seal(QStringLiteral("inv2-rev"))
                                                           << QStringLiteral("Data nuk mund të paraprijë historikun e stokut.");
    QTest::newRow("invoice reversal after goods reversal") << testsupport::seal(QStringLiteral("inv3-rev"))
                                                           << QString();
    // The goods of inv5 were reversed on the 7th and the invoice reversal is dated the 20th, so
    // both earlier rules are met and the credit note is the remaining obstacle.
    QTest::newRow("invoice reversal with a credit note") << testsupport::seal(QStringLiteral("inv5-rev"))
                                                         << QStringLiteral("Fatura ka nota krediti.");

    // The issues in prepareStock carry a value of 2000, which is enough to lock 1300 and 6010.
    // Name, type and existence are tried in turn, and account 1400 shows that others stay free.
    QTest::newRow("rename inventory account after sale cost")
        << QStringLiteral("UPDATE accounts SET name='Stoku' WHERE code='1300'") << accountLock;
    QTest::newRow("retype inventory account after sale cost")
        << QStringLiteral("UPDATE accounts SET type='Expense' WHERE code='1300'") << accountLock;
    QTest::newRow("delete cost account after sale cost")
        << QStringLiteral("DELETE FROM accounts WHERE code='6010'") << accountLock;
    QTest::newRow("rename another account")
        << QStringLiteral("UPDATE accounts SET name='TVSH' WHERE code='1400'") << QString();

    // Without a WHERE these four statements reach the rows from the setup, and there has to be at
    // least one in each table for the triggers to fire.
    QTest::newRow("update return") << QStringLiteral("UPDATE invoice_returns SET reason='x'") << returnLock;
    QTest::newRow("delete return") << QStringLiteral("DELETE FROM invoice_returns") << returnLock;
    QTest::newRow("update return line") << QStringLiteral("UPDATE invoice_return_lines SET qty=2") << returnLock;
    QTest::newRow("delete return line") << QStringLiteral("DELETE FROM invoice_return_lines") << returnLock;
    // inv4 is 50000 in total; 30000 were received and 8334 + 1666 = 10000 credited, which leaves
    // 10000. The next row asks for one more and is refused.
    QTest::newRow("receipt up to what the return leaves")
        << receipt(QStringLiteral("n"), QStringLiteral("inv4"), QStringLiteral("2024-01-10"), 10000) << QString();
    QTest::newRow("receipt one cent beyond the return")
        << receipt(QStringLiteral("n"), QStringLiteral("inv4"), QStringLiteral("2024-01-10"), 10001) << afterReturn;
    // The amount of 100 would fit easily, so it is the 9th, the day before the credit note, that
    // is refused.
    QTest::newRow("receipt dated before the return")
        << receipt(QStringLiteral("n"), QStringLiteral("inv4"), QStringLiteral("2024-01-09"), 100) << afterReturn;
    // The 30000 received for inv7 were reversed, so just the credit note of 10000 counts: 50000 -
    // 10000 = 40000. If the reversal were ignored, 10000 would be the limit; if it were added,
    // even less.
    QTest::newRow("reversed receipt frees its amount")
        << receipt(QStringLiteral("n"), QStringLiteral("inv7"), QStringLiteral("2024-01-10"), 40000) << QString();
    QTest::newRow("one cent beyond what the return and reversal leave")
        << receipt(QStringLiteral("n"), QStringLiteral("inv7"), QStringLiteral("2024-01-10"), 40001) << afterReturn;
    // The whole total of 12000 passes, since inv6 has no credit note that could narrow it.
    QTest::newRow("receipt of an invoice without returns")
        << receipt(QStringLiteral("n"), QStringLiteral("inv6"), QStringLiteral("2024-01-05"), 12000) << QString();
    // 30000 is far more than the 10000 still open, but the row undoes pay4 and takes no new money,
    // so the limit does not apply.
    QTest::newRow("receipt reversal before the return is not limited")
        << receipt(QStringLiteral("n"), QStringLiteral("inv4"), QStringLiteral("2024-01-10"), 30000,
                   QStringLiteral("pay4")) << QString();
}

// The order is fixed: the store creates the guards, the setup fills the book, then the one
// statement runs. exec() hands back the error text, which is empty on success.
void InventoryTest::inventoryTriggers()
{
    QFETCH(QString, statement);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    openFile(company);
    prepareStock(company.raw());
    const QString error = company.exec(statement);
    // An empty message means that the statement must pass. Otherwise the start is compared, as the
    // database layer may add its own words after the text of the trigger.
    if (message.isEmpty())
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else
        QVERIFY2(error.startsWith(message), qPrintable(QStringLiteral("got: ") + error));
}

// A sale issued at zero cost leaves 1300 and 6010 free; a sale's cost locks them for good,
// even once that issue is reversed.
void InventoryTest::stockAccountsLockOnlyAfterSaleCost()
{
    testsupport::TempCompany company;
    openFile(company);
    QSqlDatabase db = company.raw();
    // The warehouse has to be there before the movements that name it, and foreign keys are off so
    // that the short rows suffice.
    testsupport::rawRun(db, {QStringLiteral("PRAGMA foreign_keys = OFF"),
                             QStringLiteral("INSERT INTO warehouses VALUES('w1','W1','Qendra')")});
    testsupport::rawRun(db, postedSale(QStringLiteral("free"), QStringLiteral("2024-01-05"), 12000));
    testsupport::rawRun(db, {stockEvent(QStringLiteral("e0"), QStringLiteral("free"), QStringLiteral("w1"),
                                   QStringLiteral("2024-01-06"), 0)});
    // The issue e0 has the value 0, so no cost has been booked against these accounts and renaming
    // is still allowed.
    QCOMPARE(company.exec(QStringLiteral("UPDATE accounts SET name='Stoku' WHERE code='1300'")), QString());

    // The issue of 500 and its reversal are both in place before the next attempt. A guard that
    // looked for active movements alone would find none and would let the change through.
    testsupport::rawRun(db, postedSale(QStringLiteral("sold"), QStringLiteral("2024-01-05"), 12000));
    testsupport::rawRun(db, {stockEvent(QStringLiteral("e1"), QStringLiteral("sold"), QStringLiteral("w1"),
                                   QStringLiteral("2024-01-06"), 500),
                             stockEvent(QStringLiteral("e1r"), QStringLiteral("sold"), QStringLiteral("w1"),
                                   QStringLiteral("2024-01-07"), 500, QStringLiteral("e1"))});
    // The same kind of update that passed above. The difference is the 500 once booked, which
    // counts even though it was given back.
    QVERIFY(company.exec(QStringLiteral("UPDATE accounts SET name='Inventari' WHERE code='1300'"))
                .startsWith(QStringLiteral("Llogaria përdoret nga kostoja e stokut.")));
}

void InventoryTest::invoiceLinesGainItemColumns()
{
    // The file is written by hand before a store has seen it, so the opening has to bring existing
    // tables up to date and cannot simply create them. SQLite accepts the reference to invoices
    // before that table exists, but the invoice row is inserted ahead of its line.
    testsupport::TempCompany company;
    // The invoice line table of files written before the catalogue link.
    testsupport::rawRun(company.raw(), {
        QStringLiteral("CREATE TABLE invoice_lines (invoice_id TEXT NOT NULL REFERENCES invoices(id) ON DELETE CASCADE, "
                       "position INTEGER NOT NULL, code TEXT, description TEXT NOT NULL, unit TEXT, "
                       "quantity INTEGER NOT NULL, unit_price INTEGER NOT NULL, discount INTEGER NOT NULL, "
                       "vat INTEGER NOT NULL, PRIMARY KEY(invoice_id, position))"),
        QStringLiteral("CREATE TABLE invoices (id TEXT PRIMARY KEY, number TEXT NOT NULL, supplier TEXT NOT NULL, "
                       "nipt TEXT, address TEXT, date TEXT NOT NULL, due_date TEXT NOT NULL, payment TEXT, notes TEXT, "
                       "total INTEGER NOT NULL, updated_at TEXT NOT NULL)"),
        QStringLiteral("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at) "
                       "VALUES('i','1','F','2024-01-01','2024-01-01',100,'2024-01-01')"),
        QStringLiteral("INSERT INTO invoice_lines VALUES('i',0,'','Rresht','copë',1000,100,0,0)"),
    });
    // The first opening adds the columns. The second has to notice that they are there, since
    // adding a column twice is an error in SQLite.
    for (int opening = 0; opening < 2; ++opening) {
        { InvoiceRepository store(company.path()); }
        QSqlQuery columns(company.raw());
        QVERIFY(columns.exec(QStringLiteral("SELECT name FROM pragma_table_info('invoice_lines') "
                                            "WHERE name IN ('item_id','item_kind')")));
        int found = 0;
        while (columns.next())
            ++found;
        // Each of the two names counts once, so one missing column is enough to fail.
        QCOMPARE(found, 2);
        QSqlQuery line(company.raw());
        QVERIFY(line.exec(QStringLiteral("SELECT item_id IS NULL, item_kind IS NULL, description FROM invoice_lines"))
                && line.next());
        // The old line must hold NULL in both columns and not an empty text: it has no link to an
        // item, and its description is untouched.
        QVERIFY(line.value(0).toBool() && line.value(1).toBool());
        QCOMPARE(line.value(2).toString(), QStringLiteral("Rresht"));
    }
}

void InventoryTest::addWarehouseNormalises()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Blanks around both texts and an empty id: addWarehouse corrects the caller's object as well
    // as the row it stores.
    Warehouse warehouse{QString(), QStringLiteral("  qendër-1 "), QStringLiteral("  Magazina qendrore  ")};
    store.addWarehouse(warehouse);
    // 36 characters is the length of a UUID written with hyphens and without braces.
    QCOMPARE(warehouse.id.size(), 36);
    // Upper case has to work beyond ASCII too, hence the ë in the code.
    QCOMPARE(warehouse.code, QStringLiteral("QENDËR-1"));
    QCOMPARE(warehouse.name, QStringLiteral("Magazina qendrore"));
    // Exactly the longest texts allowed, 30 and 120 characters; addWarehouseRefuses_data has the
    // next larger ones.
    Warehouse limits{QString(), QString(30, QLatin1Char('a')), QString(120, QLatin1Char('b'))};
    store.addWarehouse(limits);
    const auto all = store.warehouses();
    // The cast is needed because QCOMPARE wants the same type on both sides and the list has a
    // std::size_t size.
    QCOMPARE(all.size(), std::size_t(2));
    // The warehouse added second comes first, because the list is sorted by code and "AAA..." is
    // before "QENDËR-1".
    QCOMPARE(all[0].code, QString(30, QLatin1Char('A')));
    QCOMPARE(all[1].id, warehouse.id);
    QCOMPARE(all[1].code, QStringLiteral("QENDËR-1"));
    QCOMPARE(all[1].name, QStringLiteral("Magazina qendrore"));
}

void InventoryTest::addWarehouseRefuses_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    // 32 characters as typed and 31 after trimming, still one too many. Together with the blank
    // rows it shows that the text is judged after the blanks are removed.
    QTest::newRow("code of 31 after trimming") << QStringLiteral(" ") + QString(31, QLatin1Char('a'))
                                               << QStringLiteral("Magazina");
    QTest::newRow("blank code") << QStringLiteral("   ") << QStringLiteral("Magazina");
    QTest::newRow("blank name") << QStringLiteral("M1") << QStringLiteral("  ");
    QTest::newRow("name of 121") << QStringLiteral("M1") << QString(121, QLatin1Char('b'));
}

void InventoryTest::addWarehouseRefuses()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // An id that addWarehouse would replace on success, so the checks below can tell whether a
    // refused call touched the object.
    Warehouse warehouse{QStringLiteral("kept"), code, name};
    QCOMPARE(testsupport::refusal([&] { store.addWarehouse(warehouse); }),
             QStringLiteral("invalid_argument: Plotësoni kodin (deri 30) dhe emrin (deri 120 karaktere)."));
    // Id and code are still as given, including their blanks, so a form can show the user the
    // input again.
    QCOMPARE(warehouse.id, QStringLiteral("kept"));
    QCOMPARE(warehouse.code, code);
    QVERIFY(store.warehouses().empty());
}

// "w1" is stored as W1, and "W1 " becomes the same code once trimmed. The clash is a runtime_error
// and not an invalid_argument, as the input is well formed and collides only with what the book
// holds.
void InventoryTest::warehouseCodesAreUniqueWithoutCase()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Warehouse plain{QString(), QStringLiteral("w1"), QStringLiteral("Dega")};
    store.addWarehouse(plain);
    Warehouse again{QString(), QStringLiteral("W1 "), QStringLiteral("Tjetër")};
    const QString how = testsupport::refusal([&] { store.addWarehouse(again); });
    QCOMPARE(how, QStringLiteral("runtime_error: Kodi i magazinës është përdorur tashmë."));
    // The second object keeps its empty id and the blank in its code: the caller's object must not
    // be changed unless the row was stored.
    QVERIFY(again.id.isEmpty());
    QCOMPARE(again.code, QStringLiteral("W1 "));
    QCOMPARE(store.warehouses().size(), std::size_t(1));
}

// A new book gives empty lists and no exception, and it has no warehouse to begin with.
void InventoryTest::listsAreEmptyWithoutRows()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QVERIFY(store.warehouses().empty());
    QVERIFY(store.stockBalances().empty());
    QVERIFY(store.stockMovements().empty());
}

// Warehouse B is added first and its name Dega sorts before Qendra, so the expected order, A
// before B, can come neither from insertion nor from the name.
void InventoryTest::balancesKeepPairsAtZero()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Warehouse b{QString(), QStringLiteral("B"), QStringLiteral("Dega")};
    Warehouse a{QString(), QStringLiteral("A"), QStringLiteral("Qendra")};
    store.addWarehouse(b);
    store.addWarehouse(a);
    // Five movements for three pairs of item and warehouse. Within a pair the rows stand in the
    // order in which the balance grows, since the guards check each row against the one before.
    testsupport::rawRun(company.raw(), {
        item(QStringLiteral("p1"), QStringLiteral("P1"), QStringLiteral("Produkt")),
        item(QStringLiteral("p2"), QStringLiteral("P2"), QStringLiteral("Produkt")),
        stockRow(QStringLiteral("p2"), b.id, QStringLiteral("opening"), QStringLiteral("2024-01-01"), 2000, 300, 2000, 300),
        stockRow(QStringLiteral("p1"), a.id, QStringLiteral("opening"), QStringLiteral("2024-01-01"), 5000, 1000, 5000, 1000),
        stockRow(QStringLiteral("p1"), a.id, QStringLiteral("issue"), QStringLiteral("2024-01-01"), -5000, -1000, 0, 0),
        stockRow(QStringLiteral("p2"), a.id, QStringLiteral("opening"), QStringLiteral("2024-01-02"), 1500, 450, 1500, 450),
        stockRow(QStringLiteral("p2"), a.id, QStringLiteral("receive"), QStringLiteral("2024-01-03"), 500, 150, 2000, 600),
    });
    const auto balances = store.stockBalances();
    // One entry for each pair, not for each movement.
    QCOMPARE(balances.size(), std::size_t(3));
    QCOMPARE(balances[0].warehouseName, QStringLiteral("Qendra"));
    QCOMPARE(balances[0].itemCode, QStringLiteral("P1"));
    // 5000 in and 5000 out leave P1 at zero in A, and the pair is still listed.
    QCOMPARE(balances[0].quantity, qint64(0));
    QCOMPARE(balances[0].value, qint64(0));
    QCOMPARE(balances[1].itemId, QStringLiteral("p2"));
    QCOMPARE(balances[1].warehouseId, a.id);
    // The opening of 1500 and the receipt of 500 give 2000, and 450 + 150 = 600, which is the
    // balance written in the pair's last row.
    QCOMPARE(balances[1].quantity, qint64(2000));
    QCOMPARE(balances[1].value, qint64(600));
    QCOMPARE(balances[1].itemName, QStringLiteral("Artikulli P2"));
    QCOMPARE(balances[1].unit, QStringLiteral("copë"));
    // The same item p2 in the other warehouse keeps a balance of its own; the receipt in A has not
    // touched it.
    QCOMPARE(balances[2].warehouseName, QStringLiteral("Dega"));
    QCOMPARE(balances[2].quantity, qint64(2000));
    QCOMPARE(balances[2].value, qint64(300));
}

void InventoryTest::movementsListNewestFirst()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    Warehouse a{QString(), QStringLiteral("A"), QStringLiteral("Qendra")};
    Warehouse b{QString(), QStringLiteral("B"), QStringLiteral("Dega")};
    store.addWarehouse(a);
    store.addWarehouse(b);
    // The opening has a day to itself, while the three later rows share the 2nd of January, so the
    // date alone cannot order them.
    const QString day = QStringLiteral("2024-01-01");
    testsupport::rawRun(company.raw(), {
        item(QStringLiteral("p1"), QStringLiteral("P1"), QStringLiteral("Produkt")),
        stockRow(QStringLiteral("p1"), a.id, QStringLiteral("opening"), day, 5000, 1000, 5000, 1000),
        stockRow(QStringLiteral("p1"), a.id, QStringLiteral("issue"), QStringLiteral("2024-01-02"), -1000, -200, 4000, 800),
        stockRow(QStringLiteral("p1"), a.id, QStringLiteral("transfer_out"), QStringLiteral("2024-01-02"), -1000, -200, 3000, 600),
        stockRow(QStringLiteral("p1"), b.id, QStringLiteral("transfer_in"), QStringLiteral("2024-01-02"), 1000, 200, 1000, 200),
    });
    const auto movements = store.stockMovements();
    // The list covers both warehouses together.
    QCOMPARE(movements.size(), std::size_t(4));
    // Among rows of one day the one written last comes first, so the two halves of the transfer
    // appear in reverse order.
    QCOMPARE(movements[0].kind, QStringLiteral("transfer_in"));
    QCOMPARE(movements[0].warehouse, QStringLiteral("Dega"));
    QCOMPARE(movements[1].kind, QStringLiteral("transfer_out"));
    // Quantity and value keep their sign, so goods going out are shown as negative.
    QCOMPARE(movements[1].quantity, qint64(-1000));
    QCOMPARE(movements[1].value, qint64(-200));
    QCOMPARE(movements[2].kind, QStringLiteral("issue"));
    QCOMPARE(movements[3].kind, QStringLiteral("opening"));
    QCOMPARE(movements[3].date, QDate(2024, 1, 1));
    // Code and name are joined with two blanks for display.
    QCOMPARE(movements[3].item, QStringLiteral("P1  Artikulli P1"));
    QCOMPARE(movements[3].unit, QStringLiteral("copë"));
    QCOMPARE(movements[3].reference, QStringLiteral("Ref"));
    // stockRow builds the operation from the kind, so it also shows that the row's own operation
    // is read back.
    QCOMPARE(movements[3].operation, QStringLiteral("op-opening"));
}

// Follows the class like the moc include, which supplies the code for the slots declared above.
VELTORA_TEST(InventoryTest)
#include "inventory_test.moc"
