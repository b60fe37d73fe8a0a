/*
 * Both overloads share one template that picks fixed or scientific form from the magnitude and
 * calls std::to_chars with the original type, so a float gets float-shortest digits rather than
 * those of its widened double.
 */
#include "Platform/text/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>

namespace Platform::text {

namespace {

constexpr double positionalFloor = 1e-4;

// Every integer below the limit has an exact, shortest positional form: 2^53
// for a double, 2^24 for a float.
template <typename Number> std::string describeShortest(Number value, double positionalLimit)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    const double magnitude = std::fabs(static_cast<double>(value));
    // Zero is positional whatever its sign, so -0.0 gives "-0.0"; the limit is exclusive, so 2^53
    // itself goes to exponent form.
    const bool positional = magnitude == 0.0 || (magnitude >= positionalFloor && magnitude < positionalLimit);
    std::array<char, 64> buffer {};
    const auto format = positional ? std::chars_format::fixed : std::chars_format::scientific;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    std::string text(buffer.data(), result.ptr);
    // Fixed output of a whole number has no point ("16000"), so ".0" is appended.
    if (positional && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace

std::string describe(double value)
{
    return describeShortest(value, 9007199254740992.0);
}

std::string describe(float value)
{
    return describeShortest(value, 16777216.0);
}

} // namespace Platform::text
