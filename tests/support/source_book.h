#pragma once

// A small book with every source of the journal list, and a write of every kind to it: what
// the tests of the whole-book reads build on, each comparing what the store hands out after
// a write with what it reads afresh.

#include "store/invoice_repository.h"
#include "support/money_book.h"

#include <QDate>
#include <QString>
#include <functional>
#include <vector>

namespace testsupport {

// Invoices posted, paid, reversed and returned, goods moved, cash movements, a draft, and a
// cash entry another tool left unsealed, dated from 30 days before today.
struct SourceBook : MoneyBook {
    SourceBook();

    // A raw statement past the program; throws std::runtime_error when refused.
    void raw(const QString &statement);

    Warehouse main;
    Item product;
    InvoiceDraft purchase, sale, issued, plain, draft;
    QString issue, expense;
};

// One kind of write to a SourceBook, by the store, a second connection or another tool.
struct SourceWrite {
    const char *name;
    std::function<void(SourceBook &)> write;
};

const std::vector<SourceWrite> &sourceWrites();

} // namespace testsupport
