#pragma once

// Records of the journal list and the trial balance.

#include "accounting/journal.h"

#include <QDate>
#include <QString>
#include <QtGlobal>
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

// Where a reading of the journal list page by page stands (InvoiceRepository::journalPage).
// It reads the rows the book held when it began, and goes on after the last entry it gave.
struct JournalCursor {
    bool started = false;
    bool ended = false;
    // The last rowid of each source's table when the reading began: sealed entries,
    // payments, stock events, cash entries, returns.
    qint64 limits[5] = {0, 0, 0, 0, 0};
    // The last entry given: its date, its source (as above; -1 before the first) and its
    // place among that source's rows of the date.
    QString date;
    int source = -1;
    QString text;  // the creation time of an entry or a payment, the id of a cash entry
    qint64 row = 0; // the rowid
    int part = 0;   // of a return: 0 its credit note, 1 its cost
};

// What the general ledger shows beside the pages of the list: how many entries journals()
// lists, and the trial balance over them.
struct JournalSummary {
    qint64 entries = 0;
    std::vector<AccountBalance> balances;
};
