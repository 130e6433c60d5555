/*
 * Presents invoice lines as an editable table and keeps their amounts as scaled integers, turning
 * them into decimal text for display and parsing text back on edit. Net and total are not stored:
 * they are calculated from the line whenever their cells are read. Edits, appends and removals are
 * refused while readOnly is set, whereas replacing the whole list is not. Each successful change
 * first notifies the views through the matching Qt model signals, then emits changed for listeners
 * outside the table.
 */
#include "ui/invoices/invoice_model.h"

#include <QColor>
#include <QString>
#include <stdexcept>

namespace {

constexpr int columns = 9;
constexpr std::size_t maxLines = 1000;
constexpr int maxTextLength = 500;

const char *const headers[columns] = {"Kodi",    "Përshkrimi i artikullit", "Njësia",
                                      "Sasia",   "Çmimi / ALL",             "Zbritje %",
                                      "TVSH %",  "Pa TVSH",                 "Totali / ALL"};

// Columns 3 to 6: quantity (never 0), unit price, discount and VAT rate.
constexpr InvoiceModel::Bounds bounds[4] = {{3, 1, 100000000}, {2, 0, 1000000000}, {2, 0, 10000}, {2, 0, 10000}};

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

QString decimalText(long long value, int decimals)
{
    return QString::fromStdString(accounting::decimal(value, decimals));
}

// Returns a reference so that setData can write through it. Call it only with columns 3 to 6,
// since any other column falls through to the VAT rate.
long long &numericField(accounting::InvoiceLine &line, int column)
{
    switch (column) {
    case 3: return line.quantity;
    case 4: return line.unitPrice;
    case 5: return line.discount;
    default: return line.vat;
    }
}

QString cellText(const accounting::InvoiceLine &line, int column)
{
    switch (column) {
    case 0: return text(line.code);
    case 1: return text(line.description);
    case 2: return text(line.unit);
    case 3: return decimalText(line.quantity, 3);
    case 4: return decimalText(line.unitPrice, 2);
    case 5: return decimalText(line.discount, 2);
    case 6: return decimalText(line.vat, 2);
    // Calculated again on every read, so the two amounts follow an edit without a cached value to
    // refresh. The calculation can throw, which data catches.
    case 7: return decimalText(accounting::calculate(line).net, 2);
    default: return decimalText(accounting::calculate(line).total, 2);
    }
}

} // namespace

InvoiceModel::InvoiceModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

InvoiceModel::~InvoiceModel() = default;

int InvoiceModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(lines.size());
}

int InvoiceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant InvoiceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= lines.size())
        return {};
    const int column = index.column();
    if (role == Qt::TextAlignmentRole)
        return int(column <= 2 ? Qt::AlignLeft | Qt::AlignVCenter
                               : Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole)
        return column == 7 || column == 8 ? QVariant(QColor("#244f83")) : QVariant();
    // Editors receive the same formatted text that is displayed, not the scaled integer.
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || column < 0 || column >= columns)
        return {};
    // The view asks from its paint events; a line written past the model's own checks
    // must not throw into the event loop.
    try {
        return cellText(lines[std::size_t(index.row())], column);
    } catch (const std::exception &) {
        return {};
    }
}

bool InvoiceModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The same read-only and column conditions as in flags, checked again because setData can be
    // called directly, without the view.
    if (role != Qt::EditRole || readOnly || !index.isValid() || index.row() < 0
        || std::size_t(index.row()) >= lines.size() || index.column() < 0 || index.column() > 6)
        return false;
    const QString entered = value.toString().trimmed();
    // A lone surrogate has no UTF-8 form: the line would keep a replacement character.
    if (entered.size() > maxTextLength || !entered.isValidUtf16())
        return false;

    accounting::InvoiceLine &line = lines[std::size_t(index.row())];
    const int column = index.column();
    const std::string utf8 = entered.toStdString();
    if (column == 0) {
        // A new code no longer names the catalogue item the line came from.
        if (utf8 != line.code) {
            line.itemId.clear();
            line.itemKind.clear();
        }
        line.code = utf8;
    } else if (column == 1) {
        line.description = utf8;
    } else if (column == 2) {
        line.unit = utf8;
    } else {
        // Text is parsed into scaled units before the line is touched, so a refused entry leaves
        // the old value. A quantity of 0 parses to 0, is below the minimum of 1 and is rejected.
        const Bounds bound = bounds[column - 3];
        const std::optional<long long> parsed
            = accounting::parseDecimal(utf8, bound.decimals, bound.maximum);
        if (!parsed || *parsed < bound.minimum)
            return false;
        numericField(line, column) = *parsed;
    }
    // The whole row is announced, because one edited number also changes the calculated columns 7
    // and 8.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columns - 1));
    emit changed();
    return true;
}

std::optional<InvoiceModel::Bounds> InvoiceModel::numberBounds(int column)
{
    if (column < 3 || column > 6)
        return std::nullopt;
    return bounds[column - 3];
}

QVariant InvoiceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= columns)
        return QString("");
    return QString::fromUtf8(headers[section]);
}

Qt::ItemFlags InvoiceModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && !readOnly && index.column() >= 0 && index.column() <= 6)
        result |= Qt::ItemIsEditable;
    return result;
}

bool InvoiceModel::appendLine(const accounting::InvoiceLine &line)
{
    if (readOnly || lines.size() >= maxLines)
        return false;
    // Called only for its exception, with the result unused. It must run before beginInsertRows: a
    // throw after that would leave the views waiting for an endInsertRows that never comes.
    accounting::calculate(line);
    const int row = int(lines.size());
    beginInsertRows(QModelIndex(), row, row);
    lines.push_back(line);
    endInsertRows();
    emit changed();
    return true;
}

void InvoiceModel::append()
{
    accounting::InvoiceLine line{};
    line.unit = "copë";
    // Scaled values: 1000 with three decimals is 1.000, and the VAT of 2000 with two is 20.00.
    line.quantity = 1000;
    line.unitPrice = 0;
    line.discount = 0;
    line.vat = 2000;
    appendLine(line);
}

void InvoiceModel::remove(int row)
{
    if (readOnly || row < 0 || std::size_t(row) >= lines.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    lines.erase(lines.begin() + row);
    endRemoveRows();
    emit changed();
}

void InvoiceModel::replace(std::vector<accounting::InvoiceLine> newLines)
{
    // Validates while the old lines are still in place and no reset has begun, so an exception
    // leaves both model and views unchanged.
    accounting::calculate(newLines);
    beginResetModel();
    lines.swap(newLines);
    endResetModel();
    emit changed();
}
