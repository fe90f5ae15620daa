/*
 * Lets a coroutine wait for a dialog's finished or destroyed signal. Both connections hold the
 * same heap State with the coroutine handle and the result, so the state lives as long as either
 * connection. Its done flag lets only the first signal count, and that signal cuts both
 * connections.
 */
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace tavrin {

// co_await awaitDialog(dialog): opens nothing, waits until the dialog finishes (its result) or is destroyed
// (QDialog::Rejected). The coroutine resumes on the next event-loop turn, never inside the dialog's own signal.
class DialogAwaiter {
public:
    explicit DialogAwaiter(QDialog* dialog) : m_dialog(dialog), m_state(std::make_shared<State>()) {}

    // A dialog that is already gone is not waited on, and await_resume then reports Rejected.
    bool await_ready() const noexcept { return !m_dialog; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto state = m_state;
        state->handle = handle;
        // Both connections get copies of this lambda, and all copies share one state.
        auto resume = [state](int result) {
            if (state->done) {
                return;
            }
            state->done = true;
            state->result = result;
            QObject::disconnect(state->finished);
            QObject::disconnect(state->destroyed);
            QTimer::singleShot(0, [state] { state->handle.resume(); });
        };
        state->finished = QObject::connect(m_dialog, &QDialog::finished, [resume](int r) { resume(r); });
        state->destroyed = QObject::connect(m_dialog, &QObject::destroyed, [resume] { resume(QDialog::Rejected); });
    }
    // After the dialog is destroyed m_dialog is null but done is set, so the stored result is
    // returned: Rejected from destroyed, or the code finished gave first.
    int await_resume() const noexcept { return m_dialog || m_state->done ? m_state->result : QDialog::Rejected; }

private:
    struct State {
        std::coroutine_handle<> handle;
        bool done = false;
        int result = QDialog::Rejected;
        QMetaObject::Connection finished;
        QMetaObject::Connection destroyed;
    };
    QPointer<QDialog> m_dialog;
    std::shared_ptr<State> m_state;
};

inline DialogAwaiter awaitDialog(QDialog* dialog) {
    return DialogAwaiter(dialog);
}

} // namespace tavrin
