#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

namespace tavrin {

// Runs fn at an action boundary (a click, a timer, an event handler). A tavrin Error is shown as a snack bar of its
// text form below `context` (when given and a snack host is found) and logged; any other std::exception is logged
// and the page goes on. Returns whether fn ran without throwing.
bool guardUi(QWidget* context, const std::function<void()>& fn);
inline bool guardUi(const std::function<void()>& fn) {
    return guardUi(nullptr, fn);
}

// Starts a task nobody awaits: runs it to the end with the same net as guardUi, so no exception leaves it. The
// task keeps running after context is gone; check a QPointer after each co_await inside it.
void launchGuarded(QWidget* context, QCoro::Task<void> task);

// How many failures the nets caught in this run (the tests read it).
int caughtFailureCount();

// The application object with the last net: an exception that escapes an event handler is logged and dropped
// instead of ending the program.
class TavrinApplication : public QApplication {
    Q_OBJECT
public:
    TavrinApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tavrin
