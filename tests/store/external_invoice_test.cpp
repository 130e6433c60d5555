/*
 * Checks how invoices with external references are stored, compared for duplicates and verified,
 * at three levels: the repository's own checks, the constraints and triggers inside the database,
 * and the later integrity check over raw data. Each test body builds its own temporary company,
 * fills it through the repository or by raw SQL, and compares exact error texts, candidate lists
 * or JSON snapshots. The central path is check, then save: a duplicate check returns candidates, a
 * snapshot and that snapshot's signature, and a save passes the signature back with a reason. Raw
 * SQL is used where the repository would refuse the data first.
 */
#include "store/invoice_repository.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <functional>
#include <stdexcept>

namespace {

// With quantity 1000 and unit price 10000 the snapshots below expect a total of 10000, so the
// quantity counts thousandths: 1000 × 10000 / 1000. The unit price therefore equals the invoice
// total wherever a draft has this one line, which lets tests set a total directly.
accounting::InvoiceLine line(long long unitPrice = 10000, const std::string &description = "Letër")
{
    return accounting::InvoiceLine{"", description, "copë", 1000, unitPrice, 0, 0, "", ""};
}

// Due date and supplier are fixed here, so two drafts with the same number, NIPT, date and price
// agree on everything the identity rule compares.
InvoiceDraft draft(const QString &number, const QString &nipt, const QDate &date,
                   long long unitPrice = 10000)
{
    InvoiceDraft d;
    d.number = number;
    d.supplier = QStringLiteral("Alfa shpk");
    d.nipt = nipt;
    d.date = date;
    d.dueDate = date;
    d.lines = {line(unitPrice)};
    return d;
}

// Saves a draft, keeping it as distinct from any possible duplicate.
void keep(InvoiceRepository &store, InvoiceDraft &d, const QString &id = QString())
{
    // The id has to be in place before the check, because a saved invoice is left out of its own
    // candidates by its id and the tests later look candidates up by these ids.
    if (!id.isEmpty())
        d.id = id;
    const InvoiceDuplicateCheck check = store.checkInvoiceDuplicates(d);
    // The signature must come from a check of this very draft against the current store. Changing
    // the draft or saving another matching invoice between the two calls would alter the snapshot
    // and so the signature.
    store.save(d, {check.signature, QStringLiteral("fatura të ndryshme")});
}

// Hashes the UTF-8 bytes and returns 64 lower-case hex digits, the form in which signatures are
// stored. Upper-case digits count as damage in the verification test.
QString sha256(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Turns the outcome of an action into text that a data row can hold: an empty string stands for
// success. An exception not derived from std::exception passes through.
QString message(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// Builds an SQL text literal by doubling inner single quotes, so a'b becomes 'a''b'. The result
// already carries its outer quotes, so the placeholder it fills must have none.
QString quoted(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''"))
           + QLatin1Char('\'');
}

// The repository's validation and the database triggers are both expected to give this text, so
// the two places must be changed together.
const QString nslfNeedsIssuer = QStringLiteral("NSLF kërkon NIPT të lëshuesit.");
const QString integrity = QStringLiteral("Historia e shqyrtimit të dublikatave nuk kaloi kontrollin e integritetit.");

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first, then repeats the test once per row. Renaming one of a pair cuts the test off from its
// rows. As the Q_OBJECT class lives in a .cpp file, the generated moc file has to be included at
// the end.
class ExternalInvoiceTest : public QObject {
    Q_OBJECT
private slots:
    void openingAddsOnlyMissingColumns();
    void validation_data();
    void validation();
    void triggersRefuseInconsistentReferences_data();
    void triggersRefuseInconsistentReferences();
    void uniqueIndexesFoldCaseAndBlanks();
    void reviewHistoryIsAppendOnly();
    void candidates_data();
    void candidates();
    void candidatesAreOrderedByRuleThenId();
    void snapshotIsCompactSortedJson();
    void signatureCovers_data();
    void signatureCovers();
    void verification_data();
    void verification();
};

// Starts from a table that has one of the eight external columns and opens the repository twice.
// The first opening must add the other seven and the second must find nothing left to add; adding
// an existing column again would be an SQL error.
void ExternalInvoiceTest::openingAddsOnlyMissingColumns()
{
    testsupport::TempCompany company;
    QVERIFY(company.exec("CREATE TABLE invoices (id TEXT PRIMARY KEY, number TEXT NOT NULL, supplier TEXT NOT NULL, nipt TEXT, address TEXT, date TEXT NOT NULL, due_date TEXT NOT NULL, payment TEXT, notes TEXT, total INTEGER NOT NULL, updated_at TEXT NOT NULL)").isEmpty());
    // The odd default serves as a marker: if opening the store rebuilt or replaced this column,
    // 'old' would be gone from the table description.
    QVERIFY(company.exec("ALTER TABLE invoices ADD COLUMN external_nivf TEXT NOT NULL DEFAULT 'old'").isEmpty());
    { InvoiceRepository store(company.path()); }
    { InvoiceRepository store(company.path()); }

    // Both stores are closed by their own blocks before this raw connection reads the schema.
    QSqlQuery info(company.raw());
    QVERIFY(info.exec("PRAGMA table_info(invoices)"));
    QStringList external;
    QString nivfDefault;
    while (info.next()) {
        const QString name = info.value(1).toString();
        if (name.startsWith(QStringLiteral("external_")))
            external << name;
        if (name == QStringLiteral("external_nivf"))
            nivfDefault = info.value(4).toString();
    }
    // The list follows column order in the table. external_nivf stands first only because it was
    // there before; added columns go to the end, in the order the repository adds them.
    QCOMPARE(external, QStringList({"external_nivf", "external_issuer", "external_nslf",
                                    "external_source", "external_reference", "external_batch",
                                    "external_original_nivf", "external_original_nslf"}));
    QCOMPARE(nivfDefault, QStringLiteral("'old'"));
    // The added columns carry their length check.
    const QString error = company.exec(QStringLiteral("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,external_batch) VALUES('x','1','s','2024-01-01','2024-01-01',0,'','%1')").arg(QString(251, QLatin1Char('b'))));
    QVERIFY2(error.contains(QStringLiteral("CHECK constraint failed")), qPrintable(error));
}

// Each row either puts one text into one of the eight fields or applies a numbered change from the
// switch in validation(). An empty expected text means that the draft must be accepted.
void ExternalInvoiceTest::validation_data()
{
    QTest::addColumn<int>("field"); // -1: only the change below
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("expected");
    const QString tooLong = QStringLiteral("Referencat e jashtme lejojnë deri në 250 shenja për fushë.");
    const QString control = QStringLiteral("Referencat nuk mund të përmbajnë shenja kontrolli.");
    const QString self = QStringLiteral("Referenca origjinale nuk mund të jetë identifikuesi i vetë faturës.");
    const QString issuer = QStringLiteral("NIPT i lëshuesit nuk përputhet me furnitorin ose kompaninë e shitjes.");
    for (int field = 0; field < 8; ++field) {
        const QByteArray f = QByteArray::number(field);
        // 251 blanks would be empty once trimmed, so the length limit has to be measured on the
        // raw text.
        QTest::newRow("field " + f + ": 251 blanks") << field << QString(251, QLatin1Char(' ')) << 0 << tooLong;
        QTest::newRow("field " + f + ": tab") << field << QStringLiteral("a\tb") << 0 << control;
        // The line feed at the end and the carriage return at the start are spots that trimming
        // would remove, so the control check also needs the untrimmed text. These rows fix the
        // order of the rules too: "a\tb" as issuer differs from the supplier, and as NSLF it has
        // no issuer, yet the control message must win.
        QTest::newRow("field " + f + ": line feed") << field << QStringLiteral("ab\n") << 0 << control;
        QTest::newRow("field " + f + ": carriage return") << field << QStringLiteral("\rab") << 0 << control;
    }
    // Field 3 is externalSource, which takes part in none of the issuer or self-reference rules,
    // so these rows test length and characters alone.
    QTest::newRow("250 characters pass") << 3 << QString(250, QLatin1Char('a')) << 0 << QString();
    QTest::newRow("no-break space passes") << 3 << QStringLiteral("a\u00a0b") << 0 << QString();
    // Control characters reach beyond those under U+0020: U+007F and U+0085 are refused, while the
    // no-break space U+00A0 is an ordinary character.
    QTest::newRow("delete is control") << 3 << QStringLiteral("a\u007f") << 0 << control;
    QTest::newRow("next line is control") << 3 << QStringLiteral("a\u0085") << 0 << control;
    QTest::newRow("NSLF with blank issuer") << -1 << QString() << 1 << nslfNeedsIssuer;
    QTest::newRow("original NSLF without issuer") << -1 << QString() << 2 << nslfNeedsIssuer;
    QTest::newRow("NIVF is its own original") << -1 << QString() << 3 << self;
    QTest::newRow("blank NIVF is no self-reference") << -1 << QString() << 4 << QString();
    QTest::newRow("NSLF is its own original") << -1 << QString() << 5 << self;
    QTest::newRow("purchase issuer differs from supplier") << -1 << QString() << 6 << issuer;
    QTest::newRow("purchase issuer differs in case only") << -1 << QString() << 7 << QString();
    QTest::newRow("purchase without NIPT skips the issuer") << -1 << QString() << 8 << QString();
    QTest::newRow("sale issuer differs from company") << -1 << QString() << 9 << issuer;
    QTest::newRow("sale without company tax id skips") << -1 << QString() << 10 << QString();
    QTest::newRow("sale issuer is the company") << -1 << QString() << 11 << QString();
    QTest::newRow("sale issuer is the customer") << -1 << QString() << 12 << issuer;
}

void ExternalInvoiceTest::validation()
{
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(int, change);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    // The store is declared after the temporary company and is therefore destroyed before it.
    InvoiceRepository store(company.path());
    InvoiceDraft d = draft(QStringLiteral("F-1"), QStringLiteral("K11111111A"), QDate(2024, 3, 1));
    // The index is the field number used by the data rows. The order matches the "external" array
    // of the duplicate snapshot, with the issuer first and the NIVF second.
    QString *const fields[] = {&d.externalIssuer, &d.externalNivf, &d.externalNslf,
                               &d.externalSource, &d.externalReference, &d.externalBatch,
                               &d.externalOriginalNivf, &d.externalOriginalNslf};
    if (field >= 0)
        *fields[field] = value;
    // Changes from 9 on are sales, where the issuer is compared with the company's own tax id
    // instead of the supplier's NIPT. Change 10 leaves the profile unsaved, so there is nothing to
    // compare with and any issuer passes.
    const bool sale = change >= 9;
    if (sale) {
        d.direction = InvoiceDirection::Sale;
        if (change != 10)
            store.saveCompanyProfile(CompanyProfile{QStringLiteral("Kompania"), QStringLiteral("M99999999M"), {}, {}, {}});
    }
    switch (change) {
    // The draft does have a NIPT here, but it must not stand in for the blank issuer.
    case 1: d.externalIssuer = QStringLiteral("   "); d.externalNslf = QStringLiteral("N1"); break;
    case 2: d.externalOriginalNslf = QStringLiteral("N0"); break;
    // Blanks are trimmed and case is folded before comparing, so "ABC" and " abc " are the same
    // reference.
    case 3: d.externalNivf = QStringLiteral("ABC"); d.externalOriginalNivf = QStringLiteral(" abc "); break;
    // Both values are empty after trimming and thus equal, but two absent references must not
    // count as a self-reference.
    case 4: d.externalNivf = QStringLiteral("  "); d.externalOriginalNivf = QString(); break;
    case 5:
        // The issuer has to be present and equal to the NIPT, or one of the issuer rules would
        // refuse the draft before the self-reference is reached.
        d.externalIssuer = QStringLiteral("K11111111A");
        d.externalNslf = QStringLiteral(" nslf-9");
        d.externalOriginalNslf = QStringLiteral("NSLF-9");
        break;
    case 6: d.externalIssuer = QStringLiteral("K22222222B"); break;
    case 7: d.externalIssuer = QStringLiteral(" k11111111a "); break;
    case 8: d.nipt.clear(); d.externalIssuer = QStringLiteral("K22222222B"); break;
    case 9: d.externalIssuer = QStringLiteral("K11111111B"); break;
    case 10: d.externalIssuer = QStringLiteral("K1"); break;
    case 11: d.externalIssuer = QStringLiteral(" m99999999m "); break;
    // On a sale the NIPT belongs to the customer, so an issuer equal to it is still wrong: the
    // seller is M99999999M.
    case 12: d.externalIssuer = d.nipt; break;
    }
    const InvoiceDraft before = d;
    QCOMPARE(message([&] { store.validateExternalInvoice(d); }), expected);
    // The duplicate check validates first, with the same outcome.
    QCOMPARE(message([&] { store.checkInvoiceDuplicates(d); }), expected);
    // Normalising is for comparison only. A row such as " k11111111a " would show a check that
    // trimmed the caller's draft in place.
    QCOMPARE(d.externalIssuer, before.externalIssuer);
}

// The five values are written as ready SQL literals. The insert pastes the string in whole and the
// update splits it at commas, so no value may contain a comma.
void ExternalInvoiceTest::triggersRefuseInconsistentReferences_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("columns"); // issuer, nivf, nslf, original nivf, original nslf
    QTest::addColumn<QString>("expected");
    const QString self = QStringLiteral("Fatura nuk mund t’i referohet vetes si origjinale.");
    // An SQLite trigger fires for one kind of statement, so every rule is tried once through
    // INSERT and once through UPDATE.
    for (const bool update : {false, true}) {
        const QByteArray op = update ? "update: " : "insert: ";
        QTest::newRow(op + "NSLF with blank issuer") << update << "'  ','','N1','',''" << nslfNeedsIssuer;
        QTest::newRow(op + "original NSLF without issuer") << update << "'','','','','N0'" << nslfNeedsIssuer;
        QTest::newRow(op + "NIVF is its own original") << update << "'','ABC','',' abc',''" << self;
        QTest::newRow(op + "NSLF is its own original") << update << "'K1','','N1','',' n1 '" << self;
        QTest::newRow(op + "blank NIVF and original") << update << "'','  ','','',''" << QString();
        QTest::newRow(op + "consistent references") << update << "'K1','A','N1','B','N0'" << QString();
    }
}

void ExternalInvoiceTest::triggersRefuseInconsistentReferences()
{
    QFETCH(bool, update);
    QFETCH(QString, columns);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    const QString insert = QStringLiteral("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,external_issuer,external_nivf,external_nslf,external_original_nivf,external_original_nslf) VALUES('t','T','S','2024-01-01','2024-01-01',0,'',%1)");
    QString error;
    if (update) {
        // The update needs a row to act on, and this one has all references blank, which the
        // triggers accept. The UPDATE below has no WHERE because this is the only row.
        QVERIFY(company.exec(insert.arg("'','','','',''")).isEmpty());
        const QStringList values = columns.split(QLatin1Char(','));
        error = company.exec(QStringLiteral("UPDATE invoices SET external_issuer=%1,external_nivf=%2,external_nslf=%3,external_original_nivf=%4,external_original_nslf=%5")
                                 .arg(values[0], values[1], values[2], values[3], values[4]));
    } else {
        error = company.exec(insert.arg(columns));
    }
    // The database error may carry more than the trigger's own message, hence a comparison of the
    // beginning only.
    if (expected.isEmpty())
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else
        QVERIFY2(error.startsWith(expected), qPrintable(error));
}

// Number, supplier and date are the same in all rows, so only the references can collide. The
// error text names the index that refused the row, which shows which rule was hit.
void ExternalInvoiceTest::uniqueIndexesFoldCaseAndBlanks()
{
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    const QString insert = QStringLiteral("INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,external_issuer,external_nivf,external_nslf) VALUES('%1','T','S','2024-01-01','2024-01-01',0,'',%2)");
    QVERIFY(company.exec(insert.arg("a", "'K1','NIVF-1','NSLF-1'")).isEmpty());
    QString error = company.exec(insert.arg("b", "'','  nivf-1 ',''"));
    QVERIFY2(error.contains(QStringLiteral("invoice_external_nivf")), qPrintable(error));
    // Both parts are folded: ' k1' with ' nslf-1' equals row a's K1 with NSLF-1. Row d, with the
    // same NSLF under K2, shows that the key is the pair and not the NSLF alone.
    error = company.exec(insert.arg("c", "' k1','',' nslf-1'"));
    QVERIFY2(error.contains(QStringLiteral("invoice_external_nslf")), qPrintable(error));
    // The same NSLF under another issuer, and any number of blank references, are fine.
    QVERIFY(company.exec(insert.arg("d", "'K2','','NSLF-1'")).isEmpty());
    QVERIFY(company.exec(insert.arg("e", "'','',''")).isEmpty());
    QVERIFY(company.exec(insert.arg("f", "'',' ',''")).isEmpty());
}

// The second draft repeats the first, so saving it with a reason leaves a row in the review table.
// That row is needed: an UPDATE or DELETE that touches no row would end without an error and prove
// nothing.
void ExternalInvoiceTest::reviewHistoryIsAppendOnly()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft first = draft(QStringLiteral("F-1"), QStringLiteral("K1"), QDate(2024, 3, 1));
    store.save(first, {});
    InvoiceDraft second = draft(QStringLiteral("F-1"), QStringLiteral("K1"), QDate(2024, 3, 1));
    keep(store, second);
    const QString refused = QStringLiteral("Historia e shqyrtimit të dublikatave nuk ndryshohet.");
    QString error = company.exec("UPDATE invoice_duplicate_reviews SET reason='tjetër'");
    QVERIFY2(error.startsWith(refused), qPrintable(error));
    error = company.exec("DELETE FROM invoice_duplicate_reviews");
    QVERIFY2(error.startsWith(refused), qPrintable(error));

    // The table accepts '{}' as a snapshot. What a snapshot must contain is judged by
    // verifyExternalInvoiceData, as the verification test shows.
    const QString insert = QStringLiteral("INSERT INTO invoice_duplicate_reviews(invoice_id,invoice_revision,signature,reason,snapshot) VALUES(%1,%2,%3,%4,'{}')");
    const QString id = quoted(first.id);
    const QString signature = quoted(QString(64, QLatin1Char('a')));
    QVERIFY(company.exec(insert.arg(id, "1", signature, "'arsye'")).isEmpty());
    // Each statement breaks one rule: revision 0, a signature of 63 characters, a reason of
    // blanks. They use the letter b so that none can clash with the row of a's just stored.
    for (const QString &bad : {insert.arg(id, "0", quoted(QString(64, QLatin1Char('b'))), "'arsye'"),
                               insert.arg(id, "1", quoted(QString(63, QLatin1Char('b'))), "'arsye'"),
                               insert.arg(id, "1", quoted(QString(64, QLatin1Char('b'))), "'   '")}) {
        error = company.exec(bad);
        QVERIFY2(error.contains(QStringLiteral("constraint failed")), qPrintable(bad + " -> " + error));
    }
    // A second review of the same invoice and signature would replace the stored one.
    error = company.exec(insert.arg(id, "1", signature, "'tjetër'"));
    // The append-only message is expected here rather than "constraint failed".
    QVERIFY2(error.startsWith(refused), qPrintable(error));
}

void ExternalInvoiceTest::candidates_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QStringList>("expected"); // id|reason|blocking
    // These are joined to an id to give the full expected text. The last part is the blocking
    // flag: a match on NIVF or on NSLF with issuer blocks, while a match on party, number, date
    // and total does not.
    const QString nivf = QStringLiteral("|NIVF i regjistruar|1");
    const QString nslf = QStringLiteral("|NSLF dhe lëshues i regjistruar|1");
    const QString same = QStringLiteral("|Palë, numër, datë dhe total i njëjtë|0");
    QTest::newRow("nothing in common") << 0 << QStringList();
    QTest::newRow("NIVF in other case and blanks") << 1 << QStringList{"s1" + nivf};
    QTest::newRow("NSLF under the same issuer") << 2 << QStringList{"s1" + nslf};
    QTest::newRow("NSLF under another issuer") << 3 << QStringList();
    // An invoice matching by several rules appears once, with the reason of the first rule that
    // applies; NIVF comes before NSLF.
    QTest::newRow("NIVF and NSLF listed once") << 4 << QStringList{"s1" + nivf};
    QTest::newRow("stored purchase compared by its issuer") << 5 << QStringList{"s1" + same};
    QTest::newRow("stored purchase compared by its NIPT") << 6 << QStringList{"s2" + same};
    QTest::newRow("no party tax id, no identity rule") << 7 << QStringList();
    QTest::newRow("sale is not compared with purchases") << 8 << QStringList();
    QTest::newRow("sale compared with sales by customer NIPT") << 9 << QStringList{"s3" + same};
    QTest::newRow("other date") << 10 << QStringList();
    QTest::newRow("other total") << 11 << QStringList();
    QTest::newRow("purchase compared by its own issuer") << 12 << QStringList{"s2" + same};
    QTest::newRow("a saved invoice never lists itself") << 13 << QStringList();
}

void ExternalInvoiceTest::candidates()
{
    QFETCH(int, change);
    QFETCH(QStringList, expected);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QDate day(2024, 5, 2);
    // s1 has only an issuer and s2 only a NIPT, so the rows can tell which of the two identifies
    // the party of a stored purchase. s3 is a sale, for the comparison within one direction.
    InvoiceDraft s1 = draft(QStringLiteral("F-100"), QString(), day);
    s1.externalIssuer = QStringLiteral("K11111111A");
    s1.externalNivf = QStringLiteral("NIVF-ABC");
    s1.externalNslf = QStringLiteral("NSLF-1");
    InvoiceDraft s2 = draft(QStringLiteral("F-200"), QStringLiteral("K22222222B"), day);
    InvoiceDraft s3 = draft(QStringLiteral("S-1"), QStringLiteral("L33333333C"), day);
    s3.direction = InvoiceDirection::Sale;
    keep(store, s1, QStringLiteral("s1"));
    keep(store, s2, QStringLiteral("s2"));
    keep(store, s3, QStringLiteral("s3"));

    // The starting probe shares no number, NIPT, date or total with the stored invoices, so each
    // match comes from the change applied below.
    InvoiceDraft probe = draft(QStringLiteral("X-1"), QStringLiteral("K99999999Z"), QDate(2024, 6, 1), 20000);
    // Brings date and total into line with the stored invoices, leaving number and NIPT to decide.
    // It overwrites date and lines, so changes 10 and 11 must alter those after calling it.
    auto identity = [&](const QString &number, const QString &nipt) {
        probe.number = number;
        probe.nipt = nipt;
        probe.date = probe.dueDate = day;
        probe.lines = {line(10000)};
    };
    switch (change) {
    case 1: probe.externalNivf = QStringLiteral(" nivf-abc "); break;
    case 2:
        // The NIPT has to follow the issuer, or validation would throw before any candidate is
        // looked up.
        probe.nipt = QStringLiteral("k11111111a");
        probe.externalIssuer = QStringLiteral("K11111111A ");
        probe.externalNslf = QStringLiteral("nslf-1");
        break;
    case 3:
        // The issuer is K99999999Z here, so the stored NSLF-1 under K11111111A is a different
        // reference.
        probe.externalIssuer = probe.nipt;
        probe.externalNslf = QStringLiteral("NSLF-1");
        break;
    case 4:
        probe.nipt = probe.externalIssuer = QStringLiteral("K11111111A");
        probe.externalNivf = QStringLiteral("NIVF-ABC");
        probe.externalNslf = QStringLiteral("NSLF-1");
        break;
    case 5: identity(QStringLiteral(" f-100 "), QStringLiteral("K11111111A")); break;
    case 6: identity(QStringLiteral("F-200"), QStringLiteral(" k22222222b ")); break;
    // Number, date and total equal those of s2, but without a NIPT or issuer there is no party to
    // compare and the identity rule is left out.
    case 7: identity(QStringLiteral("F-200"), QString()); break;
    case 8: identity(QStringLiteral("F-200"), QStringLiteral("K22222222B")); probe.direction = InvoiceDirection::Sale; break;
    case 9: identity(QStringLiteral("s-1"), QStringLiteral("L33333333C")); probe.direction = InvoiceDirection::Sale; break;
    case 10: identity(QStringLiteral("F-200"), QStringLiteral("K22222222B")); probe.date = probe.dueDate = day.addDays(1); break;
    case 11: identity(QStringLiteral("F-200"), QStringLiteral("K22222222B")); probe.lines = {line(10001)}; break;
    case 12: identity(QStringLiteral("F-200"), QString()); probe.externalIssuer = QStringLiteral("K22222222B"); break;
    // The loaded invoice carries the very NIVF and NSLF stored under s1, so only leaving out its
    // own id keeps the list empty.
    case 13: probe = store.load(QStringLiteral("s1")); break;
    }
    QStringList found;
    for (const InvoiceDuplicateCandidate &c : store.checkInvoiceDuplicates(probe).candidates)
        found << c.id + QLatin1Char('|') + c.reason + QLatin1Char('|') + QString::number(c.blocking);
    QCOMPARE(found, expected);
}

void ExternalInvoiceTest::candidatesAreOrderedByRuleThenId()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    const QDate day(2024, 5, 2);
    InvoiceDraft a = draft(QStringLiteral("F-1"), QStringLiteral("K1"), day);
    InvoiceDraft b = draft(QStringLiteral("B"), QString(), day);
    b.externalIssuer = QStringLiteral("K1");
    b.externalNslf = QStringLiteral("L-B");
    InvoiceDraft c = draft(QStringLiteral("F-1"), QStringLiteral("K1"), day);
    c.externalNivf = QStringLiteral("N-C");
    InvoiceDraft d = draft(QStringLiteral(" f-1"), QStringLiteral("k1"), day);
    // Saved in the order d, c, b, a so that neither the order of insertion nor its reverse gives
    // the expected list.
    keep(store, d, QStringLiteral("d"));
    keep(store, c, QStringLiteral("c"));
    keep(store, b, QStringLiteral("b"));
    keep(store, a, QStringLiteral("a"));

    InvoiceDraft probe = draft(QStringLiteral("F-1"), QStringLiteral("K1"), day);
    probe.externalIssuer = QStringLiteral("K1");
    probe.externalNivf = QStringLiteral("n-c");
    probe.externalNslf = QStringLiteral("l-b");
    const InvoiceDuplicateCheck check = store.checkInvoiceDuplicates(probe);
    QStringList order;
    for (const InvoiceDuplicateCandidate &candidate : check.candidates)
        order << candidate.id;
    // c matches by NIVF and by identity, and is listed once.
    QCOMPARE(order, QStringList({"c", "b", "a", "d"}));
    const InvoiceDuplicateCandidate &first = check.candidates.front();
    QCOMPARE(first.number, QStringLiteral("F-1"));
    QCOMPARE(first.party, QStringLiteral("Alfa shpk"));
    QCOMPARE(first.status, QStringLiteral("draft"));
    QCOMPARE(first.date, day);
    QCOMPARE(first.total, qint64(10000));
    QCOMPARE(check.candidates[3].number, QStringLiteral("f-1")); // stored trimmed
}

// The exact text matters because the signature is its hash: a changed key order, an added blank or
// a renamed member would give new signatures for unchanged invoices. Keys are in alphabetical
// order, the total is written as a string, and texts are trimmed, as " F-1 " becomes "F-1".
void ExternalInvoiceTest::snapshotIsCompactSortedJson()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft probe = draft(QStringLiteral(" F-1 "), QStringLiteral("K11111111A"), QDate(2024, 3, 1));
    probe.externalNivf = QStringLiteral(" N-1");
    InvoiceDuplicateCheck check = store.checkInvoiceDuplicates(probe);
    QVERIFY(check.candidates.empty());
    QVERIFY(!check.reviewed);
    QCOMPARE(check.snapshot, QStringLiteral(R"({"candidates":[],"date":"2024-03-01","direction":"purchase","external":["","N-1","","","","","",""],"number":"F-1","party":"Alfa shpk","party_tax_id":"K11111111A","total":"10000"})"));
    // A fixed digest catches a change in either the text or the hashing, which comparing the two
    // computed values with each other could miss.
    QCOMPARE(check.signature, QStringLiteral("a32978f3afe815d6afa1adb165280ce741db6edadd73b19e7e7497f655962a2d"));

    InvoiceDraft stored = draft(QStringLiteral("F-1"), QStringLiteral("K11111111A"), QDate(2024, 3, 1));
    // The candidate's id is part of the snapshot, so it must be a fixed one for the text and
    // digest below to be repeatable.
    stored.id = QStringLiteral("inv-a");
    store.save(stored, {});
    probe.externalNivf.clear();
    check = store.checkInvoiceDuplicates(probe);
    QCOMPARE(check.snapshot, QStringLiteral(R"({"candidates":[{"date":"2024-03-01","id":"inv-a","issuer":"","nivf":"","nslf":"","number":"F-1","party":"Alfa shpk","reason":"Palë, numër, datë dhe total i njëjtë","status":"draft","total":"10000"}],"date":"2024-03-01","direction":"purchase","external":["","","","","","","",""],"number":"F-1","party":"Alfa shpk","party_tax_id":"K11111111A","total":"10000"})"));
    QCOMPARE(check.signature, QStringLiteral("8db3a24e2653142c8efe3e5343ad8efe20b8fb0fe49604b2d9d1a0e7c1acf1b1"));
}

// Rows with false are details a reviewer's decision does not depend on; altering them must leave a
// signature valid. Rows 10 to 12 change the stored candidate and not the probe, so that an earlier
// decision no longer fits once the candidate's state differs.
void ExternalInvoiceTest::signatureCovers_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("changes");
    QTest::newRow("notes") << 0 << false;
    QTest::newRow("due date") << 1 << false;
    QTest::newRow("payment text") << 2 << false;
    QTest::newRow("line description, same total") << 3 << false;
    QTest::newRow("address") << 4 << false;
    QTest::newRow("number") << 5 << true;
    QTest::newRow("party name") << 6 << true;
    // Changes of number, date or total alter the probe's own part and also lose the candidate. A
    // changed party name alters the text alone, since matching goes by tax id.
    QTest::newRow("date") << 7 << true;
    QTest::newRow("total") << 8 << true;
    QTest::newRow("a reference") << 9 << true;
    QTest::newRow("candidate posted") << 10 << true;
    QTest::newRow("candidate's stored party") << 11 << true;
    QTest::newRow("candidate reversed after posting") << 12 << true;
}

void ExternalInvoiceTest::signatureCovers()
{
    QFETCH(int, change);
    QFETCH(bool, changes);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft stored = draft(QStringLiteral("F-1"), QStringLiteral("K1"), QDate(2024, 3, 1));
    store.save(stored, {});
    InvoiceDraft probe = draft(QStringLiteral("F-1"), QStringLiteral("K1"), QDate(2024, 3, 1));
    const InvoiceDuplicateCheck before = store.checkInvoiceDuplicates(probe);
    QCOMPARE(before.candidates.size(), std::size_t(1));
    // Raw SQL for a balanced entry, 10000 debit on 6000 against 10000 credit on 2100, sealed after
    // both lines are in. It moves the invoice's status from draft to posted.
    const QString post = QStringLiteral(
        "INSERT INTO journal_entries(id,invoice_id,date,description,kind) VALUES('p',%1,'2024-03-01','x','purchase');"
        "INSERT INTO journal_lines(entry_id,position,account,debit,credit) VALUES('p',0,'6000',10000,0),('p',1,'2100',0,10000);"
        "UPDATE journal_entries SET sealed=1 WHERE id='p'").arg(quoted(stored.id));
    // Mirrors entry p with debit and credit swapped and refers to it through reversal_of, so it
    // has to run after the posting script.
    const QString reverse = QStringLiteral(
        "INSERT INTO journal_entries(id,invoice_id,date,description,kind,reversal_of) VALUES('r',%1,'2024-03-01','x','reversal','p');"
        "INSERT INTO journal_lines(entry_id,position,account,debit,credit) VALUES('r',0,'6000',0,10000),('r',1,'2100',10000,0);"
        "UPDATE journal_entries SET sealed=1 WHERE id='r'").arg(quoted(stored.id));
    // Runs one statement per call by splitting at semicolons, so no value in a script may contain
    // one, and the scripts end without one to avoid an empty statement. QVERIFY2 returns from the
    // lambda only: a failure is recorded, but the test goes on.
    auto rawAll = [&](const QString &script) {
        for (const QString &sql : script.split(QLatin1Char(';'))) {
            const QString error = company.exec(sql);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    };
    switch (change) {
    case 0: probe.notes = QStringLiteral("shënim"); break;
    case 1: probe.dueDate = probe.date.addDays(30); break;
    case 2: probe.payment = QStringLiteral("bankë"); break;
    case 3: probe.lines = {line(10000, "tjetër përshkrim")}; break;
    case 4: probe.address = QStringLiteral("Durrës"); break;
    case 5: probe.number = QStringLiteral("F-2"); break;
    case 6: probe.supplier = QStringLiteral("Beta"); break;
    case 7: probe.date = probe.dueDate = QDate(2024, 3, 2); break;
    case 8: probe.lines = {line(10001)}; break;
    case 9: probe.externalSource = QStringLiteral("SelfCare"); break;
    case 10: rawAll(post); break;
    case 11: QVERIFY(company.exec("UPDATE invoices SET supplier='Alfa e re'").isEmpty()); break;
    case 12: rawAll(post); rawAll(reverse); break;
    }
    const InvoiceDuplicateCheck after = store.checkInvoiceDuplicates(probe);
    QCOMPARE(after.signature != before.signature, changes);
    // Holds for every row: the signature is the SHA-256 of the snapshot text, the relation that
    // verification later relies on.
    QCOMPARE(after.signature, sha256(after.snapshot));
    if (change == 10 || change == 12)
        QCOMPARE(after.candidates.front().status,
                 change == 10 ? QStringLiteral("posted") : QStringLiteral("reversed"));
}

void ExternalInvoiceTest::verification_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty company file passes") << 0 << QString();
    QTest::newRow("references and a stored review pass") << 1 << QString();
    QTest::newRow("reference of 251 characters") << 2 << QStringLiteral("Referencat e jashtme janë të dëmtuara.");
    QTest::newRow("reference with a line feed") << 3 << QStringLiteral("Referencat e jashtme përmbajnë shenja të pavlefshme.");
    QTest::newRow("empty candidates array") << 4 << integrity;
    QTest::newRow("snapshot is a JSON array") << 5 << integrity;
    QTest::newRow("candidates member missing") << 6 << integrity;
    QTest::newRow("signature in upper case") << 7 << integrity;
    QTest::newRow("snapshot changed by one blank") << 8 << integrity;
    QTest::newRow("signature of another snapshot") << 9 << integrity;
    QTest::newRow("snapshot that is not JSON") << 10 << integrity;
}

void ExternalInvoiceTest::verification()
{
    QFETCH(int, change);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The first invoice carries references and the second is a copy without them, kept as
    // distinct, so the company has one stored review. Change 1 has no case in the switch: this
    // data must pass as it stands.
    if (change > 0) {
        InvoiceDraft first = draft(QStringLiteral("F-1"), QStringLiteral("K1"), QDate(2024, 3, 1));
        first.externalIssuer = QStringLiteral("K1");
        first.externalNivf = QStringLiteral("NIVF-1");
        first.externalNslf = QStringLiteral("NSLF-1");
        store.save(first, {});
        InvoiceDraft second = draft(QStringLiteral("F-1"), QStringLiteral("K1"), QDate(2024, 3, 1));
        keep(store, second);
    }
    // Adds a review to the second invoice, found by its blank NIVF. The callers pass a signature
    // that truly hashes the snapshot, so only the form of the snapshot can cause the failure.
    auto review = [&](const QString &snapshot, const QString &signature) {
        const QString error = company.exec(QStringLiteral("INSERT INTO invoice_duplicate_reviews(invoice_id,invoice_revision,signature,reason,snapshot) SELECT id,1,%1,'arsye',%2 FROM invoices WHERE number='F-1' AND external_nivf=''")
                                               .arg(quoted(signature), quoted(snapshot)));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    };
    // The append-only trigger would refuse the UPDATE, so it is dropped first; that leaves the
    // verification as the only thing to notice the change.
    auto tamper = [&](const QString &sql) {
        QVERIFY(company.exec("DROP TRIGGER duplicate_reviews_UPDATE").isEmpty());
        QVERIFY(company.exec(sql).isEmpty());
    };
    switch (change) {
    case 2:
        // With check constraints ignored on this connection, the database takes the 251 characters
        // that its length check would refuse.
        QVERIFY(company.exec("PRAGMA ignore_check_constraints=ON").isEmpty());
        QVERIFY(company.exec(QStringLiteral("UPDATE invoices SET external_batch='%1'").arg(QString(251, QLatin1Char('b')))).isEmpty());
        break;
    // char(97,10) is "a" followed by a line feed. The table accepts it in a raw write, so the
    // control characters have to be found by the verification.
    case 3: QVERIFY(company.exec("UPDATE invoices SET external_reference=char(97,10)").isEmpty()); break;
    case 4: review(R"({"candidates":[]})", sha256(R"({"candidates":[]})")); break;
    case 5: review(R"([{"candidates":[1]}])", sha256(R"([{"candidates":[1]}])")); break;
    case 6: review(R"({"other":[1]})", sha256(R"({"other":[1]})")); break;
    // The digits keep their value and only their case changes, so a comparison that ignored case
    // would let this pass.
    case 7: tamper("UPDATE invoice_duplicate_reviews SET signature=upper(signature)"); break;
    // The snapshot stays valid JSON with the same content, but one added blank changes its hash.
    // This shows that the stored bytes are hashed, not a rewritten form of the JSON.
    case 8: tamper("UPDATE invoice_duplicate_reviews SET snapshot=replace(snapshot,'{\"candidates\"','{ \"candidates\"')"); break;
    // A well-formed signature of 64 lower-case digits that belongs to the text {}, so only hashing
    // the stored snapshot again can reveal it.
    case 9: tamper(QStringLiteral("UPDATE invoice_duplicate_reviews SET signature='%1'").arg(sha256("{}"))); break;
    case 10: review("{\"candidates\":[1]", sha256("{\"candidates\":[1]")); break;
    }
    // The verification reads through the raw connection and reports by throwing; message() turns
    // that into the text to compare.
    QCOMPARE(message([&] { verifyExternalInvoiceData(company.raw()); }), expected);
}

VELTORA_TEST(ExternalInvoiceTest)
#include "external_invoice_test.moc"
