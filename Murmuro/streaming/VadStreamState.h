#pragma once

#include "Murmuro/streaming/VadState.h"

#include <cstdint>
#include <optional>

namespace Murmuro {

// What the streaming speech events carry from one chunk of a stream to the
// next. Owned by the caller; sample positions count from the stream's start.
struct VadStreamState {
    VadState modelState = VadState::initial();
    // Speech is in progress.
    bool triggered = false;
    // While speech is in progress: the end of the first chunk of the current
    // run of silence.
    std::optional<std::int64_t> tempEndSample;
    // The summed lengths of the chunks passed in so far.
    std::int64_t processedSamples = 0;

    static VadStreamState initial() { return VadStreamState {}; }

    bool operator==(const VadStreamState&) const = default;
};

} // namespace Murmuro
