#pragma once

// The pieces every report window shares: the table that shows a Report, the note label,
// the window frame, the row of export buttons, and the CSV, PDF and print outputs, which
// are all made from the Report value alone.
//
//     QDialog dialog(parent);
//     reportview::dialogShell(&dialog);
//     auto *layout = new QVBoxLayout(&dialog);
//     QTableWidget *table = reportview::reportTable();
//     layout->addWidget(table, 1);
//     reportview::render(report, table);
//     layout->addWidget(reportview::label(report.note));
//     reportview::controls(layout, &dialog, report); // `report` must outlive the dialog
//
// They live in a namespace of their own: `render` would otherwise be hidden by
// QWidget::render inside a window's member functions.

#include "store/invoice_repository.h"
#include "store/reports.h"

#include <QString>
#include <QStringList>

class QDialog;
class QLabel;
class QPagedPaintDevice;
class QTableWidget;
class QTextDocument;
class QVBoxLayout;
class QWidget;

namespace reportview {

// A new parentless table "reportTable": read-only, zebra rows, no grid, no row numbers,
// columns sharing the width equally.
QTableWidget *reportTable();

// Fills the table from the report, replacing whatever it showed before.
void render(const Report &report, QTableWidget *table);

// A muted, word-wrapped plain-text label.
QLabel *label(const QString &text);

// The report window's frame: object name "reportWindow", background, size 1300 x 860.
void dialogShell(QDialog *dialog);

// Appends the button row (PDF, CSV, print, close) to the window's layout. The buttons
// read `report` when clicked, so a window that replaces its report exports the current
// one; `report` must outlive the dialog.
void controls(QVBoxLayout *layout, QDialog *dialog, const Report &report);

// Write the file through an atomic save file: an existing file is replaced only by a
// complete export. Throw std::runtime_error on failure.
void exportReportCsv(const Report &report, const QString &path);
void exportReportPdf(const Report &report, const QString &path);

// The printable HTML of the report, with its font and wrapping, in the document.
void fillDocument(QTextDocument &document, const Report &report);

// A4, the report's orientation, 12 mm margins: on a PDF writer or a printer.
void page(QPagedPaintDevice &device, const Report &report);

// HTML-escaped text with every line feed as "<br>".
QString escape(const QString &text);

// The company heading as the report's first subtitle line, when the profile has one.
void addHeading(Report &report, const CompanyProfile &profile);

} // namespace reportview
