/*
 * Checks that closing an accounting period locks the books through the closing day, and that the
 * history of closes and reopens keeps its form. Raw SQL goes past the store's own methods, so the
 * refusals tested here come from the database itself. Two template databases are prepared once,
 * and data-driven rows run against fresh copies of them, so no row sees what another wrote. One
 * set of rows tries statements on closed books; a second set feeds event chains first to
 * verifyPeriodHistory with the insert guards dropped, then to the guards themselves. A further
 * test follows one live store while events are appended over a separate connection.
 */
#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/period_history.h"
#include "support/raw_books.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QFile>
#include <QJsonArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <functional>

using testsupport::periodEvent;
using testsupport::storedReview;
using testsupport::withValue;

namespace {

// The wording tells which kind of guard answered. An insert of a dated row expects dateLock, which
// covers both a closed day and an impossible date; a change to a row that has its own date expects
// sealLock; a row whose period comes from the record it belongs to expects lineLock. Changing a
// text in the schema means changing it here too.
const QString dateLock = "Data është e pavlefshme ose periudha është e mbyllur. Rihapeni me arsye.";
const QString sealLock = "Periudha është e mbyllur. Rihapeni me arsye.";
const QString lineLock = "Periudha e regjistrimit është e mbyllur.";
const QString historyLock = "Historiku i periudhave nuk ndryshohet.";
const QString changed = "Periudha ndryshoi. Rifreskoni pamjen.";
const QString badCutoff = "Afat mbylljeje i pavlefshëm.";
const QString nothingClosed = "Nuk ka periudhë të mbyllur për rihapje.";
const QString unfinished = "Ka regjistrime të papërfunduara. Mbyllja u ndalua.";

// Form errors as an INSERT into period_events reports them. They stand apart from the messages
// above, which concern the current state of the books and not the shape of the event.
const QString historyForm = "Historiku i periudhave nuk kaloi kontrollin e integritetit.";
const QString reviewForm = "Kontrollet e ruajtura të mbylljes janë të pavlefshme.";
const QString orderForm = "Rendi i mbylljeve dhe rihapjeve është i pavlefshëm.";

// The same three texts as an exception carries them, with its type in front. The verification test
// compares the whole string, so type and wording both have to match.
const QString integrityFault = "runtime_error: Historiku i periudhave nuk kaloi kontrollin e integritetit.";
const QString reviewFault = "runtime_error: Kontrollet e ruajtura të mbylljes janë të pavlefshme.";
const QString orderFault = "runtime_error: Rendi i mbylljeve dhe rihapjeve është i pavlefshëm.";

// The entry is left unsealed, since the statement sets no seal. Tests rely on that to re-date it,
// add lines to it or seal it later.
QString journalEntry(const QString &id, const QString &invoice, const QString &date, const QString &of)
{
    return QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind,reversal_of) "
                          "VALUES('%1','%2','%3','Stornim','reversal','%4')").arg(id, invoice, date, of);
}

// Amount 500 on accounts 1100 and 4000 has to agree with the cash lines that callers add, 500
// debit on 1100 and 500 credit on 4000, before the entry is sealed.
QString cashEntry(const QString &id, const QString &date)
{
    return QStringLiteral("INSERT INTO cash_entries(id,date,kind,account,destination,reference,party,amount) "
                          "VALUES('%1','%2','income','1100','4000','Arkëtim','',500)").arg(id, date);
}

QString cashLine(const QString &entry, int position, const QString &account, qint64 debit, qint64 credit)
{
    return QStringLiteral("INSERT INTO cash_lines VALUES('%1',%2,'%3','',%4,%5)")
        .arg(entry).arg(position).arg(account).arg(debit).arg(credit);
}

QString receipt(const QString &id, const QString &invoice, const QString &date)
{
    return QStringLiteral("INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,"
                          "liability_account) VALUES('%1','%2','%3','',100,'1100','1200')").arg(id, invoice, date);
}

QString stockOpening(const QString &date)
{
    return QStringLiteral("INSERT INTO stock_movements(operation,item_id,warehouse_id,kind,date,reference,qty,"
                          "value,balance_qty,balance_value) VALUES('o','p1','w2','opening','%1','Hapja',1000,"
                          "100,1000,100)").arg(date);
}

QString stockEvent(const QString &id, const QString &invoice, const QString &date)
{
    return QStringLiteral("INSERT INTO invoice_stock_events VALUES('%1','%2','w1','%3',0,NULL)")
        .arg(id, invoice, date);
}

// The return is tied to invoice S and goods issue ev0, so closedBooks inserts ev0 before the first
// return. Further returns such as ret1 refer to the same issue and differ in id and date.
QString invoiceReturn(const QString &id, const QString &date)
{
    return QStringLiteral("INSERT INTO invoice_returns VALUES('%1','S','ev0','%2','Kthim',100,20,0)").arg(id, date);
}

QString returnLine(const QString &returnId, int position)
{
    return QStringLiteral("INSERT INTO invoice_return_lines VALUES('%1',%2,1000)").arg(returnId).arg(position);
}

QString bankLine(const QString &reference, const QString &date, qint64 amount)
{
    return QStringLiteral("INSERT INTO bank_statement VALUES('%1','%2','',%3,'1100')").arg(reference, date).arg(amount);
}

QString member(const QString &payment, const QString &group)
{
    return QStringLiteral("INSERT INTO settlement_members VALUES('%1','%2')").arg(payment, group);
}

// Books with a record of every guarded kind dated in the first quarter of 2024, closed
// through its last day: sales S (with a receipt, a goods issue and a return) and S2, a purchase P, a sealed
// cash entry, an open and a sealed settlement group.
QStringList closedBooks()
{
    // The order matters. Lines and members go in before their parent is sealed, the goods issue
    // comes before its return, and statement lines come before their matches. The close is the
    // last statement because once it is written the inserts dated in the first quarter would be
    // refused. The group 'open' has no member yet, and in that state it does not hold up the
    // close; tests add a payment to it when they need an unfinished settlement.
    return testsupport::postedSale("S", "2024-01-15", 12000) + testsupport::postedSale("S2", "2024-01-15", 12000)
           + testsupport::postedPurchase("P", "2024-01-15", 12000)
           + QStringList{
               "INSERT INTO items(id,code,name,unit,kind,purchase_price,sale_price,vat,active) "
               "VALUES('p1','P1','Mall','copë','Produkt',100,200,2000,1)",
               "INSERT INTO warehouses VALUES('w1','W1','Qendra'),('w2','W2','Dega')",
               stockEvent("ev0", "S", "2024-03-05"),
               invoiceReturn("ret0", "2024-03-10"),
               returnLine("ret0", 0),
               cashEntry("c0", "2024-03-10"),
               cashLine("c0", 0, "1100", 500, 0),
               cashLine("c0", 1, "4000", 0, 500),
               "UPDATE cash_entries SET sealed=1 WHERE id='c0'",
               receipt("r0", "S", "2024-03-10"),
               receipt("r1", "S", "2024-03-15"),
               "INSERT INTO settlement_groups(id,reference) VALUES('open','Hapur'),('sealed','Mbyllur')",
               member("r0", "sealed"),
               "UPDATE settlement_groups SET sealed=1 WHERE id='sealed'",
               // Statement lines: B0 matched with the cash entry, B1 with the receipt r1, B3 open.
               bankLine("B0", "2024-03-10", 500),
               bankLine("B1", "2024-03-15", 100),
               bankLine("B3", "2024-03-20", 100),
               "INSERT INTO cash_bank_matches VALUES('B0','c0','1100')",
               "INSERT INTO bank_matches VALUES('B1','r1')",
               periodEvent(0, "close", "2024-03-31"),
           };
}

// The text a statement fails with, empty when it passes.
QString failure(const QSqlDatabase &db, const QString &statement)
{
    // The text joins the database's message with the driver's own, so callers that expect a
    // refusal compare its beginning and not the whole string.
    QSqlQuery query(db);
    return query.exec(statement) ? QString() : query.lastError().text();
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data, and runs
// initTestCase before the others. The templates are therefore ready when the first row copies one.
class PeriodTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lockGuardsEveryTable_data();
    void lockGuardsEveryTable();
    void onlyTheNewestEventCounts();
    void historyVerification_data();
    void historyVerification();
    // Both history tests share one table, so a row added for the verification is also tried
    // against the insert guards, and the two cannot drift apart unnoticed.
    void historyGuardRefusesWhatVerificationRefuses_data() { historyVerification_data(); }
    void historyGuardRefusesWhatVerificationRefuses();

private:
    // Opening a store for every row costs more than the rows: each row starts from a copy.
    testsupport::TempCompany templates_;
    void copyTemplate(const QString &name, testsupport::TempCompany &company) const;
};

// Opening a store creates the schema that the raw statements need. The inner blocks destroy each
// store before the next step, so its connection is closed when closedBooks is written and when the
// files are copied. One template keeps an empty history; the other holds the closed quarter.
void PeriodTest::initTestCase()
{
    { InvoiceRepository store(templates_.path("empty.sqlite")); }
    { InvoiceRepository store(templates_.path("closed.sqlite")); }
    testsupport::rawRun(templates_.raw("closed.sqlite"), closedBooks());
}

// QFile::copy does not overwrite, so this has to run before anything opens a database at
// company.path(). A failed QVERIFY marks the running test as failed but by default returns just
// from this helper.
void PeriodTest::copyTemplate(const QString &name, testsupport::TempCompany &company) const
{
    QVERIFY(QFile::copy(templates_.path(name), company.path()));
}

void PeriodTest::lockGuardsEveryTable_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message"); // the start of the refusal; empty: accepted

    // Names event 1 as its predecessor, the single close written by closedBooks. As a setup step
    // it lifts the lock and becomes event 2.
    const QString reopen = periodEvent(1, "reopen", "2024-03-31");
    struct Dated {
        const char *table;
        std::function<QString(const QString &)> row;
    };
    // Each entry builds an otherwise acceptable row for its table with the date left open. The
    // four cases below then differ in the date and the state of the period alone.
    const Dated dated[] = {
        {"journal_entries", [](const QString &d) { return journalEntry("P-rev", "P", d, "P-post"); }},
        {"cash_entries", [](const QString &d) { return cashEntry("c1", d); }},
        {"payment_entries", [](const QString &d) { return receipt("r2", "S", d); }},
        {"stock_movements", [](const QString &d) { return stockOpening(d); }},
        {"invoice_stock_events", [](const QString &d) { return stockEvent("ev1", "S2", d); }},
        {"invoice_returns", [](const QString &d) { return invoiceReturn("ret1", d); }},
        {"bank_statement", [](const QString &d) { return bankLine("B9", d, 700); }},
    };
    for (const Dated &table : dated) {
        const QString name = QString::fromLatin1(table.table);
        // The closing day belongs to the closed range: with a close through 2024-03-31, a row of
        // that day is refused and one of 2024-04-01 passes.
        QTest::addRow("%s on the boundary day", table.table) << QStringList{} << table.row("2024-03-31") << dateLock;
        QTest::addRow("%s on the next day", table.table) << QStringList{} << table.row("2024-04-01") << "";
        // The period is reopened first, so the refusal can come just from the date. February 2024
        // has 29 days, which makes 2024-02-30 no calendar day. The next case lacks the leading
        // zeros: compared as text, "2024-2-1" sorts after "2024-03-31" because '2' is greater than
        // '0', so a February day would look later than the boundary.
        QTest::addRow("%s on 2024-02-30 while open", table.table)
            << QStringList{reopen} << table.row("2024-02-30") << dateLock;
        QTest::addRow("%s on 2024-2-1 while open", table.table)
            << QStringList{reopen} << table.row("2024-2-1") << dateLock;
    }

    // An unsealed reversal of purchase P, one day after the boundary. It balances, with 12000 on
    // 2100 against 10000 on 6000 plus 2000 on 1400, so a case that seals it cannot fail on its
    // sums.
    const QStringList openEntry = {journalEntry("P-rev", "P", "2024-04-01", "P-post"),
                                   testsupport::journalLine("P-rev", 0, "6000", 0, 10000),
                                   testsupport::journalLine("P-rev", 1, "1400", 0, 2000),
                                   testsupport::journalLine("P-rev", 2, "2100", 12000, 0)};
    QTest::newRow("re-dating an unsealed entry into the closed range")
        << openEntry << "UPDATE journal_entries SET date='2024-03-31' WHERE id='P-rev'" << sealLock;
    // Date and seal change in a single UPDATE. The guard has to look at the new date, because the
    // old one, 2024-04-01, is open.
    QTest::newRow("sealing an unsealed entry into the closed range")
        << openEntry << "UPDATE journal_entries SET date='2024-03-30',sealed=1 WHERE id='P-rev'" << sealLock;
    // April has 30 days. As text the date lies after the boundary, so a comparison with the
    // closing day alone would let it through.
    QTest::newRow("re-dating an unsealed entry to no calendar day")
        << openEntry << "UPDATE journal_entries SET date='2024-04-31' WHERE id='P-rev'" << sealLock;
    QTest::newRow("sealing an unsealed entry after the boundary") << openEntry << testsupport::seal("P-rev") << "";
    QTest::newRow("a description of an unsealed entry")
        << openEntry << "UPDATE journal_entries SET description='Stornim i blerjes' WHERE id='P-rev'" << "";
    QTest::newRow("re-dating an unsealed cash entry into the closed range")
        << QStringList{cashEntry("c1", "2024-04-01")} << "UPDATE cash_entries SET date='2024-03-31' WHERE id='c1'"
        << sealLock;
    QTest::newRow("sealing an unsealed cash entry after the boundary")
        << QStringList{cashEntry("c1", "2024-04-01"), cashLine("c1", 0, "1100", 500, 0),
                       cashLine("c1", 1, "4000", 0, 500)}
        << "UPDATE cash_entries SET sealed=1 WHERE id='c1'" << "";

    // The line has no date of its own; the entry it names decides. S-post belongs to the sale of
    // 2024-01-15, while the next case adds a line to an entry of 2024-04-01 and passes.
    QTest::newRow("a journal line of a closed entry")
        << QStringList{} << testsupport::journalLine("S-post", 0, "6000", 1, 0) << lineLock;
    QTest::newRow("a journal line of an open entry")
        << QStringList{journalEntry("P-rev", "P", "2024-04-01", "P-post")}
        << testsupport::journalLine("P-rev", 0, "6000", 0, 10000) << "";
    QTest::newRow("a cash line of a closed entry") << QStringList{} << cashLine("c0", 2, "1000", 1, 0) << lineLock;
    QTest::newRow("a cash line of an open entry")
        << QStringList{cashEntry("c1", "2024-04-01")} << cashLine("c1", 0, "1100", 500, 0) << "";
    QTest::newRow("a return line of a closed return") << QStringList{} << returnLine("ret0", 1) << lineLock;
    QTest::newRow("a return line of an open return")
        << QStringList{invoiceReturn("ret1", "2024-04-01")} << returnLine("ret1", 0) << "";
    // The date of the payment decides here, not the state of the group: r1 of 2024-03-15 may join
    // neither group, and r2 of 2024-04-01 may join the open one.
    QTest::newRow("a closed payment joining an open settlement") << QStringList{} << member("r1", "open") << lineLock;
    QTest::newRow("a closed payment joining a sealed settlement")
        << QStringList{} << member("r1", "sealed") << lineLock;
    QTest::newRow("an open payment joining a settlement")
        << QStringList{receipt("r2", "S", "2024-04-01")} << member("r2", "open") << "";

    // What a close reviewed of the bank stays as it was.
    const QStringList openLine{bankLine("B2", "2024-04-02", 100)};
    QTest::newRow("a closed statement line changed")
        << QStringList{} << "UPDATE bank_statement SET description='x' WHERE reference='B0'" << sealLock;
    // Both ends of a change count. This line starts on an open day and would land on a closed one;
    // the case before it changes a line that is already closed.
    QTest::newRow("an open statement line moved into the closed range")
        << openLine << "UPDATE bank_statement SET date='2024-03-30' WHERE reference='B2'" << sealLock;
    QTest::newRow("an open statement line changed")
        << openLine << "UPDATE bank_statement SET description='x' WHERE reference='B2'" << "";
    QTest::newRow("a closed statement line deleted")
        << QStringList{} << "DELETE FROM bank_statement WHERE reference='B3'" << sealLock;
    // The incoming row is dated 2024-04-02, an open day, but it would displace B3 of 2024-03-20.
    // SQLite's REPLACE removes the old row without a DELETE statement, so the lock has to cover
    // this route separately.
    QTest::newRow("a closed statement line replaced")
        << QStringList{} << "INSERT OR REPLACE INTO bank_statement VALUES('B3','2024-04-02','',100,'1100')" << sealLock;
    QTest::newRow("a closed cash match removed")
        << QStringList{} << "DELETE FROM cash_bank_matches WHERE reference='B0'" << lineLock;
    QTest::newRow("a closed cash match changed")
        << QStringList{} << "UPDATE cash_bank_matches SET source_id='x' WHERE reference='B0'" << lineLock;
    QTest::newRow("a closed payment match removed")
        << QStringList{} << "DELETE FROM bank_matches WHERE reference='B1'" << lineLock;
    // The target line B2 is open, but the match would leave B1, which is closed. Checking just the
    // new reference would miss that.
    QTest::newRow("a closed payment match moved to an open line")
        << openLine << "UPDATE bank_matches SET reference='B2' WHERE reference='B1'" << lineLock;
    // The source 'x' is not the reason for the refusal, since the same source is accepted on the
    // open line B2 further down. The date of B3 is.
    QTest::newRow("a closed line matched")
        << QStringList{} << "INSERT INTO cash_bank_matches VALUES('B3','x','1100')" << lineLock;
    // B2 has no match yet, so the conflict lies on the payment side: r1 is already matched with
    // B1, and the replacement would drop that closed match.
    QTest::newRow("a closed payment match replaced through an open line")
        << openLine << "INSERT OR REPLACE INTO bank_matches VALUES('B2','r1')" << lineLock;
    QTest::newRow("an open line renamed over a closed one")
        << openLine << "UPDATE OR REPLACE bank_statement SET reference='B3' WHERE reference='B2'" << sealLock;
    // The setup gives B2 a match of its own. Moving it to c0 collides with the match of B0, which
    // the OR REPLACE would delete although the statement names B2 alone.
    QTest::newRow("an open match moved over a closed one's movement")
        << (openLine + QStringList{"INSERT INTO cash_bank_matches VALUES('B2','x','1100')"})
        << "UPDATE OR REPLACE cash_bank_matches SET source_id='c0' WHERE reference='B2'" << lineLock;
    QTest::newRow("an open line matched")
        << openLine << "INSERT INTO cash_bank_matches VALUES('B2','x','1100')" << "";
    QTest::newRow("an open match removed")
        << (openLine + QStringList{"INSERT INTO cash_bank_matches VALUES('B2','x','1100')"})
        << "DELETE FROM cash_bank_matches WHERE reference='B2'" << "";

    // An event names the sequence it was decided on, and the newest here is 1. Naming 0 means the
    // writer saw an older state, and naming 2 refers to an event that does not exist; both get the
    // same message.
    QTest::newRow("an event after a stale version") << QStringList{} << periodEvent(0, "close", "2024-04-30")
                                                    << changed;
    QTest::newRow("an event skipping a version") << QStringList{} << periodEvent(2, "close", "2024-04-30")
                                                 << changed;
    QTest::newRow("a close on the boundary") << QStringList{} << periodEvent(1, "close", "2024-03-31") << badCutoff;
    QTest::newRow("a close before the boundary") << QStringList{} << periodEvent(1, "close", "2024-02-29")
                                                 << badCutoff;
    // The limit moves with the calendar, so both dates are computed when the rows are built.
    // Tomorrow is refused here, and today is accepted in a later case.
    QTest::newRow("a close after today")
        << QStringList{} << periodEvent(1, "close", QDate::currentDate().addDays(1).toString(Qt::ISODate))
        << badCutoff;
    QTest::newRow("a close through a later day") << QStringList{} << periodEvent(1, "close", "2024-04-30") << "";
    QTest::newRow("a close through today") << QStringList{}
                                           << periodEvent(1, "close", QDate::currentDate().toString(Qt::ISODate))
                                           << "";
    // Unsealed work blocks a close whose range includes it. The entry is dated 2024-04-01, the
    // same day as the cutoff, so it counts; the cases with work dated 2024-04-02 show that a later
    // draft does not stand in the way.
    QTest::newRow("a close over an unsealed journal entry")
        << openEntry << periodEvent(1, "close", "2024-04-01") << unfinished;
    QTest::newRow("a close over an unsealed cash entry")
        << QStringList{cashEntry("c1", "2024-04-01")} << periodEvent(1, "close", "2024-04-01") << unfinished;
    // A settlement group has no date in its insert, so the date of its member r2 is what places it
    // inside or outside the range.
    QTest::newRow("a close over an unsealed settlement")
        << QStringList{receipt("r2", "S", "2024-04-01"), member("r2", "open")}
        << periodEvent(1, "close", "2024-04-01") << unfinished;
    QTest::newRow("a close before an unsealed entry")
        << QStringList{journalEntry("P-rev", "P", "2024-04-02", "P-post")} << periodEvent(1, "close", "2024-04-01")
        << "";
    QTest::newRow("a close before an unsealed settlement")
        << QStringList{receipt("r2", "S", "2024-04-02"), member("r2", "open")}
        << periodEvent(1, "close", "2024-04-01") << "";
    QTest::newRow("a reopen of the boundary") << QStringList{} << reopen << "";
    QTest::newRow("a reopen of another date") << QStringList{} << periodEvent(1, "reopen", "2024-03-30")
                                              << nothingClosed;
    // The setup reopen is event 2, so naming 2 passes the version check and the refusal comes from
    // the period being open already.
    QTest::newRow("a reopen while open") << QStringList{reopen} << periodEvent(2, "reopen", "2024-03-31")
                                         << nothingClosed;
    // The last argument gives the row sequence 1, the key of the existing close, so the REPLACE
    // would rewrite history in place while its predecessor number still looks current.
    QTest::newRow("a replacement of the newest event")
        << QStringList{} << periodEvent(1, "close", "2024-04-30", {}, 1).replace("INSERT", "INSERT OR REPLACE")
        << historyLock;
    // The form the history's verification reads, refused before it is written.
    QTest::newRow("a forged close")
        << QStringList{} << "INSERT INTO period_events(previous_sequence,action,cutoff,reason,review_json) "
                            "SELECT max(sequence),'close',date('now','-1 day'),'x','{}' FROM period_events"
        << reviewForm;
    // The cutoff is 2024-04-30 but the review speaks of 2024-04-29. The version in the review, 1,
    // does match the predecessor, so the day is the one thing that disagrees.
    QTest::newRow("a close reviewed through another day")
        << QStringList{} << periodEvent(1, "close", "2024-04-30", storedReview("2024-04-29", 1)) << reviewForm;
    QTest::newRow("a close without its acknowledgement")
        << QStringList{}
        << periodEvent(1, "close", "2024-04-30", testsupport::without(storedReview("2024-04-30", 1), "acknowledged"))
        << reviewForm;
    QTest::newRow("a reopen with a review")
        << QStringList{} << periodEvent(1, "reopen", "2024-03-31", storedReview("2024-03-31", 1)) << orderForm;
    // 1000 letters and one blank make 1001 characters. The length is taken before blanks are
    // trimmed; otherwise this reason would just fit.
    QTest::newRow("a reason longer than 1000 with its blanks")
        << QStringList{} << periodEvent(1, "reopen", "2024-03-31").replace("'Arsye'", "'" + QString(1000, 'x') + " '")
        << historyForm;
    QTest::newRow("a time in another form")
        << QStringList{} << "INSERT INTO period_events(previous_sequence,action,cutoff,reason,review_json,created_at) "
                            "VALUES(1,'reopen','2024-03-31','Arsye','{}','2024-04-01 10:00:00')"
        << historyForm;
    // The assignment alters no value and is refused all the same, so the history can be appended
    // to but not touched by an UPDATE, whatever it sets.
    QTest::newRow("an update of an event") << QStringList{} << "UPDATE period_events SET reason=reason"
                                           << historyLock;
    QTest::newRow("a delete of an event") << QStringList{} << "DELETE FROM period_events" << historyLock;
}

// The setup runs on the row's own copy and may itself add events, which is why statements name
// different predecessors. An empty message means that the statement has to pass.
void PeriodTest::lockGuardsEveryTable()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, statement);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    copyTemplate("closed.sqlite", company);
    testsupport::rawRun(company.raw(), setup);
    const QString error = failure(company.raw(), statement);
    if (message.isEmpty())
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else
        QVERIFY2(error.startsWith(message), qPrintable(error));
}

// The store stays open while a second connection writes, so closedThrough has to read the current
// state at each call. An invalid date stands for no closed period.
void PeriodTest::onlyTheNewestEventCounts()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QVERIFY(!store.closedThrough().isValid());
    const QSqlDatabase raw = company.raw();
    QCOMPARE(failure(raw, periodEvent(0, "close", "2024-03-31")), QString());
    QCOMPARE(store.closedThrough(), QDate(2024, 3, 31));
    QCOMPARE(failure(raw, periodEvent(1, "close", "2024-06-30")), QString());
    QCOMPARE(store.closedThrough(), QDate(2024, 6, 30));
    QCOMPARE(failure(raw, periodEvent(2, "reopen", "2024-06-30")), QString());
    // The newest event is a reopen, and it clears the boundary entirely: the state does not fall
    // back to the close through 2024-03-31.
    QVERIFY(!store.closedThrough().isValid());
    // The earlier close no longer holds: a day of March is open again.
    QCOMPARE(testsupport::refusal([&] { testsupport::rawRun(raw, testsupport::postedSale("S", "2024-03-15", 12000)); }),
             QString());
    // The refused reopen leaves no row behind, so the next event names 3 again. That close may end
    // on 2024-03-15, earlier than both previous ones, because no boundary is in force to compare
    // it with.
    QVERIFY(failure(raw, periodEvent(3, "reopen", "2024-03-31")).startsWith(nothingClosed));
    QCOMPARE(failure(raw, periodEvent(3, "close", "2024-03-15")), QString());
    QCOMPARE(store.closedThrough(), QDate(2024, 3, 15));
    // With the table gone the state cannot be read. That has to surface as an exception, since
    // returning an invalid date would pass for open books.
    QVERIFY(failure(raw, "DROP TABLE period_events").isEmpty());
    QCOMPARE(testsupport::outcome([&] { store.closedThrough(); }),
             QString("runtime_error: Gjendja e periudhës nuk u lexua."));
}

// Events are inserted in order into an empty history, so the first one names 0. The faulty rows
// mostly start from a review that passes and change one detail, which keeps the expected message
// tied to that detail.
void PeriodTest::historyVerification_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("expected");

    const QString march = "2024-03-31";
    const QJsonObject close = storedReview(march, 0);
    QJsonArray fourChecks;
    for (int i = 0; i < 4; ++i)
        fourChecks.append(QJsonObject{{"code", QString("c%1").arg(i)}, {"count", "0"}, {"title", "T"}});
    // The older review format: four checks, no format_version and no VAT snapshot. It stays
    // readable for verification, and rows below show that extending it with a fifth check or a
    // snapshot makes it invalid.
    const QJsonObject formatOne{{"acknowledged", true}, {"checks", fourChecks},
                                {"inputs_sha256", QString(64, 'c')}, {"through", march}, {"version", "0"}};
    QJsonArray fiveChecks = fourChecks;
    fiveChecks.append(QJsonObject{{"code", "c4"}, {"count", "0"}, {"title", "T"}});
    QJsonArray thirteen = close.value("checks").toArray();
    thirteen.append(QJsonObject{{"code", "extra"}, {"count", "0"}, {"title", "T"}});
    // Relies on storedReview keeping vat_sales_rows at index 10. If the order there changes, this
    // replaces another check and the row no longer tests the count of 1 against the sales rows in
    // the snapshot.
    QJsonArray salesRows = close.value("checks").toArray();
    salesRows[10] = QJsonObject{{"code", "vat_sales_rows"}, {"count", "1"}, {"title", "T"}};

    QTest::newRow("an empty history") << QStringList{} << "ok";
    QTest::newRow("a close of the current format") << QStringList{periodEvent(0, "close", march, close)} << "ok";
    QTest::newRow("a close of format 1") << QStringList{periodEvent(0, "close", march, formatOne)} << "ok";
    // Predecessors refer to real sequence numbers, not to positions: the chain runs 3, 7, 8, 20,
    // with each event naming the one before it. The version inside a review equals that
    // predecessor. The last close goes back to 2024-02-29, which is allowed because the reopen
    // left nothing closed.
    QTest::newRow("closes and reopens with gaps in the sequence")
        << QStringList{periodEvent(0, "close", march, close, 3),
                       periodEvent(3, "close", "2024-04-30", storedReview("2024-04-30", 3), 7),
                       periodEvent(7, "reopen", "2024-04-30", {}, 8),
                       periodEvent(8, "close", "2024-02-29", storedReview("2024-02-29", 8), 20)}
        << "ok";
    QTest::newRow("a first event after another")
        << QStringList{periodEvent(1, "close", march, storedReview(march, 1), 2)} << integrityFault;
    // The chain holds sequence 3, but the second event names 2. Gaps are fine as long as the named
    // predecessor is the row just before.
    QTest::newRow("an event naming an earlier predecessor")
        << QStringList{periodEvent(0, "close", march, close, 3), periodEvent(2, "reopen", march, {}, 4)}
        << integrityFault;
    // The array is valid JSON but not an object. The event is also a reopen with nothing closed,
    // which alone gives orderFault further down, so the expected message shows that the form is
    // judged before the order.
    QTest::newRow("a review that is no JSON object")
        << QStringList{periodEvent(0, "reopen", march).replace("'{}'", "'[]'")} << integrityFault;
    QTest::newRow("no acknowledgement")
        << QStringList{periodEvent(0, "close", march, testsupport::without(close, "acknowledged"))} << reviewFault;
    QTest::newRow("an acknowledgement as text")
        << QStringList{periodEvent(0, "close", march, withValue(close, "acknowledged", "true"))} << reviewFault;
    QTest::newRow("another day in the review")
        << QStringList{periodEvent(0, "close", march, storedReview("2024-03-30", 0))} << reviewFault;
    QTest::newRow("another version in the review")
        << QStringList{periodEvent(0, "close", march, storedReview(march, 1))} << reviewFault;
    QTest::newRow("format 1 with a VAT snapshot")
        << QStringList{periodEvent(0, "close", march, withValue(formatOne, "vat", close.value("vat")))}
        << reviewFault;
    QTest::newRow("format 1 with five checks")
        << QStringList{periodEvent(0, "close", march, withValue(formatOne, "checks", fiveChecks))} << reviewFault;
    QTest::newRow("the format as text")
        << QStringList{periodEvent(0, "close", march, withValue(close, "format_version", "2"))} << reviewFault;
    QTest::newRow("a short input hash")
        << QStringList{periodEvent(0, "close", march, withValue(close, "inputs_sha256", QString(63, 'b')))}
        << reviewFault;
    QTest::newRow("purchase scope without 1400")
        << QStringList{periodEvent(0, "close", march, withValue(close, "vat/purchase/scope", QJsonArray{"1410"}))}
        << reviewFault;
    QTest::newRow("purchase scope with a duplicate")
        << QStringList{periodEvent(0, "close", march,
                                   withValue(close, "vat/purchase/scope", QJsonArray{"1400", "1410", "1400"}))}
        << reviewFault;
    QTest::newRow("an extra account outside the scope")
        << QStringList{periodEvent(0, "close", march,
                                   withValue(close, "vat/sales/extra_accounts", QJsonArray{"2210"}))}
        << reviewFault;
    QTest::newRow("an extra account inside the scope")
        << QStringList{periodEvent(0, "close", march,
                                   withValue(withValue(close, "vat/sales/scope", QJsonArray{"2200", "2210"}),
                                             "vat/sales/extra_accounts", QJsonArray{"2210"}))}
        << "ok";
    QTest::newRow("sales rows unequal to their check")
        << QStringList{periodEvent(0, "close", march, withValue(close, "checks", salesRows))} << reviewFault;
    QTest::newRow("a thirteenth check code")
        << QStringList{periodEvent(0, "close", march, withValue(close, "checks", thirteen))} << reviewFault;
    // The difference is recomputed from the other two amounts and not taken as stored. Setting
    // actual to 12.50 and the difference to 12.05 swaps two digits, which a check of the number
    // format alone would accept.
    QTest::newRow("a difference other than actual minus expected")
        << QStringList{periodEvent(0, "close", march,
                                   withValue(withValue(close, "vat/purchase/actual", "12.50"),
                                             "vat/purchase/difference", "12.05"))}
        << reviewFault;
    // Expected is 12.50 and actual stays at zero, so 0.00 - 12.50 = -12.50. A negative difference
    // is a valid result, unlike the negative zero in the next case.
    QTest::newRow("a negative difference")
        << QStringList{periodEvent(0, "close", march,
                                   withValue(withValue(close, "vat/purchase/expected", "12.50"),
                                             "vat/purchase/difference", "-12.50"))}
        << "ok";
    QTest::newRow("a negative zero")
        << QStringList{periodEvent(0, "close", march, withValue(close, "vat/sales/actual", "-0.00"))}
        << reviewFault;
    QTest::newRow("a counter as a fraction")
        << QStringList{periodEvent(0, "close", march, withValue(close, "vat/sales/drafts", 1.5))} << reviewFault;
    // In hundredths each amount still fits: 9223372036854775807 is the largest signed 64-bit
    // value. Their difference, 18446744073709551614, does not, and the subtraction has to report
    // that instead of wrapping round.
    QTest::newRow("an amount beyond 64 bits")
        << QStringList{periodEvent(0, "close", march,
                                   withValue(withValue(close, "vat/purchase/actual", "92233720368547758.07"),
                                             "vat/purchase/expected", "-92233720368547758.07"))}
        << "overflow_error: Shuma tejkalon kufirin.";
    // Repeating the boundary date counts as a fault of the close and gives reviewFault; orderFault
    // is what the misplaced reopens below expect.
    QTest::newRow("a close not after the boundary")
        << QStringList{periodEvent(0, "close", march, close),
                       periodEvent(1, "close", march, storedReview(march, 1))}
        << reviewFault;
    QTest::newRow("a reopen of another date")
        << QStringList{periodEvent(0, "close", march, close), periodEvent(1, "reopen", "2024-03-30")}
        << orderFault;
    QTest::newRow("a reopen while open") << QStringList{periodEvent(0, "reopen", march)} << orderFault;
    QTest::newRow("a reopen with a review")
        << QStringList{periodEvent(0, "close", march, close), periodEvent(1, "reopen", march, formatOne)}
        << orderFault;
}

void PeriodTest::historyVerification()
{
    QFETCH(QStringList, events);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    copyTemplate("empty.sqlite", company);
    // Rows the history's own triggers would refuse are what the verifier is there for.
    const QSqlDatabase raw = company.raw();
    // The guards are dropped in this row's copy alone, and before the events, so the faulty chains
    // can be written at all. The templates keep their triggers.
    testsupport::rawRun(raw, QStringList{"DROP TRIGGER period_events_insert", "DROP TRIGGER period_events_replace",
                                         "DROP TRIGGER period_events_form"}
                                 + events);
    QCOMPARE(testsupport::outcome([&] { verifyPeriodHistory(raw); }), expected);
}

// Whatever the verification of a copy would refuse never enters the history: else one
// forged row fails every later backup. The first format, which the verification still
// reads in older files, is no longer written.
void PeriodTest::historyGuardRefusesWhatVerificationRefuses()
{
    QFETCH(QStringList, events);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    copyTemplate("empty.sqlite", company);
    const QSqlDatabase raw = company.raw();
    QString refused;
    // Stops at the first refusal, because later events name the refused one as predecessor and
    // would fail for that reason instead.
    for (const QString &event : events)
        if (refused.isEmpty())
            refused = failure(raw, event);
    // For faulty chains it is enough that some event is refused; the guards may word it
    // differently from the verification, so the texts are not compared.
    if (expected != QLatin1String("ok"))
        QVERIFY2(!refused.isEmpty(), "written");
    else if (QLatin1String(QTest::currentDataTag()) == QLatin1String("a close of format 1"))
        QVERIFY(refused.startsWith(reviewForm));
    else
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
}

// The class uses Q_OBJECT in a source file and not in a header, so the meta-object code generated
// for it is included below, after the full class definition.
VELTORA_TEST(PeriodTest)
#include "period_test.moc"
