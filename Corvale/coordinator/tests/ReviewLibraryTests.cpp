#include "Corvale/coordinator/PracticeSpeechController.h"
#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/testing/CoordinatorHarness.h"

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace ReviewLibraryTests {

// A library on its own, over the environment's store and suite, with the
// hooks the coordinator would wire answered by the test.
class ReviewLibraryTest : public ::testing::Test {
protected:
    std::unique_ptr<ReviewLibrary> makeLibrary()
    {
        return std::make_unique<ReviewLibrary>(
            ReviewLibrary::Services {
                .sessionStore = environment.sessionStore,
                .stores = environment.stores,
                .isLocalDataAccessible = [] { return true; },
                .isStaging = [this] { return staging; },
                .localAccountID = [] { return std::optional(QStringLiteral("owner")); },
                .enqueueReviewSync = {},
            },
            settings, speech);
    }

    CoordinatorEnvironment environment;
    ReviewSettings settings { environment.stores };
    PracticeSpeechController speech { environment.playback, environment.stores.speechVoice };
    bool staging = false;
};

// The staging backend's choices are shown but never stored, so a later
// production session does not start from a test's focus.
TEST_F(ReviewLibraryTest, TheFocusIsStoredOnlyOutsideStaging)
{
    for (const bool stagingRow : { false, true }) {
        SCOPED_TRACE(stagingRow ? "staging" : "production");
        environment.stores.progressFocus.save(std::nullopt);
        staging = stagingRow;
        const auto library = makeLibrary();

        runTask(library->setNextFocus(IssueType::clarity));

        EXPECT_EQ(library->nextFocusType(), std::optional<IssueType>(IssueType::clarity));
        EXPECT_EQ(environment.stores.progressFocus.load(),
            stagingRow ? std::nullopt : std::optional<IssueType>(IssueType::clarity));
    }
}

// Review sync keeps only a weak hold: a reload it asks for after the library
// went must find nothing to call.
TEST_F(ReviewLibraryTest, ReviewSyncLetsGoOfTheLibraryWithIt)
{
    auto library = makeLibrary();
    const std::weak_ptr<ReviewSyncCoordinator> reloader = library->reviewSyncCoordinator();
    ASSERT_FALSE(reloader.expired());

    library.reset();

    EXPECT_TRUE(reloader.expired());
}

} // namespace ReviewLibraryTests
