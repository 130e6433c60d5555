/*
 * Gives Qt's own dialogs, menus and buttons Albanian wording in two layers. A translator looks up
 * Qt's context and English text in a fixed table, and an event filter handles what comes from
 * locales or models instead. On Polish the filter sets a calendar's locale or gives a file dialog
 * a proxy model that rewrites its cells; on the first Show it enlarges the file dialog and queues
 * the fitting of its columns. That fitting uses the proxy's own formatting functions, so the
 * measured and the shown texts agree. Both objects live as long as the application, and the
 * translator's object name marks the installation as done.
 */
#include "ui/kit/qt_texts.h"

#include "ui/kit/widgets.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStyle>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>
#include <cstring>

namespace {

// One table row. Context and English text together form the key, since the same English may need
// another translation elsewhere: "Delete" stands under QLineEdit, "&Delete" under QFileDialog.
struct Text {
    // The class name Qt passes as translation context, matched byte for byte.
    const char *context;
    // Must equal Qt's source text exactly, including ampersands, trailing spaces and line breaks;
    // a text that differs in one character is simply not found and stays in Qt's wording.
    const char *english;
    // UTF-8 text. An ampersand marks the mnemonic letter, and placeholders such as %1 must be kept
    // because Qt fills them in afterwards.
    const char *albanian;
};

// Qt's source texts as Qt 6 asks for them, each with its Albanian text and mnemonic; the
// mnemonics of buttons shown together differ (Back and Finish of the wizard, for one).
const Text texts[] = {
    {"QPlatformTheme", "OK", "&Në rregull"},
    {"QPlatformTheme", "Save", "&Ruaj"},
    {"QPlatformTheme", "Save All", "Ruaj të &gjitha"},
    {"QPlatformTheme", "Open", "&Hap"},
    {"QPlatformTheme", "&Yes", "&Po"},
    {"QPlatformTheme", "Yes to &All", "Po për të &gjitha"},
    {"QPlatformTheme", "&No", "&Jo"},
    {"QPlatformTheme", "N&o to All", "J&o për të gjitha"},
    {"QPlatformTheme", "Abort", "&Ndërprit"},
    {"QPlatformTheme", "Retry", "&Provo përsëri"},
    {"QPlatformTheme", "Ignore", "&Shpërfill"},
    {"QPlatformTheme", "Close", "&Mbyll"},
    {"QPlatformTheme", "Cancel", "&Anulo"},
    {"QPlatformTheme", "Discard", "&Mos ruaj"},
    {"QPlatformTheme", "Help", "&Ndihmë"},
    {"QPlatformTheme", "Apply", "&Zbato"},
    {"QPlatformTheme", "Reset", "&Rivendos"},
    {"QPlatformTheme", "Restore Defaults", "Rikthe &parazgjedhjet"},
    {"QWizard", "< &Back", "< &Pas"},
    {"QWizard", "&Next >", "&Tjetër >"},
    {"QWizard", "Commit", "&Konfirmo"},
    {"QWizard", "&Finish", "Për&fundo"},
    {"QWizard", "Cancel", "&Anulo"},
    {"QWizard", "&Help", "&Ndihmë"},
    {"QLineEdit", "&Undo", "&Zhbëj"},
    {"QLineEdit", "&Redo", "&Ribëj"},
    {"QLineEdit", "Cu&t", "&Prit"},
    {"QLineEdit", "&Copy", "&Kopjo"},
    {"QLineEdit", "&Paste", "&Ngjit"},
    {"QLineEdit", "Delete", "&Fshi"},
    {"QLineEdit", "Select All", "Zgjidh të &gjitha"},
    {"QWidgetTextControl", "&Undo", "&Zhbëj"},
    {"QWidgetTextControl", "&Redo", "&Ribëj"},
    {"QWidgetTextControl", "Cu&t", "&Prit"},
    {"QWidgetTextControl", "&Copy", "&Kopjo"},
    {"QWidgetTextControl", "&Paste", "&Ngjit"},
    {"QWidgetTextControl", "Delete", "&Fshi"},
    {"QWidgetTextControl", "Select All", "Zgjidh të &gjitha"},
    // The file dialog (Qt's own, not the platform's) and its file list.
    {"QFileDialog", "Look in:", "Kërko në:"},
    {"QFileDialog", "Back", "Prapa"},
    {"QFileDialog", "Go back", "Kthehu prapa"},
    {"QFileDialog", "Forward", "Përpara"},
    {"QFileDialog", "Go forward", "Shko përpara"},
    {"QFileDialog", "Parent Directory", "Dosja mëmë"},
    {"QFileDialog", "Go to the parent directory", "Shko te dosja mëmë"},
    {"QFileDialog", "Create New Folder", "Krijo dosje të re"},
    {"QFileDialog", "Create a New Folder", "Krijo një dosje të re"},
    {"QFileDialog", "List View", "Pamje listë"},
    {"QFileDialog", "Change to list view mode", "Kalo te pamja listë"},
    {"QFileDialog", "Detail View", "Pamje me hollësi"},
    {"QFileDialog", "Change to detail view mode", "Kalo te pamja me hollësi"},
    {"QFileDialog", "Sidebar", "Shiriti anësor"},
    {"QFileDialog", "List of places and bookmarks", "Vendet dhe faqerojtësit"},
    {"QFileDialog", "Files", "Skedarët"},
    {"QFileDialog", "Files of type:", "Skedarë të llojit:"},
    {"QFileDialog", "File &name:", "&Emri i skedarit:"},
    {"QFileDialog", "Directory:", "Dosja:"},
    {"QFileDialog", "Directories", "Dosjet"},
    {"QFileDialog", "&Open", "&Hap"},
    {"QFileDialog", "&Save", "&Ruaj"},
    {"QFileDialog", "&Choose", "&Zgjidh"},
    {"QFileDialog", "All Files (*)", "Të gjithë skedarët (*)"},
    {"QFileDialog", "Show ", "Shfaq kolonën "}, // followed by the column's name
    {"QFileDialog", "&Rename", "&Riemërto"},
    {"QFileDialog", "&Delete", "&Fshi"},
    {"QFileDialog", "Show &hidden files", "Shfaq skedarët e &fshehur"},
    {"QFileDialog", "&New Folder", "Dosje e &re"},
    {"QFileDialog", "New Folder", "Dosje e re"},
    {"QFileDialog", "Remove", "Hiq"},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?", "%1 ekziston tashmë.\nDëshironi ta zëvendësoni?"},
    {"QFileSystemModel", "Name", "Emri"},
    {"QFileSystemModel", "Size", "Madhësia"},
    {"QFileSystemModel", "Type", "Lloji"},
    {"QFileSystemModel", "Kind", "Lloji"},
    {"QFileSystemModel", "Date Modified", "Ndryshuar më"},
    {"QFileSystemModel", "Computer", "Kompjuteri"},
    {"QAbstractFileIconProvider", "Drive", "Disku"},
    {"QAbstractFileIconProvider", "Folder", "Dosje"},
    // The print dialog, its printer properties and page setup.
    {"QPrintDialog", "Print", "Printo"},
    {"QPrintDialog", "&Print", "&Printo"},
    {"QPrintDialog", "&Options >>", "&Opsionet >>"},
    {"QPrintDialog", "&Options <<", "&Opsionet <<"},
    {"QPrintDialog", "Print to File (PDF)", "Printo në skedar (PDF)"},
    {"QPrintDialog", "Local file", "Skedar vendor"},
    {"QPrintDialog", "Write PDF file", "Shkruan një skedar PDF"},
    {"QPrintDialog", "All Pages", "Të gjitha faqet"},
    {"QPrintDialog", "Odd Pages", "Faqet tek"},
    {"QPrintDialog", "Even Pages", "Faqet çift"},
    {"QPrintDialog", "Left to Right, Top to Bottom", "Nga e majta në të djathtë, nga lart poshtë"},
    {"QPrintDialog", "Left to Right, Bottom to Top", "Nga e majta në të djathtë, nga poshtë lart"},
    {"QPrintDialog", "Right to Left, Bottom to Top", "Nga e djathta në të majtë, nga poshtë lart"},
    {"QPrintDialog", "Right to Left, Top to Bottom", "Nga e djathta në të majtë, nga lart poshtë"},
    {"QPrintDialog", "Bottom to Top, Left to Right", "Nga poshtë lart, nga e majta në të djathtë"},
    {"QPrintDialog", "Bottom to Top, Right to Left", "Nga poshtë lart, nga e djathta në të majtë"},
    {"QPrintDialog", "Top to Bottom, Left to Right", "Nga lart poshtë, nga e majta në të djathtë"},
    {"QPrintDialog", "Top to Bottom, Right to Left", "Nga lart poshtë, nga e djathta në të majtë"},
    {"QPrintWidget", "Printer", "Printeri"},
    {"QPrintWidget", "&Name:", "&Emri:"},
    {"QPrintWidget", "P&roperties", "&Vetitë"},
    {"QPrintWidget", "Location:", "Vendndodhja:"},
    {"QPrintWidget", "Preview", "Parapamje"},
    {"QPrintWidget", "Type:", "Lloji:"},
    {"QPrintWidget", "Output &file:", "&Skedari i daljes:"},
    {"QPrintSettingsOutput", "Print range", "Faqet që printohen"},
    {"QPrintSettingsOutput", "Print all", "Të gjitha"},
    {"QPrintSettingsOutput", "Pages from", "Faqet nga"},
    {"QPrintSettingsOutput", "to", "deri në"},
    {"QPrintSettingsOutput", "Pages", "Faqet"},
    {"QPrintSettingsOutput",
     "Specify pages or ranges separated by commas. Ranges are specified by two numbers separated by a hyphen. "
     "E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9.",
     "Jepni faqe ose intervale të ndara me presje; një interval është dy numra të ndarë me vizë. "
     "P.sh. 3,5-7,9 printon faqet 3, 5, 6, 7 dhe 9."},
    {"QPrintSettingsOutput", "Current Page", "Faqja aktuale"},
    {"QPrintSettingsOutput", "Selection", "Përzgjedhja"},
    {"QPrintSettingsOutput", "Page Set:", "Faqet:"},
    {"QPrintSettingsOutput", "Output Settings", "Cilësimet e printimit"},
    {"QPrintSettingsOutput", "Copies:", "Kopje:"},
    {"QPrintSettingsOutput", "Collate", "Rendit sipas kopjeve"},
    {"QPrintSettingsOutput", "Reverse", "Në rend të kundërt"},
    {"QPrintSettingsOutput", "Copies", "Kopjet"},
    {"QPrintSettingsOutput", "Color Mode", "Ngjyrat"},
    {"QPrintSettingsOutput", "Color", "Me ngjyra"},
    {"QPrintSettingsOutput", "Grayscale", "Bardh e zi"},
    {"QPrintSettingsOutput", "Double Sided Printing", "Printim në të dy anët"},
    {"QPrintSettingsOutput", "Off", "Jo"},
    {"QPrintSettingsOutput", "Long side binding", "Lidhje në anën e gjatë"},
    {"QPrintSettingsOutput", "Short side binding", "Lidhje në anën e shkurtër"},
    {"QPrintSettingsOutput", "Options", "Opsionet"},
    {"QPrintPropertiesDialog", "Printer Properties", "Vetitë e printerit"},
    {"QPrintPropertiesDialog", "Job Options", "Opsionet e punës"},
    {"QPrintPropertiesWidget", "Page", "Faqja"},
    {"QPrintPropertiesWidget", "Advanced", "Të tjera"},
    {"QPrintPropertiesWidget", "There are conflicts in some options. Please fix them.",
     "Disa opsione nuk pajtohen me njëri-tjetrin. Ndreqini ato."},
    {"QPrintPreviewDialog", "Page Setup", "Faqosja"},
    {"QPageSetupWidget", "Paper", "Letra"},
    {"QPageSetupWidget", "Page size:", "Madhësia e faqes:"},
    {"QPageSetupWidget", "Width:", "Gjerësia:"},
    {"QPageSetupWidget", "Height:", "Lartësia:"},
    {"QPageSetupWidget", "Paper source:", "Burimi i letrës:"},
    {"QPageSetupWidget", "Orientation", "Drejtimi"},
    {"QPageSetupWidget", "Portrait", "Vertikal"},
    {"QPageSetupWidget", "Landscape", "Horizontal"},
    {"QPageSetupWidget", "Reverse landscape", "Horizontal i përmbysur"},
    {"QPageSetupWidget", "Reverse portrait", "Vertikal i përmbysur"},
    {"QPageSetupWidget", "Margins", "Kufijtë"},
    {"QPageSetupWidget", "top margin", "kufiri i sipërm"},
    {"QPageSetupWidget", "left margin", "kufiri i majtë"},
    {"QPageSetupWidget", "right margin", "kufiri i djathtë"},
    {"QPageSetupWidget", "bottom margin", "kufiri i poshtëm"},
    {"QPageSetupWidget", "Page Layout", "Faqosja"},
    {"QPageSetupWidget", "Page order:", "Rendi i faqeve:"},
    {"QPageSetupWidget", "Pages per sheet:", "Faqe për fletë:"},
    {"QPageSetupWidget", "Millimeters (mm)", "Milimetra (mm)"},
    {"QPageSetupWidget", "Inches (in)", "Inç (in)"},
    {"QPageSetupWidget", "Points (pt)", "Pikë (pt)"},
    {"QPageSetupWidget", "Custom", "E përshtatur"},
    {"QCupsJobWidget", "Job", "Puna"},
    {"QCupsJobWidget", "Job Control", "Kontrolli i punës"},
    {"QCupsJobWidget", "Scheduled printing:", "Printimi i planifikuar:"},
    {"QCupsJobWidget", "Billing information:", "Të dhënat e faturimit:"},
    {"QCupsJobWidget", "Job priority:", "Përparësia e punës:"},
    {"QCupsJobWidget", "Banner Pages", "Faqet ndarëse"},
    {"QCupsJobWidget", "Start:", "Në fillim:"},
    {"QCupsJobWidget", "End:", "Në fund:"},
    {"QCupsJobWidget", "Print Immediately", "Printo menjëherë"},
    {"QCupsJobWidget", "Hold Indefinitely", "Mbaje pa afat"},
    {"QCupsJobWidget", "Day (06:00 to 17:59)", "Ditën (06:00 deri 17:59)"},
    {"QCupsJobWidget", "Night (18:00 to 05:59)", "Natën (18:00 deri 05:59)"},
    {"QCupsJobWidget", "Second Shift (16:00 to 23:59)", "Turni i dytë (16:00 deri 23:59)"},
    {"QCupsJobWidget", "Third Shift (00:00 to 07:59)", "Turni i tretë (00:00 deri 07:59)"},
    {"QCupsJobWidget", "Weekend (Saturday to Sunday)", "Fundjavë (e shtunë deri e diel)"},
    {"QCupsJobWidget", "Specific Time", "Në një orë të caktuar"},
    {"QCupsJobWidget", "None", "Asnjë"},
    {"QCupsJobWidget", "Standard", "Standarde"},
    {"QCupsJobWidget", "Unclassified", "E paklasifikuar"},
    {"QCupsJobWidget", "Confidential", "Konfidenciale"},
    {"QCupsJobWidget", "Classified", "E klasifikuar"},
    {"QCupsJobWidget", "Secret", "Sekrete"},
    {"QCupsJobWidget", "Top Secret", "Tepër sekrete"},
    {"QTabBar", "Scroll Left", "Rrëshqit majtas"},
    {"QTabBar", "Scroll Right", "Rrëshqit djathtas"},
};

// Answers from the table in memory, so no translation file has to be loaded or shipped.
class AlbanianTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    // The base class calls itself empty while no translation file is loaded, and installTranslator
    // then returns false without sending the LanguageChange event that makes existing widgets
    // fetch their texts again.
    bool isEmpty() const override { return false; }

    // Scans the table from the top and returns the first row whose context and text both match, so
    // a duplicate further down would have no effect. The disambiguation and the plural count are
    // ignored: ("QPrintDialog", "&Print") gives "&Printo" whatever else is passed.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // strcmp must not be given a null pointer.
        if (!context || !sourceText)
            return {};
        for (const Text &text : texts)
            if (std::strcmp(text.context, context) == 0 && std::strcmp(text.english, sourceText) == 0)
                return QString::fromUtf8(text.albanian);
        // A null string means "not found": Qt then asks the other installed translators and
        // finally falls back to the source text.
        return {}; // Qt keeps its own text
    }
};

// Names language and country outright, so the result does not depend on the system's regional
// settings.
QLocale albanian()
{
    return QLocale(QLocale::Albanian, QLocale::Albania);
}

// The file list's size, type and date cells, which Qt writes in the system's language:
// sizes and dates as Albanian writes them (months by their Albanian names), a file's type
// by its suffix, a folder's as the translator gives it.
class AlbanianFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // One decimal at most, in steps of 1024: 1536 bytes show as one and a half kilobytes, with the
    // decimal sign of the Albanian locale.
    static QString size(qint64 bytes) { return albanian().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat); }
    // Takes the suffix without its dot: "pdf" becomes "Skedar PDF", and a file without a suffix is
    // just "Skedar".
    static QString type(const QString &suffix)
    {
        return suffix.isEmpty() ? QStringLiteral("Skedar") : QStringLiteral("Skedar ") + suffix.toUpper();
    }
    // MMM takes the short month name from the locale, which is why the widths of all twelve months
    // are measured when the columns are fitted.
    static QString date(const QDateTime &time) { return albanian().toString(time, QStringLiteral("d MMM yyyy HH:mm")); }

    // Replaces only the display text of the size, type and date columns. Sorting and file
    // operations keep working on the source model's real values, since the proxy leaves rows and
    // indexes as they are.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        // Names, icons, alignment and other roles pass through unchanged, and so does everything
        // when the source is not a file system model.
        if (role != Qt::DisplayRole || !files || index.column() == 0)
            return QIdentityProxyModel::data(index, role);
        // The file system model understands only its own indexes, so the proxy's index is mapped
        // back before the lookup.
        const QFileInfo info = files->fileInfo(mapToSource(index));
        // The column numbers are QFileSystemModel's: 0 name, 1 size, 2 type, 3 date modified. A
        // folder fails isFile here and in the type test, so its cells come from the base model.
        if (index.column() == 1 && info.isFile())
            return size(info.size());
        if (index.column() == 2 && info.isFile())
            return type(info.suffix());
        // An entry without a valid modification time falls through to the base model's text.
        if (index.column() == 3 && info.lastModified().isValid())
            return date(info.lastModified());
        return QIdentityProxyModel::data(index, role);
    }
};

// Widens the file list's size, type and date columns to their headings and to the longest
// text they can show; the names take the rest.
void fitFileColumns(QFileDialog *dialog)
{
    // "treeView" is the object name Qt gives the detail list inside its own file dialog. A
    // platform dialog has no such child, and there is then nothing to fit.
    auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!tree || !tree->model())
        return;
    QHeaderView *header = tree->header();
    const QFontMetrics metrics = tree->fontMetrics();
    // Room on both sides of a cell's text: the style's focus margin plus one pixel, doubled, and
    // 12 px to spare. A style margin of 3 gives 2 * 4 + 12 = 20 px.
    const int padding = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1) + 12;
    // An empty list yields 0, which leaves the heading alone to decide the column's width.
    auto widest = [&](const QStringList &texts) {
        int width = 0;
        for (const QString &text : texts)
            width = std::max(width, metrics.horizontalAdvance(text) + padding);
        return width;
    };
    QStringList dates;
    // Day 28 exists in every month and has two digits, as does each part of 23:59, so the samples
    // differ only in the month's name.
    for (int month = 1; month <= 12; ++month)
        dates << AlbanianFileList::date(QDateTime(QDate(2026, month, 28), QTime(23, 59)));
    // Indexed by column number; the empty first entry stands for the name column, which is not
    // measured here. The value 1023 is the largest whole number shown before the next unit takes
    // over, hence one sample each for kB, MB, GB and so on upwards. The shift by 30 exceeds 32
    // bits and needs qint64.
    const QStringList contents[] = {
        {},
        {AlbanianFileList::size(1023), AlbanianFileList::size(1023 * 1024), AlbanianFileList::size(qint64(1023) << 20),
         AlbanianFileList::size(qint64(1023) << 30)},
        {AlbanianFileList::type(QStringLiteral("sqlite")), QCoreApplication::translate("QAbstractFileIconProvider", "Folder")},
        dates,
    };
    int others = 0;
    // The bound of 4 keeps the index inside the contents array should the model have more columns;
    // a model with fewer ends the loop earlier.
    for (int column = 1; column < header->count() && column < 4; ++column) {
        // Read through the model, so the heading is measured in the wording that is shown.
        const QString heading = tree->model()->headerData(column, Qt::Horizontal).toString();
        const int width = std::max(widgets::headerTextWidth(header, heading), widest(contents[column]));
        header->resizeSection(column, width);
        others += width;
    }
    // The name column gets what is left but never shrinks: with a 900 px viewport and 420 px for
    // the others it grows to 480 px, while a narrower view leaves it as it was and the list
    // scrolls sideways.
    header->resizeSection(0, std::max(header->sectionSize(0), tree->viewport()->width() - others));
}

// Gives Qt's own dialogs what the translator cannot: every calendar the Albanian locale as
// it is first polished (month and day names come from the locale; only calendars get it,
// so the date fields' "dd.MM.yyyy" and every number format stay as they are) and a
// background of its own in its pop-up; the file dialog's list its Albanian cells, and the
// dialog a size at which its columns show whole.
class DialogPolish : public QObject {
public:
    using QObject::QObject;

    // Installed on the application, so it sees the events of every object; the cheap test of the
    // event type comes before the casts. It returns false throughout, as it only adds to what Qt
    // does and must not swallow an event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends Polish once a widget is fully constructed and before it is first shown, so the
        // changes are in place before anything is painted.
        if (event->type() == QEvent::Polish) {
            if (auto *calendar = qobject_cast<QCalendarWidget *>(watched)) {
                calendar->setLocale(albanian());
                calendar->setAutoFillBackground(true);
                // The date field's pop-up window shows nothing of the window under it.
                if (QWidget *popup = calendar->window(); popup != calendar)
                    popup->setAutoFillBackground(true);
            } else if (auto *dialog = qobject_cast<QFileDialog *>(watched); dialog && !dialog->proxyModel()) {
                // A proxy model set by the dialog's creator is left alone by the test above. The
                // new one has the dialog as parent and is destroyed with it.
                dialog->setProxyModel(new AlbanianFileList(dialog));
            }
        } else if (event->type() == QEvent::Show) {
            auto *dialog = qobject_cast<QFileDialog *>(watched);
            // Marks the first showing. A dialog shown again keeps the size and column widths the
            // user gave it.
            if (dialog && !dialog->property(sizedProperty).toBool()) {
                dialog->setProperty(sizedProperty, true);
                // expandedTo takes the larger value of each dimension: 800 x 700 becomes 960 x
                // 700, and a dialog already larger keeps its size.
                dialog->resize(dialog->size().expandedTo(QSize(960, 600)));
                // Deferred to the event loop because the list's viewport has its final width only
                // after the show and the resize are processed. The dialog as context object drops
                // the call if it is gone by then.
                QTimer::singleShot(0, dialog, [dialog] { fitFileColumns(dialog); });
            }
        }
        return false;
    }

private:
    // Dynamic property kept on each file dialog, so the filter itself needs no list of dialogs to
    // maintain.
    static constexpr const char *sizedProperty = "veltoraFileDialogSized";
};

// Object name by which a later call recognises the installed translator.
const char translatorName[] = "veltoraAlbanianTexts";

} // namespace

// Needs an existing application object, as both the lookup and the ownership go through qApp.
void installAlbanianQtTexts()
{
    // A second call ends here; without it a second filter would handle every event again.
    if (qApp->findChild<QTranslator *>(QString::fromLatin1(translatorName), Qt::FindDirectChildrenOnly))
        return;
    // installTranslator does not take ownership, so the application is made the parent and keeps
    // the translator alive for as long as texts are looked up.
    auto *translator = new AlbanianTranslator(qApp);
    translator->setObjectName(QString::fromLatin1(translatorName));
    QCoreApplication::installTranslator(translator);
    // The filter is a child of the translator, so the two are destroyed together.
    qApp->installEventFilter(new DialogPolish(translator));
}
