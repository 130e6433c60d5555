/*
 * Holds the string array that compactjson::appendStrings writes against the compact array of
 * QJsonDocument, byte for byte. Both helpers turn a list of texts into bytes, so a test only has
 * to compare the two results. One test walks through the single UTF-16 units, the other takes
 * whole texts with escapes and surrogates.
 */
#include "store/compact_json.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// What QJsonDocument writes for the texts as one array: the bytes every stored fingerprint
// was taken over.
QByteArray qtArray(const QStringList &texts)
{
    return QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
}

QByteArray ours(const QStringList &texts)
{
    QByteArray text("x"); // appended to what a buffer already holds
    compactjson::appendStrings(text, texts);
    // Takes the x off again. Had the call replaced the buffer instead of appending, this would cut
    // the opening bracket and the comparison would fail.
    return text.mid(1);
}

} // namespace

class CompactJsonTest : public QObject {
    Q_OBJECT

private slots:
    void everyUnitAsQtWritesIt()
    {
        // The counter is wider than 16 bits on purpose: a char16_t would wrap from 0xffff to 0 and
        // the loop would never end.
        for (char32_t unit = 0; unit <= 0xffff; ++unit) {
            const QString alone{QChar(char16_t(unit))};
            // Alone, a surrogate meets the end of the string; between a and b it meets an ordinary
            // neighbour.
            const QStringList texts{alone, QStringLiteral("a") + alone + QStringLiteral("b")};
            if (ours(texts) != qtArray(texts))
                QFAIL(qPrintable(QStringLiteral("U+%1: %2 instead of %3")
                                     .arg(quint32(unit), 4, 16, QLatin1Char('0'))
                                     .arg(QString::fromLatin1(ours(texts).toHex()),
                                          QString::fromLatin1(qtArray(texts).toHex()))));
        }
    }

    void textsAsQtWritesThem_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("none") << QStringList();
        QTest::newRow("empty and null") << QStringList{QString(), QStringLiteral("")};
        QTest::newRow("ids and dates") << QStringList{QStringLiteral("0b6f4a2e-1c3d-4e5f-8a9b-0c1d2e3f4a5b"),
                                                     QStringLiteral("2026-02-28"), QStringLiteral("-12345")};
        QTest::newRow("quotes, backslash, controls")
            << QStringList{QStringLiteral("Furnitori \"Alfa\" \\ sh.p.k."), QStringLiteral("B-1\nFurnitori\tK1\r\x01\x1f")};
        QTest::newRow("Albanian and dashes") << QStringList{QStringLiteral("Çelësi — Ëndërr – €")};
        // One character made of two units, which the loop over single units cannot produce.
        QString pair = QStringLiteral("😀");
        QTest::newRow("a pair") << QStringList{pair, QStringLiteral("x") + pair + pair};
        // A high unit alone, a low one before a high one, and a high one in front of a valid pair:
        // there the first d800 is unpaired and must not swallow the second.
        QTest::newRow("lone surrogates") << QStringList{QString(QChar(0xd83d)), QString(QChar(0xde00)) + QChar(0xd83d),
                                                       QStringLiteral("a") + QChar(0xd800) + QChar(0xd800) + QChar(0xdc00)};
    }

    void textsAsQtWritesThem()
    {
        QFETCH(QStringList, texts);
        QCOMPARE(ours(texts), qtArray(texts));
    }
};

VELTORA_TEST(CompactJsonTest)
#include "compact_json_test.moc"
