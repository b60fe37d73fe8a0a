#pragma once

#include "Murmuro/tts-text/PhonemeLexicon.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

namespace Murmuro::KokoroSynthesizer {

// The pronunciation lexicon of the Kokoro repository ("us_lexicon_cache.json"),
// loaded once per process and filtered to the tokens the vocabulary knows.
// Thread-safe: the file is read outside the lock and the maps installed
// under it; readers get snapshots that a later load never changes.
class LexiconCache {
public:
    // Sizes for the synthesis diagnostics.
    struct Metrics {
        // Entries of both maps together.
        std::int64_t entryCount = 0;
        // Tokens in all lists.
        std::int64_t tokenCount = 0;
        // UTF-16 length of every key and every token.
        std::int64_t utf16Length = 0;

        bool operator==(const Metrics&) const = default;
    };

    LexiconCache();

    // The process-wide cache.
    static LexiconCache& shared();

    // Loads "<kokoroDirectory>/us_lexicon_cache.json" unless it is loaded
    // with a non-empty case-sensitive map. Throws TTSError::processingFailed
    // ("Missing lexicon cache (expected us_lexicon_cache.json)") when the
    // file is absent, unreadable, undecodable or leaves no lower-case entry.
    void ensureLoaded(const std::filesystem::path& kokoroDirectory, const PhonemeSet& allowedTokens);

    Metrics metrics() const;
    bool isLoaded() const;

    // Copies of the maps: lower-case words, and words that keep their case.
    PhonemeLexicon wordToPhonemes() const;
    PhonemeLexicon caseSensitiveWordToPhonemes() const;
    // The same without copying: immutable snapshots of the current maps.
    std::shared_ptr<const PhonemeLexicon> wordToPhonemesSnapshot() const;
    std::shared_ptr<const PhonemeLexicon> caseSensitiveWordToPhonemesSnapshot() const;

private:
    bool loadFromCache(const std::filesystem::path& file, const PhonemeSet& allowedTokens);
    void clear();

    mutable std::mutex mutex_;
    std::shared_ptr<const PhonemeLexicon> wordToPhonemes_;
    std::shared_ptr<const PhonemeLexicon> caseSensitiveWordToPhonemes_;
    // Counted once per load rather than on every synthesis.
    Metrics metrics_;
    bool isLoaded_ = false;
};

} // namespace Murmuro::KokoroSynthesizer
