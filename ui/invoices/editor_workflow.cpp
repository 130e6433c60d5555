/*
 * Moves an invoice between the repository and the form. display fills the widgets from an invoice
 * and keeps it in draft; editedDraft lays the widgets' contents over a copy of draft, and save
 * stores that copy and makes it the new draft. The methods here that replace the shown invoice ask
 * mayDiscard first and then call display. Three members carry the state between calls: dirty marks
 * unsaved edits, loading silences change signals while the form is filled, and duplicateDecision
 * keeps the user's answer about duplicates until the next save or display.
 */
#include "ui/invoices/main_window.h"

// The invoice editor's workflow and state: showing an invoice, reading the edits back,
// saving, asking before edits are lost, and what the editor offers for the invoice's state.

#include "accounting/invoice.h"
#include "ui/invoices/document_state.h"
#include "ui/invoices/external_invoice_dialog.h"
#include "ui/invoices/invoice_model.h"
#include "ui/invoices/main_window_parts.h"
#include "ui/kit/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTextEdit>

namespace {

bool isSale(const InvoiceDraft &invoice)
{
    return invoice.direction == InvoiceDirection::Sale;
}

// Fields other than the direction keep the defaults of InvoiceDraft.
InvoiceDraft newDraft(InvoiceDirection direction)
{
    InvoiceDraft invoice;
    invoice.direction = direction;
    return invoice;
}

QString directionTitle(bool sale)
{
    return sale ? QStringLiteral("Veltora — Faturë shitjeje") : QStringLiteral("Veltora — Faturë blerjeje");
}

// The gate for changes: markDirty, save and addLine do nothing for an invoice with another status.
bool isDraft(const InvoiceDraft &invoice)
{
    return invoice.status == invoicestatus::draft;
}

// Accepts null because one button is looked up by name. An empty text keeps the button's present
// caption, while an empty tooltip does clear the old one.
void apply(QPushButton *button, const ButtonState &shown)
{
    if (!button)
        return;
    button->setVisible(shown.visible);
    button->setEnabled(shown.enabled);
    if (!shown.text.isEmpty())
        button->setText(shown.text);
    button->setToolTip(shown.toolTip);
}

} // namespace

// Callers must have settled unsaved edits beforehand, as the fields are overwritten without a
// question.
void MainWindow::display(const InvoiceDraft &invoice)
{
    // Lines the model would refuse are refused before anything is shown, so a failed
    // display leaves the previous invoice and its change tracking intact.
    accounting::calculate(invoice.lines);

    // A refused cell edit belonged to the invoice being replaced and must not block the first save
    // of this one.
    static_cast<mainwindow::LineDelegate *>(table->itemDelegate())->lastEditAccepted = true;
    // The setters below fire the same signals as typing; with loading set, markDirty ignores them.
    // It has to be reset on failure too, or later edits would go unnoticed, hence the catch that
    // rethrows.
    loading = true;
    try {
        pages->setCurrentIndex(0);
        if (auto *homeNav = findChild<QPushButton *>(QStringLiteral("homeNav")))
            homeNav->setChecked(false);
        draft = invoice;
        duplicateDecision = InvoiceDuplicateDecision();
        number->setText(invoice.number);
        supplier->setText(invoice.supplier);
        nipt->setText(invoice.nipt);
        address->setText(invoice.address);
        date->setDate(invoice.date);
        dueDate->setDate(invoice.dueDate);
        // A payment text from elsewhere (an import) stays shown and saved as it is.
        while (payment->count() > mainwindow::paymentMethods().size())
            payment->removeItem(payment->count() - 1);
        // An empty payment is shown as a bank transfer, so editedDraft returns that text at the
        // next save. The box holds three entries at this point; an imported text becomes a fourth,
        // which the loop above removes when the next invoice is shown.
        const QString method = invoice.payment.isEmpty() ? mainwindow::bankTransfer() : invoice.payment;
        if (payment->findText(method) < 0)
            payment->addItem(method);
        payment->setCurrentText(method);
        notes->setPlainText(invoice.notes);
        model->replace(invoice.lines);
    } catch (...) {
        loading = false;
        throw;
    }
    dirty = false;
    loading = false;
    updateDocumentState();
    showTitle(directionTitle(isSale(draft)));
}

// Starts from draft so that what the form does not show, such as id, direction and status, is
// carried along. Text in a cell editor that is still open is not included; save and
// checkDuplicates move the focus first to commit it.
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

void MainWindow::markDirty()
{
    if (loading || !isDraft(draft))
        return;
    dirty = true;
    state->setText(QStringLiteral("Ndryshime të paruajtura"));
}

// Works from the model's lines, so unsaved edits count. If calculate throws, no label has been
// touched yet and the former figures stay.
void MainWindow::refreshTotals()
{
    const accounting::Totals sums = accounting::calculate(model->lines);
    gross->setText(widgets::money(sums.gross));
    discount->setText(widgets::money(sums.discount));
    vat->setText(widgets::money(sums.vat));
    total->setText(widgets::money(sums.total));
    lineCount->setText(QStringLiteral("%1 artikuj").arg(model->rowCount()));
}

// The list wrapper is made on first use, which is why openListItem checks it for null. The list
// shows invoices of the direction now in draft.
void MainWindow::refreshDrafts()
{
    if (!draftList)
        draftList = std::make_unique<mainwindow::DraftList>(drafts);
    draftList->refresh(*repository, draft.direction);
}

void MainWindow::showDirection()
{
    const bool sale = isSale(draft);
    if (auto *widget = findChild<QPushButton *>(QStringLiteral("purchaseNav")))
        widget->setChecked(!sale);
    if (auto *widget = findChild<QPushButton *>(QStringLiteral("salesNav")))
        widget->setChecked(sale);
    showTitle(directionTitle(sale));
}

// Applies what documentState decides from the invoice and its related records; rules about what is
// allowed belong there, not here. For an unposted invoice the records are passed empty.
void MainWindow::updateDocumentState()
{
    // Only a posted invoice has payments, stock and returns to show: each is read once.
    PaymentSummary payments;
    std::vector<InvoiceStockEvent> stockEvents;
    std::vector<InvoiceReturn> returns;
    if (draft.status == invoicestatus::posted) {
        payments = repository->paymentSummary(draft.id);
        stockEvents = repository->invoiceStockEvents(draft.id);
        returns = repository->invoiceReturns(draft.id);
    }
    const DocumentState shown = documentState(draft, payments, stockEvents, returns);

    // Text fields become read-only and not disabled, so their contents can still be selected and
    // copied.
    model->readOnly = !shown.editable;
    for (QLineEdit *edit : {number, supplier, nipt, address})
        edit->setReadOnly(!shown.editable);
    notes->setReadOnly(!shown.editable);
    for (QWidget *widget : std::initializer_list<QWidget *>{date, dueDate, payment})
        widget->setEnabled(shown.editable);
    for (const char *name : {"chooseSupplier", "chooseItem", "addLine", "removeLine"})
        if (auto *widget = findChild<QPushButton *>(QString::fromUtf8(name)))
            widget->setEnabled(shown.editable);
    apply(saveButton, shown.save);
    apply(postButton, shown.post);
    apply(reverseButton, shown.reverse);
    apply(paymentsButton, shown.payments);
    apply(stockButton, shown.stock);
    apply(findChild<QPushButton *>(QStringLiteral("invoiceReturns")), shown.returns);

    const bool sale = isSale(draft);
    if (auto *widget = findChild<QPushButton *>(QStringLiteral("purchaseNav")))
        widget->setChecked(!sale);
    if (auto *widget = findChild<QPushButton *>(QStringLiteral("salesNav")))
        widget->setChecked(sale);
    // The names must match those given in buildEditorPage: a label that is not found is skipped
    // without a message.
    const std::pair<const char *, QString> captions[] = {
        {"invoiceTitle", shown.title},
        {"invoiceBreadcrumb", shown.breadcrumb},
        {"invoiceSubtitle", shown.subtitle},
        {"invoicePartyLabel", shown.partyLabel},
        {"invoicePostingHint", shown.hint},
    };
    for (const auto &[name, text] : captions)
        if (auto *widget = findChild<QLabel *>(QString::fromUtf8(name)))
            widget->setText(text);
    number->setPlaceholderText(shown.numberPlaceholder);
    supplier->setPlaceholderText(shown.partyPlaceholder);
    nipt->setPlaceholderText(shown.niptPlaceholder);
    if (auto *widget = findChild<QPushButton *>(QStringLiteral("chooseSupplier")))
        widget->setText(shown.chooseParty);
    state->setText(shown.state);
}

// True means that nothing stands in the way of leaving the invoice: it was stored, or it is no
// draft and has nothing to store. mayDiscard passes this result on.
bool MainWindow::save()
{
    if (!isDraft(draft))
        return true;
    // Taking the focus closes an open cell editor, and its text goes through setModelData before
    // the lines are read.
    number->setFocus();
    auto *delegate = static_cast<mainwindow::LineDelegate *>(table->itemDelegate());
    const bool accepted = delegate->lastEditAccepted;
    // Reset before the test, so a refused edit stops one save. The user has been warned, and a
    // second save stores the value the cell kept.
    delegate->lastEditAccepted = true;
    if (!accepted)
        return false;
    bool saved = false;
    widgets::guard(this, QStringLiteral("Drafti nuk u ruajt"), [&] {
        InvoiceDraft invoice = editedDraft();
        const InvoiceDuplicateCheck check = repository->checkInvoiceDuplicates(invoice);
        InvoiceDuplicateDecision decision = duplicateDecision;
        if (!check.candidates.empty()) {
            // Blocking duplicates are shown to the user, but whatever the answer, nothing is
            // stored.
            if (check.blocking()) {
                reviewInvoiceDuplicates(*repository, check, decision, this, true);
                return;
            }
            // A decision made earlier through checkDuplicates counts if the check still has the
            // same signature and the reason is not blank: a reason of two spaces is trimmed to
            // nothing and the question comes again.
            const bool decided = decision.signature == check.signature
                                 && !decision.reason.trimmed().isEmpty();
            if (!check.reviewed && !decided
                && !reviewInvoiceDuplicates(*repository, check, decision, this, true))
                return;
        }
        repository->save(invoice, decision);
        duplicateDecision = InvoiceDuplicateDecision();
        // Reached after the repository has accepted the invoice. If it throws, draft, dirty and
        // the decision are unchanged and the user can try again.
        draft = invoice;
        dirty = false;
        state->setText(QStringLiteral("Draft i ruajtur"));
        refreshDrafts();
        saved = true;
    });
    return saved;
}

bool MainWindow::mayDiscard()
{
    // Commits an open cell first, because that edit may be what makes the invoice dirty.
    number->setFocus();
    if (!dirty)
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Ndryshime të paruajtura"),
                    QStringLiteral("Dëshironi t'i ruani ndryshimet?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    box.setTextFormat(Qt::PlainText);
    const int answer = box.exec();
    // A save that fails or is refused returns false, so the caller stays with the invoice. Cancel,
    // or closing the box, does the same.
    if (answer == QMessageBox::Save)
        return save();
    return answer == QMessageBox::Discard;
}

void MainWindow::newInvoice()
{
    widgets::guard(this, QStringLiteral("Veltora"), [this] {
        if (!mayDiscard())
            return;
        display(newDraft(draft.direction));
        refreshDrafts();
    });
}

void MainWindow::startInvoice(InvoiceDirection direction)
{
    widgets::guard(this, QStringLiteral("Veltora"), [this, direction] {
        if (!mayDiscard())
            return;
        display(newDraft(direction));
        refreshDrafts();
        pages->setCurrentIndex(0);
    });
}

void MainWindow::switchInvoiceDirection(InvoiceDirection direction)
{
    widgets::guard(this, QStringLiteral("Veltora"), [this, direction] {
        pages->setCurrentIndex(0);
        if (auto *homeNav = findChild<QPushButton *>(QStringLiteral("homeNav")))
            homeNav->setChecked(false);
        // For the direction already shown, this just brings the editor page forward and keeps the
        // invoice with its edits.
        if (direction != draft.direction && mayDiscard()) {
            display(newDraft(direction));
            refreshDrafts();
        }
    });
    // Runs after a cancelled question as well: draft then still has the old direction, and the
    // navigation button just clicked goes back to match it.
    showDirection();
}

void MainWindow::openInvoiceById(const QString &id)
{
    if (id.isEmpty())
        return;
    widgets::guard(this, QStringLiteral("Fatura nuk u hap"), [this, &id] {
        if (!mayDiscard())
            return;
        // Loaded after the question, since answering it with Save may have changed the stored
        // invoice.
        display(repository->load(id));
        refreshDrafts();
    });
}

void MainWindow::openListItem(QListWidgetItem *item)
{
    // The id is copied out at once, as a save inside mayDiscard refreshes the list and the item
    // may not survive that.
    const QString id = item ? item->data(Qt::UserRole).toString() : QString();
    // Choosing the invoice already shown does not reload it, so its unsaved edits stay.
    if (id.isEmpty() || id == draft.id)
        return;
    widgets::guard(
        this, QStringLiteral("Gabim gjatë hapjes"),
        [this, &id] {
            if (!mayDiscard())
                return;
            display(repository->load(id));
        },
        QMessageBox::Critical);
    // The highlight names the invoice shown: the one opened, or after a cancelled question
    // or a failure the one still shown (none for an invoice not saved yet).
    if (draftList)
        draftList->highlight(draft.id);
    // Asking before leaving the shown invoice moved the focus to the editor; it belongs to
    // the list, so that the arrows go on through the invoices.
    drafts->setFocus(Qt::OtherFocusReason);
}

void MainWindow::checkDuplicates()
{
    widgets::guard(this, QStringLiteral("Dublikatat"), [this] {
        number->setFocus();
        // An earlier answer is dropped before the new check. What the user decides now stays in
        // duplicateDecision, and save accepts it while the signature is the same.
        duplicateDecision = InvoiceDuplicateDecision();
        const InvoiceDuplicateCheck check = repository->checkInvoiceDuplicates(editedDraft());
        reviewInvoiceDuplicates(*repository, check, duplicateDecision, this, isDraft(draft));
    });
}

void MainWindow::addLine()
{
    if (!isDraft(draft))
        return;
    model->append();
    // The last row, description column: with three lines after the append this is row 2. In an
    // empty table the row would be -1 and the index invalid.
    const QModelIndex cell = model->index(model->rowCount() - 1, 1);
    if (!cell.isValid())
        return;
    // The cell becomes current before it is edited, so that Tab goes on from the new line.
    table->setCurrentIndex(cell);
    table->setFocus();
    table->edit(cell);
}
