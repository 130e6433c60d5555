#include "store/invoice_repository.h"

#include "accounting/invoice.h"
#include "store/money.h"
#include "store/money_support.h"
#include "store/sql_support.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

// A cash or bank account's register: its rows with their running balance, its balance on a
// day and its days summed by the database.

using namespace moneysupport;
using storesql::prepare;
using storesql::run;

// ---- Account register ----

std::vector<RegisterRow> InvoiceRepository::accountRegister(const QString &code) const
{
    // Once the whole list is kept, bringing it up to date costs less than the narrow read.
    if (journalsKept())
        return accountRegister(code, *journalList());
    return accountRegister(code, journalsOn(code));
}

std::vector<RegisterRow> InvoiceRepository::accountRegister(const QString &code,
                                                            const std::vector<JournalEntry> &journal) const
{
    // The payments of sealed groups fold into one row per group.
    QHash<QString, QString> groupOf;
    QHash<QString, QString> referenceOf;
    {
        QSqlQuery members = prepare(db, QStringLiteral(
            "SELECT m.payment_id,m.group_id,g.reference FROM settlement_members m "
            "JOIN settlement_groups g ON g.id=m.group_id WHERE g.sealed=1"));
        members.setForwardOnly(true);
        run(members);
        while (members.next()) {
            groupOf.insert(members.value(0).toString(), members.value(1).toString());
            referenceOf.insert(members.value(1).toString(), members.value(2).toString());
        }
    }

    // An entry's lines name each account once and a row folds few entries, so a short
    // list serves for the nets.
    struct Gathered {
        RegisterRow row;
        std::vector<std::pair<std::string, qint64>> nets;
    };
    std::vector<Gathered> gathered;
    QHash<QString, std::size_t> byKey;
    byKey.reserve(qsizetype(journal.size() / 2));
    const std::string account = code.toStdString();
    for (const JournalEntry &entry : journal) {
        qint64 movement = 0;
        for (const accounting::JournalLine &line : entry.lines)
            if (line.account == account)
                movement = signedAdd(movement, line.debit - line.credit);
        if (movement == 0)
            continue;
        const auto group = groupOf.constFind(entry.id);
        const bool member = group != groupOf.constEnd();
        const QString &key = member ? group.value() : entry.id;
        auto slot = byKey.constFind(key);
        if (slot == byKey.constEnd()) {
            slot = byKey.insert(key, gathered.size());
            gathered.emplace_back();
        }
        Gathered &target = gathered[slot.value()];
        RegisterRow &row = target.row;
        row.id = key;
        row.reference = member ? referenceOf.value(key) : entry.invoiceNumber;
        row.description = entry.description;
        row.date = entry.date;
        row.kind = entry.kind;
        if (!member)
            row.invoiceId = entry.invoiceId;
        row.amount = signedAdd(row.amount, movement);
        for (const accounting::JournalLine &line : entry.lines) {
            auto net = std::find_if(target.nets.begin(), target.nets.end(),
                                    [&](const auto &item) { return item.first == line.account; });
            if (net == target.nets.end())
                target.nets.emplace_back(line.account, line.debit - line.credit);
            else
                net->second = signedAdd(net->second, line.debit - line.credit);
        }
    }

    // Ordered by date and id through an index, so each row is moved once.
    std::vector<std::size_t> order(gathered.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const RegisterRow &x = gathered[a].row;
        const RegisterRow &y = gathered[b].row;
        return x.date != y.date ? x.date < y.date : x.id < y.id;
    });
    std::vector<RegisterRow> rows;
    rows.reserve(gathered.size());
    for (const std::size_t i : order) {
        Gathered &item = gathered[i];
        std::sort(item.nets.begin(), item.nets.end());
        for (const auto &[lineAccount, net] : item.nets)
            if (net != 0)
                item.row.lines.push_back({lineAccount, net > 0 ? net : 0, net < 0 ? -net : 0});
        rows.push_back(std::move(item.row));
    }

    // What bankStatement() shows as matched, and every other register match on any account.
    QSet<QString> matched;
    {
        QSqlQuery matches = prepare(db, QStringLiteral(
            "SELECT m.payment_id FROM bank_matches m JOIN bank_statement b ON b.reference=m.reference "
            "UNION SELECT source_id FROM cash_bank_matches"));
        matches.setForwardOnly(true);
        run(matches);
        while (matches.next())
            matched.insert(matches.value(0).toString());
    }
    qint64 balance = 0;
    for (RegisterRow &row : rows) {
        balance = signedAdd(balance, row.amount);
        row.balance = balance;
        row.matched = matched.contains(row.id);
    }
    return rows;
}

qint64 InvoiceRepository::accountBalance(const QString &code, const QDate &day) const
{
    qint64 balance = 0;
    if (journalsKept()) {
        for (const RegisterRow &row : accountRegister(code, *journalList())) {
            if (row.date > day)
                break;
            balance = row.balance;
        }
        return balance;
    }
    for (const RegisterDay &row : registerDays(code)) {
        if (row.date > day)
            break;
        balance = signedAdd(balance, row.amount);
    }
    return balance;
}

std::vector<InvoiceRepository::RegisterDay> InvoiceRepository::registerDays(const QString &code) const
{
    // A sealed group's payments are one row of the register, on the date of its last entry
    // in the journal's order, newest first: its earliest. Links hold (the opening checks
    // them), so every entry and payment has its invoice.
    std::map<QDate, qint64> days;
    const auto add = [&](const QDate &date, qint64 amount) {
        qint64 &sum = days[date];
        sum = signedAdd(sum, amount);
    };
    const auto summed = [&](const QString &sql, std::initializer_list<QVariant> values) {
        QSqlQuery query = prepare(db, sql, values);
        query.setForwardOnly(true);
        run(query);
        while (query.next())
            add(QDate::fromString(query.value(0).toString(), Qt::ISODate), query.value(1).toLongLong());
    };
    summed(QStringLiteral("SELECT j.date,sum(l.debit-l.credit) FROM journal_lines l JOIN journal_entries j ON j.id=l.entry_id "
                          "WHERE l.account=? AND j.sealed=1 GROUP BY j.date"),
           {code});
    // A payment debits its liability and credits its cash account; a receipt or a reversal
    // turns that round, a receipt's reversal turns it back. A sale's payments are on its
    // receivable, an Asset, a purchase's on its payable: the payments' guard holds them to
    // the invoice's posting, and the accounts' locks keep their types.
    const QString movement = QStringLiteral(
        "CASE WHEN ((a.type='Asset')=(p.reversal_of IS NOT NULL))=(p.liability_account=?) THEN p.amount ELSE -p.amount END");
    const QString grouped = QStringLiteral(
        "SELECT m.payment_id FROM settlement_members m JOIN settlement_groups g ON g.id=m.group_id WHERE g.sealed=1");
    summed(QStringLiteral("SELECT p.date,sum(%1) FROM payment_entries p JOIN accounts a ON a.code=p.liability_account "
                          "WHERE (p.cash_account=? OR p.liability_account=?) AND p.id NOT IN (%2) GROUP BY p.date")
               .arg(movement, grouped),
           {code, code, code});
    summed(QStringLiteral("SELECT min(p.date),sum(%1) FROM payment_entries p JOIN accounts a ON a.code=p.liability_account "
                          "JOIN settlement_members m ON m.payment_id=p.id JOIN settlement_groups g ON g.id=m.group_id "
                          "WHERE g.sealed=1 AND (p.cash_account=? OR p.liability_account=?) GROUP BY m.group_id")
               .arg(movement),
           {code, code, code});
    // The cost of goods sold debits "6010" and credits "1300"; its reversal the other way.
    if (code == QLatin1String("6010") || code == QLatin1String("1300"))
        summed(QStringLiteral("SELECT date,sum(CASE WHEN (reversal_of IS NULL)=? THEN value ELSE -value END) "
                              "FROM invoice_stock_events WHERE value<>0 AND invoice_id IN "
                              "(SELECT id FROM invoices WHERE direction='sale') "
                              "AND warehouse_id IN (SELECT id FROM warehouses) GROUP BY date"),
               {code == QLatin1String("6010") ? 1 : 0});
    summed(QStringLiteral("SELECT e.date,sum(l.debit-l.credit) FROM cash_lines l JOIN cash_entries e ON e.id=l.entry_id "
                          "WHERE l.account=? AND e.sealed=1 GROUP BY e.date"),
           {code});
    const std::string account = code.toStdString();
    for (const JournalEntry &entry : returnJournalsOn(code)) {
        qint64 amount = 0;
        bool moves = false;
        for (const accounting::JournalLine &line : entry.lines)
            if (line.account == account) {
                amount = signedAdd(amount, line.debit - line.credit);
                moves = true;
            }
        if (moves && amount != 0)
            add(entry.date, amount);
    }
    std::vector<RegisterDay> rows;
    rows.reserve(days.size());
    for (const auto &[date, amount] : days)
        rows.push_back({date, amount});
    return rows;
}

std::optional<qint64> InvoiceRepository::registerRowAmount(const QString &code, const QString &id) const
{
    // The register's fold for one key: every folded entry that moves the account adds to the row.
    const std::string account = code.toStdString();
    std::optional<qint64> amount;
    for (const JournalEntry &entry :
         registerKeyJournals(id, code == QLatin1String("6010") || code == QLatin1String("1300"))) {
        qint64 movement = 0;
        for (const accounting::JournalLine &line : entry.lines)
            if (line.account == account)
                movement = signedAdd(movement, line.debit - line.credit);
        if (movement != 0)
            amount = signedAdd(amount.value_or(0), movement);
    }
    return amount;
}
