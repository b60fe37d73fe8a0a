#pragma once

#include "Murmuro/asr/AsrManager.h"
#include "Murmuro/asr/AsrModels.h"
#include "Murmuro/asr/AudioSource.h"
#include "Murmuro/asr/VocabularyBoosting.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/AudioConverter.h"
#include "Murmuro/streaming/StreamingAsrConfig.h"
#include "Murmuro/streaming/StreamingAsrError.h"
#include "Murmuro/streaming/StreamingTranscriptionUpdate.h"
#include "Platform/Channel.h"
#include "Platform/audio/PCMBuffer.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace Murmuro {

// Live transcription by sliding windows over the batch transducer: the 16 kHz
// samples of a stream are cut into long overlapping windows (new audio of
// `chunkSeconds` with left and right context), each recognised on one
// AudioSource's decoder state. Every window adds its new tokens to a
// tentative text; a window whose confidence and received audio pass the
// configuration's bars promotes the tentative text to the confirmed text and
// becomes the new tentative text. Each recognised window is published as a
// StreamingTranscriptionUpdate. With vocabulary boosting configured,
// confirmed windows are rescored against the custom vocabulary first.
//
// Threads. start() starts one worker thread that converts the queued buffers
// and recognises windows; finish() and the destructor join it, none is ever
// detached. Every other call may come from any thread. The state is guarded
// by a mutex that is never held across a model call, the spotter or a
// channel's termination; the state is read again after each. Calls on the
// transducer recogniser (windows and decoder resets) are serialised by a
// second mutex, so a reset() during a window waits for that window.
class StreamingAsrManager {
public:
    using UpdateStream = Platform::Channel<StreamingTranscriptionUpdate>::Receiver;

    static constexpr int sampleRate = 16000;

    // Throws StreamingAsrError::invalidConfiguration for a chunk shorter than
    // one sample, or a negative, non-finite or unrepresentably long duration
    // (the windows could never advance or be cut).
    explicit StreamingAsrManager(StreamingAsrConfig config = StreamingAsrConfig::defaultConfig(),
        VocabularyBoostingServices vocabularyBoostingServices = VocabularyBoostingServices::standard());
    // Cancels the stream (see cancel()) and joins the worker.
    ~StreamingAsrManager();
    StreamingAsrManager(const StreamingAsrManager&) = delete;
    StreamingAsrManager& operator=(const StreamingAsrManager&) = delete;

    // Sets boosting up for the confirmed windows that follow; a failure
    // (the services' errors, unchanged) leaves the earlier setting whole.
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
        const std::optional<VocabularyRescorer::Config>& config = std::nullopt);
    // The setting in force; a later configuration replaces it, not changes it.
    std::shared_ptr<const VocabularyBoosting> vocabularyBoosting() const;

    // Fetches (into the default model cache) and loads the v3 transducer,
    // then start(models, source). Errors pass through unchanged.
    void start(AudioSource source = AudioSource::microphone);
    // A new recogniser over the models with the source's decoder state
    // reset; starts the worker unless it runs already. Errors of the
    // recogniser pass through (the new recogniser stays in place).
    void start(const AsrModels& models, AudioSource source = AudioSource::microphone);

    // Queues a buffer for the worker and returns at once; dropped once the
    // input was finished or cancelled.
    void streamAudio(Platform::audio::PCMBuffer buffer);

    // A new stream of updates. Only the newest stream receives updates; an
    // update made while no stream is open is lost.
    UpdateStream transcriptionUpdates();

    // Ends the input, waits for the worker (which recognises what is queued
    // and flushes the tail) and returns the final text: the two transcripts
    // joined when boosting is configured, else every recognised token decoded
    // in one piece. Rethrows what ended the worker, if anything did. May be
    // called again.
    std::string finish();

    // Empties the transcripts and the windowing, then resets the source's
    // decoder state (its failure is thrown, the token list then kept), then
    // the token list. Waits for a window in progress.
    void reset();

    // Drops the queued buffers, ends the input and the update stream, and
    // returns without waiting: the worker still recognises a window in
    // progress and flushes the tail.
    void cancel();

    const StreamingAsrConfig& config() const noexcept { return config_; }
    AudioSource source() const;
    std::string volatileTranscript() const;
    std::string confirmedTranscript() const;
    // The samples the manager holds for windows to come.
    std::size_t retainedSampleCount() const;

    // Window frame indices on the stream's axis: each plus
    // windowStartSample / 1,280 (truncating).
    static std::vector<int> applyGlobalFrameOffset(std::vector<int> frames, std::int64_t windowStartSample);

private:
    struct UpdateFeed;
    struct WindowRecognition;
    struct WindowSamples;

    // Worker.
    void recognitionTask(Platform::Channel<Platform::audio::PCMBuffer>::Receiver input);
    void appendSamplesAndProcess(std::vector<float> samples);
    void flushRemaining();
    std::optional<WindowSamples> nextWindowLocked() const;
    std::optional<WindowSamples> nextFlushWindowLocked() const;
    // The buffer's samples of [start, end) in absolute indices, clipped to it.
    std::vector<float> copyLocked(std::int64_t start, std::int64_t end) const;
    void advanceLocked(std::int64_t step);

    // One window.
    void processWindow(const std::vector<float>& window, std::int64_t windowStartSample, bool isLastChunk);
    // None when there is no recogniser or it failed (then recovered from).
    std::optional<WindowRecognition> recognise(
        const std::vector<float>& window, std::int64_t windowStartSample, bool isLastChunk);
    std::optional<VocabularyRescorer::RescoreOutput> applyVocabularyRescoring(const VocabularyBoosting& boosting,
        const std::string& text, const std::vector<TokenTiming>& tokenTimings,
        std::span<const float> windowSamples) const;
    // Returns the debug line that tells what happened.
    std::string updateTranscriptionStateLocked(const ASRResult& result, bool shouldConfirm);
    void publish(StreamingTranscriptionUpdate update);
    double receivedSecondsLocked() const;

    // Recovery.
    void attemptErrorRecovery(const StreamingAsrError& error);
    void resetDecoderForRecovery();

    std::string finalText();
    // One space between the parts that are not empty.
    static std::string joined(const std::string& first, const std::string& second);
    void finishUpdates();

    AppLogger logger_;
    const AudioConverter audioConverter_;
    const StreamingAsrConfig config_;
    // Sample counts of chunkSeconds, leftContextSeconds, rightContextSeconds.
    const std::int64_t chunkSamples_;
    const std::int64_t leftSamples_;
    const std::int64_t rightSamples_;
    const Platform::Channel<Platform::audio::PCMBuffer>::Sender inputBuilder_;
    const Platform::Channel<Platform::audio::PCMBuffer>::Receiver inputSequence_;
    const std::shared_ptr<UpdateFeed> updateFeed_;

    mutable std::mutex stateMutex_;
    std::shared_ptr<AsrManager> asrManager_;
    AudioSource audioSource_ = AudioSource::microphone;
    std::vector<int> accumulatedTokens_;
    std::vector<float> sampleBuffer_;
    std::int64_t bufferStartIndex_ = 0;
    std::int64_t nextWindowCenterStart_ = 0;
    std::string volatileTranscript_;
    std::string confirmedTranscript_;
    int processedChunks_ = 0;
    // Replaced whole by a successful configuration, so a window rescores
    // with one consistent setting outside the lock.
    std::shared_ptr<const VocabularyBoosting> vocabularyBoosting_;

    // Serialises every call on the transducer recogniser; guards nothing else.
    std::mutex recogniserCallMutex_;

    // Guards the worker's start and join.
    std::mutex taskMutex_;
    bool taskStarted_ = false;
    std::jthread recognizerTask_;
    // Set by the worker before it ends; read after the join.
    std::exception_ptr taskError_;
};

} // namespace Murmuro
