/*
 * Tests for how SegmentationProcessor feeds audio to the segmentation model and decodes its
 * output, and for the checks AudioValidation makes on audio and embeddings. A recording model
 * keeps the audio it receives and answers with scripted logits. That lets the tests see the input
 * padded or cut to the chunk size, the mapping from powerset class to per-speaker flags, and which
 * output shapes or missing outputs fail the call. The validation tests pin the order of audio
 * issues, the one-second boundary at 16,000 samples, and the bar on embedding norms.
 */
#include "Murmuro/diarization/AudioValidation.h"
#include "Murmuro/diarization/SegmentationProcessor.h"
#include "Murmuro/diarization/tests/DiarizerFixtures.h"
#include "Murmuro/testing/ScriptedModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace {

using Murmuro::AudioValidation;
using Murmuro::DiarizerErrorKind;
using Murmuro::SegmentationProcessor;
using Murmuro::testing::DiarizerTestModels;
using Murmuro::testing::ramp;
using Murmuro::testing::ScriptedModel;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// A model that keeps a copy of its "audio" input and answers `segments`.
struct RecordingSegmentation {
    explicit RecordingSegmentation(MultiArray segments)
        : model([this, segments](const Platform::ml::FeatureProvider& input) {
            const MultiArray audio = input.featureValue("audio")->multiArrayValue();
            shape = audio.shape();
            seen.resize(static_cast<std::size_t>(audio.count()));
            for (std::int64_t i = 0; i < audio.count(); ++i) {
                seen[static_cast<std::size_t>(i)] = static_cast<float>(audio.value(i));
            }
            return FeatureMap { { "segments", FeatureValue::withMultiArray(segments) } };
        })
    {
    }

    ScriptedModel model;
    MultiArray::Shape shape;
    std::vector<float> seen;
};

TEST(SegmentationProcessor, TheInputIsPaddedOrCutToTheChunkSize)
{
    for (const std::size_t length : { std::size_t { 100000 }, std::size_t { 200000 } }) {
        RecordingSegmentation segmentation(DiarizerTestModels::powersetLogits({ 0 }));
        // Chunk size is 160,000. A 100,000-sample input is zero-padded after its end, and a
        // 200,000-sample input is cut; since ramp starts at 1, the last copied value equals the
        // copied count.
        SegmentationProcessor().getSegments(ramp(length), segmentation.model, 160000);
        ASSERT_EQ(segmentation.shape, (MultiArray::Shape { 1, 1, 160000 }));
        const std::size_t copied = std::min<std::size_t>(length, 160000);
        EXPECT_EQ(segmentation.seen[copied - 1], static_cast<float>(copied)) << length;
        EXPECT_TRUE(std::all_of(segmentation.seen.begin() + static_cast<std::ptrdiff_t>(copied),
            segmentation.seen.end(), [](float value) { return value == 0.0f; }))
            << length;
    }
}

TEST(SegmentationProcessor, PowersetClassesBecomeSpeakerFlagsAndTiesGoToTheLowerClass)
{
    struct Case {
        std::vector<float> logits;
        std::vector<float> speakers;
    };
    // Each row gives one frame's seven logits and the expected flags for three speakers, decoded
    // by the largest logit. Class 0 is silence; classes 1, 2 and 3 are speakers 0, 1 and 2 alone;
    // classes 4, 5 and 6 are the pairs {0,1}, {0,2} and {1,2}. In the tie rows, classes 2 and 4
    // both hold 2 and class 2 wins, and all 5s give class 0.
    const Case cases[] = {
        { { 0, 0, 0, 0, 0, 9, 0 }, { 1, 0, 1 } },
        { { 9, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0 } },
        { { 0, 1, 0, 0, 0, 0, 0 }, { 1, 0, 0 } },
        { { 0, 0, 0, 1, 0, 0, 0 }, { 0, 0, 1 } },
        { { 0, 0, 0, 0, 1, 0, 0 }, { 1, 1, 0 } },
        { { 0, 0, 0, 0, 0, 0, 1 }, { 0, 1, 1 } },
        { { -1, 0.5f, 2, -3, 2, 0, 1 }, { 0, 1, 0 } },
        { { 5, 5, 5, 5, 5, 5, 5 }, { 0, 0, 0 } },
    };
    // The shape is [1, frames, 7], so the flat index frame × 7 + class matches row-major order.
    MultiArray logits({ 1, static_cast<std::int64_t>(std::size(cases)), 7 }, Platform::ml::DataType::float32);
    for (std::size_t frame = 0; frame < std::size(cases); ++frame) {
        for (std::size_t c = 0; c < 7; ++c) {
            logits.setValue(static_cast<std::int64_t>(frame * 7 + c), cases[frame].logits[c]);
        }
    }
    RecordingSegmentation segmentation(logits);
    // Ten samples are enough, since the fixed model output decides the frames; the result holds
    // one chunk of eight frames and keeps the raw output provider.
    const auto result = SegmentationProcessor().getSegments(ramp(10), segmentation.model, 160000);
    ASSERT_EQ(result.segments.size(), 1u);
    ASSERT_EQ(result.segments[0].size(), std::size(cases));
    for (std::size_t frame = 0; frame < std::size(cases); ++frame) {
        EXPECT_EQ(result.segments[0][frame], cases[frame].speakers) << "frame " << frame;
    }
    EXPECT_NE(result.featureProvider->featureValue("segments"), std::nullopt);
}

TEST(SegmentationProcessor, OutputsOutsideTheContractFailTheCall)
{
    const auto output = [](MultiArray::Shape shape) { return MultiArray(shape, Platform::ml::DataType::float32); };
    // Shapes rejected: eight classes instead of seven, an empty batch, no frames, and a rank-2
    // array.
    const MultiArray outputs[] = {
        output({ 1, 4, 8 }),
        output({ 0, 4, 7 }),
        output({ 1, 0, 7 }),
        output({ 4, 7 }),
    };
    for (const auto& segments : outputs) {
        RecordingSegmentation segmentation(segments);
        EXPECT_EQ(Murmuro::testing::diarizerErrorOf(
                      [&] { SegmentationProcessor().getSegments(ramp(10), segmentation.model, 160000); }),
            DiarizerErrorKind::processingFailed)
            << segments.shapeString();
    }
    // A model with no outputs must give this exact message, so the message text is part of the
    // contract.
    ScriptedModel silent([](const auto&) { return FeatureMap {}; });
    try {
        SegmentationProcessor().getSegments(ramp(10), silent, 160000);
        ADD_FAILURE() << "No error";
    } catch (const Murmuro::DiarizerError& error) {
        EXPECT_STREQ(error.what(), "Processing failed: Missing segments output from segmentation model");
    }
}

TEST(SegmentationProcessor, APredictionErrorPassesThrough)
{
    ScriptedModel failing([](const auto&) -> FeatureMap { throw std::runtime_error("model broke"); });
    // A model exception passes through as thrown rather than being turned into a DiarizerError.
    EXPECT_THROW(SegmentationProcessor().getSegments(ramp(10), failing, 160000), std::runtime_error);
}

TEST(AudioValidation, IssuesComeInOrderAndTheBoundaryIsOneSecond)
{
    struct Case {
        std::vector<float> samples;
        float duration;
        std::vector<std::string> issues;
    };
    // Empty input reports all three issues in this order. Duration is samples / 16,000, so 16,000
    // samples make exactly one second and pass, while 15,999 are too short. A steady 0.009 counts
    // as too quiet, while 0.5 does not.
    const Case cases[] = {
        { {}, 0.0f, { "Audio too short (minimum 1 second)", "No audio data", "Audio too quiet or silent" } },
        { std::vector<float>(16000, 0.5f), 1.0f, {} },
        { std::vector<float>(15999, 0.5f), 15999.0f / 16000.0f, { "Audio too short (minimum 1 second)" } },
        { std::vector<float>(32000, 0.009f), 2.0f, { "Audio too quiet or silent" } },
    };
    for (const auto& c : cases) {
        const auto result = AudioValidation::validateAudio(c.samples);
        EXPECT_EQ(result.durationSeconds, c.duration);
        EXPECT_EQ(result.issues, c.issues);
        EXPECT_EQ(result.isValid, c.issues.empty());
    }
}

TEST(AudioValidation, EmbeddingsNeedFiniteValuesAndANormAboveOneTenth)
{
    // Only the first value is nonzero, so the norm equals that value's magnitude.
    const auto single = [](float value) {
        std::vector<float> embedding(256, 0.0f);
        embedding[0] = value;
        return embedding;
    };
    std::vector<float> withNaN = single(5.0f);
    withNaN[7] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> withInfinity = single(5.0f);
    withInfinity[7] = std::numeric_limits<float>::infinity();
    struct Case {
        const char* label;
        std::vector<float> embedding;
        bool valid;
    };
    // A norm of exactly 0.1 fails and 0.11 passes, so the bar is strictly above 0.1. Any NaN or
    // infinity fails, even alongside a first value of 5.
    const Case cases[] = {
        { "empty", {}, false },
        { "zeros", single(0.0f), false },
        { "norm 0.1", single(0.1f), false },
        { "norm 0.11", single(0.11f), true },
        { "NaN", withNaN, false },
        { "infinity", withInfinity, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioValidation::validateEmbedding(c.embedding), c.valid) << c.label;
    }
}

} // namespace
