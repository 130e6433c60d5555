/*
 * Runs the chosen report on a background worker and shows the result in a window whose inputs
 * decide it. A changed input goes through schedule(), which waits, to runNow(), which raises the
 * generation and calls launch(), or notes a rerun while the worker is busy. launch() copies the
 * inputs, and its result is dropped unless its generation is still the latest. `current` and
 * `shown` then hold the report on screen and the inputs behind it, for the export buttons and the
 * drill-down. Functions handed to the worker read the book through the repository they receive and
 * touch no widget.
 */
#include "ui/reports/report_windows.h"
#include "ui/kit/report_view.h"

// The report browser: one window for every report kind, with its inputs, quick periods,
// favourites and drill-down, and the account activity window it opens.

#include "ui/kit/background_work.h"
#include "ui/kit/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace {

// The texts are UTF-8 and go through fromUtf8(). The picker is the entry in both the list and the
// hidden box, the description its tooltip in the list.
struct KindText {
    const char *picker;
    const char *description;
};

// In ReportKind's order: the row of the list is the kind.
const KindText kinds[] = {
    {"Bilanci provues", "Hapja, lëvizjet dhe mbyllja e çdo llogarie."},
    {"Fitim dhe humbje", "Të ardhurat, shpenzimet dhe rezultati i periudhës."},
    {"Bilanci i gjendjes", "Aktivet, detyrimet dhe kapitali në një datë."},
    {"Pasqyra e klientit", "Faturat dhe shlyerjet për një klient."},
    {"Pasqyra e furnitorit", "Faturat dhe shlyerjet për një furnitor."},
    {"Vjetërsia e arkëtimeve", "Faturat e klientëve të grupuara sipas vonesës."},
    {"Vjetërsia e detyrimeve", "Detyrimet ndaj furnitorëve të grupuara sipas vonesës."},
    {"Krahasimi i periudhave", "Dy periudha me diferencat e të ardhurave dhe shpenzimeve."},
    {"Fletë pune — blerjet", "Faturat e blerjes sipas datës së dokumentit, me TVSH, burimin dhe gjendjen aktuale."},
    {"Fletë pune — shitjet", "Faturat e shitjes sipas datës së dokumentit, me TVSH, burimin dhe gjendjen aktuale."},
    {"Rakordimi i TVSH-së — blerjet", "TVSH e zbritshme sipas shqyrtimeve kundrejt lëvizjeve të llogarive të TVSH-së."},
    {"Rakordimi i TVSH-së — shitjet", "TVSH e shitjeve dhe kthimeve kundrejt lëvizjeve të llogarive të TVSH-së."},
};
// Follows the table's length; applyFavorite() uses it to refuse a stored kind that has no row.
constexpr int kindCount = int(std::size(kinds));

// Favourites already saved are found under this key only, so changing it would leave them behind.
const QString favoritesKey = QStringLiteral("reports/favorites");
// A fixed format, independent of the language, so that a date saved with a favourite can be read
// back under any locale.
const QString isoDay = QStringLiteral("yyyy-MM-dd");

// A typed date emits a change per section and a favourite sets up to five inputs: the
// changes wait this long for the next one, so that one run reads the book.
constexpr int runDelayMs = 200;

// Holds the one source of today's date. It is returned by reference so that setReportToday() can
// replace it, and a static inside the function is ready whenever it is first called.
ReportToday &todayFunction()
{
    static ReportToday current = &QDate::currentDate;
    return current;
}

QDate today()
{
    // The first brackets fetch the stored function, the second call it.
    return todayFunction()();
}

// The statement and aging kinds choose a party, the VAT kinds an extra account.
bool choosesParty(int kind)
{
    // The numbers are rows of the table above, counted from 0: 3 to 6 are the two statements and
    // the two aging reports, 10 and 11 the VAT reconciliations. A kind inserted in the middle
    // would shift them here, in refillParties() and in showInputs().
    return (kind >= 3 && kind <= 6) || kind == 10 || kind == 11;
}

// Keeps the report list as high as its rows of buttons at its width, so that however the
// window is sized no row of them is cut.
class WholeRows : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The cast is unchecked, so this filter may be installed on a QListWidget only.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            fit(static_cast<QListWidget *>(watched));
        // The event is only observed; the list still handles it and lays out its items.
        return false;
    }

    // With a width of 1200, no frame, cells of 282 by 48 and spacing 4, the 12 kinds get 1200 /
    // 282 = 4 columns and (12 + 3) / 4 = 3 rows, hence a height of 3 * 48 + 8 = 152.
    static void fit(QListWidget *list)
    {
        const QSize cell = list->gridSize();
        const int frame = 2 * list->frameWidth();
        // At least one column even when the list is narrower than a cell, and no division by zero
        // when no grid size is set.
        const int columns = std::max(1, (list->width() - frame) / std::max(1, cell.width()));
        const int rows = (list->count() + columns - 1) / columns;
        const int height = rows * cell.height() + frame + 2 * list->spacing();
        // Setting the height sends another resize event, which leads back here; the comparison
        // ends that circle.
        if (list->height() != height)
            list->setFixedHeight(height);
    }
};

QJsonArray readFavorites()
{
    // A missing or unreadable setting gives a document that is no array, and so an empty list of
    // favourites.
    const QJsonDocument stored = QJsonDocument::fromJson(QSettings().value(favoritesKey).toByteArray());
    return stored.isArray() ? stored.array() : QJsonArray();
}

void writeFavorites(const QJsonArray &favorites)
{
    QSettings().setValue(favoritesKey, QJsonDocument(favorites).toJson(QJsonDocument::Compact));
}

// The account activity window of the browser: no note line, no company heading; its rows
// open their invoice, never a further account.
void showActivity(InvoiceRepository &repository, const Report &report, QWidget *parent)
{
    QDialog dialog(parent);
    reportview::dialogShell(&dialog);
    dialog.setWindowTitle(report.title);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(widgets::wrappedLabel(report.title, "title"));
    layout->addWidget(reportview::label(report.subtitle));
    QTableWidget *table = reportview::reportTable();
    layout->addWidget(table, 1);
    reportview::render(report, table);
    reportview::controls(layout, &dialog, report);
    // Capturing by reference works because exec() below keeps this function, and with it the
    // report, alive until the window closes.
    QObject::connect(table, &QTableWidget::cellDoubleClicked, &dialog, [&](int row, int) {
        // The row is checked before it is used as an index; a row without an invoice does nothing.
        if (row < 0 || row >= int(report.rows.size()) || report.rows[std::size_t(row)].invoiceId.isEmpty())
            return;
        widgets::guard(&dialog, QStringLiteral("Raporti"), [&] {
            const CompanyProfile profile = repository.companyProfile();
            showInvoicePrint(repository.load(report.rows[std::size_t(row)].invoiceId), profile, &dialog);
        });
    });
    dialog.exec();
}

// The inputs a run used: the drill-down follows the report shown, not inputs changed since.
struct RunInputs {
    int kind = 0;
    QDate from;
    QDate to;
    QDate previousFrom;
    QDate previousTo;
};

// The constructor builds the window and starts the first run, run() shows it. The widgets belong
// to the dialog, so the plain pointers are never deleted here. The repository is only referred to
// and must outlive the browser.
class ReportBrowser {
public:
    ReportBrowser(InvoiceRepository &repository, QWidget *parent);
    void run();

private:
    int kind() const;
    void kindChanged();
    void refillParties();
    void showInputs();
    void schedule();
    void runNow();
    void launch();
    void showEmpty(const QString &message);
    void applyQuickPeriod();
    void refillFavorites();
    void saveFavorite();
    void removeFavorite();
    void applyFavorite(int entry);
    void drillDown(int row, int column);

    InvoiceRepository &repository;
    QDialog dialog;
    BackgroundWork *work = nullptr;
    int generation = 0; // moves with every run asked for: an older run's report is not shown
    bool rerun = false; // a run was asked for while the worker was busy
    // The report on screen. The export buttons keep the address of this member, so a new report is
    // assigned to it.
    Report current;
    // Set together with `current`. After showEmpty() it still holds the older inputs, but then
    // there is no row left to open with them.
    RunInputs shown;
    // In the order of the favourites box, whose entry 0 is a heading: entry n is favorites[n - 1].
    QJsonArray favorites;
    QComboBox *kindBox = nullptr;
    QListWidget *directory = nullptr;
    QLabel *fromLabel = nullptr;
    QDateEdit *from = nullptr;
    QDateEdit *to = nullptr;
    QComboBox *party = nullptr;
    QComboBox *quick = nullptr;
    QLabel *compareLabel = nullptr;
    QDateEdit *previousFrom = nullptr;
    QDateEdit *previousTo = nullptr;
    QComboBox *favoriteBox = nullptr;
    QLabel *title = nullptr;
    QLabel *subtitle = nullptr;
    QTableWidget *table = nullptr;
    QLabel *note = nullptr;
};

// The widgets get their starting values before the signals are connected, so filling them starts
// no run. The favourites and parties are filled last, with their signals blocked, and one run
// follows.
ReportBrowser::ReportBrowser(InvoiceRepository &store, QWidget *parent)
    : repository(store), dialog(parent)
{
    reportview::dialogShell(&dialog);
    dialog.setWindowTitle(QStringLiteral("Veltora - Raportet"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(16);
    layout->addWidget(widgets::wrappedLabel(QStringLiteral("Raportet"), "title"));
    layout->addWidget(widgets::wrappedLabel(
        QStringLiteral("Pasqyrat, vjetërsia e faturave dhe gjendja kontabël nga libri i madh."), "muted"));

    const QDate day = today();
    const QDate month(day.year(), day.month(), 1);
    auto *inputs = new QHBoxLayout;
    kindBox = new QComboBox;
    kindBox->setObjectName(QStringLiteral("reportKind"));
    for (const KindText &text : kinds)
        kindBox->addItem(QString::fromUtf8(text.picker));
    kindBox->setVisible(false); // the list below is the choice; the box follows it
    inputs->addWidget(kindBox);
    fromLabel = widgets::label(QStringLiteral("Nga"), "muted");
    inputs->addWidget(fromLabel);
    from = widgets::dateInput(QDate(day.year(), 1, 1), "reportFrom");
    inputs->addWidget(from);
    inputs->addWidget(widgets::label(QStringLiteral("Deri më"), "muted"));
    to = widgets::dateInput(day, "reportTo");
    inputs->addWidget(to);
    party = new QComboBox;
    party->setObjectName(QStringLiteral("reportParty"));
    widgets::boundedChoice(party, 24);
    inputs->addWidget(party, 1);
    layout->addLayout(inputs);

    directory = new QListWidget;
    directory->setObjectName(QStringLiteral("reportDirectory"));
    for (const KindText &text : kinds) {
        auto *item = new QListWidgetItem(QString::fromUtf8(text.picker), directory);
        item->setToolTip(widgets::plainTip(QString::fromUtf8(text.description)));
    }
    // Left to right with wrapping makes the list a grid of buttons that WholeRows can count by
    // rows.
    directory->setFlow(QListView::LeftToRight);
    directory->setWrapping(true);
    directory->setResizeMode(QListView::Adjust);
    directory->setGridSize(QSize(282, 48));
    directory->setSpacing(4);
    // No scroll bar is needed, as WholeRows makes the list as high as its rows; with one, the
    // width available to the columns would change.
    directory->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is the filter's parent and deletes it.
    directory->installEventFilter(new WholeRows(directory));
    directory->setStyleSheet(QStringLiteral(
        "QListWidget {background:transparent;border:none;} QListWidget::item {background:white;border:1px solid "
        "#ccd7e3;border-radius:5px;padding:8px;} QListWidget::item:selected {background:#dfecfa;color:#203954;"
        "border-color:#3975b6;}"));
    // Matches the box, which starts on its first entry.
    directory->setCurrentRow(0);
    layout->addWidget(directory);

    auto *periods = new QHBoxLayout;
    quick = new QComboBox;
    quick->setObjectName(QStringLiteral("reportPeriod"));
    // The position is the meaning: applyQuickPeriod() switches on it and a favourite stores it, so
    // a new period belongs at the end.
    quick->addItems({QStringLiteral("Data të zgjedhura"), QStringLiteral("Muaji aktual"), QStringLiteral("Muaji i kaluar"),
                     QStringLiteral("Viti aktual")});
    periods->addWidget(quick);
    compareLabel = widgets::label(QStringLiteral("Krahaso me"), "muted");
    periods->addWidget(compareLabel);
    // The day before the first of this month ends the previous one, so the comparison starts out
    // as the whole previous month.
    previousFrom = widgets::dateInput(month.addMonths(-1), "reportPreviousFrom");
    previousTo = widgets::dateInput(month.addDays(-1), "reportPreviousTo");
    periods->addWidget(previousFrom);
    periods->addWidget(previousTo);
    favoriteBox = new QComboBox;
    favoriteBox->setObjectName(QStringLiteral("reportFavorites"));
    periods->addWidget(favoriteBox, 1);
    QPushButton *save = widgets::button(QStringLiteral("Ruaj të preferuarin…"), "saveReportFavorite");
    QPushButton *remove = widgets::button(QStringLiteral("Hiq të preferuarin"), "removeReportFavorite");
    periods->addWidget(save);
    periods->addWidget(remove);
    layout->addLayout(periods);

    title = widgets::wrappedLabel(QString(), "sectionTitle");
    subtitle = widgets::wrappedLabel(QString(), "muted");
    layout->addWidget(title);
    layout->addWidget(subtitle);
    work = new BackgroundWork(repository, &dialog);
    layout->addWidget(work->bar());
    table = reportview::reportTable();
    widgets::keepRows(table, 3);
    layout->addWidget(table, 1);
    note = reportview::label(QString());
    layout->addWidget(note);
    reportview::controls(layout, &dialog, current);
    // Enter in a date field ends its editing; it must not press a button as well.
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        button->setAutoDefault(false);

    // The flag is read and cleared in one step. launch() takes the inputs as they are now, so any
    // number of changes during one run cost one further run.
    QObject::connect(work, &BackgroundWork::ended, &dialog, [this] {
        if (std::exchange(rerun, false))
            launch();
    });
    // The list sets the box and kindChanged() sets the list. Setting an index that is already
    // current emits nothing, which ends the circle.
    QObject::connect(directory, &QListWidget::currentRowChanged, &dialog, [this](int row) {
        if (row >= 0)
            kindBox->setCurrentIndex(row);
    });
    QObject::connect(kindBox, &QComboBox::currentIndexChanged, &dialog, [this] { kindChanged(); });
    QObject::connect(party, &QComboBox::currentIndexChanged, &dialog, [this] { schedule(); });
    for (QDateEdit *date : {from, to, previousFrom, previousTo})
        QObject::connect(date, &QDateEdit::dateChanged, &dialog, [this] { schedule(); });
    // Scheduled here as well, because a period whose dates are already in the fields changes none
    // of them.
    QObject::connect(quick, &QComboBox::currentIndexChanged, &dialog, [this] {
        applyQuickPeriod();
        schedule();
    });
    // editingFinished comes from the user alone. With dateChanged the dates set by
    // applyQuickPeriod() would at once put the period back to chosen dates.
    for (QDateEdit *date : {from, to})
        QObject::connect(date, &QDateEdit::editingFinished, &dialog, [this] { quick->setCurrentIndex(0); });
    QObject::connect(save, &QPushButton::clicked, &dialog,
                     [this] { widgets::guard(&dialog, QStringLiteral("Raporti i preferuar"), [this] { saveFavorite(); }); });
    QObject::connect(remove, &QPushButton::clicked, &dialog,
                     [this] { widgets::guard(&dialog, QStringLiteral("Raporti i preferuar"), [this] { removeFavorite(); }); });
    // activated is emitted for the user's choice only, so refilling the box applies nothing, and
    // choosing the same favourite again applies it again.
    QObject::connect(favoriteBox, &QComboBox::activated, &dialog, [this](int entry) { applyFavorite(entry); });
    QObject::connect(table, &QTableWidget::cellDoubleClicked, &dialog,
                     [this](int row, int column) { drillDown(row, column); });

    // The report is chosen first; leaving a date field would also reset the quick period.
    directory->setFocus();
    favorites = readFavorites();
    refillFavorites();
    // An exception from here leaves the constructor and reaches the caller of showReports(); later
    // changes of kind catch it in kindChanged().
    refillParties();
    showInputs();
    runNow();
}

void ReportBrowser::run()
{
    // Blocks until the window is closed. The work is stopped after that and before the browser
    // goes away, since its callbacks reach the members through `this`.
    dialog.exec();
    work->stop();
}

int ReportBrowser::kind() const
{
    return kindBox->currentIndex();
}

void ReportBrowser::kindChanged()
{
    // Needed when the box was changed by a favourite rather than by the list.
    directory->setCurrentRow(kind());
    showInputs();
    try {
        refillParties();
    } catch (const std::exception &error) {
        // The parties could not be read, so the reason takes the place of the report and no run is
        // scheduled.
        showEmpty(QString::fromUtf8(error.what()));
        return;
    }
    schedule();
}

// The party kinds offer the parties of their direction; the VAT kinds an extra account.
void ReportBrowser::refillParties()
{
    // Clearing and filling the box would otherwise report a changed party and schedule a run;
    // kindChanged() schedules its own.
    const QSignalBlocker blocker(party);
    party->clear();
    const int chosen = kind();
    if (chosen >= 3 && chosen <= 6) {
        // Only the aging kinds offer all parties, as an entry with an empty key. A statement is
        // for one party, so its list starts with the first one found.
        if (chosen >= 5)
            party->addItem(QStringLiteral("Të gjitha palët"), QString());
        // The odd kinds 3 and 5 are the customers' reports, the even kinds 4 and 6 the suppliers'.
        const InvoiceDirection direction = chosen % 2 == 1 ? InvoiceDirection::Sale : InvoiceDirection::Purchase;
        for (const ReportParty &entry : reportParties(repository, direction))
            party->addItem(entry.label, entry.key);
    } else if (chosen == 10 || chosen == 11) {
        // The entry with an empty code adds no account, so it is the choice until another is made.
        party->addItem(QStringLiteral("Llogaritë automatike të TVSH-së"), QString());
        // VAT on purchases is looked for among the asset accounts, VAT on sales among the
        // liabilities.
        const QString type = chosen == 10 ? QStringLiteral("Asset") : QStringLiteral("Liability");
        for (const Account &account : repository.accounts())
            if (account.type == type)
                party->addItem(QStringLiteral("Shto llogarinë: ") + account.code + u' ' + account.name, account.code);
    }
}

void ReportBrowser::showInputs()
{
    const int chosen = kind();
    const bool comparison = chosen == 7;
    compareLabel->setVisible(comparison);
    previousFrom->setVisible(comparison);
    previousTo->setVisible(comparison);
    // The balance sheet and the aging kinds describe a single day, so only the end date shows. The
    // hidden start date keeps its value and is still passed to the run.
    const bool fromShown = chosen != 2 && chosen != 5 && chosen != 6;
    fromLabel->setVisible(fromShown);
    from->setVisible(fromShown);
    party->setVisible(choosesParty(chosen));
}

void ReportBrowser::schedule()
{
    work->schedule(runDelayMs, [this] { runNow(); }); // restarted: the last change of a burst runs
}

// The report reads the whole book on the worker; a change made meanwhile runs once more
// when it is back, and only the last run asked for is shown.
void ReportBrowser::runNow()
{
    // A run asked for directly takes the place of one still waiting for its delay, which would
    // otherwise read the book a second time.
    work->unschedule();
    showInputs();
    // Raised even while the worker is busy: that is what makes the report it is working on
    // outdated.
    ++generation;
    if (work->running())
        rerun = true;
    else
        launch();
}

// Called only when the worker is free: by runNow() after its check, and when earlier work has
// ended.
void ReportBrowser::launch()
{
    // The inputs are copied here, on the window's side, because the worker must not read widgets.
    // The same copy becomes `shown` if the report is accepted.
    const RunInputs inputs{kind(), from->date(), to->date(), previousFrom->date(), previousTo->date()};
    // For the other kinds the box is hidden and its choice is not passed on.
    const QString chosen = choosesParty(inputs.kind) ? party->currentData().toString() : QString();
    // Compared with the generation once the report is back. A change made meanwhile has raised it
    // from, say, 4 to 5, and run 4 is then dropped.
    const int run = generation;
    work->start(
        QStringLiteral("Po përgatitet raporti…"), {},
        [inputs, chosen](InvoiceRepository &store) {
            // The comparison has a function of its own because it takes two periods; the rest
            // share one that takes the kind.
            Report report = inputs.kind == int(ReportKind::PeriodComparison)
                                ? periodComparisonReport(store, inputs.from, inputs.to, inputs.previousFrom,
                                                         inputs.previousTo)
                                : accountingReport(store, ReportKind(inputs.kind), inputs.from, inputs.to, chosen);
            reportview::addHeading(report, store.companyProfile());
            return report;
        },
        [this, inputs, run](Report report) {
            if (run != generation)
                return;
            // Moved first and rendered from the member afterwards, since `report` is empty from
            // here on.
            current = std::move(report);
            shown = inputs;
            reportview::render(current, table);
            title->setText(current.title);
            subtitle->setText(current.subtitle);
            note->setText(current.note);
            // A report without a title counts as nothing to export.
            const bool exportable = !current.title.isEmpty();
            for (const char *name : {"saveReportPdf", "exportReportCsv", "printReport"})
                dialog.findChild<QPushButton *>(QString::fromUtf8(name))->setEnabled(exportable);
        },
        [this, run](const std::exception &error) {
            // The failure of an outdated run is dropped just like its report, so it cannot cover a
            // newer one.
            if (run == generation)
                showEmpty(QString::fromUtf8(error.what()));
        });
}

// No report: the reason in the title line, the export buttons off.
void ReportBrowser::showEmpty(const QString &message)
{
    // A run still waiting would replace the message as soon as its delay was over.
    work->unschedule();
    ++generation; // a run still on the worker is not shown over this
    // Otherwise the end of the running work would launch the run that was noted before the
    // message.
    rerun = false;
    current = Report();
    reportview::render(current, table);
    title->setText(message);
    subtitle->clear();
    note->clear();
    for (const char *name : {"saveReportPdf", "exportReportCsv", "printReport"})
        dialog.findChild<QPushButton *>(QString::fromUtf8(name))->setEnabled(false);
}

// With today in the middle of March, 1 gives the whole of March, 2 the whole of February, and 3
// the first of January up to today. Entry 0 leaves the dates as they are.
void ReportBrowser::applyQuickPeriod()
{
    const QDate day = today();
    const QDate month(day.year(), day.month(), 1);
    switch (quick->currentIndex()) {
    case 1:
        from->setDate(month);
        // The day before the first of the next month, which is right for months of any length and
        // across the end of the year.
        to->setDate(month.addMonths(1).addDays(-1));
        break;
    case 2:
        from->setDate(month.addMonths(-1));
        to->setDate(month.addDays(-1));
        break;
    case 3:
        from->setDate(QDate(day.year(), 1, 1));
        to->setDate(day);
        break;
    default:
        break;
    }
}

void ReportBrowser::refillFavorites()
{
    const QSignalBlocker blocker(favoriteBox);
    favoriteBox->clear();
    // The heading takes entry 0, which applyFavorite() and removeFavorite() ignore.
    favoriteBox->addItem(QStringLiteral("Raportet e preferuara"));
    for (const QJsonValue &favorite : favorites)
        favoriteBox->addItem(favorite.toObject().value(QStringLiteral("name")).toString());
    favoriteBox->setCurrentIndex(0);
}

// Stores the inputs as they stand, hidden ones included. Names are not compared, so two favourites
// may share one and are told apart by their position.
void ReportBrowser::saveFavorite()
{
    bool accepted = false;
    const QString name = QInputDialog::getText(&dialog, QStringLiteral("Raporti i preferuar"), QStringLiteral("Emri"),
                                               QLineEdit::Normal, QString(), &accepted)
                             .trimmed();
    // A name of spaces only is trimmed to nothing and saves nothing, as cancelling does.
    if (!accepted || name.isEmpty())
        return;
    favorites.append(QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("kind"), kind()},
        {QStringLiteral("from"), from->date().toString(isoDay)},
        {QStringLiteral("to"), to->date().toString(isoDay)},
        {QStringLiteral("previousFrom"), previousFrom->date().toString(isoDay)},
        {QStringLiteral("previousTo"), previousTo->date().toString(isoDay)},
        {QStringLiteral("party"), party->currentData().toString()},
        {QStringLiteral("period"), quick->currentIndex()},
    });
    writeFavorites(favorites);
    refillFavorites();
}

void ReportBrowser::removeFavorite()
{
    const int entry = favoriteBox->currentIndex();
    if (entry <= 0 || entry > favorites.size())
        return;
    // Entry 1 of the box is the favourite at index 0. The report on screen stays as it is; only
    // the box goes back to its heading.
    favorites.removeAt(entry - 1);
    writeFavorites(favorites);
    refillFavorites();
}

// The order counts: the kind comes first because changing it refills the party box, then the
// stored dates, then the period that may replace them, and the party last, once its list is there.
void ReportBrowser::applyFavorite(int entry)
{
    if (entry <= 0 || entry > favorites.size())
        return;
    const QJsonObject favorite = favorites.at(entry - 1).toObject();
    // The settings are outside input: a kind the list does not have changes nothing.
    const QJsonValue storedKind = favorite.value(QStringLiteral("kind"));
    // A favourite without a kind opens the first report. A kind that is no number becomes -1 and
    // is refused below.
    const int chosen = storedKind.isUndefined() ? 0 : storedKind.toInt(-1);
    if (chosen < 0 || chosen >= kindCount)
        return;
    kindBox->setCurrentIndex(chosen);
    const std::pair<const char *, QDateEdit *> dates[] = {
        {"from", from}, {"to", to}, {"previousFrom", previousFrom}, {"previousTo", previousTo}};
    for (const auto &[key, edit] : dates) {
        const QDate date = QDate::fromString(favorite.value(QLatin1String(key)).toString(), isoDay);
        // A missing or unreadable date leaves that field unchanged.
        if (date.isValid())
            edit->setDate(date);
    }
    // Going through 0 makes the next line a real change even if the same period was already
    // chosen. The period is then worked out from today: a current month saved in March gives
    // April's dates in April. With a stored period of 0 the stored dates stay.
    quick->setCurrentIndex(0);
    quick->setCurrentIndex(favorite.value(QStringLiteral("period")).toInt());
    const QString storedParty = favorite.value(QStringLiteral("party")).toString();
    const int match = party->findData(storedParty, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Without a match the index is -1 and the box shows no choice, so no other party stands in for
    // the stored one.
    party->setCurrentIndex(match);
    // The setters above have already scheduled a run; showEmpty() cancels it, so the message
    // stays. An empty stored party is normal for kinds that choose none.
    if (match < 0 && !storedParty.isEmpty())
        showEmpty(QStringLiteral("Pala e ruajtur nuk gjendet në këtë kompani."));
    else
        schedule();
}

void ReportBrowser::drillDown(int row, int column)
{
    if (row < 0 || row >= int(current.rows.size()))
        return;
    // A copy, because a run that ends while the invoice window is open replaces `current` and its
    // rows.
    const ReportRow link = current.rows[std::size_t(row)];
    widgets::guard(&dialog, QStringLiteral("Raporti"), [&] {
        if (!link.invoiceId.isEmpty()) {
            const CompanyProfile profile = repository.companyProfile();
            showInvoicePrint(repository.load(link.invoiceId), profile, &dialog);
        } else if (!link.account.isEmpty()) {
            // The balance sheet has no start date of its own and its From field is hidden, so the
            // account's activity begins at a fixed early day instead.
            QDate start = shown.kind == int(ReportKind::BalanceSheet) ? QDate(1900, 1, 1) : shown.from;
            QDate end = shown.to;
            // The comparison's first-period amounts open the first period.
            if (shown.kind == int(ReportKind::PeriodComparison) && column == 2) {
                start = shown.previousFrom;
                end = shown.previousTo;
            }
            // Copied into the worker's function, which may still run after this method has
            // returned.
            const QString account = link.account;
            work->start(
                QStringLiteral("Po përgatiten veprimet e llogarisë ") + account + QStringLiteral("…"), {},
                [account, start, end](InvoiceRepository &store) {
                    return accountActivityReport(store, account, start, end);
                },
                [this](const Report &activity) { showActivity(repository, activity, &dialog); },
                [this](const std::exception &error) { widgets::warn(&dialog, QStringLiteral("Raporti"), error); });
        }
    });
}

} // namespace

// Returns the function it replaces, so that a caller can put it back later. An empty replacement
// restores the system's date. A browser already open uses the new source the next time it asks for
// today.
ReportToday setReportToday(ReportToday replacement)
{
    ReportToday previous = todayFunction();
    todayFunction() = replacement ? std::move(replacement) : ReportToday(&QDate::currentDate);
    return previous;
}

void showReports(InvoiceRepository &repository, QWidget *parent)
{
    // The browser lives on the stack for exactly as long as its window is open.
    ReportBrowser browser(repository, parent);
    browser.run();
}
