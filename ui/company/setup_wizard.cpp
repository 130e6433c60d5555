/*
 * Runs a three-page first-run wizard and stores the user's consent to an agreement text embedded
 * in the program's resources. applicationLicense supplies the text as bytes; showApplicationSetup
 * fingerprints those bytes, displays them and, only after acceptance, writes the fingerprint and
 * the UTC time to the settings. The demonstration check box is created by showApplicationSetup but
 * placed by a page builder, so its state can be read after the wizard closes. Failures to read or
 * save leave as exceptions.
 */
#include "ui/company/setup_wizard.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QVBoxLayout>
#include <QWizard>
#include <stdexcept>

// Resources of a static library are registered by hand (a second registration is
// ignored); the macro must stand outside any namespace.
static void initLegalResources()
{
    Q_INIT_RESOURCE(ui_assets);
}

namespace {

QLabel *note(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    // Plain text keeps characters such as "<" from being read as markup and shows each "\n" as a
    // line break between the two languages.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QWizardPage *welcomePage()
{
    auto *page = new QWizardPage;
    page->setTitle(QString::fromUtf8("Mirë se vini në Veltora Free"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(note(QString::fromUtf8(
        "Përdorim falas personal dhe biznesi. Botuesi: Torvenika.\n"
        "Free personal and business use. Publisher: Torvenika.")));
    layout->addWidget(note(QString::fromUtf8(
        "Librat ruhen lokalisht. Mbani kopje rezervë dhe kontrolloni raportet para përdorimit zyrtar.\n"
        "Your books stay in local files. Keep backups and review reports before official use.")));
    layout->addWidget(note(QString::fromUtf8("Kontakt / Contact: kontakt@torvenika.al")));
    layout->addStretch(1);
    return page;
}

LicensePage *licensePage(const QByteArray &license)
{
    auto *page = new LicensePage;
    page->setTitle(QString::fromUtf8("Kushtet e licencës / License terms"));
    auto *layout = new QVBoxLayout(page);
    auto *text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("setupLicenseText"));
    text->setReadOnly(true);
    text->setMinimumHeight(180);
    text->setPlainText(QString::fromUtf8(license));
    // The stretch of 1 gives the spare height to the text, while the check box below keeps its own
    // height.
    layout->addWidget(text, 1);
    auto *accept = new QCheckBox(QStringLiteral("Pranoj kushtet / I accept the terms"));
    accept->setObjectName(QStringLiteral("acceptSetupLicense"));
    layout->addWidget(accept);
    // Mandatory field: Next stays disabled until the box is ticked.
    page->registerField(QStringLiteral("licenseAccepted*"), accept);
    return page;
}

// The check box comes from the caller, who reads it after the run; adding it to the layout makes
// this page its owner.
QWizardPage *readyPage(QCheckBox *demo)
{
    auto *page = new QWizardPage;
    page->setTitle(QStringLiteral("Gati për të filluar / Ready to start"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(note(QString::fromUtf8(
        "Veltora hap librat tuaj lokalë. Konfigurimi nuk ndryshon librat ekzistues.\n"
        "Veltora opens your local books. Setup does not modify existing books.")));
    demo->setObjectName(QStringLiteral("setupStartDemo"));
    layout->addWidget(demo);
    layout->addStretch(1);
    return page;
}

} // namespace

LicensePage::~LicensePage() = default;

QByteArray applicationLicense()
{
    // The initializer runs once, on the first call, and must precede the open: the ":/legal" path
    // resolves only after registration.
    static const bool registered = (initLegalResources(), true);
    (void)registered;
    QFile file(QStringLiteral(":/legal/EULA.txt"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Kushtet e licencës nuk u lexuan.");
    // A failed read also yields an empty array, so one test covers both cases and keeps
    // licenseFingerprint from being handed a text it rejects.
    const QByteArray text = file.readAll();
    if (text.isEmpty())
        throw std::runtime_error("Kushtet e licencës nuk u lexuan.");
    return text;
}

QString licenseFingerprint(const QByteArray &text)
{
    if (text.isEmpty())
        throw std::invalid_argument("Licenca është bosh.");
    // The raw bytes are hashed, not the displayed text, so even a changed line ending gives
    // another fingerprint.
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

int showApplicationSetup(QSettings &settings, const QByteArray &license, QWidget *parent)
{
    // Computed before the wizard exists, so an empty text throws without a window appearing.
    const QString fingerprint = licenseFingerprint(license);

    QWizard wizard(parent);
    wizard.setObjectName(QStringLiteral("applicationSetupWizard"));
    wizard.setWindowTitle(QStringLiteral("Veltora — Konfigurimi / Setup"));
    wizard.resize(780, 620);
    // The wizard counts its pages' notes at one line: room for them at its least size.
    wizard.setMinimumSize(640, 520);
    wizard.setWizardStyle(QWizard::ModernStyle);
    wizard.setOption(QWizard::NoBackButtonOnStartPage, true);
    auto *demo = new QCheckBox(QStringLiteral("Fillo me demonstrimin / Start with the demo"));
    // Pages appear in the order added. The wizard owns them, and through the last one the check
    // box, so `demo` stays valid until this function returns.
    wizard.addPage(welcomePage());
    wizard.addPage(licensePage(license));
    wizard.addPage(readyPage(demo));

    if (wizard.exec() != QDialog::Accepted)
        return 0;

    settings.setValue(QStringLiteral("setup/acceptedLicenseSha256"), fingerprint);
    settings.setValue(QStringLiteral("setup/acceptedAtUtc"),
                      QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    // setValue may only keep the values in memory. Syncing first lets status() reveal a failed
    // write, and the throw stops the caller from continuing on a consent that was not stored.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("Pranimi i licencës nuk u ruajt. Kontrolloni lejet e cilësimeve.");
    return demo->isChecked() ? 2 : 1;
}
