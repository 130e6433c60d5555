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
//     widgets::decimalInput(price, 8, 2);   // "4500,50" reads 4500.50
//
// Text from the books or from files is always shown as plain text: the boxes and labels
// made here are plain text, and plainTip() escapes a tooltip.

#include <QLayout>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <optional>

class QBoxLayout;
class QDialog;
class QDateEdit;
class QHeaderView;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QWidget;

namespace widgets {

// A push button with its object name and the pointing-hand cursor.
QPushButton *button(const QString &text, const char *name);
// The same, never a default button: Return in a field of its dialog presses none.
QPushButton *plainButton(const QString &text, const char *name);

// A plain-text label with its object name (which the style sheet selects).
QLabel *label(const QString &text, const char *name);

// The same, wrapping its text.
QLabel *wrappedLabel(const QString &text, const char *name);

// Shows `text` on one line of `label`, shortened with "…" wherever the label is narrower
// than the text, with the whole text in its tooltip: a long name never widens the window.
void elidedText(QLabel *label, const QString &text);

// The row under a dialog's content: a stretch, "Anulo" (never a default button), which
// rejects the dialog, and the confirm button, which is returned unconnected.
QPushButton *confirmRow(QDialog *dialog, QBoxLayout *layout, const QString &confirm, const char *name);

// The input with its caption above it: a label named "fieldLabel", the input's buddy.
QWidget *field(const QString &caption, QWidget *input);

// A read-only table: one column per header, all stretched; no row header, rows of
// `rowHeight` px (never measured, however many), whole rows selected one at a time,
// alternating rows, no grid.
QTableWidget *table(const QStringList &headers, const char *name, int rowHeight);
// The same look for a view whose model comes later.
void styleTable(QTableView *view, int rowHeight);
// Keeps room in `view` for its header and `rows` rows of its row height, so that no
// window squeezes it below them.
void keepRows(QTableView *view, int rows);
// An amount in a table cell: money(), aligned right and centred vertically.
void amountCell(QTableWidget *table, int row, int column, qint64 cents);

// A date field set to today, with the calendar pop-up and the "dd.MM.yyyy" display; no
// later date can be chosen.
QDateEdit *todayInput();

// Cents as "-1234.56": two decimals, no grouping, a minus sign for negative amounts.
QString money(qint64 cents);

// A number typed into a field, trimmed, with a comma taken as the decimal point (an
// Albanian user types "4500,50"): accounting::parseDecimal's value, none when it refuses.
std::optional<qint64> typedDecimal(const QString &text, int decimals, qint64 maximum);

// A tooltip that shows `text` as it is, line feeds included, never read as rich text.
QString plainTip(const QString &text);

// Makes `edit` a field for a decimal number as an Albanian user types it: up to
// `integerDigits` digits, then up to `decimals` after one decimal point, where a typed or
// pasted comma is the point (the field never holds a comma). Input that cannot become such
// a number is refused whole, never shortened: the field keeps its text and a tooltip says
// why, and refusedInput() reports it until the user deletes text to correct it. Every
// numeric field and cell editor uses this, so that "4500,50" never reads 450050. With
// `minus` the number may begin with a minus sign (the caller decides whether it may stand).
void decimalInput(QLineEdit *edit, int integerDigits, int decimals, bool minus = false);
// True when input was refused since the field was made or last corrected: a value read
// from it now is not what the user typed, so the caller refuses it too.
bool refusedInput(const QLineEdit *edit);

// A row of buttons (or other widgets) that goes on in a further line when it is too
// narrow for all of them, so that a narrow window never cuts one off; each line keeps to
// the given side. Hidden widgets take no place.
class WrapRow : public QLayout {
public:
    explicit WrapRow(Qt::AlignmentFlag side = Qt::AlignLeft);
    ~WrapRow() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const; // the height the lines take
    QList<QLayoutItem *> items;
    Qt::AlignmentFlag side;
};

// The width a section of this header needs to show `text` whole, as the style draws it.
int headerTextWidth(const QHeaderView *header, const QString &text);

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
