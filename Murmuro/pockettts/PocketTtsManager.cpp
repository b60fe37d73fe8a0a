/*
 * Puts a thread-safe facade over PocketTtsSynthesizer's static functions. Each synthesis first
 * goes through initializedVoice, which checks the initialised flag and picks the voice under the
 * mutex. It then holds a Context::Binding to the shared model store for the rest of the call and
 * passes no seed. initialize() sets the flag only after the store has loaded, and cleanup() clears
 * only the flag. Cloning, saving and loading voices go straight to the store or
 * PocketTtsVoiceCloner and never read the flag.
 */
#include "Murmuro/pockettts/PocketTtsManager.h"

#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/pockettts/PocketTtsVoiceCloner.h"
#include "Platform/AtomicFileWriter.h"

namespace Murmuro {

namespace {

const std::string notInitialized = "PocketTTS model not initialized";

} // namespace

// The store is created here but loads nothing until initialize() or a cloning call.
PocketTtsManager::PocketTtsManager(std::string defaultVoice, std::optional<std::filesystem::path> directory)
    : modelStore_(std::make_shared<PocketTtsModelStore>(std::move(directory)))
    , defaultVoice_(std::move(defaultVoice))
{
}

bool PocketTtsManager::isAvailable() const
{
    std::lock_guard lock(mutex_);
    return isInitialized_;
}

void PocketTtsManager::initialize(const Platform::CancellationToken& cancellation)
{
    // Loading runs without the mutex. If it throws, the flag is never set.
    modelStore_->loadIfNeeded(cancellation);
    {
        std::lock_guard lock(mutex_);
        isInitialized_ = true;
    }
    logger_.notice("PocketTtsManager initialized");
}

std::string PocketTtsManager::initializedVoice(const std::optional<std::string>& voice) const
{
    std::lock_guard lock(mutex_);
    if (!isInitialized_) {
        throw PocketTTSError::modelNotFound(notInitialized);
    }
    // The voice is copied while the lock is held, so a concurrent setDefaultVoice cannot change it
    // mid-read.
    return voice ? *voice : defaultVoice_;
}

std::vector<std::uint8_t> PocketTtsManager::synthesize(const std::string& text, const std::optional<std::string>& voice,
    float temperature, bool deEss, const Platform::CancellationToken& cancellation)
{
    return synthesizeDetailed(text, voice, temperature, deEss, cancellation).audio;
}

std::vector<std::uint8_t> PocketTtsManager::synthesize(const std::string& text, const PocketTtsVoiceData& voiceData,
    float temperature, bool deEss, const Platform::CancellationToken& cancellation)
{
    // The returned voice is discarded; the call only enforces the initialised check.
    initializedVoice(std::nullopt);
    // The binding lasts until this function returns, which covers the whole synthesis.
    const PocketTtsSynthesizer::Context::Binding binding({ modelStore_ });
    // The std::nullopt is the seed argument, so each call draws new noise.
    return PocketTtsSynthesizer::synthesize(text, voiceData, temperature, std::nullopt, deEss, cancellation).audio;
}

PocketTtsSynthesisResult PocketTtsManager::synthesizeDetailed(const std::string& text,
    const std::optional<std::string>& voice, float temperature, bool deEss,
    const Platform::CancellationToken& cancellation)
{
    const std::string chosenVoice = initializedVoice(voice);
    const PocketTtsSynthesizer::Context::Binding binding({ modelStore_ });
    return PocketTtsSynthesizer::synthesize(text, chosenVoice, temperature, std::nullopt, deEss, cancellation);
}

PocketTtsAudioStream PocketTtsManager::synthesizeStreaming(
    const std::string& text, const std::optional<std::string>& voice, float temperature)
{
    const std::string chosenVoice = initializedVoice(voice);
    // This binding ends when the stream is returned, which is enough because the stream needs the
    // store only while it is being set up.
    const PocketTtsSynthesizer::Context::Binding binding({ modelStore_ });
    return PocketTtsSynthesizer::synthesizeStreaming(text, chosenVoice, temperature, std::nullopt);
}

PocketTtsAudioStream PocketTtsManager::synthesizeStreaming(
    const std::string& text, const PocketTtsVoiceData& voiceData, float temperature)
{
    initializedVoice(std::nullopt);
    const PocketTtsSynthesizer::Context::Binding binding({ modelStore_ });
    return PocketTtsSynthesizer::synthesizeStreaming(text, voiceData, temperature, std::nullopt);
}

void PocketTtsManager::synthesizeToFile(const std::string& text, const std::filesystem::path& outputURL,
    const std::optional<std::string>& voice, float temperature, bool deEss,
    const Platform::CancellationToken& cancellation)
{
    // The whole synthesis finishes before the file is touched, so a failure here never writes
    // anything.
    const auto result = synthesizeDetailed(text, voice, temperature, deEss, cancellation);
    Platform::AtomicFileWriter::write(outputURL, result.audio);
    // Only the file name is logged, not the full path.
    logger_.notice("Saved synthesized audio to: " + outputURL.filename().string());
}

std::string PocketTtsManager::defaultVoice() const
{
    std::lock_guard lock(mutex_);
    return defaultVoice_;
}

void PocketTtsManager::setDefaultVoice(std::string voice)
{
    std::lock_guard lock(mutex_);
    defaultVoice_ = std::move(voice);
}

void PocketTtsManager::cleanup()
{
    std::lock_guard lock(mutex_);
    // The store's loaded models stay in memory, so a later initialize() finds nothing to load.
    isInitialized_ = false;
}

bool PocketTtsManager::isVoiceCloningAvailable() const
{
    // Neither the mutex nor the initialised flag is involved; the store answers by itself.
    return modelStore_->isMimiEncoderAvailable();
}

PocketTtsVoiceData PocketTtsManager::cloneVoice(
    const std::filesystem::path& audioFile, const Platform::CancellationToken& cancellation)
{
    // Loading the encoder comes before cloning and does not depend on initialize().
    modelStore_->loadMimiEncoderIfNeeded(cancellation);
    return modelStore_->cloneVoice(audioFile, cancellation);
}

PocketTtsVoiceData PocketTtsManager::cloneVoice(
    const std::vector<float>& samples, const Platform::CancellationToken& cancellation)
{
    modelStore_->loadMimiEncoderIfNeeded(cancellation);
    return modelStore_->cloneVoice(samples, cancellation);
}

void PocketTtsManager::saveClonedVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file) const
{
    PocketTtsVoiceCloner::saveVoice(voice, file);
}

PocketTtsVoiceData PocketTtsManager::cloneVoiceToFile(const std::filesystem::path& audioFile,
    const std::filesystem::path& outputFile, const Platform::CancellationToken& cancellation)
{
    // The voice is returned only after saveVoice succeeds; a save error propagates and the clone
    // is lost.
    PocketTtsVoiceData voice = cloneVoice(audioFile, cancellation);
    PocketTtsVoiceCloner::saveVoice(voice, outputFile);
    return voice;
}

PocketTtsVoiceData PocketTtsManager::loadClonedVoice(const std::filesystem::path& file) const
{
    return PocketTtsVoiceCloner::loadVoice(file);
}

} // namespace Murmuro
