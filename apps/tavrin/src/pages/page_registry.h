#pragma once

#include "tavrin/widgets/page.h"

#include <QList>
#include <QString>

#include <functional>

namespace tavrin {

// The shell's tabs, in order.
enum class Tab { home = 0, inbox = 1, chat = 2, records = 3, more = 4 };
inline constexpr int kTabCount = 5;

using PageFactory = std::function<Page*(AppState&)>;

struct TabPageEntry {
    Tab tab;
    QString label;    // the navigation label, and the placeholder's title
    PageFactory make; // none: a placeholder titled with the label
};

struct RoutePageEntry {
    QString route;
    QString title;    // the placeholder's title
    PageFactory make; // none: a placeholder titled with the title
};

// Every tab page and every pushed page that is opened by name (the more menu's rows and the like), in one table
// in page_registry.cpp.
const QList<TabPageEntry>& tabPages();
const QList<RoutePageEntry>& routePages();

// A new instance of the tab's page (the placeholder until the page is built).
Page* makeTabPage(Tab tab, AppState& state);
// A new instance of the named page; none for a name that is not registered.
Page* makeRoutePage(const QString& route, AppState& state);
// Pushes the named page on the navigator above `from`; false when there is none or the name is unknown.
bool openRoute(QWidget* from, const QString& route);

namespace Route {
inline const QString stats = QStringLiteral("stats");
inline const QString budgets = QStringLiteral("budgets");
inline const QString recurring = QStringLiteral("recurring");
inline const QString automation = QStringLiteral("automation");
inline const QString accounts = QStringLiteral("accounts");
inline const QString categories = QStringLiteral("categories");
inline const QString audit = QStringLiteral("audit");
inline const QString data = QStringLiteral("data");
inline const QString sync = QStringLiteral("sync");
inline const QString settings = QStringLiteral("settings");
inline const QString history = QStringLiteral("history");
} // namespace Route

} // namespace tavrin
