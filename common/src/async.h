#pragma once

// The lifetime rule of the program's coroutines, and the helpers it needs.
//
// Everything runs on the user-interface thread, and an awaited step (a request, a file, a timer) lets the event loop
// run other work meanwhile, which may destroy the object a suspended coroutine works for. The rule:
//
//  1. A coroutine that touches an object after a co_await (a member coroutine touching `this`, or one handed a
//     reference) takes a LifetimeGuard of it before its first suspension: `const LifetimeGuard alive(this);`
//     for a QObject, `alive(m_lifetime)` for any other object holding a Lifetime member.
//  2. Every such co_await goes through the guard: `co_await alive(std::move(task))` for a task, or
//     `co_await step; alive.check();` for any other awaitable. When the object is gone, the guard throws ObjectGone,
//     also in place of a failure the step ended with (its handlers would touch the object).
//  3. ObjectGone is no std::exception, so the handlers that turn failures into messages (`catch (const Error&)`,
//     `catch (const std::exception&)`) let it pass: it unwinds the coroutine, freeing its frame, and every awaiter
//     above it that does not catch it, and ends quietly in the task nobody awaits at the top (a task keeps its
//     exception and drops it with its frame). A handler that catches everything rethrows it first:
//     `catch (const ObjectGone&) { throw; }`. Destructors of a coroutine's locals never touch the object.
//  4. Whatever coroutines wait on (a reply, an AsyncMutex, an Outcome) resumes them or ends them when it goes: no
//     frame is left suspended for good.
//  5. A coroutine is resumed from the event loop, never inside the signal emission or the call that settled what it
//     awaited, so nothing is torn down while it is still signalling (NextEventLoopTurn; Outcome and AsyncMutex
//     resume their waiters that way).

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrin {

// Thrown into a coroutine whose object is gone; see the rule above. Deliberately not a std::exception.
struct ObjectGone {};

// The life of an object that is no QObject, for its guards: a member of the object (best its last, so that it ends
// first). A copy of the object has a life of its own.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) : Lifetime() {}
    Lifetime& operator=(const Lifetime&) noexcept { return *this; }

private:
    friend class LifetimeGuard;
    std::shared_ptr<const bool> m_token = std::make_shared<const bool>(true);
};

class LifetimeGuard;

namespace async_detail {
template <typename T> QCoro::Task<T> guarded(LifetimeGuard guard, QCoro::Task<T> task);
} // namespace async_detail

// Tells a coroutine whether the object it works for still exists; copied freely.
class LifetimeGuard {
public:
    explicit LifetimeGuard(const QObject* object) : m_object(object) {}
    explicit LifetimeGuard(const Lifetime& lifetime) : m_token(lifetime.m_token), m_usesToken(true) {}

    bool alive() const noexcept { return m_usesToken ? !m_token.expired() : !m_object.isNull(); }
    // ObjectGone when the object is gone.
    void check() const {
        if (!alive()) {
            throw ObjectGone{};
        }
    }
    // The task's result once it ends, or ObjectGone when the object went meanwhile (also when the task failed).
    template <typename T> QCoro::Task<T> operator()(QCoro::Task<T>&& task) const {
        return async_detail::guarded(*this, std::move(task));
    }

private:
    QPointer<const QObject> m_object;
    std::weak_ptr<const bool> m_token;
    bool m_usesToken = false;
};

namespace async_detail {

template <typename T> QCoro::Task<T> guarded(LifetimeGuard guard, QCoro::Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        try {
            co_await task;
        } catch (...) {
            guard.check();
            throw;
        }
        guard.check();
    } else {
        std::optional<T> value;
        try {
            T result = co_await task;
            value.emplace(std::move(result));
        } catch (...) {
            guard.check();
            throw;
        }
        guard.check();
        co_return std::move(*value);
    }
}

// Resumes the coroutine from the event loop.
inline void resumeLater(std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace async_detail

// Suspends the coroutine until the event loop's next turn: `co_await NextEventLoopTurn{};`.
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { async_detail::resumeLater(handle); }
    void await_resume() const noexcept {}
};

// Hands an object (a network reply) to the event loop for deletion when the scope ends, however it ends.
class ReleaseLater {
public:
    explicit ReleaseLater(QObject* object) : m_object(object) {}
    ~ReleaseLater() {
        if (m_object) {
            m_object->deleteLater();
        }
    }
    ReleaseLater(const ReleaseLater&) = delete;
    ReleaseLater& operator=(const ReleaseLater&) = delete;

private:
    QPointer<QObject> m_object;
};

// A result that arrives once and that any number of coroutines await: `T value = co_await outcome;`. The first
// settle() or fail() decides; later ones are ignored. Awaiters are resumed on the next event-loop turn with a copy
// of the value, or the failure rethrown. abandon() ends them with ObjectGone (for an owner that goes before it can
// settle). Copies share one outcome.
template <typename T> class Outcome {
public:
    bool isSettled() const noexcept { return m_state->settled; }

    bool settle(T value) {
        if (m_state->settled) {
            return false;
        }
        m_state->value.emplace(std::move(value));
        finish();
        return true;
    }
    bool fail(std::exception_ptr failure) {
        if (m_state->settled) {
            return false;
        }
        m_state->failure = std::move(failure);
        finish();
        return true;
    }
    bool abandon() { return fail(std::make_exception_ptr(ObjectGone{})); }

    auto operator co_await() const noexcept { return Awaiter{m_state.get()}; }

private:
    struct State {
        bool settled = false;
        std::optional<T> value;
        std::exception_ptr failure;
        std::vector<std::coroutine_handle<>> waiters;
    };

    // Trivially destructible, as every awaiter here: g++ 12 may destroy a temporary of a co_await expression twice.
    // The state lives as long as the awaited outcome, and the resumption keeps it until the waiter has read it.
    struct Awaiter {
        State* state;
        bool await_ready() const noexcept { return state->settled; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        T await_resume() const {
            if (state->failure) {
                std::rethrow_exception(state->failure);
            }
            return *state->value;
        }
    };

    void finish() {
        m_state->settled = true;
        for (const std::coroutine_handle<> waiter : std::exchange(m_state->waiters, {})) {
            // The state stays alive until the waiter has read it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [waiter, keep = m_state] {
                    static_cast<void>(keep);
                    waiter.resume();
                },
                Qt::QueuedConnection);
        }
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

namespace async_detail {

template <typename T> QCoro::Task<void> settleFrom(QCoro::Task<T> task, Outcome<std::optional<T>> outcome) {
    try {
        T result = co_await task;
        outcome.settle(std::optional<T>(std::move(result)));
    } catch (...) {
        outcome.fail(std::current_exception());
    }
}

} // namespace async_detail

// The deadline race: the task's result when it ends within the limit, none when the limit runs out first; a failure
// of the task within the limit propagates. The limit does not stop the task: it runs on to its end, and what it
// gives then is dropped, so everything the task uses must be its own (taken by value).
template <typename T> QCoro::Task<std::optional<T>> withDeadline(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    Outcome<std::optional<T>> outcome;
    {
        // Not awaited here: it settles the outcome when the task ends.
        auto feeding = async_detail::settleFrom(std::move(task), outcome);
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, [outcome]() mutable { outcome.settle(std::nullopt); });
    if (!outcome.isSettled()) {
        deadline.start(limit);
    }
    co_return co_await outcome;
}

// A mutual exclusion for coroutines: `const AsyncMutex::Lock lock = co_await alive(mutex.lock());` holds it until the
// lock goes, however the coroutine ends. Waiters get it in the order they asked, each on an event-loop turn of its
// own. A mutex destroyed while coroutines wait for it ends them with ObjectGone; a lock that outlives its mutex lets
// go of nothing.
class AsyncMutex {
    struct State {
        bool locked = false;
        bool gone = false;
        std::vector<std::coroutine_handle<>> waiters;

        void unlock() {
            if (waiters.empty()) {
                locked = false;
                return;
            }
            // Handed straight to the first waiter: nobody can slip in before it resumes.
            const std::coroutine_handle<> next = waiters.front();
            waiters.erase(waiters.begin());
            async_detail::resumeLater(next);
        }
    };

public:
    class Lock {
    public:
        Lock() = default;
        Lock(Lock&& other) noexcept : m_state(std::move(other.m_state)) {}
        Lock& operator=(Lock&& other) noexcept {
            if (this != &other) {
                release();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        ~Lock() { release(); }
        bool ownsLock() const noexcept { return m_state != nullptr; }

    private:
        friend class AsyncMutex;
        explicit Lock(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        void release() {
            if (const std::shared_ptr<State> state = std::exchange(m_state, nullptr); state && !state->gone) {
                state->unlock();
            }
        }
        std::shared_ptr<State> m_state;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;
    ~AsyncMutex() {
        m_state->gone = true;
        for (const std::coroutine_handle<> waiter : std::exchange(m_state->waiters, {})) {
            async_detail::resumeLater(waiter);
        }
    }

    bool isLocked() const noexcept { return m_state->locked; }

    // The lock, at once when the mutex is free, else when the holders before have let go.
    QCoro::Task<Lock> lock() { return lockState(m_state); }

private:
    // Trivially destructible (see Outcome::Awaiter); lockState's frame keeps the state.
    struct Turn {
        State* state;
        bool await_ready() const noexcept { return !state->locked; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const {
            if (state->gone) {
                throw ObjectGone{};
            }
        }
    };

    static QCoro::Task<Lock> lockState(std::shared_ptr<State> state) {
        co_await Turn{state.get()};
        state->locked = true;
        co_return Lock(state);
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace tavrin
