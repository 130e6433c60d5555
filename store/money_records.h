#pragma once

// Records of cash and bank accounts and their movements.

#include "accounting/journal.h"

#include <QDate>
#include <QString>
#include <QtGlobal>
#include <vector>

// A cash or bank account: an Asset account of the chart with a row in cash_accounts.
struct CashAccount {
    QString code;
    QString name;   // the ledger account's name
    QString kind;   // "cash" or "bank"
    bool active = false;
};

// One account split of an expense or income movement, or of a recurring plan.
struct ExpenseAllocation {
    QString account;
    QString description; // at most 500 characters
    qint64 amount = 0;   // cents, at least 1
};

// A cash movement: an opening, an expense, an income, a transfer or the reversal of one.
struct CashTransaction {
    QString id;          // empty in a request: a new one is given
    QString kind;        // "opening", "expense", "income", "transfer" or "cash_reversal"
    QString account;     // the cash or bank account moved
    QString destination; // the counter account; for expense and income set by the rules
    QString reference;   // for a reversal the reason
    QString party;
    QString reversalOf;  // empty unless kind is "cash_reversal"
    QDate date = QDate::currentDate();
    qint64 amount = 0;   // negative only for an opening and its reversal
    // Read back: every line not on the account.
    std::vector<ExpenseAllocation> splits;
    std::vector<accounting::JournalLine> lines;
};

// One invoice's share of a settlement that pays several invoices of one party.
struct SettlementAllocation {
    QString invoiceId;
    qint64 amount = 0;
    qint64 expectedMovements = 0; // PaymentSummary::movements as the caller read it
};

// One movement of a cash or bank account, oldest first, with the balance after it.
struct RegisterRow {
    QString id;          // the journal's id; for a settlement group the group's id
    QString reference;
    QString description;
    QString invoiceId;   // empty for a settlement group
    QString kind;
    QDate date;
    qint64 amount = 0;   // signed: positive is money in
    qint64 balance = 0;
    bool matched = false;
    // The whole journal netted per account, in code order.
    std::vector<accounting::JournalLine> lines;
};
