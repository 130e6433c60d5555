#pragma once

// The shared helpers of every window: build buttons, labels and fields with them, show
// amounts with money(), and wrap the body of every slot, action and launcher in guard(),
// so that windows look alike and no exception escapes into Qt's event loop.
//
//     QPushButton *save = widgets::button(QStringLiteral("Ruaj"), "saveSupplier");
//     form->addWidget(widgets::field(QStringLiteral("Emri *"), name));
//     connect(save, &QPushButton::clicked, this, [this] {
//         widgets::guard(this, QStringLiteral("Furnitori nuk u ruajt"), [&] { store.saveSupplier(...); });
//     });
//     total->setText(widgets::money(cents) + QStringLiteral(" ALL"));
//     cell->setToolTip(widgets::plainTip(party.name));
//
// Text from the books or from files is always shown as plain text: the boxes and labels
// made here are plain text, and plainTip() escapes a tooltip.

#include <QMessageBox>
#include <QString>
#include <QtGlobal>
#include <exception>
#include <functional>

class QDateEdit;
class QLabel;
class QPushButton;
class QWidget;

namespace widgets {

// A push button with its object name and the pointing-hand cursor.
QPushButton *button(const QString &text, const char *name);

// A plain-text label with its object name (which the style sheet selects).
QLabel *label(const QString &text, const char *name);

// The input with its caption above it: a label named "fieldLabel", the input's buddy.
QWidget *field(const QString &caption, QWidget *input);

// A date field set to today, with the calendar pop-up and the "dd.MM.yyyy" display; no
// later date can be chosen.
QDateEdit *todayInput();

// Cents as "-1234.56": two decimals, no grouping, a minus sign for negative amounts.
QString money(qint64 cents);

// A tooltip that shows `text` as it is, line feeds included, never read as rich text.
QString plainTip(const QString &text);

// A modal message box with an OK button and the text as plain text.
void warn(QWidget *parent, const QString &title, const QString &text,
          QMessageBox::Icon icon = QMessageBox::Warning);
// The same with the exception's message.
void warn(QWidget *parent, const QString &title, const std::exception &error,
          QMessageBox::Icon icon = QMessageBox::Warning);

// Runs a slot's body; a std::exception it throws is shown in the box with the slot's
// title instead of escaping. True when the body ran to its end.
bool guard(QWidget *parent, const QString &title, const std::function<void()> &body,
           QMessageBox::Icon icon = QMessageBox::Warning);

} // namespace widgets
