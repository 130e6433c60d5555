/*
 * Tests the money side of the store at two levels: raw SQL run against the database, so that its
 * triggers must refuse or accept it, and calls to InvoiceRepository, signedAdd and amountText. The
 * helpers build SQL text for cash entries, and prepareMoney turns them into one set of books with
 * sealed, open and deliberately wrong records. Tests that need a database make their own temporary
 * company, so the rows of a data table do not affect each other. One test alters the stored
 * triggers and reopens the company to see them rewritten while the rows stay.
 */
#include "store/invoice_repository.h"
#include "store/money.h"
#include "support/outcome.h"
#include "support/raw_books.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlQuery>
#include <QTest>
#include <limits>
#include <map>

using testsupport::cashLine;
using testsupport::sealCash;

namespace {

// Both limits are needed because the money range tested here is symmetric, from -maxValue to
// maxValue. minValue lies one below -maxValue and has no positive counterpart, so it counts as out
// of range although the type can hold it.
constexpr qint64 maxValue = std::numeric_limits<qint64>::max();
constexpr qint64 minValue = std::numeric_limits<qint64>::min();

// A cash entry referenced "R-" and its id, without party.
QString rawEntry(const QString &id, const QString &kind, const QString &date, const QString &account,
                 const QString &destination, qint64 amount, const QString &reversalOf = {})
{
    // cashEntry takes the date before the kind, while this helper takes the kind first. Both are
    // QString, so a swap would still compile.
    return testsupport::cashEntry(id, date, kind, account, destination, QStringLiteral("R-") + id, QString(), amount,
                                  reversalOf);
}

// A sealed income of 50.00 into the till.
QStringList sealedIncome(const QString &id)
{
    // The order matters: the entry, then its two lines, then the seal. A sealed entry takes no
    // more lines, and sealing checks the balance, here 5000 on one side of account 1000 against
    // 5000 on the other side of 4000.
    return {rawEntry(id, QStringLiteral("income"), QStringLiteral("2024-01-10"), QStringLiteral("1000"),
                      QStringLiteral("4000"), 5000),
            cashLine(id, 0, QStringLiteral("1000"), 5000, 0), cashLine(id, 1, QStringLiteral("4000"), 0, 5000),
            sealCash(id)};
}

// Sealed entries e1..e3, unsealed entries and reversals, settlement groups and a plan.
void prepareMoney(const QSqlDatabase &db)
{
    // Foreign keys go off before anything is inserted, because the group members below name
    // payments p1 and p2, for which this fixture has no rows.
    QStringList s{QStringLiteral("PRAGMA foreign_keys = OFF")};
    // Three equal incomes, one as the source for each of the reversals r1, r2 and r3, so that no
    // two reversals compete for the same entry.
    s << sealedIncome(QStringLiteral("e1")) << sealedIncome(QStringLiteral("e2"))
      << sealedIncome(QStringLiteral("e3"));
    // u1 is balanced, 700 against 700, but left open. It is the entry that may still be sealed,
    // edited or have its lines changed.
    s << rawEntry(QStringLiteral("u1"), QStringLiteral("expense"), QStringLiteral("2024-01-11"),
                   QStringLiteral("1100"), QStringLiteral("6000"), 700)
      << cashLine(QStringLiteral("u1"), 0, QStringLiteral("6000"), 700, 0)
      << cashLine(QStringLiteral("u1"), 1, QStringLiteral("1100"), 0, 700);
    // The entry "one" lacks its second line: 700 stands on one side and nothing on the other.
    // Adding 700 on account 1100 would complete it.
    s << rawEntry(QStringLiteral("one"), QStringLiteral("expense"), QStringLiteral("2024-01-11"),
                   QStringLiteral("1100"), QStringLiteral("6000"), 700)
      << cashLine(QStringLiteral("one"), 0, QStringLiteral("6000"), 700, 0);
    // Here both lines exist but differ, 700 against 600, so a check that only counted lines would
    // let this entry through.
    s << rawEntry(QStringLiteral("odd"), QStringLiteral("expense"), QStringLiteral("2024-01-11"),
                   QStringLiteral("1100"), QStringLiteral("6000"), 700)
      << cashLine(QStringLiteral("odd"), 0, QStringLiteral("6000"), 700, 0)
      << cashLine(QStringLiteral("odd"), 1, QStringLiteral("1100"), 0, 600);
    // r1 mirrors e1; r2 is dated before e2; r3 repeats e3's sides instead of swapping them.
    s << rawEntry(QStringLiteral("r1"), QStringLiteral("cash_reversal"), QStringLiteral("2024-01-15"),
                   QStringLiteral("1000"), QStringLiteral("4000"), 5000, QStringLiteral("e1"))
      << cashLine(QStringLiteral("r1"), 0, QStringLiteral("1000"), 0, 5000)
      << cashLine(QStringLiteral("r1"), 1, QStringLiteral("4000"), 5000, 0);
    // The sides of r2 are swapped correctly against e2, which leaves the date as its one defect:
    // 2024-01-05 lies before the 2024-01-10 of e2.
    s << rawEntry(QStringLiteral("r2"), QStringLiteral("cash_reversal"), QStringLiteral("2024-01-05"),
                   QStringLiteral("1000"), QStringLiteral("4000"), 5000, QStringLiteral("e2"))
      << cashLine(QStringLiteral("r2"), 0, QStringLiteral("1000"), 0, 5000)
      << cashLine(QStringLiteral("r2"), 1, QStringLiteral("4000"), 5000, 0);
    // r3 has a valid date and balances in itself, 5000 against 5000, so neither the date check nor
    // the balance check can be what stops it.
    s << rawEntry(QStringLiteral("r3"), QStringLiteral("cash_reversal"), QStringLiteral("2024-01-15"),
                   QStringLiteral("1000"), QStringLiteral("4000"), 5000, QStringLiteral("e3"))
      << cashLine(QStringLiteral("r3"), 0, QStringLiteral("1000"), 5000, 0)
      << cashLine(QStringLiteral("r3"), 1, QStringLiteral("4000"), 0, 5000);
    // 1010 is a cash account that no entry, line or plan of this fixture refers to. It shows which
    // rules hold even for an account that is not in use.
    s << QStringLiteral("INSERT INTO accounts VALUES('1010','Arka 2','Asset')")
      << QStringLiteral("INSERT INTO cash_accounts VALUES('1010','cash',1)");
    // The groups cover three states: g0 has no member, g1 is open with p1, g2 is sealed with p2.
    // The member of g2 has to go in before the seal, since a sealed group accepts no more members.
    s << QStringLiteral("INSERT INTO settlement_groups(id,reference) VALUES('g0','bosh'),('g1','hapur'),('g2','mbyllur')")
      << QStringLiteral("INSERT INTO settlement_members VALUES('p1','g1'),('p2','g2')")
      << QStringLiteral("UPDATE settlement_groups SET sealed=1 WHERE id='g2'");
    // The plan pays from 1100 and already has one recorded date, which the history rows try to
    // change and delete.
    s << QStringLiteral("INSERT INTO schedules VALUES('s1','Qiraja','1100','Transfertë','','2024-01-01',NULL,1,0,0,1,10000,1)")
      << QStringLiteral("INSERT INTO schedule_occurrences VALUES('s1','2024-01-01',NULL)");
    testsupport::rawRun(db, s);
}

} // namespace

// Qt Test runs the private slots as test functions. The slots hold no state in the object; what a
// test needs it builds itself or fetches from its data row.
class MoneyTest : public QObject {
    Q_OBJECT
private slots:
    // A slot ending in _data fills the table for the slot of the same name without the suffix,
    // which then runs once per row. Qt pairs them by name, so rename both together.
    void moneyTriggers_data();
    void moneyTriggers();
    void reopeningKeepsRowsAndMendsGuards();
    void signedAddStaysSymmetric_data();
    void signedAddStaysSymmetric();
    void amountTextShowsSignedCents_data();
    void amountTextShowsSignedCents();
    void saveCashAccountRefusesBadInput_data();
    void saveCashAccountRefusesBadInput();
    void saveCashAccountCreatesAccount();
    void saveCashAccountSwitchesActive();
    void cashAccountsCanBeEmpty();
};

// Each row is a single statement run on freshly prepared books. Most refused statements have a
// close neighbour that passes, so a guard that is too strict shows up as well as one that is too
// loose.
void MoneyTest::moneyTriggers_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message"); // empty: the statement passes

    // These are the beginnings of the expected errors. They must match the texts raised by the
    // triggers word for word, since the test compares them as a prefix.
    const QString assembled = QStringLiteral("Assemble entry before posting");
    const QString unbalanced = QStringLiteral("Unbalanced cash entry");
    const QString entries = QStringLiteral("Posted cash entries are immutable");
    const QString lines = QStringLiteral("Posted cash lines are immutable");
    const QString accounts = QStringLiteral("Referenced accounts are immutable");
    const QString allocations = QStringLiteral("Posted allocations are immutable");
    const QString groups = QStringLiteral("Posted settlement groups are immutable");
    const QString history = QStringLiteral("Schedule history is immutable");

    // The last value is the sealed flag. An entry cannot arrive sealed, because its lines could
    // not have been checked yet; the next row differs only in that flag and passes.
    QTest::newRow("insert sealed entry")
        << QStringLiteral("INSERT INTO cash_entries VALUES('n','2024-02-01','income','1000','4000','R','',100,NULL,1)")
        << assembled;
    QTest::newRow("insert unsealed entry")
        << QStringLiteral("INSERT INTO cash_entries VALUES('n','2024-02-01','income','1000','4000','R','',100,NULL,0)")
        << QString();
    // 700 against nothing gives the same message as the 700 against 600 of the next row.
    QTest::newRow("seal entry of one line") << sealCash(QStringLiteral("one")) << unbalanced;
    QTest::newRow("seal unbalanced entry") << sealCash(QStringLiteral("odd")) << unbalanced;
    QTest::newRow("seal balanced entry") << sealCash(QStringLiteral("u1")) << QString();
    QTest::newRow("seal mirrored reversal") << sealCash(QStringLiteral("r1")) << QString();
    QTest::newRow("seal reversal dated before source") << sealCash(QStringLiteral("r2"))
                                                       << QStringLiteral("Invalid reversal");
    // r3 is balanced, so this message proves that sealing also compares the reversal with its
    // source: e3 and r3 carry 5000 on the same side of 1000 instead of cancelling out.
    QTest::newRow("seal reversal not offsetting source") << sealCash(QStringLiteral("r3"))
                                                         << QStringLiteral("Reversal must offset source");
    QTest::newRow("update sealed entry")
        << QStringLiteral("UPDATE cash_entries SET reference='x' WHERE id='e1'") << entries;
    QTest::newRow("delete sealed entry") << QStringLiteral("DELETE FROM cash_entries WHERE id='e1'") << entries;
    QTest::newRow("update unsealed entry")
        << QStringLiteral("UPDATE cash_entries SET reference='x' WHERE id='u1'") << QString();
    QTest::newRow("add line to sealed entry") << cashLine(QStringLiteral("e1"), 2, QStringLiteral("1400"), 1, 0)
                                              << lines;
    // This line brings the entry to 700 against 700, yet it stays open: completing an entry does
    // not seal it.
    QTest::newRow("add line to unsealed entry") << cashLine(QStringLiteral("one"), 1, QStringLiteral("1100"), 0, 700)
                                                << QString();
    // The line comes from the open entry u1, so looking only at its old entry would let it pass;
    // the guard has to look at the new entry too. Position 7 is unused in e1, which holds 0 and 1,
    // so a clash of positions cannot be the cause of the refusal.
    QTest::newRow("move line into sealed entry")
        << QStringLiteral("UPDATE cash_lines SET entry_id='e1',position=7 WHERE entry_id='u1' AND position=0") << lines;
    QTest::newRow("update line of sealed entry")
        << QStringLiteral("UPDATE cash_lines SET description='x' WHERE entry_id='e1' AND position=0") << lines;
    QTest::newRow("delete line of sealed entry")
        << QStringLiteral("DELETE FROM cash_lines WHERE entry_id='e1' AND position=0") << lines;
    QTest::newRow("update line of unsealed entry")
        << QStringLiteral("UPDATE cash_lines SET description='x' WHERE entry_id='u1' AND position=0") << QString();
    QTest::newRow("rename account of a cash line")
        << QStringLiteral("UPDATE accounts SET name='X' WHERE code='4000'") << accounts;
    // In this fixture 6000 appears only in lines of the open entries u1, one and odd. The account
    // is therefore locked as soon as a cash line names it, not first when the entry is sealed.
    QTest::newRow("rename account of an unsealed cash line")
        << QStringLiteral("UPDATE accounts SET name='X' WHERE code='6000'") << accounts;
    QTest::newRow("delete account of a cash line") << QStringLiteral("DELETE FROM accounts WHERE code='4000'")
                                                   << accounts;
    QTest::newRow("rename account without cash lines")
        << QStringLiteral("UPDATE accounts SET name='X' WHERE code='3000'") << QString();
    // 1010 has no cash lines, so the lock on referenced accounts does not apply. What forbids the
    // new type is its row in cash_accounts; 1400 has no such row and may change below.
    QTest::newRow("cash account becomes liability")
        << QStringLiteral("UPDATE accounts SET type='Liability' WHERE code='1010'")
        << QStringLiteral("Cash accounts must remain assets");
    QTest::newRow("cash account stays asset")
        << QStringLiteral("UPDATE accounts SET type='Asset' WHERE code='1010'") << QString();
    QTest::newRow("other asset becomes liability")
        << QStringLiteral("UPDATE accounts SET type='Liability' WHERE code='1400'") << QString();
    // What saveCashAccount fixes: 1000 carries sealed entries, 1100 a plan, 1010 nothing.
    const QString kind = QStringLiteral("Kodi dhe lloji i llogarisë së arkës ose bankës nuk ndryshohen.");
    // Kind and code are fixed from the start, even for the unused 1010, while deletion is refused
    // only for accounts in use. The two rules have separate messages so that a row shows which of
    // them answered.
    const QString inUse = QStringLiteral("Llogaria e arkës ose bankës është në përdorim dhe nuk fshihet.");
    QTest::newRow("used cash account made a bank")
        << QStringLiteral("UPDATE cash_accounts SET kind='bank' WHERE code='1000'") << kind;
    QTest::newRow("unused cash account made a bank")
        << QStringLiteral("UPDATE cash_accounts SET kind='bank' WHERE code='1010'") << kind;
    QTest::newRow("cash account given another code")
        << QStringLiteral("UPDATE cash_accounts SET code='1001' WHERE code='1010'") << kind;
    // Switching off is the way to retire an account that is in use: the row stays for the entries
    // that refer to it.
    QTest::newRow("used cash account switched off")
        << QStringLiteral("UPDATE cash_accounts SET active=0 WHERE code='1000'") << QString();
    QTest::newRow("cash account of entries deleted") << QStringLiteral("DELETE FROM cash_accounts WHERE code='1000'")
                                                     << inUse;
    QTest::newRow("bank account of a plan deleted") << QStringLiteral("DELETE FROM cash_accounts WHERE code='1100'")
                                                    << inUse;
    QTest::newRow("unused cash account deleted") << QStringLiteral("DELETE FROM cash_accounts WHERE code='1010'")
                                                 << QString();
    // With INSERT OR REPLACE, SQLite removes the old row without firing delete triggers unless
    // recursive triggers are on, and no update takes place either. The change of kind must
    // therefore be caught on insert.
    QTest::newRow("used cash account replaced by a bank")
        << QStringLiteral("INSERT OR REPLACE INTO cash_accounts VALUES('1000','bank',1)") << kind;
    // The same replacement with the kind unchanged only sets active to 0 and passes, although 1000
    // is in use and a plain DELETE of it is refused.
    QTest::newRow("used cash account replaced with its kind")
        << QStringLiteral("INSERT OR REPLACE INTO cash_accounts VALUES('1000','cash',0)") << QString();
    // Groups follow the same path as entries: insert open, add members, then seal. Sealing needs
    // at least one member, which g0 lacks and g1 has.
    QTest::newRow("insert sealed settlement group")
        << QStringLiteral("INSERT INTO settlement_groups VALUES('n','R',1)")
        << QStringLiteral("Assemble settlement before posting");
    QTest::newRow("seal empty settlement group")
        << QStringLiteral("UPDATE settlement_groups SET sealed=1 WHERE id='g0'")
        << QStringLiteral("Empty settlement group");
    QTest::newRow("seal settlement group with member")
        << QStringLiteral("UPDATE settlement_groups SET sealed=1 WHERE id='g1'") << QString();
    QTest::newRow("add member to sealed group")
        << QStringLiteral("INSERT INTO settlement_members VALUES('p9','g2')") << allocations;
    QTest::newRow("add member to open group")
        << QStringLiteral("INSERT INTO settlement_members VALUES('p9','g1')") << QString();
    // Membership can only grow. Even in the open group g1 a member can be neither removed nor
    // moved, whereas adding p9 to the same group passes.
    QTest::newRow("delete member of open group")
        << QStringLiteral("DELETE FROM settlement_members WHERE payment_id='p1'") << allocations;
    QTest::newRow("move member to another group")
        << QStringLiteral("UPDATE settlement_members SET group_id='g0' WHERE payment_id='p1'") << allocations;
    QTest::newRow("update sealed group")
        << QStringLiteral("UPDATE settlement_groups SET reference='x' WHERE id='g2'") << groups;
    QTest::newRow("delete sealed group") << QStringLiteral("DELETE FROM settlement_groups WHERE id='g2'") << groups;
    // Unlike its members, the open group itself may still be edited; only sealing fixes its
    // reference.
    QTest::newRow("update open group")
        << QStringLiteral("UPDATE settlement_groups SET reference='x' WHERE id='g1'") << QString();
    // Plan dates can be added, but a recorded one can be neither changed nor deleted. That holds
    // even for filling in the invoice_id that was NULL.
    QTest::newRow("add plan date") << QStringLiteral("INSERT INTO schedule_occurrences VALUES('s1','2024-02-01',NULL)")
                                   << QString();
    QTest::newRow("update plan date")
        << QStringLiteral("UPDATE schedule_occurrences SET invoice_id='x' WHERE schedule_id='s1'") << history;
    QTest::newRow("delete plan date") << QStringLiteral("DELETE FROM schedule_occurrences") << history;
}

// The fixture and the statement go in as raw SQL, past the repository, so a refusal must come from
// the database itself and not from checks in the C++ code.
void MoneyTest::moneyTriggers()
{
    QFETCH(QString, statement);
    QFETCH(QString, message);
    // The repository is opened and closed once before the fixture goes in, so that the triggers
    // are in place and judge the fixture's own inserts and seals too.
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    prepareMoney(company.raw());
    const QString error = company.exec(statement);
    // An empty message stands for success, so the error must be empty as well. Otherwise only the
    // start is compared, which leaves room for text that the database layer appends.
    if (message.isEmpty())
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else
        QVERIFY2(error.startsWith(message), qPrintable(QStringLiteral("got: ") + error));
}

// Every row stays, and every guard altered by another tool is written anew from the
// program's text.
void MoneyTest::reopeningKeepsRowsAndMendsGuards()
{
    testsupport::TempCompany company;
    // A table listed here also needs a row further down, because the count of each must be above
    // zero. With an empty table, the later comparison would prove nothing about kept rows.
    const QStringList tables{
        QStringLiteral("cash_accounts"), QStringLiteral("cash_entries"), QStringLiteral("cash_lines"),
        QStringLiteral("settlement_groups"), QStringLiteral("settlement_members"), QStringLiteral("schedules"),
        QStringLiteral("schedule_allocations"), QStringLiteral("schedule_occurrences"),
        QStringLiteral("bank_statement"), QStringLiteral("bank_matches"), QStringLiteral("cash_bank_matches"),
        QStringLiteral("warehouses"), QStringLiteral("stock_movements"), QStringLiteral("invoice_stock_events"),
        QStringLiteral("invoice_returns"), QStringLiteral("invoice_return_lines")};
    QSqlDatabase db = company.raw();
    testsupport::rawRun(db, {testsupport::paymentTable()});
    {
        InvoiceRepository store(company.path());
        // The till is switched off on purpose. If reopening wrote the default accounts again, the
        // row count could stay the same while the flag went back to 1; the check of active near
        // the end catches that.
        store.saveCashAccount({QStringLiteral("1000"), QStringLiteral("Arka"), QStringLiteral("cash"), false});
    }
    // One consistent row set: the opening's foreign key check must still pass.
    testsupport::rawRun(db, sealedIncome(QStringLiteral("e1")));
    // The sale comes first because the payment, the stock event and the return below all refer to
    // inv.
    testsupport::rawRun(db, testsupport::postedSale(QStringLiteral("inv"), QStringLiteral("2024-01-02"), 1200));
    // The order follows the references: p1 before its membership, the member before the seal, B1
    // before its matches, item and warehouse before the movement, and the event before the return
    // and its line. New rows should keep to this order.
    testsupport::rawRun(db, {
        QStringLiteral("INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,"
                       "liability_account) VALUES('p1','inv','2024-01-02','',500,'1100','1200')"),
        QStringLiteral("INSERT INTO settlement_groups(id,reference) VALUES('g1','R')"),
        QStringLiteral("INSERT INTO settlement_members VALUES('p1','g1')"),
        QStringLiteral("UPDATE settlement_groups SET sealed=1"),
        QStringLiteral("INSERT INTO schedules VALUES('s1','Qiraja','1100','Transfertë','','2024-01-01',NULL,1,0,0,1,10000,1)"),
        QStringLiteral("INSERT INTO schedule_occurrences VALUES('s1','2024-01-01',NULL)"),
        QStringLiteral("INSERT INTO schedule_allocations VALUES('s1',0,'6000','Qira',10000)"),
        QStringLiteral("INSERT INTO bank_statement VALUES('B1','2024-01-02','',500,'1100')"),
        QStringLiteral("INSERT INTO bank_matches VALUES('B1','p1')"),
        QStringLiteral("INSERT INTO cash_bank_matches VALUES('B1','e1','1100')"),
        QStringLiteral("INSERT INTO items(id,code,name,unit,kind,purchase_price,sale_price,vat,active) "
                       "VALUES('i1','P1','Produkt','copë','Produkt',0,0,0,1)"),
        QStringLiteral("INSERT INTO warehouses VALUES('w1','W1','Qendra')"),
        QStringLiteral("INSERT INTO stock_movements VALUES(1,'o','i1','w1','opening','2024-01-01','',1000,100,1000,100)"),
        QStringLiteral("INSERT INTO invoice_stock_events VALUES('ev','inv','w1','2024-01-02',100,NULL)"),
        QStringLiteral("INSERT INTO invoice_returns VALUES('rt','inv','ev','2024-01-03','',0,0,0)"),
        QStringLiteral("INSERT INTO invoice_return_lines VALUES('rt',0,1000)"),
    });
    // The counts are taken before the second opening and compared table by table afterwards, so a
    // failure names the table that lost or gained rows.
    std::map<QString, int> counts;
    for (const QString &table : tables) {
        QSqlQuery count(db);
        QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && count.next());
        counts[table] = count.value(0).toInt();
        QVERIFY2(counts[table] > 0, qPrintable(table));
    }

    // Mark the triggers of these schemas so that a re-creation shows.
    QStringList marked;
    // Triggers are picked by the table they sit on, or by name. The named ones are found whatever
    // their table is, so a trigger on a table outside the list has to be added by name to be
    // covered.
    const QString mine = QStringLiteral(
        "SELECT name,sql FROM sqlite_schema WHERE type='trigger' AND (tbl_name IN ('%1') OR name IN ("
        "'cash_account_UPDATE','cash_account_DELETE','cash_account_type','stock_item_unit_lock',"
        "'ledger_invoice_stock_reversal_guard','stock_account_lock_UPDATE','stock_account_lock_DELETE',"
        "'return_blocks_invoice_reversal','return_settlement_guard','settlement_validate_direction'))")
                             .arg(tables.join(QStringLiteral("','")));
    {
        QSqlQuery triggers(db);
        QVERIFY(triggers.exec(mine));
        QStringList statements;
        while (triggers.next()) {
            marked << triggers.value(0).toString();
            QString sql = triggers.value(1).toString();
            sql.replace(sql.indexOf(QStringLiteral(" BEGIN ")), 7, QStringLiteral(" BEGIN /*kept*/ "));
            // The drop goes before the altered text, since a trigger of the same name cannot be
            // created while the old one exists.
            statements << QStringLiteral("DROP TRIGGER ") + triggers.value(0).toString() << sql;
        }
        // The statements are only collected while reading and run after the query has ended,
        // because they change the very schema table that the query reads.
        triggers.finish();
        testsupport::rawRun(db, statements);
    }
    // One name each from the cash, bank, stock and return guards. Without these checks a query
    // that found nothing would leave marked empty, and the final comparison would pass with 0
    // equal to 0.
    QVERIFY(marked.contains(QStringLiteral("cash_seal")));
    QVERIFY(marked.contains(QStringLiteral("bank_match_guard")));
    QVERIFY(marked.contains(QStringLiteral("stock_position_guard")));
    QVERIFY(marked.contains(QStringLiteral("return_settlement_guard")));

    { InvoiceRepository store(company.path()); }
    for (const QString &table : tables) {
        QSqlQuery count(db);
        QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && count.next());
        QVERIFY2(count.value(0).toInt() == counts[table], qPrintable(table));
    }
    // Counting rows cannot show a changed value, so the flag set to false before the reopening is
    // read back separately.
    QSqlQuery till(db);
    QVERIFY(till.exec(QStringLiteral("SELECT active FROM cash_accounts WHERE code='1000'")) && till.next());
    QCOMPARE(till.value(0).toInt(), 0);

    QSqlQuery triggers(db);
    QVERIFY(triggers.exec(mine));
    // The loop can only judge triggers that still exist. Counting them and comparing with marked
    // also catches one that was dropped and not created again.
    int seen = 0;
    while (triggers.next()) {
        const QString name = triggers.value(0).toString();
        // Triggers that were not marked never carried the comment, so they say nothing about
        // re-creation and must not add to the count.
        if (!marked.contains(name))
            continue;
        ++seen;
        QVERIFY2(!triggers.value(1).toString().contains(QStringLiteral("/*kept*/")), qPrintable(name));
    }
    QCOMPARE(seen, marked.size());
}

// The allowed range runs from -maxValue to maxValue for operands and sum alike. In rows that
// overflow, the sum column is only a filler and is not compared.
void MoneyTest::signedAddStaysSymmetric_data()
{
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<qint64>("sum");
    QTest::addColumn<bool>("overflow");
    QTest::newRow("small") << qint64(5) << qint64(-7) << qint64(-2) << false;
    QTest::newRow("highest plus one") << maxValue << qint64(1) << qint64(0) << true;
    // The result would be minValue, which qint64 can still hold. It is refused all the same, so
    // testing only for overflow of the type would not be enough.
    QTest::newRow("lowest symmetric minus one") << -maxValue << qint64(-1) << qint64(0) << true;
    QTest::newRow("lowest symmetric plus zero") << -maxValue << qint64(0) << -maxValue << false;
    QTest::newRow("highest reached") << maxValue - 1 << qint64(1) << maxValue << false;
    // Adding zero overflows nothing; the operand itself is outside the symmetric range and is
    // refused for that.
    QTest::newRow("lowest value plus zero") << minValue << qint64(0) << qint64(0) << true;
    QTest::newRow("both lowest") << minValue << minValue << qint64(0) << true;
    QTest::newRow("opposite extremes") << maxValue << -maxValue << qint64(0) << false;
}

void MoneyTest::signedAddStaysSymmetric()
{
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(qint64, sum);
    QFETCH(bool, overflow);
    // The lambda writes the sum into result by reference, while outcome turns the way the call
    // ended into text: "ok", or the kind of exception with its message.
    qint64 result = 0;
    const QString how = testsupport::outcome([&] { result = signedAdd(a, b); });
    if (overflow) {
        QCOMPARE(how, QStringLiteral("overflow_error: Shuma tejkalon kufirin."));
    } else {
        QCOMPARE(how, QStringLiteral("ok"));
        QCOMPARE(result, sum);
    }
}

void MoneyTest::amountTextShowsSignedCents_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("text"); // empty: refused
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0.00");
    QTest::newRow("one cent") << qint64(5) << QStringLiteral("0.05");
    // Whole division gives -5 / 100 = 0, which has lost the sign. The minus must therefore be
    // taken from the cents and not from the whole part, or this would read 0.05.
    QTest::newRow("minus five cents") << qint64(-5) << QStringLiteral("-0.05");
    QTest::newRow("minus one cent") << qint64(-1) << QStringLiteral("-0.01");
    QTest::newRow("minus one lek") << qint64(-100) << QStringLiteral("-1.00");
    QTest::newRow("no grouping") << qint64(123456) << QStringLiteral("1234.56");
    QTest::newRow("highest") << maxValue << QStringLiteral("92233720368547758.07");
    QTest::newRow("lowest symmetric") << -maxValue << QStringLiteral("-92233720368547758.07");
    // minValue cannot be negated within qint64, as its magnitude is maxValue + 1. It is refused,
    // while -maxValue one row above is still shown in full.
    QTest::newRow("lowest value") << minValue << QString();
}

void MoneyTest::amountTextShowsSignedCents()
{
    QFETCH(qint64, cents);
    QFETCH(QString, text);
    QString shown;
    const QString how = testsupport::outcome([&] { shown = amountText(cents); });
    // An empty text cannot be a real amount, as even zero gives 0.00, so it can mark the refused
    // row.
    if (text.isEmpty()) {
        QCOMPARE(how, QStringLiteral("invalid_argument: Invalid decimal value"));
    } else {
        QCOMPARE(how, QStringLiteral("ok"));
        QCOMPARE(shown, text);
    }
}

void MoneyTest::saveCashAccountRefusesBadInput_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    // Three kinds of refusal are kept apart: input that is malformed in itself, a code already
    // taken for something else, and an existing account that does not fit the given name or role.
    const QString input = QStringLiteral("Kontrolloni kodin, emrin dhe llojin e llogarisë.");
    const QString taken = QStringLiteral("Ky kod është përdorur për një llogari tjetër. Zgjidhni kod të ri.");
    const QString other = QStringLiteral("Përdorni kod të ri ose emrin e llogarisë ekzistuese aktive.");
    // The code is not trimmed, in contrast to the name, which saveCashAccountCreatesAccount passes
    // with blanks around it and gets back without them.
    QTest::newRow("code with trailing blank") << QStringLiteral("1010 ") << QStringLiteral("Arka 2")
                                              << QStringLiteral("cash") << input;
    QTest::newRow("lower case code") << QStringLiteral("ab1") << QStringLiteral("Arka 2") << QStringLiteral("cash")
                                     << input;
    QTest::newRow("code of 21 characters") << QString(21, QLatin1Char('1')) << QStringLiteral("Arka 2")
                                           << QStringLiteral("cash") << input;
    QTest::newRow("blank name") << QStringLiteral("1010") << QStringLiteral("   ") << QStringLiteral("cash") << input;
    // The name has 1 + 249 + 1 = 251 characters and would be 249 after trimming. The refusal shows
    // that the length is judged with the blanks included.
    QTest::newRow("name of 251 characters before trimming")
        << QStringLiteral("1010") << QStringLiteral(" ") + QString(249, QLatin1Char('a')) + QStringLiteral(" ")
        << QStringLiteral("cash") << input;
    QTest::newRow("kind in capitals") << QStringLiteral("1010") << QStringLiteral("Arka 2") << QStringLiteral("Bank")
                                      << input;
    // Code and name are those of the existing till, so the kind alone causes the refusal. Two rows
    // below it is the other way round: the kind fits and the name differs.
    QTest::newRow("till as bank") << QStringLiteral("1000") << QStringLiteral("Arka") << QStringLiteral("bank")
                                  << taken;
    QTest::newRow("receivables are no cash account") << QStringLiteral("1200") << QStringLiteral("Klientë")
                                                     << QStringLiteral("bank") << taken;
    QTest::newRow("till under another name") << QStringLiteral("1000") << QStringLiteral("Kasa")
                                             << QStringLiteral("cash") << other;
    QTest::newRow("equity account") << QStringLiteral("3000") << QStringLiteral("Kapitali")
                                    << QStringLiteral("cash") << other;
    QTest::newRow("liability account") << QStringLiteral("2100") << QStringLiteral("Detyrime ndaj furnitorëve")
                                       << QStringLiteral("bank") << other;
}

void MoneyTest::saveCashAccountRefusesBadInput()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Both the chart and the list of cash accounts are counted, as saving a new one writes to
    // both. A refusal must leave neither half behind; passing true includes inactive accounts, so
    // one stored as switched off would be noticed too.
    const auto chart = store.accounts().size();
    const auto before = store.cashAccounts(true).size();
    QCOMPARE(testsupport::refusal([&] { store.saveCashAccount({code, name, kind, true}); }),
             QStringLiteral("invalid_argument: ") + message);
    QCOMPARE(store.accounts().size(), chart);
    QCOMPARE(store.cashAccounts(true).size(), before);
}

// One call must produce two things: an account of type Asset in the chart, a type the caller never
// states, and the matching cash account with its kind and active flag.
void MoneyTest::saveCashAccountCreatesAccount()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    store.saveCashAccount({QStringLiteral("1010"), QStringLiteral("  Arka 2  "), QStringLiteral("cash"), true});
    bool found = false;
    for (const Account &account : store.accounts())
        if (account.code == QStringLiteral("1010")) {
            found = true;
            QCOMPARE(account.name, QStringLiteral("Arka 2"));
            QCOMPARE(account.type, QStringLiteral("Asset"));
        }
    QVERIFY(found);
    const auto accounts = store.cashAccounts(false);
    // A new company starts with 1000 and 1100, so the third is the one just saved. It is expected
    // at index 1, where its code 1010 falls between the other two.
    QCOMPARE(accounts.size(), std::size_t(3));
    QCOMPARE(accounts[1].code, QStringLiteral("1010"));
    QCOMPARE(accounts[1].name, QStringLiteral("Arka 2"));
    QCOMPARE(accounts[1].kind, QStringLiteral("cash"));
    QVERIFY(accounts[1].active);

    // Saving it again with the same data changes nothing; the name is recognised trimmed.
    store.saveCashAccount({QStringLiteral("1010"), QStringLiteral("Arka 2 "), QStringLiteral("cash"), true});
    QCOMPARE(store.cashAccounts(false).size(), std::size_t(3));
    // The neighbours are checked as well, to show that the repeated save neither renamed nor
    // displaced them.
    QCOMPARE(store.cashAccounts(false)[0].name, QStringLiteral("Arka"));
    QCOMPARE(store.cashAccounts(false)[2].name, QStringLiteral("Banka"));
}

void MoneyTest::saveCashAccountSwitchesActive()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Code, name and kind repeat the stored values, since a different name or kind would be
    // refused. Only the flag differs, which makes this call a switch and not a new account.
    store.saveCashAccount({QStringLiteral("1000"), QStringLiteral("Arka"), QStringLiteral("cash"), false});
    auto active = store.cashAccounts(false);
    QCOMPARE(active.size(), std::size_t(1));
    QCOMPARE(active[0].code, QStringLiteral("1100"));
    // Passing true also returns accounts that are switched off. The till must still be there with
    // its kind, merely inactive.
    auto all = store.cashAccounts(true);
    QCOMPARE(all.size(), std::size_t(2));
    QCOMPARE(all[0].code, QStringLiteral("1000"));
    QVERIFY(!all[0].active);
    QCOMPARE(all[0].kind, QStringLiteral("cash"));

    store.saveCashAccount({QStringLiteral("1000"), QStringLiteral("Arka"), QStringLiteral("cash"), true});
    QCOMPARE(store.cashAccounts(false).size(), std::size_t(2));
}

// No rule demands that one cash account stays active. Callers of cashAccounts(false) must
// therefore cope with an empty list, although both accounts still exist.
void MoneyTest::cashAccountsCanBeEmpty()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    store.saveCashAccount({QStringLiteral("1000"), QStringLiteral("Arka"), QStringLiteral("cash"), false});
    store.saveCashAccount({QStringLiteral("1100"), QStringLiteral("Banka"), QStringLiteral("bank"), false});
    QVERIFY(store.cashAccounts(false).empty());
    QCOMPARE(store.cashAccounts(true).size(), std::size_t(2));
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc result has to be included here,
// after the definition; without it the meta-object code would be missing at link time.
VELTORA_TEST(MoneyTest)
#include "money_test.moc"
