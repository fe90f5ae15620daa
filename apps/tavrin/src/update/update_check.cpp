/*
 * Fetches the release manifest and decides whether to announce it. fetchRelease makes one GET to
 * the manifest endpoint and turns any failure into no release. UpdateChecker throttles these
 * fetches by the last check time kept in the preferences and filters out a skipped version. It
 * also holds the pending release and calls the announce callback whenever that release is set or
 * cleared. IniUpdatePreferences keeps the last check time and the skipped version in an INI file,
 * opening it afresh on each call.
 */
#include "tavrin/update/update_check.h"

#include "common/json.h"
#include "providers/http_exchange.h"
#include "tavrin/settings_store.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QUrlQuery>

#include <utility>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

constexpr qint64 kMsPerHour = 3600000;
constexpr int kStatusOk = 200;

qint64 systemNowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

QCoro::Task<std::optional<ReleaseInfo>> fetchRelease(UpdateConfig config, qint64 nowMs) {
    try {
        // One client for this check; it goes away with the check, whatever happens.
        QNetworkAccessManager client;
        QUrl url = endpointUrl(config.serverUrl, kManifestPath);
        QUrlQuery query;
        // The query carries the hour number (nowMs 7,200,000 gives 2), so the request address
        // changes at most once an hour.
        query.addQueryItem(kManifestHourKey, QString::number(nowMs / kMsPerHour));
        url.setQuery(query);
        const HttpLimits limits{config.limit, std::nullopt,
                                std::chrono::duration_cast<std::chrono::seconds>(config.limit).count()};
        auto exchanging = exchange(client, makeRequest(url, false), QByteArrayLiteral("GET"), {}, nullptr, limits);
        const HttpAnswer answer = co_await exchanging;
        // Any status other than 200 means no release, and the body is not parsed.
        if (answer.status != kStatusOk) {
            co_return std::nullopt;
        }
        co_return ReleaseInfo::fromJson(parseJson(answer.body), config.defaultPage);
    } catch (...) {
        // No release: the check is silent about why.
    }
    co_return std::nullopt;
}

IniUpdatePreferences::IniUpdatePreferences(QString preferencesPath) : m_path(std::move(preferencesPath)) {}

qint64 IniUpdatePreferences::lastCheckMs() const {
    const QSettings prefs(m_path, QSettings::IniFormat);
    bool ok = false;
    const qint64 value = prefs.value(PrefKey::updateLastCheck).toLongLong(&ok);
    // A missing or non-numeric value reads as 0, the same as never having checked.
    return ok ? value : 0;
}

void IniUpdatePreferences::setLastCheckMs(qint64 ms) {
    QSettings prefs(m_path, QSettings::IniFormat);
    prefs.setValue(PrefKey::updateLastCheck, ms);
}

QString IniUpdatePreferences::skippedVersion() const {
    const QSettings prefs(m_path, QSettings::IniFormat);
    return prefs.value(PrefKey::updateSkipped).toString();
}

void IniUpdatePreferences::setSkippedVersion(const QString& version) {
    QSettings prefs(m_path, QSettings::IniFormat);
    prefs.setValue(PrefKey::updateSkipped, version);
}

UpdateChecker::UpdateChecker(UpdatePreferences& preferences, UpdateConfig config, Announce announce, Clock clock)
    : m_preferences(preferences), m_config(std::move(config)), m_announce(std::move(announce)),
      m_clock(clock ? std::move(clock) : Clock(&systemNowMs)) {}

QCoro::Task<std::optional<ReleaseInfo>> UpdateChecker::checkUpdate(bool force) {
    const LifetimeGuard alive(m_lifetime);
    const qint64 lastCheck = m_preferences.lastCheckMs();
    const qint64 now = m_clock();
    // An unforced check within the interval makes no request and returns the release already held,
    // or none.
    if (!force && now - lastCheck < kUpdateCheckIntervalMs) {
        co_return pendingCopy();
    }
    auto fetching = fetchRelease(m_config, now);
    std::optional<ReleaseInfo> found = co_await alive(std::move(fetching));
    // The time stamp is taken after the fetch and written whether the fetch found a release or
    // failed, so a failing server is still asked at most once per interval.
    m_preferences.setLastCheckMs(m_clock());
    if (found && found->isNewer()) {
        // A skipped version is filtered out only on unforced checks, and the held release and the
        // listeners are left untouched; a forced check offers it again.
        if (!force && m_preferences.skippedVersion() == found->version) {
            co_return std::nullopt;
        }
        m_release = std::move(found);
        if (m_announce) {
            m_announce();
        }
        co_return pendingCopy();
    }
    // When no newer release is found, the held one is cleared and the callback still announces, so
    // listeners see the offer disappear.
    m_release.reset();
    if (m_announce) {
        m_announce();
    }
    co_return std::nullopt;
}

std::optional<ReleaseInfo> UpdateChecker::pendingCopy() const {
    return m_release;
}

QCoro::Task<void> UpdateChecker::skipUpdate(QString version) {
    m_preferences.setSkippedVersion(version);
    // Clearing the release and announcing hides the offer at once; later unforced checks that find
    // the same version return none.
    m_release.reset();
    if (m_announce) {
        m_announce();
    }
    co_return;
}

bool openReleaseLink(const QString& link) {
    // The link is validated again here, so only an http or https address reaches QDesktopServices;
    // anything else returns false without opening.
    const std::optional<QUrl> url = webLink(link);
    if (!url) {
        return false;
    }
    return QDesktopServices::openUrl(*url);
}

} // namespace tavrin
