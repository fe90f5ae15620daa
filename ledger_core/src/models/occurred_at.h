#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// Messages of the date-time failures, shared by the code and its tests.
inline const QString kLacksTimezoneOffset = QStringLiteral("occurred_at lacks timezone offset: ");
// Text that is not an ISO 8601 date-time of the accepted forms (or names a day or time that does not exist).
inline const QString kInvalidDateTime = QStringLiteral("invalid date-time: ");
// A date-time whose instant does not fit microseconds in a signed 64-bit integer (about 292,000 years).
inline const QString kDateTimeOutOfRange = QStringLiteral("date-time out of range: ");
// An instant given as milliseconds or as a QDateTime that cannot be held.
inline const QString kInstantOutOfRange = QStringLiteral("instant out of range: ");

// The instant of an event (held in UTC, microsecond resolution) and the UTC offset in minutes at which it happened.
class OccurredAt {
public:
    OccurredAt() = default;
    // From microseconds since the epoch (UTC) and an offset in minutes.
    OccurredAt(qint64 utcMicros, int offsetMinutes) : m_utcMicros(utcMicros), m_offsetMinutes(offsetMinutes) {}
    // From any instant; it is converted to UTC (milliseconds resolution of QDateTime). ArgumentError
    // "instant out of range: ..." for an invalid QDateTime or one beyond the microsecond range.
    OccurredAt(const QDateTime& instant, int offsetMinutes);

    // ArgumentError "instant out of range: <millis>" beyond the microsecond range (about 292,000 years).
    static OccurredAt fromMillis(qint64 millis, int offsetMinutes);
    // A local date-time of the running system with the system zone's offset at that instant.
    static OccurredAt fromLocal(const QDateTime& local);
    // Reads ISO 8601 text with an offset ("Z", "+08:00", "+0800"). Without an offset the fallback is used, or
    // FormatError "occurred_at lacks timezone offset: <text>" when none is given. Other bad text: FormatError
    // "invalid date-time: <text>" (also for a day, time or offset that does not exist, such as 2024-02-30,
    // 24:00 or +08:60) or "date-time out of range: <text>".
    // Accepted: [+-]YYYY..YYYYYY, "-" optional between date fields, then optionally "T" or one blank and
    // hh, hh:mm or hh:mm:ss (":" optional), a fraction after "." or "," (microseconds; further digits are
    // dropped). One blank may stand before the offset.
    static OccurredAt parse(const QString& text, std::optional<int> fallbackOffsetMinutes = std::nullopt);

    qint64 utcMicros() const noexcept { return m_utcMicros; }
    int offsetMinutes() const noexcept { return m_offsetMinutes; }
    // The instant as a UTC QDateTime (milliseconds).
    QDateTime utc() const;
    // The instant moved forward by the offset, as a UTC date-time whose fields read as the local wall clock.
    QDateTime wall() const;
    // Milliseconds since the epoch (floor of micros / 1000, also before 1970).
    qint64 millis() const noexcept;
    // yyyy-MM-dd of the wall clock.
    QString localDate() const;
    // "+08:00", "-05:30", "+00:00".
    QString offsetString() const;
    // yyyy-MM-ddTHH:mm:ss.mmm (six fraction digits when the instant carries microseconds) + offsetString.
    QString toIso8601String() const;
    QString toString() const { return toIso8601String(); }

    // Compares the instants alone.
    int compareTo(const OccurredAt& other) const noexcept;
    bool operator==(const OccurredAt& other) const = default;

    // "+08:00"-style text of any offset in minutes.
    static QString formatOffset(int offsetMinutes);

private:
    qint64 m_utcMicros = 0;
    int m_offsetMinutes = 0;
};

size_t qHash(const OccurredAt& t, size_t seed = 0) noexcept;

namespace OccurredAtDetail {

// The quick reader of OccurredAt::parse: yyyy-MM-dd, "T" or one blank, HH:mm:ss, an optional fraction after "." or ","
// and an offset ("Z", "+08:00", "+0800", one blank allowed before it) or none when a fallback is given. Any other
// text, and any text naming a day, time or offset that does not exist, gives nullopt for parseGeneral to read (or
// refuse with its message); what it does read, it reads exactly as parseGeneral does.
std::optional<OccurredAt> parseCommon(QStringView text, std::optional<int> fallbackOffsetMinutes) noexcept;
// The reader of every accepted form, and the one that words every error.
OccurredAt parseGeneral(const QString& text, std::optional<int> fallbackOffsetMinutes);

} // namespace OccurredAtDetail

// ISO 8601 text of a UTC instant in milliseconds: 2024-05-01T04:30:00.000Z
QString isoUtcMillis(qint64 millis);
// Reads ISO 8601 text (with an offset or "Z") into milliseconds since the epoch; FormatError when it cannot.
qint64 parseIsoMillis(const QString& text);

} // namespace tavrin
