/*
 * Shows stock balances, the movement ledger and the warehouses in three tabs under one search
 * field, and records new warehouses and movements through two modal forms. refresh reads the store
 * into balances, movements and warehouseRows; showRows then filters those lists, so typing in the
 * search field does not read the store again. Balances and warehouses are copied into table items,
 * while the ledger is drawn by a model through shownMovements, which holds positions in movements.
 * Both vectors therefore have to change together, inside a reset of that model. An accepted form
 * ends in refresh, which brings the new record into the lists.
 */
#include "ui/stock/inventory_dialog.h"

#include "accounting/invoice.h"
#include "accounting/journal.h"
#include "ui/kit/rows_model.h"
#include "ui/kit/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

const QString readFailed = QStringLiteral("Inventari nuk u lexua");

// The settings every list of the window shares.
void shapeTable(QTableView *view, const char *name)
{
    view->setObjectName(QString::fromUtf8(name));
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(48);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAlternatingRowColors(true);
    view->setShowGrid(false);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

QTableWidget *table(const QStringList &headers, const char *name)
{
    auto *widget = new QTableWidget(0, int(headers.size()));
    widget->setHorizontalHeaderLabels(headers);
    shapeTable(widget, name);
    return widget;
}

void row(QTableWidget *widget, const QStringList &cells)
{
    // The count before the insertion is the new row's index: with three rows present, the new one
    // is row 3. The table owns the items set into it.
    const int at = widget->rowCount();
    widget->insertRow(at);
    for (int column = 0; column < cells.size(); ++column) {
        auto *item = new QTableWidgetItem(cells[column]);
        item->setToolTip(widgets::plainTip(cells[column]));
        widget->setItem(at, column, item);
    }
}

// A signed amount with the minus sign U+2212, no grouping.
QString decimal(qint64 value, int decimals)
{
    // The sign is taken off first and put back as U+2212, so the formatter sees a magnitude: -1250
    // is passed on as 1250 and gets its minus here.
    const QString digits = QString::fromStdString(accounting::decimal(value < 0 ? -value : value, decimals));
    return value < 0 ? QChar(0x2212) + digits : digits;
}

bool matches(const QString &text, const QString &search)
{
    // An empty search matches everything. Callers join several fields with spaces, so a search may
    // run across two of them: "a1 mi" finds code A1 with the name Milk.
    return search.isEmpty() || text.contains(search, Qt::CaseInsensitive);
}

QString kindLabel(const QString &kind)
{
    if (kind == QLatin1String("opening"))
        return QStringLiteral("Gjendje fillestare");
    if (kind == QLatin1String("receive"))
        return QStringLiteral("Hyrje");
    if (kind == QLatin1String("issue"))
        return QStringLiteral("Dalje");
    if (kind == QLatin1String("transfer_in"))
        return QStringLiteral("Transferim hyrës");
    // Any kind not tested above ends here, so a new kind needs its own test or it is shown as an
    // outgoing transfer.
    return QStringLiteral("Transferim dalës");
}

QLabel *mutedNote(const QString &text)
{
    QLabel *note = widgets::label(text, "muted");
    note->setWordWrap(true);
    return note;
}

// A cell of the stock ledger.
QString movementCell(const StockMovement &movement, int column)
{
    // The case numbers follow the order of the headers given to the history model, and column 6,
    // the reference, is served by the default. Moving a header means moving its case, and also the
    // column tested in the tooltip callback.
    switch (column) {
    case 0:
        return movement.date.toString(QStringLiteral("dd.MM.yyyy"));
    case 1:
        return kindLabel(movement.kind);
    case 2:
        return movement.item;
    case 3:
        return movement.warehouse;
    case 4:
        return decimal(movement.quantity, 3) + QLatin1Char(' ') + movement.unit;
    case 5:
        return decimal(movement.value, 2);
    default:
        return movement.reference;
    }
}

} // namespace

// Builds the widgets, connects them and calls refresh last, because refresh uses the search field,
// the tables, the history model and the value label.
InventoryDialog::InventoryDialog(InvoiceRepository &store, QWidget *parent)
    : QDialog(parent), repository(store)
{
    setObjectName(QStringLiteral("inventoryDialog"));
    setWindowTitle(QStringLiteral("Veltora — Inventari"));
    // Style sheets pass down to child widgets, and the two forms are child dialogs. Selecting by
    // object name keeps this background off them, and it works because the name is set above.
    setStyleSheet(QStringLiteral("QDialog#inventoryDialog { background:#f3f6fa; }"));
    resize(1280, 860);
    setMinimumSize(950, 680);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(18);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    QLabel *title = widgets::label(QStringLiteral("Inventari"), "title");
    title->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(mutedNote(QStringLiteral("Gjendja, vlera dhe lëvizjet e produkteve sipas magazinës.")));
    header->addLayout(titles, 1);
    QPushButton *newWarehouse = widgets::plainButton(QStringLiteral("+ Magazinë"), "addWarehouse");
    QPushButton *newMovement = widgets::plainButton(QStringLiteral("+ Lëvizje stoku"), "addStockMovement");
    header->addWidget(newWarehouse);
    header->addWidget(newMovement);
    layout->addLayout(header);

    valueLabel = widgets::label(QString(), "sectionTitle");
    valueLabel->setWordWrap(true);
    layout->addWidget(valueLabel);

    searchEdit = new QLineEdit;
    searchEdit->setObjectName(QStringLiteral("stockSearch"));
    searchEdit->setClearButtonEnabled(true);
    searchEdit->setPlaceholderText(QStringLiteral("Kërko produkt, kod, magazinë ose referencë…"));
    layout->addWidget(searchEdit);

    auto *tabs = new QTabWidget;
    balanceTable = table({QStringLiteral("Kodi"), QStringLiteral("Produkti"), QStringLiteral("Magazina"),
                          QStringLiteral("Njësia"), QStringLiteral("Gjendja"), QStringLiteral("Vlera / ALL")},
                         "stockBalances");
    // The row count is that of shownMovements, not movements, so the view sees the filtered
    // ledger. The callbacks read the members at the moment a cell is asked for and keep no copies.
    history = new RowsModel({QStringLiteral("Data"), QStringLiteral("Lëvizja"), QStringLiteral("Produkti"),
                             QStringLiteral("Magazina"), QStringLiteral("Sasia"), QStringLiteral("Vlera / ALL"),
                             QStringLiteral("Referenca")},
                            [this] { return int(shownMovements.size()); },
                            [this](int at, int column) { return movementCell(movement(at), column); }, this);
    history->setToolTips([this](int at, int column) {
        const StockMovement &shown = movement(at);
        // The reference cell's tooltip adds the operation on a second line, as no column shows it.
        // The other cells repeat their own text.
        return widgets::plainTip(column == 6 ? shown.reference + QLatin1Char('\n') + shown.operation
                                             : movementCell(shown, column));
    });
    historyTable = new QTableView;
    historyTable->setModel(history);
    shapeTable(historyTable, "stockHistory");
    warehouseTable = table({QStringLiteral("Kodi"), QStringLiteral("Magazina")}, "warehouseList");
    tabs->addTab(balanceTable, QStringLiteral("Gjendja e stokut"));
    tabs->addTab(historyTable, QStringLiteral("Historiku i lëvizjeve"));
    tabs->addTab(warehouseTable, QStringLiteral("Magazinat"));
    layout->addWidget(tabs, 1);

    auto *footer = new QHBoxLayout;
    footer->addWidget(
        mutedNote(QStringLiteral("Vlerësim me mesatare të ponderuar për produkt dhe magazinë. Lëvizjet regjistrohen veç nga faturat.")),
        1);
    QPushButton *close = widgets::plainButton(QStringLiteral("Mbyll"), "");
    footer->addWidget(close);
    layout->addLayout(footer);

    // showRows can throw while adding up the total, and an exception must not leave a slot into
    // Qt's event loop, so the guard is placed around each search.
    connect(searchEdit, &QLineEdit::textChanged, this,
            [this] { widgets::guard(this, readFailed, [this] { showRows(); }); });
    connect(newWarehouse, &QPushButton::clicked, this, [this] { addWarehouse(); });
    connect(newMovement, &QPushButton::clicked, this, [this] { addMovement(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    refresh();
}

InventoryDialog::~InventoryDialog() = default;

const StockMovement &InventoryDialog::movement(int shownRow) const
{
    // Goes from a shown row to its movement by way of the stored position: if shownMovements is
    // {0, 3}, row 1 is movements[3]. The row has to lie below shownMovements.size(), and the
    // reference holds until movements is next replaced.
    return movements[shownMovements[std::size_t(shownRow)]];
}

void InventoryDialog::refresh()
{
    // A failed read shows nothing stale: the lists are emptied before it.
    balances.clear();
    warehouseRows.clear();
    // Both vectors are emptied in one reset, because positions left in shownMovements would point
    // past the end of an empty movements.
    history->reset([this] {
        movements.clear();
        shownMovements.clear();
    });
    balanceTable->setRowCount(0);
    warehouseTable->setRowCount(0);
    widgets::guard(this, readFailed, [this] {
        balances = repository.stockBalances();
        // The read goes into a local first, so a failure leaves movements empty and the model is
        // not in the middle of a reset. After the move shownMovements is still empty; the ledger
        // gets its rows from showRows.
        std::vector<StockMovement> read = repository.stockMovements();
        history->reset([&] { movements = std::move(read); });
        warehouseRows = repository.warehouses();
        // Comes after all three reads: if one of them throws, this is skipped and the emptied
        // tables stay empty.
        showRows();
    });
}

void InventoryDialog::showRows()
{
    // Trimming makes a search of spaces alone count as empty, which shows all rows.
    const QString search = searchEdit->text().trimmed();
    // row appends at the end, so the tables are emptied before they are filled again.
    balanceTable->setRowCount(0);
    warehouseTable->setRowCount(0);

    // Painting is held back while the rows go in. The catch below turns it on again before passing
    // the exception on; without it, a failed sum would leave the table frozen.
    balanceTable->setUpdatesEnabled(false);
    qint64 total = 0;
    try {
        for (const StockBalance &balance : balances) {
            if (!matches(balance.itemCode + QLatin1Char(' ') + balance.itemName + QLatin1Char(' ')
                             + balance.warehouseName,
                         search))
                continue;
            // Added after the filter, so the total covers the shown balances alone: with 1250 and
            // 300 shown and 500 filtered out it is 1550, printed with two decimals.
            total = accounting::checkedAdd(total, balance.value);
            row(balanceTable, {balance.itemCode, balance.itemName, balance.warehouseName, balance.unit,
                               decimal(balance.quantity, 3), decimal(balance.value, 2)});
        }
    } catch (...) {
        balanceTable->setUpdatesEnabled(true);
        throw;
    }
    balanceTable->setUpdatesEnabled(true);

    // Item text, warehouse and reference are searched; kind, date and operation are not.
    history->reset([&] {
        shownMovements.clear();
        shownMovements.reserve(movements.size());
        QString text; // one buffer for every row's search text
        for (std::size_t at = 0; at < movements.size(); ++at) {
            if (!search.isEmpty()) {
                // Empties the text but keeps its memory for the next row, which clear() would
                // release.
                text.resize(0);
                text += movements[at].item;
                text += QLatin1Char(' ');
                text += movements[at].warehouse;
                text += QLatin1Char(' ');
                text += movements[at].reference;
                if (!text.contains(search, Qt::CaseInsensitive))
                    continue;
            }
            // Positions go in ascending order, so the ledger keeps the order the store gave. If
            // movements 1 and 3 of four match, shownMovements is {1, 3}; with an empty search it
            // is {0, 1, 2, 3}.
            shownMovements.push_back(at);
        }
    });

    for (const Warehouse &warehouse : warehouseRows)
        if (matches(warehouse.code + QLatin1Char(' ') + warehouse.name, search))
            row(warehouseTable, {warehouse.code, warehouse.name});

    // Tests the number of rows and not the total, since shown balances may add up to zero. Matches
    // in the ledger or among the warehouses do not count here.
    valueLabel->setText(balanceTable->rowCount() == 0
                            ? QStringLiteral("Ende nuk ka gjendje për këtë kërkim.")
                            : QStringLiteral("Vlera e stokut të shfaqur: ") + decimal(total, 2)
                                  + QStringLiteral(" ALL"));
}

void InventoryDialog::addWarehouse()
{
    widgets::guard(this, QStringLiteral("Magazina nuk u ruajt"), [this] { runWarehouseForm(); });
}

void InventoryDialog::addMovement()
{
    // The title speaks of opening because the form's products and warehouses are read before it
    // appears. A failure while saving is reported inside the form under its own title.
    widgets::guard(this, QStringLiteral("Inventari nuk u hap"), [this] { runMovementForm(); });
}

void InventoryDialog::runWarehouseForm()
{
    QDialog form(this);
    form.setWindowTitle(QStringLiteral("Magazinë e re"));
    auto *layout = new QFormLayout(&form);
    auto *code = new QLineEdit;
    code->setObjectName(QStringLiteral("warehouseCode"));
    code->setMaxLength(30);
    auto *name = new QLineEdit;
    name->setObjectName(QStringLiteral("warehouseName"));
    name->setMaxLength(120);
    QPushButton *save = widgets::button(QStringLiteral("Ruaj magazinën"), "saveWarehouse");
    layout->addRow(QStringLiteral("Kodi"), code);
    layout->addRow(QStringLiteral("Emri"), name);
    layout->addRow(save);
    // Capturing locals by reference holds here because exec() below does not return until the form
    // is finished, and the form and its fields live to the end of this method.
    connect(save, &QPushButton::clicked, &form, [&] {
        // If the store throws, accept() is not reached, so the form stays open with what was
        // typed.
        widgets::guard(&form, QStringLiteral("Magazina nuk u ruajt"), [&] {
            Warehouse warehouse{QString(), code->text(), name->text()};
            repository.addWarehouse(warehouse);
            form.accept();
        });
    });
    // A cancelled form changed nothing, so the lists are not read again.
    if (form.exec() == QDialog::Accepted)
        refresh();
}

void InventoryDialog::runMovementForm()
{
    const std::vector<Warehouse> stores = repository.warehouses();
    std::vector<Item> products;
    // Stock is moved for items of this kind alone; the rest are left out of the choice.
    for (Item &item : repository.items(QString(), true))
        if (item.kind == QLatin1String("Produkt"))
            products.push_back(std::move(item));
    // Both lists are checked before the form is built, since a movement needs a warehouse and a
    // product to choose. With neither present, the warehouse message is the one shown.
    if (stores.empty()) {
        widgets::warn(this, QStringLiteral("Magazina mungon"), QStringLiteral("Shtoni një magazinë përpara lëvizjes."),
                      QMessageBox::Information);
        return;
    }
    if (products.empty()) {
        widgets::warn(this, QStringLiteral("Produkti mungon"), QStringLiteral("Shtoni një produkt te Artikujt."),
                      QMessageBox::Information);
        return;
    }

    QDialog form(this);
    form.setWindowTitle(QStringLiteral("Lëvizje stoku"));
    form.resize(640, 480);
    auto *layout = new QFormLayout(&form);
    auto *kind = new QComboBox;
    kind->setObjectName(QStringLiteral("stockAction"));
    // The position in this list is the operation number sent to the store: 0 opening balance, 1
    // receipt, 2 issue, 3 transfer. kindRule and the save step compare against these numbers, so
    // the order cannot change on its own.
    kind->addItems({QStringLiteral("Gjendje fillestare"), QStringLiteral("Hyrje"), QStringLiteral("Dalje"),
                    QStringLiteral("Transferim")});
    auto *product = new QComboBox;
    product->setObjectName(QStringLiteral("stockItem"));
    widgets::boundedChoice(product, 30);
    // The text is for reading; the id stored beside it is what the request takes through
    // currentData().
    for (const Item &item : products)
        product->addItem(item.code + QStringLiteral("  ") + item.name + QStringLiteral(" (") + item.unit
                             + QLatin1Char(')'),
                         item.id);
    auto warehouseCombo = [&](const char *name) {
        auto *combo = new QComboBox;
        combo->setObjectName(QString::fromUtf8(name));
        widgets::boundedChoice(combo, 30);
        for (const Warehouse &warehouse : stores)
            combo->addItem(warehouse.code + QStringLiteral("  ") + warehouse.name, warehouse.id);
        return combo;
    };
    QComboBox *source = warehouseCombo("stockSource");
    QComboBox *destination = warehouseCombo("stockDestination");
    // The source starts on the first warehouse, so the destination starts on the second, and a
    // transfer begins with two different ones. With a single warehouse both show the same.
    destination->setCurrentIndex(stores.size() >= 2 ? 1 : 0);
    auto *closed = new widgets::ClosedBooks(repository, &form);
    QDateEdit *date = widgets::todayInput();
    auto *quantity = new QLineEdit;
    quantity->setObjectName(QStringLiteral("stockQuantity"));
    quantity->setPlaceholderText(QStringLiteral("p.sh. 2.500"));
    widgets::numberInput(quantity, {3, 100000000});
    auto *cost = new QLineEdit;
    cost->setObjectName(QStringLiteral("stockCost"));
    cost->setPlaceholderText(QStringLiteral("p.sh. 120.00"));
    widgets::numberInput(cost, {2, 1000000000});
    auto *reference = new QLineEdit;
    reference->setObjectName(QStringLiteral("stockReference"));
    reference->setMaxLength(250);
    QPushButton *save = widgets::button(QStringLiteral("Regjistro lëvizjen"), "saveStockMovement");

    layout->addRow(QStringLiteral("Lloji"), kind);
    layout->addRow(QStringLiteral("Produkti"), product);
    layout->addRow(QStringLiteral("Magazina"), source);
    layout->addRow(QStringLiteral("Magazina pritëse"), destination);
    layout->addRow(QStringLiteral("Data"), closed->underDate(date));
    layout->addRow(QStringLiteral("Sasia"), quantity);
    layout->addRow(QStringLiteral("Kosto për njësi / ALL"), cost);
    layout->addRow(QStringLiteral("Referenca / arsyeja"), reference);
    layout->addRow(mutedNote(
        QStringLiteral("Kostoja përdoret për gjendjen fillestare dhe hyrjet. Daljet dhe transferimet përdorin vlerën mesatare të stokut.")));
    layout->addRow(save);
    closed->keep(save, date);
    widgets::keepLayoutHeight(&form);

    // The destination is open for a transfer (3) and the unit cost for an opening balance or a
    // receipt (0 and 1). An issue (2) leaves both disabled. The pointers are captured by value, as
    // the connection keeps its own copy of the rule.
    const auto kindRule = [=] {
        destination->setEnabled(kind->currentIndex() == 3);
        cost->setEnabled(kind->currentIndex() < 2);
    };
    // Run once by hand: the connection made after it reports later changes, not the kind already
    // selected.
    kindRule();
    connect(kind, &QComboBox::currentIndexChanged, &form, kindRule);

    connect(save, &QPushButton::clicked, &form, [&] {
        widgets::commit(&form, QStringLiteral("Lëvizja nuk u regjistrua"), [&] {
            StockRequest request;
            request.operation = kind->currentIndex();
            request.itemId = product->currentData().toString();
            request.warehouseId = source->currentData().toString();
            // A disabled combo box still has its current data, so the request carries a
            // destination id for every kind of movement.
            request.destinationId = destination->currentData().toString();
            request.date = date->date();
            request.reference = reference->text();
            // An empty quantity goes on as 0, which the store refuses in its own words; a
            // writing that is not a quantity is refused here, naming its fault.
            const widgets::TypedNumber typed = widgets::readNumber(quantity);
            if (!typed.value && !typed.blank())
                throw std::invalid_argument((QStringLiteral("Kontrolloni sasinë. ") + typed.fault).toStdString());
            request.quantity = typed.value.value_or(0);
            // Issues and transfers go out with cost 0, even if a cost was typed before the kind
            // was changed and still stands in the disabled field.
            request.unitCost = 0;
            if (request.operation < 2) {
                const widgets::TypedNumber unitCost = widgets::readNumber(cost);
                // Unlike the quantity, an empty cost is refused here and not sent as 0. The
                // reader's fault text is added when something was typed, so an empty field gives
                // the plain sentence.
                if (!unitCost.value)
                    throw std::invalid_argument(
                        (QStringLiteral("Vendosni një kosto të vlefshme për njësi.")
                         + (unitCost.blank() ? QString() : QLatin1Char(' ') + unitCost.fault))
                            .toStdString());
                request.unitCost = *unitCost.value;
            }
            // Reached once the quantity and any needed cost have been read. This step does not
            // call accept() as the warehouse form does; the refresh below depends on commit ending
            // the form as accepted.
            repository.moveStock(request);
        });
    });
    if (form.exec() == QDialog::Accepted)
        refresh();
}
