/*
 * Builds an empty streaming state with room reserved for the configured cache and FIFO, and clears
 * everything on cleanup.
 */
#include "Murmuro/diarization/SortformerStreamingState.h"

namespace Murmuro {

SortformerStreamingState::SortformerStreamingState(const SortformerConfig& config)
    : meanSilenceEmbedding(static_cast<std::size_t>(SortformerConfig::preEncoderDims), 0.0f)
{
    config.checkSupported();
    // Room for spkcacheLen + spkcacheUpdatePeriod cache frames and fifoLen + chunkLen FIFO frames.
    // This is a reservation, not a limit.
    spkcache.reserve(static_cast<std::size_t>(
        (config.spkcacheLen + config.spkcacheUpdatePeriod) * SortformerConfig::preEncoderDims));
    fifo.reserve(static_cast<std::size_t>((config.fifoLen + config.chunkLen) * SortformerConfig::preEncoderDims));
}

void SortformerStreamingState::cleanup()
{
    spkcache.clear();
    fifo.clear();
    meanSilenceEmbedding.clear();
    spkcacheLength = 0;
    fifoLength = 0;
    silenceFrameCount = 0;
    spkcachePreds.reset();
    fifoPreds.reset();
}

} // namespace Murmuro
