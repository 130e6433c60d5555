/*
 * Answers dialogs while the code under test is blocked inside them. Timers still fire in a
 * dialog's own event loop, so they can find the open window, act on it and let the blocked call
 * return. Boxes polls for as long as it lives and answers message and input boxes from queues;
 * runShown and runTitled wait for one dialog and hand it to a body.
 */
#include "support/window_watch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <memory>

namespace testsupport {

namespace {

// Returns at once, before the window exists, so ran must outlive the wait: it turns true when the
// dialog is found and stays false after the timeout.
void runWhen(const std::function<QDialog *()> &find, std::function<void(QDialog &)> body, bool *ran)
{
    *ran = false;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto step = std::make_shared<std::function<void()>>();
    *step = [find, body, ran, clock, step] {
        if (QDialog *dialog = find()) {
            *ran = true;
            // Closed even when a check of the body failed and returned early.
            struct Closer {
                // The destructor uses the dialog after the body, so the body must not delete it.
                QDialog *dialog;
                ~Closer() { dialog->done(0); }
            } closer{dialog};
            body(*dialog);
            return;
        }
        if (clock->elapsed() < 5000)
            QTimer::singleShot(10, *step);
        else
            qWarning("expected window did not appear");
    };
    QTimer::singleShot(0, *step);
}

} // namespace

Boxes::Boxes()
{
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] { check(); });
    timer.start();
}

Boxes::~Boxes() = default;

void Boxes::check()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            seen << box->windowTitle() + QStringLiteral(" | ") + box->text();
            plain << (box->textFormat() == Qt::PlainText);
            // Answers are used in order, then Ok: with Yes and No queued, a third box gets Ok. A
            // box that lacks the chosen button is rejected.
            const QMessageBox::StandardButton button = buttons.isEmpty() ? QMessageBox::Ok : buttons.takeFirst();
            if (QAbstractButton *chosen = box->button(button))
                chosen->click();
            else
                box->reject();
            // One window per tick, since answering it can change the list of top-level widgets
            // being walked.
            return;
        }
        if (auto *dialog = qobject_cast<QInputDialog *>(widget)) {
            ++inputsSeen;
            // An empty optional in the queue cancels the dialog, and so does an exhausted queue.
            const std::optional<QString> text = inputs.isEmpty() ? std::nullopt : inputs.takeFirst();
            if (text) {
                dialog->setTextValue(*text);
                dialog->accept();
            } else {
                dialog->reject();
            }
            return;
        }
    }
}

void runShown(const QString &objectName, std::function<void(QDialog &)> body, bool *ran)
{
    // The name is captured by value because the search runs after this call has returned. A
    // visible match that is not a QDialog gives null, and the wait goes on.
    runWhen([objectName]() -> QDialog * {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->objectName() == objectName)
                return qobject_cast<QDialog *>(widget);
        return nullptr;
    }, std::move(body), ran);
}

void runTitled(const QString &title, std::function<void(QDialog &)> body, bool *ran)
{
    runWhen([title]() -> QDialog * {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle() == title)
                return qobject_cast<QDialog *>(widget);
        return nullptr;
    }, std::move(body), ran);
}

QStringList modelRows(const QAbstractItemModel *model)
{
    QStringList rows;
    // Reads the top-level rows only; children of a tree model are not visited.
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data().toString();
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

QPushButton *buttonWithText(const QWidget *window, const QString &text)
{
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    qWarning("no button reading %s", qPrintable(text));
    return nullptr;
}

} // namespace testsupport
