// Time of the sidebar's invoice list in a large book: building the main window (which
// lists every invoice), showing it, saving an invoice with the list brought up to date,
// starting a new invoice, and switching to sales and back to purchases.

#include "store/invoice_repository.h"
#include "support/timing.h"
#include "ui/invoices/main_window.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtWidgets/qtestsupport_widgets.h>
#include <QUuid>
#include <cstdio>

namespace {

void fillBook(const QString &path, int count)
{
    { InvoiceRepository store(path); } // creates the schema
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO invoices (id,number,supplier,nipt,address,date,due_date,payment,notes,"
            "total,updated_at,revision,direction) VALUES (?,?,?,'','','2026-03-01','2026-03-31',"
            "'Transfertë bankare','',?,strftime('%Y-%m-%dT%H:%M:%f','now'),1,?)"));
        // One line of 1000.00 and 20 % VAT each, so that any invoice can be saved again.
        QSqlQuery line(db);
        line.prepare(QStringLiteral("INSERT INTO invoice_lines (invoice_id,position,code,description,"
                                    "unit,quantity,unit_price,discount,vat) VALUES (?,0,'','Letër A4',"
                                    "'copë',1000,100000,0,2000)"));
        for (int i = 0; i < count; ++i) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            insert.addBindValue(id);
            insert.addBindValue(QStringLiteral("BL-%1").arg(i, 6, 10, QLatin1Char('0')));
            insert.addBindValue(QStringLiteral("Furnitori shembull %1 sh.p.k.").arg(i % 500));
            insert.addBindValue(qint64(120000));
            // Nine purchases in ten, so the list also skips rows of the other direction.
            insert.addBindValue(i % 10 == 0 ? QStringLiteral("sale") : QStringLiteral("purchase"));
            line.addBindValue(id);
            if (!insert.exec() || !line.exec())
                qFatal("insert failed: %s", qPrintable(insert.lastError().text() + line.lastError().text()));
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
}

// Runs one step of the window and its queued events, as a user's click would.
double timed(int runs, const std::function<void(int)> &step)
{
    return bench::measure(runs, [&](int run) {
               step(run);
               QApplication::processEvents();
           }).medianMs;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyVeltoraTheme(); // the style sheet takes part in sizing the rows
    std::printf("%9s %9s %9s %10s %9s %10s %12s\n", "invoices", "build ms", "show ms", "save ms",
                "new ms", "sales ms", "purchases ms");
    for (int count : {10000, 50000, 100000}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
        fillBook(path, count);

        QElapsedTimer clock;
        clock.start();
        MainWindow window(path, false, false, false);
        const qint64 build = clock.restart();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not shown");
        QApplication::processEvents();
        const qint64 shown = clock.restart();

        // An invoice from the middle of the list, saved with a new number: it moves to the top.
        auto *list = window.findChild<QListWidget *>(QStringLiteral("drafts"));
        auto *number = window.findChild<QLineEdit *>(QStringLiteral("invoiceNumber"));
        const double save = timed(5, [&](int run) {
            if (run == 0)
                window.openInvoiceById(list->item(list->count() / 2)->data(Qt::UserRole).toString());
            number->setText(QStringLiteral("BL-NEW-%1").arg(run));
            if (!window.save())
                qFatal("save refused");
        });
        const double fresh = timed(5, [&](int) { window.newInvoice(); });
        double sales = 0, purchases = 0;
        std::vector<bench::Figure> toSales, toPurchases;
        for (int run = 0; run < 3; ++run) {
            toSales.push_back(bench::measure(1, [&](int) {
                window.switchInvoiceDirection(InvoiceDirection::Sale);
                QApplication::processEvents();
            }));
            toPurchases.push_back(bench::measure(1, [&](int) {
                window.switchInvoiceDirection(InvoiceDirection::Purchase);
                QApplication::processEvents();
            }));
        }
        sales = bench::median(toSales).medianMs;
        purchases = bench::median(toPurchases).medianMs;
        std::printf("%9d %9lld %9lld %10.1f %9.1f %10.1f %12.1f\n", count, build, shown, save, fresh,
                    sales, purchases);
        std::fflush(stdout);
    }
    return 0;
}
