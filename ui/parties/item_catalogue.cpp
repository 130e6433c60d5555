/*
 * Lets the user search the stored items, edit one in a form and, in choose mode, hand one back
 * through `chosen`. `current` is the record behind the form: display() fills the fields from it,
 * save() builds the edited record on a copy of it, and the list is reselected by its id. Typed
 * changes lead to markDirty(), while a change of the search text or of the inactive filter leads
 * to refresh(). Every read of the list ends in restoreSelection(), so the form keeps its item even
 * when the filters hide its row.
 */
#include "ui/parties/item_catalogue.h"

#include "ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

using registerform::edit;
using registerform::field;


// Builds all widgets first, connects them next and loads data last, because refresh() and
// display() write to nearly every widget made here.
ItemDialog::ItemDialog(InvoiceRepository &repository, bool chooseMode, QWidget *parent, bool sales)
    : RegisterDialog(parent), repository(repository), sales(sales)
{
    setObjectName(QStringLiteral("itemDialog"));
    setWindowTitle(QStringLiteral("Veltora — Artikujt"));
    setStyleSheet(QStringLiteral("QDialog#itemDialog { background: #f3f6fa; } QLabel#itemStatus { color: "
                                 "#35597d; } QCheckBox { spacing: 8px; }"));
    resize(1280, 950);
    setMinimumSize(1080, 760);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(18);

    QPushButton *create = widgets::button(QStringLiteral("+ Artikull i ri"), "newItem");
    layout->addLayout(headerRow(QStringLiteral("Artikujt"),
                                QStringLiteral("Produktet, shërbimet dhe çmimet tuaja, gati për faturim."), create));

    search = edit("itemSearch");
    search->setPlaceholderText(QStringLiteral("Kërko emër, kod, barkod ose kategori…"));
    auto *countRow = new QHBoxLayout;
    count = widgets::label(QString(), "muted");
    countRow->addWidget(count, 1);
    includeInactive = new QCheckBox(QStringLiteral("Shfaq edhe joaktivët"));
    includeInactive->setObjectName(QStringLiteral("includeInactiveItems"));
    // Managing the catalogue starts with inactive items listed, choosing for an invoice starts
    // without them. The box is set before its signal is connected, so this does not start a
    // refresh().
    includeInactive->setChecked(!chooseMode);
    countRow->addWidget(includeInactive);
    table = registerform::list({QStringLiteral("Kodi"), QStringLiteral("Artikulli"), QStringLiteral("Njësia"),
                                sales ? QStringLiteral("Shitje / ALL") : QStringLiteral("Blerje / ALL"),
                                QStringLiteral("Statusi")},
                               {85, 0, 65, 105, 70}, "itemTable");
    // splitter() hands the layout of the form side back through `form`, so it has to run before
    // the first widget is added to the form.
    QVBoxLayout *form = nullptr;
    layout->addWidget(splitter(search, countRow, form, 15, {650, 540}), 1);

    heading = widgets::label(QString(), "sectionTitle");
    form->addWidget(heading);
    code = edit("itemCode");
    code->setPlaceholderText(QStringLiteral("p.sh. ART-001"));
    barcode = edit("itemBarcode");
    barcode->setPlaceholderText(QStringLiteral("Opsional"));
    name = edit("itemName");
    name->setPlaceholderText(QStringLiteral("Emri i artikullit"));
    unit = edit("itemUnit");
    unit->setPlaceholderText(QStringLiteral("copë, kg, pako, orë…"));
    kind = new QComboBox;
    kind->setObjectName(QStringLiteral("itemKind"));
    kind->addItems({QStringLiteral("Produkt"), QStringLiteral("Shërbim")});
    kind->setMinimumHeight(38);
    category = edit("itemCategory");
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);
    grid->addWidget(field(QStringLiteral("Kodi *"), code), 0, 0);
    grid->addWidget(field(QStringLiteral("Barkodi"), barcode), 0, 1);
    grid->addWidget(field(QStringLiteral("Emri i artikullit *"), name), 1, 0, 1, 2);
    grid->addWidget(field(QStringLiteral("Njësia *"), unit), 2, 0);
    grid->addWidget(field(QStringLiteral("Tipi"), kind), 2, 1);
    grid->addWidget(field(QStringLiteral("Kategoria"), category), 3, 0, 1, 2);
    form->addLayout(grid);
    form->addWidget(widgets::label(QStringLiteral("Çmimet dhe tatimi"), "sectionTitle"));
    purchasePrice = edit("itemPurchasePrice");
    salePrice = edit("itemSalePrice");
    vat = edit("itemVat");
    for (QLineEdit *price : {purchasePrice, salePrice})
        widgets::numberInput(price, {2, 1000000000});
    widgets::numberInput(vat, {2, 10000});
    auto *prices = new QGridLayout;
    prices->setHorizontalSpacing(14);
    prices->setVerticalSpacing(12);
    prices->addWidget(field(QStringLiteral("Çmimi i blerjes / ALL"), purchasePrice), 0, 0);
    prices->addWidget(field(QStringLiteral("Çmimi i shitjes / ALL"), salePrice), 0, 1);
    prices->addWidget(field(QStringLiteral("TVSH %"), vat), 1, 0);
    form->addLayout(prices);
    QLabel *hint = widgets::label(QStringLiteral("Çmimet janë pa TVSH. Decimalet shkruhen pas presjes, p.sh. 4500,50."),
                                  "muted");
    hint->setWordWrap(true);
    form->addWidget(hint);
    active = new QCheckBox(QStringLiteral("Aktiv për faturat e reja"));
    active->setObjectName(QStringLiteral("itemActive"));
    form->addWidget(active);
    notes = new QPlainTextEdit;
    notes->setObjectName(QStringLiteral("itemNotes"));
    notes->setPlaceholderText(QStringLiteral("Shënime për artikullin…"));
    notes->setFixedHeight(70);
    form->addWidget(field(QStringLiteral("Shënime"), notes));
    status = widgets::label(QString(), "itemStatus");
    form->addWidget(status);
    form->addStretch();

    QPushButton *saveButton = widgets::button(QStringLiteral("Ruaj artikullin"), "saveItem");
    QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "closeItems");
    layout->addLayout(footer(QStringLiteral("Ndryshimet në katalog nuk ndryshojnë artikujt e faturave të ruajtura."),
                             {saveButton, close}, widgets::button(QStringLiteral("Shto në faturë"), "useItem"),
                             chooseMode));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in a field could
    // press one of these. With the property off, Enter while typing does not start a new item,
    // save or close.
    for (QPushButton *plain : {create, saveButton, close})
        plain->setAutoDefault(false);

    // Only the fields of the item count as edits. The search field and the inactive filter are
    // connected to refresh() instead, so filtering does not mark the form as changed.
    for (QLineEdit *input : {code, name, barcode, unit, category, purchasePrice, salePrice, vat})
        connect(input, &QLineEdit::textChanged, this, [this] { markDirty(); });
    connect(kind, &QComboBox::currentTextChanged, this, [this] { markDirty(); });
    connect(active, &QCheckBox::toggled, this, [this] { markDirty(); });
    connect(notes, &QPlainTextEdit::textChanged, this, [this] { markDirty(); });
    connect(search, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(includeInactive, &QCheckBox::toggled, this, [this] { refresh(); });
    connectActions(saveButton, create, close, [this] { newItem(); }, [this] { choose(); });

    // The list is filled while `current` is still blank; then the first item under the same filter
    // goes into the form, and restoreSelection() marks its row. An empty catalogue gives the blank
    // form of a new item. This second read is outside the guard, so whatever it throws leaves the
    // constructor.
    refresh();
    const std::vector<Item> all = repository.items(QString(), includeInactive->isChecked());
    display(all.empty() ? Item() : all.front());
    restoreSelection();
}

QString ItemDialog::question() const
{
    return QStringLiteral("Dëshironi t'i ruani ndryshimet e artikullit?");
}

QString ItemDialog::loadFailureTitle() const
{
    return QStringLiteral("Artikulli nuk u hap");
}

// Catches nothing itself: if itemById() throws, display() is not reached and the form keeps its
// old content.
void ItemDialog::showStored(const QString &id)
{
    display(repository.itemById(id));
}

// Looks at the check box and not at `current.active`, because choose() saves unsaved edits first
// and the ticked state is the one that will be stored.
bool ItemDialog::usableWhenDirty() const
{
    return active->isChecked();
}

void ItemDialog::display(const Item &item)
{
    // Each setter below can fire a change signal that ends in markDirty(). `loading` is up while
    // they run, and `dirty` is cleared before it goes down, so a freshly shown item counts as
    // unchanged.
    loading = true;
    current = item;
    code->setText(item.code);
    name->setText(item.name);
    barcode->setText(item.barcode);
    unit->setText(item.unit);
    category->setText(item.category);
    kind->setCurrentText(item.kind);
    purchasePrice->setText(widgets::money(item.purchasePrice));
    salePrice->setText(widgets::money(item.salePrice));
    vat->setText(widgets::money(item.vat));
    active->setChecked(item.active);
    notes->setPlainText(item.notes);
    dirty = false;
    loading = false;
    // An empty id is what marks an item as new, here as well as in choose().
    const bool saved = !item.id.isEmpty();
    widgets::elidedText(heading, saved ? item.name : QStringLiteral("Artikull i ri"));
    status->setText(saved ? QStringLiteral("Të dhënat janë të ruajtura")
                          : QStringLiteral("Plotësoni kodin, emrin dhe njësinë për ta ruajtur."));
    // Takes no account of the filters. restoreSelection() narrows this further, which is why the
    // constructor, save() and newItem() reach it after display().
    use->setEnabled(saved && item.active);
}

void ItemDialog::refresh()
{
    // The read comes before the table is cleared, so if items() throws, the old rows and the old
    // count stay.
    widgets::guard(this, QStringLiteral("Lista nuk u lexua"), [this] {
        const std::vector<Item> found = repository.items(search->text(), includeInactive->isChecked());
        // Keeps the table from announcing selection changes while its rows are replaced and the
        // current one is selected again. Without it, the rebuild would look like the user picking
        // rows.
        const QSignalBlocker blocker(table);
        table->setRowCount(0);
        table->setRowCount(int(found.size()));
        for (int row = 0; row < int(found.size()); ++row) {
            const Item &item = found[std::size_t(row)];
            auto *codeItem = new QTableWidgetItem(item.code);
            // The id travels with the code cell in column 0; the visible texts are not used to
            // identify an item.
            codeItem->setData(Qt::UserRole, item.id);
            table->setItem(row, 0, codeItem);
            table->setItem(row, 1, new QTableWidgetItem(item.name));
            table->setItem(row, 2, new QTableWidgetItem(item.unit));
            // Must follow the same flag as the column heading set in the constructor, or purchase
            // prices would stand under the sales heading.
            auto *price = new QTableWidgetItem(widgets::money(sales ? item.salePrice : item.purchasePrice));
            price->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, 3, price);
            table->setItem(row, 4, new QTableWidgetItem(item.active ? QStringLiteral("Aktiv")
                                                                   : QStringLiteral("Joaktiv")));
        }
        count->setText(found.empty() ? QStringLiteral("Asnjë artikull i gjetur.")
                                     : QStringLiteral("%1 artikuj").arg(found.size()));
        restoreSelection();
    });
    // Runs after the lambda has ended, so the table's signals are on again, and also after a
    // failed read.
    followList();
}

void ItemDialog::restoreSelection()
{
    // With a search that does not match the item in the form, `shown` is false: the item stays in
    // the form and can still be edited.
    const bool shown = registerform::selectRow(table, current.id);
    // The use button stays off while the item in the form is hidden by the filters.
    use->setEnabled(shown && current.active);
}

bool ItemDialog::save()
{
    const QString failed = QStringLiteral("Artikulli nuk u ruajt");
    // Each refused figure is named with its field.
    QStringList faults;
    // Returns the typed number, or 0 after adding a line to `faults`. That 0 is never stored,
    // since save() stops as soon as `faults` has an entry.
    const auto figure = [&faults](const QString &caption, const QLineEdit *field) {
        const widgets::TypedNumber typed = widgets::readNumber(field);
        if (!typed.value)
            faults << caption + QStringLiteral(": ")
                          + (typed.blank() ? QStringLiteral("shkruani një vlerë.") : typed.fault);
        return typed.value.value_or(0);
    };
    // All three figures are read before the test, so one box names every problem. With an empty
    // purchase price and an unreadable VAT rate it shows two lines, the first being "Çmimi i
    // blerjes: shkruani një vlerë."
    const qint64 purchase = figure(QStringLiteral("Çmimi i blerjes"), purchasePrice);
    const qint64 sale = figure(QStringLiteral("Çmimi i shitjes"), salePrice);
    const qint64 rate = figure(QStringLiteral("TVSH %"), vat);
    if (!faults.isEmpty()) {
        widgets::warn(this, failed, faults.join(QLatin1Char('\n')));
        return false;
    }
    // Starting from `current` carries over the id and anything else the form has no field for.
    // `current` itself stays as it was until the store has accepted the copy.
    Item edited = current;
    edited.code = code->text();
    edited.name = name->text();
    edited.barcode = barcode->text();
    edited.unit = unit->text();
    edited.category = category->text();
    edited.kind = kind->currentText();
    edited.purchasePrice = purchase;
    edited.salePrice = sale;
    edited.vat = rate;
    edited.active = active->isChecked();
    edited.notes = notes->toPlainText();
    // After a refusal the form is left alone, still marked as changed, so the user can correct it
    // and save again.
    if (!widgets::guard(this, failed, [&] { repository.saveItem(edited); }))
        return false;
    // The order matters: display() makes the saved item `current`, and refresh() then selects the
    // row by that id.
    display(edited);
    refresh();
    return true;
}

void ItemDialog::newItem()
{
    if (!mayLeave())
        return;
    display(Item());
    // Clearing a search that has text triggers refresh(), but clearing an empty one sends no
    // signal. The direct call of restoreSelection() covers that second case.
    search->clear();
    restoreSelection();
    code->setFocus();
}

// Works on the item in the form, not on the selected row, so an item that its own edit has just
// moved out of the search result can still be chosen.
void ItemDialog::choose()
{
    if (dirty && !save())
        return;
    // A blank form without edits passes the first test but has no stored item to hand over.
    if (current.id.isEmpty())
        return;
    // Read again from the store, since the item may have changed or been deactivated after it was
    // loaded into the form. The active state is then judged on this fresh copy.
    std::optional<Item> stored;
    if (!widgets::guard(this, QStringLiteral("Artikulli nuk u hap"),
                        [&] { stored = repository.itemById(current.id); }))
        return;
    if (stored->active) {
        chosen = stored;
        accept();
        return;
    }
    widgets::warn(this, QStringLiteral("Artikull joaktiv"),
                  QStringLiteral("Aktivizoni artikullin për ta shtuar në një faturë të re."));
    // Replaces the form with the stored state, so the user sees the inactive item as it is now. No
    // edits are lost, because unsaved ones were stored at the start.
    display(*stored);
}
