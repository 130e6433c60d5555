#pragma once

// Parties for the register and editor tests.

#include "store/party_records.h"

namespace testsupport {

// A new supplier or customer with its code, name and NIPT; every other field empty.
inline Supplier party(const QString &code, const QString &name, const QString &nipt = QString())
{
    Supplier p;
    p.code = code;
    p.name = name;
    p.nipt = nipt;
    return p;
}

} // namespace testsupport
