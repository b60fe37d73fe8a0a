#include "Corvale/coordinator/PracticeSpeechController.h"
#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/model/testing/ReviewArchiveTestSupport.h"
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

// A deletion of the local data that ends while a new review is sealed may
// have run before the seal landed: the review would come back at the next
// launch. It is deleted again and stays out of the history.
TEST_F(ReviewLibraryTest, ANewReviewSealedWhileTheDataWasDeletedIsNotKept)
{
    const auto library = makeLibrary();
    const ReviewArchive archive = testing_support::archive(
        Platform::Uuid::random(), environment.clock.now(), environment.clock.now() - std::chrono::hours(1));
    auto hold = std::make_unique<StorageHold>();
    QCoro::Task<bool> archiving = library->archiveNewReview(archive, std::nullopt, [] { return true; });

    library->resetReviewHistory();
    hold->release();

    EXPECT_FALSE(runTask(std::move(archiving)));
    EXPECT_TRUE(library->reviewHistory().empty());
    EXPECT_FALSE(library->currentReviewArchiveID());
    EXPECT_TRUE(runTask(environment.sessionStore.allReviews()).empty());
}

// Otherwise it joins the history once, whatever a read of the history put
// there meanwhile, and becomes the current review while it is the open
// session's.
TEST_F(ReviewLibraryTest, ANewReviewJoinsTheHistoryOnce)
{
    for (const bool current : { true, false }) {
        SCOPED_TRACE(current ? "the open session's" : "another session's");
        const auto library = makeLibrary();
        const ReviewArchive archive = testing_support::archive(
            Platform::Uuid::random(), environment.clock.now(), environment.clock.now() - std::chrono::hours(1));
        CoordinatorState::setReviewHistory(*library, { archive });

        EXPECT_TRUE(runTask(library->archiveNewReview(archive, std::nullopt, [current] { return current; })));

        ASSERT_EQ(library->reviewHistory().size(), 1u);
        EXPECT_EQ(library->currentReviewArchiveID(), current ? std::optional(archive.id()) : std::nullopt);
    }
}

} // namespace ReviewLibraryTests
