// Times the store's everyday operations on large company files: the file is built through
// the store's own operations (save, post, pay, reverse), then each operation is timed and
// its peak memory read, beside the plain SQL that scans the same rows.
//
//   bench_books [--sizes 1000,10000,100000] [--keep FOLDER]
//
// With --keep the built files stay in FOLDER and are reused by the next run.

#include "store/invoice_repository.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <sys/resource.h>

namespace {

// Peak resident memory of the process in KiB (VmHWM), after resetting it when the kernel
// allows, so that each figure is the peak of the one operation.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Figure {
    double medianMs = 0;
    long peak = 0; // KiB
};

// Runs the action `runs` times; the median time and the highest peak.
Figure measure(int runs, const std::function<void(int)> &action)
{
    std::vector<double> times;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        action(i);
        times.push_back(clock.nsecsElapsed() / 1e6);
        peak = std::max(peak, peakKiB());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], peak};
}

Figure median(std::vector<Figure> figures)
{
    long peak = 0;
    for (const Figure &f : figures)
        peak = std::max(peak, f.peak);
    std::sort(figures.begin(), figures.end(),
              [](const Figure &a, const Figure &b) { return a.medianMs < b.medianMs; });
    return {figures[figures.size() / 2].medianMs, peak};
}

accounting::InvoiceLine line(int i, int k)
{
    accounting::InvoiceLine l;
    l.code = "A" + std::to_string(k);
    l.description = "Artikulli " + std::to_string(k) + " i faturës " + std::to_string(i);
    l.unit = "copë";
    l.quantity = 1000 * (1 + (i + k) % 4);
    l.unitPrice = 1500 + 100 * k + i % 97;
    l.discount = 0;
    l.vat = 2000;
    return l;
}

InvoiceDraft draft(int i, const QDate &date)
{
    InvoiceDraft d;
    d.number = QStringLiteral("F-%1").arg(i, 7, 10, QLatin1Char('0'));
    d.direction = i % 3 == 0 ? InvoiceDirection::Sale : InvoiceDirection::Purchase;
    d.supplier = QStringLiteral("%1 %2 sh.p.k.")
                     .arg(d.direction == InvoiceDirection::Sale ? QStringLiteral("Klienti") : QStringLiteral("Furnitori"))
                     .arg(i % 500);
    d.payment = QStringLiteral("Transfertë bankare");
    d.date = date;
    d.dueDate = date.addDays(30);
    for (int k = 0; k < 5; ++k)
        d.lines.push_back(line(i, k));
    return d;
}

const SalesPostingOptions saleOptions{QStringLiteral("1200"), QStringLiteral("4000"), QStringLiteral("2200")};

QString post(InvoiceRepository &store, const InvoiceDraft &d)
{
    return d.direction == InvoiceDirection::Sale ? store.postSale(d, saleOptions)
                                                 : store.postInvoice(d, PostingOptions{});
}

QString pay(InvoiceRepository &store, const InvoiceDraft &d, qint64 amount, const QDate &date)
{
    const qint64 movements = store.paymentSummary(d.id).movements;
    const QString reference = QStringLiteral("Pagesa ") + d.number;
    return d.direction == InvoiceDirection::Sale
               ? store.recordReceipt(d.id, amount, QStringLiteral("1100"), date, reference, movements)
               : store.recordPayment(d.id, amount, QStringLiteral("1100"), date, reference, movements);
}

// Nine invoices in ten are posted, about half of all are paid (in full, or half for every
// fourth), one in fifty posted and unpaid is reversed, one payment in a hundred reversed.
void build(const QString &path, int count)
{
    InvoiceRepository store(path);
    const QDate first = QDate::currentDate().addDays(-3650);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % 10000 == 0)
            std::fprintf(stderr, "  built %d of %d invoices (%.0f s)\n", i, count, clock.elapsed() / 1000.0);
        const QDate date = first.addDays(qint64(i) * 3600 / count);
        InvoiceDraft d = draft(i, date);
        store.save(d, {});
        if (i % 10 == 9)
            continue;
        post(store, d);
        if (i % 2 == 0) {
            const qint64 total = store.paymentSummary(d.id).outstanding;
            const QString paid = pay(store, d, i % 4 == 0 ? total / 2 : total, date.addDays(3));
            if (i % 100 == 0)
                store.reversePayment(paid, date.addDays(4), QStringLiteral("Pagesë e gabuar"));
        } else if (i % 50 == 1) {
            store.reverseInvoice(d.id, date.addDays(5), QStringLiteral("Faturë e gabuar"));
        }
    }
}

// The plain SQL that reads the rows the journal list is built from, on a connection of its own.
void plainScan(const QSqlDatabase &db)
{
    long long sum = 0;
    for (const char *sql : {"SELECT entry_id,position,account,debit,credit FROM journal_lines",
                            "SELECT id,invoice_id,date,description,amount,cash_account,liability_account,"
                            "reversal_of FROM payment_entries"}) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(QString::fromUtf8(sql)))
            throw std::runtime_error(query.lastError().text().toStdString());
        const int columns = query.record().count();
        while (query.next())
            for (int c = 0; c < columns; ++c)
                sum += query.value(c).toString().size();
    }
    if (sum < 0)
        std::puts("");
}

void row(const char *what, const Figure &f, const Figure *base = nullptr)
{
    if (base)
        std::printf("  %-26s %10.2f ms %9.1f MiB %8.2fx scan\n", what, f.medianMs, f.peak / 1024.0,
                    f.medianMs / base->medianMs);
    else
        std::printf("  %-26s %10.2f ms %9.1f MiB\n", what, f.medianMs, f.peak / 1024.0);
}

void benchmark(const QString &path, int count)
{
    const int runs = count >= 100000 ? 5 : 9;
    std::printf("%d invoices (%s, %.1f MiB)\n", count, qPrintable(QFileInfo(path).fileName()),
                QFileInfo(path).size() / 1048576.0);
    row("open", measure(5, [&](int) { InvoiceRepository store(path); }));

    InvoiceRepository store(path);
    std::vector<DraftSummary> summaries;
    row("list", measure(runs, [&](int) { summaries = store.list(); }));
    std::vector<QString> posted;
    for (const DraftSummary &s : summaries)
        if (s.status == QStringLiteral("posted") && posted.size() < 10)
            posted.push_back(s.id);
    row("load", measure(5, [&](int i) { store.load(posted[i % posted.size()]); }));

    const QDate today = QDate::currentDate();
    std::vector<InvoiceDraft> fresh;
    row("save a new draft", measure(5, [&](int i) {
        InvoiceDraft d = draft(count + 1 + 3 * i, today); // purchases
        store.save(d, {});
        fresh.push_back(d);
    }));
    row("post it", measure(5, [&](int i) { post(store, fresh[i]); }));
    row("record a payment", measure(5, [&](int i) { pay(store, fresh[i], 1000, today); }));
    row("paymentSummary", measure(5, [&](int i) { store.paymentSummary(posted[i % posted.size()]); }));

    // Cash movements and settlements.
    std::vector<QString> cashIds;
    row("post a cash expense", measure(5, [&](int) {
        CashTransaction expense;
        expense.kind = QStringLiteral("expense");
        expense.account = QStringLiteral("1000");
        expense.reference = QStringLiteral("Qira");
        expense.amount = 15000;
        expense.splits = {{QStringLiteral("6000"), QStringLiteral("Qira"), 10000},
                          {QStringLiteral("6000"), QStringLiteral("Energji"), 5000}};
        cashIds.push_back(store.postCashTransaction(expense));
    }));
    row("reverse a cash movement", measure(5, [&](int i) {
        store.reverseCashTransaction(cashIds[i], today, QStringLiteral("Gabim"));
    }));
    // The opening rule reads the bank's register; dated before every movement, it passes.
    CashTransaction opening;
    opening.kind = QStringLiteral("opening");
    opening.account = QStringLiteral("1100");
    opening.destination = QStringLiteral("3000");
    opening.reference = QStringLiteral("Hapja");
    opening.amount = 100000;
    opening.date = today.addDays(-3651);
    row("opening rule on 1100", measure(5, [&](int) { store.cashPosting(opening); }));
    std::vector<std::vector<SettlementAllocation>> settlements;
    for (int i = 0; i < 5; ++i) {
        std::vector<SettlementAllocation> shares;
        for (int k = 0; k < 3; ++k) {
            InvoiceDraft d = draft(count + 100 + 3 * (3 * i + k), today);
            d.supplier = QStringLiteral("Furnitori i grupit");
            store.save(d, {});
            post(store, d);
            shares.push_back({d.id, 1000, 0});
        }
        settlements.push_back(shares);
    }
    row("settle three invoices", measure(5, [&](int i) {
        store.recordAllocatedSettlement(settlements[i], QStringLiteral("1100"), today, QStringLiteral("Grupi"),
                                        InvoiceDirection::Purchase);
    }));

    // The list, the balance and the plain scan take turns, so that a busy moment of the
    // machine weighs on all three alike.
    QSqlDatabase scanDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-scan"));
    scanDb.setDatabaseName(path);
    if (!scanDb.open())
        throw std::runtime_error(scanDb.lastError().text().toStdString());
    std::size_t entries = 0;
    std::size_t bankRows = 0;
    std::vector<Figure> scans, lists, balances, registers;
    for (int i = 0; i < runs; ++i) {
        scans.push_back(measure(1, [&](int) { plainScan(scanDb); }));
        lists.push_back(measure(1, [&](int) { entries = store.journals().size(); }));
        balances.push_back(measure(1, [&](int) { store.trialBalance(); }));
        registers.push_back(measure(1, [&](int) { bankRows = store.accountRegister(QStringLiteral("1100")).size(); }));
    }
    scanDb.close();
    scanDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-scan"));
    const Figure scan = median(scans);
    row("journals", median(lists), &scan);
    row("trialBalance", median(balances), &scan);
    row("accountRegister 1100", median(registers), &scan);
    row("plain SQL scan", scan);
    std::printf("  (%zu journals listed, %zu rows in the register of 1100)\n", entries, bankRows);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes = {1000, 10000, 100000};
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--sizes") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &size : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                sizes << size.toInt();
        } else if (args[i] == QStringLiteral("--keep") && i + 1 < args.size()) {
            keep = args[++i];
        } else {
            std::fprintf(stderr, "usage: bench_books [--sizes 1000,10000,100000] [--keep FOLDER]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir temporary;
        const QDir folder(keep.isEmpty() ? temporary.path() : keep);
        if (!keep.isEmpty())
            QDir().mkpath(keep);
        for (int count : sizes) {
            const QString path = folder.filePath(QStringLiteral("books-%1.sqlite").arg(count));
            if (!QFileInfo::exists(path)) {
                QElapsedTimer clock;
                clock.start();
                build(path, count);
                std::fprintf(stderr, "built %d invoices in %.1f s\n", count, clock.elapsed() / 1000.0);
            }
            benchmark(path, count);
            if (keep.isEmpty())
                QFile::remove(path);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_books: %s\n", e.what());
        return 1;
    }
    return 0;
}
