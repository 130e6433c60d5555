#include "support/dialogs.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/main_window.h"
#include "ui/setup_wizard.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWizard>

namespace {

// The texts of the buttons, in the order asked, of the first visible message box; the box
// is then answered with Cancel.
QStringList boxButtons(const QList<QMessageBox::StandardButton> &order)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box || !box->isVisible())
            continue;
        QStringList texts;
        for (QMessageBox::StandardButton which : order)
            texts << (box->button(which) ? box->button(which)->text() : QStringLiteral("none"));
        box->button(QMessageBox::Cancel)->click();
        return texts;
    }
    return {QStringLiteral("no box")};
}

// The mnemonic letters of the texts ("&Ruaj" gives "r").
QStringList mnemonics(const QStringList &texts)
{
    QStringList letters;
    for (const QString &text : texts) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        letters << (at >= 0 && at + 1 < text.size() ? text.mid(at + 1, 1).toLower() : QString());
    }
    return letters;
}

QStringList withoutMnemonics(QStringList texts)
{
    for (QString &text : texts)
        text.remove(QLatin1Char('&'));
    return texts;
}

} // namespace

class QtTextsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void unsavedChangesQuestionIsAlbanian();
    void wizardButtonsAreAlbanian();
    void datePopupNamesMonthsInAlbanian();
};

void QtTextsTest::initTestCase()
{
    applyVeltoraTheme();
}

// The editor's own question, asked as the user meets it: by Ctrl+N over unsaved edits.
void QtTextsTest::unsavedChangesQuestionIsAlbanian()
{
    testsupport::TempCompany company;
    MainWindow window(company.path(), false, false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.findChild<QLineEdit *>(QStringLiteral("invoiceNumber"))->setText(QStringLiteral("BL-1"));

    QStringList texts;
    QTimer::singleShot(0, [&texts] {
        texts = boxButtons({QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel});
    });
    QTest::keySequence(&window, QKeySequence::New);
    QCOMPARE(withoutMnemonics(texts), QStringList({"Ruaj", "Mos ruaj", "Anulo"}));
    const QStringList letters = mnemonics(texts);
    QCOMPARE(letters, QStringList({"r", "m", "a"}));
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("invoiceNumber"))->text(), QStringLiteral("BL-1"));
}

void QtTextsTest::wizardButtonsAreAlbanian()
{
    QTemporaryDir folder;
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    QStringList texts;
    testsupport::whenShown(QStringLiteral("applicationSetupWizard"), [&texts](QWidget *widget) {
        auto *wizard = qobject_cast<QWizard *>(widget);
        for (QWizard::WizardButton which : {QWizard::BackButton, QWizard::NextButton,
                                            QWizard::FinishButton, QWizard::CancelButton})
            texts << wizard->button(which)->text();
        wizard->reject();
    });
    QCOMPARE(showApplicationSetup(settings, applicationLicense(), nullptr), 0);
    QCOMPARE(withoutMnemonics(texts), QStringList({"< Pas", "Tjetër >", "Përfundo", "Anulo"}));
    // Back, Finish and Cancel are shown together on the last page: one key each.
    const QStringList letters = mnemonics(texts);
    QCOMPARE(letters.size(), 4);
    QVERIFY2(!letters.contains(QString()), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY2(letters[0] != letters[2] && letters[0] != letters[3] && letters[2] != letters[3],
             qPrintable(texts.join(QLatin1Char('|'))));
}

// The invoice date's pop-up, opened by its arrow: Albanian month names, while the
// field still shows its date as "dd.MM.yyyy".
void QtTextsTest::datePopupNamesMonthsInAlbanian()
{
    testsupport::TempCompany company;
    MainWindow window(company.path(), false, false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *date = window.findChild<QDateEdit *>(QStringLiteral("invoiceDate"));
    date->setDate(QDate(2026, 12, 26));
    QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(date->width() - 12, date->height() / 2));
    QCalendarWidget *calendar = date->calendarWidget();
    QTRY_VERIFY(calendar->isVisible());

    auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(month && month->menu());
    QCOMPARE(month->menu()->actions().value(0)->text(), QStringLiteral("janar"));
    QCOMPARE(month->text(), QStringLiteral("dhjetor"));
    QCOMPARE(calendar->firstDayOfWeek(), Qt::Monday);

    QTest::keyClick(calendar, Qt::Key_Escape);
    QCOMPARE(date->text(), QStringLiteral("26.12.2026"));
    QCOMPARE(date->date(), QDate(2026, 12, 26));
    QCOMPARE(QLocale().decimalPoint(), QLocale::c().decimalPoint());
}

VELTORA_TEST(QtTextsTest)
#include "qt_texts_test.moc"
