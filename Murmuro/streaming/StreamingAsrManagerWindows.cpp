// The worker of StreamingAsrManager: windowing of the converted samples, the
// recognition of one window and the transcripts it updates.

#include "Murmuro/streaming/StreamingAsrManager.h"

#include "Platform/DescribeException.h"
#include "Platform/text/FixedDecimal.h"
#include "Platform/text/NumberText.h"
#include "Platform/text/TrimmedText.h"

#include <algorithm>
#include <chrono>
#include <numeric>

namespace Murmuro {

namespace {

using Platform::text::fixedDecimal;

float windowConfidence(const std::string& text, const std::vector<float>& confidences, std::size_t tokenCount,
    const AppLogger& recogniserLogger)
{
    using Platform::text::TrimmedSet;
    // A window with no visible text gets the floor 0.1, so it can be confirmed only if the
    // threshold is at most 0.1.
    if (Platform::text::trimmed(std::string_view(text), TrimmedSet::whitespacesAndNewlines).empty()) {
        return 0.1f;
    }
    // Missing or miscounted confidences give a neutral 0.5 rather than a mean over the wrong
    // tokens.
    if (confidences.empty() || confidences.size() != tokenCount) {
        recogniserLogger.warning("Expected token confidences but got none - this should not happen");
        return 0.5f;
    }
    const float mean
        = std::accumulate(confidences.begin(), confidences.end(), 0.0f) / static_cast<float>(confidences.size());
    return std::max(std::min(mean, 1.0f), 0.1f);
}

} // namespace

// The samples of one window, copied out of the buffer.
struct StreamingAsrManager::WindowSamples {
    std::vector<float> samples;
    // Absolute index of the window's first sample.
    std::int64_t start = 0;
    // How far the centre moves once the window is done.
    std::int64_t step = 0;
    // True only for the flush window whose end reaches the end of the received samples; it is
    // passed on to the recogniser.
    bool isLastChunk = false;
};

// What the recogniser made of one window.
struct StreamingAsrManager::WindowRecognition {
    std::vector<int> tokens;
    std::string text;
    float confidence = 0;
    double duration = 0;
    double processingTime = 0;
    // Seconds on the stream's axis.
    std::vector<TokenTiming> tokenTimings;
    // Seconds from the window's first sample, as the window's CTC frames count.
    std::vector<TokenTiming> windowTimings;
};

// Runs on the worker until input.next() yields nothing, then recognises the tail. A conversion
// failure drops only that buffer. Anything thrown elsewhere ends the loop, skips the flush and is
// kept in taskError_ for finish() to rethrow.
void StreamingAsrManager::recognitionTask(Platform::Channel<Platform::audio::PCMBuffer>::Receiver input)
{
    logger_.info("Recognition task started, waiting for audio...");
    try {
        while (auto buffer = input.next()) {
            std::vector<float> samples;
            try {
                samples = audioConverter_.resampleBuffer(*buffer);
            } catch (...) {
                const auto error = StreamingAsrError::audioBufferProcessingFailed(Platform::describeCurrentException());
                logger_.error(std::string("Audio buffer processing error: ") + error.what());
                attemptErrorRecovery(error);
                continue;
            }
            appendSamplesAndProcess(std::move(samples));
        }
        flushRemaining();
        logger_.info("Recognition task completed");
    } catch (...) {
        taskError_ = std::current_exception();
    }
}

// Appends the converted samples, then recognises every window the buffer now covers in full. Each
// window is copied under the state lock but recognised outside it, and the centre advances only
// after the window's result is recorded.
void StreamingAsrManager::appendSamplesAndProcess(std::vector<float> samples)
{
    {
        std::lock_guard lock(stateMutex_);
        sampleBuffer_.insert(sampleBuffer_.end(), samples.begin(), samples.end());
    }
    while (true) {
        std::optional<WindowSamples> window;
        {
            std::lock_guard lock(stateMutex_);
            window = nextWindowLocked();
        }
        if (!window) {
            return;
        }
        processWindow(window->samples, window->start, window->isLastChunk);
        std::lock_guard lock(stateMutex_);
        advanceLocked(window->step);
    }
}

void StreamingAsrManager::flushRemaining()
{
    while (true) {
        std::optional<WindowSamples> window;
        {
            std::lock_guard lock(stateMutex_);
            window = nextFlushWindowLocked();
        }
        if (!window) {
            return;
        }
        processWindow(window->samples, window->start, window->isLastChunk);
        std::lock_guard lock(stateMutex_);
        advanceLocked(window->step);
    }
}

// A regular window is left context (clipped at sample 0), chunkSamples_ of new audio and right
// context, and it is ready only when its last sample has arrived. With 160,000-sample chunks and
// 32,000-sample contexts, the first window is [0, 192,000). After it the centre is 160,000, and
// the next window is [128,000, 352,000).
std::optional<StreamingAsrManager::WindowSamples> StreamingAsrManager::nextWindowLocked() const
{
    const std::int64_t end = nextWindowCenterStart_ + chunkSamples_ + rightSamples_;
    const auto available = bufferStartIndex_ + static_cast<std::int64_t>(sampleBuffer_.size());
    if (available < end) {
        return std::nullopt;
    }
    const std::int64_t start = std::max<std::int64_t>(0, nextWindowCenterStart_ - leftSamples_);
    // Advances by one full chunk, so this window's right context is heard again as the next
    // window's new audio.
    return WindowSamples { copyLocked(start, end), start, chunkSamples_, false };
}

// After the input ended, takes at most one chunk past the centre, with left context but no right
// context. With the centre at 160,000 and 200,000 samples received, take is 40,000 and the window
// [128,000, 200,000) is the last chunk. The centre then reaches the end, and the loop stops.
std::optional<StreamingAsrManager::WindowSamples> StreamingAsrManager::nextFlushWindowLocked() const
{
    const auto absEnd = bufferStartIndex_ + static_cast<std::int64_t>(sampleBuffer_.size());
    if (nextWindowCenterStart_ >= absEnd) {
        return std::nullopt;
    }
    const std::int64_t take = std::min(absEnd - nextWindowCenterStart_, chunkSamples_);
    const std::int64_t start = std::max<std::int64_t>(0, nextWindowCenterStart_ - leftSamples_);
    const std::int64_t end = nextWindowCenterStart_ + take;
    return WindowSamples { copyLocked(start, end), start, take, end >= absEnd };
}

std::vector<float> StreamingAsrManager::copyLocked(std::int64_t start, std::int64_t end) const
{
    const auto size = static_cast<std::int64_t>(sampleBuffer_.size());
    // Both ends are clipped to the buffer and last never falls below first, so indices outside it
    // yield a shorter or empty window.
    const std::int64_t first = std::clamp<std::int64_t>(start - bufferStartIndex_, 0, size);
    const std::int64_t last = std::clamp<std::int64_t>(end - bufferStartIndex_, first, size);
    return std::vector<float>(sampleBuffer_.begin() + first, sampleBuffer_.begin() + last);
}

void StreamingAsrManager::advanceLocked(std::int64_t step)
{
    nextWindowCenterStart_ += step;
    // Keeps only the next window's left context: a centre at 160,000 keeps from 128,000 and erases
    // the samples before it. The erase happens only when the whole drop lies inside the buffer.
    const std::int64_t keep = std::max<std::int64_t>(0, nextWindowCenterStart_ - leftSamples_);
    const std::int64_t drop = keep - bufferStartIndex_;
    if (drop > 0 && drop <= static_cast<std::int64_t>(sampleBuffer_.size())) {
        sampleBuffer_.erase(sampleBuffer_.begin(), sampleBuffer_.begin() + drop);
        bufferStartIndex_ += drop;
    }
}

void StreamingAsrManager::processWindow(
    const std::vector<float>& window, std::int64_t windowStartSample, bool isLastChunk)
{
    const auto recognition = recognise(window, windowStartSample, isLastChunk);
    if (!recognition) {
        return;
    }
    ASRResult result { recognition->text, recognition->confidence, recognition->duration, recognition->processingTime,
        recognition->tokenTimings, std::nullopt, std::nullopt, std::nullopt };

    bool confirmed = false;
    std::shared_ptr<const VocabularyBoosting> boosting;
    int chunks = 0;
    {
        std::lock_guard lock(stateMutex_);
        chunks = ++processedChunks_;
        // Confirmation needs the window's confidence at or above the threshold and enough audio
        // received on the whole stream, not in this window. For example, 352,000 received samples
        // count as 22.0 s.
        confirmed = static_cast<double>(result.confidence) >= config_.confirmationThreshold
            && receivedSecondsLocked() >= config_.minContextForConfirmation;
        boosting = vocabularyBoosting_;
    }
    logger_.debug("Window " + std::to_string(chunks) + " [" + std::to_string(windowStartSample) + ", "
        + std::to_string(windowStartSample + static_cast<std::int64_t>(window.size())) + ")"
        + (isLastChunk ? " (last)" : "") + ": '" + result.text + "' in " + fixedDecimal(result.processingTime, 3)
        + "s");

    // Only confirmed windows are rescored, with the window-relative timings so they line up with
    // the window's own samples passed beside them. A rescoring that yields nothing keeps the
    // recogniser's result.
    if (confirmed && boosting->isConfigured()) {
        const auto output = applyVocabularyRescoring(*boosting, result.text, recognition->windowTimings, window);
        if (output) {
            result = VocabularyBoosting::withRescoring(result, *output);
        }
    }

    std::string stateLine;
    {
        std::lock_guard lock(stateMutex_);
        stateLine = updateTranscriptionStateLocked(result, confirmed);
    }
    logger_.debug(stateLine);
    // The update carries the possibly rescored text and timings, but the recogniser's own tokens.
    publish({ result.text, confirmed, result.confidence, std::chrono::system_clock::now(), recognition->tokens,
        result.tokenTimings.value_or(std::vector<TokenTiming> {}) });
}

// Copies the recogniser, source and tokens so far under the state lock, then holds the call lock
// through the whole recognition so a decoder reset waits for it. Any failure becomes
// modelProcessingFailed and goes through recovery, and the window is skipped with its tokens
// unrecorded.
std::optional<StreamingAsrManager::WindowRecognition> StreamingAsrManager::recognise(
    const std::vector<float>& window, std::int64_t windowStartSample, bool isLastChunk)
{
    std::shared_ptr<AsrManager> recogniser;
    AudioSource source = AudioSource::microphone;
    std::vector<int> previousTokens;
    {
        std::lock_guard lock(stateMutex_);
        if (!asrManager_) {
            return std::nullopt;
        }
        recogniser = asrManager_;
        source = audioSource_;
        previousTokens = accumulatedTokens_;
    }
    const auto started = std::chrono::steady_clock::now();
    try {
        std::lock_guard call(recogniserCallMutex_);
        StreamingChunkResult chunk = recogniser->transcribeStreamingChunk(window, source, previousTokens, isLastChunk);
        WindowRecognition recognition;
        // Timed from before the call lock was taken, so the time includes any wait for a reset.
        recognition.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Frames shift by windowStartSample / 1,280, so a window starting at 128,000 adds 100 to
        // each frame.
        const std::vector<int> streamFrames = applyGlobalFrameOffset(chunk.timestamps, windowStartSample);
        recognition.text = recogniser->convertTokensWithExistingTimings(chunk.tokens, {}).text;
        recognition.tokenTimings = recogniser->createTokenTimings(chunk.tokens, streamFrames, chunk.confidences, {});
        // The same tokens are timed twice: stream-relative for the update, and window-relative for
        // the rescorer.
        recognition.windowTimings
            = recogniser->createTokenTimings(chunk.tokens, chunk.timestamps, chunk.confidences, {});
        recognition.confidence
            = windowConfidence(recognition.text, chunk.confidences, chunk.tokens.size(), recogniser->logger());
        recognition.duration
            = static_cast<double>(window.size()) / static_cast<double>(recogniser->config().sampleRate);
        // Recorded before the call lock is let go: a reset waiting on that
        // lock must find this window's tokens there to clear, whichever
        // thread the scheduler runs first.
        {
            std::lock_guard lock(stateMutex_);
            accumulatedTokens_.insert(accumulatedTokens_.end(), chunk.tokens.begin(), chunk.tokens.end());
        }
        recognition.tokens = std::move(chunk.tokens);
        return recognition;
    } catch (...) {
        const auto error = StreamingAsrError::modelProcessingFailed(Platform::describeCurrentException());
        logger_.error(std::string("Model processing error: ") + error.what());
        attemptErrorRecovery(error);
        return std::nullopt;
    }
}

std::optional<VocabularyRescorer::RescoreOutput> StreamingAsrManager::applyVocabularyRescoring(
    const VocabularyBoosting& boosting, const std::string& text, const std::vector<TokenTiming>& tokenTimings,
    std::span<const float> windowSamples) const
{
    auto output = boosting.rescore(text, tokenTimings, windowSamples);
    if (!output) {
        return std::nullopt;
    }
    // The count covers every candidate replacement; only those marked shouldReplace get a debug
    // line.
    logger_.info("Vocabulary rescoring applied " + std::to_string(output->replacements.size())
        + " replacement(s) in streaming chunk");
    for (const auto& replacement : output->replacements) {
        if (replacement.shouldReplace) {
            logger_.debug(
                "  '" + replacement.originalWord + "' \u2192 '" + replacement.replacementWord.value_or("") + "'");
        }
    }
    return output;
}

// Confirming moves the tentative text into the confirmed text and makes this window's text the new
// tentative text, so a confirmed window's own words wait for the next confirmation. With confirmed
// "a", tentative "b" and window text "c", confirming gives "a b" and "c", while not confirming
// gives "a" and "b c".
std::string StreamingAsrManager::updateTranscriptionStateLocked(const ASRResult& result, bool shouldConfirm)
{
    const double total = receivedSecondsLocked();
    const std::string confidence = Platform::text::describe(result.confidence);
    if (shouldConfirm) {
        confirmedTranscript_ = joined(confirmedTranscript_, volatileTranscript_);
        volatileTranscript_ = result.text;
        return "CONFIRMED (" + confidence + ", " + fixedDecimal(total, 1)
            + "s context): promoted to confirmed; new volatile '" + result.text + "'";
    }
    // Windows carry only their new tokens: what the tentative text holds
    // has reached no transcript yet and must wait for a confirmation.
    volatileTranscript_ = joined(volatileTranscript_, result.text);
    // The reason names the received audio only when that bar was missed; otherwise the confidence
    // was below the threshold.
    const std::string reason = total >= config_.minContextForConfirmation
        ? std::string("low confidence")
        : "insufficient context (" + fixedDecimal(total, 1) + "s)";
    return "VOLATILE (" + confidence + "): " + reason + " - updated volatile '" + result.text + "'";
}

double StreamingAsrManager::receivedSecondsLocked() const
{
    // Counts every sample received, whether dropped or still held: the absolute end index divided
    // by 16,000.
    return static_cast<double>(bufferStartIndex_ + static_cast<std::int64_t>(sampleBuffer_.size())) / sampleRate;
}

std::string StreamingAsrManager::joined(const std::string& first, const std::string& second)
{
    if (first.empty()) {
        return second;
    }
    return second.empty() ? first : first + " " + second;
}

} // namespace Murmuro
