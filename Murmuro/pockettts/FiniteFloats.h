#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

namespace Murmuro {

// Voice prompts and recordings reach the models as they are: one NaN or
// infinity spreads through every frame that follows, so the loaders refuse
// them.
struct FiniteFloats {
    FiniteFloats() = delete;

    // The index of the first NaN or infinity; none when every value is finite.
    static std::optional<std::size_t> firstNonFinite(std::span<const float> values)
    {
        const auto found
            = std::find_if(values.begin(), values.end(), [](float value) { return !std::isfinite(value); });
        return found == values.end() ? std::nullopt : std::optional(static_cast<std::size_t>(found - values.begin()));
    }
};

} // namespace Murmuro
