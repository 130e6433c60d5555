#pragma once

#include "store/invoice_repository.h"

#include "ui/kit/register_form.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The supplier register or the customer register: a searchable list beside the form of
// one party. It manages the register, chooses the party of an invoice (choose mode), or
// opens on one party (editSupplier before exec). Unsaved edits are never dropped unasked.
class SupplierDialog : public RegisterDialog {
    Q_OBJECT
public:
    SupplierDialog(InvoiceRepository &repository, bool chooseMode, QWidget *parent, bool customers);

    // Shows the party of the dialog's register in the form; throws what the store throws.
    void editSupplier(const QString &id);

    // The party the use action chose; read after the dialog was accepted.
    std::optional<Supplier> chosen;

private:
    void display(const Supplier &party);
    void refresh();
    void restoreSelection() override;
    bool save() override;
    QString currentId() const override { return current.id; }
    void showStored(const QString &id) override;
    void showNew() override { display(Supplier()); }
    QString question() const override;
    QString loadFailureTitle() const override;
    void choose();
    void newParty();
    QString text(const char *supplierText, const char *customerText) const;

    InvoiceRepository &repository;
    const bool customers;
    Supplier current;

    QLineEdit *search = nullptr;
    QLabel *count = nullptr;
    QLabel *heading = nullptr;
    QLineEdit *code = nullptr;
    QLineEdit *nipt = nullptr;
    QLineEdit *name = nullptr;
    QLineEdit *address = nullptr;
    QLineEdit *city = nullptr;
    QLineEdit *phone = nullptr;
    QLineEdit *email = nullptr;
    QLineEdit *contact = nullptr;
    QLineEdit *bankAccount = nullptr;
    QSpinBox *paymentDays = nullptr;
    QPlainTextEdit *notes = nullptr;
};

// The id of the one party of `parties` an invoice names: by NIPT when the invoice has one
// (ignoring case), else by name (runs of white space as one blank, ignoring case); empty
// when none or several match.
QString partyOf(const std::vector<Supplier> &parties, const QString &nipt, const QString &name);
