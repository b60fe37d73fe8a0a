#pragma once

#include <cstdint>
#include <string_view>

namespace Murmuro {

// Counts the words of text fed to it one character at a time, as the inline
// phonetic spans number their words: a word is a run of letters, numbers,
// phonetic apostrophes and emoji, and combining marks stay within it.
class WordAccumulator {
public:
    // Completed words so far.
    std::int64_t count() const { return count_; }
    // Whether the last character seen belongs to a word.
    bool isInsideWord() const { return insideWord_; }

    void see(std::u16string_view character);
    // Ends the word in progress, if any, as if a separator followed it.
    void completeWord();

    // Letters, numbers, phonetic apostrophes and characters with an emoji
    // scalar (the SSML word counter uses the same classes).
    static bool isWordCharacter(std::u16string_view character);
    // Every scalar of the character is a combining mark (Mn, Mc, Me).
    static bool isCombiningMark(std::u16string_view character);

private:
    std::int64_t count_ = 0;
    bool insideWord_ = false;
};

} // namespace Murmuro
