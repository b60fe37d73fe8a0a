#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/tts-text/MultilingualG2PLanguage.h"
#include "Platform/Environment.h"
#include "Platform/ml/Model.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// Predicts the IPA of a word in one of the model's languages with a
// byte-level encoder-decoder network: the input is the UTF-8 of the
// language's prefix and the word, the output UTF-8 bytes of IPA. Loads both
// models on first use and never downloads them.
//
// Thread-safe: loading is serialised; predictions run outside the lock on the
// immutable loaded models.
class MultilingualG2PModel {
public:
    // The environment variable `name`, or none when unset.
    using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
    // The folder holding "MultilingualG2PEncoder.mlmodelc" and
    // "MultilingualG2PDecoder.mlmodelc"; asked on every load attempt and may
    // throw.
    using ModelFolder = std::function<std::filesystem::path()>;

    static constexpr std::int32_t padTokenId = 0;
    static constexpr std::int32_t eosTokenId = 1;
    // Byte b is token b + byteOffset.
    static constexpr std::int32_t byteOffset = 3;
    static constexpr int maxDecodeSteps = 128;

    explicit MultilingualG2PModel(
        ModelFolder modelFolder, EnvironmentLookup environment = Platform::Environment::value);

    // The process-wide instance over "<synthesis cache>/Models/charsiu-g2p-byt5".
    static MultilingualG2PModel& shared();

    // The IPA characters of the word, white space dropped: possibly empty,
    // none when the output is no UTF-8 text or empty. Load failures throw,
    // unless the environment has "CI", where they are logged and give none;
    // prediction failures always throw MultilingualG2PError.
    std::optional<std::vector<std::string>> phonemize(const std::string& word, MultilingualG2PLanguage language);

    // Loads both models unless they are loaded; throws what loading throws.
    void ensureModelsAvailable();

private:
    struct LoadedModels {
        std::shared_ptr<Platform::ml::Model> encoder;
        std::shared_ptr<Platform::ml::Model> decoder;
    };

    std::optional<LoadedModels> loadedModels();
    // Requires mutex_.
    void loadIfNeeded();

    Platform::ml::MultiArray encode(const LoadedModels& models, const Platform::ml::MultiArray& inputIds,
        const Platform::ml::MultiArray& attentionMask) const;
    std::vector<std::int32_t> decode(const LoadedModels& models, const Platform::ml::MultiArray& hiddenStates,
        const Platform::ml::MultiArray& attentionMask) const;

    AppLogger logger_ { "com.murmuro.tts", "MultilingualG2PModel" };
    ModelFolder modelFolder_;
    EnvironmentLookup environment_;

    std::mutex mutex_;
    std::shared_ptr<Platform::ml::Model> encoder_;
    std::shared_ptr<Platform::ml::Model> decoder_;
};

} // namespace Murmuro
