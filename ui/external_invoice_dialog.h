#pragma once

#include "store/invoice_repository.h"

class QWidget;

// Shows one duplicate check. Returns true only when the user kept the invoice as
// distinct; `decision` then holds the check's signature and the trimmed reason.
// Writes nothing to the store.
bool reviewInvoiceDuplicates(InvoiceRepository &repository, const InvoiceDuplicateCheck &check,
                             InvoiceDuplicateDecision &decision, QWidget *parent,
                             bool allowDistinct);
