#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Murmuro {

// The user's pronunciation dictionary: written words to Kokoro phoneme
// tokens. Immutable once built, so it can be shared between threads.
class TtsCustomLexicon {
public:
    using Entries = std::unordered_map<std::string, std::vector<std::string>>;

    TtsCustomLexicon() = default;
    explicit TtsCustomLexicon(const Entries& entries);

    // One "word = phonemes" line per entry; throws TTSError (processingFailed)
    // naming the first bad line.
    static TtsCustomLexicon parse(const std::string& text);
    // Reads the whole file as UTF-8 and parses it; read failures pass through.
    static TtsCustomLexicon load(const std::filesystem::path& file);
    static const TtsCustomLexicon& empty();

    // Exact word, then lower-cased, then its lookup-normalised form.
    std::optional<std::vector<std::string>> phonemes(const std::string& word) const;

    // These entries overlaid with `other`'s; `other` wins on an equal word.
    TtsCustomLexicon merged(const TtsCustomLexicon& other) const;

    bool isEmpty() const { return entries_.empty(); }
    std::size_t count() const { return entries_.size(); }
    // Keys are in NFC, so canonically equivalent spellings are one word.
    const Entries& entries() const { return entries_; }

private:
    Entries entries_;
    Entries lowercaseEntries_;
    Entries normalizedEntries_;
};

} // namespace Murmuro
