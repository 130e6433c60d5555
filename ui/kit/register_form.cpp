/*
 * Builds the frame of a window that edits one record beside a list of records, and keeps unsaved
 * edits from being lost when the row changes or the dialog is rejected. A subclass supplies the
 * table, the status label and the record handling. The table must exist before splitter(), and
 * footer() must run before connectActions(), which wires the use button stored there. markDirty()
 * raises the flag that mayLeave() asks about. Nothing here clears that flag or sets loading, so
 * both fall to the subclass.
 */
#include "ui/kit/register_form.h"

#include "ui/kit/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace registerform {

QTableWidget *list(const QStringList &headers, const std::vector<int> &widths, const char *name)
{
    QTableWidget *table = widgets::table(headers, name, 52);
    QHeaderView *columns = table->horizontalHeader();
    // Widths {0, 120} make column 0 stretch and fix column 1 at 120 px. Columns beyond the end of
    // widths keep the mode they already have.
    for (int column = 0; column < int(widths.size()); ++column) {
        const int width = widths[std::size_t(column)];
        columns->setSectionResizeMode(column, width ? QHeaderView::Fixed : QHeaderView::Stretch);
        if (width)
            columns->resizeSection(column, width);
    }
    return table;
}

QLineEdit *edit(const char *name)
{
    auto *input = new QLineEdit;
    input->setObjectName(QString::fromUtf8(name));
    // The limit also cuts text set by the program, so a longer stored value would show shortened.
    input->setMaxLength(250);
    input->setMinimumHeight(38);
    return input;
}

QWidget *field(const QString &caption, QWidget *input)
{
    QWidget *labelled = widgets::field(caption, input);
    labelled->layout()->setSpacing(6);
    return labelled;
}

QString rowId(const QTableWidget *list, int row)
{
    // currentRow() is -1 when no cell is current, and item() is null for a cell never filled; both
    // end as an empty id.
    const QTableWidgetItem *item = row >= 0 ? list->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

bool selectRow(QTableWidget *list, const QString &id)
{
    // Without this, moving the selection here would run rowChanged(). The destructor lifts the
    // block on every return.
    const QSignalBlocker blocker(list);
    list->clearSelection();
    list->setCurrentCell(-1, -1);
    // rowId() is empty for a row without an id, so an empty id would otherwise match such a row.
    if (id.isEmpty())
        return false;
    for (int row = 0; row < list->rowCount(); ++row) {
        if (rowId(list, row) == id) {
            list->setCurrentCell(row, 0);
            list->selectRow(row);
            return true;
        }
    }
    return false;
}

} // namespace registerform

RegisterDialog::RegisterDialog(QWidget *parent) : QDialog(parent) {}

void RegisterDialog::reject()
{
    // Escape and the window's close button also arrive here through QDialog, so one question
    // covers them. accept() does not ask.
    if (mayLeave())
        QDialog::reject();
}

bool RegisterDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (picking && watched == searchField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down && table->rowCount() > 0) {
        if (table->currentRow() != 0)
            table->setCurrentCell(0, 0); // opens the row's record
        table->setFocus(Qt::TabFocusReason);
        // Consumes the key, so the line edit does not handle it as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void RegisterDialog::followList()
{
    // An empty currentId() is a new record, which stays. A current row means the list still has a
    // selection to keep, so call this after the list is refilled and its selection restored.
    if (!picking || dirty || currentId().isEmpty() || table->rowCount() == 0 || table->currentRow() >= 0)
        return;
    table->setCurrentCell(0, 0);
}

QHBoxLayout *RegisterDialog::headerRow(const QString &heading, const QString &subtitle, QPushButton *create)
{
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(widgets::label(heading, "title"));
    titles->addWidget(widgets::label(subtitle, "muted"));
    header->addLayout(titles);
    header->addStretch();
    header->addWidget(create);
    return header;
}

QWidget *RegisterDialog::splitter(QLineEdit *search, QBoxLayout *top, QVBoxLayout *&form, int formSpacing,
                                  QList<int> sizes)
{
    auto *split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 18, 0);
    leftLayout->setSpacing(12);
    search->setClearButtonEnabled(true);
    search->installEventFilter(this);
    searchField = search;
    leftLayout->addWidget(search);
    leftLayout->addLayout(top);
    leftLayout->addWidget(table, 1);
    split->addWidget(left);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("panel"));
    form = new QVBoxLayout(panel);
    form->setContentsMargins(20, 18, 20, 18);
    form->setSpacing(formSpacing);
    scroll->setWidget(panel);
    split->addWidget(scroll);
    split->setSizes(sizes);
    return split;
}

QHBoxLayout *RegisterDialog::footer(const QString &note, const QList<QPushButton *> &buttons, QPushButton *useButton,
                                    bool chooseMode)
{
    auto *row = new QHBoxLayout;
    QLabel *text = widgets::label(note, "muted");
    text->setWordWrap(true);
    row->addWidget(text, 1);
    // The use button is added after these, so it stands at the right end.
    for (QPushButton *button : buttons)
        row->addWidget(button);
    use = useButton;
    row->addWidget(use);
    use->setVisible(chooseMode);
    picking = chooseMode;
    if (chooseMode)
        use->setDefault(true);
    return row;
}

void RegisterDialog::connectActions(QPushButton *saveButton, QPushButton *create, QPushButton *close,
                                    const std::function<void()> &newRecord, const std::function<void()> &choose)
{
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    auto *shortcut = new QShortcut(QKeySequence::Save, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { save(); });
    // newRecord runs without passing through mayLeave(), so the callback itself has to ask before
    // it replaces the form.
    connect(create, &QPushButton::clicked, this, newRecord);
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    connect(use, &QPushButton::clicked, this, choose);
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] { rowChanged(); });
}

void RegisterDialog::markDirty()
{
    // Filling the inputs can fire the same change signals as typing; without this test, opening a
    // record would mark it as edited.
    if (loading)
        return;
    dirty = true;
    status->setText(QStringLiteral("Ndryshime të paruajtura"));
    use->setEnabled(usableWhenDirty());
}

bool RegisterDialog::mayLeave()
{
    if (!dirty)
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Ndryshime të paruajtura"), question(),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    // Keeps markup in the text of question() literal.
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Save:
        // A save that returns false keeps the form open with its edits.
        return save();
    case QMessageBox::Discard:
        // A record with no id has nothing stored to return to, so discarding shows an empty one;
        // otherwise the stored record is read again over the edits.
        if (currentId().isEmpty()) {
            showNew();
            return true;
        }
        return widgets::guard(this, loadFailureTitle(), [this] { showStored(currentId()); });
    default:
        return false;
    }
}

void RegisterDialog::rowChanged()
{
    const QString id = registerform::rowId(table, table->currentRow());
    // Coming back to the record already shown must not reload it over its edits.
    if (id.isEmpty() || id == currentId())
        return;
    if (!mayLeave()) {
        // The list has already moved by now, so a refusal has to put its selection back on the
        // shown record.
        restoreSelection();
        return;
    }
    widgets::guard(this, loadFailureTitle(), [&] {
        // The id was copied before mayLeave(), so it still names the chosen record even if saving
        // refilled the list; the selection is then set again to match.
        showStored(id);
        restoreSelection();
    });
}
