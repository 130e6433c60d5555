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
//     widgets::numberInput(price, {2, 1000000000});   // "4500,50" reads 450050 cents
//
// Text from the books or from files is always shown as plain text: the boxes and labels
// made here are plain text, and plainTip() escapes a tooltip.

#include <QDate>
#include <QLayout>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <optional>

class InvoiceRepository;
class QBoxLayout;
class QComboBox;
class QDialog;
class QDateEdit;
class QHeaderView;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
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
// Keeps room in `view` for its header, `rows` rows of its row height and the scroll bar of
// columns scrolled sideways, so that no window squeezes it below them.
void keepRows(QTableView *view, int rows);
// Keeps the window's minimum height at what its layout needs at the window's width, and
// never below the minimum it had. Qt counts a window's wrapping texts and WrapRows at one
// line, and lets a minimum set by hand undercut its layout, so a small window would
// squeeze its buttons and fields instead of giving them room.
void keepLayoutHeight(QWidget *window);
// Keeps `view` at least as wide as its columns' headers need (a column of a width of its
// own at that width), so that a small window never squeezes a column below its header's
// text nor scrolls one out of sight. For a view whose columns are set.
void keepColumns(QTableView *view);
// A frameless scroll area around `content` that scrolls down: as wide as the content needs
// as it is now, and never lower than `height`, the room its tallest part needs to be seen
// whole.
QScrollArea *downScroll(QWidget *content, int height);
// An amount in a table cell: money(), aligned right and centred vertically.
void amountCell(QTableWidget *table, int row, int column, qint64 cents);

// A choice of entries from the books (names, accounts) that never widens its window for a
// long entry: as wide as its layout gives, and at least `characters` wide.
void boundedChoice(QComboBox *box, int characters);

// A date field as every window has one: the "dd.MM.yyyy" display and the calendar pop-up.
// A date typed whole over the selected text ("16122026") fills the day, the month and the
// year in turn, as typing into the first part does, instead of being lost.
QDateEdit *dateInput(const QDate &date, const char *name = "");
// The same set to today; no later date can be chosen.
QDateEdit *todayInput();

// The date the books are closed through, for a dialog that writes a dated row. Read once
// when the dialog opens; while the books are closed, the line under the date says so
// ("Librat janë mbyllur deri më 31.03.2026.") and the confirm button stays off for a date
// on or before it. Nothing shows while the books are open.
class ClosedBooks : public QObject {
public:
    ClosedBooks(const InvoiceRepository &repository, QWidget *dialog);
    // For a window that reads the books after it is built: open until read().
    explicit ClosedBooks(QWidget *dialog);
    // Reads the closed date; throws what the store throws.
    void read(const InvoiceRepository &repository);

    // True while the books are open or `date` lies after the closed date.
    bool allows(const QDate &date) const;
    // The line, hidden while the books are open; placed by the dialog under its date.
    QLabel *line() const { return note; }
    // `date` with the line under it, for a form's row.
    QWidget *underDate(QDateEdit *date) const;
    // Keeps `confirm` enabled exactly while the date of `date` is allowed and `rule` (the
    // dialog's own enabling) holds: again at each change of the date and at update().
    void keep(QPushButton *confirm, QDateEdit *date, std::function<bool()> rule = {});
    void update();

private:
    QDate through;
    QLabel *note = nullptr;
    QPushButton *confirm = nullptr;
    QDateEdit *date = nullptr;
    std::function<bool()> rule;
};

// Runs a dialog's write from its confirm button while the dialog is still open: the dialog
// is accepted once the write ran to its end; a refusal shows in the box titled `title` over
// the dialog, which stays open with what was chosen. True when written.
bool commit(QDialog *dialog, const QString &title, const std::function<void()> &write);

// Cents as "-1234.56": two decimals, no grouping, a minus sign for negative amounts.
QString money(qint64 cents);

// A tooltip that shows `text` as it is, line feeds included, never read as rich text.
QString plainTip(const QString &text);

// How a number field reads what is typed: up to `decimals` after the decimal point, values
// from `minimum` to `maximum` in units of the last decimal (with `minus`, the same range
// below zero too).
struct NumberRule {
    int decimals = 2;
    qint64 maximum = 0;
    qint64 minimum = 0;
    bool minus = false;
};

// A typed number as read: its value, or the fault that refuses it in the user's words (the
// range, a sign, too many decimals, or a writing that is not a number); a text of blanks
// only is neither, and the caller decides what an empty field means.
struct TypedNumber {
    std::optional<qint64> value;
    QString fault;
    bool blank() const { return !value && fault.isEmpty(); }
};

// Reads `text` as an Albanian user writes a number: blanks around it are trimmed, the comma
// is the decimal point (a point is taken as one too), no grouping; a leading minus only by
// the rule. Every numeric field and cell editor reads through this.
TypedNumber readNumber(const QString &text, const NumberRule &rule);
// Makes `edit` a number field of `rule` (again: gives it another rule): what is typed stays
// as typed, and the field is marked refused, its fault in the tooltip, exactly while its
// text is refused.
void numberInput(QLineEdit *edit, const NumberRule &rule);
// The field's text read by its rule (numberInput's); a field without one reads nothing.
TypedNumber readNumber(const QLineEdit *edit);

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
