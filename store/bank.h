#pragma once

// Bank statement helpers outside the store class.

#include <QtGlobal>

// The signed statement amount of a payment movement: money in for a customer receipt
// and for the reversal of a supplier payment, money out otherwise.
qint64 bankAmount(bool sale, bool reversal, qint64 amount);
