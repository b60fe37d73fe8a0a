// The workday coordinator's review of a 200-turn workday on the local path
// (cloud analysis declined): from the start request in turn selection to the
// completed workday, with the rule prescreen, the rule rescoring that stands
// in for the on-device model, the final selection, the template reviewer,
// the sealed archive and the completed checkpoint. The processing page's
// pauses end at once, so the time is the run's own work (target: under
// 300 ms). A fresh coordinator recovers the selection before each iteration,
// outside the timing.

#include "CoordinatorBenchParts.h"
#include "Corvale/base/AppExecutors.h"
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/qt/WaitFor.h"
#include "RunOnGuiThread.h"

#include <benchmark/benchmark.h>

#include <QCoro/QCoroSignal>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int turnCount = 200;
constexpr std::chrono::milliseconds runLimit { 60'000 };

// A workday's turns: hedged, filler-laden, plain and Chinese ones in turn.
std::vector<Corvale::SpeechTurn> turns(Platform::json::Date start)
{
    std::vector<Corvale::SpeechTurn> result;
    for (int i = 0; i < turnCount; ++i) {
        QString text;
        switch (i % 4) {
        case 0:
            text = QString("Um we should move the launch of release %1 to next week because the review found two small "
                           "problems in the notes. Um the team can fix them quickly and we will share a new build.")
                       .arg(i);
            break;
        case 1:
            text = QString("Perhaps we could maybe move meeting %1 to Friday, I think, if that works.").arg(i);
            break;
        case 2:
            text = QString("We ship build %1 on Monday.").arg(i);
            break;
        default:
            text = QString("我们先把预算的结论说清楚，再讨论第 %1 个风险。").arg(i);
        }
        result.push_back(Corvale::SpeechTurn { Platform::Uuid::random(), start + std::chrono::seconds(90 * i),
            i % 4 == 0 ? 16'000 : 5'000, text, std::nullopt });
    }
    return result;
}

QCoro::Task<> untilState(Corvale::AppCoordinator* coordinator, Corvale::WorkdayState state)
{
    while (coordinator->workdayState() != state) {
        co_await qCoro(&coordinator->session(), &Corvale::WorkdaySession::workdayStateChanged);
    }
}

QCoro::Task<> noPause(std::chrono::milliseconds, Platform::CancellationToken)
{
    co_return;
}

void BM_LocalReviewRunOf200Turns(benchmark::State& state)
{
    const Corvale::TemporaryDataHomeFixture home;
    const Corvale::InMemorySecretStoreFixture keychain;
    Corvale::AppExecutors executors;
    Corvale::bench::CoordinatorBenchParts parts(executors, "ReviewRunBenchmark");
    parts.stores.consent.setCloudAllowed(false);
    auto services = parts.services();
    services.engine = &executors.engine;
    services.reviewPause = noPause;

    int issues = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto now = Platform::SystemClock::shared().now();
        const auto startedAt = now - 6h;
        Corvale::testing::sealedStore().save(Corvale::PersistedWorkdaySession(Platform::Uuid::random(), startedAt, now,
            turns(startedAt), Corvale::PersistedSessionStage::selectingTurns, {}));
        auto coordinator = std::make_unique<Corvale::AppCoordinator>(services);
        Corvale::bench::waitUntilStarted(*coordinator, runLimit);
        coordinator->recoverPendingSession();
        if (coordinator->workdayState() != Corvale::WorkdayState::selectingTurns
            || coordinator->turnsForReview().size() != static_cast<std::size_t>(turnCount)) {
            state.SkipWithError("The selection was not recovered.");
            return;
        }
        state.ResumeTiming();

        coordinator->beginSelectedTurnsReview();
        Platform::qt::waitFor(untilState(coordinator.get(), Corvale::WorkdayState::completed), runLimit);

        state.PauseTiming();
        issues = static_cast<int>(coordinator->reviewHistory().front().issues().size());
        coordinator.reset();
        Corvale::testing::sealedStore().deleteAll();
        state.ResumeTiming();
    }
    state.counters["issues"] = issues;
    executors.shutdown();
}

} // namespace

BENCHMARK(BM_LocalReviewRunOf200Turns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The GUI thread is this one: timers and coroutines need an application
// object on it.
int main(int argc, char** argv)
{
    return Corvale::bench::runOnGuiThread(argc, argv);
}
