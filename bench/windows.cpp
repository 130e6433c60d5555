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
#include "ui/invoice_import_dialog.h"
#include "ui/ledger_dialog.h"
#include "ui/payment_dialog.h"
#include "ui/report_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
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
using bench::median;

using bench::row;

// The plain SQL that reads the rows the payments register is built from.
void scanPayableRows(const QSqlDatabase &db)
{
    bench::scanRows(db, {"SELECT invoice_id,kind FROM journal_entries WHERE sealed=1",
                         "SELECT id,number,supplier,date,total,direction,nipt,due_date FROM invoices",
                         "SELECT invoice_id,quantity,unit_price,discount,vat FROM invoice_lines",
                         "SELECT p.id,p.invoice_id,p.date,p.description,p.amount,p.cash_account,p.liability_account,"
                         "p.reversal_of,i.number,i.supplier,i.direction,i.nipt FROM payment_entries p "
                         "JOIN invoices i ON i.id=p.invoice_id",
                         "SELECT id,invoice_id,stock_event,date,reason,net,tax,cost FROM invoice_returns"});
}

// Runs a modal window opened by `open` and times it: from the call to its first turn of
// the event loop, and then `inside`, given the window, before it is closed.
double timeModal(const std::function<void()> &open, const std::function<void(QDialog *)> &inside)
{
    QElapsedTimer clock;
    double shownMs = 0;
    QTimer::singleShot(0, [&] {
        shownMs = clock.nsecsElapsed() / 1e6;
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        inside(dialog);
        dialog->reject();
    });
    clock.start();
    open();
    return shownMs;
}

// The report browser: its first report (the trial balance of the year) as it opens, and a
// change to the customer statement: the party list read at once, the report after the
// browser's wait for further changes.
void reportBrowser(InvoiceRepository &store, int runs)
{
    std::vector<Figure> opens, parties, changes;
    for (int i = 0; i < runs; ++i) {
        double openMs = 0;
        double partyMs = 0;
        double changeMs = 0;
        const Figure whole = measure(1, [&](int) {
            openMs = timeModal([&] { showReports(store, nullptr); }, [&](QDialog *browser) {
                auto *title = browser->findChild<QLabel *>(QStringLiteral("sectionTitle"));
                const QString before = title->text();
                QElapsedTimer clock;
                clock.start();
                browser->findChild<QListWidget *>(QStringLiteral("reportDirectory"))->setCurrentRow(3);
                partyMs = clock.nsecsElapsed() / 1e6;
                while (title->text() == before && clock.elapsed() < 600000)
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                changeMs = clock.nsecsElapsed() / 1e6;
            });
        });
        opens.push_back({openMs, whole.peak});
        parties.push_back({partyMs, whole.peak});
        changes.push_back({changeMs, whole.peak});
    }
    row("report browser open", median(opens));
    row("  kind change: parties", median(parties));
    row("  kind change: shown", median(changes));
    std::printf("  %-30s\n", "  (shown: after a 200 ms wait)");
    row("import window open", measure(runs, [&](int) {
        timeModal([&] { showInvoiceImport(store, nullptr); }, [](QDialog *) {});
    }));
}

void benchmark(const QString &path, int count)
{
    const int runs = count >= 100000 ? 5 : 9;
    std::printf("%d invoices (%s, %.1f MiB)\n", count, qPrintable(QFileInfo(path).fileName()),
                QFileInfo(path).size() / 1048576.0);
    InvoiceRepository store(path);
    std::optional<bench::ScanConnection> scanDb(std::in_place, path);
    // The window and the scan take turns, so that a busy moment weighs on both alike.
    std::vector<Figure> scans, ledgers;
    for (int i = 0; i < runs; ++i) {
        scans.push_back(measure(1, [&](int) { bench::scanJournalRows(scanDb->db()); }));
        ledgers.push_back(measure(1, [&](int) {
            LedgerDialog dialog(store, nullptr);
            dialog.show();
            QApplication::processEvents();
        }));
    }
    const Figure scan = median(scans);
    row("ledger window open", median(ledgers), &scan);
    row("plain SQL scan", scan);

    std::vector<Figure> payableScans, refreshes;
    PaymentsDialog payments(store, QString(), nullptr, InvoiceDirection::Purchase);
    payments.show();
    for (int i = 0; i < runs; ++i) {
        payableScans.push_back(measure(1, [&](int) { scanPayableRows(scanDb->db()); }));
        refreshes.push_back(measure(1, [&](int) { payments.refresh(); }));
    }
    const Figure payableScan = median(payableScans);
    row("payments register refresh", median(refreshes), &payableScan);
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
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::runOnKeptFiles(app.arguments(), "bench_windows", "--sizes", {1000, 10000, 100000},
                                 bench::keptBook, benchmark);
}
