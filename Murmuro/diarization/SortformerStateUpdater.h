#pragma once

#include "Murmuro/diarization/SortformerStreamingState.h"
#include "Murmuro/diarization/StreamingUpdateResult.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/SortformerConfig.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Murmuro {

// Moves one model call's output through the Sortformer memory: the chunk core
// joins the FIFO, the FIFO's oldest frames move into the speaker cache when
// it overflows (teaching the silence embedding on the way), and the cache is
// compressed back to its capacity when it overflows. Holds no mutable state.
class SortformerStateUpdater {
public:
    // Throws SortformerError::configurationError for an unsupported
    // configuration.
    explicit SortformerStateUpdater(const SortformerConfig& config);

    const SortformerConfig& config() const noexcept { return config_; }

    // `chunk` holds the chunk's embeddings (preEncoderDims per frame, cut to
    // the model's chunk length), `preds` the model's probabilities of the
    // cache, FIFO and chunk frames, in that order; the contexts count
    // diarizer frames. Throws SortformerError::insufficientPredsLength or
    // insufficientChunkLength when the lists are too short (a FIFO check
    // failure leaves the state as it was; later ones leave the FIFO's
    // probabilities refreshed and nothing else changed), invalidState for a
    // state whose lengths disagree with its lists or a negative context.
    StreamingUpdateResult streamingUpdate(SortformerStreamingState& state, std::span<const float> chunk,
        std::span<const float> preds, std::int64_t leftContext, std::int64_t rightContext) const;

    // Keeps spkcacheLen of the cache's frames: per speaker its best-scored
    // frames and spkcacheSilFramesPerSpk slots of the silence embedding.
    // Nothing happens while the cache has no probabilities. Throws
    // SortformerError::invalidState as streamingUpdate does.
    void compressSpkcache(SortformerStreamingState& state) const;

    // 1 / (1 + e^-x) of each value.
    static std::vector<float> applySigmoid(std::span<const float> values);

private:
    // Throws invalidState unless the lengths match the lists.
    static void checkConsistent(const SortformerStreamingState& state);
    void moveFifoToCache(SortformerStreamingState& state, std::span<const float> preds, std::int64_t cacheFrames) const;
    void updateSilenceProfile(
        SortformerStreamingState& state, std::span<const float> embeddings, std::span<const float> probabilities) const;
    // Per frame and speaker (frame-major) scores of the cache frames.
    std::vector<float> getLogPredScores(std::span<const float> preds) const;
    // The chosen slots: a frame of the cache each, or none for a silence slot.
    std::vector<std::int64_t> getTopKIndices(std::span<const float> scores, std::int64_t frames) const;

    AppLogger logger_;
    SortformerConfig config_;
};

} // namespace Murmuro
