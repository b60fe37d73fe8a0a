#include "Murmuro/kokoro/KokoroSynthesizerVoices.h"

#include "Murmuro/tts-text/TTSError.h"

namespace Murmuro::KokoroSynthesizer {

std::vector<std::filesystem::path> candidateVoiceEmbeddingURLs(
    const std::string& voice, const std::filesystem::path& cwd, const std::filesystem::path& voicesDir)
{
    return { cwd / "voices" / (voice + ".json"), cwd / (voice + ".json"), voicesDir / (voice + ".json") };
}

VoiceEmbeddingPayload cachedVoiceEmbeddingPayload(const std::string& voice, const std::vector<std::filesystem::path>&)
{
    throw TTSError::modelNotFound("Voice embedding unavailable for " + voice);
}

bool isVoiceEmbeddingPayloadCached(const std::string&)
{
    return false;
}

std::optional<std::vector<float>> cachedVoiceEmbeddingVector(const VoiceEmbeddingCacheKey&)
{
    return std::nullopt;
}

std::optional<std::vector<float>> parseVoiceEmbeddingVector(const nlohmann::json&, const std::string&, int)
{
    return std::nullopt;
}

VoiceEmbeddingData fetchVoiceEmbeddingData(const std::string& voice, int, int)
{
    throw TTSError::modelNotFound("Voice embedding unavailable for " + voice);
}

std::map<int, VoiceEmbeddingData> prepareVoiceEmbeddingCache(const std::string&, const std::vector<ChunkEntry>&, int)
{
    return {};
}

Platform::ml::MultiArray loadVoiceEmbedding(const std::string& voice, int, const Platform::CancellationToken&)
{
    throw TTSError::modelNotFound("Voice embedding unavailable for " + voice);
}

void resetVoiceEmbeddingCaches()
{
}

} // namespace Murmuro::KokoroSynthesizer
