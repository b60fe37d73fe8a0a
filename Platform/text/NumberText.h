#pragma once

#include <string>

namespace Platform::text {

// A double as the engine's log lines print it: the shortest text that reads
// back to the same value, with at least one decimal ("16000.0", "0.3333333333333333").
// Magnitudes from 1e-4 up to 2^53 are written in positional form, others in
// exponent form ("1e+16"); NaN and infinities print as "nan", "inf", "-inf".
std::string describe(double value);

// A float the same way, shortest for the 32-bit value ("0.1", "4.0"), so a
// float is not printed with the digits of its widened double. Positional
// from 1e-4 up to 2^24, exponent form outside ("1.6777216e+07").
std::string describe(float value);

} // namespace Platform::text
