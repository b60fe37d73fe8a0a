#include "Platform/qt/StartDetached.h"

namespace Platform::qt {

namespace {

// Parameters by value: the frame outlives the caller's stack.
QCoro::Task<> awaitCatchingEverything(QCoro::Task<> task, FailureHandler onFailure)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && onFailure) {
        try {
            onFailure(failure);
        } catch (...) {
            // A throwing handler has nowhere left to report to.
        }
    }
}

} // namespace

void startDetached(QCoro::Task<> task, FailureHandler onFailure)
{
    // The returned task is dropped on purpose: its frame lives on until the
    // awaited task ends.
    (void)awaitCatchingEverything(std::move(task), std::move(onFailure));
}

} // namespace Platform::qt
