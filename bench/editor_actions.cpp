// Times the invoice editor's actions on large company files: a posting through the editor
// (save, journal preview, post, reload and the invoice list's refill), each of its store
// steps alone, the reversal window's opening over one read of the invoice's posting, and a
// keystroke of the references window's live lookup of the original. The books are those of
// bench_books, built the same way.
//
//   bench_editor_actions [--sizes 1000,10000,100000] [--keep FOLDER]
//
// With --keep the built files stay in FOLDER and are reused by the next run (of any
// benchmark). Runs on the offscreen platform unless another is set.

#include "store/invoice_repository.h"
#include "support/book_fixture.h"
#include "support/runner.h"
#include "support/timing.h"
#include "ui/invoices/external_invoice_dialog.h"
#include "ui/ledger/ledger_dialog.h"
#include "ui/invoices/main_window.h"
#include "window_support/window_bench.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using bench::measure;
using bench::row;

// Runs `act` on the top-level window with this object name as soon as it is shown (the
// modal windows under test block the caller).
void poll(const QString &name, const std::function<void(QWidget *)> &act)
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == name) {
            act(window);
            return;
        }
    QTimer::singleShot(1, [name, act] { poll(name, act); });
}

void whenShown(const QString &name, const std::function<void(QWidget *)> &act)
{
    QTimer::singleShot(0, [name, act] { poll(name, act); });
}

void benchmark(const QString &path, int count)
{
    const int runs = count >= 100000 ? 5 : 9;
    bench::printBook(path, count);
    InvoiceRepository store(path);
    const QDate today = QDate::currentDate();
    const bench::BookGoods goods = bench::bookGoods(store, today);
    int next = count + 1;
    auto purchase = [&] {
        InvoiceDraft draft = bench::bookInvoice(next, today, goods);
        next += 3; // every third invoice of the book is a sale
        // A number of its own, so that a kept book's next run meets no duplicate.
        draft.number = QStringLiteral("E-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        return draft;
    };

    MainWindow main(path, false, false, false);
    main.show();
    QApplication::processEvents();
    auto *state = main.findChild<QLabel *>(QStringLiteral("state"));
    row("posting through the editor", measure(5, [&](int) {
        main.display(purchase());
        whenShown(QStringLiteral("postingDialog"), [](QWidget *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("confirmPosting"))->click();
        });
        main.postCurrent();
        if (state->text() != QStringLiteral("E kontabilizuar"))
            throw std::runtime_error("the editor did not post the invoice");
    }));

    std::vector<InvoiceDraft> saved;
    row("  of it: save", measure(5, [&](int) {
        InvoiceDraft draft = purchase();
        draft.externalNivf = draft.number;
        store.save(draft, {});
        saved.push_back(draft);
    }));
    row("  of it: posting window open", measure(5, [&](int i) {
        PostingDialog dialog(store, saved[std::size_t(i)], nullptr);
        dialog.show();
        QApplication::processEvents();
    }));
    row("  of it: post", measure(5, [&](int i) { store.postInvoice(saved[std::size_t(i)], PostingOptions()); }));
    row("  of it: reload", measure(5, [&](int i) { store.load(saved[std::size_t(i)].id); }));
    row("  of it: invoice list refill", measure(runs, [&](int) { main.refreshDrafts(); }));

    row("reversal window open", measure(5, [&](int i) {
        const std::optional<JournalEntry> posting = store.invoicePosting(saved[std::size_t(i)].id);
        if (!posting)
            throw std::runtime_error("the posting was not found");
        ReversalDialog dialog(store, *posting, nullptr);
        dialog.show();
        QApplication::processEvents();
    }));

    // The lookup runs on each keystroke of the original's NIVF; half of them find it.
    InvoiceDraft correction = purchase();
    correction.externalOriginalNivf = saved.front().externalNivf;
    std::optional<bench::Figure> keystroke;
    whenShown(QStringLiteral("externalInvoiceDialog"), [&](QWidget *window) {
        auto *original = window->findChild<QLineEdit *>(QStringLiteral("externalOriginalNivf"));
        const QStringList keys = {QStringLiteral("X"), saved.front().externalNivf};
        keystroke = measure(9, [&](int i) { original->setText(keys[i % keys.size()]); });
        static_cast<QDialog *>(window)->reject();
    });
    editExternalInvoiceReferences(store, correction, nullptr);
    if (keystroke)
        row("references window keystroke", *keystroke);
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWindowBench(argc, argv, "bench_editor_actions", "--sizes", {1000, 10000, 100000},
                                 bench::keptBook, benchmark);
}
