#pragma once

// SelfCare portal books as the import reads them, for the store's and the window's tests.

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace testsupport::portal {

// The positions of the fields of invoice().
enum Field { Number, IssueDate, Nivf, Nslf, Nipt, Party, Net, Vat, Total, FiscalDate, Type, Electronic,
             Corrected };

// The titles of a book in an order of their own: the columns may stand anywhere.
QStringList header(bool sales);

// Invoice n of a book in the order of header(): 100.00 net, 20.00 VAT, its own NIVF,
// issued on 05.03.2024 by K11111111A. `changes` replaces fields by position.
QStringList invoice(int n, const QMap<int, QString> &changes = {});

// The records as a book's bytes, one line each.
QByteArray book(const QList<QStringList> &records, QChar delimiter = u',');

// A purchase book of invoices 1 to count.
QByteArray purchases(int count);

} // namespace testsupport::portal
