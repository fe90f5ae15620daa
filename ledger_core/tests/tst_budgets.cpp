/*
 * Tests the budget store with Qt Test data-driven slots: period arithmetic through the static
 * periodRange, the alert rule on BudgetStatus, creating, deleting, listing and raw syncing of
 * budgets, spending totals per period, and the JSON form. Period tests build budgets in memory
 * with budgetOf and need no database. Store tests build a fresh BudgetFixture each time, which
 * seeds categories and three accounts. The fixture inserts transactions and postings straight into
 * SQL, so spending is set up without the ledger's own write paths. Failures are compared as the
 * text of the thrown Error through failureOf, and writes() snapshots taken before and after a call
 * show that a refused call left the tables untouched.
 */
#include "ledger_core/budget_store.h"

#include "ledger_fixture.h"

#include "common/dates.h"
#include "common/errors.h"
#include "ledger_core/change_log.h"
#include "ledger_core/day_text.h"
#include "ledger_core/ledger.h"
#include "ledger_core/ledger_texts.h"
#include "ledger_core/models/occurred_at.h"

#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

namespace {

// Runs f and returns the text of any Error it throws. Only Error is caught, so any other exception
// still escapes and fails the test. A call that returns normally yields "no failure", which never
// equals an expected failure text, so a missing throw shows up as a plain mismatch.
QString failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.toString();
    }
    return u"no failure"_s;
}

// Builds a budget in memory only; nothing is stored. Id, name, currency and an amount of 10000 are
// fixed, and every field not set here keeps the Budget default, which the alert and JSON tests
// then overwrite.
Budget budgetOf(BudgetPeriod period, const QString& start) {
    Budget b;
    b.id = u"b"_s;
    b.name = u"预算"_s;
    b.currency = kBudgetCurrency;
    b.amountMinor = 10000;
    b.period = period;
    b.startDate = start;
    return b;
}

// A ledger with the default categories, two levels under 餐饮 (咖啡, and 手冲 under it) and the accounts wechat,
// alipay (CNY) and usd (USD).
class BudgetFixture : public LedgerFixture {
public:
    // Each test builds its own fixture, so no state carries over between slots. The accounts are
    // created before the categories, so the ids wechat, alipay and usd exist for addTransaction's
    // postings.
    BudgetFixture() {
        ledger().seedDefaultCategories();
        ledger().createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
        ledger().createAccount(u"CNY"_s, u"支付宝"_s, AccountType::eWallet, u"alipay"_s);
        ledger().createAccount(u"USD"_s, u"美元卡"_s, AccountType::bank, u"usd"_s);
        // The parent id "food" is the 餐饮 category from the default seed, so coffee sits one level
        // under it.
        coffee = ledger().createCategory(CategoryKind::expense, u"咖啡"_s, u"food"_s).id;
        // Its parent is coffee, which puts pourOver two levels under food; the spending rows use
        // this to show that category budgets take in the whole subtree.
        pourOver = ledger().createCategory(CategoryKind::expense, u"手冲"_s, coffee).id;
    }

    // Returns the store by reference from the ledger; ledgerKeepsOneStore checks that repeated
    // calls give the same object.
    BudgetStore& budgets() { return ledger().budgets(); }

    // A transaction row with its postings as the posting rule makes them, at a local time with its offset.
    void addTransaction(const QString& id, const QString& type, const QString& when, qint64 amount,
                        const std::optional<QString>& category, const QString& status = u"confirmed"_s,
                        const QString& account = u"wechat"_s) {
        // The parsed time keeps the instant in milliseconds and the local offset in minutes
        // separately, and both are stored, so the budget code can work out the local day of the
        // transaction.
        const OccurredAt at = OccurredAt::parse(when);
        // Only the usd account is in USD. The transaction currency follows the paying account,
        // which is how the "other currency" row gets a USD expense.
        const QString currency = account == u"usd"_s ? u"USD"_s : u"CNY"_s;
        db().execute(
            u"INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,category_id,source,"
            "status,created_at,updated_at) VALUES (?,?,?,?,?,?,'manual',?,?,?)"_s,
            {id, type, at.millis(), qint64(at.offsetMinutes()), currency, dbOpt(category), status, nowMs(), nowMs()});
        // Each leg is an account and a signed amount. An expense takes money out, a transfer moves
        // it from the account to alipay, and every other type (income, refund, adjustment) puts it
        // in.
        QList<std::pair<QString, qint64>> legs;
        if (type == u"expense"_s) {
            legs = {{account, -amount}};
        } else if (type == u"transfer"_s) {
            legs = {{account, -amount}, {u"alipay"_s, amount}};
        } else {
            legs = {{account, amount}};
        }
        // Posting ids are the transaction id plus -p0, -p1 and so on, so they stay unique as long
        // as transaction ids are.
        int n = 0;
        for (const auto& [accountId, minor] : legs) {
            db().execute(u"INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,?,?)"_s,
                         {QString(id + u"-p"_s + QString::number(n++)), id, accountId, minor});
        }
    }

    // Changes and rows written so far, to show that a failed call wrote nothing.
    qint64 writes() { return count(u"budgets"_s) * 1000 + count(u"changes"_s); }

    // Ids of the two extra categories. Data rows name them as "@coffee" and "@pourOver" because
    // the ids only exist once the fixture is built.
    QString coffee;
    QString pourOver;
};

} // namespace

// The private slots run in declaration order. Slots ending in _data fill the table that the slot
// of the same name reads with QFETCH, one run per row.
class TestBudgets : public QObject {
    Q_OBJECT

private slots:
    // Each row fixes the period, its start date and a day, and gives the expected first and last
    // day of the period that holds the day, all as yyyy-MM-dd text.
    void periodRange_data() {
        QTest::addColumn<BudgetPeriod>("period");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Turns the C strings into QString so each row can be written on one line.
        const auto row = [](const char* name, BudgetPeriod p, const char* start, const char* date, const char* from,
                            const char* to) {
            QTest::newRow(name) << p << QString::fromLatin1(start) << QString::fromLatin1(date)
                                << QString::fromLatin1(from) << QString::fromLatin1(to);
        };
        using P = BudgetPeriod;
        // Monthly from the 31st: boundaries 01-31, 02-29, 03-31, 04-30 in a leap year.
        row("31st: start day", P::monthly, "2024-01-31", "2024-01-31", "2024-01-31", "2024-02-28");
        row("31st: last day of first", P::monthly, "2024-01-31", "2024-02-28", "2024-01-31", "2024-02-28");
        // The 31st is cut to 29 in a leap February, so a period begins on 02-29. The next one
        // begins on 03-31, so this period ends the day before, 03-30.
        row("31st: 29 February", P::monthly, "2024-01-31", "2024-02-29", "2024-02-29", "2024-03-30");
        row("31st: 30 March", P::monthly, "2024-01-31", "2024-03-30", "2024-02-29", "2024-03-30");
        // March has 31 days, so the start's day holds. The following April boundary is 04-30,
        // which makes the last day 04-29.
        row("31st: 31 March", P::monthly, "2024-01-31", "2024-03-31", "2024-03-31", "2024-04-29");
        row("31st: 30 April", P::monthly, "2024-01-31", "2024-04-30", "2024-04-30", "2024-05-30");
        // In 2023 February has 28 days, so the second period begins on 02-28 and 02-27 still falls
        // in the first period.
        row("31st: non-leap 27 Feb", P::monthly, "2023-01-31", "2023-02-27", "2023-01-31", "2023-02-27");
        row("31st: non-leap 28 Feb", P::monthly, "2023-01-31", "2023-02-28", "2023-02-28", "2023-03-30");
        // The December period begins on 12-31 and the January 2025 boundary is cut to 01-31, so
        // 2025-01-30 is its last day.
        row("31st: into next year", P::monthly, "2024-01-31", "2025-01-30", "2024-12-31", "2025-01-30");
        // Monthly from the 1st.
        row("1st: start day", P::monthly, "2024-05-01", "2024-05-01", "2024-05-01", "2024-05-31");
        row("1st: later month", P::monthly, "2024-05-01", "2024-07-15", "2024-07-01", "2024-07-31");
        row("1st: month end", P::monthly, "2024-05-01", "2024-05-31", "2024-05-01", "2024-05-31");
        row("1st: next month", P::monthly, "2024-05-01", "2024-06-01", "2024-06-01", "2024-06-30");
        row("1st: 31 December", P::monthly, "2024-05-01", "2024-12-31", "2024-12-01", "2024-12-31");
        row("1st: 1 January", P::monthly, "2024-05-01", "2025-01-01", "2025-01-01", "2025-01-31");
        row("1st: leap February", P::monthly, "2024-01-01", "2024-02-29", "2024-02-01", "2024-02-29");
        // For monthly budgets a day before the start falls in the first period, even a full year
        // earlier as in the next row.
        row("1st: day before start", P::monthly, "2024-05-01", "2024-04-30", "2024-05-01", "2024-05-31");
        row("1st: a year before start", P::monthly, "2024-05-01", "2023-05-15", "2024-05-01", "2024-05-31");
        // Quarterly.
        row("quarter: 31 March", P::quarterly, "2024-01-01", "2024-03-31", "2024-01-01", "2024-03-31");
        row("quarter: 1 April", P::quarterly, "2024-01-01", "2024-04-01", "2024-04-01", "2024-06-30");
        row("quarter: 31 December", P::quarterly, "2024-01-01", "2024-12-31", "2024-10-01", "2024-12-31");
        row("quarter: next year", P::quarterly, "2024-01-01", "2025-01-01", "2025-01-01", "2025-03-31");
        // A quarter counts three months from the start's month, so from December the first quarter
        // runs to the end of February, and in 2024 that is 02-29.
        row("quarter from December", P::quarterly, "2023-12-01", "2024-02-29", "2023-12-01", "2024-02-29");
        row("quarter from December, March", P::quarterly, "2023-12-01", "2024-03-01", "2024-03-01", "2024-05-31");
        row("quarter from 30th, 28 Feb", P::quarterly, "2023-11-30", "2024-02-28", "2023-11-30", "2024-02-28");
        // February 2024 has 29 days, so the 30th is cut to 29 and a new quarter begins. The
        // quarter after it starts on 05-30, which gives 05-29 as the last day.
        row("quarter from 30th, 29 Feb", P::quarterly, "2023-11-30", "2024-02-29", "2024-02-29", "2024-05-29");
        row("quarter: day before start", P::quarterly, "2024-01-01", "2023-12-31", "2024-01-01", "2024-03-31");
        // Yearly.
        row("year: later year", P::yearly, "2024-01-01", "2025-03-01", "2025-01-01", "2025-12-31");
        row("year: last day", P::yearly, "2024-01-01", "2024-12-31", "2024-01-01", "2024-12-31");
        // Before the start the yearly period, like the monthly and quarterly ones, is the first
        // period, not the year before it.
        row("year: day before start", P::yearly, "2024-01-01", "2023-12-31", "2024-01-01", "2024-12-31");
        row("year from December", P::yearly, "2023-12-01", "2024-11-30", "2023-12-01", "2024-11-30");
        row("leap day: 27 Feb next", P::yearly, "2024-02-29", "2025-02-27", "2024-02-29", "2025-02-27");
        // In 2025 February has no 29th, so the yearly boundary is cut to 02-28 and the next one is
        // 2026-02-28, ending this period on 2026-02-27.
        row("leap day: 28 Feb next", P::yearly, "2024-02-29", "2025-02-28", "2025-02-28", "2026-02-27");
        row("leap day: 28 Feb leap", P::yearly, "2024-02-29", "2028-02-28", "2027-02-28", "2028-02-28");
        // In a leap year the boundary returns to the 29th, so 2028-02-28 still belongs to the
        // period begun on 2027-02-28.
        row("leap day: 29 Feb leap", P::yearly, "2024-02-29", "2028-02-29", "2028-02-29", "2029-02-27");
        // Weekly from a Wednesday.
        row("week: start day", P::weekly, "2024-06-05", "2024-06-05", "2024-06-05", "2024-06-11");
        row("week: sixth day", P::weekly, "2024-06-05", "2024-06-11", "2024-06-05", "2024-06-11");
        row("week: second week", P::weekly, "2024-06-05", "2024-06-12", "2024-06-12", "2024-06-18");
        row("week: end of second", P::weekly, "2024-06-05", "2024-06-18", "2024-06-12", "2024-06-18");
        row("week: third week", P::weekly, "2024-06-05", "2024-06-19", "2024-06-19", "2024-06-25");
        row("week: 1 day before", P::weekly, "2024-06-05", "2024-06-04", "2024-06-05", "2024-06-11");
        // Six days before the start still maps to the first week, unlike the monthly rule.
        row("week: 6 days before", P::weekly, "2024-06-05", "2024-05-30", "2024-06-05", "2024-06-11");
        // From seven days before, weeks are counted backwards on the start's weekday: 05-29 lies
        // exactly one week before 06-05 and begins its own week.
        row("week: 7 days before", P::weekly, "2024-06-05", "2024-05-29", "2024-05-29", "2024-06-04");
        row("week: 8 days before", P::weekly, "2024-06-05", "2024-05-28", "2024-05-22", "2024-05-28");
        // 05-23 is 13 days before the start and lands in the week two steps back, 05-22 to 05-28,
        // like every day from 8 to 14 days before.
        row("week: 13 days before", P::weekly, "2024-06-05", "2024-05-23", "2024-05-22", "2024-05-28");
        row("week: 14 days before", P::weekly, "2024-06-05", "2024-05-22", "2024-05-22", "2024-05-28");
        row("week: 15 days before", P::weekly, "2024-06-05", "2024-05-21", "2024-05-15", "2024-05-21");
        row("week over leap day", P::weekly, "2024-02-26", "2024-03-03", "2024-02-26", "2024-03-03");
        // 2024-12-30 is a Monday, so 2025-01-06 is exactly one week on and begins the second week
        // across the new year.
        row("week over year end", P::weekly, "2024-12-30", "2025-01-06", "2025-01-06", "2025-01-12");
    }

    // periodRange is static and takes the budget by value, so these rows need no fixture or
    // database.
    void periodRange() {
        QFETCH(BudgetPeriod, period);
        QFETCH(QString, start);
        QFETCH(QString, date);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const auto [first, last] = BudgetStore::periodRange(budgetOf(period, start), date);
        QCOMPARE(first, from);
        QCOMPARE(last, to);
    }

    // Every day from five weeks before the start to two years after it: the week holds the day (but for the six
    // days before the start, which belong to the first week), starts on the start's weekday and lasts seven days,
    // and consecutive days share a week or start the next one.
    void weeklyPeriodsAroundTheStart() {
        // 2024-02-28 sits just before a leap day, so the walk crosses 02-29, and its 766 days also
        // cross two year ends.
        const QDate start(2024, 2, 28);
        const Budget budget = budgetOf(BudgetPeriod::weekly, isoDate(start));
        std::optional<std::pair<QDate, QDate>> previous;
        // The range runs from 35 days before the start to 730 after, stepping one day at a time,
        // about 766 calls in all.
        for (qint64 k = -35; k <= 730; ++k) {
            const QDate day = start.addDays(k);
            const auto [fromText, toText] = BudgetStore::periodRange(budget, isoDate(day));
            const QDate from = readDayText(fromText);
            const QDate to = readDayText(toText);
            const QByteArray where = isoDate(day).toLatin1();
            QVERIFY2(from.daysTo(to) == 6, where.constData());
            // For weeks before the start daysTo is negative. C++ % truncates toward zero, so a
            // multiple of seven still leaves 0, for example -14 % 7 == 0.
            QVERIFY2(start.daysTo(from) % 7 == 0, where.constData());
            // These six days are checked only for mapping to the first week, and they do not
            // update previous. When k reaches 0, previous still holds the week of the day seven
            // days before the start, and the chain check below is left out for that day.
            if (k >= -6 && k <= -1) {
                QVERIFY2(from == start, where.constData());
                continue;
            }
            QVERIFY2(from <= day && day <= to, where.constData());
            // A day either shares the previous day's week or is the first day of the next one,
            // which rules out gaps, overlaps and weeks that begin midweek.
            if (previous && k != 0) {
                QVERIFY2((*previous == std::pair{from, to}) || (previous->second.addDays(1) == from && from == day),
                         where.constData());
            }
            previous = std::pair{from, to};
        }
    }

    // The same walk for the month-counted periods: each day from the start on lies in its period, periods follow
    // each other without gap or overlap, and each begins on the start's day of the month cut to shorter months.
    void monthPeriodsAroundTheStart_data() {
        QTest::addColumn<BudgetPeriod>("period");
        QTest::addColumn<QString>("start");
        // The 31st and 29th test cutting in 30-day months and in February; the 1st is the uncut
        // control.
        QTest::newRow("monthly from the 31st") << BudgetPeriod::monthly << u"2023-10-31"_s;
        QTest::newRow("monthly from the 29th") << BudgetPeriod::monthly << u"2023-12-29"_s;
        QTest::newRow("monthly from the 1st") << BudgetPeriod::monthly << u"2024-01-01"_s;
        // From 08-30 the quarters start on 11-30, then on 02-29 in 2024 and 02-28 in other years.
        QTest::newRow("quarterly from the 30th") << BudgetPeriod::quarterly << u"2023-08-30"_s;
        QTest::newRow("yearly from a leap day") << BudgetPeriod::yearly << u"2024-02-29"_s;
    }

    // Walks 40 days before the start to 1600 days after it, more than four years, so every start
    // meets at least one leap February.
    void monthPeriodsAroundTheStart() {
        QFETCH(BudgetPeriod, period);
        QFETCH(QString, start);
        const Budget budget = budgetOf(period, start);
        const QDate startDay = readDayText(start);
        // The period of the start day itself must begin on that day, and every earlier day must
        // give this same period.
        const auto [firstFrom, firstTo] = BudgetStore::periodRange(budget, start);
        QCOMPARE(firstFrom, start);
        std::optional<std::pair<QDate, QDate>> previous;
        for (qint64 k = -40; k <= 1600; ++k) {
            const QDate day = startDay.addDays(k);
            const auto [fromText, toText] = BudgetStore::periodRange(budget, isoDate(day));
            const QByteArray where = isoDate(day).toLatin1();
            // Days before the start are compared as text with the first period, so no date parsing
            // is needed there.
            if (k < 0) {
                QVERIFY2(fromText == firstFrom && toText == firstTo, where.constData());
                continue;
            }
            const QDate from = readDayText(fromText);
            const QDate to = readDayText(toText);
            QVERIFY2(from <= day && day <= to, where.constData());
            // Worked case for monthly from 2023-10-31: November has 30 days, so its period must
            // begin on 11-30, and min(31, 30) gives exactly that.
            QVERIFY2(from.day() == std::min(startDay.day(), from.daysInMonth()), where.constData());
            // When the period changes, the new one must start the day after the old one ends and
            // on the day being walked, which rules out gaps and overlaps.
            if (previous && *previous != std::pair{from, to}) {
                QVERIFY2(previous->second.addDays(1) == from && from == day, where.constData());
            }
            previous = std::pair{from, to};
        }
    }

    // The failure text is the exception kind, a colon and the message with the unreadable text
    // appended, so an empty start leaves nothing after the colon.
    void periodRangeOfAnUnreadableDate_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("failure");
        QTest::newRow("slashes") << u"2024/05/01"_s << u"2024-05-10"_s
                                 << u"FormatException: invalid date: 2024/05/01"_s;
        QTest::newRow("empty") << QString() << u"2024-05-10"_s << u"FormatException: invalid date: "_s;
        QTest::newRow("time attached") << u"2024-05-01T00:00"_s << u"2024-05-10"_s
                                       << u"FormatException: invalid date: 2024-05-01T00:00"_s;
        // A well-formed year 0 reads as a date but is refused as out of range, so it fails with
        // ArgumentError instead of FormatException.
        QTest::newRow("year 0") << u"0000-01-01"_s << u"2024-05-10"_s
                                << u"ArgumentError: date out of range: 0000-01-01"_s;
        // The day being asked about goes through the same date reading as the start, so a bad day
        // fails the same way.
        QTest::newRow("bad day") << u"2024-05-01"_s << u"soon"_s << u"FormatException: invalid date: soon"_s;
    }

    // Only monthly budgets are used here, so these rows cover date reading, not the rules of other
    // periods.
    void periodRangeOfAnUnreadableDate() {
        QFETCH(QString, start);
        QFETCH(QString, date);
        QFETCH(QString, failure);
        QCOMPARE(failureOf([&] { BudgetStore::periodRange(budgetOf(BudgetPeriod::monthly, start), date); }), failure);
    }

    // A start date past its month's end reads the way the calendar carries it over.
    void periodRangeOfAnOverflowingStart() {
        // 2024 February has 29 days, so the 30th carries one day over and reads as 03-01. That is
        // also the period start, and the month ends on 03-31.
        const auto [from, to] =
            BudgetStore::periodRange(budgetOf(BudgetPeriod::monthly, u"2024-02-30"_s), u"2024-03-05"_s);
        QCOMPARE(from, u"2024-03-01"_s);
        QCOMPARE(to, u"2024-03-31"_s);
    }

    // Amounts and spending are in minor units; the threshold is a fraction of the amount.
    void overAlert_data() {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("spent");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<bool>("over");
        // Worked case: 10000 × 0.8 = 8000, and spending equal to that line counts as over, so the
        // comparison includes equality.
        QTest::newRow("at the line") << qint64(10000) << qint64(8000) << 0.8 << true;
        QTest::newRow("just below") << qint64(10000) << qint64(7999) << 0.8 << false;
        QTest::newRow("over the amount") << qint64(10000) << qint64(12000) << 0.8 << true;
        // With a threshold of 0 the line is 0, and net spending of -500 after refunds stays below
        // it.
        QTest::newRow("refunds outweigh") << qint64(10000) << qint64(-500) << 0.0 << false;
        // With an amount of 0 these rows show the result turning on the threshold: 0.8 gives false
        // even with 500 spent, while 0 and -0.5 give true.
        QTest::newRow("amount 0, threshold 0.8") << qint64(0) << qint64(500) << 0.8 << false;
        QTest::newRow("amount 0, threshold 0") << qint64(0) << qint64(500) << 0.0 << true;
        QTest::newRow("amount 0, negative threshold") << qint64(0) << qint64(0) << -0.5 << true;
    }

    // The status is built by hand from a budget, a period and a spent figure, so overAlert is
    // tested without the store or any spending query.
    void overAlert() {
        QFETCH(qint64, amount);
        QFETCH(qint64, spent);
        QFETCH(double, threshold);
        QFETCH(bool, over);
        Budget b = budgetOf(BudgetPeriod::monthly, u"2024-05-01"_s);
        b.amountMinor = amount;
        b.alertThreshold = threshold;
        // The extra parentheses keep the braced initializer's commas from being read as separate
        // QCOMPARE arguments.
        QCOMPARE((BudgetStatus{b, u"2024-05-01"_s, u"2024-05-31"_s, spent}.overAlert()), over);
    }

    // Checks the defaults create fills in, the change record it writes, and that it writes no
    // audit row.
    void create() {
        BudgetFixture f;
        const qint64 auditRows = f.count(u"audit_log"_s);
        // The name is given with leading and trailing spaces to show that create trims them.
        const Budget b = f.budgets().create({.amountMinor = 150000,
                                             .categoryId = u"food"_s,
                                             .name = u"  吃饭  "_s,
                                             .period = BudgetPeriod::monthly,
                                             .startDate = u"2024-05-01"_s});
        QCOMPARE(b.name, u"吃饭"_s);
        QCOMPARE(b.categoryId, std::optional<QString>(u"food"_s));
        QCOMPARE(b.amountMinor, qint64(150000));
        // No currency is passed, so the budget takes the budget currency, CNY.
        QCOMPARE(b.currency, u"CNY"_s);
        QCOMPARE(b.period, BudgetPeriod::monthly);
        QCOMPARE(b.startDate, u"2024-05-01"_s);
        QCOMPARE(b.endDate, std::nullopt);
        // No threshold or activity is passed, so these are the defaults: 0.8 and active.
        QCOMPARE(b.alertThreshold, 0.8);
        QVERIFY(b.isActive);
        QCOMPARE(f.budgets().get(b.id), b);

        const QList<DbRow> changes = f.changeRows();
        const ChangeRecord record = ChangeRecord::fromRow(changes.last());
        QCOMPARE(record.entity, ChangeEntity::budget);
        QCOMPARE(record.entityId, b.id);
        // The change record is stamped with the fixture clock, so its time can be compared
        // exactly.
        QCOMPARE(record.at, f.nowMs());
        QVERIFY(!record.deleted);
        // The payload of a change is the same JSON that toJson makes, compared as dumped text so
        // key order counts too.
        QCOMPARE(dumpJson(*record.payload), dumpJson(BudgetStore::toJson(b)));
        f.budgets().create(
            {.amountMinor = 1, .name = u"全部"_s, .period = BudgetPeriod::weekly, .startDate = u"whenever"_s});
        QCOMPARE(f.budgets().list().last().startDate, u"whenever"_s); // stored as given
        // Budgets are change-logged, not audited.
        QCOMPARE(f.count(u"audit_log"_s), auditRows);
    }

    void createRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("failure");
        // U+3000 is the ideographic space; it counts as blank, so trimming goes beyond ASCII
        // spaces.
        QTest::newRow("blank name") << u" \u3000 "_s << qint64(100) << QString()
                                    << u"ValidationException: name: required"_s;
        // The name and the amount are both wrong here, and the name's failure is the one reported,
        // which fixes the order of the checks.
        QTest::newRow("blank name before amount")
            << QString() << qint64(0) << QString() << u"ValidationException: name: required"_s;
        QTest::newRow("amount 0") << u"吃饭"_s << qint64(0) << QString()
                                  << u"ValidationException: amount_minor: must be > 0"_s;
        // The category is unknown too, but the amount failure wins, so amounts are checked before
        // the category is looked up.
        QTest::newRow("negative amount") << u"吃饭"_s << qint64(-5) << u"nope"_s
                                         << u"ValidationException: amount_minor: must be > 0"_s;
        QTest::newRow("unknown category")
            << u"吃饭"_s << qint64(100) << u"nope"_s << u"NotFoundException: category not found: nope"_s;
    }

    // Each row makes one create call fail and then checks that nothing was written.
    void createRefused() {
        QFETCH(QString, name);
        QFETCH(qint64, amount);
        QFETCH(QString, category);
        QFETCH(QString, failure);
        BudgetFixture f;
        // writes() folds the budget and change counts into one number, so a new row in either
        // table moves it as long as fewer than 1000 changes exist.
        const qint64 before = f.writes();
        // A null category in the data table stands for a budget over all spending, which the call
        // receives as nullopt.
        const std::optional<QString> categoryId = category.isNull() ? std::nullopt : std::optional(category);
        QCOMPARE(failureOf([&] {
                     f.budgets().create({.amountMinor = amount,
                                         .categoryId = categoryId,
                                         .name = name,
                                         .period = BudgetPeriod::monthly,
                                         .startDate = u"2024-05-01"_s});
                 }),
                 failure);
        QCOMPARE(f.writes(), before);
    }

    // The row and its change record stand or fall together, also without a caller's transaction.
    void createAndDeleteAreAtomic() {
        // The kept budget is created before the trigger exists, so it has a normal row and change
        // record to fall back to.
        BudgetFixture f;
        const Budget kept = f.budgets().create(
            {.amountMinor = 100, .name = u"留着"_s, .period = BudgetPeriod::monthly, .startDate = u"2024-05-01"_s});
        // From here on any insert into changes aborts with "refused", which lets the tests see
        // whether the budget write is rolled back with it.
        f.db().execute(u"CREATE TRIGGER refuse_changes BEFORE INSERT ON changes BEGIN SELECT RAISE(ABORT, 'refused'); "
                       "END"_s);
        const qint64 before = f.writes();
        QVERIFY(failureOf([&] {
                    f.budgets().create({.amountMinor = 100,
                                        .name = u"新的"_s,
                                        .period = BudgetPeriod::monthly,
                                        .startDate = u"2024-05-01"_s});
                }).contains(u"refused"_s));
        // The failed create left no budget row and no change, so the row insert was undone
        // together with the change insert.
        QCOMPARE(f.writes(), before);
        // Deleting also writes a change record, so it fails too, and the budget must still be
        // there afterwards.
        QVERIFY(failureOf([&] { f.budgets().delete_(kept.id); }).contains(u"refused"_s));
        QCOMPARE(f.writes(), before);
        QCOMPARE(f.budgets().get(kept.id), kept);
        // Depth 0 shows that both failed calls closed their own transactions instead of leaving
        // one open.
        QCOMPARE(f.db().transactionDepth(), 0);
    }

    // After a delete the change record is flagged deleted and carries no payload.
    void delete_() {
        BudgetFixture f;
        const Budget b = f.budgets().create(
            {.amountMinor = 100, .name = u"吃饭"_s, .period = BudgetPeriod::monthly, .startDate = u"2024-05-01"_s});
        f.budgets().delete_(b.id);
        QCOMPARE(f.count(u"budgets"_s), qint64(0));
        const ChangeRecord record = ChangeRecord::fromRow(f.changeRows().last());
        QCOMPARE(record.entity, ChangeEntity::budget);
        QCOMPARE(record.entityId, b.id);
        QVERIFY(record.deleted);
        QCOMPARE(record.payload, std::nullopt);

        const qint64 before = f.writes();
        // A second delete of the same id fails with NotFound, and so does get on an id that never
        // existed; neither writes anything.
        QCOMPARE(failureOf([&] { f.budgets().delete_(b.id); }), u"NotFoundException: budget not found: "_s + b.id);
        QCOMPARE(failureOf([&] { f.budgets().get(u"x"_s); }), u"NotFoundException: budget not found: x"_s);
        QCOMPARE(f.writes(), before);
    }

    // list() returns active budgets only, and list(false) returns them all in the same order.
    void listOrderAndActiveOnly() {
        BudgetFixture f;
        const Budget first = f.budgets().create(
            {.amountMinor = 100, .name = u"乙"_s, .period = BudgetPeriod::monthly, .startDate = u"2024-05-01"_s});
        // The clock moves 1000 ms between the three writes, so each budget gets a different
        // creation time.
        f.advanceMs(1000);
        // upsertRaw takes the synced JSON form, which is the route used here to store an inactive
        // budget.
        f.budgets().upsertRaw(Json{{"id", "off"},
                                   {"name", "甲"},
                                   {"amount_minor", 100},
                                   {"currency", "CNY"},
                                   {"period", "weekly"},
                                   {"start_date", "2024-05-01"},
                                   {"is_active", false}});
        f.advanceMs(1000);
        const Budget third = f.budgets().create(
            {.amountMinor = 100, .name = u"甲"_s, .period = BudgetPeriod::monthly, .startDate = u"2024-05-01"_s});
        QStringList ids;
        for (const Budget& b : f.budgets().list()) {
            ids.append(b.id);
        }
        // The inactive budget is left out and the rest keep their creation order.
        QCOMPARE(ids, (QStringList{first.id, third.id}));
        ids.clear();
        for (const Budget& b : f.budgets().list(false)) {
            ids.append(b.id);
        }
        QCOMPARE(ids, (QStringList{first.id, u"off"_s, third.id}));
    }

    // Each row adds one transaction in May 2024 (or near it) and says what it adds to a monthly budget on 餐饮 and
    // to one over all spending.
    void spending_data() {
        // food and all are the amounts the added transaction contributes to the 餐饮 budget and to
        // the overall budget.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("account");
        QTest::addColumn<qint64>("food");
        QTest::addColumn<qint64>("all");
        // 12:00 at +08:00 on May 10 is well inside May in every offset, so the rows with mid test
        // type, category, status and currency only.
        const QString mid = u"2024-05-10T12:00:00+08:00"_s;
        const QString ok = u"confirmed"_s;
        const QString cny = u"wechat"_s;
        // clang-format off
        QTest::newRow("expense in 餐饮") << u"expense"_s << u"food"_s << mid << ok << cny << qint64(1000) << qint64(1000);
        // The transaction is on pourOver, two levels under 餐饮, and still counts for the food
        // budget.
        QTest::newRow("expense two levels down") << u"expense"_s << u"@pourOver"_s << mid << ok << cny << qint64(1000) << qint64(1000);
        // Refunds count as negative spending, both in the category budget and in the overall one.
        QTest::newRow("refund one level down") << u"refund"_s << u"@coffee"_s << mid << ok << cny << qint64(-1000) << qint64(-1000);
        // A refund in another category lowers overall spending but leaves the food budget alone.
        QTest::newRow("refund elsewhere") << u"refund"_s << u"transport"_s << mid << ok << cny << qint64(0) << qint64(-1000);
        QTest::newRow("expense without category") << u"expense"_s << QString() << mid << ok << cny << qint64(0) << qint64(1000);
        QTest::newRow("expense elsewhere") << u"expense"_s << u"transport"_s << mid << ok << cny << qint64(0) << qint64(1000);
        QTest::newRow("income") << u"income"_s << u"salary"_s << mid << ok << cny << qint64(0) << qint64(0);
        // Transfers, income and adjustments count toward neither budget.
        QTest::newRow("transfer") << u"transfer"_s << QString() << mid << ok << cny << qint64(0) << qint64(0);
        QTest::newRow("adjustment") << u"adjustment"_s << QString() << mid << ok << cny << qint64(0) << qint64(0);
        // A void transaction is left out even though its postings exist.
        QTest::newRow("void expense") << u"expense"_s << u"food"_s << mid << u"void"_s << cny << qint64(0) << qint64(0);
        // The expense is in USD and both budgets are in CNY, so it counts toward neither.
        QTest::newRow("other currency") << u"expense"_s << u"food"_s << mid << ok << u"usd"_s << qint64(0) << qint64(0);
        // Worked case: 00:30 on May 1 at +14:00 is 10:30 UTC on April 30, yet it counts. Periods
        // are matched against the local day under the transaction's own offset, not the UTC
        // instant.
        QTest::newRow("first day 00:30 at +14:00") << u"expense"_s << u"food"_s << u"2024-05-01T00:30:00+14:00"_s << ok << cny << qint64(1000) << qint64(1000);
        QTest::newRow("first day 00:30 at -05:00") << u"expense"_s << u"food"_s << u"2024-05-01T00:30:00-05:00"_s << ok << cny << qint64(1000) << qint64(1000);
        QTest::newRow("last day 23:30 at +08:00") << u"expense"_s << u"food"_s << u"2024-05-31T23:30:00+08:00"_s << ok << cny << qint64(1000) << qint64(1000);
        QTest::newRow("last day 23:30 at -12:00") << u"expense"_s << u"food"_s << u"2024-05-31T23:30:00-12:00"_s << ok << cny << qint64(1000) << qint64(1000);
        // 23:30 on April 30 at -12:00 is 11:30 UTC on May 1, yet it is left out because its local
        // day is April 30.
        QTest::newRow("day before 23:30 at -12:00") << u"expense"_s << u"food"_s << u"2024-04-30T23:30:00-12:00"_s << ok << cny << qint64(0) << qint64(0);
        QTest::newRow("day after 00:30 at +14:00") << u"expense"_s << u"food"_s << u"2024-06-01T00:30:00+14:00"_s << ok << cny << qint64(0) << qint64(0);
        QTest::newRow("day after 00:30 at +08:00") << u"expense"_s << u"food"_s << u"2024-06-01T00:30:00+08:00"_s << ok << cny << qint64(0) << qint64(0);
        // clang-format on
    }

    // Builds two monthly budgets from May 1, adds a fixed base expense and the row's transaction,
    // then reads the statuses on May 20.
    void spending() {
        QFETCH(QString, type);
        QFETCH(QString, category);
        QFETCH(QString, when);
        QFETCH(QString, status);
        QFETCH(QString, account);
        QFETCH(qint64, food);
        QFETCH(qint64, all);
        BudgetFixture f;
        // Created first so it comes first in the statuses, ahead of the overall budget.
        const Budget onFood = f.budgets().create({.amountMinor = 100000,
                                                  .categoryId = u"food"_s,
                                                  .name = u"吃饭"_s,
                                                  .period = BudgetPeriod::monthly,
                                                  .startDate = u"2024-05-01"_s});
        const Budget overall = f.budgets().create(
            {.amountMinor = 100000, .name = u"全部"_s, .period = BudgetPeriod::monthly, .startDate = u"2024-05-01"_s});
        // A transaction that always counts, so that the row's own effect shows against a known base.
        f.addTransaction(u"base"_s, u"expense"_s, u"2024-05-15T12:00:00+08:00"_s, 5000, u"food"_s);
        // A null category stays nullopt; the markers are swapped for the fixture's ids, and any
        // other text is used as a category id.
        std::optional<QString> categoryId;
        if (category == u"@coffee"_s) {
            categoryId = f.coffee;
        } else if (category == u"@pourOver"_s) {
            categoryId = f.pourOver;
        } else if (!category.isNull()) {
            categoryId = category;
        }
        f.addTransaction(u"t"_s, type, when, 1000, categoryId, status, account);

        // May 20 lies in the May period of both budgets, so both report 2024-05-01 to 2024-05-31.
        const QList<BudgetStatus> statuses = f.budgets().statuses(u"2024-05-20"_s);
        QCOMPARE(statuses.size(), 2);
        QCOMPARE(statuses[0].budget, onFood);
        QCOMPARE(statuses[0].from, u"2024-05-01"_s);
        QCOMPARE(statuses[0].to, u"2024-05-31"_s);
        // The base expense of 5000 is on food, so it counts for both budgets; only the row's own
        // amount differs.
        QCOMPARE(statuses[0].spentMinor, 5000 + food);
        QCOMPARE(statuses[1].budget, overall);
        QCOMPARE(statuses[1].spentMinor, 5000 + all);
    }

    // Spending is read per distinct period, not per budget or transaction; budgets are not read again one by one.
    void statusesReadEachPeriodOnce() {
        // Sets up four budgets over two distinct periods, the month of May and the week from May
        // 6, and counts the SQL statements statuses runs.
        BudgetFixture f;
        const auto add = [&](const char* name, BudgetPeriod period, const char* start,
                             const std::optional<QString>& category) {
            f.budgets().create({.amountMinor = 10000,
                                .categoryId = category,
                                .name = QString::fromUtf8(name),
                                .period = period,
                                .startDate = QString::fromLatin1(start)});
        };
        add("吃饭", BudgetPeriod::monthly, "2024-05-01", u"food"_s);
        add("咖啡", BudgetPeriod::monthly, "2024-05-01", f.coffee);
        add("全部", BudgetPeriod::monthly, "2024-05-01", std::nullopt);
        add("本周", BudgetPeriod::weekly, "2024-05-06", std::nullopt);
        // Thirty expenses of 100, one a day from May 1 to May 30. Odd i go to food and even i to
        // pourOver, 15 each.
        for (int i = 0; i < 30; ++i) {
            // The day is padded to two digits, so i = 0 gives 2024-05-01.
            f.addTransaction(u"t"_s + QString::number(i), u"expense"_s,
                             u"2024-05-%1T12:00:00+08:00"_s.arg(i + 1, 2, 10, QLatin1Char('0')), 100,
                             i % 2 ? u"food"_s : f.pourOver);
        }
        QStringList statements;
        f.db().setStatementTrace([&](const QString& sql) { statements.append(sql); });
        const QList<BudgetStatus> statuses = f.budgets().statuses(u"2024-05-10"_s);
        f.db().setStatementTrace({});
        // Worked totals: food takes in all 30 × 100 = 3000, coffee only the 15 pourOver ones for
        // 1500, the overall budget 3000.
        QCOMPARE(statuses.size(), 4);
        QCOMPARE(statuses[0].spentMinor, 3000);
        QCOMPARE(statuses[1].spentMinor, 1500);
        QCOMPARE(statuses[2].spentMinor, 3000);
        QCOMPARE(statuses[3].from, u"2024-05-06"_s);
        // May 10 lies in the week from May 6 to May 12, whose seven expenses of 100 give 700.
        QCOMPARE(statuses[3].to, u"2024-05-12"_s);
        QCOMPARE(statuses[3].spentMinor, 700);
        const auto reading = [&](const QString& table) {
            return std::count_if(statements.cbegin(), statements.cend(),
                                 [&](const QString& sql) { return sql.contains(u"FROM "_s + table); });
        };
        // Two reads of transactions, one for each distinct period, even though four budgets use
        // them.
        QCOMPARE(reading(u"transactions"_s), 2);
        QCOMPARE(reading(u"budgets"_s), 1);
        QCOMPARE(reading(u"categories"_s), 1);
        // The four statements are the two spending reads plus one read each of budgets and
        // categories, with nothing else run.
        QCOMPARE(statements.size(), 4);
    }

    // The spending read walks the period's range of event times, not the whole ledger.
    void spendingReadUsesTheTimeIndex() {
        // Traces the spending statement and asks SQLite for its plan, which needs only the
        // statement text.
        BudgetFixture f;
        f.budgets().create(
            {.amountMinor = 100, .name = u"全部"_s, .period = BudgetPeriod::monthly, .startDate = u"2024-05-01"_s});
        QString spendingSql;
        f.db().setStatementTrace([&](const QString& sql) {
            if (sql.contains(u"FROM transactions"_s)) {
                spendingSql = sql;
            }
        });
        f.budgets().statuses(u"2024-05-10"_s);
        f.db().setStatementTrace({});
        QVERIFY(!spendingSql.isEmpty());
        QStringList plan;
        // The statement is rerun under EXPLAIN QUERY PLAN with its two parameters bound to 0 and
        // 1; only the plan is read, not the rows.
        for (const DbRow& row : f.db().select(u"EXPLAIN QUERY PLAN "_s + spendingSql, {qint64(0), qint64(1)})) {
            plan.append(rowText(row, u"detail"_s));
        }
        const QString text = plan.join(u" | "_s);
        QVERIFY2(text.contains(u"idx_tx_occurred"_s), qPrintable(text));
        // SQLite's plan says SCAN for a full table pass and SEARCH when it uses an index, so the
        // plan must name idx_tx_occurred and contain no SCAN.
        QVERIFY2(!text.contains(u"SCAN"_s), qPrintable(text));
    }

    // With no budgets, statuses returns an empty list; one budget with an unreadable start makes
    // the whole call fail.
    void statusesWithoutBudgetsOrWithABadStart() {
        BudgetFixture f;
        QVERIFY(f.budgets().statuses(u"2024-05-10"_s).isEmpty());
        f.budgets().create(
            {.amountMinor = 100, .name = u"坏的"_s, .period = BudgetPeriod::monthly, .startDate = u"5月1日"_s});
        // create stores the start unchecked, so the failure only shows when a status is worked
        // out.
        QCOMPARE(failureOf([&] { f.budgets().statuses(u"2024-05-10"_s); }), u"FormatException: invalid date: 5月1日"_s);
    }

    // A budget whose start does not read is reported on its own entry; the others keep their statuses.
    void statusEntriesKeepTheOthers() {
        // Same bad start as above, but statusEntries keeps each budget's result apart.
        BudgetFixture f;
        const Budget good = f.budgets().create(
            {.amountMinor = 10000, .name = u"全部"_s, .period = BudgetPeriod::monthly, .startDate = u"2024-05-01"_s});
        const Budget bad = f.budgets().create(
            {.amountMinor = 100, .name = u"坏的"_s, .period = BudgetPeriod::monthly, .startDate = u"5月1日"_s});
        f.addTransaction(u"t"_s, u"expense"_s, u"2024-05-10T12:00:00+08:00"_s, 2500, u"food"_s);

        // Entries come in creation order, each with either a status or a failure text.
        const QList<BudgetStatusEntry> entries = f.budgets().statusEntries(u"2024-05-10"_s);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].budget, good);
        QVERIFY(entries[0].status && entries[0].failure.isEmpty());
        QCOMPARE(entries[0].status->spentMinor, 2500);
        QCOMPARE(entries[0].status->to, u"2024-05-31"_s);
        QCOMPARE(entries[1].budget, bad);
        QVERIFY(!entries[1].status);
        // The failure text is the same one statuses would throw for this budget.
        QCOMPARE(entries[1].failure, u"FormatException: invalid date: 5月1日"_s);
        // The day itself is the caller's: one that does not read fails the call.
        QCOMPARE(failureOf([&] { f.budgets().statusEntries(u"today"_s); }), u"FormatException: invalid date: today"_s);
    }

    // Checks the JSON text key by key and in key order, then reads it back.
    void jsonForm() {
        Budget b = budgetOf(BudgetPeriod::quarterly, u"2024-04-01"_s);
        b.categoryId = u"food"_s;
        b.endDate = u"2024-12-31"_s;
        b.alertThreshold = 1.0;
        b.isActive = false;
        const QString text = dumpJson(BudgetStore::toJson(b));
        // alert_threshold 1.0 is written as a real with a decimal point, and the keys follow a
        // fixed order.
        QCOMPARE(text, u"{\"id\":\"b\",\"name\":\"预算\",\"category_id\":\"food\",\"amount_minor\":10000,"
                       "\"currency\":\"CNY\",\"period\":\"quarterly\",\"start_date\":\"2024-04-01\","
                       "\"end_date\":\"2024-12-31\",\"alert_threshold\":1.0,\"is_active\":false}"_s);
        // Reading the dumped text back gives a budget equal to the original in every field.
        QCOMPARE(BudgetStore::fromJson(parseJson(text)), b);
        b.categoryId.reset();
        b.endDate.reset();
        // Without a category or end date the budget still makes the round trip, though the text
        // for absent fields is not checked.
        QCOMPARE(BudgetStore::fromJson(BudgetStore::toJson(b)), b);
    }

    // Each row overwrites one key of a valid map with a value of the wrong kind and names the
    // exception kind expected.
    void fromJsonRefusesWrongKinds_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // JSON text
        QTest::addColumn<QString>("kind");
        QTest::newRow("amount as text") << u"amount_minor"_s << u"\"100\""_s << u"TypeError"_s;
        QTest::newRow("amount as real") << u"amount_minor"_s << u"100.5"_s << u"TypeError"_s;
        // A null name counts as the wrong kind, not as missing.
        QTest::newRow("name missing") << u"name"_s << u"null"_s << u"TypeError"_s;
        QTest::newRow("category as number") << u"category_id"_s << u"7"_s << u"TypeError"_s;
        QTest::newRow("threshold as text") << u"alert_threshold"_s << u"\"0.8\""_s << u"TypeError"_s;
        // A well-typed but unknown period gives ArgumentError, not TypeError.
        QTest::newRow("unknown period") << u"period"_s << u"\"daily\""_s << u"ArgumentError"_s;
        // A null key means the whole map is swapped for an array.
        QTest::newRow("not a map") << QString() << QString() << u"TypeError"_s;
    }

    // Both fromJson and upsertRaw must refuse the same map with the same kind, and the refusal
    // must leave no budget row.
    void fromJsonRefusesWrongKinds() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, kind);
        BudgetFixture f;
        Json map = BudgetStore::toJson(budgetOf(BudgetPeriod::monthly, u"2024-05-01"_s));
        // A JSON array instead of an object, for the "not a map" row.
        if (key.isNull()) {
            map = Json::array();
        } else {
            map[toStd(key)] = parseJson(value);
        }
        // Only the prefix "Kind: " is compared, so the wording of the message is free.
        QVERIFY(failureOf([&] { BudgetStore::fromJson(map); }).startsWith(kind + u": "_s));
        QVERIFY(failureOf([&] { f.budgets().upsertRaw(map); }).startsWith(kind + u": "_s));
        QCOMPARE(f.count(u"budgets"_s), qint64(0));
    }

    // Each row lays extra entries over a minimal synced map and gives the active flag and
    // threshold that must come out.
    void upsertRawDefaults_data() {
        QTest::addColumn<QString>("extra"); // JSON text of entries laid over the minimal map
        QTest::addColumn<bool>("active");
        QTest::addColumn<double>("threshold");
        QTest::newRow("nothing") << u"{}"_s << true << 0.8;
        QTest::newRow("is_active 1") << u"{\"is_active\":1}"_s << true << 0.8;
        // Only the boolean false turns a budget off; the number 0 leaves it active.
        QTest::newRow("is_active 0 is not false") << u"{\"is_active\":0}"_s << true << 0.8;
        QTest::newRow("is_active true") << u"{\"is_active\":true}"_s << true << 0.8;
        QTest::newRow("is_active false") << u"{\"is_active\":false}"_s << false << 0.8;
        // A null threshold falls back to 0.8, like a missing one.
        QTest::newRow("threshold null") << u"{\"alert_threshold\":null}"_s << true << 0.8;
        // An integer threshold is read as a real, so 1 becomes 1.0.
        QTest::newRow("threshold integer") << u"{\"alert_threshold\":1}"_s << true << 1.0;
        QTest::newRow("threshold real") << u"{\"alert_threshold\":0.5}"_s << true << 0.5;
    }

    // Checks the defaults upsertRaw fills in, that it writes no change record, and that both
    // timestamps take the fixture clock.
    void upsertRawDefaults() {
        QFETCH(QString, extra);
        QFETCH(bool, active);
        QFETCH(double, threshold);
        BudgetFixture f;
        // The amount is 0 here, which create refuses, so upsertRaw does not apply that rule.
        Json map{{"id", "r1"},        {"name", "远程"},      {"category_id", nullptr},    {"amount_minor", 0},
                 {"currency", "CNY"}, {"period", "monthly"}, {"start_date", "2024-05-01"}};
        // update overwrites the keys of the minimal map with those in extra and adds the rest.
        map.update(parseJson(extra));
        const qint64 changes = f.count(u"changes"_s);
        f.budgets().upsertRaw(map);
        const Budget b = f.budgets().get(u"r1"_s);
        QCOMPARE(b.isActive, active);
        QCOMPARE(b.alertThreshold, threshold);
        QCOMPARE(b.amountMinor, qint64(0));
        QCOMPARE(b.endDate, std::nullopt);
        // Raw upserts write no change record, unlike create and delete.
        QCOMPARE(f.count(u"changes"_s), changes);
        const DbRow row = f.db().select(u"SELECT created_at, updated_at FROM budgets WHERE id = 'r1'"_s).first();
        QCOMPARE(rowInt(row, u"created_at"_s), f.nowMs());
        QCOMPARE(rowInt(row, u"updated_at"_s), f.nowMs());
    }

    // A second upsert with the same id replaces the row instead of adding one.
    void upsertRawReplacesAndDeleteRaw() {
        BudgetFixture f;
        Budget b = budgetOf(BudgetPeriod::monthly, u"2024-05-01"_s);
        f.budgets().upsertRaw(BudgetStore::toJson(b));
        b.name = u"改名"_s;
        b.categoryId = f.coffee;
        f.budgets().upsertRaw(BudgetStore::toJson(b));
        // Only the one budget remains, carrying the new name and category.
        QCOMPARE(f.budgets().list(false), QList<Budget>{b});
        // A category that does not exist fails on the foreign key and leaves the budget as it was.
        Budget missing = b;
        missing.categoryId = u"gone"_s;
        // The unknown category fails at the database's foreign key, so the error is a
        // DatabaseException.
        QVERIFY(failureOf([&] {
                    f.budgets().upsertRaw(BudgetStore::toJson(missing));
                }).startsWith(u"DatabaseException: "_s));
        QCOMPARE(f.budgets().get(b.id), b);
        const qint64 changes = f.count(u"changes"_s);
        // deleteRaw removes the row without a change record, and an unknown id as in the next call
        // raises no error.
        f.budgets().deleteRaw(b.id);
        f.budgets().deleteRaw(u"never"_s);
        QCOMPARE(f.count(u"budgets"_s), qint64(0));
        QCOMPARE(f.count(u"changes"_s), changes);
    }

    // The ledger hands out the same BudgetStore each time, so state kept in it is shared.
    void ledgerKeepsOneStore() {
        BudgetFixture f;
        QCOMPARE(&f.ledger().budgets(), &f.ledger().budgets());
    }
};

// Makes a main that runs the TestBudgets slots without a GUI application. The moc include after it
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestBudgets)
#include "tst_budgets.moc"
