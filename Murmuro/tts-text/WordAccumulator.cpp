/*
 * Counts words from characters fed one at a time. see opens a word on a word character and counts
 * it at the first later separator, and completeWord counts a word still open when the text ends.
 */
#include "Murmuro/tts-text/WordAccumulator.h"

#include "Murmuro/tts-text/TtsCharacters.h"
#include "Murmuro/tts-text/TtsTextPreprocessor.h"

namespace Murmuro {

void WordAccumulator::see(std::u16string_view character)
{
    if (isWordCharacter(character)) {
        insideWord_ = true;
    } else if (insideWord_ && !isCombiningMark(character)) {
        completeWord();
    }
}

void WordAccumulator::completeWord()
{
    if (insideWord_) {
        count_ += 1;
        insideWord_ = false;
    }
}

bool WordAccumulator::isWordCharacter(std::u16string_view character)
{
    return TtsCharacters::isLetter(character) || TtsCharacters::isNumber(character)
        || TtsTextPreprocessor::isPhoneticApostrophe(character) || TtsCharacters::hasEmoji(character);
}

bool WordAccumulator::isCombiningMark(std::u16string_view character)
{
    return TtsCharacters::isCombiningMark(character);
}

} // namespace Murmuro
