#pragma once

// Records of invoice drafts, their fiscal references and the duplicate check.

#include "accounting/invoice.h"

#include <QDate>
#include <QLatin1String>
#include <QString>
#include <utility>
#include <vector>

enum class InvoiceDirection { Purchase = 0, Sale = 1 };

// The states of an invoice, worked out by the store from its sealed journals: the only
// texts of InvoiceDraft::status, DraftSummary::status and InvoiceDuplicateCandidate::status.
namespace invoicestatus {
inline constexpr QLatin1String draft{"draft"};
inline constexpr QLatin1String posted{"posted"};
inline constexpr QLatin1String reversed{"reversed"};

// A sealed reversal makes an invoice reversed, else a sealed posting makes it posted, else
// it stays a draft.
QLatin1String fromJournals(bool hasPosting, bool hasReversal);

// The word shown for a state: "Kontabilizuar", "Stornuar", else "Draft".
QString word(const QString &status);
} // namespace invoicestatus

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
    QString status = invoicestatus::draft; // derived by load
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

// One invoice as the whole-book reports read it: as loaded, but without its lines, which
// only give its totals.
struct BookInvoice {
    InvoiceDraft invoice; // lines empty
    accounting::Totals totals{};
};

// A counterparty as the posted and reversed invoices of one direction know it: its party
// key (partyKey()) and the name and NIPT of its most recently saved such invoice.
struct InvoiceParty {
    QString key;
    QString supplier;
    QString nipt;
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

// Where one read of the invoice list stands. Invoices are never deleted, every save
// stamps its row with the time and so moves it to the top, and journal entries are only
// appended: whatever changed in the list after a read is found from its mark alone.
struct InvoiceListMark {
    QString savedAt;      // updated_at of the newest save, '' in an empty book
    qint64 journal = 0;   // rowid of the last journal entry, 0 without any
};

// What changed in the invoice list after a mark.
struct InvoiceListChanges {
    // Every row saved at or after the mark's time, in list order: they lead the list, and
    // the rows after them keep the order they had.
    std::vector<DraftSummary> saved;
    // The status now of each invoice with a journal entry after the mark.
    std::vector<std::pair<QString, QString>> statuses;
    InvoiceListMark mark; // where this read stands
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

    // Whether any candidate blocks the save.
    bool blocking() const;
};

// What the lookup of a correction's original found; only state and message are set unless
// the state is 3.
struct InvoiceOriginalLookup {
    int state = 0; // 0 no reference given, 1 not found in these books, 2 conflict, 3 found
    QString id;
    QString number;
    QString party;
    QString status;
    QString message;
};
