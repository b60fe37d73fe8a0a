/*
 * Checks how a review run paces its steps and what it shows at each one. It covers the pacer's
 * step delays and cancellable pauses, then each of the coordinator's presentation steps: rule
 * screening, the trail of recent entries, rerank progress and the final candidate selection. The
 * harness's virtual pauses record every requested duration and whether it was cut short. They also
 * call onPause at each pause, so a test can snapshot tiles and progress text mid-step or cancel
 * there. RunAccess and CoordinatorState reach the coordinator's internal steps and setters, so
 * each step can run on its own against a freshly launched workday.
 */
#include "ReviewRunHarness.h"

#include <gtest/gtest.h>

namespace AppCoordinatorReviewRunPresentationTests {

using namespace Corvale;
using namespace Corvale::review_run_testing;
using namespace std::chrono_literals;

using State = ReviewProcessingItem::State;
using Pacer = ReviewProcessingPacer;

// Each candidate gets a fresh random id, so candidates built with the same score and text stay
// distinct as tiles and as score-map keys.
CandidateMoment candidateScoring(double score, const QString& text)
{
    CandidateMoment candidate;
    candidate.id = Platform::Uuid::random();
    candidate.score = score;
    candidate.redactedText = text;
    return candidate;
}

// Snapshots the preview tiles' states in display order; called from onPause to capture what the
// page shows while a pause lasts.
std::vector<State> tileStates(const AppCoordinator& coordinator)
{
    std::vector<State> states;
    for (const ReviewProcessingItem& tile : coordinator.reviewPreviewItems()) {
        states.push_back(tile.state);
    }
    return states;
}

// Tile texts in display order; shows which excerpts survive a filter and whether full or redacted
// text is shown.
std::vector<QString> tileTexts(const AppCoordinator& coordinator)
{
    std::vector<QString> texts;
    for (const ReviewProcessingItem& tile : coordinator.reviewPreviewItems()) {
        texts.push_back(tile.text);
    }
    return texts;
}

TEST(ReviewProcessingPacer, StepDelaysSpreadEachSequenceOverItsBudgetWithinTheClamps)
{
    // Below 12 excerpts the delay sits at the 260ms cap, and from 2334 it sits at the 3ms floor.
    // The values fit a budget split over two steps per excerpt and cut to whole milliseconds: 12
    // gives 6000/24 = 250ms, 21 gives 10000/42 = 238ms, 1000 gives 14000/2000 = 7ms. 2333 still
    // gives 3ms, while 2334 would give 2.99 and is clamped to 3ms. The budget rises at 21, 101 and
    // 501, so the delay jumps up at those counts instead of falling.
    const std::pair<std::size_t, std::chrono::milliseconds> cases[] = {
        { 0, 260ms },
        { 1, 260ms },
        { 2, 260ms },
        { 11, 260ms },
        { 12, 250ms },
        { 20, 150ms },
        { 21, 238ms },
        { 100, 50ms },
        { 101, 59ms },
        { 200, 30ms },
        { 500, 12ms },
        { 501, 13ms },
        { 1'000, 7ms },
        { 2'333, 3ms },
        { 2'334, 3ms },
        { 5'000, 3ms },
    };
    // The excerpt count is streamed into the failure message, so a failing row names itself.
    for (const auto& [count, delay] : cases) {
        EXPECT_EQ(Pacer::stepDelay(count), delay) << count << " excerpts";
    }
}

TEST(ReviewProcessingPacer, APauseCutShortByCancellationSaysSo)
{
    // Virtual pauses move a fake clock instead of sleeping, so the test runs at once and can still
    // read how much time passed.
    VirtualReviewPauses pauses;
    const Pacer pacer(pauses.sleep());
    Platform::CancellationSource source;
    // An uncancelled pause runs to its end and reports true.
    EXPECT_TRUE(runTask(pacer.pause(650ms, source.token())));
    // From here on, every pause cancels the token as soon as it begins.
    pauses.onPause = [&](std::chrono::milliseconds) { source.cancel(); };
    EXPECT_FALSE(runTask(pacer.pause(900ms, source.token())));
    // The token is already cancelled, yet the pause is still requested and logged; it just ends at
    // once.
    EXPECT_FALSE(runTask(pacer.pause(750ms, source.token()))) << "cancelled before it began";
    EXPECT_EQ(pauses.requested, (std::vector { 650ms, 900ms, 750ms }));
    // Only the completed 650ms moved the clock; the cut-short 900ms and 750ms added nothing.
    EXPECT_EQ(pauses.clock.now(), 650ms);
}

// Each test gets a freshly launched workday; workday is declared first so it exists before
// launch() hands out the coordinator reference.
class ReviewPresentationTest : public ::testing::Test {
protected:
    ReviewWorkday workday;
    AppCoordinator& coordinator = workday.launch();
};

TEST_F(ReviewPresentationTest, RuleScreeningPacesEveryTurnByTheNumberOfTurns)
{
    const auto start = workday.environment.clock.now();
    // One turn stays at the 260ms cap; 1000 turns take the table's 7ms and 5000 turns the 3ms
    // floor.
    for (const auto& [count, delay] : { std::pair { 1, 260ms }, { 1'000, 7ms }, { 5'000, 3ms } }) {
        // Only the pause log is reset; the same coordinator screens each size in turn.
        workday.pauses.requested.clear();
        std::vector<SpeechTurn> turns;
        for (int index = 0; index < count; ++index) {
            turns.push_back(clearTurn(start + std::chrono::seconds(index), index));
        }
        runTask(RunAccess::presentRuleScreening(coordinator, turns, {}, {}));
        // Two paced steps per turn (evaluating, then the verdict), followed by the fixed 750ms and
        // 900ms closing pauses.
        std::vector<std::chrono::milliseconds> expected(static_cast<std::size_t>(2 * count), delay);
        expected.insert(expected.end(), { 750ms, 900ms });
        EXPECT_EQ(workday.pauses.requested, expected) << count << " turns";
        // The scanned count equals this run's size, not a total over the loop, so each screening
        // starts its count afresh.
        EXPECT_EQ(coordinator.reviewRuleScannedCount(), count);
    }
}

TEST_F(ReviewPresentationTest, RuleScreeningJudgesEachTurnThenKeepsOnlyThePrescreenedOnes)
{
    const auto start = workday.environment.clock.now();
    const std::vector<SpeechTurn> turns { strongTurn(start, 0), uncertainTurn(start, 1), clearTurn(start, 2) };
    // The selector returns one candidate per turn; the test itself decides which ones count as
    // assessed and which as selected.
    const std::vector<CandidateMoment> assessments
        = CandidateSelector::assess(turns, workday.environment.stores.coachingPolicy.load().local);
    ASSERT_EQ(assessments.size(), 3u);
    // The second turn has no assessment: it is judged clear.
    const std::vector<CandidateMoment> assessed { assessments[0], assessments[2] };
    // Only the strong turn survives the filter.
    const std::vector<CandidateMoment> selected { assessments[0] };

    std::vector<std::vector<State>> seen;
    std::vector<QString> sentences;
    // Each pause records what the page shows while that pause lasts.
    workday.pauses.onPause = [&](std::chrono::milliseconds) {
        seen.push_back(tileStates(coordinator));
        sentences.push_back(coordinator.reviewProgressText());
    };
    runTask(RunAccess::presentRuleScreening(coordinator, turns, assessed, selected));

    // The six paced snapshots alternate evaluating and verdict for each turn. The seventh, at the
    // summary pause, still shows all three tiles. The eighth, after the filter, keeps only the
    // selected turn. Both unselected turns end as clear, whether or not they had an assessment.
    const std::vector<std::vector<State>> expected {
        { State::evaluating, State::pending, State::pending },
        { State::needsReview, State::pending, State::pending },
        { State::needsReview, State::evaluating, State::pending },
        { State::needsReview, State::clear, State::pending },
        { State::needsReview, State::clear, State::evaluating },
        { State::needsReview, State::clear, State::clear },
        { State::needsReview, State::clear, State::clear },
        { State::needsReview },
    };
    EXPECT_EQ(seen, expected);
    // The counter names the turn being evaluated: pause 0 is turn 1 and pause 4 is turn 3.
    EXPECT_EQ(sentences[0], QStringLiteral("本机规则预筛选 · 1/3"));
    EXPECT_EQ(sentences[4], QStringLiteral("本机规则预筛选 · 3/3"));
    EXPECT_EQ(coordinator.reviewProgressText(), QStringLiteral("本机规则已从 3 段中选出 1 段"));
    EXPECT_EQ(tileTexts(coordinator), std::vector<QString> { turns[0].text }) << "the full text, not the redacted one";
    // Once screening ends no tile is current, while the trail keeps the three judged turns with
    // their verdicts.
    EXPECT_EQ(coordinator.reviewCurrentText(), QString());
    EXPECT_EQ(coordinator.reviewCurrentState(), std::nullopt);
    ASSERT_EQ(coordinator.reviewRecentItems().size(), 3);
    EXPECT_EQ(coordinator.reviewRecentItems().back().text, turns[2].text);
    EXPECT_EQ(coordinator.reviewRecentItems().back().state, State::clear);
}

TEST_F(ReviewPresentationTest, RuleScreeningWithoutTurnsChangesNothing)
{
    // A prior sentence is set so the test can show that an empty list leaves the page exactly as
    // it was.
    CoordinatorState::setReviewProgressText(coordinator, QStringLiteral("before"));
    runTask(RunAccess::presentRuleScreening(coordinator, {}, {}, {}));
    EXPECT_TRUE(workday.pauses.requested.empty());
    EXPECT_EQ(coordinator.reviewProgressText(), QStringLiteral("before"));
    EXPECT_TRUE(coordinator.reviewPreviewItems().isEmpty());
}

TEST_F(ReviewPresentationTest, ACancelledStepStillShowsItsVerdictAndTheRestIsSkipped)
{
    const auto start = workday.environment.clock.now();
    const std::vector<SpeechTurn> turns { strongTurn(start, 0), clearTurn(start, 1), clearTurn(start, 2) };
    const std::vector<CandidateMoment> assessments
        = CandidateSelector::assess(turns, workday.environment.stores.coachingPolicy.load().local);
    Platform::CancellationSource source;
    // Cancels at the very first pause, while the first turn is being evaluated.
    workday.pauses.onPause = [&](std::chrono::milliseconds) { source.cancel(); };
    runTask(RunAccess::presentRuleScreening(coordinator, turns, assessments, { assessments[0] }, source.token()));
    // The first turn still gets its verdict; the other two never leave pending.
    EXPECT_EQ(tileStates(coordinator), (std::vector { State::needsReview, State::pending, State::pending }));
    EXPECT_EQ(coordinator.reviewRuleScannedCount(), 1);
    // Both of the first turn's pauses were requested and cut short, and no closing pauses follow.
    EXPECT_EQ(workday.pauses.cutShort, (std::vector { true, true }));

    // Cancelled during the last turn: the summary and the filter still run.
    workday.pauses.requested.clear();
    workday.pauses.cutShort.clear();
    Platform::CancellationSource last;
    int pausesSeen = 0;
    workday.pauses.onPause = [&](std::chrono::milliseconds) {
        // The fifth pause is the third turn's evaluation, the last of the paced steps.
        if (++pausesSeen == 5) {
            last.cancel();
        }
    };
    runTask(RunAccess::presentRuleScreening(coordinator, turns, assessments, { assessments[0] }, last.token()));
    EXPECT_EQ(coordinator.reviewProgressText(), QStringLiteral("本机规则已从 3 段中选出 1 段"));
    EXPECT_EQ(tileStates(coordinator), (std::vector { State::needsReview }));
    // All six steps plus both closing pauses were still requested.
    EXPECT_EQ(workday.pauses.requested.size(), 8u);
}

TEST_F(ReviewPresentationTest, TheTrailKeepsTheLastThreeEntries)
{
    std::vector<Platform::Uuid> ids;
    // Four entries go into a trail of three, which pushes out the first.
    for (const char* text : { "one", "two", "three", "four" }) {
        ids.push_back(RunAccess::beginReviewTrail(coordinator, QString::fromLatin1(text)));
    }
    const QList<ReviewProcessingTrailItem>& trail = coordinator.reviewRecentItems();
    ASSERT_EQ(trail.size(), 3);
    EXPECT_EQ(trail[0].text, QStringLiteral("two"));
    EXPECT_EQ(trail[2].text, QStringLiteral("four"));
    EXPECT_EQ(trail[2].state, State::evaluating);

    // Counts trail change notifications from this point on.
    NotificationCounter changes(&coordinator.reviewRun(), &ReviewRun::reviewRecentItemsChanged);
    // ids[0] was already evicted, so finishing it is ignored.
    RunAccess::finishReviewTrail(coordinator, ids[0], State::clear);
    EXPECT_EQ(changes.count(), 0) << "an entry that left the trail changes nothing";
    RunAccess::finishReviewTrail(coordinator, ids[3], State::uncertain);
    EXPECT_EQ(coordinator.reviewRecentItems()[2].state, State::uncertain);
    EXPECT_EQ(coordinator.reviewRecentItems()[2].id, ids[3]);
}

TEST_F(ReviewPresentationTest, RerankProgressJudgesEachCandidateOfTheBatchByItsScore)
{
    std::vector<CandidateMoment> candidates;
    // Thirty candidates set the pacing budget, though only three of them are shown as tiles.
    for (int index = 0; index < 30; ++index) {
        candidates.push_back(candidateScoring(0, QStringLiteral("excerpt %1").arg(index)));
    }
    CoordinatorState::setReviewPreviewItems(coordinator,
        { { candidates[0].id, candidates[0].redactedText, State::pending },
            { candidates[1].id, candidates[1].redactedText, State::pending },
            { candidates[2].id, candidates[2].redactedText, State::pending } });
    // The handler is built on the full list, so its delay comes from 30 candidates, not from the
    // batch size.
    const auto handler = RunAccess::rerankProgressHandler(coordinator, candidates);

    struct Batch {
        int done;
        int count;
        QString sentence;
    };
    // The first candidate's score is missing: a score of 0.
    const OnDeviceCandidateReviewer::ScoreMap scores { { candidates[1].id, 3.0 }, { candidates[2].id, 1.5 } };
    // A run of a single batch shows no fraction; with several batches the sentence names the batch
    // as done/count.
    for (const Batch& batch : { Batch { 1, 1, QStringLiteral("本机模型正在分析…") },
             Batch { 2, 3, QStringLiteral("本机模型正在分析 · 2/3") } }) {
        workday.pauses.requested.clear();
        std::vector<QString> sentences;
        workday.pauses.onPause
            = [&](std::chrono::milliseconds) { sentences.push_back(coordinator.reviewProgressText()); };
        // The same three candidates go into both batches, and each pass judges them again.
        runTask(handler(batch.done, batch.count, { candidates[0], candidates[1], candidates[2] }, scores));
        EXPECT_EQ(sentences.front(), batch.sentence);
        // 30 candidates share a 10-second budget, whatever the batch.
        EXPECT_EQ(workday.pauses.requested, std::vector<std::chrono::milliseconds>(6, 166ms));
    }
    // Scores set the verdicts: the missing score (0) is clear, 3.0 needs review and 1.5 is
    // uncertain.
    EXPECT_EQ(tileStates(coordinator), (std::vector { State::clear, State::needsReview, State::uncertain }));
    // The reviewed count covers every candidate of every batch, repeats included: 3 + 3.
    EXPECT_EQ(coordinator.reviewLocalReviewedCount(), 6);

    workday.pauses.requested.clear();
    runTask(handler(3, 3, {}, {}));
    EXPECT_EQ(coordinator.reviewProgressText(), QStringLiteral("本机模型正在分析 · 3/3"));
    EXPECT_TRUE(workday.pauses.requested.empty()) << "an empty batch only changes the sentence";
}

TEST_F(ReviewPresentationTest, CandidateSelectionNamesTheAnalysableCountAndANarrowing)
{
    // Three of these four candidates count as analysable in the sentences below; the one scored
    // 0.5 does not.
    const std::vector<CandidateMoment> candidates { candidateScoring(4, "strong"), candidateScoring(2, "uncertain"),
        candidateScoring(0.5, "clear"), candidateScoring(3, "strong too") };
    struct Case {
        const char* name;
        std::vector<CandidateMoment> candidates;
        std::vector<CandidateMoment> selected;
        std::vector<QString> sentences; // at the two closing pauses
        std::vector<QString> tiles;
    };
    // Narrowing below the analysable count shows a two-part sentence. Keeping all of them repeats
    // the plain count at both closing pauses. An empty list still runs and reports 0.
    const Case cases[] = {
        { "narrowed", candidates, { candidates[0], candidates[3] },
            { "发现 3 段可分析内容，正在精选到 2 段…", "已按问题程度和时间分布保留 2 段" },
            { "strong", "strong too" } },
        { "all analysable kept", candidates, { candidates[0], candidates[1], candidates[3] },
            { "发现 3 段可分析内容", "发现 3 段可分析内容" }, { "strong", "uncertain", "strong too" } },
        { "no candidates", {}, {}, { "发现 0 段可分析内容", "发现 0 段可分析内容" }, {} },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        workday.pauses.requested.clear();
        std::vector<QString> sentences;
        // Only the closing filter pauses are logged, picked out by their duration.
        workday.pauses.onPause = [&](std::chrono::milliseconds duration) {
            if (duration == Pacer::filterPause) {
                sentences.push_back(coordinator.reviewProgressText());
            }
        };
        runTask(RunAccess::presentCandidateSelection(coordinator, row.candidates, row.selected));
        EXPECT_EQ(coordinator.reviewStage(), ReviewProcessingStage::candidateSelection);
        EXPECT_EQ(sentences, row.sentences);
        EXPECT_EQ(tileTexts(coordinator), row.tiles);
        // Total and scanned count every candidate, analysable or not.
        EXPECT_EQ(coordinator.reviewCandidateSelectionTotal(), static_cast<int>(row.candidates.size()));
        EXPECT_EQ(coordinator.reviewCandidateScannedCount(), static_cast<int>(row.candidates.size()));
        // Two paced steps per candidate, plus one round reset and two filter pauses: 4 candidates
        // give 11 pauses, and none gives 3.
        const auto steps = static_cast<long>(2 * row.candidates.size());
        EXPECT_EQ(workday.pauses.count(Pacer::roundResetPause), 1);
        EXPECT_EQ(workday.pauses.count(Pacer::filterPause), 2);
        EXPECT_EQ(static_cast<long>(workday.pauses.requested.size()), steps + 3);
    }
}

} // namespace AppCoordinatorReviewRunPresentationTests
