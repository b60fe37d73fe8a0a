// Saving workday checkpoints while the GUI thread keeps its event loop
// turning: 20 checkpoints of one 500-turn session, each sealed and written
// with its purge, in a temporary data home behind a keychain that takes 2 ms
// per lookup as gnome-keyring does. The stall counters (see StallFigures):
// "longest_stall_ms", the longest gap between two ticks of a 1 ms timer on
// the GUI thread; "floor_ms", the longest gap of an idle loop beside it;
// "above_floor_ms", the stall the saving itself caused.
// - BM_CheckpointsOnStorageExecutor: through AsyncSecureSessionStore on the
//   storage executor, as the coordinator saves them. Target: a stall under
//   5 ms above the floor.
// - BM_CheckpointsOnGuiThread: SecureSessionStore::save called on the GUI
//   thread, one per event-loop turn, for comparison.
// - BM_IdleEventLoop: the same meter over an idle GUI loop for as long as
//   the saves take.

#include "Corvale/base/AppExecutors.h"
#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Corvale/storage/PersistedWorkdaySession.h"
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

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int turnCount = 500;
constexpr int checkpointCount = 20;
constexpr std::chrono::microseconds desktopLookup { 2000 };
constexpr std::chrono::milliseconds runLimit { 120'000 };

using Turns = std::shared_ptr<const std::vector<Corvale::SpeechTurn>>;

Turns turns()
{
    return std::make_shared<const std::vector<Corvale::SpeechTurn>>(
        Corvale::bench::dayOfTurns(Platform::json::decodeDate(800'000'000), turnCount));
}

Corvale::PersistedWorkdaySession checkpoint(const Platform::Uuid& id, const Turns& day, int number)
{
    const auto startedAt = day->front().startedAt;
    return Corvale::PersistedWorkdaySession(
        id, startedAt, startedAt + std::chrono::minutes(number), *day, Corvale::PersistedSessionStage::capturing, {});
}

QCoro::Task<> saveOnStorageExecutor(Corvale::AsyncSecureSessionStore* store, Turns day)
{
    const auto id = Platform::Uuid::random();
    for (int number = 1; number <= checkpointCount; ++number) {
        co_await store->save(checkpoint(id, day, number));
    }
    // One more tick, so the meter sees the last stretch too.
    co_await QCoro::sleepFor(2ms);
}

QCoro::Task<> saveOnGuiThread(Turns day)
{
    const auto id = Platform::Uuid::random();
    for (int number = 1; number <= checkpointCount; ++number) {
        co_await QCoro::sleepFor(0ms);
        Corvale::testing::sealedStore().save(checkpoint(id, day, number));
    }
    co_await QCoro::sleepFor(2ms);
}

QCoro::Task<> idle()
{
    co_await QCoro::sleepFor(160ms);
}

// Runs `saving` for every iteration under a fresh meter and reports the
// longest stall seen in any of them.
template <typename Saving> void measure(benchmark::State& state, Saving saving)
{
    const Corvale::TemporaryDataHomeFixture home;
    const Corvale::InMemorySecretStoreFixture keychain;
    const Corvale::bench::DelayedKeychain delayed(desktopLookup);
    Corvale::bench::StallFigures stalls;
    for (auto _ : state) {
        const Corvale::bench::GuiStallMeter meter;
        Platform::qt::waitFor(saving(), runLimit);
        stalls.add(meter);
    }
    stalls.report(state);
}

void countCheckpoints(benchmark::State& state)
{
    state.counters["checkpoints"]
        = benchmark::Counter(static_cast<double>(state.iterations() * checkpointCount), benchmark::Counter::kIsRate);
}

void BM_CheckpointsOnStorageExecutor(benchmark::State& state)
{
    Corvale::AppExecutors executors;
    Corvale::AsyncSecureSessionStore store(executors.storage, Corvale::testing::sealedStore());
    const Turns day = turns();
    measure(state, [&] { return saveOnStorageExecutor(&store, day); });
    countCheckpoints(state);
}

void BM_CheckpointsOnGuiThread(benchmark::State& state)
{
    const Turns day = turns();
    measure(state, [&] { return saveOnGuiThread(day); });
    countCheckpoints(state);
}

void BM_IdleEventLoop(benchmark::State& state)
{
    measure(state, [] { return idle(); });
}

} // namespace

BENCHMARK(BM_CheckpointsOnStorageExecutor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CheckpointsOnGuiThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_IdleEventLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The GUI thread is this one: timers and coroutines need an application
// object on it.
int main(int argc, char** argv)
{
    return Corvale::bench::runOnGuiThread(argc, argv);
}
