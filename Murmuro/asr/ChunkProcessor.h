#pragma once

#include "Murmuro/asr/ASRConfig.h"
#include "Murmuro/asr/ASRResult.h"
#include "Murmuro/asr/TdtDecoderState.h"
#include "Murmuro/asr/TokenTextConversion.h"
#include "Murmuro/shared/TokenTiming.h"
#include "Murmuro/asr/WindowInferenceResult.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/StreamingAudioSampleSource.h"
#include "Platform/CancellationToken.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace Murmuro {

// Transcribes audio longer than one model window: cuts it into overlapping
// chunks of whole encoder frames, runs each through the recogniser's window
// pipeline from a blank decoder state, and merges the chunks' tokens by
// matching the tokens of each overlap.
//
// Built for one run. Holds one chunk of audio at a time, so a disk-backed
// source is never read into memory whole.
class ChunkProcessor {
public:
    // What a run needs of the recogniser (AsrManager).
    class Recogniser {
    public:
        virtual ~Recogniser() = default;

        // One window of the pipeline; see AsrManager.
        virtual WindowInferenceResult executeMLInferenceWithTimings(std::span<const float> window,
            std::optional<int> originalLength, std::optional<int> actualAudioFrames, TdtDecoderState& decoderState,
            int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
            const Platform::CancellationToken& cancellation)
            = 0;
        virtual TokenTextConversion::Result convertTokensWithExistingTimings(
            const std::vector<int>& tokenIds, const std::vector<TokenTiming>& timings) const = 0;
        virtual std::vector<TokenTiming> createTokenTimings(const std::vector<int>& tokenIds,
            const std::vector<int>& timestamps, const std::vector<float>& confidences,
            const std::vector<int>& tokenDurations) const = 0;
        virtual const ASRConfig& config() const = 0;
        virtual const AppLogger& logger() const = 0;
    };

    // One decoded token. `timestamp` is an encoder frame of the whole audio
    // (the frame in its window plus the window's global frame offset).
    struct TokenRecord {
        int token = 0;
        int timestamp = 0;
        float confidence = 0;

        bool operator==(const TokenRecord&) const = default;
    };
    using TokenRecords = std::vector<TokenRecord>;

    // Called after every chunk but the last with the fraction of the audio
    // done, in [0, 1]; the next chunk is read once it returns.
    using ProgressHandler = std::function<void(double)>;

    ChunkProcessor(std::shared_ptr<const StreamingAudioSampleSource> sampleSource, std::int64_t totalSamples,
        int sampleRate = 16000, double overlapSeconds = 2.0, int melContextSamples = 1280);

    // Transcribes samples [0, totalSamples) of the source. `startTime` is when
    // the caller began; the result's processing time counts from it.
    //
    // Throws CancellationError before any chunk once `cancellation` is
    // cancelled (and wherever the window pipeline checks it), the source's
    // and the pipeline's errors unchanged, and ASRError.processingFailed when
    // a window's token, timestamp and confidence lists differ in length.
    // Nothing partial is returned.
    ASRResult process(Recogniser& recogniser, std::chrono::steady_clock::time_point startTime,
        const ProgressHandler& progressHandler = {}, const Platform::CancellationToken& cancellation = {}) const;

    // Samples per chunk: the window less the left context and one mel hop,
    // in whole frames (238,080 with the defaults).
    std::int64_t chunkLength() const;
    // Samples shared by neighbouring chunks, in whole frames (32,000).
    std::int64_t overlapSamples() const;
    // Samples between chunk starts, in whole frames (206,080).
    std::int64_t stepSamples() const;
    // Seconds per encoder frame (0.08).
    double frameDuration() const;
    // Whether the audio takes more than one chunk.
    bool needsMultipleChunks() const { return totalSamples > chunkLength(); }

    // One list of two neighbouring chunks' tokens, each overlapping token
    // once. Both lists are in time order.
    TokenRecords mergeChunks(const TokenRecords& left, const TokenRecords& right) const;

    const std::shared_ptr<const StreamingAudioSampleSource> sampleSource;
    const std::int64_t totalSamples;
    // Stored for completeness; the run's one message goes through the
    // recogniser's logger.
    const AppLogger logger;
    const int sampleRate;
    const double overlapSeconds;
    const int melContextSamples;

private:
    // A token of an overlap region with its position in its chunk's list and
    // its span in seconds.
    struct IndexedToken {
        std::size_t index = 0;
        TokenRecord token;
        double start = 0;
        double end = 0;
    };
    using Overlap = std::vector<IndexedToken>;
    // Positions in the left and the right overlap list.
    using MatchPairs = std::vector<std::pair<std::size_t, std::size_t>>;

    TokenRecords transcribeChunk(Recogniser& recogniser, std::int64_t start, std::int64_t chunkIndex,
        std::vector<float>& window, TdtDecoderState& decoderState,
        const Platform::CancellationToken& cancellation) const;
    ASRResult buildResult(const Recogniser& recogniser, const TokenRecords& merged,
        std::chrono::steady_clock::time_point startTime) const;

    static bool matches(const IndexedToken& left, const IndexedToken& right, double tolerance);
    static MatchPairs findBestContiguousPairs(
        const Overlap& overlapLeft, const Overlap& overlapRight, double tolerance);
    static MatchPairs findLongestCommonSubsequencePairs(
        const Overlap& overlapLeft, const Overlap& overlapRight, double tolerance);
    static TokenRecords mergeUsingMatches(const MatchPairs& matches, const Overlap& overlapLeft,
        const Overlap& overlapRight, const TokenRecords& left, const TokenRecords& right);
    TokenRecords midpointCut(
        const TokenRecords& left, const TokenRecords& right, double leftEnd, double rightStart) const;
};

} // namespace Murmuro
