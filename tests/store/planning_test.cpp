/*
 * Tests what InvoiceRepository derives from the books: open invoice amounts, the dates of
 * recurring plans, and the cash forecast that joins both. A test opens a repository on a fresh
 * temporary company and fills it either through the store or with raw SQL. It then compares
 * results flattened to short strings, so one mismatch shows the whole row. Refusals are compared
 * as the exception type and its message, with "ok" for a call that went through. In the
 * data-driven tests, the `_data` slot supplies rows and the slot of the same name runs once per
 * row on its own company.
 */
#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QTest>

using testsupport::outcome;
using testsupport::payment;
using testsupport::postedPurchase;
using testsupport::postedSale;

// QTest carries column values through QVariant, and the tests for plan dates and refused saves
// pass whole schedules as a column. The macro has to stand at global scope, before the anonymous
// namespace opens.
Q_DECLARE_METATYPE(RecurringSchedule)

namespace {

// A return with its credit note of net + tax on the invoice's goods event of that day.
QStringList creditNote(const QString &invoice, const QString &date, qint64 net, qint64 tax, qint64 cost)
{
    // The statements run in list order: the warehouse must be there for the stock event that names
    // it, and the event for the return that points at it. OR IGNORE lets the list run on books
    // that already have this warehouse.
    return {"INSERT OR IGNORE INTO warehouses(id,code,name) VALUES('w1','M1','Magazina')",
            QStringLiteral("INSERT INTO invoice_stock_events(id,invoice_id,warehouse_id,date,value,reversal_of) "
                           "VALUES('ev-%1','%1','w1','%2',%3,NULL)").arg(invoice, date).arg(cost),
            QStringLiteral("INSERT INTO invoice_returns VALUES('rt-%1','%1','ev-%1','%2','Dëmtuar',%3,%4,%5)")
                .arg(invoice, date).arg(net).arg(tax).arg(cost)};
}

// One line per item: number, supplier, due date, outstanding amount, direction. The order of the
// items is kept, so the comparison also checks sorting.
QStringList render(const std::vector<DueItem> &items)
{
    QStringList out;
    for (const DueItem &item : items)
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(item.number, item.supplier, item.dueDate.toString(Qt::ISODate))
                   .arg(item.outstanding)
                   .arg(item.sale ? "sale" : "purchase");
    return out;
}

} // namespace

// Checks that an invoice's open amount on a given day comes from what was posted up to and
// including that day, and that items without a rest drop out.
class DueItemsTest : public QObject {
    Q_OBJECT
private slots:
    void openAmountsFollowTheJournal_data();
    void openAmountsFollowTheJournal();
    void invalidDateIsRefused();
};

void DueItemsTest::openAmountsFollowTheJournal_data()
{
    QTest::addColumn<QStringList>("books");
    QTest::addColumn<QDate>("asOf");
    QTest::addColumn<QStringList>("items");

    // The common base is a sale of 12000 with no due date given, and its items show the invoice
    // date as the due date. The receipt of 2000 leaves 10000 once it counts.
    const QStringList sale = postedSale("A", "2024-03-01", 12000);
    const QString receipt = payment("rc", "A", "2024-03-05", "Arkëtim", 2000, "1100", "1200");
    const QDate after(2024, 3, 10);
    QTest::newRow("receipt before the date") << (sale + QStringList{receipt}) << after
                                             << QStringList{"NR-A Klienti 2024-03-01 10000 sale"};
    // The as-of day itself counts: the receipt of 5 March already lowers the rest on 5 March. The
    // next row asks for 4 March and still gets the full 12000.
    QTest::newRow("receipt on the date") << (sale + QStringList{receipt}) << QDate(2024, 3, 5)
                                         << QStringList{"NR-A Klienti 2024-03-01 10000 sale"};
    QTest::newRow("receipt after the date") << (sale + QStringList{receipt}) << QDate(2024, 3, 4)
                                            << QStringList{"NR-A Klienti 2024-03-01 12000 sale"};
    // This purchase has its own due date, 2024-04-01, and the items below show that date instead
    // of the invoice date.
    const QStringList paid = postedPurchase("B", "2024-03-01", 6000, "2024-04-01")
                             + QStringList{payment("pb", "B", "2024-03-02", "Pagesë", 6000, "1100", "2100")};
    QTest::newRow("fully paid purchase") << paid << after << QStringList{};
    // The last argument names the payment being reversed. 6000 - 6000 + 6000 leaves the purchase
    // open in full again, with its due date unchanged.
    QTest::newRow("payment reversed")
        << (paid + QStringList{payment("pbr", "B", "2024-03-03", "Gabim", 6000, "1100", "2100", "pb")}) << after
        << QStringList{"NR-B Furnitori 2024-04-01 6000 purchase"};
    QTest::newRow("reversed invoice") << (sale + testsupport::saleReversal("A", "2024-03-02")
                                          + QStringList{testsupport::seal("A-rev")})
                                      << after << QStringList{};
    // The return's cost entries carry the invoice too and change nothing.
    QTest::newRow("credit note smaller than the rest")
        << (sale + QStringList{receipt} + creditNote("A", "2024-03-06", 2500, 500, 1000)) << after
        << QStringList{"NR-A Klienti 2024-03-01 7000 sale"};
    // After the receipt of 10000 a rest of 2000 remains, and the credit note is 3000. The invoice
    // disappears from the list and does not show up with -1000.
    QTest::newRow("credit note larger than the rest")
        << (sale + QStringList{payment("rc", "A", "2024-03-05", "Arkëtim", 10000, "1100", "1200")}
            + creditNote("A", "2024-03-06", 2500, 500, 0))
        << after << QStringList{};
    // A goods event of 2500 belongs to the invoice but is no part of what the customer owes, so
    // the open amount stays at 12000.
    QTest::newRow("cost of goods sold with the invoice")
        << (sale + QStringList{"INSERT INTO warehouses(id,code,name) VALUES('w1','M1','Magazina')",
                               "INSERT INTO accounts VALUES('6010','Kosto e mallrave të shitura','Expense')",
                               "INSERT INTO invoice_stock_events VALUES('ev','A','w1','2024-03-02',2500,NULL)"})
        << after << QStringList{"NR-A Klienti 2024-03-01 12000 sale"};
    // Items sort by due date first and then by invoice id. c3 comes first for its April date, and
    // a1 precedes b2 within 1 May although b2 was written to the books earlier and has the earlier
    // invoice date.
    QTest::newRow("one due date, ordered by id")
        << (postedSale("b2", "2024-03-02", 300, "2024-05-01") + postedPurchase("a1", "2024-03-03", 200, "2024-05-01")
            + postedSale("c3", "2024-03-01", 100, "2024-04-01"))
        << after
        << QStringList{"NR-c3 Klienti 2024-04-01 100 sale", "NR-a1 Furnitori 2024-05-01 200 purchase",
                       "NR-b2 Klienti 2024-05-01 300 sale"};
    // The as-of date is the day before the sale was posted, so the invoice does not exist yet for
    // this question.
    QTest::newRow("posted after the date") << sale << QDate(2024, 2, 29) << QStringList{};
    QTest::newRow("empty book") << QStringList{} << after << QStringList{};
}

void DueItemsTest::openAmountsFollowTheJournal()
{
    QFETCH(QStringList, books);
    QFETCH(QDate, asOf);
    QFETCH(QStringList, items);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The rows are written behind the back of the already open repository, so dueItems has to find
    // them in the database and cannot rely on something read at opening.
    testsupport::rawRun(company.raw(), books);
    QCOMPARE(render(store.dueItems(asOf)), items);
    // The overload that takes the journals must agree with the one that gets only the date, for
    // every row of the table.
    QCOMPARE(render(store.dueItems(asOf, store.journals())), items);
}

void DueItemsTest::invalidDateIsRefused()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QCOMPARE(outcome([&] { store.dueItems(QDate()); }), QStringLiteral("invalid_argument: Datë e pavlefshme."));
    // Both overloads refuse a null date. The empty journal list shows that the date is checked
    // even when there is nothing to go through.
    QCOMPARE(outcome([&] { store.dueItems(QDate(), {}); }), QStringLiteral("invalid_argument: Datë e pavlefshme."));
}

namespace {

// Sets only what the plan tests vary and leaves the other fields at their defaults. The tests rely
// on those: a plan made here is active and is a payment, not a receipt, unless the caller changes
// it.
RecurringSchedule plan(const QString &party, const QDate &first, int months, qint64 amount = 10000)
{
    RecurringSchedule p;
    p.party = party;
    p.firstDate = first;
    p.months = months;
    p.amount = amount;
    return p;
}

// Reduces occurrences to "party date" and keeps the order in which the store returned them.
QStringList dates(const std::vector<ScheduleOccurrence> &open)
{
    QStringList out;
    for (const ScheduleOccurrence &o : open)
        out << o.schedule.party + ' ' + o.date.toString(Qt::ISODate);
    return out;
}

} // namespace

// Covers the life of a plan: which dates it yields, which input a save refuses, how its revision
// guards against stale records, and how a single date is settled.
class PlansTest : public QObject {
    Q_OBJECT
private slots:
    void datesOfAPlan_data();
    void datesOfAPlan();
    void periodIsAtMostTenYears_data();
    void periodIsAtMostTenYears();
    void refusedSaveWritesNothing_data();
    void refusedSaveWritesNothing();
    void saveStoresTrimmedAndCountsRevisions();
    void resolvingHandlesADateOnce();
};

void PlansTest::datesOfAPlan_data()
{
    QTest::addColumn<RecurringSchedule>("schedule");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("expected");

    // Each date is counted from the first date, not from the previous one. From 31 January the
    // plan gives 28 February and then 31 March again; stepping on from 28 February would give 28
    // March.
    QTest::newRow("31 January monthly") << plan("Qira", QDate(2023, 1, 31), 1) << QDate(2023, 2, 1)
                                        << QDate(2023, 4, 30)
                                        << QStringList{"Qira 2023-02-28", "Qira 2023-03-31", "Qira 2023-04-30"};
    // The rhythm stays tied to the first date, wherever the question starts: January, April, July,
    // October. From June that leaves 15 July and 15 October, and the next date falls in 2025.
    QTest::newRow("15 January every three months, asked from June")
        << plan("Qira", QDate(2024, 1, 15), 3) << QDate(2024, 6, 1) << QDate(2024, 12, 31)
        << QStringList{"Qira 2024-07-15", "Qira 2024-10-15"};
    RecurringSchedule ending = plan("Qira", QDate(2024, 1, 10), 1);
    // The end date is inclusive, so a plan date falling on 10 March is still produced and the one
    // in April is not.
    ending.endDate = QDate(2024, 3, 10);
    QTest::newRow("end date on a plan date") << ending << QDate(2024, 1, 1) << QDate(2024, 6, 30)
                                             << QStringList{"Qira 2024-01-10", "Qira 2024-02-10", "Qira 2024-03-10"};
    RecurringSchedule inactive = plan("Qira", QDate(2024, 1, 10), 1);
    inactive.active = false;
    QTest::newRow("inactive plan") << inactive << QDate(2024, 1, 1) << QDate(2024, 6, 30) << QStringList{};
    // After almost ten years the 31st is still remembered: February 2024 is cut to its leap day,
    // 29, and March returns to 31.
    QTest::newRow("years after the first date")
        << plan("Qira", QDate(2014, 5, 31), 1) << QDate(2024, 2, 1) << QDate(2024, 3, 31)
        << QStringList{"Qira 2024-02-29", "Qira 2024-03-31"};
    // Both ends of the period are inclusive, so a period with the same start and end still finds
    // the date on it.
    QTest::newRow("a one-day period") << plan("Qira", QDate(2024, 1, 10), 1) << QDate(2024, 3, 10)
                                      << QDate(2024, 3, 10) << QStringList{"Qira 2024-03-10"};
    QTest::newRow("before the first date") << plan("Qira", QDate(2024, 5, 10), 1) << QDate(2024, 3, 1)
                                           << QDate(2024, 5, 31) << QStringList{"Qira 2024-05-10"};
}

void PlansTest::datesOfAPlan()
{
    QFETCH(RecurringSchedule, schedule);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, expected);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Goes through saveSchedule, so these rows must also be plans that a save accepts.
    store.saveSchedule(schedule);
    QCOMPARE(dates(store.occurrences(from, to)), expected);
}

void PlansTest::periodIsAtMostTenYears_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("expected");
    const QDate from(2024, 1, 1);
    const QString refused = QStringLiteral("invalid_argument: Zgjidhni periudhë deri në dhjetë vjet.");
    // The limit is measured in days between the two dates, not calendar years: a difference of
    // 3660 passes and 3661 is refused.
    QTest::newRow("3660 days") << from << from.addDays(3660) << QStringLiteral("ok");
    QTest::newRow("3661 days") << from << from.addDays(3661) << refused;
    QTest::newRow("one day") << from << from << QStringLiteral("ok");
    QTest::newRow("reversed") << from << from.addDays(-1) << refused;
    QTest::newRow("invalid end") << from << QDate() << refused;
    // These dates are only 35 days apart, so the length is fine and the year range alone causes
    // the refusal, with its own message.
    QTest::newRow("end past year 9999") << QDate(9999, 12, 1) << QDate(10000, 1, 5)
                                        << QStringLiteral("invalid_argument: Data duhet të jetë ndërmjet viteve 1 dhe 9999.");
}

void PlansTest::periodIsAtMostTenYears()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QCOMPARE(outcome([&] { store.occurrences(from, to); }), expected);
}

void PlansTest::refusedSaveWritesNothing_data()
{
    QTest::addColumn<RecurringSchedule>("schedule");
    QTest::addColumn<QString>("expected");

    const QString input = QStringLiteral("invalid_argument: Kontrolloni palën, datat, shpeshtësinë dhe shumën.");
    const QString account = QStringLiteral("invalid_argument: Llogaria duhet të jetë aktive.");
    const QString split = QStringLiteral("invalid_argument: Ndarja e planit ka llogari ose shumë të pavlefshme.");
    const RecurringSchedule good = plan("Qira", QDate(2024, 1, 10), 1, 300);
    // Each row starts from a fresh copy of the valid plan and changes only what it tests, so a
    // refusal can be traced to that change and rows do not affect each other.
    const auto with = [&](auto change) {
        RecurringSchedule p = good;
        change(p);
        return p;
    };
    QTest::newRow("valid") << good << "ok";
    QTest::newRow("blank party") << with([](RecurringSchedule &p) { p.party = "   "; }) << input;
    // One space and 250 letters make 251 characters. Trimming would bring this to 250, so the
    // refusal shows that the length is measured on the text as entered.
    QTest::newRow("party of 251 before trimming")
        << with([](RecurringSchedule &p) { p.party = " " + QString(250, 'p'); }) << input;
    QTest::newRow("method of 251") << with([](RecurringSchedule &p) { p.method = QString(251, 'm'); }) << input;
    QTest::newRow("note of 1001") << with([](RecurringSchedule &p) { p.note = QString(1001, 'n'); }) << input;
    QTest::newRow("no first date") << with([](RecurringSchedule &p) { p.firstDate = QDate(); }) << input;
    const QString years = QStringLiteral("invalid_argument: Data duhet të jetë ndërmjet viteve 1 dhe 9999.");
    QTest::newRow("first date past year 9999") << with([](RecurringSchedule &p) { p.firstDate = QDate(10000, 1, 1); })
                                               << years;
    QTest::newRow("end date past year 9999") << with([](RecurringSchedule &p) { p.endDate = QDate(10000, 1, 1); })
                                             << years;
    // The first date is 10 January. An end on the 9th is refused, while the next row ends on the
    // 10th itself and passes, giving a plan with a single date.
    QTest::newRow("end before first") << with([](RecurringSchedule &p) { p.endDate = QDate(2024, 1, 9); }) << input;
    QTest::newRow("end on first") << with([](RecurringSchedule &p) { p.endDate = QDate(2024, 1, 10); }) << "ok";
    QTest::newRow("months 0") << with([](RecurringSchedule &p) { p.months = 0; }) << input;
    QTest::newRow("months 121") << with([](RecurringSchedule &p) { p.months = 121; }) << input;
    QTest::newRow("months 120") << with([](RecurringSchedule &p) { p.months = 120; }) << "ok";
    QTest::newRow("amount 0") << with([](RecurringSchedule &p) { p.amount = 0; }) << input;
    QTest::newRow("amount above the limit")
        << with([](RecurringSchedule &p) { p.amount = 200000000000000001LL; }) << input;
    // Code 1200 is not a cash account. The two rows after it use till 1010, which the test creates
    // and then switches off.
    QTest::newRow("no cash account") << with([](RecurringSchedule &p) { p.account = "1200"; }) << account;
    QTest::newRow("active plan on a switched-off till")
        << with([](RecurringSchedule &p) { p.account = "1010"; }) << account;
    // A plan that is itself inactive may keep an account that is no longer active; only active
    // plans need a live one.
    QTest::newRow("inactive plan on a switched-off till") << with([](RecurringSchedule &p) {
        p.account = "1010";
        p.active = false;
    }) << "ok";
    // The amount is raised to 1001 to match 1001 splits of 1, so the sum is right and only the
    // number of splits can cause the refusal.
    QTest::newRow("1001 splits") << with([](RecurringSchedule &p) {
        p.amount = 1001;
        p.allocations.assign(1001, {"6000", QString(), 1});
    }) << "invalid_argument: Lejohen deri në 1000 ndarje.";
    // The split adds up to the plan's 300, so what is refused is the kind of account: a payment
    // plan does not take income account 4000, and the next row shows that a receipt plan does not
    // take expense account 6000.
    QTest::newRow("income split in a payment plan")
        << with([](RecurringSchedule &p) { p.allocations = {{"4000", QString(), 300}}; }) << split;
    QTest::newRow("expense split in a receipt plan") << with([](RecurringSchedule &p) {
        p.receipt = true;
        p.allocations = {{"6000", QString(), 300}};
    }) << split;
    // 300 + 0 still equals the plan amount, so the zero split is refused for itself and not for
    // the sum.
    QTest::newRow("split of 0")
        << with([](RecurringSchedule &p) { p.allocations = {{"6000", QString(), 300}, {"6000", QString(), 0}}; })
        << split;
    QTest::newRow("split text of 501")
        << with([](RecurringSchedule &p) { p.allocations = {{"6000", QString(501, 't'), 300}}; }) << split;
    QTest::newRow("splits not adding up")
        << with([](RecurringSchedule &p) { p.allocations = {{"6000", QString(), 100}, {"6000", QString(), 100}}; })
        << "invalid_argument: Ndarjet duhet të përputhen me shumën e planit.";
    QTest::newRow("two splits on one account")
        << with([](RecurringSchedule &p) { p.allocations = {{"6000", QString(), 100}, {"6000", QString(), 200}}; })
        << "ok";
    // The plan has no id yet, so a revision of 1 claims a stored state that does not exist. The
    // store answers as it does for a stale record.
    QTest::newRow("new plan with a revision") << with([](RecurringSchedule &p) { p.revision = 1; })
                                              << "runtime_error: Plani ka ndryshuar. Hapeni përsëri.";
}

void PlansTest::refusedSaveWritesNothing()
{
    QFETCH(RecurringSchedule, schedule);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Saving the same code a second time updates the account: the till is first created active and
    // then switched off, as the 1010 rows need.
    store.saveCashAccount({"1010", "Arka 2", "cash", true});
    store.saveCashAccount({"1010", "Arka 2", "cash", false});
    // saveSchedule writes the id and revision back into the record it is given, so a copy is kept
    // to show that a refused save leaves both alone.
    const RecurringSchedule before = schedule;
    QCOMPARE(outcome([&] { store.saveSchedule(schedule); }), expected);
    const int stored = expected == QLatin1String("ok") ? 1 : 0;
    // Checked in the table as well as through the store, so that a refused plan cannot leave a row
    // behind that schedules() merely does not return.
    QCOMPARE(testsupport::rowCount(company.raw(), "schedules"), stored);
    QCOMPARE(store.schedules().size(), std::size_t(stored));
    if (!stored) {
        QCOMPARE(schedule.id, before.id);
        QCOMPARE(schedule.revision, before.revision);
    }
}

void PlansTest::saveStoresTrimmedAndCountsRevisions()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // A receipt plan takes income accounts for its splits, so a second one is added to have two
    // different splits, 300 + 200 = 500.
    store.addAccount({"4100", "Qira e marrë", "Income"});
    RecurringSchedule schedule = plan("  Qiraxhiu  ", QDate(2024, 1, 31), 2, 500);
    schedule.receipt = true;
    schedule.estimated = true;
    schedule.method = " Transfertë ";
    schedule.note = " Çdo dy muaj ";
    schedule.endDate = QDate(2024, 12, 31);
    schedule.allocations = {{"4100", " Qira ", 300}, {"4000", "", 200}};
    store.saveSchedule(schedule);
    QVERIFY(!schedule.id.isEmpty());
    QCOMPARE(schedule.revision, qint64(1));
    // The caller's record gets its id and revision from the save, but its texts stay as typed;
    // only the stored row is trimmed.
    QCOMPARE(schedule.party, QStringLiteral("  Qiraxhiu  "));
    // The columns are joined without separators in places: "2111" is months 2 followed by receipt,
    // estimated and active, each 1.
    QCOMPARE(testsupport::scalarText(company.raw(), "SELECT party||'|'||method||'|'||note||'|'||first_date||'|'||"
                                                    "end_date||'|'||months||receipt||estimated||active||'|'||amount"
                                                    "||'|'||revision FROM schedules"),
             QStringLiteral("Qiraxhiu|Transfertë|Çdo dy muaj|2024-01-31|2024-12-31|2111|500|1"));
    // Each split reads position, account, description, amount: "0", "4100", "Qira", "300". The
    // second has an empty description, so "1", "4000" and "200" run together.
    QCOMPARE(testsupport::scalarText(company.raw(), "SELECT group_concat(position||account||description||amount,';') "
                                                    "FROM schedule_allocations"),
             QStringLiteral("04100Qira300;14000200"));

    // Saving again from the same record follows the stored revision; splits are rewritten.
    schedule.allocations = {{"4000", "Gjithçka", 500}};
    schedule.endDate = QDate();
    store.saveSchedule(schedule);
    QCOMPARE(schedule.revision, qint64(2));
    const std::vector<RecurringSchedule> read = store.schedules();
    // QCOMPARE leaves the test on a mismatch, so read[0] below is reached only when exactly one
    // plan came back. One row also shows that the second save updated the plan instead of adding
    // another.
    QCOMPARE(read.size(), std::size_t(1));
    QCOMPARE(read[0].revision, qint64(2));
    // Clearing the end date on the record must clear it in the stored plan too, not leave the old
    // 2024-12-31.
    QVERIFY(read[0].endDate.isNull());
    QVERIFY(read[0].estimated && read[0].receipt && read[0].active);
    QCOMPARE(read[0].allocations.size(), std::size_t(1));
    QCOMPARE(read[0].allocations[0].description, QStringLiteral("Gjithçka"));

    // A second window saved meanwhile: this record is stale.
    {
        InvoiceRepository other(company.path());
        RecurringSchedule copy = other.schedules().front();
        copy.amount = 600;
        // The stored split adds up to 500 and would no longer match the new amount of 600. A plan
        // without splits is accepted.
        copy.allocations.clear();
        other.saveSchedule(copy);
    }
    // The other repository moved the stored plan past revision 2, which this record still holds.
    // The save must fail without raising the record's revision or overwriting the 600.
    QCOMPARE(outcome([&] { store.saveSchedule(schedule); }),
             QStringLiteral("runtime_error: Plani ka ndryshuar. Hapeni përsëri."));
    QCOMPARE(schedule.revision, qint64(2));
    QCOMPARE(store.schedules().front().amount, qint64(600));
}

void PlansTest::resolvingHandlesADateOnce()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The double space is deliberate: together with the supplier text set below, it tests how
    // loosely the party is matched to an invoice.
    RecurringSchedule rent = plan("Pronari  Sh.p.k.", QDate(2024, 1, 10), 1);
    store.saveSchedule(rent);
    RecurringSchedule income = plan("Klienti", QDate(2024, 1, 10), 1);
    income.receipt = true;
    store.saveSchedule(income);
    RecurringSchedule idle = plan("Tjetër", QDate(2024, 1, 10), 1);
    idle.active = false;
    store.saveSchedule(idle);
    InvoiceDraft purchase = testsupport::savedInvoice(store, InvoiceDirection::Purchase, "F1", QDate(2024, 2, 1),
                                                      {testsupport::invoiceLine(1000, 10000, 0)});
    // Differs from the plan's party in letter case, outer spaces and the doubled inner space, yet
    // must count as the same party. F2 keeps the fixture's supplier and serves as the invoice of
    // another party.
    purchase.supplier = " pronari sh.p.k. ";
    store.save(purchase, {});
    InvoiceDraft other = testsupport::savedInvoice(store, InvoiceDirection::Purchase, "F2", QDate(2024, 2, 1),
                                                   {testsupport::invoiceLine(1000, 10000, 0)});

    const QString handled = QStringLiteral("runtime_error: Kjo datë është trajtuar ose plani ka ndryshuar.");
    const QString wrong = QStringLiteral("invalid_argument: Zgjidhni faturë të palës dhe llojit të duhur.");
    // An empty invoice id settles the date as skipped. Doing it again, naming a day that is no
    // plan date (11 January) or using an inactive plan all end in the same message.
    QCOMPARE(outcome([&] { store.resolveOccurrence(rent.id, QDate(2024, 1, 10), QString()); }), QStringLiteral("ok"));
    QCOMPARE(outcome([&] { store.resolveOccurrence(rent.id, QDate(2024, 1, 10), QString()); }), handled);
    QCOMPARE(outcome([&] { store.resolveOccurrence(rent.id, QDate(2024, 1, 11), QString()); }), handled);
    QCOMPARE(outcome([&] { store.resolveOccurrence(idle.id, QDate(2024, 1, 10), QString()); }), handled);
    // A purchase cannot settle a date of a receipt plan. The next line offers an invoice of the
    // right kind but from another party and gets the same answer.
    QCOMPARE(outcome([&] { store.resolveOccurrence(income.id, QDate(2024, 2, 10), purchase.id); }), wrong);
    QCOMPARE(outcome([&] { store.resolveOccurrence(rent.id, QDate(2024, 2, 10), other.id); }), wrong);
    QCOMPARE(outcome([&] { store.resolveOccurrence(rent.id, QDate(2024, 2, 10), "nothing"); }),
             QStringLiteral("runtime_error: Fatura nuk u gjet."));
    // The failed attempts on 10 February left that date open, so it can still be settled with the
    // right invoice.
    QCOMPARE(outcome([&] { store.resolveOccurrence(rent.id, QDate(2024, 2, 10), purchase.id); }), QStringLiteral("ok"));
    QCOMPARE(outcome([&] { store.resolveOccurrence(income.id, QDate(2024, 1, 10), QString()); }), QStringLiteral("ok"));

    // Dates of one day come by plan id.
    const bool rentFirst = rent.id < income.id;
    const QString rentDate = QStringLiteral("Pronari  Sh.p.k. 2024-03-10");
    const QString incomeDate = QStringLiteral("Klienti 2024-03-10");
    // Settled dates no longer appear. Rent has lost January and February and income only January,
    // so February brings one row and March two.
    QCOMPARE(dates(store.occurrences(QDate(2024, 1, 1), QDate(2024, 3, 31))),
             (QStringList{"Klienti 2024-02-10", rentFirst ? rentDate : incomeDate, rentFirst ? incomeDate : rentDate}));
    QStringList history;
    for (const ScheduleResolution &r : store.scheduleHistory())
        history << r.date.toString(Qt::ISODate) + ' ' + (r.scheduleId == rent.id ? "rent" : "income") + ' '
                       + (r.invoiceId.isEmpty() ? "skipped" : r.invoiceId == purchase.id ? "F1" : r.invoiceId);
    // The history runs from the newest date to the oldest, and within one day by ascending plan
    // id.
    QCOMPARE(history, (QStringList{"2024-02-10 rent F1", rentFirst ? "2024-01-10 rent skipped" : "2024-01-10 income skipped",
                                   rentFirst ? "2024-01-10 income skipped" : "2024-01-10 rent skipped"}));
}

namespace {

// Read once, so all offsets in the forecast tests count from the same day. The forecast refuses a
// start before today, which is why its test dates are relative and not fixed.
const QDate today = QDate::currentDate();

QString day(int offset)
{
    return today.addDays(offset).toString(Qt::ISODate);
}

// A cash entry of the bank dated `offset` days from today, past the store's date rule.
QStringList bankIncome(const QString &id, int offset, qint64 amount, const QString &account = "1100")
{
    // The entry, its two lines and the seal go in this order. The lines mirror each other, with
    // the same amount on the cash account and on income account 4000, so the entry balances.
    return {testsupport::cashEntry(id, day(offset), "income", account, "4000", "Hyrje " + id, "", amount),
            testsupport::cashLine(id, 0, account, amount, 0), testsupport::cashLine(id, 1, "4000", 0, amount),
            testsupport::sealCash(id)};
}

// Dates are printed as days from today, which keeps the expected texts the same on whatever day
// the test runs. The label is quoted because it can end in a space.
QStringList render(const std::vector<ForecastMovement> &rows)
{
    QStringList out;
    for (const ForecastMovement &row : rows)
        out << QStringLiteral("%1 %2 \"%3\" %4 %5 %6%7")
                   .arg(today.daysTo(row.date))
                   .arg(row.sourceId, row.label, row.account)
                   .arg(row.amount)
                   .arg(row.balance)
                   .arg(row.projected ? " projected" : "");
    return out;
}

} // namespace

// Checks the forecast's limits, how it merges booked entries, open invoices and plan dates into
// one running balance, and which account an open invoice is assigned to.
class ForecastTest : public QObject {
    Q_OBJECT
private slots:
    void periodStartsToday_data();
    void periodStartsToday();
    void forecastGathersEveryMovement();
    void invoicesGoToTheChosenAccount_data();
    void invoicesGoToTheChosenAccount();
};

void ForecastTest::periodStartsToday_data()
{
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected");
    const QString period = QStringLiteral("invalid_argument: Zgjidhni llogaritë dhe periudhën e parashikimit nga sot.");
    QTest::newRow("from today") << QStringList{"1100"} << 0 << 90 << "ok";
    QTest::newRow("from yesterday") << QStringList{"1100"} << -1 << 90 << period;
    // The same limit as for plan periods: a difference of 3660 days passes and 3661 does not.
    QTest::newRow("3660 days") << QStringList{"1100"} << 0 << 3660 << "ok";
    QTest::newRow("3661 days") << QStringList{"1100"} << 0 << 3661 << period;
    QTest::newRow("to before from") << QStringList{"1100"} << 5 << 4 << period;
    QTest::newRow("no accounts") << QStringList{} << 0 << 90 << period;
    // One unsuitable code among valid ones is enough for a refusal, and its message differs from
    // the one for an empty list.
    QTest::newRow("no cash account") << QStringList{"1100", "1200"} << 0 << 90
                                     << "invalid_argument: Llogari e pavlefshme.";
}

void ForecastTest::periodStartsToday()
{
    QFETCH(QStringList, accounts);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QCOMPARE(outcome([&] { store.forecast(accounts, today.addDays(from), today.addDays(to)); }), expected);
}

void ForecastTest::forecastGathersEveryMovement()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Booked before, on and after the first day, on the last day, past it, and on the till.
    testsupport::rawRun(company.raw(), bankIncome("b-open", -5, 1000) + bankIncome("b-from", 0, 200)
                                           + bankIncome("z-ten", 10, 1) + bankIncome("b-to", 30, 50)
                                           + bankIncome("b-after", 31, 7) + bankIncome("c-cash", 10, 5, "1000"));
    // Overdue, due on the first day, due inside, due after the period.
    testsupport::rawRun(company.raw(), postedPurchase("late", day(-20), 5000, day(-10))
                                           + postedSale("first", day(-20), 3000, day(0))
                                           + postedSale("inside", day(-20), 400, day(10))
                                           + postedPurchase("after", day(-20), 900, day(40)));
    RecurringSchedule rent;
    rent.party = "Pronari";
    rent.firstDate = today.addDays(5);
    rent.amount = 100;
    store.saveSchedule(rent);
    RecurringSchedule yearly = rent;
    // After its save, rent carries an id and a revision. A copy that kept them would be saved as a
    // change to rent, so both are reset to get a new plan.
    yearly.id.clear();
    yearly.revision = 0;
    yearly.party = "Sigurimi";
    // Its first date is ten days past and the next is a year after that, so it adds nothing to the
    // 30 days. A missed plan date is not brought forward, unlike an overdue invoice.
    yearly.firstDate = today.addDays(-10);
    yearly.months = 12;
    store.saveSchedule(yearly);
    RecurringSchedule till = rent;
    till.id.clear();
    till.revision = 0;
    till.party = "Arka";
    till.account = "1000";
    till.receipt = true;
    store.saveSchedule(till);

    // Entries up to and including today form the opening balance: 1000 + 200 = 1200. The overdue
    // purchase is moved to today and marked in its label. From there: 1200 + 3000 - 5000 - 100 +
    // 400 + 1 + 50 = -449. The entry of day 31, the invoice due on day 40 and everything on the
    // till stay out.
    QCOMPARE(render(store.forecast({"1100"}, today, today.addDays(30))),
             (QStringList{"0  \"Gjendja e regjistruar në hapje\"  0 1200",
                          "0 first \"Klienti / NR-first\" 1100 3000 4200 projected",
                          "0 late \"Furnitori / NR-late / Afat i kaluar\" 1100 -5000 -800 projected",
                          "5 " + rent.id + " \"Pronari / Plan\" 1100 -100 -900 projected",
                          "10 inside \"Klienti / NR-inside\" 1100 400 -500 projected",
                          "10 z-ten \"Hyrje z-ten / \" 1100 1 -499",
                          "30 b-to \"Hyrje b-to / \" 1100 50 -449"}));
    // The till's own plan and income join when it is chosen.
    const std::vector<ForecastMovement> both = store.forecast({"1000", "1100"}, today, today.addDays(30));
    // The till adds its booked 5 and its planned receipt of 100, so the last balance is -344. The
    // running balance covers the chosen accounts together, not each on its own.
    QCOMPARE(both.back().balance, qint64(-449 + 5 + 100));
}

void ForecastTest::invoicesGoToTheChosenAccount_data()
{
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<QString>("account");
    // An open invoice has no cash account of its own. It goes to 1100 if that is among the chosen
    // accounts, wherever it stands in the list, and otherwise to the first code given.
    QTest::newRow("bank among others") << QStringList{"1000", "1100"} << "1100";
    QTest::newRow("bank first") << QStringList{"1100", "1000"} << "1100";
    QTest::newRow("till alone") << QStringList{"1000"} << "1000";
    QTest::newRow("two others: the first given") << QStringList{"1020", "1010"} << "1020";
    QTest::newRow("a code given twice") << QStringList{"1010", "1010"} << "1010";
}

void ForecastTest::invoicesGoToTheChosenAccount()
{
    QFETCH(QStringList, accounts);
    QFETCH(QString, account);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    store.saveCashAccount({"1010", "Arka 2", "cash", true});
    store.saveCashAccount({"1020", "Arka 3", "cash", true});
    // The 100 booked yesterday on 1010 shows up only in the opening balance, and the sale of 700
    // is due in two days. That makes two rows: the opening and the invoice.
    testsupport::rawRun(company.raw(), postedSale("S", day(-3), 700, day(2)) + bankIncome("b", -1, 100, "1010"));
    const std::vector<ForecastMovement> rows = store.forecast(accounts, today, today.addDays(10));
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[1].sourceId, QStringLiteral("S"));
    QCOMPARE(rows[1].account, account);
    // With 1010 given twice the opening must still be 100, not 200, so a repeated code counts
    // once.
    QCOMPARE(rows[0].balance, accounts.contains("1010") ? qint64(100) : qint64(0));
    QCOMPARE(rows[1].balance, rows[0].balance + 700);
}

// The Q_OBJECT classes are defined in a .cpp, so the moc output is included at the end, after
// their definitions.
VELTORA_TEST(DueItemsTest)
VELTORA_TEST(PlansTest)
VELTORA_TEST(ForecastTest)
#include "planning_test.moc"
