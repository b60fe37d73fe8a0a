// The progress dashboard over 1,000 saved reviews of 5 issues each, all
// comparable and within the range, in Shanghai's zone:
// - BM_SummarizeThousandReviews: one analysis (target: under 2 ms);
// - BM_DashboardRefreshThousandReviews: the whole page drawn again after a
//   new review arrived, with the layout and painting that follow, on the GUI
//   thread of an offscreen application (target: under 50 ms);
// - BM_DashboardFocusChangeThousandReviews: the same after a change of the
//   next focus, which leaves the charts as they were.
// The history is handed to the coordinator as it holds it once read; the
// reading of the review files, on the storage executor, is left out (the
// rows' label says so).

#include "CoordinatorBenchParts.h"
#include "Corvale/base/AppExecutors.h"
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/library-ui/ProgressDashboardAnalyzer.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Corvale/ui/library/ProgressDashboardView.h"
#include "RunWidgetsOnGuiThread.h"
#include "Corvale/testing/CoordinatorState.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int reviewCount = 1000;
constexpr int issuesPerReview = 5;
constexpr std::chrono::milliseconds runLimit { 60'000 };

Corvale::ProgressSnapshot snapshotNumber(int index)
{
    const double wobble = (index % 7) * 0.3;
    return Corvale::ProgressSnapshot { .turnCount = 12,
        .wordCount = 400,
        .fillerRate = 4 - index * 0.002 + wobble,
        .hedgeRate = 2 + wobble,
        .longTurnRate = 3 + (index % 5) * 0.2,
        .practiceSignalRate = 1 + wobble,
        .issueTypes = {} };
}

// Newest first, as the coordinator holds them, one review every 40 minutes
// back from `now`: all within the page's default 30 days.
std::vector<Corvale::ReviewArchive> reviewHistory(std::chrono::system_clock::time_point now)
{
    const auto& types = Corvale::IssueType::allCases();
    std::vector<Corvale::ReviewArchive> history;
    history.reserve(reviewCount);
    for (int index = 0; index < reviewCount; ++index) {
        std::vector<Corvale::CoachingIssue> issues;
        for (int issue = 0; issue < issuesPerReview; ++issue) {
            issues.emplace_back(Platform::Uuid::random(),
                types[static_cast<std::size_t>(index + issue * 3) % types.size()], QStringLiteral("Answer first"),
                QStringLiteral("You opened with background."), QStringLiteral("Listeners lose the point."),
                QStringLiteral("The short answer is yes."), QStringLiteral("Lead with the answer."),
                QStringLiteral("so basically"), 40.0 + issue * 12);
        }
        const auto reviewedAt = now - std::chrono::minutes(40 * (index + 1));
        history.emplace_back(Platform::Uuid::random(), Platform::Uuid::random(), reviewedAt - 8h, reviewedAt,
            QStringLiteral("本地模板分析"), QStringLiteral("规则初筛"), 12, 1, std::move(issues),
            std::set<Platform::Uuid> {}, std::set<Platform::Uuid> {}, 3, snapshotNumber(index));
    }
    return history;
}

void BM_SummarizeThousandReviews(benchmark::State& state)
{
    const auto now = Platform::SystemClock::shared().now();
    const auto history = reviewHistory(now);
    const Platform::LocalCalendar calendar("Asia/Shanghai");
    for (auto _ : state) {
        auto summary = Corvale::ProgressDashboardAnalyzer::summarize(
            history, Corvale::ProgressDashboardRange::thirtyDays, now, calendar);
        if (summary.reviewCount != reviewCount) {
            state.SkipWithError("Not every review counted.");
            return;
        }
        benchmark::DoNotOptimize(summary);
    }
}

// Runs `refresh` as the benchmark's iterations against a dashboard page of
// an offscreen window over a coordinator holding `history`.
void runOnDashboard(benchmark::State& state, std::vector<Corvale::ReviewArchive> history,
    const std::function<void(benchmark::State&, Corvale::AppCoordinator&)>& refresh)
{
    const Corvale::TemporaryDataHomeFixture home;
    const Corvale::InMemorySecretStoreFixture keychain;
    Corvale::AppExecutors executors;
    {
        Corvale::bench::CoordinatorBenchParts parts(executors, "ProgressDashboardBenchmark");
        Corvale::AppCoordinator coordinator(parts.services());
        Corvale::bench::waitUntilStarted(coordinator, runLimit);
        Corvale::CoordinatorState::setReviewHistory(coordinator, std::move(history));

        Corvale::ProgressDashboardView page(coordinator.reviewLibrary(), Platform::SystemClock::shared(),
            [] { return Platform::LocalCalendar("Asia/Shanghai"); });
        page.resize(760, 1000);
        page.show();
        QCoreApplication::processEvents();
        if (page.content().reviewCountText != QStringLiteral("基于 %1 次复盘").arg(reviewCount)) {
            state.SkipWithError("Not every review counted.");
            return;
        }
        refresh(state, coordinator);
        state.SetLabel("leaves out reading the review files");
    }
    executors.shutdown();
}

// A review arrives: the history changes, and with it every text, row and
// chart; then the page is laid out and drawn.
void BM_DashboardRefreshThousandReviews(benchmark::State& state)
{
    const auto now = Platform::SystemClock::shared().now();
    auto older = reviewHistory(now);
    // A review just made, and the oldest gone out of the range: every point
    // of every chart moves.
    auto newer = older;
    newer.pop_back();
    newer.insert(newer.begin(), reviewHistory(now + 40min).front());
    runOnDashboard(state, older, [&](benchmark::State& iterations, Corvale::AppCoordinator& coordinator) {
        int turn = 0;
        for (auto _ : iterations) {
            iterations.PauseTiming();
            auto history = (turn++ % 2 == 0) ? newer : older;
            iterations.ResumeTiming();
            Corvale::CoordinatorState::setReviewHistory(coordinator, std::move(history));
            QCoreApplication::processEvents();
        }
    });
}

// The next focus changes: the page draws everything again from the same
// reviews, its charts unchanged.
void BM_DashboardFocusChangeThousandReviews(benchmark::State& state)
{
    runOnDashboard(state, reviewHistory(Platform::SystemClock::shared().now()),
        [](benchmark::State& iterations, Corvale::AppCoordinator& coordinator) {
            const Corvale::IssueType focuses[] = { Corvale::IssueType::grammar, Corvale::IssueType::clarity };
            int turn = 0;
            for (auto _ : iterations) {
                Corvale::CoordinatorState::setNextFocusType(coordinator, focuses[turn++ % 2]);
                QCoreApplication::processEvents();
            }
        });
}

} // namespace

BENCHMARK(BM_SummarizeThousandReviews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardRefreshThousandReviews)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DashboardFocusChangeThousandReviews)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return Corvale::bench::runWidgetsOnGuiThread(argc, argv);
}
