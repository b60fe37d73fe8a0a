#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/AudioConverter.h"
#include "Murmuro/streaming/NeMoMelFrontEnd.h"
#include "Murmuro/streaming/RnntDecoder.h"
#include "Murmuro/streaming/StreamingChunkSize.h"
#include "Murmuro/streaming/Tokenizer.h"
#include "Platform/audio/PCMBuffer.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelConfiguration.h"
#include "Platform/ml/MultiArray.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// Live transcription with the Parakeet realtime end-of-utterance model set: a
// cache-aware streaming encoder ("streaming_encoder.mlmodelc") over
// fixed, overlapping chunks of NeMo log-mel features, and an RnntDecoder over
// "decoder.mlmodelc" and "joint_decision.mlmodelc" whose vocabulary
// ("vocab.json") holds an end-of-utterance token. Text arrives through a
// partial callback after every chunk that adds words (the whole transcript so
// far), an end-of-utterance callback once that token has persisted without
// words for the debounce time, and finish().
//
// Any thread may call it. A mutex guards the state and is never held across
// a model or a callback; chunks are decoded one at a time (reset() and
// loadModels wait for a chunk in progress), while appendAudio, injectSilence
// and the readers do not wait. Callbacks run on the calling thread, outside
// every lock, before process() or finish() returns.
class StreamingEouAsrManager {
public:
    using Callback = std::function<void(const std::string& transcript)>;

    static constexpr int sampleRate = 16000;

    StreamingEouAsrManager(Platform::ml::ModelConfiguration configuration, StreamingChunkSize chunkSize,
        int eouDebounceMs, bool debugFeatures);
    StreamingEouAsrManager(const StreamingEouAsrManager&) = delete;
    StreamingEouAsrManager& operator=(const StreamingEouAsrManager&) = delete;

    bool eouDetected() const;
    int eouDebounceMs() const;
    void setEouDebounceMs(int milliseconds);
    const Platform::ml::ModelConfiguration& configuration() const noexcept { return configuration_; }
    StreamingChunkSize chunkSize() const noexcept { return chunkSize_; }
    bool debugFeatures() const noexcept { return debugFeatures_; }

    void setEouCallback(Callback callback);
    void setPartialCallback(Callback callback);

    // Loads the three models and the vocabulary from the folder, then zeroes
    // the caches and empties the audio buffer. Throws the first failure
    // (models loaded before it stay, a new encoder with zeroed caches;
    // tokenizer and decoder are only replaced once everything succeeded); a
    // vocabulary that is not an object of texts fails with
    // ASRError::processingFailed.
    void loadModels(const std::filesystem::path& modelDir);
    // The same with the three models and the token table already loaded.
    void loadModels(std::shared_ptr<const Platform::ml::Model> streamingEncoder,
        std::shared_ptr<const Platform::ml::Model> decoder, std::shared_ptr<const Platform::ml::Model> joint,
        std::shared_ptr<const Tokenizer> tokenizer);

    // Converts the buffer to 16 kHz mono and buffers it without decoding.
    // Throws the converter's error (nothing appended).
    void appendAudio(const Platform::audio::PCMBuffer& buffer);
    // appendAudio, then decodes every whole chunk buffered. Always returns the
    // empty text. Throws the first chunk's failure, which stays at the head
    // of the buffer to be tried again: ASRError::notInitialized without
    // models, ASRError::processingFailed, the models' errors.
    std::string process(const Platform::audio::PCMBuffer& buffer);
    // Decodes every whole chunk, then the rest (if any) padded with zeros to
    // a chunk, empties the buffer and returns the transcript (empty without
    // a tokenizer), emptying the token list. Throws like process(); a
    // failure leaves the failed chunk (zero-extended) and the tokens in place.
    std::string finish();
    // Back to the loaded state: buffers, tokens, end-of-utterance state and
    // position cleared, caches zeroed, decoder state reset. Models,
    // tokenizer, callbacks and debounce stay.
    void reset();

    // Appends seconds × 16,000 zeros (truncated). Throws
    // ASRError::processingFailed, appending nothing, for a duration that is
    // negative, not a number or longer than a minute.
    void injectSilence(double seconds);

    // Writes {"mel_features": [...], "count": n} (pretty-printed) through an
    // atomic replace. Throws the file's error.
    void saveDebugFeatures(const std::filesystem::path& url) const;

    // Observers of the stream's progress.
    std::size_t bufferedSampleCount() const;
    // The samples the buffer holds, those already consumed included.
    std::size_t heldSampleCount() const;
    std::vector<int> accumulatedTokenIds() const;
    int processedChunks() const;
    std::int64_t totalSamplesProcessed() const;

    // The encoder's streaming caches (null before loadModels); the arrays are
    // replaced, never written, by a chunk. Between chunks the encoder's state
    // holds them where the encoder runs, so asking copies them out of it.
    // Throws the encoder's error.
    struct Caches {
        Platform::ml::MultiArray preCache;
        Platform::ml::MultiArray cacheLastChannel;
        Platform::ml::MultiArray cacheLastTime;
        Platform::ml::MultiArray cacheLastChannelLen;
    };
    Caches caches() const;

private:
    // A callback and the text to hand it, made under the lock.
    struct PendingCallback {
        Callback callback;
        std::string transcript;
    };

    // The decoder over the loaded models, zeroed caches, an empty buffer.
    // Call with processingMutex_ held.
    void install(std::shared_ptr<const Platform::ml::Model> decoder, std::shared_ptr<const Platform::ml::Model> joint,
        std::shared_ptr<const Tokenizer> tokenizer);
    void append(std::vector<float> samples);
    // Decodes whole chunks from the head of the buffer until less than one is
    // left; rethrows the first failure.
    void decodeBufferedChunks();
    // One chunk; returns the callbacks it owes.
    std::vector<PendingCallback> processChunkAndDecode(const std::vector<float>& chunk);
    void endOfUtteranceDebounceLocked(const DecodeResult& result, std::vector<PendingCallback>& callbacks);
    void resetStatesLocked();
    // The samples not yet consumed: the buffer from consumedSamples_ on.
    std::size_t bufferedSamplesLocked() const;
    // The first `count` of them (no more than bufferedSamplesLocked()).
    std::vector<float> headOfAudioLocked(std::size_t count) const;
    // Consumes up to `count` of them.
    void dropAudioLocked(std::size_t count);
    void clearAudioLocked();
    std::string transcriptLocked() const;
    static void run(const std::vector<PendingCallback>& callbacks);

    AppLogger logger_;
    const AudioConverter audioConverter_;
    const Platform::ml::ModelConfiguration configuration_;
    const StreamingChunkSize chunkSize_;
    const bool debugFeatures_;

    // Held while a chunk is decoded, and by loadModels, reset and caches:
    // guards the decoder's and the encoder's states and the mel front end's
    // work buffers.
    mutable std::mutex processingMutex_;
    NeMoMelSpectrogram melProcessor_;

    mutable std::mutex stateMutex_;
    int processedChunks_ = 0;
    std::shared_ptr<const Platform::ml::Model> streamingEncoder_;
    std::shared_ptr<const Platform::ml::Model> decoder_;
    std::shared_ptr<const Platform::ml::Model> joint_;
    std::shared_ptr<RnntDecoder> rnntDecoder_;
    std::shared_ptr<const Tokenizer> tokenizer_;
    // Converted samples; the first consumedSamples_ are decoded already and
    // are dropped in bulk, not chunk by chunk.
    std::vector<float> audioBuffer_;
    std::size_t consumedSamples_ = 0;
    std::vector<int> accumulatedTokenIds_;
    bool eouDetected_ = false;
    Callback eouCallback_;
    Callback partialCallback_;
    int eouDebounceMs_;
    std::optional<std::int64_t> eouFirstDetectedAt_;
    std::int64_t totalSamplesProcessed_ = 0;
    std::vector<float> debugFeatureBuffer_;
    // The caches the encoder's next state starts from.
    std::optional<Caches> caches_;
    // Holds the caches from chunk to chunk (see ModelState::carry); made by
    // the first chunk after a reset.
    std::shared_ptr<Platform::ml::ModelState> encoderState_;
};

} // namespace Murmuro
