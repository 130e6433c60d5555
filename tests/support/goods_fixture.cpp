/*
 * Builds the stock and invoice records a test starts from. Items and warehouses are saved first,
 * because invoice lines and stock requests carry their ids; invoices are then saved, posted and
 * loaded again. All of this goes through the repository except sealReversalByHand(), which writes
 * SQL straight to the company file to test the database's own rules.
 */
#include "support/goods_fixture.h"

#include "support/posting_fixture.h"
#include "support/sql.h"

namespace testsupport {

Item savedItem(InvoiceRepository &store, const QString &code, const QString &kind)
{
    // The id is not set here, yet itemLine() and stockRequest() read it, so callers must use the
    // returned item and not build their own.
    Item item;
    item.code = code;
    item.name = QStringLiteral("Artikulli ") + code;
    item.kind = kind;
    store.saveItem(item);
    return item;
}

Warehouse savedWarehouse(InvoiceRepository &store, const QString &code)
{
    Warehouse warehouse{QString(), code, QStringLiteral("Magazina ") + code};
    store.addWarehouse(warehouse);
    return warehouse;
}

accounting::InvoiceLine itemLine(const Item &item, qint64 quantity, qint64 unitPrice, qint64 vat)
{
    // Values are given by position and must follow the order of InvoiceLine's fields. A quantity
    // of 2500 at 1000 with VAT 2000 means 2.5 units at 10.00 with 20 %. The item's texts are
    // copied, so later changes to it do not reach the line.
    return accounting::InvoiceLine{item.code.toStdString(), item.name.toStdString(), item.unit.toStdString(),
                                   quantity, unitPrice, 0, vat, item.id.toStdString(), item.kind.toStdString()};
}

StockRequest stockRequest(int operation, const Item &item, const Warehouse &warehouse, qint64 quantity,
                          const QDate &date, const QString &reference)
{
    // Unit cost and destination keep their defaults; a caller making a receipt or a transfer sets
    // them on the result.
    StockRequest request;
    request.operation = operation;
    request.itemId = item.id;
    request.warehouseId = warehouse.id;
    request.reference = reference;
    request.date = date;
    request.quantity = quantity;
    return request;
}

void receiveStock(InvoiceRepository &store, const Item &item, const Warehouse &warehouse, qint64 quantity,
                  qint64 unitCost, const QDate &date)
{
    // Operation 1 is a receipt. A quantity of 3000 at a unit cost of 500 brings in 3 units at 5.00
    // each.
    StockRequest request = stockRequest(1, item, warehouse, quantity, date, QStringLiteral("Hyrje"));
    request.unitCost = unitCost;
    store.moveStock(request);
}

QStringList balanceTexts(const std::vector<StockBalance> &balances)
{
    QStringList out;
    // Quantity and value stay in stored units: 3000 and 1500 for item P give "P@Magazina M
    // 3000/1500".
    for (const StockBalance &b : balances)
        out << QStringLiteral("%1@%2 %3/%4").arg(b.itemCode, b.warehouseName).arg(b.quantity).arg(b.value);
    return out;
}

InvoiceDraft goodsPurchase(InvoiceRepository &store, const QString &number, const QDate &date,
                               const std::vector<accounting::InvoiceLine> &lines, bool recoverVat)
{
    InvoiceDraft invoice = savedInvoice(store, InvoiceDirection::Purchase, number, date, lines);
    PostingOptions options;
    options.costAccount = QStringLiteral("1300");
    options.recoverVat = recoverVat;
    store.postInvoice(invoice, options);
    // Loaded again so that the test sees the invoice as stored after posting, not the draft from
    // before it.
    return store.load(invoice.id);
}

InvoiceDraft goodsSale(InvoiceRepository &store, const QString &number, const QDate &date,
                        const std::vector<accounting::InvoiceLine> &lines)
{
    InvoiceDraft invoice = savedInvoice(store, InvoiceDirection::Sale, number, date, lines);
    store.postSale(invoice, saleAccounts());
    return store.load(invoice.id);
}

QString sealReversalByHand(TempCompany &company, const QString &invoiceId, const QDate &date)
{
    // Looks for a sealed entry of kind "purchase", so the invoice must be a posted purchase, not a
    // sale.
    const QString posting = scalarText(company.raw(), QStringLiteral(
        "SELECT id FROM journal_entries WHERE invoice_id='%1' AND kind='purchase' AND sealed=1").arg(invoiceId));
    const QString entry = QStringLiteral("hand-reversal");
    // The entry goes in before the lines that name it, and is not marked sealed yet. Each line
    // swaps its sides: a debit of 12000 on "1300" becomes a credit of 12000 on "1300".
    const QStringList attempt = {
        QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind,reversal_of) "
                       "VALUES('%1','%2','%3','Stornim me dorë','reversal','%4')")
            .arg(entry, invoiceId, date.toString(Qt::ISODate), posting),
        QStringLiteral("INSERT INTO journal_lines(entry_id,position,account,debit,credit) "
                       "SELECT '%1',position,account,credit,debit FROM journal_lines WHERE entry_id='%2'")
            .arg(entry, posting),
    };
    for (const QString &statement : attempt) {
        const QString error = company.exec(statement);
        // The prefix keeps a failed insert apart from a refusal to seal, which is returned as the
        // database worded it.
        if (!error.isEmpty())
            return QStringLiteral("could not write the reversal: ") + error;
    }
    // Sealing is a separate step because its outcome is what the caller wants to know.
    const QString refusal = company.exec(QStringLiteral("UPDATE journal_entries SET sealed=1 WHERE id='%1'").arg(entry));
    if (!refusal.isEmpty()) {
        // Lines go before the entry they refer to. `refusal` was stored earlier, so these
        // statements cannot replace it.
        company.exec(QStringLiteral("DELETE FROM journal_lines WHERE entry_id='%1'").arg(entry));
        company.exec(QStringLiteral("DELETE FROM journal_entries WHERE id='%1'").arg(entry));
    }
    return refusal;
}

} // namespace testsupport
