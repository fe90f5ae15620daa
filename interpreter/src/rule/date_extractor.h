#pragma once

#include "ledger_core/models/occurred_at.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tavrin {

// Every date-time here is a wall-clock value: flagged UTC, its calendar fields the user's local ones
// (InterpretContext::wallNow). Days move in whole steps with no time-zone rules.

// When something happened, as read from a sentence.
struct DateHit {
    QDateTime time;            // wall clock, seconds 0
    bool dateExplicit = false; // the text named the day
    bool timeExplicit = false; // the text named the time of day or a period of the day

    bool operator==(const DateHit& other) const = default;
};

// A period of whole days, both ends included, each "yyyy-MM-dd".
struct DayRange {
    QString from;
    QString to;

    bool operator==(const DayRange& other) const = default;
};

// The date and time a sentence names (「昨天」, 「上周三」, 「3月5日」, 「前天晚上8点」, 「三天前」), relative to
// wallNow. Without a date the day is today; without a time it is now (today) or 12:00. Never throws.
DateHit extractDateTime(const QString& text, const QDateTime& wallNow);

// The period a question is about (「上个月」, 「这周」, 「最近7天」, 「今年」, 「3月份」), or nullopt when the text
// names none. Never throws.
std::optional<DayRange> extractRange(const QString& text, const QDateTime& wallNow);

// The period to compare with: the whole month before for a whole month, else the span of equal length just
// before. Throws FormatError when either end is not a "yyyy-MM-dd" date.
DayRange previousPeriod(const DayRange& range);

// The instant of a wall-clock time at an offset: the wall-clock fields taken as UTC, minus the offset.
OccurredAt toOccurredAt(const QDateTime& wallClock, int offsetMinutes);

// The text with every period-of-day word (早上, 晚上, 午饭 ...) removed.
QString stripPeriods(const QString& text);

} // namespace tavrin
