/*
 * Checks OccurredAt, an instant kept as UTC microseconds with the offset in minutes at which it
 * was recorded, and the free helpers isoUtcMillis and parseIsoMillis. Expected values come from
 * QDateTime or from the field-by-field builders in the anonymous namespace. Reading is checked
 * through fixed rows and through round trips of written text. It is also checked by comparing the
 * quick reader OccurredAtDetail::parseCommon, the general reader parseGeneral and the public parse
 * over listed and generated texts. fromLocal depends on the process time zone, so initTestCase
 * pins it to Asia/Shanghai before the other slots run.
 */
#include "common/errors.h"
#include "ledger_core/models/occurred_at.h"

#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <ctime>
#include <limits>
#include <optional>
#include <random>
#include <variant>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// Milliseconds of a UTC date-time, computed by Qt so that the expectations do not share the code under test.
qint64 utcMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    // QDateTime handles years outside four digits too, so rows for 12024 and 100000 take their
    // expectations from here.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc()).toMSecsSinceEpoch();
}

constexpr qint64 kMay1At0430Z = 1714537800000;  // 2024-05-01T04:30:00Z
constexpr qint64 kYearZeroMs = -62167219200000; // 0000-01-01T00:00:00Z (proleptic Gregorian)

// What a reader makes of a text: the instant or the message of its error.
using ReadResult = std::variant<OccurredAt, QString>;

// Turns a thrown FormatError into its message, so two readers' outcomes can be compared as values,
// errors included; other exceptions still propagate.
ReadResult readWith(OccurredAt (*reader)(const QString&, std::optional<int>), const QString& text,
                    std::optional<int> fallback) {
    try {
        return reader(text, fallback);
    } catch (const FormatError& e) {
        return e.message();
    }
}

// Spells out the microseconds and offset, or the error message, so a failure shows every field and
// two results can be compared as text.
QString describe(const ReadResult& r) {
    if (const auto* t = std::get_if<OccurredAt>(&r)) {
        return u"%1 @ %2"_s.arg(t->utcMicros()).arg(t->offsetMinutes());
    }
    return u"error: "_s + std::get<QString>(r);
}

// Reads a text through the quick reader, then the general one and parse itself: the quick reader gives nothing or
// what the general one gives, and parse gives what the general one gives. Returns a failure description, or an
// empty text; `quick` tells whether the quick reader took the text.
QString compareReaders(const QString& text, std::optional<int> fallback, bool& quick) {
    // The general reader is the reference; parse must match it exactly, including the wording of
    // any error.
    const ReadResult general = readWith(&OccurredAtDetail::parseGeneral, text, fallback);
    const ReadResult parsed = readWith(&OccurredAt::parse, text, fallback);
    // parseCommon steps aside by returning nullopt rather than throwing, so refusals are judged
    // through the general reader alone.
    const std::optional<OccurredAt> common = OccurredAtDetail::parseCommon(text, fallback);
    quick = common.has_value();
    if (parsed != general) {
        return u"parse %1, general %2 for \"%3\""_s.arg(describe(parsed), describe(general), text);
    }
    // A taken text is never an error from the quick reader, so a general-reader error at this
    // point counts as a disagreement.
    if (common && ReadResult(*common) != general) {
        return u"quick %1, general %2 for \"%3\""_s.arg(describe(*common), describe(general), text);
    }
    return {};
}

// Rounds toward negative infinity, unlike C++ division, which truncates: for -1001 / 1000 the
// quotient is -1, the remainder -1 is non-zero and the signs differ, so the result is -2.
qint64 floorDivision(qint64 a, qint64 b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// A wider value is not cut: 12024 at width 4 stays 12024.
QString padded(qint64 value, int width) {
    return QString::number(value).rightJustified(width, u'0');
}

// "+08:00" text of an offset, written field by field.
QString referenceOffset(int offsetMinutes) {
    // The magnitude is widened before negation so the int minimum does not overflow: 2147483648
    // minutes is 35791394 hours, remainder 8, written "-35791394:08".
    const qint64 magnitude = offsetMinutes < 0 ? -qint64(offsetMinutes) : qint64(offsetMinutes);
    return (offsetMinutes < 0 ? u"-"_s : u"+"_s) + padded(magnitude / 60, 2) + u':' + padded(magnitude % 60, 2);
}

// The wall-clock date and time of an instant at an offset, read off QDateTime (whose years skip 0: 1 BC is -1).
struct ReferenceWall {
    QString date;
    QString time; // HH:mm:ss.fff or .ffffff
};
// Shifts the instant to wall-clock microseconds, floors to whole milliseconds so that times before
// 1970 land on the earlier millisecond, and lets QDateTime split that into fields. The leftover
// microseconds are added back when microDigits is set. Example: wallMicros -1 gives ms -1, time
// 23:59:59.999, and a fraction of 999 * 1000 + 999 = 999999.
ReferenceWall referenceWall(qint64 utcMicros, int offsetMinutes, bool microDigits) {
    const qint64 wallMicros = utcMicros + qint64(offsetMinutes) * 60000000;
    const qint64 ms = floorDivision(wallMicros, 1000);
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Renumbers QDateTime's years so that year zero exists as in the written text: -1 becomes 0
    // and -2 becomes -1.
    const qint64 year = d.year() < 0 ? d.year() + 1 : d.year();
    // A negative year gets a sign and at least four digits: -1 is "-0001".
    const QString y = year < 0 ? u'-' + padded(-year, 4) : padded(year, 4);
    const qint64 fraction = microDigits ? qint64(t.msec()) * 1000 + (wallMicros - ms * 1000) : t.msec();
    return {y + u'-' + padded(d.month(), 2) + u'-' + padded(d.day(), 2),
            padded(t.hour(), 2) + u':' + padded(t.minute(), 2) + u':' + padded(t.second(), 2) + u'.' +
                padded(fraction, microDigits ? 6 : 3)};
}

} // namespace

class TestOccurredAt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // CTest fixes the zone; set it too when the program is run by hand, fromLocal's expectations depend on it.
        if (qgetenv("TZ") != "Asia/Shanghai") {
            qputenv("TZ", "Asia/Shanghai");
            tzset();
        }
        // Confirms the zone took effect, +8 hours on that date, so that later fromLocal failures
        // cannot come from a wrong zone.
        QCOMPARE(QDateTime(QDate(2024, 5, 1), QTime(12, 0)).offsetFromUtc(), 8 * 3600);
    }

    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasFallback");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<qint64>("utcMicros");
        QTest::addColumn<int>("offset");
        // row passes no fallback and builds microseconds as ms * 1000 plus extraMicros; rowFb
        // passes a fallback offset for texts that carry none.
        const auto row = [](const char* name, const QString& text, qint64 ms, int offset, qint64 extraMicros = 0) {
            QTest::newRow(name) << text << false << 0 << ms * 1000 + extraMicros << offset;
        };
        const auto rowFb = [](const char* name, const QString& text, int fb, qint64 ms, int offset) {
            QTest::newRow(name) << text << true << fb << ms * 1000 << offset;
        };
        // 12:30 at +08:00 is 04:30Z, and the offset 480 is kept.
        row("extended +08:00", u"2024-05-01T12:30:00+08:00"_s, kMay1At0430Z, 480);
        row("Z", u"2024-05-01T12:30:00Z"_s, utcMs(2024, 5, 1, 12, 30), 0);
        // The offset may lack its colon: 12:30 at +05:30 is 07:00Z.
        row("+0530 without colon", u"2024-05-01T12:30:00+0530"_s, utcMs(2024, 5, 1, 7, 0), 330);
        row("-05:30", u"2024-05-01T12:30:00-05:30"_s, utcMs(2024, 5, 1, 18, 0), -330);
        row("-00:00", u"2024-05-01T12:30:00-00:00"_s, utcMs(2024, 5, 1, 12, 30), 0);
        // 01:00 at +14:00 is 11:00Z on the day before.
        row("+14:00 crosses the day", u"2024-05-01T01:00:00+14:00"_s, utcMs(2024, 4, 30, 11, 0), 840);
        row("-12:00 crosses the day", u"2024-05-01T23:00:00-12:00"_s, utcMs(2024, 5, 2, 11, 0), -720);
        row("blank instead of T", u"2024-05-01 12:30:00+08:00"_s, kMay1At0430Z, 480);
        row("blank before offset", u"2024-05-01T12:30:00 +08:00"_s, kMay1At0430Z, 480);
        row("blank before Z", u"2024-05-01T12:30 Z"_s, utcMs(2024, 5, 1, 12, 30), 0);
        row("trimmed", u" \u30002024-05-01T12:30:00+08:00\t\n"_s, kMay1At0430Z, 480);
        row("basic form", u"20240501T123000+0800"_s, kMay1At0430Z, 480);
        row("basic minutes", u"20240501T1230Z"_s, utcMs(2024, 5, 1, 12, 30), 0);
        row("hours alone", u"2024-05-01T12Z"_s, utcMs(2024, 5, 1, 12), 0);
        // A date alone is local midnight: 00:00 at +08:00 is 16:00Z on 30 April.
        row("date alone with offset", u"2024-05-01+08:00"_s, utcMs(2024, 4, 30, 16), 480);
        row("milliseconds", u"2024-05-01T12:30:00.123+08:00"_s, kMay1At0430Z + 123, 480);
        row("comma fraction", u"2024-05-01T12:30:00,5Z"_s, utcMs(2024, 5, 1, 12, 30, 0, 500), 0);
        row("one fraction digit", u"2024-05-01T12:30:00.1Z"_s, utcMs(2024, 5, 1, 12, 30, 0, 100), 0);
        row("microseconds", u"2024-05-01T12:30:00.123456Z"_s, utcMs(2024, 5, 1, 12, 30, 0, 123), 0, 456);
        // Digits past the sixth are dropped, not rounded: .123456789 keeps 456 µs, not 457.
        row("nanoseconds dropped", u"2024-05-01T12:30:00.123456789Z"_s, utcMs(2024, 5, 1, 12, 30, 0, 123), 0, 456);
        row("leap day", u"2024-02-29T00:00Z"_s, utcMs(2024, 2, 29), 0);
        row("2000 is leap", u"2000-02-29T00:00Z"_s, utcMs(2000, 2, 29), 0);
        // One microsecond before the epoch: 0 ms with -1 extra microsecond.
        row("before 1970", u"1969-12-31T23:59:59.999999Z"_s, 0, 0, -1);
        row("year zero", u"0000-01-01T00:00:00Z"_s, kYearZeroMs, 0);
        // Year -1 is a common year, so -0001-01-01 lies 365 days before year zero.
        row("negative year", u"-0001-01-01T00:00:00Z"_s, kYearZeroMs - 365LL * 86400000, 0);
        // A signed six-digit year reads the same as the plain four-digit one.
        row("six-digit signed year", u"+002024-05-01T12:30:00+08:00"_s, kMay1At0430Z, 480);
        row("five-digit year", u"12024-01-01T00:00Z"_s, utcMs(12024, 1, 1), 0);
        row("six-digit year", u"100000-01-01T00:00Z"_s, utcMs(100000, 1, 1), 0);
        // Extended and basic date separators may be mixed.
        row("mixed separators", u"2024-0501T12:30+08:00"_s, kMay1At0430Z, 480);
        rowFb("fallback for a local text", u"2024-05-01 12:30"_s, 480, kMay1At0430Z, 480);
        // The text's own offset wins over the fallback: 12:30 at -03:00 is 15:30Z, offset -180.
        rowFb("offset of the text wins", u"2024-05-01T12:30:00-03:00"_s, 480, utcMs(2024, 5, 1, 15, 30), -180);
        rowFb("date alone is midnight", u"2024-05-01"_s, 480, utcMs(2024, 4, 30, 16), 480);
        rowFb("basic date alone", u"20240501"_s, 0, utcMs(2024, 5, 1), 0);
        // 20:00 at -05:00 is 01:00Z on the next day.
        rowFb("negative fallback", u"2024-05-01T20:00"_s, -300, utcMs(2024, 5, 2, 1), -300);
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, hasFallback);
        QFETCH(int, fallback);
        QFETCH(qint64, utcMicros);
        QFETCH(int, offset);
        const OccurredAt t = hasFallback ? OccurredAt::parse(text, fallback) : OccurredAt::parse(text);
        QCOMPARE(t.utcMicros(), utcMicros);
        QCOMPARE(t.offsetMinutes(), offset);
    }

    // Each message is a constant followed by the text as given. kLacksTimezoneOffset is for a text
    // with no offset and no fallback, kInvalidDateTime for text that is not a date-time or has a
    // field out of range, and kDateTimeOutOfRange for valid fields past what qint64 microseconds
    // reach.
    void parseRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasFallback");
        QTest::addColumn<QString>("message");
        const auto lacks = [](const char* name, const QString& text) {
            QTest::newRow(name) << text << false << kLacksTimezoneOffset + text;
        };
        const auto invalid = [](const char* name, const QString& text, bool fb) {
            QTest::newRow(name) << text << fb << kInvalidDateTime + text;
        };
        lacks("no offset", u"2024-05-01 12:30"_s);
        // "+08" with hours only, and a lower-case z, are not taken as offsets, so without a
        // fallback these texts lack one.
        lacks("hours-only offset", u"2024-05-01T12:30:00+08"_s);
        lacks("lower-case z", u"2024-05-01T12:30:00z"_s);
        lacks("message keeps blanks", u" 2024-05-01 "_s);
        lacks("empty", QString());
        // Not an offset, so the trailing text is left for the date reader, which refuses it.
        invalid("hours-only offset with fallback", u"2024-05-01T12:30:00+08"_s, true);
        invalid("lower-case z with fallback", u"2024-05-01T12:30:00z"_s, true);
        invalid("empty with fallback", QString(), true);
        // An offset with no date is not a date-time.
        invalid("Z alone", u"Z"_s, false);
        invalid("month 13", u"2024-13-01T00:00Z"_s, false);
        invalid("month 0", u"2024-00-10T00:00Z"_s, false);
        invalid("day 0", u"2024-05-00T00:00Z"_s, false);
        invalid("30 February", u"2024-02-30T00:00Z"_s, false);
        invalid("29 February of a common year", u"2023-02-29"_s, true);
        invalid("1900 is not leap", u"1900-02-29T00:00Z"_s, false);
        invalid("31 April", u"2024-04-31T00:00Z"_s, false);
        invalid("hour 24", u"2024-05-01T24:00Z"_s, false);
        invalid("minute 60", u"2024-05-01T12:60Z"_s, false);
        invalid("second 60", u"2024-05-01T12:30:60Z"_s, false);
        invalid("offset minutes 60", u"2024-05-01T12:30:00+08:60"_s, false);
        invalid("offset hours 24", u"2024-05-01T12:30:00+24:00"_s, false);
        invalid("lower-case t", u"2024-05-01t12:30Z"_s, false);
        // One blank before the offset is allowed, but two are not.
        invalid("two blanks before offset", u"2024-05-01T12:30  +08:00"_s, false);
        invalid("one-digit month", u"2024-5-01T12:30Z"_s, false);
        invalid("two-digit year", u"24-05-01T12:30Z"_s, false);
        invalid("seven-digit year", u"1234567-01-01T00:00Z"_s, false);
        invalid("fraction after minutes", u"2024-05-01T12:30.5Z"_s, false);
        invalid("empty fraction", u"2024-05-01T12:30:00.Z"_s, false);
        invalid("one-digit hour", u"2024-05-01T9:30Z"_s, false);
        invalid("full-width digits", u"２０２４-05-01T12:30Z"_s, false);
        invalid("T without time", u"2024-05-01TZ"_s, false);
        invalid("words", u"yesterday"_s, true);
        invalid("date and offset only leaves a year", u"2024-0501"_s, false);
        const auto outOfRange = [](const char* name, const QString& text) {
            QTest::newRow(name) << text << false << kDateTimeOutOfRange + text;
        };
        // Six-digit years are read, but qint64 microseconds span only about 292,000 years either
        // side of 1970, so these years are out of range rather than invalid.
        outOfRange("year 999999", u"999999-12-31T00:00Z"_s);
        outOfRange("year -999999", u"-999999-01-01T00:00Z"_s);
        outOfRange("year 300000", u"+300000-01-01T00:00Z"_s);
    }
    void parseRefused() {
        QFETCH(QString, text);
        QFETCH(bool, hasFallback);
        QFETCH(QString, message);
        try {
            // Rows marked with a fallback use +08:00; the message must be the same whatever the
            // fallback.
            hasFallback ? OccurredAt::parse(text, 480) : OccurredAt::parse(text);
            QFAIL("no error");
        } catch (const FormatError& e) {
            QCOMPARE(e.message(), message);
        }
    }

    // The wall clock is the instant shifted by the offset: 04:30Z at -05:30 is 23:00 on the day
    // before. There are three fraction digits, or six when the instant has microseconds past the
    // millisecond.
    void format_data() {
        QTest::addColumn<qint64>("utcMicros");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("iso");
        QTest::newRow("+08:00") << kMay1At0430Z * 1000 << 480 << u"2024-05-01T12:30:00.000+08:00"_s;
        QTest::newRow("UTC") << kMay1At0430Z * 1000 << 0 << u"2024-05-01T04:30:00.000+00:00"_s;
        QTest::newRow("-05:30 previous day") << kMay1At0430Z * 1000 << -330 << u"2024-04-30T23:00:00.000-05:30"_s;
        QTest::newRow("+12:45") << kMay1At0430Z * 1000 << 765 << u"2024-05-01T17:15:00.000+12:45"_s;
        QTest::newRow("milliseconds") << (kMay1At0430Z + 7) * 1000 << 480 << u"2024-05-01T12:30:00.007+08:00"_s;
        // 123 µs is not a whole millisecond, so six digits are written: .000123.
        QTest::newRow("microseconds") << kMay1At0430Z * 1000 + 123 << 480 << u"2024-05-01T12:30:00.000123+08:00"_s;
        QTest::newRow("epoch") << qint64(0) << 0 << u"1970-01-01T00:00:00.000+00:00"_s;
        QTest::newRow("one microsecond before the epoch") << qint64(-1) << 0 << u"1969-12-31T23:59:59.999999+00:00"_s;
        // -1000 µs is a whole millisecond, so only three digits: .999.
        QTest::newRow("one millisecond before the epoch") << qint64(-1000) << 0 << u"1969-12-31T23:59:59.999+00:00"_s;
        // Years are zero-padded to four digits; longer years are written in full.
        QTest::newRow("year padded") << utcMs(987, 6, 5) * 1000 << 0 << u"0987-06-05T00:00:00.000+00:00"_s;
        QTest::newRow("year zero") << kYearZeroMs * 1000 << 0 << u"0000-01-01T00:00:00.000+00:00"_s;
        QTest::newRow("negative year") << (kYearZeroMs - 365LL * 86400000) * 1000 << 0
                                       << u"-0001-01-01T00:00:00.000+00:00"_s;
        QTest::newRow("five-digit year") << utcMs(12024, 1, 1) * 1000 << 0 << u"12024-01-01T00:00:00.000+00:00"_s;
    }
    void format() {
        QFETCH(qint64, utcMicros);
        QFETCH(int, offset);
        QFETCH(QString, iso);
        const OccurredAt t(utcMicros, offset);
        QCOMPARE(t.toIso8601String(), iso);
        QCOMPARE(t.toString(), iso);
        // What is written must read back to an equal value, offset included.
        QCOMPARE(OccurredAt::parse(iso), t);
    }

    void roundTrip_data() {
        QTest::addColumn<qint64>("utcMicros");
        QTest::addColumn<int>("offset");
        constexpr qint64 kMin = std::numeric_limits<qint64>::min();
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        QTest::newRow("whole milliseconds") << kMay1At0430Z * 1000 << 480;
        QTest::newRow("one microsecond") << qint64(1) << 0;
        QTest::newRow("micros before 1970") << qint64(-123456789) << -330;
        QTest::newRow("micros at +14:00") << kMay1At0430Z * 1000 + 999999 << 840;
        QTest::newRow("micros at -12:00") << kMay1At0430Z * 1000 + 1 << -720;
        QTest::newRow("odd offset") << kMay1At0430Z * 1000 + 42 << -1;
        // The qint64 extremes at offset 0 must write and read back; the rows near them keep a day
        // of room so the shifted wall clock stays inside qint64.
        QTest::newRow("smallest instant") << kMin << 0;
        QTest::newRow("largest instant") << kMax << 0;
        QTest::newRow("near the smallest, east") << kMin + 86400LL * 1000000 << 480;
        QTest::newRow("near the largest, west") << kMax - 86400LL * 1000000 << -480;
    }
    void roundTrip() {
        QFETCH(qint64, utcMicros);
        QFETCH(int, offset);
        const OccurredAt t(utcMicros, offset);
        const OccurredAt back = OccurredAt::parse(t.toIso8601String());
        QCOMPARE(back.utcMicros(), utcMicros);
        QCOMPARE(back.offsetMinutes(), offset);
        // Writing the value read back must give the same text.
        QCOMPARE(back.toIso8601String(), t.toIso8601String());
    }

    void offsetString_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");
        QTest::newRow("480") << 480 << u"+08:00"_s;
        QTest::newRow("-330") << -330 << u"-05:30"_s;
        QTest::newRow("0") << 0 << u"+00:00"_s;
        QTest::newRow("765") << 765 << u"+12:45"_s;
        QTest::newRow("-1") << -1 << u"-00:01"_s;
        QTest::newRow("-720") << -720 << u"-12:00"_s;
        QTest::newRow("840") << 840 << u"+14:00"_s;
        // The int minimum is written without overflow: 35791394 hours and 8 minutes.
        QTest::newRow("int min") << std::numeric_limits<int>::min() << u"-35791394:08"_s;
    }
    void offsetString() {
        QFETCH(int, offset);
        QFETCH(QString, text);
        QCOMPARE(OccurredAt(0, offset).offsetString(), text);
        // The member and the static formatter must agree for every offset.
        QCOMPARE(OccurredAt::formatOffset(offset), text);
    }

    // Each row puts an instant just either side of local midnight: 16:30Z on 30 April at +08:00 is
    // 00:30 on 1 May.
    void localDate_data() {
        QTest::addColumn<qint64>("utcMillis");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QTime>("time");
        QTest::newRow("+08 just after midnight")
            << utcMs(2024, 4, 30, 16, 30) << 480 << u"2024-05-01"_s << QTime(0, 30);
        QTest::newRow("+08 at midnight") << utcMs(2024, 4, 30, 16) << 480 << u"2024-05-01"_s << QTime(0, 0);
        QTest::newRow("+08 just before midnight")
            << utcMs(2024, 4, 30, 15, 59, 59, 999) << 480 << u"2024-04-30"_s << QTime(23, 59, 59, 999);
        QTest::newRow("UTC at midnight") << utcMs(2024, 5, 1) << 0 << u"2024-05-01"_s << QTime(0, 0);
        QTest::newRow("UTC before midnight")
            << utcMs(2024, 4, 30, 23, 59, 59, 999) << 0 << u"2024-04-30"_s << QTime(23, 59, 59, 999);
        QTest::newRow("-05 previous day") << utcMs(2024, 5, 1, 3) << -300 << u"2024-04-30"_s << QTime(22, 0);
        QTest::newRow("-05 same day") << utcMs(2024, 5, 1, 5) << -300 << u"2024-05-01"_s << QTime(0, 0);
        QTest::newRow("+05:30 after midnight") << utcMs(2024, 4, 30, 18, 30) << 330 << u"2024-05-01"_s << QTime(0, 0);
        QTest::newRow("+05:30 before midnight")
            << utcMs(2024, 4, 30, 18, 29, 59) << 330 << u"2024-04-30"_s << QTime(23, 59, 59);
        QTest::newRow("+14 into the new year") << utcMs(2024, 12, 31, 10) << 840 << u"2025-01-01"_s << QTime(0, 0);
        // 11:00Z on 1 March 2024 at -12:00 is 23:00 on the leap day.
        QTest::newRow("-12 back to a leap day") << utcMs(2024, 3, 1, 11) << -720 << u"2024-02-29"_s << QTime(23, 0);
        QTest::newRow("+08 across the epoch") << utcMs(1969, 12, 31, 20) << 480 << u"1970-01-01"_s << QTime(4, 0);
        // The epoch at -08:00 is 16:00 on the last day of 1969.
        QTest::newRow("-08 before the epoch") << qint64(0) << -480 << u"1969-12-31"_s << QTime(16, 0);
    }
    void localDate() {
        QFETCH(qint64, utcMillis);
        QFETCH(int, offset);
        QFETCH(QString, date);
        QFETCH(QTime, time);
        const OccurredAt t = OccurredAt::fromMillis(utcMillis, offset);
        QCOMPARE(t.localDate(), date);
        // wall() reads as the local clock at the event whatever the running system's zone is.
        const QDateTime wall = t.wall();
        QCOMPARE(wall.timeSpec(), Qt::UTC);
        QCOMPARE(wall.date().toString(Qt::ISODate), date);
        QCOMPARE(wall.time(), time);
        QCOMPARE(t.utc().toMSecsSinceEpoch(), utcMillis);
        QCOMPARE(t.utc().timeSpec(), Qt::UTC);
    }

    // The instant comes from the QDateTime and the offset from the process zone at that instant,
    // so even a UTC date-time gets +08:00.
    void fromLocal_data() {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<qint64>("utcMillis");
        QTest::addColumn<int>("offset");
        QTest::newRow("Shanghai today") << QDateTime(QDate(2024, 5, 1), QTime(12, 30)) << kMay1At0430Z << 480;
        QTest::newRow("local midnight") << QDateTime(QDate(2024, 5, 1), QTime(0, 0)) << utcMs(2024, 4, 30, 16) << 480;
        // China kept summer time from 1986 to 1991: the offset is the zone's at that instant.
        QTest::newRow("summer time 1988") << QDateTime(QDate(1988, 7, 1), QTime(12, 0)) << utcMs(1988, 7, 1, 3) << 540;
        QTest::newRow("a UTC date-time") << QDateTime(QDate(2024, 5, 1), QTime(4, 30), QTimeZone::utc()) << kMay1At0430Z
                                         << 480;
    }
    void fromLocal() {
        QFETCH(QDateTime, local);
        QFETCH(qint64, utcMillis);
        QFETCH(int, offset);
        const OccurredAt t = OccurredAt::fromLocal(local);
        QCOMPARE(t.millis(), utcMillis);
        QCOMPARE(t.offsetMinutes(), offset);
    }

    void fromDateTimeConvertsToUtc() {
        const QDateTime tokyo(QDate(2024, 5, 1), QTime(13, 30), QTimeZone("Asia/Tokyo"));
        // The QDateTime fixes the instant whatever its zone: 13:30 in Tokyo is 04:30Z. The written
        // text uses the offset argument.
        const OccurredAt t(tokyo, 540);
        QCOMPARE(t.millis(), kMay1At0430Z);
        QCOMPARE(t.toIso8601String(), u"2024-05-01T13:30:00.000+09:00"_s);
    }

    // An invalid QDateTime, and millisecond counts whose microsecond value would overflow, throw
    // ArgumentError; qint64 max / 1000 is the largest millisecond count that still fits.
    void invalidInstantsRefused() {
        QVERIFY_THROWS_EXCEPTION(ArgumentError, OccurredAt(QDateTime(), 0));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, OccurredAt::fromMillis(std::numeric_limits<qint64>::max(), 0));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, OccurredAt::fromMillis(std::numeric_limits<qint64>::min(), 0));
        const qint64 largestMillis = std::numeric_limits<qint64>::max() / 1000;
        QCOMPARE(OccurredAt::fromMillis(largestMillis, 0).millis(), largestMillis);
    }

    // millis() floors: -1 µs is -1 ms, -1001 µs is -2 ms, and the minimum, -9223372036854775.808
    // ms, floors to -9223372036854776.
    void millisFloor_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<qint64>("millis");
        QTest::newRow("999") << qint64(999) << qint64(0);
        QTest::newRow("-1") << qint64(-1) << qint64(-1);
        QTest::newRow("-1000") << qint64(-1000) << qint64(-1);
        QTest::newRow("-1001") << qint64(-1001) << qint64(-2);
        QTest::newRow("min") << std::numeric_limits<qint64>::min() << qint64(-9223372036854776);
    }
    void millisFloor() {
        QFETCH(qint64, micros);
        QFETCH(qint64, millis);
        QCOMPARE(OccurredAt(micros, 0).millis(), millis);
    }

    // compareTo orders by instant alone, while equality also needs the same offset: utc and cst
    // compare as 0 yet differ. The parsed +08:00 text equals cst, so the set holds 2.
    void compareAndEquality() {
        const OccurredAt utc = OccurredAt::fromMillis(kMay1At0430Z, 0);
        const OccurredAt cst = OccurredAt::fromMillis(kMay1At0430Z, 480);
        QCOMPARE(utc.compareTo(cst), 0);
        QVERIFY(!(utc == cst));
        QVERIFY(utc == OccurredAt::parse(u"2024-05-01T04:30:00Z"_s));
        // One millisecond earlier is earlier whatever the offset.
        QCOMPARE(OccurredAt::fromMillis(kMay1At0430Z - 1, 840).compareTo(cst), -1);
        QCOMPARE(OccurredAt(kMay1At0430Z * 1000 + 1, -720).compareTo(cst), 1);
        const QSet<OccurredAt> set{utc, cst, OccurredAt::parse(u"2024-05-01T12:30:00+08:00"_s)};
        QCOMPARE(set.size(), 2);
    }

    void isoUtcMillisForm_data() {
        QTest::addColumn<qint64>("millis");
        QTest::addColumn<QString>("text");
        QTest::newRow("example") << kMay1At0430Z << u"2024-05-01T04:30:00.000Z"_s;
        QTest::newRow("fraction") << kMay1At0430Z + 5 << u"2024-05-01T04:30:00.005Z"_s;
        QTest::newRow("before epoch") << qint64(-1) << u"1969-12-31T23:59:59.999Z"_s;
        QTest::newRow("epoch") << qint64(0) << u"1970-01-01T00:00:00.000Z"_s;
    }
    // isoUtcMillis writes UTC with three digits and Z; parseIsoMillis reads that text back to the
    // same count.
    void isoUtcMillisForm() {
        QFETCH(qint64, millis);
        QFETCH(QString, text);
        QCOMPARE(isoUtcMillis(millis), text);
        QCOMPARE(parseIsoMillis(text), millis);
    }

    void isoUtcMillisExtremes() {
        // Every qint64 writes without overflow, even beyond what OccurredAt holds.
        const QString low = isoUtcMillis(std::numeric_limits<qint64>::min());
        const QString high = isoUtcMillis(std::numeric_limits<qint64>::max());
        QVERIFY2(low.startsWith(u'-') && low.endsWith(u'Z'), qPrintable(low));
        // qint64 max milliseconds ends in 807, hence ".807Z".
        QVERIFY2(high.endsWith(u".807Z"), qPrintable(high));
    }

    void parseIsoMillisNeedsOffset() {
        QCOMPARE(parseIsoMillis(u"2024-05-01T12:30:00+08:00"_s), kMay1At0430Z);
        // Any offset is accepted, and sub-millisecond digits are dropped: .000999 is still the
        // whole millisecond.
        QCOMPARE(parseIsoMillis(u"2024-05-01T04:30:00.000999Z"_s), kMay1At0430Z);
        // There is no fallback here, so a text without an offset is refused.
        QVERIFY_THROWS_EXCEPTION(FormatError, parseIsoMillis(u"2024-05-01T04:30:00"_s));
    }
    // The quick reader of the usual forms against the general one, text by text: same instant and offset, or the
    // quick reader steps aside and the general one words the error.
    void quickReaderAgrees_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasFallback");
        QTest::addColumn<bool>("quick"); // the quick reader is expected to take the text
        // quick says whether parseCommon is expected to take the text; a row with a fallback runs
        // under three different fallbacks.
        const auto row = [](const char* name, const QString& text, bool quick, bool fallback = false) {
            QTest::newRow(name) << text << fallback << quick;
        };
        // These rows expect the quick reader to take the extended form with seconds, a four-digit
        // unsigned year, ASCII digits, a T or a single blank, an optional fraction, and Z or
        // ±hh:mm / ±hhmm after at most one blank. Other forms are expected to go to the general
        // reader.
        row("stored form", u"2024-01-01T08:25:00.000+08:00"_s, true);
        row("stored micros", u"2024-01-01T08:25:00.000123+08:00"_s, true);
        row("UTC millis", u"2024-05-01T04:30:00.000Z"_s, true);
        row("no fraction Z", u"2024-05-01T04:30:00Z"_s, true);
        row("no fraction offset", u"2024-05-01T12:30:00+08:00"_s, true);
        row("bill form with fallback", u"2024-05-01T12:30:00"_s, true, true);
        row("bill form without fallback", u"2024-05-01T12:30:00"_s, false);
        row("blank separator", u"2024-05-01 12:30:00+08:00"_s, true);
        row("blank separator with fallback", u"2024-05-01 12:30:00"_s, true, true);
        row("blank before offset", u"2024-05-01T12:30:00 +08:00"_s, true);
        row("blank before Z", u"2024-05-01T12:30:00.5 Z"_s, true);
        row("two blanks before offset", u"2024-05-01T12:30:00  +08:00"_s, false);
        row("offset without colon", u"2024-05-01T12:30:00-0530"_s, true);
        row("+05:45", u"2024-05-01T12:30:00+05:45"_s, true);
        row("+14:00", u"2024-05-01T01:00:00+14:00"_s, true);
        row("-14:00", u"2024-05-01T23:00:00-14:00"_s, true);
        row("-00:00", u"2024-05-01T12:30:00-00:00"_s, true);
        // +23:59 is taken, while +24:00 and minute 60 are left to the general reader, which
        // refuses them.
        row("+23:59", u"2024-05-01T12:30:00+23:59"_s, true);
        row("offset hours 24", u"2024-05-01T12:30:00+24:00"_s, false);
        row("offset minutes 60", u"2024-05-01T12:30:00+08:60"_s, false);
        row("hours-only offset", u"2024-05-01T12:30:00+08"_s, false);
        row("hours-only offset with fallback", u"2024-05-01T12:30:00+08"_s, false, true);
        row("offset colon misplaced", u"2024-05-01T12:30:00+0:800"_s, false);
        row("three-digit offset", u"2024-05-01T12:30:00+080"_s, false, true);
        row("last instant of a day", u"2024-12-31T23:59:59.999999Z"_s, true);
        row("last instant at -14:00", u"2024-12-31T23:59:59.999999-14:00"_s, true);
        row("first instant of a day", u"2025-01-01T00:00:00.000000+14:00"_s, true);
        row("comma fraction", u"2024-05-01T12:30:00,25Z"_s, true);
        row("one fraction digit", u"2024-05-01T12:30:00.1Z"_s, true);
        row("seven fraction digits", u"2024-05-01T12:30:00.1234567Z"_s, true);
        // Twelve fraction digits are still taken; the digits past the sixth are dropped.
        row("twelve fraction digits", u"2024-05-01T12:30:00.999999999999+08:00"_s, true);
        row("empty fraction", u"2024-05-01T12:30:00.Z"_s, false);
        row("empty fraction with fallback", u"2024-05-01T12:30:00."_s, false, true);
        row("fraction with a letter", u"2024-05-01T12:30:00.12a4Z"_s, false);
        row("leap day", u"2024-02-29T12:00:00+08:00"_s, true);
        row("2000 is leap", u"2000-02-29T00:00:00Z"_s, true);
        row("29 February of a common year", u"2023-02-29T00:00:00Z"_s, false);
        row("1900 is not leap", u"1900-02-29T00:00:00Z"_s, false);
        row("31 April", u"2024-04-31T00:00:00Z"_s, false);
        row("31 December", u"2024-12-31T00:00:00Z"_s, true);
        row("month 0", u"2024-00-10T00:00:00Z"_s, false);
        row("month 13", u"2024-13-01T00:00:00Z"_s, false);
        row("day 0", u"2024-05-00T00:00:00Z"_s, false);
        row("hour 24", u"2024-05-01T24:00:00Z"_s, false);
        row("minute 60", u"2024-05-01T12:60:00Z"_s, false);
        row("second 60", u"2024-05-01T12:30:60Z"_s, false);
        row("before 1970", u"1969-12-31T23:59:59.999999Z"_s, true);
        row("1900", u"1900-03-01T00:00:00-05:00"_s, true);
        row("year one", u"0001-01-01T00:00:00Z"_s, true);
        row("year zero", u"0000-01-01T00:00:00Z"_s, true);
        // Year zero is a leap year, so 29 February exists.
        row("year zero is leap", u"0000-02-29T00:00:00+14:00"_s, true);
        row("year 9999", u"9999-12-31T23:59:59.999999-14:00"_s, true);
        // Negative, signed and five-or-more-digit years are left to the general reader.
        row("negative year", u"-0001-01-01T00:00:00Z"_s, false);
        row("signed year", u"+2024-05-01T12:30:00Z"_s, false);
        row("five-digit year", u"12024-01-01T00:00:00Z"_s, false);
        row("six-digit year out of range", u"999999-12-31T00:00:00Z"_s, false);
        row("lower-case t", u"2024-05-01t12:30:00Z"_s, false);
        row("lower-case z", u"2024-05-01T12:30:00z"_s, false);
        row("lower-case z with fallback", u"2024-05-01T12:30:00z"_s, false, true);
        row("leading blank", u" 2024-05-01T12:30:00+08:00"_s, false);
        row("trailing blank", u"2024-05-01T12:30:00+08:00 "_s, false);
        row("trailing blank with fallback", u"2024-05-01T12:30:00 "_s, false, true);
        row("ideographic blanks", u"\u30002024-05-01T12:30:00Z\u3000"_s, false);
        row("minutes only", u"2024-05-01T12:30+08:00"_s, false);
        row("date alone", u"2024-05-01"_s, false, true);
        row("basic form", u"20240501T123000+0800"_s, false);
        row("slashes", u"2024/05/01T12:30:00Z"_s, false);
        row("one-digit month", u"2024-5-01T12:30:00Z"_s, false);
        row("full-width digits", u"２０２４-05-01T12:30:00Z"_s, false);
        row("full-width digit in the time", u"2024-05-01T1２:30:00Z"_s, false);
        row("Arabic-Indic digit", u"2024-05-01T12:30:0\u0660Z"_s, false);
        row("letter in the year", u"2O24-05-01T12:30:00Z"_s, false);
        row("sign where a digit goes", u"2024-05-01T12:30:-1Z"_s, false);
        row("text after the offset", u"2024-05-01T12:30:00+08:00x"_s, false);
        row("two offsets", u"2024-05-01T12:30:00Z+08:00"_s, false);
        row("empty", QString(), false, true);
        row("words", u"yesterday at noon, roughly"_s, false, true);
    }
    void quickReaderAgrees() {
        QFETCH(QString, text);
        QFETCH(bool, hasFallback);
        QFETCH(bool, quick);
        // Fallbacks 480, -345 and 0 for a row that has one; otherwise a single run with none.
        for (const std::optional<int> fallback :
             hasFallback ? QList<std::optional<int>>{480, -345, 0} : QList<std::optional<int>>{std::nullopt}) {
            bool tookIt = false;
            const QString failure = compareReaders(text, fallback, tookIt);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            // The quick reader must have taken the text exactly when the row expects it.
            QCOMPARE(tookIt, quick);
        }
    }

    // Every combination of usual and unusual fields: the readers never disagree, and the quick one takes most.
    void quickReaderAgreesOnEveryCombination() {
        // Invalid dates such as 2023-02-29, 2024-04-31 and 2024-13-01 and the malformed
        // "2024-1-011" are mixed in. The lists give 15 × 4 × 9 × 9 × 16 = 77760 texts, each tried
        // with 3 fallbacks: 233280 comparisons.
        const QStringList dates{u"0000-02-29"_s, u"0001-01-01"_s, u"1899-12-31"_s, u"1900-02-28"_s, u"1900-02-29"_s,
                                u"1969-12-31"_s, u"1970-01-01"_s, u"2000-02-29"_s, u"2023-02-29"_s, u"2024-02-29"_s,
                                u"2024-04-30"_s, u"2024-04-31"_s, u"2024-13-01"_s, u"9999-12-31"_s, u"2024-1-011"_s};
        const QStringList separators{u"T"_s, u" "_s, u"t"_s, u"_"_s};
        const QStringList times{u"00:00:00"_s, u"08:25:00"_s, u"23:59:59"_s, u"24:00:00"_s, u"12:60:00"_s,
                                u"12:30:60"_s, u"12:30"_s,    u"1:30:00"_s,  u"12:30:0x"_s};
        const QStringList fractions{QString(),    u".000"_s,        u".5"_s, u",25"_s, u".123456"_s,
                                    u".999999"_s, u".1234567890"_s, u"."_s,  u".x"_s};
        const QStringList offsets{QString(),    u"Z"_s,        u"z"_s,      u" Z"_s,     u"+08:00"_s, u"+0800"_s,
                                  u" +08:00"_s, u"  +08:00"_s, u"-05:45"_s, u"+14:00"_s, u"-14:00"_s, u"+24:00"_s,
                                  u"+08:60"_s,  u"+08"_s,      u"-0:800"_s, u" "_s};
        const QList<std::optional<int>> fallbacks{std::nullopt, 480, -330};
        int quick = 0;
        int total = 0;
        for (const QString& date : dates) {
            for (const QString& separator : separators) {
                for (const QString& time : times) {
                    for (const QString& fraction : fractions) {
                        for (const QString& offset : offsets) {
                            const QString text = date + separator + time + fraction + offset;
                            for (const std::optional<int> fallback : fallbacks) {
                                bool tookIt = false;
                                const QString failure = compareReaders(text, fallback, tookIt);
                                QVERIFY2(failure.isEmpty(), qPrintable(failure));
                                quick += tookIt ? 1 : 0;
                                ++total;
                            }
                        }
                    }
                }
            }
        }
        // The usual forms do reach the quick reader.
        QVERIFY2(quick > total / 25, qPrintable(u"%1 of %2"_s.arg(quick).arg(total)));
    }

    // Written text against one built field by field from QDateTime, over instants spread across the whole range,
    // before 1970 and before year 0 included; the text reads back to the same instant through both readers.
    void formatAgreesWithFieldByField() {
        constexpr qint64 kMicrosPerDay = 86400LL * 1000000;
        // Far enough inside the range that moving by an offset cannot overflow.
        constexpr qint64 kLimit = std::numeric_limits<qint64>::max() - 2 * kMicrosPerDay;
        QList<qint64> instants{0,
                               1,
                               -1,
                               999,
                               -999,
                               1000,
                               -1000,
                               -1001,
                               kMicrosPerDay - 1,
                               -kMicrosPerDay,
                               -kMicrosPerDay - 1,
                               kMay1At0430Z * 1000,
                               kYearZeroMs * 1000,
                               kYearZeroMs * 1000 - 1,
                               utcMs(2024, 2, 29, 23, 59, 59, 999) * 1000 + 999,
                               utcMs(1900, 3, 1) * 1000 - 1,
                               utcMs(9999, 12, 31, 23, 59, 59, 999) * 1000 + 999,
                               utcMs(10000, 1, 1) * 1000,
                               kLimit,
                               -kLimit};
        // A fixed seed gives the same instants on every run.
        std::mt19937_64 random(20240501);
        std::uniform_int_distribution<qint64> anywhere(-kLimit, kLimit);
        std::uniform_int_distribution<qint64> nearNow(-100LL * 365 * kMicrosPerDay, 100LL * 365 * kMicrosPerDay);
        // Each round adds one instant from anywhere in the range, one within about a century of
        // 1970, and one of those truncated to whole milliseconds so that the three-digit form is
        // covered.
        for (int i = 0; i < 3000; ++i) {
            instants << anywhere(random) << nearNow(random) << nearNow(random) / 1000 * 1000;
        }
        // Odd minute offsets such as 1, 59 and -61 check that the minutes field is written
        // exactly.
        const QList<int> offsets{0, 480, -480, 330, -330, 345, 765, 840, -840, 1, -1, 59, -61};
        for (const qint64 micros : std::as_const(instants)) {
            for (const int offset : offsets) {
                const OccurredAt t(micros, offset);
                // Six fraction digits exactly when the instant is not a whole millisecond; -1001 %
                // 1000 is -1, so it counts as not whole.
                const bool microDigits = micros % 1000 != 0;
                const ReferenceWall wall = referenceWall(micros, offset, microDigits);
                const QString expected = wall.date + u'T' + wall.time + referenceOffset(offset);
                const QString iso = t.toIso8601String();
                QCOMPARE(iso, expected);
                QCOMPARE(t.localDate(), wall.date);
                QCOMPARE(t.offsetString(), referenceOffset(offset));
                // back holds the instant itself; both readers must return it from the written
                // text.
                const ReadResult back(t);
                QCOMPARE(describe(readWith(&OccurredAtDetail::parseGeneral, iso, std::nullopt)), describe(back));
                QCOMPARE(describe(readWith(&OccurredAt::parse, iso, std::nullopt)), describe(back));
            }
            // isoUtcMillis is checked on the floored millisecond, written at offset 0.
            const qint64 millis = floorDivision(micros, 1000);
            const ReferenceWall utcWall = referenceWall(millis * 1000, 0, false);
            QCOMPARE(isoUtcMillis(millis), utcWall.date + u'T' + utcWall.time + u'Z');
        }
    }

    // Every minute within ±100 hours, plus the int extremes, is compared with the field-by-field
    // text.
    void formatOffsetAgreesWithFieldByField() {
        QList<int> offsets{std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                           std::numeric_limits<int>::min() + 1};
        for (int m = -100 * 60; m <= 100 * 60; ++m) {
            offsets << m;
        }
        for (const int offset : std::as_const(offsets)) {
            QCOMPARE(OccurredAt::formatOffset(offset), referenceOffset(offset));
        }
    }
};

// Supplies main without a GUI application; the .moc include builds the meta-object code for the
// class declared in this file.
QTEST_GUILESS_MAIN(TestOccurredAt)
#include "tst_occurred_at.moc"
