/*
 * Builds the more tab's menu once in the constructor and updates its changing parts in refresh.
 * The constructor adds one chevron row per pageEntries item, each opening its route through
 * openRoute. A divider follows, then the settings row, the update row with its hidden badge, and
 * the footer. Every row's glyph is stored in m_icons, so refresh can recolour all icons when the
 * theme's primary colour changes. refresh also rewrites the settings and update subtitles, the
 * badge and the footer from AppState. checkForUpdate is a coroutine that m_checking keeps to one
 * run at a time.
 */
#include "tavrin/pages/more_page.h"

#include "ledger_core/ledger.h"
#include "tavrin/pages/page_registry.h"
#include "tavrin/shell/update_sheet.h"
#include "tavrin/startup.h"
#include "tavrin/update/release_info.h"
#include "tavrin/widgets/card.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/list_row.h"
#include "tavrin/widgets/theme.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/typo.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// glyph is a single char16_t from Icons::Glyph, and it is only turned into an icon in refresh.
// route is also the suffix of the row's object name, "more:<route>".
struct MoreEntry {
    char16_t glyph;
    QString title;
    QString route;
};

// Rows 1 to 9 of the menu, in order; the model row and the update row follow a divider.
const QList<MoreEntry>& pageEntries() {
    static const QList<MoreEntry> entries{
        {Icons::Glyph::barChart, MoreText::stats, Route::stats},
        {Icons::Glyph::savings, MoreText::budgets, Route::budgets},
        {Icons::Glyph::eventRepeat, MoreText::recurring, Route::recurring},
        {Icons::Glyph::notificationsActive, MoreText::automation, Route::automation},
        {Icons::Glyph::accountBalanceWallet, MoreText::accounts, Route::accounts},
        {Icons::Glyph::label, MoreText::categories, Route::categories},
        {Icons::Glyph::history, MoreText::audit, Route::audit},
        {Icons::Glyph::importExport, MoreText::data, Route::data},
        {Icons::Glyph::sync, MoreText::sync, Route::sync},
    };
    return entries;
}

// A ThemeScope above the widget takes precedence. Without one, the widget's accent colour from
// TavrinColors is used.
QColor primaryOf(const QWidget* widget) {
    const ThemeScope* scope = ThemeScope::of(widget);
    return scope ? scope->theme().scheme.primary : TavrinColors::of(widget).accent;
}

} // namespace

// For example, 12 records and path p give the name, the built-in version, " · 本地账本 · 12 笔记录", a
// newline and then p. An empty path leaves the second line empty.
QString MorePage::footerText(qint64 records, const QString& databasePath) {
    return MoreText::footerName + kBuiltinVersion + MoreText::footerLedger + QString::number(records) +
           MoreText::footerRecords + u"\n"_s + databasePath;
}

MorePage::MorePage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"morePage"_s);
    addHeader(MoreText::title, false);
    QVBoxLayout* body = addScrollBody(0, QMargins(8, 4, 8, 24));
    // Rows are created without icons. refresh sets the icons once the theme colour is known.
    auto addRow = [&](char16_t glyph, const QString& title, const QString& objectName) {
        auto* row = new ListRow(title);
        row->setObjectName(objectName);
        m_icons.append({row, glyph});
        row->setChevron(true);
        body->addWidget(row);
        return row;
    };
    for (const MoreEntry& entry : pageEntries()) {
        ListRow* row = addRow(entry.glyph, entry.title, u"more:"_s + entry.route);
        // The route is captured by value, so each row opens its own route long after the loop has
        // moved on.
        connect(row, &ListRow::clicked, this, [this, route = entry.route] { openRoute(this, route); });
    }
    body->addWidget(new Divider);
    m_settingsRow = addRow(Icons::Glyph::tune, MoreText::settings, u"more:"_s + Route::settings);
    Typo::apply(m_settingsRow->subtitleLabel(), TypoRole::bodySmall);
    connect(m_settingsRow, &ListRow::clicked, this, [this] { openRoute(this, Route::settings); });
    m_updateRow = addRow(Icons::Glyph::systemUpdate, MoreText::checkUpdate, u"more:update"_s);
    Typo::apply(m_updateRow->subtitleLabel(), TypoRole::bodySmall);
    m_badge = new QLabel(MoreText::badge);
    m_badge->setObjectName(u"updateBadge"_s);
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setStyleSheet(u"QLabel#updateBadge { background: %1; color: white; border-radius: 8px; "
                           "padding: 0px 5px; font-size: 11px; }"_s.arg(cssColor(colors().danger)));
    m_badge->setFixedHeight(16);
    m_badge->hide();
    m_updateRow->setTrailing(m_badge);
    connect(m_updateRow, &ListRow::clicked, this, [this] { launchGuarded(this, checkForUpdate()); });

    // The footer starts empty and is filled on every refresh.
    m_footer = Typo::label(QString(), TypoRole::bodySmall, nullptr, true);
    m_footer->setObjectName(u"moreFooter"_s);
    m_footer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_footer->setContentsMargins(16, 16, 16, 0);
    body->addWidget(m_footer);
    body->addStretch(1);
}

void MorePage::refresh() {
    // The icons follow the theme's primary colour, which changes with the theme and the persona.
    const QColor primary = primaryOf(this);
    // Icons are rebuilt only when the colour changes, so repeated refreshes under one theme skip
    // that work. The first refresh always rebuilds them, because a default QColor is invalid and
    // differs from any valid primary.
    if (primary != m_iconColor) {
        m_iconColor = primary;
        for (const auto& [row, glyph] : m_icons) {
            row->setLeadingIcon(Icons::material(glyph, primary));
        }
    }
    AppState& s = state();
    const QString persona = s.persona().name();
    // With a model configured and named in the settings, the subtitle is "<model> · <persona>". In
    // every other case it is the no-model prefix followed by the persona.
    const QString model = s.hasModel() && s.settings().model ? *s.settings().model + MoreText::separator + persona
                                                             : QString(MoreText::noModel + persona);
    m_settingsRow->setSubtitle(model);
    const auto& release = s.release();
    // A known release turns the subtitle into the new version and shows the badge. Otherwise the
    // subtitle names the built-in version and the badge is hidden.
    m_updateRow->setSubtitle(release ? QString(MoreText::newVersionPrefix + release->version)
                                     : QString(MoreText::currentVersionPrefix + kBuiltinVersion));
    m_badge->setVisible(release.has_value());
    m_footer->setText(footerText(s.ledger().countTransactions(), rememberedDatabasePath()));
}

QCoro::Task<void> MorePage::checkForUpdate() {
    if (m_checking) {
        co_return; // one check at a time: a second tap while the first is out does nothing
    }
    m_checking = true;
    // The page may be destroyed while the check is out, so everything after the await goes through
    // self.
    QPointer<MorePage> self(this);
    std::optional<ReleaseInfo> release;
    try {
        release = co_await state().checkUpdate(true);
    } catch (...) {
        if (self) {
            self->m_checking = false;
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    self->m_checking = false;
    // If the page was closed while the check was out, nothing is shown.
    if (self->isClosed()) {
        co_return;
    }
    if (!release) {
        self->snack(MoreText::upToDate);
        co_return;
    }
    offerUpdateSheet(self, self->state(), *release);
}

} // namespace tavrin
