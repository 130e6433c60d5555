/*
 * Answers windows that block the test while they are open. A helper queues a timer step and
 * returns; the test then makes the blocking call, and the window's own event loop runs the step
 * that finds and answers it. Most helpers share poll(), which handles one window and stops.
 * answerDuring() keeps answering until its action returns, and UnexpectedModal waits before it
 * steps in. The helpers must therefore be armed before the window opens.
 */
#include "support/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <memory>

namespace testsupport {

namespace {

// Calls `attempt` about every 10 ms until it returns true. Time counts from arming, not from the
// opening of the window, so slow work before the dialog uses up part of `timeoutMs`.
void poll(std::function<bool()> attempt, int timeoutMs)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Clock and step are shared because they are used long after this function has returned. The
    // lambda holds its own pointer so that it can queue itself again.
    auto step = std::make_shared<std::function<void()>>();
    *step = [attempt, clock, step, timeoutMs]() {
        if (attempt())
            return;
        // Checked after the attempt, so even a late turn gets one more look. Running out of time
        // only warns; the test has to notice that its action did not run.
        if (clock->elapsed() > timeoutMs) {
            qWarning("expected window did not appear");
            return;
        }
        // Queued only after the attempt has returned, so an action that opens a nested dialog is
        // not started a second time by that dialog's loop.
        QTimer::singleShot(10, *step);
    };
    // Even with no delay the first attempt waits for an event loop, so it cannot run before the
    // caller has gone on to open its window.
    QTimer::singleShot(0, *step);
}

} // namespace

QWidget *topLevel(const QString &objectName)
{
    // Closed windows stay in this list until they are deleted, hence the visibility check.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == objectName)
            return widget;
    return nullptr;
}

QStringList tableRows(const QTableWidget *table)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        // A cell without an item counts as empty, which keeps the columns in place: "A" beside an
        // unset cell gives "A|". Widgets set into cells are not read.
        for (int column = 0; column < table->columnCount(); ++column)
            cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
        texts << cells.join(QLatin1Char('|'));
    }
    return texts;
}

void actThenClose(const QString &objectName, std::function<void(QWidget *)> action, int timeoutMs)
{
    // A failed QVERIFY in `action` returns from `action` alone, so the dialog is still rejected
    // here and the blocked test continues. `action` must not delete the window, which is looked at
    // afterwards.
    whenShown(objectName, [action](QWidget *window) {
        action(window);
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            dialog->reject();
    }, timeoutMs);
}

QStringList labelTexts(const QWidget *window, const char *name)
{
    QStringList texts;
    // Searches at every depth and includes hidden labels; callers that pick a label by position
    // depend on this order.
    for (const QLabel *label : window->findChildren<QLabel *>(QString::fromUtf8(name)))
        texts << label->text();
    return texts;
}

void whenShown(const QString &objectName, std::function<void(QWidget *)> action, int timeoutMs)
{
    poll([objectName, action]() {
        QWidget *widget = topLevel(objectName);
        if (!widget)
            return false;
        action(widget);
        return true;
    }, timeoutMs);
}

void whenModalOver(QWidget *under, std::function<void(QWidget *)> action, int timeoutMs)
{
    // `under` is only compared, so null accepts any visible modal window.
    poll([under, action]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == under || !modal->isVisible())
            return false;
        action(modal);
        return true;
    }, timeoutMs);
}

void answerMessageBox(QMessageBox::StandardButton button, QString *title, QString *text,
                      int timeoutMs)
{
    poll([button, title, text]() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            // Title and text are copied before the click, which may end the box and let the
            // waiting test read them.
            if (title)
                *title = box->windowTitle();
            if (text)
                *text = box->text();
            // A box without that standard button is rejected instead, so that it cannot keep the
            // test blocked.
            if (QAbstractButton *chosen = box->button(button))
                chosen->click();
            else
                box->reject();
            return true;
        }
        return false;
    }, timeoutMs);
}

QString answerDuring(const std::function<void()> &action, QMessageBox::StandardButton button,
                     QString *title)
{
    QString text;
    auto running = std::make_shared<bool>(true);
    auto step = std::make_shared<std::function<void()>>();
    *step = [running, step, button, title, &text]() {
        // One step is still queued when the action ends. This flag must be read before `text` or
        // `title` is touched.
        if (!*running)
            return; // the action has returned: the captured strings may be gone
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            if (title)
                *title = box->windowTitle();
            // Each box overwrites the one before, so the last one's text is returned.
            text = box->text();
            if (QAbstractButton *chosen = box->button(button))
                chosen->click();
            else
                box->reject();
            break;
        }
        // Queued again whether or not a box was found, unlike poll(), because one action may raise
        // several boxes in turn.
        QTimer::singleShot(10, *step);
    };
    QTimer::singleShot(0, *step);
    action();
    *running = false;
    return text;
}

void answerFileDialog(const QString &fileName, int timeoutMs)
{
    answerFileDialog(fileName, {}, timeoutMs);
}

void answerFileDialog(const QString &fileName, std::function<void()> then, int timeoutMs)
{
    poll([fileName, then]() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            if (fileName.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(fileName);
                // The call is virtual, so QFileDialog's own accept() still runs and checks the
                // chosen name.
                static_cast<QDialog *>(dialog)->accept(); // public there
            }
            // Runs before the code that opened the dialog can continue, in time to arm the answer
            // to whatever it opens next.
            if (then)
                then();
            return true;
        }
        return false;
    }, timeoutMs);
}

void clickMessageBoxButton(const QString &buttonText, QString *title, int timeoutMs)
{
    poll([buttonText, title]() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            if (title)
                *title = box->windowTitle();
            // The text must match exactly, including any "&" that marks a shortcut.
            for (QAbstractButton *button : box->buttons())
                if (button->text() == buttonText) {
                    button->click();
                    return true;
                }
            // No button has this text: the box is rejected and the wait ends, so only the test's
            // later checks can show it.
            box->reject();
            return true;
        }
        return false;
    }, timeoutMs);
}

void answerInputDialog(const QString &text, bool accept, int timeoutMs)
{
    poll([text, accept]() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QInputDialog *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            if (!accept) {
                dialog->reject();
            } else {
                dialog->setTextValue(text);
                dialog->accept();
            }
            return true;
        }
        return false;
    }, timeoutMs);
}

void rejectDialog(const char *className, int *seen, int timeoutMs)
{
    poll([className, seen]() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            // inherits() accepts derived classes too. `className` is kept as a pointer and must
            // stay valid while the poll runs, as a literal does.
            if (!dialog || !dialog->isVisible() || !dialog->inherits(className))
                continue;
            if (seen)
                ++*seen;
            dialog->reject();
            return true;
        }
        return false;
    }, timeoutMs);
}

void whenTitled(const QString &title, std::function<void(QWidget *)> action, int timeoutMs)
{
    poll([title, action]() {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle() == title) {
                action(widget);
                return true;
            }
        return false;
    }, timeoutMs);
}

struct UnexpectedModal::State {
    QTimer timer;
    QString title;
};

UnexpectedModal::UnexpectedModal(int ms) : state(new State)
{
    // Fires once after `ms`, then again 10 ms after each rejection, and stops at the first turn
    // that finds no modal window.
    state->timer.setSingleShot(true);
    // One window a turn: a nested dialog's loop ends only once this handler returns.
    QObject::connect(&state->timer, &QTimer::timeout, [s = state] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // The last window rejected wins: if A has opened B, B goes first and A next, and title()
        // gives A's title.
        s->title = modal->windowTitle();
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        s->timer.start(10);
    });
    state->timer.start(ms);
}

UnexpectedModal::~UnexpectedModal()
{
    // The timer goes with the state, so a guard destroyed in time never fires.
    delete state;
}

QString UnexpectedModal::title() const
{
    return state->title;
}

void onDialog(const QWidget &window, const char *button, const QString &title, std::function<void(QWidget *)> action)
{
    // Armed first, because the click does not return while a modal dialog is open.
    whenTitled(title, std::move(action));
    child<QPushButton>(&window, button)->click();
}

QString clickedBox(const QWidget *window, const char *button)
{
    QString title;
    const QString text = answerDuring([&] { child<QPushButton>(window, button)->click(); }, QMessageBox::Ok, &title);
    return title + QStringLiteral(": ") + text;
}

} // namespace testsupport
