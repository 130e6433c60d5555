/*
 * Checks how bank statement lines are stored, listed and matched to payments. The import and
 * listing tests go through InvoiceRepository and read the result back with bankStatement(),
 * whereas the matching test writes payments, lines and matches as raw SQL, so that the refusal
 * comes from the database and not from repository code. Tests that need storage create a fresh
 * temporary company, and table-driven ones take their rows from the slot of the same name ending
 * in _data. testsupport::refusal turns an exception into text such as "invalid_argument: ...", or
 * gives an empty string when nothing was thrown. Account 1110 is saved before lines are placed on
 * it.
 */
#include "store/bank.h"
#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/raw_books.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlQuery>
#include <QTest>
#include <stdexcept>

namespace {

// The largest amount a line may carry in either direction, the same bound that the CHECK in
// olderStatementGainsAccount spells out. It lies far below the qint64 maximum of about 9.2e18, so
// limit + 1 and -limit - 1 can be computed without overflow.
constexpr qint64 limit = 200000000000000000LL;

// The parameters are ordered by how often a test varies them, not by the field order of BankLine,
// so the return statement rearranges them. The matched id stays empty, because a line has no match
// when it is imported.
BankLine line(const QString &reference, qint64 amount, const QString &account = QStringLiteral("1100"),
              const QDate &date = QDate(2024, 3, 1), const QString &description = QStringLiteral("Arkëtim"))
{
    return {reference, date, description, amount, QString(), account};
}

// The INSERT names no columns, so the five values depend on the account being the last column of
// the table, which newFileHasAccountColumnLast pins down. The texts go in unescaped, so a
// reference or account with a single quote would break the statement.
QString statementLine(const QString &reference, qint64 amount, const QString &account)
{
    return QStringLiteral("INSERT INTO bank_statement VALUES('%1','2024-01-08','',%2,'%3')")
        .arg(reference).arg(amount).arg(account);
}

QString match(const QString &reference, const QString &payment)
{
    return QStringLiteral("INSERT INTO bank_matches VALUES('%1','%2')").arg(reference, payment);
}

// A second bank account that is switched off: it still takes statement lines.
void addInactiveBank(InvoiceRepository &store)
{
    // The account is first saved as active and then saved again under the same code with the flag
    // off, which leaves one account 1110 that exists but is inactive.
    store.saveCashAccount({QStringLiteral("1110"), QStringLiteral("Banka 2"), QStringLiteral("bank"), true});
    store.saveCashAccount({QStringLiteral("1110"), QStringLiteral("Banka 2"), QStringLiteral("bank"), false});
}

// Reads the table layout past the repository. Ordering by cid gives the columns in the position
// they have in the table, which is what INSERT statements without a column list rely on.
QStringList columns(testsupport::TempCompany &company)
{
    QSqlQuery query(company.raw());
    query.exec(QStringLiteral("SELECT name FROM pragma_table_info('bank_statement') ORDER BY cid"));
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

} // namespace

class BankTest : public QObject {
    Q_OBJECT
private slots:
    void matchGuard_data();
    void matchGuard();
    void bankAmountFollowsDirection_data();
    void bankAmountFollowsDirection();
    void newFileHasAccountColumnLast();
    void olderStatementGainsAccount();
    void importValidatesLines_data();
    void importValidatesLines();
    void importRefusesEmptyStatement();
    void importStoresAllOrNothing();
    void repeatedReferences_data();
    void repeatedReferences();
    void statementListsAllAccounts();
};

// Each row is one INSERT into bank_matches, naming a statement line and a payment that matchGuard
// sets up. Money in is a positive amount: p1 is a receipt of 12000 and needs a line of +12000 on
// the same account, and its reversal p1r needs -12000. For the supplier payment q1 of 6000 the
// signs are the other way round.
void BankTest::matchGuard_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("passes");
    QTest::newRow("receipt with money in") << match(QStringLiteral("in"), QStringLiteral("p1")) << true;
    QTest::newRow("receipt with money out") << match(QStringLiteral("out"), QStringLiteral("p1")) << false;
    // The line "less" holds 11999 against a payment of 12000, so a difference of one unit is
    // enough for a refusal even though the direction and the account agree.
    QTest::newRow("receipt with another amount") << match(QStringLiteral("less"), QStringLiteral("p1")) << false;
    // The line "other" has the right amount and sign but sits on 1110, while p1 was paid into
    // 1100, so the account alone decides this row.
    QTest::newRow("receipt with another bank") << match(QStringLiteral("other"), QStringLiteral("p1")) << false;
    QTest::newRow("receipt reversal with money out") << match(QStringLiteral("out"), QStringLiteral("p1r")) << true;
    QTest::newRow("receipt reversal with money in") << match(QStringLiteral("in"), QStringLiteral("p1r")) << false;
    QTest::newRow("supplier payment with money out") << match(QStringLiteral("pout"), QStringLiteral("q1")) << true;
    QTest::newRow("supplier payment with money in") << match(QStringLiteral("pin"), QStringLiteral("q1")) << false;
    QTest::newRow("supplier payment reversal with money in") << match(QStringLiteral("pin"), QStringLiteral("q1r"))
                                                             << true;
    QTest::newRow("supplier payment reversal with money out")
        << match(QStringLiteral("pout"), QStringLiteral("q1r")) << false;
    // An id that matches nothing is refused with the same message as a wrong amount, for the
    // payment here and for the statement line in the next row.
    QTest::newRow("unknown payment") << match(QStringLiteral("in"), QStringLiteral("none")) << false;
    QTest::newRow("unknown line") << match(QStringLiteral("none"), QStringLiteral("p1")) << false;
}

// Every row starts from the same full set of payments and lines and adds just one match, so a
// refusal can only come from the pair under test and not from an earlier match.
void BankTest::matchGuard()
{
    QFETCH(QString, statement);
    QFETCH(bool, passes);
    testsupport::TempCompany company;
    QSqlDatabase db = company.raw();
    testsupport::rawRun(db, {testsupport::paymentTable()});
    {
        // The repository is confined to this block, so it is destroyed before the raw statements
        // below fill the tables. Account 1110 is added here because the line "other" is placed on
        // it.
        InvoiceRepository store(company.path());
        store.saveCashAccount({QStringLiteral("1110"), QStringLiteral("Banka 2"), QStringLiteral("bank"), true});
    }
    // SQLite keeps this setting per connection and ignores it inside a transaction, so it is
    // issued on its own before the inserts. With key checks off, rows can be written without
    // satisfying every reference.
    testsupport::rawRun(db, {QStringLiteral("PRAGMA foreign_keys = OFF")});
    testsupport::rawRun(db, testsupport::postedSale(QStringLiteral("s1"), QStringLiteral("2024-01-05"), 12000));
    testsupport::rawRun(db, testsupport::postedPurchase(QStringLiteral("b1"), QStringLiteral("2024-01-05"), 6000));
    // The original payments come before their reversals, which name them in reversal_of. A
    // reversal keeps the positive amount of its original, so the direction of the bank movement
    // cannot be read from the amount alone: it follows from the kind of invoice and from whether
    // reversal_of is set.
    testsupport::rawRun(db, {
        QStringLiteral("INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account) "
                       "VALUES('p1','s1','2024-01-06','',12000,'1100','1200')"),
        QStringLiteral("INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account,"
                       "reversal_of) VALUES('p1r','s1','2024-01-07','Gabim',12000,'1100','1200','p1')"),
        statementLine(QStringLiteral("in"), 12000, QStringLiteral("1100")),
        statementLine(QStringLiteral("out"), -12000, QStringLiteral("1100")),
        statementLine(QStringLiteral("less"), 11999, QStringLiteral("1100")),
        statementLine(QStringLiteral("other"), 12000, QStringLiteral("1110")),
        QStringLiteral("INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account) "
                       "VALUES('q1','b1','2024-01-06','',6000,'1100','2100')"),
        QStringLiteral("INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account,"
                       "reversal_of) VALUES('q1r','b1','2024-01-07','Gabim',6000,'1100','2100','q1')"),
        statementLine(QStringLiteral("pout"), -6000, QStringLiteral("1100")),
        statementLine(QStringLiteral("pin"), 6000, QStringLiteral("1100")),
    });
    // An empty result means that the database took the row, and any other text is its error
    // message.
    const QString error = company.exec(statement);
    if (passes) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The listing names the matched payment.
        InvoiceRepository store(company.path());
        int matched = 0;
        // The pair read back has to be the very pair that was inserted. Comparing with the text of
        // the statement avoids extra columns in the data table, and the count of 1 below shows
        // that no other line was marked as matched.
        for (const BankLine &line : store.bankStatement())
            if (!line.matchedId.isEmpty()) {
                ++matched;
                QVERIFY2(statement.contains(QStringLiteral("'%1','%2'").arg(line.reference, line.matchedId)),
                         qPrintable(line.reference));
            }
        QCOMPARE(matched, 1);
    } else
        QVERIFY2(error.startsWith(QStringLiteral("Shuma ose drejtimi nuk përputhet me lëvizjen bankare.")),
                 qPrintable(QStringLiteral("got: ") + error));
}

// The amount passed in is 700 in each row and only the sign changes. It is positive when exactly
// one of sale and reversal is true, and negative when both or neither are: a reversed receipt and
// a supplier payment both take money out.
void BankTest::bankAmountFollowsDirection_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<bool>("reversal");
    QTest::addColumn<qint64>("amount");
    QTest::newRow("customer receipt") << true << false << qint64(700);
    QTest::newRow("supplier payment reversal") << false << true << qint64(700);
    QTest::newRow("customer receipt reversal") << true << true << qint64(-700);
    QTest::newRow("supplier payment") << false << false << qint64(-700);
}

void BankTest::bankAmountFollowsDirection()
{
    QFETCH(bool, sale);
    QFETCH(bool, reversal);
    QFETCH(qint64, amount);
    QCOMPARE(bankAmount(sale, reversal, 700), amount);
}

// Opens the same file twice. The second opening must find the account column in place and leave
// the layout alone, neither adding the column again nor moving it.
void BankTest::newFileHasAccountColumnLast()
{
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    const QStringList expected{QStringLiteral("reference"), QStringLiteral("date"), QStringLiteral("description"),
                               QStringLiteral("amount"), QStringLiteral("account")};
    QCOMPARE(columns(company), expected);
    { InvoiceRepository store(company.path()); }
    QCOMPARE(columns(company), expected);
}

void BankTest::olderStatementGainsAccount()
{
    testsupport::TempCompany company;
    // The four-column table must exist before the repository opens the file, since it is the
    // opening that adds the fifth column. The row has no account, and it is expected to end up on
    // 1100 with its reference, date and amount unchanged.
    testsupport::rawRun(company.raw(), {
        QStringLiteral("CREATE TABLE bank_statement(reference TEXT PRIMARY KEY NOT NULL, date TEXT NOT NULL, "
                       "description TEXT NOT NULL, amount INTEGER NOT NULL CHECK(amount<>0 AND amount BETWEEN "
                       "-200000000000000000 AND 200000000000000000))"),
        QStringLiteral("INSERT INTO bank_statement VALUES('OLD-1','2023-12-30','Qira',-4500)"),
    });
    InvoiceRepository store(company.path());
    QCOMPARE(columns(company).size(), 5);
    QCOMPARE(columns(company).last(), QStringLiteral("account"));
    const auto lines = store.bankStatement();
    QCOMPARE(lines.size(), std::size_t(1));
    QCOMPARE(lines[0].reference, QStringLiteral("OLD-1"));
    QCOMPARE(lines[0].account, QStringLiteral("1100"));
    QCOMPARE(lines[0].amount, qint64(-4500));
    QCOMPARE(lines[0].date, QDate(2023, 12, 30));
    QVERIFY(lines[0].matchedId.isEmpty());
}

// Rows come in pairs around a limit where there is one, the last accepted value next to the first
// refused one. Apart from the value under test a row is valid, so the message can be traced to a
// single rule.
void BankTest::importValidatesLines_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("message"); // empty: stored
    const QDate day(2024, 3, 1);
    const QString bank = QStringLiteral("1100");
    const QString invalid = QStringLiteral("Referencë, datë ose shumë e pavlefshme në ekstraktin bankar.");
    const QString notBank = QStringLiteral("Zgjidhni llogarinë bankare.");
    QTest::newRow("reference of 250") << QString(250, QLatin1Char('r')) << QString() << day << qint64(1) << bank
                                      << QString();
    QTest::newRow("reference of 251") << QString(251, QLatin1Char('r')) << QString() << day << qint64(1) << bank
                                      << invalid;
    // Blanks around a reference are refused rather than trimmed away, so the stored reference is
    // exactly the one that was handed in.
    QTest::newRow("leading blank") << QStringLiteral(" R1") << QString() << day << qint64(1) << bank << invalid;
    QTest::newRow("trailing blank") << QStringLiteral("R1 ") << QString() << day << qint64(1) << bank << invalid;
    QTest::newRow("blank reference") << QStringLiteral("  ") << QString() << day << qint64(1) << bank << invalid;
    // A description made up of 2000 blanks is accepted and must come back whole, so descriptions
    // are neither trimmed nor required to hold text. Only the length counts, and 2001 characters
    // are too many.
    QTest::newRow("description of 2000") << QStringLiteral("R1") << QString(2000, QLatin1Char(' ')) << day
                                         << qint64(1) << bank << QString();
    QTest::newRow("description of 2001") << QStringLiteral("R1") << QString(2001, QLatin1Char('d')) << day
                                         << qint64(1) << bank << invalid;
    QTest::newRow("invalid date") << QStringLiteral("R1") << QString() << QDate() << qint64(1) << bank << invalid;
    QTest::newRow("zero amount") << QStringLiteral("R1") << QString() << day << qint64(0) << bank << invalid;
    QTest::newRow("highest amount") << QStringLiteral("R1") << QString() << day << limit << bank << QString();
    QTest::newRow("lowest amount") << QStringLiteral("R1") << QString() << day << -limit << bank << QString();
    QTest::newRow("one cent above") << QStringLiteral("R1") << QString() << day << limit + 1 << bank << invalid;
    QTest::newRow("one cent below") << QStringLiteral("R1") << QString() << day << -limit - 1 << bank << invalid;
    // Two different faults share one message: 1000 is a cash account but not a bank, and 1200 is
    // no cash account at all.
    QTest::newRow("till account") << QStringLiteral("R1") << QString() << day << qint64(1) << QStringLiteral("1000")
                                  << notBank;
    QTest::newRow("no cash account") << QStringLiteral("R1") << QString() << day << qint64(1)
                                     << QStringLiteral("1200") << notBank;
    // Being switched off does not matter for an import, so statements can still be taken in for an
    // account that is no longer active.
    QTest::newRow("inactive bank account") << QStringLiteral("R1") << QString() << day << qint64(1)
                                           << QStringLiteral("1110") << QString();
}

void BankTest::importValidatesLines()
{
    QFETCH(QString, reference);
    QFETCH(QString, description);
    QFETCH(QDate, date);
    QFETCH(qint64, amount);
    QFETCH(QString, account);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    addInactiveBank(store);
    // Set inside the lambda, and read only after the refusal text has been found empty. When the
    // import throws, the assignment never happens and the value stays 0.
    int imported = 0;
    const QString how = testsupport::refusal(
        [&] { imported = store.importBankStatement({line(reference, amount, account, date, description)}); });
    if (!message.isEmpty()) {
        QCOMPARE(how, QStringLiteral("invalid_argument: ") + message);
        QVERIFY(store.bankStatement().empty());
        return;
    }
    QVERIFY2(how.isEmpty(), qPrintable(how));
    QCOMPARE(imported, 1);
    const auto lines = store.bankStatement();
    QCOMPARE(lines.size(), std::size_t(1));
    QCOMPARE(lines[0].reference, reference);
    QCOMPARE(lines[0].description, description.isNull() ? QStringLiteral("") : description);
    QCOMPARE(lines[0].amount, amount);
    QCOMPARE(lines[0].account, account);
    QCOMPARE(lines[0].date, date);
}

// An import without lines counts as an error and does not return 0. A count of 0 is reserved for
// statements whose lines are all stored already, as importStoresAllOrNothing shows.
void BankTest::importRefusesEmptyStatement()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QCOMPARE(testsupport::refusal([&] { store.importBankStatement({}); }),
             QStringLiteral("invalid_argument: Ekstrakti nuk përmban transaksione."));
}

void BankTest::importStoresAllOrNothing()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The faulty line comes last on purpose: A and B are valid by themselves, so an empty
    // statement afterwards proves that lines ahead of a fault are not kept.
    const std::vector<BankLine> statement{line(QStringLiteral("A"), 100), line(QStringLiteral("B"), -200),
                                          line(QStringLiteral("C"), 0)};
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, store.importBankStatement(statement));
    QVERIFY(store.bankStatement().empty());

    const std::vector<BankLine> good{line(QStringLiteral("A"), 100), line(QStringLiteral("B"), -200)};
    QCOMPARE(store.importBankStatement(good), 2);
    // The return value counts newly stored lines, not lines read. Importing the same two lines
    // again therefore gives 0 and leaves two lines in the statement.
    QCOMPARE(store.importBankStatement(good), 0);
    QCOMPARE(store.bankStatement().size(), std::size_t(2));
}

// The second column tells whether the line repeats the first one exactly. Date, description,
// amount and account are each changed in one row, so all four take part in the comparison.
void BankTest::repeatedReferences_data()
{
    QTest::addColumn<BankLine>("second");
    QTest::addColumn<bool>("identical");
    QTest::newRow("same data") << line(QStringLiteral("R-7"), 100) << true;
    // A null description and an empty one count as the same data here. The first line of this case
    // is built in the test with an empty, non-null description.
    QTest::newRow("same data, null description")
        << BankLine{QStringLiteral("N-1"), QDate(2024, 3, 1), QString(), 100, QString(), QStringLiteral("1100")}
        << true;
    QTest::newRow("other date") << line(QStringLiteral("R-7"), 100, QStringLiteral("1100"), QDate(2024, 3, 2)) << false;
    // One trailing blank makes the description different, so the texts are compared without
    // trimming.
    QTest::newRow("other description")
        << line(QStringLiteral("R-7"), 100, QStringLiteral("1100"), QDate(2024, 3, 1), QStringLiteral("Arkëtim ")) << false;
    QTest::newRow("other amount") << line(QStringLiteral("R-7"), -100) << false;
    QTest::newRow("other account") << line(QStringLiteral("R-7"), 100, QStringLiteral("1110")) << false;
}

// Within one batch and across imports alike: identical data is skipped, other data refused.
void BankTest::repeatedReferences()
{
    QFETCH(BankLine, second);
    QFETCH(bool, identical);
    BankLine first = second.reference == QStringLiteral("N-1")
                         ? BankLine{QStringLiteral("N-1"), QDate(2024, 3, 1), QStringLiteral(""), 100, QString(),
                                    QStringLiteral("1100")}
                         : line(QStringLiteral("R-7"), 100);
    // Runs the case twice on a fresh company: once with both lines in a single import, and once
    // with the first line already stored.
    for (bool oneBatch : {true, false}) {
        testsupport::TempCompany company;
        InvoiceRepository store(company.path());
        addInactiveBank(store);
        // An unrelated valid line between the two shows that a repeat is found even when it is not
        // adjacent, and that a refusal also discards the new lines of the batch.
        const BankLine other = line(QStringLiteral("X"), 5);
        std::vector<BankLine> batch{first, other, second};
        if (!oneBatch) {
            QCOMPARE(store.importBankStatement({first}), 1);
            batch = {other, second};
        }
        const std::size_t stored = store.bankStatement().size();
        int imported = 0;
        const QString how = testsupport::refusal([&] { imported = store.importBankStatement(batch); });
        if (identical) {
            QVERIFY2(how.isEmpty(), qPrintable(how));
            // In one batch, first and other are new and second is skipped, which gives 2. Across
            // two imports the first line is already stored, so only other counts, which gives 1.
            QCOMPARE(imported, oneBatch ? 2 : 1);
            QCOMPARE(store.bankStatement().size(), stored + (oneBatch ? 2 : 1));
        } else {
            QCOMPARE(how, QStringLiteral("invalid_argument: Referenca ekziston me të dhëna të ndryshme: R-7"));
            // After a refusal the count is what it was before: 0 for the single batch and 1 when
            // the first line had been imported earlier, so X was not kept.
            QCOMPARE(store.bankStatement().size(), stored);
        }
    }
}

void BankTest::statementListsAllAccounts()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    addInactiveBank(store);
    QVERIFY(store.bankStatement().empty());
    // The lines are handed over in an order that differs from the expected listing. C comes first
    // with the latest date, and A precedes B on the shared date although B was imported first.
    store.importBankStatement({line(QStringLiteral("B"), 100, QStringLiteral("1110"), QDate(2024, 3, 1)),
                               line(QStringLiteral("A"), -100, QStringLiteral("1100"), QDate(2024, 3, 1)),
                               line(QStringLiteral("C"), 300, QStringLiteral("1100"), QDate(2024, 3, 5))});
    // A match with a cash entry lives in another table than a match with an invoice payment, yet
    // the listing reports it through the same matchedId field.
    testsupport::rawRun(company.raw(), {QStringLiteral("INSERT INTO cash_bank_matches VALUES('B','entry-1','1110')")});
    const auto lines = store.bankStatement();
    QCOMPARE(lines.size(), std::size_t(3));
    QCOMPARE(lines[0].reference, QStringLiteral("C"));
    QCOMPARE(lines[1].reference, QStringLiteral("A"));
    QCOMPARE(lines[2].reference, QStringLiteral("B"));
    QCOMPARE(lines[2].account, QStringLiteral("1110"));
    QCOMPARE(lines[2].matchedId, QStringLiteral("entry-1"));
    QVERIFY(lines[0].matchedId.isEmpty());
    QVERIFY(lines[1].matchedId.isEmpty());
}

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included below, after
// the class definition, or its meta-object code would be missing at link time.
VELTORA_TEST(BankTest)
#include "bank_test.moc"
