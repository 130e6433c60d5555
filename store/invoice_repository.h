#pragma once

// The store of one company file. Every store operation of every subject is a method of
// InvoiceRepository; the records each subject reads and writes are declared beside it
// in this header, subject by subject.

#include "accounting/invoice.h"
#include "accounting/journal.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

enum class InvoiceDirection { Purchase = 0, Sale = 1 };

// ---- Records: ledger and chart of accounts ----

// One account of the chart; type is "Asset", "Liability", "Equity", "Income" or "Expense".
struct Account {
    QString code;
    QString name;
    QString type;
};

// ---- Records: invoice drafts and fiscal references ----

// ---- Records: parties, items and company ----

// ---- Records: posting, payments and purchase VAT ----

// ---- Records: cash, bank and planning ----

// ---- Records: inventory and returns ----

// ---- Records: journal list ----

class InvoiceRepository {
public:
    explicit InvoiceRepository(const QString &path);
    ~InvoiceRepository();
    InvoiceRepository(const InvoiceRepository &) = delete;
    InvoiceRepository &operator=(const InvoiceRepository &) = delete;

    // ---- Ledger and chart of accounts ----
    void addAccount(const Account &account);
    std::vector<Account> accounts() const;

    // ---- Invoice drafts and fiscal references ----

    // ---- Suppliers and customers ----

    // ---- Item catalogue ----

    // ---- Company profile ----

    // ---- Posting, reversal and purchase VAT ----

    // ---- Payments and receipts ----

    // ---- Cash and bank accounts, bank statements ----

    // ---- Inventory and returns ----

    // ---- Journal list and trial balance ----

private:
    // The schema initializers, run by the constructor in a fixed order.
    void initializeLedgerSchema();

    QSqlDatabase db;
};

// ---- Verifiers of a copy ----
