/*
 * Tests that the period review and the purchase VAT reconciliation give the same answers however
 * the books are read. Small helpers post invoices through the repository and rebuild the
 * fingerprints independently, with plain SQL and whole JSON documents, so that the store's own
 * results have something to be compared with. One test changes the books after a first read and
 * checks the kept reviews again, one compares fingerprints over large row sets, and one compares
 * an in-memory book with its copy in a file. Each test works on a fresh company, so no state
 * passes between them.
 */
#include "store/invoice_repository.h"
#include "store/vat_reconciliation.h"
#include "support/goods_fixture.h"
#include "support/outcome.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <algorithm>

using testsupport::invoiceLine;
using testsupport::outcome;
using testsupport::savedInvoice;

// How the period review and the purchase VAT reconciliation read the books: the reviews
// they take kept between reads, the rows they fingerprint streamed, the counts read beside
// them on connections of their own.
namespace {

// Every dated record in these tests falls in 2025, so a review up to the cutoff takes them all in.
const QDate day(2025, 3, 10);
const QDate cutoff(2025, 12, 31);

QString sha256(const QByteArray &bytes)
{
    // The digest is lowercase hex, and the comparisons with the review's fingerprints are exact,
    // case included.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The reviews as "invoice vat-account deductible/non-deductible", sorted.
QStringList shares(const std::vector<PurchaseVatShare> &list)
{
    QStringList texts;
    // The two strings go in with a single arg call, so a percent sign inside an id or account
    // could not be taken for a later placeholder.
    for (const PurchaseVatShare &share : list)
        texts << QStringLiteral("%1 %2 %3/%4").arg(share.invoiceId, share.vatAccount).arg(share.recoverableVat).arg(share.nonRecoverableVat);
    // Sorting makes the comparison independent of the order in which either read returns its
    // purchases.
    texts.sort();
    return texts;
}

QStringList shares(const std::vector<PurchaseVatReview> &list)
{
    // Only the four fields both types have are carried over, so full reviews and kept shares end
    // up in the same text form.
    std::vector<PurchaseVatShare> taken;
    for (const PurchaseVatReview &review : list)
        taken.push_back({review.invoiceId, review.vatAccount, review.recoverableVat, review.nonRecoverableVat});
    return shares(taken);
}

// A purchase posted with the given deductible share of its VAT on `vatAccount`.
InvoiceDraft purchase(InvoiceRepository &store, const QString &number, int share,
                      const QString &vatAccount = QStringLiteral("1400"))
{
    // Two lines with different VAT rates, so each purchase has more than one review line; the
    // removal case needs this, as it deletes one line and leaves the other.
    const InvoiceDraft draft = savedInvoice(store, InvoiceDirection::Purchase, number, day,
                                            {invoiceLine(1000, 12345, 2000), invoiceLine(2000, 500, 600)});
    PostingOptions options;
    options.vatAccount = vatAccount;
    // One share for each of the two invoice lines, in basis points: 10000 deducts all the VAT,
    // 2500 a quarter, 0 none.
    options.basisPoints = {share, share};
    // Only a partial share carries a reason: 5000 and 2500 get one, 0 and 10000 are posted
    // without.
    if (share > 0 && share < 10000)
        options.reason = QStringLiteral("Përdorim i përzier");
    store.postInvoice(draft, options);
    // Loaded again after posting, so the caller gets the invoice as the store now holds it and not
    // the draft from before.
    return store.load(draft.id);
}

// The review's fingerprint of its inputs as the period review's document describes it,
// read with the statements it names and serialised whole.
QString inputsAsDescribed(const QSqlDatabase &db, const QString &through, const QJsonObject &vat)
{
    // The order of the statements, of their columns and of their rows all enter the hash, so
    // changing any of them changes the result. Dates are compared as ISO text, which sorts in date
    // order. The last three statements have no date limit; their "? IS NOT NULL" is true for any
    // bound date and lets the loop bind one value to every statement alike.
    const char *const statements[] = {
        "SELECT id,revision,date,total FROM invoices WHERE date<=? ORDER BY id",
        "SELECT id,date,sealed FROM journal_entries WHERE date<=? ORDER BY id",
        "SELECT id,date,sealed FROM cash_entries WHERE date<=? ORDER BY id",
        "SELECT id,date FROM payment_entries WHERE date<=? ORDER BY id",
        "SELECT seq,date FROM stock_movements WHERE date<=? ORDER BY seq",
        "SELECT id,date FROM invoice_returns WHERE date<=? ORDER BY id",
        "SELECT id,date FROM invoice_stock_events WHERE date<=? ORDER BY id",
        "SELECT reference,date,amount,account FROM bank_statement WHERE date<=? ORDER BY reference",
        "SELECT id,sha256 FROM evidence_attachments WHERE ? IS NOT NULL ORDER BY id",
        "SELECT reference,payment_id FROM bank_matches WHERE ? IS NOT NULL ORDER BY reference",
        "SELECT reference,source_id FROM cash_bank_matches WHERE ? IS NOT NULL ORDER BY reference",
    };
    // The nesting is statements, then rows, then cells. A table without matching rows still adds
    // an empty array, so the later ones keep their places.
    QJsonArray inputs;
    for (const char *statement : statements) {
        QSqlQuery query(db);
        query.prepare(QString::fromUtf8(statement));
        query.addBindValue(through);
        // A failed statement ends the run at once; otherwise it would look like an empty table and
        // show up only as a differing hash.
        if (!query.exec())
            qFatal("%s", statement);
        QJsonArray rows;
        while (query.next()) {
            QJsonArray row;
            // Every cell is written as text: a total of 700 becomes "700", and a NULL becomes an
            // empty string.
            for (int c = 0; c < query.record().count(); ++c)
                row.append(query.value(c).toString());
            rows.append(row);
        }
        inputs.append(rows);
    }
    // The VAT part comes last, after all the row arrays, and is taken as the document gives it.
    inputs.append(vat);
    return sha256(QJsonDocument(inputs).toJson(QJsonDocument::Compact));
}

QString rowsAsDescribed(const VatReconciliationResult &result)
{
    // Rows stay in report order. The order of the keys is no concern, as QJsonObject writes them
    // sorted.
    QJsonArray rows;
    for (const ReportRow &row : result.report.rows)
        rows.append(QJsonObject{{"account", row.account}, {"cells", QJsonArray::fromStringList(row.cells)},
                                {"invoice", row.invoiceId}});
    return sha256(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

} // namespace

class ReviewReadsTest : public QObject {
    Q_OBJECT

private slots:
    // The kept reviews are the reviews a whole check reads, after every kind of write; a
    // damage past the guards after they were read still stops the reconciliation.
    void keptReviewsFollowTheBooks_data()
    {
        // Each row runs the test below once; "expected" is compared with the whole outcome text,
        // so a reworded error message fails here.
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("expected");
        const QString damaged = QStringLiteral("runtime_error: Regjistrimi nuk përputhet me shqyrtimin e TVSH-së.");
        QTest::newRow("a purchase posted") << "purchase" << "ok";
        QTest::newRow("a partial deduction on another account") << "partial" << "ok";
        QTest::newRow("a purchase reversed") << "reversal" << "ok";
        QTest::newRow("a sale posted") << "sale" << "ok";
        QTest::newRow("a draft saved") << "draft" << "ok";
        QTest::newRow("posted on another connection") << "elsewhere" << "ok";
        QTest::newRow("lines changed past a dropped guard") << "damage" << damaged;
        QTest::newRow("a line removed past a dropped guard")
            << "removal" << "runtime_error: Mungojnë rreshta të shqyrtimit të TVSH-së.";
    }

    void keptReviewsFollowTheBooks()
    {
        QFETCH(QString, write);
        QFETCH(QString, expected);
        testsupport::TempCompany company;
        InvoiceRepository store(company.path());
        store.addAccount({QStringLiteral("1410"), QStringLiteral("TVSH importi"), QStringLiteral("Asset")});
        const InvoiceDraft first = purchase(store, QStringLiteral("B-1"), 10000);
        // This read has to come before the write: it makes the store take its reviews, so the
        // later calls show whether they follow the change.
        const std::shared_ptr<const std::vector<PurchaseVatShare>> before = store.purchaseVatShares();
        QCOMPARE(shares(*before), shares(store.purchaseVatReviews()));

        if (write == QLatin1String("purchase")) {
            purchase(store, QStringLiteral("B-2"), 10000);
        } else if (write == QLatin1String("partial")) {
            purchase(store, QStringLiteral("B-2"), 5000, QStringLiteral("1410"));
        } else if (write == QLatin1String("reversal")) {
            store.reverseInvoice(first.id, day, QStringLiteral("Gabim"));
        } else if (write == QLatin1String("sale")) {
            store.postSale(savedInvoice(store, InvoiceDirection::Sale, QStringLiteral("S-1"), day,
                                        {invoiceLine(1000, 9000, 2000)}),
                           testsupport::saleAccounts());
        } else if (write == QLatin1String("draft")) {
            savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("D-1"), day, {invoiceLine(1000, 100, 2000)});
        } else if (write == QLatin1String("elsewhere")) {
            // The write goes through a second repository on the same file, so the first one has to
            // notice it from the database itself.
            InvoiceRepository other(company.path());
            purchase(other, QStringLiteral("B-2"), 0);
        } else if (write == QLatin1String("damage")) {
            // The changed line still adds up on its own: with net 100 and tax 20, recovered
            // becomes 0 and cost 120. What no longer agrees is the posted entry.
            testsupport::rawRun(company.raw(), {"DROP TRIGGER purchase_vat_lines_UPDATE",
                                                "UPDATE purchase_vat_lines SET basis_points=0,recovered=0,cost=net+tax"});
        } else {
            testsupport::rawRun(company.raw(), {"DROP TRIGGER purchase_vat_lines_DELETE",
                                                "DELETE FROM purchase_vat_lines WHERE position=1"});
        }
        // Both calls must end alike. In the damage cases the second runs after the first has
        // already failed, so the error has to come again.
        QCOMPARE(outcome([&] { store.purchaseVatShares(); }), expected);
        QCOMPARE(outcome([&] { vatReconciliation(store, InvoiceDirection::Purchase, day, day, {}); }), expected);
        // The damaged books have no shares to compare, since reading them throws.
        if (expected == QLatin1String("ok"))
            QCOMPARE(shares(*store.purchaseVatShares()), shares(store.purchaseVatReviews()));
        // What was handed out before stays as it was.
        QCOMPARE(before->size(), std::size_t(1));
    }

    // Row sets and report rows larger than the pieces they are hashed in give the
    // fingerprints of the whole serialisation, also once the kept reads took in a write.
    void fingerprintsOfLargeRowSets()
    {
        testsupport::TempCompany company;
        InvoiceRepository store(company.path());
        QStringList sales;
        // Spreads the sales over the twelve months: i = 13 gives s0013, dated 2025-02-15, with
        // amount 1213.
        for (int i = 0; i < 700; ++i)
            sales << testsupport::postedSale(QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0')),
                                            QStringLiteral("2025-%1-15").arg(1 + i % 12, 2, 10, QLatin1Char('0')),
                                            1200 + i);
        testsupport::rawRun(company.raw(), sales);
        std::vector<BankLine> lines;
        // The quote and the backslash are escaped in JSON and the last letter takes two bytes in
        // UTF-8, so the hashed text differs in length from the reference. The day stays between 1
        // and 28, which is valid in every month.
        for (int i = 0; i < 1500; ++i)
            lines.push_back({QStringLiteral("BK-%1 \"e\\ë").arg(i), QDate(2025, 1 + i % 12, 1 + i % 28),
                             QStringLiteral("Lëvizje"), 100 + i, QString(), QStringLiteral("1100")});
        store.importBankStatement(lines);

        // The first round sees only the sales and bank lines; the second also sees the purchase
        // posted at the end of the first.
        for (int round = 0; round < 2; ++round) {
            const PeriodReview review = store.reviewPeriod(cutoff, {}, {});
            const QJsonObject document = QJsonDocument::fromJson(review.json.toUtf8()).object();
            const QJsonObject vat = document.value("vat").toObject();
            QCOMPARE(document.value("inputs_sha256").toString(),
                     inputsAsDescribed(company.raw(), cutoff.toString(Qt::ISODate), vat));
            // Starting at year 1 leaves nothing out at the front, so this report covers the same
            // sales as the period review up to the cutoff.
            const VatReconciliationResult sold = vatReconciliation(store, InvoiceDirection::Sale, QDate(1, 1, 1), cutoff, {});
            // Makes sure the report really is large before its fingerprint is compared.
            QVERIFY(sold.report.rows.size() > 700);
            QCOMPARE(vat.value("sales").toObject().value("report_sha256").toString(), rowsAsDescribed(sold));
            // Then a purchase with its review, which the kept reads take in.
            purchase(store, QStringLiteral("B-1"), 10000);
        }
    }

    // A book no other connection can open is reviewed on its one connection; the same
    // book in a file is read beside it on connections of their own: both give one review.
    void oneReviewWhereverItIsRead()
    {
        testsupport::TempCompany company;
        // SQLite gives each connection to ":memory:" a database of its own, so a second connection
        // would find none of these books.
        InvoiceRepository memory(QStringLiteral(":memory:"));
        memory.addAccount({QStringLiteral("1410"), QStringLiteral("TVSH importi"), QStringLiteral("Asset")});
        // The book mixes a reversed purchase, a partial deduction, a sale with a zero-rated line,
        // an unposted draft and a bank line, so that the two reviews have varied records to agree
        // on.
        const InvoiceDraft full = purchase(memory, QStringLiteral("B-1"), 10000);
        purchase(memory, QStringLiteral("B-2"), 2500, QStringLiteral("1410"));
        memory.reverseInvoice(full.id, day.addDays(2), QStringLiteral("Gabim"));
        memory.postSale(savedInvoice(memory, InvoiceDirection::Sale, QStringLiteral("S-1"), day,
                                     {invoiceLine(3000, 4550, 2000), invoiceLine(1000, 999, 0)}),
                        testsupport::saleAccounts());
        savedInvoice(memory, InvoiceDirection::Sale, QStringLiteral("D-1"), day, {invoiceLine(1000, 100, 600)});
        memory.importBankStatement({BankLine{QStringLiteral("BK-1"), day, QStringLiteral("Hyrje"), 700, QString(),
                                             QStringLiteral("1100")}});
        const PeriodReview inMemory = memory.reviewPeriod(cutoff, {QStringLiteral("1410")}, {});
        // Copied only once the book is complete, with nothing written afterwards, so both reviews
        // read the same records with the same ids.
        memory.backupCompany(company.path());

        InvoiceRepository file(company.path());
        const PeriodReview inFile = file.reviewPeriod(cutoff, {QStringLiteral("1410")}, {});
        // The text is compared before the hash, because a failed QCOMPARE leaves the test and a
        // differing document tells more than a differing digest.
        QCOMPARE(inFile.json, inMemory.json);
        QCOMPARE(inFile.sha256, inMemory.sha256);
    }
};

// The class uses Q_OBJECT inside a source file, so the moc output is included below, after the
// class is complete.
VELTORA_TEST(ReviewReadsTest)
#include "review_reads_test.moc"
