/*
 * Checks the plain ASR value types without any model. Covered are the encoder frame count, the
 * default configuration, the real-time factor with zero processing time, and ASRResult's JSON
 * encoding, decoding and failures. Also covered are withRescoring, the performance summary text
 * and its JSON, and the fixed ASRError messages.
 */
#include "Murmuro/asr/ASRConfig.h"
#include "Murmuro/asr/ASRConstants.h"
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/ASRResult.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Murmuro;
namespace json = Platform::json;

TEST(ASRConstants, EncoderFramesRoundUp)
{
    // Frames are samples divided by 1280 and rounded up: 1281 gives 2, and 16000 (12.5) gives 13.
    const std::pair<int, int> cases[]
        = { { 0, 0 }, { 1, 1 }, { 1280, 1 }, { 1281, 2 }, { 16000, 13 }, { 240000, 188 } };
    for (const auto& [samples, frames] : cases) {
        EXPECT_EQ(ASRConstants::calculateEncoderFrames(samples), frames) << samples;
    }
}

TEST(ASRConfig, DefaultsMatchTheDecoderSettings)
{
    const ASRConfig config = ASRConfig::defaultConfig();
    EXPECT_EQ(config.sampleRate, 16000);
    EXPECT_TRUE(config.streamingEnabled);
    EXPECT_EQ(config.streamingThreshold, 480000);
    EXPECT_EQ(config.tdtConfig.blankId, 8192);
    EXPECT_EQ(config.tdtConfig.durationBins, (std::vector<int> { 0, 1, 2, 3, 4 }));
}

TEST(ASRResult, ZeroProcessingTimeGivesInfiniteRtfx)
{
    ASRResult result;
    result.duration = 2;
    EXPECT_TRUE(std::isinf(result.rtfx()));
}

TEST(ASRResult, MinimalResultEncodesOnlyTheRequiredKeys)
{
    // With all optional members empty, only the four required keys are written, and decoding the
    // text returns an equal result.
    const ASRResult result { "hello world", 0.9f, 1.5, 0.25, {}, {}, {}, {} };
    const json::Json encoded = result.toJson();
    EXPECT_EQ(json::write(encoded), R"({"confidence":0.9,"duration":1.5,"processingTime":0.25,"text":"hello world"})");
    EXPECT_EQ(ASRResult::fromJson(json::parse(json::write(encoded))), result);
}

TEST(ASRResult, FullResultRoundTripsThroughJson)
{
    // The applied-terms list is present but empty, so the round trip must keep an empty list apart
    // from an absent one.
    ASRResult result { "a b", 0.5f, 3.0, 0.1,
        std::vector<TokenTiming> { { " a", 5, 0.0, 0.08, 0.75f }, { " b", 6, 0.08, 0.16, 1.0f } },
        ASRPerformanceMetrics { 0.1, 0.2, 0.3, 0.6, 5.0f, 100.5f, 12.5f }, std::vector<std::string> { "Corvale" },
        std::vector<std::string> {} };
    const ASRResult decoded = ASRResult::fromJson(json::parse(json::write(result.toJson())));
    EXPECT_EQ(decoded, result);
}

TEST(ASRResult, DecodingFailsOnMissingOrMistypedFields)
{
    // The three cases are a missing text, a string confidence, and a token timing with only its
    // token.
    const char* invalid[] = {
        R"({"confidence":0.9,"duration":1.5,"processingTime":0.25})",
        R"({"text":"x","confidence":"high","duration":1.5,"processingTime":0.25})",
        R"({"text":"x","confidence":0.9,"duration":1.5,"processingTime":0.25,"tokenTimings":[{"token":"x"}]})",
    };
    for (const char* text : invalid) {
        EXPECT_THROW(ASRResult::fromJson(json::parse(text)), json::DecodingError) << text;
    }
    // Unknown keys are ignored while decoding.
    EXPECT_NO_THROW(
        ASRResult::fromJson(json::parse(R"({"text":"x","confidence":1,"duration":1,"processingTime":1,"extra":1})")));
}

TEST(ASRResult, WithRescoringReplacesTextAndTermsOnly)
{
    const ASRResult result { "old", 0.7f, 2.0, 0.5, std::vector<TokenTiming> { { " old", 1, 0, 0.08, 0.7f } }, {},
        std::vector<std::string> { "x" }, std::vector<std::string> { "y" } };
    // Absent term lists replace the old ones, while confidence and timings carry over unchanged.
    const ASRResult rescored = result.withRescoring("new", std::nullopt, std::nullopt);
    EXPECT_EQ(rescored.text, "new");
    EXPECT_FALSE(rescored.ctcDetectedTerms.has_value());
    EXPECT_FALSE(rescored.ctcAppliedTerms.has_value());
    EXPECT_EQ(rescored.confidence, result.confidence);
    EXPECT_EQ(rescored.tokenTimings, result.tokenTimings);
}

TEST(ASRPerformanceMetrics, SummaryAndOptionalGpuUtilization)
{
    ASRPerformanceMetrics metrics { 0.0125, 1.5, 0.25, 2.0, 7.5f, 512.25f, 12.34f };
    // Seconds are printed to three places and the other figures to one.
    EXPECT_EQ(metrics.summary(),
        "Performance Metrics:\n- Preprocessor: 0.013s\n- Encoder: 1.500s\n- Decoder: 0.250s\n- Total: 2.000s\n"
        "- RTFx: 7.5x real-time\n- Peak Memory: 512.2 MB\n- GPU Utilization: 12.3%");
    metrics.gpuUtilization.reset();
    EXPECT_TRUE(metrics.summary().ends_with("- GPU Utilization: N/A"));

    const json::Json encoded = metrics.toJson();
    // Without GPU utilisation the encoding has six keys, and rtfx is among the required ones.
    EXPECT_EQ(encoded.size(), 6u);
    EXPECT_EQ(ASRPerformanceMetrics::fromJson(encoded), metrics);

    json::Json withoutRtfx = encoded;
    withoutRtfx.erase("rtfx");
    EXPECT_THROW(ASRPerformanceMetrics::fromJson(withoutRtfx), json::DecodingError);
}

TEST(ASRError, DescriptionsAreTheFixedTexts)
{
    const std::pair<ASRError, std::string> cases[] = {
        { ASRError::processingFailed("Invalid encoder output"), "ASR processing failed: Invalid encoder output" },
        { ASRError::unsupportedPlatform("Needs a newer system"), "Needs a newer system" },
        { ASRError::streamingConversionFailed("boom"), "Streaming audio conversion failed: boom" },
        { ASRError::fileAccessFailed("/tmp/a b.wav", "No such file"),
            "Failed to access audio file at /tmp/a b.wav: No such file" },
        { ASRError::notInitialized(), "AsrManager not initialized. Call initialize() first." },
        { ASRError::invalidAudioData(), "Invalid audio data provided. Must be at least 1 second of 16kHz audio." },
        { ASRError::modelLoadFailed(), "Failed to load Parakeet models." },
        { ASRError::modelCompilationFailed(), "Model compilation failed after recovery attempts." },
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(std::string(error.what()), text);
    }
}
