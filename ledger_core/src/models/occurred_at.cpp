#include "ledger_core/models/occurred_at.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "common/regex.h"
#include "common/text.h"

#include <QHashFunctions>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

constexpr qint64 kMicrosPerMilli = 1000;
constexpr qint64 kMicrosPerSecond = 1000 * kMicrosPerMilli;
constexpr qint64 kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr qint64 kMicrosPerHour = 60 * kMicrosPerMinute;
constexpr qint64 kMicrosPerDay = 24 * kMicrosPerHour;
constexpr qint64 kMillisPerDay = kMicrosPerDay / kMicrosPerMilli;

// Division and remainder rounding toward negative infinity (instants before 1970 included), without overflow.
qint64 floorMod(qint64 a, qint64 b) {
    const qint64 r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}
qint64 floorDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Proleptic Gregorian calendar with astronomical year numbering (year 0 is 1 BC); day 0 is 1970-01-01.
qint64 daysFromCivil(qint64 y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDate {
    qint64 year;
    int month;
    int day;
};

CivilDate civilFromDays(qint64 z) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool isLeapYear(qint64 y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// A wall clock split into whole days since 1970-01-01 and microseconds into the day (0 <= micros < one day).
struct WallClock {
    qint64 days;
    qint64 microsOfDay;
};

WallClock wallClockOf(qint64 utcMicros, int offsetMinutes) {
    // Split first, then shift: no sum can overflow, whatever the instant and the offset.
    qint64 days = floorDiv(utcMicros, kMicrosPerDay);
    const qint64 shifted = floorMod(utcMicros, kMicrosPerDay) + static_cast<qint64>(offsetMinutes) * kMicrosPerMinute;
    days += floorDiv(shifted, kMicrosPerDay);
    return {days, floorMod(shifted, kMicrosPerDay)};
}

QString pad(qint64 value, int width) {
    return QString::number(value).rightJustified(width, u'0');
}

QString formatDate(qint64 days) {
    const CivilDate c = civilFromDays(days);
    const QString year = c.year < 0 ? u'-' + pad(-c.year, 4) : pad(c.year, 4);
    return year + u'-' + pad(c.month, 2) + u'-' + pad(c.day, 2);
}

// yyyy-MM-ddTHH:mm:ss.fff, or six fraction digits when asked.
QString formatWallClock(const WallClock& w, bool microDigits) {
    const qint64 t = w.microsOfDay;
    const qint64 fraction = microDigits ? t % kMicrosPerSecond : (t % kMicrosPerSecond) / kMicrosPerMilli;
    return formatDate(w.days) + u'T' + pad(t / kMicrosPerHour, 2) + u':' + pad(t / kMicrosPerMinute % 60, 2) + u':' +
           pad(t / kMicrosPerSecond % 60, 2) + u'.' + pad(fraction, microDigits ? 6 : 3);
}

TAVRIN_PATTERN(offsetRe, uR"((Z|[+-]\d{2}:?\d{2})$)")

// Calendar and clock fields of ISO 8601's common forms; no offset (that is taken off before).
TAVRIN_PATTERN(dateTimeRe,
               uR"(^([+-]?)(\d{4,6})-?(\d{2})-?(\d{2})(?:[T ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)?$)")

// The wall clock of the fields as microseconds since 1970-01-01T00:00 of that clock.
qint64 readWallMicros(QStringView body, const QString& original) {
    const QRegularExpressionMatch m = dateTimeRe().match(body);
    if (!m.hasMatch()) {
        throw FormatError(kInvalidDateTime + original);
    }
    const auto number = [&m](int group) { return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toInt(); };
    qint64 year = m.capturedView(2).toLongLong();
    if (m.capturedView(1) == u"-") {
        year = -year;
    }
    const int month = number(3);
    const int day = number(4);
    const int hour = number(5);
    const int minute = number(6);
    const int second = number(7);
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59) {
        throw FormatError(kInvalidDateTime + original);
    }
    // Microseconds: the first six fraction digits, further ones dropped.
    const QString fraction = m.captured(8).left(6).leftJustified(6, u'0');
    const qint64 timeOfDay =
        hour * kMicrosPerHour + minute * kMicrosPerMinute + second * kMicrosPerSecond + fraction.toLongLong();
    // Before 1970 the start of the day can lie below the smallest instant while the time itself does not:
    // count from the start of the next day instead.
    const qint64 days = daysFromCivil(year, month, day);
    const bool beforeEpoch = days < 0;
    const auto base = checkedMul(beforeEpoch ? days + 1 : days, kMicrosPerDay);
    const auto wall = base ? checkedAdd(*base, beforeEpoch ? timeOfDay - kMicrosPerDay : timeOfDay) : std::nullopt;
    if (!wall) {
        throw FormatError(kDateTimeOutOfRange + original);
    }
    return *wall;
}

} // namespace

OccurredAt::OccurredAt(const QDateTime& instant, int offsetMinutes) : m_offsetMinutes(offsetMinutes) {
    const auto micros = instant.isValid() ? checkedMul(instant.toMSecsSinceEpoch(), kMicrosPerMilli) : std::nullopt;
    if (!micros) {
        throw ArgumentError(kInstantOutOfRange + instant.toString(Qt::ISODateWithMs));
    }
    m_utcMicros = *micros;
}

OccurredAt OccurredAt::fromMillis(qint64 millis, int offsetMinutes) {
    const auto micros = checkedMul(millis, kMicrosPerMilli);
    if (!micros) {
        throw ArgumentError(kInstantOutOfRange + QString::number(millis));
    }
    return OccurredAt(*micros, offsetMinutes);
}

OccurredAt OccurredAt::fromLocal(const QDateTime& local) {
    // offsetFromUtc is in seconds: whole minutes, truncated toward zero.
    return OccurredAt(local, local.toLocalTime().offsetFromUtc() / 60);
}

OccurredAt OccurredAt::parse(const QString& text, std::optional<int> fallbackOffsetMinutes) {
    const QString t = trimmed(text);
    QStringView body(t);
    int offset = 0;
    const QRegularExpressionMatch om = offsetRe().match(t);
    if (om.hasMatch()) {
        body = body.left(om.capturedStart());
        if (body.endsWith(u' ')) {
            body.chop(1);
        }
        const QString found = om.captured(1);
        if (found != u"Z") {
            const QString digits = found.mid(1).remove(u':');
            const int hours = QStringView(digits).left(2).toInt();
            const int minutes = QStringView(digits).mid(2).toInt();
            if (hours > 23 || minutes > 59) {
                throw FormatError(kInvalidDateTime + text);
            }
            offset = (found.startsWith(u'-') ? -1 : 1) * (hours * 60 + minutes);
        }
    } else if (!fallbackOffsetMinutes) {
        throw FormatError(kLacksTimezoneOffset + text);
    } else {
        offset = *fallbackOffsetMinutes;
    }
    const qint64 wall = readWallMicros(body, text);
    qint64 utc = 0;
    if (__builtin_sub_overflow(wall, static_cast<qint64>(offset) * kMicrosPerMinute, &utc)) {
        throw FormatError(kDateTimeOutOfRange + text);
    }
    return OccurredAt(utc, offset);
}

QDateTime OccurredAt::utc() const {
    return QDateTime::fromMSecsSinceEpoch(millis(), Qt::UTC);
}

QDateTime OccurredAt::wall() const {
    const WallClock w = wallClockOf(m_utcMicros, m_offsetMinutes);
    return QDateTime::fromMSecsSinceEpoch(w.days * kMillisPerDay + w.microsOfDay / kMicrosPerMilli, Qt::UTC);
}

qint64 OccurredAt::millis() const noexcept {
    return floorDiv(m_utcMicros, kMicrosPerMilli);
}

QString OccurredAt::localDate() const {
    return formatDate(wallClockOf(m_utcMicros, m_offsetMinutes).days);
}

QString OccurredAt::offsetString() const {
    return formatOffset(m_offsetMinutes);
}

QString OccurredAt::formatOffset(int offsetMinutes) {
    const qint64 magnitude = std::llabs(static_cast<qint64>(offsetMinutes));
    return (offsetMinutes >= 0 ? u'+' : u'-') + pad(magnitude / 60, 2) + u':' + pad(magnitude % 60, 2);
}

QString OccurredAt::toIso8601String() const {
    const bool micros = floorMod(m_utcMicros, kMicrosPerMilli) != 0;
    return formatWallClock(wallClockOf(m_utcMicros, m_offsetMinutes), micros) + offsetString();
}

int OccurredAt::compareTo(const OccurredAt& other) const noexcept {
    return m_utcMicros < other.m_utcMicros ? -1 : (m_utcMicros > other.m_utcMicros ? 1 : 0);
}

size_t qHash(const OccurredAt& t, size_t seed) noexcept {
    return qHashMulti(seed, t.utcMicros(), t.offsetMinutes());
}

QString isoUtcMillis(qint64 millis) {
    const WallClock w{floorDiv(millis, kMillisPerDay), floorMod(millis, kMillisPerDay) * kMicrosPerMilli};
    return formatWallClock(w, false) + u'Z';
}

qint64 parseIsoMillis(const QString& text) {
    return OccurredAt::parse(text).millis();
}

} // namespace tavrin
