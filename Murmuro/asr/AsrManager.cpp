/*
 * Manages the recogniser's lifecycle. Construction prewarms the shared array pool and opens a
 * progress session, and initialize records the model set. transcribe routes samples, buffers or
 * files into transcribeWithState, using the decoder state chosen by AudioSource. After a
 * successful transcription both per-source decoder states are primed again; after any exception
 * both are zeroed and the exception is rethrown. cleanup and resetState discard states and the
 * pool, while vocabulary boosting and token-to-text conversion are forwarded to their own
 * components.
 */
#include "Murmuro/asr/AsrManager.h"

#include "Murmuro/asr/ASRConstants.h"
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/shared/MLArrayCache.h"
#include "Platform/audio/AudioFile.h"

#include <cmath>
#include <exception>

namespace Murmuro {

namespace {

using Platform::ml::DataType;

} // namespace

AsrManager::AsrManager(ASRConfig config, VocabularyBoostingServices vocabularyBoostingServices)
    : logger_("ASR")
    , config_(std::move(config))
    , microphoneDecoderState_(TdtDecoderState::make())
    , systemDecoderState_(TdtDecoderState::make())
    , vocabularyBoosting_(logger_, std::move(vocabularyBoostingServices))
{
    // Both are quick and done here rather than in the background, so a new
    // recogniser is fully settled when its constructor returns.
    sharedMLArrayCache().prewarm({
        { { 1, ASRConstants::maxModelSamples }, DataType::float32 },
        { { 1 }, DataType::int32 },
        { { 2, 1, ASRConstants::decoderHiddenSize }, DataType::float32 },
    });
    // Opening the session here lets a subscriber wait on a stream before any transcription.
    // transcribe opens it again only for inputs longer than one window.
    progressEmitter_.ensureSession();
}

AsrManager::~AsrManager() = default;

bool AsrManager::isAvailable() const
{
    // With a recorded model set the preprocessor is required as well. After cleanup every model
    // pointer is empty, so this returns false until initialize runs again.
    const bool core = encoderModel_ && decoderModel_ && jointModel_;
    return core && (!asrModels_ || preprocessorModel_);
}

ProgressEmitter::Stream AsrManager::transcriptionProgressStream()
{
    return progressEmitter_.ensureSession();
}

void AsrManager::initialize(const AsrModels& models)
{
    logger_.info("Initializing AsrManager with provided models");
    asrModels_ = models;
    preprocessorModel_ = models.preprocessor;
    encoderModel_ = models.encoder;
    decoderModel_ = models.decoder;
    jointModel_ = models.joint;
    vocabulary_ = models.vocabulary;
    logger_.info("Token duration optimization model loaded successfully");
    logger_.info("AsrManager initialized successfully with provided models");
}

ASRResult AsrManager::transcribe(
    const std::vector<float>& samples, AudioSource source, const Platform::CancellationToken& cancellation)
{
    // Only inputs longer than one window, e.g. 240,001 samples, take the chunk road that reports
    // progress. Shorter ones leave the progress session untouched.
    const bool reportsProgress = samples.size() > static_cast<std::size_t>(ASRConstants::maxModelSamples);
    if (reportsProgress) {
        progressEmitter_.ensureSession();
    }
    ASRResult result;
    try {
        // Priming runs inside the try, so a priming failure also clears both states and fails the
        // progress session.
        result = transcribeWithState(samples, decoderStateFor(source), cancellation);
        resetDecoderState();
    } catch (...) {
        clearDecoderStatesAfterFailure();
        if (reportsProgress) {
            progressEmitter_.failSession(std::current_exception());
        }
        // A bare throw rethrows the original exception object, so callers see its own type.
        throw;
    }
    if (reportsProgress) {
        progressEmitter_.finishSession();
    }
    return result;
}

ASRResult AsrManager::transcribe(
    const Platform::audio::PCMBuffer& buffer, AudioSource source, const Platform::CancellationToken& cancellation)
{
    // Resampling happens before the samples overload is called, so the 16,000-sample minimum
    // applies to the converted audio.
    return transcribe(audioConverter_.resampleBuffer(buffer), source, cancellation);
}

ASRResult AsrManager::transcribe(
    const std::filesystem::path& url, AudioSource source, const Platform::CancellationToken& cancellation)
{
    if (config_.streamingEnabled) {
        double estimate = 0;
        {
            // The file lives in its own scope, so it is closed before either transcription path
            // opens it again.
            const Platform::audio::AudioFile file(url);
            // Scales the frame count from the file's processing rate to the configured rate, e.g.
            // 1,000,000 frames at 48 kHz with a 16 kHz config give ceil(16000/48000 × 1,000,000) =
            // 333,334 samples.
            estimate = std::ceil(static_cast<double>(config_.sampleRate) / file.processingFormat().sampleRate()
                * static_cast<double>(file.length()));
        }
        if (estimate > static_cast<double>(config_.streamingThreshold)) {
            return transcribeStreaming(url, source, cancellation);
        }
    }
    return transcribe(audioConverter_.resampleAudioFile(url), source, cancellation);
}

void AsrManager::resetDecoderState()
{
    // Microphone first: if its priming throws, the system state is left as it was.
    initializeDecoderState(microphoneDecoderState_);
    initializeDecoderState(systemDecoderState_);
}

void AsrManager::resetDecoderState(AudioSource source)
{
    initializeDecoderState(decoderStateFor(source));
}

void AsrManager::initializeDecoderState(TdtDecoderState& decoderState)
{
    if (!decoderModel_) {
        throw ASRError::notInitialized();
    }
    // The state is zeroed before the model runs, so a model failure leaves it zeroed instead of
    // half-updated.
    decoderState.reset();
    const auto input = prepareDecoderInput(decoderState.hiddenState, decoderState.cellState);
    // Runs the decoder once with target 0 and the zeroed hidden and cell states. update stores the
    // output as the starting point of the next decode.
    const auto output = decoderModel_->prediction(*input, predictionOptions_);
    decoderState.update(*output);
}

void AsrManager::resetState()
{
    // Fresh states replace the old ones without running the decoder, so they stay unprimed until
    // resetDecoderState or the next successful transcribe.
    microphoneDecoderState_ = TdtDecoderState::make();
    systemDecoderState_ = TdtDecoderState::make();
    sharedMLArrayCache().clear();
}

void AsrManager::cleanup()
{
    // asrModels_ and vocabulary_ are kept, so isAvailable turns false while the recorded model set
    // remains.
    preprocessorModel_.reset();
    encoderModel_.reset();
    decoderModel_.reset();
    jointModel_.reset();
    microphoneDecoderState_ = TdtDecoderState::make();
    systemDecoderState_ = TdtDecoderState::make();
    disableVocabularyBoosting();
    sharedMLArrayCache().clear();
    logger_.info("AsrManager resources cleaned up");
}

TokenTextConversion::Result AsrManager::convertTokensWithExistingTimings(
    const std::vector<int>& tokenIds, const std::vector<TokenTiming>& timings) const
{
    return TokenTextConversion::convertTokensWithExistingTimings(vocabulary_, tokenIds, timings);
}

std::vector<TokenTiming> AsrManager::createTokenTimings(const std::vector<int>& tokenIds,
    const std::vector<int>& timestamps, const std::vector<float>& confidences,
    const std::vector<int>& tokenDurations) const
{
    return TokenTextConversion::createTokenTimings(vocabulary_, tokenIds, timestamps, confidences, tokenDurations);
}

void AsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
    const std::optional<VocabularyRescorer::Config>& config)
{
    vocabularyBoosting_.configureVocabularyBoosting(vocabulary, ctcModels, config);
}

void AsrManager::disableVocabularyBoosting()
{
    vocabularyBoosting_.disableVocabularyBoosting();
}

ASRResult AsrManager::applyVocabularyRescoring(
    const ASRResult& result, std::span<const float> audioSamples, const Platform::CancellationToken& cancellation) const
{
    return vocabularyBoosting_.applyVocabularyRescoring(result, audioSamples, cancellation);
}

TdtDecoderState& AsrManager::decoderStateFor(AudioSource source)
{
    // Every source other than system maps to the microphone state.
    return source == AudioSource::system ? systemDecoderState_ : microphoneDecoderState_;
}

void AsrManager::clearDecoderStatesAfterFailure()
{
    // A failed or cancelled window may leave a state half-advanced (a carried
    // token, decoder output or time jump of audio that was never reported);
    // a cleared state is what the next decode primes from anyway.
    microphoneDecoderState_.reset();
    systemDecoderState_.reset();
}

} // namespace Murmuro
