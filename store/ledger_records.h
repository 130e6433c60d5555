#pragma once

// Records of the ledger and the chart of accounts.

#include <QString>

// One account of the chart; type is "Asset", "Liability", "Equity", "Income" or "Expense".
struct Account {
    QString code;
    QString name;
    QString type;
};
