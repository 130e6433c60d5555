/*
 * Reviews the books up to a chosen date, then closes that period or lifts the existing boundary,
 * in one modal window. refresh() reads the boundary, the history and the review on a worker;
 * showRefreshed() puts them into the widgets and into `closed`, `version` and `last`, from which
 * applyRules() and the two write actions work. A changed date or account makes the review stale
 * and withdraws the acknowledgement, so closing needs another refresh. close() writes on the
 * worker and reopen() on the window's thread, and both refresh after success. A failure of the
 * first refresh ends the window and is rethrown by run().
 */
#include "ui/company/period_dialog.h"

#include "ui/kit/background_work.h"
#include "ui/kit/report_view.h"
#include "ui/reports/report_windows.h"
#include "ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString failureTitle = QStringLiteral("Periudhat");

QString day(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// The shared read-only table with the first column taking the spare width.
QTableWidget *table(const QStringList &headers, const char *name)
{
    QTableWidget *widget = widgets::table(headers, name, 40);
    // All columns are made adjustable first, and then column 0 is changed, because the call
    // without an index would overwrite a mode set for one column.
    widget->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    widget->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    return widget;
}

// One direction's line of the stored VAT snapshot.
QString vatLine(const QString &caption, const QJsonObject &side)
{
    QStringList scope;
    // An absent or non-array scope gives an empty array, so the account list is then simply blank.
    for (const QJsonValue &account : side.value(QStringLiteral("scope")).toArray())
        scope << account.toString();
    const auto count = [&side](const char *key) {
        // JSON numbers arrive as doubles; the cast prints 3 and not a decimal form. A missing key
        // counts as 0. The amounts are stored as strings and shown unchanged, without passing
        // through a double.
        return QString::number(qint64(side.value(QLatin1String(key)).toDouble()));
    };
    return caption + QStringLiteral(": e pritshme ") + side.value(QStringLiteral("expected")).toString()
           + QStringLiteral(", në libër ") + side.value(QStringLiteral("actual")).toString()
           + QStringLiteral(", diferenca ") + side.value(QStringLiteral("difference")).toString()
           + QStringLiteral(" ALL. Llogaritë: ") + scope.join(QStringLiteral(", ")) + QStringLiteral(". Pa shqyrtim: ")
           + count("missing") + QStringLiteral("; jashtë faturave: ") + count("unexplained")
           + QStringLiteral("; diferenca rreshtash: ") + count("rows") + QStringLiteral("; diferenca llogarish: ")
           + count("accounts") + u'.';
}

// What the VAT snapshot stored in a review says, in the user's words.
QString vatSummary(const QString &reviewJson)
{
    // Text that is empty or not a JSON object gives an empty object, and that is read as a
    // reopening, which has no review of its own.
    const QJsonObject review = QJsonDocument::fromJson(reviewJson.toUtf8()).object();
    if (review.isEmpty())
        return QStringLiteral("Rihapje: nuk është kontroll i ri mbylljeje.");
    const QJsonObject vat = review.value(QStringLiteral("vat")).toObject();
    // A review with other content but no "vat" object comes from a closing made without the VAT
    // comparison, so it gets its own sentence instead of a row of zeros.
    if (vat.isEmpty())
        return QStringLiteral("Kontroll historik: rakordimi i TVSH-së nuk ishte përfshirë në këtë mbyllje.");
    // Stored as an ISO date: "2026-03-31" is shown as 31.03.2026. An unreadable date leaves a
    // blank, and the rest of the summary still appears.
    const QDate through = QDate::fromString(vat.value(QStringLiteral("through")).toString(), Qt::ISODate);
    return QStringLiteral("TVSH sipas datës së kontabilizimit, nga fillimi i librave deri më ")
           + (through.isValid() ? day(through) : QString())
           + QStringLiteral(". Jo deklaratë TVSH-je; shumat e pritshme përjashtojnë shqyrtimet e panjohura.\n")
           + vatLine(QStringLiteral("Blerje"), vat.value(QStringLiteral("purchase")).toObject()) + u'\n'
           + vatLine(QStringLiteral("Shitje"), vat.value(QStringLiteral("sales")).toObject());
}

// What a refresh read on the worker, in its order, and how far it came: a failure keeps
// what the steps before it read, as the window shows it.
struct Refreshed {
    // The order carries meaning, because showRefreshed() compares with >=. If reviewPeriod()
    // throws, the stage is History: boundary and history are shown, the review is not.
    enum Stage { Nothing, Closed, History, Reviewed };
    Stage reached = Nothing;
    QDate closed;
    std::vector<PeriodEvent> events;
    PeriodReview review;
    // Null when all three reads succeeded; otherwise the exception that stopped the one after
    // `reached`.
    std::exception_ptr failure;
};

// Holds the widgets and the result of the latest refresh. Like the worker's callbacks, the signal
// handlers capture `this`, so the object has to outlive the dialog's event loop; run() stops the
// worker before returning.
class PeriodWindow {
public:
    PeriodWindow(InvoiceRepository &repository, QWidget *parent);
    // The first refresh, then the window; what the first refresh throws leaves here.
    void run();

private:
    QComboBox *vatAccounts(const char *name, const QString &type, const std::vector<Account> &chart);
    static QStringList extraAccounts(const QComboBox *box);
    void applyRules();
    void invalidate();
    void refresh();
    void showRefreshed(const Refreshed &read);
    void refused(const std::exception &error);
    void close();
    void reopen();
    void openReconciliation(InvoiceDirection direction, QPushButton *button);
    void showStoredVat(int row);

    InvoiceRepository &repository;
    QDialog dialog;
    BackgroundWork *work = nullptr;
    bool first = true;             // the first refresh has not ended yet
    // Carries the first refresh's exception out of the event loop, for run() to throw to its
    // caller.
    std::exception_ptr firstFailure;
    // True after a refresh has ended in full; an input change or the start of the next refresh
    // clears it.
    bool fresh = false;
    // True while a refresh is under way, after one has failed, and when the review counts entries
    // under "unsealed".
    bool blocked = false;
    // The last closed day; an invalid date means that the books are open.
    QDate closed;
    // Sequence of the last event listed in the history, handed to the store when the books are
    // reopened.
    qint64 version = 0;
    // The review that close() submits, together with the cutoff it was made for.
    PeriodReview last;
    QLabel *status = nullptr;
    QDateEdit *cutoff = nullptr;
    QComboBox *purchaseAccount = nullptr;
    QComboBox *salesAccount = nullptr;
    QTableWidget *checks = nullptr;
    QLabel *summary = nullptr;
    QTableWidget *history = nullptr;
    QCheckBox *acknowledge = nullptr;
    QLineEdit *reason = nullptr;
    QPushButton *reviewButton = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *reopenButton = nullptr;
};

PeriodWindow::PeriodWindow(InvoiceRepository &store, QWidget *parent)
    : repository(store), dialog(parent)
{
    // Read before any widget is built, so a store failure leaves the constructor before a window
    // exists.
    const std::vector<Account> chart = repository.accounts();

    dialog.setObjectName(QStringLiteral("periodClosingDialog"));
    dialog.setWindowTitle(QStringLiteral("Veltora — Mbyllja e periudhave"));
    dialog.resize(950, 780);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(12);
    layout->addWidget(widgets::wrappedLabel(QStringLiteral("Mbyllja e periudhave"), "title"));
    status = widgets::wrappedLabel(QString(), "periodStatus");
    layout->addWidget(status);
    work = new BackgroundWork(repository, &dialog);
    layout->addWidget(work->bar());

    // The review scrolls, between the status and the acknowledgement.
    const int scrollAt = layout->count();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(widgets::wrappedLabel(
        QStringLiteral("Mbyllja bllokon regjistrimet kontabël dhe lëvizjet e stokut deri në datën e zgjedhur, përfshirë atë ditë. Draftet, dokumentet mbështetëse dhe rakordimi mbeten të përdorshëm. Data e faturës është aktualisht edhe data e kontabilizimit; faturat e vonuara mund të kërkojnë rihapje."),
        "muted"));

    auto *dateRow = new QHBoxLayout;
    dateRow->addWidget(widgets::wrappedLabel(QStringLiteral("Mbyll deri më"), "muted"));
    const QDate today = QDate::currentDate();
    // Yesterday is offered, so on 10.04 the field starts at 09.04. The current day can be chosen,
    // a later one cannot.
    cutoff = widgets::dateInput(today.addDays(-1), "periodCutoff");
    cutoff->setMinimumWidth(150);
    cutoff->setMaximumDate(today);
    dateRow->addWidget(cutoff);
    reviewButton = widgets::plainButton(QStringLiteral("Rifresko kontrollet"), "reviewPeriod");
    dateRow->addWidget(reviewButton);
    dateRow->addStretch();
    column->addLayout(dateRow);

    auto *accountRow = new QHBoxLayout;
    accountRow->addWidget(widgets::wrappedLabel(QStringLiteral("TVSH blerje"), "muted"));
    // Purchases offer accounts of type Asset and sales those of type Liability, so the two lists
    // have no account in common.
    purchaseAccount = vatAccounts("periodPurchaseVatAccount", QStringLiteral("Asset"), chart);
    accountRow->addWidget(purchaseAccount, 1);
    accountRow->addWidget(widgets::wrappedLabel(QStringLiteral("TVSH shitje"), "muted"));
    salesAccount = vatAccounts("periodSalesVatAccount", QStringLiteral("Liability"), chart);
    accountRow->addWidget(salesAccount, 1);
    column->addLayout(accountRow);

    checks = table({QStringLiteral("Kontrolli"), QStringLiteral("Për shqyrtim")}, "periodChecks");
    checks->verticalHeader()->setDefaultSectionSize(32);
    checks->setMinimumHeight(180);
    checks->setMaximumHeight(220);
    checks->setColumnWidth(1, 120);
    column->addWidget(checks, 1);
    summary = widgets::wrappedLabel(QString(), "periodVatSummary");
    column->addWidget(summary);

    auto *reportRow = new QHBoxLayout;
    QPushButton *purchaseReport = widgets::plainButton(QStringLiteral("Hap rakordimin — blerje"), "periodPurchaseVatReport");
    QPushButton *salesReport = widgets::plainButton(QStringLiteral("Hap rakordimin — shitje"), "periodSalesVatReport");
    reportRow->addWidget(purchaseReport);
    reportRow->addWidget(salesReport);
    reportRow->addStretch();
    column->addLayout(reportRow);

    column->addWidget(widgets::wrappedLabel(
        QStringLiteral("Numrat janë kategori çështjesh që mund të mbivendosen; mos i mblidhni. Draftet numërohen te kontrolli i përgjithshëm. Fusha përfshin llogaritë 1400/2200, hartimet historike të faturave dhe llogaritë shtesë të zgjedhura. Importet e pazgjidhura, llogaritë tatimore jashtë kësaj fushe dhe periudhat / deklaratat tatimore kërkojnë shqyrtim veçmas. Vetëm regjistrimet e papërfunduara bllokojnë mbylljen automatikisht."),
        "muted"));
    column->addWidget(widgets::wrappedLabel(
        QStringLiteral("Ky instalim është me një përdorues. Kushdo me qasje në këta libra mund t'i rihapë me arsye; historia ruhet. Rihapja heq të gjithë kufirin aktual."),
        "muted"));
    column->addWidget(widgets::wrappedLabel(
        QStringLiteral("Historiku — hapni një rresht me dy klikime për të parë TVSH-në e ruajtur."), "muted"));
    history = table({QStringLiteral("Veprimi / afati"), QStringLiteral("Koha"), QStringLiteral("Arsyeja")},
                    "periodHistory");
    // Undoes the stretch that table() gave the first column, because here the reason in the last
    // column needs the room.
    history->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    history->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    history->setColumnWidth(1, 155);
    widgets::keepRows(history, 2);
    column->addWidget(history, 1);
    layout->insertWidget(scrollAt, widgets::downScroll(content, checks->minimumHeight()), 1);

    acknowledge = new QCheckBox(QStringLiteral("Shqyrtova kontrollet, çështjet e hapura dhe detyrimet jashtë Veltora."));
    acknowledge->setObjectName(QStringLiteral("acknowledgePeriodReview"));
    layout->addWidget(acknowledge);
    reason = new QLineEdit;
    reason->setObjectName(QStringLiteral("periodReason"));
    reason->setMaxLength(1000);
    reason->setPlaceholderText(QStringLiteral("Arsyeja e mbylljes ose rihapjes (e detyrueshme)"));
    layout->addWidget(reason);

    auto *buttons = new QHBoxLayout;
    closeButton = widgets::plainButton(QStringLiteral("Mbyll periudhën"), "confirmPeriodClose");
    reopenButton = widgets::plainButton(QStringLiteral("Rihap të gjitha periudhat e mbyllura…"), "reopenPeriod");
    QPushButton *done = widgets::plainButton(QStringLiteral("Mbyll"), "closePeriodDialog");
    buttons->addWidget(closeButton);
    buttons->addWidget(reopenButton);
    buttons->addStretch();
    buttons->addWidget(done);
    layout->addLayout(buttons);
    widgets::keepLayoutHeight(&dialog);

    // Connected once the inputs hold their first values, which change nothing.
    QObject::connect(reviewButton, &QPushButton::clicked, &dialog, [this] { refresh(); });
    QObject::connect(cutoff, &QDateEdit::dateChanged, &dialog, [this] { invalidate(); });
    // An extra account changes what the VAT comparison covers, so it makes the review stale just
    // as a new date does.
    for (QComboBox *box : {purchaseAccount, salesAccount})
        QObject::connect(box, &QComboBox::currentIndexChanged, &dialog, [this] { invalidate(); });
    QObject::connect(purchaseReport, &QPushButton::clicked, &dialog,
                     [this, purchaseReport] { openReconciliation(InvoiceDirection::Purchase, purchaseReport); });
    QObject::connect(salesReport, &QPushButton::clicked, &dialog,
                     [this, salesReport] { openReconciliation(InvoiceDirection::Sale, salesReport); });
    QObject::connect(history, &QTableWidget::cellDoubleClicked, &dialog, [this](int row, int) { showStoredVat(row); });
    QObject::connect(acknowledge, &QCheckBox::toggled, &dialog, [this] { applyRules(); });
    QObject::connect(reason, &QLineEdit::textChanged, &dialog, [this] { applyRules(); });
    QObject::connect(closeButton, &QPushButton::clicked, &dialog,
                     [this] { widgets::guard(&dialog, failureTitle, [this] { close(); }); });
    // Needed here because reopen() writes directly in the handler: a refusal by the store is
    // thrown on this thread and has to be caught before it enters the event loop.
    QObject::connect(reopenButton, &QPushButton::clicked, &dialog,
                     [this] { widgets::guard(&dialog, failureTitle, [this] { reopen(); }); });
    QObject::connect(done, &QPushButton::clicked, &dialog, &QDialog::reject);
    // With nothing read yet, `fresh` is false and `closed` is invalid, so both write buttons start
    // disabled.
    applyRules();
}

void PeriodWindow::run()
{
    // Starts the worker and returns; the result is handled once exec() below runs the event loop.
    refresh();
    dialog.exec();
    // After this no callback can reach a window that is about to be destroyed. It also comes
    // before `firstFailure` is looked at, so nothing changes it later.
    work->stop();
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

// The automatic accounts first (no extra account), then one choice per account of the type.
QComboBox *PeriodWindow::vatAccounts(const char *name, const QString &type, const std::vector<Account> &chart)
{
    // Has no parent yet; the row layout that the constructor puts it into gives it one.
    auto *box = new QComboBox;
    box->setObjectName(QString::fromUtf8(name));
    widgets::boundedChoice(box, 18);
    // The empty data marks the choice without an extra account, and extraAccounts() turns it into
    // an empty list.
    box->addItem(QStringLiteral("Vetëm llogaritë automatike"), QString());
    for (const Account &account : chart)
        if (account.type == type)
            box->addItem(QStringLiteral("Shto ") + account.code + u' ' + account.name, account.code);
    return box;
}

QStringList PeriodWindow::extraAccounts(const QComboBox *box)
{
    // The code is taken from the entry's data, not its caption. An entry for account 1400 gives
    // {"1400"}, the first entry gives {}.
    const QString code = box->currentData().toString();
    return code.isEmpty() ? QStringList() : QStringList{code};
}

// The window only decides which buttons may be pressed; the store checks everything again.
void PeriodWindow::applyRules()
{
    // A reason of nothing but spaces counts as none.
    const bool reasoned = !reason->text().trimmed().isEmpty();
    // Closing must move the boundary forward: with the books closed through 31.03, a cutoff of
    // 31.03 keeps the button disabled and 01.04 allows it. With no boundary yet, the date sets no
    // condition.
    closeButton->setEnabled(fresh && !blocked && acknowledge->isChecked() && reasoned
                            && (!closed.isValid() || closed < cutoff->date()));
    // Reopening depends on a boundary and a reason, not on a fresh review, because it lifts the
    // boundary whatever the checks say.
    reopenButton->setEnabled(closed.isValid() && reasoned);
}

void PeriodWindow::invalidate()
{
    // Cleared before the box is unticked, since unticking fires applyRules() at once and that has
    // to see the stale state.
    fresh = false;
    acknowledge->setChecked(false);
    summary->setText(QStringLiteral("Datat ose llogaritë ndryshuan. Rifreskoni kontrollet para mbylljes."));
    applyRules();
}

// One review per refresh, read on the worker; a failure leaves the review stale and
// closing blocked.
void PeriodWindow::refresh()
{
    if (work->running())
        return;
    // Both flags are set before the work starts, so a refresh that fails or is stopped leaves
    // closing disabled without further handling.
    fresh = false;
    blocked = true;
    applyRules();
    checks->setRowCount(0);
    summary->setText(QStringLiteral("Po kontrollohen lëvizjet e TVSH-së…"));
    // An acknowledgement covers the figures that were on screen, so new figures need a new one.
    acknowledge->setChecked(false);

    // The inputs are copied here because the worker must not read widgets.
    const QDate through = cutoff->date();
    const QStringList purchase = extraAccounts(purchaseAccount);
    const QStringList sales = extraAccounts(salesAccount);
    work->start(
        QStringLiteral("Po kontrollohen librat deri më ") + day(through) + QStringLiteral("…"), {reviewButton},
        [through, purchase, sales](InvoiceRepository &store) {
            Refreshed read;
            try {
                read.closed = store.closedThrough();
                // Moves up after the read above has returned, so `reached` names data that is
                // really there.
                read.reached = Refreshed::Closed;
                read.events = store.periodHistory();
                read.reached = Refreshed::History;
                read.review = store.reviewPeriod(through, purchase, sales);
                read.reached = Refreshed::Reviewed;
            } catch (...) {
                // Stored, not passed on: an exception leaving this function would take the
                // boundary and history already read with it.
                read.failure = std::current_exception();
            }
            return read;
        },
        [this](const Refreshed &read) { showRefreshed(read); }, [this](const std::exception &error) { refused(error); });
}

void PeriodWindow::showRefreshed(const Refreshed &read)
{
    if (read.reached >= Refreshed::Closed) {
        // Updated even if a later read failed, so the status line and the reopen rule follow the
        // boundary that the store reported.
        closed = read.closed;
        status->setText(closed.isValid() ? QStringLiteral("Librat janë mbyllur deri më ") + day(closed)
                                         : QStringLiteral("Librat janë të hapur. Nuk ka kufi mbylljeje."));
        // Old history goes together with the old boundary. If the history could not be read, the
        // table stays empty instead of showing events from before.
        history->setRowCount(0);
        version = 0;
    }
    if (read.reached >= Refreshed::History) {
        history->setRowCount(int(read.events.size()));
        for (int row = 0; row < int(read.events.size()); ++row) {
            const PeriodEvent &event = read.events[std::size_t(row)];
            // Overwritten on each pass, so the last listed event remains: sequences 1, 2, 3 leave
            // 3, and an empty history leaves 0.
            version = event.sequence;
            const QString stored = vatSummary(event.reviewJson);
            // An action other than "close" is labelled as a reopening. The time is converted to
            // the user's local zone.
            const QString texts[] = {
                (event.action == QLatin1String("close") ? QStringLiteral("Mbyllje / ") : QStringLiteral("Rihapje / "))
                    + day(event.cutoff),
                event.createdAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                event.reason,
            };
            for (int column = 0; column < 3; ++column) {
                auto *item = new QTableWidgetItem(texts[column]);
                // The raw review travels with the row, so a double click can show it in full
                // without asking the store again.
                item->setData(Qt::UserRole, event.reviewJson);
                item->setToolTip(widgets::plainTip(texts[column] + u'\n' + stored));
                history->setItem(row, column, item);
            }
        }
    }
    // Thrown after the partial results are on screen and before `last` and `fresh` change, so a
    // failed refresh cannot enable closing.
    if (read.failure)
        std::rethrow_exception(read.failure);

    last = read.review;
    summary->setText(vatSummary(last.json));

    checks->setRowCount(0);
    // Lifted here and set again by the loop if needed, so the outcome depends on this review
    // alone.
    blocked = false;
    checks->setRowCount(int(last.checks.size()));
    for (int row = 0; row < int(last.checks.size()); ++row) {
        const PeriodCheck &check = last.checks[std::size_t(row)];
        checks->setItem(row, 0, new QTableWidgetItem(check.title));
        checks->setItem(row, 1, new QTableWidgetItem(QString::number(check.count)));
        // One kind of check blocks: "unsealed" with a count of 2 disables closing, while another
        // check with a count of 5 leaves the decision to the user's acknowledgement.
        if (check.code == QLatin1String("unsealed") && check.count > 0)
            blocked = true;
    }
    // Set last, when table, summary and `blocked` all come from the new review; applyRules() then
    // judges the complete state.
    fresh = true;
    first = false;
    applyRules();
}

// The first refresh's failure closes the window for its caller to report; later ones are shown.
void PeriodWindow::refused(const std::exception &error)
{
    // Reads the flag and clears it in one step, so the closing path is taken once at most.
    if (std::exchange(first, false)) {
        // current_exception() gives a result only while an exception is being handled, so this
        // function has to be called from inside a catch block.
        firstFailure = std::current_exception();
        dialog.reject();
        return;
    }
    widgets::warn(&dialog, failureTitle, error);
}

void PeriodWindow::close()
{
    if (work->running())
        return;
    // The store receives the review that was shown, and its cutoff decides how far the books
    // close; the date field is not read again.
    const PeriodReview review = last;
    const QString typed = reason->text();
    const bool acknowledged = acknowledge->isChecked();
    // The write runs on the worker's connection, in its own transaction.
    work->start(
        QStringLiteral("Po mbyllet periudha deri më ") + day(review.cutoff) + QStringLiteral("…"), {closeButton},
        [review, typed, acknowledged](InvoiceRepository &store) { store.closePeriod(review, typed, acknowledged); },
        [this] {
            // refresh() returns at once while work is running, so this relies on the worker being
            // idle again by now. After a failed closing, reason and acknowledgement stay in place
            // for another attempt.
            reason->clear();
            refresh();
        },
        [this](const std::exception &error) { widgets::warn(&dialog, failureTitle, error); });
}

void PeriodWindow::reopen()
{
    if (work->running())
        return;
    QMessageBox question(QMessageBox::Question, QStringLiteral("Rihapja e librave"),
                         QStringLiteral("Rihapja heq të gjithë kufirin e mbylljes. Arsyeja ruhet në histori. Vazhdoni?"),
                         QMessageBox::Yes | QMessageBox::No, &dialog);
    question.setTextFormat(Qt::PlainText);
    // Pressing Enter answers No. Dismissing the question with Escape is not a Yes either, so the
    // boundary stays.
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes)
        return;
    // Runs on the window's thread and tells the store which history the user was looking at. If it
    // throws, the two lines below are skipped and the typed reason is kept.
    repository.reopenPeriod(version, reason->text());
    reason->clear();
    refresh();
}

void PeriodWindow::openReconciliation(InvoiceDirection direction, QPushButton *button)
{
    // The same extra account that the review used for this direction, so report and review cover
    // the same choice.
    const QComboBox *box = direction == InvoiceDirection::Purchase ? purchaseAccount : salesAccount;
    // Captured once for both the report and its window, so the two agree even if the date field
    // changes while the report is prepared.
    const QDate through = cutoff->date();
    const QStringList accounts = extraAccounts(box);
    work->start(
        QStringLiteral("Po përgatitet rakordimi i TVSH-së…"), {button},
        [direction, through, accounts](InvoiceRepository &store) {
            return vatReconciliationReport(store, direction, through, accounts);
        },
        [this, through](const Report &report) {
            // The report comes ready from the worker; the window opens here, with the repository
            // that belongs to this thread.
            showVatReconciliation(repository, report, through, &dialog);
            // Whatever was done there, the books may have moved under the review.
            invalidate();
        },
        [this](const std::exception &error) { widgets::warn(&dialog, failureTitle, error); });
}

void PeriodWindow::showStoredVat(int row)
{
    // Column 0 serves for the whole row, as the stored review sits in each of its cells. The local
    // name hides the member `first`.
    const QTableWidgetItem *first = history->item(row, 0);
    if (!first)
        return;
    widgets::warn(&dialog, QStringLiteral("TVSH në kontrollin e ruajtur"),
                  vatSummary(first->data(Qt::UserRole).toString()), QMessageBox::Information);
}

} // namespace

void showPeriodClosing(InvoiceRepository &repository, QWidget *parent)
{
    PeriodWindow window(repository, parent);
    window.run();
}
