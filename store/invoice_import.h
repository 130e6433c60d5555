#pragma once

// The portal book reader and the completion rule of the import, outside the store class.

#include "store/invoice_import_records.h"

#include <QByteArray>
#include <QString>

// Reads a SelfCare purchase or sales book; only the last component of `path` is used.
// File-level faults throw std::invalid_argument; faults of single invoices fill
// InvoiceImportRow::errors.
InvoiceImportBatch parseSelfCareCsv(const QByteArray &bytes, const QString &path,
                                    const QString &companyNipt, bool decimalComma);

// Throws std::invalid_argument unless the completed draft may be imported for the row: the
// book's identity unchanged, lines that give the book's net, VAT and total to the cent.
void validateImportCompletion(const InvoiceImportRow &row, const InvoiceDraft &draft);
