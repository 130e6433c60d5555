/*
 * Shows posted journals a page at a time with the lines of the chosen one, the trial balance and
 * the chart of accounts, and opens the VAT split saved with a purchase invoice. The journal list,
 * the reading cursor and the table model change together, so table row i stays entry i of the
 * list. A refresh starts the reading over, rebuilds the balance and the chart, then selects the
 * first journal, and that selection fills the lines below. Scrolling appends further pages from
 * where the cursor stands.
 */
#include "ui/ledger/ledger_dialog.h"

// The general ledger window, the purchase VAT review window, and the helpers the ledger's
// windows share (ui/ledger/ledger_parts.h).

#include "accounting/invoice.h"
#include "ui/ledger/ledger_parts.h"
#include "ui/kit/rows_model.h"
#include "ui/kit/widgets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <stdexcept>

namespace ledger {

QTableWidget *table(const QStringList &headers, const char *name)
{
    return widgets::table(headers, name, 48);
}

QLabel *label(const QString &text, const char *name)
{
    return widgets::wrappedLabel(text, name);
}

// Falls back to the stored text, so a type missing from the list still shows something in the
// chart. addAccount keeps the same five pairs the other way round; a type added to one list has to
// be added to the other.
QString typeName(const QString &type)
{
    static const std::pair<const char *, const char *> names[] = {
        {"Asset", "Aktiv"}, {"Liability", "Detyrim"}, {"Equity", "Kapital"},
        {"Income", "E ardhur"}, {"Expense", "Shpenzim"}};
    for (const auto &[stored, shown] : names)
        if (type == QLatin1String(stored))
            return QString::fromUtf8(shown);
    return type;
}

// Sets the row count first, because an item can only be placed in a row the table has; each new
// item replaces and deletes the one held in that cell. The table needs the columns account, debit
// and credit in that order. With duplicate codes in the chart, the earlier account gives the name.
void journalRows(QTableWidget *table, const std::vector<accounting::JournalLine> &lines,
                 const std::vector<Account> &chart)
{
    table->setRowCount(int(lines.size()));
    for (int row = 0; row < int(lines.size()); ++row) {
        const accounting::JournalLine &line = lines[std::size_t(row)];
        QString account = QString::fromStdString(line.account);
        for (const Account &known : chart) {
            if (known.code == account) {
                account += QStringLiteral("  ") + known.name;
                break;
            }
        }
        table->setItem(row, 0, new QTableWidgetItem(account));
        widgets::amountCell(table, row, 1, line.debit);
        widgets::amountCell(table, row, 2, line.credit);
    }
}

} // namespace ledger

namespace {

// Turns a journal's stored kind into the text of the type column. A kind outside the list comes
// out as a plain reversal, so a new kind that is not a reversal needs its own pair here.
QString kindLabel(const QString &kind)
{
    static const std::pair<const char *, const char *> labels[] = {
        {"purchase", "Blerje"},
        {"sale", "Shitje"},
        {"payment", "Pagesë"},
        {"payment_reversal", "Stornim pagese"},
        {"receipt", "Arkëtim"},
        {"receipt_reversal", "Stornim arkëtimi"},
        {"credit_note", "Notë krediti"},
        {"return_cost", "Kosto e kthimit"},
        {"cogs", "Kosto e shitjes"},
        {"cogs_reversal", "Stornim kostoje"},
        {"opening", "Gjendje hapjeje"},
        {"transfer", "Transferim"},
        {"expense", "Shpenzim direkt"},
        {"income", "E ardhur direkte"}};
    for (const auto &[stored, shown] : labels)
        if (kind == QLatin1String(stored))
            return QString::fromUtf8(shown);
    return QStringLiteral("Stornim");
}

} // namespace

// Builds the three tabs and connects the signals before the first refresh, because that refresh
// selects a journal and relies on the selection signal to fill the lines. The model is given
// callbacks into the journals member rather than rows of its own.
LedgerDialog::LedgerDialog(InvoiceRepository &repository, QWidget *parent)
    : QDialog(parent), repository(repository)
{
    setObjectName(QStringLiteral("ledgerDialog"));
    setWindowTitle(QStringLiteral("Veltora — Libri i madh"));
    resize(1260, 900);
    setMinimumSize(1000, 740);
    setStyleSheet(QStringLiteral("QDialog#ledgerDialog { background: #f3f6fa; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(18);
    layout->addWidget(ledger::label(QStringLiteral("Libri i madh"), "title"));
    layout->addWidget(ledger::label(QStringLiteral("Regjistrimet e kontabilizuara dhe gjendjet e llogarive, në ALL.")));
    summary = ledger::label(QString(), "sectionTitle");
    layout->addWidget(summary);
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("ledgerTabs"));
    layout->addWidget(tabs, 1);
    auto *footer = new QHBoxLayout;
    footer->addWidget(ledger::label(QStringLiteral("Stornimet ruhen krahas origjinalit. Bilanci përfshin të gjitha datat.")), 1);
    QPushButton *review = widgets::button(QStringLiteral("Shqyrtimi i TVSH-së…"), "openSavedVatReview");
    QPushButton *reload = widgets::button(QStringLiteral("Rifresko"), "refreshLedger");
    QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "closeLedger");
    footer->addWidget(review);
    footer->addWidget(reload);
    footer->addWidget(close);
    layout->addLayout(footer);

    auto *journalPage = new QWidget;
    auto *journalLayout = new QVBoxLayout(journalPage);
    auto *splitter = new QSplitter(Qt::Vertical);
    entries = new QTableView;
    entries->setObjectName(QStringLiteral("journalEntries"));
    widgets::styleTable(entries, 48);
    // Row i shows journal i of the list last read.
    model = new RowsModel({QStringLiteral("Data"), QStringLiteral("Fatura"), QStringLiteral("Tipi"), QStringLiteral("Përshkrimi")},
                          [this] { return int(journals.size()); },
                          [this](int row, int column) {
                              // The row is used unchecked, so the model must ask only for rows
                              // below the count from the callback above; journals may change only
                              // inside the model's reset or append.
                              const JournalEntry &entry = journals[std::size_t(row)];
                              switch (column) {
                              case 0:
                                  return entry.date.toString(QStringLiteral("dd.MM.yyyy"));
                              case 1:
                                  return entry.invoiceNumber;
                              case 2:
                                  return kindLabel(entry.kind);
                              default:
                                  return entry.description;
                              }
                          },
                          this);
    // The first callback says whether more can be read, the second reads it. Once the cursor is
    // marked as ended, which fetchJournals also does after a failed read, nothing more is fetched
    // until a refresh replaces the cursor.
    model->setFetch([this] { return !cursor.ended; }, [this] { fetchJournals(); });
    entries->setModel(model);
    splitter->addWidget(entries);
    auto *lower = new QWidget;
    auto *lowerLayout = new QVBoxLayout(lower);
    entryNote = ledger::label(QStringLiteral("Zgjidhni një regjistrim për të parë rreshtat."));
    lowerLayout->addWidget(entryNote);
    details = ledger::table({QStringLiteral("Llogaria"), QStringLiteral("Debi / ALL"), QStringLiteral("Kredi / ALL")},
                            "journalDetails");
    lowerLayout->addWidget(details, 1);
    splitter->addWidget(lower);
    splitter->setSizes({350, 260});
    journalLayout->addWidget(splitter, 1);
    tabs->addTab(journalPage, QStringLiteral("Ditari"));

    balance = ledger::table({QStringLiteral("Kodi"), QStringLiteral("Llogaria"), QStringLiteral("Qarkullim debi"),
                             QStringLiteral("Qarkullim kredi"), QStringLiteral("Gjendje debi"),
                             QStringLiteral("Gjendje kredi")},
                            "trialBalance");
    tabs->addTab(balance, QStringLiteral("Bilanci provues"));

    auto *chartPage = new QWidget;
    auto *chartLayout = new QVBoxLayout(chartPage);
    chartLayout->addWidget(ledger::label(
        QStringLiteral("Plan fillestar i përgjithshëm. Llogaritë zgjidhen në çdo kontabilizim.")));
    chart = ledger::table({QStringLiteral("Kodi"), QStringLiteral("Emri i llogarisë"), QStringLiteral("Tipi")},
                          "accountChart");
    chartLayout->addWidget(chart, 1);
    QPushButton *add = widgets::button(QStringLiteral("+ Shto llogari"), "addAccount");
    chartLayout->addWidget(add);
    tabs->addTab(chartPage, QStringLiteral("Plani i llogarive"));

    connect(review, &QPushButton::clicked, this, [this] { openVatReview(); });
    // Connected only after setModel, since setting a model gives the view a new selection model
    // and a connection to the earlier one would hear nothing.
    connect(entries->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { showEntry(); });
    connect(reload, &QPushButton::clicked, this, [this] { refresh(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    connect(add, &QPushButton::clicked, this, [this] { addAccount(); });

    refresh();
}

LedgerDialog::~LedgerDialog() = default;

// Reads the first page into locals, so that a failed query leaves the list as it was, then puts
// rows and cursor in place together inside the model's reset. The balance and the chart are both
// filled from one list of account balances, one row per account.
void LedgerDialog::refresh()
{
    widgets::guard(this, QStringLiteral("Libri nuk u lexua"), [this] {
        JournalCursor reading;
        std::vector<JournalEntry> first = repository.journalPage(reading, journalPage);
        model->reset([&] {
            journals = std::move(first);
            cursor = reading;
        });

        // The same rows as the pages, each source summed in one pass.
        const JournalSummary read = repository.journalSummary(reading);
        const std::vector<AccountBalance> &rows = read.balances;
        // Setting the count to the accounts alone also drops the total row that a former refresh
        // added at the end of the balance.
        balance->setRowCount(int(rows.size()));
        chart->setRowCount(int(rows.size()));
        long long debit = 0, credit = 0, closingDebit = 0, closingCredit = 0;
        for (int i = 0; i < int(rows.size()); ++i) {
            const AccountBalance &row = rows[std::size_t(i)];
            // The closing balance stands on one side only: turnover of 500 debit and 300 credit
            // gives 200 here and 0 on the credit side, the reverse gives 0 and 200, and equal
            // turnovers give 0 on both.
            const long long owed = row.debit > row.credit ? row.debit - row.credit : 0;
            const long long owing = row.credit > row.debit ? row.credit - row.debit : 0;
            debit = accounting::checkedAdd(debit, row.debit);
            credit = accounting::checkedAdd(credit, row.credit);
            closingDebit = accounting::checkedAdd(closingDebit, owed);
            closingCredit = accounting::checkedAdd(closingCredit, owing);
            balance->setItem(i, 0, new QTableWidgetItem(row.code));
            balance->setItem(i, 1, new QTableWidgetItem(row.name));
            widgets::amountCell(balance, i, 2, row.debit);
            widgets::amountCell(balance, i, 3, row.credit);
            widgets::amountCell(balance, i, 4, owed);
            widgets::amountCell(balance, i, 5, owing);
            chart->setItem(i, 0, new QTableWidgetItem(row.code));
            chart->setItem(i, 1, new QTableWidgetItem(row.name));
            chart->setItem(i, 2, new QTableWidgetItem(ledger::typeName(row.type)));
        }
        // Each account adds the same difference, debit minus credit, to both pairs, so books that
        // balance agree in both. The throw comes before the total row and the summary are written,
        // so neither is given sums that disagree.
        if (!rows.empty() && (debit != credit || closingDebit != closingCredit))
            throw std::runtime_error("Bilanci nuk është i balancuar.");
        const int totalRow = balance->rowCount();
        balance->insertRow(totalRow);
        balance->setItem(totalRow, 1, new QTableWidgetItem(QStringLiteral("Totali")));
        widgets::amountCell(balance, totalRow, 2, debit);
        widgets::amountCell(balance, totalRow, 3, credit);
        widgets::amountCell(balance, totalRow, 4, closingDebit);
        widgets::amountCell(balance, totalRow, 5, closingCredit);
        // The first arg call fills %1 with the count, and the call with two arguments then fills
        // the two markers left. The equals sign in the text holds because unequal sums have
        // already thrown above.
        summary->setText(QStringLiteral("%1 regjistrime   |   Debi %2   =   Kredi %3 ALL")
                             .arg(read.entries)
                             .arg(widgets::money(debit), widgets::money(credit)));
        // With no journals there is no selection to fill the lower half, so lines shown earlier
        // are cleared here.
        if (journals.empty()) {
            details->setRowCount(0);
            entryNote->setText(QStringLiteral("Ende asnjë regjistrim. Kontabilizoni një faturë për ta parë këtu."));
            return;
        }
        // Makes row 0 current and selects it whole. The current index moves before
        // selectionChanged goes out, so showEntry already reads the new row.
        entries->selectionModel()->setCurrentIndex(model->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
}

// Reads on from a copy of the cursor and stores that copy only together with the rows, so a query
// that throws adds nothing to the list. New rows go to the end, which keeps the numbers of the
// rows already shown.
void LedgerDialog::fetchJournals()
{
    const bool read = widgets::guard(this, QStringLiteral("Libri nuk u lexua"), [this] {
        JournalCursor reading = cursor;
        std::vector<JournalEntry> page = repository.journalPage(reading, journalPage);
        // The count given here must equal the number of entries the closure adds, or the table and
        // journals would drift apart.
        model->append(int(page.size()), [&] {
            journals.insert(journals.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
            cursor = reading;
        });
    });
    // A page that cannot be read is not asked for again at every scroll.
    if (!read)
        cursor.ended = true;
}

// Takes the lines from the entry already in memory and reads only the chart from the store, so an
// account added meanwhile shows its name at the next selection. With no current row, the index row
// is -1 and the lines and note stay as they are.
void LedgerDialog::showEntry()
{
    // The chart is read here; a failure must not escape the selection's signal.
    widgets::guard(this, QStringLiteral("Libri nuk u lexua"), [this] {
        const int row = entries->currentIndex().row();
        if (row < 0 || row >= int(journals.size()))
            return;
        const JournalEntry &entry = journals[std::size_t(row)];
        const std::vector<Account> accounts = repository.accounts();
        ledger::journalRows(details, entry.lines, accounts);
        QString note = entry.description + QStringLiteral("\nID: ") + entry.id;
        if (!entry.reversalOf.isEmpty())
            note += QStringLiteral("\nStornon: ") + entry.reversalOf;
        entryNote->setText(note);
    });
}

// Does nothing when no row is current or the journal carries no invoice id. The id is passed as a
// reference into journals, which works because showPurchaseVatReview uses it only before its
// window opens.
void LedgerDialog::openVatReview()
{
    widgets::guard(this, QStringLiteral("TVSH"), [this] {
        const int row = entries->currentIndex().row();
        if (row < 0 || row >= int(journals.size()) || journals[std::size_t(row)].invoiceId.isEmpty())
            return;
        showPurchaseVatReview(repository, journals[std::size_t(row)].invoiceId, this);
    });
}

// Runs a modal dialog that lives on the stack: exec returns only when it is closed, so the lambdas
// may hold the local widgets by reference. The tables are read again only if an account was saved.
void LedgerDialog::addAccount()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("newAccountDialog"));
    dialog.setWindowTitle(QStringLiteral("Llogari e re"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout;
    auto *code = new QLineEdit;
    code->setMaxLength(20);
    code->setObjectName(QStringLiteral("newAccountCode"));
    auto *name = new QLineEdit;
    name->setMaxLength(250);
    name->setObjectName(QStringLiteral("newAccountName"));
    auto *type = new QComboBox;
    type->setObjectName(QStringLiteral("newAccountType"));
    const std::pair<const char *, const char *> types[] = {
        {"Aktiv", "Asset"}, {"Detyrim", "Liability"}, {"Kapital", "Equity"},
        {"E ardhur", "Income"}, {"Shpenzim", "Expense"}};
    // The user sees the Albanian name while the item's data holds the stored one. Saving takes the
    // data, so the shown text can change without touching what is stored.
    for (const auto &[shown, stored] : types)
        type->addItem(QString::fromUtf8(shown), QString::fromUtf8(stored));
    form->addRow(QStringLiteral("Kodi"), code);
    form->addRow(QStringLiteral("Emri"), name);
    form->addRow(QStringLiteral("Tipi"), type);
    layout->addLayout(form);
    QPushButton *save = widgets::button(QStringLiteral("Ruaj llogarinë"), "saveAccount");
    layout->addWidget(save);
    connect(save, &QPushButton::clicked, &dialog, [&] {
        // An exception from the store makes guard return false, and the dialog stays open with the
        // typed code and name for another try.
        const bool saved = widgets::guard(&dialog, QStringLiteral("Llogaria nuk u ruajt"), [&] {
            repository.addAccount({code->text(), name->text(), type->currentData().toString()});
        });
        if (saved)
            dialog.accept();
    });
    if (dialog.exec() == QDialog::Accepted)
        refresh();
}

void showPurchaseVatReview(InvoiceRepository &repository, const QString &invoiceId, QWidget *parent)
{
    // Everything is read before the window is built, so a fault shows no window at all.
    const InvoiceDraft invoice = repository.load(invoiceId);
    // An empty result is not an error: the window then explains why there is no split to show,
    // with one text for sales and another for purchases.
    const std::optional<PurchaseVatReview> review = repository.purchaseVatReview(invoiceId);

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("savedPurchaseVatReview"));
    dialog.setWindowTitle(QStringLiteral("Veltora — Shqyrtimi i ruajtur i TVSH-së"));
    dialog.resize(1000, 620);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->addWidget(ledger::label(QStringLiteral("Shqyrtimi i ruajtur i TVSH-së"), "title"));
    layout->addWidget(ledger::label(invoice.number + QStringLiteral(" / ") + invoice.supplier));
    if (!review) {
        layout->addWidget(ledger::label(
            invoice.direction == InvoiceDirection::Sale
                ? QStringLiteral("Ky shqyrtim vlen për TVSH-në e blerjeve.")
                : QStringLiteral("Nuk ka shqyrtim të ruajtur për këtë faturë. Regjistrimet e vjetra nuk "
                                 "rindërtohen; kontrolloni librin e madh.")));
    } else {
        layout->addWidget(ledger::label(QStringLiteral("Kosto: ") + review->costAccount + QStringLiteral(" | Detyrimi: ")
                                        + review->payableAccount + QStringLiteral(" | TVSH: ") + review->vatAccount));
        QTableWidget *lines = ledger::table({QStringLiteral("Rreshti"), QStringLiteral("TVSH / ALL"),
                                             QStringLiteral("Zbritje %"), QStringLiteral("E zbritshme"),
                                             QStringLiteral("Jo e zbritshme")},
                                            "savedVatLines");
        lines->setRowCount(int(review->lines.size()));
        for (int row = 0; row < int(review->lines.size()); ++row) {
            const accounting::VatRecoveryLine &line = review->lines[std::size_t(row)];
            const std::size_t position = std::size_t(row);
            // Review lines and invoice lines are matched by position alone. Should the review hold
            // more lines than the invoice, the description stays blank and the amounts still show.
            lines->setItem(row, 0, new QTableWidgetItem(position < invoice.lines.size()
                                                            ? QString::fromStdString(invoice.lines[position].description)
                                                            : QString()));
            widgets::amountCell(lines, row, 1, line.tax);
            // Shares are kept in basis points, hundredths of a percent, so 7550 is written with
            // two decimals as 75.50%.
            auto *share = new QTableWidgetItem(
                QString::fromStdString(accounting::decimal(line.basisPoints, 2)) + QStringLiteral("%"));
            share->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            lines->setItem(row, 2, share);
            widgets::amountCell(lines, row, 3, line.recovered);
            // The part that is not deductible is worked out here: tax of 2000 with 1500 recovered
            // gives 500, so the two columns add up to the tax.
            widgets::amountCell(lines, row, 4, line.tax - line.recovered);
        }
        // Asks for room for one to three rows: no lines give 1, two give 2, eight give 3.
        widgets::keepRows(lines, std::min(3, std::max(1, lines->rowCount())));
        widgets::keepColumns(lines);
        layout->addWidget(lines, 1);
        QLabel *reason = ledger::label(QStringLiteral("Arsyeja: ")
                                       + (review->reason.isEmpty() ? QStringLiteral("Nuk është dhënë.") : review->reason));
        reason->setObjectName(QStringLiteral("savedVatReason"));
        layout->addWidget(reason);
        layout->addWidget(ledger::label(
            QStringLiteral("TVSH e zbritshme: %1 | Jo e zbritshme: %2 ALL. Rrumbullakim për rresht, versioni 1. "
                           "Ky është shqyrtim kontabël i ruajtur, jo verifikim fiskal.")
                .arg(widgets::money(review->recoverableVat), widgets::money(review->nonRecoverableVat))));
    }
    QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "closeSavedVatReview");
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    layout->addWidget(close);
    widgets::keepLayoutHeight(&dialog);
    dialog.exec();
}
