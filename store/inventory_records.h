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

// One manual stock movement as requested; built without arguments it is a receipt dated
// today. Invoice goods and returns also hand one to the row writer for its item, date
// and reference.
struct StockRequest {
    int operation = 1;     // 0 opening, 1 receive, 2 issue, 3 transfer
    QString itemId;
    QString warehouseId;   // the source of a transfer
    QString destinationId; // read only for a transfer
    QString reference;     // at most 250 characters
    QDate date = QDate::currentDate();
    qint64 quantity = 0;   // thousandths
    qint64 unitCost = 0;   // cents, for openings and receipts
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

// One line of a return request: the invoice line's index and the quantity returned.
struct ReturnLine {
    int position = 0;
    qint64 quantity = 0; // thousandths, at least 1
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
