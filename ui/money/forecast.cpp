/*
 * Shows how the balance of the chosen cash accounts moves over a period and lets the user try
 * other dates and amounts for assumed movements. recompute reads a scenario from the repository
 * into the vector that ScenarioModel shows by reference. An edit in the table goes from setData
 * through a callback to Forecast::edit, which changes and sorts a copy, carries the balances
 * forward and puts it in place of the vector; draw then repaints the rows and the summary. Row 0
 * is the fixed starting point: it is never editable, and every later balance builds on it after an
 * edit.
 */
#include "ui/money/workspace.h"

// The liquidity forecast window with its what-if scenario, which lives only in the window.

#include "accounting/invoice.h"
#include "store/money.h"
#include "ui/money/workspace_kit.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

using namespace workspace;

// Both numbers must match the column order in data() and headerData(). flags() and edit() use them
// to pick the editable cells, and the columns from amountColumn on are the right-aligned figures.
constexpr int dateColumn = 0;
constexpr int amountColumn = 4;

// The scenario's rows; in an assumed row the date and the amount are edited in place,
// and an edit goes to the window's handler instead of into the row.
class ScenarioModel : public QAbstractTableModel {
public:
    // Keeps a reference to the owner's vector, not a copy. The vector must therefore exist
    // whenever the model is asked for data, and a change in its row count has to go through
    // reset().
    ScenarioModel(const std::vector<ForecastMovement> &scenario,
                  std::function<void(int row, int column, const QString &text)> edited, QObject *parent)
        : QAbstractTableModel(parent), scenario(scenario), edited(std::move(edited))
    {
    }

    // Runs a change of the rows between the model's reset signals.
    void reset(const std::function<void()> &change)
    {
        beginResetModel();
        change();
        endResetModel();
    }

    // The texts changed, not the rows: an edit in progress is not torn down.
    void repaint()
    {
        if (!scenario.empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(scenario.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 6; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || std::size_t(index.row()) >= scenario.size())
            return {};
        const ForecastMovement &movement = scenario[std::size_t(index.row())];
        if (role == Qt::UserRole && index.column() == 0)
            return QString::number(index.row());
        if (role == Qt::TextAlignmentRole && index.column() >= amountColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        // The edit role gives the same text as the display role, so a date opens for editing in
        // ISO form, the format edit() reads back.
        if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
            return {};
        switch (index.column()) {
        case 0:
            return movement.date.toString(Qt::ISODate);
        case 1:
            return movement.label;
        case 2:
            return movement.account;
        case 3:
            return movement.projected ? QStringLiteral("Supozim") : QStringLiteral("Regjistruar");
        case 4:
            return amountText(movement.amount);
        default:
            return amountText(movement.balance);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const QStringList headers = {QStringLiteral("Data"),          QStringLiteral("Përshkrimi"),
                                            QStringLiteral("Llogaria"),      QStringLiteral("Lloji"),
                                            QStringLiteral("Lëvizja / ALL"), QStringLiteral("Gjendja / ALL")};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers.size())
            return headers.at(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    // Recorded movements stay read-only, and so does row 0 even if it is marked as projected.
    // edit() repeats the row test, because setData does not ask for these flags.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (index.isValid() && std::size_t(index.row()) < scenario.size() && index.row() > 0 &&
            scenario[std::size_t(index.row())].projected &&
            (index.column() == dateColumn || index.column() == amountColumn))
            flags |= Qt::ItemIsEditable;
        return flags;
    }

    // Passes the text on and reports it as handled, whatever the handler decides. A refused date
    // or amount leaves the scenario unchanged, and the repaint that follows shows the old value
    // again.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        edited(index.row(), index.column(), value.toString());
        return true;
    }

private:
    const std::vector<ForecastMovement> &scenario;
    std::function<void(int, int, const QString &)> edited;
};

class Forecast {
public:
    Forecast(InvoiceRepository &repository, QWidget *parent);
    void recompute();
    void run() { dialog.exec(); }

private:
    void edit(int at, int column, const QString &text);
    void draw();

    InvoiceRepository &repository;
    QDialog dialog;
    QComboBox *accounts = nullptr;
    QDateEdit *from = nullptr;
    QDateEdit *to = nullptr;
    QLabel *summary = nullptr;
    QLabel *message = nullptr;
    std::vector<ForecastMovement> scenario;
    ScenarioModel *model = nullptr;
};

Forecast::Forecast(InvoiceRepository &repository, QWidget *parent) : repository(repository), dialog(parent)
{
    dialog.setWindowTitle(QStringLiteral("Veltora — Parashikimi i likuiditetit"));
    dialog.resize(1100, 780);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(label(QStringLiteral("Parashikimi i likuiditetit"), "title"));
    layout->addWidget(label(QStringLiteral("Faturat supozohen në 1100 Banka, kur përfshihet, ose në llogarinë e parë "
                                           "të zgjedhur. Afatet e kaluara zhvendosen te data e nisjes. Mund të "
                                           "ndryshoni datat dhe shumat në këtë skenar."),
                            "muted"));
    auto *choice = new QHBoxLayout;
    accounts = new QComboBox;
    accounts->addItem(QStringLiteral("Të gjitha llogaritë"), QString());
    for (const CashAccount &account : repository.cashAccounts(false))
        accounts->addItem(account.code + QLatin1Char(' ') + account.name, account.code);
    const QDate today = QDate::currentDate();
    from = dateEdit(today);
    to = dateEdit(today.addDays(90));
    QPushButton *again = button(QStringLiteral("Rillogarit"), "");
    choice->addWidget(accounts);
    choice->addWidget(from);
    choice->addWidget(to);
    choice->addWidget(again);
    layout->addLayout(choice);
    summary = label(QString(), "sectionTitle");
    layout->addWidget(summary);

    model = new ScenarioModel(
        scenario, [this](int at, int column, const QString &text) { edit(at, column, text); }, &dialog);
    auto *rows = new QTableView;
    rows->setObjectName(QStringLiteral("forecastRows"));
    widgets::styleTable(rows, 38);
    rows->setModel(model);
    rows->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    rows->setItemDelegateForColumn(amountColumn, new AmountDelegate(rows, true));
    widgets::keepRows(rows, 3);
    widgets::keepColumns(rows);
    layout->addWidget(rows, 1);
    message = label(QString(), "muted");
    layout->addWidget(message);
    widgets::keepLayoutHeight(&dialog);

    // No other control is connected here, so a changed account or period brings new rows only on
    // this click.
    QObject::connect(again, &QPushButton::clicked, &dialog, [this] { recompute(); });
}

// Starts a fresh scenario, so the user's edits are dropped. The repository is read before the
// reset: if that throws, the old rows stay and only the message changes.
void Forecast::recompute()
{
    try {
        QList<QString> codes;
        const QString chosen = accounts->currentData().toString();
        if (!chosen.isEmpty())
            codes << chosen;
        else
            for (const CashAccount &account : repository.cashAccounts(false))
                codes << account.code;
        std::vector<ForecastMovement> fresh = repository.forecast(codes, from->date(), to->date());
        model->reset([&] { scenario = std::move(fresh); });
        message->clear();
        draw();
    } catch (const std::exception &error) {
        message->setText(QString::fromUtf8(error.what()));
    }
}

void Forecast::draw()
{
    model->repaint();
    if (scenario.empty()) {
        summary->clear();
        return;
    }
    // Only a balance below zero is a shortage; the first row to reach the lowest names it.
    qint64 lowest = 0;
    QDate shortage;
    for (const ForecastMovement &movement : scenario)
        if (movement.balance < lowest) {
            // With balances 40, -10, -30 and -30 the date is the third row's, because the strict
            // comparison keeps the fourth from replacing it. Without a negative balance the date
            // stays invalid and the summary names no shortage.
            lowest = movement.balance;
            shortage = movement.date;
        }
    QString text = QStringLiteral("Gjendja në fund  ") + amountText(scenario.back().balance) + QStringLiteral(" ALL");
    if (shortage.isValid())
        text += QStringLiteral("     Mungesë likuiditeti më ") + shortage.toString(QStringLiteral("dd.MM.yyyy"));
    summary->setText(text);
}

void Forecast::edit(int at, int column, const QString &text)
{
    if (at <= 0 || std::size_t(at) >= scenario.size() || !scenario[std::size_t(at)].projected)
        return;
    try {
        // All changes are made on a copy, so an exception on the way leaves the scenario as it
        // was. The copy replaces it only once every balance is worked out.
        std::vector<ForecastMovement> changed = scenario;
        ForecastMovement &movement = changed[std::size_t(at)];
        if (column == dateColumn) {
            const QDate date = QDate::fromString(text, Qt::ISODate);
            if (!date.isValid() || date < from->date() || date > to->date())
                throw std::invalid_argument("Data duhet të jetë brenda periudhës.");
            movement.date = date;
        } else if (column == amountColumn) {
            movement.amount = cellAmount(text, QStringLiteral("Shumë e pavlefshme."), true);
        } else {
            return;
        }
        // Row 0 is kept out of the sort, so the starting balance stays first even when a movement
        // has the same date. The test at the top lets only at >= 1 through, so a second row
        // exists. Movements on one day keep their order.
        std::stable_sort(changed.begin() + 1, changed.end(),
                         [](const ForecastMovement &a, const ForecastMovement &b) { return a.date < b.date; });
        // Each balance is the one before plus the row's own amount: a start of 100 with +50 and
        // -200 gives 150 and -50. A moved date also changes the balances between its old and new
        // place, so all rows are worked out again.
        for (std::size_t i = 1; i < changed.size(); ++i)
            changed[i].balance = signedAdd(changed[i - 1].balance, changed[i].amount);
        // The row count is the same and the model refers to this very vector, so the repaint in
        // draw is enough and no reset is needed.
        scenario = std::move(changed);
        message->setText(QStringLiteral("Skenari i ndryshuar përdoret vetëm në këtë dritare."));
    } catch (const std::exception &error) {
        message->setText(QString::fromUtf8(error.what()));
    }
    draw();
}

} // namespace

// recompute comes first, so the window opens with its rows or with the message that says why there
// are none. run blocks until the window is closed, and the scenario ends with the local object.
void showCashForecast(InvoiceRepository &repository, QWidget *parent)
{
    Forecast forecast(repository, parent);
    forecast.recompute();
    forecast.run();
}
