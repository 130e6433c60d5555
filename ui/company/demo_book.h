#pragma once

#include "store/invoice_repository.h"

// Fills an empty store with the small demonstration company through the store's public
// operations, each in its own transaction, and returns the invoice to show first: an
// unsaved purchase draft, or with `sales` the saved sales draft. Any store failure
// propagates; what was written before it stays committed.
InvoiceDraft seedDemonstrationBook(InvoiceRepository &store, bool sales);
