/*
 * Checks the report window and its three outputs (the CSV file, the PDF and the filled text
 * document) against exact bytes, text and formats. The free functions and two fixtures make small
 * reports or real books, run the exporters into temporary folders and read the results back, for
 * PDFs through the command line programs pdfinfo and pdftotext. The test slots share no state:
 * each builds its own report, folder and window. Tests that press a button must arrange the answer
 * to the dialog before the click, because the click does not return while a modal dialog is open.
 */
#include "store/reports.h"
#include "support/dialogs.h"
#include "support/outcome.h"
#include "support/posting_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/kit/report_view.h"

#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVBoxLayout>

// Lets a whole Report be a column type of a test data table, as csvBytes_data uses it. It has to
// stand at global scope and before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(Report)

namespace {

// Cells may be fewer or more than the report's columns. Several tests pass such uneven rows on
// purpose.
ReportRow row(const QStringList &cells, bool total = false)
{
    ReportRow made;
    made.cells = cells;
    made.total = total;
    return made;
}

// Two columns, the second an amount column.
Report amounts()
{
    Report report;
    report.title = QStringLiteral("Raport");
    report.subtitle = QStringLiteral("Firma\n01.01.2026 – 31.01.2026");
    report.columns = {QStringLiteral("Emri"), QStringLiteral("Shuma")};
    // Column numbers count from 0, so 1 is "Shuma". The rows stay empty for each test to fill.
    report.numericColumns = {1};
    return report;
}

// Exports and reads back the raw bytes, so the byte order mark and the line ends take part in the
// comparison. The name is fixed: a second call with the same folder writes to the same file.
QByteArray csvOf(const Report &report, QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    reportview::exportReportCsv(report, path);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Runs the program to its end, for at most 30 seconds, and returns only its standard output. A
// program that is not on the path gives an empty text, which pdfField turns into "<missing>" and
// in which splitAmounts finds no amount, so the calling test fails rather than passes.
QString tool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Takes the value from pdfinfo's "Field:   value" lines. The colon belongs to the match, so "Page"
// does not find "Page size". For "Title:   Raport" the text from position 6 on is trimmed to
// "Raport".
QString pdfField(const QString &info, const QString &field)
{
    for (const QString &line : info.split(u'\n'))
        if (line.startsWith(field + u':'))
            return line.mid(field.size() + 1).trimmed();
    // No real value looks like this, so a failed comparison shows that the field was absent and
    // not merely empty.
    return QStringLiteral("<missing>");
}

// A file that cannot be opened gives a marker and not an empty array, which keeps it apart from a
// file that exists with no content.
QByteArray bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The first table of a filled document.
QTextTable *documentTable(QTextDocument &document)
{
    // Looks only at direct children of the root frame, not at tables nested deeper. The document
    // owns the table, so a caller that fills the document again has to ask for the table again.
    for (QTextFrame *frame : document.rootFrame()->childFrames())
        if (auto *table = qobject_cast<QTextTable *>(frame))
            return table;
    return nullptr;
}

// A report window as the later windows build it, with the export row.
struct Window {
    // The report is declared before the dialog and so is destroyed after it. The buttons read this
    // very object when they are clicked, so it has to outlive them.
    Report report = amounts();
    QDialog dialog;
    // Made without a parent; adding it to the dialog's layout below hands it to the dialog, which
    // deletes it.
    QTableWidget *table = reportview::reportTable();
    Window()
    {
        reportview::dialogShell(&dialog);
        auto *layout = new QVBoxLayout(&dialog);
        // The stretch of 1 gives the table the spare height and leaves the row of buttons at its
        // natural size.
        layout->addWidget(table, 1);
        reportview::render(report, table);
        reportview::controls(layout, &dialog, report);
        dialog.show();
    }
    // The name has to be that of an existing button, as the result of the search is used
    // unchecked. The click runs its handler at once, including any modal dialog, and the caller
    // goes on only when that has ended.
    void click(const char *name)
    {
        dialog.findChild<QPushButton *>(QString::fromUtf8(name))->click();
    }
};

// The text of the report's PDF, each line as laid out on the page.
QString pdfText(const Report &report, QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("r.pdf"));
    reportview::exportReportPdf(report, path);
    // The -layout option keeps the cells of one table row on one text line, which is what
    // splitAmounts relies on. The final "-" sends the text to standard output, where tool picks it
    // up.
    return tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
}

// The amounts of the report's numeric cells that the text does not hold whole, on one line,
// as often as the report shows them.
QStringList splitAmounts(const Report &report, const QString &text)
{
    // Counts each amount by its text, because the same figure may stand in a row and again in a
    // total. If 7.50 fills two cells and the PDF text holds it whole once, then 1 < 2 and it is
    // reported as split.
    QMap<QString, int> shown;
    for (const ReportRow &row : report.rows)
        for (int column : report.numericColumns)
            if (column < int(row.cells.size()) && !row.cells[column].isEmpty())
                ++shown[row.cells[column]];
    QStringList split;
    // More occurrences than cells are accepted, since a figure may also turn up elsewhere in the
    // text. The map is sorted, so the result comes in text order and names each amount once.
    for (auto amount = shown.cbegin(); amount != shown.cend(); ++amount)
        if (text.count(amount.key()) < amount.value())
            split << amount.key();
    return split;
}

// Books of two purchases and a sale with nine-digit amounts, their VAT recovered.
struct LargeBooks {
    // The company comes first because the repository opens its path. Destruction runs the other
    // way round, so the repository is gone before the temporary company is.
    testsupport::TempCompany company;
    InvoiceRepository store{company.path()};
    LargeBooks()
    {
        PostingOptions recovered;
        // Set for the purchases alone; the sale below goes through postSaved with no options from
        // here.
        recovered.recoverVat = true;
        // 100 x 1028870.51 and 987.65 x 1000000.00, each with 20 % VAT.
        const std::pair<const char *, accounting::InvoiceLine> purchases[] = {
            {"B-1", testsupport::invoiceLine(100000, 102887051, 2000)},
            {"B-2", testsupport::invoiceLine(987650, 100000000, 2000)}};
        for (const auto &[number, line] : purchases)
            store.postInvoice(testsupport::savedInvoice(store, InvoiceDirection::Purchase, QString::fromLatin1(number),
                                                        QDate(2026, 1, 10), {line}),
                              recovered);
        // 45.679 x 9999999.99, which is just under 456790000 net, so the sales reports get amounts
        // as wide as the purchase ones.
        testsupport::postSaved(store, testsupport::savedInvoice(store, InvoiceDirection::Sale, "S-1", QDate(2026, 1, 12),
                                                                {testsupport::invoiceLine(45679, 999999999, 2000)}));
    }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data fills the table for the slot of the same name, which then runs once for each row.
class ReportDialogTest : public QObject {
    Q_OBJECT

private slots:
    void csvBytes_data()
    {
        QTest::addColumn<Report>("report");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray bom("\xEF\xBB\xBF");

        // Even an empty report has its title line, with two empty quoted cells, and a bare line
        // end for the header. Without a note there is no note line.
        QTest::newRow("empty report") << Report() << bom + "\"\",\"\"\r\n\r\n";

        Report guarded;
        guarded.title = QStringLiteral("=T");
        guarded.subtitle = QStringLiteral("+S");
        guarded.columns = {QStringLiteral("-A"), QStringLiteral("@B")};
        guarded.numericColumns = {1};
        // The same "-12.50" stands in both columns. In the text column it gets the leading
        // apostrophe, in the amount column it stays a number that a spreadsheet can add up. The
        // total row follows the same rule: "=1+1" is guarded, "@x" in column 1 is not.
        guarded.rows = {row({QStringLiteral("-12.50"), QStringLiteral("-12.50")}),
                        row({QStringLiteral("=1+1"), QStringLiteral("@x")}, true)};
        guarded.note = QStringLiteral("-12.50");
        QTest::newRow("formula guard on every kind of line, amounts exempt in data rows")
            << guarded
            << bom + "\"'=T\",\"'+S\"\r\n\"'-A\",\"'@B\"\r\n\"'-12.50\",\"-12.50\"\r\n"
                     "\"'=1+1\",\"@x\"\r\n\"Shënime\",\"'-12.50\"\r\n";

        Report texts = amounts();
        // The guard looks at the first character only, so the blank before "=1+1" keeps the
        // apostrophe away. A quote within a cell is doubled, a line feed stays a bare LF inside
        // the quotes while rows end in CRLF, and the third cell is written although the report has
        // two columns.
        texts.rows = {row({QStringLiteral(" =1+1"), QStringLiteral("1.00")}),
                      row({QStringLiteral("Thënia \"e mirë\""), QString()}),
                      row({QStringLiteral("dy\nrreshta"), QStringLiteral("2.00"), QStringLiteral("tepër")})};
        QTest::newRow("leading blank, doubled quote, line feed, extra cell")
            << texts
            << bom + "\"Raport\",\"Firma\n01.01.2026 – 31.01.2026\"\r\n\"Emri\",\"Shuma\"\r\n"
                     "\" =1+1\",\"1.00\"\r\n\"Thënia \"\"e mirë\"\"\",\"\"\r\n"
                     "\"dy\nrreshta\",\"2.00\",\"tepër\"\r\n";

        Report blankNote;
        // The note line depends on the note being empty, not on its being blank after trimming.
        blankNote.note = QStringLiteral(" ");
        QTest::newRow("a one-blank note has its line")
            << blankNote << bom + "\"\",\"\"\r\n\r\n\"Shënime\",\" \"\r\n";
    }

    void csvBytes()
    {
        QFETCH(Report, report);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        QCOMPARE(csvOf(report, dir), expected);
    }

    void exportUnderRegularFileFails()
    {
        QTemporaryDir dir;
        // A path that goes through a regular file as if it were a folder cannot be opened whatever
        // rights the user has, which a write-protected folder would not ensure for an
        // administrator.
        const QString blocker = dir.filePath(QStringLiteral("file"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString path = blocker + QStringLiteral("/out");
        QSaveFile probe(path + QStringLiteral(".csv"));
        QVERIFY(!probe.open(QIODevice::WriteOnly));
        // The wording of the failure comes from the system, so it is taken from a file of the same
        // kind opened at the same path. The next check makes sure that there is a wording to
        // compare.
        const QString expected = QStringLiteral("runtime_error: ") + probe.errorString();
        QVERIFY(!probe.errorString().isEmpty());
        QCOMPARE(testsupport::outcome([&] { reportview::exportReportCsv(amounts(), path + QStringLiteral(".csv")); }),
                 expected);
        QSaveFile probePdf(path + QStringLiteral(".pdf"));
        QVERIFY(!probePdf.open(QIODevice::WriteOnly));
        QCOMPARE(testsupport::outcome([&] { reportview::exportReportPdf(amounts(), path + QStringLiteral(".pdf")); }),
                 QStringLiteral("runtime_error: ") + probePdf.errorString());
    }

    void pdfCarriesTitleLayoutAndTexts_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QString>("size");
        QTest::newRow("portrait") << false << QStringLiteral("595 x 842 pts (A4)");
        // Landscape is the same A4 sheet with its sides exchanged, so pdfinfo gives the larger
        // number first.
        QTest::newRow("landscape") << true << QStringLiteral("842 x 595 pts (A4)");
    }

    void pdfCarriesTitleLayoutAndTexts()
    {
        QFETCH(bool, landscape);
        QFETCH(QString, size);
        Report report = amounts();
        report.landscape = landscape;
        // "<b>" and the note's "&" have to arrive as characters. Taken as markup, the tag would
        // vanish from the page and the search below would not find it.
        report.rows = {row({QStringLiteral("Blerje <b>"), QStringLiteral("-12.50")}),
                       row({QStringLiteral("Gjithsej"), QStringLiteral("7.50")}, true)};
        report.note = QStringLiteral("Shënim & fund");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.pdf"));
        reportview::exportReportPdf(report, path);
        const QString info = tool(QStringLiteral("pdfinfo"), {path});
        QCOMPARE(pdfField(info, QStringLiteral("Title")), QStringLiteral("Raport"));
        QCOMPARE(pdfField(info, QStringLiteral("Creator")), QStringLiteral("Veltora"));
        QCOMPARE(pdfField(info, QStringLiteral("Page size")), size);
        const QString text = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        for (const QString &expected : {QStringLiteral("VELTORA"), QStringLiteral("Raport"), QStringLiteral("Blerje <b>"),
                                        QStringLiteral("-12.50"), QStringLiteral("Gjithsej"),
                                        QStringLiteral("Shënim & fund")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" missing in ") + text));
        // The subtitle's two lines stay two lines.
        const QStringList lines = text.split(u'\n');
        // An index of lines.size() means that the line was not found. The check that follows
        // rejects this and also the last line, so reading lines[firm + 1] stays within the list.
        // Lines are trimmed because -layout pads them with blanks.
        const int firm = int(std::find_if(lines.begin(), lines.end(), [](const QString &l) {
                                 return l.trimmed() == QStringLiteral("Firma");
                             }) - lines.begin());
        QVERIFY2(firm < lines.size() - 1, qPrintable(text));
        QCOMPARE(lines[firm + 1].trimmed(), QStringLiteral("01.01.2026 – 31.01.2026"));
    }

    void amountsAreNeverSplit_data()
    {
        QTest::addColumn<int>("kind");
        // The kind travels as an int and is cast back in the test, so ReportKind needs no metatype
        // declaration of its own.
        QTest::newRow("purchase worksheet") << int(ReportKind::PurchaseWorksheet);
        QTest::newRow("sales worksheet") << int(ReportKind::SalesWorksheet);
        QTest::newRow("purchase VAT reconciliation") << int(ReportKind::PurchaseVatReconciliation);
        QTest::newRow("sales VAT reconciliation") << int(ReportKind::SalesVatReconciliation);
    }

    void amountsAreNeverSplit()
    {
        QFETCH(int, kind);
        LargeBooks books;
        const Report report = accountingReport(books.store, ReportKind(kind), QDate(2026, 1, 1), QDate(2026, 1, 31),
                                               QString());
        // A report without rows would have no amounts, and the check for split ones would then
        // pass without testing anything.
        QVERIFY(report.rows.size() >= 2);
        QTemporaryDir dir;
        const QString text = pdfText(report, dir);
        const QStringList split = splitAmounts(report, text);
        QVERIFY2(split.isEmpty(), qPrintable(split.join(u' ') + QStringLiteral(" split in\n") + text));
    }

    void amountsThatCannotFitSaySo_data()
    {
        QTest::addColumn<int>("amountColumns");
        QTest::addColumn<bool>("widths");
        QTest::addColumn<bool>("fit");
        // The two outcomes are tried with and without given widths, because neither path may split
        // an amount in silence: three amount columns fit on the portrait page, eight do not.
        QTest::newRow("three, with widths") << 3 << true << true;
        QTest::newRow("three, without widths") << 3 << false << true;
        QTest::newRow("eight, with widths") << 8 << true << false;
        QTest::newRow("eight, without widths") << 8 << false << false;
    }

    void amountsThatCannotFitSaySo()
    {
        QFETCH(int, amountColumns);
        QFETCH(bool, widths);
        QFETCH(bool, fit);
        Report report = amounts();
        report.note = QStringLiteral("Shënim.");
        report.columns = {QStringLiteral("Emri")};
        // amounts() has already marked column 1; without clearing, the loop would enter it twice.
        report.numericColumns.clear();
        QStringList cells = {QStringLiteral("Blerje")};
        for (int c = 1; c <= amountColumns; ++c) {
            report.columns << QStringLiteral("Shuma %1").arg(c);
            report.numericColumns.push_back(c);
            // Gives -1234567890123.11, then .12 and so on: 17 characters each and no two alike, so
            // a split amount cannot be covered by its neighbour.
            cells << QStringLiteral("-1234567890123.%1").arg(10 + c);
        }
        if (widths)
            report.columnWidths = std::vector<int>(std::size_t(amountColumns + 1), 100 / (amountColumns + 1));
        // The total row repeats the cells, so splitAmounts expects each amount twice in the PDF.
        report.rows = {row(cells), row(cells, true)};
        QTextDocument document;
        reportview::fillDocument(document, report);
        const QString said = QStringLiteral("Kolonat e shumave nuk nxënë në gjerësinë e faqes");
        QCOMPARE(document.toPlainText().contains(said), !fit);
        // The warning is added to the report's own note and does not take its place.
        QVERIFY(document.toPlainText().contains(QStringLiteral("Shënim.")));
        // Amount cells never wrap, whether they fit or not.
        QTextTable *table = documentTable(document);
        QVERIFY(table);
        // Row 0 is the header and column 0 the name; neither has to stay on one line. The check
        // after the loop makes sure that names may still wrap.
        for (int r = 1; r < table->rows(); ++r)
            for (int c = 1; c < table->columns(); ++c)
                QVERIFY(table->cellAt(r, c).firstCursorPosition().blockFormat().nonBreakableLines());
        QVERIFY(!table->cellAt(1, 0).firstCursorPosition().blockFormat().nonBreakableLines());
        QTemporaryDir dir;
        const QString text = pdfText(report, dir);
        // On the page the sentence may be broken over several lines. simplified() turns each run
        // of blanks and line ends into one blank, so it can be found as a whole.
        QCOMPARE(text.simplified().contains(said), !fit);
        if (fit)
            QCOMPARE(splitAmounts(report, text), QStringList());
    }

    void printerTakesThePageLayout()
    {
        Report report = amounts();
        report.landscape = true;
        report.rows = {row({QStringLiteral("Shitje"), QStringLiteral("5.00")})};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("printed.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        // Printing to a PDF file takes the printer's path without needing a device. The format and
        // the file name are set first, then page() sets the layout, and all of it has to be in
        // place before print() starts.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        reportview::page(printer, report);
        QCOMPARE(printer.pageLayout().margins(QPageLayout::Millimeter), QMarginsF(12, 12, 12, 12));
        QTextDocument document;
        reportview::fillDocument(document, report);
        document.print(&printer);
        QVERIFY(printer.printerState() != QPrinter::Error);
        QCOMPARE(pdfField(tool(QStringLiteral("pdfinfo"), {path}), QStringLiteral("Page size")),
                 QStringLiteral("842 x 595 pts (A4)"));
        QVERIFY(tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).contains(QStringLiteral("Shitje")));
    }

    void documentZebraAndWidths()
    {
        Report report = amounts();
        // The total row stands in the middle so that the stripes can be watched on both sides of
        // it.
        report.rows = {row({QStringLiteral("a"), QStringLiteral("1")}), row({QStringLiteral("b"), QStringLiteral("2")}),
                       row({QStringLiteral("s"), QStringLiteral("3")}, true), row({QStringLiteral("c"), QStringLiteral("4")}),
                       row({QStringLiteral("d"), QStringLiteral("5")})};
        report.columnWidths = {70, 30};
        QTextDocument document;
        reportview::fillDocument(document, report);
        QCOMPARE(document.defaultFont().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(document.defaultFont().pointSize(), 9);
        // Long words may break anywhere in this document, which is why amount cells need their own
        // setting against breaking.
        QCOMPARE(document.defaultTextOption().wrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTextTable *table = documentTable(document);
        QVERIFY(table);
        QCOMPARE(table->rows(), 6);
        // Header, a, b, total, c, d. The total has the header's colour and the stripes begin with
        // white again after it: by plain row index c would be the fourth row and shaded, but it is
        // white like a.
        const char *colours[] = {"#e6eef8", "#ffffff", "#f4f7fa", "#e6eef8", "#ffffff", "#f4f7fa"};
        for (int r = 0; r < 6; ++r)
            QCOMPARE(table->cellAt(r, 0).format().background().color(), QColor(QString::fromLatin1(colours[r])));
        QCOMPARE(table->cellAt(3, 0).firstCursorPosition().charFormat().fontWeight(), int(QFont::Bold));
        QVERIFY(table->cellAt(1, 1).firstCursorPosition().blockFormat().alignment() & Qt::AlignRight);
        QVERIFY(!(table->cellAt(0, 1).firstCursorPosition().blockFormat().alignment() & Qt::AlignRight));
        const QList<QTextLength> widths = table->format().columnWidthConstraints();
        QCOMPARE(widths.size(), 2);
        QCOMPARE(widths[0], QTextLength(QTextLength::PercentageLength, 70));

        // Three widths for two columns do not match, so none of them is used and each column is
        // sized by its content. The table is fetched anew because the document has been filled
        // again.
        report.columnWidths = {70, 20, 10};
        reportview::fillDocument(document, report);
        for (const QTextLength &width : documentTable(document)->format().columnWidthConstraints())
            QCOMPARE(width.type(), QTextLength::VariableLength);
    }

    void escape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("less than") << QStringLiteral("a<b") << QStringLiteral("a&lt;b");
        QTest::newRow("ampersand") << QStringLiteral("A & B") << QStringLiteral("A &amp; B");
        QTest::newRow("quote") << QStringLiteral("\"x\"") << QStringLiteral("&quot;x&quot;");
        // HTML treats a line feed as a blank, so it has to become a break for the lines to stay
        // apart.
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("a<br>b");
    }

    void escape()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(reportview::escape(text), expected);
    }

    void renderFillsTheTable()
    {
        std::unique_ptr<QTableWidget> table(reportview::reportTable());
        QCOMPARE(table->objectName(), QStringLiteral("reportTable"));
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(table->alternatingRowColors());
        QVERIFY(!table->showGrid());
        QVERIFY(!table->verticalHeader()->isVisible());

        // An empty report is drawn first, to show that no columns and no rows are accepted.
        reportview::render(Report(), table.get());
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(table->columnCount(), 0);

        Report report = amounts();
        report.columns << QStringLiteral("Shënim");
        // Column 7 does not exist in a table of three; such an entry has to be passed over.
        report.numericColumns = {1, 7};
        report.rows = {row({QStringLiteral("a"), QStringLiteral("1.00"), QStringLiteral("një\ndy\ntre\nkatër")}),
                       row({QStringLiteral("Gjithsej")}, true),
                       row({QStringLiteral("<img src='/etc/passwd'> & ja"), QStringLiteral("2.00"), QString()})};
        // Row heights depend on how the text wraps, and so on the width. The size is therefore
        // fixed before the report is drawn.
        table->resize(900, 600);
        reportview::render(report, table.get());
        QCOMPARE(table->columnCount(), 3);
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("Shënim"));
        QCOMPARE(table->item(0, 1)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(table->item(0, 2)->textAlignment() & Qt::AlignRight, 0);
        // Four lines of text make row 0 taller, while row 2 keeps the base height of 42.
        QVERIFY(table->rowHeight(0) > table->rowHeight(2));
        QCOMPARE(table->rowHeight(2), 42);
        // A short total row: bold and shaded where it has cells, nothing beyond.
        QVERIFY(table->item(1, 0)->font().bold());
        QCOMPARE(table->item(1, 0)->background().color(), QColor(QStringLiteral("#e6eef8")));
        QVERIFY(!table->item(1, 1));
        QVERIFY(!table->item(0, 0)->font().bold());
        // The tooltip is escaped rich text that reads back as the cell's text.
        QTextDocument tip;
        // Reading the tooltip as HTML undoes the escaping. An unescaped tag would be taken for an
        // image, and an unescaped line feed for a blank, so neither text would come back as it
        // was.
        tip.setHtml(table->item(2, 0)->toolTip());
        QCOMPARE(tip.toPlainText(), QStringLiteral("<img src='/etc/passwd'> & ja"));
        tip.setHtml(table->item(0, 2)->toolTip());
        QCOMPARE(tip.toPlainText(), QStringLiteral("një\ndy\ntre\nkatër"));

        // Drawing again into the same table must leave nothing of the first report: fewer columns,
        // and row 0 back from its four-line height to 42.
        Report second;
        second.columns = {QStringLiteral("Vetëm")};
        second.rows = {row({QStringLiteral("x")}), row({QStringLiteral("y")})};
        reportview::render(second, table.get());
        QCOMPARE(table->columnCount(), 1);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Vetëm"));
        QCOMPARE(table->rowHeight(0), 42);
        QCOMPARE(table->item(0, 0)->textAlignment() & Qt::AlignRight, 0);
    }

    void doubleClickDoesNotEdit()
    {
        Window window;
        Report report = amounts();
        report.rows = {row({QStringLiteral("a"), QStringLiteral("1.00")})};
        reportview::render(report, window.table);
        int clicked = 0;
        // Cell positions are settled only once the window is on the screen, so this wait comes
        // before the rectangle is read.
        QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
        connect(window.table, &QTableWidget::cellDoubleClicked, this, [&] { ++clicked; });
        // The rectangle is in the coordinates of the viewport, so the mouse events go to the
        // viewport and not to the table.
        const QRect cell = window.table->visualItemRect(window.table->item(0, 0));
        QTest::mouseClick(window.table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(window.table->viewport(), Qt::LeftButton, {}, cell.center());
        // Typing on a selected cell is another way to start an editor. The line edit looked for
        // below would be that editor.
        QTest::keyClicks(window.table, QStringLiteral("zz"));
        QCOMPARE(clicked, 1);
        QCOMPARE(window.table->item(0, 0)->text(), QStringLiteral("a"));
        QVERIFY(!window.table->findChild<QLineEdit *>());
    }

    void shellAndLabel()
    {
        QDialog dialog;
        reportview::dialogShell(&dialog);
        QCOMPARE(dialog.objectName(), QStringLiteral("reportWindow"));
        QCOMPARE(dialog.size(), QSize(1300, 860));
        QCOMPARE(dialog.minimumSize(), QSize(960, 680));
        // The label comes without a parent, so the test has to delete it. Its plain text format
        // shows "<b>" as typed.
        std::unique_ptr<QLabel> note(reportview::label(QStringLiteral("<b>x</b>")));
        QCOMPARE(note->objectName(), QStringLiteral("muted"));
        QCOMPARE(note->textFormat(), Qt::PlainText);
        QVERIFY(note->wordWrap());
    }

    void pdfButtonSuffixAndQuestion()
    {
        QTemporaryDir dir;
        Window window;
        // A suffix typed in capitals stays.
        testsupport::answerFileDialog(dir.filePath(QStringLiteral("Raport.PDF")));
        window.click("saveReportPdf");
        QVERIFY(bytes(dir.filePath(QStringLiteral("Raport.PDF"))).startsWith("%PDF"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Raport.PDF.pdf"))));

        // The added suffix meets an existing file: No leaves it byte for byte.
        const QString existing = dir.filePath(QStringLiteral("vjeter.pdf"));
        QFile old(existing);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old bytes");
        old.close();
        QString title;
        QString text;
        // The name typed has no suffix and matches no file, so only the name with ".pdf" added
        // meets the existing one. The question therefore has to come after the suffix is added.
        testsupport::answerFileDialog(dir.filePath(QStringLiteral("vjeter")));
        testsupport::answerMessageBox(QMessageBox::No, &title, &text);
        window.click("saveReportPdf");
        QCOMPARE(title, QStringLiteral("Skedari ekziston"));
        QCOMPARE(text, QStringLiteral("Zëvendëso PDF-në ekzistuese?"));
        QCOMPARE(bytes(existing), QByteArray("old bytes"));

        testsupport::answerFileDialog(dir.filePath(QStringLiteral("vjeter")));
        testsupport::answerMessageBox(QMessageBox::Yes);
        window.click("saveReportPdf");
        QVERIFY(bytes(existing).startsWith("%PDF"));

        // A cancelled dialog writes nothing.
        testsupport::answerFileDialog(QString());
        window.click("saveReportPdf");
        // The two files are Raport.PDF and vjeter.pdf. The count also shows that the answer No and
        // the replacement left no further file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    void csvButtonReplacesAndReadsTheCurrentReport()
    {
        QTemporaryDir dir;
        Window window;
        const QString existing = dir.filePath(QStringLiteral("libri.csv"));
        QFile old(existing);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old bytes");
        old.close();
        // The window replaced its report after the buttons were made.
        window.report.title = QStringLiteral("I ri");
        // ".csv" is added here too, but the existing file is replaced without a question, so no
        // answer to a message box is arranged.
        testsupport::answerFileDialog(dir.filePath(QStringLiteral("libri")));
        window.click("exportReportCsv");
        QVERIFY(bytes(existing).startsWith("\xEF\xBB\xBF\"I ri\""));
    }

    void failedExportShowsItsBox()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Window window;
        QString title;
        // "file" is a regular file, so nothing can be created beneath it and the export fails. The
        // window has to catch the failure and show it in a box.
        testsupport::answerFileDialog(dir.filePath(QStringLiteral("file/out.csv")));
        testsupport::answerMessageBox(QMessageBox::Ok, &title);
        window.click("exportReportCsv");
        QCOMPARE(title, QStringLiteral("CSV"));
        testsupport::answerFileDialog(dir.filePath(QStringLiteral("file/out.pdf")));
        // The same variable is used again. The two titles differ, so a value left from the CSV box
        // could not pass for the PDF one.
        testsupport::answerMessageBox(QMessageBox::Ok, &title);
        window.click("saveReportPdf");
        QCOMPARE(title, QStringLiteral("PDF nuk u ruajt"));
    }

    void printStopsAtARejectedDialog()
    {
        Window window;
        int seen = 0;
        testsupport::rejectDialog("QPrintDialog", &seen);
        window.click("printReport");
        QCOMPARE(seen, 1);
        // Giving up the print dialog must not close the report window; only its own button does
        // that.
        QVERIFY(window.dialog.isVisible());
        window.click("closeReport");
        QCOMPARE(window.dialog.result(), int(QDialog::Rejected));
        QVERIFY(!window.dialog.isVisible());
    }
};

VELTORA_TEST(ReportDialogTest)
#include "report_dialog_test.moc"
