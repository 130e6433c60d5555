#pragma once

// Records of the supplier and customer registers.

#include <QString>

// One supplier or customer; the same record serves both registers.
struct Supplier {
    QString id; // empty for a new record
    QString code;
    QString name;
    QString nipt;
    QString address;
    QString city;
    QString phone;
    QString email;
    QString contact;
    QString bankAccount;
    QString notes;
    int paymentDays = 0;
};
