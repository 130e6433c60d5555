/*
 * Produces portal books as delimited UTF-8 text. header() and invoice() each give 16 fields in the
 * same order, book() joins such records into lines, and purchases() combines all three into a
 * ready file.
 */
#include "support/portal_book.h"

namespace testsupport::portal {

// Sales and purchase books differ only in the two titles for the other party, buyer or seller; the
// positions stay the same.
QStringList header(bool sales)
{
    return {QStringLiteral("Numri rendor"), QStringLiteral("Data e lëshimit"), QStringLiteral("NIVF e faturës"),
            QStringLiteral("NSLF e faturës"),
            sales ? QStringLiteral("Numri i identifikimit të blerësit") : QStringLiteral("Numri i identifikimit të shitësit"),
            sales ? QStringLiteral("Emri i blerësit") : QStringLiteral("Emri i Shitësit"),
            QStringLiteral("Vlera totale pa TVSH"), QStringLiteral("Vlera totale e TVSH-së"),
            QStringLiteral("Vlera totale me TVSH"), QStringLiteral("Data e fiskalizimit"),
            QStringLiteral("Tipi i faturës"), QStringLiteral("Faturë elektronike"),
            QStringLiteral("Kodi i lëshuesit të faturës korrigjuese"), QStringLiteral("Kodi i njësisë së biznesit"),
            QStringLiteral("Kodi i pajisjes elektronike të faturimit"), QStringLiteral("Kodi i operatorit")};
}

// The number also makes the record distinct: 3 gives "F-3/2024" and "nivf-3", while the other
// fields repeat in each invoice.
QStringList invoice(int n, const QMap<int, QString> &changes)
{
    QStringList fields = {QStringLiteral("F-%1/2024").arg(n), QStringLiteral("2024-03-05"),
                          QStringLiteral("nivf-%1").arg(n), QString(), QStringLiteral("K11111111A"),
                          QStringLiteral("Furnitori sh.p.k."), QStringLiteral("100.00"), QStringLiteral("20.00"),
                          QStringLiteral("120.00"), QStringLiteral("2024-03-05T10:20:30"), QStringLiteral("NONCASH"),
                          QStringLiteral("Y"), QString(), QStringLiteral("ab123cd456"), QStringLiteral("tcr001"),
                          QStringLiteral("op001")};
    // Keys must lie between 0 and 15, as the list is indexed directly and does not grow.
    for (auto change = changes.begin(); change != changes.end(); ++change)
        fields[change.key()] = change.value();
    return fields;
}

QByteArray book(const QList<QStringList> &records, QChar delimiter)
{
    QStringList lines;
    // Fields are joined without quoting, so a value that contains the delimiter reads as two
    // fields.
    for (const QStringList &record : records)
        lines << record.join(delimiter);
    return lines.join(u'\n').toUtf8() + '\n';
}

QByteArray purchases(int count)
{
    // The titles come first; a count of 0 gives a book of titles alone.
    QList<QStringList> records{header(false)};
    for (int n = 1; n <= count; ++n)
        records << invoice(n);
    return book(records);
}

} // namespace testsupport::portal
