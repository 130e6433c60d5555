#include "store/vat_reconciliation.h"

#include "store/money.h"

#include <QHash>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

const QString none = QStringLiteral("—");

QString day(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// One invoice of the direction with what its entries are expected to book.
struct Source {
    const InvoiceDraft *draft = nullptr;
    accounting::Totals totals{};
    const PurchaseVatReview *review = nullptr; // purchases: the stored review, when there is one
    QString vatAccount;
    bool accountKnown = true;
};

// What the direction decides.
struct Side {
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

ReportRow totalRow(const QStringList &cells, const QString &account = QString())
{
    ReportRow row;
    row.cells = cells;
    row.total = true;
    row.account = account;
    return row;
}

} // namespace

VatReconciliationResult vatReconciliation(const InvoiceRepository &store, InvoiceDirection direction,
                                          const QDate &from, const QDate &to,
                                          const QStringList &extraAccounts)
{
    if (!from.isValid() || !to.isValid() || to < from)
        throw std::invalid_argument("Zgjidhni data të vlefshme.");
    const bool purchases = direction == InvoiceDirection::Purchase;
    const Side side = sideOf(direction);
    // The reviews are read in the passes of the purchase VAT check, which runs first and
    // stops the reconciliation at a damaged review.
    QHash<QString, PurchaseVatReview> reviews;
    if (purchases)
        for (PurchaseVatReview &review : store.purchaseVatReviews())
            reviews.insert(review.invoiceId, std::move(review));

    VatReconciliationResult result;
    Report &report = result.report;
    report.title = side.title;
    report.subtitle = day(from) + QStringLiteral(" – ") + day(to)
                      + QStringLiteral(" | ALL | Lëvizje sipas datës së kontabilizimit; jo deklaratë TVSH-je.");
    report.columns = {QStringLiteral("Data"),        QStringLiteral("Fatura / pala"),
                      QStringLiteral("Veprimi / referenca"), QStringLiteral("TVSH (dok.)"),
                      side.expectedHeading,          QStringLiteral("Në libër"),
                      QStringLiteral("Diferenca"),   QStringLiteral("Shqyrtimi")};
    report.numericColumns = {3, 4, 5, 6};
    report.columnWidths = {10, 22, 15, 10, 10, 10, 10, 13};
    report.landscape = true;

    // The journal by date, then id: the order every walk below takes. The entries stay
    // where they are; only pointers are sorted.
    const std::shared_ptr<const std::vector<JournalEntry>> listed = store.journalList();
    std::vector<const JournalEntry *> journal;
    journal.reserve(listed->size());
    for (const JournalEntry &entry : *listed)
        journal.push_back(&entry);
    std::stable_sort(journal.begin(), journal.end(), [](const JournalEntry *a, const JournalEntry *b) {
        return a->date != b->date ? a->date < b->date : a->id < b->id;
    });

    QHash<QString, QString> types;
    for (const Account &account : store.accounts())
        types.insert(account.code, account.type);

    QHash<QString, const JournalEntry *> postings;
    for (const JournalEntry *entry : journal)
        if (entry->kind == side.postingKind)
            postings.insert(entry->invoiceId, entry);

    std::set<QString> checked{side.defaultAccount};
    for (const QString &code : extraAccounts) {
        const auto type = types.constFind(code);
        if (type == types.constEnd() || *type != side.extraType)
            throw std::invalid_argument("Llogaria shtesë e TVSH-së nuk gjendet ose ka tip tjetër.");
        checked.insert(code);
    }

    // Every invoice of the direction, whatever its status and date, by date and then id.
    const std::shared_ptr<const std::vector<BookInvoice>> invoices = store.invoiceBook(direction);
    std::vector<const BookInvoice *> ordered;
    ordered.reserve(invoices->size());
    for (const BookInvoice &invoice : *invoices)
        ordered.push_back(&invoice);
    std::stable_sort(ordered.begin(), ordered.end(), [](const BookInvoice *a, const BookInvoice *b) {
        return a->invoice.date != b->invoice.date ? a->invoice.date < b->invoice.date : a->invoice.id < b->invoice.id;
    });
    QHash<QString, Source> sources;
    for (const BookInvoice *book : ordered) {
        const InvoiceDraft *invoice = &book->invoice;
        Source source;
        source.draft = invoice;
        source.totals = book->totals;
        if (purchases) {
            const auto review = reviews.constFind(invoice->id);
            source.accountKnown = review != reviews.constEnd();
            if (source.accountKnown) {
                source.review = &*review;
                source.vatAccount = review->vatAccount;
                if (review->recoverableVat > 0)
                    checked.insert(review->vatAccount);
            }
        } else if (const JournalEntry *posting = postings.value(invoice->id)) {
            int counted = 0;
            for (const accounting::JournalLine &line : posting->lines) {
                const QString account = QString::fromStdString(line.account);
                if (line.credit > 0 && types.value(account) == QLatin1String("Liability")) {
                    ++counted;
                    source.vatAccount = account;
                    checked.insert(account);
                }
            }
            source.accountKnown = counted == 1 || (counted == 0 && source.totals.vat == 0);
        }
        sources.insert(invoice->id, std::move(source));
    }

    QHash<QString, qint64> returnTax;
    for (const InvoiceReturn &returned : store.invoiceReturns(QString()))
        returnTax.insert(returned.id, returned.tax);

    std::map<QString, qint64> booked;
    std::map<QString, qint64> expectedOf;
    for (const JournalEntry *walked : journal) {
        const JournalEntry &entry = *walked;
        if (entry.date < from || entry.date > to)
            continue;
        qint64 vat = 0;
        bool touches = false;
        for (const accounting::JournalLine &line : entry.lines) {
            const QString account = QString::fromStdString(line.account);
            if (!checked.count(account))
                continue;
            const qint64 amount = purchases ? line.debit - line.credit : line.credit - line.debit;
            vat = signedAdd(vat, amount);
            booked[account] = signedAdd(booked[account], amount);
            touches = true;
        }

        const auto found = sources.constFind(entry.invoiceId);
        const Source *source = found == sources.constEnd() ? nullptr : &*found;
        const bool posting = entry.kind == side.postingKind;
        const JournalEntry *posted = postings.value(entry.invoiceId);
        const bool reversal = entry.kind == QLatin1String("reversal") && posted && posted->id == entry.reversalOf;
        const bool creditNote = entry.kind == QLatin1String("credit_note") && returnTax.contains(entry.id);
        const bool invoiceEntry = source && (posting || reversal || creditNote);
        if (!invoiceEntry && !touches)
            continue;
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
            expected = 0;
            status = QStringLiteral("Jashtë faturave — shqyrtoni");
            ++result.unexplained;
        } else {
            const InvoiceDraft &invoice = *source->draft;
            counterpart = invoice.number + u'\n' + invoice.supplier + u'\n' + invoice.nipt;
            const QString reference = !invoice.externalNivf.isEmpty()   ? QStringLiteral("NIVF: ") + invoice.externalNivf
                                      : !invoice.externalNslf.isEmpty() ? QStringLiteral("NSLF: ") + invoice.externalNslf
                                                                        : invoice.externalReference;
            action = reference.isEmpty() ? label : label + u'\n' + reference;
            const qint64 document = source->totals.vat;
            const qint64 recoverable = source->review ? source->review->recoverableVat : 0;
            const qint64 nonRecoverable = source->review ? source->review->nonRecoverableVat : 0;
            const qint64 returned = returnTax.value(entry.id);
            const qint64 documentVat = posting ? document : reversal ? -document : -returned;
            documentCell = amountText(documentVat);
            if (!source->accountKnown) {
                status = side.unknownStatus;
                ++result.missing;
            } else if (posting) {
                expected = purchases ? recoverable : document;
            } else if (reversal) {
                expected = purchases ? -recoverable : -document;
            } else if (!purchases) {
                expected = -returned;
            } else if (recoverable == 0) {
                expected = 0;
            } else if (nonRecoverable == 0) {
                expected = -returned;
            } else {
                status = QStringLiteral("Kthim me ndarje të pambështetur");
                ++result.missing;
            }
        }

        QString expectedCell = none;
        QString differenceCell = none;
        if (expected) {
            expectedCell = amountText(*expected);
            const qint64 difference = signedAdd(vat, -*expected);
            differenceCell = amountText(difference);
            result.expected = signedAdd(result.expected, *expected);
            if (source && !source->vatAccount.isEmpty() && *expected != 0)
                expectedOf[source->vatAccount] = signedAdd(expectedOf[source->vatAccount], *expected);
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
        row.cells = {day(entry.date), counterpart, action, documentCell,
                     expectedCell, amountText(vat), differenceCell, status};
        row.invoiceId = entry.invoiceId;
        report.rows.push_back(std::move(row));
    }

    for (const BookInvoice *book : ordered) {
        const InvoiceDraft *invoice = &book->invoice;
        if (invoice->status != invoicestatus::draft || invoice->date < from || invoice->date > to)
            continue;
        ++result.drafts;
        ReportRow row;
        row.cells = {day(invoice->date), invoice->number + u'\n' + invoice->supplier,
                     QStringLiteral("Draft / jashtë librit"), amountText(sources.value(invoice->id).totals.vat),
                     none, none, none, QStringLiteral("Pa kontabilizuar")};
        row.invoiceId = invoice->id;
        report.rows.push_back(std::move(row));
    }

    for (const QString &account : checked) {
        const qint64 expected = expectedOf.count(account) ? expectedOf.at(account) : 0;
        const qint64 actual = booked.count(account) ? booked.at(account) : 0;
        const qint64 difference = signedAdd(actual, -expected);
        if (difference != 0)
            ++result.accounts;
        report.rows.push_back(totalRow({QString(), account, QStringLiteral("Kontroll llogarie"), QString(),
                                        amountText(expected), amountText(actual), amountText(difference),
                                        difference == 0 ? QStringLiteral("Shumat përputhen")
                                                        : QStringLiteral("Diferencë llogarie")},
                                       account));
    }

    const bool clean = result.drafts == 0 && result.missing == 0 && result.unexplained == 0
                       && result.rows == 0 && result.accounts == 0;
    report.rows.push_back(totalRow({QString(), QStringLiteral("Gjithsej"),
                                    QStringLiteral("Vetëm lëvizje të kontabilizuara"), QString(),
                                    amountText(result.expected), amountText(result.actual),
                                    amountText(signedAdd(result.actual, -result.expected)),
                                    clean ? QStringLiteral("Pa çështje brenda fushës")
                                          : QStringLiteral("Ka çështje për shqyrtim")}));

    QStringList accounts(checked.begin(), checked.end());
    report.note =
        QStringLiteral("Rakordim i lëvizjeve kontabël, jo përcaktim i periudhës së TVSH-së apo deklaratë e "
                       "dorëzuar. Shenja: blerje = debi minus kredi; shitje = kredi minus debi. Llogaritë: ")
        + accounts.join(QStringLiteral(", "))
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
    return result;
}
