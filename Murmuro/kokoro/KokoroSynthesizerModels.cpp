/*
 * Gives the synthesizer access to the model cache and lexicon assets bound to the current Context,
 * failing with a processing error when either is absent. Token capacity and style width are read
 * from a model's input shapes, with fixed fallback sizes. directorySize sums file sizes through
 * error-code overloads, so it never throws and skips what it cannot read.
 */
#include "Murmuro/kokoro/KokoroSynthesizerModels.h"

#include "Murmuro/kokoro/KokoroModelCache.h"
#include "Murmuro/kokoro/LexiconAssetManager.h"
#include "Murmuro/kokoro/SynthesisContext.h"
#include "Murmuro/tts-text/TTSError.h"

#include <limits>
#include <set>
#include <string>
#include <system_error>

namespace Murmuro::KokoroSynthesizer {

namespace {

constexpr int kFallbackTokenLength = 124;
constexpr int kFallbackReferenceDimension = 256;

// Needs a shape of at least two dimensions whose last one is positive and fits in int: [1, 124]
// gives 124, while [124] or [1, -1] give the fallback.
int lastInputDimension(const Platform::ml::Model& model, const std::string& inputName, int fallback)
{
    const auto& inputs = model.modelDescription().inputDescriptionsByName;
    const auto it = inputs.find(inputName);
    if (it == inputs.end() || it->second.shape.size() < 2) {
        return fallback;
    }
    const std::int64_t last = it->second.shape.back();
    if (last <= 0 || last > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return static_cast<int>(last);
}

KokoroModelCache& boundModelCache()
{
    const auto& cache = Context::current().modelCache;
    // A missing cache is an error; no cache is created here.
    if (!cache) {
        throw TTSError::processingFailed("KokoroSynthesizer requires a model cache context. Use KokoroTtsManager or "
                                         "withModelCache(_:operation:).");
    }
    return *cache;
}

} // namespace

int inferTokenLength(const Platform::ml::Model& model)
{
    return lastInputDimension(model, "input_ids", kFallbackTokenLength);
}

int refDim(const Platform::ml::Model& model)
{
    return lastInputDimension(model, "ref_s", kFallbackReferenceDimension);
}

void loadModel(std::optional<ModelNames::TTS::Variant> variant, const Platform::CancellationToken& cancellation)
{
    KokoroModelCache& cache = boundModelCache();
    // A given variant is loaded alone; nullopt asks the cache for both variants.
    if (variant) {
        cache.loadModelsIfNeeded(std::set { *variant }, cancellation);
    } else {
        cache.loadModelsIfNeeded(std::nullopt, cancellation);
    }
}

std::shared_ptr<const Platform::ml::Model> model(
    ModelNames::TTS::Variant variant, const Platform::CancellationToken& cancellation)
{
    return boundModelCache().model(variant, cancellation);
}

int tokenLength(ModelNames::TTS::Variant variant, const Platform::CancellationToken& cancellation)
{
    return boundModelCache().tokenLength(variant, cancellation);
}

void ensureRequiredFiles(const Platform::CancellationToken& cancellation)
{
    const auto& assets = Context::current().lexiconAssets;
    if (!assets) {
        throw TTSError::processingFailed("KokoroSynthesizer requires lexicon assets context. Use KokoroTtsManager "
                                         "or withLexiconAssets(_:operation:).");
    }
    assets->ensureLexiconCache(cancellation);
}

std::int64_t directorySize(const std::filesystem::path& directory)
{
    std::error_code error;
    // Error-code overloads keep the walk from throwing; a missing or unopenable directory yields
    // 0.
    std::filesystem::recursive_directory_iterator it(
        directory, std::filesystem::directory_options::skip_permission_denied, error);
    if (error) {
        return 0;
    }
    std::int64_t total = 0;
    for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(error)) {
        // An error while advancing ends the walk, keeping the total so far.
        if (error) {
            break;
        }
        std::error_code entryError;
        // Directories and entries whose type cannot be read are skipped; files whose size lookup
        // fails add nothing.
        if (it->is_directory(entryError) || entryError) {
            continue;
        }
        const std::uintmax_t size = it->file_size(entryError);
        if (!entryError) {
            total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

} // namespace Murmuro::KokoroSynthesizer
