#pragma once

#include "Corvale/capture/TranscriptionEngine.h"
#include "Corvale/coordinator/CoordinatorProperty.h"

#include <QObject>

#include <algorithm>
#include <functional>

namespace Corvale {

struct AppStores;

// The settings a review runs under, each stored as it is assigned: the
// three review limits (held within ReviewLimitBounds after every
// assignment), the transcription engine and the cloud-analysis consent with
// its dialog.
//
// GUI thread only. Properties notify only on a real change; the limits' and
// the engine's observers run on every assignment.
class ReviewSettings final : public QObject {
    Q_OBJECT

    // The user's choices on the settings pages.
    CORVALE_EDITABLE_WITH_OBSERVER(Corvale::TranscriptionEngine, transcriptionEngine, setTranscriptionEngine)
    CORVALE_OBSERVED_ONCE(bool, cloudAnalysisAllowed, setCloudAnalysisAllowed)
    CORVALE_OBSERVED_ONCE(bool, showingCloudConsent, setShowingCloudConsent)
    CORVALE_EDITABLE_WITH_OBSERVER(int, reviewLocalLimit, setReviewLocalLimit)
    CORVALE_EDITABLE_WITH_OBSERVER(int, reviewCandidateLimit, setReviewCandidateLimit)
    CORVALE_EDITABLE_WITH_OBSERVER(int, reviewCardLimit, setReviewCardLimit)
    Q_PROPERTY(int effectiveReviewCandidateLimit READ effectiveReviewCandidateLimit NOTIFY
            effectiveReviewCandidateLimitChanged)

public:
    // What the settings ask of the rest of the coordinator.
    struct Hooks {
        // After every assignment of the card limit, once it is stored.
        std::function<void()> cardLimitDidSet;
        // A review waited for the cloud answer, which has now been given.
        std::function<void()> reviewAwaitedConsent;
        // Before a revoked cloud consent is stored.
        std::function<void()> cloudConsentWillBeRevoked;
    };

    // Reads the stored settings without running the observers, then stores
    // the coaching policy if none is.
    // `stores` must outlive the settings.
    explicit ReviewSettings(AppStores& stores, QObject* parent = nullptr);

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // The smaller of the candidate and the local limit.
    int effectiveReviewCandidateLimit() const noexcept { return std::min(reviewCandidateLimit_, reviewLocalLimit_); }
    // Assigns the limits their values from the stored policy and card count.
    void syncReviewSettingsFromPersistence();
    // After the suite was reset: the consent (its dialog closed) and the
    // engine back to their defaults, then, once the practice voice is, the
    // limits.
    void restoreDefaultConsentAndEngine();
    void restoreDefaultLimits();

    // Whether the user ever answered the cloud question.
    bool hasCloudChoice() const;
    void requestCloudConsent();
    // Asks for the cloud choice and starts the review once it is given.
    void requestCloudConsentBeforeReview();
    // Whether a review waits for the cloud answer.
    bool isReviewAwaitingConsent() const noexcept { return reviewAfterCloudConsent_; }
    // Drops a review waiting for the cloud answer; stores no choice.
    void dismissCloudConsentForLogin();
    // Stores the answer and starts a review that waited for it.
    void resolveCloudConsent(bool allowed);
    // Stops a running review and stores a declined choice.
    void revokeCloudConsent();

Q_SIGNALS:
    void effectiveReviewCandidateLimitChanged();

private:
    friend struct CoordinatorState;

    void reviewLocalLimitDidSet(int previous);
    void reviewCandidateLimitDidSet(int previous);
    void reviewCardLimitDidSet();

    AppStores& stores_;
    bool reviewAfterCloudConsent_ = false;
    Hooks hooks_;
};

} // namespace Corvale
