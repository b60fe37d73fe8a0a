// The streaming roads of AsrManager: live windows that carry a decoder state
// from call to call, and files transcribed from a temporary disk-backed copy.

#include "Murmuro/asr/ASRConstants.h"
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/AsrManager.h"
#include "Murmuro/shared/StreamingAudioSourceFactory.h"

#include <algorithm>
#include <exception>

namespace Murmuro {

namespace {

using Platform::ml::MultiArray;

// The model's input length; every window handed to inference is at least this long, padded with
// zeros.
constexpr std::int64_t kStreamingWindowSamples = ASRConstants::maxModelSamples;
// A first window is rounded up to a whole number of these before inference.
constexpr std::int64_t kStreamingFrameSamples = ASRConstants::samplesPerEncoderFrame;
// Files with fewer samples than this are refused before any chunking starts.
constexpr std::int64_t kStreamingMinimumSamples = 16000;
// Caps how many leading tokens of a new window are compared against the previous tokens.
constexpr int kStreamingMaxOverlap = 12;
// Only the tail of the previous window can repeat at the start of this one.
constexpr std::size_t kPreviousTokensSearched = 15;

// Only these three ids qualify for the single-token drop at the start of
// removeDuplicateTokenSequence; no other lone repeated token is dropped there.
bool isBoundaryToken(int token)
{
    return token == 7883 || token == 7952 || token == 7948;
}

// "[6, 7]"
std::string describeTokens(std::vector<int>::const_iterator first, std::vector<int>::const_iterator last)
{
    std::string text = "[";
    for (auto it = first; it != last; ++it) {
        text += (it != first ? ", " : "") + std::to_string(*it);
    }
    return text + "]";
}

// A fresh array of the same shape and data type, filled from `array` by copyData.
MultiArray detachedCopy(const MultiArray& array)
{
    MultiArray copy(array.shape(), array.dataType());
    copy.copyData(array);
    return copy;
}

// A state whose recurrent arrays are its own: the decoder writes them in
// place, and a window that fails must not leave its writes in the stream's
// state.
TdtDecoderState detachedCopy(const TdtDecoderState& state)
{
    // The plain copy carries every other field; only the two recurrent arrays are then replaced.
    TdtDecoderState copy = state;
    copy.hiddenState = detachedCopy(state.hiddenState);
    copy.cellState = detachedCopy(state.cellState);
    return copy;
}

// Removes the first `count` elements, or all of them when `count` exceeds the size.
template <typename T> void dropLeading(std::vector<T>& values, int count)
{
    const auto dropped = std::min(values.size(), static_cast<std::size_t>(count));
    values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(dropped));
}

} // namespace

// Runs one window through the model against the decoder state of `source` and, for any window
// after the first, trims the tokens that repeat the end of previousTokens.
StreamingChunkResult AsrManager::transcribeStreamingChunk(const std::vector<float>& samples, AudioSource source,
    const std::vector<int>& previousTokens, bool isLastChunk, const Platform::CancellationToken& cancellation)
{
    TdtDecoderState& streamState = decoderStateFor(source);
    TdtDecoderState workingState = detachedCopy(streamState);

    const auto count = static_cast<std::int64_t>(samples.size());
    std::int64_t realLength = count;
    // Only a first window (no previous tokens) is rounded up to whole frames, and only while the
    // rounded length still fits the window. With F samples per frame, 5.5F samples give a
    // realLength of 6F; the extra half frame is covered by the zero padding.
    if (previousTokens.empty() && count % kStreamingFrameSamples != 0) {
        const std::int64_t framed = (count / kStreamingFrameSamples + 1) * kStreamingFrameSamples;
        if (framed <= kStreamingWindowSamples) {
            realLength = framed;
        }
    }
    // Padded to the model window; a longer window goes on as it is.
    std::vector<float> window(static_cast<std::size_t>(std::max(realLength, kStreamingWindowSamples)), 0.0f);
    // Samples fill the front of the window; everything past them stays zero.
    std::copy(samples.begin(), samples.end(), window.begin());

    const WindowInferenceResult inference = executeMLInferenceWithTimings(
        window, static_cast<int>(realLength), std::nullopt, workingState, 0, isLastChunk, 0, cancellation);
    // Committed only once inference has returned without throwing.
    streamState = std::move(workingState);

    StreamingChunkResult result { inference.hypothesis.ySequence, inference.hypothesis.timestamps,
        inference.hypothesis.tokenConfidences, inference.encoderSequenceLength };
    // A first window or an empty result needs no deduplication.
    if (previousTokens.empty() || result.tokens.empty()) {
        return result;
    }
    TokenDeduplicationResult deduplicated
        = removeDuplicateTokenSequence(previousTokens, result.tokens, kStreamingMaxOverlap);
    // removedCount counts the tokens dropped from the front, so as many timestamps and confidences
    // go and the three sequences stay aligned. For previous [5, 6, 7] and tokens [6, 7, 8]:
    // removedCount 2, tokens [8], and the first two timestamps and confidences are dropped.
    if (deduplicated.removedCount >= 1) {
        dropLeading(result.timestamps, deduplicated.removedCount);
        dropLeading(result.confidences, deduplicated.removedCount);
    }
    result.tokens = std::move(deduplicated.deduped);
    return result;
}

// Returns `current` without its leading repeat of `previous`, with the number of tokens dropped
// from its front.
TokenDeduplicationResult AsrManager::removeDuplicateTokenSequence(
    const std::vector<int>& previous, const std::vector<int>& current, int maxOverlap) const
{
    std::vector<int> remaining = current;
    int base = 0;
    // A boundary token that ends `previous` and starts `current` is dropped on its own first and
    // counted in base, so the searches below start after it.
    if (!previous.empty() && !remaining.empty() && previous.back() == remaining.front()
        && isBoundaryToken(remaining.front())) {
        remaining.erase(remaining.begin());
        base = 1;
    }
    // Only the last 15 previous tokens and the first maxOverlap current tokens take part, a
    // negative maxOverlap counting as zero; with fewer than two on either side nothing more is
    // searched.
    const std::size_t p = std::min(previous.size(), kPreviousTokensSearched);
    const std::size_t c = std::min(remaining.size(), static_cast<std::size_t>(std::max(maxOverlap, 0)));
    if (p < 2 || c < 2) {
        return { std::move(remaining), base };
    }
    const auto withoutFirst = [&remaining](std::size_t dropped) {
        return std::vector<int>(remaining.begin() + static_cast<std::ptrdiff_t>(dropped), remaining.end());
    };

    // First pass: the longest suffix of previous that is exactly a prefix of remaining, trying
    // lengths from min(p, c) down to 2.
    for (std::size_t length = std::min(p, c); length >= 2; --length) {
        const auto suffix = previous.end() - static_cast<std::ptrdiff_t>(length);
        if (std::equal(suffix, previous.end(), remaining.begin())) {
            logger_.debug("Found exact suffix-prefix overlap of length " + std::to_string(length) + ": "
                + describeTokens(suffix, previous.end()));
            return { withoutFirst(length), base + static_cast<int>(length) };
        }
    }

    // Second pass: a run from previous's last p tokens found anywhere in remaining at an offset
    // below boundarySearch; longer runs win, then earlier runs in previous, then earlier offsets.
    // For previous [4, 5, 6], remaining [9, 5, 6, 8] and boundarySearch at least 2, run [5, 6]
    // matches at offset 1, leaving [8] with 3 removed. A boundarySearch of 0 finds nothing.
    const auto boundarySearch = static_cast<std::size_t>(std::max(config_.tdtConfig.boundarySearchFrames, 0));
    for (std::size_t length = std::min(p, c); length >= 2; --length) {
        // Offsets stop where a run of this length would pass the end of remaining.
        const std::size_t lastStart = std::min(remaining.size() - length + 1, boundarySearch);
        for (std::size_t k = previous.size() - p; k <= previous.size() - length; ++k) {
            const auto run = previous.begin() + static_cast<std::ptrdiff_t>(k);
            for (std::size_t l = 0; l < lastStart; ++l) {
                if (!std::equal(run, run + static_cast<std::ptrdiff_t>(length),
                        remaining.begin() + static_cast<std::ptrdiff_t>(l))) {
                    continue;
                }
                logger_.debug("Found duplicate sequence length=" + std::to_string(length) + " at currStart="
                    + std::to_string(l) + ": " + describeTokens(run, run + static_cast<std::ptrdiff_t>(length))
                    + " (boundarySearch=" + std::to_string(boundarySearch) + ")");
                // Drops l + length tokens, which takes in the unmatched tokens before the run as
                // well.
                return { withoutFirst(l + length), base + static_cast<int>(l + length) };
            }
        }
    }
    return { std::move(remaining), base };
}

ASRResult AsrManager::transcribeStreaming(
    const std::filesystem::path& url, AudioSource /*source*/, const Platform::CancellationToken& cancellation)
{
    // The source argument is unused: a file runs on both stream decoder states, and both are reset
    // afterwards.
    if (!isAvailable()) {
        throw ASRError::notInitialized();
    }
    const auto startTime = std::chrono::steady_clock::now();
    const StreamingAudioSourceFactory factory;
    // The file is read into a temporary disk-backed copy, which cleanup removes on every exit path
    // below.
    const auto diskSource = std::make_shared<const DiskBackedAudioSampleSource>(
        factory.makeDiskBackedSource(url, config_.sampleRate).source);
    const std::int64_t total = diskSource->sampleCount();
    if (total < kStreamingMinimumSamples) {
        diskSource->cleanup();
        throw ASRError::invalidAudioData();
    }

    const ChunkProcessor processor(diskSource, total);
    // Every run of more than one chunk reports progress, so it gets a session
    // of its own that it closes; a report outside a session would sit in the
    // stream for the next consumer.
    const bool reportsProgress = processor.needsMultipleChunks();
    if (reportsProgress) {
        progressEmitter_.ensureSession();
    }
    ASRResult result;
    try {
        // On success both stream decoder states are reset, so a later live stream starts from a
        // fresh state.
        result = processor.process(*this, startTime, progressHandler(), cancellation);
        diskSource->cleanup();
        initializeDecoderState(microphoneDecoderState_);
        initializeDecoderState(systemDecoderState_);
    } catch (...) {
        diskSource->cleanup();
        clearDecoderStatesAfterFailure();
        if (reportsProgress) {
            progressEmitter_.failSession(std::current_exception());
        }
        throw;
    }
    // finishSession sits outside the try, so only a completed run reaches it.
    if (reportsProgress) {
        progressEmitter_.finishSession();
    }
    return result;
}

} // namespace Murmuro
