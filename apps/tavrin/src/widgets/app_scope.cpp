/*
 * Keeps the shared AppState on an object under the root window, found by walking up from any
 * widget. It also attaches refresh hooks to widgets. Each hook is a child of its widget, so the
 * hook and its connection to changed() end when the widget is destroyed.
 */
#include "tavrin/widgets/app_scope.h"

#include "tavrin/widgets/ancestors.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Runs a widget's refresh at most once per event-loop turn after announcements.
class RefreshHook : public QObject {
public:
    RefreshHook(QWidget* widget, AppState& state, std::function<void()> refresh)
        : QObject(widget), m_refresh(std::move(refresh)) {
        connect(&state, &AppState::changed, this, [this] {
            // A refresh already queued absorbs further announcements. The flag clears just before
            // the queued call runs, so a change announced by the refresh itself queues exactly one
            // more.
            if (m_pending) {
                return;
            }
            m_pending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_pending = false;
                    try {
                        m_refresh();
                    } catch (const std::exception& e) {
                        // A view that fails to redraw keeps what it showed; the next announcement tries again.
                        qWarning() << "refresh failed:" << e.what();
                    } catch (...) {
                        qWarning() << "refresh failed";
                    }
                },
                Qt::QueuedConnection);
        });
    }

private:
    std::function<void()> m_refresh;
    bool m_pending = false;
};

} // namespace

AppScope::AppScope(AppState& state, QWidget* root) : QObject(root), m_state(state) {
    setObjectName(u"appScope"_s);
}

AppScope* AppScope::find(QWidget* widget) {
    return findInAncestors<AppScope>(widget);
}

AppState& AppScope::of(QWidget* widget) {
    AppScope* scope = find(widget);
    if (!scope) {
        throw StateError(u"no AppScope above this view"_s);
    }
    return scope->m_state;
}

AppState& AppScope::of(QWidget* widget, std::function<void()> refresh) {
    AppState& state = of(widget);
    // The hook is owned by the widget through its QObject parent, so the pointer is not kept.
    new RefreshHook(widget, state, std::move(refresh));
    return state;
}

} // namespace tavrin
