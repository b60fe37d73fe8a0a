#pragma once

#include "Murmuro/tts-text/MultilingualG2PLanguage.h"
#include "Murmuro/tts-text/PhonemeLexicon.h"
#include "Murmuro/tts-text/TtsPhoneticOverride.h"
#include "Murmuro/tts-text/WordPhonemeModels.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Murmuro::KokoroChunker {

// The tokens of `tokens` that the voice model accepts, in order, repetitions
// kept.
std::vector<std::string> filtered(const std::vector<std::string>& tokens, const PhonemeSet& allowed);

// One word's allowed tokens, from the first source that has any: the
// case-sensitive lexicon (word as written, then `normalized`), the main
// lexicon, -s/-ed/-ing stemming, the English or the multilingual
// grapheme-to-phoneme model, the spelled-out number, the letter name. A
// lexicon or stem entry with no allowed token ends the search. Records
// `normalized` in `missing` when nothing usable is found. Asks
// WordPhonemeModels::shared(), blocking on the models, and throws what they
// throw.
std::optional<std::vector<std::string>> resolvePhonemes(const std::string& word, const std::string& normalized,
    const PhonemeLexicon& lexicon, const PhonemeLexicon& caseSensitiveLexicon, const PhonemeSet& allowed,
    std::set<std::string>& missing, std::optional<MultilingualG2PLanguage> multilingualLanguage);

// The same with the given models instead of the shared ones.
std::optional<std::vector<std::string>> resolvePhonemes(const std::string& word, const std::string& normalized,
    const PhonemeLexicon& lexicon, const PhonemeLexicon& caseSensitiveLexicon, const PhonemeSet& allowed,
    std::set<std::string>& missing, std::optional<MultilingualG2PLanguage> multilingualLanguage,
    const WordPhonemeModels& models);

// The usable tokens of a phonetic override: its whitespace-cut tokens as
// Kokoro symbols, else mapped from IPA, else its scalars mapped from IPA;
// empty when none are usable.
std::vector<std::string> resolveOverride(const TtsPhoneticOverride& override, const PhonemeSet& allowed);

// ---- The steps of resolvePhonemes, exposed for their tests ----

// The entry for `key`, or for its canonically composed form; null when there
// is none. The result lives as long as the lexicon is unchanged.
const std::vector<std::string>* lexiconEntry(const PhonemeLexicon& lexicon, const std::string& key);

// Inflected pronunciations from the stem's lexicon entry, for a normalised
// word; none when the word has no such stem or the stem no allowed token.
std::optional<std::vector<std::string>> stemS(
    const std::string& word, const PhonemeLexicon& lexicon, const PhonemeSet& allowed);
std::optional<std::vector<std::string>> stemEd(
    const std::string& word, const PhonemeLexicon& lexicon, const PhonemeSet& allowed);
std::optional<std::vector<std::string>> stemIng(
    const std::string& word, const PhonemeLexicon& lexicon, const PhonemeSet& allowed);

// The stem's tokens with the suffix as its last sound calls for; an empty
// stem, or one whose last token is empty, comes back unchanged.
std::vector<std::string> appendSSuffix(const std::vector<std::string>& tokens);
std::vector<std::string> appendEdSuffix(const std::vector<std::string>& tokens);
std::vector<std::string> appendIngSuffix(const std::vector<std::string>& tokens);

// The English number words of an all-digit word ("42": forty, two), or none.
std::optional<std::vector<std::string>> spelledOutTokens(const std::string& word);

// The letter-name tokens of "a" to "z"; none for anything else.
std::optional<std::vector<std::string>> letterPronunciation(const std::string& word);

} // namespace Murmuro::KokoroChunker
