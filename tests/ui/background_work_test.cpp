/*
 * Checks that work started for a window runs on a worker thread with a store of its own and
 * reports back on the window's thread, with a result or a failure. A test opens a temporary
 * company, gives a BackgroundWork a store and a plain widget, starts it with a work body and two
 * callbacks, then lets waitForWork handle events until the outcome is in. The callbacks write to
 * locals of the test, so the wait has to come before the checks.
 */
#include "store/invoice_repository.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/work.h"
#include "ui/kit/background_work.h"

#include <QPushButton>
#include <QSqlDatabase>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <stdexcept>

class BackgroundWorkTest : public QObject {
    Q_OBJECT
private slots:
    void resultComesBackFromTheWorker();
    void secondStartIsRefused();
    void failureComesBackWithItsMessage();
};

// The work runs on another thread with a store of its own, its result comes back on this
// one, and the worker's connection closes with the book.
void BackgroundWorkTest::resultComesBackFromTheWorker()
{
    testsupport::TempCompany company;
    // Counted before the store opens, so the later difference is this store's connection and the
    // worker's: connections + 2 at the end of the block, and the first number again after it.
    const int connections = QSqlDatabase::connectionNames().size();
    QThread *worker = nullptr;
    QThread *delivered = nullptr;
    QString name;
    {
        InvoiceRepository store(company.path());
        store.saveCompanyProfile(CompanyProfile{QStringLiteral("Alfa"), QString(), QString(), QString(), QString()});
        QWidget window;
        auto *work = new BackgroundWork(store, &window);
        QVERIFY(work->start(
            QStringLiteral("Po lexohet…"), {},
            [&worker](InvoiceRepository &own) {
                worker = QThread::currentThread();
                return own.companyProfile().name;
            },
            [&](const QString &read) {
                delivered = QThread::currentThread();
                name = read;
            },
            [](const std::exception &) {}));
        QVERIFY(testsupport::waitForWork(&window));
        QCOMPARE(name, QStringLiteral("Alfa"));
        QCOMPARE(QSqlDatabase::connectionNames().size(), connections + 2);
    }
    QVERIFY(worker && worker != QThread::currentThread());
    QCOMPARE(delivered, QThread::currentThread());
    QCOMPARE(QSqlDatabase::connectionNames().size(), connections);
}

void BackgroundWorkTest::secondStartIsRefused()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QWidget window;
    auto *button = new QPushButton(&window);
    auto *work = new BackgroundWork(store, &window);
    int done = 0;
    {
        // The hold is set before start(), or the work could pass the point first. Leaving the
        // block lets the work go on.
        testsupport::HeldWork held(BackgroundWork::Point::Start);
        QVERIFY(work->start(QStringLiteral("Po punohet…"), {button}, [](InvoiceRepository &) {}, [&] { ++done; },
                            [](const std::exception &) {}));
        QVERIFY(held.reached());
        QVERIFY(!button->isEnabled());
        QVERIFY(work->bar()->isVisibleTo(&window));
        // A refused start must drop its callbacks too: had this one run, done would not end at 1.
        QVERIFY(!work->start(QStringLiteral("Po punohet…"), {}, [](InvoiceRepository &) {}, [&] { done += 10; },
                             [](const std::exception &) {}));
    }
    QVERIFY(testsupport::waitForWork(&window));
    QCOMPARE(done, 1);
    QVERIFY(button->isEnabled());
    QVERIFY(!work->bar()->isVisibleTo(&window));
}

void BackgroundWorkTest::failureComesBackWithItsMessage()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QWidget window;
    auto *work = new BackgroundWork(store, &window);
    QString message;
    bool done = false;
    // The return type is spelled out because a body that just throws would deduce void, and the
    // result callback takes an int.
    work->start(
        QStringLiteral("Po punohet…"), {}, [](InvoiceRepository &) -> int { throw std::invalid_argument("Data mungon."); },
        [&](int) { done = true; }, [&](const std::exception &error) { message = QString::fromUtf8(error.what()); });
    QVERIFY(testsupport::waitForWork(&window));
    QCOMPARE(message, QStringLiteral("Data mungon."));
    QVERIFY(!done);
}

VELTORA_TEST(BackgroundWorkTest)
#include "background_work_test.moc"
