/*
 * Takes invoices through the store in the order posting needs: build the draft, save it, post it
 * by direction, load it again. The helpers build on each other, with postedDue() running the whole
 * path.
 */
#include "support/posting_fixture.h"

namespace testsupport {

// For example, 1000, 10000 and 2000 mean one unit at 100.00 with 20% VAT.
accounting::InvoiceLine invoiceLine(qint64 quantity, qint64 unitPrice, qint64 vat)
{
    return accounting::InvoiceLine{"", "Artikull", "copë", quantity, unitPrice, 0, vat, "", ""};
}

InvoiceDraft savedInvoice(InvoiceRepository &store, InvoiceDirection direction, const QString &number,
                          const QDate &date, const std::vector<accounting::InvoiceLine> &lines)
{
    return savedInvoice(store, direction, number,
                        direction == InvoiceDirection::Sale ? QStringLiteral("Klienti") : QStringLiteral("Furnitori"),
                        QString(), date, lines);
}

InvoiceDraft savedInvoice(InvoiceRepository &store, InvoiceDirection direction, const QString &number,
                          const QString &party, const QString &nipt, const QDate &date,
                          const std::vector<accounting::InvoiceLine> &lines)
{
    InvoiceDraft draft;
    draft.direction = direction;
    draft.number = number;
    draft.supplier = party;
    draft.nipt = nipt;
    draft.date = date;
    draft.dueDate = date;
    draft.lines = lines;
    // The same draft is saved and returned, because postSaved() later loads the invoice by its id.
    store.save(draft, {});
    return draft;
}

SalesPostingOptions saleAccounts()
{
    return SalesPostingOptions{QStringLiteral("1200"), QStringLiteral("4000"), QStringLiteral("2200")};
}

InvoiceDraft postSaved(InvoiceRepository &store, const InvoiceDraft &invoice)
{
    if (invoice.direction == InvoiceDirection::Sale)
        store.postSale(invoice, saleAccounts());
    else
        store.postInvoice(invoice, PostingOptions());
    // The invoice passed in is const and keeps its state from before posting, so the result is
    // read back from the store.
    return store.load(invoice.id);
}

InvoiceDraft postedDue(InvoiceRepository &store, InvoiceDirection direction, const QString &number, const QDate &due,
                       qint64 cents)
{
    // The issue date follows the day of the run. savedInvoice() sets the due date to that date, so
    // the wanted one is saved in a second step, before posting.
    InvoiceDraft invoice =
        savedInvoice(store, direction, number, QDate::currentDate().addDays(-30), {invoiceLine(1000, cents, 0)});
    invoice.dueDate = due;
    store.save(invoice, {});
    return postSaved(store, invoice);
}

} // namespace testsupport
