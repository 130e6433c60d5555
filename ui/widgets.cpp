#include "ui/widgets.h"

#include "accounting/invoice.h"
#include "store/money.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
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

QLabel *wrappedLabel(const QString &text, const char *name)
{
    QLabel *widget = label(text, name);
    widget->setWordWrap(true);
    return widget;
}

QPushButton *confirmRow(QDialog *dialog, QBoxLayout *layout, const QString &confirm, const char *name)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    QPushButton *cancel = button(QStringLiteral("Anulo"), "cancel");
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancel);
    QPushButton *accept = button(confirm, name);
    row->addWidget(accept);
    layout->addLayout(row);
    return accept;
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

void styleTable(QTableView *view, int rowHeight)
{
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(rowHeight);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setAlternatingRowColors(true);
    view->setShowGrid(false);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

QTableWidget *table(const QStringList &headers, const char *name, int rowHeight)
{
    auto *widget = new QTableWidget(0, int(headers.size()));
    widget->setObjectName(QString::fromUtf8(name));
    widget->setHorizontalHeaderLabels(headers);
    styleTable(widget, rowHeight);
    return widget;
}

void amountCell(QTableWidget *table, int row, int column, qint64 cents)
{
    auto *item = new QTableWidgetItem(money(cents));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(row, column, item);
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

std::optional<qint64> typedDecimal(const QString &text, int decimals, qint64 maximum)
{
    QString typed = text.trimmed();
    typed.replace(QLatin1Char(','), QLatin1Char('.'));
    const std::optional<long long> value = accounting::parseDecimal(typed.toStdString(), decimals, maximum);
    if (!value)
        return std::nullopt;
    return qint64(*value);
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
