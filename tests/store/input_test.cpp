// Input the store cannot keep as given: text that is not valid UTF-16, that SQLite would
// read as a byte-order mark or turn into U+FFFD, UTF-8 that is not, and dates outside the
// years that "yyyy-MM-dd" can hold. Each is refused before a row is written.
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

// The tables compared before and after each refused write. A new case that writes to another table
// needs that table added here, or a row left behind would go unseen.
const QStringList tables = {"invoices", "invoice_lines", "suppliers", "customers", "items", "accounts",
                            "company_profile", "journal_entries", "payment_entries", "warehouses",
                            "bank_statement", "period_events"};

// "x", a high surrogate with no low one after it, "yz": SQLite would store U+10079 for the
// pair it makes of the surrogate and the "y".
const QString loneSurrogate = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("yz");

// An invoice the store accepts as it stands. Each case spoils one thing in it, so the refusal can
// be traced to that one thing.
InvoiceDraft draft()
{
    InvoiceDraft invoice;
    invoice.number = "F-1";
    invoice.supplier = "Furnitori";
    invoice.date = QDate(2024, 3, 1);
    // Equal dates are accepted. A case that moves the invoice date forward has to move this one
    // too, or the due date would come before it.
    invoice.dueDate = invoice.date;
    invoice.lines = {invoiceLine(1000, 10000, 2000)};
    return invoice;
}

// An invoice whose one line has this description, given as the rules' UTF-8 bytes.
InvoiceDraft described(const std::string &description)
{
    InvoiceDraft invoice = draft();
    // The bytes go in as std::string without passing through QString, which would replace invalid
    // UTF-8 with U+FFFD before the store saw it.
    invoice.lines.front().description = description;
    return invoice;
}

// Serves for suppliers and customers alike; the second argument of saveSupplier decides which of
// the two is stored.
Supplier party(const QString &name)
{
    Supplier supplier;
    supplier.code = "F-1";
    supplier.name = name;
    return supplier;
}

} // namespace

// Lets Qt Test keep the std::function in its data table. The macro specialises a Qt template, so
// it stands outside the unnamed namespace and before the first addColumn<Write>.
Q_DECLARE_METATYPE(Write)

class InputTest : public QObject {
    Q_OBJECT
private slots:
    void refusedBeforeWriting_data();
    void refusedBeforeWriting();
    void unusualTextIsKeptAsTyped_data();
    void unusualTextIsKeptAsTyped();
};

// Each row holds a write to carry out later and the refusal expected from it. There are two
// messages, one for text and one for dates, and the rows lead them through different entry points
// of the store, since each of these has to check its own input.
void InputTest::refusedBeforeWriting_data()
{
    QTest::addColumn<Write>("write");
    QTest::addColumn<QString>("expected");
    const QString text = "invalid_argument: Teksti përmban shenja të pavlefshme. Shkruajeni përsëri.";
    const QString years = "invalid_argument: Data duhet të jetë ndërmjet viteve 1 dhe 9999.";
    // Turns a change of the draft into a complete write. The change is captured by value because
    // the write runs in the test function, long after this lambda's argument is gone.
    const auto saved = [](const std::function<void(InvoiceDraft &)> &change) {
        return Write([change](InvoiceRepository &store) {
            InvoiceDraft invoice = draft();
            change(invoice);
            store.save(invoice, {});
        });
    };

    QTest::newRow("invoice number") << saved([](InvoiceDraft &i) { i.number = loneSurrogate; }) << text;
    // The opposite half of a pair: a low surrogate with no high one before it, at the end of the
    // text.
    QTest::newRow("invoice notes, lone low surrogate")
        << saved([](InvoiceDraft &i) { i.notes = QStringLiteral("shënim ") + QChar(0xDC00); }) << text;
    QTest::newRow("invoice fiscal reference")
        << saved([](InvoiceDraft &i) { i.externalReference = loneSurrogate; }) << text;
    QTest::newRow("supplier name") << Write([](InvoiceRepository &store) {
        Supplier supplier = party(loneSurrogate);
        store.saveSupplier(supplier, false);
    }) << text;
    // The name is valid here, so the refusal must come from the notes. This shows that optional
    // fields are checked too.
    QTest::newRow("customer notes") << Write([](InvoiceRepository &store) {
        Supplier customer = party("Klienti");
        customer.notes = loneSurrogate;
        store.saveSupplier(customer, true);
    }) << text;
    QTest::newRow("company name") << Write([](InvoiceRepository &store) {
        store.saveCompanyProfile(CompanyProfile{loneSurrogate, "", "", "", ""});
    }) << text;
    // Code, unit and kind are filled with good values, so that the name is the one thing left to
    // refuse.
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
    // SQLite takes a leading U+FEFF or U+FFFE as a byte-order mark (dropped, or the rest
    // read byte-swapped) and reads U+FFFE and U+FFFF back as U+FFFD.
    QTest::newRow("invoice number, leading U+FEFF")
        << saved([](InvoiceDraft &i) { i.number = QChar(0xFEFF) + QStringLiteral("F-1"); }) << text;
    QTest::newRow("supplier name, leading U+FFFE") << Write([](InvoiceRepository &store) {
        Supplier supplier = party(QChar(0xFFFE) + QStringLiteral("Furnitor"));
        store.saveSupplier(supplier, false);
    }) << text;
    // U+FFFF is refused in the middle of a text as well, unlike U+FEFF, which matters only as the
    // first code unit.
    QTest::newRow("invoice notes, inner U+FFFF")
        << saved([](InvoiceDraft &i) { i.notes = QStringLiteral("a") + QChar(0xFFFF) + QStringLiteral("b"); }) << text;
    QTest::newRow("warehouse name, inner U+FFFE") << Write([](InvoiceRepository &store) {
        Warehouse warehouse{QString(), "M", QStringLiteral("Dega ") + QChar(0xFFFE)};
        store.addWarehouse(warehouse);
    }) << text;
    // Imported lines do not pass through the invoice checks, so the bank import needs a case of
    // its own.
    QTest::newRow("bank line, leading U+FEFF") << Write([](InvoiceRepository &store) {
        store.importBankStatement({BankLine{"B1", QDate(2024, 3, 1), QChar(0xFEFF) + QStringLiteral("Qira"), 100,
                                            QString(), "1100"}});
    }) << text;
    // 0xE9 announces a sequence of three bytes, but a blank follows. The blank also ends the hex
    // escape in the literal; a hex digit straight after it would be read as part of the escape.
    QTest::newRow("line description, invalid UTF-8")
        << Write([](InvoiceRepository &store) {
               InvoiceDraft invoice = described("Mall \xE9 i ri");
               store.save(invoice, {});
           })
        << text;
    // 0xC3 announces two bytes and the text ends after the first, so a check has to look at the
    // length as well as at the byte values.
    QTest::newRow("line description, cut inside a UTF-8 sequence")
        << Write([](InvoiceRepository &store) {
               InvoiceDraft invoice = described("Mall \xC3");
               store.save(invoice, {});
           })
        << text;
    // The unit is a UTF-8 field of the line like the description and has to be checked separately.
    QTest::newRow("line unit, invalid UTF-8") << Write([](InvoiceRepository &store) {
        InvoiceDraft invoice = draft();
        invoice.lines.front().unit = "cop\xEB";
        store.save(invoice, {});
    }) << text;

    // A valid QDate, but its year has five digits. Both dates move together, so the due date is
    // not earlier than the invoice date and the year is the one thing wrong.
    QTest::newRow("invoice in year 10000")
        << saved([](InvoiceDraft &i) { i.date = i.dueDate = QDate(10000, 1, 1); }) << years;
    QTest::newRow("due date in year 10000") << saved([](InvoiceDraft &i) { i.dueDate = QDate(10000, 1, 1); })
                                            << years;
    // QDate accepts negative years, so isValid() alone would let this date through.
    QTest::newRow("invoice before year 1") << saved([](InvoiceDraft &i) { i.date = QDate(-5, 1, 1); }) << years;
    // list().front() is the purchase that the test function posts before it runs the write.
    QTest::newRow("reversal in year 10000") << Write([](InvoiceRepository &store) {
        store.reverseInvoice(store.list().front().id, QDate(10000, 1, 1), "Gabim");
    }) << years;
    QTest::newRow("payment before year 1") << Write([](InvoiceRepository &store) {
        store.recordPayment(store.list().front().id, 100, "1100", QDate(-1, 3, 1), "", 0);
    }) << years;
    // Review and close run inside one write, so a refusal by either of them satisfies the row.
    QTest::newRow("close before year 1") << Write([](InvoiceRepository &store) {
        store.closePeriod(store.reviewPeriod(QDate(-1, 12, 31), {}, {}), "Mbyllje", true);
    }) << years;
}

// Takes a snapshot of the tables, lets the write fail in a newly opened store and takes the
// snapshot again. Equal snapshots show that the refusal left no partial rows, such as an invoice
// without its lines.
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
    // Taken once the first store is closed, so the posted purchase is part of the starting state.
    const QString before = testsupport::snapshot(company.raw(), tables);
    {
        InvoiceRepository store(company.path());
        QCOMPARE(testsupport::outcome([&] { write(store); }), expected);
    }
    // The second opening lies between the two snapshots as well, so it too must leave these tables
    // as they were.
    QCOMPARE(testsupport::snapshot(company.raw(), tables), before);
}

// The accepted side of the same borders: text that looks close to the refused kind but is stored
// and read back unchanged.
void InputTest::unusualTextIsKeptAsTyped_data()
{
    QTest::addColumn<QString>("notes");
    // Each of these characters takes two UTF-16 code units, a high and a low surrogate in the
    // right order, so a check that refused surrogates as such would fail here.
    QTest::newRow("surrogate pairs") << QStringLiteral("Faturë 😀 \U0001F4B6");
    // Only the first code unit can be taken as a byte-order mark.
    QTest::newRow("inner U+FEFF") << QStringLiteral("a") + QChar(0xFEFF) + QStringLiteral("b");
    // The leading blank has to survive too, so notes are not trimmed.
    QTest::newRow("U+FEFF after a blank") << QStringLiteral(" ") + QChar(0xFEFF);
    // U+FFFD is what broken text is often turned into, yet it is a valid character and may be
    // typed.
    QTest::newRow("leading U+FFFD") << QChar(0xFFFD) + QStringLiteral("x");
    // The last two values below the refused U+FFFE, there to catch a limit set one too low.
    QTest::newRow("highest character before U+FFFE") << QStringLiteral("x") + QChar(0xFFFD) + QChar(0xFFFC);
}

void InputTest::unusualTextIsKeptAsTyped()
{
    QFETCH(QString, notes);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The same text takes two ways: as UTF-8 bytes in the line description and as a QString in the
    // notes. Each has its own conversion on saving and loading.
    InvoiceDraft invoice = described(notes.toStdString());
    invoice.notes = notes;
    store.save(invoice, {});
    // save() has filled in the id of the draft, which was empty before.
    const InvoiceDraft loaded = store.load(invoice.id);
    QCOMPARE(loaded.notes, notes);
    QCOMPARE(QString::fromStdString(loaded.lines.front().description), notes);
}

// Comes after the class, as does the moc include that its Q_OBJECT needs.
VELTORA_TEST(InputTest)
#include "input_test.moc"
