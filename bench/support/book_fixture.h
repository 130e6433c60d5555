#pragma once

// The generated book of the benchmarks, built through the store's own operations (save,
// post, pay, reverse), so that every benchmark can time the same kind of file.

#include "store/invoice_repository.h"

#include <QDate>
#include <QString>

namespace bench {

// Invoice i of the book, dated `date`: every third one a sale, five lines each.
InvoiceDraft bookInvoice(int i, const QDate &date);

// Posts a saved invoice with the default accounts of its direction.
QString postBookInvoice(InvoiceRepository &store, const InvoiceDraft &invoice);

// Pays a posted purchase or receives a posted sale through bank account 1100.
QString payBookInvoice(InvoiceRepository &store, const InvoiceDraft &invoice, qint64 amount,
                       const QDate &date);

// Builds a book of `count` invoices at `path`, dated over the last ten years: nine in ten
// are posted, about half of all are paid (in full, or half for every fourth), one in fifty
// posted and unpaid is reversed, one payment in a hundred reversed. Progress goes to
// standard error.
void buildBook(const QString &path, int count);

} // namespace bench
