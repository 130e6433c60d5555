/*
 * Derives everything the invoice editor displays about a document from plain data, without
 * touching a widget or the store. The captions and the draft buttons come first and apply to all
 * invoices; an invoice that is not posted is finished there. For a posted one, payments, stock
 * movements and returns are then applied in turn, each later step overwriting texts and switches
 * set by an earlier one, so their order is part of the result.
 */
#include "ui/invoices/document_state.h"

#include "ui/kit/widgets.h"

#include <algorithm>

DocumentState documentState(const InvoiceDraft &invoice, const PaymentSummary &payments,
                            const std::vector<InvoiceStockEvent> &stockEvents,
                            const std::vector<InvoiceReturn> &returns)
{
    // A status that is neither draft, posted nor reversed locks the invoice but still gets a draft
    // label below. A direction other than Sale gets the purchase captions.
    const bool isDraft = invoice.status == invoicestatus::draft;
    const bool posted = invoice.status == invoicestatus::posted;
    const bool sale = invoice.direction == InvoiceDirection::Sale;

    DocumentState shown;
    shown.editable = isDraft;
    shown.save.visible = isDraft;
    shown.post.visible = isDraft;
    shown.title = sale ? QStringLiteral("Faturë shitjeje") : QStringLiteral("Faturë blerjeje");
    shown.breadcrumb = sale ? QStringLiteral("Shitje  /  Faturë shitjeje")
                            : QStringLiteral("Blerje  /  Faturë blerjeje");
    shown.subtitle = sale ? QStringLiteral("Regjistroni klientin, artikujt dhe kushtet e pagesës.")
                          : QStringLiteral("Regjistroni furnitorin, artikujt dhe kushtet e pagesës.");
    shown.partyLabel = sale ? QStringLiteral("Klienti *") : QStringLiteral("Furnitori *");
    shown.chooseParty = sale ? QStringLiteral("Zgjidh klient") : QStringLiteral("Zgjidh furnitor");
    shown.numberPlaceholder = sale ? QStringLiteral("p.sh. SH-2026-001") : QStringLiteral("p.sh. BL-2026-001");
    shown.partyPlaceholder = sale ? QStringLiteral("Emri i klientit") : QStringLiteral("Emri i furnitorit");
    shown.niptPlaceholder = sale ? QStringLiteral("NIPT i klientit") : QStringLiteral("NIPT i furnitorit");

    // For a draft the empty id tells a new invoice from a saved one. On a posted invoice this
    // label is provisional, since the payment state may replace it.
    if (posted)
        shown.state = QStringLiteral("E kontabilizuar");
    else if (invoice.status == invoicestatus::reversed)
        shown.state = QStringLiteral("E stornuar");
    else
        shown.state = invoice.id.isEmpty() ? QStringLiteral("Draft i ri") : QStringLiteral("Draft i ruajtur");
    shown.hint = isDraft ? QStringLiteral("Drafti nuk krijon regjistrime në librin e madh.")
                         : QStringLiteral("Fatura është e bllokuar. Regjistrimet shfaqen te Libri i madh.");

    shown.reverse.visible = posted;
    shown.payments.visible = posted;
    shown.payments.text = sale ? QStringLiteral("Arkëtimet…") : QStringLiteral("Pagesat…");
    // Goods can move only for lines tied to a catalogue item of kind "Produkt"; a line typed by
    // hand without an item id does not bring up the stock button.
    const bool productLine =
        std::any_of(invoice.lines.begin(), invoice.lines.end(), [](const accounting::InvoiceLine &line) {
            return !line.itemId.empty() && line.itemKind == "Produkt";
        });
    shown.stock.visible = posted && productLine;
    shown.stock.text = sale ? QStringLiteral("Dërgo mallrat…") : QStringLiteral("Prano mallrat…");
    // From here on the payment summary, the stock events and the returns count; for other states
    // they are never looked at.
    if (!posted)
        return shown;

    if (payments.paid > 0) {
        shown.reverse.enabled = false;
        shown.reverse.toolTip = sale ? QStringLiteral("Stornoni arkëtimet aktive para stornimit të faturës.")
                                     : QStringLiteral("Stornoni pagesat aktive para stornimit të faturës.");
    }
    QString movement;
    // An active movement neither reverses another nor has been reversed. With a delivery, its
    // reversal and a second delivery in the list, the first two are passed over and the third is
    // found.
    const auto active = std::find_if(stockEvents.begin(), stockEvents.end(), [](const InvoiceStockEvent &e) {
        return e.reversalOf.isEmpty() && !e.reversed;
    });
    // The stock button now undoes the movement instead of making one. Its reason for blocking the
    // reversal replaces the payment reason set above, so with both present the user is told to
    // reverse the stock first.
    if (active != stockEvents.end()) {
        movement = active->warehouseName + QStringLiteral(" / ") + active->date.toString(QStringLiteral("dd.MM.yyyy"));
        shown.stock.text = QStringLiteral("Storno stokun…");
        shown.stock.toolTip = widgets::plainTip(movement);
        shown.reverse.enabled = false;
        shown.reverse.toolTip = QStringLiteral("Stornoni fillimisht lëvizjen e stokut.");
        shown.returns.visible = true;
    }
    // A return blocks both the reversal of the invoice and that of its stock movement.
    if (!returns.empty()) {
        shown.reverse.enabled = false;
        shown.stock.enabled = false;
        // Only an active movement has a tooltip to replace.
        if (!movement.isEmpty())
            shown.stock.toolTip = QStringLiteral("Lëvizja ka kthime të lidhura.");
    }

    // Zero outstanding is tested first because a fully paid invoice also has paid above 0. With
    // 500 paid and 700 outstanding the second branch applies; with nothing paid and a remainder
    // the posted label stays.
    if (payments.outstanding == 0)
        shown.state = QStringLiteral("E paguar");
    else if (payments.paid > 0)
        shown.state = QStringLiteral("E paguar pjesërisht");
    shown.hint = (sale ? QStringLiteral("Arkëtuar: ") : QStringLiteral("Paguar: ")) + widgets::money(payments.paid)
                 + QStringLiteral(" ALL. Mbetur: ") + widgets::money(payments.outstanding)
                 + QStringLiteral(" ALL. Fatura është e bllokuar.");
    // Stock or credit notes are mentioned only while a movement is active. Two returns add "Nota
    // krediti: 2." in place of the warehouse and date.
    if (!movement.isEmpty())
        shown.hint += returns.empty() ? QStringLiteral("  Stoku: ") + movement + QLatin1Char('.')
                                      : QStringLiteral("  Nota krediti: ") + QString::number(returns.size())
                                            + QLatin1Char('.');
    return shown;
}

QString invoiceStatusWord(const QString &status)
{
    return invoicestatus::word(status);
}
