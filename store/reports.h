#pragma once

// Records of reports: every report of the books is one Report value, shown in a table,
// printed and exported with the same content.

#include "store/invoice_records.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

class InvoiceRepository;

// One row of a report.
struct ReportRow {
    QStringList cells;  // one text per column; amounts already formatted
    bool total = false; // a total or subtotal row
    QString invoiceId;  // the invoice a double-click opens; empty for none
    QString account;    // the account a double-click opens; read only without an invoice
};

// A report as built from the books; an empty title means no report.
struct Report {
    QString title;
    QString subtitle;   // lines separated by a line feed
    QString note;       // printed under the table; may be empty
    QStringList columns;
    std::vector<ReportRow> rows;
    std::vector<int> numericColumns; // right-aligned amount columns, exempt from the CSV guard
    bool landscape = false;
    std::vector<int> columnWidths;   // percent per column; used on paper only with one per column
};

// The reports the browser offers, numbered as its list. The numbers are stored in the
// saved favourites: never renumber.
enum class ReportKind {
    TrialBalance = 0,
    ProfitAndLoss = 1,
    BalanceSheet = 2,
    CustomerStatement = 3,
    SupplierStatement = 4,
    ReceivablesAging = 5,
    PayablesAging = 6,
    PeriodComparison = 7,
    PurchaseWorksheet = 8,
    SalesWorksheet = 9,
    PurchaseVatReconciliation = 10,
    SalesVatReconciliation = 11,
};

// One counterparty of the browser's party list.
struct ReportParty {
    QString key;   // "nipt:<NIPT>" or "name:<folded name>", passed back as the report's party
    QString label; // the name as stored, and " (<NIPT>)" when the invoice has one
};

// The report builders read the books through the store only: no SQL, nothing written, a
// new Report each call. The company heading is the caller's to add.

// Every kind but PeriodComparison (refused, as is a number outside the list). `party` is
// a party key for the statements and agings, an extra VAT account for the reconciliations.
Report accountingReport(const InvoiceRepository &store, ReportKind kind, const QDate &from, const QDate &to,
                        const QString &party);

// The lines on one account dated from `from` to `to`; the dates are not checked.
Report accountActivityReport(const InvoiceRepository &store, const QString &account, const QDate &from,
                             const QDate &to);

// Income and expense accounts of two periods side by side; the second period is the one
// shown second (the browser's own dates), the first the one it is compared with.
Report periodComparisonReport(const InvoiceRepository &store, const QDate &secondFrom, const QDate &secondTo,
                              const QDate &firstFrom, const QDate &firstTo);

// One invoice, saved or not, as a printable document.
Report invoiceReport(const InvoiceDraft &invoice);

// The parties of the posted and reversed invoices of a direction, one per key, by label.
std::vector<ReportParty> reportParties(const InvoiceRepository &store, InvoiceDirection direction);
