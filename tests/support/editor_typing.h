#pragma once

// Typing into the invoice editor of the main window the way a user does.

#include <QString>
#include <memory>

class MainWindow;
class QLineEdit;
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

} // namespace testsupport
