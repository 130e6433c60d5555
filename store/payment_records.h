#pragma once

// Records of supplier payments and customer receipts.

#include "store/invoice_records.h"

#include <QDate>
#include <QString>
#include <QtGlobal>

// One supplier payment or customer receipt, or the reversal of one.
struct Payment {
    QString id;
    QString invoiceId;
    QString description;
    QString cashAccount;
    QString liabilityAccount;
    QString reversalOf; // empty on an ordinary row
    QString invoiceNumber;
    QString supplier;   // the invoice's counterparty in either direction
    QString nipt;       // the invoice's
    QDate date;
    qint64 amount = 0;
    bool reversed = false;
    bool sale = false;
};

// The money position of one invoice.
struct PaymentSummary {
    qint64 total = 0;       // after returns
    qint64 paid = 0;
    qint64 outstanding = 0; // 0 unless posted
    qint64 movements = 0;   // every payment row: the token a payment hands back
    QDate lastActivity;
};

// A posted, unreversed invoice as the payment windows list it: its list row, its NIPT and
// due date as loaded, and its payment summary.
struct PayableInvoice {
    DraftSummary invoice;
    QString nipt;
    QDate dueDate;
    PaymentSummary payments;
};
