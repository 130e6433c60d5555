#include "ui/invoices/main_window_parts.h"

// The sidebar's invoice list: read once from the store, then brought up to date in place.

#include "ui/invoices/document_state.h"
#include "ui/kit/widgets.h"

#include <QListWidget>
#include <QSet>

namespace mainwindow {

namespace {

// "dd.MM.yyyy", written digit by digit: a long list writes one per row.
QString shownDate(const QDate &date)
{
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return date.toString(QStringLiteral("dd.MM.yyyy"));
    const int parts[] = {date.day(), date.month(), date.year()};
    QChar text[10];
    auto digits = [&text](int at, int value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            text[at + i] = QChar(u'0' + value % 10);
    };
    digits(0, parts[0], 2);
    text[2] = u'.';
    digits(3, parts[1], 2);
    text[5] = u'.';
    digits(6, parts[2], 4);
    return QString(text, 10);
}

QString listText(const DraftSummary &row)
{
    return row.number + QStringLiteral("  /  ") + invoiceStatusWord(row.status) + QLatin1Char('\n')
           + row.supplier + QLatin1Char('\n') + widgets::money(row.total) + QStringLiteral(" ALL");
}

bool sameRow(const DraftSummary &a, const DraftSummary &b)
{
    return a.id == b.id && a.number == b.number && a.supplier == b.supplier && a.date == b.date
           && a.total == b.total && a.status == b.status;
}

// One invoice's row. Its texts are made from the summary when the view asks for them, so a
// list of 100 000 fills without writing every row's texts first.
class DraftItem : public QListWidgetItem {
public:
    explicit DraftItem(const DraftSummary &row)
        : QListWidgetItem(nullptr, QListWidgetItem::UserType), row(row)
    {
    }

    QVariant data(int role) const override
    {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return listText(row);
        case Qt::ToolTipRole:
            return shownDate(row.date);
        case Qt::UserRole:
            return row.id;
        default:
            return QListWidgetItem::data(role);
        }
    }

    const DraftSummary row;
};

} // namespace

DraftList::DraftList(QListWidget *view)
    : view(view)
{
}

void DraftList::refresh(const InvoiceRepository &store, InvoiceDirection direction)
{
    if (!read) {
        // The mark first: what is saved meanwhile is found again by the next refresh.
        mark = store.listMark();
        rows = store.list();
        read = true;
    } else {
        const InvoiceListChanges changes = store.listChanges(mark);
        mark = changes.mark;
        if (!changes.saved.empty()) {
            // The rows saved after the mark lead the list; the others keep their order.
            QSet<QString> moved;
            moved.reserve(qsizetype(changes.saved.size()));
            for (const DraftSummary &row : changes.saved)
                moved.insert(row.id);
            std::vector<DraftSummary> next(changes.saved);
            next.reserve(rows.size() + changes.saved.size());
            for (DraftSummary &row : rows)
                if (!moved.contains(row.id))
                    next.push_back(std::move(row));
            rows.swap(next);
        }
        if (!changes.statuses.empty()) {
            const QHash<QString, QString> statuses(changes.statuses.begin(), changes.statuses.end());
            for (DraftSummary &row : rows)
                if (auto found = statuses.constFind(row.id); found != statuses.constEnd())
                    row.status = *found;
        }
        if (direction == shown) {
            update(changes);
            highlight(QString());
            return;
        }
    }
    shown = direction;
    fill();
}

void DraftList::highlight(const QString &id)
{
    if (QListWidgetItem *item = items.value(id)) {
        view->setCurrentItem(item);
        return;
    }
    view->clearSelection();
    view->setCurrentItem(nullptr);
}

void DraftList::fill()
{
    view->setUpdatesEnabled(false);
    view->clear();
    items.clear();
    for (const DraftSummary &row : rows)
        if (row.direction == shown)
            place(row, view->count());
    if (items.isEmpty()) {
        auto *placeholder = new QListWidgetItem(
            QStringLiteral("Ende asnjë faturë.\nDraftet e ruajtura shfaqen këtu."));
        placeholder->setFlags(Qt::NoItemFlags);
        view->addItem(placeholder);
    }
    view->setUpdatesEnabled(true);
}

void DraftList::update(const InvoiceListChanges &changes)
{
    // The saved rows of this direction take the top rows in their order; a row already in
    // its place and unchanged stays as it is.
    QSet<QString> placed;
    int position = 0;
    for (const DraftSummary &row : changes.saved) {
        if (row.direction != shown)
            continue;
        placed.insert(row.id);
        auto *existing = static_cast<DraftItem *>(items.value(row.id));
        if (existing && view->item(position) == existing && sameRow(existing->row, row)) {
            ++position;
            continue;
        }
        if (existing)
            delete view->takeItem(view->row(existing));
        else if (items.isEmpty())
            view->clear(); // the placeholder gives way to the first invoice
        place(row, position++);
    }
    // A posting or a reversal rewrites its row where it stands.
    for (const auto &[id, status] : changes.statuses) {
        auto *existing = static_cast<DraftItem *>(items.value(id));
        if (placed.contains(id) || !existing || existing->row.status == status)
            continue;
        DraftSummary row = existing->row;
        row.status = status;
        const int at = view->row(existing);
        delete view->takeItem(at);
        place(row, at);
    }
}

void DraftList::place(const DraftSummary &row, int at)
{
    auto *item = new DraftItem(row);
    items.insert(row.id, item);
    view->insertItem(at, item);
}

} // namespace mainwindow
