// The review processing page with 1,000 excerpt tiles, on the GUI thread of
// an offscreen application, the judged tile in the field's window:
// - BM_ProcessingContentThousandTiles: what the page shows, made from the
//   coordinator's fields once;
// - BM_ProcessingTileStateChange: one tile changes state in the
//   coordinator's list, and the page draws it: from the assignment to the
//   end of the repaint that follows (target: under 2 ms). Argument 1 runs
//   with reduced motion (the repaint is the final picture), 0 with motion
//   (the first frame of the tile's transition).

#include "CoordinatorBenchParts.h"
#include "Corvale/base/AppExecutors.h"
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/review-ui/ReviewProcessingContent.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Corvale/ui/review/ReviewFragmentPool.h"
#include "Corvale/ui/review/ReviewProcessingView.h"
#include "Corvale/ui/review/ReviewTileField.h"
#include "RunWidgetsOnGuiThread.h"
#include "Corvale/testing/CoordinatorState.h"

#include <benchmark/benchmark.h>

#include <QEvent>

#include <chrono>
#include <functional>

namespace {

constexpr int tileCount = 1000;
// In the second row of the window the field shows.
constexpr int changedTile = 30;
constexpr std::chrono::milliseconds runLimit { 60'000 };

using State = Corvale::ReviewProcessingItem::State;

QList<Corvale::ReviewProcessingItem> tiles()
{
    QList<Corvale::ReviewProcessingItem> items;
    items.reserve(tileCount);
    for (int index = 0; index < tileCount; ++index) {
        const State state = index < changedTile ? (index % 3 == 0 ? State::needsReview : State::clear) : State::pending;
        items.append({ Platform::Uuid::random(),
            QStringLiteral("So basically we shipped it on Friday, number %1.").arg(index), state });
    }
    return items;
}

Corvale::ReviewProcessingFields fields()
{
    Corvale::ReviewProcessingFields fields;
    fields.stage = Corvale::ReviewProcessingStage::preselecting;
    fields.selectedTurnCount = tileCount;
    fields.ruleScannedCount = changedTile + 1;
    fields.localLimit = 80;
    fields.previewItems = tiles();
    return fields;
}

void BM_ProcessingContentThousandTiles(benchmark::State& state)
{
    const Corvale::ReviewProcessingFields input = fields();
    for (auto _ : state) {
        auto content = Corvale::ReviewProcessingContent::make(input);
        benchmark::DoNotOptimize(content);
    }
}

// Counts the tile field's repaints.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }

    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// Runs `change` as the benchmark's iterations against a shown processing
// page over a coordinator in the middle of the rule prescreen.
void runOnPage(benchmark::State& state, bool reduceMotion,
    const std::function<void(benchmark::State&, Corvale::AppCoordinator&, Corvale::ReviewTileField&)>& change)
{
    const Corvale::TemporaryDataHomeFixture home;
    const Corvale::InMemorySecretStoreFixture keychain;
    Corvale::AppExecutors executors;
    {
        Corvale::bench::CoordinatorBenchParts parts(executors, "ReviewProcessingBenchmark");
        Corvale::AppCoordinator coordinator(parts.services());
        Corvale::bench::waitUntilStarted(coordinator, runLimit);
        const Corvale::ReviewProcessingFields start = fields();
        Corvale::CoordinatorState::setReviewStage(coordinator, start.stage);
        Corvale::CoordinatorState::setReviewSelectedTurnCount(coordinator, start.selectedTurnCount);
        Corvale::CoordinatorState::setReviewRuleScannedCount(coordinator, start.ruleScannedCount);
        Corvale::CoordinatorState::setReviewPreviewItems(coordinator, start.previewItems);

        Corvale::ReviewProcessingView page(coordinator.reviewRun());
        page.setReduceMotion(reduceMotion);
        page.resize(760, 640);
        page.show();
        QCoreApplication::processEvents();
        Corvale::ReviewTileField& field = *page.pool()->field();
        if (field.tileCount() != tileCount) {
            state.SkipWithError("Not every tile shown.");
            return;
        }
        change(state, coordinator, field);
    }
    executors.shutdown();
}

// Runs the event loop until the field has painted once more.
bool untilRepainted(PaintCounter& counter)
{
    const int before = counter.paints;
    for (int turn = 0; turn < 100 && counter.paints == before; ++turn) {
        QCoreApplication::processEvents();
    }
    return counter.paints > before;
}

void BM_ProcessingTileStateChange(benchmark::State& state)
{
    const bool reduceMotion = state.range(0) != 0;
    runOnPage(state, reduceMotion,
        [](benchmark::State& iterations, Corvale::AppCoordinator& coordinator, Corvale::ReviewTileField& field) {
            QList<Corvale::ReviewProcessingItem> judged = coordinator.reviewPreviewItems();
            judged[changedTile] = judged[changedTile].withState(State::evaluating);
            QList<Corvale::ReviewProcessingItem> decided = judged;
            decided[changedTile] = decided[changedTile].withState(State::needsReview);
            PaintCounter counter(field);
            int turn = 0;
            for (auto _ : iterations) {
                iterations.PauseTiming();
                // Lets a transition's later frames pass outside the timing.
                QCoreApplication::processEvents();
                auto items = (turn++ % 2 == 0) ? judged : decided;
                iterations.ResumeTiming();
                Corvale::CoordinatorState::setReviewPreviewItems(coordinator, std::move(items));
                if (!untilRepainted(counter)) {
                    iterations.SkipWithError("The tile was not repainted.");
                    return;
                }
            }
        });
}

} // namespace

BENCHMARK(BM_ProcessingContentThousandTiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessingTileStateChange)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    return Corvale::bench::runWidgetsOnGuiThread(argc, argv);
}
