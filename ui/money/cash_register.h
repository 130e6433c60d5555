#pragma once

// What the cash register's source files share: the register window's class, its
// allocation table and the kinds of entry. The window is built and read in
// cash_register.cpp, its entry form lives in entry_form.cpp, its row actions and the cash
// account manager in register_actions.cpp.

#include "store/invoice_repository.h"
#include "store/money.h"
#include "ui/kit/widgets.h"
#include "ui/money/workspace_kit.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QVBoxLayout;
class RowsModel;

namespace cashregister {

// A dialog that asks before Escape or its close button throw something away.
class DraftDialog : public QDialog {
public:
    explicit DraftDialog(QWidget *parent) : QDialog(parent) {}
    ~DraftDialog() override = default;

    void reject() override
    {
        if (!mayClose || mayClose())
            QDialog::reject();
    }

    std::function<bool()> mayClose;
};

inline QString shownDate(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// A payment or receipt, a transfer, an expense, an income or an opening: the kind choice's
// indexes.
enum Kind { PayInvoices = 0, ReceiveInvoices = 1, Transfer = 2, Expense = 3, Income = 4, Opening = 5 };

inline bool settles(int kind)
{
    return kind == PayInvoices || kind == ReceiveInvoices;
}

inline bool splits(int kind)
{
    return kind == Expense || kind == Income;
}

inline InvoiceDirection directionOf(int kind)
{
    return kind == ReceiveInvoices ? InvoiceDirection::Sale : InvoiceDirection::Purchase;
}

// The open invoices offered for a settlement; the allocation column is edited in place.
class AllocationModel : public QAbstractTableModel {
public:
    struct Line {
        QString invoiceId;
        QString number;
        qint64 outstanding = 0;
        QString allocated;
    };

    using QAbstractTableModel::QAbstractTableModel;

    void reset(std::vector<Line> rows)
    {
        beginResetModel();
        lines = std::move(rows);
        endResetModel();
    }

    const std::vector<Line> &rows() const { return lines; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(lines.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(lines.size()))
            return {};
        const Line &line = lines[std::size_t(index.row())];
        if (role == Qt::UserRole)
            return index.column() == 0 ? QVariant(line.invoiceId) : QVariant();
        if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
            return {};
        const QString text = index.column() == 0 ? line.number
                             : index.column() == 1 ? amountText(line.outstanding)
                                                   : line.allocated;
        return role == Qt::ToolTipRole ? widgets::plainTip(text) : text;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid() || index.column() != 2 || index.row() >= int(lines.size()))
            return false;
        lines[std::size_t(index.row())].allocated = value.toString();
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags result = QAbstractTableModel::flags(index);
        if (index.column() == 2)
            result |= Qt::ItemIsEditable;
        return result;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const headers[] = {"Fatura", "Mbetur / ALL", "Aloko / ALL"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
            return QString::fromUtf8(headers[section]);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    std::vector<Line> lines;
};

// What an entry reset reads from the store before it touches the form, so that a failed
// read leaves the form as it was.
struct EntryRead {
    std::vector<PayableInvoice> invoices;                 // kinds 0 and 1
    std::vector<std::pair<QString, QString>> parties;     // text, party key
    std::vector<std::pair<QString, QString>> counters;    // text, account code
    std::vector<std::pair<QString, QString>> splitCodes;  // text, account code
};

// The window of one account: the register over a period above the movement's details
// and the entry form. It lives on the stack of showCashRegister.
class CashRegister {
public:
    CashRegister(InvoiceRepository &repository, QWidget *parent);

    // Fills the account choice, resets the entry and reads the register; throws what the
    // store throws, before the window is shown.
    void open(const QString &account);
    void run() { dialog.exec(); }

private:
    void buildFrame();
    void buildForm(QVBoxLayout *panel, QHBoxLayout *entryButtons);
    void connectFrame();
    void connectForm();

    bool mayDiscard();
    // The id of the register's current row; empty without one.
    QString registerKey() const;
    int kind() const { return kindChoice->currentIndex(); }

    // The register.
    bool periodValid() const { return to->date() >= from->date(); }
    void showRegister(std::vector<RegisterRow> rows);
    void readRegister();
    void reload();
    void showRows();
    void selectionDetails();
    void accountChanged();

    // The entry form.
    EntryRead readEntry(int kind, const QString &account) const;
    void applyEntry(int kind, const EntryRead &read);
    void resetEntry();
    void fillInvoices(const std::vector<PayableInvoice> &invoices);
    void addSplit();
    void markChanged();
    void updateStatus();
    void partyChanged();
    void kindChanged();
    CashTransaction transaction() const;
    void record();
    void preview();

    // The row actions and the account manager.
    void reverse();
    void reconcile();
    void documents();
    void openInvoice();
    void manage();

    InvoiceRepository &repository;
    DraftDialog dialog;

    QComboBox *accountChoice = nullptr;
    QDateEdit *from = nullptr;
    QDateEdit *to = nullptr;
    QLineEdit *search = nullptr;
    QLabel *balances = nullptr;
    RowsModel *registerModel = nullptr;
    QTableView *registerView = nullptr;
    QLabel *details = nullptr;
    QTableWidget *journalLines = nullptr;
    widgets::ClosedBooks *closed = nullptr;
    QPushButton *reverseButton = nullptr;
    QPushButton *bankButton = nullptr;
    QPushButton *evidenceButton = nullptr;
    QPushButton *previewButton = nullptr;
    QPushButton *accountsButton = nullptr;
    QPushButton *closeButton = nullptr;

    QComboBox *kindChoice = nullptr;
    QDateEdit *date = nullptr;
    QLineEdit *reference = nullptr;
    QLineEdit *amountEdit = nullptr;
    QComboBox *party = nullptr;
    QLabel *counterCaption = nullptr;
    QComboBox *counter = nullptr;
    QTableWidget *splitTable = nullptr;
    AllocationModel *allocationModel = nullptr;
    QTableView *invoiceTable = nullptr;
    QLabel *note = nullptr;
    QPushButton *addSplitButton = nullptr;
    QPushButton *removeSplitButton = nullptr;
    QLabel *status = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *clearButton = nullptr;

    QString currentCode;
    std::vector<RegisterRow> all;   // the last read of the account's register
    std::vector<std::size_t> shown; // the rows of `all` in the table, in table order
    bool changed = false;
    bool filling = false;
    int lastKind = 0;
    int lastParty = -1;
    QString entryId;
    std::map<QString, PaymentSummary> summaries;
    std::vector<std::pair<QString, QString>> splitCodes;
};

} // namespace cashregister
