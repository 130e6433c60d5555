/*
 * Supplies the dialogs with ready-styled widgets, decimal inputs, a layout that wraps its items,
 * and message boxes for errors. The factories return widgets without a parent, so the layout or
 * cell they are put in takes them over. What has to outlast a call, such as a label's full text or
 * a refused keystroke, is kept on the widget itself as a dynamic property, so plain Qt classes
 * suffice and separate functions can share it.
 */
#include "ui/widgets.h"

#include "accounting/invoice.h"
#include "store/money.h"

#include <QDateEdit>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

namespace widgets {

namespace {

const char refusedProperty[] = "refusedInput";
const char fullTextProperty[] = "elidedFullText";

// Writes a label's whole text again, shortened to the label's width, whenever that changes.
class Elider : public QObject {
public:
    using QObject::QObject;

    static void apply(QLabel *label)
    {
        // The full text comes from the property because text() may already be shortened, and
        // shortening that again would never bring the end back when the label grows.
        const QString full = label->property(fullTextProperty).toString();
        // A negative indent counts as zero. With contents 200 wide, margin 4 and indent -1, the
        // room is 200 - 8 - 0 = 192.
        const int room = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
        const QString shown = label->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, room));
        // The tip appears only when something was cut off.
        label->setToolTip(shown == full ? QString() : plainTip(full));
        if (label->text() != shown)
            label->setText(shown);
    }

    // The cast holds because elidedText() installs the filter on labels alone. Returning false
    // lets the label handle the event as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize || type == QEvent::FontChange || type == QEvent::StyleChange
            || type == QEvent::Polish)
            apply(static_cast<QLabel *>(watched));
        return false;
    }
};

// The decimal pattern with a comma read as the point; the line editor takes the text as
// the validator leaves it, so the comma is replaced before it is shown.
class CommaDecimalValidator : public QRegularExpressionValidator {
public:
    using QRegularExpressionValidator::QRegularExpressionValidator;

    State validate(QString &input, int &pos) const override
    {
        // One character replaces one, so the cursor position in pos stays right.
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

// For buttons that Enter in a dialog's field must not press.
QPushButton *plainButton(const QString &text, const char *name)
{
    QPushButton *widget = button(text, name);
    widget->setAutoDefault(false);
    widget->setDefault(false);
    return widget;
}

QLabel *label(const QString &text, const char *name)
{
    auto *widget = new QLabel(text);
    widget->setObjectName(QString::fromUtf8(name));
    // Without this QLabel guesses the format, and a name that looks like markup would be rendered
    // instead of shown.
    widget->setTextFormat(Qt::PlainText);
    return widget;
}

QLabel *wrappedLabel(const QString &text, const char *name)
{
    QLabel *widget = label(text, name);
    widget->setWordWrap(true);
    return widget;
}

// Use this for every later change of such a label too: a text set directly is overwritten from the
// property at the next resize.
void elidedText(QLabel *label, const QString &text)
{
    // The property is unset only before the first call, so the filter is installed once. The label
    // owns the Elider and deletes it.
    if (!label->property(fullTextProperty).isValid()) {
        label->setWordWrap(false);
        // The layout gives the label its width; the text never asks for more.
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
        label->installEventFilter(new Elider(label));
    }
    label->setProperty(fullTextProperty, text);
    Elider::apply(label);
}

// Cancel is already connected to reject(); the confirm button is returned unconnected, so the
// caller decides what to check before accepting. Cancel gives up auto-default so that Enter does
// not press it.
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
    // With a buddy set, an ampersand in the caption makes a shortcut that moves the focus to the
    // input.
    title->setBuddy(input);
    layout->addWidget(title);
    layout->addWidget(input);
    return container;
}

void styleTable(QTableView *view, int rowHeight)
{
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Fixed rows all keep the default height, which keepRows() multiplies by the number of rows.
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

void keepRows(QTableView *view, int rows)
{
    // Polishing applies the style first; sizes read earlier could miss its fonts and padding.
    view->ensurePolished();
    view->horizontalHeader()->ensurePolished();
    const int header = view->horizontalHeader()->isHidden() ? 0 : view->horizontalHeader()->sizeHint().height();
    // With a header of 30, five rows of 40 and a frame of 1, the minimum is 30 + 200 + 2 = 232. It
    // is only a minimum, so the view may still grow.
    view->setMinimumHeight(header + rows * view->verticalHeader()->defaultSectionSize() + 2 * view->frameWidth());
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

// Trims the text and reads a comma as the point, so "12,5" is parsed as "12.5" even from an input
// without the validator. Text the parser refuses gives an empty result, not zero.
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
    // Line breaks go in after escaping; the other way round, the inserted tag would be escaped and
    // shown as text.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

// The limits become one pattern: with 6 and 2 digits, "123456.78" passes and "1.256" is refused.
// Empty text and "12." pass as well, so the value still has to be parsed. Call it once per input,
// since each call connects the handlers again.
void decimalInput(QLineEdit *edit, int integerDigits, int decimals, bool minus)
{
    QString pattern = (minus ? QStringLiteral("-?") : QString()) + QStringLiteral("[0-9]{0,%1}").arg(integerDigits);
    QString why = QStringLiteral("Vlera nuk u pranua: lejohen deri në %1 shifra").arg(integerDigits);
    if (decimals > 0) {
        pattern += QStringLiteral("(\\.[0-9]{0,%1})?").arg(decimals);
        why += QStringLiteral(", një presje ose pikë dhjetore dhe deri në %1 shifra pas saj.").arg(decimals);
    } else {
        why += QLatin1Char('.');
    }
    edit->setValidator(new CommaDecimalValidator(QRegularExpression(pattern), edit));
    edit->setProperty(refusedProperty, false);

    // A refused key leaves no trace in the text: after typing "1.256" the field reads "1.25". The
    // flag remembers it, so a form can ask refusedInput() before it trusts the value.
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, why] {
        edit->setProperty(refusedProperty, true);
        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), why, edit);
    });
    // Deleting text is the user correcting what was refused; anything else keeps the refusal.
    auto length = std::make_shared<qsizetype>(edit->text().size());
    // QLineEdit emits textEdited before textChanged, so length still holds the size before this
    // edit: going from "1234" to "123" compares 3 with 4 and clears the flag. The second handler
    // also follows texts set by code, which emit no textEdited.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, length](const QString &text) {
        if (text.size() < *length)
            edit->setProperty(refusedProperty, false);
    });
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [length](const QString &text) { *length = text.size(); });
}

// An input that never went through decimalInput() has no such property and reads as false.
bool refusedInput(const QLineEdit *edit)
{
    return edit->property(refusedProperty).toBool();
}

WrapRow::WrapRow(Qt::AlignmentFlag side)
    : side(side)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(6);
}

// The layout owns its items but not the widgets in them, which belong to their parent. takeAt()
// returns null once the list is empty, and that ends the loop.
WrapRow::~WrapRow()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapRow::addItem(QLayoutItem *item)
{
    items.append(item);
}

int WrapRow::count() const
{
    return int(items.size());
}

// Qt walks a layout until it gets null, so an index past the end must give null and not fail.
QLayoutItem *WrapRow::itemAt(int index) const
{
    return items.value(index);
}

QLayoutItem *WrapRow::takeAt(int index)
{
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

Qt::Orientations WrapRow::expandingDirections() const
{
    return {};
}

bool WrapRow::hasHeightForWidth() const
{
    return true;
}

// A trial run of arrange() that moves nothing, so the height promised here is the one
// setGeometry() will use.
int WrapRow::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

// Each item can stand on a line of its own, so the widest and the tallest minimum are enough.
// Hidden items do not count.
QSize WrapRow::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// The preferred size has all items on one line: widths 80 and 100 with spacing 6 give 186, plus
// the margins.
QSize WrapRow::sizeHint() const
{
    int width = 0, height = 0;
    for (const QLayoutItem *item : items) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? spacing() : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void WrapRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Splits the visible items into lines, then walks the lines to find positions, moving items only
// when apply is set. Returns the full height with margins.
int WrapRow::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Lines of items, each as wide as the area allows (one item at least).
    std::vector<std::vector<QLayoutItem *>> lines(1);
    int used = 0;
    for (QLayoutItem *item : items) {
        if (item->isEmpty())
            continue;
        const int width = item->sizeHint().width();
        // In an area 200 wide with spacing 6, items of 90, 90 and 60 fill 186, and the third would
        // need 252, so it starts a new line. An empty line takes any item, however wide.
        if (!lines.back().empty() && used + spacing() + width > area.width()) {
            lines.emplace_back();
            used = 0;
        }
        used += (lines.back().empty() ? 0 : spacing()) + width;
        lines.back().push_back(item);
    }
    int y = area.top();
    for (const auto &line : lines) {
        if (line.empty())
            continue;
        // Starting at minus one spacing cancels the gap added before the first item.
        int width = -spacing(), height = 0;
        for (const QLayoutItem *item : line) {
            width += spacing() + item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        // QRect::right() is the last pixel inside, hence the 1: an area from 0 to 199 and a line
        // of 186 start at 14. The cap keeps an oversized line from starting left of the area.
        int x = side == Qt::AlignRight ? area.right() + 1 - std::min(width, area.width()) : area.left();
        for (QLayoutItem *item : line) {
            const QSize size(std::min(item->sizeHint().width(), area.width()), item->sizeHint().height());
            if (apply)
                item->setGeometry(QRect(QPoint(x, y + (height - size.height()) / 2), size));
            x += size.width() + spacing();
        }
        y += height + spacing();
    }
    const QMargins margins = contentsMargins();
    // The loop adds a spacing after the last line too, which is taken off here. Without visible
    // items only the margins remain.
    const int lineHeights = y > area.top() ? y - spacing() - area.top() : 0;
    return lineHeights + margins.top() + margins.bottom();
}

// Asks the header's own style for the section size, so its padding counts along with the text.
int headerTextWidth(const QHeaderView *header, const QString &text)
{
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = header->orientation();
    option.text = text;
    option.textAlignment = header->defaultAlignment();
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
}

void warn(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Error texts may contain characters that look like markup; they are shown as they are.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void warn(QWidget *parent, const QString &title, const std::exception &error, QMessageBox::Icon icon)
{
    warn(parent, title, QString::fromUtf8(error.what()), icon);
}

// Runs the body and returns whether it reached its end. A std::exception becomes a warning, shown
// before false is returned; any other thrown type passes through. What the body did before
// throwing is not undone, so bodies should do their failing step first.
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
