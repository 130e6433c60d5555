/*
 * Runs a modal dialog that compares an invoice with the stored ones it may duplicate. The result
 * of the check is first reduced to a few flags, which choose the explanation and decide whether a
 * reason field and a keep button are offered. The table carries the id of each candidate in a
 * hidden column, so that the view button can find the invoice behind the selected row. A decision
 * leaves through the caller's object, and only from the keep button; closing the dialog in another
 * way gives false and leaves that object as it was.
 */
#include "ui/external_invoice_dialog.h"

#include "ui/document_state.h"
#include "ui/widgets.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The item has no owner until setItem hands it to the table. The tooltip repeats the text because
// a narrow column may cut it off.
QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setToolTip(widgets::plainTip(text));
    return item;
}

// The dialog's buttons act only when clicked: Return in the reason field presses none.
QPushButton *plainButton(const QString &text, const char *name)
{
    QPushButton *widget = widgets::button(text, name);
    widget->setAutoDefault(false);
    widget->setDefault(false);
    return widget;
}

void openExisting(InvoiceRepository &repository, QTableWidget *rows, QWidget *parent)
{
    const int row = rows->currentRow();
    // currentRow() is -1 while no row is current, as in an empty table.
    if (row < 0)
        return;
    widgets::guard(parent, QStringLiteral("Fatura"), [&] {
        const CompanyProfile profile = repository.companyProfile();
        // Column 5 is the hidden id column that reviewInvoiceDuplicates fills; a change to the
        // column order there must be followed here.
        const QTableWidgetItem *id = rows->item(row, 5);
        const InvoiceDraft invoice = repository.load(id ? id->text() : QString());
        // The printable view of the invoice joins here.
        (void)invoice;
        (void)profile;
    });
}

} // namespace

bool reviewInvoiceDuplicates(InvoiceRepository &repository, const InvoiceDuplicateCheck &check,
                             InvoiceDuplicateDecision &decision, QWidget *parent,
                             bool allowDistinct)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("invoiceDuplicateDialog"));
    dialog.setWindowTitle(QStringLiteral("Veltora — Kontrolli i dublikatave"));
    dialog.resize(1050, 540);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);

    QLabel *heading = widgets::label(QStringLiteral("Kontrolli i dublikatave"), "title");
    heading->setWordWrap(true);
    layout->addWidget(heading);

    const bool hasCandidates = !check.candidates.empty();
    // One blocking candidate among several blocks the whole check; an empty list gives false.
    const bool blocking = std::any_of(check.candidates.begin(), check.candidates.end(),
                                      [](const InvoiceDuplicateCandidate &c) { return c.blocking; });
    QString explanation;
    // The order of the tests matters: a blocking match is explained as blocking even when the
    // check was reviewed earlier, so the stored reason appears only for matches that do not block.
    if (!hasCandidates)
        explanation = QStringLiteral("Nuk u gjetën përputhje sipas rregullave aktuale. Pa NIPT, përputhjet e mundshme sipas numrit, datës dhe totalit nuk kontrollohen.");
    else if (blocking)
        explanation = QStringLiteral("Identifikuesi i jashtëm është regjistruar tashmë. Përdorni faturën ekzistuese ose korrigjoni referencën; ruajtja e një kopjeje tjetër është bllokuar.");
    else if (check.reviewed)
        explanation = QStringLiteral("Kjo përputhje është shqyrtuar më parë. Arsyeja: ")
                      + check.reviewReason;
    else
        explanation = QStringLiteral("Ka përputhje të mundshme. Kontrolloni faturat ekzistuese para se ta mbani si faturë të veçantë.");
    QLabel *muted = widgets::label(explanation, "muted");
    muted->setWordWrap(true);
    layout->addWidget(muted);

    // The rows are created up front because setItem fills existing rows and adds none.
    auto *rows = new QTableWidget(int(check.candidates.size()), 6);
    rows->setObjectName(QStringLiteral("invoiceDuplicateRows"));
    rows->setHorizontalHeaderLabels({QStringLiteral("Fatura / pala"), QStringLiteral("Data"),
                                     QStringLiteral("Totali / ALL"), QStringLiteral("Gjendja"),
                                     QStringLiteral("Përputhja"), QStringLiteral("ID")});
    int row = 0;
    for (const InvoiceDuplicateCandidate &candidate : check.candidates) {
        rows->setItem(row, 0, cell(candidate.number + QStringLiteral(" / ") + candidate.party));
        rows->setItem(row, 1, cell(candidate.date.toString(QStringLiteral("dd.MM.yyyy"))));
        rows->setItem(row, 2, cell(widgets::money(candidate.total)));
        rows->setItem(row, 3, cell(invoiceStatusWord(candidate.status)));
        rows->setItem(row, 4, cell(candidate.reason));
        rows->setItem(row, 5, cell(candidate.id));
        ++row;
    }
    rows->verticalHeader()->hide();
    rows->verticalHeader()->setDefaultSectionSize(44);
    rows->setShowGrid(false);
    rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    rows->setSelectionMode(QAbstractItemView::SingleSelection);
    rows->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    rows->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    rows->setColumnWidth(1, 110);
    rows->setColumnWidth(2, 120);
    rows->setColumnWidth(3, 120);
    rows->setColumnHidden(5, true);
    // Gives the view button a row to work on before the user has clicked in the table.
    if (hasCandidates)
        rows->selectRow(0);
    layout->addWidget(rows, 1);

    auto *reason = new QLineEdit;
    reason->setObjectName(QStringLiteral("invoiceDuplicateReason"));
    reason->setMaxLength(1000);
    reason->setPlaceholderText(QStringLiteral("Pse është faturë tjetër? Arsyeja ruhet në histori."));
    layout->addWidget(reason);

    auto *buttons = new QHBoxLayout;
    QPushButton *view = plainButton(QStringLiteral("Hap faturën ekzistuese…"), "viewDuplicateInvoice");
    view->setEnabled(hasCandidates);
    QPushButton *keep = plainButton(QStringLiteral("Mbaje si faturë të veçantë"), "keepDistinctInvoice");
    // The reason starts empty and textChanged comes only with a change, so the button has to start
    // disabled by hand.
    keep->setEnabled(false);
    QPushButton *close = plainButton(QStringLiteral("Mbyll"), "closeDuplicateReview");
    buttons->addWidget(view);
    buttons->addStretch();
    buttons->addWidget(keep);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // Keeping needs all four conditions. One non-blocking candidate, not yet reviewed, with
    // allowDistinct true shows the field and the button; the same candidate already reviewed is
    // only displayed.
    const bool offerKeep = allowDistinct && !blocking && hasCandidates && !check.reviewed;
    reason->setVisible(offerKeep);
    keep->setVisible(offerKeep);

    // Blanks do not count as a reason: three spaces trim to nothing and leave the button disabled.
    QObject::connect(reason, &QLineEdit::textChanged, keep,
                     [keep](const QString &text) { keep->setEnabled(!text.trimmed().isEmpty()); });
    bool kept = false;
    // The lambda holds locals by reference, which works because exec() below keeps this function
    // running for as long as the button can be clicked.
    QObject::connect(keep, &QPushButton::clicked, &dialog, [&] {
        const QString trimmed = reason->text().trimmed();
        if (!offerKeep || trimmed.isEmpty())
            return;
        // The signature comes from the very check on display, which ties the reason to these
        // matches.
        decision.signature = check.signature;
        decision.reason = trimmed;
        kept = true;
        dialog.accept();
    });
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(view, &QPushButton::clicked, &dialog,
                     [&] { openExisting(repository, rows, &dialog); });

    return dialog.exec() == QDialog::Accepted && kept;
}
