#pragma once

#include "store/invoice_repository.h"

class QWidget;

// Reviews the books through a chosen date, closes them through it behind that review
// with an acknowledgement and a reason, reopens them, and lists the history with the VAT
// snapshot stored with each close. The first review runs before the window shows; what
// it throws leaves this function and the window never opens.
void showPeriodClosing(InvoiceRepository &repository, QWidget *parent);
