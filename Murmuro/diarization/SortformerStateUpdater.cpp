/*
 * Runs one streaming step of the Sortformer memory. streamingUpdate validates the state, refreshes
 * the FIFO's probabilities from the new model output, appends the chunk's core frames to the FIFO
 * and returns the confirmed and right-context probabilities. Once the FIFO passes fifoLen,
 * moveFifoToCache pops its oldest frames, folds the silent ones into the running silence mean and
 * appends them to the speaker cache. It hands over to compressSpkcache when the cache passes
 * spkcacheLen. Embedding lists hold kUpdateDims values per frame and probability lists hold
 * kUpdateSpeakers per frame, both frame-major.
 */
#include "Murmuro/diarization/SortformerStateUpdater.h"

#include "Murmuro/shared/SortformerError.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Murmuro {

namespace {

constexpr std::int64_t kUpdateDims = SortformerConfig::preEncoderDims;
constexpr std::int64_t kUpdateSpeakers = SortformerConfig::numSpeakers;

std::size_t sizeOf(std::int64_t count)
{
    return static_cast<std::size_t>(count);
}

std::string neededOverAvailable(std::int64_t needed, std::size_t available)
{
    return std::to_string(needed) + " > " + std::to_string(available);
}

// Slices `count` whole frames starting at frame `first`, with `width` values per frame. Callers
// check the length first, since a subspan past the end is undefined.
std::span<const float> framesOf(
    std::span<const float> values, std::int64_t first, std::int64_t count, std::int64_t width)
{
    return values.subspan(sizeOf(first * width), sizeOf(count * width));
}

void appendTo(std::vector<float>& values, std::span<const float> more)
{
    values.insert(values.end(), more.begin(), more.end());
}

} // namespace

void SortformerStateUpdater::checkConsistent(const SortformerStreamingState& state)
{
    const auto holds = [](const std::optional<std::vector<float>>& values, std::int64_t frames) {
        // An absent probability list passes at any length. A present one must match its embedding
        // list frame for frame.
        return !values || values->size() == sizeOf(frames * kUpdateSpeakers);
    };
    // cleanup empties the silence embedding, so a cleaned-up state fails this check.
    if (state.spkcacheLength < 0 || state.fifoLength < 0
        || state.spkcache.size() != sizeOf(state.spkcacheLength * kUpdateDims)
        || state.fifo.size() != sizeOf(state.fifoLength * kUpdateDims)
        || !holds(state.spkcachePreds, state.spkcacheLength) || !holds(state.fifoPreds, state.fifoLength)
        || state.meanSilenceEmbedding.size() != sizeOf(kUpdateDims)) {
        throw SortformerError::invalidState("streaming state lengths disagree with its lists");
    }
}

SortformerStateUpdater::SortformerStateUpdater(const SortformerConfig& config)
    : logger_("SortformerStateUpdater")
    , config_(config)
{
    config_.checkSupported();
}

StreamingUpdateResult SortformerStateUpdater::streamingUpdate(SortformerStreamingState& state,
    std::span<const float> chunk, std::span<const float> preds, std::int64_t leftContext,
    std::int64_t rightContext) const
{
    checkConsistent(state);
    if (leftContext < 0 || rightContext < 0) {
        throw SortformerError::invalidState("negative chunk context");
    }
    // Lengths as the model saw them: `preds` rows 0..sc−1 are the cache, rows sc..sc+ff−1 the
    // FIFO, then the chunk including its left context.
    const std::int64_t sc = state.spkcacheLength;
    const std::int64_t ff = state.fifoLength;
    if (ff > 0) {
        const std::int64_t needed = (sc + ff) * kUpdateSpeakers;
        if (preds.size() < sizeOf(needed)) {
            throw SortformerError::insufficientPredsLength(
                "Not enough predictions for FIFO in streaming update: " + neededOverAvailable(needed, preds.size()));
        }
        const auto fifoPreds = framesOf(preds, sc, ff, kUpdateSpeakers);
        // Replaces the stored FIFO probabilities with this call's newer ones before anything else
        // changes.
        state.fifoPreds.emplace(fifoPreds.begin(), fifoPreds.end());
    }
    // A trailing partial frame is ignored. Example: a 10-frame chunk with left 1 and right 2 gives
    // core 7 and base sc+ff+1. The confirmed rows are base..base+6 and the tentative rows
    // base+7..base+8.
    const auto chunkFrames = static_cast<std::int64_t>(chunk.size()) / kUpdateDims;
    const std::int64_t core = chunkFrames - leftContext - rightContext;
    if (core < 0) {
        throw SortformerError::insufficientChunkLength("Not enough chunk embeddings for streaming update: "
            + neededOverAvailable((leftContext + rightContext) * kUpdateDims, chunk.size()));
    }
    const std::int64_t base = sc + ff + leftContext;
    if (preds.size() < sizeOf((base + core) * kUpdateSpeakers)) {
        throw SortformerError::insufficientPredsLength("Not enough predictions for chunk in streaming update: "
            + neededOverAvailable((base + core) * kUpdateSpeakers, preds.size()));
    }
    if (preds.size() < sizeOf((base + core + rightContext) * kUpdateSpeakers)) {
        throw SortformerError::insufficientPredsLength(
            "Not enough predictions for tentative predictions in streaming update: "
            + neededOverAvailable((base + core + rightContext) * kUpdateSpeakers, preds.size()));
    }
    const auto confirmed = framesOf(preds, base, core, kUpdateSpeakers);
    const auto tentative = framesOf(preds, base + core, rightContext, kUpdateSpeakers);

    appendTo(state.fifo, framesOf(chunk, leftContext, core, kUpdateDims));
    state.fifoLength += core;
    // Absent only when the FIFO was empty and never had probabilities.
    if (!state.fifoPreds) {
        state.fifoPreds.emplace();
    }
    appendTo(*state.fifoPreds, confirmed);
    if (state.fifoLength > config_.fifoLen) {
        // `sc` is passed because the cache length is still unchanged, and it tells how many
        // leading `preds` rows belong to the cache.
        moveFifoToCache(state, preds, sc);
    }
    return StreamingUpdateResult { { confirmed.begin(), confirmed.end() }, { tentative.begin(), tentative.end() },
        kUpdateSpeakers };
}

// `cacheFrames` is the number of cache frames the model was given, whose
// probabilities lead `preds`.
void SortformerStateUpdater::moveFifoToCache(
    SortformerStreamingState& state, std::span<const float> preds, std::int64_t cacheFrames) const
{
    // Pops at least spkcacheUpdatePeriod frames, or enough to return to fifoLen, capped at the
    // whole FIFO. With fifoLen 10 and period 4, a FIFO of 12 pops 4 and a FIFO of 20 pops 10.
    const std::int64_t pop
        = std::min(state.fifoLength, std::max(config_.spkcacheUpdatePeriod, state.fifoLength - config_.fifoLen));
    // These are copied before the erases below. fifoPreds is present here because streamingUpdate
    // filled it.
    const std::vector<float> poppedEmbeddings(state.fifo.begin(), state.fifo.begin() + pop * kUpdateDims);
    const std::vector<float> poppedPreds(state.fifoPreds->begin(), state.fifoPreds->begin() + pop * kUpdateSpeakers);
    updateSilenceProfile(state, poppedEmbeddings, poppedPreds);
    state.fifo.erase(state.fifo.begin(), state.fifo.begin() + pop * kUpdateDims);
    state.fifoPreds->erase(state.fifoPreds->begin(), state.fifoPreds->begin() + pop * kUpdateSpeakers);
    state.fifoLength -= pop;

    // Once the cache's probability list exists, it grows in step, so its length still matches
    // spkcacheLength.
    appendTo(state.spkcache, poppedEmbeddings);
    state.spkcacheLength += pop;
    if (state.spkcachePreds) {
        appendTo(*state.spkcachePreds, poppedPreds);
    }
    if (state.spkcacheLength <= config_.spkcacheLen) {
        return;
    }
    // On the first overflow, the list is built from the model's probabilities for the
    // `cacheFrames` old cache frames plus the popped ones. Together these match the new
    // spkcacheLength.
    if (!state.spkcachePreds) {
        std::vector<float> cachePreds;
        if (cacheFrames >= 1) {
            const auto given = framesOf(preds, 0, cacheFrames, kUpdateSpeakers);
            cachePreds.assign(given.begin(), given.end());
        }
        appendTo(cachePreds, poppedPreds);
        state.spkcachePreds = std::move(cachePreds);
    }
    compressSpkcache(state);
}

void SortformerStateUpdater::updateSilenceProfile(
    SortformerStreamingState& state, std::span<const float> embeddings, std::span<const float> probabilities) const
{
    const auto frames = static_cast<std::int64_t>(probabilities.size()) / kUpdateSpeakers;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        const auto framePreds = framesOf(probabilities, frame, 1, kUpdateSpeakers);
        float sum = 0.0f;
        for (const float p : framePreds) {
            sum += p;
        }
        // The comparison is negated so that a NaN sum counts as not silent.
        if (!(sum < config_.silenceThreshold)) {
            continue;
        }
        const auto embedding = framesOf(embeddings, frame, 1, kUpdateDims);
        const auto count = static_cast<float>(state.silenceFrameCount);
        for (std::size_t j = 0; j < embedding.size(); ++j) {
            float& mean = state.meanSilenceEmbedding[j];
            // Incremental mean: with mean 0.2 over 3 frames and a new value 1.0, (0.6 + 1.0) / 4 =
            // 0.4.
            mean = (mean * count + embedding[j]) / (count + 1.0f);
        }
        ++state.silenceFrameCount;
    }
}

std::vector<float> SortformerStateUpdater::applySigmoid(std::span<const float> values)
{
    std::vector<float> result(values.size());
    // Very negative inputs overflow exp to infinity and give 0.
    std::transform(values.begin(), values.end(), result.begin(), [](float x) { return 1.0f / (1.0f + std::exp(-x)); });
    return result;
}

} // namespace Murmuro
