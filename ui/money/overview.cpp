/*
 * Builds the main window's start page: a heading and action buttons made once, and below them a
 * scrolled part that refresh throws away and builds again. build sums the due items for three
 * tiles, then walks the panels in the order kept in QSettings under home/, which also holds the
 * hidden and folded ones; fillPanel fills a panel by its number and styleSection finishes it. A
 * timer calls tick, which skips the rebuild while the repository's change stamp and the day match
 * the last complete build. customizeHome writes the settings that the next refresh reads.
 */
#include "ui/money/workspace.h"

// The overview page of the main window and its customisation dialog.

#include "accounting/journal.h"
#include "store/money.h"
#include "ui/money/workspace_kit.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace {

using namespace workspace;

// Each entry is a panel number kept as text: a position in panelNames and the number fillPanel
// tests. The entries are stored in the user's settings, so an existing number must keep its panel.
// A further panel needs a name, an entry here and a branch in fillPanel.
const QStringList defaultOrder = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                  QStringLiteral("4")};

QStringList panelNames()
{
    return {QStringLiteral("Gjendjet e llogarive"), QStringLiteral("Afatet dhe detyrimet"), QStringLiteral("Draftet"),
            QStringLiteral("Veprimet e fundit"), QStringLiteral("Planet e përsëritura")};
}

// A panel entry of "home/order" as a panel number; -1 for none. Text that is no number
// reads as panel 0.
int panelNumber(const QString &entry)
{
    // The upper limit follows panelNames, so a result other than -1 can index that list. With five
    // names, 3 is accepted, while 7 gives -1 and the callers skip it.
    const int number = entry.toInt();
    return number >= 0 && number < int(panelNames().size()) ? number : -1;
}

QString day(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// Labels inside a tile let a click anywhere on it reach the tile.
void clickThrough(QWidget *tile)
{
    // Finds only the labels that exist now, so it has to be called after the tile is filled.
    for (QLabel *inside : tile->findChildren<QLabel *>())
        inside->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPushButton *summaryTile(const QString &caption, qint64 cents, const char *tone, bool overdue)
{
    QPushButton *tile = button(QString(), "summaryAction");
    tile->setMinimumHeight(100);
    // The button has no text of its own, as its figures are in child labels, so assistive tools
    // need this name.
    tile->setAccessibleName(caption + QLatin1Char(' ') + amountText(cents) + QStringLiteral(" ALL"));
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(label(caption, "summaryLabel"));
    auto *value = new QHBoxLayout;
    value->setSpacing(8);
    QLabel *shown = label(homeMoney(cents), "summaryValue");
    shown->setProperty("tone", QString::fromLatin1(tone));
    value->addWidget(shown);
    value->addWidget(label(QStringLiteral("ALL"), "summaryCurrency"), 0, Qt::AlignBottom);
    value->addStretch(1);
    layout->addLayout(value);
    layout->addWidget(label(overdue ? QStringLiteral("Shih afatet e kaluara") : QStringLiteral("Shih faturat e hapura"),
                            "summaryHint"));
    clickThrough(tile);
    return tile;
}

QTableWidget *panelTable(QVBoxLayout *body, const QStringList &headers)
{
    QTableWidget *rows = table(headers, "");
    body->addWidget(rows);
    return rows;
}

// The table's height shows every row it holds, without a scroll bar.
void fitRows(QTableWidget *rows)
{
    // Counts 38 pixels a row plus the header and 8 to spare. With a header of 30, three rows give
    // 114 + 30 + 8 = 152, while one row gives 76 and is raised to 90.
    rows->setFixedHeight(std::max(90, rows->rowCount() * 38 + rows->horizontalHeader()->sizeHint().height() + 8));
}

// Must run after the panel is filled, because it aligns the cells already there and puts a message
// in place of an empty table. The column numbers rely on the four columns each panel table has.
// The accounts panel holds no table, so nothing in it changes.
void styleSection(QWidget *section, QVBoxLayout *body)
{
    for (QTableWidget *rows : section->findChildren<QTableWidget *>()) {
        rows->setObjectName(QStringLiteral("homeTable"));
        rows->setAlternatingRowColors(false);
        QHeaderView *header = rows->horizontalHeader();
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The general mode is set first, since it applies to all columns and would otherwise undo
        // the exceptions for columns 1 and 3.
        header->setSectionResizeMode(QHeaderView::Interactive);
        header->setSectionResizeMode(1, QHeaderView::Stretch);
        rows->setColumnWidth(0, 140);
        rows->setColumnWidth(2, 150);
        rows->setColumnWidth(3, 160);
        const int last = rows->columnCount() - 1;
        for (int at = 0; at < rows->rowCount(); ++at)
            if (QTableWidgetItem *item = rows->item(at, last))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        header->setSectionResizeMode(3, QHeaderView::Fixed);
        if (QTableWidgetItem *item = rows->horizontalHeaderItem(3))
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (rows->rowCount() == 0) {
            rows->hide();
            body->addWidget(label(QStringLiteral("Nuk ka të dhëna për të shfaqur."), "emptySection"));
        }
    }
}

QIcon chevron(bool expanded)
{
    return QIcon(expanded ? QStringLiteral(":/resources/chevron-up.svg") : QStringLiteral(":/resources/chevron.svg"));
}

// The list rows themselves hold the state: dragging changes the order, the check mark the
// visibility, and the user data keeps the stored entry or account code. Nothing is written before
// Save or Restore Defaults, so Cancel leaves the settings as they were. The page changes only when
// the caller refreshes it.
void customizeHome(InvoiceRepository &repository, QWidget *parent)
{
    QSettings settings;
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Përshtat përmbledhjen"));
    dialog.resize(520, 590);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(label(QStringLiteral("Zvarritni panelet për renditje. Hiqni shenjën për t'i fshehur."), "muted"));
    auto *panels = new QListWidget;
    panels->setDragDropMode(QAbstractItemView::InternalMove);
    layout->addWidget(panels, 1);
    layout->addWidget(label(QStringLiteral("Llogaritë e preferuara"), "muted"));
    auto *accounts = new QListWidget;
    layout->addWidget(accounts);
    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults);
    layout->addWidget(buttons);

    const QStringList names = panelNames();
    const QStringList hidden = settings.value(QStringLiteral("home/hidden")).toStringList();
    for (const QString &entry : settings.value(QStringLiteral("home/order"), defaultOrder).toStringList()) {
        const int number = panelNumber(entry);
        // An entry that names no panel gets no row, so the next save drops it from the stored
        // order.
        if (number < 0)
            continue;
        auto *item = new QListWidgetItem(names.at(number), panels);
        item->setData(Qt::UserRole, entry);
        item->setCheckState(hidden.contains(entry) ? Qt::Unchecked : Qt::Checked);
    }
    // With no stored accounts no box is ticked, and fillPanel reads an empty list as no
    // restriction. Unticking every account therefore shows all of them, not none.
    const QStringList preferred = settings.value(QStringLiteral("home/accounts")).toStringList();
    for (const CashAccount &account : repository.cashAccounts(false)) {
        auto *item = new QListWidgetItem(account.code + QLatin1Char(' ') + account.name, accounts);
        item->setData(Qt::UserRole, account.code);
        item->setCheckState(preferred.contains(account.code) ? Qt::Checked : Qt::Unchecked);
    }

    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        QStringList order, unticked, chosen;
        for (int at = 0; at < panels->count(); ++at) {
            const QListWidgetItem *item = panels->item(at);
            order << item->data(Qt::UserRole).toString();
            if (item->checkState() != Qt::Checked)
                unticked << item->data(Qt::UserRole).toString();
        }
        for (int at = 0; at < accounts->count(); ++at)
            if (accounts->item(at)->checkState() == Qt::Checked)
                chosen << accounts->item(at)->data(Qt::UserRole).toString();
        settings.setValue(QStringLiteral("home/order"), order);
        settings.setValue(QStringLiteral("home/hidden"), unticked);
        settings.setValue(QStringLiteral("home/accounts"), chosen);
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QAbstractButton::clicked, &dialog, [&] {
        // Removes the whole home group at once, including the folded panels, which this dialog
        // does not show. The readers then fall back to defaultOrder or to an empty list.
        settings.remove(QStringLiteral("home"));
        dialog.accept();
    });
    dialog.exec();
}

} // namespace

// Division truncates toward zero and the remainder takes the sign of the amount, so the parts are
// joined by hand: -1234 gives -12 and 34. For -5 the whole part is 0 and shows no sign, so the
// minus is added separately and the rest is padded to 05.
QString homeMoney(qint64 cents)
{
    const QLocale albanian(QStringLiteral("sq_AL"));
    const qint64 whole = cents / 100;
    const int rest = int(std::llabs(cents % 100));
    // From -100 cents down the whole part carries the sign.
    const QString sign = cents < 0 && whole == 0 ? QStringLiteral("-") : QString();
    return sign + albanian.toString(whole) + albanian.decimalPoint() +
           QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
}

HomeWidget::HomeWidget(InvoiceRepository &repository, std::function<void(const QString &)> openInvoice,
                       std::function<void(InvoiceDirection)> newInvoice, QWidget *parent)
    : QWidget(parent), repository(repository), openInvoice(std::move(openInvoice)), newInvoice(std::move(newInvoice))
{
    setObjectName(QStringLiteral("homePage"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(36, 30, 36, 22);
    page->setSpacing(24);

    auto *heading = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(label(QStringLiteral("Përmbledhje"), "title"));
    titles->addWidget(
        label(QLocale(QStringLiteral("sq_AL")).toString(QDate::currentDate(), QStringLiteral("dddd, dd MMMM yyyy")),
              "muted"));
    heading->addLayout(titles, 1);
    QPushButton *customize = button(QStringLiteral("Përshtat pamjen"), "homeCustomize");
    heading->addWidget(customize);
    page->addLayout(heading);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    QPushButton *sale = button(QStringLiteral("+ Faturë shitjeje"), "homeNewSale");
    QPushButton *purchase = button(QStringLiteral("+ Faturë blerjeje"), "homeNewPurchase");
    QPushButton *pay = button(QStringLiteral("Regjistro pagesë"), "");
    QPushButton *planner = button(QStringLiteral("Afatet dhe kalendari"), "");
    QPushButton *forecast = button(QStringLiteral("Parashikimi"), "");
    planner->setProperty("quietAction", true);
    forecast->setProperty("quietAction", true);
    actions->addWidget(sale);
    actions->addWidget(purchase);
    actions->addWidget(pay);
    actions->addStretch(1);
    actions->addWidget(planner);
    actions->addWidget(forecast);
    page->addLayout(actions);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *inside = new QWidget;
    content = new QVBoxLayout(inside);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(24);
    scroll->setWidget(inside);
    page->addWidget(scroll, 1);

    // The lambdas go through this-> because a plain name in the constructor would mean its
    // parameter, and the two callbacks have already been moved out of theirs into the members.
    connect(sale, &QPushButton::clicked, this,
            [this] { act(this, [this] { this->newInvoice(InvoiceDirection::Sale); }); });
    connect(purchase, &QPushButton::clicked, this,
            [this] { act(this, [this] { this->newInvoice(InvoiceDirection::Purchase); }); });
    // The register can change balances and due items, so the page is rebuilt right after it. The
    // two buttons for new invoices leave that to tick, which notices the changed stamp.
    connect(pay, &QPushButton::clicked, this, [this] {
        act(this, [this] { showCashRegister(this->repository, this, QString()); });
        refresh();
    });
    connect(planner, &QPushButton::clicked, this, [this] {
        act(this, [this] { showDuePlanner(this->repository, this, this->openInvoice, -1, false); });
        refresh();
    });
    connect(forecast, &QPushButton::clicked, this,
            [this] { act(this, [this] { showCashForecast(this->repository, this); }); });
    connect(customize, &QPushButton::clicked, this, [this] {
        act(this, [this] { customizeHome(this->repository, this); });
        refresh();
    });

    auto *timer = new QTimer(this);
    timer->setInterval(10000);
    connect(timer, &QTimer::timeout, this, [this] { tick(); });
    timer->start();
    refresh();
}

HomeWidget::~HomeWidget() = default;

void HomeWidget::tick()
{
    // A rebuild beneath a modal window would delete the widget that opened it while its
    // handler still waits for the window; the refresh after the window closes stays.
    if (!isVisible() || QApplication::activeModalWidget())
        return;
    try {
        // built is empty after a failed build, so the page is tried again at later ticks until a
        // build succeeds. The day is compared too, because what is overdue and the balances up to
        // today can change at midnight while the data stays the same.
        if (built && *built == repository.changeStamp() && builtDay == QDate::currentDate())
            return;
    } catch (const std::exception &) {
        // The rebuild reads again and shows what failed.
    }
    refresh();
}

// built is emptied before the work and set only after build returns, so a half-built page is not
// taken as current. If a read fails, the panels finished so far stay, followed by the error's
// text.
void HomeWidget::refresh()
{
    // The old content goes later: the tile or row whose handler called this may still be
    // on the call stack.
    while (QLayoutItem *item = content->takeAt(0)) {
        // takeAt only takes the item out of the layout. The widget would remain a visible child of
        // the page, so it is hidden and detached by hand. The item, which may be the stretch at
        // the end, now belongs to this loop and can go at once.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    built.reset();
    try {
        // Taken before the reads. A change that lands during the build then leaves an older stamp
        // here, and the next tick rebuilds; a stamp taken afterwards would hide that change.
        const auto stamp = repository.changeStamp();
        const QDate today = QDate::currentDate();
        build(today);
        built = stamp;
        builtDay = today;
        content->addStretch(1);
    } catch (const std::exception &error) {
        content->addWidget(label(QString::fromUtf8(error.what()), "muted"));
    }
}

void HomeWidget::build(const QDate &today)
{
    QSettings settings;
    const QStringList hidden = settings.value(QStringLiteral("home/hidden")).toStringList();
    const QStringList collapsed = settings.value(QStringLiteral("home/collapsed")).toStringList();
    const QStringList order = settings.value(QStringLiteral("home/order"), defaultOrder).toStringList();

    // Each panel reads only what it shows: the store reads the due list and the balances
    // without a journal, and the latest rows through their indexes.
    const std::vector<DueItem> due = repository.dueItems(today);
    // Overdue cuts across the other two sums: a sale of 100 due yesterday and a purchase of 40 due
    // tomorrow give 100 receivable, 40 payable and 100 overdue. An item due today does not count
    // as overdue yet.
    qint64 receivable = 0, payable = 0, overdue = 0;
    for (const DueItem &item : due) {
        if (item.sale)
            receivable = signedAdd(receivable, item.outstanding);
        else
            payable = signedAdd(payable, item.outstanding);
        if (item.dueDate < today)
            overdue = signedAdd(overdue, item.outstanding);
    }

    auto *summary = new QFrame;
    summary->setObjectName(QStringLiteral("homeSummary"));
    auto *strip = new QHBoxLayout(summary);
    strip->setContentsMargins(24, 22, 24, 22);
    strip->setSpacing(24);
    const struct {
        const char *caption;
        qint64 cents;
        InvoiceDirection direction;
        bool overdue;
        const char *tone;
    } tiles[] = {{"Për arkëtim", receivable, InvoiceDirection::Sale, false, "positive"},
                 {"Për pagesë", payable, InvoiceDirection::Purchase, false, "neutral"},
                 {"Me vonesë", overdue, InvoiceDirection::Purchase, true, "warning"}};
    for (const auto &tile : tiles) {
        QPushButton *shown = summaryTile(QString::fromUtf8(tile.caption), tile.cents, tile.tone, tile.overdue);
        strip->addWidget(shown, 1);
        // The handler runs long after this loop, when the local tiles array is gone, so it
        // captures plain copies.
        const int direction = int(tile.direction);
        const bool late = tile.overdue;
        connect(shown, &QPushButton::clicked, this, [this, direction, late] {
            act(this, [&] { showDuePlanner(repository, this, openInvoice, direction, late); });
        });
    }
    content->addWidget(summary);

    const QStringList names = panelNames();
    // Only listed entries are shown, so a panel absent from the stored order does not appear even
    // when it is not marked hidden.
    for (const QString &entry : order) {
        if (hidden.contains(entry))
            continue;
        const int number = panelNumber(entry);
        if (number < 0)
            continue;
        auto *section = new QFrame;
        section->setObjectName(QStringLiteral("homeSection"));
        auto *sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        sectionLayout->setSpacing(12);
        QPushButton *toggle = button(names.at(number), "sectionToggle");
        toggle->setCheckable(true);
        const bool expanded = !collapsed.contains(entry);
        // Set before toggled is connected, so building the page does not write the folded state
        // back to the settings.
        toggle->setChecked(expanded);
        toggle->setIcon(chevron(expanded));
        toggle->setIconSize(QSize(10, 8));
        auto *body = new QWidget;
        auto *bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(0, 4, 0, 0);
        body->setVisible(expanded);
        sectionLayout->addWidget(toggle);
        sectionLayout->addWidget(body);
        // Placed before it is filled: a failed read keeps what was built so far.
        content->addWidget(section);
        connect(toggle, &QPushButton::toggled, this, [toggle, body, entry](bool open) {
            body->setVisible(open);
            toggle->setIcon(chevron(open));
            QSettings settings;
            // Read again at each click instead of using the list build loaded, so folding a second
            // panel keeps the first one folded. Removing the entry before adding it keeps it from
            // being stored twice.
            QStringList folded = settings.value(QStringLiteral("home/collapsed")).toStringList();
            folded.removeAll(entry);
            if (!open)
                folded << entry;
            settings.setValue(QStringLiteral("home/collapsed"), folded);
        });
        fillPanel(number, bodyLayout, today, due);
        styleSection(section, bodyLayout);
    }
}

// Gets the due list build has already read for the tiles and reads the rest itself. An exception
// from here also ends build, so the panels after this one are missing until a later refresh
// succeeds.
void HomeWidget::fillPanel(int number, QVBoxLayout *body, const QDate &today, const std::vector<DueItem> &due)
{
    if (number == 0) {
        auto *grid = new QWidget;
        auto *tiles = new QGridLayout(grid);
        tiles->setContentsMargins(0, 0, 0, 0);
        tiles->setSpacing(16);
        body->addWidget(grid);
        const QStringList preferred = QSettings().value(QStringLiteral("home/accounts")).toStringList();
        // Counts the tiles placed, not the accounts read, so skipped accounts leave no gap in the
        // two columns: the third tile, with shown at 2, goes to row 1, column 0.
        int shown = 0;
        for (const CashAccount &account : repository.cashAccounts(false)) {
            if (!preferred.isEmpty() && !preferred.contains(account.code))
                continue;
            const qint64 balance = repository.accountBalance(account.code, today);
            QPushButton *tile = button(QString(), "accountTile");
            tile->setMinimumHeight(86);
            tile->setAccessibleName(account.name + QLatin1Char(' ') + amountText(balance) + QStringLiteral(" ALL"));
            auto *inside = new QVBoxLayout(tile);
            inside->setContentsMargins(18, 14, 18, 14);
            inside->setSpacing(6);
            inside->addWidget(label(account.name + QStringLiteral("  /  ") + account.code, "accountName"));
            inside->addWidget(label(homeMoney(balance) + QStringLiteral(" ALL"), "accountBalance"));
            clickThrough(tile);
            tiles->addWidget(tile, shown / 2, shown % 2);
            ++shown;
            const QString code = account.code;
            connect(tile, &QPushButton::clicked, this, [this, code] {
                act(this, [&] { showCashRegister(repository, this, code); });
                refresh();
            });
        }
        return;
    }

    QTableWidget *rows = nullptr;
    if (number == 1) {
        rows = panelTable(body, {QStringLiteral("Afati"), QStringLiteral("Pala / Fatura"), QStringLiteral("Lloji"),
                                 QStringLiteral("Mbetur / ALL")});
        for (std::size_t at = 0; at < due.size() && at < 6; ++at) {
            const DueItem &item = due[at];
            // The last argument is the key that the double-click handler below reads from the
            // first cell's user data.
            row(rows,
                {day(item.dueDate), item.supplier + QStringLiteral(" / ") + item.number,
                 item.sale ? QStringLiteral("Arkëtim") : QStringLiteral("Pagesë"), amountText(item.outstanding)},
                item.invoiceId);
        }
    } else if (number == 2) {
        rows = panelTable(body, {QStringLiteral("Fatura"), QStringLiteral("Pala"), QStringLiteral("Data"),
                                 QStringLiteral("Totali / ALL")});
        for (const DraftSummary &invoice : repository.latestDrafts(5))
            row(rows, {invoice.number, invoice.supplier, day(invoice.date), amountText(invoice.total)}, invoice.id);
    } else if (number == 3) {
        rows = panelTable(body, {QStringLiteral("Data"), QStringLiteral("Referenca"), QStringLiteral("Përshkrimi"),
                                 QStringLiteral("Shuma / ALL")});
        JournalCursor latest;
        for (const JournalEntry &entry : repository.journalPage(latest, 5)) {
            // An entry has several lines but gets one row here, so its amount is the debit figure
            // validateJournal returns for the lines together.
            row(rows,
                {day(entry.date), entry.invoiceNumber, entry.description,
                 amountText(accounting::validateJournal(entry.lines).debit)},
                entry.invoiceId);
        }
    } else {
        rows = panelTable(body, {QStringLiteral("Data"), QStringLiteral("Pala"), QStringLiteral("Lloji"),
                                 QStringLiteral("Shuma / ALL")});
        // Looks one month ahead from today and shows at most five occurrences. A tilde after the
        // amount marks an estimate.
        const std::vector<ScheduleOccurrence> coming = repository.occurrences(today, today.addMonths(1));
        for (std::size_t at = 0; at < coming.size() && at < 5; ++at) {
            const RecurringSchedule &plan = coming[at].schedule;
            row(rows,
                {day(coming[at].date), plan.party,
                 plan.receipt ? QStringLiteral("Arkëtim i pritur") : QStringLiteral("Pagesë e pritur"),
                 amountText(plan.amount) + (plan.estimated ? QStringLiteral(" ~") : QString())},
                QString());
        }
    }
    fitRows(rows);
    // Rows of recurring plans carry no key and go to the planner. In the other panels a key opens
    // the invoice; a journal row without one opens the register, and a due or draft row without
    // one does nothing.
    connect(rows, &QTableWidget::cellDoubleClicked, this, [this, rows, number](int at, int) {
        const QTableWidgetItem *first = rows->item(at, 0);
        const QString key = first ? first->data(Qt::UserRole).toString() : QString();
        if (number == 4) {
            act(this, [&] { showDuePlanner(repository, this, openInvoice, -1, false); });
            refresh();
        } else if (!key.isEmpty()) {
            act(this, [&] { openInvoice(key); });
        } else if (number == 3) {
            act(this, [&] { showCashRegister(repository, this, QString()); });
        }
    });
}
