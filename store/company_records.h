#pragma once

// Records of the company's own data.

#include <QString>

// The company's own data, one row in the file.
struct CompanyProfile {
    QString name;
    QString taxId;
    QString address;
    QString email;
    QString phone;

    // The non-empty parts joined by "  |  ", the tax id as "NIPT: ...".
    QString heading() const;
};
