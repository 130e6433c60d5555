#include "store/invoice_repository.h"
#include "support/journal_text.h"
#include "support/outcome.h"
#include "support/raw_books.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QTest>
#include <map>

using testsupport::cashEntry;
using testsupport::cashLine;
using testsupport::payment;
using testsupport::sealCash;

namespace {

// A purchase P and a sale S of 1 March; on 5 March a payment, a receipt and a transfer
// from the till to the bank, written so that their ids sort otherwise than they were
// written; on 6 March a sealed group of two payments, on 7 March a payment of a group
// still under assembly; statement matches on the bank for the receipt, the transfer and
// the sealed group.
QStringList books()
{
    QStringList s;
    s << testsupport::postedPurchase("P", "2024-03-01", 12000) << testsupport::postedSale("S", "2024-03-01", 24000);
    s << payment("p-9", "P", "2024-03-05", "Pagesa P", 5000, "1100", "2100")
      << payment("p-1", "S", "2024-03-05", "Arkëtim S", 8000, "1100", "1200")
      << cashEntry("t1", "2024-03-05", "transfer", "1000", "1100", "Depozitim", "", 3000)
      << cashLine("t1", 0, "1000", 0, 3000) << cashLine("t1", 1, "1100", 3000, 0) << sealCash("t1");
    s << payment("gp1", "P", "2024-03-06", "Grupi A", 1000, "1100", "2100")
      << payment("gp2", "P", "2024-03-06", "Grupi B", 2000, "1100", "2100")
      << "INSERT INTO settlement_groups(id,reference) VALUES('g1','Transfertë grupi')"
      << "INSERT INTO settlement_members VALUES('gp1','g1'),('gp2','g1')"
      << "UPDATE settlement_groups SET sealed=1 WHERE id='g1'";
    s << payment("gp3", "P", "2024-03-07", "Pa mbyllur", 500, "1100", "2100")
      << "INSERT INTO settlement_groups(id,reference) VALUES('g2','Në ndërtim')"
      << "INSERT INTO settlement_members VALUES('gp3','g2')";
    s << "INSERT INTO bank_statement VALUES('B1','2024-03-05','',8000,'1100'),('B2','2024-03-05','',3000,'1100'),"
         "('B3','2024-03-06','',-3000,'1100')"
      << "INSERT INTO bank_matches VALUES('B1','p-1')"
      << "INSERT INTO cash_bank_matches VALUES('B2','t1','1100'),('B3','g1','1100')";
    return s;
}

// Beside books(): the goods accounts and a warehouse, a cash sale K posted on the bank
// with a return (credit note and cost), a sale V on the bank posted and reversed, and a
// bank charge.
QStringList cashSaleAndReturn()
{
    return {
        "INSERT INTO accounts(code,name,type) VALUES('6010','Kosto e mallrave të shitura','Expense')",
        "INSERT INTO warehouses(id,code,name) VALUES('w1','M1','Magazina')",
        "INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,direction) "
        "VALUES('K','NR-K','Klienti','2024-03-02','2024-03-02',12000,'2024-03-02T00:00:00','sale'),"
        "('V','NR-V','Klienti','2024-03-02','2024-03-02',6000,'2024-03-02T00:00:00','sale')",
        "INSERT INTO journal_entries(id,invoice_id,date,description,kind) "
        "VALUES('K-post','K','2024-03-02','Shitje','purchase'),('V-post','V','2024-03-02','Shitje','purchase')",
        testsupport::journalLine("K-post", 0, "1100", 12000, 0), testsupport::journalLine("K-post", 1, "4000", 0, 10000),
        testsupport::journalLine("K-post", 2, "2200", 0, 2000), testsupport::seal("K-post"),
        testsupport::journalLine("V-post", 0, "1100", 6000, 0), testsupport::journalLine("V-post", 1, "4000", 0, 6000),
        testsupport::seal("V-post"),
        "INSERT INTO journal_entries(id,invoice_id,date,description,kind,reversal_of) "
        "VALUES('V-rev','V','2024-03-04','Stornim','reversal','V-post')",
        testsupport::journalLine("V-rev", 0, "1100", 0, 6000), testsupport::journalLine("V-rev", 1, "4000", 6000, 0),
        testsupport::seal("V-rev"),
        "INSERT INTO invoice_stock_events(id,invoice_id,warehouse_id,date,value,reversal_of) "
        "VALUES('evK','K','w1','2024-03-02',2500,NULL)",
        "INSERT INTO invoice_returns VALUES('rK','K','evK','2024-03-06','Kthim',1000,200,400)",
        cashEntry("c-bank", "2024-03-05", "expense", "1100", "6000", "Komision", "Banka", 1500),
        cashLine("c-bank", 1, "6000", 1500, 0), cashLine("c-bank", 0, "1100", 0, 1500), sealCash("c-bank"),
    };
}

} // namespace

class RegisterTest : public QObject {
    Q_OBJECT
private slots:
    void registerListsEveryMovement_data();
    void registerListsEveryMovement();
    void readingThePartEqualsReadingTheWhole();
    void matchingChecksTheRowTheRegisterShows();
};

void RegisterTest::registerListsEveryMovement_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("bank") << "1100" << QStringList{
        "2024-03-05 p-1 'NR-S' \"Arkëtim S\" inv=S receipt 8000 8000 matched [1100 8000/0, 1200 0/8000]",
        "2024-03-05 p-9 'NR-P' \"Pagesa P\" inv=P payment -5000 3000 open [1100 0/5000, 2100 5000/0]",
        "2024-03-05 t1 'Depozitim' \"Depozitim / \" inv= transfer 3000 6000 matched [1000 0/3000, 1100 3000/0]",
        "2024-03-06 g1 'Transfertë grupi' \"Grupi A\" inv= payment -3000 3000 matched [1100 0/3000, 2100 3000/0]",
        "2024-03-07 gp3 'NR-P' \"Pa mbyllur\" inv=P payment -500 2500 open [1100 0/500, 2100 500/0]",
    };
    // The transfer with the opposite amount, matched on the bank's statement.
    QTest::newRow("till") << "1000" << QStringList{
        "2024-03-05 t1 'Depozitim' \"Depozitim / \" inv= transfer -3000 -3000 matched [1000 0/3000, 1100 3000/0]",
    };
    QTest::newRow("payables") << "2100" << QStringList{
        "2024-03-01 P-post 'NR-P' \"Blerje\" inv=P purchase -12000 -12000 open [1400 2000/0, 2100 0/12000, 6000 10000/0]",
        "2024-03-05 p-9 'NR-P' \"Pagesa P\" inv=P payment 5000 -7000 open [1100 0/5000, 2100 5000/0]",
        "2024-03-06 g1 'Transfertë grupi' \"Grupi A\" inv= payment 3000 -4000 matched [1100 0/3000, 2100 3000/0]",
        "2024-03-07 gp3 'NR-P' \"Pa mbyllur\" inv=P payment 500 -3500 open [1100 0/500, 2100 500/0]",
    };
    QTest::newRow("unknown code") << "9999" << QStringList{};
    QTest::newRow("empty code") << "" << QStringList{};
    QTest::newRow("code with a blank") << "1100 " << QStringList{};
}

void RegisterTest::registerListsEveryMovement()
{
    QFETCH(QString, code);
    QFETCH(QStringList, rows);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    testsupport::rawRun(company.raw(), books());
    QCOMPARE(testsupport::registerText(store.accountRegister(code)), rows);
}

// The register reads only the journals with a line on its code; over the whole journal
// list it must give the very same rows, for every code of a book with every source.
void RegisterTest::readingThePartEqualsReadingTheWhole()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    testsupport::rawRun(company.raw(), books());
    testsupport::rawRun(company.raw(), cashSaleAndReturn());
    testsupport::rawRun(company.raw(), {
        "INSERT INTO invoice_stock_events(id,invoice_id,warehouse_id,date,value,reversal_of) "
        "VALUES('evS','S','w1','2024-03-02',2500,NULL)",
        cashEntry("c-exp", "2024-03-05", "expense", "1000", "6000", "Qira", "Pronari", 1500),
        cashLine("c-exp", 1, "6000", 1500, 0), cashLine("c-exp", 0, "1000", 0, 1500), sealCash("c-exp"),
    });
    const std::vector<JournalEntry> whole = store.journals();
    for (const Account &account : store.accounts())
        QCOMPARE(testsupport::registerText(store.accountRegister(account.code)), testsupport::registerText(store.accountRegister(account.code, whole)));
    // Both sales' cost of goods and the return cost reach the registers of their two accounts.
    QCOMPARE(store.accountRegister("6010").size(), std::size_t(3));
    QCOMPARE(store.accountRegister("1300").size(), std::size_t(3));
}

// A statement line matches what the bank's register shows under the source's id, and only
// that, although the match reads only the entries folded under the id. Every id of the
// journal list is tried, beside the books' own rows: a cash sale and a sale on the bank
// whose posting is reversed, and a return with its cost on the cash sale.
void RegisterTest::matchingChecksTheRowTheRegisterShows()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    testsupport::rawRun(company.raw(), books());
    testsupport::rawRun(company.raw(), cashSaleAndReturn());

    std::map<QString, RegisterRow> shown;
    for (const RegisterRow &row : store.accountRegister("1100"))
        shown[row.id] = row;
    QVERIFY(shown.count("rK") && shown.count("V-rev") && shown.count("K-post") && shown.count("g1"));
    // An id that is no row is tried with its entry's own movement on the bank (1 without one).
    std::map<QString, qint64> own = {{"g1", 1}, {"g2", 1}, {"nothing", 1}, {"rK-cost", 1}};
    for (const JournalEntry &entry : store.journals()) {
        qint64 &movement = own.emplace(entry.id, 0).first->second;
        for (const accounting::JournalLine &line : entry.lines)
            if (line.account == "1100")
                movement += line.debit - line.credit;
    }
    int line = 0;
    for (const auto &[id, movement] : own) {
        const auto row = shown.find(id);
        const qint64 amount = row != shown.end() ? row->second.amount : movement != 0 ? movement : 1;
        const QString expected = row == shown.end() || row->second.matched
                                     ? QStringLiteral("runtime_error: Shuma ose llogaria nuk përputhet.")
                                     : QStringLiteral("ok");
        for (const qint64 tried : {amount, amount + 1}) {
            const QString reference = QStringLiteral("L%1").arg(++line);
            store.importBankStatement({{reference, QDate(2024, 3, 8), QString(), tried, QString(), "1100"}});
            const QString how = testsupport::outcome([&] { store.matchBankLine(reference, id); });
            QCOMPARE(how + " " + id, (tried == amount ? expected : "runtime_error: Shuma ose llogaria nuk përputhet.") + " " + id);
            if (how == QLatin1String("ok"))
                store.unmatchBankLine(reference, id);
        }
    }
}

VELTORA_TEST(RegisterTest)
#include "register_test.moc"
