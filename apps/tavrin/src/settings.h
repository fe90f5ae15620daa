#pragma once

#include "common/json.h"
#include "providers/chat_provider.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavrin {

// How payment notifications become records: wait in the inbox, commit the sure ones, or commit every complete one.
enum class AutomationMode { confirm, smart, silent };

// "confirm", "smart", "silent": the stored form.
QString automationModeName(AutomationMode mode);
// "AutomationMode.confirm", ...
QString toString(AutomationMode mode);
// The mode whose name equals the text exactly; none for any other text.
std::optional<AutomationMode> automationModeFromName(const QString& name);

// Defaults of the settings that always have a value.
inline const QString kDefaultPersonaId = QStringLiteral("minimalist");
inline const QString kDefaultProviderType = QStringLiteral("openai");
inline const QString kDefaultThemeId = QStringLiteral("glass");
// The provider type that selects Anthropic's Messages API; every other text means an OpenAI-compatible endpoint.
inline const QString kAnthropicProviderType = QStringLiteral("anthropic");

// The routing service whose endpoints get reasoning switched off, and the body field that does it.
inline const QString kOpenRouterHost = QStringLiteral("openrouter.ai");
inline constexpr char kReasoningField[] = "reasoning";
inline constexpr char kReasoningEnabled[] = "enabled";

// The fields Settings::copyWith may replace; an absent member keeps the old field. Members are in the order of
// their names, so designated initializers read alphabetically: copyWith({.model = ..., .personaId = ...}).
struct SettingsChanges {
    std::optional<QString> apiKey = std::nullopt;
    std::optional<QString> assistantName = std::nullopt;
    std::optional<AutomationMode> automationMode = std::nullopt;
    std::optional<QString> backupPassphrase = std::nullopt;
    std::optional<QString> baseUrl = std::nullopt;
    std::optional<Json> customPersona = std::nullopt;
    std::optional<bool> localOnly = std::nullopt;
    std::optional<QString> model = std::nullopt;
    std::optional<bool> notificationsWanted = std::nullopt;
    std::optional<QString> personaId = std::nullopt;
    std::optional<QString> providerType = std::nullopt;
    std::optional<bool> redact = std::nullopt;
    std::optional<QString> syncToken = std::nullopt;
    std::optional<QString> syncUrl = std::nullopt;
    std::optional<QString> themeId = std::nullopt;
    std::optional<QString> transcribeModel = std::nullopt;
    std::optional<QList<Json>> userTemplates = std::nullopt;
    std::optional<QString> visionModel = std::nullopt;
};

// Every choice the user has made. A plain value, replaced whole: screens build a new one with copyWith.
struct Settings {
    std::optional<QString> baseUrl;
    std::optional<QString> model;
    std::optional<QString> apiKey; // secret
    QString personaId = kDefaultPersonaId;
    AutomationMode automationMode = AutomationMode::confirm;
    bool notificationsWanted = false;
    std::optional<QString> visionModel;
    std::optional<QString> syncUrl;
    std::optional<QString> syncToken;        // secret
    std::optional<QString> backupPassphrase; // secret
    QList<Json> userTemplates;               // JSON objects
    std::optional<Json> customPersona;       // a JSON object
    QString providerType = kDefaultProviderType;
    bool localOnly = false;
    bool redact = true;
    std::optional<QString> assistantName;
    QString themeId = kDefaultThemeId;
    std::optional<QString> transcribeModel;

    // A new value with every given member of changes in place of its field. A field cannot be set back to none
    // this way; an empty text counts as unset wherever the settings are read.
    Settings copyWith(const SettingsChanges& changes) const;

    // The model endpoint, or none when no usable endpoint is configured (no base URL or model, or a public
    // endpoint while only local ones are allowed).
    std::optional<ProviderConfig> providerConfig() const;

    // True when both the sync address and its token are non-empty.
    bool syncConfigured() const;

    bool operator==(const Settings&) const = default;
};

// The value every field's default makes; the application starts with it before anything is loaded.
const Settings& defaultSettings();

} // namespace tavrin
