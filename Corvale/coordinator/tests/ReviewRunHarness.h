/*
 * Gives review-run tests a way into the coordinator's private review state and steps, a pause
 * function that runs on a manual clock, turn builders whose rule scores land in known bands, and a
 * workday fixture. A test sets makeBackendReview if it needs one, calls launch, then selectTurns
 * and chooseCloud, then runReview. runReview calls settle, which pumps the Qt event loop and waits
 * in untilRunEnds until no run task is registered and the backend model is idle. The fixture's
 * pauses object is installed as services.reviewPause, so each positive pause the run asks for is
 * recorded and moves the virtual clock instead of blocking.
 */
#pragma once

#include "Corvale/coordinator/ReviewProcessingPacer.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/SealedStore.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <vector>

namespace Corvale {

// The review run's private steps and state, for tests.
struct AppCoordinatorReviewRunTestAccess {
    static const std::optional<Platform::Uuid>& reviewTaskID(const AppCoordinator& coordinator)
    {
        return coordinator.reviewRun_.taskID();
    }
    static bool hasReviewTask(const AppCoordinator& coordinator) { return coordinator.reviewRun_.hasTask(); }
    static const std::vector<CoachingIssue>& rankedReviewCandidates(const AppCoordinator& coordinator)
    {
        return coordinator.reviewLibrary_.rankedReviewCandidates();
    }
    // True while the settings hold a review back until the cloud consent answer arrives.
    static bool reviewAfterCloudConsent(const AppCoordinator& coordinator)
    {
        return coordinator.reviewSettings_.isReviewAwaitingConsent();
    }
    // True while the run still holds either part of the selection it took, the source turns or the
    // excluded ids, which it can hand back if it ends without a review.
    static bool holdsSelectionForRestore(const AppCoordinator& coordinator)
    {
        return coordinator.reviewRun_.reviewSelectionSourceTurns_.has_value()
            || coordinator.reviewRun_.reviewSelectionExcludedIDs_.has_value();
    }
    // Each of these forwards its arguments by move to the run's private step of the same name, so
    // a test can enter one stage with inputs it chose instead of running a whole review.
    static QCoro::Task<> presentRuleScreening(AppCoordinator& coordinator, std::vector<SpeechTurn> turns,
        std::vector<CandidateMoment> assessments, std::vector<CandidateMoment> selected,
        Platform::CancellationToken cancellation = {})
    {
        return coordinator.reviewRun_.presentRuleScreening(
            std::move(turns), std::move(assessments), std::move(selected), std::move(cancellation));
    }
    static OnDeviceCandidateReviewer::Progress rerankProgressHandler(AppCoordinator& coordinator,
        std::vector<CandidateMoment> candidates, Platform::CancellationToken cancellation = {})
    {
        return coordinator.reviewRun_.rerankProgressHandler(std::move(candidates), std::move(cancellation));
    }
    static QCoro::Task<> presentCandidateSelection(AppCoordinator& coordinator, std::vector<CandidateMoment> candidates,
        std::vector<CandidateMoment> selected, Platform::CancellationToken cancellation = {})
    {
        return coordinator.reviewRun_.presentCandidateSelection(
            std::move(candidates), std::move(selected), std::move(cancellation));
    }
    // Returns the id that finishReviewTrail later takes to end that processing item in a given
    // state.
    static Platform::Uuid beginReviewTrail(AppCoordinator& coordinator, const QString& text)
    {
        return coordinator.reviewRun_.beginReviewTrail(text);
    }
    static void finishReviewTrail(
        AppCoordinator& coordinator, const Platform::Uuid& id, ReviewProcessingItem::State state)
    {
        coordinator.reviewRun_.finishReviewTrail(id, state);
    }
};

namespace review_run_testing {

using namespace coordinator_testing;
using RunAccess = AppCoordinatorReviewRunTestAccess;

// The processing page's pauses on virtual time: each records its duration
// (the zero-length yields apart), runs the test's hook, then ends with
// CancellationError when its token is cancelled, and otherwise moves the
// clock on. None waits for real.
class VirtualReviewPauses {
public:
    // Advanced only by pauses that were not cancelled.
    Platform::ManualContinuousClock clock;
    // Positive durations only, in the order they were asked for; index i here and in cutShort
    // describe the same pause.
    std::vector<std::chrono::milliseconds> requested;
    // Per recorded pause: cancellation cut it short.
    std::vector<bool> cutShort;
    // Runs after the duration is recorded and before cutShort is read, so a hook that cancels the
    // run's token marks that same pause cut short and makes it throw.
    std::function<void(std::chrono::milliseconds duration)> onPause;

    // The returned function captures this, so this object must outlive whoever holds the function;
    // ReviewWorkday keeps both and drops the coordinator first.
    ReviewProcessingPacer::Sleep sleep()
    {
        return [this](std::chrono::milliseconds duration, Platform::CancellationToken cancellation) {
            return pause(duration, std::move(cancellation));
        };
    }

    // How many recorded pauses lasted `duration`.
    long count(std::chrono::milliseconds duration) const
    {
        // Matches exactly, and zero-length yields are never recorded, so count(0ms) is always 0.
        return std::count(requested.begin(), requested.end(), duration);
    }

private:
    QCoro::Task<> pause(std::chrono::milliseconds duration, Platform::CancellationToken cancellation)
    {
        // Non-positive durations act as yields: no record and no hook, but they still end in
        // CancellationError when the token is cancelled.
        if (duration > std::chrono::milliseconds(0)) {
            requested.push_back(duration);
            if (onPause) {
                onPause(duration);
            }
            // Pushed in the same branch as requested, so both vectors always have the same length.
            cutShort.push_back(cancellation.isCancelled());
        }
        // Throwing before the advance leaves the virtual clock where it was for a cancelled pause.
        cancellation.throwIfCancelled();
        clock.advance(duration);
        co_return;
    }
};

// Turns whose rule scores are strong, uncertain or clear, each worded
// differently so that none is dropped as a duplicate.
inline SpeechTurn strongTurn(Platform::json::Date at, int index)
{
    // The suffix is the letter for index % 26 repeated index / 26 + 3 times: index 0 gives aaa and
    // index 27 gives bbbb, so every index gives a different wording.
    return SpeechTurn { Platform::Uuid::random(), at, 16'000,
        QStringLiteral("Um we should move the launch to next week because the review found two small problems in "
                       "the release notes of %1. Um the team can fix them quickly and we will share a new build "
                       "with every customer on the list.")
            .arg(QString(QChar(u'a' + index % 26)).repeated(index / 26 + 3)),
        std::nullopt };
}

inline SpeechTurn uncertainTurn(Platform::json::Date at, int index)
{
    return SpeechTurn { Platform::Uuid::random(), at, 4'000,
        QStringLiteral("Perhaps we could move the %1 meeting this time.")
            .arg(QString(QChar(u'a' + index % 26)).repeated(index / 26 + 3)),
        std::nullopt };
}

inline SpeechTurn clearTurn(Platform::json::Date at, int index)
{
    return SpeechTurn { Platform::Uuid::random(), at, 2'000,
        QStringLiteral("We ship %1.").arg(QString(QChar(u'a' + index % 26)).repeated(index / 26 + 3)), std::nullopt };
}

// `count` turns a minute apart, strong, uncertain and clear in turn.
inline std::vector<SpeechTurn> mixedTurns(int count, Platform::json::Date start)
{
    std::vector<SpeechTurn> turns;
    for (int index = 0; index < count; ++index) {
        const auto at = start + std::chrono::minutes(index);
        // Indexes 0, 3, 6… are strong, 1, 4, 7… uncertain and 2, 5, 8… clear; a count of 4 gives
        // strong, uncertain, clear, strong.
        turns.push_back(index % 3 == 0 ? strongTurn(at, index)
                : index % 3 == 1       ? uncertainTurn(at, index)
                                       : clearTurn(at, index));
    }
    return turns;
}

// Until no run is registered and the cloud review model is idle.
inline QCoro::Task<> untilRunEnds(AppCoordinator& coordinator)
{
    // Both conditions are checked again after every emission, since one signal says nothing of the
    // other; it returns only when both are false at once.
    while (RunAccess::hasReviewTask(coordinator) || coordinator.backendReview().busy()) {
        // Waits on the run while one is registered, and on the backend's busy signal only after
        // that.
        if (RunAccess::hasReviewTask(coordinator)) {
            co_await NextEmission(&coordinator.reviewRun(), &ReviewRun::reviewTaskIDChanged);
        } else {
            co_await NextEmission(&coordinator.backendReview(), &BackendMainReviewModel::busyChanged);
        }
    }
}

// A launched coordinator with attested consent whose pauses run on virtual
// time, and a workday in turn selection.
class ReviewWorkday {
public:
    CoordinatorEnvironment environment;
    VirtualReviewPauses pauses;
    std::unique_ptr<AppCoordinator> coordinator;
    std::vector<SpeechTurn> turns;
    // Optional; when set before launch it replaces the environment's factory for the cloud review
    // model.
    std::function<std::shared_ptr<BackendMainReviewModel>()> makeBackendReview;

    // Consent is attested at construction, so any launch starts with consent in place.
    ReviewWorkday() { environment.attest(); }
    // Destroys the coordinator in the body, before the environment and pauses it was built over
    // are destroyed.
    ~ReviewWorkday() { coordinator.reset(); }

    // Must come before the other methods, which dereference coordinator; calling it again replaces
    // the coordinator. Returns only after untilStarted has finished.
    AppCoordinator& launch()
    {
        AppCoordinatorServices services = environment.services();
        services.reviewPause = pauses.sleep();
        if (makeBackendReview) {
            services.makeBackendReview = makeBackendReview;
        }
        coordinator = std::make_unique<AppCoordinator>(std::move(services));
        runTask(untilStarted(*coordinator));
        return *coordinator;
    }

    // Turn selection of `selected` turns, with `excludedCount` more turns
    // excluded, checkpointed as such.
    void selectTurns(std::vector<SpeechTurn> selected, int excludedCount = 0)
    {
        // The session starts three hours back; excluded turns are one second apart from that
        // start, and indexes of 900 or more give suffixes of at least 37 letters, so their wording
        // never repeats a turn built from a small index.
        const auto start = environment.clock.now() - std::chrono::hours(3);
        std::set<Platform::Uuid> excluded;
        for (int index = 0; index < excludedCount; ++index) {
            SpeechTurn turn = clearTurn(start + std::chrono::seconds(index), 900 + index);
            excluded.insert(turn.id);
            // Excluded turns also join the turn list; only their ids go into the excluded set.
            selected.push_back(std::move(turn));
        }
        turns = std::move(selected);
        AppCoordinatorTestAccess::openSession(*coordinator, start, turns);
        CoordinatorState::setTurnsForReview(*coordinator, turns);
        AppCoordinatorTestAccess::setExcludedTurnIDs(*coordinator, excluded);
        CoordinatorState::setWorkdayState(*coordinator, WorkdayState::selectingTurns);
        // Persisting after the state change is what stores the session at the selecting stage,
        // which storedStage then reads back.
        runTask(coordinator->persistForLifecycleChange());
    }

    void chooseCloud(std::optional<bool> allowed)
    {
        // nullopt leaves consent as attested; a value is written both to the consent store and to
        // the coordinator's state.
        if (allowed) {
            environment.stores.consent.setCloudAllowed(*allowed);
            CoordinatorState::setCloudAnalysisAllowed(*coordinator, *allowed);
        }
    }

    // Starts a review and lets it, and what it left running, end.
    void runReview()
    {
        coordinator->beginSelectedTurnsReview();
        settle();
    }

    // Lets queued work (the run's next turn, the backend's answers, storage
    // writes and their continuations) finish.
    void settle()
    {
        // Pumps events once so queued work can start before untilRunEnds checks for a task, then
        // runs four rounds that each pump events and await a store read, giving writes and the
        // continuations they queue a chance to finish.
        QCoreApplication::processEvents();
        runTask(untilRunEnds(*coordinator));
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::processEvents();
            runTask(environment.sessionStore.allReviews());
            QCoreApplication::processEvents();
        }
    }

    std::optional<PersistedSessionStage> storedStage() const
    {
        // Dereferences the active session id, so a session must be open (selectTurns opens one); a
        // session absent from the sealed store gives nullopt.
        const auto session
            = Corvale::testing::sealedStore().session(*AppCoordinatorTestAccess::activeSessionID(*coordinator));
        return session ? std::optional(session->stage()) : std::nullopt;
    }

    QStringList events() const { return environment.coordinatorEvents(); }
};

} // namespace review_run_testing

} // namespace Corvale
