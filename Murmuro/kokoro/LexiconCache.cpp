/*
 * Holds two word-to-phoneme-token maps, lowercase and case-sensitive, read from
 * us_lexicon_cache.json in the Kokoro directory. ensureLoaded calls loadFromCache, which decodes
 * the JSON, drops tokens not in allowedTokens and computes size metrics. It then swaps in both
 * maps and the metrics under the lock. Readers take shared_ptr snapshots, so a reload never
 * changes a map someone already holds, while the accessors without "Snapshot" in their name copy
 * the whole map.
 */
#include "Murmuro/kokoro/LexiconCache.h"

#include "Murmuro/kokoro/KokoroSynthesizerLogger.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Platform/ReadWholeFile.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <system_error>

namespace Murmuro::KokoroSynthesizer {

namespace {

struct LexiconCachePayload {
    PhonemeLexicon lower;
    PhonemeLexicon caseSensitive;
};

// Throws std::runtime_error for a missing or non-object member, a non-array entry or a non-string
// token; loadFromCache catches these.
PhonemeLexicon decodeLexiconMember(const nlohmann::json& document, const char* key)
{
    const auto member = document.find(key);
    if (member == document.end() || !member->is_object()) {
        throw std::runtime_error(std::string("The lexicon cache has no \"") + key + "\" object");
    }
    PhonemeLexicon lexicon;
    lexicon.reserve(member->size());
    for (const auto& [word, tokens] : member->items()) {
        if (!tokens.is_array()) {
            throw std::runtime_error("The lexicon cache entry \"" + word + "\" is not a list of tokens");
        }
        // Creating the entry before the loop keeps words whose token array is empty.
        std::vector<std::string>& list = lexicon[word];
        for (const nlohmann::json& token : tokens) {
            if (!token.is_string()) {
                throw std::runtime_error("The lexicon cache entry \"" + word + "\" holds a token that is not text");
            }
            list.push_back(token.get<std::string>());
        }
    }
    return lexicon;
}

LexiconCachePayload decodeLexiconPayload(const std::string& bytes)
{
    // This parse throws on malformed JSON, which loadFromCache also catches.
    const nlohmann::json document = nlohmann::json::parse(bytes);
    if (!document.is_object()) {
        throw std::runtime_error("The lexicon cache is not a JSON object");
    }
    return { decodeLexiconMember(document, "lower"), decodeLexiconMember(document, "caseSensitive") };
}

// Takes the map by value and filters it in place. A word whose tokens are all removed stays, with
// an empty list.
PhonemeLexicon filteredLexicon(PhonemeLexicon lexicon, const PhonemeSet& allowedTokens)
{
    for (auto& [word, tokens] : lexicon) {
        std::erase_if(tokens, [&](const std::string& token) { return !allowedTokens.contains(token); });
    }
    return lexicon;
}

// UTF-16 units of valid UTF-8 text: one per scalar, two for those beyond the
// Basic Multilingual Plane (four-byte sequences).
std::int64_t utf16Length(const std::string& text)
{
    std::int64_t length = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) are skipped, so "é" (two bytes) counts 1 and a four-byte
        // emoji counts 2.
        if ((byte & 0xC0) != 0x80) {
            length += byte >= 0xF0 ? 2 : 1;
        }
    }
    return length;
}

void addMetrics(LexiconCache::Metrics& metrics, const PhonemeLexicon& lexicon)
{
    for (const auto& [word, tokens] : lexicon) {
        // Counts the words of both maps, so a word present in each counts twice.
        metrics.entryCount += 1;
        metrics.tokenCount += static_cast<std::int64_t>(tokens.size());
        metrics.utf16Length += utf16Length(word);
        for (const std::string& token : tokens) {
            metrics.utf16Length += utf16Length(token);
        }
    }
}

} // namespace

// Both maps start empty but non-null, so snapshots and the check in ensureLoaded can dereference
// them before any load.
LexiconCache::LexiconCache()
    : wordToPhonemes_(std::make_shared<const PhonemeLexicon>())
    , caseSensitiveWordToPhonemes_(std::make_shared<const PhonemeLexicon>())
{
}

LexiconCache& LexiconCache::shared()
{
    static LexiconCache instance;
    return instance;
}

void LexiconCache::ensureLoaded(const std::filesystem::path& kokoroDirectory, const PhonemeSet& allowedTokens)
{
    {
        std::lock_guard lock(mutex_);
        // A loaded cache whose case-sensitive map is empty is reloaded on every call.
        if (isLoaded_ && !caseSensitiveWordToPhonemes_->empty()) {
            return;
        }
    }
    if (!loadFromCache(kokoroDirectory / "us_lexicon_cache.json", allowedTokens)) {
        throw TTSError::processingFailed("Missing lexicon cache (expected us_lexicon_cache.json)");
    }
}

LexiconCache::Metrics LexiconCache::metrics() const
{
    std::lock_guard lock(mutex_);
    return metrics_;
}

bool LexiconCache::isLoaded() const
{
    std::lock_guard lock(mutex_);
    return isLoaded_;
}

PhonemeLexicon LexiconCache::wordToPhonemes() const
{
    return *wordToPhonemesSnapshot();
}

PhonemeLexicon LexiconCache::caseSensitiveWordToPhonemes() const
{
    return *caseSensitiveWordToPhonemesSnapshot();
}

std::shared_ptr<const PhonemeLexicon> LexiconCache::wordToPhonemesSnapshot() const
{
    std::lock_guard lock(mutex_);
    return wordToPhonemes_;
}

std::shared_ptr<const PhonemeLexicon> LexiconCache::caseSensitiveWordToPhonemesSnapshot() const
{
    std::lock_guard lock(mutex_);
    return caseSensitiveWordToPhonemes_;
}

bool LexiconCache::loadFromCache(const std::filesystem::path& file, const PhonemeSet& allowedTokens)
{
    std::error_code existsError;
    // A missing file returns false without clearing, so previously loaded maps remain.
    if (!std::filesystem::exists(file, existsError)) {
        return false;
    }
    LexiconCachePayload payload;
    try {
        payload = decodeLexiconPayload(Platform::readWholeFile(file));
    } catch (const std::exception& error) {
        logger().warning(std::string("Failed to load lexicon cache: ") + error.what());
        // A decode failure, by contrast, drops any maps loaded earlier.
        clear();
        return false;
    }
    auto lower = std::make_shared<const PhonemeLexicon>(filteredLexicon(std::move(payload.lower), allowedTokens));
    // An empty lowercase map after filtering rejects the load and keeps the previous maps; the
    // case-sensitive map is not checked.
    if (lower->empty()) {
        return false;
    }
    auto caseSensitive
        = std::make_shared<const PhonemeLexicon>(filteredLexicon(std::move(payload.caseSensitive), allowedTokens));
    // Metrics are computed before the lock is taken, and they cover both maps.
    Metrics metrics;
    addMetrics(metrics, *lower);
    addMetrics(metrics, *caseSensitive);
    const std::size_t entryCount = lower->size();
    {
        // Both maps, the metrics and the flag change in one locked section. Each snapshot accessor
        // locks on its own, though, so two separate calls may straddle a reload.
        std::lock_guard lock(mutex_);
        wordToPhonemes_ = std::move(lower);
        caseSensitiveWordToPhonemes_ = std::move(caseSensitive);
        metrics_ = metrics;
        isLoaded_ = true;
    }
    // The logged count is the size of the lowercase map only.
    logger().info("Loaded lexicon cache: " + std::to_string(entryCount) + " entries");
    return true;
}

void LexiconCache::clear()
{
    std::lock_guard lock(mutex_);
    wordToPhonemes_ = std::make_shared<const PhonemeLexicon>();
    caseSensitiveWordToPhonemes_ = std::make_shared<const PhonemeLexicon>();
    metrics_ = {};
    isLoaded_ = false;
}

} // namespace Murmuro::KokoroSynthesizer
