/*
 * Data-driven Qt tests check that the rule interpreter turns Chinese ledger questions into query
 * maps, and that other texts yield no query. The helper map builds each expected map as JSON text,
 * and every comparison parses it and dumps both sides, so only content counts. The questions rows
 * feed questions, which also round-trips each map through QueryDsl. Every test runs a fresh
 * RuleInterpreter against test::defaultContext, whose fixed now sets every expected date; two
 * tests change the context's memory or now first.
 */
#include "common/json.h"
#include "interpreter/rule/rule_interpreter.h"
#include "query_dsl/query_dsl.h"
#include "rule_fixture.h"

#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// The context's now is Wednesday 2025-03-12 14:37 (+08:00).
const QString kThisMonth = uR"({"from":"2025-03-01","to":"2025-03-31"})"_s;
// February 2025 has 28 days, so the last month ends on the 28th.
const QString kLastMonth = uR"({"from":"2025-02-01","to":"2025-02-28"})"_s;

// The query map of a question, keys in their order, absent keys left out.
QString map(const QString& metric, const QString& type, const QString& range, const QString& groupBy,
            const QString& category = {}, const QString& compareTo = {}) {
    // Type is wrapped in a one-element array; metric and group_by are quoted strings, while range
    // and compareTo are inserted unquoted as ready JSON objects.
    QString out = uR"({"metric":")"_s + metric + uR"(","type":[")"_s + type + u"\"]"_s;
    // An empty range drops time_range entirely, which the balance rows rely on.
    if (!range.isEmpty()) {
        out += uR"(,"time_range":)"_s + range;
    }
    out += uR"(,"group_by":")"_s + groupBy + u"\""_s;
    if (!category.isEmpty()) {
        out += uR"(,"filter":{"category_ids":[")"_s + category + u"\"]}"_s;
    }
    if (!compareTo.isEmpty()) {
        out += uR"(,"compare_to":)"_s + compareTo;
    }
    // Every expected map ends with a limit of 20.
    return out + uR"(,"limit":20})"_s;
}

} // namespace

class TestRuleQueries : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a question with the JSON text of the query map it must produce.
    void questions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("spending this month")
            << u"这个月花了多少"_s << map(u"sum"_s, u"expense"_s, kThisMonth, u"none"_s);
        QTest::newRow("a category by its name")
            << u"这个月餐饮花了多少"_s << map(u"sum"_s, u"expense"_s, kThisMonth, u"none"_s, u"food"_s);
        QTest::newRow("no period named: this month")
            << u"打车一共花了多少"_s << map(u"sum"_s, u"expense"_s, kThisMonth, u"none"_s, u"transport"_s);
        QTest::newRow("income with its category")
            << u"上个月工资收入多少"_s << map(u"sum"_s, u"income"_s, kLastMonth, u"none"_s, u"salary"_s);
        QTest::newRow("spending wins over income")
            << u"上个月收入和支出一共多少"_s << map(u"sum"_s, u"expense"_s, kLastMonth, u"none"_s);
        QTest::newRow("the fund 余额宝 is income, not a balance")
            << u"余额宝收益多少"_s << map(u"sum"_s, u"income"_s, kThisMonth, u"none"_s, u"investment_income"_s);
        // A balance keeps type expense but carries no time_range.
        QTest::newRow("balance: no range") << u"余额多少"_s << map(u"balance"_s, u"expense"_s, {}, u"none"_s);
        QTest::newRow("balance alone") << u"余额"_s << map(u"balance"_s, u"expense"_s, {}, u"none"_s);
        QTest::newRow("balance question with spending is a sum")
            << u"余额还够花多少"_s << map(u"sum"_s, u"expense"_s, kThisMonth, u"none"_s);
        QTest::newRow("forecast") << u"照这样月底还能剩多少"_s
                                  << map(u"forecast"_s, u"expense"_s, kThisMonth, u"none"_s);
        QTest::newRow("month-end spending")
            << u"月底会花多少"_s << map(u"forecast"_s, u"expense"_s, kThisMonth, u"none"_s);
        QTest::newRow("by day") << u"这个月每天花多少"_s << map(u"sum"_s, u"expense"_s, kThisMonth, u"day"_s);
        QTest::newRow("by category") << u"各类别花了多少"_s << map(u"sum"_s, u"expense"_s, kThisMonth, u"category"_s);
        // This year runs from January 1 to the context's day, 2025-03-12, not to the year's end;
        // the same holds with the full-width question mark.
        QTest::newRow("by month this year, without a query word")
            << u"今年每个月的支出"_s
            << map(u"sum"_s, u"expense"_s, uR"({"from":"2025-01-01","to":"2025-03-12"})"_s, u"month"_s);
        QTest::newRow("by month this year")
            << u"今年每个月的支出？"_s
            << map(u"sum"_s, u"expense"_s, uR"({"from":"2025-01-01","to":"2025-03-12"})"_s, u"month"_s);
        QTest::newRow("largest") << u"最大的一笔"_s << map(u"max"_s, u"expense"_s, kThisMonth, u"none"_s);
        QTest::newRow("count with a category")
            << u"这个月打车几次"_s << map(u"count"_s, u"expense"_s, kThisMonth, u"none"_s, u"transport"_s);
        QTest::newRow("average per day") << u"上个月平均每天花多少"_s
                                         << map(u"avg"_s, u"expense"_s, kLastMonth, u"day"_s);
        // The range is the first period the text names (上个月), compared with the month before it.
        QTest::newRow("comparison of whole months")
            << u"上个月比这个月多花了多少"_s
            << map(u"sum"_s, u"expense"_s, kLastMonth, u"none"_s, {}, uR"({"from":"2025-01-01","to":"2025-01-31"})"_s);
        // This week so far is Monday 03-10 to Wednesday 03-12, three days; compare_to is the three
        // days just before, 03-07 to 03-09.
        QTest::newRow("comparison of a week so far")
            << u"这周对比一下"_s
            << map(u"sum"_s, u"expense"_s, uR"({"from":"2025-03-10","to":"2025-03-12"})"_s, u"none"_s, {},
                   uR"({"from":"2025-03-07","to":"2025-03-09"})"_s);
        QTest::newRow("question mark without an amount")
            << u"这周花了多少钱?"_s
            << map(u"sum"_s, u"expense"_s, uR"({"from":"2025-03-10","to":"2025-03-12"})"_s, u"none"_s);
        // The last 7 days count today: 03-06 through 03-12 is seven days.
        QTest::newRow("full-width question mark")
            << u"最近7天呢？"_s
            << map(u"sum"_s, u"expense"_s, uR"({"from":"2025-03-06","to":"2025-03-12"})"_s, u"none"_s);
    }
    void questions() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The row's text goes through interpretSync with the shared default context.
        const InterpretResult r = RuleInterpreter().interpretSync(text, test::defaultContext());
        QCOMPARE(r.intent, Intent::query);
        QVERIFY(r.query.has_value());
        // Both sides pass through dumpJson, so spacing in the expected string does not matter.
        QCOMPARE(dumpJson(*r.query), dumpJson(parseJson(expected.toUtf8())));
        QVERIFY(r.drafts.isEmpty());
        // A rule-only result has no target, patch, model use or degradation.
        QVERIFY(!r.target && !r.patch && !r.modelUsed && !r.degraded);
        QVERIFY(r.notes.isEmpty());
        QCOMPARE(r.interpreter, kRuleInterpreterName);
        // The map reads as a query and writes back the same entries (the reader adds only "order").
        const QueryDsl q = QueryDsl::fromJson(*r.query);
        // Erasing order lets the written map match the interpreter's map exactly.
        Json back = q.toJson();
        back.erase("order");
        QCOMPARE(dumpJson(back), dumpJson(*r.query));
    }

    void notQuestions_data() {
        QTest::addColumn<QString>("text");
        // The intent is stored as an int and compared as one.
        QTest::addColumn<int>("intent");
        // An amount and no query word: a new record, even with a question mark.
        QTest::newRow("amount and a question mark") << u"打车花了30?"_s << int(Intent::proposeTransactions);
        // Without a query word, a question needs both the ledger and a period or an asking word; a closing question
        // mark alone does not make chat a question.
        QTest::newRow("chat with a question mark") << u"你叫什么名字？"_s << int(Intent::chat);
        QTest::newRow("the ledger without a period or asking word") << u"支出"_s << int(Intent::chat);
        QTest::newRow("a period without the ledger") << u"上个月去了趟北京"_s << int(Intent::chat);
        QTest::newRow("the fund alone") << u"余额宝"_s << int(Intent::chat);
    }
    void notQuestions() {
        QFETCH(QString, text);
        QFETCH(int, intent);
        const InterpretResult r = RuleInterpreter().interpretSync(text, test::defaultContext());
        // Besides the intent, none of these texts may produce a query.
        QCOMPARE(int(r.intent), intent);
        QVERIFY(!r.query);
    }

    // For a query, the serialized result says intent query, needs no confirmation, and omits the
    // empty notes and target keys.
    void resultJson() {
        const InterpretResult r = RuleInterpreter().interpretSync(u"这个月花了多少"_s, test::defaultContext());
        const Json j = r.toJson();
        QCOMPARE(j["intent"].get<std::string>(), std::string("query"));
        QCOMPARE(j["requires_confirmation"].get<bool>(), false);
        QVERIFY(j.contains("query"));
        QVERIFY(!j.contains("notes"));
        QVERIFY(!j.contains("target"));
    }

    void memoryNamesTheCategory() {
        // A remembered merchant names its category in a question as it does in a new record.
        InterpretContext c = test::defaultContext();
        // The remembered entry's third string, daily, is the category the expected map filters on.
        c.memory = {{u"楼下便利店"_s, u"cash"_s, u"daily"_s}};
        const InterpretResult r = RuleInterpreter().interpretSync(u"楼下便利店这个月花了多少"_s, c);
        QCOMPARE(dumpJson(*r.query),
                 dumpJson(parseJson(map(u"sum"_s, u"expense"_s, kThisMonth, u"none"_s, u"daily"_s).toUtf8())));
    }

    void dayOfTheMonthEnd() {
        // At the end of a month the ranges still are whole calendar months.
        InterpretContext c = test::defaultContext();
        // The clock is 2024-03-31 23:30 at +08:00; 2024 is a leap year, so last month must end on
        // 02-29 and its comparison is January 1 to 31.
        c.now = QDateTime(QDate(2024, 3, 31), QTime(23, 30), QTimeZone(8 * 3600));
        const InterpretResult r = RuleInterpreter().interpretSync(u"上个月比这个月多花了多少"_s, c);
        QCOMPARE(dumpJson(*r.query),
                 dumpJson(parseJson(map(u"sum"_s, u"expense"_s, uR"({"from":"2024-02-01","to":"2024-02-29"})"_s,
                                        u"none"_s, {}, uR"({"from":"2024-01-01","to":"2024-01-31"})"_s)
                                        .toUtf8())));
    }
};

// The test runs without a GUI application; the moc include is needed because the Q_OBJECT class
// lives in this .cpp file.
QTEST_GUILESS_MAIN(TestRuleQueries)
#include "tst_rule_queries.moc"
