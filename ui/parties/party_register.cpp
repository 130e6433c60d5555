/*
 * Runs one register of parties, for suppliers or for customers, with a searchable list and an edit
 * form. The `customers` flag is fixed at construction; it picks the wording through text() and
 * goes along with each repository call, so both registers share all the code. `current` is the
 * record behind the form: display() sets it, save() edits a copy of it, choose() hands it back,
 * and the list is reselected by its id. partyOf() stands apart from the dialog and matches the
 * party named on an invoice against a given list.
 */
#include "ui/parties/party_register.h"

#include "ui/kit/widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

using registerform::edit;
using registerform::field;

// `customers` is set in the initialiser list because text() depends on it from the window title
// onwards. Widgets are built and connected before the data is loaded at the end.
SupplierDialog::SupplierDialog(InvoiceRepository &repository, bool chooseMode, QWidget *parent,
                               bool customers)
    : RegisterDialog(parent), repository(repository), customers(customers)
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

    QPushButton *create = widgets::button(text("+ Furnitor i ri", "+ Klient i ri"), "newSupplier");
    layout->addLayout(headerRow(text("Furnitorët", "Klientët"),
                                QStringLiteral("Kontaktet dhe kushtet e pagesës, në një vend."), create));

    search = edit("supplierSearch");
    search->setPlaceholderText(QStringLiteral("Kërko emër, kod, NIPT ose qytet…"));
    count = widgets::label(QString(), "muted");
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(count);
    table = registerform::list({QStringLiteral("Kodi"), text("Furnitori", "Klienti"), QStringLiteral("NIPT")},
                               {80, 0, 110}, "supplierTable");
    // Filled in by splitter(), which therefore has to come before anything is added to the form.
    QVBoxLayout *form = nullptr;
    layout->addWidget(splitter(search, countRow, form, 14, {560, 530}), 1);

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
    // QSpinBox clamps to this range, so a stored term of 4000 days would be shown, and on the next
    // save written, as 3650.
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

    QPushButton *close = widgets::button(QStringLiteral("Mbyll"), "closeSuppliers");
    layout->addLayout(footer(text("Faturat e ruajtura mbajnë të dhënat e tyre të furnitorit.",
                                  "Faturat e ruajtura mbajnë të dhënat e tyre të klientit."),
                             {close}, widgets::button(QStringLiteral("Përdor në faturë"), "useSupplier"), chooseMode));
    // Stops Enter in a field from pressing one of these buttons, which a QDialog would otherwise
    // allow by default.
    for (QPushButton *plain : {create, saveButton, close})
        plain->setAutoDefault(false);

    // Connected for the party's own fields only; the search text goes to refresh() and leaves the
    // form unchanged.
    for (QLineEdit *input : {code, nipt, name, address, city, phone, email, contact, bankAccount})
        connect(input, &QLineEdit::textChanged, this, [this] { markDirty(); });
    connect(notes, &QPlainTextEdit::textChanged, this, [this] { markDirty(); });
    connect(paymentDays, &QSpinBox::valueChanged, this, [this] { markDirty(); });
    connect(search, &QLineEdit::textChanged, this, [this] { refresh(); });
    connectActions(saveButton, create, close, [this] { newParty(); }, [this] { choose(); });

    // Fills the list, loads the first party into the form and then marks its row. An empty
    // register starts with the blank form of a new party. The second read is not guarded, so what
    // it throws passes to whoever creates the dialog.
    refresh();
    const std::vector<Supplier> all = repository.suppliers(QString(), customers);
    display(all.empty() ? Supplier() : all.front());
    restoreSelection();
}

// Replaces the form without asking about unsaved edits, which is why it belongs before exec(). If
// the lookup throws, the form still shows the earlier party.
void SupplierDialog::editSupplier(const QString &id)
{
    display(repository.supplierById(id, customers));
    restoreSelection();
}

// Both texts are read as UTF-8, which the Albanian letters in the literals need. A caller that
// goes on to use arg() must put %1 in both variants.
QString SupplierDialog::text(const char *supplierText, const char *customerText) const
{
    return QString::fromUtf8(customers ? customerText : supplierText);
}

QString SupplierDialog::question() const
{
    return text("Dëshironi t'i ruani ndryshimet e furnitorit?", "Dëshironi t'i ruani ndryshimet e klientit?");
}

QString SupplierDialog::loadFailureTitle() const
{
    return text("Furnitori nuk u hap", "Klienti nuk u hap");
}

void SupplierDialog::showStored(const QString &id)
{
    display(repository.supplierById(id, customers));
}

void SupplierDialog::display(const Supplier &party)
{
    // The setters below fire the change signals connected to markDirty(). Clearing `dirty` before
    // `loading` goes down leaves the newly shown party unchanged in the dialog's eyes.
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
    // A party without an id has not been stored yet, which decides the heading, the hint and
    // whether it can be used.
    const bool saved = !party.id.isEmpty();
    widgets::elidedText(heading, saved ? party.name : text("Furnitor i ri", "Klient i ri"));
    status->setText(saved ? QStringLiteral("Të dhënat janë të ruajtura")
                          : QStringLiteral("Plotësoni kodin dhe emrin për ta ruajtur."));
    use->setEnabled(saved);
}

void SupplierDialog::refresh()
{
    // Rows are removed only after suppliers() has returned, so a failed read leaves the old list
    // and count in place.
    widgets::guard(this, QStringLiteral("Lista nuk u lexua"), [this] {
        const std::vector<Supplier> parties = repository.suppliers(search->text(), customers);
        // Silences the table while rows are rebuilt and the selection is restored, so neither is
        // taken for a choice by the user.
        const QSignalBlocker blocker(table);
        table->setRowCount(0);
        table->setRowCount(int(parties.size()));
        for (int row = 0; row < int(parties.size()); ++row) {
            const Supplier &party = parties[std::size_t(row)];
            auto *codeItem = new QTableWidgetItem(party.code);
            // Column 0 carries the id that ties a row to its party; codes and names are only
            // shown.
            codeItem->setData(Qt::UserRole, party.id);
            table->setItem(row, 0, codeItem);
            table->setItem(row, 1, new QTableWidgetItem(party.name));
            table->setItem(row, 2, new QTableWidgetItem(party.nipt));
        }
        // For twelve customers the text becomes "12 klientë"; an empty result suggests adding a
        // party or changing the search.
        count->setText(parties.empty()
                           ? text("Asnjë rezultat. Shtoni një furnitor ose ndryshoni kërkimin.",
                                  "Asnjë rezultat. Shtoni një klient ose ndryshoni kërkimin.")
                           : text("%1 furnitorë", "%1 klientë").arg(parties.size()));
        restoreSelection();
    });
    // Called once the blocker has gone, whether or not the read succeeded.
    followList();
}

// The result of selectRow() is not needed here: the use button depends only on the party being
// stored, so a party hidden by the search can still be used.
void SupplierDialog::restoreSelection()
{
    registerform::selectRow(table, current.id);
}

bool SupplierDialog::save()
{
    // A copy of `current` keeps the id and any value without a field of its own. If the store
    // refuses it, `current` and the typed texts stay for another attempt.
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
    if (!widgets::guard(this, text("Furnitori nuk u ruajt", "Klienti nuk u ruajt"),
                        [&] { repository.saveSupplier(edited, customers); }))
        return false;
    // Comes before refresh(), which selects the row of whatever party is `current` by then.
    display(edited);
    refresh();
    return true;
}

void SupplierDialog::newParty()
{
    if (!mayLeave())
        return;
    // The search text is kept, so the list stays filtered while the new party is entered.
    display(Supplier());
    restoreSelection();
    code->setFocus();
}

void SupplierDialog::choose()
{
    // Unsaved edits have to reach the store first; a failed save keeps the dialog open.
    if (dirty && !save())
        return;
    if (current.id.isEmpty())
        return;
    // At this point `current` is either the party as it was loaded or the one just saved, so
    // `chosen` holds no unsaved typing.
    chosen = current;
    accept();
}

QString partyOf(const std::vector<Supplier> &parties, const QString &nipt, const QString &name)
{
    const QString number = nipt.trimmed();
    const QString named = name.simplified();
    QString found;
    int matches = 0;
    for (const Supplier &party : parties) {
        // A NIPT on the invoice decides alone: if no party has it, the result is empty even when
        // the name would match. " l123 " finds "L123", and without a NIPT "Alfa  Beta" finds "alfa
        // beta". Blanks inside a NIPT still count, because it is only trimmed at the ends.
        const bool match = number.isEmpty() ? party.name.simplified().compare(named, Qt::CaseInsensitive) == 0
                                            : party.nipt.trimmed().compare(number, Qt::CaseInsensitive) == 0;
        if (match) {
            found = party.id;
            ++matches;
        }
    }
    // `found` holds the last match, so it is used only when it was the sole one. Two parties of
    // the same name give a count of 2 and an empty result rather than an arbitrary pick.
    return matches == 1 ? found : QString();
}
