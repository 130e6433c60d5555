/*
 * Builds a modal window that lists one account's movements over a period above an entry form, and
 * keeps the table, the balances and the form on the same account. Rows travel one way: the store's
 * register is read into `all`, the period and the search pick indexes from it into `shown`, and
 * the table's model draws through those indexes. Both vectors therefore change only inside a reset
 * of that model. Construction builds the widgets, `open` then fills, connects and reads, and `run`
 * comes last. Reads made by `open` throw to its caller, while those started by a period or account
 * change report their failure over the window.
 */
#include "ui/money/cash_register.h"

// The cash and bank register of one account: its window, the register over a period and
// the movement's details. The entry form is in entry_form.cpp, the row actions and the cash
// account manager in register_actions.cpp.

#include "accounting/invoice.h"
#include "accounting/journal.h"
#include "store/money.h"
#include "ui/money/bank_dialog.h"
#include "ui/invoices/evidence_dialog.h"
#include "ui/money/workspace_kit.h"
#include "ui/kit/report_view.h"
#include "ui/kit/rows_model.h"
#include "ui/kit/widgets.h"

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

namespace cashregister {

using namespace workspace;

// Builds the widgets without connecting this class's handlers; `open` does that once the account
// choice is filled. The `mayClose` hook makes Escape and the title bar's close button ask the same
// question as the Close button.
CashRegister::CashRegister(InvoiceRepository &repository, QWidget *parent)
    : repository(repository), dialog(parent)
{
    buildFrame();
    entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    lastKind = kindChoice->currentIndex();
    dialog.mayClose = [this] { return mayDiscard(); };
}

// Must run once, before `run`. An exception from a read leaves a window that is not to be shown.
void CashRegister::open(const QString &account)
{
    {
        const QSignalBlocker blocker(accountChoice);
        accountItems(accountChoice, repository, account.isEmpty() ? QStringLiteral("1100") : account);
    }
    // Taken from the choice and not from the argument, so that an empty argument, which stands for
    // 1100, also ends up as a real code. The entry and register reads below depend on it.
    currentCode = accountChoice->currentData().toString();
    closed->read(repository);
    connectFrame();
    connectForm();
    // `readEntry` finishes before `applyEntry` starts, so a failed read throws while the form is
    // still untouched. The form's handlers are already connected here and can fire while it is
    // filled.
    applyEntry(kind(), readEntry(kind(), currentCode));
    readRegister();
}

// Creates the widgets from top to bottom: header, filter, balances, then a splitter with the
// register above the details and the form. Pointers stored here are used without null checks by
// the other methods, so a widget has to exist before any method that touches it runs.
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
    // The period starts as 1 January of the current year up to today. Both dates are set before
    // their signals are connected, so this causes no read.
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
    // The model holds no rows of its own: it asks for the count and for each cell through these
    // functions. A table row is a position in `shown`, which gives the index in `all`. If `shown`
    // is {1, 3}, table row 1 draws `all[3]`.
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
            // The sign picks the column and is then dropped: an amount of -5000 appears as 5000
            // under payments with the receipts cell empty, and +5000 the other way round. Zero
            // leaves both cells empty.
            case 3:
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
    // The key is the movement's id and not its position, because positions shift with the period
    // and the search.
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
    // The form itself goes into the scrolled panel, but its buttons go into this row, which is
    // added below the splitter. Save and clear thus stay in view however far the form is scrolled.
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

// Fills `panel` with the form's fields and tables and `entryButtons` with its buttons; the caller
// places both layouts in the window. Nothing is connected here, so the initial values do not count
// as edits.
void CashRegister::buildForm(QVBoxLayout *panel, QHBoxLayout *entryButtons)
{
    auto *grid = new QGridLayout;
    // Puts a label at `column` and its input in the next one, so a pair starting at column 0
    // leaves 2 and 3 for the second pair on the line. The label is returned for captions that are
    // kept, such as `counterCaption`.
    auto caption = [&](const QString &text, QWidget *input, int line, int column) {
        QLabel *title = label(text, "muted");
        title->setBuddy(input);
        grid->addWidget(title, line, column);
        grid->addWidget(input, line, column + 1);
        return title;
    };
    kindChoice = new QComboBox;
    kindChoice->setObjectName(QStringLiteral("cashEntryKind"));
    // The order must match the `Kind` enum, because `kind()` returns the bare index: "Transferim"
    // is third, index 2, which is `Transfer`. Inserting or sorting items here would turn one kind
    // of entry into another.
    kindChoice->addItems({QStringLiteral("Pagesë faturash"), QStringLiteral("Arkëtim faturash"),
                          QStringLiteral("Transferim"), QStringLiteral("Shpenzim direkt"),
                          QStringLiteral("E ardhur direkte"), QStringLiteral("Gjendje hapjeje")});
    caption(QStringLiteral("Veprimi"), kindChoice, 0, 0);
    date = dateEdit(QDate::currentDate());
    closed = new widgets::ClosedBooks(&dialog);
    // Laid out by hand because the grid cell takes the widget that `underDate` returns, while the
    // label's buddy is still the date field itself. `caption` would use one widget for both.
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

    const auto editing = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                         | QAbstractItemView::AnyKeyPressed;
    // Both tables below take their amounts in column 2 through an `AmountDelegate`. Typing over a
    // cell starts editing as well as a double click or the edit key.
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
    // These triggers reach only the allocation column, since `AllocationModel::flags` marks no
    // other column editable.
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

// Called after the account choice is first filled, so that filling it does not run
// `accountChanged`.
void CashRegister::connectFrame()
{
    // A new bound moves the opening or closing balance as well as the visible rows, so both dates
    // go through `reload` and not just `showRows`.
    QObject::connect(from, &QDateEdit::dateChanged, &dialog, [this] { reload(); });
    QObject::connect(to, &QDateEdit::dateChanged, &dialog, [this] { reload(); });
    // A keystroke filters the rows of the last read.
    QObject::connect(search, &QLineEdit::textChanged, &dialog, [this] {
        // For a reversed period `showRegister` has already emptied the rows, so there is nothing
        // to filter.
        if (periodValid())
            showRows();
    });
    QObject::connect(accountChoice, &QComboBox::currentIndexChanged, &dialog, [this] { accountChanged(); });
    // The selection model belongs to the view's present model. Giving the view another model would
    // replace it and silently drop this connection.
    QObject::connect(registerView->selectionModel(), &QItemSelectionModel::selectionChanged, &dialog,
                     [this] { selectionDetails(); });
    // `accept` does not pass through `DraftDialog::reject`, so the question has to be asked here.
    // Calling `reject` after asking would ask twice.
    QObject::connect(closeButton, &QPushButton::clicked, &dialog, [this] {
        if (mayDiscard())
            dialog.accept();
    });
    QObject::connect(reverseButton, &QPushButton::clicked, &dialog, [this] { reverse(); });
    QObject::connect(bankButton, &QPushButton::clicked, &dialog, [this] { reconcile(); });
    QObject::connect(evidenceButton, &QPushButton::clicked, &dialog, [this] { documents(); });
    QObject::connect(registerView, &QTableView::doubleClicked, &dialog, [this] { openInvoice(); });
    QObject::connect(accountsButton, &QPushButton::clicked, &dialog, [this] { manage(); });
}

// Edits to the fields mark the entry as changed; those that affect amounts also refresh the status
// line.
void CashRegister::connectForm()
{
    QObject::connect(kindChoice, &QComboBox::currentIndexChanged, &dialog, [this] { kindChanged(); });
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
    // `setData` emits this signal for a typed allocation, but `AllocationModel::reset` does not,
    // so refilling the invoice list is not taken for an edit here.
    QObject::connect(allocationModel, &QAbstractItemModel::dataChanged, &dialog, [this] {
        markChanged();
        updateStatus();
    });
    QObject::connect(addSplitButton, &QPushButton::clicked, &dialog, [this] {
        addSplit();
        changed = true;
    });
    QObject::connect(removeSplitButton, &QPushButton::clicked, &dialog, [this] {
        if (splitTable->currentRow() >= 0)
            splitTable->removeRow(splitTable->currentRow());
        // Removing a row does not emit `itemChanged`, so the flag and the status are brought up to
        // date by hand.
        changed = true;
        updateStatus();
    });
    QObject::connect(clearButton, &QPushButton::clicked, &dialog, [this] {
        if (mayDiscard())
            resetEntry();
    });
    QObject::connect(saveButton, &QPushButton::clicked, &dialog, [this] { record(); });
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), &dialog);
    shortcut->setContext(Qt::WindowShortcut);
    // The shortcut clicks the button instead of calling `record`, so it does nothing while the
    // button is disabled.
    QObject::connect(shortcut, &QShortcut::activated, saveButton, &QPushButton::click);
    QObject::connect(previewButton, &QPushButton::clicked, &dialog, [this] { preview(); });
}

// Returns true when there is nothing to lose or the user agrees to lose it. It only asks: clearing
// the form or closing the window is left to the caller.
bool CashRegister::mayDiscard()
{
    if (!changed)
        return true;
    // Cancel is the default button, so a hasty Enter keeps the entry, and so does dismissing the
    // box.
    return QMessageBox::question(&dialog, QStringLiteral("Ndryshime të paruajtura"),
                                 QStringLiteral("Të pastrohet veprimi i papërfunduar?"),
                                 QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel)
           == QMessageBox::Discard;
}

// ---- The register ----

QString CashRegister::registerKey() const
{
    // The current cell may be in any column, while the id is read from column 0. An invalid index
    // yields an empty string.
    return registerView->currentIndex().siblingAtColumn(0).data(Qt::UserRole).toString();
}

// The register of the account and the balances of the period, read anew; throws.
void CashRegister::readRegister()
{
    // Emptied before the store is asked, so a read that throws cannot leave another account's or
    // period's rows on screen.
    registerModel->reset([this] {
        all.clear();
        shown.clear();
    });
    selectionDetails();
    // A reversed period skips the store; `showRegister` then shows the message in place of
    // balances.
    showRegister(periodValid() ? repository.accountRegister(currentCode) : std::vector<RegisterRow>());
}

// The rows read for the account and its balances over the period, or the period's fault.
void CashRegister::showRegister(std::vector<RegisterRow> rows)
{
    // `shown` holds indexes into the old `all`, so it is cleared in the same reset that replaces
    // the rows. Left alone, it could point past the end of a shorter list.
    registerModel->reset([&] {
        all = periodValid() ? std::move(rows) : std::vector<RegisterRow>();
        shown.clear();
    });
    if (!periodValid()) {
        showRows();
        balances->setText(QStringLiteral("Kontrolloni periudhën."));
        return;
    }
    // Each balance is that of the last matching row, which relies on the rows coming in date
    // order. With balances 100 on 20 December, 300 on 10 January and 250 on 5 February, the period
    // 1 to 31 January gives opening 100 and closing 300. Without a matching row the balance stays
    // 0.
    qint64 opening = 0;
    qint64 closing = 0;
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

// Catches here because it is called from signal handlers, and an exception must not escape into
// Qt's event loop.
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
            // Both bounds belong to the period, so a movement dated on either day is shown.
            if (item.date < from->date() || item.date > to->date())
                continue;
            // Reference and description are searched as one text joined by a space, ignoring case:
            // "12 qira" finds reference "F-12" with description "Qira". An empty search hides
            // nothing.
            if (!text.isEmpty()
                && !(item.reference + QLatin1Char(' ') + item.description).contains(text, Qt::CaseInsensitive))
                continue;
            shown.push_back(i);
        }
    });
    // A model reset clears the selection without emitting `selectionChanged`, so the details are
    // refreshed explicitly.
    selectionDetails();
}

// Works from the view's current index and checks it against `shown`, since it also runs while the
// rows are being emptied. The documents button needs a row with an id, and the journal table is
// visible only when the movement has lines.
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

// Switches the form and the register together or not at all. `currentCode` still names the old
// account on entry, which is what lets a refusal put the choice back.
void CashRegister::accountChanged()
{
    if (!mayDiscard()) {
        // Without the blocker, restoring the choice would call this method again and repeat the
        // question.
        const QSignalBlocker blocker(accountChoice);
        accountChoice->setCurrentIndex(accountChoice->findData(currentCode));
        return;
    }
    // Kept for the way back, because `currentCode` changes before the reads that may throw.
    const QString previous = currentCode;
    currentCode = accountChoice->currentData().toString();
    try {
        // Both reads first: a failure leaves the form and the account as they were.
        const EntryRead read = readEntry(kind(), currentCode);
        std::vector<RegisterRow> rows =
            periodValid() ? repository.accountRegister(currentCode) : std::vector<RegisterRow>();
        applyEntry(kind(), read);
        // Uses the rows read above and does not go to the store again, so no read can fail between
        // the form's change and the table's.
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


} // namespace cashregister

// Blocks until the window is closed. If opening fails, the error is shown over `parent`, as the
// window itself never appears.
void showCashRegister(InvoiceRepository &repository, QWidget *parent, const QString &account)
{
    cashregister::CashRegister window(repository, parent);
    try {
        window.open(account);
    } catch (const std::exception &error) {
        workspace::failure(parent, error);
        return;
    }
    window.run();
}

