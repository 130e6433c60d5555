/*
 * Builds a modal settings window over an invoice repository: it saves a company profile, shows
 * through which date the books are closed, and makes or restores backup files. Profile and period
 * actions run directly in their click handlers, while copies go through one BackgroundWork object
 * that the handlers share and that is stopped after the dialog's event loop ends. A finished
 * restore can launch this same program on the restored file, using a replaceable process-wide
 * starter function. The handlers capture local variables, so the window must run entirely inside
 * showCompanySettings.
 */
#include "ui/company/company_dialog.h"

#include "ui/kit/background_work.h"
#include "ui/company/period_dialog.h"
#include "ui/kit/widgets.h"

#include <QCoreApplication>
#include <QDate>
#include <QDialog>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// Wraps the Qt call in exactly the two-argument form ProgramStarter needs, since
// QProcess::startDetached takes further optional arguments.
bool startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

// Holds the one starter for the whole process, created on first use. It is returned by reference
// so that setProgramStarter can replace it in place.
ProgramStarter &starter()
{
    static ProgramStarter current = startDetached;
    return current;
}

// An invalid date from the repository means that nothing is closed yet. A closing date of 31 March
// 2024 is shown as 31.03.2024.
QString periodText(const InvoiceRepository &repository)
{
    const QDate closed = repository.closedThrough();
    return closed.isValid() ? QStringLiteral("Librat janë mbyllur deri më ") + closed.toString(QStringLiteral("dd.MM.yyyy"))
                            : QStringLiteral("Librat janë të hapur.");
}

// Asks whether to open the restored books now: true for "Hap librat e rikthyer".
bool askToOpen(QWidget *parent)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Kopja u rikthye"),
                    QStringLiteral("Librat e rikthyer janë gati në një skedar të ri."), QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("restoredBooks"));
    box.setTextFormat(Qt::PlainText);
    QPushButton *open = box.addButton(QStringLiteral("Hap librat e rikthyer"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Mbyll"), QMessageBox::RejectRole);
    box.exec();
    // With custom buttons the result of exec() does not name the choice, so the clicked button is
    // compared instead. Closing the box any other way than through the open button counts as no.
    return box.clickedButton() == open;
}

} // namespace

ProgramStarter setProgramStarter(ProgramStarter replacement)
{
    // The old starter is copied before the slot is overwritten. It is never empty, so a caller can
    // hand it back later to restore the earlier state.
    ProgramStarter previous = starter();
    // An empty std::function would throw when called, so it is swapped for the default here and
    // callers of starter() need no check.
    starter() = replacement ? std::move(replacement) : ProgramStarter(startDetached);
    return previous;
}

void showCompanySettings(InvoiceRepository &repository, QWidget *parent)
{
    // Both reads come before any widget exists and outside widgets::guard, so a failure goes to
    // the caller and no window appears.
    const CompanyProfile profile = repository.companyProfile();
    const QString period = periodText(repository);

    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Veltora - Kompania dhe kopjet"));
    dialog.setObjectName(QStringLiteral("companySettings"));
    // The selector names this dialog's object name, so the background does not spread to child
    // widgets. It must match setObjectName above.
    dialog.setStyleSheet(QStringLiteral("QDialog#companySettings { background:#f3f6fa; }"));
    dialog.resize(820, 620);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(10); // the whole form within a screen 760 px high
    dialog.setMinimumWidth(600); // its notes in a line or two
    layout->addWidget(widgets::wrappedLabel(QStringLiteral("Kompania dhe kopjet"), "title"));
    layout->addWidget(widgets::wrappedLabel(
        QStringLiteral("Këto të dhëna shfaqen në faturat dhe raportet që printoni ose ruani si PDF."), "muted"));

    auto *form = new QFormLayout;
    // Adds one captioned row and returns its input for the save handler to read. The limit also
    // applies to the text already loaded: a stored NIPT of 45 characters would appear cut to 40.
    const auto edit = [&](const QString &caption, const char *name, const QString &value, int limit) {
        auto *input = new QLineEdit(value);
        input->setObjectName(QString::fromUtf8(name));
        input->setMaxLength(limit);
        form->addRow(widgets::wrappedLabel(caption, "fieldLabel"), input);
        return input;
    };
    QLineEdit *name = edit(QStringLiteral("Emri i kompanisë"), "companyName", profile.name, 160);
    QLineEdit *taxId = edit(QStringLiteral("NIPT"), "companyTaxId", profile.taxId, 40);
    QLineEdit *address = edit(QStringLiteral("Adresa"), "companyAddress", profile.address, 500);
    QLineEdit *email = edit(QStringLiteral("Email"), "companyEmail", profile.email, 160);
    QLineEdit *phone = edit(QStringLiteral("Telefon"), "companyPhone", profile.phone, 60);
    layout->addLayout(form);
    QPushButton *save = widgets::button(QStringLiteral("Ruaj profilin"), "saveCompanyProfile");
    layout->addWidget(save, 0, Qt::AlignRight);
    // Shared by saving, backup and restore: each success replaces the message of the one before.
    QLabel *status = widgets::wrappedLabel(QString(), "muted");
    layout->addWidget(status);
    auto *work = new BackgroundWork(repository, &dialog);

    layout->addSpacing(8);
    layout->addWidget(widgets::wrappedLabel(QStringLiteral("Mbyllja e periudhave"), "sectionTitle"));
    QLabel *periodStatus = widgets::wrappedLabel(period, "muted");
    layout->addWidget(periodStatus);
    QPushButton *periods = widgets::button(QStringLiteral("Kontrollo / Mbyll periudhën…"), "managePeriods");
    layout->addWidget(periods, 0, Qt::AlignLeft);

    layout->addWidget(widgets::wrappedLabel(QStringLiteral("Kopjet rezervë"), "sectionTitle"));
    layout->addWidget(widgets::wrappedLabel(QStringLiteral("Ruani një kopje të të gjithë librave, ose riktheni një kopje "
                                                           "në një skedar të ri për ta hapur veçmas."),
                                            "muted"));
    auto *copies = new QHBoxLayout;
    QPushButton *backup = widgets::button(QStringLiteral("Krijo kopje…"), "backupCompany");
    QPushButton *restore = widgets::button(QStringLiteral("Rikthe kopje…"), "restoreCompany");
    copies->addWidget(backup);
    copies->addWidget(restore);
    copies->addStretch();
    layout->addLayout(copies);
    layout->addWidget(work->bar());
    layout->addStretch();
    QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "closeCompany");
    layout->addWidget(close, 0, Qt::AlignRight);
    widgets::keepLayoutHeight(&dialog);

    const QString title = QStringLiteral("Kompania dhe kopjet");
    QObject::connect(save, &QPushButton::clicked, &dialog, [&] {
        widgets::guard(&dialog, title, [&] {
            // The values are matched to CompanyProfile by position, so their order must follow its
            // fields. The text is passed on exactly as typed.
            repository.saveCompanyProfile({name->text(), taxId->text(), address->text(), email->text(), phone->text()});
            // Reached only when saving did not throw, so the message never claims a failed save.
            status->setText(QStringLiteral("Profili u ruajt."));
        });
    });
    // A copy reads the whole book: it runs on the worker, while the window keeps the
    // profile and the other copy buttons from writing beside it.
    const QList<QWidget *> writers{save, periods, backup, restore};
    // Handles errors from the copy itself, because guard covers only the click handler, which has
    // returned by the time the worker finishes. The title is held by value.
    const auto refused = [&dialog, title](const std::exception &error) { widgets::warn(&dialog, title, error); };
    QObject::connect(backup, &QPushButton::clicked, &dialog, [&, work, writers, refused] {
        widgets::guard(&dialog, title, [&] {
            if (work->running())
                return;
            // The suggested name carries today's date in ISO form, for example
            // veltora-kopje-2024-03-31.sqlite, so copies sort by day.
            const QString path = QFileDialog::getSaveFileName(
                &dialog, QStringLiteral("Krijo kopje rezervë"),
                QStringLiteral("veltora-kopje-") + QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".sqlite"),
                QStringLiteral("Kopje Veltora (*.sqlite)"), nullptr, QFileDialog::DontConfirmOverwrite);
            if (path.isEmpty())
                return;
            // The job uses the repository it is handed, not the window's own. The path is captured
            // by value because the click handler's local is gone before the job ends.
            work->start(
                QStringLiteral("Po krijohet dhe kontrollohet kopja…"), writers,
                [path](InvoiceRepository &store) { store.backupCompany(path); },
                [status, path] { status->setText(QStringLiteral("Kopja u kontrollua dhe u ruajt: ") + path); }, refused);
        });
    });
    QObject::connect(restore, &QPushButton::clicked, &dialog, [&, work, writers, refused] {
        widgets::guard(&dialog, title, [&] {
            if (work->running())
                return;
            // Source and target are both chosen before anything starts, so cancelling either file
            // dialog leaves everything as it was.
            const QString source = QFileDialog::getOpenFileName(
                &dialog, QStringLiteral("Zgjidhni kopjen"), QString(),
                QStringLiteral("Kopje Veltora (*.sqlite);;Të gjithë skedarët (*)"));
            if (source.isEmpty())
                return;
            const QString target = QFileDialog::getSaveFileName(
                &dialog, QStringLiteral("Rikthe te një skedar i ri"), QStringLiteral("veltora-rikthyer.sqlite"),
                QStringLiteral("Libra Veltora (*.sqlite)"), nullptr, QFileDialog::DontConfirmOverwrite);
            if (target.isEmpty())
                return;
            work->start(
                QStringLiteral("Po rikthehet dhe kontrollohet kopja…"), writers,
                [source, target] { restoreCompanyBackup(source, target); },
                [&dialog, status, target] {
                    // Set before the question, so the path of the restored file stays visible if
                    // the user declines or the new window fails to start.
                    status->setText(QStringLiteral("Kopja u rikthye: ") + target);
                    if (!askToOpen(&dialog))
                        return;
                    // Arguments travel as a list, so a target path with spaces stays one argument.
                    // The current window keeps its own books open.
                    if (!starter()(QCoreApplication::applicationFilePath(), {QStringLiteral("--database"), target}))
                        throw std::runtime_error("Librat u rikthyen, por dritarja e re nuk u hap.");
                },
                refused);
        });
    });
    QObject::connect(periods, &QPushButton::clicked, &dialog, [&] {
        widgets::guard(&dialog, QStringLiteral("Periudhat"), [&] {
            showPeriodClosing(repository, &dialog);
            // The closing date is read again from the repository, since the period dialog may have
            // changed it.
            periodStatus->setText(periodText(repository));
        });
    });
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.exec();
    // Stops the work while the dialog and the locals its callbacks refer to still exist; they are
    // destroyed when this function returns.
    work->stop();
}
