#pragma once

#include "common/json.h"
#include "interpreter/interpret_types.h"
#include "providers/chat_provider.h"

#include <QString>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// Name of the model interpreter in results.
inline const QString kLlmInterpreterName = QStringLiteral("llm");

// Time limit of one model call for a sentence.
inline constexpr std::chrono::milliseconds kLlmTimeout{30000};

// The fixed pieces of the system prompt, in the order the prompt holds them (see buildSystemPrompt).
inline const QString kPromptIntro = QStringLiteral(
    "你是个人记账助手的解析器。把用户的一句话变成结构化 JSON。只输出一个 JSON 对象，不要任何解释。\n\n当前时间：");
inline const QString kPromptWeekdayOpen = QStringLiteral("（星期");
inline const QString kPromptOffsetLabel = QStringLiteral("），时区偏移 ");
inline const QString kPromptCurrencyLabel = QStringLiteral("。默认币种 ");
inline const QString kPromptAccountsLabel = QStringLiteral("。\n账户列表（只能用这些 id）：\n");
inline const QString kPromptDefaultAccountLabel = QStringLiteral("\n默认账户 id：");
inline const QString kPromptExpenseLabel = QStringLiteral("\n支出分类（只能用这些 id）：");
inline const QString kPromptIncomeLabel = QStringLiteral("\n收入分类（只能用这些 id）：");
inline const QString kPromptHintsLabel = QStringLiteral("\n分类提示（按用途分，不按场景猜）：\n");
inline const QString kPromptCategoryNotice = QStringLiteral(
    "\n注意：买菜/超市/日用品是 daily 不是 food；机票/高铁/打车是 transport，酒店/民宿才是 travel；话费是 telecom。\n");
inline const QString kPromptHabitsLabel = QStringLiteral("用户习惯（商户→分类/账户）：\n");
inline const QString kPromptRecentLabel = QStringLiteral("最近交易（修改/删除/退款时用于定位）：\n");
// Weekday names of the time line, Monday first.
inline const QString kPromptWeekdays = QStringLiteral("一二三四五六日");
// Stands for an empty account list and a missing default account.
inline const QString kPromptNone = QStringLiteral("(无)");
// How many memory entries and recent transactions the prompt lists at most, and how many keywords per category hint.
inline constexpr qsizetype kPromptMemoryLimit = 50;
inline constexpr qsizetype kPromptRecentLimit = 10;
inline constexpr qsizetype kPromptHintWords = 8;

// The output protocol: what the model must answer with. Closes the prompt after one line break.
inline const QString kModelOutputProtocol = QStringLiteral(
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
// Failure of a reply without a JSON object (followed by the whole reply).
inline const QString kMsgInterpreterNoJson = QStringLiteral("interpreter: model did not return JSON: ");

// Notes of values the reader could not use (followed by the value's text).
inline const QString kNoteAmountUnparsable = QStringLiteral("amount unparsable: ");
inline const QString kNoteOccurredAtUnparsable = QStringLiteral("occurred_at unparsable: ");

// The confidence of a model candidate that states none, and the highest one it may claim.
inline constexpr double kModelDefaultConfidence = 0.7;
inline constexpr double kModelMaxConfidence = 0.98;

// Intent names of the output protocol.
namespace model_intent {
inline const QString proposeTransactions = QStringLiteral("propose_transactions");
inline const QString query = QStringLiteral("query");
inline const QString proposeUpdate = QStringLiteral("propose_update");
inline const QString proposeVoid = QStringLiteral("propose_void");
} // namespace model_intent

// Maps a text to a text with personal data masked (redactForModel).
using Redactor = std::function<QString(QStringView)>;

// A copy of the context in which every text that came from the user's ledger and goes into the prompt (account
// and category names, memory keys, recent descriptions) has passed through redact. Ids, dates and amounts stay.
InterpretContext redactedContext(const InterpretContext& context, const Redactor& redact);

// Asks a language model what a sentence means and reads its answer into an InterpretResult.
// Immutable; every call builds its own prompt, so calls may overlap.
class LLMInterpreter {
public:
    // provider must not be null (ArgumentError otherwise).
    explicit LLMInterpreter(std::shared_ptr<ChatProvider> provider, std::chrono::milliseconds timeout = kLlmTimeout);

    const std::shared_ptr<ChatProvider>& provider() const noexcept { return m_provider; }
    std::chrono::milliseconds timeout() const noexcept { return m_timeout; }

    // The text is the sentence as the model may see it (already redacted when that is wanted). Fails with the
    // provider's ProviderException, with ProviderException "interpreter: model did not return JSON: <reply>" when
    // the reply holds no JSON object, and with TypeError for an answer of the wrong shape (see parseModelJson).
    // The interpreter and its provider may go away while the call runs.
    QCoro::Task<InterpretResult> interpret(const QString& text, const InterpretContext& context) const;

    // The system text: the time, accounts, categories, category hints, habits and recent transactions of the
    // context, followed by the output protocol.
    static QString buildSystemPrompt(const InterpretContext& context);

    // Reads a model's answer. Ids are kept only when they exist (names are mapped to ids), amounts become minor
    // units, times get the context's offset, and each candidate gets its confidence and missing fields.
    // A text field holding another kind of value reads as absent. TypeError for "transactions" that is not a list,
    // an element's "confidence" that is not a number, or a query filter's "category_ids"/"account_ids" that is not
    // a list; nothing else fails.
    static InterpretResult parseModelJson(const Json& json, const InterpretContext& context,
                                          const std::optional<QString>& modelUsed,
                                          const QString& interpreterName = kLlmInterpreterName);

private:
    std::shared_ptr<ChatProvider> m_provider;
    std::chrono::milliseconds m_timeout;
};

} // namespace tavrin
