// Time to fill the sidebar's invoice list of a large book: building the main window
// (which lists every invoice), showing it, and refilling the list after a save.

#include "store/invoice_repository.h"
#include "ui/main_window.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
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
        for (int i = 0; i < count; ++i) {
            insert.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
            insert.addBindValue(QStringLiteral("BL-%1").arg(i, 6, 10, QLatin1Char('0')));
            insert.addBindValue(QStringLiteral("Furnitori shembull %1 sh.p.k.").arg(i % 500));
            insert.addBindValue(qint64(120000 + i));
            // Nine purchases in ten, so the list also skips rows of the other direction.
            insert.addBindValue(i % 10 == 0 ? QStringLiteral("sale") : QStringLiteral("purchase"));
            if (!insert.exec())
                qFatal("insert failed: %s", qPrintable(insert.lastError().text()));
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyVeltoraTheme(); // the style sheet takes part in sizing the rows
    std::printf("%10s %14s %14s %14s\n", "invoices", "build ms", "show ms", "refill ms");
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
        window.refreshDrafts();
        QApplication::processEvents();
        const qint64 refill = clock.elapsed();
        std::printf("%10d %14lld %14lld %14lld\n", count, build, shown, refill);
        std::fflush(stdout);
    }
    return 0;
}
