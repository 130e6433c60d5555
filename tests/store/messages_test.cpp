// What a user reads when the database refuses: a trigger's own text, a unique key's clash
// in words of its own, or an Albanian message by SQLite's result code; never the driver's
// English ("Unable to fetch row") nor SQLite's.
#include "store/invoice_repository.h"
#include "store/sql_support.h"
#include "support/goods_fixture.h"
#include "support/outcome.h"
#include "support/posting_fixture.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlError>
#include <QTest>
#include <functional>
#include <memory>

using testsupport::goodsSale;
using testsupport::itemLine;
using testsupport::outcome;

namespace {

// The last day of the closed period, so a date of April is open again.
const QDate cutoff(2024, 3, 31);
// A day inside the closed period, later than the purchase of 5 March and the delivery of 10 March,
// so that acts on those two fail for the closing and not for coming too early.
const QDate closed(2024, 3, 20);

// Fragments of the driver's and SQLite's own texts.
bool hasDriverText(const QString &message)
{
    // A fragment counts anywhere in the text and in either letter case, so short ones such as
    // "row" also match inside a longer word. A text meant for the user must avoid them altogether.
    for (const char *english : {"Unable", "fetch", "execute", "constraint", "failed", "database", "SQL", "row"})
        if (message.contains(QLatin1String(english), Qt::CaseInsensitive))
            return true;
    return false;
}

// A shop closed through 31.03.2024: a posted purchase and a sale whose goods left on
// 10.03.2024, a draft dated inside the closed period, stock of the product, and a purchase
// of April already reversed.
struct ClosedShop {
    // Has to stay above store: members are built in the order of their declaration, and the
    // reference below is bound to a part of this one.
    testsupport::Shop shop;
    InvoiceRepository &store = shop.store;
    InvoiceDraft purchase;
    InvoiceDraft sale;
    // Saved but not posted, so that a test can try to post it after the closing.
    InvoiceDraft draft;
    InvoiceDraft reversed;

    // Builds the history in the order in which the store accepts it. What is dated in March has to
    // be in the book before closePeriod, since the store refuses such dates afterwards; the April
    // purchase follows the closing.
    ClosedShop()
    {
        // The stock arrives on 1 March, ahead of the sale that takes goods from it on 10 March.
        testsupport::receiveStock(store, shop.product, shop.main, 5000, 500, QDate(2024, 3, 1));
        purchase = testsupport::postSaved(
            store, testsupport::savedInvoice(store, InvoiceDirection::Purchase, "B-1", QDate(2024, 3, 5),
                                             {testsupport::invoiceLine(1000, 10000, 2000)}));
        sale = goodsSale(store, "S-1", QDate(2024, 3, 5), {itemLine(shop.product, 1000, 800, 2000)});
        // The delivery has a date of its own, five days after the invoice.
        store.fulfillInvoice(sale.id, shop.main.id, QDate(2024, 3, 10));
        draft = testsupport::savedInvoice(store, InvoiceDirection::Purchase, "B-2", closed,
                                          {testsupport::invoiceLine(1000, 5000, 0)});
        // closePeriod takes the review that reviewPeriod has just made for the same cutoff, so
        // both steps see the book with its March records complete.
        store.closePeriod(store.reviewPeriod(cutoff, {}, {}), "Marsi", true);
        // 2 April is past the cutoff, so this posting and its reversal are accepted although March
        // is closed.
        reversed = testsupport::postSaved(
            store, testsupport::savedInvoice(store, InvoiceDirection::Purchase, "B-3", QDate(2024, 4, 2),
                                             {testsupport::invoiceLine(1000, 5000, 0)}));
        store.reverseInvoice(reversed.id, QDate(2024, 4, 2), "Gabim");
    }
};

using Act = std::function<void(ClosedShop &)>;

} // namespace

// Makes the function type known to Qt's meta-type system, which QTest needs to keep it in a column
// and QFETCH to read it back. The macro belongs at global scope, hence its place after the unnamed
// namespace.
Q_DECLARE_METATYPE(Act)

class MessagesTest : public QObject {
    Q_OBJECT
private slots:
    void storeRefusalsAreTheirOwnText_data();
    void storeRefusalsAreTheirOwnText();
    void uniqueKeysHaveTheirSubjectsWords_data();
    void uniqueKeysHaveTheirSubjectsWords();
    void everyCodeHasAnAlbanianMessage_data();
    void everyCodeHasAnAlbanianMessage();
};

// Each row is one act on a ClosedShop, kept as a function because the book does not exist yet when
// the rows are made. The act gets it by reference when the test runs.
void MessagesTest::storeRefusalsAreTheirOwnText_data()
{
    QTest::addColumn<Act>("act");
    QTest::addColumn<QString>("expected");
    // Five rows share this text, since the closing answers alike for a posting, a payment, a cash
    // expense, a stock movement and a return.
    const QString dated = "runtime_error: Data është e pavlefshme ose periudha është e mbyllur. Rihapeni me arsye.";

    QTest::newRow("closed-period posting") << Act([](ClosedShop &books) {
        books.store.postInvoice(books.draft, PostingOptions());
    }) << dated;
    QTest::newRow("closed-period payment") << Act([](ClosedShop &books) {
        books.store.recordPayment(books.purchase.id, 1000, "1100", closed, "Pagesë", 0);
    }) << dated;
    QTest::newRow("closed-period cash expense") << Act([](ClosedShop &books) {
        CashTransaction expense;
        expense.kind = "expense";
        expense.account = "1000";
        expense.reference = "Qira";
        expense.amount = 1500;
        expense.date = closed;
        // The one split carries the full 1500, so the expense adds up and its date is what is left
        // to refuse.
        expense.splits = {ExpenseAllocation{"6000", "Qira", 1500}};
        books.store.postCashTransaction(expense);
    }) << dated;
    QTest::newRow("closed-period stock movement") << Act([](ClosedShop &books) {
        testsupport::receiveStock(books.store, books.shop.product, books.shop.main, 1000, 500, closed);
    }) << dated;
    QTest::newRow("closed-period return") << Act([](ClosedShop &books) {
        books.store.recordReturn(books.sale.id, closed, "Kthim", {{0, 1000}});
    }) << dated;
    // The invoice is read back from the store and differs from the stored one in its notes alone,
    // which is enough for a refusal once it is posted.
    QTest::newRow("sealed invoice changed") << Act([](ClosedShop &books) {
        InvoiceDraft changed = books.store.load(books.purchase.id);
        changed.notes = "Ndryshuar";
        books.store.saveDraft(changed, {}, true);
    }) << "runtime_error: Fatura e kontabilizuar nuk mund të ndryshohet.";
    // 3 April lies outside the closed period, so the refusal comes from the reversal that the
    // constructor already made.
    QTest::newRow("second reversal") << Act([](ClosedShop &books) {
        books.store.reverseInvoice(books.reversed.id, QDate(2024, 4, 3), "Përsëri");
    }) << "runtime_error: Vetëm një faturë e kontabilizuar mund të stornohet një herë.";
}

// Checks two things about a refused act: the text that reaches the user, and that the book is the
// same afterwards.
void MessagesTest::storeRefusalsAreTheirOwnText()
{
    QFETCH(Act, act);
    QFETCH(QString, expected);
    ClosedShop books;
    const QSqlDatabase raw = books.shop.company.raw();
    const QStringList tables = {"journal_entries", "journal_lines", "payment_entries", "cash_entries",
                                "stock_movements", "invoice_returns", "invoices"};
    // Taken after the shop is built and before the act, so that a row left behind by a
    // half-finished act shows up as a difference in one of these tables.
    const QString before = testsupport::snapshot(raw, tables);
    const QString how = outcome([&] { act(books); });
    QCOMPARE(how, expected);
    // The comparison above has already fixed the text, so this one guards the expected texts
    // themselves against words of the driver.
    QVERIFY2(!hasDriverText(how), qPrintable(how));
    QCOMPARE(testsupport::snapshot(raw, tables), before);
}

void MessagesTest::uniqueKeysHaveTheirSubjectsWords_data()
{
    QTest::addColumn<Act>("act");
    QTest::addColumn<QString>("expected");
    QTest::newRow("warehouse code") << Act([](ClosedShop &books) {
        // The code is given in lower case and the name is new; the code alone makes the clash.
        Warehouse again{QString(), "m", "Tjetër"};
        books.store.addWarehouse(again);
    }) << "runtime_error: Kodi i magazinës është përdorur tashmë.";
    QTest::newRow("account code") << Act([](ClosedShop &books) {
        // 1000 is a seeded account, and a different name does not make the code free.
        books.store.addAccount(Account{"1000", "Arka e dytë", "Asset"});
    }) << "runtime_error: Ky kod llogarie ekziston tashmë në planin kontabël.";
}

void MessagesTest::uniqueKeysHaveTheirSubjectsWords()
{
    QFETCH(Act, act);
    QFETCH(QString, expected);
    ClosedShop books;
    QCOMPARE(outcome([&] { act(books); }), expected);
}

// The rows go from the pair of code and database text to the message. An extended SQLite code
// holds its primary code in the low byte, so 517, which is 2 times 256 plus 5, is answered like 5.
void MessagesTest::everyCodeHasAnAlbanianMessage_data()
{
    QTest::addColumn<QString>("code"); // SQLite's result code as the driver reports it
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("expected");
    const QString damaged = "Skedari i librit është i dëmtuar. Përdorni një kopje rezervë.";
    const QString inUse = "Libri po përdoret nga një dritare tjetër. Provoni përsëri pas pak.";
    const QString other = "Veprimi me librin nuk u krye.";
    // A trigger's text is written for the user and passes through unchanged.
    QTest::newRow("trigger") << "1811" << "Periudha është e mbyllur. Rihapeni me arsye."
                             << "Periudha është e mbyllur. Rihapeni me arsye.";
    // Without a text to pass on, a general sentence takes its place, so the user does not get an
    // empty message.
    QTest::newRow("trigger without a text") << "1811" << ""
                                            << "Ndryshimi nuk i plotëson rregullat e librit dhe nuk u ruajt.";
    QTest::newRow("busy") << "5" << "database is locked" << inUse;
    QTest::newRow("busy snapshot") << "517" << "database is locked" << inUse;
    QTest::newRow("locked table") << "6" << "database table is locked" << inUse;
    QTest::newRow("read-only") << "8" << "attempt to write a readonly database"
                               << "Libri është vetëm për lexim dhe nuk u ndryshua. Kontrolloni lejet e skedarit dhe "
                                  "të dosjes, ose kopjojeni në një dosje ku mund të shkruani.";
    QTest::newRow("missing folder") << "14" << "unable to open database file"
                                    << "Skedari i librit nuk u hap: dosja nuk ekziston ose nuk mund të përdoret.";
    QTest::newRow("not a database") << "26" << "file is not a database"
                                    << "Skedari nuk është libër i Veltora: nuk është bazë të dhënash ose fillimi i "
                                       "tij është dëmtuar.";
    QTest::newRow("damaged") << "11" << "database disk image is malformed" << damaged;
    // 267 is 256 plus 11, so it gets the message of plain 11.
    QTest::newRow("damaged, extended") << "267" << "database disk image is malformed" << damaged;
    // The code is 11 again, as for a damaged file; here the database text decides between the two
    // messages.
    QTest::newRow("damaged schema") << "11" << "malformed database schema (t) - near \"x\": syntax error"
                                    << "Skema e librit është e dëmtuar ose është ndryshuar nga një program tjetër. "
                                       "Përdorni një kopje rezervë.";
    QTest::newRow("disk full") << "13" << "database or disk is full" << "Disku është plot. Ndryshimi nuk u ruajt.";
    QTest::newRow("read error") << "266" << "disk I/O error"
                                << "Skedari i librit nuk u lexua ose nuk u shkrua (gabim i diskut). Ndryshimi nuk u "
                                   "ruajt.";
    QTest::newRow("no memory") << "7" << "out of memory" << "Nuk mjaftoi kujtesa për këtë veprim.";
    QTest::newRow("too big") << "18" << "string or blob too big" << "Teksti ose dokumenti është tepër i madh për librin.";
    QTest::newRow("interrupted") << "9" << "interrupted" << "Veprimi u ndërpre. Asgjë nuk u ruajt.";
    // The table and column after the colon choose the words, since the code is the same for unique
    // keys of different tables.
    QTest::newRow("unique key of a subject") << "2067" << "UNIQUE constraint failed: warehouses.code"
                                             << "Kodi i magazinës është përdorur tashmë.";
    // A primary key has a code of its own, 1555 instead of 2067, but is looked up by its column in
    // the same way.
    QTest::newRow("primary key of a subject") << "1555" << "UNIQUE constraint failed: accounts.code"
                                              << "Ky kod llogarie ekziston tashmë në planin kontabël.";
    QTest::newRow("key of two columns") << "2067" << "UNIQUE constraint failed: journal_lines.entry_id, journal_lines.account"
                                        << "Një llogari mund të dalë vetëm një herë në një regjistrim.";
    // A reversal that another window stored between this one's check and its write.
    QTest::newRow("reversal key") << "2067" << "UNIQUE constraint failed: journal_entries.reversal_of"
                                  << "Ky kontabilizim është stornuar tashmë.";
    // SQLite names the index here and not its columns, so the message hangs on the index name;
    // renaming the index would lose it.
    QTest::newRow("fiscal index") << "2067" << "UNIQUE constraint failed: index 'invoice_external_nslf'"
                                  << "NIVF ose NSLF është regjistruar nga një faturë tjetër. Rifreskoni kontrollin.";
    QTest::newRow("document of a record") << "2067"
                                          << "UNIQUE constraint failed: evidence_attachments.cash_id, "
                                             "evidence_attachments.sha256"
                                          << "Ky dokument është lidhur tashmë me këtë regjistrim.";
    // A key without words of its own falls back to a general sentence that does not show the
    // column.
    QTest::newRow("key of no subject") << "1555" << "UNIQUE constraint failed: stock_movements.seq"
                                       << "Ky regjistrim ekziston tashmë në libër dhe nuk mund të shtohet përsëri.";
    QTest::newRow("check") << "275" << "CHECK constraint failed: amount>0"
                           << "Një vlerë nuk i plotëson rregullat e librit. Asgjë nuk u ruajt.";
    // Shares code 275 with the row above and is told apart by the text of the condition, so
    // rewording that CHECK would bring back the general sentence.
    QTest::newRow("stock value without quantity") << "275" << "CHECK constraint failed: balance_qty<>0 OR balance_value=0"
                                                  << "Lëvizja do të linte vlerë në stok pa sasi. Asgjë nuk u ruajt.";
    QTest::newRow("not null") << "1299" << "NOT NULL constraint failed: invoices.number"
                              << "Mungon një vlerë e detyrueshme. Asgjë nuk u ruajt.";
    QTest::newRow("foreign key") << "787" << "FOREIGN KEY constraint failed"
                                 << "Regjistrimi lidhet me diçka që nuk ekziston në libër ose që përdoret ende. "
                                    "Asgjë nuk u ruajt.";
    // Code 1 covers many errors, so the text is read for its kind, and the table's name is carried
    // over into the message.
    QTest::newRow("missing table") << "1" << "no such table: cash_accounts"
                                   << "Libri nuk ka tabelën cash_accounts që pret ky version i Veltora.";
    QTest::newRow("missing column") << "1" << "no such column: direction"
                                    << "Libri nuk ka kolonën direction që pret ky version i Veltora.";
    // A text of code 1 that fits no known kind gets the general sentence, which keeps the SQL out
    // of sight.
    QTest::newRow("syntax") << "1" << "near \"SELEC\": syntax error" << other;
    QTest::newRow("no code at all") << "" << "" << other;
}

// Feeds an error made by hand to message() and then to fail(), so no database is needed to produce
// rare cases such as a full disk.
void MessagesTest::everyCodeHasAnAlbanianMessage()
{
    QFETCH(QString, code);
    QFETCH(QString, database);
    QFETCH(QString, expected);
    // The driver's text is the same in each row and appears in no expected message, so a message
    // built from it would fail the comparison.
    const QSqlError error(QStringLiteral("Unable to fetch row"), database, QSqlError::StatementError, code);
    const QString message = storesql::message(error);
    QCOMPARE(message, expected);
    // fail() has to throw a runtime_error with the very text that message() returns.
    QCOMPARE(outcome([&] { storesql::fail(error); }), "runtime_error: " + expected);
}

VELTORA_TEST(MessagesTest)
#include "messages_test.moc"
