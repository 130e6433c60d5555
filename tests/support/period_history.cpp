/*
 * Builds close reviews as JSON and wraps them in INSERT statements for period_events.
 * storedReview() gives the full document, withValue() and without() derive variants of it through
 * edited(), and periodEvent() turns either into SQL text without running it.
 */
#include "support/period_history.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace testsupport {

namespace {

QJsonObject direction(const QString &account)
{
    return QJsonObject{
        {"accounts", 0},      {"actual", "0.00"},      {"difference", "0.00"},
        {"drafts", 0},        {"expected", "0.00"},    {"extra_accounts", QJsonArray{}},
        {"missing", 0},       {"report_sha256", QString(64, 'a')},
        {"rows", 0},          {"scope", QJsonArray{account}}, {"unexplained", 0},
    };
}

// Walks down one key per call and inserts each changed child back into its parent, since
// toObject() returns a copy. For "vat/purchase/scope" it rebuilds purchase, then vat, then the
// review. A null value removes the last key; a missing parent is created as an empty object on the
// way, even when removing.
QJsonObject edited(QJsonObject object, QStringList keys, const QJsonValue *value)
{
    const QString key = keys.takeFirst();
    if (keys.isEmpty()) {
        if (value)
            object.insert(key, *value);
        else
            object.remove(key);
    } else {
        object.insert(key, edited(object.value(key).toObject(), keys, value));
    }
    return object;
}

} // namespace

QJsonObject storedReview(const QString &through, qint64 version)
{
    QJsonArray checks;
    QStringList codes = {"drafts", "unsealed", "missing_evidence", "unmatched_bank"};
    for (const QString &side : {QStringLiteral("purchase"), QStringLiteral("sales")})
        for (const char *counter : {"missing", "unexplained", "rows", "accounts"})
            codes << "vat_" + side + "_" + counter;
    // Twelve checks result: the four fixed codes and four counters for each of two sides, such as
    // vat_sales_rows. Their counts are the text "0", whereas the counters inside the vat sides are
    // numbers.
    for (const QString &code : codes)
        checks.append(QJsonObject{{"code", code}, {"count", "0"}, {"title", "Kontroll"}});
    return QJsonObject{
        {"acknowledged", true},
        {"checks", checks},
        {"external_review", "Import resolution, unmapped tax accounts and statutory VAT "
                            "periods/returns require separate accountant review"},
        {"format_version", 2},
        {"inputs_sha256", QString(64, 'b')},
        {"through", through},
        {"vat", QJsonObject{{"from", "0001-01-01"},
                            {"purchase", direction("1400")},
                            {"sales", direction("2200")},
                            {"through", through}}},
        {"version", QString::number(version)},
    };
}

QJsonObject withValue(QJsonObject review, const QString &path, const QJsonValue &value)
{
    return edited(review, path.split('/'), &value);
}

QJsonObject without(QJsonObject review, const QString &path)
{
    return edited(review, path.split('/'), nullptr);
}

QString periodEvent(qint64 previous, const QString &action, const QString &cutoff, const QJsonObject &review,
                    qint64 sequence)
{
    // The default review takes its version from the previous sequence, so the row and its document
    // agree. Pass a non-empty review to store a mismatch.
    const QJsonObject stored =
        review.isEmpty() && action == QLatin1String("close") ? storedReview(cutoff, previous) : review;
    const QString json = QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact));
    // Quotes in the JSON are doubled to keep the SQL literal whole. The JSON goes in with the last
    // arg() call, so a "%1" inside it is not replaced.
    return QStringLiteral("INSERT INTO period_events(sequence,previous_sequence,action,cutoff,reason,review_json) "
                          "VALUES(%1,%2,'%3','%4','Arsye','%5')")
        .arg(sequence > 0 ? QString::number(sequence) : QStringLiteral("NULL"))
        .arg(previous)
        .arg(action, cutoff, QString(json).replace("'", "''"));
}

} // namespace testsupport
