/*
 * Turns journal entries and invoices read from the store into finished report tables, summing
 * whole cents and making text of them only when a row is built. accountingReport checks the kind
 * and the dates, then hands over to ledger for account sums, partyReport for balances per invoice,
 * worksheet for documents by their own date, or vatReconciliation. The other public builders are
 * called directly and share the same row and sum helpers. Nothing is kept between calls, but the
 * ordered lists hold references into the store's lists, so the pointer to such a list must outlive
 * them. A refused argument or an overflowing sum ends the call with an exception, not a partial
 * report.
 */
#include "store/reports.h"

#include "store/invoice_repository.h"
#include "store/money.h"
#include "store/vat_reconciliation.h"

#include <QHash>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

// A report sum: outside ±(2^63 - 1) it stops the report, so every sum can be negated.
qint64 add(qint64 a, qint64 b)
{
    try {
        return signedAdd(a, b);
    } catch (const std::overflow_error &) {
        // The exception type stays the same and only the text changes, so a caller that catches
        // std::overflow_error gets a message that speaks of the report.
        throw std::overflow_error("Vlera e raportit tejkalon kufirin.");
    }
}

// Report amounts: "-" before a negative value, two decimals, no grouping.
QString number(qint64 cents)
{
    return amountText(cents);
}

QString day(const QDate &date)
{
    // 5 March 2024 becomes "05.03.2024". An invalid date gives an empty text, which is how an
    // invoice without a due date gets an empty cell.
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// The party of an invoice: its NIPT when it has one, else its name without regard to case
// and spacing.
QString key(const InvoiceDraft &invoice)
{
    // partyReport compares this text with the key its caller passes, so both must be built by the
    // same rule or no invoice is selected.
    return partyKey(invoice.nipt, invoice.supplier);
}

// The running sums of one account.
struct Amounts {
    // Debit minus credit before the period, already net and so possibly negative. Only the trial
    // balance fills it; the other ledger reports leave it at 0.
    qint64 opening = 0;
    // Debit and credit are kept apart because the trial balance prints both; the other ledger
    // reports subtract one from the other when they make a row.
    qint64 debit = 0;
    qint64 credit = 0;
};

// The row stays an ordinary one, with total false. Callers that have an account but no invoice
// must pass an empty invoice id first, since the account is read only when there is no invoice.
ReportRow dataRow(const QStringList &cells, const QString &invoiceId = QString(), const QString &account = QString())
{
    ReportRow row;
    row.cells = cells;
    row.invoiceId = invoiceId;
    row.account = account;
    return row;
}

ReportRow totalRow(const QStringList &cells)
{
    ReportRow row;
    row.cells = cells;
    row.total = true;
    return row;
}

QString periodText(const QDate &from, const QDate &to)
{
    return day(from) + QStringLiteral(" – ") + day(to);
}

// The store's journal list in another order; the entries stay where the store keeps them.
using OrderedJournal = std::vector<std::reference_wrapper<const JournalEntry>>;

// Oldest first; on one date the postings first and the reversals last, the rest in the
// reverse of the store's order.
OrderedJournal reportOrder(const std::vector<JournalEntry> &listed)
{
    // Copies references, not entries, from last to first. The result is valid only while the
    // listed vector lives, so callers keep its owner in a local variable for as long as they use
    // the order.
    OrderedJournal journal(listed.rbegin(), listed.rend());
    // Ranks entries of one date: a sale gets 0, a receipt 1 and a reversal 2, so a statement shows
    // an invoice before what settles or cancels it. A kind not named here also ranks 1.
    const auto precedence = [](const JournalEntry &entry) {
        if (entry.kind == QLatin1String("purchase") || entry.kind == QLatin1String("sale"))
            return 0;
        return entry.kind == QLatin1String("reversal") ? 2 : 1;
    };
    // The sort has to be stable: entries with equal date and rank keep the reversed order made
    // above, which a plain sort could shuffle from one run to the next.
    std::stable_sort(journal.begin(), journal.end(), [&](const JournalEntry &a, const JournalEntry &b) {
        return a.date != b.date ? a.date < b.date : precedence(a) < precedence(b);
    });
    return journal;
}

// Every invoice of the direction by id, without its lines.
QHash<QString, InvoiceDraft> invoicesById(const InvoiceRepository &store, InvoiceDirection direction)
{
    QHash<QString, InvoiceDraft> byId;
    for (const BookInvoice &book : *store.invoiceBook(direction))
        byId.insert(book.invoice.id, book.invoice);
    return byId;
}

// Makes one pass over the journal to sum each account, then lays the sums out by kind. The report
// arrives with its subtitle set and gets its title, columns, rows and note here.
Report ledger(const InvoiceRepository &store, ReportKind kind, const QDate &from, const QDate &to,
              const OrderedJournal &journal, Report report)
{
    const std::vector<Account> chart = store.accounts();
    QHash<QString, Amounts> sums;
    for (const JournalEntry &entry : journal) {
        // The end date limits all three kinds, the start date only profit and loss. The balance
        // sheet therefore sums everything up to its date, and the trial balance needs the earlier
        // entries for its opening column.
        if (entry.date > to || (kind == ReportKind::ProfitAndLoss && entry.date < from))
            continue;
        // For a trial balance from 1 March, an entry of 28 February goes to the opening sum and
        // one of 1 March to the debit and credit of the period.
        const bool opening = kind == ReportKind::TrialBalance && entry.date < from;
        for (const accounting::JournalLine &line : entry.lines) {
            // The first line on an account creates its sums at zero, so the hash holds just the
            // accounts that have entries. The rows below are driven by the chart, not by this
            // hash.
            Amounts &amounts = sums[QString::fromStdString(line.account)];
            if (opening) {
                amounts.opening = add(amounts.opening, line.debit - line.credit);
            } else {
                amounts.debit = add(amounts.debit, line.debit);
                amounts.credit = add(amounts.credit, line.credit);
            }
        }
    }

    if (kind == ReportKind::TrialBalance) {
        report.title = QStringLiteral("Bilanci provues");
        report.columns = {QStringLiteral("Kodi"),  QStringLiteral("Llogaria"), QStringLiteral("Hapja neto"),
                          QStringLiteral("Debi"),  QStringLiteral("Kredi"),    QStringLiteral("Mbyllja neto")};
        report.numericColumns = {2, 3, 4, 5};
        report.landscape = true;
        Amounts totals;
        qint64 closingTotal = 0;
        for (const Account &account : chart) {
            // An account without entries yields zeros here, so it still gets a row and the table
            // lists the whole chart.
            const Amounts amounts = sums.value(account.code);
            // Closing is the opening plus the period's net movement: opening 500.00, debit 200.00
            // and credit 50.00 give 650.00. A credit balance comes out negative.
            const qint64 closing = add(amounts.opening, amounts.debit - amounts.credit);
            totals.opening = add(totals.opening, amounts.opening);
            totals.debit = add(totals.debit, amounts.debit);
            totals.credit = add(totals.credit, amounts.credit);
            closingTotal = add(closingTotal, closing);
            report.rows.push_back(dataRow({account.code, account.name, number(amounts.opening), number(amounts.debit),
                                           number(amounts.credit), number(closing)},
                                          QString(), account.code));
        }
        // Opening and closing are net figures, so when each entry balances and its accounts are in
        // the chart, both totals are zero while total debit equals total credit.
        report.rows.push_back(totalRow({QString(), QStringLiteral("Totali"), number(totals.opening),
                                        number(totals.debit), number(totals.credit), number(closingTotal)}));
        report.note = QStringLiteral("Bilanci neto paraqitet si debi minus kredi. Debi dhe kredi përfshijnë vetëm "
                                     "periudhën e zgjedhur.");
        return report;
    }

    const bool profit = kind == ReportKind::ProfitAndLoss;
    report.title = profit ? QStringLiteral("Fitim dhe humbje") : QStringLiteral("Bilanci i gjendjes");
    report.columns = {QStringLiteral("Kodi"), QStringLiteral("Llogaria"), QStringLiteral("Shuma")};
    report.numericColumns = {2};
    // Assets and expenses grow by debit, the other types by credit. Showing each type in its own
    // direction makes a usual balance positive: income with credit 1000.00 and debit 100.00 shows
    // 900.00.
    const auto debitNormal = [](const QString &type) {
        return type == QLatin1String("Asset") || type == QLatin1String("Expense");
    };
    const QStringList types = profit ? QStringList{QStringLiteral("Income"), QStringLiteral("Expense")}
                                     : QStringList{QStringLiteral("Asset"), QStringLiteral("Liability"),
                                                   QStringLiteral("Equity")};
    // The outer loop runs over the types, so the rows are grouped by type in the order listed
    // above and keep the chart's order within a group.
    for (const QString &type : types)
        for (const Account &account : chart) {
            if (account.type != type)
                continue;
            const Amounts amounts = sums.value(account.code);
            const qint64 value = debitNormal(type) ? amounts.debit - amounts.credit : amounts.credit - amounts.debit;
            report.rows.push_back(dataRow({account.code, account.name, number(value)}, QString(), account.code));
        }
    // Sums all five types whichever kind is shown, because the balance sheet also needs income and
    // expense to work out the result that it adds to equity.
    std::map<QString, qint64> totals; // by type
    for (const Account &account : chart) {
        // An account of another type has no agreed sign here and is left out of the totals, just
        // as the row loop above gives it no row.
        if (!QStringList({"Income", "Expense", "Asset", "Liability", "Equity"}).contains(account.type))
            continue;
        const Amounts amounts = sums.value(account.code);
        totals[account.type] = add(totals[account.type], debitNormal(account.type) ? amounts.debit - amounts.credit
                                                                                   : amounts.credit - amounts.debit);
    }
    // A type with no accounts is created at 0 by the lookup. The negation cannot overflow, because
    // add() keeps every total within a symmetric range.
    const qint64 result = add(totals["Income"], -totals["Expense"]);
    const auto line = [&](const QString &label, qint64 amount) {
        report.rows.push_back(totalRow({QString(), label, number(amount)}));
    };
    if (profit) {
        line(QStringLiteral("Të ardhurat"), totals["Income"]);
        line(QStringLiteral("Shpenzimet"), totals["Expense"]);
        line(QStringLiteral("Rezultati neto i periudhës"), result);
    } else {
        // With liabilities 600.00, equity 300.00, income 250.00 and expenses 150.00, the result is
        // 100.00 and this sum 1,000.00. Income and expense accounts not yet closed into equity
        // would otherwise leave the two sides unequal by the result.
        const qint64 both = add(add(totals["Liability"], totals["Equity"]), result);
        line(QStringLiteral("Rezultati i pambyllur"), result);
        line(QStringLiteral("Gjithsej aktive"), totals["Asset"]);
        line(QStringLiteral("Gjithsej detyrime"), totals["Liability"]);
        line(QStringLiteral("Gjithsej kapital (me rezultat)"), add(totals["Equity"], result));
        line(QStringLiteral("Detyrime + kapital"), both);
        // Zero when the counted entries balance and all their accounts are in the chart with one
        // of the five types; another figure shows that one of these does not hold. It is printed,
        // not enforced.
        line(QStringLiteral("Diferenca e kontrollit"), add(totals["Asset"], -both));
    }
    report.note = QStringLiteral("Raport i brendshëm nga regjistrimet e librit të madh. Lëvizjet manuale të "
                                 "magazinës nuk janë regjistrime kontabël.");
    return report;
}

// What an entry adds to the party's balance (positive: owed), and how a statement names it.
qint64 signedAmount(const JournalEntry &entry)
{
    // The same signs serve both directions, because the balance is what is owed on the invoice
    // whoever owes it. A sale of 120.00 counts +12000 cents and a receipt of 50.00 counts -5000,
    // which leaves 7000.
    const QString &kind = entry.kind;
    int sign = 0;
    if (kind == QLatin1String("purchase") || kind == QLatin1String("sale") || kind == QLatin1String("payment_reversal")
        || kind == QLatin1String("receipt_reversal"))
        sign = 1;
    else if (kind == QLatin1String("reversal") || kind == QLatin1String("credit_note")
             || kind == QLatin1String("payment") || kind == QLatin1String("receipt"))
        sign = -1;
    // A kind without an effect on the balance returns before its lines are validated, and the
    // statement loop drops it by this 0. A new kind that changes what is owed must be given a sign
    // above, or it is left out of statements and agings.
    if (sign == 0)
        return 0;
    // The size of the entry is the debit figure from the validation, taken over all its lines. It
    // carries no direction, so the sign comes from the kind alone.
    const qint64 amount = accounting::validateJournal(entry.lines).debit;
    return sign * amount;
}

QString actionText(const QString &kind, bool customers)
{
    // The last return serves as the text for payments and receipts. The statement calls this only
    // for entries with a non-zero amount, so a kind that signedAmount() does not know never
    // reaches it. A kind given a sign there needs its own text here.
    if (kind == QLatin1String("purchase") || kind == QLatin1String("sale"))
        return QStringLiteral("Faturë");
    if (kind == QLatin1String("reversal"))
        return QStringLiteral("Stornim fature");
    if (kind == QLatin1String("credit_note"))
        return QStringLiteral("Notë krediti");
    if (kind == QLatin1String("payment_reversal") || kind == QLatin1String("receipt_reversal"))
        return QStringLiteral("Stornim shlyerjeje");
    return customers ? QStringLiteral("Arkëtim") : QStringLiteral("Pagesë");
}

// With a party, only the entries and invoices of that party's key are read: the invoices
// of other keys would not be selected, and entries of unselected invoices count nowhere.
Report partyReport(const InvoiceRepository &store, ReportKind kind, const QDate &from, const QDate &to,
                   const QString &party, Report report)
{
    // These two flags drive the whole function: one picks sales or purchases and the wording, the
    // other picks a statement of movements or an aging of open balances.
    const bool customers = kind == ReportKind::CustomerStatement || kind == ReportKind::ReceivablesAging;
    const bool statement = kind == ReportKind::CustomerStatement || kind == ReportKind::SupplierStatement;
    const QString postingKind = customers ? QStringLiteral("sale") : QStringLiteral("purchase");
    const InvoiceDirection direction = customers ? InvoiceDirection::Sale : InvoiceDirection::Purchase;
    QHash<QString, InvoiceDraft> invoices;
    // Owns the entries that the ordered journal below refers to, so it must stay in scope until
    // the function returns. The party branch wraps its own list in the same pointer type so that
    // the rest need not know which branch ran.
    std::shared_ptr<const std::vector<JournalEntry>> listed;
    if (party.isEmpty()) {
        invoices = invoicesById(store, direction);
        listed = store.journalList();
    } else {
        for (BookInvoice &book : store.partyInvoices(direction, party))
            invoices.insert(book.invoice.id, std::move(book.invoice));
        listed = std::make_shared<const std::vector<JournalEntry>>(store.partyJournals(direction, party));
    }
    const OrderedJournal journal = reportOrder(*listed);

    // The invoices the report is about, keyed by id so that each counts once. Every later loop
    // asks this map whether an entry belongs. Its key order also sets the row order of the aging:
    // by invoice id, not by party or due date.
    std::map<QString, InvoiceDraft> selected;
    for (const JournalEntry &entry : journal) {
        // An invoice enters through its posting entry dated on or before the end date. A draft has
        // no such entry and stays out, and a receipt or credit note alone does not bring its
        // invoice in.
        if (entry.kind != postingKind || entry.date > to || selected.count(entry.invoiceId))
            continue;
        const auto found = invoices.constFind(entry.invoiceId);
        // An id that the list read above does not hold is loaded singly, and the party test below
        // then decides on it as on any other.
        const InvoiceDraft invoice = found != invoices.constEnd() ? *found : store.load(entry.invoiceId);
        if (party.isEmpty() || key(invoice) == party)
            selected.emplace(entry.invoiceId, invoice);
    }
    // An aging can cover all parties, since each row names its own. A statement has one running
    // balance, which would mean nothing across several parties.
    if (statement && party.isEmpty())
        throw std::invalid_argument("Zgjidhni klientin ose furnitorin.");
    // The name is that of the selected invoice with the lowest id. Invoices of one key may spell
    // the name differently, so this is one of the stored spellings.
    if (!party.isEmpty() && !selected.empty())
        report.subtitle += QStringLiteral("  |  ") + selected.begin()->second.supplier;

    if (statement) {
        report.title = customers ? QStringLiteral("Pasqyra e klientit") : QStringLiteral("Pasqyra e furnitorit");
        report.columns = {QStringLiteral("Data"), QStringLiteral("Fatura"), QStringLiteral("Veprimi"),
                          QStringLiteral("Shtim"), QStringLiteral("Ulje"), QStringLiteral("Gjendja")};
        report.numericColumns = {3, 4, 5};
        report.landscape = true;
        // The opening balance is the sum of all selected entries before the start date, so the
        // statement continues from earlier periods and does not start at zero.
        qint64 running = 0;
        for (const JournalEntry &entry : journal)
            if (entry.date < from && selected.count(entry.invoiceId))
                running = add(running, signedAmount(entry));
        report.rows.push_back(totalRow({day(from), QString(), QStringLiteral("Gjendja në hapje"), QString(), QString(),
                                        number(running)}));
        for (const JournalEntry &entry : journal) {
            if (entry.date < from || entry.date > to || !selected.count(entry.invoiceId))
                continue;
            // A non-zero amount goes to one of the two columns by its sign, and the other column
            // shows zero.
            const qint64 amount = signedAmount(entry);
            if (amount == 0)
                continue;
            // Added before the row is made, so each row shows the balance after its entry. From an
            // opening of 100.00, a sale of 50.00 shows 150.00 and a receipt of 30.00 then shows
            // 120.00. This also makes the closing row equal to the last balance.
            running = add(running, amount);
            report.rows.push_back(dataRow({day(entry.date), entry.invoiceNumber, actionText(entry.kind, customers),
                                           number(amount > 0 ? amount : 0), number(amount < 0 ? -amount : 0),
                                           number(running)},
                                          entry.invoiceId));
        }
        report.rows.push_back(totalRow({day(to), QString(), QStringLiteral("Gjendja në mbyllje"), QString(), QString(),
                                        number(running)}));
        report.note = QStringLiteral("Palët grupohen sipas NIPT-it, ose sipas emrit të ruajtur në faturë kur NIPT-i "
                                     "mungon.");
        return report;
    }

    report.title = customers ? QStringLiteral("Vjetërsia e arkëtimeve") : QStringLiteral("Vjetërsia e detyrimeve");
    report.columns = {customers ? QStringLiteral("Klienti") : QStringLiteral("Furnitori"),
                      QStringLiteral("Fatura"), QStringLiteral("Afati"), QStringLiteral("Pa vonesë"),
                      QStringLiteral("1-30"), QStringLiteral("31-60"), QStringLiteral("61-90"),
                      QStringLiteral("91+"), QStringLiteral("Gjithsej")};
    report.numericColumns = {3, 4, 5, 6, 7, 8};
    report.landscape = true;
    // Open balance per invoice at the report date. Later entries are ignored, so an invoice paid
    // after that date still appears as open. The start date plays no part in an aging.
    std::map<QString, qint64> balances;
    for (const JournalEntry &entry : journal)
        if (entry.date <= to && selected.count(entry.invoiceId))
            balances[entry.invoiceId] = add(balances[entry.invoiceId], signedAmount(entry));
    qint64 buckets[5] = {0, 0, 0, 0, 0};
    for (const auto &[id, invoice] : selected) {
        const qint64 balance = balances[id];
        // Settled invoices are dropped, and so are those with more settled than invoiced. Such a
        // surplus is not set against the party's other invoices, so the totals are sums of open
        // amounts only.
        if (balance <= 0)
            continue;
        // Positive when the due date lies before the report date. An invoice without a valid due
        // date counts as 0 days late and lands in the first column.
        const qint64 late = invoice.dueDate.isValid() && to.isValid() ? invoice.dueDate.daysTo(to) : 0;
        // The upper limits belong to their bucket. With a due date of 1 March, a report at 31
        // March is 30 days late and gives bucket 1; at 1 April it is 31 days and gives bucket 2.
        const int bucket = late <= 0 ? 0 : late <= 30 ? 1 : late <= 60 ? 2 : late <= 90 ? 3 : 4;
        QStringList cells = {invoice.supplier, invoice.number, day(invoice.dueDate)};
        // The whole balance goes to one bucket and the other four show zero, so the row total
        // equals that bucket. The order must match the five bucket headings above.
        for (int b = 0; b < 5; ++b)
            cells << number(b == bucket ? balance : 0);
        cells << number(balance);
        buckets[bucket] = add(buckets[bucket], balance);
        report.rows.push_back(dataRow(cells, id));
    }
    QStringList cells = {QStringLiteral("Gjithsej"), QString(), QString()};
    // Adds up the bucket totals. As each balance went into exactly one bucket, this equals the sum
    // of the last column.
    qint64 total = 0;
    for (qint64 bucket : buckets) {
        cells << number(bucket);
        total = add(total, bucket);
    }
    cells << number(total);
    report.rows.push_back(totalRow(cells));
    report.note = QStringLiteral("Grupet bazohen në ditët pas afatit. Faturat me afat në datën e raportit nuk janë me "
                                 "vonesë.");
    return report;
}

// Reads invoices, not journal entries. An invoice belongs to the period by its document date and
// shows its present status, so a reversal made after the period still moves it to the reversed
// group.
Report worksheet(const InvoiceRepository &store, InvoiceDirection direction, const QDate &from, const QDate &to)
{
    Report report;
    const bool purchases = direction == InvoiceDirection::Purchase;
    report.title = purchases ? QStringLiteral("Fletë pune — faturat e blerjes")
                             : QStringLiteral("Fletë pune — faturat e shitjes");
    report.subtitle = periodText(from, to)
                      + QStringLiteral(" | ALL | Sipas datës së dokumentit; gjendja aktuale. Jo deklaratë TVSH-je.");
    report.columns = {QStringLiteral("Data"),    QStringLiteral("Fatura"),  QStringLiteral("Pala / NIPT"),
                      QStringLiteral("Gjendja"), QStringLiteral("Pa TVSH"), QStringLiteral("TVSH (dok.)"),
                      QStringLiteral("Gjithsej"), QStringLiteral("Identifikuesit / origjinali"),
                      QStringLiteral("Burimi / referenca")};
    // One width per column, nine in all, adding up to 100. A changed column list needs this list
    // changed too, because widths are used only when the counts match.
    report.columnWidths = {10, 11, 15, 13, 8, 8, 9, 14, 12};
    report.numericColumns = {4, 5, 6};
    report.landscape = true;

    // Holds the invoice list alive while the references made from it are sorted and read.
    const std::shared_ptr<const std::vector<BookInvoice>> book = store.invoiceBook(direction);
    std::vector<std::reference_wrapper<const BookInvoice>> invoices(book->begin(), book->end());
    // Number and then id break ties, so the order does not depend on the store's. Numbers compare
    // as text, so "10" comes before "9".
    std::stable_sort(invoices.begin(), invoices.end(), [](const BookInvoice &x, const BookInvoice &y) {
        const InvoiceDraft &a = x.invoice;
        const InvoiceDraft &b = y.invoice;
        if (a.date != b.date)
            return a.date < b.date;
        return a.number != b.number ? a.number < b.number : a.id < b.id;
    });
    qint64 totals[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}; // posted, reversed, drafts: net, VAT, total
    // Builds one cell of "label: value" lines. Blank fields are skipped, so four blank values give
    // an empty cell. The pointers avoid copying the texts and are read before the call returns,
    // while the invoice is still there.
    const auto lines = [](std::initializer_list<std::pair<const char *, const QString *>> labelled) {
        QStringList out;
        for (const auto &[label, value] : labelled)
            if (!value->trimmed().isEmpty())
                out << QString::fromUtf8(label) + QStringLiteral(": ") + *value;
        return out.join(u'\n');
    };
    for (const BookInvoice &kept : invoices) {
        const InvoiceDraft &invoice = kept.invoice;
        if (invoice.date < from || invoice.date > to)
            continue;
        const accounting::Totals amounts = kept.totals;
        // Picks the row of the totals table and the status text, so the order 0, 1, 2 must agree
        // with statusText and labels. A status that is neither posted nor reversed counts as a
        // draft.
        const int status = invoice.status == invoicestatus::posted ? 0 : invoice.status == invoicestatus::reversed ? 1 : 2;
        totals[status][0] = add(totals[status][0], amounts.net);
        totals[status][1] = add(totals[status][1], amounts.vat);
        totals[status][2] = add(totals[status][2], amounts.total);
        const QString statusText[] = {QStringLiteral("Kontabilizuar"), QStringLiteral("Stornuar"), QStringLiteral("Draft")};
        report.rows.push_back(dataRow(
            {day(invoice.date), invoice.number,
             invoice.nipt.isEmpty() ? invoice.supplier : invoice.supplier + u'\n' + invoice.nipt, statusText[status],
             number(amounts.net), number(amounts.vat), number(amounts.total),
             lines({{"NIVF", &invoice.externalNivf},
                    {"NSLF", &invoice.externalNslf},
                    {"Origjinali NIVF", &invoice.externalOriginalNivf},
                    {"Origjinali NSLF", &invoice.externalOriginalNslf}}),
             lines({{"Lëshuesi", &invoice.externalIssuer},
                    {"Sistemi", &invoice.externalSource},
                    {"Referenca", &invoice.externalReference},
                    {"Grupi", &invoice.externalBatch}})},
            invoice.id));
    }
    const QString labels[] = {QStringLiteral("Gjithsej — kontabilizuar"), QStringLiteral("Gjithsej — stornuar (veçmas)"),
                              QStringLiteral("Gjithsej — draft (jashtë kontabilizimit)")};
    // All three total rows are written even when zero. They are never added together: reversed
    // invoices keep their positive amounts and drafts are not in the books, so one grand total
    // would mislead.
    for (int s = 0; s < 3; ++s)
        report.rows.push_back(totalRow({QString(), QString(), labels[s], QString(), number(totals[s][0]),
                                        number(totals[s][1]), number(totals[s][2]), QString(), QString()}));
    report.note = QStringLiteral(
        "Fletë për shqyrtim të dokumenteve, jo libër fiskal ose deklaratë e dorëzuar. TVSH-ja është shuma në "
        "dokument, jo TVSH e zbritshme. Gjendja është aktuale, edhe nëse stornimi është pas datave të zgjedhura. "
        "Stornimet paraqiten si dokumente origjinale me shuma pozitive, veçmas; nuk zbriten nga një total neto. "
        "Kthimet, pagesat dhe lëvizjet e tjera kontabël nuk përfshihen. Për lëvizjet sipas datës së kontabilizimit "
        "përdorni librin e madh. Referencat e jashtme nuk janë verifikuar te Tatime. Hapni rreshtin për të "
        "shqyrtuar faturën.");
    return report;
}

} // namespace

Report accountingReport(const InvoiceRepository &store, ReportKind kind, const QDate &from, const QDate &to,
                        const QString &party)
{
    // An enum value made from a stored number can lie outside the named kinds, so the number
    // itself is checked. A kind added after 11 is refused until this limit is raised. The period
    // comparison is refused because it needs four dates.
    const int value = int(kind);
    if (value < 0 || value > 11 || kind == ReportKind::PeriodComparison)
        throw std::invalid_argument("Ky lloj raporti nuk ndërtohet këtu.");
    // These kinds show a state at one date. Their start date is neither checked nor used, so it
    // may be invalid; the other kinds need a valid start that is not after the end.
    const bool atDate = kind == ReportKind::BalanceSheet || kind == ReportKind::ReceivablesAging
                        || kind == ReportKind::PayablesAging;
    if (!to.isValid() || (!atDate && (!from.isValid() || from > to)))
        throw std::invalid_argument("Zgjidhni data të vlefshme.");
    // Returns before the common subtitle is made, as the worksheet writes its own. The party is
    // not used for it.
    if (kind == ReportKind::PurchaseWorksheet || kind == ReportKind::SalesWorksheet)
        return worksheet(store, kind == ReportKind::PurchaseWorksheet ? InvoiceDirection::Purchase : InvoiceDirection::Sale,
                         from, to);
    // Here the party argument carries an account, not a party key. An empty one becomes an empty
    // list, so that no blank account is passed on.
    if (kind == ReportKind::PurchaseVatReconciliation || kind == ReportKind::SalesVatReconciliation)
        return vatReconciliation(store,
                                 kind == ReportKind::PurchaseVatReconciliation ? InvoiceDirection::Purchase
                                                                               : InvoiceDirection::Sale,
                                 from, to, party.isEmpty() ? QStringList() : QStringList{party})
            .report;

    Report report;
    report.subtitle = atDate ? QStringLiteral("Gjendja më ") + day(to) + QStringLiteral("  |  ALL")
                             : day(from) + QStringLiteral(" deri më ") + day(to) + QStringLiteral("  |  ALL");
    if (kind == ReportKind::TrialBalance || kind == ReportKind::ProfitAndLoss || kind == ReportKind::BalanceSheet) {
        // This local pointer keeps the entries alive while ledger() works through references to
        // them.
        const std::shared_ptr<const std::vector<JournalEntry>> listed = store.journalList();
        return ledger(store, kind, from, to, reportOrder(*listed), std::move(report));
    }
    // The kinds left at this point are the two statements and the two agings. A new kind without a
    // branch above would end up here and be treated as a supplier aging.
    return partyReport(store, kind, from, to, party, std::move(report));
}

// Uses the same debit and credit per line as the trial balance, so for the same dates the totals
// here explain that account's two movement columns. No opening balance is shown.
Report accountActivityReport(const InvoiceRepository &store, const QString &account, const QDate &from,
                             const QDate &to)
{
    Report report;
    report.title = QStringLiteral("Veprimet e llogarisë ") + account;
    report.subtitle = periodText(from, to) + QStringLiteral(" | ALL");
    report.columns = {QStringLiteral("Data"), QStringLiteral("Fatura"), QStringLiteral("Përshkrimi"),
                      QStringLiteral("Debi"), QStringLiteral("Kredi")};
    report.numericColumns = {3, 4};
    report.landscape = true;
    const std::shared_ptr<const std::vector<JournalEntry>> listed = store.journalList();
    // The plain reverse of the store's order, without the sort by date and kind that reportOrder()
    // adds. The list pointer above must outlive these references.
    const OrderedJournal journal(listed->rbegin(), listed->rend());
    const std::string code = account.toStdString();
    qint64 debit = 0;
    qint64 credit = 0;
    for (const JournalEntry &entry : journal) {
        if (entry.date < from || entry.date > to)
            continue;
        // An entry with two lines on the account gives two rows, so that each amount stays visible
        // and the rows add up to the totals.
        for (const accounting::JournalLine &line : entry.lines) {
            if (line.account != code)
                continue;
            debit = add(debit, line.debit);
            credit = add(credit, line.credit);
            report.rows.push_back(dataRow({day(entry.date), entry.invoiceNumber, entry.description, number(line.debit),
                                           number(line.credit)},
                                          entry.invoiceId));
        }
    }
    report.rows.push_back(totalRow({QString(), QString(), QStringLiteral("Gjithsej"), number(debit), number(credit)}));
    report.note = QStringLiteral("Klikoni dy herë një veprim për të parë faturën burimore.");
    return report;
}

// The second period comes first in the arguments. All four are dates, so swapped pairs still
// compile and turn the sign of every difference.
Report periodComparisonReport(const InvoiceRepository &store, const QDate &secondFrom, const QDate &secondTo,
                              const QDate &firstFrom, const QDate &firstTo)
{
    for (const QDate &date : {secondFrom, secondTo, firstFrom, firstTo})
        if (!date.isValid())
            throw std::invalid_argument("Zgjidhni dy periudha të vlefshme.");
    if (secondFrom > secondTo || firstFrom > firstTo)
        throw std::invalid_argument("Zgjidhni dy periudha të vlefshme.");
    Report report;
    report.title = QStringLiteral("Krahasimi i të ardhurave dhe shpenzimeve");
    report.subtitle = periodText(firstFrom, firstTo) + QStringLiteral(" / ") + periodText(secondFrom, secondTo)
                      + QStringLiteral(" | ALL");
    report.columns = {QStringLiteral("Kodi"), QStringLiteral("Llogaria"), QStringLiteral("Periudha e parë"),
                      QStringLiteral("Periudha e dytë"), QStringLiteral("Diferenca")};
    report.numericColumns = {2, 3, 4};
    report.landscape = true;

    QHash<QString, std::pair<qint64, qint64>> sums; // debit minus credit: first, second period
    const std::shared_ptr<const std::vector<JournalEntry>> journal = store.journalList();
    for (const JournalEntry &entry : *journal) {
        // The two tests are independent, so the periods may overlap. An entry dated in both is
        // added to both sums.
        const bool first = entry.date >= firstFrom && entry.date <= firstTo;
        const bool second = entry.date >= secondFrom && entry.date <= secondTo;
        if (!first && !second)
            continue;
        for (const accounting::JournalLine &line : entry.lines) {
            auto &pair = sums[QString::fromStdString(line.account)];
            if (first)
                pair.first = add(pair.first, line.debit - line.credit);
            if (second)
                pair.second = add(pair.second, line.debit - line.credit);
        }
    }
    qint64 netFirst = 0;
    qint64 netSecond = 0;
    for (const Account &account : store.accounts()) {
        const bool income = account.type == QLatin1String("Income");
        if (!income && account.type != QLatin1String("Expense"))
            continue;
        const auto raw = sums.value(account.code);
        // The sums are debit minus credit, which makes usual income negative. Turning its sign
        // shows income and expenses both as positive amounts.
        const qint64 first = income ? -raw.first : raw.first;
        const qint64 second = income ? -raw.second : raw.second;
        report.rows.push_back(dataRow({account.code, account.name, number(first), number(second),
                                       number(add(second, -first))},
                                      QString(), account.code));
        // Both types are turned here, unlike in the rows, because an expense must lower the
        // result. Income with a raw sum of -1,000.00 and an expense with 600.00 add 1,000.00 and
        // -600.00, a net of 400.00.
        netFirst = add(netFirst, -raw.first);
        netSecond = add(netSecond, -raw.second);
    }
    // The difference is the second result minus the first: 400.00 and then 550.00 gives 150.00,
    // and a falling result gives a negative figure.
    report.rows.push_back(totalRow({QString(), QStringLiteral("Rezultati neto"), number(netFirst), number(netSecond),
                                    number(add(netSecond, -netFirst))}));
    report.note = QStringLiteral("Klikoni dy herë mbi shumën e periudhës për veprimet përkatëse. Diferenca është "
                                 "periudha e dytë minus të parën.");
    return report;
}

Report invoiceReport(const InvoiceDraft &invoice)
{
    const bool sale = invoice.direction == InvoiceDirection::Sale;
    // The totals row uses this calculation over all lines and does not add up the printed rows.
    // Nothing is read from the store, so an unsaved invoice works too.
    const accounting::Totals totals = accounting::calculate(invoice.lines);
    Report report;
    report.title = (sale ? QStringLiteral("Faturë shitjeje ") : QStringLiteral("Faturë blerjeje ")) + invoice.number;
    const QString status = invoice.status == invoicestatus::posted     ? QStringLiteral("E kontabilizuar")
                           : invoice.status == invoicestatus::reversed ? QStringLiteral("E stornuar")
                                                                       : QStringLiteral("Draft");
    QStringList subtitle;
    subtitle << status + QStringLiteral("  |  ") + day(invoice.date) + QStringLiteral("  |  ALL");
    subtitle << (sale ? QStringLiteral("Klienti: ") : QStringLiteral("Furnitori: ")) + invoice.supplier;
    // Added even when both the NIPT and the address are empty, so the due date always follows as
    // the fourth part of the subtitle. The brackets limit the choice to the NIPT; without them the
    // address would be lost whenever there is no NIPT.
    subtitle << (invoice.nipt.isEmpty() ? QString() : QStringLiteral("NIPT: ") + invoice.nipt + QStringLiteral("  |  "))
                    + invoice.address;
    subtitle << QStringLiteral("Afati: ") + day(invoice.dueDate)
                    + (invoice.payment.isEmpty() ? QString() : QStringLiteral("  |  ") + invoice.payment);
    report.subtitle = subtitle.join(u'\n');
    report.columns = {QStringLiteral("Artikulli"), QStringLiteral("Njësia"),  QStringLiteral("Sasia"),
                      QStringLiteral("Çmimi"),     QStringLiteral("Zbritje"), QStringLiteral("Pa TVSH"),
                      QStringLiteral("TVSH"),      QStringLiteral("Gjithsej")};
    report.numericColumns = {2, 3, 4, 5, 6, 7};
    report.landscape = true;
    for (const accounting::InvoiceLine &line : invoice.lines) {
        const accounting::Totals amounts = accounting::calculate(line);
        // The discount is a percentage kept in hundredths, so it can go through the money format:
        // 1000 prints as "10.00%". Quantities have three decimals and use their own format. The
        // rows carry no invoice id, so they open nothing.
        report.rows.push_back(dataRow({QString::fromStdString(line.description), QString::fromStdString(line.unit),
                                       QString::fromStdString(accounting::decimal(line.quantity, 3)),
                                       number(line.unitPrice), number(line.discount) + u'%', number(amounts.net),
                                       number(amounts.vat), number(amounts.total)}));
    }
    report.rows.push_back(totalRow({QStringLiteral("Gjithsej"), QString(), QString(), QString(), QString(),
                                    number(totals.net), number(totals.vat), number(totals.total)}));
    report.note = QStringLiteral("Kopje nga Veltora për përdorim të brendshëm.");
    if (!invoice.notes.isEmpty())
        report.note += QStringLiteral("\nShënime: ") + invoice.notes;
    return report;
}

std::vector<ReportParty> reportParties(const InvoiceRepository &store, InvoiceDirection direction)
{
    // Each party's label comes from its latest saved posted or reversed invoice.
    std::vector<ReportParty> parties;
    // The trimmed NIPT only decides whether brackets are shown; the label prints it as stored. The
    // key is passed on unchanged, since it must match when it comes back as the party of a report.
    for (const InvoiceParty &party : store.invoiceParties(direction))
        parties.push_back({party.key, party.nipt.trimmed().isEmpty()
                                          ? party.supplier
                                          : party.supplier + QStringLiteral(" (") + party.nipt + u')'});
    // Sorted by the rules of the user's language, so that letters such as "ë" and "ç" fall where a
    // reader expects them and not by their code. Parties with equal labels may come in either
    // order and are told apart by key.
    std::sort(parties.begin(), parties.end(), [](const ReportParty &a, const ReportParty &b) {
        return QString::localeAwareCompare(a.label, b.label) < 0;
    });
    return parties;
}
