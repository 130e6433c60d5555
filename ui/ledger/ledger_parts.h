#pragma once

// What the ledger's windows share (the general ledger, the purchase VAT review, the
// posting and reversal dialogs): their tables, word-wrapped labels, the Albanian names of
// account types, and a journal's lines as table rows.

#include "store/invoice_repository.h"

#include <QString>
#include <QStringList>
#include <vector>

class QLabel;
class QTableWidget;

namespace ledger {

// A read-only table with the ledger's 48 px rows (widgets::table).
QTableWidget *table(const QStringList &headers, const char *name);

// A plain-text label that wraps; "muted" unless named otherwise.
QLabel *label(const QString &text, const char *name = "muted");

// "Asset" -> "Aktiv" and the other stored types; any other text as it is.
QString typeName(const QString &type);

// One row per line: the account code with its name from the chart (code alone when the
// chart lacks it), the debit and the credit.
void journalRows(QTableWidget *table, const std::vector<accounting::JournalLine> &lines,
                 const std::vector<Account> &chart);

} // namespace ledger
