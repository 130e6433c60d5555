#pragma once

// The bank reconciliation window: a bank account's statement lines beside its movements
// in the books, the statement import and the matching of lines with movements.

#include "store/invoice_repository.h"

class QWidget;

// Runs the modal window. A failure of its first read leaves this function for the caller
// to report; later failures are shown in the window ("Rakordimi bankar").
void showBankReconciliation(InvoiceRepository &repository, QWidget *parent);
