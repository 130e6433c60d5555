/*
 * Builds the invoice form and then leaves it to signals: edits and clicks end in MainWindow
 * methods, and those methods push an invoice back into the same widgets. Object names given here
 * matter to the program, because updateDocumentState looks several widgets up by them. Cell edits
 * pass through LineDelegate, which checks numbers, hands the text to the model and leaves the
 * outcome in lastEditAccepted for save to read. ColumnFit listens to the table's viewport and
 * shares out the column widths on a resize. The edit signals are connected after the widgets are
 * filled, so start values do not count as edits.
 */
#include "ui/invoices/main_window.h"

// The invoice editor's page: its widgets, their connections and the cell editor of the
// invoice lines.

#include "ui/invoices/invoice_model.h"
#include "ui/invoices/main_window_parts.h"
#include "ui/kit/widgets.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// Preferred widths in pixels, indexed by model column: the start widths in buildEditorPage and the
// widths fit aims for. The 230 of the description is just a start value, since that column
// stretches. A tenth column needs an entry here and a higher limit in the loops that stop at 9.
const int columnWidths[] = {85, 230, 75, 90, 110, 85, 80, 110, 120};
// The stretching column. buildEditorPage and addLine write the same index as a plain 1, so moving
// the column means changing those places too.
constexpr int description = 1;

// Keeps the line table's columns inside its width and its row numbers whole: while the
// table is too narrow for the columns at their widths, the others give width to the
// description, each in proportion to what it has above its header's text, and none ever
// below that text.
class ColumnFit : public QObject {
public:
    // The filter is a child of the table and is deleted with it, so it needs no other owner and
    // its pointer does not outlive the table.
    explicit ColumnFit(QTableView *table)
        : QObject(table), table(table)
    {
    }

    // A filter sees the event before the viewport's own handling, but the viewport already has its
    // new size by then, so fit can measure it.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            fit();
        // False passes the event on; the table still has to lay itself out for the new size.
        return false;
    }

private:
    // Measured once the style sheet has styled the headers, which is before the first resize.
    void fit()
    {
        // The row numbers: wide enough for row 1000, the last an invoice can have.
        QHeaderView *rows = table->verticalHeader();
        const int rowsWidth = std::max(35, widgets::headerTextWidth(rows, QStringLiteral("0000")));
        // The row header takes its width from the viewport, so changing it can bring another
        // resize and another call of fit. The comparison ends that once the width is right.
        if (rows->width() != rowsWidth)
            rows->setFixedWidth(rowsWidth);

        QHeaderView *header = table->horizontalHeader();
        const int columns = table->model()->columnCount();
        std::vector<int> least(static_cast<std::size_t>(columns)), widths(static_cast<std::size_t>(columns));
        int preferred = 0, room = 0;
        // First pass: finds how narrow and how wide each column may be and sums this up for the
        // columns that can give. The second limit keeps columnWidths inside its nine entries if
        // the model has more columns.
        for (int column = 0; column < columns && column < 9; ++column) {
            const QString text = table->model()->headerData(column, Qt::Horizontal).toString();
            least[std::size_t(column)] = std::max(header->minimumSectionSize(), widgets::headerTextWidth(header, text));
            // A header text wider than the preferred width wins: preferred 75 with a text of 90
            // gives a least width of 90 and a width of 90, so that column has nothing to give.
            widths[std::size_t(column)] = std::max(columnWidths[column], least[std::size_t(column)]);
            // The description stays out of both sums. It receives what the others leave, and its
            // least width is added separately below.
            if (column == description)
                continue;
            preferred += widths[std::size_t(column)];
            room += widths[std::size_t(column)] - least[std::size_t(column)];
        }
        // Pixels short when the description is squeezed to its least width. Zero or less means
        // everything fits, and the stretch mode gives the surplus to the description.
        const int missing = preferred + least[description] - table->viewport()->width();
        for (int column = 0; column < columns && column < 9; ++column) {
            if (column == description)
                continue;
            int width = widths[std::size_t(column)];
            // room is zero when no column stands above its least width; the test then also
            // prevents a division by zero.
            if (missing > 0 && room > 0) {
                const int give = width - least[std::size_t(column)];
                // Rounded up, so that the shares together cover the shortage; min stops a column
                // at its least width, also when missing exceeds room. Example: with least widths
                // of 65, room is 235, and a viewport of 726 leaves 94 missing. The 85 column gives
                // 94 * 20 / 235 = 8 and becomes 77, a 110 column gives 18 and becomes 92. The
                // 64-bit product cannot overflow before the division.
                width -= std::min(give, int((qint64(missing) * give + room - 1) / room));
            }
            // Sections that already have their width are left alone, which spares the view a new
            // layout.
            if (header->sectionSize(column) != width)
                header->resizeSection(column, width);
        }
    }

    QTableView *table;
};

} // namespace

namespace mainwindow {

// The text is both an entry of the payment box and what display selects for an invoice without a
// payment text, so both must come from here to match.
QString bankTransfer()
{
    return QStringLiteral("Transfertë bankare");
}

// The fixed choices in the order shown. display compares the box's count with this list to
// recognise an entry added for a single invoice, so the box has to start with exactly these.
QStringList paymentMethods()
{
    return {bankTransfer(), QStringLiteral("Para në dorë"), QStringLiteral("Tjetër")};
}

// Columns for which the model has number bounds get a numeric input with those bounds; the others
// take free text. The two functions below cast the editor to QLineEdit, so another editor type
// here means changing them as well.
QWidget *LineDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                   const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setMaxLength(500);
    if (const auto bounds = InvoiceModel::numberBounds(index.column()))
        widgets::numberInput(editor, {bounds->decimals, bounds->maximum, bounds->minimum});
    return editor;
}

// Loads the edit value, not the displayed one, and selects it so that the first key typed replaces
// it.
void LineDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = static_cast<QLineEdit *>(editor);
    line->setText(index.data(Qt::EditRole).toString());
    line->selectAll();
}

// Called when a cell editor commits, by Tab or Enter or because it loses the focus. save relies on
// the last case: it moves the focus away and then reads lastEditAccepted.
void LineDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                const QModelIndex &index) const
{
    auto *line = static_cast<QLineEdit *>(editor);
    QString text = line->text();
    QString fault;
    // A number the cell cannot take is named; the cell keeps its value and says so.
    if (const auto bounds = InvoiceModel::numberBounds(index.column())) {
        // Three outcomes: a blank cell gets its own message, an unreadable or out-of-range number
        // brings the fault from readNumber, and a value is written back as text with the column's
        // number of decimals before the model sees it.
        const widgets::TypedNumber typed = widgets::readNumber(line);
        fault = typed.blank() ? QStringLiteral("Qeliza është bosh: shkruani një numër.") : typed.fault;
        if (typed.value)
            text = QString::fromStdString(accounting::decimal(*typed.value, bounds->decimals));
    }
    // The model is not asked when a fault is already known. It can still refuse the text itself,
    // and then fault is empty and the general message below is shown.
    lastEditAccepted = fault.isEmpty() && model->setData(index, text, Qt::EditRole);
    if (!lastEditAccepted)
        widgets::warn(editor, QStringLiteral("Vlerë e pavlefshme"),
                      (fault.isEmpty() ? QStringLiteral("Teksti nuk u pranua.") : fault)
                          + QStringLiteral(" Vlera e mëparshme u mbajt; drafti nuk u ruajt."));
}

} // namespace mainwindow

// Sets the member widgets that display, editedDraft and updateDocumentState use without a null
// check, so it must run before them. Most widgets are created without a parent and get one through
// the layout they are added to; one left out of a layout would have no owner.
void MainWindow::buildEditorPage(QVBoxLayout *page)
{
    auto *topbar = new QFrame;
    topbar->setObjectName(QStringLiteral("topbar"));
    auto *topLayout = new QHBoxLayout(topbar);
    topLayout->setContentsMargins(30, 15, 30, 15);
    topLayout->addWidget(widgets::label(QStringLiteral("Blerje  /  Faturë blerjeje"), "invoiceBreadcrumb"));
    topLayout->addStretch();
    state = widgets::label(QStringLiteral("Draft i ri"), "state");
    topLayout->addWidget(state);
    page->addWidget(topbar);

    auto *scroll = new QScrollArea;
    // Makes the content follow the width of the scroll area. Without it the content would keep its
    // own width and the wrapping rows and labels could not adapt to a narrow window.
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
    QPushButton *evidence = widgets::button(QStringLiteral("Dokumentet mbështetëse…"), "invoiceEvidence");
    QPushButton *external =
        widgets::button(QStringLiteral("Referencat e jashtme…"), "invoiceExternalReferences");
    QPushButton *duplicates =
        widgets::button(QStringLiteral("Kontrollo dublikatat…"), "checkInvoiceDuplicates");
    QPushButton *party = widgets::button(QStringLiteral("Ndrysho kontaktin e palës…"), "editInvoiceParty");
    // The left group goes on in a second line in a narrow window rather than being cut.
    auto *referenceGroup = new widgets::WrapRow;
    referenceGroup->addWidget(evidence);
    referenceGroup->addWidget(external);
    referenceGroup->addWidget(duplicates);
    references->addLayout(referenceGroup, 1);
    references->addWidget(party, 0, Qt::AlignTop);
    contentLayout->addLayout(references, 0);
    connect(duplicates, &QPushButton::clicked, this, [this] { checkDuplicates(); });

    // Heading with the document actions.
    auto *heading = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(widgets::label(QStringLiteral("Faturë blerjeje"), "invoiceTitle"));
    QLabel *subtitle = widgets::label(QStringLiteral("Regjistroni furnitorin, artikujt dhe kushtet e pagesës."),
                                      "invoiceSubtitle");
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    // The titles take the width the actions leave; the subtitle wraps only when that is short.
    heading->addLayout(titles, 1);
    // The document actions go on in a second line in a narrow window rather than being cut.
    auto *actions = new widgets::WrapRow(Qt::AlignRight);
    // Members, because updateDocumentState sets their text, visibility and enabled state for the
    // invoice shown. The returns button is reached there by its object name instead, and the print
    // button is left as it is.
    saveButton = widgets::button(QStringLiteral("Ruaj draftin  ·  Ctrl+S"), "saveDraft");
    postButton = widgets::button(QStringLiteral("Kontabilizo…"), "postInvoice");
    reverseButton = widgets::button(QStringLiteral("Storno…"), "reverseInvoice");
    stockButton = widgets::button(QStringLiteral("Stoku…"), "invoiceStock");
    paymentsButton = widgets::button(QStringLiteral("Pagesat…"), "invoicePayments");
    QPushButton *returns = widgets::button(QStringLiteral("Kthimet…"), "invoiceReturns");
    QPushButton *print = widgets::button(QStringLiteral("Printo / PDF…"), "invoicePrint");
    for (QPushButton *widget :
         {saveButton, postButton, reverseButton, stockButton, paymentsButton, returns, print})
        actions->addWidget(widget);
    heading->addLayout(actions);
    contentLayout->addLayout(heading, 0);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(stockButton, &QPushButton::clicked, this, [this] { handleInvoiceStock(); });
    connect(returns, &QPushButton::clicked, this, [this] { handleReturn(); });

    // Invoice data.
    auto *dataPanel = new QFrame;
    dataPanel->setObjectName(QStringLiteral("panel"));
    auto *dataLayout = new QVBoxLayout(dataPanel);
    dataLayout->setContentsMargins(22, 20, 22, 22);
    dataLayout->setSpacing(18);
    auto *section = new QHBoxLayout;
    section->addWidget(widgets::label(QStringLiteral("Të dhënat e faturës"), "sectionTitle"));
    section->addStretch();
    QPushButton *chooseParty = widgets::button(QStringLiteral("Zgjidh furnitor"), "chooseSupplier");
    section->addWidget(chooseParty);
    dataLayout->addLayout(section);

    // The four text fields share one limit of 250 characters, which QLineEdit also applies to text
    // set by display.
    auto lineEdit = [](const char *name, const QString &placeholder) {
        auto *edit = new QLineEdit;
        edit->setObjectName(QString::fromUtf8(name));
        edit->setPlaceholderText(placeholder);
        edit->setMaxLength(250);
        return edit;
    };
    supplier = lineEdit("supplier", QStringLiteral("Emri i furnitorit"));
    number = lineEdit("invoiceNumber", QStringLiteral("p.sh. BL-2026-001"));
    nipt = lineEdit("invoiceSupplierNipt", QStringLiteral("NIPT i furnitorit"));
    address = lineEdit("invoiceSupplierAddress", QStringLiteral("Rruga, qyteti"));
    date = widgets::dateInput(QDate::currentDate(), "invoiceDate");
    dueDate = widgets::dateInput(QDate::currentDate(), "dueDate");
    payment = new QComboBox;
    // The user picks from the list and cannot type. A text that is not in the list therefore has
    // to be added as an entry before it can be selected, which display does.
    payment->setEditable(false);
    payment->addItems(mainwindow::paymentMethods());

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(16);
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    QWidget *partyField = widgets::field(QStringLiteral("Furnitori *"), supplier);
    // field builds the caption itself, so the label is found as its child and named here;
    // updateDocumentState then changes the caption through that name.
    if (auto *caption = partyField->findChild<QLabel *>())
        caption->setObjectName(QStringLiteral("invoicePartyLabel"));
    // The party name spans two of the four equal columns, so the first row holds three fields and
    // the second four.
    grid->addWidget(partyField, 0, 0, 1, 2);
    grid->addWidget(widgets::field(QStringLiteral("Numri i faturës *"), number), 0, 2);
    grid->addWidget(widgets::field(QStringLiteral("Data e faturës"), date), 0, 3);
    grid->addWidget(widgets::field(QStringLiteral("NIPT"), nipt), 1, 0);
    grid->addWidget(widgets::field(QStringLiteral("Adresa"), address), 1, 1);
    grid->addWidget(widgets::field(QStringLiteral("Mënyra e pagesës"), payment), 1, 2);
    grid->addWidget(widgets::field(QStringLiteral("Afati i pagesës"), dueDate), 1, 3);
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
    linesHeader->addWidget(widgets::label(QStringLiteral("Artikujt e faturës"), "sectionTitle"));
    lineCount = widgets::label(QString(), "muted");
    linesHeader->addWidget(lineCount);
    linesHeader->addStretch();
    QPushButton *chooseItem = widgets::button(QStringLiteral("Nga katalogu"), "chooseItem");
    QPushButton *removeLine = widgets::button(QStringLiteral("Hiq rreshtin"), "removeLine");
    QPushButton *addLineButton = widgets::button(QStringLiteral("+ Rresht bosh"), "addLine");
    linesHeader->addWidget(chooseItem);
    linesHeader->addWidget(removeLine);
    linesHeader->addWidget(addLineButton);
    linesLayout->addLayout(linesHeader);

    // setModel and setItemDelegate do not take ownership, hence the parents given to the model and
    // the delegate.
    model = new InvoiceModel(this);
    table = new QTableView;
    table->setObjectName(QStringLiteral("invoiceLines"));
    table->setModel(model);
    auto *delegate = new mainwindow::LineDelegate(table);
    // Starts as true because save refuses to go on while it is false. display and save cast the
    // table's delegate to LineDelegate, so no other type may be set here.
    delegate->lastEditAccepted = true;
    table->setItemDelegate(delegate);
    table->setMinimumHeight(200);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->verticalHeader()->setDefaultSectionSize(mainwindow::lineRowHeight);
    table->verticalHeader()->setFixedWidth(35); // widened to four digits once styled (ColumnFit)
    // Also the lower bound for the least widths that ColumnFit computes.
    table->horizontalHeader()->setMinimumSectionSize(65);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                           | QAbstractItemView::AnyKeyPressed);
    for (int column = 0; column < 9; ++column)
        table->setColumnWidth(column, columnWidths[column]);
    // Needs the model's columns to exist, so it comes after setModel. The description now takes up
    // whatever width the other sections leave.
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Installed on the viewport and not on the table, because the viewport's width, without row
    // header and scroll bar, is what the columns have to share.
    table->viewport()->installEventFilter(new ColumnFit(table));
    linesLayout->addWidget(table);
    QLabel *hint = widgets::label(QStringLiteral("Dyklikoni një qelizë për ta ndryshuar. Tab kalon te qeliza tjetër. Shumat janë në ALL."),
                         "muted");
    hint->setContentsMargins(22, 0, 12, 0);
    hint->setWordWrap(true);
    linesLayout->addWidget(hint);
    contentLayout->addWidget(linesPanel, 1);

    // Notes and totals.
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(26);
    auto *notesColumn = new QVBoxLayout;
    notesColumn->addWidget(widgets::label(QStringLiteral("Shënime"), "sectionTitle"));
    notes = new QTextEdit;
    notes->setObjectName(QStringLiteral("notes"));
    notes->setPlaceholderText(QStringLiteral("Referenca ose shënime për këtë faturë…"));
    notes->setFixedHeight(90);
    // Tab leaves the notes like every other field; a pasted tab is still kept.
    notes->setTabChangesFocus(true);
    notesColumn->addWidget(notes);
    QLabel *postingHint =
        widgets::label(QStringLiteral("Drafti nuk krijon regjistrime në librin e madh."), "muted");
    // A name of its own, by which updateDocumentState finds the label to change its text.
    postingHint->setObjectName(QStringLiteral("invoicePostingHint"));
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
    // The figures start empty and are filled by refreshTotals.
    gross = widgets::label(QString(), "");
    discount = widgets::label(QString(), "");
    vat = widgets::label(QString(), "");
    total = widgets::label(QString(), "grandTotal");
    const std::tuple<QString, const char *, QLabel *> rows[] = {
        {QStringLiteral("Vlera bruto"), "muted", gross},
        {QStringLiteral("Zbritje"), "muted", discount},
        {QStringLiteral("TVSH"), "muted", vat},
        {QStringLiteral("Totali për pagesë"), "totalLabel", total},
    };
    int row = 0;
    for (const auto &[caption, name, figure] : rows) {
        totalsGrid->addWidget(widgets::label(caption, name), row, 0);
        totalsGrid->addWidget(figure, row, 1, Qt::AlignRight | Qt::AlignVCenter);
        ++row;
    }
    bottom->addWidget(totals);
    contentLayout->addLayout(bottom, 0);

    QLabel *keys = widgets::label(QStringLiteral("Ctrl+N  Faturë e re     •     Ctrl+Enter  Shto artikull     •     Ctrl+S  Ruaj draftin"),
                         "muted");
    keys->setWordWrap(true);
    contentLayout->addWidget(keys);

    // Connections to the editor's workflow.
    connect(model, &InvoiceModel::changed, this, [this] {
        widgets::guard(this, QStringLiteral("Veltora"), [this] { refreshTotals(); });
        markDirty();
    });
    // textChanged also fires when the program sets the text, so display raises loading while it
    // fills the fields, and markDirty then does nothing.
    for (QLineEdit *edit : {number, supplier, nipt, address})
        connect(edit, &QLineEdit::textChanged, this, [this] { markDirty(); });
    for (QDateEdit *edit : {date, dueDate})
        connect(edit, &QDateEdit::dateChanged, this, [this] { markDirty(); });
    connect(payment, &QComboBox::currentTextChanged, this, [this] { markDirty(); });
    connect(notes, &QTextEdit::textChanged, this, [this] { markDirty(); });
    connect(addLineButton, &QPushButton::clicked, this,
            [this] { widgets::guard(this, QStringLiteral("Veltora"), [this] { addLine(); }); });
    connect(removeLine, &QPushButton::clicked, this, [this] {
        // The current cell decides the row, as cells and not rows are selected. Without a current
        // cell the row passed is -1.
        widgets::guard(this, QStringLiteral("Veltora"), [this] { model->remove(table->currentIndex().row()); });
    });
    connect(evidence, &QPushButton::clicked, this, [this] { openEvidence(); });
    connect(external, &QPushButton::clicked, this, [this] { editExternalReferences(); });
    connect(party, &QPushButton::clicked, this, [this] { editPartyContact(); });
    // The direction is read at the click, so this one connection serves purchases and sales alike.
    connect(chooseParty, &QPushButton::clicked, this,
            [this] { openParty(true, draft.direction == InvoiceDirection::Sale); });
    connect(chooseItem, &QPushButton::clicked, this, [this] { openItems(true); });
    connect(postButton, &QPushButton::clicked, this, [this] { postCurrent(); });
    connect(reverseButton, &QPushButton::clicked, this, [this] { reverseCurrent(); });
    connect(paymentsButton, &QPushButton::clicked, this, [this] { openPayments(draft.id, draft.direction); });
    connect(print, &QPushButton::clicked, this, [this] { printInvoice(); });

    // The shortcuts belong to the window and work whichever of its widgets has the focus, also
    // from inside an open cell editor. save therefore has to commit that editor itself.
    auto *saveKey = new QShortcut(QKeySequence::Save, this);
    saveKey->setContext(Qt::WindowShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] { save(); });
    auto *newKey = new QShortcut(QKeySequence::New, this);
    newKey->setContext(Qt::WindowShortcut);
    connect(newKey, &QShortcut::activated, this, [this] { newInvoice(); });
    // Qt calls the main Enter key Return, which is why the text for the user says Ctrl+Enter.
    auto *lineKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Return")), this);
    lineKey->setContext(Qt::WindowShortcut);
    connect(lineKey, &QShortcut::activated, this,
            [this] { widgets::guard(this, QStringLiteral("Veltora"), [this] { addLine(); }); });
}
