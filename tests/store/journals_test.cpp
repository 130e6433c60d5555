/*
 * Checks the journal list, the cash journal list and the trial balance that InvoiceRepository
 * reads back from books written as plain SQL. Small builders return INSERT statements as text, and
 * a test opens a store on its own temporary company, runs the statements through a raw connection
 * past the store, then reads through the store. The store is opened before the rows go in, and the
 * fixtures create no tables themselves. Results are turned into one line of text per journal or
 * account, so content, line order and list order are compared together. The last test expects
 * reads of damaged books to end in a named exception where the damage concerns them.
 */
#include "store/invoice_repository.h"
#include "support/journal_text.h"
#include "support/outcome.h"
#include "support/raw_books.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlQuery>
#include <QTest>

using testsupport::cashEntry;
using testsupport::cashLine;
using testsupport::payment;
using testsupport::sealCash;

namespace {

// Builds an invoice header without any invoice lines. The number, supplier, due date and update
// time all follow from the id and date: P1 on 2024-03-01 becomes NR-P1 of Pala P1, due the same
// day and updated at midnight. The values are pasted between quotes unescaped, so an id must not
// contain an apostrophe.
QString invoice(const QString &id, const QString &direction, const QString &date, qint64 total)
{
    // The placeholders are filled in number order, not in parameter order: the two texts take %1
    // and %2 in one pass, the total takes %3 and the direction %4. Moving one of the later calls
    // would put its value in another column.
    return QStringLiteral("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,direction) "
                          "VALUES('%1','NR-%1','Pala %1','%2','%2',%3,'%2T00:00:00','%4')")
        .arg(id, date).arg(total).arg(direction);
}

// Builds an entry that is still open; its lines follow, and a separate seal statement closes it.
// Without that seal the entry stays out of the expected list, as P3-post does. The kind stored is
// 'purchase' even for a sale's posting, yet S1-post is expected as a sale, so the listed kind
// cannot simply be this column.
QString entry(const QString &id, const QString &invoiceId, const QString &date, const QString &description,
              const QString &reversalOf = QString())
{
    // An ordinary posting leaves the reversal_of column out altogether instead of storing an empty
    // string that would name no entry.
    if (reversalOf.isEmpty())
        return QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind) "
                              "VALUES('%1','%2','%3','%4','purchase')").arg(id, invoiceId, date, description);
    return QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind,reversal_of) "
                          "VALUES('%1','%2','%3','%4','reversal','%5')")
        .arg(id, invoiceId, date, description, reversalOf);
}

// Positions count from 0 and set the order in which an entry's lines are expected back, whatever
// order they were written in. The lines used here carry an amount on one side and zero on the
// other.
QString line(const QString &entryId, int position, const QString &account, qint64 debit, qint64 credit)
{
    return testsupport::journalLine(entryId, position, account, debit, credit);
}

// Builds a stock movement in warehouse w1, which the book must already hold. The value is positive
// for a reversal too: evS1 and evS1r both carry 2500, and the direction shows only in the expected
// journal, where 6010 and 1300 change sides. No journal rows are written for the event, so the
// store has to derive that journal when it reads.
QString stockEvent(const QString &id, const QString &invoiceId, const QString &date, qint64 value,
                   const QString &reversalOf = QString())
{
    // The last placeholder stands outside the quotes because it takes a piece of SQL, either the
    // bare word NULL or an id that brings its own quotes. Quoting it in the template would store
    // the text 'NULL' as the reversed event's id.
    return QStringLiteral("INSERT INTO invoice_stock_events(id,invoice_id,warehouse_id,date,value,reversal_of) "
                          "VALUES('%1','%2','w1','%3',%4,%5)")
        .arg(id, invoiceId, date).arg(value)
        .arg(reversalOf.isEmpty() ? QStringLiteral("NULL") : "'" + reversalOf + "'");
}

// One book with a journal of every kind available, some on one day, and two entries
// under assembly that must not be listed. Lines are inserted out of position order in
// places, so the list has to restore it.
QStringList everyKind()
{
    // The order of these statements is part of the fixture. Parents come before the rows that
    // refer to them, seals come after the lines, and documents of one day are expected back in an
    // order that depends on which was written first. Moving a block can therefore change the
    // expected lists, even with the same amounts.
    return {
        "INSERT INTO accounts(code,name,type) VALUES('6010','Kosto e mallrave të shitura','Expense')",
        "INSERT INTO warehouses(id,code,name) VALUES('w1','M1','Magazina')",
        // P1: a purchase with recoverable VAT, paid, the payment reversed; its goods receipt.
        invoice("P1", "purchase", "2024-03-01", 12000),
        entry("P1-post", "P1", "2024-03-01", "Blerje NR-P1 / Pala P1"),
        line("P1-post", 2, "2100", 0, 12000), line("P1-post", 0, "6000", 10000, 0),
        line("P1-post", 1, "1400", 2000, 0), testsupport::seal("P1-post"),
        stockEvent("evP1", "P1", "2024-03-01", 12000),
        payment("pay1", "P1", "2024-03-05", "Pagesa e parë", 5000, "1000", "2100"),
        payment("pay1r", "P1", "2024-03-06", "Gabim në pagesë", 5000, "1000", "2100", "pay1"),
        // P2: a purchase posted and reversed.
        invoice("P2", "purchase", "2024-03-02", 12000),
        entry("P2-post", "P2", "2024-03-02", "Blerje NR-P2 / Pala P2"),
        line("P2-post", 0, "6000", 12000, 0), line("P2-post", 1, "2100", 0, 12000), testsupport::seal("P2-post"),
        entry("P2-rev", "P2", "2024-03-05", "Faturë e gabuar", "P2-post"),
        line("P2-rev", 0, "6000", 0, 12000), line("P2-rev", 1, "2100", 12000, 0), testsupport::seal("P2-rev"),
        // S1: a sale received and the receipt reversed; its goods issued and the issue reversed.
        invoice("S1", "sale", "2024-03-03", 12000),
        entry("S1-post", "S1", "2024-03-03", "Shitje NR-S1 / Pala S1"),
        line("S1-post", 0, "1200", 12000, 0), line("S1-post", 1, "4000", 0, 10000),
        line("S1-post", 2, "2200", 0, 2000), testsupport::seal("S1-post"),
        stockEvent("evS1", "S1", "2024-03-05", 2500),
        stockEvent("evS1r", "S1", "2024-03-06", 2500, "evS1"),
        // Created after pay1 on the same day, so it comes first among the payments.
        payment("rec1", "S1", "2024-03-05", "Arkëtim", 12000, "1100", "1200"),
        payment("rec1r", "S1", "2024-03-07", "Arkëtim i gabuar", 12000, "1100", "1200", "rec1"),
        // P4: posted later than P2's reversal on the same day.
        invoice("P4", "purchase", "2024-03-05", 3000),
        entry("P4-post", "P4", "2024-03-05", "Blerje NR-P4 / Pala P4"),
        line("P4-post", 0, "6000", 3000, 0), line("P4-post", 1, "2100", 0, 3000), testsupport::seal("P4-post"),
        // S2: a sale without VAT whose goods had no value.
        invoice("S2", "sale", "2024-03-08", 6000),
        entry("S2-post", "S2", "2024-03-08", "Shitje NR-S2 / Pala S2"),
        line("S2-post", 0, "1200", 6000, 0), line("S2-post", 1, "4000", 0, 6000), testsupport::seal("S2-post"),
        stockEvent("evS2", "S2", "2024-03-08", 0),
        // P3: a posting under assembly.
        invoice("P3", "purchase", "2024-03-05", 100),
        entry("P3-post", "P3", "2024-03-05", "Blerje NR-P3 / Pala P3"),
        line("P3-post", 0, "6000", 100, 0), line("P3-post", 1, "2100", 0, 100),
        // Cash entries; c-inc is written before c-exp, which sorts first by id.
        cashEntry("c-open", "2024-03-01", "opening", "1000", "3000", "Hapja", "", 50000),
        cashLine("c-open", 0, "1000", 50000, 0), cashLine("c-open", 1, "3000", 0, 50000), sealCash("c-open"),
        cashEntry("c-inc", "2024-03-05", "income", "1100", "4000", "Shitje me dorë", "Klient", 3000),
        cashLine("c-inc", 0, "1100", 3000, 0), cashLine("c-inc", 1, "4000", 0, 3000), sealCash("c-inc"),
        cashEntry("c-exp", "2024-03-05", "expense", "1000", "6000", "Qira", "Pronari", 1500),
        cashLine("c-exp", 1, "6000", 1500, 0), cashLine("c-exp", 0, "1000", 0, 1500), sealCash("c-exp"),
        cashEntry("c-trf", "2024-03-06", "transfer", "1000", "1100", "Depozitim", "", 2000),
        cashLine("c-trf", 0, "1000", 0, 2000), cashLine("c-trf", 1, "1100", 2000, 0), sealCash("c-trf"),
        cashEntry("c-rev", "2024-03-07", "cash_reversal", "1000", "6000", "Qira e dyfishtë", "Pronari", 1500, "c-exp"),
        cashLine("c-rev", 0, "1000", 1500, 0), cashLine("c-rev", 1, "6000", 0, 1500), sealCash("c-rev"),
        cashEntry("c-draft", "2024-03-05", "opening", "1100", "3000", "Pa mbyllur", "", 10),
        cashLine("c-draft", 0, "1100", 10, 0), cashLine("c-draft", 1, "3000", 0, 10),
    };
}

// Puts every compared field on one line. Empty fields leave their label with nothing after it, so
// a wrongly filled invoice or reversal id shows up as a difference.
QString render(const JournalEntry &e)
{
    // All eight texts go in with a single arg call, so a percent sign inside a description is not
    // taken for a placeholder. An invalid date prints as nothing, which is why the undated
    // journal's expected line begins with a space.
    return QStringLiteral("%1 %2 %3 inv=%4 no=%5 rev=%6 \"%7\" [%8]")
        .arg(e.date.toString(Qt::ISODate), e.kind, e.id, e.invoiceId, e.invoiceNumber, e.reversalOf,
             e.description, testsupport::linesText(e.lines));
}

QStringList render(const std::vector<JournalEntry> &list)
{
    QStringList out;
    for (const JournalEntry &e : list)
        out << render(e);
    return out;
}

// Prints debit and credit as separate sums, not as a net balance, so an account whose movements
// cancel out, such as 1300 with 2500/2500, still shows that it was used.
QStringList render(const std::vector<AccountBalance> &rows)
{
    QStringList out;
    for (const AccountBalance &r : rows)
        out << QStringLiteral("%1 %2 %3 %4/%5").arg(r.code, r.name, r.type).arg(r.debit).arg(r.credit);
    return out;
}

// Names how an action ended, telling the index fault of a damaged chart apart.
template <typename Action>
QString ending(Action &&action)
{
    try {
        action();
        return QStringLiteral("ok");
    } catch (const std::out_of_range &e) {
        // The message holds Albanian letters such as ë, so it is decoded explicitly as UTF-8 to
        // match the expected text.
        return QStringLiteral("out_of_range: ") + QString::fromUtf8(e.what());
    } catch (...) {
        // The bare throw raises the exception being handled once more, inside the callable given
        // to outcome, which then words it. This works only while the handler is still active, so
        // the call must stay inside the catch block.
        return testsupport::outcome([] { throw; });
    }
}

} // namespace

// Each test makes its own company and store, so the slots share no state and can run in any order.
// A slot ending in _data fills a table, and Qt Test then runs the slot of the same name once per
// row.
class JournalsTest : public QObject {
    Q_OBJECT
private slots:
    void emptyBooksListNothing();
    void listHoldsEveryKindInOrder();
    void listKeepsKindAndOrder_data();
    void listKeepsKindAndOrder();
    void cashJournalsComeByDateThenId();
    void trialBalanceSumsEveryJournal();
    void damagedBooksFailWhole_data();
    void damagedBooksFailWhole();
};

// A new book has no journals, but its trial balance still lists the whole chart, with zero on both
// sides of each account.
void JournalsTest::emptyBooksListNothing()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QVERIFY(store.journals().empty());
    QVERIFY(store.cashJournals().empty());
    const std::vector<AccountBalance> rows = store.trialBalance();
    // The size is checked first because the loop below would also pass on a result with no rows.
    QCOMPARE(rows.size(), store.accounts().size());
    for (const AccountBalance &row : rows)
        QVERIFY2(row.debit == 0 && row.credit == 0, qPrintable(row.code));
}

// Expects 17 journals, newest day first. Four things in the fixture must not appear: the unsealed
// P3-post and c-draft, the goods receipt evP1, which belongs to a purchase, and the issue evS2,
// whose value is zero.
void JournalsTest::listHoldsEveryKindInOrder()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    testsupport::rawRun(company.raw(), everyKind());
    // Within one day the groups follow a fixed order: invoice postings, payments, cost of goods,
    // cash entries. On 2024-03-05 the later written P4-post precedes P2-rev and rec1 precedes
    // pay1, while the cash entries go by ascending id, c-exp before c-inc. A cash journal shows
    // its text as the number, and its description keeps the " / " even when no party is named.
    const QStringList expected = {
        "2024-03-08 sale S2-post inv=S2 no=NR-S2 rev= \"Shitje NR-S2 / Pala S2\" [1200 6000/0, 4000 0/6000]",
        "2024-03-07 receipt_reversal rec1r inv=S1 no=NR-S1 rev=rec1 \"Arkëtim i gabuar\" [1200 12000/0, 1100 0/12000]",
        "2024-03-07 cash_reversal c-rev inv= no=Qira e dyfishtë rev=c-exp \"Qira e dyfishtë / Pronari\" [1000 1500/0, 6000 0/1500]",
        "2024-03-06 payment_reversal pay1r inv=P1 no=NR-P1 rev=pay1 \"Gabim në pagesë\" [1000 5000/0, 2100 0/5000]",
        "2024-03-06 cogs_reversal evS1r inv=S1 no=NR-S1 rev=evS1 \"Stornim kostoje / NR-S1\" [1300 2500/0, 6010 0/2500]",
        "2024-03-06 transfer c-trf inv= no=Depozitim rev= \"Depozitim / \" [1000 0/2000, 1100 2000/0]",
        "2024-03-05 purchase P4-post inv=P4 no=NR-P4 rev= \"Blerje NR-P4 / Pala P4\" [6000 3000/0, 2100 0/3000]",
        "2024-03-05 reversal P2-rev inv=P2 no=NR-P2 rev=P2-post \"Faturë e gabuar\" [6000 0/12000, 2100 12000/0]",
        "2024-03-05 receipt rec1 inv=S1 no=NR-S1 rev= \"Arkëtim\" [1100 12000/0, 1200 0/12000]",
        "2024-03-05 payment pay1 inv=P1 no=NR-P1 rev= \"Pagesa e parë\" [2100 5000/0, 1000 0/5000]",
        "2024-03-05 cogs evS1 inv=S1 no=NR-S1 rev= \"Kosto e mallrave të shitura / NR-S1\" [6010 2500/0, 1300 0/2500]",
        "2024-03-05 expense c-exp inv= no=Qira rev= \"Qira / Pronari\" [1000 0/1500, 6000 1500/0]",
        "2024-03-05 income c-inc inv= no=Shitje me dorë rev= \"Shitje me dorë / Klient\" [1100 3000/0, 4000 0/3000]",
        "2024-03-03 sale S1-post inv=S1 no=NR-S1 rev= \"Shitje NR-S1 / Pala S1\" [1200 12000/0, 4000 0/10000, 2200 0/2000]",
        "2024-03-02 purchase P2-post inv=P2 no=NR-P2 rev= \"Blerje NR-P2 / Pala P2\" [6000 12000/0, 2100 0/12000]",
        "2024-03-01 purchase P1-post inv=P1 no=NR-P1 rev= \"Blerje NR-P1 / Pala P1\" [6000 10000/0, 1400 2000/0, 2100 0/12000]",
        "2024-03-01 opening c-open inv= no=Hapja rev= \"Hapja / \" [1000 50000/0, 3000 0/50000]",
    };
    QCOMPARE(render(store.journals()), expected);
}

void JournalsTest::listKeepsKindAndOrder_data()
{
    // The column names must match those fetched in the test slot, and each row must supply its
    // values in the order the columns are added.
    QTest::addColumn<QStringList>("books");
    QTest::addColumn<QStringList>("expected");
    // The reversal's seal is appended separately here. Its lines mirror the sale of 12000: the
    // 10000 and 2000 credited to 4000 and 2200 are debited again, and the kind is the same
    // "reversal" a purchase gets.
    QTest::newRow("a sale's reversal is a reversal")
        << (testsupport::postedSale("S", "2024-03-03", 12000) + testsupport::saleReversal("S", "2024-03-04")
            + QStringList{testsupport::seal("S-rev")})
        << QStringList{
               "2024-03-04 reversal S-rev inv=S no=NR-S rev=S-post \"Stornim\" [1200 0/12000, 4000 10000/0, 2200 2000/0]",
               "2024-03-03 sale S-post inv=S no=NR-S rev= \"Shitje\" [1200 12000/0, 4000 0/10000, 2200 0/2000]"};
    // The undated entry is the first cash journal, yet it ends the list. The period lock
    // refuses such a date, so the fixture drops it first.
    QTest::newRow("an undated journal comes after every dated one")
        << (testsupport::postedSale("S", "2024-03-03", 12000)
            + QStringList{"DROP TRIGGER period_cash_entries_insert", "DROP TRIGGER period_cash_entries_seal",
                          cashEntry("c-bad", "03.03.2024", "income", "1100", "4000", "Pa datë", "", 500),
                          cashLine("c-bad", 0, "1100", 500, 0), cashLine("c-bad", 1, "4000", 0, 500),
                          sealCash("c-bad"),
                          cashEntry("c-old", "2024-01-01", "income", "1100", "4000", "Hershëm", "", 700),
                          cashLine("c-old", 0, "1100", 700, 0), cashLine("c-old", 1, "4000", 0, 700),
                          sealCash("c-old")})
        << QStringList{
               "2024-03-03 sale S-post inv=S no=NR-S rev= \"Shitje\" [1200 12000/0, 4000 0/10000, 2200 0/2000]",
               "2024-01-01 income c-old inv= no=Hershëm rev= \"Hershëm / \" [1100 700/0, 4000 0/700]",
               " income c-bad inv= no=Pa datë rev= \"Pa datë / \" [1100 500/0, 4000 0/500]"};
    // Both entries share a date, so B-post, written second, is expected first. Their lines
    // alternate and position 1 arrives before 0, which catches a reader that attaches lines by
    // arrival instead of by entry and position.
    QTest::newRow("lines of two entries written interleaved and backwards")
        << QStringList{invoice("A", "purchase", "2024-03-01", 300), invoice("B", "purchase", "2024-03-01", 400),
                       entry("A-post", "A", "2024-03-01", "Blerje A"), entry("B-post", "B", "2024-03-01", "Blerje B"),
                       line("B-post", 1, "2100", 0, 400), line("A-post", 1, "2100", 0, 300),
                       line("B-post", 0, "6000", 400, 0), line("A-post", 0, "6000", 300, 0),
                       testsupport::seal("A-post"), testsupport::seal("B-post")}
        << QStringList{
               "2024-03-01 purchase B-post inv=B no=NR-B rev= \"Blerje B\" [6000 400/0, 2100 0/400]",
               "2024-03-01 purchase A-post inv=A no=NR-A rev= \"Blerje A\" [6000 300/0, 2100 0/300]"};
}

void JournalsTest::listKeepsKindAndOrder()
{
    QFETCH(QStringList, books);
    QFETCH(QStringList, expected);
    // A new company for every row keeps a dropped trigger or leftover entry from reaching the next
    // row.
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    testsupport::rawRun(company.raw(), books);
    QCOMPARE(render(store.journals()), expected);
}

// Reads the same book as the full list, but here the oldest day comes first and invoice journals
// are left out. On 2024-03-05 c-exp still precedes c-inc, as ids ascend within a day in both
// lists.
void JournalsTest::cashJournalsComeByDateThenId()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    testsupport::rawRun(company.raw(), everyKind());
    const QStringList expected = {
        "2024-03-01 opening c-open inv= no=Hapja rev= \"Hapja / \" [1000 50000/0, 3000 0/50000]",
        "2024-03-05 expense c-exp inv= no=Qira rev= \"Qira / Pronari\" [1000 0/1500, 6000 1500/0]",
        "2024-03-05 income c-inc inv= no=Shitje me dorë rev= \"Shitje me dorë / Klient\" [1100 3000/0, 4000 0/3000]",
        "2024-03-06 transfer c-trf inv= no=Depozitim rev= \"Depozitim / \" [1000 0/2000, 1100 2000/0]",
        "2024-03-07 cash_reversal c-rev inv= no=Qira e dyfishtë rev=c-exp \"Qira e dyfishtë / Pronari\" [1000 1500/0, 6000 0/1500]",
    };
    QCOMPARE(render(store.cashJournals()), expected);
}

void JournalsTest::trialBalanceSumsEveryJournal()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    testsupport::rawRun(company.raw(), everyKind());
    // The account is added last and never used. It must still appear with 0/0, between 4000 and
    // 6000, which shows that rows are ordered by code and do not depend on movements.
    store.addAccount({"5000", "Shpenzime të tjera", "Expense"});
    const std::vector<AccountBalance> rows = store.trialBalance();
    // Reversals add to the opposite side instead of cancelling the original. For 1000 the debits
    // are 50000 from c-open, 5000 from pay1r and 1500 from c-rev, making 56500; the credits are
    // 5000, 1500 and 2000, making 8500. The unsealed 100 of P3-post and 10 of c-draft are in no
    // sum.
    const QStringList expected = {
        "1000 Arka Asset 56500/8500",
        "1100 Banka Asset 17000/12000",
        "1200 Klientë Asset 30000/12000",
        "1300 Inventari Asset 2500/2500",
        "1400 TVSH e zbritshme Asset 2000/0",
        "2100 Detyrime ndaj furnitorëve Liability 17000/32000",
        "2200 TVSH për t'u paguar Liability 0/2000",
        "3000 Kapitali Equity 0/50000",
        "4000 Të ardhura nga shitjet Income 0/19000",
        "5000 Shpenzime të tjera Expense 0/0",
        "6000 Blerje dhe shpenzime Expense 26500/13500",
        "6010 Kosto e mallrave të shitura Expense 2500/2500",
    };
    QCOMPARE(render(rows), expected);
    long long debit = 0;
    long long credit = 0;
    for (const AccountBalance &row : rows) {
        debit += row.debit;
        credit += row.credit;
    }
    // Comparing the total with a fixed figure as well as with the credits catches a balanced
    // journal that is missing or counted twice, since that would change both sides equally.
    QCOMPARE(debit, 154000LL);
    QCOMPARE(credit, debit);
}

// Each row gives the damaging statements, then how the journal list and the trial balance must
// end. The two outcomes are separate because a fault in the chart stops only the trial balance,
// while a malformed journal stops both reads.
void JournalsTest::damagedBooksFailWhole_data()
{
    QTest::addColumn<QStringList>("damage");
    QTest::addColumn<QString>("journals");
    QTest::addColumn<QString>("trialBalance");
    const QStringList sale = testsupport::postedSale("S", "2024-03-03", 12000);
    // The entry is sealed with 100 in debit against 90 in credit. The trigger is dropped before
    // the seal statement runs.
    QTest::newRow("sealed entry out of balance")
        << (QStringList{"DROP TRIGGER journal_seal_direction", invoice("P", "purchase", "2024-03-01", 100),
                        entry("P-post", "P", "2024-03-01", "Blerje"), line("P-post", 0, "6000", 100, 0),
                        line("P-post", 1, "2100", 0, 90), testsupport::seal("P-post")})
        << "invalid_argument: Journal debits must equal credits"
        << "invalid_argument: Journal debits must equal credits";
    // A single debit of 100 is out of balance as well, yet the expected message is about the
    // number of lines, so that check has to come before the comparison of sums.
    QTest::newRow("sealed entry with one line")
        << (QStringList{"DROP TRIGGER journal_seal_direction", invoice("P", "purchase", "2024-03-01", 100),
                        entry("P-post", "P", "2024-03-01", "Blerje"), line("P-post", 0, "6000", 100, 0),
                        testsupport::seal("P-post")})
        << "invalid_argument: Journals require between 2 and 1001 lines"
        << "invalid_argument: Journals require between 2 and 1001 lines";
    QTest::newRow("cash line on an account outside the chart")
        << (QStringList{"PRAGMA foreign_keys=OFF",
                        cashEntry("c1", "2024-03-01", "opening", "1000", "3000", "Hapja", "", 500),
                        cashLine("c1", 0, "1000", 500, 0), cashLine("c1", 1, "3900", 0, 500), sealCash("c1"),
                        "PRAGMA foreign_keys=ON"})
        << "ok"
        << "out_of_range: Llogaria 3900 e një regjistrimi nuk është në planin e llogarive.";
    // No constraint needs bending here: the stock event names only an invoice and a warehouse, and
    // account 6010 enters when the store derives the journal. The everyKind fixture adds that
    // account itself; this row leaves it out.
    QTest::newRow("cost of goods without its account in the chart")
        << (sale + QStringList{"INSERT INTO warehouses(id,code,name) VALUES('w1','M1','Magazina')",
                               stockEvent("ev", "S", "2024-03-04", 700)})
        << "ok"
        << "out_of_range: Llogaria 6010 e një regjistrimi nuk është në planin e llogarive.";
}

void JournalsTest::damagedBooksFailWhole()
{
    QFETCH(QStringList, damage);
    QFETCH(QString, journals);
    QFETCH(QString, trialBalance);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    testsupport::rawRun(company.raw(), damage);
    // The returned list is dropped, as only the way the call ends matters. Both reads use the same
    // store, so the trial balance must give its own outcome even after the journal list has
    // thrown.
    QCOMPARE(ending([&] { store.journals(); }), journals);
    QCOMPARE(ending([&] { store.trialBalance(); }), trialBalance);
}

VELTORA_TEST(JournalsTest)
#include "journals_test.moc"
