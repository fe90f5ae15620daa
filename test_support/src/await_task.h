#pragma once

// Runs a QCoro::Task to completion in a nested event loop, for tests, and rethrows what the task threw.
// (QCoro::waitFor of QCoro 0.8 never returns when the awaited task throws: the exception stays in its own
// helper coroutine. The task is therefore wrapped in one that catches.) Header only: include it from test
// programs that link QCoro.

#include <QCoroTask>

#include <exception>
#include <optional>

namespace tavrin::test {

namespace detail {

// The task's result, or std::nullopt with the exception stored in *error.
template <typename T> QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr* error) {
    try {
        co_return co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}

// The same for a task without a result: true when it finished without throwing.
inline QCoro::Task<bool> catchingVoid(QCoro::Task<void> task, std::exception_ptr* error) {
    try {
        co_await task;
        co_return true;
    } catch (...) {
        *error = std::current_exception();
    }
    co_return false;
}

} // namespace detail

// The task's result; rethrows the exception the task ended with.
template <typename T> T awaitTask(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(detail::catching<T>(std::move(task), &error));
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<void>&& task) {
    std::exception_ptr error;
    QCoro::waitFor(detail::catchingVoid(std::move(task), &error));
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace tavrin::test
