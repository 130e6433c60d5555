#pragma once

// The cash register window as its tests drive it: the test book, opening the register and
// reading or filling its fields by object name.

#include "store/invoice_repository.h"
#include "support/money_book.h"

#include <QDate>
#include <QStringList>
#include <functional>

class QAbstractItemModel;
class QComboBox;
class QDialog;
class QLineEdit;
class QTableView;
class QTableWidget;

namespace registertest {

inline const QDate march(2024, 3, 1);

// The book of a test; its invoices are dated 1 March 2024 unless a date is given.
struct Book : testsupport::MoneyBook {
    InvoiceDraft posted(InvoiceDirection direction, const QString &number, const QString &party, qint64 total,
                        const QString &nipt = QString())
    {
        return MoneyBook::posted(direction, number, party, total, march, nipt);
    }
};

// Runs the register of `account` with `body` once it is shown; the window is closed after.
void withRegister(InvoiceRepository &store, const QString &account, const std::function<void(QDialog &)> &body);

QTableView *registerRows(QDialog &window);

QStringList texts(const QAbstractItemModel *model);

QStringList texts(const QTableWidget *table);

QString balanceLine(QDialog &window);

QLineEdit *searchField(QDialog &window);

void setPeriod(QDialog &window, const QDate &from, const QDate &to);

void chooseKind(QDialog &window, int kind);

QComboBox *partyChoice(QDialog &window);

QAbstractItemModel *allocations(QDialog &window);

// Types an allocation for the invoice numbered `number`.
void allocate(QDialog &window, const QString &number, const QString &amount);

QString allocation(QDialog &window, const QString &number);

QTableWidget *splitTable(QDialog &window);

// The first split's account text and amount.
void split(QDialog &window, const QString &accountText, const QString &amount);

QString currentKeyOf(const QTableView *view);

// The label under the register that shows the selected movement or the last result.
QString details(QDialog &window);

void makeCurrent(QTableView *view, const QString &key);

QString statusText(QDialog &window);

QString movementsStored(Book &book);

} // namespace registertest
