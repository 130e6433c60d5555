/*
 * Measures shown widgets in the coordinates of their window and turns what does not fit into
 * problem texts, an empty text meaning no problem. unseen() is the centre: it scrolls a widget
 * into view, compares its rectangle with the widgets around it, then asks whether its text has
 * room. cutWidgets() and cellEditor() put their widgets through it, while the row counts share
 * seenOf(), which cuts a viewport down to its visible part. Scrolling and event handling move
 * things in the window under test, so the final rectangles are read only afterwards.
 */
#include "support/layout_check.h"

#include "support/dialogs.h"
#include "ui/kit/widgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <algorithm>

namespace testsupport {

namespace {

// Names a widget by class, text and object name, as in QPushButton "Ruaj" (saveButton). Line
// breaks collapse to spaces and long texts stop after 40 characters, which keeps each problem on
// one readable line.
QString described(const QWidget *widget)
{
    QString text;
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    else if (auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    else if (auto *combo = qobject_cast<const QComboBox *>(widget))
        text = combo->currentText();
    text = text.simplified();
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("…");
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), text, widget->objectName());
}

// Puts rectangles of widgets with different parents into one coordinate system, so that they can
// be intersected and compared directly.
QRect inWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Brings the widget into view in every scroll area and item view around it, innermost first.
void scrollTo(QWidget *widget)
{
    // Each step maps the widget's position afresh, because scrolling an inner area has already
    // moved it within the outer ones.
    for (QWidget *up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        QWidget *area = up->parentWidget();
        // Only content inside the viewport moves when the area scrolls; a widget beside the
        // viewport, such as a scroll bar, needs no scrolling here.
        if (auto *scroll = qobject_cast<QScrollArea *>(area); scroll && scroll->viewport() == up) {
            // The whole widget: ensureWidgetVisible() would bring only an input's cursor.
            const QRect rect(widget->mapTo(scroll->widget(), QPoint(0, 0)), widget->size());
            // The margins reach from the centre past both edges: a 200x30 rectangle asks for 101
            // px to each side and 16 px above and below.
            scroll->ensureVisible(rect.center().x(), rect.center().y(), rect.width() / 2 + 1, rect.height() / 2 + 1);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(area); view && view->viewport() == up) {
            // A widget in an item view belongs to no index by itself, so the cell is found by the
            // point under the widget's centre. Where no cell lies there, the view stays as it is.
            const QPoint centre = widget->mapTo(up, widget->rect().center());
            const QModelIndex index = view->indexAt(centre);
            if (index.isValid())
                view->scrollTo(index);
        }
    }
    QApplication::processEvents();
}

// Compares the widget's real size with what Qt computes for its contents and returns the
// shortfall, or an empty text. It looks at size alone; whether something around the widget clips
// it is decided by the caller, unseen().
QString roomForText(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (label->wordWrap()) {
            // A wrapping label can trade width for height, so only the height at its present width
            // matters; its size hint assumes another width.
            const int needed = label->heightForWidth(label->width());
            if (label->height() < needed)
                return QStringLiteral("is %1 px high, its text needs %2").arg(label->height()).arg(needed);
            return {};
        }
        const QSize needed = label->sizeHint();
        if (label->width() < needed.width() || label->height() < needed.height())
            return QStringLiteral("is %1x%2, its text needs %3x%4")
                .arg(label->width()).arg(label->height()).arg(needed.width()).arg(needed.height());
        return {};
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        const QSize needed = button->sizeHint();
        if (button->width() < needed.width() || button->height() < needed.height())
            return QStringLiteral("is %1x%2, its text needs %3x%4")
                .arg(button->width()).arg(button->height()).arg(needed.width()).arg(needed.height());
        return {};
    }
    // Inputs: as wide as the layout gives, but never lower than their text.
    const int needed = widget->minimumSizeHint().height();
    if (widget->height() < needed)
        return QStringLiteral("is %1 px high, its text needs %2").arg(widget->height()).arg(needed);
    return {};
}

bool checked(const QWidget *widget)
{
    // Labels with neither text nor picture have nothing that could be cut. A check box needs no
    // case of its own below, as it is a QAbstractButton.
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return !label->text().isEmpty() || label->pixmap().isNull() == false;
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget)
           || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

// What of the view's viewport the widgets around it leave in sight, once the view is
// scrolled into sight and its rows to the top.
QRect seenOf(QAbstractItemView *view)
{
    scrollTo(view);
    view->scrollToTop();
    QApplication::processEvents();
    QRect seen = inWindow(view->viewport());
    // Starts at the view itself and narrows the rectangle at each parent. A view pushed fully out
    // of sight leaves an empty rectangle of height 0, and therefore no rows.
    for (QWidget *up = view; up && !up->isWindow(); up = up->parentWidget())
        seen &= inWindow(up);
    return seen & view->window()->rect();
}

} // namespace

void showAt(QWidget &window, const QSize &size)
{
    // The larger value is taken per dimension: 640x700 with a minimum of 800x600 becomes 800x700.
    window.resize(size.expandedTo(window.minimumSize()));
    // Layout requests, the deferred dialog fitting and what they set off in turn.
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::processEvents();
        QTest::qWait(1);
    }
}

QString unseen(QWidget *widget)
{
    if (!widget)
        return QStringLiteral("a widget is missing");
    if (!widget->isVisible())
        return described(widget) + QStringLiteral(" is not shown");
    // Scrolling comes before measuring, otherwise a widget that is merely further down a scroll
    // area would be reported as cut.
    scrollTo(widget);
    const QRect rect = inWindow(widget);
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        // A window's own rectangle starts at 0,0, which is the origin inWindow() maps to, so both
        // branches give comparable rectangles.
        const QRect around = up->isWindow() ? up->rect() : inWindow(up);
        if (!around.contains(rect))
            return QStringLiteral("%1 at %2,%3 %4x%5 is cut by %6 at %7,%8 %9x%10")
                .arg(described(widget))
                .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())
                .arg(described(up))
                .arg(around.x()).arg(around.y()).arg(around.width()).arg(around.height());
        // A dialog may have a parent widget too, but that lies in another window and does not clip
        // it, so the climb ends here.
        if (up->isWindow())
            break;
    }
    const QString room = roomForText(widget);
    return room.isEmpty() ? QString() : described(widget) + QLatin1Char(' ') + room;
}

QStringList cutWidgets(QWidget *window)
{
    QStringList problems;
    // Column headers: each shown section as wide as its text.
    for (QHeaderView *header : window->findChildren<QHeaderView *>()) {
        // findChildren() also descends into dialogs owned by this window; comparing window() keeps
        // them out, here and in the widget loop below.
        if (!header->isVisible() || header->window() != window || header->orientation() != Qt::Horizontal
            || !header->model())
            continue;
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            const QString text = header->model()->headerData(section, Qt::Horizontal).toString();
            const int needed = widgets::headerTextWidth(header, text);
            if (header->sectionSize(section) < needed)
                problems << QStringLiteral("the column \"%1\" of %2 is %3 px wide, its header needs %4")
                                .arg(text, header->parentWidget()->objectName())
                                .arg(header->sectionSize(section))
                                .arg(needed);
        }
    }
    // The widgets are checked one after another, and each call of unseen() may scroll the areas
    // again, so the window is left at the last scroll position.
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->window() != window || !checked(widget))
            continue;
        // The line editor inside a combo or spin box is the box's own part.
        if (qobject_cast<QLineEdit *>(widget) && (qobject_cast<QComboBox *>(widget->parentWidget())
                                                  || qobject_cast<QAbstractSpinBox *>(widget->parentWidget())))
            continue;
        const QString problem = unseen(widget);
        if (!problem.isEmpty())
            problems << problem;
    }
    return problems;
}

// Counts the rows directly under the view's root index, without the children of expanded tree
// rows. The cell in column 0 stands for its row and must be seen in full, in width as well as
// height.
int wholeRows(QAbstractItemView *view)
{
    const QRect seen = seenOf(view);
    // Taken after seenOf(), which may have moved the view. visualRect() answers in viewport
    // coordinates, and this offset carries the cells over to the window coordinates of the visible
    // part.
    const QPoint origin = view->viewport()->mapTo(view->window(), QPoint(0, 0));
    int rows = 0;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        const QRect cell = view->visualRect(index).translated(origin);
        if (view->visualRect(index).isValid() && seen.contains(cell))
            ++rows;
    }
    return rows;
}

int rowRoom(QTableView *view)
{
    // Whole division drops a partly visible row: 250 px at 30 px a row is room for 8. The lower
    // bound of 1 avoids dividing by zero.
    return seenOf(view).height() / std::max(1, view->verticalHeader()->defaultSectionSize());
}

QString atLeast(QAbstractItemView *view, int rows)
{
    const int seen = testsupport::wholeRows(view);
    return seen >= rows ? QString()
                        : QStringLiteral("%1 shows %2 rows whole, fewer than %3").arg(view->objectName()).arg(seen).arg(rows);
}

// An editor opened in a cell of the view, or the widget set into it, seen whole.
QString cellEditor(QAbstractItemView *view, const QModelIndex &index)
{
    // A widget set into the cell is there already and is used directly; only without one is an
    // editor opened, which leaves the cell current and in editing.
    QWidget *editor = view->indexWidget(index);
    if (!editor) {
        view->setCurrentIndex(index);
        view->edit(index);
        QApplication::processEvents();
        // An editor closed before stays a hidden child until it is deleted.
        for (QLineEdit *line : view->viewport()->findChildren<QLineEdit *>())
            if (line->isVisible())
                editor = line;
    }
    if (!editor)
        return QStringLiteral("no editor opens in %1").arg(view->objectName());
    return testsupport::unseen(editor);
}

// Room in the table for `rows` rows of its row height, whatever rows it holds.
QString roomFor(QTableView *view, int rows)
{
    if (!view)
        return QStringLiteral("a table is missing");
    const int room = testsupport::rowRoom(view);
    if (room >= rows)
        return {};
    return QStringLiteral("%1 has room for %2 rows, fewer than %3").arg(view->objectName()).arg(room).arg(rows);
}

// The busy bar of each background work of the window, shown as while a work runs.
void showBusy(QWidget *window, const QString &doing)
{
    // Finds the bars by object name, hidden ones included, and sets the text before showing them,
    // so the layout sees the final text.
    for (QWidget *bar : window->findChildren<QWidget *>(QStringLiteral("workProgress"))) {
        child<QLabel>(bar, "workProgressText")->setText(doing);
        bar->show();
    }
}

} // namespace testsupport
