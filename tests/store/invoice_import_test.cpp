/*
 * Puts a SelfCare purchase or sales book through the three stages of an import and fixes the exact
 * result of each. Raw bytes become a batch or one refusal, a draft completed by the user is
 * checked against the row it came from, and the selected drafts are saved in a company file.
 * Results are compared as text: outcome() gives "ok" or the refusal and render() flattens parsed
 * rows, so one expected column can hold either. The import tests each build their own company
 * file, so none depends on what another saved. Where an input breaks two rules at once, the
 * expected message also fixes which rule is checked first.
 */
#include "store/invoice_import.h"
#include "store/invoice_repository.h"
#include "support/outcome.h"
#include "support/portal_book.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTest>

// Lets completion_data() keep whole drafts in a test table column and completion() fetch them
// again. It has to stand at global scope, after the header that defines the type.
Q_DECLARE_METATYPE(InvoiceDraft)

using testsupport::outcome;
using namespace testsupport::portal;

namespace {

// Serves both as the NIPT handed to the reader and as the NIPT in the profile that ImportBooks
// saves. The import compares the two, so a different value in either place turns the successful
// imports into refusals.
const QString company = "L12345678B";

// A batch as lines: "line: number party nipt date net/vat/total | errors".
QStringList render(const InvoiceImportBatch &batch)
{
    QStringList rows;
    for (const InvoiceImportRow &row : batch.rows)
        rows << QString("%1: %2 %3 %4 %5 %6/%7/%8%9")
                    .arg(row.line)
                    .arg(row.draft.number, row.draft.supplier, row.draft.nipt,
                         row.draft.date == QDate::currentDate() ? "today" : row.draft.date.toString(Qt::ISODate))
                    .arg(row.source.net)
                    .arg(row.source.vat)
                    .arg(row.source.total)
                    .arg(row.errors.isEmpty() ? QString() : " | " + row.errors.join(" + "));
    return rows;
}

// Gives the rows, one per line, if the reader accepts the file, or the refusal text if it throws.
// A refusal concerns the whole file; faults of a single invoice appear behind " | " in its own
// row.
QString read(const QByteArray &bytes, const QString &name = "libri.csv", bool comma = false)
{
    InvoiceImportBatch batch;
    const QString how = outcome([&] { batch = parseSelfCareCsv(bytes, name, company, comma); });
    return how == "ok" ? render(batch).join('\n') : how;
}

QString fine(int line, int n = 1)
{
    return QString("%1: F-%2/2024 Furnitori sh.p.k. K11111111A 2024-03-05 10000/2000/12000").arg(line).arg(n);
}

// The lines a user types for a row of 100.00 net and 20.00 VAT.
std::vector<accounting::InvoiceLine> completing(qint64 net = 10000, qint64 vat = 2000)
{
    // The rate is VAT over net scaled by 10000: 2000 * 10000 / 10000 = 2000, which is 20 %.
    // Integer division cuts off the rest, so amounts that don't divide evenly may not give back
    // the same VAT. A net of 0 takes rate 0 to avoid dividing by zero.
    return {accounting::InvoiceLine{"", "Mall sipas faturës", "copë", 1000, net, 0, net ? vat * 10000 / net : 0,
                                    "", ""}};
}

} // namespace

// Qt Test runs the private slots and pairs a slot with its table by name: reader_data() feeds
// reader(). Renaming one without the other separates a test from its rows.
class InvoiceImportTest : public QObject {
    Q_OBJECT
private slots:
    void reader_data();
    void reader();
    void readerFillsTheBatch();
    void keysClashInsideTheFile_data();
    void keysClashInsideTheFile();
    void completion_data();
    void completion();
    void importSavesDraftsWithTheirDocument();
    void importIsAllOrNothing();
    void importTrustsOnlyAFreshReading();
    void importRefusals_data();
    void importRefusals();
};

// Each row changes one thing in an otherwise good book, so the expected text shows the effect of
// that change alone. The overrides in invoice(n, {...}) go into the file as written, which is why
// values holding a comma or a line break bring their own quotes.
void InvoiceImportTest::reader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("comma");
    QTest::addColumn<QString>("expected"); // the rows, or the refusal

    const QString refused = "invalid_argument: ";
    const QString oneFine = fine(2);
    const QByteArray one = purchases(1);
    QTest::newRow("one invoice") << one << "libri.csv" << false << oneFine;
    // Line ends fill the file to exactly 2 MiB, 2 * 1024 * 1024 = 2097152 bytes. The added blank
    // lines yield no rows, so the result is still the one invoice. The next case is one byte
    // longer and is refused on size alone.
    QTest::newRow("2097152 bytes") << one + QByteArray(2097152 - one.size(), '\n') << "libri.csv" << false
                                   << oneFine;
    QTest::newRow("one byte more") << one + QByteArray(2097153 - one.size(), '\n') << "libri.csv" << false
                                   << refused + "Zgjidhni CSV UTF-8 deri në 2 MiB.";
    QTest::newRow("no byte") << QByteArray() << "libri.csv" << false << refused + "Zgjidhni CSV UTF-8 deri në 2 MiB.";
    QTest::newRow(".CSV") << one << "C:/Dokumente/LIBRI.CSV" << false << oneFine;
    // One message covers both a wrong extension and a name that is too long. The limit counts the
    // extension: 136 + 4 = 140 characters pass, 137 + 4 = 141 do not.
    const QString notCsv = refused + "Formati fillestar kërkon .csv; ruani Excel si CSV UTF-8.";
    QTest::newRow(".csv.txt") << one << "libri.csv.txt" << false << notCsv;
    QTest::newRow("a name of 141") << one << QString(137, 'n') + ".csv" << false << notCsv;
    QTest::newRow("a name of 140") << one << QString(136, 'n') + ".csv" << false << oneFine;
    QTest::newRow("semicolons") << book({header(false), invoice(1)}, ';') << "libri.csv" << false << oneFine;
    // The delimiter is settled by the title line, not by counting characters in the whole file.
    // Two semicolons in a later value therefore stay part of the party's name.
    QTest::newRow("semicolons in a comma book's values")
        << book({header(false), invoice(1, {{Party, "Alfa;Beta;Gama"}})}) << "libri.csv" << false
        << "2: F-1/2024 Alfa;Beta;Gama K11111111A 2024-03-05 10000/2000/12000";
    // The very first line decides the delimiter even when it is empty. It holds no semicolon, so
    // the comma is taken, the titles are then read as a single column and the count of 16 fails.
    QTest::newRow("an empty first line chooses the comma")
        << "\n" + book({header(false), invoice(1)}, ';') << "libri.csv" << false
        << refused + "CSV kërkon 16 kolonat e librit të blerjeve ose shitjeve të SelfCare.";

    // Three blank records follow each invoice: an empty line, a lone CRLF and a line with just an
    // empty quoted field. These 600 records must not count towards the limit of 200, and one more
    // real invoice must exceed it.
    QByteArray blanks = book({header(false)});
    for (int n = 1; n <= 200; ++n)
        blanks += book({invoice(n)}) + "\n\r\n\"\"\n";
    QTest::newRow("200 invoices between blank lines") << blanks << "libri.csv" << false << "200";
    QTest::newRow("a 201st invoice") << blanks + book({invoice(201)}) << "libri.csv" << false
                                     << refused + "CSV lejon deri në 200 fatura.";

    // Titles are matched after trimming but with their case kept: blanks around them are harmless,
    // while a lower-case letter in the seller's title makes that column missing.
    QStringList padded = header(false);
    for (QString &title : padded)
        title = "  " + title + " ";
    QTest::newRow("titles with blanks around") << book({padded, invoice(1)}) << "libri.csv" << false << oneFine;
    QStringList otherCase = header(false);
    otherCase[Party] = "Emri i shitësit";
    QTest::newRow("a title in other case") << book({otherCase, invoice(1)}) << "libri.csv" << false
                                           << refused + "Mungon kolona: Emri i Shitësit";
    // The other titles still mark a purchase book, so the seller's name is the column asked for. A
    // buyer's title does not stand in for it.
    QStringList buyerName = header(false);
    buyerName[Party] = "Emri i blerësit";
    QTest::newRow("the buyer's name in a purchase book") << book({buyerName, invoice(1)}) << "libri.csv" << false
                                                         << refused + "Mungon kolona: Emri i Shitësit";
    const QString sixteen = refused + "CSV kërkon 16 kolonat e librit të blerjeve ose shitjeve të SelfCare.";
    QTest::newRow("17 titles") << book({header(false) + QStringList{"Shënime"}, invoice(1)}) << "libri.csv"
                               << false << sixteen;
    // A delimiter at the end of the title line opens one more, empty title. That makes 17 columns,
    // and the empty one is not dropped.
    QTest::newRow("a header ending in a delimiter") << book({header(false) + QStringList{""}, invoice(1)})
                                                    << "libri.csv" << false << sixteen;
    // This title line has 17 columns as well, yet the repeated title is what gets reported, so
    // repeats are looked for before the columns are counted. The leading blank shows that the
    // comparison is made on trimmed titles.
    QTest::newRow("a title twice") << book({header(false) + QStringList{" Numri rendor"}, invoice(1)})
                                   << "libri.csv" << false << refused + "Titull kolone i përsëritur: Numri rendor";
    QTest::newRow("a header only") << book({header(false)}) << "libri.csv" << false
                                   << refused + "CSV ka tituj, por nuk ka fatura.";
    QTest::newRow("blank lines only") << QByteArray("\n\r\n\"\"\n") << "libri.csv" << false
                                      << refused + "CSV nuk ka tituj kolonash ose fatura.";

    QTest::newRow("a quoted field with delimiter, doubled quote and line break")
        << book({header(false), invoice(1, {{Party, "\"Alfa, \"\"Beta\"\"\r\nsh.p.k.\""}}), invoice(2)})
        << "libri.csv" << false
        << "2: F-1/2024 Alfa, \"Beta\"\nsh.p.k. K11111111A 2024-03-05 10000/2000/12000\n" + fine(4, 2);
    // Two limits apply to a field's length. Up to 5000 characters the file can still be read and a
    // value above 250 is an error of its row; beyond 5000 the whole file is refused.
    QTest::newRow("a field of 5000") << book({header(false), invoice(1, {{13, QString(5000, 'x')}})})
                                     << "libri.csv" << false
                                     << fine(2) + " | Fusha burimore tejkalon 250 shenja.";
    QTest::newRow("the 5001st character after a line break")
        << book({header(false), invoice(1), invoice(2, {{13, "\"a\n" + QString(5000, 'x') + "\""}})})
        << "libri.csv" << false << refused + "Rreshti 4: fushë tepër e gjatë.";
    QTest::newRow("text after a closing quote") << book({header(false), invoice(1, {{Party, "\"Alfa\" sh.p.k."}})})
                                                << "libri.csv" << false
                                                << refused + "Rreshti 2: shenja pas thonjëzës mbyllëse.";
    QTest::newRow("a quote inside a field") << book({header(false), invoice(1), invoice(2, {{Party, "Alfa \"B\""}})})
                                            << "libri.csv" << false
                                            << refused + "Rreshti 3: thonjëza brenda fushës së paquoted.";
    QTest::newRow("a quote left open") << book({header(false), invoice(1, {{Party, "\"Alfa"}})}) << "libri.csv"
                                       << false << refused + "CSV ka thonjëza të pambyllura.";
    // 16 + 25 = 41 fields stop the whole file, whereas 17 fields, in a case further down, are just
    // an error of that row.
    QTest::newRow("41 fields") << book({header(false), invoice(1) + QStringList(25, "x")}) << "libri.csv" << false
                               << refused + "CSV ka shumë kolona.";
    QTest::newRow("no line end after the last record") << book({header(false), invoice(1)}).chopped(1)
                                                       << "libri.csv" << false << oneFine;

    // The quotes are needed because the comma is also the delimiter here. 1234,56 is read as
    // 123456 hundredths.
    QTest::newRow("decimal comma") << book({header(false), invoice(1, {{Net, "\"1234,56\""}, {Vat, "0"},
                                                                        {Total, "\"1234,56\""}})})
                                   << "libri.csv" << true
                                   << "2: F-1/2024 Furnitori sh.p.k. K11111111A 2024-03-05 123456/0/123456";
    // An amount that can't be read is left at 0 and the checks go on, so a second error follows
    // from the first: 0 + 0 does not equal 123456. The point is refused rather than skipped as a
    // thousands separator.
    QTest::newRow("a point in decimal-comma mode")
        << book({header(false), invoice(1, {{Net, "\"1.234,56\""}, {Vat, "0"}, {Total, "\"1234,56\""}})})
        << "libri.csv" << true
        << "2: F-1/2024 Furnitori sh.p.k. K11111111A 2024-03-05 0/0/123456 | Përdorni presje dhjetore, pa pika "
           "ose ndarës mijëshe: Vlera totale pa TVSH + Neto + TVSH nuk përputhet me totalin.";
    QTest::newRow("a comma in decimal-point mode")
        << book({header(false), invoice(1, {{Net, "\"1234,56\""}})}) << "libri.csv" << false
        << "2: F-1/2024 Furnitori sh.p.k. K11111111A 2024-03-05 0/2000/12000 | Shumë e pavlefshme: Vlera totale "
           "pa TVSH (pa ndarës mijëshe). + Neto + TVSH nuk përputhet me totalin.";
    // The amounts would balance, 100.00 - 20.00 = 80.00, so the sum check alone would not catch
    // the sign. The minus makes the VAT unreadable, it stays 0, and then 10000 + 0 differs from
    // 8000.
    QTest::newRow("a minus sign") << book({header(false), invoice(1, {{Vat, "-20.00"}, {Total, "80.00"}})})
                                  << "libri.csv" << false
                                  << "2: F-1/2024 Furnitori sh.p.k. K11111111A 2024-03-05 10000/0/8000 | Shumë e "
                                     "pavlefshme: Vlera totale e TVSH-së (pa ndarës mijëshe). + Neto + TVSH nuk "
                                     "përputhet me totalin.";
    QTest::newRow("a zero total") << book({header(false), invoice(1, {{Net, "0"}, {Vat, "0.00"}, {Total, "0.0"}})})
                                  << "libri.csv" << false
                                  << "2: F-1/2024 Furnitori sh.p.k. K11111111A 2024-03-05 0/0/0 | Ky version "
                                     "kërkon fatura me total pozitiv.";
    // With a wrong number of fields no value can be matched to its title, so none is read: number,
    // party and NIPT stay empty, the date is the default one and the field count is the single
    // error. A trailing delimiter counts as a field here too.
    QTest::newRow("15 fields") << book({header(false), invoice(1).mid(0, 15)}) << "libri.csv" << false
                               << "2:    today 0/0/0 | Numri i fushave nuk përputhet me titujt.";
    QTest::newRow("a record ending in a delimiter") << book({header(false), invoice(1) + QStringList{""}})
                                                    << "libri.csv" << false
                                                    << "2:    today 0/0/0 | Numri i fushave nuk përputhet me titujt.";
    // Of a date with a time, only the date is kept. Day-first dates need two digits for day and
    // month; 5.3.2024 leaves an invalid date, while the row's other values are still read.
    QTest::newRow("an ISO date and time") << book({header(false), invoice(1, {{IssueDate, "2024-03-05T23:10:00"}})})
                                          << "libri.csv" << false << oneFine;
    QTest::newRow("a date written day first") << book({header(false), invoice(1, {{IssueDate, "05.03.2024"}})})
                                              << "libri.csv" << false << oneFine;
    QTest::newRow("5.3.2024") << book({header(false), invoice(1, {{IssueDate, "5.3.2024"}})}) << "libri.csv"
                              << false
                              << "2: F-1/2024 Furnitori sh.p.k. K11111111A  10000/2000/12000 | Data e lëshimit: "
                                 "përdorni yyyy-MM-dd, dd.MM.yyyy ose ISO datetime.";
    // The row's errors are collected instead of stopping at the first, so the user sees them
    // together, and this text also fixes their order. The 251 characters are one more than a
    // source field may have.
    QTest::newRow("every row rule")
        << book({header(false), invoice(1, {{FiscalDate, ""}, {Number, ""}, {Nivf, ""}, {Type, "KREDI"},
                                            {Corrected, "X1"}, {Electronic, "ndoshta"}, {14, QString(251, 'k')}})})
        << "libri.csv" << false
        << "2:  Furnitori sh.p.k. K11111111A 2024-03-05 10000/2000/12000 | Data e fiskalizimit nuk është e "
           "vlefshme. + Numri, identifikimi dhe emri i palës janë të detyrueshëm. + Kërkohet NIVF ose NSLF për "
           "riimportim të sigurt. + Tipi i faturës nuk mbështetet (CASH / NONCASH). + Faturat korrigjuese "
           "kërkojnë trajtim të veçantë; ky import nuk i mbështet ende. + Faturë elektronike: përdorni Y/N ose "
           "Po/Jo. + Fusha burimore tejkalon 250 shenja.";
    QTest::newRow("allowed types and flags in other case")
        << book({header(false), invoice(1, {{Type, "cash invoice"}, {Electronic, "po"}}),
                 invoice(2, {{Type, "Non-Cash Invoice"}, {Electronic, "no"}})})
        << "libri.csv" << false << oneFine + "\n" + fine(3, 2);

    // The byte 0xE9 before "F" starts a UTF-8 sequence that the next letter can't continue. It is
    // refused, not replaced by U+FFFD, which would silently change the party's name.
    QByteArray invalid = purchases(1);
    invalid.insert(invalid.indexOf("Furnitori"), '\xe9');
    QTest::newRow("a lone invalid UTF-8 byte") << invalid << "libri.csv" << false
                                               << refused + "CSV nuk është UTF-8 i vlefshëm.";
    QTest::newRow("a leading byte-order mark") << "\xef\xbb\xbf" + one << "libri.csv" << false << oneFine;
    // Only the first is the encoding's mark; the second would begin a title.
    QTest::newRow("two byte-order marks") << "\xef\xbb\xbf\xef\xbb\xbf" + one << "libri.csv" << false
                                          << refused + "Rreshti 1: tekst me shenja të pavlefshme.";
    // 0xC3 announces a second byte that does not come. Each earlier character is valid, so this is
    // noticed only if the decoder is also checked once the input has ended.
    QTest::newRow("a book ending inside a UTF-8 sequence") << one + "\xC3" << "libri.csv" << false
                                                           << refused + "CSV nuk është UTF-8 i vlefshëm.";
    // Values are used trimmed: none may begin with what SQLite takes as a byte-order mark,
    // nor hold what it reads back as U+FFFD.
    const QString marks = refused + "Rreshti 2: tekst me shenja të pavlefshme.";
    QTest::newRow("U+FEFF beginning a value") << book({header(false), invoice(1, {{Party, QChar(0xFEFF) + QString("Alfa")}})})
                                              << "libri.csv" << false << marks;
    // Trimming the blank would bring U+FEFF to the front of the stored value, so the check has to
    // look at the trimmed text. The literal is split because the "A" of "Alfa" would otherwise be
    // read as one more hex digit of \xBF.
    QTest::newRow("U+FEFF after a blank") << book({header(false), invoice(1, {{Party, " \xEF\xBB\xBF" "Alfa"}})})
                                          << "libri.csv" << false << marks;
    QTest::newRow("U+FFFE") << book({header(false), invoice(1, {{Party, "Alfa\xEF\xBF\xBE"}})}) << "libri.csv"
                            << false << marks;
    QTest::newRow("U+FFFF") << book({header(false), invoice(1, {{Number, "F\xEF\xBF\xBF"}})}) << "libri.csv"
                            << false << marks;
    // U+FEFF is refused only at the start of a value. In the middle it stays in the name
    // unchanged.
    QTest::newRow("U+FEFF inside a value") << book({header(false), invoice(1, {{Party, "Al\xEF\xBB\xBF" "fa"}})})
                                           << "libri.csv" << false
                                           << "2: F-1/2024 Al\uFEFFfa K11111111A 2024-03-05 10000/2000/12000";
    QTest::newRow("a control character") << book({header(false), invoice(1, {{Party, "Alfa\x01"}})})
                                         << "libri.csv" << false << refused + "CSV përmban shenja kontrolli.";
    QTest::newRow("a C1 control character") << book({header(false), invoice(1, {{Party, "Alfa\xc2\x85"}})})
                                            << "libri.csv" << false << refused + "CSV përmban shenja kontrolli.";
    QTest::newRow("a tab") << book({header(false), invoice(1, {{Party, "Alfa\tBeta"}})}) << "libri.csv" << false
                           << "2: F-1/2024 Alfa\tBeta K11111111A 2024-03-05 10000/2000/12000";
}

void InvoiceImportTest::reader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(bool, comma);
    QFETCH(QString, expected);
    const QString got = read(bytes, name, comma);
    // "200" is not a rendered text but a sign to count rows, which spares the table 200 expected
    // lines. A refusal has no line break, counts as 1 and so still fails.
    if (expected == "200")
        QCOMPARE(got.count('\n') + 1, 200);
    else
        QCOMPARE(got, expected);
}

// Checks the parts of the batch that render() leaves out, on a sales book read in decimal-comma
// mode. Whole amounts such as "100" need no decimals there.
void InvoiceImportTest::readerFillsTheBatch()
{
    const QByteArray bytes = "\xef\xbb\xbf" + book({header(true), invoice(1, {{Nslf, "ab12cd34"}, {Nivf, ""}, {Net, "100"},
                                                                             {Vat, "20"}, {Total, "120"}})});
    // The NIPT is required and limited to 250 characters. Blanks alone count as empty, because the
    // value is trimmed before it is checked.
    QCOMPARE(outcome([&] { parseSelfCareCsv(bytes, "libri.csv", "  ", false); }),
             QString("invalid_argument: Plotësoni NIPT-in e kompanisë."));
    QCOMPARE(outcome([&] { parseSelfCareCsv(bytes, "libri.csv", QString(251, 'K'), false); }),
             QString("invalid_argument: Plotësoni NIPT-in e kompanisë."));
    // The folder is dropped from the file name and the blanks around the NIPT are trimmed. The
    // bytes are kept as they came, with the byte-order mark, and the hash covers that mark too.
    const InvoiceImportBatch batch = parseSelfCareCsv(bytes, "/home/a/Shkarkime/shitjet.csv", " " + company + " ", true);
    QCOMPARE(batch.bytes, bytes);
    QCOMPARE(batch.fileName, QString("shitjet.csv"));
    QCOMPARE(batch.companyNipt, company);
    QCOMPARE(batch.sha256, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    QVERIFY(batch.decimalComma);
    QCOMPARE(batch.direction, InvoiceDirection::Sale);
    QCOMPARE(batch.rows.size(), size_t(1));
    const InvoiceDraft &draft = batch.rows[0].draft;
    QVERIFY(batch.rows[0].errors.isEmpty());
    QCOMPARE(draft.direction, InvoiceDirection::Sale);
    QVERIFY(draft.id.isEmpty() && draft.address.isEmpty() && draft.payment.isEmpty() && draft.notes.isEmpty());
    QVERIFY(draft.lines.empty() && draft.revision == 0 && draft.status == "draft");
    // The draft starts with the issue date as its due date. The user may change it later:
    // completion_data() moves it by 30 days and is accepted.
    QCOMPARE(draft.dueDate, QDate(2024, 3, 5));
    // In a sales book the issuer is the company itself; in a purchase book it is the seller's
    // NIPT. The reference names file and line, and the batch is identified by the hash of the
    // file.
    const QStringList references = {draft.externalIssuer,    draft.externalNivf,  draft.externalNslf,
                                    draft.externalSource,    draft.externalReference, draft.externalBatch,
                                    draft.externalOriginalNivf, draft.externalOriginalNslf};
    QCOMPARE(references, QStringList({company, "", "ab12cd34", "SelfCare CSV (format provizor)",
                                      "shitjet.csv / rreshti 2", batch.sha256, "", ""}));
}

// Keys are compared trimmed and without regard to case. Both rows of a clashing pair are marked,
// so whichever one the user looks at shows the problem.
void InvoiceImportTest::keysClashInsideTheFile_data()
{
    QTest::addColumn<bool>("sales");
    QTest::addColumn<QList<QStringList>>("records");
    QTest::addColumn<QList<int>>("clashes"); // per row, how often it carries the clash text
    // Rows 2 and 3 are both compared with the first holder of the key. It gets a mark from each,
    // the others get one of their own, hence 2, 1, 1.
    QTest::newRow("one NIVF in three cases")
        << false << QList<QStringList>{invoice(1, {{Nivf, "ab-1"}}), invoice(2, {{Nivf, "AB-1"}}),
                                       invoice(3, {{Nivf, " Ab-1"}})}
        << QList<int>{2, 1, 1};
    // An NSLF counts per issuer. Two sellers may use the same one, but in the sales book below the
    // company issues both invoices, so different buyers don't make the same NSLF acceptable.
    QTest::newRow("one NSLF from two sellers")
        << false << QList<QStringList>{invoice(1, {{Nslf, "n1"}}), invoice(2, {{Nslf, "n1"}, {Nipt, "K22222222B"}})}
        << QList<int>{0, 0};
    QTest::newRow("one NSLF of the company to two buyers")
        << true << QList<QStringList>{invoice(1, {{Nslf, "n1"}}), invoice(2, {{Nslf, "N1"}, {Nipt, "K22222222B"}})}
        << QList<int>{1, 1};
    // The NIVFs differ, yet party, number, date and total together form a second key. It uses the
    // parsed values, so 05.03.2024 equals the other row's 2024-03-05. One cent more in the total,
    // as in the next case, makes it another invoice.
    QTest::newRow("one party, number, date and total")
        << false << QList<QStringList>{invoice(1), invoice(2, {{Number, " f-1/2024"}, {IssueDate, "05.03.2024"}})}
        << QList<int>{1, 1};
    QTest::newRow("another total") << false
                                   << QList<QStringList>{invoice(1), invoice(2, {{Number, "F-1/2024"}, {Net, "100.01"},
                                                                                 {Total, "120.01"}})}
                                   << QList<int>{0, 0};
}

void InvoiceImportTest::keysClashInsideTheFile()
{
    QFETCH(bool, sales);
    QFETCH(QList<QStringList>, records);
    QFETCH(QList<int>, clashes);
    const InvoiceImportBatch batch =
        parseSelfCareCsv(book(QList<QStringList>{header(sales)} + records), "libri.csv", company, false);
    QList<int> counted;
    for (const InvoiceImportRow &row : batch.rows)
        counted << int(row.errors.count("Identifikues ose përmbledhje e përsëritur brenda skedarit."));
    QCOMPARE(counted, clashes);
}

// Each refused draft is a copy of the accepted one with a single change, so the message can come
// from that change alone. In the case of a row with errors it is the row that is bad, and its
// messages are joined by a blank.
void InvoiceImportTest::completion_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<InvoiceDraft>("changed"); // the row's draft as the user completed it
    QTest::addColumn<QString>("expected");

    const QByteArray good = purchases(1);
    const InvoiceDraft row = parseSelfCareCsv(good, "libri.csv", company, false).rows[0].draft;
    InvoiceDraft completed = row;
    completed.lines = completing();
    completed.dueDate = row.date.addDays(30);
    QTest::newRow("completed") << good << completed << "ok";
    QTest::newRow("a row with errors")
        << book({header(false), invoice(1, {{Type, "KREDI"}, {Electronic, "?"}})}) << completed
        << "invalid_argument: Tipi i faturës nuk mbështetet (CASH / NONCASH). Faturë elektronike: përdorni Y/N ose "
           "Po/Jo.";
    const QString notNew = "invalid_argument: Importi krijon vetëm drafte të reja.";
    InvoiceDraft saved = completed;
    saved.id = "x";
    QTest::newRow("a draft with an id") << good << saved << notNew;
    InvoiceDraft revised = completed;
    revised.revision = 1;
    QTest::newRow("a draft with a revision") << good << revised << notNew;
    InvoiceDraft posted = completed;
    posted.status = "posted";
    QTest::newRow("a posted draft") << good << posted << notNew;
    // What came from the source must stay exactly as read. Unlike the search for clashes, this
    // comparison heeds case: "NIVF-1" is refused although the row holds "nivf-1".
    const QString identity = "invalid_argument: Identiteti i burimit nuk mund të ndryshojë gjatë plotësimit.";
    InvoiceDraft party = completed;
    party.supplier = "FURNITORI sh.p.k.";
    QTest::newRow("the party name in other case") << good << party << identity;
    InvoiceDraft dated = completed;
    dated.date = row.date.addDays(1);
    QTest::newRow("another date") << good << dated << identity;
    InvoiceDraft sale = completed;
    sale.direction = InvoiceDirection::Sale;
    QTest::newRow("another direction") << good << sale << identity;
    InvoiceDraft nivf = completed;
    nivf.externalNivf = "NIVF-1";
    QTest::newRow("the NIVF in other case") << good << nivf << identity;
    InvoiceDraft empty = completed;
    empty.lines.clear();
    QTest::newRow("no lines") << good << empty
                              << "invalid_argument: Plotësoni rreshtat nga dokumenti origjinal; importi nuk i shpik.";
    InvoiceDraft blank = completed;
    // The added line has no amounts, so the totals still match and the missing description is the
    // only fault. Blanks count as no description.
    blank.lines.push_back(accounting::InvoiceLine{"", "  ", "copë", 1000, 0, 0, 0, "", ""});
    QTest::newRow("a blank description") << good << blank << "invalid_argument: Çdo rresht kërkon përshkrim.";
    // 10001 + 1999 = 12000 equals the source total, but net and VAT are each off by one, so
    // comparing totals alone would let it pass. The rate is set by hand because completing() cuts
    // 1999 * 10000 / 10001 down to 1998.
    InvoiceDraft cent = completed;
    cent.lines = completing(10001, 1999);
    cent.lines[0].vat = 1999;
    QTest::newRow("VAT a cent off with the total matching")
        << good << cent
        << "invalid_argument: Rreshtat duhet të përputhen saktësisht me neton, TVSH-në dhe totalin e burimit.";
    InvoiceDraft outside = completed;
    outside.lines[0].quantity = 0;
    QTest::newRow("a line outside the rules' limits") << good << outside
                                                      << "invalid_argument: Invoice line outside supported limits";
}

void InvoiceImportTest::completion()
{
    QFETCH(QByteArray, bytes);
    QFETCH(InvoiceDraft, changed);
    QFETCH(QString, expected);
    const InvoiceImportRow row = parseSelfCareCsv(bytes, "libri.csv", company, false).rows[0];
    QCOMPARE(outcome([&] { validateImportCompletion(row, changed); }), expected);
}

namespace {

// A company file whose profile carries the company's NIPT, and a temporary folder of the
// test's own, so that what the import leaves behind can be seen.
struct ImportBooks {
    testsupport::TempCompany company;
    InvoiceRepository store{company.path()};
    // Members are initialised before the constructor body runs, so this holds the old value before
    // TMPDIR is replaced. The variable belongs to the whole process, and the destructor puts the
    // old value back for the tests that follow.
    QByteArray previousTemp = qgetenv("TMPDIR");

    ImportBooks()
    {
        // The global constant needs "::" because the member named company hides it here. Without
        // this profile the import would have no NIPT to compare the batch with.
        store.saveCompanyProfile(CompanyProfile{"Firma", ::company, "", "", ""});
        QDir(company.folder()).mkdir("tmp");
        qputenv("TMPDIR", company.path("tmp").toUtf8());
    }
    ~ImportBooks() { qputenv("TMPDIR", previousTemp); }

    int count(const QString &table) { return testsupport::rowCount(company.raw(), table); }
};

// Every row of the batch completed with matching lines.
std::vector<InvoiceImportSelection> completeAll(const InvoiceImportBatch &batch)
{
    // The selection's number is the index in batch.rows, not the line in the file. The lines are
    // built from the source amounts because the import requires net, VAT and total to match
    // exactly.
    std::vector<InvoiceImportSelection> selections;
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        InvoiceImportSelection selection{int(i), batch.rows[i].draft, {}};
        selection.draft.lines = completing(batch.rows[i].source.net, batch.rows[i].source.vat);
        selection.draft.notes = "Shënim";
        selections.push_back(selection);
    }
    return selections;
}

} // namespace

// Follows a book of two invoices through to the saved data. Each draft must carry its own
// references and its own attachment with the full, unchanged file, although both come from the
// same one.
void InvoiceImportTest::importSavesDraftsWithTheirDocument()
{
    ImportBooks books;
    const QByteArray bytes = purchases(2);
    const InvoiceImportBatch batch = parseSelfCareCsv(bytes, "/tmp/blerjet.csv", company, false);
    const QStringList ids = books.store.importInvoiceBatch(batch, completeAll(batch), true);
    QCOMPARE(ids.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const InvoiceDraft saved = books.store.load(ids[i]);
        QCOMPARE(saved.number, QString("F-%1/2024").arg(i + 1));
        QCOMPARE(saved.status, QString("draft"));
        QCOMPARE(saved.revision, 1);
        QCOMPARE(saved.notes, QString("Shënim\nImport nga blerjet.csv / rreshti %1. Kontrolloni afatin e pagesës "
                                      "dhe trajtimin kontabël para kontabilizimit.").arg(i + 2));
        const QStringList references = {saved.externalIssuer,    saved.externalNivf,  saved.externalNslf,
                                        saved.externalSource,    saved.externalReference, saved.externalBatch,
                                        saved.externalOriginalNivf, saved.externalOriginalNslf};
        QCOMPARE(references, QStringList({"K11111111A", QString("nivf-%1").arg(i + 1), "",
                                          "SelfCare CSV (format provizor)",
                                          QString("blerjet.csv / rreshti %1").arg(i + 2), batch.sha256, "", ""}));
        const std::vector<EvidenceAttachment> documents = books.store.evidence({"invoice", ids[i]});
        QCOMPARE(documents.size(), size_t(1));
        QCOMPARE(documents[0].name, QString("blerjet.csv"));
        QCOMPARE(documents[0].mime, QString("text/csv"));
        QCOMPARE(documents[0].classification, QString("working"));
        QCOMPARE(documents[0].sha256, batch.sha256);
        QCOMPARE(books.store.evidenceContent(documents[0].id), bytes);
    }
    // The import works with a temporary copy of the source, which has to be gone afterwards.
    // Hidden entries are listed as well, so a leftover whose name starts with a dot is found too.
    QCOMPARE(QDir(books.company.path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void InvoiceImportTest::importIsAllOrNothing()
{
    ImportBooks books;
    // An invoice already carries the NIVF of the book's third row.
    InvoiceDraft earlier;
    earlier.number = "E-1";
    earlier.supplier = "Tjetër";
    // The book's third row has "nivf-3", so the match with saved invoices ignores case. The first
    // two rows are good, which makes this a test that they are not kept when a later one fails.
    earlier.externalNivf = "NIVF-3";
    earlier.lines = completing();
    books.store.save(earlier, {});
    // The counts are taken after the earlier invoice is saved, so they include it. Comparing lines
    // as well as invoices would show lines left behind without their invoice.
    const int invoices = books.count("invoices");
    const int lines = books.count("invoice_lines");
    const InvoiceImportBatch batch = parseSelfCareCsv(purchases(3), "libri.csv", company, false);
    QCOMPARE(outcome([&] { books.store.importInvoiceBatch(batch, completeAll(batch), true); }),
             QString("invalid_argument: NIVF ose NSLF është regjistruar tashmë. Kontrolloni faturën ekzistuese."));
    QCOMPARE(books.count("invoices"), invoices);
    QCOMPARE(books.count("invoice_lines"), lines);
    QCOMPARE(books.count("evidence_attachments"), 0);
    QCOMPARE(QDir(books.company.path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    // The store is usable afterwards: the first two rows import alone.
    std::vector<InvoiceImportSelection> firstTwo = completeAll(batch);
    firstTwo.pop_back();
    QCOMPARE(books.store.importInvoiceBatch(batch, firstTwo, true).size(), 2);
    QCOMPARE(books.count("evidence_attachments"), 2);
}

// The import reads batch.bytes again and takes the source values from that reading, so the rest of
// the batch may be out of date without effect on what is saved.
void InvoiceImportTest::importTrustsOnlyAFreshReading()
{
    ImportBooks books;
    InvoiceImportBatch batch = parseSelfCareCsv(purchases(1), "libri.csv", company, false);
    std::vector<InvoiceImportSelection> selections = completeAll(batch);
    // What the window holds is changed after the reading: rows, references and amounts.
    batch.rows[0].source = accounting::Totals{0, 0, 50000, 10000, 60000};
    batch.rows[0].draft.externalNivf = "TJETËR";
    batch.rows[0].errors.clear();
    batch.direction = InvoiceDirection::Sale;
    // These three references are replaced by the fresh values without a refusal. A changed
    // externalNivf in the selected draft would be refused instead, as completion_data() shows;
    // above, it is changed only in the batch.
    selections[0].draft.externalSource = "E ndryshuar";
    selections[0].draft.externalBatch = "x";
    selections[0].draft.externalOriginalNivf = "NIVF-0";
    const QStringList ids = books.store.importInvoiceBatch(batch, selections, true);
    const InvoiceDraft saved = books.store.load(ids[0]);
    QCOMPARE(saved.direction, InvoiceDirection::Purchase);
    QCOMPARE(saved.externalNivf, QString("nivf-1"));
    QCOMPARE(saved.externalSource, QString("SelfCare CSV (format provizor)"));
    QCOMPARE(saved.externalBatch, batch.sha256);
    QCOMPARE(saved.externalOriginalNivf, QString());
    QCOMPARE(testsupport::scalar(books.company.raw(), "SELECT total FROM invoices").toLongLong(), 12000LL);

    // Lines that match only the altered amounts are refused against the fresh reading.
    InvoiceImportBatch second = parseSelfCareCsv(book({header(false), invoice(7)}), "libri.csv", company, false);
    std::vector<InvoiceImportSelection> altered = completeAll(second);
    second.rows[0].source = accounting::Totals{0, 0, 50000, 10000, 60000};
    // 50000 and 10000 agree with the altered row but not with the bytes, which still say 10000 and
    // 2000.
    altered[0].draft.lines = completing(50000, 10000);
    QCOMPARE(outcome([&] { books.store.importInvoiceBatch(second, altered, true); }),
             QString("invalid_argument: Rreshtat duhet të përputhen saktësisht me neton, TVSH-në dhe totalin e burimit."));
}

// Some cases break two rules on purpose to fix the order of the checks: confirmation and NIPT come
// first, then the reading of the file, then the empty selection. For example, a broken file with
// nothing selected reports the file.
void InvoiceImportTest::importRefusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("nipt");     // the batch's company NIPT
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QList<int>>("rows");  // the rows selected, completed
    QTest::addColumn<bool>("noTemporary"); // the temporary location is a file
    QTest::addColumn<QString>("expected");
    const QByteArray two = purchases(2);
    const QString confirm = "invalid_argument: Konfirmoni që skedari i përket kompanisë aktive dhe shumat janë ALL.";
    QTest::newRow("unconfirmed") << two << company << false << QList<int>{0} << false << confirm;
    QTest::newRow("another company's file") << two << "K99999999Z" << true << QList<int>{0} << false << confirm;
    QTest::newRow("no selection, another company")
        << two << "K99999999Z" << true << QList<int>{} << false << confirm;
    QTest::newRow("no selection, a broken file") << QByteArray("jo,csv\n") << company << true << QList<int>{} << false
                                                 << "invalid_argument: CSV kërkon 16 kolonat e librit të blerjeve ose "
                                                    "shitjeve të SelfCare.";
    QTest::newRow("no selection") << two << company << true << QList<int>{} << false
                                  << "invalid_argument: Zgjidhni të paktën një faturë të plotësuar.";
    // Valid rows of this book are 0 and 1. One bad entry refuses the whole selection, even when
    // good ones come before it, as in 0, 1, 0.
    const QString invalid = "invalid_argument: Zgjedhje e pavlefshme ose e përsëritur në import.";
    QTest::newRow("a repeated row") << two << company << true << QList<int>{0, 1, 0} << false << invalid;
    QTest::newRow("a row beyond the book") << two << company << true << QList<int>{2} << false << invalid;
    QTest::newRow("a negative row") << two << company << true << QList<int>{-1} << false << invalid;
    QTest::newRow("no temporary folder") << two << company << true << QList<int>{0} << true
                                         << "invalid_argument: Nuk u krijua kopja e burimit.";
}

void InvoiceImportTest::importRefusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, nipt);
    QFETCH(bool, confirmed);
    QFETCH(QList<int>, rows);
    QFETCH(bool, noTemporary);
    QFETCH(QString, expected);
    ImportBooks books;
    const InvoiceImportBatch good = parseSelfCareCsv(purchases(2), "libri.csv", company, false);
    const std::vector<InvoiceImportSelection> completed = completeAll(good);
    InvoiceImportBatch batch = good;
    batch.bytes = bytes;
    batch.companyNipt = nipt;
    std::vector<InvoiceImportSelection> selections;
    for (int row : rows) {
        // The row number may be deliberately out of range, so it is limited to 0 or 1 for picking
        // a completed draft: 2 takes draft 1 and -1 takes draft 0. The real number is then set,
        // and the import has to reject it.
        InvoiceImportSelection selection = completed[std::max(0, std::min(row, 1))];
        selection.row = row;
        selections.push_back(selection);
    }
    // A path that names a file can't serve as a folder, so creating the temporary copy fails. This
    // has to come after ImportBooks has set its own TMPDIR, and its destructor still restores the
    // earlier value.
    if (noTemporary)
        qputenv("TMPDIR", books.company.write("tmp-file", "").toUtf8());
    QCOMPARE(outcome([&] { books.store.importInvoiceBatch(batch, selections, confirmed); }), expected);
    QCOMPARE(books.count("invoices"), 0);
    QCOMPARE(books.count("evidence_attachments"), 0);
}

// The class uses Q_OBJECT inside a .cpp file, so the code moc generates for it has to be included
// below, after the class definition. Without it the meta-object would be missing when linking.
VELTORA_TEST(InvoiceImportTest)
#include "invoice_import_test.moc"
