/*
 * Tests the nine multilingual G2P languages against their short codes, the model prefixes built
 * from those codes, and the voice identifiers that select them. The first test walks one table
 * against allMultilingualG2PLanguages, so the enum order, code, prefix and round-trip parsing are
 * checked together for each entry. The second test shows that parsing a raw value only accepts an
 * exact code. The third shows that a voice name is matched on its first two characters alone.
 */
#include "Murmuro/tts-text/MultilingualG2PLanguage.h"

#include <gtest/gtest.h>

namespace Murmuro::MultilingualG2PLanguageTests {

using Language = MultilingualG2PLanguage;

TEST(MultilingualG2PLanguage, CodesAndPrefixesFollowTheTableInOrder)
{
    // The table is compared with allMultilingualG2PLanguages by position, so its order has to
    // follow the enum's table as well as its codes.
    const std::array<std::pair<Language, std::string>, 9> expected { {
        { Language::americanEnglish, "eng-us" },
        { Language::britishEnglish, "eng-uk" },
        { Language::spanish, "spa" },
        { Language::french, "fra" },
        { Language::hindi, "hin" },
        { Language::italian, "ita" },
        { Language::japanese, "jpn" },
        { Language::brazilianPortuguese, "por-bz" },
        { Language::mandarinChinese, "cmn" },
    } };
    const auto& all = allMultilingualG2PLanguages();
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const auto& [language, code] = expected[index];
        EXPECT_EQ(all[index], language) << code;
        EXPECT_EQ(charsiuCode(language), code);
        // The prefix wraps the code in angle brackets and adds a colon and a space, so "spa" gives
        // "<spa>: ".
        EXPECT_EQ(prefix(language), "<" + code + ">: ");
        EXPECT_EQ(multilingualG2PLanguageFromRawValue(code), language);
    }
    EXPECT_EQ(prefix(Language::spanish), "<spa>: ");
}

TEST(MultilingualG2PLanguage, RawValuesOtherThanTheNineCodesGiveNoLanguage)
{
    // Each value differs from a real code only by case, a trailing space, a missing region suffix
    // or the prefix brackets, which shows that matching is exact and case-sensitive.
    for (const std::string raw : { "", "SPA", "eng", "eng-US", "spa ", "<spa>" }) {
        EXPECT_EQ(multilingualG2PLanguageFromRawValue(raw), std::nullopt) << raw;
    }
}

TEST(MultilingualG2PLanguage, VoiceIdentifiersMapByTheirFirstTwoCharacters)
{
    // Each first letter maps to one language whether the second character is "f" or "m", and "fm"
    // shows that nothing after two characters is needed. Short names, unknown or uppercase
    // letters, and a non-ASCII first or second character give nullopt.
    const struct {
        std::string voice;
        std::optional<Language> expected;
    } cases[] = {
        { "af_heart", Language::americanEnglish },
        { "am_adam", Language::americanEnglish },
        { "bf_emma", Language::britishEnglish },
        { "bm_george", Language::britishEnglish },
        { "ef_dora", Language::spanish },
        { "em_alex", Language::spanish },
        { "ff_siwis", Language::french },
        { "fm", Language::french },
        { "hf_alpha", Language::hindi },
        { "hm_omega", Language::hindi },
        { "if_sara", Language::italian },
        { "im_nicola", Language::italian },
        { "jf_alpha", Language::japanese },
        { "jm_kumo", Language::japanese },
        { "pf_dora", Language::brazilianPortuguese },
        { "pm_alex", Language::brazilianPortuguese },
        { "zf_xiaobei", Language::mandarinChinese },
        { "zm_yunjian", Language::mandarinChinese },
        { "", std::nullopt },
        { "z", std::nullopt },
        { "kf_x", std::nullopt },
        { "AF_x", std::nullopt },
        { "a", std::nullopt },
        { "\u00e9f_x", std::nullopt },
        // The second character is "f" with an accent, not "f".
        { "af\u0301_x", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromKokoroVoice(c.voice), c.expected) << c.voice;
    }
}

} // namespace Murmuro::MultilingualG2PLanguageTests
