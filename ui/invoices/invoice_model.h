#pragma once

#include "accounting/invoice.h"

#include <QAbstractTableModel>
#include <optional>
#include <vector>

// The invoice editor's line table: one row per line, nine columns, the first seven
// editable while the invoice is a draft. Every change of the lines emits `changed`.
class InvoiceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit InvoiceModel(QObject *parent = nullptr);
    ~InvoiceModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // False while read-only or at 1000 lines; a line outside the money limits throws
    // std::invalid_argument and nothing is added.
    bool appendLine(const accounting::InvoiceLine &line);
    // A blank line: unit "copë", quantity 1.000, VAT 20 %.
    void append();
    void remove(int row);
    // Throws std::invalid_argument (and keeps the old lines) for an invalid list; ignores
    // readOnly, since posted invoices are loaded through it.
    void replace(std::vector<accounting::InvoiceLine> lines);

    // What a numeric column (3 to 6: quantity, unit price, discount, VAT) takes: its
    // decimals and least and largest value in units of the last decimal; none for others.
    struct Bounds {
        int decimals;
        long long minimum;
        long long maximum;
    };
    static std::optional<Bounds> numberBounds(int column);

    bool readOnly = false;
    std::vector<accounting::InvoiceLine> lines;

signals:
    void changed();
};
