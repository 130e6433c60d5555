#pragma once

// Records of the journal list and the trial balance.

#include "accounting/journal.h"

#include <QDate>
#include <QString>
#include <vector>

// One journal as listed: a sealed posting or reversal, or one derived at read time from a
// payment row, a sale's stock event, a cash entry or a return.
struct JournalEntry {
    QString id;            // of the row it comes from
    QString invoiceId;     // empty for cash entries
    QString description;
    QString kind;          // "purchase", "sale", "reversal", "payment", "receipt", "cogs", ...
    QString reversalOf;    // in the id space of its own source; empty when it reverses nothing
    QString invoiceNumber; // for cash entries their reference
    QDate date;
    std::vector<accounting::JournalLine> lines;
};

// One trial-balance row: an account with its debit and credit turnovers over all journals.
struct AccountBalance {
    QString code;
    QString name;
    QString type;
    long long debit = 0;
    long long credit = 0;
};
