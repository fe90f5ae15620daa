/*
 * Turns a release manifest into a ReleaseInfo and compares version texts. fromJson requires an
 * object with a text version. It reads every other key through optionalText, so a non-text value
 * throws, and passes each link through webLink, so only absolute http or https addresses with a
 * host survive. Version comparison splits off up to three dot-separated parts and reads each with
 * leadingNumber.
 */
#include "tavrin/update/release_info.h"

#include "common/errors.h"

#include <QList>
#include <QStringView>

#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The text under key, none when absent or null; TypeError for a value of another kind.
std::optional<QString> optionalText(const Json& manifest, const char* key) {
    const auto it = manifest.find(key);
    if (it == manifest.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw TypeError(u"manifest key "_s + QLatin1String(key) + u" is not a text"_s);
    }
    return fromStd(it->get<std::string>());
}

std::optional<QString> linkOrNone(const std::optional<QString>& text) {
    if (text && webLink(*text)) {
        return text;
    }
    return std::nullopt;
}

// The whole number made of the digits at the start of part; 0 without any. Saturates instead of overflowing.
qint64 leadingNumber(QStringView part) {
    qint64 value = 0;
    for (const QChar c : part) {
        if (c < u'0' || c > u'9') {
            break;
        }
        const int digit = c.unicode() - u'0';
        // The bound is checked before multiplying; once value·10 + digit would pass the qint64
        // maximum, the maximum is returned, so a 30-digit part compares as the largest possible.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) {
            return std::numeric_limits<qint64>::max();
        }
        value = value * 10 + digit;
    }
    return value;
}

std::array<qint64, 3> versionParts(QString version) {
    // Only one lower-case "v" is stripped: "v1.2" reads as {1, 2, 0}, while "V1.2" reads as {0, 2,
    // 0}.
    if (version.startsWith(u'v')) {
        version.remove(0, 1);
    }
    const QList<QStringView> parts = QStringView(version).split(u'.');
    std::array<qint64, 3> numbers{0, 0, 0};
    for (qsizetype i = 0; i < 3 && i < parts.size(); ++i) {
        numbers[size_t(i)] = leadingNumber(parts[i]);
    }
    return numbers;
}

} // namespace

std::optional<QUrl> webLink(const QString& text) {
    // StrictMode makes QUrl reject malformed text instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme();
    if (scheme != u"http"_s && scheme != u"https"_s) {
        return std::nullopt;
    }
    return url;
}

ReleaseInfo ReleaseInfo::fromJson(const Json& manifest, const QString& defaultPage) {
    if (!manifest.is_object()) {
        throw TypeError(u"the release manifest is not a JSON object"_s);
    }
    ReleaseInfo info;
    const auto version = manifest.find(manifest_key::version);
    if (version == manifest.end() || !version->is_string()) {
        throw TypeError(u"manifest key version is missing or not a text"_s);
    }
    info.version = fromStd(version->get<std::string>());
    info.notes = optionalText(manifest, manifest_key::notes).value_or(QString());
    info.androidArm64Url = linkOrNone(optionalText(manifest, manifest_key::androidArm64Url));
    info.windowsUrl = linkOrNone(optionalText(manifest, manifest_key::windowsUrl));
    info.linuxUrl = linkOrNone(optionalText(manifest, manifest_key::linuxUrl));
    // An unusable or missing page falls back to defaultPage, so page is always set from one or the
    // other.
    info.page = linkOrNone(optionalText(manifest, manifest_key::page)).value_or(defaultPage);
    // These two keys are read only so that a non-text value throws; their results are discarded.
    optionalText(manifest, manifest_key::androidArm32Url);
    optionalText(manifest, manifest_key::webUrl);
    return info;
}

bool ReleaseInfo::isNewer() const {
    return compareVersions(version) > 0;
}

int compareVersions(const QString& version) {
    return compareVersions(version, kBuiltinVersion);
}

int compareVersions(const QString& version, const QString& other) {
    const auto a = versionParts(version);
    const auto b = versionParts(other);
    for (size_t i = 0; i < 3; ++i) {
        // The first differing part decides: "1.10.0" against "1.9.9" gives 1, since 10 > 9.
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : -1;
        }
    }
    return 0;
}

} // namespace tavrin
