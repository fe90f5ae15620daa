#include "ledger_core/day_text.h"

#include "common/dates.h"
#include "common/errors.h"

#include <QStringList>

#include <algorithm>

namespace tavrin {

namespace {

// Years beyond this are refused before any arithmetic, so that nothing below can overflow an int.
constexpr qint64 kYearLimit = 1'000'000;
// More digits than this cannot be a part of a day in range.
constexpr qsizetype kMaxPartDigits = 9;

std::optional<int> digitsValue(const QString& part) {
    if (part.isEmpty() || part.size() > kMaxPartDigits) {
        return std::nullopt;
    }
    int value = 0;
    for (const QChar c : part) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

QDate readDayText(const QString& text) {
    const QStringList parts = text.split(u'-');
    if (parts.size() != 3) {
        throw FormatError(kInvalidDayText + text);
    }
    const std::optional<int> year = digitsValue(parts[0]);
    const std::optional<int> month = digitsValue(parts[1]);
    const std::optional<int> day = digitsValue(parts[2]);
    if (!year || !month || !day) {
        throw FormatError(kInvalidDayText + text);
    }
    if (*year > kYearLimit) {
        throw ArgumentError(kDayOutOfRange + text);
    }
    const QDate date = normalizedDate(*year, *month, *day);
    if (!dayInRange(date)) {
        throw ArgumentError(kDayOutOfRange + text);
    }
    return date;
}

bool dayInRange(const QDate& day) noexcept {
    return day.isValid() && day.year() >= kFirstDayYear && day.year() <= kLastDayYear;
}

std::optional<QDate> addMonthsCut(const QDate& date, qint64 months, int dayOfMonth) {
    if (!date.isValid() || months > kYearLimit * 12 || months < -kYearLimit * 12) {
        return std::nullopt;
    }
    const qint64 index = qint64(date.month() - 1) + months;
    const qint64 year = date.year() + floorDivide(index, 12);
    const int month = int(index - floorDivide(index, 12) * 12) + 1;
    if (year > kYearLimit || year < -kYearLimit || year == 0) {
        // Qt's calendar has no year 0; such a month is out of reach as well.
        return std::nullopt;
    }
    const QDate first(int(year), month, 1);
    if (!first.isValid()) {
        return std::nullopt;
    }
    return QDate(int(year), month, std::clamp(dayOfMonth, 1, first.daysInMonth()));
}

} // namespace tavrin
