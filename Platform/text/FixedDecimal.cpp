/*
 * Writes a double in fixed notation with std::to_chars, whose output ignores the process locale;
 * NaN and infinities get fixed spellings first, and a negative digit count acts as 0.
 */
#include "Platform/text/FixedDecimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace Platform::text {

std::string fixedDecimal(double value, int fractionDigits)
{
    if (std::isnan(value)) {
        // The sign bit is kept, so a negative NaN prints as "-nan".
        return std::signbit(value) ? "-nan" : "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // 309 integer digits at most, the sign and the point.
    std::vector<char> buffer(static_cast<std::size_t>(std::max(fractionDigits, 0)) + 320);
    const auto result = std::to_chars(
        buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, std::max(fractionDigits, 0));
    // result.ptr marks the end of the written characters.
    return std::string(buffer.data(), result.ptr);
}

} // namespace Platform::text
