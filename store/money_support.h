#pragma once

// What the money subject's source files share: how they bind texts and dates, new ids,
// the amount limit, whether an account is listed, names compared as the parties are, and the
// chart's account types.

#include "store/invoice_repository.h"
#include "store/sql_support.h"

#include <QUuid>
#include <algorithm>
#include <map>
#include <vector>

namespace moneysupport {

// Text bound into a NOT NULL column: trimmed, and never a null QString.
inline QString text(const QString &value)
{
    return storesql::text(value.trimmed());
}

inline QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

inline constexpr qint64 amountLimit = 200000000000000000LL;

inline QString isoDate(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

inline QVariant nullable(const QString &value)
{
    return value.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value);
}

inline bool listed(const std::vector<CashAccount> &accounts, const QString &code)
{
    return std::any_of(accounts.begin(), accounts.end(),
                       [&](const CashAccount &account) { return account.code == code; });
}

// The party test of a settlement: tax numbers decide when this invoice has one, names
// (blanks and case aside) when neither has.
// Party names as one: inner runs of blanks as one blank, ends trimmed, case folded.
inline bool sameName(const QString &a, const QString &b)
{
    return a.simplified().toCaseFolded() == b.simplified().toCaseFolded();
}

// The type of each account of the chart by code; empty for a code outside it.
class AccountTypes {
public:
    explicit AccountTypes(const std::vector<Account> &chart)
    {
        for (const Account &account : chart)
            types_.emplace(account.code, account.type);
    }

    QString operator()(const QString &code) const
    {
        const auto found = types_.find(code);
        return found == types_.end() ? QString() : found->second;
    }

private:
    std::map<QString, QString> types_;
};

} // namespace moneysupport
