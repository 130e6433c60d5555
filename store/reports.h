#pragma once

// Records of reports: every report of the books is one Report value, shown in a table,
// printed and exported with the same content.

#include <QString>
#include <QStringList>
#include <vector>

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
