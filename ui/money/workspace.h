#pragma once

// The money workspace: the overview page, the cash and bank register with its entry form
// and the cash account manager, the due planner with the plan editor and the liquidity
// forecast. The register lives in cash_register.cpp, entry_form.cpp and
// register_actions.cpp, the kit the windows share in workspace_kit.h, the overview in
// overview.cpp, the planner in planner.cpp, the forecast in forecast.cpp.

#include "store/invoice_repository.h"

#include <QDate>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QVBoxLayout;

// The modal register of one cash or bank account ("1100" for an empty code, the first
// account when the code is none). A failure while it opens is shown in a "Veltora" box
// and no window opens; afterwards every failure is shown in the window.
void showCashRegister(InvoiceRepository &repository, QWidget *parent, const QString &account);

// The overview page: the totals to receive, to pay and overdue, then the panels in the
// order the user chose ("home/order", "home/hidden", "home/collapsed", "home/accounts"
// of the settings), each leading to its window. It rebuilds after the windows it opens
// and, while shown, every 10 s when the books or the day changed.
class HomeWidget : public QWidget {
public:
    HomeWidget(InvoiceRepository &repository, std::function<void(const QString &)> openInvoice,
               std::function<void(InvoiceDirection)> newInvoice, QWidget *parent);
    ~HomeWidget() override;

    // Rebuilds everything below the action row from the books and the settings; a failed
    // read ends the page with its message.
    void refresh();

private:
    void build(const QDate &today);
    void fillPanel(int number, QVBoxLayout *body, const QDate &today, const std::vector<DueItem> &due);
    void tick();

    InvoiceRepository &repository;
    std::function<void(const QString &)> openInvoice;
    std::function<void(InvoiceDirection)> newInvoice;
    QVBoxLayout *content = nullptr;
    // The books' change stamp and the day the page was last built from; none after a
    // failed build.
    std::optional<std::pair<qint64, qint64>> built;
    QDate builtDay;
};

// The amount text of the overview's totals and tiles: the whole lek grouped as Albanian
// is written, the locale's decimal separator, two digits of cents.
QString homeMoney(qint64 cents);

// The modal due planner: the open invoices and plan dates of a period on a calendar.
// A negative direction shows both directions over this month; 0 or 1 one direction over
// all dates; with `overdue` both directions of what is late. `openInvoice` (may be empty)
// shows an invoice in the editor after the planner closes.
void showDuePlanner(InvoiceRepository &repository, QWidget *parent,
                    const std::function<void(const QString &)> &openInvoice, int direction, bool overdue);

// The modal liquidity forecast of the active cash and bank accounts, with a what-if
// scenario that is never written to the books.
void showCashForecast(InvoiceRepository &repository, QWidget *parent);
