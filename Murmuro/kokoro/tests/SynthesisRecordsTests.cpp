/*
 * Checks small synthesis records. `Diagnostics::updating` returns a copy in which only the two
 * audio byte counts change. `TokenCapacities` maps each model variant to its token limit. Each
 * `TTSError` factory builds its message around its payload.
 */
#include "Murmuro/kokoro/Diagnostics.h"
#include "Murmuro/kokoro/TokenCapacities.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gtest/gtest.h>

namespace {

using Murmuro::ModelNames;

TEST(SynthesisRecordsTests, UpdatingDiagnosticsReplacesOnlyTheTwoAudioFigures)
{
    const Murmuro::KokoroSynthesizer::Diagnostics original {
        .variantFootprints = { { ModelNames::TTS::Variant::fifteenSecond, 1234 } },
        .lexiconEntryCount = 10,
        .lexiconEstimatedBytes = 200,
        .audioSampleBytes = 4,
        .outputWavBytes = 46,
    };
    // The arguments land in `audioSampleBytes` (400) and `outputWavBytes` (244) in that order;
    // every other field is carried over.
    const auto updated = original.updating(400, 244);
    EXPECT_EQ(updated.variantFootprints, original.variantFootprints);
    EXPECT_EQ(updated.lexiconEntryCount, 10);
    EXPECT_EQ(updated.lexiconEstimatedBytes, 200);
    EXPECT_EQ(updated.audioSampleBytes, 400);
    EXPECT_EQ(updated.outputWavBytes, 244);
    // `updating` is `const` and returns a new value, so the original keeps its 4.
    EXPECT_EQ(original.audioSampleBytes, 4);
}

TEST(SynthesisRecordsTests, TokenCapacityOfAVariant)
{
    // `short_` serves the five-second variant and `long_` the fifteen-second one.
    const Murmuro::TokenCapacities capacities { .short_ = 124, .long_ = 249 };
    EXPECT_EQ(capacities.capacity(ModelNames::TTS::Variant::fifteenSecond), 249);
    EXPECT_EQ(capacities.capacity(ModelNames::TTS::Variant::fiveSecond), 124);
}

} // namespace

namespace {

TEST(SynthesisRecordsTests, SynthesisErrorsDescribeThemselvesAroundTheirPayload)
{
    // `modelNotFound` puts the payload between "Model" and "not found", while the other kinds use
    // a "<Kind>: " prefix.
    EXPECT_STREQ(
        Murmuro::TTSError::modelNotFound("kokoro_21_5s.mlmodelc").what(), "Model kokoro_21_5s.mlmodelc not found");
    EXPECT_STREQ(Murmuro::TTSError::corruptedModel("kokoro_21_15s.mlmodelc").what(),
        "Model kokoro_21_15s.mlmodelc is corrupted");
    EXPECT_STREQ(
        Murmuro::TTSError::processingFailed("Input text is empty").what(), "Processing failed: Input text is empty");
    EXPECT_STREQ(Murmuro::TTSError::downloadFailed("no network").what(), "Download failed: no network");
}

} // namespace
