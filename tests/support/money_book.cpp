/*
 * Prepares invoices and cash movements in a temporary company file through the store, while sql()
 * reads the file through the company's raw connection.
 */
#include "support/money_book.h"

#include "support/posting_fixture.h"
#include "support/sql.h"

namespace testsupport {

// The store opens the path of company, so company must stay declared before store.
MoneyBook::MoneyBook() : store(company.path()) {}

InvoiceDraft MoneyBook::posted(InvoiceDirection direction, const QString &number, const QString &party,
                               qint64 total, const QDate &date, const QString &nipt)
{
    // A quantity of 1000 thousandths is one unit, so the unit price equals the total.
    return postSaved(store, savedInvoice(store, direction, number, party, nipt, date, {invoiceLine(1000, total, 0)}));
}

QString MoneyBook::cash(const QString &kind, const QDate &date, const QString &reference, qint64 amount,
                        const QString &other, const QString &account)
{
    CashTransaction request;
    request.kind = kind;
    request.account = account;
    request.reference = reference;
    request.date = date;
    request.amount = amount;
    // An expense or income carries one split over the full amount and leaves destination unset;
    // the other kinds do the opposite.
    if (kind == QLatin1String("expense") || kind == QLatin1String("income"))
        request.splits = {{other, QString(), amount}};
    else
        request.destination = other;
    return store.postCashTransaction(request);
}

QString MoneyBook::sql(const QString &query)
{
    return scalarText(company.raw(), query);
}

} // namespace testsupport
