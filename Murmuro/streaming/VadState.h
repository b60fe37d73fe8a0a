#pragma once

#include <cstdint>
#include <vector>

namespace Murmuro {

// What the model needs from the previous chunk. Lists of other lengths are
// accepted: the model call zero-fills what is missing and cuts what is over.
struct VadState {
    static constexpr std::int64_t contextLength = 64;
    static constexpr std::int64_t stateLength = 128;

    std::vector<float> hiddenState;
    std::vector<float> cellState;
    // The last 64 samples of the previous chunk as the model saw it.
    std::vector<float> context;

    // 128 zeros, 128 zeros and 64 zeros.
    static VadState initial();

    bool operator==(const VadState&) const = default;
};

} // namespace Murmuro
