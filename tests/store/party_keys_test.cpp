// The party key every invoice carries: what a save stores, what the guard does with another
// tool's writes, and what an older file gets at its opening.
#include "store/invoice_repository.h"
#include "store/reports.h"
#include "support/outcome.h"
#include "support/posting_fixture.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTest>

using testsupport::outcome;
using testsupport::scalarText;

namespace {

// The guard's refusal. The data table also uses it as an expected value, which works because a key
// starts with "name:" or "nipt:" or is empty.
const QString refused = QStringLiteral("Çelësi i palës nuk përputhet me NIPT-in ose emrin e faturës.");

// A null key, the default, leaves the party_key column out of the statement, as a tool that does
// not know the column would. A given key adds both the column and its value. The texts are not
// escaped, so they must not contain an apostrophe.
QString rawInvoice(const QString &id, const QString &supplier, const QString &nipt, const QString &key = QString())
{
    return QStringLiteral("INSERT INTO invoices(id,number,supplier,nipt,date,due_date,total,updated_at%1) "
                          "VALUES('%2','N','%3','%4','2024-01-01','2024-01-01',0,''%5)")
        .arg(key.isNull() ? QString() : QStringLiteral(",party_key"), id, supplier, nipt,
             key.isNull() ? QString() : QStringLiteral(",'%1'").arg(key));
}

QString keyOf(testsupport::TempCompany &company, const QString &id)
{
    return scalarText(company.raw(), QStringLiteral("SELECT party_key FROM invoices WHERE id='%1'").arg(id));
}

// Hashing the whole file shows whether an opening wrote anything, without having to know where. A
// file that cannot be opened gives an empty array.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

// The triggers on the invoices, in the order the file made them.
QStringList invoiceTriggers(const QSqlDatabase &db)
{
    QStringList out;
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT name,sql FROM sqlite_schema WHERE type='trigger' AND tbl_name='invoices' "
                              "ORDER BY rowid"));
    // The name goes together with the full SQL, so a trigger put back with another body shows up
    // just like one that is missing or out of order.
    while (query.next())
        out << query.value(0).toString() + u' ' + query.value(1).toString();
    return out;
}

} // namespace

// Where a test opens a repository in a block of its own, the block's end closes it. The guards
// then act from the file alone, and a later block runs the work of opening again.
class PartyKeysTest : public QObject {
    Q_OBJECT
private slots:
    void saveStoresTheKey_data();
    void saveStoresTheKey();
    void guardKeepsTheKeyRight_data();
    void guardKeepsTheKeyRight();
    void guardBlanksAreQtWhiteSpace();
    void olderFileGetsItsKeysAtOpening();
    void keysWorkedOutAgainAfterGuardsWereOff_data();
    void keysWorkedOutAgainAfterGuardsWereOff();
};

void PartyKeysTest::saveStoresTheKey_data()
{
    QTest::addColumn<QString>("supplier");
    QTest::addColumn<QString>("nipt");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("stored"); // else left unknown, as SQL cannot work it out
    QTest::newRow("a name") << "Alfa sh.p.k." << "" << "name:alfa sh.p.k." << true;
    // The outer blanks go, the run of tabs and blanks inside becomes one blank, and the letters
    // become lower case.
    QTest::newRow("case, blanks and tabs") << "  ALFA\t\t sh.P.K. " << "" << "name:alfa sh.p.k." << true;
    // SQLite's own lower() changes ASCII letters only, yet Ë and Ç are covered here; Ü in the next
    // row is not, so that key stays empty.
    QTest::newRow("the Albanian letters") << "ËLSA Çela" << "" << "name:ëlsa çela" << true;
    QTest::newRow("letters beyond them") << "MÜLLER Straße" << "" << "name:müller straße" << false;
    // partyKey() takes the no-break space for white space and turns it into a plain blank. SQL
    // does not follow, so no key is stored.
    QTest::newRow("a no-break space") << QStringLiteral("Alfa\u00a0Beta") << "" << "name:alfa beta" << false;
    // This row and the next bracket what SQL can shorten: a run of 64 blanks still becomes one, a
    // run of 70 no longer does, though partyKey() handles both.
    QTest::newRow("a run of 64 blanks") << "Alfa" + QString(64, u' ') + "Beta" << "" << "name:alfa beta" << true;
    QTest::newRow("a run of 70 blanks") << "Alfa" + QString(70, u' ') + "Beta" << "" << "name:alfa beta" << false;
    // The NIPT takes precedence over the name. The ü, which would leave a name key empty,
    // therefore does not matter.
    QTest::newRow("a NIPT") << "Müller" << " k12345678a " << "nipt:K12345678A" << true;
    // Here Ë is beyond SQL, although it is covered in names: the NIPT is upper-cased, and that is
    // worked out for ASCII alone.
    QTest::newRow("a NIPT beyond ASCII") << "Alfa" << "kë1" << "nipt:KË1" << false;
    // A NIPT of white space counts as none, so the key falls back to the name.
    QTest::newRow("a NIPT of blanks") << "Alfa" << " \t " << "name:alfa" << true;
}

// Whatever the name and NIPT, a save stores the reports' key or, where SQL could not check
// it, none; a save with another name or NIPT stores the new one.
void PartyKeysTest::saveStoresTheKey()
{
    QFETCH(QString, supplier);
    QFETCH(QString, nipt);
    QFETCH(QString, key);
    QFETCH(bool, stored);
    // The reports' function is checked by itself first, so a failure here is not mistaken for one
    // in what the save stores.
    QCOMPARE(partyKey(nipt, supplier), key);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Saved under another name first, so the second save has a key to replace. Where SQL cannot
    // follow, the old "name:tjetër" must give way to an empty key and not stay behind.
    InvoiceDraft draft = testsupport::savedInvoice(store, InvoiceDirection::Purchase, QStringLiteral("B-1"), "Tjetër",
                                                   QString(), QDate(2024, 1, 1), {testsupport::invoiceLine(1000, 100, 0)});
    QCOMPARE(keyOf(company, draft.id), QStringLiteral("name:tjetër"));
    draft.supplier = supplier;
    draft.nipt = nipt;
    QCOMPARE(outcome([&] { store.save(draft, {}); }), QStringLiteral("ok"));
    QCOMPARE(keyOf(company, draft.id), stored ? key : QString(""));
}

void PartyKeysTest::guardKeepsTheKeyRight_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("expected"); // the key of invoice 'x' after them, or the refusal
    QTest::newRow("a key left out is worked out") << QStringList{rawInvoice("x", "ALFA  Sh.p.k.", "")}
                                                  << "name:alfa sh.p.k.";
    QTest::newRow("with the Albanian letters") << QStringList{rawInvoice("x", "Ëlsa\tÇELA", "")} << "name:ëlsa çela";
    QTest::newRow("of a NIPT") << QStringList{rawInvoice("x", "Alfa", " k1 ")} << "nipt:K1";
    // Agreeing with the key SQL works out, it is accepted as given.
    QTest::newRow("a key given that agrees") << QStringList{rawInvoice("x", "Alfa", "", "name:alfa")} << "name:alfa";
    QTest::newRow("left out where SQL cannot work it out") << QStringList{rawInvoice("x", "Müller", "")} << "";
    // Even the right key is dropped here, because SQL cannot confirm it. An empty key means
    // unknown, which is preferred to one nobody has checked.
    QTest::newRow("given where SQL cannot check it") << QStringList{rawInvoice("x", "Müller", "", "name:müller")}
                                                     << "";
    // Not refused either: a refusal needs a key that SQL can prove wrong.
    QTest::newRow("a wrong one where SQL cannot check it")
        << QStringList{rawInvoice("x", "Müller", "", "name:beta")} << "";
    QTest::newRow("a key given that disagrees") << QStringList{rawInvoice("x", "Alfa", "", "name:beta")} << refused;
    // The comparison is exact: "name:Alfa" is not "name:alfa".
    QTest::newRow("one of the wrong case") << QStringList{rawInvoice("x", "Alfa", "", "name:Alfa")} << refused;
    // The name is beyond SQL but the NIPT is not. The key must be "nipt:K1", so this one is
    // provably wrong.
    QTest::newRow("a name key for a NIPT") << QStringList{rawInvoice("x", "Müller", "k1", "name:müller")} << refused;
    QTest::newRow("a name changed alone is followed")
        << QStringList{rawInvoice("x", "Alfa", ""), "UPDATE invoices SET supplier='Beta' WHERE id='x'"}
        << "name:beta";
    QTest::newRow("a NIPT added alone is followed")
        << QStringList{rawInvoice("x", "Alfa", ""), "UPDATE invoices SET nipt='l2' WHERE id='x'"} << "nipt:L2";
    // The old "name:alfa" must not survive under the new name, so it is emptied.
    QTest::newRow("a name changed alone where SQL cannot follow")
        << QStringList{rawInvoice("x", "Alfa", ""), "UPDATE invoices SET supplier='Müller' WHERE id='x'"} << "";
    QTest::newRow("and back where it can")
        << QStringList{rawInvoice("x", "Müller", ""), "UPDATE invoices SET supplier='Alfa' WHERE id='x'"}
        << "name:alfa";
    QTest::newRow("a name and its key changed together")
        << QStringList{rawInvoice("x", "Alfa", ""),
                       "UPDATE invoices SET supplier='Beta',party_key='name:beta' WHERE id='x'"}
        << "name:beta";
    // The key given equals the one stored, so by value only the name has changed, and the key
    // follows it as if it had not been mentioned.
    QTest::newRow("a name changed with its old key given")
        << QStringList{rawInvoice("x", "Alfa", ""),
                       "UPDATE invoices SET supplier='Beta',party_key='name:alfa' WHERE id='x'"}
        << "name:beta";
    // With name and NIPT unchanged the key can only be "name:alfa", so another one is refused.
    QTest::newRow("a key changed alone")
        << QStringList{rawInvoice("x", "Alfa", ""), "UPDATE invoices SET party_key='name:beta' WHERE id='x'"}
        << refused;
    // An empty key is taken as left out, not as wrong.
    QTest::newRow("a key wiped is worked out again")
        << QStringList{rawInvoice("x", "Alfa", ""), "UPDATE invoices SET party_key='' WHERE id='x'"} << "name:alfa";
    QTest::newRow("a key set where SQL cannot check it")
        << QStringList{rawInvoice("x", "Müller", ""), "UPDATE invoices SET party_key='name:beta' WHERE id='x'"}
        << "";
    // The same id makes SQLite delete the old row and insert the new one. The key given fitted the
    // old name, but for "Müller" SQL cannot check it, so it is emptied.
    QTest::newRow("a row replaced")
        << QStringList{rawInvoice("x", "Alfa", ""),
                       QString(rawInvoice("x", "Müller", "", "name:alfa")).replace("INSERT", "INSERT OR REPLACE")}
        << "";
}

// Another tool's write leaves the key SQL works out, else none; a key SQL sees is wrong is
// refused.
void PartyKeysTest::guardKeepsTheKeyRight()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, expected);
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    // The repository above is closed by now, so what answers these statements is the triggers kept
    // in the file.
    for (const QString &statement : statements) {
        const QString error = company.exec(statement);
        // A refusal ends the row and must be the expected result. If a refusal was expected and
        // none came, the comparison after the loop fails instead, as the key read there cannot
        // equal the message.
        if (!error.isEmpty()) {
            // Compared by its beginning, because more text may follow the trigger's message in the
            // error.
            QVERIFY2(error.startsWith(refused), qPrintable(error));
            QCOMPARE(refused, expected);
            return;
        }
    }
    QCOMPARE(keyOf(company, QStringLiteral("x")), expected);
}

// What the guard trims off a NIPT is what QString::trimmed() takes for white space.
void PartyKeysTest::guardBlanksAreQtWhiteSpace()
{
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    // SQLite keeps a trigger's text as it was written, so the list of trimmed characters can be
    // read from the file itself.
    const QString guard = scalarText(
        company.raw(), QStringLiteral("SELECT sql FROM sqlite_schema WHERE name='invoice_party_key_INSERT'"));
    // Captures the numbers inside char(...). The pattern depends on the exact spelling of the trim
    // call, so rewording that part of the trigger means changing it here too.
    const QRegularExpressionMatch codes =
        QRegularExpression(QStringLiteral("trim\\(coalesce\\(NEW\\.nipt,''\\),char\\(([0-9,]+)\\)\\)")).match(guard);
    QVERIFY(codes.hasMatch());
    QSet<int> listed;
    for (const QString &code : codes.captured(1).split(u','))
        listed.insert(code.toInt());
    QSet<int> spaces;
    // Goes through the 16-bit code units. The counter is an int because a char16_t would wrap to 0
    // before reaching 0x10000 and the loop would not end.
    for (int c = 0; c < 0x10000; ++c)
        if (QChar(char16_t(c)).isSpace())
            spaces.insert(c);
    // Equal sets: a white-space character missing from the guard fails the test, and so does an
    // extra one.
    QCOMPARE(listed, spaces);
}

// A file written before the key: its opening gives every invoice, posted ones too, its key
// and puts the invoices' guards back as they were; the next opening writes nothing.
void PartyKeysTest::olderFileGetsItsKeysAtOpening()
{
    testsupport::TempCompany company;
    QStringList before;
    {
        InvoiceRepository store(company.path());
        const QDate day(2024, 1, 1);
        // The three invoices cover the states an older file can hold: a posted sale with a NIPT, a
        // posted and reversed purchase, and a draft with two blanks in its name.
        testsupport::postSaved(store, testsupport::savedInvoice(store, InvoiceDirection::Sale, "S-1", "Ëlsa",
                                                                " k1 ", day, {testsupport::invoiceLine(1000, 100, 0)}));
        const InvoiceDraft reversed = testsupport::postSaved(
            store, testsupport::savedInvoice(store, InvoiceDirection::Purchase, "B-1", "MÜLLER", QString(), day,
                                             {testsupport::invoiceLine(1000, 200, 0)}));
        store.reverseInvoice(reversed.id, day, "Gabim");
        testsupport::savedInvoice(store, InvoiceDirection::Purchase, "D-1", "Alfa  Beta", QString(), day,
                                  {testsupport::invoiceLine(1000, 300, 0)});
    }
    // The file as a build before the key left it.
    testsupport::rawRun(company.raw(), {"DROP TRIGGER invoice_party_key_INSERT", "DROP TRIGGER invoice_party_key_fill",
                                        "DROP TRIGGER invoice_party_key_UPDATE", "DROP TRIGGER invoice_party_key_refill",
                                        "DROP INDEX invoices_by_party", "ALTER TABLE invoices DROP COLUMN party_key"});
    // Taken after the key's own triggers are dropped, so it lists the other guards, which the
    // opening has to leave or put back unchanged.
    before = invoiceTriggers(company.raw());
    {
        InvoiceRepository store(company.path());
        QSqlQuery rows(company.raw());
        rows.exec(QStringLiteral("SELECT number,nipt,supplier,party_key FROM invoices ORDER BY number"));
        QStringList keys;
        while (rows.next()) {
            // The expected key comes from the reports' function, so the migrated column and the
            // reports cannot drift apart unnoticed.
            QCOMPARE(rows.value(3).toString(), partyKey(rows.value(1).toString(), rows.value(2).toString()));
            keys << rows.value(0).toString() + u' ' + rows.value(3).toString();
        }
        // MÜLLER gets its key here, although a save leaves such a name's key empty: the opening is
        // not limited to what SQL can work out.
        QCOMPARE(keys, QStringList({"B-1 name:müller", "D-1 name:alfa beta", "S-1 nipt:K1"}));
        // Compares names, bodies and order of the older triggers. The key's triggers, created
        // later, come after them and are cut off by mid().
        QCOMPARE(invoiceTriggers(company.raw()).mid(0, before.size()), before);
        // The triggers made again at the opening must be recognised as the program's own and not
        // reported as another tool's.
        QCOMPARE(store.foreignTriggers(), QStringList());
        // S-1 is the one sale, so the sales side has a single party.
        QCOMPARE(reportParties(store, InvoiceDirection::Sale).size(), std::size_t(1));
        // The posted invoices are locked as before.
        QVERIFY(company.exec("UPDATE invoices SET notes='x' WHERE number='S-1'")
                    .startsWith(QStringLiteral("Fatura e kontabilizuar nuk mund të ndryshohet.")));
    }
    // Taken once the block above has closed the repository, so the hash covers what that opening
    // and its closing wrote.
    const QByteArray migrated = fileHash(company.path());
    { InvoiceRepository store(company.path()); }
    QCOMPARE(fileHash(company.path()), migrated);
}

void PartyKeysTest::keysWorkedOutAgainAfterGuardsWereOff_data()
{
    QTest::addColumn<QStringList>("off");
    // The two insert guards go and the update guards stay, which is enough for a wrong key to get
    // in with a new row.
    QTest::newRow("dropped") << QStringList{"DROP TRIGGER invoice_party_key_INSERT", "DROP TRIGGER invoice_party_key_fill"};
    // The names are right but the bodies do nothing, so an opening that looked for the names alone
    // would miss the change.
    QTest::newRow("swapped for ones that do nothing")
        << QStringList{"DROP TRIGGER invoice_party_key_INSERT", "DROP TRIGGER invoice_party_key_fill",
                       "CREATE TRIGGER invoice_party_key_INSERT BEFORE INSERT ON invoices BEGIN SELECT 1; END",
                       "CREATE TRIGGER invoice_party_key_fill AFTER INSERT ON invoices BEGIN SELECT 1; END"};
}

// Keys written while the guards were off are worked out again at the next opening, which
// puts the guards back; the opening after it writes nothing.
void PartyKeysTest::keysWorkedOutAgainAfterGuardsWereOff()
{
    QFETCH(QStringList, off);
    testsupport::TempCompany company;
    { InvoiceRepository store(company.path()); }
    // Done while no repository is open, so nothing puts the guards back before the rows below are
    // written.
    testsupport::rawRun(company.raw(), off);
    // Both rows carry a wrong key that goes in unchecked. With its guards on, the file would
    // refuse x and empty y's key.
    testsupport::rawRun(company.raw(), {rawInvoice("x", "Alfa", "", "name:beta"), rawInvoice("y", "Müller", "", "name:beta")});
    {
        InvoiceRepository store(company.path());
        QCOMPARE(keyOf(company, QStringLiteral("x")), QStringLiteral("name:alfa"));
        // Not merely emptied: the opening works out the key from the name, including letters that
        // SQL cannot handle.
        QCOMPARE(keyOf(company, QStringLiteral("y")), QStringLiteral("name:müller"));
        QCOMPARE(store.foreignTriggers(), QStringList());
        // The same kind of insert as x, under a new id so that the primary key is not what stops
        // it. Its refusal shows that the insert guard works again and does not just exist.
        QVERIFY(company.exec(rawInvoice("z", "Alfa", "", "name:beta")).startsWith(refused));
    }
    // The first opening repaired keys and guards. The one below finds nothing left to do, so the
    // file must stay the same byte for byte.
    const QByteArray mended = fileHash(company.path());
    { InvoiceRepository store(company.path()); }
    QCOMPARE(fileHash(company.path()), mended);
}

VELTORA_TEST(PartyKeysTest)

#include "party_keys_test.moc"
