/*
 * Checks TokenTextConversion against a small vocabulary whose pieces use U+2581 as a word mark.
 * One group pairs given timings with ids by their position and checks the joined text. The other
 * builds timings from frame indices, optional durations and neighbouring tokens, and in those
 * cases one frame lasts 0.08 s.
 */
#include "Murmuro/asr/TokenTextConversion.h"

#include <gtest/gtest.h>

using Murmuro::TokenTextConversion;
using Murmuro::TokenTiming;

namespace {

// These are edge-case pieces: id 3 is empty, id 5 is two word marks only, id 6 starts with a tab
// and id 7 is a bare line break. Ids not listed here, such as 99 and 42, are unknown.
const TokenTextConversion::Vocabulary kVocabulary {
    { 1, "\u2581Hello" },
    { 2, "\u2581world" },
    { 3, "" },
    { 4, "ing" },
    { 5, "\u2581\u2581" },
    { 6, "\t\u2581tab" },
    { 7, "\n" },
};

// Builds a timing whose text and id are placeholders; the expectations show the conversion
// replacing them with the vocabulary piece and id.
TokenTiming timing(double start, double end, float confidence)
{
    return { "ignored", 999, start, end, confidence };
}

TEST(TokenTextConversion, TextJoinsPiecesWithWordMarksAsSpaces)
{
    struct Case {
        std::vector<int> ids;
        const char* text;
    };
    // Case { 5 } turns both word marks into spaces and trims them away, which leaves empty text.
    const Case cases[] = {
        { {}, "" }, { { 1, 2 }, "Hello world" }, { { 1, 4, 2 }, "Helloing world" },
        { { 1, 99, 3, 2 }, "Hello world" }, // unknown and empty pieces are skipped
        { { 5 }, "" }, { { 6, 1 }, "tab Hello" }, // tabs trimmed like spaces
        { { 1, 7 }, "Hello\n" }, // a line break is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TokenTextConversion::convertTokensWithExistingTimings(kVocabulary, c.ids, {}).text, c.text);
    }
}

TEST(TokenTextConversion, ExistingTimingsPairByPositionInTheIdList)
{
    const std::vector<TokenTiming> timings { timing(0, 0.1, 0.9f), timing(0.1, 0.2, 0.8f), timing(0.2, 0.3, 0.7f) };
    // There are three timings for four ids and timing i goes with id i. Id 99 is dropped together
    // with the second timing, and id 4, at index 3, adds text but no timing.
    const auto result = TokenTextConversion::convertTokensWithExistingTimings(kVocabulary, { 1, 99, 2, 4 }, timings);

    const std::vector<TokenTiming> expected {
        { " Hello", 1, 0, 0.1, 0.9f },
        { " world", 2, 0.2, 0.3, 0.7f }, // the unknown id took its timing with it; id 4 has none
    };
    EXPECT_EQ(result.text, "Hello worlding");
    EXPECT_EQ(result.timings, expected);
}

TEST(TokenTextConversion, FewerTimingsThanIdsTimeOnlyTheFirst)
{
    const auto result
        = TokenTextConversion::convertTokensWithExistingTimings(kVocabulary, { 1, 2, 4 }, { timing(1, 2, 0.5f) });
    // Only id 1 has a timing; ids 2 and 4 add text alone.
    ASSERT_EQ(result.timings.size(), 1u);
    EXPECT_EQ(result.timings[0].tokenId, 1);
}

TEST(TokenTextConversion, TokenTimingsFromFramesDurationsAndNeighbours)
{
    struct Case {
        const char* name;
        std::vector<int> ids;
        std::vector<int> frames;
        std::vector<float> confidences;
        std::vector<int> durations;
        std::vector<TokenTiming> expected;
    };
    // Frame f starts at f × 0.08 s, so frames 10 and 12 give 0.8 and 0.96. Without a duration a
    // token ends where the next one begins, and the last token ends one frame later, at 1.04. A
    // duration of 5 frames spans 0.8 to 1.2. Fewer durations than ids shorten the list, and fewer
    // timestamps than ids empty it.
    const Case cases[] = {
        { "no tokens", {}, {}, {}, {}, {} },
        { "one timestamp short", { 1, 2, 4 }, { 1, 2 }, { 1, 1, 1 }, {}, {} },
        { "durations cut the list short", { 1, 2, 4 }, { 1, 2, 3 }, { 1, 1, 1 }, { 1, 1 },
            { { " Hello", 1, 0.08, 0.16, 1 }, { " world", 2, 0.16, 0.24, 1 } } },
        { "without durations a token reaches the next", { 1, 2 }, { 10, 12 }, { 0.9f, 0.8f }, {},
            { { " Hello", 1, 0.8, 0.96, 0.9f }, { " world", 2, 0.96, 1.04, 0.8f } } },
        { "a zero duration falls back to the neighbour rules", { 1, 2 }, { 10, 12 }, { 0.9f, 0.8f }, { 2, 0 },
            { { " Hello", 1, 0.8, 0.96, 0.9f }, { " world", 2, 0.96, 1.04, 0.8f } } },
        { "a long duration spans its frames", { 1 }, { 10 }, { 1 }, { 5 }, { { " Hello", 1, 0.8, 1.2, 1 } } },
        { "tokens on one frame", { 1, 2 }, { 10, 10 }, { 1, 1 }, {},
            { { " Hello", 1, 0.8, 0.88, 1 }, { " world", 2, 0.8, 0.88, 1 } } },
        { "out of order frames are sorted with their ids", { 2, 4, 1 }, { 12, 20, 10 }, { 0.2f, 0.4f, 0.1f }, {},
            { { " Hello", 1, 0.8, 0.96, 0.1f }, { " world", 2, 0.96, 1.6, 0.2f }, { "ing", 4, 1.6, 1.68, 0.4f } } },
        { "an unknown id is named by its number", { 42 }, { 0 }, { 1 }, {}, { { "token_42", 42, 0, 0.08, 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto timings
            = TokenTextConversion::createTokenTimings(kVocabulary, c.ids, c.frames, c.confidences, c.durations);
        ASSERT_EQ(timings.size(), c.expected.size());
        for (std::size_t i = 0; i < timings.size(); ++i) {
            EXPECT_EQ(timings[i].token, c.expected[i].token) << i;
            EXPECT_EQ(timings[i].tokenId, c.expected[i].tokenId) << i;
            // Products with 0.08 are not exact in binary, so exact equality would fail.
            EXPECT_DOUBLE_EQ(timings[i].startTime, c.expected[i].startTime) << i;
            EXPECT_DOUBLE_EQ(timings[i].endTime, c.expected[i].endTime) << i;
            EXPECT_EQ(timings[i].confidence, c.expected[i].confidence) << i;
        }
    }
}

} // namespace
