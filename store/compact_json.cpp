/*
 * Builds compact JSON straight into the caller's byte array, turning UTF-16 into escaped UTF-8 in
 * one pass. The array writer adds brackets and commas and hands each element to the string writer,
 * which appends after the bytes already there.
 */
#include "store/compact_json.h"

namespace compactjson {

void appendString(QByteArray &out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    // Room for the longest form, six bytes a unit, written in place and cut to size after.
    const qsizetype start = out.size();
    // The 2 is for the quotes. The writes below check no bounds and rely on this size: "ab"
    // reserves 14 bytes and keeps 4.
    out.resize(start + 2 + 6 * text.size());
    // Taken after the resize, which may move the buffer.
    char *to = out.data() + start;
    *to++ = '"';
    const char16_t *unit = text.utf16();
    const char16_t *const end = unit + text.size();
    while (unit != end) {
        const char16_t u = *unit++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *to++ = char(u);
                continue;
            }
            *to++ = '\\';
            switch (u) {
            case u'"': *to++ = '"'; break;
            case u'\\': *to++ = '\\'; break;
            case 0x08: *to++ = 'b'; break;
            case 0x0c: *to++ = 'f'; break;
            case 0x0a: *to++ = 'n'; break;
            case 0x0d: *to++ = 'r'; break;
            case 0x09: *to++ = 't'; break;
            // The remaining control characters need four hex digits, the first two zero: 0x1f ends
            // in 001f.
            default:
                *to++ = 'u';
                *to++ = '0';
                *to++ = '0';
                *to++ = hex[u >> 4];
                *to++ = hex[u & 0xf];
            }
        } else if (u < 0x800) {
            *to++ = char(0xc0 | (u >> 6));
            *to++ = char(0x80 | (u & 0x3f));
        } else if (u < 0xd800 || u > 0xdfff) {
            *to++ = char(0xe0 | (u >> 12));
            *to++ = char(0x80 | ((u >> 6) & 0x3f));
            *to++ = char(0x80 | (u & 0x3f));
        } else if (u < 0xdc00 && unit != end && *unit >= 0xdc00 && *unit <= 0xdfff) {
            // Each half carries ten bits: d83d de00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600. The
            // low half is consumed here, or the next pass would escape it as unpaired.
            const char32_t c = 0x10000 + ((char32_t(u) - 0xd800) << 10) + (char32_t(*unit++) - 0xdc00);
            *to++ = char(0xf0 | (c >> 18));
            *to++ = char(0x80 | ((c >> 12) & 0x3f));
            *to++ = char(0x80 | ((c >> 6) & 0x3f));
            *to++ = char(0x80 | (c & 0x3f));
        } else {
            // A surrogate without its pair has no UTF-8 form: QJsonDocument escapes it.
            *to++ = '\\';
            *to++ = 'u';
            *to++ = hex[u >> 12];
            *to++ = hex[(u >> 8) & 0xf];
            *to++ = hex[(u >> 4) & 0xf];
            *to++ = hex[u & 0xf];
        }
    }
    *to++ = '"';
    out.resize(to - out.data());
}

void appendStrings(QByteArray &out, const QStringList &texts)
{
    out += '[';
    // An empty list skips the loop and leaves [].
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += ',';
        appendString(out, texts[i]);
    }
    out += ']';
}

} // namespace compactjson
