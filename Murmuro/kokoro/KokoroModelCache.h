#pragma once

#include "Murmuro/kokoro/TtsModels.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/ModelNames.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace Murmuro {

// Every Kokoro model an owner uses, loaded on demand or registered by the
// owner, with each variant's token capacity and the style-vector width.
// Nothing is ever evicted. Thread-safe: models load outside the lock and are
// installed under it, so two overlapping callers that miss the same variant
// both load it and the later one wins. Held by std::shared_ptr.
class KokoroModelCache {
public:
    using Variant = ModelNames::TTS::Variant;

    // `directory` is the base handed to TtsModels::download; none means the
    // synthesis cache root.
    explicit KokoroModelCache(std::optional<std::filesystem::path> directory = std::nullopt);

    // Makes the variants ready (both when none or an empty set is given).
    // Errors: those of TtsModels::download, unchanged (the cache keeps what it
    // had), and TTSError::modelNotFound naming a package still missing.
    void loadModelsIfNeeded(const std::optional<std::set<Variant>>& variants = std::nullopt,
        const Platform::CancellationToken& cancellation = {});

    std::shared_ptr<const Platform::ml::Model> model(
        Variant variant, const Platform::CancellationToken& cancellation = {});
    int tokenLength(Variant variant, const Platform::CancellationToken& cancellation = {});
    // Fixed by the first model that sets it (the 15-second one when present).
    int referenceEmbeddingDimension(const Platform::CancellationToken& cancellation = {});

    // Takes the caller's models as they are; replaces earlier ones.
    void registerPreloadedModels(const TtsModels& models);

private:
    using ModelMap = TtsModels::ModelMap;

    std::set<Variant> missingVariants(const std::set<Variant>& requested) const;
    // Requires mutex_.
    std::shared_ptr<const Platform::ml::Model> referenceCandidate() const;
    void fetchModels(const std::set<Variant>& variants, const Platform::CancellationToken& cancellation);
    void installLoadedModels(const std::set<Variant>& missing);

    const AppLogger logger_ { "com.murmuro.tts", "KokoroModelCache" };
    const std::optional<std::filesystem::path> directory_;

    mutable std::mutex mutex_;
    ModelMap kokoroModels_;
    std::map<Variant, int> tokenLengthCache_;
    ModelMap downloadedModels_;
    std::optional<int> referenceDimension_;
};

} // namespace Murmuro
