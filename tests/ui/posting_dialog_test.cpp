/*
 * Drives the posting and reversal dialogs through their named child widgets and compares what they
 * show with amounts worked out by hand. A test builds a temporary company, opens an
 * InvoiceRepository on its path and hands the dialog an invoice or a journal entry; the results
 * are read back through small helpers for chooser codes, status text and confirm button. The tests
 * share no state beyond a constant date and the purchase fixture. Declaration order matters in
 * them: locals are destroyed in reverse, so the dialog goes before its store and the store before
 * the company.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/number_faults.h"
#include "support/posting_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/ledger/ledger_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using testsupport::child;
using testsupport::tableRows;

namespace {

// A fixed invoice date keeps the saved drafts independent of the day the tests run; the reversal
// date tests count from today instead.
const QDate day(2026, 3, 2);

// The account codes a chooser offers, in list order. They are read from the item data because the
// item text also carries the name, as in "6000  Blerje dhe shpenzime".
QStringList codes(const QComboBox *chooser)
{
    QStringList list;
    for (int i = 0; i < chooser->count(); ++i)
        list << chooser->itemData(i).toString();
    return list;
}

// The text of the label named sectionTitle. When the posting is possible it holds the debit and
// credit totals, followed for a purchase by a line with the VAT split; otherwise it starts with
// the reason for the refusal.
QString status(const QWidget &dialog)
{
    return child<QLabel>(&dialog, "sectionTitle")->text();
}

// Tests read this together with status() and the preview, because the three have to agree: a
// refused posting has a message, no rows and a disabled button.
bool confirmable(const QWidget &dialog)
{
    return child<QPushButton>(&dialog, "confirmPosting")->isEnabled();
}

// Two purchase lines: 100.00 and 50.00 net, each with 20 % VAT.
InvoiceDraft purchase(InvoiceRepository &store)
{
    // Prices and rates are in hundredths: 10000 is 100.00 and 2000 is 20 %. The VAT is 20.00 +
    // 10.00, the gross 180.00. The two lines differ in VAT, so a rate applied to the wrong line
    // changes the result.
    return testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), day,
                                     {testsupport::invoiceLine(1000, 10000, 2000),
                                      testsupport::invoiceLine(1000, 5000, 2000)});
}

} // namespace

// Qt Test finds the private slots through the meta-object and pairs perLineRates_data() with
// perLineRates() by name, so the two must be renamed together.
class PostingDialogTest : public QObject {
    Q_OBJECT
private slots:
    void purchaseDefaultsAndPreview();
    void recoverVatSplitsTheTax();
    void perLineRates_data();
    void perLineRates();
    void saleOffersNoCashAccounts();
    void retypedDefaultLeavesNoChoice();
    void inventoryHintShowsOnce();
};

// Without recovery the tax is part of the cost: 150.00 + 30.00 = 180.00 on 6000 against 180.00 on
// 2100, with no row for 1400.
void PostingDialogTest::purchaseDefaultsAndPreview()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    PostingDialog dialog(store, purchase(store), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Veltora — Kontabilizo faturën"));
    QCOMPARE(child<QComboBox>(&dialog, "postingCost")->currentData().toString(), QStringLiteral("6000"));
    QCOMPARE(child<QComboBox>(&dialog, "postingPayable")->currentData().toString(), QStringLiteral("2100"));
    QCOMPARE(child<QComboBox>(&dialog, "postingVat")->currentData().toString(), QStringLiteral("1400"));
    QCOMPARE(child<QComboBox>(&dialog, "postingCost")->currentText(), QStringLiteral("6000  Blerje dhe shpenzime"));
    // The VAT account is preselected, but it stays locked while no tax is posted to it.
    QVERIFY(!child<QComboBox>(&dialog, "postingVat")->isEnabled());
    QCOMPARE(tableRows(child<QTableWidget>(&dialog, "postingPreview")),
             (QStringList{QStringLiteral("6000  Blerje dhe shpenzime|180.00|0.00"),
                          QStringLiteral("2100  Detyrime ndaj furnitorëve|0.00|180.00")}));
    QCOMPARE(status(dialog), QStringLiteral("Debi 180.00 ALL   =   Kredi 180.00 ALL\nTVSH e zbritshme: 0.00 | Jo e zbritshme: 30.00"));
    QVERIFY(confirmable(dialog));
    const PostingOptions options = dialog.options();
    QVERIFY(!options.recoverVat);
    QVERIFY(options.basisPoints.empty());
}

// Ticking the box moves the 30.00 of tax from cost to 1400. 6000 drops to 150.00 and the payable
// side keeps its 180.00.
void PostingDialogTest::recoverVatSplitsTheTax()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    PostingDialog dialog(store, purchase(store), nullptr);
    // The checks read the widgets straight after this call, so the dialog has to refresh itself
    // before setChecked() returns.
    child<QCheckBox>(&dialog, "recoverVat")->setChecked(true);
    QVERIFY(child<QComboBox>(&dialog, "postingVat")->isEnabled());
    QCOMPARE(tableRows(child<QTableWidget>(&dialog, "postingPreview")),
             (QStringList{QStringLiteral("6000  Blerje dhe shpenzime|150.00|0.00"),
                          QStringLiteral("1400  TVSH e zbritshme|30.00|0.00"),
                          QStringLiteral("2100  Detyrime ndaj furnitorëve|0.00|180.00")}));
    QCOMPARE(status(dialog), QStringLiteral("Debi 180.00 ALL   =   Kredi 180.00 ALL\nTVSH e zbritshme: 30.00 | Jo e zbritshme: 0.00"));
    // The hidden rates follow, and the per-line table shows the whole VAT deductible.
    QCOMPARE(child<QLineEdit>(&dialog, "vatRecoveryRate1")->text(), QStringLiteral("100.00"));
    // The second cell is the line's VAT; the last two are its deductible and non-deductible parts,
    // which add up to it.
    QCOMPARE(tableRows(child<QTableWidget>(&dialog, "vatRecoveryLines")),
             (QStringList{QStringLiteral("Artikull|20.00||20.00|0.00"), QStringLiteral("Artikull|10.00||10.00|0.00")}));
    QVERIFY(dialog.options().recoverVat);
}

// Each row gives the rates typed for the two lines and a reason, then the expected status and
// whether the posting may be confirmed.
void PostingDialogTest::perLineRates_data()
{
    // QFETCH looks the columns up by these names and needs the same types. String literals
    // streamed into a QString column are read as UTF-8, which keeps the Albanian letters.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("status"); // the status text, or its first line
    QTest::addColumn<bool>("confirm");
    const QString rate = QStringLiteral("Përqindja e zbritjes së rreshtit 1: ");
    const QString needReason = QStringLiteral("Zbritja e pjesshme ose e përzier kërkon arsyen e shqyrtimit (deri 1000 shenja).");
    QTest::newRow("all deductible") << "100" << "100.00" << "" << "TVSH e zbritshme: 30.00 | Jo e zbritshme: 0.00" << true;
    // 50 % on one line and 0 % on the other is a mixed deduction, so the empty reason blocks it
    // although both rates are valid.
    QTest::newRow("mixed without reason") << "50" << "0.00" << "" << needReason << false;
    // 50 % of 20.00 is 10.00 and 0 % of 10.00 is nothing, which leaves 20.00 of the 30.00
    // non-deductible.
    QTest::newRow("mixed with reason") << "50" << "0" << "Përdorim i përzier"
                                       << "TVSH e zbritshme: 10.00 | Jo e zbritshme: 20.00" << true;
    // "12,5" counts as 12.5: 2.50 of 20.00 and 1.25 of 10.00 make 3.75, leaving 26.25.
    QTest::newRow("comma as point") << "12,5" << "12.5" << "Pjesërisht"
                                    << "TVSH e zbritshme: 3.75 | Jo e zbritshme: 26.25" << true;
    // From here on the first rate is unusable while the second is valid and a reason is filled in,
    // so the message can come from the first rate alone.
    QTest::newRow("trailing point") << "5." << "0" << "x" << rate + testsupport::notANumber("5.") << false;
    QTest::newRow("above 100") << "100.5" << "0" << "x"
                               << rate + testsupport::outOfRange("100.5", QStringLiteral("0"), QStringLiteral("100"))
                               << false;
    QTest::newRow("empty") << "" << "0" << "x" << rate + "shkruani një vlerë nga 0 deri në 100." << false;
    QTest::newRow("three decimals") << "1.234" << "0" << "x" << rate + testsupport::tooManyDecimals("1.234", 3, 2)
                                    << false;
    QTest::newRow("sign") << "-5" << "0" << "x" << rate + testsupport::negativeSign("-5") << false;
}

void PostingDialogTest::perLineRates()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, reason);
    QFETCH(QString, status);
    QFETCH(bool, confirm);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    PostingDialog dialog(store, purchase(store), nullptr);
    child<QCheckBox>(&dialog, "customVatRecovery")->setChecked(true);
    // The per-line rates replace the single choice, so its box must not be usable beside them.
    QVERIFY(!child<QCheckBox>(&dialog, "recoverVat")->isEnabled());
    // The dialog is not shown here, so isVisible() would be false in any case; isHidden() tells
    // whether the table itself was revealed.
    QVERIFY(!child<QTableWidget>(&dialog, "vatRecoveryLines")->isHidden());
    // The widget names count lines from 0 and the messages from 1: vatRecoveryRate0 is "rreshtit
    // 1".
    child<QLineEdit>(&dialog, "vatRecoveryRate0")->setText(first);
    child<QLineEdit>(&dialog, "vatRecoveryRate1")->setText(second);
    child<QLineEdit>(&dialog, "vatRecoveryReason")->setText(reason);
    // The fetched `status` hides the function of that name, hence the `::`. An accepted posting
    // has the totals in section 0 and the VAT split in section 1; a refused one has its reason in
    // section 0.
    QCOMPARE(::status(dialog).section(QLatin1Char('\n'), confirm ? 1 : 0), status);
    QCOMPARE(confirmable(dialog), confirm);
    QCOMPARE(child<QTableWidget>(&dialog, "postingPreview")->rowCount() > 0, confirm);
    // A bad rate must stop options() as well as the button, with the same text in the exception.
    // The row without a reason is not tried here, since its message does not start with
    // "Përqindja".
    if (!confirm && status.startsWith(QStringLiteral("Përqindja"))) {
        bool refused = false;
        try {
            dialog.options();
        } catch (const std::invalid_argument &error) {
            refused = QString::fromUtf8(error.what()) == status;
        }
        QVERIFY(refused);
    }
}

// On a sale the same choosers serve other roles: postingPayable gives the receivable account and
// postingCost the revenue account. Whole code lists are compared, so an unwanted account in a
// chooser fails the test.
void PostingDialogTest::saleOffersNoCashAccounts()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft sale = testsupport::savedInvoice(store, InvoiceDirection::Sale, QStringLiteral("S-1"), day,
                                                        {testsupport::invoiceLine(1000, 10000, 0)});
    PostingDialog dialog(store, sale, nullptr);
    QCOMPARE(codes(child<QComboBox>(&dialog, "postingPayable")),
             (QStringList{QStringLiteral("1200"), QStringLiteral("1300"), QStringLiteral("1400")}));
    QCOMPARE(codes(child<QComboBox>(&dialog, "postingCost")), QStringList{QStringLiteral("4000")});
    QCOMPARE(codes(child<QComboBox>(&dialog, "postingVat")), (QStringList{QStringLiteral("2100"), QStringLiteral("2200")}));
    QCOMPARE(child<QComboBox>(&dialog, "postingPayable")->currentData().toString(), QStringLiteral("1200"));
    QCOMPARE(child<QComboBox>(&dialog, "postingVat")->currentData().toString(), QStringLiteral("2200"));
    QVERIFY(!child<QComboBox>(&dialog, "postingVat")->isEnabled()); // no VAT on the invoice
    QVERIFY(child<QCheckBox>(&dialog, "recoverVat")->isHidden());
    QVERIFY(child<QLineEdit>(&dialog, "vatRecoveryReason")->isHidden());
    // At 0 % VAT both sides equal the net 100.00, and the status of a sale ends after the totals.
    QCOMPARE(status(dialog), QStringLiteral("Debi 100.00 ALL   =   Kredi 100.00 ALL"));
    const SalesPostingOptions options = dialog.salesOptions();
    QCOMPARE(options.receivableAccount, QStringLiteral("1200"));
    QCOMPARE(options.revenueAccount, QStringLiteral("4000"));
    QCOMPARE(options.vatAccount, QStringLiteral("2200"));
}

void PostingDialogTest::retypedDefaultLeavesNoChoice()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The invoice is saved while 6000 still has its old type. The dialog is built after the
    // update, so its choosers come from the changed accounts.
    const InvoiceDraft invoice = purchase(store);
    QCOMPARE(company.exec(QStringLiteral("UPDATE accounts SET type='Liability' WHERE code='6000'")), QString());
    PostingDialog dialog(store, invoice, nullptr);
    auto *cost = child<QComboBox>(&dialog, "postingCost");
    // With its default gone the chooser selects nothing. Taking a neighbouring account instead
    // would book the cost where nobody chose to.
    QCOMPARE(cost->currentIndex(), -1);
    QVERIFY(!codes(cost).contains(QStringLiteral("6000")));
    QCOMPARE(status(dialog), QStringLiteral("Invalid journal line"));
    QVERIFY(!confirmable(dialog));
    QCOMPARE(child<QTableWidget>(&dialog, "postingPreview")->rowCount(), 0);
    // Choosing an account makes the preview whole again.
    cost->setCurrentIndex(cost->findData(QStringLiteral("1300")));
    QVERIFY(confirmable(dialog));
    QCOMPARE(dialog.options().costAccount, QStringLiteral("1300"));
}

// The hint belongs to the dialog, not to a line: two product lines and a service give one label,
// while a service and a plain line give none.
void PostingDialogTest::inventoryHintShowsOnce()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QString hint = QStringLiteral("Për të pranuar mallrat në magazinë, përdorni 1300 Inventari për koston e blerjes.");
    accounting::InvoiceLine goods = testsupport::invoiceLine(1000, 100, 2000);
    goods.itemId = "item";
    goods.itemKind = "Produkt";
    accounting::InvoiceLine service = goods;
    service.itemKind = "Shërbim";
    // This draft lives in memory and is never saved; each case puts its own lines into it before a
    // new dialog is built.
    InvoiceDraft invoice;
    invoice.number = QStringLiteral("B-1");
    for (const auto &[lines, count] : std::vector<std::pair<std::vector<accounting::InvoiceLine>, int>>{
             {{goods, goods, service}, 1}, {{service, testsupport::invoiceLine(1000, 100, 0)}, 0}}) {
        invoice.lines = lines;
        PostingDialog dialog(store, invoice, nullptr);
        // count() returns a qsizetype; the cast gives QCOMPARE the same type on both sides.
        QCOMPARE(int(testsupport::labelTexts(&dialog, "muted").count(hint)), count);
    }
}

class ReversalDialogTest : public QObject {
    Q_OBJECT
private slots:
    void previewSwapsTheSides();
    void dateStartsAtTodayOrThePosting_data();
    void dateStartsAtTodayOrThePosting();
    void blankReasonIsRefused();
};

// With VAT recovered, the posting debits 100.00 to 6000 and 20.00 to 1400 and credits 120.00 to
// 2100. The reversal keeps the row order and exchanges the two amount columns.
void ReversalDialogTest::previewSwapsTheSides()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), day,
                                                           {testsupport::invoiceLine(1000, 10000, 2000)});
    PostingOptions options;
    options.recoverVat = true;
    store.postInvoice(invoice, options);
    const std::optional<JournalEntry> posting = store.invoicePosting(invoice.id);
    QVERIFY(posting);
    ReversalDialog dialog(store, *posting, nullptr);
    QVERIFY(testsupport::labelTexts(&dialog, "title").contains(QStringLiteral("Storno faturën B-1")));
    QCOMPARE(tableRows(child<QTableWidget>(&dialog, "reversalPreview")),
             (QStringList{QStringLiteral("6000  Blerje dhe shpenzime|0.00|100.00"),
                          QStringLiteral("1400  TVSH e zbritshme|0.00|20.00"),
                          QStringLiteral("2100  Detyrime ndaj furnitorëve|120.00|0.00")}));
}

// The dialog starts at the later of today and the posting date: posted 10 days ago it starts
// today, posted 5 days ahead it starts on that day.
void ReversalDialogTest::dateStartsAtTodayOrThePosting_data()
{
    QTest::addColumn<int>("postedIn"); // days from today
    QTest::addColumn<int>("startsIn");
    QTest::newRow("posted earlier") << -10 << 0;
    QTest::newRow("posted today") << 0 << 0;
    QTest::newRow("posted in the future") << 5 << 5;
}

void ReversalDialogTest::dateStartsAtTodayOrThePosting()
{
    QFETCH(int, postedIn);
    QFETCH(int, startsIn);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Read once, so that the posting date and the expected dates count from the same day.
    const QDate today = QDate::currentDate();
    JournalEntry posting;
    posting.invoiceNumber = QStringLiteral("B-9");
    posting.date = today.addDays(postedIn);
    // Amounts are in hundredths, debit before credit: 1.00 on 6000 against 1.00 on 9999. The
    // preview shows 9999 as a bare code, without a name.
    posting.lines = {{"6000", 100, 0}, {"9999", 0, 100}};
    ReversalDialog dialog(store, posting, nullptr);
    auto *date = child<QDateEdit>(&dialog, "reversalDate");
    QCOMPARE(date->date(), today.addDays(startsIn));
    QCOMPARE(date->minimumDate(), posting.date);
    // Below its minimum a QDateEdit falls back to the minimum, so the day before the posting
    // becomes the posting date.
    date->setDate(posting.date.addDays(-1));
    QCOMPARE(dialog.reversalDate(), posting.date);
    date->setDate(today.addDays(30));
    QCOMPARE(dialog.reversalDate(), today.addDays(30));
    QCOMPARE(tableRows(child<QTableWidget>(&dialog, "reversalPreview")).last(), QStringLiteral("9999|1.00|0.00"));
}

void ReversalDialogTest::blankReasonIsRefused()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft invoice = testsupport::postSaved(store, purchase(store));
    ReversalDialog dialog(store, *store.invoicePosting(invoice.id), nullptr);
    // Needed for the isVisible() check below, which proves that the refusal left the dialog open.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    child<QLineEdit>(&dialog, "reversalReason")->setText(QStringLiteral("   "));
    QString title;
    QString text;
    // Set up before the click, so that the answer is waiting when the box opens.
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    child<QPushButton>(&dialog, "confirmReversal")->click();
    QTRY_COMPARE(title, QStringLiteral("Arsyeja mungon"));
    QCOMPARE(text, QStringLiteral("Jepni arsyen e stornimit."));
    QVERIFY(dialog.isVisible());
    child<QLineEdit>(&dialog, "reversalReason")->setText(QStringLiteral("  Gabim "));
    // The same dialog goes on after the refusal. Spaces around the word do not make the reason
    // blank, and they are kept.
    child<QPushButton>(&dialog, "confirmReversal")->click();
    // Accepted once the store reversed the invoice, with the reason as typed.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.reason(), QStringLiteral("  Gabim "));
    QCOMPARE(store.load(invoice.id).status, QStringLiteral("reversed"));
}

// Both classes use Q_OBJECT inside a .cpp, so the .moc include has to stay below their
// definitions.
VELTORA_TEST(PostingDialogTest)
VELTORA_TEST(ReversalDialogTest)
#include "posting_dialog_test.moc"
