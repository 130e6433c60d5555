#pragma once

// Signed money helpers for running balances and for showing amounts that may be negative.

#include <QString>
#include <QtGlobal>

// a + b; a sum outside ±9223372036854775807 throws std::overflow_error, so the accepted
// range is symmetric and every result can be negated.
qint64 signedAdd(qint64 a, qint64 b);

// Cents as "-1234.56": a minus sign for negative amounts, two decimals, no grouping.
QString amountText(qint64 cents);
