#include "Murmuro/kokoro/TtsModels.h"

#include "Murmuro/tts-text/SynthesisCacheRoot.h"
#include "Murmuro/tts-text/TTSError.h"

namespace Murmuro {

TtsModels::TtsModels(ModelMap models)
    : kokoroModels_(std::move(models))
{
}

std::set<TtsModels::Variant> TtsModels::availableVariants() const
{
    std::set<Variant> variants;
    for (const auto& [variant, model] : kokoroModels_) {
        variants.insert(variant);
    }
    return variants;
}

std::shared_ptr<const Platform::ml::Model> TtsModels::model(Variant variant) const
{
    const auto it = kokoroModels_.find(variant);
    return it == kokoroModels_.end() ? nullptr : it->second;
}

std::filesystem::path TtsModels::cacheDirectoryURL()
{
    return getCacheDirectory();
}

std::filesystem::path TtsModels::getCacheDirectory()
{
    return SynthesisCacheRoot::directory();
}

Platform::ml::PredictionOptions TtsModels::optimizedPredictionOptions()
{
    return Platform::ml::PredictionOptions {};
}

TtsModels TtsModels::download(const std::optional<std::set<Variant>>&, const std::string&,
    const std::optional<std::filesystem::path>&, const DownloadUtils::ProgressHandler&,
    const Platform::CancellationToken&)
{
    throw TTSError::processingFailed("Kokoro model download is not available yet");
}

void TtsModels::warmUpModel(const Platform::ml::Model&, Variant)
{
}

} // namespace Murmuro
