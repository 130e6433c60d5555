#pragma once

// Records of posting an invoice and of a purchase's VAT review.

#include "accounting/invoice.h"
#include "accounting/journal.h"
#include "store/invoice_records.h"

#include <QString>
#include <vector>

// The choices of a purchase posting; by default all VAT goes to cost.
struct PostingOptions {
    QString costAccount = QStringLiteral("6000");
    QString payableAccount = QStringLiteral("2100");
    QString vatAccount = QStringLiteral("1400");
    bool recoverVat = false;       // used only when basisPoints is empty
    std::vector<int> basisPoints;  // deductible share per invoice line, in line order
    QString reason;                // required for a partial or mixed deduction
};

// The accounts of a sale posting; filled by the posting dialog.
struct SalesPostingOptions {
    QString receivableAccount;
    QString revenueAccount;
    QString vatAccount;
};

// A purchase's VAT review: prepared before posting, stored with the sealed entry.
struct PurchaseVatReview {
    QString entryId; // empty while only prepared
    QString invoiceId;
    QString reason;
    QString costAccount;
    QString payableAccount;
    QString vatAccount;
    long long invoiceRevision = 0;
    accounting::Totals totals{};
    long long recoverableVat = 0;
    long long nonRecoverableVat = 0;
    std::vector<accounting::VatRecoveryLine> lines; // index i = invoice line i
};

// What the VAT reconciliation takes from a stored review.
struct PurchaseVatShare {
    QString invoiceId;
    QString vatAccount;
    long long recoverableVat = 0;
    long long nonRecoverableVat = 0;
};

// Reads only its arguments; the posting and its preview share it.
PurchaseVatReview preparePurchaseVatReview(const InvoiceDraft &invoice, const PostingOptions &options);
