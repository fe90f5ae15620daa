/*
 * Reads and writes Settings across two places: plain preferences in an INI file through QSettings,
 * and three secrets through the SecretStore. load reads the secrets first, in the order of
 * secretSlots, then fills every other field from the file, using a default for each absent key.
 * save writes and flushes the file first, and only then writes or removes each secret. The
 * secretSlots table pairs each secret key with a pointer to its Settings member, so both
 * directions walk the same list. m_unreadSecrets is filled by load and emptied key by key by save,
 * and tells save which secrets to leave alone.
 */
#include "tavrin/settings_store.h"

#include "common/async.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Each load or save opens a fresh QSettings and throws as soon as it reports an error status. The
// unique_ptr keeps the object alive for the caller's scope.
std::unique_ptr<QSettings> openPreferences(const QString& path) {
    auto prefs = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (prefs->status() != QSettings::NoError) {
        throw PreferencesError(u"cannot read the preferences file "_s + path);
    }
    return prefs;
}

// The stored text exactly: none for an absent key, the empty text stays empty.
std::optional<QString> textOrNone(const QSettings& prefs, const QString& key) {
    if (!prefs.contains(key)) {
        return std::nullopt;
    }
    return prefs.value(key).toString();
}

// The stored text, none when absent or empty.
std::optional<QString> nonEmptyTextOrNone(const QSettings& prefs, const QString& key) {
    auto text = textOrNone(prefs, key);
    if (text && text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// Only an absent key gives the fallback. An empty stored text comes back as the empty text, so a
// personaId stored as "" loads as "".
QString textOr(const QSettings& prefs, const QString& key, const QString& fallback) {
    return textOrNone(prefs, key).value_or(fallback);
}

// Only the key's presence selects the fallback; the stored value goes through QVariant::toBool. So
// redact stored as false loads false even though its fallback is true.
bool boolOr(const QSettings& prefs, const QString& key, bool fallback) {
    return prefs.contains(key) ? prefs.value(key).toBool() : fallback;
}

// Absent, empty and unparsable text all become none. A damaged stored value then reads as the
// field's empty state instead of failing load.
std::optional<Json> parsed(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    try {
        return parseJson(*text);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// key refers to one of the SecretKey inline constants, which live for the whole program. field is
// a pointer to member, so one loop can read or write any of the three optional fields.
struct SecretSlot {
    const QString& key;
    std::optional<QString> Settings::*field;
};

// The order of this table is the order in which load reads and save writes. In load, a failing
// read unsets its slot and every later one.
const std::array<SecretSlot, 3>& secretSlots() {
    static const std::array<SecretSlot, 3> table{{
        {SecretKey::apiKey, &Settings::apiKey},
        {SecretKey::syncToken, &Settings::syncToken},
        {SecretKey::backupPassphrase, &Settings::backupPassphrase},
    }};
    return table;
}

} // namespace

// Throws instead of returning a path when the system has no writable config location or the folder
// cannot be created.
QString defaultPreferencesPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (folder.isEmpty()) {
        throw PreferencesError(u"no configuration folder on this system"_s);
    }
    if (!QDir().mkpath(folder)) {
        throw PreferencesError(u"cannot create the folder "_s + folder);
    }
    return QDir(folder).filePath(kPreferencesFileName);
}

// All or nothing: a single non-object element empties the whole result. For example, [{"a":1}, 2]
// gives an empty list, not a list of one.
QList<Json> jsonList(const std::optional<QString>& text) {
    const auto value = parsed(text);
    if (!value || !value->is_array()) {
        return {};
    }
    QList<Json> list;
    for (const Json& element : *value) {
        if (!element.is_object()) {
            return {};
        }
        list.append(element);
    }
    return list;
}

// A parsed array or scalar gives none; only an object is kept.
std::optional<Json> jsonMap(const std::optional<QString>& text) {
    auto value = parsed(text);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return value;
}

PlatformSettingsStore::PlatformSettingsStore(QString preferencesPath, SecretStore& secrets)
    : m_preferencesPath(std::move(preferencesPath)), m_secrets(secrets) {}

// The secrets are read first, each read awaited through alive, which ends the load if the store
// goes away meanwhile.
QCoro::Task<Settings> PlatformSettingsStore::load() {
    const LifetimeGuard alive(m_lifetime);
    const auto prefs = openPreferences(m_preferencesPath);

    Settings settings;
    // Cleared first, so the set records only the failures of this load.
    m_unreadSecrets.clear();
    bool failed = false;
    for (const SecretSlot& slot : secretSlots()) {
        if (!failed) {
            try {
                auto reading = m_secrets.read(slot.key);
                // On success, continue skips the unset-and-record steps below.
                settings.*slot.field = co_await alive(std::move(reading));
                continue;
            } catch (const SecretStoreError&) {
                failed = true; // this secret and those after it stay unset
            }
        }
        // Reached for the failing slot and every slot after it. For example, if the syncToken read
        // throws, apiKey keeps its value, while syncToken and backupPassphrase become none and
        // both are recorded as unread.
        settings.*slot.field = std::nullopt;
        m_unreadSecrets.insert(slot.key);
    }

    settings.baseUrl = textOrNone(*prefs, PrefKey::baseUrl);
    settings.model = textOrNone(*prefs, PrefKey::model);
    settings.visionModel = textOrNone(*prefs, PrefKey::visionModel);
    settings.syncUrl = textOrNone(*prefs, PrefKey::syncUrl);
    settings.personaId = textOr(*prefs, PrefKey::personaId, kDefaultPersonaId);
    settings.providerType = textOr(*prefs, PrefKey::providerType, kDefaultProviderType);
    settings.themeId = textOr(*prefs, PrefKey::themeId, kDefaultThemeId);
    // An absent key gives the empty text, which matches no mode name, so both an absent key and an
    // unknown stored name fall back to confirm.
    settings.automationMode =
        automationModeFromName(textOr(*prefs, PrefKey::automationMode, QString())).value_or(AutomationMode::confirm);
    settings.notificationsWanted = boolOr(*prefs, PrefKey::notificationsWanted, false);
    settings.localOnly = boolOr(*prefs, PrefKey::localOnly, false);
    settings.redact = boolOr(*prefs, PrefKey::redact, true);
    settings.userTemplates = jsonList(textOrNone(*prefs, PrefKey::userTemplates));
    settings.customPersona = jsonMap(textOrNone(*prefs, PrefKey::customPersona));
    // Unlike baseUrl and the others read with textOrNone, these two turn a stored empty text into
    // none. save writes none as the empty text, so none survives a round trip here.
    settings.assistantName = nonEmptyTextOrNone(*prefs, PrefKey::assistantName);
    settings.transcribeModel = nonEmptyTextOrNone(*prefs, PrefKey::transcribeModel);
    co_return settings;
}

// The preferences are written and checked inside their own block before any secret is touched. A
// preferences failure therefore throws with every secret left as it was.
QCoro::Task<void> PlatformSettingsStore::save(Settings settings) {
    const LifetimeGuard alive(m_lifetime);
    {
        const auto prefs = openPreferences(m_preferencesPath);
        prefs->setValue(PrefKey::baseUrl, settings.baseUrl.value_or(QString()));
        prefs->setValue(PrefKey::model, settings.model.value_or(QString()));
        prefs->setValue(PrefKey::personaId, settings.personaId);
        prefs->setValue(PrefKey::automationMode, automationModeName(settings.automationMode));
        prefs->setValue(PrefKey::notificationsWanted, settings.notificationsWanted);
        prefs->setValue(PrefKey::visionModel, settings.visionModel.value_or(QString()));
        prefs->setValue(PrefKey::syncUrl, settings.syncUrl.value_or(QString()));
        // userTemplates is always written as the text of a JSON array, even when the list is
        // empty, which jsonList reads back.
        Json templates = Json::array();
        for (const Json& map : settings.userTemplates) {
            templates.push_back(map);
        }
        prefs->setValue(PrefKey::userTemplates, dumpJson(templates));
        // None is written as the empty text, which parsed turns back into none on the next load.
        prefs->setValue(PrefKey::customPersona, settings.customPersona ? dumpJson(*settings.customPersona) : QString());
        prefs->setValue(PrefKey::providerType, settings.providerType);
        prefs->setValue(PrefKey::localOnly, settings.localOnly);
        prefs->setValue(PrefKey::redact, settings.redact);
        prefs->setValue(PrefKey::assistantName, settings.assistantName.value_or(QString()));
        prefs->setValue(PrefKey::themeId, settings.themeId);
        prefs->setValue(PrefKey::transcribeModel, settings.transcribeModel.value_or(QString()));
        // sync forces the write now, so the status check below sees a write failure before the
        // secrets are touched.
        prefs->sync();
        if (prefs->status() != QSettings::NoError) {
            throw PreferencesError(u"cannot write the preferences file "_s + m_preferencesPath);
        }
    }

    for (const SecretSlot& slot : secretSlots()) {
        const std::optional<QString>& value = settings.*slot.field;
        // An empty text counts the same as none: it deletes the stored secret.
        const bool given = value.has_value() && !value->isEmpty();
        // For example, if apiKey failed to read at load and is still none here, it is skipped and
        // the stored key survives. If the user has entered a new key, given is true and the key is
        // written.
        if (!given && m_unreadSecrets.contains(slot.key)) {
            continue; // never read, so "unset" here says nothing about what the user wants
        }
        auto storing = given ? m_secrets.write(slot.key, *value) : m_secrets.remove(slot.key);
        co_await alive(std::move(storing));
        // Reached only after the write or removal succeeded. A throw from the await leaves the key
        // in the set and ends the loop, so later secrets are not touched.
        m_unreadSecrets.remove(slot.key);
    }
}

} // namespace tavrin
