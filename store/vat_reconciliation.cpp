/*
 * Sets the VAT that journal entries booked against what invoices, stored purchase reviews and
 * returns lead one to expect, and yields report rows with counts of open issues. Both public
 * functions build one Books, which reads the journal, account types and return taxes on first use,
 * and hand it to reconcile. There the checked accounts and one Source per invoice are settled
 * first, because the journal walk compares lines with a fixed account list. The walk gives one row
 * per relevant entry, and drafts, account totals and a grand total follow. Rows leave through a
 * callback, so one caller gathers them into the report while the other passes them straight on.
 */
#include "store/vat_reconciliation.h"

#include "store/money.h"

#include <QHash>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

// Fills an amount cell for which no figure is stated, so that it cannot be read as a zero.
const QString none = QStringLiteral("—");

QString day(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// One invoice of the direction with what its entries are expected to book.
struct Source {
    // Points into the invoice book, which reconcile holds until it returns.
    const InvoiceDraft *draft = nullptr;
    accounting::Totals totals{};
    const PurchaseVatShare *review = nullptr; // purchases: the stored review, when there is one
    // May stay empty, for instance for a sale posting without a liability credit; its expected VAT
    // then goes to no account.
    QString vatAccount;
    // When false, the entry's expected VAT stays unstated and its row is counted in `missing`.
    bool accountKnown = true;
};

// What the direction decides.
struct Side {
    // `postingKind` picks out the journal entries that post an invoice, and `extraType` is the
    // account type demanded of the caller's extra accounts.
    QString postingKind;
    QString defaultAccount;
    QString extraType;
    QString title;
    QString expectedHeading;
    QString unknownStatus;
};

Side sideOf(InvoiceDirection direction)
{
    if (direction == InvoiceDirection::Purchase)
        return {QStringLiteral("purchase"), QStringLiteral("1400"), QStringLiteral("Asset"),
                QStringLiteral("Rakordimi i TVSH-së — blerjet"), QStringLiteral("E zbritshme"),
                QStringLiteral("Mungon shqyrtimi historik")};
    return {QStringLiteral("sale"), QStringLiteral("2200"), QStringLiteral("Liability"),
            QStringLiteral("Rakordimi i TVSH-së — shitjet"), QStringLiteral("Sipas dokumentit"),
            QStringLiteral("Hartim i paqartë i llogarisë")};
}

// The first four UTF-16 units of an id as one number: ids compared by these first, as
// QString compares them, rarely need a comparison of the whole texts.
quint64 prefix(const QString &id)
{
    // Four 16-bit units fill the 64 bits exactly, the first in the highest bits, so comparing the
    // numbers compares the units from the left. A shorter id is padded with zeros: "AB" gives
    // 0x0041004200000000.
    quint64 key = 0;
    for (qsizetype i = 0; i < 4; ++i)
        key = key << 16 | (i < id.size() ? id.at(i).unicode() : 0u);
    return key;
}

// Rows by day, then id, in a stable order: what the walks below take.
template <typename Row>
struct DayOrder {
    qint64 day;
    quint64 prefix;
    const Row *row;
    // Points at the id inside the row, so the accessor given to byDayAndId has to return a
    // reference, not a copy.
    const QString *id;

    bool operator<(const DayOrder &other) const
    {
        if (day != other.day)
            return day < other.day;
        if (prefix != other.prefix)
            return prefix < other.prefix;
        // Reached when both day and prefix tie, which also settles ids that differ after their
        // fourth unit or in length.
        return *id < *other.id;
    }
};

// The result points into `rows`, so that vector must outlive it and must not be resized meanwhile.
// Rows with the same day and id keep their input order.
template <typename Row, typename Date, typename Id>
std::vector<const Row *> byDayAndId(const std::vector<Row> &rows, Date date, Id id)
{
    std::vector<DayOrder<Row>> keys;
    keys.reserve(rows.size());
    for (const Row &row : rows)
        keys.push_back({date(row).toJulianDay(), prefix(id(row)), &row, &id(row)});
    // The keys carry the day and prefix themselves, so most comparisons need not follow a pointer
    // into a row.
    std::stable_sort(keys.begin(), keys.end());
    std::vector<const Row *> sorted;
    sorted.reserve(keys.size());
    for (const DayOrder<Row> &key : keys)
        sorted.push_back(key.row);
    return sorted;
}

// `account` is given for the row of a single account and left empty for the grand total.
ReportRow totalRow(const QStringList &cells, const QString &account = QString())
{
    ReportRow row;
    row.cells = cells;
    row.total = true;
    row.account = account;
    return row;
}

// What both directions read from the books, read on first use and then shared.
class Books {
public:
    explicit Books(const InvoiceRepository &store) : store(store) {}

    // The journal by date, then id: the order every walk takes. The entries stay where
    // they are; only pointers are sorted.
    const std::vector<const JournalEntry *> &journal()
    {
        // The pointer doubles as the mark that the journal was read. It must be kept with
        // `sorted`, whose elements point into the vector it owns.
        if (!listed) {
            listed = store.journalList();
            sorted = byDayAndId(*listed, [](const JournalEntry &entry) -> const QDate & { return entry.date; },
                                [](const JournalEntry &entry) -> const QString & { return entry.id; });
        }
        return sorted;
    }

    const QHash<QString, QString> &types()
    {
        // A flag of its own, since an empty map is a possible result and would otherwise be read
        // again at each call.
        if (!typesRead) {
            for (const Account &account : store.accounts())
                accountTypes.insert(account.code, account.type);
            typesRead = true;
        }
        return accountTypes;
    }

    // Every return's VAT by its id.
    const QHash<QString, qint64> &returnTax()
    {
        if (!returnsRead) {
            for (const InvoiceReturn &returned : store.invoiceReturns(QString()))
                taxes.insert(returned.id, returned.tax);
            returnsRead = true;
        }
        return taxes;
    }

    // The text of a day as the rows show it; most days carry many entries.
    const QString &dayText(const QDate &date)
    {
        // The reference returned leads into the hash, and a later call may insert and move its
        // entries. Copy the text before asking for another day, as the row cells do.
        auto found = days.find(date.toJulianDay());
        if (found == days.end())
            found = days.insert(date.toJulianDay(), day(date));
        return *found;
    }

    // Kept by reference, so the store must outlive this object. reconcile also reads reviews and
    // invoices through it, as those belong to one direction and gain nothing from sharing.
    const InvoiceRepository &store;

private:
    std::shared_ptr<const std::vector<JournalEntry>> listed;
    std::vector<const JournalEntry *> sorted;
    QHash<QString, QString> accountTypes;
    bool typesRead = false;
    QHash<QString, qint64> taxes;
    bool returnsRead = false;
    QHash<qint64, QString> days;
};

// A checked account with the VAT booked on it, compared with journal lines as they hold
// their account.
struct Checked {
    QString code;
    // `code` in UTF-8, the form in which journal lines hold their account.
    std::string bytes;
    // Cents, signed so that the direction's ordinary postings are positive.
    qint64 booked = 0;
};

// One direction's reconciliation; every row goes to `give` in report order.
VatReconciliationResult reconcile(Books &books, InvoiceDirection direction, const QDate &from, const QDate &to,
                                  const QStringList &extraAccounts, const std::function<void(ReportRow &&)> &give)
{
    // Checked before the store is read. A period of a single day, with `from` equal to `to`, is
    // accepted.
    if (!from.isValid() || !to.isValid() || to < from)
        throw std::invalid_argument("Zgjidhni data të vlefshme.");
    const InvoiceRepository &store = books.store;
    const bool purchases = direction == InvoiceDirection::Purchase;
    const Side side = sideOf(direction);
    // The reviews come verified: a damaged review stops the reconciliation here.
    std::shared_ptr<const std::vector<PurchaseVatShare>> stored;
    // Holds pointers into `stored`, which therefore stays in scope for the whole function.
    QHash<QString, const PurchaseVatShare *> reviews;
    if (purchases) {
        stored = store.purchaseVatShares();
        reviews.reserve(qsizetype(stored->size()));
        for (const PurchaseVatShare &review : *stored)
            reviews.insert(review.invoiceId, &review);
    }

    VatReconciliationResult result;
    Report &report = result.report;
    report.title = side.title;
    report.subtitle = day(from) + QStringLiteral(" – ") + day(to)
                      + QStringLiteral(" | ALL | Lëvizje sipas datës së kontabilizimit; jo deklaratë TVSH-je.");
    report.columns = {QStringLiteral("Data"),        QStringLiteral("Fatura / pala"),
                      QStringLiteral("Veprimi / referenca"), QStringLiteral("TVSH (dok.)"),
                      side.expectedHeading,          QStringLiteral("Në libër"),
                      QStringLiteral("Diferenca"),   QStringLiteral("Shqyrtimi")};
    // Counted from zero, these are the four amount columns. The eight widths below add up to 100.
    report.numericColumns = {3, 4, 5, 6};
    report.columnWidths = {10, 22, 15, 10, 10, 10, 10, 13};
    report.landscape = true;

    const std::vector<const JournalEntry *> &journal = books.journal();
    const QHash<QString, QString> &types = books.types();

    // Taken from the whole journal, not just the period, so that a reversal inside the period
    // finds a posting dated before it. If an invoice had several postings, the last by date and id
    // would stand.
    QHash<QString, const JournalEntry *> postings;
    for (const JournalEntry *entry : journal)
        if (entry->kind == side.postingKind)
            postings.insert(entry->invoiceId, entry);

    // A set, so an account reached in several ways is checked once, and its order becomes that of
    // the account rows and of the list in the note.
    std::set<QString> checked{side.defaultAccount};
    for (const QString &code : extraAccounts) {
        const auto type = types.constFind(code);
        // One unknown code or one of another type stops the whole reconciliation. The default
        // account is not put through this test.
        if (type == types.constEnd() || *type != side.extraType)
            throw std::invalid_argument("Llogaria shtesë e TVSH-së nuk gjendet ose ka tip tjetër.");
        checked.insert(code);
    }

    // Every invoice of the direction, whatever its status and date, by date and then id.
    const std::shared_ptr<const std::vector<BookInvoice>> invoices = store.invoiceBook(direction);
    const std::vector<const BookInvoice *> ordered =
        byDayAndId(*invoices, [](const BookInvoice &book) -> const QDate & { return book.invoice.date; },
                   [](const BookInvoice &book) -> const QString & { return book.invoice.id; });
    QHash<QString, Source> sources;
    sources.reserve(qsizetype(ordered.size()));
    for (const BookInvoice *book : ordered) {
        const InvoiceDraft *invoice = &book->invoice;
        Source source;
        source.draft = invoice;
        source.totals = book->totals;
        if (purchases) {
            const PurchaseVatShare *review = reviews.value(invoice->id);
            // Without a review the split into recoverable and non-recoverable VAT is unknown, so
            // nothing can be expected of the invoice's entries.
            source.accountKnown = review != nullptr;
            if (review) {
                source.review = review;
                source.vatAccount = review->vatAccount;
                // A review without recoverable VAT expects no booking on its account, so it does
                // not bring that account into the check.
                if (review->recoverableVat > 0)
                    checked.insert(review->vatAccount);
            }
        } else if (const JournalEntry *posting = postings.value(invoice->id)) {
            // A sale's VAT account is read from its own posting: the credited lines on liability
            // accounts are counted. One such line settles the account.
            int counted = 0;
            for (const accounting::JournalLine &line : posting->lines) {
                const QString account = QString::fromStdString(line.account);
                if (line.credit > 0 && types.value(account) == QLatin1String("Liability")) {
                    ++counted;
                    source.vatAccount = account;
                    // Added even when the mapping turns out ambiguous, so that what was booked
                    // there is still seen.
                    checked.insert(account);
                }
            }
            // Two liability credits leave the account unknown, even if both name the same one.
            // None is acceptable when the invoice has no VAT; with VAT of 2000 and no such line,
            // the mapping is unknown.
            source.accountKnown = counted == 1 || (counted == 0 && source.totals.vat == 0);
        }
        sources.insert(invoice->id, std::move(source));
    }

    const QHash<QString, qint64> &returnTax = books.returnTax();

    // The lines name their account as UTF-8 bytes: compared so, without a text per line.
    std::vector<Checked> accounts;
    // Built once the set is complete, since an account added later would not be compared with any
    // line.
    for (const QString &code : checked)
        accounts.push_back({code, code.toStdString(), 0});
    // Expected VAT in cents by account, filled during the walk and compared with `booked`
    // afterwards.
    std::map<QString, qint64> expectedOf;
    const QString reversalKind = QStringLiteral("reversal");
    const QString creditKind = QStringLiteral("credit_note");
    for (const JournalEntry *walked : journal) {
        const JournalEntry &entry = *walked;
        if (entry.date < from || entry.date > to)
            continue;
        // `vat` is the entry's net over the checked accounts and can be zero although lines
        // matched: moving 500 between two checked accounts nets to 0 but changes both balances.
        // `touches` keeps such an entry in the report.
        qint64 vat = 0;
        bool touches = false;
        for (const accounting::JournalLine &line : entry.lines)
            for (Checked &account : accounts)
                if (line.account == account.bytes) {
                    // Purchases count debits as positive and sales count credits, so a posting is
                    // positive and its reversal negative in either direction. A purchase debit of
                    // 20000 gives 20000, and the credit that reverses it gives -20000.
                    const qint64 amount = purchases ? line.debit - line.credit : line.credit - line.debit;
                    vat = signedAdd(vat, amount);
                    account.booked = signedAdd(account.booked, amount);
                    touches = true;
                    // The codes are distinct, so a line can match one account at most.
                    break;
                }

        const bool posting = entry.kind == side.postingKind;
        const bool reversing = entry.kind == reversalKind;
        const bool crediting = entry.kind == creditKind;
        // Only an entry of these kinds can be an invoice's, so only they look for one.
        if (!touches && !posting && !reversing && !crediting)
            continue;
        const Source *source = nullptr;
        if (posting || reversing || crediting) {
            // `sources` holds this direction's invoices alone, so a reversal or credit note of the
            // other direction finds no source here.
            const auto found = sources.constFind(entry.invoiceId);
            source = found == sources.constEnd() ? nullptr : &*found;
        }
        const JournalEntry *posted = reversing ? postings.value(entry.invoiceId) : nullptr;
        // The entry must name the very posting kept for its invoice. A reversal of anything else
        // is treated as an entry outside the invoices.
        const bool reversal = reversing && posted && posted->id == entry.reversalOf;
        // A credit note entry carries the id of its return, which is how the return's tax is found
        // again below.
        const bool creditNote = crediting && returnTax.contains(entry.id);
        const bool invoiceEntry = source && (posting || reversal || creditNote);
        // An invoice entry stays even when it booked nothing on the checked accounts: its zero is
        // then set against the expected VAT, and the absent booking shows as a difference.
        if (!invoiceEntry && !touches)
            continue;
        // Added before it is known whether an expected amount can be stated, so the actual total
        // also covers rows counted as missing.
        result.actual = signedAdd(result.actual, vat);
        const QString label = posting      ? QStringLiteral("Faturë")
                              : reversal   ? QStringLiteral("Stornim")
                              : creditNote ? QStringLiteral("Kthim")
                                           : QStringLiteral("Veprim tjetër");

        QString counterpart;
        QString action;
        QString documentCell = none;
        QString status;
        std::optional<qint64> expected;
        if (!invoiceEntry) {
            counterpart = entry.description;
            action = label + u'\n' + entry.id;
            // No invoice accounts for this booking, so its whole amount becomes the difference. It
            // counts as unexplained even when it nets to zero.
            expected = 0;
            status = QStringLiteral("Jashtë faturave — shqyrtoni");
            ++result.unexplained;
        } else {
            const InvoiceDraft &invoice = *source->draft;
            counterpart = invoice.number + u'\n' + invoice.supplier + u'\n' + invoice.nipt;
            // The first identifier present wins: NIVF, then NSLF, then the free external
            // reference.
            const QString reference = !invoice.externalNivf.isEmpty()   ? QStringLiteral("NIVF: ") + invoice.externalNivf
                                      : !invoice.externalNslf.isEmpty() ? QStringLiteral("NSLF: ") + invoice.externalNslf
                                                                        : invoice.externalReference;
            action = reference.isEmpty() ? label : label + u'\n' + reference;
            const qint64 document = source->totals.vat;
            // Zero stands in when there is no review. For a purchase that case is caught by
            // `accountKnown` before the figure is used, and the sales branches do not use it.
            const qint64 recoverable = source->review ? source->review->recoverableVat : 0;
            const qint64 nonRecoverable = source->review ? source->review->nonRecoverableVat : 0;
            const qint64 returned = returnTax.value(entry.id);
            // What the document itself says, signed by the kind of entry: an invoice with VAT
            // 20000 shows 20000 when posted and -20000 when reversed, and a return with VAT 5000
            // shows -5000. It is shown even when the expected VAT is not known.
            const qint64 documentVat = posting ? document : reversal ? -document : -returned;
            documentCell = amountText(documentVat);
            if (!source->accountKnown) {
                status = side.unknownStatus;
                ++result.missing;
            } else if (posting) {
                // A purchase is expected to book just the recoverable part: with 20000 on the
                // document and 12000 recoverable, 12000 is expected.
                expected = purchases ? recoverable : document;
            } else if (reversal) {
                expected = purchases ? -recoverable : -document;
            } else if (!purchases) {
                expected = -returned;
            } else if (recoverable == 0) {
                // Nothing was recoverable on the purchase, so its return has no booked VAT to take
                // back.
                expected = 0;
            } else if (nonRecoverable == 0) {
                // The invoice's VAT was recoverable in full, so the whole tax of the return has to
                // come off again.
                expected = -returned;
            } else {
                // With, say, 6000 recoverable and 4000 not, a return's single tax figure does not
                // tell which part it reduces. The expectation is left open instead of being
                // apportioned.
                status = QStringLiteral("Kthim me ndarje të pambështetur");
                ++result.missing;
            }
        }

        QString expectedCell = none;
        QString differenceCell = none;
        // Without an expectation both cells keep the dash and the expected total leaves the row
        // out.
        if (expected) {
            expectedCell = amountText(*expected);
            // Booked minus expected: 18000 booked against 20000 expected gives -2000.
            const qint64 difference = signedAdd(vat, -*expected);
            differenceCell = amountText(difference);
            result.expected = signedAdd(result.expected, *expected);
            // The whole expectation goes to the invoice's own VAT account, wherever the entry
            // really booked it. That is what lets the account rows reveal a booking on the wrong
            // account.
            if (source && !source->vatAccount.isEmpty() && *expected != 0)
                expectedOf[source->vatAccount] = signedAdd(expectedOf[source->vatAccount], *expected);
            // An entry outside the invoices already has its status and was counted as unexplained,
            // so it must not be judged a second time.
            if (invoiceEntry) {
                if (difference == 0) {
                    status = QStringLiteral("Përputhet");
                } else {
                    status = QStringLiteral("Diferencë — shqyrtoni");
                    ++result.rows;
                }
            }
        }
        ReportRow row;
        row.cells = {books.dayText(entry.date), counterpart, action, documentCell,
                     expectedCell, amountText(vat), differenceCell, status};
        row.invoiceId = entry.invoiceId;
        give(std::move(row));
    }

    // Drafts follow the journal rows and are chosen by document date. They add to no total, but
    // each one counts as an open issue.
    for (const BookInvoice *book : ordered) {
        const InvoiceDraft *invoice = &book->invoice;
        if (invoice->status != invoicestatus::draft || invoice->date < from || invoice->date > to)
            continue;
        ++result.drafts;
        ReportRow row;
        row.cells = {day(invoice->date), invoice->number + u'\n' + invoice->supplier,
                     QStringLiteral("Draft / jashtë librit"), amountText(book->totals.vat),
                     none, none, none, QStringLiteral("Pa kontabilizuar")};
        row.invoiceId = invoice->id;
        give(std::move(row));
    }

    // Each checked account gets a row, even without any movement. If 20000 expected on one account
    // was booked on another checked one, the entry's row agrees, but these rows show -20000 and
    // 20000 and both accounts are counted.
    for (const Checked &account : accounts) {
        const qint64 expected = expectedOf.count(account.code) ? expectedOf.at(account.code) : 0;
        const qint64 actual = account.booked;
        const qint64 difference = signedAdd(actual, -expected);
        if (difference != 0)
            ++result.accounts;
        give(totalRow({QString(), account.code, QStringLiteral("Kontroll llogarie"), QString(),
                       amountText(expected), amountText(actual), amountText(difference),
                       difference == 0 ? QStringLiteral("Shumat përputhen") : QStringLiteral("Diferencë llogarie")},
                      account.code));
    }

    // A total difference of zero is not enough, since 500 too much in one row and 500 too little
    // in another cancel out. All five counts must be zero.
    const bool clean = result.drafts == 0 && result.missing == 0 && result.unexplained == 0
                       && result.rows == 0 && result.accounts == 0;
    give(totalRow({QString(), QStringLiteral("Gjithsej"),
                   QStringLiteral("Vetëm lëvizje të kontabilizuara"), QString(),
                   amountText(result.expected), amountText(result.actual),
                   amountText(signedAdd(result.actual, -result.expected)),
                   clean ? QStringLiteral("Pa çështje brenda fushës")
                         : QStringLiteral("Ka çështje për shqyrtim")}));

    // The note is put together last because it quotes the final counts.
    QStringList codes(checked.begin(), checked.end());
    report.note =
        QStringLiteral("Rakordim i lëvizjeve kontabël, jo përcaktim i periudhës së TVSH-së apo deklaratë e "
                       "dorëzuar. Shenja: blerje = debi minus kredi; shitje = kredi minus debi. Llogaritë: ")
        + codes.join(QStringLiteral(", "))
        + QStringLiteral(" (1400/2200 sipas drejtimit, hartime të faturave edhe jashtë datave dhe llogari të "
                         "zgjedhura manualisht). Llogari të tjera tatimore të papërdorura në këto hartime nuk "
                         "zbulohen automatikisht. Stornimet dhe kthimet përdorin datën e regjistrimit të tyre; "
                         "një stornim i mëvonshëm nuk heq faturën nga periudha e hershme. Shumat e pritshme "
                         "përjashtojnë faturat pa shqyrtim të mjaftueshëm; zero në diferencën totale nuk i "
                         "mbyll këto çështje. Draftet përdorin datën e dokumentit dhe nuk hyjnë në totalet e "
                         "kontabilizuara. Për shqyrtim — pa të dhëna: ")
        + QString::number(result.missing) + QStringLiteral(", drafte: ") + QString::number(result.drafts)
        + QStringLiteral(", veprime jashtë faturave: ") + QString::number(result.unexplained)
        + QStringLiteral(", diferenca rreshtash: ") + QString::number(result.rows)
        + QStringLiteral(", diferenca llogarish: ") + QString::number(result.accounts)
        + QStringLiteral(". Hapni rreshtin e faturës ose llogarisë për hollësitë.");
    // `report.rows` is still empty here; the rows went to `give`.
    return result;
}

} // namespace

// The callback gathers rows in a local vector, which moves into the report once reconcile has
// returned its result.
VatReconciliationResult vatReconciliation(const InvoiceRepository &store, InvoiceDirection direction,
                                          const QDate &from, const QDate &to,
                                          const QStringList &extraAccounts)
{
    Books books(store);
    std::vector<ReportRow> rows;
    VatReconciliationResult result =
        reconcile(books, direction, from, to, extraAccounts, [&rows](ReportRow &&row) { rows.push_back(std::move(row)); });
    result.report.rows = std::move(rows);
    return result;
}

// The journal is read and sorted once and serves both directions through the shared Books. The
// directions run one after the other, so if the sales run throws, the purchase rows have already
// gone to `row`.
std::array<VatReconciliationResult, 2> vatReconciliations(const InvoiceRepository &store, const QDate &from,
                                                          const QDate &to, const QStringList &purchaseAccounts,
                                                          const QStringList &salesAccounts, const VatReportRows &row)
{
    Books books(store);
    std::array<VatReconciliationResult, 2> results;
    for (const InvoiceDirection direction : {InvoiceDirection::Purchase, InvoiceDirection::Sale})
        results[std::size_t(direction)] =
            reconcile(books, direction, from, to,
                      direction == InvoiceDirection::Purchase ? purchaseAccounts : salesAccounts,
                      [&row, direction](ReportRow &&made) { row(direction, made); });
    return results;
}
