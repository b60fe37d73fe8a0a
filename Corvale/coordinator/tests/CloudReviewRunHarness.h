#pragma once

#include "Corvale/backend/testing/CoachingResultFixture.h"
#include "Corvale/backend/testing/FakeCredentialStore.h"
#include "Corvale/backend/testing/LoopbackBackend.h"
#include "Corvale/cloud-review/BackendReviewStorage.h"
#include "Corvale/storage/BackendReviewImport.h"
#include "Corvale/testing/SealedStore.h"
#include "ReviewRunHarness.h"

#include <map>

namespace Corvale::review_run_testing {

inline const std::string reviewsTarget = "/v1/reviews";
inline const std::string taskTarget = "/v1/reviews/task_1";
inline const std::string taskCancelTarget = "/v1/reviews/task_1/cancel";

// The cloud review journals, in memory.
class MemoryJournals final : public BackendReviewStorage {
public:
    std::map<QString, BackendReviewJournal> stored;

    QCoro::Task<BackendReviewJournal> load(QString userID) override
    {
        const auto found = stored.find(userID);
        co_return found == stored.end() ? BackendReviewJournal() : found->second;
    }
    QCoro::Task<> save(BackendReviewJournal journal, QString userID) override
    {
        stored[userID] = std::move(journal);
        co_return;
    }
};

inline BackendReviewTask reviewTask(const QString& state)
{
    return BackendReviewTask { "task_1", state, "openai", false, false, std::nullopt, std::nullopt };
}

inline testing::LoopbackBackend::Answer answerWith(const BackendReviewTask& task)
{
    return testing::LoopbackBackend::Answer::json(200, Platform::json::write(task.toJson()));
}

// A review workday whose cloud review model is configured for the loopback
// backend with user_1 signed in: journals in memory, the runner's pauses at
// once on virtual time and its imports sealed into the store, as a real
// import would. The backend's answers are scripted once the run reaches the
// cloud stage, from the excerpts it submits (the tiles left on the page).
class CloudReviewWorkday : public ReviewWorkday {
public:
    testing::LoopbackBackend backend;
    std::shared_ptr<testing::FakeCredentialStore> credentials = signedInUser();
    std::shared_ptr<BackendClient> client = std::make_shared<BackendClient>(
        testing::executors().io, testing::LoopbackBackend::environment(), credentials, backend.transport());
    std::shared_ptr<MemoryJournals> journals = std::make_shared<MemoryJournals>();
    Platform::ManualContinuousClock elapsed;
    // Called at each of the runner's pauses with its index.
    std::function<void(std::size_t index)> onRunnerPause;
    // The session the store files an imported review under; none: the
    // submitted one.
    std::optional<Platform::Uuid> importedSession;
    // Scripts the backend's answers from the submitted excerpts.
    std::function<void(const QList<ReviewProcessingItem>& submitted)> answer;

    CloudReviewWorkday()
    {
        makeBackendReview = [this] { return std::make_shared<BackendMainReviewModel>(client, journals, options()); };
    }

    AppCoordinator& launch()
    {
        AppCoordinator& coordinator = ReviewWorkday::launch();
        QObject::connect(&coordinator.reviewRun(), &ReviewRun::reviewStageChanged, &coordinator, [this, &coordinator] {
            if (coordinator.reviewStage() == ReviewProcessingStage::cloudReview && answer) {
                answer(coordinator.reviewPreviewItems());
            }
        });
        chooseCloud(true);
        return coordinator;
    }

    // A task that succeeds with one issue quoting the first word of the
    // first submitted excerpt.
    static BackendReviewTask succeededQuoting(const QList<ReviewProcessingItem>& submitted)
    {
        const QString source = BackendCoachingResult::normalizedSource(submitted.front().text);
        const QString word = source.section(QLatin1Char(' '), 0, 0);
        BackendCoachingResult::Issue issue = coaching_result_testing::validIssue();
        issue.evidence = CoachingEvidenceReference { QString::fromStdString(submitted.front().id.uuidString()), 0, 0,
            word.size(), word };
        Platform::json::Json coded = coaching_result_testing::validResult({ issue }).toJson();
        coded["localOnly"] = false;
        BackendReviewTask task = reviewTask("succeeded");
        task.result = BackendReviewTask::Result::fromJson(coded);
        return task;
    }

    // The submission is queued, then its first poll finds `outcome`.
    void scriptSubmission(const BackendReviewTask& outcome)
    {
        backend.script(reviewsTarget, answerWith(reviewTask("queued")));
        backend.script(taskTarget, answerWith(outcome));
    }

    // An earlier cloud review of user_1 that is still running.
    void leaveAReviewRunning()
    {
        BackendPendingReview pending { "user_1", "6F9619FF-8B86-4011-B42D-00C04FC964AA",
            environment.clock.now() - std::chrono::hours(1), { { "S1", "An earlier excerpt." } } };
        pending.task = reviewTask("running");
        BackendReviewJournal journal;
        journal.pending = std::move(pending);
        journals->stored["user_1"] = std::move(journal);
    }

private:
    static std::shared_ptr<testing::FakeCredentialStore> signedInUser()
    {
        auto store = std::make_shared<testing::FakeCredentialStore>();
        store->stored = BackendCredential { "user_1", "session-token" };
        return store;
    }

    BackendReviewRunner::Options options()
    {
        BackendReviewRunner::Options made;
        made.sleep = [this](std::chrono::milliseconds duration, Platform::CancellationToken cancellation) {
            return runnerPause(duration, std::move(cancellation));
        };
        made.importer = [this](BackendCoachingResult result, BackendReviewImportContext context,
                            BackendEnvironment environment, BackendReviewTask task, Platform::json::Date completedAt) {
            return import(std::move(result), std::move(context), std::move(environment), std::move(task), completedAt,
                importedSession);
        };
        made.continuousClock = &elapsed;
        made.clock = &environment.clock;
        return made;
    }

    QCoro::Task<> runnerPause(std::chrono::milliseconds duration, Platform::CancellationToken cancellation)
    {
        if (onRunnerPause) {
            onRunnerPause(runnerPauses_++);
        }
        cancellation.throwIfCancelled();
        elapsed.advance(duration);
        co_return;
    }

    // With `session`, the store keeps the review under that session, as if
    // the backend had answered with another session's review.
    static QCoro::Task<ReviewArchive> import(BackendCoachingResult result, BackendReviewImportContext context,
        BackendEnvironment environment, BackendReviewTask task, Platform::json::Date completedAt,
        std::optional<Platform::Uuid> session)
    {
        const ReviewArchive archive = BackendReviewImport::archive(
            result, context, environment, task.provider, task.localOnly, task.modelLabel(), completedAt, std::nullopt);
        Platform::json::Json stored = archive.toJson();
        if (session) {
            stored["sessionID"] = session->uuidString();
        }
        Corvale::testing::sealedStore().saveReview(ReviewArchive::fromJson(stored));
        co_return archive;
    }

    std::size_t runnerPauses_ = 0;
};

} // namespace Corvale::review_run_testing
