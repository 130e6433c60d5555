#pragma once

#include "store/invoice_repository.h"

class QWidget;

// Shows one duplicate check. Returns true only when the user kept the invoice as
// distinct; `decision` then holds the check's signature and the trimmed reason.
// Writes nothing to the store.
bool reviewInvoiceDuplicates(InvoiceRepository &repository, const InvoiceDuplicateCheck &check,
                             InvoiceDuplicateDecision &decision, QWidget *parent,
                             bool allowDistinct);

// The eight fiscal references of the invoice open in the editor, with a live lookup of the
// original a correction names. Returns true when a draft's references were applied: the
// eight reference members of `invoice` then hold the texts as typed. Writes nothing to the
// store, and never changes any other member of `invoice`.
bool editExternalInvoiceReferences(InvoiceRepository &repository, InvoiceDraft &invoice, QWidget *parent);

// Copies the eight fiscal reference texts, and nothing else, from one invoice to another.
void copyExternalReferences(const InvoiceDraft &from, InvoiceDraft &to);
