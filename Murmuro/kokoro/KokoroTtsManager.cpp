/*
 * Coordinates Kokoro speech synthesis. initialize registers the models, fetches the lexicon file,
 * the needed voice embeddings and the phoneme dictionary, and loads the model variants, and only
 * then marks the manager available. Every synthesis checks availability, prepares the text,
 * resolves and ensures a voice, and calls KokoroSynthesizer::synthesizeDetailed with the model
 * cache, lexicon assets and a snapshot of the custom lexicon bound. All mutable state sits behind
 * mutex_, which is taken in short sections only. The ensured-voice set and the assetsReady_ flag
 * keep fetches to one per voice or asset until cleanup clears them.
 */
#include "Murmuro/kokoro/KokoroTtsManager.h"

#include "Murmuro/kokoro/KokoroSynthesizer.h"
#include "Murmuro/kokoro/TtsConstants.h"
#include "Murmuro/kokoro/TtsResourceDownloader.h"
#include "Murmuro/tts-text/KokoroChunker.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Murmuro/tts-text/TtsTextPreprocessor.h"
#include "Platform/AtomicFileWriter.h"
#include "Platform/text/TrimmedText.h"

namespace Murmuro {

namespace {

std::string trimmedVoice(const std::string& voice)
{
    return std::string(Platform::text::trimmed(voice, Platform::text::TrimmedSet::whitespacesAndNewlines));
}

} // namespace

// modelCache_ reads directory_ in its initializer. This works because directory_ is declared, and
// so initialized, before it.
KokoroTtsManager::KokoroTtsManager(std::string defaultVoice, std::int64_t defaultSpeakerId,
    std::optional<std::filesystem::path> directory, std::shared_ptr<KokoroModelCache> modelCache,
    std::optional<TtsCustomLexicon> customLexicon)
    : directory_(std::move(directory))
    , modelCache_(directory_ ? std::make_shared<KokoroModelCache>(directory_) : std::move(modelCache))
    , lexiconAssets_(std::make_shared<LexiconAssetManager>())
    , defaultVoice_(normalizeVoice(defaultVoice))
    , defaultSpeakerId_(defaultSpeakerId)
{
    // Goes through setCustomLexicon, so the lexicon is wrapped in the same shared const form that
    // a later replacement uses.
    setCustomLexicon(std::move(customLexicon));
}

bool KokoroTtsManager::isAvailable() const
{
    const std::lock_guard lock(mutex_);
    return isInitialized_;
}

// The steps run in this order, and each may throw. isInitialized_ is set only after the last one
// returns, so a throw at any step leaves isAvailable() false.
void KokoroTtsManager::initialize(const TtsModels& models, const std::optional<std::set<std::string>>& preloadVoices,
    const Platform::CancellationToken& cancellation)
{
    {
        const std::lock_guard lock(mutex_);
        ttsModels_ = models;
    }
    modelCache_->registerPreloadedModels(models);
    ensureAssets(cancellation);
    // Runs after ensureAssets. The default voice is added inside, so it is fetched even when
    // preloadVoices is empty or nullopt.
    preloadVoiceEmbeddings(preloadVoices, cancellation);
    KokoroSynthesizer::loadSimplePhonemeDictionary(cancellation);
    modelCache_->loadModelsIfNeeded(models.availableVariants(), cancellation);
    {
        const std::lock_guard lock(mutex_);
        isInitialized_ = true;
    }
    logger_.notice("KokoroTtsManager initialized with provided models");
}

void KokoroTtsManager::initialize(
    const std::optional<std::set<std::string>>& preloadVoices, const Platform::CancellationToken& cancellation)
{
    // The downloaded models go to the other overload, so both paths share its ordering and failure
    // rules.
    const TtsModels models
        = TtsModels::download(std::nullopt, TtsConstants::defaultRepository, directory_, {}, cancellation);
    initialize(models, preloadVoices, cancellation);
}

std::vector<std::uint8_t> KokoroTtsManager::synthesize(const std::string& text, const std::optional<std::string>& voice,
    float voiceSpeed, std::int64_t speakerId, std::optional<Variant> variantPreference, bool deEss,
    const Platform::CancellationToken& cancellation)
{
    return synthesizeCommon(text, voice, voiceSpeed, speakerId, variantPreference, deEss, cancellation).audio;
}

KokoroSynthesizer::SynthesisResult KokoroTtsManager::synthesizeDetailed(const std::string& text,
    const std::optional<std::string>& voice, float voiceSpeed, std::int64_t speakerId,
    std::optional<Variant> variantPreference, bool deEss, const Platform::CancellationToken& cancellation)
{
    return synthesizeCommon(text, voice, voiceSpeed, speakerId, variantPreference, deEss, cancellation);
}

void KokoroTtsManager::synthesizeToFile(const std::string& text, const std::filesystem::path& outputURL,
    const std::optional<std::string>& voice, float voiceSpeed, std::int64_t speakerId,
    std::optional<Variant> variantPreference, bool deEss, const Platform::CancellationToken& cancellation)
{
    const auto audio = synthesize(text, voice, voiceSpeed, speakerId, variantPreference, deEss, cancellation);
    Platform::AtomicFileWriter::write(outputURL, audio);
    logger_.notice("Saved synthesized audio to: " + outputURL.filename().string());
}

void KokoroTtsManager::setDefaultVoice(
    const std::string& voice, std::int64_t speakerId, const Platform::CancellationToken& cancellation)
{
    // Normalizing first means a blank voice ensures and stores the recommended voice. The ensure
    // runs without the lock and may throw before any field changes.
    const std::string normalized = normalizeVoice(voice);
    ensureVoice(normalized, cancellation);
    const std::lock_guard lock(mutex_);
    defaultVoice_ = normalized;
    defaultSpeakerId_ = speakerId;
}

void KokoroTtsManager::setCustomLexicon(std::optional<TtsCustomLexicon> lexicon)
{
    // The lexicon is moved into a shared const object outside the lock, and only the pointer swap
    // is guarded. Syntheses already holding the old pointer keep using the old lexicon.
    auto shared = lexicon ? std::make_shared<const TtsCustomLexicon>(std::move(*lexicon)) : nullptr;
    const std::lock_guard lock(mutex_);
    customLexicon_ = std::move(shared);
}

std::optional<TtsCustomLexicon> KokoroTtsManager::currentCustomLexicon() const
{
    const std::lock_guard lock(mutex_);
    if (!customLexicon_) {
        return std::nullopt;
    }
    return *customLexicon_;
}

void KokoroTtsManager::cleanup()
{
    const std::lock_guard lock(mutex_);
    ttsModels_.reset();
    isInitialized_ = false;
    assetsReady_ = false;
    // With the set emptied, the next ensure of any voice calls the downloader again.
    ensuredVoices_.clear();
}

std::string KokoroTtsManager::resolveVoice(const std::optional<std::string>& voice, std::int64_t speakerId) const
{
    if (voice) {
        // An explicit voice is only trimmed, not normalized, and it wins over speakerId. A voice
        // that trims to nothing falls through to the speaker lookup.
        if (auto trimmed = trimmedVoice(*voice); !trimmed.empty()) {
            return trimmed;
        }
    }
    {
        const std::lock_guard lock(mutex_);
        // Example with default id 0 and no voice: passing 0 yields defaultVoice_, while passing 5
        // yields the list entry at speakerVoiceIndex(5).
        if (speakerId == defaultSpeakerId_) {
            return defaultVoice_;
        }
    }
    return TtsConstants::availableVoices()[speakerVoiceIndex(speakerId)];
}

std::string KokoroTtsManager::normalizeVoice(const std::string& voice)
{
    auto trimmed = trimmedVoice(voice);
    return trimmed.empty() ? TtsConstants::recommendedVoice : trimmed;
}

std::size_t KokoroTtsManager::speakerVoiceIndex(std::int64_t speakerId)
{
    // Negating the most negative id would overflow; its magnitude is taken in
    // unsigned arithmetic, where it is representable.
    const auto magnitude = speakerId < 0 ? std::uint64_t { 0 } - static_cast<std::uint64_t>(speakerId)
                                         : static_cast<std::uint64_t>(speakerId);
    // Ids of equal magnitude share a voice: -3 and 3 give the same index.
    return static_cast<std::size_t>(magnitude % TtsConstants::availableVoices().size());
}

void KokoroTtsManager::preloadVoiceEmbeddings(
    const std::optional<std::set<std::string>>& voices, const Platform::CancellationToken& cancellation)
{
    // Distinct strings that normalize alike, such as " af_heart" and "af_heart", both stay in the
    // set, but the isEnsured check below fetches that voice once.
    std::set<std::string> wanted = voices.value_or(std::set<std::string> {});
    {
        const std::lock_guard lock(mutex_);
        wanted.insert(defaultVoice_);
    }
    for (const auto& voice : wanted) {
        const auto normalized = normalizeVoice(voice);
        // Each voice is marked after its own fetch succeeds. A throw midway keeps the earlier
        // voices marked, so a retry skips them.
        if (!isEnsured(normalized)) {
            TtsResourceDownloader::ensureVoiceEmbedding(normalized, cancellation);
            markEnsured(normalized);
        }
    }
}

// The flag is checked and set in separate locked sections, so overlapping callers may both run the
// lexicon fetch. ensureLexiconCache only throws on cancellation, so a failed fetch still sets
// assetsReady_ and is not retried until cleanup.
void KokoroTtsManager::ensureAssets(const Platform::CancellationToken& cancellation)
{
    {
        const std::lock_guard lock(mutex_);
        if (assetsReady_) {
            return;
        }
    }
    lexiconAssets_->ensureLexiconCache(cancellation);
    const std::lock_guard lock(mutex_);
    assetsReady_ = true;
}

void KokoroTtsManager::ensureVoice(const std::string& voice, const Platform::CancellationToken& cancellation)
{
    // A voice is marked only after ensureVoiceEmbedding returns. A throw leaves it unmarked, so
    // the next call tries again.
    if (isEnsured(voice)) {
        return;
    }
    TtsResourceDownloader::ensureVoiceEmbedding(voice, cancellation);
    markEnsured(voice);
}

bool KokoroTtsManager::isEnsured(const std::string& voice) const
{
    const std::lock_guard lock(mutex_);
    return ensuredVoices_.contains(voice);
}

void KokoroTtsManager::markEnsured(const std::string& voice)
{
    const std::lock_guard lock(mutex_);
    ensuredVoices_.insert(voice);
}

KokoroSynthesizer::SynthesisResult KokoroTtsManager::synthesizeCommon(const std::string& text,
    const std::optional<std::string>& voice, float voiceSpeed, std::int64_t speakerId,
    std::optional<Variant> variantPreference, bool deEss, const Platform::CancellationToken& cancellation)
{
    // Throws before any download or text work when initialize has not completed or cleanup has
    // run.
    if (!isAvailable()) {
        throw TTSError::modelNotFound("Kokoro model not initialized");
    }
    // Normally just a locked flag check: assetsReady_ is reset only by cleanup, which also makes
    // the check above fail.
    ensureAssets(cancellation);
    // Preprocessing runs before sanitizing. The overrides are found in prepared.text and then
    // moved onto the sanitized string that gets synthesized.
    const TtsPreprocessingResult prepared = TtsTextPreprocessor::preprocessDetailed(text);
    const std::string sanitized = KokoroSynthesizer::sanitizeInput(prepared.text);
    // Stripping brackets may join two words ("document(s)"): the overrides
    // follow the words of the text the chunker reads.
    const std::vector<TtsPhoneticOverride> overrides
        = KokoroChunker::readdressOverrides(prepared.phoneticOverrides, prepared.text, { sanitized });
    const std::string resolved = resolveVoice(voice, speakerId);
    // The resolved voice is ensured on every call, so a voice that was never preloaded is fetched
    // here before synthesis.
    ensureVoice(resolved, cancellation);

    std::shared_ptr<const TtsCustomLexicon> customLexicon;
    {
        // Only the pointer is copied under the lock, so a setCustomLexicon during this synthesis
        // does not affect it.
        const std::lock_guard lock(mutex_);
        customLexicon = customLexicon_;
    }
    // The binding is a local built before the synthesizer call, so it lives until
    // synthesizeDetailed returns.
    const KokoroSynthesizer::Context::Binding binding({ modelCache_, lexiconAssets_, std::move(customLexicon) });
    return KokoroSynthesizer::synthesizeDetailed(
        sanitized, resolved, voiceSpeed, variantPreference, overrides, deEss, cancellation);
}

} // namespace Murmuro
