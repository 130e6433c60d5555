/*
 * Opens modal windows over the invoice editor and brings their outcome back into the form or the
 * draft. Each action runs its body inside widgets::guard under a title of its own. Picking a party
 * or an item changes the invoice, so it needs a draft that still has draft status, while browsing
 * the same registers does not. Attaching documents needs a stored invoice and therefore saves
 * first.
 */
#include "ui/main_window.h"

// The editor's actions that open another window over it: the item catalogue, the
// party registers, the supporting documents and the fiscal references.

#include "ui/evidence_dialog.h"
#include "ui/external_invoice_dialog.h"
#include "ui/invoice_model.h"
#include "ui/item_dialog.h"
#include "ui/supplier_dialog.h"
#include "ui/widgets.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>

void MainWindow::openParty(bool pick, bool customers)
{
    widgets::guard(this, customers ? QStringLiteral("Klientët nuk u hapën") : QStringLiteral("Furnitorët nuk u hapën"),
                   [&] {
                       // The status matters only when picking, because browsing leaves the form as
                       // it is.
                       if (pick && draft.status != invoicestatus::draft)
                           return;
                       SupplierDialog dialog(*repository, pick, this, customers);
                       if (dialog.exec() != QDialog::Accepted || !pick || !dialog.chosen)
                           return;
                       const Supplier &party = *dialog.chosen;
                       supplier->setText(party.name);
                       nipt->setText(party.nipt);
                       // The separator appears only between two filled parts: "Rruga A" and
                       // "Tirana" give "Rruga A, Tirana", and either one alone stands without a
                       // comma.
                       const QString comma = !party.address.isEmpty() && !party.city.isEmpty()
                                                 ? QStringLiteral(", ")
                                                 : QString();
                       address->setText(party.address + comma + party.city);
                       // The term counts from the invoice date now in the form, not from today: 1
                       // March with 30 payment days gives 31 March.
                       dueDate->setDate(date->date().addDays(party.paymentDays));
                   });
}

void MainWindow::openItems(bool pick)
{
    widgets::guard(this, QStringLiteral("Artikujt nuk u hapën"), [&] {
        if (pick && draft.status != invoicestatus::draft)
            return;
        // Checked before the dialog opens, so nobody chooses an item that has no room: 999 rows
        // still pass, 1000 do not.
        if (pick && model->rowCount() >= 1000) {
            widgets::warn(this, QStringLiteral("Fatura është plot"),
                          QStringLiteral("Lejohen deri në 1000 rreshta për faturë."));
            return;
        }
        // True only when picking for a sales invoice; it also decides below whether the line takes
        // the sale or the purchase price.
        const bool sale = pick && draft.direction == InvoiceDirection::Sale;
        ItemDialog dialog(*repository, pick, this, sale);
        if (dialog.exec() != QDialog::Accepted || !pick || !dialog.chosen)
            return;
        const Item &item = *dialog.chosen;
        const accounting::InvoiceLine line{item.code.toStdString(),
                                           item.name.toStdString(),
                                           item.unit.toStdString(),
                                           1000,
                                           sale ? item.salePrice : item.purchasePrice,
                                           0,
                                           item.vat,
                                           item.id.toStdString(),
                                           item.kind.toStdString()};
        // The model can refuse the line; the focus then stays where it was, as there is no new row
        // to edit.
        if (!model->appendLine(line))
            return;
        activateWindow();
        const QModelIndex quantity = model->index(model->rowCount() - 1, 3);
        table->setCurrentIndex(quantity);
        table->scrollTo(quantity);
        table->setFocus();
        table->edit(quantity);
    });
}

void MainWindow::openEvidence()
{
    widgets::guard(this, QStringLiteral("Dokumentet"), [this] {
        // Documents hang on the invoice's id, which a new draft lacks until it is saved. A failed
        // or declined save ends the action.
        if ((draft.id.isEmpty() || dirty) && !save())
            return;
        showEvidence(*repository, EvidenceTarget{QStringLiteral("invoice"), draft.id}, this);
    });
}

void MainWindow::editExternalReferences()
{
    widgets::guard(this, QStringLiteral("Referencat"), [this] {
        number->setFocus(); // commits an open cell editor
        // The dialog works on a copy, so cancelling leaves the draft untouched; on acceptance only
        // the external references are copied back.
        InvoiceDraft edited = editedDraft();
        if (!editExternalInvoiceReferences(*repository, edited, this))
            return;
        copyExternalReferences(edited, draft);
        markDirty();
    });
}

void MainWindow::editPartyContact()
{
    widgets::guard(this, QStringLiteral("Kontakti"), [this] {
        const bool customers = draft.direction == InvoiceDirection::Sale;
        const QString taxId = nipt->text().trimmed();
        const QString name = supplier->text().simplified();
        QString match;
        int matches = 0;
        for (const Supplier &party : repository->suppliers(QString(), customers)) {
            // The tax number decides when there is one, otherwise the name. Case and outer spaces
            // are ignored, and in names repeated inner spaces too.
            const bool same = taxId.isEmpty()
                                  ? party.name.simplified().compare(name, Qt::CaseInsensitive) == 0
                                  : party.nipt.trimmed().compare(taxId, Qt::CaseInsensitive) == 0;
            if (same) {
                match = party.id;
                ++matches;
            }
        }
        SupplierDialog dialog(*repository, false, this, customers);
        // Only a unique match opens directly for editing; with none or several the user finds the
        // party in the list.
        if (matches == 1)
            dialog.editSupplier(match);
        dialog.exec();
    });
}
