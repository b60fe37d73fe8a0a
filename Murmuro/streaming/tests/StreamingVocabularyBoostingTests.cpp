/*
 * Tests vocabulary boosting in the sliding-window streaming manager, mostly over mocked
 * keyword-spotter and rescorer services and once over the real ones. The fixture's services()
 * hands the manager two factories: one builds a spotter that reports one frame of evidence, and
 * the other builds a rescorer that returns `answer` and records each call in `calls` under
 * `callsMutex`. Each test starts the manager, configures boosting, streams planted-word audio, and
 * then checks the updates, the recorded rescore calls, the log and the final text. The
 * configuration must come after start() because the tests call it through manager_.
 */
#include "SlidingWindowHarness.h"

#include "Murmuro/testing/CtcTestModels.h"
#include "Murmuro/testing/MockCtcKeywordSpotter.h"
#include "Murmuro/testing/MockVocabularyRescorer.h"
#include "Murmuro/testing/RescoringFixtures.h"
#include "Murmuro/testing/RescoringTestAudio.h"
#include "Murmuro/testing/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace Murmuro {
using Murmuro::testing::MockCtcKeywordSpotter;
using Murmuro::testing::MockVocabularyRescorer;
using Murmuro::testing::PlantedWord;
using Murmuro::testing::SlidingWindowTest;
using Murmuro::testing::SystemLogRecorder;
using ::testing::_;
using ::testing::Contains;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Not;
using ::testing::Return;

namespace {

using LogType = AppLogger::SystemLogType;
using Murmuro::testing::evenlySpacedWords;
using Murmuro::testing::numberedVocabulary;
using Murmuro::testing::textOf;
using Murmuro::testing::wordAudio;

// One 2 s stretch of samples: the three-window test below streams 3 * kStretch as 6 s of audio.
constexpr std::int64_t kStretch = 32000;

// A two-entry CTC vocabulary, enough for the mocks to be built; no model files are involved.
CtcModels ctcModels()
{
    CtcModels models;
    models.vocabulary = { { 0, "a" }, { 1, "b" } };
    return models;
}

// What the rescorer was asked in one window.
struct RescoreCall {
    std::string transcript;
    std::vector<TokenTiming> tokenTimings;
    float cbw = 0;
    float minSimilarity = 0;
};

// Boosting over mock services: the spotter gives one frame of evidence, the
// rescorer answers `answer` and records its calls.
class StreamingBoostingTest : public SlidingWindowTest {
protected:
    // Each factory stores what it builds in the fixture, so tests can set expectations on
    // `spotter` or reach `rescorer` after configureVocabularyBoosting. When `failRescorer` is set,
    // the rescorer factory throws before replacing `rescorer`, which makes configuration fail
    // midway.
    VocabularyBoostingServices services()
    {
        return {
            [this](const CtcModels& models, int blankId) {
                spotter = std::make_shared<NiceMock<MockCtcKeywordSpotter>>(models, blankId);
                ON_CALL(*spotter, spotKeywordsWithLogProbs)
                    .WillByDefault(Return(CtcKeywordSpotter::SpotKeywordsResult { {}, { { -0.1f } }, 0.04, 1 }));
                return spotter;
            },
            [this](std::shared_ptr<const CtcKeywordSpotter> spotter, const CustomVocabularyContext& vocabulary,
                const VocabularyRescorer::Config& config,
                const std::filesystem::path&) -> std::shared_ptr<const VocabularyRescorer> {
                if (failRescorer) {
                    throw std::runtime_error("tokenizer.json missing");
                }
                rescorer = std::make_shared<NiceMock<MockVocabularyRescorer>>(spotter, vocabulary, config);
                ON_CALL(*rescorer, ctcTokenRescore)
                    .WillByDefault(Invoke(
                        [this](const std::string& transcript, const std::vector<TokenTiming>& timings,
                            const std::vector<std::vector<float>>&, double, float cbw, double, float minSimilarity) {
                            // Recording and rescoreCalls() share callsMutex, so a copy is never
                            // taken in the middle of an append.
                            std::lock_guard lock(callsMutex);
                            calls.push_back({ transcript, timings, cbw, minSimilarity });
                            return answer;
                        }));
                return rescorer;
            },
        };
    }

    // Two seconds of new audio per window after 2 s of left context; every
    // window with words is confirmed.
    void startConfirming(double threshold = 0.8, double minContext = 0)
    {
        start(StreamingAsrConfig(2.0, 1.0, 2.0, 0.0, minContext, threshold), services());
    }

    // Returns a copy, so callers can inspect it without holding the lock.
    std::vector<RescoreCall> rescoreCalls()
    {
        std::lock_guard lock(callsMutex);
        return calls;
    }

    bool failRescorer = false;
    VocabularyRescorer::RescoreOutput answer;
    std::shared_ptr<MockCtcKeywordSpotter> spotter;
    std::shared_ptr<MockVocabularyRescorer> rescorer;
    std::mutex callsMutex;
    std::vector<RescoreCall> calls;
};

} // namespace

// The rescorer's minimum similarity is the larger of a size default and the vocabulary's own
// minimum, and cbw depends only on size. Ten terms give 0.5 and 3.0, and eleven terms count as
// large and give 0.6 and 2.5. With a minimum of 0.7, three terms give max(0.5, 0.7) = 0.7, and
// eleven terms give max(0.6, 0.3) = 0.6.
TEST_F(StreamingBoostingTest, TheVocabularySizeAndItsOwnMinimumSetTheRescoringThresholds)
{
    const struct {
        int terms;
        float vocabularyMinimum;
        float minSimilarity;
        float cbw;
        const char* logLine;
    } cases[] = {
        { 10, 0.0f, 0.5f, 3.0f, "Vocabulary boosting configured with 10 terms (isLargeVocab: false)" },
        { 11, 0.0f, 0.6f, 2.5f, "Vocabulary boosting configured with 11 terms (isLargeVocab: true)" },
        { 3, 0.7f, 0.7f, 3.0f, nullptr },
        { 11, 0.7f, 0.7f, 2.5f, nullptr },
        { 11, 0.3f, 0.6f, 2.5f, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.terms << " terms, " << c.vocabularyMinimum);
        startConfirming();
        manager_->configureVocabularyBoosting(numberedVocabulary(c.terms, c.vocabularyMinimum), ctcModels());
        if (c.logLine) {
            EXPECT_THAT(log_.lines(), Contains(SystemLogRecorder::Line { LogType::info, c.logLine }));
        }
        stream(wordAudio(kStretch, { { 6400, 11 } }));
        EXPECT_EQ(nextUpdate().text, "w11");
        const auto made = rescoreCalls();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].transcript, "w11");
        EXPECT_FLOAT_EQ(made[0].minSimilarity, c.minSimilarity);
        EXPECT_FLOAT_EQ(made[0].cbw, c.cbw);
        // Resetting the manager and clearing the recordings makes each case start from a fresh
        // manager.
        manager_.reset();
        calls.clear();
        log_.clear();
    }
}

// The update's text is the rescored transcript, while its timings stay on the stream's axis. The
// rescorer gets window-relative times: w13 planted at 2 * 32000 + 6400 samples is 4.4 s in the
// stream and 2.4 s into the window that starts at 2 s.
TEST_F(StreamingBoostingTest, AConfirmedWindowIsRescoredOnItsOwnTimeAxisAndKeepsTheStreamsInTheUpdate)
{
    startConfirming();
    manager_->configureVocabularyBoosting(numberedVocabulary(2), ctcModels());
    answer = { "Kubernetes w13",
        { { "w12", -9.0f, "Kubernetes", -2.0f, true, "ctc" }, { "w13", -1.0f, "Docker", -3.0f, false, "kept" },
            { "w14", -1.0f, std::nullopt, std::nullopt, false, "none" } },
        true };
    // Three windows: [0, 2 s), [0, 4 s) and [2, 6 s); the last recognises
    // the word at 4.4 s, 2.4 s into its audio.
    stream(wordAudio(3 * kStretch, evenlySpacedWords(3, 6400, kStretch, 11)));
    EXPECT_EQ(nextUpdate().text, "Kubernetes w13");
    EXPECT_EQ(nextUpdate().text, "Kubernetes w13");
    const StreamingTranscriptionUpdate third = nextUpdate();
    EXPECT_EQ(third.text, "Kubernetes w13");
    ASSERT_EQ(third.tokenTimings.size(), 1u);
    EXPECT_DOUBLE_EQ(third.tokenTimings[0].startTime, 4.4);
    const auto made = rescoreCalls();
    ASSERT_EQ(made.size(), 3u);
    ASSERT_EQ(made[2].tokenTimings.size(), 1u);
    EXPECT_DOUBLE_EQ(made[2].tokenTimings[0].startTime, 2.4);
    EXPECT_EQ(made[2].tokenTimings[0].token, " w13");

    EXPECT_THAT(log_.lines(),
        Contains(SystemLogRecorder::Line {
            LogType::info, "Vocabulary rescoring applied 3 replacement(s) in streaming chunk" }));
    // The arrow line is logged for the 'w12' entry, which is flagged true, and not for the
    // unflagged 'Docker' one.
    EXPECT_THAT(log_.lines(), Contains(SystemLogRecorder::Line { LogType::debug, "  'w12' \u2192 'Kubernetes'" }));
    EXPECT_THAT(log_.messages(), Not(Contains("  'w13' \u2192 'Docker'")));
    // With boosting the final text is the transcripts' (rescored) words.
    EXPECT_EQ(manager_->finish(), "Kubernetes w13 Kubernetes w13 Kubernetes w13");
}

TEST_F(StreamingBoostingTest, AnUnmodifiedRescoringLeavesTheWindowsText)
{
    startConfirming();
    manager_->configureVocabularyBoosting(numberedVocabulary(2), ctcModels());
    // An answer marked unmodified keeps the window's own text and logs no replacement, even though
    // the rescorer was still asked.
    answer = { "", {}, false };
    stream(wordAudio(kStretch, { { 6400, 11 } }));
    EXPECT_EQ(nextUpdate().text, "w11");
    EXPECT_EQ(rescoreCalls().size(), 1u);
    EXPECT_THAT(log_.messages(), Not(Contains(::testing::HasSubstr("Vocabulary rescoring applied"))));
}

// Rescoring needs a confirmed window that has tokens, and the spotter is not even consulted
// otherwise. A minimum context of 100 keeps the only window tentative.
TEST_F(StreamingBoostingTest, UnconfirmedAndTokenlessWindowsAreNeverRescored)
{
    const struct {
        const char* name;
        double threshold;
        double minContext;
        std::vector<PlantedWord> words;
        bool confirmed;
    } cases[] = {
        { "unconfirmed", 0.8, 100.0, { { 6400, 11 } }, false },
        // A silent window's 0.1 passes a threshold of 0.1.
        { "confirmed without tokens", 0.1, 0.0, {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startConfirming(c.threshold, c.minContext);
        manager_->configureVocabularyBoosting(numberedVocabulary(2), ctcModels());
        EXPECT_CALL(*spotter, spotKeywordsWithLogProbs).Times(0);
        stream(wordAudio(kStretch, c.words));
        EXPECT_EQ(nextUpdate().isConfirmed, c.confirmed);
        // The manager is reset before the recordings are read, so the check covers everything it
        // did.
        manager_.reset();
        EXPECT_TRUE(rescoreCalls().empty());
    }
}

TEST_F(StreamingBoostingTest, AFailedConfigurationLeavesTheEarlierOneWhole)
{
    startConfirming();
    manager_->configureVocabularyBoosting(numberedVocabulary(10), ctcModels());
    const auto before = manager_->vocabularyBoosting();
    failRescorer = true;
    EXPECT_THROW(manager_->configureVocabularyBoosting(numberedVocabulary(11, 0.9f), ctcModels()), std::runtime_error);
    const auto after = manager_->vocabularyBoosting();
    ASSERT_TRUE(after->customVocabulary());
    EXPECT_EQ(after->customVocabulary()->terms.size(), 10u);
    EXPECT_EQ(after->ctcSpotter(), before->ctcSpotter());
    EXPECT_EQ(after->vocabularyRescorer(), before->vocabularyRescorer());
    EXPECT_EQ(after->vocabSizeConfig(), (ContextBiasingConstants::VocabSizeConfig { 0.5f, 3.0f }));
}

TEST_F(StreamingBoostingTest, WordsOfTentativeWindowsReachTheFinalTextOnce)
{
    // Windows of 2 s with 10 s of left context: those before 10 s of audio
    // are tentative, the one at 10 s confirms them, and those after the last
    // word add nothing.
    start(StreamingAsrConfig::custom(2, 0.8), services());
    manager_->configureVocabularyBoosting(numberedVocabulary(2), ctcModels());
    answer = { "", {}, false };
    // Nine words one second (16000 samples) apart from 0.4 s, in 16 s of audio. Each word must
    // appear exactly once in the final text, although tentative windows are later covered by the
    // confirming one.
    const auto words = evenlySpacedWords(9, 6400, 16000, 11);
    stream(wordAudio(16 * 16000, words));
    EXPECT_EQ(manager_->finish(), textOf(words));
}

// The engine's own spotter and rescorer over the generated CTC pair, which
// reads other evidence in the same audio than the transducer.
TEST_F(StreamingBoostingTest, TheRealServicesReplaceATermInTheBoostedFinalText)
{
    using Murmuro::testing::CtcTestModels;
    using Murmuro::testing::RescoringTestAudio;
    using Murmuro::testing::TransducerTestModels;
    // Writing the CTC pair into the default cache lets the standard services load it without
    // asking the hub, which the last check confirms.
    CtcTestModels::write(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m));
    Murmuro::testing::writeFile(sandbox_ / "terms.txt", "Kubernetes\n");
    const auto loaded
        = CustomVocabularyContext::loadWithCtcTokens((sandbox_ / "terms.txt").string(), CtcModelVariant::ctc110m);
    // The transducer spells the term as two pieces, "kuber" and "netis", which the rescorer must
    // replace with the single term.
    const std::map<int, std::string> transcriptVocabulary { { 1, "\u2581I" }, { 2, "\u2581use" }, { 3, "\u2581kuber" },
        { 4, "netis" }, { 5, "\u2581daily" } };
    // One window of all 6 s, confirmed at once; the flush's window repeats
    // the last two tokens and adds nothing.
    start(
        StreamingAsrConfig(4.0, 1.0, 2.0, 2.0, 0.0, 0.8), VocabularyBoostingServices::standard(), transcriptVocabulary);
    manager_->configureVocabularyBoosting(loaded.vocab, loaded.models);
    std::vector<CtcTestModels::PlantedToken> spelled;
    // Plants the term's CTC token ids one after another from position 18, one position per token.
    for (const int id : *loaded.vocab.terms.at(0).ctcTokenIds) {
        spelled.push_back({ 18 + static_cast<std::int64_t>(spelled.size()), id });
    }
    stream(RescoringTestAudio::make(96000, { { 3, 1 }, { 10, 2 }, { 24, 3 }, { 50, 4 }, { 60, 5 } }, spelled));
    EXPECT_EQ(manager_->finish(), "I use Kubernetes daily");
    EXPECT_TRUE(hub_.requestedPaths().empty());
}

} // namespace Murmuro
