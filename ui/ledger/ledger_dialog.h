#pragma once

#include "store/invoice_repository.h"

#include <QDialog>
#include <memory>
#include <vector>

class RowsModel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
namespace widgets {
class ClosedBooks;
}

// The general ledger: every journal with the lines of the one selected, the trial
// balance and the chart of accounts, where accounts are added. It only reads the books,
// apart from adding accounts.
class LedgerDialog : public QDialog {
    Q_OBJECT
public:
    LedgerDialog(InvoiceRepository &repository, QWidget *parent);
    ~LedgerDialog() override;

    // Reads the first rows of the journal list, the trial balance and the chart.
    void refresh();
    // The lines of the journal in the current row.
    void showEntry();
    // The small dialog of a new account; a refresh after it was saved.
    void addAccount();

private:
    // The rows read at a time.
    static constexpr int journalPage = 200;

    void openVatReview();
    // The next rows of the list, as the table is scrolled to its end.
    void fetchJournals();

    InvoiceRepository &repository;
    QTableView *entries = nullptr;
    QTableWidget *details = nullptr;
    QTableWidget *balance = nullptr;
    QTableWidget *chart = nullptr;
    QLabel *summary = nullptr;
    QLabel *entryNote = nullptr;
    // The list's rows read so far, newest first, and where the reading stands: more are
    // read as the table is scrolled to them.
    std::vector<JournalEntry> journals;
    JournalCursor cursor;
    RowsModel *model = nullptr;
};

// The purchase VAT review stored with a posted invoice, read-only; the store's
// exceptions reach the caller before anything is shown.
void showPurchaseVatReview(InvoiceRepository &repository, const QString &invoiceId, QWidget *parent);

// Collects the accounts of a saved draft's posting and, for a purchase, how much VAT is
// deductible (all, none, or a share per line with a reason), with a live preview of the
// journal the store would write, and posts on confirm with options() or salesOptions(). A
// refusal keeps the dialog open with what was chosen; accepted means posted.
class PostingDialog : public QDialog {
    Q_OBJECT
public:
    PostingDialog(InvoiceRepository &repository, const InvoiceDraft &invoice, QWidget *parent);

    // Throws std::invalid_argument naming the fault of a per-line rate that is not a percentage.
    PostingOptions options() const;
    SalesPostingOptions salesOptions() const;
    void refresh();

private:
    void recoverAll(bool recover);
    void switchMode(bool perLine);

    InvoiceRepository &repository;
    const InvoiceDraft invoice;
    QComboBox *cost = nullptr;
    QComboBox *payable = nullptr;
    QComboBox *vat = nullptr;
    QCheckBox *recoverVat = nullptr;
    QCheckBox *customVatRecovery = nullptr;
    QLineEdit *reason = nullptr;
    QTableWidget *lines = nullptr;
    QTableWidget *preview = nullptr;
    QPushButton *confirm = nullptr;
    QLabel *status = nullptr;
    widgets::ClosedBooks *closed = nullptr;
};

// Shows the mirror of an invoice's posting, asks for the reversal's date and reason and
// reverses the invoice on confirm; a refusal keeps the dialog open with what was typed.
class ReversalDialog : public QDialog {
    Q_OBJECT
public:
    // `posting` is the invoice's sealed posting as the journal list shows it.
    ReversalDialog(InvoiceRepository &repository, const JournalEntry &posting, QWidget *parent);

    QDate reversalDate() const;
    // As typed; the store trims it.
    QString reason() const;

private:
    QDateEdit *date = nullptr;
    QLineEdit *reasonEdit = nullptr;
};
