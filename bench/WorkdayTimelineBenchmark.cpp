// The live workday's transcript card with 5,000 turns in the workday, on the
// GUI thread of an offscreen application (target: under 2 ms per update,
// the card's refresh, the list's change and the repaint of the card
// included):
// - BM_TimelineNewTurn: a final result adds a turn at the end;
// - BM_TimelineLiveLine: a partial result changes the live line only;
// - BM_TimelineGrowingLastTurn: a final result revises the last turn's text
//   under its id;
// - BM_CoordinatorTurnsRead: the coordinator's share, one read of its turns.
// Putting the turns into the coordinator and its announcing them are not
// measured; reading the turns back from it is.

#include "CoordinatorBenchParts.h"
#include "Corvale/base/AppExecutors.h"
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/CoordinatorState.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Corvale/ui/shell/TranscriptTimelineView.h"
#include "Corvale/ui/shell/TranscriptTurnListView.h"
#include "DayOfTurns.h"
#include "RunWidgetsOnGuiThread.h"

#include <benchmark/benchmark.h>


#include <chrono>
#include <memory>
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
    std::vector<SpeechTurn> turns = Corvale::bench::dayOfTurns(start, turnCount);
    std::unique_ptr<Corvale::TranscriptTimelineView> card;
    int updates = 0;

    TimelineBench()
    {
        Corvale::bench::waitUntilStarted(coordinator, runLimit);
        Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::capturing);
        hold();
        Corvale::CoordinatorState::setSpeechTurnCount(coordinator, turnCount);
        card = std::make_unique<Corvale::TranscriptTimelineView>(coordinator.session(), QStringLiteral("transcript-bottom"));
        card->resize(760, 420);
        card->show();
        settle();
    }

    ~TimelineBench()
    {
        card.reset();
        executors.shutdown();
    }

    // The coordinator now holds `turns`, as capture would have put them.
    void hold() { AppCoordinatorTestAccess::openSession(coordinator, start, turns); }

    // The coordinator announces an update (not measured), then the card
    // does what the update asks of it, its repaint included.
    void update(benchmark::State& state, bool final)
    {
        state.PauseTiming();
        Corvale::CoordinatorState::setSpeechTurnCount(coordinator, static_cast<int>(turns.size()));
        Corvale::CoordinatorState::setLatestTranscript(
            coordinator, QStringLiteral("and the next point is about the budget %1").arg(++updates));
        Corvale::CoordinatorState::setIsLatestTranscriptFinal(coordinator, final);
        state.ResumeTiming();
        // The refresh, then the repaint of what it changed.
        settle();
    }

    static void settle()
    {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    bool showsAll() const { return card->list()->rowCount() == static_cast<int>(turns.size()); }
};

void BM_TimelineNewTurn(benchmark::State& state)
{
    TimelineBench bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.turns.push_back(SpeechTurn { Platform::Uuid::random(),
            bench.turns.back().startedAt + std::chrono::seconds(40), 9000,
            QStringLiteral("So we agreed to move the launch review to Thursday afternoon."), std::nullopt });
        bench.hold();
        state.ResumeTiming();
        bench.update(state, true);
    }
    if (!bench.showsAll()) {
        state.SkipWithError("The list does not show every turn.");
    }
}

void BM_TimelineLiveLine(benchmark::State& state)
{
    TimelineBench bench;
    for (auto _ : state) {
        bench.update(state, false);
    }
    if (!bench.showsAll()) {
        state.SkipWithError("The list does not show every turn.");
    }
}

void BM_TimelineGrowingLastTurn(benchmark::State& state)
{
    TimelineBench bench;
    const QString spoken = bench.turns.back().text;
    int grown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.turns.back().text = spoken + QStringLiteral(" and then %1 more").arg(++grown);
        bench.hold();
        state.ResumeTiming();
        bench.update(state, true);
    }
    if (bench.card->list()->rowText(turnCount - 1) != bench.turns.back().text) {
        state.SkipWithError("The last row does not show the grown text.");
    }
}


// The coordinator's share of a new turn: the card reads its turns afresh,
// and the coordinator joins them anew on every read.
void BM_CoordinatorTurnsRead(benchmark::State& state)
{
    TimelineBench bench;
    for (auto _ : state) {
        auto turns = bench.coordinator.currentTranscriptTurns();
        benchmark::DoNotOptimize(turns);
    }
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
