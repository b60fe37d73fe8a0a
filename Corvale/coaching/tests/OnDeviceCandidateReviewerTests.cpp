/*
 * Checks OnDeviceCandidateReviewer::rerank. It splits candidates into batches of eight and asks a
 * language model for structured signals on each batch in a fresh session. Each excerpt gets the
 * largest severity x confidence / 5 among its valid signals, weighted by the FeedbackStore
 * multipliers, or 0 if no valid signal names it. A batch that fails keeps each candidate's
 * rule-based fallbackScore, and an unavailable model gives fallback scores for everything with a
 * reason label. After every batch, a progress coroutine is awaited before the next request.
 * ScriptedLanguageModel replays queued answers and failures in order and records each request.
 */
#include "Corvale/coaching/FeedbackStore.h"
#include "Corvale/coaching/OnDeviceCandidateReviewer.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/ScriptedLanguageModel.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Corvale/testing/TestExecutors.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QStringList>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace Corvale;

namespace {

using Json = nlohmann::json;
using Platform::SystemLanguageModel;
using ScoreMap = OnDeviceCandidateReviewer::ScoreMap;
using Reason = SystemLanguageModel::UnavailableReason;

// This label appears when at least one batch was answered. The next one appears when the model was
// available but no batch succeeded.
const QString answeredLabel = QStringLiteral("本机检查 + 系统本地模型");
const QString unfinishedLabel = QStringLiteral("系统本地模型未完成，已使用本机基础检查");

// The number changes the start, duration, text, word count and redacted excerpt, so requests and
// progress calls can be traced back to an input index. The score is the rule score that the
// fallback reads.
CandidateMoment candidate(double score, int number = 0)
{
    CandidateMoment moment;
    moment.id = Platform::Uuid::random();
    moment.turn.id = moment.id;
    moment.turn.startedAt = Platform::json::decodeDate(750'000'000.0 + number);
    moment.turn.durationMilliseconds = 4'000 + number;
    moment.turn.text = QStringLiteral("Original words %1").arg(number);
    moment.metrics = SpeechMetrics { 12 + number, 1, 2, 130.5 };
    moment.score = score;
    moment.redactedText = QStringLiteral("Excerpt number %1 with [EMAIL].").arg(number);
    return moment;
}

std::vector<CandidateMoment> candidates(int count, double score = 4.5)
{
    std::vector<CandidateMoment> result;
    for (int i = 0; i < count; ++i) {
        result.push_back(candidate(score, i));
    }
    return result;
}

struct ProgressCall {
    int finished = 0;
    int total = 0;
    std::vector<Platform::Uuid> batch;
    ScoreMap scores;
};

// Builds one signal object with the same four properties the schema declares.
Json signal(std::int64_t index, const std::string& type, std::int64_t severity, std::int64_t confidence)
{
    return Json { { "index", index }, { "issueType", type }, { "severity", severity }, { "confidence", confidence } };
}

std::string signalsAnswer(const Json& signalList)
{
    return Json { { "signals", signalList } }.dump();
}

std::vector<double> scoresOf(const std::vector<CandidateMoment>& moments)
{
    std::vector<double> scores;
    for (const CandidateMoment& moment : moments) {
        scores.push_back(moment.score);
    }
    return scores;
}

std::vector<Platform::Uuid> idsOf(const std::vector<CandidateMoment>& moments)
{
    std::vector<Platform::Uuid> ids;
    for (const CandidateMoment& moment : moments) {
        ids.push_back(moment.id);
    }
    return ids;
}

// Each progress call is recorded with the batch's ids instead of whole moments. runTask drives the
// coroutine to completion on the engine executor.
class OnDeviceCandidateReviewerTest : public ::testing::Test {
protected:
    OnDeviceScreeningResult rerank(
        const std::vector<CandidateMoment>& input, std::shared_ptr<SystemLanguageModel> model)
    {
        return runTask(OnDeviceCandidateReviewer::rerank(
            input,
            [this](int finished, int total, std::vector<CandidateMoment> batch, ScoreMap scores) -> QCoro::Task<> {
                progressCalls.push_back(ProgressCall { finished, total, idsOf(batch), std::move(scores) });
                co_return;
            },
            feedback, Corvale::testing::executors().engine, std::move(model)));
    }

    TemporaryDataHomeFixture home;
    Platform::ManualClock clock { Platform::json::decodeDate(1000) };
    FeedbackStore feedback { CoachingPolicyStore(Platform::Defaults("com.corvale.tests.rerank"), clock) };
    std::vector<ProgressCall> progressCalls;
};

} // namespace

// Empty input returns before the model's availability is even asked, and no progress call is made.
TEST_F(OnDeviceCandidateReviewerTest, NoCandidatesReturnAtOnce)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    const auto result = rerank({}, model);
    EXPECT_TRUE(result.candidates.empty());
    EXPECT_FALSE(result.modelUsed);
    EXPECT_EQ(result.successfulBatches, 0);
    EXPECT_EQ(result.statusLabel, QStringLiteral("本机没有找到需要继续分析的表达"));
    EXPECT_TRUE(progressCalls.empty());
    EXPECT_EQ(model->availabilityQueries(), 0);
}

// The thresholds are a rule score of at least 6 giving 3, at least 3 giving 2, and anything else
// giving 0. NaN fails both comparisons and gets 0, while positive infinity gets 3.
TEST_F(OnDeviceCandidateReviewerTest, FallbackFollowsTheSignalThresholds)
{
    const std::vector<std::pair<double, double>> cases {
        { 7.0, 3.0 },
        { 6.0, 3.0 },
        { 5.999, 2.0 },
        { 4.5, 2.0 },
        { 3.0, 2.0 },
        { 2.999, 0.0 },
        { 1.0, 0.0 },
        { 0.0, 0.0 },
        { -4.0, 0.0 },
        { std::numeric_limits<double>::quiet_NaN(), 0.0 },
        { std::numeric_limits<double>::infinity(), 3.0 },
    };
    for (const auto& [rule, fallback] : cases) {
        EXPECT_EQ(OnDeviceCandidateReviewer::fallbackScore(candidate(rule)), fallback) << rule;
    }
}

// For an unavailable model, every reason has its own label and no request is made, even with an
// answer queued. The whole input becomes a single progress call (1 of 1) carrying the fallback
// scores 3, 2 and 0.
TEST_F(OnDeviceCandidateReviewerTest, UnavailableModelGivesFallbackScoresAndItsReason)
{
    const std::vector<std::pair<Reason, QString>> cases {
        { Reason::deviceNotEligible, QStringLiteral("此设备不支持系统本地模型，已用本机规则再次筛选") },
        { Reason::appleIntelligenceNotEnabled, QStringLiteral("系统本地模型未启用，已用本机规则再次筛选") },
        { Reason::modelNotReady, QStringLiteral("系统本地模型尚未准备好，已用本机规则再次筛选") },
        { Reason::other, QStringLiteral("系统本地模型不可用，已用本机规则再次筛选") },
    };
    for (const auto& [reason, label] : cases) {
        progressCalls.clear();
        auto model = std::make_shared<ScriptedLanguageModel>(SystemLanguageModel::Availability::unavailable(reason));
        model->answer(signalsAnswer(Json::array()));
        const std::vector<CandidateMoment> input { candidate(7.0, 0), candidate(4.5, 1), candidate(1.0, 2) };

        const auto result = rerank(input, model);
        EXPECT_EQ(scoresOf(result.candidates), (std::vector<double> { 3.0, 2.0, 0.0 })) << label.toStdString();
        EXPECT_FALSE(result.modelUsed);
        EXPECT_EQ(result.successfulBatches, 0);
        EXPECT_EQ(result.statusLabel, label);
        EXPECT_TRUE(model->requests().empty());
        ASSERT_EQ(progressCalls.size(), 1u);
        EXPECT_EQ(progressCalls[0].finished, 1);
        EXPECT_EQ(progressCalls[0].total, 1);
        EXPECT_EQ(progressCalls[0].batch, idsOf(input));
        EXPECT_EQ(
            progressCalls[0].scores, (ScoreMap { { input[0].id, 3.0 }, { input[1].id, 2.0 }, { input[2].id, 0.0 } }));
    }
}

TEST_F(OnDeviceCandidateReviewerTest, TheSystemModelOnLinuxIsNeverEligible)
{
    const auto input = candidates(10, 6.5);
    const auto result
        = runTask(OnDeviceCandidateReviewer::rerank(input, nullptr, feedback, Corvale::testing::executors().engine));
    EXPECT_EQ(result.statusLabel, QStringLiteral("此设备不支持系统本地模型，已用本机规则再次筛选"));
    EXPECT_EQ(scoresOf(result.candidates), std::vector<double>(10, 3.0));
}

// Seventeen candidates give batches [0,8), [8,16) and [16,17). Signal indices are local to their
// batch: index 7 in the second batch is input 15, and index 0 in the third is input 16. Scores are
// severity x confidence / 5: 5, 2 and 1. Every other candidate in an answered batch gets 0, not
// its fallback of 2.
TEST_F(OnDeviceCandidateReviewerTest, SeventeenCandidatesMakeThreeBatches)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->answer(signalsAnswer(Json { signal(0, "grammar", 5, 5) }));
    model->answer(signalsAnswer(Json { signal(7, "clarity", 2, 5) }));
    model->answer(signalsAnswer(Json { signal(0, "concision", 1, 5) }));
    const auto input = candidates(17);

    const auto result = rerank(input, model);
    EXPECT_TRUE(result.modelUsed);
    EXPECT_EQ(result.successfulBatches, 3);
    EXPECT_EQ(result.statusLabel, answeredLabel);

    ASSERT_EQ(progressCalls.size(), 3u);
    const std::vector<std::pair<std::size_t, std::size_t>> ranges { { 0, 8 }, { 8, 16 }, { 16, 17 } };
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const ProgressCall& call = progressCalls[i];
        EXPECT_EQ(call.finished, static_cast<int>(i + 1));
        EXPECT_EQ(call.total, 3);
        const std::vector<CandidateMoment> batch(input.begin() + static_cast<std::ptrdiff_t>(ranges[i].first),
            input.begin() + static_cast<std::ptrdiff_t>(ranges[i].second));
        EXPECT_EQ(call.batch, idsOf(batch)) << i;
        ASSERT_EQ(call.scores.size(), batch.size()) << i;
        for (const CandidateMoment& moment : batch) {
            EXPECT_EQ(call.scores.count(moment.id), 1u);
        }
    }
    EXPECT_EQ(progressCalls[0].scores.at(input[0].id), 5.0);
    EXPECT_EQ(progressCalls[0].scores.at(input[1].id), 0.0);
    EXPECT_EQ(progressCalls[1].scores.at(input[15].id), 2.0);
    EXPECT_EQ(progressCalls[2].scores.at(input[16].id), 1.0);

    std::vector<double> expected(17, 0.0);
    expected[0] = 5.0;
    expected[15] = 2.0;
    expected[16] = 1.0;
    EXPECT_EQ(scoresOf(result.candidates), expected);
}

// Each batch's excerpts are numbered from 0 and sent with the fixed instructions, an empty
// transcript, the schema included in the prompt and default options.
TEST_F(OnDeviceCandidateReviewerTest, EachBatchIsAskedInAFreshSessionWithNumberedExcerpts)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->answer(signalsAnswer(Json::array()));
    model->answer(signalsAnswer(Json::array()));
    const auto input = candidates(10);

    rerank(input, model);
    const auto requests = model->requests();
    ASSERT_EQ(requests.size(), 2u);

    std::string firstPrompt
        = "Assess each numbered excerpt independently. Return at most one strongest issue per excerpt.\n";
    for (int i = 0; i < 8; ++i) {
        firstPrompt += (i > 0 ? "\n" : "")
            + ("[" + std::to_string(i) + "] Excerpt number " + std::to_string(i) + " with [EMAIL].");
    }
    EXPECT_EQ(requests[0].prompt, firstPrompt);
    // The second batch numbers its two excerpts from 0 again, even though they are inputs 8 and 9.
    EXPECT_EQ(requests[1].prompt,
        "Assess each numbered excerpt independently. Return at most one strongest issue per excerpt.\n"
        "[0] Excerpt number 8 with [EMAIL].\n[1] Excerpt number 9 with [EMAIL].");

    for (const auto& request : requests) {
        EXPECT_EQ(request.instructions, std::string(OnDeviceCandidateReviewer::instructions));
        EXPECT_TRUE(request.transcript.empty());
        EXPECT_TRUE(request.includeSchemaInPrompt);
        EXPECT_EQ(request.options, Platform::GenerationOptions {});
    }
    EXPECT_EQ(std::string(OnDeviceCandidateReviewer::instructions).substr(0, 54),
        "Judge spoken workplace English conservatively. Detect ");
    EXPECT_TRUE(
        std::string(OnDeviceCandidateReviewer::instructions)
            .ends_with("Allowed issueType values: answer_structure, clarity, concision, directness, "
                       "confidence_hedging, tone_diplomacy, grammar, word_choice, fluency_fillers, pace_pauses."));

    // The schema the model is shown: the batch's one property and the
    // signal's four, in their order, with their descriptions and no guides.
    const auto schema = requests[0].schema.jsonSchema();
    EXPECT_FALSE(schema.contains("description"));
    EXPECT_EQ(schema["x-order"], Json { "signals" });
    EXPECT_EQ(schema["properties"]["signals"]["description"],
        "Only excerpts with a clear, trainable problem; omit good or uncertain utterances");
    const auto& item = schema["properties"]["signals"]["items"];
    EXPECT_EQ(item["x-order"], (Json { "index", "issueType", "severity", "confidence" }));
    EXPECT_EQ(item["properties"]["index"],
        (Json { { "type", "integer" }, { "description", "Zero-based index of the excerpt in this batch" } }));
    EXPECT_EQ(item["properties"]["issueType"],
        (Json { { "type", "string" },
            { "description", "One taxonomy identifier, such as grammar, clarity, or concision" } }));
    EXPECT_EQ(item["properties"]["severity"],
        (Json { { "type", "integer" }, { "description", "How useful this issue would be to coach, from 1 to 5" } }));
    EXPECT_EQ(item["properties"]["confidence"],
        (Json { { "type", "integer" },
            { "description", "Confidence that the exact excerpt supports this issue, from 1 to 5" } }));
}

// Each row sends one answer for a single batch of eight, and only excerpt two is named. A signal
// is skipped unless its index lies in [0, 8), its severity and confidence lie in [1, 5], and its
// type is a snake_case cloud identifier. 3 x 4 / 5 = 2.4, 1 x 1 / 5 = 0.2, and the larger of two
// signals wins in either order. A skipped signal still counts the batch as answered.
TEST_F(OnDeviceCandidateReviewerTest, OnlySignalsWithinTheirRangesCount)
{
    struct Case {
        const char* name;
        Json signalList;
        double scoreOfExcerptTwo;
    };
    const std::vector<Case> cases {
        { "3 x 4", Json { signal(2, "grammar", 3, 4) }, 2.4 },
        { "the larger value wins, second", Json { signal(2, "clarity", 2, 4), signal(2, "grammar", 4, 5) }, 4.0 },
        { "the larger value wins, first", Json { signal(2, "grammar", 4, 5), signal(2, "clarity", 2, 4) }, 4.0 },
        { "lowest", Json { signal(2, "pace_pauses", 1, 1) }, 0.2 },
        { "index past the batch", Json { signal(8, "grammar", 5, 5) }, 0.0 },
        { "negative index", Json { signal(-1, "grammar", 5, 5) }, 0.0 },
        { "severity 0", Json { signal(2, "grammar", 0, 5) }, 0.0 },
        { "severity 6", Json { signal(2, "grammar", 6, 5) }, 0.0 },
        { "confidence 0", Json { signal(2, "grammar", 5, 0) }, 0.0 },
        { "confidence 6", Json { signal(2, "grammar", 5, 6) }, 0.0 },
        { "raw value instead of identifier", Json { signal(2, "wordChoice", 5, 5) }, 0.0 },
        { "unknown type", Json { signal(2, "pronunciation", 5, 5) }, 0.0 },
        { "a skipped signal does not stop the next", Json { signal(2, "grammar", 9, 9), signal(2, "directness", 5, 3) },
            3.0 },
    };
    for (const Case& test : cases) {
        progressCalls.clear();
        auto model = std::make_shared<ScriptedLanguageModel>();
        model->answer(signalsAnswer(test.signalList));
        // Rule scores high enough that a lost judgement would show as 3.0.
        const auto input = candidates(8, 9.0);
        const auto result = rerank(input, model);
        std::vector<double> expected(8, 0.0);
        expected[2] = test.scoreOfExcerptTwo;
        const auto scores = scoresOf(result.candidates);
        ASSERT_EQ(scores.size(), 8u) << test.name;
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_NEAR(scores[i], expected[i], 1e-12) << test.name << " excerpt " << i;
        }
        EXPECT_EQ(result.successfulBatches, 1) << test.name;
    }
}

// Not important sets grammar's importance to 0.8, and wrong sets its accuracy to 0.8. So 5 x 5 / 5
// = 5 becomes 5 x 0.8 x 0.8 = 3.2, while clarity keeps 5.
TEST_F(OnDeviceCandidateReviewerTest, FeedbackMultipliersWeightTheModelsJudgement)
{
    feedback.record(IssueFeedback::notImportant, IssueType::grammar);
    feedback.record(IssueFeedback::wrong, IssueType::grammar);
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->answer(signalsAnswer(Json { signal(0, "grammar", 5, 5), signal(1, "clarity", 5, 5) }));
    const auto result = rerank(candidates(2), model);
    EXPECT_EQ(result.candidates[0].score, 25 / 5.0 * 0.8 * 0.8);
    EXPECT_EQ(result.candidates[1].score, 5.0);
}

// An answer with no signals is still a success. Every excerpt drops to 0, even with a rule score
// of 7 that would have fallen back to 3.
TEST_F(OnDeviceCandidateReviewerTest, AnEmptyAnswerStillCountsAsAnswered)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->answer(signalsAnswer(Json::array()));
    const auto result = rerank(candidates(3, 7.0), model);
    EXPECT_EQ(scoresOf(result.candidates), std::vector<double>(3, 0.0));
    EXPECT_TRUE(result.modelUsed);
    EXPECT_EQ(result.successfulBatches, 1);
    EXPECT_EQ(result.statusLabel, answeredLabel);
}

// The first batch of eight fails and keeps its fallbacks: 6 gives 3, 3.5 gives 2 and 0.5 gives 0.
// The second batch's signal at index 0 gives input 8 a score of 5. One success is enough for the
// answered label.
TEST_F(OnDeviceCandidateReviewerTest, AFailedBatchKeepsItsFallbackScores)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->fail();
    model->answer(signalsAnswer(Json { signal(0, "grammar", 5, 5) }));
    const std::vector<CandidateMoment> input = [] {
        auto moments = candidates(9, 6.0);
        moments[1].score = 3.5;
        moments[2].score = 0.5;
        return moments;
    }();

    const auto result = rerank(input, model);
    EXPECT_TRUE(result.modelUsed);
    EXPECT_EQ(result.successfulBatches, 1);
    EXPECT_EQ(result.statusLabel, answeredLabel);
    std::vector<double> expected(8, 3.0);
    expected[1] = 2.0;
    expected[2] = 0.0;
    expected.push_back(5.0);
    EXPECT_EQ(scoresOf(result.candidates), expected);
    ASSERT_EQ(progressCalls.size(), 2u);
    // A failed batch still gets its progress call, carrying the fallback scores.
    EXPECT_EQ(progressCalls[0].scores.at(input[0].id), 3.0);
    EXPECT_EQ(progressCalls[0].scores.at(input[1].id), 2.0);
    EXPECT_EQ(progressCalls[1].scores, (ScoreMap { { input[8].id, 5.0 } }));
}

TEST_F(OnDeviceCandidateReviewerTest, WhenEveryBatchFailsAllKeepTheirFallback)
{
    // Thrown errors and answers that do not fit the schema fail alike: a
    // missing or mistyped property fails the whole batch, not one signal.
    const std::vector<std::string> badAnswers {
        "not json",
        R"({"signals": [{"index": 0, "issueType": "grammar", "severity": 5}]})",
        R"({"signals": [{"index": "0", "issueType": "grammar", "severity": 5, "confidence": 5}]})",
        R"({"signals": [{"index": 0.5, "issueType": "grammar", "severity": 5, "confidence": 5}]})",
        R"({"signals": [{"index": 0, "issueType": null, "severity": 5, "confidence": 5}]})",
        R"({"signals": {"index": 0}})",
        R"({"findings": []})",
        R"([])",
    };
    for (const std::string& bad : badAnswers) {
        progressCalls.clear();
        auto model = std::make_shared<ScriptedLanguageModel>();
        model->answer(bad);
        // Twelve candidates make two batches. The first gets the bad answer and the second a
        // thrown cancellation error, and both are requested and reported.
        model->fail(Platform::CancellationError());
        const auto input = candidates(12, 6.0);
        const auto result = rerank(input, model);
        EXPECT_FALSE(result.modelUsed) << bad;
        EXPECT_EQ(result.successfulBatches, 0) << bad;
        EXPECT_EQ(result.statusLabel, unfinishedLabel) << bad;
        EXPECT_EQ(scoresOf(result.candidates), std::vector<double>(12, 3.0)) << bad;
        EXPECT_EQ(progressCalls.size(), 2u) << bad;
        EXPECT_EQ(model->requests().size(), 2u) << bad;
    }
}

TEST_F(OnDeviceCandidateReviewerTest, ResultKeepsInputOrderAndEveryOtherField)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->answer(signalsAnswer(Json { signal(1, "tone_diplomacy", 4, 4) }));
    const auto input = candidates(3, 2.0);
    const auto result = rerank(input, model);
    ASSERT_EQ(result.candidates.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const CandidateMoment& before = input[i];
        const CandidateMoment& after = result.candidates[i];
        EXPECT_EQ(after.id, before.id);
        EXPECT_EQ(after.turn, before.turn);
        EXPECT_EQ(after.metrics.wordCount, before.metrics.wordCount);
        EXPECT_EQ(after.metrics.fillerCount, before.metrics.fillerCount);
        EXPECT_EQ(after.metrics.hedgeCount, before.metrics.hedgeCount);
        EXPECT_EQ(after.metrics.wordsPerMinute, before.metrics.wordsPerMinute);
        EXPECT_EQ(after.redactedText, before.redactedText);
    }
    // Only input 1 is named: 4 x 4 / 5 = 3.2. The other two get 0.
    EXPECT_EQ(scoresOf(result.candidates), (std::vector<double> { 0.0, 3.2, 0.0 }));
}

// Nine candidates give two batches. The handler records the request count before and after its own
// suspension.
TEST_F(OnDeviceCandidateReviewerTest, NextBatchWaitsForTheProgressOfThePrevious)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->answer(signalsAnswer(Json::array()));
    model->answer(signalsAnswer(Json::array()));
    // The progress handler suspends on work of its own; no batch may be
    // asked for until it has resumed and finished.
    std::vector<std::size_t> requestsSeenByProgress;
    runTask(OnDeviceCandidateReviewer::rerank(
        candidates(9),
        [&](int, int, std::vector<CandidateMoment>, ScoreMap) -> QCoro::Task<> {
            requestsSeenByProgress.push_back(model->requests().size());
            co_await QtConcurrent::run([] {});
            requestsSeenByProgress.push_back(model->requests().size());
        },
        feedback, Corvale::testing::executors().engine, model));
    // A count of 1 on both sides of the first suspension shows that the second request waits until
    // the first progress call has finished.
    EXPECT_EQ(requestsSeenByProgress, (std::vector<std::size_t> { 1, 1, 2, 2 }));
}

// The model may only answer with identifiers the review can map back to a
// type, and must be offered every type there is.
TEST(OnDeviceCandidateReviewerInstructions, OfferEveryCloudIdentifierInTypeOrder)
{
    // The allowed list is read from after the last lead phrase, the trailing period is dropped and
    // the rest is split on comma-space. It must equal every IssueType's cloud identifier in
    // allCases order.
    const QString instructions = QString::fromUtf8(OnDeviceCandidateReviewer::instructions);
    const QString lead = QStringLiteral("Allowed issueType values: ");
    const auto start = instructions.lastIndexOf(lead);
    ASSERT_GE(start, 0);
    ASSERT_TRUE(instructions.endsWith(u'.'));
    const QStringList offered = instructions.mid(start + lead.size()).chopped(1).split(QStringLiteral(", "));

    QStringList expected;
    for (const IssueType type : IssueType::allCases()) {
        expected.append(type.cloudIdentifier());
    }
    EXPECT_EQ(offered, expected);
}
