/*
 * Plain loops for element-wise float work; squaredMagnitudes checks the lengths and throws before
 * writing, while clip and maximum accept any length, including zero.
 */
#include "Platform/dsp/VectorOps.h"

#include <limits>
#include <stdexcept>

namespace Platform::dsp {

void squaredMagnitudes(std::span<const float> real, std::span<const float> imag, std::span<float> out)
{
    if (real.size() != out.size() || imag.size() != out.size()) {
        throw std::invalid_argument("squaredMagnitudes: arrays of different lengths");
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Both inputs at i are read before out[i] is written, which is why out may be the same
        // array as an input.
        out[i] = real[i] * real[i] + imag[i] * imag[i];
    }
}

void clip(std::span<float> values, float low, float high)
{
    for (float& value : values) {
        // Comparisons with NaN are false, so NaN passes through.
        value = value < low ? low : (value > high ? high : value);
    }
}

float maximum(std::span<const float> values)
{
    float largest = -std::numeric_limits<float>::infinity();
    for (const float value : values) {
        // With NaN, value > largest is false, so NaN never replaces largest.
        largest = value > largest ? value : largest;
    }
    return largest;
}

} // namespace Platform::dsp
