// One review-sync run against the loopback backend: it uploads 200 queued
// changes (highlights, dismissals and focus changes of 20 reviews the server
// has) and applies 200 feed events from another computer, in 40 pages of
// five (the largest page a run accepts), one in ten a dismissal with a
// reason. The run's progress and the reviews the events change are saved in
// the sealed sync state and review files of a temporary data home, on the
// storage executor, behind the in-memory keychain: the 90 reviews the events
// really change are written page by page, each page's together (their
// flushes overlapped, the folder flushed once), and the sync state about 30
// times, in batches and where a step must be kept at once.
// - BM_SyncRun: the run's own time, without the time spent in HTTP
//   exchanges with the loopback server (counter "network_ms" per run).
//   Target: under 200 ms. The stall counters (see StallFigures) say how
//   long the GUI thread's event loop went without turning during the run,
//   beside an idle loop's floor ("floor_ms") and above it
//   ("above_floor_ms").
// Run it with TMPDIR=/dev/shm to take the disk's flushes out of the figure.
//
// The product libraries are linked before the test-support ones: those are
// built without optimisation, and the linker would otherwise take their
// copies of shared inline code (the JSON parser) for the whole program.

#include "Corvale/backend/testing/FakeCredentialStore.h"
#include "Corvale/backend/testing/LoopbackBackend.h"
#include "Corvale/base/AppExecutors.h"
#include "Corvale/cloud-review/ReviewSyncAccount.h"
#include "Corvale/cloud-review/ReviewSyncCoordinator.h"
#include "Corvale/cloud-review/ReviewSyncModel.h"
#include "Corvale/cloud-review/ReviewSyncMutationFactory.h"
#include "Corvale/storage/ReviewSyncLocalState.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "GuiStallMeter.h"
#include "StallFigures.h"
#include "RunOnGuiThread.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Corvale::testing::LoopbackBackend;
using Platform::Uuid;

constexpr int reviewCount = 20;
constexpr int changeCount = 200;
constexpr int eventCount = 200;
constexpr int pageSize = 5;
const QString benchUser = QStringLiteral("user_1");

// The signed-in account whose client counts the time its exchanges take.
class BenchAccount final : public Corvale::ReviewSyncAccount {
public:
    BenchAccount(Corvale::AppExecutors& executors, LoopbackBackend& backend)
        : executors_(executors)
        , backend_(backend)
    {
        credentials_->stored = Corvale::BackendCredential { benchUser, QStringLiteral("token") };
    }

    std::atomic<std::int64_t> networkNanoseconds = 0;

    std::optional<QString> accountID() const override { return benchUser; }
    std::optional<QString> localAccountID() const override { return benchUser; }
    bool reviewSyncAvailable() const override { return true; }
    bool ownsLocalData() const override { return true; }
    Corvale::SecureSessionStore::SignedInAccount storageAccount() const override
    {
        return { QStringLiteral("production_user_1"), benchUser };
    }
    std::unique_ptr<Corvale::BackendClient> makeClient() const override
    {
        auto* self = const_cast<BenchAccount*>(this);
        auto timed = [self, transport = backend_.transport()](const auto& request, const auto& cancellation) {
            const auto start = std::chrono::steady_clock::now();
            auto answer = transport(request, cancellation);
            self->networkNanoseconds
                += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                       .count();
            return answer;
        };
        return std::make_unique<Corvale::BackendClient>(
            executors_.io, LoopbackBackend::environment(), credentials_, timed);
    }

private:
    Corvale::AppExecutors& executors_;
    LoopbackBackend& backend_;
    std::shared_ptr<Corvale::testing::FakeCredentialStore> credentials_
        = std::make_shared<Corvale::testing::FakeCredentialStore>();
};

class BenchCoordinator final : public Corvale::ReviewSyncCoordinator {
public:
    void reloadSyncedReviews() override { }
};

Corvale::ReviewArchive benchReview()
{
    std::vector<Corvale::CoachingIssue> issues;
    for (int index = 0; index < 6; ++index) {
        issues.emplace_back(Uuid::random(), Corvale::IssueType::allCases()[static_cast<std::size_t>(index)],
            QString("开门见山，先给结论 %1").arg(index), QString("你在回答预算问题时先讲了三分钟背景。"),
            QString("忙碌的听众会在前三十秒决定是否继续听下去。"), "The short answer is yes: we can ship on Friday.",
            QString("先说结论，再补一两个理由。"),
            "so basically what happened was that we, um, kind of looked at the numbers", 70,
            QStringList { "Yes, we can ship on Friday." });
    }
    const auto reviewed = Platform::json::decodeDate(800'000'000);
    return Corvale::ReviewArchive(Uuid::random(), Uuid::random(), reviewed - std::chrono::hours(3), reviewed,
        QString("本地模板分析"), QString("规则初筛 · 本地重排"), 40, 3, std::move(issues), {}, {});
}

// The issue a change or event numbered `number` is about, and its review.
const Corvale::CoachingIssue& benchIssue(const std::vector<Corvale::ReviewArchive>& reviews, int number)
{
    const auto& review = reviews[static_cast<std::size_t>(number % reviewCount)];
    return review.issues()[static_cast<std::size_t>(number / reviewCount % 6)];
}

Corvale::ReviewSyncMutation benchChange(const std::vector<Corvale::ReviewArchive>& reviews, int number)
{
    using Factory = Corvale::ReviewSyncMutationFactory;
    const Uuid reviewID = reviews[static_cast<std::size_t>(number % reviewCount)].id();
    const auto& issue = benchIssue(reviews, number);
    switch (number % 3) {
    case 0:
        return Factory::make(reviewID, "highlight", std::nullopt, issue.id, true, std::nullopt, std::nullopt);
    case 1:
        return Factory::make(reviewID, "dismiss", std::nullopt, issue.id, true, std::nullopt, std::nullopt);
    default:
        return Factory::make(reviewID, "focus", std::nullopt, std::nullopt, std::nullopt, issue.type, std::nullopt);
    }
}

Platform::json::Json benchEvent(const std::vector<Corvale::ReviewArchive>& reviews, int number)
{
    const auto& review = reviews[static_cast<std::size_t>(number % reviewCount)];
    // Another issue of the review than the changes queued here touch.
    const auto& issue = review.issues()[static_cast<std::size_t>((number / reviewCount + 1) % 6)];
    Platform::json::Json event { { "sequence", number + 1 }, { "reviewID", review.id().uuidString() },
        { "mutationID", "remote_" + std::to_string(number) } };
    if (number % 2 == 0) {
        event["kind"] = "highlight";
        event["issueID"] = issue.id.uuidString();
        event["selected"] = number % 4 == 0;
    } else {
        event["kind"] = "dismiss";
        event["issueID"] = issue.id.uuidString();
        event["selected"] = true;
        if (number % 10 == 1) {
            event["feedbackReason"] = "useful";
        }
    }
    return event;
}

// Fresh reviews, a queue of 200 changes and the backend's answers for one run.
void prepareRun(LoopbackBackend& backend)
{
    Corvale::testing::sealedStore().deleteAll();
    std::vector<Corvale::ReviewArchive> reviews;
    Corvale::ReviewSyncLocalState state(benchUser);
    state.initialized = true;
    for (int index = 0; index < reviewCount; ++index) {
        reviews.push_back(benchReview());
        Corvale::testing::sealedStore().saveReview(reviews.back());
        state.knownReviewIDs.insert(reviews.back().id());
    }
    for (int number = 0; number < changeCount; ++number) {
        state.pending.push_back(benchChange(reviews, number));
        const std::string target = "/v1/sync/reviews/"
            + QString::fromStdString(state.pending.back().reviewID.uuidString()).toLower().toStdString() + "/events";
        backend.script(target, LoopbackBackend::Answer::json(200, benchEvent(reviews, number).dump()));
    }
    Corvale::testing::sealedStore().saveReviewSyncState(state, { QStringLiteral("production_user_1"), benchUser });
    for (int first = 0; first < eventCount; first += pageSize) {
        Platform::json::Json changes = Platform::json::Json::array();
        for (int number = first; number < first + pageSize; ++number) {
            changes.push_back(benchEvent(reviews, number));
        }
        const bool hasMore = first + pageSize < eventCount;
        const Platform::json::Json page { { "changes", changes }, { "cursor", first + pageSize },
            { "hasMore", hasMore } };
        backend.script(
            "/v1/sync/reviews?after=" + std::to_string(first), LoopbackBackend::Answer::json(200, page.dump()));
    }
}

void runOnce(Corvale::ReviewSyncModel& model, const std::shared_ptr<BenchCoordinator>& coordinator)
{
    QEventLoop loop;
    QObject::connect(&model, &Corvale::ReviewSyncModel::activeTaskChanged, &loop, [&] {
        if (!model.hasActiveTask()) {
            loop.quit();
        }
    });
    model.start(benchUser, coordinator);
    loop.exec();
}

void BM_SyncRun(benchmark::State& state)
{
    const Corvale::TemporaryDataHomeFixture home;
    const Corvale::InMemorySecretStoreFixture keychain;
    Corvale::AppExecutors executors;
    LoopbackBackend backend;
    BenchAccount account(executors, backend);
    auto coordinator = std::make_shared<BenchCoordinator>();
    Corvale::testing::sealedStore().claimLocalOwner(QStringLiteral("production_user_1"));
    double networkTotal = 0;
    Corvale::bench::StallFigures stalls;
    for (auto _ : state) {
        prepareRun(backend);
        const Platform::Defaults preferences("review-sync-benchmark");
        Corvale::ReviewSyncModel model(account, executors.storage, Corvale::testing::sealedStore(), preferences,
            Corvale::FeedbackStore(Corvale::CoachingPolicyStore(preferences, Platform::SystemClock::shared())));
        model.setPreference(true, benchUser);
        account.networkNanoseconds = 0;
        const Corvale::bench::GuiStallMeter meter;
        const auto start = std::chrono::steady_clock::now();
        runOnce(model, coordinator);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const double network = static_cast<double>(account.networkNanoseconds.load()) / 1e9;
        state.SetIterationTime(elapsed.count() - network);
        networkTotal += network;
        stalls.add(meter);
        if (model.message() != Corvale::ReviewSyncModel::completedMessage) {
            state.SkipWithError("the sync run did not complete");
            break;
        }
    }
    state.counters["network_ms"]
        = 1000 * networkTotal / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    stalls.report(state, "the HTTP exchanges (network_ms per run)");
}

} // namespace

BENCHMARK(BM_SyncRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The GUI thread is this one: the run's coroutines and the event loop need an
// application object on it. Defined here because the fixtures' library also
// carries the unit tests' main().
int main(int argc, char** argv)
{
    return Corvale::bench::runOnGuiThread(argc, argv);
}
