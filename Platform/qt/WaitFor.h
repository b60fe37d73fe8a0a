#pragma once

#include "Platform/PlatformError.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace Platform::qt {

// Domain of the PlatformError waitFor throws when its time-out passes.
inline constexpr const char* waitForErrorDomain = "CorvaleWaitForErrorDomain";
inline constexpr long waitForTimedOut = 1;

namespace detail {

template <typename T> struct WaitState {
    bool finished = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
    QEventLoop* loop = nullptr;
};

// Shares its state with waitFor, so a task that ends after waitFor has given
// up writes into live memory.
template <typename T> QCoro::Task<> awaitInto(QCoro::Task<T> task, std::shared_ptr<WaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    if (state->loop != nullptr) {
        state->loop->quit();
    }
}

} // namespace detail

// Runs a local event loop on the calling thread until `task` ends, then
// returns its result or rethrows its exception. When `timeout` (real time)
// passes first, throws PlatformError(waitForErrorDomain, waitForTimedOut) and
// leaves the task running. For tests and tools: application code awaits.
template <typename T> T waitFor(QCoro::Task<T> task, std::chrono::milliseconds timeout)
{
    auto state = std::make_shared<detail::WaitState<T>>();
    (void)detail::awaitInto(std::move(task), state);
    if (!state->finished) {
        QEventLoop loop;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
        state->loop = &loop;
        watchdog.start(timeout);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->finished) {
        throw PlatformError(waitForErrorDomain, waitForTimedOut,
            "The task did not finish within " + std::to_string(timeout.count()) + " ms.");
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state->value);
    }
}

} // namespace Platform::qt
