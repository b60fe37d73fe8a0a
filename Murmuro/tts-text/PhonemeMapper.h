#pragma once

#include "Murmuro/tts-text/PhonemeLexicon.h"

#include <string>
#include <vector>

namespace Murmuro::PhonemeMapper {

// IPA symbols (from the multilingual model or a user's phonetic override) as
// tokens the voice model accepts: allowed symbols pass, known pairs join,
// known IPA folds onto Kokoro symbols, the rest is dropped. Never fails.
std::vector<std::string> mapIPA(const std::vector<std::string>& tokens, const PhonemeSet& allowed);

} // namespace Murmuro::PhonemeMapper
