#pragma once

#include "common/async.h"
#include "tavrin/update/release_info.h"

#include <QString>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace tavrin {

// Where releases are announced. One place for both addresses; tests point serverUrl at 127.0.0.1.
inline const QString kDefaultReleaseServer = QStringLiteral("https://tavrin.app");
inline const QString kDefaultReleasePage = QStringLiteral("https://tavrin.app/download");
// The manifest below the release server, and its cache-busting query key (whole hours since the epoch).
inline const QString kManifestPath = QStringLiteral("/download/version.json");
inline const QString kManifestHourKey = QStringLiteral("t");
inline constexpr std::chrono::seconds kManifestLimit{10};
// The automatic check runs at most once in this long.
inline constexpr qint64 kUpdateCheckIntervalMs = 86400000;

struct UpdateConfig {
    QString serverUrl = kDefaultReleaseServer;
    // Used when the manifest names no release page (or names one that is not a web address).
    QString defaultPage = kDefaultReleasePage;
    std::chrono::milliseconds limit = kManifestLimit;
};

// Fetches and reads the release manifest. Every failure (network, time limit, a status other than 200, a body
// that is not a manifest) gives none. nowMs only feeds the cache-busting query.
QCoro::Task<std::optional<ReleaseInfo>> fetchRelease(UpdateConfig config, qint64 nowMs);

// The two preferences the update check keeps: update_last_check and update_skipped.
class UpdatePreferences {
public:
    virtual ~UpdatePreferences() = default;
    // Milliseconds since the epoch of the last check; 0 when none was made.
    virtual qint64 lastCheckMs() const = 0;
    virtual void setLastCheckMs(qint64 ms) = 0;
    // The version the user chose to skip; empty when none.
    virtual QString skippedVersion() const = 0;
    virtual void setSkippedVersion(const QString& version) = 0;
};

// The two keys in the preferences file (INI) at a path, beside the settings.
class IniUpdatePreferences : public UpdatePreferences {
public:
    explicit IniUpdatePreferences(QString preferencesPath);
    qint64 lastCheckMs() const override;
    void setLastCheckMs(qint64 ms) override;
    QString skippedVersion() const override;
    void setSkippedVersion(const QString& version) override;

private:
    QString m_path;
};

// The update check of the application state: holds the pending release and decides when to fetch.
class UpdateChecker {
public:
    using Clock = std::function<qint64()>; // milliseconds since the epoch
    using Announce = std::function<void()>;

    UpdateChecker(UpdatePreferences& preferences, UpdateConfig config = {}, Announce announce = {}, Clock clock = {});

    // The newer release found by the last check and not skipped; none otherwise.
    const std::optional<ReleaseInfo>& release() const noexcept { return m_release; }
    const UpdateConfig& config() const noexcept { return m_config; }
    // Where later checks look; a check under way keeps the configuration it started with.
    void setConfig(UpdateConfig config) { m_config = std::move(config); }

    // Unless forced, returns the pending release without fetching when the last check lies less than 24 hours
    // back. Otherwise fetches, stores the time of the check (also when nothing came back), and makes a newer
    // release pending, unless the check was automatic and the user skipped that version. Announces a change
    // whenever it fetched, except for a skipped version. Never throws for a failed fetch.
    QCoro::Task<std::optional<ReleaseInfo>> checkUpdate(bool force = false);

    // Remembers the version as skipped and clears the pending release.
    QCoro::Task<void> skipUpdate(QString version);

private:
    // A copy to hand out of a coroutine: co_return moves from an lvalue it is given.
    std::optional<ReleaseInfo> pendingCopy() const;

    UpdatePreferences& m_preferences;
    UpdateConfig m_config;
    Announce m_announce;
    Clock m_clock;
    std::optional<ReleaseInfo> m_release;
    // Ends a check under way when the checker goes (last member: it ends first).
    Lifetime m_lifetime;
};

// Hands a link from the release manifest to the system's browser, only when it is an http or https address.
// False when the link was refused or the system could not open it.
bool openReleaseLink(const QString& link);

} // namespace tavrin
