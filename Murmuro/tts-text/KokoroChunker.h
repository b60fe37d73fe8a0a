#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/tts-text/MultilingualG2PLanguage.h"
#include "Murmuro/tts-text/PhonemeLexicon.h"
#include "Murmuro/tts-text/TextChunk.h"
#include "Murmuro/tts-text/TtsCustomLexicon.h"
#include "Murmuro/tts-text/TtsPhoneticOverride.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Turns the normalised text of one synthesis request into phoneme chunks that
// fit the Kokoro model's token window, breaking at sentences and clauses
// where the budget allows and at words where it must. Pure functions: any
// number of calls may run at once.
namespace Murmuro::KokoroChunker {

// Cuts `text` into chunks of at most `targetTokens` less the boundary
// tokens (a single word longer than that stands alone). `customLexicon` may be
// null. Words that cannot be pronounced are skipped and logged; throws only
// what the grapheme-to-phoneme models throw.
std::vector<TextChunk> chunk(const std::string& text, const PhonemeLexicon& wordToPhonemes,
    const PhonemeLexicon& caseSensitiveLexicon, const TtsCustomLexicon* customLexicon, int targetTokens,
    bool hasLanguageToken, const PhonemeSet& allowedPhonemes, const std::vector<TtsPhoneticOverride>& phoneticOverrides,
    std::optional<MultilingualG2PLanguage> multilingualLanguage);

// ---- The steps of chunk(), exposed for their tests ----

// What every word lookup of one request uses.
struct ResolutionContext {
    const PhonemeLexicon& lexicon;
    const PhonemeLexicon& caseSensitiveLexicon;
    const TtsCustomLexicon* customLexicon;
    const PhonemeSet& allowed;
    // Token budget of one chunk, at least 1.
    int capacity;
    std::optional<MultilingualG2PLanguage> multilingualLanguage;
};

// The budget of one chunk for a model window of `targetTokens`.
int capacity(int targetTokens, bool hasLanguageToken);

// Tokens the segment would take, without overrides; stops counting once past
// the capacity, so a larger result is only a lower bound.
int tokenCountForSegment(const std::string& segment, const ResolutionContext& context);

// Joins neighbouring sentences while their tokens stay within the capacity
// (at most 242).
std::vector<std::string> mergeShortSentences(
    const std::vector<std::string>& sentences, const ResolutionContext& context);

// `base` and the trimmed `addition` joined by one space, or directly when the
// addition starts with a mark that takes no space before it.
std::string appendSegment(const std::string& base, const std::string& addition);

// How far the overrides of one request have been read, across segments.
struct OverrideProgress {
    // The next override to look at.
    std::size_t overrideIndex = 0;
    // The word index after the last word that the last override used speaks
    // for: the further words of "New York" are shown, not spoken again. A
    // stale override, never used, covers nothing.
    std::int64_t coveredEnd = 0;
};

// The chunks of one segment. `wordIndex` counts the word atoms of the whole
// request and `progress` the overrides consumed; both run on across
// segments.
std::vector<TextChunk> buildChunks(const std::string& segment, const ResolutionContext& context,
    std::int64_t& wordIndex, const std::vector<TtsPhoneticOverride>& overrides, OverrideProgress& progress);

// The overrides, addressed to the word atoms of `written`, addressed instead
// to the word atoms of `pieces` as buildChunks counts them, one piece after
// another. The pieces hold the characters of `written` in the same order
// but for white space and bracket characters, which the sanitiser and the
// sentence merger change, so two words of `written` may be one word of the
// pieces ("document(s)", a sentence that begins with an apostrophe joined to
// the one before). An override addressed past the last word stays past it.
std::vector<TtsPhoneticOverride> readdressOverrides(const std::vector<TtsPhoneticOverride>& overrides,
    const std::string& written, const std::vector<std::string>& pieces);

// "com.murmuro.tts", category "KokoroChunker".
const AppLogger& logger();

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

// The first user-perceived character of `text`; empty for an empty text.
std::string firstCharacter(const std::string& text);

// Characters written as U+0027 inside words.
bool isApostrophe(const std::string& character);

// Characters that join the preceding text without a space.
bool isNoPrespace(const std::string& character);

// Trimmed of white space and line breaks at both ends (Unicode category Z,
// U+0009 to U+000D and U+0085).
std::string trimmed(std::string_view text);

} // namespace Murmuro::KokoroChunker
