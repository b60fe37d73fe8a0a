/*
 * Tests drive EmbeddingExtractor with a scripted embedding model that records each waveform and
 * mask it receives. The model answers with an embedding whose first value is the sum of that mask.
 * Because each answer carries its mask's sum, the tests can see which masks were sent to the
 * model, which were skipped for having too few active frames, and how a short chunk's audio and
 * mask were repeated to fill the input. Other cases check the zero vector given for a missing or
 * short output, and which bad inputs or model errors fail the whole call.
 */
#include "Murmuro/diarization/EmbeddingExtractor.h"
#include "Murmuro/diarization/tests/DiarizerFixtures.h"
#include "Murmuro/testing/ScriptedModel.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using Murmuro::DiarizerErrorKind;
using Murmuro::EmbeddingExtractor;
using Murmuro::testing::activeFrames;
using Murmuro::testing::ramp;
using Murmuro::testing::ScriptedModel;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// Row `row` of a [3, N] input as plain values.
std::vector<float> inputRow(const Platform::ml::FeatureProvider& input, const std::string& name, std::int64_t row)
{
    // Only shape()[1] is read to size the row; the row index is used as given, so callers keep it
    // inside the first dimension.
    const MultiArray array = input.featureValue(name)->multiArrayValue();
    std::vector<float> values(static_cast<std::size_t>(array.shape()[1]));
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(array.value({ row, static_cast<std::int64_t>(i) }));
    }
    return values;
}

// An embedding model that keeps every input it is given and answers with
// the output `answer` makes from the mask's row 0.
class RecordingEmbedding {
public:
    using Answer = std::function<FeatureMap(const std::vector<float>& mask)>;

    explicit RecordingEmbedding(Answer answer = unitAnswer)
        : model(std::make_shared<ScriptedModel>([this, answer](const Platform::ml::FeatureProvider& input) {
            // Every prediction appends all three rows of both inputs, so waveforms[k] and masks[k]
            // describe the k-th prediction.
            waveforms.push_back(
                { inputRow(input, "waveform", 0), inputRow(input, "waveform", 1), inputRow(input, "waveform", 2) });
            masks.push_back({ inputRow(input, "mask", 0), inputRow(input, "mask", 1), inputRow(input, "mask", 2) });
            // Only row 0 of the mask reaches the answer, since that is the row holding the
            // caller's mask.
            return answer(masks.back()[0]);
        }))
    {
    }

    // Row 0 starts with the mask's sum, so each answer shows which mask it
    // came from; row 1 is all 9s and must not leak into the embedding.
    static FeatureMap unitAnswer(const std::vector<float>& mask)
    {
        // setValue takes a flat index into the 3×256 array, so index 0 is row 0, column 0, and 256
        // to 511 fill row 1.
        MultiArray output({ 3, 256 }, Platform::ml::DataType::float32);
        output.setValue(0, std::accumulate(mask.begin(), mask.end(), 0.0f));
        for (std::int64_t i = 256; i < 512; ++i) {
            output.setValue(i, 9.0);
        }
        return FeatureMap { { "embedding", FeatureValue::withMultiArray(output) } };
    }

    std::shared_ptr<ScriptedModel> model;
    std::vector<std::vector<std::vector<float>>> waveforms;
    std::vector<std::vector<std::vector<float>>> masks;
};

bool allZero(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float value) { return value == 0.0f; });
}

TEST(EmbeddingExtractor, NoMasksNeverRunTheModel)
{
    RecordingEmbedding embedding;
    // An empty mask list gives an empty result with no prediction.
    EXPECT_TRUE(EmbeddingExtractor(embedding.model).getEmbeddings(ramp(1000), {}, 10.0f).empty());
    EXPECT_EQ(embedding.model->predictionCount(), 0);
}

TEST(EmbeddingExtractor, MasksBelowTheThresholdGiveZerosWithoutAPrediction)
{
    RecordingEmbedding embedding;
    // With a threshold of 10, masks of 4 and 0 active frames fall below it, while 25 and 10 reach
    // it; that makes two predictions.
    const std::vector<std::vector<float>> masks { activeFrames(589, 4), activeFrames(589, 25), activeFrames(589, 0),
        activeFrames(589, 10) };
    const auto embeddings = EmbeddingExtractor(embedding.model).getEmbeddings(ramp(160000), masks, 10.0f);
    ASSERT_EQ(embeddings.size(), 4u);
    for (const auto& values : embeddings) {
        EXPECT_EQ(values.size(), 256u);
    }
    EXPECT_TRUE(allZero(embeddings[0]));
    EXPECT_EQ(embeddings[1][0], 25.0f);
    // Only the first value comes from the answer; the rest of the embedding stays zero, and row
    // 1's 9s are not copied.
    EXPECT_TRUE(allZero({ embeddings[1].begin() + 1, embeddings[1].end() }));
    EXPECT_TRUE(allZero(embeddings[2]));
    // The bar is strictly "less than": exactly the threshold runs.
    EXPECT_EQ(embeddings[3][0], 10.0f);
    EXPECT_EQ(embedding.model->predictionCount(), 2);
}

TEST(EmbeddingExtractor, AFullChunkKeepsItsMaskAsIs)
{
    RecordingEmbedding embedding;
    const std::vector<float> mask = ramp(600, 0.5f);
    // 160,000 samples fill a whole chunk, so the mask goes in unchanged at its 600 frames and the
    // waveform is passed as is; mask rows 1 and 2 stay zero.
    EmbeddingExtractor(embedding.model).getEmbeddings(ramp(160000), { mask }, 1.0f);
    ASSERT_EQ(embedding.masks.size(), 1u);
    EXPECT_EQ(embedding.masks[0][0], mask);
    EXPECT_TRUE(allZero(embedding.masks[0][1]));
    EXPECT_TRUE(allZero(embedding.masks[0][2]));
    EXPECT_EQ(embedding.waveforms[0][0], ramp(160000));
}

TEST(EmbeddingExtractor, AShortChunkRepeatsItsAudioAndTheCoveredPartOfTheMask)
{
    struct Case {
        std::size_t samples;
        std::size_t frames;
        std::size_t covered;
    };
    // 80,000 samples over 601 frames cover 300.5 frames, which goes up to 301.
    for (const Case& c : { Case { 80000, 601, 301 }, Case { 60000, 589, 221 } }) {
        RecordingEmbedding embedding;
        const std::vector<float> mask = ramp(c.frames, 0.5f);
        EmbeddingExtractor(embedding.model).getEmbeddings(ramp(c.samples), { mask }, 1.0f);
        ASSERT_EQ(embedding.masks.size(), 1u);
        const auto& row = embedding.masks[0][0];
        // In the second case, 60,000 of 160,000 samples cover 589 × 0.375 = 220.875 frames, which
        // rounds up to 221. Every frame then holds mask[frame mod covered].
        for (std::size_t frame = 0; frame < c.frames; ++frame) {
            ASSERT_EQ(row[frame], mask[frame % c.covered]) << c.samples << " samples, frame " << frame;
        }
        const auto& waveform = embedding.waveforms[0][0];
        for (std::size_t sample = 0; sample < waveform.size(); ++sample) {
            // The audio is tiled to the full row. Since ramp starts at 1, sample i holds (i mod
            // samples) + 1; with 80,000 samples, sample 80,000 holds 1 again.
            ASSERT_EQ(waveform[sample], static_cast<float>(sample % c.samples + 1)) << "sample " << sample;
        }
        // Only row 0 of each input carries data; the other rows stay zero.
        EXPECT_TRUE(allZero(embedding.waveforms[0][1]));
        EXPECT_TRUE(allZero(embedding.masks[0][2]));
    }
}

TEST(EmbeddingExtractor, AMissingOrShortOutputGivesZerosForThatMaskOnly)
{
    // Two kinds of bad output are tried: 0 means no "embedding" feature at all, and 255 means one
    // value short of 256.
    for (const std::int64_t outputSize : { std::int64_t { 0 }, std::int64_t { 255 } }) {
        RecordingEmbedding embedding([outputSize](const std::vector<float>& mask) {
            // The second mask's first value is set to 2, so only the first mask (starting at 1)
            // gets the normal answer and the second gets the bad output.
            if (mask[0] == 1.0f) {
                return RecordingEmbedding::unitAnswer(mask);
            }
            if (outputSize == 0) {
                return FeatureMap { { "other",
                    FeatureValue::withMultiArray(MultiArray({ 256 }, Platform::ml::DataType::float32)) } };
            }
            return FeatureMap { { "embedding",
                FeatureValue::withMultiArray(ScriptedModel::filledArray({ outputSize }, 1.0)) } };
        });
        std::vector<float> second = activeFrames(589, 30);
        second[0] = 2.0f;
        const auto embeddings
            = EmbeddingExtractor(embedding.model).getEmbeddings(ramp(160000), { activeFrames(589, 20), second }, 10.0f);
        ASSERT_EQ(embeddings.size(), 2u);
        EXPECT_EQ(embeddings[0][0], 20.0f);
        // The first mask's embedding still comes through, so a bad output zeroes only its own
        // entry and does not fail the call.
        EXPECT_EQ(embeddings[1], std::vector<float>(256, 0.0f)) << outputSize;
    }
}

TEST(EmbeddingExtractor, InputsOutsideTheContractAndModelFailuresFailTheCall)
{
    RecordingEmbedding embedding;
    const EmbeddingExtractor extractor(embedding.model);
    // 160,001 samples is one more than a chunk, and masks of 589 and 588 frames differ in length.
    // Both fail before any prediction, as the zero count below shows.
    EXPECT_EQ(Murmuro::testing::diarizerErrorOf(
                  [&] { extractor.getEmbeddings(ramp(160001), { activeFrames(589, 20) }, 1.0f); }),
        DiarizerErrorKind::processingFailed);
    EXPECT_EQ(Murmuro::testing::diarizerErrorOf([&] {
        extractor.getEmbeddings(ramp(1000), { activeFrames(589, 20), activeFrames(588, 20) }, 1.0f);
    }),
        DiarizerErrorKind::processingFailed);
    EXPECT_EQ(embedding.model->predictionCount(), 0);

    const auto failing
        = std::make_shared<ScriptedModel>([](const auto&) -> FeatureMap { throw std::runtime_error("model broke"); });
    // A model exception passes through as thrown rather than being turned into a DiarizerError.
    EXPECT_THROW(
        EmbeddingExtractor(failing).getEmbeddings(ramp(1000), { activeFrames(589, 20) }, 1.0f), std::runtime_error);
}

} // namespace
