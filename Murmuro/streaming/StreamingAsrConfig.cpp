/*
 * Builds the timing presets: the full constructor copies each value as given, and the two-value
 * one fills the rest from fixed context values.
 */
#include "Murmuro/streaming/StreamingAsrConfig.h"

#include <algorithm>

namespace Murmuro {

StreamingAsrConfig::StreamingAsrConfig(double chunkSeconds, double hypothesisChunkSeconds, double leftContextSeconds,
    double rightContextSeconds, double minContextForConfirmation, double confirmationThreshold)
    : chunkSeconds(chunkSeconds)
    , hypothesisChunkSeconds(hypothesisChunkSeconds)
    , leftContextSeconds(leftContextSeconds)
    , rightContextSeconds(rightContextSeconds)
    , minContextForConfirmation(minContextForConfirmation)
    , confirmationThreshold(confirmationThreshold)
{
}

// hypothesisChunkSeconds is half the chunk, capped at 1 s: 1.5 s gives 0.75 and 4 s gives 1.0.
// Left context is 10 s, right 2 s, and confirmation needs 10 s.
StreamingAsrConfig::StreamingAsrConfig(double confirmationThreshold, double chunkDuration)
    : StreamingAsrConfig(chunkDuration, std::min(chunkDuration * 0.5, 1.0), 10.0, 2.0, 10.0, confirmationThreshold)
{
}

StreamingAsrConfig StreamingAsrConfig::streaming()
{
    // Hypothesis chunk 1 s, and 10 s before confirmation.
    return StreamingAsrConfig(11.0, 1.0, 2.0, 2.0, 10.0, 0.8);
}

StreamingAsrConfig StreamingAsrConfig::custom(double chunkDuration, double confirmationThreshold)
{
    // Swaps the argument order into the two-value constructor.
    return StreamingAsrConfig(confirmationThreshold, chunkDuration);
}

} // namespace Murmuro
