/*
 * Checks LocalReviewService::generate, which turns candidate moments into at most four templated
 * coaching issues: hedging, fillers, answer structure and concision. Each template needs its own
 * count to fire and takes its evidence from one chosen candidate's redacted text. Issues are
 * ordered by relevance times the FeedbackStore importance multiplier of their type, while the
 * stored relevance stays unweighted, and every run gives new issue ids.
 */
#include "Corvale/coaching/FeedbackStore.h"
#include "Corvale/coaching/LocalReviewService.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Corvale;

namespace {

// Only these counts reach the metrics. The text of a candidate is a label that shows up again in
// its evidence.
struct Counts {
    std::int64_t words = 0;
    std::int64_t fillers = 0;
    std::int64_t hedges = 0;
    // Seconds after a fixed start of the day.
    int startSecond = 0;
};

// The turn shares the moment's id. The start is a fixed base plus startSecond so tests can set
// which candidate is more recent. The pace is fixed at 120.
CandidateMoment candidate(const QString& text, Counts counts)
{
    CandidateMoment moment;
    moment.id = Platform::Uuid::random();
    moment.turn.id = moment.id;
    moment.turn.startedAt = Platform::json::decodeDate(750'000'000.0) + std::chrono::seconds(counts.startSecond);
    moment.turn.text = text;
    moment.metrics = SpeechMetrics { counts.words, counts.fillers, counts.hedges, 120.0 };
    // The suffix makes the evidence distinguishable from the raw turn text, so a test can check
    // that issues quote the redacted copy.
    moment.redactedText = text + QStringLiteral(" [EMAIL]");
    return moment;
}

std::vector<IssueType::Case> typesOf(const std::vector<CoachingIssue>& issues)
{
    std::vector<IssueType::Case> types;
    for (const CoachingIssue& issue : issues) {
        types.push_back(issue.type);
    }
    return types;
}

class LocalReviewServiceTest : public ::testing::Test {
protected:
    // The fixture's feedback store supplies the importance multipliers used for ordering.
    std::vector<CoachingIssue> generate(const std::vector<CandidateMoment>& candidates) const
    {
        return LocalReviewService::generate(candidates, feedback);
    }

    TemporaryDataHomeFixture home;
    Platform::ManualClock clock { Platform::json::decodeDate(1000) };
    // The policy store lives on its own suite under the temporary home, so the stored weights
    // start empty.
    FeedbackStore feedback { CoachingPolicyStore(Platform::Defaults("com.corvale.tests.localReview"), clock) };
};

} // namespace

TEST_F(LocalReviewServiceTest, NoCandidatesNoIssues)
{
    EXPECT_TRUE(generate({}).empty());
}

// Twenty words with two fillers and one hedge trigger all four templates. With no feedback, the
// issues come out in falling relevance: 85, 82, 75, 68.
TEST_F(LocalReviewServiceTest, OneRichCandidateFillsAllFourTemplates)
{
    const auto only = candidate(QStringLiteral("Um I think maybe we could"), { 20, 2, 1, 0 });
    const auto issues = generate({ only });

    struct Expected {
        IssueType::Case type;
        double relevance;
        const char* title;
        const char* whatHappened;
        const char* whyItMatters;
        const char* practiceFocus;
        std::array<const char*, 3> examples;
    };
    const std::array<Expected, 4> expected { {
        { IssueType::confidenceHedging, 85, "减少不必要的保留语", "这段表达里出现了较多可能削弱立场的保留语。",
            "在工作讨论中，清晰的建议更容易被理解和推进。", "明确建议 → 简短理由",
            { "I recommend that we move forward with this plan.",
                "My recommendation is to launch the change next week.",
                "The best next step is to review the proposal together." } },
        { IssueType::fluencyFillers, 82, "用停顿替代填充词", "你在组织观点时使用了填充词。",
            "短暂停顿通常比填充词更显得从容和专业。", "停顿 → 关键结论",
            { "Let me think for a moment. The key point is that we need more time.",
                "The main point is that this change reduces risk.",
                "I would summarize it this way: we should simplify the process." } },
        { IssueType::answerStructure, 75, "先给结论，再补背景", "这段较长的回答可以尝试先给出结论。",
            "先说结论能让技术讨论更容易跟上。", "答案 → 理由 → 补充条件",
            { "Yes, I recommend this approach because it is simpler to maintain.",
                "My short answer is yes, because this option carries less risk.",
                "I recommend the second option because it is easier to support." } },
        { IssueType::concision, 68, "把一句话说短", "这段较长的表达可以更快进入重点。",
            "更紧凑的表达能减少会议中的理解成本。", "删去铺垫 → 保留主句",
            { "The short answer is that we should simplify the process.",
                "The key point is that the current design is too complex.",
                "In one sentence, I recommend delaying the launch." } },
    } };

    ASSERT_EQ(issues.size(), 4u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CoachingIssue& issue = issues[i];
        const Expected& want = expected[i];
        EXPECT_EQ(issue.type, want.type) << i;
        EXPECT_EQ(issue.relevanceScore, want.relevance) << i;
        EXPECT_EQ(issue.title, QString::fromUtf8(want.title)) << i;
        EXPECT_EQ(issue.whatHappened, QString::fromUtf8(want.whatHappened)) << i;
        EXPECT_EQ(issue.whyItMatters, QString::fromUtf8(want.whyItMatters)) << i;
        EXPECT_EQ(issue.practiceFocus, QString::fromUtf8(want.practiceFocus)) << i;
        // The better version is always the first of the three practice examples.
        EXPECT_EQ(issue.betterVersion, QString::fromUtf8(want.examples[0])) << i;
        EXPECT_EQ(issue.practiceExamples,
            (QStringList { QString::fromUtf8(want.examples[0]), QString::fromUtf8(want.examples[1]),
                QString::fromUtf8(want.examples[2]) }))
            << i;
        EXPECT_EQ(issue.evidence, only.redactedText) << i;
        EXPECT_FALSE(issue.evidenceReference.has_value()) << i;
    }
    EXPECT_NE(issues[0].id, issues[1].id);
}

// The rows mark the thresholds. One filler or hedge anywhere is enough. Structure fires at 12
// words but not at 9. Concision fires at 18 words but not at 17, and only together with structure.
TEST_F(LocalReviewServiceTest, EachTemplateNeedsItsOwnSignal)
{
    struct Case {
        const char* name;
        std::vector<Counts> candidates;
        std::vector<IssueType::Case> types;
    };
    const std::vector<Case> cases {
        { "long answer without fillers or hedges", { { 12, 0, 0, 0 } }, { IssueType::answerStructure } },
        { "short answers, one with a filler", { { 5, 0, 0, 0 }, { 9, 1, 0, 10 } }, { IssueType::fluencyFillers } },
        { "short answer with a hedge", { { 3, 0, 2, 0 } }, { IssueType::confidenceHedging } },
        { "nothing to say", { { 9, 0, 0, 0 }, { 0, 0, 0, 5 } }, {} },
        { "exactly 18 words", { { 18, 0, 0, 0 } }, { IssueType::answerStructure, IssueType::concision } },
        { "17 words", { { 17, 0, 0, 0 } }, { IssueType::answerStructure } },
    };
    for (const Case& test : cases) {
        std::vector<CandidateMoment> input;
        for (const Counts& counts : test.candidates) {
            input.push_back(candidate(QStringLiteral("words"), counts));
        }
        EXPECT_EQ(typesOf(generate(input)), test.types) << test.name;
    }
}

// With equal counts, the first candidate wins; here it both comes first in the input and starts
// earlier.
TEST_F(LocalReviewServiceTest, TiesGoToTheEarlierCandidate)
{
    const auto first = candidate(QStringLiteral("first"), { 5, 2, 1, 0 });
    const auto second = candidate(QStringLiteral("second"), { 5, 2, 1, 30 });
    const auto issues = generate({ first, second });
    ASSERT_EQ(
        typesOf(issues), (std::vector<IssueType::Case> { IssueType::confidenceHedging, IssueType::fluencyFillers }));
    EXPECT_EQ(issues[0].evidence, first.redactedText);
    EXPECT_EQ(issues[1].evidence, first.redactedText);

    // Fillers and hedges each pick their own candidate.
    const auto fillers = candidate(QStringLiteral("fillers"), { 5, 3, 0, 0 });
    // Fillers picks the candidate with 3 over the one with 1, and hedges picks the one with 2 over
    // the one with 0. Hedging still comes first because of its higher relevance.
    const auto hedges = candidate(QStringLiteral("hedges"), { 5, 1, 2, 10 });
    const auto split = generate({ fillers, hedges });
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].evidence, hedges.redactedText);
    EXPECT_EQ(split[1].evidence, fillers.redactedText);
}

// Structure evidence comes from the latest-starting candidate that is long enough, not from the
// longest one.
TEST_F(LocalReviewServiceTest, TheLatestLongCandidateGivesTheStructureEvidence)
{
    const auto earlyLong = candidate(QStringLiteral("early and long"), { 40, 0, 0, 0 });
    const auto lateShorter = candidate(QStringLiteral("late"), { 12, 0, 0, 600 });
    const auto lateShort = candidate(QStringLiteral("late but short"), { 9, 0, 0, 900 });

    // The 12-word candidate at 600 s beats the 40-word one at 0 s, and the 9-word one at 900 s is
    // too short to qualify. No concision issue appears, because only the chosen candidate's 12
    // words are measured against 18.
    const auto withoutConcision = generate({ lateShorter, earlyLong, lateShort });
    ASSERT_EQ(typesOf(withoutConcision), std::vector<IssueType::Case> { IssueType::answerStructure });
    EXPECT_EQ(withoutConcision[0].evidence, lateShorter.redactedText);

    const auto lateLong = candidate(QStringLiteral("late and long"), { 18, 0, 0, 600 });
    // At 18 words the latest candidate also meets the concision threshold, so both issues quote
    // it.
    const auto withConcision = generate({ earlyLong, lateLong });
    ASSERT_EQ(
        typesOf(withConcision), (std::vector<IssueType::Case> { IssueType::answerStructure, IssueType::concision }));
    EXPECT_EQ(withConcision[0].evidence, lateLong.redactedText);
    EXPECT_EQ(withConcision[1].evidence, lateLong.redactedText);

    // Equal starts: the first one stays.
    const auto sameStart = candidate(QStringLiteral("same start"), { 30, 0, 0, 600 });
    // Two long candidates start at 600 s. The earlier one in the input keeps the evidence.
    EXPECT_EQ(generate({ lateLong, sameStart })[0].evidence, lateLong.redactedText);
}

// A not-important reaction on hedging gives it an importance multiplier of 0.8, so its ordering
// weight drops from 85 to 68.
TEST_F(LocalReviewServiceTest, FeedbackWeightsReorderButKeepTheScores)
{
    const auto only = candidate(QStringLiteral("Um I think maybe"), { 20, 2, 1, 0 });
    feedback.record(IssueFeedback::notImportant, IssueType::confidenceHedging);
    ASSERT_EQ(feedback.importanceMultiplier(IssueType::confidenceHedging), 0.8);

    const auto issues = generate({ only });
    // Weighted 68, 82, 75, 68: hedging drops behind structure but stays ahead
    // of concision on the tie.
    EXPECT_EQ(typesOf(issues),
        (std::vector<IssueType::Case> { IssueType::fluencyFillers, IssueType::answerStructure,
            IssueType::confidenceHedging, IssueType::concision }));
    std::vector<double> scores;
    for (const CoachingIssue& issue : issues) {
        scores.push_back(issue.relevanceScore);
    }
    // The stored relevance scores are the unweighted template values. The multiplier affects only
    // the order.
    EXPECT_EQ(scores, (std::vector<double> { 82, 75, 85, 68 }));
}

// Two runs on the same input must agree on every field except the issue id.
TEST_F(LocalReviewServiceTest, EveryRunMakesFreshIds)
{
    const std::vector<CandidateMoment> input { candidate(QStringLiteral("Um I think maybe"), { 20, 2, 1, 0 }) };
    const auto first = generate(input);
    const auto second = generate(input);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(first[i].id, second[i].id);
        // With the id copied over, the whole issue must compare equal, so nothing else in the
        // output varies between runs.
        CoachingIssue sameId = second[i];
        sameId.id = first[i].id;
        EXPECT_EQ(sameId, first[i]);
    }
}
