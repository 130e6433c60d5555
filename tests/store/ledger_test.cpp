/*
 * Checks the rules that a company book keeps for its accounts and its journal, both through the
 * store and by raw SQL past it. Opening an InvoiceRepository on a TempCompany's path prepares
 * tables, chart and triggers; the tests then read or change the same book through the company's
 * raw connection. The helpers build statements as text, fixture() strings them into a posted
 * starting state, and the two trigger tests run that list before the statements of their own rows.
 * An entry is inserted unsealed, given its lines and then sealed, since sealing is where totals,
 * dates and account types are judged.
 */
#include "store/invoice_repository.h"
#include "store/sql_support.h"
#include "support/outcome.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlQuery>
#include <QTest>
#include <array>

using testsupport::journalLine;
using testsupport::scalar;
using testsupport::seal;

namespace {

// Writes the invoice row alone; lines have to be added separately. The id fills both places of %1,
// so p gives the number N-p. The date is fixed at 2024-01-10, which entry() takes as its default.
QString invoice(const QString &id, const QString &direction, qint64 total)
{
    // Each chained call fills the lowest marker still left, so their order matters: id to %1,
    // total to %2, direction to %3. An id must hold no marker of its own, or a later call would
    // fill it.
    return QStringLiteral("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,direction) "
                          "VALUES('%1','N-%1','Pala','2024-01-10','2024-02-10',%2,'now','%3')")
        .arg(id).arg(total).arg(direction);
}

// Leaves the sealed column out, so the entry starts open to lines. The default date equals that of
// invoice(), because sealing refuses a purchase entry dated otherwise: 2024-01-11 against
// 2024-01-10 is a mismatch.
QString entry(const QString &id, const QString &invoiceId, const QString &date = "2024-01-10")
{
    // One call with three arguments fills the markers in a single pass, so inserted text is not
    // searched for markers again.
    return QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind) "
                          "VALUES('%1','%2','%3','Regjistrim','purchase')").arg(id, invoiceId, date);
}

// Builds an unsealed reversal of the entry whose id is in of. The default date is two days after
// the default posting date; the posting's own day is accepted as well, but an earlier one is
// refused at the seal.
QString reversal(const QString &id, const QString &invoiceId, const QString &of, const QString &date = "2024-01-12")
{
    // The parameters have of before date while the statement has the date first, so the arg list
    // swaps the two.
    return QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind,reversal_of) "
                          "VALUES('%1','%2','%3','Anulim','reversal','%4')").arg(id, invoiceId, date, of);
}

// A book with a sealed purchase posting "posted" of invoice "p" (6000 / 2100, 12000), an
// unposted purchase "q", an unposted sale "s", and the unused expense account 6100.
QStringList fixture()
{
    // The order matters: invoices come before the rows that point to them, the lines of p come
    // before its entry is sealed, and the seal comes last. After it the triggers would refuse
    // another line on p or on the entry.
    return {invoice("p", "purchase", 12000),
            invoice("q", "purchase", 12000),
            invoice("s", "sale", 12000),
            "INSERT INTO invoice_lines(invoice_id,position,code,description,unit,quantity,unit_price,discount,vat) VALUES('p',0,'','Mall','copë',1000,12000,0,0)",
            "INSERT INTO invoice_lines(invoice_id,position,code,description,unit,quantity,unit_price,discount,vat) VALUES('q',0,'','Mall','copë',1000,12000,0,0)",
            "INSERT INTO accounts(code,name,type) VALUES('6100','Shpenzime të tjera','Expense')",
            entry("posted", "p"),
            journalLine("posted", 0, "6000", 12000, 0),
            journalLine("posted", 1, "2100", 0, 12000),
            seal("posted")};
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot of the same name without it. Each test makes its own TempCompany, so changes made
// for one row do not reach the next.
class LedgerTest : public QObject {
    Q_OBJECT
private slots:
    void openingAddsRevisionAndDirectionOnce();
    void openingSeedsTheChartAndKeepsUserNames();
    void addAccountNormalises();
    void addAccountRefusesBadInput_data();
    void addAccountRefusesBadInput();
    void addAccountLimitsAccepted_data();
    void addAccountLimitsAccepted();
    void duplicateCodeIsRefusedByTheKey();
    void chartIsInByteOrder();
    void triggersRefuse_data();
    void triggersRefuse();
    void triggersAllowSoundEntries_data();
    void triggersAllowSoundEntries();
};

// Starts from an invoices table that exists before a store has opened the book, then opens it
// twice. The first opening must add the two columns and fill the old row; the second must leave
// the number of columns alone.
void LedgerTest::openingAddsRevisionAndDirectionOnce()
{
    testsupport::TempCompany company;
    // exec gives back the error text, so an empty string means that the statement went through.
    // The table has neither revision nor direction.
    QVERIFY(company.exec("CREATE TABLE invoices (id TEXT PRIMARY KEY, number TEXT NOT NULL, supplier TEXT NOT NULL, "
                         "nipt TEXT, address TEXT, date TEXT NOT NULL, due_date TEXT NOT NULL, payment TEXT, "
                         "notes TEXT, total INTEGER NOT NULL, updated_at TEXT NOT NULL)").isEmpty());
    QVERIFY(company.exec("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at) "
                         "VALUES('old','1','Pala','2020-01-01','2020-01-01',100,'x')").isEmpty());
    { InvoiceRepository store(company.path()); }
    QCOMPARE(scalar(company.raw(), "SELECT revision FROM invoices WHERE id='old'").toInt(), 0);
    // A row older than the column counts as a purchase. A NULL would read as an empty text and
    // fail here.
    QCOMPARE(scalar(company.raw(), "SELECT direction FROM invoices WHERE id='old'").toString(), QString("purchase"));
    const QString columns = "SELECT COUNT(*) FROM pragma_table_info('invoices')";
    const int count = scalar(company.raw(), columns).toInt();
    { InvoiceRepository store(company.path()); }
    QCOMPARE(scalar(company.raw(), columns).toInt(), count);
    // The added column carries a CHECK, so an unknown direction is refused even when the SQL goes
    // past the store.
    QVERIFY(company.exec("UPDATE invoices SET direction='other' WHERE id='old'").contains("CHECK constraint failed"));
}

// Opens a new book, edits the chart past the store and opens it again. Seeding has to put back a
// missing account and keep the name that a user gave to a present one.
void LedgerTest::openingSeedsTheChartAndKeepsUserNames()
{
    testsupport::TempCompany company;
    // Listed by code, as accounts() returns them, since the loop compares position by position.
    const std::vector<std::array<QString, 3>> expected = {
        {"1000", "Arka", "Asset"},
        {"1100", "Banka", "Asset"},
        {"1200", "Klientë", "Asset"},
        {"1300", "Inventari", "Asset"},
        {"1400", "TVSH e zbritshme", "Asset"},
        {"2100", "Detyrime ndaj furnitorëve", "Liability"},
        {"2200", "TVSH për t'u paguar", "Liability"},
        {"3000", "Kapitali", "Equity"},
        {"4000", "Të ardhura nga shitjet", "Income"},
        {"6000", "Blerje dhe shpenzime", "Expense"},
    };
    {
        // The block ends this store before the raw edits, so the store built below goes through
        // opening afresh.
        InvoiceRepository store(company.path());
        const std::vector<Account> chart = store.accounts();
        // Compared before the loop, which would read past the end of expected if the chart were
        // longer.
        QCOMPARE(chart.size(), expected.size());
        for (size_t i = 0; i < chart.size(); ++i) {
            QCOMPARE(chart[i].code, expected[i][0]);
            QCOMPARE(chart[i].name, expected[i][1]);
            QCOMPARE(chart[i].type, expected[i][2]);
        }
    }
    // Both edits get past the lock on referenced accounts because no journal line in this book
    // uses 1000 or 3000.
    QVERIFY(company.exec("UPDATE accounts SET name='Arka qendrore' WHERE code='1000'").isEmpty());
    QVERIFY(company.exec("DELETE FROM accounts WHERE code='3000'").isEmpty());
    InvoiceRepository store(company.path());
    const std::vector<Account> chart = store.accounts();
    // Nine accounts were left after the delete, and the one put back makes ten. A larger number
    // would mean that the renamed account was seeded twice.
    QCOMPARE(chart.size(), size_t(10));
    QCOMPARE(chart[0].name, QString("Arka qendrore"));
    // Index 7 belongs to 3000, after five accounts from 1000 to 1400 and the two accounts 2100 and
    // 2200.
    QCOMPARE(chart[7].name, QString("Kapitali")); // a missing seed account comes back
}

// addAccount trims the code and the name and turns the code into capitals, so "  ab-1 " is stored
// as AB-1.
void LedgerTest::addAccountNormalises()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const Account given{"  ab-1 ", "  Llogari e re  ", "Expense"};
    store.addAccount(given);
    QCOMPARE(given.code, QString("  ab-1 ")); // the caller's record is left as it was
    const std::vector<Account> chart = store.accounts();
    // The new account is the last one because the chart is in byte order, where a letter comes
    // after the digits that start the seeded codes.
    QCOMPARE(chart.back().code, QString("AB-1"));
    QCOMPARE(chart.back().name, QString("Llogari e re"));
    QCOMPARE(chart.back().type, QString("Expense"));
}

// Each row breaks the rule for one field and keeps the other two acceptable, so the refusal can be
// laid to that field.
void LedgerTest::addAccountRefusesBadInput_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    // One more than the longest accepted code, which addAccountLimitsAccepted_data has at 20.
    QTest::newRow("code of 21 characters") << QString(21, 'A') << "Emër" << "Asset";
    QTest::newRow("code starting with a point") << ".100" << "Emër" << "Asset";
    QTest::newRow("code starting with a dash") << "-100" << "Emër" << "Asset";
    // The code is not empty as given; trimming the three blanks leaves nothing.
    QTest::newRow("empty code") << "   " << "Emër" << "Asset";
    QTest::newRow("blank inside the code") << "10 00" << "Emër" << "Asset";
    QTest::newRow("letter outside A-Z") << "Ë100" << "Emër" << "Asset";
    // 7000 is not in the seeded chart, so a clash of codes cannot be what refuses this row or the
    // ones below.
    QTest::newRow("empty name after trimming") << "7000" << "   " << "Asset";
    QTest::newRow("name of 251 characters") << "7000" << QString(251, 'x') << "Asset";
    QTest::newRow("type in lower case") << "7000" << "Emër" << "asset";
    QTest::newRow("unknown type") << "7000" << "Emër" << "Cost";
    // The type gets no trimming, unlike code and name, so a blank in front of Asset makes it an
    // unknown type.
    QTest::newRow("type with blanks") << "7000" << "Emër" << " Asset";
}

void LedgerTest::addAccountRefusesBadInput()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, type);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The outcome puts the kind of exception before its text. Here invalid_argument is expected
    // whichever field is at fault, whereas a code that is already taken arrives as runtime_error.
    QCOMPARE(testsupport::refusal([&] { store.addAccount(Account{code, name, type}); }),
             QString("invalid_argument: Plotësoni kodin, emrin dhe tipin e llogarisë. "
                     "Kodi: deri 20 shkronja/numra, pikë ose vizë."));
    // The ten seeded accounts and no more, so the refused one left nothing behind.
    QCOMPARE(store.accounts().size(), size_t(10));
}

// Holds the accepted side of the limits that addAccountRefusesBadInput_data crosses by one
// character.
void LedgerTest::addAccountLimitsAccepted_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    // A letter and 19 dashes make 20 characters. The letter has to lead, since a code may not
    // start with a dash.
    QTest::newRow("code of 20 characters") << "A" + QString(19, '-') << "Emër";
    QTest::newRow("name of 250 characters") << "7000" << QString(250, 'x');
    // It has 254 characters as given and 250 without the blanks, so the length must be measured
    // after trimming.
    QTest::newRow("name of 250 characters with blanks around") << "7000" << "  " + QString(250, 'x') + "  ";
    QTest::newRow("points and dashes") << "1000.1-A" << "E";
}

void LedgerTest::addAccountLimitsAccepted()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Acceptance leaves the outcome empty; otherwise its text is shown as the reason for the
    // failure.
    const QString outcome = testsupport::refusal([&] { store.addAccount(Account{code, name, "Income"}); });
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
    // Ten seeded accounts and the new one.
    QCOMPARE(store.accounts().size(), size_t(11));
}

// The blank before 1000 is trimmed first, so the code meets the seeded one and the key refuses it.
// Had it been kept, " 1000" would be a different key.
void LedgerTest::duplicateCodeIsRefusedByTheKey()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QString outcome = testsupport::refusal([&] { store.addAccount(Account{" 1000", "Arka 2", "Asset"}); });
    QCOMPARE(outcome, QString("runtime_error: Ky kod llogarie ekziston tashmë në planin kontabël."));
    // 1000 sorts first, so front() is the account that the refused one clashed with, and its name
    // must be unchanged.
    QCOMPARE(store.accounts().front().name, QString("Arka"));
}

// A code that begins with another one follows it directly: 1000, then 1000.1, then 1100. Digits
// have lower byte values than capitals, which puts A1 last.
void LedgerTest::chartIsInByteOrder()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    store.addAccount(Account{"A1", "A", "Asset"});
    store.addAccount(Account{"1000.1", "B", "Asset"});
    QStringList codes;
    for (const Account &account : store.accounts())
        codes << account.code;
    QCOMPARE(codes.mid(0, 3), QStringList({"1000", "1000.1", "1100"}));
    QCOMPARE(codes.last(), QString("A1"));
}

// Each row gives what to run after fixture(), the one statement that must fail, and how its error
// begins. The setup has to succeed, so the offence waits for the last statement. Rows about
// sealing break one rule and meet those around it, so that the expected text is the one that
// appears.
void LedgerTest::triggersRefuse_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message"); // the start of the refusal text

    const QString unbalanced = "Unbalanced journal";
    const QString mismatch = "Journal does not match invoice";
    const QString purchaseTypes = "Invalid purchase account types";
    const QString saleTypes = "Invalid sales account types";
    const QString source = "Invalid reversal source or date";
    const QString offset = "Reversal must exactly offset original";
    const QString journalLocked = "Posted journals are immutable";
    const QString linesLocked = "Posted journal lines are immutable";
    const QString invoiceLocked = "Fatura e kontabilizuar nuk mund të ndryshohet.";
    const QString invoiceLinesLocked = "Posted invoice lines are immutable";
    const QString accountLocked = "Referenced accounts are immutable";

    // Sealed from its insert, the entry would count as posted before it had a line.
    QTest::newRow("entry inserted sealed")
        << QStringList{}
        << "INSERT INTO journal_entries(id,invoice_id,date,description,kind,sealed) "
           "VALUES('e','q','2024-01-10','x','purchase',1)"
        << "Entries must be assembled before posting";
    QTest::newRow("seal with one line") << QStringList{entry("e", "q"), journalLine("e", 0, "6000", 12000, 0)}
                                        << seal("e") << unbalanced;
    // With no lines the two sides do not differ, yet the entry must still be refused as
    // unbalanced.
    QTest::newRow("seal with no line") << QStringList{entry("e", "q")} << seal("e") << unbalanced;
    QTest::newRow("seal with debits above credits")
        << QStringList{entry("e", "q"), journalLine("e", 0, "6000", 12000, 0), journalLine("e", 1, "2100", 0, 11000)}
        << seal("e") << unbalanced;
    // Both sides are 11000, so the entry balances and it is the invoice total of 12000 that it
    // misses.
    QTest::newRow("seal with credit other than the invoice total")
        << QStringList{entry("e", "q"), journalLine("e", 0, "6000", 11000, 0), journalLine("e", 1, "2100", 0, 11000)}
        << seal("e") << mismatch;
    // The amounts agree with q, so the single day of difference is the whole offence.
    QTest::newRow("seal with a date other than the invoice's")
        << QStringList{entry("e", "q", "2024-01-11"), journalLine("e", 0, "6000", 12000, 0),
                       journalLine("e", 1, "2100", 0, 12000)}
        << seal("e") << mismatch;
    QTest::newRow("sale with credit other than the invoice total")
        << QStringList{entry("e", "s"), journalLine("e", 0, "1200", 11000, 0), journalLine("e", 1, "4000", 0, 11000)}
        << seal("e") << mismatch;
    // The amounts and the date are right; 1000 is an asset, while the purchases that pass are
    // credited to 2100, a liability.
    QTest::newRow("purchase crediting an asset")
        << QStringList{entry("e", "q"), journalLine("e", 0, "6000", 12000, 0), journalLine("e", 1, "1000", 0, 12000)}
        << seal("e") << purchaseTypes;
    QTest::newRow("purchase debiting income")
        << QStringList{entry("e", "q"), journalLine("e", 0, "4000", 12000, 0), journalLine("e", 1, "2100", 0, 12000)}
        << seal("e") << purchaseTypes;
    // 2200 is a liability. The debits that pass for a purchase are on 6000, an expense, and 1400,
    // an asset.
    QTest::newRow("purchase debiting a liability")
        << QStringList{entry("e", "q"), journalLine("e", 0, "2200", 12000, 0), journalLine("e", 1, "2100", 0, 12000)}
        << seal("e") << purchaseTypes;
    // The two debits of 6000 make up the invoice total and both accounts are assets, so what is
    // refused is the second debit line.
    QTest::newRow("sale with two debit lines")
        << QStringList{entry("e", "s"), journalLine("e", 0, "1200", 6000, 0), journalLine("e", 1, "1000", 6000, 0),
                       journalLine("e", 2, "4000", 0, 12000)}
        << seal("e") << saleTypes;
    // The liability 2200 is accepted beside an income credit in a sale, but not in place of it.
    QTest::newRow("sale without an income credit")
        << QStringList{entry("e", "s"), journalLine("e", 0, "1200", 12000, 0), journalLine("e", 1, "2200", 0, 12000)}
        << seal("e") << saleTypes;
    QTest::newRow("sale debiting an expense")
        << QStringList{entry("e", "s"), journalLine("e", 0, "6000", 12000, 0), journalLine("e", 1, "4000", 0, 12000)}
        << seal("e") << saleTypes;
    // The credits of 10000 and 2000 meet the total, but 1400 is an asset; the sale that passes has
    // the liability 2200 in its place.
    QTest::newRow("sale crediting an asset")
        << QStringList{entry("e", "s"), journalLine("e", 0, "1200", 12000, 0), journalLine("e", 1, "4000", 0, 10000),
                       journalLine("e", 2, "1400", 0, 2000)}
        << seal("e") << saleTypes;
    // 4100 is not in the seeded chart, so the setup adds it first. The two credits make 12000, but
    // both are on income.
    QTest::newRow("sale with two income credits")
        << QStringList{"INSERT INTO accounts(code,name,type) VALUES('4100','Të tjera','Income')", entry("e", "s"),
                       journalLine("e", 0, "1200", 12000, 0), journalLine("e", 1, "4000", 0, 10000),
                       journalLine("e", 2, "4100", 0, 2000)}
        << seal("e") << saleTypes;
    QTest::newRow("reversal dated before its posting")
        << QStringList{reversal("r", "p", "posted", "2024-01-09"), journalLine("r", 0, "6000", 0, 12000),
                       journalLine("r", 1, "2100", 12000, 0)}
        << seal("r") << source;
    // The entry posted belongs to p while r names q, so the two disagree on the invoice.
    QTest::newRow("reversal under another invoice")
        << QStringList{reversal("r", "q", "posted"), journalLine("r", 0, "6000", 0, 12000),
                       journalLine("r", 1, "2100", 12000, 0)}
        << seal("r") << source;
    // Entry e is balanced and could be sealed, but it is still open when r is sealed, and a
    // reversal needs a sealed source.
    QTest::newRow("reversal of an unsealed posting")
        << QStringList{entry("e", "q"), journalLine("e", 0, "6000", 12000, 0), journalLine("e", 1, "2100", 0, 12000),
                       reversal("r", "q", "e"), journalLine("r", 0, "6000", 0, 12000),
                       journalLine("r", 1, "2100", 12000, 0)}
        << seal("r") << source;
    // The reversal balances in itself at 11000, but would leave 1000 of the original 12000
    // standing on each account.
    QTest::newRow("reversal with other amounts")
        << QStringList{reversal("r", "p", "posted"), journalLine("r", 0, "6000", 0, 11000),
                       journalLine("r", 1, "2100", 11000, 0)}
        << seal("r") << offset;
    // 6000 is debited and 2100 credited once more, which would double the posting instead of
    // cancelling it.
    QTest::newRow("reversal repeating the posting's sides")
        << QStringList{reversal("r", "p", "posted"), journalLine("r", 0, "2100", 0, 12000),
                       journalLine("r", 1, "6000", 12000, 0)}
        << seal("r") << offset;
    // Both sides are 12000, but 2000 of the credit goes to 6100, an account that the posting did
    // not use.
    QTest::newRow("reversal with another line count")
        << QStringList{reversal("r", "p", "posted"), journalLine("r", 0, "6000", 0, 10000),
                       journalLine("r", 1, "6100", 0, 2000), journalLine("r", 2, "2100", 12000, 0)}
        << seal("r") << offset;
    // Positions start at 0, so 3 is the fourth line. The amounts are acceptable, which leaves the
    // position to fail the check.
    QTest::newRow("fourth line of an entry") << QStringList{entry("e", "q")} << journalLine("e", 3, "6000", 1, 0)
                                             << "CHECK constraint failed";
    QTest::newRow("two lines on one account")
        << QStringList{entry("e", "q"), journalLine("e", 0, "6000", 1, 0)} << journalLine("e", 1, "6000", 0, 1)
        << "UNIQUE constraint failed: journal_lines.entry_id, journal_lines.account";
    QTest::newRow("line with debit and credit") << QStringList{entry("e", "q")} << journalLine("e", 0, "6000", 1, 1)
                                                << "CHECK constraint failed";
    // The key counts an entry from its insert and not from its seal, so two postings of q cannot
    // be prepared side by side.
    QTest::newRow("second posting while the first is unsealed")
        << QStringList{entry("e", "q")} << entry("e2", "q") << "UNIQUE constraint failed: journal_entries.invoice_id";
    // The first reversal is complete and sealed in the setup. The second is stopped at its insert,
    // before it has lines.
    QTest::newRow("second reversal of one posting")
        << QStringList{reversal("r", "p", "posted"), journalLine("r", 0, "6000", 0, 12000),
                       journalLine("r", 1, "2100", 12000, 0), seal("r")}
        << reversal("r2", "p", "posted") << "Posted journals are immutable"; // its reversal_of is a sealed row's
    QTest::newRow("updating a sealed entry") << QStringList{}
                                             << "UPDATE journal_entries SET description='x' WHERE id='posted'"
                                             << journalLocked;
    QTest::newRow("unsealing an entry") << QStringList{} << "UPDATE journal_entries SET sealed=0 WHERE id='posted'"
                                        << journalLocked;
    QTest::newRow("deleting a sealed entry") << QStringList{} << "DELETE FROM journal_entries WHERE id='posted'"
                                             << journalLocked;
    QTest::newRow("updating a sealed line") << QStringList{}
                                            << "UPDATE journal_lines SET debit=1 WHERE entry_id='posted' AND position=0"
                                            << linesLocked;
    QTest::newRow("deleting a sealed line") << QStringList{} << "DELETE FROM journal_lines WHERE entry_id='posted'"
                                            << linesLocked;
    // Position 2 and account 6100 are both unused in this entry, so the refusal cannot come from a
    // clash of keys.
    QTest::newRow("adding a line to a sealed entry")
        << QStringList{} << journalLine("posted", 2, "6100", 1, 0) << linesLocked;
    // The line leaves an unsealed entry, so the lock has to look at the entry it would join.
    // Position 2 and account 6100 avoid a clash with the lines already there.
    QTest::newRow("moving a line into a sealed entry")
        << QStringList{entry("e", "q"), journalLine("e", 2, "6100", 1, 0)}
        << "UPDATE journal_lines SET entry_id='posted' WHERE entry_id='e'" << linesLocked;
    QTest::newRow("updating a posted invoice") << QStringList{} << "UPDATE invoices SET notes='x' WHERE id='p'"
                                               << invoiceLocked;
    QTest::newRow("deleting a posted invoice") << QStringList{} << "DELETE FROM invoices WHERE id='p'"
                                               << invoiceLocked;
    // A sealed reversal cancels the amounts but does not release the invoice.
    QTest::newRow("updating a reversed invoice")
        << QStringList{reversal("r", "p", "posted"), journalLine("r", 0, "6000", 0, 12000),
                       journalLine("r", 1, "2100", 12000, 0), seal("r")}
        << "UPDATE invoices SET notes='x' WHERE id='p'" << invoiceLocked;
    QTest::newRow("updating a posted invoice's line")
        << QStringList{} << "UPDATE invoice_lines SET description='x' WHERE invoice_id='p'" << invoiceLinesLocked;
    QTest::newRow("deleting a posted invoice's line")
        << QStringList{} << "DELETE FROM invoice_lines WHERE invoice_id='p'" << invoiceLinesLocked;
    QTest::newRow("adding a line to a posted invoice")
        << QStringList{} << "INSERT INTO invoice_lines(invoice_id,position,code,description,unit,quantity,unit_price,discount,vat) VALUES('p',1,'','Mall','copë',1000,1,0,0)" << invoiceLinesLocked;
    // The fixture gives s no lines, so the setup adds one at a position that p does not use. The
    // lock must go by the invoice the line moves to, since s itself is unposted.
    QTest::newRow("moving a line into a posted invoice")
        << QStringList{"INSERT INTO invoice_lines(invoice_id,position,code,description,unit,quantity,unit_price,discount,vat) VALUES('s',5,'','Mall','copë',1000,1,0,0)"}
        << "UPDATE invoice_lines SET invoice_id='p' WHERE invoice_id='s'" << invoiceLinesLocked;
    QTest::newRow("renaming an account of a sealed line")
        << QStringList{} << "UPDATE accounts SET name='x' WHERE code='6000'" << accountLocked;
    QTest::newRow("deleting an account of a sealed line")
        << QStringList{} << "DELETE FROM accounts WHERE code='2100'" << accountLocked;
    // The lock on an account starts with the first line that uses it, even in an entry that is
    // still unsealed and unbalanced.
    QTest::newRow("renaming an account of an unsealed line")
        << QStringList{entry("e", "q"), journalLine("e", 0, "6100", 1, 0)}
        << "UPDATE accounts SET name='x' WHERE code='6100'"
        << accountLocked;
}

// A store is opened once to prepare the book and then let go. The statements run on the raw
// connection, so a refusal comes from the database and not from a check in the store.
void LedgerTest::triggersRefuse()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, statement);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    // A setup statement that fails ends the test here with its own text, so a faulty row cannot
    // pass by failing too early.
    for (const QString &sql : fixture() + setup) {
        const QString error = company.exec(sql);
        QVERIFY2(error.isEmpty(), qPrintable(sql + ": " + error));
    }
    const QString error = company.exec(statement);
    // An accepted statement returns an empty error, which does not begin with the message, so it
    // fails here as well.
    QVERIFY2(error.startsWith(message), qPrintable("got: " + error));
}

// The counterpart of triggersRefuse_data: sequences close to the refused ones that must go through
// to their last statement.
void LedgerTest::triggersAllowSoundEntries_data()
{
    QTest::addColumn<QStringList>("statements");
    // The debits of 10000 and 2000 meet the credit of 12000, which is also the total of q.
    QTest::newRow("purchase with deductible VAT")
        << QStringList{entry("e", "q"), journalLine("e", 0, "6000", 10000, 0), journalLine("e", 1, "1400", 2000, 0),
                       journalLine("e", 2, "2100", 0, 12000), seal("e")};
    QTest::newRow("sale with VAT")
        << QStringList{entry("e", "s"), journalLine("e", 0, "1200", 12000, 0), journalLine("e", 1, "4000", 0, 10000),
                       journalLine("e", 2, "2200", 0, 2000), seal("e")};
    // The same day as the posting is the earliest that passes; the day before is refused.
    QTest::newRow("reversal on the posting's date")
        << QStringList{reversal("r", "p", "posted", "2024-01-10"), journalLine("r", 0, "6000", 0, 12000),
                       journalLine("r", 1, "2100", 12000, 0), seal("r")};
    // A single debit of 5 could not be sealed, but nothing is checked for balance before the seal.
    // The line is deleted before the entry it points to.
    QTest::newRow("unsealed lines change freely")
        << QStringList{entry("e", "q"), journalLine("e", 0, "6000", 5, 0),
                       "UPDATE journal_lines SET debit=6 WHERE entry_id='e'",
                       "DELETE FROM journal_lines WHERE entry_id='e'", "DELETE FROM journal_entries WHERE id='e'"};
    // The invoice q still has its line when it is deleted, and the delete must succeed all the
    // same.
    QTest::newRow("unused account and unposted invoice change")
        << QStringList{"UPDATE accounts SET name='y' WHERE code='6100'", "UPDATE invoices SET notes='y' WHERE id='q'",
                       "UPDATE invoice_lines SET description='y' WHERE invoice_id='q'", "DELETE FROM invoices WHERE id='q'"};
}

void LedgerTest::triggersAllowSoundEntries()
{
    QFETCH(QStringList, statements);
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    // The fixture's statements are held to the same test, so a trigger grown too strict shows up
    // there first.
    for (const QString &sql : fixture() + statements) {
        const QString error = company.exec(sql);
        QVERIFY2(error.isEmpty(), qPrintable(sql + ": " + error));
    }
}

VELTORA_TEST(LedgerTest)
#include "ledger_test.moc"
