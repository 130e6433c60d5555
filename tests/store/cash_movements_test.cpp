/*
 * Checks how cash and bank movements become balanced journal entries, and how a posted entry is
 * reversed. A request is a CashTransaction built by movement() or expense(). cashPosting()
 * validates it and computes the lines without storing anything, postCashTransaction() stores it,
 * and reverseCashTransaction() adds a mirrored entry that refers to the first. The tests compare
 * what the repository reports with rows read directly from the database. RuleBooks supplies
 * existing movements for the rules that depend on earlier entries, and outcome() turns a call into
 * "ok" or the text of its refusal.
 */
#include "store/invoice_repository.h"
#include "support/journal_text.h"
#include "support/outcome.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlQuery>
#include <QTest>
#include <limits>

using testsupport::outcome;
using testsupport::scalarText;

// QTest::addColumn and QFETCH carry the request through the meta-type system. The macro has to
// stand at global scope, so it cannot move into the unnamed namespace below.
Q_DECLARE_METATYPE(CashTransaction)

namespace {

// The highest absolute amount of a movement. An opening may be negative, so the bound is tested on
// both sides of zero.
constexpr qint64 limit = 200000000000000000LL;

// Sets a fixed, valid reference so that a row fails only for the fault it is about. Party,
// reversalOf and lines keep their defaults, and a test that needs them fills them in afterwards.
CashTransaction movement(const QString &kind, const QString &account, const QString &destination, qint64 amount,
                         const QDate &date, std::vector<ExpenseAllocation> splits = {})
{
    CashTransaction t;
    t.kind = kind;
    t.account = account;
    t.destination = destination;
    t.reference = QStringLiteral("Ref");
    t.amount = amount;
    t.date = date;
    t.splits = std::move(splits);
    return t;
}

// An expense names no destination: the counter accounts come from the splits, and the stored entry
// is later expected to show one of them as its destination. The default date is 10 March 2024,
// after all the movements in RuleBooks.
CashTransaction expense(qint64 amount, std::vector<ExpenseAllocation> splits, const QDate &date = QDate(2024, 3, 10),
                        const QString &account = QStringLiteral("1000"))
{
    return movement(QStringLiteral("expense"), account, QString(), amount, date, std::move(splits));
}

// The stored entry and its lines, read past the store.
QString storedEntry(const QSqlDatabase &db, const QString &id)
{
    QSqlQuery entry(db);
    // COALESCE makes a missing reversal_of visible as NULL, which would otherwise look like an
    // empty text once converted to a string. The loop bound of 9 below has to follow the number of
    // columns selected here.
    entry.prepare(QStringLiteral("SELECT kind,account,destination,reference,party,amount,"
                                 "COALESCE(reversal_of,'NULL'),sealed,date FROM cash_entries WHERE id=?"));
    entry.addBindValue(id);
    // An unknown id gives a marker text instead of an empty string, so a failed comparison shows
    // at once that the entry is missing.
    if (!entry.exec() || !entry.next())
        return QStringLiteral("<no entry>");
    QStringList fields;
    for (int c = 0; c < 9; ++c)
        fields << entry.value(c).toString();
    QSqlQuery lines(db);
    lines.prepare(QStringLiteral("SELECT position,account,description,debit,credit FROM cash_lines "
                                 "WHERE entry_id=? ORDER BY position"));
    lines.addBindValue(id);
    lines.exec();
    while (lines.next())
        fields << QStringLiteral("%1:%2 '%3' %4/%5")
                      .arg(lines.value(0).toInt())
                      .arg(lines.value(1).toString(), lines.value(2).toString())
                      .arg(lines.value(3).toLongLong())
                      .arg(lines.value(4).toLongLong());
    return fields.join(QStringLiteral(" | "));
}

// Books for the rules: "1100" opened on 1 January 2024; "1000" with an income on 10 January
// and an expense of 12 January reversed on 13 January; "1010", a till with an income on
// 5 January, since switched off; "4100" a second income account.
struct RuleBooks {
    // The steps depend on each other: the accounts must exist before anything is posted on them,
    // the expense must be posted before it can be reversed, and 1010 must still be active when its
    // income is posted.
    explicit RuleBooks(const QString &path) : store(path)
    {
        store.addAccount({QStringLiteral("4100"), QStringLiteral("Të ardhura të tjera"), QStringLiteral("Income")});
        store.saveCashAccount({QStringLiteral("1010"), QStringLiteral("Arka 2"), QStringLiteral("cash"), true});
        opening = store.postCashTransaction(movement(QStringLiteral("opening"), QStringLiteral("1100"),
                                                     QStringLiteral("3000"), 100000, QDate(2024, 1, 1)));
        store.postCashTransaction(movement(QStringLiteral("income"), QStringLiteral("1000"), QString(), 5000,
                                           QDate(2024, 1, 10), {{QStringLiteral("4000"), QString(), 5000}}));
        const QString spent = store.postCashTransaction(expense(700, {{QStringLiteral("6000"), QString(), 700}},
                                                                QDate(2024, 1, 12)));
        reversal = store.reverseCashTransaction(spent, QDate(2024, 1, 13), QStringLiteral("Gabim"));
        older = store.postCashTransaction(movement(QStringLiteral("income"), QStringLiteral("1010"), QString(), 300,
                                                   QDate(2024, 1, 5), {{QStringLiteral("4000"), QString(), 300}}));
        // Switched off last, because a new movement on an inactive till is refused. The income
        // posted just before stays in the books and serves as the entry to reverse.
        store.saveCashAccount({QStringLiteral("1010"), QStringLiteral("Arka 2"), QStringLiteral("cash"), false});
    }
    InvoiceRepository store;
    QString opening;
    // Ids are created when an entry is posted, so the data table cannot know them. These fields
    // keep them for the test, which puts them in place of the words "reversal" and "older".
    QString reversal;
    QString older;
};

} // namespace

class CashPostingTest : public QObject {
    Q_OBJECT
private slots:
    void firstBrokenRuleWins_data();
    void firstBrokenRuleWins();
    void postingStoresLinesAndTexts_data();
    void postingStoresLinesAndTexts();
    void listingReadsSplitsBack();
};

// Lists requests with the first message each must produce. Apart from the first row, a request is
// kept valid in the other respects as far as possible, so the message points at one rule.
void CashPostingTest::firstBrokenRuleWins_data()
{
    QTest::addColumn<CashTransaction>("request");
    QTest::addColumn<QString>("expected"); // "ok" or the refusal

    const QString date = QStringLiteral("invalid_argument: Zgjidhni datë të vlefshme, jo në të ardhmen.");
    const QString input = QStringLiteral("invalid_argument: Jepni referencën dhe shumën e vlefshme.");
    const QString account = QStringLiteral("invalid_argument: Zgjidhni një llogari aktive arke ose banke.");
    const QString counter = QStringLiteral("invalid_argument: Llogaria e kundërt ka lloj të pavlefshëm.");
    const QString split = QStringLiteral("invalid_argument: Kontrolloni ndarjen e shumës.");
    const QString splits = QStringLiteral("invalid_argument: Plotësoni ndarjen e shumës.");
    const QString reversal = QStringLiteral("invalid_argument: Stornim i pavlefshëm.");
    const QDate day(2024, 3, 10);
    const std::vector<ExpenseAllocation> rent{{QStringLiteral("6000"), QStringLiteral("Qira"), 100}};

    // Date, reference, kind, amount and splits are all wrong together. Getting the date message
    // shows that the date is checked before the others.
    CashTransaction everythingWrong = expense(0, {}, QDate::currentDate().addDays(1));
    everythingWrong.reference = QStringLiteral("  ");
    everythingWrong.kind = QStringLiteral("bogus");
    QTest::newRow("a future date before all else") << everythingWrong << date;
    CashTransaction blank = expense(100, rent);
    blank.reference = QStringLiteral("   ");
    QTest::newRow("blank reference") << blank << input;
    CashTransaction longReference = expense(100, rent);
    // 51 blanks and 200 letters make 251 characters. The text would fit after trimming, so the
    // refusal shows that the length is measured on the text as given.
    longReference.reference = QString(51, QLatin1Char(' ')) + QString(200, QLatin1Char('r'));
    QTest::newRow("251-character reference, 200 once trimmed") << longReference << input;
    CashTransaction longParty = expense(100, rent);
    longParty.party = QString(251, QLatin1Char('p'));
    QTest::newRow("251-character party") << longParty << input;
    QTest::newRow("amount 0") << expense(0, rent) << input;
    // An opening is used for both bounds because it may be negative. With an expense, an amount
    // below zero would break another rule as well.
    QTest::newRow("amount above the limit")
        << movement(QStringLiteral("opening"), QStringLiteral("1000"), QStringLiteral("3000"), limit + 1, day) << input;
    QTest::newRow("amount below the limit")
        << movement(QStringLiteral("opening"), QStringLiteral("1000"), QStringLiteral("3000"), -limit - 1, day) << input;
    // The date, 5 January, lies before the first movement on 1000, which is on 10 January. A later
    // date would be refused for the order of entries and hide whether the amount is accepted.
    QTest::newRow("highest opening accepted")
        << movement(QStringLiteral("opening"), QStringLiteral("1000"), QStringLiteral("3000"), limit,
                    QDate(2024, 1, 5))
        << QStringLiteral("ok");
    QTest::newRow("lowest opening accepted")
        << movement(QStringLiteral("opening"), QStringLiteral("1000"), QStringLiteral("3000"), -limit,
                    QDate(2024, 1, 5))
        << QStringLiteral("ok");
    // A switched-off till and an unknown code give the same message, so the request has to name an
    // account that both exists and is active.
    QTest::newRow("expense on a switched-off till") << expense(100, rent, day, QStringLiteral("1010")) << account;
    QTest::newRow("unknown account") << expense(100, rent, day, QStringLiteral("9999")) << account;
    CashTransaction capital = expense(100, rent);
    // Kinds are compared exactly, with upper and lower case told apart.
    capital.kind = QStringLiteral("Expense");
    QTest::newRow("kind in capitals") << capital << QStringLiteral("invalid_argument: Lloj veprimi i pavlefshëm.");
    // The counter account must have the type that fits the kind: an expense cannot be split onto
    // the income account 4000, and an unknown code is refused in the same way.
    QTest::newRow("split on an income account")
        << expense(100, {{QStringLiteral("4000"), QString(), 100}}) << counter;
    QTest::newRow("split on an unknown account")
        << expense(100, {{QStringLiteral("6999"), QString(), 100}}) << counter;
    // The first split alone already makes up the total of 100, so the sum is right and the refusal
    // is due to the split of 0 itself.
    QTest::newRow("split of 0")
        << expense(100, {{QStringLiteral("6000"), QString(), 100}, {QStringLiteral("6000"), QString(), 0}}) << split;
    QTest::newRow("split text of 501 characters")
        << expense(100, {{QStringLiteral("6000"), QString(501, QLatin1Char('t')), 100}}) << split;
    QTest::newRow("split text of 500 characters")
        << expense(100, {{QStringLiteral("6000"), QString(500, QLatin1Char('t')), 100}}) << QStringLiteral("ok");
    // Between 1 and 1000 splits are allowed. In the rows with 1000 and 1001 splits of 1 the total
    // equals the sum, so the number of splits is the only difference that matters.
    QTest::newRow("no splits") << expense(100, {}) << splits;
    QTest::newRow("1001 splits")
        << expense(1001, std::vector<ExpenseAllocation>(1001, {QStringLiteral("6000"), QString(), 1})) << splits;
    QTest::newRow("1000 splits")
        << expense(1000, std::vector<ExpenseAllocation>(1000, {QStringLiteral("6000"), QString(), 1}))
        << QStringLiteral("ok");
    // 100 + 40 gives 140, not the 150 requested.
    QTest::newRow("splits not adding up")
        << expense(150, {{QStringLiteral("6000"), QString(), 100}, {QStringLiteral("6000"), QString(), 40}})
        << QStringLiteral("invalid_argument: Shumat e ndara duhet të përputhen me totalin.");
    // The maximum qint64 plus 1 cannot be represented. The sum is expected to stop with an
    // overflow_error instead of wrapping round and being compared with the total.
    QTest::newRow("splits overflowing")
        << expense(100, {{QStringLiteral("6000"), QString(), std::numeric_limits<qint64>::max()},
                         {QStringLiteral("6000"), QString(), 1}})
        << QStringLiteral("overflow_error: Ledger amount exceeds supported bounds");
    // Income with a negative amount gets the message about incomplete splits, while a transfer,
    // which has no splits, gets one about a positive amount in the next row.
    QTest::newRow("negative income")
        << movement(QStringLiteral("income"), QStringLiteral("1000"), QString(), -100, day,
                    {{QStringLiteral("4000"), QString(), 100}})
        << splits;
    QTest::newRow("negative transfer")
        << movement(QStringLiteral("transfer"), QStringLiteral("1000"), QStringLiteral("1100"), -100, day)
        << QStringLiteral("invalid_argument: Shuma duhet të jetë pozitive.");
    QTest::newRow("transfer to a switched-off till")
        << movement(QStringLiteral("transfer"), QStringLiteral("1000"), QStringLiteral("1010"), 100, day) << account;
    // The source is active and so is the destination, being the same account. The message comes
    // from a general journal rule that no account may appear twice in one entry.
    QTest::newRow("transfer to its own account")
        << movement(QStringLiteral("transfer"), QStringLiteral("1000"), QStringLiteral("1000"), 100, day)
        << QStringLiteral("invalid_argument: Journal accounts must be distinct");
    QTest::newRow("transfer between two accounts")
        << movement(QStringLiteral("transfer"), QStringLiteral("1000"), QStringLiteral("1100"), 100, day)
        << QStringLiteral("ok");
    QTest::newRow("opening against an asset")
        << movement(QStringLiteral("opening"), QStringLiteral("1000"), QStringLiteral("1200"), 100, QDate(2024, 1, 5))
        << counter;
    // 1100 already has an opening of 1 January. The date in December 2023 lies before it, so the
    // rule about earlier movements is met and only the existing opening stands in the way.
    QTest::newRow("second active opening")
        << movement(QStringLiteral("opening"), QStringLiteral("1100"), QStringLiteral("3000"), 100, QDate(2023, 12, 1))
        << QStringLiteral("invalid_argument: Llogaria ka gjendje hapjeje aktive.");
    // 1000 has its first movement on 10 January, so an opening on the 11th comes too late. The
    // next row shows that the same day is still allowed: the comparison is by date, not by order
    // of posting.
    QTest::newRow("opening after an earlier movement")
        << movement(QStringLiteral("opening"), QStringLiteral("1000"), QStringLiteral("3000"), 100, QDate(2024, 1, 11))
        << QStringLiteral("invalid_argument: Hapja duhet të paraprijë lëvizjet ekzistuese.");
    QTest::newRow("opening on the day of the first movement")
        << movement(QStringLiteral("opening"), QStringLiteral("1000"), QStringLiteral("3000"), 100, QDate(2024, 1, 10))
        << QStringLiteral("ok");
    CashTransaction ofReversal = movement(QStringLiteral("cash_reversal"), QStringLiteral("1000"),
                                          QStringLiteral("6000"), 700, day);
    // Not a real id: the test replaces the word by the id of the reversal in RuleBooks. The word
    // "missing" in the following case is left as it stands, so it matches no entry.
    ofReversal.reversalOf = QStringLiteral("reversal");
    QTest::newRow("reversal of a reversal") << ofReversal << reversal;
    CashTransaction ofMissing = ofReversal;
    ofMissing.reversalOf = QStringLiteral("missing");
    QTest::newRow("reversal of a missing entry") << ofMissing << reversal;
    CashTransaction onSwitchedOff = movement(QStringLiteral("cash_reversal"), QStringLiteral("1010"),
                                             QStringLiteral("4000"), 300, day);
    onSwitchedOff.reversalOf = QStringLiteral("older");
    // The income of 300 debited 1010 and credited 4000, so its reversal credits 1010 and debits
    // 4000. Here the lines are part of the request, unlike in the other rows.
    onSwitchedOff.lines = {{"1010", 0, 300}, {"4000", 300, 0}};
    // An old entry can still be reversed after its till has been switched off, although a new
    // expense on that till is refused above.
    QTest::newRow("reversal on a switched-off till") << onSwitchedOff << QStringLiteral("ok");
}

void CashPostingTest::firstBrokenRuleWins()
{
    QFETCH(CashTransaction, request);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    RuleBooks books(company.path());
    // Fixture ids named in the table.
    if (request.reversalOf == QLatin1String("reversal"))
        request.reversalOf = books.reversal;
    else if (request.reversalOf == QLatin1String("older"))
        request.reversalOf = books.older;
    // Counted before and after the call, since cashPosting() must not write an entry whether it
    // accepts the request or refuses it.
    const int entries = testsupport::rowCount(company.raw(), QStringLiteral("cash_entries"));
    CashTransaction posting;
    QCOMPARE(outcome([&] { posting = books.store.cashPosting(request); }), expected);
    QCOMPARE(testsupport::rowCount(company.raw(), QStringLiteral("cash_entries")), entries);
    if (expected == QLatin1String("ok")) {
        // An accepted request comes back completed with an id and its journal lines, neither of
        // which is stored yet.
        QVERIFY(!posting.id.isEmpty());
        QVERIFY(!posting.lines.empty());
    }
}

// The expected text has the format of storedEntry(). The cash or bank account takes position 0
// with an empty description, and the counter accounts follow.
void CashPostingTest::postingStoresLinesAndTexts_data()
{
    QTest::addColumn<CashTransaction>("request");
    QTest::addColumn<QString>("stored");

    const QDate day(2024, 3, 10);
    // Two splits on the same account become one line: 100 + 50 gives a debit of 150, with the
    // texts joined as 'A / B'. Merging is needed because the accounts within an entry must be
    // distinct. The reference and the party are stored without their outer blanks.
    CashTransaction split = expense(150, {{QStringLiteral("6000"), QStringLiteral("A"), 100},
                                          {QStringLiteral("6000"), QStringLiteral("B"), 50}});
    split.reference = QStringLiteral("  Qira mars ");
    split.party = QStringLiteral(" Pronari ");
    QTest::newRow("two splits on one account")
        << split << "expense | 1000 | 6000 | Qira mars | Pronari | 150 | NULL | 1 | 2024-03-10"
                    " | 0:1000 '' 0/150 | 1:6000 'A / B' 150/0";
    QTest::newRow("blank split text alone")
        << expense(100, {{QStringLiteral("6000"), QStringLiteral("   "), 100}})
        << "expense | 1000 | 6000 | Ref |  | 100 | NULL | 1 | 2024-03-10 | 0:1000 '' 0/100 | 1:6000 '' 100/0";
    // The blank text is not skipped when the two are joined: its place before the separator stays
    // empty, so the stored description begins with a slash.
    QTest::newRow("blank split text before a text")
        << expense(100, {{QStringLiteral("6000"), QStringLiteral("  "), 60}, {QStringLiteral("6000"), QStringLiteral("B"), 40}})
        << "expense | 1000 | 6000 | Ref |  | 100 | NULL | 1 | 2024-03-10 | 0:1000 '' 0/100 | 1:6000 '/ B' 100/0";
    // The request names 4100 as destination and lists it first, but the stored lines are ordered
    // by account code and the destination becomes 4000, the first counter account in that order.
    // The cash side is debited with 30 + 70 = 100.
    QTest::newRow("income over two accounts in code order")
        << movement(QStringLiteral("income"), QStringLiteral("1100"), QStringLiteral("4100"), 100, day,
                    {{QStringLiteral("4100"), QStringLiteral("Qira"), 30}, {QStringLiteral("4000"), QStringLiteral("Shitje"), 70}})
        << "income | 1100 | 4000 | Ref |  | 100 | NULL | 1 | 2024-03-10"
           " | 0:1100 '' 100/0 | 1:4000 'Shitje' 0/70 | 2:4100 'Qira' 0/30";
    // The entry keeps the signed amount of -5000, while debit and credit never go below zero. The
    // sign swaps the sides instead: 1100 is credited and 3000 is debited with 5000.
    QTest::newRow("negative opening")
        << movement(QStringLiteral("opening"), QStringLiteral("1100"), QStringLiteral("3000"), -5000, day)
        << "opening | 1100 | 3000 | Ref |  | -5000 | NULL | 1 | 2024-03-10 | 0:1100 '' 0/5000 | 1:3000 '' 5000/0";
    // The source account is credited and the destination debited, so money leaves 1000 and arrives
    // in 1100.
    QTest::newRow("transfer")
        << movement(QStringLiteral("transfer"), QStringLiteral("1000"), QStringLiteral("1100"), 2500, day)
        << "transfer | 1000 | 1100 | Ref |  | 2500 | NULL | 1 | 2024-03-10 | 0:1000 '' 0/2500 | 1:1100 '' 2500/0";
}

void CashPostingTest::postingStoresLinesAndTexts()
{
    QFETCH(CashTransaction, request);
    QFETCH(QString, stored);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    store.addAccount({QStringLiteral("4100"), QStringLiteral("Të ardhura të tjera"), QStringLiteral("Income")});
    // The preview computes the journal that is then stored.
    const QString preview = testsupport::linesText(store.cashPosting(request).lines);
    QString id;
    QCOMPARE(outcome([&] { id = store.postCashTransaction(request); }), QStringLiteral("ok"));
    QCOMPARE(storedEntry(company.raw(), id), stored);
    const std::vector<CashTransaction> listed = store.cashTransactions();
    QCOMPARE(listed.size(), std::size_t(1));
    QCOMPARE(testsupport::linesText(listed.front().lines), preview);
}

void CashPostingTest::listingReadsSplitsBack()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QVERIFY(store.cashTransactions().empty());
    QVERIFY(store.cashJournals().empty());
    // The entry with the later date is posted first, so the order of the listing can be told apart
    // from the order of posting: the listing is expected to start with the earlier date.
    const QString late = store.postCashTransaction(expense(100, {{QStringLiteral("6000"), QStringLiteral("Qira"), 100}},
                                                           QDate(2024, 3, 11)));
    const QString early = store.postCashTransaction(
        movement(QStringLiteral("opening"), QStringLiteral("1100"), QStringLiteral("3000"), -5000, QDate(2024, 3, 1)));
    const std::vector<CashTransaction> listed = store.cashTransactions();
    QCOMPARE(listed.size(), std::size_t(2));
    QCOMPARE(listed[0].id, early);
    QCOMPARE(listed[0].splits.size(), std::size_t(1));
    QCOMPARE(listed[0].splits[0].account, QStringLiteral("3000"));
    // The listing derives splits from the stored lines even for an opening, which was posted
    // without any. The split amount is the positive 5000 from the line on 3000, although the
    // opening itself is -5000.
    QCOMPARE(listed[0].splits[0].amount, qint64(5000));
    QCOMPARE(listed[1].id, late);
    QCOMPARE(listed[1].kind, QStringLiteral("expense"));
    // The request left the destination empty. It is filled in from the split when the entry is
    // posted and is returned by the listing.
    QCOMPARE(listed[1].destination, QStringLiteral("6000"));
    QCOMPARE(listed[1].date, QDate(2024, 3, 11));
    QCOMPARE(listed[1].splits.size(), std::size_t(1));
    QCOMPARE(listed[1].splits[0].account, QStringLiteral("6000"));
    QCOMPARE(listed[1].splits[0].description, QStringLiteral("Qira"));
    QCOMPARE(listed[1].splits[0].amount, qint64(100));
    QCOMPARE(testsupport::linesText(listed[1].lines), QStringLiteral("1000 0/100, 6000 100/0"));
    QVERIFY(listed[1].reversalOf.isEmpty());
}

class CashReversalTest : public QObject {
    Q_OBJECT
private slots:
    void reversalMirrorsTheEntry();
    void refusedReversalLeavesNothing_data();
    void refusedReversalLeavesNothing();
};

// Follows one entry through its reversal and then tries to reverse it a second time. The entry has
// two merged splits and a party, so the lines, the joined text and the party can all be checked
// for being carried over.
void CashReversalTest::reversalMirrorsTheEntry()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    CashTransaction request = expense(150, {{QStringLiteral("6000"), QStringLiteral("A"), 100},
                                            {QStringLiteral("6000"), QStringLiteral("B"), 50}});
    request.party = QStringLiteral("Pronari");
    const QString id = store.postCashTransaction(request);
    const QString reversal = store.reverseCashTransaction(id, QDate(2024, 3, 12), QStringLiteral("  Dyfishuar "));
    // Accounts, positions, line texts, party and the amount of 150 are taken from the original,
    // while debit and credit are swapped on each line. The trimmed reason becomes the reference of
    // the new entry.
    QCOMPARE(storedEntry(company.raw(), reversal),
             QStringLiteral("cash_reversal | 1000 | 6000 | Dyfishuar | Pronari | 150 | %1 | 1 | 2024-03-12"
                            " | 0:1000 '' 150/0 | 1:6000 'A / B' 0/150").arg(id));

    const std::vector<JournalEntry> journals = store.journals();
    QCOMPARE(journals.size(), std::size_t(2));
    // journals() starts with the latest date, here the reversal of 12 March, whereas
    // cashTransactions() starts with the earliest.
    QCOMPARE(journals[0].id, reversal);
    QCOMPARE(journals[0].kind, QStringLiteral("cash_reversal"));
    QCOMPARE(journals[0].reversalOf, id);
    // The journal description joins reference and party with a slash. For a reversal the reference
    // is the reason that was given.
    QCOMPARE(journals[0].description, QStringLiteral("Dyfishuar / Pronari"));
    QCOMPARE(journals[1].id, id);
    QCOMPARE(journals[1].reversalOf, QString());

    // A second reversal meets the database's own rule: its reversal_of is a sealed entry's,
    // which the guard against INSERT OR REPLACE keeps.
    const QString again = outcome([&] { store.reverseCashTransaction(id, QDate(2024, 3, 12), QStringLiteral("x")); });
    QVERIFY2(again.startsWith(QStringLiteral("runtime_error: Posted cash entries are immutable")),
             qPrintable(again));
    // Still the original and its one reversal: the refused attempt neither added an entry nor
    // replaced one.
    QCOMPARE(scalarText(company.raw(), QStringLiteral("SELECT count(*) FROM cash_entries")), QStringLiteral("2"));
}

void CashReversalTest::refusedReversalLeavesNothing_data()
{
    QTest::addColumn<QString>("id"); // "entry", "reversal" or another id
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected"); // the refusal, or the start of it

    const QDate later(2024, 3, 12);
    // The original is dated 10 March, so a reversal on the 9th would precede it. This refusal is a
    // runtime_error, unlike the invalid_argument of the other rows.
    QTest::newRow("earlier date") << "entry" << QDate(2024, 3, 9) << "Gabim"
                                  << "runtime_error: Invalid reversal";
    QTest::newRow("future date") << "entry" << QDate::currentDate().addDays(1) << "Gabim"
                                 << "invalid_argument: Zgjidhni datë të vlefshme, jo në të ardhmen.";
    QTest::newRow("blank reason") << "entry" << later << "   " << "invalid_argument: Jepni arsyen e stornimit.";
    QTest::newRow("251-character reason") << "entry" << later << QString(251, QLatin1Char('a'))
                                          << "invalid_argument: Jepni arsyen e stornimit.";
    // One blank and 250 letters make 251 characters, so the reason is measured before trimming,
    // just like the reference of a posting.
    QTest::newRow("251 characters, fewer once trimmed") << "entry" << later << QStringLiteral(" ") + QString(250, QLatin1Char('a'))
                                                        << "invalid_argument: Jepni arsyen e stornimit.";
    QTest::newRow("a reversal") << "reversal" << later << "Gabim" << "invalid_argument: Stornim i pavlefshëm.";
    QTest::newRow("unknown id") << "nothing" << later << "Gabim" << "invalid_argument: Veprimi nuk u gjet.";
    QTest::newRow("empty id") << "" << later << "Gabim" << "invalid_argument: Veprimi nuk u gjet.";
}

// Each row runs against the same three entries, so a single set of counts can show that a refused
// call left nothing behind.
void CashReversalTest::refusedReversalLeavesNothing()
{
    QFETCH(QString, id);
    QFETCH(QDate, date);
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QString entry = store.postCashTransaction(expense(100, {{QStringLiteral("6000"), QString(), 100}}));
    const QString first = store.postCashTransaction(expense(50, {{QStringLiteral("6000"), QString(), 50}}));
    const QString reversal = store.reverseCashTransaction(first, QDate(2024, 3, 11), QStringLiteral("Gabim"));
    // Only the words "entry" and "reversal" stand for real ids. Other values, including the empty
    // one, are passed on as they are to test ids that do not exist.
    const QString target = id == QLatin1String("entry") ? entry : id == QLatin1String("reversal") ? reversal : id;
    const QString how = outcome([&] { store.reverseCashTransaction(target, date, reason); });
    QVERIFY2(how.startsWith(expected), qPrintable(how));
    // Two expenses and one reversal give 3 entries, and with two lines each they give 6 lines. A
    // higher number would mean that a refused reversal had been partly written.
    QCOMPARE(scalarText(company.raw(), QStringLiteral("SELECT count(*) FROM cash_entries")), QStringLiteral("3"));
    QCOMPARE(scalarText(company.raw(), QStringLiteral("SELECT count(*) FROM cash_lines")), QStringLiteral("6"));
    QCOMPARE(scalarText(company.raw(), QStringLiteral("SELECT count(*) FROM settlement_groups")), QStringLiteral("0"));
}

VELTORA_TEST(CashPostingTest)
VELTORA_TEST(CashReversalTest)
#include "cash_movements_test.moc"
