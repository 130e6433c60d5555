// Times everything built on the journal list over large company files and judges each
// figure by its goal: a list or report over the whole book within 5x a plain SQLite scan
// of the same rows (a backup or a restore within 3x a scan of every table), a single write
// under 20 ms, a window or report shown under 0.5 s (0.3 s up to 10 000 invoices), the
// start on the overview under 1 s, the period review and its window under 2 s, and every
// figure's peak memory under 300 MiB; at the end each figure's growth from the smaller book
// to the larger. Each figure is the median of several runs with its peak memory; the scans
// take turns with what they measure, so that a busy moment of the machine weighs on both
// alike. Writes go to a copy of the book, so a kept book serves the next run unchanged.
//
//   bench_goals [--sizes 10000,100000] [--keep FOLDER] [--narrow] [--period]
//
// With --keep the built books stay in FOLDER and are reused (bench_books --keep makes the
// same files); --narrow times the narrowed reads alone, --period the period review and
// close alone. Runs on the offscreen platform unless another is set.

#include "store/file_check.h"
#include "store/invoice_repository.h"
#include "store/reports.h"
#include "store/sql_support.h"
#include "store/vat_reconciliation.h"
#include "support/book_fixture.h"
#include "support/runner.h"
#include "support/timing.h"
#include "support/verdicts.h"
#include "ui/ledger/ledger_dialog.h"
#include "ui/invoices/main_window.h"
#include "ui/money/workspace.h"
#include "ui/money/payment_dialog.h"
#include "ui/company/period_dialog.h"
#include "ui/kit/report_view.h"
#include "ui/reports/report_windows.h"
#include "window_support/modal_timing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using bench::alternating;
using bench::Figure;
using bench::Goal;
using bench::judge;
using bench::scanRow;
using bench::measure;
using bench::median;

const Goal wholeBook{5, 0};
const Goal copyOfBook{3, 0}; // a backup or a restore
const Goal write{0, 20};
const Goal window{0, 500, true};
const Goal windowOverBook{5, 500, true};

void windows(InvoiceRepository &store, const bench::ScanConnection &plain, int runs)
{
    Figure scan;
    const Figure ledger = alternating(runs, [&] { bench::scanJournalRows(plain.db()); }, [&](int) {
        LedgerDialog dialog(store, nullptr);
        dialog.show();
        QApplication::processEvents();
    }, &scan);
    judge("ledger window open", ledger, windowOverBook, &scan);
    scanRow("  plain scan of the journal rows", scan);

    PaymentsDialog payments(store, QString(), nullptr, InvoiceDirection::Purchase);
    payments.show();
    const Figure refresh = alternating(runs, [&] { bench::scanPayableRows(plain.db()); },
                                       [&](int) { payments.refresh(); }, &scan);
    judge("payments register refresh", refresh, wholeBook, &scan);
    scanRow("  plain scan of the payable rows", scan);
    // A keystroke filters what the refresh read: measured against the same scan.
    auto *search = payments.findChild<QLineEdit *>(QStringLiteral("paymentSearch"));
    const QStringList keys = {QStringLiteral("F"), QStringLiteral("F-1"), QStringLiteral("F-12"), QString()};
    judge("payments register keystroke", measure(8, [&](int i) { search->setText(keys[i % keys.size()]); }),
          wholeBook, &scan);
    // The browser opens on its first report; a kind change reads the parties at once and
    // shows the report after its wait for further changes (200 ms).
    const bench::BrowserFigures browser =
        bench::timeReportBrowser(runs < 5 ? runs : 3, [&] { showReports(store, nullptr); });
    judge("report browser open, first report", browser.open, window);
    judge("  kind change: parties read", browser.parties, window);
    judge("  kind change: report shown", browser.shown, window);
}

void reviews(InvoiceRepository &store, const bench::ScanConnection &plain, int runs)
{
    const QDate today = QDate::currentDate();
    Figure scan;
    for (InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale}) {
        const Figure f = alternating(runs, [&] { bench::scanReviewRows(plain.db()); }, [&](int) {
            vatReconciliation(store, direction, QDate(1, 1, 1), today, {});
        }, &scan);
        judge(direction == InvoiceDirection::Purchase ? "VAT reconciliation, purchases" : "VAT reconciliation, sales",
              f, wholeBook, &scan);
    }
    const Figure review = alternating(runs, [&] { bench::scanReviewRows(plain.db()); },
                                      [&](int) { store.reviewPeriod(today, {}, {}); }, &scan);
    judge("reviewPeriod(today)", review, wholeBook, &scan);
    scanRow("  plain scan of journal, invoices, reviews", scan);
    // The window reviews the books through today before it shows.
    judge("period window open", measure(runs, [&](int) {
        bench::timeModal([&] { showPeriodClosing(store, nullptr); }, [](QDialog *) {});
    }), window);
}

// The writes run on a copy of the book, which they change.
void writes(const QString &book, int runs)
{
    QTemporaryDir folder;
    const QString copy = bench::copyOfBook(book, folder.path());
    InvoiceRepository store(copy);
    std::vector<Figure> imports;
    for (int i = 0; i < 3; ++i) {
        // Each import has NIVFs and numbers of its own.
        const bench::PortalImport import =
            bench::portalImport(store, 200, QUuid::createUuid().toString(QUuid::WithoutBraces));
        imports.push_back(measure(1, [&](int) { store.importInvoiceBatch(import.batch, import.selections, true); }));
    }
    // 200 drafts in one transaction: the goal of a single write, for each of them.
    Figure perDraft = median(imports);
    judge("import of 200 rows", perDraft, Goal{0, 200 * write.limitMs});
    perDraft.medianMs /= 200;
    judge("  per imported draft", perDraft, write);

    const bench::ScanConnection plain(copy);
    Figure scan;
    const Figure backup = alternating(runs, [&] { bench::scanWholeFile(plain.db()); }, [&](int i) {
        store.backupCompany(folder.filePath(QStringLiteral("backup-%1.sqlite").arg(i)));
    }, &scan);
    judge("backup (copied and verified)", backup, copyOfBook, &scan);
    const Figure restore = alternating(runs, [&] { bench::scanWholeFile(plain.db()); }, [&](int i) {
        restoreCompanyBackup(folder.filePath(QStringLiteral("backup-0.sqlite")),
                             folder.filePath(QStringLiteral("restored-%1.sqlite").arg(i)));
    }, &scan);
    judge("restore (copied and verified)", restore, copyOfBook, &scan);
    scanRow("  plain scan of every table", scan);
}

void mainWindows(const QString &book, int runs)
{
    // Opened and closed: closing waits for the file's check, so the start itself is judged
    // in the opening's figures below.
    scanRow("main window with the overview, and closed", measure(runs, [&](int) {
        MainWindow main(book, false, false, true);
        main.show();
        QApplication::processEvents();
    }));
    // Where the time goes: the store's opening (with its check of the file), the invoice
    // list's read, and the overview on an open store.
    scanRow("  the same started on the editor", measure(runs, [&](int) {
        MainWindow main(book, false, false, false);
        main.show();
        QApplication::processEvents();
    }));
    // Closing a store waits for its check of the file: the opening alone is timed below.
    scanRow("  of it: the store opened, its file checked", measure(runs, [&](int) { InvoiceRepository store(book); }));
    InvoiceRepository store(book);
    scanRow("  of it: the invoice list read", measure(runs, [&](int) { store.list(); }));
    scanRow("  of it: the overview built", measure(runs, [&](int) {
        HomeWidget home(store, [](const QString &) {}, [](InvoiceDirection) {}, nullptr);
        home.show();
        QApplication::processEvents();
    }));
}

// The whole-book reads a store keeps: the first read after opening, then windows and
// reports opened once the book has been read, and again after each save of a draft, which
// the kept reads take in by reading only what changed. Runs on a copy, which it writes.
void keptReads(const QString &book, int runs)
{
    QTemporaryDir folder;
    const QString copy = bench::copyOfBook(book, folder.path());
    const Goal firstRead{0, 1500};
    const Goal shown{0, 500, true};
    std::vector<Figure> journals, invoices;
    for (int i = 0; i < runs; ++i) {
        InvoiceRepository fresh(copy);
        journals.push_back(measure(1, [&](int) { fresh.journalList(); }));
        invoices.push_back(measure(1, [&](int) {
            fresh.invoiceBook(InvoiceDirection::Purchase);
            fresh.invoiceBook(InvoiceDirection::Sale);
        }));
    }
    judge("first journal list after opening", median(journals), firstRead);
    judge("first invoices of both directions", median(invoices), firstRead);

    InvoiceRepository store(copy);
    store.journalList();
    store.invoiceBook(InvoiceDirection::Purchase);
    store.payments(QString());
    const auto ledger = [&](int) {
        LedgerDialog dialog(store, nullptr);
        dialog.show();
        QApplication::processEvents();
    };
    const auto overview = [&](int) {
        HomeWidget home(store, [](const QString &) {}, [](InvoiceDirection) {}, nullptr);
        home.show();
        QApplication::processEvents();
    };
    const QDate today = QDate::currentDate();
    const auto trialBalance = [&](int) {
        accountingReport(store, ReportKind::TrialBalance, today.addMonths(-3), today, QString());
    };
    const auto worksheet = [&](int) {
        accountingReport(store, ReportKind::SalesWorksheet, today.addYears(-1), today, QString());
    };
    PaymentsDialog payments(store, QString(), nullptr, InvoiceDirection::Purchase);
    payments.show();
    const auto refreshRegister = [&](int) { payments.refresh(); };
    judge("kept: ledger window open", measure(runs, ledger), shown);
    judge("kept: overview built", measure(runs, overview), shown);
    judge("kept: trial balance report", measure(runs, trialBalance), shown);
    judge("kept: sales worksheet, a year", measure(runs, worksheet), shown);
    judge("kept: payments register refresh", measure(runs, refreshRegister), shown);
    const bench::BrowserFigures browser =
        bench::timeReportBrowser(runs < 5 ? runs : 3, [&] { showReports(store, nullptr); });
    judge("kept: report browser open, first report", browser.open, shown);

    // Each run saves a draft (and posts it) first, so the window reads what changed; the
    // figure holds the write too.
    int saved = 0;
    const auto afterWrite = [&](bool post, const std::function<void(int)> &window) {
        return [&, post, window](int i) {
            InvoiceDraft draft;
            draft.number = QStringLiteral("K-%1").arg(++saved);
            draft.supplier = QStringLiteral("Furnitori i ri");
            draft.lines = {accounting::InvoiceLine{"", "Mall", "copë", 1000, 1000, 0, 2000, "", ""}};
            store.save(draft, {});
            if (post)
                bench::postBookInvoice(store, draft);
            window(i);
        };
    };
    judge("after a save: ledger window open", measure(runs, afterWrite(false, ledger)), shown);
    judge("after a save: overview built", measure(runs, afterWrite(false, overview)), shown);
    judge("after a save: trial balance report", measure(runs, afterWrite(false, trialBalance)), shown);
    judge("after a save: sales worksheet", measure(runs, afterWrite(false, worksheet)), shown);
    judge("after a save: payments register", measure(runs, afterWrite(false, refreshRegister)), shown);
    judge("after a posting: ledger window open", measure(runs, afterWrite(true, ledger)), shown);
    judge("after a posting: payments register", measure(runs, afterWrite(true, refreshRegister)), shown);
}

// The opening and the start on the overview: what the user waits for before the window
// shows, and the whole-file checks the opening of a current file leaves to a thread of
// their own, each beside what it cost before (on the store's writable connection, and
// SQLite's own check of the links). Each figure is also judged by its growth from the
// smaller book: within 1.2 times the growth of the book (12x for ten times the invoices).
void opening(const QString &book, int count, int runs)
{
    auto shown = [&](const char *what, const Figure &f, const Goal *goal = nullptr) {
        if (goal)
            judge(what, f, *goal);
        else
            scanRow(what, f);
    };
    // What is built is destroyed outside the time: a store closed during its check waits for it.
    auto built = [runs](const std::function<std::function<void()>()> &build) {
        std::vector<Figure> figures;
        for (int i = 0; i < runs; ++i) {
            std::function<void()> destroy;
            figures.push_back(measure(1, [&](int) { destroy = build(); }));
            destroy();
        }
        return median(figures);
    };

    std::printf("  the opening (%d runs)\n", runs);
    const Goal start{0, 1000, true};
    shown("start on the overview, window shown", built([&] {
        auto window = std::make_shared<MainWindow>(book, false, false, true);
        window->show();
        QApplication::processEvents();
        return [window]() mutable { window.reset(); };
    }), &start);
    shown("  of it: the store opened", built([&] {
        auto store = std::make_shared<InvoiceRepository>(book);
        return [store]() mutable { store.reset(); };
    }));
    {
        const bench::ScanConnection plain(book);
        shown("    version checks", measure(9, [&](int) {
            for (const char *sql : {"PRAGMA user_version", "PRAGMA application_id",
                                    "SELECT EXISTS(SELECT 1 FROM sqlite_schema WHERE type='table' AND name='invoices')"})
                storesql::read(plain.db(), QString::fromLatin1(sql)).next();
        }));
        const InvoiceRepository store(book);
        QStringList tables;
        QSqlQuery names = storesql::read(plain.db(), QStringLiteral("SELECT name FROM sqlite_schema WHERE type='table'"));
        while (names.next())
            tables << names.value(0).toString();
        names.finish();
        shown("    guard comparison", measure(9, [&](int) {
            if (store.guards().mend(plain.db()) != 0 || !store.guards().unknown(plain.db(), tables).isEmpty())
                throw std::runtime_error("the book's guards differ from the program's");
        }));
    }
    std::vector<Figure> waits;
    for (int i = 0; i < runs; ++i) {
        InvoiceRepository opened(book);
        waits.push_back(measure(1, [&](int) { opened.awaitFileCheck(); }));
    }
    shown("  a write at once waits for the check", median(waits));
    {
        // An older file: checked whole, migrated and its links checked before the window.
        QTemporaryDir folder;
        const QString copy = bench::copyOfBook(book, folder.path());
        std::vector<Figure> figures;
        for (int i = 0; i < (count >= 100000 ? 1 : 3); ++i) {
            bench::writePast(copy, [](const QSqlDatabase &db) { storesql::execute(db, QStringLiteral("PRAGMA user_version = 16")); });
            figures.push_back(measure(1, [&](int) { InvoiceRepository migrated(copy); }));
        }
        shown("  an older file checked and migrated", median(figures));
    }
    shown("  background check, to its verdict", measure(runs, [&](int) {
        storesql::FileCheck check(book);
        QFuture<QString> verdict = check.verdict();
        verdict.waitForFinished();
        if (!verdict.result().isEmpty())
            throw std::runtime_error(verdict.result().toStdString());
    }));
    const bench::ScanConnection readOnly(book, true);
    shown("    quick_check, read-only", measure(runs, [&](int) { storesql::requireIntact(readOnly.db()); }));
    shown("    links (also a backup's, a restore's)", measure(runs, [&](int) {
        if (storesql::brokenLink(readOnly.db()))
            throw std::runtime_error("a link is broken");
    }));
    {
        const bench::ScanConnection plain(book);
        shown("    before: quick_check, writable", measure(runs, [&](int) { storesql::requireIntact(plain.db()); }));
    }
    shown("    before: foreign_key_check", measure(runs, [&](int) {
        if (storesql::read(readOnly.db(), QStringLiteral("PRAGMA foreign_key_check")).next())
            throw std::runtime_error("a link is broken");
    }));
}

// The reads narrowed to what a window shows, each on a store just opened (the first read
// after opening) beside the whole read it replaces there and a plain scan of the rows that
// whole read reads. Runs on a copy, opened once first: an older book gets its party keys.
void narrowReads(const QString &book, int runs)
{
    QTemporaryDir folder;
    const QString copy = bench::copyOfBook(book, folder.path());
    scanRow("opening an older copy (party keys filled)", measure(1, [&](int) { InvoiceRepository store(copy); }));
    const bench::ScanConnection plain(copy);
    const Goal shown{0, 500, true};
    const QDate today = QDate::currentDate();
    // A store opened for each run, outside the time, and what `before` reads in it first.
    const auto opened = [&](const std::function<void(InvoiceRepository &)> &read,
                            const std::function<void(InvoiceRepository &)> &before = {}) {
        std::vector<Figure> figures;
        for (int i = 0; i < runs; ++i) {
            InvoiceRepository store(copy);
            if (before)
                before(store);
            figures.push_back(measure(1, [&](int) { read(store); }));
        }
        return median(figures);
    };
    const auto wholeLists = [](InvoiceRepository &store) {
        store.journalList();
        store.invoiceBook(InvoiceDirection::Purchase);
        store.invoiceBook(InvoiceDirection::Sale);
    };
    // What a narrowed read replaced, beside its plain scan: no goal of its own.
    const auto replaced = [](const char *what, const Figure &f, const Figure &scan) {
        std::printf("  %-40s %10.2f ms %8.1f MiB %7.2fx   (replaced)\n", what, f.medianMs, f.peak / 1024.0,
                    scan.medianMs > 0 ? f.medianMs / scan.medianMs : 0.0);
    };
    const auto scan = [&](std::initializer_list<const char *> statements) {
        return measure(runs, [&](int) { bench::scanRows(plain.db(), statements); });
    };
    const Figure journalScan = measure(runs, [&](int) { bench::scanJournalRows(plain.db()); });
    const Figure overviewScan = scan({"SELECT id,invoice_id,kind,date FROM journal_entries",
                                      "SELECT id,invoice_id,date,amount,reversal_of,cash_account,liability_account "
                                      "FROM payment_entries",
                                      "SELECT id,invoice_id,date,net,tax FROM invoice_returns",
                                      "SELECT id,number,supplier,due_date,direction,total,updated_at FROM invoices"});
    scanRow("plain scan of the journal rows", journalScan);
    scanRow("plain scan of the overview's rows", overviewScan);

    const auto overview = [](InvoiceRepository &store) {
        HomeWidget home(store, [](const QString &) {}, [](InvoiceDirection) {}, nullptr);
        home.show();
        QApplication::processEvents();
    };
    judge("overview built, first read", opened(overview), shown, &overviewScan);
    judge("  once the whole book was read", opened(overview, wholeLists), shown, &overviewScan);
    judge("  its due items", opened([&](InvoiceRepository &store) { store.dueItems(today); }), shown, &overviewScan);
    replaced("  the whole read they replace", opened([&](InvoiceRepository &store) {
                 store.dueItems(today, *store.journalList());
             }), journalScan);
    judge("  its latest five entries", opened([&](InvoiceRepository &store) {
              JournalCursor cursor;
              store.journalPage(cursor, 5);
          }), shown);
    judge("  its drafts", opened([&](InvoiceRepository &store) { store.latestDrafts(5); }), shown);
    replaced("  the invoice list they replace", opened([&](InvoiceRepository &store) { store.list(); }), overviewScan);
    judge("  its bank balance", opened([&](InvoiceRepository &store) { store.accountBalance(QStringLiteral("1100"), today); }),
          shown);
    replaced("  the register it replaces", opened([&](InvoiceRepository &store) {
                 store.accountRegister(QStringLiteral("1100"));
             }), journalScan);

    const auto ledger = [](InvoiceRepository &store) {
        LedgerDialog dialog(store, nullptr);
        dialog.show();
        QApplication::processEvents();
    };
    judge("ledger window open, first read", opened(ledger), shown, &journalScan);
    judge("  once the whole book was read", opened(ledger, wholeLists), shown, &journalScan);
    judge("  its size and trial balance", opened([&](InvoiceRepository &store) {
              JournalCursor cursor;
              store.journalSummary(cursor);
          }), shown, &journalScan);
    replaced("  the whole read they replace", opened([&](InvoiceRepository &store) { store.trialBalance(); }),
             journalScan);
    {
        InvoiceRepository store(copy);
        JournalCursor cursor;
        for (int i = 0; i < 50; ++i)
            store.journalPage(cursor, 200);
        judge("  a page of 200 rows, 10 000 deep", measure(runs, [&](int) {
                  JournalCursor deeper = cursor;
                  store.journalPage(deeper, 200);
              }), shown);
    }

    judge("forecast of 90 days, first read", opened([&](InvoiceRepository &store) {
              store.forecast({QStringLiteral("1100")}, today, today.addDays(90));
          }), shown, &overviewScan);
    judge("  once the whole book was read", opened([&](InvoiceRepository &store) {
              store.forecast({QStringLiteral("1100")}, today, today.addDays(90));
          }, wholeLists), shown, &journalScan);

    for (const InvoiceDirection direction : {InvoiceDirection::Sale, InvoiceDirection::Purchase}) {
        const bool sales = direction == InvoiceDirection::Sale;
        const Figure partyScan = scan({"SELECT id,number,supplier,nipt,direction,updated_at FROM invoices",
                                       "SELECT invoice_id,kind FROM journal_entries"});
        judge(sales ? "party list, customers" : "party list, suppliers",
              opened([&](InvoiceRepository &store) { reportParties(store, direction); }), shown, &partyScan);
    }
    QString party;
    {
        InvoiceRepository store(copy);
        const std::vector<ReportParty> parties = reportParties(store, InvoiceDirection::Sale);
        if (!parties.empty())
            party = parties.front().key;
    }
    if (!party.isEmpty()) {
        const auto statement = [&](InvoiceRepository &store) {
            accountingReport(store, ReportKind::CustomerStatement, QDate(1, 1, 1), today, party);
        };
        judge("statement of one customer, first read", opened(statement), shown, &journalScan);
        judge("  once the whole book was read", opened(statement, wholeLists), shown, &journalScan);
        replaced("  the whole read it replaces", opened(wholeLists), journalScan);
    }

    // A cash opening on a new account: its rule reads that account's movements only.
    std::vector<Figure> openings;
    for (int i = 0; i < runs; ++i) {
        InvoiceRepository store(copy);
        const QString code = QStringLiteral("10%1").arg(50 + i);
        store.saveCashAccount({code, QStringLiteral("Arka %1").arg(i), QStringLiteral("cash"), true});
        CashTransaction opening;
        opening.kind = QStringLiteral("opening");
        opening.account = code;
        opening.destination = QStringLiteral("3000");
        opening.reference = QStringLiteral("Hapje");
        opening.amount = 100000;
        openings.push_back(measure(1, [&](int) { store.postCashTransaction(opening); }));
    }
    judge("cash opening (a write)", median(openings), write);
}

// With --narrow only the narrowed reads are timed.
bool narrowOnly = false;
// The rows a review reads, plainly: the journal rows, the invoices with their lines and
// VAT reviews, and the row sets its fingerprint covers.
void scanPeriodRows(const QSqlDatabase &db)
{
    bench::scanReviewRows(db);
    bench::scanRows(db, {"SELECT id,revision,date,total FROM invoices", "SELECT id,date,sealed FROM cash_entries",
                         "SELECT seq,date FROM stock_movements", "SELECT reference,date,amount,account FROM bank_statement",
                         "SELECT id,sha256 FROM evidence_attachments", "SELECT * FROM purchase_vat_reviews"});
}

// The longest time a second writer on its own connection found the write lock taken while
// `action` ran: it tries to take the lock, without waiting, every few tenths of a millisecond.
double lockHeldMs(const QString &path, const std::function<void()> &action)
{
    std::atomic<bool> done{false};
    double longest = 0;
    std::thread probe([&] {
        const QString name = QStringLiteral("bench-lock-probe");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            if (db.open()) {
                QSqlQuery query(db);
                QElapsedTimer clock;
                clock.start();
                double refusedSince = -1;
                while (!done) {
                    const double now = clock.nsecsElapsed() / 1e6;
                    if (query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                        query.exec(QStringLiteral("ROLLBACK"));
                        if (refusedSince >= 0)
                            longest = std::max(longest, now - refusedSince);
                        refusedSince = -1;
                    } else if (refusedSince < 0) {
                        refusedSince = now;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
                if (refusedSince >= 0)
                    longest = std::max(longest, clock.nsecsElapsed() / 1e6 - refusedSince);
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    try {
        action();
    } catch (...) {
        done = true;
        probe.join();
        throw;
    }
    done = true;
    probe.join();
    return longest;
}

// The period review, its window and a close, with the VAT reconciliation each way, beside a
// plain scan of the rows they read. The close writes: everything runs on a copy, closing
// through a past day and reopening again.
void periodFigures(const QString &book, int count)
{
    std::printf("period review and close\n");
    QTemporaryDir folder;
    const QString copy = bench::copyOfBook(book, folder.path());
    const int runs = count >= 100000 ? 3 : 5;
    const QDate today = QDate::currentDate();
    const Goal reviewGoal{0, 2000, true};
    const Goal shown{0, 500, true};
    const bench::ScanConnection plain(copy);
    Figure scan;

    // The first review after opening reads the whole book.
    std::vector<Figure> firsts, scans;
    for (int i = 0; i < runs; ++i) {
        InvoiceRepository fresh(copy);
        scans.push_back(measure(1, [&](int) { scanPeriodRows(plain.db()); }));
        firsts.push_back(measure(1, [&](int) { fresh.reviewPeriod(today, {}, {}); }));
    }
    scan = median(scans);
    judge("first review after opening", median(firsts), reviewGoal, &scan);
    scanRow("  plain scan of the rows a review reads", scan);

    InvoiceRepository store(copy);
    store.reviewPeriod(today, {}, {});
    // A draft saved before each run, as a user does between two looks at the period: the
    // review reads again what the save changed.
    int saved = 0;
    const auto save = [&] {
        InvoiceDraft draft;
        draft.number = QStringLiteral("P-%1").arg(++saved);
        draft.supplier = QStringLiteral("Furnitori i ri");
        draft.lines = {accounting::InvoiceLine{"", "Mall", "copë", 1000, 1000, 0, 2000, "", ""}};
        store.save(draft, {});
    };
    judge("review after a save, the book read", alternating(runs, [&] { scanPeriodRows(plain.db()); }, [&](int) {
        save();
        store.reviewPeriod(today, {}, {});
    }, &scan), reviewGoal, &scan);
    judge("review again, nothing changed", measure(runs, [&](int) { store.reviewPeriod(today, {}, {}); }), shown);
    for (InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale})
        judge(direction == InvoiceDirection::Purchase ? "VAT reconciliation of purchases, book read"
                                                      : "VAT reconciliation of sales, book read",
              measure(runs, [&](int) { vatReconciliation(store, direction, QDate(1, 1, 1), today, {}); }), shown);
    // The window reviews on its worker's connection, which keeps its own reads.
    const auto openWindow = [&] { bench::timeModal([&] { showPeriodClosing(store, nullptr); }, [](QDialog *) {}); };
    judge("period window, first open", measure(1, [&](int) { openWindow(); }), reviewGoal);
    judge("period window open after a save", measure(runs, [&](int) {
        save();
        openWindow();
    }), reviewGoal);

    // Each run: a review through a past day, a close on it and a reopen. The close takes
    // the review it was given while nothing was committed since; after another
    // connection's commit it reviews again under the lock.
    const auto closes = [&](bool committedBetween) {
        std::vector<Figure> times;
        std::vector<double> locks;
        for (int i = 0; i < runs; ++i) {
            const PeriodReview review = store.reviewPeriod(today.addDays(-1), {}, {});
            // An account no review shows, added on a connection of the bench's own.
            if (committedBetween)
                bench::writePast(copy, [i](const QSqlDatabase &db) {
                    QSqlQuery(db).exec(QStringLiteral("INSERT INTO accounts(code,name,type) VALUES('99%1','Prova','Asset')").arg(i));
                });
            times.push_back(measure(1, [&](int) {
                locks.push_back(lockHeldMs(copy, [&] { store.closePeriod(review, QStringLiteral("Mbyllje"), true); }));
            }));
            store.reopenPeriod(store.periodHistory().back().sequence, QStringLiteral("Rihapje"));
        }
        std::sort(locks.begin(), locks.end());
        const Figure close = median(times);
        return std::pair{close, Figure{locks[locks.size() / 2], close.peak}};
    };
    const auto [close, held] = closes(false);
    judge("close after the window's review", close, Goal{});
    judge("  of it: the write lock held", held, Goal{0, 500});
    const auto [raced, racedHeld] = closes(true);
    judge("close after another window's commit", raced, Goal{});
    judge("  of it: the write lock held", racedHeld, Goal{});
}

void benchmark(const QString &path, int count)
{
    bench::measuringBook(count);
    if (narrowOnly) {
        bench::printBook(path, count);
        narrowReads(path, count >= 100000 ? 3 : 5);
        return;
    }
    const int runs = count >= 100000 ? 5 : 9;
    bench::printBook(path, count);
    {
        InvoiceRepository store(path);
        const bench::ScanConnection plain(path);
        windows(store, plain, runs);
        reviews(store, plain, runs);
    }
    mainWindows(path, runs);
    opening(path, count, runs);
    writes(path, count >= 100000 ? 3 : 5);
    keptReads(path, count >= 100000 ? 3 : 5);
    narrowReads(path, count >= 100000 ? 3 : 5);
    periodFigures(path, count);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // --narrow: the narrowed reads alone; --period: the period figures alone.
    QStringList args = app.arguments();
    narrowOnly = args.removeAll(QStringLiteral("--narrow")) > 0;
    const bool periodOnly = args.removeAll(QStringLiteral("--period")) > 0;
    if (periodOnly) {
        const int code = bench::runOnKeptFiles(args, "bench_goals", "--sizes", {10000, 100000}, bench::keptBook,
                                               [](const QString &path, int count) {
                                                   bench::measuringBook(count);
                                                   bench::printBook(path, count);
                                                   periodFigures(path, count);
                                               });
        bench::finish();
        return code;
    }
    std::printf("demonstration book\n");
    judge("start with --demo, first window shown", measure(9, [](int) {
        MainWindow main(QStringLiteral(":memory:"), true, false, false);
        main.show();
        QApplication::processEvents();
    }), window);
    const int code = bench::runOnKeptFiles(args, "bench_goals", "--sizes", {10000, 100000},
                                           bench::keptBook, benchmark);
    bench::finish();
    return code;
}
