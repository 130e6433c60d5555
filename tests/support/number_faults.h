#pragma once

// The words in which a number field refuses what was typed, for the tables of typed values.

#include <QString>

namespace testsupport {

inline QString quotedText(const QString &text)
{
    return QStringLiteral("«") + text.trimmed() + QStringLiteral("»");
}

inline QString notANumber(const QString &text)
{
    return quotedText(text)
           + QStringLiteral(" nuk është numër: shkruani shifrat me një presje dhjetore, pa ndarës të mijësheve "
                            "(p.sh. 1250,50).");
}

inline QString negativeSign(const QString &text)
{
    return quotedText(text) + QStringLiteral(" ka shenjën minus: vlera nuk mund të jetë negative.");
}

inline QString plusSign(const QString &text)
{
    return quotedText(text) + QStringLiteral(" ka shenjë: shkruani numrin pa shenjë.");
}

inline QString tooManyDecimals(const QString &text, int typed, int allowed)
{
    return quotedText(text) + QStringLiteral(" ka %1 shifra pas presjes dhjetore: lejohen deri në %2.").arg(typed).arg(allowed);
}

// The bounds as the user writes them ("0,001", "100000").
inline QString outOfRange(const QString &text, const QString &least, const QString &most)
{
    return quotedText(text) + QStringLiteral(" është jashtë kufijve: lejohet nga %1 deri në %2.").arg(least, most);
}

} // namespace testsupport
