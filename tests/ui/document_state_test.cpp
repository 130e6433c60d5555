/*
 * Checks documentState, which turns an invoice, its payments, its stock movements and its credit
 * notes into what the editor shows: state, hint, captions and buttons. Small builders make the
 * four inputs from plain words and numbers in a table row, and shownButtons folds the six buttons
 * into one string, so a whole screen state can be compared as a few texts. No window or database
 * is involved. A second table checks the captions, which depend on the direction and must not
 * change between draft and posted.
 */
#include "support/test_registry.h"
#include "ui/invoices/document_state.h"

#include <QTest>
#include <utility>

namespace {

// An invoice of 1200.00 as the editor holds it; `goods` gives it a catalogue product line.
InvoiceDraft invoice(bool sale, const QString &status, bool saved, bool goods)
{
    InvoiceDraft draft;
    draft.direction = sale ? InvoiceDirection::Sale : InvoiceDirection::Purchase;
    draft.status = status;
    // The id is what separates a saved draft from a new one: without it the expected state is
    // "Draft i ri", with it "Draft i ruajtur".
    if (saved)
        draft.id = QStringLiteral("inv");
    draft.lines = {{"", "Letër A4", "copë", 1000, 100000, 0, 2000, "", ""}};
    // The added line has no price, so rows with goods expect the same 1200.00 in their texts as
    // rows without.
    if (goods)
        draft.lines.push_back({"P1", "Toner", "copë", 1000, 0, 0, 0, "item-1", "Produkt"});
    return draft;
}

// "none", an "active" goods movement, or one "reversed" by a second row.
std::vector<InvoiceStockEvent> stockEvents(const QString &kind)
{
    InvoiceStockEvent movement;
    movement.id = QStringLiteral("e1");
    movement.invoiceId = QStringLiteral("inv");
    // The & and the angle brackets are there on purpose: the hint is expected to show them as they
    // are, the rich text tooltip with escapes.
    movement.warehouseName = QStringLiteral("Qendra & <Dega>");
    movement.date = QDate(2024, 1, 6);
    movement.value = 5000;
    if (kind == QLatin1String("active"))
        return {movement};
    // Any other word, "none" included, gives an invoice without movements.
    if (kind != QLatin1String("reversed"))
        return {};
    // The copy is made before the original is marked as reversed. The other way round the reversal
    // would carry the mark as well, and the pair would no longer look like one undone movement.
    InvoiceStockEvent reversal = movement;
    reversal.id = QStringLiteral("e2");
    reversal.reversalOf = movement.id;
    reversal.date = QDate(2024, 1, 7);
    movement.reversed = true;
    // The reversal comes first, so code that looks at the first row alone would take it for the
    // movement.
    return {reversal, movement};
}

// The visible buttons in the editor's order, "-" after a disabled one.
QString shownButtons(const DocumentState &shown)
{
    // Pointers into the given state, used only within this call. The order here fixes the order of
    // the words in the expected strings.
    const std::pair<const char *, const ButtonState *> buttons[] = {
        {"save", &shown.save},         {"post", &shown.post},   {"reverse", &shown.reverse},
        {"payments", &shown.payments}, {"stock", &shown.stock}, {"returns", &shown.returns},
    };
    QStringList names;
    // A hidden button is left out whether it is enabled or not. A visible but disabled "reverse"
    // next to an enabled "payments" gives "reverse- payments".
    for (const auto &[name, button] : buttons)
        if (button->visible)
            names << QString::fromLatin1(name) + (button->enabled ? QString() : QStringLiteral("-"));
    return names.join(QLatin1Char(' '));
}

} // namespace

class DocumentStateTest : public QObject {
    Q_OBJECT
private slots:
    void stateOfTheInvoice_data();
    void stateOfTheInvoice();
    void captionsFollowTheDirection_data();
    void captionsFollowTheDirection();
};

void DocumentStateTest::stateOfTheInvoice_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("goods");
    QTest::addColumn<qint64>("paid");        // cents of 120000
    QTest::addColumn<QString>("movement");   // "none", "active", "reversed"
    QTest::addColumn<int>("returns");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<QString>("reverseTip");
    QTest::addColumn<QString>("stock");      // text | tooltip

    const QString draftHint = QStringLiteral("Drafti nuk krijon regjistrime në librin e madh.");
    const QString lockedHint = QStringLiteral("Fatura është e bllokuar. Regjistrimet shfaqen te Libri i madh.");
    // Begins with the currency because it is joined to an amount: the unpaid text reads "Mbetur:
    // 1200.00 ALL." and then says that the invoice is locked.
    const QString locked = QStringLiteral(" ALL. Fatura është e bllokuar.");
    const QString unpaid = QStringLiteral("Paguar: 0.00 ALL. Mbetur: 1200.00") + locked;
    const QString stockFirst = QStringLiteral("Stornoni fillimisht lëvizjen e stokut.");
    const QString movementTip = QStringLiteral("<qt>Qendra &amp; &lt;Dega&gt; / 06.01.2024</qt>");
    const QString draft = invoicestatus::draft;
    const QString posted = invoicestatus::posted;
    const QString reversed = invoicestatus::reversed;

    // Drafts offer saving and posting and nothing else. The stock button already has its text,
    // although it stays hidden until a posted invoice has goods.
    QTest::newRow("new purchase draft")
        << false << draft << false << false << qint64(0) << "none" << 0 << "Draft i ri" << draftHint
        << "save post" << "" << "Prano mallrat… | ";
    QTest::newRow("saved sale draft with goods")
        << true << draft << true << true << qint64(0) << "none" << 0 << "Draft i ruajtur" << draftHint
        << "save post" << "" << "Dërgo mallrat… | ";
    QTest::newRow("posted purchase")
        << false << posted << true << false << qint64(0) << "none" << 0 << "E kontabilizuar" << unpaid
        << "reverse payments" << "" << "Prano mallrat… | ";
    // 30000 of 120000 cents are paid, which reads as 300.00 and 900.00. An active payment blocks
    // the reversal of the invoice, and the tooltip says what has to be undone first.
    QTest::newRow("partly paid purchase")
        << false << posted << true << false << qint64(30000) << "none" << 0 << "E paguar pjesërisht"
        << QStringLiteral("Paguar: 300.00 ALL. Mbetur: 900.00") + locked << "reverse- payments"
        << "Stornoni pagesat aktive para stornimit të faturës." << "Prano mallrat… | ";
    // Fully paid still blocks the reversal. A sale speaks of receipts instead of payments, both in
    // the hint and in the tooltip.
    QTest::newRow("paid sale")
        << true << posted << true << false << qint64(120000) << "none" << 0 << "E paguar"
        << QStringLiteral("Arkëtuar: 1200.00 ALL. Mbetur: 0.00") + locked << "reverse- payments"
        << "Stornoni arkëtimet aktive para stornimit të faturës." << "Dërgo mallrat… | ";
    QTest::newRow("reversed purchase")
        << false << reversed << true << true << qint64(0) << "none" << 0 << "E stornuar" << lockedHint
        << "" << "" << "Prano mallrat… | ";
    QTest::newRow("posted purchase with goods to receive")
        << false << posted << true << true << qint64(0) << "none" << 0 << "E kontabilizuar" << unpaid
        << "reverse payments stock" << "" << "Prano mallrat… | ";
    // An active movement turns the stock button from receiving into reversing, brings up the
    // returns button and blocks the reversal of the invoice.
    QTest::newRow("goods received")
        << false << posted << true << true << qint64(0) << "active" << 0 << "E kontabilizuar"
        << unpaid + QStringLiteral("  Stoku: Qendra & <Dega> / 06.01.2024.")
        << "reverse- payments stock returns" << stockFirst << "Storno stokun… | " + movementTip;
    // Two reasons block the reversal here, the payment and the movement. The tooltip names the
    // movement, so stock comes before payments.
    QTest::newRow("goods received and paid")
        << false << posted << true << true << qint64(30000) << "active" << 0 << "E paguar pjesërisht"
        << QStringLiteral("Paguar: 300.00 ALL. Mbetur: 900.00") + locked
               + QStringLiteral("  Stoku: Qendra & <Dega> / 06.01.2024.")
        << "reverse- payments stock returns" << stockFirst << "Storno stokun… | " + movementTip;
    // Credit notes lock the movement: the stock button stays visible but disabled and explains
    // why. In the hint their number takes the place of the warehouse and date.
    QTest::newRow("goods sent with a credit note")
        << true << posted << true << true << qint64(0) << "active" << 2 << "E kontabilizuar"
        << QStringLiteral("Arkëtuar: 0.00 ALL. Mbetur: 1200.00") + locked + QStringLiteral("  Nota krediti: 2.")
        << "reverse- payments stock- returns" << stockFirst << "Storno stokun… | Lëvizja ka kthime të lidhura.";
    // Rows exist but none is active, so everything reads as if the goods had never moved and they
    // can be received again.
    QTest::newRow("goods movement reversed")
        << false << posted << true << true << qint64(0) << "reversed" << 0 << "E kontabilizuar" << unpaid
        << "reverse payments stock" << "" << "Prano mallrat… | ";
    // The credit note keeps both the reversal and the stock button disabled even without an active
    // movement. The returns button is gone, and the hint no longer mentions the note.
    QTest::newRow("reversed movement with a credit note")
        << false << posted << true << true << qint64(0) << "reversed" << 1 << "E kontabilizuar" << unpaid
        << "reverse- payments stock-" << "" << "Prano mallrat… | ";
}

void DocumentStateTest::stateOfTheInvoice()
{
    QFETCH(bool, sale);
    QFETCH(QString, status);
    QFETCH(bool, saved);
    QFETCH(bool, goods);
    QFETCH(qint64, paid);
    QFETCH(QString, movement);
    QFETCH(int, returns);
    QFETCH(QString, state);
    QFETCH(QString, hint);
    QFETCH(QString, buttons);
    QFETCH(QString, reverseTip);
    QFETCH(QString, stock);

    PaymentSummary payments;
    payments.total = 120000;
    payments.paid = paid;
    // An amount is open only on a posted invoice: with 30000 paid it is 90000, while drafts and
    // reversed invoices owe nothing.
    payments.outstanding = status == invoicestatus::posted ? 120000 - paid : 0;
    // Default-built credit notes, since the rows vary nothing but their number.
    const std::vector<InvoiceReturn> credits(static_cast<std::size_t>(returns));
    const DocumentState shown =
        documentState(invoice(sale, status, saved, goods), payments, stockEvents(movement), credits);

    QCOMPARE(shown.state, state);
    QCOMPARE(shown.hint, hint);
    QCOMPARE(shownButtons(shown), buttons);
    QCOMPARE(shown.reverse.toolTip, reverseTip);
    // Text and tooltip are compared even where the button is hidden, so a row with no tooltip ends
    // in the bare separator.
    QCOMPARE(shown.stock.text + QStringLiteral(" | ") + shown.stock.toolTip, stock);
    QCOMPARE(shown.editable, status == invoicestatus::draft);
    QCOMPARE(shown.payments.text, sale ? QStringLiteral("Arkëtimet…") : QStringLiteral("Pagesat…"));
}

void DocumentStateTest::captionsFollowTheDirection_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QStringList>("captions"); // title, breadcrumb, party label, chooser, placeholders

    QTest::newRow("purchase") << false
                              << QStringList{"Faturë blerjeje", "Blerje  /  Faturë blerjeje", "Furnitori *",
                                             "Zgjidh furnitor", "p.sh. BL-2026-001", "Emri i furnitorit",
                                             "NIPT i furnitorit",
                                             "Regjistroni furnitorin, artikujt dhe kushtet e pagesës."};
    QTest::newRow("sale") << true
                          << QStringList{"Faturë shitjeje", "Shitje  /  Faturë shitjeje", "Klienti *",
                                         "Zgjidh klient", "p.sh. SH-2026-001", "Emri i klientit",
                                         "NIPT i klientit",
                                         "Regjistroni klientin, artikujt dhe kushtet e pagesës."};
}

void DocumentStateTest::captionsFollowTheDirection()
{
    QFETCH(bool, sale);
    QFETCH(QStringList, captions);
    // The same captions are expected for both states, so a caption that changed on posting would
    // fail in the second round.
    for (const QString &status : {QString(invoicestatus::draft), QString(invoicestatus::posted)}) {
        const DocumentState shown = documentState(invoice(sale, status, true, false), {}, {}, {});
        // The inner parentheses keep the commas of the brace list from being read as separators
        // between the macro's arguments.
        QCOMPARE((QStringList{shown.title, shown.breadcrumb, shown.partyLabel, shown.chooseParty,
                              shown.numberPlaceholder, shown.partyPlaceholder, shown.niptPlaceholder,
                              shown.subtitle}),
                 captions);
    }
}

VELTORA_TEST(DocumentStateTest)
#include "document_state_test.moc"
