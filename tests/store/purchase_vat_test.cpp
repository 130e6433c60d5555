/*
 * Checks how VAT on purchases is split into a recoverable part and a part that adds to cost, and
 * how the stored review of that split is guarded. Preparation is tested on an invoice in memory.
 * Raw SQL then tries the database's own refusals, first when review rows are inserted and again
 * when a journal entry is sealed. The last tests read reviews back and verify whole books,
 * including file copies altered after their triggers are dropped. Amounts are in hundredths, and
 * VAT rates and recovery shares in basis points, so 10000 is a full share.
 */
#include "store/invoice_repository.h"
#include "support/posting_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

using testsupport::invoiceLine;
using testsupport::refusal;
using testsupport::savedInvoice;

namespace {

// One date serves the saved invoices and the hand-written entries, which take it through %DATE, so
// an entry never differs from its invoice by date.
const QDate day0 = QDate::currentDate().addDays(-20);

// Lines of 1000.00 net, 500.00 net ... with the given VAT rates.
std::vector<accounting::InvoiceLine> linesWithVat(const QList<int> &rates)
{
    std::vector<accounting::InvoiceLine> lines;
    // Each price is half the one before, so two lines at 2000 give net 100000 and 50000 with VAT
    // 20000 and 10000. The hand-written SQL below repeats these figures and must change along with
    // them.
    qint64 price = 100000;
    for (int rate : rates) {
        lines.push_back(invoiceLine(1000, price, rate));
        price /= 2;
    }
    return lines;
}

// Runs ';'-separated statements on the raw connection; the first error text, or empty.
QString execAll(testsupport::TempCompany &company, const QString &sql, const QString &file = "company.sqlite")
{
    // The split knows nothing of quotes, so a semicolon inside a literal or a trigger body would
    // cut the statement in two. No transaction is opened here: statements ahead of a failing one
    // have already run.
    for (const QString &statement : sql.split(';')) {
        const QString error = company.exec(statement, file);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

} // namespace

// Qt Test calls each _data slot first and then runs the slot of the same name once per row. Each
// test that needs a database creates its own TempCompany, so damage done in one row cannot reach
// another.
class PurchaseVatTest : public QObject {
    Q_OBJECT
private slots:
    void preparationSplitsAndChecksTheReason_data();
    void preparationSplitsAndChecksTheReason();
    void reviewRowsBelongToANewPurchasePosting_data();
    void reviewRowsBelongToANewPurchasePosting();
    void sealingChecksTheReviewAgainstTheJournal_data();
    void sealingChecksTheReviewAgainstTheJournal();
    void readingAStoredReview();
    void verificationRefusesTamperedCopies_data();
    void verificationRefusesTamperedCopies();
};

// Each row gives the direction, rates and options of one invoice, then either the refusal text or
// the shares the review must end up with. usedShares is compared only in rows without a refusal.
void PurchaseVatTest::preparationSplitsAndChecksTheReason_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QList<int>>("rates");
    QTest::addColumn<bool>("recoverVat");
    QTest::addColumn<QList<int>>("shares");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("costAccount");
    QTest::addColumn<QString>("expected");       // the refusal, or empty
    QTest::addColumn<QList<int>>("usedShares");

    const QString needsReason = QStringLiteral(
        "invalid_argument: Zbritja e pjesshme ose e përzier kërkon arsyen e shqyrtimit (deri 1000 shenja).");
    const QList<int> both{2000, 2000};
    // One share for two lines would be refused as well, so this row also fixes the order: the
    // direction is checked before the number of shares.
    QTest::newRow("a sale is refused before anything else") << true << both << false << QList<int>{1} << "" << "6000"
                                                             << "invalid_argument: Kërkohet faturë blerjeje." << QList<int>{};
    // With an empty list of shares, recoverVat decides for all lines: 0 here, 10000 in the next
    // row.
    QTest::newRow("no shares and no recovery") << false << both << false << QList<int>{} << "" << "6000" << ""
                                               << QList<int>{0, 0};
    QTest::newRow("no shares and recovery") << false << both << true << QList<int>{} << "" << "6000" << ""
                                            << QList<int>{10000, 10000};
    // Neither line is partial by itself, yet 10000 beside 0 makes the invoice mixed, and that is
    // enough to require a reason.
    QTest::newRow("full and none need a reason") << false << both << false << QList<int>{10000, 0} << "" << "6000"
                                                 << needsReason << QList<int>{};
    QTest::newRow("full and none with a reason") << false << both << false << QList<int>{10000, 0} << "Përzier"
                                                 << "6000" << "" << QList<int>{10000, 0};
    // The first line has no VAT to divide, so its share of 5000 does not make the deduction
    // partial and no reason is asked for. The share is still kept as given.
    QTest::newRow("half on a line without VAT") << false << QList<int>{0, 2000} << false << QList<int>{5000, 10000}
                                                << "" << "6000" << "" << QList<int>{5000, 10000};
    QTest::newRow("half share needs a reason") << false << QList<int>{2000} << false << QList<int>{5000} << ""
                                               << "6000" << needsReason << QList<int>{};
    // The reason is trimmed before it is judged, so the tab here leads to the missing reason
    // message and not to the one about control characters.
    QTest::newRow("blank reason counts as empty") << false << QList<int>{2000} << false << QList<int>{5000}
                                                  << " \t " << "6000" << needsReason << QList<int>{};
    // A full deduction needs no reason, but one that is given must still keep to the limit of 1000
    // characters.
    QTest::newRow("1001 characters even for a full deduction") << false << both << true << QList<int>{}
                                                               << QString(1001, 'a') << "6000" << needsReason << QList<int>{};
    QTest::newRow("1000 characters") << false << both << true << QList<int>{} << QString(1000, 'a') << "6000" << ""
                                     << QList<int>{10000, 10000};
    QTest::newRow("tab inside the reason") << false << both << true << QList<int>{} << "a\tb" << "6000"
                                           << "invalid_argument: Arsyeja nuk mund të përmbajë shenja kontrolli."
                                           << QList<int>{};
    QTest::newRow("line breaks around the reason are trimmed") << false << both << false << QList<int>{10000, 0}
                                                               << "\nArsye\n" << "6000" << "" << QList<int>{10000, 0};
    // A reason is supplied, so the refusal comes from the account alone. The next two rows show
    // that 1300 accepts full recovery and none.
    QTest::newRow("partial on inventory") << false << both << false << QList<int>{10000, 0} << "Arsye" << "1300"
        << "invalid_argument: Zbritja e pjesshme në 1300 Inventari nuk mbështetet ende për koston dhe kthimet e stokut."
        << QList<int>{};
    QTest::newRow("full on inventory") << false << both << true << QList<int>{} << "" << "1300" << ""
                                       << QList<int>{10000, 10000};
    QTest::newRow("none on inventory") << false << both << false << QList<int>{} << "" << "1300" << ""
                                       << QList<int>{0, 0};
    QTest::newRow("one share for two lines") << false << both << false << QList<int>{10000} << "" << "6000"
                                             << "invalid_argument: Çdo rresht kërkon përqindjen e vet të zbritjes."
                                             << QList<int>{};
}

void PurchaseVatTest::preparationSplitsAndChecksTheReason()
{
    QFETCH(bool, sale);
    QFETCH(QList<int>, rates);
    QFETCH(bool, recoverVat);
    QFETCH(QList<int>, shares);
    QFETCH(QString, reason);
    QFETCH(QString, costAccount);
    QFETCH(QString, expected);
    QFETCH(QList<int>, usedShares);

    InvoiceDraft invoice;
    invoice.id = "inv-1";
    invoice.revision = 3;
    invoice.direction = sale ? InvoiceDirection::Sale : InvoiceDirection::Purchase;
    invoice.lines = linesWithVat(rates);
    PostingOptions options;
    options.costAccount = costAccount;
    // The blanks are deliberate: the review must carry the account exactly as given, while the
    // reason is trimmed. Both are compared below.
    options.vatAccount = " 1400 ";
    options.recoverVat = recoverVat;
    options.basisPoints.assign(shares.begin(), shares.end());
    options.reason = reason;

    PurchaseVatReview review;
    // refusal() turns an exception into text made of its type and message, and gives an empty
    // string when nothing was thrown. One comparison therefore covers both outcomes.
    QCOMPARE(refusal([&] { review = preparePurchaseVatReview(invoice, options); }), expected);
    // After a refusal the assignment never took place, so review holds nothing worth comparing.
    if (!expected.isEmpty())
        return;
    QList<int> used;
    for (const accounting::VatRecoveryLine &line : review.lines)
        used << line.basisPoints;
    QCOMPARE(used, usedShares);
    // No posting exists at this stage, so there is no journal entry to name yet.
    QCOMPARE(review.entryId, QString());
    QCOMPARE(review.invoiceId, QStringLiteral("inv-1"));
    QCOMPARE(review.invoiceRevision, 3LL);
    QCOMPARE(review.vatAccount, QStringLiteral(" 1400 "));
    QCOMPARE(review.reason, reason.trimmed());
    // No VAT may get lost in the split. With VAT of 20000 and 10000 and shares of 10000 and 0,
    // 20000 is recoverable, 10000 is not, and the total is 30000.
    QCOMPARE(review.recoverableVat + review.nonRecoverableVat, review.totals.vat);
}

// Rows are SQL templates: %P stands for a posted purchase, %S for a posted sale and %D for a
// purchase that is only saved. An empty message means the statements must succeed.
void PurchaseVatTest::reviewRowsBelongToANewPurchasePosting_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    const QString newReview = QStringLiteral("Shqyrtimi kërkon regjistrimin e ri të blerjes.");
    const QString review = QStringLiteral(
        "INSERT INTO purchase_vat_reviews(entry_id,invoice_id,invoice_revision,cost_account,payable_account,vat_account,reason) ");
    // The entry is left unsealed, since review rows can only be added while the posting is still
    // being built.
    const QString openEntry = QStringLiteral(
        "INSERT INTO journal_entries(id,invoice_id,date,description,kind,vat_review_required) "
        "VALUES('e1','%D','%DATE','x','purchase',%FLAG);");
    // The sealed posting has its review already, which the guard against REPLACE keeps.
    const QString stored = QStringLiteral("Shqyrtimi i TVSH-së ruhet i pandryshuar.");
    QTest::newRow("for a sealed entry") << review + "SELECT id,invoice_id,1,'6000','2100','1400','' FROM journal_entries "
                                                    "WHERE invoice_id='%P'" << stored;
    // The SELECT looks up the entry id, which the row cannot know beforehand. If it found no
    // entry, nothing would be inserted and the missing error would fail the test.
    QTest::newRow("for a sale") << review + "SELECT id,invoice_id,1,'6000','2100','1400','' FROM journal_entries "
                                            "WHERE invoice_id='%S'" << newReview;
    // A newly saved invoice has revision 1, so a review made for revision 2 does not describe it.
    QTest::newRow("for another revision") << openEntry + review + "VALUES('e1','%D',2,'6000','2100','1400','')" << newReview;
    // The flag is set to 0 here, before the test fills the remaining %FLAG marks with 1.
    QTest::newRow("for an entry that needs no review") << QString(openEntry).replace("%FLAG", "0") + review
                                                          + "VALUES('e1','%D',1,'6000','2100','1400','')" << newReview;
    QTest::newRow("for the current revision") << openEntry + review + "VALUES('e1','%D',1,'6000','2100','1400','')" << "";
    // The draft has a single line at position 0, so position 1 has no invoice line to answer to.
    QTest::newRow("line beyond the invoice lines")
        << openEntry + review + "VALUES('e1','%D',1,'6000','2100','1400','');"
           "INSERT INTO purchase_vat_lines VALUES('e1',1,0,0,0,0,0)"
        << "Rreshti i shqyrtimit nuk përputhet me faturën.";
    // Only the posted purchase has a review at this point, so the SELECT yields exactly one row
    // and supplies the id of its sealed entry.
    QTest::newRow("line of a sealed entry")
        << "INSERT INTO purchase_vat_lines SELECT entry_id,1,100000,20000,0,0,120000 FROM purchase_vat_reviews"
        << "Rreshti i shqyrtimit nuk përputhet me faturën.";
    QTest::newRow("line over a stored one")
        << "INSERT INTO purchase_vat_lines SELECT entry_id,0,100000,20000,0,0,120000 FROM purchase_vat_reviews"
        << stored;
    // Half of 20000 is 10000, so a recovered amount of 10001 is one too many. The cost of 109999
    // matches the wrong amount (100000 + 20000 - 10001), which leaves the rounding as the only
    // thing to object to.
    QTest::newRow("line breaking the rounding rule")
        << openEntry + review + "VALUES('e1','%D',1,'6000','2100','1400','');"
           "INSERT INTO purchase_vat_lines VALUES('e1',0,100000,20000,5000,10001,109999)"
        << "CHECK constraint failed";
}

void PurchaseVatTest::reviewRowsBelongToANewPurchasePosting()
{
    QFETCH(QString, sql);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft posted = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, linesWithVat({2000}));
    store.postInvoice(posted, PostingOptions());
    const InvoiceDraft sale = savedInvoice(store, InvoiceDirection::Sale, "S-1", day0, linesWithVat({2000}));
    store.postSale(sale, testsupport::saleAccounts());
    const InvoiceDraft draft = savedInvoice(store, InvoiceDirection::Purchase, "F-2", day0, linesWithVat({2000}));
    // %DATE has to be replaced before %D, which is its beginning; the other way round would leave
    // the draft's id followed by "ATE".
    sql.replace("%DATE", day0.toString("yyyy-MM-dd")).replace("%FLAG", "1").replace("%P", posted.id)
        .replace("%S", sale.id).replace("%D", draft.id);
    const QString error = execAll(company, sql);
    // The empty message needs its own branch because contains() is true for an empty string, so an
    // unexpected error would pass unnoticed.
    if (message.isEmpty())
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else
        QVERIFY2(error.contains(message), qPrintable(error));
}

// Each row writes an entry by hand, with its journal, review and review lines, and seals it last.
// The rows aim at the checks made by the sealing UPDATE, so the pieces before it must be
// acceptable one by one.
void PurchaseVatTest::sealingChecksTheReviewAgainstTheJournal_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    // Invoice of two lines: 1000.00 + 500.00 net, 20 % VAT, total 1800.00.
    const QString entry = QStringLiteral(
        "INSERT INTO journal_entries(id,invoice_id,date,description,kind,vat_review_required) "
        "VALUES('e1','%D','%DATE','x','purchase',1);");
    const QString fullJournal = QStringLiteral(
        "INSERT INTO journal_lines VALUES('e1',0,'6000',150000,0);"
        "INSERT INTO journal_lines VALUES('e1',1,'1400',30000,0);"
        "INSERT INTO journal_lines VALUES('e1',2,'2100',0,180000);");
    // arg() fills only the numbered marks, so %D stays in the text until the test puts in the
    // invoice id.
    const auto review = [](const char *cost, const char *vat, const char *reason) {
        return QString("INSERT INTO purchase_vat_reviews(entry_id,invoice_id,invoice_revision,cost_account,"
                       "payable_account,vat_account,reason) VALUES('e1','%D',1,'%1','2100','%2','%3');")
            .arg(cost, vat, reason);
    };
    const QString fullLines = QStringLiteral(
        "INSERT INTO purchase_vat_lines VALUES('e1',0,100000,20000,10000,20000,100000);"
        "INSERT INTO purchase_vat_lines VALUES('e1',1,50000,10000,10000,10000,50000);");
    // The second line recovers half of its 10000 VAT, so 5000 is added to its net 50000 and the
    // cost is 55000.
    const QString partialLines = QStringLiteral(
        "INSERT INTO purchase_vat_lines VALUES('e1',0,100000,20000,10000,20000,100000);"
        "INSERT INTO purchase_vat_lines VALUES('e1',1,50000,10000,5000,5000,55000);");
    // These amounts follow from partialLines: cost 100000 + 55000 = 155000, VAT 20000 + 5000 =
    // 25000, together the 180000 owed. %C lets a row choose the cost account.
    const QString partialJournal = QStringLiteral(
        "INSERT INTO journal_lines VALUES('e1',0,'%C',155000,0);"
        "INSERT INTO journal_lines VALUES('e1',1,'1400',25000,0);"
        "INSERT INTO journal_lines VALUES('e1',2,'2100',0,180000);");
    const QString seal = QStringLiteral("UPDATE journal_entries SET sealed=1 WHERE id='e1'");

    QTest::newRow("a consistent entry seals") << entry + fullJournal + review("6000", "1400", "") + fullLines + seal << "";
    // The entry keeps the kind 'purchase' but points to the sale invoice, and its journal balances
    // at 120000.
    QTest::newRow("a sale entry that asks for a review")
        << QString(entry).replace("'%D'", "'%S'")
               + "INSERT INTO journal_lines VALUES('e1',0,'1200',120000,0);"
                 "INSERT INTO journal_lines VALUES('e1',1,'4000',0,100000);"
                 "INSERT INTO journal_lines VALUES('e1',2,'2200',0,20000);" + seal
        << "Shqyrtimi vlen vetëm për blerje.";
    QTest::newRow("no review") << entry + fullJournal + seal << "Mungon shqyrtimi i plotë i TVSH-së.";
    QTest::newRow("fewer review lines than invoice lines")
        << entry + fullJournal + review("6000", "1400", "")
               + "INSERT INTO purchase_vat_lines VALUES('e1',0,100000,20000,10000,20000,100000);" + seal
        << "Mungon shqyrtimi i plotë i TVSH-së.";
    // The second line agrees with itself, as 9000 is fully recovered, so its own constraint
    // accepts it. Only the comparison with the invoice, whose VAT is 10000, shows the difference.
    QTest::newRow("review amounts differ from the invoice")
        << entry + fullJournal + review("6000", "1400", "")
               + "INSERT INTO purchase_vat_lines VALUES('e1',0,100000,20000,10000,20000,100000);"
                 "INSERT INTO purchase_vat_lines VALUES('e1',1,50000,9000,10000,9000,50000);" + seal
        << "Shumat e shqyrtimit nuk përputhen me faturën.";
    QTest::newRow("cost on another account")
        << entry + QString(partialJournal).replace("%C", "1300") + review("6000", "1400", "Arsye") + partialLines + seal
        << "Llogaritë e shqyrtimit nuk përputhen me regjistrimin.";
    // The review names 1300 for the VAT, while the journal has the recovered 30000 on 1400.
    QTest::newRow("recovered VAT on another account")
        << entry + fullJournal + review("6000", "1300", "") + fullLines + seal
        << "TVSH e zbritshme nuk përputhet me regjistrimin.";
    QTest::newRow("partial without a reason")
        << entry + QString(partialJournal).replace("%C", "6000") + review("6000", "1400", " ") + partialLines + seal
        << "Zbritja e pjesshme kërkon arsye.";
    // Journal and review agree on 1300 and a reason is given, so nothing but the inventory rule
    // can refuse this entry.
    QTest::newRow("partial on inventory")
        << entry + QString(partialJournal).replace("%C", "1300") + review("1300", "1400", "Arsye") + partialLines + seal
        << "Zbritja e pjesshme në inventar nuk mbështetet ende.";
}

void PurchaseVatTest::sealingChecksTheReviewAgainstTheJournal()
{
    QFETCH(QString, sql);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft draft = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, linesWithVat({2000, 2000}));
    const InvoiceDraft sale = savedInvoice(store, InvoiceDirection::Sale, "S-1", day0, linesWithVat({2000}));
    sql.replace("%DATE", day0.toString("yyyy-MM-dd")).replace("%D", draft.id).replace("%S", sale.id);
    const QString error = execAll(company, sql);
    if (message.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // An entry the triggers let through must also satisfy the verification in code, so the two
        // sets of rules are held together here.
        store.verifyPurchaseVatReviews();
    } else {
        QVERIFY2(error.startsWith(message), qPrintable(error));
    }
}

// The steps build on one database and their order matters: intact books come first, then triggers
// are dropped and the damage stays for the checks that follow.
void PurchaseVatTest::readingAStoredReview()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft draft = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, linesWithVat({2000, 2000}));
    // A purchase not yet posted, like a sale, gives an empty optional and not an error.
    QVERIFY(!store.purchaseVatReview(draft.id).has_value());
    const InvoiceDraft sale = savedInvoice(store, InvoiceDirection::Sale, "S-1", day0, linesWithVat({2000}));
    store.postSale(sale, testsupport::saleAccounts());
    QVERIFY(!store.purchaseVatReview(sale.id).has_value());

    PostingOptions options;
    // Full recovery of 20000 and half of 10000 give 25000 recoverable and 5000 not, out of 30000.
    // The 5000 moves into the second line's cost, making it 55000.
    options.basisPoints = {10000, 5000};
    options.reason = "Përzier";
    const QString entry = store.postInvoice(draft, options);
    const std::optional<PurchaseVatReview> review = store.purchaseVatReview(draft.id);
    QVERIFY(review.has_value());
    QCOMPARE(review->entryId, entry);
    QCOMPARE(review->invoiceRevision, 1LL);
    QCOMPARE(review->reason, QStringLiteral("Përzier"));
    QCOMPARE(review->lines.size(), std::size_t(2));
    QCOMPARE(review->lines[1].recovered, 5000LL);
    QCOMPARE(review->lines[1].cost, 55000LL);
    QCOMPARE(review->totals.vat, 30000LL);
    QCOMPARE(review->recoverableVat, 25000LL);
    QCOMPARE(review->nonRecoverableVat, 5000LL);

    // A posting older than the review tables has none and needs none.
    const InvoiceDraft older = savedInvoice(store, InvoiceDirection::Purchase, "F-0", day0, linesWithVat({2000}));
    QVERIFY(execAll(company, QString("INSERT INTO journal_entries(id,invoice_id,date,description,kind) "
                                     "VALUES('old','%1','%2','x','purchase');"
                                     "INSERT INTO journal_lines VALUES('old',0,'6000',120000,0);"
                                     "INSERT INTO journal_lines VALUES('old',1,'2100',0,120000);"
                                     "UPDATE journal_entries SET sealed=1 WHERE id='old'")
                                 .arg(older.id, day0.toString("yyyy-MM-dd"))).isEmpty());
    QVERIFY(!store.purchaseVatReview(older.id).has_value());
    store.verifyPurchaseVatReviews();

    // Damage that only a changed file can hold.
    QVERIFY(execAll(company, "DROP TRIGGER purchase_vat_lines_UPDATE;DROP TRIGGER purchase_vat_lines_DELETE;"
                             "UPDATE purchase_vat_lines SET position=2 WHERE position=1").isEmpty());
    // The lines now stand at 0 and 2. The gap is reported although their number is still right.
    QCOMPARE(refusal([&] { store.purchaseVatReview(draft.id); }),
             QStringLiteral("runtime_error: Pozicionet e shqyrtimit të TVSH-së janë të dëmtuara."));
    // Position 0 alone leaves no gap, so only the comparison with the invoice's two lines can show
    // that one is missing.
    QVERIFY(company.exec("DELETE FROM purchase_vat_lines WHERE position=2").isEmpty());
    QCOMPARE(refusal([&] { store.purchaseVatReview(draft.id); }),
             QStringLiteral("runtime_error: Shqyrtimi i TVSH-së ka rreshta të paplotë."));

    // A posting that required a review but has none.
    const InvoiceDraft missing = savedInvoice(store, InvoiceDirection::Purchase, "F-9", day0, linesWithVat({2000}));
    // The seal trigger has to go first, because it refuses an entry that requires a review and has
    // none.
    QVERIFY(execAll(company, QString("DROP TRIGGER purchase_vat_seal;"
                                     "INSERT INTO journal_entries(id,invoice_id,date,description,kind,vat_review_required) "
                                     "VALUES('m','%1','%2','x','purchase',1);"
                                     "INSERT INTO journal_lines VALUES('m',0,'6000',120000,0);"
                                     "INSERT INTO journal_lines VALUES('m',1,'2100',0,120000);"
                                     "UPDATE journal_entries SET sealed=1 WHERE id='m'")
                                 .arg(missing.id, day0.toString("yyyy-MM-dd"))).isEmpty());
    QCOMPARE(refusal([&] { store.purchaseVatReview(missing.id); }),
             QStringLiteral("runtime_error: Mungon shqyrtimi i kërkuar i TVSH-së."));
    // The review of F-1 still lacks a line from the step above, yet the missing review is what
    // gets reported, so that check comes first.
    QCOMPARE(refusal([&] { store.verifyPurchaseVatReviews(); }),
             QStringLiteral("runtime_error: Mungon shqyrtimi i TVSH-së në regjistrim."));
}

void PurchaseVatTest::verificationRefusesTamperedCopies_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    const QString changed = QStringLiteral("runtime_error: Regjistrimi nuk përputhet me shqyrtimin e TVSH-së.");
    const QString links = QStringLiteral("runtime_error: Shqyrtimi i TVSH-së ka lidhje të pavlefshme.");
    QTest::newRow("an untouched copy passes") << "" << "";
    // Recovered VAT goes from 5000 to 5001 and cost from 55000 to 54999, with the journal moved
    // alike. All sums still agree, so only recomputing the split from VAT 10000 and share 5000
    // reveals it.
    QTest::newRow("deductible VAT changed, journal changed to match")
        << "UPDATE purchase_vat_lines SET recovered=recovered+1,cost=cost-1 WHERE entry_id='%X' AND position=1;"
           "UPDATE journal_lines SET debit=debit-1 WHERE entry_id='%X' AND account='6000';"
           "UPDATE journal_lines SET debit=debit+1 WHERE entry_id='%X' AND account='1400'"
        << "runtime_error: Shumat e ruajtura të TVSH-së nuk kaluan kontrollin.";
    QTest::newRow("review deleted")
        << "DELETE FROM purchase_vat_lines WHERE entry_id='%X';DELETE FROM purchase_vat_reviews WHERE entry_id='%X'"
        << "runtime_error: Mungon shqyrtimi i TVSH-së në regjistrim.";
    QTest::newRow("review without its entry")
        << "DELETE FROM journal_lines WHERE entry_id='%X';DELETE FROM journal_entries WHERE id='%X'" << links;
    // The review keeps the revision it was made for, so raising the invoice's revision breaks the
    // link.
    QTest::newRow("invoice saved again afterwards") << "UPDATE invoices SET revision=revision+1 WHERE id='%I'" << links;
    QTest::newRow("another rounding version") << "UPDATE purchase_vat_reviews SET rounding_version=2" << links;
    QTest::newRow("review of a sale") << "UPDATE invoices SET direction='sale' WHERE id='%I'" << links;
    QTest::newRow("review positions 0 and 2") << "UPDATE purchase_vat_lines SET position=2 WHERE entry_id='%X' AND position=1"
                                              << "runtime_error: Pozicionet e TVSH-së janë të dëmtuara.";
    QTest::newRow("review line missing") << "DELETE FROM purchase_vat_lines WHERE entry_id='%X' AND position=1"
                                         << "runtime_error: Mungojnë rreshta të shqyrtimit të TVSH-së.";
    // The text is the same as in preparation, so a stored review is held to the same rule on
    // reasons as a new one.
    QTest::newRow("reason removed from a partial review") << "UPDATE purchase_vat_reviews SET reason='' WHERE entry_id='%X'"
        << "invalid_argument: Zbritja e pjesshme ose e përzier kërkon arsyen e shqyrtimit (deri 1000 shenja).";
    // Debit and credit grow by the same 1, so the entry still balances and only the comparison
    // with the review can find it.
    QTest::newRow("journal amount changed")
        << "UPDATE journal_lines SET debit=debit+1 WHERE entry_id='%X' AND account='6000';"
           "UPDATE journal_lines SET credit=credit+1 WHERE entry_id='%X' AND account='2100'" << changed;
    QTest::newRow("journal account changed") << "UPDATE journal_lines SET account='1300' WHERE entry_id='%X' AND account='6000'"
                                             << changed;
    // Position 7 is a parking place: without it the second UPDATE would catch both lines. Accounts
    // and amounts stay the same, which shows that the order of lines is compared too.
    QTest::newRow("journal lines in another order")
        << "UPDATE journal_lines SET position=7 WHERE entry_id='%X' AND position=0;"
           "UPDATE journal_lines SET position=0 WHERE entry_id='%X' AND position=1;"
           "UPDATE journal_lines SET position=1 WHERE entry_id='%X' AND position=7" << changed;
    // F-2 deducts nothing and so has only a cost line and a payable line at 0 and 1, which leaves
    // position 2 free for the extra one.
    QTest::newRow("journal line beyond the expected") << "INSERT INTO journal_lines VALUES('%N',2,'1400',1,0)" << changed;
    QTest::newRow("journal line missing") << "DELETE FROM journal_lines WHERE entry_id='%X' AND position=2"
                                          << "runtime_error: Regjistrimi i TVSH-së është i paplotë.";
}

void PurchaseVatTest::verificationRefusesTamperedCopies()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    QString partialEntry;
    QString noDeductionEntry;
    QString invoiceId;
    {
        // The inner scope destroys the store before the file is copied, so the copy is not taken
        // while the repository is still using it.
        InvoiceRepository store(company.path());
        store.verifyPurchaseVatReviews(); // books without purchases
        const InvoiceDraft partial = savedInvoice(store, InvoiceDirection::Purchase, "F-1", day0, linesWithVat({2000, 2000}));
        PostingOptions options;
        options.basisPoints = {10000, 5000};
        options.reason = "Përzier";
        partialEntry = store.postInvoice(partial, options);
        invoiceId = partial.id;
        noDeductionEntry = store.postInvoice(
            savedInvoice(store, InvoiceDirection::Purchase, "F-2", day0, linesWithVat({2000, 0})), PostingOptions());
        store.verifyPurchaseVatReviews();
    }
    QVERIFY(QFile::copy(company.path(), company.path("copy.sqlite")));
    // The copy is changed past every guard, as only a damaged or forged file could be.
    QSqlQuery triggers(company.raw("copy.sqlite"));
    QVERIFY(triggers.exec("SELECT name FROM sqlite_schema WHERE type='trigger'"));
    // The names are collected before anything is dropped, and finish() then ends the query. SQLite
    // can refuse to drop a trigger while a SELECT is still being read on the connection.
    QStringList names;
    while (triggers.next())
        names << triggers.value(0).toString();
    triggers.finish();
    QString setup = "PRAGMA foreign_keys=OFF;PRAGMA ignore_check_constraints=ON";
    for (const QString &name : names)
        setup += ";DROP TRIGGER " + name;
    QCOMPARE(execAll(company, setup, "copy.sqlite"), QString());
    if (!sql.isEmpty()) {
        sql.replace("%X", partialEntry).replace("%N", noDeductionEntry).replace("%I", invoiceId);
        // The damage itself must succeed, so that a mistake in a row's SQL is not taken for a
        // refusal by the verification.
        QCOMPARE(execAll(company, sql, "copy.sqlite"), QString());
    }
    // The check runs straight on the copy's connection, with no InvoiceRepository opened on that
    // file.
    QCOMPARE(refusal([&] { verifyPurchaseVatData(company.raw("copy.sqlite")); }), expected);
}

VELTORA_TEST(PurchaseVatTest)
#include "purchase_vat_test.moc"
