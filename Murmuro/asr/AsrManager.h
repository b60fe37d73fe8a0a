#pragma once

#include "Murmuro/asr/ASRConfig.h"
#include "Murmuro/asr/ASRResult.h"
#include "Murmuro/asr/AsrModels.h"
#include "Murmuro/asr/AudioSource.h"
#include "Murmuro/asr/ChunkProcessor.h"
#include "Murmuro/asr/ProgressEmitter.h"
#include "Murmuro/asr/StreamingChunkResult.h"
#include "Murmuro/asr/TdtDecoderState.h"
#include "Murmuro/asr/TokenDeduplicationResult.h"
#include "Murmuro/asr/TokenTextConversion.h"
#include "Murmuro/asr/VocabularyBoosting.h"
#include "Murmuro/asr/WindowInferenceResult.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/AudioConverter.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/Model.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Murmuro {

// The batch speech recogniser: 16 kHz mono float samples, PCM buffers or
// audio files in, text with token timings and a confidence out, through the
// Parakeet token-and-duration transducer.
//
// Audio of up to 240,000 samples (15 s) is one zero-padded window; longer
// audio is cut into overlapping chunks and merged (ChunkProcessor); files
// longer than the configured threshold are converted to a temporary raw file
// first and chunked from there. The recogniser keeps one decoder state per
// AudioSource for the live-window road.
//
// Not thread-safe: one call at a time (the decoder states, the models and the
// vocabulary are shared by every call). Every operation that runs a model
// takes a cancellation token and throws Platform::CancellationError at the
// points noted.
class AsrManager final : public ChunkProcessor::Recogniser {
public:
    // Prepares the shared array pool for the window shapes and opens a
    // progress session, so a stream with 0.0 in it is waiting before the
    // first transcription. Throws only when a decoder state cannot be
    // allocated.
    explicit AsrManager(ASRConfig config = ASRConfig::defaultConfig(),
        VocabularyBoostingServices vocabularyBoostingServices = VocabularyBoostingServices::standard());
    ~AsrManager() override;
    AsrManager(const AsrManager&) = delete;
    AsrManager& operator=(const AsrManager&) = delete;

    const AppLogger& logger() const override { return logger_; }
    const ASRConfig& config() const override { return config_; }

    // True once the models a transcription needs are in place.
    bool isAvailable() const;

    // The progress of transcriptions longer than one window, as fractions
    // from 0.0 to 1.0 (see ProgressEmitter). Read it again after a stream has
    // ended to follow the next transcription.
    ProgressEmitter::Stream transcriptionProgressStream();

    // Takes the model set and its vocabulary, replacing any earlier ones.
    // Loads and checks nothing; the decoder states are left as they are.
    void initialize(const AsrModels& models);

    // Transcribes 16 kHz mono samples with the decoder state of `source`.
    // Throws ASRError.notInitialized without models, ASRError.invalidAudioData
    // below 16,000 samples, and the pipeline's errors unchanged. Both decoder
    // states are primed again after a success and cleared after a failure.
    // Inputs of more than one window report progress and end the progress
    // stream with the error when they fail.
    ASRResult transcribe(
        const std::vector<float>& samples, AudioSource source, const Platform::CancellationToken& cancellation = {});
    // Converts the buffer to 16 kHz mono first (the converter's errors pass
    // through unchanged).
    ASRResult transcribe(const Platform::audio::PCMBuffer& buffer, AudioSource source,
        const Platform::CancellationToken& cancellation = {});
    // A file whose length at config().sampleRate is estimated above
    // config().streamingThreshold goes through transcribeStreaming when
    // streaming is enabled; any other file is read into memory. File errors
    // pass through unchanged.
    ASRResult transcribe(
        const std::filesystem::path& url, AudioSource source, const Platform::CancellationToken& cancellation = {});

    // Primes the microphone state, then the system state; stops at the first
    // failure.
    void resetDecoderState();
    void resetDecoderState(AudioSource source);
    // Zeroes the state and runs the decoder model once on target 0. Throws
    // ASRError.notInitialized without a decoder model (state untouched) and
    // the model's error (state left zeroed).
    void initializeDecoderState(TdtDecoderState& decoderState);
    // New zeroed decoder states and an empty array pool; models stay.
    void resetState();
    // Drops the models, zeroes the states, turns boosting off and empties the
    // array pool. The model set and vocabulary stay recorded.
    void cleanup();

    // One transcription on a given decoder state: a single window up to
    // 240,000 samples, the chunk road beyond (which brings its own state).
    ASRResult transcribeWithState(const std::vector<float>& samples, TdtDecoderState& decoderState,
        const Platform::CancellationToken& cancellation = {});

    // Preprocessor, encoder and decoder over one window (callers pass exactly
    // 240,000 samples). `originalLength` is the real audio within the window
    // (default: the window's length); `actualAudioFrames` the encoder frames
    // the decoder may consume (default: those covering originalLength). The
    // last three arguments go to the decoder unchanged. Advances
    // `decoderState`. Throws CancellationError before the preprocessor and
    // before the encoder runs, and during decoding.
    WindowInferenceResult executeMLInferenceWithTimings(std::span<const float> window,
        std::optional<int> originalLength, std::optional<int> actualAudioFrames, TdtDecoderState& decoderState,
        int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
        const Platform::CancellationToken& cancellation = {}) override;

    // Token ids to text and timings through this recogniser's vocabulary
    // (see TokenTextConversion).
    TokenTextConversion::Result convertTokensWithExistingTimings(
        const std::vector<int>& tokenIds, const std::vector<TokenTiming>& timings) const override;
    std::vector<TokenTiming> createTokenTimings(const std::vector<int>& tokenIds, const std::vector<int>& timestamps,
        const std::vector<float>& confidences, const std::vector<int>& tokenDurations) const override;

    // One window of a live stream (at most 240,000 samples) on the decoder
    // state of `source`, which carries on from the previous window and is
    // replaced only when the window succeeds. Leading tokens that repeat the
    // end of `previousTokens` are removed with their timestamps and
    // confidences.
    StreamingChunkResult transcribeStreamingChunk(const std::vector<float>& samples, AudioSource source,
        const std::vector<int>& previousTokens, bool isLastChunk, const Platform::CancellationToken& cancellation = {});

    // `current` without the leading tokens that repeat the end of `previous`:
    // a shared boundary token, then the longest exact suffix-prefix overlap of
    // at least 2 tokens, else the longest run of at least 2 of the last 15
    // previous tokens found within the first boundarySearchFrames starts of
    // `current` (everything before it goes too).
    TokenDeduplicationResult removeDuplicateTokenSequence(
        const std::vector<int>& previous, const std::vector<int>& current, int maxOverlap) const;

    // Transcribes a file through a temporary disk-backed copy, chunk by chunk,
    // without holding it in memory. The temporary file is removed on every
    // path. Throws ASRError.notInitialized before touching the file,
    // StreamingAudioError when it cannot be converted, ASRError.invalidAudioData
    // below 16,000 samples, and the chunk road's errors. `source` has no
    // effect; both decoder states are primed again after a success.
    ASRResult transcribeStreaming(
        const std::filesystem::path& url, AudioSource source, const Platform::CancellationToken& cancellation = {});

    // Custom-vocabulary boosting of finished in-memory transcriptions (see
    // VocabularyBoosting).
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
        const std::optional<VocabularyRescorer::Config>& config = std::nullopt);
    void disableVocabularyBoosting();
    ASRResult applyVocabularyRescoring(const ASRResult& result, std::span<const float> audioSamples,
        const Platform::CancellationToken& cancellation = {}) const;
    const VocabularyBoosting& vocabularyBoosting() const { return vocabularyBoosting_; }

    const TdtDecoderState& microphoneDecoderState() const { return microphoneDecoderState_; }
    const TdtDecoderState& systemDecoderState() const { return systemDecoderState_; }
    const std::map<int, std::string>& vocabulary() const { return vocabulary_; }

private:
    TdtDecoderState& decoderStateFor(AudioSource source);
    void clearDecoderStatesAfterFailure();
    ASRResult transcribeSingleWindow(const std::vector<float>& samples, TdtDecoderState& decoderState,
        std::chrono::steady_clock::time_point startTime, const Platform::CancellationToken& cancellation);
    ChunkProcessor::ProgressHandler progressHandler();
    ASRConfig decoderConfiguration() const;

    // The window pipeline's inputs: the sample array (taken from the shared
    // pool; the caller gives it back) and the provider wrapping it.
    struct PreprocessorInput {
        Platform::ml::MultiArray audioSignal;
        std::shared_ptr<Platform::ml::FeatureProvider> provider;
    };
    PreprocessorInput preparePreprocessorInput(std::span<const float> window, std::optional<int> actualLength);
    std::shared_ptr<Platform::ml::FeatureProvider> prepareEncoderInput(
        const std::shared_ptr<Platform::ml::FeatureProvider>& preprocessorOutput,
        const Platform::ml::FeatureProvider& originalInput) const;
    std::shared_ptr<Platform::ml::FeatureProvider> prepareDecoderInput(
        const Platform::ml::MultiArray& hiddenState, const Platform::ml::MultiArray& cellState) const;

    AppLogger logger_;
    const ASRConfig config_;
    AudioConverter audioConverter_;
    std::shared_ptr<const Platform::ml::Model> preprocessorModel_;
    std::shared_ptr<const Platform::ml::Model> encoderModel_;
    std::shared_ptr<const Platform::ml::Model> decoderModel_;
    std::shared_ptr<const Platform::ml::Model> jointModel_;
    std::optional<AsrModels> asrModels_;
    ProgressEmitter progressEmitter_;
    std::map<int, std::string> vocabulary_;
    TdtDecoderState microphoneDecoderState_;
    TdtDecoderState systemDecoderState_;
    VocabularyBoosting vocabularyBoosting_;
    // Empty output backings, shared by the preprocessor, encoder and
    // decoder-priming predictions.
    const Platform::ml::PredictionOptions predictionOptions_;
};

} // namespace Murmuro
