/*
 * Runs two modal dialogs over an invoice: one shows the matches of a duplicate check and can
 * record why the invoice is still distinct, the other edits its external references. The
 * references dialog works on copies built from its fields; applying them runs a duplicate check,
 * and a blocking result opens the first dialog instead of changing the invoice. One table of
 * member pointers drives the form, the working copy and the final copying, so those three cover
 * the same references. Both dialogs can load another invoice from the repository and show it in
 * the print view.
 */
#include "ui/invoices/external_invoice_dialog.h"

#include "ui/invoices/document_state.h"
#include "ui/kit/report_view.h"
#include "ui/reports/report_windows.h"
#include "ui/kit/widgets.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <iterator>

namespace {

// The eight fiscal references as the references window shows them.
struct ReferenceField {
    // Becomes the object name of the field's line edit; `caption` is the label the user sees.
    const char *name;
    const char *caption;
    // A pointer to member lets one loop read or write the same reference on whichever invoice it
    // is given.
    QString InvoiceDraft::*member;
};

// The order matters beyond the layout: editExternalInvoiceReferences() picks entries 0, 6 and 7 by
// index for its lookup. Inserting or moving an entry means changing those numbers too.
const ReferenceField referenceFields[] = {
    {"externalIssuer", "NIPT i lëshuesit", &InvoiceDraft::externalIssuer},
    {"externalNivf", "NIVF", &InvoiceDraft::externalNivf},
    {"externalNslf", "NSLF", &InvoiceDraft::externalNslf},
    {"externalSource", "Sistemi / ofruesi", &InvoiceDraft::externalSource},
    {"externalSourceReference", "Referenca e burimit / skedarit", &InvoiceDraft::externalReference},
    {"externalBatch", "Referenca e grupit të importit", &InvoiceDraft::externalBatch},
    {"externalOriginalNivf", "NIVF i faturës origjinale", &InvoiceDraft::externalOriginalNivf},
    {"externalOriginalNslf", "NSLF i faturës origjinale", &InvoiceDraft::externalOriginalNslf},
};
constexpr int referenceCount = int(std::size(referenceFields));

// The tooltip repeats the text so that it can be read in full when the column is too narrow. The
// table takes ownership of the item through setItem().
QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setToolTip(widgets::plainTip(text));
    return item;
}

// Shows the invoice of the current row. The id comes from column 5, which is hidden but still
// holds its items; with no current row nothing happens.
void openExisting(InvoiceRepository &repository, QTableWidget *rows, QWidget *parent)
{
    const int row = rows->currentRow();
    if (row < 0)
        return;
    // Loading can throw, so both reads and the print view run inside the guard.
    widgets::guard(parent, QStringLiteral("Fatura"), [&] {
        const CompanyProfile profile = repository.companyProfile();
        const QTableWidgetItem *id = rows->item(row, 5);
        showInvoicePrint(repository.load(id ? id->text() : QString()), profile, parent);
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
    // A blocking check rules out keeping the invoice as distinct, whatever allowDistinct says.
    const bool blocking = check.blocking();
    QString explanation;
    // The first matching case wins, so a blocking match is reported as such even if the check was
    // reviewed earlier.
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
    // Hidden from the user but needed by openExisting(), which reads the invoice id from it.
    rows->setColumnHidden(5, true);
    // Makes the first match current, so the view button has a row to work on straight away.
    if (hasCandidates)
        rows->selectRow(0);
    widgets::keepRows(rows, 3);
    widgets::keepColumns(rows);
    layout->addWidget(rows, 1);

    auto *reason = new QLineEdit;
    reason->setObjectName(QStringLiteral("invoiceDuplicateReason"));
    reason->setMaxLength(1000);
    reason->setPlaceholderText(QStringLiteral("Pse është faturë tjetër? Arsyeja ruhet në histori."));
    layout->addWidget(reason);

    auto *buttons = new QHBoxLayout;
    QPushButton *view = widgets::plainButton(QStringLiteral("Hap faturën ekzistuese…"), "viewDuplicateInvoice");
    view->setEnabled(hasCandidates);
    QPushButton *keep = widgets::plainButton(QStringLiteral("Mbaje si faturë të veçantë"), "keepDistinctInvoice");
    // Starts disabled because the reason is empty; the textChanged handler below enables it.
    keep->setEnabled(false);
    QPushButton *close = widgets::plainButton(QStringLiteral("Mbyll"), "closeDuplicateReview");
    buttons->addWidget(view);
    buttons->addStretch();
    buttons->addWidget(keep);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    widgets::keepLayoutHeight(&dialog);
    // Keeping is offered only for a possible match nobody has reviewed yet. With allowDistinct
    // true, one candidate, no blocking and `reviewed` true the result is false, and the dialog
    // just informs.
    const bool offerKeep = allowDistinct && !blocking && hasCandidates && !check.reviewed;
    reason->setVisible(offerKeep);
    keep->setVisible(offerKeep);

    // Trimmed before the test, so a reason of three spaces leaves the button disabled.
    QObject::connect(reason, &QLineEdit::textChanged, keep,
                     [keep](const QString &text) { keep->setEnabled(!text.trimmed().isEmpty()); });
    bool kept = false;
    QObject::connect(keep, &QPushButton::clicked, &dialog, [&] {
        const QString trimmed = reason->text().trimmed();
        // Checks the conditions again on the click itself, so `decision` cannot be filled without
        // an offer and a real reason.
        if (!offerKeep || trimmed.isEmpty())
            return;
        // The signature ties the reason to this particular check. `decision` is written nowhere
        // else here, so closing the dialog leaves it as the caller passed it.
        decision.signature = check.signature;
        decision.reason = trimmed;
        kept = true;
        dialog.accept();
    });
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    // The dialog stays open behind the print view, so the user can compare and then still decide.
    QObject::connect(view, &QPushButton::clicked, &dialog,
                     [&] { openExisting(repository, rows, &dialog); });

    return dialog.exec() == QDialog::Accepted && kept;
}

bool editExternalInvoiceReferences(InvoiceRepository &repository, InvoiceDraft &invoice, QWidget *parent)
{
    // For any other status the window turns into a viewer: fields are read-only, the apply button
    // is hidden and the close button says "Mbyll" instead of "Anulo". The lookup of the original
    // works either way.
    const bool editable = invoice.status == invoicestatus::draft;
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("externalInvoiceDialog"));
    dialog.setWindowTitle(QStringLiteral("Veltora — Referencat e jashtme"));
    dialog.resize(820, 620);
    dialog.setMinimumWidth(560); // the notes in a few lines, the form within a small screen
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);

    layout->addWidget(widgets::wrappedLabel(QStringLiteral("Referencat e jashtme"), "title"));
    layout->addWidget(widgets::wrappedLabel(
        QStringLiteral("Kopjoni të dhënat nga dokumenti i lëshuar në një sistem tjetër. Këto referenca nuk verifikohen te Tatime dhe nuk fiskalizojnë faturën. Dokumentin origjinal lidheni te Dokumentet mbështetëse."),
        "muted"));

    auto *form = new QFormLayout;
    // Runs parallel to referenceFields: edits[i] shows the member of entry i. The layout hands the
    // widgets to the dialog, which deletes them.
    QLineEdit *edits[referenceCount];
    for (int i = 0; i < referenceCount; ++i) {
        const ReferenceField &field = referenceFields[i];
        auto *edit = new QLineEdit(invoice.*field.member);
        edit->setObjectName(QString::fromUtf8(field.name));
        edit->setMaxLength(250);
        edit->setReadOnly(!editable);
        form->addRow(widgets::label(QString::fromUtf8(field.caption), "fieldLabel"), edit);
        edits[i] = edit;
    }
    layout->addLayout(form);

    QLabel *status = widgets::wrappedLabel(QString(), "invoiceOriginalStatus");
    layout->addWidget(status);
    QPushButton *openOriginal = widgets::plainButton(QStringLiteral("Hap faturën origjinale…"), "openOriginalInvoice");
    layout->addWidget(openOriginal, 0, Qt::AlignLeft);
    layout->addWidget(widgets::wrappedLabel(
        QStringLiteral("Referencat e origjinalit shërbejnë për gjurmim. Nuk krijojnë automatikisht kthim, kreditim ose stornim. Ruajtja përfundimtare bëhet me Ruaj draftin."),
        "muted"));
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *apply = widgets::plainButton(QStringLiteral("Përdor referencat"), "applyExternalReferences");
    apply->setVisible(editable);
    QPushButton *close = widgets::plainButton(editable ? QStringLiteral("Anulo") : QStringLiteral("Mbyll"), "");
    buttons->addWidget(apply);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    widgets::keepLayoutHeight(&dialog);

    // The invoice with the references as typed, untrimmed: what every action works on.
    auto working = [&] {
        // Starts from the whole invoice, so the repository sees its other members along with the
        // typed references while `invoice` itself stays unchanged.
        InvoiceDraft copy = invoice;
        for (int i = 0; i < referenceCount; ++i)
            copy.*referenceFields[i].member = edits[i]->text();
        return copy;
    };
    // Runs on every change to the three lookup fields, so an error becomes status text; a message
    // box at each keystroke would make typing impossible.
    auto refreshLookup = [&] {
        try {
            const InvoiceOriginalLookup found = repository.findInvoiceOriginal(working());
            status->setText(found.message);
            // State 3 is the one result for which the button is enabled and found.id is loaded
            // below.
            openOriginal->setEnabled(found.state == 3);
        } catch (const std::exception &error) {
            status->setText(QString::fromUtf8(error.what()));
            openOriginal->setEnabled(false);
        }
    };
    // Only the issuer and the original's two references take part in the lookup.
    for (int i : {0, 6, 7})
        QObject::connect(edits[i], &QLineEdit::textChanged, &dialog, refreshLookup);

    QObject::connect(openOriginal, &QPushButton::clicked, &dialog, [&] {
        widgets::guard(&dialog, QStringLiteral("Origjinali"), [&] {
            // Looks up again instead of relying on the enabled button, since the store may have
            // changed after the last keystroke. If the original can no longer be opened, the
            // status text and the button are brought up to date.
            const InvoiceOriginalLookup found = repository.findInvoiceOriginal(working());
            if (found.state != 3) {
                refreshLookup();
                return;
            }
            const CompanyProfile profile = repository.companyProfile();
            showInvoicePrint(repository.load(found.id), profile, &dialog);
        });
    });
    QObject::connect(apply, &QPushButton::clicked, &dialog, [&] {
        widgets::guard(&dialog, QStringLiteral("Referencat"), [&] {
            if (!editable)
                return;
            // Taken once, so the texts that are checked are exactly the ones applied.
            const InvoiceDraft typed = working();
            const InvoiceDuplicateCheck check = repository.checkInvoiceDuplicates(typed);
            // Only a blocking match stops the references here; merely possible matches pass
            // without being shown.
            if (check.blocking()) {
                InvoiceDuplicateDecision decision;
                // The result and `decision` are ignored on purpose: a blocking check never offers
                // to keep the invoice. Afterwards this dialog is still open, so the reference can
                // be corrected.
                reviewInvoiceDuplicates(repository, check, decision, &dialog, true);
                return;
            }
            // The single place that changes the caller's invoice. Cancelling, a blocking match or
            // an exception before this line leaves it untouched.
            copyExternalReferences(typed, invoice);
            dialog.accept();
        });
    });
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);

    // The fields got their texts before the signals were connected, so the first status has to be
    // fetched by hand.
    refreshLookup();
    return dialog.exec() == QDialog::Accepted;
}

// Follows referenceFields, so a reference added to that table is copied as well. Texts are taken
// over as they are, and an empty one overwrites what `to` held.
void copyExternalReferences(const InvoiceDraft &from, InvoiceDraft &to)
{
    for (const ReferenceField &field : referenceFields)
        to.*field.member = from.*field.member;
}
