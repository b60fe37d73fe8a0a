#include "Murmuro/kokoro/LexiconCache.h"

#include "Murmuro/tts-text/TTSError.h"

namespace Murmuro::KokoroSynthesizer {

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

void LexiconCache::ensureLoaded(const std::filesystem::path&, const PhonemeSet&)
{
    throw TTSError::processingFailed("Missing lexicon cache (expected us_lexicon_cache.json)");
}

LexiconCache::Metrics LexiconCache::metrics() const
{
    return {};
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

bool LexiconCache::loadFromCache(const std::filesystem::path&, const PhonemeSet&)
{
    return false;
}

void LexiconCache::clear()
{
}

} // namespace Murmuro::KokoroSynthesizer
