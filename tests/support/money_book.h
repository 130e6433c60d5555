#pragma once

// A company file for the money windows' tests: posted invoices and cash movements written
// through the store, and raw reads of what the windows wrote.

#include "store/invoice_repository.h"
#include "support/temp_company.h"

#include <QDate>
#include <QString>

namespace testsupport {

struct MoneyBook {
    MoneyBook();

    // A posted invoice of one VAT-free line of the given total, dated `date`.
    InvoiceDraft posted(InvoiceDirection direction, const QString &number, const QString &party, qint64 total,
                        const QDate &date, const QString &nipt = QString());

    // A cash movement of the account; `other` is the split account of an expense or an
    // income, else the counter account. Returns its id.
    QString cash(const QString &kind, const QDate &date, const QString &reference, qint64 amount,
                 const QString &other, const QString &account = QStringLiteral("1100"));

    // The first value of a raw query on the file (see scalarText).
    QString sql(const QString &query);

    TempCompany company;
    InvoiceRepository store;
};

} // namespace testsupport
