/*
 * Settles posted invoices and takes settlements back, for purchases and sales alike, by passing
 * typed values to InvoiceRepository. PaymentsDialog reads payments and invoices from it, filters
 * them in memory and opens the other two dialogs for the current row. Each of those previews the
 * two journal lines and hands its fields to the repository through widgets::commit. Their QDialog
 * result tells the register whether to read the books again. Amounts stay qint64 integers
 * throughout, and a sale flag or direction picks the wording, the side of each posting and the
 * repository call.
 */
#include "ui/money/payment_dialog.h"

// The payment and payment reversal dialogs and the payments register.

#include "ui/kit/rows_model.h"
#include "ui/parties/party_register.h"
#include "ui/kit/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QTableWidget *table(const QStringList &headers, const char *name)
{
    return widgets::table(headers, name, 52);
}

// preview() writes by position into this layout: account, debit, credit. A change in the column
// order has to be made in both.
QTableWidget *journalTable(const char *name)
{
    return table({QStringLiteral("Llogaria"), QStringLiteral("Debi / ALL"), QStringLiteral("Kredi / ALL")}, name);
}

// The table owns the item once it is set and deletes the one it replaces, so refilling the same
// cell on every keystroke does not leak.
void cell(QTableWidget *table, int row, int column, const QString &text)
{
    table->setItem(row, column, new QTableWidgetItem(text));
}

// The two lines of a payment: the amount on the debit of the first account and the credit
// of the second, or the other way round.
void preview(QTableWidget *table, const QString &first, const QString &second, qint64 amount, bool creditFirst)
{
    // With amount 50000 and creditFirst false, row 0 gets debit 50000 and credit 0, and row 1 the
    // reverse, so both columns sum to 50000. Passing true swaps the sides but keeps the order of
    // the accounts, which is how the same call serves payments, receipts and their reversals.
    table->setRowCount(2);
    cell(table, 0, 0, first);
    cell(table, 1, 0, second);
    widgets::amountCell(table, 0, 1, creditFirst ? 0 : amount);
    widgets::amountCell(table, 0, 2, creditFirst ? amount : 0);
    widgets::amountCell(table, 1, 1, creditFirst ? amount : 0);
    widgets::amountCell(table, 1, 2, creditFirst ? 0 : amount);
}

QVBoxLayout *dialogLayout(QDialog *dialog)
{
    // Constructing the layout with the dialog as parent also installs it there, so call this once
    // per dialog.
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(18);
    return layout;
}

// What a search of the register looks into.
QString searchKey(const QString &number, const QString &party, const QString &nipt)
{
    // The spaces keep the end of one field from running into the next: number 12 with a party code
    // 34 does not answer to a search for 1234. A search may still span two fields if it has the
    // space typed in it.
    return number + QLatin1Char(' ') + party + QLatin1Char(' ') + nipt;
}

void selectRow(QTableView *view, int row)
{
    // Sets the current index as well as the selection, because currentInvoice() and
    // currentPayment() look at the current index. It goes through the selection model, so a signal
    // blocker on that model silences it.
    view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QString statusText(const PayableInvoice &row)
{
    // The order of the tests decides. A settled invoice past its due date is paid, not late, and a
    // partly paid one past its due date is late, not partial. An invoice due today is not late
    // yet, as the comparison is strict.
    if (row.payments.outstanding == 0)
        return QStringLiteral("E paguar");
    if (row.dueDate < QDate::currentDate())
        return QStringLiteral("Me vonesë");
    if (row.payments.paid == 0)
        return QStringLiteral("E papaguar");
    return QStringLiteral("Pjesërisht");
}

QString kindText(const Payment &payment)
{
    // The reversing entry and the payment it reversed are both rows of the history. The first is
    // known by a filled reversalOf, the second by its reversed flag; what passes both tests is a
    // payment still in force.
    if (!payment.reversalOf.isEmpty())
        return QStringLiteral("Stornim");
    if (payment.reversed)
        return QStringLiteral("E stornuar");
    return payment.sale ? QStringLiteral("Arkëtim") : QStringLiteral("Pagesë");
}

} // namespace

// ---- The payment dialog ----

PaymentDialog::PaymentDialog(InvoiceRepository &repository, const InvoiceDraft &invoice, QWidget *parent)
    : QDialog(parent), repository(repository), invoiceId(invoice.id), summary(repository.paymentSummary(invoice.id)),
      sale(invoice.direction == InvoiceDirection::Sale), closed(new widgets::ClosedBooks(repository, this))
{
    // The summary was read once, in the initializer list, and is not read again while the dialog
    // is open. The amount limit, the earliest date, the remaining sum and movements() all rest on
    // that one reading. The texts go through fromUtf8 because they hold letters outside ASCII.
    const auto text = [this](const char *payment, const char *receipt) {
        return QString::fromUtf8(sale ? receipt : payment);
    };
    setObjectName(QStringLiteral("paymentDialog"));
    setWindowTitle(text("Veltora — Regjistro pagesën", "Veltora — Regjistro arkëtimin"));
    setStyleSheet(QStringLiteral("QDialog#paymentDialog {background:#f3f6fa;}"));
    resize(870, 680);
    setMinimumSize(780, 620);
    QVBoxLayout *layout = dialogLayout(this);
    layout->addWidget(widgets::wrappedLabel(text("Pagesë për ", "Arkëtim për ") + invoice.number, "title"));
    layout->addWidget(widgets::wrappedLabel(invoice.supplier + QLatin1Char('\n') + text("Detyrim i mbetur: ", "Për arkëtim: ")
                                                + widgets::money(summary.outstanding) + QStringLiteral(" ALL"),
                                            "muted"));

    // The posting's one credit line (a purchase's payable) or debit line (a sale's receivable).
    if (const std::optional<JournalEntry> posting = repository.invoicePosting(invoice.id)) {
        // Without a posting, or without a line on the wanted side, counterAccount stays empty, and
        // refresh() then keeps the confirm button disabled whatever is typed.
        for (const accounting::JournalLine &line : posting->lines)
            if ((sale ? line.debit : line.credit) > 0)
                counterAccount = QString::fromStdString(line.account);
    }

    QPushButton *contact = widgets::button(QStringLiteral("Ndrysho kontaktin e palës…"), "paymentParty");
    // Push buttons in a QDialog are auto-default, so without this Enter in a field could press
    // this one and open the party register.
    contact->setAutoDefault(false);
    layout->addWidget(contact, 0, Qt::AlignRight);
    // The handler keeps references to the caller's repository and invoice, so both must outlive
    // the dialog. PaymentsDialog::record() meets this by holding the draft on its stack around
    // exec().
    connect(contact, &QPushButton::clicked, this, [this, &repository, &invoice] { openParty(repository, invoice); });

    auto *form = new QFormLayout;
    // Starts with the whole remaining amount, so settling in full needs no typing and a part
    // payment means lowering it.
    amountEdit = new QLineEdit(widgets::money(summary.outstanding));
    amountEdit->setObjectName(QStringLiteral("paymentAmount"));
    amountEdit->setMaxLength(30);
    widgets::numberInput(amountEdit, {2, 200000000000000000LL});
    account = new QComboBox;
    account->setObjectName(QStringLiteral("paymentCashAccount"));
    // The label joins code and name for reading; the bare code travels as item data, and that is
    // what cashAccount() gives to the repository.
    for (const CashAccount &cash : repository.cashAccounts(false))
        account->addItem(cash.code + QStringLiteral("  ") + cash.name, cash.code);
    // Account 1100 is the starting choice, and an invoice whose payment text is exactly "Para në
    // dorë" starts on 1000 instead. The user can still change either.
    account->setCurrentIndex(account->findData(QStringLiteral("1100")));
    if (invoice.payment == QStringLiteral("Para në dorë"))
        account->setCurrentIndex(account->findData(QStringLiteral("1000")));
    date = widgets::dateInput(QDate::currentDate(), "paymentDate");
    referenceEdit = new QLineEdit;
    referenceEdit->setObjectName(QStringLiteral("paymentReference"));
    referenceEdit->setMaxLength(250);
    referenceEdit->setPlaceholderText(QStringLiteral("p.sh. numri i transfertës ose mandatit"));
    form->addRow(QStringLiteral("Shuma / ALL"), amountEdit);
    form->addRow(text("Paguaj nga", "Arkëto në"), account);
    form->addRow(text("Data e pagesës", "Data e arkëtimit"), closed->underDate(date));
    form->addRow(QStringLiteral("Referenca"), referenceEdit);
    layout->addLayout(form);

    preview = journalTable("paymentPreview");
    widgets::keepRows(preview, 2); // the cash line and the party's line
    layout->addWidget(preview, 1);
    status = widgets::wrappedLabel(QString(), "sectionTitle");
    layout->addWidget(status);
    layout->addWidget(widgets::wrappedLabel(
        text("Regjistron një pagesë që është kryer. Nuk dërgon para dhe nuk lidhet me bankën.",
             "Regjistroni shumën e marrë tashmë nga klienti."),
        "muted"));
    confirm = widgets::confirmRow(this, layout, text("Regjistro pagesën", "Regjistro arkëtimin"), "confirmPayment");
    connect(confirm, &QPushButton::clicked, this, [this] { record(); });
    widgets::keepLayoutHeight(this);

    // Connected only now because refresh() writes to preview, status and confirm, which must exist
    // by then. Setting the starting account and date above therefore triggers nothing, and the
    // call below fills the preview for the first time.
    connect(amountEdit, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(account, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(date, &QDateEdit::dateChanged, this, [this] { refresh(); });
    refresh();
}

// Blank and unreadable text both come back as 0, which refresh() refuses, so 0 never stands for a
// real amount.
qint64 PaymentDialog::amount() const
{
    return widgets::readNumber(amountEdit).value.value_or(0);
}

QString PaymentDialog::cashAccount() const
{
    return account->currentData().toString();
}

QDate PaymentDialog::paymentDate() const
{
    return date->date();
}

QString PaymentDialog::reference() const
{
    return referenceEdit->text();
}

// The figure belongs to the summary read when the dialog was built, not to the moment of
// recording. The repository thus receives the state that the user's amount was based on.
qint64 PaymentDialog::movements() const
{
    return summary.movements;
}

// Runs on every change of amount, account or date and rebuilds button, preview and status from the
// fields alone, so it can be called at any time once the widgets exist.
void PaymentDialog::refresh()
{
    const widgets::TypedNumber typed = widgets::readNumber(amountEdit);
    const qint64 cents = typed.value.value_or(0);
    const QDate chosen = date->date();
    // Both ends of both ranges are allowed. With 125000 outstanding, 125000 passes and 125001 does
    // not; with the last activity on the 10th and today the 20th, the 10th and the 20th pass, the
    // 9th and the 21st do not.
    const bool valid = !counterAccount.isEmpty() && cents > 0 && cents <= summary.outstanding
                       && summary.lastActivity <= chosen && chosen <= QDate::currentDate();
    // A date in the closed books is told by the line under it; the rest still previews.
    confirm->setEnabled(valid && closed->allows(chosen));
    // The rows are removed so that the posting of an earlier, valid amount does not stay on view
    // beside a message that refuses the present one. The tests run from unreadable text to empty
    // field to the general range message, which also covers a date out of range.
    if (!valid) {
        preview->setRowCount(0);
        // A writing that is not an amount is named as such, not blamed on the amount.
        status->setText(!typed.fault.isEmpty() ? typed.fault
                        : typed.blank()        ? QStringLiteral("Shkruani shumën.")
                                               : QStringLiteral("Shuma duhet të jetë brenda detyrimit; data nga ")
                                              + summary.lastActivity.toString(QStringLiteral("dd.MM.yyyy"))
                                              + QStringLiteral(" deri sot."));
        return;
    }
    ::preview(preview, counterAccount, account->currentText(), cents, sale);
    // The subtraction cannot go below zero here, as valid has already held cents to the
    // outstanding amount: 125000 less 50000 shows 75000 left. The posting above is credited to the
    // party's account for a sale and debited for a purchase.
    status->setText((sale ? QStringLiteral("Mbetet pas arkëtimit: ") : QStringLiteral("Mbetet pas pagesës: "))
                    + widgets::money(summary.outstanding - cents) + QStringLiteral(" ALL"));
}

void PaymentDialog::record()
{
    // The fields are read inside the action, at the time of writing. Nothing here closes the
    // dialog, yet PaymentsDialog::record() takes QDialog::Accepted as the sign that the entry was
    // written, so that link has to hold if this call is changed.
    widgets::commit(this, QStringLiteral("Pagesa nuk u regjistrua"), [this] {
        if (sale)
            repository.recordReceipt(invoiceId, amount(), cashAccount(), paymentDate(), reference(), movements());
        else
            repository.recordPayment(invoiceId, amount(), cashAccount(), paymentDate(), reference(), movements());
    });
}

void PaymentDialog::openParty(InvoiceRepository &repository, const InvoiceDraft &invoice)
{
    // The party is looked up again from the invoice's NIPT and name among those of the same
    // direction. If none is found the register still opens, just without a party put up for
    // editing. editSupplier() has to come before exec(), which blocks until the register is
    // closed.
    widgets::guard(this, QStringLiteral("Kontakti"), [&] {
        SupplierDialog register_(repository, false, this, sale);
        const QString id = partyOf(repository.suppliers(QString(), sale), invoice.nipt, invoice.supplier);
        if (!id.isEmpty())
            register_.editSupplier(id);
        register_.exec();
    });
}

// ---- The payment reversal dialog ----

PaymentReversalDialog::PaymentReversalDialog(InvoiceRepository &repository, const Payment &payment,
                                             const QDate &earliest, QWidget *parent)
    : QDialog(parent)
{
    // The wording follows the payment's own sale flag, so this dialog needs no direction from its
    // caller.
    const auto text = [&payment](const char *forPayment, const char *forReceipt) {
        return QString::fromUtf8(payment.sale ? forReceipt : forPayment);
    };
    setObjectName(QStringLiteral("paymentReversalDialog"));
    setWindowTitle(text("Veltora — Storno pagesën", "Veltora — Storno arkëtimin"));
    setStyleSheet(QStringLiteral("QDialog#paymentReversalDialog {background:#f3f6fa;}"));
    resize(850, 620);
    QVBoxLayout *layout = dialogLayout(this);
    layout->addWidget(widgets::wrappedLabel(text("Storno pagesën / ", "Storno arkëtimin / ") + payment.invoiceNumber,
                                            "title"));
    layout->addWidget(widgets::wrappedLabel(
        text("Shton regjistrimin e kundërt dhe rihap detyrimin ndaj furnitorit. Nuk kryen rimbursim bankar.",
             "Rikthen shumën te detyrimi i klientit dhe ruan arkëtimin origjinal."),
        "muted"));
    auto *closed = new widgets::ClosedBooks(repository, this);
    auto *form = new QFormLayout;
    date = widgets::dateInput(QDate::currentDate(), "paymentReversalDate");
    reasonEdit = new QLineEdit;
    reasonEdit->setObjectName(QStringLiteral("paymentReversalReason"));
    reasonEdit->setMaxLength(1000);
    form->addRow(QStringLiteral("Data e stornimit"), closed->underDate(date));
    form->addRow(QStringLiteral("Arsyeja *"), reasonEdit);
    layout->addLayout(form);
    QTableWidget *mirror = journalTable("paymentReversalPreview");
    // The accounts stand in the order of the original entry with the sides swapped, hence the
    // negated flag. Reversing a purchase payment of 30000 credits the liability account and debits
    // the cash account with 30000; reversing a receipt debits the party's account and credits
    // cash.
    preview(mirror, payment.liabilityAccount, payment.cashAccount, payment.amount, !payment.sale);
    widgets::keepRows(mirror, 2);
    widgets::keepColumns(mirror);
    layout->addWidget(mirror, 1);
    QPushButton *confirm = widgets::confirmRow(this, layout, text("Storno pagesën", "Storno arkëtimin"), "confirmPaymentReversal");
    closed->keep(confirm, date);
    widgets::keepLayoutHeight(this);
    // The payment id and the earliest date are copied into the handler, so it does not lean on the
    // constructor's reference parameters. The repository is held by reference and must outlive the
    // dialog.
    connect(confirm, &QPushButton::clicked, this, [this, &repository, id = payment.id, earliest] {
        const QDate chosen = date->date();
        // Reason and date range are checked on the click, with a warning, instead of by disabling
        // the button as in the payment dialog. A reason of spaces alone counts as missing. The
        // earliest date itself is accepted, and so is today.
        if (reasonEdit->text().trimmed().isEmpty() || chosen < earliest || chosen > QDate::currentDate()) {
            widgets::warn(this, QStringLiteral("Kontrolloni stornimin"),
                          QStringLiteral("Jepni arsyen dhe një datë pas veprimit të fundit, jo në të ardhmen."));
            return;
        }
        widgets::commit(this, QStringLiteral("Pagesa nuk u stornua"),
                        [&] { repository.reversePayment(id, chosen, reasonEdit->text()); });
    });
}

QDate PaymentReversalDialog::reversalDate() const
{
    return date->date();
}

// Returns the text as typed. Trimming serves only the test for an empty reason, and the repository
// also gets the untrimmed text.
QString PaymentReversalDialog::reason() const
{
    return reasonEdit->text();
}

// ---- The payments register ----

PaymentsDialog::PaymentsDialog(InvoiceRepository &repository, const QString &invoiceId, QWidget *parent,
                               InvoiceDirection direction)
    : QDialog(parent), repository(repository), direction(direction), keep(invoiceId)
{
    const bool sales = direction == InvoiceDirection::Sale;
    const auto text = [sales](const char *purchases, const char *receipts) {
        return QString::fromUtf8(sales ? receipts : purchases);
    };
    setObjectName(QStringLiteral("paymentsDialog"));
    setWindowTitle(text("Veltora — Pagesat e furnitorëve", "Veltora — Arkëtimet e klientëve"));
    setStyleSheet(QStringLiteral("QDialog#paymentsDialog {background:#f3f6fa;}"));
    resize(1320, 880);
    setMinimumSize(1100, 740);
    QVBoxLayout *layout = dialogLayout(this);
    layout->addWidget(widgets::wrappedLabel(text("Pagesat e furnitorëve", "Arkëtimet e klientëve"), "title"));
    layout->addWidget(widgets::wrappedLabel(
        text("Detyrimet, pagesat e pjesshme dhe historiku i shlyerjeve në ALL.",
             "Faturat e klientëve, shumat e mbetura dhe historiku i arkëtimeve në ALL."),
        "muted"));
    totals = widgets::wrappedLabel(QString(), "sectionTitle");
    layout->addWidget(totals);
    search = new QLineEdit;
    search->setObjectName(QStringLiteral("paymentSearch"));
    search->setPlaceholderText(text("Kërko faturë, furnitor ose NIPT…", "Kërko faturë, klient ose NIPT…"));
    search->setClearButtonEnabled(true);
    layout->addWidget(search);

    // Both lists grow with the books: views over the rows shown.
    invoiceModel = new RowsModel({QStringLiteral("Fatura"), text("Furnitori", "Klienti"), QStringLiteral("Afati"),
                                  QStringLiteral("Totali"), text("Paguar", "Arkëtuar"), QStringLiteral("Mbetur"),
                                  QStringLiteral("Statusi")},
                                 [this] { return int(invoices.size()); },
                                 [this](int row, int column) {
                                     // Rows are reached in two steps: invoices holds positions in
                                     // readInvoices, not copies. If a filter leaves positions 2
                                     // and 5, row 1 shows readInvoices[5]. The cases follow the
                                     // order of the headers above, and the default is the last
                                     // column, the status.
                                     const PayableInvoice &shown = readInvoices[invoices[std::size_t(row)]];
                                     switch (column) {
                                     case 0:
                                         return shown.invoice.number;
                                     case 1:
                                         return shown.invoice.supplier;
                                     case 2:
                                         return shown.dueDate.toString(QStringLiteral("dd.MM.yyyy"));
                                     case 3:
                                         return widgets::money(shown.payments.total);
                                     case 4:
                                         return widgets::money(shown.payments.paid);
                                     case 5:
                                         return widgets::money(shown.payments.outstanding);
                                     default:
                                         return statusText(shown);
                                     }
                                 },
                                 this);
    invoiceModel->alignRight({3, 4, 5});
    historyModel = new RowsModel({QStringLiteral("Data"), QStringLiteral("Fatura"), text("Furnitori", "Klienti"),
                                  QStringLiteral("Llogaria"), QStringLiteral("Shuma / ALL"), QStringLiteral("Tipi"),
                                  QStringLiteral("Referenca")},
                                 [this] { return int(history.size()); },
                                 [this](int row, int column) {
                                     // Same two steps as for the invoices, through history into
                                     // readPayments; the default case is the reference column.
                                     const Payment &shown = readPayments[history[std::size_t(row)]];
                                     switch (column) {
                                     case 0:
                                         return shown.date.toString(QStringLiteral("dd.MM.yyyy"));
                                     case 1:
                                         return shown.invoiceNumber;
                                     case 2:
                                         return shown.supplier;
                                     case 3:
                                         return shown.cashAccount;
                                     case 4:
                                         return widgets::money(shown.amount);
                                     case 5:
                                         return kindText(shown);
                                     default:
                                         return shown.description;
                                     }
                                 },
                                 this);
    historyModel->alignRight({4});
    invoiceTable = new QTableView;
    invoiceTable->setObjectName(QStringLiteral("payableInvoices"));
    historyTable = new QTableView;
    historyTable->setObjectName(QStringLiteral("paymentHistory"));
    invoiceTable->setModel(invoiceModel);
    historyTable->setModel(historyModel);
    for (QTableView *view : {invoiceTable, historyTable})
        widgets::styleTable(view, 52);
    tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("paymentTabs"));
    tabs->addTab(invoiceTable, text("Faturat dhe detyrimet", "Faturat për arkëtim"));
    tabs->addTab(historyTable, text("Historiku i pagesave", "Historiku i arkëtimeve"));
    layout->addWidget(tabs, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(widgets::wrappedLabel(
                          text("Përfshin faturat e kontabilizuara dhe të pastornuara. Pagesat ruhen me historik.",
                               "Përfshin shitjet e kontabilizuara dhe historikun e arkëtimeve."),
                          "muted"),
                      1);
    QPushButton *reload = widgets::button(QStringLiteral("Rifresko"), "refreshPayments");
    reverseButton = widgets::button(text("Storno pagesën…", "Storno arkëtimin…"), "reversePayment");
    recordButton = widgets::button(text("Regjistro pagesë…", "Regjistro arkëtim…"), "recordPayment");
    QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "closePayments");
    for (QPushButton *button : {reload, reverseButton, recordButton, close})
        bottom->addWidget(button);
    layout->addLayout(bottom);

    // A keystroke filters the books as last read; "Rifresko" reads them again.
    connect(search, &QLineEdit::textChanged, this, [this] { rebuild(false); });
    connect(reload, &QPushButton::clicked, this, [this] { refresh(); });
    // A view has a selection model only after setModel(), and a later setModel() would bring a new
    // one without these connections, so the models must be set first and stay.
    for (QTableView *view : {invoiceTable, historyTable})
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateActions(); });
    // Connected after the buttons are made, because updateActions() uses both of them and adding
    // the first tab already changes the current index.
    connect(tabs, &QTabWidget::currentChanged, this, [this] { updateActions(); });
    connect(recordButton, &QPushButton::clicked, this, [this] { record(); });
    connect(reverseButton, &QPushButton::clicked, this, [this] { undo(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    refresh();
}

void PaymentsDialog::refresh()
{
    rebuild(true);
}

// Gives null when no row is current, as the row is then -1. Otherwise the pointer leads into
// readInvoices and goes stale as soon as rebuild(true) replaces that vector, so copy what is
// needed before a refresh.
const PayableInvoice *PaymentsDialog::currentInvoice() const
{
    const int row = invoiceTable->currentIndex().row();
    return row >= 0 && row < int(invoices.size()) ? &readInvoices[invoices[std::size_t(row)]] : nullptr;
}

// Follows the same rule as currentInvoice(): null without a current row, and valid only until the
// next reading of the books.
const Payment *PaymentsDialog::currentPayment() const
{
    const int row = historyTable->currentIndex().row();
    return row >= 0 && row < int(history.size()) ? &readPayments[history[std::size_t(row)]] : nullptr;
}

// With read set, the books are fetched first; otherwise the cached rows are only filtered anew.
// Either way the lists, the totals, the selection and the buttons are then built from the same
// cached rows.
void PaymentsDialog::rebuild(bool read)
{
    widgets::guard(this, QStringLiteral("Pagesat nuk u lexuan"), [&] {
        // The rebuild's own selection changes do not run updateActions row by row.
        const QSignalBlocker invoiceSignals(invoiceTable->selectionModel());
        const QSignalBlocker historySignals(historyTable->selectionModel());
        // The id has to be saved before the lists are cleared, which loses the current row. On the
        // first run nothing is current, so keep still holds the id given to the constructor and
        // that invoice gets selected.
        if (const PayableInvoice *current = currentInvoice())
            keep = current->invoice.id;
        // Both index lists are emptied before the cached rows may change, since old positions
        // could point past the end of shorter new vectors. They change only inside reset(),
        // because the models take their row counts and texts straight from them.
        invoiceModel->reset([&] { invoices.clear(); });
        historyModel->reset([&] { history.clear(); });
        if (read) {
            // All reading and key building is done on local vectors, and the four members are
            // replaced together at the end. If a read throws, the previous rows and keys stay
            // intact and still match, so a later search works on the last good reading.
            std::vector<Payment> payments = repository.payments(QString());
            std::vector<PayableInvoice> payable = repository.payableInvoices(direction, payments);
            // Key i belongs to row i of the vector it is built from, and the filters below rely on
            // that. Building the keys once per reading leaves a keystroke with nothing but the
            // text comparison.
            std::vector<QString> payableKeys;
            payableKeys.reserve(payable.size());
            for (const PayableInvoice &row : payable)
                payableKeys.push_back(searchKey(row.invoice.number, row.invoice.supplier, row.nipt));
            std::vector<QString> historyKeys;
            historyKeys.reserve(payments.size());
            for (const Payment &payment : payments)
                historyKeys.push_back(searchKey(payment.invoiceNumber, payment.supplier, payment.nipt));
            readPayments = std::move(payments);
            readInvoices = std::move(payable);
            paymentKeys = std::move(historyKeys);
            invoiceKeys = std::move(payableKeys);
        }
        // An empty search is contained in every key, so clearing the box brings all rows back
        // without a special case.
        const QString wanted = search->text().trimmed();
        const QDate today = QDate::currentDate();
        long long outstanding = 0;
        long long overdue = 0;
        std::vector<std::size_t> shownInvoices;
        for (std::size_t i = 0; i < readInvoices.size(); ++i) {
            if (!invoiceKeys[i].contains(wanted, Qt::CaseInsensitive))
                continue;
            const PayableInvoice &row = readInvoices[i];
            // The totals cover the rows that pass the search, not the whole books. With 1000
            // outstanding due yesterday and 500 due tomorrow they show 1500 and 1000 overdue. A
            // settled invoice adds 0 to both, and one due today is not overdue, in line with
            // statusText().
            outstanding = accounting::checkedAdd(outstanding, row.payments.outstanding);
            if (row.dueDate < today)
                overdue = accounting::checkedAdd(overdue, row.payments.outstanding);
            shownInvoices.push_back(i);
        }
        const bool sales = direction == InvoiceDirection::Sale;
        std::vector<std::size_t> shownPayments;
        // readPayments is not limited to this register's direction, so receipts and supplier
        // payments are told apart here, before the text is compared.
        for (std::size_t i = 0; i < readPayments.size(); ++i)
            if (readPayments[i].sale == sales && paymentKeys[i].contains(wanted, Qt::CaseInsensitive))
                shownPayments.push_back(i);
        invoiceModel->reset([&] { invoices = std::move(shownInvoices); });
        historyModel->reset([&] { history = std::move(shownPayments); });
        totals->setText((sales ? QStringLiteral("Për arkëtim: ") : QStringLiteral("Detyrim i mbetur: "))
                        + widgets::money(outstanding) + QStringLiteral(" ALL    |    Me vonesë: ")
                        + widgets::money(overdue) + QStringLiteral(" ALL"));
        // Falls back to the first row when the kept invoice is filtered out or gone, and to -1
        // when nothing is shown. The history keeps no such memory and starts again from its first
        // row.
        int selected = invoices.empty() ? -1 : 0;
        for (int r = 0; r < int(invoices.size()); ++r) {
            if (readInvoices[invoices[std::size_t(r)]].invoice.id == keep) {
                selected = r;
                break;
            }
        }
        if (selected >= 0)
            selectRow(invoiceTable, selected);
        if (!history.empty())
            selectRow(historyTable, 0);
        // Needed because the selection signals are still blocked at this point; without it the
        // buttons would describe the rows from before the rebuild.
        updateActions();
    });
}

// Visibility follows the tab, 0 for invoices and 1 for history, while both enabled states are
// worked out whichever tab is open. The tab order in the constructor and these indexes must agree.
void PaymentsDialog::updateActions()
{
    recordButton->setVisible(tabs->currentIndex() == 0);
    reverseButton->setVisible(tabs->currentIndex() == 1);
    bool payable = false;
    if (const PayableInvoice *current = currentInvoice()) {
        try {
            // Asks the repository again instead of using the cached outstanding amount, so an
            // invoice settled since the last reading is not offered. This costs one summary lookup
            // per selection change.
            payable = repository.paymentSummary(current->invoice.id).outstanding > 0;
        } catch (const std::exception &) {
            payable = false; // an unreadable invoice is not offered for payment
        }
    }
    recordButton->setEnabled(payable);
    const Payment *payment = currentPayment();
    // A payment can be reversed once, and a reversal cannot itself be reversed.
    reverseButton->setEnabled(payment && payment->reversalOf.isEmpty() && !payment->reversed);
}

void PaymentsDialog::record()
{
    const PayableInvoice *current = currentInvoice();
    if (!current)
        return;
    // The id is copied because current points into the cached rows, which the refresh at the end
    // replaces. The draft is then loaded by this id instead of being taken from the list.
    const QString id = current->invoice.id;
    bool written = false;
    const bool ran = widgets::guard(this, QStringLiteral("Pagesa nuk u regjistrua"), [&] {
        const InvoiceDraft invoice = repository.load(id);
        PaymentDialog dialog(repository, invoice, this);
        written = dialog.exec() == QDialog::Accepted; // accepted once recorded
    });
    // A cancelled dialog changes nothing; a failure shows the books as they are now.
    if (written || !ran)
        refresh();
}

void PaymentsDialog::undo()
{
    const Payment *current = currentPayment();
    if (!current)
        return;
    // A full copy, so that neither the dialog nor the lookup below depends on a pointer into
    // readPayments.
    const Payment payment = *current;
    bool written = false;
    const bool ran = widgets::guard(this, QStringLiteral("Pagesa nuk u stornua"), [&] {
        // The invoice's last activity becomes the earliest date the dialog accepts, so a reversal
        // cannot be dated before a movement that the books already hold for it.
        const PaymentSummary summary = repository.paymentSummary(payment.invoiceId);
        PaymentReversalDialog dialog(repository, payment, summary.lastActivity, this);
        written = dialog.exec() == QDialog::Accepted; // accepted once reversed
    });
    if (written || !ran)
        refresh();
}
