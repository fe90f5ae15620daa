#pragma once

#include "common/json.h"

#include <QDate>
#include <QString>
#include <QStringView>

namespace tavrin {

// A span of calendar days, "yyyy-MM-dd" texts with both days included. Reading checks the shape of the texts and
// their order as texts, nothing more: a day such as 2025-02-30 passes and is kept as written.
struct DateRange {
    QString from;
    QString to;

    // Reads {"from": ..., "to": ...}. TypeError when json is not an object; FormatError
    // "time_range.from/to must be yyyy-MM-dd" for a missing, non-text or misshapen bound, then
    // "time_range.from > to" when from sorts after to.
    static DateRange fromJson(const Json& json);
    Json toJson() const;

    // The bounds as real calendar days, a day or month past its end running on (2025-02-30 is 2025-03-02,
    // 2025-13-01 is 2026-01-01, 2025-03-00 is 2025-02-28). Always a valid date.
    // FormatError "time_range.from/to must be yyyy-MM-dd" when a text is not of that shape.
    QDate firstDay() const;
    QDate lastDay() const;

    // The range with both bounds rewritten as the days they stand for (2025-02-30 becomes 2025-03-02), clamped to
    // 0000-01-01 .. 9999-12-31 so that the texts still order like the days. Comparing local dates against these
    // texts agrees with instants derived from firstDay() and lastDay(); the result may run backwards (from after to),
    // which selects no day. Same FormatError as firstDay().
    DateRange normalized() const;

    bool operator==(const DateRange&) const = default;
};

// True when the text is four digits, "-", two digits, "-", two digits.
bool isRangeDateShape(QStringView text);

// The calendar day of a "yyyy-MM-dd" text, overflowing months and days normalised as for firstDay().
// Year 0000 is the year before 0001 (QDate's year -1). FormatError "time_range.from/to must be yyyy-MM-dd" when the
// text is not of that shape.
QDate parseRangeDate(QStringView text);

} // namespace tavrin
