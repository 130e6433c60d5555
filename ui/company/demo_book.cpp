/*
 * Builds the demonstration company in one pass: partners, catalogue, warehouses, stock, posted
 * purchases, two sales, bank lines, an opening balance, a rent schedule and the company profile.
 * Small helpers return plain records, and the seeding function hands them to the store. The order
 * matters, because later steps use ids that earlier store calls leave in the records or return in
 * listings: stock needs warehouses and items, payments need saved invoices, and a bank line is
 * matched to a recorded receipt. One draft, `shown`, is the template from which the main purchase
 * and the sales are copied.
 */
#include "ui/company/demo_book.h"

#include <string>

namespace {

// A reserved example domain: the address can never reach anyone.
const QString contactAddress = QStringLiteral("kontakt@example.com");

// Fields that are not passed here, such as nipt and address, keep their defaults; the caller fills
// them in afterwards where it wants them.
Supplier party(const QString &code, const QString &name, const QString &city, int paymentDays)
{
    Supplier record;
    record.code = code;
    record.name = name;
    record.city = city;
    record.paymentDays = paymentDays;
    return record;
}

Item item(const QString &code, const QString &name, const QString &barcode, const QString &unit,
          const QString &category, const QString &kind, qint64 purchasePrice, qint64 salePrice)
{
    Item record;
    record.code = code;
    record.name = name;
    record.barcode = barcode;
    record.unit = unit;
    record.category = category;
    record.kind = kind;
    record.purchasePrice = purchasePrice;
    record.salePrice = salePrice;
    // The same value that line() gives an invoice line, so a hand-written line and its catalogue
    // item agree; change the two together.
    record.vat = 2000;
    record.active = true;
    return record;
}

accounting::InvoiceLine line(const char *code, const char *description, const char *unit, long long quantity,
                             long long unitPrice, long long discount)
{
    // Filled by position, so the order has to follow InvoiceLine's fields. The last two, item id
    // and item kind, stay empty here; linkToCatalogue() fills them in for the sales lines.
    return accounting::InvoiceLine{code, description, unit, quantity, unitPrice, discount, 2000, {}, {}};
}

BankLine bankLine(const QString &reference, const QString &description, qint64 amount)
{
    BankLine record;
    record.reference = reference;
    record.date = QDate::currentDate();
    record.description = description;
    record.amount = amount;
    record.account = QStringLiteral("1100");
    return record;
}

// Stock of every product in M-01 (ART-001 through a posted, received purchase), then a
// part of it moved to M-02.
void seedStock(InvoiceRepository &store, const Supplier &supplier, const Warehouse &main, const Warehouse &reserve)
{
    for (const Item &product : store.items(QString(), false)) {
        if (product.kind != QLatin1String("Produkt"))
            continue;
        // Filled before the branch because the transfer below reuses the item, source warehouse
        // and date, even for ART-001, whose goods arrive through an invoice instead of this
        // request.
        StockRequest request;
        request.operation = 0;
        request.itemId = product.id;
        request.warehouseId = main.id;
        request.reference = QStringLiteral("Gjendje demonstrimi");
        request.date = QDate::currentDate();
        request.quantity = 24000;
        request.unitCost = product.purchasePrice;
        if (product.code == QLatin1String("ART-001")) {
            InvoiceDraft purchase;
            purchase.number = QStringLiteral("BL-DEMO-STOK");
            purchase.supplier = supplier.name;
            purchase.nipt = supplier.nipt;
            purchase.lines = {accounting::InvoiceLine{product.code.toStdString(), product.name.toStdString(),
                                                      product.unit.toStdString(), 24000, product.purchasePrice, 0,
                                                      product.vat, product.id.toStdString(), "Produkt"}};
            // save() comes first: posting and receiving below work on the id that it leaves in the
            // draft.
            store.save(purchase, InvoiceDuplicateDecision());
            PostingOptions options;
            options.costAccount = QStringLiteral("1300");
            options.payableAccount = QStringLiteral("2100");
            options.vatAccount = QStringLiteral("1400");
            options.recoverVat = true;
            store.postInvoice(purchase, options);
            store.fulfillInvoice(purchase.id, main.id, purchase.date);
        } else {
            store.moveStock(request);
        }
        // From here the same request describes the transfer, with a destination added. 24000 came
        // in and 6000 move on, so M-01 keeps 18000 and M-02 gets 6000 of the product.
        request.operation = 3;
        request.destinationId = reserve.id;
        request.reference = QStringLiteral("Transferim demonstrimi");
        request.quantity = 6000;
        store.moveStock(request);
    }
}

// The sales lines take their catalogue item by code.
void linkToCatalogue(InvoiceRepository &store, InvoiceDraft &invoice)
{
    // Stops at the first item with the same code. A line whose code is not in the catalogue keeps
    // its empty item id and kind, without an error.
    for (accounting::InvoiceLine &entry : invoice.lines) {
        for (const Item &candidate : store.items(QString(), false)) {
            if (candidate.code.toStdString() == entry.code) {
                entry.itemId = candidate.id.toStdString();
                entry.itemKind = candidate.kind.toStdString();
                break;
            }
        }
    }
}

} // namespace

InvoiceDraft seedDemonstrationBook(InvoiceRepository &store, bool sales)
{
    Supplier supplier = party(QStringLiteral("F-001"), QStringLiteral("Furnitor demonstrues sh.p.k."),
                              QStringLiteral("Tiranë"), 30);
    supplier.nipt = QStringLiteral("DEMO");
    supplier.address = QStringLiteral("Rruga e demonstrimit");
    supplier.phone = QStringLiteral("+355 00 000 0000");
    supplier.email = contactAddress;
    // The flag chooses the partner side: false for the two suppliers, true for the customer
    // further down.
    store.saveSupplier(supplier, false);
    Supplier office = party(QStringLiteral("F-002"), QStringLiteral("Materiale zyre — demonstrim"),
                            QStringLiteral("Durrës"), 15);
    store.saveSupplier(office, false);

    for (Item record : {
             item(QStringLiteral("ART-001"), QStringLiteral("Letër A4, 80 g/m²"), QStringLiteral("0001234567890"),
                  QStringLiteral("pako"), QStringLiteral("Materiale zyre"), QStringLiteral("Produkt"), 45000, 55000),
             item(QStringLiteral("ART-002"), QStringLiteral("Bojë për printer"), QStringLiteral("0001234567891"),
                  QStringLiteral("copë"), QStringLiteral("Materiale zyre"), QStringLiteral("Produkt"), 320000, 390000),
             item(QStringLiteral("ART-003"), QStringLiteral("Dosje arkivimi"), QStringLiteral("0001234567892"),
                  QStringLiteral("copë"), QStringLiteral("Arkivim"), QStringLiteral("Produkt"), 18000, 24000),
             item(QStringLiteral("SH-001"), QStringLiteral("Mirëmbajtje teknike"), QString(), QStringLiteral("orë"),
                  QStringLiteral("Shërbime"), QStringLiteral("Shërbim"), 250000, 350000),
         })
        store.saveItem(record);

    // The id starts empty. addWarehouse() has to run before seedStock(), which reads the ids from
    // these same two objects.
    Warehouse main{QString(), QStringLiteral("M-01"), QStringLiteral("Magazina qendrore")};
    store.addWarehouse(main);
    Warehouse reserve{QString(), QStringLiteral("M-02"), QStringLiteral("Magazina rezervë")};
    store.addWarehouse(reserve);

    seedStock(store, supplier, main, reserve);

    // The purchase shown first; it is never saved here.
    InvoiceDraft shown;
    shown.number = QStringLiteral("BL-2026-001");
    shown.supplier = QStringLiteral("Furnitor demonstrues sh.p.k.");
    shown.nipt = QStringLiteral("DEMO");
    shown.address = QStringLiteral("Tiranë");
    shown.payment = QStringLiteral("Transfertë bankare");
    shown.notes = QStringLiteral("Të dhëna demonstrimi për pamjen e parë.");
    shown.lines = {line("ART-001", "Letër A4, 80 g/m²", "pako", 10000, 45000, 0),
                   line("ART-002", "Bojë për printer", "copë", 2000, 320000, 500),
                   line("ART-003", "Dosje arkivimi", "copë", 25000, 18000, 0)};

    // A copy is saved, so `shown` gets no id and can still be returned as an unsaved purchase.
    InvoiceDraft posted = shown;
    posted.number = QStringLiteral("BL-DEMO-POST");
    store.save(posted, InvoiceDuplicateDecision());
    PostingOptions options;
    options.recoverVat = true;
    store.postInvoice(posted, options);
    // The 500000 paid here comes back with a minus sign in bank line BANK-DEMO-01.
    store.recordPayment(posted.id, 500000, QStringLiteral("1100"), posted.date,
                        QStringLiteral("Transfertë demonstrimi"), 0);

    Supplier customer = party(QStringLiteral("K-001"), QStringLiteral("Studio demonstrimi"),
                              QStringLiteral("Tiranë"), 15);
    store.saveSupplier(customer, true);

    // Starts from the unsaved `shown`, not from `posted`, which already has an id. What belongs to
    // the supplier is then replaced or cleared, while payment and notes carry over.
    InvoiceDraft draftSale = shown;
    draftSale.direction = InvoiceDirection::Sale;
    draftSale.number = QStringLiteral("SH-DEMO-01");
    draftSale.supplier = customer.name;
    draftSale.nipt.clear();
    draftSale.address = customer.city;
    // The invoice date plus the customer's 15 days: an invoice of 1 March falls due on 16 March.
    draftSale.dueDate = draftSale.date.addDays(customer.paymentDays);
    draftSale.lines = {line("ART-001", "Letër A4, 80 g/m²", "pako", 10000, 55000, 0),
                       line("SH-001", "Mirëmbajtje teknike", "orë", 2000, 350000, 0)};
    linkToCatalogue(store, draftSale);
    store.save(draftSale, InvoiceDuplicateDecision());

    InvoiceDraft postedSale = draftSale;
    // The copy comes from a saved draft. With its id and revision kept, save() would be handed the
    // identity of SH-DEMO-01 under a new number.
    postedSale.id.clear();
    postedSale.revision = 0;
    postedSale.number = QStringLiteral("SH-DEMO-02");
    store.save(postedSale, InvoiceDuplicateDecision());
    store.postSale(postedSale, SalesPostingOptions{QStringLiteral("1200"), QStringLiteral("4000"),
                                                   QStringLiteral("2200")});
    // The goods leave the first warehouse the store lists, so the listing order matters:
    // seedStock() left 18000 of ART-001 in M-01, enough for the 10000 sold, but 6000 in M-02.
    store.fulfillInvoice(postedSale.id, store.warehouses().front().id, postedSale.date);
    store.recordReceipt(postedSale.id, 500000, QStringLiteral("1100"), postedSale.date,
                        QStringLiteral("Arkëtim demonstrimi"), 0);

    if (sales)
        shown = draftSale;

    store.importBankStatement({bankLine(QStringLiteral("BANK-DEMO-01"), QStringLiteral("Transfertë furnitori"), -500000),
                               bankLine(QStringLiteral("BANK-DEMO-02"), QStringLiteral("Arkëtim klienti"), 500000),
                               bankLine(QStringLiteral("BANK-DEMO-03"), QStringLiteral("Komision bankar"), -2500)});
    // In a freshly seeded store there is one receipt, so the first payment marked as a sale is the
    // 500000 recorded above. The other two bank lines stay unmatched.
    for (const Payment &payment : store.payments(QString())) {
        if (payment.sale) {
            store.matchBankLine(QStringLiteral("BANK-DEMO-02"), payment.id);
            break;
        }
    }

    CashTransaction opening;
    opening.kind = QStringLiteral("opening");
    opening.account = QStringLiteral("1100");
    opening.destination = QStringLiteral("3000");
    opening.reference = QStringLiteral("Hapje demonstrimi");
    // Dated 30 days back, so the opening balance stands before the bank lines, which carry today's
    // date.
    opening.date = QDate::currentDate().addDays(-30);
    opening.amount = 10000000;
    store.postCashTransaction(opening);

    RecurringSchedule rent;
    rent.party = QStringLiteral("Qiraja e zyrës");
    rent.account = QStringLiteral("1100");
    rent.method = QStringLiteral("Transfertë bankare");
    rent.firstDate = QDate::currentDate().addDays(7);
    rent.months = 1;
    rent.receipt = false;
    rent.estimated = false;
    rent.active = true;
    rent.amount = 2500000;
    // One allocation carries the schedule's full 2500000; changing one of the two amounts calls
    // for the same change in the other.
    rent.allocations = {ExpenseAllocation{QStringLiteral("6000"), QStringLiteral("Qira mujore"), 2500000}};
    store.saveSchedule(rent);

    CompanyProfile profile;
    profile.name = QStringLiteral("Studio Demonstrimi sh.p.k.");
    profile.taxId = QStringLiteral("DEMO");
    profile.address = QStringLiteral("Tiranë");
    profile.email = contactAddress;
    store.saveCompanyProfile(profile);
    return shown;
}
