#pragma once

#include "Murmuro/tts-text/MultilingualG2PLanguage.h"
#include "Murmuro/tts-text/PhonemeLexicon.h"
#include "Murmuro/tts-text/TtsPhoneticOverride.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Murmuro::KokoroChunker {

// The tokens of `tokens` that the voice model accepts, in order, repetitions
// kept.
std::vector<std::string> filtered(const std::vector<std::string>& tokens, const PhonemeSet& allowed);

// One word's allowed tokens from the lexicons, suffix stemming, the
// grapheme-to-phoneme models, its spelled-out number or its letter name.
// Records `normalized` in `missing` when nothing usable is found. Blocks on
// the shared model instances and throws what they throw.
std::optional<std::vector<std::string>> resolvePhonemes(const std::string& word, const std::string& normalized,
    const PhonemeLexicon& lexicon, const PhonemeLexicon& caseSensitiveLexicon, const PhonemeSet& allowed,
    std::set<std::string>& missing, std::optional<MultilingualG2PLanguage> multilingualLanguage);

// The usable tokens of a phonetic override, as Kokoro symbols or mapped from
// IPA; empty when none are usable.
std::vector<std::string> resolveOverride(const TtsPhoneticOverride& override, const PhonemeSet& allowed);

} // namespace Murmuro::KokoroChunker
