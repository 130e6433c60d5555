#pragma once

#include "store/invoice_repository.h"

class QWidget;

// The supporting documents of one record (an invoice, a cash entry, a payment or a
// settlement group): adds, replaces with a reason, opens and exports copies. Returns when
// the window is closed. A failure of the first reading reaches the caller before the window
// is shown; later failures are shown inside the window.
void showEvidence(InvoiceRepository &repository, const EvidenceTarget &target, QWidget *parent);
