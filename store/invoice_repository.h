#pragma once

// The store of one company file. Every store operation of every subject is a method of
// InvoiceRepository, grouped below by subject; each subject's records live in their own
// header beside its source file (store/<subject>_records.h), all included here.

#include "store/bank_records.h"
#include "store/company_records.h"
#include "store/evidence_records.h"
#include "store/inventory_records.h"
#include "store/invoice_import_records.h"
#include "store/invoice_records.h"
#include "store/item_records.h"
#include "store/journal_records.h"
#include "store/ledger_records.h"
#include "store/money_records.h"
#include "store/party_records.h"
#include "store/payment_records.h"
#include "store/period_records.h"
#include "store/purchase_vat_records.h"

#include <QDate>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace storesql {
class FileCheck;
class Guards;
}

class InvoiceRepository {
public:
    explicit InvoiceRepository(const QString &path);
    // A second connection on a book that a store has open already, for a worker thread,
    // which creates and destroys it there (a connection never crosses threads): it neither
    // migrates nor repeats the whole-file checks, and still refuses a newer or foreign file.
    // It declares no guards: guards() and foreignTriggers() are the first connection's.
    // Its writes wait for the verdict of the first connection's check of the file.
    struct SecondConnection {
        std::shared_ptr<storesql::FileCheck> check;
    };
    InvoiceRepository(const QString &path, SecondConnection second);
    // A file whose pages and links have just been checked whole, as a restore checks its
    // copy: opened as the first constructor opens a book, but a current file that needs
    // nothing mended is not checked again in the background.
    struct CheckedFile {};
    InvoiceRepository(const QString &path, CheckedFile);
    // What a second connection on this book takes from this store (on this store's thread).
    SecondConnection secondConnection() const { return {check}; }
    ~InvoiceRepository();
    InvoiceRepository(const InvoiceRepository &) = delete;
    InvoiceRepository &operator=(const InvoiceRepository &) = delete;

    // ---- Work on a second connection ----
    // The file a second connection opens; empty for a book that no other connection can
    // see (the in-memory demonstration book).
    QString workerPath() const;
    // What the windows keep beside this store while it is open (their worker thread with
    // its own connection on this book): made by `make` on the first ask, let go of first
    // when the store closes.
    std::shared_ptr<void> companion(const std::function<std::shared_ptr<void>()> &make);

    // ---- The open file ----
    // Differs from an earlier value once anything was written to the file since, by this
    // connection or another: a cheap test of whether what a window read may be stale.
    std::pair<qint64, qint64> changeStamp() const;
    // The triggers on the program's tables that the program does not know (another tool
    // added them), by name, as the opening found them; empty for a sound file.
    QStringList foreignTriggers() const { return foreign; }
    // The program's guards, which the opening compared the file with.
    const storesql::Guards &guards() const { return *guardSet; }
    // The verdict of the whole-file checks that the opening of a current file leaves to a
    // thread of their own (a new, migrated or in-memory book was checked before it opened
    // and has it at once): empty for a sound file, else the refusal, in the words the
    // opening gives such a file. Until it is known every write waits for it; after a
    // refusal every write is refused with it and nothing is written.
    QFuture<QString> fileVerdict() const;
    // Waits for that verdict as a write does: throws std::runtime_error with the refusal.
    void awaitFileCheck();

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
    // Every invoice of the direction as load() reads it, in id order, read by a fixed
    // number of statements (load() costs one round of statements per invoice).
    std::vector<InvoiceDraft> loadAll(InvoiceDirection direction) const;
    // The same invoices without their lines but with their totals, shared and kept as
    // journalList() is: a saved or journalled invoice is read again, the others stay as read.
    // Refuses lines outside the rules' limits as loadAll() does.
    std::shared_ptr<const std::vector<BookInvoice>> invoiceBook(InvoiceDirection direction) const;
    std::vector<DraftSummary> list() const;
    // The first `count` rows of list() whose status is "draft", through the save index.
    std::vector<DraftSummary> latestDrafts(int count) const;
    // A list read with the mark taken just before it is brought up to date with the
    // changes after that mark, instead of being read again.
    InvoiceListMark listMark() const;
    InvoiceListChanges listChanges(const InvoiceListMark &since) const;
    void validateExternalInvoice(const InvoiceDraft &draft) const;
    InvoiceDuplicateCheck checkInvoiceDuplicates(const InvoiceDraft &draft) const;
    // The invoice a correction names as its original, and whether it fits; reads only.
    InvoiceOriginalLookup findInvoiceOriginal(const InvoiceDraft &draft) const;
    // Saves the completed rows of a portal book as drafts, each with the book as its
    // document, in one transaction; returns the new ids in selection order.
    QStringList importInvoiceBatch(const InvoiceImportBatch &batch,
                                   const std::vector<InvoiceImportSelection> &selections, bool confirmed);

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

    // ---- Parties of the invoices ----
    // The counterparties of the posted and reversed invoices of the direction, each key
    // once, in no fixed order; read through the party index.
    std::vector<InvoiceParty> invoiceParties(InvoiceDirection direction) const;
    // The invoices of one party (its key) in the direction, as invoiceBook() holds them, in
    // id order; refused as invoiceBook() refuses.
    std::vector<BookInvoice> partyInvoices(InvoiceDirection direction, const QString &key) const;
    // The entries of journals() on those invoices, in the order of journals().
    std::vector<JournalEntry> partyJournals(InvoiceDirection direction, const QString &key) const;

    // ---- Posting, reversal and purchase VAT ----
    QString postInvoice(const InvoiceDraft &invoice, const PostingOptions &options);
    QString postSale(const InvoiceDraft &invoice, const SalesPostingOptions &options);
    QString reverseInvoice(const QString &invoiceId, const QDate &date, const QString &reason);
    // Runs inside the posting's transaction, before the entry is sealed.
    void savePurchaseVatReview(const QString &entryId, const PurchaseVatReview &review);
    std::optional<PurchaseVatReview> purchaseVatReview(const QString &invoiceId) const;
    // Every stored review as purchaseVatReview() reads it, in entry id order, read in the
    // same passes that verifyPurchaseVatReviews() checks them in (and failing as it does).
    std::vector<PurchaseVatReview> purchaseVatReviews() const;
    // What the VAT reconciliation takes of the same reviews, shared and kept as
    // journalList() is: each review checked once, when it is first read (on the first read
    // after opening, or once appended); a change of the schema, which a guard's removal is,
    // has them all checked again. Refuses as purchaseVatReviews() does.
    std::shared_ptr<const std::vector<PurchaseVatShare>> purchaseVatShares() const;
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
    // Every posted, unreversed invoice of the direction with its NIPT, due date and payment
    // summary, in list() order; equal to list(), load() and paymentSummary() of each, read
    // in a fixed number of statements. The second form takes payments(QString()) as read.
    std::vector<PayableInvoice> payableInvoices(InvoiceDirection direction) const;
    std::vector<PayableInvoice> payableInvoices(InvoiceDirection direction, const std::vector<Payment> &payments) const;

    // ---- Cash and bank accounts, bank statements ----
    std::vector<CashAccount> cashAccounts(bool includeInactive) const;
    void saveCashAccount(const CashAccount &account);
    std::vector<BankLine> bankStatement() const;
    int importBankStatement(const std::vector<BankLine> &lines);
    // Ties the unmatched statement line to the register row of its account with that id.
    void matchBankLine(const QString &reference, const QString &sourceId);
    void unmatchBankLine(const QString &reference, const QString &sourceId);

    // ---- Cash movements, settlements and account registers ----
    // The rules of a movement: the request completed with its id and journal; writes nothing.
    CashTransaction cashPosting(const CashTransaction &request) const;
    // The sealed movements with their lines, by date and then id.
    std::vector<CashTransaction> cashTransactions() const;
    QString postCashTransaction(const CashTransaction &request);
    // Reverses a cash entry, or the settlement group of that id; returns the new id.
    QString reverseCashTransaction(const QString &id, QDate date, const QString &reason);
    // One payment over several invoices of one party; returns the group's id.
    QString recordAllocatedSettlement(const std::vector<SettlementAllocation> &allocations,
                                      const QString &cashAccount, QDate date, const QString &reference,
                                      InvoiceDirection direction);
    // The account's movements by date and then id, with running balances.
    std::vector<RegisterRow> accountRegister(const QString &code) const;
    // The same over a journal list already read (journals() or a part of it that holds
    // every entry with a line on the code).
    std::vector<RegisterRow> accountRegister(const QString &code, const std::vector<JournalEntry> &journal) const;
    // The balance accountRegister(code) shows after its last row dated on or before the day
    // (0 before any), read without building the register.
    qint64 accountBalance(const QString &code, const QDate &day) const;

    // ---- Due invoices, recurring plans and the cash-flow forecast ----
    // The invoices open on the date, by due date and then id.
    std::vector<DueItem> dueItems(const QDate &asOf) const;
    // The same over a journal list already read (journals(), or a part of it that holds
    // every entry with an invoice).
    std::vector<DueItem> dueItems(const QDate &asOf, const std::vector<JournalEntry> &journal) const;
    std::vector<RecurringSchedule> schedules() const;
    // On success the record gets its id and its revision + 1.
    void saveSchedule(RecurringSchedule &schedule);
    std::vector<ScheduleResolution> scheduleHistory() const;
    // The open plan dates in the period, by date and then plan id.
    std::vector<ScheduleOccurrence> occurrences(const QDate &from, const QDate &to) const;
    // Links the plan's date to an invoice, or skips it when the invoice id is empty.
    void resolveOccurrence(const QString &scheduleId, const QDate &date, const QString &invoiceId);
    // The balance of the accounts day by day: the opening row first, then booked and
    // assumed movements by date and source id.
    std::vector<ForecastMovement> forecast(const QList<QString> &accounts, const QDate &from, const QDate &to) const;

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

    // ---- Period history ----
    // The date the books are closed through; a null date while they are open.
    QDate closedThrough() const;
    // Reads only, in no transaction of its own: closing runs it inside its own.
    PeriodReview reviewPeriod(const QDate &cutoff, const QList<QString> &purchaseVatAccounts,
                              const QList<QString> &salesVatAccounts) const;
    // Closes through the review's cutoff when a fresh review inside the write gives the
    // same version and hash; stores the review document as acknowledged.
    void closePeriod(const PeriodReview &review, const QString &reason, bool acknowledged);
    // Lifts the whole boundary; expectedVersion is the last history row's sequence seen.
    void reopenPeriod(qint64 expectedVersion, const QString &reason);
    // Every row of the history, oldest first.
    std::vector<PeriodEvent> periodHistory() const;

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
    // Every journal of the books, newest date first: a copy of journalList().
    std::vector<JournalEntry> journals() const;
    // The same list, shared and never changed: read whole once, then brought up to date with
    // the rows appended since on the first call after a change of the book. Holding it
    // costs no copy; a later call may hand out a newer list.
    std::shared_ptr<const std::vector<JournalEntry>> journalList() const;
    // The next `count` entries of journals() after the cursor, which moves past them; fewer
    // at the end. Read through the date indexes, so a page costs the same wherever it lies.
    // The first page fixes the rows the cursor reads: those written later are not among them.
    std::vector<JournalEntry> journalPage(JournalCursor &cursor, int count) const;
    // The size of the list and its trial balance over the rows the cursor reads, which this
    // fixes when it has not begun; read in one pass over each source, with no list built.
    JournalSummary journalSummary(JournalCursor &cursor) const;
    // One row per account of the chart, in code order, with its turnovers over journals().
    std::vector<AccountBalance> trialBalance() const;
    // The same over a list already read with journals(), which it does not read again.
    std::vector<AccountBalance> trialBalance(const std::vector<JournalEntry> &journals) const;
    // An invoice's posting as the journal list shows it (kind "purchase" or "sale"): the first
    // such entry of journals() for the invoice; none for an invoice not posted.
    std::optional<JournalEntry> invoicePosting(const QString &invoiceId) const;
    // The sealed cash entries as journals, by date and then id (part of journals()).
    std::vector<JournalEntry> cashJournals() const;
    // The credit notes and return costs of every return, in the order of the returns
    // (part of journals()).
    std::vector<JournalEntry> returnJournals() const;

    // What the whole-book reads join to a row from its invoice (public only so that the
    // store's file-local row readers can take it).
    struct InvoiceHeading {
        QString number;
        QString supplier;
        QString nipt;
        bool sale = false;
    };

private:
    // What the kept reads order and check an invoice of invoiceBook() by.
    struct InvoiceExtra {
        qint64 rowid = 0;
        qint64 total = 0; // as stored
        QString updatedAt;
        int lines = 0;
        QString refusal;  // of its lines by the rules, empty when they pass
    };
    // One direction's invoices in id order, each with its extras at the same position.
    struct InvoiceRows {
        std::vector<BookInvoice> books;
        std::vector<InvoiceExtra> extras;
    };
    // The invoices whose ids `ids` selects (a subquery chosen by the code, its values bound;
    // empty for every invoice), by direction.
    std::array<InvoiceRows, 2> invoiceRows(const QString &ids, const QVariantList &values) const;
    // The invoices of one party (as partyInvoices()) as a subquery chosen by the code and its
    // values: those of its key, and those of an unknown key whose name and NIPT give it.
    std::pair<QString, QVariantList> partyInvoiceIds(InvoiceDirection direction, const QString &key) const;
    // invoiceBook() with the extras of each invoice, in the same order; nothing refused.
    struct KeptInvoices {
        std::shared_ptr<const std::vector<BookInvoice>> books;
        std::shared_ptr<const std::vector<InvoiceExtra>> extras;
    };
    KeptInvoices keptInvoices(InvoiceDirection direction) const;
    // Every invoice's heading by id, read in one pass: the whole-book reads join their rows
    // to it in memory instead of probing the invoices row by row.
    QHash<QString, InvoiceHeading> invoiceHeadings() const;
    // payments(QString()) and invoiceStockEvents(QString()) read afresh, joined to headings
    // already read.
    std::vector<Payment> everyPayment(const QHash<QString, InvoiceHeading> &headings) const;
    std::vector<InvoiceStockEvent> everyStockEvent(const QHash<QString, InvoiceHeading> &headings) const;
    // The journals with a line on the code, in the order of journals(): what a register reads.
    std::vector<JournalEntry> journalsOn(const QString &code) const;
    // The rows of one source of journals() (numbered as in JournalCursor) that come after
    // the place, up to `count` rows, each with its own place, in the list's order; `more`
    // tells whether rows may be left.
    std::vector<std::pair<JournalEntry, JournalCursor>> journalSourcePage(int source, const JournalCursor &after,
                                                                          int count, bool *more) const;
    // Fixes the rows a cursor reads.
    void startJournalCursor(JournalCursor &cursor) const;
    std::vector<JournalEntry> cashJournalsOn(const QString &code) const;
    // The journals a register folds under one id (a sealed group's members, or the entries
    // of that id outside any group), in the order of journals(); the cost of goods sold only
    // when asked, as it moves only "6010" and "1300". What checks one register row reads.
    std::vector<JournalEntry> registerKeyJournals(const QString &id, bool costOfGoods) const;
    // The movement of the register row of that id on the account, as accountRegister(code)
    // lists it; none when the register has no such row.
    std::optional<qint64> registerRowAmount(const QString &code, const QString &id) const;
    // accountRegister(code) summed by day: each day its rows fall on, in date order, with
    // the sum of their amounts; each source's movements on the account summed by the
    // database, no journal built.
    struct RegisterDay {
        QDate date;
        qint64 amount = 0;
    };
    std::vector<RegisterDay> registerDays(const QString &code) const;
    // How a due list counts one invoice: its sealed postings less its reversals (each worth
    // the invoice's stored total, which the seal check ties it to) and the signed sum of the
    // other entries that count.
    struct DueCount {
        int postings = 0;
        qint64 other = 0;
    };
    // dueItems() from the counts of the invoices counted.
    // Keyed by the invoice id's UTF-8 bytes.
    std::vector<DueItem> dueFrom(const QHash<QByteArray, DueCount> &counted) const;
    // The same sources for the ids of `ids`, a subquery chosen by the code whose values are bound.
    std::vector<JournalEntry> cashJournalsAmong(const QString &ids, const QVariantList &values) const;
    // Payment rows in the order of payments(): those on an account (cash or liability
    // side), and the members of one settlement group.
    std::vector<Payment> accountPayments(const QString &code) const;
    std::vector<Payment> groupPayments(const QString &groupId) const;
    std::vector<Payment> paymentsAmong(const QString &ids, const QVariantList &values) const;
    // The credit notes and return costs of one invoice's returns, in the order of returnJournals().
    std::vector<JournalEntry> invoiceReturnJournals(const QString &invoiceId) const;
    // The returns of the invoices of `invoiceIds` (a subquery chosen by the code, its values
    // bound), in the order of invoiceReturns(QString()).
    std::vector<InvoiceReturn> invoiceReturnsAmong(const QString &invoiceIds, const QVariantList &values) const;
    // The stock events of the invoices of `invoiceIds` (the same), in the order of
    // invoiceStockEvents(QString()).
    std::vector<InvoiceStockEvent> invoiceStockEventsAmong(const QString &invoiceIds, const QVariantList &values) const;
    // The entries of journals() on the invoices of `invoiceIds` (the same), in its order.
    std::vector<JournalEntry> invoiceJournals(const QString &invoiceIds, const QVariantList &values) const;
    // invoiceReturns(QString()) read afresh.
    std::vector<InvoiceReturn> everyReturn() const;
    // payments(QString()) and invoiceReturns(QString()), kept as journalList() is.
    std::shared_ptr<const std::vector<Payment>> keptPayments() const;
    std::shared_ptr<const std::vector<InvoiceReturn>> keptReturns() const;
    // returnJournals(), with the postings taken from every sealed entry as the journal list reads them.
    std::vector<JournalEntry> returnJournalsAmong(const std::vector<JournalEntry> &sealed) const;
    // The return journals that may have a line on the code (a part of returnJournals() in its order).
    std::vector<JournalEntry> returnJournalsOn(const QString &code) const;
    // journals() read afresh; `sources` gets the source of each entry (0 sealed entries,
    // 1 payments, 2 cost of goods, 3 cash entries, 4 returns).
    std::vector<JournalEntry> assembledJournals(std::vector<std::uint8_t> *sources) const;
    // The last rowid of each table a journal source is read from.
    struct JournalRows {
        qint64 entries = 0;
        qint64 payments = 0;
        qint64 stockEvents = 0;
        qint64 cash = 0;
        qint64 returns = 0;
    };
    // The journals of the rows after `after` up to `upTo`, one list per source in the order
    // journals() assembles them, before the merge by date.
    std::array<std::vector<JournalEntry>, 5> appendedJournals(const JournalRows &after, const JournalRows &upTo) const;

    // The opening of a current file: the schema compared with the program's without a
    // write, the whole-file checks started in the background. False when something must be
    // mended, or the comparison could not run: the file is then opened as migrate() does.
    bool openUnchanged(const QString &path, bool checkFile);
    // The opening of either constructor that migrates; `checkFile` as for openUnchanged.
    void open(const QString &path, bool checkFile);
    // The opening of every other file: checked whole, then brought to the current schema
    // and stamps in one transaction, its links checked before it commits.
    void migrate(int version, qint64 application);
    // The base tables, the initializers in their order, and the guards compared.
    void createSchema();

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
    void initializePartyKeySchema();

    QSqlDatabase db;
    std::shared_ptr<void> companion_;
    // Declared by the initializers, then compared with the file's triggers.
    std::unique_ptr<storesql::Guards> guardSet;
    QStringList foreign;
    // The background check of the file; none when the opening checked it itself.
    std::shared_ptr<storesql::FileCheck> check;
    // The whole-book reads kept between changes of the book (store/kept_reads.cpp), shared
    // by the stores open on one book.
    struct KeptReads;
    mutable std::shared_ptr<KeptReads> kept;
    KeptReads &keptReads() const; // found or made on first use
    static std::shared_ptr<KeptReads> sharedReads(const QString &path);
    // What this store last saw of each kept read outside a transaction (journals, payments,
    // returns, invoices, purchase VAT reviews): its change stamp then and the read's version.
    // The read holds for it while both are the same.
    struct KeptSeen {
        std::pair<qint64, qint64> stamp;
        quint64 version = 0;
    };
    mutable KeptSeen seen[5];
    // Whether a journal list, or the invoices, are kept, however old: then bringing them up
    // to date is cheap.
    bool journalsKept() const;
    bool invoicesKept() const;
    // The last period review and what it read (store/period.cpp): the review of these
    // arguments while the books are still as it read them, else none.
    struct KeptReview;
    mutable std::shared_ptr<KeptReview> keptReview;
    std::optional<PeriodReview> currentReview(const QDate &cutoff, const QList<QString> &purchaseVatAccounts,
                                              const QList<QString> &salesVatAccounts) const;
};

// ---- Parties ----

// The key a counterparty is known by in the reports and the party index: "nipt:" and the
// trimmed NIPT in upper case, or without a NIPT "name:" and the name simplified (ends
// trimmed, inner runs of white space as one blank) and case-folded.
QString partyKey(const QString &nipt, const QString &name);

// ---- Backup and restore ----

// Writes a migrated, verified copy of a backup (user version 11 on) to a new file.
void restoreCompanyBackup(const QString &backupPath, const QString &targetPath);

// ---- Verifiers of a copy ----

// Refuses a copy that carries a trigger the program does not know on its tables, or, at
// the current version, a guard of the program's name with another text; a guard it lacks
// (a copy of an older build) is created when the copy is opened. Throws
// std::invalid_argument naming the trigger.
void verifyGuards(const QSqlDatabase &db, int version);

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
// The same check, handing every review it passed to `reviews` when given.
void checkPurchaseVatData(const QSqlDatabase &db, std::vector<PurchaseVatReview> *reviews);
// The same check, read side by side on connections of their own where the book is a file
// and no transaction is open, giving what the reconciliation takes of each review.
std::vector<PurchaseVatShare> checkedPurchaseVatShares(const QSqlDatabase &db);
// The same of the reviews after rowid `after` only, and of the entries after rowid
// `entriesAfter` or among `entries` (rowids) for a missing review: what a kept list takes
// in when rows were appended.
std::vector<PurchaseVatShare> checkedAppendedPurchaseVatShares(const QSqlDatabase &db, qint64 after, qint64 entriesAfter,
                                                               const QList<qint64> &entries);
