/*
 * Builds the program's common widgets, keeps tables and windows from being squeezed, reads typed
 * numbers and turns exceptions into message boxes. Behaviour that must outlast a call sits in
 * small helper objects parented to the widget they serve, so they live exactly as long as it does.
 * For numbers, numberInput() stores a rule on the field, each text change runs judge(), and
 * judge() asks the same readNumber() that gives callers the value, so mark and value cannot
 * disagree. ClosedBooks ties a date field to a confirm button through update(). A confirmed write
 * goes through commit() to guard(), which reports a failure with warn().
 */
#include "ui/kit/widgets.h"

#include "accounting/invoice.h"
#include "store/invoice_repository.h"
#include "store/money.h"
#include "ui/kit/dialog_geometry.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace widgets {

namespace {

// Set by judge() on a number field and matched by the style sheet, so the two names must stay
// equal.
const char refusedProperty[] = "refused";
// Holds the unshortened text, since the label's own text may already be cut. Its mere presence
// also tells elidedText() that the label is set up.
const char fullTextProperty[] = "elidedFullText";

// Writes a label's whole text again, shortened to the label's width, whenever that changes.
class Elider : public QObject {
public:
    using QObject::QObject;

    // Starts from the stored full text each time, not from what the label shows, so a label that
    // grows wider gets its lost letters back.
    static void apply(QLabel *label)
    {
        const QString full = label->property(fullTextProperty).toString();
        // Qt reports a negative indent when none is set, so it is clamped to 0 instead of adding
        // room that is not there.
        const int room = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
        const QString shown = label->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, room));
        label->setToolTip(shown == full ? QString() : plainTip(full));
        // Setting a text asks for a new layout, which can resize the label and come back here; an
        // unchanged text ends that circle.
        if (label->text() != shown)
            label->setText(shown);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // The cast relies on elidedText() installing this filter on labels only.
        if (type == QEvent::Resize || type == QEvent::FontChange || type == QEvent::StyleChange
            || type == QEvent::Polish)
            apply(static_cast<QLabel *>(watched));
        // False passes the event on, so the label still handles its own resize or font change.
        return false;
    }
};

// Raises a window's minimum height to what its layout needs at its width, whenever the
// width or the layout changes.
class LayoutHeight : public QObject {
public:
    LayoutHeight(QWidget *window, int floor) : QObject(window), floor(floor) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize || type == QEvent::LayoutRequest || type == QEvent::Show)
            apply(static_cast<QWidget *>(watched));
        return false;
    }

private:
    // The minimum follows the layout both ways but stops at the floor. With a floor of 400, a
    // layout needing 520 gives 520; when a text is hidden and it needs 300, the minimum returns to
    // 400.
    void apply(QWidget *window) const
    {
        const QLayout *layout = window->layout();
        // A screen too small for the window scrolls its content: the window may be lower.
        if (!window->isWindow() || !layout || inScreenScrollFallback(*window))
            return;
        // Wrapping texts need more height the narrower they are, so such a layout is asked at the
        // window's present width; its plain minimum size does not depend on that width.
        const int least = layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(window->width())
                                                      : layout->totalMinimumSize().height();
        const int needed = std::max(floor, least);
        // Raising the minimum can resize the window and send another Resize through this filter;
        // the comparison lets that second pass end without a change.
        if (window->minimumHeight() != needed)
            window->setMinimumHeight(needed);
    }

    // The least height ever set here, taken from the window's own minimum when the filter was
    // installed.
    int floor;
};

// A digit typed while the whole date is selected starts in the first part, as a date
// typed whole means; otherwise the first digit would replace the whole text and be lost.
class WholeDateTyping : public QObject {
public:
    explicit WholeDateTyping(QDateEdit *edit) : QObject(edit), edit(edit) {}

    // Moves only the selected section and lets the key go on, so the date field itself enters the
    // digit. For "16122026" typed over a selected date, the first "1" moves to the day and is then
    // typed there; the digits after it find no whole selection and pass untouched.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const QString typed = static_cast<QKeyEvent *>(event)->text();
        const QLineEdit *line = edit->findChild<QLineEdit *>();
        // Keys such as Shift or the arrows carry no digit, and a selection of a single part
        // differs from the whole text, so normal editing of one part is left alone.
        if (typed.size() == 1 && typed.front().isDigit() && line && line->hasSelectedText()
            && line->selectedText() == line->text())
            edit->setSelectedSection(edit->sectionAt(0));
        return false;
    }

private:
    QDateEdit *edit;
};

// The rule a number field was made with, kept on the field.
class NumberField : public QObject {
public:
    // Parented to the edit, which both deletes it and lets numberField() find it among the
    // children.
    NumberField(QLineEdit *edit, const NumberRule &rule) : QObject(edit), rule(rule) {}
    NumberRule rule;
};

// Returns null for an edit that numberInput() never saw; callers use that to tell a first call
// from a later one.
NumberField *numberField(const QLineEdit *edit)
{
    // Not a meta-object class of its own, so findChild() would take any child.
    for (QObject *child : edit->children())
        if (auto *field = dynamic_cast<NumberField *>(child))
            return field;
    return nullptr;
}

// Marks `edit` refused, its fault in the tooltip, exactly while its text is refused.
void judge(QLineEdit *edit)
{
    // A blank text, like a field without a rule, has no fault and so counts as not refused.
    const QString fault = readNumber(edit).fault;
    edit->setToolTip(fault.isEmpty() ? QString() : plainTip(fault));
    // The tooltip is set before this return because the fault can change while the field stays
    // refused, as from a wrong sign to too many decimals. Only the costlier restyling below is
    // skipped.
    if (edit->property(refusedProperty).toBool() == !fault.isEmpty())
        return;
    edit->setProperty(refusedProperty, !fault.isEmpty());
    // A changed property does not restyle a widget by itself; without this pair the field would
    // keep its former look.
    edit->style()->unpolish(edit); // the style sheet marks a refused field
    edit->style()->polish(edit);
}

// A bound as the user writes it: the decimal comma, no trailing zeros.
QString bound(qint64 value, int decimals)
{
    QString text = QString::fromStdString(accounting::decimal(value, decimals));
    // Zeros are dropped only behind a decimal point: "10000000.00" becomes "10000000" and "0.50"
    // becomes "0,5", while a whole "100" keeps its zeros.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString quoted(const QString &text)
{
    return QStringLiteral("«") + text + QStringLiteral("»");
}

// `fault` must not be empty: without a value and without a fault, the result would read as a blank
// field.
TypedNumber refused(const QString &fault)
{
    return TypedNumber{std::nullopt, fault};
}

// The size of a section of this header showing `text`, as the style draws it.
QSize headerSize(const QHeaderView *header, const QString &text)
{
    QStyleOptionHeader option;
    // Takes font, state and palette from the header, so the style measures with what it will draw
    // with.
    option.initFrom(header);
    option.orientation = header->orientation();
    option.text = text;
    option.textAlignment = header->defaultAlignment();
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
}

} // namespace

// The widget has no parent yet; it gets one, and with it an owner, when the caller puts it in a
// widget's layout.
QPushButton *button(const QString &text, const char *name)
{
    auto *widget = new QPushButton(text);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setCursor(Qt::PointingHandCursor);
    return widget;
}

QPushButton *plainButton(const QString &text, const char *name)
{
    QPushButton *widget = button(text, name);
    // Push buttons in a dialog are auto-default unless told otherwise, so this has to be said
    // outright for Return to leave the button alone.
    widget->setAutoDefault(false);
    widget->setDefault(false);
    return widget;
}

QLabel *label(const QString &text, const char *name)
{
    auto *widget = new QLabel(text);
    widget->setObjectName(QString::fromUtf8(name));
    // By default Qt guesses whether a text is rich text, so a name containing markup could be
    // shown formatted.
    widget->setTextFormat(Qt::PlainText);
    return widget;
}

QLabel *wrappedLabel(const QString &text, const char *name)
{
    QLabel *widget = label(text, name);
    widget->setWordWrap(true);
    return widget;
}

void elidedText(QLabel *label, const QString &text)
{
    // The set-up runs once per label; later calls only replace the text. Otherwise each call would
    // add one more filter.
    if (!label->property(fullTextProperty).isValid()) {
        label->setWordWrap(false);
        // The layout gives the label its width; the text never asks for more.
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
        label->installEventFilter(new Elider(label));
    }
    label->setProperty(fullTextProperty, text);
    // A new text alone brings no resize event, so the filter would not shorten it until the next
    // one.
    Elider::apply(label);
}

QPushButton *confirmRow(QDialog *dialog, QBoxLayout *layout, const QString &confirm, const char *name)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    QPushButton *cancel = button(QStringLiteral("Anulo"), "cancel");
    // The confirm button keeps Qt's auto-default behaviour, so with this one out of the way Return
    // in the dialog goes to confirming.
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
    // A caption with an ampersand shortcut moves the focus to the input through this link.
    title->setBuddy(input);
    layout->addWidget(title);
    layout->addWidget(input);
    return container;
}

void styleTable(QTableView *view, int rowHeight)
{
    view->verticalHeader()->hide();
    // The hidden header still governs the row heights, so they are set on it although it is never
    // seen.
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

void keepRows(QTableView *view, int rows)
{
    // Polishing applies the style sheet first; sizes asked before that would miss its fonts and
    // paddings.
    view->ensurePolished();
    view->horizontalHeader()->ensurePolished();
    const QHeaderView *columns = view->horizontalHeader();
    // A view whose columns come later has a header of no height yet: its height with a text.
    const int header = columns->isHidden()
                           ? 0
                           : std::max(columns->sizeHint().height(), headerSize(columns, QStringLiteral("Ag")).height());
    // A narrow window scrolls columns of their own widths sideways: the bar takes its
    // height from the rows. Stretched columns share the width and never scroll.
    bool stretched = true;
    // One column of another mode is enough to reserve the bar. A view without columns yet counts
    // as stretched and reserves none.
    for (int column = 0; column < columns->count(); ++column)
        stretched = stretched && columns->sectionResizeMode(column) == QHeaderView::Stretch;
    const int bar = stretched || view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                        ? 0
                        : view->horizontalScrollBar()->sizeHint().height();
    // With a header of 30, five rows of 40, no bar and a frame of 1, the minimum is 30 + 200 + 0 +
    // 2 = 232.
    view->setMinimumHeight(header + rows * view->verticalHeader()->defaultSectionSize() + bar + 2 * view->frameWidth());
}

void keepLayoutHeight(QWidget *window)
{
    // The present minimum height is read here as the floor, so a minimum meant to hold must be set
    // on the window before this call.
    window->installEventFilter(new LayoutHeight(window, window->minimumHeight()));
}

// Measures once, with the captions and widths of this moment; changing them later needs another
// call. The model must be set, since the captions are read from it.
void keepColumns(QTableView *view)
{
    view->ensurePolished();
    QHeaderView *columns = view->horizontalHeader();
    columns->ensurePolished();
    // The vertical bar's width is reserved even when no bar shows, so that the columns still fit
    // once the rows outgrow the view.
    int width = 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width();
    // Row numbers of up to four digits, however few rows there are yet.
    if (QHeaderView *rows = view->verticalHeader(); !rows->isHidden())
        width += std::max(rows->sizeHint().width(), headerTextWidth(rows, QStringLiteral("0000")));
    // Stretched columns share their width equally: each as wide as the widest text of them.
    int stretched = 0, widest = 0;
    for (int column = 0; column < columns->count(); ++column) {
        if (columns->isSectionHidden(column))
            continue;
        // The caption comes from the model in display form; a caption that is not there measures
        // as an empty text.
        const QString caption = view->model()->headerData(column, Qt::Horizontal).toString();
        const int text = std::max(columns->minimumSectionSize(), headerTextWidth(columns, caption));
        switch (columns->sectionResizeMode(column)) {
        case QHeaderView::Stretch:
            ++stretched;
            widest = std::max(widest, text);
            break;
        case QHeaderView::ResizeToContents: // the header's own measure, a margin beyond the text
            width += std::max(text, columns->sectionSizeHint(column));
            break;
        default: // a width of its own
            width += std::max(text, columns->sectionSize(column));
        }
    }
    // Two stretched columns needing 80 and 120 count as 2 * 120 = 240, not 200: in 200 each would
    // get 100 and the second would be cut.
    view->setMinimumWidth(width + stretched * widest);
}

QScrollArea *downScroll(QWidget *content, int height)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    // Polished only after it sits in the scroll area, so that style rules depending on its parents
    // count in the measured width.
    content->ensurePolished();
    // The bar takes its width from the viewport, so it is added; otherwise its appearing would
    // force the content to scroll sideways too.
    const int bar = scroll->verticalScrollBar()->sizeHint().width();
    scroll->setMinimumSize(content->minimumSizeHint().width() + bar, height);
    return scroll;
}

// The table takes ownership of the item and deletes one that was in the cell before, so a cell may
// be filled again.
void amountCell(QTableWidget *table, int row, int column, qint64 cents)
{
    auto *item = new QTableWidgetItem(money(cents));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(row, column, item);
}

void boundedChoice(QComboBox *box, int characters)
{
    box->setMinimumContentsLength(characters);
    // With this policy the size hint comes from the character count and the icon, not from the
    // entries, so filling the box later does not widen it.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

QDateEdit *dateInput(const QDate &date, const char *name)
{
    auto *edit = new QDateEdit(date);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // The filter goes on the date field rather than its inner line edit, because the date field is
    // the one that receives the keys.
    edit->installEventFilter(new WholeDateTyping(edit));
    return edit;
}

QDateEdit *todayInput()
{
    QDateEdit *edit = dateInput(QDate::currentDate());
    // The limit is fixed when the field is made; a window left open past midnight keeps the
    // earlier day.
    edit->setMaximumDate(QDate::currentDate());
    return edit;
}

// The other constructor runs first, so the line exists before read() sets its text. What read()
// throws leaves this constructor.
ClosedBooks::ClosedBooks(const InvoiceRepository &repository, QWidget *dialog)
    : ClosedBooks(dialog)
{
    read(repository);
}

ClosedBooks::ClosedBooks(QWidget *dialog)
    : QObject(dialog)
{
    note = wrappedLabel(QString(), "closedThrough");
    note->setParent(dialog);
    // An explicit hide keeps the line hidden when the dialog is shown, which would otherwise show
    // its children.
    note->hide();
}

void ClosedBooks::read(const InvoiceRepository &repository)
{
    // Read before anything else changes, so a throwing store leaves the former date, line and
    // button as they were. An invalid date stands for open books.
    through = repository.closedThrough();
    note->setText(QStringLiteral("Librat janë mbyllur deri më ") + through.toString(QStringLiteral("dd.MM.yyyy"))
                  + QLatin1Char('.'));
    note->setVisible(through.isValid());
    // Lets a window call keep() before the books are read: the button is judged again under the
    // new date.
    update();
}

bool ClosedBooks::allows(const QDate &date) const
{
    // Books closed through 31.03.2026 refuse 31 March itself and allow 1 April.
    return !through.isValid() || date > through;
}

QWidget *ClosedBooks::underDate(QDateEdit *date) const
{
    auto *pair = new QWidget;
    auto *layout = new QVBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(date);
    // There is a single line per object, so a second call would move it out of the first pair.
    layout->addWidget(note);
    return pair;
}

// The button and the date field are kept as plain pointers without ownership, so both must live as
// long as update() can run.
void ClosedBooks::keep(QPushButton *confirmButton, QDateEdit *field, std::function<bool()> own)
{
    confirm = confirmButton;
    date = field;
    rule = std::move(own);
    // The connection ends with this object. Only the date is watched: when something else that
    // `own` looks at changes, the dialog has to call update().
    QObject::connect(date, &QDateEdit::dateChanged, this, [this] { update(); });
    update();
}

void ClosedBooks::update()
{
    // Does nothing before keep(). The dialog's rule is asked only for an allowed date, and an
    // empty one counts as holding, since calling an empty std::function throws.
    if (confirm)
        confirm->setEnabled(allows(date->date()) && (!rule || rule()));
}

// Accepting stands outside guard() and after the write, so the dialog cannot close on a failed
// write; a caller seeing the dialog accepted may rely on `write` having returned.
bool commit(QDialog *dialog, const QString &title, const std::function<void()> &write)
{
    if (!guard(dialog, title, write))
        return false;
    dialog->accept();
    return true;
}

QString money(qint64 cents)
{
    return amountText(cents);
}

QString plainTip(const QString &text)
{
    // Escaped rich text, so Qt never guesses; a line feed stays a line break.
    QString escaped = text.toHtmlEscaped();
    // Must follow the escaping: done before it, the inserted line breaks would themselves be
    // escaped and shown as text.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

// Checks run in the order form, sign, decimals, range, and the first failure gives the fault. With
// two decimals and a maximum of 1000000000, "4500,50" becomes "4500.50" and then 450050.
TypedNumber readNumber(const QString &text, const NumberRule &rule)
{
    const QString typed = text.trimmed();
    // Neither a value nor a fault, which is what TypedNumber::blank() tests.
    if (typed.isEmpty())
        return {};
    QString digits = typed;
    const bool signed_ = digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'));
    if (signed_)
        digits.remove(0, 1);
    // Each comma becomes a point, so a grouped "1.250,50" ends up with two points and fails the
    // form below instead of being misread.
    digits.replace(QLatin1Char(','), QLatin1Char('.'));
    // One decimal point at most, digits before or after it, none left hanging.
    static const QRegularExpression shape(QStringLiteral("^([0-9]*)(?:\\.([0-9]+))?$"));
    const QRegularExpressionMatch parts = shape.match(digits);
    // Both parts are optional in the pattern, so a lone sign would match it; this asks for a digit
    // on one side. ",5" passes, while "5," does not.
    if (!parts.hasMatch() || (parts.captured(1).isEmpty() && parts.captured(2).isEmpty()))
        return refused(quoted(typed)
                       + QStringLiteral(" nuk është numër: shkruani shifrat me një presje dhjetore, pa ndarës "
                                        "të mijësheve (p.sh. 1250,50)."));
    const bool negative = typed.startsWith(QLatin1Char('-'));
    // A plus is refused even where the rule allows a minus.
    if (signed_ && !(negative && rule.minus))
        return refused(quoted(typed)
                       + (negative ? QStringLiteral(" ka shenjën minus: vlera nuk mund të jetë negative.")
                                   : QStringLiteral(" ka shenjë: shkruani numrin pa shenjë.")));
    // Surplus decimals are refused, not rounded: "1,255" under two decimals is a fault, and so is
    // "1,250".
    if (parts.captured(2).size() > rule.decimals)
        return refused(quoted(typed)
                       + (rule.decimals == 0
                              ? QStringLiteral(" ka shifra dhjetore: lejohen vetëm numra të plotë.")
                              : QStringLiteral(" ka %1 shifra pas presjes dhjetore: lejohen deri në %2.")
                                    .arg(parts.captured(2).size())
                                    .arg(rule.decimals)));
    // The digits carry no sign here, so both limits apply to the size of the number: with a
    // minimum of 10, -5 is refused just as 5 is. An empty result is reported as out of range.
    const std::optional<long long> value =
        accounting::parseDecimal(digits.toStdString(), rule.decimals, rule.maximum);
    if (!value || *value < rule.minimum) {
        // With a minus allowed the lowest value is the maximum below zero, so that is the lower
        // limit shown.
        const QString least = rule.minus ? QStringLiteral("-") + bound(rule.maximum, rule.decimals)
                                         : bound(rule.minimum, rule.decimals);
        return refused(quoted(typed)
                       + QStringLiteral(" është jashtë kufijve: lejohet nga %1 deri në %2.")
                             .arg(least, bound(rule.maximum, rule.decimals)));
    }
    // The sign returns only now, after the limits were checked: "-4500,50" gives -450050 where a
    // minus is allowed.
    return TypedNumber{negative ? -qint64(*value) : qint64(*value), QString()};
}

void numberInput(QLineEdit *edit, const NumberRule &rule)
{
    if (NumberField *field = numberField(edit)) {
        // Replacing the rule in place keeps the one connection made by the first call; judge()
        // below then measures the present text by the new rule.
        field->rule = rule;
    } else {
        new NumberField(edit, rule);
        edit->setProperty(refusedProperty, false);
        // The mark follows the text: it goes as soon as the text reads.
        QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { judge(edit); });
    }
    // Text already in the field is judged at once, since no change signal comes for it.
    judge(edit);
}

TypedNumber readNumber(const QLineEdit *edit)
{
    const NumberField *field = numberField(edit);
    return field ? readNumber(edit->text(), field->rule) : TypedNumber{};
}

WrapRow::WrapRow(Qt::AlignmentFlag side)
    : side(side)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(6);
}

// The layout owns its items but not the widgets in them, which belong to their parent widget.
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

QLayoutItem *WrapRow::itemAt(int index) const
{
    // Gives null beyond the last index, by which Qt recognises the end when it walks a layout.
    return items.value(index);
}

QLayoutItem *WrapRow::takeAt(int index)
{
    // The check is needed because QList::takeAt() demands a valid index, while Qt and the
    // destructor both ask until they get null.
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

int WrapRow::heightForWidth(int width) const
{
    // A trial run of the same arrangement that setGeometry() carries out, so the promised height
    // and the lines placed agree.
    return arrange(QRect(0, 0, width, 0), false);
}

// As wide as the widest single item, since each can stand on a line of its own, but only one line
// high. The height of further lines is known through heightForWidth() alone.
QSize WrapRow::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize WrapRow::sizeHint() const
{
    int width = 0, height = 0;
    for (const QLayoutItem *item : items) {
        if (item->isEmpty())
            continue;
        // The gap is added only from the second item on: items of 100 and 80 with a spacing of 6
        // ask for 186, all on one line.
        width += (width > 0 ? spacing() : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void WrapRow::setGeometry(const QRect &rect)
{
    // The base class remembers the rectangle, which geometry() returns later.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Works in two passes, first sharing the items out to lines and then placing each line. With
// `apply` false nothing moves and only the height is worked out.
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
        // In an area of 200, items of 100 and 80 take 186 with the gap; a third of 60 would reach
        // 252 and starts a new line. An item wider than the area stays on its empty line, so no
        // blank line comes before it.
        if (!lines.back().empty() && used + spacing() + width > area.width()) {
            lines.emplace_back();
            used = 0;
        }
        used += (lines.back().empty() ? 0 : spacing()) + width;
        lines.back().push_back(item);
    }
    int y = area.top();
    for (const auto &line : lines) {
        // The first line exists from the start and stays empty when all items are hidden.
        if (line.empty())
            continue;
        // Starting one spacing below zero cancels the gap that the loop adds before the first
        // item.
        int width = -spacing(), height = 0;
        for (const QLayoutItem *item : line) {
            width += spacing() + item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        // QRect::right() is the last pixel inside, hence the 1: in an area from 0 to 199, a line
        // of 186 starts at 200 - 186 = 14. The limit to the area's width keeps an overlong line
        // from starting left of it.
        int x = side == Qt::AlignRight ? area.right() + 1 - std::min(width, area.width()) : area.left();
        for (QLayoutItem *item : line) {
            const QSize size(std::min(item->sizeHint().width(), area.width()), item->sizeHint().height());
            // Lower items are centred in their line: one of 20 in a line of 30 sits 5 further
            // down.
            if (apply)
                item->setGeometry(QRect(QPoint(x, y + (height - size.height()) / 2), size));
            x += size.width() + spacing();
        }
        y += height + spacing();
    }
    const QMargins margins = contentsMargins();
    // Takes off the gap added after the last line: two lines of 30 with a spacing of 6 leave y at
    // 72, giving 66. Without visible items y never moved and the height is 0.
    const int lineHeights = y > area.top() ? y - spacing() - area.top() : 0;
    return lineHeights + margins.top() + margins.bottom();
}

int headerTextWidth(const QHeaderView *header, const QString &text)
{
    return headerSize(header, text).width();
}

void warn(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    // Blocks until the user closes the box, so the box can live on the stack.
    box.exec();
}

void warn(QWidget *parent, const QString &title, const std::exception &error, QMessageBox::Icon icon)
{
    // The message is read as UTF-8, so exceptions shown here have to carry their text in that
    // encoding.
    warn(parent, title, QString::fromUtf8(error.what()), icon);
}

// Stops the exception but undoes nothing: what `body` changed before it threw stays changed,
// unless `body` itself rolls it back.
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
