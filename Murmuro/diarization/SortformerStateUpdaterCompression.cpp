/*
 * Shrinks an overflowing speaker cache back to spkcacheLen frames. compressSpkcache scores each
 * cache frame per speaker, discards doubtful scores and boosts the newest frames and each
 * speaker's strongest ones. getTopKIndices then picks slots jointly across speakers through
 * stableTopK, reserving silence slots. The cache embeddings and probabilities are rebuilt in that
 * slot order, with silence slots taking the running silence mean and zero probabilities.
 */
#include "Murmuro/diarization/SortformerStateUpdater.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Murmuro {

namespace {

constexpr std::int64_t kDims = SortformerConfig::preEncoderDims;
constexpr std::int64_t kSpeakers = SortformerConfig::numSpeakers;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLn2 = 0.6931472f;
constexpr float kTwoLn2 = 1.3862944f;
// A probability above this counts as the speaker talking.
constexpr float kPositiveProbability = 0.5f;

struct Ranked {
    std::int64_t index;
    float value;
};

// The k highest of `count` values, best first, kept as a sorted list with
// insertion: values are visited in index order and a later one displaces a
// kept one only when strictly higher, so among equal values the smaller
// index ranks first. With `skipMinusInfinity` −∞ (and NaN) never enters.
template <typename ValueAt>
std::vector<Ranked> stableTopK(std::int64_t count, std::int64_t k, ValueAt valueAt, bool skipMinusInfinity)
{
    std::vector<Ranked> kept;
    if (k <= 0) {
        return kept;
    }
    // find_if stops at the first strictly lower entry, so a new value lands after any equal ones.
    // A NaN, when allowed in, finds no such entry and goes last.
    kept.reserve(static_cast<std::size_t>(std::min(k, count)));
    for (std::int64_t index = 0; index < count; ++index) {
        const float value = valueAt(index);
        if (skipMinusInfinity && !(value > -kInfinity)) {
            continue;
        }
        if (static_cast<std::int64_t>(kept.size()) == k) {
            if (!(value > kept.back().value)) {
                continue;
            }
            kept.pop_back();
        }
        const auto at
            = std::find_if(kept.begin(), kept.end(), [&](const Ranked& entry) { return entry.value < value; });
        kept.insert(at, Ranked { index, value });
    }
    return kept;
}

// Truncates toward zero: rate 0.75 with 7 slots gives 5.25, so 5.
std::int64_t truncatedShare(float rate, std::int64_t slots)
{
    return static_cast<std::int64_t>(std::trunc(rate * static_cast<float>(slots)));
}

} // namespace

std::vector<float> SortformerStateUpdater::getLogPredScores(std::span<const float> preds) const
{
    // Speaker s's score works out to log p_s plus the sum over the other speakers of log(1 − p_o),
    // plus ln 2; the clips keep both logs finite when the threshold is positive. Example, with
    // threshold ≤ 0.1 and p = (0.9, 0.1, 0, 0): speaker 0 scores ln 1.62 > 0 and speaker 1 scores
    // ln 0.02 < 0.
    const float threshold = config_.predScoreThreshold;
    const auto frames = static_cast<std::int64_t>(preds.size()) / kSpeakers;
    std::vector<float> scores(static_cast<std::size_t>(frames * kSpeakers));
    std::vector<float> logNotSpeaking(static_cast<std::size_t>(kSpeakers));
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        const float* p = preds.data() + frame * kSpeakers;
        float frameSum = 0.0f;
        for (std::int64_t s = 0; s < kSpeakers; ++s) {
            const float clipped = std::min(std::max(p[s], 0.0f), 1.0f - threshold);
            logNotSpeaking[s] = std::log1p(-clipped);
            frameSum += logNotSpeaking[s];
        }
        for (std::int64_t s = 0; s < kSpeakers; ++s) {
            scores[frame * kSpeakers + s] = std::log(std::max(p[s], threshold)) - logNotSpeaking[s] + frameSum + kLn2;
        }
    }
    return scores;
}

void SortformerStateUpdater::compressSpkcache(SortformerStreamingState& state) const
{
    if (!state.spkcachePreds) {
        return;
    }
    checkConsistent(state);
    const std::vector<float>& preds = *state.spkcachePreds;
    const std::int64_t frames = state.spkcacheLength;
    // This is each speaker's share of the capacity after its silence slots: with spkcacheLen 40
    // and 3 silence frames, 40/4 − 3 = 7. The boost counts and the positive quota are truncated
    // fractions of it.
    const std::int64_t perSpeaker = config_.spkcacheLen / kSpeakers - config_.spkcacheSilFramesPerSpk;
    const std::int64_t strongK = truncatedShare(config_.strongBoostRate, perSpeaker);
    const std::int64_t weakK = truncatedShare(config_.weakBoostRate, perSpeaker);
    const std::int64_t minPositive = truncatedShare(config_.minPosScoresRate, perSpeaker);

    std::vector<float> scores = getLogPredScores(preds);
    const auto at = [&](std::int64_t frame, std::int64_t speaker) -> float& {
        return scores[static_cast<std::size_t>(frame * kSpeakers + speaker)];
    };
    const auto probability = [&](std::int64_t frame, std::int64_t speaker) {
        return preds[static_cast<std::size_t>(frame * kSpeakers + speaker)];
    };

    // A speaker's doubtful frames go; so do its non-positive scores once it
    // has enough positive ones.
    for (std::int64_t speaker = 0; speaker < kSpeakers; ++speaker) {
        std::int64_t positives = 0;
        for (std::int64_t frame = 0; frame < frames; ++frame) {
            positives += probability(frame, speaker) > kPositiveProbability && at(frame, speaker) > 0.0f ? 1 : 0;
        }
        for (std::int64_t frame = 0; frame < frames; ++frame) {
            float& score = at(frame, speaker);
            // A frame at probability 0.5 or below (or NaN) is always dropped. A non-positive score
            // is dropped only when the speaker has at least minPositive frames that are both above
            // 0.5 and positively scored.
            if (!(probability(frame, speaker) > kPositiveProbability) || (score <= 0.0f && positives >= minPositive)) {
                score = -kInfinity;
            }
        }
    }
    // Frames at index spkcacheLen and beyond are the newest, appended past capacity. −∞ stays −∞
    // under a finite boost.
    for (std::int64_t frame = config_.spkcacheLen; frame < frames; ++frame) {
        for (std::int64_t speaker = 0; speaker < kSpeakers; ++speaker) {
            at(frame, speaker) += config_.scoresBoostLatest;
        }
    }
    // The strong pass adds 2 ln 2 to each speaker's top strongK frames. The weak ranking is then
    // taken on those boosted scores and adds ln 2 to the top weakK. −∞ frames are never boosted.
    for (const auto& [k, boost] : { std::pair { strongK, kTwoLn2 }, std::pair { weakK, kLn2 } }) {
        for (std::int64_t speaker = 0; speaker < kSpeakers; ++speaker) {
            const auto best = stableTopK(
                frames, std::min(k, frames), [&](std::int64_t frame) { return at(frame, speaker); }, true);
            for (const Ranked& entry : best) {
                at(entry.index, speaker) += boost;
            }
        }
    }

    const std::vector<std::int64_t> slots = getTopKIndices(scores, frames);
    // Slots are filled in getTopKIndices order. Silence and unfilled slots (−1) get the silence
    // mean and keep zero probabilities.
    std::vector<float> cache(static_cast<std::size_t>(config_.spkcacheLen * kDims), 0.0f);
    std::vector<float> cachePreds(static_cast<std::size_t>(config_.spkcacheLen * kSpeakers), 0.0f);
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        const auto target = cache.begin() + static_cast<std::ptrdiff_t>(slot) * kDims;
        if (slots[slot] < 0) {
            std::copy_n(state.meanSilenceEmbedding.begin(),
                std::min<std::size_t>(state.meanSilenceEmbedding.size(), kDims), target);
            continue;
        }
        const std::int64_t frame = slots[slot];
        std::copy_n(state.spkcache.begin() + frame * kDims, kDims, target);
        std::copy_n(preds.begin() + frame * kSpeakers, kSpeakers,
            cachePreds.begin() + static_cast<std::ptrdiff_t>(slot) * kSpeakers);
    }
    state.spkcache = std::move(cache);
    state.spkcachePreds = std::move(cachePreds);
    state.spkcacheLength = config_.spkcacheLen;
}

// `scores` are frame-major over `frames` frames. Each speaker gets
// spkcacheSilFramesPerSpk reserved frames scoring +∞ after them; the slots
// are chosen over all speakers at once, speaker-major, then put in position
// order: each speaker's frames in time order, then its silence slots, and
// slots holding no frame (−1) last.
std::vector<std::int64_t> SortformerStateUpdater::getTopKIndices(
    std::span<const float> scores, std::int64_t frames) const
{
    // Positions are flattened speaker-major as speaker × withSilence + frame. Frame indexes at or
    // past `frames` are silence slots scoring +∞, so they are taken before real frames. Example:
    // with frames 10 and 3 silence slots, position 29 is speaker 2, frame 3, and position 23 is
    // speaker 1's first silence slot.
    const std::int64_t withSilence = frames + config_.spkcacheSilFramesPerSpk;
    const auto flatScore = [&](std::int64_t position) {
        const std::int64_t frame = position % withSilence;
        const std::int64_t speaker = position / withSilence;
        return frame < frames ? scores[static_cast<std::size_t>(frame * kSpeakers + speaker)] : kInfinity;
    };
    const std::int64_t k = config_.spkcacheLen;
    const auto kept = stableTopK(withSilence * kSpeakers, k, flatScore, false);

    std::vector<std::int64_t> positions(static_cast<std::size_t>(k), SortformerConfig::maxIndex);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Entries that reached the list only as −∞ fill no slot; NaN entries are kept.
        if (kept[i].value > -kInfinity || std::isnan(kept[i].value)) {
            positions[i] = kept[i].index;
        }
    }
    // Ascending positions group slots by speaker and, within a speaker, by time, with its silence
    // slots after its frames.
    std::stable_sort(positions.begin(), positions.end());
    std::vector<std::int64_t> slots(positions.size(), -1);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] == SortformerConfig::maxIndex) {
            continue;
        }
        const std::int64_t frame = positions[i] % withSilence;
        slots[i] = frame < frames ? frame : -1;
    }
    return slots;
}

} // namespace Murmuro
