/*
 * Acts on the register's current row and runs the dialog that adds cash accounts or flips their
 * active flag. A row action takes the row's key, or its index through `shown` into `all`, then
 * calls the repository or opens another dialog; an exception becomes a warning box. Reversal and
 * reconciliation reread the register afterwards, while the document and invoice views leave it
 * alone. manage() gives up the entry draft first and then refills the account choice and the form,
 * because the accounts behind them may have changed.
 */
#include "ui/money/cash_register.h"

// The register's row actions (reversal, bank reconciliation, documents, the invoice) and the
// cash account manager.

#include "accounting/invoice.h"
#include "accounting/journal.h"
#include "store/money.h"
#include "ui/money/bank_dialog.h"
#include "ui/invoices/evidence_dialog.h"
#include "ui/money/workspace_kit.h"
#include "ui/kit/report_view.h"
#include "ui/reports/report_windows.h"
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

namespace {

// ---- The cash account manager ----

void manageAccounts(InvoiceRepository &repository, QWidget *parent)
{
    QDialog window(parent);
    window.setWindowTitle(QStringLiteral("Llogaritë e arkës dhe bankës"));
    window.resize(680, 550);
    auto *layout = new QVBoxLayout(&window);
    QTableWidget *list =
        table({QStringLiteral("Kodi"), QStringLiteral("Emri"), QStringLiteral("Lloji"), QStringLiteral("Gjendja")}, "");
    widgets::keepRows(list, 3);
    widgets::keepColumns(list);
    layout->addWidget(list, 1);
    auto *form = new QFormLayout;
    auto *code = new QLineEdit;
    auto *name = new QLineEdit;
    auto *type = new QComboBox;
    type->addItems({QStringLiteral("Bankë"), QStringLiteral("Arkë")});
    form->addRow(QStringLiteral("Kodi i ri"), code);
    form->addRow(QStringLiteral("Emri"), name);
    form->addRow(QStringLiteral("Lloji"), type);
    layout->addLayout(form);
    QPushButton *add = button(QStringLiteral("Shto llogari"), "");
    QPushButton *toggle = button(QStringLiteral("Aktivizo / Çaktivizo"), "");
    layout->addWidget(add);
    layout->addWidget(toggle);

    // Reads the accounts before emptying the list, so a failed read leaves the old rows standing.
    // The code goes in twice, as the first cell's text and as the key that selected() returns to
    // the toggle handler.
    auto fill = [&] {
        const std::vector<CashAccount> accounts = repository.cashAccounts(true);
        list->setRowCount(0);
        for (const CashAccount &account : accounts)
            row(list,
                {account.code, account.name,
                 account.kind == QLatin1String("bank") ? QStringLiteral("Bankë") : QStringLiteral("Arkë"),
                 account.active ? QStringLiteral("Aktive") : QStringLiteral("Joaktive")},
                account.code);
    };
    // The handlers capture this function's locals by reference, which holds because exec() below
    // keeps them alive until the window closes. They catch their own exceptions, since one must
    // not travel through Qt's signal delivery. The fields are cleared last, so a refused account
    // can be corrected and sent again.
    QObject::connect(add, &QPushButton::clicked, &window, [&] {
        try {
            // The code is trimmed and put in capitals, so " b2 " is saved as "B2"; the name goes
            // in as typed. A new account starts active.
            const CashAccount account{code->text().trimmed().toUpper(), name->text(),
                                      type->currentText() == QStringLiteral("Bankë") ? QStringLiteral("bank")
                                                                                     : QStringLiteral("cash"),
                                      true};
            repository.saveCashAccount(account);
            fill();
            code->clear();
            name->clear();
        } catch (const std::exception &error) {
            failure(&window, error);
        }
    });
    QObject::connect(toggle, &QPushButton::clicked, &window, [&] {
        try {
            const QString key = selected(list);
            if (!key.isEmpty()) {
                // The account is read again by its key and saved whole with the one flag turned,
                // so code, name and kind go back as stored. When the key is no longer found,
                // nothing is saved and the list is just refilled.
                for (CashAccount account : repository.cashAccounts(true)) {
                    if (account.code != key)
                        continue;
                    account.active = !account.active;
                    repository.saveCashAccount(account);
                    break;
                }
            }
            fill();
        } catch (const std::exception &error) {
            failure(&window, error);
        }
    });
    fill();
    window.exec();
}

} // namespace

// ---- Row actions ----

void CashRegister::reverse()
{
    const QString key = registerKey();
    if (key.isEmpty())
        return;
    bool ok = false;
    const QString reason = QInputDialog::getText(&dialog, QStringLiteral("Stornimi"), QStringLiteral("Arsyeja"),
                                                 QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    try {
        // Reread rather than taken from `all`, since the row's kind decides which call is made
        // below. A row that has gone in the meantime ends the action quietly.
        const std::vector<RegisterRow> rows = repository.accountRegister(currentCode);
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const RegisterRow &r) { return r.id == key; });
        if (found == rows.end())
            return;
        bool single = false;
        if (found->kind == QLatin1String("payment") || found->kind == QLatin1String("receipt")) {
            // A group's row carries the group's id, which no payment has.
            for (const Payment &payment : repository.payments(QString()))
                single = single || payment.id == key;
        }
        // The id of a single payment goes to reversePayment(), a group's id or another kind of
        // movement to reverseCashTransaction(). The reversal gets the date in the entry form, not
        // the row's own date.
        if (single)
            repository.reversePayment(key, date->date(), reason);
        else
            repository.reverseCashTransaction(key, date->date(), reason);
    } catch (const std::exception &error) {
        failure(&dialog, error);
        return;
    }
    reload();
}

void CashRegister::reconcile()
{
    try {
        showBankReconciliation(repository, &dialog);
    } catch (const std::exception &error) {
        failure(&dialog, error);
        return;
    }
    reload();
}

void CashRegister::documents()
{
    try {
        showEvidence(repository, repository.registerEvidenceTarget(registerKey()), &dialog);
    } catch (const std::exception &error) {
        failure(&dialog, error);
    }
}

// The invoice a payment or receipt row belongs to, in its print view.
void CashRegister::openInvoice()
{
    const QModelIndex current = registerView->currentIndex();
    if (!current.isValid() || current.row() >= int(shown.size()))
        return;
    // The view counts filtered rows, so the way leads through `shown`: with shown = {3, 7}, row 1
    // is all[7].
    const QString invoiceId = all[shown[std::size_t(current.row())]].invoiceId;
    if (invoiceId.isEmpty())
        return;
    try {
        const CompanyProfile profile = repository.companyProfile();
        showInvoicePrint(repository.load(invoiceId), profile, &dialog);
    } catch (const std::exception &error) {
        failure(&dialog, error);
    }
}

void CashRegister::manage()
{
    if (!mayDiscard())
        return;
    // The user has agreed to drop the draft, so it must not count as unsaved even if the reread
    // below fails before applyEntry() clears the flag.
    changed = false;
    const QString remembered = currentCode;
    try {
        manageAccounts(repository, &dialog);
    } catch (const std::exception &error) {
        failure(&dialog, error);
    }
    try {
        {
            const QSignalBlocker blocker(accountChoice);
            accountItems(accountChoice, repository, remembered);
        }
        // The remembered account may no longer be listed, so the code is taken from what the
        // choice now shows.
        currentCode = accountChoice->currentData().toString();
        applyEntry(kind(), readEntry(kind(), currentCode));
    } catch (const std::exception &error) {
        failure(&dialog, error);
    }
    reload();
}


} // namespace cashregister
