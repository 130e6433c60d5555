#pragma once

// Geometry checks of shown windows, on widget geometry rather than pictures: whether a
// widget can be seen whole where the user looks for it, and how many rows of a list or
// table are seen whole. Every layout test goes through these, so that "cut" means the
// same everywhere.

#include <QSize>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QModelIndex;
class QTableView;
class QWidget;

namespace testsupport {

// Resizes a shown top-level window (never below its minimum size) and lets its layouts,
// the deferred dialog fitting and any re-layout they cause settle.
void showAt(QWidget &window, const QSize &size);

// What keeps `widget` from being seen whole, or an empty text. It is first scrolled into
// view through every scroll area around it; then its whole rectangle must lie inside each
// widget around it up to its window (viewports clip), and it must have the room its text
// needs: a button its size hint, an input or a check box at least its minimum height, a
// wrapping label the height its text takes at its width, any other label its text's width.
QString unseen(QWidget *widget);

// unseen() for every visible label, button, input and check box of `window` that shows a
// text or takes one, each problem naming the widget.
QStringList cutWidgets(QWidget *window);

// How many rows of the view are seen whole, with the view scrolled into sight in the
// scroll areas around it and its own rows scrolled to the top: a row counts when no
// widget around it cuts it.
int wholeRows(QAbstractItemView *view);

// How many rows of the table's row height fit whole in what is seen of its viewport, with
// the table scrolled into sight as above: its room for rows, whatever rows it holds.
int rowRoom(QTableView *view);

QString atLeast(QAbstractItemView *view, int rows);

// An editor opened in a cell of the view, or the widget set into it, seen whole.
QString cellEditor(QAbstractItemView *view, const QModelIndex &index);

// Room in the table for `rows` rows of its row height, whatever rows it holds.
QString roomFor(QTableView *view, int rows);

// The busy bar of each background work of the window, shown as while a work runs.
void showBusy(QWidget *window, const QString &doing);

} // namespace testsupport
