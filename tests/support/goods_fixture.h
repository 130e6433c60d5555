#pragma once

// Catalogue items, warehouses and posted invoices with goods, made through the store, for
// the stock, return and journal tests.

#include "store/invoice_repository.h"
#include "support/temp_company.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace testsupport {

// An active item with unit "copë", named "Artikulli <code>"; a product unless a kind is given.
Item savedItem(InvoiceRepository &store, const QString &code,
               const QString &kind = QStringLiteral("Produkt"));

Warehouse savedWarehouse(InvoiceRepository &store, const QString &code);

// A line chosen from the catalogue: quantity in thousandths, unit price in cents, VAT in
// basis points.
accounting::InvoiceLine itemLine(const Item &item, qint64 quantity, qint64 unitPrice, qint64 vat);

// A manual movement (0 opening, 1 receipt, 2 issue, 3 transfer) of `quantity` thousandths,
// at no unit cost and without destination until they are set.
StockRequest stockRequest(int operation, const Item &item, const Warehouse &warehouse, qint64 quantity,
                          const QDate &date, const QString &reference = QStringLiteral("Lëvizje"));

// A manual receipt of `quantity` thousandths at `unitCost` cents a unit, referenced "Hyrje".
void receiveStock(InvoiceRepository &store, const Item &item, const Warehouse &warehouse, qint64 quantity,
                  qint64 unitCost, const QDate &date);

// The balances as "<item code>@<warehouse name> <quantity>/<value>", in their order.
QStringList balanceTexts(const std::vector<StockBalance> &balances);

// A company file of its own with warehouse "M" and product "P"; a test takes them apart as
// `auto &[file, store, warehouse, product] = shop;`.
struct Shop {
    TempCompany company;
    InvoiceRepository store{company.path()};
    Warehouse main = savedWarehouse(store, QStringLiteral("M"));
    Item product = savedItem(store, QStringLiteral("P"));
};

// A purchase saved and posted with its cost on "1300"; its VAT recovered on "1400" or
// kept on the cost.
InvoiceDraft goodsPurchase(InvoiceRepository &store, const QString &number, const QDate &date,
                               const std::vector<accounting::InvoiceLine> &lines, bool recoverVat);

// A sale saved and posted on "1200", "4000" and "2200".
InvoiceDraft goodsSale(InvoiceRepository &store, const QString &number, const QDate &date,
                        const std::vector<accounting::InvoiceLine> &lines);

// Writes a reversal of the invoice's sealed posting past the store's checks and seals it
// there, so that the database's own guards judge it. Returns the refusal, after taking the
// attempt away again; empty when the seal passed, and the reversal then stays.
QString sealReversalByHand(TempCompany &company, const QString &invoiceId, const QDate &date);

} // namespace testsupport
