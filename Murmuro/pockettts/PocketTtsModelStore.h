#pragma once

#include "Murmuro/pockettts/PocketTtsConstantsBundle.h"
#include "Murmuro/pockettts/PocketTtsVoiceData.h"
#include "Murmuro/shared/AppLogger.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// Everything PocketTTS loads from disk, loaded once and kept for the store's
// life: the four synthesis models, the constants, voices by the name the
// caller gave, and on demand the Mimi encoder for voice cloning. Files are
// fetched first when missing (PocketTtsResourceDownloader). Every accessor
// fails with PocketTTSError::modelNotFound naming the item while it is not
// loaded.
//
// Thread-safe. The fields' lock is never held across a download, a model
// load or an encoder prediction; loading and cloning run one at a time on a
// lock of their own, and re-check the fields once they hold it. Two
// overlapping voiceData() calls for a new voice may both read it.
class PocketTtsModelStore {
public:
    using Model = Platform::ml::Model;

    // `directory` is the cache root; none means PocketTtsResourceDownloader's
    // default.
    explicit PocketTtsModelStore(std::optional<std::filesystem::path> directory = std::nullopt);

    // Makes sure of the repository, loads the four models, then the
    // constants. Returns at once once the models are loaded, even when the
    // constants failed to load (constants() then keeps failing). Errors: the
    // downloader's, the model loader's PlatformError, PocketTtsConstantsLoader's.
    void loadIfNeeded(const Platform::CancellationToken& cancellation = {});

    // What a caller loaded itself (models built in memory, a benchmark's or
    // a test's): every item given replaces the store's, the rest stay as
    // they are. Models count as loaded once cond_step is set, as after
    // loadIfNeeded().
    struct Preloaded {
        std::optional<std::filesystem::path> repository;
        std::shared_ptr<const Model> condStep;
        std::shared_ptr<const Model> flowlmStep;
        std::shared_ptr<const Model> flowDecoder;
        std::shared_ptr<const Model> mimiDecoder;
        std::optional<PocketTtsConstantsBundle> constants;
    };
    void registerPreloaded(Preloaded preloaded);

    std::shared_ptr<const Model> condStep() const;
    std::shared_ptr<const Model> flowlmStep() const;
    std::shared_ptr<const Model> flowDecoder() const;
    std::shared_ptr<const Model> mimiDecoder() const;
    // A copy sharing the store's float storage.
    PocketTtsConstantsBundle constants() const;
    std::filesystem::path repoDir() const;

    // Cached by `voice` exactly as given. Fails with "PocketTTS repository
    // not loaded" before the repository is known, else with the downloader's
    // errors.
    PocketTtsVoiceData voiceData(const std::string& voice, const Platform::CancellationToken& cancellation = {});

    // Makes sure of the repository and the encoder's files, then loads the
    // encoder; also makes the repository known. Errors: the downloader's and
    // the model loader's.
    void loadMimiEncoderIfNeeded(const Platform::CancellationToken& cancellation = {});
    std::shared_ptr<const Model> mimiEncoder() const;
    // Whether the encoder's folder is in the known repository; looks at the
    // disk only.
    bool isMimiEncoderAvailable() const;

    // PocketTtsVoiceCloner with the loaded encoder; the voice is not cached.
    PocketTtsVoiceData cloneVoice(
        const std::filesystem::path& audioFile, const Platform::CancellationToken& cancellation = {});
    PocketTtsVoiceData cloneVoice(
        const std::vector<float>& samples, const Platform::CancellationToken& cancellation = {});

private:
    using ModelField = std::shared_ptr<const Model> PocketTtsModelStore::*;

    // The field, or modelNotFound(`missingMessage`).
    std::shared_ptr<const Model> loadedModel(ModelField field, const std::string& missingMessage) const;
    void loadSynthesisModels(const std::filesystem::path& repository);

    const AppLogger logger_ { "com.murmuro.tts", "PocketTtsModelStore" };
    const std::optional<std::filesystem::path> directory_;

    // Serialises loading and cloning; guards nothing else.
    std::mutex callMutex_;
    // Guards the fields below.
    mutable std::mutex mutex_;
    std::shared_ptr<const Model> condStepModel_;
    std::shared_ptr<const Model> flowlmStepModel_;
    std::shared_ptr<const Model> flowDecoderModel_;
    std::shared_ptr<const Model> mimiDecoderModel_;
    std::shared_ptr<const Model> mimiEncoderModel_;
    std::optional<PocketTtsConstantsBundle> constantsBundle_;
    std::map<std::string, PocketTtsVoiceData> voiceCache_;
    std::optional<std::filesystem::path> repoDirectory_;
};

} // namespace Murmuro
