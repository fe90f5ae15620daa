#pragma once

#include "common/async.h"
#include "common/errors.h"
#include "common/json.h"
#include "tavrin/secret_store.h"
#include "tavrin/settings.h"

#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavrin {

// Keys of the preferences store.
namespace PrefKey {
inline const QString baseUrl = QStringLiteral("llm_base_url");
inline const QString model = QStringLiteral("llm_model");
inline const QString visionModel = QStringLiteral("llm_vision_model");
inline const QString transcribeModel = QStringLiteral("transcribe_model");
inline const QString providerType = QStringLiteral("provider_type");
inline const QString personaId = QStringLiteral("persona_id");
inline const QString customPersona = QStringLiteral("custom_persona");
inline const QString assistantName = QStringLiteral("assistant_name");
inline const QString themeId = QStringLiteral("theme_id");
inline const QString automationMode = QStringLiteral("automation_mode");
inline const QString notificationsWanted = QStringLiteral("notifications_wanted");
inline const QString userTemplates = QStringLiteral("user_templates");
inline const QString syncUrl = QStringLiteral("sync_url");
inline const QString localOnly = QStringLiteral("local_only");
inline const QString redact = QStringLiteral("redact");
// Written by the update check: the time of the last check (milliseconds since the epoch) and a skipped version.
inline const QString updateLastCheck = QStringLiteral("update_last_check");
inline const QString updateSkipped = QStringLiteral("update_skipped");
// Written by the conversation page.
inline const QString chatHistory = QStringLiteral("chat_history_v1");
} // namespace PrefKey

// Keys of the secure credential store.
namespace SecretKey {
inline const QString apiKey = QStringLiteral("llm_api_key");
inline const QString syncToken = QStringLiteral("sync_token");
inline const QString backupPassphrase = QStringLiteral("backup_passphrase");
} // namespace SecretKey

// The preferences file cannot be read or written.
class PreferencesError : public Error {
public:
    using Error::Error;
    QString kindName() const override { return QStringLiteral("PreferencesException"); }
};

// The file name of the preferences, in the application's config folder.
inline const QString kPreferencesFileName = QStringLiteral("tavrin.ini");

// The default place of the preferences file: the application's config folder (created when missing).
QString defaultPreferencesPath();

// Stored JSON that does not read gives the empty list / none, never an error.
QList<Json> jsonList(const std::optional<QString>& text);
std::optional<Json> jsonMap(const std::optional<QString>& text);

// Loads the settings from, and saves them to, the preferences file (INI) and the secure store.
//
// Secrets that could not be read at start are remembered: a later save leaves them in the secure store as they
// are, until the user gives a new (non-empty) value, so an unreachable credential store at start never costs the
// user a stored key. A secret that cannot be written fails the save.
class PlatformSettingsStore {
public:
    PlatformSettingsStore(QString preferencesPath, SecretStore& secrets);

    const QString& preferencesPath() const noexcept { return m_preferencesPath; }
    SecretStore& secrets() noexcept { return m_secrets; }

    // Reads both stores once. A secret that fails to read is none, and so are those after it; the failure is
    // not reported. PreferencesError when the preferences file exists but cannot be read.
    QCoro::Task<Settings> load();

    // Writes every field: the preferences first, then the secrets in the order apiKey, syncToken,
    // backupPassphrase (an absent or empty one is deleted). The first failing secret stops the save with its
    // SecretStoreError, leaving the secrets after it as they were; PreferencesError when the preferences file
    // cannot be written.
    QCoro::Task<void> save(Settings settings);

    // The secret keys whose reading failed at the last load and that no save has written since.
    const QSet<QString>& unreadSecrets() const noexcept { return m_unreadSecrets; }

private:
    QString m_preferencesPath;
    SecretStore& m_secrets;
    QSet<QString> m_unreadSecrets;
    // Ends a load or save under way when the store goes (last member: it ends first).
    Lifetime m_lifetime;
};

} // namespace tavrin
