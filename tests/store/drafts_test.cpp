/*
 * Exercises the life of an invoice draft in InvoiceRepository: saving, loading, listing and the
 * refusals on the way. The tests start from purchase(), change what they need, save, and then
 * compare what was written back into the draft, what load or list returns, and what raw SQL finds
 * in the tables. The draft's id and revision tie the steps together: a save counts as an update
 * only while both match the book. The duplicate tests add a step before the save, in which
 * checkInvoiceDuplicates gives the signature that a decision has to quote.
 */
#include "store/invoice_repository.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <functional>
#include <stdexcept>

using testsupport::scalar;

namespace {

// Quantities count thousandths and prices hundredths. The defaults are one unit at 100.00, and
// 2000 at 1250 is two units at 12.50, which gives the total of 2500 that the list test expects.
accounting::InvoiceLine line(const std::string &description, long long quantity = 1000,
                             long long unitPrice = 10000)
{
    return accounting::InvoiceLine{"", description, "copë", quantity, unitPrice, 0, 0, "", ""};
}

// Two drafts from here with the same number are possible duplicates of each other, so a test that
// needs several invoices passes different numbers. The direction stays at its default, which the
// round trip reads back as a purchase.
InvoiceDraft purchase(const QString &number = QStringLiteral("F-1"))
{
    InvoiceDraft draft;
    draft.number = number;
    draft.supplier = QStringLiteral("Alfa shpk");
    draft.nipt = QStringLiteral("K11111111A");
    draft.date = QDate(2024, 3, 1);
    draft.dueDate = QDate(2024, 3, 31);
    draft.lines = {line("Letër A4")};
    return draft;
}

// Posts (and optionally reverses) an invoice of one line of 100.00 without VAT, past
// the program's posting code.
void postRaw(testsupport::TempCompany &company, const QString &id, bool reverse)
{
    // The order matters: the entry first, then the lines that refer to it, and the seal last,
    // because an entry counts as posted only once it is sealed. The ids derive from the invoice,
    // so invoice a gets entry p-a.
    const QStringList statements = {
        QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind) SELECT 'p-%1',id,date,'x','purchase' FROM invoices WHERE id='%1'"),
        QStringLiteral("INSERT INTO journal_lines(entry_id,position,account,debit,credit) VALUES('p-%1',0,'6000',10000,0),('p-%1',1,'2100',0,10000)"),
        QStringLiteral("UPDATE journal_entries SET sealed=1 WHERE id='p-%1'"),
    };
    // Mirrors the posting with debit and credit swapped. It names p-%1 as the entry it reverses,
    // so it can only run after the statements above.
    const QStringList reversal = {
        QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind,reversal_of) SELECT 'r-%1',id,date,'x','reversal','p-%1' FROM invoices WHERE id='%1'"),
        QStringLiteral("INSERT INTO journal_lines(entry_id,position,account,debit,credit) VALUES('r-%1',0,'6000',0,10000),('r-%1',1,'2100',10000,0)"),
        QStringLiteral("UPDATE journal_entries SET sealed=1 WHERE id='r-%1'"),
    };
    // One arg call replaces each %1 in a statement, however often it occurs.
    for (const QString &sql : reverse ? statements + reversal : statements) {
        const QString error = company.exec(sql.arg(id));
        // A failure here marks the test as failed but returns only from this helper, so the
        // calling test continues.
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
}

// The store's own connection, for the tests of a save inside a caller's transaction.
QSqlDatabase storeConnection()
{
    // Takes the first connection whose name starts with a brace, so a test that calls this should
    // have just one store open.
    for (const QString &name : QSqlDatabase::connectionNames())
        if (name.startsWith(QLatin1Char('{')))
            return QSqlDatabase::database(name);
    // An invalid handle. The callers check isOpen or the result of transaction, so the test stops
    // there.
    return {};
}

// Runs the action and returns the message of the expected exception. Another exception type gets a
// prefix, so comparing with the plain message checks type and text together. A
// std::invalid_argument is not a std::runtime_error, so the two kinds of refusal cannot be
// mistaken for each other.
template <typename Exception>
QString refusal(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &error) {
        return QString::fromUtf8(error.what());
    } catch (const std::exception &error) {
        return QStringLiteral("wrong exception type: ") + QString::fromUtf8(error.what());
    }
    // Not an empty string, as testsupport::refusal gives in the company tests: here acceptance
    // must differ from whatever message is expected.
    return QStringLiteral("<accepted>");
}

// Expected in two cases: the draft's revision is behind the book, or the draft has a revision but
// its id is no longer there.
const QString revisionMessage = QStringLiteral("Fatura është ndryshuar në një dritare tjetër. Hapeni përsëri.");
const QString possibleDuplicate = QStringLiteral("Ka dublikatë të mundshme. Shqyrtojeni dhe jepni arsyen para ruajtjes.");

} // namespace

class DraftsTest : public QObject {
    Q_OBJECT
private slots:
    void roundTripKeepsEveryField();
    void savingTrimsOnlyNumberPartyAndReferences();
    void staleCopiesAreRefused();
    void directionCannotChange();
    void refusedSavesWriteNothing_data();
    void refusedSavesWriteNothing();
    void thousandLinesAreTheLimit();
    void postedInvoicesAreLockedAndStatusIsDerived();
    void loadRefusesMissingOrDamagedInvoices();
    void listShowsNewestSaveFirst();
    void callerTransactionDecidesWhetherTheSaveHappened();
    void possibleDuplicateNeedsMatchingDecision_data();
    void possibleDuplicateNeedsMatchingDecision();
    void reasonedDecisionIsStoredOnce();
    void blockingDuplicateRefusesAnyDecision();
    void referenceClashWithAnotherWriterIsReportedInWords();
};

void DraftsTest::roundTripKeepsEveryField()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // The item must exist before the save, because the first line refers to it and an unknown item
    // id is refused.
    QVERIFY(company.exec(QStringLiteral("INSERT INTO items(id,code,name,unit,kind,purchase_price,sale_price,vat,active) VALUES('item-1','P1','Letër','copë','Produkt',100,200,2000,1)")).isEmpty());

    InvoiceDraft draft = purchase();
    draft.address = QStringLiteral("Rruga e Kavajës");
    draft.payment = QStringLiteral("Bankë");
    draft.notes = QStringLiteral("Shënim\nme dy rreshta");
    // The first line deliberately differs from its item: Letër A4 in pako against Letër in copë.
    // What comes back must be the text of the invoice and not that of the item. The second line
    // leaves code, unit and item empty.
    draft.lines = {
        accounting::InvoiceLine{"P1", "Letër A4", "pako", 2500, 45000, 500, 2000, "item-1", "Produkt"},
        accounting::InvoiceLine{"", "Transport", "", 1000, 1500, 0, 0, "", ""},
    };
    draft.externalIssuer = QStringLiteral("K11111111A");
    draft.externalNivf = QStringLiteral("NIVF-1");
    draft.externalNslf = QStringLiteral("NSLF-1");
    draft.externalSource = QStringLiteral("SelfCare");
    draft.externalReference = QStringLiteral("libri.csv");
    draft.externalBatch = QStringLiteral("grupi-7");
    draft.externalOriginalNivf = QStringLiteral("NIVF-0");
    draft.externalOriginalNslf = QStringLiteral("NSLF-0");

    const QString id = store.save(draft, {});
    // The id arrives twice, as the return value and written into the draft, and the revision goes
    // from 0 to 1.
    QCOMPARE(draft.id, id);
    QCOMPARE(draft.revision, qint64(1));
    // QUuid also parses the form with braces, so their absence is checked separately.
    QVERIFY2(!QUuid::fromString(id).isNull() && !id.contains(QLatin1Char('{')), qPrintable(id));

    const InvoiceDraft loaded = store.load(id);
    QCOMPARE(loaded.id, id);
    QCOMPARE(loaded.number, draft.number);
    QCOMPARE(loaded.supplier, draft.supplier);
    QCOMPARE(loaded.nipt, draft.nipt);
    QCOMPARE(loaded.address, draft.address);
    QCOMPARE(loaded.payment, draft.payment);
    QCOMPARE(loaded.notes, draft.notes);
    QCOMPARE(loaded.date, draft.date);
    QCOMPARE(loaded.dueDate, draft.dueDate);
    QCOMPARE(loaded.revision, qint64(1));
    QCOMPARE(loaded.status, QStringLiteral("draft"));
    QCOMPARE(loaded.direction, InvoiceDirection::Purchase);
    QCOMPARE(loaded.externalIssuer, draft.externalIssuer);
    QCOMPARE(loaded.externalNivf, draft.externalNivf);
    QCOMPARE(loaded.externalNslf, draft.externalNslf);
    QCOMPARE(loaded.externalSource, draft.externalSource);
    QCOMPARE(loaded.externalReference, draft.externalReference);
    QCOMPARE(loaded.externalBatch, draft.externalBatch);
    QCOMPARE(loaded.externalOriginalNivf, draft.externalOriginalNivf);
    QCOMPARE(loaded.externalOriginalNslf, draft.externalOriginalNslf);
    // Comes before the loop: a mismatch ends the test here, so the indexes below stay in range.
    QCOMPARE(loaded.lines.size(), std::size_t(2));
    for (std::size_t i = 0; i < 2; ++i) {
        const accounting::InvoiceLine &a = loaded.lines[i];
        const accounting::InvoiceLine &b = draft.lines[i];
        QCOMPARE(a.code, b.code);
        QCOMPARE(a.description, b.description);
        QCOMPARE(a.unit, b.unit);
        QCOMPARE(a.quantity, b.quantity);
        QCOMPARE(a.unitPrice, b.unitPrice);
        QCOMPARE(a.discount, b.discount);
        QCOMPARE(a.vat, b.vat);
        QCOMPARE(a.itemId, b.itemId);
        QCOMPARE(a.itemKind, b.itemKind);
    }
    // The total is stored with the invoice, and it must be the one accounting::calculate gives for
    // the same lines.
    QCOMPARE(scalar(company.raw(), "SELECT total FROM invoices").toLongLong(),
             accounting::calculate(draft.lines).total);
    // Positions start at 0, so this is the Transport line. Its empty item id and kind are stored
    // as NULL, although load returned them as empty strings above.
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoice_lines WHERE position=1 AND item_id IS NULL AND item_kind IS NULL").toInt(), 1);

    InvoiceDraft sale = purchase(QStringLiteral("S-1"));
    sale.direction = InvoiceDirection::Sale;
    const InvoiceDraft loadedSale = store.load(store.save(sale, {}));
    QCOMPARE(loadedSale.direction, InvoiceDirection::Sale);
    QCOMPARE(scalar(company.raw(), "SELECT direction FROM invoices WHERE number='S-1'").toString(),
             QStringLiteral("sale"));
}

void DraftsTest::savingTrimsOnlyNumberPartyAndReferences()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Number, party and the external references lose their outer blanks when stored. The other
    // texts, lines included, must keep theirs, so blanks are put around both kinds.
    InvoiceDraft draft = purchase(QStringLiteral("  F-7 \t"));
    draft.supplier = QStringLiteral(" Alfa shpk ");
    draft.nipt = QStringLiteral(" K11111111A ");
    draft.address = QStringLiteral(" Tiranë ");
    draft.payment = QStringLiteral(" cash ");
    draft.notes = QStringLiteral(" shënim ");
    draft.lines = {accounting::InvoiceLine{" K1 ", " Letër ", " copë ", 1000, 100, 0, 0, "", ""}};
    draft.externalIssuer = QStringLiteral(" k11111111a ");
    draft.externalNivf = QStringLiteral("  NIVF-7 ");
    draft.externalSource = QString(); // null: stored as '', never NULL
    store.save(draft, {});
    // Only the id and the revision are written back; the editor keeps the texts as typed.
    QCOMPARE(draft.number, QStringLiteral("  F-7 \t"));
    QCOMPARE(draft.supplier, QStringLiteral(" Alfa shpk "));
    QCOMPARE(draft.externalNivf, QStringLiteral("  NIVF-7 "));

    QSqlQuery row(company.raw());
    // IS NULL is asked in SQL, because toString gives an empty string for a NULL as well and could
    // not tell the two apart.
    QVERIFY(row.exec("SELECT number,supplier,nipt,address,payment,notes,external_issuer,external_nivf,external_source IS NULL,external_source FROM invoices"));
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), QStringLiteral("F-7"));
    QCOMPARE(row.value(1).toString(), QStringLiteral("Alfa shpk"));
    QCOMPARE(row.value(2).toString(), QStringLiteral(" K11111111A "));
    QCOMPARE(row.value(3).toString(), QStringLiteral(" Tiranë "));
    QCOMPARE(row.value(4).toString(), QStringLiteral(" cash "));
    QCOMPARE(row.value(5).toString(), QStringLiteral(" shënim "));
    // Trimmed but still in lower case: ignoring case is left to the comparison of references and
    // does not change the stored text.
    QCOMPARE(row.value(6).toString(), QStringLiteral("k11111111a"));
    QCOMPARE(row.value(7).toString(), QStringLiteral("NIVF-7"));
    QCOMPARE(row.value(8).toInt(), 0);
    QCOMPARE(row.value(9).toString(), QString(""));
    QVERIFY(row.exec("SELECT code,description,unit FROM invoice_lines"));
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), QStringLiteral(" K1 "));
    QCOMPARE(row.value(1).toString(), QStringLiteral(" Letër "));
    QCOMPARE(row.value(2).toString(), QStringLiteral(" copë "));
    // Ends the SELECT before the store writes again, as an unfinished read can keep a lock on an
    // SQLite file.
    row.finish();

    // A null optional text is stored as NULL.
    InvoiceDraft bare = purchase(QStringLiteral("F-8"));
    // Address, payment and notes are null already, since purchase() never sets them; only the tax
    // number has to be cleared.
    bare.nipt = QString();
    store.save(bare, {});
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoices WHERE number='F-8' AND nipt IS NULL AND address IS NULL AND payment IS NULL AND notes IS NULL").toInt(), 1);
}

void DraftsTest::staleCopiesAreRefused()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft draft = purchase();
    store.save(draft, {});
    // Keeps the id together with revision 1, like a second window that opened the invoice before
    // the next save.
    const InvoiceDraft firstCopy = draft;
    draft.number = QStringLiteral("F-2");
    store.save(draft, {});
    QCOMPARE(draft.revision, qint64(2));
    QCOMPARE(store.load(draft.id).revision, qint64(2));

    // It still says revision 1 while the book is at 2. Accepting it would silently overwrite the
    // number F-2.
    InvoiceDraft stale = firstCopy;
    stale.number = QStringLiteral("F-stale");
    QCOMPARE(refusal<std::runtime_error>([&] { store.save(stale, {}); }), revisionMessage);
    // A refused copy must not be moved up to the current revision, or its next save would pass and
    // overwrite the newer one.
    QCOMPARE(stale.revision, qint64(1));
    QCOMPARE(store.load(draft.id).number, QStringLiteral("F-2"));

    // A draft naming an id that is not in the book is new only at revision 0.
    InvoiceDraft named = purchase(QStringLiteral("F-9"));
    named.id = QStringLiteral("imported-1");
    // An id brought along by the draft is kept and not replaced by a generated one.
    QCOMPARE(store.save(named, {}), QStringLiteral("imported-1"));
    QCOMPARE(store.load(QStringLiteral("imported-1")).revision, qint64(1));
    InvoiceDraft vanished = purchase(QStringLiteral("F-10"));
    vanished.id = QStringLiteral("gone");
    // Revision 3 claims earlier saves, but the book has no such id. The save must refuse it and
    // not bring the invoice back as a new one.
    vanished.revision = 3;
    QCOMPARE(refusal<std::runtime_error>([&] { store.save(vanished, {}); }), revisionMessage);
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoices WHERE id='gone'").toInt(), 0);
}

void DraftsTest::directionCannotChange()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft draft = purchase();
    store.save(draft, {});
    // Id and revision are still current, so the changed direction is the only reason left for a
    // refusal.
    draft.direction = InvoiceDirection::Sale;
    QCOMPARE(refusal<std::invalid_argument>([&] { store.save(draft, {}); }),
             QStringLiteral("Lloji i faturës nuk mund të ndryshojë."));
    QCOMPARE(store.load(draft.id).direction, InvoiceDirection::Purchase);
    // An unchanged revision shows that no part of the save went through.
    QCOMPARE(store.load(draft.id).revision, qint64(1));
}

void DraftsTest::refusedSavesWriteNothing_data()
{
    // The number selects the case in the switch of the test, so a new row needs a matching case
    // there. An empty message marks a draft that must be accepted.
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("message");
    const QString incomplete = QStringLiteral("Plotësoni numrin, palën dhe të paktën një artikull.");
    const QString due = QStringLiteral("Afati i pagesës duhet të jetë pas ose në datën e faturës.");
    QTest::newRow("blank number") << 0 << incomplete;
    QTest::newRow("blank counterparty") << 1 << incomplete;
    QTest::newRow("no lines") << 2 << incomplete;
    QTest::newRow("due date a day early") << 3 << due;
    // An invalid date on either side gets the message about the due date, not one of its own.
    QTest::newRow("invalid date") << 4 << due;
    QTest::newRow("invalid due date") << 5 << due;
    QTest::newRow("blank line description") << 6 << QStringLiteral("Plotësoni përshkrimin për çdo artikull.");
    QTest::newRow("line outside limits") << 7 << QStringLiteral("Invoice line outside supported limits");
    QTest::newRow("1001 lines") << 8 << QStringLiteral("Maximum 1000 lines per invoice");
    QTest::newRow("reference too long") << 9 << QStringLiteral("Referencat e jashtme lejojnë deri në 250 shenja për fushë.");
    // The accepted neighbour of the row a day early: equal dates are the limit.
    QTest::newRow("due date on invoice date") << 10 << QString();
}

void DraftsTest::refusedSavesWriteNothing()
{
    QFETCH(int, change);
    QFETCH(QString, message);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft draft = purchase();
    switch (change) {
    case 0: draft.number = QStringLiteral("   "); break;
    case 1: draft.supplier = QStringLiteral(" \t "); break;
    case 2: draft.lines.clear(); break;
    // One day before 2024-03-01 is 2024-02-29, as 2024 is a leap year.
    case 3: draft.dueDate = draft.date.addDays(-1); break;
    case 4: draft.date = QDate(); break;
    case 5: draft.dueDate = QDate(); break;
    // The bad line is added behind a good one, so a check that looked only at the first line would
    // miss it. The zero quantity below is placed the same way.
    case 6: draft.lines.push_back(line("   ")); break;
    case 7: draft.lines.push_back(line("zero", 0)); break;
    case 8: draft.lines.assign(1001, line("x")); break;
    // One character over the limit of 250.
    case 9: draft.externalSource = QString(251, QLatin1Char('a')); break;
    case 10: draft.dueDate = draft.date; break;
    }
    const InvoiceDraft before = draft;
    if (message.isEmpty()) {
        store.save(draft, {});
        QCOMPARE(draft.revision, qint64(1));
        return;
    }
    QCOMPARE(refusal<std::invalid_argument>([&] { store.save(draft, {}); }), message);
    // Without an id and at revision 0 the draft still counts as new, so it can be corrected and
    // saved again.
    QVERIFY(draft.id.isEmpty());
    QCOMPARE(draft.revision, qint64(0));
    QCOMPARE(draft.number, before.number);
    // The company started without invoices, so a row in either table could only come from the
    // refused save.
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoices").toInt(), 0);
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoice_lines").toInt(), 0);
}

void DraftsTest::thousandLinesAreTheLimit()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft draft = purchase();
    draft.lines.clear();
    for (int i = 0; i < 1000; ++i)
        draft.lines.push_back(line("rreshti " + std::to_string(i), 1000 + i));
    store.save(draft, {});
    const InvoiceDraft loaded = store.load(draft.id);
    QCOMPARE(loaded.lines.size(), std::size_t(1000));
    QCOMPARE(loaded.lines.front().description, std::string("rreshti 0"));
    QCOMPARE(loaded.lines.back().description, std::string("rreshti 999"));
    QCOMPARE(loaded.lines.back().quantity, 1999LL);
    // 1000 lines counted from 0 end at position 999.
    QCOMPARE(scalar(company.raw(), "SELECT max(position) FROM invoice_lines").toInt(), 999);

    // A second save replaces the lines instead of adding to them.
    draft.lines.resize(3);
    // Had the old rows stayed, the count below would be above 3.
    store.save(draft, {});
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoice_lines").toInt(), 3);
}

void DraftsTest::postedInvoicesAreLockedAndStatusIsDerived()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft draft = purchase();
    // Three numbers, so that the duplicate check lets each invoice through without a decision.
    InvoiceDraft reversed = purchase(QStringLiteral("F-2"));
    InvoiceDraft open = purchase(QStringLiteral("F-3"));
    store.save(draft, {});
    store.save(reversed, {});
    store.save(open, {});
    // The first invoice is posted only, the second posted and reversed, and the third left alone,
    // which gives one invoice for each status.
    postRaw(company, draft.id, false);
    postRaw(company, reversed.id, true);

    // The revision is up to date, so the refusal comes from the posting and not from a stale copy.
    draft.number = QStringLiteral("F-changed");
    const QString message = refusal<std::runtime_error>([&] { store.save(draft, {}); });
    // Only the beginning of the message is fixed here; the rest may change without breaking the
    // test.
    QVERIFY2(message.startsWith(QStringLiteral("Fatura e kontabilizuar nuk mund të ndryshohet.")),
             qPrintable(message));
    QCOMPARE(draft.revision, qint64(1));
    QCOMPARE(store.load(draft.id).number, QStringLiteral("F-1"));

    // Nothing saved these invoices again after the raw entries, so the status has to come from the
    // sealed entries: none is a draft, a posting is posted, and a posting with its reversal is
    // reversed.
    QCOMPARE(store.load(draft.id).status, QStringLiteral("posted"));
    QCOMPARE(store.load(reversed.id).status, QStringLiteral("reversed"));
    QCOMPARE(store.load(open.id).status, QStringLiteral("draft"));
    QStringList statuses;
    for (const DraftSummary &summary : store.list())
        statuses << summary.number + QLatin1Char('=') + summary.status;
    // Latest save first. No waiting is needed between the saves, because equal times fall back to
    // the order of insertion, which is the same here.
    QCOMPARE(statuses, QStringList({"F-3=draft", "F-2=reversed", "F-1=posted"}));

    // An entry still being assembled (not sealed) posts nothing.
    QVERIFY(company.exec(QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind) VALUES('u','%1','2024-03-01','x','purchase')").arg(open.id)).isEmpty());
    // Checked through load and through list, since both report a status and have to agree.
    QCOMPARE(store.load(open.id).status, QStringLiteral("draft"));
    QCOMPARE(store.list().front().status, QStringLiteral("draft"));
}

void DraftsTest::loadRefusesMissingOrDamagedInvoices()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    QCOMPARE(refusal<std::runtime_error>([&] { store.load(QStringLiteral("missing")); }),
             QStringLiteral("Fatura nuk u gjet."));
    InvoiceDraft draft = purchase();
    store.save(draft, {});
    QVERIFY(company.exec("UPDATE invoice_lines SET quantity=0").isEmpty());
    // Load checks the lines again and refuses with the same message as a save would, so damaged
    // amounts never reach the caller as a normal draft.
    QCOMPARE(refusal<std::invalid_argument>([&] { store.load(draft.id); }),
             QStringLiteral("Invoice line outside supported limits"));
}

void DraftsTest::listShowsNewestSaveFirst()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft first = purchase(QStringLiteral("F-1"));
    InvoiceDraft second = purchase(QStringLiteral("F-2"));
    second.direction = InvoiceDirection::Sale;
    second.supplier = QStringLiteral("Klienti");
    second.date = QDate(2024, 4, 2);
    second.dueDate = QDate(2024, 4, 2);
    second.lines = {line("a", 2000, 1250)};
    store.save(first, {});
    // Save times are kept in milliseconds; the pause makes sure that the two differ, so that time
    // decides the order and not insertion.
    QTest::qWait(5);
    store.save(second, {});

    std::vector<DraftSummary> rows = store.list();
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[0].id, second.id);
    QCOMPARE(rows[0].number, QStringLiteral("F-2"));
    QCOMPARE(rows[0].supplier, QStringLiteral("Klienti"));
    QCOMPARE(rows[0].date, QDate(2024, 4, 2));
    // Two units at 12.50, from quantity 2000 and price 1250.
    QCOMPARE(rows[0].total, qint64(2500));
    QCOMPARE(rows[0].status, QStringLiteral("draft"));
    QCOMPARE(rows[0].direction, InvoiceDirection::Sale);
    QCOMPARE(rows[1].direction, InvoiceDirection::Purchase);

    QTest::qWait(5);
    // Saving the older invoice again brings it to the front: the order follows the last save, not
    // the creation.
    store.save(first, {});
    QCOMPARE(store.list().front().id, first.id);

    // Saved in the same millisecond: the row inserted last comes first.
    QVERIFY(company.exec("UPDATE invoices SET updated_at='2024-01-01T00:00:00.000'").isEmpty());
    rows = store.list();
    // The first invoice was in front until the times were made equal, so the second can only lead
    // here by its later insertion.
    QCOMPARE(rows[0].id, second.id);
    QCOMPARE(rows[1].id, first.id);
}

void DraftsTest::callerTransactionDecidesWhetherTheSaveHappened()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // A handle to the connection the store itself uses, so a transaction begun on it encloses the
    // store's own statements.
    QSqlDatabase db = storeConnection();
    QVERIFY(db.isOpen());

    InvoiceDraft draft = purchase();
    QVERIFY(db.transaction());
    // With false as the last argument the commit is the caller's business, and the new id comes
    // back only as the return value.
    const QString id = store.saveDraft(draft, {}, false);
    QVERIFY(!id.isEmpty());
    // Until the caller commits, the draft claims no save.
    QVERIFY(draft.id.isEmpty());
    QCOMPARE(draft.revision, qint64(0));
    // Had the draft already taken the id and revision 1, the save after this rollback would be
    // refused as an invoice that is gone from the book.
    QVERIFY(db.rollback());
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoices").toInt(), 0);
    // After the rollback the same draft still saves as new.
    store.save(draft, {});
    QCOMPARE(draft.revision, qint64(1));
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoices").toInt(), 1);

    // F-1 is now stored, so a fresh draft with that number would be held up as a possible
    // duplicate.
    InvoiceDraft fresh = purchase(QStringLiteral("F-1a"));
    QVERIFY(db.transaction());
    const QString kept = store.saveDraft(fresh, {}, false);
    QVERIFY(db.commit());
    // Called after the commit, because from here on the draft states that it is saved. It takes
    // over the id and revision 1, just as a plain save would have written them.
    InvoiceRepository::markDraftSaved(fresh, kept);
    QCOMPARE(fresh.id, kept);
    QCOMPARE(fresh.revision, qint64(1));
    QCOMPARE(store.load(kept).revision, qint64(1));
    fresh.number = QStringLiteral("F-1b");
    store.save(fresh, {});
    // The step from 1 to 2 proves that the marked draft matched the book; with a wrong id or
    // revision the save would have been refused or made a second invoice.
    QCOMPARE(fresh.revision, qint64(2));

    // A refused save inside the caller's transaction takes back only its own rows.
    QVERIFY(db.transaction());
    InvoiceDraft other = purchase(QStringLiteral("F-2"));
    // This save succeeds and stays pending in the transaction, to be watched while the next one
    // fails.
    store.saveDraft(other, {}, false);
    InvoiceDraft broken = purchase(QStringLiteral("F-3"));
    // A well-formed line apart from its item id, which names nothing in the items table.
    broken.lines = {accounting::InvoiceLine{"", "x", "", 1000, 1, 0, 0, "no-such-item", ""}};
    const QString message = refusal<std::runtime_error>([&] { store.saveDraft(broken, {}, false); });
    QVERIFY2(message.startsWith(QStringLiteral("Regjistrimi lidhet me diçka që nuk ekziston")), qPrintable(message));
    QVERIFY(broken.id.isEmpty());
    QCOMPARE(broken.revision, qint64(0));
    // The caller's transaction is still usable after the refusal, and committing it keeps F-2.
    QVERIFY(db.commit());
    // F-1 and F-1b come from the earlier steps. F-2 alone among the rest means that the refused
    // F-3 left no row and took nothing else with it.
    QCOMPARE(scalar(company.raw(), "SELECT group_concat(number) FROM invoices WHERE number NOT IN ('F-1','F-1b')").toString(),
             QStringLiteral("F-2"));
}

void DraftsTest::possibleDuplicateNeedsMatchingDecision_data()
{
    // Selects the case in the switch of the test. 0 has no case there, so the decision stays
    // empty.
    QTest::addColumn<int>("decision");
    QTest::newRow("no decision") << 0;
    QTest::newRow("signature of an earlier check") << 1;
    QTest::newRow("blank reason") << 2;
    QTest::newRow("1001 characters after trimming") << 3;
}

void DraftsTest::possibleDuplicateNeedsMatchingDecision()
{
    QFETCH(int, decision);
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft existing = purchase();
    store.save(existing, {});
    InvoiceDraft copy = purchase();
    // The same invoice under another supplier name. Its signature is a genuine one, but it belongs
    // to a different situation.
    const InvoiceDraft earlier = [&] {
        InvoiceDraft d = copy;
        d.supplier = QStringLiteral("Alfa");
        return d;
    }();
    const InvoiceDuplicateCheck check = store.checkInvoiceDuplicates(copy);
    QCOMPARE(check.candidates.size(), std::size_t(1));
    // Without external references the match is only a possible one, which a decision could settle;
    // so the refusal below is due to the decision itself.
    QVERIFY(!check.candidates[0].blocking);

    InvoiceDuplicateDecision chosen;
    switch (decision) {
    case 1: chosen = {store.checkInvoiceDuplicates(earlier).signature, QStringLiteral("arsye")}; break;
    // Quotes the right signature, but nothing is left of the reason after trimming.
    case 2: chosen = {check.signature, QStringLiteral("  \n ")}; break;
    // One character over the 1000 that the next test has accepted.
    case 3: chosen = {check.signature, QString(1001, QLatin1Char('r'))}; break;
    }
    // Guards the row with the earlier signature: if both signatures were equal, the decision would
    // be valid and the row would test nothing.
    QVERIFY(decision != 1 || chosen.signature != check.signature);
    QCOMPARE(refusal<std::invalid_argument>([&] { store.save(copy, chosen); }), possibleDuplicate);
    QVERIFY(copy.id.isEmpty());
    // Only the existing invoice; a refused decision must leave neither the copy nor a review
    // behind.
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoices").toInt(), 1);
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoice_duplicate_reviews").toInt(), 0);
}

void DraftsTest::reasonedDecisionIsStoredOnce()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft existing = purchase();
    store.save(existing, {});
    InvoiceDraft copy = purchase();
    const InvoiceDuplicateCheck check = store.checkInvoiceDuplicates(copy);
    QVERIFY(!check.reviewed);
    // Exactly at the limit. Two blanks and a line break are added around it below, 1003 characters
    // in all, so it passes only if the length is taken after trimming.
    const QString reason = QString(1000, QLatin1Char('r'));
    store.save(copy, {check.signature, QStringLiteral("  ") + reason + QStringLiteral("\n")});
    QCOMPARE(copy.revision, qint64(1));

    QSqlQuery review(company.raw());
    QVERIFY(review.exec("SELECT invoice_id,invoice_revision,signature,reason,snapshot FROM invoice_duplicate_reviews"));
    QVERIFY(review.next());
    QCOMPARE(review.value(0).toString(), copy.id);
    // The review records the revision that this save created, not the 0 the draft had before it.
    QCOMPARE(review.value(1).toLongLong(), qint64(1));
    QCOMPARE(review.value(2).toString(), check.signature);
    QCOMPARE(review.value(3).toString(), reason);
    // The stored snapshot is the one the check returned before the save, which ties the reason to
    // what was seen at that time.
    QCOMPARE(review.value(4).toString(), check.snapshot);
    QVERIFY(!review.next());
    review.finish();

    // The id is not part of the snapshot, so the saved invoice finds its review.
    const InvoiceDuplicateCheck again = store.checkInvoiceDuplicates(copy);
    QCOMPARE(again.signature, check.signature);
    QVERIFY(again.reviewed);
    QCOMPARE(again.reviewReason, reason);
    copy.notes = QStringLiteral("vetëm shënimet ndryshuan");
    // No decision is given and the save still passes: notes do not enter the signature, so the
    // stored review goes on covering the invoice.
    store.save(copy, {});
    QCOMPARE(copy.revision, qint64(2));
    // The second save found its review and did not add another.
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoice_duplicate_reviews").toInt(), 1);

    // With a stored review, a decision given anyway is ignored.
    store.save(copy, {QStringLiteral("x"), QStringLiteral("y")});
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoice_duplicate_reviews").toInt(), 1);

    // A changed situation needs a new decision.
    existing.supplier = QStringLiteral("Alfa e re");
    // The check works on the draft as handed over, so the new supplier name counts before it is
    // saved.
    const InvoiceDuplicateCheck other = store.checkInvoiceDuplicates(existing);
    QCOMPARE(other.candidates.size(), std::size_t(1));
    // This invoice has no review of its own yet, so it needs a decision although the copy has one.
    store.save(existing, {other.signature, QStringLiteral("dy fatura të ndryshme")});
    // The copy itself is unchanged, but its candidate now has another supplier. That changes the
    // signature, and the stored review no longer matches.
    QVERIFY(!store.checkInvoiceDuplicates(copy).reviewed);
    QCOMPARE(refusal<std::invalid_argument>([&] { store.save(copy, {}); }), possibleDuplicate);
}

void DraftsTest::blockingDuplicateRefusesAnyDecision()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    InvoiceDraft existing = purchase();
    existing.externalIssuer = QStringLiteral("K11111111A");
    existing.externalNivf = QStringLiteral("NIVF-1");
    existing.externalNslf = QStringLiteral("NSLF-1");
    store.save(existing, {});

    const QString blocked = QStringLiteral("NIVF ose NSLF është regjistruar tashmë. Kontrolloni faturën ekzistuese.");
    InvoiceDraft byNivf = purchase(QStringLiteral("F-2"));
    // Another number, lower case and outer blanks, and still the same reference as NIVF-1.
    byNivf.externalNivf = QStringLiteral(" nivf-1 ");
    InvoiceDraft byNslf = purchase(QStringLiteral("F-3"));
    // The issuer in lower case must match as well; here the NSLF alone is shared and the NIVF
    // stays empty.
    byNslf.externalIssuer = QStringLiteral("k11111111a");
    byNslf.externalNslf = QStringLiteral("NSLF-1");
    // Pointers, so that save receives the drafts themselves and the id check below sees what it
    // did to them.
    for (InvoiceDraft *draft : {&byNivf, &byNslf}) {
        const InvoiceDuplicateCheck check = store.checkInvoiceDuplicates(*draft);
        QCOMPARE(check.candidates.size(), std::size_t(1));
        QVERIFY(check.candidates[0].blocking);
        QCOMPARE(refusal<std::invalid_argument>([&] {
                     // Signature and reason would be enough for a possible duplicate; a blocking
                     // one takes no decision.
                     store.save(*draft, {check.signature, QStringLiteral("e veçantë")});
                 }),
                 blocked);
        QVERIFY(draft->id.isEmpty());
    }
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoices").toInt(), 1);
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoice_duplicate_reviews").toInt(), 0);

    // The invoice itself is never its own duplicate.
    existing.notes = QStringLiteral("ruajtur përsëri");
    // The stored row carries the same NIVF and NSLF as this draft, so the save would block itself
    // if the check did not leave out the invoice's own id.
    store.save(existing, {});
    QCOMPARE(existing.revision, qint64(2));
}

void DraftsTest::referenceClashWithAnotherWriterIsReportedInWords()
{
    testsupport::TempCompany company;
    InvoiceRepository store(company.path());
    // Another writer takes the NIVF between the check and the write.
    QVERIFY(company.exec(QStringLiteral(
        "CREATE TRIGGER test_other_writer AFTER INSERT ON invoices WHEN NEW.number='F-race' BEGIN "
        "INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,external_nivf) "
        "VALUES('other','X','Y','2024-01-01','2024-01-01',0,'', 'NIVF-RACE'); END")).isEmpty());
    // The number sets off the trigger, so the rival row appears only once this invoice is being
    // inserted, after the duplicate check has found nothing.
    InvoiceDraft draft = purchase(QStringLiteral("F-race"));
    // The trigger writes NIVF-RACE, so the clash is also found across upper and lower case.
    draft.externalNivf = QStringLiteral("nivf-race");
    const QString clash = QStringLiteral("NIVF ose NSLF është regjistruar nga një faturë tjetër. Rifreskoni kontrollin.");
    // A std::runtime_error here, while a duplicate found by the check is a std::invalid_argument:
    // the input was fine, the book changed in between.
    QCOMPARE(refusal<std::runtime_error>([&] { store.save(draft, {}); }), clash);
    QVERIFY(draft.id.isEmpty());
    // The row from the trigger is gone as well, as it was part of the same failed save.
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoices").toInt(), 0);

    // Inside a caller's transaction the refused save leaves none of its rows behind.
    QSqlDatabase db = storeConnection();
    QVERIFY(db.transaction());
    // The draft has no id after the first refusal, so this is an insert again and the trigger
    // fires a second time.
    QCOMPARE(refusal<std::runtime_error>([&] { store.saveDraft(draft, {}, false); }), clash);
    // A commit and not a rollback, so that the empty tables below prove that the save itself
    // removed its rows.
    QVERIFY(db.commit());
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoices").toInt(), 0);
    QCOMPARE(scalar(company.raw(), "SELECT count(*) FROM invoice_lines").toInt(), 0);
}

VELTORA_TEST(DraftsTest)
#include "drafts_test.moc"
