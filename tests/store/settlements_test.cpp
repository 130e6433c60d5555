/*
 * Runs the store's group settlement, where one payment is shared out over several invoices of one
 * party, against real company files. The helpers post invoices and pair each share with the
 * movement count the store reports at that moment. The tests hand those shares to
 * recordAllocatedSettlement and then read back tables, register text and outstanding amounts.
 * Refusals are compared by message and must leave no payment, group or member row behind. Each
 * test opens its own temporary company, so no test depends on rows written by another.
 */
#include "store/invoice_repository.h"
#include "support/journal_text.h"
#include "support/outcome.h"
#include "support/posting_fixture.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QTest>
#include <map>

using testsupport::outcome;
using testsupport::scalarText;

namespace {

// Lies after the invoices of 1 March and the reversal of 2 March, but before the payment of 10
// March on L1. Moving it past 10 March would let the L1 row through.
const QDate day(2024, 3, 8);

// A posted invoice of 1200.00 of the given party.
InvoiceDraft posted(InvoiceRepository &store, InvoiceDirection direction, const QString &number,
                    const QString &party, const QString &nipt = QString())
{
    // The single line comes to 120000 cents with tax, the figure that the limit row and the
    // outstanding checks count from.
    const InvoiceDraft draft = testsupport::savedInvoice(store, direction, number, party, nipt, QDate(2024, 3, 1),
                                                         {testsupport::invoiceLine(1000, 100000, 2000)});
    // Sales and purchases are posted through separate calls, and a sale also needs its accounts
    // named.
    if (direction == InvoiceDirection::Sale)
        store.postSale(draft, testsupport::saleAccounts());
    else
        store.postInvoice(draft, PostingOptions());
    return draft;
}

// Builds a share from the store's current state. The movement count is a snapshot, so call this
// before the change a test wants noticed, and after any payment that should be accepted as known.
SettlementAllocation share(InvoiceRepository &store, const InvoiceDraft &invoice, qint64 amount)
{
    return {invoice.id, amount, store.paymentSummary(invoice.id).movements};
}

// Purchases F1 to F3 of one supplier, one of another supplier, a draft, a reversed purchase, a
// sale to the same name, and a purchase paid on 10 March.
struct Books {
    // Leaves the file with one usable set, F1 to F3, and one invoice for each way of being unfit.
    // Every unfit invoice except G1 carries the same supplier name, so the party rule alone cannot
    // explain its refusal.
    explicit Books(const QString &path) : store(path)
    {
        const QString supplier = QStringLiteral("Furnitori ABC");
        for (const QString &key : {QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3")})
            invoices[key] = posted(store, InvoiceDirection::Purchase, key, supplier);
        invoices["G1"] = posted(store, InvoiceDirection::Purchase, "G1", QStringLiteral("Tjetër"));
        invoices["S1"] = posted(store, InvoiceDirection::Sale, "S1", supplier);
        invoices["R1"] = posted(store, InvoiceDirection::Purchase, "R1", supplier);
        // The reversal is dated before 8 March, so a settlement on that day is not too early for
        // R1; what makes it unfit is being reversed.
        store.reverseInvoice(invoices["R1"].id, QDate(2024, 3, 2), QStringLiteral("Anulim"));
        invoices["L1"] = posted(store, InvoiceDirection::Purchase, "L1", supplier);
        // Only 1000 of 120000 is paid, so a share of 100 still fits. The later date of this
        // payment is what stands in the way.
        store.recordPayment(invoices["L1"].id, 1000, QStringLiteral("1100"), QDate(2024, 3, 10), "Pjesë", 0);
        // D1 has the same supplier, date and amount as F1, but is saved without a posting call and
        // so stays a draft.
        InvoiceDraft draft;
        draft.number = QStringLiteral("D1");
        draft.supplier = supplier;
        draft.date = QDate(2024, 3, 1);
        draft.lines = {testsupport::invoiceLine(1000, 100000, 2000)};
        store.save(draft, {});
        invoices["D1"] = draft;
    }
    InvoiceRepository store;
    std::map<QString, InvoiceDraft> invoices;
};

} // namespace

// Qt Test feeds the rows of a _data slot to the slot of the same name without the suffix, so the
// two names must change together.
class SettlementTest : public QObject {
    Q_OBJECT
private slots:
    void refusalsWriteNothing_data();
    void refusalsWriteNothing();
    void partyRule_data();
    void partyRule();
    void paymentMeanwhileIsRefused();
    void groupIsOneMovement();
    void receiptsSettleSales();
};

void SettlementTest::refusalsWriteNothing_data()
{
    QTest::addColumn<QStringList>("shares"); // "key:amount" or "key:amount:expected movements"
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("cash");
    QTest::addColumn<QString>("expected");

    // One text answers many different faults, so a row proves its own rule only if everything else
    // in it is valid. Keep new rows to a single fault.
    const QString changed =
        QStringLiteral("invalid_argument: Faturat ose shumat kanë ndryshuar. Zgjidhni fatura të së njëjtës palë.");
    const QString fill = QStringLiteral("invalid_argument: Plotësoni referencën dhe ndarjen në fatura.");
    const QString bank = QStringLiteral("1100");
    const QString ref = QStringLiteral("Transfertë");
    QTest::newRow("one invoice twice") << QStringList{"F1:100", "F1:100"} << ref << day << bank << changed;
    QTest::newRow("two parties") << QStringList{"F1:100", "G1:100"} << ref << day << bank << changed;
    QTest::newRow("a draft") << QStringList{"F1:100", "D1:100"} << ref << day << bank << changed;
    QTest::newRow("a reversed invoice") << QStringList{"F1:100", "R1:100"} << ref << day << bank << changed;
    QTest::newRow("the other direction") << QStringList{"F1:100", "S1:100"} << ref << day << bank << changed;
    // The zero stands in the second share, after a valid one, so the amount check has to reach
    // past the first entry.
    QTest::newRow("amount 0") << QStringList{"F2:100", "F1:0"} << ref << day << bank << changed;
    // One cent more than the 120000 outstanding on F1.
    QTest::newRow("above the outstanding amount") << QStringList{"F1:120001"} << ref << day << bank << changed;
    QTest::newRow("before the invoice's last activity") << QStringList{"L1:100"} << ref << day << bank << changed;
    // The third part overrides the count that would be read from the store. F1 has had no payment,
    // so a count of 1 does not match.
    QTest::newRow("another movement count") << QStringList{"F1:100:1"} << ref << day << bank << changed;
    QTest::newRow("a missing invoice") << QStringList{"X:100"} << ref << day << bank
                                       << "runtime_error: Fatura nuk u gjet.";
    // The first share is good, so this also shows that nothing of it stays when the second cannot
    // be found.
    QTest::newRow("a missing second invoice") << QStringList{"F1:100", "X:100"} << ref << day << bank
                                              << "runtime_error: Fatura nuk u gjet.";
    QTest::newRow("no allocations") << QStringList{} << ref << day << bank << fill;
    // The list also names F1 repeatedly, which has the other message in the first row. Expecting
    // this one fixes the order: the size of the list is checked before its invoices.
    QTest::newRow("1001 allocations") << QStringList(1001, "F1:1") << ref << day << bank << fill;
    QTest::newRow("blank reference") << QStringList{"F1:100"} << "  " << day << bank << fill;
    // The leading blank brings the length to 251, while the trimmed text would have 250. The
    // refusal therefore depends on counting before trimming.
    QTest::newRow("251-character reference") << QStringList{"F1:100"} << " " + QString(250, 'r') << day << bank
                                             << fill;
    QTest::newRow("future date") << QStringList{"F1:100"} << ref << QDate::currentDate().addDays(1) << bank
                                 << "invalid_argument: Zgjidhni datë të vlefshme, jo në të ardhmen.";
    QTest::newRow("no cash account") << QStringList{"F1:100"} << ref << day << "1400"
                                     << "runtime_error: Llogari e pavlefshme arke ose banke.";
}

// Each row gets a fresh set of books, since posting and settling change the movement counts that
// the next row would read.
void SettlementTest::refusalsWriteNothing()
{
    QFETCH(QStringList, shares);
    QFETCH(QString, reference);
    QFETCH(QDate, date);
    QFETCH(QString, cash);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    Books books(company.path());
    std::vector<SettlementAllocation> allocations;
    for (const QString &text : shares) {
        const QStringList parts = text.split(':');
        const auto found = books.invoices.find(parts[0]);
        // A key that Books does not know, such as X, is passed on as the invoice id itself. Its
        // count is set to 0 without asking for a summary, so the refusal comes from the settlement
        // call and not from this set-up.
        const QString id = found == books.invoices.end() ? parts[0] : found->second.id;
        const qint64 movements = parts.size() > 2 ? parts[2].toLongLong()
                                 : found == books.invoices.end() ? 0
                                                                  : books.store.paymentSummary(id).movements;
        allocations.push_back({id, parts[1].toLongLong(), movements});
    }
    // Books has already recorded a payment on L1, so the table is compared with its earlier count
    // and not with zero.
    const int payments = testsupport::rowCount(company.raw(), QStringLiteral("payment_entries"));
    // A trigger's refusal comes with the driver's words after it.
    const QString how = outcome([&] {
        // The direction is Purchase for every row, which is what makes the sale S1 the wrong kind.
        books.store.recordAllocatedSettlement(allocations, cash, date, reference, InvoiceDirection::Purchase);
    });
    // An invalid_argument must match to the last character. Only a runtime_error may carry more
    // text, and then a blank must follow the expected words.
    QVERIFY2(how == expected || (how.startsWith(expected + ' ') && how.startsWith("runtime_error")), qPrintable(how));
    QCOMPARE(testsupport::rowCount(company.raw(), QStringLiteral("payment_entries")), payments);
    QCOMPARE(testsupport::rowCount(company.raw(), QStringLiteral("settlement_groups")), 0);
    QCOMPARE(testsupport::rowCount(company.raw(), QStringLiteral("settlement_members")), 0);
}

// The rows fix which identity counts: tax numbers decide when either invoice has one, and names
// are compared only when both have none.
void SettlementTest::partyRule_data()
{
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("firstNipt");
    QTest::addColumn<QString>("secondName");
    QTest::addColumn<QString>("secondNipt");
    QTest::addColumn<bool>("same");
    // Case, outer blanks and runs of inner blanks are all ignored in names.
    QTest::newRow("names in other case and blanks") << "Furnitori ABC" << "" << "  furnitori   abc " << "" << true;
    QTest::newRow("other names") << "Furnitori ABC" << "" << "Furnitori ABD" << "" << false;
    // The names differ here, so only the matching tax numbers can make the two invoices one party.
    QTest::newRow("tax numbers in other case and blanks") << "A" << "K12345678A" << "B" << " k12345678a " << true;
    QTest::newRow("other tax numbers, same name") << "A" << "K12345678A" << "A" << "K12345678B" << false;
    // A number on one side only is a mismatch even under equal names. The next row swaps the
    // sides, so the rule cannot depend on which share comes first.
    QTest::newRow("tax number on the first only") << "A" << "K12345678A" << "A" << "" << false;
    QTest::newRow("tax number on the second only") << "A" << "" << "A" << "K12345678A" << false;
}

void SettlementTest::partyRule()
{
    QFETCH(QString, firstName);
    QFETCH(QString, firstNipt);
    QFETCH(QString, secondName);
    QFETCH(QString, secondNipt);
    QFETCH(bool, same);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft first = posted(store, InvoiceDirection::Purchase, "P1", firstName, firstNipt);
    const InvoiceDraft second = posted(store, InvoiceDirection::Purchase, "P2", secondName, secondNipt);
    const QString how = outcome([&] {
        store.recordAllocatedSettlement({share(store, first, 100), share(store, second, 100)}, "1100", day, "Ref",
                                        InvoiceDirection::Purchase);
    });
    QCOMPARE(how, same ? QStringLiteral("ok")
                       : QStringLiteral("invalid_argument: Faturat ose shumat kanë ndryshuar. "
                                        "Zgjidhni fatura të së njëjtës palë."));
}

// Covers a payment made through another connection between reading the counts and settling.
void SettlementTest::paymentMeanwhileIsRefused()
{
    testsupport::TempCompany company;
    Books books(company.path());
    // The counts must be taken before the other store pays; read afterwards, they would be current
    // and the settlement would go through.
    const std::vector<SettlementAllocation> allocations{share(books.store, books.invoices["F1"], 100),
                                                        share(books.store, books.invoices["F2"], 100)};
    {
        // A second repository on the same file stands for another window. The block closes it
        // before the first store writes again.
        InvoiceRepository other(company.path());
        other.recordPayment(books.invoices["F2"].id, 500, "1100", day, "Tjetër dritare", 0);
    }
    // After the payment of 500, F2 still has 119500 outstanding and its last activity is on the
    // same day, so the share of 100 would fit. The outdated movement count is the reason for
    // refusal.
    QCOMPARE(outcome([&] {
                 books.store.recordAllocatedSettlement(allocations, "1100", day, "Ref", InvoiceDirection::Purchase);
             }),
             QStringLiteral("invalid_argument: Faturat ose shumat kanë ndryshuar. Zgjidhni fatura të së njëjtës palë."));
    QCOMPARE(testsupport::rowCount(company.raw(), QStringLiteral("settlement_groups")), 0);
}

void SettlementTest::groupIsOneMovement()
{
    testsupport::TempCompany company;
    Books books(company.path());
    InvoiceRepository &store = books.store;
    // The outer blanks are deliberate: they must come back unchanged in the group, the payments
    // and the register.
    const QString reference = QStringLiteral(" Transfertë 7 ");
    const QString group = store.recordAllocatedSettlement(
        {share(store, books.invoices["F1"], 10000), share(store, books.invoices["F2"], 20000),
         share(store, books.invoices["F3"], 30000)},
        "1100", day, reference, InvoiceDirection::Purchase);
    const QSqlDatabase db = company.raw();
    QCOMPARE(scalarText(db, "SELECT reference||'|'||sealed FROM settlement_groups WHERE id='" + group + "'"),
             reference + "|1");
    QCOMPARE(scalarText(db, "SELECT count(*) FROM settlement_members WHERE group_id='" + group + "'"), "3");
    // The inner query sorts by amount so that the joined text comes out in a fixed order, 10000,
    // 20000, 30000.
    QCOMPARE(scalarText(db, "SELECT group_concat(description||'/'||amount||'/'||cash_account||'/'||liability_account,"
                            "';') FROM (SELECT * FROM payment_entries p JOIN settlement_members m "
                            "ON m.payment_id=p.id ORDER BY amount)"),
             reference + "/10000/1100/2100;" + reference + "/20000/1100/2100;" + reference + "/30000/1100/2100");
    // The other row is the payment of 10 March.
    QStringList register_ = testsupport::registerText(store.accountRegister("1100"));
    QCOMPARE(register_.size(), 2);
    // The three shares show as one row of 10000 + 20000 + 30000 = 60000 going out, followed by the
    // running balance, with 1100 on one side and 2100 on the other.
    QCOMPARE(register_[0], "2024-03-08 " + group + " '" + reference + "' \"" + reference + "\" inv= payment -60000 -60000 open "
                           "[1100 0/60000, 2100 60000/0]");
    QCOMPARE(store.paymentSummary(books.invoices["F2"].id).outstanding, qint64(120000 - 20000));
    // A member cannot be undone alone, since that would leave the group's total out of step with
    // its payments.
    QCOMPARE(outcome([&] {
                 const Payment member = store.payments(books.invoices["F1"].id).front();
                 store.reversePayment(member.id, day, "Gabim");
             }),
             QStringLiteral("invalid_argument: Stornoni të gjithë grupin nga regjistri bankar."));

    // Too early for the invoices' history: nothing is written.
    const QString early = outcome([&] { store.reverseCashTransaction(group, QDate(2024, 3, 7), "Gabim"); });
    QCOMPARE(early, QStringLiteral("invalid_argument: Grupi ka ndryshuar ose data paraprin historikun."));
    QCOMPARE(testsupport::rowCount(db, "settlement_groups"), 1);

    const QString reversal = store.reverseCashTransaction(group, QDate(2024, 3, 9), " Gabim ");
    QCOMPARE(scalarText(db, "SELECT reference||'|'||sealed FROM settlement_groups WHERE id='" + reversal + "'"),
             " Gabim |1");
    // Starts from the members of the reversal and follows reversal_of back to a payment that
    // belongs to the original group. The count is 3 only if each member has its own counterpart
    // with the same positive amount, the new date and the given reason.
    QCOMPARE(scalarText(db, "SELECT count(*) FROM payment_entries p JOIN settlement_members m ON m.payment_id=p.id "
                            "JOIN payment_entries o ON o.id=p.reversal_of JOIN settlement_members om "
                            "ON om.payment_id=o.id AND om.group_id='" + group + "' "
                            "WHERE m.group_id='" + reversal + "' AND p.description=' Gabim ' "
                            "AND p.amount=o.amount AND p.date='2024-03-09'"),
             "3");
    register_ = testsupport::registerText(store.accountRegister("1100"));
    QCOMPARE(register_.size(), 3);
    // The reversal of 9 March falls between the group and the payment of 10 March, hence index 1.
    // Its 60000 brings the running balance from -60000 back to 0.
    QCOMPARE(register_[1], "2024-03-09 " + reversal + " ' Gabim ' \" Gabim \" inv= payment_reversal 60000 0 open "
                           "[1100 60000/0, 2100 0/60000]");
    QCOMPARE(store.paymentSummary(books.invoices["F2"].id).outstanding, qint64(120000));

    const int payments = testsupport::rowCount(db, "payment_entries");
    // Neither a group already reversed nor the reversal itself can be reversed, and both attempts
    // must leave the row counts as they were.
    for (const QString &again : {group, reversal})
        QCOMPARE(outcome([&] { store.reverseCashTransaction(again, QDate(2024, 3, 9), "Sërish"); }),
                 QStringLiteral("invalid_argument: Grupi ka ndryshuar ose data paraprin historikun."));
    QCOMPARE(testsupport::rowCount(db, "payment_entries"), payments);
    QCOMPARE(testsupport::rowCount(db, "settlement_groups"), 2);
}

void SettlementTest::receiptsSettleSales()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The names differ, and the tax numbers differ only in case, so the two sales count as one
    // party.
    const InvoiceDraft first = posted(store, InvoiceDirection::Sale, "S1", "Klienti", "L1");
    const InvoiceDraft second = posted(store, InvoiceDirection::Sale, "S2", "Klient tjetër", "l1");
    const QString group = store.recordAllocatedSettlement({share(store, first, 5000), share(store, second, 7000)},
                                                          "1000", day, "Arkëtim", InvoiceDirection::Sale);
    // Receipts run the other way from payments: 5000 + 7000 = 12000 comes in on 1000 and goes
    // against 1200.
    QCOMPARE(testsupport::registerText(store.accountRegister("1000")),
             QStringList{"2024-03-08 " + group + " 'Arkëtim' \"Arkëtim\" inv= receipt 12000 12000 open "
                         "[1000 12000/0, 1200 0/12000]"});
    // For sales the liability_account column holds 1200, the account the customer's debt is
    // settled against. DISTINCT reduces both payments to that one value.
    QCOMPARE(scalarText(company.raw(), "SELECT group_concat(DISTINCT liability_account) FROM payment_entries"), "1200");
}

VELTORA_TEST(SettlementTest)
#include "settlements_test.moc"
