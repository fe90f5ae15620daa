#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tavrin {

// Long press on a widget: holding the left button for interval() runs the action and swallows the release, so the
// widget's click does not also fire; a right click (a context-menu request) runs the same action at once, the
// desktop's form of the gesture. The interval is the platform's press-and-hold time unless set (tests set a short
// one so they do not sleep).
class LongPress : public QObject {
    Q_OBJECT
public:
    // Installs on the widget (as its child); the action runs guarded.
    static LongPress* install(QWidget* widget, std::function<void()> action);

    static int interval();
    static void setInterval(int milliseconds);
    // Back to the platform's value.
    static void resetInterval();

signals:
    void triggered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LongPress(QWidget* widget, std::function<void()> action);
    void fire();

    QPointer<QWidget> m_widget;
    std::function<void()> m_action;
    QTimer m_timer;
    bool m_fired = false;
};

} // namespace tavrin
