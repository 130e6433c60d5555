#include "ui/reports/report_windows.h"
#include "ui/kit/report_view.h"

// The windows that show one report already decided: the printable invoice, and the
// prepared report (the VAT reconciliation up to a date and the account activities reached
// from it) with its drill-down.

#include "store/invoice_repository.h"
#include "store/vat_reconciliation.h"
#include "ui/kit/background_work.h"
#include "ui/kit/widgets.h"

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

// A row opens its invoice, or else its account's activity over the window's own dates, which
// reads the whole book and is built on the window's worker.
void drillDown(InvoiceRepository &repository, BackgroundWork &work, const Report &report, int row, const QDate &from,
               const QDate &to, QDialog &dialog)
{
    if (row < 0 || row >= int(report.rows.size()))
        return;
    const ReportRow &link = report.rows[std::size_t(row)];
    const QString title = QStringLiteral("Raporti");
    widgets::guard(&dialog, title, [&] {
        if (!link.invoiceId.isEmpty()) {
            const CompanyProfile profile = repository.companyProfile();
            showInvoicePrint(repository.load(link.invoiceId), profile, &dialog);
        } else if (!link.account.isEmpty()) {
            const QString account = link.account;
            work.start(QStringLiteral("Po përgatiten veprimet e llogarisë ") + account + QStringLiteral("…"), {},
                       [account, from, to](InvoiceRepository &store) {
                           return accountActivityReport(store, account, from, to);
                       },
                       [&repository, from, to, &dialog](const Report &activity) {
                           showPreparedReport(repository, activity, from, to, &dialog);
                       },
                       [&dialog, title](const std::exception &error) { widgets::warn(&dialog, title, error); });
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
    auto *work = new BackgroundWork(repository, &dialog);
    layout->insertWidget(layout->count() - 1, work->bar()); // above the button row
    QObject::connect(table, &QTableWidget::cellDoubleClicked, &dialog,
                     [&, work](int row, int) { drillDown(repository, *work, report, row, from, to, dialog); });
    dialog.exec();
    work->stop();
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

Report vatReconciliationReport(const InvoiceRepository &repository, InvoiceDirection direction, const QDate &cutoff,
                               const QStringList &extraAccounts)
{
    Report report = vatReconciliation(repository, direction, QDate(1, 1, 1), cutoff, extraAccounts).report;
    reportview::addHeading(report, repository.companyProfile());
    return report;
}

void showVatReconciliation(InvoiceRepository &repository, const Report &report, const QDate &cutoff, QWidget *parent)
{
    showPreparedReport(repository, report, QDate(1, 1, 1), cutoff, parent);
}
