#include "Murmuro/kokoro/KokoroModelCache.h"

#include "Murmuro/tts-text/TTSError.h"

namespace Murmuro {

KokoroModelCache::KokoroModelCache(std::optional<std::filesystem::path> directory)
    : directory_(std::move(directory))
{
}

void KokoroModelCache::loadModelsIfNeeded(const std::optional<std::set<Variant>>&, const Platform::CancellationToken&)
{
}

std::shared_ptr<const Platform::ml::Model> KokoroModelCache::model(Variant variant, const Platform::CancellationToken&)
{
    std::lock_guard lock(mutex_);
    const auto it = kokoroModels_.find(variant);
    if (it == kokoroModels_.end()) {
        throw TTSError::modelNotFound(variant.fileName());
    }
    return it->second;
}

int KokoroModelCache::tokenLength(Variant variant, const Platform::CancellationToken&)
{
    std::lock_guard lock(mutex_);
    const auto it = tokenLengthCache_.find(variant);
    return it == tokenLengthCache_.end() ? 124 : it->second;
}

int KokoroModelCache::referenceEmbeddingDimension(const Platform::CancellationToken&)
{
    std::lock_guard lock(mutex_);
    return referenceDimension_.value_or(256);
}

void KokoroModelCache::registerPreloadedModels(const TtsModels& models)
{
    std::lock_guard lock(mutex_);
    for (const auto& [variant, model] : models.kokoroModels()) {
        kokoroModels_[variant] = model;
        downloadedModels_[variant] = model;
        tokenLengthCache_[variant] = 124;
    }
}

} // namespace Murmuro
