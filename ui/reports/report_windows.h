#pragma once

// The report windows: the report browser, the printable invoice and the VAT reconciliation
// with its drill-down. Their tables and exports are the kit's (ui/kit/report_view.h).

#include "store/invoice_repository.h"
#include "store/reports.h"

#include <QDate>
#include <QStringList>
#include <functional>

class QWidget;

// One invoice as a printable report under the company heading, with the export and print
// buttons. Returns when the window is closed; what the builder throws reaches the caller.
void showInvoicePrint(const InvoiceDraft &invoice, const CompanyProfile &profile, QWidget *parent);

// The VAT reconciliation of a direction from 0001-01-01 through `cutoff`, with the extra
// accounts passed on unchanged, under the company heading: the report that
// showVatReconciliation shows, built where the caller runs its long work. It throws what
// the reconciliation throws.
Report vatReconciliationReport(const InvoiceRepository &repository, InvoiceDirection direction, const QDate &cutoff,
                               const QStringList &extraAccounts);
// Shows that report; its rows open their invoice or their account's activity over the
// same dates.
void showVatReconciliation(InvoiceRepository &repository, const Report &report, const QDate &cutoff, QWidget *parent);

// The report browser: every report kind with its dates, party or VAT account and
// comparison period, quick periods and named favourites kept in the user's settings; rows
// open their invoice or their account's activity. Reads the books only.
void showReports(InvoiceRepository &repository, QWidget *parent);

// The day the browser counts its first dates and quick periods from; tests put a fixed day
// in place. An empty function puts the system date back; the one replaced is returned.
using ReportToday = std::function<QDate()>;
ReportToday setReportToday(ReportToday today);
