#include "persona/persona_replier.h"

#include "common/json.h"
#include "common/regex.h"
#include "common/text.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace persona_detail {

// The meeting point of a model call and its deadline: whichever settles first decides, later ones are ignored.
// Shared by the reply and the call, so that a call that outlives its reply still has somewhere to report.
class ReplyRace : public QObject {
    Q_OBJECT
public:
    void settle(std::optional<QString> content) {
        if (m_settled) {
            return;
        }
        m_settled = true;
        m_content = std::move(content);
        emit settled();
    }
    bool isSettled() const noexcept { return m_settled; }
    const std::optional<QString>& content() const noexcept { return m_content; }

signals:
    void settled();

private:
    bool m_settled = false;
    std::optional<QString> m_content;
};

} // namespace persona_detail

namespace {

using persona_detail::ReplyRace;

const QRegularExpression& spaceRun() {
    static const QRegularExpression re = ecmaRegex(u"\\s+");
    return re;
}

// Runs one model call to its end, however long the provider takes, and reports its reply text (none on any
// failure). Arguments are taken by value: the call may outlive the reply that started it.
QCoro::Task<> askModel(std::shared_ptr<ChatProvider> provider, QString system, QString user,
                       std::chrono::milliseconds limit, std::shared_ptr<ReplyRace> race) {
    std::optional<QString> content;
    try {
        ChatResult result = co_await provider->complete(std::move(system), std::move(user), limit, false);
        content = std::move(result.content);
    } catch (...) {
        // Time-out, endpoint error or anything else: the template stands in.
    }
    race->settle(std::move(content));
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
    auto race = std::make_shared<ReplyRace>();
    {
        // Not awaited here: the call settles the race when it ends, the deadline below may settle it first.
        auto call = askModel(m_provider, assemblePrompt(m_pack), personaEventPrompt(event, n, label), limit, race);
    }
    if (!race->isSettled()) {
        QTimer::singleShot(limit, Qt::PreciseTimer, race.get(), [r = race.get()] { r->settle(std::nullopt); });
        co_await qCoro(race.get(), &ReplyRace::settled);
    }
    const std::optional<QString> content = race->content();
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

#include "persona_replier.moc"
