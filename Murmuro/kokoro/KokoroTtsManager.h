#pragma once

#include "Murmuro/kokoro/KokoroModelCache.h"
#include "Murmuro/kokoro/LexiconAssetManager.h"
#include "Murmuro/kokoro/SynthesisResult.h"
#include "Murmuro/kokoro/TtsModels.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/tts-text/TtsCustomLexicon.h"
#include "Platform/CancellationToken.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Murmuro {

// The Kokoro engine's facade: prepares a text with the text front end, makes
// sure the lexicon and voice files are present, and runs KokoroSynthesizer
// with this manager's model cache, lexicon assets and custom lexicon bound.
//
// Thread-safe: operations may overlap (two syntheses at once). The mutable
// fields are guarded by a mutex held only around each read or update, never
// across downloads or synthesis, so overlapping callers may ensure the same
// voice file twice, which is harmless.
class KokoroTtsManager {
public:
    using Variant = ModelNames::TTS::Variant;

    // Loads nothing. With a `directory`, the manager makes its own model
    // cache for that directory and ignores `modelCache`.
    explicit KokoroTtsManager(std::string defaultVoice = "af_heart", std::int64_t defaultSpeakerId = 0,
        std::optional<std::filesystem::path> directory = std::nullopt,
        std::shared_ptr<KokoroModelCache> modelCache = std::make_shared<KokoroModelCache>(),
        std::optional<TtsCustomLexicon> customLexicon = std::nullopt);

    // True once an initialize has succeeded (and until cleanup()).
    bool isAvailable() const;

    // Takes the caller's loaded models, then ensures the lexicon file, the
    // preload voices plus the default voice, the phoneme dictionary and the
    // models' readiness. A failure leaves the models registered but the
    // manager unavailable.
    void initialize(const TtsModels& models, const std::optional<std::set<std::string>>& preloadVoices,
        const Platform::CancellationToken& cancellation = {});
    // Downloads both model variants first (below the manager's directory, or
    // the synthesis cache root).
    void initialize(const std::optional<std::set<std::string>>& preloadVoices,
        const Platform::CancellationToken& cancellation = {});

    // A complete 24 kHz mono 16-bit WAV file. A blank `voice` means the
    // default voice when `speakerId` is the default speaker, else the
    // speaker's voice from the constant voice list. Errors: TTSError
    // (modelNotFound "Kokoro model not initialized" before initialize, and a
    // voice file that cannot be fetched), the synthesizer's, unchanged, and
    // CancellationError.
    std::vector<std::uint8_t> synthesize(const std::string& text, const std::optional<std::string>& voice,
        float voiceSpeed, std::int64_t speakerId, std::optional<Variant> variantPreference, bool deEss,
        const Platform::CancellationToken& cancellation = {});
    KokoroSynthesizer::SynthesisResult synthesizeDetailed(const std::string& text,
        const std::optional<std::string>& voice, float voiceSpeed, std::int64_t speakerId,
        std::optional<Variant> variantPreference, bool deEss, const Platform::CancellationToken& cancellation = {});
    // Synthesises first and then replaces `outputURL` atomically, so a failed
    // synthesis or write leaves any earlier file whole. Write errors are
    // std::filesystem::filesystem_error.
    void synthesizeToFile(const std::string& text, const std::filesystem::path& outputURL,
        const std::optional<std::string>& voice, float voiceSpeed, std::int64_t speakerId,
        std::optional<Variant> variantPreference, bool deEss, const Platform::CancellationToken& cancellation = {});

    // Ensures the voice's file, then makes it the default with `speakerId`.
    // On failure the previous default voice and speaker stay.
    void setDefaultVoice(
        const std::string& voice, std::int64_t speakerId, const Platform::CancellationToken& cancellation = {});

    // Takes effect at the next synthesis; none removes it.
    void setCustomLexicon(std::optional<TtsCustomLexicon> lexicon);
    std::optional<TtsCustomLexicon> currentCustomLexicon() const;

    // Back to not initialized: forgets the models handed over, the lexicon
    // check and the ensured voices. The model cache, default voice and
    // custom lexicon stay; no file is touched.
    void cleanup();

    // The voice a synthesis uses (see synthesize).
    std::string resolveVoice(const std::optional<std::string>& voice, std::int64_t speakerId) const;
    // Trimmed; "af_heart" when nothing is left.
    static std::string normalizeVoice(const std::string& voice);
    // The index of `speakerId` in the voice list: |speakerId| mod its size,
    // also for the most negative id.
    static std::size_t speakerVoiceIndex(std::int64_t speakerId);

private:
    void preloadVoiceEmbeddings(
        const std::optional<std::set<std::string>>& voices, const Platform::CancellationToken& cancellation);
    void ensureAssets(const Platform::CancellationToken& cancellation);
    void ensureVoice(const std::string& voice, const Platform::CancellationToken& cancellation);
    bool isEnsured(const std::string& voice) const;
    void markEnsured(const std::string& voice);
    KokoroSynthesizer::SynthesisResult synthesizeCommon(const std::string& text,
        const std::optional<std::string>& voice, float voiceSpeed, std::int64_t speakerId,
        std::optional<Variant> variantPreference, bool deEss, const Platform::CancellationToken& cancellation);

    const AppLogger logger_ { "KokoroTtsManager" };
    const std::optional<std::filesystem::path> directory_;
    const std::shared_ptr<KokoroModelCache> modelCache_;
    const std::shared_ptr<LexiconAssetManager> lexiconAssets_;

    mutable std::mutex mutex_;
    std::optional<TtsModels> ttsModels_;
    bool isInitialized_ = false;
    bool assetsReady_ = false;
    std::string defaultVoice_;
    std::int64_t defaultSpeakerId_ = 0;
    std::set<std::string> ensuredVoices_;
    // Shared with the syntheses that bound it; replaced, never changed.
    std::shared_ptr<const TtsCustomLexicon> customLexicon_;
};

} // namespace Murmuro
