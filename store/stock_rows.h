#pragma once

// What the stock subject's source files share: new ids and dates as stored, a pair's
// position, and the stock rows of one act written together.

#include "store/invoice_repository.h"
#include "store/sql_support.h"

#include <QDate>
#include <QHash>
#include <QSqlQuery>
#include <QUuid>

namespace stockrows {

using storesql::prepare;
using storesql::run;

inline const char *const product = "Produkt";

inline QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

inline QString isoDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// A pair's state: its last stock row, or nothing yet.
struct Position {
    qint64 quantity = 0;
    qint64 value = 0;
    QDate date; // invalid while the pair has no row
};

inline Position position(const QSqlDatabase &db, const QString &itemId, const QString &warehouseId)
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT balance_qty,balance_value,date FROM stock_movements WHERE item_id=? AND warehouse_id=? "
        "ORDER BY seq DESC LIMIT 1"), {storesql::text(itemId), storesql::text(warehouseId)});
    run(query);
    Position found;
    if (query.next())
        found = {query.value(0).toLongLong(), query.value(1).toLongLong(),
                 QDate::fromString(query.value(2).toString(), Qt::ISODate)};
    return found;
}

// The positions in one warehouse of the items that `items` (code-chosen SQL with one
// placeholder, bound to `key`) selects, in one statement of one indexed probe per item.
// Items without rows are absent; a default Position stands for them.
inline QHash<QString, Position> positions(const QSqlDatabase &db, const char *items, const QString &key,
                                   const QString &warehouseId)
{
    QSqlQuery query = prepare(db, QStringLiteral("SELECT m.item_id,m.balance_qty,m.balance_value,m.date FROM (")
                                      + QString::fromUtf8(items)
                                      + QStringLiteral(") s JOIN stock_movements m ON m.seq=(SELECT p.seq "
                                                       "FROM stock_movements p WHERE p.item_id=s.item_id "
                                                       "AND p.warehouse_id=? ORDER BY p.seq DESC LIMIT 1)"),
                              {key, warehouseId});
    run(query);
    QHash<QString, Position> found;
    while (query.next())
        found.insert(query.value(0).toString(),
                     {query.value(1).toLongLong(), query.value(2).toLongLong(),
                      QDate::fromString(query.value(3).toString(), Qt::ISODate)});
    return found;
}

// The stock rows of one act. Each row is checked and placed after its pair's position as
// it comes, then waits to be written with others by one statement: the guards run row by
// row alike, but a statement per row costs about twice as much. The act's steps run
// through collect(), so that when a step refuses, the rows before it are written first and
// the database judges them first, as it would have row by row.
class StockRows {
public:
    explicit StockRows(const QSqlDatabase &db) : db_(db) {}

    template <typename Steps>
    void collect(Steps &&steps)
    {
        try {
            steps();
        } catch (...) {
            write();
            throw;
        }
        write();
    }

    // Queues one row after the pair's position, which then stands at the new row. The
    // caller owns the transaction and read the position inside it.
    void append(const StockRequest &request, const QString &operation, const QString &warehouseId,
                const QString &kind, Position &at, qint64 quantity, qint64 value)
    {
        if (at.date.isValid() && request.date < at.date)
            throw std::invalid_argument("Data nuk mund të paraprijë lëvizjen e fundit në këtë magazinë.");
        const qint64 balanceQuantity = at.quantity + quantity;
        const qint64 balanceValue = at.value + value;
        // Compared unsigned, so a negative balance is refused with one above the bound.
        if (quint64(balanceQuantity) > 100000000000ULL || quint64(balanceValue) > 100000000000000000ULL)
            throw std::invalid_argument("Gjendja ose vlera tejkalon kufijtë e lejuar.");
        // An act's rows share their date and reference: their texts are made once.
        if (request.date != date_ || dateText_.isNull()) {
            date_ = request.date;
            dateText_ = isoDate(request.date);
        }
        if (request.reference != reference_ || referenceText_.isNull()) {
            reference_ = request.reference;
            referenceText_ = storesql::text(request.reference.trimmed());
        }
        for (const QVariant &value : {QVariant(operation), QVariant(storesql::text(request.itemId)),
                                      QVariant(storesql::text(warehouseId)), QVariant(kind), QVariant(dateText_),
                                      QVariant(referenceText_), QVariant(quantity), QVariant(value),
                                      QVariant(balanceQuantity), QVariant(balanceValue)})
            values_.push_back(value);
        at = {balanceQuantity, balanceValue, request.date};
        if (values_.size() == std::size_t(group * columns))
            write();
    }

private:
    static constexpr int columns = 10;
    static constexpr int group = 50;

    static QString statement(std::size_t rows)
    {
        QString sql = QStringLiteral("INSERT INTO stock_movements(operation,item_id,warehouse_id,kind,date,"
                                     "reference,qty,value,balance_qty,balance_value) VALUES");
        for (std::size_t i = 0; i < rows; ++i)
            sql += i == 0 ? QStringLiteral("(?,?,?,?,?,?,?,?,?,?)") : QStringLiteral(",(?,?,?,?,?,?,?,?,?,?)");
        return sql;
    }

    void write()
    {
        const std::size_t rows = values_.size() / columns;
        if (rows == 0)
            return;
        std::optional<QSqlQuery> part;
        QSqlQuery *insert = nullptr;
        if (rows == std::size_t(group)) {
            if (!whole_)
                whole_.emplace(prepare(db_, statement(rows)));
            insert = &*whole_;
        } else {
            insert = &part.emplace(prepare(db_, statement(rows)));
        }
        for (std::size_t i = 0; i < values_.size(); ++i)
            insert->bindValue(int(i), values_[i]);
        // Emptied first: a refused group is not written again.
        values_.clear();
        run(*insert);
    }

    QSqlDatabase db_;
    std::vector<QVariant> values_; // `columns` a row
    std::optional<QSqlQuery> whole_;
    QDate date_;
    QString dateText_;
    QString reference_;
    QString referenceText_;
};

} // namespace stockrows
