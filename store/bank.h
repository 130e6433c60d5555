#pragma once

// Bank statement helpers outside the store class.

#include "store/bank_records.h"

#include <QByteArray>
#include <QStringView>
#include <QtGlobal>
#include <vector>

// The signed statement amount of a payment movement: money in for a customer receipt
// and for the reversal of a supplier payment, money out otherwise.
qint64 bankAmount(bool sale, bool reversal, qint64 amount);

// The lines of a bank statement file's text (header "reference,date,description,amount"),
// each on account "1100"; throws std::invalid_argument at the first fault, naming the
// record ("Rreshti 3: ...") where it lies in one.
std::vector<BankLine> parseBankCsv(QStringView text);

// The same for the file's bytes, which must be UTF-8 throughout (nothing invalid, no
// sequence cut off at the end); "Përdorni CSV në UTF-8." otherwise.
std::vector<BankLine> parseBankCsv(const QByteArray &bytes);
