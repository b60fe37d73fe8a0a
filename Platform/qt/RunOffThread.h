#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/qt/Executor.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace Platform::qt {

namespace detail {

template <typename Result> struct OffThreadOutcome {
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value {};
};

// Kept out of the coroutine: the work and its outcome never live in a
// coroutine frame, only the future does.
template <typename Work>
QFuture<OffThreadOutcome<std::invoke_result_t<Work>>> startOffThread(Executor& executor, Work work)
{
    using Result = std::invoke_result_t<Work>;
    QThreadPool* pool = executor.pool();
    if (pool == nullptr) {
        OffThreadOutcome<Result> refused;
        refused.error = std::make_exception_ptr(CancellationError());
        return QtFuture::makeReadyFuture(std::move(refused));
    }
    return QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        OffThreadOutcome<Result> outcome;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
            } else {
                outcome.value.emplace(work());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

template <typename Result> QCoro::Task<Result> awaitOffThread(QFuture<OffThreadOutcome<Result>> future)
{
    OffThreadOutcome<Result> outcome = co_await future;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<Result>) {
        co_return std::move(*outcome.value);
    }
}

} // namespace detail

// Runs blocking `work` on `executor` and resumes the awaiting coroutine on
// its own thread with the result, or rethrows what `work` threw unchanged
// (QFuture alone would wrap any non-QException error). An executor that has
// been shut down refuses with CancellationError.
template <typename Work> QCoro::Task<std::invoke_result_t<Work>> runOffThread(Executor& executor, Work work)
{
    return detail::awaitOffThread(detail::startOffThread(executor, std::move(work)));
}

} // namespace Platform::qt
