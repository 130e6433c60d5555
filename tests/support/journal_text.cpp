/*
 * Fills numbered templates from journal lines and register rows, with registerText calling
 * linesText for the brackets that close each row.
 */
#include "support/journal_text.h"

namespace testsupport {

QString linesText(const std::vector<accounting::JournalLine> &lines)
{
    QStringList out;
    // Account 1200 with debit 12000 and credit 0 reads "1200 12000/0". Without lines the join
    // gives an empty text, so such a register row ends in "[]".
    for (const accounting::JournalLine &line : lines)
        out << QStringLiteral("%1 %2/%3").arg(QString::fromStdString(line.account)).arg(line.debit).arg(line.credit);
    return out.join(QStringLiteral(", "));
}

QStringList registerText(const std::vector<RegisterRow> &rows)
{
    QStringList out;
    for (const RegisterRow &row : rows)
        out << QStringLiteral("%1 %2 '%3' \"%4\" inv=%5 %6 %7 %8 %9 [%10]")
                   .arg(row.date.toString(Qt::ISODate), row.id, row.reference, row.description, row.invoiceId,
                        row.kind)
                   .arg(row.amount)
                   .arg(row.balance)
                   .arg(row.matched ? QStringLiteral("matched") : QStringLiteral("open"), linesText(row.lines));
    return out;
}

} // namespace testsupport
