#pragma once

#include "tavrin/app_state.h"
#include "tavrin/pages/page_registry.h"
#include "tavrin/shell/nav_bar.h"

#include <QList>
#include <QStackedWidget>
#include <QWidget>

namespace tavrin {

class Frosted;
class Page;

// The five-tab frame: the tab pages in a stack that keeps all of them alive and shows the selected one, and the
// navigation bar (in the Frosted frame) with the inbox badge. Rebuilt (queued, coalesced) after every announcement
// and every tab change: the badge, the pending release's update sheet (once per run) and pending shared items
// (a route selects its tab; text or an image selects the conversation tab and stays pending for it).
class Shell : public QWidget {
    Q_OBJECT
public:
    // The badge shows at most this many pending drafts.
    static constexpr int kBadgeCap = 200;

    explicit Shell(AppState& state, QWidget* parent = nullptr);

    int currentTab() const noexcept { return m_current; }
    void selectTab(int index);
    Page* tabPage(int index) const;
    NavBar* navBar() const noexcept { return m_navBar; }
    Frosted* frosted() const noexcept { return m_frosted; }
    // The pending-draft count the badge shows (0: hidden).
    int badgeCount() const noexcept { return m_badge; }
    // The shell above the widget (tab pages use it to switch tabs, e.g. the home page's talk action selects tab 2).
    static Shell* of(const QWidget* widget);
    // The tab of a shared route item's text: chat 2, inbox 1, records 3, more 4, anything else 0.
    static int routeTab(const QString& name);

signals:
    void tabChanged(int index);

private:
    void scheduleBuild();
    void build();

    AppState& m_state;
    QStackedWidget* m_stack;
    NavBar* m_navBar;
    Frosted* m_frosted;
    QList<Page*> m_pages;
    int m_current = 0;
    int m_badge = 0;
    bool m_buildPending = false;
};

} // namespace tavrin
