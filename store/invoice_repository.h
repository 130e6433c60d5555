#pragma once

// The store of one company file. Every store operation of every subject is a method of
// InvoiceRepository, grouped below by subject; each subject's records live in their own
// header beside its source file (store/<subject>_records.h), all included here.

#include "store/bank_records.h"
#include "store/company_records.h"
#include "store/inventory_records.h"
#include "store/invoice_records.h"
#include "store/item_records.h"
#include "store/journal_records.h"
#include "store/ledger_records.h"
#include "store/money_records.h"
#include "store/party_records.h"
#include "store/payment_records.h"
#include "store/purchase_vat_records.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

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
    // With ownTransaction false the save runs inside the caller's transaction and leaves
    // the draft untouched: the caller applies markDraftSaved after its own commit.
    QString saveDraft(InvoiceDraft &draft, const InvoiceDuplicateDecision &decision,
                      bool ownTransaction);
    QString save(InvoiceDraft &draft, const InvoiceDuplicateDecision &decision);
    static void markDraftSaved(InvoiceDraft &draft, const QString &id);
    InvoiceDraft load(const QString &id) const;
    std::vector<DraftSummary> list() const;
    // A list read with the mark taken just before it is brought up to date with the
    // changes after that mark, instead of being read again.
    InvoiceListMark listMark() const;
    InvoiceListChanges listChanges(const InvoiceListMark &since) const;
    void validateExternalInvoice(const InvoiceDraft &draft) const;
    InvoiceDuplicateCheck checkInvoiceDuplicates(const InvoiceDraft &draft) const;

    // ---- Suppliers and customers ----
    // `customers` chooses the register: true for customers, false for suppliers.
    QString saveSupplier(Supplier &party, bool customers);
    Supplier supplierById(const QString &id, bool customers) const;
    std::vector<Supplier> suppliers(const QString &filter, bool customers) const;

    // ---- Item catalogue ----
    QString saveItem(Item &item);
    Item itemById(const QString &id) const;
    std::vector<Item> items(const QString &filter, bool includeInactive) const;

    // ---- Company profile ----
    CompanyProfile companyProfile() const;
    void saveCompanyProfile(const CompanyProfile &profile);

    // ---- Posting, reversal and purchase VAT ----
    QString postInvoice(const InvoiceDraft &invoice, const PostingOptions &options);
    QString postSale(const InvoiceDraft &invoice, const SalesPostingOptions &options);
    QString reverseInvoice(const QString &invoiceId, const QDate &date, const QString &reason);
    // Runs inside the posting's transaction, before the entry is sealed.
    void savePurchaseVatReview(const QString &entryId, const PurchaseVatReview &review);
    std::optional<PurchaseVatReview> purchaseVatReview(const QString &invoiceId) const;
    void verifyPurchaseVatReviews() const;

    // ---- Payments and receipts ----
    // An empty id lists every invoice's rows; newest first.
    std::vector<Payment> payments(const QString &invoiceId) const;
    PaymentSummary paymentSummary(const QString &invoiceId) const;
    // expectedMovements is PaymentSummary::movements as read before asking the user.
    QString recordPayment(const QString &invoiceId, qint64 amount, const QString &cashAccount,
                          const QDate &date, const QString &reference, qint64 expectedMovements);
    QString recordReceipt(const QString &invoiceId, qint64 amount, const QString &cashAccount,
                          const QDate &date, const QString &reference, qint64 expectedMovements);
    QString recordSettlement(const QString &invoiceId, qint64 amount, const QString &cashAccount,
                             const QDate &date, const QString &reference, qint64 expectedMovements,
                             InvoiceDirection direction);
    QString reversePayment(const QString &paymentId, const QDate &date, const QString &reason);

    // ---- Cash and bank accounts, bank statements ----
    std::vector<CashAccount> cashAccounts(bool includeInactive) const;
    void saveCashAccount(const CashAccount &account);
    std::vector<BankLine> bankStatement() const;
    int importBankStatement(const std::vector<BankLine> &lines);

    // ---- Inventory and returns ----
    void addWarehouse(Warehouse &warehouse);
    std::vector<Warehouse> warehouses() const;
    std::vector<StockBalance> stockBalances() const;
    std::vector<StockMovement> stockMovements() const;
    void moveStock(const StockRequest &request);
    // A posted purchase receives, a posted sale issues all its products; the event's id.
    QString fulfillInvoice(const QString &invoiceId, const QString &warehouseId, const QDate &date);
    void reverseInvoiceStock(const QString &eventId, const QDate &date);
    // An empty id reads every invoice; newest first.
    std::vector<InvoiceStockEvent> invoiceStockEvents(const QString &invoiceId) const;
    QString recordReturn(const QString &invoiceId, const QDate &date, const QString &reason,
                         const std::vector<ReturnLine> &lines);
    std::vector<InvoiceReturn> invoiceReturns(const QString &invoiceId) const;
    // The quantity returned so far of each invoice line, by position.
    std::vector<long long> returnedQuantities(const QString &invoiceId) const;

    // ---- Journal list and trial balance ----
    // Every journal of the books, newest date first; built from the database on each call.
    std::vector<JournalEntry> journals() const;
    // One row per account of the chart, in code order, with its turnovers over journals().
    std::vector<AccountBalance> trialBalance() const;
    // The sealed cash entries as journals, by date and then id (part of journals()).
    std::vector<JournalEntry> cashJournals() const;
    // The credit notes and return costs of every return, in the order of the returns
    // (part of journals()).
    std::vector<JournalEntry> returnJournals() const;

private:
    // The schema initializers, run by the constructor in a fixed order.
    void initializeLedgerSchema();
    void initializeMoneySchema();
    void initializePaymentSchema();
    void initializeInventorySchema();
    void initializeReturnSchema();
    void initializeBankSchema();
    void initializeCompanySchema();
    void initializeExternalInvoiceSchema();
    void initializePurchaseVatSchema();

    QSqlDatabase db;
};

// ---- Verifiers of a copy ----

// Re-checks the stored fiscal references and duplicate reviews of a copy; throws
// std::runtime_error at the first fault.
void verifyExternalInvoiceData(const QSqlDatabase &db);

// Recomputes every stored purchase VAT review against its invoice and sealed entry;
// throws std::runtime_error at the first fault.
void verifyPurchaseVatData(const QSqlDatabase &db);
