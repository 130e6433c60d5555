#include "support/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <memory>

namespace testsupport {

namespace {

void poll(std::function<bool()> attempt, int timeoutMs)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto step = std::make_shared<std::function<void()>>();
    *step = [attempt, clock, step, timeoutMs]() {
        if (attempt())
            return;
        if (clock->elapsed() > timeoutMs) {
            qWarning("expected window did not appear");
            return;
        }
        QTimer::singleShot(10, *step);
    };
    QTimer::singleShot(0, *step);
}

} // namespace

QWidget *topLevel(const QString &objectName)
{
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
        for (int column = 0; column < table->columnCount(); ++column)
            cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
        texts << cells.join(QLatin1Char('|'));
    }
    return texts;
}

QStringList labelTexts(const QWidget *window, const char *name)
{
    QStringList texts;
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

void answerMessageBox(QMessageBox::StandardButton button, QString *title, QString *text,
                      int timeoutMs)
{
    poll([button, title, text]() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            if (title)
                *title = box->windowTitle();
            if (text)
                *text = box->text();
            if (QAbstractButton *chosen = box->button(button))
                chosen->click();
            else
                box->reject();
            return true;
        }
        return false;
    }, timeoutMs);
}

void answerFileDialog(const QString &path, std::function<void()> then, int timeoutMs)
{
    poll([path, then]() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(path);
                static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept checks the choice
            }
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
            for (QAbstractButton *button : box->buttons())
                if (button->text() == buttonText) {
                    button->click();
                    return true;
                }
            box->reject();
            return true;
        }
        return false;
    }, timeoutMs);
}

} // namespace testsupport
