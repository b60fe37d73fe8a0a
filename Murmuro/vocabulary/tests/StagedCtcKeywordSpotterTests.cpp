/*
 * Checks StagedCtcKeywordSpotter, which runs a mel front end and an encoder over audio windows and
 * stitches the CTC head output into per-frame log-probabilities. It then matches each vocabulary
 * term's token ids against those frames. The fixture builds spotters from CtcTestModels variants,
 * writing and loading each model once per shape description and sharing it across variants. Other
 * tests build the spotter with empty models and call detections, logSoftmax and makeLogProbs
 * directly. Some instead pass ScriptedModel front ends and encoders whose outputs each test
 * writes, to probe error messages, encoder inputs and cancellation.
 */
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/testing/CtcTestModels.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/vocabulary/StagedCtcKeywordSpotter.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using namespace Murmuro;
using Murmuro::testing::CtcTestModels;
using Murmuro::testing::ScriptedModel;
using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

namespace {

using Frames = StagedCtcKeywordSpotter::Frames;
using Detection = CtcKeywordSpotter::KeywordDetection;

using ModelPointer = std::shared_ptr<const Platform::ml::Model>;

class StagedCtcKeywordSpotterTest : public ::testing::Test {
protected:
    // A variant's pair, each of its models written and loaded once for every
    // shape it takes: the 64 variants need 16 front ends and 8 encoders.
    StagedCtcKeywordSpotter spotterFor(const CtcTestModels::Variant& variant)
    {
        // The models are the front end, the encoder, the default configuration, the test
        // vocabulary and the variant tag; blankId tells the spotter which column is blank.
        CtcModels models { loaded(frontEnds_, variant.frontEndDescription(), variant, CtcTestModels::writeFrontEnd,
                               ModelNames::CTC::melSpectrogramPath),
            loaded(encoders_, variant.encoderDescription(), variant, CtcTestModels::writeEncoder,
                ModelNames::CTC::audioEncoderPath),
            CtcModels::defaultConfiguration(), CtcTestModels::vocabulary(), CtcModelVariant::ctc110m };
        return StagedCtcKeywordSpotter(std::move(models), CtcTestModels::blankId);
    }

private:
    using Writer = void (*)(const std::filesystem::path&, const CtcTestModels::Variant&);

    // operator[] inserts a null pointer for a shape seen for the first time. Only then is the
    // model written to a fresh numbered folder and loaded. Later variants with the same
    // description reuse that model, even though it was written from the first variant.
    ModelPointer loaded(std::map<std::string, ModelPointer>& models, const std::string& shape,
        const CtcTestModels::Variant& variant, Writer write, const std::string& fileName)
    {
        ModelPointer& model = models[shape];
        if (model == nullptr) {
            const auto folder = folder_ / std::to_string(++written_);
            write(folder, variant);
            model = Platform::ml::Model::load(folder / fileName, CtcModels::defaultConfiguration());
        }
        return model;
    }

    ScratchDirectory folder_;
    // Increments before each write, so no two written models share a folder.
    int written_ = 0;
    std::map<std::string, ModelPointer> frontEnds_;
    std::map<std::string, ModelPointer> encoders_;
};

CustomVocabularyContext vocabularyOf(std::vector<CustomVocabularyTerm> terms)
{
    // Wraps the terms with the same default thresholds the loader gives an empty document.
    return { std::move(terms), 0.5f, -12.0f, 0.52f, 0.54f, 3 };
}

// The frame-index encoder's row t, whose column 1 carries the index.
float indexColumn(float t)
{
    // Row 5 gives -1005.
    return -1000.0f - t;
}

// What trimming and stitching make of frame-index windows of `sampleCount`
// samples in all: column 1 of every stitched frame.
std::vector<float> expectedIndexColumn(std::int64_t sampleCount)
{
    // Windows are 240000 samples long and start every 208000. Each frame covers 2000 samples, so a
    // full window gives 120 frames, and the 32000-sample overlap is 16 frames.
    constexpr std::int64_t stride = 208000;
    constexpr int overlap = 16;
    std::vector<float> column;
    for (std::int64_t start = 0;; start += stride) {
        const std::int64_t samples = std::min<std::int64_t>(240000, sampleCount - start);
        // Rounds up, so a trailing part of a frame still counts: 32001 samples give 17 frames.
        const auto frames = static_cast<int>(std::min<std::int64_t>(120, (samples + 1999) / 2000));
        const int shared = column.empty() ? 0 : std::min<int>(overlap, static_cast<int>(column.size()));
        // The last `averaged` stitched values are averaged with the new window's first rows. For
        // 240001 samples, the second window's row 0 meets stitched frame 104: (-1104 + -1000) / 2
        // = -1052.
        const int averaged = std::min(frames, shared);
        for (int k = 0; k < averaged; ++k) {
            float& target = column[column.size() - static_cast<std::size_t>(averaged - k)];
            target = (target + indexColumn(static_cast<float>(k))) * 0.5f;
        }
        // Rows past the overlap are appended with the new window's own index: the second window's
        // row 16 becomes frame 120 with value -1016, giving 121 frames.
        for (int t = shared; t < frames; ++t) {
            column.push_back(indexColumn(static_cast<float>(t)));
        }
        // Stops once this window reaches the end of the audio; 448001 samples need a third window
        // at 416000, since 448000 falls one sample short.
        if (start + 240000 >= sampleCount) {
            return column;
        }
    }
}

std::vector<float> columnOf(const Frames& frames, std::size_t column)
{
    std::vector<float> values;
    for (const auto& row : frames) {
        // at() throws on a row shorter than the column asked for.
        values.push_back(row.at(column));
    }
    return values;
}

FeatureMap arrays(std::initializer_list<std::pair<const std::string, MultiArray>> named)
{
    FeatureMap features;
    for (const auto& [name, array] : named) {
        // insert_or_assign lets a later entry with the same name replace an earlier one.
        features.insert_or_assign(name, FeatureValue::withMultiArray(array));
    }
    return features;
}

CtcModels scriptedModels(ScriptedModel::Script frontEnd, ScriptedModel::Script encoder)
{
    // The configuration and vocabulary are left default-constructed; only the two scripted models
    // matter to these tests.
    return { std::make_shared<ScriptedModel>(std::move(frontEnd)), std::make_shared<ScriptedModel>(std::move(encoder)),
        {}, {}, CtcModelVariant::ctc110m };
}

FeatureMap goodMel(const Platform::ml::FeatureProvider&)
{
    // Four zero frames, with a mel_length of 4 that agrees with the features' last dimension.
    return arrays({ { "melspectrogram_features", ScriptedModel::filledArray({ 1, 1, 4 }, 0.0) },
        { "mel_length", ScriptedModel::filledArray({ 1 }, 4, DataType::int32) } });
}

FeatureMap goodHead(const Platform::ml::FeatureProvider&)
{
    // Shape [1, 4, 3]: one batch of four frames with three columns each, all zero.
    return arrays({ { "ctc_head_output", ScriptedModel::filledArray({ 1, 4, 3 }, 0.0) } });
}

} // namespace

TEST_F(StagedCtcKeywordSpotterTest, AudioSpellingATermIsFoundAtItsFramesInEveryModelShape)
{
    const auto catIds = CtcTestModels::idsOf("cat");
    const auto cat = CustomVocabularyTerm::make("cat", std::nullopt, std::nullopt, std::nullopt, catIds);
    const auto dog
        = CustomVocabularyTerm::make("dog", std::nullopt, std::nullopt, std::nullopt, CtcTestModels::idsOf("dog"));
    // "cat" spelt every other frame from `first`, ending with t.
    const auto spelt = [&catIds](std::int64_t sampleCount, std::int64_t first) {
        std::vector<CtcTestModels::PlantedToken> planted;
        for (std::size_t index = 0; index < catIds.size(); ++index) {
            planted.push_back({ first + static_cast<std::int64_t>(index) * 2, catIds[index] });
        }
        return CtcTestModels::levelCodedAudio(sampleCount, planted);
    };
    const struct {
        std::int64_t samples;
        std::int64_t firstFrame;
        int frames;
    } cases[] = {
        { 240000, 40, 120 },
        // Two windows, the term inside their overlap (frames 104 to 119).
        { 240001, 106, 121 },
        { 8000, 0, 4 },
    };
    // Every variant must give the same frames and detections, whatever its model layout.
    for (const auto& variant : CtcTestModels::allVariants()) {
        SCOPED_TRACE(variant.description());
        const auto spotter = spotterFor(variant);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.samples);
            const auto result = spotter.spotKeywordsWithLogProbs(
                spelt(c.samples, c.firstFrame), vocabularyOf({ cat, dog }), std::nullopt, {});
            ASSERT_EQ(result.totalFrames, c.frames);
            ASSERT_EQ(result.logProbs.size(), static_cast<std::size_t>(c.frames));
            EXPECT_EQ(result.logProbs[0].size(), 29u);
            // Both branches come to 0.125 s: 2000 samples per frame at 16000 samples per second.
            EXPECT_DOUBLE_EQ(result.frameDuration, c.samples == 8000 ? 8000.0 / 4 / 16000 : 0.125);
            if (c.samples == 8000) {
                // Only ▁ and c fit in four frames.
                EXPECT_TRUE(result.detections.empty());
                continue;
            }
            ASSERT_EQ(result.detections.size(), 1u);
            const Detection& found = result.detections[0];
            EXPECT_EQ(found.term, cat);
            // The hit spans the frame of the last token.
            const int last = static_cast<int>(c.firstFrame) + 6;
            // With firstFrame 40 the hit is frame 46, from 5.75 s to 5.875 s.
            EXPECT_EQ(found.startFrame, last);
            EXPECT_EQ(found.endFrame, last + 1);
            EXPECT_EQ(found.totalFrames, c.frames);
            EXPECT_DOUBLE_EQ(found.startTime, 0.125 * last);
            EXPECT_DOUBLE_EQ(found.endTime, 0.125 * (last + 1));
            EXPECT_GT(found.score, -0.01f);
            // The frame after the first token is blank; the next frame holds the second token with
            // blank far below.
            const auto silent = static_cast<std::size_t>(c.firstFrame + 1);
            EXPECT_GT(result.logProbs[silent][CtcTestModels::blankId], -0.01f);
            EXPECT_LT(result.logProbs[silent + 1][CtcTestModels::blankId], -9.0f);
            EXPECT_GT(result.logProbs[silent + 1][static_cast<std::size_t>(catIds[1])], -0.01f);
        }
    }
}

TEST_F(StagedCtcKeywordSpotterTest, WindowsAreTrimmedAndStitchedExactly)
{
    const std::int64_t lengths[] = { 240000, 240001, 8000, 1, 239999, 448001, 500000 };
    // Both layouts and both head output names must be read back into the same frames.
    for (const bool channelsFirst : { false, true }) {
        CtcTestModels::Variant variant;
        variant.frameIndexEncoder = true;
        variant.channelsFirst = channelsFirst;
        variant.rawHeadName = !channelsFirst;
        const auto spotter = spotterFor(variant);
        for (const std::int64_t length : lengths) {
            const std::vector<float> audio(static_cast<std::size_t>(length), 0.0f);
            const auto result = spotter.spotKeywordsWithLogProbs(audio, vocabularyOf({}), std::nullopt, {});
            // Column 1 must equal the stitching worked out in expectedIndexColumn, from a single
            // sample up to three windows.
            EXPECT_EQ(columnOf(result.logProbs, 1), expectedIndexColumn(length)) << length;
            EXPECT_EQ(result.totalFrames, static_cast<int>(result.logProbs.size()));
            // Column 0 stays 0 in every stitched frame.
            EXPECT_EQ(columnOf(result.logProbs, 0), std::vector<float>(result.logProbs.size(), 0.0f));
        }
    }
    // The arithmetic the table above stands for, spelt out for two cases.
    EXPECT_EQ(expectedIndexColumn(240001).size(), 121u);
    EXPECT_EQ(expectedIndexColumn(8000).size(), 4u);
}

TEST_F(StagedCtcKeywordSpotterTest, AShortWindowSetsTheFrameDuration)
{
    const auto spotter = spotterFor({});
    const auto result
        = spotter.spotKeywordsWithLogProbs(std::vector<float>(8000, 0.0f), vocabularyOf({}), std::nullopt, {});
    // 8000 samples round up to 4 frames, and the duration comes from the window's samples divided
    // by its frames.
    EXPECT_EQ(result.totalFrames, 4);
    EXPECT_DOUBLE_EQ(result.frameDuration, 8000.0 / 4 / 16000);
    const auto nothing = spotter.spotKeywordsWithLogProbs({}, vocabularyOf({}), std::nullopt, {});
    // Empty audio gives a default result with no frames and no detections.
    EXPECT_EQ(nothing, CtcKeywordSpotter::SpotKeywordsResult {});
}

TEST(StagedCtcKeywordSpotter, TheThresholdRelaxesPerTokenOnlyForAGivenMinimum)
{
    // Six tokens, each at -14 once in order: the keyword scores -14.
    Frames frames(8, std::vector<float>(7, -30.0f));
    // Token k sits at row k + 1, so the six tokens appear in order and rows 0 and 7 stay at -30.
    for (int token = 0; token < 6; ++token) {
        frames[static_cast<std::size_t>(token + 1)][static_cast<std::size_t>(token)] = -14.0f;
    }
    // Column 6 is the blank, which is never set above -30.
    const StagedCtcKeywordSpotter spotter({}, 6);
    const auto six = CustomVocabularyTerm::make(
        "sixer", std::nullopt, std::nullopt, std::nullopt, std::vector<int> { 0, 1, 2, 3, 4, 5 });
    const auto vocabulary = vocabularyOf({ six });
    // A given minimum drops by 0.5 for each of the six tokens: -10 becomes -13 and -11 becomes
    // -14.
    EXPECT_TRUE(spotter.detections(frames, 0.08, vocabulary, -10.0f).empty()); // -14 < -13
    EXPECT_EQ(spotter.detections(frames, 0.08, vocabulary, -11.0f).size(), 1u); // -14 >= -14
    EXPECT_EQ(spotter.detections(frames, 0.08, vocabulary, std::nullopt).size(), 1u); // -14 >= -15
    for (auto& row : frames) {
        std::replace(row.begin(), row.end(), -14.0f, -16.0f);
    }
    // At -16 even the default bound of -15 is missed.
    EXPECT_TRUE(spotter.detections(frames, 0.08, vocabulary, std::nullopt).empty());
}

TEST(StagedCtcKeywordSpotter, TermsWithoutIdsOrTooShortAreNotSpotted)
{
    Frames frames(4, std::vector<float> { -0.1f, -5.0f });
    // Column 1 is the blank, so token 0 has -0.1 in every frame and any term with ids [0] can
    // match.
    const StagedCtcKeywordSpotter spotter({}, 1);
    const auto term
        = [](std::string text, std::optional<std::vector<int>> tokenIds, std::optional<std::vector<int>> ctcTokenIds) {
              return CustomVocabularyTerm::make(
                  std::move(text), std::nullopt, std::nullopt, std::move(tokenIds), std::move(ctcTokenIds));
          };
    // "ab" is shorter than the minimum length of 3. "none" has no ids, and "empty" has an empty
    // CTC list, which wins over its tokenIds. "fallback" has only tokenIds and is spotted through
    // them.
    const auto vocabulary = vocabularyOf({
        term("ab", std::nullopt, std::vector<int> { 0 }),
        term("Cafe\xCC\x81", std::nullopt, std::vector<int> { 0 }),
        term("e\xCC\x81"
             "e\xCC\x81"
             "e\xCC\x81",
            std::nullopt, std::vector<int> { 0 }),
        term("none", std::nullopt, std::nullopt),
        term("empty", std::vector<int> { 0 }, std::vector<int> {}),
        term("fallback", std::vector<int> { 0 }, std::nullopt),
    });
    std::vector<std::string> found;
    for (const auto& detection : spotter.detections(frames, 0.08, vocabulary, std::nullopt)) {
        found.push_back(detection.term.text);
    }
    // Detections come back in vocabulary order here.
    EXPECT_EQ(found,
        (std::vector<std::string> { "Cafe\xCC\x81",
            "e\xCC\x81"
            "e\xCC\x81"
            "e\xCC\x81",
            "fallback" }));
}

TEST(StagedCtcKeywordSpotter, LogSoftmaxStaysInFloat)
{
    // An empty row gives an empty result rather than failing.
    EXPECT_TRUE(StagedCtcKeywordSpotter::logSoftmax({}, 1.0f).empty());
    const auto row = StagedCtcKeywordSpotter::logSoftmax(std::vector<float> { 1.0f, 2.0f, 3.0f }, 1.0f);
    const float sum = std::exp(-2.0f) + std::exp(-1.0f) + std::exp(0.0f);
    // The expected values subtract the maximum before summing exponentials, and they are compared
    // exactly, so the float steps must match.
    EXPECT_EQ(row, (std::vector<float> { 1.0f - 3.0f - std::log(sum), 2.0f - 3.0f - std::log(sum), -std::log(sum) }));
    const auto tempered = StagedCtcKeywordSpotter::logSoftmax(std::vector<float> { 2.0f, 4.0f }, 2.0f);
    // The second argument divides the inputs: {2, 4} at 2 equals {1, 2} at 1.
    EXPECT_EQ(tempered, StagedCtcKeywordSpotter::logSoftmax(std::vector<float> { 1.0f, 2.0f }, 1.0f));
}

TEST(StagedCtcKeywordSpotter, ABlankBiasLowersOnlyTheBlank)
{
    StagedCtcKeywordSpotter spotter({}, 2);
    const MultiArray head = ScriptedModel::filledArray({ 1, 2, 3 }, 0.0);
    const float uniform = -std::log(3.0f);
    // A zero head of shape [1, 2, 3] gives two frames with -log 3 in every column.
    EXPECT_EQ(spotter.makeLogProbs(head), (Frames(2, std::vector<float>(3, uniform))));
    spotter.blankBias = 0.5f;
    // The bias is subtracted from column 2 after normalising, so the other columns keep -log 3 and
    // the row no longer sums to one.
    EXPECT_EQ(spotter.makeLogProbs(head), (Frames(2, std::vector<float> { uniform, uniform, uniform - 0.5f })));
}

TEST(StagedCtcKeywordSpotter, MalformedModelOutputsFailWithTheirReason)
{
    // Each case breaks one output: the mel features are missing, mel_length is 0, mel_length is
    // absent with an empty last dimension, the head output is missing, or the head has rank 2.
    const struct {
        ScriptedModel::Script frontEnd;
        ScriptedModel::Script encoder;
        std::string message;
    } cases[] = {
        { [](const auto&) { return FeatureMap {}; }, goodHead,
            "Missing melspectrogram_features from CTC MelSpectrogram model" },
        { [](const auto&) {
             return arrays({ { "melspectrogram_features", ScriptedModel::filledArray({ 1, 1, 4 }, 0.0) },
                 { "mel_length", ScriptedModel::filledArray({ 1 }, 0, DataType::int32) } });
         },
            goodHead, "Invalid mel_length for CTC encoder input" },
        { [](const auto&) {
             return arrays({ { "melspectrogram_features", ScriptedModel::filledArray({ 1, 1, 0 }, 0.0) } });
         },
            goodHead, "Invalid mel_length for CTC encoder input" },
        { goodMel, [](const auto&) { return FeatureMap {}; },
            "Missing CTC head output from encoder model (expected ctc_head_raw_output or ctc_head_output)" },
        { goodMel,
            [](const auto&) {
                return arrays({ { "ctc_head_output", ScriptedModel::filledArray({ 4, 3 }, 0.0) } });
            },
            "Unexpected CTC output rank: [4, 3]" },
    };
    for (const auto& c : cases) {
        const StagedCtcKeywordSpotter spotter(scriptedModels(c.frontEnd, c.encoder), 2);
        try {
            spotter.spotKeywordsWithLogProbs(std::vector<float>(16000, 0.0f), vocabularyOf({}), std::nullopt, {});
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRErrorKind::processingFailed);
            // Every failure is an ASRError of kind processingFailed whose description adds the
            // case's reason after a fixed prefix.
            EXPECT_EQ(error.errorDescription(), "ASR processing failed: " + c.message);
        }
    }
}

TEST(StagedCtcKeywordSpotter, ASpotterWithoutModelsFailsInsteadOfCrashing)
{
    const StagedCtcKeywordSpotter spotter({}, 2);
    // Empty models must raise ASRError instead of being called.
    EXPECT_THROW(spotter.spotKeywordsWithLogProbs(std::vector<float>(16000, 0.0f), vocabularyOf({}), std::nullopt, {}),
        ASRError);
}

TEST(StagedCtcKeywordSpotter, TheEncoderGetsTheMelAndAFloat16One)
{
    std::optional<Platform::ml::FeatureMap> seen;
    const StagedCtcKeywordSpotter spotter(scriptedModels(goodMel,
                                              [&seen](const Platform::ml::FeatureProvider& input) {
                                                  FeatureMap copy;
                                                  for (const auto& name : input.featureNames()) {
                                                      copy.insert_or_assign(name, *input.featureValue(name));
                                                  }
                                                  seen = copy;
                                                  return goodHead(input);
                                              }),
        2);
    const auto result
        = spotter.spotKeywordsWithLogProbs(std::vector<float>(16000, 0.0f), vocabularyOf({}), std::nullopt, {});
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->at("mel_length").multiArrayValue().value(0), 4.0);
    EXPECT_EQ(seen->at("input_1").multiArrayValue().dataType(), DataType::float16);
    // Besides the mel features and mel_length, the encoder receives input_1 as a float16 value of
    // 1.
    EXPECT_EQ(seen->at("input_1").multiArrayValue().value(0), 1.0);
    EXPECT_EQ(seen->at("melspectrogram_features").multiArrayValue().shape(), (MultiArray::Shape { 1, 1, 4 }));
    // 16,000 of 240,000 samples keep ceil(16000 / 60000) frames.
    EXPECT_EQ(result.totalFrames, 1);
}

TEST(StagedCtcKeywordSpotter, ACancelledCallRunsNoModel)
{
    const auto models = scriptedModels(goodMel, goodHead);
    const StagedCtcKeywordSpotter spotter(models, 2);
    Platform::CancellationSource source;
    // The token is cancelled before the call, so cancellation is checked before any model runs.
    source.cancel();
    EXPECT_THROW(spotter.spotKeywordsWithLogProbs(
                     std::vector<float>(16000, 0.0f), vocabularyOf({}), std::nullopt, source.token()),
        Platform::CancellationError);
    // The cast is sound because scriptedModels made this model a ScriptedModel; zero predictions
    // shows the front end was never run.
    EXPECT_EQ(std::static_pointer_cast<const ScriptedModel>(models.melSpectrogram)->predictionCount(), 0);
}
