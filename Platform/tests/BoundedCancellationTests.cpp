/*
 * These tests check that a BoundedCancellation token is cancelled by whichever comes first, its
 * outer token or its time bound, and that boundPassed reports which one it was. PassedBound is a
 * Sleeper that returns at once, so the bound passes without waiting. awaitCancelled waits for the
 * token for at most kHangGuard. The last test shows that destroying the object stops its one-hour
 * watch straight away.
 */
#include "Platform/BoundedCancellation.h"

#include "Platform/testing/HangGuard.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using Platform::BoundedCancellation;
using Platform::CancellationSource;
using Platform::CancellationToken;

// A bound that has passed as soon as it is waited for.
class PassedBound final : public Platform::Sleeper {
public:
    // The duration is ignored, so the watch sees its bound pass as soon as it starts. The call
    // throws only if cancellation was already requested.
    void sleep(std::chrono::duration<double>, const CancellationToken& cancellation) override
    {
        cancellation.throwIfCancelled();
    }
};

bool awaitCancelled(const CancellationToken& token)
{
    std::mutex mutex;
    std::condition_variable_any cancelled;
    std::unique_lock lock(mutex);
    std::stop_token stop = token.stopToken();
    // The predicate never holds, so wait_for returns false whether the stop was requested or
    // kHangGuard ran out. isCancelled afterwards tells the two apart.
    return cancelled.wait_for(lock, stop, kHangGuard, [] { return false; }) || token.isCancelled();
}

TEST(BoundedCancellation, TheTokenEndsWithTheOuterOneOrTheBoundAndTellsWhich)
{
    {
        SCOPED_TRACE("the outer token is cancelled first");
        CancellationSource outer;
        const BoundedCancellation bounded(outer.token(), std::chrono::hours(1));
        EXPECT_FALSE(bounded.token().isCancelled());
        outer.cancel();
        EXPECT_TRUE(bounded.token().isCancelled());
        // The outer cancellation ended the token, so the bound is not reported as passed.
        EXPECT_FALSE(bounded.boundPassed());
    }
    {
        SCOPED_TRACE("an outer token cancelled before");
        CancellationSource outer;
        outer.cancel();
        const BoundedCancellation bounded(outer.token(), std::chrono::hours(1));
        EXPECT_TRUE(bounded.token().isCancelled());
        // An outer token that is already cancelled makes the bounded token cancelled from the
        // start, again without the bound passing.
        EXPECT_FALSE(bounded.boundPassed());
    }
    {
        SCOPED_TRACE("the bound passes");
        PassedBound passed;
        const BoundedCancellation bounded(CancellationToken(), std::chrono::seconds(1), passed);
        ASSERT_TRUE(awaitCancelled(bounded.token()));
        EXPECT_TRUE(bounded.boundPassed());
    }
}

// An hour's bound on the real clock: only a watch that stops when its
// owner goes lets this test end.
TEST(BoundedCancellation, GoingStopsTheWatchAtOnce)
{
    // Twenty objects are created and destroyed with an hour's bound each, so a destructor that
    // waited for its bound would never let this loop finish.
    for (int i = 0; i < 20; ++i) {
        const BoundedCancellation bounded(CancellationToken(), std::chrono::hours(1));
        EXPECT_FALSE(bounded.token().isCancelled());
    }
}

} // namespace
