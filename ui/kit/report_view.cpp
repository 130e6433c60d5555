#include "ui/kit/report_view.h"

#include "ui/kit/widgets.h"

#include <QBrush>
#include <QColor>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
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
#include <cmath>
#include <stdexcept>

namespace reportview {

namespace {

const QColor totalShade(QStringLiteral("#e6eef8"));

bool numeric(const Report &report, int column)
{
    return std::find(report.numericColumns.begin(), report.numericColumns.end(), column)
           != report.numericColumns.end();
}

// The formula guard: spreadsheets run a cell that starts with one of these.
QString csvCell(const QString &text, bool guarded)
{
    QString cell = text;
    if (guarded && !cell.isEmpty()
        && (cell.front() == u'=' || cell.front() == u'+' || cell.front() == u'-' || cell.front() == u'@'))
        cell.prepend(u'\'');
    cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + cell + u'"';
}

// The table's width on paper, in points: A4 less the page's margins and the 2 cm that
// QTextDocument::print adds on each side of a document without pages of its own.
double tableWidth(const Report &report)
{
    const double millimetres = (report.landscape ? 297.0 : 210.0) - 2 * 12.0 - 2 * 20.0;
    return millimetres * 72.0 / 25.4;
}

// Widths of the table's texts on paper, in points, in its 9-point font.
class PaperText {
public:
    PaperText()
    {
        // A pixel size does not depend on the screen: 90 px is 9 points ten times over.
        font_.setPixelSize(90);
        bold_ = font_;
        bold_.setWeight(QFont::Bold);
    }
    double width(const QString &text, bool bold) const
    {
        return QFontMetricsF(bold ? bold_ : font_).horizontalAdvance(text) / 10;
    }

private:
    QFont font_{QStringLiteral("DejaVu Sans")};
    QFont bold_;
};

// What a column needs on paper, in percent of the table: all of its widest text for an
// amount column (never broken); its longest word for another, which looks best unbroken
// but may break.
int columnNeed(const Report &report, int column, const PaperText &paper, double tableWidth)
{
    const bool amounts = numeric(report, column);
    // The longest text of plain and of bold rows stands for the widest: an amount's
    // characters differ little in width, and a word is only kept whole where it can be.
    QString widest[2];
    // The heading is bold, as are the total rows.
    if (!amounts)
        for (const QStringView word : QStringView(report.columns[column]).split(u' ', Qt::SkipEmptyParts))
            if (word.size() > widest[1].size())
                widest[1] = word.toString();
    for (const ReportRow &row : report.rows) {
        if (column >= int(row.cells.size()))
            continue;
        QString &longest = widest[row.total ? 1 : 0];
        if (amounts) {
            if (row.cells[column].size() > longest.size())
                longest = row.cells[column];
            continue;
        }
        for (const QStringView word : QStringView(row.cells[column]).split(u' ', Qt::SkipEmptyParts))
            if (word.size() > longest.size())
                longest = word.toString();
    }
    // The cell's padding of 6 px a side at 96 dpi, and a point of slack a side for rounding.
    const double padding = 2 * 6 * 72.0 / 96 + 2;
    const double needed = std::max(paper.width(widest[0], false), paper.width(widest[1], true)) + padding;
    return int(std::ceil(needed * 100 / tableWidth));
}

// The columns on paper: percent widths (none when the report gives none) and whether every
// amount fits whole.
struct PaperColumns {
    std::vector<int> widths;
    bool fit = true;
};

constexpr int narrowest = 4; // percent that every other column keeps at least

// Each amount column gets at least the width of its widest amount. What that adds is taken
// from the other columns' room above their longest word first, then from the rest of their
// width down to a narrow share; when even that is not enough, the amounts do not fit.
PaperColumns paperColumns(const Report &report)
{
    const int columns = int(report.columns.size());
    const bool given = report.columnWidths.size() == std::size_t(columns);
    const PaperText paper;
    const double width = tableWidth(report);
    std::vector<int> need(std::size_t(columns), 0);
    int amounts = 0;
    int others = 0;
    for (int c = 0; c < columns; ++c) {
        if (numeric(report, c)) {
            need[std::size_t(c)] = columnNeed(report, c, paper, width);
            amounts += need[std::size_t(c)];
        } else {
            ++others;
        }
    }
    PaperColumns result;
    result.fit = amounts + narrowest * others <= 100;
    if (!given || !result.fit) {
        if (given)
            result.widths = report.columnWidths;
        return result;
    }
    std::vector<int> &widths = result.widths = report.columnWidths;
    int wanted = 0;
    for (int c = 0; c < columns; ++c)
        if (numeric(report, c) && widths[std::size_t(c)] < need[std::size_t(c)]) {
            wanted += need[std::size_t(c)] - widths[std::size_t(c)];
            widths[std::size_t(c)] = need[std::size_t(c)];
        }
    if (wanted == 0)
        return result;
    // First the room above each column's longest word, shared in proportion to it; then a
    // percent at a time from the widest other column, so that short texts such as dates
    // stay whole longest.
    std::vector<int> floors(std::size_t(columns), 0);
    int room = 0;
    for (int c = 0; c < columns; ++c)
        if (!numeric(report, c)) {
            floors[std::size_t(c)] = std::max(narrowest, columnNeed(report, c, paper, width));
            room += std::max(0, widths[std::size_t(c)] - floors[std::size_t(c)]);
        }
    const int taken = std::min(wanted, room);
    for (int c = 0, handed = 0; c < columns && handed < taken; ++c) {
        if (numeric(report, c))
            continue;
        const int spare = std::max(0, widths[std::size_t(c)] - floors[std::size_t(c)]);
        const int part = std::min({spare, taken - handed, int(std::ceil(double(spare) * taken / room))});
        widths[std::size_t(c)] -= part;
        handed += part;
    }
    wanted -= taken;
    while (wanted > 0) {
        int widest = -1;
        for (int c = 0; c < columns; ++c)
            if (!numeric(report, c) && widths[std::size_t(c)] > narrowest
                && (widest < 0 || widths[std::size_t(c)] > widths[std::size_t(widest)]))
                widest = c;
        if (widest < 0)
            break;
        --widths[std::size_t(widest)];
        --wanted;
    }
    if (wanted > 0) {
        result.fit = false;
        result.widths = report.columnWidths;
    }
    return result;
}

void writeCsvLine(QSaveFile &file, const QStringList &cells)
{
    const QByteArray bytes = (cells.join(u',') + QStringLiteral("\r\n")).toUtf8();
    if (file.write(bytes) != bytes.size())
        throw std::runtime_error("Shkrimi CSV dështoi.");
}

QString ensureSuffix(const QString &name, const QString &suffix)
{
    return name.endsWith(suffix, Qt::CaseInsensitive) ? name : name + suffix;
}

// The button actions; their callers show what they throw.
void savePdf(QDialog *dialog, const Report &report)
{
    QString name = QFileDialog::getSaveFileName(dialog, QStringLiteral("Ruaj raportin PDF"),
                                                QStringLiteral("Veltora.pdf"), QStringLiteral("PDF (*.pdf)"));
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
    page(printer, report);
    QPrintDialog ask(&printer, dialog);
    if (ask.exec() != QDialog::Accepted)
        return;
    QTextDocument document;
    fillDocument(document, report);
    document.print(&printer);
    if (printer.printerState() == QPrinter::Error)
        widgets::warn(dialog, QStringLiteral("Printimi dështoi"),
                      QStringLiteral("Kontrolloni printerin dhe provoni përsëri."));
}

} // namespace

QTableWidget *reportTable()
{
    auto *table = new QTableWidget;
    table->setObjectName(QStringLiteral("reportTable"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(42);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return table;
}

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

    std::vector<bool> right(std::size_t(columns), false);
    for (int c = 0; c < columns; ++c)
        right[std::size_t(c)] = numeric(report, c);
    for (int r = 0; r < int(report.rows.size()); ++r) {
        const ReportRow &row = report.rows[std::size_t(r)];
        bool multiline = false;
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
    QLabel *note = widgets::label(text, "muted");
    note->setWordWrap(true);
    return note;
}

void dialogShell(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("reportWindow"));
    dialog->setStyleSheet(QStringLiteral("QDialog#reportWindow { background:#f3f6fa; }"));
    dialog->resize(1300, 860);
    dialog->setMinimumSize(960, 680);
}

void controls(QVBoxLayout *layout, QDialog *dialog, const Report &report)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    QPushButton *pdf = widgets::button(QStringLiteral("Ruaj PDF…"), "saveReportPdf");
    QPushButton *csv = widgets::button(QStringLiteral("Eksporto CSV…"), "exportReportCsv");
    QPushButton *printButton = widgets::button(QStringLiteral("Printo…"), "printReport");
    QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "closeReport");
    for (QPushButton *button : {pdf, csv, printButton, close})
        row->addWidget(button);
    layout->addLayout(row);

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bom("\xEF\xBB\xBF", 3);
    if (file.write(bom) != bom.size())
        throw std::runtime_error("Shkrimi CSV dështoi.");
    writeCsvLine(file, {csvCell(report.title, true), csvCell(report.subtitle, true)});
    QStringList header;
    for (const QString &column : report.columns)
        header << csvCell(column, true);
    writeCsvLine(file, header);
    for (const ReportRow &row : report.rows) {
        QStringList cells;
        for (int c = 0; c < int(row.cells.size()); ++c)
            cells << csvCell(row.cells[c], !numeric(report, c));
        writeCsvLine(file, cells);
    }
    if (!report.note.isEmpty())
        writeCsvLine(file, {csvCell(QStringLiteral("Shënime"), true), csvCell(report.note, true)});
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
        writer.setResolution(144);
        page(writer, report);
        QTextDocument document;
        fillDocument(document, report);
        document.print(&writer);
    }
    if (file.size() == 0 || !file.commit())
        throw std::runtime_error("PDF nuk u shkrua.");
}

void fillDocument(QTextDocument &document, const Report &report)
{
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);

    const PaperColumns paper = paperColumns(report);
    const bool widths = paper.widths.size() == std::size_t(report.columns.size());
    QString html = QStringLiteral(
        "<html><body style='color:#25364a'><p style='font-size:10pt;color:#365e82'><b>VELTORA</b></p>"
        "<h1 style='font-size:23pt;color:#203954'>");
    html += escape(report.title);
    html += QStringLiteral("</h1><p style='color:#4c6277'>");
    html += escape(report.subtitle);
    html += QStringLiteral("</p><table width='100%' cellspacing='0' cellpadding='6' style='font-size:9pt'><thead><tr>");
    for (int c = 0; c < int(report.columns.size()); ++c) {
        html += QStringLiteral("<th align='left' bgcolor='#e6eef8'");
        if (widths)
            html += QStringLiteral(" width='%1%'").arg(paper.widths[std::size_t(c)]);
        html += u'>' + escape(report.columns[c]) + QStringLiteral("</th>");
    }
    html += QStringLiteral("</tr></thead><tbody>");
    // The zebra counts data rows only: a total row between two keeps the alternation.
    int dataRows = 0;
    for (const ReportRow &row : report.rows) {
        const QString colour = row.total ? QStringLiteral("#e6eef8")
                               : dataRows++ % 2 == 0 ? QStringLiteral("#ffffff")
                                                     : QStringLiteral("#f4f7fa");
        html += QStringLiteral("<tr>");
        for (int c = 0; c < int(row.cells.size()); ++c) {
            // An amount is never broken: its cell does not wrap, whatever the page's mode.
            html += numeric(report, c) ? QStringLiteral("<td bgcolor='%1' align='right' style='white-space:nowrap'>")
                                             .arg(colour)
                                       : QStringLiteral("<td bgcolor='%1' align='left'>").arg(colour);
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
    if (!paper.fit)
        html += QString(report.note.isEmpty() ? QString() : QStringLiteral(" "))
                + escape(QStringLiteral("Kolonat e shumave nuk nxënë në gjerësinë e faqes: asnjë shumë nuk ndahet, "
                                        "por disa mund të mbeten jashtë anës së djathtë. Eksportoni CSV për t'i parë "
                                        "të gjitha."));
    html += QStringLiteral("</p></body></html>");
    document.setHtml(html);
}

void page(QPagedPaintDevice &device, const Report &report)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     report.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter,
                                     QMarginsF(0, 0, 0, 0)));
}

QString escape(const QString &text)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("<br>"));
    return escaped;
}

void addHeading(Report &report, const CompanyProfile &profile)
{
    const QString heading = profile.heading();
    if (!heading.isEmpty())
        report.subtitle = heading + QLatin1Char('\n') + report.subtitle;
}

} // namespace reportview
