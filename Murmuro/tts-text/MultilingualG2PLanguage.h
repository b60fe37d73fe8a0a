#pragma once

#include <array>
#include <optional>
#include <string>

namespace Murmuro {

// The languages the byte-level multilingual grapheme-to-phoneme model reads,
// in the order callers iterate them.
enum class MultilingualG2PLanguage {
    americanEnglish,
    britishEnglish,
    spanish,
    french,
    hindi,
    italian,
    japanese,
    brazilianPortuguese,
    mandarinChinese,
};

// Every language, in declaration order.
const std::array<MultilingualG2PLanguage, 9>& allMultilingualG2PLanguages();

// The model's language code, also the raw value ("spa", "eng-us", ...).
std::string charsiuCode(MultilingualG2PLanguage language);

// The text put before the word in the model input: "<" + code + ">: ".
std::string prefix(MultilingualG2PLanguage language);

// Exactly the nine language codes; anything else gives no language.
std::optional<MultilingualG2PLanguage> multilingualG2PLanguageFromRawValue(const std::string& rawValue);

// The language of a Kokoro voice identifier, read case-sensitively from its
// first two characters ("af_heart" is American English). None for a shorter
// or unknown identifier.
std::optional<MultilingualG2PLanguage> fromKokoroVoice(const std::string& voice);

} // namespace Murmuro
