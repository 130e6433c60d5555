#pragma once

#include "store/invoice_repository.h"

#include "ui/kit/register_form.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// The item catalogue: a searchable list beside the form of one item. It manages the
// catalogue, or chooses an active item for a new invoice line (choose mode); `sales`
// picks the price the list shows. Unsaved edits are never dropped unasked.
class ItemDialog : public RegisterDialog {
    Q_OBJECT
public:
    ItemDialog(InvoiceRepository &repository, bool chooseMode, QWidget *parent, bool sales);

    // The item the use action chose, as the store held it then; read after acceptance.
    std::optional<Item> chosen;

private:
    void display(const Item &item);
    void refresh();
    void restoreSelection() override;
    bool save() override;
    QString currentId() const override { return current.id; }
    void showStored(const QString &id) override;
    void showNew() override { display(Item()); }
    bool usableWhenDirty() const override;
    QString question() const override;
    QString loadFailureTitle() const override;
    void choose();
    void newItem();

    InvoiceRepository &repository;
    const bool sales;
    Item current;

    QLineEdit *search = nullptr;
    QCheckBox *includeInactive = nullptr;
    QLabel *count = nullptr;
    QLabel *heading = nullptr;
    QLineEdit *code = nullptr;
    QLineEdit *barcode = nullptr;
    QLineEdit *name = nullptr;
    QLineEdit *unit = nullptr;
    QComboBox *kind = nullptr;
    QLineEdit *category = nullptr;
    QLineEdit *purchasePrice = nullptr;
    QLineEdit *salePrice = nullptr;
    QLineEdit *vat = nullptr;
    QCheckBox *active = nullptr;
    QPlainTextEdit *notes = nullptr;
};
