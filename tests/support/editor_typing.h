#pragma once

// Typing into the invoice editor of the main window the way a user does.

#include "store/invoice_repository.h"

#include <QString>
#include <memory>

class MainWindow;
class QLineEdit;
class QListWidgetItem;
class QWidget;

namespace testsupport {

// Key clicks for plain ASCII; Qt Test cannot click letters such as "ë", so those are
// inserted at the cursor as typing would.
void typeText(QLineEdit *edit, const QString &text);

// Types into the open cell editor and commits it with Return.
void typeIntoCell(const QString &text);

// A purchase typed into the editor: header fields (dated 02.03.2026), then one line added
// with "+ Rresht bosh", its description "Letër A4" and price 1000 typed into the cells.
void typePurchase(QWidget &window, const QString &number, const QString &nipt = QString());

// The main window over a company file, shown and active.
std::unique_ptr<MainWindow> openWindow(const QString &path, bool sales = false);

// The editor's state line.
QString stateText(QWidget &window);

// One line of 1000 sheets of "Letër A4" at 10.00 with 20 % VAT.
accounting::InvoiceLine paperLine();

// A purchase from "Furnitori A" dated 02.03.2026 with paperLine() alone.
InvoiceDraft sample(const QString &number, const QString &nipt = QString());

// The sidebar list's first invoice whose text starts with `prefix`, or null.
QListWidgetItem *listItem(QWidget &window, const QString &prefix);

// A click on the sidebar list's invoice, scrolled into view first.
void clickItem(QWidget &window, QListWidgetItem *item);

} // namespace testsupport
