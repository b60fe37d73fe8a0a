/*
 * Checks the messages PocketTTSError builds around its payload and its equality, and that it and
 * TTSError are separate exception types, neither caught as the other.
 */
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Murmuro::PocketTTSError;

TEST(PocketTTSErrorTests, DescribesItselfAroundItsPayload)
{
    EXPECT_STREQ(PocketTTSError::modelNotFound("PocketTTS constants not loaded").what(),
        "Model PocketTTS constants not loaded not found");
    EXPECT_STREQ(PocketTTSError::processingFailed("Missing flowlm_step EOS logit").what(),
        "Processing failed: Missing flowlm_step EOS logit");
    EXPECT_STREQ(PocketTTSError::downloadFailed("no network").what(), "Download failed: no network");
    EXPECT_STREQ(PocketTTSError::corruptedModel("cond_step").what(), "Model cond_step is corrupted");
    // message() gives the bare payload without the surrounding words.
    EXPECT_EQ(PocketTTSError::modelNotFound("x").message(), "x");
    EXPECT_EQ(PocketTTSError::modelNotFound("x"), PocketTTSError::modelNotFound("x"));
    // The same payload under different kinds compares unequal.
    EXPECT_FALSE(PocketTTSError::modelNotFound("x") == PocketTTSError::processingFailed("x"));
}

TEST(PocketTTSErrorTests, IsNotCaughtAsKokorosErrorNorTheOtherWayRound)
{
    // Rethrows a copy and reports whether a TTSError handler takes it; any other std::exception
    // gives false.
    const auto caughtAsTtsError = [](const auto& error) {
        try {
            throw error;
        } catch (const Murmuro::TTSError&) {
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    EXPECT_FALSE(caughtAsTtsError(PocketTTSError::processingFailed("x")));
    EXPECT_TRUE(caughtAsTtsError(Murmuro::TTSError::processingFailed("x")));
    try {
        throw Murmuro::TTSError::modelNotFound("x");
    } catch (const PocketTTSError&) {
        ADD_FAILURE() << "a Kokoro error was caught as a PocketTTS error";
    } catch (const Murmuro::TTSError& error) {
        EXPECT_STREQ(error.what(), "Model x not found");
    }
}

} // namespace
