#pragma once

#include <span>

namespace Platform::dsp {

// Element-wise single-precision loops for the signal paths, written plainly so
// the compiler vectorises them (contraction stays off: a·a + b·b rounds each
// product, the same on every processor).

// out[i] = real[i]² + imag[i]²; all three hold the same count (else
// std::invalid_argument). `out` may be `real` or `imag`.
void squaredMagnitudes(std::span<const float> real, std::span<const float> imag, std::span<float> out);

// Every value moved into [low, high]; NaN stays NaN.
void clip(std::span<float> values, float low, float high);

// The largest value, −∞ for none; NaN values are passed over.
float maximum(std::span<const float> values);

} // namespace Platform::dsp
