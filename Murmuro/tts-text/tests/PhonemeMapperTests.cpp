/*
 * Tests PhonemeMapper::mapIPA, which rewrites IPA tokens using only the symbols an allowed set
 * permits. An allowed token passes unchanged. Otherwise a token and its follower may form a pair
 * whose value is allowed. Otherwise a token may fold onto an allowed replacement, and anything
 * else is dropped.
 */
#include "Murmuro/tts-text/PhonemeMapper.h"

#include <gtest/gtest.h>

namespace Murmuro::PhonemeMapperTests {

using Tokens = std::vector<std::string>;

TEST(PhonemeMapper, MapsIpaOntoAllowedKokoroSymbols)
{
    // A pair is only formed when its first token is not allowed by itself. When the pair's value
    // is not allowed, each token is mapped alone. Repeated tokens are each mapped, never merged.
    const struct {
        const char* what;
        Tokens input;
        PhonemeSet allowed;
        Tokens expected;
    } cases[] = {
        { "empty input", {}, { "a" }, {} },
        { "tie-bar affricate joins through the pair rule", { "t\u0361", "\u0283" }, { "\u02A7" }, { "\u02A7" } },
        { "allowed first symbol is never joined", { "t", "\u0283" }, { "t", "\u0283", "\u02A7" }, { "t", "\u0283" } },
        { "allowed symbol passes unchanged", { "\u0279" }, { "\u0279", "r" }, { "\u0279" } },
        { "folds when the symbol is not allowed", { "\u0279" }, { "r" }, { "r" } },
        { "dropped when neither is allowed", { "\u0279" }, { "t" }, {} },
        { "open o folds onto script a", { "\u0252" }, { "\u0251" }, { "\u0251" } },
        { "unknown symbol is dropped", { "x" }, { "a" }, {} },
        { "unknown last token has no pair to form", { "a", "x" }, { "a" }, { "a" } },
        { "empty allowed set drops everything", { "t\u0361", "\u0283", "a" }, {}, {} },
        { "allowed pair is kept whole", { "a", "\u026A" }, { "a\u026A" }, { "a\u026A" } },
        { "diphthong pair folds", { "e", "\u026A", "t" }, { "e", "t" }, { "e", "t" } },
        { "diphthong with allowed first symbol stays apart", { "o", "\u028A" }, { "o", "\u028A" }, { "o", "\u028A" } },
        { "pair value not allowed falls back to the single symbol", { "\u0279", "\u0254" }, { "r", "\u0254" },
            { "r", "\u0254" } },
        { "stress mark the model lacks is dropped", { "\u02C8", "o", "l", "a" }, { "o", "l", "a" }, { "o", "l", "a" } },
        { "flap folds to t", { "\u027E" }, { "t" }, { "t" } },
        { "dark l folds to l", { "\u026B" }, { "l" }, { "l" } },
        { "voiced affricate without tie folds", { "d", "\u0292" }, { "\u02A4" }, { "\u02A4" } },
        { "repetitions are kept", { "\u0279", "\u0279" }, { "r" }, { "r", "r" } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhonemeMapper::mapIPA(c.input, c.allowed), c.expected) << c.what;
    }
}

} // namespace Murmuro::PhonemeMapperTests
