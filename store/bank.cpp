/*
 * Reads bank statements from CSV, stores their lines and ties each line to the register row it
 * confirms. The text is split into records by a small state machine and turned into validated
 * lines; the import checks them again and adds those not yet stored. A match lives in one of two
 * tables, one for payments and one for other register sources, and the statement list joins both.
 * Importing, matching and unmatching each work in a transaction and commit after their last check,
 * so an exception leaves before the commit. The schema has to be set up before lines are stored or
 * read.
 */
#include "store/bank.h"

#include "accounting/invoice.h"
#include "store/invoice_repository.h"
#include "store/sql_support.h"

#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;
using storesql::Transaction;

// In hundredths, and equal to the bound in the CHECK on bank_statement.amount: change both
// together.
constexpr qint64 amountLimit = 200000000000000000LL;

// The rules every statement line meets, whether read from a file or imported.
void validate(const BankLine &line)
{
    // The import runs these checks again, so lines that did not come from the parser meet them
    // too. A reference with outer spaces is refused, not corrected. A zero amount is refused as
    // well, which is how the parser's unreadable amounts are caught.
    const QString trimmed = line.reference.trimmed();
    if (trimmed.isEmpty() || trimmed != line.reference || line.reference.size() > 250
        || line.description.size() > 2000 || !storesql::storableDate(line.date) || line.amount == 0
        || line.amount < -amountLimit || line.amount > amountLimit)
        throw std::invalid_argument("Referencë, datë ose shumë e pavlefshme në ekstraktin bankar.");
}

// An invalid date gives an empty string. The parser relies on this: "2024-02-30" yields no date,
// its text then differs from the input, and the line is refused.
QString isoDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Repeats in the database the sign rule of bankAmount() and also requires the payment's cash
// account to be the line's. Because the test is NOT EXISTS, an unknown line, payment or invoice
// aborts the insert too.
const char *const matchGuard =
    "CREATE TRIGGER bank_match_guard BEFORE INSERT ON bank_matches WHEN NOT EXISTS("
    "SELECT 1 FROM bank_statement b JOIN payment_entries p ON p.id=NEW.payment_id "
    "JOIN invoices i ON i.id=p.invoice_id WHERE b.reference=NEW.reference AND p.cash_account=b.account "
    "AND b.amount=CASE WHEN (i.direction='sale')<>(p.reversal_of IS NOT NULL) THEN p.amount ELSE -p.amount END) "
    "BEGIN SELECT RAISE(ABORT,'Shuma ose drejtimi nuk përputhet me lëvizjen bankare.'); END";

// One record of a statement file: the header first, then one line each.
class StatementRecords {
public:
    // Lines are appended straight to the caller's vector, which has to outlive this object.
    explicit StatementRecords(std::vector<BankLine> &lines) : lines_(lines) {}

    // Ends the record of these fields; blank records are dropped but counted.
    void end(QStringList &fields)
    {
        // Records are counted, not lines of text: a quoted description that spans two lines
        // advances the number by one.
        ++number_;
        // Blank means a single field with nothing but spaces. A record of bare commas has several
        // fields, so it is not dropped but goes on to be checked.
        const bool blank = fields.size() == 1 && fields.front().trimmed().isEmpty();
        if (!blank) {
            try {
                if (header_)
                    lines_.push_back(line(fields));
                else
                    header(fields);
            } catch (const std::invalid_argument &e) {
                throw std::invalid_argument("Rreshti " + std::to_string(number_) + ": " + e.what());
            }
        }
        fields.clear();
    }

private:
    // Takes a copy because the names are trimmed and lowercased for the comparison. " Date" is
    // accepted, but the order of the four columns is fixed.
    void header(QStringList fields)
    {
        for (QString &field : fields)
            field = field.trimmed().toLower();
        if (fields != QStringList{QStringLiteral("reference"), QStringLiteral("date"), QStringLiteral("description"),
                                  QStringLiteral("amount")})
            throw std::invalid_argument("Priten kolonat reference,date,description,amount.");
        header_ = true;
    }

    static BankLine line(const QStringList &fields)
    {
        if (fields.size() != 4)
            throw std::invalid_argument("Priten katër kolona.");
        QString amountText = fields[3].trimmed();
        // The sign is taken off before parsing and put back after: for "-12.50" the parser sees
        // "12.50", and 1250 becomes -1250. Text that does not parse becomes 0, which validate()
        // refuses.
        const bool negative = amountText.startsWith(QLatin1Char('-'));
        if (negative || amountText.startsWith(QLatin1Char('+')))
            amountText.remove(0, 1);
        const std::optional<long long> cents = accounting::parseDecimal(amountText.toStdString(), 2, amountLimit);
        const qint64 amount = cents ? (negative ? -*cents : *cents) : 0;
        const QString dateText = fields[1].trimmed();
        // The reference is stored trimmed, the description as read.
        if (!storesql::storableText(fields[0].trimmed()) || !storesql::storableText(fields[2]))
            throw std::invalid_argument("Teksti përmban shenja të pavlefshme.");
        // A parsed line starts unmatched and on account "1100", the same account the schema gives
        // to lines stored before accounts were kept.
        BankLine line{fields[0].trimmed(), QDate::fromString(dateText, Qt::ISODate), fields[2], amount, QString(),
                      QStringLiteral("1100")};
        // An empty date passes here and is refused as invalid below.
        if (isoDate(line.date) != dateText)
            throw std::invalid_argument("Përdorni datën YYYY-MM-DD.");
        validate(line);
        return line;
    }

    std::vector<BankLine> &lines_;
    int number_ = 0;
    bool header_ = false;
};

} // namespace

std::vector<BankLine> parseBankCsv(QStringView text)
{
    // Outside is an unquoted field or one not yet begun, Inside is between quotes, and Closed is
    // after the closing quote, where just a separator or the end may follow.
    enum class Quotes { Outside, Inside, Closed };
    std::vector<BankLine> lines;
    StatementRecords records(lines);
    QStringList fields;
    QString field;
    Quotes quotes = Quotes::Outside;
    const auto endRecord = [&] {
        fields << field;
        field.clear();
        quotes = Quotes::Outside;
        records.end(fields);
    };
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (i == 0 && c == QChar(0xFEFF))
            continue;
        if (c == QLatin1Char('"')) {
            if (quotes == Quotes::Inside) {
                // A doubled quote inside quotes stands for one: "a""b" reads as a"b. The second
                // quote is skipped so that it does not close the field.
                if (i + 1 < size && text[i + 1] == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    quotes = Quotes::Closed;
                }
            } else if (quotes == Quotes::Closed || !field.isEmpty()) {
                // A quote may open a field only as its first character, so ab"c is refused.
                throw std::invalid_argument("Thonjëza të pavlefshme në CSV.");
            } else {
                quotes = Quotes::Inside;
            }
        } else if (quotes == Quotes::Inside) {
            // Tested before the separators, so commas and line breaks between quotes stay in the
            // field.
            field += c;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
            quotes = Quotes::Outside;
        } else if (c == QLatin1Char('\n')) {
            endRecord();
        } else if (c == QLatin1Char('\r')) {
            // A lone carriage return ends a record too. A line feed right after it is consumed, or
            // it would end a second, blank record and shift the record numbers in error messages.
            endRecord();
            if (i + 1 < size && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else if (quotes == Quotes::Closed) {
            throw std::invalid_argument("Karakter pas thonjëzave në CSV.");
        } else {
            field += c;
        }
    }
    if (quotes == Quotes::Inside)
        throw std::invalid_argument("Thonjëza të pambyllura në CSV.");
    // Ends a last record that has no line break after it. The Closed test covers an empty quoted
    // field at the very end, which leaves both the field and the list empty.
    if (!fields.isEmpty() || !field.isEmpty() || quotes == Quotes::Closed)
        endRecord();
    if (lines.empty())
        throw std::invalid_argument("Ekstrakti nuk përmban transaksione.");
    return lines;
}

std::vector<BankLine> parseBankCsv(const QByteArray &bytes)
{
    // Strict, so that no byte is dropped or replaced; the byte-order mark is kept for the
    // reader, which skips exactly one.
    const std::optional<QString> text = storesql::decodeUtf8(bytes);
    if (!text)
        throw std::invalid_argument("Përdorni CSV në UTF-8.");
    return parseBankCsv(QStringView(*text));
}

// The sign as the bank account sees it. For an amount of 500, a sale's payment gives 500 and its
// reversal -500; a purchase's payment gives -500 and its reversal 500.
qint64 bankAmount(bool sale, bool reversal, qint64 amount)
{
    return sale != reversal ? amount : -amount;
}

void InvoiceRepository::initializeBankSchema()
{
    // The account column is left out here, so new files gain it through the same ALTER as older
    // ones. SQLite refuses to add a REFERENCES column with a non-null default to a table holding
    // rows while foreign keys are enforced, so that step needs enforcement off.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS bank_statement(reference TEXT PRIMARY KEY NOT NULL, date TEXT NOT NULL, "
        "description TEXT NOT NULL, "
        "amount INTEGER NOT NULL CHECK(amount<>0 AND amount BETWEEN -200000000000000000 AND 200000000000000000))"));
    // The two keys make this one to one: a line has at most one payment here, and a payment at
    // most one line.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS bank_matches(reference TEXT PRIMARY KEY NOT NULL REFERENCES bank_statement(reference), "
        "payment_id TEXT NOT NULL UNIQUE REFERENCES payment_entries(id))"));
    // Files of the single-account layout: their lines belong to the one bank account.
    if (!storesql::hasColumn(db, QStringLiteral("bank_statement"), QStringLiteral("account")))
        execute(db, QStringLiteral(
            "ALTER TABLE bank_statement ADD COLUMN account TEXT NOT NULL DEFAULT '1100' REFERENCES cash_accounts(code)"));
    // Uniqueness is per source and account, so one transfer can be matched on both of its
    // accounts. source_id has no foreign key; matchBankLine() checks the source through its
    // register row.
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cash_bank_matches(reference TEXT PRIMARY KEY REFERENCES bank_statement(reference), "
        "source_id TEXT NOT NULL, account TEXT NOT NULL REFERENCES cash_accounts(code), UNIQUE(source_id,account))"));
    guardSet->add(QString::fromUtf8(matchGuard));
    // The statement lists newest first, by reference within a day, without a sort.
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS bank_statement_by_date ON bank_statement(date DESC,reference)"));
}

std::vector<BankLine> InvoiceRepository::bankStatement() const
{
    // Both joins are on a primary key, so a line is not repeated. A line without a match gets an
    // empty source.
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT b.reference,b.date,b.description,b.amount,COALESCE(m.payment_id,c.source_id,''),b.account "
        "FROM bank_statement b LEFT JOIN bank_matches m ON m.reference=b.reference "
        "LEFT JOIN cash_bank_matches c ON c.reference=b.reference ORDER BY b.date DESC,b.reference"));
    run(query);
    std::vector<BankLine> lines;
    while (query.next())
        lines.push_back({query.value(0).toString(),
                         QDate::fromString(query.value(1).toString(), Qt::ISODate),
                         query.value(2).toString(), query.value(3).toLongLong(),
                         query.value(4).toString(), query.value(5).toString()});
    return lines;
}

int InvoiceRepository::importBankStatement(const std::vector<BankLine> &lines)
{
    if (lines.empty())
        throw std::invalid_argument("Ekstrakti nuk përmban transaksione.");
    Transaction transaction(db);
    QSqlQuery stored = prepare(db, QStringLiteral(
        "SELECT date,description,amount,account FROM bank_statement WHERE reference=?"));
    QSqlQuery bank = prepare(db, QStringLiteral("SELECT 1 FROM cash_accounts WHERE code=? AND kind='bank'"));
    QSqlQuery insert = prepare(db, QStringLiteral(
        "INSERT INTO bank_statement(reference,date,description,amount,account) VALUES(?,?,?,?,?)"));
    int added = 0;
    // Lines added earlier in this loop are found by the lookup too: an identical repeat within one
    // import is skipped, and a conflicting one stops the import.
    for (const BankLine &line : lines) {
        validate(line);
        // The converted description is used for both the comparison and the insert, so importing
        // the same statement again compares like with like and adds nothing.
        const QString description = storesql::text(line.description);
        stored.bindValue(0, line.reference);
        run(stored);
        if (stored.next()) {
            const bool same = stored.value(0).toString() == isoDate(line.date)
                              && stored.value(1).toString() == description
                              && stored.value(2).toLongLong() == line.amount
                              && stored.value(3).toString() == line.account;
            // Finishing releases the result before the statement is bound again for the next line.
            stored.finish();
            if (!same)
                throw std::invalid_argument(
                    ("Referenca ekziston me të dhëna të ndryshme: " + line.reference).toStdString());
            continue;
        }
        stored.finish();
        bank.bindValue(0, storesql::text(line.account));
        run(bank);
        const bool isBank = bank.next();
        bank.finish();
        if (!isBank)
            throw std::invalid_argument("Zgjidhni llogarinë bankare.");
        insert.bindValue(0, line.reference);
        insert.bindValue(1, isoDate(line.date));
        insert.bindValue(2, description);
        insert.bindValue(3, QVariant::fromValue<qint64>(line.amount));
        insert.bindValue(4, storesql::text(line.account));
        run(insert);
        ++added;
    }
    transaction.commit();
    return added;
}

void InvoiceRepository::matchBankLine(const QString &reference, const QString &sourceId)
{
    Transaction transaction(db);
    // An unknown reference and an already matched line both give no row, hence the shared message
    // below.
    QSqlQuery open = prepare(db, QStringLiteral(
        "SELECT b.account,b.amount FROM bank_statement b WHERE b.reference=? "
        "AND NOT EXISTS(SELECT 1 FROM bank_matches WHERE reference=b.reference) "
        "AND NOT EXISTS(SELECT 1 FROM cash_bank_matches WHERE reference=b.reference)"),
        {reference});
    run(open);
    if (!open.next())
        throw std::runtime_error("Rreshti është përputhur ose nuk ekziston.");
    const QString account = open.value(0).toString();
    const qint64 amount = open.value(1).toLongLong();
    open.finish();

    // Matched counts on the line's own account only: a transfer between two bank accounts
    // is confirmed once on each account's statement.
    QSqlQuery taken = prepare(db, QStringLiteral(
        "SELECT 1 FROM cash_bank_matches WHERE source_id=? AND account=? "
        "UNION ALL SELECT 1 FROM bank_matches WHERE payment_id=?"),
        {sourceId, account, sourceId});
    run(taken);
    const bool matched = taken.next();
    taken.finish();
    // Only the register row of the source is read, not the whole register.
    const std::optional<qint64> row = registerRowAmount(account, sourceId);
    // No amount means the source does not move this account. The comparison is signed: a line of
    // -5000 needs a row that credits the account by 5000.
    if (!row || matched || *row != amount)
        throw std::runtime_error("Shuma ose llogaria nuk përputhet.");

    QSqlQuery payment = prepare(db, QStringLiteral("SELECT 1 FROM payment_entries WHERE id=?"), {sourceId});
    run(payment);
    const bool isPayment = payment.next();
    payment.finish();
    // Payments go to the table with the guard trigger, which checks account and amount once more;
    // other sources, such as a settlement group, go to the other table.
    QSqlQuery insert = isPayment
        ? prepare(db, QStringLiteral("INSERT INTO bank_matches(reference,payment_id) VALUES(?,?)"),
                  {reference, sourceId})
        : prepare(db, QStringLiteral("INSERT INTO cash_bank_matches(reference,source_id,account) VALUES(?,?,?)"),
                  {reference, sourceId, account});
    run(insert);
    transaction.commit();
}

void InvoiceRepository::unmatchBankLine(const QString &reference, const QString &sourceId)
{
    Transaction transaction(db);
    int removed = 0;
    // The caller does not say which table holds the match, so both are tried. The reference is the
    // primary key of each, so each delete removes one row at most.
    for (const QString &sql : {QStringLiteral("DELETE FROM bank_matches WHERE reference=? AND payment_id=?"),
                               QStringLiteral("DELETE FROM cash_bank_matches WHERE reference=? AND source_id=?")}) {
        QSqlQuery remove = prepare(db, sql, {reference, sourceId});
        run(remove);
        removed += remove.numRowsAffected();
    }
    // Zero means the line is no longer matched to this source. The exception comes before the
    // commit.
    if (removed != 1)
        throw std::runtime_error("Përputhja ka ndryshuar. Rifreskoni listën.");
    transaction.commit();
}
