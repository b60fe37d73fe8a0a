/*
 * Tests startDetached, which runs a QCoro task that nobody awaits and passes any exception the
 * task throws to a handler. The coroutines here fail after a zero sleep, fail before their first
 * suspension, or await a sleep whose token is already cancelled. runTurnsUntil drives the event
 * loop until a flag changes or 100 turns pass, and messageOf turns a caught exception back into
 * its message.
 */
#include "Platform/qt/StartDetached.h"

#include "Platform/CancellationToken.h"
#include "Platform/qt/Sleep.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using Platform::qt::startDetached;

// Parameters by value, as every detached task must take them.
QCoro::Task<> failLater(std::string message, bool* reachedEnd)
{
    // A zero sleep ends on a later loop turn, so everything after it runs after startDetached has
    // returned.
    co_await Platform::qt::sleep(0ms, {});
    if (!message.empty()) {
        throw std::runtime_error(message);
    }
    *reachedEnd = true;
}

QCoro::Task<> failAtOnce()
{
    // The co_return below makes this a coroutine, so the exception goes to the coroutine's promise
    // instead of leaving the call to failAtOnce().
    throw std::runtime_error("before any suspension");
    co_return;
}

QCoro::Task<> cancelledSleep()
{
    Platform::CancellationSource source;
    source.cancel();
    co_await Platform::qt::sleep(1s, source.token());
}

template <typename Predicate> void runTurnsUntil(Predicate done)
{
    // Stops after 100 turns even if done never holds, so a lost failure shows as a failed
    // expectation, not a hang.
    for (int turn = 0; turn < 100 && !done(); ++turn) {
        QCoreApplication::processEvents();
    }
}

std::string messageOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(StartDetached, AFailureAfterASuspensionReachesTheHandler)
{
    std::optional<std::string> failure;
    bool reachedEnd = false;
    startDetached(failLater("late", &reachedEnd), [&](std::exception_ptr error) { failure = messageOf(error); });
    EXPECT_FALSE(failure.has_value());
    runTurnsUntil([&] { return failure.has_value(); });
    EXPECT_EQ(failure, "late");
    // The throw skipped the line that sets reachedEnd.
    EXPECT_FALSE(reachedEnd);
}

TEST(StartDetached, AFailureBeforeAnySuspensionReachesTheHandler)
{
    std::optional<std::string> failure;
    startDetached(failAtOnce(), [&](std::exception_ptr error) { failure = messageOf(error); });
    // Checked straight after the call: a failure before the first suspension reaches the handler
    // during startDetached itself.
    EXPECT_EQ(failure, "before any suspension");
}

TEST(StartDetached, CancellationIsHandedOverAsItself)
{
    bool cancelled = false;
    startDetached(cancelledSleep(), [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const Platform::CancellationError&) {
            cancelled = true;
        } catch (...) {
        }
    });
    // Set without running the loop, since sleep with an already-cancelled token throws at once.
    EXPECT_TRUE(cancelled);
}

TEST(StartDetached, ASuccessfulTaskRunsToItsEndWithoutCallingTheHandler)
{
    bool reachedEnd = false;
    bool handlerCalled = false;
    startDetached(failLater("", &reachedEnd), [&](std::exception_ptr) { handlerCalled = true; });
    runTurnsUntil([&] { return reachedEnd; });
    EXPECT_TRUE(reachedEnd);
    EXPECT_FALSE(handlerCalled);
}

TEST(StartDetached, AThrowingHandlerDoesNotEscape)
{
    // The handler's own exception is kept inside startDetached.
    EXPECT_NO_THROW(startDetached(failAtOnce(), [](std::exception_ptr) { throw std::logic_error("handler"); }));
}

} // namespace
