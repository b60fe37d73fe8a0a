/*
 * Maps each multilingual G2P language to its model code and two voice prefixes through one table
 * whose rows follow the enum's order, so a language's integer value is also its row index. Code
 * lookup, the model prefix, raw-value parsing and voice parsing all read this table. The two
 * parsers scan it from the top and return the first matching row.
 */
#include "Murmuro/tts-text/MultilingualG2PLanguage.h"

#include "Platform/text/Graphemes.h"

#include <vector>

namespace Murmuro {

namespace {

struct LanguageRow {
    MultilingualG2PLanguage language;
    const char* code;
    const char* femaleVoicePrefix;
    const char* maleVoicePrefix;
};

// Row i must hold enum value i, because languageRowOf indexes by the enum's integer and
// allMultilingualG2PLanguages copies the languages in row order.
constexpr std::array<LanguageRow, 9> languageRows { {
    { MultilingualG2PLanguage::americanEnglish, "eng-us", "af", "am" },
    { MultilingualG2PLanguage::britishEnglish, "eng-uk", "bf", "bm" },
    { MultilingualG2PLanguage::spanish, "spa", "ef", "em" },
    { MultilingualG2PLanguage::french, "fra", "ff", "fm" },
    { MultilingualG2PLanguage::hindi, "hin", "hf", "hm" },
    { MultilingualG2PLanguage::italian, "ita", "if", "im" },
    { MultilingualG2PLanguage::japanese, "jpn", "jf", "jm" },
    { MultilingualG2PLanguage::brazilianPortuguese, "por-bz", "pf", "pm" },
    { MultilingualG2PLanguage::mandarinChinese, "cmn", "zf", "zm" },
} };

const LanguageRow& languageRowOf(MultilingualG2PLanguage language)
{
    // at() throws std::out_of_range for a value outside the nine rows instead of reading past the
    // array.
    return languageRows.at(static_cast<std::size_t>(language));
}

} // namespace

const std::array<MultilingualG2PLanguage, 9>& allMultilingualG2PLanguages()
{
    static const std::array<MultilingualG2PLanguage, 9> all = [] {
        std::array<MultilingualG2PLanguage, 9> languages {};
        for (std::size_t index = 0; index < languageRows.size(); ++index)
            languages[index] = languageRows[index].language;
        return languages;
    }();
    return all;
}

std::string charsiuCode(MultilingualG2PLanguage language)
{
    return languageRowOf(language).code;
}

std::string prefix(MultilingualG2PLanguage language)
{
    return "<" + charsiuCode(language) + ">: ";
}

std::optional<MultilingualG2PLanguage> multilingualG2PLanguageFromRawValue(const std::string& rawValue)
{
    for (const LanguageRow& row : languageRows)
        if (rawValue == row.code)
            return row.language;
    return std::nullopt;
}

std::optional<MultilingualG2PLanguage> fromKokoroVoice(const std::string& voice)
{
    const std::vector<std::string> characters = Platform::text::graphemeClusters(voice);
    if (characters.size() < 2)
        return std::nullopt;
    // Uses grapheme clusters, not bytes: "af_heart" gives "a" and "f", joined into "af", which
    // matches the American English female prefix.
    const std::string voicePrefix = characters[0] + characters[1];
    for (const LanguageRow& row : languageRows)
        if (voicePrefix == row.femaleVoicePrefix || voicePrefix == row.maleVoicePrefix)
            return row.language;
    return std::nullopt;
}

} // namespace Murmuro
