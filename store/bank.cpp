#include "store/bank.h"

#include "store/invoice_repository.h"
#include "store/sql_support.h"

#include <QSqlQuery>
#include <stdexcept>

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;
using storesql::Transaction;

constexpr qint64 amountLimit = 200000000000000000LL;

// The rules every statement line meets, whether read from a file or imported.
void validate(const BankLine &line)
{
    const QString trimmed = line.reference.trimmed();
    if (trimmed.isEmpty() || trimmed != line.reference || line.reference.size() > 250
        || line.description.size() > 2000 || !storesql::storableDate(line.date) || line.amount == 0
        || line.amount < -amountLimit || line.amount > amountLimit)
        throw std::invalid_argument("Referencë, datë ose shumë e pavlefshme në ekstraktin bankar.");
}

QString isoDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Recreated at every opening, so every file carries the current rule.
const char *const matchGuard =
    "CREATE TRIGGER IF NOT EXISTS bank_match_guard BEFORE INSERT ON bank_matches WHEN NOT EXISTS("
    "SELECT 1 FROM bank_statement b JOIN payment_entries p ON p.id=NEW.payment_id "
    "JOIN invoices i ON i.id=p.invoice_id WHERE b.reference=NEW.reference AND p.cash_account=b.account "
    "AND b.amount=CASE WHEN (i.direction='sale')<>(p.reversal_of IS NOT NULL) THEN p.amount ELSE -p.amount END) "
    "BEGIN SELECT RAISE(ABORT,'Shuma ose drejtimi nuk përputhet me lëvizjen bankare.'); END";

} // namespace

qint64 bankAmount(bool sale, bool reversal, qint64 amount)
{
    return sale != reversal ? amount : -amount;
}

void InvoiceRepository::initializeBankSchema()
{
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS bank_statement(reference TEXT PRIMARY KEY NOT NULL, date TEXT NOT NULL, "
        "description TEXT NOT NULL, "
        "amount INTEGER NOT NULL CHECK(amount<>0 AND amount BETWEEN -200000000000000000 AND 200000000000000000))"));
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS bank_matches(reference TEXT PRIMARY KEY NOT NULL REFERENCES bank_statement(reference), "
        "payment_id TEXT NOT NULL UNIQUE REFERENCES payment_entries(id))"));
    // Files of the single-account layout: their lines belong to the one bank account.
    if (!storesql::hasColumn(db, QStringLiteral("bank_statement"), QStringLiteral("account")))
        execute(db, QStringLiteral(
            "ALTER TABLE bank_statement ADD COLUMN account TEXT NOT NULL DEFAULT '1100' REFERENCES cash_accounts(code)"));
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cash_bank_matches(reference TEXT PRIMARY KEY REFERENCES bank_statement(reference), "
        "source_id TEXT NOT NULL, account TEXT NOT NULL REFERENCES cash_accounts(code), UNIQUE(source_id,account))"));
    execute(db, QStringLiteral("DROP TRIGGER IF EXISTS bank_match_guard"));
    execute(db, QString::fromUtf8(matchGuard));
    // The statement lists newest first, by reference within a day, without a sort.
    execute(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS bank_statement_by_date ON bank_statement(date DESC,reference)"));
}

std::vector<BankLine> InvoiceRepository::bankStatement() const
{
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
    int added = 0;
    for (const BankLine &line : lines) {
        validate(line);
        const QString description = storesql::text(line.description);
        QSqlQuery stored = prepare(db, QStringLiteral(
            "SELECT date,description,amount,account FROM bank_statement WHERE reference=?"), {line.reference});
        run(stored);
        if (stored.next()) {
            const bool same = stored.value(0).toString() == isoDate(line.date)
                              && stored.value(1).toString() == description
                              && stored.value(2).toLongLong() == line.amount
                              && stored.value(3).toString() == line.account;
            if (!same)
                throw std::invalid_argument(
                    ("Referenca ekziston me të dhëna të ndryshme: " + line.reference).toStdString());
            continue;
        }
        stored.finish();
        QSqlQuery bank = prepare(db, QStringLiteral(
            "SELECT 1 FROM cash_accounts WHERE code=? AND kind='bank'"), {line.account});
        run(bank);
        if (!bank.next())
            throw std::invalid_argument("Zgjidhni llogarinë bankare.");
        bank.finish();
        QSqlQuery insert = prepare(db, QStringLiteral(
            "INSERT INTO bank_statement(reference,date,description,amount,account) VALUES(?,?,?,?,?)"),
            {line.reference, isoDate(line.date), description, QVariant::fromValue<qint64>(line.amount),
             line.account});
        run(insert);
        ++added;
    }
    transaction.commit();
    return added;
}
