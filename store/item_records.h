#pragma once

// Records of the item catalogue.

#include <QString>
#include <QtGlobal>

// One catalogue item; prices in cents, VAT in basis points.
struct Item {
    QString id; // empty until the first save
    QString code;
    QString name;
    QString barcode;
    QString unit = QStringLiteral("copë");
    QString category;
    QString kind = QStringLiteral("Produkt"); // "Produkt" or "Shërbim"
    QString notes;
    qint64 purchasePrice = 0;
    qint64 salePrice = 0;
    qint64 vat = 2000;
    bool active = true;
};
