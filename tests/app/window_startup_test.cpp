/*
 * Checks how the command line decides what the program does at start: which page opens, whether
 * the overview is wanted, which book file is used and how failures are reported. Most tests are
 * table-driven: a _data slot fills rows, and the matching slot parses the row's options and
 * compares the result of a start-up function. The environment is redirected for the length of a
 * test by objects that restore it in their destructors, so HOME, std::cerr and the settings file
 * used here are local to the test. Code that opens a modal window blocks its caller, so the helper
 * that answers the window is set up before the call under test.
 */
#include "ui/invoices/main_window.h"
#include "ui/company/window_startup.h"

#include "support/dialogs.h"
#include "support/test_registry.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QWizard>
#include <iostream>
#include <sstream>

// Lets StartPage be a column type for QTest::addColumn and QFETCH, which need a registered
// metatype. It has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(StartPage)

namespace {

// Parses a command line the way start-up does, without ending the test on an error.
bool parse(QCommandLineParser &parser, const QStringList &options)
{
    addStartupOptions(parser);
    // QCommandLineParser::parse takes the first entry as the program name and skips it, so a name
    // is put in front; without it the first option of a row would be lost.
    return parser.parse(QStringList{QStringLiteral("veltora")} + options);
}

// Points the home folder (and so the per-user data folder) at a folder of the test.
class HomeFolder {
public:
    explicit HomeFolder(const QString &path) : saved(qgetenv("HOME"))
    {
        // The old value is already in saved, because the initialiser list runs before this body.
        qputenv("HOME", QFile::encodeName(path));
    }
    ~HomeFolder() { qputenv("HOME", saved); }

private:
    QByteArray saved;
};

// Collects what is written to std::cerr while it lives.
class StandardError {
public:
    // rdbuf(new) installs the new buffer and returns the old one, so a single call both redirects
    // and remembers.
    StandardError() : saved(std::cerr.rdbuf(captured.rdbuf())) {}
    // Runs before the members are destroyed, so std::cerr never points at the buffer of a dead
    // stream.
    ~StandardError() { std::cerr.rdbuf(saved); }
    QString text() const { return QString::fromStdString(captured.str()); }

private:
    // Must stay declared before saved: members are initialised in declaration order, and the
    // initialiser of saved uses this stream's buffer.
    std::ostringstream captured;
    // Borrowed from std::cerr, not owned; it is only kept to be put back.
    std::streambuf *saved;
};

} // namespace

// Qt Test runs a slot named X_data before X and then calls X once for each row. As the class is
// defined in a .cpp file, its moc output is included at the end, after the definition.
class WindowStartupTest : public QObject {
    Q_OBJECT
private slots:
    void startPageIsFirstInFixedOrder_data();
    void startPageIsFirstInFixedOrder();
    void overviewUnlessAnotherPageAsked_data();
    void overviewUnlessAnotherPageAsked();
    void databasePathRules_data();
    void databasePathRules();
    void missingDataFolderIsReported();
    void setupDecidesTheBook_data();
    void setupDecidesTheBook();
    void startupFailureIsReported_data();
    void startupFailureIsReported();
    void startPageOpensItsWindow_data();
    void startPageOpensItsWindow();
};

void WindowStartupTest::startPageIsFirstInFixedOrder_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<StartPage>("expected");

    QTest::newRow("none") << QStringList{} << StartPage::None;
    QTest::newRow("home and sales are not pages")
        << QStringList{"--home", "--sales", "--demo"} << StartPage::None;
    // The rows with two pages name the expected one last, so taking the first option typed would
    // fail them: "--reports --register" must give Register.
    QTest::newRow("register before reports") << QStringList{"--reports", "--register"}
                                             << StartPage::Register;
    QTest::newRow("forecast before company") << QStringList{"--company", "--forecast"}
                                             << StartPage::Forecast;
    QTest::newRow("inventory before receipts") << QStringList{"--receipts", "--inventory"}
                                               << StartPage::Inventory;
    QTest::newRow("receipts before payments") << QStringList{"--payments", "--receipts"}
                                              << StartPage::Receipts;
    QTest::newRow("payments before ledger") << QStringList{"--ledger", "--payments"}
                                            << StartPage::Payments;
    QTest::newRow("items before suppliers") << QStringList{"--suppliers", "--items"}
                                            << StartPage::Items;
    QTest::newRow("suppliers alone") << QStringList{"--suppliers"} << StartPage::Suppliers;
    // --home does not cancel a page: Ledger is still the start page, while the next table expects
    // the overview for the same two options.
    QTest::newRow("home with ledger") << QStringList{"--home", "--ledger"} << StartPage::Ledger;
}

void WindowStartupTest::startPageIsFirstInFixedOrder()
{
    QFETCH(QStringList, options);
    QFETCH(StartPage, expected);
    QCommandLineParser parser;
    QVERIFY2(parse(parser, options), qPrintable(parser.errorText()));
    QCOMPARE(startPage(parser), expected);
}

void WindowStartupTest::overviewUnlessAnotherPageAsked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("overview");

    QTest::newRow("no option") << QStringList{} << true;
    QTest::newRow("demo and database") << QStringList{"--demo", "--database", "x.sqlite"} << true;
    QTest::newRow("setup") << QStringList{"--setup"} << true;
    QTest::newRow("sales") << QStringList{"--sales"} << false;
    QTest::newRow("screenshot") << QStringList{"--screenshot", "x.png"} << false;
    // Each of these page options, given alone, turns the overview off.
    for (const char *page : {"suppliers", "items", "company", "bank", "reports", "ledger",
                             "inventory", "receipts", "payments", "register", "calendar",
                             "forecast"})
        QTest::newRow(page) << QStringList{QStringLiteral("--") + QLatin1String(page)} << false;
    // An explicit --home wins over the options that would turn the overview off by themselves.
    QTest::newRow("home with ledger") << QStringList{"--home", "--ledger"} << true;
    QTest::newRow("home with sales and screenshot")
        << QStringList{"--home", "--sales", "--screenshot", "x.png"} << true;
}

void WindowStartupTest::overviewUnlessAnotherPageAsked()
{
    QFETCH(QStringList, options);
    QFETCH(bool, overview);
    QCommandLineParser parser;
    QVERIFY2(parse(parser, options), qPrintable(parser.errorText()));
    QCOMPARE(overviewRequested(parser), overview);
}

void WindowStartupTest::databasePathRules_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("demonstration");
    QTest::addColumn<QString>("expected");  // "@data" for the default file in the data folder

    // The demonstration flag is tested with and without a given file; both must end in memory.
    QTest::newRow("demonstration ignores a given file") << "books/company.sqlite" << true
                                                        << ":memory:";
    QTest::newRow("demonstration alone") << "" << true << ":memory:";
    QTest::newRow("given file") << "books/company.sqlite" << false << "books/company.sqlite";
    QTest::newRow("default file, folder created") << "" << false << "@data";
}

void WindowStartupTest::databasePathRules()
{
    QFETCH(QString, given);
    QFETCH(bool, demonstration);
    QFETCH(QString, expected);

    QTemporaryDir home;
    // Declared after home, so HOME is restored before the temporary folder is removed.
    HomeFolder redirect(home.path());
    const std::optional<QString> path = startupDatabasePath(given, demonstration);
    QVERIFY(path.has_value());
    if (expected != QLatin1String("@data")) {
        QCOMPARE(*path, expected);
        // A path in memory or given by the user must not create the data folder as a side effect.
        // Hidden entries are listed too, since the data folder can start with a dot name such as
        // ".local".
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        return;
    }
    // The folders between home and the file name depend on the platform's rules, so only the start
    // and the end of the path are compared.
    QVERIFY2(path->startsWith(home.path() + QLatin1Char('/')), qPrintable(*path));
    QVERIFY2(path->endsWith(QLatin1String("/veltora.sqlite")), qPrintable(*path));
    // The inner QFileInfo yields the parent folder of the book, the outer one asks whether that
    // folder exists.
    QVERIFY2(QFileInfo(QFileInfo(*path).path()).isDir(), "the data folder was not created");
    QVERIFY2(!QFileInfo::exists(*path), "start-up itself must not create the book");
}

void WindowStartupTest::missingDataFolderIsReported()
{
    // A regular file where the data folder's first component belongs: even root cannot
    // create the folder.
    QTemporaryDir home;
    // Both possible first components are blocked: Qt's standard paths use ".qttest" in test mode
    // and ".local" otherwise.
    for (const QString &name : {QStringLiteral(".qttest"), QStringLiteral(".local")}) {
        QFile blocker(home.filePath(name));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    HomeFolder redirect(home.path());

    QString title;
    QString text;
    // Title and text are filled while startupDatabasePath runs, so they may be compared only after
    // it has returned.
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
    const std::optional<QString> path = startupDatabasePath(QString(), false);
    QVERIFY2(!path.has_value(), qPrintable(path.value_or(QString())));
    QCOMPARE(title, QStringLiteral("Veltora"));
    QCOMPARE(text, QString::fromUtf8("Nuk mund të krijohet dosja e të dhënave."));
}

void WindowStartupTest::setupDecidesTheBook_data()
{
    QTest::addColumn<QStringList>("options");  // "@book" stands for a file of the test
    QTest::addColumn<QString>("wizard");       // "cancel", "finish", "demo", "unseen"; "" not asked
    QTest::addColumn<bool>("blockDataFolder");
    // -1 marks the rows where start-up goes on with a book; 0 and 1 are the codes the program ends
    // with.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("path");         // "@book", ":memory:" or ""
    QTest::addColumn<bool>("demonstration");
    // Two keys are expected when the wizard is finished, with either choice, and none when it is
    // refused or not shown.
    QTest::addColumn<int>("keys");             // settings written

    QTest::newRow("refused: ends with 0, nothing written or created")
        << QStringList{"--setup"} << "cancel" << false << 0 << "" << false << 0;
    QTest::newRow("demonstration choice ignores the database")
        << QStringList{"--setup", "--database", "@book"} << "demo" << false << -1 << ":memory:"
        << true << 2;
    QTest::newRow("normal choice opens the given book")
        << QStringList{"--setup", "--database", "@book"} << "finish" << false << -1 << "@book"
        << false << 2;
    // --screenshot overrides --setup: the run goes on with a demonstration in memory and writes no
    // settings.
    QTest::newRow("picture run never shows the wizard")
        << QStringList{"--setup", "--screenshot", "x.png"} << "unseen" << false << -1
        << ":memory:" << true << 0;
    QTest::newRow("demo with database: memory")
        << QStringList{"--demo", "--database", "@book"} << "" << false << -1 << ":memory:" << true
        << 0;
    QTest::newRow("data folder cannot be created: ends with 1")
        << QStringList{} << "" << true << 1 << "" << false << 0;
}

void WindowStartupTest::setupDecidesTheBook()
{
    QFETCH(QStringList, options);
    QFETCH(QString, wizard);
    QFETCH(bool, blockDataFolder);
    QFETCH(int, exitCode);
    QFETCH(QString, path);
    QFETCH(bool, demonstration);
    QFETCH(int, keys);

    QTemporaryDir home;
    HomeFolder redirect(home.path());
    if (blockDataFolder)
        for (const QString &name : {QStringLiteral(".qttest"), QStringLiteral(".local")}) {
            QFile blocker(home.filePath(name));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
    QTemporaryDir folder;
    const QString bookFile = folder.filePath(QStringLiteral("company.sqlite"));
    // The real path is known only once the temporary folder exists, so the placeholder is replaced
    // here, through a reference to the list's own entries.
    for (QString &option : options)
        if (option == QLatin1String("@book"))
            option = bookFile;
    QCommandLineParser parser;
    QVERIFY2(parse(parser, options), qPrintable(parser.errorText()));
    // An ini file in the test's folder starts empty, so the count of keys below is exactly what
    // start-up wrote.
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);

    bool shown = false;
    const bool unseen = wizard == QLatin1String("unseen");
    // Here the helper is meant to time out. Its warning is announced beforehand, and the test
    // fails if the warning does not come.
    if (unseen)
        QTest::ignoreMessage(QtWarningMsg, "expected window did not appear");
    // Registered before startupBook, which does not return until the wizard is closed. The lambda
    // holds references to locals, so it must not run after this function has ended.
    if (!wizard.isEmpty())
        testsupport::whenShown(QStringLiteral("applicationSetupWizard"), [&](QWidget *widget) {
            shown = true;
            auto *setup = qobject_cast<QWizard *>(widget);
            // "cancel" skips the pages and goes straight to the close below. "demo" and "finish"
            // walk the same pages and differ only in the demonstration box.
            if (setup && wizard != QLatin1String("cancel")) {
                setup->next();
                // The licence box is on the page reached by the first next(), so it is ticked
                // before the second one.
                setup->findChild<QCheckBox *>(QStringLiteral("acceptSetupLicense"))->click();
                setup->next();
                if (wizard == QLatin1String("demo"))
                    setup->findChild<QCheckBox *>(QStringLiteral("setupStartDemo"))->click();
                setup->button(QWizard::FinishButton)->click();
            }
            // Refuses the wizard in the "cancel" row. It also ends a wizard that did not accept
            // Finish, so that the test fails on its comparisons instead of hanging.
            if (widget->isVisible())
                widget->close();
        }, unseen ? 200 : 5000);
    QString text;
    if (blockDataFolder)
        testsupport::answerMessageBox(QMessageBox::Ok, nullptr, &text);

    const StartupBook book = startupBook(settings, parser);
    // Longer than the helper's 200 ms, so its time-out and warning fall inside this test, while
    // the captured locals still exist.
    if (unseen)
        QTest::qWait(300);

    // True for "cancel", "finish" and "demo"; false for "unseen" and for the rows without a
    // wizard.
    QCOMPARE(shown, !wizard.isEmpty() && !unseen);
    QCOMPARE(book.exitCode, exitCode);
    QCOMPARE(book.path, path == QLatin1String("@book") ? bookFile : path);
    QCOMPARE(book.demonstration, demonstration);
    settings.sync();
    QCOMPARE(settings.allKeys().size(), keys);
    // Holds for the "finish" row too: start-up only chooses the path, and the file is not created
    // by that.
    QVERIFY2(!QFileInfo::exists(bookFile), "start-up itself touched the book");
    if (blockDataFolder)
        QCOMPARE(text, QString::fromUtf8("Nuk mund të krijohet dosja e të dhënave."));
    // Limited to the refused set-up. The row ending with 1 has the blocking files in home, so its
    // listing would not be empty.
    if (exitCode == 0)
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
}

void WindowStartupTest::startupFailureIsReported_data()
{
    QTest::addColumn<bool>("screenshot");
    QTest::newRow("picture run: standard error") << true;
    QTest::newRow("normal run: critical box") << false;
}

void WindowStartupTest::startupFailureIsReported()
{
    QFETCH(bool, screenshot);

    // A book of a newer version: the window's store refuses it while being built.
    QTemporaryDir folder;
    const QString book = folder.filePath(QStringLiteral("newer.sqlite"));
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
            db.setDatabaseName(book);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 18")));
            db.close();
        }
        // The inner block has ended by now, so the QSqlDatabase and the query are gone; Qt warns
        // that a connection is still in use if it is removed while such objects live.
        QSqlDatabase::removeDatabase("newer");
    }
    QFile file(book);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes are kept to show at the end that refusing the book left it unchanged.
    const QByteArray before = file.readAll();
    file.close();

    QString title;
    QString text;
    // A picture run must show no box, so the helper's time-out warning is the expected outcome.
    if (screenshot)
        QTest::ignoreMessage(QtWarningMsg, "expected window did not appear");
    // Armed in both modes: with a picture run, a box appearing within 100 ms would fill title and
    // break the comparison with an empty string.
    testsupport::answerMessageBox(QMessageBox::Ok, &title, &text, screenshot ? 100 : 5000);
    QString message;
    // Neither success nor failure, so the comparison with 1 proves that reportStartupFailure ran
    // and returned it.
    int code = -1;
    // Lives to the end of the function, because its text is read after the try block.
    StandardError errors;
    try {
        // The exception is expected from this constructor. If none comes, message stays empty and
        // the check after the try block fails.
        MainWindow window(book, false, false, false);
    } catch (const std::exception &error) {
        message = QString::fromUtf8(error.what());
        code = reportStartupFailure(error, screenshot);
    }
    // Outlasts the 100 ms helper, so its warning arrives before the results are compared.
    if (screenshot)
        QTest::qWait(200);

    QVERIFY2(!message.isEmpty(), "the newer book was opened");
    QCOMPARE(code, 1);
    if (screenshot) {
        QCOMPARE(errors.text(), message + QLatin1Char('\n'));
        QCOMPARE(title, QString());
    } else {
        QCOMPARE(errors.text(), QString());
        QCOMPARE(title, QString::fromUtf8("Veltora — gabim gjatë nisjes"));
        QCOMPARE(text, message);
    }
    // The file was closed after the first read, so opening it again reads from the start.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void WindowStartupTest::startPageOpensItsWindow_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("window"); // the object name of the window it opens, empty: found by title
    QTest::addColumn<QString>("title");

    QTest::newRow("register") << QStringList{"--register"} << "cashRegister"
                              << "Veltora — Regjistri i arkës dhe bankës";
    QTest::newRow("calendar") << QStringList{"--calendar"} << "duePlanner" << "Veltora — Afatet dhe kalendari";
    QTest::newRow("forecast") << QStringList{"--forecast"} << "" << "Veltora — Parashikimi i likuiditetit";
    QTest::newRow("company") << QStringList{"--company"} << "companySettings" << "Veltora - Kompania dhe kopjet";
    QTest::newRow("bank") << QStringList{"--bank"} << "bankReconciliation" << "Veltora - Rakordimi bankar";
    QTest::newRow("reports") << QStringList{"--reports"} << "reportWindow" << "Veltora - Raportet";
    QTest::newRow("inventory") << QStringList{"--inventory"} << "inventoryDialog" << "Veltora — Inventari";
    // Receipts and payments open windows with the same object name, so only the title tells these
    // two rows apart.
    QTest::newRow("receipts") << QStringList{"--receipts"} << "paymentsDialog" << "Veltora — Arkëtimet e klientëve";
    QTest::newRow("payments") << QStringList{"--payments"} << "paymentsDialog" << "Veltora — Pagesat e furnitorëve";
    QTest::newRow("ledger") << QStringList{"--ledger"} << "ledgerDialog" << "Veltora — Libri i madh";
    QTest::newRow("items") << QStringList{"--items"} << "itemDialog" << "Veltora — Artikujt";
    QTest::newRow("suppliers") << QStringList{"--suppliers"} << "supplierDialog" << "Veltora — Furnitorët";
    // Only the first page in the fixed order opens.
    QTest::newRow("register with reports") << QStringList{"--reports", "--register"} << "cashRegister"
                                           << "Veltora — Regjistri i arkës dhe bankës";
}

void WindowStartupTest::startPageOpensItsWindow()
{
    QFETCH(QStringList, options);
    QFETCH(QString, window);
    QFETCH(QString, title);
    QCommandLineParser parser;
    QVERIFY2(parse(parser, options), qPrintable(parser.errorText()));
    QTemporaryDir folder;
    // The folder is declared first and so outlives the window that works on a book inside it.
    MainWindow main(folder.filePath(QStringLiteral("company.sqlite")), false, false, false);
    int opened = 0;
    QString shownTitle;
    // The title is copied before close(), after which the widget may no longer be usable. Counting
    // the calls lets the test wait for the window.
    const auto close = [&](QWidget *widget) {
        ++opened;
        shownTitle = widget->windowTitle();
        widget->close();
    };
    if (window.isEmpty())
        testsupport::whenTitled(title, close);
    else
        testsupport::whenShown(window, close);
    scheduleStartPage(main, startPage(parser));
    // Keeps processing events until the window has been seen or the time runs out, so it does not
    // matter that the page opens after scheduleStartPage has returned.
    QTRY_COMPARE(opened, 1);
    if (!title.isEmpty())
        QCOMPARE(shownTitle, title);
    // Nothing else opens after it.
    testsupport::UnexpectedModal unexpected(50);
    // Runs the event loop a little longer, so that a second window opened late would still be
    // noticed.
    QTest::qWait(100);
    QCOMPARE(unexpected.title(), QString());
}

VELTORA_TEST(WindowStartupTest)
#include "window_startup_test.moc"
