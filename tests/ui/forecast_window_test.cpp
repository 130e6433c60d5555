/*
 * Exercises the cash forecast window by reading and editing its table model and comparing the
 * rows, the summary line and the message line. Each test fills a temporary company, mostly with
 * posted invoices due relative to today, and hands its checks to withForecast, which runs them
 * while the window is open and then closes it. An edit changes a scenario held by the window: an
 * accepted one re-sorts the rows and recomputes the running balances, a refused one leaves them
 * and sets a message. Amounts given to the store are in hundredths, so 5000 appears as 50.00.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/posting_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "support/window_watch.h"
#include "ui/money/workspace.h"

#include <QComboBox>
#include <QLineEdit>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using testsupport::child;
using testsupport::postedDue;

namespace {

// Read once at start-up, so the due dates, the typed dates and the expected texts of a run are all
// counted from the same day.
const QDate today = QDate::currentDate();

// The date format shown in column 0 and the one it accepts when edited.
QString iso(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

// Handles to the open window, valid only while it is open. The members are initialised in
// declaration order, and each is found through the one before it. Columns used by the tests are 0
// date, 1 label, 4 amount and 5 running balance.
struct Forecast {
    QDialog *window;
    QTableView *rows;
    QAbstractItemModel *model;

    explicit Forecast(QWidget *shown)
        : window(static_cast<QDialog *>(shown)), rows(child<QTableView>(window, "forecastRows")), model(rows->model())
    {
    }
    QString summary() const { return child<QLabel>(window, "sectionTitle")->text(); }
    // The message line: the last "muted" label.
    QString message() const { return testsupport::labelTexts(window, "muted").last(); }
    // Sends the text straight to the model without opening a cell editor. The result of setData is
    // dropped, so a refusal is recognised by message() and by the cell's value.
    void edit(int row, int column, const QString &text) const
    {
        model->setData(model->index(row, column), text, Qt::EditRole);
    }
    // Labels in displayed order, with the opening balance at index 0. Comparing the list shows
    // where a row went after its date changed.
    QStringList labels() const
    {
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, 1).data().toString();
        return texts;
    }
};

void withForecast(InvoiceRepository &store, const std::function<void(Forecast &)> &check)
{
    bool ran = false;
    // Set up before showCashForecast, which does not return until the window is closed by the
    // reject() at the end of this handler.
    testsupport::whenTitled(QStringLiteral("Veltora — Parashikimi i likuiditetit"), [&](QWidget *window) {
        Forecast forecast(window);
        check(forecast);
        // Reached even when a check fails, because a failing QCOMPARE returns only from `check`.
        // The flag therefore tells that the window appeared, not that the checks passed.
        ran = true;
        forecast.window->reject();
    });
    showCashForecast(store, nullptr);
    QVERIFY(ran);
}

// A purchase of 50.00 overdue for ten days, a sale of 30.00 due in 5 days and a purchase
// of 100.00 due in 20.
void smallBook(InvoiceRepository &store)
{
    // From an opening balance of 0.00 the running balances are -50.00, -20.00 and -120.00. The
    // expected summaries of the edit tests start from these figures.
    postedDue(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), today.addDays(-10), 5000);
    postedDue(store, InvoiceDirection::Sale, QStringLiteral("S-1"), today.addDays(5), 3000);
    postedDue(store, InvoiceDirection::Purchase, QStringLiteral("B-2"), today.addDays(20), 10000);
}

} // namespace

class ForecastWindowTest : public QObject {
    Q_OBJECT
private slots:
    void openingState();
    void edits_data();
    void edits();
    void typedAmountTakesACommaAndAMinus();
    void equalDatesKeepTheirOrder();
    void shortageAtTheFirstLowest();
    void noActiveAccount();
};

void ForecastWindowTest::openingState()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    smallBook(store);
    withForecast(store, [&](Forecast &forecast) {
        QCOMPARE(forecast.window->findChild<QComboBox *>()->currentText(), QStringLiteral("Të gjitha llogaritë"));
        // In child order the first date edit is the start of the period and the second its end, 90
        // days later.
        const QList<QDateEdit *> dates = forecast.window->findChildren<QDateEdit *>();
        QCOMPARE(dates.at(0)->date(), today);
        QCOMPARE(dates.at(1)->date(), today.addDays(90));
        // B-1 fell due before the period, so it is placed on today and its label marked as
        // overdue. Each balance adds the row's amount to the one above, for example -20.00 -
        // 100.00 = -120.00.
        QCOMPARE(
            testsupport::modelRows(forecast.model),
            (QStringList{iso(today) + QStringLiteral(" | Gjendja e regjistruar në hapje |  | Regjistruar | 0.00 | 0.00"),
                         iso(today) + QStringLiteral(" | Furnitori / B-1 / Afat i kaluar | 1100 | Supozim | -50.00 | -50.00"),
                         iso(today.addDays(5)) + QStringLiteral(" | Klienti / S-1 | 1100 | Supozim | 30.00 | -20.00"),
                         iso(today.addDays(20)) + QStringLiteral(" | Furnitori / B-2 | 1100 | Supozim | -100.00 | -120.00")}));
        // The shortage date belongs to the lowest balance, -120.00 on day 20, and not to the first
        // negative one, which is today's -50.00.
        QCOMPARE(forecast.summary(), QStringLiteral("Gjendja në fund  -120.00 ALL     Mungesë likuiditeti më ") +
                                         today.addDays(20).toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(forecast.model->index(1, 0).data(Qt::UserRole).toString(), QStringLiteral("1"));
        // Only the date and the amount of an assumed row can be edited.
        for (int row = 0; row < forecast.model->rowCount(); ++row)
            for (int column = 0; column < 6; ++column) {
                const bool editable = forecast.model->flags(forecast.model->index(row, column)) & Qt::ItemIsEditable;
                QCOMPARE(editable, row > 0 && (column == 0 || column == 4));
            }
        // The opening row is not edited, whatever is sent to it.
        forecast.edit(0, 4, QStringLiteral("10.00"));
        QCOMPARE(forecast.model->index(0, 4).data().toString(), QStringLiteral("0.00"));
    });
}

// Each data row edits one cell of the small book in a new window. Accepted edits expect the
// `changed` message, refused ones a reason together with the original order and summary.
void ForecastWindowTest::edits_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("summary");
    const QString changed = QStringLiteral("Skenari i ndryshuar përdoret vetëm në këtë dritare.");
    const QString outside = QStringLiteral("Data duhet të jetë brenda periudhës.");
    const QString bad = QStringLiteral("Shumë e pavlefshme. ");
    const QString overdue = QStringLiteral("Furnitori / B-1 / Afat i kaluar"), sale = QStringLiteral("Klienti / S-1"),
                  big = QStringLiteral("Furnitori / B-2");
    const QString opening = QStringLiteral("Gjendja e regjistruar në hapje");
    const QStringList unchanged{opening, overdue, sale, big};
    const QString end = QStringLiteral("Gjendja në fund  %1 ALL     Mungesë likuiditeti më ");
    // Expected after a refused edit, and also when the sale moves behind B-2: the balances are
    // then -50.00, -150.00 and -120.00, so the end and the day of the lowest balance stay the
    // same.
    const QString short20 =
        end.arg(QStringLiteral("-120.00")) + today.addDays(20).toString(QStringLiteral("dd.MM.yyyy"));
    // The sale (row 2) is the row edited.
    QTest::newRow("date in the period") << 0 << iso(today.addDays(30)) << changed
                                        << QStringList{opening, overdue, big, sale}
                                        << end.arg(QStringLiteral("-120.00")) +
                                               today.addDays(20).toString(QStringLiteral("dd.MM.yyyy"));
    // Both ends of the period are inclusive: day 90 is accepted here, while yesterday and day 91
    // are refused below.
    QTest::newRow("last day") << 0 << iso(today.addDays(90)) << changed << QStringList{opening, overdue, big, sale}
                              << short20;
    QTest::newRow("before the period") << 0 << iso(today.addDays(-1)) << outside << unchanged << short20;
    QTest::newRow("after the period") << 0 << iso(today.addDays(91)) << outside << unchanged << short20;
    // Day 3 lies inside the period, but the text is not in ISO form. An unreadable date gets the
    // same message as one outside the period.
    QTest::newRow("dd.MM.yyyy") << 0 << today.addDays(3).toString(QStringLiteral("dd.MM.yyyy")) << outside << unchanged
                                << short20;
    // A sale may be turned into money out. The balances become -50.00, -80.00 and -180.00, with
    // the lowest still on day 20.
    QTest::newRow("money out") << 4 << "-30.00" << changed << unchanged
                               << end.arg(QStringLiteral("-180.00")) +
                                      today.addDays(20).toString(QStringLiteral("dd.MM.yyyy"));
    // Decimals may be left out. With 300.00 coming in the balances are -50.00, 250.00 and 150.00,
    // so the lowest one, and with it the shortage date, moves to today.
    QTest::newRow("more in") << 4 << "300" << changed << unchanged
                             << QStringLiteral("Gjendja në fund  150.00 ALL     Mungesë likuiditeti më ") +
                                    today.toString(QStringLiteral("dd.MM.yyyy"));
    const QString outBy30 = end.arg(QStringLiteral("-180.00")) + today.addDays(20).toString(QStringLiteral("dd.MM.yyyy"));
    // The comma and the outer blanks in these three rows are accepted and give the same -30.00 as
    // the "money out" case.
    QTest::newRow("comma") << 4 << "-30,00" << changed << unchanged << outBy30;
    QTest::newRow("leading blank") << 4 << " -30" << changed << unchanged << outBy30;
    QTest::newRow("trailing blank") << 4 << "-30 " << changed << unchanged << outBy30;
    // A minus is accepted but a plus is not. The message quotes the typed text and gives the
    // reason.
    QTest::newRow("plus") << 4 << "+30" << bad + "«+30» ka shenjë: shkruani numrin pa shenjë." << unchanged << short20;
    QTest::newRow("two minus") << 4 << "--30"
                               << bad + "«--30» nuk është numër: shkruani shifrat me një presje dhjetore, pa ndarës "
                                        "të mijësheve (p.sh. 1250,50)."
                               << unchanged << short20;
    // A third decimal is refused instead of being rounded to 30.00.
    QTest::newRow("three decimals") << 4 << "30.001"
                                    << bad + "«30.001» ka 3 shifra pas presjes dhjetore: lejohen deri në 2."
                                    << unchanged << short20;
}

void ForecastWindowTest::edits()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QStringList, labels);
    QFETCH(QString, summary);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    smallBook(store);
    withForecast(store, [&](Forecast &forecast) {
        // Row 2 is the sale before the edit. After a later date it sits in row 3, which is why the
        // refused cell is read back only when nothing moved.
        forecast.edit(2, column, text);
        QCOMPARE(forecast.message(), message);
        QCOMPARE(forecast.labels(), labels);
        QCOMPARE(forecast.summary(), summary);
        // A refused cell shows the scenario's value again.
        if (message != QStringLiteral("Skenari i ndryshuar përdoret vetëm në këtë dritare."))
            QCOMPARE(forecast.model->index(2, column).data().toString(),
                     column == 0 ? iso(today.addDays(5)) : QStringLiteral("30.00"));
        // "Rillogarit" throws the scenario away.
        testsupport::buttonWithText(forecast.window, QStringLiteral("Rillogarit"))->click();
        // The sale is in row 2 again even if the edit had moved it behind B-2, and the message of
        // the edit is cleared.
        QCOMPARE(forecast.labels().at(2), QStringLiteral("Klienti / S-1"));
        QCOMPARE(forecast.message(), QString());
    });
}

// Types through the real cell editor, which edits() bypasses by calling setData, so this also
// covers what the editor lets through key by key.
void ForecastWindowTest::typedAmountTakesACommaAndAMinus()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    smallBook(store);
    withForecast(store, [&](Forecast &forecast) {
        const QModelIndex cell = forecast.model->index(2, 4);
        forecast.rows->setCurrentIndex(cell);
        forecast.rows->edit(cell);
        // An item view creates its cell editors as children of the viewport, so the line edit is
        // looked up there.
        auto *editor = forecast.rows->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("-12,5"));
        // Shows that no key was rejected and that the typing replaced the cell's earlier 30.00
        // instead of being added to it.
        QCOMPARE(editor->text(), QStringLiteral("-12,5"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits the editor's text from its event loop.
        QTRY_COMPARE(forecast.model->index(2, 4).data().toString(), QStringLiteral("-12.50"));
        QCOMPARE(forecast.message(), QStringLiteral("Skenari i ndryshuar përdoret vetëm në këtë dritare."));
    });
}

void ForecastWindowTest::equalDatesKeepTheirOrder()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Four sales of 1.00 each on days 2, 5, 5 and 9. B and C share a date from the start, so their
    // order can only come from the rule for equal dates.
    postedDue(store, InvoiceDirection::Sale, QStringLiteral("A"), today.addDays(2), 100);
    postedDue(store, InvoiceDirection::Sale, QStringLiteral("B"), today.addDays(5), 100);
    postedDue(store, InvoiceDirection::Sale, QStringLiteral("C"), today.addDays(5), 100);
    postedDue(store, InvoiceDirection::Sale, QStringLiteral("D"), today.addDays(9), 100);
    withForecast(store, [&](Forecast &forecast) {
        const QStringList start = forecast.labels();
        // The full labels are taken from the window itself. The check below confirms that they
        // came in date order before any row is moved.
        const QString a = start.at(1), b = start.at(2), c = start.at(3), d = start.at(4);
        QVERIFY(a.endsWith(QStringLiteral("/ A")) && d.endsWith(QStringLiteral("/ D")));
        // Moved onto the date of two rows: before them from before, after them from after.
        forecast.edit(1, 0, iso(today.addDays(5)));
        QCOMPARE(forecast.labels().mid(1), (QStringList{a, b, c, d}));
        forecast.edit(4, 0, iso(today.addDays(5)));
        QCOMPARE(forecast.labels().mid(1), (QStringList{a, b, c, d}));
        // Moved later, past rows of earlier dates, whose balances change.
        forecast.edit(1, 0, iso(today.addDays(7)));
        QCOMPARE(forecast.labels().mid(1), (QStringList{b, c, d, a}));
        // B is now the first sale, so its balance is 1.00. While A stood before it, it was 2.00.
        QCOMPARE(forecast.model->index(1, 5).data().toString(), QStringLiteral("1.00"));
    });
}

void ForecastWindowTest::shortageAtTheFirstLowest()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    {
        // Balances -500.00, 0.00 and -500.00 again.
        postedDue(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), today.addDays(3), 50000);
        postedDue(store, InvoiceDirection::Sale, QStringLiteral("S-1"), today.addDays(4), 50000);
        postedDue(store, InvoiceDirection::Purchase, QStringLiteral("B-2"), today.addDays(6), 50000);
        withForecast(store, [&](Forecast &forecast) {
            // The lowest balance of -500.00 is reached on day 3 and again on day 6, and the
            // earlier day is named.
            QCOMPARE(forecast.summary(), QStringLiteral("Gjendja në fund  -500.00 ALL     Mungesë likuiditeti më ") +
                                             today.addDays(3).toString(QStringLiteral("dd.MM.yyyy")));
            // Turns B-2 into 1.00 coming in. The balances are -500.00, 0.00 and 1.00, so a
            // shortage is reported although the period ends above zero.
            forecast.edit(3, 4, QStringLiteral("1.00"));
            QCOMPARE(forecast.summary(), QStringLiteral("Gjendja në fund  1.00 ALL     Mungesë likuiditeti më ") +
                                             today.addDays(3).toString(QStringLiteral("dd.MM.yyyy")));
            // Never below zero: no shortage text.
            forecast.edit(1, 4, QStringLiteral("1.00"));
            // With B-1 at 1.00 as well, the balances are 1.00, 501.00 and 502.00.
            QCOMPARE(forecast.summary(), QStringLiteral("Gjendja në fund  502.00 ALL"));
        });
    }
    testsupport::TempCompany below;
    InvoiceRepository opened(below.path());
    CashTransaction opening;
    opening.kind = QStringLiteral("opening");
    opening.account = QStringLiteral("1100");
    opening.reference = QStringLiteral("Hapja");
    opening.destination = QStringLiteral("3000");
    // Dated the day before the period starts, so the -100.00 is part of the opening balance. With
    // no invoices in this company, the shortage has to come from the opening row and names today.
    opening.date = today.addDays(-1);
    opening.amount = -10000;
    opened.postCashTransaction(opening);
    withForecast(opened, [&](Forecast &forecast) {
        QCOMPARE(forecast.summary(), QStringLiteral("Gjendja në fund  -100.00 ALL     Mungesë likuiditeti më ") +
                                         today.toString(QStringLiteral("dd.MM.yyyy")));
    });
}

void ForecastWindowTest::noActiveAccount()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // exec gives back an empty text on success, so a failing statement stops the test here. The
    // accounts are switched off before the window is opened.
    QCOMPARE(company.exec(QStringLiteral("UPDATE cash_accounts SET active=0")), QString());
    withForecast(store, [&](Forecast &forecast) {
        QCOMPARE(forecast.window->findChild<QComboBox *>()->count(), 1);
        QCOMPARE(forecast.message(), QStringLiteral("Zgjidhni llogaritë dhe periudhën e parashikimit nga sot."));
        // Not even the opening balance row is shown without an active account, and the summary
        // stays empty instead of reporting 0.00.
        QCOMPARE(forecast.model->rowCount(), 0);
        QCOMPARE(forecast.summary(), QString());
    });
}

VELTORA_TEST(ForecastWindowTest)

#include "forecast_window_test.moc"
