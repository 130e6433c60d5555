/*
 * Turns a CSV purchase or sales book into draft invoices through one modal window. The file is
 * read, parsed and checked on a worker, then shown as a preview; `batch.rows`, `completed` and the
 * table rows share one index, and changing the path or the decimal sign clears all three. The user
 * types a row's lines in a second dialog, which writes to `completed`. Creation takes two worker
 * runs: the first checks the ticked rows for duplicates, the user then reviews what it found, and
 * the second writes the drafts in one call. Worker code gets copies of its input and touches no
 * widget.
 */
#include "ui/company/invoice_import_dialog.h"

#include "store/invoice_import.h"
#include "ui/kit/background_work.h"
#include "ui/invoices/external_invoice_dialog.h"
#include "ui/invoices/invoice_model.h"
#include "ui/invoices/main_window_parts.h"
#include "ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>
#include <vector>

namespace {

// One byte more than the reader takes, so that it, not this window, refuses a file of
// just over 2 MiB with its own words; a larger file is not read past this.
constexpr qint64 readLimit = 2097153;

// An invalid date gives an empty string, so a row without a readable date shows a blank instead of
// failing.
QString day(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// The table that receives the item through setItem() owns it and deletes it.
QTableWidgetItem *cell(const QString &text)
{
    return new QTableWidgetItem(text);
}

// The completion window: the user types the invoice's lines from the original document.
// `draft` changes only when the lines give the book's amounts and the due date is sound.
void completeRow(const InvoiceImportRow &row, InvoiceDraft &draft, QWidget *parent)
{
    // Declared before the dialog, so the view goes first.
    InvoiceModel model;
    // Edits go into the model's lines; `draft` keeps its own until the accept handler below
    // replaces it.
    model.replace(draft.lines);

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("importLinesDialog"));
    dialog.setWindowTitle(QStringLiteral("Veltora — Plotëso faturën e importuar"));
    dialog.resize(1150, 620);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(widgets::wrappedLabel(
        row.draft.number + QStringLiteral(" / ") + row.draft.supplier + QStringLiteral(" / ") + day(row.draft.date),
        "sectionTitle"));
    layout->addWidget(widgets::wrappedLabel(
        QStringLiteral("Shkruani rreshtat nga dokumenti origjinal. Mos nxirrni normën e TVSH-së nga totali. Neto: ")
            + widgets::money(row.source.net) + QStringLiteral(" | TVSH: ") + widgets::money(row.source.vat)
            + QStringLiteral(" | Gjithsej: ") + widgets::money(row.source.total),
        "muted"));

    auto *dueRow = new QHBoxLayout;
    dueRow->addWidget(widgets::wrappedLabel(QStringLiteral("Afati i pagesës (kontrollojeni)"), "fieldLabel"));
    QDateEdit *due = widgets::dateInput(draft.dueDate, "importDueDate");
    dueRow->addWidget(due);
    dueRow->addStretch();
    layout->addLayout(dueRow);

    auto *table = new QTableView;
    table->setObjectName(QStringLiteral("importLineTable"));
    // The editor's cell editor: a typed comma is the decimal point, refused input is kept out.
    auto *delegate = new mainwindow::LineDelegate(table);
    table->setItemDelegate(delegate);
    table->setModel(&model);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->verticalHeader()->setDefaultSectionSize(mainwindow::lineRowHeight);
    widgets::keepRows(table, 3);
    widgets::keepColumns(table);
    layout->addWidget(table, 1);

    auto *buttons = new QHBoxLayout;
    QPushButton *add = widgets::plainButton(QStringLiteral("+ Shto rresht"), "addImportLine");
    QPushButton *remove = widgets::plainButton(QStringLiteral("Hiq rreshtin"), "removeImportLine");
    QPushButton *use = widgets::plainButton(QStringLiteral("Përdor rreshtat"), "acceptImportLines");
    QPushButton *cancel = widgets::plainButton(QStringLiteral("Anulo"), "cancelImportLines");
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(use);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    widgets::keepLayoutHeight(&dialog);

    const QString title = QStringLiteral("Plotësimi");
    QObject::connect(add, &QPushButton::clicked, &dialog, [&] {
        widgets::guard(&dialog, title, [&] {
            // The braces value-initialise the line, so no number in it is left undefined. Unit and
            // quantity then get starting values that the user can overtype.
            accounting::InvoiceLine line{};
            line.unit = "copë";
            line.quantity = 1000;
            model.appendLine(line);
        });
    });
    // With no current cell the row passed is -1, which leaves it to the model what removing
    // nothing means.
    QObject::connect(remove, &QPushButton::clicked, &dialog,
                     [&] { model.remove(table->currentIndex().isValid() ? table->currentIndex().row() : -1); });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(use, &QPushButton::clicked, &dialog, [&] {
        // Ends a cell edit in progress, so its value counts.
        use->setFocus();
        // A refused cell value was announced and not taken: the lines are not what was typed.
        const bool accepted = delegate->lastEditAccepted;
        // Reset after reading, so one refused value stops one click: the user can look at the
        // lines again, and the next click goes on unless a new edit is refused.
        delegate->lastEditAccepted = true;
        if (!accepted)
            return;
        widgets::guard(&dialog, title, [&] {
            // The checks run on a copy. When one of them throws, the lines below it are not
            // reached, so `draft` is unchanged and the dialog stays open with what was typed.
            InvoiceDraft copy = draft;
            copy.lines = model.lines;
            copy.dueDate = due->date();
            validateImportCompletion(row, copy);
            // The same day is allowed: for an invoice of 05.03 a due date of 05.03 passes and
            // 04.03 is refused.
            if (copy.dueDate < copy.date)
                throw std::invalid_argument("Afati nuk mund të jetë para datës së faturës.");
            draft = copy;
            dialog.accept();
        });
    });
    // The result of exec() is not needed: acceptance shows in `draft`, and complete() checks the
    // row again after either outcome.
    dialog.exec();
}

// The row's state in "Kontrolli": its errors, or what the completed lines and the
// duplicate check say.
QString rowCheck(const InvoiceRepository &store, const InvoiceImportRow &row, const InvoiceDraft &draft)
{
    // A row that already failed in parsing is not validated or looked up; its own errors are the
    // whole answer.
    if (!row.errors.isEmpty())
        return row.errors.join(u' ');
    try {
        // A mismatch between lines and book is reported by throwing, and its message becomes the
        // cell's text. So an incomplete row, or a failed lookup, gives a readable state and does
        // not stop the check of the rows after it.
        validateImportCompletion(row, draft);
        const InvoiceDuplicateCheck found = store.checkInvoiceDuplicates(draft);
        // No candidate means ready, a blocking one means the identifier is already registered, and
        // anything else is a possible duplicate that the user has to judge during creation.
        return found.candidates.empty() ? QStringLiteral("Rreshtat përputhen — gati për shqyrtim")
               : found.blocking()       ? QStringLiteral("Identifikues i regjistruar — bllokuar")
                                        : QStringLiteral("Dublikatë e mundshme — kërkon shqyrtim");
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

// A book read on the worker, with the check of every row as it was read.
struct ReadBook {
    InvoiceImportBatch batch;
    // One text for each entry of batch.rows, in the same order; showBook() pairs them by index.
    QStringList checks;
};

// The duplicate checks of the rows to create, in table order, up to the first row that
// fails; the failure is shown after the reviews of the rows before it, as the rows come.
struct CheckedRows {
    // Indices into batch.rows, with the result for rows[i] at checks[i]. If rows 0, 2 and 5 are
    // ticked and row 5 fails, `rows` is {0, 2}, `checks` has two entries and `failure` is set.
    std::vector<int> rows;
    std::vector<InvoiceDuplicateCheck> checks;
    std::exception_ptr failure;
};

// Owns the dialog and all state of one import. It lives on the caller's stack for one run(), and
// the worker's callbacks hold `this`, so run() has to stop the worker before the object goes.
class ImportWindow {
public:
    ImportWindow(InvoiceRepository &repository, QWidget *parent);
    bool run();

private:
    void reset();
    void read();
    void showBook(ReadBook read);
    void fillRow(int index);
    void showCheck(int index, const QString &text);
    void complete();
    void create();
    void importChecked(const CheckedRows &checked);
    QList<QWidget *> inputs() const;

    // For calls made on the window's own thread. Work sent to the worker uses the store reference
    // that it is handed there, not this one.
    InvoiceRepository &repository;
    QDialog dialog;
    BackgroundWork *work = nullptr;
    InvoiceImportBatch batch;
    std::vector<InvoiceDraft> completed; // parallel to batch.rows
    // What run() returns; set after a successful write, or when stopping the worker reports that
    // drafts were committed.
    bool created = false;
    QLineEdit *path = nullptr;
    QPushButton *chooseButton = nullptr;
    QComboBox *decimal = nullptr;
    QPushButton *loadButton = nullptr;
    QCheckBox *confirm = nullptr;
    QTableWidget *preview = nullptr;
    QLabel *status = nullptr;
    QPushButton *completeButton = nullptr;
    QPushButton *createButton = nullptr;
};

ImportWindow::ImportWindow(InvoiceRepository &store, QWidget *parent)
    : repository(store), dialog(parent)
{
    // Read before any widget is built, so a store failure leaves the constructor at once and no
    // half-made window appears.
    const CompanyProfile profile = repository.companyProfile();

    dialog.setObjectName(QStringLiteral("invoiceImportDialog"));
    dialog.setWindowTitle(QStringLiteral("Veltora — Importo nga SelfCare CSV"));
    dialog.resize(1250, 740);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);
    layout->addWidget(widgets::wrappedLabel(QStringLiteral("Importo nga SelfCare CSV"), "title"));
    layout->addWidget(widgets::wrappedLabel(
        QStringLiteral("Ruani Excel si CSV UTF-8 me titujt origjinalë të librit të blerjeve/shitjeve. Deri 200 fatura / 2 MiB. Plotësoni rreshtat manualisht; importi krijon vetëm drafte. XLSX, korrigjimet, valutat e tjera dhe skedarët pa identifikues fiskalë nuk mbështeten ende."),
        "muted"));

    auto *fileRow = new QHBoxLayout;
    path = new QLineEdit;
    path->setObjectName(QStringLiteral("importCsvPath"));
    fileRow->addWidget(path, 1);
    chooseButton = widgets::plainButton(QStringLiteral("Zgjidh CSV…"), "chooseImportCsv");
    fileRow->addWidget(chooseButton);
    decimal = new QComboBox;
    decimal->setObjectName(QStringLiteral("importDecimal"));
    decimal->addItems({QStringLiteral("Dhjetore: pikë (1234.56)"), QStringLiteral("Dhjetore: presje (1234,56)")});
    fileRow->addWidget(decimal);
    loadButton = widgets::plainButton(QStringLiteral("Lexo / rifresko"), "loadImportCsv");
    fileRow->addWidget(loadButton);
    layout->addLayout(fileRow);

    QLabel *active = widgets::label(QString(), "muted");
    // A long company name is shortened, never widening the window.
    widgets::elidedText(active,
                        QStringLiteral("Kompania aktive: ") + profile.name + QStringLiteral(" / ") + profile.taxId);
    layout->addWidget(active);
    confirm = new QCheckBox(QStringLiteral("Konfirmoj kompaninë dhe monedhën ALL; kontrollova palët dhe numrat."));
    confirm->setObjectName(QStringLiteral("confirmImportContext"));
    layout->addWidget(confirm);

    preview = widgets::table({QStringLiteral("Përfshi"), QStringLiteral("Rreshti / fatura"), QStringLiteral("Pala"),
                              QStringLiteral("Pa TVSH"), QStringLiteral("TVSH"), QStringLiteral("Gjithsej"),
                              QStringLiteral("Kontrolli")},
                             "importPreview", 44);
    QHeaderView *header = preview->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Interactive columns accept the widths set below; with ResizeToContents a programmed width
    // has no effect. The last column still stretches to fill the table.
    for (int column : {1, 2, 6})
        header->setSectionResizeMode(column, QHeaderView::Interactive);
    preview->setColumnWidth(1, 225);
    preview->setColumnWidth(2, 225);
    preview->setColumnWidth(6, 300);
    header->setStretchLastSection(true);
    widgets::keepRows(preview, 3);
    layout->addWidget(preview, 1);

    status = widgets::wrappedLabel(
        QStringLiteral("Zgjidhni një skedar. Asnjë e dhënë nuk ruhet gjatë parapamjes."), "importStatus");
    layout->addWidget(status);
    work = new BackgroundWork(repository, &dialog);
    layout->addWidget(work->bar());

    auto *buttons = new QHBoxLayout;
    completeButton = widgets::plainButton(QStringLiteral("Plotëso rreshtat…"), "completeImportRow");
    createButton = widgets::plainButton(QStringLiteral("Krijo draftet e zgjedhura"), "saveImportBatch");
    QPushButton *cancel = widgets::plainButton(QStringLiteral("Anulo"), "cancelImport");
    buttons->addWidget(completeButton);
    buttons->addStretch();
    buttons->addWidget(createButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    widgets::keepLayoutHeight(&dialog);

    // Both inputs decide how the book is parsed, so a change to either makes the preview stale and
    // drops it.
    QObject::connect(path, &QLineEdit::textChanged, &dialog, [this] { reset(); });
    QObject::connect(decimal, &QComboBox::currentIndexChanged, &dialog, [this] { reset(); });
    QObject::connect(chooseButton, &QPushButton::clicked, &dialog, [this] {
        widgets::guard(&dialog, QStringLiteral("Importi"), [this] {
            const QString chosen = QFileDialog::getOpenFileName(&dialog, QStringLiteral("SelfCare CSV UTF-8"),
                                                                QString(), QStringLiteral("CSV (*.csv)"));
            // A cancelled file dialog gives an empty name and keeps the current path. A new path
            // fires textChanged and so clears the preview; choosing the same path again changes
            // nothing, and the book stays until it is read anew.
            if (!chosen.isEmpty())
                path->setText(chosen);
        });
    });
    QObject::connect(loadButton, &QPushButton::clicked, &dialog, [this] { read(); });
    // Completion runs directly in this handler, so its exceptions go to the guard. Reading and
    // creating report theirs through the worker's failure callback.
    QObject::connect(completeButton, &QPushButton::clicked, &dialog,
                     [this] { widgets::guard(&dialog, QStringLiteral("Plotësimi"), [this] { complete(); }); });
    QObject::connect(createButton, &QPushButton::clicked, &dialog, [this] { create(); });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Puts the buttons into their starting state, disabled until a book has been read. The status
    // text is not touched, so the invitation to choose a file remains.
    reset();
}

bool ImportWindow::run()
{
    dialog.exec();
    // Drafts committed by a creation the closing stopped are there for the caller's list.
    if (work->stop())
        created = true;
    return created;
}

// What stays disabled while the worker reads the book or creates the drafts: nothing the
// work was started from can change under it.
QList<QWidget *> ImportWindow::inputs() const
{
    // The preview and the cancel button are not in the list. Ticks can therefore still change
    // while work runs, which is why create() copies the chosen rows before it starts.
    return {path, chooseButton, decimal, loadButton, confirm, completeButton, createButton};
}

// Whatever was read or typed is gone: a new reading starts from the file.
void ImportWindow::reset()
{
    // Batch, completed drafts and table rows go together, because they are addressed by one shared
    // index.
    batch = InvoiceImportBatch();
    completed.clear();
    preview->setRowCount(0);
    // The confirmation belongs to one reading: after a new file or a reload the user has to tick
    // it again.
    confirm->setChecked(false);
    completeButton->setEnabled(false);
    createButton->setEnabled(false);
}

void ImportWindow::read()
{
    if (work->running())
        return;
    reset();
    // Taken from the widgets here, on the window's thread, and captured by value, so the worker
    // does not reach into the dialog.
    const QString file = path->text();
    // Entry 1 of the decimal list is the comma; inserting an entry before it would change this
    // meaning.
    const bool comma = decimal->currentIndex() == 1;
    work->start(
        QStringLiteral("Po lexohet libri dhe po kontrollohen faturat…"), inputs(),
        [file, comma](InvoiceRepository &store) {
            QFile source(file);
            if (!source.open(QIODevice::ReadOnly))
                throw std::invalid_argument("Skedari nuk u lexua.");
            // Up to 2 × 1024 × 1024 + 1 = 2097153 bytes are read. A file of exactly that size
            // still passes the size comparison below and goes on to the parser.
            const QByteArray bytes = source.read(readLimit);
            // For a file of 3000000 bytes, 2097153 were read and the sizes differ, so it is
            // refused here. The same comparison catches a file that grew or shrank during the
            // read.
            if (source.error() != QFileDevice::NoError || bytes.size() != source.size())
                throw std::invalid_argument("Skedari është tepër i madh, ndryshoi ose nuk u lexua plotësisht.");
            const QString companyNipt = store.companyProfile().taxId;
            ReadBook read{parseSelfCareCsv(bytes, file, companyNipt, comma), {}};
            // The checks use the drafts as parsed, before any typing; complete() replaces a row's
            // text later.
            for (const InvoiceImportRow &row : read.batch.rows)
                read.checks << rowCheck(store, row, row.draft);
            return read;
        },
        [this](ReadBook read) { showBook(std::move(read)); },
        [this](const std::exception &error) {
            // reset() comes first and leaves the status alone; the message then explains why the
            // table is empty.
            reset();
            status->setText(QString::fromUtf8(error.what()));
        });
}

void ImportWindow::showBook(ReadBook read)
{
    // `completed` is empty at this point because read() reset it before starting, so appending one
    // draft per row keeps the two lists parallel.
    batch = std::move(read.batch);
    for (const InvoiceImportRow &row : batch.rows)
        completed.push_back(row.draft);
    preview->setRowCount(int(batch.rows.size()));
    for (int index = 0; index < int(batch.rows.size()); ++index) {
        fillRow(index);
        // value() gives an empty text for a missing index, where operator[] would require the
        // index to exist.
        showCheck(index, read.checks.value(index));
    }
    // Gives complete() a current row from the start, without a click in the table.
    if (!batch.rows.empty())
        preview->selectRow(0);
    completeButton->setEnabled(true);
    createButton->setEnabled(true);
    status->setText(QStringLiteral("%1 fatura — %2. Plotësoni rreshtat përpara krijimit të drafteve. Asgjë nuk është ruajtur.")
                        .arg(batch.rows.size())
                        .arg(batch.direction == InvoiceDirection::Sale ? QStringLiteral("Shitje") : QStringLiteral("Blerje")));
}

void ImportWindow::fillRow(int index)
{
    const InvoiceImportRow &row = batch.rows[std::size_t(index)];
    auto *include = cell(QString());
    if (row.errors.isEmpty()) {
        include->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        include->setCheckState(Qt::Checked);
    } else {
        // Without ItemIsEnabled the box cannot be ticked, so a row with errors stays unchecked and
        // create() passes over it.
        include->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        include->setCheckState(Qt::Unchecked);
    }
    preview->setItem(index, 0, include);

    const QString invoice = QString::number(row.line) + QStringLiteral(" / ") + row.draft.number + u'\n'
                            + day(row.draft.date);
    auto *identity = cell(invoice);
    identity->setToolTip(widgets::plainTip(invoice + QStringLiteral("\nNIVF: ") + row.draft.externalNivf
                                           + QStringLiteral("\nNSLF: ") + row.draft.externalNslf));
    preview->setItem(index, 1, identity);
    const QString party = row.draft.supplier + QStringLiteral(" / ") + row.draft.nipt;
    auto *partyCell = cell(party);
    partyCell->setToolTip(widgets::plainTip(party));
    preview->setItem(index, 2, partyCell);
    // The amounts come from the book, not from the typed lines. They stay as they are after
    // completion, as the figures that the lines have to reach.
    widgets::amountCell(preview, index, 3, row.source.net);
    widgets::amountCell(preview, index, 4, row.source.vat);
    widgets::amountCell(preview, index, 5, row.source.total);
}

void ImportWindow::showCheck(int index, const QString &text)
{
    auto *item = cell(text);
    // The text can carry store messages: escaped, never read as rich text.
    item->setToolTip(widgets::plainTip(text));
    // Replaces the former item, which the table deletes, so a row can be checked again as often as
    // needed.
    preview->setItem(index, 6, item);
    preview->resizeRowToContents(index);
}

void ImportWindow::complete()
{
    const int index = preview->currentRow();
    // currentRow() is -1 when nothing is current, which covers a book without rows.
    if (index < 0 || std::size_t(index) >= batch.rows.size())
        return;
    const InvoiceImportRow &row = batch.rows[std::size_t(index)];
    // Errors from parsing cannot be cured by typing lines, so they are shown and the completion
    // window does not open.
    if (!row.errors.isEmpty()) {
        status->setText(row.errors.join(u' '));
        return;
    }
    // Passed by reference: accepted lines land directly in `completed`, while a cancelled dialog
    // leaves the entry as it was.
    completeRow(row, completed[std::size_t(index)], &dialog);
    showCheck(index, rowCheck(repository, row, completed[std::size_t(index)]));
}

void ImportWindow::create()
{
    if (work->running())
        return;
    if (!confirm->isChecked()) {
        status->setText(QStringLiteral("Konfirmoni kompaninë dhe monedhën ALL."));
        return;
    }
    std::vector<int> rows;
    std::vector<std::pair<InvoiceImportRow, InvoiceDraft>> chosen;
    for (int index = 0; index < int(batch.rows.size()); ++index) {
        const QTableWidgetItem *include = preview->item(index, 0);
        if (!include || include->checkState() != Qt::Checked)
            continue;
        // Keeps the table index, because `chosen` is packed. With rows 0 and 3 ticked, chosen[1]
        // is row 3, and its result must find its way back there.
        rows.push_back(index);
        chosen.emplace_back(batch.rows[std::size_t(index)], completed[std::size_t(index)]);
    }
    const auto refused = [this](const std::exception &error) { status->setText(QString::fromUtf8(error.what())); };
    work->start(
        QStringLiteral("Po kontrollohen faturat e zgjedhura…"), inputs(),
        [rows, chosen](InvoiceRepository &store) {
            CheckedRows checked;
            try {
                for (std::size_t i = 0; i < chosen.size(); ++i) {
                    // Validated again, since a row can be ticked without having been completed;
                    // the first such row ends the loop.
                    validateImportCompletion(chosen[i].first, chosen[i].second);
                    checked.checks.push_back(store.checkInvoiceDuplicates(chosen[i].second));
                    // Added last, once validation and lookup have both succeeded, so the failing
                    // row does not appear among the rows to review.
                    checked.rows.push_back(rows[i]);
                }
            } catch (...) {
                // Kept instead of thrown, so the results gathered so far still reach the window.
                checked.failure = std::current_exception();
            }
            return checked;
        },
        [this](const CheckedRows &checked) { importChecked(checked); }, refused);
}

// The reviews the checks ask for, here, then the one write on the worker.
void ImportWindow::importChecked(const CheckedRows &checked)
{
    std::vector<InvoiceImportSelection> selections;
    for (std::size_t i = 0; i < checked.rows.size(); ++i) {
        // A row without candidates, or with non-blocking ones that were already reviewed, goes on
        // with the default decision. A blocking match opens the review even if it was reviewed
        // before.
        const InvoiceDuplicateCheck &found = checked.checks[i];
        InvoiceDuplicateDecision decision;
        // A closed review ends the creation with nothing stored and nothing said.
        if (!found.candidates.empty() && (found.blocking() || !found.reviewed)
            && !reviewInvoiceDuplicates(repository, found, decision, &dialog, true))
            return;
        selections.push_back({checked.rows[i], completed[std::size_t(checked.rows[i])], decision});
    }
    // Comes after the reviews but before the write, so one failing row means that no draft of the
    // selection is created.
    if (checked.failure)
        std::rethrow_exception(checked.failure);
    // The worker gets its own copy of the book, independent of the window's `batch`.
    const InvoiceImportBatch book = batch;
    work->start(
        QStringLiteral("Po krijohen draftet…"), inputs(),
        [book, selections](InvoiceRepository &store) { return store.importInvoiceBatch(book, selections, true); },
        [this](const QStringList &ids) {
            widgets::warn(&dialog, QStringLiteral("Importi"),
                          QStringLiteral("U krijuan %1 drafte. Burimi CSV është ruajtur te dokumentet mbështetëse. Asnjë faturë nuk u kontabilizua.")
                              .arg(ids.size()),
                          QMessageBox::Information);
            // Set before the dialog closes, so that run() reports the new drafts. After a failure
            // the window stays open with the typed lines, and creation can be tried again.
            created = true;
            dialog.accept();
        },
        [this](const std::exception &error) { status->setText(QString::fromUtf8(error.what())); });
}

} // namespace

bool showInvoiceImport(InvoiceRepository &repository, QWidget *parent)
{
    ImportWindow window(repository, parent);
    return window.run();
}
