#pragma once

// The money workspace: the cash and bank register with its entry form and the cash
// account manager.

#include "store/invoice_repository.h"

#include <QString>

class QWidget;

// The modal register of one cash or bank account ("1100" for an empty code, the first
// account when the code is none). A failure while it opens is shown in a "Veltora" box
// and no window opens; afterwards every failure is shown in the window.
void showCashRegister(InvoiceRepository &repository, QWidget *parent, const QString &account);
