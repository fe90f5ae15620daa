/*
 * Checks how the rule interpreter turns a sentence that edits or deletes an earlier record into a
 * proposal. Each data row builds a context holding five recent records and runs interpretSync on
 * one sentence. The result's target hint, patch, single draft payload and notes are then compared
 * with expected JSON, with both sides dumped through the same serializer. Further slots check the
 * proposal's JSON form, and that 「刚才」 with an amount starts a new record unless a word points at
 * an existing one. The last checks the static afterMarker helper, which returns the text after the
 * earliest edit marker.
 */
#include "common/json.h"
#include "interpreter/rule/rule_interpreter.h"
#include "rule_fixture.h"

#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// The default context (now Wednesday 2025-03-12 14:37 at +08:00) with recent records, newest first.
InterpretContext contextFor(const QString& variant) {
    // The recent list is newest first, which is why a 35 picks coffee-yesterday over the older
    // shoes-35 in the rows below.
    InterpretContext c = test::defaultContext();
    const auto rec = [](const QString& id, qint64 amount, const QString& day, const QString& category,
                        const QString& description) {
        return RecentTransaction{id, amount, u"CNY"_s, day, category, description};
    };
    c.recent = {
        rec(u"lunch-today"_s, 3000, u"2025-03-12"_s, u"food"_s, u"午饭"_s),
        rec(u"taxi-yesterday"_s, 3600, u"2025-03-11"_s, u"transport"_s, u"打车"_s),
        rec(u"coffee-yesterday"_s, 3500, u"2025-03-11"_s, u"food"_s, u"咖啡"_s),
        rec(u"shoes-35"_s, 3500, u"2025-03-08"_s, u"shopping"_s, u"鞋"_s),
        rec(u"salary"_s, 800000, u"2025-03-05"_s, u"salary"_s, u"工资"_s),
    };
    // 「nothing today」 drops lunch-today, leaving no record dated 2025-03-12; 「no recent」 leaves
    // nothing to target at all.
    if (variant == u"nothing today") {
        c.recent.removeFirst();
    } else if (variant == u"no recent") {
        c.recent.clear();
    }
    return c;
}

// An empty id or day becomes JSON null, as does an empty amount, while a given amount goes in
// unquoted as a number, e.g. "3500" gives "amount_minor":3500.
QString hintJson(const QString& id, const QString& amount, const QString& day, bool mostRecent) {
    const auto textOrNull = [](const QString& s) { return s.isEmpty() ? u"null"_s : u"\""_s + s + u"\""_s; };
    return uR"({"transaction_id":)"_s + textOrNull(id) + uR"(,"amount_minor":)"_s +
           (amount.isEmpty() ? u"null"_s : amount) + uR"(,"local_date":)"_s + textOrNull(day) +
           uR"(,"most_recent":)"_s + (mostRecent ? u"true"_s : u"false"_s) + u"}"_s;
}

// Both sides of each check go through dumpJson, the expected literal after parseJson, so spacing
// inside the literals does not matter.
QString dump(const Json& j) {
    return dumpJson(j);
}

} // namespace

class TestRuleEdits : public QObject {
    Q_OBJECT
private slots:
    void edits_data() {
        // variant picks the context built by contextFor; intent is kept as int and compared
        // against int(r.intent).
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("intent");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("candidate"); // the payload, empty for none
        QTest::addColumn<QStringList>("notes");

        const QString today = u"2025-03-12"_s;
        const QString yesterday = u"2025-03-11"_s;
        const int upd = int(Intent::proposeUpdate);
        const int del = int(Intent::proposeVoid);

        // A void patch carries only the sentence as its reason; the candidate adds the resolved
        // target id.
        QTest::newRow("void the latest record of today")
            << u""_s << u"刚才那笔删掉"_s << del << hintJson(u"lunch-today"_s, {}, today, true)
            << uR"({"reason":"刚才那笔删掉"})"_s
            << uR"({"kind":"void","target_transaction_id":"lunch-today","reason":"刚才那笔删掉"})"_s << QStringList{};
        // With lunch-today removed the hint still names today's date and most_recent but no id, so
        // no draft is made and the note reports an unresolved target.
        QTest::newRow("void with no record of today")
            << u"nothing today"_s << u"刚才那笔删掉"_s << del << hintJson({}, {}, today, true)
            << uR"({"reason":"刚才那笔删掉"})"_s << QString() << QStringList{kNoteTargetNotResolved};
        // 35 is read as 3500 minor units; coffee-yesterday and shoes-35 both match, and the newer
        // one, first in the list, is chosen.
        QTest::newRow("void by the old amount")
            << u""_s << u"35那笔不算"_s << del << hintJson(u"coffee-yesterday"_s, u"3500"_s, {}, true)
            << uR"({"reason":"35那笔不算"})"_s
            << uR"({"kind":"void","target_transaction_id":"coffee-yesterday","reason":"35那笔不算"})"_s
            << QStringList{};
        // 9900 matches no recent record, so only the unresolved note remains.
        QTest::newRow("void of an amount not among the recent")
            << u""_s << u"把99那笔删了"_s << del << hintJson({}, u"9900"_s, {}, true)
            << uR"({"reason":"把99那笔删了"})"_s << QString() << QStringList{kNoteTargetNotResolved};

        QTest::newRow("new amount of the latest")
            << u""_s << u"刚才那笔改成30"_s << upd << hintJson(u"lunch-today"_s, {}, today, true)
            << uR"({"amount_minor":3000})"_s
            << uR"({"kind":"update","target_transaction_id":"lunch-today","amount_minor":3000})"_s << QStringList{};
        // With no record word and no day the hint still resolves to the most recent record,
        // lunch-today, with a null date.
        QTest::newRow("new amount without a record word")
            << u""_s << u"改成 35"_s << upd << hintJson(u"lunch-today"_s, {}, {}, true) << uR"({"amount_minor":3500})"_s
            << uR"({"kind":"update","target_transaction_id":"lunch-today","amount_minor":3500})"_s << QStringList{};
        QTest::newRow("old amount selects the newest record of it")
            << u""_s << u"把35那笔改成53"_s << upd << hintJson(u"coffee-yesterday"_s, u"3500"_s, {}, true)
            << uR"({"amount_minor":5300})"_s
            << uR"({"kind":"update","target_transaction_id":"coffee-yesterday","amount_minor":5300})"_s
            << QStringList{};
        // The day 2025-03-11 narrows the choice to the taxi and the coffee, and the taxi, listed
        // first, is taken.
        QTest::newRow("account named with 是用, yesterday")
            << u""_s << u"昨天那笔是用支付宝付的"_s << upd << hintJson(u"taxi-yesterday"_s, {}, yesterday, true)
            << uR"({"account_id":"alipay"})"_s
            << uR"({"kind":"update","target_transaction_id":"taxi-yesterday","account_id":"alipay"})"_s
            << QStringList{};
        QTest::newRow("account named with 改成, yesterday's taxi")
            << u""_s << u"昨天打车那笔改成支付宝"_s << upd << hintJson(u"taxi-yesterday"_s, {}, yesterday, true)
            << uR"({"account_id":"alipay"})"_s
            << uR"({"kind":"update","target_transaction_id":"taxi-yesterday","account_id":"alipay"})"_s
            << QStringList{};
        QTest::newRow("category")
            << u""_s << u"那笔改成交通"_s << upd << hintJson(u"lunch-today"_s, {}, {}, true)
            << uR"({"category_id":"transport"})"_s
            << uR"({"kind":"update","target_transaction_id":"lunch-today","category_id":"transport"})"_s
            << QStringList{};
        // 「账户」 sends the value to account_id, though after 改成 a bare word could otherwise be a
        // category.
        QTest::newRow("account, not category")
            << u""_s << u"那笔账户改成现金"_s << upd << hintJson(u"lunch-today"_s, {}, {}, true)
            << uR"({"account_id":"cash"})"_s
            << uR"({"kind":"update","target_transaction_id":"lunch-today","account_id":"cash"})"_s << QStringList{};
        // 8000 is 800000 minor units and hits the salary record, an income, so 奖金 resolves to the
        // income category bonus.
        QTest::newRow("an income target takes an income category")
            << u""_s << u"8000那笔改成奖金"_s << upd << hintJson(u"salary"_s, u"800000"_s, {}, true)
            << uR"({"category_id":"bonus"})"_s
            << uR"({"kind":"update","target_transaction_id":"salary","category_id":"bonus"})"_s << QStringList{};
        // The same word on an expense record yields an empty patch and no draft.
        QTest::newRow("an expense target does not")
            << u""_s << u"那笔改成奖金"_s << upd << hintJson(u"lunch-today"_s, {}, {}, true) << u"{}"_s << QString()
            << QStringList{kNoteNoPatchRecognized};
        QTest::newRow("becomes an income")
            << u""_s << u"那笔其实是收入"_s << upd << hintJson(u"lunch-today"_s, {}, {}, true)
            << uR"({"type":"income"})"_s
            << uR"({"kind":"update","target_transaction_id":"lunch-today","type":"income"})"_s << QStringList{};
        QTest::newRow("becomes an income with its category")
            << u""_s << u"那笔其实是收入，是工资"_s << upd << hintJson(u"lunch-today"_s, {}, {}, true)
            << uR"({"type":"income","category_id":"salary"})"_s
            << uR"({"kind":"update","target_transaction_id":"lunch-today","type":"income","category_id":"salary"})"_s
            << QStringList{};
        // Becoming a transfer clears category_id with an explicit null and names the destination
        // account.
        QTest::newRow("becomes a transfer")
            << u""_s << u"那笔其实是转账，转到支付宝"_s << upd << hintJson(u"lunch-today"_s, {}, {}, true)
            << uR"({"type":"transfer","category_id":null,"to_account_id":"alipay"})"_s
            << uR"({"kind":"update","target_transaction_id":"lunch-today","type":"transfer","category_id":null,"to_account_id":"alipay"})"_s
            << QStringList{};
        // The named day both selects the record and becomes its new time.
        QTest::newRow("time")
            << u""_s << u"那笔时间改成昨天"_s << upd << hintJson(u"taxi-yesterday"_s, {}, yesterday, true)
            << uR"({"occurred_at":"2025-03-11T12:00:00.000+08:00"})"_s
            << uR"({"kind":"update","target_transaction_id":"taxi-yesterday","occurred_at":"2025-03-11T12:00:00.000+08:00"})"_s
            << QStringList{};
        // Two changes in one sentence merge into a single patch holding both keys.
        QTest::newRow("account and amount, in the order they are set")
            << u""_s << u"那笔改成现金，金额改成30"_s << upd << hintJson(u"lunch-today"_s, {}, {}, true)
            << uR"({"account_id":"cash","amount_minor":3000})"_s
            << uR"({"kind":"update","target_transaction_id":"lunch-today","account_id":"cash","amount_minor":3000})"_s
            << QStringList{};
        QTest::newRow("nothing to change")
            << u""_s << u"那笔改一下"_s << upd << hintJson(u"lunch-today"_s, {}, {}, true) << u"{}"_s << QString()
            << QStringList{kNoteNoPatchRecognized};
        // Both failures are reported, the unresolved target first.
        QTest::newRow("no record and nothing to change")
            << u""_s << u"把99那笔改一下"_s << upd << hintJson({}, u"9900"_s, {}, true) << u"{}"_s << QString()
            << QStringList{kNoteTargetNotResolved, kNoteNoPatchRecognized};
        // The amount is still parsed into the patch, but with no recent records there is no target
        // and so no draft.
        QTest::newRow("no recent records")
            << u"no recent"_s << u"那笔改成30"_s << upd << hintJson({}, {}, {}, true) << uR"({"amount_minor":3000})"_s
            << QString() << QStringList{kNoteTargetNotResolved};
    }
    void edits() {
        QFETCH(QString, variant);
        QFETCH(QString, text);
        QFETCH(int, intent);
        QFETCH(QString, hint);
        QFETCH(QString, patch);
        QFETCH(QString, candidate);
        QFETCH(QStringList, notes);

        // In every row a draft appears only when a target id was found and the patch is not empty.
        const InterpretResult r = RuleInterpreter().interpretSync(text, contextFor(variant));
        QCOMPARE(int(r.intent), intent);
        // A target hint comes back even when unresolved, with null fields, and a patch even when
        // it is empty.
        QVERIFY(r.target.has_value());
        QCOMPARE(dump(r.target->toJson()), dump(parseJson(hint.toUtf8())));
        QVERIFY(r.patch.has_value());
        QCOMPARE(dump(*r.patch), dump(parseJson(patch.toUtf8())));
        if (candidate.isEmpty()) {
            QVERIFY(r.drafts.isEmpty());
        } else {
            QCOMPARE(r.drafts.size(), 1);
            const DraftCandidate& c = r.drafts.first();
            QCOMPARE(dump(c.payload), dump(parseJson(candidate.toUtf8())));
            // Each edit draft here carries kEditConfidence and lists no missing fields or notes.
            QCOMPARE(c.confidence, kEditConfidence);
            QVERIFY(c.missing.isEmpty());
            QVERIFY(c.notes.isEmpty());
        }
        QCOMPARE(r.notes, notes);
        // No edit row may produce a query, use the model or be marked degraded.
        QVERIFY(!r.query && !r.modelUsed && !r.degraded);
        QCOMPARE(r.interpreter, kRuleInterpreterName);
    }

    void proposalJson() {
        // The empty variant gives the full context, so this void targets lunch-today.
        const InterpretResult r = RuleInterpreter().interpretSync(u"刚才那笔删掉"_s, contextFor({}));
        const Json j = r.toJson();
        // In JSON the intent is written by name, and the proposal is marked as needing
        // confirmation.
        QCOMPARE(j["intent"].get<std::string>(), std::string("proposeVoid"));
        QCOMPARE(j["requires_confirmation"].get<bool>(), true);
        QCOMPARE(dump(j["patch"]), dump(parseJson(QByteArray(R"({"reason":"刚才那笔删掉"})"))));
    }

    // 「刚才」 only dates a record: with an amount and no word that points at a record, 「…付的」 closes a new one.
    void justNowWithAnAmountIsANewRecord() {
        const InterpretResult r = RuleInterpreter().interpretSync(u"刚才打车36，微信付的"_s, contextFor({}));
        QCOMPARE(r.intent, Intent::proposeTransactions);
        QCOMPARE(r.drafts.size(), 1);
        const Json& p = r.drafts.first().payload;
        // occurred_at is the context's now, 14:37 on 2025-03-12, since 刚才 only dates the record;
        // 36 becomes 3600 and 微信 the wechat account.
        QCOMPARE(dump(p), dump(parseJson(QByteArray(
                              R"({"type":"expense","amount_minor":3600,"currency":"CNY","account_id":"wechat",)"
                              R"("category_id":"transport","description":"打车",)"
                              R"("occurred_at":"2025-03-12T14:37:00.000+08:00"})"))));
    }

    void recordWordsStillMakeAnEdit_data() {
        QTest::addColumn<QString>("text");
        // 那笔, 刚刚 without an amount, and 上一笔 even with 36 each point at an existing record, so all
        // three become an update.
        QTest::newRow("just now, that one") << u"刚才那笔是用支付宝付的"_s;
        QTest::newRow("just now, no amount") << u"刚刚是用支付宝付的"_s;
        QTest::newRow("the last one, with its amount") << u"上一笔36是用支付宝付的"_s;
    }
    void recordWordsStillMakeAnEdit() {
        QFETCH(QString, text);
        const InterpretResult r = RuleInterpreter().interpretSync(text, contextFor({}));
        QCOMPARE(r.intent, Intent::proposeUpdate);
        QCOMPARE(dump(*r.patch), dump(parseJson(QByteArray(R"({"account_id":"alipay"})"))));
    }

    void afterMarker_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<bool>("found");
        // The result is the text after the earliest marker: empty when the marker ends the text,
        // absent when no marker occurs.
        QTest::newRow("after the marker") << u"那笔改成30"_s << u"30"_s << true;
        QTest::newRow("the earliest marker wins") << u"是用微信付的"_s << u"微信付的"_s << true;
        // 其实是 starts before 改成, so the rest still holds 改成30.
        QTest::newRow("earliest, not first listed") << u"其实是现金，改成30"_s << u"现金，改成30"_s << true;
        QTest::newRow("marker at the end") << u"那笔记错了"_s << QString() << true;
        QTest::newRow("no marker") << u"那笔删掉"_s << QString() << false;
    }
    void afterMarker() {
        QFETCH(QString, text);
        QFETCH(QString, rest);
        QFETCH(bool, found);
        // afterMarker is static, so no interpreter instance is needed.
        const std::optional<QString> got = RuleInterpreter::afterMarker(text);
        QCOMPARE(got.has_value(), found);
        if (found) {
            QCOMPARE(*got, rest);
        }
    }
};

QTEST_GUILESS_MAIN(TestRuleEdits)
#include "tst_rule_edits.moc"
