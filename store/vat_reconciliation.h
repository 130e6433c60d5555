#pragma once

// The VAT that the invoices lead one to expect against the VAT booked on the VAT accounts,
// entry by entry, account by account and in total, for one direction and period.

#include "store/invoice_repository.h"
#include "store/reports.h"

#include <QDate>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <functional>
#include <vector>

struct VatReconciliationResult {
    Report report;
    qint64 expected = 0;  // cents, over the entry rows whose expected VAT is stated
    qint64 actual = 0;    // cents, the booked movement of the checked accounts
    int drafts = 0;       // draft invoices dated in the period
    int missing = 0;      // invoice rows whose expected VAT cannot be stated
    int unexplained = 0;  // rows of entries that are no invoice's posting, reversal or credit note
    int rows = 0;         // invoice rows whose booked VAT differs from the expected
    int accounts = 0;     // checked accounts whose booked VAT differs from the expected
};

// Reads the books only (no SQL of its own, no transaction, nothing written). The period
// runs from `from` to `to`, both included; `extraAccounts` are checked besides "1400"
// (purchases) or "2200" (sales) and must be of the direction's account type.
VatReconciliationResult vatReconciliation(const InvoiceRepository &store, InvoiceDirection direction,
                                          const QDate &from, const QDate &to,
                                          const QStringList &extraAccounts);

// Both directions over one period, purchases first, each as vatReconciliation gives it,
// reading what they share once. Each report's rows go to `row` as they are made, in report
// order, and the reports keep none: the period review hashes them as they come.
using VatReportRows = std::function<void(InvoiceDirection direction, const ReportRow &row)>;
std::array<VatReconciliationResult, 2> vatReconciliations(const InvoiceRepository &store, const QDate &from,
                                                          const QDate &to, const QStringList &purchaseAccounts,
                                                          const QStringList &salesAccounts, const VatReportRows &row);
