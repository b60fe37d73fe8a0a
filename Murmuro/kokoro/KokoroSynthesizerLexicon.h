#pragma once

#include "Murmuro/tts-text/PhonemeLexicon.h"
#include "Platform/CancellationToken.h"

#include <string>

// The synthesizer's lexicon and input checks.
namespace Murmuro::KokoroSynthesizer {

// Loads the vocabulary and the lexicon cache unless they are loaded. Errors:
// the cache root's, the vocabulary's and LexiconCache::ensureLoaded's.
void loadSimplePhonemeDictionary(const Platform::CancellationToken& cancellation = {});

// The text trimmed, without bracket characters, with every run of white
// space made one space. Throws TTSError::processingFailed when nothing is
// left ("Input text is empty", or "... after stripping parentheses").
std::string sanitizeInput(const std::string& text);

// The text without "(", ")", "[", "]", "{", "}".
std::string removeDelimiterCharacters(const std::string& text);

// Checks that the words the lexicon lacks (each part of a hyphenated word
// counting as a word) can be predicted: loads the English
// grapheme-to-phoneme model when some word is missing and throws
// TTSError::processingFailed when it cannot (outside "CI", which only
// prints a warning).
void validateTextHasDictionaryCoverage(const std::string& text, const Platform::CancellationToken& cancellation = {});

// The same check against `lexicon` (word keys in lower case) instead of the
// shared lexicon cache's.
void validateTextHasDictionaryCoverage(
    const std::string& text, const PhonemeLexicon& lexicon, const Platform::CancellationToken& cancellation = {});

} // namespace Murmuro::KokoroSynthesizer
