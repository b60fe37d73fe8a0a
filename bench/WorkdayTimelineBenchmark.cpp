// The live workday's transcript card with 5,000 turns in the workday, on the
// GUI thread of an offscreen application (target: under 2 ms per update,
// the card's refresh, the list's change and the repaint of the card
// included). Each update reaches the session as capture hands it over (its
// transcript intake, with the checkpoint it queues): that is not measured;
// what the card then does is.
// - BM_TimelineNewTurn: a final result adds a turn at the end;
// - BM_TimelineLiveLine: a partial result changes the live line only;
// - BM_TimelineGrowingLastTurn: a final result revises the last turn's text
//   under its id;
// - BM_CoordinatorTurnsRead: the coordinator's share, one read of its turns
//   after a new one.
// The label of each row says what it leaves out.

#include "CoordinatorBenchParts.h"
#include "Corvale/base/AppExecutors.h"
#include "Corvale/capture/TranscriptUpdate.h"
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/CoordinatorState.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Corvale/ui/shell/TranscriptTimelineView.h"
#include "Corvale/ui/shell/TranscriptTurnListView.h"
#include "DayOfTurns.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/qt/WaitFor.h"
#include "RunWidgetsOnGuiThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int turnCount = 5000;
constexpr std::chrono::milliseconds runLimit { 60'000 };

using Corvale::AppCoordinator;
using Corvale::AppCoordinatorTestAccess;
using Corvale::SpeechTurn;

// A capturing coordinator whose session holds `turnCount` turns, and the
// card showing them, scrolled to its end, in a scratch data home.
struct TimelineBench {
    const Corvale::TemporaryDataHomeFixture home;
    const Corvale::InMemorySecretStoreFixture keychain;
    Corvale::AppExecutors executors;
    Corvale::bench::CoordinatorBenchParts parts { executors, "WorkdayTimelineBenchmark" };
    AppCoordinator coordinator { parts.services() };
    const Platform::json::Date start = Platform::SystemClock::shared().now() - std::chrono::hours(9);
    // Where the recogniser's time of the next turn starts, in milliseconds.
    std::int64_t nextStart = 0;

    TimelineBench()
    {
        Corvale::bench::waitUntilStarted(coordinator, runLimit);
        Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::capturing);
        const std::vector<SpeechTurn> turns = Corvale::bench::dayOfTurns(start, turnCount);
        AppCoordinatorTestAccess::openSession(coordinator, start, turns);
        Corvale::CoordinatorState::setSpeechTurnCount(coordinator, turnCount);
        nextStart
            = std::chrono::duration_cast<std::chrono::milliseconds>(turns.back().startedAt - start).count() + 40'000;
        card = std::make_unique<Corvale::TranscriptTimelineView>(
            coordinator.session(), QStringLiteral("transcript-bottom"));
        card->resize(760, 420);
        card->show();
        settle();
    }

    ~TimelineBench()
    {
        card.reset();
        // Every final update queued a checkpoint, seconds of them in all:
        // they are written before the executors go, or the storage thread
        // would go on writing them while the program ends.
        Platform::qt::waitFor(Platform::qt::runOffThread(executors.storage, [] {}), runLimit);
        executors.shutdown();
    }

    // The session takes `update` in as capture hands it over.
    void takeIn(const Corvale::TranscriptUpdate& update) { coordinator.session().takeTranscriptUpdate(update, true); }

    // takeIn() (not measured), then the card does what the update asks of
    // it, its repaint included.
    void take(benchmark::State& state, const Corvale::TranscriptUpdate& update)
    {
        state.PauseTiming();
        takeIn(update);
        state.ResumeTiming();
        settle();
    }

    // A final result that starts after the last turn.
    Corvale::TranscriptUpdate newTurn()
    {
        const Corvale::TranscriptUpdate update { nextStart, 9000,
            QStringLiteral("So we agreed to move the launch review to Thursday afternoon, item %1.").arg(nextStart),
            true };
        nextStart += 40'000;
        return update;
    }

    static void settle()
    {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    int turnsShown() const { return card->list()->rowCount(); }
    int turnsHeld() const { return static_cast<int>(coordinator.currentTranscriptTurns().size()); }

    std::unique_ptr<Corvale::TranscriptTimelineView> card;
};

const char* const intakeLeftOut = "the session's intake of the update";

void BM_TimelineNewTurn(benchmark::State& state)
{
    TimelineBench bench;
    for (auto _ : state) {
        bench.take(state, bench.newTurn());
    }
    if (bench.turnsShown() != bench.turnsHeld()) {
        state.SkipWithError("The list does not show every turn.");
    }
    state.SetLabel(std::string("leaves out ") + intakeLeftOut);
}

void BM_TimelineLiveLine(benchmark::State& state)
{
    TimelineBench bench;
    int updates = 0;
    for (auto _ : state) {
        bench.take(state,
            { bench.nextStart, 2000, QStringLiteral("and the next point is about the budget %1").arg(++updates),
                false });
    }
    if (bench.turnsShown() != bench.turnsHeld()) {
        state.SkipWithError("The list does not show every turn.");
    }
    state.SetLabel(std::string("leaves out ") + intakeLeftOut);
}

void BM_TimelineGrowingLastTurn(benchmark::State& state)
{
    TimelineBench bench;
    Corvale::TranscriptUpdate growing = bench.newTurn();
    bench.takeIn(growing);
    TimelineBench::settle();
    const QString spoken = growing.text;
    int grown = 0;
    for (auto _ : state) {
        growing.text = spoken + QStringLiteral(" and then %1 more").arg(++grown);
        bench.take(state, growing);
    }
    if (bench.card->list()->rowText(bench.turnsShown() - 1) != growing.text) {
        state.SkipWithError("The last row does not show the grown text.");
    }
    state.SetLabel(std::string("leaves out ") + intakeLeftOut);
}

// The coordinator's share of a new turn: the card reads its turns afresh
// once the session has taken the turn in.
void BM_CoordinatorTurnsRead(benchmark::State& state)
{
    TimelineBench bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.takeIn(bench.newTurn());
        state.ResumeTiming();
        auto turns = bench.coordinator.currentTranscriptTurns();
        benchmark::DoNotOptimize(turns);
    }
    state.SetLabel(std::string("leaves out ") + intakeLeftOut);
}

} // namespace

BENCHMARK(BM_TimelineNewTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_TimelineLiveLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(500);
BENCHMARK(BM_TimelineGrowingLastTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_CoordinatorTurnsRead)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char** argv)
{
    return Corvale::bench::runWidgetsOnGuiThread(argc, argv);
}
