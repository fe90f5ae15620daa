// Questions asked in words, read by the rule interpreter and answered by the query engine from the ledger.

#include "interpreter/rule/rule_interpreter.h"
#include "query_dsl/query_dsl.h"
#include "query_dsl/query_engine.h"
#include "test_support/engine_fixture.h"

#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

class TestQuestionsAnswered : public QObject {
    Q_OBJECT
private slots:
    // A question asked in words, read by the rules, answered from the ledger.
    void answersTheRulesQuestions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("compareRows");
        // Only this month's food counts: e3 3000 + e5 1500 = 4500 across 2 records; fields are
        // pipe-separated and rows joined by semicolons.
        QTest::newRow("food this month") << u"这个月餐饮花了多少"_s << u"all|合计|CNY|4500|2"_s << QString();
        // The main rows hold February (e2, 28000) and the compare rows January (e1, 1500), one
        // record each.
        QTest::newRow("last month against the one before")
            << u"上个月比这个月多花了多少"_s << u"all|合计|CNY|28000|1"_s << u"all|合计|CNY|1500|1"_s;
        // Months come out largest total first: February 28000, then March 3000+1000+1500 = 5500
        // from three records, then January 1500.
        QTest::newRow("every month this year")
            << u"今年每个月的支出？"_s
            << u"2025-02|2025-02|CNY|28000|1;2025-03|2025-03|CNY|5500|3;2025-01|2025-01|CNY|1500|1"_s << QString();
        // The largest is taken within this month: among March's three records e3's 3000 beats 1000
        // and 1500, and the row carries e3's id as an extra field.
        QTest::newRow("the largest") << u"最大的一笔"_s << u"all|合计|CNY|3000|3|e3"_s << QString();
        // wechat's -35000 is the five expenses summed: 1500+28000+3000+1000+1500.
        QTest::newRow("balance")
            << u"余额"_s << u"wechat|微信|CNY|-35000|0;alipay|支付宝|CNY|0|0;cash|现金|CNY|10000|0;usd|美元卡|USD|0|0"_s
            << QString();
        // Twelve days in, 5500 spent: 5500/12 rounds to 458, the projection is 5500 + 458 × 19 =
        // 14202, and with no income the projected balance is -14202.
        QTest::newRow("month end")
            << u"月底会花多少"_s
            << u"spent|已支出（12 天）|CNY|5500|3;daily_avg|日均|CNY|458|3;projected|预计到期末（还有 19 "
               u"天）|CNY|14202|3;"
               "income|期内收入|CNY|0|3;projected_balance|预计结余|CNY|-14202|3"_s
            << QString();
    }
    void answersTheRulesQuestions() {
        QFETCH(QString, text);
        QFETCH(QString, rows);
        QFETCH(QString, compareRows);
        test::EngineFixture f;
        f.expense(u"2025-01-20T12:00:00+08:00"_s, 1500, u"food"_s);      // e1
        f.expense(u"2025-02-10T12:00:00+08:00"_s, 28000, u"housing"_s);  // e2
        f.expense(u"2025-03-02T12:00:00+08:00"_s, 3000, u"food"_s);      // e3
        f.expense(u"2025-03-05T12:00:00+08:00"_s, 1000, u"transport"_s); // e4
        f.expense(u"2025-03-11T12:00:00+08:00"_s, 1500, u"food"_s);      // e5

        InterpretContext context;
        context.now = test::fixedNow();
        // 480 minutes is +08:00, the offset of the fixture's timestamps, so month boundaries fall
        // where the expected rows assume.
        context.tzOffsetMinutes = 480;
        for (const Category& c : f.ledger().listCategories()) {
            // The interpreter sees the ledger's own categories, so a word such as 餐饮 can resolve
            // to the food category id.
            context.categories.append({c.id, c.name, dbName(c.kind), c.parentId, {}});
        }
        const InterpretResult interpreted = RuleInterpreter().interpretSync(text, context);
        // Each sentence here must be read as a query; its JSON is decoded into the DSL and run on
        // the same ledger.
        QCOMPARE(interpreted.intent, Intent::query);
        const QueryResult r = QueryEngine(f.ledger()).run(QueryDsl::fromJson(*interpreted.query));
        QCOMPARE(test::queryRowsText(r.rows), rows);
        // An absent compareRows becomes an empty string, matching rows that expect no comparison.
        QCOMPARE(r.compareRows ? test::queryRowsText(*r.compareRows) : QString(), compareRows);
    }
};

QTEST_GUILESS_MAIN(TestQuestionsAnswered)
#include "tst_questions_answered.moc"
