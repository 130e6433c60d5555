/*
 * Turns a CSV book of sales or purchase invoices into draft invoices, in two stages. Parsing
 * refuses the whole file with an exception when its encoding, shape or header is wrong, but
 * collects faults of a single invoice as messages on its row, so the caller can show them beside
 * the good rows. Importing then parses the same bytes again, matches each completed draft against
 * its fresh row, and saves the drafts with a copy of the file attached. Row indexes link the
 * stages: a selection names a row by its position in the batch, and that position is the same
 * after the second parse.
 */
#include "store/invoice_import.h"

#include "store/invoice_repository.h"
#include "store/sql_support.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <set>
#include <stdexcept>

namespace {

constexpr qsizetype maxBytes = 2097152; // 2 MiB
// Wider than the 16 columns of a book on purpose: a record of 17 to 40 fields becomes a row with
// an error, while a 41st field refuses the whole file.
constexpr int maxFields = 40;
constexpr qsizetype maxFieldLength = 5000;
constexpr std::size_t maxRecords = 201; // the header and 200 invoices

// Doubles as the marker of a sales book: the parser looks for this title in the header to decide
// the direction.
const QString salesBuyerNipt = QStringLiteral("Numri i identifikimit të blerësit");
const QString duplicateKey = QStringLiteral("Identifikues ose përmbledhje e përsëritur brenda skedarit.");

// The columns of a book, in the order they are required and looked up.
enum Column {
    // These values index both the list from columnTitles and the parser's column map, so a column
    // added, removed or moved here needs the same change in that list. ColumnCount comes last and
    // therefore equals the number of columns, 16.
    IssueDate, FiscalDate, Nslf, Net, Total, Vat, Type, Number, PartyNipt, PartyName, Nivf,
    CorrectedIssuer, BusinessUnit, Device, Operator, Electronic, ColumnCount
};

// Gives the exact header titles, one for each Column value and in the same order. The two kinds of
// book differ only in the titles for the other party's number and name.
QStringList columnTitles(bool sales)
{
    return {
        QStringLiteral("Data e lëshimit"),
        QStringLiteral("Data e fiskalizimit"),
        QStringLiteral("NSLF e faturës"),
        QStringLiteral("Vlera totale pa TVSH"),
        QStringLiteral("Vlera totale me TVSH"),
        QStringLiteral("Vlera totale e TVSH-së"),
        QStringLiteral("Tipi i faturës"),
        QStringLiteral("Numri rendor"),
        sales ? salesBuyerNipt : QStringLiteral("Numri i identifikimit të shitësit"),
        sales ? QStringLiteral("Emri i blerësit") : QStringLiteral("Emri i Shitësit"),
        QStringLiteral("NIVF e faturës"),
        QStringLiteral("Kodi i lëshuesit të faturës korrigjuese"),
        QStringLiteral("Kodi i njësisë së biznesit"),
        QStringLiteral("Kodi i pajisjes elektronike të faturimit"),
        QStringLiteral("Kodi i operatorit"),
        QStringLiteral("Faturë elektronike"),
    };
}

struct CsvRow {
    // The line of the text on which the record begins, counted from 1. It differs from the
    // record's position when blank lines were skipped or a quoted field spans several lines.
    int line = 0;
    QStringList fields;
};

// Refuses the whole operation by throwing; the message is carried as UTF-8. Being noreturn, it
// lets callers use the checked value straight after the test.
[[noreturn]] void fail(const QString &message)
{
    throw std::invalid_argument(message.toStdString());
}

// The message must contain %1, which is replaced by the line number.
[[noreturn]] void failAt(const char *message, int line)
{
    fail(QString::fromUtf8(message).arg(line));
}

// The records of the text in one pass: quotes removed, doubled quotes made single, fields
// not trimmed, blank records skipped.
std::vector<CsvRow> readCsv(const QString &text, QChar delimiter)
{
    std::vector<CsvRow> rows;
    QString field;
    QStringList fields;
    bool inQuotes = false;
    bool quoted = false; // the field's closing quote has been read
    int line = 1;
    int start = 1;
    // Closes the current field at a delimiter, a line end or the end of the text, and resets the
    // state for the next one. Clearing the quoted flag here is what allows the next field to begin
    // with an ordinary character.
    const auto endField = [&] {
        // Each value is used trimmed; one that could not be stored as read is refused here.
        if (!storesql::storableText(QStringView(field).trimmed()))
            failAt("Rreshti %1: tekst me shenja të pavlefshme.", line);
        fields << field;
        field.clear();
        quoted = false;
        if (fields.size() > maxFields)
            fail(QStringLiteral("CSV ka shumë kolona."));
    };
    // The limit counts stored records only, so blank lines do not use up any of the 201.
    const auto append = [&] {
        rows.push_back(CsvRow{start, fields});
        if (rows.size() > maxRecords)
            fail(QStringLiteral("CSV lejon deri në 200 fatura."));
    };
    // The field has to be closed first, so that the last value joins the record and its error
    // still names the current line. Only then does the line count move on and become the start of
    // the next record.
    const auto endRecord = [&] {
        endField();
        // A blank line yields one empty field. A line holding only delimiters yields several and
        // is kept, to be judged by its field count later.
        if (!(fields.size() == 1 && fields.front().isEmpty()))
            append();
        fields.clear();
        ++line;
        start = line;
    };
    const QChar cr = QLatin1Char('\r');
    const QChar lf = QLatin1Char('\n');
    const QChar quote = QLatin1Char('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool next = i + 1 < text.size();
        // The CR of a CRLF pair is dropped, inside quotes too, and the LF that follows does the
        // work. The pair thus counts as one line, and a line break within a quoted field is stored
        // as a bare LF.
        if (c == cr && next && text.at(i + 1) == lf)
            continue;
        // A CR without an LF is a line end of its own: it closes the record, or inside quotes
        // stays in the field and still advances the line count.
        if (c == cr) {
            if (inQuotes) {
                field += c;
                ++line;
            } else {
                endRecord();
            }
        } else if (inQuotes) {
            // Must be tested before the single quote, or the first of a doubled pair would close
            // the field. The text "a""b" in quotes gives a"b; skipping one index consumes the
            // second quote.
            if (c == quote && next && text.at(i + 1) == quote) {
                field += quote;
                ++i;
            } else if (c == quote) {
                inQuotes = false;
                quoted = true;
            } else {
                field += c;
                if (c == lf)
                    ++line;
            }
        } else if (c == delimiter) {
            endField();
        } else if (c == lf) {
            // Delimiters and line ends are handled before the test for a closed quote, since they
            // are the only characters allowed after it. Even a space there is refused.
            endRecord();
        } else if (quoted) {
            failAt("Rreshti %1: shenja pas thonjëzës mbyllëse.", line);
        } else if (c == quote) {
            if (!field.isEmpty())
                failAt("Rreshti %1: thonjëza brenda fushës së paquoted.", line);
            inQuotes = true;
        } else {
            field += c;
        }
        // Checked as the text is read, so an unclosed quote near the top of a file stops at 5001
        // characters instead of gathering the rest of it.
        if (field.size() > maxFieldLength)
            failAt("Rreshti %1: fushë tepër e gjatë.", line);
    }
    if (inQuotes)
        fail(QStringLiteral("CSV ka thonjëza të pambyllura."));
    // Stores a last record that has no line end. After a final line end all three conditions are
    // false, so no extra record appears.
    if (!fields.isEmpty() || !field.isEmpty() || quoted) {
        endField();
        append();
    }
    return rows;
}

// An issue or fiscalisation date: "yyyy-MM-dd" or "dd.MM.yyyy" in ten characters, else an
// ISO date and time.
QDate dateValue(const QString &text)
{
    // The two ten-character forms cannot be confused: 03.04.2024 fails the first pattern and is
    // read by the second as 3 April 2024. Text that fits no form gives an invalid date, which the
    // caller reports.
    if (text.size() == 10) {
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        return date.isValid() ? date : QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs).date();
}

// Used for building comparison keys only; the draft keeps the spelling found in the file.
QString normalized(const QString &text)
{
    return text.trimmed().toUpper();
}

// One amount of the book in cents; a refused text adds its error and gives 0.
qint64 amount(QString text, const QString &title, bool decimalComma, QStringList &errors)
{
    if (decimalComma) {
        // A point is refused because after the replacement it would pass for a decimal point:
        // 1.234 meant as a thousand-odd would be read as a little over one. With this mode on,
        // 1234,50 becomes 1234.50 and gives 123450 cents.
        if (!text.isEmpty() && text.contains(QLatin1Char('.'))) {
            errors << QStringLiteral("Përdorni presje dhjetore, pa pika ose ndarës mijëshe: ") + title;
            return 0;
        }
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    const std::optional<long long> cents = accounting::parseDecimal(text.toStdString(), 2, 200000000000000000LL);
    if (!cents) {
        errors << QStringLiteral("Shumë e pavlefshme: ") + title + QStringLiteral(" (pa ndarës mijëshe).");
        return 0;
    }
    return *cents;
}

// One invoice record of 16 fields; `column` maps each column to its field.
InvoiceImportRow invoiceRow(const CsvRow &record, const std::vector<qsizetype> &column,
                            const InvoiceImportBatch &batch, const QStringList &titles)
{
    // Reads a value by meaning, not position: if the header puts the net amount sixth, column[Net]
    // is 5. The record must have as many fields as the header, which the caller checks beforehand.
    const auto value = [&](Column c) { return record.fields.at(column[c]).trimmed(); };
    InvoiceImportRow row;
    row.line = record.line;
    InvoiceDraft &draft = row.draft;
    draft.direction = batch.direction;
    QStringList &errors = row.errors;

    draft.date = dateValue(value(IssueDate));
    // The book has no column for a due date, so the issue date stands in; the note added at import
    // asks the user to check it.
    draft.dueDate = draft.date;
    if (!draft.date.isValid())
        errors << QStringLiteral("Data e lëshimit: përdorni yyyy-MM-dd, dd.MM.yyyy ose ISO datetime.");
    if (!dateValue(value(FiscalDate)).isValid())
        errors << QStringLiteral("Data e fiskalizimit nuk është e vlefshme.");
    draft.number = value(Number);
    draft.nipt = value(PartyNipt);
    draft.supplier = value(PartyName);
    if (draft.number.isEmpty() || draft.nipt.isEmpty() || draft.supplier.isEmpty())
        errors << QStringLiteral("Numri, identifikimi dhe emri i palës janë të detyrueshëm.");
    // In a sales book the company itself issued the invoice, in a purchase book the other party
    // did. The issuer also becomes part of the NSLF key, so equal NSLF values from two sellers do
    // not collide.
    draft.externalIssuer = batch.direction == InvoiceDirection::Sale ? batch.companyNipt : draft.nipt;
    draft.externalNivf = value(Nivf);
    draft.externalNslf = value(Nslf);
    draft.externalSource = QStringLiteral("SelfCare CSV (format provizor)");
    draft.externalReference = batch.fileName + QStringLiteral(" / rreshti ") + QString::number(record.line);
    draft.externalBatch = batch.sha256;
    // One of the two identifiers is enough.
    if (draft.externalNivf.isEmpty() && draft.externalNslf.isEmpty())
        errors << QStringLiteral("Kërkohet NIVF ose NSLF për riimportim të sigurt.");
    static const QStringList types = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("CASH"),
                                      QStringLiteral("NONCASH"), QStringLiteral("CASH INVOICE"),
                                      QStringLiteral("NON-CASH INVOICE")};
    if (!types.contains(value(Type).toUpper()))
        errors << QStringLiteral("Tipi i faturës nuk mbështetet (CASH / NONCASH).");
    if (!value(CorrectedIssuer).isEmpty())
        errors << QStringLiteral("Faturat korrigjuese kërkojnë trajtim të veçantë; ky import nuk i mbështet ende.");
    static const QStringList flags = {QStringLiteral("Y"),  QStringLiteral("N"),   QStringLiteral("PO"),
                                      QStringLiteral("JO"), QStringLiteral("YES"), QStringLiteral("NO")};
    if (!flags.contains(value(Electronic).toUpper()))
        errors << QStringLiteral("Faturë elektronike: përdorni Y/N ose Po/Jo.");
    row.source.net = amount(value(Net), titles[Net], batch.decimalComma, errors);
    row.source.vat = amount(value(Vat), titles[Vat], batch.decimalComma, errors);
    row.source.total = amount(value(Total), titles[Total], batch.decimalComma, errors);
    // Compared exactly, in whole cents. A refused amount counts as 0, so an unreadable net with a
    // VAT of 20000 and a total of 120000 reports this mismatch as well.
    if (row.source.total != row.source.net + row.source.vat)
        errors << QStringLiteral("Neto + TVSH nuk përputhet me totalin.");
    if (row.source.total < 1)
        errors << QStringLiteral("Ky version kërkon fatura me total pozitiv.");
    // Covers the source fields as read, before trimming, including those that are not copied to
    // the draft. One message per row is enough, hence the break.
    for (const QString &field : record.fields)
        if (field.size() > 250) {
            errors << QStringLiteral("Fusha burimore tejkalon 250 shenja.");
            break;
        }
    return row;
}

// The keys by which two rows of one file name the same invoice.
QStringList inFileKeys(const InvoiceDraft &draft, qint64 total)
{
    QStringList keys;
    if (!draft.externalNivf.isEmpty())
        keys << QStringLiteral("nivf:") + normalized(draft.externalNivf);
    // The issuer is part of this key, while the NIVF key above stands alone.
    if (!draft.externalNslf.isEmpty())
        keys << QStringLiteral("nslf:") + normalized(draft.externalIssuer) + QLatin1Char(':')
                    + normalized(draft.externalNslf);
    // The parser has already refused control characters in the text, so this separator cannot
    // occur inside a value and neighbouring parts cannot run together into the same summary.
    const QChar separator(0x1f);
    const QString summary = normalized(draft.nipt) + separator + normalized(draft.number) + separator
                            + (draft.date.isValid() ? draft.date.toString(QStringLiteral("yyyy-MM-dd")) : QString())
                            + separator + QString::number(total);
    // Added even when both identifiers are missing, so each row has at least one key. The prefixes
    // keep the kinds apart, which also means a row never clashes with itself.
    keys << QStringLiteral("summary:") + storesql::sha256(summary.toUtf8());
    return keys;
}

} // namespace

InvoiceImportBatch parseSelfCareCsv(const QByteArray &bytes, const QString &path, const QString &companyNipt,
                                    bool decimalComma)
{
    if (bytes.isEmpty() || bytes.size() > maxBytes)
        fail(QStringLiteral("Zgjidhni CSV UTF-8 deri në 2 MiB."));
    // Keeps the last part of the path only. The import later uses this name for a file in its
    // temporary folder.
    const QString fileName = QFileInfo(path).fileName();
    if (fileName.isEmpty() || fileName.size() > 140 || !fileName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        fail(QStringLiteral("Formati fillestar kërkon .csv; ruani Excel si CSV UTF-8."));
    if (companyNipt.trimmed().isEmpty() || companyNipt.size() > 250)
        fail(QStringLiteral("Plotësoni NIPT-in e kompanisë."));

    // Strict: a lenient decoder would put replacement characters in place of bad bytes, or
    // drop a sequence cut off at the end. The decoder keeps a leading byte-order mark, so
    // exactly one is dropped here.
    const std::optional<QString> decoded = storesql::decodeUtf8(bytes);
    if (!decoded)
        fail(QStringLiteral("CSV nuk është UTF-8 i vlefshëm."));
    QString text = *decoded;
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t') && c != QLatin1Char('\n')
            && c != QLatin1Char('\r'))
            fail(QStringLiteral("CSV përmban shenja kontrolli."));

    // Decides the delimiter from the first line: semicolon if it has more of them than commas,
    // comma on a tie. Without any LF the whole text is counted.
    const QStringView firstLine = QStringView(text).left(text.indexOf(QLatin1Char('\n')));
    const QChar delimiter = firstLine.count(QLatin1Char(';')) > firstLine.count(QLatin1Char(','))
                                ? QLatin1Char(';')
                                : QLatin1Char(',');
    const std::vector<CsvRow> records = readCsv(text, delimiter);
    if (records.empty())
        fail(QStringLiteral("CSV nuk ka tituj kolonash ose fatura."));

    QStringList header;
    for (const QString &title : records.front().fields) {
        const QString trimmed = title.trimmed();
        // Unique titles, exactly 16 of them, and every required title found: together these three
        // checks prove the header is a reordering of the expected columns, with nothing extra.
        if (header.contains(trimmed))
            fail(QStringLiteral("Titull kolone i përsëritur: ") + trimmed);
        header << trimmed;
    }
    const bool sales = header.contains(salesBuyerNipt);
    if (header.size() != ColumnCount)
        fail(QStringLiteral("CSV kërkon 16 kolonat e librit të blerjeve ose shitjeve të SelfCare."));
    const QStringList titles = columnTitles(sales);
    std::vector<qsizetype> column;
    for (const QString &title : titles) {
        column.push_back(header.indexOf(title));
        if (column.back() < 0)
            fail(QStringLiteral("Mungon kolona: ") + title);
    }
    if (records.size() == 1)
        fail(QStringLiteral("CSV ka tituj, por nuk ka fatura."));

    // Filled in before the rows are read, because each row takes its direction, company, file
    // name, hash and decimal mode from here. The hash covers the original bytes, including a
    // byte-order mark if there is one.
    InvoiceImportBatch batch;
    batch.bytes = bytes;
    batch.fileName = fileName;
    batch.companyNipt = companyNipt.trimmed();
    batch.decimalComma = decimalComma;
    batch.direction = sales ? InvoiceDirection::Sale : InvoiceDirection::Purchase;
    batch.sha256 = storesql::sha256(bytes);

    std::map<QString, std::size_t> keys; // key to the row that registered it first
    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRow &record = records[r];
        if (record.fields.size() != ColumnCount) {
            // A record of the wrong width still gets a row, so row positions keep following the
            // file. Its fields are not read and it registers no keys.
            InvoiceImportRow row;
            row.line = record.line;
            row.draft.direction = batch.direction;
            row.errors << QStringLiteral("Numri i fushave nuk përputhet me titujt.");
            batch.rows.push_back(row);
            continue;
        }
        batch.rows.push_back(invoiceRow(record, column, batch, titles));
        const std::size_t index = batch.rows.size() - 1;
        for (const QString &key : inFileKeys(batch.rows[index].draft, batch.rows[index].source.total)) {
            // emplace leaves an existing entry alone, so a key stays with the first row that had
            // it. If rows 0, 3 and 7 share a key, rows 3 and 7 are each marked and paired with row
            // 0, and none of the three can be imported.
            const auto [found, added] = keys.emplace(key, index);
            if (!added) {
                batch.rows[index].errors << duplicateKey;
                batch.rows[found->second].errors << duplicateKey;
            }
        }
    }
    return batch;
}

// Checks that a completed draft still describes the invoice of its source row, and throws at the
// first rule broken. The user may add lines and other details, but not change the identity or the
// amounts.
void validateImportCompletion(const InvoiceImportRow &row, const InvoiceDraft &draft)
{
    if (!row.errors.isEmpty())
        fail(row.errors.join(QLatin1Char(' ')));
    if (!draft.id.isEmpty() || draft.revision != 0 || draft.status != invoicestatus::draft)
        fail(QStringLiteral("Importi krijon vetëm drafte të reja."));
    const InvoiceDraft &source = row.draft;
    if (draft.number != source.number || draft.nipt != source.nipt || draft.supplier != source.supplier
        || draft.date != source.date || draft.direction != source.direction
        || draft.externalNivf != source.externalNivf || draft.externalNslf != source.externalNslf)
        fail(QStringLiteral("Identiteti i burimit nuk mund të ndryshojë gjatë plotësimit."));
    if (draft.lines.empty())
        fail(QStringLiteral("Plotësoni rreshtat nga dokumenti origjinal; importi nuk i shpik."));
    for (const accounting::InvoiceLine &line : draft.lines)
        if (QString::fromStdString(line.description).trimmed().isEmpty())
            fail(QStringLiteral("Çdo rresht kërkon përshkrim."));
    // Net, VAT and total must each match to the cent. For a source of 100.00 plus 20.00, the lines
    // have to give 10000, 2000 and 12000; a rounding difference of one cent is refused.
    const accounting::Totals totals = accounting::calculate(draft.lines);
    if (totals.net != row.source.net || totals.vat != row.source.vat || totals.total != row.source.total)
        fail(QStringLiteral("Rreshtat duhet të përputhen saktësisht me neton, TVSH-në dhe totalin e burimit."));
}

QStringList InvoiceRepository::importInvoiceBatch(const InvoiceImportBatch &batch,
                                                  const std::vector<InvoiceImportSelection> &selections,
                                                  bool confirmed)
{
    if (!confirmed || batch.companyNipt.trimmed() != companyProfile().taxId.trimmed())
        fail(QStringLiteral("Konfirmoni që skedari i përket kompanisë aktive dhe shumat janë ALL."));
    // Only the bytes, the name, the company and the mode are taken from the caller: the
    // rows it shows may have been changed since.
    const InvoiceImportBatch fresh =
        parseSelfCareCsv(batch.bytes, batch.fileName, batch.companyNipt, batch.decimalComma);
    if (selections.empty())
        fail(QStringLiteral("Zgjidhni të paktën një faturë të plotësuar."));

    QTemporaryDir folder;
    if (!folder.isValid())
        fail(QStringLiteral("Nuk u krijua kopja e burimit."));
    const QString source = folder.filePath(fresh.fileName);
    {
        // The inner scope closes the file before it is attached as evidence. The folder must
        // outlive the loop, since each saved invoice attaches this same copy.
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(fresh.bytes) != fresh.bytes.size()
            || !file.flush())
            fail(QStringLiteral("Burimi nuk u ruajt."));
    }

    storesql::Transaction transaction(db, storesql::Transaction::Mode::Immediate);
    QStringList ids;
    std::set<int> used;
    for (const InvoiceImportSelection &selection : selections) {
        // The range is tested first, so only valid positions enter the set and the indexing below
        // stays in bounds. A failed insert means the row was chosen twice.
        if (selection.row < 0 || std::size_t(selection.row) >= fresh.rows.size()
            || !used.insert(selection.row).second)
            fail(QStringLiteral("Zgjedhje e pavlefshme ose e përsëritur në import."));
        const InvoiceImportRow &row = fresh.rows[std::size_t(selection.row)];
        InvoiceDraft draft = selection.draft;
        validateImportCompletion(row, draft);
        // The origin fields come from the fresh row, whatever the selection held. The last two are
        // not set by the parser, so they return to their defaults.
        draft.externalIssuer = row.draft.externalIssuer;
        draft.externalNivf = row.draft.externalNivf;
        draft.externalNslf = row.draft.externalNslf;
        draft.externalSource = row.draft.externalSource;
        draft.externalReference = row.draft.externalReference;
        draft.externalBatch = row.draft.externalBatch;
        draft.externalOriginalNivf = row.draft.externalOriginalNivf;
        draft.externalOriginalNslf = row.draft.externalOriginalNslf;
        draft.notes += QStringLiteral("\nImport nga ") + fresh.fileName + QStringLiteral(" / rreshti ")
                       + QString::number(row.line)
                       + QStringLiteral(". Kontrolloni afatin e pagesës dhe trajtimin kontabël para kontabilizimit.");
        // Inside this transaction the save leaves the draft as it was and hands back the id.
        const QString id = saveDraft(draft, selection.decision, false);
        // Needs the id from the save, so it cannot come earlier.
        attachEvidence(EvidenceTarget{QStringLiteral("invoice"), id}, source, QStringLiteral("working"), {}, {});
        ids << id;
    }
    // Reached only when every selection has been saved with its evidence; an exception on the way
    // skips the commit and no ids are returned.
    transaction.commit();
    return ids;
}
