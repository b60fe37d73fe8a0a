#pragma once

#include "Corvale/backend/BackendClient.h"
#include "Corvale/backend/testing/FakeCredentialStore.h"
#include "Corvale/backend/testing/LoopbackBackend.h"
#include "Corvale/cloud-review/BackendReviewRunner.h"
#include "Corvale/cloud-review/BackendReviewStorage.h"
#include "Corvale/cloud-review/BackendWorkflowError.h"
#include "Corvale/cloud-review/tests/JournalTestSupport.h"
#include "Corvale/storage/BackendReviewImport.h"
#include "Corvale/testing/TaskGate.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/CancellationToken.h"
#include "Platform/ContinuousClock.h"
#include "Platform/net/NetworkError.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The backend, session and journal storage the workflow, runner and screen
// model tests run against.
namespace Corvale::cloud_review_testing {

using namespace journal_testing;
using Answer = testing::LoopbackBackend::Answer;

// Journals kept in memory in their coded form (so every load is a fresh
// copy, as from a file), with saves that can be made to fail and loads that
// can be held.
class MemoryJournalStorage final : public BackendReviewStorage {
public:
    std::map<QString, std::string> stored;
    int saves = 0;
    int loads = 0;
    // Saves after this many (counted from 0) fail with storage.
    int savesAllowed = INT_MAX;
    // The next load waits for it, once.
    testing::TaskGate* nextLoadGate = nullptr;
    // Run at the start of every load and save, with the count so far: lets a
    // test act while an operation is under way.
    std::function<void(int loads)> onLoad;
    std::function<void(int saves)> onSave;

    QCoro::Task<BackendReviewJournal> load(QString userID) override
    {
        if (onLoad) {
            onLoad(loads);
        }
        if (testing::TaskGate* gate = std::exchange(nextLoadGate, nullptr)) {
            co_await gate->wait();
        }
        ++loads;
        co_return journal(userID);
    }

    QCoro::Task<> save(BackendReviewJournal journal, QString userID) override
    {
        if (onSave) {
            onSave(saves);
        }
        if (saves >= savesAllowed) {
            throw BackendWorkflowError(BackendWorkflowError::Kind::storage);
        }
        ++saves;
        stored[userID] = coded(journal);
        co_return;
    }

    BackendReviewJournal journal(const QString& userID = "user_1") const
    {
        const auto found = stored.find(userID);
        if (found == stored.end()) {
            return BackendReviewJournal();
        }
        return BackendReviewJournal::fromJson(Platform::json::parse(found->second));
    }

    void put(const BackendReviewJournal& journal, const QString& userID = "user_1") { stored[userID] = coded(journal); }
};

// The loopback backend with user_1 signed in. Requests to a target named in
// `unreachable` fail below HTTP, as a lost connection does.
struct CloudReviewBackend {
    testing::LoopbackBackend backend;
    std::shared_ptr<testing::FakeCredentialStore> credentials = signedIn();
    std::shared_ptr<std::set<std::string>> unreachable = std::make_shared<std::set<std::string>>();
    std::shared_ptr<BackendClient> client = std::make_shared<BackendClient>(
        testing::executors().io, testing::LoopbackBackend::environment(), credentials, transport());

    static std::shared_ptr<testing::FakeCredentialStore> signedIn()
    {
        auto store = std::make_shared<testing::FakeCredentialStore>();
        store->stored = BackendCredential { "user_1", "session-token" };
        return store;
    }

    BackendClient::Transport transport()
    {
        return [inner = backend.transport(), unreachable = unreachable](
                   const Platform::net::HttpRequest& request, const Platform::CancellationToken& cancellation) {
            const std::string path = request.url.substr(std::string(testing::LoopbackBackend::origin).size());
            if (unreachable->contains(path)) {
                throw Platform::net::NetworkError(
                    Platform::net::NetworkError::Kind::cannotConnect, request.url, "offline");
            }
            return inner(request, cancellation);
        };
    }

    void signInAs(const QString& userID) { credentials->stored = BackendCredential { userID, "session-token" }; }

    // "METHOD target" of every request so far.
    std::vector<std::string> sent() const
    {
        std::vector<std::string> lines;
        for (const auto& request : backend.requests()) {
            lines.push_back(request.method + " " + request.target);
        }
        return lines;
    }
};

inline const std::string pendingKey = "6F9619FF-8B86-4011-B42D-00C04FC964AA";
inline const std::string byKeyTarget = "/v1/reviews/by-key/" + pendingKey;
inline const std::string submitTarget = "/v1/reviews";
inline const std::string taskTarget = "/v1/reviews/task_1";
inline const std::string cancelTarget = "/v1/reviews/task_1/cancel";

inline Answer taskAnswer(const BackendReviewTask& task)
{
    return Answer::json(200, taskBody(task));
}

// The archive the import makes of the pending review's succeeded task.
inline ReviewArchive importedArchive(const BackendPendingReview& pending)
{
    return BackendReviewImport::archive(pending.task->result->coachingResult(), pending.importContext(),
        testing::LoopbackBackend::environment(), "openai", false, pending.task->modelLabel(), at(800'100'000),
        std::nullopt);
}

// The runner's pauses on virtual time: each records its duration, runs the
// test's hook, ends with CancellationError when its token was cancelled (by
// the hook, say) and otherwise moves the continuous clock on by its duration
// and any overrun the test set for it.
class VirtualPauses {
public:
    explicit VirtualPauses(Platform::ManualContinuousClock& clock)
        : clock_(clock)
    {
    }

    std::vector<std::chrono::milliseconds> requested;
    // Per pause, by index: it ended by cancellation, not after its time.
    std::vector<bool> cutShort;
    std::function<void(std::size_t index)> onPause;
    std::map<std::size_t, std::chrono::seconds> overrun;

    BackendReviewRunner::Sleep sleep()
    {
        return [this](std::chrono::milliseconds duration, Platform::CancellationToken cancellation) {
            return pause(duration, std::move(cancellation));
        };
    }

    std::chrono::seconds total() const
    {
        std::chrono::milliseconds sum { 0 };
        for (const auto duration : requested) {
            sum += duration;
        }
        return std::chrono::duration_cast<std::chrono::seconds>(sum);
    }

private:
    QCoro::Task<> pause(std::chrono::milliseconds duration, Platform::CancellationToken cancellation)
    {
        const std::size_t index = requested.size();
        requested.push_back(duration);
        if (onPause) {
            onPause(index);
        }
        cutShort.resize(std::max(cutShort.size(), index + 1));
        cutShort[index] = cancellation.isCancelled();
        cancellation.throwIfCancelled();
        clock_.advance(duration + overrun[index]);
        co_return;
    }

    Platform::ManualContinuousClock& clock_;
};

// The archive the import makes, without saving it anywhere.
inline QCoro::Task<ReviewArchive> unsavedArchive(BackendCoachingResult result, BackendReviewImportContext context,
    BackendEnvironment environment, BackendReviewTask task, Platform::json::Date completedAt)
{
    co_return BackendReviewImport::archive(
        result, context, environment, task.provider, task.localOnly, task.modelLabel(), completedAt, std::nullopt);
}

// What a call ended with: "ok", "workflow:<case>", "client:<case>" (with
// the status for http), "cancelled", or the text of anything else.
inline std::string outcomeOf(const std::function<void()>& call)
{
    try {
        call();
        return "ok";
    } catch (const BackendWorkflowError& error) {
        return std::string("workflow:") + BackendWorkflowError::caseName(error.kind());
    } catch (const BackendClientError& error) {
        std::string text = std::string("client:") + BackendClientError::caseName(error.kind());
        if (error.kind() == BackendClientError::Kind::http) {
            text += " " + std::to_string(error.status());
        }
        return text;
    } catch (const Platform::CancellationError&) {
        return "cancelled";
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

} // namespace Corvale::cloud_review_testing
