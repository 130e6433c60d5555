#pragma once

// Records of the period review, closing and the period history.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <vector>

// One check of a review: an open issue's code, its title and how many records it found.
struct PeriodCheck {
    QString code;
    QString title;
    qint64 count = 0;
};

// A review of the books through a date, as shown to the user and handed to closing.
struct PeriodReview {
    QDate cutoff;
    qint64 version = 0;                   // the period history version the review saw
    QString sha256;                       // of the UTF-8 bytes of json
    QString json;                         // the compact review document
    QList<QString> purchaseVatAccounts;   // extra accounts, sorted, without duplicates
    QList<QString> salesVatAccounts;
    std::vector<PeriodCheck> checks;      // the twelve checks in their fixed order
};

// One row of the period history.
struct PeriodEvent {
    qint64 sequence = 0;
    QString action;      // "close" or "reopen"
    QDate cutoff;
    QString reason;
    QString reviewJson;  // "{}" for a reopen
    QDateTime createdAt; // UTC
};
