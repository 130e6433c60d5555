/*
 * Opens the program's windows and Qt's own dialogs and checks that their texts are Albanian, that
 * the calendar pop-up is opaque and that the file list shows its columns whole. The dialogs block
 * their caller, so a test first registers a callback, then makes the blocking call; the callback
 * collects texts into locals of the test and closes the dialog, and the checks follow once the
 * call returns. To find untranslated texts, a listening translator records what Qt asks for while
 * the dialog is built, and the texts on screen are compared with that record.
 */
#include "support/dialogs.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/invoices/main_window.h"
#include "ui/company/setup_wizard.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QWizard>

namespace {

// The texts of the buttons, in the order asked, of the first visible message box; the box
// is then answered with Cancel.
QStringList boxButtons(const QList<QMessageBox::StandardButton> &order)
{
    // Has to run while the box is open, for example from a timer that fires in the box's own event
    // loop.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box || !box->isVisible())
            continue;
        QStringList texts;
        // A button the box lacks gives "none", so the result keeps one entry for each one asked.
        for (QMessageBox::StandardButton which : order)
            texts << (box->button(which) ? box->button(which)->text() : QStringLiteral("none"));
        // The box must have a Cancel button, whatever `order` asks for. The click ends the box's
        // event loop and lets the blocked caller go on.
        box->button(QMessageBox::Cancel)->click();
        return texts;
    }
    // A marker instead of an empty list, so that a failed comparison says what went wrong.
    return {QStringLiteral("no box")};
}

// The mnemonic letters of the texts ("&Ruaj" gives "r").
QStringList mnemonics(const QStringList &texts)
{
    QStringList letters;
    for (const QString &text : texts) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        // A text without a mnemonic, or with "&" as its last character, gives an empty string, so
        // the letters stay at the positions of their texts.
        letters << (at >= 0 && at + 1 < text.size() ? text.mid(at + 1, 1).toLower() : QString());
    }
    return letters;
}

// Takes its list by value and edits that copy, so the caller can still pass the original to
// mnemonics().
QStringList withoutMnemonics(QStringList texts)
{
    for (QString &text : texts)
        text.remove(QLatin1Char('&'));
    return texts;
}

// Every text Qt asks the translators for while it lives, without answering: installed
// after the program's translator, it is asked first and leaves the answer to it.
class AskedTexts : public QTranslator {
public:
    // Must be created before the window under test, since texts requested earlier are not
    // recorded.
    AskedTexts() { QCoreApplication::installTranslator(this); }
    // Removed here, while `asked` still exists, so that no later request reaches a half-destroyed
    // object.
    ~AskedTexts() override { QCoreApplication::removeTranslator(this); }

    // A QTranslator with no file loaded reports itself empty; this one has to be accepted as a
    // working translator without any file.
    bool isEmpty() const override { return false; }
    QString translate(const char *, const char *source, const char *, int) const override
    {
        // Stored without "&" and outer spaces, just as shownTexts() cleans what it reads. The two
        // must stay alike, or english() finds no matches.
        if (source)
            asked.insert(QString::fromUtf8(source).remove(QLatin1Char('&')).trimmed());
        // A null string tells Qt that there is no translation here, so it goes on to the
        // translator installed before this one.
        return {};
    }

    // Mutable because Qt calls translate() as a const method.
    mutable QSet<QString> asked;
};

// The texts a user reads on `window` and the windows over it: labels, buttons, group and
// tab titles, column headers and actions (menus), without mnemonics.
QStringList shownTexts(const QWidget *window)
{
    // findChildren() searches the whole tree below the window. Labels, buttons and group boxes
    // count only while visible; tabs, headers and actions are taken regardless, as menu entries
    // are not on screen until their menu opens.
    QStringList texts{window->windowTitle()};
    for (const QLabel *label : window->findChildren<QLabel *>())
        if (label->isVisible())
            texts << label->text();
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (button->isVisible())
            texts << button->text() << button->toolTip();
    for (const QGroupBox *box : window->findChildren<QGroupBox *>())
        if (box->isVisible())
            texts << box->title();
    for (const QTabBar *tabs : window->findChildren<QTabBar *>())
        for (int tab = 0; tab < tabs->count(); ++tab)
            texts << tabs->tabText(tab);
    // The model is tested first because a header view may have none.
    for (const QHeaderView *header : window->findChildren<QHeaderView *>())
        for (int section = 0; header->model() && section < header->count(); ++section)
            texts << header->model()->headerData(section, header->orientation()).toString();
    for (const QAction *action : window->findChildren<QAction *>())
        texts << action->text() << action->toolTip();
    for (QString &text : texts)
        text = text.remove(QLatin1Char('&')).trimmed();
    return texts;
}

// The shown texts that Qt asked to translate and still shows as asked: English.
QStringList english(const QStringList &shown, const AskedTexts &asked)
{
    QStringList left;
    // If Qt asked for "Save" and the window shows "Ruaj", nothing is reported; if it still shows
    // "Save", that is. Two letters in a row are required so that numbers and symbols, which read
    // the same in either language, do not count. A translation spelled exactly like its source
    // would be reported too.
    for (const QString &text : shown)
        if (text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}"))) && asked.asked.contains(text))
            left << text;
    left.removeDuplicates();
    return left;
}

// Runs `body` on the next modal window once it shows, then rejects it.
void onModal(std::function<void(QDialog &)> body)
{
    // `body` is captured by value because it runs after this function has returned. What `body`
    // itself refers to must live until the blocking call ends.
    testsupport::whenModalOver(nullptr, [body](QWidget *window) {
        auto *dialog = qobject_cast<QDialog *>(window);
        QVERIFY(dialog);
        body(*dialog);
        // Rejecting lets the blocked call return. A QVERIFY that fails inside `body` leaves just
        // that lambda, so the dialog is still closed; the check skips one that `body` closed
        // already.
        if (dialog->isVisible())
            dialog->reject();
    });
}

} // namespace

class QtTextsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void unsavedChangesQuestionIsAlbanian();
    void wizardButtonsAreAlbanian();
    void datePopupNamesMonthsInAlbanian();
    void datePopupPaintsItsBackground();
    void fileDialogIsAlbanian_data();
    void fileDialogIsAlbanian();
    void fileListShowsItsColumnsWhole();
    void printDialogIsAlbanian();
};

// Qt Test runs this once before the first test, so the windows below are built with the theme in
// place.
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
    // Queued before the keys are sent: keySequence() does not return while the question is open,
    // so the timer has to fire inside the question's event loop.
    QTimer::singleShot(0, [&texts] {
        texts = boxButtons({QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel});
    });
    QTest::keySequence(&window, QKeySequence::New);
    QCOMPARE(withoutMnemonics(texts), QStringList({"Ruaj", "Mos ruaj", "Anulo"}));
    const QStringList letters = mnemonics(texts);
    // Three different letters, so each answer has a key of its own.
    QCOMPARE(letters, QStringList({"r", "m", "a"}));
    // Cancel must keep the edit: the number typed before the question is still there.
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("invoiceNumber"))->text(), QStringLiteral("BL-1"));
}

void QtTextsTest::wizardButtonsAreAlbanian()
{
    QTemporaryDir folder;
    // Settings go to an INI file in the temporary folder, away from the user's own. Declared after
    // `folder`, they are destroyed, and so written, before the folder is deleted.
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    QStringList texts;
    // Registered before showApplicationSetup(), which returns only when the wizard closes; the
    // reject() in the callback makes it return 0.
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
    // An empty entry stands for a button without a mnemonic.
    QVERIFY2(!letters.contains(QString()), qPrintable(texts.join(QLatin1Char('|'))));
    // Indices follow the button list above: 0 Back, 1 Next, 2 Finish, 3 Cancel. Next is left out,
    // as Finish takes its place on the last page.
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
    // A point 12 pixels from the right edge, at half height, lies on the drop-down arrow and not
    // in the text.
    QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(date->width() - 12, date->height() / 2));
    QCalendarWidget *calendar = date->calendarWidget();
    QTRY_VERIFY(calendar->isVisible());

    // The object name is the one Qt gives this button inside its calendar.
    auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(month && month->menu());
    QCOMPARE(month->menu()->actions().value(0)->text(), QStringLiteral("janar"));
    QCOMPARE(month->text(), QStringLiteral("dhjetor"));
    QCOMPARE(calendar->firstDayOfWeek(), Qt::Monday);

    // Escape closes the pop-up without choosing a day, so both the text and the date must be as
    // set.
    QTest::keyClick(calendar, Qt::Key_Escape);
    QCOMPARE(date->text(), QStringLiteral("26.12.2026"));
    QCOMPARE(date->date(), QDate(2026, 12, 26));
    // Albanian writes a decimal comma, so this shows that the month names did not come from
    // switching the program's default locale.
    QCOMPARE(QLocale().decimalPoint(), QLocale::c().decimalPoint());
}

// Drawn without any window background of its own, the pop-up still covers every pixel:
// nothing of the window under it shows through.
void QtTextsTest::datePopupPaintsItsBackground()
{
    testsupport::TempCompany company;
    MainWindow window(company.path(), false, false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *date = window.findChild<QDateEdit *>(QStringLiteral("invoiceDate"));
    QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(date->width() - 12, date->height() / 2));
    QCalendarWidget *calendar = date->calendarWidget();
    QTRY_VERIFY(calendar->isVisible());
    QWidget *popup = calendar->window();
    // The calendar must sit in a window of its own; otherwise the main window would be the one
    // drawn and measured below.
    QVERIFY(popup != &window);
    // render() is called without DrawWindowBackground, so the background appears in the picture
    // only if the pop-up fills it itself.
    QVERIFY(popup->autoFillBackground());
    QImage picture(popup->size(), QImage::Format_ARGB32);
    // Starting fully transparent, a pixel that nothing paints keeps an alpha of 0 and is counted
    // below, as is one painted half-transparent.
    picture.fill(Qt::transparent);
    popup->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    int clear = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            clear += qAlpha(picture.pixel(x, y)) < 255 ? 1 : 0;
    QCOMPARE(clear, 0);
    QTest::keyClick(calendar, Qt::Key_Escape);
}

void QtTextsTest::fileDialogIsAlbanian_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
}

// As the program shows them: Qt's own dialog through the static call. Both views and the
// list's menu actions are walked, and the overwrite question of a save.
void QtTextsTest::fileDialogIsAlbanian()
{
    QFETCH(bool, save);
    QTemporaryDir folder;
    // An existing file with the name typed later is what makes the save dialog ask about
    // overwriting.
    QFile file(folder.filePath(QStringLiteral("libri.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    AskedTexts asked;
    QStringList shown;
    QStringList question;
    onModal([&](QDialog &dialog) {
        // The texts are read once per view, since the column headings belong to the detail view
        // and a widget hidden in one view may show in the other.
        for (const char *view : {"listModeButton", "detailModeButton"}) {
            if (auto *button = dialog.findChild<QAbstractButton *>(QString::fromLatin1(view)))
                button->click();
            shown << shownTexts(&dialog);
        }
        if (!save)
            return;
        dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("libri.csv"));
        // Set up before accept, which waits for the answer to the overwrite question. No leaves
        // the file dialog open, and onModal() then rejects it.
        testsupport::whenModalOver(&dialog, [&question](QWidget *box) {
            question << shownTexts(box) << static_cast<QMessageBox *>(box)->text();
            static_cast<QMessageBox *>(box)->button(QMessageBox::No)->click();
        });
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    if (save)
        QFileDialog::getSaveFileName(nullptr, QStringLiteral("Ruaj raportin"), folder.path(), QStringLiteral("CSV (*.csv)"));
    else
        QFileDialog::getOpenFileName(nullptr, QStringLiteral("Zgjidhni skedarin"), folder.path(), QStringLiteral("CSV (*.csv)"));
    // These two checks prove that the dialog was really read: with an empty `shown`, the search
    // for English texts would find nothing and pass.
    QVERIFY(shown.contains(save ? QStringLiteral("Ruaj") : QStringLiteral("Hap")));
    QVERIFY(shown.contains(QStringLiteral("Ndryshuar më")));
    QCOMPARE(english(shown, asked), QStringList());
    if (save) {
        QVERIFY2(question.contains(QStringLiteral("libri.csv ekziston tashmë.\nDëshironi ta zëvendësoni?")),
                 qPrintable(question.join(QLatin1Char('|'))));
        QCOMPARE(english(question, asked), QStringList());
    }
}

// The list opens wide enough for every column's heading and text, and writes sizes, types
// and dates in Albanian (December is "dhj").
void QtTextsTest::fileListShowsItsColumnsWhole()
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("kopja-e-librave.sqlite")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    file.close();
    // The time is set in a second opening, after the content is written and closed, because a
    // later write would change it again. ReadWrite keeps the 2048 bytes, where WriteOnly would
    // truncate them.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(2025, 12, 15), QTime(10, 30)), QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("arkiva")));
    QStringList rows;
    QStringList problems;
    onModal([&](QDialog &dialog) {
        auto *tree = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(tree && tree->isVisible());
        // The file model fills in the background, so the test waits for its two rows, the folder
        // and the file.
        QTRY_COMPARE(tree->model()->rowCount(tree->rootIndex()), 2);
        QTest::qWait(20); // the columns are fitted once the dialog is laid out
        QHeaderView *header = tree->header();
        for (int row = 0; row < 2; ++row) {
            QStringList cells;
            for (int column = 0; column < 4; ++column) {
                const QModelIndex index = tree->model()->index(row, column, tree->rootIndex());
                cells << index.data().toString();
                // The width of the text plus 8 pixels of margin; the name column also needs room
                // for its icon and 8 more.
                const int needed = tree->fontMetrics().horizontalAdvance(index.data().toString()) + 8
                                   + (column == 0 ? tree->iconSize().width() + 8 : 0);
                // Problems are gathered rather than failing at once, so one run names every cell
                // and heading that is too narrow.
                if (header->sectionSize(column) < needed)
                    problems << QStringLiteral("\"%1\" in %2 px").arg(cells.last()).arg(header->sectionSize(column));
            }
            rows << cells.join(QStringLiteral(" | "));
        }
        for (int column = 0; column < 4; ++column) {
            const QString heading = tree->model()->headerData(column, Qt::Horizontal).toString();
            if (header->sectionSize(column) < widgets::headerTextWidth(header, heading))
                problems << QStringLiteral("heading \"%1\" in %2 px").arg(heading).arg(header->sectionSize(column));
        }
        // Compares the right end of the last column with the right edge of the visible part. With
        // an offset of 0, a column ending at 620 in a viewport of 600 is reported.
        if (header->sectionPosition(3) + header->sectionSize(3) > tree->viewport()->width() + header->offset())
            problems << QStringLiteral("the list scrolls sideways");
    });
    QFileDialog::getOpenFileName(nullptr, QStringLiteral("Zgjidhni kopjen"), folder.path());
    QCOMPARE(problems, QStringList());
    // Sorted by name, so the folder comes first however the view orders its rows.
    rows.sort();
    // The folder's date is cut off because it is the time of the run. 2048 bytes are 2 × 1024,
    // shown as "2,0 kB" with the Albanian comma.
    QCOMPARE(rows.value(0).section(QStringLiteral(" | "), 0, 2), QStringLiteral("arkiva |  | Dosje"));
    QCOMPARE(rows.value(1), QStringLiteral("kopja-e-librave.sqlite | 2,0 kB | Skedar SQLITE | 15 dhj 2025 10:30"));
}

// The print dialog as the reports show it, its options shown, and its printer properties
// with the page setup.
void QtTextsTest::printDialogIsAlbanian()
{
    // Comes before the print dialog, whose texts are requested while it is being built.
    AskedTexts asked;
    QStringList shown;
    QStringList properties;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer);
    onModal([&](QDialog &print) {
        // Matched with its "&", as the raw button text still has it. The click comes before
        // shownTexts(), which skips labels and buttons that are not visible.
        for (QAbstractButton *button : print.findChildren<QAbstractButton *>())
            if (button->text() == QStringLiteral("&Opsionet >>"))
                button->click();
        shown << shownTexts(&print);
        QAbstractButton *more = nullptr;
        for (QAbstractButton *button : print.findChildren<QAbstractButton *>())
            if (button->text() == QStringLiteral("&Vetitë"))
                more = button;
        QVERIFY(more);
        // A disabled button opens no window; `properties` then stays empty and the last comparison
        // passes.
        if (!more->isEnabled())
            return;
        // Registered before the click for the properties window, which is rejected after reading
        // so that the print dialog can be closed in turn.
        testsupport::whenModalOver(&print, [&properties](QWidget *window) {
            properties << shownTexts(window);
            static_cast<QDialog *>(window)->reject();
        });
        more->click();
    });
    dialog.exec();
    // As in the file dialog test, the known Albanian texts show that something was collected
    // before the lists are searched for English.
    QVERIFY(shown.contains(QStringLiteral("Printo")));
    QVERIFY(shown.contains(QStringLiteral("Printeri")));
    QCOMPARE(english(shown, asked), QStringList());
    QCOMPARE(english(properties, asked), QStringList());
}

VELTORA_TEST(QtTextsTest)
#include "qt_texts_test.moc"
