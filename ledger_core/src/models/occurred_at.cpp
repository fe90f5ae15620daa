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

// Date-time text is built in one fixed buffer and turned into a QString once: the longest text (a year of the
// smallest instant, six fraction digits and the widest offset) is well under its size.
class TextBuilder {
public:
    void put(char16_t c) noexcept { m_text[m_size++] = c; }
    // The decimal digits of a value, padded with zeros to at least `width` digits.
    void digits(quint64 value, int width) noexcept {
        char16_t reversed[20];
        int n = 0;
        do {
            reversed[n++] = char16_t(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (; n < width; ++n) {
            reversed[n] = u'0';
        }
        while (n > 0) {
            m_text[m_size++] = reversed[--n];
        }
    }
    // Two digits of a value below 100.
    void twoDigits(qint64 value) noexcept {
        put(char16_t(u'0' + value / 10));
        put(char16_t(u'0' + value % 10));
    }
    void date(qint64 days) noexcept {
        const CivilDate c = civilFromDays(days);
        if (c.year < 0) {
            put(u'-');
        }
        digits(static_cast<quint64>(c.year < 0 ? -c.year : c.year), 4);
        put(u'-');
        twoDigits(c.month);
        put(u'-');
        twoDigits(c.day);
    }
    // yyyy-MM-ddTHH:mm:ss.fff, or six fraction digits when asked.
    void wallClock(const WallClock& w, bool microDigits) noexcept {
        const qint64 t = w.microsOfDay;
        date(w.days);
        put(u'T');
        twoDigits(t / kMicrosPerHour);
        put(u':');
        twoDigits(t / kMicrosPerMinute % 60);
        put(u':');
        twoDigits(t / kMicrosPerSecond % 60);
        put(u'.');
        const qint64 fraction = t % kMicrosPerSecond;
        digits(static_cast<quint64>(microDigits ? fraction : fraction / kMicrosPerMilli), microDigits ? 6 : 3);
    }
    // "+08:00"-style text of any offset in minutes.
    void offset(int offsetMinutes) noexcept {
        const auto magnitude = static_cast<quint64>(std::llabs(static_cast<qint64>(offsetMinutes)));
        put(offsetMinutes >= 0 ? u'+' : u'-');
        digits(magnitude / 60, 2);
        put(u':');
        twoDigits(static_cast<qint64>(magnitude % 60));
    }
    QString text() const { return QString(reinterpret_cast<const QChar*>(m_text), m_size); }

private:
    char16_t m_text[64];
    int m_size = 0;
};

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
    if (const auto common = OccurredAtDetail::parseCommon(text, fallbackOffsetMinutes)) {
        return *common;
    }
    return OccurredAtDetail::parseGeneral(text, fallbackOffsetMinutes);
}

namespace OccurredAtDetail {

namespace {

// The value of the ASCII digits text[from, from + count), or -1 when one of them is not a digit.
int asciiNumber(QStringView text, qsizetype from, int count) noexcept {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const auto digit = static_cast<unsigned>(text[i].unicode()) - u'0';
        if (digit > 9) {
            return -1;
        }
        value = value * 10 + static_cast<int>(digit);
    }
    return value;
}

} // namespace

std::optional<OccurredAt> parseCommon(QStringView text, std::optional<int> fallbackOffsetMinutes) noexcept {
    // yyyy-MM-dd[T ]HH:mm:ss, the fraction, one optional blank and the offset: positions are fixed up to the
    // fraction, so no field can be read two ways.
    constexpr qsizetype kSecondsEnd = 19;
    if (text.size() < kSecondsEnd || text[4] != u'-' || text[7] != u'-' || (text[10] != u'T' && text[10] != u' ') ||
        text[13] != u':' || text[16] != u':') {
        return std::nullopt;
    }
    const int year = asciiNumber(text, 0, 4);
    const int month = asciiNumber(text, 5, 2);
    const int day = asciiNumber(text, 8, 2);
    const int hour = asciiNumber(text, 11, 2);
    const int minute = asciiNumber(text, 14, 2);
    const int second = asciiNumber(text, 17, 2);
    // A failed digit reads as -1, so these checks also send non-digits to the general reader.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    qsizetype i = kSecondsEnd;
    qint64 micros = 0;
    if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
        ++i;
        const qsizetype first = i;
        qint64 scale = kMicrosPerSecond;
        while (i < text.size() && asciiNumber(text, i, 1) >= 0) {
            if (scale > 1) {
                scale /= 10;
                micros += asciiNumber(text, i, 1) * scale;
            }
            ++i;
        }
        if (i == first) {
            return std::nullopt;
        }
    }
    int offset = 0;
    if (i == text.size()) {
        if (!fallbackOffsetMinutes) {
            return std::nullopt;
        }
        offset = *fallbackOffsetMinutes;
    } else {
        if (text[i] == u' ') {
            ++i;
        }
        const qsizetype rest = text.size() - i;
        if (rest == 1 && text[i] == u'Z') {
            offset = 0;
        } else if ((rest == 5 || rest == 6) && (text[i] == u'+' || text[i] == u'-')) {
            const bool colon = rest == 6;
            if (colon && text[i + 3] != u':') {
                return std::nullopt;
            }
            const int hours = asciiNumber(text, i + 1, 2);
            const int minutes = asciiNumber(text, i + (colon ? 4 : 3), 2);
            if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
                return std::nullopt;
            }
            offset = (text[i] == u'-' ? -1 : 1) * (hours * 60 + minutes);
        } else {
            return std::nullopt;
        }
    }
    // Four-digit years and any int offset keep every sum far inside 64 bits.
    const qint64 wall = daysFromCivil(year, month, day) * kMicrosPerDay + hour * kMicrosPerHour +
                        minute * kMicrosPerMinute + second * kMicrosPerSecond + micros;
    return OccurredAt(wall - static_cast<qint64>(offset) * kMicrosPerMinute, offset);
}

OccurredAt parseGeneral(const QString& text, std::optional<int> fallbackOffsetMinutes) {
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

} // namespace OccurredAtDetail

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
    TextBuilder b;
    b.date(wallClockOf(m_utcMicros, m_offsetMinutes).days);
    return b.text();
}

QString OccurredAt::offsetString() const {
    return formatOffset(m_offsetMinutes);
}

QString OccurredAt::formatOffset(int offsetMinutes) {
    TextBuilder b;
    b.offset(offsetMinutes);
    return b.text();
}

QString OccurredAt::toIso8601String() const {
    const bool micros = floorMod(m_utcMicros, kMicrosPerMilli) != 0;
    TextBuilder b;
    b.wallClock(wallClockOf(m_utcMicros, m_offsetMinutes), micros);
    b.offset(m_offsetMinutes);
    return b.text();
}

int OccurredAt::compareTo(const OccurredAt& other) const noexcept {
    return m_utcMicros < other.m_utcMicros ? -1 : (m_utcMicros > other.m_utcMicros ? 1 : 0);
}

size_t qHash(const OccurredAt& t, size_t seed) noexcept {
    return qHashMulti(seed, t.utcMicros(), t.offsetMinutes());
}

QString isoUtcMillis(qint64 millis) {
    const WallClock w{floorDiv(millis, kMillisPerDay), floorMod(millis, kMillisPerDay) * kMicrosPerMilli};
    TextBuilder b;
    b.wallClock(w, false);
    b.put(u'Z');
    return b.text();
}

qint64 parseIsoMillis(const QString& text) {
    return OccurredAt::parse(text).millis();
}

} // namespace tavrin
