#pragma once

#include "Corvale/backend/testing/FakeCredentialStore.h"
#include "Corvale/backend/testing/LoopbackBackend.h"
#include "Corvale/cloud-review/BackendMainReviewModel.h"
#include "Corvale/cloud-review/BackendReviewStorage.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/account/AccountScreenModels.h"
#include "Platform/json/Json.h"

#include <map>
#include <memory>
#include <string>

namespace Corvale::ui_testing {

inline const std::string requestCodeTarget = "/api/auth/email-otp/send-verification-otp";
inline const std::string signInTarget = "/api/auth/sign-in/email-otp";
inline const std::string identityTarget = "/v1/me";
inline const std::string deleteTarget = "/v1/me/delete-account";
inline const std::string signOutTarget = "/api/auth/sign-out";
inline const std::string reviewTaskTarget = "/v1/reviews/task_1";
inline const std::string reviewCancelTarget = "/v1/reviews/task_1/cancel";

// The loopback backend and the session store every client of the account
// screens shares; it stands before the shell environment whose models talk
// to it.
struct LoopbackAccountBackend {
    testing::LoopbackBackend backend;
    std::shared_ptr<testing::FakeCredentialStore> sessions = std::make_shared<testing::FakeCredentialStore>();

    std::unique_ptr<BackendClient> client() const
    {
        return std::make_unique<BackendClient>(
            testing::executors().io, testing::LoopbackBackend::environment(), sessions, backend.transport());
    }

    std::size_t sent(const std::string& target) const { return backend.requestCount(target); }

    // Lets the event loop run until the `count`-th request to `target` has
    // reached the backend and is held there by a stalled answer. (Blocking
    // before the request left would keep the event loop from sending it.)
    void awaitStalled(const std::string& target, std::size_t count = 1)
    {
        testing::eventually([&] { return backend.requestCount(target) >= count; });
        backend.waitForStall();
    }

    // The targets of the requests so far, in the order they were sent.
    std::vector<std::string> sentTargets() const
    {
        std::vector<std::string> targets;
        for (const auto& request : backend.requests()) {
            targets.push_back(request.target);
        }
        return targets;
    }
};

// A main window's services whose account, deletion and review-sync models
// talk to the loopback backend as "user_1" once signed in.
class AccountScreens : public LoopbackAccountBackend, public shell_testing::ShellEnvironment {
public:
    using Answer = testing::LoopbackBackend::Answer;

    static constexpr const char* userID = "user_1";
    // The server's identity of user_1 with every offer.
    static constexpr const char* fullIdentity
        = R"(,"email":"a@example.com","accountDeletionAvailable":true,"reviewSyncAvailable":true)";

    AccountScreens()
        : ShellEnvironment([this] { return client(); })
    {
    }

    AccountScreenModels models() { return AccountScreenModels::of(services()); }

    static Answer identity(const std::string& extra = fullIdentity)
    {
        return Answer::json(200, std::string(R"({"userID":"user_1","environment":"production")") + extra + "}");
    }

    static Answer signedIn()
    {
        return Answer::json(200, R"({"user":{"id":"user_1"}})").withHeader("set-auth-token", "token-user_1");
    }

    // The account model confirmed as user_1, as the backend describes it.
    void signInToBackend(const std::string& extra = fullIdentity)
    {
        sessions->stored = BackendCredential { userID, QStringLiteral("token-user_1") };
        backend.script(identityTarget, identity(extra));
        runTask(accountModel.restore());
    }

    // A saved session the backend could not confirm.
    void keepSavedSessionOffline()
    {
        sessions->stored = BackendCredential { userID, QStringLiteral("token-user_1") };
        backend.script(identityTarget, Answer::error(503, "UNAVAILABLE"));
        runTask(accountModel.restore());
    }

    // Checked: nobody is signed in.
    void checkSignedOut() { runTask(accountModel.restore()); }
};

// Each account's cloud review journal in memory; counts the reads.
class MemoryReviewJournals final : public BackendReviewStorage {
public:
    std::map<QString, BackendReviewJournal> stored;
    int loads = 0;

    QCoro::Task<BackendReviewJournal> load(QString userID) override
    {
        ++loads;
        const auto found = stored.find(userID);
        co_return found == stored.end() ? BackendReviewJournal() : found->second;
    }

    QCoro::Task<> save(BackendReviewJournal journal, QString userID) override
    {
        stored[userID] = std::move(journal);
        co_return;
    }
};

// A cloud review of user_1 still open: no task named yet (it may be sent
// again), or the task in `taskState`.
inline BackendReviewJournal openReviewJournal(const Platform::Clock& clock, std::optional<QString> taskState)
{
    BackendPendingReview pending { "user_1", "6F9619FF-8B86-4011-B42D-00C04FC964AA",
        clock.now() - std::chrono::hours(1), { { "S1", "Hello world, this is the excerpt." } } };
    if (taskState) {
        pending.task = BackendReviewTask { "task_1", *taskState, "openai", false, false, std::nullopt, std::nullopt };
    }
    pending.origin = BackendReviewOrigin { Platform::Uuid::random(), clock.now() - std::chrono::hours(2), 1, 3,
        QStringLiteral("本机筛选") };
    BackendReviewJournal journal;
    journal.pending = std::move(pending);
    return journal;
}

inline testing::LoopbackBackend::Answer reviewTaskAnswer(const QString& state)
{
    const BackendReviewTask task { "task_1", state, "openai", false, false, std::nullopt, std::nullopt };
    return testing::LoopbackBackend::Answer::json(200, Platform::json::write(task.toJson()));
}

// A configured cloud review model of user_1 on the loopback backend, its
// journal in `journals`, its waits on `clock`; polls do not pause.
inline std::shared_ptr<BackendMainReviewModel> cloudReviewModel(const testing::LoopbackBackend& backend,
    std::shared_ptr<MemoryReviewJournals> journals, const Platform::Clock& clock)
{
    auto credentials = std::make_shared<testing::FakeCredentialStore>();
    credentials->stored = BackendCredential { "user_1", "session-token" };
    auto client = std::make_shared<BackendClient>(
        testing::executors().io, testing::LoopbackBackend::environment(), credentials, backend.transport());
    BackendReviewRunner::Options options;
    options.sleep = [](std::chrono::milliseconds, Platform::CancellationToken cancellation) -> QCoro::Task<> {
        cancellation.throwIfCancelled();
        co_return;
    };
    options.storageExecutor = &testing::executors().storage;
    options.reviewStore = &testing::asyncSealedStore();
    options.clock = &clock;
    return std::make_shared<BackendMainReviewModel>(client, journals, options);
}

} // namespace Corvale::ui_testing
