// The search page over 1,000 saved reviews of 10 practice cards each (10,000
// issues, with the Chinese and English texts a review writes), on the GUI
// thread of an offscreen application (target: under 50 ms per keystroke):
// - BM_SearchKeystrokeNewFirstScreen: one more digit typed into the field
//   ("最前面 9" to "最前面 99" and back), the two first screens sharing no
//   card: the results found again, the count line, the new cards of the
//   first screen made, laid out and drawn;
// - BM_SearchKeystrokeEveryCardMatches: the same where every card matches
//   both texts, so the first screen's cards stay;
// - BM_SearchKeystrokeNothingMatches: the same where no card matches;
// - BM_SearchResultsTenThousandIssues: the search alone, one walk over the
//   folded text of every issue;
// - BM_SearchFoldTenThousandIssues: what the page's first query after a
//   change of the history costs besides: the index made and every issue's
//   text folded.
// The history is handed to the coordinator as it holds it once read; the
// reading of the review files, on the storage executor, is left out (the
// rows' label says so).

#include "CoordinatorBenchParts.h"
#include "Corvale/base/AppExecutors.h"
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/library-ui/ReviewSearchContent.h"
#include "Corvale/library-ui/ReviewSearchIndex.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Corvale/ui/kit/LazyStackView.h"
#include "Corvale/ui/library/DatedIssueCard.h"
#include "Corvale/ui/library/ReviewSearchView.h"
#include "RunWidgetsOnGuiThread.h"
#include "Corvale/testing/CoordinatorState.h"

#include <benchmark/benchmark.h>

#include <QLabel>
#include <QLineEdit>

#include <array>
#include <chrono>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int reviewCount = 1000;
constexpr int issuesPerReview = 10;
constexpr std::chrono::milliseconds runLimit { 60'000 };

Corvale::CoachingIssue issueNumber(int number)
{
    const auto& types = Corvale::IssueType::allCases();
    return Corvale::CoachingIssue(Platform::Uuid::random(), types[static_cast<std::size_t>(number) % types.size()],
        QString::fromUtf8("先说结论：把答案放在最前面 %1").arg(number),
        QString::fromUtf8("你先讲了很多背景，听的人要等很久才知道你的结论是什么。这一段里你用了三句话铺垫。"),
        QString::fromUtf8("在会议里，先给结论能让对方更快跟上你的思路，也显得更有把握。"),
        QStringLiteral("The short answer is yes: we can ship the release on Friday if QA signs off by Thursday."),
        QString::fromUtf8("先用一句话回答问题，再补充原因。"),
        QStringLiteral("So basically what happened was, um, we had a few issues with the build and then we kind "
                       "of had to wait for the other team."),
        50,
        { QStringLiteral("The short answer is yes, and here is why."),
            QStringLiteral("Bottom line: we are on track for Friday."),
            QStringLiteral("In short, the release is ready.") });
}

// Newest first, one review a day.
std::vector<Corvale::ReviewArchive> reviewHistory(std::chrono::system_clock::time_point now)
{
    std::vector<Corvale::ReviewArchive> history;
    history.reserve(reviewCount);
    for (int index = 0; index < reviewCount; ++index) {
        std::vector<Corvale::CoachingIssue> issues;
        for (int issue = 0; issue < issuesPerReview; ++issue) {
            issues.push_back(issueNumber(index * issuesPerReview + issue));
        }
        const auto reviewedAt = now - std::chrono::days(index) - 1h;
        history.emplace_back(Platform::Uuid::random(), Platform::Uuid::random(), reviewedAt - 8h, reviewedAt,
            QString::fromUtf8("本地模板分析"), QString::fromUtf8("规则初筛"), 12, 1, std::move(issues),
            std::set<Platform::Uuid> {}, std::set<Platform::Uuid> {}, 3);
    }
    return history;
}

// The first screen is there: a card made, shown and inside the viewport.
bool showsFirstScreen(const Corvale::ReviewSearchView& page)
{
    const auto cards = page.cards();
    if (cards.empty() || !cards.front()->isVisible()) {
        return false;
    }
    const QWidget* viewport = page.list()->viewport();
    const QRect shown(cards.front()->mapTo(viewport, QPoint(0, 0)), cards.front()->size());
    return viewport->rect().intersects(shown);
}

// Runs `type` as the benchmark's iterations against a search page of an
// offscreen window over a coordinator holding the 1,000 reviews.
void runOnSearchPage(
    benchmark::State& state, const std::function<void(benchmark::State&, Corvale::ReviewSearchView&)>& type)
{
    const Corvale::TemporaryDataHomeFixture home;
    const Corvale::InMemorySecretStoreFixture keychain;
    Corvale::AppExecutors executors;
    {
        Corvale::bench::CoordinatorBenchParts parts(executors, "ReviewSearchBenchmark");
        Corvale::AppCoordinator coordinator(parts.services());
        Corvale::bench::waitUntilStarted(coordinator, runLimit);
        Corvale::CoordinatorState::setReviewHistory(coordinator, reviewHistory(Platform::SystemClock::shared().now()));

        Corvale::ReviewSearchView page(coordinator.reviewLibrary(), coordinator.practiceSpeech());
        page.resize(760, 900);
        page.show();
        QCoreApplication::processEvents();
        type(state, page);
        state.SetLabel("leaves out reading the review files");
    }
    executors.shutdown();
}

// Types into the field, alternating between two texts, each keystroke
// followed by the layout and painting it causes. `countLines` are what each
// text shows: a count line, or empty for no match.
void typeAlternately(benchmark::State& state, Corvale::ReviewSearchView& page, const std::array<QString, 2>& texts,
    const std::array<QString, 2>& countLines)
{
    std::size_t turn = 0;
    int newFirstCards = 0;
    for (auto _ : state) {
        const QWidget* firstBefore = page.cards().empty() ? nullptr : page.cards().front();
        page.searchField()->setText(texts[turn++ % 2]);
        QCoreApplication::processEvents();
        newFirstCards += !page.cards().empty() && page.cards().front() != firstBefore ? 1 : 0;
    }
    const QString& countLine = countLines[(turn + 1) % 2];
    const QLabel* shown = countLine.isEmpty() ? page.messageLabel() : page.countLabel();
    const QString expected = countLine.isEmpty() ? QString::fromUtf8("没有找到匹配的卡片。") : countLine;
    if (shown->text() != expected) {
        state.SkipWithError("The page does not show the expected result line.");
    } else if (!countLine.isEmpty() && !showsFirstScreen(page)) {
        state.SkipWithError("The first screen of cards is not shown.");
    }
    state.counters["cards_made"] = static_cast<double>(page.cards().size());
    state.counters["new_first_card"] = benchmark::Counter(newFirstCards, benchmark::Counter::kAvgIterations);
}

// Numbers with a 9 in them, and those with 99, among 0 to 9,999.
void BM_SearchKeystrokeNewFirstScreen(benchmark::State& state)
{
    runOnSearchPage(state, [](benchmark::State& iterations, Corvale::ReviewSearchView& page) {
        typeAlternately(iterations, page, { QString::fromUtf8("最前面 9"), QString::fromUtf8("最前面 99") },
            { QString::fromUtf8("找到 3439 张卡片"), QString::fromUtf8("找到 280 张卡片") });
    });
}

void BM_SearchKeystrokeEveryCardMatches(benchmark::State& state)
{
    runOnSearchPage(state, [](benchmark::State& iterations, Corvale::ReviewSearchView& page) {
        typeAlternately(iterations, page, { QStringLiteral("frid"), QStringLiteral("frida") },
            { QString::fromUtf8("找到 10000 张卡片"), QString::fromUtf8("找到 10000 张卡片") });
    });
}

void BM_SearchKeystrokeNothingMatches(benchmark::State& state)
{
    runOnSearchPage(state, [](benchmark::State& iterations, Corvale::ReviewSearchView& page) {
        typeAlternately(iterations, page, { QStringLiteral("fridax"), QStringLiteral("fridaxy") }, {});
    });
}

void BM_SearchResultsTenThousandIssues(benchmark::State& state)
{
    const auto history = reviewHistory(Platform::SystemClock::shared().now());
    Corvale::ReviewSearchIndex index(history);
    index.results(QStringLiteral("fold"));
    for (auto _ : state) {
        auto results = index.results(QStringLiteral("frida"));
        if (results.size() != reviewCount * issuesPerReview) {
            state.SkipWithError("Not every issue found.");
            return;
        }
        benchmark::DoNotOptimize(results);
    }
}

void BM_SearchFoldTenThousandIssues(benchmark::State& state)
{
    const auto history = reviewHistory(Platform::SystemClock::shared().now());
    for (auto _ : state) {
        Corvale::ReviewSearchIndex index(history);
        auto results = index.results(QStringLiteral("zebra"));
        benchmark::DoNotOptimize(results);
    }
}

} // namespace

BENCHMARK(BM_SearchKeystrokeNewFirstScreen)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SearchKeystrokeEveryCardMatches)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SearchKeystrokeNothingMatches)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SearchResultsTenThousandIssues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchFoldTenThousandIssues)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return Corvale::bench::runWidgetsOnGuiThread(argc, argv);
}
