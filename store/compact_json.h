#pragma once

// Compact JSON text of strings and arrays of strings, byte for byte as QJsonDocument writes
// them, built without a document: the stored fingerprints hash this text for every row of
// a large book.

#include <QByteArray>
#include <QStringList>
#include <QStringView>

namespace compactjson {

// Appends the text as a JSON string, quotes included.
void appendString(QByteArray &out, QStringView text);

// Appends the texts as a JSON array of strings.
void appendStrings(QByteArray &out, const QStringList &texts);

} // namespace compactjson
