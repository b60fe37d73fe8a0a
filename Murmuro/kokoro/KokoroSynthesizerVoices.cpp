/*
 * Finds a voice's style vector for a given input length. The voice id is checked, then its JSON
 * file is read from the first existing candidate path and cached per voice. A vector is pulled
 * from one of several JSON layouts and cached per voice and length, and its width is checked
 * against the model's reference dimension. fetchVoiceEmbeddingData falls back to
 * TtsConstants::recommendedVoice when the requested voice yields nothing, and
 * prepareVoiceEmbeddingCache calls it once per distinct input length. The shared mutex only guards
 * map access, so two threads may read the same file at once, and the last insert wins.
 */
#include "Murmuro/kokoro/KokoroSynthesizerVoices.h"

#include "Murmuro/kokoro/KokoroModelCache.h"
#include "Murmuro/kokoro/KokoroSynthesizerLogger.h"
#include "Murmuro/kokoro/KokoroVoiceIdentifier.h"
#include "Murmuro/kokoro/SynthesisContext.h"
#include "Murmuro/kokoro/TtsConstants.h"
#include "Murmuro/kokoro/TtsModels.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/json/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace Murmuro::KokoroSynthesizer {

namespace {

// Both caches live for the process behind one lock, which is never held
// across file reads or parsing.
struct VoiceEmbeddingCaches {
    std::mutex lock;
    // Parsed voice files keyed by voice id, whichever candidate path they came from.
    std::unordered_map<std::string, VoiceEmbeddingPayload> payloads;
    // Chosen vectors keyed by voice and input length, since a table-shaped file can yield a
    // different row per length.
    std::unordered_map<VoiceEmbeddingCacheKey, std::vector<float>> vectors;
};

VoiceEmbeddingCaches& voiceEmbeddingCaches()
{
    // A function-local static, initialized once even when the first calls are concurrent, as C++
    // guarantees.
    static VoiceEmbeddingCaches caches;
    return caches;
}

// Comma-separated, with no separator before the first item.
std::string joinedPaths(const std::vector<std::filesystem::path>& paths)
{
    std::string joined;
    for (const auto& path : paths) {
        joined += (joined.empty() ? "" : ", ") + path.string();
    }
    return joined;
}

std::string joinedVoices(const std::vector<std::string>& voices)
{
    std::string joined;
    for (const auto& voice : voices) {
        joined += (joined.empty() ? "" : ", ") + voice;
    }
    return joined;
}

// Accepts only a JSON array whose every element decodes as a float; one bad element rejects the
// whole array. An empty array gives an empty vector, which the width check rejects for any nonzero
// expected width.
std::optional<std::vector<float>> numberArray(const nlohmann::json& value)
{
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<float> numbers;
    numbers.reserve(value.size());
    try {
        // A number beyond the float range would reach the model as infinity:
        // such a file is as damaged as one holding text.
        for (const nlohmann::json& element : value) {
            numbers.push_back(Platform::json::decode<float>(element, "embedding"));
        }
    } catch (const Platform::json::DecodingError&) {
        return std::nullopt;
    }
    return numbers;
}

std::optional<std::vector<float>> numberArrayMember(const nlohmann::json& object, const std::string& name)
{
    const auto member = object.find(name);
    // A missing member and a non-numeric one both give nullopt, so the caller moves on to the next
    // layout.
    return member == object.end() ? std::nullopt : numberArray(*member);
}

// A table key: an optional sign, then decimal digits only.
std::optional<std::int64_t> decimalKey(const std::string& name)
{
    // std::from_chars accepts no '+', so the sign is stripped first and the magnitude must fit in
    // int64. "42" gives 42, "-3" gives -3 and "+7" gives 7, while "", "+", "4a" and " 4" give
    // nullopt.
    std::string_view digits = name;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Members with a non-decimal key or a non-numeric value are skipped. An exact key match wins,
// otherwise the largest key below phonemeCount. With keys 10, 50 and 100, phonemeCount 70 gives
// row 50, and phonemeCount 5 gives nullopt. Among equal keys such as "7" and "07", the exact pass
// takes the first one and the fallback pass takes the last.
std::optional<std::vector<float>> tableVector(const nlohmann::json& object, int phonemeCount)
{
    std::vector<std::pair<std::int64_t, std::vector<float>>> rows;
    for (const auto& [name, value] : object.items()) {
        const auto key = decimalKey(name);
        auto vector = numberArray(value);
        if (key && vector) {
            rows.emplace_back(*key, std::move(*vector));
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, vector] : rows) {
        if (key == phonemeCount) {
            return vector;
        }
    }
    // The longest row that still fits the chunk.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (it->first <= phonemeCount) {
            return it->second;
        }
    }
    return std::nullopt;
}

// The last resort: the first member, in the object's iteration order, that is a number array.
std::optional<std::vector<float>> firstNumberArrayMember(const nlohmann::json& object)
{
    for (const auto& member : object) {
        if (auto vector = numberArray(member)) {
            return vector;
        }
    }
    return std::nullopt;
}

void storeVector(const VoiceEmbeddingCacheKey& key, const std::vector<float>& vector)
{
    auto& caches = voiceEmbeddingCaches();
    std::lock_guard lock(caches.lock);
    // Overwrites any vector already stored under the key.
    caches.vectors[key] = vector;
}

std::filesystem::path currentDirectory()
{
    // A failing current_path gives an empty path, so the two cwd candidates become the relative
    // paths "voices/<voice>.json" and "<voice>.json".
    std::error_code error;
    std::filesystem::path directory = std::filesystem::current_path(error);
    return error ? std::filesystem::path() : directory;
}

// One voice's vector, or none after logging why there is none.
struct VoiceVectorAttempt {
    std::optional<std::vector<float>> vector;
    // From the caches, so the success line says "Reusing".
    bool reused = false;
};

// Holds what stays fixed across fetchVoiceEmbeddingData's attempts, namely the length and the
// directories. It also remembers where the last attempt looked, for the final error message.
class VoiceEmbeddingLookup {
public:
    VoiceEmbeddingLookup(int phonemeCount, std::filesystem::path voicesDirectory)
        : phonemeCount_(phonemeCount)
        , voicesDirectory_(std::move(voicesDirectory))
        , cwd_(currentDirectory())
    {
    }

    VoiceVectorAttempt attempt(const std::string& voice)
    {
        // An id that is no voice id never becomes part of a path.
        if (!KokoroVoiceIdentifier::isValid(voice)) {
            logger().warning("Failed to load voice embedding for " + voice + ": not a valid voice identifier");
            return {};
        }
        // Read before loading. A vector freshly parsed from an already cached payload is still
        // reported as reused.
        const bool payloadWasCached = isVoiceEmbeddingPayloadCached(voice);
        const auto candidates = candidateVoiceEmbeddingURLs(voice, cwd_, voicesDirectory_);
        std::optional<VoiceEmbeddingPayload> payload;
        try {
            payload = cachedVoiceEmbeddingPayload(voice, candidates);
        } catch (const std::exception& error) {
            logger().warning("Failed to load voice embedding for " + voice + ": " + error.what());
            // The first candidate path is recorded, whichever candidate actually failed.
            lastLocationTried_ = candidates.front();
            return {};
        }
        lastLocationTried_ = payload->sourceURL;
        const VoiceEmbeddingCacheKey key { voice, phonemeCount_ };
        // A vector cached for this voice and length skips parsing and is reported as reused.
        if (auto cached = cachedVoiceEmbeddingVector(key)) {
            return { std::move(cached), true };
        }
        auto parsed = parseVoiceEmbeddingVector(payload->json, voice, phonemeCount_);
        if (!parsed) {
            logger().warning(
                "Voice embedding payload lacked usable vector for " + voice + " at " + payload->sourceURL.string());
            return {};
        }
        storeVector(key, *parsed);
        return { std::move(parsed), payloadWasCached };
    }

    const std::filesystem::path& lastLocationTried() const { return lastLocationTried_; }

private:
    const int phonemeCount_;
    const std::filesystem::path voicesDirectory_;
    const std::filesystem::path cwd_;
    std::filesystem::path lastLocationTried_;
};

std::string threeDecimals(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    return text;
}

VoiceEmbeddingData checkedEmbedding(
    const std::string& voice, std::vector<float> vector, int expectedDimension, bool reused)
{
    // Any width other than expectedDimension, and any negative expectedDimension, throws
    // modelNotFound.
    if (vector.size() != static_cast<std::size_t>(expectedDimension) || expectedDimension < 0) {
        throw TTSError::modelNotFound("Voice embedding for " + voice + " has unexpected length (expected "
            + std::to_string(expectedDimension) + ", got " + std::to_string(vector.size()) + ")");
    }
    // The L2 norm is summed in double and only logged and returned; the vector itself is not
    // normalized. For example, [3, 4] gives l2norm=5.000.
    double sumOfSquares = 0.0;
    for (const float value : vector) {
        sumOfSquares += static_cast<double>(value) * static_cast<double>(value);
    }
    const auto norm = static_cast<float>(std::sqrt(sumOfSquares));
    const std::string details
        = voice + ", dim=" + std::to_string(expectedDimension) + ", l2norm=" + threeDecimals(norm);
    if (reused) {
        logger().debug("Reusing cached voice embedding: " + details);
    } else {
        logger().info("Loaded voice embedding: " + details);
    }
    return VoiceEmbeddingData { .voiceID = voice, .vector = std::move(vector), .l2Norm = norm };
}

} // namespace

std::vector<std::filesystem::path> candidateVoiceEmbeddingURLs(
    const std::string& voice, const std::filesystem::path& cwd, const std::filesystem::path& voicesDir)
{
    // The cache directory comes last, so a file in the working directory takes precedence over a
    // downloaded one.
    const std::string fileName = voice + ".json";
    return { cwd / "voices" / fileName, cwd / fileName, voicesDir / fileName };
}

VoiceEmbeddingPayload cachedVoiceEmbeddingPayload(
    const std::string& voice, const std::vector<std::filesystem::path>& candidates)
{
    // The lock is held only for the lookup; reading and parsing run unlocked, and the insert locks
    // again.
    auto& caches = voiceEmbeddingCaches();
    {
        std::lock_guard lock(caches.lock);
        if (const auto it = caches.payloads.find(voice); it != caches.payloads.end()) {
            return it->second;
        }
    }
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code existsError;
        // An exists() error counts as a missing file, and the next candidate is tried. A file that
        // exists but fails to read or parse throws at once, without trying later candidates.
        if (!std::filesystem::exists(candidate, existsError)) {
            continue;
        }
        nlohmann::json json = nlohmann::json::parse(Platform::readWholeFile(candidate));
        // A JSON scalar is rejected here, so only arrays and objects are ever cached.
        if (!json.is_array() && !json.is_object()) {
            throw std::runtime_error("The voice file " + candidate.string() + " is not a JSON array or object");
        }
        VoiceEmbeddingPayload payload { .sourceURL = candidate, .json = std::move(json) };
        std::lock_guard lock(caches.lock);
        // A concurrent load of the same voice may have stored its payload first; this overwrites
        // it.
        caches.payloads[voice] = payload;
        return payload;
    }
    throw TTSError::modelNotFound(
        "Voice embedding unavailable for " + voice + "; checked paths: " + joinedPaths(candidates));
}

bool isVoiceEmbeddingPayloadCached(const std::string& voice)
{
    auto& caches = voiceEmbeddingCaches();
    std::lock_guard lock(caches.lock);
    return caches.payloads.contains(voice);
}

std::optional<std::vector<float>> cachedVoiceEmbeddingVector(const VoiceEmbeddingCacheKey& key)
{
    auto& caches = voiceEmbeddingCaches();
    std::lock_guard lock(caches.lock);
    const auto it = caches.vectors.find(key);
    // Returns a copy, so the vector outlives the released lock.
    return it == caches.vectors.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::vector<float>> parseVoiceEmbeddingVector(
    const nlohmann::json& json, const std::string& voiceID, int phonemeCount)
{
    // Layouts are tried in order: a bare array, an "embedding" member, a member named after the
    // voice id, a table keyed by token count, then any number-array member.
    if (auto vector = numberArray(json)) {
        return vector;
    }
    if (!json.is_object()) {
        return std::nullopt;
    }
    if (auto vector = numberArrayMember(json, "embedding")) {
        return vector;
    }
    if (auto vector = numberArrayMember(json, voiceID)) {
        return vector;
    }
    if (auto vector = tableVector(json, phonemeCount)) {
        return vector;
    }
    return firstNumberArrayMember(json);
}

VoiceEmbeddingData fetchVoiceEmbeddingData(const std::string& voice, int phonemeCount, int expectedDimension)
{
    const std::filesystem::path voicesDirectory
        = TtsModels::getCacheDirectory() / TtsConstants::defaultModelsSubdirectory / "kokoro" / "voices";
    // Created before any lookup; a failure throws filesystem_error.
    std::filesystem::create_directories(voicesDirectory);
    VoiceEmbeddingLookup lookup(phonemeCount, voicesDirectory);
    std::vector<std::string> attemptedVoices { voice };

    VoiceVectorAttempt found = lookup.attempt(voice);
    std::string voiceUsed = voice;
    // Falls back once, and not when the requested voice already is the recommended one. The
    // returned data names the voice actually used.
    if (!found.vector && voice != TtsConstants::recommendedVoice) {
        logger().warning(
            "Voice embedding for " + voice + " not found; falling back to " + TtsConstants::recommendedVoice);
        attemptedVoices.push_back(TtsConstants::recommendedVoice);
        found = lookup.attempt(TtsConstants::recommendedVoice);
        voiceUsed = TtsConstants::recommendedVoice;
    }
    if (!found.vector) {
        // The message lists each voice tried, but only the location recorded by the last attempt.
        throw TTSError::modelNotFound("Voice embedding unavailable for " + joinedVoices(attemptedVoices) + "; checked "
            + lookup.lastLocationTried().string());
    }
    return checkedEmbedding(voiceUsed, std::move(*found.vector), expectedDimension, found.reused);
}

std::map<int, VoiceEmbeddingData> prepareVoiceEmbeddingCache(
    const std::string& voice, const std::vector<ChunkEntry>& entries, int embeddingDimension)
{
    // The std::set removes repeated lengths, so entries sharing an id count share one fetch.
    // Entries with 40, 71 and 40 ids fetch twice, for 40 and 71.
    std::set<int> lengths;
    for (const ChunkEntry& entry : entries) {
        lengths.insert(static_cast<int>(entry.inputIds.size()));
    }
    std::map<int, VoiceEmbeddingData> embeddings;
    for (const int length : lengths) {
        embeddings.emplace(length, fetchVoiceEmbeddingData(voice, length, embeddingDimension));
    }
    return embeddings;
}

Platform::ml::MultiArray loadVoiceEmbedding(
    const std::string& voice, int phonemeCount, const Platform::CancellationToken& cancellation)
{
    // The reference width comes from the bound model cache, so a missing cache is an error here,
    // as it is in the pipeline.
    const auto& cache = Context::current().modelCache;
    if (!cache) {
        throw TTSError::processingFailed("KokoroSynthesizer requires a model cache context. Use KokoroTtsManager or "
                                         "withModelCache(_:operation:).");
    }
    const int dimension = cache->referenceEmbeddingDimension(cancellation);
    const VoiceEmbeddingData embedding = fetchVoiceEmbeddingData(voice, phonemeCount, dimension);
    Platform::ml::MultiArray array(
        { 1, static_cast<std::int64_t>(embedding.vector.size()) }, Platform::ml::DataType::float32);
    // checkedEmbedding already matched the vector's width to the reference dimension, and the
    // array was sized from that width, so the copy fills it exactly.
    std::copy(embedding.vector.begin(), embedding.vector.end(), static_cast<float*>(array.dataPointer()));
    return array;
}

void resetVoiceEmbeddingCaches()
{
    auto& caches = voiceEmbeddingCaches();
    std::lock_guard lock(caches.lock);
    // Both maps are cleared under one lock, so later lookups read the files again.
    caches.payloads.clear();
    caches.vectors.clear();
}

} // namespace Murmuro::KokoroSynthesizer
