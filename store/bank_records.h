#pragma once

// Records of bank statements.

#include <QDate>
#include <QString>
#include <QtGlobal>

// One bank statement line; amount is positive for money received.
struct BankLine {
    QString reference;
    QDate date;
    QString description;
    qint64 amount = 0;
    QString matchedId; // payment or register row matched; filled only by bankStatement
    QString account;
};
