#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/raw_books.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/main_window.h"
#include "ui/window_startup.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

using testsupport::child;

namespace {

// Answers every message box that appears within `ms` with OK and lists their titles.
void answerEveryBox(QStringList *titles, int ms)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto step = std::make_shared<std::function<void()>>();
    *step = [titles, clock, step, ms] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                *titles << box->windowTitle();
                box->accept();
            }
        }
        if (clock->elapsed() < ms)
            QTimer::singleShot(10, *step);
    };
    QTimer::singleShot(0, *step);
}

// The title of the window named `name` once it is shown; the window is closed.
void closeWhenShown(const QString &name, QString *title)
{
    testsupport::whenShown(name, [title](QWidget *window) {
        *title = window->windowTitle();
        static_cast<QDialog *>(window)->reject();
    });
}

} // namespace

class MainWindowRegistersTest : public QObject {
    Q_OBJECT
private slots:
    void sidebarOpensItsWindows_data();
    void sidebarOpensItsWindows();
    void startPagesOpenTheirWindows_data();
    void startPagesOpenTheirWindows();
    void failingWindowShowsItsLauncherTitle_data();
    void failingWindowShowsItsLauncherTitle();
};

void MainWindowRegistersTest::sidebarOpensItsWindows_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::newRow("customers") << "manageCustomers" << "supplierDialog" << QStringLiteral("Veltora — Klientët");
    QTest::newRow("suppliers") << "manageSuppliers" << "supplierDialog" << QStringLiteral("Veltora — Furnitorët");
    QTest::newRow("items") << "manageItems" << "itemDialog" << QStringLiteral("Veltora — Artikujt");
    QTest::newRow("ledger") << "manageLedger" << "ledgerDialog" << QStringLiteral("Veltora — Libri i madh");
}

void MainWindowRegistersTest::sidebarOpensItsWindows()
{
    QFETCH(QString, button);
    QFETCH(QString, window);
    QFETCH(QString, title);
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    auto *entry = child<QPushButton>(&main, button.toUtf8().constData());
    QVERIFY(!entry->icon().isNull());
    QString shown;
    closeWhenShown(window, &shown);
    entry->click();
    QCOMPARE(shown, title);
    QCOMPARE(main.windowTitle(), QStringLiteral("Veltora — Faturë blerjeje"));
}

void MainWindowRegistersTest::startPagesOpenTheirWindows_data()
{
    QTest::addColumn<StartPage>("page");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::newRow("suppliers") << StartPage::Suppliers << "supplierDialog" << QStringLiteral("Veltora — Furnitorët");
    QTest::newRow("items") << StartPage::Items << "itemDialog" << QStringLiteral("Veltora — Artikujt");
    QTest::newRow("ledger") << StartPage::Ledger << "ledgerDialog" << QStringLiteral("Veltora — Libri i madh");
}

void MainWindowRegistersTest::startPagesOpenTheirWindows()
{
    QFETCH(StartPage, page);
    QFETCH(QString, window);
    QFETCH(QString, title);
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    QString shown;
    closeWhenShown(window, &shown);
    scheduleStartPage(main, page);
    QTRY_COMPARE(shown, title);
}

void MainWindowRegistersTest::failingWindowShowsItsLauncherTitle_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("titles");
    const QString list = QStringLiteral("Lista nuk u lexua");
    QTest::newRow("customers") << "manageCustomers" << "customers"
                               << QStringList{list, QStringLiteral("Klientët nuk u hapën")};
    QTest::newRow("suppliers") << "manageSuppliers" << "suppliers"
                               << QStringList{list, QStringLiteral("Furnitorët nuk u hapën")};
    QTest::newRow("items") << "manageItems" << "items" << QStringList{list, QStringLiteral("Artikujt nuk u hapën")};
}

void MainWindowRegistersTest::failingWindowShowsItsLauncherTitle()
{
    QFETCH(QString, button);
    QFETCH(QString, table);
    QFETCH(QStringList, titles);
    testsupport::TempCompany company;
    MainWindow main(company.path(), false, false, false);
    main.show();
    testsupport::rawRun(company.raw(), {QStringLiteral("PRAGMA foreign_keys=OFF"), QStringLiteral("DROP TABLE ") + table});
    QStringList shown;
    answerEveryBox(&shown, 400);
    child<QPushButton>(&main, button.toUtf8().constData())->click();
    QCOMPARE(shown, titles);
    QVERIFY(!QApplication::activeModalWidget());
}

VELTORA_TEST(MainWindowRegistersTest)
#include "main_window_registers_test.moc"
