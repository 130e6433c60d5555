/*
 * Shows a modal planner of what is due: open invoices and open dates of recurring plans for a
 * chosen period and direction, with a coloured calendar and the list of plans. showDuePlanner
 * builds one Planner, start() sets the filters and fills the window, and run() blocks until it
 * closes. Filter changes and finished actions lead back to rebuild(), which reads the repository
 * again and refills the rows, the calendar and the plans. The actions find their target through
 * the row key: a key present in planDates is a plan date, any other is an invoice id. Plans are
 * edited in a form that works on its own copy and closes only after a successful save.
 */
#include "ui/money/workspace.h"

// The due planner with its calendar, the recurring plan editor and the history of handled
// plan dates.

#include "accounting/invoice.h"
#include "store/money.h"
#include "ui/money/workspace_kit.h"
#include "ui/money/payment_dialog.h"
#include "ui/kit/rows_model.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

using namespace workspace;

// Display text only; row keys use the ISO form instead. An invalid date gives an empty string.
QString day(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// Makes party names comparable: outer spaces go, inner runs of whitespace become one space, and
// case is folded. "  Alfa   SHPK " and "alfa shpk" both become "alfa shpk".
QString folded(const QString &name)
{
    return name.simplified().toCaseFolded();
}

// Edits a plan, new or existing, in a modal form. `plan` is a copy taken by value, so cancelling
// leaves the caller's record as it was; fields without an input here, such as the id, go back to
// the store unchanged.
void editSchedule(InvoiceRepository &repository, RecurringSchedule plan, QWidget *parent)
{
    // The form lives on the stack and owns the widgets placed in its layout, so the raw pointers
    // below stay valid until this function returns.
    QDialog form(parent);
    form.setObjectName(QStringLiteral("recurringSchedule"));
    form.setWindowTitle(QStringLiteral("Plan i përsëritur"));
    form.resize(610, 690);
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(label(QStringLiteral("Planifikoni faturat dhe arkëtimet"), "sectionTitle"));

    auto *fields = new QFormLayout;
    auto *kind = new QComboBox;
    kind->addItems({QStringLiteral("Pagesë e pritur"), QStringLiteral("Arkëtim i pritur")});
    // Index 1 means a receipt and 0 a payment; the save handler and the default split account read
    // the index the same way, so the order of the items matters.
    kind->setCurrentIndex(plan.receipt ? 1 : 0);
    auto *party = new QComboBox;
    party->setObjectName(QStringLiteral("scheduleParty"));
    party->setEditable(true);
    widgets::boundedChoice(party, 30);
    for (const Supplier &known : repository.suppliers(QString(), plan.receipt))
        party->addItem(known.name);
    // Set after the items are added, because the first item put into an empty combo box becomes
    // the current one. As the box is editable, a party that is not among the suggestions still
    // shows.
    party->setCurrentText(plan.party);
    auto *account = new QComboBox;
    widgets::boundedChoice(account, 30);
    accountItems(account, repository, plan.account);
    auto *amountEdit = new QLineEdit(amountText(plan.amount));
    amountEdit->setObjectName(QStringLiteral("scheduleAmount"));
    widgets::numberInput(amountEdit, {2, amountLimit});
    QDateEdit *first = dateEdit(plan.firstDate);
    auto *months = new QSpinBox;
    months->setRange(1, 120);
    months->setValue(plan.months);
    auto *hasEnd = new QCheckBox(QStringLiteral("Ka datë përfundimi"));
    hasEnd->setChecked(plan.endDate.isValid());
    // The editor needs some valid date even when the plan has no end, so it offers one year after
    // the first date: 10.03.2025 gives 10.03.2026. That date is saved only if the box is ticked.
    QDateEdit *end = dateEdit(plan.endDate.isValid() ? plan.endDate : plan.firstDate.addYears(1));
    end->setEnabled(hasEnd->isChecked());
    auto *method = new QLineEdit(plan.method);
    auto *note = new QLineEdit(plan.note);
    auto *estimated = new QCheckBox(QStringLiteral("Shuma është vlerësim"));
    estimated->setChecked(plan.estimated);
    auto *active = new QCheckBox(QStringLiteral("Plan aktiv"));
    active->setChecked(plan.active);
    fields->addRow(QStringLiteral("Lloji"), kind);
    fields->addRow(QStringLiteral("Pala"), party);
    fields->addRow(QStringLiteral("Llogaria"), account);
    fields->addRow(QStringLiteral("Shuma / ALL"), amountEdit);
    fields->addRow(QStringLiteral("Data e parë"), first);
    fields->addRow(QStringLiteral("Çdo sa muaj"), months);
    fields->addRow(hasEnd, end);
    fields->addRow(QStringLiteral("Mënyra e pagesës"), method);
    fields->addRow(QStringLiteral("Shënimi"), note);
    fields->addRow(estimated);
    fields->addRow(active);
    layout->addLayout(fields);

    QTableWidget *splits = table(
        {QStringLiteral("Kodi i llogarisë (opsional)"), QStringLiteral("Përshkrimi"), QStringLiteral("Shuma / ALL")},
        "");
    splits->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    splits->setMaximumHeight(150);
    // The view does not take ownership of a delegate, so the table is given as its parent to have
    // it deleted along with the table.
    splits->setItemDelegateForColumn(2, new AmountDelegate(splits));
    widgets::keepRows(splits, 2);
    widgets::keepColumns(splits);
    for (const ExpenseAllocation &split : plan.allocations)
        row(splits, {split.account, split.description, amountText(split.amount)}, QString());
    layout->addWidget(splits);
    auto *splitButtons = new QHBoxLayout;
    QPushButton *addSplit = button(QStringLiteral("+ Ndarje opsionale"), "");
    QPushButton *removeSplit = button(QStringLiteral("Hiq ndarjen"), "");
    splitButtons->addWidget(addSplit);
    splitButtons->addWidget(removeSplit);
    splitButtons->addStretch(1);
    layout->addLayout(splitButtons);
    layout->addWidget(
        label(QStringLiteral("Plani krijon kujtesa. Faturën dhe pagesën i regjistroni kur ndodhin."), "muted"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    widgets::keepLayoutHeight(&form);

    QObject::connect(hasEnd, &QCheckBox::toggled, end, &QWidget::setEnabled);
    // The starting account code follows the kind selected at the moment of the click: 4000 for a
    // receipt, 6000 for a payment. Changing the kind later leaves rows already added as they are.
    QObject::connect(addSplit, &QPushButton::clicked, &form, [=] {
        row(splits,
            {kind->currentIndex() == 1 ? QStringLiteral("4000") : QStringLiteral("6000"), QString(),
             QStringLiteral("0.00")},
            QString());
    });
    QObject::connect(removeSplit, &QPushButton::clicked, &form, [=] {
        // currentRow() is -1 when no cell is current, and then nothing is removed.
        if (splits->currentRow() >= 0)
            splits->removeRow(splits->currentRow());
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &form, &QDialog::reject);
    // Capturing locals by reference works because form.exec() below runs the handler before this
    // function returns. accept() comes last: an exception from an amount or from saveSchedule
    // skips it, so the form stays open with what was typed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &form, [&] {
        act(&form, [&] {
            // Every attempt fills the plan again from all the fields.
            plan.party = party->currentText();
            plan.account = account->currentData().toString();
            plan.amount = amount(amountEdit, false);
            plan.receipt = kind->currentIndex() == 1;
            plan.firstDate = first->date();
            // An invalid date stands for a plan without an end, the same convention that sets the
            // check box when the form opens.
            plan.endDate = hasEnd->isChecked() ? end->date() : QDate();
            plan.months = months->value();
            plan.method = method->text();
            plan.note = note->text();
            plan.estimated = estimated->isChecked();
            plan.active = active->isChecked();
            // `plan` outlives a refused save, so the splits of the previous attempt have to go
            // first. Without this, two splits saved at the second attempt would arrive as four.
            plan.allocations.clear();
            for (int at = 0; at < splits->rowCount(); ++at) {
                // A table cell without an item yields a null pointer; it is read as empty text.
                auto cell = [&](int column) {
                    const QTableWidgetItem *item = splits->item(at, column);
                    return item ? item->text() : QString();
                };
                plan.allocations.push_back(
                    {cell(0).trimmed(), cell(1), cellAmount(cell(2), QStringLiteral("Shumë e pavlefshme në ndarje."))});
            }
            repository.saveSchedule(plan);
            form.accept();
        });
    });
    form.exec();
}

// Lists the plan dates already handled, either linked to an invoice or skipped. The names are
// gathered into maps first, so filling the table needs no store read per row.
void showHistory(const InvoiceRepository &repository, QWidget *parent)
{
    const std::vector<RecurringSchedule> plans = repository.schedules();
    const std::vector<ScheduleResolution> handled = repository.scheduleHistory();
    QHash<QString, QString> parties, numbers;
    for (const RecurringSchedule &plan : plans)
        parties.insert(plan.id, plan.party);
    // The invoice list is read only if at least one date is linked; a history of nothing but
    // skipped dates does without it.
    bool linked = false;
    for (const ScheduleResolution &resolution : handled)
        linked = linked || !resolution.invoiceId.isEmpty();
    // One read of the invoice list names every linked invoice.
    if (linked)
        for (const DraftSummary &invoice : repository.list())
            numbers.insert(invoice.id, invoice.number);

    QDialog window(parent);
    window.setWindowTitle(QStringLiteral("Historiku i planeve"));
    window.resize(800, 500);
    auto *layout = new QVBoxLayout(&window);
    QTableWidget *rows = table(
        {QStringLiteral("Data"), QStringLiteral("Pala"), QStringLiteral("Veprimi"), QStringLiteral("Fatura")}, "");
    for (const ScheduleResolution &resolution : handled) {
        const bool isLinked = !resolution.invoiceId.isEmpty();
        // A link to an invoice that the list does not contain ends the whole call. The throw comes
        // before exec(), so no partly filled window appears.
        if (isLinked && !numbers.contains(resolution.invoiceId))
            throw std::runtime_error("Fatura nuk u gjet.");
        // An empty invoice id is what marks a date as skipped; skipSelected() passes exactly that
        // to the store. A plan id missing from `parties` leaves the party cell empty.
        row(rows,
            {day(resolution.date), parties.value(resolution.scheduleId),
             isLinked ? QStringLiteral("Lidhur") : QStringLiteral("Kaluar"),
             isLinked ? numbers.value(resolution.invoiceId) : QString()},
            resolution.invoiceId);
    }
    widgets::keepRows(rows, 3);
    widgets::keepColumns(rows);
    layout->addWidget(rows);
    window.exec();
}

// One row of the due list: an open invoice or an open plan date.
struct DueRow {
    // An invoice id, or "schedule/<plan id>/<ISO date>" for a plan date. Only the second form is
    // also a key of planDates, which is how the actions tell the two apart.
    QString key;
    // In the order of the list's headers: due date, party, number or plan, kind, amount.
    QStringList cells;
};

// One run of the planner window.
class Planner {
public:
    // Builds the window but reads no due rows; the list stays empty until start() has run. Both
    // `repository` and `openInvoice` are kept as references and must outlive the planner.
    Planner(InvoiceRepository &repository, QWidget *parent, const std::function<void(const QString &)> &openInvoice);

    // Call once before run(). A negative `direction` shows both directions, 1 receipts only, any
    // other value payments only; `overdue` takes precedence over it.
    void start(int direction, bool overdue);
    void run() { dialog.exec(); }

private:
    void applyPreset(int index);
    void rebuild();
    QString dueKey() const;
    void openSelected();
    void paySelected();
    void editSelectedPlan();
    void newPlan();
    void skipSelected();
    void linkSelected();

    InvoiceRepository &repository;
    const std::function<void(const QString &)> &openInvoice;
    QDialog dialog;
    QComboBox *preset = nullptr;
    QDateEdit *from = nullptr;
    QDateEdit *to = nullptr;
    QComboBox *direction = nullptr;
    QLabel *summary = nullptr;
    QCalendarWidget *calendar = nullptr;
    QTableView *dueView = nullptr;
    RowsModel *dueModel = nullptr;
    // The due model reads its rows straight from this vector, so it is replaced only inside the
    // model's reset().
    std::vector<DueRow> dueRows;
    QTableWidget *plans = nullptr;
    QLabel *note = nullptr;
    // The plan dates among the rows shown, by row key. rebuild() clears and refills it, so an
    // iterator into it must not be used after a rebuild.
    std::map<QString, ScheduleOccurrence> planDates;
    // While set, a change of a filter does not rebuild: the handler that changes several
    // rebuilds once at its end.
    bool holding = false;
};

// rebuild() puts this text back on each run, since a failed read replaces it with the error
// message.
const QString noteText =
    QStringLiteral("Arkëtimet janë të pritshme. Planet dhe vlerësimet shfaqen veçmas nga faturat e kontabilizuara.");

// The signals are connected at the end, after the filters have their first values, so setting
// those up triggers no rebuild on a half-built window.
Planner::Planner(InvoiceRepository &repository, QWidget *parent,
                 const std::function<void(const QString &)> &openInvoice)
    : repository(repository), openInvoice(openInvoice), dialog(parent)
{
    dialog.setObjectName(QStringLiteral("duePlanner"));
    dialog.setWindowTitle(QStringLiteral("Veltora — Afatet dhe kalendari"));
    dialog.resize(1200, 850);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(label(QStringLiteral("Afatet dhe kalendari"), "title"));

    auto *filters = new QHBoxLayout;
    preset = new QComboBox;
    preset->addItems({QStringLiteral("Këtë muaj"), QStringLiteral("Me vonesë"), QStringLiteral("Këtë javë"),
                      QStringLiteral("Periudhë e zgjedhur")});
    const QDate today = QDate::currentDate();
    const QDate monthStart(today.year(), today.month(), 1);
    from = dateEdit(monthStart);
    // The last day of the month, found as the day before the first of the next one: 01.02.2024
    // plus a month is 01.03.2024, less a day is 29.02.2024.
    to = dateEdit(monthStart.addMonths(1).addDays(-1));
    direction = new QComboBox;
    direction->addItems(
        {QStringLiteral("Pagesa dhe arkëtime"), QStringLiteral("Vetëm pagesa"), QStringLiteral("Vetëm arkëtime")});
    QPushButton *addPlan = button(QStringLiteral("+ Plan i përsëritur"), "newRecurringSchedule");
    filters->addWidget(preset);
    filters->addWidget(from);
    filters->addWidget(to);
    filters->addWidget(direction);
    filters->addStretch(1);
    filters->addWidget(addPlan);
    layout->addLayout(filters);

    summary = label(QString(), "sectionTitle");
    layout->addWidget(summary);

    auto *split = new QSplitter(Qt::Horizontal);
    calendar = new QCalendarWidget;
    calendar->setLocale(QLocale(QStringLiteral("sq_AL")));
    calendar->setMaximumWidth(360);
    split->addWidget(calendar);
    const QStringList headers = {QStringLiteral("Afati"), QStringLiteral("Pala"), QStringLiteral("Fatura / Plani"),
                                 QStringLiteral("Lloji"), QStringLiteral("Mbetur / ALL")};
    // Every open invoice of the book may be listed: a model paints only the rows shown.
    dueModel = new RowsModel(
        headers, [this] { return int(dueRows.size()); },
        [this](int at, int column) { return dueRows[std::size_t(at)].cells.value(column); }, &dialog);
    dueModel->alignRight({4});
    dueView = new QTableView;
    dueView->setObjectName(QStringLiteral("dueRows"));
    widgets::styleTable(dueView, 38);
    dueView->setModel(dueModel);
    split->addWidget(dueView);
    layout->addWidget(split, 1);

    auto *actions = new QHBoxLayout;
    QPushButton *open = button(QStringLiteral("Hap faturën"), "");
    QPushButton *pay = button(QStringLiteral("Regjistro pagesën / arkëtimin"), "");
    QPushButton *edit = button(QStringLiteral("Ndrysho planin"), "");
    QPushButton *skip = button(QStringLiteral("Kalo këtë datë"), "");
    QPushButton *link = button(QStringLiteral("Lidh me faturë…"), "");
    for (QPushButton *action : {open, pay, edit, skip, link})
        actions->addWidget(action);
    actions->addStretch(1);
    layout->addLayout(actions);

    plans = table({QStringLiteral("Pala"), QStringLiteral("Llogaria"), QStringLiteral("Data e parë"),
                   QStringLiteral("Çdo muaj"), QStringLiteral("Shuma / ALL"), QStringLiteral("Gjendja")},
                  "scheduleRows");
    widgets::keepRows(plans, 2);
    // The height cap is raised to the table's minimum height where that exceeds 170, so the two
    // limits cannot contradict each other.
    plans->setMaximumHeight(std::max(170, plans->minimumHeight()));
    layout->addWidget(plans);
    QPushButton *history = button(QStringLiteral("Historiku i planeve…"), "");
    layout->addWidget(history, 0, Qt::AlignLeft);
    note = label(noteText, "muted");
    layout->addWidget(note);
    widgets::keepLayoutHeight(&dialog);

    // applyPreset() can change both dates, and each change would rebuild by itself; the hold
    // leaves a single rebuild at the end. The earlier value of `holding` is restored rather than
    // cleared, so when start() or a calendar click changes the preset under its own hold, the hold
    // survives and rebuild() here returns at once.
    QObject::connect(preset, &QComboBox::currentIndexChanged, &dialog, [this](int index) {
        const bool outer = !holding;
        holding = true;
        applyPreset(index);
        holding = !outer;
        rebuild();
    });
    QObject::connect(from, &QDateEdit::dateChanged, &dialog, [this] { rebuild(); });
    QObject::connect(to, &QDateEdit::dateChanged, &dialog, [this] { rebuild(); });
    QObject::connect(direction, &QComboBox::currentIndexChanged, &dialog, [this] { rebuild(); });
    // A click narrows the period to that one day. Preset 3 is the freely chosen period, for which
    // applyPreset() leaves the dates alone, so the dates set here stand. Three filters may change,
    // but the list is rebuilt once.
    QObject::connect(calendar, &QCalendarWidget::clicked, &dialog, [this](const QDate &date) {
        holding = true;
        preset->setCurrentIndex(3);
        from->setDate(date);
        to->setDate(date);
        holding = false;
        rebuild();
    });
    QObject::connect(open, &QPushButton::clicked, &dialog, [this] { openSelected(); });
    QObject::connect(pay, &QPushButton::clicked, &dialog, [this] { act(&dialog, [this] { paySelected(); }); });
    QObject::connect(edit, &QPushButton::clicked, &dialog, [this] { act(&dialog, [this] { editSelectedPlan(); }); });
    QObject::connect(addPlan, &QPushButton::clicked, &dialog, [this] { act(&dialog, [this] { newPlan(); }); });
    QObject::connect(skip, &QPushButton::clicked, &dialog, [this] { act(&dialog, [this] { skipSelected(); }); });
    QObject::connect(link, &QPushButton::clicked, &dialog, [this] { act(&dialog, [this] { linkSelected(); }); });
    // The constructor's parameter hides the member of the same name and the lambda captures only
    // `this`, so the member has to be named through `this->`.
    QObject::connect(history, &QPushButton::clicked, &dialog,
                     [this] { act(&dialog, [this] { showHistory(this->repository, &dialog); }); });
}

// Sets the filters under a hold and rebuilds once. The presets are also applied by a direct call
// because setCurrentIndex() signals only when the index really changes; applying a preset twice
// gives the same dates.
void Planner::start(int directionChoice, bool overdue)
{
    holding = true;
    if (overdue) {
        direction->setCurrentIndex(0);
        preset->setCurrentIndex(1);
        applyPreset(1);
    } else if (directionChoice < 0) {
        direction->setCurrentIndex(0);
        preset->setCurrentIndex(0);
        applyPreset(0);
    } else {
        // The combo box has "both" at index 0, so the choices shift by one: 1 (receipts) becomes
        // index 2 and 0 (payments) becomes index 1.
        direction->setCurrentIndex(directionChoice == 1 ? 2 : 1);
        preset->setCurrentIndex(3);
        // Opening for one direction uses a period wide enough that invoices are hardly limited by
        // date. Plan dates are still cut to a year on either side of today in rebuild().
        from->setDate(QDate(1900, 1, 1));
        to->setDate(QDate(7999, 12, 31));
    }
    holding = false;
    rebuild();
}

// Turns a preset into dates; index 3, the chosen period, matches no branch and keeps them. Each
// setDate() may signal a change, so callers hold rebuilding around this call.
void Planner::applyPreset(int index)
{
    const QDate today = QDate::currentDate();
    if (index == 0) {
        const QDate first(today.year(), today.month(), 1);
        from->setDate(first);
        to->setDate(first.addMonths(1).addDays(-1));
    } else if (index == 1) {
        from->setDate(today.addYears(-10));
        // Ends yesterday: an invoice due today is not yet overdue, in line with the `dueDate <
        // today` test that colours overdue dates.
        to->setDate(today.addDays(-1));
    } else if (index == 2) {
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday. On a Wednesday (3) this goes back 2
        // days, on a Sunday 6, and on a Monday it stays.
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        from->setDate(monday);
        to->setDate(monday.addDays(6));
    }
}

// Reads the store again and refills the list, the calendar, the plans and the summary from the
// current filters; does nothing while `holding` is set. Rows are gathered in `fresh` and handed
// over at the end. If a read throws, the message takes the place of the note and the rows gathered
// up to then are shown.
void Planner::rebuild()
{
    if (holding)
        return;
    std::vector<DueRow> fresh;
    planDates.clear();
    plans->setRowCount(0);
    note->setText(noteText);
    const QDate today = QDate::currentDate();
    // A null date clears the formats of all dates, so days whose items have since been settled
    // lose their colour.
    calendar->setDateTextFormat(QDate(), QTextCharFormat());
    // The last format given to a date is the one it keeps: each date is set once, at the
    // end (a calendar call per open invoice costs more than the rest of the rebuild).
    std::map<QDate, QTextCharFormat> formats;
    try {
        const QDate first = from->date();
        const QDate last = to->date();
        const int shown = direction->currentIndex();
        // Direction index 0 is both, 1 payments only, 2 receipts only; each flag is therefore
        // false only for the opposite choice.
        const bool payments = shown != 2;
        const bool receipts = shown != 1;
        qint64 receivable = 0, payable = 0;
        for (const DueItem &item : repository.dueItems(today)) {
            QTextCharFormat format;
            format.setBackground(QColor(item.sale ? QStringLiteral("#e1f1e8") : QStringLiteral("#dfecfa")));
            if (item.dueDate < today)
                format.setForeground(QColor(QStringLiteral("#a33f37")));
            // Recorded before the filter below, so the calendar marks due dates outside the chosen
            // period or direction too. If several items share a date the last one wins, and plan
            // dates, which come later, win over invoices.
            formats[item.dueDate] = format;
            // Both ends of the period count as inside it.
            if (item.dueDate < first || item.dueDate > last || (item.sale ? !receipts : !payments))
                continue;
            fresh.push_back({item.invoiceId,
                             {day(item.dueDate), item.supplier, item.number,
                              item.sale ? QStringLiteral("Arkëtim i pritur") : QStringLiteral("Pagesë"),
                              amountText(item.outstanding)}});
            // Only listed invoices enter the totals, with receipts and payments kept apart; the
            // amounts of planned dates are not added.
            if (item.sale)
                receivable = signedAdd(receivable, item.outstanding);
            else
                payable = signedAdd(payable, item.outstanding);
        }
        // Plan dates are asked for at most a year back and a year ahead. With today 10.03.2025, a
        // period from 1900 to 7999 becomes 10.03.2024 to 10.03.2026. A period entirely in 2030
        // gives a lower bound after the upper one, and the store is not asked at all.
        const QDate lower = std::max(first, today.addYears(-1));
        const QDate upper = std::min(last, today.addYears(1));
        if (lower <= upper)
            for (const ScheduleOccurrence &open : repository.occurrences(lower, upper)) {
                const RecurringSchedule &plan = open.schedule;
                if (plan.receipt ? !receipts : !payments)
                    continue;
                QTextCharFormat format;
                format.setBackground(QColor(QStringLiteral("#fff0cc")));
                formats[open.date] = format;
                // The date is part of the key because one plan can have several open dates in the
                // period, each with its own row: "schedule/<id>/2025-03-01" and
                // "schedule/<id>/2025-04-01".
                const QString key =
                    QStringLiteral("schedule/") + plan.id + QLatin1Char('/') + open.date.toString(Qt::ISODate);
                planDates.emplace(key, open);
                fresh.push_back(
                    {key,
                     {day(open.date), plan.party, QStringLiteral("Plan"),
                      plan.receipt ? QStringLiteral("Arkëtim i planifikuar") : QStringLiteral("Pagesë e planifikuar"),
                      amountText(plan.amount) + (plan.estimated ? QStringLiteral(" ~") : QString())}});
            }
        // The plans table ignores the period and direction filters, so inactive plans and those
        // without a date in view can still be picked for editing. The plan id goes with the row
        // for editSelectedPlan() to find.
        for (const RecurringSchedule &plan : repository.schedules())
            row(plans,
                {plan.party, plan.account, day(plan.firstDate), QString::number(plan.months), amountText(plan.amount),
                 plan.active ? QStringLiteral("Aktiv") : QStringLiteral("Joaktiv")},
                plan.id);
        summary->setText(QStringLiteral("Fatura për pagesë  ") + amountText(payable) +
                         QStringLiteral(" ALL       Fatura për arkëtim  ") + amountText(receivable) +
                         QStringLiteral(" ALL"));
    } catch (const std::exception &error) {
        note->setText(QString::fromUtf8(error.what()));
    }
    for (const auto &[date, format] : formats)
        calendar->setDateTextFormat(date, format);
    // The rows are swapped inside reset() because the model's callbacks read dueRows directly and
    // must not meet a changed vector outside a reset.
    dueModel->reset([&] { dueRows = std::move(fresh); });
}

// The key of the current due row, or an empty string when there is none. Keys in planDates start
// with "schedule/", so looking up the empty string there finds nothing and callers need no
// separate test.
QString Planner::dueKey() const
{
    const QModelIndex current = dueView->currentIndex();
    return current.isValid() && std::size_t(current.row()) < dueRows.size() ? dueRows[std::size_t(current.row())].key
                                                                            : QString();
}

// Works for invoice rows only, and only if a callback was given. The planner is closed first, but
// the callback still runs inside this handler, before run() returns, so the planner's members are
// alive throughout.
void Planner::openSelected()
{
    const QString key = dueKey();
    if (key.isEmpty() || planDates.count(key) || !openInvoice)
        return;
    dialog.accept();
    act(&dialog, [&] { openInvoice(key); });
}

void Planner::paySelected()
{
    const QString key = dueKey();
    if (key.isEmpty() || planDates.count(key))
        return;
    // Declared before the payment dialog, so it outlives it, as that dialog requires.
    const InvoiceDraft invoice = repository.load(key);
    PaymentDialog payment(repository, invoice, &dialog); // records on its confirm
    payment.exec();
    // Runs whether the payment was recorded or cancelled; a cancel only costs a fresh read.
    rebuild();
}

// Looks the plan up in a fresh read by the id kept with the table row, so the form starts from the
// stored record rather than from the cell texts. If the plan is no longer there, nothing happens.
void Planner::editSelectedPlan()
{
    const QString id = selected(plans);
    if (id.isEmpty())
        return;
    for (const RecurringSchedule &plan : repository.schedules())
        if (plan.id == id) {
            editSchedule(repository, plan, &dialog);
            rebuild();
            return;
        }
}

void Planner::newPlan()
{
    // The record's defaults: a monthly payment through 1100 from today, active, no end.
    editSchedule(repository, RecurringSchedule(), &dialog);
    rebuild();
}

void Planner::skipSelected()
{
    const auto found = planDates.find(dueKey());
    if (found == planDates.end())
        return;
    // An empty invoice id settles this one date without an invoice; the history then lists it as
    // skipped.
    repository.resolveOccurrence(found->second.schedule.id, found->second.date, QString());
    rebuild();
}

// Settles a plan date with an existing invoice. Candidates must have the plan's direction and the
// same party name after folding, so differences in case or spacing do not rule an invoice out.
void Planner::linkSelected()
{
    const auto found = planDates.find(dueKey());
    if (found == planDates.end())
        return;
    const ScheduleOccurrence open = found->second;
    const QString party = folded(open.schedule.party);
    const InvoiceDirection wanted = open.schedule.receipt ? InvoiceDirection::Sale : InvoiceDirection::Purchase;
    // Filled in step with `entries`: index i in both is the same invoice, which lets the position
    // of the chosen text lead back to an id.
    std::vector<DraftSummary> candidates;
    QStringList entries;
    for (const DraftSummary &invoice : repository.list())
        if (invoice.direction == wanted && folded(invoice.supplier) == party) {
            candidates.push_back(invoice);
            entries << invoice.number + QStringLiteral(" / ") + invoice.supplier;
        }
    // Stops before an empty choice is offered; the message asks for the invoice to be created
    // first.
    if (candidates.empty())
        throw std::invalid_argument("Krijoni faturën për këtë palë para lidhjes.");
    bool chosen = false;
    // The list is not editable and starts at its first entry. `chosen` stays false on cancel,
    // which tells a cancel apart from accepting that preselected entry.
    const QString entry = QInputDialog::getItem(&dialog, QStringLiteral("Lidhja e planit"), QStringLiteral("Fatura"),
                                                entries, 0, false, &chosen);
    if (!chosen)
        return;
    const qsizetype at = entries.indexOf(entry);
    if (at < 0)
        return;
    repository.resolveOccurrence(open.schedule.id, open.date, candidates[std::size_t(at)].id);
    rebuild();
}

} // namespace

// Blocks until the planner closes, so a reference to the caller's `openInvoice` is enough. start()
// has to come before run(), since it makes the first read.
void showDuePlanner(InvoiceRepository &repository, QWidget *parent,
                    const std::function<void(const QString &)> &openInvoice, int direction, bool overdue)
{
    Planner planner(repository, parent, openInvoice);
    planner.start(direction, overdue);
    planner.run();
}
