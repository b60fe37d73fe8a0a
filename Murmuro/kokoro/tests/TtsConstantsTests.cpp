#include "Murmuro/kokoro/TtsConstants.h"

#include <gtest/gtest.h>

namespace {

TEST(TtsConstantsTests, AvailableVoicesHoldTheFiftyFourIdsWithTheRecommendedVoiceAtIndexThree)
{
    const auto& voices = Murmuro::TtsConstants::availableVoices();
    ASSERT_EQ(voices.size(), 54u);
    EXPECT_EQ(voices[3], Murmuro::TtsConstants::recommendedVoice);
    EXPECT_EQ(voices.front(), "af_alloy");
    EXPECT_EQ(voices.back(), "zm_yunyang");
}

} // namespace
