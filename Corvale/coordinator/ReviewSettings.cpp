/*
 * Keeps the review limits, the transcription engine and the cloud consent in step with the app's
 * stores. Each limit setter assigns, then runs its DidSet step, which clamps by re-entering the
 * setter and otherwise writes the value to the coaching policy or defaults. The consent methods
 * move the dialog flag, the stored choice and a pending review together, and call the optional
 * hooks at fixed points.
 */
#include "Corvale/coordinator/ReviewSettings.h"

#include "Corvale/coordinator/AppStores.h"
#include "Corvale/model/ReviewDisplaySettings.h"
#include "Corvale/model/ReviewLimitBounds.h"

namespace Corvale {

ReviewSettings::ReviewSettings(AppStores& stores, QObject* parent)
    : QObject(parent)
    ,
    // The stored engine does not matter yet: the first start replaces it.
    transcriptionEngine_(stores.transcriptionEngine.load())
    , cloudAnalysisAllowed_(stores.consent.cloudChoice() == std::optional(true))
    , showingCloudConsent_(false)
    ,
    // Read before the policy is stored for the first time; stored
    // directly, so the limits' observers do not run.
    reviewLocalLimit_(static_cast<int>(ReviewDisplaySettings::localLimit(stores.coachingPolicy.load())))
    , reviewCandidateLimit_(static_cast<int>(ReviewDisplaySettings::candidateLimit(stores.coachingPolicy.load())))
    , reviewCardLimit_(static_cast<int>(ReviewDisplaySettings::cardLimit(stores.defaults)))
    , stores_(stores)
{
    stores_.coachingPolicy.ensureStored();
    // The limit properties notify only on a real change, so the effective limit's signal fires
    // whenever either limit actually changes, even if the minimum stays the same.
    for (const auto changed :
        { &ReviewSettings::reviewLocalLimitChanged, &ReviewSettings::reviewCandidateLimitChanged }) {
        connect(this, changed, this, &ReviewSettings::effectiveReviewCandidateLimitChanged);
    }
}

// ---- Limits

// Every assignment runs the observer, also of an equal value. A clamped value
// is assigned again, which runs the observer once more with the unclamped
// value as the previous one.

void ReviewSettings::setReviewLocalLimit(int value)
{
    const int previous = reviewLocalLimit_;
    assignObserved(*this, reviewLocalLimit_, value, &ReviewSettings::reviewLocalLimitChanged);
    reviewLocalLimitDidSet(previous);
}

void ReviewSettings::reviewLocalLimitDidSet(int previous)
{
    const int clamped = ReviewLimitBounds::clampLocalLimit(reviewLocalLimit_);
    if (clamped != reviewLocalLimit_) {
        // The inner call sees the out-of-range value as `previous`, so it always stores the
        // clamped one; the outer call stops here to avoid acting on the stale value.
        setReviewLocalLimit(clamped);
        return;
    }
    // Candidates may not exceed the local limit: lowering local from 8 to 5 while candidates are 8
    // sets candidates to 5, and that nested call stores its own policy change before the local one
    // below.
    if (reviewCandidateLimit_ > clamped) {
        setReviewCandidateLimit(clamped);
    }
    // Skips the policy write when an assignment left the value unchanged.
    if (previous != clamped) {
        stores_.coachingPolicy.update(
            [clamped](CoachingPolicy& policy) { policy.local.maximumPreliminaryCandidates = clamped; });
    }
}

void ReviewSettings::setReviewCandidateLimit(int value)
{
    const int previous = reviewCandidateLimit_;
    assignObserved(*this, reviewCandidateLimit_, value, &ReviewSettings::reviewCandidateLimitChanged);
    reviewCandidateLimitDidSet(previous);
}

void ReviewSettings::reviewCandidateLimitDidSet(int previous)
{
    // Clamped against the current local limit, so the local limit must be assigned before this one
    // for the two to agree.
    const int clamped = ReviewLimitBounds::clampCandidateLimit(reviewCandidateLimit_, reviewLocalLimit_);
    if (clamped != reviewCandidateLimit_) {
        setReviewCandidateLimit(clamped);
        return;
    }
    if (previous != clamped) {
        stores_.coachingPolicy.update(
            [clamped](CoachingPolicy& policy) { policy.local.maximumCloudCandidates = clamped; });
    }
}

void ReviewSettings::setReviewCardLimit(int value)
{
    assignObserved(*this, reviewCardLimit_, value, &ReviewSettings::reviewCardLimitChanged);
    reviewCardLimitDidSet();
}

void ReviewSettings::reviewCardLimitDidSet()
{
    const int clamped = ReviewLimitBounds::clampCardLimit(reviewCardLimit_);
    if (clamped != reviewCardLimit_) {
        setReviewCardLimit(clamped);
        return;
    }
    // Stored on every in-range assignment, equal values included, before the hook runs.
    ReviewDisplaySettings::saveCardLimit(clamped, stores_.defaults);
    if (hooks_.cardLimitDidSet) {
        hooks_.cardLimitDidSet();
    }
}

void ReviewSettings::syncReviewSettingsFromPersistence()
{
    const CoachingPolicy policy = stores_.coachingPolicy.load();
    // Local before candidate, so the candidate clamp sees the loaded local limit.
    setReviewLocalLimit(static_cast<int>(ReviewDisplaySettings::localLimit(policy)));
    setReviewCandidateLimit(static_cast<int>(ReviewDisplaySettings::candidateLimit(policy)));
    setReviewCardLimit(static_cast<int>(ReviewDisplaySettings::cardLimit(stores_.defaults)));
}

void ReviewSettings::restoreDefaultConsentAndEngine()
{
    setShowingCloudConsent(false);
    setCloudAnalysisAllowed(false);
    // Reassigns whatever the store now loads; setTranscriptionEngine writes it straight back.
    setTranscriptionEngine(stores_.transcriptionEngine.load());
}

void ReviewSettings::restoreDefaultLimits()
{
    // Same order as the sync: local first, so the candidate default is clamped against the new
    // local limit.
    setReviewLocalLimit(static_cast<int>(ReviewDisplaySettings::defaultLocalLimit));
    setReviewCandidateLimit(static_cast<int>(ReviewDisplaySettings::defaultCandidateLimit));
    setReviewCardLimit(static_cast<int>(ReviewDisplaySettings::defaultCardLimit));
}

// ---- Engine

void ReviewSettings::setTranscriptionEngine(TranscriptionEngine engine)
{
    assignObserved(*this, transcriptionEngine_, engine, &ReviewSettings::transcriptionEngineChanged);
    // Stored on every assignment; a running capture keeps its engine.
    stores_.transcriptionEngine.save(engine);
}

// ---- Cloud consent

bool ReviewSettings::hasCloudChoice() const
{
    // True for either answer; false only when no choice was ever stored.
    return stores_.consent.cloudChoice().has_value();
}

void ReviewSettings::requestCloudConsent()
{
    setShowingCloudConsent(true);
}

void ReviewSettings::requestCloudConsentBeforeReview()
{
    reviewAfterCloudConsent_ = true;
    setShowingCloudConsent(true);
}

void ReviewSettings::dismissCloudConsentForLogin()
{
    // Nothing is stored, so hasCloudChoice() keeps its previous answer.
    setShowingCloudConsent(false);
    reviewAfterCloudConsent_ = false;
}

void ReviewSettings::resolveCloudConsent(bool allowed)
{
    // Stored before the property changes and the dialog closes, so anything reacting to those
    // already sees the stored choice.
    stores_.consent.setCloudAllowed(allowed);
    setCloudAnalysisAllowed(allowed);
    setShowingCloudConsent(false);
    // The flag is cleared before the hook runs, so a hook that asks again starts a fresh wait.
    if (reviewAfterCloudConsent_) {
        reviewAfterCloudConsent_ = false;
        if (hooks_.reviewAwaitedConsent) {
            hooks_.reviewAwaitedConsent();
        }
    }
}

void ReviewSettings::revokeCloudConsent()
{
    if (hooks_.cloudConsentWillBeRevoked) {
        hooks_.cloudConsentWillBeRevoked();
    }
    // Cleared first so resolveCloudConsent does not start a waiting review with the declined
    // choice.
    reviewAfterCloudConsent_ = false;
    resolveCloudConsent(false);
}

} // namespace Corvale
