/*
 * Loads the Kokoro model variants through DownloadUtils, warms each one up with a dummy
 * prediction, and wraps the resulting map in an immutable TtsModels value. download turns the
 * requested variants into package names and loads them under the Models folder of the chosen
 * directory. It then checks that every requested variant came back, and times one warm-up per
 * model. The warm-up times are logged in request order. Both cache-directory helpers defer to
 * SynthesisCacheRoot.
 */
#include "Murmuro/kokoro/TtsModels.h"

#include "Murmuro/kokoro/KokoroSynthesizerModels.h"
#include "Murmuro/kokoro/KokoroVariantLabel.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/tts-text/SynthesisCacheRoot.h"
#include "Murmuro/tts-text/TTSError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::MultiArray;

const AppLogger& ttsModelsLogger()
{
    static const AppLogger instance("TtsModels");
    return instance;
}

// With no set or an empty set, both variants are requested. Otherwise the set is ordered by file
// name, so the load list and the log follow file-name order rather than the variant's own
// ordering.
std::vector<TtsModels::Variant> requestedVariantList(const std::optional<std::set<TtsModels::Variant>>& variants)
{
    if (!variants || variants->empty()) {
        return { TtsModels::Variant::fiveSecond, TtsModels::Variant::fifteenSecond };
    }
    std::vector<TtsModels::Variant> list(variants->begin(), variants->end());
    std::sort(list.begin(), list.end(),
        [](TtsModels::Variant a, TtsModels::Variant b) { return a.fileName() < b.fileName(); });
    return list;
}

// The declared "random_phases" shape with any-size dimensions taken as 1 (the
// size a flexible input accepts by default), else [1, 9].
MultiArray::Shape randomPhasesShape(const Platform::ml::Model& model)
{
    const auto& inputs = model.modelDescription().inputDescriptionsByName;
    const auto it = inputs.find("random_phases");
    if (it == inputs.end() || it->second.shape.empty()) {
        return { 1, 9 };
    }
    MultiArray::Shape shape = it->second.shape;
    // Negative dimensions are the any-size ones; for example a declared shape [1, -1] becomes [1,
    // 1].
    std::replace_if(
        shape.begin(), shape.end(), [](std::int64_t dimension) { return dimension < 0; }, 1);
    return shape;
}

MultiArray filledArray(const MultiArray::Shape& shape, DataType dataType, double value)
{
    // A new array starts zeroed, so this pass is what sets every element to the given value, such
    // as the ones of the attention mask.
    MultiArray array(shape, dataType);
    for (std::int64_t index = 0; index < array.count(); ++index) {
        array.setValue(index, value);
    }
    return array;
}

std::string secondsWithTwoDecimals(double seconds)
{
    // snprintf truncates to the buffer instead of writing past it; for example 0.4567 becomes
    // "0.46".
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

} // namespace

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
    return Platform::ml::PredictionOptions { .outputBackings = {} };
}

TtsModels TtsModels::download(const std::optional<std::set<Variant>>& variants, const std::string&,
    const std::optional<std::filesystem::path>& directory, const DownloadUtils::ProgressHandler& progressHandler,
    const Platform::CancellationToken& cancellation)
{
    // An explicit directory replaces the cache root, and the models are looked up in its Models
    // subfolder.
    const std::filesystem::path base = directory ? *directory : getCacheDirectory();
    const std::vector<Variant> list = requestedVariantList(variants);
    std::vector<std::string> names;
    for (const Variant variant : list) {
        names.push_back(variant.fileName());
    }
    // A hint naming the package is passed only when exactly one variant is requested.
    const std::optional<std::string> variantHint = list.size() == 1 ? std::optional(names.front()) : std::nullopt;
    const DownloadUtils::LoadedModels loaded
        = DownloadUtils::loadModels(Repo::kokoro, names, base / TtsConstants::defaultModelsSubdirectory,
            Platform::ml::ComputeUnits::cpuAndGPU, variantHint, progressHandler, cancellation);

    ModelMap models;
    for (const Variant variant : list) {
        const auto it = loaded.find(variant.fileName());
        // A variant missing from the load, or loaded as null, aborts the whole call before any
        // warm-up runs.
        if (it == loaded.end() || !it->second) {
            throw TTSError::modelNotFound(variant.fileName());
        }
        models[variant] = it->second;
    }

    // Warm-ups run in the map's order. The timings are kept per variant so that the log below can
    // follow the requested order instead.
    std::map<Variant, double> warmUpSeconds;
    for (const auto& [variant, model] : models) {
        const auto start = std::chrono::steady_clock::now();
        warmUpModel(*model, variant);
        warmUpSeconds[variant] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    for (const Variant variant : list) {
        if (const auto it = warmUpSeconds.find(variant); it != warmUpSeconds.end()) {
            ttsModelsLogger().info("Warm-up completed for " + kokoroVariantLabel(variant) + " in "
                + secondsWithTwoDecimals(it->second) + "s");
        }
    }
    return TtsModels(std::move(models));
}

void TtsModels::warmUpModel(const Platform::ml::Model& model, Variant variant)
{
    try {
        // Clamped to at least 1, so a zero or negative inferred size still gives a non-empty [1,
        // n] array.
        const std::int64_t length = std::max(1, KokoroSynthesizer::inferTokenLength(model));
        const std::int64_t referenceWidth = std::max(1, KokoroSynthesizer::refDim(model));
        // input_ids, ref_s and random_phases stay zeroed. Only the mask is filled with ones, so
        // every position counts.
        const Platform::ml::DictionaryFeatureProvider input(Platform::ml::FeatureMap {
            { "input_ids", Platform::ml::FeatureValue::withMultiArray(MultiArray({ 1, length }, DataType::int32)) },
            { "attention_mask",
                Platform::ml::FeatureValue::withMultiArray(filledArray({ 1, length }, DataType::int32, 1.0)) },
            { "ref_s",
                Platform::ml::FeatureValue::withMultiArray(MultiArray({ 1, referenceWidth }, DataType::float32)) },
            { "random_phases",
                Platform::ml::FeatureValue::withMultiArray(MultiArray(randomPhasesShape(model), DataType::float32)) },
        });
        // The result is discarded; only the side effect of running one prediction matters here.
        model.prediction(input, optimizedPredictionOptions());
    } catch (const std::exception& error) {
        ttsModelsLogger().warning(
            "Warm-up prediction failed for variant " + kokoroVariantLabel(variant) + ": " + error.what());
    }
}

} // namespace Murmuro
