/*
 * Checks how accounting periods are reviewed, closed and reopened, and how that history is
 * recorded and verified. A test fills a fresh temporary company, takes a review through a cutoff
 * date, and hands that same review back to close the period. The close goes through only while the
 * review still matches the books; otherwise it is refused and no event is written. Closes and
 * reopens become numbered events, and the number of the latest one serves as the review's version
 * and as the argument a reopen needs. Test slots share only constants, since each run builds its
 * own books.
 */
#include "store/invoice_repository.h"
#include "store/vat_reconciliation.h"
#include "support/outcome.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>

using testsupport::invoiceLine;
using testsupport::outcome;
using testsupport::savedInvoice;

namespace {

// Read once at program start, so the date asked for and the date expected in the review come from
// one value.
const QDate today = QDate::currentDate();
// A fixed month end in the past, because a review date after today is refused. Tests step around
// it: one day later is 1 February, outside the period.
const QDate cutoff(2025, 1, 31);

// One company with a repository opened on it. The member order matters: the store is built from
// the company's path, so the company must be constructed first, and it is destroyed last, after
// the store has gone.
struct Books {
    testsupport::TempCompany company;
    InvoiceRepository store{company.path()};

    PeriodReview review(const QDate &through = cutoff) const { return store.reviewPeriod(through, {}, {}); }
    qint64 events() { return testsupport::rowCount(company.raw(), QStringLiteral("period_events")); }
    // Gives "ok" when the whole event history passes its check, or the exception's kind and text
    // when it does not, so a failing test shows the reason.
    QString verified()
    {
        return outcome([&] { verifyPeriodHistory(company.raw()); });
    }
};

// Text that is not a JSON object gives an empty object rather than an error. Lookups in it then
// return defaults, so a broken document shows up in the comparisons that follow.
QJsonObject parsed(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Lowercase hex, the form in which the review and its document hold their hashes.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Refusal of a close whose review no longer matches the books. These texts are compared whole,
// with the exception's kind in front, so a reworded message or another exception type fails the
// tests.
const QString changed = QStringLiteral("runtime_error: Të dhënat ndryshuan pas kontrollit. Rifreskoni para mbylljes.");
// Refusal of a reopen whose number is not that of the latest event, or when no period is closed.
const QString reopenStale = QStringLiteral("runtime_error: Gjendja e periudhës ndryshoi. Rifreskoni para rihapjes.");
// Shared by close and reopen, which apply the same limits to the reason.
const QString badReason = QStringLiteral("invalid_argument: Jepni një arsye nga 1 deri në 1000 shenja.");

} // namespace

class PeriodCloseTest : public QObject {
    Q_OBJECT

private slots:
    void emptyBookReview()
    {
        // Without any records the review still lists each check with a count of zero, rather than
        // leaving it out.
        Books books;
        const PeriodReview review = books.review(today);
        QCOMPARE(review.cutoff, today);
        QCOMPARE(review.version, qint64(0));
        // Code, title and count are joined into one string per check, so a single comparison
        // covers them along with their order. The order matters to later tests, which read drafts
        // at index 0 and unsealed records at index 1.
        QStringList checks;
        for (const PeriodCheck &check : review.checks)
            checks << QStringLiteral("%1 %2 %3").arg(check.code, check.title).arg(check.count);
        QCOMPARE(checks, QStringList({
                             "drafts Fatura draft deri në afat 0",
                             "unsealed Regjistrime të papërfunduara (bllokojnë mbylljen) 0",
                             "missing_evidence Regjistrime pa dokument origjinal aktual 0",
                             "unmatched_bank Rreshta bankarë pa rakordim deri në afat 0",
                             "vat_purchase_missing TVSH blerje — shqyrtime historike / hartime të panjohura 0",
                             "vat_purchase_unexplained TVSH blerje — veprime jashtë faturave 0",
                             "vat_purchase_rows TVSH blerje — rreshta me diferencë 0",
                             "vat_purchase_accounts TVSH blerje — llogari me diferencë 0",
                             "vat_sales_missing TVSH shitje — shqyrtime historike / hartime të panjohura 0",
                             "vat_sales_unexplained TVSH shitje — veprime jashtë faturave 0",
                             "vat_sales_rows TVSH shitje — rreshta me diferencë 0",
                             "vat_sales_accounts TVSH shitje — llogari me diferencë 0",
                         }));
        // The hash covers the UTF-8 bytes of the exact JSON text, so any change in spacing or key
        // order would alter it.
        QCOMPARE(review.sha256, sha256(review.json.toUtf8()));
        // Counts and the version are written as strings, not numbers. Keys come out sorted, which
        // puts checks first and version last.
        QVERIFY(review.json.startsWith(QStringLiteral("{\"checks\":[{\"code\":\"drafts\",\"count\":\"0\",")));
        QVERIFY(review.json.endsWith(QStringLiteral(",\"version\":\"0\"}")));

        const QJsonObject document = parsed(review.json);
        QCOMPARE(document.keys(), QStringList({"checks", "external_review", "format_version", "inputs_sha256",
                                               "through", "vat", "version"}));
        QCOMPARE(document.value("format_version").toInt(), 2);
        QCOMPARE(document.value("through").toString(), today.toString(Qt::ISODate));
        const QJsonObject vat = document.value("vat").toObject();
        QCOMPARE(vat.value("from").toString(), QStringLiteral("0001-01-01"));
        const QJsonObject purchase = vat.value("purchase").toObject();
        const QJsonObject sales = vat.value("sales").toObject();
        // These literals pin the report rows of empty books. The two sides differ even without
        // invoices, so a change to the fixed rows of either report shows up here.
        QCOMPARE(purchase.value("report_sha256").toString(),
                 QStringLiteral("139655920ffad6f1f71848a76223ebe9bbbae8a2c6a2c6f190f402beb08277fe"));
        QCOMPARE(sales.value("report_sha256").toString(),
                 QStringLiteral("082532408f820815bb5c737731d7a28c598062930bcf67cb49f141510b308e34"));
        QCOMPARE(purchase.value("scope").toArray(), QJsonArray({"1400"}));
        QCOMPARE(sales.value("scope").toArray(), QJsonArray({"2200"}));
        // The type is tested because toInt() would also give 0 for a string or an absent key.
        // Amounts such as actual are strings with two decimals instead.
        QVERIFY(purchase.value("missing").isDouble());
        QCOMPARE(purchase.value("actual").toString(), QStringLiteral("0.00"));
        // Eleven empty row sets, then the snapshot.
        QJsonArray inputs;
        for (int i = 0; i < 11; ++i)
            inputs.append(QJsonArray());
        // The VAT snapshot is the last of the twelve inputs, so a change in VAT also changes this
        // hash.
        inputs.append(vat);
        QCOMPARE(document.value("inputs_sha256").toString(),
                 sha256(QJsonDocument(inputs).toJson(QJsonDocument::Compact)));

        QVERIFY(books.store.periodHistory().empty());
        // Today is the latest date accepted: the review above succeeds, one for tomorrow is
        // refused, and an invalid date gets the same message.
        QCOMPARE(outcome([&] { books.review(today.addDays(1)); }),
                 QStringLiteral("invalid_argument: Zgjidhni një datë të vlefshme jo pas ditës së sotme."));
        QCOMPARE(outcome([&] { books.review(QDate()); }),
                 QStringLiteral("invalid_argument: Zgjidhni një datë të vlefshme jo pas ditës së sotme."));
    }

    void reviewIsRepeatable()
    {
        Books books;
        books.store.addAccount({QStringLiteral("1410"), QStringLiteral("TVSH importi"), QStringLiteral("Asset")});
        books.store.addAccount({QStringLiteral("1420"), QStringLiteral("TVSH tjetër"), QStringLiteral("Asset")});
        savedInvoice(books.store, InvoiceDirection::Sale, QStringLiteral("S-1"), cutoff, {invoiceLine(1000, 500, 2000)});
        const PeriodReview once = books.store.reviewPeriod(cutoff, {"1410", "1420"}, {});
        // The same accounts in another order and with 1420 given twice. The list is sorted and
        // stripped of duplicates before use, so both calls yield 1410, 1420 and identical text;
        // otherwise the order of a selection could make a review look stale.
        const PeriodReview twice = books.store.reviewPeriod(cutoff, {"1420", "1410", "1420"}, {});
        QCOMPARE(twice.json, once.json);
        QCOMPARE(twice.sha256, once.sha256);
        QCOMPARE(twice.purchaseVatAccounts, QList<QString>({"1410", "1420"}));
        // The draft is dated on the cutoff itself and is counted, so the cutoff day belongs to the
        // period.
        QCOMPARE(once.checks[0].count, qint64(1));
        QCOMPARE(parsed(once.json).value("vat").toObject().value("purchase").toObject().value("extra_accounts").toArray(),
                 QJsonArray({"1410", "1420"}));
        // The rows hash is that of the whole rows array in its compact form.
        QJsonArray rows;
        // Rebuilds the rows from the report itself, starting at year 1 as the review does. The
        // order in which keys are listed here has no effect, since a JSON object sorts them, but
        // the order of rows and cells does.
        for (const ReportRow &row : vatReconciliation(books.store, InvoiceDirection::Sale, QDate(1, 1, 1), cutoff, {})
                                        .report.rows)
            rows.append(QJsonObject{{"account", row.account}, {"cells", QJsonArray::fromStringList(row.cells)},
                                    {"invoice", row.invoiceId}});
        QCOMPARE(rows.size(), 3);
        QCOMPARE(parsed(once.json).value("vat").toObject().value("sales").toObject().value("report_sha256").toString(),
                 sha256(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
    }

    // One row per run of the test below. The moves column says whether the change must make an
    // earlier review stale: true expects a refused close, false expects the earlier review to be
    // accepted.
    void changesBetweenReviewAndClose_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("moves");
        QTest::newRow("an invoice on the cutoff saved again") << "resave" << true;
        QTest::newRow("an invoice after the cutoff") << "later" << false;
        QTest::newRow("a document attached") << "document" << true;
        QTest::newRow("a bank line matched") << "match" << true;
        QTest::newRow("a close in between") << "close" << true;
        QTest::newRow("an account added on another connection") << "account" << false;
    }

    void changesBetweenReviewAndClose()
    {
        QFETCH(QString, change);
        QFETCH(bool, moves);
        Books books;
        // The invoice and the bank line exist before the review is taken, so each branch changes
        // something the review has already seen or adds something new.
        InvoiceDraft invoice = savedInvoice(books.store, InvoiceDirection::Purchase, QStringLiteral("B-1"), cutoff,
                                            {invoiceLine(1000, 500, 2000)});
        books.store.importBankStatement({BankLine{QStringLiteral("BK-1"), cutoff, QStringLiteral("Hyrje"), 700,
                                                  QString(), QStringLiteral("1100")}});
        const PeriodReview seen = books.review();
        if (change == QLatin1String("resave")) {
            // The test edits nothing in the invoice, yet saving it again is enough to make the
            // review stale.
            books.store.save(invoice, {});
        } else if (change == QLatin1String("later")) {
            // Dated 1 February, so a review through 31 January does not cover it and stays valid.
            savedInvoice(books.store, InvoiceDirection::Purchase, QStringLiteral("B-2"), cutoff.addDays(1),
                         {invoiceLine(1000, 500, 2000)});
        } else if (change == QLatin1String("document")) {
            const QString path = books.company.folder() + QStringLiteral("/fatura.txt");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Fatura B-1");
            file.close();
            books.store.attachEvidence({QStringLiteral("invoice"), invoice.id}, path, QStringLiteral("working"),
                                       QString(), QString());
        } else if (change == QLatin1String("match")) {
            // Written with plain SQL, past the repository. BK-1 is the bank line imported above,
            // and an empty result means the statement succeeded.
            QCOMPARE(books.company.exec(QStringLiteral(
                         "INSERT INTO cash_bank_matches(reference,source_id,account) VALUES('BK-1','c1','1100')")),
                     QString());
        } else if (change == QLatin1String("account")) {
            // Account 1499 is not among the accounts chosen for the review and has no postings, so
            // the review stays the same.
            QCOMPARE(books.company.exec(QStringLiteral(
                         "INSERT INTO accounts(code,name,type) VALUES('1499','TVSH tjetër','Asset')")),
                     QString());
        } else {
            // Closes through 30 January, one day before the cutoff. The version goes from 0 to 1,
            // which is enough to outdate the first review.
            books.store.closePeriod(books.review(cutoff.addDays(-1)), QStringLiteral("Janari"), true);
        }
        const PeriodReview fresh = books.review();
        // Either difference counts: the hash reflects the data and the version reflects the event
        // history.
        QCOMPARE(fresh.sha256 != seen.sha256 || fresh.version != seen.version, moves);
        // Counted after the change, because the close branch has already added an event. There the
        // count is 1 and must stay 1 after the refusal, while in the later branch it goes from 0
        // to 1.
        const qint64 before = books.events();
        QCOMPARE(outcome([&] { books.store.closePeriod(seen, QStringLiteral("Mbyllje"), true); }),
                 moves ? changed : QStringLiteral("ok"));
        QCOMPARE(books.events(), before + (moves ? 0 : 1));
        QCOMPARE(books.verified(), QStringLiteral("ok"));
    }

    void closeRefusals_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<QString>("expected");
        // The reason is checked before the acknowledgement: both are bad here, and the message is
        // about the reason.
        QTest::newRow("blanks only, before the acknowledgement") << QStringLiteral("  \t ") << false << badReason;
        // The limit applies after trimming. This text has 1002 characters with its blanks, but
        // 1000 count, so it is accepted; the next row has one too many.
        QTest::newRow("1000 characters") << QStringLiteral(" ") + QString(1000, u'a') + QStringLiteral(" ") << true
                                         << QStringLiteral("ok");
        QTest::newRow("1001 characters") << QString(1001, u'a') << true << badReason;
        QTest::newRow("not acknowledged") << QStringLiteral("Janari") << false
                                          << QStringLiteral("invalid_argument: Konfirmoni shqyrtimin e kontrolleve "
                                                            "dhe të çështjeve të hapura.");
    }

    void closeRefusals()
    {
        QFETCH(QString, reason);
        QFETCH(bool, acknowledged);
        QFETCH(QString, expected);
        Books books;
        QCOMPARE(outcome([&] { books.store.closePeriod(books.review(), reason, acknowledged); }), expected);
        QCOMPARE(books.events(), expected == QLatin1String("ok") ? 1 : 0);
        // The history is read only after a successful close, since front() on an empty vector is
        // undefined. The stored reason is the trimmed one.
        if (expected == QLatin1String("ok"))
            QCOMPARE(books.store.periodHistory().front().reason, reason.trimmed());
    }

    void unsealedRecordsStopTheClose()
    {
        Books books;
        // Raw SQL puts in a sale and its reversal without going through the repository. The review
        // counts one unsealed record for the pair.
        testsupport::rawRun(books.company.raw(), testsupport::postedSale(QStringLiteral("s1"), QStringLiteral("2025-01-05"), 1200));
        testsupport::rawRun(books.company.raw(), testsupport::saleReversal(QStringLiteral("s1"), QStringLiteral("2025-01-06")));
        const PeriodReview review = books.review();
        // The review itself succeeds and reports the problem; only the close is stopped. The same
        // fresh review is passed on, so the refusal below is not about staleness.
        QCOMPARE(review.checks[1].count, qint64(1));
        // The driver's text begins with the trigger's message.
        QVERIFY(outcome([&] { books.store.closePeriod(review, QStringLiteral("Janari"), true); })
                    .startsWith(QStringLiteral("runtime_error: Ka regjistrime të papërfunduara. Mbyllja u ndalua.")));
        QCOMPARE(books.events(), 0);
    }

    void closeStoresTheAcknowledgedReview()
    {
        Books books;
        const InvoiceDraft sale = savedInvoice(books.store, InvoiceDirection::Sale, QStringLiteral("S-1"),
                                               cutoff.addDays(-3), {invoiceLine(1000, 10000, 2000)});
        books.store.postSale(sale, testsupport::saleAccounts());
        const PeriodReview review = books.review();
        books.store.closePeriod(review, QStringLiteral("  Janari  "), true);
        QCOMPARE(books.store.closedThrough(), cutoff);
        const std::vector<PeriodEvent> history = books.store.periodHistory();
        QCOMPARE(history.size(), std::size_t(1));
        const PeriodEvent &close = history.front();
        QCOMPARE(close.sequence, qint64(1));
        QCOMPARE(close.action, QStringLiteral("close"));
        QCOMPARE(close.cutoff, cutoff);
        QCOMPARE(close.reason, QStringLiteral("Janari"));
        // The stored document is the review's own text with one key put in front: mid(1) drops the
        // opening brace, so {"checks"... becomes {"acknowledged":true,"checks"... with the rest
        // unchanged, character for character.
        QCOMPARE(close.reviewJson, QStringLiteral("{\"acknowledged\":true,") + review.json.mid(1));
        QVERIFY(close.createdAt.isValid());
        QCOMPARE(close.createdAt.timeSpec(), Qt::UTC);
        // Each event names the one before it, and the first names 0, which is also the version of
        // books without events.
        QCOMPARE(testsupport::scalarText(books.company.raw(), QStringLiteral("SELECT previous_sequence FROM period_events")),
                 QStringLiteral("0"));
        QCOMPARE(books.verified(), QStringLiteral("ok"));
        // The sale now lies in a closed period.
        QVERIFY(!testsupport::refusal([&] { books.store.reverseInvoice(sale.id, cutoff, QStringLiteral("Gabim")); })
                     .isEmpty());
        QCOMPARE(testsupport::refusal([&] { books.store.reverseInvoice(sale.id, cutoff.addDays(1), QStringLiteral("Gabim")); }),
                 QString());
    }

    // The review a window saw on one connection closes the books on another, which reviews
    // them again itself: the stored document is the one seen.
    void closedOnAnotherConnection()
    {
        Books books;
        const InvoiceDraft sale = savedInvoice(books.store, InvoiceDirection::Sale, QStringLiteral("S-1"),
                                               cutoff.addDays(-3), {invoiceLine(1000, 10000, 2000)});
        books.store.postSale(sale, testsupport::saleAccounts());
        const PeriodReview seen = books.review();
        // A second repository on the same books while the first stays open. The close works only
        // if both connections produce the same review, since a difference would be refused as a
        // change.
        InvoiceRepository other(books.company.path());
        other.closePeriod(seen, QStringLiteral("Janari"), true);
        QCOMPARE(books.store.periodHistory().back().reviewJson, QStringLiteral("{\"acknowledged\":true,") + seen.json.mid(1));
        QCOMPARE(books.verified(), QStringLiteral("ok"));
    }

    void reopen()
    {
        Books books;
        // With no events there is nothing to reopen, so even 0, the version of empty books, is
        // refused.
        QCOMPARE(outcome([&] { books.store.reopenPeriod(0, QStringLiteral("Gabim")); }), reopenStale);
        books.store.closePeriod(books.review(), QStringLiteral("Janari"), true);
        // The number is right here, so the blank reason alone causes the refusal. The next line
        // has a good reason and an outdated number.
        QCOMPARE(outcome([&] { books.store.reopenPeriod(1, QStringLiteral(" ")); }), badReason);
        QCOMPARE(outcome([&] { books.store.reopenPeriod(0, QStringLiteral("Gabim")); }), reopenStale);
        books.store.reopenPeriod(1, QStringLiteral("Korrigjim"));
        // An invalid date means that no period is closed.
        QVERIFY(!books.store.closedThrough().isValid());
        // Event 2 is the latest, but it is a reopen, so a matching number is not enough: the
        // latest event must be a close.
        QCOMPARE(outcome([&] { books.store.reopenPeriod(2, QStringLiteral("Gabim")); }), reopenStale);
        const std::vector<PeriodEvent> history = books.store.periodHistory();
        QCOMPARE(history.size(), std::size_t(2));
        QCOMPARE(history.back().action, QStringLiteral("reopen"));
        // A reopen is added as an event of its own and the close stays in the history. It repeats
        // the cutoff of the close it undoes and carries an empty review.
        QCOMPARE(history.back().cutoff, cutoff);
        QCOMPARE(history.back().reviewJson, QStringLiteral("{}"));
        QCOMPARE(books.verified(), QStringLiteral("ok"));
        // Closed again through a later date, on top of the reopen.
        const PeriodReview again = books.review(cutoff.addDays(28));
        // Two events, the close and the reopen, give version 2. The new close runs through 28
        // February and is checked against the full chain.
        QCOMPARE(again.version, qint64(2));
        books.store.closePeriod(again, QStringLiteral("Shkurti"), true);
        QCOMPARE(books.store.closedThrough(), cutoff.addDays(28));
        QCOMPARE(books.verified(), QStringLiteral("ok"));
    }

    // The history's own insert guard reads the stored review as its verification does:
    // a close of posted VAT with extra accounts on both sides passes it.
    void closeOfPostedVatPassesTheHistoryGuard()
    {
        Books books;
        books.store.addAccount({QStringLiteral("1410"), QStringLiteral("TVSH importi"), QStringLiteral("Asset")});
        books.store.addAccount({QStringLiteral("2210"), QStringLiteral("TVSH tjetër"), QStringLiteral("Liability")});
        const InvoiceDraft purchase = savedInvoice(books.store, InvoiceDirection::Purchase, QStringLiteral("B-1"),
                                                   cutoff, {invoiceLine(3000, 12345, 2000)});
        books.store.postInvoice(purchase, PostingOptions{});
        const InvoiceDraft sale = savedInvoice(books.store, InvoiceDirection::Sale, QStringLiteral("S-1"), cutoff,
                                               {invoiceLine(1000, 50000, 2000)});
        books.store.postSale(sale, testsupport::saleAccounts());
        const PeriodReview review = books.store.reviewPeriod(cutoff, {"1410"}, {"2210"});
        const QJsonObject vat = parsed(review.json).value("vat").toObject();
        // Makes sure the sale really reached the VAT accounts. With 0.00 the close would pass
        // without testing how the guard reads real amounts. The review is printed on failure.
        QVERIFY2(vat.value("sales").toObject().value("actual").toString() != QStringLiteral("0.00"), qPrintable(review.json));
        QCOMPARE(testsupport::refusal([&] { books.store.closePeriod(review, QStringLiteral("Janari"), true); }),
                 QString());
        QCOMPARE(books.verified(), QStringLiteral("ok"));
    }
};

// Q_OBJECT is used in a source file, so the generated meta-object code has to be included after
// the class definition; without it the test would not link.
VELTORA_TEST(PeriodCloseTest)
#include "period_close_test.moc"
