#include "store/file_check.h"
#include "store/invoice_repository.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlQuery>
#include <QTest>

using testsupport::TempCompany;

// The check of every link that the background check, the migration and the copies use
// finds what SQLite's own "PRAGMA foreign_key_check" finds, on the books' links and on
// links of kinds it leaves to that check.
class LinksTest : public QObject {
    Q_OBJECT
private slots:
    void brokenLinkFindsWhatSqliteFinds_data();
    void brokenLinkFindsWhatSqliteFinds();
};

void LinksTest::brokenLinkFindsWhatSqliteFinds_data()
{
    QTest::addColumn<QStringList>("statements"); // run past the program, foreign keys off
    QTest::addColumn<QString>("table");          // the table named; empty: every link holds
    const QString invoice = "INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at) "
                            "VALUES('inv-1','B-1','Alfa','2026-01-05','2026-01-05',100,'t')";
    const QString line = "INSERT INTO invoice_lines(invoice_id,position,description,quantity,unit_price,discount,vat) "
                         "VALUES('%1',%2,'Mall',1000,100,0,0)";
    QTest::newRow("a sound book, links left empty included")
        << QStringList{invoice, line.arg("inv-1").arg(0), line.arg("inv-1").arg(1)} << QString();
    QTest::newRow("a line of no invoice") << QStringList{invoice, line.arg("inv-1").arg(0), line.arg("inv-2").arg(0)}
                                          << "invoice_lines";
    // Told apart byte for byte, as the parent's key compares them.
    QTest::newRow("a key in other letter case") << QStringList{invoice, line.arg("INV-1").arg(0)} << "invoice_lines";
    QTest::newRow("a key with a trailing space") << QStringList{invoice, line.arg("inv-1 ").arg(0)} << "invoice_lines";
    QTest::newRow("a journal line on no account")
        << QStringList{invoice,
                       "INSERT INTO journal_entries(id,invoice_id,date,description,kind) "
                       "VALUES('e-1','inv-1','2026-01-05','x','purchase')",
                       "INSERT INTO journal_lines(entry_id,position,account,debit,credit) VALUES('e-1',0,'9999',100,0)"}
        << "journal_lines";
    // Links of other kinds are left to SQLite's own check.
    QTest::newRow("a number pointing to a text key")
        << QStringList{invoice, "CREATE TABLE notes(ref INTEGER REFERENCES invoices(id))", "INSERT INTO notes VALUES(5)"}
        << "notes";
    QTest::newRow("a link of two columns")
        << QStringList{"CREATE TABLE pairs(a TEXT, b TEXT, PRIMARY KEY(a,b))",
                       "CREATE TABLE uses(a TEXT, b TEXT, FOREIGN KEY(a,b) REFERENCES pairs(a,b))",
                       "INSERT INTO pairs VALUES('x','y')", "INSERT INTO uses VALUES('x','z')"}
        << "uses";
    QTest::newRow("a link to a table that is gone")
        << QStringList{"CREATE TABLE orphans(ref TEXT REFERENCES gone(id))", "INSERT INTO orphans VALUES('a')"}
        << "orphans";
}

void LinksTest::brokenLinkFindsWhatSqliteFinds()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, table);
    TempCompany company;
    { InvoiceRepository store(company.path()); }
    QCOMPARE(company.exec("PRAGMA foreign_keys = OFF"), QString());
    for (const QString &statement : statements)
        QCOMPARE(company.exec(statement), QString());
    const std::optional<QString> found = storesql::brokenLink(company.raw());
    QCOMPARE(found.value_or(QString()), table);
    const QString sqlite = testsupport::scalarText(company.raw(), "PRAGMA foreign_key_check");
    QCOMPARE(sqlite == "<no row>" ? QString() : sqlite, table);
}

VELTORA_TEST(LinksTest)
#include "links_test.moc"
