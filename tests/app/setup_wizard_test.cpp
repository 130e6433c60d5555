/*
 * Drives the setup wizard through its real buttons and check boxes and checks what it returns,
 * what it stores in the settings and when it refuses. The tests that step through the pages hand
 * `runWizard` a list of steps; it waits for the window, runs them and returns the wizard's result:
 * 0 when not accepted, 1 for a normal finish, 2 for a finish with the demonstration. What the
 * steps observe goes into a string list that is compared afterwards. Settings live in temporary
 * files, so the tests share no state. The agreement text and its fingerprint are also tested
 * without a window.
 */
#include "ui/company/setup_wizard.h"

#include "support/dialogs.h"
#include "support/outcome.h"
#include "support/test_registry.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QWizard>
#include <functional>

namespace {

// A settings store in a file of the test's own folder.
class SettingsFile {
public:
    // The folder goes away with this object, so declare it before the QSettings that uses the
    // path: locals are destroyed in reverse order, and QSettings writes pending changes in its
    // destructor.
    QString path() const { return folder.filePath(QStringLiteral("settings.ini")); }
    QTemporaryDir folder;
};

// Drives the wizard once it is shown. `steps` receives the wizard and notes what it
// sees; the wizard is always closed afterwards, so a broken step cannot hang the test.
int runWizard(QSettings &settings, const std::function<void(QWizard *, QStringList &)> &steps,
              QStringList &seen)
{
    // The callback has to be registered first, because `showApplicationSetup` returns only after
    // the wizard has closed. It may hold `steps` and `seen` by reference since both outlive that
    // call.
    testsupport::whenShown(QStringLiteral("applicationSetupWizard"), [&](QWidget *widget) {
        auto *wizard = qobject_cast<QWizard *>(widget);
        if (!wizard) {
            seen << QStringLiteral("not a wizard");
            widget->close();
            return;
        }
        steps(wizard, seen);
        if (wizard->isVisible()) {
            // The note makes a forgotten close visible: tests that expect an empty or exact list
            // fail on it, and the reject lets the blocked call return.
            seen << QStringLiteral("left open");
            wizard->reject();
        }
    });
    return showApplicationSetup(settings, applicationLicense(), nullptr);
}

QString buttons(QWizard *wizard)
{
    const auto state = [wizard](QWizard::WizardButton which) {
        QAbstractButton *button = wizard->button(which);
        // Visibility is tested before the enabled state, so a button missing from the current page
        // reads "hidden" whether or not it is enabled.
        if (!button->isVisible())
            return QStringLiteral("hidden");
        return button->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
    };
    return QStringLiteral("page %1: back %2, next %3")
        .arg(wizard->currentId())
        .arg(state(QWizard::BackButton), state(QWizard::NextButton));
}

void tick(QWizard *wizard, const char *name)
{
    // Clicking toggles, so a second call unticks the box. The lookup covers the whole wizard, not
    // only the current page, and a name that is not found is skipped; the test then notices
    // through the state that did not change.
    if (auto *box = wizard->findChild<QCheckBox *>(QString::fromLatin1(name)))
        box->click();
}

void next(QWizard *wizard)
{
    // A click on a disabled button does nothing in Qt, so this cannot force the wizard past a page
    // that holds Next back.
    wizard->button(QWizard::NextButton)->click();
}

} // namespace

class SetupWizardTest : public QObject {
    Q_OBJECT
private slots:
    void agreementIsEmbedded();
    void fingerprint_data();
    void fingerprint();
    void emptyAgreementRefusedBeforeShowing();
    void nextWaitsForTheAgreement();
    void notAcceptedWritesNothing_data();
    void notAcceptedWritesNothing();
    void finishRecordsAcceptance_data();
    void finishRecordsAcceptance();
    void unwritableSettingsRefused();
};

void SetupWizardTest::agreementIsEmbedded()
{
    const QByteArray text = applicationLicense();
    QVERIFY(!text.isEmpty());
    QStringDecoder decode(QStringDecoder::Utf8);
    // The decoder does its work only when its result is converted to a QString. Keeping that type
    // here makes sure the text has been decoded before `hasError` is asked.
    const QString decoded = decode(text);
    QVERIFY2(!decode.hasError(), "the agreement is not UTF-8");
    QVERIFY2(decoded.contains(QString::fromUtf8("MARRËVESHJA E LICENCËS")), "no Albanian text");
    QVERIFY2(decoded.contains(QStringLiteral("LICENSE AGREEMENT")), "no English text");
    QVERIFY2(decoded.contains(QStringLiteral("\n1. ")), "no numbered sections");
}

void SetupWizardTest::fingerprint_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    // The published SHA-256 digests of two well-known texts pin both the algorithm and the
    // lowercase hexadecimal form, which a comparison of the function with itself could not do.
    QTest::newRow("known digest") << QByteArray("abc")
        << "ok: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    QTest::newRow("known digest, letters") << QByteArray("The quick brown fox jumps over the lazy dog")
        << "ok: d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592";
    QTest::newRow("empty") << QByteArray() << QString::fromUtf8("invalid_argument: Licenca është bosh.");
}

void SetupWizardTest::fingerprint()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QString value;
    // Joining the outcome and the value lets one column hold either "ok: " with the digest or the
    // refusal text.
    QString result = testsupport::outcome([&] { value = licenseFingerprint(text); });
    if (result == QLatin1String("ok"))
        result += QStringLiteral(": ") + value;
    QCOMPARE(result, expected);
}

void SetupWizardTest::emptyAgreementRefusedBeforeShowing()
{
    SettingsFile file;
    QSettings settings(file.path(), QSettings::IniFormat);
    bool shown = false;
    // Here the window must not appear. If it does, the callback records that and closes it, so the
    // test fails instead of hanging.
    testsupport::whenShown(QStringLiteral("applicationSetupWizard"), [&](QWidget *widget) {
        shown = true;
        widget->close();
    }, 200);
    // Not seeing the window is the expected result, so its warning is announced beforehand. Qt
    // Test also fails the test if an announced message never arrives.
    QTest::ignoreMessage(QtWarningMsg, "expected window did not appear");
    const QString result = testsupport::outcome([&] { showApplicationSetup(settings, {}, nullptr); });
    // The wait is longer than the 200 given to `whenShown`, so the warning comes before the test
    // ends and while `shown`, which the callback refers to, still exists.
    QTest::qWait(300);
    QCOMPARE(result, QString::fromUtf8("invalid_argument: Licenca është bosh."));
    QVERIFY2(!shown, "the wizard was shown");
    QCOMPARE(settings.allKeys(), QStringList());
}

void SetupWizardTest::nextWaitsForTheAgreement()
{
    SettingsFile file;
    QSettings settings(file.path(), QSettings::IniFormat);
    QStringList seen;
    const int result = runWizard(settings, [](QWizard *wizard, QStringList &seen) {
        seen << wizard->windowTitle() << buttons(wizard);
        next(wizard);
        auto *text = wizard->findChild<QPlainTextEdit *>(QStringLiteral("setupLicenseText"));
        // The flag prints as 1 or 0. A missing text widget gives 0 rather than a crash, because
        // the pointer is tested first.
        seen << QStringLiteral("agreement shown: %1")
                    .arg(text && text->isReadOnly() &&
                         text->toPlainText() == QString::fromUtf8(applicationLicense()));
        seen << buttons(wizard);
        tick(wizard, "acceptSetupLicense");
        seen << buttons(wizard);
        // Unticking must disable Next again, not merely leave the earlier consent in force.
        tick(wizard, "acceptSetupLicense");
        seen << buttons(wizard);
        next(wizard);  // refused while unticked
        tick(wizard, "acceptSetupLicense");
        next(wizard);
        seen << buttons(wizard);
        wizard->reject();
    }, seen);
    // The button states trace the rule in order: Next is on for the welcome page, off on arriving
    // at the agreement, on when ticked, off when unticked, and gone on the last page.
    QCOMPARE(seen, (QStringList{QStringLiteral("Veltora — Konfigurimi / Setup"),
                                QStringLiteral("page 0: back hidden, next on"),
                                QStringLiteral("agreement shown: 1"),
                                QStringLiteral("page 1: back on, next off"),
                                QStringLiteral("page 1: back on, next on"),
                                QStringLiteral("page 1: back on, next off"),
                                QStringLiteral("page 2: back on, next hidden")}));
    QCOMPARE(result, 0);
}

void SetupWizardTest::notAcceptedWritesNothing_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("closeButton");  // the window's close button, else Cancel

    QTest::newRow("cancel on the welcome page") << 0 << false;
    QTest::newRow("cancel on the agreement page") << 1 << false;
    QTest::newRow("cancel on the last page") << 2 << false;
    QTest::newRow("window closed on the last page") << 2 << true;
}

void SetupWizardTest::notAcceptedWritesNothing()
{
    QFETCH(int, page);
    QFETCH(bool, closeButton);

    SettingsFile file;
    QSettings settings(file.path(), QSettings::IniFormat);
    QStringList seen;
    const int result = runWizard(settings, [page, closeButton](QWizard *wizard, QStringList &seen) {
        if (page >= 1)
            next(wizard);
        // The box is ticked first because Next stays disabled without it. The demonstration box is
        // ticked too, so the result of 0 shows that cancelling overrides a choice that would
        // return 2 after Finish.
        if (page >= 2) {
            tick(wizard, "acceptSetupLicense");
            tick(wizard, "setupStartDemo");
            next(wizard);
        }
        seen << QStringLiteral("page %1").arg(wizard->currentId());
        if (closeButton)
            wizard->close();
        else
            wizard->button(QWizard::CancelButton)->click();
    }, seen);
    // Confirms that the wizard was on the intended page when it was cancelled; otherwise a stuck
    // wizard would pass as a cancel on a later page.
    QCOMPARE(seen, QStringList{QStringLiteral("page %1").arg(page)});
    QCOMPARE(result, 0);
    // QSettings delays its writes. Flushing here brings any stray value into the file before the
    // file is checked for.
    settings.sync();
    QCOMPARE(settings.allKeys(), QStringList());
    QVERIFY2(!QFile::exists(file.path()), "the settings file was written");
}

void SetupWizardTest::finishRecordsAcceptance_data()
{
    QTest::addColumn<bool>("demo");
    QTest::addColumn<int>("expected");
    QTest::newRow("normal start") << false << 1;
    QTest::newRow("start with the demonstration") << true << 2;
}

void SetupWizardTest::finishRecordsAcceptance()
{
    QFETCH(bool, demo);
    QFETCH(int, expected);

    SettingsFile file;
    // An earlier acceptance is overwritten.
    {
        // The inner scope ends this object, and its destructor writes the old values to the file
        // before the wizard's own settings are opened.
        QSettings earlier(file.path(), QSettings::IniFormat);
        earlier.setValue(QStringLiteral("setup/acceptedLicenseSha256"), QStringLiteral("old"));
        earlier.setValue(QStringLiteral("setup/acceptedAtUtc"), QStringLiteral("2000-01-01T00:00:00.000Z"));
    }
    QSettings settings(file.path(), QSettings::IniFormat);
    // The stored time has millisecond precision; one millisecond of slack on either side keeps the
    // range check from failing at its edges.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    QStringList seen;
    const int result = runWizard(settings, [demo](QWizard *wizard, QStringList &) {
        next(wizard);
        tick(wizard, "acceptSetupLicense");
        next(wizard);
        if (demo)
            tick(wizard, "setupStartDemo");
        wizard->button(QWizard::FinishButton)->click();
    }, seen);
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
    // These steps note nothing, so an entry could only come from `runWizard` itself, for instance
    // "left open" if Finish did not close the wizard.
    QCOMPARE(seen, QStringList());
    QCOMPARE(result, expected);

    // Read back from the file, as a later run would.
    QSettings stored(file.path(), QSettings::IniFormat);
    const QString fingerprint = stored.value(QStringLiteral("setup/acceptedLicenseSha256")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(fingerprint).hasMatch(),
             qPrintable(fingerprint));
    // The stored value must be the digest of the embedded agreement, which ties the acceptance to
    // that exact text and also shows that "old" was replaced.
    QCOMPARE(fingerprint, licenseFingerprint(applicationLicense()));
    const QString at = stored.value(QStringLiteral("setup/acceptedAtUtc")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral(
                 "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$")).match(at).hasMatch(),
             qPrintable(at));
    // The trailing Z makes Qt read the text as UTC, so it can be compared with the UTC times taken
    // around the run.
    const QDateTime when = QDateTime::fromString(at, Qt::ISODateWithMs);
    QVERIFY2(when >= before && when <= after, qPrintable(at));
    // Exactly the two acceptance keys remain, so the choice of a demonstration start is not
    // stored.
    QCOMPARE(stored.allKeys().size(), 2);
}

void SetupWizardTest::unwritableSettingsRefused()
{
    // A regular file where the settings' folder should be: the store cannot be written.
    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path treats the regular file `blocker` as a folder. This fails whatever rights the test
    // runs with, unlike a folder made read-only, which an administrator account could still write
    // to.
    QSettings settings(folder.filePath(QStringLiteral("blocker/settings.ini")), QSettings::IniFormat);

    QStringList seen;
    QString result;
    result = testsupport::outcome([&] {
        // The return value is dropped because the failure arrives as an exception, which passes
        // through `runWizard` to `outcome`.
        runWizard(settings, [](QWizard *wizard, QStringList &) {
            next(wizard);
            tick(wizard, "acceptSetupLicense");
            next(wizard);
            wizard->button(QWizard::FinishButton)->click();
        }, seen);
    });
    // The list stays empty, so Finish closed the wizard even though the acceptance could not be
    // saved.
    QCOMPARE(seen, QStringList());
    QCOMPARE(result, QString::fromUtf8(
        "runtime_error: Pranimi i licencës nuk u ruajt. Kontrolloni lejet e cilësimeve."));
}

VELTORA_TEST(SetupWizardTest)
#include "setup_wizard_test.moc"
