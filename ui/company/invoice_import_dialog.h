#pragma once

#include "store/invoice_repository.h"

class QWidget;

// Reads a SelfCare purchase or sales book, lets the user type each invoice's lines, reviews
// possible duplicates and creates the chosen invoices as drafts, all in one write. Returns
// true when drafts were created. Nothing is written before that last step.
bool showInvoiceImport(InvoiceRepository &repository, QWidget *parent);
