#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Platform/CancellationToken.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Murmuro {

// The phoneme-to-token-id map of the Kokoro models ("vocab_index.json" in the
// synthesis cache), loaded once and downloaded first when the file is
// missing. Thread-safe; the lock is never held while the file is fetched or
// read, so two first callers may both load (the last one installs the map).
class KokoroVocabulary {
public:
    using Vocabulary = std::unordered_map<std::string, std::int32_t>;

    KokoroVocabulary() = default;

    static KokoroVocabulary& shared();

    // The map, loading it on first use. Errors: the cache root's
    // std::filesystem::filesystem_error, TTSError::downloadFailed,
    // TTSError::processingFailed, CancellationError. A failed load installs
    // nothing, so the next call tries again.
    Vocabulary getVocabulary(const Platform::CancellationToken& cancellation = {});

private:
    Vocabulary loadVocabulary(const Platform::CancellationToken& cancellation);
    void downloadVocabularyFile(
        const std::filesystem::path& cacheRoot, const Platform::CancellationToken& cancellation);
    Vocabulary parseVocabulary(const std::string& bytes) const;

    const AppLogger logger_ { "com.murmuro.tts", "KokoroVocabulary" };
    std::mutex mutex_;
    Vocabulary vocabulary_;
    bool isLoaded_ = false;
};

} // namespace Murmuro
