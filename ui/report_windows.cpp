#include "ui/report_dialog.h"

// The windows that show one report already decided: the printable invoice, and the
// prepared report (the VAT reconciliation up to a date and the account activities reached
// from it) with its drill-down.

#include "store/invoice_repository.h"
#include "store/vat_reconciliation.h"
#include "ui/widgets.h"

#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

void showPreparedReport(InvoiceRepository &repository, const Report &report, const QDate &from, const QDate &to,
                        QWidget *parent);

// Title, subtitle, the table, the note and the button row; the table, for its drill-down.
QTableWidget *fill(QDialog &dialog, QVBoxLayout *layout, const Report &report)
{
    layout->addWidget(widgets::wrappedLabel(report.title, "title"));
    layout->addWidget(reportview::label(report.subtitle));
    QTableWidget *table = reportview::reportTable();
    layout->addWidget(table, 1);
    reportview::render(report, table);
    layout->addWidget(reportview::label(report.note));
    reportview::controls(layout, &dialog, report);
    return table;
}

// A row opens its invoice, or else its account's activity over the window's own dates.
void drillDown(InvoiceRepository &repository, const Report &report, int row, const QDate &from, const QDate &to,
               QDialog &dialog)
{
    if (row < 0 || row >= int(report.rows.size()))
        return;
    const ReportRow &link = report.rows[std::size_t(row)];
    widgets::guard(&dialog, QStringLiteral("Raporti"), [&] {
        if (!link.invoiceId.isEmpty()) {
            const CompanyProfile profile = repository.companyProfile();
            showInvoicePrint(repository.load(link.invoiceId), profile, &dialog);
        } else if (!link.account.isEmpty()) {
            showPreparedReport(repository, accountActivityReport(repository, link.account, from, to), from, to,
                               &dialog);
        }
    });
}

void showPreparedReport(InvoiceRepository &repository, const Report &report, const QDate &from, const QDate &to,
                        QWidget *parent)
{
    QDialog dialog(parent);
    reportview::dialogShell(&dialog);
    dialog.setWindowTitle(report.title);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(28, 24, 28, 24);
    QTableWidget *table = fill(dialog, layout, report);
    QObject::connect(table, &QTableWidget::cellDoubleClicked, &dialog,
                     [&](int row, int) { drillDown(repository, report, row, from, to, dialog); });
    dialog.exec();
}

} // namespace

void showInvoicePrint(const InvoiceDraft &invoice, const CompanyProfile &profile, QWidget *parent)
{
    Report report = invoiceReport(invoice);
    reportview::addHeading(report, profile);
    QDialog dialog(parent);
    reportview::dialogShell(&dialog);
    dialog.setWindowTitle(QStringLiteral("Veltora - Printimi i faturës"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(16);
    fill(dialog, layout, report); // the printable invoice has no drill-down
    dialog.exec();
}

void showVatReconciliation(InvoiceRepository &repository, InvoiceDirection direction, const QDate &cutoff,
                           const QStringList &extraAccounts, QWidget *parent)
{
    const QDate start(1, 1, 1);
    Report report = vatReconciliation(repository, direction, start, cutoff, extraAccounts).report;
    reportview::addHeading(report, repository.companyProfile());
    showPreparedReport(repository, report, start, cutoff, parent);
}
