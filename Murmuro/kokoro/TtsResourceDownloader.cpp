#include "Murmuro/kokoro/TtsResourceDownloader.h"

#include "Murmuro/tts-text/TTSError.h"

namespace Murmuro {

std::filesystem::path TtsResourceDownloader::ensureLexiconFile(const std::string& name, const Platform::CancellationToken&)
{
    throw TTSError::modelNotFound("Failed to download " + name);
}

std::string TtsResourceDownloader::downloadVoiceEmbedding(const std::string& voice, const Platform::CancellationToken&)
{
    throw TTSError::modelNotFound("Voice embedding JSON unavailable for " + voice);
}

void TtsResourceDownloader::ensureVoiceEmbedding(const std::string& voice, const Platform::CancellationToken& cancellation)
{
    downloadVoiceEmbedding(voice, cancellation);
}

const AppLogger& TtsResourceDownloader::logger()
{
    static const AppLogger instance("TtsResourceDownloader");
    return instance;
}

} // namespace Murmuro
