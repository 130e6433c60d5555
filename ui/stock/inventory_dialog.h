#pragma once

#include "store/invoice_repository.h"

#include <QDialog>
#include <vector>

class QLabel;
class QLineEdit;
class QTableView;
class QTableWidget;
class RowsModel;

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
    // Shows what was read under the current search; throws what the value total throws.
    void showRows();
    // The ledger's row shown at this row of its view.
    const StockMovement &movement(int shownRow) const;
    // The two forms; they throw what preparing them throws.
    void runWarehouseForm();
    void runMovementForm();

    InvoiceRepository &repository;
    QTableWidget *balanceTable = nullptr;
    QTableView *historyTable = nullptr;
    QTableWidget *warehouseTable = nullptr;
    QLineEdit *searchEdit = nullptr;
    QLabel *valueLabel = nullptr;
    RowsModel *history = nullptr;
    std::vector<StockBalance> balances;
    std::vector<StockMovement> movements;     // the whole ledger as read
    std::vector<std::size_t> shownMovements; // the rows the search shows, by index
    std::vector<Warehouse> warehouseRows;
};
