/*
 * Lets the user post a saved invoice draft, or reverse a posted one, with the resulting journal
 * lines shown before anything is written. In the posting dialog each change of an account, a rate,
 * the reason or a checkbox leads to refresh(), which reads the widgets through options(),
 * recomputes VAT and journal, and enables confirm only when that succeeds and the books allow the
 * invoice date. Confirming reads the widgets again and hands the choices, not the preview, to the
 * store. The reversal dialog's preview is simply the posting with debit and credit exchanged.
 */
#include "ui/ledger/ledger_dialog.h"

// The posting and reversal dialogs of the ledger's windows; each writes on its confirm.

#include "ui/ledger/ledger_parts.h"
#include "ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {

bool isCashAccount(const std::vector<CashAccount> &cash, const QString &code)
{
    return std::any_of(cash.begin(), cash.end(), [&](const CashAccount &account) { return account.code == code; });
}

// findData gives -1 for a code not on the list, which leaves the chooser with nothing selected;
// code() then returns an empty string.
void selectCode(QComboBox *chooser, const QString &code)
{
    chooser->setCurrentIndex(chooser->findData(code));
}

QString code(const QComboBox *chooser)
{
    return chooser->currentData().toString();
}

QTableWidget *journalTable(const char *name)
{
    return ledger::table({QStringLiteral("Llogaria"), QStringLiteral("Debi / ALL"), QStringLiteral("Kredi / ALL")}, name);
}

} // namespace

// Keeps its own copy of the draft, so the caller's may go away while the dialog is open. The same
// three choosers serve both directions: for a sale, cost holds the income account and payable the
// customer's account. The choosers are connected only after their defaults are set, because
// refresh() uses the preview, status and confirm widgets, which are created late.
PostingDialog::PostingDialog(InvoiceRepository &repository, const InvoiceDraft &invoice, QWidget *parent)
    : QDialog(parent), repository(repository), invoice(invoice)
{
    const bool sale = invoice.direction == InvoiceDirection::Sale;
    setObjectName(QStringLiteral("postingDialog"));
    setWindowTitle(QStringLiteral("Veltora — Kontabilizo faturën"));
    resize(880, 700);
    // As low as its content allows: the journal preview keeps three lines whole.
    setMinimumWidth(780);
    setStyleSheet(QStringLiteral("QDialog#postingDialog { background: #f3f6fa; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(12); // room for three journal lines on a screen 760 px high
    layout->addWidget(ledger::label(QStringLiteral("Kontabilizo faturën ") + invoice.number, "title"));
    layout->addWidget(
        ledger::label(QStringLiteral("Kontrolloni llogaritë. Pas kontabilizimit, fatura bllokohet për ndryshime.")));
    // The posting is dated with the invoice.
    closed = new widgets::ClosedBooks(repository, this);
    layout->addWidget(closed->line());

    // The choices scroll above the preview when the per-line review leaves too little
    // room, so that the preview keeps its three lines on a small screen.
    auto *choices = new QWidget;
    auto *column = new QVBoxLayout(choices);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *form = new QFormLayout;
    cost = new QComboBox;
    cost->setObjectName(QStringLiteral("postingCost"));
    payable = new QComboBox;
    payable->setObjectName(QStringLiteral("postingPayable"));
    vat = new QComboBox;
    vat->setObjectName(QStringLiteral("postingVat"));
    const std::vector<CashAccount> cash = repository.cashAccounts(true);
    // A sale offers income accounts, assets other than cash accounts, and liabilities. A purchase
    // offers expenses and assets, liabilities, and assets again, so an asset account appears in
    // both the cost and the VAT chooser. Equity accounts fit none of them.
    for (const Account &account : repository.accounts()) {
        const QString text = account.code + QStringLiteral("  ") + account.name;
        const QString &type = account.type;
        const bool asset = type == QLatin1String("Asset");
        if (sale) {
            if (type == QLatin1String("Income"))
                cost->addItem(text, account.code);
            if (asset && !isCashAccount(cash, account.code))
                payable->addItem(text, account.code);
            if (type == QLatin1String("Liability"))
                vat->addItem(text, account.code);
        } else {
            if (type == QLatin1String("Expense") || asset)
                cost->addItem(text, account.code);
            if (type == QLatin1String("Liability"))
                payable->addItem(text, account.code);
            if (asset)
                vat->addItem(text, account.code);
        }
    }
    selectCode(cost, sale ? QStringLiteral("4000") : QStringLiteral("6000"));
    selectCode(payable, sale ? QStringLiteral("1200") : QStringLiteral("2100"));
    selectCode(vat, sale ? QStringLiteral("2200") : QStringLiteral("1400"));
    recoverVat = new QCheckBox(QStringLiteral("TVSH e zbritshme — veçoje në llogarinë e TVSH-së"));
    recoverVat->setObjectName(QStringLiteral("recoverVat"));
    form->addRow(sale ? QStringLiteral("Të ardhurat") : QStringLiteral("Blerje / shpenzim / aktiv"), cost);
    form->addRow(sale ? QStringLiteral("Llogaria e klientit") : QStringLiteral("Detyrimi ndaj furnitorit"), payable);
    // options() and the signal connections need the checkbox for a sale too, so it is given a
    // parent and hidden instead of left out.
    if (sale) {
        recoverVat->setParent(this);
        recoverVat->hide();
    } else {
        form->addRow(recoverVat);
    }
    form->addRow(sale ? QStringLiteral("TVSH për t’u paguar") : QStringLiteral("TVSH e zbritshme"), vat);
    column->addLayout(form);

    customVatRecovery = new QCheckBox(QStringLiteral("Shqyrto përqindjen e zbritjes për çdo rresht"));
    customVatRecovery->setObjectName(QStringLiteral("customVatRecovery"));
    customVatRecovery->setVisible(!sale);
    column->addWidget(customVatRecovery);

    lines = ledger::table({QStringLiteral("Rreshti"), QStringLiteral("TVSH / ALL"), QStringLiteral("Zbritje %"),
                           QStringLiteral("E zbritshme"), QStringLiteral("Jo e zbritshme")},
                          "vatRecoveryLines");
    lines->setRowCount(int(invoice.lines.size()));
    for (int row = 0; row < int(invoice.lines.size()); ++row) {
        const accounting::InvoiceLine &line = invoice.lines[std::size_t(row)];
        lines->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(line.description)));
        widgets::amountCell(lines, row, 1, accounting::calculate(line).vat);
        auto *rate = new QLineEdit(QStringLiteral("0.00"));
        rate->setObjectName(QStringLiteral("vatRecoveryRate%1").arg(row));
        // Six characters hold the longest rate, 100.00. The limit of 10000 is that same rate in
        // basis points, so 12.50 is read as 1250.
        rate->setMaxLength(6);
        widgets::numberInput(rate, {2, 10000});
        connect(rate, &QLineEdit::textChanged, this, [this] { refresh(); });
        lines->setCellWidget(row, 2, rate);
    }
    // Hidden until switchMode shows it, but filled from the start, because refresh() writes a
    // purchase's split into it in either mode.
    lines->hide();
    widgets::keepRows(lines, std::min(3, lines->rowCount()));
    lines->setMaximumHeight(std::max(220, lines->minimumHeight()));
    column->addWidget(lines);

    reason = new QLineEdit;
    reason->setObjectName(QStringLiteral("vatRecoveryReason"));
    reason->setMaxLength(1000);
    reason->setPlaceholderText(
        QStringLiteral("Arsyeja e shqyrtimit — e detyrueshme për zbritje të pjesshme / të përzier"));
    reason->setVisible(!sale);
    column->addWidget(reason);
    if (!sale)
        column->addWidget(ledger::label(QStringLiteral(
            "Përqindjet vendosen nga shqyrtuesi. Veltora nuk përcakton të drejtën ligjore të zbritjes. TVSH-ja jo "
            "e zbritshme i shtohet kostos; rrumbullakimi bëhet për çdo rresht.")));
    column->addStretch();
    layout->addWidget(widgets::downScroll(choices, std::max(lines->minimumHeight(), form->minimumSize().height())));

    preview = journalTable("postingPreview");
    preview->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    preview->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    widgets::keepRows(preview, 3);
    layout->addWidget(preview, 1);
    status = ledger::label(QString(), "sectionTitle");
    layout->addWidget(status);
    layout->addWidget(ledger::label(
        sale ? QStringLiteral("Kontabilizimi regjistron detyrimin e klientit. Arkëtimet regjistrohen te Arkëtimet.")
             : QStringLiteral("Pa TVSH të zbritshme, tatimi i shtohet shpenzimit/aktivit. Mënyra e pagesës në faturë "
                              "nuk regjistron një pagesë.")));
    // True as soon as one line names an item of kind Produkt. It only adds the hint below for a
    // purchase; the chosen cost account is not changed.
    const bool goods = std::any_of(invoice.lines.begin(), invoice.lines.end(), [](const accounting::InvoiceLine &line) {
        return !line.itemId.empty() && line.itemKind == "Produkt";
    });
    if (!sale && goods)
        layout->addWidget(ledger::label(
            QStringLiteral("Për të pranuar mallrat në magazinë, përdorni 1300 Inventari për koston e blerjes.")));
    confirm = widgets::confirmRow(this, layout, QStringLiteral("Kontabilizo faturën"), "confirmPosting");
    connect(confirm, &QPushButton::clicked, this, [this] {
        widgets::commit(this, QStringLiteral("Fatura nuk u kontabilizua"), [this] {
            // Inside the lambda the bare names would mean the constructor's parameters, which it
            // does not capture; the members last until the click. options() runs again here, so
            // the store gets what the widgets hold at that moment, and an exception from it arises
            // inside commit, as one from the store does.
            if (this->invoice.direction == InvoiceDirection::Sale)
                this->repository.postSale(this->invoice, salesOptions());
            else
                this->repository.postInvoice(this->invoice, options());
        });
    });

    for (QComboBox *chooser : {cost, payable, vat})
        connect(chooser, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(reason, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(recoverVat, &QCheckBox::toggled, this, [this](bool on) { recoverAll(on); });
    connect(customVatRecovery, &QCheckBox::toggled, this, [this](bool on) { switchMode(on); });
    refresh();
}

// basisPoints is filled only in per-line mode, one entry per invoice line in order; when it stays
// empty, refresh() lets recoverVat decide for the whole invoice. A blank or faulty rate throws, so
// no partial list gets out.
PostingOptions PostingDialog::options() const
{
    PostingOptions chosen;
    chosen.costAccount = code(cost);
    chosen.payableAccount = code(payable);
    chosen.vatAccount = code(vat);
    chosen.recoverVat = recoverVat->isChecked();
    chosen.reason = reason->text();
    if (customVatRecovery->isChecked()) {
        for (int row = 0; row < lines->rowCount(); ++row) {
            // The cast relies on the constructor having put a QLineEdit in column 2 of every row.
            const auto *rate = static_cast<const QLineEdit *>(lines->cellWidget(row, 2));
            const widgets::TypedNumber share = widgets::readNumber(rate);
            if (!share.value)
                throw std::invalid_argument(
                    (QStringLiteral("Përqindja e zbritjes së rreshtit %1: ").arg(row + 1)
                     + (share.blank() ? QStringLiteral("shkruani një vlerë nga 0 deri në 100.") : share.fault))
                        .toStdString());
            chosen.basisPoints.push_back(int(*share.value));
        }
    }
    return chosen;
}

// The values go in by position: customer account, income account, VAT account, hence payable
// before cost.
SalesPostingOptions PostingDialog::salesOptions() const
{
    return SalesPostingOptions{code(payable), code(cost), code(vat)};
}

// Copies the all-or-nothing choice into the rate fields, so that switching to per-line rates
// starts from it: 100.00 in each row when deductible, 0.00 when not. In per-line mode the rates
// are the user's own and are left alone.
void PostingDialog::recoverAll(bool recover)
{
    if (!customVatRecovery->isChecked()) {
        for (int row = 0; row < lines->rowCount(); ++row) {
            auto *rate = static_cast<QLineEdit *>(lines->cellWidget(row, 2));
            // Without the blocker each changed field would run a full refresh() through
            // textChanged, up to ten times for ten lines; the call after the loop does it once.
            const QSignalBlocker blocker(rate);
            rate->setText(recover ? QStringLiteral("100.00") : QStringLiteral("0.00"));
        }
    }
    refresh();
}

// Hands the decision from the checkbox to the rate fields or back. Typed rates stay in the hidden
// table when the mode is turned off and return with it, unless the checkbox was toggled in between
// and recoverAll overwrote them.
void PostingDialog::switchMode(bool perLine)
{
    recoverVat->setEnabled(!perLine);
    lines->setVisible(perLine);
    refresh();
}

// Ends in one of two states: a filled preview with its sums, and confirm enabled if the books
// allow the date; or an empty preview with the error text and confirm disabled. The draft does not
// change after construction, so the totals are the same at each call.
void PostingDialog::refresh()
{
    // A draft whose lines break the money rules cannot be previewed at all.
    const accounting::Totals totals = accounting::calculate(invoice.lines);
    try {
        const PostingOptions chosen = options();
        std::vector<accounting::JournalLine> journal;
        qint64 recoverable = 0;
        qint64 nonRecoverable = 0;
        if (invoice.direction == InvoiceDirection::Sale) {
            vat->setEnabled(totals.vat > 0);
            journal = accounting::saleJournal(totals, chosen.payableAccount.toStdString(),
                                              chosen.costAccount.toStdString(), chosen.vatAccount.toStdString());
        } else {
            std::vector<int> shares = chosen.basisPoints;
            // Without per-line rates every line gets 10000 for full deduction or 0 for none, so
            // both modes go through the same calculation.
            if (shares.empty())
                shares.assign(invoice.lines.size(), chosen.recoverVat ? 10000 : 0);
            const accounting::VatRecovery recovery = accounting::purchaseVatRecovery(invoice.lines, shares);
            for (int row = 0; row < int(recovery.lines.size()) && row < lines->rowCount(); ++row) {
                const accounting::VatRecoveryLine &line = recovery.lines[std::size_t(row)];
                widgets::amountCell(lines, row, 3, line.recovered);
                widgets::amountCell(lines, row, 4, line.tax - line.recovered);
            }
            // Called for the exception it may throw; its result is not used. The error reaches the
            // catch below and disables confirm, while the split columns, written before this call,
            // stay visible beside the message.
            preparePurchaseVatReview(invoice, chosen);
            vat->setEnabled(recovery.recoverableVat > 0);
            recoverable = recovery.recoverableVat;
            nonRecoverable = recovery.nonRecoverableVat;
            journal = accounting::purchaseJournalWithRecovery(totals, chosen.costAccount.toStdString(),
                                                              chosen.payableAccount.toStdString(),
                                                              chosen.vatAccount.toStdString(), recoverable);
        }
        ledger::journalRows(preview, journal, repository.accounts());
        // If the validation throws, the preview has already been filled, and the catch empties it
        // again.
        const accounting::JournalTotals sums = accounting::validateJournal(journal);
        QString text = QStringLiteral("Debi ") + widgets::money(sums.debit) + QStringLiteral(" ALL   =   Kredi ")
                       + widgets::money(sums.credit) + QStringLiteral(" ALL");
        if (invoice.direction == InvoiceDirection::Purchase)
            text += QStringLiteral("\nTVSH e zbritshme: ") + widgets::money(recoverable)
                    + QStringLiteral(" | Jo e zbritshme: ") + widgets::money(nonRecoverable);
        status->setText(text);
        // A valid journal is not enough: the posting is dated with the invoice, so the books must
        // also allow that date.
        confirm->setEnabled(closed->allows(invoice.date));
    } catch (const std::exception &error) {
        preview->setRowCount(0);
        status->setText(QString::fromUtf8(error.what()));
        confirm->setEnabled(false);
    }
}

// Passes only the invoice id, the date and the reason to the store; the mirrored lines are for
// show and are not sent.
ReversalDialog::ReversalDialog(InvoiceRepository &repository, const JournalEntry &posting, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("reversalDialog"));
    setStyleSheet(QStringLiteral("QDialog#reversalDialog { background: #f3f6fa; }"));
    setWindowTitle(QStringLiteral("Veltora — Storno faturën"));
    resize(850, 610);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(18);
    layout->addWidget(ledger::label(QStringLiteral("Storno faturën ") + posting.invoiceNumber, "title"));
    layout->addWidget(ledger::label(QStringLiteral(
        "Ky veprim shton regjistrimin e kundërt. Fatura dhe regjistrimi origjinal mbeten të bllokuar.")));
    auto *closed = new widgets::ClosedBooks(repository, this);
    auto *form = new QFormLayout;
    // Starts at today, or at the posting's date when that lies later: a posting dated tomorrow
    // starts at tomorrow, since the minimum set next allows no earlier day.
    date = widgets::dateInput(std::max(QDate::currentDate(), posting.date), "reversalDate");
    date->setMinimumDate(posting.date);
    reasonEdit = new QLineEdit;
    reasonEdit->setObjectName(QStringLiteral("reversalReason"));
    reasonEdit->setMaxLength(1000);
    form->addRow(QStringLiteral("Data e stornimit"), closed->underDate(date));
    form->addRow(QStringLiteral("Arsyeja *"), reasonEdit);
    layout->addLayout(form);

    std::vector<accounting::JournalLine> mirror = posting.lines;
    // A line with 12000 debit and 0 credit becomes 0 debit and 12000 credit. The swap works on a
    // copy and leaves the posting as it is.
    for (accounting::JournalLine &line : mirror)
        std::swap(line.debit, line.credit);
    QTableWidget *preview = journalTable("reversalPreview");
    ledger::journalRows(preview, mirror, repository.accounts());
    // Asks for room for all the lines, and for at least two, where the posting preview asks for
    // three.
    widgets::keepRows(preview, std::max(2, preview->rowCount()));
    widgets::keepColumns(preview);
    layout->addWidget(preview, 1);

    QPushButton *confirm = widgets::confirmRow(this, layout, QStringLiteral("Storno faturën"), "confirmReversal");
    closed->keep(confirm, date);
    widgets::keepLayoutHeight(this);
    // The click comes after the constructor has returned, so the id is copied; the posting passed
    // in may be gone by then. The repository is held by reference and must outlive the dialog.
    connect(confirm, &QPushButton::clicked, this, [this, &repository, id = posting.invoiceId] {
        // A reason of spaces alone counts as missing. Only this test trims; the store is handed
        // the text as typed.
        if (reasonEdit->text().trimmed().isEmpty()) {
            widgets::warn(this, QStringLiteral("Arsyeja mungon"), QStringLiteral("Jepni arsyen e stornimit."));
            return;
        }
        widgets::commit(this, QStringLiteral("Fatura nuk u stornua"),
                        [&] { repository.reverseInvoice(id, reversalDate(), reason()); });
    });
}

QDate ReversalDialog::reversalDate() const
{
    return date->date();
}

QString ReversalDialog::reason() const
{
    return reasonEdit->text();
}
