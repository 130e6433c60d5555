// Times the windows that read the whole book on large company files, each beside the plain
// SQL scan of the rows it reads: the general ledger opening (the journal list read once,
// the trial balance taken from it), and the payments register's refresh (one read of the
// payable invoices and the payments) and keystroke (a filter of that read); and the
// payment dialog's opening; the report browser's first report and a change of its kind, and
// the import window's opening. The books are those of bench_books, built the same way.
//
//   bench_windows [--sizes 1000,10000,100000] [--keep FOLDER]
//
// With --keep the built files stay in FOLDER and are reused by the next run (of either
// benchmark). Runs on the offscreen platform unless another is set.

#include "store/invoice_repository.h"
#include "support/book_fixture.h"
#include "support/runner.h"
#include "support/timing.h"
#include "ui/company/invoice_import_dialog.h"
#include "ui/ledger/ledger_dialog.h"
#include "ui/money/payment_dialog.h"
#include "ui/kit/report_view.h"
#include "ui/reports/report_windows.h"
#include "window_support/modal_timing.h"
#include "window_support/window_bench.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using bench::Figure;
using bench::measure;

using bench::row;

// The report browser: its first report (the trial balance of the year) as it opens, and a
// change to the customer statement: the party list read at once, the report after the
// browser's wait for further changes.
void reportBrowser(InvoiceRepository &store, int runs)
{
    const bench::BrowserFigures browser = bench::timeReportBrowser(runs, [&] { showReports(store, nullptr); });
    row("report browser open", browser.open);
    row("  kind change: parties", browser.parties);
    row("  kind change: shown", browser.shown);
    std::printf("  %-30s\n", "  (shown: after a 200 ms wait)");
    row("import window open", measure(runs, [&](int) {
        bench::timeModal([&] { showInvoiceImport(store, nullptr); }, [](QDialog *) {});
    }));
}

void benchmark(const QString &path, int count)
{
    const int runs = count >= 100000 ? 5 : 9;
    bench::printBook(path, count);
    InvoiceRepository store(path);
    std::optional<bench::ScanConnection> scanDb(std::in_place, path);
    Figure scan;
    const Figure ledger = bench::alternating(runs, [&] { bench::scanJournalRows(scanDb->db()); }, [&](int) {
        LedgerDialog dialog(store, nullptr);
        dialog.show();
        QApplication::processEvents();
    }, &scan);
    row("ledger window open", ledger, &scan);
    row("plain SQL scan", scan);

    PaymentsDialog payments(store, QString(), nullptr, InvoiceDirection::Purchase);
    payments.show();
    Figure payableScan;
    const Figure refresh = bench::alternating(runs, [&] { bench::scanPayableRows(scanDb->db()); },
                                              [&](int) { payments.refresh(); }, &payableScan);
    row("payments register refresh", refresh, &payableScan);
    row("plain SQL scan", payableScan);
    auto *search = payments.findChild<QLineEdit *>(QStringLiteral("paymentSearch"));
    const QStringList keys = {QStringLiteral("F"), QStringLiteral("F-1"), QStringLiteral("F-12"), QString()};
    row("payments register keystroke", measure(8, [&](int i) { search->setText(keys[i % keys.size()]); }));
    std::vector<PayableInvoice> payable = store.payableInvoices(InvoiceDirection::Purchase);
    QString open;
    for (const PayableInvoice &invoice : payable)
        if (invoice.payments.outstanding > 0 && open.isEmpty())
            open = invoice.invoice.id;
    if (!open.isEmpty()) {
        const InvoiceDraft invoice = store.load(open);
        row("payment dialog open", measure(5, [&](int) { PaymentDialog dialog(store, invoice, nullptr); }));
    }
    reportBrowser(store, count >= 100000 ? 3 : 5);
    scanDb.reset();
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWindowBench(argc, argv, "bench_windows", "--sizes", {1000, 10000, 100000}, bench::keptBook,
                                 benchmark);
}
