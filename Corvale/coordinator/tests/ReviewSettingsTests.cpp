/*
 * Tests ReviewSettings over a fresh CoordinatorEnvironment. They check how the three review limits
 * are clamped against fixed bounds and against each other, and how they are written to the
 * coaching policy and the defaults. They also check that sync brings stored values back within
 * bounds, where the transcription engine is stored, and which hooks consent changes call and in
 * what order. The last fixture launches a whole coordinator to check that a changed card limit
 * reaches the daily review shown at once.
 */
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/testing/CoordinatorHarness.h"

#include "Corvale/capture/TranscriptionEngineStore.h"
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/model/ReviewDisplaySettings.h"

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace ReviewSettingsTests {

enum class Limit { local, candidate, card };

struct Assignment {
    Limit limit;
    int value;
};

// Dispatches on the limit, so a row can list assignments of any kind in any order.
void assign(ReviewSettings& settings, const Assignment& assignment)
{
    switch (assignment.limit) {
    case Limit::local:
        settings.setReviewLocalLimit(assignment.value);
        break;
    case Limit::candidate:
        settings.setReviewCandidateLimit(assignment.value);
        break;
    case Limit::card:
        settings.setReviewCardLimit(assignment.value);
        break;
    }
}

CoachingIssue issue(IssueType type)
{
    return CoachingIssue(Platform::Uuid::random(), type, QStringLiteral("title"), QStringLiteral("what happened"),
        QStringLiteral("why it matters"), QStringLiteral("I think maybe"), QStringLiteral("I recommend"),
        QStringLiteral("Say it plainly."));
}

class ReviewSettingsTest : public ::testing::Test {
protected:
    CoordinatorEnvironment environment;
    ReviewSettings settings { environment.stores };
};

TEST_F(ReviewSettingsTest, AssignmentsAreClampedAndPersisted)
{
    struct Row {
        const char* name;
        std::vector<Assignment> assignments;
        int local;
        int candidate;
        int card;
    };
    // The expected values bear out defaults of 80 local, 40 candidate and 3 cards, bounds of 10 to
    // 80 for both turn limits, cards clamped to 1 to 3, and a candidate limit that never exceeds
    // the local one: local 30 pulls the candidate from 40 to 30, while raising local from 20 to 70
    // leaves it at 20.
    const std::vector<Row> rows {
        { "local below the floor", { { Limit::local, 5 } }, 10, 10, 3 },
        { "local above the ceiling", { { Limit::local, 200 } }, 80, 40, 3 },
        { "local below the candidate pulls it down", { { Limit::local, 30 } }, 30, 30, 3 },
        { "candidate above the local", { { Limit::local, 50 }, { Limit::candidate, 60 } }, 50, 50, 3 },
        { "candidate below the floor", { { Limit::candidate, 5 } }, 80, 10, 3 },
        { "candidate above the ceiling", { { Limit::candidate, 200 } }, 80, 80, 3 },
        { "raising the local keeps the candidate", { { Limit::local, 20 }, { Limit::local, 70 } }, 70, 20, 3 },
        { "no cards", { { Limit::card, 0 } }, 80, 40, 1 },
        { "more cards than a review shows", { { Limit::card, 8 } }, 80, 40, 3 },
        { "two cards", { { Limit::card, 2 } }, 80, 40, 2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own environment and settings, so no row sees another row's writes.
        CoordinatorEnvironment rowEnvironment;
        ReviewSettings rowSettings(rowEnvironment.stores);
        for (const Assignment& assignment : row.assignments) {
            assign(rowSettings, assignment);
        }
        EXPECT_EQ(rowSettings.reviewLocalLimit(), row.local);
        EXPECT_EQ(rowSettings.reviewCandidateLimit(), row.candidate);
        EXPECT_EQ(rowSettings.reviewCardLimit(), row.card);
        const CoachingPolicy stored = rowEnvironment.stores.coachingPolicy.load();
        EXPECT_EQ(stored.local.maximumPreliminaryCandidates, row.local);
        EXPECT_EQ(stored.local.maximumCloudCandidates, row.candidate);
        // The card limit is read from the defaults, not from the coaching policy.
        EXPECT_EQ(ReviewDisplaySettings::cardLimit(rowEnvironment.defaults), row.card);
    }
}

TEST_F(ReviewSettingsTest, LoweringTheLocalLimitWritesThePolicyTwiceAndAnEqualValueNever)
{
    const auto revisionBefore = environment.stores.coachingPolicy.load().revision;

    // From the defaults of 80 and 40, local 30 also clamps the candidate to 30, which the revision
    // shows as two policy writes.
    settings.setReviewLocalLimit(30);
    EXPECT_EQ(environment.stores.coachingPolicy.load().revision, revisionBefore + 2);

    const NotificationCounter notifications(&settings, &ReviewSettings::reviewLocalLimitChanged);
    // Setting local to its current 30 and the candidate to its current 30 must write nothing and
    // emit no local change.
    settings.setReviewLocalLimit(30);
    settings.setReviewCandidateLimit(30);
    EXPECT_EQ(environment.stores.coachingPolicy.load().revision, revisionBefore + 2);
    EXPECT_EQ(notifications.count(), 0);
}

TEST_F(ReviewSettingsTest, TheCardCountIsStoredAtEveryAssignment)
{
    // The key starts unset, so reading 3 afterwards shows the setter wrote it even though 3 is the
    // default.
    ASSERT_FALSE(environment.defaults.objectForKey(ReviewDisplaySettings::cardLimitKey));

    settings.setReviewCardLimit(3);

    EXPECT_EQ(environment.defaults.integerForKey(ReviewDisplaySettings::cardLimitKey), 3);
}

TEST_F(ReviewSettingsTest, SyncTakesTheStoredValuesWithinTheirBounds)
{
    // The stored candidate 50 exceeds the stored local 30 and the stored card count 9 exceeds the
    // maximum; sync clamps them to 30 and 3 and writes both clamped values back to their stores.
    environment.stores.coachingPolicy.update([](CoachingPolicy& policy) {
        policy.local.maximumPreliminaryCandidates = 30;
        policy.local.maximumCloudCandidates = 50;
    });
    environment.defaults.set(std::int64_t { 9 }, ReviewDisplaySettings::cardLimitKey);

    settings.syncReviewSettingsFromPersistence();

    EXPECT_EQ(settings.reviewLocalLimit(), 30);
    EXPECT_EQ(settings.reviewCandidateLimit(), 30);
    EXPECT_EQ(settings.reviewCardLimit(), 3);
    EXPECT_EQ(environment.stores.coachingPolicy.load().local.maximumCloudCandidates, 30);
    EXPECT_EQ(environment.defaults.integerForKey(ReviewDisplaySettings::cardLimitKey), 3);
}

TEST_F(ReviewSettingsTest, EveryEngineAssignmentIsStored)
{

    // The first engine is checked as its string under the engine store's defaults key, the second
    // through the engine store's load.
    settings.setTranscriptionEngine(TranscriptionEngine::apple);
    EXPECT_EQ(environment.defaults.stringForKey(TranscriptionEngineStore::key), "apple");

    settings.setTranscriptionEngine(TranscriptionEngine::murmuro);
    EXPECT_EQ(environment.stores.transcriptionEngine.load(), TranscriptionEngine::murmuro);
}

// The hooks the coordinator wires: each is called at its moment, and only
// then.
TEST_F(ReviewSettingsTest, ConsentCallsTheReviewThatWaitedAndStopsTheRunningOneFirst)
{
    QStringList calls;
    settings.setHooks({
        .cardLimitDidSet = [&] { calls << QStringLiteral("cards"); },
        .reviewAwaitedConsent = [&] { calls << QStringLiteral("review"); },
        .cloudConsentWillBeRevoked =
            [&] {
                // Reading the store inside the hook tells whether it ran before or after the
                // revocation was stored.
                calls << (environment.stores.consent.cloudChoice() == std::optional(true)
                        ? QStringLiteral("stop while allowed")
                        : QStringLiteral("stop too late"));
            },
    });

    // A plain request that no review waits for calls no hook when answered.
    settings.requestCloudConsent();
    settings.resolveCloudConsent(true);
    EXPECT_TRUE(calls.isEmpty()) << "nobody waited for the answer";

    // Dismissing for login drops the review that waited, so the later answer calls nothing.
    settings.requestCloudConsentBeforeReview();
    settings.dismissCloudConsentForLogin();
    settings.resolveCloudConsent(true);
    EXPECT_TRUE(calls.isEmpty()) << "the dismissal dropped the waiting review";

    settings.requestCloudConsentBeforeReview();
    EXPECT_TRUE(settings.showingCloudConsent());
    // The second answer finds nothing waiting, so the review hook runs once.
    settings.resolveCloudConsent(true);
    settings.resolveCloudConsent(true);
    EXPECT_EQ(calls, QStringList { QStringLiteral("review") }) << "one answer starts one review";

    // Revoking while a review waits calls the stop hook while the store still says allowed, does
    // not start the waiting review, closes the consent prompt and stores false; the card setter
    // then calls its own hook.
    settings.requestCloudConsentBeforeReview();
    settings.revokeCloudConsent();
    settings.setReviewCardLimit(2);
    EXPECT_EQ(calls,
        (QStringList { QStringLiteral("review"), QStringLiteral("stop while allowed"), QStringLiteral("cards") }));
    EXPECT_FALSE(settings.cloudAnalysisAllowed());
    EXPECT_FALSE(settings.showingCloudConsent());
    EXPECT_EQ(environment.stores.consent.cloudChoice(), std::optional(false));
}

class ReviewSettingsWiring : public ::testing::Test {
protected:
    CoordinatorEnvironment environment;
};

TEST_F(ReviewSettingsWiring, AShownReviewGetsTheNewNumberOfCardsAtOnce)
{
    const auto coordinator = environment.launch();
    const std::vector<CoachingIssue> ranked { issue(IssueType::clarity), issue(IssueType::grammar),
        issue(IssueType::concision), issue(IssueType::directness) };
    AppCoordinatorTestAccess::setRankedReviewCandidates(*coordinator, ranked);
    AppCoordinatorTestAccess::setDismissedReviewIssueIDs(*coordinator, { ranked[0].id });

    // While paused the daily review is empty even with a card limit set.
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    CoordinatorState::setReviewCardLimit(*coordinator, 1);
    EXPECT_TRUE(coordinator->dailyReview().empty());

    // Once completed, a limit of 2 shows the first two issues left after the dismissed one, in
    // rank order, without any reload.
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::completed);
    CoordinatorState::setReviewCardLimit(*coordinator, 2);
    EXPECT_EQ(coordinator->dailyReview(), (std::vector { ranked[1], ranked[2] }));
}

} // namespace ReviewSettingsTests
