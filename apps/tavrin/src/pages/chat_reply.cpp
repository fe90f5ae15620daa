/*
 * Turns the answer to a sent sentence into what the chat shows: the line saying how it was
 * understood, the texts of query values and labels, a plan for the persona's reply, and the card
 * placed between the user's bubble and that reply. planSendReply decides from a SayResult whether
 * the reply is fixed text or a persona event with a count and label. wordReply then awaits the
 * replier for that plan and may put the modelUnavailable template in front. sendResultMessage
 * picks the card from the same answer: a query first, then drafts.
 */
#include "tavrin/pages/chat_reply.h"

#include "common/errors.h"
#include "tavrin/chat/chat_texts.h"
#include "tavrin/widgets/display.h"

#include <QStringList>

namespace tavrin {

namespace {

// A note counts when it contains the no-model text anywhere, not only when it equals it.
bool notesSayNoModel(const InterpretResult& result) {
    for (const QString& note : result.notes) {
        if (note.contains(ChatText::noModelNote)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Order matters: a named model wins over any note, and a no-model note wins over degraded, so a
// model that was never set up is not reported as down.
QString chatMetaLine(const InterpretResult& result) {
    if (result.modelUsed) {
        return ChatText::metaModelPrefix + *result.modelUsed;
    }
    if (notesSayNoModel(result)) {
        return ChatText::metaNoModel;
    }
    if (result.degraded) {
        return ChatText::metaModelDown;
    }
    return ChatText::metaRules;
}

// The table is static and built once; the search is linear over its six pairs, and an unknown key
// such as "memo" comes back unchanged.
QString chatFieldName(const QString& key) {
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("account_id"), ChatText::fieldAccount},
        {QStringLiteral("to_account_id"), ChatText::fieldToAccount},
        {QStringLiteral("category_id"), ChatText::fieldCategory},
        {QStringLiteral("amount_minor"), ChatText::fieldAmount},
        {QStringLiteral("occurred_at"), ChatText::fieldTime},
        {QStringLiteral("refund_of_id"), ChatText::fieldRefundOf},
    };
    for (const auto& [field, label] : labels) {
        if (field == key) {
            return label;
        }
    }
    return key;
}

// For a count metric the value is a plain number, e.g. 3 gives "3" and the count suffix. Otherwise
// fmtMoney is tried, and on ArgumentError 1250 with code "XYZ" shows as "1250 XYZ".
QString queryValueText(const QueryResult& result, const QueryRow& row) {
    if (result.query.metric == Metric::count) {
        return QString::number(row.valueMinor) + ChatText::countSuffix;
    }
    try {
        return fmtMoney(row.valueMinor, row.currency);
    } catch (const ArgumentError&) {
        return QString::number(row.valueMinor) + QLatin1Char(' ') + row.currency;
    }
}

QString queryReplyLabel(const QueryResult& result) {
    if (result.rows.isEmpty()) {
        return ChatText::labelNoRows;
    }
    const QueryRow& first = result.rows.first();
    // With three rows the label is the first row's label and value, then the "more" text, "3" and
    // the items text; one row gets no suffix.
    QString label = first.label + QLatin1Char(' ') + queryValueText(result, first);
    if (result.rows.size() >= 2) {
        label += ChatText::labelMore + QString::number(result.rows.size()) + ChatText::labelItems;
    }
    return label;
}

// Precedence is error, then query, then drafts, then not understood; each branch returns its own
// plan.
ReplyPlan planSendReply(const SayResult& answer) {
    ReplyPlan plan;
    if (answer.error) {
        plan.fixed = *answer.error;
        return plan;
    }
    if (answer.query) {
        plan.event = PersonaEvent::queryAnswered;
        plan.n = static_cast<int>(answer.query->rows.size());
        plan.label = queryReplyLabel(*answer.query);
        return plan;
    }
    if (!answer.drafts.isEmpty()) {
        // Missing keys are gathered over all drafts in order of first appearance, without repeats:
        // account_id and amount_minor in one draft plus account_id in another give two labels.
        QStringList keys;
        for (const Draft& draft : answer.drafts) {
            for (const QString& key : draft.missingFields) {
                if (!keys.contains(key)) {
                    keys.append(key);
                }
            }
        }
        plan.n = static_cast<int>(answer.drafts.size());
        if (keys.isEmpty()) {
            plan.event = PersonaEvent::draftsProposed;
        } else {
            plan.event = PersonaEvent::missingFields;
            QStringList labels;
            for (const QString& key : std::as_const(keys)) {
                labels.append(chatFieldName(key));
            }
            plan.label = labels.join(ChatText::fieldSeparator);
        }
        // The prefix is only set when the interpreter was degraded for a reason other than a
        // missing model, the same split chatMetaLine makes; query replies never get it.
        plan.modelUnavailablePrefix = answer.result.degraded && !notesSayNoModel(answer.result);
        return plan;
    }
    plan.event = PersonaEvent::notUnderstood;
    return plan;
}

// The plan is taken by value and the replier through a shared pointer so both stay valid across
// the co_await.
QCoro::Task<QString> wordReply(std::shared_ptr<const PersonaReplier> replier, ReplyPlan plan) {
    if (plan.fixed) {
        co_return *plan.fixed;
    }
    QString reply = co_await replier->reply(plan.event, plan.n, plan.label);
    if (plan.modelUnavailablePrefix) {
        reply = replier->template_(PersonaEvent::modelUnavailable) + QLatin1Char(' ') + reply;
    }
    co_return reply;
}

std::optional<ChatMessage> sendResultMessage(const SayResult& answer, const QString& meta) {
    if (answer.query) {
        return ChatMessage::query(*answer.query, meta);
    }
    if (!answer.drafts.isEmpty()) {
        // The card refers to the group by the first draft's group id; an error or an unrecognised
        // sentence gives no card.
        return ChatMessage::draft(answer.drafts.first().groupId, meta);
    }
    return std::nullopt;
}

} // namespace tavrin
