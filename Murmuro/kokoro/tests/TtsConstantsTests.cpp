/*
 * Checks the built-in voice list and the voice-id validator. All 54 listed voices must pass the
 * validator. Ids with path separators, dots, spaces, upper case, escapes or query characters must
 * fail.
 */
#include "Murmuro/kokoro/KokoroVoiceIdentifier.h"
#include "Murmuro/kokoro/TtsConstants.h"

#include <gtest/gtest.h>

namespace {

using Murmuro::KokoroVoiceIdentifier;
using Murmuro::TtsConstants;

TEST(TtsConstantsTests, AvailableVoicesHoldTheFiftyFourIdsWithTheRecommendedVoiceAtIndexThree)
{
    const auto& voices = TtsConstants::availableVoices();
    ASSERT_EQ(voices.size(), 54u);
    // `recommendedVoice` must sit at index 3, so reordering the list breaks this check.
    EXPECT_EQ(voices[3], TtsConstants::recommendedVoice);
    EXPECT_EQ(voices.front(), "af_alloy");
    EXPECT_EQ(voices[31], "ff_siwis");
    EXPECT_EQ(voices.back(), "zm_yunyang");
}

TEST(TtsConstantsTests, EveryAvailableVoiceIsAValidVoiceIdentifier)
{
    for (const std::string& voice : TtsConstants::availableVoices()) {
        EXPECT_TRUE(KokoroVoiceIdentifier::isValid(voice)) << voice;
    }
}

TEST(TtsConstantsTests, VoiceIdentifiersThatCouldLeaveTheVoicesFolderOrUrlAreRejected)
{
    // Each id here either breaks the lowercase-prefix, underscore, name form or could move a path
    // or URL outside the voices folder.
    for (const std::string voice :
        { "", "af_", "a_heart", "af-heart", "AF_heart", "af_Heart", "../x", "af_../x", "af_heart/../../etc",
            "af_heart.json", "af_he art", "af_heart\n", "%2e%2e_x", "af_heart?x=1", "\xC3\xA9\xC3\xA9_x" }) {
        EXPECT_FALSE(KokoroVoiceIdentifier::isValid(voice)) << voice;
    }
    // Any two-letter lowercase prefix is accepted, not only the ones in the list, and the name may
    // contain underscores and digits.
    EXPECT_TRUE(KokoroVoiceIdentifier::isValid("xx_custom_voice2"));
}

} // namespace
