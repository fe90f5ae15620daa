/*
 * Shows one release in a bottom sheet and routes its links. The constructor adds the notes and
 * three buttons, and each link button sends its address through openLink. openLink calls the
 * replaceable opener and falls back to the clipboard and a snack bar. The opener and the open
 * sheet live in function-local statics shared by every sheet, so showUpdateSheet can refuse to
 * open a second sheet while one exists. offerUpdateSheet wraps showUpdateSheet with a skip action
 * that records the version in the state.
 */
#include "tavrin/shell/update_sheet.h"

#include "tavrin/update/update_check.h"

#include "common/text.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/snack_host.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/typo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

UpdateSheet::UrlOpener& opener() {
    // Starts as openReleaseLink and keeps whatever setUrlOpener stores for the rest of the run.
    static UpdateSheet::UrlOpener open = &openReleaseLink;
    return open;
}

QPointer<UpdateSheet>& openSheet() {
    // The QPointer becomes null once the sheet is deleted on close, which lets a later
    // showUpdateSheet open a new one.
    static QPointer<UpdateSheet> sheet;
    return sheet;
}

} // namespace

UpdateSheet::UpdateSheet(QWidget* parent, const ReleaseInfo& release, std::function<void()> skip)
    : BottomSheet(parent, UpdateText::titlePrefix + release.version) {
    setObjectName(u"updateSheet"_s);
    Typo::apply(titleLabel(), TypoRole::titleLarge);
    const QString notes = trimmed(release.notes);
    if (!notes.isEmpty()) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(u"updateNotesScroll"_s);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QLabel* label = Typo::label(notes, TypoRole::bodyMedium, scroll, true);
        label->setObjectName(u"updateNotes"_s);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        scroll->setWidget(label);
        label->setAutoFillBackground(false);
        scroll->setMaximumHeight(kNotesMaxHeight);
        // The scroll area is as tall as the notes plus 4 px, up to kNotesMaxHeight: a 100 px label
        // gives 104, while a 400 px one gives 260 and scrolls.
        scroll->setMinimumHeight(std::min(kNotesMaxHeight, label->sizeHint().height() + 4));
        body()->addWidget(scroll);
    }
    auto* skipButton = new QPushButton(UpdateText::skip, this);
    skipButton->setObjectName(u"updateSkip"_s);
    skipButton->setProperty("variant", u"text"_s);
    connect(skipButton, &QPushButton::clicked, this, [this, skip] {
        // The skip action runs through guardUi first; then the sheet is accepted and closes.
        guardUi(this, skip);
        accept();
    });
    auto* website = new QPushButton(UpdateText::website, this);
    website->setObjectName(u"updateWebsite"_s);
    website->setProperty("variant", u"outlined"_s);
    const QString page = release.page;
    connect(website, &QPushButton::clicked, this, [this, page] { openLink(page); });
    const bool hasDownload = release.windowsUrl.has_value();
    auto* download = new QPushButton(hasDownload ? UpdateText::download : UpdateText::downloadPage, this);
    download->setObjectName(u"updateDownload"_s);
    if (hasDownload) {
        // The icon takes the theme's onPrimary colour when a theme scope is found from the parent,
        // and white otherwise.
        const ThemeScope* scope = ThemeScope::of(parent);
        download->setIcon(Icons::material(Icons::Glyph::fileDownload,
                                          scope ? scope->theme().scheme.onPrimary : QColor(Qt::white), 18));
    }
    // Without a Windows download, the button is labelled as the download page and opens the
    // release page instead.
    const QString link = hasDownload ? *release.windowsUrl : release.page;
    connect(download, &QPushButton::clicked, this, [this, link] { openLink(link); });
    footer()->addWidget(skipButton);
    footer()->addStretch(1);
    footer()->addWidget(website);
    footer()->addWidget(download);
}

void UpdateSheet::setUrlOpener(UrlOpener open) {
    // An empty function restores openReleaseLink, so the opener is never left empty.
    opener() = open ? std::move(open) : UrlOpener(&openReleaseLink);
}

UpdateSheet* UpdateSheet::current() {
    return openSheet().data();
}

void UpdateSheet::openLink(const QString& link) {
    bool opened = false;
    guardUi(this, [&] { opened = opener()(link); });
    // When the opener reports failure, the link goes to the clipboard and a snack says the browser
    // could not be opened.
    if (!opened) {
        QGuiApplication::clipboard()->setText(link);
        showSnack(this, UpdateText::browserFailed);
    }
}

void showUpdateSheet(QWidget* from, const ReleaseInfo& release, std::function<void()> skip) {
    // A sheet that is already open is only raised; the new release and skip action are dropped.
    if (UpdateSheet* open = openSheet().data()) {
        open->raise();
        return;
    }
    auto* sheet = new UpdateSheet(from, release, std::move(skip));
    // WA_DeleteOnClose deletes the sheet on close, which clears the static pointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    openSheet() = sheet;
    sheet->open();
}

void offerUpdateSheet(QWidget* from, AppState& state, const ReleaseInfo& release) {
    QPointer<AppState> guarded(&state);
    const QString version = release.version;
    // The state and the widget are both held through QPointers, so pressing skip after the state
    // is gone does nothing; the version is copied so that it outlives the release.
    showUpdateSheet(from, release, [guarded, version, from = QPointer<QWidget>(from)] {
        if (guarded) {
            launchGuarded(from, guarded->skipUpdate(version));
        }
    });
}

} // namespace tavrin
