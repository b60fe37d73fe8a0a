/*
 * Splits a long recording into overlapping chunks, transcribes each chunk through the recogniser,
 * and joins the token lists into one result. process() walks chunk starts one step apart. For each
 * start, transcribeChunk reads the chunk, plus a little audio in front of it, into one reused
 * window, and process() collects the per-chunk token lists. mergeChunks then folds those lists
 * left to right. It pairs tokens in each overlap by id and start time, trying a contiguous run
 * first, then a longest common subsequence, and finally a cut at the overlap's midpoint. Chunk
 * length, overlap and step all derive from members fixed at construction, so every call on one
 * object uses the same geometry.
 */
#include "Murmuro/asr/ChunkProcessor.h"

#include "Murmuro/asr/ASRConstants.h"
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/TranscriptConfidence.h"

#include <algorithm>
#include <cmath>

namespace Murmuro {

namespace {

// One encoder frame of samples (1,280 at the default 16 kHz, giving 0.08 s), and every length
// below is rounded down to a multiple of it.
constexpr std::int64_t kChunkFrameSamples = ASRConstants::samplesPerEncoderFrame;
constexpr std::int64_t kChunkWindowSamples = ASRConstants::maxModelSamples;

std::int64_t toWholeFrames(std::int64_t samples)
{
    // Rounds down to whole frames: 32,500 samples is 25 frames, so it becomes 32,000.
    return samples / kChunkFrameSamples * kChunkFrameSamples;
}

// The fraction of the audio done, in [0, 1]; NaN counts as none.
double progressFraction(std::int64_t done, std::int64_t total)
{
    const double ratio = static_cast<double>(done) / static_cast<double>(total);
    // Only 0/0 gives NaN here, and it is reported as no progress instead of being passed to the
    // handler.
    if (std::isnan(ratio)) {
        return 0;
    }
    return std::clamp(ratio, 0.0, 1.0);
}

} // namespace

ChunkProcessor::ChunkProcessor(std::shared_ptr<const StreamingAudioSampleSource> sampleSource,
    std::int64_t totalSamples, int sampleRate, double overlapSeconds, int melContextSamples)
    : sampleSource(std::move(sampleSource))
    , totalSamples(totalSamples)
    , logger("ChunkProcessor")
    , sampleRate(sampleRate)
    , overlapSeconds(overlapSeconds)
    , melContextSamples(melContextSamples)
{
}

std::int64_t ChunkProcessor::chunkLength() const
{
    // The window must also hold the left context and one mel hop, so both come off its length; a
    // window too small for that still yields one frame.
    std::int64_t length = kChunkWindowSamples - melContextSamples - ASRConstants::melHopSize;
    if (length <= kChunkFrameSamples) {
        length = kChunkFrameSamples;
    }
    return toWholeFrames(length);
}

std::int64_t ChunkProcessor::overlapSamples() const
{
    // Seconds are truncated to samples, then capped at half a chunk so neighbours never share more
    // than half; with the defaults 2.0 × 16,000 = 32,000, below the cap of 119,040, and already 25
    // whole frames.
    const auto requested = static_cast<std::int64_t>(overlapSeconds * static_cast<double>(sampleRate));
    return toWholeFrames(std::min(requested, chunkLength() / 2));
}

std::int64_t ChunkProcessor::stepSamples() const
{
    // The floor of one frame keeps each pass of process() moving forward; the defaults give
    // 238,080 − 32,000 = 206,080.
    std::int64_t step = chunkLength() - overlapSamples();
    if (step <= kChunkFrameSamples) {
        step = kChunkFrameSamples;
    }
    return toWholeFrames(step);
}

double ChunkProcessor::frameDuration() const
{
    // With the defaults this is 1,280 / 16,000 = 0.08 s; it uses this object's sample rate, not
    // the recogniser config's.
    return static_cast<double>(kChunkFrameSamples) / sampleRate;
}

ASRResult ChunkProcessor::process(Recogniser& recogniser, std::chrono::steady_clock::time_point startTime,
    const ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation) const
{
    // The decoder state is made once here and reset for each chunk.
    TdtDecoderState decoderState = TdtDecoderState::make();
    std::vector<TokenRecords> chunkResults;
    // One buffer for every chunk: at most one chunk of audio is held at a time.
    std::vector<float> window;
    const std::int64_t length = chunkLength();
    const std::int64_t step = stepSamples();
    std::int64_t chunkIndex = 0;
    // Empty audio skips the loop, so there are no chunk results and the transcript is empty. With
    // 500,000 samples, chunks start at 0, 206,080 and 412,160, and progress is reported as 0.476
    // and 0.888. The third chunk's nominal end, 650,240, lies past the audio, so that chunk is the
    // last one and gets no progress call.
    for (std::int64_t start = 0; totalSamples >= 1;) {
        cancellation.throwIfCancelled();
        const std::int64_t end = start + length;
        if (start >= std::min(end, totalSamples)) {
            break;
        }
        // Every chunk starts from a blank decoder: nothing carries over.
        decoderState.reset();
        chunkResults.push_back(transcribeChunk(recogniser, start, chunkIndex, window, decoderState, cancellation));
        ++chunkIndex;
        if (end >= totalSamples) {
            break;
        }
        if (progressHandler) {
            progressHandler(progressFraction(std::min(end, totalSamples), totalSamples));
        }
        start += step;
        if (start >= totalSamples) {
            break;
        }
    }

    // Chunks are folded pairwise from the left, so each merge sees all earlier chunks already
    // joined as its left side.
    TokenRecords merged = chunkResults.empty() ? TokenRecords {} : chunkResults.front();
    for (std::size_t k = 1; k < chunkResults.size(); ++k) {
        merged = mergeChunks(merged, chunkResults[k]);
    }
    // Sorts by timestamp; because the sort is stable, tokens with equal timestamps keep their
    // merge order.
    if (merged.size() > 1) {
        std::stable_sort(merged.begin(), merged.end(),
            [](const TokenRecord& a, const TokenRecord& b) { return a.timestamp < b.timestamp; });
    }
    return buildResult(recogniser, merged, startTime);
}

ChunkProcessor::TokenRecords ChunkProcessor::transcribeChunk(Recogniser& recogniser, std::int64_t start,
    std::int64_t chunkIndex, std::vector<float>& window, TdtDecoderState& decoderState,
    const Platform::CancellationToken& cancellation) const
{
    // Every chunk after the first reads melContextSamples in front of its nominal start, and the
    // read stops at the audio's end. For the second chunk of 500,000 samples: nominalEnd 444,160,
    // readStart 204,800, count 239,360.
    const std::int64_t nominalEnd = start + chunkLength();
    const std::int64_t leftContext = chunkIndex == 0 ? 0 : melContextSamples;
    const std::int64_t readStart = start - leftContext;
    const std::int64_t count = std::min(nominalEnd, totalSamples) - readStart;

    // The model always takes a whole window; the zeros past `count` are
    // padding that originalLength and actualAudioFrames tell apart.
    window.assign(static_cast<std::size_t>(std::max(count, kChunkWindowSamples)), 0.0f);
    sampleSource->copySamples(window.data(), readStart, count);

    // Counts the frames of audio after the context, rounded up. The second chunk gives (239,360 −
    // 1,280) / 1,280 = 186. The last chunk gives (89,120 − 1,280) / 1,280 = 68.6, which becomes
    // 69.
    const auto actualAudioFrames = static_cast<int>(
        std::ceil(static_cast<double>(count - leftContext) / static_cast<double>(kChunkFrameSamples)));
    // Passes the context in frames (0 for the first chunk, 1 after it) and the chunk start in
    // frames (161 for the second chunk), which puts its tokens on the whole audio's frame scale.
    // The chunk is last once its nominal end reaches the audio's end.
    const WindowInferenceResult inference = recogniser.executeMLInferenceWithTimings(window, static_cast<int>(count),
        actualAudioFrames, decoderState, static_cast<int>(leftContext / kChunkFrameSamples), nominalEnd >= totalSamples,
        static_cast<int>(start / kChunkFrameSamples), cancellation);

    const TdtHypothesis& hypothesis = inference.hypothesis;
    // No tokens or no encoder frames gives an empty list, and mergeChunks passes over it.
    if (hypothesis.ySequence.empty() || inference.encoderSequenceLength == 0) {
        return {};
    }
    // The three lists are zipped by index below, so they must all have the same length.
    if (hypothesis.ySequence.size() != hypothesis.timestamps.size()
        || hypothesis.ySequence.size() != hypothesis.tokenConfidences.size()) {
        throw ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned");
    }
    TokenRecords records;
    records.reserve(hypothesis.ySequence.size());
    for (std::size_t i = 0; i < hypothesis.ySequence.size(); ++i) {
        records.push_back({ hypothesis.ySequence[i], hypothesis.timestamps[i], hypothesis.tokenConfidences[i] });
    }
    return records;
}

ASRResult ChunkProcessor::buildResult(
    const Recogniser& recogniser, const TokenRecords& merged, std::chrono::steady_clock::time_point startTime) const
{
    std::vector<int> tokens;
    std::vector<int> timestamps;
    std::vector<float> confidences;
    tokens.reserve(merged.size());
    timestamps.reserve(merged.size());
    confidences.reserve(merged.size());
    for (const TokenRecord& record : merged) {
        tokens.push_back(record.token);
        timestamps.push_back(record.timestamp);
        confidences.push_back(record.confidence);
    }

    ASRResult result;
    // Counts from the caller's start time, so work done before process() is included.
    result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    // Empty timings are passed, so text and timings come only from the merged ids, timestamps and
    // confidences.
    result.text = recogniser.convertTokensWithExistingTimings(tokens, {}).text;
    result.tokenTimings = recogniser.createTokenTimings(tokens, timestamps, confidences, {});
    result.confidence = TranscriptConfidence::of(result.text, confidences, tokens.size(), recogniser.logger());
    // The duration uses the recogniser config's sample rate, not this object's.
    result.duration = static_cast<double>(totalSamples) / recogniser.config().sampleRate;
    return result;
}

ChunkProcessor::TokenRecords ChunkProcessor::mergeChunks(const TokenRecords& left, const TokenRecords& right) const
{
    // An empty side returns the other unchanged, so a silent chunk does not disturb the fold.
    if (left.empty()) {
        return right;
    }
    if (right.empty()) {
        return left;
    }
    // leftEnd is the end of the left list's last token (its start plus one frame); rightStart is
    // the start of the right list's first token.
    const double fd = frameDuration();
    const double leftEnd = fd * left.back().timestamp + fd;
    const double rightStart = fd * right.front().timestamp;
    // When the two lists do not overlap in time they are simply concatenated.
    if (leftEnd <= rightStart) {
        // Tokens of every chunk after the first are stamped one frame late
        // (the frame offset counts from the chunk's nominal start, not from
        // the context frame read in front of it). So a right token with the
        // left's last id that starts exactly one frame after it is that same
        // spoken token, seen by both chunks: keep it once.
        const bool seamDuplicate
            = right.front().token == left.back().token && right.front().timestamp == left.back().timestamp + 1;
        TokenRecords joined = left;
        joined.insert(joined.end(), right.begin() + (seamDuplicate ? 1 : 0), right.end());
        return joined;
    }

    // Left tokens whose end falls after rightStart minus overlapSeconds form the left overlap,
    // kept in chunk order.
    Overlap overlapLeft;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double start = fd * left[i].timestamp;
        if (start + fd > rightStart - overlapSeconds) {
            overlapLeft.push_back({ i, left[i], start, start + fd });
        }
    }
    // Right tokens starting before leftEnd plus overlapSeconds form the right overlap, also kept
    // in chunk order.
    Overlap overlapRight;
    for (std::size_t j = 0; j < right.size(); ++j) {
        const double start = fd * right[j].timestamp;
        if (start < leftEnd + overlapSeconds) {
            overlapRight.push_back({ j, right[j], start, start + fd });
        }
    }

    // Matched tokens must share an id and start less than half the overlap apart, which is 1.0 s
    // with the defaults.
    const double tolerance = 0.5 * overlapSeconds;
    if (overlapLeft.size() >= 2 && overlapRight.size() >= 2) {
        const MatchPairs contiguous = findBestContiguousPairs(overlapLeft, overlapRight, tolerance);
        // The contiguous run must be at least half the left overlap, counted as no fewer than 3
        // tokens: 7 left overlap tokens need a run of 3, while 2 or 3 need a run of 1. Failing
        // that, the longest common subsequence, which may skip tokens, is tried.
        if (contiguous.size() >= std::max<std::size_t>(overlapLeft.size(), 3) / 2) {
            return mergeUsingMatches(contiguous, overlapLeft, overlapRight, left, right);
        }
        const MatchPairs common = findLongestCommonSubsequencePairs(overlapLeft, overlapRight, tolerance);
        if (!common.empty()) {
            return mergeUsingMatches(common, overlapLeft, overlapRight, left, right);
        }
    }
    // Reached when a side has fewer than two overlap tokens or nothing matches.
    return midpointCut(left, right, leftEnd, rightStart);
}

bool ChunkProcessor::matches(const IndexedToken& left, const IndexedToken& right, double tolerance)
{
    // The comparison is strict, so starts exactly `tolerance` apart do not match.
    return left.token.token == right.token.token && std::abs(left.start - right.start) < tolerance;
}

ChunkProcessor::MatchPairs ChunkProcessor::findBestContiguousPairs(
    const Overlap& overlapLeft, const Overlap& overlapRight, double tolerance)
{
    // Each matching start pair is extended diagonally. Only a strictly longer run replaces the
    // best, so among runs of equal length the first one found (lowest left index, then lowest
    // right index) wins.
    MatchPairs best;
    for (std::size_t i = 0; i < overlapLeft.size(); ++i) {
        for (std::size_t j = 0; j < overlapRight.size(); ++j) {
            if (!matches(overlapLeft[i], overlapRight[j], tolerance)) {
                continue;
            }
            MatchPairs run;
            for (std::size_t a = i, b = j; a < overlapLeft.size() && b < overlapRight.size()
                 && matches(overlapLeft[a], overlapRight[b], tolerance);
                 ++a, ++b) {
                run.emplace_back(a, b);
            }
            if (run.size() > best.size()) {
                best = std::move(run);
            }
        }
    }
    return best;
}

ChunkProcessor::MatchPairs ChunkProcessor::findLongestCommonSubsequencePairs(
    const Overlap& overlapLeft, const Overlap& overlapRight, double tolerance)
{
    const std::size_t m = overlapLeft.size();
    const std::size_t n = overlapRight.size();
    const std::size_t width = n + 1;
    // table[i][j] is the common-subsequence length of the first i left and first j right overlap
    // tokens, stored row-major with n + 1 columns.
    std::vector<int> table((m + 1) * width, 0);
    for (std::size_t i = 1; i <= m; ++i) {
        for (std::size_t j = 1; j <= n; ++j) {
            table[i * width + j] = matches(overlapLeft[i - 1], overlapRight[j - 1], tolerance)
                ? table[(i - 1) * width + (j - 1)] + 1
                : std::max(table[(i - 1) * width + j], table[i * width + (j - 1)]);
        }
    }
    MatchPairs pairs;
    // Walks back from the full table, taking each matching pair; on a tie it steps back in the
    // right list, and that choice decides which of several equal-length subsequences is returned.
    for (std::size_t i = m, j = n; i > 0 && j > 0;) {
        if (matches(overlapLeft[i - 1], overlapRight[j - 1], tolerance)) {
            pairs.emplace_back(i - 1, j - 1);
            --i;
            --j;
        } else if (table[(i - 1) * width + j] > table[i * width + (j - 1)]) {
            --i;
        } else {
            --j;
        }
    }
    // The walk collects pairs from the end, so they are reversed into the ascending order that
    // mergeUsingMatches relies on.
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

ChunkProcessor::TokenRecords ChunkProcessor::mergeUsingMatches(const MatchPairs& matches, const Overlap& overlapLeft,
    const Overlap& overlapRight, const TokenRecords& left, const TokenRecords& right)
{
    // Maps overlap positions to indices in the chunks' full lists. matches is never empty here,
    // because both callers check.
    std::vector<std::pair<std::size_t, std::size_t>> positions;
    positions.reserve(matches.size());
    for (const auto& [l, r] : matches) {
        positions.emplace_back(overlapLeft[l].index, overlapRight[r].index);
    }
    // Returns an empty list when `to` is not past `from`, as happens for neighbouring matches.
    const auto slice = [](const TokenRecords& records, std::size_t from, std::size_t to) {
        return to > from ? TokenRecords(records.begin() + static_cast<std::ptrdiff_t>(from),
                   records.begin() + static_cast<std::ptrdiff_t>(to))
                         : TokenRecords {};
    };

    // The result is built in order: left tokens before the first match, then each match, with the
    // longer of the two gaps between consecutive matches (the left gap on a tie), then right
    // tokens after the last match. For example, a left gap of 1 token and a right gap of 2 keeps
    // the right's 2.
    TokenRecords merged = slice(left, 0, positions.front().first);
    for (std::size_t p = 0; p < positions.size(); ++p) {
        const auto [a, b] = positions[p];
        // The left chunk's record stands for every matched token.
        merged.push_back(left[a]);
        if (p + 1 < positions.size()) {
            const TokenRecords leftGap = slice(left, a + 1, positions[p + 1].first);
            const TokenRecords rightGap = slice(right, b + 1, positions[p + 1].second);
            const TokenRecords& gap = rightGap.size() > leftGap.size() ? rightGap : leftGap;
            merged.insert(merged.end(), gap.begin(), gap.end());
        }
    }
    const TokenRecords tail = slice(right, positions.back().second + 1, right.size());
    merged.insert(merged.end(), tail.begin(), tail.end());
    return merged;
}

ChunkProcessor::TokenRecords ChunkProcessor::midpointCut(
    const TokenRecords& left, const TokenRecords& right, double leftEnd, double rightStart) const
{
    const double fd = frameDuration();
    // For example, leftEnd 10.0 s and rightStart 9.6 s put the cut at 9.8 s. Left tokens starting
    // at or before the cut and right tokens starting at or after it are kept, so a token starting
    // exactly at 9.8 s is kept from both lists.
    const double cut = (leftEnd + rightStart) / 2;
    TokenRecords merged;
    for (const TokenRecord& record : left) {
        if (fd * record.timestamp <= cut) {
            merged.push_back(record);
        }
    }
    for (const TokenRecord& record : right) {
        if (fd * record.timestamp >= cut) {
            merged.push_back(record);
        }
    }
    return merged;
}

} // namespace Murmuro
