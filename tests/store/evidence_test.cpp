/*
 * Exercises how the store attaches document files to accounting records, lists them, reads them
 * back, exports them and keeps them unaltered. Qt Test calls initTestCase once to build a prepared
 * company file, and every test function then works on its own copy through Books, so no case sees
 * rows left by another. The cases call the store, turn the result into text with outcome, compare
 * it with the expected type or message, and often count the rows left in the table through a raw
 * connection. The tests for damage and for direct SQL go round the store and write to the same
 * database file.
 */
#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/raw_books.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using testsupport::outcome;

namespace {

// The refusals are matched as text, kind first and message after, so a change of wording in the
// store must be repeated here. This one serves three cases: too many bytes, no bytes, and a name
// that is too long.
const QString sizeRefusal = "invalid_argument: Zgjidhni një skedar të vlefshëm deri në 20 MiB.";
const QString typeRefusal =
    "invalid_argument: Zgjidhni PDF, PNG, JPEG, CSV ose TXT me përmbajtje që përputhet me llojin.";
const QString reasonRefusal = "invalid_argument: Zëvendësimi kërkon një arsye deri në 1000 shenja.";
const QString duplicate = "invalid_argument: Ky dokument është lidhur tashmë me këtë regjistrim.";
const QString integrityFault =
    "runtime_error: Dokumenti nuk kaloi kontrollin e integritetit. Përdorni një kopje të kontrolluar.";
const QString replacementElsewhere = "runtime_error: Zëvendësimi duhet të lidhet me të njëjtin regjistrim.";
// This message and the next carry no kind in front because the raw SQL cases compare them with the
// database's own error text. Where the store passes notDeleted on, the case adds "runtime_error: "
// itself.
const QString keptUnchanged = "Dokumentet ruhen të pandryshuara. Shtoni një zëvendësim me arsye.";
const QString notDeleted = "Dokumentet origjinale nuk fshihen.";

// Pads the nine-byte header with 'x' until the whole content is size bytes long, which lets a case
// land exactly on the size limit. A size under 9 would still give the nine header bytes.
QByteArray pdf(qint64 size = 64)
{
    QByteArray bytes("%PDF-1.4\n");
    return bytes + QByteArray(size - bytes.size(), 'x');
}

QByteArray png()
{
    // The length is given because the literal holds zero bytes; without it the array would end
    // after the 8-byte signature. The 16 bytes are the signature, a 4-byte chunk length and the
    // chunk name IHDR.
    return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(32, '\1');
}

QByteArray jpeg()
{
    // The explicit 11 counts the zero bytes inside and at the end of the header, where a plain C
    // string would stop after the fourth byte.
    return QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + QByteArray(32, '\2');
}

QByteArray text(const QByteArray &line = "Data,Shuma\n2024-01-05,1200\n")
{
    return line;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Two invoices, a cash entry, a receipt and a settlement group to attach documents to.
QStringList records()
{
    // The sale goes first because payment r1 below refers to invoice S. It also supplies the
    // journal entry S-post, which registerTargetProbesEachTable looks up.
    return testsupport::postedSale("S", "2024-01-15", 12000)
           + QStringList{
               "INSERT INTO invoices(id,number,supplier,date,due_date,total,updated_at,direction) "
               "VALUES('D','NR-D','Furnitori','2024-01-15','2024-01-15',100,'2024-01-15','purchase')",
               "INSERT INTO cash_entries(id,date,kind,account,destination,reference,party,amount) "
               "VALUES('c1','2024-01-20','income','1100','4000','Arkëtim','',500)",
               "INSERT INTO payment_entries(id,invoice_id,date,description,amount,cash_account,liability_account) "
               "VALUES('r1','S','2024-01-20','',100,'1100','1200')",
               "INSERT INTO settlement_groups(id,reference) VALUES('g1','Grup')",
           };
}

const EvidenceTarget invoiceS{"invoice", "S"};
const EvidenceTarget invoiceD{"invoice", "D"};

// A copy of a prepared company file, a folder for document files, and the store.
struct Books {
    // Must stay declared before store: members are built in declaration order, and the initializer
    // of store already copies the prepared file to this company's path.
    testsupport::TempCompany company;
    InvoiceRepository store;

    explicit Books(const QString &prepared) : store(copied(prepared, company)) {}

    // Static because it runs while the object is still being built. It returns the path only after
    // the copy is in place, so the store opens a file that already holds the prepared records.
    static QString copied(const QString &prepared, testsupport::TempCompany &company)
    {
        // QFile::copy does not overwrite, so this also fails if something already exists at the
        // target path. Throwing here stops the case before the store could open the wrong books.
        if (!QFile::copy(prepared, company.path()))
            throw std::runtime_error("cannot copy the prepared books");
        return company.path();
    }

    QString file(const QString &name, const QByteArray &bytes) { return company.write(name, bytes); }

    // Writes the bytes to a file first, since the store takes a path and not content. The
    // classification is fixed to "original"; cases that need another one call the store directly.
    QString attach(const EvidenceTarget &target, const QString &name, const QByteArray &bytes,
                   const QString &replaces = {}, const QString &reason = {})
    {
        return store.attachEvidence(target, file(name, bytes), "original", replaces, reason);
    }

    // Counts the rows of all records together, replaced documents included, so expected numbers
    // must cover invoice D as well as S.
    int stored() { return testsupport::rowCount(company.raw(), "evidence_attachments"); }
};

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each row
// defined there. A new test has to be declared among these private slots, or it will not run.
class EvidenceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void attachChecksTheFile_data();
    void attachChecksTheFile();
    void sameContentOncePerRecord();
    void replacementRules_data();
    void replacementRules();
    void listingIsOldestFirstWithReplacedFlag();
    void alteredContentIsRefused_data();
    void alteredContentIsRefused();
    void exportWritesOnlyNewFiles();
    void registerTargetProbesEachTable_data();
    void registerTargetProbesEachTable();
    void rawChangesAreRefused_data();
    void rawChangesAreRefused();

private:
    // Opening a new file for every case would cost more than the cases: each starts from
    // a copy of this one.
    testsupport::TempCompany prepared_;
};

void EvidenceTest::initTestCase()
{
    { InvoiceRepository store(prepared_.path()); }
    // The store above lives in its own block, so it is destroyed before these rows are written. It
    // has to come first because the inserts need the tables to exist.
    testsupport::rawRun(prepared_.raw(), records());
}

void EvidenceTest::attachChecksTheFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("classification");
    QTest::addColumn<QString>("reason");
    // A colon tells the two meanings apart: a type such as "text/plain" has none, while a refusal
    // has one after its kind. Expected values added here must keep to that.
    QTest::addColumn<QString>("expected"); // the stored type, or the refusal

    const QString original = "original";
    // 20971520 is 20 * 1024 * 1024, the largest size accepted; the next row adds one byte and is
    // refused.
    QTest::newRow("20 MiB") << "invoice" << "a.pdf" << pdf(20971520) << original << "" << "application/pdf";
    QTest::newRow("a byte over 20 MiB") << "invoice" << "a.pdf" << pdf(20971521) << original << "" << sizeRefusal;
    QTest::newRow("an empty file") << "invoice" << "a.txt" << QByteArray() << original << "" << sizeRefusal;
    // The limit counts the suffix too: 246 letters and ".txt" make 250 and pass, while 247 make
    // 251 and fail.
    QTest::newRow("a name of 250") << "invoice" << QString(246, 'n') + ".txt" << text() << original << ""
                                   << "text/plain";
    QTest::newRow("a name of 251") << "invoice" << QString(247, 'n') + ".txt" << text() << original << ""
                                   << sizeRefusal;
    QTest::newRow("a tab in the name") << "invoice" << "a\tb.txt" << text() << original << ""
                                       << "invalid_argument: Emri i skedarit përmban shenja të palejuara.";
    // SQLite would store the name altered: refused before the row is written.
    QTest::newRow("a lone surrogate in the name")
        << "invoice" << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b.txt") << text() << original << ""
        << "invalid_argument: Teksti përmban shenja të pavlefshme. Shkruajeni përsëri.";
    QTest::newRow("PDF in capitals") << "invoice" << "FATURA.PDF" << pdf() << original << "" << "application/pdf";
    QTest::newRow("csv") << "invoice" << "libri.csv" << text() << original << "" << "text/csv";
    QTest::newRow("txt") << "invoice" << "shenim.txt" << text() << original << "" << "text/plain";
    QTest::newRow("png") << "invoice" << "skan.png" << png() << original << "" << "image/png";
    QTest::newRow("jpeg") << "invoice" << "skan.jpeg" << jpeg() << original << "" << "image/jpeg";
    // The suffix and the content must agree. Each is acceptable alone in the rows above, so this
    // row and the next fail on the mismatch.
    QTest::newRow("PNG content named .jpg") << "invoice" << "skan.jpg" << png() << original << "" << typeRefusal;
    QTest::newRow("PDF content named .txt") << "invoice" << "a.txt" << pdf() << original << "" << typeRefusal;
    QTest::newRow("another suffix") << "invoice" << "a.docx" << text() << original << "" << typeRefusal;
    QTest::newRow("no suffix") << "invoice" << "fatura" << text() << original << "" << typeRefusal;
    QTest::newRow("a generated document") << "invoice" << "a.txt" << text() << "generated" << "" << "text/plain";
    QTest::newRow("a working copy") << "invoice" << "a.txt" << text() << "working" << "" << "text/plain";
    QTest::newRow("a classification in capitals")
        << "invoice" << "a.txt" << text() << "Original" << ""
        << "invalid_argument: Zgjidhni origjinal, dokument të gjeneruar ose kopje pune.";
    QTest::newRow("a reason without a replacement") << "invoice" << "a.txt" << text() << original << "Arsye"
                                                    << reasonRefusal;
    QTest::newRow("a cash entry") << "cash" << "a.txt" << text() << original << "" << "text/plain";
    QTest::newRow("a payment") << "payment" << "a.txt" << text() << original << "" << "text/plain";
    QTest::newRow("a settlement") << "settlement" << "a.txt" << text() << original << "" << "text/plain";
    QTest::newRow("another kind") << "Invoice" << "a.txt" << text() << original << ""
                                  << "invalid_argument: Lloji i dokumentit nuk mbështetet.";
}

void EvidenceTest::attachChecksTheFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, classification);
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    Books books(prepared_.path());
    const QString ids[] = {"S", "c1", "r1", "g1"};
    const QStringList kinds = {"invoice", "cash", "payment", "settlement"};
    // The two lists run in parallel, so "payment" at index 2 picks r1. An unknown kind gives -1,
    // which is raised to 0 and picks S: the id is then a real one and the kind is the only thing
    // wrong.
    const EvidenceTarget target{kind, ids[std::max<qsizetype>(0, kinds.indexOf(kind))]};
    const QString path = books.file(name, content);
    QString id;
    // The id is handed out through the capture because outcome returns text; it stays empty if the
    // call throws.
    const QString how = outcome([&] { id = books.store.attachEvidence(target, path, classification, {}, reason); });
    if (expected.contains(':')) {
        QCOMPARE(how, expected);
        // A refusal must also leave no row behind, whatever stage of the checks it came from.
        QCOMPARE(books.stored(), 0);
        return;
    }
    QCOMPARE(how, QString("ok"));
    const std::vector<EvidenceAttachment> listed = books.store.evidence(target);
    QCOMPARE(listed.size(), size_t(1));
    QCOMPARE(listed[0].id, id);
    QCOMPARE(listed[0].name, name);
    QCOMPARE(listed[0].mime, expected);
    QCOMPARE(listed[0].size, qint64(content.size()));
    QCOMPARE(listed[0].sha256, sha256(content));
    QCOMPARE(listed[0].classification, classification);
    QVERIFY(listed[0].replacesId.isEmpty() && listed[0].reason.isEmpty() && !listed[0].replaced);
    // The time is set during the call, so it can't be matched exactly; a minute either way allows
    // for a slow run.
    QVERIFY(qAbs(listed[0].addedAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QCOMPARE(listed[0].addedAt.timeSpec(), Qt::UTC);
    QCOMPARE(books.store.evidenceContent(id), content);
}

void EvidenceTest::sameContentOncePerRecord()
{
    Books books(prepared_.path());
    const QString first = books.attach(invoiceS, "a.txt", text());
    // The new name makes no difference, since documents are compared by content. The next line
    // shows that the same bytes are accepted on another record.
    QCOMPARE(outcome([&] { books.attach(invoiceS, "b.txt", text()); }), duplicate);
    QCOMPARE(outcome([&] { books.attach(invoiceD, "b.txt", text()); }), QString("ok"));
    // A replacement may not bring back bytes the record has held, the replaced ones included.
    const QString second = books.attach(invoiceS, "c.txt", text("tjetër"), first, "Skanim i ri");
    QCOMPARE(outcome([&] { books.attach(invoiceS, "d.txt", text(), second, "Prapë"); }), duplicate);
    // Two documents on S, the replaced one included, and one on D; neither refused attempt added a
    // row.
    QCOMPARE(books.stored(), 3);
    // The bytes are new, so the missing invoice is the only cause of refusal. Only the start of
    // the message is compared.
    QVERIFY(outcome([&] { books.attach(EvidenceTarget{"invoice", "missing"}, "e.txt", text("x")); })
                .startsWith("runtime_error: Regjistrimi lidhet me diçka që nuk ekziston"));
}

void EvidenceTest::replacementRules_data()
{
    QTest::addColumn<QString>("replaces"); // "A" current, "old" replaced, "other" another record's
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the current document") << "A" << "Skanim më i qartë" << "ok";
    // The reason is trimmed before it is measured: 1003 characters come in, 1000 count, and the
    // row passes. The same trimming turns a reason of blanks into no reason at all.
    QTest::newRow("a reason of 1000 with blanks around") << "A" << "  " + QString(1000, 'r') + " " << "ok";
    QTest::newRow("a reason of 1001") << "A" << QString(1001, 'r') << reasonRefusal;
    QTest::newRow("a reason of blanks") << "A" << "   " << reasonRefusal;
    QTest::newRow("no reason") << "A" << "" << reasonRefusal;
    QTest::newRow("a document of another record") << "other" << "Arsye" << replacementElsewhere;
    QTest::newRow("a document that does not exist") << "missing" << "Arsye" << replacementElsewhere;
    // A document can be replaced once. To replace it again, the newest document in the chain has
    // to be named, as the "A" row does.
    QTest::newRow("a document replaced already") << "old" << "Arsye" << "runtime_error: " + notDeleted;
}

void EvidenceTest::replacementRules()
{
    QFETCH(QString, replaces);
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    Books books(prepared_.path());
    // The contents "1" to "4" all differ, so the rule against duplicates can't be what refuses a
    // case. The setup leaves old replaced by current on S, and other on D.
    const QString old = books.attach(invoiceS, "a.txt", text("1"));
    const QString current = books.attach(invoiceS, "b.txt", text("2"), old, "E para");
    const QString other = books.attach(invoiceD, "c.txt", text("3"));
    // The ids exist only once the setup has run, so the data rows use labels that are turned into
    // real ids here.
    const QString named = replaces == "A" ? current : replaces == "old" ? old : replaces == "other" ? other : "missing";
    QString id;
    const QString how = outcome([&] { id = books.attach(invoiceS, "d.txt", text("4"), named, reason); });
    QVERIFY2(how.startsWith(expected), qPrintable(how));
    if (expected != "ok") {
        QCOMPARE(books.stored(), 3);
        return;
    }
    const std::vector<EvidenceAttachment> listed = books.store.evidence(invoiceS);
    // These are old, current and the new document; the one on D makes a fourth row in the table
    // but is not listed for S.
    QCOMPARE(listed.size(), size_t(3));
    QCOMPARE(listed[2].id, id);
    QCOMPARE(listed[2].replacesId, current);
    QCOMPARE(listed[2].reason, reason.trimmed());
    QVERIFY(listed[0].replaced && listed[1].replaced && !listed[2].replaced);
}

void EvidenceTest::listingIsOldestFirstWithReplacedFlag()
{
    Books books(prepared_.path());
    // Rows written with their own times: a tie on added_at goes by id.
    const QString row = "INSERT INTO evidence_attachments(id,invoice_id,name,mime,size,sha256,classification,"
                        "content,added_at,replaces_id,reason) VALUES('%1','S','%1.txt','text/plain',1,"
                        "'%2','original',CAST('%3' AS BLOB),'%4',%5,'%6')";
    const auto bytesOf = [](const char *c) { return sha256(QByteArray(c)); };
    // The rows go in as b1, c2, a2, z0, which is neither time order nor id order, so the expected
    // list can't come out right by accident. The tie at 10:00:00.500 puts a2 before c2.
    testsupport::rawRun(books.company.raw(),
                        {row.arg("b1", bytesOf("A"), "A", "2024-01-05T10:00:00.000Z", "NULL", ""),
                         row.arg("c2", bytesOf("B"), "B", "2024-01-05T10:00:00.500Z", "'b1'", "Më i qartë"),
                         row.arg("a2", bytesOf("C"), "C", "2024-01-05T10:00:00.500Z", "NULL", ""),
                         row.arg("z0", bytesOf("D"), "D", "2024-01-04T23:59:59.999Z", "NULL", "")});
    QStringList order;
    // Each document becomes one string, with a star if it was replaced, so a failed comparison
    // shows order, flag and time together.
    for (const EvidenceAttachment &document : books.store.evidence(invoiceS))
        order << document.id + (document.replaced ? "*" : "") + " " + document.addedAt.toString(Qt::ISODateWithMs);
    QCOMPARE(order, QStringList({"z0 2024-01-04T23:59:59.999Z", "b1* 2024-01-05T10:00:00.000Z",
                                 "a2 2024-01-05T10:00:00.500Z", "c2 2024-01-05T10:00:00.500Z"}));
    QCOMPARE(books.store.evidence(invoiceD).size(), size_t(0));
    // A replaced document stays readable and exportable.
    QCOMPARE(books.store.evidenceContent("b1"), QByteArray("A"));
    books.store.exportEvidence("b1", books.company.path("kopje.txt"));
    QFile copy(books.company.path("kopje.txt"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("A"));
}

void EvidenceTest::alteredContentIsRefused_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("expected");
    // The new text is 11 bytes long, the same as the original, so the size still fits and only the
    // hash gives the change away.
    QTest::newRow("content changed") << "UPDATE evidence_attachments SET content=CAST('Data,Shumb\n' AS BLOB),size=11"
                                     << integrityFault;
    // The content is untouched here; the stored hash is compared as lowercase text, so capitals
    // alone count as damage.
    QTest::newRow("hash in capitals") << "UPDATE evidence_attachments SET sha256=upper(sha256)" << integrityFault;
    // Size and hash are both updated to match the new bytes, which gets the row past the integrity
    // check. It then fails because PDF content sits under the name libri.txt.
    QTest::newRow("content no longer text") << "UPDATE evidence_attachments SET content=X'255044462D312E340A',size=9,"
                                               "sha256='" + sha256("%PDF-1.4\n") + "'"
                                            << typeRefusal;
    // Content, hash and name still agree with each other, so what fails is the stored type against
    // the one worked out from them.
    QTest::newRow("another stored type") << "UPDATE evidence_attachments SET mime='text/csv'"
                                         << "runtime_error: Lloji i dokumentit nuk përputhet me përmbajtjen.";
}

void EvidenceTest::alteredContentIsRefused()
{
    QFETCH(QString, damage);
    QFETCH(QString, expected);
    Books books(prepared_.path());
    const QString id = books.attach(invoiceS, "libri.txt", text("Data,Shuma\n"));
    // The trigger refuses updates, so it has to go before the damage can be written. This is done
    // in the case's own copy and does not reach the prepared file.
    testsupport::rawRun(books.company.raw(), {"DROP TRIGGER evidence_preserve_update", damage});
    QCOMPARE(outcome([&] { books.store.evidenceContent(id); }), expected);
    const QString target = books.company.path("kopje.txt");
    QCOMPARE(outcome([&] { books.store.exportEvidence(id, target); }), expected);
    // The content is checked before the target is created, so a refused export leaves no file
    // behind.
    QVERIFY(!QFile::exists(target));
    // The check over the whole database must give the same refusal as reading the single document.
    QCOMPARE(outcome([&] { verifyEvidenceIntegrity(books.company.raw()); }), expected);
}

void EvidenceTest::exportWritesOnlyNewFiles()
{
    Books books(prepared_.path());
    const QString id = books.attach(invoiceS, "fatura.pdf", pdf());
    // The counterpart to the damage cases: a document attached in the normal way passes the same
    // check.
    QCOMPARE(outcome([&] { verifyEvidenceIntegrity(books.company.raw()); }), QString("ok"));
    const QString target = books.company.path("kopje.pdf");
    books.store.exportEvidence(id, target);
    QFile copy(target);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), pdf());
    copy.close();

    const QString existing = books.file("ekzistues.pdf", "mos më prek");
    const QString newOnly =
        "invalid_argument: Zgjidhni një skedar të ri për eksport. Skedarët ekzistues nuk zëvendësohen.";
    QCOMPARE(outcome([&] { books.store.exportEvidence(id, existing); }), newOnly);
    QFile kept(existing);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("mos më prek"));
    // A folder that does not exist gives the same message as an existing file, since in both cases
    // no new file can be created at that path.
    QCOMPARE(outcome([&] { books.store.exportEvidence(id, books.company.path("mungon/kopje.pdf")); }), newOnly);
    QCOMPARE(outcome([&] { books.store.exportEvidence("mungon", books.company.path("tjeter.pdf")); }),
             QString("invalid_argument: Dokumenti nuk u gjet."));
    QVERIFY(!QFile::exists(books.company.path("tjeter.pdf")));
}

void EvidenceTest::registerTargetProbesEachTable_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a cash entry") << "c1" << "cash c1";
    QTest::newRow("a payment") << "r1" << "payment r1";
    QTest::newRow("a settlement group") << "g1" << "settlement g1";
    // A journal entry leads back to the invoice it was posted for, so the target's id differs from
    // the one asked for. The invoice's own id is not accepted, as the next row shows.
    QTest::newRow("a journal entry of an invoice") << "S-post" << "invoice S";
    QTest::newRow("an invoice id") << "S" << "invalid_argument: Zgjidhni një veprim të ruajtur.";
    QTest::newRow("nothing stored") << "x" << "invalid_argument: Zgjidhni një veprim të ruajtur.";
}

void EvidenceTest::registerTargetProbesEachTable()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);
    Books books(prepared_.path());
    QString found;
    const QString how = outcome([&] {
        const EvidenceTarget target = books.store.registerEvidenceTarget(id);
        found = target.kind + " " + target.id;
    });
    // Folds both results into one text: the target found if the call succeeded, otherwise the
    // refusal.
    QCOMPARE(how == "ok" ? found : how, expected);
}

void EvidenceTest::rawChangesAreRefused_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message");
    // A copy of document B under another id, target, hash or replaced document.
    const QString copy = "INSERT OR REPLACE INTO evidence_attachments(id,invoice_id,name,mime,size,sha256,"
                         "classification,content,replaces_id,reason) SELECT %1,%2,name,mime,size,%3,"
                         "classification,content,%4,%5 FROM evidence_attachments WHERE id='B'";
    // Setting the name to itself changes no value, yet the statement is refused, because the rule
    // covers any update and not just real changes.
    QTest::newRow("an update") << "UPDATE evidence_attachments SET name=name" << keptUnchanged;
    QTest::newRow("a delete") << "DELETE FROM evidence_attachments WHERE id='B'" << notDeleted;
    // Each of these three rows collides in one way only. Here it is the id, since the target is D
    // and the hash is in capitals. The next has a new id but the same record and hash, and the
    // last has a new id and hash but replaces A, which B already replaced.
    QTest::newRow("a row over a stored id") << copy.arg("'B'", "'D'", "upper(sha256)", "NULL", "''") << notDeleted;
    QTest::newRow("a row over a record's content") << copy.arg("'N'", "'S'", "sha256", "NULL", "''") << notDeleted;
    QTest::newRow("a row over a replacement")
        << copy.arg("'N'", "'S'", "upper(sha256)", "'A'", "'Tjetër'") << notDeleted;
}

void EvidenceTest::rawChangesAreRefused()
{
    QFETCH(QString, statement);
    QFETCH(QString, message);
    Books books(prepared_.path());
    const QString a = books.attach(invoiceS, "a.txt", text("1"));
    const QString b = books.attach(invoiceS, "b.txt", text("2"), a, "E re");
    QSqlQuery query(books.company.raw());
    QVERIFY(!query.exec(QString(statement).replace("'A'", "'" + a + "'").replace("'B'", "'" + b + "'")));
    // Qt puts the database's message first and may add the driver's text after it, so only the
    // start is compared.
    QVERIFY2(query.lastError().text().startsWith(message), qPrintable(query.lastError().text()));
    // The count alone proves little, because replacing one row by another would also leave 2. The
    // next line therefore checks that the last document on S still replaces the first.
    QCOMPARE(books.stored(), 2);
    QCOMPARE(books.store.evidence(invoiceS).back().replacesId, a);
}

VELTORA_TEST(EvidenceTest)
#include "evidence_test.moc"
