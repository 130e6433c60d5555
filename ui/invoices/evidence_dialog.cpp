/*
 * Keeps a modal table in step with the documents the repository holds for one target. refresh()
 * reads the list, stores it in a vector and fills one table row per entry, so a row number doubles
 * as a vector index and current() turns the selected row back into a document. The add and replace
 * actions write through the repository and then call refresh(); open fetches the bytes and shows
 * them either in a text window or through the desktop's viewer. The constructor only builds
 * widgets, so refresh() has to run before the window is shown.
 */
#include "ui/invoices/evidence_dialog.h"

#include "ui/kit/widgets.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryFile>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

const QString failureTitle = QStringLiteral("Dokumentet");

// Any classification other than the two tested here, an unknown or blank one included, is shown as
// a working copy.
QString kindText(const QString &classification)
{
    if (classification == QStringLiteral("original"))
        return QStringLiteral("Origjinal");
    if (classification == QStringLiteral("generated"))
        return QStringLiteral("I gjeneruar");
    return QStringLiteral("Kopje pune");
}

// Switches units at 1024: 1023 gives "1023 B", 1024 gives "1.0 KiB" and 1536 gives "1.5 KiB".
// There is no larger unit, so 20 MiB reads "20480.0 KiB".
QString sizeText(qint64 size)
{
    if (size > 1023)
        return QString::number(double(size) / 1024.0, 'f', 1) + QStringLiteral(" KiB");
    return QString::number(size) + QStringLiteral(" B");
}

// The qt tags make Qt treat the tooltip as rich text, so each stored text is escaped first; a name
// holding "<b>" would otherwise be taken as markup. The reason line appears only when there is a
// reason.
QString tip(const EvidenceAttachment &document)
{
    QString text = QStringLiteral("<qt>") + document.name.toHtmlEscaped() + QStringLiteral("<br/>SHA-256: ")
                   + document.sha256.toHtmlEscaped();
    if (!document.reason.isEmpty())
        text += QStringLiteral("<br/>Arsyeja: ") + document.reason.toHtmlEscaped();
    return text + QStringLiteral("</qt>");
}

// A stored document's bytes shown as text, over the documents window.
void showText(const QString &name, const QByteArray &content, QWidget *parent)
{
    QDialog viewer(parent);
    viewer.setWindowTitle(name);
    viewer.resize(850, 600);
    auto *layout = new QVBoxLayout(&viewer);
    auto *text = new QPlainTextEdit;
    text->setReadOnly(true);
    // Bytes that are not valid UTF-8 turn into replacement characters here; the stored content is
    // not touched.
    text->setPlainText(QString::fromUtf8(content));
    layout->addWidget(text);
    QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "");
    layout->addWidget(close, 0, Qt::AlignRight);
    QObject::connect(close, &QPushButton::clicked, &viewer, &QDialog::accept);
    viewer.exec();
}

// Hands the desktop's viewer a read-only copy of a stored document. The copy belongs to
// the application object, so it is removed when the program ends and not while a viewer
// may still be reading it.
void showOnDesktop(const EvidenceAttachment &document, const QByteArray &content)
{
    // The suffix is what lets the desktop pick a viewer. ".jpg" is the fallback for every type
    // other than PDF and PNG; open() keeps text types away from this function.
    QString suffix = QStringLiteral(".jpg");
    if (document.mime == QStringLiteral("application/pdf"))
        suffix = QStringLiteral(".pdf");
    else if (document.mime == QStringLiteral("image/png"))
        suffix = QStringLiteral(".png");
    // The unique_ptr owns the copy until the viewer has been started, so either throw below
    // destroys the object and removes its file. The X's in the pattern are replaced to give a
    // unique name.
    auto copy = std::make_unique<QTemporaryFile>(
        QDir::tempPath() + QStringLiteral("/veltora-evidence-XXXXXX") + suffix, QCoreApplication::instance());
    // A short write counts as a failure, and the flush brings out late write errors before another
    // program is pointed at the file.
    if (!copy->open() || copy->write(content) != content.size() || !copy->flush())
        throw std::runtime_error("Kopja e shikimit nuk u krijua.");
    const QString name = copy->fileName();
    // Closing ends our access but leaves the file on disk; a QTemporaryFile removes its file when
    // it is destroyed.
    copy->close();
    copy->setPermissions(QFileDevice::ReadOwner);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(name)))
        throw std::runtime_error("Dokumenti nuk u hap. Provoni eksportimin e kopjes.");
    // Gives up the unique_ptr's ownership, leaving the application object as the sole owner.
    // Without this the file would vanish on return, possibly before the viewer had read it.
    copy.release();
}

class EvidenceWindow : public QDialog {
public:
    EvidenceWindow(InvoiceRepository &repository, const EvidenceTarget &target, QWidget *parent);

    // Reads the list again and shows it with the newest document selected.
    void refresh();

private:
    // Null when no valid row is current. The pointer leads into `documents`, so the next refresh()
    // invalidates it.
    const EvidenceAttachment *current() const;
    void updateButtons();
    QString chooseFile();
    void add();
    void replace();
    void open();
    void exportCopy();
    void connectAction(QPushButton *button, void (EvidenceWindow::*action)());

    InvoiceRepository &repository;
    const EvidenceTarget target;
    // Entry n belongs to table row n. Sorting or filtering the table by itself would break
    // current().
    std::vector<EvidenceAttachment> documents;
    QTableWidget *table = nullptr;
    QLabel *empty = nullptr;
    QComboBox *classification = nullptr;
    QPushButton *replaceButton = nullptr;
    QPushButton *openButton = nullptr;
    QPushButton *exportButton = nullptr;
};

// Builds and connects the widgets without touching the repository. The buttons get their proper
// enabled state from the first refresh().
EvidenceWindow::EvidenceWindow(InvoiceRepository &repository, const EvidenceTarget &target, QWidget *parent)
    : QDialog(parent), repository(repository), target(target)
{
    setObjectName(QStringLiteral("evidenceDialog"));
    setWindowTitle(QStringLiteral("Veltora — Dokumentet mbështetëse"));
    resize(980, 600);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(16);

    layout->addWidget(widgets::label(QStringLiteral("Dokumentet mbështetëse"), "title"));
    layout->addWidget(widgets::wrappedLabel(
        QStringLiteral("Lidhni faturën origjinale, mandatet ose pasqyrat me këtë regjistrim. Dokumentet përfshihen në kopjet rezervë të kompanisë."),
        "muted"));

    table = new QTableWidget(0, 5);
    table->setObjectName(QStringLiteral("evidenceTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Dokumenti"), QStringLiteral("Lloji"),
                                      QStringLiteral("Madhësia"), QStringLiteral("Shtuar më"),
                                      QStringLiteral("Gjendja")});
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(42);
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Widths of columns 1 to 4, hence the index column - 1: column 1 gets 130 and column 4 gets
    // 120. Column 0 stretches over what is left.
    const int widths[] = {130, 95, 145, 120};
    for (int column = 1; column < 5; ++column)
        table->setColumnWidth(column, widths[column - 1]);
    widgets::keepRows(table, 3);
    layout->addWidget(table, 1);

    empty = widgets::wrappedLabel(QStringLiteral("Nuk ka dokumente të lidhura. Shtoni dokumentin e parë më poshtë."),
                                  "muted");
    layout->addWidget(empty);

    auto *adding = new QHBoxLayout;
    classification = new QComboBox;
    classification->setObjectName(QStringLiteral("evidenceClassification"));
    // The second argument is the value handed to the repository, the first only the wording on
    // screen. kindText() compares against these same values, so the two places must agree.
    classification->addItem(QStringLiteral("Origjinal"), QStringLiteral("original"));
    classification->addItem(QStringLiteral("I gjeneruar nga Veltora"), QStringLiteral("generated"));
    classification->addItem(QStringLiteral("Kopje pune"), QStringLiteral("working"));
    QPushButton *addButton = widgets::button(QStringLiteral("+ Shto dokument…"), "addEvidence");
    replaceButton = widgets::button(QStringLiteral("Zëvendëso me arsye…"), "replaceEvidence");
    adding->addWidget(classification);
    adding->addWidget(addButton);
    adding->addWidget(replaceButton);
    adding->addStretch();
    layout->addLayout(adding);

    layout->addWidget(widgets::wrappedLabel(
        QStringLiteral("PDF, PNG, JPEG, CSV ose TXT deri në 20 MiB. Origjinalet nuk fshihen; zëvendësimi ruan dokumentin e mëparshëm dhe arsyen. Lidhja e dokumentit nuk ndryshon faturën ose kontabilizimin."),
        "muted"));

    auto *reading = new QHBoxLayout;
    openButton = widgets::button(QStringLiteral("Hap dokumentin"), "openEvidence");
    exportButton = widgets::button(QStringLiteral("Eksporto kopje…"), "exportEvidence");
    QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "");
    reading->addWidget(openButton);
    reading->addWidget(exportButton);
    reading->addStretch();
    reading->addWidget(close);
    layout->addLayout(reading);

    // Return in the window presses no button by itself.
    for (QPushButton *button : {addButton, replaceButton, openButton, exportButton, close})
        button->setAutoDefault(false);

    widgets::keepLayoutHeight(this);

    connectAction(addButton, &EvidenceWindow::add);
    connectAction(replaceButton, &EvidenceWindow::replace);
    connectAction(openButton, &EvidenceWindow::open);
    connectAction(exportButton, &EvidenceWindow::exportCopy);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Selection and current cell can change separately in Qt, and current() goes by the current
    // row, so both signals update the buttons.
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(table, &QTableWidget::currentCellChanged, this, [this] { updateButtons(); });
    // Going through the button keeps the guard around open(), and click() does nothing while the
    // button is disabled.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this] { openButton->click(); });
}

// Wraps a member function so that whatever the repository throws is reported inside the window
// under failureTitle instead of escaping from a slot into Qt's event loop.
void EvidenceWindow::connectAction(QPushButton *button, void (EvidenceWindow::*action)())
{
    connect(button, &QPushButton::clicked, this,
            [this, action] { widgets::guard(this, failureTitle, [this, action] { (this->*action)(); }); });
}

void EvidenceWindow::refresh()
{
    // Read first: a failed read leaves the list shown as it was.
    std::vector<EvidenceAttachment> read = repository.evidence(target);
    documents = std::move(read);
    // Dropping to zero rows deletes the old items. Signals raised meanwhile may reach
    // updateButtons() while the table and `documents` differ in length; the range check in
    // current() covers that.
    table->setRowCount(0);
    table->setRowCount(int(documents.size()));
    int row = 0;
    for (const EvidenceAttachment &document : documents) {
        const QString cells[] = {
            document.name,
            kindText(document.classification),
            sizeText(document.size),
            document.addedAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
            document.replaced ? QStringLiteral("I zëvendësuar") : QStringLiteral("Aktual"),
        };
        const QString rowTip = tip(document);
        for (int column = 0; column < 5; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            item->setToolTip(rowTip);
            table->setItem(row, column, item);
        }
        ++row;
    }
    empty->setVisible(documents.empty());
    // Takes the last entry as the newest, so it relies on the repository's order: with three
    // documents, row 2 becomes current.
    if (!documents.empty())
        table->setCurrentCell(int(documents.size()) - 1, 0);
    // Needed for an empty list, where no cell becomes current and no signal may come to disable
    // the buttons.
    updateButtons();
}

const EvidenceAttachment *EvidenceWindow::current() const
{
    const int row = table->currentRow();
    if (row < 0 || row >= int(documents.size()))
        return nullptr;
    return &documents[std::size_t(row)];
}

// A replaced document can still be opened and exported, but not replaced a second time.
void EvidenceWindow::updateButtons()
{
    const EvidenceAttachment *document = current();
    openButton->setEnabled(document);
    exportButton->setEnabled(document);
    replaceButton->setEnabled(document && !document->replaced);
}

// Returns an empty path when the user cancels. The filter goes by file extension; nothing here
// looks at the content or size.
QString EvidenceWindow::chooseFile()
{
    return QFileDialog::getOpenFileName(this, QStringLiteral("Zgjidhni dokumentin"), QString(),
                                        QStringLiteral("Dokumente (*.pdf *.png *.jpg *.jpeg *.csv *.txt)"));
}

void EvidenceWindow::add()
{
    const QString path = chooseFile();
    if (path.isEmpty())
        return;
    // The last two arguments are the replaced document's id and the reason, which a plain addition
    // does not have; replace() fills them in.
    repository.attachEvidence(target, path, classification->currentData().toString(), QString(), QString());
    refresh();
}

void EvidenceWindow::replace()
{
    const EvidenceAttachment *document = current();
    if (!document || document->replaced)
        return;
    // Copied before the dialogs open, because they run their own event loop and `document` points
    // into a vector that refresh() replaces.
    const QString replacedId = document->id;
    const QString path = chooseFile();
    if (path.isEmpty())
        return;
    bool accepted = false;
    const QString reason = QInputDialog::getText(this, QStringLiteral("Zëvendëso dokumentin"),
                                                 QStringLiteral("Arsyeja e zëvendësimit"), QLineEdit::Normal,
                                                 QString(), &accepted);
    // `accepted` tells Cancel from OK with nothing typed; a blank reason therefore goes on to the
    // repository.
    if (!accepted)
        return;
    // The new document takes its classification from the combo box, not from the document it
    // replaces.
    repository.attachEvidence(target, path, classification->currentData().toString(), replacedId, reason);
    refresh();
}

void EvidenceWindow::open()
{
    const EvidenceAttachment *document = current();
    if (!document)
        return;
    // A full copy, so that name and type do not depend on `documents` while the text window runs
    // its event loop.
    const EvidenceAttachment shown = *document;
    const QByteArray content = repository.evidenceContent(shown.id);
    if (shown.mime.startsWith(QStringLiteral("text/")))
        showText(shown.name, content, this);
    else
        showOnDesktop(shown, content);
}

void EvidenceWindow::exportCopy()
{
    const EvidenceAttachment *document = current();
    if (!document)
        return;
    const QString id = document->id;
    // The store refuses an existing file itself, so the dialog asks nothing about one.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Eksporto dokumentin"), document->name,
                                                      QString(), nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    // The list itself does not change, so no refresh() follows.
    repository.exportEvidence(id, path);
}

} // namespace

// refresh() is called here without the guard used for the buttons, which is how its exception gets
// out to the caller; the window on the stack is destroyed on the way.
void showEvidence(InvoiceRepository &repository, const EvidenceTarget &target, QWidget *parent)
{
    EvidenceWindow window(repository, target, parent);
    window.refresh();
    window.exec();
}
