#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Platform/Environment.h"
#include "Platform/ml/Model.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Murmuro {

// Predicts the Kokoro phoneme tokens of an English word no lexicon knows,
// with a small encoder-decoder network decoded greedily. Loads its
// vocabulary and both models on first use and never downloads them.
//
// Thread-safe: loading is serialised; predictions run outside the lock on the
// immutable loaded models.
class G2PModel {
public:
    // The environment variable `name`, or none when unset.
    using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
    // The folder holding "g2p_vocab.json", "G2PEncoder.mlmodelc" and
    // "G2PDecoder.mlmodelc"; asked on every load attempt and may throw.
    using ModelFolder = std::function<std::filesystem::path()>;

    static constexpr int maxDecodeSteps = 64;

    explicit G2PModel(ModelFolder modelFolder, EnvironmentLookup environment = Platform::Environment::value);

    // The process-wide instance over "<synthesis cache>/Models/kokoro".
    static G2PModel& shared();

    // The tokens of a normalised word (lower-case letters, digits,
    // apostrophes), or none when the model gives nothing usable. Load
    // failures throw, unless the environment has "CI", where they are logged
    // and give none; prediction failures always throw G2PModelError.
    std::optional<std::vector<std::string>> phonemize(const std::string& word);

    // Loads the vocabulary and the models unless they are loaded; throws
    // what loading throws.
    void ensureModelsAvailable();

private:
    // What a prediction needs, taken under the lock.
    using GraphemeIds = std::unordered_map<std::string, std::int32_t>;
    using PhonemesById = std::unordered_map<std::int64_t, std::string>;

    struct LoadedState {
        std::shared_ptr<const GraphemeIds> graphemeToId;
        std::shared_ptr<const PhonemesById> idToPhoneme;
        std::int32_t bosTokenId = 1;
        std::int32_t eosTokenId = 2;
        std::int32_t unkTokenId = 3;
        std::shared_ptr<Platform::ml::Model> encoder;
        std::shared_ptr<Platform::ml::Model> decoder;
    };

    std::optional<LoadedState> loadedState();
    // Requires mutex_.
    void loadIfNeeded();
    void loadVocabulary(const std::filesystem::path& file);
    void loadModels(const std::filesystem::path& folder);

    std::vector<std::int32_t> encoderInput(const LoadedState& state, const std::string& word) const;
    Platform::ml::MultiArray encode(const LoadedState& state, const std::vector<std::int32_t>& inputIds) const;
    std::vector<std::int64_t> decode(const LoadedState& state, const Platform::ml::MultiArray& hiddenStates) const;
    std::optional<std::vector<std::string>> phonemesOf(
        const LoadedState& state, const std::vector<std::int64_t>& ids) const;

    AppLogger logger_ { "com.murmuro.tts", "G2PModel" };
    ModelFolder modelFolder_;
    EnvironmentLookup environment_;

    std::mutex mutex_;
    // Null until loaded; shared with predictions in flight.
    std::shared_ptr<const GraphemeIds> graphemeToId_;
    std::shared_ptr<const PhonemesById> idToPhoneme_;
    std::int32_t bosTokenId_ = 1;
    std::int32_t eosTokenId_ = 2;
    std::int32_t unkTokenId_ = 3;
    std::shared_ptr<Platform::ml::Model> encoder_;
    std::shared_ptr<Platform::ml::Model> decoder_;
};

} // namespace Murmuro
