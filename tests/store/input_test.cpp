// Input the store cannot keep as given: text that is not valid UTF-16 and dates outside
// the years that "yyyy-MM-dd" can hold. Each is refused before a row is written.
#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/posting_fixture.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QTest>
#include <functional>

using testsupport::invoiceLine;
using testsupport::savedInvoice;

namespace {

using Write = std::function<void(InvoiceRepository &)>;

const QStringList tables = {"invoices", "invoice_lines", "suppliers", "customers", "items", "accounts",
                            "company_profile", "journal_entries", "payment_entries"};

// "x", a high surrogate with no low one after it, "yz": SQLite would store U+10079 for the
// pair it makes of the surrogate and the "y".
const QString loneSurrogate = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("yz");

InvoiceDraft draft()
{
    InvoiceDraft invoice;
    invoice.number = "F-1";
    invoice.supplier = "Furnitori";
    invoice.date = QDate(2024, 3, 1);
    invoice.dueDate = invoice.date;
    invoice.lines = {invoiceLine(1000, 10000, 2000)};
    return invoice;
}

Supplier party(const QString &name)
{
    Supplier supplier;
    supplier.code = "F-1";
    supplier.name = name;
    return supplier;
}

} // namespace

Q_DECLARE_METATYPE(Write)

class InputTest : public QObject {
    Q_OBJECT
private slots:
    void refusedBeforeWriting_data();
    void refusedBeforeWriting();
    void surrogatePairIsKeptAsTyped();
};

void InputTest::refusedBeforeWriting_data()
{
    QTest::addColumn<Write>("write");
    QTest::addColumn<QString>("expected");
    const QString text = "invalid_argument: Teksti përmban shenja të pavlefshme. Shkruajeni përsëri.";
    const QString years = "invalid_argument: Data duhet të jetë ndërmjet viteve 1 dhe 9999.";
    const auto saved = [](const std::function<void(InvoiceDraft &)> &change) {
        return Write([change](InvoiceRepository &store) {
            InvoiceDraft invoice = draft();
            change(invoice);
            store.save(invoice, {});
        });
    };

    QTest::newRow("invoice number") << saved([](InvoiceDraft &i) { i.number = loneSurrogate; }) << text;
    QTest::newRow("invoice notes, lone low surrogate")
        << saved([](InvoiceDraft &i) { i.notes = QStringLiteral("shënim ") + QChar(0xDC00); }) << text;
    QTest::newRow("invoice fiscal reference")
        << saved([](InvoiceDraft &i) { i.externalReference = loneSurrogate; }) << text;
    QTest::newRow("supplier name") << Write([](InvoiceRepository &store) {
        Supplier supplier = party(loneSurrogate);
        store.saveSupplier(supplier, false);
    }) << text;
    QTest::newRow("customer notes") << Write([](InvoiceRepository &store) {
        Supplier customer = party("Klienti");
        customer.notes = loneSurrogate;
        store.saveSupplier(customer, true);
    }) << text;
    QTest::newRow("company name") << Write([](InvoiceRepository &store) {
        store.saveCompanyProfile(CompanyProfile{loneSurrogate, "", "", "", ""});
    }) << text;
    QTest::newRow("item name") << Write([](InvoiceRepository &store) {
        Item item;
        item.code = "A1";
        item.name = loneSurrogate;
        item.unit = "copë";
        item.kind = "Produkt";
        store.saveItem(item);
    }) << text;
    QTest::newRow("account name") << Write([](InvoiceRepository &store) {
        store.addAccount(Account{"7000", loneSurrogate, "Expense"});
    }) << text;

    QTest::newRow("invoice in year 10000")
        << saved([](InvoiceDraft &i) { i.date = i.dueDate = QDate(10000, 1, 1); }) << years;
    QTest::newRow("due date in year 10000") << saved([](InvoiceDraft &i) { i.dueDate = QDate(10000, 1, 1); })
                                            << years;
    QTest::newRow("invoice before year 1") << saved([](InvoiceDraft &i) { i.date = QDate(-5, 1, 1); }) << years;
    QTest::newRow("reversal in year 10000") << Write([](InvoiceRepository &store) {
        store.reverseInvoice(store.list().front().id, QDate(10000, 1, 1), "Gabim");
    }) << years;
    QTest::newRow("payment before year 1") << Write([](InvoiceRepository &store) {
        store.recordPayment(store.list().front().id, 100, "1100", QDate(-1, 3, 1), "", 0);
    }) << years;
}

void InputTest::refusedBeforeWriting()
{
    QFETCH(Write, write);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    {
        // One posted purchase for the reversal and the payment to name.
        InvoiceRepository store(company.path());
        const InvoiceDraft posted = savedInvoice(store, InvoiceDirection::Purchase, "P-1", QDate(2024, 2, 1),
                                                 {invoiceLine(1000, 10000, 2000)});
        store.postInvoice(posted, PostingOptions());
    }
    const QString before = testsupport::snapshot(company.raw(), tables);
    {
        InvoiceRepository store(company.path());
        QCOMPARE(testsupport::outcome([&] { write(store); }), expected);
    }
    QCOMPARE(testsupport::snapshot(company.raw(), tables), before);
}

void InputTest::surrogatePairIsKeptAsTyped()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft invoice = draft();
    invoice.notes = QStringLiteral("Faturë 😀 \U0001F4B6");
    store.save(invoice, {});
    QCOMPARE(store.load(invoice.id).notes, invoice.notes);
}

VELTORA_TEST(InputTest)
#include "input_test.moc"
