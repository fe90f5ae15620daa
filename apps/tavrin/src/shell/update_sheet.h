#pragma once

#include "tavrin/app_state.h"
#include "tavrin/update/release_info.h"
#include "tavrin/widgets/bottom_sheet.h"

#include <functional>

namespace tavrin {

namespace UpdateText {
inline const QString titlePrefix = QStringLiteral("新版本 ");
inline const QString skip = QStringLiteral("跳过这版");
inline const QString website = QStringLiteral("去官网");
inline const QString download = QStringLiteral("下载");
inline const QString downloadPage = QStringLiteral("打开下载页");
inline const QString browserFailed = QStringLiteral("打不开浏览器，链接已复制");
} // namespace UpdateText

// The sheet offering one release: its title, the trimmed notes (scrolling, at most kNotesMaxHeight high) and the
// buttons "updateSkip", "updateWebsite" and "updateDownload". Links go to the system's browser; when that fails the
// link is copied to the clipboard and a snack bar says so.
class UpdateSheet : public BottomSheet {
    Q_OBJECT
public:
    static constexpr int kNotesMaxHeight = 260;

    UpdateSheet(QWidget* parent, const ReleaseInfo& release, std::function<void()> skip);

    // How links are opened (openReleaseLink: web links only, in the system's browser); tests replace it. Returns
    // whether it worked.
    using UrlOpener = std::function<bool(const QString&)>;
    static void setUrlOpener(UrlOpener opener);
    // The sheet open in this run, none when none is (only one is ever open).
    static UpdateSheet* current();

private:
    void openLink(const QString& link);
};

// Shows the update sheet for the release unless one is already open (then that one stays, raised); the skip action
// is called when the user skips the version. Used by the shell (once per run) and the more page's forced check.
void showUpdateSheet(QWidget* from, const ReleaseInfo& release, std::function<void()> skip);
// showUpdateSheet with the skip action AppState::skipUpdate(version).
void offerUpdateSheet(QWidget* from, AppState& state, const ReleaseInfo& release);

} // namespace tavrin
