#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace Platform::dsp::testing {

// `count` values drawn uniformly from [−amplitude, amplitude), the same for
// the same seed: broadband test signals whose every DFT bin carries energy.
inline std::vector<float> uniformNoise(std::size_t count, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> values(count);
    for (float& value : values) {
        value = uniform(generator);
    }
    return values;
}

} // namespace Platform::dsp::testing
