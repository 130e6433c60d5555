#pragma once

// Journals and register rows as short texts, so one comparison shows a whole list.

#include "store/invoice_repository.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace testsupport {

// "account debit/credit" per line, joined by ", ".
QString linesText(const std::vector<accounting::JournalLine> &lines);

// One text per row: date, id, 'reference', "description", inv=invoice, kind, amount,
// balance, matched or open, and [lines].
QStringList registerText(const std::vector<RegisterRow> &rows);

} // namespace testsupport
