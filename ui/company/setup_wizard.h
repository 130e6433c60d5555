#pragma once

#include <QByteArray>
#include <QString>
#include <QWizardPage>

class QSettings;
class QWidget;

// The agreement page: a plain page whose mandatory field is registered from outside.
class LicensePage : public QWizardPage {
    Q_OBJECT
public:
    using QWizardPage::QWizardPage;
    using QWizardPage::registerField;
    ~LicensePage() override;
};

// The embedded agreement text, as bytes. Throws std::runtime_error when it cannot be read.
QByteArray applicationLicense();

// SHA-256 of the agreement bytes as 64 lower-case hexadecimal characters.
// Throws std::invalid_argument for an empty text.
QString licenseFingerprint(const QByteArray &text);

// Runs the first-run wizard modally: 0 not accepted, 1 accepted, 2 accepted and start on
// the demonstration book. On acceptance records the agreement's fingerprint and the time.
int showApplicationSetup(QSettings &settings, const QByteArray &license, QWidget *parent);
