#pragma once

// The generated book of the benchmarks, built through the store's own operations (save,
// post, pay, reverse, goods, returns), so that every benchmark can time the same kind of
// file.

#include "store/invoice_repository.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <initializer_list>
#include <vector>

namespace bench {

// The goods of a book: two warehouses and the five products its invoice lines name.
struct BookGoods {
    std::vector<Warehouse> warehouses;
    std::vector<QString> products; // item ids, by line index modulo five
};

// The book's goods; added first, with an opening of 100 000 units of every product in
// every warehouse dated `opening`, when the book has none.
BookGoods bookGoods(InvoiceRepository &store, const QDate &opening);

// Invoice i of the book, dated `date`: every third one a sale, five lines each (or as
// many as given), chosen from the catalogue of `goods`.
InvoiceDraft bookInvoice(int i, const QDate &date, const BookGoods &goods, int lines = 5);

// Posts a saved invoice: a purchase with its cost, VAT included, on "1300" (so that its
// goods can come in), a sale on "1200", "4000" and "2200".
QString postBookInvoice(InvoiceRepository &store, const InvoiceDraft &invoice);

// Pays a posted purchase or receives a posted sale through bank account 1100.
QString payBookInvoice(InvoiceRepository &store, const InvoiceDraft &invoice, qint64 amount,
                       const QDate &date);

// Builds a book of `count` invoices at `path`, dated over the last ten years: nine in ten
// are posted, about half of all are paid (in full, or half for every fourth), one in fifty
// posted and unpaid is reversed, one payment in a hundred reversed. Every posted invoice
// but those reversed moves its goods on its own date, through one of two warehouses, and one in ten
// (unpaid sales) has a return of a unit of its first line. Progress goes to standard error.
void buildBook(const QString &path, int count);

// The book of `count` invoices in `folder` ("books-<count>.sqlite"), built first when the
// folder has none; the time it took goes to standard error.
QString keptBook(const QString &folder, int count);

// Runs `write` in one transaction on a connection of the bench's own, past the store.
void writePast(const QString &path, const std::function<void(const QSqlDatabase &)> &write);

// A flat stock ledger of `rows` receipts spread over 100 products ("P000" to "P099") in 10
// warehouses ("M0" to "M9"), written past the store in one transaction.
void buildStockLedger(const QString &path, int rows);

// The stock ledger of `rows` rows in `folder` ("ledger-<rows>.sqlite"), built first when
// the folder has none; the time it took goes to standard error.
QString keptStockLedger(const QString &folder, int rows);

// A connection of its own to a book, for the plain scans; closed with the object. A
// read-only one (as the store's background check opens) may stand beside a writable one.
class ScanConnection {
public:
    explicit ScanConnection(const QString &path, bool readOnly = false);
    ~ScanConnection();
    ScanConnection(const ScanConnection &) = delete;
    ScanConnection &operator=(const ScanConnection &) = delete;
    const QSqlDatabase &db() const { return db_; }

private:
    QSqlDatabase db_;
};

// Reads every column of every row of the statements: the plain scan a report or list is
// timed by.
void scanRows(const QSqlDatabase &db, std::initializer_list<const char *> statements);

// The plain SQL that reads the rows the journal list is built from (journal lines,
// payments, stock events, returns), the yardstick the list and its windows are timed by.
void scanJournalRows(const QSqlDatabase &db);

// The plain SQL that reads the rows the payments register is built from.
void scanPayableRows(const QSqlDatabase &db);

// The plain SQL that reads the rows the VAT reconciliation and the period review read:
// the journal rows, the entries, the invoices with their lines and the VAT reviews.
void scanReviewRows(const QSqlDatabase &db);

// Every row of every table of the file: what a backup copies and checks.
void scanWholeFile(const QSqlDatabase &db);

// A SelfCare purchase book of `rows` invoices, 100.00 net and 20.00 VAT each, NIVFs under
// `prefix`; `padding` characters (up to 5000) fill two code columns of every row.
QByteArray portalBook(int rows, const QString &prefix, int padding = 0);

// A portal book of `rows` purchases under `prefix` read for the store's company (given a
// tax id first when it has none), every row chosen with one line: what an import writes.
struct PortalImport {
    InvoiceImportBatch batch;
    std::vector<InvoiceImportSelection> selections;
};
PortalImport portalImport(InvoiceRepository &store, int rows, const QString &prefix);

// A copy of the book in `folder` ("copy.sqlite"), for benchmarks that write.
QString copyOfBook(const QString &path, const QString &folder);

} // namespace bench
