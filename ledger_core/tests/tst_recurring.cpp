/*
 * Exercises the recurring-rule store through a ledger fixture whose clock is pinned at noon on
 * 2024-06-20 at UTC+8. Pure date stepping is checked first through advanceDate. Then generateDue
 * is run against rules stored either through create, which validates and logs a change, or through
 * upsertRaw, which stores a raw JSON map. Many tests compare a weighted count of rows in the
 * recurring, drafts, changes and audit_log tables before and after a call, to show that refused or
 * failing calls leave the database untouched. Errors are compared as the text of Error::toString,
 * captured by failureOf.
 */
#include "ledger_core/recurring_store.h"

#include "ledger_fixture.h"

#include "common/errors.h"
#include "ledger_core/audit_actions.h"
#include "ledger_core/change_log.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/transaction.h"

#include <QTest>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

namespace {

// 2024-06-20T12:00:00+08:00, the day the runs below take as today.
const qint64 kTodayMs = QDateTime::fromString(u"2024-06-20T12:00:00+08:00"_s, Qt::ISODate).toMSecsSinceEpoch();
// Today as the yyyy-MM-dd text that generateDue takes; it is the local date of kTodayMs at +08:00.
const QString kToday = u"2024-06-20"_s;
// Offset from UTC in minutes, as generateDue takes it: 480 gives the +08:00 suffix seen in
// occurrenceTime.
constexpr int kShanghai = 480;

// Runs f and returns the text of any Error it throws, or the marker "no failure" when it returns
// normally, so an outcome is compared as one string. Exceptions of other types pass through.
QString failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.toString();
    }
    return u"no failure"_s;
}

// What the recurring page hands over: a complete expense payload without its time.
Json rentTemplate() {
    // Holds type, amount_minor and currency, the three keys create insists on, plus account and
    // category ids that the fixture creates. occurred_at is left out because each generated draft
    // fills it in.
    return Json{{"type", "expense"},      {"amount_minor", 350000},   {"currency", "CNY"},
                {"account_id", "wechat"}, {"category_id", "housing"}, {"description", "房租"}};
}

// Builds a rule in the raw form upsertRaw takes, with every key present, active, auto-creating and
// never generated, so a test can change one key to reach one case.
Json ruleMap(const QString& id, const QString& frequency, qint64 interval, const QString& nextDue,
             const Json& templ = rentTemplate()) {
    return Json{{"id", toStd(id)},           {"name", "房租"},
                {"template", templ},         {"frequency", toStd(frequency)},
                {"interval", interval},      {"next_due", toStd(nextDue)},
                {"reminder_days_before", 0}, {"auto_create", true},
                {"is_active", true},         {"last_generated", nullptr}};
}

// Reduces drafts to the yyyy-MM-dd part of each occurred_at, in draft order;
// "2024-05-10T09:00:00+08:00" becomes "2024-05-10".
QStringList dueDaysOf(const QList<Draft>& drafts) {
    QStringList days;
    for (const Draft& d : drafts) {
        days.append(fromStd(d.payload.at("occurred_at").get<std::string>()).left(10));
    }
    return days;
}

// A ledger with the default categories and a CNY account wechat; its clock stands at noon of kToday in Shanghai.
class RecurringFixture : public LedgerFixture {
public:
    // The default categories and the wechat account let rentTemplate's category_id and account_id
    // refer to rows that exist. The clock is set last, so rules written afterwards carry kTodayMs.
    RecurringFixture() {
        ledger().seedDefaultCategories();
        ledger().createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
        setNowMs(kTodayMs);
    }

    RecurringStore& recurring() { return ledger().recurring(); }

    // Counts change-log rows of the recurring entity for one id, which tells whether a call logged
    // the rule.
    qint64 changesOf(const QString& id) {
        return rowInt(
            db().select(u"SELECT COUNT(*) AS n FROM changes WHERE entity = 'recurring' AND entity_id = ?"_s, {id})
                .first(),
            u"n"_s);
    }

    // Whole stored row of one rule, compared field for field to show that a call left it
    // unchanged.
    DbRow rowOf(const QString& id) { return db().select(u"SELECT * FROM recurring WHERE id = ?"_s, {id}).first(); }

    // Rows that any write of the store or of proposing would add to.
    qint64 writes() {
        // Packs four table counts into one number so that one comparison covers them all: 1 rule,
        // 2 drafts, 3 changes and 4 audit rows give 1020304.
        return count(u"recurring"_s) * 1000000 + count(u"drafts"_s) * 10000 + count(u"changes"_s) * 100 +
               count(u"audit_log"_s);
    }
};

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data supplies the rows that QFETCH
// reads back in the case of the same name.
class TestRecurring : public QObject {
    Q_OBJECT

private slots:
    // Rows of start date, frequency and interval, with the date expected after one step. Monthly
    // and yearly steps clamp to the last day of the target month: 2024-01-31 plus one month is
    // 2024-02-29, while 2023-01-31 gives 2023-02-28.
    void advanceDate_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<Frequency>("frequency");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<QString>("next");
        // Converts the Latin-1 literals so that each row fits on one line.
        const auto row = [](const char* name, const char* date, Frequency f, qint64 interval, const char* next) {
            QTest::newRow(name) << QString::fromLatin1(date) << f << interval << QString::fromLatin1(next);
        };
        using F = Frequency;
        row("month end into leap February", "2024-01-31", F::monthly, 1, "2024-02-29");
        row("month end into February", "2023-01-31", F::monthly, 1, "2023-02-28");
        row("31 March to 30 April", "2024-03-31", F::monthly, 1, "2024-04-30");
        row("into the next year", "2024-12-15", F::monthly, 1, "2025-01-15");
        row("two months over year end", "2024-12-31", F::monthly, 2, "2025-02-28");
        // Thirteen months from 2024-01-31 lands in February 2025, a common year, so the day is cut
        // to 28.
        row("thirteen months", "2024-01-31", F::monthly, 13, "2025-02-28");
        row("twelve months from a leap day", "2024-02-29", F::monthly, 12, "2025-02-28");
        row("leap day, yearly", "2024-02-29", F::yearly, 1, "2025-02-28");
        // Four years from a leap day reaches another leap year, so the 29th is kept.
        row("leap day, every four years", "2024-02-29", F::yearly, 4, "2028-02-29");
        row("yearly", "2023-03-15", F::yearly, 1, "2024-03-15");
        row("weekly every two weeks", "2024-06-05", F::weekly, 2, "2024-06-19");
        row("weekly over year end", "2024-12-28", F::weekly, 1, "2025-01-04");
        row("daily onto a leap day", "2024-02-28", F::daily, 1, "2024-02-29");
        row("daily in a common year", "2023-02-28", F::daily, 1, "2023-03-01");
        row("daily over year end", "2024-12-31", F::daily, 1, "2025-01-01");
        row("daily, ten days", "2024-06-25", F::daily, 10, "2024-07-05");
        // Unpadded month and day are read, and the result comes back padded.
        row("unpadded text", "2024-6-1", F::daily, 1, "2024-06-02");
        // A day past the month's end is not refused: 2024-02-30 is taken as 2024-03-01, and one
        // month on from that is 2024-04-01.
        row("day past month end carries over", "2024-02-30", F::monthly, 1, "2024-04-01");
    }

    // Steps once from the fetched date and compares the text returned.
    void advanceDate() {
        QFETCH(QString, date);
        QFETCH(Frequency, frequency);
        QFETCH(qint64, interval);
        QFETCH(QString, next);
        QCOMPARE(tavrin::advanceDate(date, frequency, interval), next);
    }

    // Each step starts from the date reached, so a day cut short once stays short.
    void advanceDateKeepsACutDay() {
        // Stepping 2024-01-31 three times gives 02-29, then 03-29 and 04-29, rather than 03-31 and
        // 04-30.
        QStringList chain{u"2024-01-31"_s};
        for (int i = 0; i < 3; ++i) {
            chain.append(tavrin::advanceDate(chain.last(), Frequency::monthly, 1));
        }
        QCOMPARE(chain, (QStringList{u"2024-01-31"_s, u"2024-02-29"_s, u"2024-03-29"_s, u"2024-04-29"_s}));
    }

    // Each row pairs a date with its exact error text. A null failure marks the row that tests an
    // interval too large for any frequency, in place of one fixed call.
    void advanceDateFailures_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<QString>("failure");
        QTest::newRow("slashes") << u"2024/01/01"_s << qint64(1) << u"FormatException: invalid date: 2024/01/01"_s;
        QTest::newRow("two parts") << u"2024-01"_s << qint64(1) << u"FormatException: invalid date: 2024-01"_s;
        QTest::newRow("words") << u"下个月"_s << qint64(1) << u"FormatException: invalid date: 下个月"_s;
        // A space inside the date is refused, although an unpadded date such as 2024-6-1 is
        // accepted.
        QTest::newRow("blank inside") << u"2024- 1-01"_s << qint64(1) << u"FormatException: invalid date: 2024- 1-01"_s;
        // One month past 9999-12-31 falls outside the years the calendar allows, which is an
        // ArgumentError rather than a FormatException.
        QTest::newRow("past year 9999") << u"9999-12-31"_s << qint64(1)
                                        << u"ArgumentError: date out of range: 9999-12-31"_s;
        // The interval of 1 is not used; the case below puts the largest qint64 in its place.
        QTest::newRow("huge interval") << u"2024-01-01"_s << qint64(1) << QString();
    }

    void advanceDateFailures() {
        QFETCH(QString, date);
        QFETCH(qint64, interval);
        QFETCH(QString, failure);
        // A null failure selects the huge-interval branch.
        if (failure.isNull()) {
            // Steps too large for the calendar fail the same way, whatever the frequency.
            for (Frequency f : enumValues<Frequency>()) {
                // The message names the starting date, since the result cannot be formed.
                QCOMPARE(failureOf([&] { tavrin::advanceDate(date, f, std::numeric_limits<qint64>::max()); }),
                         u"ArgumentError: date out of range: "_s + date);
            }
            return;
        }
        // The remaining rows all use a monthly step of one.
        QCOMPARE(failureOf([&] { tavrin::advanceDate(date, Frequency::monthly, interval); }), failure);
    }

    // What one run on kToday drafts of a rule and where it leaves the rule's next due date. A rule that cannot be
    // stepped past today is left as it is.
    void generateDueCatchesUp_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<QString>("nextDue");
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<QString>("after");
        const auto row = [](const char* name, const char* frequency, qint64 interval, const char* nextDue,
                            const QStringList& days, const char* after) {
            QTest::newRow(name) << QString::fromLatin1(frequency) << interval << QString::fromLatin1(nextDue) << days
                                << QString::fromLatin1(after);
        };
        // clang-format off
        row("three periods overdue", "monthly", 1, "2024-04-10", {u"2024-04-10"_s, u"2024-05-10"_s, u"2024-06-10"_s}, "2024-07-10");
        // Five periods overdue still yields three drafts, 2024-01-10 to 03-10. The due date then
        // jumps to 2024-07-10, the first step after today, so April to June are never drafted.
        row("five periods overdue", "monthly", 1, "2024-01-10", {u"2024-01-10"_s, u"2024-02-10"_s, u"2024-03-10"_s}, "2024-07-10");
        // A rule due today counts as due, and the day itself is drafted.
        row("due today", "monthly", 1, "2024-06-20", {u"2024-06-20"_s}, "2024-07-20");
        // A rule due tomorrow yields nothing and keeps its date.
        row("due tomorrow", "monthly", 1, "2024-06-21", {}, "2024-06-21");
        // The day cut to 29 in February stays 29 in every later month, so the date left after
        // today is 2024-06-29.
        row("month end", "monthly", 1, "2024-01-31", {u"2024-01-31"_s, u"2024-02-29"_s, u"2024-03-29"_s}, "2024-06-29");
        // From a leap day, yearly steps give 28 February in each later year; three are drafted,
        // and the next date past 2024-06-20 is 2025-02-28.
        row("leap day yearly", "yearly", 1, "2020-02-29", {u"2020-02-29"_s, u"2021-02-28"_s, u"2022-02-28"_s}, "2025-02-28");
        row("fortnightly, long overdue", "weekly", 2, "2024-01-03", {u"2024-01-03"_s, u"2024-01-17"_s, u"2024-01-31"_s}, "2024-07-03");
        // Even after twenty-four years of daily steps, only three drafts are made, and the rule
        // lands on the day after today.
        row("daily since 2000", "daily", 1, "2000-01-01", {u"2000-01-01"_s, u"2000-01-02"_s, u"2000-01-03"_s}, "2024-06-21");
        // Yesterday and today are both drafted, and the rule moves to tomorrow.
        row("daily, due yesterday", "daily", 1, "2024-06-19", {u"2024-06-19"_s, u"2024-06-20"_s}, "2024-06-21");
        // An interval of 0 or -1 gives no forward step, so no draft is made and nothing is
        // written.
        row("interval 0", "monthly", 0, "2024-06-01", {}, "2024-06-01");
        row("negative interval", "weekly", -1, "2024-06-01", {}, "2024-06-01");
        // A next due date that advanceDate cannot read leaves the rule as stored instead of
        // stopping the run.
        row("next due unreadable", "monthly", 1, "soon", {}, "soon");
        row("next due with slashes", "daily", 1, "2024/06/01", {}, "2024/06/01");
        row("next due in year 0", "daily", 1, "0000-06-01", {}, "0000-06-01");
        // Although 2024-06-01 is due, no draft is made when the step after it would leave the
        // calendar, for 2^60 days or 8000 years alike.
        row("step beyond the calendar", "daily", qint64(1) << 60, "2024-06-01", {}, "2024-06-01");
        row("years beyond the calendar", "yearly", 8000, "2024-06-01", {}, "2024-06-01");
        // clang-format on
    }

    // Runs one fetched rule beside a sound one. It then checks the drafts, the rule's stored state
    // and its change log, and finally that a repeat run is a no-op.
    void generateDueCatchesUp() {
        QFETCH(QString, frequency);
        QFETCH(qint64, interval);
        QFETCH(QString, nextDue);
        QFETCH(QStringList, days);
        QFETCH(QString, after);
        RecurringFixture f;
        f.recurring().upsertRaw(ruleMap(u"r"_s, frequency, interval, nextDue));
        // A sound rule beside it is generated whatever happens to the other.
        f.recurring().upsertRaw(ruleMap(u"sound"_s, u"monthly"_s, 1, u"2024-06-15"_s));
        const DbRow before = f.rowOf(u"r"_s);
        // Moving the clock one minute makes the updated_at written by the run differ from the one
        // upsertRaw stored, so the check below can tell them apart.
        f.advanceMs(60000);

        QList<Draft> drafts;
        // A rule in a bad state must not make the run throw.
        QCOMPARE(failureOf([&] { drafts = f.recurring().generateDue(kToday, kShanghai); }), u"no failure"_s);
        const auto fromRule = [](const QString& id) {
            // Drafts are told apart by fingerprint, which generateDue forms as recurring:<rule
            // id>:<due day>.
            return [id](const Draft& d) { return d.eventFingerprint->startsWith(u"recurring:"_s + id + u":"_s); };
        };
        QList<Draft> ours;
        std::copy_if(drafts.cbegin(), drafts.cend(), std::back_inserter(ours), fromRule(u"r"_s));
        QCOMPARE(dueDaysOf(ours), days);
        // The sound rule, due 2024-06-15, gives exactly one draft.
        QCOMPARE(std::count_if(drafts.cbegin(), drafts.cend(), fromRule(u"sound"_s)), 1);
        QCOMPARE(drafts.size(), days.size() + 1);

        const Recurring rule = f.recurring().get(u"r"_s);
        QCOMPARE(rule.nextDue, after);
        // With nothing drafted, the row is exactly as it was and no change is logged. Otherwise
        // last_generated becomes today, updated_at takes the run's clock, and one change record
        // covers the whole catch-up.
        if (days.isEmpty()) {
            QCOMPARE(f.rowOf(u"r"_s), before);
            QCOMPARE(f.changesOf(u"r"_s), qint64(0));
        } else {
            QCOMPARE(rule.lastGenerated, std::optional<QString>(kToday));
            QCOMPARE(rowInt(f.rowOf(u"r"_s), u"updated_at"_s), f.nowMs());
            QCOMPARE(f.changesOf(u"r"_s), qint64(1));
        }

        // A second run on the same day finds nothing due and writes nothing.
        const qint64 writes = f.writes();
        const DbRow settled = f.rowOf(u"r"_s);
        QVERIFY(f.recurring().generateDue(kToday, kShanghai).isEmpty());
        QCOMPARE(f.writes(), writes);
        QCOMPARE(f.rowOf(u"r"_s), settled);
    }

    // The drafts of one rule's run: one group, pending, complete, at 09:00 local time, marked as the rule's
    // occurrences, proposed by automation.
    void generatedDrafts() {
        RecurringFixture f;
        const Recurring rule = f.recurring().create({.firstDue = u"2024-04-10"_s,
                                                     .frequency = Frequency::monthly,
                                                     .name = u"房租"_s,
                                                     .template_ = rentTemplate()});
        // A second rule gives a second group. Its date of 2024-06-01 is later than the first
        // rule's 2024-04-10 and so places its draft after all three of the first rule's.
        const Recurring other = f.recurring().create({.firstDue = u"2024-06-01"_s,
                                                      .frequency = Frequency::monthly,
                                                      .name = u"话费"_s,
                                                      .template_ = rentTemplate()});
        // Audit rows are counted first so that only those written by the run are checked below.
        const qint64 auditBefore = f.count(u"audit_log"_s);
        const QList<Draft> drafts = f.recurring().generateDue(kToday, kShanghai);
        // Three catch-up drafts for the first rule (10 April, May and June) and one for the
        // second.
        QCOMPARE(drafts.size(), 4);
        // Rule order: by next due date.
        QCOMPARE(drafts[0].eventFingerprint, std::optional<QString>(u"recurring:"_s + rule.id + u":2024-04-10"_s));
        QCOMPARE(drafts[1].eventFingerprint, std::optional<QString>(u"recurring:"_s + rule.id + u":2024-05-10"_s));
        QCOMPARE(drafts[2].eventFingerprint, std::optional<QString>(u"recurring:"_s + rule.id + u":2024-06-10"_s));
        QCOMPARE(drafts[3].eventFingerprint, std::optional<QString>(u"recurring:"_s + other.id + u":2024-06-01"_s));
        // The drafts of one rule share a group id; the other rule gets its own.
        QCOMPARE(drafts[0].groupId, drafts[1].groupId);
        QCOMPARE(drafts[0].groupId, drafts[2].groupId);
        QVERIFY(drafts[3].groupId != drafts[0].groupId);
        for (const Draft& d : drafts) {
            QCOMPARE(d.kind, DraftKind::create);
            QCOMPARE(d.status, DraftStatus::pending);
            QCOMPARE(d.source, Source::recurring);
            QCOMPARE(d.interpreter, std::optional<QString>(u"recurring"_s));
            QCOMPARE(d.modelUsed, std::nullopt);
            // Each generated draft carries a fixed confidence of 0.9. It has no missing fields
            // because rentTemplate is complete.
            QCOMPARE(d.confidence, std::optional<double>(0.9));
            QCOMPARE(d.missingFields, QStringList());
            QCOMPARE(d.possibleDuplicateOf, std::nullopt);
        }
        // The payload is the template unchanged except for occurred_at, which is set to 09:00 in
        // the given offset on the due day.
        Json expected = rentTemplate();
        expected["occurred_at"] = "2024-05-10T09:00:00+08:00";
        QCOMPARE(dumpJson(drafts[1].payload), dumpJson(expected));
        // mid skips the audit rows that existed before the run. Each draft gets one draftPropose
        // row by the automation actor, with the recurring interpreter.
        const QList<DbRow> audit = f.db().select(u"SELECT * FROM audit_log ORDER BY seq"_s).mid(auditBefore);
        QCOMPARE(audit.size(), 4);
        for (const DbRow& row : audit) {
            QCOMPARE(rowText(row, u"action"_s), AuditAction::draftPropose);
            QCOMPARE(rowText(row, u"actor"_s), dbName(Actor::automation));
            QCOMPARE(rowOptText(row, u"interpreter"_s), std::optional<QString>(u"recurring"_s));
        }
        // The rule's change record carries the rule as it now stands.
        const ChangeRecord record = ChangeRecord::fromRow(
            f.db().select(u"SELECT * FROM changes WHERE entity_id = ? ORDER BY seq DESC LIMIT 1"_s, {rule.id}).first());
        // The record equals the rule as read after the run, so it was written once next_due and
        // last_generated had moved.
        QCOMPARE(dumpJson(*record.payload), dumpJson(f.recurring().get(rule.id).toJson()));

        // The draft commits like any other; the link to its rule lives only in the fingerprint.
        const Transaction t = f.ledger().commit(drafts[0].id);
        // The transaction keeps the fingerprint and leaves recurringId empty. Its occurred_at
        // comes back with milliseconds in the same +08:00 offset.
        QCOMPARE(t.eventFingerprint, drafts[0].eventFingerprint);
        QCOMPARE(t.recurringId, std::nullopt);
        QCOMPARE(t.source, Source::recurring);
        QCOMPARE(t.occurredAt.toIso8601String(), u"2024-04-10T09:00:00.000+08:00"_s);
    }

    // Offsets in minutes, including negative ones and ones that are not whole hours; the local
    // wall time is 09:00 in each.
    void occurrenceTime_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("occurredAt");
        QTest::newRow("Shanghai") << 480 << u"2024-06-20T09:00:00+08:00"_s;
        QTest::newRow("UTC") << 0 << u"2024-06-20T09:00:00+00:00"_s;
        QTest::newRow("-05:30") << -330 << u"2024-06-20T09:00:00-05:30"_s;
        QTest::newRow("+05:45") << 345 << u"2024-06-20T09:00:00+05:45"_s;
        QTest::newRow("-12:00") << -720 << u"2024-06-20T09:00:00-12:00"_s;
    }

    void occurrenceTime() {
        QFETCH(int, offset);
        QFETCH(QString, occurredAt);
        RecurringFixture f;
        f.recurring().create(
            {.firstDue = kToday, .frequency = Frequency::weekly, .name = u"房租"_s, .template_ = rentTemplate()});
        // The offset is passed with each run, so the same weekly rule dated today is drafted at
        // 09:00 in whichever offset the caller gives.
        const QList<Draft> drafts = f.recurring().generateDue(kToday, offset);
        QCOMPARE(drafts.size(), 1);
        QCOMPARE(fromStd(drafts[0].payload.at("occurred_at").get<std::string>()), occurredAt);
    }

    void description_data() {
        QTest::addColumn<QString>("templateDescription"); // JSON text, empty for none
        QTest::addColumn<QString>("description");
        QTest::newRow("own description") << u"\"每月房租\""_s << u"每月房租"_s;
        // The rule's name, stored trimmed, stands in when the template has no description or a
        // JSON null.
        QTest::newRow("none: the rule's name") << QString() << u"公寓"_s;
        QTest::newRow("null: the rule's name") << u"null"_s << u"公寓"_s;
        // An empty string is a description that is present, so it is kept and not replaced by the
        // name.
        QTest::newRow("empty text stays") << u"\"\""_s << QString(u""_s);
    }

    void description() {
        QFETCH(QString, templateDescription);
        QFETCH(QString, description);
        RecurringFixture f;
        Json templ = rentTemplate();
        // The description from rentTemplate is removed first so that the "none" row really has no
        // key.
        templ.erase("description");
        if (!templateDescription.isNull()) {
            templ["description"] = parseJson(templateDescription);
        }
        f.recurring().create(
            {.firstDue = kToday, .frequency = Frequency::monthly, .name = u" 公寓 "_s, .template_ = templ});
        const QList<Draft> drafts = f.recurring().generateDue(kToday, kShanghai);
        QCOMPARE(drafts.size(), 1);
        QCOMPARE(fromStd(drafts[0].payload.at("description").get<std::string>()), description);
    }

    // An occurrence already drafted or recorded is not drafted again, and the rule still moves on.
    void duplicatesAreDroppedAndTheRuleMovesOn_data() {
        QTest::addColumn<bool>("commitFirst");
        QTest::newRow("pending draft") << false;
        QTest::newRow("confirmed transaction") << true;
    }

    void duplicatesAreDroppedAndTheRuleMovesOn() {
        QFETCH(bool, commitFirst);
        RecurringFixture f;
        const Recurring rule = f.recurring().create({.firstDue = u"2024-06-10"_s,
                                                     .frequency = Frequency::monthly,
                                                     .name = u"房租"_s,
                                                     .template_ = rentTemplate()});
        // The first run drafts 2024-06-10 and moves the rule to 2024-07-10.
        const QList<Draft> first = f.recurring().generateDue(kToday, kShanghai);
        QCOMPARE(first.size(), 1);
        // Committing turns the pending draft into a confirmed transaction that keeps the same
        // fingerprint.
        if (commitFirst) {
            f.ledger().commit(first[0].id);
        }
        // As if the move of the due date had been lost (an older copy of the rule arrived by sync).
        f.recurring().upsertRaw(rule.toJson());
        // The counts are taken after next_due was put back, so the second run is measured alone.
        const qint64 drafts = f.count(u"drafts"_s);
        const qint64 changes = f.changesOf(rule.id);
        // The rule is due again on 2024-06-10, but that fingerprint already exists as a draft or
        // transaction, so no draft is returned or stored.
        QVERIFY(f.recurring().generateDue(kToday, kShanghai).isEmpty());
        QCOMPARE(f.count(u"drafts"_s), drafts);
        // The rule is still moved past today, and one change is logged for it.
        QCOMPARE(f.recurring().get(rule.id).nextDue, u"2024-07-10"_s);
        QCOMPARE(f.changesOf(rule.id), changes + 1);
        // The skipped occurrence is recorded as the last audit row, draftDedupe, naming the
        // fingerprint it matched.
        const DbRow dedupe = f.auditRows().last();
        QCOMPARE(rowText(dedupe, u"action"_s), AuditAction::draftDedupe);
        QCOMPARE(rowText(dedupe, u"target_id"_s), u"recurring:"_s + rule.id + u":2024-06-10"_s);
    }

    // Inactive rules and rules with auto_create false are both skipped and keep their overdue date
    // of 2024-01-10.
    void onlyActiveAutoCreatingRulesRun() {
        RecurringFixture f;
        Json off = ruleMap(u"off"_s, u"monthly"_s, 1, u"2024-01-10"_s);
        off["is_active"] = false;
        Json manual = ruleMap(u"manual"_s, u"monthly"_s, 1, u"2024-01-10"_s);
        manual["auto_create"] = false;
        f.recurring().upsertRaw(off);
        f.recurring().upsertRaw(manual);
        QVERIFY(f.recurring().generateDue(kToday, kShanghai).isEmpty());
        QCOMPARE(f.recurring().get(u"off"_s).nextDue, u"2024-01-10"_s);
        QCOMPARE(f.recurring().get(u"manual"_s).nextDue, u"2024-01-10"_s);
        // Switched back on, the inactive rule catches up at most three occurrences.
        f.recurring().setActive(u"off"_s, true);
        // Five months overdue, the rule gives January to March and then jumps to 2024-07-10.
        QCOMPARE(dueDaysOf(f.recurring().generateDue(kToday, kShanghai)),
                 (QStringList{u"2024-01-10"_s, u"2024-02-10"_s, u"2024-03-10"_s}));
        QCOMPARE(f.recurring().get(u"off"_s).nextDue, u"2024-07-10"_s);
    }

    // A failure anywhere in a run rolls back every rule of it.
    void aFailingRunWritesNothing() {
        RecurringFixture f;
        f.recurring().upsertRaw(ruleMap(u"a"_s, u"monthly"_s, 1, u"2024-06-01"_s));
        f.recurring().upsertRaw(ruleMap(u"b"_s, u"monthly"_s, 1, u"2024-06-02"_s));
        // A SQLite trigger aborts any insert of a draft whose fingerprint belongs to rule b. The
        // run then fails after rule a, which is due a day earlier, has been drafted.
        f.db().execute(u"CREATE TRIGGER refuse_b BEFORE INSERT ON drafts WHEN NEW.event_fingerprint LIKE "
                       "'recurring:b:%' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
        const qint64 before = f.writes();
        QVERIFY(failureOf([&] { f.recurring().generateDue(kToday, kShanghai); }).contains(u"refused"_s));
        // No table grew, a's due date did not move, and no transaction is left open, so a's work
        // was rolled back along with b's.
        QCOMPARE(f.writes(), before);
        QCOMPARE(f.recurring().get(u"a"_s).nextDue, u"2024-06-01"_s);
        QCOMPARE(f.db().transactionDepth(), 0);
    }

    // today must match yyyy-MM-dd exactly. Unpadded text and impossible days are refused here even
    // though advanceDate accepts both; empty text and a time part are refused too.
    void generateDueRefusesABadToday_data() {
        QTest::addColumn<QString>("today");
        QTest::newRow("unpadded") << u"2024-6-20"_s;
        QTest::newRow("no such day") << u"2024-02-30"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("with time") << u"2024-06-20T00:00"_s;
    }

    void generateDueRefusesABadToday() {
        QFETCH(QString, today);
        RecurringFixture f;
        f.recurring().upsertRaw(ruleMap(u"a"_s, u"monthly"_s, 1, u"2024-06-01"_s));
        const qint64 before = f.writes();
        QCOMPARE(failureOf([&] { f.recurring().generateDue(today, kShanghai); }),
                 u"ArgumentError: today is not a yyyy-MM-dd day: "_s + today);
        // The check comes before any write.
        QCOMPARE(f.writes(), before);
    }

    void create() {
        RecurringFixture f;
        // Audit rows are counted beforehand to show that create writes none.
        const qint64 auditRows = f.count(u"audit_log"_s);
        Json templ = rentTemplate();
        // An occurred_at in the template is dropped: the stored template equals rentTemplate,
        // which has none.
        templ["occurred_at"] = "2024-06-01T09:00:00+08:00";
        const Recurring r = f.recurring().create(
            {.firstDue = u"2024-07-01"_s, .frequency = Frequency::monthly, .name = u"  房租 "_s, .template_ = templ});
        // The name is trimmed of surrounding spaces. Interval, reminder, auto_create and is_active
        // take the defaults 1, 0, true and true.
        QCOMPARE(r.name, u"房租"_s);
        QCOMPARE(dumpJson(r.template_), dumpJson(rentTemplate()));
        QCOMPARE(r.frequency, Frequency::monthly);
        QCOMPARE(r.interval, qint64(1));
        QCOMPARE(r.nextDue, u"2024-07-01"_s);
        QCOMPARE(r.reminderDaysBefore, qint64(0));
        QVERIFY(r.autoCreate);
        QVERIFY(r.isActive);
        QCOMPARE(r.lastGenerated, std::nullopt);
        // get returns the same rule that create returned, and both timestamps are the fixture's
        // clock.
        QCOMPARE(f.recurring().get(r.id), r);
        const DbRow row = f.rowOf(r.id);
        QCOMPARE(rowInt(row, u"created_at"_s), f.nowMs());
        QCOMPARE(rowInt(row, u"updated_at"_s), f.nowMs());
        // The latest change record is the rule's, and its payload equals toJson of the returned
        // rule.
        const ChangeRecord record = ChangeRecord::fromRow(f.changeRows().last());
        QCOMPARE(record.entity, ChangeEntity::recurring);
        QCOMPARE(record.entityId, r.id);
        QCOMPARE(dumpJson(*record.payload), dumpJson(r.toJson()));
        // Rules are change-logged, not audited.
        QCOMPARE(f.count(u"audit_log"_s), auditRows);
        // The first due date is checked by its form alone.
        QCOMPARE(f.recurring()
                     .create({.firstDue = u"2024-02-30"_s,
                              .frequency = Frequency::yearly,
                              .name = u"年费"_s,
                              .template_ = rentTemplate()})
                     .nextDue,
                 u"2024-02-30"_s);
    }

    // Each row breaks some input and names the error create must raise. The blank-name row also
    // has a bad date and a non-map template, yet it reports the name, so name is checked before
    // first_due and template.
    void createRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("firstDue");
        QTest::addColumn<QString>("templ"); // JSON text
        QTest::addColumn<QString>("failure");
        const QString good = u"{\"type\":\"expense\",\"amount_minor\":100,\"currency\":\"CNY\"}"_s;
        const QString needs = u"ValidationException: template: needs type, amount_minor, currency"_s;
        // A full-width space U+3000 counts as blank, just as an ASCII space does.
        QTest::newRow("blank name") << u"\u3000 "_s << u"bad"_s << u"[]"_s << u"ValidationException: name: required"_s;
        QTest::newRow("unpadded first due")
            << u"房租"_s << u"2024-6-1"_s << good << u"ValidationException: first_due: yyyy-MM-dd"_s;
        QTest::newRow("first due with time")
            << u"房租"_s << u"2024-06-01T09:00"_s << good << u"ValidationException: first_due: yyyy-MM-dd"_s;
        QTest::newRow("first due, trailing newline")
            << u"房租"_s << u"2024-06-01\n"_s << good << u"ValidationException: first_due: yyyy-MM-dd"_s;
        // Full-width digits are refused even though they are digits.
        QTest::newRow("first due, wide digits")
            << u"房租"_s << u"２０２４-06-01"_s << good << u"ValidationException: first_due: yyyy-MM-dd"_s;
        // amount_minor must be a JSON integer: the text "100" and the real 100.0 are both refused.
        QTest::newRow("amount as text") << u"房租"_s << u"2024-06-01"_s
                                        << u"{\"type\":\"expense\",\"amount_minor\":\"100\",\"currency\":\"CNY\"}"_s
                                        << needs;
        QTest::newRow("amount as real") << u"房租"_s << u"2024-06-01"_s
                                        << u"{\"type\":\"expense\",\"amount_minor\":100.0,\"currency\":\"CNY\"}"_s
                                        << needs;
        QTest::newRow("no type") << u"房租"_s << u"2024-06-01"_s << u"{\"amount_minor\":100,\"currency\":\"CNY\"}"_s
                                 << needs;
        QTest::newRow("null currency") << u"房租"_s << u"2024-06-01"_s
                                       << u"{\"type\":\"expense\",\"amount_minor\":100,\"currency\":null}"_s << needs;
        // A template that is not an object gets the same message as one that lacks a key.
        QTest::newRow("not a map") << u"房租"_s << u"2024-06-01"_s << u"[]"_s << needs;
    }

    void createRefused() {
        QFETCH(QString, name);
        QFETCH(QString, firstDue);
        QFETCH(QString, templ);
        QFETCH(QString, failure);
        RecurringFixture f;
        const qint64 before = f.writes();
        QCOMPARE(failureOf([&] {
                     f.recurring().create({.firstDue = firstDue,
                                           .frequency = Frequency::monthly,
                                           .name = name,
                                           .template_ = parseJson(templ)});
                 }),
                 failure);
        // Refusals write nothing.
        QCOMPARE(f.writes(), before);
    }

    // A negative amount is the template's own business: the draft will say what is wrong with it.
    void createTakesAnyWholeAmount() {
        RecurringFixture f;
        Json templ = rentTemplate();
        templ["amount_minor"] = -100;
        QCOMPARE(
            f.recurring()
                .create({.firstDue = kToday, .frequency = Frequency::monthly, .name = u"退款"_s, .template_ = templ})
                .template_.at("amount_minor")
                .get<qint64>(),
            -100);
        const QList<Draft> drafts = f.recurring().generateDue(kToday, kShanghai);
        QCOMPARE(drafts.size(), 1);
        // The negative amount passes create, but the generated draft lists amount_minor as
        // missing.
        QCOMPARE(drafts[0].missingFields, QStringList{u"amount_minor"_s});
    }

    void setActiveAndDelete() {
        RecurringFixture f;
        const Recurring r = f.recurring().create({.firstDue = u"2024-06-10"_s,
                                                  .frequency = Frequency::monthly,
                                                  .name = u"房租"_s,
                                                  .template_ = rentTemplate()});
        // Advancing the clock lets the updated_at check show that setActive stamped the row.
        f.advanceMs(1000);
        f.recurring().setActive(r.id, false);
        QVERIFY(!f.recurring().get(r.id).isActive);
        QCOMPARE(rowInt(f.rowOf(r.id), u"updated_at"_s), f.nowMs());
        // setActive logs a change whose payload holds the new is_active.
        ChangeRecord record = ChangeRecord::fromRow(f.changeRows().last());
        QCOMPARE(record.entityId, r.id);
        QCOMPARE(record.payload->at("is_active").get<bool>(), false);
        f.recurring().setActive(r.id, true);
        QVERIFY(f.recurring().get(r.id).isActive);

        // Reactivated and due 2024-06-10, the rule gives one draft before it is deleted.
        QCOMPARE(f.recurring().generateDue(kToday, kShanghai).size(), 1);
        f.recurring().delete_(r.id);
        QCOMPARE(f.count(u"recurring"_s), qint64(0));
        QCOMPARE(f.count(u"drafts"_s), qint64(1)); // drafts made from the rule stay
        // Deletion logs a change marked deleted, with no payload.
        record = ChangeRecord::fromRow(f.changeRows().last());
        QCOMPARE(record.entity, ChangeEntity::recurring);
        QVERIFY(record.deleted);
        QCOMPARE(record.payload, std::nullopt);

        // After deletion, setActive, delete_ and get all raise the same NotFound text and write
        // nothing.
        const qint64 before = f.writes();
        const QString missing = u"NotFoundException: recurring not found: "_s + r.id;
        QCOMPARE(failureOf([&] { f.recurring().setActive(r.id, true); }), missing);
        QCOMPARE(failureOf([&] { f.recurring().delete_(r.id); }), missing);
        QCOMPARE(failureOf([&] { f.recurring().get(r.id); }), missing);
        QCOMPARE(f.writes(), before);
    }

    void setActiveIsAtomic() {
        RecurringFixture f;
        const Recurring r = f.recurring().create({.firstDue = u"2024-06-10"_s,
                                                  .frequency = Frequency::monthly,
                                                  .name = u"房租"_s,
                                                  .template_ = rentTemplate()});
        // Any change-log insert now aborts, so setActive and delete_ fail after their own row
        // write.
        f.db().execute(u"CREATE TRIGGER refuse_changes BEFORE INSERT ON changes BEGIN SELECT RAISE(ABORT, 'refused'); "
                       "END"_s);
        const DbRow before = f.rowOf(r.id);
        f.advanceMs(1000);
        QVERIFY(failureOf([&] { f.recurring().setActive(r.id, false); }).contains(u"refused"_s));
        QVERIFY(failureOf([&] { f.recurring().delete_(r.id); }).contains(u"refused"_s));
        // The row equals its state before both calls, including updated_at despite the clock
        // moving, so each row write is undone along with the failed change record.
        QCOMPARE(f.rowOf(r.id), before);
        QCOMPARE(f.db().transactionDepth(), 0);
    }

    void listOrder() {
        RecurringFixture f;
        // c is due a day after a and b, which share 2024-06-01; a is inactive.
        f.recurring().upsertRaw(ruleMap(u"c"_s, u"monthly"_s, 1, u"2024-06-02"_s));
        Json b = ruleMap(u"b"_s, u"monthly"_s, 1, u"2024-06-01"_s);
        b["name"] = "甲"; // U+7532 sorts after U+4E59
        Json a = ruleMap(u"a"_s, u"monthly"_s, 1, u"2024-06-01"_s);
        a["name"] = "乙";
        a["is_active"] = false;
        f.recurring().upsertRaw(b);
        f.recurring().upsertRaw(a);
        const auto ids = [](const QList<Recurring>& rules) {
            QStringList out;
            for (const Recurring& r : rules) {
                out.append(r.id);
            }
            return out;
        };
        // list() with no argument leaves out inactive a, while list(false) includes every rule,
        // with c last by its later date.
        QCOMPARE(ids(f.recurring().list()), (QStringList{u"b"_s, u"c"_s}));
        QCOMPARE(ids(f.recurring().list(false)), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    }

    // Rows around a window that starts on 2024-06-01. The day itself through 2024-06-08, seven
    // days on, are listed; the day before and eight days on are not.
    void upcoming_data() {
        QTest::addColumn<QString>("nextDue");
        QTest::addColumn<bool>("listed");
        QTest::newRow("the day before") << u"2024-05-31"_s << false;
        QTest::newRow("the day itself") << u"2024-06-01"_s << true;
        QTest::newRow("in between") << u"2024-06-05"_s << true;
        QTest::newRow("seven days on") << u"2024-06-08"_s << true;
        QTest::newRow("eight days on") << u"2024-06-09"_s << false;
    }

    void upcoming() {
        QFETCH(QString, nextDue);
        QFETCH(bool, listed);
        RecurringFixture f;
        // An inactive twin with the same date is never listed.
        f.recurring().upsertRaw(ruleMap(u"r"_s, u"monthly"_s, 1, nextDue));
        Json off = ruleMap(u"off"_s, u"monthly"_s, 1, nextDue);
        off["is_active"] = false;
        f.recurring().upsertRaw(off);
        const QList<Recurring> due = f.recurring().upcoming(u"2024-06-01"_s);
        QCOMPARE(due.size(), listed ? 1 : 0);
        if (listed) {
            QCOMPARE(due[0].id, u"r"_s);
        }
    }

    // February 2024 has 29 days, so seven days from 2024-02-28 reach 2024-03-06 and the rule is
    // listed. From 2023-02-27 the rule is a year away.
    void upcomingOverMonthEnd() {
        RecurringFixture f;
        f.recurring().upsertRaw(ruleMap(u"r"_s, u"monthly"_s, 1, u"2024-03-06"_s));
        QCOMPARE(f.recurring().upcoming(u"2024-02-28"_s).size(), 1);
        QCOMPARE(f.recurring().upcoming(u"2023-02-27"_s).size(), 0);
        // Unreadable text gives a FormatException in the same form advanceDate uses.
        QCOMPARE(failureOf([&] { f.recurring().upcoming(u"today"_s); }), u"FormatException: invalid date: today"_s);
    }

    void jsonForm() {
        Recurring r;
        r.id = u"r1"_s;
        r.name = u"会员"_s;
        r.template_ = Json{{"type", "expense"}, {"amount_minor", 1500}, {"currency", "CNY"}};
        r.frequency = Frequency::yearly;
        r.interval = 2;
        r.nextDue = u"2025-01-01"_s;
        r.reminderDaysBefore = 3;
        r.autoCreate = false;
        r.isActive = true;
        r.lastGenerated = u"2024-01-01"_s;
        // toJson writes keys in a fixed order, shown by comparing the exact text.
        const QString text = dumpJson(r.toJson());
        QCOMPARE(text, u"{\"id\":\"r1\",\"name\":\"会员\",\"template\":{\"type\":\"expense\",\"amount_minor\":1500,"
                       "\"currency\":\"CNY\"},\"frequency\":\"yearly\",\"interval\":2,\"next_due\":\"2025-01-01\","
                       "\"reminder_days_before\":3,\"auto_create\":false,\"is_active\":true,"
                       "\"last_generated\":\"2024-01-01\"}"_s);
        // fromJson of that text gives back an equal rule.
        QCOMPARE(Recurring::fromJson(parseJson(text)), r);

        RecurringFixture f;
        // upsertRaw stores the map as given and logs no change, unlike create.
        f.recurring().upsertRaw(r.toJson());
        QCOMPARE(f.recurring().get(u"r1"_s), r);
        QCOMPARE(f.changesOf(u"r1"_s), qint64(0));
    }

    void upsertRawDefaults() {
        RecurringFixture f;
        // The map has nulls and lacks reminder_days_before and last_generated; upsertRaw fills in
        // defaults instead of refusing.
        f.recurring().upsertRaw(Json{{"id", "r"},
                                     {"name", "远程"},
                                     {"template", nullptr},
                                     {"frequency", "daily"},
                                     {"interval", nullptr},
                                     {"next_due", "2024-06-01"},
                                     {"auto_create", 0},
                                     {"is_active", false}});
        const Recurring r = f.recurring().get(u"r"_s);
        QCOMPARE(dumpJson(r.template_), u"{}"_s);
        QCOMPARE(r.interval, qint64(1));
        QCOMPARE(r.reminderDaysBefore, qint64(0));
        QVERIFY(r.autoCreate); // only the boolean false is false
        QVERIFY(!r.isActive);
        QCOMPARE(r.lastGenerated, std::nullopt);
        const DbRow row = f.rowOf(u"r"_s);
        QCOMPARE(rowInt(row, u"created_at"_s), f.nowMs());
        QCOMPARE(rowInt(row, u"updated_at"_s), f.nowMs());
        // deleteRaw removes a stored id, does not throw for an unknown one, and logs no change in
        // either case.
        f.recurring().deleteRaw(u"r"_s);
        f.recurring().deleteRaw(u"never"_s);
        QCOMPARE(f.count(u"recurring"_s), qint64(0));
        QCOMPARE(f.changesOf(u"r"_s), qint64(0));
    }

    // Nothing is stored that could not be read back: a rule list that fails to read would stop every later run.
    void upsertRawRefusesWrongKinds_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // JSON text
        QTest::addColumn<QString>("kind");
        // A template given as text or as a list is a TypeError, though null is taken as an empty
        // map, as upsertRawDefaults shows.
        QTest::newRow("template as text") << u"template"_s << u"\"{}\""_s << u"TypeError"_s;
        QTest::newRow("template as list") << u"template"_s << u"[]"_s << u"TypeError"_s;
        // A frequency name outside the enum is an ArgumentError, not a TypeError.
        QTest::newRow("unknown frequency") << u"frequency"_s << u"\"hourly\""_s << u"ArgumentError"_s;
        QTest::newRow("interval as real") << u"interval"_s << u"1.5"_s << u"TypeError"_s;
        QTest::newRow("next due missing") << u"next_due"_s << u"null"_s << u"TypeError"_s;
        QTest::newRow("last generated as number") << u"last_generated"_s << u"20240601"_s << u"TypeError"_s;
        QTest::newRow("id missing") << u"id"_s << u"null"_s << u"TypeError"_s;
    }

    void upsertRawRefusesWrongKinds() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, kind);
        RecurringFixture f;
        Json map = ruleMap(u"r"_s, u"monthly"_s, 1, u"2024-06-01"_s);
        map[toStd(key)] = parseJson(value);
        // fromJson and upsertRaw raise the same kind of error, and the table stays empty.
        QVERIFY(failureOf([&] { Recurring::fromJson(map); }).startsWith(kind + u": "_s));
        QVERIFY(failureOf([&] { f.recurring().upsertRaw(map); }).startsWith(kind + u": "_s));
        QCOMPARE(f.count(u"recurring"_s), qint64(0));
        // A top-level JSON array in place of a map is a TypeError too.
        QVERIFY(failureOf([&] { f.recurring().upsertRaw(Json::array()); }).startsWith(u"TypeError: "_s));
    }

    void ledgerKeepsOneStore() {
        RecurringFixture f;
        // The store's address is the same on each call.
        QCOMPARE(&f.ledger().recurring(), &f.ledger().recurring());
    }
};

// Runs the cases without creating a GUI application.
QTEST_GUILESS_MAIN(TestRecurring)
#include "tst_recurring.moc"
