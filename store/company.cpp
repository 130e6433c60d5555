#include "store/invoice_repository.h"

#include "store/sql_support.h"

#include <QSqlQuery>
#include <QStringList>
#include <stdexcept>

namespace {

using storesql::execute;
using storesql::prepare;
using storesql::run;

// The profile's columns want '' rather than NULL, trimmed.
QString stored(const QString &value)
{
    return storesql::text(value.trimmed());
}

} // namespace

QString CompanyProfile::heading() const
{
    QStringList parts;
    if (!name.isEmpty())
        parts << name;
    if (!taxId.isEmpty())
        parts << QStringLiteral("NIPT: ") + taxId;
    for (const QString *part : {&address, &email, &phone})
        if (!part->isEmpty())
            parts << *part;
    return parts.join(QStringLiteral("  |  "));
}

void InvoiceRepository::initializeCompanySchema()
{
    execute(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS company_profile(id INTEGER PRIMARY KEY CHECK(id=1),name TEXT NOT NULL,tax_id TEXT NOT NULL,address TEXT NOT NULL,email TEXT NOT NULL,phone TEXT NOT NULL)"));
}

CompanyProfile InvoiceRepository::companyProfile() const
{
    QSqlQuery query = prepare(db, QStringLiteral(
        "SELECT name,tax_id,address,email,phone FROM company_profile WHERE id=1"));
    run(query);
    CompanyProfile profile;
    if (query.next()) {
        profile.name = query.value(0).toString();
        profile.taxId = query.value(1).toString();
        profile.address = query.value(2).toString();
        profile.email = query.value(3).toString();
        profile.phone = query.value(4).toString();
    }
    return profile;
}

void InvoiceRepository::saveCompanyProfile(const CompanyProfile &profile)
{
    // Limits apply to the text as given, before trimming.
    if (profile.name.trimmed().isEmpty() || profile.name.size() > 160 || profile.taxId.size() > 40
        || profile.address.size() > 500 || profile.email.size() > 160 || profile.phone.size() > 60)
        throw std::invalid_argument("Plotësoni emrin dhe kontrolloni gjatësinë e fushave.");
    QSqlQuery insert = prepare(db, QStringLiteral("INSERT OR REPLACE INTO company_profile VALUES(1,?,?,?,?,?)"),
                               {stored(profile.name), stored(profile.taxId), stored(profile.address),
                                stored(profile.email), stored(profile.phone)});
    run(insert);
}
