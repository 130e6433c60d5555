#include "store/invoice_repository.h"
#include "store/vat_reconciliation.h"
#include "support/outcome.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

using testsupport::outcome;

// data/closed_book.sqlite is a book of 2026 written and closed by an earlier build:
// purchases and sales at several VAT rates, partial deductions, a purchase whose VAT went to
// a bank account (so that bank movements lie outside the invoices), reversals, payments and
// a reversed payment, a settlement, returns of both directions, cash, stock moved by
// invoices and by hand, bank lines partly matched, documents with a replacement and drafts;
// closed through February and April, reopened, closed through June, then one purchase in
// December. data/closed_book.json holds the reviews and reconciliations that build gave on
// it. Stored reviews and their fingerprints are kept byte for byte: every later build must
// accept the history and give the same bytes.
namespace {

QJsonObject expectations()
{
    QFile file(QStringLiteral(VELTORA_TEST_DATA "/store/data/closed_book.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("closed_book.json cannot be read");
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList texts(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &text : value.toArray())
        list << text.toString();
    return list;
}

// The reconciliation as closed_book.json writes it.
QJsonObject written(const VatReconciliationResult &result)
{
    QJsonArray rows;
    for (const ReportRow &row : result.report.rows)
        rows.append(QJsonObject{{"account", row.account},
                                {"cells", QJsonArray::fromStringList(row.cells)},
                                {"invoice", row.invoiceId},
                                {"total", row.total}});
    return QJsonObject{{"title", result.report.title},
                       {"subtitle", result.report.subtitle},
                       {"note", result.report.note},
                       {"rows", rows},
                       {"expected", QString::number(result.expected)},
                       {"actual", QString::number(result.actual)},
                       {"counters", QJsonArray{result.drafts, result.missing, result.unexplained, result.rows,
                                               result.accounts}}};
}

// A copy of the book to open: the opening may mend its schema.
struct ClosedBook {
    ClosedBook()
    {
        QFile::copy(QStringLiteral(VELTORA_TEST_DATA "/store/data/closed_book.sqlite"), company.path());
        QFile(company.path()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    testsupport::TempCompany company;
};

} // namespace

class ClosedBookTest : public QObject {
    Q_OBJECT

    ClosedBook book;
    std::unique_ptr<InvoiceRepository> opened;

private slots:
    void initTestCase() { opened = std::make_unique<InvoiceRepository>(book.company.path()); }
    void cleanupTestCase() { opened.reset(); }

    void historyStillVerifies()
    {
        InvoiceRepository &store = *opened;
        QCOMPARE(outcome([&] { verifyPeriodHistory(book.company.raw()); }), QStringLiteral("ok"));
        QCOMPARE(store.closedThrough(), QDate(2026, 6, 30));
        // Nothing the last close reviewed has changed since: reviewed again, it is the
        // stored document but for the acknowledgement and the history version.
        const PeriodEvent close = store.periodHistory().back();
        QJsonObject stored = QJsonDocument::fromJson(close.reviewJson.toUtf8()).object();
        const QJsonObject vat = stored.value("vat").toObject();
        const PeriodReview again =
            store.reviewPeriod(close.cutoff, texts(vat.value("purchase").toObject().value("extra_accounts")),
                               texts(vat.value("sales").toObject().value("extra_accounts")));
        stored.remove("acknowledged");
        stored.insert("version", QString::number(again.version));
        QCOMPARE(again.json, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    }

    // A later close of the book stores the review it was given and still verifies.
    void closesAgain()
    {
        ClosedBook again;
        InvoiceRepository store(again.company.path());
        const QDate through(2026, 9, 30);
        const PeriodReview review = store.reviewPeriod(through, {QStringLiteral("1410")}, {});
        store.closePeriod(review, QStringLiteral("Shtatori"), true);
        QCOMPARE(store.periodHistory().back().reviewJson, QStringLiteral("{\"acknowledged\":true,") + review.json.mid(1));
        QCOMPARE(outcome([&] { verifyPeriodHistory(again.company.raw()); }), QStringLiteral("ok"));
    }

    void reviewsGiveTheSameBytes_data()
    {
        QTest::addColumn<QJsonObject>("expected");
        for (const QJsonValue &review : expectations().value("reviews").toArray()) {
            const QJsonObject object = review.toObject();
            QTest::newRow(qPrintable(object.value("cutoff").toString() + QLatin1Char(' ')
                                     + texts(object.value("purchase")).join(',') + QLatin1Char('/')
                                     + texts(object.value("sales")).join(',')))
                << object;
        }
    }

    void reviewsGiveTheSameBytes()
    {
        QFETCH(QJsonObject, expected);
        InvoiceRepository &store = *opened;
        const PeriodReview review =
            store.reviewPeriod(QDate::fromString(expected.value("cutoff").toString(), Qt::ISODate),
                               texts(expected.value("purchase")), texts(expected.value("sales")));
        QCOMPARE(review.json, expected.value("json").toString());
        QCOMPARE(review.sha256, expected.value("sha256").toString());
        QCOMPARE(QString::number(review.version), expected.value("version").toString());
    }

    void reconciliationsGiveTheSameReports_data()
    {
        QTest::addColumn<QJsonObject>("expected");
        for (const QJsonValue &report : expectations().value("reconciliations").toArray()) {
            const QJsonObject object = report.toObject();
            QTest::newRow(qPrintable(object.value("direction").toString() + QLatin1Char(' ')
                                     + object.value("from").toString() + QLatin1Char(' ')
                                     + object.value("to").toString() + QLatin1Char(' ')
                                     + texts(object.value("extra")).join(',')))
                << object;
        }
    }

    void reconciliationsGiveTheSameReports()
    {
        QFETCH(QJsonObject, expected);
        InvoiceRepository &store = *opened;
        const InvoiceDirection direction = expected.value("direction").toString() == QLatin1String("purchase")
                                               ? InvoiceDirection::Purchase
                                               : InvoiceDirection::Sale;
        QJsonObject report = written(vatReconciliation(store, direction,
                                                       QDate::fromString(expected.value("from").toString(), Qt::ISODate),
                                                       QDate::fromString(expected.value("to").toString(), Qt::ISODate),
                                                       texts(expected.value("extra"))));
        for (const char *key : {"direction", "from", "to", "extra"})
            report.insert(QLatin1String(key), expected.value(QLatin1String(key)));
        QCOMPARE(QJsonDocument(report).toJson(QJsonDocument::Compact),
                 QJsonDocument(expected).toJson(QJsonDocument::Compact));
    }
};

VELTORA_TEST(ClosedBookTest)
#include "closed_book_test.moc"
