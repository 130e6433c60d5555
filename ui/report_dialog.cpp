/*
 * Turns one Report into a table on screen, a PDF, a print or a CSV file. render() fills the table;
 * the PDF export and the print share page() and fillDocument(), so paper and PDF are laid out
 * alike, while the CSV is written line by line from the same rows. controls() adds the buttons
 * that start the exports. The export functions throw when they fail, and the button handlers run
 * them inside widgets::guard() with the dialog as parent.
 */
#include "ui/report_dialog.h"

#include "ui/widgets.h"

#include <QBrush>
#include <QColor>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace reportview {

namespace {

// The same shade that fillDocument() gives total rows, so screen and paper agree; change both
// together.
const QColor totalShade(QStringLiteral("#e6eef8"));

// The list holds column indexes counted from 0. It decides the right alignment on screen and on
// paper, and which CSV cells go without the formula guard.
bool numeric(const Report &report, int column)
{
    return std::find(report.numericColumns.begin(), report.numericColumns.end(), column)
           != report.numericColumns.end();
}

// The formula guard: spreadsheets run a cell that starts with one of these.
QString csvCell(const QString &text, bool guarded)
{
    QString cell = text;
    // Guarded, =1+1 becomes '=1+1 and is read as text. Data cells of numeric columns come
    // unguarded, so that -12.50 stays a number. The apostrophe goes in before the quoting below
    // and so ends up inside the quotes.
    if (guarded && !cell.isEmpty()
        && (cell.front() == u'=' || cell.front() == u'+' || cell.front() == u'-' || cell.front() == u'@'))
        cell.prepend(u'\'');
    // Doubled quotes inside a quoted cell stand for one quote, and the outer pair keeps commas and
    // line breaks of a text within its cell.
    cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + cell + u'"';
}

// Expects cells that have already been through csvCell(): the join adds commas and quotes nothing.
void writeCsvLine(QSaveFile &file, const QStringList &cells)
{
    const QByteArray bytes = (cells.join(u',') + QStringLiteral("\r\n")).toUtf8();
    // write() returns -1 or a smaller count when it fails. The exception leaves the file
    // uncommitted.
    if (file.write(bytes) != bytes.size())
        throw std::runtime_error("Shkrimi CSV dështoi.");
}

// Compares without regard to case: raport.PDF stays as it is, raport becomes raport.pdf.
QString ensureSuffix(const QString &name, const QString &suffix)
{
    return name.endsWith(suffix, Qt::CaseInsensitive) ? name : name + suffix;
}

// The button actions; their callers show what they throw.
void savePdf(QDialog *dialog, const Report &report)
{
    QString name = QFileDialog::getSaveFileName(dialog, QStringLiteral("Ruaj raportin PDF"),
                                                QStringLiteral("Veltora.pdf"), QStringLiteral("PDF (*.pdf)"));
    // An empty name means that the file dialog was cancelled.
    if (name.isEmpty())
        return;
    const QString completed = ensureSuffix(name, QStringLiteral(".pdf"));
    // The file dialog asked about the name typed; the completed name is new to it.
    if (completed != name && QFileInfo::exists(completed)
        && QMessageBox::question(dialog, QStringLiteral("Skedari ekziston"),
                                 QStringLiteral("Zëvendëso PDF-në ekzistuese?"),
                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    exportReportPdf(report, completed);
}

void saveCsv(QDialog *dialog, const Report &report)
{
    const QString name = QFileDialog::getSaveFileName(dialog, QStringLiteral("Eksporto raportin"),
                                                      QStringLiteral("Veltora.csv"), QStringLiteral("CSV (*.csv)"));
    if (name.isEmpty())
        return;
    exportReportCsv(report, ensureSuffix(name, QStringLiteral(".csv")));
}

void print(QDialog *dialog, const Report &report)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(report.title);
    // Set before the dialog opens, so that it starts from A4 in the report's orientation. It is
    // not set again afterwards, so what the user changes in the dialog stands.
    page(printer, report);
    QPrintDialog ask(&printer, dialog);
    if (ask.exec() != QDialog::Accepted)
        return;
    QTextDocument document;
    fillDocument(document, report);
    document.print(&printer);
    // QTextDocument::print() returns nothing; the printer's state is the only sign of a failure
    // here.
    if (printer.printerState() == QPrinter::Error)
        widgets::warn(dialog, QStringLiteral("Printimi dështoi"),
                      QStringLiteral("Kontrolloni printerin dhe provoni përsëri."));
}

} // namespace

// The table comes without columns or a parent: render() sets the columns from the report, and the
// caller's layout takes the widget over.
QTableWidget *reportTable()
{
    auto *table = new QTableWidget;
    table->setObjectName(QStringLiteral("reportTable"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    // Also the lowest height that render() leaves a row of several lines.
    table->verticalHeader()->setDefaultSectionSize(42);
    // Shares the table's width among the columns, however many the report has.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return table;
}

// Rebuilds the whole table, so it can be called again on the same one. An empty Report leaves
// neither rows nor columns, which is how the report browser blanks its table.
void render(const Report &report, QTableWidget *table)
{
    table->clear();
    // Dropping every row first also drops the row heights of the report shown before.
    table->setRowCount(0);
    table->setColumnCount(0);
    const int columns = int(report.columns.size());
    table->setRowCount(int(report.rows.size()));
    table->setColumnCount(columns);
    table->setHorizontalHeaderLabels(report.columns);

    // Looked up once per column, because numeric() searches a list and would otherwise do so for
    // every cell.
    std::vector<bool> right(std::size_t(columns), false);
    for (int c = 0; c < columns; ++c)
        right[std::size_t(c)] = numeric(report, c);
    for (int r = 0; r < int(report.rows.size()); ++r) {
        const ReportRow &row = report.rows[std::size_t(r)];
        bool multiline = false;
        // A row may be shorter than the header, and its remaining cells then stay without an item;
        // cells beyond the last column are not shown.
        for (int c = 0; c < int(row.cells.size()) && c < columns; ++c) {
            const QString &text = row.cells[c];
            auto *item = new QTableWidgetItem(text);
            // The books' texts are never read as rich text (an <img> would load a file).
            if (!text.isEmpty())
                item->setToolTip(Qt::convertFromPlainText(text));
            if (right[std::size_t(c)])
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (row.total) {
                QFont font = item->font();
                font.setWeight(QFont::Bold);
                item->setFont(font);
                item->setBackground(QBrush(totalShade));
            }
            table->setItem(r, c, item);
            multiline = multiline || text.contains(u'\n');
        }
        // Sizing every row costs seconds on a long report; only several lines need it,
        // and they never get lower than a row of one line.
        if (multiline) {
            table->resizeRowToContents(r);
            if (table->rowHeight(r) < table->verticalHeader()->defaultSectionSize())
                table->setRowHeight(r, table->verticalHeader()->defaultSectionSize());
        }
    }
}

QLabel *label(const QString &text)
{
    // Subtitles can hold several lines, since addHeading() puts the company heading on lines of
    // its own above them.
    QLabel *note = widgets::label(text, "muted");
    note->setWordWrap(true);
    return note;
}

void dialogShell(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("reportWindow"));
    // The selector names the object, so the background does not spread to the message boxes and
    // file dialogs opened from this window. It must match the object name set above.
    dialog->setStyleSheet(QStringLiteral("QDialog#reportWindow { background:#f3f6fa; }"));
    dialog->resize(1300, 860);
    dialog->setMinimumSize(960, 680);
}

void controls(QVBoxLayout *layout, QDialog *dialog, const Report &report)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    // The report browser looks the export buttons up by these names to switch them on and off, so
    // a renamed button has to be renamed there too.
    QPushButton *pdf = widgets::button(QStringLiteral("Ruaj PDF…"), "saveReportPdf");
    QPushButton *csv = widgets::button(QStringLiteral("Eksporto CSV…"), "exportReportCsv");
    QPushButton *printButton = widgets::button(QStringLiteral("Printo…"), "printReport");
    QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "closeReport");
    for (QPushButton *button : {pdf, csv, printButton, close})
        row->addWidget(button);
    layout->addLayout(row);

    // The handlers keep this address and read the report at the moment of the click. The Report
    // must therefore outlive the dialog's buttons, and a report assigned to the same object later
    // is the one exported.
    const Report *shown = &report;
    QObject::connect(pdf, &QPushButton::clicked, dialog, [dialog, shown] {
        widgets::guard(dialog, QStringLiteral("PDF nuk u ruajt"), [&] { savePdf(dialog, *shown); });
    });
    QObject::connect(csv, &QPushButton::clicked, dialog, [dialog, shown] {
        widgets::guard(dialog, QStringLiteral("CSV"), [&] { saveCsv(dialog, *shown); });
    });
    QObject::connect(printButton, &QPushButton::clicked, dialog, [dialog, shown] {
        widgets::guard(dialog, QStringLiteral("Printimi dështoi"), [&] { print(dialog, *shown); });
    });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
}

void exportReportCsv(const Report &report, const QString &path)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so an
    // exception before that leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding; without it
    // ë and ç may come out garbled.
    const QByteArray bom("\xEF\xBB\xBF", 3);
    if (file.write(bom) != bom.size())
        throw std::runtime_error("Shkrimi CSV dështoi.");
    writeCsvLine(file, {csvCell(report.title, true), csvCell(report.subtitle, true)});
    QStringList header;
    // Headers are guarded even over numeric columns, because they are text.
    for (const QString &column : report.columns)
        header << csvCell(column, true);
    writeCsvLine(file, header);
    for (const ReportRow &row : report.rows) {
        QStringList cells;
        // Goes through every cell of the row, also those beyond the header, which render() leaves
        // out.
        for (int c = 0; c < int(row.cells.size()); ++c)
            cells << csvCell(row.cells[c], !numeric(report, c));
        writeCsvLine(file, cells);
    }
    if (!report.note.isEmpty())
        writeCsvLine(file, {csvCell(QStringLiteral("Shënime"), true), csvCell(report.note, true)});
    // commit() also fails when an earlier write to the file did, so nothing half written takes the
    // target's place.
    if (!file.commit())
        throw std::runtime_error("Eksportimi CSV dështoi.");
}

void exportReportPdf(const Report &report, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    {
        // The writer finishes the file only when it is destroyed.
        QPdfWriter writer(&file);
        writer.setTitle(report.title);
        writer.setCreator(QStringLiteral("Veltora"));
        // In dots per inch; set before printing, which scales the document to the device.
        writer.setResolution(144);
        page(writer, report);
        QTextDocument document;
        fillDocument(document, report);
        document.print(&writer);
    }
    // Printing to the writer reports no failure, so an empty file counts as one. It is then not
    // committed and an existing PDF stays.
    if (file.size() == 0 || !file.commit())
        throw std::runtime_error("PDF nuk u shkrua.");
}

// Builds the document as one HTML string. Every text of the report enters through escape(), so
// that signs such as < and & show as typed and cannot break the table.
void fillDocument(QTextDocument &document, const Report &report)
{
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QTextOption option = document.defaultTextOption();
    // A long text without spaces breaks inside the word instead of pushing its column wider than
    // the page.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);

    // The widths, in percent, count only when there is one for each column. With five columns and
    // four widths none is used, and Qt divides the table by its contents.
    const bool widths = report.columnWidths.size() == std::size_t(report.columns.size());
    QString html = QStringLiteral(
        "<html><body style='color:#25364a'><p style='font-size:10pt;color:#365e82'><b>VELTORA</b></p>"
        "<h1 style='font-size:23pt;color:#203954'>");
    html += escape(report.title);
    html += QStringLiteral("</h1><p style='color:#4c6277'>");
    html += escape(report.subtitle);
    // The header row sits in a thead, which Qt repeats at the top of each page that a printed
    // table runs over.
    html += QStringLiteral("</p><table width='100%' cellspacing='0' cellpadding='6' style='font-size:9pt'><thead><tr>");
    for (int c = 0; c < int(report.columns.size()); ++c) {
        html += QStringLiteral("<th align='left' bgcolor='#e6eef8'");
        if (widths)
            html += QStringLiteral(" width='%1%'").arg(report.columnWidths[std::size_t(c)]);
        html += u'>' + escape(report.columns[c]) + QStringLiteral("</th>");
    }
    html += QStringLiteral("</tr></thead><tbody>");
    // The zebra counts data rows only: a total row between two keeps the alternation.
    int dataRows = 0;
    for (const ReportRow &row : report.rows) {
        // The count moves only in the branch for data rows: data, data, total, data come out
        // white, grey, total shade, white.
        const QString colour = row.total ? QStringLiteral("#e6eef8")
                               : dataRows++ % 2 == 0 ? QStringLiteral("#ffffff")
                                                     : QStringLiteral("#f4f7fa");
        html += QStringLiteral("<tr>");
        for (int c = 0; c < int(row.cells.size()); ++c) {
            html += QStringLiteral("<td bgcolor='%1' align='%2'>")
                        .arg(colour, numeric(report, c) ? QStringLiteral("right") : QStringLiteral("left"));
            if (row.total)
                html += QStringLiteral("<b>");
            html += escape(row.cells[c]);
            if (row.total)
                html += QStringLiteral("</b>");
            html += QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</tbody></table><p style='font-size:8pt;color:#4c6277'>");
    html += escape(report.note);
    html += QStringLiteral("</p></body></html>");
    document.setHtml(html);
}

// Takes the base class that QPdfWriter and QPrinter share, which gives both the same paper and 12
// mm margins.
void page(QPagedPaintDevice &device, const Report &report)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     report.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter,
                                     QMarginsF(0, 0, 0, 0)));
}

QString escape(const QString &text)
{
    // Escaping comes first. The other way round the break tags put in for line feeds would be
    // escaped too and show as text.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("<br>"));
    return escaped;
}

// Changes the report itself, so it has to run before the report is rendered or exported, and once
// only: a second call would put the heading there twice. An empty heading leaves the subtitle as
// it was.
void addHeading(Report &report, const CompanyProfile &profile)
{
    const QString heading = profile.heading();
    if (!heading.isEmpty())
        report.subtitle = heading + QLatin1Char('\n') + report.subtitle;
}

} // namespace reportview
