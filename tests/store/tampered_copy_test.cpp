// Backups changed by another tool, with the guards dropped for the change and made again
// after it: the restore refuses each with the reason its rules name, or, where no rule of
// the books can tell, because the content no longer gives the sum the backup recorded.
#include "store/copy_check.h"
#include "store/invoice_repository.h"
#include "store/work_stop.h"
#include "support/goods_fixture.h"
#include "support/outcome.h"
#include "support/period_history.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>

using testsupport::outcome;

namespace {

// Each constant is the whole text that outcome gives for a refusal: the exception's type, a colon
// and its message. The cases compare it in full, so a copy refused by another rule than the one
// expected fails the case just as an accepted copy does.
const QString unfinished = "invalid_argument: Kopja ka regjistrime të papërfunduara.";
const QString postings = "invalid_argument: Një regjistrim kontabël i kopjes nuk është i balancuar ose nuk "
                         "përputhet me faturën dhe llogaritë e saj.";
const QString reversals = "invalid_argument: Një stornim fature në kopje nuk përputhet me regjistrimin origjinal, "
                          "me pagesat, me lëvizjet e mallrave ose me kthimet e faturës.";
const QString payments = "invalid_argument: Një pagesë e kopjes nuk përputhet me faturën, me shumën e mbetur ose "
                         "me pagesën që stornon.";
const QString settlements = "invalid_argument: Një grup shlyerjesh i kopjes nuk është i plotë.";
const QString cash = "invalid_argument: Një veprim arke ose banke i kopjes nuk përputhet me rreshtat e tij ose me "
                     "veprimin që stornon.";
const QString cashAccounts = "invalid_argument: Një llogari arke ose banke e kopjes nuk është më llogari aktivi.";
const QString stock = "invalid_argument: Lëvizjet e stokut të kopjes nuk vazhdojnë gjendjen e tyre.";
const QString stockEvents = "invalid_argument: Një lëvizje mallrash e faturës në kopje nuk përputhet me faturën, "
                            "me rreshtat e stokut ose me lëvizjen që stornon.";
const QString returns = "invalid_argument: Një kthim i kopjes tejkalon faturën ose lëvizjen e saj të mallrave.";
const QString history = "invalid_argument: Mungojnë ngjarje nga fundi i historikut të periudhave në kopje.";
const QString changed = "invalid_argument: Përmbajtja e kopjes është ndryshuar pas ruajtjes: nuk përputhet me "
                        "shumën e saj të kontrollit.";
const QString damagedManifest = "invalid_argument: Shuma e kontrollit e kopjes është e dëmtuar.";

// The entry of an invoice by its number: its posting, or its reversal.
QString entryOf(const QString &number, const QString &kind = "purchase")
{
    // The parentheses make this a scalar subquery that can be pasted into any statement below.
    // Sales are looked up under the default kind 'purchase' as well, so that kind marks the
    // posting of either direction. If no entry matches, the subquery is NULL, the comparison
    // around it holds for no row and the change does nothing.
    return QString("(SELECT j.id FROM journal_entries j JOIN invoices i ON i.id=j.invoice_id "
                   "WHERE i.number='%1' AND j.kind='%2')").arg(number, kind);
}

QString invoiceOf(const QString &number)
{
    return QString("(SELECT id FROM invoices WHERE number='%1')").arg(number);
}

// Books with a record of every kind the rules look at, written through the store: goods
// received, issued, reversed and returned; a sale paid in full and one reversed after its
// payment was; two settlements of one supplier; a cash expense; two closes; a draft.
void fillBooks(testsupport::TempCompany &company, const QString &name)
{
    // The order of the calls matters: the purchase brings in the stock that the later sales issue,
    // and each document is posted before its goods, payments or returns refer to it. The numbers
    // B-1, R-1, S-1, S-2, B-2 to B-4 and D-1 are what the cases use to find their rows, so
    // renaming one here silently empties a change there.
    InvoiceRepository store(company.path(name));
    const Warehouse main = testsupport::savedWarehouse(store, "M");
    const Item product = testsupport::savedItem(store, "P");
    const QDate day(2024, 1, 10);
    const InvoiceDraft bought = testsupport::goodsPurchase(
        store, "B-1", day, {testsupport::itemLine(product, 10000, 1000, 2000)}, true);
    store.fulfillInvoice(bought.id, main.id, day);

    // R-1 is undone from the outside in: its goods movement, then its payment, then the invoice
    // itself. Taking the front stock event relies on the fulfilment just above having made one.
    // The receipt is recorded inside the call that reverses it, because its id is needed for
    // nothing else.
    const InvoiceDraft reversed =
        testsupport::goodsSale(store, "R-1", day, {testsupport::itemLine(product, 1000, 2500, 2000)});
    store.fulfillInvoice(reversed.id, main.id, day);
    store.reverseInvoiceStock(store.invoiceStockEvents(reversed.id).front().id, day.addDays(1));
    store.reversePayment(store.recordReceipt(reversed.id, 1000, "1100", day.addDays(1), "Paradhënie", 0),
                         day.addDays(1), "Gabim");
    store.reverseInvoice(reversed.id, day.addDays(2), "Anulim");

    const InvoiceDraft paid = testsupport::goodsSale(store, "S-1", day, {testsupport::itemLine(product, 2000, 2500, 2000)});
    store.fulfillInvoice(paid.id, main.id, day.addDays(2));
    // The amount is read back from the store, so S-1 ends with nothing outstanding. That is what
    // lets the case that adds 1 to this payment go above what the invoice still allows.
    store.recordReceipt(paid.id, store.paymentSummary(paid.id).outstanding, "1100", day.addDays(3), "Arkëtim", 0);
    const InvoiceDraft returned =
        testsupport::goodsSale(store, "S-2", day, {testsupport::itemLine(product, 3000, 2500, 2000)});
    store.fulfillInvoice(returned.id, main.id, day.addDays(2));
    store.recordReturn(returned.id, day.addDays(3), "Dëmtuar", {{0, 1000}});

    std::vector<InvoiceDraft> supplied;
    for (const QString number : {"B-2", "B-3", "B-4"})
        supplied.push_back(testsupport::postSaved(
            store, testsupport::savedInvoice(store, InvoiceDirection::Purchase, number, "Furnitori G", "K11111111G", day,
                                             {testsupport::invoiceLine(1000, 5000, 0)})));
    // The settlements pick the invoices by position: 0 is B-2, 1 is B-3 and 2 is B-4. The first
    // group pays 1000 and 2000, the second 500, so moving B-3's payment to the other group takes
    // 2000 out of the first and leaves neither with the members it was recorded with.
    store.recordAllocatedSettlement({{supplied[0].id, 1000, 0}, {supplied[1].id, 2000, 0}}, "1100", day.addDays(4),
                                    "Grupi 1", InvoiceDirection::Purchase);
    store.recordAllocatedSettlement({{supplied[2].id, 500, 0}}, "1100", day.addDays(5), "Grupi 2",
                                    InvoiceDirection::Purchase);

    // The one split carries the full 5000 of the transaction, so the entry starts balanced and the
    // case that raises its debit by 1 is what upsets it.
    CashTransaction expense;
    expense.kind = "expense";
    expense.account = "1000";
    expense.reference = "Qira";
    expense.amount = 5000;
    expense.date = day.addDays(5);
    expense.splits = {{"6000", "Qira e janarit", 5000}};
    store.postCashTransaction(expense);

    // The draft is saved but not posted, so there is no journal entry to compare its lines with,
    // and changes to it are left to the content sum. Its notes hold the text that the FLIP cases
    // search for in the file.
    InvoiceDraft draft;
    draft.number = "D-1";
    draft.supplier = "Furnitori";
    draft.date = draft.dueDate = day;
    draft.notes = "Shënim QWERTY";
    draft.lines = {testsupport::invoiceLine(1500, 100, 0)};
    store.save(draft, {});

    // The closes are inserted as raw rows rather than through the store, one after the other, so
    // that deleting the highest sequence still leaves one earlier close behind.
    testsupport::rawRun(company.raw(name),
                        {testsupport::periodEvent(0, "close", "2024-01-31", testsupport::storedReview("2024-01-31", 0)),
                         testsupport::periodEvent(1, "close", "2024-02-29", testsupport::storedReview("2024-02-29", 1))});
}

// A copy of the backup changed as another tool would change it: every guard dropped, the
// statements run ("FLIP <text>" flips the lowest bit of the first byte of that text in the
// file, as a damaged disk would), the guards made again from their own text, and the
// manifest dropped unless it is kept.
QString tampered(testsupport::TempCompany &company, const QString &backup, const QStringList &change,
                 bool keepManifest)
{
    // The copy has a fixed name and QFile::copy does not overwrite, so every call needs a fresh
    // TempCompany; a second call with the same one would go on changing the first copy.
    const QString path = company.path("backup.sqlite");
    QFile::copy(backup, path);
    QStringList sql{"PRAGMA foreign_keys=OFF"}; // as in the sqlite3 shell
    std::vector<std::pair<QString, QString>> guards; // table, definition
    const QSqlDatabase db = company.raw("backup.sqlite");
    {
        // The definitions are collected before anything is dropped, and the inner block closes the
        // query first, so no read of the schema is still open when the schema changes. Ordering by
        // rowid lets the guards be made again in the order they were listed in.
        QSqlQuery triggers(db);
        triggers.exec("SELECT name,tbl_name,sql FROM sqlite_schema WHERE type='trigger' ORDER BY rowid");
        while (triggers.next()) {
            sql << "DROP TRIGGER " + triggers.value(0).toString();
            guards.emplace_back(triggers.value(1).toString(), triggers.value(2).toString());
        }
    }
    QStringList flips;
    // A FLIP line is no SQL and has to be kept out of the statements. Wherever it stands in the
    // list, it is applied last, after all the SQL has run. The rest follow the DROP TRIGGER lines,
    // so no guard can refuse them.
    for (const QString &statement : change)
        (statement.startsWith("FLIP ") ? flips : sql) << statement;
    testsupport::rawRun(db, sql);
    // The guards of the tables that are still there.
    sql.clear();
    // A change may have dropped whole tables, as the older backup does, and a trigger cannot be
    // created on a table that is gone. A negative row count stands for such a table here, and its
    // guard is left out.
    for (const auto &[table, definition] : guards)
        if (testsupport::rowCount(db, table) >= 0)
            sql << definition;
    // The manifest goes after the guards are back, since its own row count was still needed to
    // decide about them; dropping a table takes its triggers with it.
    if (!keepManifest)
        sql << "DROP TABLE backup_manifest";
    testsupport::rawRun(db, sql);
    // The bytes are changed behind SQLite's back, so no statement or trigger sees it. The first
    // match is taken: 'Q' is 0x51, and 0x51 ^ 1 is 0x50, 'P', so QWERTY becomes PWERTY and the
    // length stays the same. The offset 5 skips the word FLIP and its space. A text that is not
    // found gives an empty path, which the caller can tell from a changed copy.
    for (const QString &flip : flips) {
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf(flip.mid(5).toUtf8());
        if (at < 0)
            return {};
        bytes[at] = char(bytes[at] ^ 1);
        file.seek(0);
        file.write(bytes);
    }
    return path;
}

} // namespace

// The books are filled and backed up once and shared by all the tests. Each test works on its own
// copy in a TempCompany of its own, so no case sees the changes of another. Data functions give
// the rows, and the test of the same name runs once for each.
class TamperedCopyTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void restoreRefusesTamperedBackups_data();
    void restoreRefusesTamperedBackups();
    void largeBackupIsReadSideBySide_data();
    void largeBackupIsReadSideBySide();
    void stoppedWorkStopsTheReadingThreads();
    void olderBackupIsCheckedBeforeAndAfterItsMigration_data();
    void olderBackupIsCheckedBeforeAndAfterItsMigration();
    void restoredBooksKeepNoManifest();
    void backupInWalModeIsReadWithItsLog_data();
    void backupInWalModeIsReadWithItsLog();

private:
    // The books with a document of some megabytes, backed up at the first use: a copy that
    // is read by several connections at once.
    QString largeBackup();

    // Owns the folder in which the books and both backups lie, so it has to live as long as the
    // two paths below are in use.
    testsupport::TempCompany prepared_;
    QString backup_;
    // Empty until largeBackup has been called, which is how that method knows whether the file
    // still has to be made.
    QString large_;
};

void TamperedCopyTest::initTestCase()
{
    // Qt Test runs this once before the first test. The store that filled the books is closed when
    // fillBooks returns, and the backup is taken by a newly opened one.
    fillBooks(prepared_, "books.sqlite");
    backup_ = prepared_.path("backup.sqlite");
    InvoiceRepository(prepared_.path("books.sqlite")).backupCompany(backup_);
}

void TamperedCopyTest::restoreRefusesTamperedBackups_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("ruled"); // the rules name it without the manifest too

    // The control case: its guards are dropped and made again like those of the others. It shows
    // that this alone does not alter the content sum, and, in the run without a manifest, that a
    // backup lacking one is accepted.
    QTest::newRow("untouched") << QStringList{} << "ok" << true;
    // The same 100 goes on the debit and on the credit side, so adding up the entry is not enough
    // to notice it; the amounts have to be compared with the invoice.
    QTest::newRow("a sale posting raised on both sides")
        << QStringList{"UPDATE journal_lines SET debit=debit+100 WHERE debit>0 AND entry_id=" + entryOf("S-1"),
                       "UPDATE journal_lines SET credit=credit+100 WHERE account='4000' AND entry_id=" + entryOf("S-1")}
        << postings << true;
    QTest::newRow("a posted invoice's total")
        << QStringList{"UPDATE invoices SET total=total+100 WHERE number='S-2'"} << postings << true;
    QTest::newRow("a used payable account retyped")
        << QStringList{"UPDATE accounts SET type='Equity' WHERE code='2100'"} << postings << true;
    // SQLite has no XOR operator, so the bit is toggled by setting it and then subtracting it if
    // it was set. With 8 this gives 12 - 0 = 12, with 5 it gives 5 - 4 = 1.
    QTest::newRow("a bit of a posted amount")
        << QStringList{"UPDATE journal_lines SET debit=(debit|4)-(debit&4) WHERE debit>0 AND entry_id=" + entryOf("S-2")}
        << postings << true;
    QTest::newRow("a sealed posting unsealed")
        << QStringList{"UPDATE journal_entries SET sealed=0 WHERE id=" + entryOf("S-2")} << unfinished << true;
    QTest::newRow("an invoice reversal unsealed")
        << QStringList{"UPDATE journal_entries SET sealed=0 WHERE kind='reversal'"} << unfinished << true;
    // The lines have to go first: entryOf looks in journal_entries, and once the entry is deleted
    // it would find nothing and the lines would stay. With no posting left to compare, it is the
    // goods movement of S-2, now without a posted invoice behind it, that gives the copy away.
    QTest::newRow("a posting deleted with its lines")
        << QStringList{"DELETE FROM journal_lines WHERE entry_id=" + entryOf("S-2"),
                       "DELETE FROM journal_entries WHERE id=" + entryOf("S-2")}
        << stockEvents << true;
    // The reversed sale then reads as posted, and no rule of the books can tell.
    QTest::newRow("an invoice reversal deleted with its lines")
        << QStringList{"DELETE FROM journal_lines WHERE entry_id=" + entryOf("R-1", "reversal"),
                       "DELETE FROM journal_entries WHERE kind='reversal'"}
        << changed << false;
    // R-1 stays reversed while its payment counts again, a state the store's own order of calls
    // does not lead to in these books.
    QTest::newRow("the reversal of a reversed sale's payment deleted")
        << QStringList{"DELETE FROM payment_entries WHERE reversal_of IS NOT NULL AND invoice_id=" + invoiceOf("R-1")}
        << reversals << true;
    QTest::newRow("a payment's amount")
        << QStringList{"UPDATE payment_entries SET amount=amount+1 WHERE invoice_id=" + invoiceOf("S-1")} << payments
        << true;
    QTest::newRow("a settlement member moved")
        << QStringList{"UPDATE settlement_members SET group_id=(SELECT id FROM settlement_groups WHERE reference='Grupi 2') "
                       "WHERE payment_id=(SELECT id FROM payment_entries WHERE invoice_id=" + invoiceOf("B-3") + ")"}
        << settlements << true;
    QTest::newRow("a cash entry unbalanced") << QStringList{"UPDATE cash_lines SET debit=debit+1 WHERE debit>0"} << cash
                                             << true;
    // Payments and settlements went through 1100 as well, so the expected text also settles which
    // rule speaks for this change.
    QTest::newRow("the bank account retyped")
        << QStringList{"UPDATE accounts SET type='Liability' WHERE code='1100'"} << cashAccounts << true;
    // The first row is chosen because later rows carry on from its balance: a difference of 1 at
    // the start no longer leads to what follows.
    QTest::newRow("a stock row's value")
        << QStringList{"UPDATE stock_movements SET value=value+1 WHERE seq=(SELECT MIN(seq) FROM stock_movements)"}
        << stock << true;
    // The stock rows behind the movement keep their values, so each side is plausible alone and
    // the difference of 1 shows when they are compared.
    QTest::newRow("a goods movement's value")
        << QStringList{"UPDATE invoice_stock_events SET value=value+1 WHERE invoice_id=" + invoiceOf("S-2")}
        << stockEvents << true;
    // The return took back 1000 of the 3000 sold on S-2; raised to 101000 it is far above the
    // line.
    QTest::newRow("a return above its line")
        << QStringList{"UPDATE invoice_return_lines SET qty=qty+100000"} << returns << true;
    QTest::newRow("the last close deleted")
        << QStringList{"DELETE FROM period_events WHERE sequence=(SELECT MAX(sequence) FROM period_events)"} << history
        << true;
    // Nothing is left in the table to look at, and the case is expected to be refused without the
    // manifest too, so the loss has to show from something kept outside period_events.
    QTest::newRow("the whole period history deleted") << QStringList{"DELETE FROM period_events"} << history << true;
    // Single bits that break no rule of the books.
    QTest::newRow("a bit of an invoice number") << QStringList{"UPDATE invoices SET number='C-1' WHERE number='B-1'"}
                                                << changed << false;
    // The same toggle on the lowest bit: an even quantity gains 1 and an odd one loses 1, so 1500
    // becomes (1500|1) - (1500&1) = 1501.
    QTest::newRow("a bit of a draft's quantity")
        << QStringList{"UPDATE invoice_lines SET quantity=(quantity|1)-(quantity&1) WHERE invoice_id=" + invoiceOf("D-1")}
        << changed << false;
    QTest::newRow("a bit of a due date")
        << QStringList{"UPDATE invoices SET due_date='2024-01-11' WHERE number='S-1'"} << changed << false;
    // The bytes stay the same and only the storage class changes, so a sum taken over the bytes
    // alone would miss it. The case requires the type of each value to count.
    QTest::newRow("a text turned into a blob of its bytes")
        << QStringList{"UPDATE invoices SET notes=CAST(notes AS BLOB) WHERE number='D-1'"} << changed << false;
    QTest::newRow("a bit flipped in the file") << QStringList{"FLIP QWERTY"} << changed << false;
    // The first digit becomes '1' if it was '0' and '0' otherwise, so it differs in every case
    // while the length and the digits stay well formed. The sum is therefore read as a valid one
    // that does not match, not as a damaged one.
    QTest::newRow("the recorded sum changed")
        << QStringList{"UPDATE backup_manifest SET content_sha256=CASE WHEN substr(content_sha256,1,1)='0' THEN '1' "
                       "ELSE '0' END||substr(content_sha256,2)"}
        << changed << false;
    // The second row repeats the first exactly, so either would match the content. The copy is
    // still refused, because the manifest has to hold a single row.
    QTest::newRow("a second manifest row")
        << QStringList{"INSERT INTO backup_manifest SELECT * FROM backup_manifest"} << damagedManifest << false;
}

void TamperedCopyTest::restoreRefusesTamperedBackups()
{
    QFETCH(QStringList, change);
    QFETCH(QString, expected);
    QFETCH(bool, ruled);
    // A change that the rules name is tried twice, with the manifest and without it, and has to
    // give the same text both times. This shows that the rule is asked before the sum, or the
    // first run would end in the sum's message. Changes known from the sum alone skip the second
    // run.
    for (const bool keepManifest : {true, false}) {
        if (!keepManifest && !ruled)
            continue;
        testsupport::TempCompany company;
        const QString copy = tampered(company, backup_, change, keepManifest);
        QVERIFY2(!copy.isEmpty(), "the text to flip is not in the file");
        // The target gets a folder of its own, empty at the start, so the listing below shows
        // everything the restore leaves there. Hidden files count too: a refusal must leave
        // nothing, and a success the one database without a journal or temporary file beside it.
        QDir(company.folder()).mkdir("out");
        QCOMPARE(outcome([&] { restoreCompanyBackup(copy, company.path("out/new.sqlite")); }), expected);
        QCOMPARE(QDir(company.path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 expected == "ok" ? QStringList{"new.sqlite"} : QStringList());
    }
}

void TamperedCopyTest::largeBackupIsReadSideBySide_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("untouched") << QStringList{} << "ok";
    QTest::newRow("a stock row's value")
        << QStringList{"UPDATE stock_movements SET value=value+1 WHERE seq=(SELECT MIN(seq) FROM stock_movements)"}
        << stock;
    QTest::newRow("a bit flipped in the file") << QStringList{"FLIP QWERTY"} << changed;
}

// A copy of some megabytes is checked and summed on several connections at once: the
// verdicts are those of a small one.
void TamperedCopyTest::largeBackupIsReadSideBySide()
{
    // The manifest is kept for every row, since the flipped bit can be known from the sum alone.
    // The QWERTY text is in this file too, because the large books are a copy of the small ones.
    QFETCH(QStringList, change);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    const QString copy = tampered(company, largeBackup(), change, true);
    QCOMPARE(outcome([&] { restoreCompanyBackup(copy, company.path("new.sqlite")); }), expected);
}

// The threads that read a copy obey the stop of the work that started them.
void TamperedCopyTest::stoppedWorkStopsTheReadingThreads()
{
    // The stop is requested before either call, so the outcome does not depend on timing. Scope
    // makes it the current stop of this thread, and neither call is handed it as an argument. The
    // large backup is used so that the work is spread over several threads, and both the rules and
    // the sum have to end in the same exception.
    copycheck::Connection copy;
    copy.open(largeBackup());
    WorkStop stop;
    stop.stop();
    const WorkStop::Scope scope(stop);
    QCOMPARE(outcome([&] { copycheck::checkRules(copy.db()); }), QString("runtime_error: Puna u ndërpre."));
    QCOMPARE(outcome([&] { copycheck::contentSum(copy.db()); }), QString("runtime_error: Puna u ndërpre."));
}

QString TamperedCopyTest::largeBackup()
{
    // Building this file is slow, so it is done once and the path is kept for later rows and
    // tests. 9 << 20 is 9437184 bytes of filler behind a PDF header. The document is attached to
    // whichever invoice is listed first; the tests do not depend on which one that is.
    if (large_.isEmpty()) {
        QFile::copy(prepared_.path("books.sqlite"), prepared_.path("large.sqlite"));
        InvoiceRepository store(prepared_.path("large.sqlite"));
        const QString scan = prepared_.write("skan.pdf", "%PDF-1.4\n" + QByteArray(9 << 20, 'x'));
        store.attachEvidence({"invoice", store.list().front().id}, scan, "original", {}, {});
        large_ = prepared_.path("large-backup.sqlite");
        store.backupCompany(large_);
    }
    return large_;
}

void TamperedCopyTest::olderBackupIsCheckedBeforeAndAfterItsMigration_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("as it was") << QStringList{} << "ok";
    // Read by a rule the copy can run itself.
    QTest::newRow("a stock row's value")
        << QStringList{"UPDATE stock_movements SET value=value+1 WHERE seq=(SELECT MIN(seq) FROM stock_movements)"}
        << stock;
    // Read by a rule that needs the cash accounts, which only the migration brings.
    QTest::newRow("a payment through an account that is no cash account")
        << QStringList{"UPDATE payment_entries SET cash_account='6000' WHERE invoice_id=" + invoiceOf("S-1")}
        << payments;
}

void TamperedCopyTest::olderBackupIsCheckedBeforeAndAfterItsMigration()
{
    QFETCH(QStringList, change);
    QFETCH(QString, expected);
    // A backup of user version 11: the core tables only, and no manifest.
    QStringList older = change;
    for (const char *table : {"cash_accounts", "cash_entries", "cash_lines", "settlement_groups", "settlement_members",
                              "schedules", "schedule_occurrences", "cash_bank_matches", "schedule_allocations",
                              "evidence_attachments", "period_events", "invoice_duplicate_reviews",
                              "purchase_vat_lines", "purchase_vat_reviews"})
        older << QString("DROP TABLE %1").arg(table);
    older << "DELETE FROM sqlite_sequence WHERE name='period_events'"
          << "UPDATE journal_entries SET vat_review_required=0" << "PRAGMA user_version=11";
    testsupport::TempCompany company;
    const QString copy = tampered(company, backup_, older, false);
    QCOMPARE(outcome([&] { restoreCompanyBackup(copy, company.path("new.sqlite")); }), expected);
    // A copy may be refused after its migration as well as before, and in both cases no file may
    // be left at the target.
    QCOMPARE(QFile::exists(company.path("new.sqlite")), expected == "ok");
}

void TamperedCopyTest::restoredBooksKeepNoManifest()
{
    testsupport::TempCompany company;
    restoreCompanyBackup(backup_, company.path("restored.sqlite"));
    // Asking the schema gives 0 for a missing table, where a query on the table itself would fail.
    const QString manifests = "SELECT COUNT(*) FROM sqlite_schema WHERE name='backup_manifest'";
    QCOMPARE(testsupport::scalar(company.raw("restored.sqlite"), manifests).toInt(), 0);
    // A backup of the restored books records their sum afresh, and restores.
    InvoiceRepository(company.path("restored.sqlite")).backupCompany(company.path("again.sqlite"));
    QCOMPARE(testsupport::scalar(company.raw("again.sqlite"), manifests).toInt(), 1);
    QCOMPARE(outcome([&] { restoreCompanyBackup(company.path("again.sqlite"), company.path("twice.sqlite")); }),
             QString("ok"));
    // A backup opened as books drops its manifest: once they are written it would no longer hold.
    QVERIFY(QFile::copy(backup_, company.path("opened.sqlite")));
    // The constructor alone has to drop the manifest: nothing is written through this store before
    // the schema is read.
    InvoiceRepository opened(company.path("opened.sqlite"));
    QCOMPARE(testsupport::scalar(company.raw("opened.sqlite"), manifests).toInt(), 0);
}

void TamperedCopyTest::backupInWalModeIsReadWithItsLog_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("untouched") << QStringList{} << "ok";
    QTest::newRow("a change still in the log") << QStringList{"UPDATE invoices SET notes='x' WHERE number='D-1'"}
                                               << changed;
}

// A file in WAL mode holds its newest commits in its log while another connection has it
// open: the copy that is checked and restored holds them too.
void TamperedCopyTest::backupInWalModeIsReadWithItsLog()
{
    QFETCH(QStringList, change);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    QVERIFY(QFile::copy(backup_, company.path("backup.sqlite")));
    // This connection has to stay open to the end of the test: when the last one closes, SQLite
    // moves the log into the main file and deletes it. Turning the automatic checkpoint off keeps
    // the commits in the log. The write of user_version puts a commit there even for the row
    // without a change.
    const QSqlDatabase open = company.raw("backup.sqlite");
    testsupport::rawRun(open, QStringList{"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0",
                                          "PRAGMA user_version=17"} + change);
    // Without this check the test could pass on a file whose log is empty and prove nothing. In
    // the changed row, a restore that read the main file alone would find the content as backed up
    // and answer "ok".
    QVERIFY(QFileInfo(company.path("backup.sqlite-wal")).size() > 0);
    QCOMPARE(outcome([&] { restoreCompanyBackup(company.path("backup.sqlite"), company.path("new.sqlite")); }),
             expected);
    if (expected == "ok")
        QCOMPARE(testsupport::rowCount(company.raw("new.sqlite"), "invoices"),
                 testsupport::rowCount(open, "invoices"));
}

VELTORA_TEST(TamperedCopyTest)
#include "tampered_copy_test.moc"
