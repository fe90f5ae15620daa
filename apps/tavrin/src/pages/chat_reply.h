#pragma once

#include "interpreter/interpret_types.h"
#include "persona/persona_event.h"
#include "persona/persona_replier.h"
#include "query_dsl/query_result.h"
#include "tavrin/app_state.h"
#include "tavrin/chat/chat_message.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavrin {

// How a sentence was understood, the line under its card: "规则 + " and the model, "规则解析 · 未配置模型",
// "规则解析 · 模型暂时不可用" or "规则解析".
QString chatMetaLine(const InterpretResult& result);

// The Chinese label of a missing draft field's key; any other key as it is.
QString chatFieldName(const QString& key);

// A row's value as the result card and the reply show it: the number and " 笔" for a count, else the money. A
// currency outside the table (an old stored answer) shows the minor units and the code.
QString queryValueText(const QueryResult& result, const QueryRow& row);

// The label of a query's reply: the first row's label and value, " 等 N 项" with two rows or more, or
// "这段时间没有匹配的记录" without rows.
QString queryReplyLabel(const QueryResult& result);

// What the persona is asked to word after a send, or the fixed text that is the reply.
struct ReplyPlan {
    std::optional<QString> fixed; // the reply as it stands (a built-in answer or a soft failure)
    PersonaEvent event = PersonaEvent::notUnderstood;
    int n = 0;
    QString label;
    // The persona's modelUnavailable template and a blank go before the reply.
    bool modelUnavailablePrefix = false;

    bool operator==(const ReplyPlan&) const = default;
};

ReplyPlan planSendReply(const SayResult& answer);

// The reply of a plan in the replier's words. The replier is shared so that it outlives a settings change made
// while the model words the reply.
QCoro::Task<QString> wordReply(std::shared_ptr<const PersonaReplier> replier, ReplyPlan plan);

// The message that stands between the user's bubble and the reply: the result card of a query, the draft card
// of the proposed group, or none.
std::optional<ChatMessage> sendResultMessage(const SayResult& answer, const QString& meta);

} // namespace tavrin
