#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QTableWidget;

namespace testsupport {

// Runs `action` on the first visible top-level widget with this object name as soon as
// it appears (modal dialogs block the test, so this is armed before the call that opens
// one). Polls from a zero-delay timer for at most `timeoutMs`.
void whenShown(const QString &objectName, std::function<void(QWidget *)> action,
               int timeoutMs = 5000);

// Runs `action` on the next modal window other than `under` as soon as it is the active
// modal window: for windows opened over another of the same name or with none.
void whenModalOver(QWidget *under, std::function<void(QWidget *)> action, int timeoutMs = 5000);

// The same for a dialog, which is rejected after `action` when `action` left it open (a
// failed check among them), so that the test goes on to report it.
void actThenClose(const QString &objectName, std::function<void(QWidget *)> action, int timeoutMs = 5000);

// Answers the next message box that appears with the given button and remembers its
// title and text in the given strings (which must outlive the box).
void answerMessageBox(QMessageBox::StandardButton button, QString *title = nullptr,
                      QString *text = nullptr, int timeoutMs = 5000);

// Runs `action` and answers every message box that appears while it runs, however late
// (a loaded machine can take seconds); the last box's text, empty when none appeared.
// For actions that may or may not refuse: nothing stays armed once it returns.
QString answerDuring(const std::function<void()> &action,
                     QMessageBox::StandardButton button = QMessageBox::Ok, QString *title = nullptr);

// Answers the next file dialog with this file name (the toolkit's own dialog: native
// dialogs are off in the tests), or cancels it when the name is empty.
void answerFileDialog(const QString &fileName, int timeoutMs = 5000);
// The same, then runs `then`, which may arm the answer to the next dialog.
void answerFileDialog(const QString &fileName, std::function<void()> then, int timeoutMs = 5000);

// Clicks the button with this text on the next message box, remembering its title.
void clickMessageBoxButton(const QString &buttonText, QString *title = nullptr, int timeoutMs = 5000);

// Answers the next input dialog with this text (accepted, an empty text too), or cancels
// it when `accept` is false.
void answerInputDialog(const QString &text, bool accept = true, int timeoutMs = 5000);

// Rejects the next visible dialog of this class (for instance "QPrintDialog") and counts
// it in `seen`, which must outlive the dialog.
void rejectDialog(const char *className, int *seen = nullptr, int timeoutMs = 5000);

// The visible top-level widget with this object name, or null.
QWidget *topLevel(const QString &objectName);

// The child of `window` with this object name; a warning names a missing one.
template <class T> T *child(const QWidget *window, const char *name)
{
    T *widget = window ? window->findChild<T *>(QString::fromUtf8(name)) : nullptr;
    if (!widget)
        qWarning("no widget named %s", name);
    return widget;
}

// Each row of a table widget as its cells' texts joined by "|".
QStringList tableRows(const QTableWidget *table);

// The texts of every label of `window` with this object name ("muted", "title" ...).
QStringList labelTexts(const QWidget *window, const char *name);

// The same as whenShown for a window found by its title (for dialogs without a name).
void whenTitled(const QString &title, std::function<void(QWidget *)> action, int timeoutMs = 5000);

// Arms `action` for the dialog titled `title`, then clicks the push button of `window` with
// this object name, which opens it; the click returns once the dialog has ended, so
// `action` must end it.
void onDialog(const QWidget &window, const char *button, const QString &title, std::function<void(QWidget *)> action);

// Clicks the push button of `window` with this object name, answering with OK the message
// box the click shows (answerDuring): the box's "title: text", ": " when none appeared.
QString clickedBox(const QWidget *window, const char *button);

// While it lives, rejects any modal window still open after `ms` and keeps its title:
// a test's guard against a dialog that should not have opened and would block it.
class UnexpectedModal {
public:
    explicit UnexpectedModal(int ms = 2000);
    ~UnexpectedModal();
    UnexpectedModal(const UnexpectedModal &) = delete;
    UnexpectedModal &operator=(const UnexpectedModal &) = delete;
    QString title() const;

private:
    struct State;
    State *state;
};

} // namespace testsupport
