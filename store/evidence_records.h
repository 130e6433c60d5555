#pragma once

// Records of the supporting document store.

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The record a document belongs to: kind "invoice", "cash", "payment" or "settlement",
// and the id of that invoice, cash entry, payment or settlement group.
struct EvidenceTarget {
    QString kind;
    QString id;
};

// One stored document as listed, without its content.
struct EvidenceAttachment {
    QString id;
    QString name;
    QString mime;
    QString sha256;
    QString classification; // "original", "generated" or "working"
    QString replacesId;     // empty when it replaces nothing
    QString reason;         // empty when it replaces nothing
    QDateTime addedAt;      // UTC
    qint64 size = 0;
    bool replaced = false;  // a later document names this one in replaces_id
};
