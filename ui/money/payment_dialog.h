#pragma once

#include "store/invoice_repository.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class RowsModel;
namespace widgets {
class ClosedBooks;
}

// Collects one supplier payment (a purchase) or customer receipt (a sale) of a posted
// invoice, checked live against what is outstanding and the closed books, with its journal
// preview, and records it on confirm with movements() as the store's check token; a refusal
// keeps the dialog open with what was typed.
class PaymentDialog : public QDialog {
    Q_OBJECT
public:
    // `invoice` stays alive while the dialog runs (the contact button opens its party).
    PaymentDialog(InvoiceRepository &repository, const InvoiceDraft &invoice, QWidget *parent);

    // Cents typed; 0 when the text is not an amount.
    qint64 amount() const;
    QString cashAccount() const;
    QDate paymentDate() const;
    // As typed; the store trims it.
    QString reference() const;
    // The invoice's payment movements when the dialog was built: the store's check token.
    qint64 movements() const;
    void refresh();

private:
    void openParty(InvoiceRepository &repository, const InvoiceDraft &invoice);
    void record();

    InvoiceRepository &repository;
    const QString invoiceId;
    PaymentSummary summary;
    QString counterAccount;
    bool sale = false;
    QLineEdit *amountEdit = nullptr;
    QLineEdit *referenceEdit = nullptr;
    QComboBox *account = nullptr;
    QDateEdit *date = nullptr;
    QTableWidget *preview = nullptr;
    QLabel *status = nullptr;
    QPushButton *confirm = nullptr;
    widgets::ClosedBooks *closed = nullptr;
};

// Asks for the date and reason of reversing one payment or receipt, with its mirror
// journal, and reverses it on confirm; the date lies between `earliest` and today and
// after the closed books. A refusal keeps the dialog open with what was typed.
class PaymentReversalDialog : public QDialog {
    Q_OBJECT
public:
    PaymentReversalDialog(InvoiceRepository &repository, const Payment &payment, const QDate &earliest,
                          QWidget *parent);

    QDate reversalDate() const;
    // As typed; the store trims it.
    QString reason() const;

private:
    QDateEdit *date = nullptr;
    QLineEdit *reasonEdit = nullptr;
};

// The register of one direction's money: the posted, unreversed invoices with what is paid
// and left, and the history of every payment or receipt; payments are recorded and
// reversed from here. The books are read by refresh(); the search filters that read.
class PaymentsDialog : public QDialog {
    Q_OBJECT
public:
    // `invoiceId` is kept selected while it is listed; empty selects the first invoice.
    PaymentsDialog(InvoiceRepository &repository, const QString &invoiceId, QWidget *parent,
                   InvoiceDirection direction);

    void refresh();
    void updateActions();
    void record();
    void undo();

private:
    // Rebuilds both tables from the last read, after reading the books again when asked.
    void rebuild(bool read);
    const PayableInvoice *currentInvoice() const;
    const Payment *currentPayment() const;

    InvoiceRepository &repository;
    const InvoiceDirection direction;
    QString keep;
    QLineEdit *search = nullptr;
    QTableView *invoiceTable = nullptr;
    QTableView *historyTable = nullptr;
    RowsModel *invoiceModel = nullptr;
    RowsModel *historyModel = nullptr;
    QTabWidget *tabs = nullptr;
    QLabel *totals = nullptr;
    QPushButton *recordButton = nullptr;
    QPushButton *reverseButton = nullptr;
    // The books as last read, with the text a search looks into for each row.
    std::vector<PayableInvoice> readInvoices;
    std::vector<Payment> readPayments;
    std::vector<QString> invoiceKeys;
    std::vector<QString> paymentKeys;
    // The rows shown: row i is element i, an index into the last read.
    std::vector<std::size_t> invoices;
    std::vector<std::size_t> history;
};
