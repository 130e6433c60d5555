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

// An invoice still open on a date, with the amount left to pay or to receive.
struct DueItem {
    QString invoiceId;
    QString number;
    QString supplier;   // the counterparty in either direction
    QDate dueDate;
    qint64 outstanding = 0; // cents, above 0
    bool sale = false;      // money to come in
};

// A payment to make or a receipt to expect every so many months.
struct RecurringSchedule {
    QString id; // empty until the first save
    QString party;
    QString account = QStringLiteral("1100");
    QString method;
    QString note;
    QDate firstDate = QDate::currentDate();
    QDate endDate;  // null: no end
    int months = 1; // 1 to 120
    bool receipt = false;
    bool estimated = false;
    bool active = true;
    qint64 amount = 0;
    qint64 revision = 0; // 0 until saved, then one more per save
    // Optional split over Income (receipt) or Expense (payment) accounts.
    std::vector<ExpenseAllocation> allocations;
};

// One open date of a plan.
struct ScheduleOccurrence {
    RecurringSchedule schedule;
    QDate date;
};

// One handled date of a plan: linked to an invoice, or skipped (empty invoice id).
struct ScheduleResolution {
    QString scheduleId;
    QString invoiceId;
    QDate date;
};

// One row of the cash-flow forecast; the first row is the opening balance.
struct ForecastMovement {
    QDate date;
    QString label;
    QString sourceId;   // register row, invoice or plan; empty for the opening
    QString account;    // empty for the opening
    qint64 amount = 0;  // signed: positive is money in
    qint64 balance = 0; // of all the accounts chosen, after this row
    bool projected = false;
};
