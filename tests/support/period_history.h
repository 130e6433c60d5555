#pragma once

// Stored period histories for the lock, verification and backup tests, written as raw rows.

#include <QJsonObject>
#include <QString>

namespace testsupport {

// A stored close review of the current format, acknowledged, with every count 0: the
// document a close through `through` at history version `version` keeps.
QJsonObject storedReview(const QString &through, qint64 version);

// The same review with one value replaced; `path` names nested keys with "/", for example
// "vat/purchase/scope".
QJsonObject withValue(QJsonObject review, const QString &path, const QJsonValue &value);

// The same review without the key at `path`.
QJsonObject without(QJsonObject review, const QString &path);

// An INSERT of one history row; an empty review stores "{}" for a reopen and storedReview
// for a close, a sequence of 0 leaves the number to the database.
QString periodEvent(qint64 previous, const QString &action, const QString &cutoff,
                    const QJsonObject &review = {}, qint64 sequence = 0);

} // namespace testsupport
