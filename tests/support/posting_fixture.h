#pragma once

// Saved and posted invoices for the posting, payment and purchase VAT tests.

#include "store/invoice_repository.h"
#include "support/outcome.h"

#include <QString>
#include <vector>

namespace testsupport {

// One line: quantity in thousandths, unit price in cents, VAT in basis points.
accounting::InvoiceLine invoiceLine(qint64 quantity, qint64 unitPrice, qint64 vat);

// A new invoice saved through the store, of "Klienti" or "Furnitori" by its direction and
// due on its date; the returned copy carries its id and revision.
InvoiceDraft savedInvoice(InvoiceRepository &store, InvoiceDirection direction, const QString &number,
                          const QDate &date, const std::vector<accounting::InvoiceLine> &lines);
// The same for the named party with its NIPT (none when empty).
InvoiceDraft savedInvoice(InvoiceRepository &store, InvoiceDirection direction, const QString &number,
                          const QString &party, const QString &nipt, const QDate &date,
                          const std::vector<accounting::InvoiceLine> &lines);

// Receivable "1200", revenue "4000", VAT "2200".
SalesPostingOptions saleAccounts();

// Posts a saved invoice by its direction (a purchase with its VAT on the cost, a sale on
// saleAccounts()) and returns it as loaded afterwards.
InvoiceDraft postSaved(InvoiceRepository &store, const InvoiceDraft &invoice);

// A saved and posted invoice of one line of `cents` without VAT, dated 30 days ago and due
// on `due`, as loaded afterwards.
InvoiceDraft postedDue(InvoiceRepository &store, InvoiceDirection direction, const QString &number, const QDate &due,
                       qint64 cents);

} // namespace testsupport
