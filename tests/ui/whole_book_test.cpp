// One book carried from a typed invoice through posting, payment, backup and restore, only
// through the windows, then checked in the files themselves.
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/editor_typing.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/window_watch.h"
#include "support/work.h"
#include "ui/company/company_dialog.h"
#include "ui/invoices/main_window.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>

using testsupport::child;

namespace {

// The label is read anew at each call, so this has to be called after the click whose result is
// being checked.
QString stateOf(QWidget &window)
{
    return child<QLabel>(&window, "state")->text();
}

// What must be equal in the original and the restored file.
const QStringList bookTables{QStringLiteral("invoices"), QStringLiteral("invoice_lines"),
                             QStringLiteral("journal_entries"), QStringLiteral("journal_lines"),
                             QStringLiteral("payment_entries")};

} // namespace

class WholeBookTest : public QObject {
    Q_OBJECT
private slots:
    void typedPostedPaidBackedUpAndRestored();
};

void WholeBookTest::typedPostedPaidBackedUpAndRestored()
{
    // Declared before the windows and the database handles, so it is destroyed after them and its
    // files outlast what has them open.
    testsupport::TempCompany company;
    const QString backup = company.path(QStringLiteral("kopje.sqlite"));
    const QString restored = company.path(QStringLiteral("rikthyer.sqlite"));
    QList<QStringList> starts;
    // Stands in for a real process start. It notes the program followed by its arguments and
    // answers true, so the restore goes on as if a second copy had been started.
    const ProgramStarter previous = setProgramStarter([&starts](const QString &program, const QStringList &arguments) {
        starts << (QStringList{program} + arguments);
        return true;
    });
    {
        auto main = testsupport::openWindow(company.path());
        testsupport::typePurchase(*main, QStringLiteral("BL-1"), QStringLiteral("K12345678A"));
        child<QPushButton>(main.get(), "saveDraft")->click();
        QCOMPARE(stateOf(*main), QStringLiteral("Draft i ruajtur"));

        bool posted = false;
        // The answer is set up before the click, because posted is read as soon as click()
        // returns, with no wait between them.
        testsupport::whenShown(QStringLiteral("postingDialog"), [&posted](QWidget *dialog) {
            posted = true;
            child<QPushButton>(dialog, "confirmPosting")->click();
        });
        child<QPushButton>(main.get(), "postInvoice")->click();
        QVERIFY(posted);
        QCOMPARE(stateOf(*main), QStringLiteral("E kontabilizuar"));

        bool paid = false;
        testsupport::whenShown(QStringLiteral("paymentsDialog"), [&paid](QWidget *payments) {
            // The inner answer is registered from inside the outer one, before recordPayment is
            // clicked, so that it is ready when the second dialog opens over the first.
            testsupport::whenShown(QStringLiteral("paymentDialog"), [&paid](QWidget *dialog) {
                paid = true;
                // No amount is typed here: what the dialog proposes is confirmed, and the query on
                // payment_entries below checks that it equals the invoice total.
                child<QPushButton>(dialog, "confirmPayment")->click();
            });
            child<QPushButton>(payments, "recordPayment")->click();
            static_cast<QDialog *>(payments)->reject();
        });
        child<QPushButton>(main.get(), "invoicePayments")->click();
        QVERIFY(paid);
        QCOMPARE(stateOf(*main), QStringLiteral("E paguar"));

        QString backedUp;
        QString restoreBox;
        testsupport::whenShown(QStringLiteral("companySettings"), [&](QWidget *window) {
            testsupport::answerFileDialog(backup);
            child<QPushButton>(window, "backupCompany")->click();
            // The backup's message is read only after its work has ended; read earlier, the labels
            // would not hold it yet.
            testsupport::waitForWork(window);
            backedUp = testsupport::labelTexts(window, "muted").join(QLatin1Char('\n'));
            // The restore asks for two files in turn, the backup to read and then the file to
            // write. Each answer prepares the next from its callback, so a third step, the message
            // box, is awaited only after both paths are given.
            testsupport::answerFileDialog(backup, [&] {
                testsupport::answerFileDialog(restored, [&] {
                    testsupport::clickMessageBoxButton(QStringLiteral("Hap librat e rikthyer"), &restoreBox);
                });
            });
            child<QPushButton>(window, "restoreCompany")->click();
            testsupport::waitForWork(window);
            static_cast<QDialog *>(window)->reject();
        });
        testsupport::buttonWithText(main.get(), QStringLiteral("Kompania / Kopjet"))->click();
        QVERIFY2(backedUp.contains(QStringLiteral("Kopja u kontrollua dhe u ruajt: ") + backup), qPrintable(backedUp));
        QCOMPARE(restoreBox, QStringLiteral("Kopja u rikthye"));
        // The window must agree to close, and the end of this block destroys it before the files
        // are opened from outside.
        QVERIFY(main->close());
    }
    setProgramStarter(previous);
    QCOMPARE(starts.size(), 1);
    // The restored book is to be opened by this same executable, given the new path after
    // --database.
    QCOMPARE(starts.front(), (QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--database"), restored}));

    // The second copy the restore offered, on the restored file.
    {
        MainWindow second(restored, false, false, false);
        second.show();
        auto *list = child<QListWidget>(&second, "drafts");
        QCOMPARE(list->count(), 1);
        // Only the start of the row is compared. The list names the invoice as posted, while the
        // state label checked below calls it paid.
        QVERIFY(list->item(0)->text().startsWith(QStringLiteral("BL-1  /  Kontabilizuar")));
        // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to
        // the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QCOMPARE(stateOf(second), QStringLiteral("E paguar"));
    }

    const QSqlDatabase original = company.raw();
    const QSqlDatabase copy = company.raw(QStringLiteral("rikthyer.sqlite"));
    QCOMPARE(testsupport::rowCount(original, QStringLiteral("invoices")), 1);
    QCOMPARE(testsupport::rowCount(original, QStringLiteral("journal_entries")), 1);
    // Gives the number of payments and how many of them equal their invoice total. One full
    // payment reads "1 1"; one part payment would read "1 0", and two part payments "2 0".
    QCOMPARE(testsupport::scalarText(original, QStringLiteral("SELECT count(*)||' '||sum(p.amount=i.total) "
                                                              "FROM payment_entries p JOIN invoices i ON i.id=p.invoice_id")),
             QStringLiteral("1 1"));
    QCOMPARE(testsupport::snapshot(copy, bookTables), testsupport::snapshot(original, bookTables));

    const QSqlDatabase saved = company.raw(QStringLiteral("kopje.sqlite"));
    QCOMPARE(testsupport::scalarText(saved, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    // Beside the books the backup holds only the manifest of their sum.
    QCOMPARE(testsupport::rowCount(saved, QStringLiteral("backup_manifest")), 1);
    // With the manifest gone the file holds the books alone, and the comparison and the integrity
    // checks below run on it in that state.
    QCOMPARE(company.exec(QStringLiteral("DROP TABLE backup_manifest"), QStringLiteral("kopje.sqlite")), QString());
    QCOMPARE(testsupport::snapshot(saved, bookTables), testsupport::snapshot(original, bookTables));
    verifyEvidenceIntegrity(saved);
    verifyPeriodHistory(saved);
    verifyExternalInvoiceData(saved);
    verifyPurchaseVatData(saved);
}

VELTORA_TEST(WholeBookTest)
#include "whole_book_test.moc"
