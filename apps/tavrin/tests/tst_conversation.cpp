/*
 * Drives AppState through AppFixture::say and sayImage and checks what each sentence or picture
 * turns into: pending drafts, a query result, or a text answer carried in the error field. Without
 * model settings the rule interpreter answers alone and marks the result degraded. With settings
 * pointing at a local ModelEndpoint, the tests choose the model's reply or status and inspect the
 * request it received. Built-in answers for fixed bills, savings plans, budgets and unusual
 * spending come back as text with no drafts. The changed signal count shows which calls altered
 * state: proposals and commits emit it, while queries and failures do not.
 */
#include "app_fixture.h"
#include "model_endpoint.h"

#include "interpreter/hybrid_interpreter.h"
#include "ledger_core/audit_actions.h"
#include "ledger_core/recurring_store.h"
#include "tavrin/app_texts.h"
#include "tavrin/savings_plan.h"

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

namespace {

// Parses a JSON literal given as a C string; used for recurring templates and model replies.
Json obj(const char* text) {
    return parseJson(QByteArray(text));
}

// A tiny JPEG-like picture: the bytes only travel, nobody decodes them here.
const QByteArray kPicture = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9");

} // namespace

class TestConversation : public QObject {
    Q_OBJECT

    // Settings that point the model at the endpoint.
    static Settings modelSettings(const ModelEndpoint& endpoint, bool redact = true) {
        return defaultSettings().copyWith(
            {.apiKey = u"sk-test"_s, .baseUrl = endpoint.baseUrl(), .model = u"m"_s, .redact = redact});
    }

private slots:
    // ---- Interpretation into drafts ----

    void lunchBecomesOneDraftGroupAndCommits() {
        AppFixture f;
        QSignalSpy changed(f.state.get(), &AppState::changed);
        // With no model settings, the rule interpreter handles the sentence alone. The result is
        // marked degraded, with the no-model note last.
        const SayResult said = f.say(u"午饭花了 28"_s);
        QVERIFY(!said.error);
        QCOMPARE(said.drafts.size(), 1);
        // Proposing the draft emits changed once; the commit below emits it a second time.
        QCOMPARE(changed.size(), 1);
        const Draft& draft = said.drafts.first();
        QVERIFY(draft.status == DraftStatus::pending);
        QVERIFY(draft.source == Source::chat);
        // Chat drafts carry no event fingerprint.
        QVERIFY(!draft.eventFingerprint);
        QCOMPARE(draft.interpreter, std::optional<QString>(kHybridInterpreterName));
        QCOMPARE(said.result.notes.last(), kNoteNoModelConfigured);
        QVERIFY(said.result.degraded);
        QCOMPARE(f.state->inbox().size(), 1);

        const QList<Transaction> committed = f.state->commitGroup(draft.groupId);
        QCOMPARE(committed.size(), 1);
        const Transaction& tx = committed.first();
        QVERIFY(tx.type == TransactionType::expense);
        QVERIFY(tx.status == TransactionStatus::confirmed);
        // The 28 in the sentence becomes 2800 minor units. With no account named it lands on
        // "wechat", whose balance drops to -2800.
        QCOMPARE(tx.amountMinor(), 2800);
        QCOMPARE(tx.categoryId, std::optional<QString>(u"food"_s));
        QCOMPARE(tx.accountId(), u"wechat"_s);
        QCOMPARE(f.ledger->balance(u"wechat"_s).amountMinor(), -2800);
        QCOMPARE(changed.size(), 2);
        QVERIFY(f.state->inbox().isEmpty());

        // The loop prepends, reversing the order auditLog returns, so the last three entries
        // compare in the order propose, create, commit.
        const QStringList actions = [&] {
            QStringList list;
            for (const AuditEntry& entry : f.ledger->auditLog()) {
                list.prepend(entry.action);
            }
            return list;
        }();
        QCOMPARE(actions.mid(actions.size() - 3),
                 (QStringList{AuditAction::draftPropose, AuditAction::transactionCreate, AuditAction::draftCommit}));
        // Exactly one change row is recorded for the new transaction's id.
        QCOMPARE(
            f.count(u"SELECT COUNT(*) AS n FROM changes WHERE entity = 'transaction' AND entity_id = ?"_s, {tx.id}), 1);
    }

    void queryIsRunAndShown() {
        AppFixture f;
        // "This month" resolves to May 2024 here. Only the two May food records count, 2800 + 1500
        // = 4300 over 2 matches; the April food record and the transport one are left out.
        f.record(2800, u"food"_s, u"2024-05-14T12:00:00+08:00"_s);
        f.record(1500, u"food"_s, u"2024-05-02T12:00:00+08:00"_s);
        f.record(900, u"food"_s, u"2024-04-30T12:00:00+08:00"_s); // last month
        f.record(3600, u"transport"_s, u"2024-05-10T12:00:00+08:00"_s);
        QSignalSpy changed(f.state.get(), &AppState::changed);
        const SayResult said = f.say(u"这个月餐饮花了多少"_s);
        QVERIFY2(!said.error, qPrintable(said.error.value_or(QString())));
        QVERIFY(said.query.has_value());
        QVERIFY(said.drafts.isEmpty());
        QVERIFY(said.result.intent == Intent::query);
        QCOMPARE(said.query->rows.size(), 1);
        QCOMPARE(said.query->rows.first().valueMinor, 4300);
        QCOMPARE(said.query->matchedCount, 2);
        // A query changes nothing, so no changed signal is emitted.
        QCOMPARE(changed.size(), 0);
    }

    void editAndVoidOfTheLastRecordGoThroughDrafts() {
        AppFixture f;
        const Transaction tx = f.record(2800, u"food"_s, u"2024-05-15T11:30:00+08:00"_s, u"午饭"_s);

        const SayResult edit = f.say(u"刚才那笔改成 30"_s);
        QVERIFY2(!edit.error, qPrintable(edit.error.value_or(QString())));
        QCOMPARE(edit.drafts.size(), 1);
        const Draft& update = edit.drafts.first();
        QVERIFY(update.kind == DraftKind::update);
        // An update draft names its target on the draft itself. Its payload holds only the new
        // fields, here amount_minor 3000 from "改成 30".
        QCOMPARE(update.targetTransactionId, std::optional<QString>(tx.id));
        QVERIFY(!update.payload.contains("kind"));
        QVERIFY(!update.payload.contains("target_transaction_id"));
        QCOMPARE(dumpJson(update.payload["amount_minor"]), u"3000"_s);
        // Committing an update draft returns the updated transaction.
        QCOMPARE(f.state->commit(update.id).amountMinor(), 3000);

        const SayResult voiding = f.say(u"把刚才那笔删掉"_s);
        QCOMPARE(voiding.drafts.size(), 1);
        const Draft& drop = voiding.drafts.first();
        QVERIFY(drop.kind == DraftKind::void_);
        QCOMPARE(drop.targetTransactionId, std::optional<QString>(tx.id));
        // A void draft's payload is only the reason, which is the whole sentence.
        QCOMPARE(dumpJson(drop.payload), u"{\"reason\":\"把刚才那笔删掉\"}"_s);
        f.state->commitGroup(drop.groupId);
        // Committing the void group keeps the transaction in the ledger, with status void_.
        QVERIFY(f.ledger->getTransaction(tx.id).status == TransactionStatus::void_);
    }

    void proposalWithoutTargetSaysSo_data() {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("expected");
        // Each expected text is the recognised prefix, the recognised kind and the no-target
        // suffix joined in that order.
        QTest::newRow("void") << u"把刚才那笔删掉"_s
                              << AppText::recognizedPrefix + AppText::recognizedVoid + AppText::noTargetSuffix;
        QTest::newRow("update") << u"刚才那笔改成 30"_s
                                << AppText::recognizedPrefix + AppText::recognizedUpdate + AppText::noTargetSuffix;
    }

    void proposalWithoutTargetSaysSo() {
        QFETCH(QString, sentence);
        QFETCH(QString, expected);
        AppFixture f; // no record to point at
        QSignalSpy changed(f.state.get(), &AppState::changed);
        const SayResult said = f.say(sentence);
        // With nothing to point at, the recognised proposal is reported as text, and nothing is
        // stored or signalled.
        QCOMPARE(said.error, std::optional<QString>(expected));
        // The literal suffix text is checked too, so a change in AppText::noTargetSuffix shows up
        // here.
        QCOMPARE(said.error->endsWith(u"，但没定位到目标交易"_s), true);
        QVERIFY(said.drafts.isEmpty());
        QCOMPARE(changed.size(), 0);
        QVERIFY(f.state->inbox().isEmpty());
    }

    void chatSentenceGivesTheResultAlone() {
        AppFixture f;
        const SayResult said = f.say(u"你好"_s);
        // A greeting yields only the interpretation: no answer text, no query and no drafts.
        QVERIFY(!said.error && !said.query && said.drafts.isEmpty());
        QVERIFY(said.result.intent == Intent::chat);
    }

    // ---- Built-in answers ----

    void fixedBills() {
        AppFixture f;
        // With no recurring items, the question gets the fixed noFixedBills text.
        QCOMPARE(f.say(u"我有哪些订阅"_s).error, std::optional<QString>(AppText::noFixedBills));

        NewRecurring rent;
        rent.firstDue = u"2024-06-01"_s;
        rent.name = u"房租"_s;
        rent.template_ = obj("{\"type\":\"expense\",\"amount_minor\":300000,\"currency\":\"CNY\"}");
        f.ledger->recurring().create(rent);
        NewRecurring music = rent;
        music.firstDue = u"2024-05-20"_s;
        music.name = u"音乐会员"_s;
        music.template_ = obj("{\"type\":\"expense\",\"amount_minor\":1500,\"currency\":\"CNY\"}");
        f.ledger->recurring().create(music);

        // The music item is listed before rent, although rent was created first.
        const SayResult said = f.say(u"我有哪些订阅"_s);
        // Minor units show as decimals: 1500 is 15.00 and 300000 is 3000.00, each followed by its
        // next due date.
        QCOMPARE(said.error, std::optional<QString>(u"固定账单 2 项：音乐会员 15.00 CNY，下次 2024-05-20；"
                                                    u"房租 3000.00 CNY，下次 2024-06-01"_s));
        QVERIFY(said.drafts.isEmpty() && !said.query);
        QVERIFY(said.result.intent == Intent::chat);
        // The answer comes from the rules with no note and no degraded flag, unlike an ordinary
        // sentence with no model.
        QCOMPARE(said.result.interpreter, u"rule"_s);
        QVERIFY(!said.result.degraded && said.result.notes.isEmpty());
        // Another wording of the question gets the same kind of answer; left(5) is the
        // four-character label plus its space.
        QCOMPARE(f.say(u"每个月要交多少钱"_s).error->left(5), u"固定账单 "_s);
        // The topic alone, without a question word, is interpreted.
        QVERIFY(!f.say(u"订阅"_s).error);
    }

    void savingsPlan_data() {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("expected");
        // 100000 / 3000 is 33.3, rounded up to 34 months; 34 / 12 is 2.83, shown as 2.8 years.
        QTest::newRow("example") << u"每个月存3000，想攒到10万"_s
                                 << u"每月存 3000.00，攒到 100000.00 需要 34 个月（2.8 年）。"_s;
        // 2k is 2000 and 5万 is 50000, so 25 months; 25 / 12 is 2.08, shown as 2.1 years.
        QTest::newRow("k and 万") << u"每月存 2k 攒到 5万"_s
                                  << u"每月存 2000.00，攒到 50000.00 需要 25 个月（2.1 年）。"_s;
        // Whole fen: 210 / 70 is exactly 3, where a floating-point division gives 3.0000000000000004.
        QTest::newRow("fractions in whole fen")
            << u"每月存0.7，攒到2.1"_s << u"每月存 0.70，攒到 2.10 需要 3 个月（0.3 年）。"_s;
        // Extra words around the figures and a trailing question give the same answer as the first
        // row.
        QTest::newRow("fixed monthly saving") << u"每个月固定存3000，攒到10万要多少个月"_s
                                              << u"每月存 3000.00，攒到 100000.00 需要 34 个月（2.8 年）。"_s;
        // 6000 / 1000 is exactly 6 months, which is 0.5 years.
        QTest::newRow("half a year rounds up")
            << u"一个月省 1千，存够 6千"_s << u"每月存 1000.00，攒到 6000.00 需要 6 个月（0.5 年）。"_s;
        // 0.005 is half a fen and becomes 1; 0.015 becomes 2. 2 / 1 is 2 months, and 2 / 12 = 0.17
        // is shown as 0.2.
        QTest::newRow("fen rounded half away")
            << u"每月存0.005，攒到0.015"_s << u"每月存 0.01，攒到 0.02 需要 2 个月（0.2 年）。"_s;
        // A target of 0 needs 0 months.
        QTest::newRow("nothing to save yet")
            << u"每月存100，攒到0"_s << u"每月存 100.00，攒到 0.00 需要 0 个月（0.0 年）。"_s;
    }

    void savingsPlan() {
        QFETCH(QString, sentence);
        QFETCH(QString, expected);
        AppFixture f;
        NewRecurring rent; // a fixed bill, so that the fixed-bill answer would show if it were chosen
        rent.firstDue = u"2024-06-01"_s;
        rent.name = u"房租"_s;
        rent.template_ = obj("{\"type\":\"expense\",\"amount_minor\":300000,\"currency\":\"CNY\"}");
        f.ledger->recurring().create(rent);
        // say returns built-in answers in its error field, so that is where the savings text is
        // compared.
        QCOMPARE(f.say(sentence).error, std::optional<QString>(expected));
    }

    void notASavingsPlan_data() {
        QTest::addColumn<QString>("sentence");
        // None of these may give a savings answer: zero or sub-fen saving, malformed numbers, no
        // target, or a target too large to hold.
        QTest::newRow("zero a month") << u"每月存0，攒到1万"_s;
        QTest::newRow("less than a fen a month") << u"每月存0.001，攒到1万"_s;
        QTest::newRow("two points") << u"每月存1.2.3，攒到1万"_s;
        QTest::newRow("a lone point") << u"每月存.，攒到1万"_s;
        QTest::newRow("no target") << u"每月存3000"_s;
        QTest::newRow("too large") << u"每月存1，攒到99999999999999999999万"_s;
    }

    void notASavingsPlan() {
        QFETCH(QString, sentence);
        AppFixture f;
        const SayResult said = f.say(sentence);
        // Passes when there is no text answer or the answer is of another kind; only a savings
        // answer fails.
        QVERIFY(!said.error || !said.error->startsWith(AppText::savingsMonthly));
    }

    void savingsFigures_data() {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<qint64>("expected");
        // savingsFigureMinor turns digits and an optional unit into minor units: 3000 is 300000.
        QTest::newRow("plain") << u"3000"_s << QString() << qint64(300000);
        // 2.5 × 10000 = 25000, which is 2500000 minor units.
        QTest::newRow("万 with fraction") << u"2.5"_s << u"万"_s << qint64(2500000);
        // 0.000001 × 10000 = 0.01, exactly one fen.
        QTest::newRow("tiny 万") << u"0.000001"_s << u"万"_s << qint64(1);
        // Half a fen rounds up to 1, while a value just under half, as in the next row, rounds to
        // 0.
        QTest::newRow("half of a fen") << u"0.005"_s << QString() << qint64(1);
        QTest::newRow("just under half") << u"0.0049999999999"_s << QString() << qint64(0);
        // A trailing or a leading point is accepted: 12.K is 12000, or 1200000 minor units, and .5
        // is 50.
        QTest::newRow("trailing point") << u"12."_s << u"K"_s << qint64(1200000);
        QTest::newRow("leading point") << u".5"_s << QString() << qint64(50);
    }

    void savingsFigures() {
        QFETCH(QString, digits);
        QFETCH(QString, unit);
        QFETCH(qint64, expected);
        QCOMPARE(savingsFigureMinor(digits, unit), std::optional<qint64>(expected));
    }

    void budgetStatus() {
        AppFixture f;
        // Without budgets the question gets noBudgets, but the bare topic word is interpreted
        // instead of answered.
        QCOMPARE(f.say(u"这个月预算还剩多少"_s).error, std::optional<QString>(AppText::noBudgets));
        QVERIFY(f.say(u"预算"_s).error != std::optional<QString>(AppText::noBudgets));

        // 4000 minor units is 40.00 for food. The second budget has no category and caps all
        // spending at 28.00.
        f.ledger->budgets().create(NewBudget{4000, u"food"_s, u"餐饮"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
        f.ledger->budgets().create(NewBudget{2800, std::nullopt, u"总预算"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
        f.record(2800);
        f.record(1500);
        // The expected 28.00 shows that the transaction listTransactions(1) gives here is the 1500
        // record, and that a voided transaction no longer counts against any budget.
        f.state->voidTransaction(f.ledger->listTransactions(1).first().id, u"x"_s);
        QCOMPARE(f.say(u"预算怎么样"_s).error,
                 std::optional<QString>(u"餐饮 已用 28.00 CNY / 40.00 CNY；总预算 已用 28.00 CNY / 28.00 CNY"_s));
        // One more 1.00 brings both budgets to 29.00, which is over the 28.00 total and adds the
        // over-budget mark.
        f.record(100);
        QCOMPARE(
            f.say(u"预算超了吗"_s).error,
            std::optional<QString>(u"餐饮 已用 29.00 CNY / 40.00 CNY；总预算 已用 29.00 CNY / 28.00 CNY（已超）"_s));
    }

    void unusualSpending() {
        AppFixture f;
        // With no records there is nothing unusual to report.
        QCOMPARE(f.say(u"这个月有没有异常的支出"_s).error, std::optional<QString>(AppText::noAnomalies));

        // Thirty April lunches at 20.00 set the usual level for food.
        for (int day = 1; day <= 30; ++day) {
            f.record(2000, u"food"_s, u"2024-04-%1T12:00:00+08:00"_s.arg(day, 2, 10, QChar(u'0')), u"午饭"_s);
        }
        // Six May records at 1000.00 against a food median of 2000, since thirty of the thirty-six
        // values are 2000. That gives 100000 / 2000 = the 50.0 times shown.
        for (int day = 1; day <= 6; ++day) {
            const std::optional<QString> description =
                day == 6 ? std::nullopt : std::optional<QString>(u"聚餐"_s); // the newest shows its category
            f.record(100000, u"food"_s, u"2024-05-%1T12:00:00+08:00"_s.arg(day, 2, 10, QChar(u'0')), description);
        }
        const SayResult said = f.say(u"这个月哪些花得多"_s);
        QVERIFY(said.error.has_value());
        QVERIFY2(said.error->startsWith(u"这个月 6 笔明显高于平时："_s), qPrintable(*said.error));
        const QStringList lines = said.error->mid(said.error->indexOf(u'：') + 1).split(u"；"_s);
        // The header counts 6, but only 5 lines follow, newest first, from 05-06 to 05-02, so
        // 05-01 is left out.
        QCOMPARE(lines.size(), 5);
        // The newest record has no description, so its line shows the category label instead.
        QCOMPARE(lines.first(), u"餐饮 1000.00 CNY（05-06，是同类中位数的 50.0 倍）"_s);
        QCOMPARE(lines.last(), u"聚餐 1000.00 CNY（05-02，是同类中位数的 50.0 倍）"_s);
        QVERIFY(said.drafts.isEmpty());
    }

    // ---- The model ----

    void unsureSentenceGoesToTheModel() {
        ModelEndpoint endpoint;
        // The reply gives the amount as the text "35" and a confidence of 0.9; the draft gets 3500
        // minor units and 0.9.
        endpoint.answerJson(obj("{\"intent\":\"propose_transactions\",\"transactions\":[{\"type\":\"expense\","
                                "\"amount\":\"35\",\"category_id\":\"food\",\"description\":\"奶茶\","
                                "\"confidence\":0.9}]}"));
        AppFixture f;
        // Saving these settings is enough for hasModel to report true.
        f.save(modelSettings(endpoint));
        QVERIFY(f.state->hasModel());

        const SayResult said = f.say(u"下午请同事喝了奶茶"_s);
        // This sentence goes to the model exactly once, and unchanged, since it holds nothing to
        // mask.
        QCOMPARE(endpoint.requests().size(), 1);
        QCOMPARE(endpoint.userText(), u"下午请同事喝了奶茶"_s);
        QVERIFY(!said.result.degraded);
        QCOMPARE(said.result.interpreter, kHybridInterpreterName);
        // The reported model name is ModelEndpoint::kModelName, not the "m" written in the
        // settings.
        QCOMPARE(said.result.modelUsed, std::optional<QString>(ModelEndpoint::kModelName));
        QCOMPARE(said.drafts.size(), 1);
        const Draft& draft = said.drafts.first();
        QCOMPARE(draft.modelUsed, std::optional<QString>(ModelEndpoint::kModelName));
        QCOMPARE(draft.interpreter, std::optional<QString>(kHybridInterpreterName));
        QCOMPARE(dumpJson(draft.payload["amount_minor"]), u"3500"_s);
        // The reply names no account, so the draft gets "wechat".
        QCOMPARE(dumpJson(draft.payload["account_id"]), u"\"wechat\""_s);
        QCOMPARE(draft.confidence, std::optional<double>(0.9));
    }

    void sureSentenceStaysWithTheRules() {
        ModelEndpoint endpoint;
        AppFixture f;
        f.save(modelSettings(endpoint));
        // The account named, the rules are sure enough (a default account alone is not).
        const SayResult said = f.say(u"午饭花了 28，微信付的"_s);
        // No request reaches the endpoint, and the result is not degraded even though only the
        // rules answered.
        QCOMPARE(endpoint.requests().size(), 0);
        QCOMPARE(said.drafts.size(), 1);
        QVERIFY(!said.result.degraded);
    }

    void failingModelFallsBackToTheRules() {
        ModelEndpoint endpoint;
        // The endpoint answers HTTP 500 with an error body whose message the note must carry.
        endpoint.answerStatus(500, "{\"error\":{\"message\":\"overloaded\"}}");
        AppFixture f;
        f.save(modelSettings(endpoint));
        const SayResult said = f.say(u"下午请同事喝了奶茶"_s);
        QCOMPARE(endpoint.requests().size(), 1);
        // The result falls back to the rules: degraded, no model used, and a last note that starts
        // with kNoteModelUnavailable and quotes the provider's message.
        QVERIFY(said.result.degraded);
        QVERIFY(!said.result.modelUsed);
        QVERIFY(said.result.notes.last().startsWith(kNoteModelUnavailable));
        QVERIFY2(said.result.notes.last().contains(u"overloaded"_s), qPrintable(said.result.notes.last()));
    }

    void redactionFollowsTheSetting_data() {
        QTest::addColumn<bool>("redact");
        QTest::addColumn<QString>("seen");
        // With redaction on, the phone number reaches the model as the placeholder shown; with it
        // off, the number is sent as typed.
        QTest::newRow("on") << true << u"给[手机号]充了话费"_s;
        QTest::newRow("off") << false << u"给13812345678充了话费"_s;
    }

    void redactionFollowsTheSetting() {
        QFETCH(bool, redact);
        QFETCH(QString, seen);
        ModelEndpoint endpoint;
        // The chat reply only lets the request complete; the test checks what the endpoint
        // received.
        endpoint.answerJson(obj("{\"intent\":\"chat\"}"));
        AppFixture f;
        f.save(modelSettings(endpoint, redact));
        f.say(u"给13812345678充了话费"_s);
        QCOMPARE(endpoint.requests().size(), 1);
        QCOMPARE(endpoint.userText(), seen);
    }

    void unreadableQueryIsAnswered_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("expected");
        // answerContent sends the reply text as given, so malformed queries can be tried. Each row
        // gives the expected start of the answer, with the field name or queryMissing after the
        // prefix where one is reported.
        QTest::newRow("unknown metric") << u"{\"intent\":\"query\",\"query\":{\"metric\":\"bogus\"}}"_s
                                        << AppText::queryFailedPrefix;
        QTest::newRow("unknown transaction type") << u"{\"intent\":\"query\",\"query\":{\"type\":[\"expenses\"]}}"_s
                                                  << AppText::queryFailedPrefix + u"type"_s;
        QTest::newRow("no query map") << u"{\"intent\":\"query\"}"_s
                                      << AppText::queryFailedPrefix + AppText::queryMissing;
    }

    void unreadableQueryIsAnswered() {
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        ModelEndpoint endpoint;
        endpoint.answerContent(reply);
        AppFixture f;
        f.save(modelSettings(endpoint));
        const SayResult said = f.say(u"帮我看看"_s);
        QCOMPARE(endpoint.requests().size(), 1);
        QVERIFY(said.error.has_value());
        QVERIFY2(said.error->startsWith(expected), qPrintable(*said.error));
        // The intent stays query even though no query result is produced.
        QVERIFY(!said.query);
        QVERIFY(said.result.intent == Intent::query);
    }

    // ---- Pictures ----

    void pictureWithoutModel() {
        AppFixture f;
        // These settings give a URL and a model but no key, and they set localOnly. The picture is
        // refused with the configure-a-model text and no model is reported.
        f.save(defaultSettings().copyWith(
            {.baseUrl = u"https://api.openai.com/v1"_s, .localOnly = true, .model = u"gpt-4o"_s}));
        const SayImageResult said = awaitTask(f.state->sayImage(kPicture, u"image/jpeg"_s));
        QCOMPARE(said.error, std::optional<QString>(u"识别图片需要先配置模型（更多 → 模型与人格）"_s));
        QVERIFY(said.drafts.isEmpty() && !said.modelUsed);
    }

    void receiptBecomesScreenshotDrafts() {
        ModelEndpoint endpoint;
        // The second transaction has a null amount and is still proposed.
        endpoint.answerJson(obj("{\"intent\":\"propose_transactions\",\"transactions\":["
                                "{\"type\":\"expense\",\"amount\":\"18.50\",\"merchant\":\"兰州拉面\","
                                "\"category_id\":\"food\",\"confidence\":0.9},"
                                "{\"type\":\"expense\",\"amount\":null,\"merchant\":\"便利店\"}]}"));
        AppFixture f;
        f.save(modelSettings(endpoint));
        QSignalSpy changed(f.state.get(), &AppState::changed);
        const SayImageResult said = awaitTask(f.state->sayImage(kPicture, u"image/png"_s));
        QVERIFY(!said.error);
        QCOMPARE(said.modelUsed, std::optional<QString>(ModelEndpoint::kModelName));
        QCOMPARE(said.drafts.size(), 2);
        // Both drafts share one group, are marked as coming from a screenshot and name "vision" as
        // interpreter.
        QCOMPARE(said.drafts[0].groupId, said.drafts[1].groupId);
        for (const Draft& d : said.drafts) {
            QVERIFY(d.source == Source::screenshot);
            QCOMPARE(d.interpreter, std::optional<QString>(u"vision"_s));
        }
        QCOMPARE(said.drafts[1].missingFields.contains(u"amount_minor"_s), true); // kept incomplete
        // One picture that yields two drafts emits changed once.
        QCOMPARE(changed.size(), 1);
        // The picture reaches the model as a base64 data URL carrying the MIME type passed to
        // sayImage.
        QVERIFY(endpoint.userText().contains(u"data:image/png;base64,"_s));
    }

    void pictureReadings_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("hasModel");
        // The first two rows get a reply with nothing usable, so modelUsed is set; a provider
        // error status leaves it unset.
        QTest::newRow("nothing found") << 200 << u"{\"intent\":\"propose_transactions\",\"transactions\":[]}"_s
                                       << AppText::imageNothingFound << true;
        QTest::newRow("not a picture of a purchase")
            << 200 << u"{\"intent\":\"chat\"}"_s << AppText::imageNothingFound << true;
        QTest::newRow("provider failure")
            << 401 << u"{\"error\":{\"message\":\"bad key\"}}"_s << AppText::imageModelErrorPrefix << false;
    }

    void pictureReadings() {
        QFETCH(int, status);
        QFETCH(QString, content);
        QFETCH(QString, error);
        QFETCH(bool, hasModel);
        ModelEndpoint endpoint;
        // For status 200 the content is the model's reply; for any other status the endpoint
        // answers with that status and the content as the error body.
        if (status == 200) {
            endpoint.answerContent(content);
        } else {
            endpoint.answerStatus(status, content.toUtf8());
        }
        AppFixture f;
        f.save(modelSettings(endpoint));
        QSignalSpy changed(f.state.get(), &AppState::changed);
        const SayImageResult said = awaitTask(f.state->sayImage(kPicture, u"image/jpeg"_s));
        QVERIFY(said.error.has_value());
        QVERIFY2(said.error->startsWith(error), qPrintable(*said.error));
        QCOMPARE(said.modelUsed.has_value(), hasModel);
        QVERIFY(said.drafts.isEmpty());
        // None of these cases leaves drafts or emits changed.
        QCOMPARE(changed.size(), 0);
    }
};

// Runs the slots without a GUI application; the moc include serves the Q_OBJECT class declared in
// this file.
QTEST_GUILESS_MAIN(TestConversation)
#include "tst_conversation.moc"
