#include "persona/persona_replier.h"

#include "common/async.h"
#include "common/json.h"
#include "common/regex.h"
#include "common/text.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

TAVRIN_PATTERN(spaceRun, u"\\s+")

// Runs one model call to its end, however long the provider takes: its reply text, none on any failure. Arguments
// are taken by value: the call may outlive the reply that started it.
QCoro::Task<std::optional<QString>> askModel(std::shared_ptr<ChatProvider> provider, QString system, QString user,
                                             std::chrono::milliseconds limit) {
    try {
        ChatResult result = co_await provider->complete(std::move(system), std::move(user), limit, false);
        co_return std::move(result.content);
    } catch (...) {
        // Time-out, endpoint error or anything else: the template stands in. Nothing else is touched here.
    }
    co_return std::nullopt;
}

} // namespace

QString assemblePrompt(const PersonaPack& pack) {
    return trimmed(kPersonaPromptRole) + u"\n\n"_s + kPersonaPromptStyleHeading.toString() + trimmed(pack.style()) +
           u"\n\n"_s + trimmed(kPersonaPromptRules);
}

QString personaEventPrompt(PersonaEvent event, int n, const QString& label) {
    Json data = Json::object();
    data["n"] = n;
    data["label"] = toStd(label);
    return kPersonaUserEventLabel.toString() + personaEventName(event) + kPersonaUserDataLabel.toString() +
           dumpJson(data) + kPersonaUserRequest.toString();
}

PersonaReplier::PersonaReplier(PersonaPack pack, std::shared_ptr<ChatProvider> provider,
                               std::chrono::milliseconds timeout)
    : m_pack(std::move(pack)), m_provider(std::move(provider)), m_timeout(timeout) {}

QString PersonaReplier::template_(PersonaEvent event, int n, const QString& label) const {
    QString text =
        m_pack.templateFor(event).value_or(m_pack.templateFor(PersonaEvent::notUnderstood).value_or(QString()));
    text.replace(u"{n}"_s, QString::number(n));
    text.replace(u"{label}"_s, label);
    return text;
}

QCoro::Task<QString> PersonaReplier::reply(PersonaEvent event, int n, QString label) const {
    // Everything the reply needs is copied before the first suspension: the replier may be replaced meanwhile.
    const QString fallback = template_(event, n, label);
    if (!m_provider) {
        co_return fallback;
    }
    const std::chrono::milliseconds limit = m_timeout;
    // The call runs on after the deadline; its late answer is dropped.
    auto call = askModel(m_provider, assemblePrompt(m_pack), personaEventPrompt(event, n, label), limit);
    auto racing = withDeadline(std::move(call), limit);
    const std::optional<std::optional<QString>> settled = co_await racing;
    const std::optional<QString> content = settled ? *settled : std::nullopt;
    if (!content) {
        co_return fallback;
    }
    QString folded = trimmed(*content);
    folded.replace(spaceRun(), u" "_s);
    if (folded.isEmpty() || folded.size() > kPersonaReplyMaxLength) {
        co_return fallback;
    }
    co_return folded;
}

} // namespace tavrin
