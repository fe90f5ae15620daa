/*
 * Catches exceptions where the event loop hands control to page code. Each caught exception is
 * logged and counted, and a tavrin Error is also shown as a snack bar. guardUi wraps a plain call,
 * launchGuarded wraps a coroutine, and TavrinApplication::notify is the last net for events; all
 * three report through reportCurrent.
 */
#include "tavrin/widgets/guard_ui.h"

#include "common/errors.h"
#include "tavrin/widgets/snack_host.h"

#include <QDebug>

#include <exception>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

int& failures() {
    static int count = 0;
    return count;
}

// The snack bar appears only while the context widget still exists and there is text to show.
// Logging and counting happen in every case.
void report(QPointer<QWidget> context, const QString& shown, const char* what) {
    ++failures();
    qWarning().noquote() << "caught at an action boundary:" << QString::fromUtf8(what);
    if (context && !shown.isEmpty()) {
        if (SnackHost* host = SnackHost::of(context)) {
            host->show(shown);
        }
    }
}

// Reports the exception being handled: an Error with its text form shown, anything else logged only.
void reportCurrent(const QPointer<QWidget>& context) {
    try {
        // The rethrow works only inside a catch block, where it lets the handlers below sort the
        // active exception by type.
        throw;
    } catch (const Error& e) {
        report(context, e.toString(), e.what());
    } catch (const std::exception& e) {
        report(context, {}, e.what());
    } catch (...) {
        report(context, {}, "unknown exception");
    }
}

QCoro::Task<void> runGuarded(QPointer<QWidget> context, QCoro::Task<void> task) {
    try {
        // Awaiting inside the try means an exception thrown at any suspension point of the task is
        // caught here, not in whoever resumed it.
        co_await std::move(task);
    } catch (...) {
        reportCurrent(context);
    }
}

} // namespace

bool guardUi(QWidget* context, const std::function<void()>& fn) {
    // The QPointer lets the report tell whether fn destroyed the context widget.
    QPointer<QWidget> guarded(context);
    try {
        fn();
        return true;
    } catch (...) {
        reportCurrent(guarded);
    }
    return false;
}

void launchGuarded(QWidget* context, QCoro::Task<void> task) {
    // The wrapper starts at once and runs to its end; its own Task may be dropped.
    [[maybe_unused]] auto running = runGuarded(QPointer<QWidget>(context), std::move(task));
}

int caughtFailureCount() {
    return failures();
}

TavrinApplication::TavrinApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TavrinApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // No widget is known here, so the failure is logged and counted but no snack bar is shown.
        // Returning false reports the event as not handled.
        reportCurrent(nullptr);
    }
    return false;
}

} // namespace tavrin
