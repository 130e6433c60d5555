#pragma once

// Helpers for window tests that drive a modal window from inside it: the boxes and input
// dialogs it opens are answered as planned and remembered, and its widgets are found by
// their caption or text where the window gives them no object name.

#include <QAbstractItemModel>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

namespace testsupport {

// While it lives, answers every message box and input dialog that appears, in order, with
// the answers planned for them; a box without a planned answer gets OK (or is rejected when
// it has no OK), an input dialog without one is cancelled. Each box is remembered in `seen`
// as "title | text".
class Boxes {
public:
    Boxes();
    ~Boxes();
    Boxes(const Boxes &) = delete;
    Boxes &operator=(const Boxes &) = delete;

    void answer(QMessageBox::StandardButton button) { buttons << button; }
    // The next input dialog is accepted with the text, or cancelled for no text.
    void input(std::optional<QString> text) { inputs << text; }

    QStringList seen;
    QList<bool> plain; // whether each box in `seen` showed its text as plain text
    int inputsSeen = 0;

private:
    void check();

    QTimer timer;
    QList<QMessageBox::StandardButton> buttons;
    QList<std::optional<QString>> inputs;
};

// Runs `body` on the dialog with this object name once it is shown, then closes it with
// done(0) whatever the body found; `ran` tells whether it was shown at all.
void runShown(const QString &objectName, std::function<void(QDialog &)> body, bool *ran);

// The same for a dialog known by its window title.
void runTitled(const QString &title, std::function<void(QDialog &)> body, bool *ran);

// Each row of a model as its cells' texts joined by " | ".
QStringList modelRows(const QAbstractItemModel *model);

// The push button of `window` with this text; a warning names a missing one.
QPushButton *buttonWithText(const QWidget *window, const QString &text);

// The input that the label with this caption is the buddy label of.
template <class T> T *captioned(const QWidget *window, const QString &caption)
{
    for (const QLabel *label : window->findChildren<QLabel *>())
        if (label->text() == caption && label->buddy())
            if (T *input = qobject_cast<T *>(label->buddy()))
                return input;
    qWarning("no input captioned %s", qPrintable(caption));
    return nullptr;
}

} // namespace testsupport
