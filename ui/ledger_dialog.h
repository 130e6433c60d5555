#pragma once

#include "store/invoice_repository.h"

#include <QDialog>
#include <vector>

class QLabel;
class QTableView;
class QTableWidget;
class JournalListModel;

// The general ledger: every journal with the lines of the one selected, the trial
// balance and the chart of accounts, where accounts are added. It only reads the books,
// apart from adding accounts.
class LedgerDialog : public QDialog {
    Q_OBJECT
public:
    LedgerDialog(InvoiceRepository &repository, QWidget *parent);
    ~LedgerDialog() override;

    // Reads the journals once and the trial balance from them, and the chart.
    void refresh();
    // The lines of the journal in the current row.
    void showEntry();
    // The small dialog of a new account; a refresh after it was saved.
    void addAccount();

private:
    void openVatReview();

    InvoiceRepository &repository;
    QTableView *entries = nullptr;
    QTableWidget *details = nullptr;
    QTableWidget *balance = nullptr;
    QTableWidget *chart = nullptr;
    QLabel *summary = nullptr;
    QLabel *entryNote = nullptr;
    std::vector<JournalEntry> journals;
    JournalListModel *model = nullptr;
};

// The purchase VAT review stored with a posted invoice, read-only; the store's
// exceptions reach the caller before anything is shown.
void showPurchaseVatReview(InvoiceRepository &repository, const QString &invoiceId, QWidget *parent);
