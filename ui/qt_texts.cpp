#include "ui/qt_texts.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QEvent>
#include <QLocale>
#include <QTranslator>
#include <cstring>

namespace {

struct Text {
    const char *context;
    const char *english;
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
};

class AlbanianTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (!context || !sourceText)
            return {};
        for (const Text &text : texts)
            if (std::strcmp(text.context, context) == 0 && std::strcmp(text.english, sourceText) == 0)
                return QString::fromUtf8(text.albanian);
        return {}; // Qt keeps its own text
    }
};

// Gives every calendar the Albanian locale as it is first polished: month and day names
// come from the locale, not from a translator. Only calendars get it, so the date fields'
// "dd.MM.yyyy" and every number format stay as they are.
class CalendarLocale : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish)
            if (auto *calendar = qobject_cast<QCalendarWidget *>(watched))
                calendar->setLocale(QLocale(QLocale::Albanian, QLocale::Albania));
        return false;
    }
};

const char translatorName[] = "veltoraAlbanianTexts";

} // namespace

void installAlbanianQtTexts()
{
    if (qApp->findChild<QTranslator *>(QString::fromLatin1(translatorName), Qt::FindDirectChildrenOnly))
        return;
    auto *translator = new AlbanianTranslator(qApp);
    translator->setObjectName(QString::fromLatin1(translatorName));
    QCoreApplication::installTranslator(translator);
    qApp->installEventFilter(new CalendarLocale(translator));
}
