/*
 * Keeps three review limits in range and stores them: the local and candidate limits go into the
 * coaching policy, the card limit into the defaults store. Each setter assigns, then its didSet
 * clamps. A value out of range calls the setter again and returns, so only the in-range call
 * stores anything. The candidate limit is also kept at or below the local limit.
 */
#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/capture/TranscriptionEngineStore.h"
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/model/ReviewDisplaySettings.h"

#include <algorithm>

namespace Corvale {

namespace {

constexpr int minimumExcerptLimit = 10;
constexpr int maximumExcerptLimit = static_cast<int>(ReviewDisplaySettings::defaultLocalLimit);
constexpr int minimumCardLimit = 1;
// Not ReviewDisplaySettings::maximumCardLimit: a review shows at most three.
constexpr int maximumCardLimit = static_cast<int>(ReviewDisplaySettings::defaultCardLimit);

} // namespace

// Every assignment runs the observer, also of an equal value. A clamped value
// is assigned again, which runs the observer once more with the unclamped
// value as the previous one.

void AppCoordinator::setReviewLocalLimit(int value)
{
    const int previous = reviewLocalLimit_;
    assignObserved(reviewLocalLimit_, value, &AppCoordinator::reviewLocalLimitChanged);
    reviewLocalLimitDidSet(previous);
}

void AppCoordinator::reviewLocalLimitDidSet(int previous)
{
    // When this clamps, the nested call finishes the work, already holding a value in range.
    const int clamped = std::clamp(reviewLocalLimit_, minimumExcerptLimit, maximumExcerptLimit);
    if (clamped != reviewLocalLimit_) {
        setReviewLocalLimit(clamped);
        return;
    }
    // A lower local limit pulls the candidate limit down too: local set to 12 while candidates are
    // 20 sets candidates to 12.
    if (reviewCandidateLimit_ > clamped) {
        setReviewCandidateLimit(clamped);
    }
    // In a nested call, previous is the rejected value, so the policy is written even if the limit
    // ends where it began: stored 10, set 5, nested call sees 5 against 10.
    if (previous != clamped) {
        services_.stores.coachingPolicy.update(
            [clamped](CoachingPolicy& policy) { policy.local.maximumPreliminaryCandidates = clamped; });
    }
}

void AppCoordinator::setReviewCandidateLimit(int value)
{
    const int previous = reviewCandidateLimit_;
    assignObserved(reviewCandidateLimit_, value, &AppCoordinator::reviewCandidateLimitChanged);
    reviewCandidateLimitDidSet(previous);
}

void AppCoordinator::reviewCandidateLimitDidSet(int previous)
{
    // With the local limit in range, any value above it ends at the local limit and any value
    // below 10 ends at 10.
    const int clamped
        = std::min(std::clamp(reviewCandidateLimit_, minimumExcerptLimit, maximumExcerptLimit), reviewLocalLimit_);
    if (clamped != reviewCandidateLimit_) {
        setReviewCandidateLimit(clamped);
        return;
    }
    if (previous != clamped) {
        services_.stores.coachingPolicy.update(
            [clamped](CoachingPolicy& policy) { policy.local.maximumCloudCandidates = clamped; });
    }
}

void AppCoordinator::setReviewCardLimit(int value)
{
    assignObserved(reviewCardLimit_, value, &AppCoordinator::reviewCardLimitChanged);
    reviewCardLimitDidSet();
}

void AppCoordinator::reviewCardLimitDidSet()
{
    const int clamped = std::clamp(reviewCardLimit_, minimumCardLimit, maximumCardLimit);
    if (clamped != reviewCardLimit_) {
        setReviewCardLimit(clamped);
        return;
    }
    // Runs on every in-range assignment, so an equal value is saved again.
    ReviewDisplaySettings::saveCardLimit(clamped, services_.stores.defaults);
    if (workdayState_ == WorkdayState::completed) {
        refreshVisibleReview();
    }
}

void AppCoordinator::syncReviewSettingsFromPersistence()
{
    const CoachingPolicy policy = services_.stores.coachingPolicy.load();
    // Local before candidate: the candidate clamp reads reviewLocalLimit_.
    setReviewLocalLimit(static_cast<int>(ReviewDisplaySettings::localLimit(policy)));
    setReviewCandidateLimit(static_cast<int>(ReviewDisplaySettings::candidateLimit(policy)));
    setReviewCardLimit(static_cast<int>(ReviewDisplaySettings::cardLimit(services_.stores.defaults)));
}

void AppCoordinator::setTranscriptionEngine(TranscriptionEngine engine)
{
    assignObserved(transcriptionEngine_, engine, &AppCoordinator::transcriptionEngineChanged);
    // Stored on every assignment; a running capture keeps its engine.
    services_.stores.transcriptionEngine.save(engine);
}

} // namespace Corvale
