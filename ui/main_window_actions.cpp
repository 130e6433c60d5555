#include "ui/main_window.h"

// The editor's actions that open another window over it: the item catalogue and the
// party registers.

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
                       if (pick && draft.status != invoicestatus::draft)
                           return;
                       SupplierDialog dialog(*repository, pick, this, customers);
                       if (dialog.exec() != QDialog::Accepted || !pick || !dialog.chosen)
                           return;
                       const Supplier &party = *dialog.chosen;
                       supplier->setText(party.name);
                       nipt->setText(party.nipt);
                       const QString comma = !party.address.isEmpty() && !party.city.isEmpty()
                                                 ? QStringLiteral(", ")
                                                 : QString();
                       address->setText(party.address + comma + party.city);
                       dueDate->setDate(date->date().addDays(party.paymentDays));
                   });
}

void MainWindow::openItems(bool pick)
{
    widgets::guard(this, QStringLiteral("Artikujt nuk u hapën"), [&] {
        if (pick && draft.status != invoicestatus::draft)
            return;
        if (pick && model->rowCount() >= 1000) {
            widgets::warn(this, QStringLiteral("Fatura është plot"),
                          QStringLiteral("Lejohen deri në 1000 rreshta për faturë."));
            return;
        }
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
