#include "ui/widgets.h"

#include "store/money.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

QPushButton *button(const QString &text, const char *name)
{
    auto *widget = new QPushButton(text);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setCursor(Qt::PointingHandCursor);
    return widget;
}

QLabel *label(const QString &text, const char *name)
{
    auto *widget = new QLabel(text);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setTextFormat(Qt::PlainText);
    return widget;
}

QWidget *field(const QString &caption, QWidget *input)
{
    auto *container = new QWidget;
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    QLabel *title = label(caption, "fieldLabel");
    title->setBuddy(input);
    layout->addWidget(title);
    layout->addWidget(input);
    return container;
}

QDateEdit *todayInput()
{
    auto *edit = new QDateEdit(QDate::currentDate());
    edit->setMaximumDate(QDate::currentDate());
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return edit;
}

QString money(qint64 cents)
{
    return amountText(cents);
}

QString plainTip(const QString &text)
{
    // Escaped rich text, so Qt never guesses; a line feed stays a line break.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

void warn(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void warn(QWidget *parent, const QString &title, const std::exception &error, QMessageBox::Icon icon)
{
    warn(parent, title, QString::fromUtf8(error.what()), icon);
}

bool guard(QWidget *parent, const QString &title, const std::function<void()> &body,
           QMessageBox::Icon icon)
{
    try {
        body();
        return true;
    } catch (const std::exception &error) {
        warn(parent, title, error, icon);
        return false;
    }
}

} // namespace widgets
