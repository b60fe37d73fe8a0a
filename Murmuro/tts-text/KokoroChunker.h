#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Murmuro::KokoroChunker {

// ---- Text-level operations: sentences, clauses, atoms, lookup forms ----

enum class AtomKind {
    word,
    punctuation,
};

// One atom of a segment: a whole word, or exactly one punctuation character.
struct AtomToken {
    std::string text;
    AtomKind kind = AtomKind::word;

    bool operator==(const AtomToken&) const = default;
};

// Folds every run of line breaks into one space; a text without line
// breaks comes back unchanged.
std::string collapseNewlines(const std::string& text);

// Trimmed, non-empty sentences in text order; the text itself, untrimmed,
// when there are none.
std::vector<std::string> splitIntoSentences(const std::string& text);

// Cuts an over-long sentence after its commas, semicolons and colons (each
// piece keeps its mark); the text itself when nothing was cut, nothing for
// an empty text.
std::vector<std::string> splitByPunctuation(const std::string& text);

// Words (runs of word characters, apostrophes written U+0027) and single
// punctuation characters, in text order; whitespace separates and vanishes.
std::vector<AtomToken> tokenizeAtoms(const std::string& text);

// `character` is one user-perceived character.
bool isWordCharacter(const std::string& character);

// The lookup form of a word: lower case, only letters, marks, decimal digits
// and U+0027. Empty for a word with nothing to pronounce.
std::string normalize(const std::string& word);

// Characters written as U+0027 inside words.
bool isApostrophe(const std::string& character);

// Characters that join the preceding text without a space.
bool isNoPrespace(const std::string& character);

// Trimmed of white space and line breaks at both ends (Unicode category Z,
// U+0009 to U+000D and U+0085).
std::string trimmed(std::string_view text);

} // namespace Murmuro::KokoroChunker
