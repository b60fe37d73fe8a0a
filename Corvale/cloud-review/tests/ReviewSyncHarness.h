#pragma once

#include "Corvale/backend/testing/FakeCredentialStore.h"
#include "Corvale/backend/testing/LoopbackBackend.h"
#include "Corvale/cloud-review/ReviewSyncAccount.h"
#include "Corvale/cloud-review/ReviewSyncCoordinator.h"
#include "Corvale/cloud-review/ReviewSyncModel.h"
#include "Corvale/cloud-review/ReviewSyncMutationFactory.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/storage/ReviewSyncLocalState.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/RecordedEvents.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/Clock.h"
#include "Platform/json/Json.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Corvale {

// The tasks behind the model's fire-and-forget queueing, for tests that must
// know when a change is stored.
struct ReviewSyncModelTestAccess {
    static QCoro::Task<> enqueue(ReviewSyncModel& model, ReviewSyncMutation mutation, QString accountID,
        ReviewSyncModel::Coordinator coordinator)
    {
        return model.enqueueTask(std::move(mutation), std::move(accountID), std::move(coordinator));
    }
    static QCoro::Task<> enqueueDeletion(
        ReviewSyncModel& model, std::vector<Platform::Uuid> reviewIDs, QString accountID)
    {
        return model.enqueueDeletionTask(std::move(reviewIDs), std::move(accountID));
    }
};

} // namespace Corvale

namespace Corvale::testing {

// The account as a sync test sets it: confirmed, owning the local data, sync
// open on the server, and a client that talks to the loopback backend.
class ReviewSyncTestAccount final : public ReviewSyncAccount {
public:
    explicit ReviewSyncTestAccount(LoopbackBackend& backend)
        : backend_(backend)
    {
    }

    std::optional<QString> confirmedID = QStringLiteral("user_1");
    std::optional<QString> localID = QStringLiteral("user_1");
    bool syncAvailable = true;
    bool owns = true;
    // Without it no backend is configured.
    bool configured = true;
    // The owner identity the local store sees, "production_" and the owner.
    QString ownerIdentity = QStringLiteral("production_user_1");
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();

    std::optional<QString> accountID() const override { return confirmedID; }
    std::optional<QString> localAccountID() const override { return localID; }
    bool reviewSyncAvailable() const override { return syncAvailable; }
    bool ownsLocalData() const override { return owns; }
    SecureSessionStore::SignedInAccount storageAccount() const override { return { ownerIdentity, confirmedID }; }
    std::unique_ptr<BackendClient> makeClient() const override
    {
        if (!configured) {
            return nullptr;
        }
        return std::make_unique<BackendClient>(
            executors().io, LoopbackBackend::environment(), credentials, backend_.transport());
    }

private:
    LoopbackBackend& backend_;
};

class ReviewSyncTestCoordinator final : public ReviewSyncCoordinator {
public:
    int reloads = 0;
    void reloadSyncedReviews() override { ++reloads; }
};

// One feed event as the backend sends it.
struct ReviewSyncTestEvent {
    std::int64_t sequence = 1;
    Platform::Uuid reviewID;
    std::string mutationID = "remote_1";
    std::string kind = "highlight";
    std::optional<Platform::Uuid> issueID = std::nullopt;
    std::optional<bool> selected = std::nullopt;
    std::optional<std::string> focusType = std::nullopt;
    std::optional<std::string> feedbackReason = std::nullopt;
    std::optional<ReviewArchive> archive = std::nullopt;

    Platform::json::Json toJson() const
    {
        Platform::json::Json event { { "sequence", sequence }, { "reviewID", reviewID.uuidString() },
            { "mutationID", mutationID }, { "kind", kind } };
        if (issueID) {
            event["issueID"] = issueID->uuidString();
        }
        if (selected) {
            event["selected"] = *selected;
        }
        if (focusType) {
            event["focusType"] = *focusType;
        }
        if (feedbackReason) {
            event["feedbackReason"] = *feedbackReason;
        }
        if (archive) {
            event["archive"] = archive->toJson();
        }
        return event;
    }
};

// A sync model over a temporary data home owned by "production_user_1",
// the loopback backend, a manual clock and recorded diagnostics and
// feedback. Sync is on for user_1.
class ReviewSyncHarness {
public:
    using Answer = LoopbackBackend::Answer;

    static inline const QString user = QStringLiteral("user_1");

    ReviewSyncHarness()
    {
        Corvale::testing::sealedStore().claimLocalOwner(account.ownerIdentity);
        account.credentials->stored = BackendCredential { user, QStringLiteral("token-user_1") };
        model.recordFeedback
            = [this](IssueFeedback feedback, IssueType type) { feedback_.emplace_back(feedback, type); };
        model.setPreference(true, user);
    }

    // ---- Reviews and stored state ----

    // A review with two issues, `firstIssue` and `secondIssue`.
    static ReviewArchive review(Platform::Uuid id = Platform::Uuid::random())
    {
        const auto reviewed = Platform::json::decodeDate(800'000'000);
        std::vector<CoachingIssue> issues {
            CoachingIssue(firstIssue, IssueType::clarity, "Lead with the point", "Buried answer.", "Lost listeners.",
                "Yes.", "Answer first.", "so basically", 70, { "Yes." }),
            CoachingIssue(secondIssue, IssueType::grammar, "Tense", "Wrong tense.", "Confusing.", "I went.",
                "Past tense.", "I go yesterday", 50, { "I went." }),
        };
        return ReviewArchive(id, Platform::Uuid::random(), reviewed - std::chrono::hours(2), reviewed,
            QStringLiteral("本地模板分析"), QStringLiteral("规则初筛"), 4, 1, std::move(issues), {}, {});
    }

    static inline const Platform::Uuid firstIssue = *Platform::Uuid::fromString("00000000-0000-4000-8000-00000000000A");
    static inline const Platform::Uuid secondIssue
        = *Platform::Uuid::fromString("00000000-0000-4000-8000-00000000000B");

    static void saveLocal(const ReviewArchive& archive) { Corvale::testing::sealedStore().saveReview(archive); }
    static std::optional<ReviewArchive> local(const Platform::Uuid& id)
    {
        return Corvale::testing::sealedStore().review(id);
    }

    ReviewSyncLocalState stored() const
    {
        return Corvale::testing::sealedStore().loadReviewSyncState(user, account.storageAccount());
    }
    void store(const ReviewSyncLocalState& state) const
    {
        Corvale::testing::sealedStore().saveReviewSyncState(state, account.storageAccount());
    }
    // Changes the stored state in place.
    void changeStored(const std::function<void(ReviewSyncLocalState&)>& change) const
    {
        ReviewSyncLocalState state = stored();
        change(state);
        store(state);
    }

    // The sealed state file as it is on disk. Each seal takes a fresh nonce:
    // equal bytes mean the file was not written.
    static std::string sealedState()
    {
        std::ifstream stream(
            SecureSessionStore::directory() / SecureSessionStore::reviewSyncFileName, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    }

    static std::vector<QString> ids(const std::vector<ReviewSyncMutation>& mutations)
    {
        std::vector<QString> result;
        for (const auto& mutation : mutations) {
            result.push_back(mutation.mutationID);
        }
        return result;
    }

    static ReviewSyncMutation change(
        QString id, Platform::Uuid reviewID, QString kind, std::optional<Platform::Uuid> issueID = std::nullopt)
    {
        ReviewSyncMutation mutation(std::move(id), reviewID, std::move(kind));
        mutation.issueID = issueID;
        if (issueID) {
            mutation.selected = true;
        }
        return mutation;
    }

    // ---- The backend ----

    static std::string feedTarget(std::int64_t after) { return "/v1/sync/reviews?after=" + std::to_string(after); }
    static std::string changeTarget(const Platform::Uuid& reviewID)
    {
        return "/v1/sync/reviews/" + QString::fromStdString(reviewID.uuidString()).toLower().toStdString() + "/events";
    }

    static Answer page(const std::vector<ReviewSyncTestEvent>& events, std::int64_t cursor, bool hasMore = false)
    {
        Platform::json::Json changes = Platform::json::Json::array();
        for (const auto& event : events) {
            changes.push_back(event.toJson());
        }
        Platform::json::Json body { { "changes", changes }, { "cursor", cursor }, { "hasMore", hasMore } };
        return Answer::json(200, body.dump());
    }

    // An empty last page after `after`.
    void scriptEmptyFeed(std::int64_t after = 0) { backend.script(feedTarget(after), page({}, after)); }

    // The next `count` changes of the review are taken.
    void acceptChanges(const Platform::Uuid& reviewID, int count = 1)
    {
        for (int index = 0; index < count; ++index) {
            backend.script(changeTarget(reviewID), acceptedChange(reviewID));
        }
    }

    static Answer acceptedChange(const Platform::Uuid& reviewID)
    {
        const ReviewSyncTestEvent event { .sequence = 1, .reviewID = reviewID, .mutationID = "echo", .kind = "focus" };
        return Answer::json(200, event.toJson().dump());
    }

    // The kinds and mutation ids of the changes posted, in order.
    std::vector<std::pair<std::string, std::string>> posted() const
    {
        std::vector<std::pair<std::string, std::string>> result;
        for (const auto& request : backend.requests()) {
            if (request.method == "POST") {
                const auto body = Platform::json::Json::parse(request.body);
                result.emplace_back(body.at("kind").get<std::string>(), body.at("mutationID").get<std::string>());
            }
        }
        return result;
    }

    // ---- Queueing, awaited until stored ----

    void enqueue(ReviewSyncMutation mutation)
    {
        runTask(ReviewSyncModelTestAccess::enqueue(model, std::move(mutation), user, coordinator));
    }
    void enqueueDeletion(std::vector<Platform::Uuid> reviewIDs)
    {
        runTask(ReviewSyncModelTestAccess::enqueueDeletion(model, std::move(reviewIDs), user));
    }

    // ---- Runs ----

    void start() { model.start(user, coordinator); }

    // Starts a run and lets it, and any re-run, end.
    void sync()
    {
        start();
        settle();
    }

    // Runs the event loop until no run task is left.
    void settle()
    {
        pumpUntil([this] { return !model.hasActiveTask() && !model.syncing(); });
    }

    // Runs the event loop until a request to `target` is held by a stalled
    // answer. (Waiting for the stall alone would keep the loop from taking
    // the run to its request.)
    void pumpUntilStalled(const std::string& target)
    {
        pumpUntil([&] { return backend.requestCount(target) > 0; });
        backend.waitForStall();
    }

    void pumpUntil(const std::function<bool()>& done)
    {
        // Wakes the loop now and then, so the time limit is seen even when
        // no event comes.
        QTimer wake;
        wake.start(10);
        const auto giveUp = std::chrono::steady_clock::now() + taskTimeLimit;
        while (std::chrono::steady_clock::now() < giveUp) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            if (done()) {
                return;
            }
        }
        ADD_FAILURE() << "the awaited state never came";
    }

    const std::vector<std::pair<IssueFeedback, IssueType>>& feedback() const { return feedback_; }

    RecordedEvents events;
    TemporaryDataHomeFixture dataHome;
    InMemorySecretStoreFixture keychain;
    LoopbackBackend backend;
    ReviewSyncTestAccount account { backend };
    Platform::ManualClock clock { std::chrono::system_clock::time_point(
        std::chrono::sys_days(std::chrono::year(2026) / 3 / 2)) };
    std::shared_ptr<ReviewSyncTestCoordinator> coordinator = std::make_shared<ReviewSyncTestCoordinator>();
    Platform::Defaults preferences { "review-sync-tests" };
    FeedbackStore feedbackStore { CoachingPolicyStore(preferences, clock) };
    ReviewSyncModel model { account, executors().storage, sealedStore(), preferences, feedbackStore, clock };

private:
    std::vector<std::pair<IssueFeedback, IssueType>> feedback_;
};

} // namespace Corvale::testing
