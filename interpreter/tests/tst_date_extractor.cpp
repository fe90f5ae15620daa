/*
 * Data-driven Qt tests for the rule interpreter's date helpers: extractDateTime reads a date and
 * time of day out of a sentence relative to a given now, extractRange reads a reporting period,
 * previousPeriod gives the period before a range, toOccurredAt turns a wall-clock time and an
 * offset into a stored instant, and stripPeriods removes words for parts of the day. All
 * wall-clock times are built as UTC QDateTimes holding local clock fields, so no time zone
 * conversion happens inside the tests. Most rows use the fixed kNow; a few change now to cross a
 * month or year end.
 */
#include "interpreter/rule/date_extractor.h"

#include "common/errors.h"

#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// Wednesday 2025-03-12 14:37 on the wall clock.
QDateTime wall(int y, int mo, int d, int h = 0, int mi = 0) {
    // Uses Qt::UTC so the fields stay exactly as given; toOccurredAt applies the real offset
    // later.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

// The fixed now, a Wednesday, from which all weekday and week rows count.
const QDateTime kNow = wall(2025, 3, 12, 14, 37);

// Minute precision; seconds are checked separately in dateTime().
QString fmt(const QDateTime& t) {
    return t.toString(u"yyyy-MM-dd HH:mm"_s);
}

} // namespace

class TestDateExtractor : public QObject {
    Q_OBJECT
private slots:
    void dateTime_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("dateExplicit");
        QTest::addColumn<bool>("timeExplicit");

        // With no named date the day stays today, but a period word fixes the hour, here 12:00,
        // and marks the time explicit.
        QTest::newRow("period word only") << kNow << u"午饭30"_s << u"2025-03-12 12:00"_s << false << true;
        // When nothing is named the result is now itself with both flags false.
        QTest::newRow("nothing named") << kNow << u"打车20"_s << u"2025-03-12 14:37"_s << false << false;
        QTest::newRow("empty") << kNow << QString() << u"2025-03-12 14:37"_s << false << false;
        QTest::newRow("yesterday evening 8") << kNow << u"昨天晚上8点"_s << u"2025-03-11 20:00"_s << true << true;
        QTest::newRow("zuowan") << kNow << u"昨晚"_s << u"2025-03-11 19:00"_s << true << true;
        QTest::newRow("qianwan") << kNow << u"前晚吃饭"_s << u"2025-03-10 19:00"_s << true << true;
        QTest::newRow("jinzao") << kNow << u"今早"_s << u"2025-03-12 08:00"_s << true << true;
        QTest::newRow("jinwan") << kNow << u"今晚"_s << u"2025-03-12 19:00"_s << true << true;
        // A named day without a time of day gets 12:00 and only dateExplicit is set; an evening
        // word alone gives 19:00, a morning word 08:00.
        QTest::newRow("qiantian") << kNow << u"前天"_s << u"2025-03-10 12:00"_s << true << false;
        QTest::newRow("daqiantian") << kNow << u"大前天"_s << u"2025-03-09 12:00"_s << true << false;
        QTest::newRow("mingtian") << kNow << u"明天"_s << u"2025-03-13 12:00"_s << true << false;
        // This word names the moment itself: now is kept with its minutes, and the date counts as
        // explicit.
        QTest::newRow("gangcai is now") << kNow << u"刚才"_s << u"2025-03-12 14:37"_s << true << false;
        QTest::newRow("yesterday morning") << kNow << u"昨天早上"_s << u"2025-03-11 08:00"_s << true << true;
        // An explicit month and day override the day implied by the evening word, which still sets
        // 19:00.
        QTest::newRow("named day keeps zuowan's day")
            << kNow << u"3月5日昨晚"_s << u"2025-03-05 19:00"_s << true << true;

        // A month and day later than today are taken from last year: 15 March is after 12 March
        // 2025, so 2024.
        QTest::newRow("month day in future is last year")
            << kNow << u"3月15日"_s << u"2024-03-15 12:00"_s << true << false;
        QTest::newRow("month day past") << kNow << u"3月5号"_s << u"2025-03-05 12:00"_s << true << false;
        QTest::newRow("with year") << kNow << u"2025年3月15日"_s << u"2025-03-15 12:00"_s << true << false;
        // Chinese numerals are read too; December is after March, so it falls in 2024.
        QTest::newRow("chinese month day") << kNow << u"十二月二十五日"_s << u"2024-12-25 12:00"_s << true << false;
        QTest::newRow("ideographic space") << kNow << u"3月\u30005日"_s << u"2025-03-05 12:00"_s << true << false;
        // Month 13 is rejected and nothing is set, so the result is now with both flags false.
        QTest::newRow("month 13 is no date") << kNow << u"13月5日"_s << u"2025-03-12 14:37"_s << false << false;
        // The month-and-day rule matched, so no later rule is tried.
        QTest::newRow("bad month day blocks others")
            << kNow << u"昨天13月5日"_s << u"2025-03-12 14:37"_s << false << false;
        QTest::newRow("day 32 is no date") << kNow << u"3月32日"_s << u"2025-03-12 14:37"_s << false << false;
        // Days beyond the month's length run into the next month.
        QTest::newRow("feb 30 rolls over") << kNow << u"2月30日"_s << u"2025-03-02 12:00"_s << true << false;
        QTest::newRow("feb 30 leap year") << kNow << u"2024年2月30日"_s << u"2024-03-01 12:00"_s << true << false;
        // April 2025 is still ahead, so 2024 is used; April has 30 days, so 31 April becomes 1
        // May.
        QTest::newRow("apr 31 last year") << kNow << u"4月31日"_s << u"2024-05-01 12:00"_s << true << false;
        // A day number above today's 12 refers to last month: February 2025 has 28 days, so day 31
        // overflows by 3 to 2025-03-03; the explicit last-month form gives the same.
        QTest::newRow("day 31 alone") << kNow << u"31号"_s << u"2025-03-03 12:00"_s << true << false;
        QTest::newRow("last month 31") << kNow << u"上个月31号"_s << u"2025-03-03 12:00"_s << true << false;
        // Day 0 after a last-month word counts back from that month's first day: 0 February is 31
        // January.
        QTest::newRow("last month day 0") << kNow << u"上月0号"_s << u"2025-01-31 12:00"_s << true << false;

        // A bare weekday means the latest such day before today: the Friday before Wednesday 12
        // March is 7 March; with the this-week prefix it stays in the current Monday-to-Sunday
        // week, 14 March.
        QTest::newRow("zhouwu is latest friday") << kNow << u"周五"_s << u"2025-03-07 12:00"_s << true << false;
        QTest::newRow("zhe zhouwu stays this week") << kNow << u"这周五"_s << u"2025-03-14 12:00"_s << true << false;
        QTest::newRow("shang zhouwu") << kNow << u"上周五"_s << u"2025-03-07 12:00"_s << true << false;
        QTest::newRow("shang zhouyi") << kNow << u"上周一"_s << u"2025-03-03 12:00"_s << true << false;
        QTest::newRow("xia zhouri") << kNow << u"下周日"_s << u"2025-03-23 12:00"_s << true << false;
        // Each last-week prefix goes back seven more days: Wednesday two weeks back is 26
        // February.
        QTest::newRow("shangshang zhousan") << kNow << u"上上周三"_s << u"2025-02-26 12:00"_s << true << false;
        // A bare weekday equal to today keeps now unchanged, with only dateExplicit set.
        QTest::newRow("zhousan is today") << kNow << u"周三"_s << u"2025-03-12 14:37"_s << true << false;
        QTest::newRow("xingqitian") << kNow << u"星期天"_s << u"2025-03-09 12:00"_s << true << false;
        QTest::newRow("libailiu") << kNow << u"礼拜六"_s << u"2025-03-08 12:00"_s << true << false;

        // A day number after today's day of month belongs to last month; one at or before it stays
        // in this month.
        QTest::newRow("20 hao last month") << kNow << u"20号"_s << u"2025-02-20 12:00"_s << true << false;
        QTest::newRow("5 hao") << kNow << u"5号"_s << u"2025-03-05 12:00"_s << true << false;
        QTest::newRow("shang ge yue 5 hao") << kNow << u"上个月5号"_s << u"2025-02-05 12:00"_s << true << false;
        QTest::newRow("zhe ge yue 1 hao") << kNow << u"这个月1号"_s << u"2025-03-01 12:00"_s << true << false;
        QTest::newRow("santian qian") << kNow << u"三天前"_s << u"2025-03-09 12:00"_s << true << false;
        QTest::newRow("liangtian qian") << kNow << u"两天前"_s << u"2025-03-10 12:00"_s << true << false;
        // Without a month word, day 0 and day 40 are not dates, unlike day 0 after a last-month
        // word above.
        QTest::newRow("hao 0 is no date") << kNow << u"0号"_s << u"2025-03-12 14:37"_s << false << false;
        QTest::newRow("hao 40 is no date") << kNow << u"40号"_s << u"2025-03-12 14:37"_s << false << false;
        // A month-end word is not a date; now is kept with both flags false.
        QTest::newRow("yueditoday") << kNow << u"月底还剩多少"_s << u"2025-03-12 14:37"_s << false << false;

        // Afternoon adds 12 to the hour, and the half word adds 30 minutes.
        QTest::newRow("xiawu 3 dian ban") << kNow << u"下午3点半"_s << u"2025-03-12 15:30"_s << false << true;
        QTest::newRow("12 dian") << kNow << u"12点"_s << u"2025-03-12 12:00"_s << false << true;
        QTest::newRow("wanshang 12 dian") << kNow << u"晚上12点"_s << u"2025-03-12 12:00"_s << false << true;
        QTest::newRow("lingchen 2 dian") << kNow << u"凌晨2点"_s << u"2025-03-12 02:00"_s << false << true;
        QTest::newRow("zhongwu 1 dian") << kNow << u"中午1点"_s << u"2025-03-12 01:00"_s << false << true;
        QTest::newRow("yeli 11 dian") << kNow << u"夜里11点"_s << u"2025-03-12 23:00"_s << false << true;
        QTest::newRow("shenye 1 dian") << kNow << u"深夜1点"_s << u"2025-03-12 01:00"_s << false << true;
        QTest::newRow("bangwan 6 dian") << kNow << u"傍晚6点"_s << u"2025-03-12 18:00"_s << false << true;
        QTest::newRow("clock colon") << kNow << u"10:30"_s << u"2025-03-12 10:30"_s << false << true;
        QTest::newRow("minutes with fen") << kNow << u"早上7点15分"_s << u"2025-03-12 07:15"_s << false << true;
        QTest::newRow("chinese hour") << kNow << u"十点"_s << u"2025-03-12 10:00"_s << false << true;
        // Hour 24 is accepted and runs into the next day, so yesterday at 24 lands on today at
        // 00:00, while hour 25 is refused.
        QTest::newRow("hour 24 runs over") << kNow << u"昨天24点"_s << u"2025-03-12 00:00"_s << true << true;
        QTest::newRow("hour 25 is no clock") << kNow << u"25点"_s << u"2025-03-12 14:37"_s << false << false;

        // Across the year's end on the wall clock.
        const QDateTime newYearsEve = wall(2024, 12, 31, 23, 30);
        // Day arithmetic crosses the year end: tomorrow from 31 December 2024 is 1 January 2025.
        QTest::newRow("tomorrow across year") << newYearsEve << u"明天"_s << u"2025-01-01 12:00"_s << true << false;
        QTest::newRow("today late") << newYearsEve << u"打车"_s << u"2024-12-31 23:30"_s << false << false;
        const QDateTime january = wall(2025, 1, 15, 9, 5);
        // Last month from January is December of the year before, and day 20, after today's 15, is
        // taken from that month too.
        QTest::newRow("last month in january") << january << u"上个月5号"_s << u"2024-12-05 12:00"_s << true << false;
        QTest::newRow("20 hao in january") << january << u"20号"_s << u"2024-12-20 12:00"_s << true << false;
    }
    void dateTime() {
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QFETCH(QString, time);
        QFETCH(bool, dateExplicit);
        QFETCH(bool, timeExplicit);
        // One hit carries the chosen time and two flags saying whether the date and the time came
        // from the text.
        const DateHit hit = extractDateTime(text, now);
        QCOMPARE(fmt(hit.time), time);
        // Seconds must be zero in every result; the nows used here carry no seconds.
        QCOMPARE(hit.time.time().second(), 0);
        QCOMPARE(hit.time.timeSpec(), Qt::UTC);
        QCOMPARE(hit.dateExplicit, dateExplicit);
        QCOMPARE(hit.timeExplicit, timeExplicit);
    }

    void range_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("from"); // empty: no period
        QTest::addColumn<QString>("to");

        // Both ends of a range are inclusive day strings; a single day gives from equal to to.
        QTest::newRow("today") << kNow << u"今天花了多少"_s << u"2025-03-12"_s << u"2025-03-12"_s;
        QTest::newRow("yesterday") << kNow << u"昨天"_s << u"2025-03-11"_s << u"2025-03-11"_s;
        // Last month runs from its first to its last day; February 2025 ends on the 28th.
        QTest::newRow("last month") << kNow << u"上个月"_s << u"2025-02-01"_s << u"2025-02-28"_s;
        QTest::newRow("shangyue") << kNow << u"上月"_s << u"2025-02-01"_s << u"2025-02-28"_s;
        QTest::newRow("this month") << kNow << u"这个月"_s << u"2025-03-01"_s << u"2025-03-31"_s;
        QTest::newRow("dangyue") << kNow << u"当月"_s << u"2025-03-01"_s << u"2025-03-31"_s;
        // This week starts on Monday 10 March and stops at today, not at Sunday; last week is the
        // full Monday to Sunday before it.
        QTest::newRow("this week") << kNow << u"这周"_s << u"2025-03-10"_s << u"2025-03-12"_s;
        QTest::newRow("last week") << kNow << u"上周"_s << u"2025-03-03"_s << u"2025-03-09"_s;
        // Recent months count the current month as one: three months from March start on 1
        // January, two on 1 February, twelve on 1 April of the year before.
        QTest::newRow("recent 3 months") << kNow << u"最近3个月"_s << u"2025-01-01"_s << u"2025-03-12"_s;
        QTest::newRow("past two months") << kNow << u"过去两个月"_s << u"2025-02-01"_s << u"2025-03-12"_s;
        QTest::newRow("recent 12 months") << kNow << u"近12个月"_s << u"2024-04-01"_s << u"2025-03-12"_s;
        // Recent days include today: seven days ending 12 March start on 6 March, ten days on 3
        // March.
        QTest::newRow("recent 7 days") << kNow << u"近7天"_s << u"2025-03-06"_s << u"2025-03-12"_s;
        QTest::newRow("recent ten days") << kNow << u"最近十天"_s << u"2025-03-03"_s << u"2025-03-12"_s;
        // A count that cannot be read as a number falls back to seven days.
        QTest::newRow("unread count is 7 days") << kNow << u"最近二五天"_s << u"2025-03-06"_s << u"2025-03-12"_s;
        QTest::newRow("last year") << kNow << u"去年"_s << u"2024-01-01"_s << u"2024-12-31"_s;
        // This year stops at today, while last year is the whole calendar year.
        QTest::newRow("this year") << kNow << u"今年"_s << u"2025-01-01"_s << u"2025-03-12"_s;
        // A bare month after the current one is last year's month; the current month number itself
        // stays in this year.
        QTest::newRow("future month is last year") << kNow << u"5月份"_s << u"2024-05-01"_s << u"2024-05-31"_s;
        QTest::newRow("february") << kNow << u"2月"_s << u"2025-02-01"_s << u"2025-02-28"_s;
        QTest::newRow("chinese month") << kNow << u"十二月"_s << u"2024-12-01"_s << u"2024-12-31"_s;
        QTest::newRow("current month number") << kNow << u"3月"_s << u"2025-03-01"_s << u"2025-03-31"_s;
        // A month followed by a day is a date, not a period, so no range is given.
        QTest::newRow("month with day is no period") << kNow << u"3月5日花了多少"_s << QString() << QString();
        QTest::newRow("month 13") << kNow << u"13月"_s << QString() << QString();
        QTest::newRow("yuedi") << kNow << u"照这样月底还能剩多少"_s << QString() << QString();
        QTest::newRow("nothing") << kNow << u"花了多少"_s << QString() << QString();
        // When both occur, today takes precedence over last month.
        QTest::newRow("today wins over month") << kNow << u"今天和上个月"_s << u"2025-03-12"_s << u"2025-03-12"_s;

        const QDateTime january = wall(2025, 1, 15);
        QTest::newRow("last month in january") << january << u"上个月"_s << u"2024-12-01"_s << u"2024-12-31"_s;
        // 1 January 2025 is a Wednesday; the week before it runs from 23 to 29 December 2024.
        QTest::newRow("last week across year") << wall(2025, 1, 1) << u"上周"_s << u"2024-12-23"_s << u"2024-12-29"_s;
        QTest::newRow("leap february") << wall(2024, 3, 5) << u"上个月"_s << u"2024-02-01"_s << u"2024-02-29"_s;
    }
    void range() {
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const std::optional<DayRange> r = extractRange(text, now);
        if (from.isEmpty()) {
            QVERIFY(!r.has_value());
            return;
        }
        QVERIFY(r.has_value());
        QCOMPARE(r->from, from);
        QCOMPARE(r->to, to);
    }

    void previous_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("prevFrom");
        QTest::addColumn<QString>("prevTo");

        // A range covering whole calendar months maps to the whole month before, whatever its
        // length: February (28 days) gives all of January (31).
        QTest::newRow("whole month") << u"2025-02-01"_s << u"2025-02-28"_s << u"2025-01-01"_s << u"2025-01-31"_s;
        QTest::newRow("whole january") << u"2025-01-01"_s << u"2025-01-31"_s << u"2024-12-01"_s << u"2024-12-31"_s;
        QTest::newRow("whole leap march") << u"2024-03-01"_s << u"2024-03-31"_s << u"2024-02-01"_s << u"2024-02-29"_s;
        // Any other range maps to the same number of days just before it: 10 to 12 March is three
        // days, so 7 to 9 March.
        QTest::newRow("days of a week") << u"2025-03-10"_s << u"2025-03-12"_s << u"2025-03-07"_s << u"2025-03-09"_s;
        // 1 January to 12 March 2025 is 31 + 28 + 12 = 71 days; the 71 days ending 31 December
        // 2024 start on 22 October.
        QTest::newRow("71 days") << u"2025-01-01"_s << u"2025-03-12"_s << u"2024-10-22"_s << u"2024-12-31"_s;
        // 27 days of February, one short of the whole month, count as days: the 27 days ending 31
        // January start on 5 January.
        QTest::newRow("month less a day") << u"2025-02-01"_s << u"2025-02-27"_s << u"2025-01-05"_s << u"2025-01-31"_s;
        QTest::newRow("one day") << u"2025-03-12"_s << u"2025-03-12"_s << u"2025-03-11"_s << u"2025-03-11"_s;
        // A whole year is not mapped to the year before: 2024 has 366 days, and the 366 days
        // ending 31 December 2023 start on 31 December 2022.
        QTest::newRow("last year") << u"2024-01-01"_s << u"2024-12-31"_s << u"2022-12-31"_s << u"2023-12-31"_s;
    }
    void previous() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, prevFrom);
        QFETCH(QString, prevTo);
        QCOMPARE(previousPeriod(DayRange{from, to}), (DayRange{prevFrom, prevTo}));
    }

    void previousRefusesBadDates() {
        // A month of 13 in one end, or an empty end, throws FormatError instead of returning a
        // range.
        QVERIFY_THROWS_EXCEPTION(FormatError, previousPeriod(DayRange{u"2025-13-01"_s, u"2025-03-12"_s}));
        QVERIFY_THROWS_EXCEPTION(FormatError, previousPeriod(DayRange{u"2025-03-01"_s, QString()}));
    }

    void occurredAt_data() {
        QTest::addColumn<QDateTime>("wallClock");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("utc");
        QTest::addColumn<QString>("iso");

        // The wall clock is read at the given offset in minutes: 12:00 at +480 (UTC+8) is 04:00
        // UTC, and the ISO string keeps the local fields with milliseconds and the offset.
        QTest::newRow("china") << wall(2025, 3, 12, 12, 0) << 480 << u"2025-03-12T04:00:00Z"_s
                               << u"2025-03-12T12:00:00.000+08:00"_s;
        // Subtracting the offset can cross the day and the year: 00:30 on 1 January at +8 is 16:30
        // on 31 December UTC.
        QTest::newRow("china after midnight")
            << wall(2025, 1, 1, 0, 30) << 480 << u"2024-12-31T16:30:00Z"_s << u"2025-01-01T00:30:00.000+08:00"_s;
        // A negative offset moves forward: 20:00 at -300 (UTC-5) is 01:00 UTC on the next day.
        QTest::newRow("west") << wall(2025, 3, 12, 20, 0) << -300 << u"2025-03-13T01:00:00Z"_s
                              << u"2025-03-12T20:00:00.000-05:00"_s;
        QTest::newRow("utc") << wall(2025, 3, 12, 8, 15) << 0 << u"2025-03-12T08:15:00Z"_s
                             << u"2025-03-12T08:15:00.000+00:00"_s;
    }
    void occurredAt() {
        QFETCH(QDateTime, wallClock);
        QFETCH(int, offset);
        QFETCH(QString, utc);
        QFETCH(QString, iso);
        const OccurredAt at = toOccurredAt(wallClock, offset);
        QCOMPARE(at.offsetMinutes(), offset);
        // utcMicros counts microseconds since the epoch; dividing by 1000 gives the milliseconds
        // fromMSecsSinceEpoch takes.
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(at.utcMicros() / 1000, Qt::UTC).toString(Qt::ISODate), utc);
        QCOMPARE(at.toIso8601String(), iso);
    }

    void occurredAtReadsWallFieldsWhateverTheSpec() {
        // A local date-time handed in by mistake is still read by its fields.
        const QDateTime local(QDate(2025, 3, 12), QTime(12, 0), Qt::LocalTime);
        QCOMPARE(toOccurredAt(local, 480), toOccurredAt(wall(2025, 3, 12, 12, 0), 480));
    }

    void hitFromExtractorRoundTrips() {
        const DateHit hit = extractDateTime(u"昨天晚上8点"_s, kNow);
        // A hit from the extractor can go straight into toOccurredAt, since both work on the same
        // wall-clock fields.
        QCOMPARE(toOccurredAt(hit.time, 480).toIso8601String(), u"2025-03-11T20:00:00.000+08:00"_s);
    }

    void strip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        // Only the words for parts of the day are removed; the rest of the text, separators and
        // amounts included, is left as it was.
        QTest::newRow("one") << u"早上豆浆5块，地铁4块"_s << u"豆浆5块，地铁4块"_s;
        QTest::newRow("several") << u"今早咖啡，晚上火锅，半夜烧烤"_s << u"咖啡，火锅，烧烤"_s;
        QTest::newRow("none") << u"打车20"_s << u"打车20"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void strip() {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        QCOMPARE(stripPeriods(text), stripped);
    }

    void strippedSentenceLosesPeriodTime() {
        // With the period words removed the sentence date falls back to the current time.
        const DateHit hit = extractDateTime(stripPeriods(u"早上豆浆5块，地铁4块"_s), kNow);
        QCOMPARE(fmt(hit.time), u"2025-03-12 14:37"_s);
        QVERIFY(!hit.timeExplicit);
    }
};

QTEST_GUILESS_MAIN(TestDateExtractor)
#include "tst_date_extractor.moc"
