#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// Failures of reading and stepping "yyyy-MM-dd" day texts, as budgets and recurring bills keep them.
inline const QString kInvalidDayText = QStringLiteral("invalid date: ");     // FormatError, followed by the text
inline const QString kDayOutOfRange = QStringLiteral("date out of range: "); // ArgumentError, followed by the text

// The years a day text may name: four digits, so that day texts compare as the days they name.
inline constexpr int kFirstDayYear = 1;
inline constexpr int kLastDayYear = 9999;

// Reads a day text by splitting it at "-" into three whole numbers (year, month, day) of the UTC calendar; a
// month or day past its end carries over (2024-02-30 is 2024-03-01). FormatError "invalid date: <text>" when the
// text is not three runs of ASCII digits; ArgumentError "date out of range: <text>" for a day outside the years
// kFirstDayYear to kLastDayYear.
QDate readDayText(const QString& text);

// True for a day of the years kFirstDayYear to kLastDayYear.
bool dayInRange(const QDate& day) noexcept;

// The day `months` calendar months after `date`'s month (before it for a negative count), on `dayOfMonth` cut to
// the length of the month reached. None when that month lies beyond what the calendar arithmetic holds (about a
// million years either way).
std::optional<QDate> addMonthsCut(const QDate& date, qint64 months, int dayOfMonth);

// Floor division and its remainder for a positive divisor.
constexpr qint64 floorDivide(qint64 a, qint64 b) noexcept {
    return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
}

} // namespace tavrin
