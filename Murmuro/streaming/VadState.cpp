/*
 * Builds the all-zero model state a stream starts from.
 */
#include "Murmuro/streaming/VadState.h"

namespace Murmuro {

VadState VadState::initial()
{
    return VadState { std::vector<float>(stateLength, 0.0f), std::vector<float>(stateLength, 0.0f),
        std::vector<float>(contextLength, 0.0f) };
}

} // namespace Murmuro
