/*
 * Connects the invoice editor with the dialogs that act on the invoice it shows. The shared state
 * is the member `draft`: its status decides whether an action may start, and its id is what the
 * store is asked about. Actions that need a stored invoice save first and stop when saving fails.
 * Picking a party or an item only fills the editor, whereas an accepted dialog that changed the
 * books is followed by a reload or a refresh of the displayed state. The work runs inside
 * widgets::guard, with a title naming what could not be done.
 */
#include "ui/invoices/main_window.h"

// The editor's actions that open another window over it: posting, reversal, printing, the item
// catalogue, the party registers, the payments register, the goods and returns of the shown
// invoice, the supporting documents and the fiscal references.

#include "accounting/invoice.h"
#include "accounting/journal.h"
#include "ui/invoices/evidence_dialog.h"
#include "ui/invoices/external_invoice_dialog.h"
#include "ui/invoices/invoice_model.h"
#include "ui/parties/item_catalogue.h"
#include "ui/ledger/ledger_dialog.h"
#include "ui/money/payment_dialog.h"
#include "ui/kit/report_view.h"
#include "ui/reports/report_windows.h"
#include "ui/parties/party_register.h"
#include "ui/kit/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <stdexcept>

// The status is tested before save(), so an invoice that is no longer a draft is not saved again.
// Posting then works on the saved draft; when save() gives false no dialog opens.
void MainWindow::postCurrent()
{
    if (draft.status != invoicestatus::draft || !save())
        return;
    // The flag lives outside the guarded block so that the reload happens after it, under its own
    // title, and a display error is not reported as a failed posting.
    bool posted = false;
    widgets::guard(this, QStringLiteral("Fatura nuk u kontabilizua"), [&] {
        PostingDialog dialog(*repository, draft, this);
        posted = dialog.exec() == QDialog::Accepted; // accepted once posted
    });
    if (posted)
        reloadShown();
}

// Reversal starts from the journal entry of the invoice, not from the invoice itself. `posting` is
// declared before the dialog that receives the entry and therefore outlives it.
void MainWindow::reverseCurrent()
{
    if (draft.status != invoicestatus::posted)
        return;
    bool reversed = false;
    widgets::guard(this, QStringLiteral("Fatura nuk u stornua"), [&] {
        const std::optional<JournalEntry> posting = repository->invoicePosting(draft.id);
        // Without a journal entry there is nothing to reverse: the method ends quietly, `reversed`
        // stays false and nothing is reloaded.
        if (!posting)
            return;
        ReversalDialog dialog(*repository, *posting, this);
        reversed = dialog.exec() == QDialog::Accepted; // accepted once reversed
    });
    if (reversed)
        reloadShown();
}

void MainWindow::printInvoice()
{
    widgets::guard(this, QStringLiteral("Fatura nuk u hap"), [this] {
        // A draft is saved before printing so that the printed data includes the current edits;
        // other states go straight to the print view.
        if (draft.status == invoicestatus::draft && !save())
            return;
        const CompanyProfile profile = repository->companyProfile();
        showInvoicePrint(draft, profile, this);
    });
}

// Once the store has committed, a failure to show the result is a failure to open the
// invoice, not of the act: the books are as the store left them.
void MainWindow::reloadShown()
{
    widgets::guard(this, QStringLiteral("Fatura nuk u hap"), [this] {
        display(repository->load(draft.id));
        refreshDrafts();
    });
}

// With `pick` false this only shows the register and ignores the selection. With `pick` true the
// chosen party is copied into the editor's fields, which is allowed for a draft alone. The draft
// is not saved here.
void MainWindow::openParty(bool pick, bool customers)
{
    widgets::guard(this, customers ? QStringLiteral("Klientët nuk u hapën") : QStringLiteral("Furnitorët nuk u hapën"),
                   [&] {
                       if (pick && draft.status != invoicestatus::draft)
                           return;
                       SupplierDialog dialog(*repository, pick, this, customers);
                       // `chosen` is tested as well as the result, because an accepted dialog may
                       // have no party to give and it is dereferenced next.
                       if (dialog.exec() != QDialog::Accepted || !pick || !dialog.chosen)
                           return;
                       const Supplier &party = *dialog.chosen;
                       supplier->setText(party.name);
                       nipt->setText(party.nipt);
                       // The separator appears only between two non-empty parts: a street and a
                       // city are joined by ", ", while a city alone stands without a leading
                       // comma.
                       const QString comma = !party.address.isEmpty() && !party.city.isEmpty()
                                                 ? QStringLiteral(", ")
                                                 : QString();
                       address->setText(party.address + comma + party.city);
                       // The due date counts from the date in the editor, not from today: 10 March
                       // with 30 payment days gives 9 April.
                       dueDate->setDate(date->date().addDays(party.paymentDays));
                   });
}

// As with the parties, `pick` false only shows the catalogue. Otherwise the chosen item becomes a
// new last line and the cursor is placed in its quantity cell.
void MainWindow::openItems(bool pick)
{
    widgets::guard(this, QStringLiteral("Artikujt nuk u hapën"), [&] {
        if (pick && draft.status != invoicestatus::draft)
            return;
        // Tested before the catalogue opens, so the user does not choose an item that has no room.
        // At 999 rows one more is accepted; at 1000 the warning appears.
        if (pick && model->rowCount() >= 1000) {
            widgets::warn(this, QStringLiteral("Fatura është plot"),
                          QStringLiteral("Lejohen deri në 1000 rreshta për faturë."));
            return;
        }
        // Decides between sale and purchase price, both for the dialog and for the line below; it
        // is false when the catalogue is merely shown.
        const bool sale = pick && draft.direction == InvoiceDirection::Sale;
        ItemDialog dialog(*repository, pick, this, sale);
        if (dialog.exec() != QDialog::Accepted || !pick || !dialog.chosen)
            return;
        const Item &item = *dialog.chosen;
        // The values are given by position and must follow the field order of InvoiceLine.
        // Quantities are held in thousandths, so 1000 is a starting quantity of 1.000. The item's
        // id and kind go along because the stock button and the returns later recognise products
        // by them.
        const accounting::InvoiceLine line{item.code.toStdString(),
                                           item.name.toStdString(),
                                           item.unit.toStdString(),
                                           1000,
                                           sale ? item.salePrice : item.purchasePrice,
                                           0,
                                           item.vat,
                                           item.id.toStdString(),
                                           item.kind.toStdString()};
        // A line the model refused must not move the cursor, since the last row would then be an
        // older line.
        if (!model->appendLine(line))
            return;
        activateWindow();
        // The appended line is the last row: with five rows its index is 4. Column 3 holds the
        // quantity, and the cell is opened for editing so that the user can type over the default
        // at once.
        const QModelIndex quantity = model->index(model->rowCount() - 1, 3);
        table->setCurrentIndex(quantity);
        table->scrollTo(quantity);
        table->setFocus();
        table->edit(quantity);
    });
}

// `invoiceId` and `direction` only steer the dialog. What is reloaded afterwards is the invoice in
// the editor, which need not be the same one.
void MainWindow::openPayments(const QString &invoiceId, InvoiceDirection direction)
{
    widgets::guard(this, QStringLiteral("Pagesat nuk u hapën"), [&] {
        {
            PaymentsDialog dialog(*repository, invoiceId, this, direction);
            dialog.exec();
        }
        // A draft's unsaved edits stay; a posted invoice shows its new payment state.
        if (!draft.id.isEmpty() && draft.status != invoicestatus::draft)
            display(repository->load(draft.id));
        refreshDrafts();
    });
}

namespace {

// Builds an empty read-only table with as many columns as headers. It has no parent yet; the
// layout it is added to provides one.
QTableWidget *plainTable(const QStringList &headers)
{
    auto *table = new QTableWidget(0, int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows high enough for the quantity field in a cell to show its text whole.
    table->verticalHeader()->setDefaultSectionSize(48);
    return table;
}

// Appends one row and fills it from the left. Fewer cells than columns leave the rest empty, which
// handleReturn uses to put an input field in the last column.
void addCells(QTableWidget *table, const QStringList &cells)
{
    // Taken before the insertion, the old row count is the index of the new row.
    const int row = table->rowCount();
    table->insertRow(row);
    for (int column = 0; column < cells.size(); ++column)
        table->setItem(row, column, new QTableWidgetItem(cells[column]));
}

// The goods dialog's three modes, fixed when it opens.
struct GoodsMode {
    QString title;
    QString note;
    QString confirm;
};

// Reversal takes precedence, so `sale` matters only when goods are about to move for the first
// time or again after a reversal.
GoodsMode goodsMode(bool reversal, bool sale)
{
    if (reversal)
        return {QStringLiteral("Storno lëvizjen e stokut"),
                QStringLiteral("Stornimi shton lëvizje të kundërta dhe ruan origjinalin."),
                QStringLiteral("Storno stokun")};
    if (sale)
        return {QStringLiteral("Dërgo mallrat"),
                QStringLiteral("Dërgohen të gjithë produktet e faturës. Kostoja e tyre kalon në librin e madh."),
                QStringLiteral("Regjistro daljen")};
    return {QStringLiteral("Prano mallrat"),
            QStringLiteral("Pranohen të gjithë produktet e faturës me vlerën e kontabilizuar në 1300 Inventari."),
            QStringLiteral("Regjistro hyrjen")};
}

} // namespace

// One dialog serves both ways: an active movement is reversed, and without one the goods are
// delivered or received in a chosen warehouse. Only posted invoices get here.
void MainWindow::handleInvoiceStock()
{
    if (draft.status != invoicestatus::posted)
        return;
    const QString opening = QStringLiteral("Stoku nuk u hap");
    widgets::guard(this, opening, [&] {
        // The same test as in documentState, so that the dialog's mode agrees with the text on the
        // button. The events are read afresh and the first active one is copied, as the loop's
        // list is gone after it.
        std::optional<InvoiceStockEvent> active;
        for (const InvoiceStockEvent &event : repository->invoiceStockEvents(draft.id))
            if (event.reversalOf.isEmpty() && !event.reversed) {
                active = event;
                break;
            }
        const std::vector<Warehouse> stores = repository->warehouses();
        // Warehouses are needed only for a new movement; a reversal goes ahead without one. Past
        // this point the combo box, when it is created, has at least one entry.
        if (!active && stores.empty()) {
            widgets::warn(this, QStringLiteral("Magazina mungon"), QStringLiteral("Shtoni një magazinë te Inventari."),
                          QMessageBox::Information);
            return;
        }

        const GoodsMode mode = goodsMode(active.has_value(), draft.direction == InvoiceDirection::Sale);
        QDialog dialog(this);
        dialog.setWindowTitle(mode.title);
        dialog.resize(600, 290);
        auto *form = new QFormLayout(&dialog);
        // Stays null for a reversal, where the warehouse is fixed by the movement and shown as a
        // label. The click handler below uses it only in the other case.
        QComboBox *warehouse = nullptr;
        if (active) {
            form->addRow(QStringLiteral("Magazina"), widgets::label(active->warehouseName, ""));
        } else {
            warehouse = new QComboBox;
            warehouse->setObjectName(QStringLiteral("invoiceStockWarehouse"));
            widgets::boundedChoice(warehouse, 30);
            // The user sees code and name, while the id travels as item data and is what
            // fulfillInvoice receives.
            for (const Warehouse &store : stores)
                warehouse->addItem(store.code + QStringLiteral(" · ") + store.name, store.id);
            form->addRow(QStringLiteral("Magazina"), warehouse);
        }
        auto *closed = new widgets::ClosedBooks(*repository, &dialog);
        QDateEdit *date = widgets::todayInput();
        form->addRow(QStringLiteral("Data"), closed->underDate(date));
        QLabel *note = widgets::label(mode.note, "");
        note->setWordWrap(true);
        form->addRow(note);
        QPushButton *confirm = widgets::button(mode.confirm, "confirmInvoiceStock");
        form->addRow(confirm);
        closed->keep(confirm, date);
        widgets::keepLayoutHeight(&dialog);

        connect(confirm, &QPushButton::clicked, &dialog, [&] {
            widgets::commit(&dialog, QStringLiteral("Veprimi nuk u regjistrua"), [&] {
                if (active)
                    repository->reverseInvoiceStock(active->id, date->date());
                else
                    repository->fulfillInvoice(draft.id, warehouse->currentData().toString(), date->date());
            });
        });
        // The invoice itself is not loaded again; recomputing its displayed state is enough to
        // switch the stock button and its tooltip.
        if (dialog.exec() == QDialog::Accepted)
            updateDocumentState();
    });
}

// Lists the earlier credit notes and offers an input field for each product line with something
// left to return. On confirmation the fields are read in full before the store is called once with
// all the quantities.
void MainWindow::handleReturn()
{
    const QString opening = QStringLiteral("Kthimet nuk u hapën");
    widgets::guard(this, opening, [&] {
        const std::vector<InvoiceReturn> earlier = repository->invoiceReturns(draft.id);
        const std::vector<long long> returned = repository->returnedQuantities(draft.id);
        // returned[at] below is read by the invoice line's index, so a shorter list would be read
        // past its end. The check stops the dialog from opening in that case.
        if (returned.size() < draft.lines.size())
            throw std::runtime_error("Mungojnë sasitë e kthyera të disa rreshtave të faturës.");

        QDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("Veltora - Kthime dhe nota krediti"));
        dialog.resize(910, 680);
        auto *layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(24, 22, 24, 22);
        layout->setSpacing(14);
        layout->addWidget(widgets::label(QStringLiteral("Kthimet / ") + draft.number, "title"));
        QLabel *note = widgets::label(
            QStringLiteral("Kthimi përdor magazinën origjinale. Krediti zbritet nga shuma e papaguar."), "muted");
        note->setWordWrap(true);
        layout->addWidget(note);

        QTableWidget *credits = plainTable({QStringLiteral("Nota"), QStringLiteral("Data"),
                                            QStringLiteral("Krediti / ALL"), QStringLiteral("Arsyeja")});
        // The credit shown is net plus tax: 1000 and 200 in the stored unit appear as the amount
        // for 1200.
        for (const InvoiceReturn &credit : earlier)
            addCells(credits, {credit.number, credit.date.toString(QStringLiteral("dd.MM.yyyy")),
                               widgets::money(accounting::checkedAdd(credit.net, credit.tax)), credit.reason});
        widgets::keepRows(credits, 1);
        widgets::keepColumns(credits);
        layout->addWidget(credits, 1);

        QTableWidget *lines = plainTable({QStringLiteral("Produkti"), QStringLiteral("Njësia"),
                                          QStringLiteral("Mbetur për kthim"), QStringLiteral("Sasia e kthimit")});
        // The line's position in the invoice and its quantity field, in table order.
        std::vector<std::pair<int, QLineEdit *>> fields;
        // Walks the invoice lines and the returned quantities side by side. A line of 5000 with
        // 2000 returned has 3000 left and is shown as 3.000; services and fully returned lines are
        // skipped.
        for (std::size_t at = 0; at < draft.lines.size(); ++at) {
            const accounting::InvoiceLine &line = draft.lines[at];
            const long long left = line.quantity - returned[at];
            if (line.itemKind != "Produkt" || left <= 0)
                continue;
            addCells(lines, {QString::fromStdString(line.description), QString::fromStdString(line.unit),
                             QString::fromStdString(accounting::decimal(left, 3))});
            // Three cells were filled above, so column 3 is free for the field. setCellWidget
            // passes ownership to the table, and the pointer kept in `fields` is valid while the
            // dialog exists.
            auto *quantity = new QLineEdit;
            quantity->setObjectName(QStringLiteral("returnQuantity"));
            quantity->setPlaceholderText(QStringLiteral("0.000"));
            widgets::numberInput(quantity, {3, 100000000});
            lines->setCellWidget(lines->rowCount() - 1, 3, quantity);
            fields.emplace_back(int(at), quantity);
        }
        // Between one and three rows are kept in view: 0 lines give 1, 2 give 2 and 7 give 3.
        widgets::keepRows(lines, std::min(3, std::max(1, lines->rowCount())));
        widgets::keepColumns(lines);
        layout->addWidget(lines, 2);

        auto *closed = new widgets::ClosedBooks(*repository, &dialog);
        auto *form = new QFormLayout;
        QDateEdit *date = widgets::todayInput();
        auto *reason = new QLineEdit;
        reason->setObjectName(QStringLiteral("returnReason"));
        reason->setMaxLength(250);
        form->addRow(QStringLiteral("Data"), closed->underDate(date));
        form->addRow(QStringLiteral("Arsyeja"), reason);
        layout->addLayout(form, 0);

        auto *footer = new QHBoxLayout;
        footer->addStretch();
        QPushButton *confirm = widgets::button(QStringLiteral("Regjistro kthimin"), "confirmReturn");
        // `listed` is copied at this moment, so the loop that fills `fields` must already have
        // run. It is false when no line has anything left to return.
        closed->keep(confirm, date, [listed = !fields.empty()] { return listed; });
        QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "");
        footer->addWidget(confirm);
        footer->addWidget(close);
        layout->addLayout(footer);
        widgets::keepLayoutHeight(&dialog);
        connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);

        connect(confirm, &QPushButton::clicked, &dialog, [&] {
            widgets::commit(&dialog, QStringLiteral("Kthimi nuk u regjistrua"), [&] {
                // Blank fields and zeros are left out, and a faulty entry throws with the line's
                // description in front. Because the store is called after the loop, one faulty
                // field means that none of the quantities is recorded. With nothing entered,
                // recordReturn receives an empty list.
                std::vector<ReturnLine> wanted;
                for (const auto &[position, field] : fields) {
                    const widgets::TypedNumber quantity = widgets::readNumber(field);
                    if (quantity.blank())
                        continue;
                    if (!quantity.value)
                        throw std::invalid_argument(
                            (QString::fromStdString(draft.lines[std::size_t(position)].description)
                             + QStringLiteral(": ") + quantity.fault)
                                .toStdString());
                    if (*quantity.value > 0)
                        wanted.push_back({position, *quantity.value});
                }
                repository->recordReturn(draft.id, date->date(), reason->text(), wanted);
            });
        });
        // A credit changes what is still owed, so the list of invoices is refreshed along with the
        // displayed state.
        if (dialog.exec() == QDialog::Accepted) {
            updateDocumentState();
            refreshDrafts();
        }
    });
}

void MainWindow::openEvidence()
{
    widgets::guard(this, QStringLiteral("Dokumentet"), [this] {
        // Evidence is attached by invoice id, which a new invoice lacks until it is saved. Unsaved
        // edits are stored first too, and the id is read only after save() has succeeded.
        if ((draft.id.isEmpty() || dirty) && !save())
            return;
        showEvidence(*repository, EvidenceTarget{QStringLiteral("invoice"), draft.id}, this);
    });
}

void MainWindow::editExternalReferences()
{
    widgets::guard(this, QStringLiteral("Referencat"), [this] {
        number->setFocus(); // commits an open cell editor
        // The dialog works on a copy that includes the current field contents, so cancelling it
        // leaves `draft` untouched.
        InvoiceDraft edited = editedDraft();
        if (!editExternalInvoiceReferences(*repository, edited, this))
            return;
        // Only the references go back into `draft`; the change is then marked as unsaved and
        // reaches the store with the next save.
        copyExternalReferences(edited, draft);
        markDirty();
    });
}

// Looks up the register entry behind the party typed on the invoice. The invoice holds only text
// here, so the entry has to be found by tax number or name.
void MainWindow::editPartyContact()
{
    widgets::guard(this, QStringLiteral("Kontakti"), [this] {
        const bool customers = draft.direction == InvoiceDirection::Sale;
        const QString taxId = nipt->text().trimmed();
        const QString name = supplier->text().simplified();
        QString match;
        int matches = 0;
        for (const Supplier &party : repository->suppliers(QString(), customers)) {
            // A tax number, when present, decides alone, even if the name would match another
            // party. Without one the names are compared, ignoring case and extra spaces: "  Alfa
            // SHPK " equals "alfa shpk".
            const bool same = taxId.isEmpty()
                                  ? party.name.simplified().compare(name, Qt::CaseInsensitive) == 0
                                  : party.nipt.trimmed().compare(taxId, Qt::CaseInsensitive) == 0;
            if (same) {
                match = party.id;
                ++matches;
            }
        }
        SupplierDialog dialog(*repository, false, this, customers);
        // Only a unique match is opened for editing. With none, or with two parties of the same
        // name, guessing could change the wrong one, so the register opens without a preselected
        // party.
        if (matches == 1)
            dialog.editSupplier(match);
        dialog.exec();
    });
}
