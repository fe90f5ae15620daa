/*
 * Value logic for the settings: AutomationMode names in both directions, and copyWith, which
 * applies a SettingsChanges field by field. providerConfig builds a ProviderConfig only when the
 * base URL and model are non-empty, and, in local-only mode, only when the endpoint is local.
 * syncConfigured needs both sync fields. defaultSettings hands out one shared default-constructed
 * instance.
 */
#include "tavrin/settings.h"

#include "providers/provider_tools.h"

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

bool nonEmpty(const std::optional<QString>& text) {
    return text.has_value() && !text->isEmpty();
}

template <typename T> void replaceIfGiven(T& field, const std::optional<T>& given) {
    if (given) {
        field = *given;
    }
}

// An optional field takes a given value; an absent one keeps the old value.
template <typename T> void replaceIfGiven(std::optional<T>& field, const std::optional<T>& given) {
    // Chosen for optional fields: given is std::optional<T> of the same inner type, so the first
    // overload cannot deduce. An absent change leaves the field as it was; only a given value is
    // written.
    if (given) {
        field = *given;
    }
}

} // namespace

QString automationModeName(AutomationMode mode) {
    switch (mode) {
    case AutomationMode::confirm:
        return u"confirm"_s;
    case AutomationMode::smart:
        return u"smart"_s;
    case AutomationMode::silent:
        return u"silent"_s;
    }
    // Reached only for a value outside the three enumerators, which then names itself as confirm.
    return u"confirm"_s;
}

QString toString(AutomationMode mode) {
    // E.g. smart gives "AutomationMode.smart".
    return u"AutomationMode."_s + automationModeName(mode);
}

std::optional<AutomationMode> automationModeFromName(const QString& name) {
    for (AutomationMode mode : {AutomationMode::confirm, AutomationMode::smart, AutomationMode::silent}) {
        // The match is exact and case-sensitive; "Smart" or an unknown name yields none.
        if (automationModeName(mode) == name) {
            return mode;
        }
    }
    return std::nullopt;
}

Settings Settings::copyWith(const SettingsChanges& changes) const {
    // The copy keeps every field, so only the fields a change gives are overwritten below.
    Settings next = *this;
    replaceIfGiven(next.apiKey, changes.apiKey);
    replaceIfGiven(next.assistantName, changes.assistantName);
    replaceIfGiven(next.automationMode, changes.automationMode);
    replaceIfGiven(next.backupPassphrase, changes.backupPassphrase);
    replaceIfGiven(next.baseUrl, changes.baseUrl);
    replaceIfGiven(next.customPersona, changes.customPersona);
    replaceIfGiven(next.localOnly, changes.localOnly);
    replaceIfGiven(next.model, changes.model);
    replaceIfGiven(next.notificationsWanted, changes.notificationsWanted);
    replaceIfGiven(next.personaId, changes.personaId);
    replaceIfGiven(next.providerType, changes.providerType);
    replaceIfGiven(next.redact, changes.redact);
    replaceIfGiven(next.syncToken, changes.syncToken);
    replaceIfGiven(next.syncUrl, changes.syncUrl);
    replaceIfGiven(next.themeId, changes.themeId);
    replaceIfGiven(next.transcribeModel, changes.transcribeModel);
    replaceIfGiven(next.userTemplates, changes.userTemplates);
    replaceIfGiven(next.visionModel, changes.visionModel);
    return next;
}

std::optional<ProviderConfig> Settings::providerConfig() const {
    // An absent or empty base URL or model yields no configuration at all.
    if (!nonEmpty(baseUrl) || !nonEmpty(model)) {
        return std::nullopt;
    }
    Json extraBody = Json::object();
    // A substring test on the whole URL: the host may appear anywhere in it.
    if (baseUrl->contains(kOpenRouterHost)) {
        extraBody[kReasoningField] = Json{{kReasoningEnabled, false}};
    }
    // In local-only mode a remote endpoint gives no configuration at all; the remote endpoint is
    // not used.
    if (localOnly && !isLocalEndpoint(*baseUrl)) {
        return std::nullopt;
    }
    ProviderConfig config;
    // Any providerType other than kAnthropicProviderType is taken as OpenAI-compatible.
    config.type = providerType == kAnthropicProviderType ? ProviderType::anthropic : ProviderType::openaiCompat;
    config.baseUrl = *baseUrl;
    config.apiKey = apiKey;
    config.model = *model;
    config.temperature = kProviderTemperature;
    config.extraBody = std::move(extraBody);
    // An empty vision model becomes none, so it is not passed on as a blank name.
    config.visionModel = nonEmpty(visionModel) ? visionModel : std::nullopt;
    return config;
}

bool Settings::syncConfigured() const {
    return nonEmpty(syncUrl) && nonEmpty(syncToken);
}

const Settings& defaultSettings() {
    // Constructed once, on the first call, and the same object is returned to every caller
    // afterwards.
    static const Settings value;
    return value;
}

} // namespace tavrin
