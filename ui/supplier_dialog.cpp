/*
 * Keeps one register of suppliers or customers, chosen by the customers flag, as a searchable list
 * beside a form. The current member holds the record the form was filled from and dirty tells
 * whether a field was edited since; display() resets both, and the field signals raise dirty
 * through markDirty(). Picking a row, starting a new record and closing first pass mayLeave(),
 * which settles unsaved edits. In choose mode the record leaves through chosen, set just before
 * the dialog is accepted.
 */
#include "ui/supplier_dialog.h"

#include "ui/register_form.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

using registerform::edit;
using registerform::field;

SupplierDialog::SupplierDialog(InvoiceRepository &repository, bool chooseMode, QWidget *parent,
                               bool customers)
    : QDialog(parent), repository(repository), customers(customers)
{
    setObjectName(QStringLiteral("supplierDialog"));
    setWindowTitle(text("Veltora — Furnitorët", "Veltora — Klientët"));
    setStyleSheet(QStringLiteral(
        "QDialog#supplierDialog { background: #f3f6fa; } QLabel#supplierStatus { color: #35597d; }"));
    resize(1180, 960);
    setMinimumSize(1000, 730);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(18);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(widgets::label(text("Furnitorët", "Klientët"), "title"));
    titles->addWidget(widgets::label(QStringLiteral("Kontaktet dhe kushtet e pagesës, në një vend."), "muted"));
    header->addLayout(titles);
    header->addStretch();
    QPushButton *create = widgets::button(text("+ Furnitor i ri", "+ Klient i ri"), "newSupplier");
    header->addWidget(create);
    layout->addLayout(header);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 18, 0);
    leftLayout->setSpacing(12);
    search = edit("supplierSearch");
    search->setPlaceholderText(QStringLiteral("Kërko emër, kod, NIPT ose qytet…"));
    search->setClearButtonEnabled(true);
    count = widgets::label(QString(), "muted");
    list = registerform::list({QStringLiteral("Kodi"), text("Furnitori", "Klienti"), QStringLiteral("NIPT")},
                              "supplierTable");
    list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    list->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
    list->horizontalHeader()->resizeSection(0, 80);
    list->horizontalHeader()->resizeSection(2, 110);
    leftLayout->addWidget(search);
    leftLayout->addWidget(count);
    leftLayout->addWidget(list, 1);
    splitter->addWidget(left);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("panel"));
    auto *form = new QVBoxLayout(panel);
    form->setContentsMargins(20, 18, 20, 18);
    form->setSpacing(14);
    heading = widgets::label(QString(), "sectionTitle");
    form->addWidget(heading);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);
    code = edit("supplierCode");
    code->setPlaceholderText(QStringLiteral("p.sh. F-001"));
    nipt = edit("supplierNipt");
    name = edit("supplierName");
    name->setPlaceholderText(QStringLiteral("Emri i subjektit"));
    address = edit("supplierAddress");
    city = edit("supplierCity");
    phone = edit("supplierPhone");
    email = edit("supplierEmail");
    contact = edit("supplierContact");
    bankAccount = edit("supplierBankAccount");
    paymentDays = new QSpinBox;
    paymentDays->setObjectName(QStringLiteral("supplierPaymentDays"));
    paymentDays->setRange(0, 3650);
    paymentDays->setSuffix(QStringLiteral(" ditë"));
    paymentDays->setMinimumHeight(38);
    grid->addWidget(field(QStringLiteral("Kodi *"), code), 0, 0);
    grid->addWidget(field(QStringLiteral("NIPT"), nipt), 0, 1);
    grid->addWidget(field(text("Emri i furnitorit *", "Emri i klientit *"), name), 1, 0, 1, 2);
    grid->addWidget(field(QStringLiteral("Adresa"), address), 2, 0);
    grid->addWidget(field(QStringLiteral("Qyteti"), city), 2, 1);
    grid->addWidget(field(QStringLiteral("Telefoni"), phone), 3, 0);
    grid->addWidget(field(QStringLiteral("Email"), email), 3, 1);
    grid->addWidget(field(QStringLiteral("Personi i kontaktit"), contact), 4, 0);
    grid->addWidget(field(QStringLiteral("Afati i pagesës"), paymentDays), 4, 1);
    grid->addWidget(field(QStringLiteral("Llogaria bankare / IBAN"), bankAccount), 5, 0, 1, 2);
    form->addLayout(grid);
    notes = new QPlainTextEdit;
    notes->setObjectName(QStringLiteral("supplierNotes"));
    notes->setFixedHeight(70);
    notes->setPlaceholderText(text("Shënime për furnitorin…", "Shënime për klientin…"));
    form->addWidget(field(QStringLiteral("Shënime"), notes));
    status = widgets::label(QString(), "supplierStatus");
    form->addWidget(status);
    form->addStretch();
    QPushButton *saveButton = widgets::button(text("Ruaj furnitorin", "Ruaj klientin"), "saveSupplier");
    form->addWidget(saveButton);
    scroll->setWidget(panel);
    splitter->addWidget(scroll);
    splitter->setSizes({560, 530});
    layout->addWidget(splitter, 1);

    auto *footer = new QHBoxLayout;
    QLabel *note = widgets::label(text("Faturat e ruajtura mbajnë të dhënat e tyre të furnitorit.",
                                       "Faturat e ruajtura mbajnë të dhënat e tyre të klientit."),
                                  "muted");
    note->setWordWrap(true);
    footer->addWidget(note, 1);
    QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "closeSuppliers");
    footer->addWidget(close);
    use = widgets::button(QStringLiteral("Përdor në faturë"), "useSupplier");
    footer->addWidget(use);
    // Hidden outside choose mode but still created, because display() and markDirty() set its
    // enabled state in both modes.
    use->setVisible(chooseMode);
    if (chooseMode)
        use->setDefault(true);
    layout->addLayout(footer);
    // Push buttons in a QDialog are auto-default, so Enter in a field could press one. Clearing
    // the flags keeps Enter from creating, saving or closing; in choose mode it presses the
    // default button above.
    for (QPushButton *plain : {create, saveButton, close}) {
        plain->setAutoDefault(false);
        plain->setDefault(false);
    }

    // These are connected before the first display(), so filling the form also reaches
    // markDirty(); the loading flag is what keeps that from counting as an edit.
    for (QLineEdit *input : {code, nipt, name, address, city, phone, email, contact, bankAccount})
        connect(input, &QLineEdit::textChanged, this, [this] { markDirty(); });
    connect(notes, &QPlainTextEdit::textChanged, this, [this] { markDirty(); });
    connect(paymentDays, &QSpinBox::valueChanged, this, [this] { markDirty(); });
    // Each change of the search reads the repository again but touches just the list; unsaved text
    // in the form stays.
    connect(search, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    auto *shortcut = new QShortcut(QKeySequence::Save, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { save(); });
    connect(create, &QPushButton::clicked, this, [this] { newParty(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    connect(use, &QPushButton::clicked, this, [this] { choose(); });
    connect(list, &QTableWidget::itemSelectionChanged, this, [this] { rowChanged(); });

    // The list is filled first, while current is still empty, so no row belongs to the form yet.
    // The record is then displayed before restoreSelection(), which looks for the id in current.
    // With nothing stored, an empty Supplier puts the form in its new-record state.
    refresh();
    const std::vector<Supplier> all = repository.suppliers(QString(), customers);
    display(all.empty() ? Supplier() : all.front());
    restoreSelection();
}

// The lookup runs before display() changes anything, so if it throws, the exception reaches the
// caller and the form keeps its record.
void SupplierDialog::editSupplier(const QString &id)
{
    display(repository.supplierById(id, customers));
    restoreSelection();
}

// Escape and the window's close button also arrive here through QDialog, so unsaved edits are
// settled for them too. When mayLeave() refuses, the base is not called and the dialog stays open.
void SupplierDialog::reject()
{
    if (mayLeave())
        QDialog::reject();
}

QString SupplierDialog::text(const char *supplierText, const char *customerText) const
{
    return QString::fromUtf8(customers ? customerText : supplierText);
}

// The one place that replaces current, so the form, current, dirty and the status line change
// together. An empty id marks a record that is not stored yet.
void SupplierDialog::display(const Supplier &party)
{
    // Each setter below can emit a change signal that ends in markDirty(). The flag must stay up
    // until the last field is written, or a freshly opened record would count as edited.
    loading = true;
    current = party;
    code->setText(party.code);
    name->setText(party.name);
    nipt->setText(party.nipt);
    address->setText(party.address);
    city->setText(party.city);
    phone->setText(party.phone);
    email->setText(party.email);
    contact->setText(party.contact);
    bankAccount->setText(party.bankAccount);
    paymentDays->setValue(party.paymentDays);
    notes->setPlainText(party.notes);
    dirty = false;
    loading = false;
    const bool saved = !party.id.isEmpty();
    heading->setText(saved ? party.name : text("Furnitor i ri", "Klient i ri"));
    status->setText(saved ? QStringLiteral("Të dhënat janë të ruajtura")
                          : QStringLiteral("Plotësoni kodin dhe emrin për ta ruajtur."));
    // A blank new record cannot be used; the first edit enables the button again, because choose()
    // saves before it hands the record over.
    use->setEnabled(saved);
}

void SupplierDialog::markDirty()
{
    if (loading)
        return;
    dirty = true;
    status->setText(QStringLiteral("Ndryshime të paruajtura"));
    use->setEnabled(true);
}

void SupplierDialog::refresh()
{
    widgets::guard(this, QStringLiteral("Lista nuk u lexua"), [this] {
        const std::vector<Supplier> parties = repository.suppliers(search->text(), customers);
        // Rebuilding the rows would emit itemSelectionChanged, and rowChanged() could then open
        // another record or ask about saving while the user types. The blocker comes after the
        // read, so when the read throws, the old rows remain.
        const QSignalBlocker blocker(list);
        list->setRowCount(0);
        list->setRowCount(int(parties.size()));
        for (int row = 0; row < int(parties.size()); ++row) {
            const Supplier &party = parties[std::size_t(row)];
            auto *codeItem = new QTableWidgetItem(party.code);
            // The id goes with the row as hidden data, apart from the three texts the user sees.
            codeItem->setData(Qt::UserRole, party.id);
            list->setItem(row, 0, codeItem);
            list->setItem(row, 1, new QTableWidgetItem(party.name));
            list->setItem(row, 2, new QTableWidgetItem(party.nipt));
        }
        count->setText(parties.empty()
                           ? text("Asnjë rezultat. Shtoni një furnitor ose ndryshoni kërkimin.",
                                  "Asnjë rezultat. Shtoni një klient ose ndryshoni kërkimin.")
                           : text("%1 furnitorë", "%1 klientë").arg(parties.size()));
        // The search may have left out the record in the form; the form keeps it all the same,
        // since current does not depend on the list.
        restoreSelection();
    });
}

// Selects by id, since row numbers shift with every search. Outside refresh() the list's signals
// are live, so this can re-enter rowChanged(), which returns at once because the id equals that of
// current.
void SupplierDialog::restoreSelection()
{
    registerform::selectRow(list, current.id);
}

bool SupplierDialog::save()
{
    // Starting from a copy of current carries over what has no input in the form, the id above
    // all.
    Supplier edited = current;
    edited.code = code->text();
    edited.name = name->text();
    edited.nipt = nipt->text();
    edited.address = address->text();
    edited.city = city->text();
    edited.phone = phone->text();
    edited.email = email->text();
    edited.contact = contact->text();
    edited.bankAccount = bankAccount->text();
    edited.paymentDays = paymentDays->value();
    edited.notes = notes->toPlainText();
    // On failure the user has seen the warning, and the typed text and dirty stay as they were, so
    // callers must stop when save() returns false.
    const bool saved = widgets::guard(this, text("Furnitori nuk u ruajt", "Klienti nuk u ruajt"),
                                      [&] { repository.saveSupplier(edited, customers); });
    if (!saved)
        return false;
    // display() goes first so that current is the saved record when refresh() restores the
    // selection. A failed list read is reported by refresh() itself and does not turn the save
    // into a failure.
    display(edited);
    refresh();
    return true;
}

// Returns true when the form may be replaced or closed, and dirty is then false: nothing was
// edited, the save succeeded, or the edits were discarded. A failed save or reload, like a
// cancelled question, returns false and keeps the user on the record.
bool SupplierDialog::mayLeave()
{
    if (!dirty)
        return true;
    switch (registerform::askToSave(this, text("Dëshironi t'i ruani ndryshimet e furnitorit?",
                                               "Dëshironi t'i ruani ndryshimet e klientit?"))) {
    case QMessageBox::Save:
        return save();
    case QMessageBox::Discard:
        if (current.id.isEmpty()) {
            display(Supplier());
            return true;
        }
        // A stored record is read again instead of just clearing dirty, so the form shows stored
        // values even if opening the next record fails.
        return widgets::guard(this, text("Furnitori nuk u hap", "Klienti nuk u hap"),
                              [this] { display(repository.supplierById(current.id, customers)); });
    default:
        return false;
    }
}

void SupplierDialog::rowChanged()
{
    // The id is taken before mayLeave(), because saving there rebuilds the list and the row number
    // could then point at another record.
    const QString id = registerform::rowId(list, list->currentRow());
    if (id.isEmpty() || id == current.id)
        return;
    // The click has already moved the highlight, so it is put back on the record the form still
    // shows.
    if (!mayLeave()) {
        restoreSelection();
        return;
    }
    widgets::guard(this, text("Furnitori nuk u hap", "Klienti nuk u hap"), [&] {
        display(repository.supplierById(id, customers));
        restoreSelection();
    });
}

// Only empties the form; nothing is stored until save().
void SupplierDialog::newParty()
{
    if (!mayLeave())
        return;
    display(Supplier());
    restoreSelection();
    code->setFocus();
}

void SupplierDialog::choose()
{
    // Edits are saved first, so the record handed over matches what is stored. An untouched new
    // form is not dirty and has no id, so the next check stops it.
    if (dirty && !save())
        return;
    if (current.id.isEmpty())
        return;
    // Must be set before accept(), which ends the dialog and lets the caller go on.
    chosen = current;
    accept();
}
