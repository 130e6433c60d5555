#pragma once

#include "store/invoice_repository.h"

#include <QDialog>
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
class ItemDialog : public QDialog {
    Q_OBJECT
public:
    ItemDialog(InvoiceRepository &repository, bool chooseMode, QWidget *parent, bool sales);

    void reject() override;

    // The item the use action chose, as the store held it then; read after acceptance.
    std::optional<Item> chosen;

private:
    void display(const Item &item);
    void refresh();
    void restoreSelection();
    void markDirty();
    bool save();
    bool mayLeave();
    void choose();
    void rowChanged();
    void newItem();

    InvoiceRepository &repository;
    const bool sales;
    Item current;
    bool dirty = false;
    bool loading = false;

    QLineEdit *search = nullptr;
    QCheckBox *includeInactive = nullptr;
    QTableWidget *list = nullptr;
    QLabel *count = nullptr;
    QLabel *heading = nullptr;
    QLabel *status = nullptr;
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
    QPushButton *use = nullptr;
};
