#pragma once

// What the invoice editor shows for one invoice: its state, its hint and which document
// actions it offers. Worked out without widgets from what the store reads about the
// invoice, so that the editor reads each fact once and only applies the result.

#include "store/invoice_repository.h"

#include <QString>
#include <vector>

// One of the editor's buttons as shown; an empty text keeps the button's own.
struct ButtonState {
    bool visible = false;
    bool enabled = true;
    QString text;
    QString toolTip;
};

struct DocumentState {
    bool editable = false; // a draft: its fields, lines and choosers take edits
    QString state;         // the top bar's state label
    QString hint;          // the posting hint under the notes
    ButtonState save;
    ButtonState post;
    ButtonState reverse;
    ButtonState payments;
    ButtonState stock;
    ButtonState returns;
    // The captions of the invoice's direction.
    QString title;
    QString breadcrumb;
    QString subtitle;
    QString partyLabel;
    QString chooseParty;
    QString numberPlaceholder;
    QString partyPlaceholder;
    QString niptPlaceholder;
};

// The state of `invoice`; the payment summary, stock events and returns are the store's
// for that invoice and are read only for a posted one (the others ignore them).
DocumentState documentState(const InvoiceDraft &invoice, const PaymentSummary &payments,
                            const std::vector<InvoiceStockEvent> &stockEvents,
                            const std::vector<InvoiceReturn> &returns);

// The word an invoice list shows for an invoice's state.
QString invoiceStatusWord(const QString &status);
