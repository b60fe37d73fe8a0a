#pragma once

#include "Murmuro/kokoro/ChunkEntry.h"
#include "Murmuro/kokoro/VoiceEmbeddingCacheKey.h"
#include "Murmuro/kokoro/VoiceEmbeddingData.h"
#include "Murmuro/kokoro/VoiceEmbeddingPayload.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/MultiArray.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The synthesizer's voice embeddings: parsed voice files and chosen style
// vectors are cached process-wide behind one lock, never held across file
// reads or parsing.
namespace Murmuro::KokoroSynthesizer {

// Where a voice file may be, in order: "<cwd>/voices/<voice>.json",
// "<cwd>/<voice>.json", "<voicesDir>/<voice>.json".
std::vector<std::filesystem::path> candidateVoiceEmbeddingURLs(
    const std::string& voice, const std::filesystem::path& cwd, const std::filesystem::path& voicesDir);

// The voice's parsed file, read from the first candidate that exists unless
// already cached. Throws the read or parse error of that file, or
// TTSError::modelNotFound when no candidate exists.
VoiceEmbeddingPayload cachedVoiceEmbeddingPayload(
    const std::string& voice, const std::vector<std::filesystem::path>& candidates);

bool isVoiceEmbeddingPayloadCached(const std::string& voice);
std::optional<std::vector<float>> cachedVoiceEmbeddingVector(const VoiceEmbeddingCacheKey& key);

// The style vector of a voice file for a token count; none when the file
// holds no usable one.
std::optional<std::vector<float>> parseVoiceEmbeddingVector(
    const nlohmann::json& json, const std::string& voiceID, int phonemeCount);

// The voice's vector for a token count, falling back to "af_heart" when the
// voice has no usable file (an invalid voice id counts as one). Throws
// TTSError::modelNotFound when no vector is found or its width is not
// `expectedDimension`, and the cache root's filesystem_error.
VoiceEmbeddingData fetchVoiceEmbeddingData(const std::string& voice, int phonemeCount, int expectedDimension);

// One vector per distinct input length of the entries; the first failure
// is thrown.
std::map<int, VoiceEmbeddingData> prepareVoiceEmbeddingCache(
    const std::string& voice, const std::vector<ChunkEntry>& entries, int embeddingDimension);

// The vector as a float32 [1, width] array, its width checked against the
// bound model cache's reference dimension.
Platform::ml::MultiArray loadVoiceEmbedding(
    const std::string& voice, int phonemeCount, const Platform::CancellationToken& cancellation = {});

// Forgets every cached payload and vector, so tests start from files again.
void resetVoiceEmbeddingCaches();

} // namespace Murmuro::KokoroSynthesizer
