// Times the cash and bank register and the bank reconciliation on large company files:
// the register's opening on "1100" (its account read, the entry reset of the default
// kind with its one read of the payable invoices), a search keystroke, a change of kind,
// and the reconciliation's reload with many statement lines on "1100", each beside the
// store reads they make. The books are those of bench_books, built the same way.
//
//   bench_money_register [--sizes 1000,10000,100000] [--lines 20000,200000] [--keep FOLDER]
//
// The statement lines go into a copy of the book, so a kept book stays as it was.

#include "store/invoice_repository.h"
#include "support/book_fixture.h"
#include "support/runner.h"
#include "support/timing.h"
#include "ui/money/bank_dialog.h"
#include "ui/money/workspace.h"
#include "window_support/window_bench.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <stdexcept>

namespace {

using bench::Figure;
using bench::measure;
using bench::row;

QList<int> lineCounts = {20000, 200000};

// Runs `inside` on the modal window as soon as its event loop starts, then closes it.
void whileOpen(const std::function<void(QDialog &)> &inside)
{
    QTimer::singleShot(0, [inside] {
        auto *window = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!window)
            qFatal("no window opened");
        inside(*window);
        window->done(0);
    });
}

void registerWindow(InvoiceRepository &store)
{
    row("accountRegister 1100", measure(5, [&](int) { store.accountRegister(QStringLiteral("1100")); }));
    row("payableInvoices purchase", measure(5, [&](int) { store.payableInvoices(InvoiceDirection::Purchase); }));
    row("register open", measure(5, [&](int) {
        whileOpen([](QDialog &) {});
        showCashRegister(store, nullptr, QString());
    }));
    Figure keystroke, kindChange;
    whileOpen([&](QDialog &window) {
        QLineEdit *search = nullptr;
        for (QLineEdit *edit : window.findChildren<QLineEdit *>())
            if (edit->placeholderText().startsWith(QStringLiteral("Kërko")))
                search = edit;
        const QStringList keys = {QStringLiteral("F"), QStringLiteral("F-1"), QStringLiteral("F-12"), QString()};
        keystroke = measure(8, [&](int i) { search->setText(keys[i % keys.size()]); });
        auto *kind = window.findChild<QComboBox *>(QStringLiteral("cashEntryKind"));
        kindChange = measure(4, [&](int i) { kind->setCurrentIndex(i % 2 == 0 ? 1 : 0); });
    });
    showCashRegister(store, nullptr, QString());
    row("register search keystroke", keystroke);
    row("register kind change (entry reset)", kindChange);
}

void reconciliation(const QString &path, int lines)
{
    QTemporaryDir folder;
    const QString copy = bench::copyOfBook(path, folder.path());
    InvoiceRepository store(copy);
    std::vector<BankLine> statement;
    statement.reserve(std::size_t(lines));
    const QDate first = QDate::currentDate().addYears(-10);
    for (int i = 0; i < lines; ++i)
        statement.push_back({QStringLiteral("EX-%1").arg(i), first.addDays(i % 3650), QStringLiteral("Lëvizje"),
                             (i % 3 == 0 ? -1 : 1) * qint64(1000 + i % 5000), QString(), QStringLiteral("1100")});
    store.importBankStatement(statement);
    row(qPrintable(QStringLiteral("bankStatement %1 lines").arg(lines)), measure(5, [&](int) { store.bankStatement(); }));
    Figure reload;
    whileOpen([&](QDialog &window) {
        auto *filter = window.findChild<QCheckBox *>();
        reload = measure(4, [&](int i) { filter->setChecked(i % 2 == 0); });
    });
    showBankReconciliation(store, nullptr);
    row(qPrintable(QStringLiteral("reconciliation reload, %1 lines").arg(lines)), reload);
}

void benchmark(const QString &path, int count)
{
    bench::printBook(path, count);
    {
        InvoiceRepository store(path);
        registerWindow(store);
    }
    for (int lines : lineCounts)
        reconciliation(path, lines);
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWindowBench(argc, argv, "bench_money_register", "--sizes", {1000, 10000, 100000}, bench::keptBook,
                                 benchmark, [](QStringList args) {
                                     const qsizetype at = args.indexOf(QStringLiteral("--lines"));
                                     if (at > 0 && at + 1 < args.size()) {
                                         lineCounts.clear();
                                         for (const QString &count : args.at(at + 1).split(QLatin1Char(',')))
                                             lineCounts << count.toInt();
                                         args.remove(at, 2);
                                     }
                                     return args;
                                 });
}
