/*
 * Checks the plain value types shared by the interpreters: InterpretContext's wall-clock time and
 * its fallback category lookup, the two text forms of Intent, and the exact JSON produced by
 * InterpretResult, DraftCandidate and TargetHint. The JSON cases compare dumped text, so a change
 * in key order, in number formatting, or in which keys are left out when empty fails them.
 */
#include "interpreter/interpret_types.h"

#include <QTest>

// Both registrations let data rows carry category lists and intents through QFETCH.
Q_DECLARE_METATYPE(tavrin::CategoryRef)
Q_DECLARE_METATYPE(tavrin::Intent)

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// The fifth member is left default-constructed in every category built here.
CategoryRef cat(const QString& id, const QString& name, const QString& type, std::optional<QString> parent = {}) {
    return CategoryRef{id, name, type, std::move(parent), {}};
}

InterpretContext contextWith(QList<CategoryRef> categories) {
    InterpretContext c;
    c.categories = std::move(categories);
    return c;
}

} // namespace

class TestInterpretTypes : public QObject {
    Q_OBJECT
private slots:
    void wallNow_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("wall");

        // The tests run with TZ=Asia/Shanghai.
        QTest::newRow("new year's eve local")
            << QDateTime(QDate(2024, 12, 31), QTime(23, 30), Qt::LocalTime) << 480 << u"2024-12-31 23:30"_s;
        // Each expected wall time is the instant plus tzOffsetMinutes, whatever spec the QDateTime
        // carries: 15:30Z + 480 min = 23:30, 02:00Z − 300 min = 21:00 the day before, and 00:00Z +
        // 330 min = 05:30.
        QTest::newRow("given in utc") << QDateTime(QDate(2024, 12, 31), QTime(15, 30), Qt::UTC) << 480
                                      << u"2024-12-31 23:30"_s;
        QTest::newRow("given with offset") << QDateTime(QDate(2024, 12, 31), QTime(23, 30), Qt::OffsetFromUTC, 8 * 3600)
                                           << 480 << u"2024-12-31 23:30"_s;
        QTest::newRow("west of utc") << QDateTime(QDate(2025, 1, 1), QTime(2, 0), Qt::UTC) << -300
                                     << u"2024-12-31 21:00"_s;
        QTest::newRow("half-hour offset")
            << QDateTime(QDate(2025, 3, 12), QTime(0, 0), Qt::UTC) << 330 << u"2025-03-12 05:30"_s;
    }
    void wallNow() {
        QFETCH(QDateTime, now);
        QFETCH(int, offset);
        QFETCH(QString, wall);
        InterpretContext c;
        c.now = now;
        c.tzOffsetMinutes = offset;
        // wallNow returns the local wall-clock time labelled as UTC, so toString prints the wall
        // clock without any further conversion.
        const QDateTime w = c.wallNow();
        QCOMPARE(w.timeSpec(), Qt::UTC);
        QCOMPARE(w.toString(u"yyyy-MM-dd HH:mm"_s), wall);
    }

    // Each row lists categories in order and the id expected, with empty meaning none. A category
    // whose id is "other_" plus the type wins over an earlier one named 其他. Failing that, the
    // first top-level category of the right type named 其他 or Other is taken. A child category or a
    // category of another type never qualifies.
    void fallbackCategory_data() {
        QTest::addColumn<QList<CategoryRef>>("categories");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected"); // empty: none

        const CategoryRef otherExpense = cat(u"other_expense"_s, u"其他"_s, u"expense"_s);
        const CategoryRef otherIncome = cat(u"other_income"_s, u"其他"_s, u"income"_s);
        const CategoryRef food = cat(u"food"_s, u"餐饮"_s, u"expense"_s);
        const CategoryRef namedOther = cat(u"misc"_s, u"其他"_s, u"expense"_s);
        const CategoryRef latinOther = cat(u"misc2"_s, u"Other"_s, u"expense"_s);
        const CategoryRef childOther = cat(u"food_other"_s, u"其他"_s, u"expense"_s, u"food"_s);
        const CategoryRef incomeNamedOther = cat(u"misc_in"_s, u"其他"_s, u"income"_s);

        QTest::newRow("id wins over earlier name")
            << QList<CategoryRef>{food, namedOther, otherExpense} << u"expense"_s << u"other_expense"_s;
        QTest::newRow("name when no id") << QList<CategoryRef>{food, namedOther, latinOther} << u"expense"_s
                                         << u"misc"_s;
        QTest::newRow("latin name in lower case")
            << QList<CategoryRef>{food, latinOther, namedOther} << u"expense"_s << u"misc2"_s;
        // childOther has a parent, so even with the right name it is skipped and nothing is found.
        QTest::newRow("child never taken") << QList<CategoryRef>{food, childOther} << u"expense"_s << QString();
        QTest::newRow("child skipped for top level")
            << QList<CategoryRef>{childOther, namedOther} << u"expense"_s << u"misc"_s;
        QTest::newRow("income id") << QList<CategoryRef>{otherExpense, otherIncome} << u"income"_s << u"other_income"_s;
        QTest::newRow("income never expense")
            << QList<CategoryRef>{otherExpense, namedOther, food} << u"income"_s << QString();
        QTest::newRow("income by name") << QList<CategoryRef>{namedOther, incomeNamedOther} << u"income"_s
                                        << u"misc_in"_s;
        // An id of the right name but the wrong kind does not count.
        QTest::newRow("id of other kind")
            << QList<CategoryRef>{cat(u"other_expense"_s, u"杂项"_s, u"income"_s)} << u"expense"_s << QString();
        QTest::newRow("no categories") << QList<CategoryRef>{} << u"expense"_s << QString();
    }
    void fallbackCategory() {
        QFETCH(QList<CategoryRef>, categories);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        // value_or maps "none found" to the empty expected text.
        const std::optional<QString> got = contextWith(categories).fallbackCategoryId(type);
        QCOMPARE(got.value_or(QString()), expected);
    }

    void intentForms() {
        // intentName gives the bare enumerator name, which is the form toJson writes.
        // intentToString adds the "Intent." prefix.
        QCOMPARE(intentName(Intent::proposeTransactions), u"proposeTransactions"_s);
        QCOMPARE(intentToString(Intent::proposeVoid), u"Intent.proposeVoid"_s);
        QCOMPARE(intentToString(Intent::chat), u"Intent.chat"_s);
    }

    void emptyChatJson() {
        const InterpretResult& r = InterpretResult::emptyChat();
        QCOMPARE(r.intent, Intent::chat);
        QVERIFY(r.drafts.isEmpty());
        // An absent query, target or patch and an empty notes list are left out of the JSON
        // entirely, while model_used is written as null. interpreter defaults to "rule".
        QCOMPARE(dumpJson(r.toJson()),
                 u"{\"intent\":\"chat\",\"drafts\":[],\"interpreter\":\"rule\",\"model_used\":null,"
                 u"\"degraded\":false,\"requires_confirmation\":false}"_s);
    }

    void queryResultJson() {
        InterpretResult r;
        r.intent = Intent::query;
        r.query = Json{{"metric", "sum"}, {"limit", 20}};
        QCOMPARE(dumpJson(r.toJson()),
                 u"{\"intent\":\"query\",\"drafts\":[],\"query\":{\"metric\":\"sum\",\"limit\":20},"
                 u"\"interpreter\":\"rule\",\"model_used\":null,\"degraded\":false,"
                 u"\"requires_confirmation\":false}"_s);
    }

    void voidResultJson() {
        DraftCandidate d;
        d.payload = Json::object();
        d.payload["kind"] = "void";
        d.payload["target_transaction_id"] = "tx1";
        d.payload["reason"] = "刚才那笔删掉";
        d.confidence = 0.7;
        InterpretResult r;
        r.intent = Intent::proposeVoid;
        r.drafts = {d};
        r.target = TargetHint{u"tx1"_s, std::nullopt, u"2025-03-12"_s, true};
        r.patch = Json{{"reason", "刚才那笔删掉"}};
        r.modelUsed = u"gpt"_s;
        r.degraded = true;
        r.notes = {u"model unavailable: x"_s};
        // requires_confirmation comes from the intent, not from a stored flag, so it is true here
        // although never set. Present target, patch and notes are written after drafts in a fixed
        // order.
        QCOMPARE(dumpJson(r.toJson()),
                 u"{\"intent\":\"proposeVoid\",\"drafts\":[{\"payload\":{\"kind\":\"void\",\"target_transaction_id\":"
                 u"\"tx1\",\"reason\":\"刚才那笔删掉\"},\"confidence\":0.7,\"missing\":[],\"notes\":[]}],"
                 u"\"target\":{\"transaction_id\":\"tx1\",\"amount_minor\":null,\"local_date\":\"2025-03-12\","
                 u"\"most_recent\":true},\"patch\":{\"reason\":\"刚才那笔删掉\"},\"interpreter\":\"rule\","
                 u"\"model_used\":\"gpt\",\"degraded\":true,\"requires_confirmation\":true,"
                 u"\"notes\":[\"model unavailable: x\"]}"_s);
    }

    // Only the three proposing intents need the user's confirmation. requiresConfirmation() and
    // the JSON flag must agree, and the JSON intent must be intentName's form.
    void requiresConfirmation_data() {
        QTest::addColumn<Intent>("intent");
        QTest::addColumn<bool>("needsConfirmation");
        QTest::newRow("transactions") << Intent::proposeTransactions << true;
        QTest::newRow("update") << Intent::proposeUpdate << true;
        QTest::newRow("void") << Intent::proposeVoid << true;
        QTest::newRow("query") << Intent::query << false;
        QTest::newRow("chat") << Intent::chat << false;
    }
    void requiresConfirmation() {
        QFETCH(Intent, intent);
        QFETCH(bool, needsConfirmation);
        InterpretResult r;
        r.intent = intent;
        QCOMPARE(r.requiresConfirmation(), needsConfirmation);
        QCOMPARE(r.toJson()["requires_confirmation"].get<bool>(), needsConfirmation);
        QCOMPARE(r.toJson()["intent"].get<std::string>(), toStd(intentName(intent)));
    }

    void candidateJson() {
        DraftCandidate d;
        d.payload["type"] = "expense";
        d.payload["amount_minor"] = 2800;
        // In double this sum is 0.7999999999999999, and the dump writes every digit rather than
        // rounding it to 0.8.
        d.confidence = 0.35 + 0.1 + 0.05 + 0.05 + 0.25;
        d.missing = {u"category_id"_s};
        d.notes = {u"account: default"_s};
        const Json j = d.toJson();
        QCOMPARE(dumpJson(j), u"{\"payload\":{\"type\":\"expense\",\"amount_minor\":2800},"
                              u"\"confidence\":0.7999999999999999,\"missing\":[\"category_id\"],"
                              u"\"notes\":[\"account: default\"]}"_s);
        // 2800 must stay an integer in JSON, not turn into a real.
        QVERIFY(j["payload"]["amount_minor"].is_number_integer());
    }

    void targetJson() {
        // Unset optionals are written as null rather than left out, unlike the optional parts of
        // InterpretResult.
        const TargetHint t{std::nullopt, 3500, std::nullopt, false};
        QCOMPARE(dumpJson(t.toJson()),
                 u"{\"transaction_id\":null,\"amount_minor\":3500,\"local_date\":null,\"most_recent\":false}"_s);
    }
};

// QTEST_GUILESS_MAIN provides main with a QCoreApplication; the moc include is needed for the
// Q_OBJECT class in this .cpp.
QTEST_GUILESS_MAIN(TestInterpretTypes)
#include "tst_interpret_types.moc"
