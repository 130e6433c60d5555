/*
 * Checks findInvoiceOriginal, which looks up the original invoice that a correction names by NIVF,
 * NSLF and issuer. One company is seeded once with raw SQL, past the repository, and the table
 * rows then query it in turn. A row describes a correction and the answer expected for it: 0 for
 * no reference, 1 for not found, 2 for a conflict, 3 for a match. The rows share the seeded books,
 * which works because they write nothing.
 */
#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/raw_books.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QTest>
#include <memory>

namespace {

// Invoice `id` (number "NR-<id>", counterparty "Pala <id>") with its tax number and fiscal
// references, posted when asked, reversed too when asked.
QStringList invoice(const QString &id, const QString &direction, const QString &nipt, const QString &issuer,
                    const QString &nivf, const QString &nslf, const QString &state = "draft")
{
    // The posting entry's id is derived from the invoice's, so invoice A gets the entry "A-post";
    // the reversal below uses "A-rev" in the same way.
    const QString entry = id + "-post";
    // The values are pasted between quotes without escaping, so an argument must not contain an
    // apostrophe.
    QStringList s{QStringLiteral("INSERT INTO invoices(id,number,supplier,nipt,date,due_date,total,updated_at,"
                                 "direction,external_issuer,external_nivf,external_nslf) VALUES('%1','NR-%1',"
                                 "'Pala %1','%2','2024-01-15','2024-01-15',12000,'2024-01-15','%3','%4','%5','%6')")
                      .arg(id, nipt, direction, issuer, nivf, nslf)};
    // A draft is just the invoice row; the journal entries below are what make it posted or
    // reversed.
    if (state == "draft")
        return s;
    const bool sale = direction == "sale";
    // The two lines carry 12000 on opposite sides, the same amount as the invoice's total, and the
    // entry is sealed after both are in.
    s << QStringLiteral("INSERT INTO journal_entries(id,invoice_id,date,description,kind) "
                        "VALUES('%1','%2','2024-01-15','Regjistrim','purchase')").arg(entry, id)
      << testsupport::journalLine(entry, 0, sale ? "1200" : "6000", 12000, 0)
      << testsupport::journalLine(entry, 1, sale ? "4000" : "2100", 0, 12000) << testsupport::seal(entry);
    // A reversed invoice keeps its posting entry and gets the reversal on top, so this step must
    // follow the one above.
    if (state == "reversed")
        s << testsupport::saleReversal(id, "2024-01-20") << testsupport::seal(id + "-rev");
    return s;
}

const QString seller = "K11111111A";

} // namespace

// Qt Test pairs lookup with lookup_data by name and runs it once per row, after initTestCase has
// run a single time.
class OriginalLookupTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lookup_data();
    void lookup();

private:
    // Declared before store_, so that the repository is destroyed first, while the company it
    // works on still exists.
    testsupport::TempCompany company_;
    std::unique_ptr<InvoiceRepository> store_; // the lookup only reads
};

void OriginalLookupTest::initTestCase()
{
    store_ = std::make_unique<InvoiceRepository>(company_.path());
    // A is posted, R reversed and the others are drafts. B alone carries an NSLF, N has neither
    // NIPT nor issuer, E has a non-ASCII letter in its NIVF, and O belongs to another party.
    testsupport::rawRun(company_.raw(),
                        invoice("A", "purchase", seller, seller, "NIVF-A-1", "", "posted")
                            + invoice("B", "purchase", seller, seller, "NIVF-B", "NSLF-B")
                            + invoice("R", "purchase", seller, seller, "NIVF-R", "", "reversed")
                            + invoice("N", "purchase", "", "", "NIVF-N", "")
                            + invoice("E", "purchase", seller, seller, "NIVF-Ë", "")
                            + invoice("O", "purchase", "K33333333C", "K33333333C", "NIVF-O", ""));
}

void OriginalLookupTest::lookup_data()
{
    QTest::addColumn<QString>("id");        // of the correction; "" while unsaved
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("nipt");
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<QString>("nivf");      // the original NIVF named
    QTest::addColumn<QString>("nslf");      // the original NSLF named
    QTest::addColumn<QString>("expected");  // state, then the message; for state 3 the original too

    const QString p = "purchase";
    // Shared by two rows: an NSLF that differs from the found invoice's, and an issuer that
    // differs from it.
    const QString mismatch = "2 Referencat nuk përputhen plotësisht me origjinalin e gjetur. "
                             "Kontrolloni NIVF, NSLF dhe lëshuesin.";
    const QString notFound = "1 Origjinali nuk u gjet në këto libra. Referencat ruhen edhe kur dokumenti "
                             "nuk është regjistruar ende.";
    // The NIVF of two blanks counts as empty, and an issuer by itself is not a reference.
    QTest::newRow("no reference, issuer filled")
        << "" << p << seller << seller << "  " << "" << "0 Nuk është dhënë referencë e faturës origjinale.";
    // NIVF-A-1 exists, yet the missing issuer is what gets reported: an NSLF has to come with its
    // issuer even when the NIVF beside it would match.
    QTest::newRow("an original NSLF without issuer, an NIVF beside it")
        << "" << p << seller << "" << "NIVF-A-1" << "NSLF-B" << "2 NSLF i origjinalit kërkon NIPT të lëshuesit.";
    QTest::newRow("an NIVF in other case with blanks")
        << "" << p << seller << "" << "  nivf-a-1 " << ""
        << "3 Origjinali në Veltora: NR-A / Pala A — Kontabilizuar [A NR-A Pala A posted]";
    // Invoice E holds "NIVF-Ë". Case is ignored for ASCII letters, as the row above shows, but Ë
    // and ë stay different.
    QTest::newRow("an NIVF differing in a non-ASCII letter's case")
        << "" << p << seller << "" << "NIVF-ë" << "" << notFound;
    QTest::newRow("an NIVF of no invoice") << "" << p << seller << "" << "NIVF-Z" << "" << notFound;
    QTest::newRow("the issuer and NSLF in other case")
        << "" << p << seller << " k11111111a" << "" << "nslf-b"
        << "3 Origjinali në Veltora: NR-B / Pala B — Draft [B NR-B Pala B draft]";
    QTest::newRow("an NIVF and an NSLF of one invoice")
        << "" << p << seller << seller << "NIVF-B" << "NSLF-B"
        << "3 Origjinali në Veltora: NR-B / Pala B — Draft [B NR-B Pala B draft]";
    // Both references are found, A by the one and B by the other, so the answer is more specific
    // than the general mismatch.
    QTest::newRow("an NIVF naming A and an NSLF naming B")
        << "" << p << seller << seller << "NIVF-A-1" << "NSLF-B"
        << "2 NIVF dhe NSLF tregojnë fatura të ndryshme. Kontrolloni dokumentin origjinal.";
    QTest::newRow("an NSLF the found invoice does not carry")
        << "" << p << seller << seller << "NIVF-B" << "NSLF-X" << mismatch;
    // The correction has the id "A" and names A's own NIVF, so the invoice found is itself.
    QTest::newRow("the invoice itself") << "A" << p << seller << "" << "NIVF-A-1" << ""
                                        << "2 Fatura nuk mund të jetë origjinali i vetes.";
    QTest::newRow("a different issuer") << "" << p << seller << "K99999999Z" << "NIVF-A-1" << "" << mismatch;
    // A was seeded as a purchase, so a sale cannot correct it even though the reference and the
    // NIPT agree.
    QTest::newRow("another direction") << "" << "sale" << seller << "" << "NIVF-A-1" << ""
                                       << "2 Origjinali i gjetur ka drejtim tjetër (blerje / shitje).";
    const QString blankNipt = "2 Për të konfirmuar palën e origjinalit, plotësoni NIPT-in në të dyja faturat.";
    QTest::newRow("a blank NIPT on the correction") << "" << p << "  " << "" << "NIVF-A-1" << "" << blankNipt;
    QTest::newRow("a blank NIPT on the original") << "" << p << seller << "" << "NIVF-N" << "" << blankNipt;
    // O is found by its NIVF, but its NIPT K33333333C is not the correction's. The issuer is left
    // blank so that the party check decides.
    QTest::newRow("another party") << "" << p << seller << "" << "NIVF-O" << ""
                                   << "2 Origjinali i gjetur i përket një pale tjetër.";
    QTest::newRow("a NIPT in other case") << "" << p << "k11111111a " << "" << "NIVF-A-1" << ""
                                          << "3 Origjinali në Veltora: NR-A / Pala A — Kontabilizuar "
                                             "[A NR-A Pala A posted]";
    // A reversed invoice still counts as found; the reversal shows in the status and does not turn
    // the answer into a conflict.
    QTest::newRow("a reversed original") << "" << p << seller << "" << "NIVF-R" << ""
                                         << "3 Origjinali në Veltora: NR-R / Pala R — Stornuar [R NR-R Pala R reversed]";
}

void OriginalLookupTest::lookup()
{
    QFETCH(QString, id);
    QFETCH(QString, direction);
    QFETCH(QString, nipt);
    QFETCH(QString, issuer);
    QFETCH(QString, nivf);
    QFETCH(QString, nslf);
    QFETCH(QString, expected);
    InvoiceDraft correction;
    correction.id = id;
    correction.direction = direction == "sale" ? InvoiceDirection::Sale : InvoiceDirection::Purchase;
    correction.nipt = nipt;
    correction.externalIssuer = issuer;
    correction.externalOriginalNivf = nivf;
    correction.externalOriginalNslf = nslf;
    const InvoiceOriginalLookup found = store_->findInvoiceOriginal(correction);
    QString shown = QString::number(found.state) + " " + found.message;
    // State, message and, on a match, the found invoice's details go into one string, so a single
    // comparison covers them. Outside state 3 the details are not in that string, so their
    // emptiness is checked separately.
    if (found.state == 3)
        shown += QString(" [%1 %2 %3 %4]").arg(found.id, found.number, found.party, found.status);
    else
        QVERIFY(found.id.isEmpty() && found.number.isEmpty() && found.party.isEmpty() && found.status.isEmpty());
    QCOMPARE(shown, expected);
}

VELTORA_TEST(OriginalLookupTest)
#include "original_lookup_test.moc"
