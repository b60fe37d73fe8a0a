#include "ReviewRunHarness.h"

#include "Corvale/base/AppDataScope.h"

#include <gtest/gtest.h>

namespace AppCoordinatorPolicyHandleTests {

using namespace Corvale;
using namespace Corvale::review_run_testing;
using namespace std::chrono_literals;

// The coordinator is handed stores over a suite of their own, while the
// application's suite (which code reaching for a global would read) holds a
// policy that scores hedges twice as high. A review must score, limit and
// record under the handed policy only.
TEST(AppCoordinatorPolicyHandle, TheReviewReadsAndWritesThePolicyItWasHanded)
{
    ReviewWorkday workday;
    CoordinatorEnvironment& environment = workday.environment;
    environment.stores = AppStores(Platform::Defaults("com.corvale.tests.handed"), environment.clock);
    environment.attest();
    AppStores& handed = environment.stores;
    // Hedges alone no longer make a turn worth a look.
    handed.coachingPolicy.update([](CoachingPolicy& policy) { policy.local.hedgeSignal = 0; });
    CoachingPolicyStore application(AppDataScope::defaults(), environment.clock);
    application.update([](CoachingPolicy& policy) { policy.local.hedgeSignal = 4; });
    const CoachingPolicy applicationBefore = application.load();

    AppCoordinator& coordinator = workday.launch();
    workday.chooseCloud(false);
    const auto start = environment.clock.now() - 2h;
    // Strong, hedged (strong under the application's policy, clear under
    // the handed one) and clear.
    workday.selectTurns({ strongTurn(start, 0), uncertainTurn(start + 1min, 1), clearTurn(start + 2min, 2) });
    workday.runReview();

    ASSERT_EQ(coordinator.workdayState(), WorkdayState::completed);
    EXPECT_EQ(coordinator.reviewPreliminaryCount(), 1);
    ASSERT_EQ(coordinator.reviewHistory().size(), 1u);
    EXPECT_EQ(coordinator.reviewHistory().front().policyRevision(), handed.coachingPolicy.load().revision);

    CoordinatorState::setReviewLocalLimit(coordinator, 20);
    EXPECT_EQ(handed.coachingPolicy.load().local.maximumPreliminaryCandidates, 20);
    EXPECT_EQ(application.load(), applicationBefore) << "the application's suite is never touched";
}

} // namespace AppCoordinatorPolicyHandleTests
