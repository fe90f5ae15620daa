#pragma once

#include "common/json.h"
#include "ledger_core/models/transaction.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace tavrin {

class Ledger;

// What an unusual expense was compared with: the expenses of its own category, or all expenses.
inline const QString kAnomalyBasisCategory = QStringLiteral("category");
inline const QString kAnomalyBasisOverall = QStringLiteral("overall");

// An expense unusually large against the same user's spending in the 90 days up to its day.
struct Anomaly {
    Transaction transaction;
    qint64 baselineMedianMinor = 0; // the median it was compared with, minor units
    double ratio = 0.0;             // its amount divided by that median
    QString basis;                  // kAnomalyBasisCategory or kAnomalyBasisOverall

    // {"transaction_id", "amount_minor", "category_id" (null when none), "baseline_median_minor", "ratio", "basis"}.
    Json toJson() const;
};

// The unusually large confirmed expenses whose local date lies from `from` to `to` ("yyyy-MM-dd", both included),
// highest ratio first (ties in the ledger's newest-first order). Each expense is judged against the other expenses
// in its currency of the 90 days before its day and up to it: those of its own category when there are at least 5,
// else all of them when there are at least 10, else it is not judged. It is unusual when its amount is above both
// 3 times the baseline's median and the mean plus 2 standard deviations, the median being above 0.
//
// One read of the range and the 91 days before it (the few columns the baselines need), then one of the records
// found unusual; the baselines are kept as sliding order-statistic sets, so the work grows with n log n in the
// number of expenses read, not with its square. A day that does not exist
// (2025-02-30) is read as the day it runs on to; FormatError "time_range.from/to must be yyyy-MM-dd" for a text of
// another shape. Failures of the read pass to the caller.
QList<Anomaly> detectAnomalies(Ledger& ledger, const QString& from, const QString& to);

} // namespace tavrin
