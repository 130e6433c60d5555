#pragma once

// Saved and posted invoices for the posting, payment and purchase VAT tests.

#include "store/invoice_repository.h"

#include <QString>
#include <stdexcept>
#include <vector>

namespace testsupport {

// One line: quantity in thousandths, unit price in cents, VAT in basis points.
accounting::InvoiceLine invoiceLine(qint64 quantity, qint64 unitPrice, qint64 vat);

// A new invoice saved through the store; the returned copy carries its id and revision.
InvoiceDraft savedInvoice(InvoiceRepository &store, InvoiceDirection direction, const QString &number,
                          const QDate &date, const std::vector<accounting::InvoiceLine> &lines);

// Receivable "1200", revenue "4000", VAT "2200".
SalesPostingOptions saleAccounts();

// "invalid_argument: <message>", "runtime_error: <message>", "overflow_error: <message>",
// or empty when the action succeeds: a failed case names both the type and the text.
template <typename Action>
QString refusal(Action &&action)
{
    try {
        action();
    } catch (const std::invalid_argument &e) {
        return QStringLiteral("invalid_argument: ") + QString::fromUtf8(e.what());
    } catch (const std::overflow_error &e) {
        return QStringLiteral("overflow_error: ") + QString::fromUtf8(e.what());
    } catch (const std::runtime_error &e) {
        return QStringLiteral("runtime_error: ") + QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace testsupport
