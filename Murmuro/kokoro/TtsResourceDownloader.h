#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Platform/CancellationToken.h"

#include <filesystem>
#include <string>

namespace Murmuro {

// Fetches the lexicon and voice-embedding files of the Kokoro repository into
// "Models/kokoro" (and its "voices" folder) under the synthesis cache root.
// A file already there is never fetched again. Static members only.
class TtsResourceDownloader {
public:
    TtsResourceDownloader() = delete;

    // The local path of `name` in "Models/kokoro", fetched when missing.
    // Errors: the cache root's and folder's filesystem_error,
    // ModelRegistry::Error, TTSError::modelNotFound for a failed fetch or
    // write, CancellationError.
    static std::filesystem::path ensureLexiconFile(
        const std::string& name, const Platform::CancellationToken& cancellation = {});

    // The bytes of "voices/<voice>.json" from the hub, not stored. Errors:
    // TTSError::modelNotFound for an invalid voice id (nothing is requested)
    // and for a failed fetch, ModelRegistry::Error, CancellationError.
    static std::string downloadVoiceEmbedding(
        const std::string& voice, const Platform::CancellationToken& cancellation = {});

    // Makes sure "Models/kokoro/voices/<voice>.json" exists. Errors: as
    // downloadVoiceEmbedding (an invalid id touches no file), the cache
    // root's, folder's and write's filesystem_error.
    static void ensureVoiceEmbedding(const std::string& voice, const Platform::CancellationToken& cancellation = {});

    static const AppLogger& logger();
};

} // namespace Murmuro
