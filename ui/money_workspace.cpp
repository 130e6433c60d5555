/*
 * Shows one cash or bank account as a running register and takes new movements for it through an
 * entry form, in one modal window. The store's rows land in `all`, are narrowed by period and
 * search into the indexes of `shown`, and reach the table through callbacks that read both. The
 * form follows the chosen kind: readEntry() fetches what it needs, applyEntry() puts that in
 * place, and record() turns the fields into a settlement or a cash transaction. `filling` keeps
 * programmatic changes from counting as the user's, while `changed` decides whether leaving a
 * draft needs a question.
 */
#include "ui/money_workspace.h"

// The cash and bank register with its entry form and the cash account manager, after the
// kit that every money workspace window shares (declared in money_workspace_kit.h): labels,
// buttons, tables whose first cell keeps the row's record id, date and amount fields, the
// cash account picker and the "Veltora" warning box.

#include "accounting/invoice.h"
#include "accounting/journal.h"
#include "store/money.h"
#include "ui/bank_dialog.h"
#include "ui/evidence_dialog.h"
#include "ui/money_workspace_kit.h"
#include "ui/report_dialog.h"
#include "ui/rows_model.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

// ---- The workspace kit (money_workspace_kit.h) ----

namespace workspace {

QLabel *label(const QString &text, const char *name)
{
    return widgets::wrappedLabel(text, name);
}

constexpr int rowHeight = 38;

QTableWidget *table(const QStringList &headers, const char *name)
{
    return widgets::table(headers, name, rowHeight);
}

// The tooltip shows the text as it is: book texts are never read as rich text.
void row(QTableWidget *table, const QStringList &cells, const QString &key)
{
    const int at = table->rowCount();
    table->insertRow(at);
    for (int column = 0; column < cells.size(); ++column) {
        auto *item = new QTableWidgetItem(cells.at(column));
        item->setToolTip(widgets::plainTip(cells.at(column)));
        if (column == 0)
            item->setData(Qt::UserRole, key);
        table->setItem(at, column, item);
    }
}

QString selected(const QTableWidget *table)
{
    const int current = table->currentRow();
    // Both lookups can come back empty: no current row gives -1, and a row may lack its first
    // item. Either way the caller gets an empty key, which the account manager treats as nothing
    // chosen.
    const QTableWidgetItem *item = current < 0 ? nullptr : table->item(current, 0);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

QDateEdit *dateEdit(const QDate &date)
{
    QDateEdit *edit = widgets::dateInput(date);
    edit->setMinimumWidth(150);
    return edit;
}

qint64 amount(const QLineEdit *edit, bool minusAllowed)
{
    return cellAmount(edit->text(), QStringLiteral("Kontrolloni shumën."), minusAllowed);
}

qint64 cellAmount(const QString &text, const QString &refusal, bool minusAllowed)
{
    // Blank text is refused, not read as zero: amount() on an empty field throws "Kontrolloni
    // shumën. Shkruani një shumë." The text goes out as UTF-8, which updateStatus() relies on when
    // it decodes what().
    const widgets::TypedNumber typed = widgets::readNumber(text, {2, amountLimit, 0, minusAllowed});
    if (!typed.value)
        throw std::invalid_argument(
            (refusal + QLatin1Char(' ') + (typed.blank() ? QStringLiteral("Shkruani një shumë.") : typed.fault))
                .toStdString());
    return *typed.value;
}

// Reads before it clears, so that a failed read leaves the choice usable as it was.
void accountItems(QComboBox *combo, const InvoiceRepository &repository, const QString &code)
{
    const std::vector<CashAccount> accounts = repository.cashAccounts(true);
    // From here the current index moves, first to none and then to the first account added. open()
    // and manage() block the choice's signals around the call, so accountChanged() does not run
    // halfway through.
    combo->clear();
    for (const CashAccount &account : accounts)
        combo->addItem(account.code + QStringLiteral("  ") + account.name
                           + (account.active ? QString() : QStringLiteral(" (joaktive)")),
                       account.code);
    // A code that is not listed gives -1 and leaves the first account current. With no accounts at
    // all the choice has no data, and the caller reads an empty code from it.
    const int found = combo->findData(code);
    if (found >= 0)
        combo->setCurrentIndex(found);
}

void failure(QWidget *parent, const std::exception &error)
{
    widgets::warn(parent, QStringLiteral("Veltora"), error);
}

void act(QWidget *parent, const std::function<void()> &work)
{
    widgets::guard(parent, QStringLiteral("Veltora"), work);
}

AmountDelegate::AmountDelegate(QObject *parent, bool minus) : QStyledItemDelegate(parent), minus(minus) {}

QWidget *AmountDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    widgets::numberInput(editor, {2, amountLimit, 0, minus});
    return editor;
}

// What is typed replaces the amount shown.
void AmountDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = static_cast<QLineEdit *>(editor);
    line->setText(index.data(Qt::EditRole).toString());
    line->selectAll();
}

// The cell shows what was typed; what reads it names a fault.
void AmountDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    model->setData(index, static_cast<QLineEdit *>(editor)->text(), Qt::EditRole);
}

} // namespace workspace

namespace {

using namespace workspace;

// ---- The register window ----

// A dialog that asks before Escape or its close button throw something away.
class DraftDialog : public QDialog {
public:
    explicit DraftDialog(QWidget *parent) : QDialog(parent) {}
    ~DraftDialog() override = default;

    // Escape and the window's close button both end in QDialog::reject(), so one question here
    // covers them. An unset mayClose closes at once. The register's own close button asks for
    // itself and calls accept(), which does not pass through here.
    void reject() override
    {
        if (!mayClose || mayClose())
            QDialog::reject();
    }

    std::function<bool()> mayClose;
};

const char *const dateFormat = "dd.MM.yyyy";

QString shownDate(const QDate &date)
{
    return date.toString(QString::fromLatin1(dateFormat));
}

// A payment or receipt, a transfer, an expense, an income or an opening: the kind choice's
// indexes.
enum Kind { PayInvoices = 0, ReceiveInvoices = 1, Transfer = 2, Expense = 3, Income = 4, Opening = 5 };

// The two kinds that pay off invoices. They use the invoice table and go to
// recordAllocatedSettlement(), while the other four become a CashTransaction.
bool settles(int kind)
{
    return kind == PayInvoices || kind == ReceiveInvoices;
}

// Kinds whose amount is divided over chart accounts in the split table. Transfer and opening
// belong to neither group: they name a single counter account instead.
bool splits(int kind)
{
    return kind == Expense || kind == Income;
}

// Receiving money settles sales invoices and paying settles purchases. A kind other than 1 gives
// Purchase, so the result has a meaning only where settles() holds.
InvoiceDirection directionOf(int kind)
{
    return kind == ReceiveInvoices ? InvoiceDirection::Sale : InvoiceDirection::Purchase;
}

// The open invoices offered for a settlement; the allocation column is edited in place.
class AllocationModel : public QAbstractTableModel {
public:
    struct Line {
        QString invoiceId;
        QString number;
        qint64 outstanding = 0;
        // Kept as typed, even when it is no amount; cellAmount() judges it in updateStatus() and
        // record().
        QString allocated;
    };

    using QAbstractTableModel::QAbstractTableModel;

    void reset(std::vector<Line> rows)
    {
        beginResetModel();
        lines = std::move(rows);
        endResetModel();
    }

    const std::vector<Line> &rows() const { return lines; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(lines.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(lines.size()))
            return {};
        const Line &line = lines[std::size_t(index.row())];
        if (role == Qt::UserRole)
            return index.column() == 0 ? QVariant(line.invoiceId) : QVariant();
        if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
            return {};
        const QString text = index.column() == 0 ? line.number
                             : index.column() == 1 ? amountText(line.outstanding)
                                                   : line.allocated;
        return role == Qt::ToolTipRole ? widgets::plainTip(text) : text;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // Only the allocation column can be written, and its text is stored unchecked. dataChanged
        // then reaches the handler in connectForm(), which marks the draft and recounts the status
        // line. reset() sends no such signal, so filling the list does not count as an edit.
        if (role != Qt::EditRole || !index.isValid() || index.column() != 2 || index.row() >= int(lines.size()))
            return false;
        lines[std::size_t(index.row())].allocated = value.toString();
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags result = QAbstractTableModel::flags(index);
        if (index.column() == 2)
            result |= Qt::ItemIsEditable;
        return result;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const headers[] = {"Fatura", "Mbetur / ALL", "Aloko / ALL"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
            return QString::fromUtf8(headers[section]);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    std::vector<Line> lines;
};

// What an entry reset reads from the store before it touches the form, so that a failed
// read leaves the form as it was.
struct EntryRead {
    std::vector<PayableInvoice> invoices;                 // kinds 0 and 1
    std::vector<std::pair<QString, QString>> parties;     // text, party key
    // The other side of the movement: cash accounts for a transfer, equity accounts for an
    // opening, otherwise left empty.
    std::vector<std::pair<QString, QString>> counters;    // text, account code
    std::vector<std::pair<QString, QString>> splitCodes;  // text, account code
};

// The window of one account: the register over a period above the movement's details
// and the entry form. It lives on the stack of showCashRegister.
class CashRegister {
public:
    CashRegister(InvoiceRepository &repository, QWidget *parent);

    // Fills the account choice, resets the entry and reads the register; throws what the
    // store throws, before the window is shown.
    void open(const QString &account);
    // Blocks until the dialog closes, which is what lets the window and its widgets live on the
    // caller's stack. The handlers keep `this`, so the object must stay in place and not be copied
    // or moved.
    void run() { dialog.exec(); }

private:
    void buildFrame();
    void buildForm(QVBoxLayout *panel, QHBoxLayout *entryButtons);
    void connectFrame();
    void connectForm();

    bool mayDiscard();
    // The id of the register's current row; empty without one.
    QString registerKey() const;
    // Doubles as the Kind value, so the choice's items must stay in the enum's order.
    int kind() const { return kindChoice->currentIndex(); }

    // The register.
    bool periodValid() const { return to->date() >= from->date(); }
    void showRegister(std::vector<RegisterRow> rows);
    void readRegister();
    void reload();
    void showRows();
    void selectionDetails();
    void accountChanged();

    // The entry form.
    EntryRead readEntry(int kind, const QString &account) const;
    void applyEntry(int kind, const EntryRead &read);
    void resetEntry();
    void fillInvoices(const std::vector<PayableInvoice> &invoices);
    void addSplit();
    void markChanged();
    void updateStatus();
    void partyChanged();
    void kindChanged();
    CashTransaction transaction() const;
    void record();
    void preview();

    // The row actions and the account manager.
    void reverse();
    void reconcile();
    void documents();
    void openInvoice();
    void manage();

    InvoiceRepository &repository;
    DraftDialog dialog;

    QComboBox *accountChoice = nullptr;
    QDateEdit *from = nullptr;
    QDateEdit *to = nullptr;
    QLineEdit *search = nullptr;
    QLabel *balances = nullptr;
    RowsModel *registerModel = nullptr;
    QTableView *registerView = nullptr;
    QLabel *details = nullptr;
    QTableWidget *journalLines = nullptr;
    widgets::ClosedBooks *closed = nullptr;
    QPushButton *reverseButton = nullptr;
    QPushButton *bankButton = nullptr;
    QPushButton *evidenceButton = nullptr;
    QPushButton *previewButton = nullptr;
    QPushButton *accountsButton = nullptr;
    QPushButton *closeButton = nullptr;

    QComboBox *kindChoice = nullptr;
    QDateEdit *date = nullptr;
    QLineEdit *reference = nullptr;
    QLineEdit *amountEdit = nullptr;
    QComboBox *party = nullptr;
    QLabel *counterCaption = nullptr;
    QComboBox *counter = nullptr;
    QTableWidget *splitTable = nullptr;
    AllocationModel *allocationModel = nullptr;
    QTableView *invoiceTable = nullptr;
    QLabel *note = nullptr;
    QPushButton *addSplitButton = nullptr;
    QPushButton *removeSplitButton = nullptr;
    QLabel *status = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *clearButton = nullptr;

    // The account whose rows and entry are in the window. During a switch the choice runs ahead of
    // it, and accountChanged() uses it to put the choice back.
    QString currentCode;
    std::vector<RegisterRow> all;   // the last read of the account's register
    std::vector<std::size_t> shown; // the rows of `all` in the table, in table order
    // True once the entry has been edited since the last applyEntry(). mayDiscard() asks only
    // while it is set.
    bool changed = false;
    // Set while applyEntry() writes the fields, whose signals would otherwise mark a fresh form as
    // changed and make partyChanged() read the store again.
    bool filling = false;
    // This and lastParty are the values last accepted, to return to when the user keeps the draft
    // or a read fails. A party of -1 means none chosen.
    int lastKind = 0;
    int lastParty = -1;
    // Goes out as the id of the cash transaction. It stays the same over a preview, a failed save
    // and a retry, and changes when applyEntry() starts the next entry.
    QString entryId;
    // Payments of the listed invoices as last read, by invoice id; record() sends the movements
    // from here along with the allocation.
    std::map<QString, PaymentSummary> summaries;
    // Accounts offered in a new split row, kept because the user can add rows long after the read.
    std::vector<std::pair<QString, QString>> splitCodes;
};

CashRegister::CashRegister(InvoiceRepository &repository, QWidget *parent)
    : repository(repository), dialog(parent)
{
    // Comes first because the lines below use its widgets: the kind choice is made in here, by way
    // of buildForm().
    buildFrame();
    entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    lastKind = kindChoice->currentIndex();
    dialog.mayClose = [this] { return mayDiscard(); };
}

// The order matters. The account choice gives currentCode, which both the entry and the register
// read with. Signals are connected after the choice is filled but before applyEntry(), whose
// `filling` flag silences the form's handlers.
void CashRegister::open(const QString &account)
{
    {
        const QSignalBlocker blocker(accountChoice);
        accountItems(accountChoice, repository, account.isEmpty() ? QStringLiteral("1100") : account);
    }
    currentCode = accountChoice->currentData().toString();
    closed->read(repository);
    connectFrame();
    connectForm();
    applyEntry(kind(), readEntry(kind(), currentCode));
    readRegister();
}

void CashRegister::buildFrame()
{
    dialog.setObjectName(QStringLiteral("cashRegister"));
    dialog.setWindowTitle(QStringLiteral("Veltora — Regjistri i arkës dhe bankës"));
    dialog.resize(1300, 920);
    // Small enough for a small screen, large enough for three rows of the entry's tables.
    dialog.setMinimumSize(1000, 700);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("Arka dhe banka"), "title"), 1);
    accountsButton = button(QStringLiteral("Llogaritë…"), "");
    header->addWidget(accountsButton);
    layout->addLayout(header);

    auto *filter = new QHBoxLayout;
    accountChoice = new QComboBox;
    accountChoice->setObjectName(QStringLiteral("registerAccount"));
    filter->addWidget(accountChoice);
    from = dateEdit(QDate(QDate::currentDate().year(), 1, 1));
    to = dateEdit(QDate::currentDate());
    for (const auto &[caption, input] : {std::pair{QStringLiteral("Nga"), from}, std::pair{QStringLiteral("Deri"), to}}) {
        QLabel *title = label(caption, "muted");
        title->setBuddy(input);
        filter->addWidget(title);
        filter->addWidget(input);
    }
    search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Kërko referencë ose përshkrim…"));
    filter->addWidget(search, 1);
    layout->addLayout(filter);

    balances = label(QString(), "sectionTitle");
    layout->addWidget(balances);

    auto *splitter = new QSplitter(Qt::Vertical);
    // The callbacks look a row up at the moment they are called. A table row is an index into
    // `shown`, whose value is an index into `all`: with shown = {3, 7}, row 1 is all[7]. Both
    // vectors are therefore changed only inside registerModel->reset().
    registerModel = new RowsModel(
        {QStringLiteral("Data"), QStringLiteral("Referenca"), QStringLiteral("Përshkrimi"),
         QStringLiteral("Pagesë / ALL"), QStringLiteral("Arkëtim / ALL"), QStringLiteral("Gjendja / ALL"),
         QStringLiteral("Rakordimi")},
        [this] { return int(shown.size()); },
        [this](int at, int column) {
            const RegisterRow &item = all[shown[std::size_t(at)]];
            switch (column) {
            case 0:
                return shownDate(item.date);
            case 1:
                return item.reference;
            case 2:
                return item.description;
            case 3:
                // One signed amount serves two columns: -2500 cents appears as a payment of 2500
                // and leaves the receipt blank, +2500 the reverse. A zero amount leaves both
                // blank.
                return item.amount < 0 ? amountText(-item.amount) : QString();
            case 4:
                return item.amount > 0 ? amountText(item.amount) : QString();
            case 5:
                return amountText(item.balance);
            default:
                return item.matched ? QStringLiteral("Përputhur") : QStringLiteral("Pa përputhur");
            }
        },
        &dialog);
    registerModel->setKey([this](int at) { return all[shown[std::size_t(at)]].id; });
    registerView = rowsView(registerModel, "cashRegisterRows", rowHeight);
    splitter->addWidget(registerView);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *panel = new QVBoxLayout(content);
    panel->setContentsMargins(0, 8, 0, 0);
    details = label(QStringLiteral("Zgjidhni një veprim për hollësi. Hapni faturën me klikim të dyfishtë."), "muted");
    panel->addWidget(details);
    journalLines = table({QStringLiteral("Llogaria"), QStringLiteral("Debi / ALL"), QStringLiteral("Kredi / ALL")},
                         "registerJournalLines");
    journalLines->setMaximumHeight(150);
    journalLines->hide();
    panel->addWidget(journalLines);
    auto *actions = new QHBoxLayout;
    reverseButton = button(QStringLiteral("Storno veprimin e zgjedhur"), "");
    bankButton = button(QStringLiteral("Rakordimi bankar…"), "");
    evidenceButton = button(QStringLiteral("Dokumentet…"), "registerEvidence");
    evidenceButton->setEnabled(false);
    previewButton = button(QStringLiteral("Shiko regjistrimin…"), "");
    for (QPushButton *action : {reverseButton, bankButton, evidenceButton, previewButton})
        actions->addWidget(action);
    actions->addStretch(1);
    panel->addLayout(actions);
    // Made here, filled by buildForm() and added to the window's own layout below the splitter, so
    // the save and clear buttons stay in sight while the form scrolls.
    auto *entryButtons = new QHBoxLayout;
    buildForm(panel, entryButtons);
    scroll->setWidget(content);
    splitter->addWidget(scroll);
    splitter->setSizes({420, 420});
    layout->addWidget(splitter, 1);
    layout->addLayout(entryButtons);

    closeButton = button(QStringLiteral("Mbyll"), "");
    layout->addWidget(closeButton, 0, Qt::AlignRight);
}

// Creates the fields once for every kind; applyEntry() later shows, hides and fills what the
// chosen kind uses. The fields go into `panel`, the buttons into `entryButtons`, which the caller
// places outside the scrolling part.
void CashRegister::buildForm(QVBoxLayout *panel, QHBoxLayout *entryButtons)
{
    auto *grid = new QGridLayout;
    // Puts a caption and its field side by side, so a pair takes two columns: 0 and 1, or 2 and 3.
    // The label is returned so that the counter's caption can be hidden together with its field.
    auto caption = [&](const QString &text, QWidget *input, int line, int column) {
        QLabel *title = label(text, "muted");
        title->setBuddy(input);
        grid->addWidget(title, line, column);
        grid->addWidget(input, line, column + 1);
        return title;
    };
    kindChoice = new QComboBox;
    kindChoice->setObjectName(QStringLiteral("cashEntryKind"));
    kindChoice->addItems({QStringLiteral("Pagesë faturash"), QStringLiteral("Arkëtim faturash"),
                          QStringLiteral("Transferim"), QStringLiteral("Shpenzim direkt"),
                          QStringLiteral("E ardhur direkte"), QStringLiteral("Gjendje hapjeje")});
    caption(QStringLiteral("Veprimi"), kindChoice, 0, 0);
    date = dateEdit(QDate::currentDate());
    // Needed before the date goes into the grid, because the widget that underDate() returns takes
    // the field's place there. keep() follows further down, once the save button exists.
    closed = new widgets::ClosedBooks(&dialog);
    QLabel *dateCaption = label(QStringLiteral("Data"), "muted");
    dateCaption->setBuddy(date);
    grid->addWidget(dateCaption, 0, 2);
    grid->addWidget(closed->underDate(date), 0, 3);
    reference = new QLineEdit;
    reference->setObjectName(QStringLiteral("cashEntryReference"));
    reference->setMaxLength(250);
    caption(QStringLiteral("Referenca"), reference, 1, 0);
    amountEdit = new QLineEdit;
    amountEdit->setObjectName(QStringLiteral("cashEntryAmount"));
    amountEdit->setPlaceholderText(QStringLiteral("0.00"));
    // A leading minus sign stands only for an opening (the entry reset sets the rule).
    widgets::numberInput(amountEdit, {2, amountLimit});
    caption(QStringLiteral("Shuma / ALL"), amountEdit, 1, 2);
    party = new QComboBox;
    caption(QStringLiteral("Pala / Përshkrimi"), party, 2, 0);
    counter = new QComboBox;
    counterCaption = caption(QStringLiteral("Llogaria e kundërt"), counter, 2, 2);
    panel->addLayout(grid);

    // The kit's tables start out read-only, so the two allocation tables get edit triggers of
    // their own. A keystroke opens the editor, and the delegate selects the old text so that
    // typing replaces it.
    const auto editing = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                         | QAbstractItemView::AnyKeyPressed;
    splitTable = table({QStringLiteral("Llogaria"), QStringLiteral("Përshkrimi"), QStringLiteral("Shuma / ALL")},
                       "expenseAllocations");
    splitTable->setEditTriggers(editing);
    splitTable->setItemDelegateForColumn(2, new AmountDelegate(splitTable));
    panel->addWidget(splitTable);
    allocationModel = new AllocationModel(&dialog);
    invoiceTable = new QTableView;
    invoiceTable->setObjectName(QStringLiteral("settlementAllocations"));
    invoiceTable->setModel(allocationModel);
    widgets::styleTable(invoiceTable, rowHeight);
    invoiceTable->setEditTriggers(editing);
    invoiceTable->setItemDelegateForColumn(2, new AmountDelegate(invoiceTable));
    widgets::keepRows(invoiceTable, 3);
    panel->addWidget(invoiceTable);
    note = label(QString(), "muted");
    panel->addWidget(note);

    addSplitButton = button(QStringLiteral("+ Ndarje"), "");
    removeSplitButton = button(QStringLiteral("Hiq ndarjen"), "");
    status = label(QString(), "muted");
    saveButton = button(QStringLiteral("Regjistro · Ctrl+Enter"), "saveCashEntry");
    closed->keep(saveButton, date);
    clearButton = button(QStringLiteral("Pastro"), "");
    entryButtons->addWidget(addSplitButton);
    entryButtons->addWidget(removeSplitButton);
    entryButtons->addWidget(status, 1);
    entryButtons->addWidget(saveButton);
    entryButtons->addWidget(clearButton);
}

void CashRegister::connectFrame()
{
    QObject::connect(from, &QDateEdit::dateChanged, &dialog, [this] { reload(); });
    QObject::connect(to, &QDateEdit::dateChanged, &dialog, [this] { reload(); });
    // A keystroke filters the rows of the last read.
    QObject::connect(search, &QLineEdit::textChanged, &dialog, [this] {
        if (periodValid())
            showRows();
    });
    QObject::connect(accountChoice, &QComboBox::currentIndexChanged, &dialog, [this] { accountChanged(); });
    // The selection model goes with the model the view has now. Setting another model on the view
    // would leave this connection on the old one.
    QObject::connect(registerView->selectionModel(), &QItemSelectionModel::selectionChanged, &dialog,
                     [this] { selectionDetails(); });
    QObject::connect(closeButton, &QPushButton::clicked, &dialog, [this] {
        // accept() does not go through DraftDialog::reject(), so the question is asked here.
        if (mayDiscard())
            dialog.accept();
    });
    QObject::connect(reverseButton, &QPushButton::clicked, &dialog, [this] { reverse(); });
    QObject::connect(bankButton, &QPushButton::clicked, &dialog, [this] { reconcile(); });
    QObject::connect(evidenceButton, &QPushButton::clicked, &dialog, [this] { documents(); });
    QObject::connect(registerView, &QTableView::doubleClicked, &dialog, [this] { openInvoice(); });
    QObject::connect(accountsButton, &QPushButton::clicked, &dialog, [this] { manage(); });
}

void CashRegister::connectForm()
{
    QObject::connect(kindChoice, &QComboBox::currentIndexChanged, &dialog, [this] { kindChanged(); });
    // Listens to the text rather than the index: where the party is typed freely, the index may
    // stay put while the text changes.
    QObject::connect(party, &QComboBox::currentTextChanged, &dialog, [this] { partyChanged(); });
    QObject::connect(reference, &QLineEdit::textChanged, &dialog, [this] { markChanged(); });
    QObject::connect(date, &QDateEdit::dateChanged, &dialog, [this] { markChanged(); });
    QObject::connect(counter, &QComboBox::currentIndexChanged, &dialog, [this] { markChanged(); });
    QObject::connect(amountEdit, &QLineEdit::textChanged, &dialog, [this] {
        markChanged();
        updateStatus();
    });
    QObject::connect(splitTable, &QTableWidget::itemChanged, &dialog, [this] {
        markChanged();
        updateStatus();
    });
    QObject::connect(allocationModel, &QAbstractItemModel::dataChanged, &dialog, [this] {
        markChanged();
        updateStatus();
    });
    QObject::connect(addSplitButton, &QPushButton::clicked, &dialog, [this] {
        addSplit();
        changed = true;
    });
    // Taking a row out sends no itemChanged, so the flag and the status line are brought up to
    // date by hand.
    QObject::connect(removeSplitButton, &QPushButton::clicked, &dialog, [this] {
        if (splitTable->currentRow() >= 0)
            splitTable->removeRow(splitTable->currentRow());
        changed = true;
        updateStatus();
    });
    QObject::connect(clearButton, &QPushButton::clicked, &dialog, [this] {
        if (mayDiscard())
            resetEntry();
    });
    QObject::connect(saveButton, &QPushButton::clicked, &dialog, [this] { record(); });
    // The shortcut presses the button instead of calling record(), because click() does nothing on
    // a disabled button. What blocks the button thus blocks the keys too.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), &dialog);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, saveButton, &QPushButton::click);
    QObject::connect(previewButton, &QPushButton::clicked, &dialog, [this] { preview(); });
}

// Answers only whether the draft may go and leaves `changed` as it is; the flag falls when
// applyEntry() puts in a new form, or in manage(). Cancel is the default button, so a stray Enter
// keeps the draft.
bool CashRegister::mayDiscard()
{
    if (!changed)
        return true;
    return QMessageBox::question(&dialog, QStringLiteral("Ndryshime të paruajtura"),
                                 QStringLiteral("Të pastrohet veprimi i papërfunduar?"),
                                 QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel)
           == QMessageBox::Discard;
}

// ---- The register ----

QString CashRegister::registerKey() const
{
    // An invalid current index carries through siblingAtColumn() and data() to an empty string, so
    // it needs no check of its own. Whichever column is current, the id is read from column 0.
    return registerView->currentIndex().siblingAtColumn(0).data(Qt::UserRole).toString();
}

// The register of the account and the balances of the period, read anew; throws.
void CashRegister::readRegister()
{
    // Emptied before the read: if accountRegister() throws, the window shows no rows rather than
    // ones that may be out of date.
    registerModel->reset([this] {
        all.clear();
        shown.clear();
    });
    selectionDetails();
    showRegister(periodValid() ? repository.accountRegister(currentCode) : std::vector<RegisterRow>());
}

// The rows read for the account and its balances over the period, or the period's fault.
void CashRegister::showRegister(std::vector<RegisterRow> rows)
{
    registerModel->reset([&] {
        all = periodValid() ? std::move(rows) : std::vector<RegisterRow>();
        shown.clear();
    });
    if (!periodValid()) {
        showRows();
        balances->setText(QStringLiteral("Kontrolloni periudhën."));
        return;
    }
    qint64 opening = 0;
    qint64 closing = 0;
    // Counts on the rows coming in date order, each with the balance after it: the last row before
    // `from` gives the opening, the last one up to `to` the closing. Take balances of 500, 300 and
    // 900 on 10 January, 5 February and 3 March: February opens with 500 and closes with 300. With
    // no earlier row the opening stays 0.
    for (const RegisterRow &item : all) {
        if (item.date < from->date())
            opening = item.balance;
        if (item.date <= to->date())
            closing = item.balance;
    }
    showRows();
    balances->setText(QStringLiteral("Në hapje  ") + amountText(opening) + QStringLiteral(" ALL       Në mbyllje  ")
                      + amountText(closing) + QStringLiteral(" ALL"));
    balances->setToolTip(widgets::plainTip(QStringLiteral(
        "Gjendjet ndjekin të gjitha lëvizjet sipas datës. Kërkimi fsheh rreshta pa ndryshuar gjendjet.")));
}

void CashRegister::reload()
{
    try {
        readRegister();
    } catch (const std::exception &error) {
        // The table stays empty, the balance line as it was.
        failure(&dialog, error);
    }
}

// The rows of the last read within the period that the search finds; the balances stay.
void CashRegister::showRows()
{
    registerModel->reset([this] {
        shown.clear();
        const QString text = search->text();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const RegisterRow &item = all[i];
            if (item.date < from->date() || item.date > to->date())
                continue;
            // Reference and description are joined by a space and searched as one text, so "12
            // qira" finds the reference "F-12" with the description "Qira". An empty search
            // filters nothing.
            if (!text.isEmpty()
                && !(item.reference + QLatin1Char(' ') + item.description).contains(text, Qt::CaseInsensitive))
                continue;
            shown.push_back(i);
        }
    });
    selectionDetails();
}

// Called after the rows change as well as on selection, because the current row may have gone.
// Without a valid one the journal lines disappear and the documents button is disabled, but the
// text in `details` stays, which leaves room for the confirmation that record() writes.
void CashRegister::selectionDetails()
{
    const QModelIndex current = registerView->currentIndex();
    const bool valid = current.isValid() && current.row() < int(shown.size());
    evidenceButton->setEnabled(valid && !registerKey().isEmpty());
    journalLines->setRowCount(0);
    if (valid) {
        const RegisterRow &item = all[shown[std::size_t(current.row())]];
        details->setText(item.description + QLatin1Char('\n') + item.reference + QStringLiteral(" / ")
                         + amountText(item.amount) + QStringLiteral(" ALL")
                         + (item.invoiceId.isEmpty() ? QString() : QStringLiteral(" / Faturë e lidhur")));
        for (const accounting::JournalLine &line : item.lines)
            row(journalLines,
                {QString::fromStdString(line.account), amountText(line.debit), amountText(line.credit)}, QString());
    }
    journalLines->setVisible(journalLines->rowCount() > 0);
}

void CashRegister::accountChanged()
{
    // The choice has already moved when this runs, so keeping the draft means moving it back. The
    // blocker stops that move from calling this method again.
    if (!mayDiscard()) {
        const QSignalBlocker blocker(accountChoice);
        accountChoice->setCurrentIndex(accountChoice->findData(currentCode));
        return;
    }
    // Kept for the catch block: currentCode switches before the register is read with it, so a
    // failed read has to bring back both the code and the choice.
    const QString previous = currentCode;
    currentCode = accountChoice->currentData().toString();
    try {
        // Both reads first: a failure leaves the form and the account as they were.
        const EntryRead read = readEntry(kind(), currentCode);
        std::vector<RegisterRow> rows =
            periodValid() ? repository.accountRegister(currentCode) : std::vector<RegisterRow>();
        applyEntry(kind(), read);
        showRegister(std::move(rows));
    } catch (const std::exception &error) {
        currentCode = previous;
        {
            const QSignalBlocker blocker(accountChoice);
            accountChoice->setCurrentIndex(accountChoice->findData(currentCode));
        }
        failure(&dialog, error);
    }
}

// ---- The entry form ----

EntryRead CashRegister::readEntry(int kind, const QString &account) const
{
    // Only collects and touches no widget. The result depends on the kind: invoices and their
    // parties for a settlement, cash accounts for a transfer, equity accounts for an opening,
    // income or expense accounts for the splits.
    EntryRead read;
    auto shownAs = [](const QString &code, const QString &name) { return code + QLatin1Char(' ') + name; };
    if (settles(kind)) {
        read.invoices = repository.payableInvoices(directionOf(kind));
        // Several invoices of one party give a single entry, at the place of the first.
        // fillInvoices() filters by the same partyKey(), so both must build the key from the same
        // two values.
        QSet<QString> known;
        for (const PayableInvoice &invoice : read.invoices) {
            const QString key = partyKey(invoice.nipt, invoice.invoice.supplier);
            if (known.contains(key))
                continue;
            known.insert(key);
            read.parties.emplace_back(invoice.invoice.supplier
                                          + (invoice.nipt.isEmpty() ? QString()
                                                                    : QStringLiteral(" (") + invoice.nipt
                                                                          + QLatin1Char(')')),
                                      key);
        }
    } else if (kind == Transfer) {
        // The register's own account is left out, since a transfer needs a different one on its
        // other side.
        for (const CashAccount &cash : repository.cashAccounts(false))
            if (cash.code != account)
                read.counters.emplace_back(shownAs(cash.code, cash.name), cash.code);
    }
    if (kind == Opening || splits(kind)) {
        const QString type = kind == Opening ? QStringLiteral("Equity")
                             : kind == Income ? QStringLiteral("Income")
                                              : QStringLiteral("Expense");
        auto &target = kind == Opening ? read.counters : read.splitCodes;
        for (const Account &chart : repository.accounts())
            if (chart.type == type)
                target.emplace_back(shownAs(chart.code, chart.name), chart.code);
    }
    return read;
}

// Takes its data ready-made, so no store read can fail halfway through the form. It ends with a
// fresh draft: `changed` down, a new entryId and a recounted status line. The kind passed in must
// be the one the choice shows, because fillInvoices() and updateStatus() ask kind().
void CashRegister::applyEntry(int k, const EntryRead &read)
{
    filling = true;
    reference->clear();
    amountEdit->clear();
    // Repeated at each reset because the rule depends on the kind: an opening may be negative, the
    // others not.
    widgets::numberInput(amountEdit, {2, amountLimit, 0, k == Opening});
    date->setDate(QDate::currentDate());
    counter->clear();
    party->clear();
    previewButton->setVisible(k > ReceiveInvoices);
    note->setVisible(splits(k) || k == Opening);
    note->setText(k == Opening
                      ? QStringLiteral("Hapja pranon shumë pozitive ose negative, me kundërparti në kapital.")
                  : splits(k) ? QStringLiteral("Shuma direkte regjistrohet bruto. Për faturë blerjeje me TVSH "
                                               "përdorni faturën dhe regjistroni shlyerjen e saj.")
                              : QString());
    // In a settlement the party is picked from the list and filters the invoices. In the other
    // kinds it is free text, sent as the transaction's party.
    party->setEditable(k > ReceiveInvoices);
    for (const auto &[text, key] : read.parties)
        party->addItem(text, key);
    // Adding the first party made it current, which would narrow the invoices to that party. With
    // -1 the table starts with the invoices of all parties.
    party->setCurrentIndex(-1);
    if (party->isEditable())
        party->setEditText(QString());
    lastParty = -1;
    for (const auto &[text, code] : read.counters)
        counter->addItem(text, code);
    if (counter->count() > 0)
        counter->setCurrentIndex(0);
    counter->setVisible(k == Transfer || k == Opening);
    counterCaption->setVisible(k == Transfer || k == Opening);
    // Has to come before addSplit(), which fills its account choice from this list.
    splitCodes = read.splitCodes;
    splitTable->setRowCount(0);
    for (QWidget *widget : std::initializer_list<QWidget *>{splitTable, addSplitButton, removeSplitButton})
        widget->setVisible(splits(k));
    invoiceTable->setVisible(settles(k));
    if (splits(k))
        addSplit();
    fillInvoices(read.invoices);
    filling = false;
    changed = false;
    entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    updateStatus();
}

void CashRegister::resetEntry()
{
    try {
        applyEntry(kind(), readEntry(kind(), currentCode));
    } catch (const std::exception &error) {
        failure(&dialog, error);
    }
}

// The open invoices of the chosen party, or of every party when none is chosen.
void CashRegister::fillInvoices(const std::vector<PayableInvoice> &invoices)
{
    // The model's reset tells the table its new rows (a blocked reset leaves it with no row
    // of any height); a reset changes no allocation, so the entry stays as it was.
    summaries.clear();
    std::vector<AllocationModel::Line> lines;
    if (settles(kind())) {
        const QString chosen = party->currentIndex() >= 0 ? party->currentData().toString() : QString();
        for (const PayableInvoice &invoice : invoices) {
            if (!chosen.isEmpty() && partyKey(invoice.nipt, invoice.invoice.supplier) != chosen)
                continue;
            if (invoice.payments.outstanding == 0)
                continue;
            summaries[invoice.invoice.id] = invoice.payments;
            // The allocation starts as the text "0.00", and partyChanged() compares with that very
            // text to see whether something was entered. If one changes, the other must follow.
            lines.push_back({invoice.invoice.id, invoice.invoice.number, invoice.payments.outstanding,
                             QStringLiteral("0.00")});
        }
    }
    allocationModel->reset(std::move(lines));
}

void CashRegister::addSplit()
{
    const int at = splitTable->rowCount();
    splitTable->insertRow(at);
    auto *accounts = new QComboBox;
    // The account can be typed as well as picked, but NoInsert keeps typed text out of the list.
    // transaction() later accepts only a text that matches a listed entry.
    accounts->setEditable(true);
    accounts->setInsertPolicy(QComboBox::NoInsert);
    for (const auto &[text, code] : splitCodes)
        accounts->addItem(text, code);
    if (accounts->count() > 0)
        accounts->setCurrentIndex(0);
    // A widget in a cell does not report through itemChanged, so it needs its own connection. It
    // is made after the first account is set, so that setting up the row does not trigger it.
    QObject::connect(accounts, &QComboBox::currentTextChanged, &dialog, [this] { markChanged(); });
    splitTable->setCellWidget(at, 0, accounts);
    splitTable->setItem(at, 1, new QTableWidgetItem(QString()));
    splitTable->setItem(at, 2, new QTableWidgetItem(QStringLiteral("0.00")));
}

void CashRegister::markChanged()
{
    if (!filling)
        changed = true;
}

// Shows how much of the amount has been divided. With 10000 cents entered and 3000 and 5000
// allocated, the line gives 8000 allocated and 2000 left; a sum above the amount makes the rest
// negative. Transfers and openings have no rows, so their whole amount appears as left.
void CashRegister::updateStatus()
{
    try {
        std::vector<QString> texts;
        if (settles(kind())) {
            for (const AllocationModel::Line &line : allocationModel->rows())
                texts.push_back(line.allocated);
        } else {
            // A row may have no amount cell yet: addSplit() sets column 1 first, and the
            // itemChanged from that already leads here.
            for (int i = 0; i < splitTable->rowCount(); ++i)
                if (const QTableWidgetItem *cell = splitTable->item(i, 2))
                    texts.push_back(cell->text());
        }
        // One cell may hold up to 200000000000000000 cents. Forty-six of those still fit in a
        // qint64 and a forty-seventh would not, so the sum does not use a plain +.
        qint64 sum = 0;
        for (const QString &text : texts)
            sum = accounting::checkedAdd(sum, cellAmount(text, QStringLiteral("Shumë e pavlefshme në ndarje.")));
        // An empty field counts as 0 here, so the line works before an amount is typed, and a
        // minus is let through for any kind. Saving is stricter on both points.
        const qint64 total = amountEdit->text().trimmed().isEmpty() ? 0 : amount(amountEdit, true);
        status->setText(QStringLiteral("Alokuar  ") + amountText(sum) + QStringLiteral(" ALL     Mbetur  ")
                        + amountText(signedAdd(total, -sum)) + QStringLiteral(" ALL"));
    } catch (const std::exception &error) {
        // Half-typed input is no cause for a warning box; the sentence takes the place of the
        // totals until the text is put right.
        status->setText(QString::fromUtf8(error.what()));
    }
}

void CashRegister::partyChanged()
{
    if (filling)
        return;
    if (settles(kind())) {
        // A new party rebuilds the invoice table and loses what was allocated, so the user is
        // asked first if a cell differs from its starting text.
        bool allocated = false;
        for (const AllocationModel::Line &line : allocationModel->rows())
            allocated = allocated || line.allocated != QLatin1String("0.00");
        auto restore = [this] {
            const QSignalBlocker blocker(party);
            party->setCurrentIndex(lastParty);
        };
        if (allocated
            && QMessageBox::question(&dialog, QStringLiteral("Ndryshimi i palës"),
                                     QStringLiteral("Të pastrohet ndarja në fatura?"),
                                     QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel)
                   != QMessageBox::Discard) {
            restore();
            return;
        }
        try {
            // The party's invoices as they stand now.
            fillInvoices(repository.payableInvoices(directionOf(kind())));
        } catch (const std::exception &error) {
            restore();
            failure(&dialog, error);
            return;
        }
    }
    // Recorded only once the change has gone through, so that restore() still has the old party
    // until then.
    lastParty = party->currentIndex();
    changed = true;
    updateStatus();
}

void CashRegister::kindChanged()
{
    // The choice already shows the new kind, while the form still belongs to lastKind. lastKind
    // moves on only after the read has succeeded, so a refusal and a failed read both go back to
    // the kind whose fields are on screen.
    const int chosen = kind();
    auto restore = [this] {
        const QSignalBlocker blocker(kindChoice);
        kindChoice->setCurrentIndex(lastKind);
    };
    if (!mayDiscard()) {
        restore();
        return;
    }
    try {
        const EntryRead read = readEntry(chosen, currentCode);
        lastKind = chosen;
        applyEntry(chosen, read);
    } catch (const std::exception &error) {
        restore();
        failure(&dialog, error);
    }
}

CashTransaction CashRegister::transaction() const
{
    // Indexed by Kind. The first two stay empty because settlements do not become a
    // CashTransaction; record() and preview() check settles() before they call this method.
    static const char *const kinds[] = {"", "", "transfer", "expense", "income", "opening"};
    const int k = kind();
    CashTransaction request;
    request.id = entryId;
    request.kind = QString::fromLatin1(kinds[k]);
    request.account = accountChoice->currentData().toString();
    // Has a value for a transfer or an opening. For expense and income applyEntry() left the
    // choice without items, so this is empty.
    request.destination = counter->currentData().toString();
    request.reference = reference->text();
    request.party = party->currentText();
    request.date = date->date();
    request.amount = amount(amountEdit, k == Opening);
    if (splits(k)) {
        for (int i = 0; i < splitTable->rowCount(); ++i) {
            const auto *accounts = qobject_cast<const QComboBox *>(splitTable->cellWidget(i, 0));
            // The text is looked up rather than the current index, which can still point at the
            // earlier account after the user has typed over it. The whole displayed text must
            // match, code and name together.
            const int listed = accounts ? accounts->findData(accounts->currentText(), Qt::DisplayRole) : -1;
            if (listed < 0)
                throw std::invalid_argument("Zgjidhni llogari nga lista.");
            const QTableWidgetItem *cell = splitTable->item(i, 2);
            const qint64 value = cellAmount(cell ? cell->text() : QString(), QStringLiteral("Kontrolloni shumën e ndarjes."));
            const QTableWidgetItem *text = splitTable->item(i, 1);
            request.splits.push_back({accounts->itemData(listed).toString(), text ? text->text() : QString(), value});
        }
    }
    return request;
}

void CashRegister::record()
{
    // The shortcut clicks the button without moving the focus. Taking it here closes a cell editor
    // that is still open and commits its text, so the amounts below include the last one typed.
    saveButton->setFocus();
    try {
        const int k = kind();
        if (settles(k)) {
            const qint64 total = amount(amountEdit, false);
            std::vector<SettlementAllocation> allocations;
            qint64 allocated = 0;
            for (const AllocationModel::Line &line : allocationModel->rows()) {
                const qint64 value = cellAmount(line.allocated, QStringLiteral("Kontrolloni shumat e alokuara."));
                // Invoices left at zero are not part of the settlement. They are skipped after the
                // text has been read, so a cell that is no amount still stops the save.
                if (value == 0)
                    continue;
                allocations.push_back({line.invoiceId, value, summaries[line.invoiceId].movements});
                allocated = accounting::checkedAdd(allocated, value);
            }
            // No remainder is allowed in either direction: 15000 cents must be spread as, say,
            // 10000 and 5000.
            if (total != allocated)
                throw std::invalid_argument("Alokoni të gjithë shumën në fatura.");
            repository.recordAllocatedSettlement(allocations, accountChoice->currentData().toString(), date->date(),
                                                 reference->text(), directionOf(k));
        } else {
            repository.postCashTransaction(transaction());
        }
    } catch (const std::exception &error) {
        failure(&dialog, error);
        return;
    }
    // Reached only when the store took the entry. A failure above returns with the form and
    // entryId untouched, ready to be corrected and sent again.
    resetEntry();
    reload();
    // Written last, because reload() goes through selectionDetails(), which can overwrite the
    // text.
    details->setText(QStringLiteral("Veprimi u regjistrua."));
}

void CashRegister::preview()
{
    // As in record(), this commits an open cell editor before the fields are read.
    previewButton->setFocus();
    CashTransaction posting;
    try {
        if (settles(kind()))
            throw std::invalid_argument("Për faturat, hollësitë e regjistrimit gjenden në librin e madh. "
                                        "Alokoni shumën te faturat për shlyerje.");
        posting = repository.cashPosting(transaction());
    } catch (const std::exception &error) {
        failure(&dialog, error);
        return;
    }
    QDialog view(&dialog);
    view.setWindowTitle(QStringLiteral("Paraqitja e regjistrimit"));
    view.resize(720, 440);
    auto *layout = new QVBoxLayout(&view);
    layout->addWidget(label(posting.reference + QStringLiteral(" / ") + shownDate(posting.date), "sectionTitle"));
    QTableWidget *lines =
        table({QStringLiteral("Llogaria"), QStringLiteral("Debi / ALL"), QStringLiteral("Kredi / ALL")}, "");
    for (const accounting::JournalLine &line : posting.lines)
        row(lines, {QString::fromStdString(line.account), amountText(line.debit), amountText(line.credit)},
            QString());
    widgets::keepRows(lines, std::max(2, lines->rowCount()));
    widgets::keepColumns(lines);
    layout->addWidget(lines);
    widgets::keepLayoutHeight(&view);
    view.exec();
}

// ---- Row actions ----

void CashRegister::reverse()
{
    const QString key = registerKey();
    if (key.isEmpty())
        return;
    bool ok = false;
    const QString reason = QInputDialog::getText(&dialog, QStringLiteral("Stornimi"), QStringLiteral("Arsyeja"),
                                                 QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    try {
        // The row is looked up afresh, since its kind decides the call below. One that is no
        // longer there ends the action without a message.
        const std::vector<RegisterRow> rows = repository.accountRegister(currentCode);
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const RegisterRow &r) { return r.id == key; });
        if (found == rows.end())
            return;
        // Settled by looking for the id among the payments: if it is found, the row is one
        // payment; if not, it stands for a group and goes the way of the other movements.
        bool single = false;
        if (found->kind == QLatin1String("payment") || found->kind == QLatin1String("receipt")) {
            // A group's row carries the group's id, which no payment has.
            for (const Payment &payment : repository.payments(QString()))
                single = single || payment.id == key;
        }
        // Either reversal is dated with the entry form's date field, not with the row's date.
        if (single)
            repository.reversePayment(key, date->date(), reason);
        else
            repository.reverseCashTransaction(key, date->date(), reason);
    } catch (const std::exception &error) {
        failure(&dialog, error);
        return;
    }
    reload();
}

void CashRegister::reconcile()
{
    try {
        showBankReconciliation(repository, &dialog);
    } catch (const std::exception &error) {
        failure(&dialog, error);
        return;
    }
    // The dialog may have changed which rows are matched, and the register's last column shows
    // that.
    reload();
}

void CashRegister::documents()
{
    try {
        showEvidence(repository, repository.registerEvidenceTarget(registerKey()), &dialog);
    } catch (const std::exception &error) {
        failure(&dialog, error);
    }
}

// The invoice a payment or receipt row belongs to, in its print view.
void CashRegister::openInvoice()
{
    const QModelIndex current = registerView->currentIndex();
    if (!current.isValid() || current.row() >= int(shown.size()))
        return;
    const QString invoiceId = all[shown[std::size_t(current.row())]].invoiceId;
    if (invoiceId.isEmpty())
        return;
    try {
        const CompanyProfile profile = repository.companyProfile();
        showInvoicePrint(repository.load(invoiceId), profile, &dialog);
    } catch (const std::exception &error) {
        failure(&dialog, error);
    }
}

// ---- The cash account manager ----

void manageAccounts(InvoiceRepository &repository, QWidget *parent)
{
    QDialog window(parent);
    window.setWindowTitle(QStringLiteral("Llogaritë e arkës dhe bankës"));
    window.resize(680, 550);
    auto *layout = new QVBoxLayout(&window);
    QTableWidget *list =
        table({QStringLiteral("Kodi"), QStringLiteral("Emri"), QStringLiteral("Lloji"), QStringLiteral("Gjendja")}, "");
    widgets::keepRows(list, 3);
    widgets::keepColumns(list);
    layout->addWidget(list, 1);
    auto *form = new QFormLayout;
    auto *code = new QLineEdit;
    auto *name = new QLineEdit;
    auto *type = new QComboBox;
    type->addItems({QStringLiteral("Bankë"), QStringLiteral("Arkë")});
    form->addRow(QStringLiteral("Kodi i ri"), code);
    form->addRow(QStringLiteral("Emri"), name);
    form->addRow(QStringLiteral("Lloji"), type);
    layout->addLayout(form);
    QPushButton *add = button(QStringLiteral("Shto llogari"), "");
    QPushButton *toggle = button(QStringLiteral("Aktivizo / Çaktivizo"), "");
    layout->addWidget(add);
    layout->addWidget(toggle);

    // Rereads the accounts after a change instead of patching one row, and reads before it empties
    // the list, so a failure keeps the old rows. The last value becomes the key that the toggle
    // handler gets back from selected().
    auto fill = [&] {
        const std::vector<CashAccount> accounts = repository.cashAccounts(true);
        list->setRowCount(0);
        for (const CashAccount &account : accounts)
            row(list,
                {account.code, account.name,
                 account.kind == QLatin1String("bank") ? QStringLiteral("Bankë") : QStringLiteral("Arkë"),
                 account.active ? QStringLiteral("Aktive") : QStringLiteral("Joaktive")},
                account.code);
    };
    // The handlers use this function's locals by reference; exec() keeps those alive as long as
    // the buttons can be pressed. Exceptions are caught inside, because they must not leave a slot
    // and enter Qt's event loop.
    QObject::connect(add, &QPushButton::clicked, &window, [&] {
        try {
            const CashAccount account{code->text().trimmed().toUpper(), name->text(),
                                      type->currentText() == QStringLiteral("Bankë") ? QStringLiteral("bank")
                                                                                     : QStringLiteral("cash"),
                                      true};
            repository.saveCashAccount(account);
            fill();
            // Not reached when saving throws, so the typed code and name remain for another try.
            code->clear();
            name->clear();
        } catch (const std::exception &error) {
            failure(&window, error);
        }
    });
    QObject::connect(toggle, &QPushButton::clicked, &window, [&] {
        try {
            const QString key = selected(list);
            if (!key.isEmpty()) {
                // The loop variable is a copy: it is changed and saved whole, so code, name and
                // kind go back as they were just read.
                for (CashAccount account : repository.cashAccounts(true)) {
                    if (account.code != key)
                        continue;
                    account.active = !account.active;
                    repository.saveCashAccount(account);
                    break;
                }
            }
            fill();
        } catch (const std::exception &error) {
            failure(&window, error);
        }
    });
    // A failure here is not caught in this function. It passes to manage() before the window has
    // been shown.
    fill();
    window.exec();
}

void CashRegister::manage()
{
    if (!mayDiscard())
        return;
    // The draft is given up from here on. Should the reread below fail before applyEntry() runs,
    // the old fields stay on screen but no longer raise the question.
    changed = false;
    const QString remembered = currentCode;
    try {
        manageAccounts(repository, &dialog);
    } catch (const std::exception &error) {
        failure(&dialog, error);
    }
    // A block of its own, so the choice and the form are refilled even when the manager itself
    // failed.
    try {
        {
            const QSignalBlocker blocker(accountChoice);
            accountItems(accountChoice, repository, remembered);
        }
        // Taken from the choice rather than from `remembered`, which may no longer be listed.
        currentCode = accountChoice->currentData().toString();
        applyEntry(kind(), readEntry(kind(), currentCode));
    } catch (const std::exception &error) {
        failure(&dialog, error);
    }
    reload();
}

} // namespace

void showCashRegister(InvoiceRepository &repository, QWidget *parent, const QString &account)
{
    CashRegister window(repository, parent);
    try {
        window.open(account);
    } catch (const std::exception &error) {
        // The window has not been shown yet, so the warning belongs to the parent. Returning
        // destroys the unopened window.
        failure(parent, error);
        return;
    }
    window.run();
}
