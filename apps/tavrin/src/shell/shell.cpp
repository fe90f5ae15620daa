/*
 * Hosts every tab page in a QStackedWidget above the navigation bar and keeps the two in step. Bar
 * clicks and calls from pages both go through selectTab, which updates the bar and the stack and
 * emits tabChanged. Every AppState change and every tab change calls scheduleBuild, which merges
 * them into one queued build. build refreshes the badge, offers a found release once, and routes a
 * pending shared item to a tab, deferring each follow-up action to a later event-loop turn.
 */
#include "tavrin/shell/shell.h"

#include "tavrin/shell/update_sheet.h"
#include "tavrin/widgets/ancestors.h"
#include "tavrin/widgets/backdrop.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/page.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace ShareKind {
// The kind of shared item whose text names a tab instead of carrying content.
inline const QString route = QStringLiteral("route");
} // namespace ShareKind

Shell::Shell(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(u"shell"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(u"tabStack"_s);
    // Every page is built up front and stays in the stack, so a tab's number is also its stack
    // index and its m_pages index.
    for (int i = 0; i < kTabCount; ++i) {
        Page* page = makeTabPage(Tab(i), state);
        m_pages.append(page);
        m_stack->addWidget(page);
    }
    column->addWidget(m_stack, 1);
    m_navBar = new NavBar;
    m_frosted = new Frosted(m_navBar, this);
    column->addWidget(m_frosted);
    connect(m_navBar, &NavBar::tabChosen, this, &Shell::selectTab);
    connect(&m_state, &AppState::changed, this, &Shell::scheduleBuild);
    scheduleBuild();
}

void Shell::selectTab(int index) {
    if (index < 0 || index >= kTabCount) {
        return;
    }
    // The bar is updated even when the tab is unchanged, so a call from code leaves the right
    // button checked.
    m_navBar->setCurrent(index);
    if (index == m_current) {
        return;
    }
    m_current = index;
    m_stack->setCurrentIndex(index);
    emit tabChanged(index);
    // A tab change rebuilds because share routing depends on m_current.
    scheduleBuild();
}

Page* Shell::tabPage(int index) const {
    return index >= 0 && index < m_pages.size() ? m_pages[index] : nullptr;
}

Shell* Shell::of(const QWidget* widget) {
    return findInAncestors<Shell>(widget);
}

// Exact, case-sensitive match: "Inbox" or an empty text gives the home tab 0.
int Shell::routeTab(const QString& name) {
    if (name == u"chat"_s) {
        return int(Tab::chat);
    }
    if (name == u"inbox"_s) {
        return int(Tab::inbox);
    }
    if (name == u"records"_s) {
        return int(Tab::records);
    }
    if (name == u"more"_s) {
        return int(Tab::more);
    }
    return int(Tab::home);
}

void Shell::scheduleBuild() {
    // While a build is queued, further calls do nothing, so many changes in one turn cost one
    // build.
    if (m_buildPending) {
        return;
    }
    m_buildPending = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before build runs, so a change announced during build queues another
        // build.
        m_buildPending = false;
        guardUi(this, [this] { build(); });
    });
}

void Shell::build() {
    // 1. The badge: the pending drafts, at most kBadgeCap.
    m_badge = int(std::min<qsizetype>(m_state.inbox().size(), kBadgeCap));
    m_navBar->setBadge(m_badge);

    // 2. A found release is offered once per run, after this frame.
    if (m_state.release() && !m_state.updateSheetShown()) {
        // Marked before the sheet is queued, so a rebuild in between does not queue a second
        // sheet.
        m_state.setUpdateSheetShown();
        // Copied, so the queued call does not depend on the state still holding the release.
        const ReleaseInfo release = *m_state.release();
        QPointer<Shell> self(this);
        QTimer::singleShot(0, this, [self, release] {
            if (self) {
                offerUpdateSheet(self, self->m_state, release);
            }
        });
    }

    // 3. Pending shared items; tab changes wait for the next turn.
    if (const std::optional<SharedItem>& share = m_state.pendingShare()) {
        int wanted = -1;
        if (share->kind == ShareKind::route) {
            // A route item is taken here, so it routes only once. Items of other kinds stay
            // pending for the conversation page.
            const std::optional<SharedItem> item = m_state.takeShare();
            wanted = routeTab(item && item->text ? *item->text : QString());
        } else if (m_current != int(Tab::chat)) {
            wanted = int(Tab::chat);
        }
        // For example, a route item "records" while on home gives wanted 3, and selectTab(3) is
        // queued.
        if (wanted >= 0 && wanted != m_current) {
            QPointer<Shell> self(this);
            // Deferred so the tab change, and the build it schedules, run outside this build. The
            // QPointer turns the call into a no-op if the shell is destroyed first.
            QTimer::singleShot(0, this, [self, wanted] {
                if (self) {
                    self->selectTab(wanted);
                }
            });
        }
    }
}

} // namespace tavrin
