/*
 * Fills, checks and posts one register entry at a time. readEntry collects from the repository
 * what a kind needs, and applyEntry then puts it into the widgets, so a failed read leaves the
 * form as it was. Kinds that settle invoices keep their amounts in allocationModel, with summaries
 * beside it; the others use the split table or the counter account, and transaction() turns them
 * into the request that record posts and preview shows. filling mutes the change handlers while
 * code fills widgets, changed notes the user's edits, and lastKind and lastParty hold the choices
 * to return to.
 */
#include "ui/money/cash_register.h"

// The register's entry form: what each kind of entry reads and asks, and its recording.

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

// ---- The entry form ----

EntryRead CashRegister::readEntry(int kind, const QString &account) const
{
    EntryRead read;
    auto shownAs = [](const QString &code, const QString &name) { return code + QLatin1Char(' ') + name; };
    if (settles(kind)) {
        read.invoices = repository.payableInvoices(directionOf(kind));
        QSet<QString> known;
        for (const PayableInvoice &invoice : read.invoices) {
            // The first invoice met supplies the shown name, and later ones with the same key add
            // nothing: keys A, B, A give two parties. fillInvoices compares partyKey with the
            // chosen item's data, so both places must build the key alike.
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

// Expects k to be the kind now chosen, because fillInvoices and updateStatus ask kind()
// themselves. The order matters: splitCodes must be set before addSplit reads it, the party must
// be unchosen before fillInvoices filters by it, and updateStatus comes last because it sums what
// the earlier steps left in the tables.
void CashRegister::applyEntry(int k, const EntryRead &read)
{
    filling = true;
    reference->clear();
    amountEdit->clear();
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
    party->setEditable(k > ReceiveInvoices);
    for (const auto &[text, key] : read.parties)
        party->addItem(text, key);
    // A combo box selects the first item added to it while empty. Index -1 undoes that, so a
    // settling entry starts with the invoices of every party, and lastParty below gets the same
    // value.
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
    // Each filling of the form starts a new id. transaction() sends it with the request, so a
    // preview and a recording of the same entry, or a second try after a failure, carry the same
    // id, while the next entry gets another.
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
            // summaries and the lines are filled together, so record finds an entry here for each
            // line. An invoice left out by either test above is missing from both.
            summaries[invoice.invoice.id] = invoice.payments;
            lines.push_back({invoice.invoice.id, invoice.invoice.number, invoice.payments.outstanding,
                             QStringLiteral("0.00")});
        }
    }
    allocationModel->reset(std::move(lines));
}

// Typed text does not become a new list item, so an unknown account stays plain text that
// transaction() refuses. The change signal is connected only after the items and the first choice
// are in, so filling the box does not call markChanged.
void CashRegister::addSplit()
{
    const int at = splitTable->rowCount();
    splitTable->insertRow(at);
    auto *accounts = new QComboBox;
    accounts->setEditable(true);
    accounts->setInsertPolicy(QComboBox::NoInsert);
    for (const auto &[text, code] : splitCodes)
        accounts->addItem(text, code);
    if (accounts->count() > 0)
        accounts->setCurrentIndex(0);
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

// Adds up the allocated or split amounts and shows what the entry's amount leaves over. An amount
// of 100.00 with rows of 60.00 and 30.00 leaves 10.00; rows of 60.00 and 50.00 leave -10.00. When
// a text cannot be read as an amount, the error message takes the place of the figures.
void CashRegister::updateStatus()
{
    try {
        std::vector<QString> texts;
        if (settles(kind())) {
            for (const AllocationModel::Line &line : allocationModel->rows())
                texts.push_back(line.allocated);
        } else {
            // Transfers and openings come here too. applyEntry leaves them no split rows, so their
            // sum is 0 and the whole amount shows as remaining.
            for (int i = 0; i < splitTable->rowCount(); ++i)
                if (const QTableWidgetItem *cell = splitTable->item(i, 2))
                    texts.push_back(cell->text());
        }
        qint64 sum = 0;
        for (const QString &text : texts)
            sum = accounting::checkedAdd(sum, cellAmount(text, QStringLiteral("Shumë e pavlefshme në ndarje.")));
        const qint64 total = amountEdit->text().trimmed().isEmpty() ? 0 : amount(amountEdit, true);
        status->setText(QStringLiteral("Alokuar  ") + amountText(sum) + QStringLiteral(" ALL     Mbetur  ")
                        + amountText(signedAdd(total, -sum)) + QStringLiteral(" ALL"));
    } catch (const std::exception &error) {
        status->setText(QString::fromUtf8(error.what()));
    }
}

// New rows replace the old allocations, hence the question, which appears only when some line
// differs from the exact text 0.00 that fillInvoices gives it. lastParty moves on only after the
// new rows are in, so a refusal or a failed read can return to the party whose rows are still
// shown.
void CashRegister::partyChanged()
{
    if (filling)
        return;
    if (settles(kind())) {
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
    lastParty = party->currentIndex();
    changed = true;
    updateStatus();
}

// lastKind keeps the old kind until the user agrees to discard and the read for the new one
// succeeds. Up to then the form still holds the old kind's entry, so restoring the choice is
// enough to bring the two back in line.
void CashRegister::kindChanged()
{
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
    // Indexed by the kind's number, so the order must follow the kind constants. The two empty
    // names belong to the kinds that settle invoices, which record and preview keep away from this
    // method.
    static const char *const kinds[] = {"", "", "transfer", "expense", "income", "opening"};
    const int k = kind();
    CashTransaction request;
    request.id = entryId;
    request.kind = QString::fromLatin1(kinds[k]);
    request.account = accountChoice->currentData().toString();
    request.destination = counter->currentData().toString();
    request.reference = reference->text();
    request.party = party->currentText();
    request.date = date->date();
    request.amount = amount(amountEdit, k == Opening);
    if (splits(k)) {
        for (int i = 0; i < splitTable->rowCount(); ++i) {
            const auto *accounts = qobject_cast<const QComboBox *>(splitTable->cellWidget(i, 0));
            // In an editable box the current index can stay on an old item while other text is
            // typed, so the account is looked up by the visible text. A text that matches no item,
            // or a missing box, gives -1 and stops the entry.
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
    // Taking the focus out of the table makes an open cell editor commit its text, so the amounts
    // read below include the one still being typed. preview does the same with its own button.
    saveButton->setFocus();
    try {
        const int k = kind();
        if (settles(k)) {
            const qint64 total = amount(amountEdit, false);
            std::vector<SettlementAllocation> allocations;
            qint64 allocated = 0;
            for (const AllocationModel::Line &line : allocationModel->rows()) {
                const qint64 value = cellAmount(line.allocated, QStringLiteral("Kontrolloni shumat e alokuara."));
                if (value == 0)
                    continue;
                allocations.push_back({line.invoiceId, value, summaries[line.invoiceId].movements});
                allocated = accounting::checkedAdd(allocated, value);
            }
            // The amount must be spread in full: 150.00 is accepted with lines of 100.00 and
            // 50.00, and refused with lines of 100.00 and 40.00.
            if (total != allocated)
                throw std::invalid_argument("Alokoni të gjithë shumën në fatura.");
            repository.recordAllocatedSettlement(allocations, accountChoice->currentData().toString(), date->date(),
                                                 reference->text(), directionOf(k));
        } else {
            repository.postCashTransaction(transaction());
        }
    } catch (const std::exception &error) {
        // Returning before resetEntry keeps the texts, the allocations and the id, so the user can
        // correct the entry and try again.
        failure(&dialog, error);
        return;
    }
    resetEntry();
    reload();
    details->setText(QStringLiteral("Veprimi u regjistrua."));
}

// Starts from the same transaction() request that record posts, and cashPosting supplies the
// journal lines to show. An unlisted account or an unreadable split amount is therefore reported
// here in the same way, before a window opens.
void CashRegister::preview()
{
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


} // namespace cashregister
