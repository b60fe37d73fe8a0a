#pragma once

#include "Murmuro/shared/SortformerConfig.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Murmuro {

// The Sortformer diarizer's memory between chunks: the speaker cache (frames
// chosen per speaker by how confidently the model attributed them) and the
// FIFO of recent frames, both as pre-encoder embeddings (preEncoderDims per
// frame, frame-major) with the model's latest speaker probabilities for them
// (numSpeakers per frame), and a running mean of silent frames' embeddings.
//
// SortformerStateUpdater keeps spkcache at spkcacheLength frames and fifo at
// fifoLength frames, and the probability lists, once present, at as many
// frames; it refuses a state that breaks this.
struct SortformerStreamingState {
    std::vector<float> spkcache;
    std::int64_t spkcacheLength = 0;
    // Absent until the cache first overflows.
    std::optional<std::vector<float>> spkcachePreds;
    // Oldest frame first.
    std::vector<float> fifo;
    std::int64_t fifoLength = 0;
    std::optional<std::vector<float>> fifoPreds;
    std::vector<float> meanSilenceEmbedding;
    std::int64_t silenceFrameCount = 0;

    // An empty cache and FIFO with their largest sizes reserved, and a zero
    // silence embedding. Throws SortformerError::configurationError for an
    // unsupported configuration.
    explicit SortformerStreamingState(const SortformerConfig& config);

    // Empties everything, the silence embedding too; build a new state
    // before updating again.
    void cleanup();

    bool operator==(const SortformerStreamingState&) const = default;
};

} // namespace Murmuro
