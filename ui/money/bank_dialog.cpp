/*
 * Pairs the lines of a bank statement with the movements booked on the same account, in one modal
 * window. reload() reads both sides from the repository, and the selected statement line then
 * decides through bookList() which movements are offered and through buttonState() which buttons
 * work. Matching and unmatching write to the repository and reload with the same reference, so the
 * line is selected again if it is still listed. The CSV import runs as background work, during
 * which attempt() turns other steps away, and its success handler reloads too.
 */
#include "ui/money/bank_dialog.h"

#include "accounting/invoice.h"
#include "store/bank.h"
#include "ui/kit/background_work.h"
#include "ui/kit/rows_model.h"
#include "ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <stdexcept>
#include <vector>

namespace {

// In bytes; a file of exactly this size is still accepted.
constexpr qint64 fileLimit = 10000000;

QLabel *label(const QString &text, const char *name)
{
    return widgets::wrappedLabel(text, name);
}

// The statement and the book are long lists: views over the window's own rows.
constexpr int rowHeight = 42;

// "+12.50" or "-12.50": the side of the bank a line or movement is on.
QString signedMoney(qint64 cents)
{
    // The sign is split off and put back by hand because a plus must show too: -1250 becomes 1250
    // and then "-12.50", while zero reads "+0.00".
    const qint64 magnitude = cents < 0 ? -cents : cents;
    return (cents < 0 ? QStringLiteral("-") : QStringLiteral("+"))
           + QString::fromStdString(accounting::decimal(magnitude, 2));
}

QString shownDate(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// Holds the window and the rows its two tables show. The models and signal handlers capture this,
// so the object has to stay in place for as long as the dialog is in use.
class Reconciliation {
public:
    Reconciliation(InvoiceRepository &repository, QWidget *parent);

    // The first read is left to the caller to report.
    void run();

private:
    // The code stored with the selected entry, or an empty string when no account is selected.
    QString account() const { return accounts->currentData().toString(); }
    void reload(const QString &select);
    void bookList();
    void buttonState();
    // Runs a step that may fail; a failure is shown and the window stays as it was.
    void attempt(const std::function<void()> &step);
    void match();
    void unmatch();
    void import();
    const BankLine *currentLine() const;

    InvoiceRepository &repository;
    QDialog dialog;
    BackgroundWork *work = nullptr;
    QPushButton *importButton = nullptr;
    QComboBox *accounts = nullptr;
    QLabel *summary = nullptr;
    QCheckBox *unmatchedOnly = nullptr;
    RowsModel *statementModel = nullptr;
    QTableView *statement = nullptr;
    QLabel *bookTitle = nullptr;
    RowsModel *bookModel = nullptr;
    QTableView *book = nullptr;
    QPushButton *matchButton = nullptr;
    QPushButton *unmatchButton = nullptr;

    std::vector<BankLine> lines;           // the statement table's rows
    std::vector<RegisterRow> registerRows; // the account's register
    std::vector<std::size_t> bookRows;     // the book table's rows, in registerRows
    // Ids of the movements linked to a line of this account, including lines the checkbox hides.
    QSet<QString> matchedIds;
};

Reconciliation::Reconciliation(InvoiceRepository &repository, QWidget *parent)
    : repository(repository), dialog(parent)
{
    dialog.setObjectName(QStringLiteral("bankReconciliation"));
    dialog.setWindowTitle(QStringLiteral("Veltora - Rakordimi bankar"));
    dialog.resize(1250, 860);
    dialog.setMinimumSize(920, 680);
    dialog.setStyleSheet(QStringLiteral("QDialog#bankReconciliation { background:#f3f6fa; }"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(15);

    auto *header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("Rakordimi bankar"), "title"), 1);
    importButton = widgets::button(QStringLiteral("Importo CSV…"), "importBankCsv");
    header->addWidget(importButton);
    layout->addLayout(header);
    work = new BackgroundWork(repository, &dialog);
    layout->addWidget(work->bar());

    accounts = new QComboBox;
    for (const CashAccount &cash : repository.cashAccounts(true))
        if (cash.kind == QLatin1String("bank"))
            accounts->addItem(cash.code + QLatin1Char(' ') + cash.name, cash.code);
    // If no bank account has this code, findData gives -1 and the box starts with nothing
    // selected. The change signal is connected further down, so this does not trigger a reload.
    accounts->setCurrentIndex(accounts->findData(QStringLiteral("1100")));
    layout->addWidget(accounts);
    layout->addWidget(label(QStringLiteral("ALL. Zgjidhni një rresht të ekstraktit dhe lëvizjen përkatëse në libra."),
                            "muted"));
    summary = label(QString(), "sectionTitle");
    layout->addWidget(summary);
    unmatchedOnly = new QCheckBox(QStringLiteral("Vetëm rreshtat e papërputhur"));
    layout->addWidget(unmatchedOnly);

    // The model keeps no rows of its own but asks these callbacks, so lines may change only inside
    // its reset().
    statementModel = new RowsModel(
        {QStringLiteral("Data"), QStringLiteral("Referenca"), QStringLiteral("Përshkrimi"),
         QStringLiteral("Shuma / ALL"), QStringLiteral("Gjendja")},
        [this] { return int(lines.size()); },
        [this](int row, int column) {
            const BankLine &line = lines[std::size_t(row)];
            switch (column) {
            case 0:
                return shownDate(line.date);
            case 1:
                return line.reference;
            case 2:
                return line.description;
            case 3:
                return signedMoney(line.amount);
            default:
                return line.matchedId.isEmpty() ? QStringLiteral("Pa përputhur") : QStringLiteral("Përputhur");
            }
        },
        &dialog);
    // The reference identifies a line, and reload() uses it to find the line again after a match.
    statementModel->setKey([this](int row) { return lines[std::size_t(row)].reference; });
    statementModel->alignRight({3});
    bookModel = new RowsModel(
        {QStringLiteral("Data"), QStringLiteral("Fatura"), QStringLiteral("Pala"), QStringLiteral("Përshkrimi"),
         QStringLiteral("Shuma / ALL")},
        [this] { return int(bookRows.size()); },
        [this](int row, int column) {
            // Two steps: the table row gives a position in the register. If bookRows is {4, 9},
            // table row 1 shows registerRows[9].
            const RegisterRow &movement = registerRows[bookRows[std::size_t(row)]];
            switch (column) {
            case 0:
                return shownDate(movement.date);
            case 1:
                return movement.reference;
            case 2:
                return movement.kind;
            case 3:
                return movement.description;
            default:
                return signedMoney(movement.amount);
            }
        },
        &dialog);
    bookModel->setKey([this](int row) { return registerRows[bookRows[std::size_t(row)]].id; });
    bookModel->alignRight({4});

    auto *panes = new QSplitter(Qt::Vertical);
    panes->setChildrenCollapsible(false);
    auto *upper = new QWidget;
    auto *upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addWidget(label(QStringLiteral("Ekstrakti i bankës"), "sectionTitle"));
    statement = rowsView(statementModel, "bankStatement", rowHeight);
    widgets::keepRows(statement, 3);
    upperLayout->addWidget(statement);
    panes->addWidget(upper);
    auto *lower = new QWidget;
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    bookTitle = label(QString(), "sectionTitle");
    lowerLayout->addWidget(bookTitle);
    book = rowsView(bookModel, "bankBook", rowHeight);
    widgets::keepRows(book, 3);
    lowerLayout->addWidget(book);
    panes->addWidget(lower);
    layout->addWidget(panes, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    matchButton = widgets::button(QStringLiteral("Përputh"), "matchBank");
    unmatchButton = widgets::button(QStringLiteral("Hiq përputhjen"), "unmatchBank");
    QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "");
    buttons->addWidget(matchButton);
    buttons->addWidget(unmatchButton);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    widgets::keepLayoutHeight(&dialog);

    // These connections belong to the selection models the views have now. Later code clears those
    // models and does not replace them, which keeps the connections working.
    QObject::connect(statement->selectionModel(), &QItemSelectionModel::currentChanged, &dialog,
                     [this] { bookList(); });
    QObject::connect(book->selectionModel(), &QItemSelectionModel::currentChanged, &dialog,
                     [this] { buttonState(); });
    QObject::connect(accounts, &QComboBox::currentIndexChanged, &dialog,
                     [this] { attempt([this] { reload(QString()); }); });
    QObject::connect(unmatchedOnly, &QCheckBox::toggled, &dialog, [this] { attempt([this] { reload(QString()); }); });
    QObject::connect(matchButton, &QPushButton::clicked, &dialog, [this] { attempt([this] { match(); }); });
    QObject::connect(unmatchButton, &QPushButton::clicked, &dialog, [this] { attempt([this] { unmatch(); }); });
    QObject::connect(importButton, &QPushButton::clicked, &dialog, [this] { attempt([this] { import(); }); });
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
}

void Reconciliation::run()
{
    reload(QString());
    dialog.exec();
    // The import's handlers capture this, and the object goes out of scope soon after, so the work
    // is stopped first.
    work->stop();
}

void Reconciliation::attempt(const std::function<void()> &step)
{
    // An import on the worker writes the statement: nothing else reads or writes it meanwhile.
    if (work->running())
        return;
    widgets::guard(&dialog, QStringLiteral("Rakordimi bankar"), step);
}

// Rebuilds both tables for the current account. A non-empty select names the statement reference
// to make current again; an empty one leaves no line selected.
void Reconciliation::reload(const QString &select)
{
    // Both reads come first: a failed one leaves the window as it was.
    const QString code = account();
    std::vector<BankLine> kept;
    for (BankLine &line : repository.bankStatement())
        if (line.account == code)
            kept.push_back(std::move(line));
    std::vector<RegisterRow> rows = repository.accountRegister(code);

    // The book's rows point into the register: both change together.
    bookModel->reset([&] {
        registerRows = std::move(rows);
        bookRows.clear();
    });
    // Built from every line of the account before the checkbox filter applies, so a movement
    // linked to a hidden line is not offered again.
    matchedIds.clear();
    for (const BankLine &line : kept)
        if (!line.matchedId.isEmpty())
            matchedIds.insert(line.matchedId);
    const qsizetype lineCount = qsizetype(kept.size());

    {
        // Clearing and refilling would otherwise fire currentChanged and run bookList() against
        // half-replaced rows. The signal stays blocked and bookList() is called once at the end.
        const QSignalBlocker blocker(statement->selectionModel());
        statement->selectionModel()->clear();
        int current = -1;
        statementModel->reset([&] {
            lines.clear();
            for (BankLine &line : kept) {
                // With the filter on, a line that was just matched is skipped here. No row is then
                // current, and the book goes back to listing all unmatched movements.
                if (unmatchedOnly->isChecked() && !line.matchedId.isEmpty())
                    continue;
                // The size before the push is the row this line is about to get: with two lines
                // already listed it becomes row 2.
                if (!select.isEmpty() && line.reference == select)
                    current = int(lines.size());
                lines.push_back(std::move(line));
            }
        });
        if (current >= 0)
            statement->setCurrentIndex(statementModel->index(current, 0));
        // With 10 lines, 4 matched ids and 25 register rows this shows 4, 6 and 21. The
        // subtractions count on each matched line having a movement of its own in the register.
        summary->setText(QStringLiteral("%1 përputhur  |  %2 rreshta banke të hapur  |  %3 lëvizje në libra të hapura")
                             .arg(matchedIds.size())
                             .arg(lineCount - matchedIds.size())
                             .arg(qsizetype(registerRows.size()) - matchedIds.size()));
        bookList();
    }
}

// Null when no line is selected. The pointer leads into lines, so it must not be used after a
// reload.
const BankLine *Reconciliation::currentLine() const
{
    const QModelIndex current = statement->currentIndex();
    return current.isValid() && current.row() < int(lines.size()) ? &lines[std::size_t(current.row())] : nullptr;
}

// Fills the book in one of three ways: without a line, all unmatched movements; for an open line,
// the unmatched ones of equal amount; for a matched line, the movement it is linked to.
void Reconciliation::bookList()
{
    // Clearing the selection would call buttonState() while the rows are still the old ones; it
    // runs at the end instead.
    const QSignalBlocker blocker(book->selectionModel());
    book->selectionModel()->clear();
    const BankLine *line = currentLine();
    const bool matched = line && !line->matchedId.isEmpty();
    bookTitle->setText(!line     ? QStringLiteral("Lëvizjet e papërputhura në libra")
                       : matched ? QStringLiteral("Regjistrimi i lidhur")
                                 : QStringLiteral("Kandidatë me të njëjtën shumë"));
    bookModel->reset([&] {
        bookRows.clear();
        for (std::size_t i = 0; i < registerRows.size(); ++i) {
            const RegisterRow &movement = registerRows[i];
            // Amounts are compared with their sign, so a line of -1250 cents offers movements of
            // -1250 and not those of +1250.
            if (matched ? movement.id == line->matchedId
                        : !matchedIds.contains(movement.id) && (!line || movement.amount == line->amount))
                bookRows.push_back(i);
        }
    });
    if (line && !matched && bookRows.empty())
        bookTitle->setText(QStringLiteral("Nuk ka lëvizje të papërputhura me këtë shumë."));
    buttonState();
}

// Matching needs an open line and a selected movement. Unmatching needs just a matched line, since
// the line itself carries the id of its movement.
void Reconciliation::buttonState()
{
    const BankLine *line = currentLine();
    matchButton->setEnabled(line && line->matchedId.isEmpty() && book->currentIndex().isValid());
    unmatchButton->setEnabled(line && !line->matchedId.isEmpty());
}

void Reconciliation::match()
{
    const BankLine *line = currentLine();
    const QModelIndex movement = book->currentIndex();
    if (!line || !movement.isValid() || movement.row() >= int(bookRows.size()))
        return;
    // Copied because reload() replaces lines and leaves the pointer dangling, while the reference
    // is still needed to select the line again.
    const QString reference = line->reference;
    // If this throws, the reload is not reached and the tables keep showing the state before the
    // attempt.
    repository.matchBankLine(reference, registerRows[bookRows[std::size_t(movement.row())]].id);
    reload(reference);
}

void Reconciliation::unmatch()
{
    const BankLine *line = currentLine();
    if (!line)
        return;
    // The copy outlives the reload, as in match().
    const QString reference = line->reference;
    repository.unmatchBankLine(reference, line->matchedId);
    reload(reference);
}

void Reconciliation::import()
{
    const QString path = QFileDialog::getOpenFileName(&dialog, QStringLiteral("Importo CSV të ekstraktit"), QString(),
                                                      QStringLiteral("CSV (*.csv);;Të gjithë skedarët (*)"));
    if (path.isEmpty())
        return;
    // Read before the work starts and captured by value, so the imported lines go to the account
    // that was selected when the file was chosen.
    const QString code = account();
    work->start(
        QStringLiteral("Po importohet ekstrakti…"), {importButton, accounts, unmatchedOnly, matchButton, unmatchButton},
        [path, code](InvoiceRepository &store) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            // Asking for one byte more than the limit reveals an oversized file without reading
            // all of it: 10000001 bytes returned means it is too large.
            const QByteArray bytes = file.read(fileLimit + 1);
            if (bytes.size() > fileLimit || file.error() != QFileDevice::NoError)
                throw std::runtime_error("Skedari nuk u lexua ose tejkalon 10 MB.");
            std::vector<BankLine> read = parseBankCsv(bytes);
            // The parser receives nothing but the file's bytes, so the account is filled in here;
            // reload() would not list the lines under this account without it.
            for (BankLine &line : read)
                line.account = code;
            return store.importBankStatement(read);
        },
        [this](int added) {
            reload(QString());
            widgets::warn(&dialog, QStringLiteral("Importi përfundoi"), QStringLiteral("%1 rreshta të rinj.").arg(added),
                          QMessageBox::Information);
        },
        [this](const std::exception &error) {
            widgets::warn(&dialog, QStringLiteral("Rakordimi bankar"), error);
            // Both match buttons were handed to the work, so their state is worked out again from
            // the selection. On success the reload does this through bookList().
            buttonState();
        });
}

} // namespace

// Returns once the window is closed. An error from the first read passes through to the caller
// before the window has been shown.
void showBankReconciliation(InvoiceRepository &repository, QWidget *parent)
{
    Reconciliation window(repository, parent);
    window.run();
}
