#pragma once

#include <cstdint>
#include <optional>

namespace Platform {

// How a language model samples its answer. Every field left unset means the
// model's own default.
struct GenerationOptions {
    enum class SamplingMode {
        greedy,
        random,
    };

    std::optional<SamplingMode> sampling;
    std::optional<double> temperature;
    std::optional<std::int64_t> maximumResponseTokens;

    bool operator==(const GenerationOptions&) const = default;
};

} // namespace Platform
