/*
 * Keeps Kokoro models per variant behind one mutex, filling them on demand. A load first finds
 * which variants are not installed, downloads only those not already fetched, then installs the
 * fetched ones, recording each one's token length and, once, the reference embedding width.
 * Downloads run with the lock released, and log lines are written after it is let go. Fetched
 * packages sit in downloadedModels_ apart from the installed kokoroModels_, so a variant fetched
 * during a load that later failed is not downloaded again.
 */
#include "Murmuro/kokoro/KokoroModelCache.h"

#include "Murmuro/kokoro/KokoroSynthesizerModels.h"
#include "Murmuro/kokoro/KokoroVariantLabel.h"
#include "Murmuro/kokoro/TtsConstants.h"
#include "Murmuro/tts-text/TTSError.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Murmuro {

namespace {

// No set or an empty set means both the 5- and 15-second variants.
std::set<ModelNames::TTS::Variant> requestedVariants(const std::optional<std::set<ModelNames::TTS::Variant>>& variants)
{
    if (!variants || variants->empty()) {
        return { ModelNames::TTS::Variant::fiveSecond, ModelNames::TTS::Variant::fifteenSecond };
    }
    return *variants;
}

std::string readyLine(const TtsModels::ModelMap& models)
{
    std::vector<std::string> labels;
    for (const auto& [variant, model] : models) {
        labels.push_back(kokoroVariantLabel(variant));
    }
    // Sorted by label, so the line reads the same whatever order the map holds.
    std::sort(labels.begin(), labels.end());
    std::string joined;
    for (const std::string& label : labels) {
        // The separator goes only before the second and later labels, giving e.g. "[a, b]".
        joined += (joined.empty() ? "" : ", ") + label;
    }
    return "Kokoro models ready: [" + joined + "]";
}

} // namespace

KokoroModelCache::KokoroModelCache(std::optional<std::filesystem::path> directory)
    : directory_(std::move(directory))
{
}

void KokoroModelCache::loadModelsIfNeeded(
    const std::optional<std::set<Variant>>& variants, const Platform::CancellationToken& cancellation)
{
    // missingVariants takes the lock on its own, so another caller may install a variant between
    // this check and the install below.
    const std::set<Variant> missing = missingVariants(requestedVariants(variants));
    if (missing.empty()) {
        return;
    }
    std::set<Variant> toFetch;
    {
        std::lock_guard lock(mutex_);
        for (const Variant variant : missing) {
            // Variants fetched earlier but never installed are not fetched again.
            if (!downloadedModels_.contains(variant)) {
                toFetch.insert(variant);
            }
        }
    }
    if (!toFetch.empty()) {
        fetchModels(toFetch, cancellation);
    }
    // Throws modelNotFound when the download did not produce a requested variant.
    installLoadedModels(missing);
}

std::shared_ptr<const Platform::ml::Model> KokoroModelCache::model(
    Variant variant, const Platform::CancellationToken& cancellation)
{
    {
        std::lock_guard lock(mutex_);
        if (const auto it = kokoroModels_.find(variant); it != kokoroModels_.end()) {
            return it->second;
        }
    }
    // Loading runs without the lock; the map is searched again afterwards because the load
    // installs into it.
    loadModelsIfNeeded(std::set { variant }, cancellation);
    std::lock_guard lock(mutex_);
    if (const auto it = kokoroModels_.find(variant); it != kokoroModels_.end()) {
        return it->second;
    }
    throw TTSError::modelNotFound(variant.fileName());
}

int KokoroModelCache::tokenLength(Variant variant, const Platform::CancellationToken& cancellation)
{
    {
        std::lock_guard lock(mutex_);
        if (const auto it = tokenLengthCache_.find(variant); it != tokenLengthCache_.end()) {
            return it->second;
        }
    }
    // model() is called with the lock released since it may load; two callers can compute the same
    // length, and the later write stays.
    const int length = KokoroSynthesizer::inferTokenLength(*model(variant, cancellation));
    std::lock_guard lock(mutex_);
    tokenLengthCache_[variant] = length;
    return length;
}

int KokoroModelCache::referenceEmbeddingDimension(const Platform::CancellationToken& cancellation)
{
    std::shared_ptr<const Platform::ml::Model> candidate;
    {
        std::lock_guard lock(mutex_);
        if (referenceDimension_) {
            return *referenceDimension_;
        }
        // Chosen under the lock, which referenceCandidate requires.
        candidate = referenceCandidate();
    }
    if (!candidate) {
        // With nothing installed, only the 15-second variant is loaded to get a candidate.
        loadModelsIfNeeded(std::set { Variant(Variant::fifteenSecond) }, cancellation);
        std::lock_guard lock(mutex_);
        candidate = referenceCandidate();
        if (!candidate) {
            throw TTSError::modelNotFound("Kokoro reference embedding model not available");
        }
    }
    std::lock_guard lock(mutex_);
    // Another caller may have fixed it meanwhile; the first value stays.
    if (!referenceDimension_) {
        referenceDimension_ = KokoroSynthesizer::refDim(*candidate);
    }
    return *referenceDimension_;
}

void KokoroModelCache::registerPreloadedModels(const TtsModels& models)
{
    std::lock_guard lock(mutex_);
    for (const auto& [variant, model] : models.kokoroModels()) {
        // Null entries are skipped, so this path never installs a null model.
        if (!model) {
            continue;
        }
        // Also recorded as downloaded, so a later load of this variant installs it without
        // fetching.
        downloadedModels_[variant] = model;
        kokoroModels_[variant] = model;
        tokenLengthCache_[variant] = KokoroSynthesizer::inferTokenLength(*model);
    }
    // Preloading fixes the width only when no model has set it yet.
    if (!referenceDimension_) {
        if (const auto candidate = referenceCandidate()) {
            referenceDimension_ = KokoroSynthesizer::refDim(*candidate);
        }
    }
}

std::set<KokoroModelCache::Variant> KokoroModelCache::missingVariants(const std::set<Variant>& requested) const
{
    std::lock_guard lock(mutex_);
    std::set<Variant> missing;
    for (const Variant variant : requested) {
        if (!kokoroModels_.contains(variant)) {
            missing.insert(variant);
        }
    }
    return missing;
}

std::shared_ptr<const Platform::ml::Model> KokoroModelCache::referenceCandidate() const
{
    // Prefers the 15-second model; otherwise the first entry in map order, or null when nothing is
    // installed.
    if (const auto it = kokoroModels_.find(Variant::fifteenSecond); it != kokoroModels_.end()) {
        return it->second;
    }
    return kokoroModels_.empty() ? nullptr : kokoroModels_.begin()->second;
}

void KokoroModelCache::fetchModels(const std::set<Variant>& variants, const Platform::CancellationToken& cancellation)
{
    // Loading takes seconds; the lock is taken only to install the result.
    const TtsModels loaded
        = TtsModels::download(variants, TtsConstants::defaultRepository, directory_, {}, cancellation);
    std::lock_guard lock(mutex_);
    for (const auto& [variant, model] : loaded.kokoroModels()) {
        // A variant downloaded again replaces the earlier entry.
        downloadedModels_[variant] = model;
    }
}

void KokoroModelCache::installLoadedModels(const std::set<Variant>& missing)
{
    std::vector<std::string> lines;
    std::optional<Variant> unavailable;
    {
        std::lock_guard lock(mutex_);
        for (const Variant variant : missing) {
            const auto it = downloadedModels_.find(variant);
            if (it == downloadedModels_.end()) {
                // Stops at the first variant missing: those installed before it in this loop stay
                // installed, but no ready line is logged and modelNotFound is thrown below.
                unavailable = variant;
                break;
            }
            kokoroModels_[variant] = it->second;
            tokenLengthCache_[variant] = KokoroSynthesizer::inferTokenLength(*it->second);
            lines.push_back("Loaded Kokoro " + kokoroVariantLabel(variant) + " model from cache");
        }
        if (!unavailable) {
            if (!referenceDimension_) {
                if (const auto candidate = referenceCandidate()) {
                    referenceDimension_ = KokoroSynthesizer::refDim(*candidate);
                }
            }
            lines.push_back(readyLine(kokoroModels_));
        }
    }
    // Logged after the lock is let go: a log sink may call anything.
    for (const std::string& line : lines) {
        logger_.info(line);
    }
    if (unavailable) {
        throw TTSError::modelNotFound(unavailable->fileName());
    }
}

} // namespace Murmuro
