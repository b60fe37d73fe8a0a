#pragma once

#include <string>

namespace Platform::text {

// A number with exactly `fractionDigits` digits after the point, as printf's
// "%.<n>f" writes it in the C locale ("0.40", "2.5", "inf", "nan"), rounded
// from the exact binary value. Independent of the process locale, which Qt
// sets from the environment: printf would write "0,40" under de_DE.
// `fractionDigits` is at least 0.
std::string fixedDecimal(double value, int fractionDigits);

} // namespace Platform::text
