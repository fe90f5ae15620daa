/*
 * Maps tabs and route names to page factories and builds the pages. tabPages and routePages are
 * static tables, built on first use. makeTabPage and makeRoutePage look up an entry linearly and
 * call its factory, or build a PlaceholderPage when the factory is null. Either way, the page gets
 * a default object name if it has none. openRoute is the way in for navigation: it finds the
 * Navigator above a widget, builds the routed page with the right AppState and pushes it.
 */
#include "tavrin/pages/page_registry.h"

#include "tavrin/pages/placeholder_page.h"
#include "tavrin/widgets/app_scope.h"
#include "tavrin/widgets/navigator.h"

// Each page's header. One line per page, kept apart by blank lines so that pages landing in parallel merge cleanly:
// uncomment your page's line (or write it) when the page exists.

#include "tavrin/pages/home_page.h"

#include "tavrin/pages/inbox_page.h"

#include "tavrin/pages/chat_page.h"

#include "tavrin/pages/transactions_page.h"

#include "tavrin/pages/more_page.h"

#include "tavrin/pages/stats_page.h"

#include "tavrin/pages/budgets_page.h"

#include "tavrin/pages/recurring_page.h"

#include "tavrin/pages/automation_page.h"

#include "tavrin/pages/accounts_page.h"

#include "tavrin/pages/categories_page.h"

#include "tavrin/pages/audit_page.h"

#include "tavrin/pages/data_page.h"

#include "tavrin/pages/sync_page.h"

#include "tavrin/pages/settings_page.h"

// #include "tavrin/pages/history_page.h"

using namespace Qt::StringLiterals;

namespace tavrin {

// A registered page is one entry: replace `nullptr` by a factory, e.g.
//     [](AppState& s) -> Page* { return new HomePage(s); }
// Each entry stands on its own line between blank lines, for the same reason as the includes.

const QList<TabPageEntry>& tabPages() {
    // The order of these entries is the order a linear lookup meets them. Each Tab value is
    // expected to appear at most once, because only the first match is used.
    static const QList<TabPageEntry> pages{
        {Tab::home, u"首页"_s, [](AppState& s) -> Page* { return new HomePage(s); }},

        {Tab::inbox, u"收件箱"_s, [](AppState& s) -> Page* { return new InboxPage(s); }},

        {Tab::chat, u"对话"_s, [](AppState& s) -> Page* { return new ChatPage(s); }},

        {Tab::records, u"记录"_s, [](AppState& s) -> Page* { return new TransactionsPage(s); }},

        {Tab::more, u"更多"_s, [](AppState& s) -> Page* { return new MorePage(s); }},
    };
    return pages;
}

const QList<RoutePageEntry>& routePages() {
    // The history entry has no factory, so its route opens a PlaceholderPage titled 对话记录, named
    // "historyPage".
    static const QList<RoutePageEntry> pages{
        {Route::stats, u"月度统计"_s, [](AppState& s) -> Page* { return new StatsPage(s); }},

        {Route::budgets, u"预算"_s, [](AppState& s) -> Page* { return new BudgetsPage(s); }},

        {Route::recurring, u"周期账单"_s, [](AppState& s) -> Page* { return new RecurringPage(s); }},

        {Route::automation, u"自动记账"_s, [](AppState& s) -> Page* { return new AutomationPage(s); }},

        {Route::accounts, u"账户"_s, [](AppState& s) -> Page* { return new AccountsPage(s); }},

        {Route::categories, u"分类"_s, [](AppState& s) -> Page* { return new CategoriesPage(s); }},

        {Route::audit, u"审计日志"_s, [](AppState& s) -> Page* { return new AuditPage(s); }},

        {Route::data, u"数据"_s, [](AppState& s) -> Page* { return new DataPage(s); }},

        {Route::sync, u"同步与云备份"_s, [](AppState& s) -> Page* { return new SyncPage(s); }},

        {Route::settings, u"模型与人格"_s, [](AppState& s) -> Page* { return new SettingsPage(s); }},

        {Route::history, u"对话记录"_s, nullptr},
    };
    return pages;
}

Page* makeTabPage(Tab tab, AppState& state) {
    for (const TabPageEntry& entry : tabPages()) {
        if (entry.tab == tab) {
            // A page whose factory sets no object name is named after the tab's number. For
            // example, the tab whose enum value is 0 gives "tabPage0".
            Page* page = entry.make ? entry.make(state) : new PlaceholderPage(state, entry.label, false);
            if (page->objectName().isEmpty()) {
                page->setObjectName(u"tabPage%1"_s.arg(int(tab)));
            }
            return page;
        }
    }
    // An unknown tab still yields a page, an untitled placeholder, so this function never returns
    // null.
    return new PlaceholderPage(state, QString(), false);
}

Page* makeRoutePage(const QString& route, AppState& state) {
    for (const RoutePageEntry& entry : routePages()) {
        if (entry.route == route) {
            // Unlike makeTabPage, an unknown route returns nullptr from this function, and
            // openRoute reports that as false.
            Page* page = entry.make ? entry.make(state) : new PlaceholderPage(state, entry.title, true);
            if (page->objectName().isEmpty()) {
                // For example, route "stats" gives "statsPage" when the page sets no name of its
                // own.
                page->setObjectName(route + u"Page"_s);
            }
            return page;
        }
    }
    return nullptr;
}

bool openRoute(QWidget* from, const QString& route) {
    // The navigator is looked up first, so no page is built when there is nowhere to push it.
    Navigator* navigator = Navigator::of(from);
    if (!navigator) {
        return false;
    }
    Page* page = nullptr;
    // A Page passes its own AppState. Any other widget gets the state from AppScope, which throws
    // StateError when the widget has no scope; that case returns false.
    if (const auto* fromPage = qobject_cast<const Page*>(from)) {
        page = makeRoutePage(route, fromPage->state());
    } else {
        try {
            page = makeRoutePage(route, AppScope::of(from));
        } catch (const StateError&) {
            return false; // outside the window
        }
    }
    if (!page) {
        return false;
    }
    // The push happens only here, after every lookup has succeeded. Every failing path above
    // returns false with nothing pushed.
    navigator->push(page);
    return true;
}

} // namespace tavrin
