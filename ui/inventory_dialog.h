#pragma once

#include "store/invoice_repository.h"

#include <QDialog>
#include <vector>

class QLabel;
class QLineEdit;
class QTableView;
class QTableWidget;

// The inventory window: balances and values per product and warehouse, the stock ledger
// and the warehouses, one search over all three, and the forms for a new warehouse and a
// manual stock movement. The lists are read when the window opens and after each
// accepted form; a keystroke in the search filters what was read.
class InventoryDialog : public QDialog {
    Q_OBJECT
public:
    InventoryDialog(InvoiceRepository &repository, QWidget *parent);
    ~InventoryDialog() override;

    // Reads the three lists again and shows them under the current search.
    void refresh();
    void addWarehouse();
    void addMovement();

private:
    class HistoryModel;

    // Shows what was read under the current search; throws what the value total throws.
    void showRows();
    // The two forms; they throw what preparing them throws.
    void runWarehouseForm();
    void runMovementForm();

    InvoiceRepository &repository;
    QTableWidget *balanceTable = nullptr;
    QTableView *historyTable = nullptr;
    QTableWidget *warehouseTable = nullptr;
    QLineEdit *searchEdit = nullptr;
    QLabel *valueLabel = nullptr;
    HistoryModel *history = nullptr;
    std::vector<StockBalance> balances;
    std::vector<Warehouse> warehouseRows;
};
