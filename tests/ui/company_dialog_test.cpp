/*
 * Drives the company window through its buttons and checks what each action shows and what it
 * leaves on disk. `runWindow` opens the window, runs a callback inside it and closes it, while
 * `clickAnswered` presses a button and waits for the background work behind it. Answers to file
 * dialogs are set up before the click that opens them, and nested when a second dialog follows the
 * first. Each test works in its own temporary company, and file digests or folder listings taken
 * before and after show that a refused, cancelled or stopped action wrote nothing.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/work.h"
#include "ui/company/company_dialog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using testsupport::child;

namespace {

// A file that cannot be opened gives an empty digest, so a file missing both before and after an
// action compares as equal. `refusedCopies` relies on this.
QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Runs the company window, hands it to `act` and closes it afterwards; the texts of its
// "muted" labels at the end.
QStringList runWindow(InvoiceRepository &store, const std::function<void(QWidget *)> &act)
{
    QStringList muted;
    // Registered before `showCompanySettings` is called, because the window is up only during that
    // call. The callback has to end with `reject()`, or the call would not come back.
    testsupport::whenShown(QStringLiteral("companySettings"), [&](QWidget *window) {
        act(window);
        // The labels are read after `act` and before the window is rejected, so they hold the
        // messages the action left behind.
        muted = testsupport::labelTexts(window, "muted");
        static_cast<QDialog *>(window)->reject();
    });
    showCompanySettings(store, nullptr);
    return muted;
}

// Clicks a button of the window and waits for the work it started, with its warning (if
// any) answered; the warning's text.
QString clickAnswered(QWidget *window, const char *button)
{
    // The wait is inside the answered part because a warning may come only when the work ends,
    // well after the click. Without a warning the result is empty, which the tests read as
    // success.
    return testsupport::answerDuring([&] {
        child<QPushButton>(window, button)->click();
        testsupport::waitForWork(window);
    });
}

// The files in the folder, temporary copy folders included.
QStringList entries(const QString &folder)
{
    // Hidden entries and folders are listed too, so a leftover of an unfinished copy would show up
    // in a comparison.
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The program the restore's second copy would start, recorded instead of started.
struct Starts {
    // Swaps the program starter for the lifetime of this object. The lambda keeps `this`, so the
    // object must stay where it is and outlive the window that may call it.
    Starts()
    {
        previous = setProgramStarter([this](const QString &program, const QStringList &arguments) {
            // One list for each start, the program first and its arguments after it.
            calls << (QStringList{program} + arguments);
            // Reports a successful start, so the window goes on as if the second copy were
            // running.
            return true;
        });
    }
    // Puts the earlier starter back, so later tests do not call into a destroyed object.
    ~Starts() { setProgramStarter(previous); }
    QList<QStringList> calls;
    ProgramStarter previous;
};

} // namespace

class CompanyDialogTest : public QObject {
    Q_OBJECT
private slots:
    void profileIsSavedTrimmed();
    void blankNameIsRefused();
    void backupIsVerifiedAndNeverReplaced();
    void restoreOpensASecondCopy();
    void refusedCopies_data();
    void refusedCopies();
    void cancelledFileDialogsWriteNothing();
    void closedPeriodShowsItsDate();
    void backupClickedTwiceCopiesOnce();
    void closingDuringACopyWritesNothing();
    void inMemoryBookIsBackedUp();
};

void CompanyDialogTest::profileIsSavedTrimmed()
{
    // Declared before the store here and in the other tests, so that the store is destroyed first
    // and the temporary company after it.
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QString refusal;
    const QStringList muted = runWindow(store, [&](QWidget *window) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Veltora - Kompania dhe kopjet"));
        QCOMPARE(child<QLineEdit>(window, "companyName")->maxLength(), 160);
        child<QLineEdit>(window, "companyName")->setText(QStringLiteral("  Alfa shpk "));
        child<QLineEdit>(window, "companyTaxId")->setText(QStringLiteral(" k12345678a "));
        refusal = clickAnswered(window, "saveCompanyProfile");
        // The field keeps the spaces as typed; the trimming shows in the stored profile, which is
        // compared below.
        QCOMPARE(child<QLineEdit>(window, "companyName")->text(), QStringLiteral("  Alfa shpk "));
    });
    QCOMPARE(refusal, QString());
    QVERIFY(muted.contains(QStringLiteral("Profili u ruajt.")));
    QCOMPARE(store.companyProfile().name, QStringLiteral("Alfa shpk"));
}

void CompanyDialogTest::blankNameIsRefused()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QString refusal;
    const QStringList muted = runWindow(store, [&](QWidget *window) {
        // Spaces instead of an empty field, so the test also shows that the name is judged by what
        // remains after trimming.
        child<QLineEdit>(window, "companyName")->setText(QStringLiteral("   "));
        refusal = clickAnswered(window, "saveCompanyProfile");
    });
    QCOMPARE(refusal, QStringLiteral("Plotësoni emrin dhe kontrolloni gjatësinë e fushave."));
    QVERIFY(!muted.contains(QStringLiteral("Profili u ruajt.")));
}

void CompanyDialogTest::backupIsVerifiedAndNeverReplaced()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QString path = company.path(QStringLiteral("kopje.sqlite"));
    QString first;
    QString second;
    QByteArray written;
    const QStringList muted = runWindow(store, [&](QWidget *window) {
        // The answer has to be waiting before the click, since the file dialog opens during it.
        testsupport::answerFileDialog(path);
        first = clickAnswered(window, "backupCompany");
        // Taken between the two backups, so the comparison at the end shows that the second one
        // left the first file as it was.
        written = digest(path);
        // The same path again: this time the file exists and the backup has to be refused.
        testsupport::answerFileDialog(path);
        second = clickAnswered(window, "backupCompany");
    });
    QCOMPARE(first, QString());
    QVERIFY(muted.contains(QStringLiteral("Kopja u kontrollua dhe u ruajt: ") + path));
    QCOMPARE(second, QStringLiteral("Zgjidhni një skedar të ri. Skedarët ekzistues nuk zëvendësohen."));
    QCOMPARE(digest(path), written);
    // Opened as a plain SQLite database, so the copy is judged by its own header values and not
    // through the repository.
    const QSqlDatabase copy = company.raw(QStringLiteral("kopje.sqlite"));
    // The restored copy is expected to carry the same 17, and `refusedCopies` sets 18 to make a
    // copy count as newer.
    QCOMPARE(testsupport::scalarText(copy, QStringLiteral("PRAGMA user_version")), QStringLiteral("17"));
    QCOMPARE(testsupport::scalarText(copy, QStringLiteral("PRAGMA application_id")), QStringLiteral("1447382100"));
    // SQLite answers this check with the single text "ok" when it finds no damage.
    QCOMPARE(testsupport::scalarText(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

void CompanyDialogTest::restoreOpensASecondCopy()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QString backup = company.path(QStringLiteral("kopje.sqlite"));
    // Made directly through the store, because the window's restore is what this test exercises.
    store.backupCompany(backup);
    const QString target = company.path(QStringLiteral("rikthyer.sqlite"));
    Starts starts;
    QString boxTitle; // a warning in its place would be its title
    const QStringList muted = runWindow(store, [&](QWidget *window) {
        // Three answers, each set up when the one before it is given: the copy to read, the file
        // to write, then the button that opens the restored books. The last has a long limit
        // because the restore runs before its box appears.
        testsupport::answerFileDialog(backup, [&] {
            testsupport::answerFileDialog(target, [&] {
                testsupport::clickMessageBoxButton(QStringLiteral("Hap librat e rikthyer"), &boxTitle, 30000);
            });
        });
        // Not `clickAnswered`, because the box at the end has to be answered by its named button.
        child<QPushButton>(window, "restoreCompany")->click();
        testsupport::waitForWork(window);
    });
    QCOMPARE(boxTitle, QStringLiteral("Kopja u rikthye"));
    QVERIFY(muted.contains(QStringLiteral("Kopja u rikthye: ") + target));
    // Checked before `front()` is read: a failing `QCOMPARE` leaves the test, so an empty list is
    // not touched.
    QCOMPARE(starts.calls.size(), 1);
    // The second copy is this same executable, told to open the restored file.
    QCOMPARE(starts.calls.front(),
             (QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--database"), target}));
    QCOMPARE(testsupport::scalarText(company.raw(QStringLiteral("rikthyer.sqlite")), QStringLiteral("PRAGMA user_version")),
             QStringLiteral("17"));
}

void CompanyDialogTest::refusedCopies_data()
{
    // `copy` selects how the files are prepared, and `message` is the warning expected for them.
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QString>("message");
    QTest::newRow("another program's file") << "other" << "Skedari nuk është kopje e Veltora.";
    QTest::newRow("an existing target") << "existing" << "Zgjidhni një skedar të ri. Skedarët ekzistues nuk zëvendësohen.";
    QTest::newRow("a newer version") << "newer" << "Versioni i kopjes nuk mbështetet nga ky version i Veltora.";
}

void CompanyDialogTest::refusedCopies()
{
    QFETCH(QString, copy);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QString backup = company.path(QStringLiteral("kopje.sqlite"));
    const QString target = company.path(QStringLiteral("rikthyer.sqlite"));
    // Three setups. "other" has a readable SQLite file with a foreign table where the backup
    // should be; "newer" has a real backup with its version raised from 17 to 18; "existing" has a
    // good backup but a target file that is already there.
    if (copy == QLatin1String("other")) {
        testsupport::rawRun(company.raw(QStringLiteral("kopje.sqlite")), {QStringLiteral("CREATE TABLE notes(text)")});
    } else {
        store.backupCompany(backup);
        if (copy == QLatin1String("newer"))
            QCOMPARE(company.exec(QStringLiteral("PRAGMA user_version=18"), QStringLiteral("kopje.sqlite")), QString());
        else
            testsupport::rawRun(company.raw(QStringLiteral("rikthyer.sqlite")), {QStringLiteral("CREATE TABLE x(y)")});
    }
    // In the "other" and "newer" rows the target does not exist, so the digest is empty, and an
    // equal one afterwards means that no target file was left behind. In the "existing" row it
    // shows that the file is unchanged.
    const QByteArray before = digest(target);
    Starts starts;
    QString refusal;
    runWindow(store, [&](QWidget *window) {
        // The target answer is set up inside the first one, so it cannot be used up by the dialog
        // that asks for the backup.
        testsupport::answerFileDialog(backup, [&] { testsupport::answerFileDialog(target); });
        refusal = clickAnswered(window, "restoreCompany");
    });
    QCOMPARE(refusal, message);
    QCOMPARE(digest(target), before);
    QVERIFY(starts.calls.isEmpty());
}

void CompanyDialogTest::cancelledFileDialogsWriteNothing()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QString backup = company.path(QStringLiteral("kopje.sqlite"));
    // Made before the listing, so it counts as already present. The third click below needs it to
    // get past the first file dialog.
    store.backupCompany(backup);
    const QStringList before = QDir(company.folder()).entryList(QDir::Files);
    Starts starts;
    QStringList refusals;
    const QStringList muted = runWindow(store, [&](QWidget *window) {
        // Three cancels in turn: the dialog of the backup, the first dialog of the restore, and
        // its second dialog after a copy was chosen.
        testsupport::answerFileDialog(QString());
        refusals << clickAnswered(window, "backupCompany");
        testsupport::answerFileDialog(QString());
        refusals << clickAnswered(window, "restoreCompany");
        testsupport::answerFileDialog(backup, [] { testsupport::answerFileDialog(QString()); });
        refusals << clickAnswered(window, "restoreCompany");
    });
    // Cancelling is not an error, so none of the three clicks may bring up a warning.
    QCOMPARE(refusals, (QStringList{QString(), QString(), QString()}));
    QCOMPARE(QDir(company.folder()).entryList(QDir::Files), before);
    // The success messages of both the backup and the restore begin with this word, so one test of
    // the start covers both.
    for (const QString &text : muted)
        QVERIFY2(!text.startsWith(QStringLiteral("Kopja")), qPrintable(text));
    QVERIFY(starts.calls.isEmpty());
}

void CompanyDialogTest::closedPeriodShowsItsDate()
{
    testsupport::TempCompany company;
    // The texts of the window while the books are open. The inner block ends the first store
    // before the closing row is written from outside.
    QStringList open;
    {
        InvoiceRepository store(company.path());
        open = runWindow(store, [](QWidget *) {});
    }
    QVERIFY(open.contains(QStringLiteral("Librat janë të hapur.")));
    // The closing is written as a bare row with an empty review, not through `closePeriod`. The
    // insert triggers are dropped first so that they have no say in it.
    testsupport::rawRun(company.raw(), {QStringLiteral("DROP TRIGGER IF EXISTS period_events_insert"),
                                        QStringLiteral("DROP TRIGGER IF EXISTS period_events_form"),
                                        QStringLiteral("INSERT INTO period_events(sequence,previous_sequence,action,cutoff,"
                                                       "reason,review_json) VALUES(1,0,'close','2025-12-31','Mbyllje','{}')")});
    // A new store after the direct write, so what the window shows comes from the row just added.
    // The cutoff is stored year first and has to be shown day first.
    InvoiceRepository store(company.path());
    QVERIFY(runWindow(store, [](QWidget *) {}).contains(QStringLiteral("Librat janë mbyllur deri më 31.12.2025")));
}

// While a copy runs its buttons and the profile's are off; a click that gets past them
// starts nothing.
void CompanyDialogTest::backupClickedTwiceCopiesOnce()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QString path = company.path(QStringLiteral("kopje.sqlite"));
    const QStringList before = entries(company.folder());
    QString busy;
    QString refusal;
    const QStringList muted = runWindow(store, [&](QWidget *window) {
        // Holds the work at its start, so the busy state lasts as long as the checks need. Without
        // it a quick copy could be over before the buttons are looked at. It has to exist before
        // the click.
        testsupport::HeldWork held(BackgroundWork::Point::Start);
        testsupport::answerFileDialog(path);
        auto *backup = child<QPushButton>(window, "backupCompany");
        backup->click();
        QVERIFY(held.reached());
        busy = child<QLabel>(window, "workProgressText")->text();
        // The four buttons are checked while the work is held, which covers the way to the periods
        // as well.
        for (const char *name : {"backupCompany", "restoreCompany", "saveCompanyProfile", "managePeriods"})
            QVERIFY2(!child<QPushButton>(window, name)->isEnabled(), name);
        // Watches for a modal window during the second click; an empty title means that none came
        // up.
        testsupport::UnexpectedModal guard(500);
        // `click()` does nothing on a disabled button, so the signal is emitted directly to reach
        // the code behind it.
        emit backup->clicked(); // no second file dialog
        QCOMPARE(guard.title(), QString());
        // The work has to be let go before the wait below, which could not end otherwise.
        held.release();
        refusal = testsupport::answerDuring([&] { testsupport::waitForWork(window); });
        QVERIFY(backup->isEnabled());
    });
    QCOMPARE(busy, QStringLiteral("Po krijohet dhe kontrollohet kopja…"));
    QCOMPARE(refusal, QString());
    QVERIFY(muted.contains(QStringLiteral("Kopja u kontrollua dhe u ruajt: ") + path));
    // The lists are compared in order, with the new file expected behind the entries that were
    // there before. A second copy or a leftover folder would make them differ.
    QCOMPARE(entries(company.folder()), before + QStringList{QStringLiteral("kopje.sqlite")});
}

// A copy stopped by the closing of its window, before its first statement, writes no file
// and leaves the books as they were; a restore the same.
void CompanyDialogTest::closingDuringACopyWritesNothing()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QString backup = company.path(QStringLiteral("kopje.sqlite"));
    // The restore needs a copy to read. It is made before the digest and the listing, so both
    // already include it.
    store.backupCompany(backup);
    const QByteArray book = digest(company.path());
    const QStringList before = entries(company.folder());
    for (const char *button : {"backupCompany", "restoreCompany"}) {
        {
            // Created before the window and kept until after it closes, so the window goes away
            // while the work still stands at its start. The inner block then ends the hold before
            // `settle` waits for the work.
            testsupport::HeldWork held(BackgroundWork::Point::Start);
            runWindow(store, [&](QWidget *window) {
                if (QByteArray(button) == "backupCompany")
                    testsupport::answerFileDialog(company.path(QStringLiteral("nje-kopje.sqlite")));
                else
                    testsupport::answerFileDialog(backup, [&] {
                        testsupport::answerFileDialog(company.path(QStringLiteral("rikthyer.sqlite")));
                    });
                child<QPushButton>(window, button)->click();
                // Makes sure that the work has begun; when the callback returns, `runWindow`
                // rejects the window in the middle of it.
                QVERIFY(held.reached());
            });
        }
        // The folder is listed only once the background work has ended, otherwise a file written
        // late would be missed.
        QVERIFY(BackgroundWork::settle(30000));
        QCOMPARE(entries(company.folder()), before);
    }
    // Compared after both rounds, so it covers the stopped backup and the stopped restore
    // together.
    QCOMPARE(digest(company.path()), book);
}

// The in-memory book is copied by the window's own store; the copy is a complete book.
void CompanyDialogTest::inMemoryBookIsBackedUp()
{
    testsupport::TempCompany company;
    // An in-memory SQLite database belongs to its one connection. A second connection to the same
    // name would see an empty book, so the copying cannot be left to another one. The temporary
    // company here just gives the copy a folder.
    InvoiceRepository store(QStringLiteral(":memory:"));
    // The name is the mark by which the copy is recognised at the end.
    store.saveCompanyProfile(CompanyProfile{QStringLiteral("Demo"), QString(), QString(), QString(), QString()});
    const QString path = company.path(QStringLiteral("demo-kopje.sqlite"));
    QString refusal;
    const QStringList muted = runWindow(store, [&](QWidget *window) {
        testsupport::answerFileDialog(path);
        refusal = clickAnswered(window, "backupCompany");
    });
    QCOMPARE(refusal, QString());
    QVERIFY(muted.contains(QStringLiteral("Kopja u kontrollua dhe u ruajt: ") + path));
    // Opening the file as a book tests more than its presence: the repository has to accept it and
    // read the profile back.
    InvoiceRepository copy(path);
    QCOMPARE(copy.companyProfile().name, QStringLiteral("Demo"));
}

VELTORA_TEST(CompanyDialogTest)
#include "company_dialog_test.moc"
