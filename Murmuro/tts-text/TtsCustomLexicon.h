#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Murmuro {

// The user's pronunciation dictionary: written words to Kokoro phoneme
// tokens. Immutable once built, so it can be shared between threads. It
// stores whatever tokens it is given; callers filter them to what the voice
// model accepts.
//
// Words compare as Unicode text: every key is held in NFC, so canonically
// equivalent spellings of a word are one entry.
class TtsCustomLexicon {
public:
    using Entries = std::unordered_map<std::string, std::vector<std::string>>;

    TtsCustomLexicon() = default;
    explicit TtsCustomLexicon(const Entries& entries);

    // One "word = phonemes" line per entry; "#" starts a comment line. Throws
    // TTSError::processingFailed naming the first bad line.
    static TtsCustomLexicon parse(const std::string& text);
    // Reads the whole file as UTF-8 and parses it. A missing or unreadable
    // file, or one that is not UTF-8, throws std::filesystem::filesystem_error.
    static TtsCustomLexicon load(const std::filesystem::path& file);
    static const TtsCustomLexicon& empty();

    // Phoneme text to tokens: one token per non-space character, one " "
    // for each run of white space between them.
    static std::vector<std::string> tokens(const std::string& phonemeText);
    // The word lower-cased with apostrophes folded to U+0027 and everything
    // but letters, marks, decimal digits and apostrophes dropped; may be empty.
    static std::string normalizeForLookup(const std::string& word);

    // Exact word, then lower-cased, then its lookup-normalised form.
    std::optional<std::vector<std::string>> phonemes(const std::string& word) const;

    // These entries overlaid with `other`'s; `other` wins on an equal word.
    TtsCustomLexicon merged(const TtsCustomLexicon& other) const;

    bool isEmpty() const { return entries_.empty(); }
    std::size_t count() const { return entries_.size(); }
    const Entries& entries() const { return entries_; }

private:
    Entries entries_;
    Entries lowercaseEntries_;
    Entries normalizedEntries_;
};

} // namespace Murmuro
