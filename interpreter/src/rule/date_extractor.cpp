/*
 * Reads dates, times and day ranges from Chinese bookkeeping sentences. Patterns holds every
 * regex, compiled once behind patterns(). explicitDate tries its date rules in a fixed order and
 * stops at the first that matches. extractDateTime adds a period-of-day word or clock time to that
 * date and returns a wall-clock QDateTime tagged as UTC, which toOccurredAt then turns into
 * microseconds plus an offset. extractRange maps question wording to an inclusive yyyy-MM-dd
 * range, and previousPeriod shifts such a range back. Month arithmetic passes out-of-range months
 * and day 0 to normalizedDate; lastOfMonth, for example, asks for day 0 of the following month.
 */
#include "interpreter/rule/date_extractor.h"

#include "common/dates.h"
#include "common/errors.h"
#include "common/regex.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The number classes admit up to three digits or Chinese numerals; readNum later decides whether
// the capture is a readable number.
struct Patterns {
    // Month and day with an optional year: 「2025年3月5日」, 「3月5号」.
    QRegularExpression md = ecmaRegex(
        u"(?:(\\d{4})\\s*年\\s*)?([一二三四五六七八九十\\d]{1,3})\\s*月\\s*([一二三四五六七八九十\\d]{1,3})\\s*[日号]"_s);
    // A day of last or this month: 「上个月5号」.
    QRegularExpression lastMonthDay =
        ecmaRegex(u"(上个?月|这个?月|本月)\\s*([一二三四五六七八九十\\d]{1,3})\\s*[日号]"_s);
    QRegularExpression relDay = ecmaRegex(u"大前天|前天|昨天|昨日|今天|今日|明天|后天|刚才|刚刚|现在|方才"_s);
    QRegularExpression daysAgo = ecmaRegex(u"([一二两三四五六七八九十\\d]{1,3})\\s*天前"_s);
    QRegularExpression week = ecmaRegex(u"(上上|上|这|本|下)?(周|星期|礼拜)([一二三四五六日天])"_s);
    // A day of the month alone, not the day of 「3月5号」 nor the line of 「4号线」.
    QRegularExpression dayOnly = ecmaRegex(u"(?<![\\d月])([一二三四五六七八九十\\d]{1,3})号(?!线)"_s);
    QRegularExpression period = ecmaRegex(
        u"今早|今晚|昨晚|前晚|凌晨|早上|早晨|清晨|上午|中午|午饭|午餐|下午|傍晚|晚上|晚饭|晚餐|夜里|深夜|半夜"_s);
    // The separator accepts 点 and both the ASCII and the full-width colon. The minute part is
    // optional and may be 半 or up to two digits with an optional 分.
    QRegularExpression clock = ecmaRegex(u"([一二三四五六七八九十\\d]{1,2})\\s*[点:：]\\s*(半|[0-5]?\\d分?)?"_s);

    // Periods a question is about, tried in this order. One named day first: 「上周三」, 「前天」 (a 周一 that begins
    // 一共 or 一起 names no day).
    QRegularExpression rangeOneDay =
        ecmaRegex(u"大前天|前天|(上上|上|这|本)?(周|星期|礼拜)[一二三四五六日天](?!共|起|直|样|些)"_s);
    QRegularExpression rangeToday = ecmaRegex(u"今天|今日"_s);
    QRegularExpression rangeYesterday = ecmaRegex(u"昨天"_s);
    QRegularExpression rangeLastMonth = ecmaRegex(u"上个?月|上月"_s);
    QRegularExpression rangeThisMonth = ecmaRegex(u"这个?月|本月|当月"_s);
    QRegularExpression rangeLastWeek = ecmaRegex(u"上周|上星期|上礼拜"_s);
    QRegularExpression rangeThisWeek = ecmaRegex(u"这周|本周|这星期|这礼拜"_s);
    // The count may be a digit string or a numeral such as 三. extractRange falls back to 3 months
    // or 7 days when readNum cannot read it.
    QRegularExpression rangeRecentMonths = ecmaRegex(u"(最近|近|过去)([一二两三四五六七八九十\\d]{1,2})个?月"_s);
    QRegularExpression rangeRecentDays = ecmaRegex(u"(最近|近|过去)([一二两三四五六七八九十\\d]{1,3})天"_s);
    QRegularExpression rangeLastYear = ecmaRegex(u"去年"_s);
    QRegularExpression rangeThisYear = ecmaRegex(u"今年"_s);
    // A year alone: 「2024年」, not the year of 「2024年3月」.
    QRegularExpression rangeYear = ecmaRegex(u"(\\d{4})\\s*年(?!\\s*[\\d一二三四五六七八九十]{1,2}\\s*月)"_s);
    // A month not followed by a day: 「5月份」, 「2月」.
    QRegularExpression rangeMonth =
        ecmaRegex(u"([一二三四五六七八九十\\d]{1,2})\\s*月份?(?!\\s*[\\d一二三四五六七八九十]+\\s*[日号])"_s);
};

// A function-local static, so the regexes are built once, on first use, and C++ guarantees that
// initialisation is thread-safe.
const Patterns& patterns() {
    static const Patterns p;
    return p;
}

// Default hour of each period-of-day word.
int periodHour(const QString& word) {
    // Every word the period pattern can match has an entry here, so the default of 12 applies only
    // to other callers.
    static const QHash<QString, int> hours = {
        {u"凌晨"_s, 2},  {u"早上"_s, 8},  {u"早晨"_s, 8},  {u"清晨"_s, 7},  {u"上午"_s, 10},
        {u"中午"_s, 12}, {u"午饭"_s, 12}, {u"午餐"_s, 12}, {u"下午"_s, 15}, {u"傍晚"_s, 18},
        {u"晚上"_s, 19}, {u"晚饭"_s, 19}, {u"晚餐"_s, 19}, {u"夜里"_s, 22}, {u"深夜"_s, 23},
        {u"半夜"_s, 0},  {u"今早"_s, 8},  {u"今晚"_s, 19}, {u"昨晚"_s, 19}, {u"前晚"_s, 19},
    };
    return hours.value(word, 12);
}

// Small-number words: 一 1 ... 九 9, 两 2, 十 10; -1 for any other character.
int smallNumber(QChar c) {
    switch (c.unicode()) {
    case u'一':
        return 1;
    case u'二':
    case u'两':
        return 2;
    case u'三':
        return 3;
    case u'四':
        return 4;
    case u'五':
        return 5;
    case u'六':
        return 6;
    case u'七':
        return 7;
    case u'八':
        return 8;
    case u'九':
        return 9;
    case u'十':
        return 10;
    default:
        return -1;
    }
}

// Inside the 十 forms a character that is no small-number word counts as 0.
int smallNumberOrZero(QChar c) {
    return std::max(smallNumber(c), 0);
}

// A one- to three-character number: 「15」, 「十」, 「十五」, 「二十」, 「二十五」, 「三」; nullopt otherwise.
std::optional<int> readNum(QStringView t) {
    if (t.isEmpty()) {
        return std::nullopt;
    }
    bool allDigits = true;
    for (QChar c : t) {
        allDigits = allDigits && c.unicode() >= u'0' && c.unicode() <= u'9';
    }
    if (allDigits) {
        bool ok = false;
        const int v = t.toInt(&ok);
        return ok ? std::optional<int>(v) : std::nullopt;
    }
    if (t == u"十") {
        return 10;
    }
    if (t.size() == 2 && t[0] == u'十') {
        return 10 + smallNumberOrZero(t[1]);
    }
    if (t.size() == 2 && t[1] == u'十') {
        return smallNumberOrZero(t[0]) * 10;
    }
    if (t.size() == 3 && t[1] == u'十') {
        return smallNumberOrZero(t[0]) * 10 + smallNumberOrZero(t[2]);
    }
    if (t.size() == 1 && smallNumber(t[0]) >= 0) {
        return smallNumber(t[0]);
    }
    return std::nullopt;
}

// Monday is 1 and Sunday is 7, matching QDate::dayOfWeek. The week pattern passes only 一 to 六, 日
// and 天 here.
int weekdayNumber(QChar c) {
    switch (c.unicode()) {
    case u'一':
        return 1;
    case u'二':
        return 2;
    case u'三':
        return 3;
    case u'四':
        return 4;
    case u'五':
        return 5;
    case u'六':
        return 6;
    default: // 日, 天
        return 7;
    }
}

int relativeDayOffset(QStringView word) {
    if (word == u"大前天") {
        return -3;
    }
    if (word == u"前天") {
        return -2;
    }
    if (word == u"昨天" || word == u"昨日") {
        return -1;
    }
    if (word == u"明天") {
        return 1;
    }
    if (word == u"后天") {
        return 2;
    }
    return 0; // 今天, 今日, 刚才, 刚刚, 现在, 方才
}

// The date a text names, or nullopt when it names none or the first date rule that matches cannot be read.
std::optional<QDate> explicitDate(const QString& text, const QDate& today) {
    const Patterns& p = patterns();
    const int year = today.year();
    const int month = today.month();

    if (const QRegularExpressionMatch m = p.md.match(text); m.hasMatch()) {
        const bool hasYear = m.hasCaptured(1);
        const int y = hasYear ? m.capturedView(1).toInt() : year;
        const std::optional<int> mo = readNum(m.capturedView(2));
        const std::optional<int> d = readNum(m.capturedView(3));
        if (!mo || !d || *mo < 1 || *mo > 12 || *d < 1 || *d > 31) {
            return std::nullopt;
        }
        QDate date = normalizedDate(y, *mo, *d);
        // Without a year, a date later than today means last year. With today 1 March, 「3月5号」
        // gives 5 March of the previous year.
        if (!hasYear && date > today) {
            date = normalizedDate(y - 1, *mo, *d);
        }
        return date;
    }
    if (const QRegularExpressionMatch m = p.lastMonthDay.match(text); m.hasMatch()) {
        const std::optional<int> d = readNum(m.capturedView(2));
        if (!d) {
            return std::nullopt;
        }
        // 上个月 gives month - 1, which is 0 in January. Unlike the other rules, this one has no
        // check against future dates.
        const int mo = m.capturedView(1).startsWith(u'上') ? month - 1 : month;
        return normalizedDate(year, mo, *d);
    }
    if (const QRegularExpressionMatch m = p.daysAgo.match(text); m.hasMatch()) {
        const std::optional<int> n = readNum(m.capturedView(1));
        if (!n) {
            return std::nullopt;
        }
        return today.addDays(-*n);
    }
    if (const QRegularExpressionMatch m = p.relDay.match(text); m.hasMatch()) {
        return today.addDays(relativeDayOffset(m.capturedView(0)));
    }
    // Steps back to this week's Monday, then forward to the named weekday. On a Wednesday (3), 周五
    // gives -2+4 = +2 days; with no prefix that date is in the future, so 7 days are taken off.
    // 这周五 keeps the coming Friday.
    if (const QRegularExpressionMatch m = p.week.match(text); m.hasMatch()) {
        const int weekday = weekdayNumber(m.capturedView(3).front());
        QDate date = today.addDays(-(today.dayOfWeek() - 1) + (weekday - 1));
        const QStringView prefix = m.capturedView(1);
        if (prefix == u"上") {
            date = date.addDays(-7);
        } else if (prefix == u"上上") {
            date = date.addDays(-14);
        } else if (prefix == u"下") {
            date = date.addDays(7);
        } else if (prefix.isEmpty() && date > today) {
            date = date.addDays(-7); // a bare 周五 is the latest Friday not in the future
        }
        return date;
    }
    if (const QRegularExpressionMatch m = p.dayOnly.match(text); m.hasMatch()) {
        const std::optional<int> d = readNum(m.capturedView(1));
        if (!d || *d < 1 || *d > 31) {
            return std::nullopt;
        }
        QDate date = normalizedDate(year, month, *d);
        // On the 10th, 「15号」 would fall after today, so it means the 15th of the previous month.
        if (date > today) {
            date = normalizedDate(year, month - 1, *d);
        }
        return date;
    }
    return std::nullopt;
}

QDate firstOfMonth(int year, int month) {
    return normalizedDate(year, month, 1);
}
QDate lastOfMonth(int year, int month) {
    return normalizedDate(year, month + 1, 0);
}

DayRange rangeOf(const QDate& from, const QDate& to) {
    return DayRange{isoDate(from), isoDate(to)};
}

QDate readIsoDate(const QString& text) {
    const QDate d = QDate::fromString(text, u"yyyy-MM-dd"_s);
    if (!d.isValid()) {
        // previousPeriod relies on this throw for ranges it cannot read.
        throw FormatError(u"not a yyyy-MM-dd date: "_s + text);
    }
    return d;
}

} // namespace

DateHit extractDateTime(const QString& text, const QDateTime& wallNow) {
    const Patterns& p = patterns();
    const QDate today = wallNow.date();

    DateHit hit;
    QDate date = today;
    // A named date that is invalid is ignored: the date stays today, and dateExplicit stays false.
    if (const std::optional<QDate> named = explicitDate(text, today); named && named->isValid()) {
        date = *named;
        hit.dateExplicit = true;
    }

    const QRegularExpressionMatch period = p.period.match(text);
    const QString periodWord = period.hasMatch() ? period.captured(0) : QString();
    // When the text already named a date, 昨晚 and 前晚 do not shift it a second time.
    if (period.hasMatch() && !hit.dateExplicit) {
        if (periodWord == u"昨晚") {
            date = date.addDays(-1);
        } else if (periodWord == u"前晚") {
            date = date.addDays(-2);
        }
        // These four words fix the day, so they mark the date as explicit even when, like 今早 and
        // 今晚, they keep today.
        if (periodWord == u"昨晚" || periodWord == u"前晚" || periodWord == u"今早" || periodWord == u"今晚") {
            hit.dateExplicit = true;
        }
    }

    int hour = 12;
    int minute = 0;
    const QRegularExpressionMatch clock = p.clock.match(text);
    // A clock hour above 24 is ignored, and the period word or the current time decides instead.
    const std::optional<int> clockHour = clock.hasMatch() ? readNum(clock.capturedView(1)) : std::nullopt;
    if (clockHour && *clockHour <= 24) {
        hour = *clockHour;
        const QStringView minutes = clock.capturedView(2);
        if (minutes == u"半") {
            minute = 30;
        } else {
            bool ok = false;
            // 「05分」 becomes 5. An empty minute part fails toInt and gives 0.
            const int v = minutes.toString().remove(u'分').toInt(&ok);
            minute = ok ? v : 0;
        }
        // Any period word containing 晚 (今晚, 昨晚, 傍晚, 晚饭 ...) counts as afternoon, as do 下午 and 夜里.
        // 深夜 and 半夜 do not.
        const bool afternoon = periodWord.contains(u"下午") || periodWord.contains(u'晚') || periodWord == u"夜里";
        if (afternoon && hour < 12) {
            hour += 12; // 晚上8点 is 20:00
        }
        hit.timeExplicit = true;
    } else if (period.hasMatch()) {
        hour = periodHour(periodWord);
        hit.timeExplicit = true;
    } else if (date == today) {
        hour = wallNow.time().hour();
        minute = wallNow.time().minute();
    }

    // An hour of 24 runs into the next day.
    hit.time = QDateTime(date, QTime(0, 0), Qt::UTC).addSecs(qint64(hour) * 3600 + qint64(minute) * 60);
    return hit;
}

std::optional<DayRange> extractRange(const QString& text, const QDateTime& wallNow) {
    const Patterns& p = patterns();
    const QDate today = wallNow.date();
    const int year = today.year();
    const int month = today.month();

    // A single named day is read through extractDateTime. If that gives no explicit date, the
    // later rules are tried.
    if (const QRegularExpressionMatch m = p.rangeOneDay.match(text); m.hasMatch()) {
        const DateHit day = extractDateTime(m.captured(0), wallNow);
        if (day.dateExplicit) {
            return rangeOf(day.time.date(), day.time.date());
        }
    }
    if (p.rangeToday.match(text).hasMatch()) {
        return rangeOf(today, today);
    }
    if (p.rangeYesterday.match(text).hasMatch()) {
        return rangeOf(today.addDays(-1), today.addDays(-1));
    }
    if (p.rangeLastMonth.match(text).hasMatch()) {
        return rangeOf(firstOfMonth(year, month - 1), lastOfMonth(year, month - 1));
    }
    if (p.rangeThisMonth.match(text).hasMatch()) {
        return rangeOf(firstOfMonth(year, month), lastOfMonth(year, month));
    }
    if (p.rangeLastWeek.match(text).hasMatch()) {
        // The Monday of the previous week: on a Wednesday (3), the offset is -(3+6) = -9 days.
        const QDate monday = today.addDays(-(today.dayOfWeek() + 6));
        return rangeOf(monday, monday.addDays(6));
    }
    if (p.rangeThisWeek.match(text).hasMatch()) {
        // This week runs from Monday up to today, not to Sunday.
        return rangeOf(today.addDays(-(today.dayOfWeek() - 1)), today);
    }
    if (const QRegularExpressionMatch m = p.rangeRecentMonths.match(text); m.hasMatch()) {
        // 「最近三个月」 in May runs from 1 March to today: the current month counts as one of the three.
        const int n = readNum(m.capturedView(2)).value_or(3);
        return rangeOf(firstOfMonth(year, month - (n - 1)), today);
    }
    if (const QRegularExpressionMatch m = p.rangeRecentDays.match(text); m.hasMatch()) {
        // 「最近7天」 covers today and the 6 days before it.
        const int n = readNum(m.capturedView(2)).value_or(7);
        return rangeOf(today.addDays(-(n - 1)), today);
    }
    if (p.rangeLastYear.match(text).hasMatch()) {
        return DayRange{QString::number(year - 1) + u"-01-01"_s, QString::number(year - 1) + u"-12-31"_s};
    }
    if (p.rangeThisYear.match(text).hasMatch()) {
        return DayRange{QString::number(year) + u"-01-01"_s, isoDate(today)};
    }
    // The current year ends today; any other year ends on 31 December.
    if (const QRegularExpressionMatch m = p.rangeYear.match(text); m.hasMatch()) {
        const int y = m.capturedView(1).toInt();
        return DayRange{QString::number(y) + u"-01-01"_s,
                        y == year ? isoDate(today) : QString::number(y) + u"-12-31"_s};
    }
    if (const QRegularExpressionMatch m = p.rangeMonth.match(text); m.hasMatch()) {
        const std::optional<int> mo = readNum(m.capturedView(1));
        if (!mo || *mo < 1 || *mo > 12) {
            return std::nullopt;
        }
        // A month later than the current one means that month of last year.
        const int y = *mo > month ? year - 1 : year;
        return rangeOf(firstOfMonth(y, *mo), lastOfMonth(y, *mo));
    }
    return std::nullopt;
}

// A range covering a whole calendar month maps to the whole previous month. Any other range maps
// to the same number of days just before it: for 1 to 10 of a month, that is the 10 days ending
// the day before the 1st.
DayRange previousPeriod(const DayRange& range) {
    const QDate from = readIsoDate(range.from);
    const QDate to = readIsoDate(range.to);
    if (from.day() == 1 && to.year() == from.year() && to.month() == from.month() && to.day() == to.daysInMonth()) {
        return rangeOf(firstOfMonth(from.year(), from.month() - 1), lastOfMonth(from.year(), from.month() - 1));
    }
    const qint64 days = from.daysTo(to) + 1;
    return rangeOf(from.addDays(-days), from.addDays(-1));
}

// The wall-clock fields are read as if they were UTC, then the offset is subtracted. With an
// offset of 480, 08:00 wall time becomes 00:00 UTC.
OccurredAt toOccurredAt(const QDateTime& wallClock, int offsetMinutes) {
    const QDateTime asUtc(wallClock.date(), wallClock.time(), Qt::UTC);
    const qint64 micros = asUtc.toMSecsSinceEpoch() * 1000 - qint64(offsetMinutes) * 60 * 1000 * 1000;
    return OccurredAt(micros, offsetMinutes);
}

// Removes every match of the period pattern, not just the first.
QString stripPeriods(const QString& text) {
    QString out = text;
    out.remove(patterns().period);
    return out;
}

} // namespace tavrin
