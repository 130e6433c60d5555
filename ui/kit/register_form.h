#pragma once

// What the party register and the item catalogue share: the frame of a register window
// (heading, list beside a form, footer), its one-line inputs and labelled fields, and the
// flow of its form: the dirty and loading flags, the unsaved-changes question before the
// form is left, and the change of row in the list.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace registerform {

// The list of a register: no row header, 52 px rows, no grid, alternating rows, whole
// rows selected one at a time, nothing editable; a width per column, 0 for the one that
// stretches.
QTableWidget *list(const QStringList &headers, const std::vector<int> &widths, const char *name);

// A one-line input of the form: at most 250 characters, at least 38 px high.
QLineEdit *edit(const char *name);

// The input under its caption, 6 px apart.
QWidget *field(const QString &caption, QWidget *input);

// The record id that column 0 of the row carries under the user role; empty when none.
QString rowId(const QTableWidget *list, int row);

// With the list's signals blocked: clears the selection and the current cell, then makes
// the first row carrying `id` current and selected. True when such a row was found.
bool selectRow(QTableWidget *list, const QString &id);

} // namespace registerform

// The frame and the form flow of a register window; the register itself says how its
// record is read, shown and saved.
class RegisterDialog : public QDialog {
public:
    // The dialog closes only when the form may be left.
    void reject() override;
    // In choose mode, Down in the search field goes to the list's first row.
    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    explicit RegisterDialog(QWidget *parent);

    // The heading above the subtitle, and the new button at the right.
    QHBoxLayout *headerRow(const QString &heading, const QString &subtitle, QPushButton *create);
    // The list pane (search above `top` above the list) beside the scrolled form panel,
    // whose layout is returned in `form`.
    QWidget *splitter(QLineEdit *search, QBoxLayout *top, QVBoxLayout *&form, int formSpacing,
                      QList<int> sizes);
    // The note at the left of the footer, then the buttons; `use` shows only in choose mode
    // and is then the default button. The other buttons never become default.
    QHBoxLayout *footer(const QString &note, const QList<QPushButton *> &buttons, QPushButton *use,
                        bool chooseMode);
    // The form's actions: the save button and Ctrl+S anywhere in the window save, `create`
    // runs `newRecord`, `close` closes, the use button runs `choose`, and a change of row in
    // the list opens that row's record.
    void connectActions(QPushButton *saveButton, QPushButton *create, QPushButton *close,
                        const std::function<void()> &newRecord, const std::function<void()> &choose);

    // In choose mode the form follows the list: when the search hides the record shown in
    // a clean form, the first record listed is shown instead, ready for the use button.
    void followList();
    // An edit of the form, unless the program is filling it.
    void markDirty();
    // Asks before the form is replaced or closed: true when it may be left.
    bool mayLeave();
    // The list's selection moved: opens the row's record once the form may be left.
    void rowChanged();

    virtual bool save() = 0;
    virtual QString currentId() const = 0;
    // Reads the stored record and shows it; throws what the store throws.
    virtual void showStored(const QString &id) = 0;
    // Shows a new, empty record.
    virtual void showNew() = 0;
    virtual void restoreSelection() = 0;
    // Whether the use button may be pressed on a dirty form.
    virtual bool usableWhenDirty() const { return true; }
    virtual QString question() const = 0;
    virtual QString loadFailureTitle() const = 0;

    bool dirty = false;
    bool loading = false;
    QTableWidget *table = nullptr;
    QLabel *status = nullptr;
    QPushButton *use = nullptr;
    QLineEdit *searchField = nullptr;
    bool picking = false; // choose mode
};
