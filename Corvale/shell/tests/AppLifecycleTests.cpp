/*
 * Checks that AppLifecycle runs its persist coroutine each time the application goes inactive or
 * hidden. The run is deferred to the event loop rather than made inside the phase notification,
 * and becoming active never runs it.
 */
#include "Corvale/shell/AppLifecycle.h"

#include "Corvale/testing/EventLoopTurns.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using testing::settle;

TEST(AppLifecycle, CheckpointsWheneverTheApplicationStopsBeingActive)
{
    int persisted = 0;
    // The lifecycle starts active, so the first active report below is not a change.
    AppLifecycle lifecycle(
        [&]() -> QCoro::Task<> {
            ++persisted;
            co_return;
        },
        Qt::ApplicationActive);

    lifecycle.phaseChanged(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(persisted, 0) << "the phase the application starts with triggers nothing";

    lifecycle.phaseChanged(Qt::ApplicationInactive);
    EXPECT_EQ(persisted, 0) << "never inside the notification";
    settle();
    EXPECT_EQ(persisted, 1);
    lifecycle.phaseChanged(Qt::ApplicationHidden);
    settle();
    EXPECT_EQ(persisted, 2) << "inactive, then in the background: once more";
    lifecycle.phaseChanged(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(persisted, 2) << "becoming active saves nothing";
}

} // namespace
} // namespace Corvale
