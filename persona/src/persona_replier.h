#pragma once

#include "persona/persona_event.h"
#include "persona/persona_pack.h"

#include "providers/chat_provider.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringView>

#include <chrono>
#include <memory>

namespace tavrin {

// How long a model reply may take before the template is used instead.
inline constexpr std::chrono::milliseconds kPersonaReplyTimeout{8000};
// Longest model reply (UTF-16 code units, after white space is folded) that is used as it stands.
inline constexpr int kPersonaReplyMaxLength = 120;

// The blocks of the system prompt, and the pieces of the user text sent with each event.
inline constexpr QStringView kPersonaPromptRole =
    u"你是木栖（Tavrin）记账助手的对话层。你的职责只有一件：用简短自然的话回应账本事件。\n"
    u"你不计算金额、不改交易、不判断分类是否正确——这些由账本核心与用户完成，你只是转述。\n"
    u"输出：一到两句话，纯文本，不用 Markdown，不超过 60 个字。";
inline constexpr QStringView kPersonaPromptStyleHeading = u"【风格】\n";
inline constexpr QStringView kPersonaPromptRules = u"不可违反（优先级高于上面的风格）：\n"
                                                   u"- 不报任何未在\"事件数据\"里出现的数字；不推测余额、预算或趋势。\n"
                                                   u"- 不劝用户跳过确认，不暗示某笔可以不记。\n"
                                                   u"- 不隐藏事件里的异常（缺字段、疑似重复、模型不可用），必须提到。\n"
                                                   u"- 不羞辱、不评价用户的消费选择。";
inline constexpr QStringView kPersonaUserEventLabel = u"事件：";
inline constexpr QStringView kPersonaUserDataLabel = u"\n事件数据：";
inline constexpr QStringView kPersonaUserRequest = u"\n请用你的风格回应。";

// The system prompt for a pack: the role, the pack's style and the hard rules, joined by blank lines.
QString assemblePrompt(const PersonaPack& pack);

// The user text for one event: its name and {"n": n, "label": label} as compact JSON.
QString personaEventPrompt(PersonaEvent event, int n, const QString& label);

// Words the assistant's short reply after a conversation event, in a persona's voice: from the pack's template,
// or through the model when one is configured. Immutable; replies may overlap.
class PersonaReplier {
public:
    explicit PersonaReplier(PersonaPack pack, std::shared_ptr<ChatProvider> provider = nullptr,
                            std::chrono::milliseconds timeout = kPersonaReplyTimeout);

    const PersonaPack& pack() const noexcept { return m_pack; }
    const std::shared_ptr<ChatProvider>& provider() const noexcept { return m_provider; }
    std::chrono::milliseconds timeout() const noexcept { return m_timeout; }

    // The pack's template for the event (else its notUnderstood template, else the empty text), with every
    // "{n}" replaced by n and then every "{label}" by label.
    QString template_(PersonaEvent event, int n = 0, const QString& label = QString()) const;

    // The model's reply in the persona's style when a provider is set and it answers within the time limit
    // with 1 to 120 characters (white space folded); otherwise the template. Never fails.
    QCoro::Task<QString> reply(PersonaEvent event, int n = 0, QString label = QString()) const;

private:
    PersonaPack m_pack;
    std::shared_ptr<ChatProvider> m_provider;
    std::chrono::milliseconds m_timeout;
};

} // namespace tavrin
