/*
 * Drives the due planner and its editor for recurring plans the way a user would, with each test
 * working on its own temporary company. Both are dialogs that hold up their caller while open, so
 * a test first registers what to do when a window or message box appears and then makes the call
 * or click that opens it. withPlanner and withEditor wrap this pattern and close what is still
 * open. A second InvoiceRepository on the same path plays another window that changes the data in
 * between.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/number_faults.h"
#include "support/posting_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/window_watch.h"
#include "ui/money/workspace.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextCharFormat>

using testsupport::buttonWithText;
using testsupport::child;
using testsupport::postedDue;
using testsupport::tableRows;

namespace {

// Read once at program start, so test data and expected texts are all counted from the same day.
const QDate today = QDate::currentDate();

QString day(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// Saves a plan that starts on the given date; the tests expect it to recur every month. The
// returned copy is used for its id, which skipAndLink needs to handle a date from outside the
// planner.
RecurringSchedule monthly(InvoiceRepository &store, const QString &party, const QDate &first, qint64 cents,
                          bool receipt = false, bool estimated = false)
{
    RecurringSchedule plan;
    plan.party = party;
    plan.firstDate = first;
    plan.amount = cents;
    plan.receipt = receipt;
    plan.estimated = estimated;
    store.saveSchedule(plan);
    return plan;
}

// The widgets of an open planner.
struct Planner {
    QDialog *window;
    QComboBox *preset;
    QDateEdit *from;
    QDateEdit *to;
    QComboBox *direction;
    QCalendarWidget *calendar;
    QTableView *due;

    // Combo boxes and date fields are told apart by position among the window's direct children:
    // preset before direction, start before end. A new box placed in front of them would shift
    // these roles without a compile error. Deeper widgets are not searched for these four.
    explicit Planner(QWidget *shown) : window(static_cast<QDialog *>(shown))
    {
        const QList<QComboBox *> boxes = window->findChildren<QComboBox *>(QString(), Qt::FindDirectChildrenOnly);
        preset = boxes.at(0);
        direction = boxes.at(1);
        const QList<QDateEdit *> dates = window->findChildren<QDateEdit *>(QString(), Qt::FindDirectChildrenOnly);
        from = dates.at(0);
        to = dates.at(1);
        calendar = window->findChild<QCalendarWidget *>();
        due = child<QTableView>(window, "dueRows");
    }
    QStringList rows() const { return testsupport::modelRows(due->model()); }
    QString summary() const { return child<QLabel>(window, "sectionTitle")->text(); }
    QString note() const { return child<QLabel>(window, "muted")->text(); }
    // Sets the current row without a mouse click. The buttons act on that row, so it has to be
    // chosen before click() is called.
    void select(int row) const { due->setCurrentIndex(due->model()->index(row, 0)); }
    void click(const QString &text) const { buttonWithText(window, text)->click(); }
    void period(const QDate &first, const QDate &last) const
    {
        // The preset goes first, because choosing one can overwrite both dates. Set last, it could
        // undo the period that was asked for.
        preset->setCurrentIndex(3);
        from->setDate(first);
        to->setDate(last);
    }
};

// Opens the planner and runs `check` on it, then closes it.
void withPlanner(InvoiceRepository &store, int direction, bool overdue, const std::function<void(Planner &)> &check,
                 const std::function<void(const QString &)> &open = {})
{
    bool ran = false;
    // Must be registered before showDuePlanner is called, since the check runs inside that call. A
    // failed comparison in the check only leaves the check itself, so the window is still rejected
    // afterwards and the call can return.
    testsupport::whenShown(QStringLiteral("duePlanner"), [&](QWidget *window) {
        Planner planner(window);
        check(planner);
        ran = true;
        planner.window->reject();
    });
    showDuePlanner(store, nullptr, open, direction, overdue);
    // Without this a planner that never appeared would let the test pass with none of its checks
    // run.
    QVERIFY(ran);
}

// Counts rows in the table itself over the raw connection, so the result does not depend on how
// the repository reads payments.
qint64 paymentRows(testsupport::TempCompany &company)
{
    QSqlQuery query(company.raw());
    query.exec(QStringLiteral("SELECT count(*) FROM payment_entries"));
    query.next();
    return query.value(0).toLongLong();
}

} // namespace

class DuePlannerTest : public QObject {
    Q_OBJECT
private slots:
    void startFilter_data();
    void startFilter();
    void periodsCalendarAndSummary();
    void oneActionOneRebuild();
    void skipAndLink();
    void paymentThroughTheDialog();
    void openInvoiceClosesThePlanner();
};

void DuePlannerTest::startFilter_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("overdue");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("shown");
    // The last day of the month is found by going a month on from the first and one day back,
    // which gives 28, 29, 30 or 31 as needed.
    const QDate month(today.year(), today.month(), 1);
    const QString both = QStringLiteral("Pagesa dhe arkëtime");
    QTest::newRow("both") << -1 << false << "Këtë muaj" << month << month.addMonths(1).addDays(-1) << both;
    QTest::newRow("both late") << -1 << true << "Me vonesë" << today.addYears(-10) << today.addDays(-1) << both;
    // A start with a direction is not bound to this month: the period is so wide that no open
    // invoice of that direction is left out.
    QTest::newRow("receipts") << 1 << false << "Periudhë e zgjedhur" << QDate(1900, 1, 1) << QDate(7999, 12, 31)
                              << "Vetëm arkëtime";
    QTest::newRow("payments") << 0 << false << "Periudhë e zgjedhur" << QDate(1900, 1, 1) << QDate(7999, 12, 31)
                              << "Vetëm pagesa";
    // Of the values tried, -1 stands for both directions and 1 for receipts. Another number, here
    // 5, is treated like 0 and lists payments.
    QTest::newRow("other") << 5 << false << "Periudhë e zgjedhur" << QDate(1900, 1, 1) << QDate(7999, 12, 31)
                           << "Vetëm pagesa";
    // Overdue wins over the direction: although receipts are asked for, the late period is shown
    // for both.
    QTest::newRow("receipts late") << 1 << true << "Me vonesë" << today.addYears(-10) << today.addDays(-1) << both;
}

void DuePlannerTest::startFilter()
{
    QFETCH(int, direction);
    QFETCH(bool, overdue);
    QFETCH(QString, preset);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, shown);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    withPlanner(store, direction, overdue, [&](Planner &planner) {
        QCOMPARE(planner.window->windowTitle(), QStringLiteral("Veltora — Afatet dhe kalendari"));
        QCOMPARE(planner.preset->currentText(), preset);
        QCOMPARE(planner.from->date(), from);
        QCOMPARE(planner.to->date(), to);
        QCOMPARE(planner.direction->currentText(), shown);
        // The company is empty, so both sums must be present as 0.00 rather than missing.
        QCOMPARE(planner.summary(), QStringLiteral("Fatura për pagesë  0.00 ALL       Fatura për arkëtim  0.00 ALL"));
    });
}

void DuePlannerTest::periodsCalendarAndSummary()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // One payment is a day late, one receipt is due today and one payment lies 40 days ahead, so
    // both ends of the period below fall exactly on a due date.
    postedDue(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), today.addDays(-1), 10000);
    postedDue(store, InvoiceDirection::Sale, QStringLiteral("S-1"), today, 5000);
    postedDue(store, InvoiceDirection::Purchase, QStringLiteral("B-2"), today.addDays(40), 3000);
    monthly(store, QStringLiteral("Qiradhënësi"), today.addDays(2), 125000, false, true);
    monthly(store, QStringLiteral("Klienti"), today.addDays(3), 20000, true);
    withPlanner(store, -1, false, [&](Planner &planner) {
        planner.period(today.addDays(-1), today.addDays(40));
        // Invoices come first, by date, and plan dates follow in a block of their own. Each plan
        // appears twice: its second date is at most 34 days ahead and still inside, its third at
        // least 61 days ahead and outside. The "~" marks an estimated amount.
        QCOMPARE(
            planner.rows(),
            (QStringList{
                day(today.addDays(-1)) + QStringLiteral(" | Furnitori | B-1 | Pagesë | 100.00"),
                day(today) + QStringLiteral(" | Klienti | S-1 | Arkëtim i pritur | 50.00"),
                day(today.addDays(40)) + QStringLiteral(" | Furnitori | B-2 | Pagesë | 30.00"),
                day(today.addDays(2)) + QStringLiteral(" | Qiradhënësi | Plan | Pagesë e planifikuar | 1250.00 ~"),
                day(today.addDays(3)) + QStringLiteral(" | Klienti | Plan | Arkëtim i planifikuar | 200.00"),
                day(today.addDays(2).addMonths(1)) + QStringLiteral(" | Qiradhënësi | Plan | Pagesë e planifikuar | 1250.00 ~"),
                day(today.addDays(3).addMonths(1)) + QStringLiteral(" | Klienti | Plan | Arkëtim i planifikuar | 200.00")}));
        // Only invoices are summed: 100.00 and 30.00 to pay, 50.00 to receive. The planned 1250.00
        // and 200.00 stay out of both sums.
        QCOMPARE(planner.summary(),
                 QStringLiteral("Fatura për pagesë  130.00 ALL       Fatura për arkëtim  50.00 ALL"));

        // The background tells what is due on a day, a payment, a receipt or a plan. A text colour
        // is added only when the day is past, so today's format must not have one at all.
        const QTextCharFormat late = planner.calendar->dateTextFormat(today.addDays(-1));
        QCOMPARE(late.background().color(), QColor(QStringLiteral("#dfecfa")));
        QCOMPARE(late.foreground().color(), QColor(QStringLiteral("#a33f37")));
        const QTextCharFormat due = planner.calendar->dateTextFormat(today);
        QCOMPARE(due.background().color(), QColor(QStringLiteral("#e1f1e8")));
        QVERIFY(!due.hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(planner.calendar->dateTextFormat(today.addDays(2)).background().color(),
                 QColor(QStringLiteral("#fff0cc")));

        // One direction: the other's sum is 0.00 and only its plans are listed; the plan
        // list keeps every plan.
        planner.direction->setCurrentIndex(1);
        QCOMPARE(planner.summary(), QStringLiteral("Fatura për pagesë  130.00 ALL       Fatura për arkëtim  0.00 ALL"));
        QCOMPARE(planner.rows().filter(QStringLiteral(" | Plan | ")).size(), 2);
        QCOMPARE(tableRows(child<QTableWidget>(planner.window, "scheduleRows")),
                 (QStringList{
                     QStringLiteral("Qiradhënësi|1100|") + day(today.addDays(2)) + QStringLiteral("|1|1250.00|Aktiv"),
                     QStringLiteral("Klienti|1100|") + day(today.addDays(3)) + QStringLiteral("|1|200.00|Aktiv")}));
        // Back to both directions, so the empty list below comes from the reversed period and not
        // from the filter.
        planner.direction->setCurrentIndex(0);

        // From after to: nothing listed, the calendar still marks every open invoice.
        planner.from->setDate(today.addDays(10));
        planner.to->setDate(today.addDays(5));
        QCOMPARE(planner.rows(), QStringList());
        QCOMPARE(planner.summary(), QStringLiteral("Fatura për pagesë  0.00 ALL       Fatura për arkëtim  0.00 ALL"));
        QCOMPARE(planner.calendar->dateTextFormat(today.addDays(40)).background().color(),
                 QColor(QStringLiteral("#dfecfa")));

        // A click on a day lists that day only.
        planner.preset->setCurrentIndex(0);
        emit planner.calendar->clicked(today);
        QCOMPARE(planner.preset->currentText(), QStringLiteral("Periudhë e zgjedhur"));
        QCOMPARE(planner.rows(), QStringList{day(today) + QStringLiteral(" | Klienti | S-1 | Arkëtim i pritur | 50.00")});

        // The presets.
        planner.preset->setCurrentIndex(1);
        QCOMPARE(planner.from->date(), today.addYears(-10));
        QCOMPARE(planner.to->date(), today.addDays(-1));
        // The late period ends yesterday, so the receipt due today does not count as late.
        QCOMPARE(planner.rows(), QStringList{day(today.addDays(-1)) + QStringLiteral(" | Furnitori | B-1 | Pagesë | 100.00")});
        planner.preset->setCurrentIndex(2);
        // The week runs from Monday, which Qt numbers 1, to Sunday and must contain today.
        QCOMPARE(planner.from->date().dayOfWeek(), 1);
        QCOMPARE(planner.to->date(), planner.from->date().addDays(6));
        QVERIFY(planner.from->date() <= today && today <= planner.to->date());
    });
}

void DuePlannerTest::oneActionOneRebuild()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    postedDue(store, InvoiceDirection::Sale, QStringLiteral("S-1"), today, 5000);
    withPlanner(store, -1, false, [&](Planner &planner) {
        // A preset changes both dates, and a click in the calendar changes the preset as well. If
        // each field rebuilt the list by itself, one action would reset the model several times.
        // The counts add up, so each step may raise them by exactly one.
        QSignalSpy rebuilds(planner.due->model(), &QAbstractItemModel::modelReset);
        planner.preset->setCurrentIndex(1);
        QCOMPARE(rebuilds.count(), 1);
        emit planner.calendar->clicked(today.addDays(3));
        QCOMPARE(rebuilds.count(), 2);
        planner.preset->setCurrentIndex(2);
        QCOMPARE(rebuilds.count(), 3);
        planner.direction->setCurrentIndex(2);
        QCOMPARE(rebuilds.count(), 4);
    });
}

void DuePlannerTest::skipAndLink()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The blanks and the small initial letter are deliberate: the list must show the name trimmed,
    // and linking must still match it with an invoice of "Furnitori".
    const RecurringSchedule rent = monthly(store, QStringLiteral("  furnitori  "), today, 10000);
    postedDue(store, InvoiceDirection::Sale, QStringLiteral("S-9"), today.addDays(400), 100);
    withPlanner(store, 0, false, [&](Planner &planner) {
        // Thirteen plan dates, from today to twelve months on. The receipt due in 400 days is
        // filtered out and does not lengthen the list either: a fourteenth date, at most 397 days
        // ahead, would otherwise fit.
        QCOMPARE(planner.rows().size(), 13);
        // Actions meant for the other kind of row, or no row, do nothing.
        planner.click(QStringLiteral("Kalo këtë datë"));
        planner.click(QStringLiteral("Hap faturën"));
        QCOMPARE(store.scheduleHistory().size(), std::size_t(0));

        // Skipping takes today's date off the list, so 13 rows become 12 and the first one is now
        // a month ahead.
        planner.select(0);
        planner.click(QStringLiteral("Kalo këtë datë"));
        QCOMPARE(planner.rows().size(), 12);
        QCOMPARE(planner.rows().first(),
                 day(today.addMonths(1)) + QStringLiteral(" | furnitori | Plan | Pagesë e planifikuar | 100.00"));

        QString text;
        planner.select(0);
        // No invoice suits the plan yet, as the posted sale runs in the other direction. The
        // answer must be prepared before the click, which returns only once the message box is
        // closed.
        testsupport::answerMessageBox(QMessageBox::Ok, nullptr, &text);
        planner.click(QStringLiteral("Lidh me faturë…"));
        QCOMPARE(text, QStringLiteral("Krijoni faturën për këtë palë para lidhjes."));
        QCOMPARE(planner.rows().size(), 12);

        // A draft is enough for linking. It is not itself due, so it adds no row and the list
        // shrinks from 12 to 11 when the plan date is linked.
        const InvoiceDraft draft = testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("D-1"),
                                                             today, {testsupport::invoiceLine(1000, 100, 0)});
        QStringList offered;
        testsupport::whenTitled(QStringLiteral("Lidhja e planit"), [&](QWidget *window) {
            auto *ask = static_cast<QInputDialog *>(window);
            offered = ask->comboBoxItems();
            // Accepted without choosing, so the first and only entry is taken. The list of entries
            // is copied beforehand because the dialog is gone once the click returns.
            ask->accept();
        });
        planner.select(0);
        planner.click(QStringLiteral("Lidh me faturë…"));
        QCOMPARE(offered, QStringList{QStringLiteral("D-1 / Furnitori")});
        QCOMPARE(planner.rows().size(), 11);

        // A date another window handled first.
        InvoiceRepository other(company.path());
        // The first two dates are handled, so the planner's first row is now the one two months
        // ahead. The empty invoice number makes this a skip, not a link.
        other.resolveOccurrence(rent.id, today.addMonths(2), QString());
        planner.select(0);
        testsupport::answerMessageBox(QMessageBox::Ok, nullptr, &text);
        planner.click(QStringLiteral("Kalo këtë datë"));
        QCOMPARE(text, QStringLiteral("Kjo datë është trajtuar ose plani ka ndryshuar."));
        QCOMPARE(planner.rows().size(), 11); // not rebuilt after a failure

        QStringList history;
        testsupport::whenTitled(QStringLiteral("Historiku i planeve"), [&](QWidget *window) {
            history = tableRows(window->findChild<QTableWidget *>());
            static_cast<QDialog *>(window)->reject();
        });
        planner.click(QStringLiteral("Historiku i planeve…"));
        // Newest date first. The date skipped by the other repository is there too, so the history
        // is read from the store and not from what this planner did.
        QCOMPARE(history, (QStringList{day(today.addMonths(2)) + QStringLiteral("|furnitori|Kaluar|"),
                                       day(today.addMonths(1)) + QStringLiteral("|furnitori|Lidhur|D-1"),
                                       day(today) + QStringLiteral("|furnitori|Kaluar|")}));
        // The table shows the invoice's number, while the store keeps its id. Entry 1 is the
        // linked date, between the two skipped ones.
        QCOMPARE(store.scheduleHistory().at(1).invoiceId, draft.id);
    });
}

void DuePlannerTest::paymentThroughTheDialog()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft purchase = postedDue(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), today, 10000);
    withPlanner(store, 0, false, [&](Planner &planner) {
        // Cancelled: nothing is recorded, the lists are rebuilt all the same.
        QSignalSpy rebuilds(planner.due->model(), &QAbstractItemModel::modelReset);
        // Row 0 is selected again before every payment, because a model reset clears the current
        // row and the button would then have nothing to act on.
        planner.select(0);
        testsupport::whenShown(QStringLiteral("paymentDialog"),
                               [](QWidget *dialog) { static_cast<QDialog *>(dialog)->reject(); });
        planner.click(QStringLiteral("Regjistro pagesën / arkëtimin"));
        QCOMPARE(paymentRows(company), qint64(0));
        QCOMPARE(rebuilds.count(), 1);

        // Another window pays while the dialog is open: the count the dialog read refuses it,
        // and the dialog stays open with what was typed.
        QString text;
        bool kept = false;
        planner.select(0);
        testsupport::whenShown(QStringLiteral("paymentDialog"), [&](QWidget *dialog) {
            InvoiceRepository other(company.path());
            // Pays 10.00 of the 100.00 with a fresh count of movements, so this payment is
            // accepted. The count held by the open dialog is out of date from here on.
            other.recordPayment(purchase.id, 1000, QStringLiteral("1100"), today, QStringLiteral("tjetër"),
                                other.paymentSummary(purchase.id).movements);
            child<QLineEdit>(dialog, "paymentAmount")->setText(QStringLiteral("10.00"));
            testsupport::answerMessageBox(QMessageBox::Ok, nullptr, &text);
            child<QPushButton>(dialog, "confirmPayment")->click();
            // Read while the dialog is still open. The refused entry must be left as typed, so the
            // user can copy or correct it.
            kept = dialog->isVisible() && child<QLineEdit>(dialog, "paymentAmount")->text() == QStringLiteral("10.00");
            static_cast<QDialog *>(dialog)->reject();
        });
        planner.click(QStringLiteral("Regjistro pagesën / arkëtimin"));
        QCOMPARE(text, QStringLiteral("Pagesat kanë ndryshuar në një dritare tjetër. Rifreskoni faturën."));
        QVERIFY(kept);
        // The one row is the other window's payment; the refused one left nothing behind.
        QCOMPARE(paymentRows(company), qint64(1));

        planner.select(0);
        testsupport::whenShown(QStringLiteral("paymentDialog"), [&](QWidget *dialog) {
            // The amount offered is what remains, 100.00 - 10.00. Confirming it settles the
            // invoice, which then leaves the list.
            QCOMPARE(child<QLineEdit>(dialog, "paymentAmount")->text(), QStringLiteral("90.00"));
            child<QPushButton>(dialog, "confirmPayment")->click();
        });
        planner.click(QStringLiteral("Regjistro pagesën / arkëtimin"));
        QCOMPARE(paymentRows(company), qint64(2));
        QCOMPARE(planner.rows(), QStringList());
    });
}

void DuePlannerTest::openInvoiceClosesThePlanner()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const InvoiceDraft sale = postedDue(store, InvoiceDirection::Sale, QStringLiteral("S-1"), today, 5000);
    monthly(store, QStringLiteral("Klienti"), today, 100, true);
    QStringList opened;
    bool closed = false;
    // Does not use withPlanner, which would reject the window at the end and so hide the result
    // this test is about.
    testsupport::whenShown(QStringLiteral("duePlanner"), [&](QWidget *window) {
        Planner planner(window);
        // Invoices are listed before plans, so row 0 is the sale and row 1 the plan date. A plan
        // date has no invoice to open, so the window must stay.
        planner.select(1); // a plan date
        planner.click(QStringLiteral("Hap faturën"));
        QVERIFY(window->isVisible());
        planner.select(0);
        planner.click(QStringLiteral("Hap faturën"));
        // Checked right after the click: the planner closes itself, and with Accepted, not with
        // the result of a cancelled dialog.
        closed = !window->isVisible() && planner.window->result() == QDialog::Accepted;
    });
    showDuePlanner(
        store, nullptr, [&](const QString &id) { opened << id; }, 1, false);
    QVERIFY(closed);
    QCOMPARE(opened, QStringList{sale.id});
}

// The editor is reached through the planner's own buttons, so these tests also cover the way into
// it.
class PlanEditorTest : public QObject {
    Q_OBJECT
private slots:
    void newPlanAndRefusals();
    void splitAmounts_data();
    void splitAmounts();
    void stalePlanIsRefused();
};

namespace {

// Opens the editor from the planner (a new plan, or the first plan of the list) and runs
// `fill` on it.
void withEditor(InvoiceRepository &store, bool existing, const std::function<void(QDialog *)> &fill)
{
    bool ran = false;
    withPlanner(store, -1, false, [&](Planner &planner) {
        // Registered while the planner is open and before the button is clicked, since the editor
        // opens inside that click. An editor still visible after fill, as after a refused save, is
        // rejected here; otherwise the click would not return and the planner could not be closed.
        testsupport::whenShown(QStringLiteral("recurringSchedule"), [&](QWidget *form) {
            fill(static_cast<QDialog *>(form));
            ran = true;
            if (form->isVisible())
                static_cast<QDialog *>(form)->reject();
        });
        if (existing) {
            auto *plans = child<QTableWidget>(planner.window, "scheduleRows");
            // The edit button works on the current row of the plan table, and row 0 is the only
            // plan in the tests that use it.
            plans->setCurrentCell(0, 0);
            planner.click(QStringLiteral("Ndrysho planin"));
        } else {
            child<QPushButton>(planner.window, "newRecurringSchedule")->click();
        }
    });
    QVERIFY(ran);
}

void clickSave(QDialog *form)
{
    form->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
}

// Saves expecting a refusal; its message.
QString refusal(QDialog *form)
{
    QString text;
    testsupport::answerMessageBox(QMessageBox::Ok, nullptr, &text);
    clickSave(form);
    return text;
}

} // namespace

void PlanEditorTest::newPlanAndRefusals()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    withEditor(store, false, [&](QDialog *form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("Plan i përsëritur"));
        // Found by position: kind first, then party, then account. The dates and check boxes below
        // are told apart in the same way, so their order in the form matters here.
        const QList<QComboBox *> boxes = form->findChildren<QComboBox *>();
        QComboBox *kind = boxes.at(0);
        QCOMPARE(kind->currentText(), QStringLiteral("Pagesë e pritur"));
        QCOMPARE(child<QComboBox>(form, "scheduleParty")->currentText(), QString());
        QCOMPARE(boxes.at(2)->currentData().toString(), QStringLiteral("1100"));
        QCOMPARE(child<QLineEdit>(form, "scheduleAmount")->text(), QStringLiteral("0.00"));
        const QList<QDateEdit *> dates = form->findChildren<QDateEdit *>();
        QCOMPARE(dates.at(0)->date(), today);
        QCOMPARE(dates.at(1)->date(), today.addYears(1));
        // The end date already holds a proposal of one year, but it stays disabled until its check
        // box is set.
        QVERIFY(!dates.at(1)->isEnabled());
        QCOMPARE(form->findChild<QSpinBox *>()->value(), 1);
        const QList<QCheckBox *> checks = form->findChildren<QCheckBox *>();
        QVERIFY(!checks.at(0)->isChecked()); // "Ka datë përfundimi"
        QVERIFY(!checks.at(1)->isChecked()); // "Shuma është vlerësim"
        QVERIFY(checks.at(2)->isChecked());  // "Plan aktiv"

        // With no party and an amount of 0.00 the plan is refused as a whole. The form stays open,
        // and the next steps go on from there.
        QCOMPARE(refusal(form), QStringLiteral("Kontrolloni palën, datat, shpeshtësinë dhe shumën."));
        QVERIFY(form->isVisible());
        child<QComboBox>(form, "scheduleParty")->setCurrentText(QStringLiteral("Qiraja"));
        auto *amount = child<QLineEdit>(form, "scheduleAmount");
        amount->selectAll();
        // Typed key by key rather than set, so the field handles it as user input. The selection
        // before it makes the keys replace the old 0.00.
        QTest::keyClicks(amount, QStringLiteral("12a"));
        QCOMPARE(refusal(form), QStringLiteral("Kontrolloni shumën. ") + testsupport::notANumber("12a"));
        QCOMPARE(amount->text(), QStringLiteral("12a"));
        QVERIFY(amount->property("refused").toBool());
        // The mark goes with the fault; a typed comma is the decimal point.
        amount->selectAll();
        QTest::keyClicks(amount, QStringLiteral("1250,5"));
        QCOMPARE(amount->text(), QStringLiteral("1250,5"));
        QVERIFY(!amount->property("refused").toBool());

        // The end date: shown but unchecked, it is not saved.
        checks.at(0)->setChecked(true);
        QVERIFY(dates.at(1)->isEnabled());
        dates.at(1)->setDate(today.addMonths(3));
        // The date was changed while the box was checked and is still in the field, so a null end
        // date after saving shows that the box decides, not the field.
        checks.at(0)->setChecked(false);
        kind->setCurrentIndex(1);
        buttonWithText(form, QStringLiteral("+ Ndarje opsionale"))->click();
        // Switching the kind back keeps the split that was added under the other kind, including
        // its account 4000.
        kind->setCurrentIndex(0);
        auto *splits = form->findChild<QTableWidget *>();
        QCOMPARE(tableRows(splits), QStringList{QStringLiteral("4000||0.00")});
        splits->setCurrentCell(0, 0);
        // The split has to go before saving: with its 0.00 the plan would be refused, as the
        // "zero" row of splitAmounts shows.
        buttonWithText(form, QStringLiteral("Hiq ndarjen"))->click();
        clickSave(form);
        QVERIFY(!form->isVisible());
    });
    const std::vector<RecurringSchedule> plans = store.schedules();
    QCOMPARE(plans.size(), std::size_t(1));
    QCOMPARE(plans[0].party, QStringLiteral("Qiraja"));
    // "1250,5" is read as 1250.50 and stored as 125050 cents.
    QCOMPARE(plans[0].amount, qint64(125050));
    QVERIFY(plans[0].endDate.isNull());
    QVERIFY(!plans[0].receipt);
}

void PlanEditorTest::splitAmounts_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("message"); // empty: saved
    // Starts the message when the text cannot be read as an amount. The zero and the wrong sum are
    // readable and fail later, in the checks of the plan, so their messages come without it.
    const QString bad = QStringLiteral("Shumë e pavlefshme në ndarje. ");
    QTest::newRow("comma") << "6000"
                           << "100,00" << "";
    QTest::newRow("leading blank") << "6000"
                                   << " 100.00" << "";
    QTest::newRow("minus") << "6000"
                           << "-100.00" << bad + "«-100.00» ka shenjën minus: vlera nuk mund të jetë negative.";
    // The value would equal 100, but the digits after the point are counted, not weighed: three
    // are refused even when they are zeros.
    QTest::newRow("three decimals") << "6000"
                                    << "100.000" << bad + "«100.000» ka 3 shifra pas presjes dhjetore: lejohen deri në 2.";
    QTest::newRow("zero") << "6000"
                          << "0.00"
                          << "Ndarja e planit ka llogari ose shumë të pavlefshme.";
    // The plan is always 100.00 in this test, so a single split of 99.00 leaves 1.00 without an
    // account.
    QTest::newRow("not the plan's sum") << "6000"
                                        << "99.00"
                                        << "Ndarjet duhet të përputhen me shumën e planit.";
    // Also shows that an amount without decimals is accepted: "100" equals the plan's 100.00.
    QTest::newRow("account trimmed") << " 6000 "
                                     << "100"
                                     << "";
}

void PlanEditorTest::splitAmounts()
{
    QFETCH(QString, account);
    QFETCH(QString, amount);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    withEditor(store, false, [&](QDialog *form) {
        child<QComboBox>(form, "scheduleParty")->setCurrentText(QStringLiteral("Qiraja"));
        child<QLineEdit>(form, "scheduleAmount")->setText(QStringLiteral("100.00"));
        buttonWithText(form, QStringLiteral("+ Ndarje opsionale"))->click();
        auto *splits = form->findChild<QTableWidget *>();
        // Column 0 holds the account and column 2 the amount; column 1 stays empty. The text is
        // put straight into the cells, so the whole check is left to saving.
        splits->item(0, 0)->setText(account);
        splits->item(0, 2)->setText(amount);
        if (message.isEmpty())
            clickSave(form);
        else
            QCOMPARE(refusal(form), message);
        // An accepted plan closes the form, a refused one keeps it open with its entries.
        QCOMPARE(form->isVisible(), !message.isEmpty());
    });
    const std::vector<RecurringSchedule> plans = store.schedules();
    // A refusal must not leave half a plan behind, so the store is expected to be empty then.
    QCOMPARE(plans.size(), std::size_t(message.isEmpty() ? 1 : 0));
    if (message.isEmpty()) {
        QCOMPARE(plans[0].allocations.size(), std::size_t(1));
        QCOMPARE(plans[0].allocations[0].account, QStringLiteral("6000"));
    }
}

void PlanEditorTest::stalePlanIsRefused()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    monthly(store, QStringLiteral("Qiraja"), today, 10000);
    withEditor(store, true, [&](QDialog *form) {
        QCOMPARE(child<QComboBox>(form, "scheduleParty")->currentText(), QStringLiteral("Qiraja"));
        QCOMPARE(child<QLineEdit>(form, "scheduleAmount")->text(), QStringLiteral("100.00"));
        InvoiceRepository other(company.path());
        // The other repository reads the plan afresh before changing it, so its save goes through.
        // The editor still holds the state from when it was opened.
        RecurringSchedule changed = other.schedules().at(0);
        changed.amount = 20000;
        other.saveSchedule(changed);
        child<QLineEdit>(form, "scheduleAmount")->setText(QStringLiteral("150.00"));
        QCOMPARE(refusal(form), QStringLiteral("Plani ka ndryshuar. Hapeni përsëri."));
        QVERIFY(form->isVisible());
    });
    // The other window's 200.00 survives; neither the old 100.00 nor the refused 150.00 has
    // overwritten it.
    QCOMPARE(store.schedules().at(0).amount, qint64(20000));
}

// Both classes are registered here, and the one moc file after them holds the generated code for
// the two.
VELTORA_TEST(DuePlannerTest)
VELTORA_TEST(PlanEditorTest)

#include "due_planner_test.moc"
