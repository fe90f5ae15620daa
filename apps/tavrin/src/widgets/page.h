#pragma once

#include "tavrin/app_state.h"
#include "tavrin/widgets/theme.h"

#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace tavrin {

class FileDialogs;
class HeaderBar;
class Navigator;
class SnackHost;

// The base of every tab page and pushed page. It redraws from the state through refresh(), which runs queued and
// coalesced: at most once per event-loop turn after any number of announcements (AppState::changed), never inside
// the click handler that caused them. A page that is not visible refreshes when it is shown. refresh() is guarded:
// an exception is logged, counted and leaves the page as it was.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(AppState& state, QWidget* parent = nullptr);

    AppState& state() const noexcept { return m_state; }
    // The services of the window the page is in (none while it is outside one).
    Navigator* navigator() const;
    SnackHost* snacks() const;
    // The window's file dialogs; the real ones when the window installed none.
    FileDialogs& fileDialogs() const;
    // The theme colours in force at the page (animated while the theme changes).
    TavrinColors colors() const;
    // Shows a snack bar in the page's window.
    void snack(const QString& text) const;

    // Asks for a refresh on the next event-loop turn (once, however often asked).
    void scheduleRefresh();
    // Set when the navigator popped the page: after an await, a closed page must not act. Check it together with a
    // QPointer to the page.
    bool isClosed() const noexcept { return m_closed; }
    void markClosed();
    // Refreshes that ran and those that threw (tests read them).
    int refreshCount() const noexcept { return m_refreshes; }
    int failedRefreshCount() const noexcept { return m_failedRefreshes; }

signals:
    void closed();
    // After each refresh that ran.
    void refreshed();

protected:
    // Repopulates the page from state(). Called queued; the default does nothing.
    virtual void refresh() {}
    // Each step of a theme change; the default repaints. Pages whose refresh sets colours by hand also get a
    // refresh when the change settles.
    virtual void themeChanged() { update(); }

    // The page's vertical layout (made on first use): header bar first, then the body.
    QVBoxLayout* pageLayout();
    // A header bar with the title and, for pushed pages, a back button; added at the top of pageLayout().
    HeaderBar* addHeader(const QString& title, bool backButton = true);
    // A scrolling column below the header; add rows to the returned layout. The scroll position survives refreshes
    // that rebuild the rows with clearRows().
    QVBoxLayout* addScrollBody(int spacing = 8, QMargins margins = QMargins(16, 8, 16, 24));
    QScrollArea* scrollArea() const noexcept { return m_scroll; }
    // Retires every widget of the layout with deleteLater (never delete rows synchronously: a row's own click may
    // be on the stack) and keeps the scroll position for the rows added next.
    void clearRows(QLayout* layout);

    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void runRefresh();

    AppState& m_state;
    QVBoxLayout* m_layout = nullptr;
    QScrollArea* m_scroll = nullptr;
    bool m_pending = false;
    bool m_dirty = true;
    bool m_closed = false;
    int m_refreshes = 0;
    int m_failedRefreshes = 0;
};

} // namespace tavrin
