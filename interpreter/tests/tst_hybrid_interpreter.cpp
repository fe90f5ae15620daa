/*
 * Checks how HybridInterpreter combines the rule interpreter with a model interpreter. When the
 * rule result is good enough, the model is never asked. Otherwise the model's answer is merged
 * with the rule's drafts and its amounts are cross-checked against the sentence. Any model failure
 * falls back to the rule result, marked degraded. Model answers come either from a local HTTP
 * server speaking the chat protocol, through Endpoint, or from a FakeProvider that records its
 * calls, through withFake. merge and ruleIsEnough are also called directly on hand-built results,
 * and initTestCase first confirms that the three fixed sentences still give the rule results the
 * other cases rely on.
 */
#include "model_test_support.h"
#include "rule_fixture.h"

#include "common/errors.h"
#include "common/json.h"
#include "interpreter/hybrid_interpreter.h"
#include "interpreter/model/model_interpreter.h"
#include "interpreter/rule/amount_extractor.h"
#include "interpreter/rule/rule_interpreter.h"
#include "providers/openai_compat_provider.h"
#include "providers/provider_tools.h"
#include "test_support/await_task.h"
#include "test_support/http_server.h"

#include <QTest>

#include <memory>
#include <stdexcept>

// Registering InterpretResult as a metatype lets ruleIsEnough_data put whole results into a data
// column and lets QFETCH read them back.
Q_DECLARE_METATYPE(tavrin::InterpretResult)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

namespace {

// Sentences whose rule results are, in turn, confident, unsure and a question.
const QString kConfident = u"昨天午饭花了28"_s;
// initTestCase shows the rule finds an expense here but not enough to skip the model, so this is
// the sentence that makes the hybrid call out.
const QString kUnsure = u"午饭花了28"_s;
// The rule reads this as a query, and ruleIsEnough accepts a query with no drafts at all.
const QString kQuestion = u"这个月餐饮花了多少"_s;

// A model answer proposing one expense of the given amount.
QString expenseAnswer(const QString& amount, const QString& extra = {}) {
    // extra is spliced in right after category_id inside the transaction object, so it must start
    // with a comma, as in unsureRuleAsksAndMerges. The amount is sent as decimal text, which is
    // read as major units: "28" becomes amount_minor 2800.
    return u"{\"intent\":\"propose_transactions\",\"transactions\":[{\"type\":\"expense\",\"amount\":\""_s + amount +
           u"\",\"category_id\":\"food\""_s + extra + u"}]}"_s;
}

QString dump(const Json& j) {
    return dumpJson(j);
}

// Seventeen significant digits print every bit of a double, so comparing these texts compares
// confidences exactly rather than within a tolerance.
QString exact(double d) {
    return QString::number(d, 'g', 17);
}

// payload is parsed from JSON text so that each case states its draft in the same form the asserts
// dump. missing names the fields still unresolved, which both ruleIsEnough and merge read.
DraftCandidate draft(double confidence, const QStringList& missing = {}, const QString& payload = u"{}"_s) {
    DraftCandidate d;
    d.payload = parseJson(payload);
    d.confidence = confidence;
    d.missing = missing;
    return d;
}

// Builds a bare result with everything but intent and drafts left at its defaults, for
// ruleIsEnough and merge.
InterpretResult resultOf(Intent intent, const QList<DraftCandidate>& drafts = {}) {
    InterpretResult r;
    r.intent = intent;
    r.drafts = drafts;
    return r;
}

// An OpenAI-compatible endpoint that answers every request with the same reply text.
struct Endpoint {
    // Every request is answered with chatReply(reply), and requests() keeps them so cases can
    // count calls. config is filled in the body because it needs the server's base URL. The model
    // asked for is "m-asked", but results report "m-served", so modelUsed follows the reply rather
    // than the configuration.
    explicit Endpoint(const QString& reply)
        : server([reply](const test::HttpRequest&) { return test::chatReply(reply); }) {
        config.baseUrl = server.baseUrl();
        config.model = u"m-asked"_s;
    }
    // Builds a new hybrid on each call. The result talks to this server, so the Endpoint must
    // outlive the interpret task. timeout goes to the LLMInterpreter.
    HybridInterpreter hybrid(std::chrono::milliseconds timeout = kLlmTimeout) const {
        return HybridInterpreter(
            std::make_shared<RuleInterpreter>(),
            std::make_shared<LLMInterpreter>(std::make_shared<OpenAICompatProvider>(config), timeout));
    }
    // Declared before config, so it is constructed first and its baseUrl is ready in the
    // constructor body.
    test::TestHttpServer server;
    ProviderConfig config;
};

// Uses LLMInterpreter's own default time limit. The provider pointer is shared, so the caller can
// still read provider->calls() afterwards.
HybridInterpreter withFake(const std::shared_ptr<test::FakeProvider>& provider) {
    return HybridInterpreter(std::make_shared<RuleInterpreter>(), std::make_shared<LLMInterpreter>(provider));
}

} // namespace

class TestHybridInterpreter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void noModelConfigured();
    void ruleIsEnough_data();
    void ruleIsEnough();
    void confidentRuleNeverAsksTheModel_data();
    void confidentRuleNeverAsksTheModel();
    void unsureRuleAsksAndMerges();
    void chatRuleAlwaysAsks();
    void amountCrossCheck();
    void sentenceWithoutAmountsIsNotChecked();
    void pairingFillsGaps();
    void pairingNeverGivesATransferACategory();
    void noPairingWhenCountsDiffer();
    void modelSaidChat();
    void modelQueryWins();
    void failuresFallBack_data();
    void failuresFallBack();
    void timeoutFallsBack();
    void redaction();
};

void TestHybridInterpreter::initTestCase() {
    // The sentences must give the rule results the tests rely on.
    const RuleInterpreter rule;
    // A default-constructed HybridInterpreter is enough here, since ruleIsEnough only inspects the
    // result it is given.
    const HybridInterpreter h;
    const InterpretContext c = test::defaultContext();
    QVERIFY(h.ruleIsEnough(rule.interpretSync(kConfident, c)));
    const InterpretResult unsure = rule.interpretSync(kUnsure, c);
    QCOMPARE(unsure.intent, Intent::proposeTransactions);
    QVERIFY(!h.ruleIsEnough(unsure));
    QCOMPARE(rule.interpretSync(kQuestion, c).intent, Intent::query);
}

// Without constructor arguments the hybrid has no model. The result must be the rule's own result:
// same intent and first draft, interpreter renamed to "hybrid", degraded set, modelUsed empty, and
// exactly one note appended after the rule's notes.
void TestHybridInterpreter::noModelConfigured() {
    const HybridInterpreter h;
    const InterpretContext c = test::defaultContext();
    const InterpretResult rule = RuleInterpreter().interpretSync(kUnsure, c);
    const InterpretResult r = test::awaitTask(h.interpret(kUnsure, c, &redactForModel));
    QCOMPARE(r.interpreter, u"hybrid"_s);
    QVERIFY(r.degraded);
    QCOMPARE(r.notes.last(), u"no model configured"_s);
    QCOMPARE(r.notes.mid(0, r.notes.size() - 1), rule.notes);
    QCOMPARE(r.modelUsed, std::nullopt);
    QCOMPARE(r.intent, rule.intent);
    QCOMPARE(r.drafts.size(), rule.drafts.size());
    QCOMPARE(dump(r.drafts.first().toJson()), dump(rule.drafts.first().toJson()));
}

// Each row pairs a hand-built rule result with whether the hybrid may skip the model. For
// transaction proposals every draft must reach 0.8 with nothing missing.
void TestHybridInterpreter::ruleIsEnough_data() {
    QTest::addColumn<InterpretResult>("rule");
    QTest::addColumn<bool>("enough");

    QTest::newRow("complete at 0.8") << resultOf(Intent::proposeTransactions, {draft(0.8)}) << true;
    QTest::newRow("complete at 0.79") << resultOf(Intent::proposeTransactions, {draft(0.79)}) << false;
    // In double this sum is 0.7999999999999999, so it falls just short of the 0.8 threshold
    // although it reads as 0.8 on paper.
    QTest::newRow("sum just below 0.8") << resultOf(Intent::proposeTransactions,
                                                    {draft(0.35 + 0.1 + 0.05 + 0.05 + 0.25)})
                                        << false;
    // Any missing field disqualifies a draft, whatever its confidence.
    QTest::newRow("0.98 with a missing field")
        << resultOf(Intent::proposeTransactions, {draft(0.98, {u"account_id"_s})}) << false;
    // Every draft must pass; one incomplete draft out of two is enough to send the sentence to the
    // model.
    QTest::newRow("one of two incomplete")
        << resultOf(Intent::proposeTransactions, {draft(0.9), draft(0.9, {u"amount_minor"_s})}) << false;
    QTest::newRow("two complete") << resultOf(Intent::proposeTransactions, {draft(0.9), draft(0.85)}) << true;
    // An empty proposal is not enough, because there is nothing to propose.
    QTest::newRow("no drafts") << resultOf(Intent::proposeTransactions) << false;
    QTest::newRow("query") << resultOf(Intent::query) << true;
    // For updates and voids, one draft of any confidence is enough, even with missing fields as in
    // the void row. Without a draft they are not enough.
    QTest::newRow("update with a draft") << resultOf(Intent::proposeUpdate, {draft(0.7)}) << true;
    QTest::newRow("update without") << resultOf(Intent::proposeUpdate) << false;
    QTest::newRow("void with a draft") << resultOf(Intent::proposeVoid, {draft(0.1, {u"x"_s})}) << true;
    QTest::newRow("void without") << resultOf(Intent::proposeVoid) << false;
    // Chat is never enough, whatever drafts it carries, which is why chatRuleAlwaysAsks expects
    // one request.
    QTest::newRow("chat") << resultOf(Intent::chat, {draft(0.9)}) << false;
}

void TestHybridInterpreter::ruleIsEnough() {
    QFETCH(InterpretResult, rule);
    QFETCH(bool, enough);
    QCOMPARE(HybridInterpreter().ruleIsEnough(rule), enough);
}

void TestHybridInterpreter::confidentRuleNeverAsksTheModel_data() {
    QTest::addColumn<QString>("sentence");
    QTest::newRow("complete transaction") << kConfident;
    QTest::newRow("question") << kQuestion;
}

// The endpoint would answer 99, which would change the result. Zero recorded requests and a result
// equal to the rule's show that the model was skipped: notes, intent, drafts and query pass
// through, while interpreter becomes "hybrid" and degraded stays false.
void TestHybridInterpreter::confidentRuleNeverAsksTheModel() {
    QFETCH(QString, sentence);
    Endpoint endpoint(expenseAnswer(u"99"_s));
    const InterpretContext c = test::defaultContext();
    const InterpretResult rule = RuleInterpreter().interpretSync(sentence, c);
    const InterpretResult r = test::awaitTask(endpoint.hybrid().interpret(sentence, c));
    QCOMPARE(endpoint.server.requests().size(), 0);
    QCOMPARE(r.interpreter, u"hybrid"_s);
    QVERIFY(!r.degraded);
    QCOMPARE(r.modelUsed, std::nullopt);
    QCOMPARE(r.notes, rule.notes);
    QCOMPARE(r.intent, rule.intent);
    QCOMPARE(r.drafts.size(), rule.drafts.size());
    QCOMPARE(r.query.has_value(), rule.query.has_value());
    if (r.query) {
        QCOMPARE(dump(*r.query), dump(*rule.query));
    }
}

// With kUnsure the model is asked exactly once, with the sentence as written and the prompt built
// from the same context, since no redactor is given. Its answer replaces the rule drafts. The
// merchant exists only in the model's answer, and the confidence is the model's default 0.7. The
// model's 28 matches the 28 in the sentence, so the cross-check adds no note.
void TestHybridInterpreter::unsureRuleAsksAndMerges() {
    Endpoint endpoint(expenseAnswer(u"28"_s, u",\"merchant\":\"食堂\""_s));
    const InterpretContext c = test::defaultContext();
    const InterpretResult r = test::awaitTask(endpoint.hybrid().interpret(kUnsure, c));
    QCOMPARE(endpoint.server.requests().size(), 1);
    const auto [system, user] = test::messagesOf(endpoint.server.requests().first());
    QCOMPARE(user, kUnsure);
    QCOMPARE(system, LLMInterpreter::buildSystemPrompt(c));

    QCOMPARE(r.intent, Intent::proposeTransactions);
    QCOMPARE(r.interpreter, u"hybrid"_s);
    QCOMPARE(r.modelUsed, u"m-served"_s);
    QVERIFY(!r.degraded);
    QCOMPARE(r.notes, QStringList());
    QCOMPARE(r.drafts.size(), 1);
    QCOMPARE(r.drafts.first().payload["amount_minor"].get<qint64>(), 2800);
    QCOMPARE(r.drafts.first().payload["merchant"].get<std::string>(), "食堂");
    QCOMPARE(exact(r.drafts.first().confidence), exact(0.7));
}

// This greeting has no amount, so the rule result is chat, which is never enough. The model's chat
// answer is taken as it is.
void TestHybridInterpreter::chatRuleAlwaysAsks() {
    Endpoint endpoint(u"{\"intent\":\"chat\"}"_s);
    const InterpretResult r = test::awaitTask(endpoint.hybrid().interpret(u"你好呀"_s, test::defaultContext()));
    QCOMPARE(endpoint.server.requests().size(), 1);
    QCOMPARE(r.intent, Intent::chat);
    QCOMPARE(r.modelUsed, u"m-served"_s);
    QCOMPARE(r.interpreter, u"hybrid"_s);
}

// The sentence holds 28 and the model says 36.00. The result note lists both amount sets in minor
// units. Every draft's confidence is multiplied by 0.6 and gets kNoteAmountNotInText, but the
// amount itself stays the model's 3600.
void TestHybridInterpreter::amountCrossCheck() {
    const auto provider = test::FakeProvider::replying(expenseAnswer(u"36.00"_s));
    const InterpretResult r = test::awaitTask(withFake(provider).interpret(kUnsure, test::defaultContext()));
    QCOMPARE(r.notes, QStringList{u"amount cross-check failed: text={2800} model={3600}"_s});
    QCOMPARE(r.drafts.size(), 1);
    QCOMPARE(exact(r.drafts.first().confidence), exact(0.7 * 0.6));
    QCOMPARE(r.drafts.first().notes.last(), u"amount not found in text"_s);
    QCOMPARE(r.drafts.first().payload["amount_minor"].get<qint64>(), 3600);

    // Every draft is lowered, not only the one with the foreign amount; each set is written once per value.
    const auto two = test::FakeProvider::replying(
        u"{\"intent\":\"propose_transactions\",\"transactions\":[{\"amount\":\"28\"},{\"amount\":\"36\"},"
        "{\"amount\":\"36\"},{\"amount\":null}]}"_s);
    // The text gives {2800, 1500}, with 28 written twice but listed once, and the model gives
    // {2800, 3600}. Since 3600 is not in the text, all four drafts are lowered, including the
    // matching 28 and the one with a null amount.
    const InterpretResult m =
        test::awaitTask(withFake(two).interpret(u"午饭28，晚饭28，咖啡15"_s, test::defaultContext()));
    QCOMPARE(m.notes, QStringList{u"amount cross-check failed: text={2800, 1500} model={2800, 3600}"_s});
    QCOMPARE(m.drafts.size(), 4);
    for (const DraftCandidate& d : m.drafts) {
        QCOMPARE(exact(d.confidence), exact(0.7 * 0.6));
        QCOMPARE(d.notes, QStringList{kNoteAmountNotInText});
    }
}

// No amount can be extracted from this sentence, so there is nothing to compare. The model is
// still asked, but no note is added and the draft keeps 0.7.
void TestHybridInterpreter::sentenceWithoutAmountsIsNotChecked() {
    const auto provider = test::FakeProvider::replying(expenseAnswer(u"36"_s));
    const InterpretResult r =
        test::awaitTask(withFake(provider).interpret(u"帮我记一下午饭"_s, test::defaultContext()));
    QCOMPARE(provider->calls().size(), 1);
    QCOMPARE(r.notes, QStringList());
    QCOMPARE(exact(r.drafts.first().confidence), exact(0.7));
}

// Both results propose transactions with two drafts each, so merge pairs the drafts by position.
void TestHybridInterpreter::pairingFillsGaps() {
    const InterpretResult rule = resultOf(
        Intent::proposeTransactions,
        {draft(0.6, {},
               u"{\"type\":\"expense\",\"amount_minor\":2800,\"account_id\":\"cash\",\"category_id\":\"food\"}"_s),
         draft(0.6, {u"category_id"_s}, u"{\"type\":\"expense\",\"account_id\":\"alipay\",\"category_id\":null}"_s)});
    InterpretResult model = resultOf(
        Intent::proposeTransactions,
        {draft(0.9, {u"account_id"_s, u"category_id"_s},
               u"{\"type\":\"expense\",\"amount_minor\":2800,\"account_id\":null,\"description\":\"午饭\"}"_s),
         draft(0.8, {u"account_id"_s, u"category_id"_s},
               u"{\"type\":\"expense\",\"amount_minor\":1500,\"account_id\":\"wechat\",\"category_id\":null}"_s)});
    model.modelUsed = u"m"_s;
    model.notes = {u"model note"_s};

    // Pairing fills only what the model left null or absent. Draft 0 takes account_id cash where
    // the model had null, and category_id food, which the model lacked and which is appended after
    // its keys. Its missing list then empties. Confidence, notes and modelUsed stay the model's,
    // and interpreter becomes "hybrid".
    const InterpretResult r = HybridInterpreter::merge(u"午饭28，咖啡15"_s, rule, model, test::defaultContext());
    QCOMPARE(r.drafts.size(), 2);
    QCOMPARE(dump(r.drafts[0].payload),
             u"{\"type\":\"expense\",\"amount_minor\":2800,\"account_id\":\"cash\",\"description\":\"午饭\","
             "\"category_id\":\"food\"}"_s);
    QCOMPARE(r.drafts[0].missing, QStringList());
    // The model's own account stays; the rule has no category to give, so the missing field stays.
    QCOMPARE(dump(r.drafts[1].payload),
             u"{\"type\":\"expense\",\"amount_minor\":1500,\"account_id\":\"wechat\",\"category_id\":null}"_s);
    QCOMPARE(r.drafts[1].missing, QStringList{u"category_id"_s});
    QCOMPARE(exact(r.drafts[0].confidence), exact(0.9));
    QCOMPARE(r.notes, QStringList{u"model note"_s});
    QCOMPARE(r.modelUsed, u"m"_s);
    QCOMPARE(r.interpreter, u"hybrid"_s);
}

// A transfer carries no category. Pairing takes the rule's cash for the null account_id but leaves
// the rule's food category out, and missing empties because account_id was the only gap.
void TestHybridInterpreter::pairingNeverGivesATransferACategory() {
    const InterpretResult rule = resultOf(
        Intent::proposeTransactions,
        {draft(0.6, {},
               u"{\"type\":\"expense\",\"amount_minor\":50000,\"account_id\":\"cash\",\"category_id\":\"food\"}"_s)});
    const InterpretResult model = resultOf(
        Intent::proposeTransactions,
        {draft(0.7, {u"account_id"_s},
               u"{\"type\":\"transfer\",\"amount_minor\":50000,\"account_id\":null,\"to_account_id\":\"alipay\"}"_s)});
    const InterpretResult r = HybridInterpreter::merge(u"转了500"_s, rule, model, test::defaultContext());
    QCOMPARE(dump(r.drafts[0].payload),
             u"{\"type\":\"transfer\",\"amount_minor\":50000,\"account_id\":\"cash\",\"to_account_id\":\"alipay\"}"_s);
    QCOMPARE(r.drafts[0].missing, QStringList());
}

// Two rule drafts against one model draft: no pairing, so the model draft keeps its null account
// and its missing list.
void TestHybridInterpreter::noPairingWhenCountsDiffer() {
    const InterpretResult rule =
        resultOf(Intent::proposeTransactions, {draft(0.6, {}, u"{\"account_id\":\"cash\",\"category_id\":\"food\"}"_s),
                                               draft(0.6, {}, u"{\"account_id\":\"cash\"}"_s)});
    const InterpretResult model = resultOf(
        Intent::proposeTransactions, {draft(0.7, {u"account_id"_s}, u"{\"amount_minor\":100,\"account_id\":null}"_s)});
    const InterpretResult r = HybridInterpreter::merge(u"1块"_s, rule, model, test::defaultContext());
    QCOMPARE(dump(r.drafts[0].payload), u"{\"amount_minor\":100,\"account_id\":null}"_s);
    QCOMPARE(r.drafts[0].missing, QStringList{u"account_id"_s});

    // Nor when the rules propose something else.
    const InterpretResult update = resultOf(Intent::proposeUpdate, {draft(0.7, {}, u"{\"account_id\":\"cash\"}"_s)});
    // Here the counts match (one each), but the rule proposes an update, so there is still no
    // pairing.
    const InterpretResult r2 = HybridInterpreter::merge(u"1块"_s, update, model, test::defaultContext());
    QCOMPARE(dump(r2.drafts[0].payload), u"{\"amount_minor\":100,\"account_id\":null}"_s);
}

// When the model says chat but the rule found an expense, the rule result wins untouched, with one
// note appended. modelUsed stays empty, yet the result is not degraded, because the model did
// answer.
void TestHybridInterpreter::modelSaidChat() {
    const auto provider = test::FakeProvider::replying(u"{\"intent\":\"chat\"}"_s);
    const InterpretContext c = test::defaultContext();
    const InterpretResult rule = RuleInterpreter().interpretSync(kUnsure, c);
    const InterpretResult r = test::awaitTask(withFake(provider).interpret(kUnsure, c));
    QCOMPARE(r.intent, Intent::proposeTransactions);
    QCOMPARE(r.drafts.size(), rule.drafts.size());
    QCOMPARE(dump(r.drafts.first().payload), dump(rule.drafts.first().payload));
    QCOMPARE(r.notes, rule.notes + QStringList{u"model said chat, rule found amounts"_s});
    QVERIFY(!r.degraded);
    QCOMPARE(r.modelUsed, std::nullopt);
}

// A model query overrides the rule's unsure expense: the intent becomes query, drafts are dropped,
// and modelUsed is the fake provider's "m-fake".
void TestHybridInterpreter::modelQueryWins() {
    const auto provider = test::FakeProvider::replying(u"{\"intent\":\"query\",\"query\":{\"metric\":\"sum\"}}"_s);
    const InterpretResult r = test::awaitTask(withFake(provider).interpret(kUnsure, test::defaultContext()));
    QCOMPARE(r.intent, Intent::query);
    QCOMPARE(r.drafts.size(), 0);
    QCOMPARE(dump(*r.query), u"{\"metric\":\"sum\"}"_s);
    QCOMPARE(r.modelUsed, u"m-fake"_s);
    QCOMPARE(r.notes, QStringList());
}

// Each row names how the call fails and the single note appended to the rule's notes. Provider
// exceptions and replies without JSON give "model unavailable:". Other exceptions give "model
// error:", prefixed with the error's type name for TypeError and ArgumentError.
void TestHybridInterpreter::failuresFallBack_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("note");

    QTest::newRow("provider") << u"provider"_s << u"model unavailable: bad key"_s;
    QTest::newRow("no JSON") << u"prose"_s << u"model unavailable: interpreter: model did not return JSON: 好的"_s;
    QTest::newRow("wrong shape") << u"shape"_s << u"model error: TypeError: transactions must be a list, got map"_s;
    QTest::newRow("other error") << u"other"_s << u"model error: boom"_s;
    QTest::newRow("redaction fails") << u"redact"_s << u"model error: ArgumentError: cannot redact"_s;
}

void TestHybridInterpreter::failuresFallBack() {
    QFETCH(QString, failure);
    QFETCH(QString, note);

    // The fake throws a ProviderException with status 401 for "provider" and a plain runtime_error
    // for "other". Otherwise it returns prose without JSON, or a transactions object where a list
    // is read.
    const auto provider = std::make_shared<test::FakeProvider>([failure](const test::FakeProvider::Call&) {
        if (failure == u"provider") {
            throw ProviderException(u"bad key"_s, 401);
        }
        if (failure == u"other") {
            throw std::runtime_error("boom");
        }
        const QString content =
            failure == u"prose" ? u"好的"_s : u"{\"intent\":\"propose_transactions\",\"transactions\":{}}"_s;
        return ChatResult{content, u"m"_s, {}};
    });
    // A default Redactor does no redacting. Only the "redact" row sets one, and it throws before
    // anything is sent, which is why that row expects zero calls.
    Redactor redact;
    if (failure == u"redact") {
        redact = [](QStringView) -> QString { throw ArgumentError(u"cannot redact"_s); };
    }
    const InterpretContext c = test::defaultContext();
    const InterpretResult rule = RuleInterpreter().interpretSync(kUnsure, c);
    const InterpretResult r = test::awaitTask(withFake(provider).interpret(kUnsure, c, redact));

    // All rows share the same fallback shape: degraded, no modelUsed, and the rule's intent and
    // first draft unchanged.
    QCOMPARE(provider->calls().size(), failure == u"redact" ? 0 : 1);
    QVERIFY(r.degraded);
    QCOMPARE(r.interpreter, u"hybrid"_s);
    QCOMPARE(r.modelUsed, std::nullopt);
    QCOMPARE(r.notes, rule.notes + QStringList{note});
    QCOMPARE(r.intent, rule.intent);
    QCOMPARE(dump(r.drafts.first().toJson()), dump(rule.drafts.first().toJson()));
}

// The server never answers, so only the 1000 ms limit given to the LLMInterpreter ends the call.
// The note reports that limit as "1s".
void TestHybridInterpreter::timeoutFallsBack() {
    test::TestHttpServer server([](const test::HttpRequest&) {
        test::HttpResponse r;
        r.hang = true;
        return r;
    });
    ProviderConfig config;
    config.baseUrl = server.baseUrl();
    config.model = u"m"_s;
    const HybridInterpreter h(std::make_shared<RuleInterpreter>(),
                              std::make_shared<LLMInterpreter>(std::make_shared<OpenAICompatProvider>(config), 1000ms));
    const InterpretResult r = test::awaitTask(h.interpret(kUnsure, test::defaultContext()));
    QVERIFY(r.degraded);
    QCOMPARE(r.notes.last(), u"model unavailable: timeout after 1s"_s);
    QCOMPARE(r.intent, Intent::proposeTransactions);
}

void TestHybridInterpreter::redaction() {
    // The sentence's only amount has nine digits: the model never sees it, the cross-check still does.
    const QString sentence = u"存了123456789，手机13812345678"_s;
    // extractAmounts finds the amount in the original sentence but none in the redacted one. A
    // cross-check note can therefore only come from the sentence as written.
    QVERIFY(!extractAmounts(sentence).isEmpty());
    QVERIFY(extractAmounts(redactForModel(sentence)).isEmpty());

    const auto provider = test::FakeProvider::replying(expenseAnswer(u"36"_s));
    InterpretContext c = test::defaultContext();
    // A habit whose merchant holds a phone number shows that redaction also reaches the system
    // prompt built from the context, not only the user text.
    c.memory = {{u"老王 13900001111"_s, u"cash"_s, u"food"_s}};
    const InterpretResult r = test::awaitTask(withFake(provider).interpret(sentence, c, &redactForModel));
    QCOMPARE(provider->calls().size(), 1);
    const test::FakeProvider::Call& call = provider->calls().first();
    QCOMPARE(call.user, u"存了[编号]，手机[手机号]"_s);
    QVERIFY(call.system.contains(u"- 老王 [手机号] → food / cash"_s));
    QVERIFY(!call.system.contains(u"13900001111"_s));
    // The model's 36 is not the sentence's amount, so exactly one cross-check note appears.
    QCOMPARE(r.notes.size(), 1);
    QVERIFY(r.notes.first().startsWith(kNoteCrossCheckText));

    // Without the function the model sees everything as written.
    const auto plain = test::FakeProvider::replying(expenseAnswer(u"36"_s));
    test::awaitTask(withFake(plain).interpret(sentence, c));
    QCOMPARE(plain->calls().first().user, sentence);
    QVERIFY(plain->calls().first().system.contains(u"13900001111"_s));
}

} // namespace tavrin

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, which the asynchronous tasks and the
// HTTP server need. The moc include is required because the Q_OBJECT class is declared in this
// .cpp.
QTEST_GUILESS_MAIN(tavrin::TestHybridInterpreter)
#include "tst_hybrid_interpreter.moc"
