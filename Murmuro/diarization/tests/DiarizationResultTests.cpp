/*
 * Tests the pipeline timing record, the segment value type and the diarization result's optional
 * fields. The timing tests fix how the two totals are formed, which stage counts as the bottleneck
 * and when percentages exist. They also fix how the record travels through JSON: keys in
 * declaration order on encoding, totals taken from the document on decoding, and a decoding error
 * for a missing key or a value of the wrong type.
 */
#include "Murmuro/diarization/DiarizationResult.h"
#include "Murmuro/diarization/PipelineTimings.h"
#include "Murmuro/diarization/TimedSpeakerSegment.h"
#include "Platform/json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Murmuro::DiarizationResult;
using Murmuro::PipelineTimings;
using Murmuro::TimedSpeakerSegment;
namespace json = Platform::json;

TEST(PipelineTimings, TotalsBottleneckAndPercentagesOfStagesOneToSix)
{
    const PipelineTimings timings(1, 2, 3, 4, 5, 6);
    // Inference sums segmentation, embedding extraction and clustering, 3 + 4 + 5 = 12. Processing
    // sums all six stages, 21, and each stage's percentage is its share of that total.
    EXPECT_EQ(timings.totalInferenceSeconds(), 12);
    EXPECT_EQ(timings.totalProcessingSeconds(), 21);
    EXPECT_EQ(timings.bottleneckStage(), "Post Processing");
    const auto percentages = timings.stagePercentages();
    ASSERT_EQ(percentages.size(), 6u);
    EXPECT_DOUBLE_EQ(percentages.at("Model Compilation"), 1.0 / 21 * 100);
    EXPECT_DOUBLE_EQ(percentages.at("Audio Loading"), 2.0 / 21 * 100);
    EXPECT_DOUBLE_EQ(percentages.at("Segmentation"), 3.0 / 21 * 100);
    EXPECT_DOUBLE_EQ(percentages.at("Embedding Extraction"), 4.0 / 21 * 100);
    EXPECT_DOUBLE_EQ(percentages.at("Speaker Clustering"), 5.0 / 21 * 100);
    EXPECT_DOUBLE_EQ(percentages.at("Post Processing"), 6.0 / 21 * 100);
}

TEST(PipelineTimings, BottleneckTiesGoToTheEarlierStageAndNoTotalGivesNoPercentages)
{
    struct Case {
        PipelineTimings timings;
        const char* bottleneck;
        bool hasPercentages;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The second row ties segmentation and clustering at 7, and the earlier stage wins. Totals of
    // 0, -3 and NaN all give an empty percentage map. In the negative row, audio loading's 0 is
    // the first value above the leading -1, so it becomes the bottleneck.
    const Case cases[] = {
        { PipelineTimings(0, 0, 0, 0, 0, 0), "Model Compilation", false },
        { PipelineTimings(1, 0, 7, 2, 7, 3), "Segmentation", true },
        { PipelineTimings(0, 0, 0, 0, 0, 2), "Post Processing", true },
        { PipelineTimings(-1, 0, 0, 0, 0, -2), "Audio Loading", false },
        // Nothing is greater than a first value that is not a number.
        { PipelineTimings(nan, 0, 0, 0, 0, 1), "Model Compilation", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.timings.bottleneckStage(), c.bottleneck);
        EXPECT_EQ(!c.timings.stagePercentages().empty(), c.hasPercentages) << c.bottleneck;
    }
}

TEST(PipelineTimings, TheCodedFormRoundTripsInDeclarationOrder)
{
    // Every value and both totals, 3.6875 and 7.4375, are exact binary fractions, so the text
    // matches digit for digit and the decoded record compares equal.
    const PipelineTimings timings(0.5, 0.25, 1.125, 2.5, 0.0625, 3);
    const std::string text = json::writeInOrder(timings.encode());
    EXPECT_EQ(text,
        R"({"modelCompilationSeconds":0.5,"audioLoadingSeconds":0.25,"segmentationSeconds":1.125,)"
        R"("embeddingExtractionSeconds":2.5,"speakerClusteringSeconds":0.0625,"postProcessingSeconds":3,)"
        R"("totalInferenceSeconds":3.6875,"totalProcessingSeconds":7.4375})");
    EXPECT_EQ(PipelineTimings::decode(json::parse(text)), timings);
}

TEST(PipelineTimings, DecodedTotalsAreKeptAsWrittenAndDriveThePercentages)
{
    json::Json document = json::parse(json::writeInOrder(PipelineTimings(1, 2, 3, 4, 5, 6).encode()));
    // The stage values still sum to 21, so the 6 / 42 share below shows that percentages divide by
    // the decoded total, not a recomputed one.
    document["totalInferenceSeconds"] = 100;
    document["totalProcessingSeconds"] = 42;
    const PipelineTimings decoded = PipelineTimings::decode(document);
    EXPECT_EQ(decoded.totalInferenceSeconds(), 100);
    EXPECT_EQ(decoded.totalProcessingSeconds(), 42);
    EXPECT_DOUBLE_EQ(decoded.stagePercentages().at("Post Processing"), 6.0 / 42 * 100);
}

TEST(PipelineTimings, AMissingKeyOrANonNumberFailsDecoding)
{
    const json::Json complete = json::parse(json::writeInOrder(PipelineTimings(1, 2, 3, 4, 5, 6).encode()));
    json::Json missing = complete;
    missing.erase("totalInferenceSeconds");
    EXPECT_THROW(PipelineTimings::decode(missing), json::DecodingError);
    json::Json text = complete;
    // The numeric string "3" is not accepted where a number is expected.
    text["segmentationSeconds"] = "3";
    EXPECT_THROW(PipelineTimings::decode(text), json::DecodingError);
}

TEST(TimedSpeakerSegment, EverySegmentHasItsOwnIdAndAnUnclampedDuration)
{
    // The end comes before the start and the quality is above 1, so the checks show that neither
    // value is reordered or clamped.
    const TimedSpeakerSegment first("1", { 0.5f, 0.5f }, 5.0f, 4.5f, 1.5f);
    const TimedSpeakerSegment second("1", { 0.5f, 0.5f }, 5.0f, 4.5f, 1.5f);
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(first.durationSeconds(), -0.5f);
    EXPECT_EQ(first.durationSeconds(), second.durationSeconds());
    EXPECT_EQ(first.qualityScore(), 1.5f);
}

TEST(DiarizationResult, AbsentDatabaseAndTimingsStayAbsent)
{
    const DiarizationResult result { {}, std::nullopt, std::nullopt };
    EXPECT_FALSE(result.speakerDatabase.has_value());
    EXPECT_FALSE(result.timings.has_value());
}

} // namespace
