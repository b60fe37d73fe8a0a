#pragma once

#include "Murmuro/streaming/VadStreamEvent.h"
#include "Murmuro/streaming/VadStreamState.h"

#include <optional>

namespace Murmuro {

// One streaming step: the state for the next chunk, the event the chunk
// caused if any, and its speech probability.
struct VadStreamResult {
    VadStreamState state;
    std::optional<VadStreamEvent> event;
    float probability = 0.0f;

    bool operator==(const VadStreamResult&) const = default;
};

} // namespace Murmuro
