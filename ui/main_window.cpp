/*
 * Builds the main window of a bookkeeping program: a sidebar with the invoice list beside an
 * editor for one sales or purchase invoice. The constructor creates the widgets first and then
 * shows an empty draft, because display() fills those widgets and refreshDrafts() filters the list
 * by the direction of the shown invoice. The invoice as last loaded or saved stays in draft, the
 * widgets hold the edits on top of it, and editedDraft() joins the two for saving and for the
 * duplicate check. Edits reach markDirty(), and actions that replace the invoice ask mayDiscard()
 * before they call display(). The invoice's status then decides in updateDocumentState() what can
 * be edited, posted or reversed.
 */
#include "ui/main_window.h"

#include "accounting/invoice.h"
#include "ui/external_invoice_dialog.h"
#include "ui/invoice_model.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

const QString BankTransfer = QStringLiteral("Transfertë bankare");
// The payment box starts with exactly these entries, and display() counts on them: whatever lies
// beyond this list's size is treated as a text added for one invoice and removed again.
const QStringList PaymentMethods{BankTransfer, QStringLiteral("Para në dorë"),
                                 QStringLiteral("Tjetër")};

// The object name is more than a style hook: updateDocumentState() and showDirection() look
// buttons up by it, so renaming one silently ends its updates. The button has no parent until a
// layout takes it in.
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
    return widget;
}

// The caption becomes the buddy of the input, and container owns both through its layout. Each
// caption made here is called "fieldLabel", so one that must change later needs a name of its own.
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
    return QString::fromUtf8(accounting::decimal(cents, 2));
}

// Text from the books is never read as rich text.
void warn(QWidget *parent, const QString &title, const QString &text,
          QMessageBox::Icon icon = QMessageBox::Warning)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void warn(QWidget *parent, const QString &title, const std::exception &error)
{
    warn(parent, title, QString::fromUtf8(error.what()));
}

// Draws in a 20 by 20 coordinate system on a 40 by 40 pixmap, so the icon stays sharp on dense
// screens. A shape without a case of its own gets the bar chart of the default branch.
QIcon navigationIcon(int shape)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    painter.setPen(QPen(QColor(QStringLiteral("#66857a")), 1.4, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    switch (shape) {
    case 0:
        // Squares of 6 units at 3 and 11 cover 3 to 9 and 11 to 17, which leaves a margin of 3 on
        // each side and a gap of 2 between them.
        for (const QPointF &corner : {QPointF(3, 3), QPointF(3, 11), QPointF(11, 3), QPointF(11, 11)})
            painter.drawRoundedRect(QRectF(corner, QSizeF(6, 6)), 1.3, 1.3);
        break;
    case 1:
        painter.drawRoundedRect(QRectF(4, 2, 12, 16), 2, 2);
        for (qreal y : {7.0, 10.0, 13.0})
            painter.drawLine(QPointF(7, y), QPointF(13, y));
        break;
    case 2: {
        painter.drawEllipse(QRectF(7, 3, 6, 6));
        QPainterPath path(QPointF(3, 17));
        // The curve starts and ends at y 17 and its control points lie at 9, so its top is 17/4 +
        // 9*3/4 = 11. That keeps the shoulders 2 units below the head, which ends at y 9.
        path.cubicTo(QPointF(3, 9), QPointF(17, 9), QPointF(17, 17));
        painter.drawPath(path);
        break;
    }
    case 3:
        painter.drawRoundedRect(QRectF(2, 5, 16, 12), 2, 2);
        painter.drawLine(QPointF(2, 9), QPointF(18, 9));
        painter.drawLine(QPointF(13, 13), QPointF(15, 13));
        break;
    case 4:
        painter.drawRoundedRect(QRectF(3, 4, 14, 14), 2, 2);
        painter.drawLine(QPointF(3, 8), QPointF(17, 8));
        painter.drawLine(QPointF(7, 2), QPointF(7, 5));
        painter.drawLine(QPointF(13, 2), QPointF(13, 5));
        painter.drawPoint(QPointF(7, 12));
        painter.drawPoint(QPointF(12, 12));
        break;
    default:
        painter.drawRoundedRect(QRectF(3, 3, 14, 14), 2, 2);
        painter.drawLine(QPointF(7, 13), QPointF(7, 10));
        painter.drawLine(QPointF(10, 13), QPointF(10, 6));
        painter.drawLine(QPointF(13, 13), QPointF(13, 8));
        break;
    }
    painter.end();
    // Set only after painting: with the ratio already in place the painter would scale by 2
    // itself, and together with scale(2, 2) the shapes would be drawn four times as large and run
    // off the pixmap.
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

// Edits every cell in a plain line editor and remembers a refused value, so that the
// next save of the invoice fails once instead of writing what the user did not see.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The result of the latest commit, true or false. It is mutable because setModelData() is
    // const in Qt's interface, and MainWindow::save() reads and resets it.
    mutable bool lastEditAccepted = true;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setMaxLength(500);
        // The patterns limit the form of the text, not its value. Column 3 takes up to six digits
        // and three decimals, so 999999.999 can be typed, and the columns after it take eight
        // digits and two decimals. An empty text also matches. Whether the value is allowed is
        // decided by the model's setData(), whose refusal is handled in setModelData().
        if (index.column() == 3)
            editor->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]{0,6}(\\.[0-9]{0,3})?")), editor));
        else if (index.column() > 3)
            editor->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]{0,8}(\\.[0-9]{0,2})?")), editor));
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *line = static_cast<QLineEdit *>(editor);
        line->setText(index.data(Qt::EditRole).toString());
        // With the old value selected, the first key typed replaces it instead of being added to
        // it.
        line->selectAll();
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        auto *line = static_cast<QLineEdit *>(editor);
        // A later accepted edit sets the flag back to true, so a refusal counts only until another
        // cell is committed or save() has consumed it.
        lastEditAccepted = model->setData(index, line->text(), Qt::EditRole);
        if (!lastEditAccepted)
            warn(editor, QStringLiteral("Vlerë e pavlefshme"),
                 QStringLiteral("Përdorni pikën për presjet dhjetore. Sasia: 0.001–100000; çmimi: 0–10000000 ALL; përqindjet: 0–100. Vlera e mëparshme u mbajt; drafti nuk u ruajt."));
    }
};

// The invoice list sizes one row for all (measuring each of 100 000 rows would freeze
// the window), so a row cannot grow when a long name would wrap: each line too wide for
// the sidebar is elided where it is painted instead of losing the lines below it.
class DraftListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Runs for measuring as well as for painting. The base call has to come first, since it fills
    // in the text, font and features from which the width is worked out below.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The list switches word wrap on, and that would break a long name over two lines within a
        // row of fixed height. Without the feature only the item's own line breaks remain.
        option->features &= ~QStyleOptionViewItem::WrapText;
        if (!option->rect.isValid())
            return; // sizing: one line of text per line of the item
        const QStyle *style = option->widget ? option->widget->style() : nullptr;
        if (!style)
            return;
        // Asks the style for the text area rather than using the row's width, because margins and
        // decorations take part of the row.
        const int width = style->subElementRect(QStyle::SE_ItemViewItemText, option, option->widget).width();
        if (width <= 0)
            return;
        // The item's line breaks arrive here as line separators.
        QStringList lines = option->text.split(QChar::LineSeparator);
        // Each line is shortened by itself. Eliding the whole text at once would treat the three
        // lines as one and could lose the status or the total.
        for (QString &line : lines)
            line = option->fontMetrics.elidedText(line, Qt::ElideRight, width);
        option->text = lines.join(QChar::LineSeparator);
    }
};

bool isSale(const InvoiceDraft &invoice)
{
    return invoice.direction == InvoiceDirection::Sale;
}

// Everything but the direction keeps the default values of InvoiceDraft.
InvoiceDraft newDraft(InvoiceDirection direction)
{
    InvoiceDraft invoice;
    invoice.direction = direction;
    return invoice;
}

QString directionTitle(bool sale)
{
    return sale ? QStringLiteral("Veltora — Faturë shitjeje")
                : QStringLiteral("Veltora — Faturë blerjeje");
}

// Number and status, party, and total, one line each. The list measures one row for all, so a
// change in the number of lines has to be the same for each invoice. A status other than "draft"
// or "posted" is shown as reversed.
QString listText(const DraftSummary &row)
{
    const QString word = row.status == QLatin1String("draft")    ? QStringLiteral("Draft")
                         : row.status == QLatin1String("posted") ? QStringLiteral("Kontabilizuar")
                                                                 : QStringLiteral("Stornuar");
    return row.number + QStringLiteral("  /  ") + word + QLatin1Char('\n') + row.supplier
           + QLatin1Char('\n') + money(row.total) + QStringLiteral(" ALL");
}

} // namespace

// The repository is opened in the initializer list, so an exception from it leaves the constructor
// before any widget of the page has been built.
MainWindow::MainWindow(const QString &path, bool demo, bool sales, bool showHome)
    : QMainWindow(nullptr), repository(std::make_unique<InvoiceRepository>(path))
{
    setWindowTitle(QStringLiteral("Veltora — Faturë blerjeje"));
    resize(1440, 960);
    setMinimumSize(1100, 760);

    auto *central = new QWidget;
    auto *centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    setCentralWidget(central);
    // buildSidebar() also sets drafts, which the connection further down needs.
    centralLayout->addWidget(buildSidebar());

    auto *editorPage = new QWidget;
    auto *pageLayout = new QVBoxLayout(editorPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pages = new QStackedWidget;
    // The editor has to be the first page added, since display() and the navigation select it by
    // index 0.
    pages->addWidget(editorPage);
    centralLayout->addWidget(pages, 1);
    buildEditorPage(pageLayout);

    connect(drafts, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { openListItem(item); });

    // The demonstration book joins here; for now it is an empty book in memory.
    (void)demo;
    InvoiceDraft first;
    if (sales)
        first.direction = InvoiceDirection::Sale;
    // Comes before refreshDrafts(), which lists only invoices of the direction held in draft. This
    // call also sets the captions, the button states and the window title for that direction.
    display(first);
    refreshDrafts();

    // The overview page joins here as page 1; until then the editor stays the page shown.
    (void)showHome;
}

MainWindow::~MainWindow() = default;

// Returns the scroll area to place in the window. The frame inside is 218 wide and the area 230,
// which leaves 12 pixels beside it for a vertical scroll bar when the window is low.
QWidget *MainWindow::buildSidebar()
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("sidebar"));
    frame->setFixedWidth(218);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 24, 16, 18);
    column->setSpacing(5);

    std::vector<std::pair<QPushButton *, int>> navigation;
    // Remembers each button with the number of its icon, so that the loop at the end can set all
    // icons in one place. The lambda adds the button to the column at once, hence the order of the
    // calls is the order on screen.
    auto navButton = [&](const QString &text, const char *name, int shape, bool checkable) {
        QPushButton *widget = button(text, name);
        widget->setCheckable(checkable);
        navigation.emplace_back(widget, shape);
        column->addWidget(widget);
        return widget;
    };

    column->addWidget(label(QStringLiteral("veltora"), "brand"));
    column->addWidget(label(QStringLiteral("Hapësira e kontabilitetit"), "sideCaption"));
    column->addSpacing(20);
    column->addWidget(label(QStringLiteral("Shitje dhe blerje"), "sideCaption"));
    // A checkable button toggles itself before its click handler runs. switchInvoiceDirection()
    // therefore sets the checks again from the invoice really shown, even when the user cancelled
    // the switch.
    QPushButton *purchases = navButton(QStringLiteral("Blerje"), "purchaseNav", 1, true);
    connect(purchases, &QPushButton::clicked, this,
            [this] { switchInvoiceDirection(InvoiceDirection::Purchase); });
    QPushButton *salesNav = navButton(QStringLiteral("Shitje"), "salesNav", 1, true);
    connect(salesNav, &QPushButton::clicked, this, [this] { openSales(); });
    column->addWidget(label(QStringLiteral("Financat"), "sideCaption"));
    column->addWidget(label(QStringLiteral("Faturat"), "sideCaption"));

    drafts = new QListWidget;
    drafts->setObjectName(QStringLiteral("drafts"));
    drafts->setWordWrap(true);
    drafts->setMinimumHeight(70);
    drafts->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row has the same three lines: sizing one row instead of all keeps a
    // book of 100 000 invoices from freezing the window while the list fills.
    drafts->setUniformItemSizes(true);
    // A view does not take ownership of its delegate, so the list is passed as the parent to have
    // the delegate deleted with it.
    drafts->setItemDelegate(new DraftListDelegate(drafts));
    column->addWidget(drafts, 1);

    QPushButton *create = button(QStringLiteral("+  Faturë e re"), "sideButton");
    connect(create, &QPushButton::clicked, this, [this] { newInvoice(); });
    column->addWidget(create);
    column->addSpacing(8);
    column->addWidget(label(QStringLiteral("ALL  /  Lek shqiptar"), "sideCaption"));
    column->addWidget(label(QStringLiteral("Ruajtje lokale"), "sideCaption"));

    for (auto &[widget, shape] : navigation) {
        widget->setIcon(navigationIcon(shape));
        widget->setIconSize(QSize(18, 18));
    }

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sidebarScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedWidth(230);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(frame);
    return scroll;
}

// Fills the given layout and sets the members the rest of the class works with. The change signals
// are connected at the very end, so filling the widgets here does not mark anything as edited.
void MainWindow::buildEditorPage(QVBoxLayout *page)
{
    auto *topbar = new QFrame;
    topbar->setObjectName(QStringLiteral("topbar"));
    auto *topLayout = new QHBoxLayout(topbar);
    topLayout->setContentsMargins(30, 15, 30, 15);
    // The texts set here are for a purchase. updateDocumentState() finds this label and the title,
    // subtitle and party caption by name and rewrites them for the direction shown.
    topLayout->addWidget(label(QStringLiteral("Blerje  /  Faturë blerjeje"), "invoiceBreadcrumb"));
    topLayout->addStretch();
    state = label(QStringLiteral("Draft i ri"), "state");
    topLayout->addWidget(state);
    page->addWidget(topbar);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(30, 22, 30, 22);
    contentLayout->setSpacing(16);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);

    // Reference actions.
    auto *references = new QHBoxLayout;
    QPushButton *evidence = button(QStringLiteral("Dokumentet mbështetëse…"), "invoiceEvidence");
    QPushButton *external =
        button(QStringLiteral("Referencat e jashtme…"), "invoiceExternalReferences");
    QPushButton *duplicates =
        button(QStringLiteral("Kontrollo dublikatat…"), "checkInvoiceDuplicates");
    QPushButton *party = button(QStringLiteral("Ndrysho kontaktin e palës…"), "editInvoiceParty");
    references->addWidget(evidence);
    references->addWidget(external);
    references->addWidget(duplicates);
    references->addStretch();
    references->addWidget(party);
    contentLayout->addLayout(references, 0);
    connect(duplicates, &QPushButton::clicked, this, [this] { checkDuplicates(); });

    // Heading with the document actions.
    auto *heading = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(label(QStringLiteral("Faturë blerjeje"), "invoiceTitle"));
    titles->addWidget(label(QStringLiteral("Regjistroni furnitorin, artikujt dhe kushtet e pagesës."),
                            "invoiceSubtitle"));
    heading->addLayout(titles);
    heading->addStretch();
    saveButton = button(QStringLiteral("Ruaj draftin  ·  Ctrl+S"), "saveDraft");
    postButton = button(QStringLiteral("Kontabilizo…"), "postInvoice");
    reverseButton = button(QStringLiteral("Storno…"), "reverseInvoice");
    stockButton = button(QStringLiteral("Stoku…"), "invoiceStock");
    paymentsButton = button(QStringLiteral("Pagesat…"), "invoicePayments");
    QPushButton *returns = button(QStringLiteral("Kthimet…"), "invoiceReturns");
    QPushButton *print = button(QStringLiteral("Printo / PDF…"), "invoicePrint");
    for (QPushButton *widget :
         {saveButton, postButton, reverseButton, stockButton, paymentsButton, returns, print})
        heading->addWidget(widget);
    contentLayout->addLayout(heading, 0);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });

    // Invoice data.
    auto *dataPanel = new QFrame;
    dataPanel->setObjectName(QStringLiteral("panel"));
    auto *dataLayout = new QVBoxLayout(dataPanel);
    dataLayout->setContentsMargins(22, 20, 22, 22);
    dataLayout->setSpacing(18);
    auto *section = new QHBoxLayout;
    section->addWidget(label(QStringLiteral("Të dhënat e faturës"), "sectionTitle"));
    section->addStretch();
    section->addWidget(button(QStringLiteral("Zgjidh furnitor"), "chooseSupplier"));
    dataLayout->addLayout(section);

    // The limit of 250 characters holds for text set by code too, not just for typing.
    auto lineEdit = [](const char *name, const QString &placeholder) {
        auto *edit = new QLineEdit;
        edit->setObjectName(QString::fromUtf8(name));
        edit->setPlaceholderText(placeholder);
        edit->setMaxLength(250);
        return edit;
    };
    auto dateEdit = [](const char *name) {
        auto *edit = new QDateEdit(QDate::currentDate());
        edit->setObjectName(QString::fromUtf8(name));
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        return edit;
    };
    supplier = lineEdit("supplier", QStringLiteral("Emri i furnitorit"));
    number = lineEdit("invoiceNumber", QStringLiteral("p.sh. BL-2026-001"));
    nipt = lineEdit("invoiceSupplierNipt", QStringLiteral("NIPT i furnitorit"));
    address = lineEdit("invoiceSupplierAddress", QStringLiteral("Rruga, qyteti"));
    date = dateEdit("invoiceDate");
    dueDate = dateEdit("dueDate");
    // Not editable, so the box can show only a text that is in its list. For this reason display()
    // adds an unknown payment method before selecting it.
    payment = new QComboBox;
    payment->setEditable(false);
    payment->addItems(PaymentMethods);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(16);
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    QWidget *partyField = field(QStringLiteral("Furnitori *"), supplier);
    // The caption is the only label inside the field. It gets its own name so that
    // updateDocumentState() can switch it between customer and supplier without touching the other
    // captions.
    if (auto *caption = partyField->findChild<QLabel *>())
        caption->setObjectName(QStringLiteral("invoicePartyLabel"));
    grid->addWidget(partyField, 0, 0, 1, 2);
    grid->addWidget(field(QStringLiteral("Numri i faturës *"), number), 0, 2);
    grid->addWidget(field(QStringLiteral("Data e faturës"), date), 0, 3);
    grid->addWidget(field(QStringLiteral("NIPT"), nipt), 1, 0);
    grid->addWidget(field(QStringLiteral("Adresa"), address), 1, 1);
    grid->addWidget(field(QStringLiteral("Mënyra e pagesës"), payment), 1, 2);
    grid->addWidget(field(QStringLiteral("Afati i pagesës"), dueDate), 1, 3);
    dataLayout->addLayout(grid);
    contentLayout->addWidget(dataPanel, 0);

    // Invoice lines.
    auto *linesPanel = new QFrame;
    linesPanel->setObjectName(QStringLiteral("panel"));
    auto *linesLayout = new QVBoxLayout(linesPanel);
    linesLayout->setContentsMargins(0, 16, 0, 10);
    linesLayout->setSpacing(12);
    auto *linesHeader = new QHBoxLayout;
    linesHeader->setContentsMargins(22, 0, 22, 0);
    linesHeader->addWidget(label(QStringLiteral("Artikujt e faturës"), "sectionTitle"));
    lineCount = label(QString(), "muted");
    linesHeader->addWidget(lineCount);
    linesHeader->addStretch();
    QPushButton *chooseItem = button(QStringLiteral("Nga katalogu"), "chooseItem");
    QPushButton *removeLine = button(QStringLiteral("Hiq rreshtin"), "removeLine");
    QPushButton *addLineButton = button(QStringLiteral("+ Rresht bosh"), "addLine");
    linesHeader->addWidget(chooseItem);
    linesHeader->addWidget(removeLine);
    linesHeader->addWidget(addLineButton);
    linesLayout->addLayout(linesHeader);

    // The table does not own its model, so the window is made the parent.
    model = new InvoiceModel(this);
    table = new QTableView;
    table->setObjectName(QStringLiteral("invoiceLines"));
    table->setModel(model);
    auto *delegate = new LineDelegate(table);
    delegate->lastEditAccepted = true;
    // save() and display() cast the table's delegate to LineDelegate without a check, so a
    // delegate of another type must not be set here unless both are changed as well.
    table->setItemDelegate(delegate);
    table->setMinimumHeight(200);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->verticalHeader()->setDefaultSectionSize(48);
    table->verticalHeader()->setFixedWidth(35);
    table->horizontalHeader()->setMinimumSectionSize(65);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing on a selected cell opens its editor straight away, in addition to a double click and
    // the platform's edit key.
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                           | QAbstractItemView::AnyKeyPressed);
    // One width per column, and the loop bound of 9 has to match the length of this array. Column
    // 1 is set to stretch afterwards, so its 230 gives way to whatever space the others leave.
    const int widths[] = {85, 230, 75, 90, 110, 85, 80, 110, 120};
    for (int column = 0; column < 9; ++column)
        table->setColumnWidth(column, widths[column]);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    linesLayout->addWidget(table);
    QLabel *hint = label(QStringLiteral("Dyklikoni një qelizë për ta ndryshuar. Tab kalon te qeliza tjetër. Shumat janë në ALL."),
                         "muted");
    hint->setContentsMargins(22, 0, 12, 0);
    hint->setWordWrap(true);
    linesLayout->addWidget(hint);
    contentLayout->addWidget(linesPanel, 1);

    // Notes and totals.
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(26);
    auto *notesColumn = new QVBoxLayout;
    notesColumn->addWidget(label(QStringLiteral("Shënime"), "sectionTitle"));
    notes = new QTextEdit;
    notes->setObjectName(QStringLiteral("notes"));
    notes->setPlaceholderText(QStringLiteral("Referenca ose shënime për këtë faturë…"));
    notes->setFixedHeight(90);
    notesColumn->addWidget(notes);
    // Holds a fixed sentence for drafts. For a posted invoice updateDocumentState() replaces it
    // with what was paid, what is outstanding and the stock movement.
    QLabel *postingHint =
        label(QStringLiteral("Drafti nuk krijon regjistrime në librin e madh."), "muted");
    postingHint->setObjectName(QStringLiteral("invoicePostingHint"));
    postingHint->setTextFormat(Qt::PlainText); // carries a warehouse name from the books
    postingHint->setWordWrap(true);
    notesColumn->addWidget(postingHint);
    notesColumn->addStretch();
    bottom->addLayout(notesColumn, 1);

    auto *totals = new QFrame;
    totals->setObjectName(QStringLiteral("totals"));
    totals->setFixedWidth(330);
    auto *totalsGrid = new QGridLayout(totals);
    totalsGrid->setContentsMargins(22, 16, 22, 16);
    totalsGrid->setVerticalSpacing(12);
    // The four figures stay empty until refreshTotals() writes them, which happens on the model's
    // changed signal.
    gross = label(QString(), "");
    discount = label(QString(), "");
    vat = label(QString(), "");
    total = label(QString(), "grandTotal");
    // Pairs each caption with the style name of its label and the member that shows the figure;
    // the position in this array is the row in the grid.
    const std::tuple<QString, const char *, QLabel *> rows[] = {
        {QStringLiteral("Vlera bruto"), "muted", gross},
        {QStringLiteral("Zbritje"), "muted", discount},
        {QStringLiteral("TVSH"), "muted", vat},
        {QStringLiteral("Totali për pagesë"), "totalLabel", total},
    };
    int row = 0;
    for (const auto &[caption, name, figure] : rows) {
        totalsGrid->addWidget(label(caption, name), row, 0);
        totalsGrid->addWidget(figure, row, 1, Qt::AlignRight | Qt::AlignVCenter);
        ++row;
    }
    bottom->addWidget(totals);
    contentLayout->addLayout(bottom, 0);

    QLabel *keys = label(QStringLiteral("Ctrl+N  Faturë e re     •     Ctrl+Enter  Shto artikull     •     Ctrl+S  Ruaj draftin"),
                         "muted");
    keys->setWordWrap(true);
    contentLayout->addWidget(keys);

    // Connections to the editor's workflow.
    connect(model, &InvoiceModel::changed, this, [this] {
        // The exception is caught here because Qt does not support one leaving a slot through the
        // event loop. The invoice is marked as edited even when the totals could not be worked
        // out, since the lines have changed either way.
        try {
            refreshTotals();
        } catch (const std::exception &error) {
            warn(this, QStringLiteral("Veltora"), error);
        }
        markDirty();
    });
    // These signals also fire when display() fills the fields by code; markDirty() tells the two
    // apart by the loading flag.
    for (QLineEdit *edit : {number, supplier, nipt, address})
        connect(edit, &QLineEdit::textChanged, this, [this] { markDirty(); });
    for (QDateEdit *edit : {date, dueDate})
        connect(edit, &QDateEdit::dateChanged, this, [this] { markDirty(); });
    connect(payment, &QComboBox::currentTextChanged, this, [this] { markDirty(); });
    connect(notes, &QTextEdit::textChanged, this, [this] { markDirty(); });
    connect(addLineButton, &QPushButton::clicked, this, [this] { addLine(); });
    // With no current cell the index is invalid and the model is asked to remove row -1.
    connect(removeLine, &QPushButton::clicked, this,
            [this] { model->remove(table->currentIndex().row()); });

    // The shortcuts work wherever the focus is in this window, and also while the matching button
    // is hidden or disabled. That is why save() and addLine() check the status of the invoice
    // themselves.
    auto *saveKey = new QShortcut(QKeySequence::Save, this);
    saveKey->setContext(Qt::WindowShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] { save(); });
    auto *newKey = new QShortcut(QKeySequence::New, this);
    newKey->setContext(Qt::WindowShortcut);
    connect(newKey, &QShortcut::activated, this, [this] { newInvoice(); });
    // Return is the main Enter key; Qt treats the one on the number pad as a different key.
    auto *lineKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Return")), this);
    lineKey->setContext(Qt::WindowShortcut);
    connect(lineKey, &QShortcut::activated, this, [this] { addLine(); });
}

void MainWindow::openSales()
{
    switchInvoiceDirection(InvoiceDirection::Sale);
}

// Shows an invoice and makes it the current one, without asking about unsaved changes: callers go
// through mayDiscard() first. Exceptions are passed on to them, and they do the reporting.
void MainWindow::display(const InvoiceDraft &invoice)
{
    // Lines the model would refuse are refused before anything is shown, so a failed
    // display leaves the previous invoice and its change tracking intact.
    accounting::calculate(invoice.lines);

    // A refused cell value belonged to the previous invoice. Left in place, it would make the
    // first save of this one fail without a reason the user could see.
    static_cast<LineDelegate *>(table->itemDelegate())->lastEditAccepted = true;
    // Each setter below emits its change signal. While this is true markDirty() ignores them, so
    // opening an invoice does not count as editing it.
    loading = true;
    try {
        pages->setCurrentIndex(0);
        if (auto *homeNav = findChild<QPushButton *>(QStringLiteral("homeNav")))
            homeNav->setChecked(false);
        draft = invoice;
        // A reason given for a duplicate belongs to the invoice it was given for and must not
        // carry over to the next.
        duplicateDecision = InvoiceDuplicateDecision();
        number->setText(invoice.number);
        supplier->setText(invoice.supplier);
        nipt->setText(invoice.nipt);
        address->setText(invoice.address);
        date->setDate(invoice.date);
        dueDate->setDate(invoice.dueDate);
        // A payment text from elsewhere (an import) stays shown and saved as it is.
        while (payment->count() > PaymentMethods.size())
            payment->removeItem(payment->count() - 1);
        // An empty method is shown as a bank transfer and, since editedDraft() reads the box, is
        // also saved as one. A text outside the three standard ones becomes a fourth entry, which
        // the loop above removes when the next invoice is shown.
        const QString method = invoice.payment.isEmpty() ? BankTransfer : invoice.payment;
        if (payment->findText(method) < 0)
            payment->addItem(method);
        payment->setCurrentText(method);
        notes->setPlainText(invoice.notes);
        model->replace(invoice.lines);
    } catch (...) {
        // If this stayed true, markDirty() would ignore all later edits and the window could be
        // closed without the question about saving.
        loading = false;
        throw;
    }
    // Reset only after the fields are filled. updateDocumentState() then replaces the text about
    // unsaved changes that an earlier edit may have left in the state label.
    dirty = false;
    loading = false;
    updateDocumentState();
    setWindowTitle(directionTitle(isSale(draft)));
}

// Starts from a copy of draft, so the id, status, direction and whatever else has no widget are
// kept, and then takes over the fields as they stand, without trimming. An edit still open in a
// table cell is missing until it is committed, so save() and checkDuplicates() move the focus
// first.
InvoiceDraft MainWindow::editedDraft() const
{
    InvoiceDraft invoice = draft;
    invoice.number = number->text();
    invoice.supplier = supplier->text();
    invoice.nipt = nipt->text();
    invoice.address = address->text();
    invoice.date = date->date();
    invoice.dueDate = dueDate->date();
    invoice.payment = payment->currentText();
    invoice.notes = notes->toPlainText();
    invoice.lines = model->lines;
    return invoice;
}

// Does nothing while display() is filling the fields or when the invoice is no longer a draft, so
// a posted or reversed invoice never raises the question about saving.
void MainWindow::markDirty()
{
    if (loading || draft.status != QLatin1String("draft"))
        return;
    dirty = true;
    state->setText(QStringLiteral("Ndryshime të paruajtura"));
}

void MainWindow::refreshTotals()
{
    // Calculated before any label is touched: if the lines are refused, the exception leaves the
    // former figures standing together instead of a mixture.
    const accounting::Totals sums = accounting::calculate(model->lines);
    gross->setText(money(sums.gross));
    discount->setText(money(sums.discount));
    vat->setText(money(sums.vat));
    total->setText(money(sums.total));
    lineCount->setText(QStringLiteral("%1 artikuj").arg(model->rowCount()));
}

// Rebuilds the list with the invoices of the current direction. All items are deleted and created
// anew, so a QListWidgetItem pointer from before this call must not be used after it.
void MainWindow::refreshDrafts()
{
    // Read before the list is cleared, so a failing read leaves the old rows in place.
    const std::vector<DraftSummary> rows = repository->list();
    // Stops repainting while the rows are added one by one; it has to be switched on again at the
    // end or the list would stay frozen.
    drafts->setUpdatesEnabled(false);
    drafts->clear();
    for (const DraftSummary &row : rows) {
        if (row.direction != draft.direction)
            continue;
        auto *item = new QListWidgetItem(listText(row));
        // The id is what openListItem() loads by. The placeholder for an empty list carries none,
        // and an empty id is ignored there.
        item->setData(Qt::UserRole, row.id);
        item->setToolTip(row.date.toString(QStringLiteral("dd.MM.yyyy")));
        drafts->addItem(item);
    }
    if (drafts->count() == 0) {
        auto *placeholder = new QListWidgetItem(
            QStringLiteral("Ende asnjë faturë.\nDraftet e ruajtura shfaqen këtu."));
        placeholder->setFlags(Qt::NoItemFlags);
        drafts->addItem(placeholder);
    }
    drafts->setUpdatesEnabled(true);
}

// Brings the navigation and the title in line with the invoice shown, not with the button clicked.
// The two can differ after a switch that was cancelled or failed.
void MainWindow::showDirection()
{
    const bool sale = isSale(draft);
    if (auto *widget = findChild<QPushButton *>(QStringLiteral("purchaseNav")))
        widget->setChecked(!sale);
    if (auto *widget = findChild<QPushButton *>(QStringLiteral("salesNav")))
        widget->setChecked(sale);
    setWindowTitle(directionTitle(sale));
}

// Derives captions, visibility and locks from draft and, for a posted invoice, from its payments,
// stock movements and returns in the repository. The order of the blocks matters: each first sets
// a default, which also clears what the previous invoice left behind, and later blocks only
// tighten it. A repository error passes through to the caller.
void MainWindow::updateDocumentState()
{
    const bool isDraft = draft.status == QLatin1String("draft");
    const bool posted = draft.status == QLatin1String("posted");
    const bool sale = isSale(draft);

    model->readOnly = !isDraft;
    for (QLineEdit *edit : {number, supplier, nipt, address})
        edit->setReadOnly(!isDraft);
    notes->setReadOnly(!isDraft);
    // A combo box has no read-only state, so these three are disabled instead, while text fields
    // stay selectable for copying.
    for (QWidget *widget : std::initializer_list<QWidget *>{date, dueDate, payment})
        widget->setEnabled(isDraft);
    for (const char *name : {"chooseSupplier", "chooseItem", "addLine", "removeLine"})
        if (auto *widget = findChild<QPushButton *>(QString::fromUtf8(name)))
            widget->setEnabled(isDraft);
    saveButton->setVisible(isDraft);
    postButton->setVisible(isDraft);
    reverseButton->setVisible(posted);

    if (auto *widget = findChild<QPushButton *>(QStringLiteral("purchaseNav")))
        widget->setChecked(!sale);
    if (auto *widget = findChild<QPushButton *>(QStringLiteral("salesNav")))
        widget->setChecked(sale);
    const std::pair<const char *, QString> captions[] = {
        {"invoiceTitle", sale ? QStringLiteral("Faturë shitjeje") : QStringLiteral("Faturë blerjeje")},
        {"invoiceBreadcrumb", sale ? QStringLiteral("Shitje  /  Faturë shitjeje")
                                   : QStringLiteral("Blerje  /  Faturë blerjeje")},
        {"invoiceSubtitle",
         sale ? QStringLiteral("Regjistroni klientin, artikujt dhe kushtet e pagesës.")
              : QStringLiteral("Regjistroni furnitorin, artikujt dhe kushtet e pagesës.")},
        {"invoicePartyLabel", sale ? QStringLiteral("Klienti *") : QStringLiteral("Furnitori *")},
    };
    for (const auto &[name, text] : captions)
        if (auto *widget = findChild<QLabel *>(QString::fromUtf8(name)))
            widget->setText(text);
    number->setPlaceholderText(sale ? QStringLiteral("p.sh. SH-2026-001")
                                    : QStringLiteral("p.sh. BL-2026-001"));
    supplier->setPlaceholderText(sale ? QStringLiteral("Emri i klientit")
                                      : QStringLiteral("Emri i furnitorit"));
    nipt->setPlaceholderText(sale ? QStringLiteral("NIPT i klientit")
                                  : QStringLiteral("NIPT i furnitorit"));
    if (auto *widget = findChild<QPushButton *>(QStringLiteral("chooseSupplier")))
        widget->setText(sale ? QStringLiteral("Zgjidh klient") : QStringLiteral("Zgjidh furnitor"));

    // A line counts as goods only if it refers to a catalogue item of the kind "Produkt". An
    // invoice of free text lines or of other kinds has nothing to move, so its stock button stays
    // hidden even when posted.
    const bool productLine =
        std::any_of(draft.lines.begin(), draft.lines.end(), [](const accounting::InvoiceLine &line) {
            return !line.itemId.empty() && line.itemKind == "Produkt";
        });
    stockButton->setVisible(posted && productLine);
    paymentsButton->setVisible(posted);
    paymentsButton->setText(sale ? QStringLiteral("Arkëtimet…") : QStringLiteral("Pagesat…"));

    reverseButton->setEnabled(true);
    reverseButton->setToolTip(QString());
    if (posted) {
        const PaymentSummary paid = repository->paymentSummary(draft.id);
        // First of three locks on reversing: payments, then an active stock movement, then
        // returns. With nothing paid but goods received, this enables the button and the movement
        // block below disables it again.
        reverseButton->setEnabled(paid.paid == 0);
        if (paid.paid > 0)
            reverseButton->setToolTip(
                sale ? QStringLiteral("Stornoni arkëtimet aktive para stornimit të faturës.")
                     : QStringLiteral("Stornoni pagesat aktive para stornimit të faturës."));
    }
    stockButton->setText(sale ? QStringLiteral("Dërgo mallrat…") : QStringLiteral("Prano mallrat…"));

    bool activeMovement = false;
    QString movementText;
    if (posted) {
        const std::vector<InvoiceStockEvent> events = repository->invoiceStockEvents(draft.id);
        // An active movement is neither a reversal itself nor reversed by another. After a receipt
        // and its reversal both events are still listed, but neither qualifies, so the button
        // offers to move the goods again.
        const auto active = std::find_if(events.begin(), events.end(), [](const InvoiceStockEvent &e) {
            return e.reversalOf.isEmpty() && !e.reversed;
        });
        if (active != events.end()) {
            activeMovement = true;
            stockButton->setText(QStringLiteral("Storno stokun…"));
            movementText = active->warehouseName + QStringLiteral(" / ")
                           + active->date.toString(QStringLiteral("dd.MM.yyyy"));
            // A tooltip may be read as rich text, so the warehouse name is escaped here. The hint
            // label takes the same text unescaped because it is set to plain text.
            stockButton->setToolTip(movementText.toHtmlEscaped());
            // Takes precedence over the payments: the explanation set above for paid invoices is
            // replaced, so the user is told to undo the stock movement first.
            reverseButton->setEnabled(false);
            reverseButton->setToolTip(QStringLiteral("Stornoni fillimisht lëvizjen e stokut."));
        }
    }
    const std::size_t returns = posted ? repository->invoiceReturns(draft.id).size() : 0;
    if (auto *widget = findChild<QPushButton *>(QStringLiteral("invoiceReturns")))
        widget->setVisible(activeMovement);
    // A movement that already has returns can neither be reversed nor lead to the reversal of the
    // invoice, so both buttons are locked. Without returns the stock button must be enabled
    // explicitly, as the previous invoice may have disabled it.
    if (returns == 0) {
        stockButton->setEnabled(true);
    } else {
        reverseButton->setEnabled(false);
        stockButton->setEnabled(false);
        stockButton->setToolTip(QStringLiteral("Lëvizja ka kthime të lidhura."));
    }
    // Removes the warehouse and date that a previously shown invoice may have left in the tooltip.
    if (!activeMovement)
        stockButton->setToolTip(QString());

    if (posted)
        state->setText(QStringLiteral("E kontabilizuar"));
    else if (draft.status == QLatin1String("reversed"))
        state->setText(QStringLiteral("E stornuar"));
    else
        state->setText(draft.id.isEmpty() ? QStringLiteral("Draft i ri")
                                          : QStringLiteral("Draft i ruajtur"));
    if (auto *hint = findChild<QLabel *>(QStringLiteral("invoicePostingHint")))
        hint->setText(isDraft
                          ? QStringLiteral("Drafti nuk krijon regjistrime në librin e madh.")
                          : QStringLiteral("Fatura është e bllokuar. Regjistrimet shfaqen te Libri i madh."));
    if (posted) {
        const PaymentSummary paid = repository->paymentSummary(draft.id);
        QString text = (sale ? QStringLiteral("Arkëtuar: ") : QStringLiteral("Paguar: "))
                       + money(paid.paid) + QStringLiteral(" ALL. Mbetur: ")
                       + money(paid.outstanding) + QStringLiteral(" ALL. Fatura është e bllokuar.");
        // Full payment is tested first, as such an invoice also has an amount above zero paid. Of
        // a total of 1000, 400 paid leaves 600 and reads as partly paid; 1000 paid leaves 0 and
        // reads as paid. With nothing paid the label keeps the posted text.
        if (paid.outstanding == 0)
            state->setText(QStringLiteral("E paguar"));
        else if (paid.paid > 0)
            state->setText(QStringLiteral("E paguar pjesërisht"));
        // Once there are returns, their number takes the place of the warehouse and date. Without
        // an active movement neither is added.
        if (activeMovement)
            text += returns == 0
                        ? QStringLiteral("  Stoku: ") + movementText + QLatin1Char('.')
                        : QStringLiteral("  Nota krediti: ") + QString::number(returns)
                              + QLatin1Char('.');
        if (auto *hint = findChild<QLabel *>(QStringLiteral("invoicePostingHint")))
            hint->setText(text);
    }
}

// Returns true when the invoice is stored or there is nothing to store, and false when the user
// has to stay with it. mayDiscard() passes this result on, so a failed save also stops closing or
// switching.
bool MainWindow::save()
{
    if (draft.status != QLatin1String("draft"))
        return true;
    // Taking the focus away makes an open cell editor commit its value, which runs
    // LineDelegate::setModelData(). The flag below is therefore read after this line and not
    // before.
    number->setFocus();
    auto *delegate = static_cast<LineDelegate *>(table->itemDelegate());
    const bool accepted = delegate->lastEditAccepted;
    // Reset before returning, so a refused value stops one save. The user was already told about
    // it by the delegate, and saving again stores the invoice with the former value.
    delegate->lastEditAccepted = true;
    if (!accepted)
        return false;
    try {
        InvoiceDraft invoice = editedDraft();
        const InvoiceDuplicateCheck check = repository->checkInvoiceDuplicates(invoice);
        // A copy, so that whatever the review below does to it leaves duplicateDecision as it was
        // if this save does not go through.
        InvoiceDuplicateDecision decision = duplicateDecision;
        if (!check.candidates.empty()) {
            const bool blocking =
                std::any_of(check.candidates.begin(), check.candidates.end(),
                            [](const InvoiceDuplicateCandidate &c) { return c.blocking; });
            // A blocking candidate cannot be overruled: the review is shown for information and
            // the save ends here, whatever it returns.
            if (blocking) {
                reviewInvoiceDuplicates(*repository, check, decision, this, true);
                return false;
            }
            // An earlier reason counts only for the same set of findings, recognised by the
            // signature, and only if it is more than blanks. If an edit has since changed the
            // signature, the user is asked again.
            const bool decided = decision.signature == check.signature
                                 && !decision.reason.trimmed().isEmpty();
            if (!check.reviewed && !decided
                && !reviewInvoiceDuplicates(*repository, check, decision, this, true))
                return false;
        }
        // draft and dirty change only after this call, so if it throws, the edits remain marked as
        // unsaved and the user can try again.
        repository->save(invoice, decision);
        // The decision has been used with this save; a later one has to rest on a new check.
        duplicateDecision = InvoiceDuplicateDecision();
        draft = invoice;
        dirty = false;
        state->setText(QStringLiteral("Draft i ruajtur"));
        refreshDrafts();
        return true;
    } catch (const std::exception &error) {
        warn(this, QStringLiteral("Drafti nuk u ruajt"), error);
        return false;
    }
}

// Asks about unsaved changes and returns whether the caller may replace the invoice or close the
// window. Cancel, or a save that fails, gives false and leaves everything as it is.
bool MainWindow::mayDiscard()
{
    // Commits an open cell editor first, so that a value just typed can still set dirty before it
    // is tested.
    number->setFocus();
    if (!dirty)
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Ndryshime të paruajtura"),
                    QStringLiteral("Dëshironi t'i ruani ndryshimet?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    box.setTextFormat(Qt::PlainText);
    const int answer = box.exec();
    if (answer == QMessageBox::Save)
        return save();
    return answer == QMessageBox::Discard;
}

// Ignoring the event keeps the window open, so cancelling the question or a failed save prevents
// closing.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (mayDiscard())
        event->accept();
    else
        event->ignore();
}

// Stays with the direction of the invoice now shown, so the button and the shortcut start a sale
// while sales are being worked on.
void MainWindow::newInvoice()
{
    try {
        if (!mayDiscard())
            return;
        display(newDraft(draft.direction));
        refreshDrafts();
    } catch (const std::exception &error) {
        warn(this, QStringLiteral("Veltora"), error);
    }
}

// Unlike switchInvoiceDirection(), this always starts an empty invoice, even when the direction is
// already the one shown.
void MainWindow::startInvoice(InvoiceDirection direction)
{
    try {
        if (!mayDiscard())
            return;
        display(newDraft(direction));
        refreshDrafts();
        pages->setCurrentIndex(0);
    } catch (const std::exception &error) {
        warn(this, QStringLiteral("Veltora"), error);
    }
}

void MainWindow::switchInvoiceDirection(InvoiceDirection direction)
{
    try {
        pages->setCurrentIndex(0);
        if (auto *homeNav = findChild<QPushButton *>(QStringLiteral("homeNav")))
            homeNav->setChecked(false);
        // The question about saving is asked only if the direction really changes. Clicking the
        // section already open keeps the invoice and its unsaved edits.
        if (direction != draft.direction && mayDiscard()) {
            display(newDraft(direction));
            refreshDrafts();
        }
    } catch (const std::exception &error) {
        warn(this, QStringLiteral("Veltora"), error);
    }
    // Placed after the try block so that it also runs when the user cancelled or an exception was
    // caught; otherwise the clicked button would stay checked beside an invoice of the other
    // direction.
    showDirection();
}

// Loads the invoice even if it is the one already shown, which brings its payments and stock up to
// date. The list is rebuilt because the invoice may be of the other direction than the rows
// listed.
void MainWindow::openInvoiceById(const QString &id)
{
    if (id.isEmpty())
        return;
    try {
        if (!mayDiscard())
            return;
        display(repository->load(id));
        refreshDrafts();
    } catch (const std::exception &error) {
        warn(this, QStringLiteral("Fatura nuk u hap"), error);
    }
}

void MainWindow::openListItem(QListWidgetItem *item)
{
    // The id is copied before mayDiscard(), because saving there rebuilds the list and deletes
    // this item. The row of the invoice already shown is ignored, so a click on it does not throw
    // away or question any edits.
    const QString id = item ? item->data(Qt::UserRole).toString() : QString();
    if (id.isEmpty() || id == draft.id)
        return;
    try {
        if (!mayDiscard())
            return;
        display(repository->load(id));
    } catch (const std::exception &error) {
        warn(this, QStringLiteral("Gabim gjatë hapjes"), QString::fromUtf8(error.what()),
             QMessageBox::Critical);
    }
}

// Checks the invoice as it stands in the fields, without saving it. A decision made in the review
// stays in duplicateDecision, and the next save() accepts it as long as its own check yields the
// same signature.
void MainWindow::checkDuplicates()
{
    try {
        number->setFocus();
        // An earlier decision is dropped before the check, so one that fails or is cancelled
        // leaves none behind.
        duplicateDecision = InvoiceDuplicateDecision();
        const InvoiceDuplicateCheck check = repository->checkInvoiceDuplicates(editedDraft());
        reviewInvoiceDuplicates(*repository, check, duplicateDecision, this,
                                draft.status == QLatin1String("draft"));
    } catch (const std::exception &error) {
        warn(this, QStringLiteral("Dublikatat"), error);
    }
}

// Appends a line and opens its cell in column 1 for typing. The status is tested here because the
// shortcut reaches this method even when the button is disabled for a posted invoice.
void MainWindow::addLine()
{
    if (draft.status != QLatin1String("draft"))
        return;
    model->append();
    // Rows count from 0: with two lines before, the new one makes three and has row 2. If nothing
    // was appended to an empty table, the row is -1 and the invalid index ends the method below.
    const QModelIndex cell = model->index(model->rowCount() - 1, 1);
    if (!cell.isValid())
        return;
    table->setCurrentIndex(cell);
    table->setFocus();
    table->edit(cell);
}
