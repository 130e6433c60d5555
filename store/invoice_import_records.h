#pragma once

// Records of the portal book import: a read book, one invoice of it, and one completed
// invoice chosen for import.

#include "store/invoice_records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// One invoice of a portal book, with everything wrong with it.
struct InvoiceImportRow {
    int line = 0;              // the physical line its record starts on
    InvoiceDraft draft;        // identity and references, no lines
    accounting::Totals source{}; // net, VAT and total as the book writes them
    QStringList errors;        // empty: the row can be completed and imported
};

// A portal book as read; a default batch stands for nothing read.
struct InvoiceImportBatch {
    QByteArray bytes;     // exactly as read, byte-order mark included
    QString fileName;     // the last component of the path given
    QString companyNipt;  // trimmed
    QString sha256;       // of bytes
    bool decimalComma = false;
    InvoiceDirection direction = InvoiceDirection::Purchase;
    std::vector<InvoiceImportRow> rows;
};

// One row chosen for import, completed by the user.
struct InvoiceImportSelection {
    int row = -1; // index into InvoiceImportBatch::rows
    InvoiceDraft draft;
    InvoiceDuplicateDecision decision;
};
