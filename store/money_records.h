#pragma once

// Records of cash and bank accounts and their movements.

#include <QString>

// A cash or bank account: an Asset account of the chart with a row in cash_accounts.
struct CashAccount {
    QString code;
    QString name;   // the ledger account's name
    QString kind;   // "cash" or "bank"
    bool active = false;
};
