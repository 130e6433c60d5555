#pragma once

// The store of one company file. Every store operation of every subject is a method of
// InvoiceRepository; the records each subject reads and writes are declared beside it
// in this header, subject by subject.

#include "accounting/invoice.h"
#include "accounting/journal.h"
#include "store/evidence_records.h"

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

// One invoice, purchase or sale, as edited, saved and loaded.
struct InvoiceDraft {
    QString id;           // empty until the first save
    QString number;
    QString supplier;     // the counterparty in either direction
    QString nipt;
    QString address;
    QString payment;
    QString notes;
    QDate date = QDate::currentDate();
    QDate dueDate = QDate::currentDate();
    std::vector<accounting::InvoiceLine> lines;
    qint64 revision = 0;  // 0 until saved, then one more per save
    QString status = QStringLiteral("draft"); // derived by load: "draft", "posted", "reversed"
    InvoiceDirection direction = InvoiceDirection::Purchase;
    QString externalIssuer;
    QString externalNivf;
    QString externalNslf;
    QString externalSource;
    QString externalReference;
    QString externalBatch;
    QString externalOriginalNivf;
    QString externalOriginalNslf;
};

// One row of the invoice list.
struct DraftSummary {
    QString id;
    QString number;
    QString supplier;
    QDate date;
    qint64 total = 0;
    QString status;
    InvoiceDirection direction = InvoiceDirection::Purchase;
};

// The user's reasoned decision to keep an invoice despite possible duplicates;
// both members empty means no decision.
struct InvoiceDuplicateDecision {
    QString signature;
    QString reason;
};

// Another invoice that may record the same document.
struct InvoiceDuplicateCandidate {
    QString id;
    QString number;
    QString party;
    QString status;
    QString reason;
    QDate date;
    qint64 total = 0;
    bool blocking = false; // same NIVF, or same issuer and NSLF
};

// The result of one duplicate check; the signature is the SHA-256 of the snapshot.
struct InvoiceDuplicateCheck {
    std::vector<InvoiceDuplicateCandidate> candidates;
    QString signature;
    QString snapshot;
    QString reviewReason;
    bool reviewed = false;
};

// ---- Records: parties, items and company ----

// One supplier or customer; the same record serves both registers.
struct Supplier {
    QString id; // empty for a new record
    QString code;
    QString name;
    QString nipt;
    QString address;
    QString city;
    QString phone;
    QString email;
    QString contact;
    QString bankAccount;
    QString notes;
    int paymentDays = 0;
};

// One catalogue item; prices in cents, VAT in basis points.
struct Item {
    QString id; // empty until the first save
    QString code;
    QString name;
    QString barcode;
    QString unit = QStringLiteral("copë");
    QString category;
    QString kind = QStringLiteral("Produkt"); // "Produkt" or "Shërbim"
    QString notes;
    qint64 purchasePrice = 0;
    qint64 salePrice = 0;
    qint64 vat = 2000;
    bool active = true;
};

// The company's own data, one row in the file.
struct CompanyProfile {
    QString name;
    QString taxId;
    QString address;
    QString email;
    QString phone;

    // The non-empty parts joined by "  |  ", the tax id as "NIPT: ...".
    QString heading() const;
};

// ---- Records: posting, payments and purchase VAT ----

// The choices of a purchase posting; by default all VAT goes to cost.
struct PostingOptions {
    QString costAccount = QStringLiteral("6000");
    QString payableAccount = QStringLiteral("2100");
    QString vatAccount = QStringLiteral("1400");
    bool recoverVat = false;       // used only when basisPoints is empty
    std::vector<int> basisPoints;  // deductible share per invoice line, in line order
    QString reason;                // required for a partial or mixed deduction
};

// The accounts of a sale posting; filled by the posting dialog.
struct SalesPostingOptions {
    QString receivableAccount;
    QString revenueAccount;
    QString vatAccount;
};

// A purchase's VAT review: prepared before posting, stored with the sealed entry.
struct PurchaseVatReview {
    QString entryId; // empty while only prepared
    QString invoiceId;
    QString reason;
    QString costAccount;
    QString payableAccount;
    QString vatAccount;
    long long invoiceRevision = 0;
    accounting::Totals totals{};
    long long recoverableVat = 0;
    long long nonRecoverableVat = 0;
    std::vector<accounting::VatRecoveryLine> lines; // index i = invoice line i
};

// One supplier payment or customer receipt, or the reversal of one.
struct Payment {
    QString id;
    QString invoiceId;
    QString description;
    QString cashAccount;
    QString liabilityAccount;
    QString reversalOf; // empty on an ordinary row
    QString invoiceNumber;
    QString supplier;   // the invoice's counterparty in either direction
    QDate date;
    qint64 amount = 0;
    bool reversed = false;
    bool sale = false;
};

// The money position of one invoice.
struct PaymentSummary {
    qint64 total = 0;       // after returns
    qint64 paid = 0;
    qint64 outstanding = 0; // 0 unless posted
    qint64 movements = 0;   // every payment row: the token a payment hands back
    QDate lastActivity;
};

// Reads only its arguments; the posting and its preview share it.
PurchaseVatReview preparePurchaseVatReview(const InvoiceDraft &invoice, const PostingOptions &options);

// ---- Records: cash, bank and planning ----

// A cash or bank account: an Asset account of the chart with a row in cash_accounts.
struct CashAccount {
    QString code;
    QString name;   // the ledger account's name
    QString kind;   // "cash" or "bank"
    bool active = false;
};

// One bank statement line; amount is positive for money received.
struct BankLine {
    QString reference;
    QDate date;
    QString description;
    qint64 amount = 0;
    QString matchedId; // payment or register row matched; filled only by bankStatement
    QString account;
};

// ---- Records: inventory and returns ----

struct Warehouse {
    QString id;
    QString code; // trimmed, upper case, unique without regard to case
    QString name;
};

// One product's position in one warehouse: the pair's last stock row.
struct StockBalance {
    QString itemId;
    QString warehouseId;
    QString itemCode;
    QString itemName;
    QString warehouseName;
    QString unit;
    qint64 quantity = 0; // thousandths
    qint64 value = 0;    // cents
};

// One row of the stock ledger as shown; outgoing kinds carry negative amounts.
struct StockMovement {
    QString operation;
    QString kind;
    QString item;      // code, two blanks, name
    QString warehouse;
    QString reference;
    QString unit;
    QDate date;
    qint64 quantity = 0;
    qint64 value = 0;
};

// An invoice's goods receipt or issue, or the reversal of one.
struct InvoiceStockEvent {
    QString id;
    QString invoiceId;
    QString invoiceNumber;
    QString warehouseName;
    QString reversalOf; // empty for a receipt or issue
    QDate date;
    qint64 value = 0;   // stock value moved, cents, never negative
    bool sale = false;
    bool reversed = false;
};

// One return with its credit note.
struct InvoiceReturn {
    QString id;
    QString invoiceId;
    QString number;     // "NK-" and the row number
    QString invoiceNumber;
    QString reason;
    QString warehouseName;
    QDate date;
    qint64 net = 0;
    qint64 tax = 0;
    qint64 cost = 0;
    bool sale = false;
};

// ---- Records: journal list ----

// One journal as listed: a sealed posting or reversal, or one derived at read time from a
// payment row, a sale's stock event, a cash entry or a return.
struct JournalEntry {
    QString id;            // of the row it comes from
    QString invoiceId;     // empty for cash entries
    QString description;
    QString kind;          // "purchase", "sale", "reversal", "payment", "receipt", "cogs", ...
    QString reversalOf;    // in the id space of its own source; empty when it reverses nothing
    QString invoiceNumber; // for cash entries their reference
    QDate date;
    std::vector<accounting::JournalLine> lines;
};

// One trial-balance row: an account with its debit and credit turnovers over all journals.
struct AccountBalance {
    QString code;
    QString name;
    QString type;
    long long debit = 0;
    long long credit = 0;
};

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

    // ---- Company profile, backup ----
    CompanyProfile companyProfile() const;
    void saveCompanyProfile(const CompanyProfile &profile);
    // Writes a verified copy of the books to a new file; never replaces a file.
    void backupCompany(const QString &path) const;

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
    // An empty id reads every invoice; newest first.
    std::vector<InvoiceStockEvent> invoiceStockEvents(const QString &invoiceId) const;
    std::vector<InvoiceReturn> invoiceReturns(const QString &invoiceId) const;

    // ---- Period history ----
    // The date the books are closed through; a null date while they are open.
    QDate closedThrough() const;

    // ---- Supporting documents ----
    // Opens no transaction: inside a caller's transaction the document joins it.
    QString attachEvidence(const EvidenceTarget &target, const QString &path,
                           const QString &classification, const QString &replacesId,
                           const QString &reason);
    // Oldest first; reads no content.
    std::vector<EvidenceAttachment> evidence(const EvidenceTarget &target) const;
    // The stored bytes, checked against their size, hash and type.
    QByteArray evidenceContent(const QString &id) const;
    // Copies a checked document to a new file; an existing file is never opened.
    void exportEvidence(const QString &id, const QString &path) const;
    // The record a cash or bank register movement belongs to.
    EvidenceTarget registerEvidenceTarget(const QString &id) const;

    // ---- Journal list and trial balance ----
    // Every journal of the books, newest date first; built from the database on each call.
    std::vector<JournalEntry> journals() const;
    // One row per account of the chart, in code order, with its turnovers over journals().
    std::vector<AccountBalance> trialBalance() const;
    // The sealed cash entries as journals, by date and then id (part of journals()).
    std::vector<JournalEntry> cashJournals() const;

private:
    // The schema initializers, run by the constructor in a fixed order.
    void initializeLedgerSchema();
    void initializeMoneySchema();
    void initializePaymentSchema();
    void initializeInventorySchema();
    void initializeReturnSchema();
    void initializeBankSchema();
    void initializeCompanySchema();
    void initializeEvidenceSchema();
    void initializePeriodSchema();
    void initializeExternalInvoiceSchema();
    void initializePurchaseVatSchema();

    QSqlDatabase db;
};

// ---- Backup and restore ----

// Writes a migrated, verified copy of a backup (user version 11 on) to a new file.
void restoreCompanyBackup(const QString &backupPath, const QString &targetPath);

// ---- Verifiers of a copy ----

// Re-checks the size, hash and type of every stored document; throws at the first fault.
void verifyEvidenceIntegrity(const QSqlDatabase &db);

// Re-checks the chain of closes and reopens and the form of every stored review; throws
// std::runtime_error at the first fault.
void verifyPeriodHistory(const QSqlDatabase &db);

// Re-checks the stored fiscal references and duplicate reviews of a copy; throws
// std::runtime_error at the first fault.
void verifyExternalInvoiceData(const QSqlDatabase &db);

// Recomputes every stored purchase VAT review against its invoice and sealed entry;
// throws std::runtime_error at the first fault.
void verifyPurchaseVatData(const QSqlDatabase &db);
