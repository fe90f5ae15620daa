/*
 * Watches one widget through an event filter and runs an action when the left button is held for
 * interval(), or at once on a context-menu request. A single-shot timer started on the press runs
 * fire() unless the pointer leaves the widget, the button comes up or the widget hides first.
 * After a long press the real release is swallowed and a synthetic release outside the widget is
 * sent. The interval is shared by every instance through a function-local static, where -1 means
 * the platform's press-and-hold time.
 */
#include "tavrin/widgets/long_press.h"

#include "tavrin/widgets/guard_ui.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace tavrin {

namespace {

int& configuredInterval() {
    // -1 means unset; setInterval only stores values of 0 or more.
    static int value = -1;
    return value;
}

} // namespace

LongPress* LongPress::install(QWidget* widget, std::function<void()> action) {
    return new LongPress(widget, std::move(action));
}

LongPress::LongPress(QWidget* widget, std::function<void()> action)
    : QObject(widget), m_widget(widget), m_action(std::move(action)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LongPress::fire);
    // Right clicks then arrive as ContextMenu events, which the filter turns into the action.
    widget->setContextMenuPolicy(Qt::DefaultContextMenu);
    widget->installEventFilter(this);
}

int LongPress::interval() {
    return configuredInterval() >= 0 ? configuredInterval()
                                     : QGuiApplication::styleHints()->mousePressAndHoldInterval();
}

void LongPress::setInterval(int milliseconds) {
    configuredInterval() = std::max(0, milliseconds);
}

void LongPress::resetInterval() {
    configuredInterval() = -1;
}

void LongPress::fire() {
    m_fired = true;
    emit triggered();
    // The action may take the widget (and this filter with it) away: nothing of this object is used after it.
    const std::function<void()> action = m_action;
    guardUi(m_widget, action);
}

bool LongPress::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_widget) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Cleared on each new press so an earlier long press cannot swallow this press's
            // release.
            m_fired = false;
            m_timer.start(interval());
        }
        break;
    case QEvent::MouseMove:
        // Moving within the widget keeps the hold going; leaving it cancels the pending long
        // press.
        if (m_timer.isActive() && !m_widget->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            m_timer.stop();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_timer.stop();
            if (m_fired) {
                m_fired = false;
                // The press became a long press: the widget must not see a click too. Tell it the button is up
                // outside its area so a button resets its pressed state.
                if (auto* w = m_widget.data()) {
                    QMouseEvent outside(QEvent::MouseButtonRelease, QPointF(-1, -1), QPointF(-1, -1), Qt::LeftButton,
                                        Qt::NoButton, Qt::NoModifier);
                    // The filter is taken off during the send so the synthetic release goes
                    // straight to the widget, and it is put back only if the widget still exists.
                    w->removeEventFilter(this);
                    QCoreApplication::sendEvent(w, &outside);
                    if (m_widget) {
                        m_widget->installEventFilter(this);
                    }
                }
                // Returning true keeps the real release, which landed inside the widget, from
                // reaching it.
                return true;
            }
        }
        break;
    case QEvent::ContextMenu: {
        m_timer.stop();
        // The action may delete the widget and this child filter with it; the QPointer shows
        // whether m_fired can still be touched.
        QPointer<LongPress> self(this);
        fire();
        if (self) {
            m_fired = false;
        }
        // Consumed, so no context menu opens besides the action.
        return true;
    }
    case QEvent::Hide:
        // Hiding the widget in the middle of a press cancels the long press.
        m_timer.stop();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tavrin
