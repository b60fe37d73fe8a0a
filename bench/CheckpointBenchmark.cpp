// The workday coordinator's checkpoint of a paused 500-turn session, as taken
// when the application leaves the foreground: the session is built on the
// GUI thread, then sealed and atomically written on the storage executor
// (with the store's purge), in a temporary data home behind a keychain that
// takes 2 ms per lookup as gnome-keyring does. The iteration time is one
// whole checkpoint as the coordinator awaits it (target: under 10 ms). The
// stall counters (see StallFigures): "longest_stall_ms", the longest gap
// between two ticks of a 1 ms timer on the GUI thread meanwhile; "floor_ms",
// the longest gap of an idle loop beside it; "above_floor_ms", the stall the
// checkpoint itself caused (target: under 2 ms). "gui_thread_ms" is the
// longest time the coordinator's call took before the write was queued, its
// own share of that stall.

#include "CoordinatorBenchParts.h"
#include "Corvale/base/AppExecutors.h"
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "DayOfTurns.h"
#include "DelayingSecretStore.h"
#include "GuiStallMeter.h"
#include "StallFigures.h"
#include "Platform/qt/WaitFor.h"
#include "RunOnGuiThread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int turnCount = 500;
constexpr std::chrono::microseconds desktopLookup { 2000 };
constexpr std::chrono::milliseconds runLimit { 60'000 };

void BM_CoordinatorCheckpointOf500Turns(benchmark::State& state)
{
    const Corvale::TemporaryDataHomeFixture home;
    const Corvale::InMemorySecretStoreFixture keychain;
    const Corvale::bench::DelayedKeychain delayed(desktopLookup);
    {
        Corvale::AppExecutors executors;
        Corvale::bench::CoordinatorBenchParts parts(executors, "CheckpointBenchmark");
        const auto now = Platform::SystemClock::shared().now();
        const auto startedAt = now - 6h;
        Corvale::testing::sealedStore().save(Corvale::PersistedWorkdaySession(Platform::Uuid::random(), startedAt, now,
            Corvale::bench::dayOfTurns(startedAt, turnCount), Corvale::PersistedSessionStage::capturing, {}));

        Corvale::AppCoordinator coordinator(parts.services());
        Corvale::bench::waitUntilStarted(coordinator, runLimit);
        coordinator.recoverPendingSession();
        if (coordinator.speechTurnCount() != turnCount) {
            state.SkipWithError("The session was not recovered.");
            return;
        }

        Corvale::bench::StallFigures stalls;
        std::chrono::duration<double, std::milli> longestOnGuiThread { 0 };
        for (auto _ : state) {
            const Corvale::bench::GuiStallMeter meter;
            const auto called = std::chrono::steady_clock::now();
            // Returns once the write is queued: what the GUI thread does itself.
            QCoro::Task<> checkpoint = coordinator.persistForLifecycleChange();
            longestOnGuiThread = std::max<std::chrono::duration<double, std::milli>>(
                longestOnGuiThread, std::chrono::steady_clock::now() - called);
            Platform::qt::waitFor(std::move(checkpoint), runLimit);
            state.PauseTiming();
            Platform::qt::waitFor(Corvale::bench::lastTick(), runLimit);
            stalls.add(meter);
            state.ResumeTiming();
        }
        stalls.report(state);
        state.counters["gui_thread_ms"] = longestOnGuiThread.count();
        executors.shutdown();
    }
}

} // namespace

BENCHMARK(BM_CoordinatorCheckpointOf500Turns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The GUI thread is this one: timers and coroutines need an application
// object on it.
int main(int argc, char** argv)
{
    return Corvale::bench::runOnGuiThread(argc, argv);
}
