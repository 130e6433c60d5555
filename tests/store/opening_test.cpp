/*
 * Checks what opening a book does to its file: a new or older file gets the current schema and
 * stamps, while a damaged, foreign or newer one is refused and stays as it was. Many tests let a
 * store create the book, change the file through the raw connection of TempCompany, and open it
 * again. Refusals are compared by their text, files by their bytes or rows. The named Qt
 * connections, shared by the whole process, are counted before and after, so a refused opening
 * that leaves one behind shows. The last two pairs go to SQLite directly, for the unique indexes
 * and their errors.
 */
#include "store/invoice_repository.h"
#include "store/sql_support.h"
#include "support/outcome.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QRandomGenerator>
#include <QUuid>
#include <functional>
#include <memory>

using testsupport::scalar;
using testsupport::snapshot;
using testsupport::TempCompany;

namespace {

// A change made to a book's file before it is opened again.
using Damage = std::function<void(TempCompany &)>;

// The fixed seed gives the same bytes on each run, so a failure can be repeated. The array may
// start uninitialized because the loop sets each of its bytes, to values from 0 to 255.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

// Lets the function type stand in a test data column and come back through QFETCH. The macro has
// to be at global scope, so it follows the namespace that defines Damage.
Q_DECLARE_METATYPE(Damage)

class OpeningTest : public QObject {
    Q_OBJECT
private slots:
    void newFileIsStamped();
    void newFileHasEveryTable();
    void reopeningChangesOnlyTheStamps();
    void newerVersionIsRefusedUntouched();
    void brokenForeignKeyKeepsOldSchema();
    void unusableFileIsRefusedUntouched_data();
    void unusableFileIsRefusedUntouched();
    void foreignFileIsRefusedUntouched_data();
    void foreignFileIsRefusedUntouched();
    void unsoundFileIsNeverWritten_data();
    void unsoundFileIsNeverWritten();
    void memoryBookIsFreshEachTime();
    void twoStoresShareOneFile();
    void checkedMapsFiscalIndexClash_data();
    void checkedMapsFiscalIndexClash();
    void uniqueIndexesGuardRegisters_data();
    void uniqueIndexesGuardRegisters();
};

void OpeningTest::newFileIsStamped()
{
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    QSqlQuery query(company.raw());
    QVERIFY(query.exec("PRAGMA user_version"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 17);
    QVERIFY(query.exec("PRAGMA application_id"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toLongLong(), 1447382100LL);
}

void OpeningTest::newFileHasEveryTable()
{
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    // The base tables, then one table of each schema the opening runs.
    const QStringList tables = {"invoices", "invoice_lines", "suppliers", "customers", "items",
                                "accounts", "journal_entries", "journal_lines", "cash_accounts",
                                "payment_entries", "stock_movements", "invoice_returns", "bank_statement",
                                "company_profile", "invoice_duplicate_reviews", "purchase_vat_reviews"};
    for (const QString &table : tables)
        QVERIFY2(scalar(company.raw(), "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='"
                                           + table + "'").toInt() == 1,
                 qPrintable("missing table " + table));
    // Looked up by name, since a lost index gives no error of its own: a table without its unique
    // index simply takes the duplicates.
    const QStringList indexes = {"suppliers_nipt", "customers_nipt", "items_barcode", "journal_one_purchase",
                                 "journal_entries_invoice", "journal_lines_account"};
    for (const QString &index : indexes)
        QVERIFY2(scalar(company.raw(), "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='"
                                           + index + "'").toInt() == 1,
                 qPrintable("missing index " + index));
    QVERIFY(storesql::hasColumn(company.raw(), "invoices", "revision"));
    QVERIFY(storesql::hasColumn(company.raw(), "invoices", "direction"));
}

void OpeningTest::reopeningChangesOnlyTheStamps()
{
    testsupport::TempCompany company;
    {
        // Rows of its own beside the accounts a new book brings, so the snapshot would show an
        // opening that resets or refills these tables.
        InvoiceRepository store(company.path());
        store.addAccount(Account{"7000", "Të tjera", "Expense"});
        Supplier party;
        party.code = "F-1";
        party.name = "Alfa";
        store.saveSupplier(party, false);
    }
    const QStringList tables = {"accounts", "suppliers", "customers", "items"};
    const QString before = snapshot(company.raw(), tables);
    // Version 9 is below 17, so the next opening takes the book for an older one although its
    // schema is already current; the data must come out the same.
    QVERIFY(company.exec("PRAGMA user_version = 9").isEmpty());
    QVERIFY(company.exec("PRAGMA application_id = 0").isEmpty()); // as written before the stamp
    { InvoiceRepository store(company.path()); }
    QCOMPARE(snapshot(company.raw(), tables), before);
    QCOMPARE(scalar(company.raw(), "PRAGMA user_version").toInt(), 17);
    QCOMPARE(scalar(company.raw(), "PRAGMA application_id").toLongLong(), 1447382100LL);
}

void OpeningTest::newerVersionIsRefusedUntouched()
{
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    QVERIFY(company.exec("CREATE TABLE future (x)").isEmpty());
    // One above the 17 that this program writes, so the lowest version that must be refused. The
    // extra table goes in before the bytes are read, so it belongs to the state that has to
    // survive.
    QVERIFY(company.exec("PRAGMA user_version = 18").isEmpty());
    const QByteArray before = fileBytes(company.path());
    // An unreadable file gives an empty array too, and two of those would compare equal below.
    QVERIFY(!before.isEmpty());
    // The raw connection used above is already among the names, so the count after the refusal
    // must be the same number; one more would be a connection the failed constructor left behind.
    const int connections = QSqlDatabase::connectionNames().size();
    QCOMPARE(testsupport::refusal([&] { InvoiceRepository store(company.path()); }),
             QString("runtime_error: Kjo bazë të dhënash kërkon një version më të ri të Veltora."));
    QCOMPARE(QSqlDatabase::connectionNames().size(), connections);
    QVERIFY2(fileBytes(company.path()) == before, "the refused file changed");
}

void OpeningTest::brokenForeignKeyKeepsOldSchema()
{
    testsupport::TempCompany company;
    // The setting holds for this connection alone and is needed for the orphan line below, which
    // SQLite would otherwise refuse.
    QVERIFY(company.exec("PRAGMA foreign_keys = OFF").isEmpty());
    QVERIFY(company.exec("CREATE TABLE invoices (id TEXT PRIMARY KEY, number TEXT NOT NULL, supplier TEXT NOT NULL, "
                         "nipt TEXT, address TEXT, date TEXT NOT NULL, due_date TEXT NOT NULL, payment TEXT, "
                         "notes TEXT, total INTEGER NOT NULL, updated_at TEXT NOT NULL)").isEmpty());
    QVERIFY(company.exec("CREATE TABLE invoice_lines (invoice_id TEXT NOT NULL REFERENCES invoices(id) ON DELETE "
                         "CASCADE, position INTEGER NOT NULL, code TEXT, description TEXT NOT NULL, unit TEXT, "
                         "quantity INTEGER NOT NULL, unit_price INTEGER NOT NULL, discount INTEGER NOT NULL, "
                         "vat INTEGER NOT NULL, PRIMARY KEY(invoice_id, position))").isEmpty());
    // The invoice 'missing' does not exist: the link is broken before the migration starts, and
    // the migration must notice it.
    QVERIFY(company.exec("INSERT INTO invoice_lines VALUES('missing',0,'','Mall','copë',1000,100,0,2000)").isEmpty());
    QVERIFY(company.exec("PRAGMA user_version = 12").isEmpty());
    const QString before = snapshot(company.raw(), {"invoice_lines"});
    const int connections = QSqlDatabase::connectionNames().size();

    QCOMPARE(testsupport::refusal([&] { InvoiceRepository store(company.path()); }),
             QString("runtime_error: Migrimi ka lidhje të pavlefshme në tabelën invoice_lines."));
    QCOMPARE(QSqlDatabase::connectionNames().size(), connections);
    QCOMPARE(snapshot(company.raw(), {"invoice_lines"}), before);
    // Version still 12 and no revision column: nothing of the migration may stay once its check
    // has failed, so the next opening starts from the same state.
    QCOMPARE(scalar(company.raw(), "PRAGMA user_version").toInt(), 12);
    QVERIFY(!storesql::hasColumn(company.raw(), "invoices", "revision"));
}

void OpeningTest::unusableFileIsRefusedUntouched_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("opened"); // the path given to the store, in the book's folder
    QTest::addColumn<QString>("expected");
    const QString notBook = "runtime_error: Skedari nuk është libër i Veltora: nuk është bazë të dhënash ose "
                            "fillimi i tij është dëmtuar.";
    const QString damaged = "runtime_error: Skedari i librit është i dëmtuar. Përdorni një kopje rezervë.";
    const QString cantOpen = "runtime_error: Skedari i librit nuk u hap: dosja nuk ekziston ose nuk mund të "
                             "përdoret.";
    const auto bytes = [](const QByteArray &content) {
        return Damage([content](TempCompany &company) { company.write("c.sqlite", content); });
    };
    const auto cut = [](qint64 size) {
        return Damage([size](TempCompany &company) { QFile(company.path("c.sqlite")).resize(size); });
    };
    // For the rows where the path is what fails: the book itself is left alone, and the test still
    // compares its bytes.
    const Damage none = [](TempCompany &) {};

    // An SQLite file starts with a fixed text of 16 bytes. Random bytes and a run of x lack it, so
    // the message differs from that for a damaged book.
    QTest::newRow("random bytes") << bytes(randomBytes(8192)) << "c.sqlite" << notBook;
    QTest::newRow("text") << bytes(QByteArray(4096, 'x')) << "c.sqlite" << notBook;
    // With pages of 4096 bytes, SQLite's default, 6000 bytes keep the first page, which has the
    // header, and 1904 bytes of the second.
    QTest::newRow("cut after the first page") << cut(6000) << "c.sqlite" << damaged;
    // The header takes 100 bytes; the 50 left still hold the opening text, so the file counts as a
    // damaged book and not as some other kind of file.
    QTest::newRow("cut inside the header") << cut(50) << "c.sqlite" << damaged;
    QTest::newRow("schema another tool broke") << Damage([](TempCompany &company) {
        QSqlQuery query(company.raw("c.sqlite"));
        // Allows the update of sqlite_schema, which SQLite otherwise refuses. The text put there
        // ends in an open bracket, so the pages stay well formed but the next connection cannot
        // parse the schema.
        QVERIFY(query.exec("PRAGMA writable_schema=ON"));
        QVERIFY(query.exec("UPDATE sqlite_schema SET sql='CREATE TABLE warehouses(' WHERE name='warehouses'"));
    }) << "c.sqlite" << "runtime_error: Skema e librit është e dëmtuar ose është ndryshuar nga një program tjetër. "
                        "Përdorni një kopje rezervë.";
    // SQLite reads a "file:" path as a URI: a book opened read-only, as root too.
    QTest::newRow("read-only") << none << "file:%1/c.sqlite?mode=ro"
                               << "runtime_error: Libri është vetëm për lexim dhe nuk u ndryshua. Kontrolloni lejet "
                                  "e skedarit dhe të dosjes, ose kopjojeni në një dosje ku mund të shkruani.";
    // SQLite creates a missing file but not a missing folder; the test body also checks that the
    // opening did not create "nowhere".
    QTest::newRow("missing folder") << none << "%1/nowhere/c.sqlite" << cantOpen;
    // A regular file used as a folder: fails for root too.
    QTest::newRow("file as folder") << none << "%1/c.sqlite/c.sqlite" << cantOpen;
}

void OpeningTest::unusableFileIsRefusedUntouched()
{
    QFETCH(Damage, damage);
    QFETCH(QString, opened);
    QFETCH(QString, expected);
    TempCompany company;
    {
        InvoiceRepository store(company.path("c.sqlite"));
        store.addAccount(Account{"7000", "Të tjera", "Expense"});
    }
    damage(company);
    // Closed before the bytes are read, so no open connection of the test stands between the file
    // and the store that is to open it.
    company.raw("c.sqlite").close();
    const QByteArray before = fileBytes(company.path("c.sqlite"));
    const QString path = opened.contains("%1") ? opened.arg(company.folder()) : company.path(opened);
    const int connections = QSqlDatabase::connectionNames().size();
    QCOMPARE(testsupport::refusal([&] { InvoiceRepository store(path); }), expected);
    QCOMPARE(QSqlDatabase::connectionNames().size(), connections);
    QVERIFY2(fileBytes(company.path("c.sqlite")) == before, "the refused file changed");
    QVERIFY(!QFile::exists(company.path("nowhere")));
}

void OpeningTest::foreignFileIsRefusedUntouched_data()
{
    QTest::addColumn<qint64>("applicationId");
    QTest::addColumn<int>("userVersion");
    QTest::addColumn<QString>("expected");
    const QString foreign = "runtime_error: Ky skedar i përket një programi tjetër dhe nuk hapet si libër i Veltora.";
    QTest::newRow("another program's id") << qint64(42) << 0 << foreign;
    // The application id is a signed 32-bit number, so the sign has to count in the comparison.
    QTest::newRow("negative id") << qint64(-1447382100) << 3 << foreign;
    // 25 is above 17 too, yet the expected answer is the foreign file, not the newer version: the
    // id has to be judged first.
    QTest::newRow("another program's id and a high version") << qint64(42) << 25 << foreign;
    // None of the books' tables: the stamps do not make it a book.
    QTest::newRow("no id yet") << qint64(0) << 0 << foreign;
    QTest::newRow("our id") << qint64(1447382100) << 17 << foreign;
}

void OpeningTest::foreignFileIsRefusedUntouched()
{
    QFETCH(qint64, applicationId);
    QFETCH(int, userVersion);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    // A table that is not one of a book's, with a row in it: the file is a valid database and must
    // be refused for what it is, not for damage.
    QVERIFY(company.exec("CREATE TABLE notes (x TEXT)").isEmpty());
    QVERIFY(company.exec("INSERT INTO notes VALUES('jo libër')").isEmpty());
    QVERIFY(company.exec(QString("PRAGMA application_id = %1").arg(applicationId)).isEmpty());
    QVERIFY(company.exec(QString("PRAGMA user_version = %1").arg(userVersion)).isEmpty());
    const QByteArray before = fileBytes(company.path());
    const int connections = QSqlDatabase::connectionNames().size();
    QCOMPARE(testsupport::outcome([&] { InvoiceRepository store(company.path()); }), expected);
    QCOMPARE(QSqlDatabase::connectionNames().size(), connections);
    if (expected != "ok")
        QVERIFY2(fileBytes(company.path()) == before, "the refused file changed");
}

void OpeningTest::unsoundFileIsNeverWritten_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("expected");
    // A page of the suppliers overwritten, as a failing disk would leave it.
    const Damage page = [](TempCompany &company) {
        const int pageSize = scalar(company.raw(), "PRAGMA page_size").toInt();
        const int root = scalar(company.raw(), "SELECT rootpage FROM sqlite_master WHERE name='suppliers'").toInt();
        // Fails when the suppliers table was not found, as a missing value converts to 0, and
        // keeps the damage off page 1, which holds the file header and the start of the schema.
        QVERIFY(root > 1);
        company.raw().close();
        QFile file(company.path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Pages count from 1, so page 5 of a file with 4096-byte pages starts at 4 * 4096 = 16384.
        QVERIFY(file.seek(qint64(root - 1) * pageSize));
        // The whole page goes, its first byte included, which in a table's root page tells the
        // kind of page; 0x5a is none of the kinds SQLite knows.
        file.write(QByteArray(pageSize, char(0x5a)));
    };
    // A line of an invoice that does not exist, written past the program.
    const Damage link = [](TempCompany &company) {
        QVERIFY(company.exec("PRAGMA foreign_keys = OFF").isEmpty());
        QVERIFY(company.exec("INSERT INTO invoice_lines(invoice_id,position,description,quantity,unit_price,"
                             "discount,vat) VALUES('missing',0,'Mall',1000,100,0,2000)").isEmpty());
        company.raw().close();
    };
    const QString damaged = "runtime_error: Skedari i librit është i dëmtuar dhe nuk u hap. Përdorni një kopje rezervë.";
    const QString broken = "runtime_error: Migrimi ka lidhje të pavlefshme në tabelën invoice_lines.";
    // A current file opens at once and is checked while the window shows; an older one is
    // checked before its migration writes.
    QTest::newRow("damaged page, current file") << page << 17 << damaged;
    QTest::newRow("damaged page, older file") << page << 16 << damaged;
    QTest::newRow("broken link, current file") << link << 17 << broken;
}

void OpeningTest::unsoundFileIsNeverWritten()
{
    QFETCH(Damage, damage);
    QFETCH(int, version);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        for (int i = 0; i < 20; ++i) {
            Supplier party;
            party.code = QString("F-%1").arg(i);
            party.name = "Furnitori";
            store.saveSupplier(party, false);
        }
    }
    // Set while the file is still sound; after the damage the database might not take the write.
    QVERIFY(company.exec(QString("PRAGMA user_version = %1").arg(version)).isEmpty());
    damage(company);
    company.raw().close();
    const QByteArray before = fileBytes(company.path());
    const int connections = QSqlDatabase::connectionNames().size();
    if (version != 17) {
        QCOMPARE(testsupport::refusal([&] { InvoiceRepository store(company.path()); }), expected);
    } else {
        // This opening must not throw: the check runs beside it and reads go on in the meantime.
        // The damaged page belongs to suppliers, so the read below goes to the accounts.
        InvoiceRepository store(company.path());
        QVERIFY(store.accounts().size() >= 10); // the window reads the books meanwhile
        // A worker's connection on the book waits for the same verdict.
        InvoiceRepository worker(company.path(), store.secondConnection());
        QCOMPARE(testsupport::refusal([&] { worker.addAccount(Account{"7100", "Të tjera", "Expense"}); }), expected);
        // Every kind of write waits for the verdict and is refused with it: a single
        // statement, a transaction, a copy; and so on after the first refusal.
        QCOMPARE(testsupport::refusal([&] { store.addAccount(Account{"7000", "Të tjera", "Expense"}); }), expected);
        InvoiceDraft draft;
        draft.number = "B-1";
        draft.supplier = "Alfa";
        draft.lines.push_back(accounting::InvoiceLine{"", "Mall", "copë", 1000, 100, 0, 2000, "", ""});
        QCOMPARE(testsupport::refusal([&] { store.save(draft, {}); }), expected);
        QCOMPARE(testsupport::refusal([&] { store.backupCompany(company.path("copy.sqlite")); }), expected);
        QCOMPARE(testsupport::refusal([&] { store.awaitFileCheck(); }), expected);
        // The verdict holds the message alone; the type in front comes from the refusal helper, so
        // it is added here to compare.
        QCOMPARE("runtime_error: " + store.fileVerdict().result(), expected);
        // A refused save must leave the draft without an id, so that it still counts as never
        // saved.
        QVERIFY(draft.id.isEmpty());
        QVERIFY(!QFile::exists(company.path("copy.sqlite")));
    }
    // By now the store and its worker have left their scope; their connections and that of the
    // check must be gone with them.
    QCOMPARE(QSqlDatabase::connectionNames().size(), connections);
    QVERIFY2(fileBytes(company.path()) == before, "the refused file changed");
}

void OpeningTest::memoryBookIsFreshEachTime()
{
    {
        InvoiceRepository store(":memory:");
        QCOMPARE(store.accounts().size(), size_t(10));
        store.addAccount(Account{"7000", "Të tjera", "Expense"});
        QCOMPARE(store.accounts().size(), size_t(11));
    }
    // SQLite gives each :memory: connection a database of its own, so the account added above
    // cannot be in this one: 10, not 11.
    InvoiceRepository again(":memory:");
    QCOMPARE(again.accounts().size(), size_t(10));
}

void OpeningTest::twoStoresShareOneFile()
{
    testsupport::TempCompany company;
    const int connections = QSqlDatabase::connectionNames().size();
    auto first = std::make_unique<InvoiceRepository>(company.path());
    InvoiceRepository second(company.path());
    second.awaitFileCheck(); // its check's own connection is gone with the verdict
    QCOMPARE(QSqlDatabase::connectionNames().size(), connections + 2);
    first->addAccount(Account{"7000", "Të tjera", "Expense"});
    // The 10 accounts of a new book and the one just added by the other store; a list kept from
    // before that write would give 10.
    QCOMPARE(second.accounts().size(), size_t(11));
    first.reset();
    QCOMPARE(QSqlDatabase::connectionNames().size(), connections + 1);
    // Closing the first store must not take the file or the connection away from the second, which
    // goes on writing: 11 + 1 = 12.
    second.addAccount(Account{"7100", "Të tjera 2", "Expense"});
    QCOMPARE(second.accounts().size(), size_t(12));
}

void OpeningTest::checkedMapsFiscalIndexClash_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("expected");
    const QString fiscal = "NIVF ose NSLF është regjistruar nga një faturë tjetër. Rifreskoni kontrollin.";
    const QString other = "Ky regjistrim ekziston tashmë në libër dhe nuk mund të shtohet përsëri.";
    QTest::newRow("nivf index") << "invoice_external_nivf" << fiscal;
    QTest::newRow("nslf index") << "invoice_external_nslf" << fiscal;
    QTest::newRow("other index") << "some_other_index" << other;
    // The index name is matched with its letter case, so this one falls to the general message.
    QTest::newRow("name in other letter case") << "INVOICE_EXTERNAL_NIVF" << other;
}

void OpeningTest::checkedMapsFiscalIndexClash()
{
    QFETCH(QString, index);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    // An expression index names itself in SQLite's uniqueness error.
    QVERIFY(company.exec("CREATE TABLE t (v TEXT)").isEmpty());
    // lower(trim(v)) gives a for both 'A' and 'a', so the second insert clashes in the index
    // although the two values differ.
    QVERIFY(company.exec("CREATE UNIQUE INDEX " + index + " ON t(lower(trim(v)))").isEmpty());
    QVERIFY(company.exec("INSERT INTO t VALUES('A')").isEmpty());
    QSqlQuery query = storesql::prepare(company.raw(), "INSERT INTO t VALUES(?)", {QString("a")});
    QCOMPARE(testsupport::outcome([&] { storesql::checked(query); }), "runtime_error: " + expected);
}

void OpeningTest::uniqueIndexesGuardRegisters_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("accepted");
    // Barcodes are compared as written, unlike the NIPTs and supplier codes below, where case does
    // not count.
    QTest::newRow("barcodes differ in case") << "INSERT INTO items VALUES('i1','A','a','ab1','copë','','Produkt','',0,0,0,1)"
                                             << "INSERT INTO items VALUES('i2','B','b','AB1','copë','','Produkt','',0,0,0,1)"
                                             << true;
    QTest::newRow("same barcode") << "INSERT INTO items VALUES('i1','A','a','ab1','copë','','Produkt','',0,0,0,1)"
                                  << "INSERT INTO items VALUES('i2','B','b','ab1','copë','','Produkt','',0,0,0,1)"
                                  << false;
    QTest::newRow("supplier tax numbers differ in case")
        << "INSERT INTO suppliers(id,code,name,nipt,payment_days) VALUES('s1','A','a','K12345678A',0)"
        << "INSERT INTO suppliers(id,code,name,nipt,payment_days) VALUES('s2','B','b','k12345678a',0)" << false;
    QTest::newRow("customer tax numbers differ in case")
        << "INSERT INTO customers(id,code,name,nipt,payment_days) VALUES('s1','A','a','K12345678A',0)"
        << "INSERT INTO customers(id,code,name,nipt,payment_days) VALUES('s2','B','b','k12345678a',0)" << false;
    // Uniqueness holds within a register, so one business can be both supplier and customer; even
    // the id and the code may repeat across the two tables.
    QTest::newRow("one tax number in both registers")
        << "INSERT INTO suppliers(id,code,name,nipt,payment_days) VALUES('s1','A','a','K12345678A',0)"
        << "INSERT INTO customers(id,code,name,nipt,payment_days) VALUES('s1','A','a','K12345678A',0)" << true;
    // An empty NIPT does not count as a duplicate. The ids and codes differ, so the NIPT is the
    // one value the two rows could clash on.
    QTest::newRow("two empty tax numbers")
        << "INSERT INTO suppliers(id,code,name,nipt,payment_days) VALUES('s1','A','a','',0)"
        << "INSERT INTO suppliers(id,code,name,nipt,payment_days) VALUES('s2','B','b','',0)" << true;
    QTest::newRow("codes differ in case")
        << "INSERT INTO suppliers(id,code,name,nipt,payment_days) VALUES('s1','f-1','a','',0)"
        << "INSERT INTO suppliers(id,code,name,nipt,payment_days) VALUES('s2','F-1','b','',0)" << false;
}

void OpeningTest::uniqueIndexesGuardRegisters()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, accepted);
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    // exec gives the error text, empty on success. Both rows go in past the repository, so a
    // refusal of the second comes from the database itself.
    QCOMPARE(company.exec(first), QString());
    const QString error = company.exec(second);
    if (accepted)
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else
        QVERIFY2(error.contains("UNIQUE constraint failed"), qPrintable(error));
}

VELTORA_TEST(OpeningTest)
#include "opening_test.moc"
