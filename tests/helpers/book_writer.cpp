// A second program on one company file, run as a child process by the store tests.
//
//   book_writer work <path>   saves, posts, pays and reverses invoices until it is killed
//                             (or for 30 s), printing each operation once it is committed:
//                             "invoice|posted|payment|reversal <id>"
//   book_writer backup <path> <folder>
//                             backs the book up into the folder again and again until it is
//                             killed (or for 30 s), as "copy-<n>.sqlite", printing
//                             "backup <n>" after each one
//   book_writer save <path> invoice|party
//                             opens the book, prints "open <ms>", waits for a line on
//                             standard input, saves one invoice or one supplier and prints
//                             "saved <ms>" or "refused <ms> <message>" (ms: how long it took)

#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/posting_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const QString &line)
{
    // Flushed at once: the parent reads what was committed up to the moment of the kill.
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

std::vector<accounting::InvoiceLine> lines(int i)
{
    return {testsupport::invoiceLine(1000 + i % 7, 1250 + i, 2000), testsupport::invoiceLine(500, 990, 0)};
}

int work(const QString &path)
{
    InvoiceRepository store(path);
    const QDate today = QDate::currentDate();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; clock.elapsed() < 30000; ++i) {
        const InvoiceDraft purchase = testsupport::savedInvoice(
            store, InvoiceDirection::Purchase, QStringLiteral("F-%1-%2").arg(QCoreApplication::applicationPid()).arg(i),
            today, lines(i));
        say(QStringLiteral("invoice ") + purchase.id);
        store.postInvoice(purchase, PostingOptions());
        say(QStringLiteral("posted ") + purchase.id);
        const QString payment = store.recordPayment(purchase.id, 1000, QStringLiteral("1100"), today,
                                                    QStringLiteral("Pagesa"), 0);
        say(QStringLiteral("payment ") + payment);
        if (i % 3 == 0)
            say(QStringLiteral("payment ") + store.reversePayment(payment, today, QStringLiteral("Gabim")));

        const InvoiceDraft sale = testsupport::savedInvoice(
            store, InvoiceDirection::Sale, QStringLiteral("S-%1-%2").arg(QCoreApplication::applicationPid()).arg(i),
            today, lines(i + 1));
        say(QStringLiteral("invoice ") + sale.id);
        store.postSale(sale, testsupport::saleAccounts());
        say(QStringLiteral("posted ") + sale.id);
        if (i % 4 == 1)
            say(QStringLiteral("reversal ") + store.reverseInvoice(sale.id, today, QStringLiteral("Anulim")));
    }
    return 0;
}

int backup(const QString &path, const QString &folder)
{
    const InvoiceRepository store(path);
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; clock.elapsed() < 30000; ++n) {
        store.backupCompany(folder + QStringLiteral("/copy-%1.sqlite").arg(n));
        say(QStringLiteral("backup %1").arg(n));
    }
    return 0;
}

int save(const QString &path, const QString &what)
{
    QElapsedTimer clock;
    clock.start();
    InvoiceRepository store(path);
    say(QStringLiteral("open %1").arg(clock.elapsed()));
    std::string go;
    std::getline(std::cin, go);
    clock.restart();
    const QString refusal = testsupport::refusal([&] {
        if (what == QLatin1String("party")) {
            Supplier party;
            party.code = QStringLiteral("F-1");
            party.name = QStringLiteral("Furnitori");
            store.saveSupplier(party, false);
        } else {
            testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("F-1"),
                                      QDate::currentDate(), lines(0));
        }
    });
    const QString took = QString::number(clock.elapsed());
    say(refusal.isEmpty() ? QStringLiteral("saved ") + took : QStringLiteral("refused ") + took + QLatin1Char(' ') + refusal);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args[1] == QLatin1String("work"))
            return work(args[2]);
        if (args.size() == 4 && args[1] == QLatin1String("backup"))
            return backup(args[2], args[3]);
        if (args.size() == 4 && args[1] == QLatin1String("save"))
            return save(args[2], args[3]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "book_writer: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: book_writer work <path> | backup <path> <folder> | save <path> invoice|party\n");
    return 2;
}
