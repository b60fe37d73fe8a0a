#pragma once

#include "Murmuro/pockettts/PocketTtsAudioStream.h"
#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/pockettts/PocketTtsModelStore.h"
#include "Murmuro/pockettts/PocketTtsSynthesisResult.h"
#include "Murmuro/pockettts/PocketTtsVoiceData.h"
#include "Murmuro/shared/AppLogger.h"
#include "Platform/CancellationToken.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// The PocketTTS engine's facade: initialise once (download and load through
// its own model store), then synthesize WAV bytes, a detailed result, a
// stream of 80 ms frames or a WAV file, and clone voices. Every synthesis
// binds the store for its call and passes no seed, so each call draws fresh
// noise.
//
// Thread-safe: the mutex guards the default voice and the initialised flag
// and is held only while they are read or set, never across synthesis,
// loading or cloning, so several calls may run at once and share the store.
// A call reads the flag once, when it starts: cleanup() does not stop work
// under way.
class PocketTtsManager {
public:
    // Loads nothing; `directory` is the cache root (none: the downloader's
    // default).
    explicit PocketTtsManager(std::string defaultVoice = PocketTtsConstants::defaultVoice,
        std::optional<std::filesystem::path> directory = std::nullopt);

    bool isAvailable() const;

    // Downloads what is missing and loads the store (nothing once it has
    // loaded). Its errors pass through and leave the manager uninitialised.
    void initialize(const Platform::CancellationToken& cancellation = {});

    // Synthesis operations fail with modelNotFound("PocketTTS model not
    // initialized") before initialize() and after cleanup(). A missing voice
    // means the default voice. Other errors are the synthesizer's, unchanged.
    std::vector<std::uint8_t> synthesize(const std::string& text,
        const std::optional<std::string>& voice = std::nullopt, float temperature = PocketTtsConstants::temperature,
        bool deEss = true, const Platform::CancellationToken& cancellation = {});
    std::vector<std::uint8_t> synthesize(const std::string& text, const PocketTtsVoiceData& voiceData,
        float temperature = PocketTtsConstants::temperature, bool deEss = true,
        const Platform::CancellationToken& cancellation = {});
    PocketTtsSynthesisResult synthesizeDetailed(const std::string& text,
        const std::optional<std::string>& voice = std::nullopt, float temperature = PocketTtsConstants::temperature,
        bool deEss = true, const Platform::CancellationToken& cancellation = {});
    // Set-up failures are thrown here; the store is needed only until the
    // stream exists.
    PocketTtsAudioStream synthesizeStreaming(const std::string& text,
        const std::optional<std::string>& voice = std::nullopt, float temperature = PocketTtsConstants::temperature);
    PocketTtsAudioStream synthesizeStreaming(const std::string& text, const PocketTtsVoiceData& voiceData,
        float temperature = PocketTtsConstants::temperature);
    // Synthesises first, then replaces `outputURL` atomically, so a failed
    // call (uninitialised, a failed synthesis or write) leaves an earlier
    // file whole. Write errors are std::filesystem::filesystem_error.
    void synthesizeToFile(const std::string& text, const std::filesystem::path& outputURL,
        const std::optional<std::string>& voice = std::nullopt, float temperature = PocketTtsConstants::temperature,
        bool deEss = true, const Platform::CancellationToken& cancellation = {});

    std::string defaultVoice() const;
    // Not validated; takes effect for later calls only.
    void setDefaultVoice(std::string voice);
    // Marks the manager uninitialised; the store keeps its models.
    void cleanup();

    // Whether the known repository holds the Mimi encoder; false before the
    // repository is known. Looks at the disk only.
    bool isVoiceCloningAvailable() const;
    // Loads the encoder (downloading it when missing), then clones. Work
    // either way, initialised or not.
    PocketTtsVoiceData cloneVoice(
        const std::filesystem::path& audioFile, const Platform::CancellationToken& cancellation = {});
    // `samples`: mono, 24 kHz.
    PocketTtsVoiceData cloneVoice(
        const std::vector<float>& samples, const Platform::CancellationToken& cancellation = {});
    void saveClonedVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file) const;
    // Clones, then saves; no voice is returned when saving fails.
    PocketTtsVoiceData cloneVoiceToFile(const std::filesystem::path& audioFile, const std::filesystem::path& outputFile,
        const Platform::CancellationToken& cancellation = {});
    PocketTtsVoiceData loadClonedVoice(const std::filesystem::path& file) const;

    const std::shared_ptr<PocketTtsModelStore>& modelStore() const noexcept { return modelStore_; }

private:
    // The voice to use (`voice`, else the default), or modelNotFound when
    // uninitialised.
    std::string initializedVoice(const std::optional<std::string>& voice) const;

    const AppLogger logger_ { "PocketTtsManager" };
    // Set once at construction; the store is thread-safe itself.
    const std::shared_ptr<PocketTtsModelStore> modelStore_;
    mutable std::mutex mutex_;
    std::string defaultVoice_;
    bool isInitialized_ = false;
};

} // namespace Murmuro
