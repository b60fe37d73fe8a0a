/*
 * Tests the three operations of VocabularyBoosting: configuring it from a custom vocabulary and
 * CTC models, disabling it, and rescoring a finished ASRResult against the audio. The fixture
 * injects factory services that build mock spotters and rescorers and remember the last ones built
 * and the model folder they were asked for. It also records every log line in the ASR category. A
 * spotter exists only after configuration, so its default answer is set after each configure.
 * Rescoring feeds the spotter's log probabilities into the rescorer and folds the rescorer's
 * output back into the result.
 */
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/VocabularyBoosting.h"
#include "Murmuro/testing/MockCtcKeywordSpotter.h"
#include "Murmuro/testing/MockVocabularyRescorer.h"
#include "Murmuro/testing/RescoringFixtures.h"
#include "Murmuro/testing/ScopedEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Murmuro;
using Murmuro::testing::MockCtcKeywordSpotter;
using Murmuro::testing::MockVocabularyRescorer;
using Murmuro::testing::numberedVocabulary;
using ::testing::_;
using ::testing::Return;
using ::testing::Throw;

namespace {

// One captured log line; equality lets a whole log be compared in one expectation.
struct LogLine {
    AppLogger::SystemLogType type;
    std::string message;
    bool operator==(const LogLine&) const = default;
};

// Lets gtest print a log line readably when a comparison fails.
void PrintTo(const LogLine& line, std::ostream* out)
{
    *out << static_cast<int>(line.type) << ": " << line.message;
}

// Vocabulary ids run from 0 to vocabularySize − 1 and are named t0, t1 and so on. The vocabulary
// size becomes the spotter's blank id, as the 1025-token case checks.
CtcModels ctcModelsWith(int vocabularySize, CtcModelVariant variant = CtcModelVariant::ctc110m)
{
    CtcModels models;
    for (int id = 0; id < vocabularySize; ++id) {
        models.vocabulary[id] = "t" + std::to_string(id);
    }
    models.variant = variant;
    return models;
}

// A fixed result with two token timings; tests that expect the result to pass through compare the
// output with a fresh copy of it.
ASRResult transcribed()
{
    ASRResult result;
    result.text = "meet me at ondria";
    result.confidence = 0.8f;
    result.duration = 2.0;
    result.processingTime = 0.1;
    result.tokenTimings = std::vector<TokenTiming> { { " meet", 1, 0.0, 0.2, 0.9f }, { " ondria", 2, 1.0, 1.4, 0.6f } };
    result.performanceMetrics = ASRPerformanceMetrics { 0, 0, 0, 0.1, 20, 100, {} };
    return result;
}

// Boosting over fake services that remember what they built and were given.
class VocabularyBoostingTest : public ::testing::Test {
protected:
    VocabularyBoostingTest()
    {
        // Model folders resolve under this directory, which gives paths such as
        // /data/home/Murmuro/Models/parakeet-ctc-110m-coreml.
        environment.set("XDG_DATA_HOME", "/data/home");
        // The first callback answers true for every category and type. The second keeps only
        // ASR-category messages, so logging from other categories cannot disturb the expected
        // logs.
        AppLogger::setSystemLogSink({
            [](const std::string&, const std::string&, AppLogger::SystemLogType) { return true; },
            [this](const std::string&, const std::string& category, AppLogger::SystemLogType type,
                const std::string& message) {
                if (category == "ASR") {
                    log.push_back({ type, message });
                }
            },
        });
    }
    // Removes the sink, whose lambda captures this fixture, before the fixture is destroyed.
    ~VocabularyBoostingTest() override { AppLogger::setSystemLogSink({}); }

    VocabularyBoostingServices services()
    {
        return {
            [this](const CtcModels& models, int blankId) {
                lastSpotter = std::make_shared<::testing::NiceMock<MockCtcKeywordSpotter>>(models, blankId);
                return lastSpotter;
            },
            [this](std::shared_ptr<const CtcKeywordSpotter> spotter, const CustomVocabularyContext& vocabulary,
                const VocabularyRescorer::Config& config,
                const std::filesystem::path& folder) -> std::shared_ptr<const VocabularyRescorer> {
                lastFolder = folder;
                // Throws after recording the folder and after the spotter has already been built,
                // so the failure tests show that a half-built configuration is discarded.
                if (failRescorer) {
                    throw std::runtime_error("tokenizer.json missing");
                }
                lastRescorer
                    = std::make_shared<::testing::NiceMock<MockVocabularyRescorer>>(spotter, vocabulary, config);
                return lastRescorer;
            },
        };
    }

    // Configured with `terms` terms; the spotter answers with one frame.
    void configure(int terms, float minSimilarity = 0.0f)
    {
        boosting.configureVocabularyBoosting(numberedVocabulary(terms, minSimilarity), ctcModelsWith(40));
        // The spotter is created only by configuration, so its default reply can be set only at
        // this point.
        ON_CALL(*lastSpotter, spotKeywordsWithLogProbs).WillByDefault(Return(spotted));
    }

    Murmuro::testing::ScopedEnvironment environment;
    std::vector<LogLine> log;
    bool failRescorer = false;
    std::shared_ptr<MockCtcKeywordSpotter> lastSpotter;
    std::shared_ptr<MockVocabularyRescorer> lastRescorer;
    std::filesystem::path lastFolder;
    VocabularyBoosting boosting { AppLogger("ASR"), services() };
    // Two frames of log probabilities for two tokens, plus 0.04, the value the rescorer is
    // expected to receive beside them.
    const CtcKeywordSpotter::SpotKeywordsResult spotted { {}, { { -0.1f, -2.0f }, { -3.0f, -0.05f } }, 0.04, 2 };
    const std::vector<float> samples = std::vector<float>(32000, 0.1f);
};

} // namespace

// Ten terms or fewer give the settings { 0.5, 3.0 }, and eleven tip into the large-vocabulary
// settings { 0.6, 2.5 }. When no rescorer configuration is given, { true, 3 } is used. The ctc06b
// variant picks the 0.6b model folder.
TEST_F(VocabularyBoostingTest, ConfiguringChoosesSettingsByVocabularySize)
{
    const struct {
        int terms;
        const char* isLargeVocab;
        ContextBiasingConstants::VocabSizeConfig sizeConfig;
    } cases[] = {
        { 10, "false", { 0.5f, 3.0f } },
        { 11, "true", { 0.6f, 2.5f } },
    };
    for (const auto& c : cases) {
        log.clear();
        // A vocabulary of 1025 ids makes 1025 the blank id checked below.
        boosting.configureVocabularyBoosting(numberedVocabulary(c.terms), ctcModelsWith(1025, CtcModelVariant::ctc06b));

        EXPECT_EQ(boosting.vocabSizeConfig(), c.sizeConfig);
        EXPECT_EQ(boosting.customVocabulary(), numberedVocabulary(c.terms));
        EXPECT_EQ(boosting.ctcSpotter(), lastSpotter);
        EXPECT_EQ(boosting.vocabularyRescorer(), lastRescorer);
        EXPECT_EQ(lastSpotter->blankId, 1025);
        EXPECT_EQ(lastRescorer->spotter, lastSpotter);
        EXPECT_EQ(lastRescorer->config, (VocabularyRescorer::Config { true, 3 }));
        EXPECT_EQ(lastFolder, "/data/home/Murmuro/Models/parakeet-ctc-0.6b-coreml");
        EXPECT_EQ(log,
            (std::vector<LogLine> { { AppLogger::SystemLogType::info,
                "Vocabulary boosting configured with " + std::to_string(c.terms)
                    + " terms (isLargeVocab: " + c.isLargeVocab + ")" } }));
    }
}

TEST_F(VocabularyBoostingTest, AGivenRescorerConfigurationIsPassedOn)
{
    boosting.configureVocabularyBoosting(
        numberedVocabulary(2), ctcModelsWith(4), VocabularyRescorer::Config { false, 7 });
    EXPECT_EQ(lastRescorer->config, (VocabularyRescorer::Config { false, 7 }));
    // The default variant, ctc110m, picks the 110m folder.
    EXPECT_EQ(lastFolder, "/data/home/Murmuro/Models/parakeet-ctc-110m-coreml");
}

// A rescorer failure during configuration leaves every accessor as it was. When unconfigured they
// stay empty. When configured they keep the previous vocabulary, spotter, rescorer and size
// settings, and no log line is written.
TEST_F(VocabularyBoostingTest, AFailedConfigurationKeepsTheEarlierOneWhole)
{
    // Unconfigured, then configured: a failure must change neither.
    failRescorer = true;
    EXPECT_THROW(boosting.configureVocabularyBoosting(numberedVocabulary(3), ctcModelsWith(4)), std::runtime_error);
    EXPECT_FALSE(boosting.customVocabulary());
    EXPECT_FALSE(boosting.ctcSpotter());
    EXPECT_FALSE(boosting.vocabularyRescorer());
    EXPECT_FALSE(boosting.vocabSizeConfig());

    failRescorer = false;
    boosting.configureVocabularyBoosting(numberedVocabulary(3), ctcModelsWith(4));
    const auto spotter = boosting.ctcSpotter();
    const auto rescorer = boosting.vocabularyRescorer();
    log.clear();

    failRescorer = true;
    // Uses a larger vocabulary and different models, which would have changed every setting if
    // they had been stored.
    EXPECT_THROW(boosting.configureVocabularyBoosting(numberedVocabulary(20), ctcModelsWith(9)), std::runtime_error);
    EXPECT_EQ(boosting.customVocabulary(), numberedVocabulary(3));
    EXPECT_EQ(boosting.ctcSpotter(), spotter);
    EXPECT_EQ(boosting.vocabularyRescorer(), rescorer);
    EXPECT_EQ(boosting.vocabSizeConfig(), (ContextBiasingConstants::VocabSizeConfig { 0.5f, 3.0f }));
    EXPECT_TRUE(log.empty());
}

TEST_F(VocabularyBoostingTest, WithoutServicesConfiguringIsUnsupported)
{
    // Empty services cannot build a spotter or a rescorer, so configuring throws
    // unsupportedPlatform and stores nothing.
    VocabularyBoosting unavailable(AppLogger("ASR"), {});
    try {
        unavailable.configureVocabularyBoosting(numberedVocabulary(1), ctcModelsWith(4));
        FAIL() << "expected unsupportedPlatform";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::unsupportedPlatform);
    }
    EXPECT_FALSE(unavailable.customVocabulary());
}

TEST_F(VocabularyBoostingTest, DisablingClearsEverythingAndResultsPassThrough)
{
    configure(3);
    // Kept here because disabling drops the boosting's own pointer, yet the test still needs to
    // check that the spotter is not called.
    const auto spotter = lastSpotter;
    log.clear();
    boosting.disableVocabularyBoosting();
    // A second disable is accepted and logs again, as the two identical lines below show.
    boosting.disableVocabularyBoosting();

    EXPECT_FALSE(boosting.customVocabulary());
    EXPECT_FALSE(boosting.ctcSpotter());
    EXPECT_FALSE(boosting.vocabularyRescorer());
    EXPECT_FALSE(boosting.vocabSizeConfig());
    const LogLine disabled { AppLogger::SystemLogType::info, "Vocabulary boosting disabled" };
    EXPECT_EQ(log, (std::vector<LogLine> { disabled, disabled }));

    EXPECT_CALL(*spotter, spotKeywordsWithLogProbs).Times(0);
    EXPECT_EQ(boosting.applyVocabularyRescoring(transcribed(), samples), transcribed());
}

TEST_F(VocabularyBoostingTest, ResultsWithoutTokenTimingsAreNotRescored)
{
    configure(3);
    EXPECT_CALL(*lastSpotter, spotKeywordsWithLogProbs).Times(0);
    using Timings = std::optional<std::vector<TokenTiming>>;
    // Absent and empty token timings both skip rescoring before the spotter is asked.
    for (const auto& timings : { Timings(), Timings(std::vector<TokenTiming>()) }) {
        ASRResult result = transcribed();
        result.tokenTimings = timings;
        EXPECT_EQ(boosting.applyVocabularyRescoring(result, samples), result);
    }
}

// The similarity passed to the rescorer is the larger of the vocabulary's own value and the first
// value of the size setting. For example, 3 terms with 0.4 give 0.5, and 12 terms with 0.9 give
// 0.9. A NaN vocabulary value yields the size setting's value. The second value of the size
// setting goes in as the weight, and 0.5 is passed alongside it.
TEST_F(VocabularyBoostingTest, RescoringUsesTheStricterSimilarityAndTheSizeWeight)
{
    const struct {
        int terms;
        float vocabularyMinSimilarity;
        float minSimilarity;
        float cbw;
    } cases[] = {
        { 3, 0.7f, 0.7f, 3.0f },
        { 3, 0.4f, 0.5f, 3.0f },
        { 12, 0.55f, 0.6f, 2.5f },
        { 12, 0.9f, 0.9f, 2.5f },
        { 3, std::numeric_limits<float>::quiet_NaN(), 0.5f, 3.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terms);
        SCOPED_TRACE(c.vocabularyMinSimilarity);
        configure(c.terms, c.vocabularyMinSimilarity);
        const ASRResult result = transcribed();
        // The spotter gets the whole sample span, the full vocabulary and an empty optional as its
        // third argument.
        EXPECT_CALL(*lastSpotter, spotKeywordsWithLogProbs(_, _, std::optional<float>(), _))
            .WillOnce([&](std::span<const float> audio, const CustomVocabularyContext& vocabulary, auto, auto&) {
                EXPECT_EQ(audio.size(), samples.size());
                EXPECT_EQ(vocabulary.terms.size(), static_cast<std::size_t>(c.terms));
                return spotted;
            });
        EXPECT_CALL(*lastRescorer,
            ctcTokenRescore(result.text, *result.tokenTimings, spotted.logProbs, 0.04, c.cbw, 0.5, c.minSimilarity))
            .WillOnce(Return(VocabularyRescorer::RescoreOutput { "unchanged", {}, false }));

        // The rescorer reports no modification, so its different text is ignored and the result
        // comes back unchanged.
        EXPECT_EQ(boosting.applyVocabularyRescoring(result, samples), result);
        ::testing::Mock::VerifyAndClearExpectations(lastSpotter.get());
        ::testing::Mock::VerifyAndClearExpectations(lastRescorer.get());
    }
}

// Detected terms are the candidates of every replacement that has one, in the rescorer's order,
// and applied terms are those of the applied replacements. An empty list becomes nullopt. The text
// changes but the timings and metrics stay, and the log counts the applied replacements.
TEST_F(VocabularyBoostingTest, ReplacementsBecomeTheDetectedAndAppliedTerms)
{
    using Replacement = VocabularyRescorer::RescoringResult;
    const Replacement applied { "ondria", 0.2f, "Ondaria", 0.9f, true, "ctc" };
    const Replacement rejected { "meet", 0.5f, "Mead", 0.4f, false, "below threshold" };
    const Replacement noCandidate { "at", 0.9f, {}, {}, false, "no candidate" };
    using Terms = std::optional<std::vector<std::string>>;
    const struct {
        const char* name;
        std::vector<Replacement> replacements;
        Terms detected;
        Terms applied;
        int appliedCount;
    } cases[] = {
        { "mixed", { rejected, noCandidate, applied }, Terms({ "Mead", "Ondaria" }), Terms({ "Ondaria" }), 1 },
        { "none applied", { rejected }, Terms({ "Mead" }), std::nullopt, 0 },
        { "no candidates", { noCandidate }, std::nullopt, std::nullopt, 0 },
    };
    configure(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_CALL(*lastRescorer, ctcTokenRescore)
            .WillOnce(Return(VocabularyRescorer::RescoreOutput { "meet me at Ondaria", c.replacements, true }));

        const ASRResult before = transcribed();
        const ASRResult after = boosting.applyVocabularyRescoring(before, samples);

        EXPECT_EQ(after, before.withRescoring("meet me at Ondaria", c.detected, c.applied));
        EXPECT_EQ(after.tokenTimings, before.tokenTimings);
        EXPECT_EQ(after.performanceMetrics, before.performanceMetrics);
        EXPECT_EQ(log,
            (std::vector<LogLine> { { AppLogger::SystemLogType::info,
                "Vocabulary rescoring applied " + std::to_string(c.appliedCount) + " replacement(s)" } }));
    }
}

// An output not marked as modified is ignored even when it carries an applied replacement, and
// nothing is logged.
TEST_F(VocabularyBoostingTest, AnUnmodifiedOutputLeavesTheResultAlone)
{
    configure(3);
    log.clear();
    EXPECT_CALL(*lastRescorer, ctcTokenRescore)
        .WillOnce(
            Return(VocabularyRescorer::RescoreOutput { "something else", { { "a", 0, "b", 1, true, "" } }, false }));
    EXPECT_EQ(boosting.applyVocabularyRescoring(transcribed(), samples), transcribed());
    EXPECT_TRUE(log.empty());
}

// A spotter exception is caught: a warning goes to stderr, an error goes to the log, and the
// result comes back unchanged. Empty log probabilities are logged at debug level and skip
// rescoring. The rescorer is not reached in either case.
TEST_F(VocabularyBoostingTest, ASpotterFailureOrNoFramesReturnsTheResultUnchanged)
{
    configure(3);
    EXPECT_CALL(*lastRescorer, ctcTokenRescore).Times(0);

    log.clear();
    EXPECT_CALL(*lastSpotter, spotKeywordsWithLogProbs).WillOnce(Throw(std::runtime_error("CTC encoder failed")));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(boosting.applyVocabularyRescoring(transcribed(), samples), transcribed());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
        ::testing::HasSubstr("[WARN] [Murmuro.ASR] Vocabulary rescoring failed: CTC encoder failed\n"));
    EXPECT_EQ(log,
        (std::vector<LogLine> {
            { AppLogger::SystemLogType::error, "Vocabulary rescoring failed: CTC encoder failed" } }));

    log.clear();
    EXPECT_CALL(*lastSpotter, spotKeywordsWithLogProbs)
        .WillOnce(Return(CtcKeywordSpotter::SpotKeywordsResult { {}, {}, 0, 0 }));
    EXPECT_EQ(boosting.applyVocabularyRescoring(transcribed(), {}), transcribed());
    EXPECT_EQ(log,
        (std::vector<LogLine> {
            { AppLogger::SystemLogType::debug, "Vocabulary rescoring skipped: no log probs from CTC" } }));
}
