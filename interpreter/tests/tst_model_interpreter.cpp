/*
 * Checks LLMInterpreter and VisionInterpreter in three layers: the system prompt built from an
 * InterpretContext, parseModelJson's reading of a model's JSON answer into an InterpretResult, and
 * the asynchronous calls made through a provider. Answers are read leniently: values of the wrong
 * kind are mostly dropped, names are resolved to ids, and only a few wrong shapes throw TypeError.
 * answersAlwaysPropose then turns parsed results into ledger inputs through inputsOf and hands
 * them to a real Ledger in a temporary directory, to show they are accepted. Calls go through a
 * FakeProvider that records each call, or through a local HTTP server speaking the chat protocol.
 */
#include "model_test_support.h"
#include "rule_fixture.h"

#include "common/errors.h"
#include "common/json.h"
#include "interpreter/model/image_interpreter.h"
#include "interpreter/model/model_interpreter.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/draft.h"
#include "providers/openai_compat_provider.h"
#include "providers/provider_tools.h"
#include "query_dsl/query_dsl.h"
#include "test_support/await_task.h"
#include "test_support/http_server.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

// Registering Intent lets intents_data carry the expected intent in a column.
Q_DECLARE_METATYPE(tavrin::Intent)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

namespace {

// An exact copy of the output protocol the model is asked to follow.
const QString kExpectedProtocol = QStringLiteral(
    "输出格式：\n"
    "{\n"
    "  \"intent\": \"propose_transactions\" | \"query\" | \"propose_update\" | \"propose_void\" | \"chat\",\n"
    "  \"transactions\": [ { \"type\": \"expense|income|transfer|refund\", \"amount\": \"28.50\", \"currency\": "
    "\"CNY\",\n"
    "      \"account_id\": \"...\", \"to_account_id\": \"仅 transfer\", \"category_id\": \"...\", \"merchant\": "
    "\"商户名或 null\",\n"
    "      \"description\": \"简短描述\", \"occurred_at\": \"2026-09-15T12:30:00+08:00\", \"refund_of_id\": \"仅 "
    "refund\",\n"
    "      \"split\": {\"total\": \"86.00\", \"share\": \"50.00\"} 或省略, \"confidence\": 0.0-1.0 } ],\n"
    "  \"query\": { \"metric\": \"sum|count|avg|max|balance|forecast\", \"type\": [\"expense\"], \"time_range\": "
    "{\"from\":\"yyyy-MM-dd\",\"to\":\"yyyy-MM-dd\"},\n"
    "      \"group_by\": \"none|category|account|merchant|day|month|currency\", \"filter\": {\"category_ids\": [], "
    "\"account_ids\": [], \"merchant_like\": null},\n"
    "      \"compare_to\": {\"from\":\"\",\"to\":\"\"} 或省略, \"limit\": 20 },\n"
    "  \"target\": { \"transaction_id\": \"最近交易里的 id 或 null\", \"most_recent\": true/false, \"amount\": "
    "\"28.00\" 或 null, \"date\": \"yyyy-MM-dd\" 或 null },\n"
    "  \"patch\": { 要修改的字段，同 transactions 里的字段名 },\n"
    "  \"reason\": \"作废原因\"\n"
    "}\n"
    "\n"
    "规则：\n"
    "1. 金额用十进制字符串，正数；方向由 type 决定。\"和同事吃饭 86 我付了 50\" → amount 50，split.total "
    "86。绝不把总额记成个人支出。\n"
    "   反过来也不要替用户分摊：\"3 个人吃了 150\" 没说别人付，amount 就是 150；只有明确说了\"我付了 "
    "X\"\"各付一半\"才算分摊（\"一半\"= total/2）。\n"
    "2. 一句话里多笔就输出多条 transactions。\n"
    "3. 时间必须带时区偏移；\"昨晚\"=昨天 19:00，\"中午\"=12:00；没说时间就用当前时间；不确定日期不要编，用当天。\n"
    "4. 分类和账户只能用给定 id；没把握就填 null，不要猜一个错的。\n"
    "5. 转账（还信用卡、存钱、充值到钱包、取现）type=transfer，需要 account_id 和 to_account_id，没有分类。\n"
    "   transfer 只用于用户自己账户之间（含借贷：对手方是应付/应收账户；没有对应账户就 to_account_id 填 null）。\n"
    "   别人转钱给我（\"老婆转给我 2000\"）是 income（gift）；我转钱给别人（\"给爸妈转了 3000\"）是 "
    "expense（social）。\n"
    "6. 退款 type=refund，尽量在最近交易里找到原单填 refund_of_id。\n"
    "7. 查询（\"花了多少\"\"哪些\"\"对比\"）intent=query，只输出 query，不要 transactions。\n"
    "   时间范围：\"这个月/本月\" = 本月 1 号到月末（整月，不是到今天）；\"上个月\" = 上月整月；\"最近 N 个月\" = N-1 "
    "个月前的 1 号到今天；\"这周\" = 本周一到今天。\n"
    "   提到某类消费（\"外卖\"\"打车\"）就放进 filter.category_ids（用分类提示映射）。\"哪些/分别/各\" → group_by "
    "category。\"比上个月\" → compare_to 上月整月。\n"
    "   \"月底还剩多少\"\"照这样花下去\"\"预计\"这类外推问题 metric=forecast（time_range 本月）。\n"
    "8. 修改（\"改成\"\"记到\"）intent=propose_update，给 target 和 patch；删除/作废 intent=propose_void，给 target 和 "
    "reason。\n"
    "9. 与记账无关的话 intent=chat。\n");

// Rows whose element gives no usable time expect this occurred_at: the context's current moment,
// written at its +08:00 offset.
const QString kNowIso = u"2025-03-12T14:37:00.000+08:00"_s;
// Passed to parseModelJson and expected back as modelUsed.
const QString kModel = u"m-test"_s;

// variant names one change to the default context, and the empty variant changes nothing. Every
// variant gets the same three recent transactions.
InterpretContext contextFor(const QString& variant) {
    InterpretContext c = test::defaultContext();
    if (variant == u"no other category") {
        c.categories.removeIf([](const CategoryRef& r) { return r.name == u"其他"; });
    } else if (variant == u"two named 微信") {
        c.accounts.append({u"wechat2"_s, u"微信"_s, u"CNY"_s, {}});
    } else if (variant == u"no default account") {
        c.defaultAccountId.reset();
    }
    // r2 and r3 share the amount 3600, so a lookup by amount alone finds r2, the earlier one in
    // the list; r3 has neither category nor description.
    c.recent = {
        {u"r1"_s, 2800, u"CNY"_s, u"2025-03-11"_s, u"food"_s, u"午饭"_s},
        {u"r2"_s, 3600, u"CNY"_s, u"2025-03-10"_s, u"transport"_s, u"打车"_s},
        {u"r3"_s, 3600, u"CNY"_s, u"2025-03-09"_s, std::nullopt, std::nullopt},
    };
    return c;
}

// The default contextFor({}) is evaluated anew on each call.
InterpretResult parse(const QString& answer, const InterpretContext& context = contextFor({})) {
    return LLMInterpreter::parseModelJson(parseJson(answer), context, kModel);
}

QString dump(const Json& j) {
    return dumpJson(j);
}

// Confidences are compared exactly and shown with all their digits.
QString exact(double d) {
    return QString::number(d, 'g', 17);
}

// The draft inputs the conversation road makes from a result's candidates.
QList<DraftInput> inputsOf(const InterpretResult& result) {
    QList<DraftInput> inputs;
    for (const DraftCandidate& d : result.drafts) {
        DraftInput input;
        input.confidence = d.confidence;
        const QString kind = d.payload.contains("kind") && d.payload["kind"].is_string()
                                 ? fromStd(d.payload["kind"].get<std::string>())
                                 : QString();
        // Update and void candidates carry kind and target_transaction_id inside their payload,
        // and the ledger input takes them out. An update keeps every other key as its changes; a
        // void keeps only reason, or null when there is none. Any other candidate's payload passes
        // unchanged.
        if (kind == u"update" || kind == u"void") {
            input.kind = kind == u"update" ? DraftKind::update : DraftKind::void_;
            input.targetTransactionId = fromStd(d.payload["target_transaction_id"].get<std::string>());
            Json payload = Json::object();
            if (input.kind == DraftKind::update) {
                payload = d.payload;
                payload.erase("kind");
                payload.erase("target_transaction_id");
            } else {
                payload["reason"] = d.payload.contains("reason") ? d.payload["reason"] : Json(nullptr);
            }
            input.payload = std::move(payload);
        } else {
            input.payload = d.payload;
        }
        inputs.append(std::move(input));
    }
    return inputs;
}

// A ledger like a fresh one of the application (default categories; wechat, alipay, cash) at the context's moment.
class SmallLedger {
public:
    // The ledger is given the fixed clock, so drafts and commits happen at a known moment.
    // Accounts are created with explicit ids so that parsed answers naming wechat, alipay or cash
    // point at real rows.
    SmallLedger() {
        m_db = LedgerDatabase::open(m_dir.filePath(u"ledger.sqlite"_s));
        m_ledger = std::make_unique<Ledger>(*m_db, [] { return test::fixedNow(); });
        m_ledger->seedDefaultCategories();
        m_ledger->createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
        m_ledger->createAccount(u"CNY"_s, u"支付宝"_s, AccountType::eWallet, u"alipay"_s);
        m_ledger->createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
    }
    Ledger& ledger() { return *m_ledger; }

    // A confirmed expense of 28.00 from wechat; its id.
    QString committedExpense() {
        DraftInput input;
        input.payload = parseJson(u"{\"type\":\"expense\",\"amount_minor\":2800,\"currency\":\"CNY\","
                                  "\"account_id\":\"wechat\",\"category_id\":\"food\",\"occurred_at\":\""_s +
                                  kNowIso + u"\"}"_s);
        // propose returns one draft per input. Committing it by id stores the transaction whose id
        // the edit cases place in context.recent.
        const QList<Draft> drafts = m_ledger->propose({input}, Source::manual);
        return m_ledger->commit(drafts.first().id).id;
    }

private:
    // Members are destroyed in reverse order: first the ledger, which holds a reference to the
    // database, then the database, and then the directory holding its file.
    QTemporaryDir m_dir;
    std::unique_ptr<LedgerDatabase> m_db;
    std::unique_ptr<Ledger> m_ledger;
};

} // namespace

class TestModelInterpreter : public QObject {
    Q_OBJECT

private slots:
    // The prompt
    void protocolText();
    void wholePrompt();
    void promptWithoutAccountsMemoryOrRecent();
    void promptOffsets_data();
    void promptOffsets();
    void promptLimits();
    void redactedContextMasksLedgerTexts();

    // Reading answers
    void intents_data();
    void intents();
    void transactions_data();
    void transactions();
    void elementsThatAreNotObjects();
    void edits_data();
    void edits();
    void queryFilterResolved();
    void emptyComparisonMeansNone();
    void queryThatIsNoObject();
    void wrongShapes_data();
    void wrongShapes();
    void answersAlwaysPropose_data();
    void answersAlwaysPropose();

    // Calling the model
    void interpretAsksTheModel();
    void interpretOverEndpoint();
    void interpreterMayGoAwayDuringCall();
    void replyWithoutJson();
    void providerFailurePassesThrough();

    // Pictures
    void visionScalesConfidence();
    void visionOnlyProposesTransactions_data();
    void visionOnlyProposesTransactions();
    void visionReplyWithoutJson();
    void visionRedactsLedgerTexts();
};

// ---- The prompt ----

void TestModelInterpreter::protocolText() {
    // The protocol is compared character by character, so any change in wording must be made in
    // both places.
    QCOMPARE(kModelOutputProtocol, kExpectedProtocol);
}

// A full context makes the whole prompt comparable as one text. Accounts keep their order.
// Categories are split into an expense line and an income line, with the child coffee listed among
// the expenses. Recent amounts print in major units with two decimals. A habit without an account
// shows only its category, and a recent transaction with no category or description ends in the
// two spaces that separate those empty fields.
void TestModelInterpreter::wholePrompt() {
    InterpretContext c;
    c.now = QDateTime(QDate(2024, 5, 1), QTime(12, 30, 5), QTimeZone(8 * 3600));
    c.tzOffsetMinutes = 480;
    c.defaultCurrency = u"CNY"_s;
    c.defaultAccountId = u"wechat"_s;
    c.accounts = {{u"wechat"_s, u"微信"_s, u"CNY"_s, {}}, {u"cash"_s, u"现金"_s, u"CNY"_s, {}}};
    c.categories = {
        {u"food"_s, u"餐饮"_s, u"expense"_s, std::nullopt, {}},
        {u"coffee"_s, u"咖啡"_s, u"expense"_s, u"food"_s, {}},
        {u"salary"_s, u"工资"_s, u"income"_s, std::nullopt, {}},
        {u"other_expense"_s, u"其他"_s, u"expense"_s, std::nullopt, {}},
    };
    c.memory = {{u"星巴克"_s, u"wechat"_s, u"food"_s}, {u"楼下超市"_s, std::nullopt, u"daily"_s}};
    c.recent = {{u"t1"_s, 2800, u"CNY"_s, u"2024-04-30"_s, u"food"_s, u"午饭"_s},
                {u"t2"_s, 1500, u"CNY"_s, u"2024-04-29"_s, std::nullopt, std::nullopt}};

    const QString expected = QStringLiteral(
        "你是个人记账助手的解析器。把用户的一句话变成结构化 JSON。只输出一个 JSON 对象，不要任何解释。\n\n"
        "当前时间：2024-05-01T12:30:05+08:00（星期三），时区偏移 +08:00。默认币种 CNY。\n"
        "账户列表（只能用这些 id）：\n"
        "- wechat: 微信 (CNY)\n"
        "- cash: 现金 (CNY)\n"
        "默认账户 id：wechat\n"
        "支出分类（只能用这些 id）：food=餐饮, coffee=咖啡, other_expense=其他\n"
        "收入分类（只能用这些 id）：salary=工资\n"
        "分类提示（按用途分，不按场景猜）：\n"
        "food(餐饮): 吃饭/午饭/午餐/晚饭/晚餐/早饭/早餐/早点\n"
        "salary(工资): 工资/薪水/月薪/发薪/薪资\n"
        "注意：买菜/超市/日用品是 daily 不是 food；机票/高铁/打车是 transport，酒店/民宿才是 travel；话费是 telecom。\n"
        "用户习惯（商户→分类/账户）：\n"
        "- 星巴克 → food / wechat\n"
        "- 楼下超市 → daily\n"
        "最近交易（修改/删除/退款时用于定位）：\n"
        "- t1: 2024-04-30 28.00 CNY food 午饭\n"
        "- t2: 2024-04-29 15.00 CNY  \n"
        "\n");
    QCOMPARE(LLMInterpreter::buildSystemPrompt(c), expected + kExpectedProtocol);
}

void TestModelInterpreter::promptWithoutAccountsMemoryOrRecent() {
    InterpretContext c = test::defaultContext();
    c.accounts.clear();
    c.defaultAccountId.reset();
    const QString prompt = LLMInterpreter::buildSystemPrompt(c);
    // An empty account list and a missing default are both written as (无). With no habits and no
    // recent transactions, their labelled sections are left out entirely, and the notes line runs
    // straight into the protocol.
    QVERIFY(prompt.contains(u"账户列表（只能用这些 id）：\n(无)\n默认账户 id：(无)\n支出分类"_s));
    QVERIFY(prompt.contains(u"话费是 telecom。\n\n输出格式：\n"_s));
    QVERIFY(!prompt.contains(kPromptHabitsLabel));
    QVERIFY(!prompt.contains(kPromptRecentLabel));
    QVERIFY(prompt.endsWith(kExpectedProtocol));
}

void TestModelInterpreter::promptOffsets_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("timeLine");

    // The same instant, 2024-05-01T04:30:05Z, seen at three offsets.
    QTest::newRow("+480") << 480 << u"当前时间：2024-05-01T12:30:05+08:00（星期三），时区偏移 +08:00。"_s;
    // At −330 the wall time falls on the previous day, so the weekday changes too (星期二). The
    // offset prints as −05:30, half-hour minutes included.
    QTest::newRow("-330") << -330 << u"当前时间：2024-04-30T23:00:05-05:30（星期二），时区偏移 -05:30。"_s;
    QTest::newRow("0") << 0 << u"当前时间：2024-05-01T04:30:05+00:00（星期三），时区偏移 +00:00。"_s;
    QTest::newRow("+840") << 840 << u"当前时间：2024-05-01T18:30:05+14:00（星期三），时区偏移 +14:00。"_s;
}

void TestModelInterpreter::promptOffsets() {
    QFETCH(int, offset);
    QFETCH(QString, timeLine);
    InterpretContext c = test::defaultContext();
    c.now = QDateTime(QDate(2024, 5, 1), QTime(4, 30, 5), QTimeZone::utc());
    c.tzOffsetMinutes = offset;
    QVERIFY2(LLMInterpreter::buildSystemPrompt(c).contains(timeLine), qPrintable(timeLine));
}

// Sixty habits and twelve recent transactions are given, but only the first 50 habits (商户0 to
// 商户49) and the first 10 transactions (tx0 to tx9) appear, in the order given. 100 minor units
// print as 1.00.
void TestModelInterpreter::promptLimits() {
    InterpretContext c = test::defaultContext();
    for (int i = 0; i < 60; ++i) {
        c.memory.append({u"商户%1"_s.arg(i), std::nullopt, u"food"_s});
    }
    for (int i = 0; i < 12; ++i) {
        c.recent.append({u"tx%1"_s.arg(i), 100, u"CNY"_s, u"2025-03-01"_s, std::nullopt, std::nullopt});
    }
    const QString prompt = LLMInterpreter::buildSystemPrompt(c);
    QVERIFY(prompt.contains(u"- 商户0 → food\n"_s));
    QVERIFY(prompt.contains(u"- 商户49 → food\n最近交易"_s));
    QVERIFY(!prompt.contains(u"商户50"_s));
    QVERIFY(prompt.contains(u"- tx0: "_s));
    QVERIFY(prompt.contains(u"- tx9: 2025-03-01 1.00 CNY  \n\n输出格式"_s));
    QVERIFY(!prompt.contains(u"tx10"_s));
}

// redactedContext passes the account names, category names, habit merchants and recent
// descriptions through the redactor, so the prompt shows only placeholders where card numbers,
// phone numbers and mail addresses stood.
void TestModelInterpreter::redactedContextMasksLedgerTexts() {
    InterpretContext c = test::defaultContext();
    c.accounts.append({u"cmb"_s, u"招行 6222 0212 3456 7890"_s, u"CNY"_s, {}});
    c.categories.append({u"kid"_s, u"给 13812345678 的孩子"_s, u"expense"_s, std::nullopt, {}});
    c.memory = {{u"老王 13812345678"_s, u"cash"_s, u"food"_s}};
    c.recent = {{u"r1"_s, 2800, u"CNY"_s, u"2025-03-11"_s, u"food"_s, u"寄给 a.b@example.com"_s},
                {u"r2"_s, 100, u"CNY"_s, u"2025-03-11"_s, std::nullopt, std::nullopt}};

    const InterpretContext r = redactedContext(c, &redactForModel);
    const QString prompt = LLMInterpreter::buildSystemPrompt(r);
    QVERIFY(prompt.contains(u"- cmb: 招行 [卡号] (CNY)"_s));
    QVERIFY(prompt.contains(u"kid=给 [手机号] 的孩子"_s));
    QVERIFY(prompt.contains(u"- 老王 [手机号] → food / cash"_s));
    QVERIFY(prompt.contains(u"- r1: 2025-03-11 28.00 CNY food 寄给 [邮箱]"_s));
    QVERIFY(!prompt.contains(u"13812345678"_s));
    QVERIFY(!prompt.contains(u"6222"_s));
    QVERIFY(!prompt.contains(u"example.com"_s));
    // Ids, dates and amounts stay as they were; without a function nothing changes.
    QCOMPARE(r.recent.first().id, u"r1"_s);
    QCOMPARE(r.recent.last().description, std::nullopt);
    QCOMPARE(r.accounts.last().id, u"cmb"_s);
    // An empty redactor leaves the context as it was, so both prompts are identical.
    QCOMPARE(LLMInterpreter::buildSystemPrompt(redactedContext(c, {})), LLMInterpreter::buildSystemPrompt(c));
}

// ---- Reading answers ----

void TestModelInterpreter::intents_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<Intent>("intent");

    QTest::newRow("transactions") << u"{\"intent\":\"propose_transactions\"}"_s << Intent::proposeTransactions;
    QTest::newRow("query") << u"{\"intent\":\"query\"}"_s << Intent::query;
    QTest::newRow("update") << u"{\"intent\":\"propose_update\"}"_s << Intent::proposeUpdate;
    QTest::newRow("void") << u"{\"intent\":\"propose_void\"}"_s << Intent::proposeVoid;
    QTest::newRow("chat") << u"{\"intent\":\"chat\"}"_s << Intent::chat;
    QTest::newRow("upper case") << u"{\"intent\":\"PROPOSE_TRANSACTIONS\"}"_s << Intent::chat;
    QTest::newRow("unknown") << u"{\"intent\":\"delete\"}"_s << Intent::chat;
    QTest::newRow("absent") << u"{}"_s << Intent::chat;
    QTest::newRow("not a text") << u"{\"intent\":5}"_s << Intent::chat;
}

void TestModelInterpreter::intents() {
    QFETCH(QString, answer);
    QFETCH(Intent, intent);
    const InterpretResult r = parse(answer);
    QCOMPARE(r.intent, intent);
    QCOMPARE(r.interpreter, kLlmInterpreterName);
    QCOMPARE(r.modelUsed, kModel);
    QVERIFY(!r.degraded);
    QCOMPARE(r.drafts.size(), 0);
    QCOMPARE(r.query.has_value(), false);
    // Edit intents always carry a target and a patch, even when the answer gave neither, so
    // callers need not check for them. Other intents carry neither.
    const bool edit = intent == Intent::proposeUpdate || intent == Intent::proposeVoid;
    QCOMPARE(r.target.has_value(), edit);
    QCOMPARE(r.patch.has_value(), edit);
}

void TestModelInterpreter::transactions_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<double>("confidence");
    QTest::addColumn<QStringList>("notes");

    // Every expected payload without its own time gets occurred_at set to the context's current
    // time.
    const QString now = u"\"occurred_at\":\""_s + kNowIso + u"\""_s;
    // An expense of the default account and the fallback category, with the amount and extra keys given.
    const auto plain = [&now](const QString& amount, const QString& currency = u"CNY"_s) -> QString {
        return u"{\"type\":\"expense\",\"amount_minor\":"_s + amount + u",\"currency\":\""_s + currency +
               u"\",\"account_id\":\"wechat\",\"category_id\":\"other_expense\",\"description\":null,"_s + now + u"}"_s;
    };

    QTest::newRow("ids and names")
        << QString()
        << u"{\"type\":\"expense\",\"amount\":\"28.50\",\"account_id\":\"微信\",\"category_id\":\"food\"}"_s
        << u"{\"type\":\"expense\",\"amount_minor\":2850,\"currency\":\"CNY\",\"account_id\":\"wechat\","
           "\"category_id\":\"food\",\"description\":null,"_s +
               now + u"}"_s
        << QStringList() << 0.7 << QStringList();
    // An integer amount is in major units, so 28 becomes 2800 minor units; reals follow the same
    // rule.
    QTest::newRow("integer is major units")
        << QString() << u"{\"amount\":28}"_s << plain(u"2800"_s) << QStringList() << 0.7 << QStringList();
    QTest::newRow("real") << QString() << u"{\"amount\":28.5}"_s << plain(u"2850"_s) << QStringList() << 0.7
                          << QStringList();
    // 0.29 is not exact in binary, yet rounding to cents still gives 29.
    QTest::newRow("real rounded to cents")
        << QString() << u"{\"amount\":0.29}"_s << plain(u"29"_s) << QStringList() << 0.7 << QStringList();
    // Surrounding spaces are trimmed and comma grouping is removed before the text is read.
    QTest::newRow("grouped text") << QString() << u"{\"amount\":\" 1,280.00 \"}"_s << plain(u"128000"_s)
                                  << QStringList() << 0.7 << QStringList();
    // Text that is not a number leaves amount_minor null, lists it as missing, and adds a result
    // note naming the text.
    QTest::newRow("letters") << QString() << u"{\"amount\":\"abc\"}"_s << plain(u"null"_s)
                             << QStringList{u"amount_minor"_s} << 0.7 << QStringList{kNoteAmountUnparsable + u"abc"_s};
    // amount_minor is read as major units too, and it wins over amount: 2850 becomes 285000.
    QTest::newRow("amount_minor is major units too") << QString() << u"{\"amount_minor\":2850,\"amount\":\"1\"}"_s
                                                     << plain(u"285000"_s) << QStringList() << 0.7 << QStringList();
    // A null amount_minor counts as absent, so amount is used instead.
    QTest::newRow("null amount_minor gives way") << QString() << u"{\"amount_minor\":null,\"amount\":\"3\"}"_s
                                                 << plain(u"300"_s) << QStringList() << 0.7 << QStringList();
    // A value of another kind is missing as well but, unlike unreadable text, adds no note.
    QTest::newRow("amount of another kind") << QString() << u"{\"amount\":true}"_s << plain(u"null"_s)
                                            << QStringList{u"amount_minor"_s} << 0.7 << QStringList();
    // An amount that cannot fit is refused rather than wrapped. A real is echoed in the note in
    // its exponent form, "1e+300".
    QTest::newRow("too large real") << QString() << u"{\"amount\":1e300}"_s << plain(u"null"_s)
                                    << QStringList{u"amount_minor"_s} << 0.7
                                    << QStringList{kNoteAmountUnparsable + u"1e+300"_s};
    QTest::newRow("too large text") << QString() << u"{\"amount\":\"99999999999999999999\"}"_s << plain(u"null"_s)
                                    << QStringList{u"amount_minor"_s} << 0.7
                                    << QStringList{kNoteAmountUnparsable + u"99999999999999999999"_s};
    // 18446744073709551615 is the largest unsigned 64-bit value; scaled to minor units it cannot
    // fit in qint64.
    QTest::newRow("too large integer") << QString() << u"{\"amount\":18446744073709551615}"_s << plain(u"null"_s)
                                       << QStringList{u"amount_minor"_s} << 0.7
                                       << QStringList{kNoteAmountUnparsable + u"18446744073709551615"_s};
    // The currency is upper-cased, and JPY has no minor unit, so 1200.7 rounds to 1201.
    QTest::newRow("JPY real") << QString() << u"{\"amount\":1200.7,\"currency\":\"jpy\"}"_s
                              << plain(u"1201"_s, u"JPY"_s) << QStringList() << 0.7 << QStringList();
    // An unknown currency is kept as given, but its amount is read with two decimals, as for CNY.
    QTest::newRow("unknown currency read as CNY")
        << QString() << u"{\"amount\":\"10\",\"currency\":\"XYZ\"}"_s << plain(u"1000"_s, u"XYZ"_s) << QStringList()
        << 0.7 << QStringList();
    // A category that resolves to nothing falls back to the type's fallback category,
    // other_expense, and is not listed as missing.
    QTest::newRow("category naming nothing") << QString() << u"{\"amount\":\"5\",\"category_id\":\"不存在\"}"_s
                                             << plain(u"500"_s) << QStringList() << 0.7 << QStringList();
    // When no fallback exists, category_id is null and listed as missing.
    QTest::newRow("no fallback category")
        << u"no other category"_s << u"{\"amount\":\"5\",\"category_id\":\"不存在\"}"_s
        << u"{\"type\":\"expense\",\"amount_minor\":500,\"currency\":\"CNY\",\"account_id\":\"wechat\","
           "\"category_id\":null,\"description\":null,"_s +
               now + u"}"_s
        << QStringList{u"category_id"_s} << 0.7 << QStringList();
    // Without a default account, an account name that matches nothing leaves account_id null and
    // listed as missing.
    QTest::newRow("no default account")
        << u"no default account"_s << u"{\"amount\":\"5\",\"account_id\":\"银行\",\"category_id\":\"food\"}"_s
        << u"{\"type\":\"expense\",\"amount_minor\":500,\"currency\":\"CNY\",\"account_id\":null,"
           "\"category_id\":\"food\",\"description\":null,"_s +
               now + u"}"_s
        << QStringList{u"account_id"_s} << 0.7 << QStringList();
    // When two accounts share a name, the last one listed wins.
    QTest::newRow("last account of a name")
        << u"two named 微信"_s << u"{\"amount\":\"5\",\"account_id\":\"微信\",\"category_id\":\"food\"}"_s
        << u"{\"type\":\"expense\",\"amount_minor\":500,\"currency\":\"CNY\",\"account_id\":\"wechat2\","
           "\"category_id\":\"food\",\"description\":null,"_s +
               now + u"}"_s
        << QStringList() << 0.7 << QStringList();
    // Income categories resolve by name among income categories: 工资 gives salary.
    QTest::newRow("income by category name")
        << QString() << u"{\"type\":\"income\",\"amount\":\"8000\",\"category_id\":\"工资\",\"account_id\":\"cash\"}"_s
        << u"{\"type\":\"income\",\"amount_minor\":800000,\"currency\":\"CNY\",\"account_id\":\"cash\","
           "\"category_id\":\"salary\",\"description\":null,"_s +
               now + u"}"_s
        << QStringList() << 0.7 << QStringList();
    // A transfer drops category_id entirely. An unresolved to_account_id becomes null but is not
    // listed as missing.
    QTest::newRow("transfer")
        << QString()
        << u"{\"type\":\"transfer\",\"amount\":\"500\",\"account_id\":\"alipay\",\"to_account_id\":\"银行\","
           "\"category_id\":\"food\"}"_s
        << u"{\"type\":\"transfer\",\"amount_minor\":50000,\"currency\":\"CNY\",\"account_id\":\"alipay\","
           "\"to_account_id\":null,\"description\":null,"_s +
               now + u"}"_s
        << QStringList() << 0.7 << QStringList();
    // A refund carries no category_id, and refund_of_id is written after occurred_at.
    QTest::newRow("refund")
        << QString() << u"{\"type\":\"refund\",\"amount\":\"20\",\"refund_of_id\":\"r1\",\"description\":\"退款\"}"_s
        << u"{\"type\":\"refund\",\"amount_minor\":2000,\"currency\":\"CNY\",\"account_id\":\"wechat\","
           "\"description\":\"退款\","_s +
               now + u",\"refund_of_id\":\"r1\"}"_s
        << QStringList() << 0.7 << QStringList();
    // split moves into metadata with both parts in minor units; share may be a number or a text.
    QTest::newRow("merchant and split")
        << QString()
        << u"{\"amount\":\"50\",\"merchant\":\"海底捞\",\"category_id\":\"food\",\"split\":{\"total\":\"86.00\","
           "\"share\":50}}"_s
        << u"{\"type\":\"expense\",\"amount_minor\":5000,\"currency\":\"CNY\",\"account_id\":\"wechat\","
           "\"category_id\":\"food\",\"merchant\":\"海底捞\",\"description\":null,"_s +
               now + u",\"metadata\":{\"split\":{\"total\":8600,\"share\":5000}}}"_s
        << QStringList() << 0.7 << QStringList();
    QTest::newRow("split in unknown currency")
        << QString() << u"{\"amount\":\"10\",\"currency\":\"XYZ\",\"split\":{\"total\":\"20\",\"share\":null}}"_s
        << u"{\"type\":\"expense\",\"amount_minor\":1000,\"currency\":\"XYZ\",\"account_id\":\"wechat\","
           "\"category_id\":\"other_expense\",\"description\":null,"_s +
               now + u",\"metadata\":{\"split\":{\"total\":null,\"share\":null}}}"_s
        << QStringList() << 0.7 << QStringList{kNoteAmountUnparsable + u"20"_s};
    // A split that is not an object is ignored without a note.
    QTest::newRow("split not an object") << QString() << u"{\"amount\":\"1\",\"split\":[86,50]}"_s << plain(u"100"_s)
                                         << QStringList() << 0.7 << QStringList();
    // A given confidence is clamped to the range 0.0 to 0.98; without one, it is 0.7.
    QTest::newRow("confidence above") << QString() << u"{\"amount\":\"1\",\"confidence\":1.5}"_s << plain(u"100"_s)
                                      << QStringList() << 0.98 << QStringList();
    QTest::newRow("confidence below") << QString() << u"{\"amount\":\"1\",\"confidence\":-1}"_s << plain(u"100"_s)
                                      << QStringList() << 0.0 << QStringList();
    QTest::newRow("confidence given") << QString() << u"{\"amount\":\"1\",\"confidence\":0.91}"_s << plain(u"100"_s)
                                      << QStringList() << 0.91 << QStringList();
    // A time without an offset is read at the context's offset, +08:00. A time with its own offset
    // keeps it, here +00:00.
    QTest::newRow("time without offset")
        << QString() << u"{\"amount\":\"1\",\"occurred_at\":\"2024-05-01T12:30\"}"_s
        << u"{\"type\":\"expense\",\"amount_minor\":100,\"currency\":\"CNY\",\"account_id\":\"wechat\","
           "\"category_id\":\"other_expense\",\"description\":null,\"occurred_at\":\"2024-05-01T12:30:00.000+08:00\"}"_s
        << QStringList() << 0.7 << QStringList();
    QTest::newRow("time with its own offset")
        << QString() << u"{\"amount\":\"1\",\"occurred_at\":\"2024-05-01T12:30:00Z\"}"_s
        << u"{\"type\":\"expense\",\"amount_minor\":100,\"currency\":\"CNY\",\"account_id\":\"wechat\","
           "\"category_id\":\"other_expense\",\"description\":null,\"occurred_at\":\"2024-05-01T12:30:00.000+00:00\"}"_s
        << QStringList() << 0.7 << QStringList();
    // A time that cannot be read falls back to the current time and adds a note.
    QTest::newRow("time that is no date")
        << QString() << u"{\"amount\":\"1\",\"occurred_at\":\"明天\"}"_s << plain(u"100"_s) << QStringList() << 0.7
        << QStringList{kNoteOccurredAtUnparsable + u"明天"_s};
    // Texts of another kind read as absent, so that the draft can always be proposed.
    QTest::newRow("text fields of another kind")
        << QString()
        << u"{\"type\":5,\"amount\":\"12\",\"currency\":7,\"merchant\":[\"x\"],\"description\":{\"a\":1},"
           "\"account_id\":7,\"category_id\":false,\"occurred_at\":9}"_s
        << plain(u"1200"_s) << QStringList() << 0.7 << QStringList();
    // A refund target that is not a string becomes null, and an empty merchant is left out.
    QTest::newRow("refund target of another kind")
        << QString() << u"{\"type\":\"refund\",\"amount\":\"5\",\"refund_of_id\":12,\"merchant\":\"\"}"_s
        << u"{\"type\":\"refund\",\"amount_minor\":500,\"currency\":\"CNY\",\"account_id\":\"wechat\","
           "\"description\":null,"_s +
               now + u",\"refund_of_id\":null}"_s
        << QStringList() << 0.7 << QStringList();
    // A type the reader does not know passes through as given and, like transfer and refund, keeps
    // no category_id.
    QTest::newRow("unchecked type")
        << QString() << u"{\"type\":\"gift\",\"amount\":\"5\",\"category_id\":\"food\"}"_s
        << u"{\"type\":\"gift\",\"amount_minor\":500,\"currency\":\"CNY\",\"account_id\":\"wechat\","
           "\"description\":null,"_s +
               now + u"}"_s
        << QStringList() << 0.7 << QStringList();
}

void TestModelInterpreter::transactions() {
    QFETCH(QString, variant);
    QFETCH(QString, element);
    QFETCH(QString, payload);
    QFETCH(QStringList, missing);
    QFETCH(double, confidence);
    QFETCH(QStringList, notes);

    // Each element is wrapped into a one-transaction answer. Per-draft notes must stay empty,
    // because parse notes go to the result.
    const InterpretResult r =
        parse(u"{\"intent\":\"propose_transactions\",\"transactions\":["_s + element + u"]}"_s, contextFor(variant));
    QCOMPARE(r.intent, Intent::proposeTransactions);
    QCOMPARE(r.drafts.size(), 1);
    const DraftCandidate& d = r.drafts.first();
    QCOMPARE(dump(d.payload), payload);
    QCOMPARE(d.missing, missing);
    QCOMPARE(exact(d.confidence), exact(confidence));
    QCOMPARE(d.notes, QStringList());
    QCOMPARE(r.notes, notes);
    QCOMPARE(r.query.has_value(), false);
    QCOMPARE(r.target.has_value(), false);
    QCOMPARE(r.patch.has_value(), false);
}

// Elements that are not objects are skipped without a note, so six elements give two drafts, in
// their original order.
void TestModelInterpreter::elementsThatAreNotObjects() {
    const InterpretResult r = parse(
        u"{\"intent\":\"propose_transactions\",\"transactions\":[1,\"x\",null,{\"amount\":\"2\"},[],{\"amount\":\"3\"}]}"_s);
    QCOMPARE(r.drafts.size(), 2);
    QCOMPARE(r.drafts[0].payload["amount_minor"].get<qint64>(), 200);
    QCOMPARE(r.drafts[1].payload["amount_minor"].get<qint64>(), 300);

    // A null transactions value still gives a transaction proposal, only with no drafts.
    const InterpretResult none = parse(u"{\"intent\":\"propose_transactions\",\"transactions\":null}"_s);
    QCOMPARE(none.intent, Intent::proposeTransactions);
    QCOMPARE(none.drafts.size(), 0);
}

void TestModelInterpreter::edits_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QString>("drafts");

    // most_recent picks r1, the first recent transaction, and fills in transaction_id. A void
    // without a reason gets an empty one, and a resolved target yields one draft.
    QTest::newRow("void the latest")
        << u"{\"intent\":\"propose_void\",\"target\":{\"most_recent\":true}}"_s
        << u"{\"transaction_id\":\"r1\",\"amount_minor\":null,\"local_date\":null,\"most_recent\":true}"_s
        << u"{\"reason\":\"\"}"_s << u"[{\"kind\":\"void\",\"target_transaction_id\":\"r1\",\"reason\":\"\"}]"_s;
    // An empty target resolves nothing, so there is no draft, but the reason is kept in the patch.
    QTest::newRow("void with an empty target")
        << u"{\"intent\":\"propose_void\",\"target\":{},\"reason\":\"重复了\"}"_s
        << u"{\"transaction_id\":null,\"amount_minor\":null,\"local_date\":null,\"most_recent\":false}"_s
        << u"{\"reason\":\"重复了\"}"_s << u"[]"_s;
    // A reason that is not a string becomes empty, while the target id r2 is found among the
    // recent transactions.
    QTest::newRow("void by id with a reason of another kind")
        << u"{\"intent\":\"propose_void\",\"target\":{\"transaction_id\":\"r2\"},\"reason\":5}"_s
        << u"{\"transaction_id\":\"r2\",\"amount_minor\":null,\"local_date\":null,\"most_recent\":false}"_s
        << u"{\"reason\":\"\"}"_s << u"[{\"kind\":\"void\",\"target_transaction_id\":\"r2\",\"reason\":\"\"}]"_s;
    // An id that is not among the recent transactions is dropped, and the amount 36 picks the
    // first recent match, r2. The patch's category name 餐饮 becomes food.
    QTest::newRow("unknown id, found by amount")
        << u"{\"intent\":\"propose_update\",\"target\":{\"transaction_id\":\"nope\",\"amount\":\"36\"},"
           "\"patch\":{\"category_id\":\"餐饮\"}}"_s
        << u"{\"transaction_id\":\"r2\",\"amount_minor\":3600,\"local_date\":null,\"most_recent\":false}"_s
        << u"{\"category_id\":\"food\"}"_s
        << u"[{\"kind\":\"update\",\"target_transaction_id\":\"r2\",\"category_id\":\"food\"}]"_s;
    // Amount and date together narrow the two 3600 transactions down to r3.
    QTest::newRow("amount and date")
        << u"{\"intent\":\"propose_update\",\"target\":{\"amount\":36,\"date\":\"2025-03-09\"},"
           "\"patch\":{\"description\":\"晚饭\"}}"_s
        << u"{\"transaction_id\":\"r3\",\"amount_minor\":3600,\"local_date\":\"2025-03-09\",\"most_recent\":false}"_s
        << u"{\"description\":\"晚饭\"}"_s
        << u"[{\"kind\":\"update\",\"target_transaction_id\":\"r3\",\"description\":\"晚饭\"}]"_s;
    // A date that matches nothing stays in the target, but there is no draft.
    QTest::newRow("a date that matches nothing")
        << u"{\"intent\":\"propose_update\",\"target\":{\"date\":\"2020-01-01\"},\"patch\":{\"merchant\":\"x\"}}"_s
        << u"{\"transaction_id\":null,\"amount_minor\":null,\"local_date\":\"2020-01-01\",\"most_recent\":false}"_s
        << u"{\"merchant\":\"x\"}"_s << u"[]"_s;
    // Patch values are read as in transactions: "40" becomes amount_minor 4000, the account name
    // 现金 becomes cash, an unknown account becomes null, and the time gets +08:00. Keys the reader
    // does not interpret, such as tags, pass through.
    QTest::newRow("patch values read")
        << u"{\"intent\":\"propose_update\",\"target\":{\"transaction_id\":\"r3\"},\"patch\":{\"amount\":\"40\","
           "\"account_id\":\"现金\",\"to_account_id\":\"nope\",\"occurred_at\":\"2025-03-09T08:00\",\"tags\":[\"a\"]}}"_s
        << u"{\"transaction_id\":\"r3\",\"amount_minor\":null,\"local_date\":null,\"most_recent\":false}"_s
        << u"{\"amount_minor\":4000,\"account_id\":\"cash\",\"to_account_id\":null,"
           "\"occurred_at\":\"2025-03-09T08:00:00.000+08:00\",\"tags\":[\"a\"]}"_s
        << u"[{\"kind\":\"update\",\"target_transaction_id\":\"r3\",\"amount_minor\":4000,\"account_id\":\"cash\","
           "\"to_account_id\":null,\"occurred_at\":\"2025-03-09T08:00:00.000+08:00\",\"tags\":[\"a\"]}]"_s;
    // An empty patch changes nothing, so there is no draft even though the target resolves.
    QTest::newRow("empty patch")
        << u"{\"intent\":\"propose_update\",\"target\":{\"most_recent\":true},\"patch\":{}}"_s
        << u"{\"transaction_id\":\"r1\",\"amount_minor\":null,\"local_date\":null,\"most_recent\":true}"_s << u"{}"_s
        << u"[]"_s;
    // The draft's kind and target never come from the patch; texts of another kind are left out.
    QTest::newRow("patch cannot redirect")
        << u"{\"intent\":\"propose_update\",\"target\":{\"most_recent\":true},\"patch\":{\"kind\":\"void\","
           "\"target_transaction_id\":\"r3\",\"merchant\":5,\"description\":\"改了\",\"category_id\":\"没有\","
           "\"type\":[1],\"refund_of_id\":2,\"currency\":{}}}"_s
        << u"{\"transaction_id\":\"r1\",\"amount_minor\":null,\"local_date\":null,\"most_recent\":true}"_s
        << u"{\"description\":\"改了\",\"category_id\":null}"_s
        << u"[{\"kind\":\"update\",\"target_transaction_id\":\"r1\",\"description\":\"改了\",\"category_id\":null}]"_s;
    // An explicit null is kept, so the update clears the field.
    QTest::newRow("clearing a merchant")
        << u"{\"intent\":\"propose_update\",\"target\":{\"most_recent\":true},\"patch\":{\"merchant\":null}}"_s
        << u"{\"transaction_id\":\"r1\",\"amount_minor\":null,\"local_date\":null,\"most_recent\":true}"_s
        << u"{\"merchant\":null}"_s << u"[{\"kind\":\"update\",\"target_transaction_id\":\"r1\",\"merchant\":null}]"_s;
    // Targets and patches of another kind read as empty objects.
    QTest::newRow("target of another kind")
        << u"{\"intent\":\"propose_update\",\"target\":\"r1\",\"patch\":[1]}"_s
        << u"{\"transaction_id\":null,\"amount_minor\":null,\"local_date\":null,\"most_recent\":false}"_s << u"{}"_s
        << u"[]"_s;
    // Target fields of the wrong kind are ignored, so most_recent "yes" counts as false and
    // nothing resolves.
    QTest::newRow("target fields of another kind")
        << u"{\"intent\":\"propose_void\",\"target\":{\"transaction_id\":1,\"date\":20250309,\"most_recent\":\"yes\"}}"_s
        << u"{\"transaction_id\":null,\"amount_minor\":null,\"local_date\":null,\"most_recent\":false}"_s
        << u"{\"reason\":\"\"}"_s << u"[]"_s;
    // A target with only most_recent false resolves nothing.
    QTest::newRow("most recent false")
        << u"{\"intent\":\"propose_void\",\"target\":{\"most_recent\":false}}"_s
        << u"{\"transaction_id\":null,\"amount_minor\":null,\"local_date\":null,\"most_recent\":false}"_s
        << u"{\"reason\":\"\"}"_s << u"[]"_s;
}

// Edit drafts, when there are any, all have confidence 0.7 and no missing fields.
void TestModelInterpreter::edits() {
    QFETCH(QString, answer);
    QFETCH(QString, target);
    QFETCH(QString, patch);
    QFETCH(QString, drafts);

    const InterpretResult r = parse(answer);
    QVERIFY(r.target.has_value());
    QVERIFY(r.patch.has_value());
    QCOMPARE(dump(r.target->toJson()), target);
    QCOMPARE(dump(*r.patch), patch);
    Json payloads = Json::array();
    for (const DraftCandidate& d : r.drafts) {
        payloads.push_back(d.payload);
        QCOMPARE(exact(d.confidence), exact(0.7));
        QCOMPARE(d.missing, QStringList());
    }
    QCOMPARE(dump(payloads), drafts);
    QCOMPARE(r.query.has_value(), false);
}

// In a query filter, category and account names resolve to ids; unknown names and non-strings are
// dropped. Whichever of the two lists the answer leaves out is added as an empty list after the
// given keys. The transactions of a query answer are ignored.
void TestModelInterpreter::queryFilterResolved() {
    const InterpretResult r =
        parse(u"{\"intent\":\"query\",\"transactions\":[{\"amount\":\"1\"}],\"query\":{\"metric\":\"sum\",\"filter\":"
              "{\"merchant_like\":\"星\",\"category_ids\":[\"餐饮\",\"不存在\",3,\"transport\"]},\"limit\":5}}"_s);
    QCOMPARE(r.intent, Intent::query);
    QCOMPARE(r.drafts.size(), 0);
    QVERIFY(r.query.has_value());
    QCOMPARE(dump(*r.query),
             u"{\"metric\":\"sum\",\"filter\":{\"merchant_like\":\"星\",\"category_ids\":[\"food\",\"transport\"],"
             "\"account_ids\":[]},\"limit\":5}"_s);

    // Account names resolve the same way: 现金 becomes cash, wechat stays, and 银行 is dropped.
    const InterpretResult accounts =
        parse(u"{\"intent\":\"query\",\"query\":{\"filter\":{\"account_ids\":[\"现金\",\"wechat\",\"银行\"]}}}"_s);
    QCOMPARE(dump(*accounts.query), u"{\"filter\":{\"account_ids\":[\"cash\",\"wechat\"],\"category_ids\":[]}}"_s);
}

void TestModelInterpreter::emptyComparisonMeansNone() {
    // The prompt's own example writes "no comparison" as a range of two empty texts.
    const InterpretResult r =
        parse(u"{\"intent\":\"query\",\"query\":{\"metric\":\"sum\",\"type\":[\"expense\"],\"time_range\":{\"from\":"
              "\"2025-03-01\",\"to\":\"2025-03-31\"},\"group_by\":\"none\",\"filter\":{\"category_ids\":[],\"account_"
              "ids\":[],"
              "\"merchant_like\":null},\"compare_to\":{\"from\":\"\",\"to\":\"\"},\"limit\":20}}"_s);
    QVERIFY(r.query.has_value());
    // The query must read back through QueryDsl::fromJson with no comparison, while time_range
    // survives and the all-empty filter counts as empty.
    const QueryDsl q = QueryDsl::fromJson(*r.query);
    QCOMPARE(q.compareTo.has_value(), false);
    QVERIFY(q.timeRange.has_value());
    QCOMPARE(q.timeRange->from, u"2025-03-01"_s);
    QVERIFY(q.filter.isEmpty());
}

// A query that is not an object leaves no query at all, but the intent stays query.
void TestModelInterpreter::queryThatIsNoObject() {
    const InterpretResult r = parse(u"{\"intent\":\"query\",\"query\":\"花了多少\"}"_s);
    QCOMPARE(r.intent, Intent::query);
    QCOMPARE(r.query.has_value(), false);
    // An object query keeps keys the reader does not know, such as x, unchanged.
    const InterpretResult unchanged = parse(u"{\"intent\":\"query\",\"query\":{\"metric\":\"max\",\"x\":1}}"_s);
    QCOMPARE(dump(*unchanged.query), u"{\"metric\":\"max\",\"x\":1}"_s);
}

// TypeError is thrown only for a few wrong shapes in keys the intent reads: transactions that are
// not a list, a confidence that is not a number, and id lists that are not lists.
void TestModelInterpreter::wrongShapes_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("typeError");

    QTest::newRow("transactions not a list") << u"{\"intent\":\"propose_transactions\",\"transactions\":{}}"_s << true;
    QTest::newRow("confidence not a number")
        << u"{\"intent\":\"propose_transactions\",\"transactions\":[{\"confidence\":\"high\"}]}"_s << true;
    QTest::newRow("category_ids not a list")
        << u"{\"intent\":\"query\",\"query\":{\"filter\":{\"category_ids\":\"food\"}}}"_s << true;
    QTest::newRow("account_ids not a list")
        << u"{\"intent\":\"query\",\"query\":{\"filter\":{\"account_ids\":3}}}"_s << true;
    // Keys that are not read for the intent are not checked.
    QTest::newRow("transactions of a query") << u"{\"intent\":\"query\",\"transactions\":5}"_s << false;
    // A filter that is not an object is passed by without a TypeError.
    QTest::newRow("filter not an object") << u"{\"intent\":\"query\",\"query\":{\"filter\":[]}}"_s << false;
    // A null confidence is read as absent.
    QTest::newRow("confidence null")
        << u"{\"intent\":\"propose_transactions\",\"transactions\":[{\"confidence\":null}]}"_s << false;
    // None of these odd values throws; they are dropped or defaulted as in the transactions rows.
    QTest::newRow("odd values everywhere")
        << u"{\"intent\":\"propose_transactions\",\"transactions\":[{\"amount\":{},\"currency\":[],\"split\":"
           "{\"total\":[],\"share\":{}},\"occurred_at\":\"\",\"confidence\":1e308,\"to_account_id\":[]}]}"_s
        << false;
}

void TestModelInterpreter::wrongShapes() {
    QFETCH(QString, answer);
    QFETCH(bool, typeError);
    bool thrown = false;
    try {
        parse(answer);
    } catch (const TypeError&) {
        thrown = true;
    }
    QCOMPARE(thrown, typeError);
}

void TestModelInterpreter::answersAlwaysPropose_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("drafts");

    QTest::newRow("create fields of other kinds")
        << u"{\"intent\":\"propose_transactions\",\"transactions\":[{\"type\":5,\"amount\":true,\"merchant\":[1],"
           "\"description\":{\"a\":1}},{\"type\":\"refund\",\"amount\":\"1\",\"refund_of_id\":{},\"description\":7},"
           "{\"type\":\"transfer\",\"amount\":-5,\"to_account_id\":\"cash\",\"split\":{\"total\":1e300}},"
           "{\"type\":\"expense\",\"amount\":\"28\",\"currency\":\"XYZ\",\"occurred_at\":\"3000-01-01T00:00:00Z\"}]}"_s
        << 4;
    QTest::newRow("update with texts of other kinds")
        << u"{\"intent\":\"propose_update\",\"target\":{\"transaction_id\":\"@ID@\"},\"patch\":{\"merchant\":5,"
           "\"description\":[1],\"type\":3,\"currency\":[],\"amount\":{},\"tags\":\"x\",\"metadata\":1,"
           "\"target_transaction_id\":\"nope\"}}"_s
        << 1;
    QTest::newRow("void with a reason of another kind")
        << u"{\"intent\":\"propose_void\",\"target\":{\"transaction_id\":\"@ID@\"},\"reason\":[\"重复\"]}"_s << 1;
}

// Whatever odd values an answer holds, every draft parsed must be accepted by Ledger::propose, and
// any Error fails the case with its text. The committed expense in context.recent gives the update
// and void drafts a real target.
void TestModelInterpreter::answersAlwaysPropose() {
    QFETCH(QString, answer);
    QFETCH(int, drafts);

    SmallLedger fixture;
    const QString id = fixture.committedExpense();
    InterpretContext context = test::defaultContext();
    context.recent = {{id, 2800, u"CNY"_s, u"2025-03-12"_s, u"food"_s, std::nullopt}};

    // "@ID@" in the answer is replaced by the committed transaction's id before parsing.
    const InterpretResult r = parse(answer.replace(u"@ID@"_s, id), context);
    QCOMPARE(r.drafts.size(), drafts);
    QList<Draft> stored;
    try {
        // The result's interpreter and modelUsed are passed on to the ledger along with the
        // inputs.
        stored = fixture.ledger().propose(inputsOf(r), Source::chat, Actor::interpreter, r.interpreter, r.modelUsed);
    } catch (const Error& e) {
        QFAIL(qPrintable(e.toString()));
    }
    QCOMPARE(stored.size(), drafts);
}

// ---- Calling the model ----

void TestModelInterpreter::interpretAsksTheModel() {
    // The reply wraps its JSON in prose and a fenced block, and the interpreter must still find
    // the object inside.
    const auto provider = test::FakeProvider::replying(
        u"好的，结果如下：\n```json\n{\"intent\":\"propose_transactions\",\"transactions\":[{\"amount\":\"28\","
        "\"category_id\":\"food\"}]}\n```\n以上。"_s);
    const LLMInterpreter llm(provider);
    const InterpretContext context = contextFor({});
    const InterpretResult r = test::awaitTask(llm.interpret(u"午饭 28"_s, context));

    QCOMPARE(provider->calls().size(), 1);
    const test::FakeProvider::Call& call = provider->calls().first();
    QCOMPARE(call.system, LLMInterpreter::buildSystemPrompt(context));
    QCOMPARE(call.user, u"午饭 28"_s);
    // With no limit given, the call gets 30 s. JSON mode is requested, and no images are sent.
    QCOMPARE(call.timeLimit, 30000ms);
    QVERIFY(call.jsonMode);
    QVERIFY(!call.withImages);

    QCOMPARE(r.intent, Intent::proposeTransactions);
    QCOMPARE(r.interpreter, u"llm"_s);
    QCOMPARE(r.modelUsed, u"m-fake"_s);
    QCOMPARE(r.drafts.size(), 1);
    QCOMPARE(r.drafts.first().payload["amount_minor"].get<qint64>(), 2800);
}

// The provider is reached at the base URL plus /v1. modelUsed is the name the server reports,
// m-served, not the m-asked requested. The request body asks for a json_object response format.
void TestModelInterpreter::interpretOverEndpoint() {
    test::TestHttpServer server([](const test::HttpRequest&) {
        return test::chatReply(u"{\"intent\":\"query\",\"query\":{\"metric\":\"count\"}}"_s);
    });
    ProviderConfig config;
    config.baseUrl = server.baseUrl() + u"/v1"_s;
    config.model = u"m-asked"_s;
    const LLMInterpreter llm(std::make_shared<OpenAICompatProvider>(config));
    const InterpretContext context = contextFor({});
    const InterpretResult r = test::awaitTask(llm.interpret(u"这个月记了几笔"_s, context));

    QCOMPARE(r.intent, Intent::query);
    QCOMPARE(dump(*r.query), u"{\"metric\":\"count\"}"_s);
    QCOMPARE(r.modelUsed, u"m-served"_s);
    QCOMPARE(server.requests().size(), 1);
    const auto [system, user] = test::messagesOf(server.requests().first());
    QCOMPARE(system, LLMInterpreter::buildSystemPrompt(context));
    QCOMPARE(user, u"这个月记了几笔"_s);
    // The request body must ask for JSON output, mirroring jsonMode in the fake-provider case.
    QCOMPARE(dump(parseJson(server.requests().first().body)["response_format"]), u"{\"type\":\"json_object\"}"_s);
}

// The reply arrives 100 ms late, after the interpreter has already been destroyed.
void TestModelInterpreter::interpreterMayGoAwayDuringCall() {
    test::TestHttpServer server([](const test::HttpRequest&) {
        test::HttpResponse r = test::chatReply(u"{\"intent\":\"chat\"}"_s);
        r.delayMs = 100;
        return r;
    });
    ProviderConfig config;
    config.baseUrl = server.baseUrl();
    config.model = u"m"_s;
    // The LLMInterpreter lives only inside this lambda, so it is gone by the time the task is
    // awaited; the task must still finish with the server's reply.
    QCoro::Task<InterpretResult> task = [&] {
        const LLMInterpreter llm(std::make_shared<OpenAICompatProvider>(config));
        return llm.interpret(u"你好"_s, contextFor({}));
    }();
    const InterpretResult r = test::awaitTask(std::move(task));
    QCOMPARE(r.intent, Intent::chat);
}

// A reply with no JSON object becomes a ProviderException with no status code. Its message is the
// fixed prefix followed by the whole reply, so the lone brace is not taken for JSON.
void TestModelInterpreter::replyWithoutJson() {
    const QString reply = u"抱歉，我不太明白你的意思。{ 不是 JSON"_s;
    const LLMInterpreter llm(test::FakeProvider::replying(reply));
    try {
        test::awaitTask(llm.interpret(u"嗯"_s, contextFor({})));
        QFAIL("no failure");
    } catch (const ProviderException& e) {
        QCOMPARE(e.message(), kMsgInterpreterNoJson + reply);
        QCOMPARE(e.statusCode(), std::nullopt);
    }
}

// A provider error is rethrown unchanged, with its message and its status code.
void TestModelInterpreter::providerFailurePassesThrough() {
    const auto provider = std::make_shared<test::FakeProvider>(
        [](const test::FakeProvider::Call&) -> ChatResult { throw ProviderException(u"bad key"_s, 401); });
    const LLMInterpreter llm(provider);
    try {
        test::awaitTask(llm.interpret(u"午饭 28"_s, contextFor({})));
        QFAIL("no failure");
    } catch (const ProviderException& e) {
        QCOMPARE(e.message(), u"bad key"_s);
        QCOMPARE(e.statusCode(), 401);
    }
}

// ---- Pictures ----

void TestModelInterpreter::visionScalesConfidence() {
    // Vision multiplies each clamped confidence by 0.8: 0.9 gives 0.9 × 0.8, and 1.0 is first
    // clamped to 0.98, giving 0.98 × 0.8. The second element's amount "x" is unreadable, so
    // amount_minor is missing and a note is added.
    const auto provider = test::FakeProvider::replying(
        u"{\"intent\":\"propose_transactions\",\"transactions\":[{\"amount\":\"12.5\",\"merchant\":\"全家\","
        "\"confidence\":0.9},{\"amount\":\"x\",\"confidence\":1.0}]}"_s);
    const VisionInterpreter vision(provider);
    const InterpretContext context = contextFor({});
    const QList<ImageInput> images{{QByteArray("\xff\xd8jpeg"), u"image/jpeg"_s}};
    const InterpretResult r = test::awaitTask(vision.interpret(images, context));

    QCOMPARE(provider->calls().size(), 1);
    const test::FakeProvider::Call& call = provider->calls().first();
    QVERIFY(call.withImages);
    QCOMPARE(call.images.size(), 1);
    QCOMPARE(call.images.first().data, images.first().data);
    QCOMPARE(call.images.first().mediaType, u"image/jpeg"_s);
    QCOMPARE(call.system, LLMInterpreter::buildSystemPrompt(context) + kVisionPromptSuffix);
    QCOMPARE(call.user, u"识别图中交易，输出 JSON。"_s);
    QCOMPARE(call.timeLimit, 60000ms);
    QVERIFY(call.jsonMode);

    QCOMPARE(r.intent, Intent::proposeTransactions);
    QCOMPARE(r.interpreter, u"vision"_s);
    QCOMPARE(r.modelUsed, u"m-fake"_s);
    QCOMPARE(r.drafts.size(), 2);
    // The image bytes and media type reach the provider unchanged. The limit is 60 s, and the
    // system prompt is the text prompt plus kVisionPromptSuffix.
    QCOMPARE(exact(r.drafts[0].confidence), exact(0.9 * 0.8));
    QCOMPARE(exact(r.drafts[1].confidence), exact(0.98 * 0.8));
    QCOMPARE(r.drafts[0].payload["merchant"].get<std::string>(), "全家");
    QCOMPARE(r.drafts[1].missing, QStringList{u"amount_minor"_s});
    QCOMPARE(r.notes, QStringList{kNoteAmountUnparsable + u"x"_s});
    QCOMPARE(r.query.has_value(), false);
    QCOMPARE(r.target.has_value(), false);
}

// Any answer other than a transaction proposal with at least one draft becomes chat, with no
// drafts, query, target or patch. A chat answer carrying transactions is reduced as well.
void TestModelInterpreter::visionOnlyProposesTransactions_data() {
    QTest::addColumn<QString>("answer");

    QTest::newRow("query") << u"{\"intent\":\"query\",\"query\":{\"metric\":\"sum\"}}"_s;
    QTest::newRow("update") << u"{\"intent\":\"propose_update\",\"target\":{\"most_recent\":true},"
                               "\"patch\":{\"amount\":\"30\"}}"_s;
    QTest::newRow("void") << u"{\"intent\":\"propose_void\",\"target\":{\"most_recent\":true},\"reason\":\"x\"}"_s;
    QTest::newRow("chat") << u"{\"intent\":\"chat\",\"transactions\":[{\"amount\":\"1\"}]}"_s;
    QTest::newRow("no transactions") << u"{\"intent\":\"propose_transactions\",\"transactions\":[]}"_s;
}

// interpreter and modelUsed are still filled in, so callers can tell a vision chat from a text
// one.
void TestModelInterpreter::visionOnlyProposesTransactions() {
    QFETCH(QString, answer);
    const VisionInterpreter vision(test::FakeProvider::replying(answer));
    const InterpretResult r = test::awaitTask(vision.interpret({{QByteArray("png"), u"image/png"_s}}, contextFor({})));
    QCOMPARE(r.intent, Intent::chat);
    QCOMPARE(r.drafts.size(), 0);
    QCOMPARE(r.query.has_value(), false);
    QCOMPARE(r.target.has_value(), false);
    QCOMPARE(r.patch.has_value(), false);
    QCOMPARE(r.interpreter, u"vision"_s);
    QCOMPARE(r.modelUsed, u"m-fake"_s);
}

// The no-JSON message from vision carries its own "vision:" prefix instead of the interpreter's.
void TestModelInterpreter::visionReplyWithoutJson() {
    const QString reply = u"图片太模糊了"_s;
    const VisionInterpreter vision(test::FakeProvider::replying(reply));
    try {
        test::awaitTask(vision.interpret({{QByteArray("png"), u"image/png"_s}}, contextFor({})));
        QFAIL("no failure");
    } catch (const ProviderException& e) {
        QCOMPARE(e.message(), u"vision: model did not return JSON: 图片太模糊了"_s);
        QCOMPARE(e.statusCode(), std::nullopt);
    }
}

// The vision prompt is redacted only when a redactor is given; the second call, without one, sends
// the phone number as written.
void TestModelInterpreter::visionRedactsLedgerTexts() {
    const auto provider = test::FakeProvider::replying(u"{\"intent\":\"chat\"}"_s);
    const VisionInterpreter vision(provider);
    InterpretContext context = contextFor({});
    context.memory = {{u"老王 13812345678"_s, u"cash"_s, u"food"_s}};
    test::awaitTask(vision.interpret({{QByteArray("png"), u"image/png"_s}}, context, &redactForModel));
    test::awaitTask(vision.interpret({{QByteArray("png"), u"image/png"_s}}, context));
    QCOMPARE(provider->calls().size(), 2);
    QVERIFY(provider->calls()[0].system.contains(u"- 老王 [手机号] → food / cash"_s));
    QVERIFY(!provider->calls()[0].system.contains(u"13812345678"_s));
    QVERIFY(provider->calls()[1].system.contains(u"13812345678"_s));
}

} // namespace tavrin

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, which the HTTP server and the
// awaited tasks need; the moc include serves the Q_OBJECT class in this .cpp.
QTEST_GUILESS_MAIN(tavrin::TestModelInterpreter)
#include "tst_model_interpreter.moc"
