#pragma once

#include "common/json.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tavrin {

// The version of this build; the More page shows the same value.
inline const QString kBuiltinVersion = QStringLiteral("0.5.1");

// Keys of the release manifest.
namespace manifest_key {
inline constexpr char version[] = "version";
inline constexpr char notes[] = "notes";
inline constexpr char androidArm64Url[] = "android_arm64_url";
inline constexpr char windowsUrl[] = "windows_url";
inline constexpr char linuxUrl[] = "linux_url";
inline constexpr char page[] = "page";
// Checked to be texts when present, not kept.
inline constexpr char androidArm32Url[] = "android_arm32_url";
inline constexpr char webUrl[] = "web_url";
} // namespace manifest_key

// The address of a link from outside when it may be handed to the browser: an absolute http or https address
// with a host. Anything else (file:, javascript:, custom schemes, relative or malformed text) gives none.
std::optional<QUrl> webLink(const QString& text);

// One release as the manifest describes it.
struct ReleaseInfo {
    QString version;
    QString notes; // empty when the manifest has none
    std::optional<QString> androidArm64Url;
    std::optional<QString> windowsUrl; // the download link used on the desktop
    std::optional<QString> linuxUrl;
    QString page; // the release page

    // Reads a manifest object. TypeError when it is not an object, when "version" is missing or not a text, or
    // when another key of the manifest is present (and not null) with a value that is not a text. A download
    // link that is not an http or https address is left out, and such a page is replaced by defaultPage, so
    // that no other kind of address can ever reach the browser.
    static ReleaseInfo fromJson(const Json& manifest, const QString& defaultPage);

    // True when the version is above the built-in one.
    bool isNewer() const;

    bool operator==(const ReleaseInfo&) const = default;
};

// The given version compared with kBuiltinVersion: 1 when higher, -1 when lower, 0 when equal. Only the first
// three dot-separated parts count, each read as the digits at its start (0 without any); one leading lower-case
// "v" is ignored.
int compareVersions(const QString& version);
// The same comparison between any two version texts.
int compareVersions(const QString& version, const QString& other);

} // namespace tavrin
