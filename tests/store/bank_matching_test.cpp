/*
 * Tests how bank statements are read from CSV and how their stored lines are matched with payments
 * and cash entries. The CSV tests need no database: each row is a whole file, and the result is
 * either its lines written as one string or the refusal. The matching tests build the same small
 * set of books anew each time, post the entries, import a statement and then match. Results are
 * read both through the store and by SQL from the two match tables. Amounts are whole hundredths,
 * so -12.50 in a file is -1250 here.
 */
#include "store/bank.h"
#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/period_history.h"
#include "support/raw_books.h"
#include "support/posting_fixture.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QTest>

using testsupport::outcome;
using testsupport::scalarText;

namespace {

// Ends in a line break, so whatever a row appends to it begins as record 2, the "Rreshti 2" of the
// messages.
const QString header = QStringLiteral("reference,date,description,amount\n");

// The lines as "reference|date|description|amount|account", or the refusal.
template <typename Input>
QString readStatement(const Input &input)
{
    // Input is a QStringView in one test and a QByteArray in the other, where the bytes still have
    // to be decoded. The lines are set inside the lambda, so after a refusal only the message is
    // used.
    std::vector<BankLine> lines;
    const QString how = outcome([&] { lines = parseBankCsv(input); });
    if (how != QLatin1String("ok"))
        return how;
    QStringList out;
    // "|matched" would appear only for a line that already carries a match. No expected text
    // contains it, so a line fresh from a file must have none.
    for (const BankLine &line : lines)
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(line.reference, line.date.toString(Qt::ISODate), line.description)
                   .arg(line.amount)
                   .arg(line.account + (line.matchedId.isEmpty() ? QString() : QStringLiteral("|matched")));
    return out.join(QLatin1Char(';'));
}

} // namespace

// Each row of the data slots is a complete file, so a new case needs nothing but its text and the
// expected string.
class BankCsvTest : public QObject {
    Q_OBJECT
private slots:
    void readsOrNamesTheFault_data();
    void readsOrNamesTheFault();
    void decodesTheFileStrictly_data();
    void decodesTheFileStrictly();
};

void BankCsvTest::readsOrNamesTheFault_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString dateFormat = QStringLiteral("invalid_argument: Rreshti 2: Përdorni datën YYYY-MM-DD.");
    // One message covers a missing reference, a missing date and a bad amount; a date that is
    // present but wrong gets dateFormat instead.
    const QString invalid =
        QStringLiteral("invalid_argument: Rreshti 2: Referencë, datë ose shumë e pavlefshme në ekstraktin bankar.");
    const QString four = QStringLiteral("invalid_argument: Rreshti 2: Priten katër kolona.");
    const QString columns = QStringLiteral("Priten kolonat reference,date,description,amount.");
    const QString empty = QStringLiteral("invalid_argument: Ekstrakti nuk përmban transaksione.");

    // The file has no column for the account, yet the line comes back with 1100, the account the
    // parser gives each line.
    QTest::newRow("mark, header in capitals with blanks, CR LF")
        << QStringLiteral("\uFEFFReference , DATE,description,Amount\r\nR1,2024-03-05,Qira,-12.50\r\n")
        << "R1|2024-03-05|Qira|-1250|1100";
    // A plus sign, missing decimals and a missing leading zero are all accepted: +7 is 700 and .5
    // is 50.
    QTest::newRow("LF") << header + "R1,2024-03-05,A,+7\nR2,2024-03-06,B,.5\n"
                        << "R1|2024-03-05|A|700|1100;R2|2024-03-06|B|50|1100";
    // The last record needs no line break after it.
    QTest::newRow("CR") << "reference,date,description,amount\rR1,2024-03-05,A,1\rR2,2024-03-05,B,2"
                        << "R1|2024-03-05|A|100|1100;R2|2024-03-05|B|200|1100";
    // The record numbers show how many records each break ended.
    QTest::newRow("CR LF ends one record") << "reference,date,description,amount\r\nR1,2024-3-5,A,1" << dateFormat;
    QTest::newRow("CR ends one record") << "reference,date,description,amount\rR1,2024-3-5,A,1" << dateFormat;
    QTest::newRow("LF ends one record") << "reference,date,description,amount\nR1,2024-3-5,A,1" << dateFormat;
    // In this order the two characters are not one break: LF ends the header, CR ends an empty
    // record 2, and the bad date is in record 3.
    QTest::newRow("LF CR ends two records")
        << "reference,date,description,amount\n\rR1,2024-3-5,A,1"
        << "invalid_argument: Rreshti 3: Përdorni datën YYYY-MM-DD.";
    QTest::newRow("quoted comma and doubled quote") << header + "R1,2024-03-05,\"Qira, \"\"mars\"\"\",5"
                                                    << "R1|2024-03-05|Qira, \"mars\"|500|1100";
    // Numbers count records, not lines of text: the quoted field spans three lines but its record
    // is number 2, so the bad date after it is in record 3.
    QTest::newRow("a field over several lines is one record")
        << header + "R1,2024-03-05,\"a\nb\r\nc\",5\nR2,2024-3-5,x,1"
        << "invalid_argument: Rreshti 3: Përdorni datën YYYY-MM-DD.";
    QTest::newRow("closing quote at the very end") << header + "R1,2024-03-05,x,\"7\"" << "R1|2024-03-05|x|700|1100";
    // Blanks around the reference, date and amount are dropped, while " Qira " keeps both of its
    // own.
    QTest::newRow("blanks kept in the description only") << header + " R1 , 2024-03-05 , Qira , 5 "
                                                         << "R1|2024-03-05| Qira |500|1100";
    // Three kinds count as blank: an empty record, one of blanks only, and one holding just an
    // empty pair of quotes.
    QTest::newRow("blank records skipped") << header + "\n   \n\"\"\nR1,2024-03-05,x,1\n\n"
                                           << "R1|2024-03-05|x|100|1100";
    QTest::newRow("header with a fifth column")
        << "reference,date,description,amount,x\nR1,2024-03-05,x,1" << "invalid_argument: Rreshti 1: " + columns;
    QTest::newRow("header in another order")
        << "reference,date,amount,description\nR1,2024-03-05,1,x" << "invalid_argument: Rreshti 1: " + columns;
    // Skipped records still count, so the header after two empty ones is reported as record 3.
    QTest::newRow("header after two empty lines")
        << "\n\nreference,date,amount,description\nR1,2024-03-05,1,x" << "invalid_argument: Rreshti 3: " + columns;
    QTest::newRow("two fields") << header + "R1,2024-03-05" << four;
    // Without quotes the comma in 1,000.00 splits the amount and makes five fields. In quotes it
    // stays one field, as in the row "quoted grouping", and is then refused as an amount.
    QTest::newRow("unquoted grouping") << header + "R1,2024-03-05,x,1,000.00" << four;
    QTest::newRow("date without leading zeros") << header + "R1,2024-3-5,x,1" << dateFormat;
    QTest::newRow("date with slashes") << header + "R1,2024/03/05,x,1" << dateFormat;
    // The form is right but there is no such day, so checking the pattern alone would not be
    // enough.
    QTest::newRow("30 February") << header + "R1,2024-02-30,x,1" << dateFormat;
    QTest::newRow("empty date") << header + "R1,,x,1" << invalid;
    QTest::newRow("trailing point") << header + "R1,2024-03-05,x,12." << invalid;
    QTest::newRow("three decimals") << header + "R1,2024-03-05,x,12.345" << invalid;
    QTest::newRow("two signs") << header + "R1,2024-03-05,x,--5" << invalid;
    QTest::newRow("sign after sign") << header + "R1,2024-03-05,x,+-5" << invalid;
    QTest::newRow("zero") << header + "R1,2024-03-05,x,0.00" << invalid;
    QTest::newRow("quoted grouping") << header + "R1,2024-03-05,x,\"1,000.00\"" << invalid;
    // Four empty fields are not a blank record, so this is refused and not skipped.
    QTest::newRow("three commas") << header + ",,," << invalid;
    // Once a quoted field is closed, even a blank before the comma is an error. Faults in quoting
    // are reported without a record number.
    QTest::newRow("blank before a comma after quotes")
        << header + "R1,2024-03-05,\"x\" ,5" << "invalid_argument: Karakter pas thonjëzave në CSV.";
    QTest::newRow("quote inside an unquoted field")
        << header + "R1,2024-03-05,a\"b,5" << "invalid_argument: Thonjëza të pavlefshme në CSV.";
    // The open quote swallows the comma and the line break, so the fault shows only at the end of
    // the text.
    QTest::newRow("unclosed quote") << header + "R1,2024-03-05,\"abc,5\n"
                                    << "invalid_argument: Thonjëza të pambyllura në CSV.";
    // The reference is stored trimmed and the description as read: neither may begin with
    // what SQLite takes as a byte-order mark, nor hold what it reads back as U+FFFD.
    const QString marks = QStringLiteral("invalid_argument: Rreshti 2: Teksti përmban shenja të pavlefshme.");
    // The blank comes before the mark, so the reference begins with U+FEFF only once it has been
    // trimmed. The check therefore has to look at the trimmed value.
    QTest::newRow("reference beginning with U+FEFF") << header + " \uFEFFR1,2024-03-05,x,1" << marks;
    QTest::newRow("description beginning with U+FEFF") << header + "R1,2024-03-05,\uFEFFQira,1" << marks;
    QTest::newRow("description with U+FFFE") << header + "R1,2024-03-05,Qira\uFFFE,1" << marks;
    QTest::newRow("reference with U+FFFF") << header + "R\uFFFF1,2024-03-05,Qira,1" << marks;
    QTest::newRow("description with a lone surrogate")
        << header + "R1,2024-03-05,Qira" + QChar(0xD800) + ",1" << marks;
    // The second description begins with a blank that is kept, so U+FEFF is not its first
    // character and the line is accepted.
    QTest::newRow("U+FEFF inside the description, or after its blank")
        << header + "R1,2024-03-05,Qi\uFEFFra,1\nR2,2024-03-05, \uFEFF,1"
        << QStringLiteral("R1|2024-03-05|Qi\uFEFFra|100|1100;R2|2024-03-05| \uFEFF|100|1100");
    // A file without transactions is refused and does not give an empty list. The two rows below
    // get the same answer even though they lack a header.
    QTest::newRow("header alone") << header << empty;
    QTest::newRow("empty text") << QString() << empty;
    QTest::newRow("blank lines only") << "\n \r\n" << empty;
}

void BankCsvTest::readsOrNamesTheFault()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(readStatement(QStringView(text)), expected);
}

void BankCsvTest::decodesTheFileStrictly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QByteArray head = header.toUtf8();
    // Carries no record number: bytes that are not UTF-8 refuse the file as a whole.
    const QString encoding = QStringLiteral("invalid_argument: Përdorni CSV në UTF-8.");
    QTest::newRow("UTF-8 with a mark") << "\xEF\xBB\xBF" + head + "R1,2024-03-05,Qira ë,1"
                                       << QStringLiteral("R1|2024-03-05|Qira ë|100|1100");
    // The encoding's mark is one; a second is the header's first character.
    QTest::newRow("two marks") << "\xEF\xBB\xBF\xEF\xBB\xBF" + head + "R1,2024-03-05,Qira,1"
                               << QStringLiteral("invalid_argument: Rreshti 1: Priten kolonat "
                                                 "reference,date,description,amount.");
    // 0xEB is ë in Latin-1. In UTF-8 it opens a sequence of three bytes, which the blank after it
    // breaks.
    QTest::newRow("an invalid byte") << head + "R1,2024-03-05,Qira \xEB maj,1" << encoding;
    // These three bytes would stand for U+D800, and UTF-8 does not allow surrogates to be encoded.
    QTest::newRow("an encoded surrogate") << head + "R1,2024-03-05,Qira \xED\xA0\x80,1" << encoding;
    // 0xC3 announces a second byte that never comes. The last field is no amount either, so the
    // expected message also shows that decoding comes before the fields are judged.
    QTest::newRow("ends inside a sequence") << head + "R1,2024-03-05,1,Qira \xC3" << encoding;
    // This is valid UTF-8 for U+FFFF, so decoding succeeds and the later check of the text refuses
    // it, with a record number.
    QTest::newRow("U+FFFF") << head + "R1,2024-03-05,Qira \xEF\xBF\xBF,1"
                            << QStringLiteral("invalid_argument: Rreshti 2: Teksti përmban shenja të pavlefshme.");
}

void BankCsvTest::decodesTheFileStrictly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(readStatement(bytes), expected);
}

namespace {

// A receipt of 120.00 on the bank, an income of 50.00 into it, a group of two supplier
// payments of 30.00 and 40.00 from it, and a transfer of 25.00 from it to a second bank
// "1110"; statement lines for each on their accounts, and a few that fit none.
struct MatchBooks {
    explicit MatchBooks(const QString &path) : store(path)
    {
        // The invoices are dated before the payments, and the payments fall on the same day as the
        // statement lines made by line().
        const QDate day(2024, 3, 1);
        const QDate paid(2024, 3, 5);
        // The second bank must exist before the transfer below can name it as its destination.
        store.saveCashAccount({"1110", "Banka 2", "bank", true});
        const InvoiceDraft sale = testsupport::savedInvoice(store, InvoiceDirection::Sale, "S1", day,
                                                            {testsupport::invoiceLine(1000, 10000, 2000)});
        store.postSale(sale, testsupport::saleAccounts());
        receipt = store.recordReceipt(sale.id, 12000, "1100", paid, "Arkëtim", 0);
        CashTransaction income;
        income.kind = "income";
        income.account = "1100";
        income.reference = "Interesa";
        income.amount = 5000;
        income.date = paid;
        // The single split carries the whole 5000 of the income.
        income.splits = {{"4000", QString(), 5000}};
        cash = store.postCashTransaction(income);
        // The two shares, 3000 and 4000, are settled together under one id, so a single statement
        // line of -7000 can confirm both.
        std::vector<SettlementAllocation> shares;
        for (const QString &number : {QStringLiteral("F1"), QStringLiteral("F2")}) {
            const InvoiceDraft purchase = testsupport::savedInvoice(store, InvoiceDirection::Purchase, number, day,
                                                                    {testsupport::invoiceLine(1000, 10000, 0)});
            store.postInvoice(purchase, PostingOptions());
            shares.push_back({purchase.id, number == QLatin1String("F1") ? 3000 : 4000, 0});
        }
        group = store.recordAllocatedSettlement(shares, "1100", paid, "Grupi", InvoiceDirection::Purchase);
        CashTransaction transfer;
        transfer.kind = "transfer";
        transfer.account = "1100";
        transfer.destination = "1110";
        transfer.reference = "Kalim";
        transfer.amount = 2500;
        transfer.date = paid;
        // this-> is needed because the local transfer hides the member of the same name.
        this->transfer = store.postCashTransaction(transfer);
        // T1 and T3 are alike, so both fit the transfer's side on 1100, and T2 fits its side on
        // 1110. LESS is one hundredth short of the income, and OUT has its amount with the other
        // sign.
        store.importBankStatement({line("RC", 12000), line("CE", 5000), line("SG", -7000), line("T1", -2500),
                                   line("T2", 2500, "1110"), line("T3", -2500), line("LESS", 4999),
                                   line("OUT", -5000)});
    }

    // The date is always 5 March and the match is left empty, so calling it again with the same
    // arguments gives the same line. closedPeriodKeepsTheStatement relies on that to import RC a
    // second time.
    static BankLine line(const QString &reference, qint64 amount, const QString &account = QStringLiteral("1100"))
    {
        return {reference, QDate(2024, 3, 5), QString(), amount, QString(), account};
    }

    // Both match tables as "reference>source@account" rows, in reference order.
    static QString matches(const QSqlDatabase &db)
    {
        // group_concat over no rows is NULL, which scalarText shows as "<null>"; the tests compare
        // with that when nothing is matched. Rows of bank_matches appear without an account.
        return scalarText(db, "SELECT group_concat(m,' ') FROM (SELECT reference||'>'||payment_id AS m FROM bank_matches "
                              "UNION ALL SELECT reference||'>'||source_id||'@'||account FROM cash_bank_matches "
                              "ORDER BY 1)");
    }

    QString id(const QString &name) const
    {
        // Data rows are built before any books exist, so they use names that are turned into ids
        // here. Any other name comes back unchanged: "nothing" then serves as an id that no row
        // has.
        return name == "receipt" ? receipt : name == "cash" ? cash : name == "group" ? group
             : name == "transfer" ? transfer : name;
    }

    InvoiceRepository store;
    // The ids as the store returned them; they are what payment_id and source_id hold after a
    // match.
    QString receipt;
    QString cash;
    QString group;
    QString transfer;
};

} // namespace

class BankMatchTest : public QObject {
    Q_OBJECT
private slots:
    void matchStoresOrRefuses_data();
    void matchStoresOrRefuses();
    void flagsFollowMatchAndUnmatch();
    void transferMatchesOncePerAccount();
    void closedPeriodKeepsTheStatement();
};

void BankMatchTest::matchStoresOrRefuses_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("stored"); // the row written, as in matches()

    // A wrong amount, a wrong account and an unknown source all get this one message.
    const QString differs = QStringLiteral("runtime_error: Shuma ose llogaria nuk përputhet.");
    // A receipt is stored in bank_matches, the cash entry and the group in cash_bank_matches with
    // their account, hence "@1100" in the next two rows.
    QTest::newRow("receipt") << "RC" << "receipt" << "ok" << "RC>receipt";
    QTest::newRow("cash entry") << "CE" << "cash" << "ok" << "CE>cash@1100";
    QTest::newRow("settlement group") << "SG" << "group" << "ok" << "SG>group@1100";
    QTest::newRow("another amount") << "LESS" << "cash" << differs << "";
    QTest::newRow("the other sign") << "OUT" << "cash" << differs << "";
    QTest::newRow("another account") << "T2" << "cash" << differs << "";
    QTest::newRow("no such row") << "CE" << "nothing" << differs << "";
    QTest::newRow("no such line") << "NONE" << "cash" << "runtime_error: Rreshti është përputhur ose nuk ekziston."
                                  << "";
}

void BankMatchTest::matchStoresOrRefuses()
{
    QFETCH(QString, reference);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QFETCH(QString, stored);
    testsupport::TempCompany company;
    MatchBooks books(company.path());
    QCOMPARE(outcome([&] { books.store.matchBankLine(reference, books.id(source)); }), expected);
    // Puts the real ids in place of the names, so "CE>cash@1100" becomes the row the database
    // should hold.
    QString written = stored;
    for (const char *name : {"receipt", "cash", "group", "transfer"})
        written.replace(QLatin1String(name), books.id(QLatin1String(name)));
    // An empty expected row means that the refused match wrote to neither table.
    QCOMPARE(MatchBooks::matches(company.raw()), written.isEmpty() ? QStringLiteral("<null>") : written);
    if (expected != QLatin1String("ok"))
        return;
    // The line is taken now, so even repeating the same pair is refused, with the message used for
    // a line that doesn't exist.
    QCOMPARE(outcome([&] { books.store.matchBankLine(reference, books.id(source)); }),
             QStringLiteral("runtime_error: Rreshti është përputhur ose nuk ekziston."));
}

void BankMatchTest::flagsFollowMatchAndUnmatch()
{
    testsupport::TempCompany company;
    MatchBooks books(company.path());
    InvoiceRepository &store = books.store;
    // Reads the statement again on each call, so it shows what is stored at that moment. An
    // unknown reference gives an empty line.
    const auto lineOf = [&](const QString &reference) {
        for (const BankLine &line : store.bankStatement())
            if (line.reference == reference)
                return line;
        return BankLine{};
    };
    const auto flagOf = [&](const QString &id) {
        for (const RegisterRow &row : store.accountRegister("1100"))
            if (row.id == id)
                return row.matched;
        return false;
    };
    // These two matches go to different tables, so the flags must be gathered from both.
    store.matchBankLine("RC", books.receipt);
    store.matchBankLine("SG", books.group);
    QCOMPARE(lineOf("RC").matchedId, books.receipt);
    QCOMPARE(lineOf("SG").matchedId, books.group);
    QVERIFY(flagOf(books.receipt));
    QVERIFY(flagOf(books.group));
    QVERIFY(!flagOf(books.cash));

    const QString before = MatchBooks::matches(company.raw());
    const QString changed = QStringLiteral("runtime_error: Përputhja ka ndryshuar. Rifreskoni listën.");
    // CE has no match at all, and RC is matched but with another entry than the one named.
    // Removing a match requires the exact pair, so that a stale list on screen can't undo a newer
    // match.
    QCOMPARE(outcome([&] { store.unmatchBankLine("CE", books.cash); }), changed);
    QCOMPARE(outcome([&] { store.unmatchBankLine("RC", books.group); }), changed);
    QCOMPARE(MatchBooks::matches(company.raw()), before);

    store.unmatchBankLine("RC", books.receipt);
    store.unmatchBankLine("SG", books.group);
    QVERIFY(lineOf("RC").matchedId.isEmpty());
    QVERIFY(lineOf("SG").matchedId.isEmpty());
    QVERIFY(!flagOf(books.receipt));
    QVERIFY(!flagOf(books.group));
    QCOMPARE(MatchBooks::matches(company.raw()), QStringLiteral("<null>"));
    // A second removal finds nothing to remove and is refused like any other pair that is not
    // stored.
    QCOMPARE(outcome([&] { store.unmatchBankLine("RC", books.receipt); }), changed);
}

// The transfer is one register row on each bank; each statement may confirm it once.
void BankMatchTest::transferMatchesOncePerAccount()
{
    testsupport::TempCompany company;
    MatchBooks books(company.path());
    InvoiceRepository &store = books.store;
    store.matchBankLine("T1", books.transfer);
    store.matchBankLine("T2", books.transfer);
    // T3 has the same account and amount as T1, so it is refused only because the transfer's side
    // on 1100 is already confirmed.
    QCOMPARE(outcome([&] { store.matchBankLine("T3", books.transfer); }),
             QStringLiteral("runtime_error: Shuma ose llogaria nuk përputhet."));
    QCOMPARE(MatchBooks::matches(company.raw()),
             QStringLiteral("T1>%1@1100 T2>%1@1110").arg(books.transfer));
    // Shown matched in both registers.
    for (const QString &code : {QStringLiteral("1100"), QStringLiteral("1110")})
        for (const RegisterRow &row : store.accountRegister(code))
            if (row.id == books.transfer)
                QVERIFY2(row.matched, qPrintable(code));
}

// Lines and matches of the closed range stay as the close reviewed them; a later day is open.
void BankMatchTest::closedPeriodKeepsTheStatement()
{
    testsupport::TempCompany company;
    MatchBooks books(company.path());
    InvoiceRepository &store = books.store;
    // One match for each of the two tables, made while March is still open, so that the close has
    // to protect both.
    store.matchBankLine("RC", books.receipt);
    store.matchBankLine("CE", books.cash);
    testsupport::rawRun(company.raw(), {testsupport::periodEvent(0, "close", "2024-03-31")});
    const QString before = MatchBooks::matches(company.raw());
    const QString closedLine = QStringLiteral("runtime_error: Periudha e regjistrimit është e mbyllur.");
    // Returns an empty string when the message begins as expected and the whole outcome otherwise,
    // so a failing comparison shows what really happened.
    const auto refused = [](const QString &how, const QString &message) {
        return how.startsWith(message) ? QString() : how;
    };
    QCOMPARE(refused(outcome([&] { store.unmatchBankLine("RC", books.receipt); }), closedLine), QString());
    QCOMPARE(refused(outcome([&] { store.unmatchBankLine("CE", books.cash); }), closedLine), QString());
    // SG fits this group, as matchStoresOrRefuses shows, so only the close can be the reason for
    // the refusal.
    QCOMPARE(refused(outcome([&] { store.matchBankLine("SG", books.group); }), closedLine), QString());
    QCOMPARE(MatchBooks::matches(company.raw()), before);

    // The two dates lie on either side of the limit: 31 March is the last closed day and 1 April
    // the first open one.
    const BankLine april{"APRIL", QDate(2024, 4, 1), QString(), 100, QString(), "1100"};
    const BankLine late{"LATE", QDate(2024, 3, 31), QString(), 100, QString(), "1100"};
    QCOMPARE(refused(outcome([&] { store.importBankStatement({april, late}); }),
                     QStringLiteral("runtime_error: Data është e pavlefshme ose periudha është e mbyllur.")),
             QString());
    // The count stays at the eight lines of MatchBooks: one line in the closed range refuses the
    // whole import, the April line included.
    QCOMPARE(store.bankStatement().size(), size_t(8));
    // A line already stored is recognised, not written again.
    QCOMPARE(store.importBankStatement({MatchBooks::line("RC", 12000)}), 0);
    // A result of 1 also shows that the refused import left nothing of this line behind, since a
    // line already stored would count as 0.
    QCOMPARE(store.importBankStatement({april}), 1);
}

VELTORA_TEST(BankCsvTest)
VELTORA_TEST(BankMatchTest)
#include "bank_matching_test.moc"
