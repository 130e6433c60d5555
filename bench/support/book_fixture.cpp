#include "support/book_fixture.h"

#include <QElapsedTimer>
#include <cstdio>

namespace bench {

namespace {

accounting::InvoiceLine line(int i, int k)
{
    accounting::InvoiceLine l;
    l.code = QStringLiteral("A%1").arg(k).toStdString();
    l.description = QStringLiteral("Artikulli %1 i faturës %2").arg(k).arg(i).toStdString();
    l.unit = "copë";
    l.quantity = 1000 * (1 + (i + k) % 4);
    l.unitPrice = 1500 + 100 * k + i % 97;
    l.discount = 0;
    l.vat = 2000;
    return l;
}

const SalesPostingOptions saleOptions{QStringLiteral("1200"), QStringLiteral("4000"), QStringLiteral("2200")};

} // namespace

InvoiceDraft bookInvoice(int i, const QDate &date)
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

QString postBookInvoice(InvoiceRepository &store, const InvoiceDraft &invoice)
{
    return invoice.direction == InvoiceDirection::Sale ? store.postSale(invoice, saleOptions)
                                                       : store.postInvoice(invoice, PostingOptions{});
}

QString payBookInvoice(InvoiceRepository &store, const InvoiceDraft &invoice, qint64 amount,
                       const QDate &date)
{
    const qint64 movements = store.paymentSummary(invoice.id).movements;
    const QString reference = QStringLiteral("Pagesa ") + invoice.number;
    return invoice.direction == InvoiceDirection::Sale
               ? store.recordReceipt(invoice.id, amount, QStringLiteral("1100"), date, reference, movements)
               : store.recordPayment(invoice.id, amount, QStringLiteral("1100"), date, reference, movements);
}

void buildBook(const QString &path, int count)
{
    InvoiceRepository store(path);
    const QDate first = QDate::currentDate().addDays(-3650);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % 10000 == 0)
            std::fprintf(stderr, "  built %d of %d invoices (%.0f s)\n", i, count, clock.elapsed() / 1000.0);
        const QDate date = first.addDays(qint64(i) * 3600 / count);
        InvoiceDraft d = bookInvoice(i, date);
        store.save(d, {});
        if (i % 10 == 9)
            continue;
        postBookInvoice(store, d);
        if (i % 2 == 0) {
            const qint64 total = store.paymentSummary(d.id).outstanding;
            const QString paid = payBookInvoice(store, d, i % 4 == 0 ? total / 2 : total, date.addDays(3));
            if (i % 100 == 0)
                store.reversePayment(paid, date.addDays(4), QStringLiteral("Pagesë e gabuar"));
        } else if (i % 50 == 1) {
            store.reverseInvoice(d.id, date.addDays(5), QStringLiteral("Faturë e gabuar"));
        }
    }
}

} // namespace bench
