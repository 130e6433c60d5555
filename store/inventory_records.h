#pragma once

// Records of warehouses, stock, invoice goods movements and returns.

#include <QDate>
#include <QString>
#include <QtGlobal>

struct Warehouse {
    QString id;
    QString code; // trimmed, upper case, unique without regard to case
    QString name;
};

// One product's position in one warehouse: the pair's last stock row.
struct StockBalance {
    QString itemId;
    QString warehouseId;
    QString itemCode;
    QString itemName;
    QString warehouseName;
    QString unit;
    qint64 quantity = 0; // thousandths
    qint64 value = 0;    // cents
};

// One row of the stock ledger as shown; outgoing kinds carry negative amounts.
struct StockMovement {
    QString operation;
    QString kind;
    QString item;      // code, two blanks, name
    QString warehouse;
    QString reference;
    QString unit;
    QDate date;
    qint64 quantity = 0;
    qint64 value = 0;
};

// An invoice's goods receipt or issue, or the reversal of one.
struct InvoiceStockEvent {
    QString id;
    QString invoiceId;
    QString invoiceNumber;
    QString warehouseName;
    QString reversalOf; // empty for a receipt or issue
    QDate date;
    qint64 value = 0;   // stock value moved, cents, never negative
    bool sale = false;
    bool reversed = false;
};

// One return with its credit note.
struct InvoiceReturn {
    QString id;
    QString invoiceId;
    QString number;     // "NK-" and the row number
    QString invoiceNumber;
    QString reason;
    QString warehouseName;
    QDate date;
    qint64 net = 0;
    qint64 tax = 0;
    qint64 cost = 0;
    bool sale = false;
};
