#include "ui/widgets.h"

#include "store/money.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>

namespace widgets {

namespace {

const char refusedProperty[] = "refusedInput";

// The decimal pattern with a comma read as the point; the line editor takes the text as
// the validator leaves it, so the comma is replaced before it is shown.
class CommaDecimalValidator : public QRegularExpressionValidator {
public:
    using QRegularExpressionValidator::QRegularExpressionValidator;

    State validate(QString &input, int &pos) const override
    {
        input.replace(QLatin1Char(','), QLatin1Char('.'));
        return QRegularExpressionValidator::validate(input, pos);
    }
};

} // namespace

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

QString money(qint64 cents)
{
    return amountText(cents);
}

QString plainTip(const QString &text)
{
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

void decimalInput(QLineEdit *edit, int integerDigits, int decimals)
{
    QString pattern = QStringLiteral("[0-9]{0,%1}").arg(integerDigits);
    QString why = QStringLiteral("Vlera nuk u pranua: lejohen deri në %1 shifra").arg(integerDigits);
    if (decimals > 0) {
        pattern += QStringLiteral("(\\.[0-9]{0,%1})?").arg(decimals);
        why += QStringLiteral(", një presje ose pikë dhjetore dhe deri në %1 shifra pas saj.").arg(decimals);
    } else {
        why += QLatin1Char('.');
    }
    edit->setValidator(new CommaDecimalValidator(QRegularExpression(pattern), edit));
    edit->setProperty(refusedProperty, false);

    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, why] {
        edit->setProperty(refusedProperty, true);
        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), why, edit);
    });
    // Deleting text is the user correcting what was refused; anything else keeps the refusal.
    auto length = std::make_shared<qsizetype>(edit->text().size());
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, length](const QString &text) {
        if (text.size() < *length)
            edit->setProperty(refusedProperty, false);
    });
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [length](const QString &text) { *length = text.size(); });
}

bool refusedInput(const QLineEdit *edit)
{
    return edit->property(refusedProperty).toBool();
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
